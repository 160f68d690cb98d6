// The NVGRE and VXLAN tests through dgn-host on the 10 GbE Yorva port and the 40 GbE port (the
// family lists them only for the MACs after the Yimda's, which answers "Not Implemented"):
// tunnelled frames steered by the family's cloud filters to their queue, plain ones to queue 0, and
// the inner checksums of tunnelled frames flagged bad when the port was not asked to fill them in
// and good when it was; each fails under the model fault that breaks what it checks. In this
// process, on a 40 GbE port whose model can be asked afterwards: no cloud filter is left behind by
// a VXLAN run, whether it passed or its UDP tunnel was refused; the offload rounds' frames carry
// the checksums they must under every seed, and tshark reads those of every size up to 2 KB as
// they were built.
#include "dgn/src/dgntunnel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnfunctiontable.h"
#include "dgn/src/dgnnode.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "pax/adapters/module5/fty_diag.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "platform/sim/capture.h"
#include "platform/sim/devices/frame_tunnels.h"
#include "tests/chipcode/fty/ftyfixture.h"
#include "tests/dgn/dgnhostfixture.h"
#include "tests/dgn/dgntshark.h"
#include "tests/support/temp_root.h"

namespace {

using namespace dgnhosttest;

constexpr const char* kPorts[] = {kTenxYorva, kFortyGigabit};
constexpr const char *kNvgreFiltering = "57", *kNvgreOffload = "58", *kVxlanFiltering = "59",
                     *kVxlanOffload = "60";

class Tunnels : public Host {};

TEST_F(Tunnels, EveryPortSteersTunnelledFramesAndChecksTheirInnerChecksums) {
    for (const char* port : kPorts)
        for (const char* type : {kNvgreFiltering, kVxlanFiltering, kNvgreOffload, kVxlanOffload}) {
            SCOPED_TRACE(std::string(port) + " type " + type);
            const bool filtering = type == kNvgreFiltering || type == kVxlanFiltering;
            ExpectTypeRun(port, type, {}, kPass, "0x00000000",
                          filtering ? "Packet received in queue 1" : "offload test with status 0");
        }
    ExpectTypeRun(kTenxYimda, kNvgreFiltering, {}, kCouldNotRun, "0xC86A0003", "Not Implemented");
}

// A port that leaves the inner checksums out passes the round without offloads, whose frames
// carry wrong ones whatever their random contents, and fails the round with them; one blind to
// checksum errors fails the round without.
TEST_F(Tunnels, APortThatGetsTunnelsWrongFailsTheTestThatChecksIt) {
    constexpr const char* kTxLine = "Tx offload failed - checksum corruption detected.";
    constexpr const char* kRxLine = "Rx offload failed - no checksum corruption detected.";
    struct Case {
        const char* type;
        const char* fault;
        const char* result;
        std::vector<const char*> lines;  // one of them
    } cases[] = {
        {kNvgreFiltering,
         "frames.tunnel-ignored",
         "0xC86B7014",
         {"Received in default queue instead."}},
        {kVxlanFiltering,
         "frames.tunnel-ignored",
         "0xC86B7014",
         {"Received in default queue instead."}},
        {kNvgreOffload, "frames.no-inner-checksum", "0x486B701A", {kTxLine}},
        {kVxlanOffload, "frames.no-inner-checksum", "0x486B701A", {kTxLine}},
        {kNvgreOffload, "frames.checksum-blind", "0x486B701A", {kRxLine}},
    };
    const std::string machine = testsupport::ReadFile(Root("machine.json"));
    for (const char* port : {kTenxYorva, kFortyGigabit})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(port) + " " + c.fault + " type " + c.type);
            ASSERT_TRUE(testsupport::WriteFile(Root("machine.json"), machine));
            Faults(port, {c.fault});
            int status = -1;
            const nlohmann::json j = RunJson({"run", "--pci", port, "--type", c.type}, &status);
            EXPECT_EQ(status, kFail) << j.dump(1);
            EXPECT_EQ(j.value("result", ""), c.result) << j.dump(1);
            EXPECT_TRUE(std::any_of(c.lines.begin(), c.lines.end(), [&](const char* line) {
                return HasLine(j, line);
            })) << j.dump(1);
        }
}

constexpr const char* kSeedLine = "Random generator seeded with ";

// Seeds under which, in a run on this machine, a UDP frame of the round without offloads carries
// an unfilled checksum that happens to be the right one for its random contents: the frame still
// goes out with a wrong one, and every port passes.
TEST_F(Tunnels, EveryPortPassesUnderSeedsWhoseFramesLeaveARightChecksumUnfilled) {
    struct Case {
        const char* port;
        const char* type;
        const char* seed;
    } cases[] = {
        {kFortyGigabit, kNvgreOffload, "168"},
        {kFortyGigabit, kVxlanOffload, "188"},
        {kTenxYorva, kNvgreOffload, "1102"},
        {kTenxYorva, kVxlanOffload, "1389"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " type " + c.type + " seed " + c.seed);
        int status = -1;
        const nlohmann::json j =
            RunJson({"--seed", c.seed, "run", "--pci", c.port, "--type", c.type}, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_TRUE(HasLine(j, std::string(kSeedLine) + c.seed)) << j.dump(1);
    }
}

// A run's first line is the seed its random frames came from; that seed sends the same frames
// again (the port's capture, byte for byte), another seed other frames.
TEST_F(Tunnels, ARunPrintsItsSeedAndThatSeedSendsItsFramesAgain) {
    const std::string file = scratch_.file("frames.pcap");
    Edit([&](nlohmann::json& f) {
        if (f["location"] == kTenxYorva) f["params"]["capture"] = file;
    });
    // The capture of a run, and its first line.
    const auto run = [&](std::vector<std::string> args, std::string* first) {
        for (const char* a : {"run", "--pci", kTenxYorva, "--type", kVxlanOffload})
            args.push_back(a);
        int status = -1;
        const nlohmann::json j = RunJson(args, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        *first = j["lines"].empty() ? "" : j["lines"][0].get<std::string>();
        return testsupport::ReadFile(file);
    };
    std::string line;
    const std::string frames = run({}, &line);
    ASSERT_EQ(line.rfind(kSeedLine, 0), 0u) << line;
    const std::string seed = line.substr(std::strlen(kSeedLine));
    std::string again;
    EXPECT_TRUE(run({"--seed", seed}, &again) == frames);
    EXPECT_EQ(again, line);
    const uint32_t other = static_cast<uint32_t>(std::stoul(seed)) + 1;
    EXPECT_FALSE(run({"--seed", std::to_string(other)}, &again) == frames);
    EXPECT_EQ(again, kSeedLine + std::to_string(other));
}

// A 40 GbE port opened for the diagnostics in this process, with its family's test slots.
class FtyTunnelPort : public ftytest::FtyFixture {
  protected:
    void OpenPort(const std::vector<std::string>& faults) {
        ftytest::Adapter adapter;
        adapter.openFlags = PAX_INIT_EEPROM | PAX_INIT_FLASH | PAX_INIT_STOP_OS_DRIVER |
                            PAX_INIT_NEWER_FIRMWARE_INTERFACE | PAX_INIT_TRANSMIT_RECEIVE;
        adapter.faults = faults;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        node_ = DGN_ADAPTER_NODE{};
        node_.AdapterHandle = handle();
        ASSERT_EQ(PaxGetAdapterLocation(handle(), &node_.Location), PAX_SUCCESS);
        PaxSetAdapterDiagnosticsContext(handle(), &node_);
        ASSERT_EQ(_DgnInitFunctionTable(&node_.Location, &node_), PAX_SUCCESS);
        ASSERT_EQ(_DgnFtyInitializeHook(&node_), PAX_SUCCESS);
        ASSERT_EQ(_DgnAllocatePacketHeaders(&node_), PAX_SUCCESS);
        ASSERT_EQ(PaxReadAdapterMacAddress(handle(), node_.MacAddress), PAX_SUCCESS);
        ASSERT_EQ(_DgnFtyPostInitializeHook(&node_, adapter.openFlags), PAX_SUCCESS);
    }
    void ClosePort() {
        PaxFreeAllocatedMemory(node_.HeaderStack, __FILE__, __LINE__);
        node_.HeaderStack = nullptr;
        PaxFreeAllocatedMemory(node_.FamilyScratch, __FILE__, __LINE__);
        node_.FamilyScratch = nullptr;
        Close();
    }
    DGN_ADAPTER_NODE node_{};
};

TEST_F(FtyTunnelPort, AVxlanRunLeavesNoCloudFilterWhetherItPassesOrItsTunnelIsRefused) {
    constexpr uint16_t kPortVsi = 0x200;  // the PF's VSI on the model
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        PaxStatus status;
    } cases[] = {
        {"passes", {}, PAX_SUCCESS},
        {"tunnel refused", {"udp-tunnel.refused"}, DGN_HW_CONFIGURATION_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenPort(c.faults);
        uint32_t cancel = 0;
        EXPECT_EQ(DgnTestIovVxlanFiltering(&node_, nullptr, &cancel), c.status);
        EXPECT_EQ(model()->CloudFilterCount(kPortVsi), 0u);
        ClosePort();
    }
}

// The frames of the offload rounds under many seeds of the diagnostics' random generator (their
// sizes and contents), judged as the 40 GbE model's receive side judges them: with the offloads
// off (round 0) every frame must carry a wrong inner IPv4 header checksum and a wrong inner TCP or
// UDP checksum or SCTP CRC, and in both rounds the outer IPv4 header checksum and a VXLAN frame's
// outer UDP checksum must be right. Seeds 56 (NVGRE) and 682 (VXLAN) are among those under which
// a UDP frame's checksum, left unfilled, happens to be the right one. A VXLAN frame's outer UDP
// checksum is never 0, which would say the frame carries none.
TEST_F(FtyTunnelPort, EveryFrameOfTheRoundsCarriesTheChecksumsItMustUnderEverySeed) {
    OpenPort({});
    DGN_TXRX_PARAMETERS* params = DgnAllocateTxrxParameters(1);
    ASSERT_NE(params, nullptr);
    // The tunnel tests' parameters: random sizes up to the port's largest frame, random data.
    uint32_t limit = 0;
    ASSERT_EQ(PaxGetMaximumFrameSize(handle(), &limit), PAX_SUCCESS);
    params->GenerateRandomPacketData = params->GenerateRandomPayloadData = 1;
    params->GenerateRandomPacketSize = 1;
    params->MinRandomPacketSize = 64;
    params->MaxRandomPacketSize = limit;
    std::vector<uint32_t> seeds = {56, 682};
    for (uint32_t seed = 0; seed < 250; ++seed) seeds.push_back(seed);
    std::vector<uint8_t> frame(DGN_PACKET_BUFFER_SIZE);
    std::string failures;
    size_t bad = 0;
    for (const uint32_t seed : seeds)
        for (const bool vxlan : {false, true})
            // Round 1's frames differ from round 0's only in the checksums left unfilled; a few
            // seeds show their outer ones.
            for (uint32_t round = 0; round < (seed % 50 == 0 ? 2u : 1u); ++round) {
                // As a process starts: the generator seeded, then the record's table shuffled.
                _DgnSetRandomSeed(seed);
                _DgnShuffleByteTable(&node_, 1);
                for (uint32_t i = 0; i < 100; ++i) {
                    const uint16_t length =
                        _DgnBuildTunnelOffloadFrame(&node_, params, vxlan, round, i, frame.data());
                    const std::vector<uint8_t> f(frame.begin(), frame.begin() + length);
                    const sim::dev::TunnelLayers t = sim::dev::FindTunnel(f, DGN_VXLAN_TEST_PORT);
                    const sim::dev::ChecksumVerdict inner = sim::dev::CheckInnerChecksums(f, t);
                    const sim::dev::ChecksumVerdict outer = sim::dev::CheckChecksums(f, t.outerIp);
                    std::string why;
                    if (t.kind != (vxlan ? sim::dev::TunnelLayers::kVxlan
                                         : sim::dev::TunnelLayers::kNvgre) ||
                        t.innerIp == 0)
                        why += " not a tunnelled frame";
                    if (round == 0 && !inner.ipv4Bad) why += " inner IPv4 checksum right";
                    if (round == 0 && !inner.l4Bad && !inner.sctpBad)
                        why += " inner transport checksum right or none";
                    if (outer.ipv4Bad) why += " outer IPv4 checksum wrong";
                    if (vxlan && (!outer.udp || outer.l4Bad)) why += " outer UDP checksum wrong";
                    const size_t udp = t.outerIp + t.outerIpLength;
                    const uint16_t carried =
                        vxlan && udp + 8 <= f.size()
                            ? static_cast<uint16_t>(f[udp + 6] << 8 | f[udp + 7])
                            : 1;
                    if (carried == 0) why += " outer UDP checksum 0 (none)";
                    if (why.empty()) continue;
                    if (++bad <= 10)
                        failures += "seed " + std::to_string(seed) + (vxlan ? " VXLAN" : " NVGRE") +
                                    " round " + std::to_string(round) + " frame " +
                                    std::to_string(i) + ":" + why + "\n";
                }
            }
    EXPECT_EQ(failures, "") << bad << " frames";
    PaxFreeAllocatedMemory(params, __FILE__, __LINE__);
    ClosePort();
}

// A process run with seed 114 (the port freshly opened, as dgn-host opens it) sends as its VXLAN
// frame 91 of round 0 one whose outer UDP checksum computes to 0: it goes out as 0xFFFF, its
// ones' complement, since a 0 there says the frame carries no checksum, and it is right so.
TEST_F(FtyTunnelPort, AnOuterUdpChecksumThatComputesToZeroGoesOutAsAllOnes) {
    OpenPort({});
    DGN_TXRX_PARAMETERS* params = DgnAllocateTxrxParameters(1);
    ASSERT_NE(params, nullptr);
    uint32_t limit = 0;
    ASSERT_EQ(PaxGetMaximumFrameSize(handle(), &limit), PAX_SUCCESS);
    params->GenerateRandomPacketData = params->GenerateRandomPayloadData = 1;
    params->GenerateRandomPacketSize = 1;
    params->MinRandomPacketSize = 64;
    params->MaxRandomPacketSize = limit;
    _DgnSetRandomSeed(114);
    _DgnShuffleByteTable(&node_, 1);
    std::vector<uint8_t> frame(DGN_PACKET_BUFFER_SIZE);
    for (uint32_t i = 0; i <= 91; ++i) {
        const uint16_t length =
            _DgnBuildTunnelOffloadFrame(&node_, params, true, 0, i, frame.data());
        if (i != 91) continue;
        const std::vector<uint8_t> f(frame.begin(), frame.begin() + length);
        const sim::dev::TunnelLayers t = sim::dev::FindTunnel(f, DGN_VXLAN_TEST_PORT);
        ASSERT_EQ(t.kind, sim::dev::TunnelLayers::kVxlan);
        const size_t udp = t.outerIp + t.outerIpLength;
        ASSERT_LE(udp + 8, f.size());
        EXPECT_EQ(f[udp + 6] << 8 | f[udp + 7], 0xFFFF);
        const sim::dev::ChecksumVerdict outer = sim::dev::CheckChecksums(f, t.outerIp);
        EXPECT_TRUE(outer.udp && !outer.l4Bad);
    }
    PaxFreeAllocatedMemory(params, __FILE__, __LINE__);
    ClosePort();
}

// What tshark reads of the frames of the offload rounds. A seed changes nothing of a TCP or UDP
// frame but its size, its payload being the incrementing pattern: under a few seeds every such
// frame of a round is the frame of its kind built at its size (an SCTP frame draws the size of
// its chunk and a verification tag). So every size up to 2 KB of every kind, as round 0 sends
// it, goes into one capture for one tshark run, and each must decode as the frame the round
// built: the tunnel, then the inner IPv4 header with its transport and the pattern as plain data,
// nothing malformed. The 535-byte TCP and UDP payloads are among them, which tshark's guess at
// classic STUN took for a binding request; every size up to the port's largest frame would make
// a capture of some 300 MB.
TEST_F(FtyTunnelPort, TsharkReadsTheRoundsFramesOfEverySizeAsBuilt) {
    DGN_TSHARK_OR_SKIP(tshark);
    OpenPort({});
    DGN_TXRX_PARAMETERS* params = DgnAllocateTxrxParameters(1);
    ASSERT_NE(params, nullptr);
    uint32_t limit = 0;
    ASSERT_EQ(PaxGetMaximumFrameSize(handle(), &limit), PAX_SUCCESS);
    params->GenerateRandomPacketData = params->GenerateRandomPayloadData = 1;
    params->GenerateRandomPacketSize = 1;
    // Frame i of round 0 at a size drawn up to the port's largest frame, or at `size`.
    std::vector<uint8_t> frame(DGN_PACKET_BUFFER_SIZE);
    const auto build = [&](bool vxlan, uint32_t i, uint32_t size) {
        params->MinRandomPacketSize = size != 0 ? size : 64;
        params->MaxRandomPacketSize = size != 0 ? size : limit;
        const uint16_t length =
            _DgnBuildTunnelOffloadFrame(&node_, params, vxlan, 0, i, frame.data());
        return std::vector<uint8_t>(frame.begin(), frame.begin() + length);
    };
    struct Drawn {
        bool vxlan;
        uint32_t i;
        std::vector<uint8_t> frame;
    };
    std::vector<Drawn> drawn;
    for (uint32_t seed = 0; seed < 10; ++seed)
        for (const bool vxlan : {false, true}) {
            _DgnSetRandomSeed(seed);
            _DgnShuffleByteTable(&node_, 1);
            for (uint32_t i = 0; i < 100; ++i)
                if (i % 5 == 0 || i % 3 == 0) drawn.push_back({vxlan, i, build(vxlan, i, 0)});
        }
    size_t differ = 0;
    for (const Drawn& d : drawn)
        if (build(d.vxlan, d.i % 5 == 0 ? 0 : 3, static_cast<uint32_t>(d.frame.size())) != d.frame)
            ++differ;
    EXPECT_EQ(differ, 0u) << "of " << drawn.size()
                          << " TCP and UDP frames differ from their kind's frame of their size";

    struct Kind {
        bool vxlan;
        uint32_t i;  // its first frame in a round
        const char* transport;
    } kinds[] = {{false, 0, "tcp"}, {false, 3, "udp"}, {false, 1, "sctp"},
                 {true, 0, "tcp"},  {true, 3, "udp"},  {true, 1, "sctp"}};
    testsupport::TempDir dir;
    const std::string file = dir.file("rounds.pcap");
    sim::PcapWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(file, &error)) << error;
    std::vector<std::pair<const Kind*, size_t>> written;  // each frame's kind and length
    for (const Kind& k : kinds) {
        std::vector<uint8_t> last;
        for (uint32_t size = 64; size <= 2048; ++size) {
            std::vector<uint8_t> f = build(k.vxlan, k.i, size);
            if (f == last) continue;  // a size below the headers, raised to them
            ASSERT_TRUE(writer.Write(f.data(), f.size(), 1000 * (written.size() + 1)));
            written.emplace_back(&k, f.size());
            last = std::move(f);
        }
    }
    writer.Close();
    std::vector<dgntshark::Decoded> frames;
    ASSERT_TRUE(dgntshark::Decode(tshark, file, {"udp.port==1023,vxlan"}, &frames, &error))
        << error;
    ASSERT_EQ(frames.size(), written.size());
    std::string failures;
    size_t bad = 0;
    for (size_t n = 0; n < frames.size(); ++n) {
        const Kind& k = *written[n].first;
        const std::string chain = std::string("eth:ethertype:vlan:ethertype:ip:") +
                                  (k.vxlan ? "udp:vxlan:" : "gre:") +
                                  "eth:ethertype:vlan:ethertype:ip:" + k.transport;
        const std::string& read = frames[n]["frame.protocols"];
        // The round's checksums are the port's to fill in.
        std::string why = dgntshark::Verdicts(frames[n], true);
        if (read != chain && read != chain + ":data") why += "read as " + read + "\n";
        if (why.empty()) continue;
        if (++bad <= 5)
            failures += std::string(k.vxlan ? "VXLAN " : "NVGRE ") + k.transport + " frame of " +
                        std::to_string(written[n].second) + " bytes:\n" + why;
    }
    EXPECT_EQ(failures, "") << bad << " of " << frames.size() << " frames";
    PaxFreeAllocatedMemory(params, __FILE__, __LINE__);
    ClosePort();
}

}  // namespace
