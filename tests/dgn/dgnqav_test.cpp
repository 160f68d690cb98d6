// The QAV transmit scheduling tests through dgn-host on the example's Sabri port: each passes on
// a sound scheduler and fails with its own status under the scheduler fault that breaks what it
// measures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kSabri = "0000:03:00.0";

class QavTests : public Host {
  protected:
    json RunType(const char* type, int* status) const {
        return RunJson({"run", "--pci", kSabri, "--type", type}, status);
    }
};

struct SoundCase {
    const char* type;
    std::vector<const char*> lines;
};

// One run per test type, so that the long measurements run side by side.
class QavSoundTests : public QavTests, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(QavSoundTests, PassesOnASoundScheduler) {
    const SoundCase& c = GetParam();
    int status = -1;
    const json j = RunType(c.type, &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    EXPECT_EQ(j["result"], "0x00000000");
    for (const char* line : c.lines) EXPECT_TRUE(HasLine(j, line)) << line << "\n" << j.dump(1);
    EXPECT_TRUE(HasLine(j, "MAC registers changed during QAV test RESTORED !"));
}

INSTANTIATE_TEST_SUITE_P(
    EachTest, QavSoundTests,
    ::testing::Values(
        // A quarter of the link on queue 0, queue 1's share of nothing is met too.
        SoundCase{
            "51",
            {"Fetching policy:\tMost Empty First", "Launch policy:\tSR", "Idle slope:\t0x3B9A",
             " << QAV benchmarks [9] >>", "\tBWmin\t:0\tBW\t:0\tBWmax\t:0"}},
        SoundCase{"52", {"Idle slope:\t0x1C9C", " << QAV benchmarks [9] >>"}},
        // Only the highest queue still filled is served, at every stage.
        SoundCase{"53",
                  {"Launch policy:\tSP", "Test Queues [0-4] [packet sent, HW counters]",
                   "Test Queues [3-4] [packet sent, HW counters]", "\tQueue 1:\t0\t0"}},
        // One packet a millisecond.
        SoundCase{"54",
                  {"Fetch timer enabled:\tYes", "\tBWexp_min\t:7782400\tBWexp\t:8192000",
                   " << QAV benchmarks [9] >>"}}),
    [](const ::testing::TestParamInfo<SoundCase>& info) {
        return std::string("Type") + info.param.type;
    });

TEST_F(QavTests, EachTestFailsWhereTheSchedulerMisbehaves) {
    struct Case {
        const char* type;
        const char* fault;
        const char* result;
        const char* text;
        const char* line;    // what shows the fault
        const char* absent;  // where the test stopped before
    };
    const Case cases[] = {
        // Frames at line rate: the first interval is far above a quarter of the link.
        {"51", "qav.no-shaping", "0xC86B8025", "QAV-SR for 1 queue test failed",
         "\tBWmin\t:977092903", " << QAV benchmarks [2] >>"},
        {"52", "qav.no-shaping", "0xC86B8026", "QAV-SR for 2 queues test failed",
         " << QAV benchmarks [1] >>", " << QAV benchmarks [2] >>"},
        // Nothing ever leaves: the measurement gives up when the queue stays full.
        {"51", "qav.stalled", "0xC86B8025", "QAV-SR for 1 queue test failed",
         " << QAV benchmarks [0] >>", " << QAV benchmarks [1] >>"},
        // The lower queues get their turns beside the highest.
        {"53", "qav.no-priority", "0xC86B8027", "QAV Priority test failed", "\tQueue 3:\t2500",
         "Test Queues [1-4]"},
        // A queue that is never served ends the stage instead of waiting for ever.
        {"53", "qav.stalled", "0xC86B8027", "QAV Priority test failed", "\tQueue 0:\t0\t0",
         "Test Queues [1-4]"},
        // Without the launch times the queue is not held to one packet a millisecond.
        {"54", "qav.launch-ignored", "0xC86B8028", "QAV Constant Fetch Time test failed",
         " << QAV benchmarks [1] >>", " << QAV benchmarks [2] >>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.fault);
        Faults(kSabri, {c.fault});
        int status = -1;
        const json j = RunType(c.type, &status);
        EXPECT_EQ(status, kFail) << j.dump(1);
        EXPECT_EQ(j["result"], c.result);
        EXPECT_EQ(j["text"], c.text);
        EXPECT_TRUE(HasLine(j, c.line)) << j.dump(1);
        EXPECT_FALSE(HasLine(j, c.absent)) << j.dump(1);
        EXPECT_TRUE(HasLine(j, "MAC registers changed during QAV test RESTORED !"));
    }
}

// The scheduler belongs to the Sabri part: another gigabit port has no QAV test to run.
TEST_F(QavTests, OtherPortsHaveNoQavTest) {
    int status = -1;
    const json j = RunJson({"run", "--pci", "0000:04:00.0", "--type", "51"}, &status);
    EXPECT_EQ(status, kCouldNotRun) << j.dump(1);
    EXPECT_EQ(j["result"], "0xC86A0003");
}

}  // namespace
