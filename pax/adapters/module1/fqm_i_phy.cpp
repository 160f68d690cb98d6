// The 10/100 family's PHY access through the MDI control register, the PHY identity and media
// type, the LED, the link slots with auto-negotiation, forced speed and duplex, flow-control
// advertisement and the fibre adapter's bring-up, and the loopback modes of the diagnostics. Link
// changes reach the MAC through the configure byte map, which reset link sends with a new
// configure command.
#include <cstring>

#include "pax/adapters/module1/fqm_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kMdiReady = 1u << 28;
constexpr uint32_t kMdiPolls = 100;
constexpr uint32_t kMdiPollUs = 20;
constexpr uint32_t kOpcodeWrite = 0x04000000;
constexpr uint32_t kOpcodeRead = 0x08000000;
constexpr uint32_t kLastPhyRegister = 31;

// PHY registers and bits.
constexpr uint32_t kControl = 0, kStatus = 1, kIdHigh = 2, kIdLow = 3, kAdvertisement = 4;
constexpr uint32_t kPartner = 5, kSpeedStatus = 16, kSpecialStatus = 17, kFiberControl = 19;
constexpr uint32_t kSpecialLed = 25, kLed = 27;
constexpr uint16_t kReset = 0x8000, kLoopback = 0x4000, kSpeed100 = 0x2000;
constexpr uint16_t kAutoNegEnable = 0x1000, kPowerDown = 0x0800, kIsolate = 0x0400;
constexpr uint16_t kRestartAutoNeg = 0x0200, kFullDuplex = 0x0100;
constexpr uint16_t kStatusLink = 0x0004, kStatusAutoNegDone = 0x0020;
constexpr uint16_t kAdvertisedModes = 0x01E0, kPause = 0x0400;
constexpr uint16_t kPartnerAcknowledge = 0x4000;
constexpr uint16_t kSpecialLink = 0x0400;

constexpr uint16_t kFiberSubsystemVendor = 0x0E11, kFiberSubsystem = 0xB0E1;
constexpr uint32_t kFiberCapabilities = PAX_LINK_100_FULL;
constexpr uint32_t kCopperCapabilities =
    PAX_LINK_10_HALF | PAX_LINK_10_FULL | PAX_LINK_100_HALF | PAX_LINK_100_FULL;
constexpr uint32_t kLinkPolls = 55;
constexpr uint32_t kLinkPollMs = 100;
constexpr uint32_t kForcedSettleMs = 100;
constexpr uint32_t kExternalLoopbackSettleMs = 500;
constexpr uint32_t kFiberIsolateWrites = 31;
constexpr uint32_t kFiberToggleWrites = 200;
constexpr uint32_t kFiberLinkPolls = 15;
constexpr uint32_t kNoChange = 0xFFFF;

// Configure-map bytes and bits the link touches.
constexpr uint32_t kLoopbackByte = 10;
constexpr uint8_t kLoopbackField = 0xC0;
constexpr uint8_t kMacLoopback = 0x40;
constexpr uint8_t kPhyLoopback = 0xC0;
constexpr uint32_t kDuplexByte = 19;
constexpr uint8_t kForceFullDuplex = 0x40;
constexpr uint8_t kFlowBit2 = 0x04, kFlowBit3 = 0x08, kFlowBit4 = 0x10;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

bool ValidHandle(PaxAdapterHandle handle) {
    return PAX_VALID_HANDLE(handle) && Adapter(handle) != nullptr &&
           _PaxFqmPrivate(handle) != nullptr;
}

uint8_t* Map(PaxAdapterHandle handle) {
    return _PaxFqmPrivate(handle)->FqmConfigureByteMap;
}

uint16_t Phy(PaxAdapterHandle handle, uint32_t reg) {
    uint16_t value = 0;
    PaxReadPhyRegister16(handle, reg, &value);
    return value;
}

void SetPhy(PaxAdapterHandle handle, uint32_t reg, uint16_t value) {
    PaxWritePhyRegister16(handle, reg, value);
}

// The link bit of register 1, read twice: it is latched low.
bool StatusBit(PaxAdapterHandle handle, uint16_t bit) {
    Phy(handle, kStatus);
    return (Phy(handle, kStatus) & bit) != 0;
}

PaxStatus WaitForStatus(PaxAdapterHandle handle, uint16_t bit) {
    for (uint32_t i = 0; i < kLinkPolls; ++i) {
        if (StatusBit(handle, bit)) return PAX_SUCCESS;
        PaxSleepMilliseconds(kLinkPollMs);
    }
    return PAX_ADAPTER_NO_LINK;
}

// The debug mask widened by the PHY-write class while the link-reset class is active.
class LinkMask {
  public:
    LinkMask() { PaxPushDebugMask(PAX_DEBUG_LINK_RESET, PAX_DEBUG_PHY_REGISTER_WRITE, &index_, 1); }
    ~LinkMask() { PaxPopDebugMask(PAX_DEBUG_LINK_RESET, index_); }
    LinkMask(const LinkMask&) = delete;
    LinkMask& operator=(const LinkMask&) = delete;

  private:
    uint32_t index_ = 0;
};

uint32_t SpeedDuplexOfCode(uint16_t code, const char** text) {
    switch (code & 3) {
        case 0:
            *text = "_PaxFqmGetLinkState: 10_HALF\n";
            return PAX_LINK_10_HALF;
        case 1:
            *text = "_PaxFqmGetLinkState: 10_FULL\n";
            return PAX_LINK_10_FULL;
        case 2:
            *text = "_PaxFqmGetLinkState: 100_HALF\n";
            return PAX_LINK_100_HALF;
        default:
            *text = "_PaxFqmGetLinkState: 100_FULL\n";
            return PAX_LINK_100_FULL;
    }
}

}  // namespace

// ---- PHY access ---------------------------------------------------------------------------------

uint16_t _PaxFqmMdioCtrl(PaxAdapterStructure* adapter, uint32_t phyAddress, uint32_t opcode,
                         uint32_t reg, uint16_t data) {
    const uint32_t command = opcode | (reg & 0x1F) << 16 | data | (phyAddress & 0x1F) << 21;
    PaxWriteMacRegister32(adapter, PAX_FQM_CSR_MDI_CONTROL, command);
    uint32_t value = 0;
    bool ready = false;
    for (uint32_t i = 0; i < kMdiPolls && !ready; ++i) {
        PaxSleepMicroseconds(kMdiPollUs);
        PaxReadMacRegister32(adapter, PAX_FQM_CSR_MDI_CONTROL, &value);
        ready = (value & kMdiReady) != 0;
    }
    if (!ready)
        PaxPrintDebugMessage(PAX_DEBUG_PHY_REGISTER_READ | PAX_DEBUG_PHY_REGISTER_WRITE,
                             "_PaxFqmMdioCtrl: PHY operation timed out!!!\n");
    return static_cast<uint16_t>(value);
}

PaxStatus _PaxFqmReadPhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t* value) {
    if (!ValidHandle(handle) || value == nullptr) return PAX_INVALID_PARAMETER;
    // The register field has five bits: a larger number would reach another PHY.
    if (reg > kLastPhyRegister) return PAX_INVALID_PHY_REGISTER;
    *value = _PaxFqmMdioCtrl(Adapter(handle), _PaxFqmGetPhyAddress(handle), kOpcodeRead, reg, 0);
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmWritePhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t value) {
    if (!ValidHandle(handle)) return PAX_INVALID_PARAMETER;
    if (reg > kLastPhyRegister) return PAX_INVALID_PHY_REGISTER;
    _PaxFqmMdioCtrl(Adapter(handle), _PaxFqmGetPhyAddress(handle), kOpcodeWrite, reg, value);
    return PAX_SUCCESS;
}

bool _PaxFqmIsFiberAdapter(PaxAdapterHandle handle) {
    const PaxAdapterStructure* adapter = Adapter(handle);
    return adapter != nullptr && adapter->SubsystemVendorId == kFiberSubsystemVendor &&
           adapter->SubsystemId == kFiberSubsystem;
}

uint32_t _PaxFqmGetPhyAddress(PaxAdapterHandle handle) {
    return _PaxFqmIsFiberAdapter(handle) ? 0 : 1;
}

PaxStatus _PaxFqmGetPhyId(PaxAdapterHandle handle, uint32_t* phyId) {
    if (!ValidHandle(handle) || phyId == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t high = 0, low = 0;
    _PaxFqmReadPhyRegister16(handle, kIdHigh, &high);
    _PaxFqmReadPhyRegister16(handle, kIdLow, &low);
    *phyId = uint32_t{high} << 16 | low;
    return PAX_SUCCESS;
}

uint32_t _PaxFqmGetMediaType(PaxAdapterHandle handle) {
    return _PaxFqmIsFiberAdapter(handle) ? 1 : 0;
}

PaxStatus _PaxFqmGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* capabilities) {
    if (capabilities == nullptr) return PAX_INVALID_PARAMETER;
    *capabilities = _PaxFqmIsFiberAdapter(handle) ? kFiberCapabilities : kCopperCapabilities;
    return PAX_SUCCESS;
}

uint32_t _PaxFqmHasLinkChanged(PaxAdapterHandle handle) {
    if (!ValidHandle(handle)) return 0;
    uint32_t value = 0;
    PaxReadMacRegister32(handle, PAX_FQM_CSR_LINK_CHANGE, &value);
    if ((value & 0x80000000u) == 0) return 0;
    PaxWriteMacRegister32(handle, PAX_FQM_CSR_LINK_CHANGE, value);
    return 1;
}

PaxStatus _PaxFqmGetLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (settings == nullptr) return PAX_INVALID_PARAMETER;
    *settings = Adapter(handle)->LinkSettings;
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmSetAdapterLed(PaxAdapterHandle handle, bool on) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (_PaxFqmIsSpecialPhy(handle))
        SetPhy(handle, kSpecialLed, on ? 0x55 : 0);
    else
        SetPhy(handle, kLed, on ? 4 : 5);
    return PAX_SUCCESS;
}

// ---- Link set-up --------------------------------------------------------------------------------

PaxStatus _PaxFqmSetAutoNegSpeedDuplex(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    if (settings == nullptr) return PAX_INVALID_PARAMETER;
    struct Mode {
        uint32_t code;
        uint16_t bit;
        const char* text;
    };
    static const Mode kModes[] = {
        {PAX_LINK_10_HALF, 0x20, "_PaxFqmSetAutoNegSpeedDuplex Setting 10 half\n"},
        {PAX_LINK_10_FULL, 0x40, "_PaxFqmSetAutoNegSpeedDuplex Setting 10 full\n"},
        {PAX_LINK_100_HALF, 0x80, "_PaxFqmSetAutoNegSpeedDuplex Setting 100 half\n"},
        {PAX_LINK_100_FULL, 0x100, "_PaxFqmSetAutoNegSpeedDuplex Setting 100 full\n"},
    };
    uint16_t advertisement = Phy(handle, kAdvertisement) & ~kAdvertisedModes;
    for (const Mode& mode : kModes) {
        if ((settings->AutoNegAdvertisedSpeedDuplex & mode.code) == 0) continue;
        advertisement |= mode.bit;
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "%s", mode.text);
    }
    SetPhy(handle, kAdvertisement, advertisement);
    SetPhy(handle, kControl, Phy(handle, kControl) | kReset | kAutoNegEnable);
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmSetFlowControl(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    if (settings == nullptr) return PAX_INVALID_PARAMETER;
    uint8_t* map = Map(handle);
    uint16_t advertisement = Phy(handle, kAdvertisement);
    const uint32_t flowControl = settings->AutoNegAdvertisedFlowControl;
    if (flowControl == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Setting flow control to none\n");
        SetPhy(handle, kAdvertisement, advertisement & ~kPause);
        map[kDuplexByte] =
            static_cast<uint8_t>((map[kDuplexByte] | kFlowBit2) & ~(kFlowBit3 | kFlowBit4));
        return PAX_SUCCESS;
    }
    SetPhy(handle, kAdvertisement, advertisement | kPause);
    switch (flowControl) {
        case 1:
            map[kDuplexByte] |= kFlowBit2 | kFlowBit3;
            break;
        case 2:
            map[kDuplexByte] &= ~kFlowBit2;
            break;
        case 3:
            map[kDuplexByte] =
                static_cast<uint8_t>((map[kDuplexByte] & ~kFlowBit2) | kFlowBit4 | kFlowBit3);
            break;
        default:
            // Not a flow-control setting of this family.
            return PAX_INVALID_PARAMETER;
    }
    // Pause advertised: the link set-up goes on with it.
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmSetForcedSpeedDuplex(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    if (!ValidHandle(handle) || settings == nullptr) return PAX_SUCCESS;
    uint8_t* map = Map(handle);
    uint16_t control = Phy(handle, kControl) & ~(kLoopback | kAutoNegEnable);
    PaxStatus status = PAX_SUCCESS;
    switch (settings->ForcedSpeedDuplex) {
        case PAX_LINK_100_FULL:
            control |= kSpeed100 | kFullDuplex;
            map[kDuplexByte] |= kForceFullDuplex;
            break;
        case PAX_LINK_100_HALF:
            control = static_cast<uint16_t>((control | kSpeed100) & ~kFullDuplex);
            map[kDuplexByte] &= ~kForceFullDuplex;
            break;
        case PAX_LINK_10_FULL:
            control = static_cast<uint16_t>((control & ~kSpeed100) | kFullDuplex);
            map[kDuplexByte] |= kForceFullDuplex;
            break;
        case PAX_LINK_10_HALF:
            control &= ~(kSpeed100 | kFullDuplex);
            map[kDuplexByte] &= ~kForceFullDuplex;
            break;
        case 0:
        case kNoChange:
            break;
        default:
            status = PAX_INVALID_PARAMETER;
            break;
    }
    SetPhy(handle, kControl, control);
    PaxSleepMilliseconds(kForcedSettleMs);
    return status;
}

PaxStatus _PaxFqmWaitForLink(PaxAdapterHandle handle) {
    return WaitForStatus(handle, kStatusLink);
}

PaxStatus _PaxFqmWaitForAutoNegComplete(PaxAdapterStructure* adapter) {
    return WaitForStatus(adapter, kStatusAutoNegDone);
}

PaxStatus _PaxFqmSetupCopperLink(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    PaxLinkSettings& cached = Adapter(handle)->LinkSettings;
    if (settings == nullptr) settings = &cached;
    if (settings->AutoNegEnabled != 1) {
        _PaxFqmSetForcedSpeedDuplex(handle, settings);
        PaxSleepMilliseconds(kForcedSettleMs);
        return PAX_SUCCESS;
    }
    if (_PaxFqmSetAutoNegSpeedDuplex(handle, settings) != PAX_SUCCESS) return PAX_SUCCESS;
    if (_PaxFqmSetFlowControl(handle, &cached) != PAX_SUCCESS) return PAX_SUCCESS;
    SetPhy(handle, kControl,
           static_cast<uint16_t>((Phy(handle, kControl) & ~kLoopback) | kAutoNegEnable |
                                 kRestartAutoNeg));
    if (settings->WaitForLink != 0) _PaxFqmWaitForAutoNegComplete(Adapter(handle));
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmInitFiberPhy(PaxAdapterHandle handle) {
    for (uint32_t i = 0; i < kFiberIsolateWrites; ++i) {
        SetPhy(handle, kControl, kIsolate);
        PaxSleepMicroseconds(100);
    }
    SetPhy(handle, kControl, Phy(handle, kControl) & ~(kLoopback | kPowerDown | kIsolate));
    PaxSleepMicroseconds(100);
    SetPhy(handle, kFiberControl,
           static_cast<uint16_t>((Phy(handle, kFiberControl) & 0xFF3F) | 0x80));
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmWaitForFiberLink(PaxAdapterHandle handle) {
    const bool link = StatusBit(handle, kStatusLink);
    if (link && (Phy(handle, kPartner) & kPartnerAcknowledge)) return PAX_SUCCESS;
    for (uint32_t i = 0; i < kFiberToggleWrites; ++i) {
        SetPhy(handle, kControl, 0);
        SetPhy(handle, kControl, kSpeed100);
    }
    SetPhy(handle, kControl, kReset | kSpeed100 | kAutoNegEnable);
    for (uint32_t i = 0; i < kFiberLinkPolls; ++i) {
        if (StatusBit(handle, kStatusLink)) break;
        PaxSleepMilliseconds(kLinkPollMs);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmSetupFiberLink(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    if (!ValidHandle(handle)) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Setting up link for fiber adapter\n");
    if (settings != nullptr) {
        settings->AutoNegEnabled = 0;
        settings->ForcedSpeedDuplex = PAX_LINK_100_FULL;
    }
    _PaxFqmInitFiberPhy(handle);
    _PaxFqmWaitForFiberLink(handle);
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmSetupLink(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    LinkMask mask;
    if (_PaxFqmIsFiberAdapter(handle)) return _PaxFqmSetupFiberLink(handle, settings);
    return _PaxFqmSetupCopperLink(handle, settings);
}

// ---- Loopback -----------------------------------------------------------------------------------

PaxStatus _PaxFqmSetLoopbackMode(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (settings == nullptr) return PAX_INVALID_PARAMETER;
    LinkMask mask;
    const uint32_t mode = settings->LoopbackMode;
    _PaxFqmPrivate(handle)->LoopbackMode = mode;
    uint8_t* map = Map(handle);
    switch (mode) {
        case PAX_LOOPBACK_MODE_NONE:
            PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "_PaxFqmSetLoopbackMode: NONE\n");
            SetPhy(handle, kControl, Phy(handle, kControl) & ~kLoopback);
            map[kLoopbackByte] &= ~kLoopbackField;
            map[kDuplexByte] &= ~kForceFullDuplex;
            return PAX_SUCCESS;
        case PAX_LOOPBACK_MODE_MAC:
            PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET,
                                 "_PaxFqmSetLoopbackMode: MAC in config byte map\n");
            map[kLoopbackByte] =
                static_cast<uint8_t>((map[kLoopbackByte] & ~kLoopbackField) | kMacLoopback);
            return PAX_SUCCESS;
        case PAX_LOOPBACK_MODE_PHY:
            PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "_PaxFqmSetLoopbackMode: PHY\n");
            SetPhy(handle, kControl, kLoopback);
            map[kLoopbackByte] |= kPhyLoopback;
            map[kDuplexByte] |= kForceFullDuplex;
            return PAX_SUCCESS;
        case PAX_LOOPBACK_MODE_EXTERNAL: {
            PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET,
                                 "_PaxFqmSetLoopbackMode: LOOPBACK_MODE_EXTERNAL_10_100\n");
            const bool special = _PaxFqmIsSpecialPhy(handle);
            uint16_t control = Phy(handle, kControl);
            if (special)
                _PaxFqmSetForcedSpeedDuplex(handle, settings);
            else
                control = static_cast<uint16_t>((control & ~kLoopback) | kReset | kAutoNegEnable |
                                                kRestartAutoNeg);
            SetPhy(handle, kControl, control);
            PaxSleepMilliseconds(kExternalLoopbackSettleMs);
            if (!special) _PaxFqmWaitForAutoNegComplete(Adapter(handle));
            return _PaxFqmWaitForLink(handle);
        }
        default:
            return PAX_SUCCESS;
    }
}

// ---- Reset link and link state ------------------------------------------------------------------

PaxStatus _PaxFqmResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings,
                           PaxLinkState* linkState) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = Adapter(handle);
    if (!_PaxFqmPrivate(handle)->AdapterStarted) {
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET,
                             "_PaxFqmResetLink - WARNING: Resetting link before calling "
                             "PaxStartAdapter!!!\nStarting adapter\n");
        PaxFqmStartAdapter(handle);
    }
    if (settings != nullptr) {
        adapter->LinkSettings = *settings;
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "_PaxFqmResetLink - New specified settings:\n");
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " AutoNegEnabled               = %d\n",
                             settings->AutoNegEnabled);
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " AutoNegAdvertisedFlowControl = 0x%X\n",
                             settings->AutoNegAdvertisedFlowControl);
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                             settings->AutoNegAdvertisedSpeedDuplex);
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " ForcedSpeedDuplex            = 0x%X\n",
                             settings->ForcedSpeedDuplex);
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " LoopbackMode                 = 0x%X\n",
                             settings->LoopbackMode);
    }
    PaxLinkSettings* s = settings != nullptr ? settings : &adapter->LinkSettings;
    if (s->LoopbackMode == PAX_LOOPBACK_MODE_NONE) {
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Removing loopback mode\n");
        _PaxFqmSetLoopbackMode(handle, s);
        s->LoopbackMode = kNoChange;
    }
    if (s->LoopbackMode != kNoChange)
        _PaxFqmSetLoopbackMode(handle, s);
    else
        _PaxFqmSetupLink(handle, s);
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Issuing new configure command\n");
    _PaxFqmPrintConfigurationByteMap(adapter);
    PaxStatus result = _PaxFqmExecuteCb(handle, nullptr, 0, _PaxFqmFillConfigureCb);
    PaxLinkState local{};
    local.Size = sizeof local;
    PaxLinkState* state = linkState != nullptr ? linkState : &local;
    _PaxFqmGetLinkState(handle, state);
    if (state->LinkEstablished == 0) result = PAX_ADAPTER_NO_LINK;
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Returning from _PaxFqmResetLink w/ 0x%08X\n",
                         result);
    return result;
}

void _PaxFqmClearLinkState(PaxLinkState* linkState) {
    linkState->LinkEstablished = 0;
    linkState->LinkSpeedDuplex = PAX_LINK_SPEED_UNKNOWN;
    linkState->LinkFlowControl = 0xFFFF;
    linkState->MediaPresent = 0;
    linkState->MediaType = 0xFFFF;
    linkState->LoopbackMode = 0xFFFF;
}

PaxStatus _PaxFqmGetLinkState(PaxAdapterHandle handle, PaxLinkState* linkState) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (linkState == nullptr) return PAX_INVALID_PARAMETER;
    _PaxFqmClearLinkState(linkState);
    PaxAdapterStructure* adapter = Adapter(handle);
    const bool special = _PaxFqmIsSpecialPhy(handle);
    uint16_t specialStatus = 0;
    if (special) {
        specialStatus = Phy(handle, kSpecialStatus);
        linkState->LinkEstablished = (specialStatus & kSpecialLink) ? 1 : 0;
    } else {
        linkState->LinkEstablished = StatusBit(handle, kStatusLink) ? 1 : 0;
    }
    linkState->MediaPresent = linkState->LinkEstablished;
    linkState->MediaType = PaxGetMediaType(handle);
    const uint32_t loopback = _PaxFqmPrivate(handle)->LoopbackMode;
    linkState->LoopbackMode = loopback;
    PaxStatus result = PAX_SUCCESS;
    const bool inLoopback = loopback != PAX_LOOPBACK_MODE_NONE && loopback != kNoChange;
    if (adapter->LinkSettings.AutoNegEnabled == 0 || inLoopback) {
        if (inLoopback) {
            PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "_PaxFqmGetLinkState: Unknown link status\n");
            result = PAX_ADAPTER_NO_LINK;
        } else {
            linkState->LinkSpeedDuplex = adapter->LinkSettings.ForcedSpeedDuplex;
            adapter->LinkSettings.AutoNegAdvertisedSpeedDuplex =
                adapter->LinkSettings.ForcedSpeedDuplex;
        }
    } else {
        uint16_t code = 0;
        if (special) {
            code = (specialStatus >> 13) & 3;
        } else {
            uint16_t speed = 0;
            result = PaxReadPhyRegister16(handle, kSpeedStatus, &speed);
            code = speed & 3;
        }
        if (result == PAX_SUCCESS) {
            const char* text = "";
            linkState->LinkSpeedDuplex = SpeedDuplexOfCode(code, &text);
            PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "%s", text);
        }
        linkState->LinkFlowControl = 0xFFFF;
    }
    if (result == PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " LinkEstablished = %d\n",
                             linkState->LinkEstablished);
        PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " LinkSpeedDuplex = 0x%x\n",
                             linkState->LinkSpeedDuplex);
        PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " LinkFlowControl = 0x%x\n",
                             linkState->LinkFlowControl);
        PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " MediaPresent    = %d\n",
                             linkState->MediaPresent);
        PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " MediaType       = %d\n", linkState->MediaType);
        PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " LoopbackMode    = 0x%x\n",
                             linkState->LoopbackMode);
    }
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "_PaxFqmGetLinkState: returning(%08X)\n", result);
    return result;
}
