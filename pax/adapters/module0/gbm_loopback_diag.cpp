// The 1 GbE family's loopback tests: the loopback core of slot 3 with its retries, the loopback
// in one mode, the preconfigured loopbacks (with receive packet-buffer passes, a TSO pass, and
// the LAN-on-motherboard parts' single pass), the external loopback at 10, 100 and 1000 Mbit/s,
// the link speed of a test and the receive-checksum descriptor check.
#include <cstring>

#include "chipcode/gqb/gqb_ids.h"
#include "dgn/src/dgnchecksum.h"
#include "dgn/src/dgndispatch.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnfamilytests.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module0/gbm_diag_tests.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
// PacketsToSend divided by this gives both the pass count and the retry limit of _DgnGbmLoopback:
// 25000 packets give 5 of each, before the lower bounds set there.
constexpr uint32_t kBlock = 5000;
constexpr uint32_t kRctl = 0x0100;
constexpr uint32_t kRctlStoreBad = 1u << 2, kRctlUnicastPromiscuous = 1u << 4,
                   kRctlBroadcastAccept = 1u << 15;
constexpr uint32_t kCtrl = 0x0000;
constexpr uint32_t kPba = 0x1000;
constexpr uint32_t kTsoFeature = 0x2000;
constexpr uint32_t kMediaCopper = 0, kMediaSerdes = 3;
constexpr uint32_t kSgmii = 3;
constexpr uint32_t kForcedGigabit = 0x8000;

bool Cancelled(const uint32_t* cancel) {
    // The flag is polled while another thread may set it, hence the atomic acquire load. A null
    // pointer means the run can't be cancelled, and a value other than 1 does not count as a
    // cancel.
    return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_ACQUIRE) == 1;
}

uint32_t MacId(PaxAdapterHandle h) {
    return PaxGetAdapterMacType(h);
}

uint32_t PhyType(PaxAdapterHandle h) {
    // An adapter without a private block reports type 0, which keeps the callers free of a null
    // check.
    const PaxGbmPrivateBlock* block = _DgnGbmBlock(h);
    return block != nullptr ? block->Hw.phy.type : 0;
}

bool LanOnMotherboardWendal(uint32_t m) {
    // Both ends belong to the range, so this rests on the numeric order of the GQB_LIB ids: an id
    // added between the two is taken for one of these parts.
    return m >= GQB_LIB_WENDALLAN && m <= GQB_LIB_KOSRLAN;
}

// The parameter record of the preconfigured loopbacks.
DGN_TXRX_PARAMETERS PreconfiguredSet(PaxAdapterHandle h, uint32_t maxRandom) {
    DGN_TXRX_PARAMETERS p = _DgnPreconfiguredLoopbackParameters();
    const PaxGbmPrivateBlock* block = _DgnGbmBlock(h);
    // A short run sends 500 packets, less than one kBlock, so _DgnGbmLoopback rounds its pass
    // count up to 1.
    if (block != nullptr && block->ShortRunTests != 0) p.PacketsToSend = 500;
    p.MaxRandomPacketSize = maxRandom;
    return p;
}

// The TSO pass: only TSO enabled, the TCP frame format, no reset by the entry point. The
// enabled features the pass found, to give back afterwards.
uint32_t PrepareTso(PaxAdapterHandle h, DGN_TXRX_PARAMETERS* p, bool descriptorType) {
    // The features are read before the reset and the change, since the caller can restore only
    // what was noted here. Each caller pairs this function with PaxSetEnabledFeatures(h, kept)
    // once its loopback has returned.
    const uint32_t kept = PaxGetEnabledFeatures(h);
    PaxResetAdapter(h);
    PaxSetEnabledFeatures(h, kTsoFeature);
    if (descriptorType) PaxSetTxDescriptorType(h, 1);
    // The reset was done above, ahead of the feature and descriptor settings. The flag keeps the
    // entry point from resetting the adapter again on top of them.
    p->DontResetAdapter = 1;
    p->PacketFormat = 0xFF060001;
    PaxPrintDebugMessage(kLine, "Running Loopback with TSO enabled\n");
    return kept;
}

}  // namespace

// Runs the lock-step transmit and receive test on a link already put into the loopback mode that
// link asks for, and starts over after a missing packet. The caller's params record is changed on
// the way (queue, packet sizes, StopOnDescWbError), so a caller that reuses it must expect the new
// values. A null link stands for the adapter's current settings, and the tests of a single mode
// reach this function through _DgnLoopbackInMode.
PaxStatus _DgnGbmLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                          PaxLinkSettings* link, uint16_t length, void* buffer, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t m = MacId(h);
    // The limit is at least 3: 10000 packets give 2, raised to 3, while 25000 give 5.
    uint32_t retryLimit = static_cast<uint32_t>(params->PacketsToSend) / kBlock;
    if (retryLimit <= 3) retryLimit = 3;
    if (params->GenerateRandomPacketData || params->GenerateRandomPayloadData)
        _DgnShuffleByteTable(node, 0);
    params->TxQueueNumber = DGN_ROUND_ROBIN_QUEUE;
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    // Revision 0 of these parts runs with one queue and fixed sizes in place of the round robin
    // set just above, so this block must come after that line. The 2048 bytes per transmit are
    // twice the packet size of 1024.
    if (m >= GQB_LIB_SABRI && adapter != nullptr && adapter->RevisionId == 0) {
        params->TxQueueNumber = 0;
        params->GenerateRandomPacketSize = params->GenerateRandomPacketData = 0;
        params->ConfirmEveryTransmit = 0;
        params->PacketSize = 1024;
        params->BytesPerTransmit = 2048;
    }
    // The address is read afresh into the node because the lock-step test below is given
    // node->MacAddress.
    PaxReadAdapterMacAddress(h, node->MacAddress);
    // Declared outside the branch because link may point to it until the last restart in the loop
    // below.
    PaxLinkSettings current{};
    if (link == nullptr) {
        current.Size = sizeof current;
        PaxGetLinkSettings(h, &current);
        link = &current;
    }
    PaxLinkState state{};
    state.Size = sizeof state;
    // The reset applies the settings and reports in state what the link reached. The mode is
    // compared afterwards, since frames sent without the loopback in place would not come back.
    PaxResetLink(h, link, &state);
    if (params->ClearStatsCounts == 1) DgnClearStatistics(node);
    if (state.LoopbackMode != link->LoopbackMode) {
        PaxPrintDebugMessage(kFailure,
                             "Failing loopbackmode because loopback state could not be "
                             "established\n");
        PaxPrintDebugMessage(kFailure, "Asked for loopback mode %x got %x\n", link->LoopbackMode,
                             state.LoopbackMode);
        return _DgnMakeStatus(DGN_LOOPBACK_MODE_ERROR);
    }
    // Counts below 5000 divide to 0 and would skip the loop altogether, so they get one pass. A
    // run without a packet limit gets one as well, as the division would make a huge count of it.
    uint64_t blocks = params->PacketsToSend / kBlock;
    if (blocks == 0 || params->PacketsToSend == DGN_NO_PACKET_LIMIT) blocks = 1;
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
    DGN_ADAPTER_STATISTICS& stats = node->Statistics;
    PaxStatus result = PAX_SUCCESS;
    uint32_t retries = 0;
    // The loop goes round again just for a missing packet. Any other result, success included,
    // leaves it after that pass, so blocks bounds the attempts and does not split the packets
    // among them.
    for (uint64_t i = 0; i < blocks && stats.PacketsSent < params->PacketsToSend; ++i) {
        uint32_t rctl = 0;
        PaxReadMacRegister32(h, kRctl, &rctl);
        // Unicast promiscuous and broadcast accept go off so that foreign frames are not taken for
        // the test's own, and store-bad goes on so that damaged frames reach the check. A value of
        // 0x8012 becomes 0x0006. It is written again in each pass because the adapter is restarted
        // between passes.
        rctl = (rctl & ~(kRctlUnicastPromiscuous | kRctlBroadcastAccept)) | kRctlStoreBad;
        PaxWriteMacRegister32(h, kRctl, rctl);
        if (PhyType(h) == gqb_phy_palq) PaxSleepMilliseconds(2000);
        if (m == GQB_LIB_WENDALLAN || m == GQB_LIB_WENDIXLAN) params->StopOnDescWbError = 0;
        result = _DgnGenericTestTransmitAndReceiveLockStep(node, params, node->MacAddress, length,
                                                           buffer, cancel);
        // i is the number of the pass, from 0. With ContinueOnMissingPacket off and a maximum of
        // 2, misses in passes 0, 1 and 2 are tolerated and a miss in pass 3 ends the run.
        if (result != DGN_EXPECTED_PACKET_NOT_RECEIVED || Cancelled(cancel) ||
            (!params->ContinueOnMissingPacket && i > params->DiagTestMaxMissingPackets))
            break;
        // result still holds the missing-packet status here, so leaving the loop on hardware
        // errors reports a failure.
        if (params->StopOnHwStatError == 1 &&
            _DgnHardwareErrorsAbove(node, params,
                                    "_DgnGbmLoopback returning error due to HW errors (CRC or "
                                    "Alignment errors)\n"))
            break;
        PaxPrintDebugMessage(kLine, "_DgnGbmLoopback resetting and continuing. Packets Sent: %d\n",
                             static_cast<int>(stats.PacketsSent));
        _DgnStartAdapterForTest(node, params, link, 1);
        // The lost packets are taken out of the sent count. With 700 sent and 699 received the
        // next pass starts from 699 on both sides, and the loop condition above does not count the
        // lost one as done.
        stats.PacketsSent = stats.PacketsReceived;
        if (++retries > retryLimit) {
            PaxPrintDebugMessage(kFailure,
                                 "_DgnGbmLoopback - too many times a packet was expected and not "
                                 "received.\n");
            break;
        }
    }
    // Frames still under way get 5 ms to land before both units are switched off.
    PaxSleepMilliseconds(5);
    PaxSetTransmitUnit(h, false);
    PaxSetReceiveUnit(h, false);
    // FamilyScratch is optional, but where it is set it must hold PAX_GBM_STATISTICS_SIZE bytes.
    if (node->FamilyScratch != nullptr)
        PaxGetAdapterStatistics(h, node->FamilyScratch, PAX_GBM_STATISTICS_SIZE);
    // A PacketsToSend of 0 gets one pass from the rounding above, yet 0 < 0 keeps the loop from
    // starting and result stays at success. This check turns such an empty run into an error.
    if (result == PAX_SUCCESS && stats.PacketsSent == 0) {
        PaxPrintDebugMessage(kFailure, "_DgnGbmLoopback: Zero packets sent\n");
        return _DgnMakeStatus(DGN_NO_PACKETS_TRANSFERRED);
    }
    return result;
}

// The shared helper receives _DgnGbmLoopback as the function to run. The three wrappers below
// differ in the mode constant alone.
PaxStatus _DgnGbmTestLoopbackMode(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  PaxLinkSettings* link, uint16_t length, void* buffer,
                                  uint32_t* cancel, uint32_t mode) {
    return _DgnLoopbackInMode(node, params, link, length, buffer, cancel, mode, _DgnGbmLoopback);
}

PaxStatus _DgnGbmTestPhyLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint16_t length, void* buffer,
                                 uint32_t* cancel) {
    return _DgnGbmTestLoopbackMode(node, params, link, length, buffer, cancel,
                                   PAX_LOOPBACK_MODE_PHY);
}

PaxStatus _DgnGbmTestMacLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint16_t length, void* buffer,
                                 uint32_t* cancel) {
    return _DgnGbmTestLoopbackMode(node, params, link, length, buffer, cancel,
                                   PAX_LOOPBACK_MODE_MAC);
}

PaxStatus _DgnGbmTestTcvrLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  PaxLinkSettings* link, uint16_t length, void* buffer,
                                  uint32_t* cancel) {
    return _DgnGbmTestLoopbackMode(node, params, link, length, buffer, cancel,
                                   PAX_LOOPBACK_MODE_TRANSCEIVER);
}

// ---- Preconfigured loopbacks ----------------------------------------------------------------

PaxStatus _DgnGbmSetRxPacketBuffer(DGN_ADAPTER_NODE* node, uint8_t maximum) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t index = 0;
    // The pop needs the index the push handed back, so it is done only after a push that
    // succeeded. Otherwise it could remove a mask that belongs to someone else.
    const bool pushed = PaxPushDebugMask(0, PAX_DEBUG_INITIALIZATION, &index, 1) == PAX_SUCCESS;
    PaxPrintDebugMessage(kLine,
                         maximum ? "Setting PBA to max for RX\n" : "Setting PBA to min for RX\n");
    // The allocation code is 2 for the maximum and 1 for the minimum. Any nonzero argument asks
    // for the maximum.
    const PaxStatus status = _PaxGbmSetPacketBufferAllocation(node->AdapterHandle, maximum ? 2 : 1);
    if (pushed) PaxPopDebugMask(0, index);
    return status;
}

// These parts get a single loopback without packet-buffer passes and with random sizes up to 1024,
// where the general function uses 4096. Just a phy of exactly 1 selects the PHY loopback, and
// other values run the MAC loopback.
PaxStatus _DgnWendalPerformPreconfiguredLoopbackTest(DGN_ADAPTER_NODE* node, uint8_t phy,
                                                     uint8_t tso, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "_DgnWendalPerformPreconfiguredLoopbackTest\n");
    DGN_TXRX_PARAMETERS p = PreconfiguredSet(h, 1024);
    uint32_t kept = 0;
    // A TSO request on an adapter without the feature turns into a plain loopback and is not an
    // error.
    const bool withTso = tso != 0 && (PaxGetSupportedFeatures(h) & kTsoFeature) != 0;
    if (withTso) kept = PrepareTso(h, &p, true);
    const PaxStatus result = phy == 1 ? DgnTestPhyLoopback(node, p, nullptr, 0, nullptr, cancel)
                                      : DgnTestMacLoopback(node, p, nullptr, 0, nullptr, cancel);
    PaxPrintDebugMessage(kLine, "Loopback function returned %08x\n", result);
    if (withTso) PaxSetEnabledFeatures(h, kept);
    return result;
}

// Runs up to two loopbacks, first with the smallest receive packet buffer and then with the
// largest, the second one with TSO where asked for and supported. The LAN-on-motherboard parts
// leave for their own function before any register is touched.
PaxStatus _DgnGbmPerformPreconfiguredLoopbackTest(DGN_ADAPTER_NODE* node, uint8_t phy, uint8_t tso,
                                                  uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t m = MacId(h);
    if (LanOnMotherboardWendal(m))
        return _DgnWendalPerformPreconfiguredLoopbackTest(node, phy, tso, cancel);
    PaxPrintDebugMessage(kLine, "_DgnGbmPerformPreconfiguredLoopbackTest\n");
    DGN_TXRX_PARAMETERS base = PreconfiguredSet(h, 4096);
    const uint32_t media = PaxGetMediaType(h);
    if (m >= GQB_LIB_FELME) {
        PaxLinkState state{};
        state.Size = sizeof state;
        PaxGetLinkState(h, &state);
        // Two cases fall back to the MAC loopback on the newer parts: an SGMII link on media other
        // than copper, and a SerDes link that is not up. The result is then that of the MAC
        // loopback although the caller asked for the PHY.
        if (PaxGetLinkMode(h) == kSgmii && media != kMediaCopper) {
            PaxPrintDebugMessage(kLine, "PHY loopback not supported - forcing MAC loopback");
            phy = 0;
        } else if (state.LinkEstablished != 1 && media == kMediaSerdes) {
            PaxPrintDebugMessage(kLine, "Link not found - forcing MAC loopback");
            phy = 0;
        }
    }
    uint32_t savedPba = 0;
    // Saved before the passes change the packet-buffer split, and written back at the end under
    // the same condition. The two conditions must stay alike, since savedPba is 0 for the other
    // parts.
    if (m < GQB_LIB_FELKU) PaxReadMacRegister32(h, kPba, &savedPba);
    PaxStatus result = PAX_SUCCESS;
    // Parts below GQB_LIB_DORNE start at pass 1 and so run one loopback with the buffer left as it
    // is. The others run pass 0 with the minimum and pass 1 with the maximum.
    for (uint32_t pass = m < GQB_LIB_DORNE ? 1 : 0; pass < 2; ++pass) {
        if (m >= GQB_LIB_DORNE) _DgnGbmSetRxPacketBuffer(node, pass == 1);
        // Each pass starts from a fresh copy, because PrepareTso changes the packet format and the
        // reset flag in it.
        DGN_TXRX_PARAMETERS p = base;
        uint32_t kept = 0;
        const bool withTso =
            pass == 1 && tso != 0 && (PaxGetSupportedFeatures(h) & kTsoFeature) != 0;
        if (withTso) kept = PrepareTso(h, &p, m >= GQB_LIB_FELKA);
        result =
            _DgnRunPreconfiguredLoopback(node, p, phy, phy == 1 && media != kMediaCopper, cancel);
        // The features go back before the result is looked at, so a failed pass restores them too.
        if (withTso) PaxSetEnabledFeatures(h, kept);
        if (pass == 0 && result != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure,
                                 "Not running second pass because first pass failed 0x%08x - %s\n",
                                 result, PaxGetStatusCodeText(result));
            break;
        }
    }
    if (!(result == PAX_SUCCESS && tso != 0 && m >= GQB_LIB_UVAZLAN))
        PaxPrintDebugMessage(kLine, "Qsplit test not supported\n");
    PaxPrintDebugMessage(kLine, "Restoring original PBA value of 0x%08x\n", savedPba);
    if (m < GQB_LIB_FELKU) {
        uint32_t now = 0;
        // Read again first, so the register is written only if the passes left another value in
        // it.
        PaxReadMacRegister32(h, kPba, &now);
        if (now != savedPba) PaxWriteMacRegister32(h, kPba, savedPba);
    }
    return result;
}

PaxStatus _DgnGbmPreconfiguredLoopbackTest(DGN_ADAPTER_NODE* node, uint32_t phy, uint32_t* cancel) {
    // Only the low byte of phy goes on, and a 1 there asks for the PHY loopback.
    return _DgnGbmPerformPreconfiguredLoopbackTest(node, static_cast<uint8_t>(phy), 0, cancel);
}

PaxStatus _DgnGbmPreconfiguredTsoLoopbackTest(DGN_ADAPTER_NODE* node, uint32_t phy,
                                              uint32_t* cancel) {
    return _DgnGbmPerformPreconfiguredLoopbackTest(node, static_cast<uint8_t>(phy), 1, cancel);
}

// ---- External loopback ------------------------------------------------------------------------

PaxStatus _DgnGbmExternalLoopbackAtSpeed(DGN_ADAPTER_NODE* node, uint32_t mbps, uint32_t count,
                                         char* text, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t m = MacId(node->AdapterHandle);
    DGN_EXTERNAL_SPEED speed{};
    speed.Mbps = mbps;
    // Any speed other than 10 and 100 takes the gigabit bits, so the caller has to pass one of the
    // three known speeds.
    speed.SpeedBits = mbps == 10    ? PAX_LINK_10_FULL
                      : mbps == 100 ? PAX_LINK_100_FULL
                                    : kForcedGigabit;
    speed.PacketFormat = LanOnMotherboardWendal(m) ? 0xFF030004 : 0xFF020000;
    return _DgnExternalLoopbackAtSpeed(node, speed, count, text, cancel);
}

// counts is not read as a parameter record: its first three 32-bit words are the packet counts for
// 10, 100 and 1000 Mbit/s, in that order. Words of 500, 0 and 1000 run 10 and 1000 Mbit/s and skip
// 100.
PaxStatus _DgnGbmTestExternalLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* counts,
                                      char* text, uint32_t* cancel) {
    _DgnMakeStatus(DGN_LOOPBACK_FAILED);
    if (node == nullptr || counts == nullptr) return PAX_INVALID_PARAMETER;
    // Copied out with memcpy because the memory is read as another type than its pointer says, and
    // because n[2] may be cleared below without touching the caller's record.
    uint32_t n[3];
    std::memcpy(n, counts, sizeof n);
    if (n[0] == 0 && n[1] == 0 && n[2] == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE | PAX_DEBUG_SDK_FUNCTION,
                             "Incorrect number of packets set for all supported speeds");
        return PAX_INVALID_PARAMETER;
    }
    _DgnClearResultText(text);
    if (MacId(node->AdapterHandle) < 11) {
        PaxPrintDebugMessage(kLine,
                             "Adapter does not support 1gb external loopback. Setting 1gb packet "
                             "count to 0\n");
        n[2] = 0;
    }
    static const struct {
        uint32_t Mbps;
        const char* Name;
    } kSpeeds[] = {{10, "10mbit"}, {100, "100mbit"}, {1000, "1000mbit"}};
    // The speeds run from slow to fast, and the first failure ends the test with that speed's
    // status. The text was cleared once before the loop, not between speeds.
    for (int i = 0; i < 3; ++i) {
        if (n[i] == 0) {
            PaxPrintDebugMessage(kLine, "External loopback at %s requested 0 packets - skipping.\n",
                                 kSpeeds[i].Name);
            continue;
        }
        PaxPrintDebugMessage(kLine, "External loopback at %s running.\n", kSpeeds[i].Name);
        const PaxStatus status =
            _DgnGbmExternalLoopbackAtSpeed(node, kSpeeds[i].Mbps, n[i], text, cancel);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure, "External loopback at %s failed. Quitting\n",
                                 kSpeeds[i].Name);
            return status;
        }
    }
    return PAX_SUCCESS;
}

// ---- Link speed and the receive-checksum descriptor ----------------------------------------

PaxStatus _DgnGbmSetLinkSpeedForTest(DGN_ADAPTER_NODE* node, uint32_t mbps,
                                     DGN_TXRX_PARAMETERS* /*params*/) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxLinkSettings link{};
    link.Size = sizeof link;
    PaxGetLinkSettings(h, &link);
    PaxStartAdapter(h);
    // Writes the PHY's control register twice, first with the reset bit 15 set and then the same
    // value without it, with 10 ms after each for the PHY to settle. The MAC follows last, so that
    // both ends are set to the same speed.
    auto force = [&](uint16_t reset, uint16_t control, uint32_t speedBits) {
        PaxWritePhyRegister16(h, 0, reset);
        PaxSleepMilliseconds(10);
        PaxWritePhyRegister16(h, 0, control);
        PaxSleepMilliseconds(10);
        uint32_t ctrl = 0;
        PaxReadMacRegister32(h, kCtrl, &ctrl);
        // Bits 8 and 9 are cleared before the new bits go in, so an old speed can't mix with the
        // new one. 0x1841 leaves both at 0, while 0x1941 sets bit 8.
        PaxWriteMacRegister32(h, kCtrl, (ctrl & ~0x300u) | speedBits);
    };
    if (mbps == 10) {
        force(0x8100, 0x0100, 0x1841);
    } else if (mbps == 100) {
        force(0xA100, 0x2100, 0x1941);
    } else if (mbps == 1000) {
        // Gigabit is not forced through the registers: the link settings read at the top are
        // changed to the forced speed with PHY loopback and applied by a link reset.
        link.ForcedSpeedDuplex = kForcedGigabit;
        link.LoopbackMode = PAX_LOOPBACK_MODE_PHY;
        PaxLinkState state{};
        state.Size = sizeof state;
        PaxResetLink(h, &link, &state);
    } else {
        return PAX_NOT_IMPLEMENTED;
    }
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
    // Cleared last, so the frames counted from here on belong to the test.
    DgnClearStatistics(node);
    return PAX_SUCCESS;
}

PaxStatus _DgnGbmCheckRxChecksumDescriptor(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           void* /*wait*/, uint8_t* passed) {
    // The wait argument is ignored. The shared legacy-descriptor check gets the bit to look at and
    // stores its verdict through passed.
    return _DgnCheckLegacyRxChecksumDescriptor(node, params, 1u << 6, passed);
}
