// What the diagnostic tests put on the wire, read back by tshark: dgn-host runs a test as a user
// runs it, the port's frames captured (simctl capture), then one tshark run over the capture.
// The offload tests' frames are read before the model's insertion (the pass with the offloads
// off, or the model's fault that sends frames as they are) and after it, where every checksum and
// CRC tshark knows must be good; the tunnel, VLAN, SCTP, FCoE, PTP and time-sync tests' frames
// must decode as the kind the test built, with its VLAN IDs, lengths, ports, VNI and PTP message
// types.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/roots.h"
#include "tests/dgn/dgntshark.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

namespace {

using dgntshark::Decoded;
using Frames = std::vector<Decoded>;

constexpr int kPass = 0, kFail = 1;
constexpr const char* kGigabit = "0000:03:00.0";
constexpr const char* kTenxYorva = "0000:11:00.0";
constexpr const char* kFortyGigabit = "0000:02:00.0";
constexpr const char* kPairA = "0000:01:00.0";
constexpr const char* kPairB = "0000:02:00.0";

// ---- Judging the frames ---------------------------------------------------------------------

// The first few frames `judge` finds fault with, each with its number in the capture.
std::string EachFrame(const Frames& frames, size_t from, size_t to,
                      const std::function<std::string(const Decoded&)>& judge) {
    std::string failures;
    size_t bad = 0;
    for (size_t i = from; i < to && i < frames.size(); ++i) {
        const std::string why = judge(frames[i]);
        if (why.empty()) continue;
        if (++bad <= 3) failures += "frame " + std::to_string(i + 1) + ":\n" + why;
    }
    if (bad > 3) failures += "... and " + std::to_string(bad - 3) + " more frames\n";
    return failures;
}

std::string Is(const Decoded& f, const std::string& field, const std::string& value) {
    return dgntshark::Mismatches(f, {{field, value}});
}
// A length field that must count the frame from `offset` on.
std::string Spans(const Decoded& f, const std::string& field, int offset) {
    const int length = std::atoi(f["frame.len"].c_str());
    return Is(f, field, std::to_string(length - offset) + ",...");
}

// A tunnelled frame of the NVGRE (gre) or VXLAN tests: its chain up to the inner frame, the
// virtual network 1 and an outer IPv4 datagram that runs to the frame's end behind the tag.
std::string Tunnelled(const Decoded& f, bool vxlan) {
    const std::string chain = vxlan ? "eth:ethertype:vlan:ethertype:ip:udp:vxlan:eth:"
                                    : "eth:ethertype:vlan:ethertype:ip:gre:eth:";
    std::string why;
    if (f["frame.protocols"].rfind(chain, 0) != 0)
        why += "not a tunnelled frame: " + f["frame.protocols"] + "\n";
    why += vxlan ? Is(f, "vxlan.vni", "1") + Is(f, "udp.dstport", "1023,...")
                 : Is(f, "gre.key", "0x00000100") + Is(f, "gre.proto", "0x6558");
    return why + Spans(f, "ip.len", 18) + Is(f, "vlan.id", "1,1");
}

// The offload tests' tunnelled frames: the first half as built (the offloads off: the inner
// checksums left to the port, each wrong, the outer ones right), the second as the port sent them
// with its checksums filled in.
std::string TunnelOffload(const Frames& frames, bool vxlan) {
    const size_t half = frames.size() / 2;
    std::string why = EachFrame(frames, 0, half, [&](const Decoded& f) {
        std::string w = Tunnelled(f, vxlan) + dgntshark::Verdicts(f, true);
        if (f["ip.checksum.status"] != "1,0")
            w += "the inner IPv4 header checksum was not left out\n";
        // A VXLAN frame's first UDP header is the outer one.
        const std::string& udp = f["udp.checksum.status"];
        const std::string innerUdp = !vxlan ? udp
                                     : udp.find(',') == std::string::npos
                                         ? ""
                                         : udp.substr(udp.find(',') + 1);
        if (vxlan) w += Is(f, "udp.checksum.status", "1,...");
        if (f["tcp.checksum.status"] + innerUdp + f["sctp.checksum.status"] != "0")
            w += "the inner transport checksum is not wrong\n";
        return w;
    });
    return why + EachFrame(frames, half, frames.size(), [&](const Decoded& f) {
               return Tunnelled(f, vxlan) + dgntshark::Verdicts(f) +
                      Is(f, "ip.checksum.status", "1,1") +
                      (f["tcp.checksum.status"] + f["udp.checksum.status"] +
                                   f["sctp.checksum.status"] ==
                               ""
                           ? "no transport checksum verified\n"
                           : "");
           });
}

std::string TunnelFiltering(const Frames& frames, bool vxlan) {
    size_t tunnelled = 0;
    std::string why = EachFrame(frames, 0, frames.size(), [&](const Decoded& f) {
        std::string w = dgntshark::Verdicts(f);
        if (f["frame.protocols"] == "eth:ethertype:ip:tcp:data") return w;
        ++tunnelled;
        return w + Tunnelled(f, vxlan);
    });
    if (tunnelled == 0) why += "no tunnelled frame\n";
    return why;
}

std::string Sctp(const Frames& frames, const std::string& crc) {
    return EachFrame(frames, 0, frames.size(), [&](const Decoded& f) {
        return Is(f, "frame.protocols", "eth:ethertype:ip:sctp") + Is(f, "sctp.srcport", "1022") +
               Is(f, "sctp.dstport", "1021") + Spans(f, "ip.len", 14) +
               Is(f, "sctp.checksum.status", crc) + dgntshark::Verdicts(f, crc != "1");
    });
}

std::string Fcoe(const Frames& frames, const std::string& crc) {
    return EachFrame(frames, 0, frames.size(), [&](const Decoded& f) {
        std::string why;
        if (f["frame.protocols"].rfind("eth:ethertype:vlan:ethertype:fcoe:fc", 0) != 0)
            why += "not an FCoE frame: " + f["frame.protocols"] + "\n";
        // A frame the port did not complete has no trailer: tshark reads its last bytes as one.
        if (crc == "1") why += Is(f, "fcoe.eof", "0x42");
        return why + Is(f, "vlan.etype", "0x8906") + Is(f, "fcoe.crc.status", crc) +
               dgntshark::Verdicts(f, crc != "1");
    });
}

// A PTP message fills its frame behind the Ethernet header.
std::string Ptp(const Decoded& f) {
    return Is(f, "frame.protocols", "eth:ethertype:ptp") + Is(f, "eth.type", "0x88f7") +
           Is(f, "ptp.v2.versionptp", "2") + Spans(f, "ptp.v2.messagelength", 14) +
           dgntshark::Verdicts(f);
}

// ---- The runs --------------------------------------------------------------------------------

struct HostRun {
    const char* name;
    bool pair;  // on the cabled pair of gigabit ports, else on the example machine
    const char* port;
    std::vector<std::string> command;
    std::vector<std::string> faults;
    int exit;
    std::function<std::string(const Frames&)> judge;
};

const HostRun kRuns[] = {
    {"sctp_crc_inserted",
     false,
     kGigabit,
     {"run", "--pci", kGigabit, "--type", "33"},
     {},
     kPass,
     [](const Frames& f) { return Sctp(f, "1"); }},
    {"sctp_crc_before_insertion",
     false,
     kGigabit,
     {"run", "--pci", kGigabit, "--type", "33"},
     {"frames.no-checksum-insert"},
     kFail,
     [](const Frames& f) { return Sctp(f, "0"); }},
    {"nvgre_offload",
     false,
     kTenxYorva,
     {"run", "--pci", kTenxYorva, "--type", "58"},
     {},
     kPass,
     [](const Frames& f) { return TunnelOffload(f, false); }},
    {"vxlan_offload",
     false,
     kTenxYorva,
     {"run", "--pci", kTenxYorva, "--type", "60"},
     {},
     kPass,
     [](const Frames& f) { return TunnelOffload(f, true); }},
    {"nvgre_offload_forty_gigabit",
     false,
     kFortyGigabit,
     {"run", "--pci", kFortyGigabit, "--type", "58"},
     {},
     kPass,
     [](const Frames& f) { return TunnelOffload(f, false); }},
    {"nvgre_filtering",
     false,
     kTenxYorva,
     {"run", "--pci", kTenxYorva, "--type", "57"},
     {},
     kPass,
     [](const Frames& f) { return TunnelFiltering(f, false); }},
    {"vxlan_filtering",
     false,
     kTenxYorva,
     {"run", "--pci", kTenxYorva, "--type", "59"},
     {},
     kPass,
     [](const Frames& f) { return TunnelFiltering(f, true); }},
    {"fcoe",
     false,
     kTenxYorva,
     {"run", "--pci", kTenxYorva, "--type", "39"},
     {},
     kPass,
     [](const Frames& f) { return Fcoe(f, "1"); }},
    {"fcoe_crc_before_insertion",
     false,
     kTenxYorva,
     {"fcoe-crc", "--pci", kTenxYorva},
     {"frames.no-checksum-insert"},
     kFail,
     [](const Frames& f) { return Fcoe(f, "0"); }},
    // The VLAN test sends its tagged frame under each VLAN ID the port inserts in front.
    {"vlan",
     false,
     kGigabit,
     {"run", "--pci", kGigabit, "--type", "22"},
     {},
     kPass,
     [](const Frames& frames) {
         std::set<std::string> ids;
         std::string why = EachFrame(frames, 0, frames.size(), [&](const Decoded& f) {
             const std::string& id = f["vlan.id"];
             ids.insert(id.substr(0, id.find(',')));
             return Is(f, "frame.protocols", "eth:ethertype:vlan:ethertype:vlan:ethertype:data") +
                    Is(f, "eth.type", "0x8100") + Is(f, "vlan.etype", "0x8100,0x8888") +
                    Is(f, "vlan.priority", "0,0") +
                    Is(f, "vlan.id", id.substr(0, id.find(',')) + ",1") + dgntshark::Verdicts(f);
         });
         if (ids.size() != 4096) why += std::to_string(ids.size()) + " VLAN IDs, not 4096\n";
         return why;
     }},
    {"time_sync_frames",
     false,
     kGigabit,
     {"run", "--pci", kGigabit, "--type", "30"},
     {},
     kPass,
     [](const Frames& frames) {
         return EachFrame(frames, 0, frames.size(), [](const Decoded& f) {
             return Ptp(f) + Is(f, "ptp.v2.messagetype", "0x01");
         });
     }},
    // Sync and its follow-up from the master, the slave's delay request and its answer.
    {"time_sync_master_and_slave",
     true,
     kPairA,
     {"timesync", "--pci", kPairA, "--peer", kPairB},
     {},
     kPass,
     [](const Frames& frames) {
         std::set<std::string> types;
         std::string why = EachFrame(frames, 0, frames.size(), [&](const Decoded& f) {
             types.insert(f["ptp.v2.messagetype"]);
             return Ptp(f);
         });
         if (types != std::set<std::string>{"0x00", "0x01", "0x08", "0x09"})
             why += "not the four message kinds of a master and its slave\n";
         return why;
     }},
};

// How to send a run's frames again: its seed line (the random sizes and contents of the frames
// come from the seed it names) and the command with that seed, or the whole output where the run
// printed no seed.
std::string Replay(const HostRun& run, const std::string& out) {
    constexpr const char* kSeed = "Random generator seeded with ";
    const size_t at = out.find(kSeed);
    if (at == std::string::npos) return "the run's output:\n" + out;
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? end : end - at);
    std::string command = "dgn-host --seed " + line.substr(std::strlen(kSeed));
    for (const std::string& arg : run.command) command += " " + arg;
    for (const std::string& fault : run.faults)
        command += " (after simctl fault ROOT " + std::string(run.port) + " " + fault + ")";
    return line + "\nreplay: " + command + "\n";
}

class CapturedRun : public ::testing::TestWithParam<HostRun> {
  protected:
    std::string Root(const std::string& relative = "") const { return root_.file("m/" + relative); }
    testsupport::ProgramResult Program(const std::string& name,
                                       std::vector<std::string> args) const {
        args.insert(args.begin(), testsupport::BuildDir() + "/bin/" + name);
        return testsupport::RunProgram(args, scratch_.path());
    }

    testsupport::TempDir root_;
    testsupport::TempDir scratch_;
};

TEST_P(CapturedRun, TsharkReadsTheFramesAsTheTestBuiltThem) {
    DGN_TSHARK_OR_SKIP(tshark);
    const HostRun& run = GetParam();
    std::string error;
    ASSERT_TRUE(run.pair ? sim::CreateRoot(Root(), false, {}, true, &error)
                         : sim::CreateExampleRoot(Root(), &error))
        << error;
    for (const char* f : {"kzdw32.sys", "kzdw32.sys.version"})
        ASSERT_TRUE(
            testsupport::WriteFile(Root("C/Windows/System32/drivers/") + f,
                                   testsupport::ReadFile(testsupport::BuildDir() + "/lib/" + f)));
    for (const std::string& fault : run.faults)
        ASSERT_EQ(Program("simctl", {"fault", Root(), run.port, fault}).status, 0);
    const std::string capture = scratch_.file("frames.pcap");
    const testsupport::ProgramResult set =
        Program("simctl", {"capture", Root(), run.port, capture});
    ASSERT_EQ(set.status, 0) << set.err;

    std::vector<std::string> args = {"--root", Root()};
    args.insert(args.end(), run.command.begin(), run.command.end());
    const testsupport::ProgramResult r = Program("dgn-host", args);
    ASSERT_EQ(r.status, run.exit) << r.out << r.err;

    Frames frames;
    ASSERT_TRUE(dgntshark::Decode(tshark, capture, {"udp.port==1023,vxlan"}, &frames, &error))
        << error;
    ASSERT_FALSE(frames.empty()) << "the capture holds no frame";
    EXPECT_EQ(run.judge(frames), "") << Replay(run, r.out);
}

INSTANTIATE_TEST_SUITE_P(Tests, CapturedRun, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<HostRun>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
