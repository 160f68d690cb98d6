// The 10 GbE hardware-health, packet-buffer, DMA coalescing, time-sync, wake-up and time-to-link
// tests through dgn-host: on the example's Yimda (0000:10:00.0) and Yorva (0000:11:00.0) ports,
// and on a copper tarka board with its fan and a copper tarke board whose PHY reports heat. Each
// passes on a sound model and fails under the model fault that breaks what it checks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/chipcode/tenx/tenx_machine.h"
#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kYimda = "0000:10:00.0";
constexpr const char* kYorva = "0000:11:00.0";
constexpr uint32_t kTnxPhy = 0x00A19410;  // the older copper PHY (chip-code PHY type 2)

class TenxHealth : public Host {
  protected:
    void Params(const char* location, const json& more) {
        Edit([&](json& f) {
            if (f["location"] != location) return;
            for (const auto& [k, v] : more.items()) f["params"][k] = v;
        });
    }
    json Run(std::vector<std::string> args, int* status) const { return RunJson(args, status); }
    json Type(const char* location, const char* type, int* status) const {
        return RunJson({"run", "--pci", location, "--type", type}, status);
    }
};

TEST_F(TenxHealth, OverheatAsksTheLibraryOnABaseTPort) {
    int status = -1;
    json j = Run({"overheat", "--pci", kYimda}, &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    Params(kYimda, {{"overheated", true}});
    j = Run({"overheat", "--pci", kYimda}, &status);
    EXPECT_EQ(status, kFail) << j.dump(1);
    EXPECT_EQ(j["result"], "0xC86B8019");
}

TEST_F(TenxHealth, FifoTestRunsPatternsShortsAndTheEccSwitch) {
    struct Case {
        const char* name;
        const char* fault;
        const char* result;
        const char* line;
    };
    const Case cases[] = {
        {"sound", nullptr, "0x00000000", "Starting ECC test."},
        // Words written without their code read back with the check on.
        {"ECC switch does nothing", "fifo.no-ecc", "0xC86B8009",
         " Error (ECC on): Expected 0 but read 0x00000001 from DWORD offset 0 in FIFO"},
        {"stuck data bit", "fifo.stuck-bit=4", "0xC86B8009", "Running pattern test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Faults(kYimda, c.fault ? std::vector<std::string>{c.fault} : std::vector<std::string>{});
        int status = -1;
        const json j = Type(kYimda, "2", &status);
        EXPECT_EQ(j["result"], c.result) << j.dump(1);
        EXPECT_EQ(status, c.fault ? kFail : kPass);
        EXPECT_TRUE(HasLine(j, c.line)) << j.dump(1);
        EXPECT_EQ(HasLine(j, "Completed memory shorts test"),
                  c.fault == nullptr || std::string(c.fault) == "fifo.no-ecc");
    }
}

TEST_F(TenxHealth, DmaCoalescingSendsItsFramesOnTheYorvaPortOnly) {
    int status = -1;
    json j = Type(kYorva, "50", &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    EXPECT_EQ(j["statistics"]["sent"], 100);
    // A transmitter that hangs ends the test with the transmit time-out.
    Faults(kYorva, {"tx.never-done"});
    j = Type(kYorva, "50", &status);
    EXPECT_EQ(status, kFail) << j.dump(1);
    EXPECT_EQ(j["result"], "0xC86A2024");
    EXPECT_EQ(j["text"], "Transmit packet timed out");
    // The Yimda port has no DMA coalescing test.
    j = Type(kYimda, "50", &status);
    EXPECT_EQ(status, kCouldNotRun) << j.dump(1);
}

TEST_F(TenxHealth, TimeSyncNeedsAReceiveStampForEveryFrame) {
    for (const char* port : {kYimda, kYorva}) {
        SCOPED_TRACE(port);
        int status = -1;
        json j = Type(port, "30", &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_EQ(j["statistics"]["received"], 256);
        EXPECT_EQ(CountLines(j, "TimeSync Test successfully received packet."), 256u);
        Faults(port, {"timesync.no-rx-stamp"});
        j = Type(port, "30", &status);
        EXPECT_EQ(status, kFail) << j.dump(1);
        EXPECT_EQ(j["result"], "0xC86B8017");
        EXPECT_EQ(j["statistics"]["received"], 1);
    }
}

TEST_F(TenxHealth, WakeUpFramesSetTheirOwnStatusBitsOnly) {
    int status = -1;
    json j = Type(kYimda, "46", &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    for (const char* pass : {"MAG / MC / BC", "MAG / EX", "BC / MC"})
        EXPECT_TRUE(
            HasLine(j, std::string("DgnTestWakeUpFilters: Filter check for ") + pass + " passed!"))
            << pass;
    struct Case {
        const char* fault;
        const char* line;
    };
    // A filter that matches every frame sets the exact-address bit on a broadcast; one that
    // never matches reports nothing, which is no wake-up either.
    const Case cases[] = {
        {"wakeup.all-filters", "DgnTestWakeUpFilters: Error, filter check fail for MAG / MC / BC."},
        {"wakeup.none", "DgnTestWakeUpFilters: Error, filter check fail for MAG / MC / BC."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Faults(kYimda, {c.fault});
        j = Type(kYimda, "46", &status);
        EXPECT_EQ(status, kFail) << j.dump(1);
        EXPECT_EQ(j["result"], "0xC86B8020");
        EXPECT_TRUE(HasLine(j, c.line)) << j.dump(1);
    }
}

TEST_F(TenxHealth, TimeToLinkMeasuresALinkThatStaysUp) {
    struct Case {
        const char* name;
        json link;
        const char* fault;
        int least, most;  // milliseconds; -1: no stable link
        const char* line;
    };
    const Case cases[] = {
        {"at once",
         {{"up", true}, {"speed", "10G"}},
         nullptr,
         0,
         200,
         "Link didnt flop, exiting with pass"},
        // The delay counts from the adapter's reset, a little before the measurement starts.
        {"after 2.5 s",
         {{"up", true}, {"speed", "10G"}, {"delay_ms", 2500}},
         nullptr,
         2300,
         2600,
         "Link didnt flop, exiting with pass"},
        // One flap sends the test round again; the time is that of the second round's link.
        {"one flap",
         {{"up", true}, {"speed", "10G"}, {"delay_ms", 1000}},
         "link.flap=1",
         1400,
         2200,
         "Link Flopped, restarting link check"},
        {"five flaps",
         {{"up", true}, {"speed", "10G"}, {"delay_ms", 1000}},
         "link.flap=5",
         -1,
         -1,
         "Starting main TTL Loop 5 of 5 max"},
        {"no link",
         {{"up", false}, {"speed", "10G"}},
         nullptr,
         -1,
         -1,
         "No link obtained, failing test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Params(kYimda, {{"link", c.link}});
        Faults(kYimda, c.fault ? std::vector<std::string>{c.fault} : std::vector<std::string>{});
        int status = -1;
        const json j = Run({"ttl", "--pci", kYimda}, &status);
        const int ms = j["milliseconds"].get<int>();
        EXPECT_GE(ms, c.least) << j.dump(1);
        EXPECT_LE(ms, c.most) << j.dump(1);
        EXPECT_EQ(status, c.least < 0 ? kFail : kPass);
        EXPECT_TRUE(HasLine(j, c.line)) << j.dump(1);
    }
}

// The boards with a fan or a PHY heat alarm, one port beside the example machine's.
class TenxBoards : public ::testing::Test {
  protected:
    json RunOn(const tenxtest::PortSpec& spec, std::vector<std::string> args, int* status) {
        tenxtest::TenxMachine machine;
        EXPECT_TRUE(machine.Configure(spec)) << machine.error();
        const std::string drivers = machine.path() + "/C/Windows/System32/drivers/";
        EXPECT_TRUE(testsupport::WriteFile(
            drivers + "kzdw32.sys.version",
            testsupport::ReadFile(testsupport::BuildDir() + "/lib/kzdw32.sys.version")));
        args.insert(args.begin(), {testsupport::BuildDir() + "/bin/dgn-host", "--root",
                                   machine.path(), "--json"});
        args.push_back("--pci");
        args.push_back(machine.location());
        testsupport::TempDir scratch;
        const testsupport::ProgramResult r = testsupport::RunProgram(args, scratch.path());
        *status = r.status;
        json j = json::parse(r.out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
        return j;
    }
    static tenxtest::PortSpec Board(const char* model, uint16_t device, const json& more) {
        tenxtest::PortSpec spec;
        spec.model = model;
        spec.device = device;
        spec.params = {{"phy", {{"id", kTnxPhy}}}, {"link", {{"up", true}, {"speed", "10G"}}}};
        for (const auto& [k, v] : more.items()) spec.params[k] = v;
        return spec;
    }
};

TEST_F(TenxBoards, TheFanIsJudgedWithItsPinAnInput) {
    struct Case {
        const char* name;
        json fan;
        const char* result;
    };
    const Case cases[] = {
        {"turning", {{"failed", false}}, "0x00000000"},
        {"failed", {{"failed", true}}, "0xC86B8018"},
        // The pin left an output reads what was written: it must be made an input first.
        {"failed, pin an output", {{"failed", true}, {"sdp1_output", true}}, "0xC86B8018"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tenxtest::PortSpec spec = Board("tenx-tarka", 0x3A08, {{"fan", c.fan}});
        // The overheat check of this board is the fan check.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"run", "--type", "47"},
              std::vector<std::string>{"overheat"}}) {
            int status = -1;
            const json j = RunOn(spec, command, &status);
            EXPECT_EQ(j["result"], c.result) << command[0] << j.dump(1);
        }
    }
    // Another tarka board has no fan to check: the alarms test has nothing to report.
    int status = -1;
    const json j = RunOn(Board("tenx-tarka", 0x3A09, {{"fan", {{"failed", true}}}}),
                         {"run", "--type", "47"}, &status);
    EXPECT_EQ(j["result"], "0x00000000") << j.dump(1);
}

TEST_F(TenxBoards, TheTarkeCopperBoardReadsItsPhyAlarm) {
    for (const bool hot : {false, true}) {
        SCOPED_TRACE(hot);
        json phy = {{"id", kTnxPhy}, {"over_temperature", hot}};
        int status = -1;
        const json j = RunOn(Board("tenx-tarke", 0x3A18, {{"phy", phy}}), {"overheat"}, &status);
        EXPECT_EQ(j["result"], hot ? "0xC86B8019" : "0x00000000") << j.dump(1);
    }
}

}  // namespace
