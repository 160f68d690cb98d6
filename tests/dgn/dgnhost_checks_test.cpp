// dgn-host's own checks on the example machine: every count and mode it takes is refused with
// its reason before an adapter opens, as one --json document; an outcome exits with the code of
// its kind in every command; a cancelled run passes only when what it checked passed; and the
// line a run ends with names the test, its verdict, the reason, what was being checked and the
// time on the machine's clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kGigabit = "0000:03:00.0";

// The last line of a text report.
std::string LastLine(const std::string& out) {
    std::string text = out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t cut = text.rfind('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

TEST_F(Host, BadArgumentsAreRefusedBeforeAnAdapterOpensAsOneDocument) {
    std::filesystem::create_directories(scratch_.file("dir"));
    const std::string missing = scratch_.file("no-such-script.txt");
    struct Case {
        std::vector<std::string> args;
        const char* says;  // in the error
    } cases[] = {
        {{"lockstep", "--pci", kGigabit, "--packets", "4294967296"}, "--packets needs a count"},
        {{"lockstep", "--pci", kGigabit, "--packets", "4294967297"}, "--packets needs a count"},
        // The engines' no-limit value is no count either.
        {{"dump", "--pci", kGigabit, "--packets", "4294967295"}, "--packets needs a count"},
        {{"lockstep", "--pci", kGigabit, "--packets", "0"}, "it needs --cancel-after"},
        {{"lockstep", "--pci", kGigabit, "--packets", "-1"}, "--packets needs a count"},
        {{"lockstep", "--pci", kGigabit, "--loopback", "99"}, "--loopback needs"},
        {{"lockstep", "--pci", kGigabit, "--format", "99"}, "--format needs a packet format"},
        {{"lockstep", "--pci", kGigabit, "--pattern", "3"}, "--pattern needs a payload pattern"},
        {{"lockstep", "--pci", kGigabit, "--size", "70000"}, "--size needs a frame size"},
        // Random sizes stay within what --size takes: an Ethernet header at least.
        {{"lockstep", "--pci", kGigabit, "--size", "13"}, "--size needs a frame size from 14"},
        {{"lockstep", "--pci", kGigabit, "--random", "0-0"},
         "--random needs MIN-MAX, frame sizes from 14"},
        {{"lockstep", "--pci", kGigabit, "--random", "13-100"},
         "--random needs MIN-MAX, frame sizes from 14"},
        // A cancel only a test that takes one can answer.
        {{"run", "--pci", kGigabit, "--type", "1", "--cancel-after", "5"}, "takes no cancel"},
        {{"cable", "--pci", kGigabit, "--cancel-after", "5"}, "cable does not take --cancel-after"},
        {{"lockstep", "--pci", kGigabit, "--cancel-after", "0"}, "--cancel-after needs"},
        {{"ieee", "--pci", kGigabit, "--test", "999"}, "--test needs an IEEE test mode"},
        {{"ieee", "--pci", kGigabit, "--test", "0"}, "--test needs an IEEE test mode"},
        {{"run", "--pci", kGigabit, "--type", "8"}, "needs --counts N,N,..."},
        {{"run", "--pci", kGigabit, "--type", "5", "--counts", "10,10"},
         "--counts is for the external loopback test (type 8)"},
        // An option the command does not read is not ignored.
        {{"run", "--pci", kGigabit, "--type", "3", "--packets", "5"},
         "run does not take --packets"},
        {{"dump", "--pci", kGigabit, "--format", "2"}, "dump does not take --format"},
        {{"link", "--pci", kGigabit, "--loopback", "mac"}, "link does not take --loopback"},
        {{"throughput", "--pci", kGigabit}, "--peer is needed"},
        {{"script", "--pci", kGigabit, "--file", missing}, "no such script file"},
        // A name that is no UTF-8 is still said in the one document (its byte as U+FFFD).
        {{"script", "--pci", kGigabit, "--file", missing + "\xE9"}, "no such script file"},
        {{"script", "--pci", kGigabit, "--file", scratch_.file("dir")}, "--file"},
        {{"frobnicate", "--pci", kGigabit}, "unknown command frobnicate"},
        // Found once the library runs, still before an adapter opens.
        {{"run", "--pci", "0000:09:00.0", "--type", "2"}, "no supported adapter at 0000:09:00.0"},
        {{"lockstep", "--pci", kGigabit, "--peer", kGigabit}, "lockstep does not take --peer"},
    };
    const std::string nvm = testsupport::ReadFile(Root("nvm/0000-03-00.0-flash.bin"));
    ASSERT_FALSE(nvm.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        const testsupport::ProgramResult r = Run(args);
        EXPECT_EQ(r.status, kCouldNotRun) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        const json j = json::parse(r.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << r.out;
        EXPECT_EQ(j.value("outcome", ""), "could not run");
        EXPECT_NE(j.value("error", "").find(c.says), std::string::npos) << j.dump(1);
        EXPECT_FALSE(j.contains("lines")) << "a test ran: " << j.dump(1);
    }
    EXPECT_EQ(testsupport::ReadFile(Root("nvm/0000-03-00.0-flash.bin")), nvm);
    // The same without --json: the reason on standard error, nothing on standard output.
    const testsupport::ProgramResult r = Run({"ieee", "--pci", kGigabit, "--test", "999"});
    EXPECT_EQ(r.status, kCouldNotRun);
    EXPECT_TRUE(r.out.empty()) << r.out;
}

// dgn-host installs no driver: on a machine without the kernel driver's file the library cannot
// start, and the refusal names the file and where it belongs.
TEST_F(Host, AMachineWithoutTheDriverFileIsNamedAsTheCause) {
    std::filesystem::remove(Root("C/Windows/System32/drivers/kzdw32.sys"));
    const testsupport::ProgramResult r = Run({"--json", "list"});
    EXPECT_EQ(r.status, kCouldNotRun) << r.out << r.err;
    const json j = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << r.out;
    EXPECT_NE(j.value("error", "")
                  .find("the machine has no kzdw32.sys in " + Root("C/Windows/System32/drivers")),
              std::string::npos)
        << j.dump(1);
}

// An IEEE test mode is held for the time asked on the machine's clock, whatever the host's
// scheduler does, and a mode the family's programs do not know is not held and passed: the
// gigabit port's copper PHY tests are 1 to 19.
TEST_F(Host, AnIeeeModeIsHeldForTheTimeAskedAndOnlyWhereTheFamilyHasIt) {
    int status = -1;
    std::vector<double> elapsed;
    for (const char* hold : {"3000", "4000", "3000"}) {
        const json j =
            RunJson({"ieee", "--pci", kGigabit, "--test", "1", "--cancel-after", hold}, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_EQ(j["ieee"]["during"]["control"], "0x0000") << j.dump(1);  // forced 10 Mb/s
        elapsed.push_back(j["elapsed_ms"].get<double>());
    }
    EXPECT_NEAR(elapsed[1] - elapsed[0], 1000.0, 5.0);
    EXPECT_EQ(elapsed[2], elapsed[0]);
    for (const char* test : {"20", "31", "51"}) {
        SCOPED_TRACE(test);
        const json j = RunJson({"ieee", "--pci", kGigabit, "--test", test}, &status);
        EXPECT_EQ(status, kCouldNotRun) << j.dump(1);
        EXPECT_EQ(j["result"], "0xC86B7021") << j.dump(1);
    }
}

// An IEEE test mode leaves the PHY as it found it, for the next program too: the speed the 10
// and 100 Mb/s tests force and the gigabit advertisement the 1000BASE-T modes take are put back
// on both gigabit PHY kinds of the example.
TEST_F(Host, AnIeeeModeLeavesThePhyAsItFoundIt) {
    const struct {
        const char* port;
        const char* test;
    } cases[] = {{kGigabit, "1"},       {kGigabit, "10"},       {kGigabit, "16"},
                 {"0000:04:00.0", "4"}, {"0000:04:00.0", "15"}, {"0000:04:00.0", "19"}};
    std::map<std::string, json> found;  // the PHY of each port before its first test
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " test " + c.test);
        int status = -1;
        const json j =
            RunJson({"ieee", "--pci", c.port, "--test", c.test, "--cancel-after", "2000"}, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        const json& ieee = j["ieee"];
        EXPECT_NE(ieee["during"], ieee["before"]) << ieee.dump(1);  // the mode was set
        EXPECT_EQ(ieee["after"], ieee["before"]) << ieee.dump(1);
        if (found.count(c.port) == 0) found[c.port] = ieee["before"];
        EXPECT_EQ(ieee["before"], found[c.port]) << ieee.dump(1);
    }
}

// A --loopback mode the family's link set-up does not put in place (its link reports another
// mode in effect) could not run, saying so, whatever the frames did; one it takes runs as asked.
// An external loopback the port takes finds no link without a loopback plug (the 10 GbE copper
// PHY links to nothing else in that set-up, with or without a partner on its cable): it could
// not run either, saying it needs the plug; with the plug it passes.
TEST_F(Host, ALoopbackThePortDoesNotTakeIsNotSupported) {
    constexpr const char* kNeedsPlug = "the external loopback needs a loopback plug in the port";
    const struct {
        const char* port;
        const char* mode;
        int status;
        const char* reason;  // the start of the reason of a run that could not run
    } cases[] = {
        {"0000:21:00.0", "mac", kCouldNotRun, "loopback mac is not supported on this port"},
        {kFortyGigabit, "phy", kCouldNotRun, "loopback phy is not supported on this port"},
        {kGigabit, "transceiver", kCouldNotRun,
         "loopback transceiver is not supported on this port"},
        {"0000:10:00.0", "transceiver", kCouldNotRun,
         "loopback transceiver is not supported on this port"},
        {kGigabit, "phy", kPass, ""},
        {"0000:10:00.0", "external", kCouldNotRun, kNeedsPlug},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + c.mode);
        int status = -1;
        const json j = RunJson(
            {"lockstep", "--pci", c.port, "--loopback", c.mode, "--packets", "20"}, &status);
        EXPECT_EQ(status, c.status) << j.dump(1);
        EXPECT_EQ(j.value("reason", "").rfind(c.reason, 0), 0u) << j.dump(1);
    }
    // A blast that could not run measured no rate, whatever its frames did.
    {
        int status = -1;
        const json j = RunJson({"blast", "--pci", kFortyGigabit, "--loopback", "phy"}, &status);
        EXPECT_EQ(status, kCouldNotRun) << j.dump(1);
        EXPECT_EQ(j["rate"], json({{"measured", false}})) << j.dump(1);
    }
    Edit([](json& f) {
        if (f["location"] != "0000:10:00.0") return;
        f["params"].erase("link");
        f["params"]["loopback_plug"] = true;
    });
    int status = -1;
    const json j =
        RunJson({"lockstep", "--pci", "0000:10:00.0", "--loopback", "external", "--packets", "20"},
                &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    EXPECT_EQ(j["statistics"]["received"], 20) << j.dump(1);
}

// A count is decimal, or hexadecimal after 0x: a leading zero does not make it octal.
TEST_F(Host, ACountWithALeadingZeroIsDecimal) {
    const struct {
        const char* packets;
        uint64_t sent;
    } cases[] = {{"010", 10}, {"09", 9}, {"0x10", 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packets);
        int status = -1;
        const json j = RunJson(
            {"lockstep", "--pci", kGigabit, "--loopback", "mac", "--packets", c.packets}, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_EQ(j["statistics"]["sent"], c.sent) << j.dump(1);
    }
}

// One exit code per kind of outcome: a test mode or test the adapter does not have could not
// run, in every command; a failure whose result word is 0 is not shown as a success.
TEST_F(Host, EachKindOfOutcomeHasItsExitCodeAndAFailureNeverReadsAsSuccess) {
    Edit([](json& f) {
        if (f["location"] == "0000:10:00.0") f["params"].erase("link");
        if (f["location"] == kGigabit)
            f["params"]["cable"] = {{"length_m", 50}, {"faults", {"open at 12 m on pair B"}}};
    });
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* reason;  // in the last line and the document's reason
    } cases[] = {
        {{"ieee", "--pci", "0000:10:00.0", "--test", "1", "--cancel-after", "100"},
         kCouldNotRun,
         "0xC86B7021 Test mode not supported by this adapter"},
        {{"breaker", "--pci", "0000:10:00.0"}, kCouldNotRun, "0xC86A0003 Not Implemented"},
        {{"run", "--pci", kGigabit, "--type", "7"}, kCouldNotRun, "0xC86A0003 Not Implemented"},
        {{"ttl", "--pci", "0000:10:00.0"}, kFail, "no stable link came"},
        {{"cable", "--pci", kGigabit}, kFail, "a cable fault: open at 12 m, 1 faulty pairs"},
        {{"run", "--pci", kGigabit, "--type", "2"}, kPass, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const testsupport::ProgramResult text = Run(c.args);
        EXPECT_EQ(text.status, c.status) << text.out << text.err;
        const std::string last = LastLine(text.out);
        EXPECT_EQ(last.find("Success"), std::string::npos) << last;
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        const testsupport::ProgramResult doc = Run(args);
        EXPECT_EQ(doc.status, c.status);
        const json j = json::parse(doc.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << doc.out;
        if (c.reason == nullptr) {
            EXPECT_NE(last.find(": pass"), std::string::npos) << last;
            EXPECT_FALSE(j.contains("reason")) << j.dump(1);
            continue;
        }
        EXPECT_NE(last.find(c.reason), std::string::npos) << last;
        EXPECT_EQ(j.value("reason", ""), c.reason) << j.dump(1);
    }
}

// A cancelled run is "cancelled" only when what it checked passed: every frame dropped and the run
// cancelled while the lock-step engine waited for its link, or a transmit or blast cancelled
// before its first frame, fails and says why; an endless run of frames that all came back is
// cancelled, never a pass.
TEST_F(Host, ACancelledTestPassesOnlyWhenWhatItCheckedPassed) {
    struct Case {
        std::vector<std::string> args;
        const char* fault;  // or null
        int status;
        const char* result;
        const char* reason;  // or null
    } cases[] = {
        {{"lockstep", "--pci", kGigabit, "--cancel-after", "3000"},
         "frames.drop-from=1",
         kFail,
         "0xC86B701C",
         "cancelled after 3000 ms, the test answering 0xC86B701C LB: No packets were "
         "transferred."},
        {{"lockstep", "--pci", kGigabit, "--cancel-after", "2000"},
         "frames.drop-from=1",
         kFail,
         "0xC86A2008",
         nullptr},
        {{"transmit", "--pci", kGigabit, "--loopback", "none", "--cancel-after", "100"},
         nullptr,
         kFail,
         nullptr,
         nullptr},
        // The word 0 of a blast that never started is no pass.
        {{"blast", "--pci", kGigabit, "--loopback", "mac", "--cancel-after", "300"},
         nullptr,
         kFail,
         "0x00000000",
         "no frame was sent before the test was cancelled"},
        {{"lockstep", "--pci", kGigabit, "--loopback", "mac", "--packets", "0", "--cancel-after",
          "4800"},
         nullptr,
         kCancelled,
         "0x00000000",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back() + " " + (c.fault ? c.fault : ""));
        Faults(kGigabit,
               c.fault != nullptr ? std::vector<std::string>{c.fault} : std::vector<std::string>{});
        int status = -1;
        const json j = RunJson(c.args, &status);
        EXPECT_EQ(status, c.status) << j.dump(1);
        EXPECT_TRUE(j["cancelled"].get<bool>()) << j.dump(1);
        if (c.result != nullptr) {
            EXPECT_EQ(j["result"], c.result) << j.dump(1);
        }
        if (c.reason != nullptr) {
            EXPECT_EQ(j.value("reason", ""), c.reason) << j.dump(1);
        }
        if (c.status == kCancelled) {
            EXPECT_GT(j["statistics"]["sent"].get<uint64_t>(), 1000u);
        } else {
            EXPECT_EQ(j["statistics"]["received"], 0) << j.dump(1);
        }
    }
}

// The line a run ends with: test, adapter, verdict, the reason and what was being checked (the
// frame, the register), the time on the machine's clock; --json has the same members.
TEST_F(Host, TheLastLineSaysWhatFailedWhereAndHowLongItTook) {
    Faults(kGigabit, {"frames.drop=700"});
    testsupport::ProgramResult r = Run({"lockstep", "--pci", kGigabit, "--loopback", "mac"});
    EXPECT_EQ(r.status, kFail);
    std::string last = LastLine(r.out);
    EXPECT_EQ(last.rfind("lock-step test on 0000:03:00.0: fail: 0xC86B7014 Expected packet was "
                         "not received, at frame 700",
                         0),
              0u)
        << last;
    EXPECT_NE(last.find("total rx packets so far: 699"), std::string::npos) << last;
    EXPECT_NE(last.find(" s on the machine's clock"), std::string::npos) << last;

    Faults(kGigabit, {});
    Edit([](json& f) {
        if (f["location"] == kGigabit) f["params"]["stuck_bits"] = {{"40", "1"}};
    });
    int status = -1;
    const json j = RunJson({"run", "--pci", kGigabit, "--type", "3"}, &status);
    EXPECT_EQ(status, kFail);
    EXPECT_NE(j.value("checking", "").find("Offset 0x00000028 not expected value"),
              std::string::npos)
        << j.dump(1);
    EXPECT_GT(j["elapsed_ms"].get<double>(), 0.0);

    // The 40 GbE family prints its routines' entry lines in the class of its failures: the
    // line named is the one about the frame, not the adapter's stop that came after it.
    Faults(kFortyGigabit, {"frames.drop-from=5"});
    r = Run({"run", "--pci", kFortyGigabit, "--type", "5"});
    EXPECT_EQ(r.status, kFail);
    last = LastLine(r.out);
    EXPECT_NE(last.find("at frame 5, \"Expected packet is not received. No data corruption "
                        "occurred, but packet is missing; Expected packet not received, total rx "
                        "packets so far: 4\""),
              std::string::npos)
        << last;
    Faults(kFortyGigabit, {});

    r = Run({"run", "--pci", kGigabit, "--type", "2"});
    EXPECT_EQ(r.status, kPass);
    last = LastLine(r.out);
    EXPECT_EQ(last.rfind("test 2 (FIFO) on 0000:03:00.0: pass (result 0x00000000), ", 0), 0u)
        << last;
}

// A failure names what the test saw: an EEPROM that does not answer is not a bad checksum.
TEST_F(Host, AnEepromThatDoesNotAnswerIsNamedAsTheCause) {
    Faults("0000:04:00.0", {"eeprom.interface-busy"});
    int status = -1;
    const json j = RunJson({"run", "--pci", "0000:04:00.0", "--type", "1"}, &status);
    EXPECT_EQ(status, kFail);
    EXPECT_EQ(j["result"], "0xC86B8006");
    EXPECT_TRUE(HasLine(j, "The EEPROM could not be read")) << j.dump(1);
    EXPECT_NE(j.value("checking", "").find("The EEPROM could not be read"), std::string::npos);
}

// On a copper gigabit port the register test goes on to the PHY's registers: a PHY whose
// management interface never answers fails it, though every MAC register held its pattern.
TEST_F(Host, TheRegisterTestOfACopperGigabitPortChecksItsPhy) {
    for (const char* port : {kGigabit, "0000:04:00.0"}) {
        SCOPED_TRACE(port);
        int status = -1;
        json j = RunJson({"run", "--pci", port, "--type", "3"}, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_TRUE(HasLine(j, "Testing PHY registers")) << j.dump(1);
        Faults(port, {"phy.interface-busy"});
        j = RunJson({"run", "--pci", port, "--type", "3"}, &status);
        EXPECT_EQ(status, kFail);
        EXPECT_EQ(j["result"], "0xC86B8011") << j.dump(1);
        Faults(port, {});
    }
}

}  // namespace
