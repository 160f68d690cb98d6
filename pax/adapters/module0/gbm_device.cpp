// Device information, identification LEDs and statistics of the 1 GbE family (gbm_device.h).
#include "pax/adapters/module0/gbm_device.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_felko.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_manage.h"
#include "chipcode/gqb/gqb_mbx.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"
#include "chipcode/gqb/gqb_sabri.h"
#include "chipcode/gqb/gqb_uvarlan.h"
#include "pax/adapters/module0/gbm_eeprom.h"
#include "pax/adapters/module0/gbm_flash.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// The 64-bit chip value of the newer parts.
constexpr uint32_t kChipValueLow = 0x5B7C;
constexpr uint32_t kChipValueHigh = 0x5B80;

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
    return mac == GQB_LIB_WENDALLAN || mac == GQB_LIB_WENDIXLAN || mac == GQB_LIB_KOSPLAN ||
           mac == GQB_LIB_KOSRLAN;
}

}  // namespace

// ---- Device information -------------------------------------------------------------------------

PaxStatus _PaxGbmReadPartNumberString(PaxAdapterHandle handle, char* buffer, uint32_t* length) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (length == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t mac = MacOf(handle);
    if (mac == GQB_LIB_SABRI_OTP || (mac == GQB_LIB_SABRI && PaxGetFlashMode(handle) == 2)) {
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
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                             "Failed to read EEPROM.");
        return status;
    }
    std::snprintf(text, PAX_GBM_FIRMWARE_VERSION_TEXT, "DATE:%d-%d-%d REV:%d.%d", v5 >> 8,
                  v5 & 0xFF, v6 & 0xFF, v7 >> 8, v7 & 0xFF);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmCheckOverheating(PaxAdapterHandle handle, bool* overheated) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (overheated == nullptr) return PAX_INVALID_PARAMETER;
    gqb_hw* hw = _PaxGbmHw(handle);
    if (hw == nullptr || gqb_get_hw_semaphore_generic(hw) != GQB_SUCCESS)
        return PAX_RESOURCE_UNAVAILABLE;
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
    if (data == nullptr || gqb_get_thermal_sensor_data(hw) != GQB_SUCCESS)
        return PAX_NOT_IMPLEMENTED;
    static_assert(sizeof hw->mac.thermal_sensor_data == PAX_GBM_THERMAL_DATA_SIZE);
    std::memcpy(data, hw->mac.thermal_sensor_data, PAX_GBM_THERMAL_DATA_SIZE);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmGetChipInfoRecord(PaxAdapterHandle handle, void* record) {
    if (!PAX_VALID_HANDLE(handle) || record == nullptr) return PAX_INVALID_PARAMETER;
    if (MacOf(handle) < GQB_LIB_FELKO) return PAX_NOT_IMPLEMENTED;
    uint32_t low = 0, high = 0;
    PaxReadMacRegister32(handle, kChipValueLow, &low);
    PaxReadMacRegister32(handle, kChipValueHigh, &high);
    const uint64_t raw = uint64_t{high} << 32 | low;
    if (raw == 0) return PAX_NOT_IMPLEMENTED;
    auto bits = [raw](uint32_t first, uint32_t width) {
        return PaxReverseBits(static_cast<uint32_t>(raw >> first) & ((1u << width) - 1), width);
    };
    auto* r = static_cast<PaxChipInformation*>(record);
    r->Raw = raw;
    r->Value1 = static_cast<uint8_t>(bits(0, 2));
    r->Value2 = static_cast<uint8_t>(bits(2, 4));
    r->Value3 = static_cast<uint8_t>(bits(6, 6));
    r->Value4 = static_cast<uint16_t>(bits(12, 10));
    const uint32_t x = bits(22, 14);
    r->Value6 = static_cast<uint8_t>(x & 0xF);
    r->Value5 = x >> 4;
    r->Value7 = static_cast<uint8_t>(bits(36, 7));
    r->Value8 = static_cast<uint8_t>(bits(43, 7));
    r->Value9 = static_cast<uint8_t>((raw >> 50) & 1);
    for (auto [value, flag] :
         {std::pair{&r->Value7, &r->Value7Flag}, {&r->Value8, &r->Value8Flag}}) {
        if ((*value & 0x40) == 0) continue;
        *value = static_cast<uint8_t>(*value & ~0x40);
        *flag = 1;
    }
    if (r->Value2 < 6 || r->Value2 > 12) return PAX_NOT_IMPLEMENTED;
    r->Valid = 1;
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmReadPciExConfigDword(PaxAdapterHandle handle, uint32_t index, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle) || MacOf(handle) != GQB_LIB_FELKU) return PAX_INVALID_PARAMETER;
    return _PaxReadPciExConfigDword(PaxGetAdapterStructure(handle)->Location, index, value);
}

PaxStatus _PaxGbmReadPcieConfigValue(PaxAdapterHandle handle, uint32_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    return _PaxGbmReadPciExConfigDword(handle, *value, value);
}

uint32_t _PaxGbmGetFamilyConstant(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    const uint32_t mac = MacOf(handle);
    if (mac == GQB_LIB_FELKO) return 0xC0000F0F;
    if (mac == GQB_LIB_FELKI || mac >= GQB_LIB_SABRI) return 0x1F;
    if (InRange(mac, GQB_LIB_FELKU, GQB_LIB_TELVO)) return 0x1FFFFFF;
    return 0;
}

uint32_t _PaxGbmGetReceiveAddressCount(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    return _PaxGbmHw(handle)->mac.rar_entry_count;
}

bool _PaxGbmMacTypeCapabilityPredicate(PaxAdapterHandle handle, uint32_t /*capability*/) {
    if (!PAX_VALID_HANDLE(handle)) return false;
    const uint32_t mac = MacOf(handle);
    return mac == GQB_LIB_UVAZLAN || mac >= GQB_LIB_FELKU;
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
    const uint16_t size =
        record->Size > PAX_GBM_MAILBOX_WORDS ? PAX_GBM_MAILBOX_WORDS : record->Size;
    for (uint32_t poll = 0; poll < 1000; ++poll) {
        if (_PaxGbmRead(handle, kMailboxIcr) & (1u << (record->VfNumber & 31))) {
            return gqb_read_mbx(_PaxGbmHw(handle), record->Words, size, record->VfNumber) ==
                           GQB_SUCCESS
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
    if (MacOf(handle) == GQB_LIB_FELKI) {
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
    return mac >= GQB_LIB_FELKA && mac != GQB_LIB_FELKI && !LomWithFlashCycles(mac) &&
           hw->phy.type != gqb_phy_palq;
}

}  // namespace

PaxStatus _PaxGbmBlinkAdapterLeds(PaxAdapterHandle handle, uint32_t seconds, uint32_t intervalMs) {
    if (!PAX_VALID_HANDLE(handle)) return 1;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    gqb_hw* hw = _PaxGbmHw(handle);
    const uint32_t mac = adapter->MacType;
    if (!InRange(mac, GQB_LIB_LOM_FIRST, GQB_LIB_LOM_LAST) && !(adapter->InitFlags & kInitNvm)) {
        gqb_init_nvm_params(hw);
        adapter->InitFlags |= kInitNvm;
    }
    // The LAN-on-motherboard parts that reach their NVM through flash cycles get NVM and flash
    // access here, for the rest of the adapter's life, so that their LED modes come from the NVM.
    if (LomWithFlashCycles(mac) && !(adapter->InitFlags & kInitNvm)) {
        adapter->InitFlags |= kInitNvm | PAX_INIT_FLASH;
        PaxGbmMapAndIdFlash(adapter);
    }
    if (InRange(mac, GQB_LIB_WENDALLAN, GQB_LIB_KOSRLAN))
        hw->phy.ops.write_reg = gqb_write_phy_reg_vzk;
    const uint32_t saved = mac >= GQB_LIB_DORPE ? _PaxGbmRead(handle, PAX_GBM_LEDCTL) : 0;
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
    else if (mac >= GQB_LIB_DORPE)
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
    if (mac == GQB_LIB_TELVO) {
        savedControl = _PaxGbmRead(handle, kLedControl);
        _PaxGbmWrite(handle, kLedControl, 0x3210);
        PaxReadPhyRegister16Ex(handle, 3, 16, &savedPhy16);
        PaxReadPhyRegister16Ex(handle, 3, 18, &savedPhy18);
        PaxWritePhyRegister16Ex(handle, 3, 16,
                                static_cast<uint16_t>((savedPhy16 & 0x00F0) | 0xBB0B));
        PaxWritePhyRegister16Ex(handle, 3, 18,
                                static_cast<uint16_t>((savedPhy18 & 0xF8FF) | 0x400));
        total *= 5;
    }
    uint32_t value = 0;
    while (total > 16ull * step) {
        if (mac == GQB_LIB_TELVO) {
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
    if (mac == GQB_LIB_TELVO) {
        _PaxGbmWrite(handle, kLedControl, savedControl);
        PaxWritePhyRegister16Ex(handle, 3, 16, savedPhy16);
        PaxWritePhyRegister16Ex(handle, 3, 18, savedPhy18);
    }
    return PAX_SUCCESS;
}

// ---- Statistics ---------------------------------------------------------------------------------

using When = PaxGbmCounterWhen;
const PaxGbmCounter PAX_GBM_COUNTERS[] = {
    {29, 0x4080, false, When::kAlways},     {6, 0x4018, false, When::kAlways},
    {7, 0x401C, false, When::kAlways},      {8, 0x4020, false, When::kAlways},
    {9, 0x4028, false, When::kAlways},      {10, 0x4030, false, When::kAlways},
    {44, 0x40D8, false, When::kAlways},     {45, 0x40DC, false, When::kAlways},
    {46, 0x40E0, false, When::kAlways},     {47, 0x40E4, false, When::kAlways},
    {48, 0x40E8, false, When::kAlways},     {49, 0x40EC, false, When::kAlways},
    {50, 0x40F0, false, When::kAlways},     {51, 0x40F4, false, When::kAlways},
    {16, 0x404C, false, When::kAlways},     {18, 0x4054, false, When::kAlways},
    {41, 0x40C8, true, When::kAlways},      {31, 0x4090, true, When::kAlways},
    {11, 0x4034, false, When::kFrom3Not68}, {52, 0x40F8, false, When::kFrom3},
    {53, 0x40FC, false, When::kFrom3},      {26, 0x4074, false, When::kAlways},
    {2, 0x4008, false, When::kAlways},      {12, 0x4038, false, When::kAlways},
    {4, 0x4010, false, When::kAlways},      {5, 0x4014, false, When::kAlways},
    {14, 0x4040, false, When::kAlways},     {15, 0x4048, false, When::kAlways},
    {17, 0x4050, false, When::kAlways},     {19, 0x4058, false, When::kAlways},
    {20, 0x405C, false, When::kAlways},     {21, 0x4060, false, When::kAlways},
    {22, 0x4064, false, When::kAlways},     {23, 0x4068, false, When::kAlways},
    {24, 0x406C, false, When::kAlways},     {25, 0x4070, false, When::kAlways},
    {27, 0x4078, false, When::kAlways},     {28, 0x407C, false, When::kAlways},
    {32, 0x40A0, false, When::kAlways},     {33, 0x40A4, false, When::kAlways},
    {34, 0x40A8, false, When::kAlways},     {35, 0x40AC, false, When::kAlways},
    {36, 0x40B0, false, When::kAlways},     {30, 0x4088, true, When::kAlways},
    {40, 0x40C0, true, When::kAlways},      {3, 0x400C, false, When::kFrom3},
    {13, 0x403C, false, When::kFrom3To59},  {63, 0x402C, false, When::kFrom60},
    {64, 0x403C, false, When::kFrom60},     {65, 0x4044, false, When::kFrom60},
    {66, 0x40FC, false, When::kFrom60},     {67, 0x4104, false, When::kFrom60},
    {68, 0x4108, false, When::kFrom60},     {69, 0x410C, false, When::kFrom60},
    {70, 0x4110, false, When::kFrom60},     {71, 0x411C, false, When::kFrom60},
    {72, 0x4118, false, When::kFrom60},     {73, 0x4124, false, When::kFrom60},
    {74, 0x4128, true, When::kFrom60},      {75, 0x4130, true, When::kFrom60},
    {76, 0x4138, false, When::kFrom60},     {37, 0x40B4, false, When::kFrom7},
    {38, 0x40B8, false, When::kFrom7},      {39, 0x40BC, false, When::kFrom7},
};
const uint32_t PAX_GBM_COUNTER_COUNT = sizeof PAX_GBM_COUNTERS / sizeof PAX_GBM_COUNTERS[0];

namespace {

bool Reads(When when, uint32_t mac) {
    switch (when) {
        case When::kAlways:
            return true;
        case When::kFrom3:
            return mac >= GQB_LIB_DORPA;
        case When::kFrom3Not68:
            return mac >= GQB_LIB_DORPA && mac != GQB_LIB_SABRI && mac != GQB_LIB_SABRI_OTP;
        case When::kFrom3To59:
            return mac >= GQB_LIB_DORPA && mac < GQB_LIB_FELKO;
        case When::kFrom60:
            return mac >= GQB_LIB_FELKO;
        case When::kFrom7:
            return mac >= GQB_LIB_DORMA;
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

// ---- Packet buffers -----------------------------------------------------------------------------

namespace {

constexpr uint32_t kCtrlExt = 0x0018;
constexpr uint32_t kIpcnfg = 0x0E30;
constexpr uint32_t kEeer = 0x0E34;
constexpr uint32_t kPacketBufferEcc = 0x100C;
constexpr uint32_t kBasicPba = 0x1000;
constexpr uint32_t kRxpbs = 0x2404;
constexpr uint32_t kRxPage = 0x25FC;
constexpr uint32_t kTxPba62 = 0x3004;
constexpr uint32_t kTxpbs = 0x3404;
constexpr uint32_t kBasicPage = 0x3400;
constexpr uint32_t kTxPage = 0x35FC;
constexpr uint32_t kFifoCommand = 0x3100;
constexpr uint32_t kFifoData = 0x3110;
constexpr uint32_t kRxWindow = 0x6000;
constexpr uint32_t kTxWindow = 0x7000;
constexpr uint32_t kPortBuffers = 0x5B30;
constexpr uint32_t kFwsm = 0x5B54;
constexpr uint32_t kFifoRead = 0x40000000u, kFifoWrite = 0x80000000u;

struct PerQueue {
    uint32_t rx, tx;
};

bool PerQueueSizes(uint32_t mac, PerQueue* sizes) {
    if (mac == GQB_LIB_FELKO)
        *sizes = {1024, 1024};
    else if (mac == GQB_LIB_FELKU)
        *sizes = {512, 512};
    else if (mac >= GQB_LIB_FELME)
        *sizes = {256, 384};
    else
        return false;
    return true;
}

uint32_t QueueCount(PaxAdapterHandle handle, bool transmit) {
    const PaxGbmPrivateBlock* block = _PaxGbmPrivate(handle);
    return transmit ? block->TxQueueCount : block->RxQueueCount;
}

uint32_t FifoRxBytes(PaxAdapterHandle handle) {
    return _PaxGbmGetRxPacketBufferBytes(_PaxGbmRead(handle, kRxpbs));
}

uint32_t FifoTxBytes(PaxAdapterHandle handle) {
    return _PaxGbmGetTxPacketBufferBytes(_PaxGbmRead(handle, kTxpbs));
}

}  // namespace

uint32_t _PaxGbmGetRxPacketBufferBytes(uint32_t code) {
    static constexpr uint32_t kBytes[] = {0x9000, 0x12000, 0x24000, 0x400,   0x800,  0x1000,
                                          0x2000, 0x4000,  0x8C00,  0x11800, 0x23000};
    return code < sizeof kBytes / sizeof kBytes[0] ? kBytes[code] : 0;
}

uint32_t _PaxGbmGetTxPacketBufferBytes(uint32_t code) {
    static constexpr uint32_t kBytes[] = {0x5000, 0xA000, 0x14000, 0x400,  0x800,  0x1000,
                                          0x2000, 0x4000, 0x4C00,  0x9800, 0x13000};
    return code < sizeof kBytes / sizeof kBytes[0] ? kBytes[code] : 0;
}

uint32_t _PaxGbmGetPortRxBufferBytesFromNvm(PaxAdapterHandle handle, uint32_t port) {
    static constexpr uint16_t kWords[] = {0x13, 0x93, 0xD3, 0x113};
    if (port > 3) return 0;
    uint16_t word = 0;
    if (PaxReadEeprom16(handle, kWords[port], &word) != PAX_SUCCESS) return 0;
    return _PaxGbmGetRxPacketBufferBytes((word >> 8) & 0xF);
}

uint32_t _PaxGbmGetOtherPortsRxBufferBytes(PaxAdapterHandle handle) {
    const uint32_t ports = _PaxGbmRead(handle, kPortBuffers);
    static constexpr uint32_t kBits[] = {1u << 2, 1u << 8, 1u << 12, 1u << 16};
    uint32_t bytes = 0;
    for (uint32_t port = 0; port < 4; ++port)
        if (ports & kBits[port]) bytes += _PaxGbmGetPortRxBufferBytesFromNvm(handle, port);
    return bytes;
}

uint32_t _PaxGbmGetPacketBufferSize(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    PerQueue sizes{};
    if (!PerQueueSizes(MacOf(handle), &sizes)) return 0;
    return QueueCount(handle, true) * sizes.tx + QueueCount(handle, false) * sizes.rx;
}

PaxStatus _PaxGbmGetPacketBufferRange(PaxAdapterHandle handle, uint32_t transmit, uint32_t* start,
                                      uint32_t* end) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (start == nullptr || end == nullptr) return PAX_INVALID_PARAMETER;
    PerQueue sizes{};
    if (!PerQueueSizes(MacOf(handle), &sizes)) return PAX_NOT_IMPLEMENTED;
    const uint32_t rxEnd = QueueCount(handle, false) * sizes.rx;
    *start = transmit ? rxEnd / 4 : 0;
    *end = transmit ? _PaxGbmGetPacketBufferSize(handle) / 4 : rxEnd / 4;
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmReadPacketBuffer32(PaxAdapterHandle handle, uint32_t index, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr || index >= _PaxGbmGetPacketBufferSize(handle) / 4)
        return PAX_INVALID_PARAMETER;
    uint32_t rxStart = 0, rxEnd = 0;
    _PaxGbmGetPacketBufferRange(handle, 0, &rxStart, &rxEnd);
    const bool receive = index < rxEnd;
    uint32_t offset = receive ? index : index - rxEnd;
    if (MacOf(handle) >= GQB_LIB_FELME) offset += _PaxGbmGetLanFunctionNumber(handle) * 0x300;
    const uint32_t page = offset / 0x400;
    offset %= 0x400;
    const uint32_t selector = receive ? kRxPage : kTxPage;
    _PaxGbmWrite(handle, selector, (_PaxGbmRead(handle, selector) & ~0x3u) | (page & 0x3));
    *value = _PaxGbmRead(handle, (receive ? kRxWindow : kTxWindow) + 4 * offset);
    return PAX_SUCCESS;
}

// ---- FIFOs of MAC types 64 to 67 ----------------------------------------------------------------

uint32_t _PaxGbmGetFifoSize(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    return FifoRxBytes(handle) + FifoTxBytes(handle);
}

PaxStatus _PaxGbmGetFifoRange(PaxAdapterHandle handle, uint32_t kind, uint32_t* start,
                              uint32_t* end) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (start == nullptr || end == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t rx = FifoRxBytes(handle), tx = FifoTxBytes(handle);
    if (kind == 0) {
        *start = 0;
        *end = rx / 4;
    } else if (kind == 4) {
        *start = _PaxGbmGetOtherPortsRxBufferBytes(handle) / 4;
        *end = 0x9200;
    } else {
        *start = rx / 4;
        *end = rx / 4 + tx / 4;
    }
    return PAX_SUCCESS;
}

namespace {

// The FIFO line address of a byte offset, for a region (0 receive, 4 other ports, else
// transmit) and a LAN function.
uint32_t FifoAddress(uint32_t bytes, uint32_t region, uint32_t rx, uint32_t tx, uint32_t function) {
    if (region == 0) return (bytes & ~0xFu) + rx * function;
    if (region == 4) return bytes & ~0xFu;
    return ((bytes - rx) & ~0xFu) + tx * function;
}

}  // namespace

PaxStatus _PaxGbmReadFifo32Region(PaxAdapterHandle handle, uint32_t index, uint32_t region,
                                  uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr || uint64_t{index} * 4 >= PaxGetFifoSize(handle))
        return PAX_INVALID_PARAMETER;
    const uint32_t rx = FifoRxBytes(handle), tx = FifoTxBytes(handle);
    const uint32_t address =
        FifoAddress(index * 4, region, rx, tx, _PaxGbmGetLanFunctionNumber(handle));
    const uint32_t regionBit = region == 4 ? 0 : region;
    _PaxGbmWrite(handle, kFifoCommand, (address & 0x3FFFF) | (regionBit & 1) << 19 | kFifoRead);
    return PaxReadMacRegister32(handle, kFifoData + 4 * (index & 3), value);
}

PaxStatus _PaxGbmReadFifo32(PaxAdapterHandle handle, uint32_t index, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t region = uint64_t{index} * 4 >= FifoRxBytes(handle) ? 1 : 0;
    return _PaxGbmReadFifo32Region(handle, index, region, value);
}

PaxStatus _PaxGbmWriteFifo32(PaxAdapterHandle handle, uint32_t index, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (uint64_t{index} * 4 >= PaxGetFifoSize(handle)) return PAX_INVALID_PARAMETER;
    const uint32_t rx = FifoRxBytes(handle), tx = FifoTxBytes(handle);
    const uint32_t bytes = index * 4;
    const bool transmit = bytes >= rx;
    const uint32_t address =
        FifoAddress(bytes, transmit ? 1 : 0, rx, tx, _PaxGbmHw(handle)->bus.func);
    const uint32_t command = (address & 0x3FFFF) | (transmit ? 1u << 19 : 0);
    _PaxGbmWrite(handle, kFifoCommand, command | kFifoRead);
    _PaxGbmWrite(handle, kFifoData + 4 * (index & 3), value);
    return PaxWriteMacRegister32(handle, kFifoCommand, command | kFifoWrite);
}

// ---- The basic FIFO layout ----------------------------------------------------------------------

uint32_t _PaxGbmGetFifoSizeBasic(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    const uint32_t pba = _PaxGbmRead(handle, kBasicPba);
    uint32_t bytes = ((pba & 0x3FF) + (pba >> 16)) * 1024;
    if (_PaxGbmHw(handle)->mac.type == gqb_uvatlan && bytes > 0x5800) bytes = 0x5800;
    return bytes;
}

PaxStatus _PaxGbmGetFifoRangeBasic(PaxAdapterHandle handle, uint32_t type, uint32_t* start,
                                   uint32_t* end) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (start == nullptr || end == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t pba = _PaxGbmRead(handle, kBasicPba);
    const uint32_t rx = (pba & 0x3FF) * 1024, tx = (pba >> 16) * 1024;
    *start = type == 0 ? 0 : rx / 4;
    *end = type == 0 ? rx / 4 : (rx + tx) / 4;
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmReadFifo32Basic(PaxAdapterHandle handle, uint32_t index, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle) || value == nullptr) return PAX_INVALID_PARAMETER;
    if (index >= _PaxGbmGetFifoSizeBasic(handle) / 4) return PAX_INVALID_PARAMETER;
    uint32_t bytes = index * 4;
    if (MacOf(handle) == GQB_LIB_FELKO) {
        _PaxGbmWrite(handle, kBasicPage, bytes >> 12);
        bytes &= 0xFFF;
    }
    return PaxReadMacRegister32(handle, 0x10000 + bytes, value);
}

PaxStatus _PaxGbmWriteFifo32Basic(PaxAdapterHandle handle, uint32_t index, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    if (index >= _PaxGbmGetFifoSizeBasic(handle) / 4) return PAX_INVALID_PARAMETER;
    const uint32_t bytes = index * 4;
    if (MacOf(handle) != GQB_LIB_FELKO)
        return PaxWriteMacRegister32(handle, 0x10000 + bytes, value);
    _PaxGbmWrite(handle, kBasicPage, bytes >> 12);
    const uint32_t line = 0x10000 + (bytes & 0xFF0);
    uint32_t words[4];
    for (uint32_t i = 0; i < 4; ++i) words[i] = _PaxGbmRead(handle, line + 4 * i);
    words[index & 3] = value;
    PaxStatus result = PAX_SUCCESS;
    for (uint32_t i = 0; i < 4; ++i) result = PaxWriteMacRegister32(handle, line + 4 * i, words[i]);
    return result;
}

// ---- MAC type 62's window -----------------------------------------------------------------------

namespace {

void Regions62(PaxAdapterHandle handle, uint32_t regions[3]) {
    const uint32_t r0 = _PaxGbmRead(handle, kRxpbs), r1 = _PaxGbmRead(handle, kTxpbs);
    const uint32_t r2 = _PaxGbmRead(handle, kTxPba62);
    regions[0] = ((r0 & 0x7F) + ((r0 >> 16) & 0x7F)) * 1024;
    regions[1] = ((r1 & 0x3F) + ((r1 >> 16) & 0x3F)) * 1024;
    regions[2] = ((r2 & 0x1F) + ((r2 >> 16) & 0x1F)) * 1024;
}

uint32_t Command62(PaxAdapterHandle handle, uint32_t index) {
    uint32_t regions[3];
    Regions62(handle, regions);
    const uint32_t b = index * 4;
    uint32_t region = 0, line = b & ~0xFu;
    if (b >= regions[0] + regions[1]) {
        region = 2;
        line = (b - regions[0] - regions[1]) & ~0xFu;
    } else if (b >= regions[0]) {
        region = 1;
        line = (b - regions[0]) & ~0xFu;
    }
    return region << 19 | (line & 0xFFFF) | kFifoRead;
}

}  // namespace

uint32_t _PaxGbmGetFifoSize62(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    uint32_t regions[3];
    Regions62(handle, regions);
    return regions[0] + regions[1] + regions[2];
}

PaxStatus _PaxGbmGetFifoRange62(PaxAdapterHandle handle, uint32_t type, uint32_t* start,
                                uint32_t* end) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (start == nullptr || end == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t regions[3];
    Regions62(handle, regions);
    const uint32_t r = type == 0 ? 0 : type == 2 ? 2 : 1;
    uint32_t first = 0;
    for (uint32_t i = 0; i < r; ++i) first += regions[i];
    *start = first / 4;
    *end = (first + regions[r]) / 4;
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmReadFifo32ViaWindow(PaxAdapterHandle handle, uint32_t index, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle) || value == nullptr) return PAX_INVALID_PARAMETER;
    if (uint64_t{index} * 4 >= _PaxGbmGetFifoSize62(handle)) return PAX_INVALID_PARAMETER;
    _PaxGbmWrite(handle, kFifoCommand, Command62(handle, index));
    return PaxReadMacRegister32(handle, kFifoData + 4 * (index & 3), value);
}

PaxStatus _PaxGbmWriteFifo32ViaWindow(PaxAdapterHandle handle, uint32_t index, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    if (uint64_t{index} * 4 >= _PaxGbmGetFifoSize62(handle)) return PAX_INVALID_PARAMETER;
    const uint32_t command = Command62(handle, index);
    _PaxGbmWrite(handle, kFifoData + 4 * (index & 3), value);
    return PaxWriteMacRegister32(handle, kFifoCommand, (command & ~kFifoRead) | kFifoWrite);
}

// ---- The internal-NVM parts' window -------------------------------------------------------------

namespace {

void RegionsNvm(PaxAdapterHandle handle, uint32_t regions[4]) {
    const uint32_t rx = _PaxGbmRead(handle, kRxpbs), tx = _PaxGbmRead(handle, kTxpbs);
    regions[0] = (rx & 0x3F) * 1024;
    regions[1] = ((rx >> 6) & 0x3F) * 1024;
    regions[2] =
        ((tx & 0x3F) + ((tx >> 6) & 0x3F) + ((tx >> 12) & 0x3F) + ((tx >> 18) & 0x3F)) * 1024;
    regions[3] = ((tx >> 24) & 0x3F) * 1024;
}

bool InsideNvmRegions(PaxAdapterHandle handle, uint32_t index) {
    uint32_t regions[4];
    RegionsNvm(handle, regions);
    return uint64_t{index} * 4 < uint64_t{regions[0]} + regions[1] + regions[2] + regions[3];
}

}  // namespace

uint32_t _PaxGbmGetFifoSizeNvm(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    uint32_t regions[4];
    RegionsNvm(handle, regions);
    return regions[0] + regions[1] + regions[2] + regions[3];
}

PaxStatus _PaxGbmGetFifoRangeNvm(PaxAdapterHandle handle, uint32_t type, uint32_t* start,
                                 uint32_t* end) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (start == nullptr || end == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t regions[4];
    RegionsNvm(handle, regions);
    int r = type == 0 ? 0 : type == 4 ? 1 : type == 1 ? 2 : type == 3 ? 3 : 4;
    uint32_t first = 0;
    for (int i = 0; i < r && i < 4; ++i) first += regions[i];
    *start = first / 4;
    *end = (first + (r < 4 ? regions[r] : 0)) / 4;
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmReadFifoLineNvm(PaxAdapterHandle handle, uint32_t index, uint32_t /*ignored*/,
                                 uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr || !InsideNvmRegions(handle, index)) return PAX_INVALID_PARAMETER;
    _PaxGbmWrite(handle, kFifoCommand, ((index * 4) & 0x3FFF0) | kFifoRead);
    *value = _PaxGbmRead(handle, kFifoData + 4 * (index & 3));
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmReadFifo32Nvm(PaxAdapterHandle handle, uint32_t index, uint32_t* value) {
    return _PaxGbmReadFifoLineNvm(handle, index, 0, value);
}

PaxStatus _PaxGbmWriteFifo32Nvm(PaxAdapterHandle handle, uint32_t index, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (!InsideNvmRegions(handle, index)) return PAX_INVALID_PARAMETER;
    // A line write stores all four data registers: the line is loaded first, as on MAC types 64
    // to 67, so that the three dwords beside the target keep their contents.
    _PaxGbmWrite(handle, kFifoCommand, ((index * 4) & 0x3FFF0) | kFifoRead);
    _PaxGbmWrite(handle, kFifoData + 4 * (index & 3), value);
    _PaxGbmWrite(handle, kFifoCommand, ((index * 4) & 0x3FFF0) | kFifoWrite);
    return PAX_SUCCESS;
}

// ---- EEE ----------------------------------------------------------------------------------------

namespace {

// One EEE item: its register, first bit and width.
struct EeeItem {
    uint32_t reg, shift, width;
    bool writable;
};

bool FindEeeItem(uint32_t item, EeeItem* out) {
    static constexpr EeeItem kItems[16] = {
        {},
        {kIpcnfg, 16, 1, true},
        {kIpcnfg, 17, 1, true},
        {kIpcnfg, 18, 1, true},
        {kIpcnfg, 19, 1, true},
        {kIpcnfg, 28, 1, true},
        {kIpcnfg, 29, 1, false},
        {kIpcnfg, 31, 1, false},
        {kIpcnfg, 30, 1, false},
        {kEeer, 8, 8, true},
        {kEeer, 0, 8, true},
        {kEeer, 16, 6, true},
        {kEeer, 22, 1, true},
        {kEeer, 23, 1, true},
        {kEeer, 24, 2, true},
        {kEeer, 26, 6, true},
    };
    if (item < 1 || item > 15) return false;
    *out = kItems[item];
    return true;
}

}  // namespace

PaxStatus _PaxGbmSetEeeSetting(PaxAdapterHandle handle, uint32_t item, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    EeeItem e{};
    if (!FindEeeItem(item, &e) || !e.writable) return PAX_INVALID_PARAMETER;
    uint32_t ipcnfg = _PaxGbmRead(handle, kIpcnfg), eeer = _PaxGbmRead(handle, kEeer);
    uint32_t& target = e.reg == kIpcnfg ? ipcnfg : eeer;
    const uint32_t mask = ((1u << e.width) - 1) << e.shift;
    target = (target & ~mask) | ((value << e.shift) & mask);
    _PaxGbmWrite(handle, kEeer, eeer);
    _PaxGbmWrite(handle, kIpcnfg, ipcnfg);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmGetEeeSetting(PaxAdapterHandle handle, uint32_t item, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    EeeItem e{};
    if (value == nullptr || !FindEeeItem(item, &e)) return PAX_INVALID_PARAMETER;
    *value = (_PaxGbmRead(handle, e.reg) >> e.shift) & ((1u << e.width) - 1);
    return PAX_SUCCESS;
}

PaxStatus _PaxTelvoGetEeeStatus(PaxAdapterHandle handle, uint32_t* active) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (active == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t data = 0;
    if (gqb_read_xmdio_reg(_PaxGbmHw(handle), 0x3C, 7, &data) != GQB_SUCCESS)
        return PAX_INVALID_PARAMETER;
    *active = (data & 0x6) != 0 ? 1 : 0;
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetDefaultEeeSetup(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    _PaxGbmSetEeeSetting(handle, 9, PAX_GBM_DEFAULT_EEE_TX_IDLE);
    _PaxGbmSetEeeSetting(handle, 10, PAX_GBM_DEFAULT_EEE_RX_IDLE);
    const uint32_t defaults[][2] = {{11, 0}, {12, 1}, {13, 1}, {14, 3}, {15, 2}};
    for (const auto& d : defaults) _PaxGbmSetEeeSetting(handle, d[0], d[1]);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmEnableEee(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    gqb_hw* hw = _PaxGbmHw(handle);
    hw->dev_spec.felko.eee_disable = !enable;
    if (MacOf(handle) == GQB_LIB_TELVO)
        gqb_set_eee_telvo(hw, true, true);
    else
        gqb_set_eee_telva(hw, true, true);
    return PAX_SUCCESS;
}

// ---- K1, ECC, jumbo frames ----------------------------------------------------------------------

PaxStatus _PaxGbmConfigureK1(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "K1 %s\n", enable ? "enabled" : "disabled");
    return gqb_configure_k1_uvarlan(_PaxGbmHw(handle), enable) == GQB_SUCCESS
               ? PAX_SUCCESS
               : PAX_INVALID_ADAPTER_HANDLE;
}

PaxStatus _PaxGbmSetPacketBufferEcc(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t value = 0;
    PaxStatus result = PaxReadMacRegister32(handle, kPacketBufferEcc, &value);
    if (result != PAX_SUCCESS) return result;
    value = enable ? value | 0x10000 : value & ~0x10000u;
    return PaxWriteMacRegister32(handle, kPacketBufferEcc, value);
}

PaxStatus _PaxGbmSetJumboFramesWorkaround(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Jumbo Frames workaround %s\n",
                         enable ? "enabled" : "disabled");
    gqb_hw* hw = _PaxGbmHw(handle);
    uint32_t ctrlExt = _PaxGbmRead(handle, kCtrlExt);
    if (enable) {
        const uint32_t n = PaxGetReceiveAddressCount(handle);
        const uint32_t ral = n <= 15 ? 0x05400 + 8 * n : 0x05460 + 8 * n;
        _PaxGbmWrite(handle, ral, 0xFFFFFFFF);
        _PaxGbmWrite(handle, ral + 4, 0xFFFF);
        for (uint32_t r = 0; r <= n; ++r)
            _PaxGbmSetBits(handle, (r <= 15 ? 0x05404 + 8 * r : 0x05464 + 8 * r), 0x80000000u);
        if (gqb_zq_jumbo_workaround_uvarlan(hw, true) != GQB_SUCCESS)
            return PAX_CONFIGURATION_FAILED;
        ctrlExt |= 0x1000;
    } else {
        if (gqb_zq_jumbo_workaround_uvarlan(hw, false) != GQB_SUCCESS)
            return PAX_CONFIGURATION_FAILED;
        ctrlExt &= ~0x1000u;
    }
    return PaxWriteMacRegister32(handle, kCtrlExt, ctrlExt);
}

// ---- Firmware of the internal-NVM parts ---------------------------------------------------------

PaxStatus _PaxSabriLoadFirmware(PaxAdapterHandle handle, const void* image, uint32_t words) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    const int32_t result =
        gqb_load_firmware(_PaxGbmHw(handle), static_cast<const uint32_t*>(image), words);
    if (result == GQB_SUCCESS) return PAX_SUCCESS;
    if (result == -16) return PAX_INVALID_PARAMETER;
    if (result == GQB_ERR_CONFIG) return PAX_FEATURE_NOT_ENABLED_IN_HW;
    return PAX_HOST_INTERFACE_COMMAND_FAILURE;
}

PaxStatus _PaxSabriGetFirmwareVersion(PaxAdapterHandle handle, char* text) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (text == nullptr) return PAX_INVALID_PARAMETER;
    if (PaxGetFlashMode(handle) == 2) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM | PAX_DEBUG_DIAGNOSTIC_FAILURE, "Flash not present");
        return PAX_FLASH_DOES_NOT_EXIST;
    }
    uint16_t pointer = 0, version = 0;
    PaxStatus status = PaxReadEeprom16(handle, 0x10, &pointer);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                             "Error reading EEPROM");
        return status;
    }
    status = PaxReadFlash16(handle, uint32_t{pointer & 0x7FFFu} * 4096 + 0x290, &version);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_DIAGNOSTIC_FAILURE, "Error reading FLASH");
        return status;
    }
    std::snprintf(text, PAX_GBM_FIRMWARE_VERSION_TEXT, "REV:%d.%d", version >> 8, version & 0xFF);
    return PAX_SUCCESS;
}

PaxStatus _PaxSabriGetFirmwareStatus(PaxAdapterHandle handle, uint32_t* status) {
    PaxStatus result = PAX_SUCCESS;
    if (!PAX_VALID_HANDLE(handle)) {
        result = PAX_INVALID_ADAPTER_HANDLE;
    } else if (status == nullptr) {
        result = PAX_INVALID_PARAMETER;
    } else if (_PaxGbmRead(handle, kFwsm) & 0x8000) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Firmware is valid.\n");
        *status = 0;
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Firmware is corrupted!.\n");
        *status = 1;
    }
    if (result != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Error: _PaxSabriGetFirmwareStatus returned %x\n",
                             result);
    return result;
}

void _PaxGbmApplyStartWorkaround(PaxAdapterStructure* adapter) {
    gqb_hw* hw = _PaxGbmHw(adapter);
    if (hw->mac.type != gqb_kosrlan) return;
    gqb_write_reg(hw, 0x5BBC, gqb_read_reg(hw, 0x5BBC) | 0x2000);
    gqb_write_reg(hw, 0x3840, (gqb_read_reg(hw, 0x3840) & ~0x10000000u) | 0x20000000u);
}
