// The checksum and SCTP CRC offload tests through dgn-host on the 40 GbE, gigabit (F68, F62,
// and the older MACs of the legacy context) and 10 GbE (Yimda, Yorva) adapters. Transmit: the port
// fills in the IPv4 header, TCP and UDP checksums (and the SCTP CRC-32C) of frames sent without
// them, and a model that sends them as they are fails. Receive: good checksums and CRCs are
// reported good and corrupted ones bad, and a model that reports every one good fails in the
// corrupted pass. Runs with nothing to send are refused, not passed. Yorva's runs include the
// frames behind its custom tag headers.
#include "dgn/src/dgnchecksum.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pax/adapters/module5/fty_diag_tests.h"
#include "pax/src/paxstatus.h"
#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

const TypeCase kCases[] = {
    {"tx_forty_gigabit",
     kFortyGigabit,
     "20",
     {},
     kPass,
     "0x00000000",
     "Testing IPv4/UDP TX checksum offload."},
    {"tx_forty_gigabit_no_insert",
     kFortyGigabit,
     "20",
     {"frames.no-checksum-insert"},
     kFail,
     "0x486B701A",
     "TX Checksum offload failure."},
    {"tx_forty_gigabit_lost",
     kFortyGigabit,
     "20",
     {"frames.drop-from=1"},
     kFail,
     "0x486B701A",
     "No packet received in TX checksum offload test."},
    {"rx_forty_gigabit",
     kFortyGigabit,
     "21",
     {},
     kPass,
     "0x00000000",
     "Starting RX checksum offload test to see if valid/invalid checksums are identified "
     "correctly."},
    {"rx_forty_gigabit_blind",
     kFortyGigabit,
     "21",
     {"frames.checksum-blind"},
     kFail,
     "0x486B701A",
     "IPv4 invalid checksum test failed to set IPE bit in RX descriptor correctly."},
    {"tx_gigabit_f68",
     kGigabitF68,
     "20",
     {},
     kPass,
     "0x00000000",
     "Testing IPv4/UDP TX checksum offload."},
    {"tx_gigabit_f62",
     kGigabitF62,
     "20",
     {},
     kPass,
     "0x00000000",
     "Testing IPv4/UDP TX checksum offload."},
    {"tx_gigabit_no_insert",
     kGigabitF62,
     "20",
     {"frames.no-checksum-insert"},
     kFail,
     "0x486B701A",
     "TX Checksum offload failure."},
    {"tx_tenx_yimda",
     kTenxYimda,
     "20",
     {},
     kPass,
     "0x00000000",
     "Testing IPv4/UDP TX checksum offload."},
    {"tx_tenx_yorva",
     kTenxYorva,
     "20",
     {},
     kPass,
     "0x00000000",
     "Testing IPv4/UDP TX checksum offload."},
    {"tx_tenx_no_insert",
     kTenxYorva,
     "20",
     {"frames.no-checksum-insert"},
     kFail,
     "0x486B701A",
     "TX Checksum offload failure."},
    {"rx_gigabit_f68",
     kGigabitF68,
     "21",
     {},
     kPass,
     "0x00000000",
     "Starting RX checksum offload test"},
    {"rx_gigabit_blind",
     kGigabitF62,
     "21",
     {"frames.checksum-blind"},
     kFail,
     "0x486B701A",
     "IPv4 invalid checksum test failed to set IPE bit in RX descriptor correctly."},
    {"rx_tenx_yimda",
     kTenxYimda,
     "21",
     {},
     kPass,
     "0x00000000",
     "Starting RX checksum offload test"},
    {"rx_tenx_blind",
     kTenxYorva,
     "21",
     {"frames.checksum-blind"},
     kFail,
     "0x486B701A",
     "IPv4 invalid checksum test failed to set IPE bit in RX descriptor correctly."},
    {"sctp_tx_gigabit", kGigabitF68, "33", {}, kPass, "0x00000000", "SCTP Tx CRC offload passed."},
    {"sctp_tx_gigabit_no_insert",
     kGigabitF68,
     "33",
     {"frames.no-checksum-insert"},
     kFail,
     "0x486B701A",
     "SCTP CRC offload failed."},
    {"sctp_tx_tenx", kTenxYimda, "33", {}, kPass, "0x00000000", "SCTP Tx CRC offload passed."},
    {"sctp_tx_tenx_no_insert",
     kTenxYimda,
     "33",
     {"frames.no-checksum-insert"},
     kFail,
     "0x486B701A",
     "SCTP CRC offload failed."},
    {"sctp_tx_tenx_lost",
     kTenxYimda,
     "33",
     {"frames.drop-from=1"},
     kFail,
     "0x486B701A",
     "No packet received in SCTP Tx checksum offload test."},
    {"sctp_rx_gigabit",
     kGigabitF68,
     "40",
     {},
     kPass,
     "0x00000000",
     "TestPass1: SCTP CRC error bit set passed."},
    {"sctp_rx_gigabit_blind",
     kGigabitF68,
     "40",
     {"frames.checksum-blind"},
     kFail,
     "0x486B701A",
     "TestPass1: SCTP CRC error bit set failed."},
    {"sctp_rx_tenx",
     kTenxYimda,
     "40",
     {},
     kPass,
     "0x00000000",
     "TestPass1: SCTP CRC error bit set passed."},
    // Yorva runs the custom-tag variants too: the CRC is found behind the CTSL2 and SIA headers.
    {"sctp_tx_tenx_tags",
     kTenxYorva,
     "33",
     {},
     kPass,
     "0x00000000",
     "Testing CTSL2 SCTP IPV4 Tx checksum offload....."},
    {"sctp_rx_tenx_tags",
     kTenxYorva,
     "40",
     {},
     kPass,
     "0x00000000",
     "Testing SIA SCTP IPV4 RX checksum offload....."},
    {"sctp_rx_tenx_tags_blind",
     kTenxYorva,
     "40",
     {"frames.checksum-blind"},
     kFail,
     "0x486B701A",
     "TestPass1: SCTP CRC error bit set failed."},
    {"sctp_rx_tenx_blind",
     kTenxYimda,
     "40",
     {"frames.checksum-blind"},
     kFail,
     "0x486B701A",
     "TestPass1: SCTP CRC error bit set failed."},
    {"sctp_tx_forty_gigabit",
     kFortyGigabit,
     "33",
     {},
     kPass,
     "0x00000000",
     "SCTP Tx CRC offload passed."},
    {"sctp_tx_forty_gigabit_no_insert",
     kFortyGigabit,
     "33",
     {"frames.no-checksum-insert"},
     kFail,
     "0x486B701A",
     "SCTP CRC offload failed."},
    {"sctp_tx_forty_gigabit_lost",
     kFortyGigabit,
     "33",
     {"frames.drop-from=1"},
     kFail,
     "0x486B701A",
     "No packet received in SCTP Tx checksum offload test."},
    {"sctp_rx_forty_gigabit",
     kFortyGigabit,
     "40",
     {},
     kPass,
     "0x00000000",
     "TestPass1: SCTP CRC error bit set passed."},
    {"sctp_rx_forty_gigabit_blind",
     kFortyGigabit,
     "40",
     {"frames.checksum-blind"},
     kFail,
     "0x486B701A",
     "TestPass1: SCTP CRC error bit set failed."},
    {"sctp_rx_forty_gigabit_lost",
     kFortyGigabit,
     "40",
     {"frames.drop-from=1"},
     kFail,
     "0x486B701A",
     "No packet received "},
    {"rx_forty_gigabit_lost",
     kFortyGigabit,
     "21",
     {"frames.drop-from=1"},
     kFail,
     "0xC86B7014",
     "No packet received in IPV4 checksum test."},
};

class ChecksumOffload : public Host, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(ChecksumOffload, RunsThroughTheHost) {
    const TypeCase& c = GetParam();
    ExpectTypeRun(c);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChecksumOffload, ::testing::ValuesIn(kCases), CaseName);

// The gigabit MACs before felko (MAC ids 20-59) ask for the checksums through the legacy
// context descriptor's byte offsets: the example's EEPROM port made one of them inserts the
// IPv4 header and TCP checksums and fails without the insertion, and reports received ones;
// their VLAN test (tags inserted and stripped by the legacy descriptors) passes and fails
// without the stripping.
struct OlderPart {
    const char* name;
    const char* device;
};

class OlderGigabitPart : public Host, public ::testing::WithParamInterface<OlderPart> {};

TEST_P(OlderGigabitPart, InsertsChecksumsThroughTheLegacyContext) {
    struct Run {
        const char* type;
        std::vector<std::string> faults;
        int exit;
        const char* result;
        const char* line;
    };
    const Run runs[] = {
        {"20", {}, kPass, "0x00000000", "Testing IPv4/UDP TX checksum offload."},
        {"20", {"frames.no-checksum-insert"}, kFail, "0x486B701A", "TX Checksum offload failure."},
        {"21", {}, kPass, "0x00000000", "Starting RX checksum offload test"},
        {"22", {}, kPass, "0x00000000", "Running VLAN test with disabled VIDs"},
        {"22",
         {"frames.no-vlan-strip"},
         kFail,
         "0x486B7020",
         "Error in expected VLAN tag in received packet."},
    };
    Edit([&](json& f) {
        if (f["location"] == kGigabitF62) f["device"] = GetParam().device;
    });
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string("type ") + run.type);
        Faults(kGigabitF62, {});
        ExpectTypeRun(kGigabitF62, run.type, run.faults, run.exit, run.result, run.line);
    }
}

// Copper ports of MAC ids 20, 31 and 40, and a fiber port of MAC id 20 (its loopback is the
// SerDes's).
const OlderPart kOlderParts[] = {
    {"felka", "0xE0D0"}, {"felki", "0xE100"}, {"gravlan", "0xE120"}, {"felka_fiber", "0x105F"}};
INSTANTIATE_TEST_SUITE_P(Parts, OlderGigabitPart, ::testing::ValuesIn(kOlderParts),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing to send would pass without a frame checked; it is refused before the adapter is
// touched (the node has no adapter at all).
TEST(ChecksumOffloadTests, RefuseARunWithNothingToSend) {
    for (auto test : {_DgnGenericTestTxChecksumOffload, _DgnGenericTestRxChecksumOffload}) {
        DGN_ADAPTER_NODE node{};
        DGN_TXRX_PARAMETERS params{};
        params.PacketsToSend = 0;
        EXPECT_EQ(test(&node, &params, nullptr, nullptr), PAX_INVALID_PARAMETER);
    }
}

// The 40 GbE judgement of a received SCTP frame without transmit CRC insertion (the node has no
// adapter, so no feature is enabled): it must recognise the frame by its packet type's protocol
// (UDP, TCP and SCTP pass, plain IPv4 and ICMP do not) and by both done bits, then pass the
// intact pass only without an L4 error and the corrupted pass only with one.
TEST(ChecksumOffloadTests, FortyGigabitSctpJudgementReadsTheWriteBack) {
    constexpr uint32_t kDone = 0x3, kCrcError = 1u << 23;
    const auto word2 = [](uint32_t ptype, uint32_t bits) { return bits | ptype << 30; };
    const auto word3 = [](uint32_t ptype) { return ptype >> 2; };
    struct Case {
        uint32_t ptype, bits, pass;
        PaxStatus expected;
    };
    const PaxStatus failed = static_cast<PaxStatus>(0x486B701A);
    const Case cases[] = {
        {27, kDone, 0, PAX_SUCCESS},
        {27, kDone, 1, failed},
        {27, kDone | kCrcError, 1, PAX_SUCCESS},
        {27, kDone | kCrcError, 0, failed},
        {27, kDone | 1u << 22, 1, PAX_SUCCESS},
        {27, kDone | 1u << 24, 1, PAX_SUCCESS},
        {24, kDone, 0, PAX_SUCCESS},
        {26, kDone, 0, PAX_SUCCESS},
        {23, kDone, 0, failed},
        {28, kDone, 0, failed},
        {27, 0x1, 0, failed},
        {27, 0x2, 0, failed},
    };
    uint8_t frame[64] = {};
    for (const Case& c : cases) {
        DGN_ADAPTER_NODE node{};
        EXPECT_EQ(_DgnFtySctpCrcCheck(&node, 0, 0, word2(c.ptype, c.bits), word3(c.ptype), 0, frame,
                                      c.pass),
                  c.expected)
            << "packet type " << c.ptype << ", bits " << std::hex << c.bits << ", pass " << c.pass;
    }
}

}  // namespace
