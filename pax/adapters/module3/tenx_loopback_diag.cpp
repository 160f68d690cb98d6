// The 10 GbE family's loopback tests and small hooks: the loopback core of slot 3 with its
// retries, the loopback in one mode, the preconfigured loopbacks, the external loopback at every
// speed the port can, the list of test types the port supports, the default link settings of a
// test, and the statistics and counter hooks.
#include <cstring>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_phy.h"
#include "dgn/src/dgndispatch.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnfamilytests.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module3/tenx_diag_tests.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_i_port.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
// Carries both debug bits, so a failure line belongs to the diagnostic class as well as the
// failure class.
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
// One restart is granted for each full block of this many packets; see retryLimit in
// _DgnTenxLoopback.
constexpr uint32_t kBlock = 5000;
constexpr uint32_t kMediaCopper = 0, kMediaFiber = 1;
constexpr uint32_t kVirtualFunctionChip = 100;
constexpr uint32_t kTimeSyncFeature = 0x10000;
// The ports the list of supported tests tells apart by device id: each with the id under which
// the chip maker publishes it beside the made-up id this system gives it (tenx_devids.h), so that
// a reader who knows a port by the maker's id finds its row here.
enum class TenxListedRule {
    kOwnExternalLoopback,  // lists the external loopback whatever its media
    kNoTimeSync,           // lists no time sync test
};
struct TenxListedPort {
    uint16_t MakerId;   // the maker's published device id
    uint16_t DeviceId;  // this system's device id of the same port
    TenxListedRule Rule;
};
// Lookups compare DeviceId and Rule only. MakerId takes no part in them, so a row must carry this
// system's id to have an effect.
constexpr TenxListedPort kListedPorts[] = {
    {0x10FC, 0x3A17, TenxListedRule::kOwnExternalLoopback},  // tarke XAUI (CX4) port
    {0x15AC, 0x3A4D, TenxListedRule::kNoTimeSync},  // YorvaEM_x copper, external PHY behind I2C
};

// The rule must match too: a port listed under one rule is not found under the other.
bool Listed(uint16_t deviceId, TenxListedRule rule) {
    for (const TenxListedPort& port : kListedPorts)
        if (port.DeviceId == deviceId && port.Rule == rule) return true;
    return false;
}

// Counters of the family's statistics record (64-bit, counter n at byte 8n).
constexpr uint32_t kCrcErrors = 0, kIllegalByteErrors = 1, kByteErrors = 2, kFirstMissed = 5;
// The missed-packet counters are eight in a row, 5 to 12, and are summed by
// _DgnTenxGetIeeeStatistics.
constexpr uint32_t kMissedCounters = 8, kFragments = 73;
constexpr uint32_t kOctetsReceived = 62, kOctetsTransmitted = 63;
constexpr uint32_t kPacketsReceived = 80, kPacketsTransmitted = 81;

// A null pointer means the caller cannot cancel, and only the value 1 counts as a request. The
// atomic load lets another thread set the flag while a test is running.
bool Cancelled(const uint32_t* cancel) {
    return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_ACQUIRE) == 1;
}

// The release slot identifies the family: only an adapter whose slot points to this family's
// function may have its private data read as this family's. Code here that reaches the hardware
// structure or the interface record through a handle checks this first.
bool TenGigabitPort(PaxAdapterHandle h) {
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    return adapter != nullptr && adapter->Slots.ReleaseAdapter == _PaxTenxReleaseAdapter &&
           adapter->PrivateData != nullptr;
}

// Only the low 16 bits of the MAC type name the chip, so the upper half is masked off before
// comparing.
bool VirtualFunction(PaxAdapterHandle h) {
    return (PaxGetAdapterMacType(h) & 0xFFFF) == kVirtualFunctionChip;
}

// Copies the counter out of the statistics record held in memory, so it is only as recent as the
// last update of that record. An adapter of another family yields 0. Counter 62, for example, is
// read from byte 496.
uint64_t Counter(PaxAdapterHandle h, uint32_t n) {
    if (!TenGigabitPort(h)) return 0;
    uint64_t value = 0;
    std::memcpy(&value, _PaxTenxInterface(h)->Statistics + 8 * n, sizeof value);
    return value;
}

}  // namespace

uint32_t _DgnTenxPhyType(PaxAdapterHandle handle) {
    return TenGigabitPort(handle) ? _PaxTenxHw(handle)->phy.type : TENX_PHY_UNKNOWN;
}

// ---- Loopback core and the modes ------------------------------------------------------------

PaxStatus _DgnTenxLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                           PaxLinkSettings* link, uint16_t length, void* buffer, uint32_t* cancel) {
    // The core that the loopback modes share: it resets the link in the requested mode, sends and
    // receives in lock step, and restarts the adapter when an expected packet is missing, up to a
    // limit. The link may be null, while the node and the parameters may not.
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    // The number of restarts allowed grows with the packet count but is at least 3. 10000 packets
    // give 2, raised to 3; 20000 give 4, which stays; 50000 give 10.
    uint32_t retryLimit = static_cast<uint32_t>(params->PacketsToSend) / kBlock;
    if (retryLimit < 4) retryLimit = 3;
    if (params->GenerateRandomPacketData || params->GenerateRandomPacketSize)
        _DgnShuffleByteTable(node, 0);
    // The lock-step test below is handed this address, so it is refreshed from the adapter before
    // any frame is built.
    PaxReadAdapterMacAddress(h, node->MacAddress);
    PaxLinkSettings current{};
    // Without settings from the caller, the port's present ones are used. The pointer then refers
    // to the local copy, which lives until the function returns, so later uses of link need no
    // null check.
    if (link == nullptr) {
        current.Size = sizeof current;
        PaxGetLinkSettings(h, &current);
        link = &current;
    }
    PaxLinkState state{};
    state.Size = sizeof state;
    PaxResetLink(h, link, &state);
    const uint32_t phy = _DgnTenxPhyType(h);
    // On these two PHY types the link reset is followed by clearing bit 11 of one PHY register.
    // The read before the write keeps the other bits of that register.
    if (phy == TENX_PHY_TNX || phy == TENX_PHY_BASE_T_1) {
        uint16_t control = 0;
        PaxReadPhyRegister16Ex(h, 1, 0, &control);
        PaxWritePhyRegister16Ex(h, 1, 0, static_cast<uint16_t>(control & ~0x0800));
    }
    // The counts are cleared before the loop, because the loop measures its progress and its end
    // by them.
    if (params->ClearStatsCounts) DgnClearStatistics(node);
    // The reset reports the mode it really reached. Sending in another mode would test the wrong
    // path, so the function leaves here, before the transmit and receive units are switched on.
    if (state.LoopbackMode != link->LoopbackMode) {
        PaxPrintDebugMessage(kFailure,
                             "Failing loopbackmode because loopback state could not be "
                             "established\n");
        return _DgnMakeStatus(DGN_LOOPBACK_MODE_ERROR);
    }
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
    DGN_ADAPTER_STATISTICS& stats = node->Statistics;
    PaxStatus result = PAX_SUCCESS;
    uint32_t retries = 0;
    // Each round sends until the lock-step test returns. Only a missing packet leads to another
    // round; success, any other error or a cancel request ends the loop.
    do {
        const uint64_t before = stats.PacketsSent;
        result = _DgnGenericTestTransmitAndReceiveLockStep(node, params, node->MacAddress, length,
                                                           buffer, cancel);
        if (result != DGN_EXPECTED_PACKET_NOT_RECEIVED || Cancelled(cancel)) break;
        // A round that sent fewer than two packets made no real progress, so restarting would only
        // repeat the same loss.
        if (stats.PacketsSent - before < 2 ||
            (!params->ContinueOnMissingPacket && retries > retryLimit))
            break;
        // When the caller asked for it, hardware errors above the limits end the test here, before
        // the restart.
        if (params->StopOnHwStatError &&
            _DgnHardwareErrorsAbove(node, params,
                                    "_DgnTenxLoopback returning error due to HW errors (CRC or "
                                    "Alignment errors)\n"))
            break;
        PaxPrintDebugMessage(kLine, "_DgnTenxLoopback resetting and continuing. Packets Sent: %d\n",
                             static_cast<int>(stats.PacketsSent));
        // The restart uses the same link settings, so the loopback mode is requested again before
        // sending goes on.
        _DgnStartAdapterForTest(node, params, link, 1);
        // The frames lost are sent again.
        stats.PacketsSent = stats.PacketsReceived;
        // With a limit of 3, three restarts go on to another round and the fourth missing packet
        // ends the test. The result still holds the missing-packet status at that point, so the
        // caller sees a failure.
        if (++retries > retryLimit) {
            PaxPrintDebugMessage(kFailure,
                                 "_DgnTenxLoopback - too many times a packet was expected and not "
                                 "received.\n");
            break;
        }
    } while (stats.PacketsSent < params->PacketsToSend);
    // Frames still under way get 5 ms before the units are switched off. Every way out of the loop
    // passes through here, so the units do not stay on after a failure.
    PaxSleepMilliseconds(5);
    PaxSetTransmitUnit(h, false);
    PaxSetReceiveUnit(h, false);
    // The statistics are saved for failed runs too, since this comes before the result is judged.
    // A node without a scratch buffer skips it.
    if (node->FamilyScratch != nullptr)
        PaxGetAdapterStatistics(h, node->FamilyScratch, PAX_TENX_STATISTICS_BYTES);
    if (result != PAX_SUCCESS) return result;
    // A run that reports success without having sent a packet proves nothing, so it is turned into
    // an error.
    if (stats.PacketsSent == 0) {
        PaxPrintDebugMessage(kFailure, "_DgnTenxLoopback: Zero packets sent\n");
        return _DgnMakeStatus(DGN_NO_PACKETS_TRANSFERRED);
    }
    return PAX_SUCCESS;
}

PaxStatus _DgnTenxTestLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                               PaxLinkSettings* link, uint16_t length, void* buffer,
                               uint32_t* cancel, uint32_t mode) {
    // The shared helper takes care of the mode and calls back _DgnTenxLoopback as this family's
    // core. The three wrappers below differ only in the mode they pass.
    return _DgnLoopbackInMode(node, params, link, length, buffer, cancel, mode, _DgnTenxLoopback);
}

PaxStatus _DgnTenxTestPhyLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  PaxLinkSettings* link, uint16_t length, void* buffer,
                                  uint32_t* cancel) {
    return _DgnTenxTestLoopback(node, params, link, length, buffer, cancel, PAX_LOOPBACK_MODE_PHY);
}

PaxStatus _DgnTenxTestMacLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  PaxLinkSettings* link, uint16_t length, void* buffer,
                                  uint32_t* cancel) {
    return _DgnTenxTestLoopback(node, params, link, length, buffer, cancel, PAX_LOOPBACK_MODE_MAC);
}

PaxStatus _DgnTenxTestTcvrLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                   PaxLinkSettings* link, uint16_t length, void* buffer,
                                   uint32_t* cancel) {
    return _DgnTenxTestLoopback(node, params, link, length, buffer, cancel,
                                PAX_LOOPBACK_MODE_TRANSCEIVER);
}

// ---- Preconfigured loopbacks ----------------------------------------------------------------

PaxStatus _DgnTenxPreconfiguredLoopbackTest(DGN_ADAPTER_NODE* node, uint8_t kind, uint8_t tso,
                                            uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    // The link settings are saved before either test can change them, and both paths come back to
    // the restore call at the end.
    PaxLinkSettings saved{};
    saved.Size = sizeof saved;
    PaxGetLinkSettings(h, &saved);
    PaxPrintDebugMessage(kLine, "_DgnTenxPreconfiguredLoopbackTest\n");
    const DGN_TXRX_PARAMETERS p = _DgnPreconfiguredLoopbackParameters();
    PaxStatus result;
    // The TSO path takes its setup from its own function; kind and the parameters in p play no
    // part in it.
    if (tso != 0) {
        result = DgnTestPreconfiguredTsoLoopback(node, cancel);
        PaxPrintDebugMessage(kLine, "TSO test function returned %08x\n", result);
    } else {
        // The last flag is true only for kind 1 on a port whose media is not copper.
        result = _DgnRunPreconfiguredLoopback(
            node, p, kind, kind == 1 && PaxGetMediaType(h) != kMediaCopper, cancel);
    }
    _DgnRestoreAfterPreconfiguredLoopback(h, saved);
    return result;
}

PaxStatus _DgnTenxPreconfiguredLoopback(DGN_ADAPTER_NODE* node, uint32_t kind, uint32_t* cancel) {
    // The kind is narrowed to one byte, so only values up to 255 arrive unchanged.
    return _DgnTenxPreconfiguredLoopbackTest(node, static_cast<uint8_t>(kind), 0, cancel);
}

PaxStatus _DgnTenxPreconfiguredTsoLoopback(DGN_ADAPTER_NODE* node, uint32_t kind,
                                           uint32_t* cancel) {
    return _DgnTenxPreconfiguredLoopbackTest(node, static_cast<uint8_t>(kind), 1, cancel);
}

// ---- External loopback ------------------------------------------------------------------------

namespace {

struct TenxSpeed {
    uint32_t Mbps;
    uint32_t Code;   // speed code of the link settings and the capability bit
    // The record has five 32-bit slots, and slot 3 belongs to no speed in this table.
    uint32_t Field;  // the packet count's place in the caller's record
};
// The order is also the test order, from the slowest speed to the fastest. 10000 Mbps takes its
// count from slot 4, not 3.
constexpr TenxSpeed kExternalSpeeds[] = {{10, PAX_LINK_10_FULL, 0},
                                         {100, PAX_LINK_100_FULL, 1},
                                         {1000, PAX_LINK_1000_FULL, 2},
                                         {10000, PAX_LINK_10000_FULL, 4}};

}  // namespace

PaxStatus _DgnTenxExternalLoopbackAtSpeed(DGN_ADAPTER_NODE* node, uint32_t mbps, uint32_t count,
                                          char* text, uint32_t* cancel) {
    DGN_EXTERNAL_SPEED speed{};
    speed.Mbps = mbps;
    // A speed outside the table keeps this value; a listed one replaces it with its link code, so
    // 1000 gives PAX_LINK_1000_FULL.
    speed.SpeedBits = 0x8000;
    for (const TenxSpeed& s : kExternalSpeeds)
        if (s.Mbps == mbps) speed.SpeedBits = s.Code;
    speed.PacketFormat = 0xFF020000;
    return _DgnExternalLoopbackAtSpeed(node, speed, count, text, cancel);
}

// Runs the external loopback at each speed that the port can do and for which the caller gave a
// packet count. The counts pointer is read as five plain 32-bit words, despite its type.
PaxStatus _DgnTenxExternalLoopbackTest(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* counts,
                                       char* text, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t capabilities = 0;
    PaxGetLinkCapabilities(node->AdapterHandle, &capabilities);
    // This stays the result when counts is null, when the counts are zero, or when no requested
    // speed is among the port's capabilities.
    PaxStatus status = PAX_INVALID_PARAMETER;
    if (counts != nullptr) {
        uint32_t n[5];
        std::memcpy(n, counts, sizeof n);
        // Slot 3 is left out of the check, since no speed reads it: a record with a count only
        // there is treated as empty.
        if (n[0] == 0 && n[1] == 0 && n[2] == 0 && n[4] == 0) {
            PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE | PAX_DEBUG_SDK_FUNCTION,
                                 "Incorrect number of packets set for all supported speeds");
        } else {
            // The text is cleared once, before the first speed, and the same buffer is then passed
            // to each of them.
            _DgnClearResultText(text);
            for (const TenxSpeed& s : kExternalSpeeds) {
                // With counts {0, 100, 0, 0, 50} on a port that can do only 1000 and 10000 Mbps,
                // the 100 Mbps entry is skipped and 50 packets are sent at 10000.
                if ((capabilities & s.Code) == 0 || n[s.Field] == 0) continue;
                status = _DgnTenxExternalLoopbackAtSpeed(node, s.Mbps, n[s.Field], text, cancel);
                // The first speed that fails ends the test, so its status is the one returned and
                // the faster speeds are not tried.
                if (status != PAX_SUCCESS) break;
            }
        }
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFailure, "Extlb returns: %s\n", PaxGetStatusCodeText(status));
    else
        PaxPrintDebugMessage(kLine, "ExternalLoopback test - successful.\n");
    return status;
}

// ---- Supported tests and hooks ------------------------------------------------------------------

PaxStatus _DgnTenxGetSupportedTests(DGN_ADAPTER_NODE* node, uint32_t* count, uint32_t* codes) {
    // Builds the list of test types from the MAC type, media, PHY and device id. The tests by <
    // and > depend on the numeric order of the MAC type constants, so the value given to a new
    // type decides which tests it is offered.
    if (node == nullptr || count == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t t = PaxGetAdapterMacType(h);
    // The incoming *count goes in as the list's size, and Finish is handed the same pointer at the
    // end, so the caller must set it before the call.
    DgnTestTypeList list{codes, *count, 0};
    // While PHY resets are blocked, only the EEPROM and register tests are offered, and the
    // function returns before it looks at anything else.
    if (PaxIsPhyResetBlocked(h)) {
        list.Add(DGN_TEST_TYPE_EEPROM);
        list.Add(DGN_TEST_TYPE_REGISTER);
        return list.Finish(count);
    }
    FlashInfo flash{};
    // Flash is listed only if the query succeeds and also reports a nonzero address slot.
    if (PaxGetFlashInfo(h, &flash) == PAX_SUCCESS && flash.FlashAddressSlot != 0)
        list.Add(DGN_TEST_TYPE_FLASH);
    for (uint32_t code : {DGN_TEST_TYPE_EEPROM, DGN_TEST_TYPE_REGISTER, DGN_TEST_TYPE_INTERRUPT,
                          DGN_TEST_TYPE_NETWORK, DGN_TEST_TYPE_MAC_LOOPBACK})
        list.Add(code);
    const uint32_t media = PaxGetMediaType(h);
    uint32_t layers = 0;
    PaxGetSupportedPhysicalLayer(h, &layers);
    // Three ways lead to the external loopback: two MAC types have it on any media, a fiber port
    // has it unless its layer mask is exactly 1 or exactly 2, and listed ports have it regardless.
    // A mask of 3 on fiber therefore still qualifies.
    if (t == PAX_MAC_TENX_YIMDA || t == PAX_MAC_TENX_YORVA ||
        (media == kMediaFiber && layers != 1 && layers != 2) ||
        Listed(node->PciConfigImage.DeviceId, TenxListedRule::kOwnExternalLoopback))
        list.Add(DGN_TEST_TYPE_EXTERNAL_LOOPBACK);
    const bool virtualFunction = VirtualFunction(h);
    if (media == kMediaCopper && !virtualFunction) list.Add(DGN_TEST_TYPE_PHY_LOOPBACK);
    if (t != PAX_MAC_TENX_TARKA) list.Add(DGN_TEST_TYPE_FIFO);
    for (uint32_t code :
         {DGN_TEST_TYPE_TRANSCEIVER_LOOPBACK, DGN_TEST_TYPE_LINK, DGN_TEST_TYPE_LOOPBACK,
          DGN_TEST_TYPE_EXTENDED_LOOPBACK, DGN_TEST_TYPE_TSO, DGN_TEST_TYPE_TX_CHECKSUM_OFFLOAD,
          DGN_TEST_TYPE_RX_CHECKSUM_OFFLOAD, DGN_TEST_TYPE_VLAN, DGN_TEST_TYPE_QSPLIT})
        list.Add(code);
    if (t < PAX_MAC_TENX_YORVA) list.Add(DGN_TEST_TYPE_NFS);
    for (uint32_t code : {DGN_TEST_TYPE_DCE, DGN_TEST_TYPE_RX_QUEUES, DGN_TEST_TYPE_RX_FILTERS,
                          DGN_TEST_TYPE_MSIX_INTERRUPTS})
        list.Add(code);
    // Everything in this block is for MAC types after PAX_MAC_TENX_TARKA. The inner checks take
    // single tests away again from the later types.
    if (t > PAX_MAC_TENX_TARKA) {
        if (t < PAX_MAC_TENX_YORVA) list.Add(DGN_TEST_TYPE_FIVE_TUPLE_FILTERS);
        list.Add(DGN_TEST_TYPE_SCTP_TX_CRC);
        if (t < PAX_MAC_TENX_YORVAEM_A) list.Add(DGN_TEST_TYPE_BCN_CM_TAG);
        for (uint32_t code : {DGN_TEST_TYPE_BCN_RX_FILTER, DGN_TEST_TYPE_RSC, DGN_TEST_TYPE_FCOE})
            list.Add(code);
        if (t < PAX_MAC_TENX_YORVAEM_X)
            for (uint32_t code :
                 {DGN_TEST_TYPE_IPSEC, DGN_TEST_TYPE_IPSEC_WITH_TSO, DGN_TEST_TYPE_LANSEAL})
                list.Add(code);
        for (uint32_t code : {DGN_TEST_TYPE_RSS, DGN_TEST_TYPE_SCTP_RX_CRC, DGN_TEST_TYPE_STEERWELL,
                              DGN_TEST_TYPE_WAKE_UP_FILTERS})
            list.Add(code);
    }
    if (t > PAX_MAC_TENX_TARKE) list.Add(DGN_TEST_TYPE_SHADOW_RAM);
    if (t > PAX_MAC_TENX_YIMDA) {
        for (uint32_t code : {DGN_TEST_TYPE_DMA_COALESCING, DGN_TEST_TYPE_NVM_SECURITY,
                              DGN_TEST_TYPE_NVGRE_FILTERING, DGN_TEST_TYPE_NVGRE_OFFLOAD,
                              DGN_TEST_TYPE_VXLAN_FILTERING, DGN_TEST_TYPE_VXLAN_OFFLOAD})
            list.Add(code);
        // These internal PHYs get the PHY loopback by PHY type, whereas the earlier check goes by
        // copper media.
        const uint32_t phy = _DgnTenxPhyType(h);
        if (phy == TENX_PHY_INTERNAL_A || phy == TENX_PHY_INTERNAL_B)
            list.Add(DGN_TEST_TYPE_PHY_LOOPBACK);
    }
    if (t == PAX_MAC_TENX_YORVAEM_X) list.Add(DGN_TEST_TYPE_NVM_AUTOLOAD);
    // The family check must come before the device id is read, because _PaxTenxHw is meant for
    // this family's adapters. The exclusion applies only to listed ports; an adapter of another
    // family needs just the feature.
    if (PaxIsFeatureSupported(h, kTimeSyncFeature) &&
        !(TenGigabitPort(h) && Listed(_PaxTenxHw(h)->device_id, TenxListedRule::kNoTimeSync)))
        list.Add(DGN_TEST_TYPE_TIME_SYNC);
    return list.Finish(count);
}

PaxStatus _DgnTenxGetDefaultLinkSettings(DGN_ADAPTER_NODE* node, PaxLinkSettings* link) {
    if (node == nullptr || link == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    link->Size = sizeof *link;
    link->AutoNegAdvertisedFlowControl = 0;
    link->LoopbackMode = PAX_LOOPBACK_MODE_NONE;
    link->WaitForLink = 0;
    uint32_t speed = 0;
    bool autoneg = false;
    // For an adapter of another family, speed stays 0 and autoneg false, so the settings come out
    // as forced with no speed. For this family the PHY is initialized before its capabilities are
    // asked for.
    if (TenGigabitPort(h)) {
        _PaxTenxInitializePhy(h);
        tenx_get_link_capabilities(_PaxTenxHw(h), &speed, &autoneg);
    }
    // The speed mask goes into exactly one of the two fields and the other is 0. With
    // autonegotiation, the mask becomes the advertised set; without it, the same mask becomes the
    // forced speed.
    link->AutoNegEnabled = autoneg ? 1 : 0;
    link->AutoNegAdvertisedSpeedDuplex = autoneg ? speed : 0;
    link->ForcedSpeedDuplex = autoneg ? 0 : speed;
    return PAX_SUCCESS;
}

PaxStatus _DgnTenxUpdateStatistics(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* /*params*/) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    // The counts are updated first, and the sent count is then taken from the statistics record,
    // replacing whatever the node held.
    PaxUpdatePacketCounts(node->AdapterHandle, 1, 0);
    node->Statistics.PacketsSent = Counter(node->AdapterHandle, kPacketsTransmitted);
    return PAX_SUCCESS;
}

PaxStatus _DgnTenxGetIeeeStatistics(DGN_ADAPTER_NODE* node, DGN_IEEE_STATISTICS* statistics) {
    if (node == nullptr || statistics == nullptr) return PAX_INVALID_PARAMETER;
    auto* record =
        static_cast<uint64_t*>(PaxAllocateMemory(PAX_TENX_STATISTICS_BYTES, __FILE__, __LINE__));
    // From here on the function has a single way out, so the buffer is freed once, after the last
    // value has been taken from it.
    if (record == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    const PaxStatus status =
        PaxGetAdapterStatistics(node->AdapterHandle, record, PAX_TENX_STATISTICS_BYTES);
    statistics->GoodPacketsReceived = record[kPacketsReceived];
    statistics->CrcErrors = record[kCrcErrors];
    uint64_t missed = 0;
    // Adds counters 5 to 12 into one total.
    for (uint32_t i = 0; i < kMissedCounters; ++i) missed += record[kFirstMissed + i];
    statistics->MissedPackets = missed;
    // Four separate counters make up this total: CRC, illegal byte, byte errors and fragments. CRC
    // errors are therefore also part of it, besides being reported alone.
    statistics->ReceiveErrorTotal =
        record[kCrcErrors] + record[kIllegalByteErrors] + record[kByteErrors] + record[kFragments];
    statistics->TotalPacketsReceived = record[kPacketsReceived];
    PaxFreeAllocatedMemory(record, __FILE__, __LINE__);
    return status;
}

PaxStatus _DgnTenxGet64BitTxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter) {
    // The value comes from the record in memory, and nothing here refreshes it; callers that need
    // a current count must have the statistics updated first.
    if (node == nullptr || counter == nullptr) return PAX_INVALID_PARAMETER;
    *counter = Counter(node->AdapterHandle, kOctetsTransmitted);
    return PAX_SUCCESS;
}

PaxStatus _DgnTenxGet64BitRxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter) {
    if (node == nullptr || counter == nullptr) return PAX_INVALID_PARAMETER;
    *counter = Counter(node->AdapterHandle, kOctetsReceived);
    return PAX_SUCCESS;
}
