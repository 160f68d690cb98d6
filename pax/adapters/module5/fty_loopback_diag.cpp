// The 40 GbE family's loopback tests and small hooks: the loopback core of slot 3 with its
// retries, the loopback in one mode, the preconfigured loopbacks, the external loopback at every
// speed the port can, the family's lock-step engine of 8-frame batches, the list of test types
// the port supports, the default link settings of a test, and the statistics and counter hooks.
#include <cstring>

#include "chipcode/fty/fty_devids.h"
#include "dgn/src/dgndispatch.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnfamilytests.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module5/fty_diag_tests.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kEntry = PAX_DEBUG_SDK_FUNCTION;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kBlock = 5000;
constexpr uint32_t kInitFlagDriverlessTests = 0x10000000;
constexpr uint16_t kSubsystemVendorWithoutWakeUp = 0x108E;
const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Counters of the family's statistics record.
constexpr uint32_t kOctetsReceived = 0, kOctetsTransmitted = 6;
constexpr uint32_t kUnicastTransmitted = 7, kMulticastTransmitted = 8, kBroadcastTransmitted = 9;

bool Cancelled(const uint32_t* cancel) {
    return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_ACQUIRE) == 1;
}

void Entering(const char* name) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", name);
}

uint16_t DeviceId(PaxAdapterHandle h) {
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    return adapter != nullptr ? adapter->DeviceId : 0;
}

// The port's own record of the PCI device (its device and subsystem vendor ids).
bool DeviceInformation(DGN_ADAPTER_NODE* node, PAX_DEVICE* device) {
    std::memset(device, 0, sizeof *device);
    return PaxGetDeviceInformation(node->Location, device) == PAX_SUCCESS;
}

}  // namespace

PaxFtyAdapter* _DgnFtyBlock(PaxAdapterHandle handle) {
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (adapter == nullptr || adapter->Slots.ReleaseAdapter != _PaxFtyReleaseAdapter)
        return nullptr;
    return static_cast<PaxFtyAdapter*>(adapter->PrivateData);
}

// ---- Loopback core and the modes ------------------------------------------------------------

PaxStatus _DgnFtyLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                          PaxLinkSettings* link, uint16_t length, void* buffer, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    uint32_t retryLimit = static_cast<uint32_t>(params->PacketsToSend / kBlock);
    if (retryLimit < 4) retryLimit = 3;
    Entering("_DgnFtyLoopback");
    PaxReadAdapterMacAddress(h, node->MacAddress);
    // The caller's frame count is kept: the core sends what it was asked to.
    params->AcceptBroadcastPackets = 1;
    params->ContinueOnMissingPacket = 0;
    const uint8_t* destination = kBroadcast;
    if (link != nullptr && link->LoopbackMode == PAX_LOOPBACK_MODE_SWITCH) {
        destination = node->MacAddress;
        params->IgnoreLinkStatus = 1;
    }
    _DgnStartAdapterForTest(node, params, link, 1);
    DGN_ADAPTER_STATISTICS& stats = node->Statistics;
    PaxStatus result = PAX_SUCCESS;
    uint32_t retries = 0;
    do {
        const uint64_t before = stats.PacketsSent;
        result = _DgnGenericTestTransmitAndReceiveLockStep(node, params, destination, length,
                                                           buffer, cancel);
        if (result != DGN_EXPECTED_PACKET_NOT_RECEIVED || Cancelled(cancel) ||
            stats.PacketsSent - before < 2 ||
            (!params->ContinueOnMissingPacket && retries > retryLimit))
            break;
        if (params->StopOnHwStatError == 1 &&
            _DgnHardwareErrorsAbove(node, params,
                                    "  Returning error due to HW errors (CRC or Alignment "
                                    "errors)\n"))
            break;
        if (++retries > retryLimit) {
            PaxPrintDebugMessage(kFailure,
                                 "  Too many times a packet was expected and not received.\n");
            break;
        }
        PaxPrintDebugMessage(kLine, "  Resetting and continuing. Packets Sent: %d\n",
                             static_cast<int>(stats.PacketsSent));
        _DgnStartAdapterForTest(node, params, link, 1);
        node->LinkState.Size = sizeof node->LinkState;
        PaxGetLinkState(h, &node->LinkState);
        stats.PacketsSent = stats.PacketsReceived;
    } while (stats.PacketsSent < params->PacketsToSend);
    PaxSetTransmitUnit(h, false);
    PaxSetReceiveUnit(h, false);
    if (result == PAX_SUCCESS && stats.PacketsSent == 0) {
        PaxPrintDebugMessage(kFailure, "  Zero packets sent\n");
        return _DgnMakeStatus(DGN_NO_PACKETS_TRANSFERRED);
    }
    return result;
}

PaxStatus _DgnFtyTestLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                              PaxLinkSettings* link, uint16_t length, void* buffer,
                              uint32_t* cancel, uint32_t mode) {
    Entering("_DgnFtyTestLoopback");
    return _DgnLoopbackInMode(node, params, link, length, buffer, cancel, mode, _DgnFtyLoopback);
}

#define DGN_FTY_MODE_TEST(name, mode)                                                          \
    PaxStatus name(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link, \
                   uint16_t length, void* buffer, uint32_t* cancel) {                          \
        return _DgnFtyTestLoopback(node, params, link, length, buffer, cancel, mode);          \
    }
DGN_FTY_MODE_TEST(_DgnFtyTestPhyLoopback, PAX_LOOPBACK_MODE_PHY)
DGN_FTY_MODE_TEST(_DgnFtyTestPcsPhyLoopback, PAX_LOOPBACK_MODE_PCS_PHY)
DGN_FTY_MODE_TEST(_DgnFtyTestMacLoopback, PAX_LOOPBACK_MODE_MAC)
DGN_FTY_MODE_TEST(_DgnFtyTestSwitchLoopback, PAX_LOOPBACK_MODE_SWITCH)
// The family has no transceiver loopback of its own: its PHY loopback stands for it.
DGN_FTY_MODE_TEST(_DgnFtyTestTcvrLoopback, PAX_LOOPBACK_MODE_PHY)
#undef DGN_FTY_MODE_TEST

// ---- Preconfigured loopbacks ----------------------------------------------------------------

PaxStatus _DgnFtyPerformPreconfiguredLoopbackTest(DGN_ADAPTER_NODE* node, uint8_t phy, uint8_t tso,
                                                  uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    Entering("_DgnFtyPerformPreconfiguredLoopbackTest");
    const DGN_TXRX_PARAMETERS p = _DgnPreconfiguredLoopbackParameters();
    PaxLinkSettings saved{};
    saved.Size = sizeof saved;
    PaxGetLinkSettings(h, &saved);
    PaxStatus result;
    if (tso != 0) {
        result = DgnTestPreconfiguredTsoLoopback(node, cancel);
        PaxPrintDebugMessage(kLine, "TSO test function returned %08x\n", result);
    } else {
        result = _DgnRunPreconfiguredLoopback(node, p, phy, false, cancel);
    }
    _DgnRestoreAfterPreconfiguredLoopback(h, saved);
    return result;
}

PaxStatus _DgnFtyPreconfiguredLoopbackTest(DGN_ADAPTER_NODE* node, uint32_t phy, uint32_t* cancel) {
    return _DgnFtyPerformPreconfiguredLoopbackTest(node, static_cast<uint8_t>(phy), 0, cancel);
}

PaxStatus _DgnFtyPreconfiguredTsoLoopbackTest(DGN_ADAPTER_NODE* node, uint32_t phy,
                                              uint32_t* cancel) {
    return _DgnFtyPerformPreconfiguredLoopbackTest(node, static_cast<uint8_t>(phy), 1, cancel);
}

// ---- External loopback ------------------------------------------------------------------------

namespace {

uint32_t Mbps(uint32_t bits) {
    if (bits & 0x200) return 40000;
    if (bits & (0x4000 | 0x2000)) return bits & 0x4000 ? 100000 : 50000;
    if (bits & 0x1000) return 25000;
    if (bits & 0x80) return 10000;
    if (bits & 0x20) return 1000;
    return 100;
}

}  // namespace

PaxStatus _DgnFtyExternalLoopbackAtSpeed(DGN_ADAPTER_NODE* node, uint32_t speedBits, uint32_t count,
                                         char* text, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    DGN_EXTERNAL_SPEED speed{};
    speed.Mbps = Mbps(speedBits);
    speed.SpeedBits = speedBits;
    speed.Advertise = 1;
    speed.PacketFormat = 0xFF020000;
    speed.Broadcast = 1;
    speed.IgnoreLinkStatus = DeviceId(node->AdapterHandle) == FTY_DEVID_PHYFLASH_2 ? 1 : 0;
    return _DgnExternalLoopbackAtSpeed(node, speed, count, text, cancel);
}

PaxStatus _DgnFtyExternalLoopbackTest(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* counts,
                                      char* text, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    Entering("_DgnFtyExternalLoopbackTest");
    const PaxAdapterHandle h = node->AdapterHandle;
    uint32_t capabilities = 0;
    PaxGetLinkCapabilities(h, &capabilities);
    PAX_DEVICE device{};
    if (!DeviceInformation(node, &device))
        PaxPrintDebugMessage(kFailure, "ExternalLoopback test error: %s\n",
                             PaxGetStatusCodeText(PAX_INVALID_PARAMETER));
    if (device.DeviceId == FTY_DEVID_PHYFLASH_2) capabilities = PAX_LINK_10000_FULL;
    if (counts == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t n[6];
    std::memcpy(n, counts, sizeof n);
    static const struct {
        uint32_t Bits, Field;
    } kSpeeds[] = {{0x8, 1}, {0x20, 2}, {0x80, 4}, {0x200, 5}};
    if (n[1] == 0 && n[2] == 0 && n[4] == 0 && n[5] == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE | PAX_DEBUG_SDK_FUNCTION,
                             "Incorrect number of packets set for all supported speeds");
        return PAX_INVALID_PARAMETER;
    }
    _DgnClearResultText(text);
    // A test in which no speed of the port had packets to send has not passed.
    PaxStatus result = PAX_INVALID_PARAMETER;
    for (const auto& s : kSpeeds) {
        if ((capabilities & s.Bits) == 0 || n[s.Field] == 0) continue;
        result = _DgnFtyExternalLoopbackAtSpeed(node, s.Bits, n[s.Field], text, cancel);
        if (result != PAX_SUCCESS) break;
    }
    if (result != PAX_SUCCESS)
        PaxPrintDebugMessage(kFailure, "ExternalLoopback test error: %s\n",
                             PaxGetStatusCodeText(result));
    else
        PaxPrintDebugMessage(kLine, "ExternalLoopback test - successful.\n");
    return result;
}

// ---- Supported tests and hooks ------------------------------------------------------------------

PaxStatus _DgnFtyGetSupportedTests(DGN_ADAPTER_NODE* node, uint32_t* count, uint32_t* codes) {
    if (node == nullptr || count == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    DgnTestTypeList list{codes, *count, 0};
    if (PaxIsDriverlessMode() && (node->InitFlags & kInitFlagDriverlessTests) == 0)
        return list.Finish(count);
    const uint32_t t = PaxGetAdapterMacType(h);
    const uint16_t id = DeviceId(h);
    for (uint32_t code : {DGN_TEST_TYPE_EEPROM, DGN_TEST_TYPE_REGISTER, DGN_TEST_TYPE_NVM_SECURITY,
                          DGN_TEST_TYPE_SHADOW_RAM})
        list.Add(code);
    FlashInfo flash{};
    if (PaxGetFlashInfo(h, &flash) == PAX_SUCCESS && flash.FlashAddressSlot != 0)
        list.Add(DGN_TEST_TYPE_FLASH);
    // A port of the switch only has no link or PHY side to test; a restricted port takes no
    // loopback test at all.
    const PaxFtyAdapter* block = _DgnFtyBlock(h);
    const bool switchOnly = block != nullptr && block->PortMode == PAX_FTY_PORT_MODE_SWITCH_ONLY;
    const bool restricted = block != nullptr && block->RestrictedPort != 0;
    if (!switchOnly) list.Add(DGN_TEST_TYPE_LINK);
    list.Add(DGN_TEST_TYPE_INTERRUPT);
    if (!restricted && !PaxIsPhyResetBlocked(h)) {
        list.Add(DGN_TEST_TYPE_SWITCH_LOOPBACK);
        PAX_DEVICE device;
        const bool known = DeviceInformation(node, &device);
        if (!switchOnly) {
            if (t == FTY_CORE_MAC_TYPE_ZORVA) list.Add(DGN_TEST_TYPE_MAC_LOOPBACK);
            if (known && device.DeviceId != FTY_DEVID_VORN_1)
                list.Add(DGN_TEST_TYPE_EXTERNAL_LOOPBACK);
            if (id == FTY_DEVID_PHYEEPROM || id == FTY_DEVID_ZORVA_BACKPLANE ||
                id == FTY_DEVID_PHYFLASH_2)
                list.Add(DGN_TEST_TYPE_PHY_LOOPBACK);
            if (id == FTY_DEVID_PHYEEPROM || id == FTY_DEVID_ZORVA_BACKPLANE) {
                list.Add(DGN_TEST_TYPE_PCS_PHY_LOOPBACK);
                list.Add(DGN_TEST_TYPE_HW_ALARMS);
            }
            list.Add(DGN_TEST_TYPE_NETWORK);
        }
        if (t == FTY_CORE_MAC_TYPE_ZORVA) list.Add(DGN_TEST_TYPE_RX_FILTERS);
        for (uint32_t code : {DGN_TEST_TYPE_TSO, DGN_TEST_TYPE_TX_CHECKSUM_OFFLOAD,
                              DGN_TEST_TYPE_RX_CHECKSUM_OFFLOAD, DGN_TEST_TYPE_RSS})
            list.Add(code);
        const bool noWakeUp =
            node->DefaultLoopbackMode == PAX_LOOPBACK_MODE_SWITCH ||
            t == FTY_CORE_MAC_TYPE_KELVANE ||
            (known && (device.DeviceId == FTY_DEVID_PHYFLASH_2 ||
                       device.SubsystemVendorId == kSubsystemVendorWithoutWakeUp));
        if (!noWakeUp) list.Add(DGN_TEST_TYPE_WAKE_UP_FILTERS);
        for (uint32_t code : {DGN_TEST_TYPE_NVGRE_FILTERING, DGN_TEST_TYPE_NVGRE_OFFLOAD,
                              DGN_TEST_TYPE_VXLAN_FILTERING, DGN_TEST_TYPE_VXLAN_OFFLOAD,
                              DGN_TEST_TYPE_PORT_VLAN, DGN_TEST_TYPE_QSPLIT, DGN_TEST_TYPE_VLAN})
            list.Add(code);
    }
    if (t == FTY_CORE_MAC_TYPE_KELVANE) list.Add(DGN_TEST_TYPE_PE_BASIC);
    return list.Finish(count);
}

PaxStatus _DgnFtyGetDefaultLinkSettings(DGN_ADAPTER_NODE* node, PaxLinkSettings* link) {
    if (node == nullptr || link == nullptr) return PAX_INVALID_PARAMETER;
    std::memset(link, 0, sizeof *link);
    link->Size = sizeof *link;
    link->AutoNegEnabled = 1;
    link->ForcedSpeedDuplex = 0xFFFF;
    link->WaitForLink = 1;
    uint32_t capabilities = 0;
    if (PaxGetLinkCapabilities(node->AdapterHandle, &capabilities) == PAX_SUCCESS) {
        link->AutoNegAdvertisedSpeedDuplex = capabilities;
    } else {
        link->AutoNegAdvertisedSpeedDuplex = PAX_LINK_10000_FULL;
        PaxPrintDebugMessage(PAX_DEBUG_GET_LINK,
                             "ERROR: Could not get default AN Link Speed, set it to 10Gb.\n");
    }
    return PAX_SUCCESS;
}

PaxStatus _DgnFtyUpdateStatistics(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* /*params*/) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxUpdatePacketCounts(node->AdapterHandle, 1, 0);
    if (const PaxFtyAdapter* p = _DgnFtyBlock(node->AdapterHandle))
        node->Statistics.PacketsSent = p->Statistics[kUnicastTransmitted] +
                                       p->Statistics[kMulticastTransmitted] +
                                       p->Statistics[kBroadcastTransmitted];
    return PAX_SUCCESS;
}

PaxStatus _DgnFtyGet64BitTxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter) {
    const PaxFtyAdapter* p = node != nullptr ? _DgnFtyBlock(node->AdapterHandle) : nullptr;
    if (p == nullptr || counter == nullptr) return PAX_INVALID_PARAMETER;
    *counter = p->Statistics[kOctetsTransmitted];
    return PAX_SUCCESS;
}

PaxStatus _DgnFtyGet64BitRxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter) {
    const PaxFtyAdapter* p = node != nullptr ? _DgnFtyBlock(node->AdapterHandle) : nullptr;
    if (p == nullptr || counter == nullptr) return PAX_INVALID_PARAMETER;
    *counter = p->Statistics[kOctetsReceived];
    return PAX_SUCCESS;
}

PaxStatus _DgnFtyTestRxQueues(DGN_ADAPTER_NODE*, DGN_TXRX_PARAMETERS*, PaxLinkSettings*,
                              uint32_t*) {
    return PAX_NOT_IMPLEMENTED;
}

PaxStatus _DgnFtyUnusedTestStub(DGN_ADAPTER_NODE*) {
    return PAX_NOT_IMPLEMENTED;
}
