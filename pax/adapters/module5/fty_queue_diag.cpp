// The 40 GbE family's queue and filter hooks: the Qsplit set-up, whose pools are MAC/VLAN
// filters that steer each indexed address to its own queue; the cloud filters of tunnelled
// traffic; and the wake-up filter test.
#include <cstring>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgngeneric.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module5/fty_diag_tests.h"
#include "pax/adapters/module5/fty_port.h"
#include "pax/adapters/module5/fty_txrx.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kQsplitPools = 10;
constexpr size_t kElement = 16;
// The element array of one command; indexed addresses stop at index 254, so every address a
// tear-down can name fits in it.
constexpr uint32_t kMaxElements = 256;
constexpr uint32_t kIndexedAddresses = 255;
constexpr size_t kCloudElement = 64;
constexpr uint32_t kWakeUpFormat = 0xFF37000E;
constexpr uint32_t kWakeUpAllFilters = 0xF00FF;
constexpr uint32_t kWakeUpMagicOrBroadcast = 0x2;

void Put16(uint8_t* b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

PaxStatus HwFailure(const char* text) {
    PaxPrintDebugMessage(24, "%s", text);
    return _DgnMakeStatus(DGN_HW_CONFIGURATION_FAILURE);
}

PaxStatus AddPoolFilters(PaxFtyAdapter* p, const uint8_t* mac) {
    uint8_t elements[kQsplitPools * kElement] = {};
    for (uint32_t i = 0; i < kQsplitPools; ++i) {
        uint8_t* e = elements + i * kElement;
        PaxMakeIndexedMacAddress(mac, i, e);
        Put16(e, 6, 1);
        Put16(e, 8, 9);  // perfect match, to the queue below
        Put16(e, 10, static_cast<uint16_t>(i));
    }
    return fty_aq_add_mac_vlan_filters(&p->Hw, p->MainVsi.seid, elements, kQsplitPools, nullptr) ==
                   FTY_SUCCESS
               ? PAX_SUCCESS
               : PAX_AQ_COMMAND_FAILED;
}

PaxStatus RemovePoolFilters(PaxFtyAdapter* p, const uint8_t* mac, uint32_t count) {
    if (count > kIndexedAddresses) count = kIndexedAddresses;
    if (count == 0) return PAX_SUCCESS;
    static_assert(kIndexedAddresses <= kMaxElements);
    uint8_t elements[kMaxElements * kElement] = {};
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* e = elements + i * kElement;
        PaxMakeIndexedMacAddress(mac, i, e);
        Put16(e, 6, 1);
        e[8] = 1;
    }
    return fty_aq_remove_mac_vlan_filters(&p->Hw, p->MainVsi.seid, elements,
                                          static_cast<uint16_t>(count), nullptr) == FTY_SUCCESS
               ? PAX_SUCCESS
               : PAX_AQ_COMMAND_FAILED;
}

// One cloud filter element for every tunnelled frame to the VSI.
int32_t CloudFilterCommand(DGN_ADAPTER_NODE* node, bool add) {
    PaxFtyAdapter* p = _DgnFtyBlock(node->AdapterHandle);
    if (p == nullptr) return FTY_ERR_PARAM;
    uint8_t element[kCloudElement] = {};
    std::memset(element + 6, 0xFF, 6);
    Put16(element, 30, 0x008A);
    Put16(element, 40, 1);
    const auto seid = static_cast<uint16_t>(p->MainVsiSeid);
    return add ? fty_aq_cloud_filters_add(&p->Hw, seid, element, 1)
               : fty_aq_cloud_filters_remove(&p->Hw, seid, element, 1);
}

PaxStatus CloudFilterResult(int32_t chip) {
    if (chip == FTY_SUCCESS) return PAX_SUCCESS;
    PaxPrintDebugMessage(0x200,
                         "_DgnFtyConfigureFiltersForTunneledPackets: Cloud filter enablement "
                         "failed\n");
    return _DgnMakeStatus(DGN_HW_CONFIGURATION_FAILURE);
}

PaxStatus WakeUpRound(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel) {
    const PaxAdapterHandle h = node->AdapterHandle;
    DgnBuffer transmit, receive;
    if (!transmit || !receive) return PAX_RESOURCE_ALLOCATION_FAILED;
    if (!_DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus)) return PAX_ADAPTER_NO_LINK;
    PaxSleepMilliseconds(400);
    params->PacketFormat = kWakeUpFormat;
    _DgnClearPacketHeaders(node);
    for (uint32_t type : {36u, 31u, 27u, 3u}) _DgnAddPacketHeader(node, type);
    const uint16_t length = _DgnBuildPacketFromHeaders(node, params, nullptr, 0, transmit.get());
    PaxSetWakeUpFilterControl(h, kWakeUpAllFilters);
    PaxClearWakeUpStatus(h);
    PaxSleepMilliseconds(100);
    PaxStatus status = _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h),
                                         transmit.get(), length, nullptr);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure, "DgnTestWakeUpFilters: Error, packet did not transmit.\n");
        return status;
    }
    uint32_t got = DGN_PACKET_BUFFER_SIZE;
    status = _DgnPollForAndReceivePacket(node, params, PaxGetCurrentReceiveQueue(h), receive.get(),
                                         &got, cancel, nullptr);
    if (status == DGN_EXPECTED_PACKET_NOT_RECEIVED) {
        PaxPrintDebugMessage(kFailure, "DgnTestWakeUpFilters: Packet was not received.\n");
        return status;
    }
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure, "DgnTestWakeUpFilters: Packet validation error.\n");
        return status;
    }
    PaxPrintDebugMessage(kLine, "DgnTestWakeUpFilters: Test successfully received packet.\n");
    uint32_t wake = 0;
    PaxGetWakeUpStatus(h, &wake);
    if ((wake & kWakeUpMagicOrBroadcast) == 0) {
        PaxPrintDebugMessage(kFailure,
                             "DgnTestWakeUpFilters: Error, filter check fail for MAG / MC / BC.\n");
        return _DgnMakeStatus(DGN_WAKE_UP_NOT_DETECTED);
    }
    PaxPrintDebugMessage(kLine, "DgnTestWakeUpFilters: Filter check for MAG / MC / BC passed!\n");
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _DgnFtySetupQsplitForTest(DGN_ADAPTER_NODE* node, uint32_t* addressCount,
                                    uint32_t* poolCount, uint32_t* queuesPerPool, uint8_t* modeFlag,
                                    uint32_t enable) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n", "_DgnFtySetupQsplitForTest");
    if (node == nullptr || addressCount == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxFtyAdapter* p = _DgnFtyBlock(h);
    uint8_t mac[6] = {};
    if (p == nullptr || PaxReadAdapterMacAddress(h, mac) != PAX_SUCCESS)
        return HwFailure("Unable to get MAC address\n");
    if (enable == 1) {
        *addressCount = kQsplitPools;
        if (queuesPerPool != nullptr) *queuesPerPool = 1;
        if (poolCount != nullptr) *poolCount = kQsplitPools;
        if (modeFlag != nullptr) *modeFlag = 1;
        if (AddPoolFilters(p, mac) != PAX_SUCCESS)
            return HwFailure("Unable to create MAC/VLAN filters\n");
        for (uint32_t i = 0; i < kQsplitPools; ++i)
            if (PaxSetCurrentRxQueue(h, i) != PAX_SUCCESS)
                return HwFailure("Unable to enable RX queue for Qsplit\n");
        return PAX_SUCCESS;
    }
    const PaxStatus removed = RemovePoolFilters(p, mac, *addressCount);
    PaxFreeReceiveResources(h);
    PaxSetCurrentTxQueue(h, 0);
    PaxSetCurrentRxQueue(h, 0);
    if (removed != PAX_SUCCESS) return HwFailure("Unable to remove MAC/VLAN filters\n");
    return PAX_SUCCESS;
}

PaxStatus _DgnFtyConfigureFiltersForTunneledPackets(DGN_ADAPTER_NODE* node, void*, void*) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    return CloudFilterResult(CloudFilterCommand(node, true));
}

PaxStatus _DgnFtyRemoveFiltersForTunneledPackets(DGN_ADAPTER_NODE* node, void*, void*) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    return CloudFilterResult(CloudFilterCommand(node, false));
}

PaxStatus _DgnFtyTestWakeUpFilters(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, void* link,
                                   uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(kLine, "Running Fty Wake Up Filters Test\n");
    PaxLinkSettings local{};
    auto* settings = static_cast<PaxLinkSettings*>(link);
    if (settings == nullptr) {
        local.Size = sizeof local;
        _DgnFtyGetDefaultLinkSettings(node, &local);
        local.LoopbackMode = node->DefaultLoopbackMode;
        settings = &local;
    }
    _DgnStartAdapterForTest(node, params, settings, 1);
    _DgnResetLinkForTest(node, settings);
    const PaxStatus status = WakeUpRound(node, params, cancel);
    _PaxFtySetLoopbackMode(node->AdapterHandle, 0);
    PaxStopAdapter(node->AdapterHandle);
    return status;
}
