// The switch host's answers to the core's link, loopback, feature, VLAN, RSS, offload and
// statistics slots. The host function has no PHY: its "link" is its PCI Express connection to
// the switch (the negotiated speed and width the chip code read at open), its loopback is the
// switch sending every frame back, and the switch manager owns the Ethernet ports.
#include <cstring>

#include "chipcode/swq/swq_api.h"
#include "chipcode/swq/swq_regs.h"
#include "pax/adapters/module6/swq_i.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr const char* kFile = "swq_i_link.cpp";
constexpr uint32_t kEntryMask = 0x10000;
constexpr uint32_t kLinkMask = 0x1000;
constexpr uint32_t kLoopbackBit = 0x4;

// Link capability by negotiated PCIe speed (rows 2500, 5000, 8000) and width (1, 2, 4, 8).
constexpr uint32_t kCapabilities[3][4] = {
    {0x20, 0x400, 0x800, 0x80},
    {0x400, 0x800, 0x80, 0x1000},
    {0x800, 0x80, 0x1000, 0x2000},
};

// The features this family switches with nothing to program, besides RSS.
constexpr uint32_t kPlainFeatures = 0x1 | 0x4 | 0x8 | 0x10 | 0x40 | 0x80 | 0x2000;

// RSS registers: queue registers, key, redirection table, control.
constexpr uint32_t kRssQueues = 0x38;
constexpr uint32_t kRssKey = 0x800;
constexpr uint32_t kRssTable = 0x1000;
constexpr uint32_t kRssControl = 0x2100;
constexpr uint32_t kRssEntries = 128;
constexpr uint8_t kRssSampleKey[40] = {
    0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67, 0x25, 0x3d, 0x43, 0xa3,
    0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb, 0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3,
    0x80, 0x30, 0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa,
};

constexpr uint32_t kVlanWords = 128;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

uint32_t Read(PaxAdapterHandle handle, uint32_t reg) {
    return PaxGetMacRegister32(handle, reg);
}

void Write(PaxAdapterHandle handle, uint32_t reg, uint32_t value) {
    PaxWriteMacRegister32(handle, reg, value);
}

// The capability of a negotiated link; false when its speed or width is not in the table.
bool CapabilityOf(const swq_bus_info& bus, uint32_t* value) {
    int row = -1;
    int column = -1;
    switch (bus.speed) {
        case 2500:
            row = 0;
            break;
        case 5000:
            row = 1;
            break;
        case 8000:
            row = 2;
            break;
        default:
            break;
    }
    switch (bus.width) {
        case 1:
            column = 0;
            break;
        case 2:
            column = 1;
            break;
        case 4:
            column = 2;
            break;
        case 8:
            column = 3;
            break;
        default:
            break;
    }
    *value = row < 0 || column < 0 ? 0 : kCapabilities[row][column];
    return *value != 0;
}

void Empty(const char* name) {
    PaxPrintDebugMessage(kEntryMask, "Entering =EMPTY= %s\n", name);
}

}  // namespace

// ---- Link ----------------------------------------------------------------------------------

PaxStatus _PaxSwqGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* capabilities) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqGetLinkCapabilities");
    PaxSwqPrivateBlock* p = _PaxSwqPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (capabilities == nullptr) return PAX_INVALID_PARAMETER;
    return CapabilityOf(p->Hw.bus, capabilities) ? PAX_SUCCESS : PAX_PCI_CAPABILITY_NOT_FOUND;
}

PaxStatus _PaxSwqGetLinkState(PaxAdapterHandle handle, PaxLinkState* state) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqGetLinkState");
    PaxSwqPrivateBlock* p = _PaxSwqPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (state == nullptr) return PAX_INVALID_PARAMETER;
    const bool up = p->Hw.bus.speed != 0 && p->Hw.bus.width != 0;
    uint32_t capability = 0;
    CapabilityOf(p->Hw.bus, &capability);
    state->Size = sizeof(PaxLinkState);
    state->LinkEstablished = up ? 1 : 0;
    state->MediaPresent = up ? 1 : 0;
    state->LinkSpeedDuplex = capability;
    state->LinkFlowControl = 0;
    state->MediaType = _PaxSwqGetMediaType(handle);
    uint32_t loopback = PAX_SWQ_LOOPBACK_NONE;
    _PaxSwqGetLoopbackMode(handle, &loopback);
    state->LoopbackMode = loopback;
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqGetLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    if (settings == nullptr) return PAX_INVALID_PARAMETER;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    std::memcpy(settings, &Adapter(handle)->LinkSettings, sizeof(PaxLinkSettings));
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqSetDefaultLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    if (settings == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t capabilities = 0;
    if (_PaxSwqGetLinkCapabilities(handle, &capabilities) != PAX_SUCCESS) capabilities = 0;
    settings->Size = sizeof(PaxLinkSettings);
    settings->AutoNegAdvertisedFlowControl = 0;
    settings->LoopbackMode = PAX_SWQ_LOOPBACK_NONE;
    if (settings->AutoNegEnabled != 0) {
        settings->ForcedSpeedDuplex = 0xFFFF;
        settings->AutoNegAdvertisedSpeedDuplex = capabilities;
    } else {
        settings->ForcedSpeedDuplex = capabilities;
        settings->AutoNegAdvertisedSpeedDuplex = 0xFFFF;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqGetLoopbackMode(PaxAdapterHandle handle, uint32_t* mode) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqGetLoopbackMode");
    const bool looped = (Read(handle, SWQ_REG_SWITCH_LOOPBACK) & kLoopbackBit) != 0;
    PaxPrintDebugMessage(
        0x3020, looped ? "Current loopback mode: Switch\n" : "Current loopback mode: NONE\n");
    if (mode != nullptr) *mode = looped ? PAX_SWQ_LOOPBACK_SWITCH : PAX_SWQ_LOOPBACK_NONE;
    return PAX_SUCCESS;
}

bool _PaxSwqSetLoopbackMode(PaxAdapterHandle handle, const PaxLinkSettings* settings) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqSetLoopbackMode");
    uint32_t current = PAX_SWQ_LOOPBACK_NONE;
    _PaxSwqGetLoopbackMode(handle, &current);
    const uint32_t requested = settings->LoopbackMode;
    if (requested == current) return false;
    const uint32_t value = Read(handle, SWQ_REG_SWITCH_LOOPBACK);
    if (requested == PAX_SWQ_LOOPBACK_SWITCH) {
        PaxPrintDebugMessage(kLinkMask, "Setting loopback mode to: Switch\n");
        Write(handle, SWQ_REG_SWITCH_LOOPBACK, value | kLoopbackBit);
        return true;
    }
    if (requested == PAX_SWQ_LOOPBACK_NONE) {
        PaxPrintDebugMessage(kLinkMask, "Setting loopback mode to: NONE\n");
        if ((value & kLoopbackBit) != 0)
            Write(handle, SWQ_REG_SWITCH_LOOPBACK, value & ~kLoopbackBit);
        return true;
    }
    return false;
}

PaxStatus _PaxSwqResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings,
                           PaxLinkState* state) {
    PaxPrintDebugMessage(0x11000, "Entering %s\n", "_PaxSwqResetLink");
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxLinkSettings* own = &adapter->LinkSettings;
    PaxLinkSettings* record = settings;
    PaxLinkSettings* allocated = nullptr;
    PaxStatus status = PAX_SUCCESS;
    if (record != nullptr && record != own) {
        std::memcpy(own, record, sizeof *own);
        PaxPrintDebugMessage(kLinkMask, "New specified settings:\n");
        PaxPrintDebugMessage(kLinkMask, " AutoNegEnabled               = %d\n",
                             record->AutoNegEnabled);
        PaxPrintDebugMessage(kLinkMask, " AutoNegAdvertisedFlowControl = 0x%X\n",
                             record->AutoNegAdvertisedFlowControl);
        PaxPrintDebugMessage(kLinkMask, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                             record->AutoNegAdvertisedSpeedDuplex);
        PaxPrintDebugMessage(kLinkMask, " ForcedSpeedDuplex            = 0x%X\n",
                             record->ForcedSpeedDuplex);
        PaxPrintDebugMessage(kLinkMask, " LoopbackMode                 = 0x%X\n",
                             record->LoopbackMode);
    } else if (record == nullptr) {
        allocated = static_cast<PaxLinkSettings*>(
            PaxAllocateMemory(sizeof(PaxLinkSettings), kFile, __LINE__));
        if (allocated == nullptr)
            status = PAX_RESOURCE_ALLOCATION_FAILED;
        else if (PaxGetLinkSettings(handle, allocated) != PAX_SUCCESS)
            std::memcpy(allocated, own, sizeof *own);
        record = allocated;
    }
    if (status == PAX_SUCCESS && record->LoopbackMode == PAX_SWQ_LOOPBACK_NONE) {
        PaxPrintDebugMessage(kLinkMask, "PAX_LOOPBACK_MODE_NONE is set\n");
        uint32_t capabilities = 0;
        if (PaxGetLinkCapabilities(handle, &capabilities) != PAX_SUCCESS) capabilities = 0;
        if (record->AutoNegEnabled != 0) {
            PaxPrintDebugMessage(kLinkMask, "Autoneg link reset\n");
            if ((record->AutoNegAdvertisedSpeedDuplex & ~capabilities) != 0) {
                PaxPrintDebugMessage(
                    kLinkMask,
                    "Unsupported autoneg speed settings 0x%X, adapter capabilities 0x%X\n",
                    record->AutoNegAdvertisedSpeedDuplex, capabilities);
                status = PAX_INVALID_PARAMETER;
            }
        } else if ((record->ForcedSpeedDuplex & ~capabilities) == 0) {
            PaxPrintDebugMessage(kLinkMask, "Forced link reset\n");
        } else {
            PaxPrintDebugMessage(kLinkMask, "Forcing an unsupported speed (0x%X)\n",
                                 record->ForcedSpeedDuplex);
            status = PAX_INVALID_PARAMETER;
        }
    }
    if (status == PAX_SUCCESS) {
        if (record != own) std::memcpy(own, record, sizeof *own);
        _PaxSwqSetLoopbackMode(handle, record);
    }
    if (state != nullptr) PaxGetLinkState(handle, state);
    if (allocated != nullptr) PaxFreeAllocatedMemory(allocated, kFile, __LINE__);
    return status;
}

uint32_t _PaxSwqGetLinkMode(PaxAdapterHandle /*handle*/) {
    return static_cast<uint32_t>(PaxRegisterEnumText(PAX_LINK_MODE_COPPER, "Copper"));
}

PaxStatus _PaxSwqSetLinkMode(PaxAdapterHandle /*handle*/, uint32_t mode) {
    if (mode == PAX_LINK_MODE_COPPER) return PAX_SUCCESS;
    PaxPrintDebugMessage(0x3000, "%s: ERROR: unsupported link mode: %d\n", "_PaxSwqSetLinkMode",
                         mode);
    return PAX_INVALID_PARAMETER;
}

PaxStatus _PaxSwqGetSupportedLinkMode(PaxAdapterHandle /*handle*/, uint32_t* modes,
                                      uint32_t* count) {
    if (modes == nullptr || count == nullptr) return PAX_INVALID_PARAMETER;
    modes[0] = static_cast<uint32_t>(PaxRegisterEnumText(PAX_LINK_MODE_COPPER, "Copper"));
    *count = 1;
    return PAX_SUCCESS;
}

uint32_t _PaxSwqGetMediaType(PaxAdapterHandle /*handle*/) {
    return 0;
}

uint32_t _PaxSwqHasLinkChanged(PaxAdapterHandle /*handle*/) {
    return 0;
}

// ---- Features, RSS and VLANs -----------------------------------------------------------------

PaxStatus _PaxSwqFillSupportedFeatures(PaxAdapterHandle handle) {
    Adapter(handle)->SupportedFeatures = PAX_SWQ_SUPPORTED_FEATURES;
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqSetEnabledFeatures(PaxAdapterHandle handle, uint32_t mask) {
    const uint32_t enabled = PaxGetEnabledFeatures(handle);
    const uint32_t added = mask & ~enabled;
    const uint32_t removed = enabled & ~mask;
    PaxStatus status = PAX_FEATURE_NOT_SUPPORTED;
    if (static_cast<int32_t>(added) > 0) {
        if ((added & kPlainFeatures) != 0) status = PAX_SUCCESS;
        if ((added & PAX_SWQ_FEATURE_RSS) != 0) status = _PaxSwqSetupRss(handle, 1);
    }
    if (static_cast<int32_t>(removed) > 0) {
        if ((removed & kPlainFeatures) != 0) status = PAX_SUCCESS;
        if ((removed & PAX_SWQ_FEATURE_RSS) != 0) status = _PaxSwqSetupRss(handle, 0);
    }
    return status;
}

bool _PaxSwqHasFeature20000(PaxAdapterHandle handle) {
    return (Adapter(handle)->SupportedFeatures & 0x20000) != 0;
}

PaxStatus _PaxSwqGetRssHwSpecs(PaxAdapterHandle /*handle*/, uint32_t* queues, uint32_t* tableSize) {
    if (queues == nullptr || tableSize == nullptr) return PAX_INVALID_PARAMETER;
    *queues = kRssEntries;
    *tableSize = kRssEntries;
    return PAX_SUCCESS;
}

uint32_t _PaxSwqGetRssRedirectionEntry(PaxAdapterHandle handle, uint32_t entry) {
    const uint32_t index = entry & (kRssEntries - 1);
    return (Read(handle, kRssTable + index / 4) >> (8 * (index % 4))) & 0xFF;
}

PaxStatus _PaxSwqSetupRss(PaxAdapterHandle handle, uint8_t enable) {
    if (enable == 0) {
        Write(handle, kRssControl, 0);
        return PAX_SUCCESS;
    }
    for (uint32_t i = 0; i < 8; ++i) Write(handle, kRssQueues + i, 0x07000000);
    for (uint32_t i = 0; i < sizeof kRssSampleKey / 4; ++i) {
        const uint8_t* k = kRssSampleKey + 4 * i;
        Write(handle, kRssKey + i,
              uint32_t{k[0]} | uint32_t{k[1]} << 8 | uint32_t{k[2]} << 16 | uint32_t{k[3]} << 24);
    }
    Write(handle, kRssControl, 0x33);
    for (uint32_t j = 0; j < kRssEntries / 4; ++j) {
        const uint32_t e = 4 * j;
        Write(handle, kRssTable + j, e | (e + 1) << 8 | (e + 2) << 16 | (e + 3) << 24);
    }
    return PAX_SUCCESS;
}

bool _PaxSwqIsVlanEnabled(PaxAdapterHandle handle, uint16_t vlan) {
    const bool on = ((Read(handle, SWQ_REG_VLAN_TABLE + vlan / 32) >> (vlan % 32)) & 1) != 0;
    PaxPrintDebugMessage(kEntryMask, "Checking if Vlan: %d is enabled: %s\n", vlan,
                         on ? "TRUE" : "FALSE");
    return on;
}

PaxStatus _PaxSwqSetVlanFiltering(PaxAdapterHandle handle, bool enable) {
    if (!enable) return PAX_INVALID_PARAMETER;
    for (uint32_t w = 0; w < kVlanWords; ++w) Write(handle, SWQ_REG_VLAN_TABLE + w, 0xFFFFFFFF);
    Write(handle, SWQ_REG_VLAN_TABLE + 1, 0);
    Write(handle, SWQ_REG_VLAN_TABLE + kVlanWords - 1, 0);
    return PAX_SUCCESS;
}

// ---- Transmit offloads ------------------------------------------------------------------------

PaxStatus _PaxSwqSetTransmitOffload(PaxAdapterHandle handle, const PaxOffloadSettings* settings) {
    if (settings == nullptr) return PAX_INVALID_PARAMETER;
    PaxOffloadSettings& stored = Adapter(handle)->OffloadSettings;
    const PaxOffloadSettings previous = stored;
    stored = *settings;
    // The flags, the payload length and the context-changed flag itself change from frame to
    // frame without asking for a new context.
    const bool same =
        previous.L2Length == stored.L2Length && previous.L3Length == stored.L3Length &&
        previous.IsIpv4 == stored.IsIpv4 && previous.L4Length == stored.L4Length &&
        previous.L4Type == stored.L4Type && previous.IsSnap == stored.IsSnap &&
        previous.TcpChecksumOffset == stored.TcpChecksumOffset &&
        previous.TcpOffset == stored.TcpOffset && previous.SegmentSize == stored.SegmentSize &&
        previous.Reserved10 == stored.Reserved10 &&
        previous.TrailerLength == stored.TrailerLength &&
        previous.TunnelLength == stored.TunnelLength;
    if (!same) stored.ContextChanged = 1;
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqFillTransmitOffloadDescriptor(PaxAdapterHandle handle, uint32_t /*unused*/,
                                               uint8_t* descriptor) {
    if (descriptor == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterStructure* adapter = Adapter(handle);
    const uint32_t features = adapter->EnabledFeatures;
    const PaxOffloadSettings& s = adapter->OffloadSettings;
    if ((features & (0x2000 | 0x20000)) != 0 && (s.HeaderFlags & 0x10) != 0) {
        const uint32_t header = uint32_t{s.L2Length} + s.L3Length + s.L4Length;
        if (header > 168 || s.SegmentSize <= 64) return PAX_INVALID_PARAMETER;
        descriptor[15] |= 0x0C;
        descriptor[12] = static_cast<uint8_t>(s.SegmentSize);
        descriptor[13] = static_cast<uint8_t>(s.SegmentSize >> 8);
        descriptor[14] = static_cast<uint8_t>(header);
        return PAX_SUCCESS;
    }
    if (((features & 0x4) != 0 && (s.HeaderFlags & 0x10) != 0) ||
        ((features & 0x8) != 0 && (s.HeaderFlags & 0x20) != 0) ||
        ((features & 0x1) != 0 && (s.HeaderFlags & 0x3) != 0)) {
        descriptor[15] |= 0x04;
        return PAX_SUCCESS;
    }
    return (features & PAX_SWQ_FEATURE_RSS) != 0 ? PAX_SUCCESS : PAX_INVALID_PARAMETER;
}

PaxStatus _PaxSwqSetupChecksumOffloadInDesc(PaxAdapterHandle /*handle*/) {
    Empty("_PaxSwqSetupChecksumOffloadInDesc");
    return PAX_NOT_IMPLEMENTED;
}

// ---- Statistics ---------------------------------------------------------------------------------

PaxStatus _PaxSwqUpdatePacketCounts(PaxAdapterHandle handle, uint32_t /*transmitted*/,
                                    uint32_t /*received*/) {
    PaxSwqPrivateBlock* p = _PaxSwqPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (p->Hw.mac.ops.update_hw_stats != nullptr)
        p->Hw.mac.ops.update_hw_stats(&p->Hw, &p->Statistics);
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t size) {
    PaxSwqPrivateBlock* p = _PaxSwqPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    if (size < sizeof(swq_hw_stats)) return PAX_NOT_ENOUGH_SPACE;
    _PaxSwqUpdatePacketCounts(handle, 1, 1);
    std::memcpy(buffer, &p->Statistics, sizeof(swq_hw_stats));
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqClearAdapterStatistics(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(0x10018, "Entering %s\n", "_PaxSwqClearAdapterStatistics");
    PaxSwqPrivateBlock* p = _PaxSwqPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    swq_rebind_hw_stats(&p->Hw, &p->Statistics);
    // With the record zeroed no counter has an owner, so the next update only takes the bases.
    std::memset(&p->Statistics, 0, sizeof p->Statistics);
    return PAX_SUCCESS;
}

// ---- Slots that do nothing ------------------------------------------------------------------

PaxStatus _PaxSwqSetInterrupts(PaxAdapterHandle /*handle*/, uint32_t /*mask*/) {
    Empty("_PaxSwqSetInterrupts");
    return PAX_NOT_IMPLEMENTED;
}

PaxStatus _PaxSwqGetPhyId(PaxAdapterHandle /*handle*/, uint32_t* /*id*/) {
    Empty("_PaxSwqGetPhyId");
    return PAX_NOT_IMPLEMENTED;
}

PaxStatus _PaxSwqResetPhy(PaxAdapterHandle /*handle*/) {
    Empty("_PaxSwqResetPhy");
    return PAX_NOT_IMPLEMENTED;
}

PaxStatus _PaxSwqSetPromiscuousMode(PaxAdapterHandle /*handle*/, uint32_t /*mode*/) {
    Empty("_PaxSwqSetPromiscuousMode");
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqSetMacAddressFilter(PaxAdapterHandle /*handle*/, uint32_t /*index*/,
                                     const uint8_t* /*mac*/) {
    return PAX_NOT_IMPLEMENTED;
}
