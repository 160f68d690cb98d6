// dgn-host run as a user runs it on the example machine: the link test on every adapter and on
// ports whose link is down; lock-step MAC loopback of 2000 verified frames on every family, and
// what the packet engines' frame faults make of it; the flash test; test names; the dispatcher's
// answers for types without a test; a transmitter that never completes; cancelling after a
// time; the exit codes; two cabled 10 GbE ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dgn/src/dgndispatch.h"
#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

TEST_F(Host, TheLinkTestPassesOnEveryAdapterAndFailsWhereTheLinkIsDown) {
    for (const char* location : kAdapters) {
        SCOPED_TRACE(location);
        int status = -1;
        const json j = RunJson({"run", "--pci", location, "--type", "11"}, &status);
        EXPECT_EQ(status, kPass);
        EXPECT_EQ(j["result"], "0x00000000");
        EXPECT_EQ(j["test"], "test 11 (Link)");
    }
    // No link: the 10 GbE port without its partner, the 40 GbE port with its link down.
    Edit([](json& f) {
        if (f["location"] == "0000:10:00.0") f["params"].erase("link");
        if (f["location"] == kFortyGigabit) f["params"]["link_up"] = false;
    });
    for (const char* location : {"0000:10:00.0", kFortyGigabit}) {
        SCOPED_TRACE(location);
        int status = -1;
        const json j = RunJson({"run", "--pci", location, "--type", "11"}, &status);
        EXPECT_EQ(status, kFail);
        EXPECT_EQ(j["result"], "0xC86B8007");
        EXPECT_EQ(j["text"], "Link test failed");
        EXPECT_TRUE(HasLine(j, "Test 'Link' failed 0xc86b8007 (Link test failed)"));
    }
}

TEST_F(Host, APulledCableTakesTheLinkOfAPortWithoutAPeer) {
    // None of these ports is cabled to another port of the machine: their partner is outside
    // it, and pulling their cable takes it away as it does between two cabled ports.
    for (const char* location : kAdapters) Faults(location, {"cable.unplugged"});
    for (const char* location : kAdapters) {
        SCOPED_TRACE(location);
        int status = -1;
        const json j = RunJson({"run", "--pci", location, "--type", "11"}, &status);
        EXPECT_EQ(status, kFail);
        EXPECT_EQ(j["result"], "0xC86B8007");
    }
}

TEST_F(Host, LockStepMacLoopbackPassesOnEveryFamily) {
    for (const char* location : kAdapters) {
        SCOPED_TRACE(location);
        int status = -1;
        const json j = LockStep(location, {}, &status);
        EXPECT_EQ(status, kPass);
        EXPECT_EQ(j["result"], "0x00000000");
        EXPECT_EQ(j["statistics"]["sent"], 2000);
        EXPECT_EQ(j["statistics"]["received"], 2000);
        EXPECT_EQ(j["statistics"]["verify_successes"], 2000);
        // The link state names the loopback the test runs in.
        EXPECT_EQ(j["link"]["loopback"], 1);
    }
    // Without a loopback nothing comes back.
    int status = -1;
    const json j = RunJson({"lockstep", "--pci", "0000:03:00.0", "--loopback", "none"}, &status);
    EXPECT_EQ(status, kFail);
    EXPECT_EQ(j["result"], "0xC86B7014");
}

// The rate of a run from its progress lines ("N ms: M sent, ..."): frames of 1008 bytes (with
// their FCS) over the last two lines between which frames went out, in Mb/s; 0 without two.
double ProgressMbps(const std::string& err) {
    std::vector<std::pair<uint64_t, uint64_t>> points;
    size_t at = 0;
    while (at < err.size()) {
        const size_t end = std::min(err.find('\n', at), err.size());
        unsigned long long ms = 0, sent = 0;
        if (std::sscanf(err.substr(at, end - at).c_str(), "%llu ms: %llu sent", &ms, &sent) == 2 &&
            sent != 0)
            points.emplace_back(ms, sent);
        at = end + 1;
    }
    for (size_t i = points.size(); i-- > 1;)
        if (points[i].second > points[i - 1].second && points[i].first > points[i - 1].first)
            return static_cast<double>(points[i].second - points[i - 1].second) * 1012 * 8 /
                   static_cast<double>(points[i].first - points[i - 1].first) / 1000;
    return 0;
}

TEST_F(Host, LoopbacksMoveFramesAtTheLinksSpeedAndReportThatLink) {
    // The 10 GbE ports as the example has them: no link partner. Their MAC loopback forces the
    // link up at 10 Gb/s, and the run reports that link.
    Edit([](json& f) {
        if (f.value("model", "").rfind("tenx", 0) == 0) f["params"].erase("link");
    });
    for (const char* location : {"0000:10:00.0", "0000:11:00.0"}) {
        SCOPED_TRACE(location);
        int status = -1;
        const json j = RunJson({"run", "--pci", location, "--type", "5"}, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_EQ(j["link"]["up"], true);
        EXPECT_EQ(j["link"]["speed"], "0x00000080");
    }
    // The gigabit port's MAC loopback: both engines at the wire's rate of 1008-byte frames at
    // 1 Gb/s (preamble, FCS and gap: 980.6 Mb/s), as over a cable.
    for (const char* engine : {"lockstep", "txrx"}) {
        SCOPED_TRACE(engine);
        const testsupport::ProgramResult r =
            Run({"--json", engine, "--pci", "0000:03:00.0", "--loopback", "mac", "--packets",
                 "60000", "--progress", "100"});
        EXPECT_EQ(r.status, kPass) << r.out;
        const double mbps = ProgressMbps(r.err);
        EXPECT_GT(mbps, 950) << r.err;
        EXPECT_LE(mbps, 1000) << r.err;
        const json j = json::parse(r.out, nullptr, false);
        EXPECT_EQ(j["link"]["speed"], "0x00000020") << r.out;
    }
}

// What each frame fault does to a 2000-frame run.
struct FaultCase {
    const char* fault;
    std::vector<std::string> options;
    const char* result;
    uint64_t received;
    const char* line;  // a line the run prints, or null
};

TEST_F(Host, FrameFaultsFailTheRunAndSayWhy) {
    const FaultCase cases[] = {
        // One corrupted byte: the compare status and the offset of the byte.
        {"frames.corrupt=500", {}, "0x486B701A", 500, "Corrupted packet stored. Bad offset 60"},
        // A lost frame fails the run even when the run goes on past it.
        {"frames.drop=700",
         {"--continue-on-missing"},
         "0xC86B7014",
         1999,
         "Expected packet not received, total rx packets so far: 699"},
        {"frames.drop=700", {}, "0xC86B7014", 699, nullptr},
        // A foreign frame in front of the expected one is passed over.
        {"frames.foreign=20", {}, "0x00000000", 2000, "Packet is not destined for me"},
    };
    for (const char* location : kAdapters) {
        for (const FaultCase& c : cases) {
            SCOPED_TRACE(std::string(location) + " " + c.fault);
            Faults(location, {c.fault});
            int status = -1;
            const json j = LockStep(location, c.options, &status);
            EXPECT_EQ(j["result"], c.result);
            EXPECT_EQ(status, std::string(c.result) == "0x00000000" ? kPass : kFail);
            EXPECT_EQ(j["statistics"]["received"], c.received);
            if (c.line != nullptr) {
                EXPECT_TRUE(HasLine(j, c.line)) << j["lines"].dump(1);
            }
            if (std::string(c.fault).find("corrupt") != std::string::npos) {
                EXPECT_EQ(j["miscompare"]["offset"], 60);
                EXPECT_EQ(j["miscompare"]["size"], 1008);
            }
        }
        Faults(location, {});
    }
}

TEST_F(Host, AReceiveCrcErrorStopsTheRunWhereTheFamilyReportsIt) {
    // The 1 GbE and 10 GbE families report the descriptor's CRC error as the status bit the
    // engine looks at.
    for (const char* location : {"0000:03:00.0", "0000:04:00.0", "0000:10:00.0", "0000:11:00.0"}) {
        SCOPED_TRACE(location);
        Faults(location, {"frames.crc-error=10"});
        int status = -1;
        json j = LockStep(location, {"--stop-on-crc-error"}, &status);
        EXPECT_EQ(status, kFail);
        EXPECT_EQ(j["result"], "0x486B701A");
        EXPECT_EQ(j["statistics"]["sent"], 10);
        EXPECT_TRUE(HasLine(j, "Descriptor write-back shows a CRC error! Stopping the loop"));
        // Not asked to look, the run passes: the frame's bytes are intact.
        j = LockStep(location, {}, &status);
        EXPECT_EQ(status, kPass);
    }
}

TEST_F(Host, TheFlashTestDoesNotPassWithoutAFlash) {
    struct Case {
        const char* location;
        int status;
        const char* result;
    } cases[] = {{"0000:03:00.0", kPass, "0x00000000"},
                 {"0000:04:00.0", kCouldNotRun, "0xC86B8014"},
                 {kFortyGigabit, kPass, "0x00000000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        int status = -1;
        const json j = RunJson({"run", "--pci", c.location, "--type", "63"}, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(j["result"], c.result);
    }
}

TEST_F(Host, TheHundredGigabitFlashTestTakesSecondsAndFailsWhatItReads) {
    // The 100 GbE firmware reads the flash a dword per command, each after the device's pause of
    // 10 ms: a test that read the whole part that way ran 5,255 s on the machine's clock.
    const std::string flash = Root("nvm/0000-64-00.0-flash.bin");
    const std::string image = testsupport::ReadFile(flash);
    ASSERT_EQ(image.size(), 2u * 1024 * 1024);
    std::string damaged = image;
    damaged[0x100] = static_cast<char>(damaged[0x100] ^ 0x10);  // a Shadow RAM byte
    struct Case {
        const char* what;
        std::vector<std::string> faults;
        const std::string* contents;
        int status;
        const char* line;  // the failure line
    } cases[] = {
        {"sound", {}, &image, kPass, nullptr},
        {"busy",
         {"flash.interface-busy"},
         &image,
         kFail,
         "Flash test failed because the flash could not be read: 0xc86a2052 (Flash read failed)"},
        {"refused",
         {"flash.refuse-command"},
         &image,
         kFail,
         "Flash test failed because the flash could not be read: 0xc86a2052 (Flash read failed)"},
        // The firmware reaches the part through the NVM SPI controller: a part stuck busy since
        // the firmware's status write at power-up, or a controller that stays busy, fails its
        // reads as the firmware answers a failed flash access.
        {"part stuck busy",
         {"flash.stuck-busy"},
         &image,
         kFail,
         "Flash test failed because the flash could not be read: 0xc86a2052 (Flash read failed)"},
        {"controller busy",
         {"spi.interface-busy"},
         &image,
         kFail,
         "Flash test failed because the flash could not be read: 0xc86a2052 (Flash read failed)"},
        {"damaged",
         {},
         &damaged,
         kFail,
         "Flash test failed because the NVM checksum check failed: 0xc86a202a (Failed to "
         "calculate Manageability CRC/Checksum.)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Faults("0000:64:00.0", c.faults);
        ASSERT_TRUE(testsupport::WriteFile(flash, *c.contents));
        int status = -1;
        const json j = RunJson({"run", "--pci", "0000:64:00.0", "--type", "63"}, &status);
        EXPECT_EQ(status, c.status) << j.dump(1);
        EXPECT_LT(j["elapsed_ms"].get<double>(), 5000.0);
        if (c.line != nullptr) {
            EXPECT_TRUE(HasLine(j, c.line)) << j["lines"].dump(1);
            EXPECT_EQ(j["checking"], "\"" + std::string(c.line) + "\"");
        }
        // The test only reads: the part holds what it held.
        EXPECT_TRUE(testsupport::ReadFile(flash) == *c.contents);
    }
}

TEST_F(Host, TypesWithoutATestCannotRunAndBadArgumentsAreRefused) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* result;  // null: no document
        const char* line;
    } cases[] = {
        {{"run", "--pci", "0000:03:00.0", "--type", "7"},
         kCouldNotRun,
         "0xC86A0003",
         "Test 'Tranceiver Loopback' failed 0xc86a0003 (Not Implemented)"},
        {{"run", "--pci", "0000:03:00.0", "--type", "9"}, kCouldNotRun, "0xC86A0003", nullptr},
        // The external loopback needs its packet counts: refused before anything runs.
        {{"run", "--pci", "0000:03:00.0", "--type", "8"}, kCouldNotRun, nullptr, nullptr},
        {{"run", "--pci", "0000:03:00.0", "--type", "2"},
         kPass,
         "0x00000000",
         "FIFO Test ending returning 00000000"},
        {{"run", "--pci", "0000:09:00.0", "--type", "2"}, kCouldNotRun, nullptr, nullptr},
        {{"run", "--pci", "0000:03:00.0"}, kCouldNotRun, nullptr, nullptr},
        {{"lockstep", "--pci", "0000:03:00.0", "--size", "70000"}, kCouldNotRun, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        const testsupport::ProgramResult r = Run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.result == nullptr) {
            EXPECT_FALSE(r.err.empty());
            continue;
        }
        const json j = json::parse(r.out);
        EXPECT_EQ(j["result"], c.result);
        if (c.line != nullptr) {
            EXPECT_TRUE(HasLine(j, c.line)) << j["lines"].dump(1);
        }
    }
}

// A transmitter that never gives its descriptors back: the transmit loops end on the machine's
// clock with the transmit time-out instead of spinning for ever, on the one-packet path and on
// the ring path alike.
TEST_F(Host, ATransmitterThatNeverCompletesTimesTheTransmitTestOut) {
    const std::vector<std::string> paths[] = {{}, {"--random", "64-1500"}};
    for (const char* location : {"0000:03:00.0", "0000:11:00.0"}) {
        for (const std::vector<std::string>& more : paths) {
            SCOPED_TRACE(std::string(location) + (more.empty() ? "" : " random"));
            std::vector<std::string> args = {"transmit", "--pci", location};
            args.insert(args.end(), more.begin(), more.end());
            Faults(location, {});
            int status = -1;
            json j = RunJson(args, &status);
            EXPECT_EQ(status, kPass) << j.dump(1);
            EXPECT_EQ(j["statistics"]["sent"], 2000);
            Faults(location, {"tx.never-done"});
            j = RunJson(args, &status);
            EXPECT_EQ(status, kFail) << j.dump(1);
            EXPECT_EQ(j["result"], "0xC86A2024");
            EXPECT_EQ(j["text"], "Transmit packet timed out");
            EXPECT_TRUE(HasLine(j, "Quitting because nothing was sent for 3000 ms.")) << j.dump(1);
        }
    }
}

// Transmit and receive with frames built afresh each round (random data or sizes) compares each
// frame that comes back with the one just sent: every one passes on a sound port, and one
// corrupted on the way fails the run at the first byte it differs. The same holds with the
// transmit and receive halves on threads of their own.
TEST_F(Host, TransmitAndReceiveVerifiesRandomFramesAgainstTheFrameSent) {
    const std::vector<std::string> variants[] = {
        {"--pattern", "1"}, {"--random", "64-1500"}, {"--pattern", "1", "--random", "64-1500"}};
    for (const char* threads : {"1", "2"}) {
        for (const std::vector<std::string>& more : variants) {
            SCOPED_TRACE(more.back() + " threads " + threads);
            std::vector<std::string> args = {"txrx",       "--pci",     "0000:03:00.0",
                                             "--loopback", "mac",       "--packets",
                                             "200",        "--threads", threads};
            args.insert(args.end(), more.begin(), more.end());
            Faults("0000:03:00.0", {});
            int status = -1;
            json j = RunJson(args, &status);
            EXPECT_EQ(status, kPass) << j.dump(1);
            EXPECT_EQ(j["statistics"]["verify_errors"], 0);
            EXPECT_EQ(j["statistics"]["received"], 200);
            Faults("0000:03:00.0", {"frames.corrupt=7"});
            j = RunJson(args, &status);
            EXPECT_EQ(status, kFail) << j.dump(1);
            EXPECT_EQ(j["result"], "0x486B701A");
            EXPECT_EQ(j["statistics"]["verify_errors"], 1);
            EXPECT_EQ(j["statistics"]["received"], 7) << j.dump(1);
        }
    }
}

// With the transmit and receive halves on threads of their own, a dead transmitter ends the run
// with the transmit time-out on the ring path (one packet again and again) and on the general
// path (frames built afresh) alike, instead of the threads running for ever; a run in which
// every frame is lost fails as the single-thread one does.
TEST_F(Host, ThreadedTransmitAndReceiveTimesOutOnADeadTransmitter) {
    const std::vector<std::string> paths[] = {{}, {"--random", "64-1500"}};
    for (const std::vector<std::string>& more : paths) {
        SCOPED_TRACE(more.empty() ? "ring" : "random");
        std::vector<std::string> args = {"txrx",      "--pci", "0000:03:00.0", "--loopback", "mac",
                                         "--threads", "2"};
        args.insert(args.end(), more.begin(), more.end());
        Faults("0000:03:00.0", {"tx.never-done"});
        int status = -1;
        json j = RunJson(args, &status);
        EXPECT_EQ(status, kFail) << j.dump(1);
        EXPECT_EQ(j["result"], "0xC86A2024");
        EXPECT_TRUE(HasLine(j, "Quitting because nothing was sent for 3000 ms.")) << j.dump(1);
        Faults("0000:03:00.0", {"frames.drop-from=1"});
        j = RunJson(args, &status);
        EXPECT_EQ(status, kFail) << j.dump(1);
        EXPECT_EQ(j["result"], "0xC86B7014");
        EXPECT_TRUE(HasLine(j, "No packet was received")) << j.dump(1);
    }
}

TEST_F(Host, ATestWithoutEndIsCancelledAfterTheTimeGiven) {
    int status = -1;
    const json j = LockStep("0000:03:00.0", {"--packets", "0", "--cancel-after", "4800"}, &status);
    EXPECT_EQ(status, kCancelled);
    EXPECT_EQ(j["outcome"], "cancelled");
    EXPECT_TRUE(j["cancelled"].get<bool>());
    EXPECT_GT(j["statistics"]["sent"].get<uint64_t>(), 1000u);
    EXPECT_EQ(j["statistics"]["sent"], j["statistics"]["received"]);
}

// The example's two 10 GbE ports cabled to each other: the slave's clock is set from the
// master's over the cable (each received stamp names the Sync it belongs to), and the rate of a
// blast counted across the cable stays within the line.
TEST_F(Host, TwoCabledTenGigabitPortsSynchroniseTheirClocksAndKeepWithinTheLine) {
    constexpr const char* kYimda = "0000:10:00.0";
    constexpr const char* kYorva = "0000:11:00.0";
    Edit([&](json& f) {
        if (f["location"] == kYimda) f["params"]["peer"] = kYorva;
        if (f["location"] == kYorva) f["params"]["peer"] = kYimda;
    });
    int status = -1;
    json j = RunJson({"timesync", "--pci", kYimda, "--peer", kYorva}, &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    const json& t = j["timesync"];
    EXPECT_TRUE(t["converged"].get<bool>()) << t.dump(1);
    EXPECT_GT(t["slave"]["delay_responses_received"].get<uint64_t>(), 20u) << t.dump(1);
    EXPECT_EQ(t["slave"]["syncs_received"], t["master"]["syncs_sent"]) << t.dump(1);

    j = RunJson({"throughput", "--pci", kYimda, "--peer", kYorva, "--packets", "20000"}, &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    EXPECT_EQ(j["rate"]["line_mbps"], 10000);
    const double used = std::stod(j["rate"]["utilisation"].get<std::string>());
    EXPECT_GT(used, 0.95) << j["rate"].dump(1);
    EXPECT_LE(used, 1.0) << j["rate"].dump(1);
}

// A 40 GbE port and a Sabri gigabit port, each cabled to a second one of its kind whose clock is
// far from its own: the slave is set from the master over the cable, its clock counting the
// family's units (1.6 ns, 1 ns), in which the master counts its Sync interval too (a Sync each
// 125 ms) and from which the offset and the path delay are given in nanoseconds. A 40 GbE
// master whose transmit stamp never latches sends no Sync and the run ends within the wait for
// link and a while beyond it, saying so; a slave that stamps nothing it receives cannot correct
// its clock.
TEST_F(Host, CabledFortyGigabitAndSabriPortsSynchroniseTheirClocksOrSayWhyNot) {
    constexpr const char* kSabri = "0000:03:00.0";
    const struct Pair {
        const char* master;
        const char* slave;
        const char* mac;
        double unitNs;
    } pairs[] = {{kFortyGigabit, "0000:05:00.0", "02:7a:5c:40:00:10", 1.6},
                 {kSabri, "0000:06:00.0", "02:7a:5c:68:00:40", 1.0}};
    json machine = json::parse(testsupport::ReadFile(Root("machine.json")));
    for (const Pair& p : pairs) {
        json second;
        for (json& f : machine["functions"])
            if (f["location"] == p.master) {
                f["params"]["peer"] = p.slave;
                second = f;
            }
        ASSERT_TRUE(second.is_object()) << p.master;
        second["location"] = p.slave;
        second["params"]["mac"] = p.mac;
        second["params"]["peer"] = p.master;
        second["params"]["clock_start"] = 123456789;
        for (auto it = second["memories"].begin(); it != second["memories"].end(); ++it) {
            const std::string file = "nvm/second-" + std::string(p.slave + 5) + "-" + it.key();
            ASSERT_TRUE(testsupport::WriteFile(
                Root(file), testsupport::ReadFile(Root((*it)["file"].get<std::string>()))));
            (*it)["file"] = file;
        }
        machine["functions"].push_back(second);
    }
    ASSERT_TRUE(testsupport::WriteFile(Root("machine.json"), machine.dump(2)));
    struct Case {
        const Pair& pair;
        const char* faulty;  // the port with the fault, or null
        const char* fault;
        const char* reason;  // the start of the failure's reason; "": converged
    } const cases[] = {
        {pairs[0], nullptr, nullptr, ""},
        {pairs[1], nullptr, nullptr, ""},
        {pairs[0], pairs[0].master, "timesync.no-tx-stamp", "the master sent no Sync"},
        {pairs[0], pairs[0].slave, "timesync.no-rx-stamp", "the slave's clock did not converge: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pair.master) + " " + (c.fault != nullptr ? c.fault : "sound"));
        if (c.faulty != nullptr) Faults(c.faulty, {c.fault});
        int status = -1;
        const json j = RunJson(
            {"timesync", "--pci", c.pair.master, "--peer", c.pair.slave, "--duration", "1000"},
            &status);
        if (c.faulty != nullptr) Faults(c.faulty, {});
        const json& t = j["timesync"];
        if (*c.reason == '\0') {
            EXPECT_EQ(status, kPass) << j.dump(1);
            EXPECT_TRUE(t["converged"].get<bool>()) << t.dump(1);
            // A second of Syncs 125 ms apart (and one more at the start).
            const uint64_t syncs = t["master"]["syncs_sent"].get<uint64_t>();
            EXPECT_GE(syncs, 8u) << t.dump(1);
            EXPECT_LE(syncs, 10u) << t.dump(1);
            EXPECT_GE(t["slave"]["delay_responses_received"].get<uint64_t>(), 7u) << t.dump(1);
            // The slave stops first: the master's last Sync may find it gone.
            EXPECT_GE(t["slave"]["syncs_received"].get<uint64_t>() + 1, syncs) << t.dump(1);
            EXPECT_EQ(t["clock_unit_ns"].get<double>(), c.pair.unitNs) << t.dump(1);
            // Two metres of cable: 10 ns, within a unit either way.
            const double delay = t["slave"]["mean_path_delay"].get<double>() * c.pair.unitNs;
            EXPECT_NEAR(delay, 10.0, c.pair.unitNs) << t.dump(1);
            EXPECT_LT(std::abs(t["offset_ns"].get<double>()), 100.0) << t.dump(1);
        } else {
            EXPECT_EQ(status, kFail) << j.dump(1);
            EXPECT_EQ(j.value("reason", "").rfind(c.reason, 0), 0u) << j.dump(1);
            EXPECT_LT(j["elapsed_ms"].get<double>(), 30000.0) << j.dump(1);
        }
    }
}

// The gigabit parts' 1588 clocks: the felme, Telva and Telvo parts count nanoseconds like the
// Sabri part (the older felku part 16 ns units: the F62 port's pair tests). A Sabri port given
// the part's device id and cabled to a copy of itself synchronises its copy, the master counting
// its Sync interval (125 ms) in that unit: a Sync in 2 s, not in 125 ms, means the older unit.
struct GigabitPart {
    const char* name;
    const char* device;
    bool flash;  // the Telvo part has no flash behind its MAC
};

class GigabitClock : public Host, public ::testing::WithParamInterface<GigabitPart> {};

TEST_P(GigabitClock, TheTimeSyncCountsThePartsOwnClockUnit) {
    const GigabitPart& part = GetParam();
    constexpr const char* kMaster = "0000:03:00.0";
    constexpr const char* kSlave = "0000:06:00.0";
    json machine = json::parse(testsupport::ReadFile(Root("machine.json")));
    json second;
    for (json& f : machine["functions"])
        if (f["location"] == kMaster) {
            f["device"] = part.device;
            f["params"]["peer"] = kSlave;
            // The parts before the Sabri have no OTP.
            f["memories"].erase("otp");
            if (!part.flash) f["memories"].erase("flash");
            second = f;
        }
    ASSERT_TRUE(second.is_object());
    second["location"] = kSlave;
    second["params"]["mac"] = "02:7a:5c:68:00:40";
    second["params"]["peer"] = kMaster;
    second["params"]["clock_start"] = 123456789;
    for (auto it = second["memories"].begin(); it != second["memories"].end(); ++it) {
        const std::string file = "nvm/second-" + it.key();
        ASSERT_TRUE(testsupport::WriteFile(
            Root(file), testsupport::ReadFile(Root((*it)["file"].get<std::string>()))));
        (*it)["file"] = file;
    }
    machine["functions"].push_back(second);
    ASSERT_TRUE(testsupport::WriteFile(Root("machine.json"), machine.dump(2)));
    int status = -1;
    const json j =
        RunJson({"timesync", "--pci", kMaster, "--peer", kSlave, "--duration", "500"}, &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    const json& t = j["timesync"];
    EXPECT_EQ(t.value("clock_unit_ns", 0.0), 1.0) << t.dump(1);
    // Half a second of Syncs 125 ms apart, and one at the start.
    const uint64_t syncs = t["master"].value("syncs_sent", uint64_t{0});
    EXPECT_GE(syncs, 4u) << t.dump(1);
    EXPECT_LE(syncs, 6u) << t.dump(1);
    EXPECT_TRUE(t.value("converged", false)) << t.dump(1);
}

INSTANTIATE_TEST_SUITE_P(Parts, GigabitClock,
                         ::testing::Values(GigabitPart{"felme", "0xE1C0", true},
                                           GigabitPart{"Telva", "0xE1D0", true},
                                           GigabitPart{"Telvo", "0xF0F8", false}),
                         [](const ::testing::TestParamInfo<GigabitPart>& info) {
                             return std::string(info.param.name);
                         });

// A time-sync run between ports that cannot do it says why: a port without time sync (the
// switch host) could not run, by the test's result word; two ports with no cable between them
// fail, the slave having received none of the master's Syncs.
TEST_F(Host, ATimeSyncThatCannotRunOrFindsNoCableSaysWhy) {
    const struct {
        const char* master;
        const char* slave;
        int status;
        const char* reason;  // the start of the reason
    } cases[] = {
        {"0000:21:00.0", kFortyGigabit, kCouldNotRun, "0xC86B8014 This test or feature is not"},
        {kFortyGigabit, "0000:03:00.0", kFail, "the slave received none of the master's "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.master);
        int status = -1;
        const json j = RunJson(
            {"timesync", "--pci", c.master, "--peer", c.slave, "--duration", "500"}, &status);
        EXPECT_EQ(status, c.status) << j.dump(1);
        EXPECT_EQ(j.value("reason", "").rfind(c.reason, 0), 0u) << j.dump(1);
    }
}

// The listing says the link test needs a link partner only of a port that has none: a port
// linked to a partner outside the machine has what it needs, one without a partner does not.
TEST_F(Host, TheListingSaysTheLinkTestNeedsAPartnerOnlyWhereThePortHasNone) {
    Edit([](json& f) {
        if (f["location"] == "0000:10:00.0") f["params"].erase("link");
    });
    int status = -1;
    const json j = RunJson({"list"}, &status);
    ASSERT_EQ(status, kPass);
    const std::map<std::string, bool> needsPartner = {
        {"0000:02:00.0", false}, {"0000:03:00.0", false}, {"0000:04:00.0", false},
        {"0000:10:00.0", true},  {"0000:11:00.0", false}, {"0000:21:00.0", false}};
    for (const auto& a : j["adapters"]) {
        const auto it = needsPartner.find(a["location"].get<std::string>());
        if (it == needsPartner.end()) continue;
        SCOPED_TRACE(it->first);
        bool listed = false;
        for (const auto& t : a["tests"]) {
            if (t["type"] != 11) continue;
            listed = true;
            EXPECT_EQ(
                t.value("needs", ""),
                it->second ? "needs a link partner: a cable to another port or to a switch" : "")
                << t.dump();
        }
        EXPECT_TRUE(listed) << a.dump(1);
    }
}

TEST_F(Host, NamesAndTheListOfAdapters) {
    int status = -1;
    // The names are the library's: no machine is named for them (one named is refused).
    const testsupport::TempDir scratch;
    const testsupport::ProgramResult names = testsupport::RunProgram(
        {testsupport::BuildDir() + "/bin/dgn-host", "--json", "names"}, scratch.path());
    status = names.status;
    json j = json::parse(names.out, nullptr, false);
    EXPECT_EQ(status, kPass);
    EXPECT_EQ(RunJson({"names"}, &status)["error"], "names does not take --root");
    EXPECT_EQ(status, kCouldNotRun);
    // Every name of the library's list, in its order.
    ASSERT_EQ(j["tests"].size(), DgnTestNameCount);
    for (size_t i = 0; i < DgnTestNameCount; ++i) {
        EXPECT_EQ(j["tests"][i]["type"], DgnTestNames[i].Type) << i;
        EXPECT_EQ(j["tests"][i]["name"], DgnTestNames[i].Name) << i;
    }
    EXPECT_EQ(j["tests"][0]["name"], "EEPROM");
    j = RunJson({"list"}, &status);
    EXPECT_EQ(status, kPass);
    // Every adapter of the example machine is listed; the 100 GbE adapter (a family without
    // diagnostics) opens with no test and offers no lock-step run.
    const std::map<std::string, bool> lockstep = {{"0000:02:00.0", true}, {"0000:03:00.0", true},
                                                  {"0000:04:00.0", true}, {"0000:10:00.0", true},
                                                  {"0000:11:00.0", true}, {"0000:21:00.0", true},
                                                  {"0000:64:00.0", false}};
    std::map<std::string, bool> listed, supported;
    for (const auto& a : j["adapters"]) {
        listed[a["location"].get<std::string>()] = a["lockstep"].get<bool>();
        supported[a["location"].get<std::string>()] = !a["supported"].empty();
    }
    ASSERT_EQ(listed.size(), lockstep.size());
    for (const auto& [location, runs] : lockstep) {
        SCOPED_TRACE(location);
        ASSERT_EQ(listed.count(location), 1u);
        EXPECT_EQ(listed[location], runs);
        EXPECT_EQ(supported[location], runs);
    }
}

}  // namespace
