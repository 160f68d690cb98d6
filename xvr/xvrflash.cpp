// The option-ROM area in flash: support, enable and access bits, start, size, writing.
#include "xvr/xvrflash.h"

#include <cstring>

#include "chipcode/gqb/gqb_ids.h"
#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "xvr/xvradapter.h"
#include "xvr/xvreeprom.h"
#include "xvr/xvroprom.h"
#include "xvr/xvrstatus.h"
#include "xvr/xvrsupport.h"

namespace {

constexpr uint16_t kNoAreaDevices[] = {GQB_DEV_ID_NO_OROM_AREA_1, GQB_DEV_ID_NO_OROM_AREA_2,
                                       GQB_DEV_ID_NO_OROM_AREA_3};
// MAC type 0, the gigabit parts without the area, and 56, a number no part has.
constexpr PaxMacType kNoAreaMacTypes[] = {0,
                                          GQB_LIB_FELKE,
                                          GQB_LIB_GRAVLAN,
                                          GQB_LIB_UVARLAN,
                                          GQB_LIB_UVATLAN,
                                          GQB_LIB_UVAZLAN,
                                          GQB_LIB_WENDALLAN,
                                          GQB_LIB_WENDIXLAN,
                                          GQB_LIB_KOSPLAN,
                                          GQB_LIB_KOSPLAN + 1,
                                          GQB_LIB_SABRI_OTP};
constexpr uint32_t kMaxAreaShared = 0x80000;  // MAC types 0x30003 and 68
constexpr uint32_t k64K = 0x10000;
constexpr uint32_t k128K = 0x20000;

bool IsMac(PaxMacType mac, std::initializer_list<PaxMacType> list) {
    for (PaxMacType m : list) {
        if (m == mac) return true;
    }
    return false;
}

bool HasNoArea(uint16_t device, PaxMacType mac) {
    for (uint16_t d : kNoAreaDevices) {
        if (d == device) return true;
    }
    for (PaxMacType m : kNoAreaMacTypes) {
        if (m == mac) return true;
    }
    return false;
}

PaxStatus ReadWord(PaxAdapterHandle adapter, uint32_t index, uint16_t* value) {
    return XvrReadEepromWord(adapter, index, value, nullptr, 0);
}

// Where a family keeps its flash-firmware access bit. *word 0 with success: family code 5,
// which keeps no bit (the flash's first word tells).
PaxStatus AccessBit(PaxAdapterHandle adapter, int32_t family, uint32_t* word, uint16_t* bit) {
    uint8_t lan = 0;
    if (family != XVR_FAMILY_FAST_ETHERNET && family != XVR_FAMILY_DORPE) {
        PaxStatus status = XvrGetLanFunction(adapter, &lan);
        if (status != PAX_SUCCESS) return status;
    }
    const PaxMacType mac = PaxGetAdapterMacType(adapter);
    switch (family) {
        case XVR_FAMILY_FAST_ETHERNET:
            *word = 0x0A;
            *bit = 0x800;
            return PAX_SUCCESS;
        case XVR_FAMILY_DORPA:
        case XVR_FAMILY_EARLY_GIGABIT:
        case XVR_FAMILY_FIRST_10G:
            *word = 0x0F;
            *bit = 0x100;
            return PAX_SUCCESS;
        case XVR_FAMILY_DORMA:
        case XVR_FAMILY_DORNE:
        case XVR_FAMILY_FELKA:
            *word = lan == 1 ? 0x14 : 0x24;
            *bit = 0x800;
            return PAX_SUCCESS;
        case XVR_FAMILY_FELKO: {
            PaxPciIdRecord ids = {};
            PaxStatus status = PaxGetVendorInformation(adapter, &ids);
            if (status != PAX_SUCCESS) return status;
            *word = lan == 1 ? 0x14 : 0x24;
            *bit = ids.RevisionId != 0 || ids.DeviceId == GQB_DEV_ID_FELKO_OROM_ACCESS_80 ? 0x80
                                                                                          : 0x800;
            return PAX_SUCCESS;
        }
        case XVR_FAMILY_FELME: {
            static constexpr uint32_t kWords[4] = {0x24, 0xA4, 0xE4, 0x124};
            *word = lan <= 3 ? kWords[lan] : kWords[0];
            *bit = 0x80;
            return PAX_SUCCESS;
        }
        case XVR_FAMILY_FELKE: {
            uint16_t device = 0, word0F = 0;
            PaxStatus status = XvrGetDeviceId(adapter, &device);
            if (status != PAX_SUCCESS) return status;
            if (ReadWord(adapter, 0x0F, &word0F) != PAX_SUCCESS) word0F = 0;
            if ((device != GQB_DEV_ID_FELKE_OROM_ACCESS_1 &&
                 device != GQB_DEV_ID_FELKE_OROM_ACCESS_2) ||
                (word0F & 0x1000) == 0)
                return XvrStatus(XVR_UNSUPPORTED_FEATURE);
            *word = 0x21;
            *bit = 0x80;
            return PAX_SUCCESS;
        }
        case XVR_FAMILY_10G: {
            uint16_t pointer = 0;
            if (ReadWord(adapter, lan == 1 ? 8 : 7, &pointer) != PAX_SUCCESS)
                return XvrStatus(XVR_EEPROM_READ_FAILED);
            const bool newer =
                mac == TENX_CORE_MAC_TYPE_YORVA || mac == TENX_CORE_MAC_TYPE_YORVAEM_X;
            *word = pointer + (newer ? 2u : 1u);
            *bit = newer ? 0x8 : 0x100;
            return PAX_SUCCESS;
        }
        case XVR_FAMILY_40G: {
            if (XvrCheckOptionRomAccess(adapter) != 1) return XvrStatus(XVR_UNSUPPORTED_FEATURE);
            uint16_t pointer = 0;
            if (ReadWord(adapter, 8, &pointer) != PAX_SUCCESS)
                return XvrStatus(XVR_EEPROM_READ_FAILED);
            uint32_t pf = 0;
            PaxStatus status = XvrGetPhysicalFunctionNumber(adapter, &pf);
            if (status != PAX_SUCCESS) return status;
            *word = pointer + 2 * pf + 4;
            *bit = 0x8;
            return PAX_SUCCESS;
        }
        case XVR_FAMILY_DORPE:
            *word = 0;
            *bit = 0;
            return PAX_SUCCESS;
        default:
            return XvrStatus(XVR_UNSUPPORTED_FEATURE);
    }
}

// The declared flash size L and its flag for the MAC types that keep them in the EEPROM; false
// for other MAC types. Any failed read is "Flash operation failed".
PaxStatus DeclaredFlashSize(PaxAdapterHandle adapter, PaxMacType mac, bool* known, uint32_t* L,
                            bool* flag) {
    *known = false;
    uint16_t value = 0, w = 0;
    uint32_t k = 0;
    if (mac == TENX_CORE_MAC_TYPE_TARKE || mac == TENX_CORE_MAC_TYPE_YIMDA) {
        uint16_t p = 0;
        if (ReadWord(adapter, 6, &p) != PAX_SUCCESS || ReadWord(adapter, p + 7u, &w) != PAX_SUCCESS)
            return XvrStatus(XVR_FLASH_OPERATION_FAILED);
        if (mac == TENX_CORE_MAC_TYPE_YIMDA) {
            if (ReadWord(adapter, 0, &value) != PAX_SUCCESS)
                return XvrStatus(XVR_FLASH_OPERATION_FAILED);
            k = (value >> 8) & 7;
        } else {
            k = (w >> 8) & 7;
        }
        *flag = (w & 0x2000) != 0;
    } else if (mac == GQB_LIB_FELME || mac == GQB_LIB_TELVA) {
        const uint32_t word = mac == GQB_LIB_TELVA ? 0x28 : 0x0F;
        if (ReadWord(adapter, word, &value) != PAX_SUCCESS)
            return XvrStatus(XVR_FLASH_OPERATION_FAILED);
        k = mac == GQB_LIB_TELVA ? (value >> 1) & 7 : (value >> 8) & 7;
        *flag = (value & (mac == GQB_LIB_TELVA ? 0x1 : 0x20)) != 0;
    } else {
        return PAX_SUCCESS;
    }
    *known = true;
    *L = k64K << k;
    return PAX_SUCCESS;
}

}  // namespace

bool XvrIsOptionRomEnabled(PaxAdapterHandle adapter) {
    const bool tenGig = XvrGetAdapterFamily(adapter) == XVR_FAMILY_10G;
    uint16_t word = 0;
    if (ReadWord(adapter, tenGig ? XVR_WORD_OPTION_ROM_ENABLE_10G : XVR_WORD_OPTION_ROM_ENABLE,
                 &word) != PAX_SUCCESS)
        return false;
    if (tenGig && word == 0xFFFF) return true;
    return (word & XVR_OPTION_ROM_DISABLED_BIT) == 0;
}

PaxStatus XvrGetFlashSupportInformation(PaxAdapterHandle adapter, bool* supported) {
    if (adapter == nullptr || supported == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    PaxPciIdRecord ids = {};
    PaxStatus status = PaxGetVendorInformation(adapter, &ids);
    if (status != PAX_SUCCESS) return status;
    const PaxMacType mac = PaxGetAdapterMacType(adapter);
    PaxStatus result = PAX_SUCCESS;
    *supported = true;
    if (HasNoArea(ids.DeviceId, mac)) {
        *supported = false;
        result = XvrStatus(XVR_NO_OPTION_ROM_AREA);
    }
    if (!XvrIsOptionRomEnabled(adapter)) {
        *supported = false;
        return XvrStatus(XVR_NO_OPTION_ROM_AREA);
    }
    if (IsMac(mac,
              {TENX_CORE_MAC_TYPE_YIMDA, TENX_CORE_MAC_TYPE_YORVA, TENX_CORE_MAC_TYPE_YORVAEM_X})) {
        uint16_t word5 = 0;
        if (ReadWord(adapter, XVR_WORD_OPTION_ROM_START, &word5) != PAX_SUCCESS) word5 = 0;
        if (word5 == 0xFFFF) {
            *supported = false;
            return XvrStatus(XVR_NO_OPTION_ROM_AREA);
        }
    }
    uint32_t flashSize = 0;
    if (PaxGetFlashSize(adapter, &flashSize) != PAX_SUCCESS || flashSize == 0) {
        *supported = false;
        return XvrStatus(XVR_FLASH_UNSUPPORTED);
    }
    return result;
}

PaxStatus XvrIsFlashFirmwareAccessEnabled(PaxAdapterHandle adapter, bool* enabled) {
    if (adapter == nullptr || enabled == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t word = 0;
    uint16_t bit = 0;
    PaxStatus status = AccessBit(adapter, XvrGetAdapterFamily(adapter), &word, &bit);
    if (status != PAX_SUCCESS) return status;
    if (word == 0) {
        uint16_t first = 0;
        if (PaxReadFlash16(adapter, 0, &first) != PAX_SUCCESS)
            return XvrStatus(XVR_FLASH_OPERATION_FAILED);
        *enabled = first == 0xAA55;
        return PAX_SUCCESS;
    }
    uint16_t value = 0;
    if (ReadWord(adapter, word, &value) != PAX_SUCCESS) return XvrStatus(XVR_EEPROM_READ_FAILED);
    *enabled = (value & bit) == 0;
    return PAX_SUCCESS;
}

PaxStatus XvrGetFlashStatusForFirmware(PaxAdapterHandle adapter) {
    if (adapter == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    PaxDeviceLocation location;
    PaxPciIdRecord ids = {};
    if (PaxGetAdapterLocation(adapter, &location) != PAX_SUCCESS ||
        PaxGetVendorInformation(adapter, &ids) != PAX_SUCCESS)
        return XvrStatus(XVR_INVALID_ADAPTER);
    bool supported = false;
    PaxStatus status = XvrGetFlashSupportInformation(adapter, &supported);
    if (status != PAX_SUCCESS) return status;
    if (!supported) return XvrStatus(XVR_FLASH_UNSUPPORTED);
    bool enabled = false;
    status = XvrIsFlashFirmwareAccessEnabled(adapter, &enabled);
    if (status != PAX_SUCCESS) return status;
    if (!enabled) return XvrStatus(XVR_FIRMWARE_ACCESS_DISABLED);
    uint16_t id = 0;
    if (PaxGetFlashId(adapter, &id) != PAX_SUCCESS) return XvrStatus(XVR_NO_OPTION_ROM_AREA);
    return PAX_SUCCESS;
}

PaxStatus XvrGetOpRomStart(PaxAdapterHandle adapter, uint32_t* start) {
    if (start == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    *start = 0;
    bool supported = false;
    if (XvrGetFlashSupportInformation(adapter, &supported) != PAX_SUCCESS || !supported)
        return XvrStatus(XVR_NO_OPTION_ROM_AREA);
    const PaxMacType mac = PaxGetAdapterMacType(adapter);
    if (mac == GQB_LIB_FELKI || mac == GQB_LIB_SABRI) {
        *start = 0x2000;
    } else if (IsMac(mac, {TENX_CORE_MAC_TYPE_YIMDA, TENX_CORE_MAC_TYPE_YORVA,
                           TENX_CORE_MAC_TYPE_YORVAEM_X, FTY_CORE_MAC_TYPE_ZORVA,
                           FTY_CORE_MAC_TYPE_KELVANE})) {
        uint16_t word = 0;
        if (ReadWord(adapter, XVR_WORD_OPTION_ROM_START, &word) != PAX_SUCCESS)
            return XvrStatus(XVR_EEPROM_READ_FAILED);
        *start = (word & 0x8000) != 0 ? uint32_t(word & 0x7FFF) * 4096 : word;
    }
    return PAX_SUCCESS;
}

PaxStatus XvrGetMaximumOpRomSize(PaxAdapterHandle adapter, uint32_t* size) {
    if (size == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t start = 0;
    PaxStatus status = XvrGetOpRomStart(adapter, &start);
    if (status != PAX_SUCCESS) return status;
    uint32_t S = 0;
    if (PaxGetFlashSize(adapter, &S) != PAX_SUCCESS || S == 0)
        return XvrStatus(XVR_FLASH_OPERATION_FAILED);
    const PaxMacType mac = PaxGetAdapterMacType(adapter);

    // The recorded chip size F, when the flash has been identified, against the size the
    // EEPROM declares.
    const PaxAdapterStructure* structure = PaxGetAdapterStructure(adapter);
    const uint32_t F = structure != nullptr ? structure->Flash.FlashChipSize : 0;
    if (F != 0) {
        bool known = false, flag = false;
        uint32_t L = 0;
        status = DeclaredFlashSize(adapter, mac, &known, &L, &flag);
        if (status != PAX_SUCCESS) return status;
        if (known && S < F) {
            if (flag)
                S = L;
            else if (uint64_t(L) > uint64_t(S) + k128K)
                S = L - k128K < F ? L - k128K : F;
        } else if (known && !flag && uint64_t(L) < uint64_t(S) + k128K) {
            if (mac == GQB_LIB_FELME || mac == GQB_LIB_TELVA)
                S = L <= k128K ? L : L - k128K;
            else
                S = L >= k128K ? L - k128K : 0;
        }
    }

    uint32_t room = 0;
    if (mac == FTY_CORE_MAC_TYPE_ZORVA || mac == FTY_CORE_MAC_TYPE_KELVANE) {
        if (PaxGetFlashModuleSize(adapter, XVR_OPTION_ROM_MODULE, &room) != PAX_SUCCESS)
            return XvrStatus(XVR_FLASH_OPERATION_FAILED);
    } else {
        room = S > start ? S - start : 0;
    }
    if ((mac == TENX_CORE_MAC_TYPE_YIMDA || mac == GQB_LIB_SABRI) && room > kMaxAreaShared)
        room = kMaxAreaShared;
    if (mac == TENX_CORE_MAC_TYPE_YORVA || mac == TENX_CORE_MAC_TYPE_YORVAEM_X) {
        uint16_t sectors = 0;
        if (ReadWord(adapter, 0x41, &sectors) != PAX_SUCCESS)
            return XvrStatus(XVR_FLASH_OPERATION_FAILED);
        room = uint32_t(sectors) * 4096;
    }
    if (mac == GQB_LIB_SABRI) {
        uint16_t word10 = 0;
        if (ReadWord(adapter, 0x10, &word10) != PAX_SUCCESS)
            return XvrStatus(XVR_FLASH_OPERATION_FAILED);
        if (word10 == 0x8002) room = 0;
    }
    *size = room;
    return PAX_SUCCESS;
}

PaxStatus XvrReadOptionRomByte(PaxAdapterHandle adapter, uint32_t offset, uint8_t* value) {
    if (adapter == nullptr || value == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t start = 0;
    PaxStatus status = XvrGetOpRomStart(adapter, &start);
    if (status != PAX_SUCCESS) return status;
    return PaxReadFlash8(adapter, start + offset, value);
}

PaxStatus XvrWriteFlashImage(PaxAdapterHandle adapter, const void* image, uint32_t size,
                             PaxProgressCallback progress) {
    if (adapter == nullptr || image == nullptr || size == 0) return XvrStatus(XVR_BAD_PARAMETER);
    const PaxStatus failed = XvrStatus(XVR_FLASH_OPERATION_FAILED);
    const PaxMacType mac = PaxGetAdapterMacType(adapter);
    if (mac == GQB_LIB_SABRI || mac == TENX_CORE_MAC_TYPE_YIMDA) {
        uint32_t start = 0, room = 0;
        if (XvrGetOpRomStart(adapter, &start) != PAX_SUCCESS ||
            XvrGetMaximumOpRomSize(adapter, &room) != PAX_SUCCESS)
            return failed;
        // The area shares the flash with the NVM: an image larger than the area would be written
        // over what follows it, unerased.
        if (size > room) return XvrStatus(XVR_FIRMWARE_IMAGE_TOO_BIG);
        if (PaxEraseFlashRegion(adapter, start, room) != PAX_SUCCESS ||
            PaxWriteFlashRegion(adapter, image, size, start, progress) != PAX_SUCCESS)
            return failed;
        return PAX_SUCCESS;
    }
    if (mac == TENX_CORE_MAC_TYPE_YORVA || mac == TENX_CORE_MAC_TYPE_YORVAEM_X) {
        if (PaxUpdateFlashModule(adapter, XVR_OPTION_ROM_MODULE, image, size) != PAX_SUCCESS)
            return failed;
        if (progress != nullptr) progress(100);
        return PAX_SUCCESS;
    }
    if (mac == FTY_CORE_MAC_TYPE_ZORVA || mac == FTY_CORE_MAC_TYPE_KELVANE) {
        if (progress != nullptr) progress(0);
        if (PaxUpdateFlashModule(adapter, XVR_OPTION_ROM_MODULE, image, size) != PAX_SUCCESS)
            return failed;
        if (progress != nullptr) {
            progress(50);
            progress(100);
        }
        PaxRunOemPostUpdate(adapter);
        return PAX_SUCCESS;
    }
    if (PaxEraseFlashImage(adapter) != PAX_SUCCESS ||
        PaxWriteFlashImage(adapter, image, size, progress) != PAX_SUCCESS)
        return failed;
    return PAX_SUCCESS;
}

namespace {

// Family code 5 keeps no enable bit: the option ROM is enabled when the flash starts with an
// image header. The area is read, its first two bytes set, and written back.
PaxStatus XvrWriteOptionRomHeader(PaxAdapterHandle adapter, bool enable) {
    const PaxStatus failed = XvrStatus(XVR_FLASH_OPERATION_FAILED);
    uint32_t size = 0;
    if (XvrGetMaximumOpRomSize(adapter, &size) != PAX_SUCCESS) return failed;
    if (size == 0) return PAX_SUCCESS;
    auto* buffer = static_cast<uint8_t*>(PaxAllocateMemory(size, __FILE__, __LINE__));
    if (buffer == nullptr) return XvrStatus(XVR_ALLOCATION_FAILURE);
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t i = 0; i < size && status == PAX_SUCCESS; ++i) {
        if (PaxReadFlash8(adapter, i, &buffer[i]) != PAX_SUCCESS) status = failed;
    }
    if (status == PAX_SUCCESS) {
        buffer[0] = enable ? 0x55 : 0;
        if (size > 1) buffer[1] = enable ? 0xAA : 0;
        if (PaxEraseFlashImage(adapter) != PAX_SUCCESS ||
            XvrWriteFlashImage(adapter, buffer, size, nullptr) != PAX_SUCCESS)
            status = failed;
    }
    PaxFreeAllocatedMemory(buffer, __FILE__, __LINE__);
    return status;
}

}  // namespace

PaxStatus XvrSetOptionRomEnable(PaxAdapterHandle adapter, uint8_t flag) {
    if (adapter == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    auto* location = static_cast<PaxDeviceLocation*>(
        PaxAllocateMemory(sizeof(PaxDeviceLocation), __FILE__, __LINE__));
    if (location == nullptr) return XvrStatus(XVR_ALLOCATION_FAILURE);
    PaxStatus status = PaxGetAdapterLocation(adapter, location);
    const uint32_t pciDevice = (location->LocationWord >> 8) & 0x1F;
    PaxFreeAllocatedMemory(location, __FILE__, __LINE__);
    if (status != PAX_SUCCESS) return status;
    PaxPciIdRecord ids = {};
    status = PaxGetVendorInformation(adapter, &ids);
    if (status != PAX_SUCCESS) return status;
    uint8_t lan = 0;
    status = XvrGetLanFunction(adapter, &lan);
    if (status != PAX_SUCCESS) return status;

    const bool enable = flag == 1;
    const int32_t family = XvrGetAdapterFamily(adapter);
    if (family == XVR_FAMILY_DORPE) return XvrWriteOptionRomHeader(adapter, enable);
    if ((family == XVR_FAMILY_DORMA || family == XVR_FAMILY_DORNE || family == XVR_FAMILY_FELKA) &&
        pciDevice == 6 &&
        (ids.DeviceId == GQB_DEV_ID_OROM_FIXED_AT_DEVICE_6_1 ||
         ids.DeviceId == GQB_DEV_ID_OROM_FIXED_AT_DEVICE_6_2))
        return XvrStatus(XVR_UNSUPPORTED_FEATURE);
    uint32_t word = 0;
    uint16_t bit = 0, value = 0;
    status = AccessBit(adapter, family, &word, &bit);
    if (status != PAX_SUCCESS) return status;
    if (ReadWord(adapter, word, &value) != PAX_SUCCESS) return XvrStatus(XVR_EEPROM_READ_FAILED);
    value = enable ? uint16_t(value & ~bit) : uint16_t(value | bit);
    if (XvrWriteEepromWord(adapter, word, value, nullptr, 0) != PAX_SUCCESS)
        return XvrStatus(XVR_EEPROM_WRITE_FAILED);
    return _XvrFinishSettingWrite(adapter, false, false);
}

PaxStatus XvrGetCivdFromFlash(PaxAdapterHandle adapter, uint8_t* record) {
    if (adapter == nullptr || record == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t room = 0, start = 0;
    if (XvrGetMaximumOpRomSize(adapter, &room) != PAX_SUCCESS ||
        XvrGetOpRomStart(adapter, &start) != PAX_SUCCESS)
        return XvrStatus(XVR_FLASH_OPERATION_FAILED);
    for (uint32_t at = 0; uint64_t(at) + XVR_CIVD_RECORD_SIZE <= room; at += XVR_OROM_BLOCK) {
        uint32_t word = 0;
        if (PaxReadFlash32(adapter, start + at, &word) != PAX_SUCCESS)
            return XvrStatus(XVR_FLASH_OPERATION_FAILED);
        if (std::memcmp(&word, "$CIV", 4) != 0) continue;
        uint8_t copy[XVR_CIVD_RECORD_SIZE];
        for (uint32_t i = 0; i < XVR_CIVD_RECORD_SIZE; ++i) {
            if (PaxReadFlash8(adapter, start + at + i, &copy[i]) != PAX_SUCCESS)
                return XvrStatus(XVR_FLASH_OPERATION_FAILED);
        }
        if (!IsOromChecksumValid(copy, XVR_CIVD_RECORD_SIZE))
            return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
        std::memcpy(record, copy, XVR_CIVD_RECORD_SIZE);
        return PAX_SUCCESS;
    }
    return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
}

PaxStatus XvrWaitEepromControl(PaxAdapterHandle adapter) {
    const PaxEepromInfo* info = PaxGetEepromInfo(adapter);
    if (info == nullptr || info->Kind != 2) return XvrStatus(XVR_INVALID_ADAPTER);
    if (PaxWriteMacRegister32(adapter, XVR_REGISTER_EEPROM_CONTROL, 0) != PAX_SUCCESS)
        return XvrStatus(XVR_ERROR);
    constexpr uint32_t kAutoReadBusy = 0x40000, kDone = 0x200000;
    uint32_t value = 0;
    for (uint32_t i = 0; i < 10000; ++i) {
        if (PaxReadMacRegister32(adapter, XVR_REGISTER_EEPROM_CONTROL, &value) != PAX_SUCCESS)
            return XvrStatus(XVR_ERROR);
        if ((value & kAutoReadBusy) == 0)
            return PaxWriteMacRegister32(adapter, XVR_REGISTER_EEPROM_CONTROL, value | kDone) ==
                           PAX_SUCCESS
                       ? PAX_SUCCESS
                       : XvrStatus(XVR_ERROR);
        PaxSleepMilliseconds(1);
    }
    return XvrStatus(XVR_BAD_EEPROM_IMAGE);
}
