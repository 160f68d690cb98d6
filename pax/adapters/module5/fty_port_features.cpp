// The 40 GbE port's other services (fty_port.h): the identification LEDs, firmware texts and HMC
// figures, RSS, UDP tunnels and the feature masks, the time-sync clock, time stamps, wake-up,
// FCoE and the offloads.
//
// Every firmware-command sequence here runs inside the tools-queue PF context (fty_port.cpp).
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_hmc.h"
#include "chipcode/fty/fty_phy.h"
#include "chipcode/fty/fty_register.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/adapters/module5/fty_port.h"
#include "pax/adapters/module5/fty_port_shared.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

using namespace fty_port;

// ---- Other port services -----------------------------------------------------------------

PaxStatus _PaxFtyGetFirmwareVersionText(PaxAdapterHandle handle, char* buffer) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr || buffer == nullptr) return PAX_INVALID_PARAMETER;
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    const bool debug = (PaxGetMacRegister32(handle, kRegFirmwareDebug) & 1) != 0;
    uint16_t fwMajor = 0, fwMinor = 0, apiMajor = 0, apiMinor = 0;
    uint32_t build = 0;
    if (fty_aq_query_versions(hw, &fwMajor, &fwMinor, &build, &apiMajor, &apiMinor, nullptr) !=
        FTY_SUCCESS) {
        buffer[0] = '\0';
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Failed to fetch firmware version\n");
        return PAX_AQ_COMMAND_FAILED;
    }
    std::snprintf(buffer, PAX_FTY_FIRMWARE_TEXT_SIZE, "FW:%d.%d API:%d.%d %s", fwMajor, fwMinor,
                  apiMajor, apiMinor, debug ? "DBG" : "");
    return PAX_SUCCESS;
}

namespace {

// The GPIO pins that drive this port's LED: function 1, port field this port.
template <typename F>
void ForEachLedPin(PaxAdapterHandle handle, F f) {
    const uint32_t port = _PaxFtyGetPortNumber(handle);
    for (uint32_t i = 0; i < FTY_CAPABILITY_PIN_COUNT; ++i) {
        const uint32_t reg = FTY_REG_PIN_CONTROL + 4 * i;
        const uint32_t value = PaxGetMacRegister32(handle, reg);
        if (((value >> 7) & 7) == 1 && (value & 3) == port) f(i, reg, value);
    }
}

constexpr uint32_t kLedModeMask = 0x1F000;

}  // namespace

PaxStatus _PaxFtySetAdapterLed(PaxAdapterHandle handle, bool on) {
    ForEachLedPin(handle, [&](uint32_t, uint32_t reg, uint32_t value) {
        PaxWriteMacRegister32(handle, reg, on ? value | kLedModeMask : value & ~kLedModeMask);
    });
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyBlinkAdapterLeds(PaxAdapterHandle handle, uint32_t seconds, uint32_t intervalMs) {
    uint32_t kept[FTY_CAPABILITY_PIN_COUNT] = {};
    bool matched[FTY_CAPABILITY_PIN_COUNT] = {};
    ForEachLedPin(handle, [&](uint32_t i, uint32_t, uint32_t value) {
        kept[i] = value;
        matched[i] = true;
    });
    if (seconds != 0 && intervalMs != 0) {
        bool on = true;
        for (uint64_t elapsed = 0; elapsed < uint64_t{seconds} * 1000; elapsed += intervalMs) {
            PaxSetAdapterLed(handle, on);
            on = !on;
            PaxSleepMilliseconds(intervalMs);
        }
    }
    PaxSetAdapterLed(handle, true);
    for (uint32_t i = 0; i < FTY_CAPABILITY_PIN_COUNT; ++i)
        if (matched[i]) PaxWriteMacRegister32(handle, FTY_REG_PIN_CONTROL + 4 * i, kept[i]);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyBlinkAdapterLedByMode(PaxAdapterHandle handle, uint32_t seconds,
                                       uint32_t intervalMs) {
    // The first pin of this port whose LED mode is 13 (the identification LED).
    uint32_t reg = 0, kept = 0;
    bool found = false;
    ForEachLedPin(handle, [&](uint32_t, uint32_t r, uint32_t value) {
        if (found || ((value & kLedModeMask) >> 12) != 13) return;
        reg = r, kept = value, found = true;
    });
    if (!found || seconds == 0 || intervalMs == 0) return PAX_SUCCESS;
    bool on = true;
    for (uint64_t elapsed = 0; elapsed < uint64_t{seconds} * 1000; elapsed += intervalMs) {
        PaxWriteMacRegister32(handle, reg, on ? kept | kLedModeMask : kept & ~kLedModeMask);
        on = !on;
        PaxSleepMilliseconds(intervalMs);
    }
    PaxWriteMacRegister32(handle, reg, kept);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetFirmwareImageWord(PaxAdapterHandle handle, const void* image, uint32_t size,
                                      uint32_t* word) {
    if (word == nullptr) return PAX_INVALID_PARAMETER;
    const void* module = nullptr;
    uint32_t moduleSize = 0;
    PaxStatus status =
        _PaxFtyGetModuleFromComboImage(handle, kFirmwareModule, image, size, &module, &moduleSize);
    if (status != PAX_SUCCESS) return status;
    // The word lies at byte 968 of the module; a module that ends before it has none.
    if (module == nullptr || moduleSize < kFirmwareWordAt + 4) return PAX_INVALID_PARAMETER;
    uint32_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(module) + kFirmwareWordAt, sizeof value);
    *word = value << 16 | value >> 16;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetHmcPage(PaxAdapterHandle handle, uint32_t segment, uint32_t page,
                            PaxFtyHmcPage* record) {
    if (record == nullptr) return PAX_INVALID_PARAMETER;
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr || hw->hmc.sd_entry == nullptr) {
        PaxPrintDebugMessage(kPhyMask, "HMC is not allocated\n");
        return PAX_HMC_NOT_INITIALIZED;
    }
    if (segment >= hw->hmc.sd_cnt) {
        PaxPrintDebugMessage(kPhyMask, "Asked SdIndex %d is greater than limit %d\n", segment,
                             hw->hmc.sd_cnt);
        return PAX_HMC_PAGE_NOT_VALID;
    }
    if (page >= kHmcPagesPerSegment) {
        PaxPrintDebugMessage(kPhyMask, "Asked PdIndex %d is greater than limit %d\n", page,
                             kHmcPagesPerSegment);
        return PAX_HMC_PAGE_NOT_VALID;
    }
    const fty_hmc_sd_entry& e = hw->hmc.sd_entry[segment];
    record->Kind = e.entry_type;
    const bool paged = e.pd_entry != nullptr;
    record->VirtualAddress = paged ? e.pd_page.va : e.bp.va;
    record->PhysicalAddress = paged ? e.pd_page.pa : e.bp.pa;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyBlinkPhyLeds(PaxAdapterHandle handle, uint32_t seconds, uint32_t intervalMs) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_PARAMETER;
    return fty_phy_led_blink(hw, seconds, intervalMs) == FTY_SUCCESS ? PAX_SUCCESS
                                                                     : PAX_TIMEOUT_ERROR;
}

PaxStatus _PaxFtyFillSupportedFeatures(PaxAdapterHandle handle) {
    Adapter(handle)->SupportedFeatures = PAX_FTY_SUPPORTED_FEATURES;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyReadSystemTime(PaxAdapterHandle handle, uint64_t* time) {
    if (time == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t low = PaxGetMacRegister32(handle, kRegSystemTimeLow);
    const uint32_t high = PaxGetMacRegister32(handle, kRegSystemTimeHigh);
    *time = uint64_t{high} << 32 | low;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyCheckOverheating(PaxAdapterHandle, bool*) {
    PaxPrintDebugMessage(0x10000, "Entering %s\n", "_PaxFtyCheckOverheating");
    return PAX_RESOURCE_UNAVAILABLE;
}

// ---- RSS, UDP tunnels and features -------------------------------------------------------

namespace {

constexpr uint32_t kRegRssKey = 0x244800;
constexpr uint32_t kRegRssTable = 0x240000;
constexpr uint32_t kRegFilterControl = 0x1C0AC0;
constexpr uint32_t kFilterLut512 = 0x10000;
constexpr uint32_t kFilterFcoe = 0x40000;
constexpr uint32_t kRegRxControlA = 0x245900;
constexpr uint32_t kRegRxControlB = 0x245980;
constexpr uint32_t kRegTxStampStatus = 0x1E4220;
constexpr uint32_t kRegTxStampLow = 0x1E41C0;
constexpr uint32_t kRegTxStampHigh = 0x1E41E0;
constexpr uint32_t kRegRxStampStatus = 0x85140;
constexpr uint32_t kRegRxStampLow = 0x850C0;
constexpr uint32_t kRegRxStampHigh = 0x85040;
constexpr uint32_t kRegTimeAdjust = 0x1E4280;
constexpr uint32_t kRegTimeSyncA = 0x1E4200;
constexpr uint32_t kRegTimeSyncB = 0x85020;

// The sample key of the Toeplitz hash that receive-side scaling publishes for verification.
constexpr uint8_t kRssKey[40] = {
    0x6D, 0x5A, 0x56, 0xDA, 0x25, 0x5B, 0x0E, 0xC2, 0x41, 0x67, 0x25, 0x3D, 0x43, 0xA3,
    0x8F, 0xB0, 0xD0, 0xCA, 0x2B, 0xCB, 0xAE, 0x7B, 0x30, 0xB4, 0x77, 0xCB, 0x2D, 0xA3,
    0x80, 0x30, 0xF2, 0x0C, 0x6A, 0x42, 0xB7, 0x3B, 0xBE, 0xAC, 0x01, 0xFA,
};

PaxStatus ProgramRssTables(PaxAdapterHandle handle, PaxFtyAdapter* p) {
    const uint32_t size = p->Hw.dev_caps.rss_table_size;
    if (Adapter(handle)->MacType == FTY_CORE_MAC_TYPE_KELVANE) {
        PfContext context(handle);
        if (context.status != PAX_SUCCESS) return context.status;
        uint8_t key[40];
        std::memcpy(key, kRssKey, sizeof key);
        if (fty_aq_set_rss_key(&p->Hw, p->MainVsi.vsi_number, key) != FTY_SUCCESS) {
            PaxPrintDebugMessage(kAltRamMask, "ERROR: failed to setup RSS Key (SC %d)\n", -1);
            return PAX_AQ_COMMAND_FAILED;
        }
        auto* table =
            static_cast<uint8_t*>(PaxAllocateMemory(size == 0 ? 1 : size, "fty_port", __LINE__));
        if (table == nullptr) return PAX_NOT_ENOUGH_SPACE;
        for (uint32_t i = 0; i < size; ++i) table[i] = static_cast<uint8_t>(i & 7);
        const int32_t chip = fty_aq_set_rss_lut(&p->Hw, p->MainVsi.vsi_number, true, table,
                                                static_cast<uint16_t>(size));
        PaxFreeAllocatedMemory(table, "fty_port", __LINE__);
        if (chip != FTY_SUCCESS) {
            PaxPrintDebugMessage(kAltRamMask, "ERROR: failed to setup RSS LUT (SC %d)\n", chip);
            return PAX_AQ_COMMAND_FAILED;
        }
        return PAX_SUCCESS;
    }
    for (uint32_t i = 0; i < 10; ++i) {
        const uint8_t* k = kRssKey + 4 * i;
        PaxWriteMacRegister32(
            handle, kRegRssKey + 128 * i,
            uint32_t{k[0]} | uint32_t{k[1]} << 8 | uint32_t{k[2]} << 16 | uint32_t{k[3]} << 24);
    }
    for (uint32_t i = 0; i < size / 4; ++i)
        PaxWriteMacRegister32(handle, kRegRssTable + 128 * i,
                              (i & 1) == 0 ? 0x03020100u : 0x07060504u);
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxFtyGetRssHwSpecs(PaxAdapterHandle handle, uint32_t* queues, uint32_t* tableSize) {
    PaxPrintDebugMessage(0x10200, "Entering %s.\n", "_PaxFtyGetRssHwSpecs");
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || queues == nullptr || tableSize == nullptr) return PAX_INVALID_PARAMETER;
    if (p->Hw.dev_caps.rss == 0) {
        PaxPrintDebugMessage(0x100000, "RSS is not supported by this device.\n");
        return PAX_NOT_IMPLEMENTED;
    }
    *queues = 8;
    *tableSize = p->Hw.dev_caps.rss_table_size;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtySetupRss(PaxAdapterHandle handle, uint8_t on) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    if (p->Hw.dev_caps.rss == 0) {
        PaxPrintDebugMessage(0x100000, "RSS is not supported by this device.\n");
        return PAX_NOT_IMPLEMENTED;
    }
    if (on == 0) {
        fty_rx_control_register_write(&p->Hw, kRegRxControlA, 0);
        fty_rx_control_register_write(&p->Hw, kRegRxControlB, 0);
        return PAX_SUCCESS;
    }
    uint32_t filter = PaxGetMacRegister32(handle, kRegFilterControl);
    filter =
        p->Hw.dev_caps.rss_table_size == 512 ? filter | kFilterLut512 : filter & ~kFilterLut512;
    PaxWriteMacRegister32(handle, kRegFilterControl, filter);
    PaxStatus status = ProgramRssTables(handle, p);
    if (status != PAX_SUCCESS) return status;
    fty_rx_control_register_write(&p->Hw, kRegRxControlA, 0x80000000);
    fty_rx_control_register_write(&p->Hw, kRegRxControlB, 0x7A1E);
    PaxDisableRxQueue(handle, 0);
    PaxFreeReceiveResourcesPerQueue(handle, 0);
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    if (ReadMainVsi(p) != PAX_SUCCESS) {
        PaxPrintDebugMessage(0x800800, "Error - failed to setup VSI loopback (SC %d)\n", -1);
        return PAX_AQ_COMMAND_FAILED;
    }
    uint8_t* info = p->MainVsi.info;
    Put16(info, kVsiValidSections, 0x40);
    Put16(info, 0x3E, static_cast<uint16_t>((Get16(info, 0x3E) & 0xF000) | (3 << 9)));
    fty_aq_change_vsi(&p->Hw, &p->MainVsi, nullptr);
    return PAX_SUCCESS;
}

uint32_t _PaxFtyGetRssRedirectionEntry(PaxAdapterHandle handle, uint32_t index) {
    const uint32_t word = PaxGetMacRegister32(handle, kRegRssTable + 128 * ((index >> 2) & 0x7F));
    return (word >> (8 * (index & 3))) & 0xFF;
}

PaxStatus _PaxFtyAddUdpTunnel(PaxAdapterHandle handle, uint16_t port, uint32_t protocol,
                              uint32_t* index) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr || index == nullptr) return PAX_INVALID_PARAMETER;
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    uint8_t filter = 0;
    if (fty_aq_udp_tunnel_add(hw, port, static_cast<uint8_t>(protocol), &filter, nullptr) !=
        FTY_SUCCESS)
        return PAX_CONFIGURATION_FAILED;
    *index = filter;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyDelUdpTunnel(PaxAdapterHandle handle, uint32_t index) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_PARAMETER;
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    return fty_aq_udp_tunnel_remove(hw, static_cast<uint8_t>(index), nullptr) == FTY_SUCCESS
               ? PAX_SUCCESS
               : PAX_CONFIGURATION_FAILED;
}

PaxStatus _PaxFtyEnableTimeSync(PaxAdapterHandle handle, uint8_t defaults, bool on) {
    if (defaults == 1) _PaxFtySetDefaultTimeSyncConfiguration(handle);
    const uint32_t a = PaxGetMacRegister32(handle, kRegTimeSyncA);
    const uint32_t b = PaxGetMacRegister32(handle, kRegTimeSyncB);
    PaxWriteMacRegister32(handle, kRegTimeSyncA, on ? a | 0x80000000u : a & 0x7FFFFFFFu);
    PaxWriteMacRegister32(handle, kRegTimeSyncB, on ? b | 0x80000000u : b & 0x7FFFFFFFu);
    if (!on) {
        PaxClearTxTimestamp(handle);
        PaxClearRxTimestamp(handle);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtySetEnabledFeatures(PaxAdapterHandle handle, uint32_t wanted) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t enabled = PaxGetEnabledFeatures(handle);
    const uint32_t enable = wanted & ~enabled;
    const uint32_t disable = enabled & ~wanted;
    PaxStatus status = PAX_FEATURE_NOT_SUPPORTED;
    auto macConfig = [&](bool crc) {
        PfContext context(handle);
        if (context.status != PAX_SUCCESS) return context.status;
        if (fty_aq_apply_mac_config(&p->Hw, 0x3000, crc, 0, nullptr) != FTY_SUCCESS) {
            PaxPrintDebugMessage(0x800800, "Error - failed to set mac config (SC %d)\n", -1);
            return PAX_AQ_COMMAND_FAILED;
        }
        return PAX_SUCCESS;
    };
    if (enable != 0) {
        if (enable & (0x1 | 0x4 | 0x8 | 0x200000 | 0x2000 | 0x1000000)) {
            status = macConfig(true);
            if (status != PAX_SUCCESS) return status;
            if (p->UsesSecondMacRegisterSet != 0)
                PaxWriteMacRegister32(handle, kRegMacControl,
                                      PaxGetMacRegister32(handle, kRegMacControl) | 0x400);
            else
                PaxWriteMacRegister32(handle, 0x1E3560,
                                      PaxGetMacRegister32(handle, 0x1E3560) | 0x8);
            PaxSleepMilliseconds(100);
        }
        if (enable & (0x10 | 0x40 | 0x80 | 0x400000)) {
            status = macConfig(false);
            if (status != PAX_SUCCESS) return status;
            PaxSleepMilliseconds(100);
        }
        if (enable & 0x10000) status = _PaxFtyEnableTimeSync(handle, 0, true);
        if (enable & 0x1000000) status = _PaxFtySetupRss(handle, 1);
    }
    if (disable != 0) {
        if (disable & 0x10000) status = _PaxFtyEnableTimeSync(handle, 0, false);
        if (disable & (0x10 | 0x40 | 0x80 | 0x400000)) status = PAX_SUCCESS;
        if (disable & 0x1000000) status = _PaxFtySetupRss(handle, 0);
        if (status == PAX_FEATURE_NOT_SUPPORTED) status = PAX_SUCCESS;  // nothing to undo
    }
    return status;
}

// ---- The time-sync clock ------------------------------------------------------------------

namespace {

constexpr uint32_t kRegIncrementLow = 0x1E4040;
constexpr uint32_t kRegIncrementHigh = 0x1E4060;
constexpr uint64_t kNominalIncrement = 1600;

uint64_t Increment(PaxAdapterHandle handle) {
    return PaxGetMacRegister32(handle, kRegIncrementLow) |
           uint64_t{PaxGetMacRegister32(handle, kRegIncrementHigh) & 0x3F} << 32;
}

void SetIncrement(PaxAdapterHandle handle, uint64_t increment) {
    PaxWriteMacRegister32(handle, kRegIncrementLow, static_cast<uint32_t>(increment));
    PaxWriteMacRegister32(handle, kRegIncrementHigh, static_cast<uint32_t>(increment >> 32) & 0x3F);
}

}  // namespace

void _PaxFtySetDefaultTimeSyncConfiguration(PaxAdapterHandle handle) {
    PaxTimeSyncConfiguration& sync = Adapter(handle)->TimeSyncConfiguration;
    sync = PaxTimeSyncConfiguration{};
    sync.ClockPeriod.Value = kNominalIncrement;
    sync.ClockPeriod.Exponent = 1;
}

PaxStatus _PaxFtyAdjustClockFrequency(PaxAdapterHandle handle, uint64_t divisor,
                                      uint64_t dividend) {
    if (divisor == 0) return PAX_SUCCESS;
    const uint64_t nominal = Adapter(handle)->TimeSyncConfiguration.ClockPeriod.Value;
    uint64_t increment = Increment(handle) + dividend / divisor;
    const uint64_t limit = nominal + nominal / 2;
    if (increment > limit) increment = limit;
    SetIncrement(handle, increment);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtySetClockPeriod(PaxAdapterHandle handle, PaxScaledTime period) {
    PaxScaledTime nominal = Adapter(handle)->TimeSyncConfiguration.ClockPeriod;
    PaxAlignScaledTimes(&period, &nominal);
    if (period.Exponent != nominal.Exponent) return PAX_INVALID_PARAMETER;
    const uint64_t n = nominal.Value;
    if (period.Value < n - n / 2 || period.Value > n + n / 2) return PAX_INVALID_PARAMETER;
    SetIncrement(handle, period.Value * 2 / 1000);
    return PAX_SUCCESS;
}

// ---- Time stamps, wake-up, FCoE and offloads ----------------------------------------------

PaxStatus _PaxFtyReadTxTimestamp(PaxAdapterHandle handle, uint64_t* stamp) {
    if (stamp == nullptr) return PAX_INVALID_PARAMETER;
    *stamp = 0;
    if ((PaxGetMacRegister32(handle, kRegTxStampStatus) & 0x10) == 0) return PAX_NO_TIMESTAMP;
    const uint32_t low = PaxGetMacRegister32(handle, kRegTxStampLow);
    *stamp = uint64_t{PaxGetMacRegister32(handle, kRegTxStampHigh)} << 32 | low;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyClearTxTimestamp(PaxAdapterHandle handle) {
    uint64_t ignored = 0;
    const PaxStatus status = _PaxFtyReadTxTimestamp(handle, &ignored);
    return status == PAX_NO_TIMESTAMP ? PAX_SUCCESS : status;
}

PaxStatus _PaxFtyReadRxTimestamp(PaxAdapterHandle handle, uint64_t* stamp) {
    if (stamp == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t valid = PaxGetMacRegister32(handle, kRegRxStampStatus) & 0xF;
    if (valid == 0) return PAX_NO_TIMESTAMP;
    for (uint32_t n = 0; n < 4; ++n) {
        if ((valid & (1u << n)) == 0) continue;
        const uint32_t low = PaxGetMacRegister32(handle, kRegRxStampLow + 32 * n);
        *stamp = uint64_t{PaxGetMacRegister32(handle, kRegRxStampHigh + 32 * n)} << 32 | low;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyClearRxTimestamp(PaxAdapterHandle handle) {
    uint64_t ignored = 0;
    const PaxStatus status = _PaxFtyReadRxTimestamp(handle, &ignored);
    return status == PAX_NO_TIMESTAMP ? PAX_SUCCESS : status;
}

PaxStatus _PaxFtyAdjustSystemTimeBy(PaxAdapterHandle handle, int64_t offset) {
    const bool negative = offset < 0;
    const uint64_t magnitude =
        negative ? uint64_t{0} - static_cast<uint64_t>(offset) : static_cast<uint64_t>(offset);
    return _PaxFtyAdjustSystemTime(handle, magnitude, negative);
}

PaxStatus _PaxFtyAdjustSystemTime(PaxAdapterHandle handle, uint64_t delta, bool negative) {
    if (delta >= (uint64_t{1} << 31)) {
        uint64_t now = 0;
        _PaxFtyReadSystemTime(handle, &now);
        now = negative ? now - delta : now + delta;
        PaxWriteMacRegister32(handle, kRegSystemTimeLow, static_cast<uint32_t>(now));
        PaxWriteMacRegister32(handle, kRegSystemTimeHigh, static_cast<uint32_t>(now >> 32));
    } else if (delta != 0) {
        PaxWriteMacRegister32(handle, kRegTimeAdjust,
                              static_cast<uint32_t>(delta) | (negative ? 0x80000000u : 0u));
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtySetWakeUpFilterControl(PaxAdapterHandle handle, uint32_t mode) {
    const uint32_t mapped = mode == 1 ? 1 : mode == 2 ? 2 : mode == 0xF00FF ? 11 : 1;
    struct Bit {
        uint32_t reg;
        uint32_t bit;
    };
    for (const Bit b : {Bit{0xB8080, 0x1}, Bit{0x6B200, 0x20}, Bit{0x6C800, 0x1}}) {
        uint32_t value = 0;
        PaxStatus status = _PaxFtyReadMacRegister32Checked(handle, b.reg, &value);
        if (status != PAX_SUCCESS) return status;
        status = _PaxFtyWriteMacRegister32Checked(handle, b.reg, value | b.bit);
        if (status != PAX_SUCCESS) return status;
    }
    return _PaxFtyWriteMacRegister32Checked(handle, 0x6B400, mapped);
}

PaxStatus _PaxFtyClearWakeUpStatus(PaxAdapterHandle handle) {
    return _PaxFtyWriteMacRegister32Checked(handle, 0x6B600, 0xFFFFFFFF);
}

PaxStatus _PaxFtyGetWakeUpStatus(PaxAdapterHandle handle, uint32_t* status) {
    if (status == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t value = 0;
    const PaxStatus read = _PaxFtyReadMacRegister32Checked(handle, 0x6B600, &value);
    if ((value & 0x4) != 0) {
        if (value & 0x1) *status |= 1;
        if (value & 0x2) *status |= 2;
    }
    return read;
}

PaxStatus _PaxFtyEnableRxFcoeFiltering(PaxAdapterHandle handle, bool on) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t control = fty_rx_control_register_read(&p->Hw, kRegRxControlB);
    if (!on) {
        fty_rx_control_register_write(&p->Hw, kRegRxControlB, control & ~0x30u);
        return PAX_NOT_IMPLEMENTED;
    }
    const uint32_t v = p->MainVsiSeid - 512;
    PaxWriteMacRegister32(handle, kRegFilterControl,
                          PaxGetMacRegister32(handle, kRegFilterControl) | kFilterFcoe);
    fty_rx_control_register_write(&p->Hw, kRegRxControlB, control | 0x30);
    PaxWriteMacRegister32(handle, 0x269BA4, PaxGetMacRegister32(handle, 0x269BA4) & ~0x4u);
    PaxWriteMacRegister32(handle, 0x245700, PaxGetMacRegister32(handle, 0x245700) & ~0xEEu);
    uint32_t value = 0;
    const PaxStatus status = PaxReadMacRegister32(handle, 0x206000 + 4 * v, &value);
    PaxWriteMacRegister32(handle, 0x206000 + 4 * v, value | 0x800);
    return status;
}

PaxStatus _PaxFtySetTransmitOffload(PaxAdapterHandle handle, const PaxOffloadSettings* record) {
    if (record == nullptr) return PAX_INVALID_PARAMETER;
    PaxKeepOffloadSettings(handle, *record);
    return PAX_SUCCESS;
}
