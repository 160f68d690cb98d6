// EEPROM word access on the adapter or in an image, the checksum-update switch, and the EEPROM
// settings: boot configuration, boot words, MAC addresses and identity words.
#include "xvr/xvreeprom.h"

#include <cstdio>
#include <cstring>

#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "xvr/xvradapter.h"
#include "xvr/xvrflash.h"
#include "xvr/xvriscsi.h"
#include "xvr/xvroprom.h"
#include "xvr/xvrstatus.h"
#include "xvr/xvrsupport.h"

namespace {

bool g_checksumUpdate = true;

// A word that cannot be read ends a multi-word read with this value, not a status word.
constexpr PaxStatus kWordReadFailed = 6;

// The bound of the index: the image's size, or the adapter's EEPROM size.
PaxStatus Bound(PaxAdapterHandle adapter, const uint16_t* image, uint32_t imageWords,
                uint32_t* bound) {
    if (image != nullptr) {
        *bound = imageWords;
        return PAX_SUCCESS;
    }
    return PaxGetEepromSize(adapter, bound);
}

bool UsesBufferRead(PaxAdapterHandle adapter) {
    PaxMacType mac = PaxGetAdapterMacType(adapter);
    return (mac >= TENX_CORE_MAC_TYPE_YIMDA && mac <= TENX_CORE_MAC_TYPE_YORVAEM_X) ||
           mac == GQB_LIB_SABRI;
}

}  // namespace

PaxStatus XvrReadEepromWord(PaxAdapterHandle adapter, uint32_t index, uint16_t* value,
                            const uint16_t* image, uint32_t imageWords) {
    uint32_t bound = 0;
    PaxStatus status = Bound(adapter, image, imageWords, &bound);
    if (status != PAX_SUCCESS) return status;
    if (index >= bound) return XvrStatus(XVR_EEPROM_WORD_OUT_OF_BOUNDS);
    if (image == nullptr) return PaxReadEeprom16(adapter, index, value);
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    *value = image[index];
    return PAX_SUCCESS;
}

PaxStatus XvrReadEepromWords(PaxAdapterHandle adapter, uint32_t first, uint32_t count,
                             uint16_t* words, const uint16_t* image, uint32_t imageWords) {
    if (words == nullptr || count == 0) return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t bound = 0;
    PaxStatus status = Bound(adapter, image, imageWords, &bound);
    if (status != PAX_SUCCESS) return status;
    if (first >= bound || count > bound - first) return XvrStatus(XVR_EEPROM_WORD_OUT_OF_BOUNDS);
    if (image != nullptr) {
        for (uint32_t i = 0; i < count; ++i) words[i] = image[first + i];
        return PAX_SUCCESS;
    }
    if (UsesBufferRead(adapter)) return PaxReadEepromBuffer16(adapter, first, count, words);
    for (uint32_t i = 0; i < count; ++i) {
        if (PaxReadEeprom16(adapter, first + i, &words[i]) != PAX_SUCCESS) return kWordReadFailed;
    }
    return PAX_SUCCESS;
}

PaxStatus XvrWriteEepromWord(PaxAdapterHandle adapter, uint32_t index, uint16_t value,
                             uint16_t** image, uint32_t imageWords) {
    const uint16_t* words = image != nullptr ? *image : nullptr;
    uint32_t bound = 0;
    PaxStatus status = Bound(adapter, words, imageWords, &bound);
    if (status != PAX_SUCCESS) return status;
    if (index >= bound) return XvrStatus(XVR_EEPROM_WORD_OUT_OF_BOUNDS);
    if (words == nullptr) return PaxWriteEeprom16(adapter, index, value);
    (*image)[index] = value;
    return PAX_SUCCESS;
}

void XvrSetEepromChecksumUpdate(uint8_t flag) {
    g_checksumUpdate = flag == 1;
}

bool XvrIsEepromChecksumUpdateOn() {
    return g_checksumUpdate;
}

PaxStatus _XvrFinishSettingWrite(PaxAdapterHandle adapter, bool imageMode, bool always) {
    if (imageMode || !(always || g_checksumUpdate)) return PAX_SUCCESS;
    return PaxUpdateEepromChecksum(adapter) == PAX_SUCCESS ? PAX_SUCCESS
                                                           : XvrStatus(XVR_EEPROM_WRITE_FAILED);
}

// ---- Settings: helpers --------------------------------------------------------------------------

namespace {

constexpr uint32_t kWordCapability = 0x33;
constexpr uint32_t kWordFlashSize = 0x0F;
constexpr uint16_t kIscsiLengths[3] = {900, 1504, 2712};

PaxStatus ReadWord(PaxAdapterHandle adapter, uint32_t index, uint16_t* value,
                   const uint16_t* image = nullptr, uint32_t imageWords = 0) {
    return XvrReadEepromWord(adapter, index, value, image, imageWords) == PAX_SUCCESS
               ? PAX_SUCCESS
               : XvrStatus(XVR_EEPROM_READ_FAILED);
}

PaxStatus WriteWord(PaxAdapterHandle adapter, uint32_t index, uint16_t value,
                    uint16_t** image = nullptr, uint32_t imageWords = 0) {
    return XvrWriteEepromWord(adapter, index, value, image, imageWords) == PAX_SUCCESS
               ? PAX_SUCCESS
               : XvrStatus(XVR_EEPROM_WRITE_FAILED);
}

// Reads a word, changes it and writes it back, then the checksum update (always, or by the
// switch).
template <typename Change>
PaxStatus ChangeWord(PaxAdapterHandle adapter, uint32_t index, bool always, Change change) {
    if (adapter == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    if (index == 0) return XvrStatus(XVR_EEPROM_READ_FAILED);
    uint16_t value = 0;
    PaxStatus status = ReadWord(adapter, index, &value);
    if (status != PAX_SUCCESS) return status;
    status = WriteWord(adapter, index, change(value));
    if (status != PAX_SUCCESS) return status;
    return _XvrFinishSettingWrite(adapter, false, always);
}

uint16_t SetOrClear(uint16_t value, uint16_t bits, bool set) {
    return static_cast<uint16_t>(set ? value | bits : value & ~bits);
}

// The top two bits of word 0x33 must read 01.
uint16_t CapabilityWord(uint16_t word) {
    return word < 0x4000 || word >= 0x8000 ? 0x4000 : word;
}

// The component mask with EFI for other machines counted as EFI.
uint16_t EffectiveMask(uint32_t mask) {
    uint32_t effective = mask;
    if ((mask & (XVR_COMPONENT_EFI64 | XVR_COMPONENT_EFI32)) != 0) effective |= XVR_COMPONENT_EFI;
    return static_cast<uint16_t>(effective & XVR_COMPONENT_BOOT_BITS);
}

bool IsEepromPresent(PaxAdapterHandle adapter) {
    const PaxEepromInfo* info = PaxGetEepromInfo(adapter);
    return info != nullptr && (info->Flag0 != 0 || info->Flag1 != 0);
}

uint8_t LanFunction(PaxAdapterHandle adapter) {
    uint8_t function = 0;
    return XvrGetLanFunction(adapter, &function) == PAX_SUCCESS ? function : 0;
}

PaxStatus ReadMacWords(PaxAdapterHandle adapter, uint32_t first, uint8_t mac[6]) {
    for (uint32_t i = 0; i < 3; ++i) {
        uint16_t word = 0;
        PaxStatus status = ReadWord(adapter, first + i, &word);
        if (status != PAX_SUCCESS) return status;
        mac[2 * i] = static_cast<uint8_t>(word);
        mac[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
    return PAX_SUCCESS;
}

PaxStatus WriteMacWords(PaxAdapterHandle adapter, uint32_t first, const uint8_t mac[6],
                        uint16_t** image, uint32_t imageWords) {
    for (uint32_t i = 0; i < 3; ++i) {
        PaxStatus status =
            WriteWord(adapter, first + i, static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8),
                      image, imageWords);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

// Word 6 of the 10 GbE family's EEPROM (in the image in image mode), 0 when unreadable.
uint16_t Word6(PaxAdapterHandle adapter, const uint16_t* image, uint32_t imageWords) {
    uint16_t value = 0;
    return ReadWord(adapter, XVR_WORD_10G_BLOCK_POINTER, &value, image, imageWords) == PAX_SUCCESS
               ? value
               : 0;
}

// The word of the second MAC address, 0 for a family without one.
uint32_t SecondMacWord(PaxAdapterHandle adapter) {
    switch (XvrGetAdapterFamily(adapter)) {
        case XVR_FAMILY_FELKA:
        case XVR_FAMILY_GRAVLAN:
            return LanFunction(adapter) == 1 ? 0x52 : 0x42;
        case XVR_FAMILY_DORNE:
            return 0x9B;
        case XVR_FAMILY_FELKE:
            return 0x80;
        default:
            return 0;
    }
}

// The iSCSI block of the adapter; pointer 0xFFFF when there is none.
PaxStatus FindIscsiBlock(PaxAdapterHandle adapter, uint16_t* index, uint16_t* length) {
    uint8_t function = 0;
    if (XvrGetPciFunction(adapter, &function) != PAX_SUCCESS) return XvrStatus(XVR_INVALID_ADAPTER);
    const PaxMacType mac = PaxGetAdapterMacType(adapter);
    uint32_t pointerWord = 0;
    if (mac >= GQB_LIB_FELKA && mac <= 0xFFFE)
        pointerWord = XVR_WORD_ISCSI_POINTER_1G;
    else if ((mac >= TENX_CORE_MAC_TYPE_TARKA && mac <= TENX_CORE_MAC_TYPE_YORVAEM_X) ||
             mac == FTY_CORE_MAC_TYPE_ZORVA || mac == FTY_CORE_MAC_TYPE_KELVANE)
        pointerWord = XVR_WORD_ISCSI_POINTER_10G;
    else
        return XvrStatus(XVR_ADAPTER_NOT_SUPPORTED);
    uint16_t pointer = 0, signature = 0, bytes = 0;
    PaxStatus status = ReadWord(adapter, pointerWord, &pointer);
    if (status != PAX_SUCCESS) return status;
    if (pointer == 0 || pointer == 0xFFFF || pointer < 64) {
        *index = 0xFFFF;
        return PAX_SUCCESS;
    }
    if (ReadWord(adapter, pointer, &signature) != PAX_SUCCESS || signature != XVR_ISCSI_SIGNATURE ||
        ReadWord(adapter, pointer + 1u, &bytes) != PAX_SUCCESS)
        return XvrStatus(XVR_INVALID_ISCSI_CONFIGURATION);
    const bool lengthFits = (bytes == kIscsiLengths[0] && function == 0) ||
                            (bytes == kIscsiLengths[1] && function <= 1) ||
                            bytes == kIscsiLengths[2];
    uint32_t eepromWords = 0;
    if (!lengthFits || PaxGetEepromSize(adapter, &eepromWords) != PAX_SUCCESS ||
        pointer + bytes / 2u > eepromWords)
        return XvrStatus(XVR_INVALID_ISCSI_CONFIGURATION);
    *index = pointer;
    *length = bytes;
    return PAX_SUCCESS;
}

// The default block of MAC type 20: the block first, then the pointer to it.
PaxStatus CreateDefaultIscsiBlock(PaxAdapterHandle adapter) {
    uint16_t word10 = 0;
    if (ReadWord(adapter, 0x10, &word10) != PAX_SUCCESS) return XvrStatus(XVR_EEPROM_WRITE_FAILED);
    const uint16_t length = (word10 & 0x0C00) != 0 ? kIscsiLengths[0] : kIscsiLengths[1];
    uint32_t eepromWords = 0;
    if (PaxGetEepromSize(adapter, &eepromWords) != PAX_SUCCESS ||
        XVR_DEFAULT_ISCSI_BLOCK_WORD + length / 2u > eepromWords)
        return XvrStatus(XVR_EEPROM_WRITE_FAILED);
    for (uint32_t byte = 0; byte < length; byte += 2) {
        uint16_t value = 0;
        switch (byte) {
            case 0:
                value = XVR_ISCSI_SIGNATURE;
                break;
            case 2:
                value = length;
                break;
            case 4:
                value = 1;
                break;
            case 296:
                value = 0x3D03;
                break;
            case 316:
                value = 3260;
                break;
            case 900:
                value = length == kIscsiLengths[1] ? 0x3D03 : 0;
                break;
            case 920:
                value = length == kIscsiLengths[1] ? 3260 : 0;
                break;
            default:
                break;
        }
        if (WriteWord(adapter, XVR_DEFAULT_ISCSI_BLOCK_WORD + byte / 2, value) != PAX_SUCCESS)
            return XvrStatus(XVR_EEPROM_WRITE_FAILED);
    }
    return WriteWord(adapter, XVR_WORD_ISCSI_POINTER_1G, XVR_DEFAULT_ISCSI_BLOCK_WORD);
}

// The iSCSI block that an option ROM offering iSCSI needs: present, or made for MAC type 20.
PaxStatus EnsureIscsiBlock(PaxAdapterHandle adapter) {
    uint16_t index = 0, length = 0;
    PaxStatus status = FindIscsiBlock(adapter, &index, &length);
    if (status != PAX_SUCCESS || index != 0xFFFF) return status;
    if (PaxGetAdapterMacType(adapter) == GQB_LIB_FELKA) return CreateDefaultIscsiBlock(adapter);
    return XvrStatus(XVR_INVALID_ISCSI_CONFIGURATION);
}

// Whether a setup word's protocol is still offered by the mask.
bool ProtocolOffered(uint16_t setup, uint16_t mask) {
    switch (setup & XVR_SETUP_PROTOCOL_MASK) {
        case XVR_SETUP_PXE:
            return (mask & XVR_COMPONENT_PXE) == XVR_COMPONENT_PXE;
        case XVR_SETUP_FCOE:
            return (mask & XVR_COMPONENT_FCOE) != 0;
        case XVR_SETUP_ISCSI_PRIMARY:
        case XVR_SETUP_ISCSI_SECONDARY:
            return (mask & XVR_COMPONENT_ISCSI) != 0;
        default:
            return true;
    }
}

uint32_t PortWord(PaxAdapterHandle adapter, uint32_t pointerWord, const uint16_t (&words)[4]) {
    uint32_t port = 0;
    if (XvrGetPortNumber(adapter, &port) != PAX_SUCCESS) return 0;
    if (XvrGetAdapterFamily(adapter) == XVR_FAMILY_40G) {
        uint16_t pointer = 0;
        if (XvrReadEepromWord(adapter, pointerWord, &pointer, nullptr, 0) != PAX_SUCCESS ||
            pointer == 0xFFFF || pointer == 0x7FFF)
            return 0;
        return (pointer + port + 1) & 0xFFFF;
    }
    return port >= 1 && port <= 3 ? words[port] : words[0];
}

}  // namespace

// ---- Boot configuration -------------------------------------------------------------------------

uint32_t XvrGetBootSetupWordOffset(PaxAdapterHandle adapter) {
    static constexpr uint16_t kWords[4] = {0x30, 0x34, 0x38, 0x3A};
    return PortWord(adapter, 0x30, kWords);
}

uint32_t XvrGetBootConfigWordOffset(PaxAdapterHandle adapter) {
    static constexpr uint16_t kWords[4] = {0x31, 0x35, 0x39, 0x3B};
    return PortWord(adapter, 0x31, kWords);
}

PaxStatus XvrUpdateBootConfiguration(PaxAdapterHandle adapter, uint32_t mask) {
    if (adapter == nullptr || mask == 0) return XvrStatus(XVR_BAD_PARAMETER);
    const uint16_t effective = EffectiveMask(mask);
    uint16_t capability = 0;
    PaxStatus status = ReadWord(adapter, kWordCapability, &capability);
    if (status != PAX_SUCCESS) return status;
    capability = CapabilityWord(capability);
    if ((capability & 0x3F) == effective) return PAX_SUCCESS;
    status = WriteWord(adapter, kWordCapability,
                       static_cast<uint16_t>((capability & 0xFFC0) | effective));
    if (status != PAX_SUCCESS) return status;

    PaxDeviceLocation location;
    uint32_t highest = 0;
    if (PaxGetAdapterLocation(adapter, &location) != PAX_SUCCESS ||
        PaxGetPciMaxFunction(&location, &highest) != PAX_SUCCESS)
        return XvrStatus(XVR_INVALID_ADAPTER);
    const bool fortyGig = XvrGetAdapterFamily(adapter) == XVR_FAMILY_40G;
    const uint8_t ownFunction = static_cast<uint8_t>((location.LocationWord >> 13) & 7);
    static constexpr uint16_t kSetupWords[4] = {0x30, 0x34, 0x38, 0x3A};
    PaxStatus loop = PAX_SUCCESS;
    for (uint32_t function = 0; function <= highest && loop == PAX_SUCCESS; ++function) {
        uint32_t word = 0;
        if (fortyGig) {
            uint16_t pointer = 0;
            loop = ReadWord(adapter, 0x30, &pointer);
            if (loop != PAX_SUCCESS) break;
            word = (pointer + ownFunction + 1u) & 0xFFFF;
        } else if (function < 4) {
            word = kSetupWords[function];
        } else {
            loop = XvrStatus(XVR_ADAPTER_NOT_SUPPORTED);
            break;
        }
        uint16_t setup = 0;
        loop = ReadWord(adapter, word, &setup);
        if (loop != PAX_SUCCESS) break;
        uint16_t updated = setup;
        if (setup == 0x0000 || setup == 0xFFFF)
            updated = XVR_SETUP_DEFAULT;
        else if (!ProtocolOffered(setup, effective))
            updated = XVR_SETUP_DISABLED;
        if (updated != setup) loop = WriteWord(adapter, word, updated);
        if (loop == PAX_SUCCESS && (effective & XVR_COMPONENT_ISCSI) != 0)
            loop = EnsureIscsiBlock(adapter);
    }
    if (PaxUpdateEepromChecksum(adapter) != PAX_SUCCESS) return XvrStatus(XVR_EEPROM_WRITE_FAILED);
    return loop;
}

PaxStatus XvrSetBootConfiguration(PaxAdapterHandle adapter, uint32_t mask, uint32_t selector) {
    const uint16_t effective = EffectiveMask(mask);
    if (adapter == nullptr || effective == 0 ||
        (selector > 6 && selector != XVR_BOOT_SELECTOR_CHOOSE &&
         selector != XVR_BOOT_SELECTOR_KEEP))
        return XvrStatus(XVR_BAD_PARAMETER);
    uint16_t capability = 0;
    PaxStatus status = ReadWord(adapter, kWordCapability, &capability);
    if (status != PAX_SUCCESS) return status;
    capability = CapabilityWord(capability);
    const uint32_t word = XvrGetBootSetupWordOffset(adapter);
    if (word == 0) return XvrStatus(XVR_ADAPTER_NOT_SUPPORTED);
    uint16_t setup = 0;
    status = ReadWord(adapter, word, &setup);
    if (status != PAX_SUCCESS) return status;
    if (setup == 0x0000 || setup == 0xFFFF) setup = XVR_SETUP_DEFAULT;

    uint16_t protocol = setup & XVR_SETUP_PROTOCOL_MASK;
    if (selector == XVR_BOOT_SELECTOR_CHOOSE) {
        const uint16_t offered = effective & 0x33;
        protocol = offered == XVR_COMPONENT_PXE    ? XVR_SETUP_PXE
                   : offered == XVR_COMPONENT_FCOE ? XVR_SETUP_FCOE
                                                   : XVR_SETUP_DISABLED;
    } else if (selector != XVR_BOOT_SELECTOR_KEEP) {
        protocol = static_cast<uint16_t>(selector);
    }
    const uint16_t updated = static_cast<uint16_t>((setup & ~XVR_SETUP_PROTOCOL_MASK) | protocol);
    if (updated != setup && WriteWord(adapter, word, updated) != PAX_SUCCESS)
        return XvrStatus(XVR_EEPROM_WRITE_FAILED);
    if ((capability & 0x3F) != effective &&
        WriteWord(adapter, kWordCapability,
                  static_cast<uint16_t>((capability & 0xFFC0) | effective)) != PAX_SUCCESS)
        return XvrStatus(XVR_EEPROM_WRITE_FAILED);
    if (PaxUpdateEepromChecksum(adapter) != PAX_SUCCESS) return XvrStatus(XVR_EEPROM_WRITE_FAILED);
    if ((effective & XVR_COMPONENT_ISCSI) != 0) return EnsureIscsiBlock(adapter);
    return PAX_SUCCESS;
}

bool XvrIsBootProtocolSupported(PaxAdapterHandle adapter, uint32_t mask, uint16_t capability) {
    const uint32_t word = XvrGetBootSetupWordOffset(adapter);
    uint16_t setup = 0;
    if (word == 0 || ReadWord(adapter, word, &setup) != PAX_SUCCESS) return false;
    if (setup == 0x0000 || setup == 0xFFFF) setup = XVR_SETUP_DEFAULT;
    const uint16_t protocol = setup & XVR_SETUP_PROTOCOL_MASK;
    const uint32_t offered = mask & capability & 0x3F;
    if (protocol == XVR_SETUP_DISABLED || offered == 0) return false;
    if (protocol == XVR_SETUP_PXE) return (offered & XVR_COMPONENT_PXE) != 0;
    if (protocol == XVR_SETUP_ISCSI_PRIMARY || protocol == XVR_SETUP_ISCSI_SECONDARY)
        return (offered & XVR_COMPONENT_ISCSI) != 0;
    if (protocol == XVR_SETUP_FCOE) return (offered & XVR_COMPONENT_FCOE) != 0;
    return false;
}

PaxStatus XvrGetIscsiBootConfiguration(PaxAdapterHandle adapter, uint16_t* index,
                                       uint16_t* length) {
    if (adapter == nullptr || index == nullptr || length == nullptr)
        return XvrStatus(XVR_BAD_PARAMETER);
    *index = 0;
    *length = 0;
    return FindIscsiBlock(adapter, index, length);
}

PaxStatus XvrReadIscsiPortBlock(PaxAdapterHandle adapter, uint16_t words[36]) {
    XVR_SUPPORT_CONTEXT context;
    if (words == nullptr || XvrInitSupportContext(adapter, &context) != XVR_SUPPORT_OK)
        return XvrStatus(XVR_BAD_PARAMETER);
    return XvrReadFcoeTargetTable(&context, words) == XVR_SUPPORT_OK
               ? PAX_SUCCESS
               : XvrStatus(XVR_EEPROM_READ_FAILED);
}

PaxStatus XvrWriteIscsiPortBlock(PaxAdapterHandle adapter, const uint16_t words[36]) {
    XVR_SUPPORT_CONTEXT context;
    if (words == nullptr || XvrInitSupportContext(adapter, &context) != XVR_SUPPORT_OK)
        return XvrStatus(XVR_BAD_PARAMETER);
    return XvrWriteFcoeTargetTable(&context, words) == XVR_SUPPORT_OK
               ? PAX_SUCCESS
               : XvrStatus(XVR_EEPROM_WRITE_FAILED);
}

PaxStatus XvrSetBootConfigBit0(PaxAdapterHandle adapter, uint8_t flag) {
    return ChangeWord(adapter, XvrGetBootConfigWordOffset(adapter), false,
                      [&](uint16_t v) { return SetOrClear(v, 0x1, flag != 1); });
}

PaxStatus XvrSetBootConfigBit1(PaxAdapterHandle adapter, uint8_t flag) {
    return ChangeWord(adapter, XvrGetBootConfigWordOffset(adapter), false,
                      [&](uint16_t v) { return SetOrClear(v, 0x2, flag != 1); });
}

PaxStatus XvrSetBootConfigBit2(PaxAdapterHandle adapter, uint8_t flag) {
    return ChangeWord(adapter, XvrGetBootConfigWordOffset(adapter), false,
                      [&](uint16_t v) { return SetOrClear(v, 0x4, flag != 1); });
}

PaxStatus XvrSetBootConfigBit3(PaxAdapterHandle adapter, uint8_t flag) {
    return ChangeWord(adapter, XvrGetBootConfigWordOffset(adapter), false,
                      [&](uint16_t v) { return SetOrClear(v, 0x8, flag != 1); });
}

PaxStatus XvrSetBootConfigBit11(PaxAdapterHandle adapter, uint8_t flag) {
    return ChangeWord(adapter, XvrGetBootConfigWordOffset(adapter), false,
                      [&](uint16_t v) { return SetOrClear(v, 0x800, flag == 1); });
}

PaxStatus XvrResetBootWords(PaxAdapterHandle adapter) {
    if (adapter == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const uint32_t setup = XvrGetBootSetupWordOffset(adapter);
    const uint32_t config = XvrGetBootConfigWordOffset(adapter);
    if (setup == 0 || config == 0) return XvrStatus(XVR_EEPROM_READ_FAILED);
    if (WriteWord(adapter, setup, XVR_SETUP_DEFAULT) != PAX_SUCCESS ||
        WriteWord(adapter, config, XVR_CONFIG_DEFAULT) != PAX_SUCCESS)
        return XvrStatus(XVR_EEPROM_WRITE_FAILED);
    return _XvrFinishSettingWrite(adapter, false, false);
}

PaxStatus XvrSetBootSetupField(PaxAdapterHandle adapter, uint32_t code) {
    if (adapter == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    if (XvrGetAdapterFamily(adapter) == XVR_FAMILY_10G || PaxGetMediaType(adapter) != 0)
        return XvrStatus(XVR_UNSUPPORTED_FEATURE);
    uint16_t field = 0;
    switch (code) {
        case 1:
            field = 0x400;
            break;
        case 2:
            field = 0x1400;
            break;
        case 4:
            field = 0x800;
            break;
        case 8:
            field = 0x1800;
            break;
        default:
            break;
    }
    return ChangeWord(adapter, XvrGetBootSetupWordOffset(adapter), false,
                      [&](uint16_t v) { return static_cast<uint16_t>((v & ~0x1C00) | field); });
}

PaxStatus XvrSetLegacyBootBit9(PaxAdapterHandle adapter, uint8_t flag) {
    if (adapter == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    if (XvrGetAdapterFamily(adapter) != XVR_FAMILY_FAST_ETHERNET)
        return XvrStatus(XVR_INVALID_ADAPTER);
    return ChangeWord(adapter, 0x30, false,
                      [&](uint16_t v) { return SetOrClear(v, 0x200, flag == 1); });
}

PaxStatus XvrSetLegacyBootBit4(PaxAdapterHandle adapter, uint8_t flag) {
    if (adapter == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    if (XvrGetAdapterFamily(adapter) != XVR_FAMILY_FAST_ETHERNET)
        return XvrStatus(XVR_INVALID_ADAPTER);
    return ChangeWord(adapter, 0x31, false,
                      [&](uint16_t v) { return SetOrClear(v, 0x10, flag != 1); });
}

PaxStatus XvrWriteEepromWordIfChanged(PaxAdapterHandle adapter, uint32_t index, uint16_t value) {
    uint16_t current = 0;
    PaxStatus status = XvrReadEepromWord(adapter, index, &current, nullptr, 0);
    if (status != PAX_SUCCESS) return status;
    if (current == value) return PAX_SUCCESS;
    return XvrWriteEepromWord(adapter, index, value, nullptr, 0);
}

PaxStatus XvrUpdateEpromPrebootWordsFromCombi(PaxAdapterHandle adapter,
                                              const XVR_IMAGE_TYPE_LIST* types) {
    uint16_t mask = 0;
    PaxStatus status = GetOromComponentMask(&mask, types);
    if (status != PAX_SUCCESS) return status;
    return XvrUpdateBootConfiguration(adapter, mask);
}

PaxStatus XvrUpdatePrebootVersionInNvm(PaxAdapterHandle adapter, const XVR_OROM_VERSIONS* versions,
                                       const void* image, uint32_t length,
                                       const XVR_IMAGE_TYPE_LIST* types) {
    if (adapter == nullptr || versions == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    XVR_SUPPORT_CONTEXT context;
    if (XvrInitSupportContext(adapter, &context) == XVR_SUPPORT_OK) {
        uint32_t civd = 0xFFFFFFFF;
        XVR_CIVD record = {};
        if (XvrIsMultiImageList(types) && image != nullptr &&
            XvrGetCivdFromOpRom(image, length, reinterpret_cast<uint8_t*>(&record)) == PAX_SUCCESS)
            civd = record.Version;
        XvrSetPrebootVersion(&context, civd);  // not every adapter keeps an iSCSI block
    }
    static constexpr struct {
        uint32_t slot;
        uint32_t word;
    } kWords[] = {{1, XVR_WORD_PREBOOT_ISCSI}, {2, XVR_WORD_PREBOOT_PXE}};
    for (const auto& w : kWords) {
        if (!XvrIsOromVersionSet(versions, w.slot)) continue;
        uint16_t value = 0;
        PaxStatus status = XvrPackVersionWord(versions->Slot[w.slot], &value);
        if (status == PAX_SUCCESS) status = XvrWriteEepromWordIfChanged(adapter, w.word, value);
        if (status != PAX_SUCCESS) return status;
    }
    return PaxUpdateEepromChecksum(adapter) == PAX_SUCCESS ? PAX_SUCCESS
                                                           : XvrStatus(XVR_EEPROM_WRITE_FAILED);
}

PaxStatus XvrSetBootProtocolFromTypeList(PaxAdapterHandle adapter,
                                         const XVR_IMAGE_TYPE_LIST* types) {
    if (adapter == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    uint16_t mask = 0, capability = 0;
    PaxStatus status = GetOromComponentMask(&mask, types);
    if (status != PAX_SUCCESS) return status;
    status = ReadWord(adapter, kWordCapability, &capability);
    if (status != PAX_SUCCESS) return status;
    const uint32_t selector = XvrIsBootProtocolSupported(adapter, mask, capability)
                                  ? XVR_BOOT_SELECTOR_KEEP
                                  : XVR_BOOT_SELECTOR_CHOOSE;
    return XvrSetBootConfiguration(adapter, mask, selector);
}

// ---- MAC addresses ------------------------------------------------------------------------------

PaxStatus XvrGetMacAddress10G(PaxAdapterHandle adapter, uint8_t mac[6]) {
    if (adapter == nullptr || mac == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    if (!IsEepromPresent(adapter)) return PaxReadAdapterMacAddress(adapter, mac);
    uint16_t pointer = 0;
    PaxStatus status = ReadWord(adapter, LanFunction(adapter) == 0 ? 9 : 10, &pointer);
    if (status != PAX_SUCCESS) return status;
    return ReadMacWords(adapter, pointer + 1u, mac);
}

PaxStatus XvrGetMacAddress(PaxAdapterHandle adapter, uint8_t mac[6]) {
    if (adapter == nullptr || mac == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    if (XvrGetAdapterFamily(adapter) == XVR_FAMILY_10G) return XvrGetMacAddress10G(adapter, mac);
    if (!IsEepromPresent(adapter)) return PaxReadAdapterMacAddress(adapter, mac);
    uint8_t bytes[6];
    PaxStatus status = ReadMacWords(adapter, 0, bytes);
    if (status != PAX_SUCCESS) return status;
    if (LanFunction(adapter) == 1) bytes[5] ^= 1;
    std::memcpy(mac, bytes, 6);
    return PAX_SUCCESS;
}

PaxStatus XvrSetMacAddressEx(PaxAdapterHandle adapter, uint8_t mac[6], uint16_t** image,
                             uint32_t imageWords) {
    if (adapter == nullptr || mac == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const bool imageMode = image != nullptr && *image != nullptr;
    uint16_t** target = imageMode ? image : nullptr;
    const uint16_t* words = imageMode ? *image : nullptr;
    const uint8_t lan = LanFunction(adapter);
    if (lan == 1) mac[5] ^= 1;
    PaxStatus status = PAX_SUCCESS;
    if (XvrGetAdapterFamily(adapter) == XVR_FAMILY_10G) {
        uint16_t pointer = 0;
        status = ReadWord(adapter, lan == 0 ? 9 : 10, &pointer, words, imageWords);
        if (status == PAX_SUCCESS)
            status = WriteMacWords(adapter, pointer + 1u, mac, target, imageWords);
        if (status == PAX_SUCCESS && PaxGetAdapterMacType(adapter) == TENX_CORE_MAC_TYPE_TARKE &&
            lan == 0)
            status = WriteMacWords(adapter, Word6(adapter, words, imageWords) + 17u, mac, target,
                                   imageWords);
    } else {
        status = WriteMacWords(adapter, 0, mac, target, imageWords);
    }
    if (status != PAX_SUCCESS) return status;
    return _XvrFinishSettingWrite(adapter, imageMode, true);
}

PaxStatus XvrSetMacAddress(PaxAdapterHandle adapter, uint8_t mac[6]) {
    return XvrSetMacAddressEx(adapter, mac, nullptr, 0);
}

PaxStatus XvrGetSecondMacAddress(PaxAdapterHandle adapter, uint8_t mac[6]) {
    if (adapter == nullptr || mac == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const uint32_t word = SecondMacWord(adapter);
    if (word == 0) return XvrStatus(XVR_UNSUPPORTED_FEATURE);
    return ReadMacWords(adapter, word, mac);
}

PaxStatus XvrGetSecondMacAddresses(PaxAdapterHandle adapter, uint8_t macs[2][6], uint32_t* count) {
    if (adapter == nullptr || macs == nullptr || count == nullptr)
        return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t words[2] = {0, 0};
    switch (XvrGetAdapterFamily(adapter)) {
        case XVR_FAMILY_DORNE:
            words[0] = 0x9B;
            break;
        case XVR_FAMILY_FELKA:
        case XVR_FAMILY_GRAVLAN:
            words[0] = 0x52;
            words[1] = 0x42;
            break;
        case XVR_FAMILY_FELKE:
            words[0] = 0x80;
            break;
        default:
            return XvrStatus(XVR_UNSUPPORTED_FEATURE);
    }
    for (uint32_t i = 0; i < 2 && words[i] != 0; ++i) {
        PaxStatus status = ReadMacWords(adapter, words[i], macs[i]);
        if (status != PAX_SUCCESS) return status;
        ++*count;
    }
    return PAX_SUCCESS;
}

PaxStatus XvrSetSecondMacAddresses(PaxAdapterHandle adapter, const uint8_t (*macs)[6],
                                   uint32_t count) {
    if (adapter == nullptr || (macs == nullptr && count != 0)) return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t first = 0, further = 0;
    switch (XvrGetAdapterFamily(adapter)) {
        case XVR_FAMILY_FELKA:
        case XVR_FAMILY_GRAVLAN:
            first = 0x52;
            further = 0x42;
            break;
        case XVR_FAMILY_DORNE:
            first = 0x9B;
            break;
        case XVR_FAMILY_FELKE:
            first = 0x80;
            break;
        default:
            return XvrStatus(XVR_UNSUPPORTED_FEATURE);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t word = i == 0 ? first : further;
        if (word == 0) break;
        PaxStatus status = WriteMacWords(adapter, word, macs[i], nullptr, 0);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

PaxStatus XvrSetSecondMacAddressEx(PaxAdapterHandle adapter, const uint8_t mac[6], uint16_t** image,
                                   uint32_t imageWords) {
    if (adapter == nullptr || mac == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const uint32_t word = SecondMacWord(adapter);
    if (word == 0) return XvrStatus(XVR_UNSUPPORTED_FEATURE);
    const bool imageMode = image != nullptr && *image != nullptr;
    PaxStatus status = WriteMacWords(adapter, word, mac, imageMode ? image : nullptr, imageWords);
    if (status != PAX_SUCCESS) return status;
    return _XvrFinishSettingWrite(adapter, imageMode, false);
}

PaxStatus XvrSetSecondMacAddress(PaxAdapterHandle adapter, const uint8_t mac[6]) {
    return XvrSetSecondMacAddressEx(adapter, mac, nullptr, 0);
}

// ---- Identity and other words -------------------------------------------------------------------

PaxStatus XvrGetEepromVendorIdEx(PaxAdapterHandle adapter, uint16_t* id, const uint16_t* image,
                                 uint32_t imageWords) {
    if (adapter == nullptr || id == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const int32_t family = XvrGetAdapterFamily(adapter);
    if (family == XVR_FAMILY_10G) return XvrStatus(XVR_UNSUPPORTED_FEATURE);
    if (family == XVR_FAMILY_FAST_ETHERNET) {
        uint16_t word = 0;
        PaxStatus status = ReadWord(adapter, 0x0A, &word, image, imageWords);
        if (status != PAX_SUCCESS) return status;
        if ((word & 0x2000) == 0) {
            *id = PAX_VENDOR_ID;
            return PAX_SUCCESS;
        }
        return ReadWord(adapter, 0x0C, id, image, imageWords);
    }
    return ReadWord(adapter, 0x0E, id, image, imageWords);
}

PaxStatus XvrGetEepromVendorId(PaxAdapterHandle adapter, uint16_t* id) {
    return XvrGetEepromVendorIdEx(adapter, id, nullptr, 0);
}

PaxStatus XvrSetEepromVendorId(PaxAdapterHandle adapter, uint16_t id) {
    if (adapter == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const int32_t family = XvrGetAdapterFamily(adapter);
    if (family == XVR_FAMILY_FAST_ETHERNET || family == XVR_FAMILY_10G)
        return XvrStatus(XVR_UNSUPPORTED_FEATURE);
    return ChangeWord(adapter, 0x0E, false, [&](uint16_t) { return id; });
}

PaxStatus XvrSetEepromDeviceId(PaxAdapterHandle adapter, uint16_t id) {
    if (adapter == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const int32_t family = XvrGetAdapterFamily(adapter);
    const uint8_t lan = LanFunction(adapter);
    uint32_t word = lan != 0 ? 0x11 : 0x0D;
    if (family == XVR_FAMILY_FAST_ETHERNET) {
        static constexpr uint16_t kRanges[][2] = {{0x1031, 0x103E}, {0x1050, 0x1057},
                                                  {0x1064, 0x106B}, {0x266C, 0x266C},
                                                  {0x1091, 0x1095}, {0x27DC, 0x27DC}};
        uint16_t device = 0;
        PaxStatus status = XvrGetDeviceId(adapter, &device);
        if (status != PAX_SUCCESS) return status;
        bool listed = false;
        for (const auto& range : kRanges) listed |= device >= range[0] && device <= range[1];
        if (!listed) return XvrStatus(XVR_UNSUPPORTED_FEATURE);
        word = 0x23;
    } else if (family == XVR_FAMILY_10G) {
        uint16_t pointer = 0;
        PaxStatus status = ReadWord(adapter, lan == 1 ? 8 : 7, &pointer);
        if (status != PAX_SUCCESS) return status;
        word = pointer + 2u;
    } else if (family == XVR_FAMILY_FELME) {
        static constexpr uint32_t kWords[4] = {0x0D, 0x8D, 0xCD, 0x10D};
        word = lan <= 3 ? kWords[lan] : kWords[0];
    }
    return ChangeWord(adapter, word, false, [&](uint16_t) { return id; });
}

PaxStatus XvrGetEepromVersionTextEx(PaxAdapterHandle adapter, char* text, uint32_t size,
                                    const uint16_t* image, uint32_t imageWords) {
    if (adapter == nullptr || text == nullptr || size < XVR_EEPROM_VERSION_TEXT_SIZE)
        return XvrStatus(XVR_BAD_PARAMETER);
    const int32_t family = XvrGetAdapterFamily(adapter);
    PaxStatus status = PAX_SUCCESS;
    if (family == XVR_FAMILY_10G) {
        uint16_t high = 0, low = 0;
        status = ReadWord(adapter, 0x29, &high, image, imageWords);
        if (status == PAX_SUCCESS) status = ReadWord(adapter, 0x2A, &low, image, imageWords);
        if (status == PAX_SUCCESS) std::snprintf(text, size, "%04x.%04x", high, low);
        return status;
    }
    uint16_t device = 0, w8 = 0, w9 = 0, w5 = 0;
    status = XvrGetDeviceId(adapter, &device);
    if (status == PAX_SUCCESS) status = ReadWord(adapter, 8, &w8, image, imageWords);
    if (status == PAX_SUCCESS) status = ReadWord(adapter, 9, &w9, image, imageWords);
    if (status == PAX_SUCCESS) status = ReadWord(adapter, 5, &w5, image, imageWords);
    if (status != PAX_SUCCESS) return status;
    auto threeParts = [&] {
        std::snprintf(text, size, "%d.%d.%d", w8 >> 12, (w8 >> 4) & 0xFF, w8 & 0xF);
        return PAX_SUCCESS;
    };
    auto twoParts = [&] {
        if (w5 == 0xFFFF) return XvrStatus(XVR_UNSUPPORTED_FEATURE);
        std::snprintf(text, size, "%d.%d", (w5 >> 12) & 0x7, (w5 >> 4) & 0xFF);
        return PAX_SUCCESS;
    };
    const bool blank = w8 == 0xFFFF && w9 == 0xFFFF;
    static constexpr uint16_t kRanges[][2] = {
        {0x1064, 0x106B}, {0x266C, 0x266C}, {0x1091, 0x1095}, {0x27DC, 0x27DC}};
    for (const auto& range : kRanges) {
        if (device >= range[0] && device <= range[1])
            return blank ? XvrStatus(XVR_UNSUPPORTED_FEATURE) : threeParts();
    }
    const PaxMacType mac = PaxGetAdapterMacType(adapter);
    if (mac >= GQB_LIB_UVARLAN && mac <= GQB_LIB_UVAZLAN) return twoParts();
    PaxDeviceLocation location;
    const bool module0 = PaxGetAdapterLocation(adapter, &location) == PAX_SUCCESS &&
                         PaxGetDeviceModuleNumber(&location) == 0;
    if (module0 && family >= XVR_FAMILY_DORNE && family <= XVR_FAMILY_LATER_LOM) {
        if (XvrIsOptionRomEnabled(adapter)) {
            std::snprintf(text, size, "%04x%04x", w8, w9);
            return PAX_SUCCESS;
        }
        return blank ? twoParts() : threeParts();
    }
    if (family == XVR_FAMILY_FELKO || family == XVR_FAMILY_FELME) return twoParts();
    return XvrStatus(XVR_UNSUPPORTED_FEATURE);
}

PaxStatus XvrGetEepromVersionText(PaxAdapterHandle adapter, char* text, uint32_t size) {
    return XvrGetEepromVersionTextEx(adapter, text, size, nullptr, 0);
}

PaxStatus XvrGetPartNumberString(PaxAdapterHandle adapter, char* text, uint32_t size) {
    if (adapter == nullptr || text == nullptr || size == 0) return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t length = size;
    PaxStatus status = PaxReadPartNumberString(adapter, text, &length);
    if (status != PAX_NOT_IMPLEMENTED) return status;
    uint32_t number = 0;
    status = PaxReadPartNumber(adapter, &number);
    if (status == PAX_SUCCESS) std::snprintf(text, size, "%X-%03X", number >> 8, number & 0xFF);
    return status;
}

namespace {

// The flash-size field: its word and bits for the adapter's family.
PaxStatus FlashSizeField(PaxAdapterHandle adapter, uint32_t* word, uint16_t* mask,
                         uint32_t* shift) {
    const int32_t family = XvrGetAdapterFamily(adapter);
    if (family == XVR_FAMILY_FAST_ETHERNET || family == XVR_FAMILY_DORNU)
        return XvrStatus(XVR_UNSUPPORTED_FEATURE);
    *word = family == XVR_FAMILY_10G ? Word6(adapter, nullptr, 0) + 7u : kWordFlashSize;
    if (family == XVR_FAMILY_FELKA || family == XVR_FAMILY_FELKO || family == XVR_FAMILY_10G ||
        family == XVR_FAMILY_FELME) {
        *mask = 0x0700;
        *shift = 8;
    } else if (family == XVR_FAMILY_FELKE) {
        *mask = 0x0F00;
        *shift = 8;
    } else {
        *mask = 0x0600;
        *shift = 9;
    }
    return PAX_SUCCESS;
}

// The word and bits of the single flag, or of the bit pair.
bool FlagBit(PaxAdapterHandle adapter, uint32_t* word, uint16_t* bit) {
    const PaxMacType mac = PaxGetAdapterMacType(adapter);
    if (mac == GQB_LIB_FELKI) {
        *word = 0x1A;
        *bit = 0x0200;
        return true;
    }
    if (mac == TENX_CORE_MAC_TYPE_TARKE) {
        *word = Word6(adapter, nullptr, 0) + 7u;
        *bit = 0x1000;
        return true;
    }
    return false;
}

bool BitPair(PaxAdapterHandle adapter, uint32_t* word, uint16_t* first, uint16_t* second) {
    const PaxMacType mac = PaxGetAdapterMacType(adapter);
    if (mac == GQB_LIB_FELME || mac == GQB_LIB_TELVA || mac == GQB_LIB_SABRI) {
        *word = 0x21;
        *first = 0x0200;
        *second = 0x0400;
    } else if (mac == TENX_CORE_MAC_TYPE_TARKE || mac == TENX_CORE_MAC_TYPE_YIMDA) {
        *word = Word6(adapter, nullptr, 0) + 7u;
        *first = 0x4000;
        *second = 0x8000;
    } else if (mac == TENX_CORE_MAC_TYPE_YORVA) {
        *word = Word6(adapter, nullptr, 0) + 2u;
        *first = 0x0001;
        *second = 0x0002;
    } else {
        return false;
    }
    return true;
}

}  // namespace

PaxStatus XvrGetMaxFlashSizeCode(PaxAdapterHandle adapter, uint32_t* code) {
    if (adapter == nullptr || code == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const int32_t family = XvrGetAdapterFamily(adapter);
    if (family == XVR_FAMILY_FAST_ETHERNET || family == XVR_FAMILY_DORNU)
        return XvrStatus(XVR_UNSUPPORTED_FEATURE);
    *code = family == XVR_FAMILY_FELKA || family == XVR_FAMILY_FELKO || family == XVR_FAMILY_10G
                ? 7
                : 3;
    return PAX_SUCCESS;
}

PaxStatus XvrGetFlashSizeCode(PaxAdapterHandle adapter, uint32_t* code) {
    if (adapter == nullptr || code == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t word = 0, shift = 0;
    uint16_t mask = 0, value = 0;
    PaxStatus status = FlashSizeField(adapter, &word, &mask, &shift);
    if (status == PAX_SUCCESS) status = ReadWord(adapter, word, &value);
    if (status != PAX_SUCCESS) return status;
    const uint32_t field = (value & mask) >> shift;
    if (field <= 7) *code = field;
    return PAX_SUCCESS;
}

PaxStatus XvrSetFlashSizeCode(PaxAdapterHandle adapter, uint32_t code) {
    if (adapter == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t word = 0, shift = 0;
    uint16_t mask = 0;
    PaxStatus status = FlashSizeField(adapter, &word, &mask, &shift);
    if (status != PAX_SUCCESS) return status;
    return ChangeWord(adapter, word, false, [&](uint16_t v) {
        return static_cast<uint16_t>((v & ~mask) | ((code << shift) & mask));
    });
}

bool XvrIsEepromFlagSupported(PaxAdapterHandle adapter) {
    uint32_t word = 0;
    uint16_t bit = 0;
    return adapter != nullptr && FlagBit(adapter, &word, &bit);
}

bool XvrGetEepromFlag(PaxAdapterHandle adapter) {
    uint32_t word = 0;
    uint16_t bit = 0, value = 0;
    return adapter != nullptr && FlagBit(adapter, &word, &bit) &&
           ReadWord(adapter, word, &value) == PAX_SUCCESS && (value & bit) != 0;
}

PaxStatus XvrSetEepromFlag(PaxAdapterHandle adapter, uint8_t flag) {
    if (adapter == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t word = 0;
    uint16_t bit = 0;
    if (!FlagBit(adapter, &word, &bit)) return XvrStatus(XVR_UNSUPPORTED_FEATURE);
    return ChangeWord(adapter, word, true,
                      [&](uint16_t v) { return SetOrClear(v, bit, flag == 1); });
}

bool XvrIsEepromBitPairSupported(PaxAdapterHandle adapter) {
    uint32_t word = 0;
    uint16_t first = 0, second = 0;
    return adapter != nullptr && BitPair(adapter, &word, &first, &second);
}

PaxStatus XvrSetEepromBitPair(PaxAdapterHandle adapter, uint8_t flag) {
    if (adapter == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t word = 0;
    uint16_t first = 0, second = 0;
    if (!BitPair(adapter, &word, &first, &second)) return XvrStatus(XVR_UNSUPPORTED_FEATURE);
    const uint16_t set = flag == 1 ? first : second, clear = flag == 1 ? second : first;
    return ChangeWord(adapter, word, true,
                      [&](uint16_t v) { return static_cast<uint16_t>((v | set) & ~clear); });
}
