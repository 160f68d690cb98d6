// What dgn-host says of a run: the test named as `list` names it, a failure by the check that
// failed (not by a line about putting the adapter back), counts that show what came back, a
// --json text that agrees with the outcome, needs listed only while they are not met, a cancel
// that ends a long test at its next frame or step and says so, a waiting responder that sleeps,
// and a script that reaches outside the adapter refused before any of it runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

// The last line of a text report.
std::string LastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t cut = text.rfind('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A failed test type's verdict: the name `list` gives, what failed, never the restore line, and
// the counts and text the failure had.
struct FailedCase {
    const char* name;  // the ctest case's name
    const char* location;
    const char* type;
    const char* fault;
    const char* test;      // the verdict's test
    const char* checking;  // in what was being checked
};

class FailedTest : public Host, public ::testing::WithParamInterface<FailedCase> {};

TEST_P(FailedTest, IsNamedAsListedAndByTheCheckThatFailed) {
    const FailedCase& c = GetParam();
    Faults(c.location, {c.fault});
    int status = -1;
    const json j = RunJson({"run", "--pci", c.location, "--type", c.type}, &status);
    EXPECT_EQ(status, kFail) << j.dump(1);
    EXPECT_EQ(j.value("test", ""), c.test);
    const std::string checking = j.value("checking", "");
    EXPECT_TRUE(Has(checking, c.checking)) << checking;
    EXPECT_FALSE(Has(checking, "RESTORED")) << checking;
    EXPECT_FALSE(Has(checking, "SAVED")) << checking;
    // What the test took back is counted: what was sent came back, up to the failing frame.
    const json& s = j["statistics"];
    if (s["sent"].get<uint64_t>() != 0) {
        EXPECT_EQ(s["received"], s["sent"]) << s.dump();
        EXPECT_FALSE(Has(checking, " 0 received")) << checking;
    }
    EXPECT_EQ(j["outcome"], "fail");
    EXPECT_NE(j.value("text", ""), "Success");
}

INSTANTIATE_TEST_SUITE_P(
    Types, FailedTest,
    ::testing::Values(FailedCase{"QavRate", kGigabitF68, "51", "qav.no-shaping",
                                 "test 51 (the QAV test on one queue)",
                                 "outside its share of 237.5 Mb/s to 262.5 Mb/s"},
                      FailedCase{"QavLaunchTime", kGigabitF68, "54", "qav.launch-ignored",
                                 "test 54 (the QAV test at constant intervals)",
                                 "outside its share of 7.8 Mb/s to 8.6"},
                      FailedCase{"QavPriority", kGigabitF68, "53", "qav.no-priority",
                                 "test 53 (the QAV test on mixed queues)",
                                 "\"QAV Priority Test FAILED\""},
                      FailedCase{"RssQueue", kTenxYimda, "41", "frames.rss-wrong-queue",
                                 "test 41 (RSS Offload)", "Packet erroneously received in queue "},
                      FailedCase{"ReceiveChecksum", kGigabitF68, "21", "frames.checksum-blind",
                                 "test 21 (RX Checksum Offload)", "failed to set IPE bit"},
                      FailedCase{"LinkUnplugged", kGigabitF62, "11", "cable.unplugged",
                                 "test 11 (Link)",
                                 "\"No link came up in the test's wait: the port reports its link "
                                 "down\""},
                      FailedCase{"QavStalled", kGigabitF68, "51", "qav.stalled",
                                 "test 51 (the QAV test on one queue)",
                                 "\"QAV transmission stalled: no queue took a frame in 1000 "
                                 "polls"},
                      // Tests that print their checks in one class: the line that says the
                      // check failed, with what it saw after it, and not the restore after that.
                      FailedCase{"InterruptMessage", kGigabitF62, "4", "interrupt.no-message",
                                 "test 4 (Interrupt)",
                                 "\"MSI Interrupt Test: Failed. Message Received/Expected "
                                 "0000/BEEF\""},
                      FailedCase{"InterruptCause", kGigabitF62, "4", "interrupt.dead-cause=4",
                                 "test 4 (Interrupt)",
                                 "\"Failed. The ICR did not respond to the ICS trigger for bit "
                                 "16\""},
                      // A commit that never reached the flash (the part lost power in its
                      // tenth operation), though the word reads back from the Shadow RAM.
                      FailedCase{"EepromCommit", kTenxYimda, "1", "flash.power-cut=10",
                                 "test 1 (EEPROM)", ") could not be committed to the NVM: "},
                      // Not the register dump after it.
                      FailedCase{"MsixMessage", kGigabitF68, "44", "interrupt.no-message",
                                 "test 44 (MSIX Interrupts)",
                                 "\"MSI-X Interrupt Test: Failed. Message Received/Expected "
                                 "55555555/FFFFFFFE\""}),
    [](const ::testing::TestParamInfo<FailedCase>& info) { return std::string(info.param.name); });

// The 40 GbE EEPROM test names the check that failed and what it read: a Shadow RAM whose sum no
// longer holds is not loaded from the flash, and its control word reads as none.
TEST_F(Host, TheFortyGigabitEepromTestNamesTheCheckThatFailed) {
    std::string flash = testsupport::ReadFile(Root("nvm/0000-02-00.0-flash.bin"));
    ASSERT_GT(flash.size(), 20u);
    flash[20] = static_cast<char>(flash[20] ^ 0x01);
    ASSERT_TRUE(testsupport::WriteFile(Root("nvm/0000-02-00.0-flash.bin"), flash));
    int status = -1;
    const json j = RunJson({"run", "--pci", kFortyGigabit, "--type", "1"}, &status);
    EXPECT_EQ(status, kFail) << j.dump(1);
    EXPECT_NE(j.value("checking", "").find("NVM control word 0 is 0xFFFF: its bits 7:6 are not 01"),
              std::string::npos)
        << j.dump(1);
}

// The cable test says only that the cable is bad: the verdict names the fault and where it is.
TEST_F(Host, AFailedCableTestNamesTheFaultAndWhereItIs) {
    Edit([](json& f) {
        if (f["location"] == kGigabitF68)
            f["params"]["cable"] = {{"length_m", 50}, {"faults", {"open at 12 m on pair B"}}};
    });
    int status = -1;
    const json j = RunJson({"run", "--pci", kGigabitF68, "--type", "13"}, &status);
    EXPECT_EQ(status, kFail) << j.dump(1);
    EXPECT_NE(j.value("checking", "").find("the cable measured again: open at 12 m"),
              std::string::npos)
        << j.dump(1);
}

// A test that runs out of the machine's DMA memory could not run for want of it, and says so,
// not the fault its test then answered; the same tests pass with the example's 64 MiB.
TEST_F(Host, ATestWithoutTheDmaMemoryItNeedsSaysSo) {
    const struct {
        const char* location;
        const char* type;
    } cases[] = {{kGigabitF62, "5"}, {kGigabitF68, "51"}, {kFortyGigabit, "3"}};
    for (const int mb : {64, 2}) {
        json machine = json::parse(testsupport::ReadFile(Root("machine.json")));
        machine["dma_ram_mb"] = mb;
        ASSERT_TRUE(testsupport::WriteFile(Root("machine.json"), machine.dump(2)));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.type) + " with " + std::to_string(mb) + " MiB");
            int status = -1;
            const json j = RunJson({"run", "--pci", c.location, "--type", c.type}, &status);
            EXPECT_EQ(status, mb == 64 ? kPass : kCouldNotRun) << j.dump(1);
            if (mb != 64) {
                EXPECT_EQ(j.value("reason", "").rfind("not enough DMA memory: a request of ", 0),
                          0u)
                    << j.dump(1);
            }
        }
    }
}

// A test that runs its frames in more than one pass (the gigabit MAC loopback: one at the packet
// buffer's smallest receive share, one at its largest) reports every frame it sent, pass by pass.
TEST_F(Host, ATestOfTwoPassesCountsTheFramesOfBoth) {
    int status = -1;
    const json j = RunJson({"run", "--pci", kGigabitF62, "--type", "5"}, &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    EXPECT_EQ(j["passes"], json::parse(R"([{"sent": 50000, "received": 50000},
                                           {"sent": 50000, "received": 50000}])"))
        << j.dump(1);
    EXPECT_EQ(j["statistics"]["sent"], 100000);
    EXPECT_EQ(j["statistics"]["received"], 100000);
}

// The types the name table calls "Unknown" are named in the verdict as `list` names them.
TEST_F(Host, AnUnnamedTypeIsNamedInItsVerdictAsListed) {
    int status = -1;
    const json list = RunJson({"list"}, &status);
    ASSERT_EQ(status, kPass);
    const struct {
        const char* location;
        uint32_t type;
    } cases[] = {{kTenxYimda, 49}, {kTenxYorva, 50}, {kFortyGigabit, 66}, {kSwitchHost, 63}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type));
        std::string runs;
        for (const json& a : list["adapters"])
            if (a["location"] == c.location)
                for (const json& t : a["tests"])
                    if (t["type"] == c.type) runs = t.value("runs", "");
        ASSERT_FALSE(runs.empty());
        const testsupport::ProgramResult r =
            Run({"run", "--pci", c.location, "--type", std::to_string(c.type)});
        EXPECT_EQ(r.status, kPass) << r.out;
        EXPECT_EQ(
            LastLine(r.out).rfind("test " + std::to_string(c.type) + " (" + runs + ") on ", 0), 0u)
            << LastLine(r.out);
    }
}

// --json's text is the result word's, unless the word is 0 beside a failure: then it is why.
TEST_F(Host, TheJsonTextAgreesWithTheOutcome) {
    int status = -1;
    json j = RunJson({"blast", "--pci", kGigabitF68, "--loopback", "mac", "--cancel-after", "300"},
                     &status);
    EXPECT_EQ(status, kFail) << j.dump(1);
    EXPECT_EQ(j["result"], "0x00000000");
    EXPECT_EQ(j["text"], j["reason"]) << j.dump(1);
    j = RunJson({"run", "--pci", kGigabitF68, "--type", "2"}, &status);
    EXPECT_EQ(status, kPass);
    EXPECT_EQ(j["text"], "Success");
}

// A need is listed while the machine does not meet it, saying what meets it, and not once it does.
TEST_F(Host, ANeedIsListedOnlyWhileItIsNotMet) {
    const auto need = [&](const char* location, uint32_t type) {
        int status = -1;
        const json list = RunJson({"list"}, &status);
        EXPECT_EQ(status, kPass);
        for (const json& a : list["adapters"])
            if (a["location"] == location)
                for (const json& t : a["tests"])
                    if (t["type"] == type) return t.value("needs", std::string("(met)"));
        return std::string("(not listed)");
    };
    EXPECT_EQ(need(kSwitchHost, 41), "needs 259 MiB of DMA memory");
    EXPECT_EQ(need(kGigabitF68, 55), "needs a flash in its secure mode");
    EXPECT_TRUE(Has(need(kGigabitF68, 12), "network --pci LOC --peer LOC"));
    EXPECT_EQ(need(kTenxYimda, 11), "(met)");  // the fixture gives it a link partner
    json machine = json::parse(testsupport::ReadFile(Root("machine.json")));
    machine["dma_ram_mb"] = 300;
    ASSERT_TRUE(testsupport::WriteFile(Root("machine.json"), machine.dump(2)));
    Edit([](json& f) {
        if (f["location"] == kGigabitF68) f["params"]["flash_mode"] = "restricted";
        if (f["location"] == kTenxYimda) f["params"]["link"] = {{"up", false}};
    });
    EXPECT_EQ(need(kSwitchHost, 41), "(met)");
    EXPECT_EQ(need(kGigabitF68, 55), "(met)");
    EXPECT_TRUE(Has(need(kTenxYimda, 11), "needs a link partner")) << need(kTenxYimda, 11);
}

// Each test's DMA memory need is listed while the machine has less, and a run of it there
// could not run for want of memory, not for a fault; with the need met it is not listed and
// the test passes.
TEST_F(Host, ADmaMemoryNeedIsListedWhileTheMachineHasLessAndARunBelowItSaysSo) {
    const struct {
        const char* location;
        uint32_t type;
        uint32_t mib;  // the need
    } cases[] = {
        {kFortyGigabit, 1, 8}, {kFortyGigabit, 41, 16}, {kGigabitF68, 53, 32},
        {kGigabitF62, 36, 8},  {kTenxYimda, 36, 32},    {kTenxYorva, 23, 16},
        {kSwitchHost, 3, 8},   {kGigabitF68, 1, 4},     {kGigabitF68, 4, 1},
    };
    const auto setDma = [&](uint32_t mib) {
        json machine = json::parse(testsupport::ReadFile(Root("machine.json")));
        machine["dma_ram_mb"] = mib;
        ASSERT_TRUE(testsupport::WriteFile(Root("machine.json"), machine.dump(2)));
    };
    for (uint32_t have : {4u, 32u}) {
        ASSERT_NO_FATAL_FAILURE(setDma(have));
        int status = -1;
        const json list = RunJson({"list"}, &status);
        ASSERT_EQ(status, kPass) << list.dump(1);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.location) + " type " + std::to_string(c.type) + " with " +
                         std::to_string(have) + " MiB");
            std::string need = "(not listed)";
            for (const json& a : list["adapters"])
                if (a["location"] == c.location)
                    for (const json& t : a["tests"])
                        if (t["type"] == c.type) need = t.value("needs", std::string("(met)"));
            EXPECT_EQ(need, c.mib > have ? "needs " + std::to_string(c.mib) + " MiB of DMA memory"
                                         : "(met)");
            // One run each side of the need shows what the listing says.
            if (have != 4 || (c.type != 53 && c.type != 4)) continue;
            const json j =
                RunJson({"run", "--pci", c.location, "--type", std::to_string(c.type)}, &status);
            EXPECT_EQ(status, c.mib > have ? kCouldNotRun : kPass) << j.dump(1);
            if (c.mib > have) {
                EXPECT_EQ(j.value("reason", "").rfind("not enough DMA memory", 0), 0u) << j.dump(1);
            }
        }
    }
}

// A cancel ends a long test at its next frame or step, whenever it comes: the run ends soon
// after the cancel was raised (what the test then puts back included), says it was cancelled,
// and its verdict is "cancelled", never a pass (what it checked until then passed); a frame test
// has sent fewer frames than a whole run. SIGINT and SIGTERM cancel it alike, and the verdict
// and the one document follow.
struct LongTest {
    const char* name;  // the ctest case's name
    const char* location;
    const char* type;
    const char* at[2];  // two moments of its run, in ms of the machine's clock
    double windDownMs;  // the longest from the cancel to the test's end
    uint64_t frames;    // a whole run's frames (0: it counts none)
};

class Cancel : public Host, public ::testing::WithParamInterface<LongTest> {};

TEST_P(Cancel, EndsALongTestAtItsNextFrameOrStep) {
    const LongTest& t = GetParam();
    for (const char* at : t.at) {
        SCOPED_TRACE(std::string("at ") + at);
        const testsupport::ProgramResult r =
            Run({"--json", "run", "--pci", t.location, "--type", t.type, "--cancel-after", at});
        const json j = json::parse(r.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << r.out << r.err;
        EXPECT_EQ(r.status, kCancelled) << j.dump(1);
        EXPECT_EQ(j["outcome"], "cancelled");
        EXPECT_EQ(j["cancelled_by"], "--cancel-after");
        ASSERT_TRUE(j["cancelled"].get<bool>()) << j.dump(1);
        const double raised = j["cancelled_at_ms"].get<double>();
        EXPECT_GE(raised, std::stod(at));
        EXPECT_LT(j["elapsed_ms"].get<double>(), raised + t.windDownMs) << j.dump(1);
        if (t.frames != 0) {
            EXPECT_LT(j["statistics"]["sent"].get<uint64_t>(), t.frames);
        }
    }
}

// dgn-host run with its standard output in a file and its standard error read as it comes, and
// sent `signal` once a progress line shows the machine's clock at `atMs`: its exit status, its
// output, and whether the signal was sent (the run may end first).
//
// The signal must land where that line was printed, whatever the real scheduling: the machine's
// clock runs far faster than real time (a 20 s test of the machine's clock takes a tenth of a
// second), so a reader that is scheduled late finds a program that ran on for seconds of its
// clock, or to its end, before the signal came. So the program is let print one line at a time:
// its standard error is a pipe of one page that the reader keeps filled with NUL bytes but for
// room for one progress line (a line of 42 to 80 bytes fits, a second does not), and the program,
// which prints its counts in step with the test, waits in its next line (and the test with it)
// until the reader has taken the page. The reader stops the program with SIGSTOP before it takes
// the page and fills it again, sends the signal while the program is stopped when the line it
// read shows `atMs`, and lets it go on: the signal is taken before the next line.
struct Signalled {
    int status = -1;
    std::string out, err;
    bool sent = false;
};

Signalled RunSignalled(const std::vector<std::string>& argv, const std::string& outFile, int signal,
                       uint64_t atMs) {
    constexpr size_t kRoom = 80;
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    Signalled r;
    int err[2];
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || ::pipe2(err, O_CLOEXEC) != 0) return r;
    if (::fcntl(err[0], F_SETPIPE_SZ, static_cast<int>(page)) != static_cast<int>(page)) {
        r.err = "the pipe cannot be made a page long";
        return r;
    }
    ::fcntl(err[0], F_SETFL, O_NONBLOCK);
    const std::string filler(page - kRoom, '\0');
    // What the program wrote is taken: the page is empty and filled again.
    std::vector<char> buffer(page);
    const auto takePage = [&] {
        for (ssize_t n; (n = ::read(err[0], buffer.data(), buffer.size())) > 0;)
            for (ssize_t i = 0; i < n; ++i)
                if (buffer[i] != 0) r.err.push_back(buffer[i]);
    };
    if (::write(err[1], filler.data(), filler.size()) != static_cast<ssize_t>(filler.size()))
        return r;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, 1);
        ::dup2(err[1], 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out);
    if (pid < 0) return r;
    int status = 0;
    bool ended = false;
    size_t scanned = 0, filled = filler.size();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    auto lastLine = std::chrono::steady_clock::now();
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        int queued = 0;
        ::ioctl(err[0], FIONREAD, &queued);
        const auto now = std::chrono::steady_clock::now();
        // A line longer than the room waits for an empty page: after a long quiet the page is
        // taken and left empty until the next line.
        const bool quiet = filled != 0 && now - lastLine > std::chrono::seconds(2);
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
        } else if (static_cast<size_t>(queued) <= filled && !quiet) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        } else {
            // A line came: the program is held where it is while the page is taken.
            ::kill(pid, SIGSTOP);
            if (::waitpid(pid, &status, WUNTRACED) == pid && !WIFSTOPPED(status)) ended = true;
        }
        lastLine = now;
        takePage();
        // "MS ms: N sent, ..." every --progress milliseconds.
        for (size_t end; !r.sent && (end = r.err.find('\n', scanned)) != std::string::npos;
             scanned = end + 1) {
            const std::string line = r.err.substr(scanned, end - scanned);
            if (line.find(" ms: ") != std::string::npos &&
                std::strtoull(line.c_str(), nullptr, 10) >= atMs)
                r.sent = ::kill(pid, signal) == 0;
        }
        if (ended) break;
        filled = quiet ? 0 : filler.size();
        if (filled != 0 && ::write(err[1], filler.data(), filled) != static_cast<ssize_t>(filled))
            break;
        ::kill(pid, SIGCONT);
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        r.err += "\n(killed: it had not ended after two minutes)";
    }
    ::close(err[0]);
    ::close(err[1]);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = testsupport::ReadFile(outFile);
    return r;
}

TEST_P(Cancel, ASignalEndsALongTestAsTheOptionDoes) {
    const LongTest& t = GetParam();
    const struct {
        int signal;
        const char* name;
        uint64_t atMs;
    } kMoments[] = {{SIGINT, "SIGINT", std::stoull(t.at[0])},
                    {SIGTERM, "SIGTERM", std::stoull(t.at[1])}};
    for (const auto& m : kMoments) {
        const char* const name = m.name;
        SCOPED_TRACE(std::string(name) + " at " + std::to_string(m.atMs));
        const Signalled r =
            RunSignalled({testsupport::BuildDir() + "/bin/dgn-host", "--root", Root(), "--json",
                          "run", "--pci", t.location, "--type", t.type, "--progress", "100"},
                         Root("signalled.json"), m.signal, m.atMs);
        ASSERT_TRUE(r.sent) << r.err << r.out;
        const json j = json::parse(r.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << r.out << r.err;
        EXPECT_EQ(r.status, kCancelled) << j.dump(1);
        EXPECT_EQ(j["outcome"], "cancelled");
        EXPECT_EQ(j["cancelled_by"], name);
        EXPECT_EQ(j.value("reason", "").rfind(std::string("cancelled by ") + name + " after ", 0),
                  0u)
            << j.dump(1);
        EXPECT_LT(j["elapsed_ms"].get<double>(), j["cancelled_at_ms"].get<double>() + t.windDownMs)
            << j.dump(1);
        if (t.frames != 0) {
            EXPECT_LT(j["statistics"]["sent"].get<uint64_t>(), t.frames);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    LongTests, Cancel,
    ::testing::Values(
        LongTest{"QavShaping", kGigabitF68, "51", {"2500", "4500"}, 300, 0},
        // The priority test takes a cancel between its stages, of about a second each, and then
        // waits for the port's link again as it puts it back.
        LongTest{"QavMixedQueues", kGigabitF68, "53", {"2000", "5000"}, 2500, 0},
        LongTest{"ChecksumInsertion", kGigabitF62, "20", {"2800", "3600"}, 800, 45000},
        LongTest{"ChecksumCheck", kGigabitF62, "21", {"2800", "3200"}, 800, 30000},
        LongTest{"FortyGigabitRegisters", kFortyGigabit, "3", {"3000", "9000"}, 500, 0},
        LongTest{"FortyGigabitPortVlan", kFortyGigabit, "66", {"3000", "20000"}, 600, 4177},
        LongTest{"FortyGigabitNvgreOffload", kFortyGigabit, "58", {"3000", "9000"}, 500, 200},
        LongTest{"FortyGigabitVxlanOffload", kFortyGigabit, "60", {"3000", "9000"}, 500, 200}),
    [](const ::testing::TestParamInfo<LongTest>& info) { return std::string(info.param.name); });

// The counts of a test the dispatcher times (no packet of it calls back) come every --progress
// milliseconds of the machine's clock, as those of a frame test do, however fast the host runs
// the clock: a line at each multiple of the interval, to the end of the run.
TEST_F(Host, ProgressOfATimedTestFollowsTheMachinesClock) {
    const struct {
        const char* location;
        const char* type;
    } cases[] = {{kFortyGigabit, "3"}, {kFortyGigabit, "58"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("type ") + c.type);
        const testsupport::ProgramResult r =
            Run({"--json", "run", "--pci", c.location, "--type", c.type, "--progress", "500"});
        ASSERT_EQ(r.status, kPass) << r.out << r.err;
        const json j = json::parse(r.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << r.out;
        std::vector<uint64_t> at;
        for (size_t from = 0, end; (end = r.err.find('\n', from)) != std::string::npos;
             from = end + 1)
            at.push_back(std::strtoull(r.err.c_str() + from, nullptr, 10));
        const auto elapsed = static_cast<uint64_t>(j["elapsed_ms"].get<double>());
        ASSERT_EQ(at.size(), elapsed / 500) << r.err;
        for (size_t i = 0; i < at.size(); ++i) {
            EXPECT_GE(at[i], 500 * (i + 1)) << r.err;
            EXPECT_LE(at[i], 500 * (i + 1) + 5) << r.err;
        }
    }
}

// A cancelled run's text says so too, with the frames sent before the cancel.
TEST_F(Host, ACancelledRunsTextSaysSoWithTheFramesSentBeforeIt) {
    const testsupport::ProgramResult r =
        Run({"run", "--pci", kGigabitF62, "--type", "20", "--cancel-after", "2800"});
    EXPECT_EQ(r.status, kCancelled);
    EXPECT_TRUE(Has(LastLine(r.out), "on 0000:04:00.0: cancelled after 2800 ms ("))
        << LastLine(r.out);
    EXPECT_TRUE(Has(LastLine(r.out), " frames sent, ")) << LastLine(r.out);
    EXPECT_TRUE(Has(LastLine(r.out), "before its end; what it checked until then passed (result "))
        << LastLine(r.out);
    EXPECT_FALSE(Has(LastLine(r.out), "pass (")) << LastLine(r.out);
}

// Cancelled where no link comes: the time-to-link test and a lock-step run in its wait for link
// end at the cancel and say so, not that the adapter has no link.
TEST_F(Host, ACancelWhileWaitingForLinkSaysSo) {
    Edit([](json& f) {
        if (f["location"] == kTenxYimda) f["params"]["link"] = {{"up", false}};
    });
    const struct {
        std::vector<std::string> args;
        const char* reason;  // the start of the reason
    } cases[] = {
        {{"ttl", "--pci", kTenxYimda, "--cancel-after", "2000"},
         "cancelled after 2000 ms, before a stable link came"},
        {{"lockstep", "--pci", kTenxYimda, "--packets", "0", "--cancel-after", "1000"},
         "cancelled after 1000 ms while the test waited for link, before its first frame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        int status = -1;
        const json j = RunJson(c.args, &status);
        EXPECT_EQ(status, kFail) << j.dump(1);
        EXPECT_EQ(j.value("reason", "").rfind(c.reason, 0), 0u) << j.dump(1);
        EXPECT_TRUE(j["cancelled"].get<bool>());
        EXPECT_LT(j["elapsed_ms"].get<double>(), 3000.0) << j.dump(1);
    }
}

// Seconds of processor time a process has used so far: utime and stime, the 14th and 15th fields
// of its stat line. Negative when the line cannot be read.
static double ProcessorSeconds(pid_t pid) {
    std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 > stat.size()) return -1.0;
    stat = stat.substr(paren + 2);
    std::vector<std::string> fields;
    for (size_t at = 0; at < stat.size();) {
        const size_t end = std::min(stat.find(' ', at), stat.size());
        fields.push_back(stat.substr(at, end - at));
        at = end + 1;
    }
    if (fields.size() <= 13u) return -1.0;
    return static_cast<double>(std::stoull(fields[11]) + std::stoull(fields[12])) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A responder that nothing ends on the machine's clock waits for its frames asleep: over two real
// seconds after it has started it uses a small part of a processor. The time it takes to start
// (loading the machine, more so in the sanitizer build) is left out of the measure.
TEST_F(Host, AWaitingResponderSleeps) {
    const std::string host = testsupport::BuildDir() + "/bin/dgn-host";
    const std::string root = Root();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execl(host.c_str(), host.c_str(), "--root", root.c_str(), "responder", "--pci", kGigabitF62,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double started = ProcessorSeconds(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const double waited = ProcessorSeconds(pid);
    int wstatus = 0;
    const bool running = waitpid(pid, &wstatus, WNOHANG) == 0;
    kill(pid, SIGKILL);
    waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(running) << "the responder ended before it was measured";
    ASSERT_GE(started, 0.0);
    ASSERT_GE(waited, 0.0);
    EXPECT_LT(waited - started, 0.4) << "seconds of processor time in 2 s of waiting";
}

// No link in the external loopback, whatever runs it: the port needs a loopback plug, and the
// test could not run.
TEST_F(Host, NoLinkInTheExternalLoopbackIsOneCauseWithOneExitStatus) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"run", "--pci", kTenxYimda, "--type", "8", "--counts",
                                   "0,0,0,0,10"},
          std::vector<std::string>{"lockstep", "--pci", kTenxYimda, "--loopback", "external"}}) {
        SCOPED_TRACE(args[0]);
        int status = -1;
        const json j = RunJson(args, &status);
        EXPECT_EQ(status, kCouldNotRun) << j.dump(1);
        EXPECT_EQ(j.value("reason", "").rfind("the external loopback needs a loopback plug", 0), 0u)
            << j.dump(1);
    }
}

// A script line that reaches past every memory BAR of the adapter, or past configuration space,
// is refused before any line runs: its first line, a write inside, is not made.
TEST_F(Host, AScriptReachingOutsideTheAdapterIsRefusedBeforeItRuns) {
    const struct {
        const char* what;
        const char* line;     // the second line, after a write of a register inside
        const char* refused;  // the start of the reason; null: it runs
    } cases[] = {
        {"last register", "write csr 3FFFC 1", nullptr},
        {"past the BARs", "write csr 40000 1", "line 2: csr offset 0x00040000 is past every"},
        {"far past", "compare csr 7FFFFFF0 0", "line 2: csr offset 0x7FFFFFF0 is past every"},
        {"configuration space", "read pci 40 0", "line 2: pci dword 64 is past the 64 dwords"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = scratch_.file("script.txt");
        ASSERT_TRUE(
            testsupport::WriteFile(file, "write csr 5400 12345678\n" + std::string(c.line) + "\n"));
        int status = -1;
        const json j = RunJson({"script", "--pci", kGigabitF68, "--file", file}, &status);
        if (c.refused == nullptr) {
            EXPECT_EQ(status, kPass) << j.dump(1);
            continue;
        }
        EXPECT_EQ(status, kCouldNotRun) << j.dump(1);
        EXPECT_EQ(j.value("reason", "").rfind(c.refused, 0), 0u) << j.dump(1);
        EXPECT_EQ(j["line"], 2);
        EXPECT_FALSE(HasLine(j, "Wrote CSR offset 0x5400")) << j.dump(1);
    }
}

// A script's bytes and its file's name are the user's, not always UTF-8: the run still ends with
// its verdict in one document, such a byte written as U+FFFD.
TEST_F(Host, AScriptThatIsNoUtf8StillGetsItsVerdict) {
    const struct {
        const char* name;
        const char* text;
        int status;
        const char* has;  // in the document's text
    } cases[] = {
        {"syntax.txt", "write csr 5400 \xE9\xFF\n", kCouldNotRun,
         "General syntax error at line 1: 'write csr 5400 \xEF\xBF\xBD\xEF\xBF\xBD'"},
        {"na\xEFve.txt", "read csr 5400 0\n", kPass, "register script "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = scratch_.file(c.name);
        ASSERT_TRUE(testsupport::WriteFile(file, c.text));
        const testsupport::ProgramResult r =
            Run({"--json", "script", "--pci", kGigabitF68, "--file", file});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        const json j = json::parse(r.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << r.out << r.err;
        EXPECT_NE(j.dump().find(c.has), std::string::npos) << j.dump(1);
    }
}

}  // namespace
