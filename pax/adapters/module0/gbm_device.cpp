// Device information, identification LEDs and statistics of the 1 GbE family (gbm_device.h).
#include "pax/adapters/module0/gbm_device.h"

#include <cstdio>
#include <cstring>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_manage.h"
#include "chipcode/gqb/gqb_mbx.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_phy.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kStatus = 0x0008;
constexpr uint32_t kMailboxIcr = 0x0C80;
constexpr uint32_t kThermalStatus = 0x8110;
constexpr uint32_t kThermalSensor0 = 0x8104;
constexpr uint32_t kThermalSensor1 = 0x8108;
constexpr uint32_t kThermalSensor2 = 0x810C;
constexpr uint32_t kLedControl = 0x8130;
constexpr uint32_t kHostInterfaceBlock = 256;
constexpr uint32_t kInitNvm = 0x20000000;
constexpr uint16_t kIdLedSetting = 0x1981;

bool InRange(uint32_t value, uint32_t first, uint32_t last) {
    return value >= first && value <= last;
}

uint32_t MacOf(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle)->MacType;
}

bool LomWithFlashCycles(uint32_t mac) {
    return mac == 53 || mac == 54 || mac == 55 || mac == 57;
}

}  // namespace

// ---- Device information -------------------------------------------------------------------------

PaxStatus _PaxGbmReadPartNumberString(PaxAdapterHandle handle, char* buffer, uint32_t* length) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (length == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t mac = MacOf(handle);
    if (mac == 69 || (mac == 68 && PaxGetFlashMode(handle) == 2)) {
        static constexpr char kNone[] = "N/A";
        if (buffer == nullptr || *length < sizeof kNone) {
            *length = sizeof kNone;
            return PAX_NOT_ENOUGH_SPACE;
        }
        std::memcpy(buffer, kNone, sizeof kNone);
        return PAX_SUCCESS;
    }
    const int32_t result =
        gqb_read_pba_string(_PaxGbmHw(handle), reinterpret_cast<uint8_t*>(buffer), *length);
    if (result == GQB_SUCCESS) return PAX_SUCCESS;
    if (result == GQB_NOT_SUPPORTED) return PAX_NOT_IMPLEMENTED;
    if (result == GQB_ERR_NO_SPACE) {
        *length = 11;
        return PAX_NOT_ENOUGH_SPACE;
    }
    return PAX_EEPROM_READ_FAILED;
}

PaxStatus _PaxGbmGetFirmwareVersion(PaxAdapterHandle handle, char* text) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (text == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t pointer = 0, section = 0, v5 = 0, v6 = 0, v7 = 0;
    PaxStatus status = PaxReadEeprom16(handle, 0x51, &pointer);
    if (status == PAX_SUCCESS) status = PaxReadEeprom16(handle, pointer + 1, &section);
    if (status == PAX_SUCCESS) status = PaxReadEeprom16(handle, section + 5, &v5);
    if (status == PAX_SUCCESS) status = PaxReadEeprom16(handle, section + 6, &v6);
    if (status == PAX_SUCCESS) status = PaxReadEeprom16(handle, section + 7, &v7);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM | PAX_DEBUG_DIAGNOSTIC_FAILURE, "Failed to read EEPROM.");
        return status;
    }
    std::snprintf(text, PAX_GBM_FIRMWARE_VERSION_TEXT, "DATE:%d-%d-%d REV:%d.%d", v5 >> 8, v5 & 0xFF,
                  v6 & 0xFF, v7 >> 8, v7 & 0xFF);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmCheckOverheating(PaxAdapterHandle handle, bool* overheated) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (overheated == nullptr) return PAX_INVALID_PARAMETER;
    gqb_hw* hw = _PaxGbmHw(handle);
    if (hw == nullptr || gqb_get_hw_semaphore_generic(hw) != GQB_SUCCESS) return PAX_RESOURCE_UNAVAILABLE;
    *overheated = (_PaxGbmRead(handle, kThermalStatus) & 0x20202000u) != 0;
    gqb_put_hw_semaphore_generic(hw);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmGetThermalState(PaxAdapterHandle handle, uint32_t* state) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (state == nullptr) return PAX_INVALID_PARAMETER;
    gqb_hw* hw = _PaxGbmHw(handle);
    if (hw == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    if (hw->phy.media_type != GQB_MEDIA_COPPER) {
        *state = 4;
        return PAX_SUCCESS;
    }
    if (gqb_get_hw_semaphore_generic(hw) != GQB_SUCCESS) return PAX_RESOURCE_UNAVAILABLE;
    const uint32_t thermal = _PaxGbmRead(handle, kThermalStatus);
    if (thermal & 0x1) {
        *state = 2;
    } else if (thermal & 0x2) {
        *state = 1;
    } else {
        const uint32_t s0 = _PaxGbmRead(handle, kThermalSensor0);
        const uint32_t s1 = _PaxGbmRead(handle, kThermalSensor1);
        const uint32_t s2 = _PaxGbmRead(handle, kThermalSensor2);
        const bool crossed = ((s2 & (1u << 24)) && (thermal & (1u << 13))) ||
                             ((s1 & (1u << 24)) && (thermal & (1u << 21))) ||
                             ((s0 & (1u << 24)) && (thermal & (1u << 29)));
        *state = crossed ? 3 : 0;
    }
    gqb_put_hw_semaphore_generic(hw);
    return PAX_SUCCESS;
}

PaxStatus _PaxTelvaReadThermalData(PaxAdapterHandle handle, void* data) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxTelvaReadThermalData");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    gqb_hw* hw = _PaxGbmHw(handle);
    if (data == nullptr || gqb_get_thermal_sensor_data(hw) != GQB_SUCCESS) return PAX_NOT_IMPLEMENTED;
    static_assert(sizeof hw->mac.thermal_sensor_data == PAX_GBM_THERMAL_DATA_SIZE);
    std::memcpy(data, hw->mac.thermal_sensor_data, PAX_GBM_THERMAL_DATA_SIZE);
    return PAX_SUCCESS;
}

uint32_t _PaxGbmGetFamilyConstant(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    const uint32_t mac = MacOf(handle);
    if (mac == 60) return 0xC0000F0F;
    if (mac == 31 || mac >= 68) return 0x1F;
    if (InRange(mac, 62, 67)) return 0x1FFFFFF;
    return 0;
}

uint32_t _PaxGbmGetReceiveAddressCount(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    return _PaxGbmHw(handle)->mac.rar_entry_count;
}

bool _PaxGbmMacTypeCapabilityPredicate(PaxAdapterHandle handle, uint32_t /*capability*/) {
    if (!PAX_VALID_HANDLE(handle)) return false;
    const uint32_t mac = MacOf(handle);
    return mac == 52 || mac >= 62;
}

PaxStatus _PaxGbmSendMailboxMessage(PaxAdapterHandle handle, const void* message) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (message == nullptr) return PAX_INVALID_PARAMETER;
    PaxGbmMailboxMessage local{};
    std::memcpy(&local, message, sizeof local);
    const uint16_t size = local.Size > PAX_GBM_MAILBOX_WORDS ? PAX_GBM_MAILBOX_WORDS : local.Size;
    if (gqb_write_mbx(_PaxGbmHw(handle), local.Words, size, local.VfNumber) != GQB_SUCCESS)
        return PAX_TIMEOUT_ERROR;
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmReceiveMailboxMessage(PaxAdapterHandle handle, void* message) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (message == nullptr) return PAX_INVALID_PARAMETER;
    auto* record = static_cast<PaxGbmMailboxMessage*>(message);
    const uint16_t size = record->Size > PAX_GBM_MAILBOX_WORDS ? PAX_GBM_MAILBOX_WORDS : record->Size;
    for (uint32_t poll = 0; poll < 1000; ++poll) {
        if (_PaxGbmRead(handle, kMailboxIcr) & (1u << (record->VfNumber & 31))) {
            return gqb_read_mbx(_PaxGbmHw(handle), record->Words, size, record->VfNumber) == GQB_SUCCESS
                       ? PAX_SUCCESS
                       : PAX_TIMEOUT_ERROR;
        }
        PaxSleepMilliseconds(1);
    }
    return PAX_TIMEOUT_ERROR;
}

uint8_t _PaxGbmHostInterfaceChecksum(const uint8_t* bytes, uint32_t count) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return static_cast<uint8_t>(0u - sum);
}

PaxStatus _PaxGbmHostInterfaceCommand(PaxAdapterHandle handle, uint8_t command) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    gqb_hw* hw = _PaxGbmHw(handle);
    if (!hw->mac.host_interface_supported) return PAX_HOST_INTERFACE_COMMAND_FAILURE;
    uint32_t block[kHostInterfaceBlock / 4] = {};
    auto* bytes = reinterpret_cast<uint8_t*>(block);
    bytes[0] = command;
    bytes[3] = _PaxGbmHostInterfaceChecksum(bytes, 4);
    return gqb_host_interface_command(hw, block, kHostInterfaceBlock) == GQB_SUCCESS
               ? PAX_SUCCESS
               : PAX_HOST_INTERFACE_COMMAND_FAILURE;
}

// ---- Identification LEDs ------------------------------------------------------------------------

PaxStatus _PaxGbmSetAdapterLed(PaxAdapterHandle handle, bool on) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (MacOf(handle) == 31) {
        if (on)
            _PaxGbmSetBits(handle, PAX_GBM_LEDCTL, 0x404040);
        else
            _PaxGbmWrite(handle, PAX_GBM_LEDCTL, _PaxGbmRead(handle, PAX_GBM_LEDCTL) & 0xFFBFBFBF);
        return PAX_SUCCESS;
    }
    gqb_hw* hw = _PaxGbmHw(handle);
    if (on)
        gqb_led_on(hw);
    else
        gqb_led_off(hw);
    return PAX_SUCCESS;
}

namespace {

// The two blink modes from the fixed ID-LED setting word, one 4-bit field per LED.
void DeriveLedModes(gqb_hw* hw, uint32_t saved) {
    hw->mac.ledctl_default = saved;
    hw->mac.ledctl_mode1 = saved;
    hw->mac.ledctl_mode2 = saved;
    for (uint32_t led = 0; led < 4; ++led) {
        const uint32_t field = (kIdLedSetting >> (4 * led)) & 0xF;
        const uint32_t shift = 8 * led;
        auto put = [&](uint32_t* mode, uint32_t value) {
            *mode = (*mode & ~(0xFFu << shift)) | (value << shift);
        };
        if (field == 4 || field == 5 || field == 6) put(&hw->mac.ledctl_mode1, 0x0E);
        if (field == 7 || field == 8 || field == 9) put(&hw->mac.ledctl_mode1, 0x0F);
        if (field == 2 || field == 5 || field == 8) put(&hw->mac.ledctl_mode2, 0x0E);
        if (field == 3 || field == 6 || field == 9) put(&hw->mac.ledctl_mode2, 0x0F);
    }
}

bool HardwareBlink(uint32_t mac, const gqb_hw* hw) {
    return mac >= 20 && mac != 31 && !LomWithFlashCycles(mac) && hw->phy.type != gqb_phy_palq;
}

}  // namespace

PaxStatus _PaxGbmBlinkAdapterLeds(PaxAdapterHandle handle, uint32_t seconds, uint32_t intervalMs) {
    if (!PAX_VALID_HANDLE(handle)) return 1;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    gqb_hw* hw = _PaxGbmHw(handle);
    const uint32_t mac = adapter->MacType;
    if (!InRange(mac, 50, 57) && !(adapter->InitFlags & kInitNvm)) {
        gqb_init_nvm_params(hw);
        adapter->InitFlags |= kInitNvm;
    }
    // The LAN-on-motherboard parts opened without NVM access would map their flash here; the
    // flash unit is not in this build, so they keep the fixed LED modes below.
    if (InRange(mac, 53, 57)) hw->phy.ops.write_reg = gqb_write_phy_reg_vzk;
    const uint32_t saved = mac > 5 ? _PaxGbmRead(handle, PAX_GBM_LEDCTL) : 0;
    if (adapter->InitFlags & kInitNvm) {
        uint32_t size = 0;
        PaxGetEepromSize(handle, &size);
        gqb_id_led_init(hw);
        gqb_setup_led(hw);
    } else {
        DeriveLedModes(hw, saved);
    }
    PaxStatus result = 1;
    if (seconds != 0 && intervalMs != 0) {
        const uint64_t total = uint64_t{seconds} * 1000;
        if (HardwareBlink(mac, hw)) {
            gqb_blink_led(hw);
            PaxSleepMilliseconds(static_cast<uint32_t>(total));
            gqb_cleanup_led(hw);
        } else {
            uint32_t step = 0;
            for (uint64_t t = 0; t < total; t += intervalMs, ++step) {
                PaxSetAdapterLed(handle, (step & 1) != 0);
                PaxSleepMilliseconds(intervalMs);
            }
        }
        result = PAX_SUCCESS;
    }
    if (LomWithFlashCycles(mac))
        gqb_cleanup_led(hw);
    else if (mac > 5)
        _PaxGbmWrite(handle, PAX_GBM_LEDCTL, saved);
    return result;
}

PaxStatus _PaxGbmBlinkAllAdapterLeds(PaxAdapterHandle handle, uint32_t seconds,
                                     uint32_t intervalMs) {
    if (!PAX_VALID_HANDLE(handle)) return 1;
    const uint32_t mac = MacOf(handle);
    const uint32_t saved = _PaxGbmRead(handle, PAX_GBM_LEDCTL);
    const uint32_t step = intervalMs >= 1600 ? intervalMs / 16 : 100;
    uint64_t total = uint64_t{seconds} * 1000;
    if (total < 64ull * step) total = 64ull * step;
    uint32_t savedControl = 0;
    uint16_t savedPhy16 = 0, savedPhy18 = 0;
    if (mac == 67) {
        savedControl = _PaxGbmRead(handle, kLedControl);
        _PaxGbmWrite(handle, kLedControl, 0x3210);
        PaxReadPhyRegister16Ex(handle, 3, 16, &savedPhy16);
        PaxReadPhyRegister16Ex(handle, 3, 18, &savedPhy18);
        PaxWritePhyRegister16Ex(handle, 3, 16, static_cast<uint16_t>((savedPhy16 & 0x00F0) | 0xBB0B));
        PaxWritePhyRegister16Ex(handle, 3, 18, static_cast<uint16_t>((savedPhy18 & 0xF8FF) | 0x400));
        total *= 5;
    }
    uint32_t value = 0;
    while (total > 16ull * step) {
        if (mac == 67) {
            value = ((value & 0xBFBFBFBF) | 0x0E) ^ 1;
            _PaxGbmWrite(handle, PAX_GBM_LEDCTL, value);
            PaxSleepMilliseconds(5 * step);
        } else {
            for (uint32_t i = 0; i < 16; ++i) {
                _PaxGbmWrite(handle, PAX_GBM_LEDCTL,
                             0x0E0E0E0E | (i & 1) | ((i >> 1) & 1) << 8 | ((i >> 2) & 1) << 16 |
                                 ((i >> 3) & 1) << 24);
                PaxSleepMilliseconds(step);
            }
        }
        total -= 16ull * step;
    }
    _PaxGbmWrite(handle, PAX_GBM_LEDCTL, saved);
    if (mac == 67) {
        _PaxGbmWrite(handle, kLedControl, savedControl);
        PaxWritePhyRegister16Ex(handle, 3, 16, savedPhy16);
        PaxWritePhyRegister16Ex(handle, 3, 18, savedPhy18);
    }
    return PAX_SUCCESS;
}

// ---- Statistics ---------------------------------------------------------------------------------

using When = PaxGbmCounterWhen;
const PaxGbmCounter PAX_GBM_COUNTERS[] = {
    {29, 0x4080, false, When::kAlways},  {6, 0x4018, false, When::kAlways},
    {7, 0x401C, false, When::kAlways},   {8, 0x4020, false, When::kAlways},
    {9, 0x4028, false, When::kAlways},   {10, 0x4030, false, When::kAlways},
    {44, 0x40D8, false, When::kAlways},  {45, 0x40DC, false, When::kAlways},
    {46, 0x40E0, false, When::kAlways},  {47, 0x40E4, false, When::kAlways},
    {48, 0x40E8, false, When::kAlways},  {49, 0x40EC, false, When::kAlways},
    {50, 0x40F0, false, When::kAlways},  {51, 0x40F4, false, When::kAlways},
    {16, 0x404C, false, When::kAlways},  {18, 0x4054, false, When::kAlways},
    {41, 0x40C8, true, When::kAlways},   {31, 0x4090, true, When::kAlways},
    {11, 0x4034, false, When::kFrom3Not68}, {52, 0x40F8, false, When::kFrom3},
    {53, 0x40FC, false, When::kFrom3},   {26, 0x4074, false, When::kAlways},
    {2, 0x4008, false, When::kAlways},   {12, 0x4038, false, When::kAlways},
    {4, 0x4010, false, When::kAlways},   {5, 0x4014, false, When::kAlways},
    {14, 0x4040, false, When::kAlways},  {15, 0x4048, false, When::kAlways},
    {17, 0x4050, false, When::kAlways},  {19, 0x4058, false, When::kAlways},
    {20, 0x405C, false, When::kAlways},  {21, 0x4060, false, When::kAlways},
    {22, 0x4064, false, When::kAlways},  {23, 0x4068, false, When::kAlways},
    {24, 0x406C, false, When::kAlways},  {25, 0x4070, false, When::kAlways},
    {27, 0x4078, false, When::kAlways},  {28, 0x407C, false, When::kAlways},
    {32, 0x40A0, false, When::kAlways},  {33, 0x40A4, false, When::kAlways},
    {34, 0x40A8, false, When::kAlways},  {35, 0x40AC, false, When::kAlways},
    {36, 0x40B0, false, When::kAlways},  {30, 0x4088, true, When::kAlways},
    {40, 0x40C0, true, When::kAlways},   {3, 0x400C, false, When::kFrom3},
    {13, 0x403C, false, When::kFrom3To59}, {63, 0x402C, false, When::kFrom60},
    {64, 0x403C, false, When::kFrom60},  {65, 0x4044, false, When::kFrom60},
    {66, 0x40FC, false, When::kFrom60},  {67, 0x4104, false, When::kFrom60},
    {68, 0x4108, false, When::kFrom60},  {69, 0x410C, false, When::kFrom60},
    {70, 0x4110, false, When::kFrom60},  {71, 0x411C, false, When::kFrom60},
    {72, 0x4118, false, When::kFrom60},  {73, 0x4124, false, When::kFrom60},
    {74, 0x4128, true, When::kFrom60},   {75, 0x4130, true, When::kFrom60},
    {76, 0x4138, false, When::kFrom60},  {37, 0x40B4, false, When::kFrom7},
    {38, 0x40B8, false, When::kFrom7},   {39, 0x40BC, false, When::kFrom7},
};
const uint32_t PAX_GBM_COUNTER_COUNT = sizeof PAX_GBM_COUNTERS / sizeof PAX_GBM_COUNTERS[0];

namespace {

bool Reads(When when, uint32_t mac) {
    switch (when) {
        case When::kAlways: return true;
        case When::kFrom3: return mac >= 3;
        case When::kFrom3Not68: return mac >= 3 && mac != 68 && mac != 69;
        case When::kFrom3To59: return mac >= 3 && mac < 60;
        case When::kFrom60: return mac >= 60;
        case When::kFrom7: return mac >= 7;
    }
    return false;
}

}  // namespace

PaxStatus _PaxGbmGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t length) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t mac = MacOf(handle);
    PaxUpdatePacketCounts(handle, 1, 1);
    PaxGetHwStatFailures(handle);
    uint64_t* totals = _PaxGbmPrivate(handle)->Statistics;
    for (uint32_t i = 0; i < PAX_GBM_COUNTER_COUNT; ++i) {
        const PaxGbmCounter& c = PAX_GBM_COUNTERS[i];
        if (!Reads(c.When, mac)) continue;
        uint64_t reading = _PaxGbmRead(handle, c.Register);
        if (c.Pair) reading |= uint64_t{_PaxGbmRead(handle, c.Register + 4)} << 32;
        totals[c.Total] += reading;
    }
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    if (length < PAX_GBM_STATISTICS_SIZE) return PAX_NOT_ENOUGH_SPACE;
    std::memcpy(buffer, totals, PAX_GBM_STATISTICS_SIZE);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmClearAdapterStatistics(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    gqb_clear_hw_cntrs(_PaxGbmHw(handle));
    std::memset(_PaxGbmPrivate(handle)->Statistics, 0, PAX_GBM_STATISTICS_SIZE);
    return PAX_SUCCESS;
}
