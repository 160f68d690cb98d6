// dgn-host on the diagnostics machine `simctl create --cabled-pair` makes: two gigabit ports cabled
// to each other. A blast and its rate on the machine's clock against the line's; the network test
// with a responder on the peer, without one and with the cable pulled; the sender, dual-adapter
// and peer tests; the sender's verdict on the frames that came back; transmit-and-dump; the
// time-sync master and slave converging across the cable and what keeps them from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

namespace {

using nlohmann::json;

constexpr int kPass = 0, kFail = 1, kCancelled = 3;
constexpr const char* kA = "0000:01:00.0";
constexpr const char* kB = "0000:02:00.0";

class PairHost : public ::testing::Test {
  protected:
    void SetUp() override {
        const testsupport::ProgramResult made = testsupport::RunProgram(
            {testsupport::BuildDir() + "/bin/simctl", "create", Root(), "--cabled-pair"},
            scratch_.path());
        ASSERT_EQ(made.status, 0) << made.err;
        for (const char* f : {"kzdw32.sys", "kzdw32.sys.version"})
            ASSERT_TRUE(testsupport::WriteFile(
                Root("C/Windows/System32/drivers/") + f,
                testsupport::ReadFile(testsupport::BuildDir() + "/lib/" + f)));
    }
    std::string Root(const std::string& relative = "") const { return root_.file("m/" + relative); }

    template <typename Fn>
    void Edit(const std::string& location, Fn fn) {
        json machine = json::parse(testsupport::ReadFile(Root("machine.json")));
        for (json& f : machine["functions"])
            if (f["location"] == location) fn(f);
        ASSERT_TRUE(testsupport::WriteFile(Root("machine.json"), machine.dump(2)));
    }
    void Faults(const std::string& location, const std::vector<std::string>& faults) {
        Edit(location, [&](json& f) { f["faults"] = faults; });
    }

    json Run(std::vector<std::string> args, int* status) const {
        args.insert(args.begin(),
                    {testsupport::BuildDir() + "/bin/dgn-host", "--root", Root(), "--json"});
        const testsupport::ProgramResult r = testsupport::RunProgram(args, scratch_.path());
        *status = r.status;
        json j = json::parse(r.out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
        return j;
    }
    static bool HasLine(const json& j, const std::string& text) {
        for (const auto& line : j["lines"])
            if (line.get<std::string>().find(text) != std::string::npos) return true;
        return false;
    }
    static double Number(const json& value) { return std::stod(value.get<std::string>()); }

    testsupport::TempDir root_;
    testsupport::TempDir scratch_;
};

TEST_F(PairHost, ABlastOfTenThousandFramesRunsAtTheLineRateOfTheMachinesClock) {
    int status = -1;
    json j = Run({"blast", "--pci", kA}, &status);
    EXPECT_EQ(status, kPass);
    EXPECT_EQ(j["statistics"]["sent"], 10000);
    // A 1008-byte frame with its FCS takes 1032 byte times of the line: 980.6 Mb/s of frames.
    EXPECT_NEAR(Number(j["rate"]["mbps"]), 980.6, 1.0);
    // Of the line's capacity (the frames with their overhead on the wire) nearly all is used,
    // and never more than the line holds.
    struct Case {
        const char* size;
    } cases[] = {{"64"}, {"1500"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        j = Run({"throughput", "--pci", kA, "--peer", kB, "--size", c.size, "--packets", "20000"},
                &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_EQ(j["rate"]["arrived"], 20000);
        EXPECT_EQ(j["rate"]["line_mbps"], 1000);
        EXPECT_GT(Number(j["rate"]["utilisation"]), 0.95);
        EXPECT_LE(Number(j["rate"]["utilisation"]), 1.0);
    }
}

// A rate is given only where one was measured: frames that all went out between two of the
// engine's counts give none (not 0 Mb/s), and the gigabit family, which keeps no byte counter
// up to date, shows no hardware rate of 0 Mbit/s.
TEST_F(PairHost, ARunTooShortToMeasureGivesNoRateAndACounterThatNeverMovedIsNotShown) {
    int status = -1;
    json j = Run({"throughput", "--pci", kA, "--peer", kB, "--size", "64", "--packets", "2000"},
                 &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    EXPECT_EQ(j["rate"]["arrived"], 2000);
    EXPECT_FALSE(j["rate"]["measured"].get<bool>()) << j.dump(1);
    EXPECT_FALSE(j["rate"].contains("mbps")) << j.dump(1);
    EXPECT_FALSE(j["rate"].contains("utilisation")) << j.dump(1);
    EXPECT_FALSE(j["rate"].contains("hardware_mbps")) << j.dump(1);
    j = Run({"throughput", "--pci", kA, "--peer", kB, "--packets", "5000"}, &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    EXPECT_TRUE(j["rate"]["measured"].get<bool>()) << j.dump(1);
    EXPECT_FALSE(j["rate"].contains("hardware_mbps")) << j.dump(1);
    // Frames of random sizes are counted, not their bytes: no rate, rather than one figured at a
    // size they did not have (small ones gave nearly three times the line).
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"blast", "--pci", kA, "--random", "64-100"},
          std::vector<std::string>{"throughput", "--pci", kA, "--peer", kB, "--random",
                                   "64-100"}}) {
        SCOPED_TRACE(args[0]);
        j = Run(args, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_FALSE(j["rate"]["measured"].get<bool>()) << j.dump(1);
        EXPECT_FALSE(j["rate"].contains("mbps")) << j.dump(1);
        EXPECT_FALSE(j["rate"].contains("utilisation")) << j.dump(1);
    }
}

// Throughput is what arrives at the other end: frames lost on the wire fail it, and without
// the peer that counts them it cannot run. A blast of frames without end runs until cancelled.
TEST_F(PairHost, ThroughputFailsWhenFramesDoNotArriveAndAnEndlessBlastRunsUntilCancelled) {
    int status = -1;
    Faults(kA, {"wire.drop"});
    json j = Run({"throughput", "--pci", kA, "--peer", kB, "--packets", "2000"}, &status);
    EXPECT_EQ(status, kFail) << j.dump(1);
    EXPECT_EQ(j["rate"]["arrived"], 0);
    EXPECT_EQ(j.value("reason", ""), "2000 of 2000 frames did not arrive at 0000:02:00.0");
    j = Run({"throughput", "--pci", kA}, &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(j.value("error", "").find("--peer is needed"), std::string::npos) << j.dump(1);

    Faults(kA, {});
    j = Run({"blast", "--pci", kA, "--packets", "0", "--cancel-after", "4000"}, &status);
    EXPECT_EQ(status, kCancelled) << j.dump(1);
    EXPECT_TRUE(j["cancelled"].get<bool>());
    EXPECT_GT(j["statistics"]["sent"].get<uint64_t>(), 20000u);
}

// Transmit and dump ends after the packets asked for, once the echoes still on the wire after
// its last frame came back: however few it sends, every one is taken and compared.
TEST_F(PairHost, TransmitAndDumpEndsAfterItsPackets) {
    for (const int packets : {1, 5, 300}) {
        SCOPED_TRACE(packets);
        int status = -1;
        const json j =
            Run({"dump", "--pci", kA, "--peer", kB, "--packets", std::to_string(packets)}, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_EQ(j["statistics"]["sent"], packets);
        EXPECT_EQ(j["statistics"]["received"], packets) << j.dump(1);
        EXPECT_FALSE(j["cancelled"].get<bool>());
    }
}

TEST_F(PairHost, TheNetworkTestPassesAgainstAResponderOnTheCabledPeer) {
    int status = -1;
    json j = Run({"network", "--pci", kA, "--peer", kB}, &status);
    EXPECT_EQ(status, kPass);
    EXPECT_EQ(j["result"], "0x00000000");
    EXPECT_TRUE(HasLine(j, "Responder Found!"));
    EXPECT_EQ(j["statistics"]["sent"], 5000);
    EXPECT_EQ(j["statistics"]["verify_successes"], 5000);
    // The responder echoed the probe that found it and every frame of the run.
    EXPECT_EQ(j["responder"]["statistics"]["received"], 5001);

    // No responder: three runs of the search, then "not found".
    j = Run({"network", "--pci", kA}, &status);
    EXPECT_EQ(status, kFail);
    EXPECT_EQ(j["result"], "0x486B7001");
    for (const char* line : {"Iteration 0 result = 486b7001", "Iteration 1 result = 486b7001",
                             "Iteration 2 result = 486b7001"})
        EXPECT_TRUE(HasLine(j, line)) << line;

    // The cable pulled (at the responder's end): neither port has a link.
    Faults(kB, {"cable.unplugged"});
    j = Run({"network", "--pci", kA, "--peer", kB}, &status);
    EXPECT_EQ(status, kFail);
    EXPECT_EQ(j["result"], "0xC86A2008");
    EXPECT_TRUE(HasLine(j, "_DgnFindResponder - *Invalid* link state!"));
    EXPECT_EQ(j["responder"]["statistics"]["received"], 0);
}

TEST_F(PairHost, TheTwoPartyTestsPassOverTheCableAndALostEchoFailsThem) {
    struct Case {
        std::vector<std::string> args;
        const char* lost;  // the fault at the responder that loses what it sends
        const char* failed;
    } cases[] = {
        {{"sender", "--pci", kA, "--peer", kB, "--packets", "2000"}, "wire.drop", "0x486B7001"},
        {{"dual", "--pci", kA, "--peer", kB, "--packets", "2000"}, "wire.drop", "0xC86B7014"},
        {{"peer", "--pci", kA, "--peer", kB}, "wire.drop", "0xC86B7014"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Faults(kB, {});
        int status = -1;
        json j = Run(c.args, &status);
        EXPECT_EQ(status, kPass) << j["lines"].dump(1);
        EXPECT_EQ(j["result"], "0x00000000");
        Faults(kB, {c.lost});
        j = Run(c.args, &status);
        EXPECT_EQ(status, kFail);
        EXPECT_EQ(j["result"], c.failed);
    }
    // The peer test ran the dual test at each speed both ports can run.
    Faults(kB, {});
    int status = -1;
    const json j = Run({"peer", "--pci", kA, "--peer", kB}, &status);
    for (const char* line :
         {"Link 10mbit entered for testing", "Link 100mbit entered for testing",
          "Link 1 gbit entered for testing",
          "Pass 2 of DgnTestDualAdapterSenderResponder returned code 0x00000000"})
        EXPECT_TRUE(HasLine(j, line)) << line;
}

// The lines of a run that hold one of the texts, in the order the run printed them.
std::vector<std::string> LinesWith(const json& j, const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const auto& line : j["lines"])
        for (const std::string& text : texts)
            if (line.get<std::string>().find(text) != std::string::npos) {
                out.push_back(line.get<std::string>());
                break;
            }
    return out;
}

TEST_F(PairHost, TheSenderPassesWhenMoreThanAQuarterOfItsFramesComeBack) {
    // The responder's port takes in the probe that found it, then loses every frame from the
    // n-th on: of the sender's 100 frames it echoes n - 2.
    const std::vector<std::string> verdict = {
        "Responder Found!", "attempts to find responder",
        "_DgnDetermineSenderResults:", " PacketsReceived = ", " PacketsSent = "};
    struct Case {
        const char* lostFrom;
        int exit;
        const char* result;
        std::vector<std::string> lines;  // the sender's lines of the verdict, in order
    } cases[] = {
        {"frames.drop-from=28",
         kPass,
         "0x00000000",
         {"Responder Found!", "_DgnDetermineSenderResults:", " PacketsReceived = 26",
          " PacketsSent = 100"}},
        // 25 of 100 fail; the second pass, paced, gets none back.
        {"frames.drop-from=27",
         kFail,
         "0x886B700B",
         {"Responder Found!", "_DgnDetermineSenderResults:", " PacketsReceived = 25",
          " PacketsSent = 100", "_DgnDetermineSenderResults:", " PacketsReceived = 0",
          " PacketsSent = 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lostFrom);
        Faults(kB, {c.lostFrom});
        int status = -1;
        const json j = Run({"sender", "--pci", kA, "--peer", kB, "--packets", "100"}, &status);
        EXPECT_EQ(status, c.exit);
        EXPECT_EQ(j["result"], c.result);
        // The responder's own verdict follows the sender's lines.
        std::vector<std::string> lines = LinesWith(j, verdict);
        ASSERT_GE(lines.size(), c.lines.size()) << j["lines"].dump(1);
        lines.resize(c.lines.size());
        EXPECT_EQ(lines, c.lines);
    }
    // A search that finds nobody counts its attempts at its end.
    Faults(kB, {"wire.drop"});
    int status = -1;
    const json j = Run({"sender", "--pci", kA, "--peer", kB, "--packets", "100"}, &status);
    EXPECT_EQ(j["result"], "0x486B7001");
    EXPECT_EQ(LinesWith(j, {"Responder not found first try", "attempts to find responder",
                            "Responder Not Found"}),
              (std::vector<std::string>{"Responder not found first try, resetting and trying again",
                                        "10 attempts to find responder",
                                        "_DgnGenericTestSender: Responder Not Found"}));
}

// A dump run that gets a frame back wrong fails saying so, and one that found no link says that.
TEST_F(PairHost, TransmitAndDumpShowsTheFrameThatCameBackWrong) {
    int status = -1;
    // The run sends its 2000 frames in about 3.5 s of the machine's clock, before the cancel: the
    // two ports take turns on that clock, so the count does not follow the host's speed. Its
    // document (with the seed that replays its frames) shows what went otherwise.
    json j = Run({"dump", "--pci", kA, "--peer", kB, "--cancel-after", "4000"}, &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    EXPECT_GT(j["statistics"]["received"].get<uint64_t>(), 1000u) << j.dump(1);
    // Nothing comes back without a responder: that is no pass.
    j = Run({"dump", "--pci", kA, "--cancel-after", "4000"}, &status);
    EXPECT_EQ(status, kFail);
    EXPECT_EQ(j["result"], "0xC86B7014");
    // The responder takes in frame 100 with a byte inverted and echoes it so.
    Faults(kB, {"frames.corrupt=100"});
    j = Run({"dump", "--pci", kA, "--peer", kB, "--cancel-after", "4000"}, &status);
    EXPECT_EQ(status, kFail);
    EXPECT_EQ(j["result"], "0x00000001");
    EXPECT_EQ(j.value("reason", ""), "a frame came back wrong") << j.dump(1);
    EXPECT_TRUE(HasLine(j, "-- END OF RX PACKET DATA---"));
    EXPECT_EQ(j["statistics"]["received"], 100);
    // The same word before anything was sent: the port found no link.
    Faults(kB, {"cable.unplugged"});
    j = Run({"dump", "--pci", kA, "--peer", kB, "--cancel-after", "4000"}, &status);
    EXPECT_EQ(status, kFail);
    EXPECT_EQ(j["result"], "0x00000001");
    EXPECT_EQ(j.value("reason", ""), "the port has no link") << j.dump(1);
}

// A frame damaged on its way fails every test that compares what comes back (or, for the
// throughput, what arrives) with what was sent, naming the byte: damaged on the cable (every
// frame the port sends) or in the receiving port (one frame), or marked with a CRC error. The
// same runs pass on the sound pair (above).
TEST_F(PairHost, ADamagedFrameFailsEveryFrameComparingTestWithItsByteNamed) {
    struct Case {
        std::vector<std::string> args;
        const char* at;  // the port that takes the fault
        const char* fault;
        const char* named;  // in the verdict's reason or what it was checking
    } cases[] = {
        {{"dual", "--pci", kA, "--peer", kB, "--packets", "20"}, kA, "wire.corrupt", "byte 60 of"},
        {{"dual", "--pci", kA, "--peer", kB, "--packets", "20"},
         kB,
         "frames.corrupt=5",
         "byte 60 of"},
        {{"network", "--pci", kA, "--peer", kB}, kA, "wire.corrupt", "byte 60 of"},
        {{"dump", "--pci", kA, "--peer", kB, "--packets", "20"}, kA, "wire.corrupt", "byte 60 of"},
        {{"throughput", "--pci", kA, "--peer", kB, "--packets", "200"},
         kA,
         "wire.corrupt",
         "200 of 200 frames arrived damaged at 0000:02:00.0 (byte 60 of 1008 differs)"},
        {{"throughput", "--pci", kA, "--peer", kB, "--packets", "200"},
         kB,
         "frames.corrupt=5",
         "1 of 200 frames arrived damaged at 0000:02:00.0 (byte 60 of 1008 differs)"},
        {{"throughput", "--pci", kA, "--peer", kB, "--packets", "200"},
         kB,
         "frames.crc-error=5",
         "1 of 200 frames arrived damaged at 0000:02:00.0 (CRC errors)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + std::string(" ") + c.fault);
        Faults(kA, {});
        Faults(kB, {});
        Faults(c.at, {c.fault});
        int status = -1;
        const json j = Run(c.args, &status);
        EXPECT_EQ(status, kFail) << j.dump(1);
        const std::string verdict = j.value("reason", "") + " " + j.value("checking", "");
        EXPECT_NE(verdict.find(c.named), std::string::npos) << verdict;
    }
}

TEST_F(PairHost, MasterAndSlaveConvergeAcrossTheCable) {
    // The slave's clock starts five seconds ahead (in 16 ns units) and runs 50 ppm fast.
    Edit(kB, [](json& f) {
        f["params"]["clock_start"] = 312500000;
        f["params"]["clock_ppm"] = 50;
    });
    int status = -1;
    json j = Run({"timesync", "--pci", kA, "--peer", kB}, &status);
    EXPECT_EQ(status, kPass);
    const json& t = j["timesync"];
    EXPECT_TRUE(t["converged"].get<bool>());
    // Within the bound of the slave's frequency correction, and within what 50 ppm adds in one
    // Sync interval (125 ms) before the next measurement.
    EXPECT_LT(std::abs(t["offset_ns"].get<int64_t>()), 6400);
    EXPECT_GT(t["slave"]["delay_responses_received"].get<uint64_t>(), 20u);
    EXPECT_EQ(t["slave"]["delay_responses_received"], t["master"]["delay_responses_sent"]);
    // The cable's 10 ns are below the clock's 16 ns unit.
    EXPECT_LE(t["slave"]["mean_path_delay"].get<int64_t>(), 1);
    EXPECT_TRUE(HasLine(j, "Adjustment Buffer, "));

    // Measuring only, or with the slave's Delay_Req lost, the offset stays.
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "Delay_Req lost" : "no adjustment");
        if (lost) Faults(kB, {"wire.drop"});
        j = Run(
            lost ? std::vector<std::string>{"timesync", "--pci", kA, "--peer", kB}
                 : std::vector<std::string>{"timesync", "--pci", kA, "--peer", kB, "--no-adjust"},
            &status);
        EXPECT_EQ(status, kFail);
        EXPECT_FALSE(j["timesync"]["converged"].get<bool>());
        EXPECT_GT(std::abs(j["timesync"]["offset_ns"].get<int64_t>()), 4'000'000'000);
    }
}

}  // namespace
