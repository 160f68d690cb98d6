// The small functions of the 1 GbE test file that the framework and the generic tests call
// through the record's slots: the list of test types the port supports, the default link
// settings of a test, the statistics and counter hooks, the mailbox hook of the IOV test, the
// SCTP CRC check of a received frame and the five-tuple filter set-up.
#include <cstring>

#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_mbx.h"
#include "dgn/src/dgnchecksum.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnfamilytests.h"
#include "dgn/src/dgniov.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgntesttypes.h"
#include "pax/adapters/module0/gbm_device.h"
#include "pax/adapters/module0/gbm_diag_tests.h"
#include "pax/adapters/module0/gbm_flash.h"
#include "pax/adapters/module0/gbm_link.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kMediaCopper = 0;
constexpr uint32_t kCopperMode = 2, kSgmiiMode = 3, kSerdesMode = 4;
constexpr uint32_t kNoFlashBehindThePart = 2;  // the flash mode of a part with no flash
constexpr uint16_t kRmxDevice = 0x108C;
constexpr uint16_t kExternalLoopbackDevice = 0x1510;
constexpr uint32_t kManageabilityWord = 0x10;
constexpr uint32_t kLegacyQsplitChip = gqb_uvazlan;

// Linear search over the short lists of MAC types below; an empty list gives false.
bool In(uint32_t m, std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids)
        if (m == id) return true;
    return false;
}

}  // namespace

// Hands out the private block only when the adapter's ReleaseAdapter slot is this family's. That
// comparison is what makes the cast of PrivateData valid, since another family keeps a different
// structure there. Callers must expect null: for an unknown handle, for another family's adapter,
// and for one whose block has been freed.
PaxGbmPrivateBlock* _DgnGbmBlock(PaxAdapterHandle handle) {
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (adapter == nullptr || adapter->Slots.ReleaseAdapter != _PaxGbmReleaseAdapter)
        return nullptr;
    return static_cast<PaxGbmPrivateBlock*>(adapter->PrivateData);
}

bool _DgnGbmIsRmxCapableDevice(uint16_t deviceId) {
    return deviceId == kRmxDevice;
}

// Builds the list of test codes from the MAC type, media, link mode and features. On entry the
// value behind count goes into the list together with codes; on return Finish has reported through
// the same pointer, so a caller must set it before the call.
PaxStatus _DgnGbmGetSupportedTests(DGN_ADAPTER_NODE* node, uint32_t* count, uint32_t* codes) {
    if (node == nullptr || count == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t m = PaxGetAdapterMacType(h);
    DgnTestTypeList list{codes, *count, 0};
    list.Add(DGN_TEST_TYPE_REGISTER);
    if (m != GQB_LIB_SABRI_OTP && PaxGetFlashMode(h) != kNoFlashBehindThePart)
        list.Add(DGN_TEST_TYPE_EEPROM);
    // The flash test runs only behind a flash BAR, so it is listed only where there is one.
    FlashInfo flash{};
    if (PaxGetFlashInfo(h, &flash) == PAX_SUCCESS && flash.FlashBarAddress != 0)
        list.Add(DGN_TEST_TYPE_FLASH);
    // With PHY resets blocked the list ends here: what stands is the register test and, where they
    // apply, the EEPROM and flash tests. A new test that must not disturb the PHY has to be added
    // above this line to be offered in that state.
    if (PaxIsPhyResetBlocked(h)) return list.Finish(count);
    if (!In(m, {GQB_LIB_FELME, GQB_LIB_TELVA, GQB_LIB_TELVO})) list.Add(DGN_TEST_TYPE_FIFO);
    for (uint32_t code :
         {DGN_TEST_TYPE_INTERRUPT, DGN_TEST_TYPE_NETWORK, DGN_TEST_TYPE_LINK,
          DGN_TEST_TYPE_LOOPBACK, DGN_TEST_TYPE_EXTENDED_LOOPBACK, DGN_TEST_TYPE_RX_FILTERS})
        list.Add(code);
    const uint32_t media = PaxGetMediaType(h);
    const uint32_t mode = PaxGetLinkMode(h);
    // MAC types below felko other than gravlan keep this default. Gravlan needs copper media. From
    // felko on the link mode decides, and an SGMII link counts only when SGMII is active or the
    // media is copper.
    bool phyLoopback = true;
    if (m == GQB_LIB_GRAVLAN)
        phyLoopback = media == kMediaCopper;
    else if (m >= GQB_LIB_FELKO)
        phyLoopback = mode == kCopperMode || mode == kSerdesMode ||
                      (mode == kSgmiiMode && (_PaxGbmIsSgmiiActive(h) || media == kMediaCopper));
    if (phyLoopback) list.Add(DGN_TEST_TYPE_PHY_LOOPBACK);
    const uint16_t device = node->PciConfigImage.DeviceId;
    // The one named device qualifies whatever its media and MAC type are; the rest need copper and
    // at least dorma. Telvo has to be in SGMII mode on top of that. The TDR test follows the same
    // decision.
    bool external =
        (media == kMediaCopper && m >= GQB_LIB_DORMA) || device == kExternalLoopbackDevice;
    if (m == GQB_LIB_TELVO) external = external && mode == kSgmiiMode;
    if (external) {
        list.Add(DGN_TEST_TYPE_EXTERNAL_LOOPBACK);
        list.Add(DGN_TEST_TYPE_TDR);
    }
    // MAC loopback is offered unless a range rules it out: dorpe to dorpi have none, while felka
    // and felko to felme have it on copper only.
    bool mac = true;
    if (m >= GQB_LIB_DORPE && m <= GQB_LIB_DORPI)
        mac = false;
    else if (m == GQB_LIB_FELKA || (m >= GQB_LIB_FELKO && m <= GQB_LIB_FELME))
        mac = media == kMediaCopper;
    if (mac) list.Add(DGN_TEST_TYPE_MAC_LOOPBACK);
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    if (adapter != nullptr && _DgnGbmIsRmxCapableDevice(adapter->DeviceId) &&
        _PaxGbmIsFlashPresent(adapter)) {
        uint16_t word = 0;
        // Both bits of the 0xC field must be set: a word of 0x000C lists the test, 0x0008 does
        // not. A failed read just leaves the test out; the call as a whole still succeeds.
        if (PaxReadEeprom16(h, kManageabilityWord, &word) == PAX_SUCCESS && (word & 0xC) == 0xC)
            list.Add(DGN_TEST_TYPE_RMX);
    }
    if (In(m, {GQB_LIB_FELKI, GQB_LIB_FELKO, GQB_LIB_FELKU, GQB_LIB_FELME, GQB_LIB_TELVA,
               GQB_LIB_TELVO, GQB_LIB_SABRI, GQB_LIB_SABRI_OTP}))
        list.Add(DGN_TEST_TYPE_MSIX_INTERRUPTS);
    if (m >= GQB_LIB_FELKA)
        for (uint32_t code : {DGN_TEST_TYPE_TSO, DGN_TEST_TYPE_VLAN,
                              DGN_TEST_TYPE_TX_CHECKSUM_OFFLOAD, DGN_TEST_TYPE_RX_CHECKSUM_OFFLOAD})
            list.Add(code);
    // The block is null for an adapter that is not this family's, so the two tests that look into
    // its chip record check it first. The queue-split test also admits one chip by its chip type,
    // which lies outside the MAC type range tested beside it.
    const PaxGbmPrivateBlock* block = _DgnGbmBlock(h);
    if ((m >= GQB_LIB_FELKO && m <= GQB_LIB_TELVO) ||
        (block != nullptr && block->Hw.mac.type == kLegacyQsplitChip))
        list.Add(DGN_TEST_TYPE_QSPLIT);
    if (m == GQB_LIB_FELKU) {
        list.Add(DGN_TEST_TYPE_BCN_CM_TAG);
        list.Add(DGN_TEST_TYPE_BCN_RX_FILTER);
    }
    if (block != nullptr && block->Hw.phy.type == gqb_phy_qm) {
        list.Add(DGN_TEST_TYPE_PHY_POWER_DOWN);
        list.Add(DGN_TEST_TYPE_PHY_LINK_DISCONNECT);
    }
    // Feature masks with the test each one brings. They are the bits that
    // _PaxGbmFillSupportedFeatures composes: felku's mask works out as 0x809E055, which holds
    // 0x4000, 0x8000, 0x2000 and 0x10000. The IPsec with TSO row joins two bits, 0x8000 and
    // 0x2000.
    static const struct {
        uint32_t Features, Code;
    } kByFeature[] = {
        {0x4000, DGN_TEST_TYPE_LANSEAL},        {0x8000, DGN_TEST_TYPE_IPSEC},
        {0xA000, DGN_TEST_TYPE_IPSEC_WITH_TSO}, {0x10000, DGN_TEST_TYPE_TIME_SYNC},
        {0x1000000, DGN_TEST_TYPE_RSS},         {0x40000, DGN_TEST_TYPE_FIVE_TUPLE_FILTERS}};
    for (const auto& f : kByFeature)
        if (PaxIsFeatureSupported(h, f.Features)) list.Add(f.Code);
    if (m >= GQB_LIB_FELME)
        for (uint32_t code :
             {DGN_TEST_TYPE_SCTP_TX_CRC, DGN_TEST_TYPE_SCTP_RX_CRC, DGN_TEST_TYPE_WAKE_UP_FILTERS})
            list.Add(code);
    if (m == GQB_LIB_TELVA) list.Add(DGN_TEST_TYPE_HW_ALARMS);
    if (m > GQB_LIB_FELME && m != GQB_LIB_TELVO && mode == kCopperMode) list.Add(DGN_TEST_TYPE_EEE);
    if (m == GQB_LIB_SABRI)
        for (uint32_t code :
             {DGN_TEST_TYPE_SHADOW_RAM, DGN_TEST_TYPE_DMA_COALESCING, DGN_TEST_TYPE_NVM_SECURITY,
              DGN_TEST_TYPE_QAV_ONE_QUEUE, DGN_TEST_TYPE_QAV_TWO_QUEUES,
              DGN_TEST_TYPE_QAV_CONSTANT_INTERVALS, DGN_TEST_TYPE_QAV_MIXED_QUEUES})
            list.Add(code);
    return list.Finish(count);
}

// Writes just these five fields. The structure's Size and its other members stay as the caller set
// them, so the caller must initialise the structure before this call.
PaxStatus _DgnGbmGetDefaultLinkSettings(DGN_ADAPTER_NODE* node, PaxLinkSettings* link) {
    if (node == nullptr || link == nullptr) return PAX_INVALID_PARAMETER;
    link->AutoNegEnabled = 1;
    link->AutoNegAdvertisedSpeedDuplex = 0x2F;
    link->AutoNegAdvertisedFlowControl = 1;
    link->ForcedSpeedDuplex = 0;
    link->LoopbackMode = PAX_LOOPBACK_MODE_NONE;
    return PAX_SUCCESS;
}

// The packet counts are updated first, so that the total copied into the node is the one that
// stands after the update. Without a block of this family PacketsSent keeps its old value and the
// call still succeeds.
PaxStatus _DgnGbmUpdateStatistics(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* /*params*/) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxUpdatePacketCounts(node->AdapterHandle, 1, 0);
    if (const PaxGbmPrivateBlock* block = _DgnGbmBlock(node->AdapterHandle))
        node->Statistics.PacketsSent = block->Statistics[PAX_GBM_TOTAL_GOOD_PACKETS_TRANSMITTED];
    return PAX_SUCCESS;
}

// The statistics are read into the node's scratch buffer, which must hold at least
// PAX_GBM_STATISTICS_SIZE bytes, and then copied into an array of 64-bit totals, so the buffer
// needs no particular alignment. The three results are stored whatever the read returned; a caller
// should look at the status before using them.
PaxStatus _DgnGbmGetIeeeStatistics(DGN_ADAPTER_NODE* node, DGN_IEEE_STATISTICS* statistics) {
    if (node == nullptr || statistics == nullptr) return PAX_INVALID_PARAMETER;
    if (node->FamilyScratch == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    const PaxStatus status =
        PaxGetAdapterStatistics(node->AdapterHandle, node->FamilyScratch, PAX_GBM_STATISTICS_SIZE);
    uint64_t totals[PAX_GBM_STATISTICS_COUNT];
    std::memcpy(totals, node->FamilyScratch, sizeof totals);
    // The good packets received, the CRC errors and the missed packets of the record.
    statistics->GoodPacketsReceived = totals[26];
    statistics->CrcErrors = totals[0];
    statistics->MissedPackets = totals[4];
    return status;
}

// Returns the total kept in the private block without reading the hardware, so it is as fresh as
// the last statistics update.
PaxStatus _DgnGbmGet64BitTxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter) {
    const PaxGbmPrivateBlock* block = node != nullptr ? _DgnGbmBlock(node->AdapterHandle) : nullptr;
    if (block == nullptr || counter == nullptr) return PAX_INVALID_PARAMETER;
    *counter = block->Statistics[PAX_GBM_TOTAL_GOOD_OCTETS_TRANSMITTED];
    return PAX_SUCCESS;
}

PaxStatus _DgnGbmGet64BitRxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter) {
    const PaxGbmPrivateBlock* block = node != nullptr ? _DgnGbmBlock(node->AdapterHandle) : nullptr;
    if (block == nullptr || counter == nullptr) return PAX_INVALID_PARAMETER;
    *counter = block->Statistics[PAX_GBM_TOTAL_GOOD_OCTETS_RECEIVED];
    return PAX_SUCCESS;
}

// Writes one word to mailbox 0 and reads one word back through the same chip record; neither the
// virtual function's node nor the cancel flag is used. The verdict rests on the word alone. It
// starts at 0, so a read that stores nothing is judged as 0.
PaxStatus _DgnGbmTestIovMailbox(DGN_ADAPTER_NODE* node, DGN_ADAPTER_NODE* /*virtualFunction*/,
                                uint32_t* /*cancel*/) {
    PaxGbmPrivateBlock* block = node != nullptr ? _DgnGbmBlock(node->AdapterHandle) : nullptr;
    if (block == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(kLine, "\n_DgnGbmTestIovMailbox Testing VF Mailbox\n");
    PaxPrintDebugMessage(kLine, " Sending message 0xDEADBEEF from PF to VF0\n");
    uint32_t message = DGN_IOV_MAILBOX_WORD;
    gqb_write_mbx(&block->Hw, &message, 1, 0);
    PaxPrintDebugMessage(kLine, " Receiving message on VF\n");
    uint32_t word = 0;
    gqb_read_mbx(&block->Hw, &word, 1, 0);
    return _DgnJudgeMailboxWord(word);
}

PaxStatus _DgnGbmSctpCrcCheck(DGN_ADAPTER_NODE* node, uint32_t status, uint32_t /*unused1*/,
                              uint32_t extended, uint32_t /*unused2*/, uint32_t expected,
                              void* frame, uint32_t pass) {
    const PaxStatus failed = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    if (node == nullptr || frame == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    if (PaxGetAdapterMacType(h) < GQB_LIB_FELME) return failed;
    if ((status & (1u << 10)) == 0) {
        PaxPrintDebugMessage(kLine, "SCTP packet is not recognized.\n");
        return failed;
    }
    constexpr uint32_t kCrcError = 0x20000000;
    // An exact comparison, not a bit test: the transmit CRC is judged only when 0x200000 is the
    // sole enabled feature. Offset 42 is where the checksum of an SCTP header lies in an untagged
    // Ethernet frame with a 20-byte IPv4 header: 14 + 20 + 8.
    if (PaxGetEnabledFeatures(h) == 0x200000)
        return _DgnJudgeSctpTxCrc(static_cast<const uint8_t*>(frame) + 42, expected,
                                  (extended & kCrcError) != 0);
    if ((extended & (1u << 5)) == 0) {
        PaxPrintDebugMessage(kLine, "TestPass 0: SCTP Rx Checksum wasn't enabled.\n");
        return failed;
    }
    return _DgnJudgeSctpCrcErrorBit(pass, (extended & kCrcError) != 0);
}

// Fills one filter per tuple slot of the adapter, so the caller's table must have room for
// PaxGetFilterCount entries. Addresses and ports differ from entry to entry, and the queues are
// used in turn.
PaxStatus _DgnGbmFiveTupleSetup(DGN_ADAPTER_NODE* node, void* configuration) {
    auto* config = static_cast<PaxTupleFilterConfiguration*>(configuration);
    if (node == nullptr || config == nullptr || config->Table == nullptr)
        return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t n = PaxGetFilterCount(h, PAX_FILTER_KIND_TUPLE);
    uint32_t q = PaxGetReceiveQueueCount(h);
    // Guards the remainder taken with q below against a division by zero.
    if (q == 0) q = 1;
    config->AllowedProtocols = 7;
    auto* entries = static_cast<PaxTupleFilterPair*>(config->Table);
    for (uint32_t i = 0; i < n; ++i) {
        PaxTupleFilterPair& e = entries[i];
        // The selector cycles through 1 to 7 and fixes the mask: entry 0 gets selector 1 and mask
        // 16, entry 1 selector 2 and mask 8, entry 6 selector 7 and mask 0. The protocol index
        // follows i % 3, except that selectors 1, 2, 3 and 6 demand a fixed one. It stays within 0
        // to 2.
        const uint32_t selector = i % 7 + 1;
        const uint8_t mask = selector == 7 ? 0 : selector == 2 || selector == 3 ? 8 : 16;
        uint8_t protocol = static_cast<uint8_t>(i % 3);
        if (selector == 1) protocol = 0;
        if (selector == 2 || selector == 6) protocol = 1;
        if (selector == 3) protocol = 2;
        e.SourceValue = i + 1;
        e.DestinationValue = i + 257;
        e.DestinationPort = static_cast<uint16_t>(i + 1);
        // This field takes the protocol index; the selector itself goes into Reserved[2] below.
        e.Selector = protocol;
        // Queue, mask, selector and enable bytes follow the protocol index.
        e.Reserved[0] = static_cast<uint8_t>(i % q);
        e.Reserved[1] = mask;
        e.Reserved[2] = static_cast<uint8_t>(selector);
        e.Reserved[3] = 1;
    }
    return PaxSetTupleFilterConfiguration(h, config, 1);
}
