// EEPROM word access on the adapter or in an image, and the checksum-update switch.
#include "xvr/xvreeprom.h"

#include "pax/src/pax.h"
#include "xvr/xvrstatus.h"

namespace {

bool g_checksumUpdate = true;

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
    return (mac >= 0x30003 && mac <= 0x30005) || mac == 68;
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
        if (PaxReadEeprom16(adapter, first + i, &words[i]) != PAX_SUCCESS)
            return XvrStatus(XVR_ERROR);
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
