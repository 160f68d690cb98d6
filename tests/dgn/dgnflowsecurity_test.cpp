// The security, segmentation, receive coalescing and FCoE offload tests through dgn-host on the
// example machine's 10 GbE ports (Yimda, Yorva) and, for security and segmentation, its gigabit
// felku port. Each passes on a sound port and fails under the model fault that breaks what it
// checks: security engines that pass frames untouched, a corrupted or lost frame or segment,
// segments delivered uncoalesced, an FC CRC not inserted.
// The 40 GbE port, whose family has no FC CRC offload, answers that it does not support FCoE.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kYimda = "0000:10:00.0";
constexpr const char* kYorva = "0000:11:00.0";
constexpr const char* kFelku = "0000:04:00.0";

struct OffloadCase {
    const char* name;
    const char* location;
    std::vector<std::string> command;
    std::vector<std::string> faults;
    int exit;
    const char* result;
    const char* line;
};

std::vector<std::string> Type(const char* type) {
    return {"run", "--type", type};
}
const std::vector<std::string> kFcoeCrc = {"fcoe-crc"};

const OffloadCase kCases[] = {
    // MAC security: marked by the engine and unchanged.
    {"lanseal_yimda", kYimda, Type("27"), {}, kPass, "0x00000000", "Starting MacSec Support"},
    {"lanseal_yorva", kYorva, Type("27"), {}, kPass, "0x00000000", "Starting MacSec Support"},
    {"lanseal_unsecured",
     kYimda,
     Type("27"),
     {"frames.no-security"},
     kFail,
     "0x486B701A",
     "Lanseal offload failure."},
    {"lanseal_corrupted",
     kYimda,
     Type("27"),
     {"frames.corrupt=5"},
     kFail,
     "0x486B701A",
     "Lanseal offload failure: Packet Match failed."},
    {"lanseal_lost",
     kYorva,
     Type("27"),
     {"frames.drop=7"},
     kFail,
     "0x486B701A",
     "No packet received in Lanseal offload test."},
    // IPsec: every SA's frames recognised, payload intact, only the ESP ICV may differ.
    {"ipsec_yimda",
     kYimda,
     Type("28"),
     {},
     kPass,
     "0x00000000",
     "at the expected location of ICV field"},
    {"ipsec_yorva", kYorva, Type("28"), {}, kPass, "0x00000000", "IpSec Packet recognized."},
    {"ipsec_unrecognised",
     kYimda,
     Type("28"),
     {"frames.no-security"},
     kFail,
     "0x486B701A",
     "IpSec offload failure."},
    {"ipsec_corrupted",
     kYorva,
     Type("28"),
     {"frames.corrupt=2"},
     kFail,
     "0x486B701A",
     "Receive Flags"},
    // IPsec with segmentation: every segment the port cut must match the software's.
    {"ipsec_tso_yimda", kYimda, Type("29"), {}, kPass, "0x00000000", "IpSec  and TSO Support"},
    {"ipsec_tso_yorva", kYorva, Type("29"), {}, kPass, "0x00000000", "IpSec  and TSO Support"},
    {"ipsec_tso_unrecognised",
     kYimda,
     Type("29"),
     {"frames.no-security"},
     kFail,
     "0x486B701A",
     "IpSec offload  along with TSo failure."},
    // The third frame back is the last segment of the second large frame: it must be checked.
    {"ipsec_tso_last_segment_lost",
     kYimda,
     Type("29"),
     {"frames.drop=3"},
     kFail,
     "0x486B701A",
     "segments were not received intact."},
    {"ipsec_tso_port_stops",
     kYorva,
     Type("29"),
     {"frames.drop-from=2"},
     kFail,
     "0x486B701A",
     "segments were not received intact."},
    // The gigabit port's engines: its SA tables, its MAC security marking, its segmentation.
    {"lanseal_felku", kFelku, Type("27"), {}, kPass, "0x00000000", "Starting MacSec Support"},
    {"lanseal_felku_unsecured",
     kFelku,
     Type("27"),
     {"frames.no-security"},
     kFail,
     "0x486B701A",
     "Lanseal offload failure."},
    {"lanseal_felku_corrupted",
     kFelku,
     Type("27"),
     {"frames.corrupt=2"},
     kFail,
     "0x486B701A",
     "Lanseal offload failure: Packet Match failed."},
    {"ipsec_felku",
     kFelku,
     Type("28"),
     {},
     kPass,
     "0x00000000",
     "at the expected location of ICV field"},
    {"ipsec_felku_unrecognised",
     kFelku,
     Type("28"),
     {"frames.no-security"},
     kFail,
     "0x486B701A",
     "IpSec offload failure."},
    // The second frame is ESP: changed before its check value, it fails.
    {"ipsec_felku_corrupted",
     kFelku,
     Type("28"),
     {"frames.corrupt=2"},
     kFail,
     "0x486B701A",
     "Receive Flags"},
    {"ipsec_tso_felku", kFelku, Type("29"), {}, kPass, "0x00000000", "IpSec  and TSO Support"},
    {"ipsec_tso_felku_unrecognised",
     kFelku,
     Type("29"),
     {"frames.no-security"},
     kFail,
     "0x486B701A",
     "IpSec offload  along with TSo failure."},
    {"ipsec_tso_felku_segment_lost",
     kFelku,
     Type("29"),
     {"frames.drop=3"},
     kFail,
     "0x486B701A",
     "segments were not received intact."},
    // Receive coalescing: each flow back as one coalesced frame.
    {"rsc_yimda",
     kYimda,
     Type("37"),
     {},
     kPass,
     "0x00000000",
     "Received RSC packet validated against source. PASS!"},
    {"rsc_yorva",
     kYorva,
     Type("37"),
     {},
     kPass,
     "0x00000000",
     "Received RSC packet validated against source. PASS!"},
    {"rsc_uncoalesced",
     kYimda,
     Type("37"),
     {"frames.no-coalesce"},
     kFail,
     "0xC86B7023",
     "Packet received was not an RSC packet."},
    {"rsc_corrupted",
     kYorva,
     Type("37"),
     {"frames.corrupt=2"},
     kFail,
     "0x486B701A",
     "Received RSC packet did not match source packet as expected."},
    // FCoE: the FC CRC inserted, each frame on the queue its exchange id picks.
    {"fcoe_yimda", kYimda, Type("39"), {}, kPass, "0x00000000", "Starting FCoE test"},
    {"fcoe_yorva", kYorva, Type("39"), {}, kPass, "0x00000000", "Starting FCoE test"},
    {"fcoe_no_crc",
     kYorva,
     Type("39"),
     {"frames.no-checksum-insert"},
     kFail,
     "0x486B701A",
     "Fcoe Crc does not match."},
    {"fcoe_lost",
     kYimda,
     Type("39"),
     {"frames.drop=500"},
     kFail,
     "0xC86B7014",
     "FCoE Redirector did not forward to correct queue"},
    {"fcoe_misrouted",
     kYorva,
     Type("39"),
     {"frames.no-fcoe-redirect"},
     kFail,
     "0xC86B7014",
     "FCoE Redirector did not forward to correct queue"},
    // The 40 GbE family has no FC CRC offload and does not list the test.
    {"fcoe_forty_gigabit",
     kFortyGigabit,
     Type("39"),
     {},
     kCouldNotRun,
     "0xC86B8014",
     "the adapter has no FCoE offload."},
    {"fcoe_crc_yimda", kYimda, kFcoeCrc, {}, kPass, "0x00000000", "Testing FCOE TX CRC offload."},
    {"fcoe_crc_yorva", kYorva, kFcoeCrc, {}, kPass, "0x00000000", "Testing FCOE TX CRC offload."},
    {"fcoe_crc_not_inserted",
     kYimda,
     kFcoeCrc,
     {"frames.no-checksum-insert"},
     kFail,
     "0x486B701A",
     "FcCrcExpected[0]="},
    {"fcoe_crc_lost",
     kYorva,
     kFcoeCrc,
     {"frames.drop=1200"},
     kFail,
     "0x486B701A",
     "No packet received in FCoE Tx checksum offload test."},
};

class FlowAndSecurityOffloads : public Host, public ::testing::WithParamInterface<OffloadCase> {};

TEST_P(FlowAndSecurityOffloads, RunThroughTheHost) {
    const OffloadCase& c = GetParam();
    if (!c.faults.empty()) Faults(c.location, c.faults);
    std::vector<std::string> args = c.command;
    args.insert(args.begin() + 1, {"--pci", c.location});
    int status = -1;
    const json j = RunJson(args, &status);
    EXPECT_EQ(status, c.exit) << j.dump(1);
    EXPECT_EQ(j.value("result", ""), c.result) << j.dump(1);
    EXPECT_TRUE(HasLine(j, c.line)) << j.dump(1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlowAndSecurityOffloads, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame that was not coalesced fails the run even when the flows after it come back whole;
// each of them gets the whole receive buffer, so all three are still checked and pass.
TEST_F(Host, CoalescingFailureIsNotOverwrittenByLaterFrames) {
    Faults(kYimda, {"frames.foreign=1"});
    int status = -1;
    const json j = RunJson({"run", "--pci", kYimda, "--type", "37"}, &status);
    EXPECT_EQ(status, kFail) << j.dump(1);
    EXPECT_EQ(j.value("result", ""), "0xC86B7023") << j.dump(1);
    EXPECT_EQ(CountLines(j, "Packet received was not an RSC packet."), 1u) << j.dump(1);
    EXPECT_EQ(CountLines(j, "Received RSC packet validated against source. PASS!"), 3u)
        << j.dump(1);
}

}  // namespace
