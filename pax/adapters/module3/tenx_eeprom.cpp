// The 10 GbE family's EEPROM operations: words, buffers, checksums and the eTrack id; the EEPROM
// kind and size with detection by trial; image writes that carry the device's own data over;
// the section CRC-8 bytes; MAC addresses, the LAN function number and the version text.
#include "pax/adapters/module3/tenx_eeprom.h"

#include <cstdio>
#include <cstring>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_devids.h"
#include "pax/adapters/module3/tenx_flash.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxeeprom.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint16_t kTrialPattern = 0xA5A5;
// A buffer write of the chip code that reports its words written with this code did its work.
constexpr int32_t kBufferWritten = -37;
constexpr uint32_t kDetectionWords = 0x8000;
constexpr uint32_t kSmallEepromWords = 0x100;
constexpr uint32_t kSemaphoreDelayMs = 10;
constexpr uint32_t kShadowRamKind = 2;
constexpr uint32_t kSpiKind = 1;
constexpr uint32_t kNoEepromKind = 3;
constexpr uint32_t kYimdaBankWords = 2048;
constexpr uint32_t kCrcTypeSections = 2;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

PaxMacType MacOf(PaxAdapterHandle handle) {
    return Adapter(handle)->MacType;
}

bool Valid(uint16_t word) {
    return word != 0 && word != 0xFFFF;
}

PaxStatus Read(PaxAdapterHandle handle, uint32_t word, uint16_t* value) {
    return PaxReadEeprom16(handle, word, value);
}

PaxStatus Write(PaxAdapterHandle handle, uint32_t word, uint16_t value) {
    return PaxWriteEeprom16(handle, word, value);
}

uint16_t MacWord(const uint8_t* mac, int i) {
    return static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
}

void MacBytes(uint16_t word, uint8_t* mac, int i) {
    mac[2 * i] = static_cast<uint8_t>(word);
    mac[2 * i + 1] = static_cast<uint8_t>(word >> 8);
}

// Three address words from `first`; the status of the last read.
PaxStatus ReadMacWords(PaxAdapterHandle handle, uint32_t first, uint8_t* mac) {
    PaxStatus status = PAX_SUCCESS;
    for (int i = 0; i < 3; ++i) {
        uint16_t word = 0;
        status = Read(handle, first + static_cast<uint32_t>(i), &word);
        if (status != PAX_SUCCESS) return status;
        MacBytes(word, mac, i);
    }
    return status;
}

// Three address words from `first`; the status of the last write (a failed write stops).
PaxStatus WriteMacWords(PaxAdapterHandle handle, uint32_t first, const uint8_t* mac) {
    PaxStatus status = PAX_SUCCESS;
    for (int i = 0; i < 3 && status == PAX_SUCCESS; ++i)
        status = Write(handle, first + static_cast<uint32_t>(i), MacWord(mac, i));
    return status;
}

void StoreInImage(uint16_t* image, uint32_t words, uint32_t index, uint16_t value) {
    if (index < words) image[index] = value;
}

uint32_t DeviceEepromWords(PaxAdapterHandle handle) {
    uint32_t size = 0;
    PaxGetEepromSize(handle, &size);
    return size;
}

}  // namespace

// ---- Word access ------------------------------------------------------------------------------

PaxStatus _PaxTenxReadEeprom16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    uint32_t size = 0;
    PaxStatus status = PaxGetEepromSize(handle, &size);
    if (status != PAX_SUCCESS) return status;
    if (offset >= size) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    if (tenx_read_eeprom(_PaxTenxHw(handle), static_cast<uint16_t>(offset), value) != TENX_SUCCESS)
        return PAX_EEPROM_READ_FAILED;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxReadEepromBuffer16(PaxAdapterHandle handle, uint32_t first, uint32_t count,
                                     uint16_t* buffer) {
    const uint32_t size = DeviceEepromWords(handle);
    // The chip code counts words in 16 bits: a larger count would read less than was asked.
    if (count == 0 || count > 0xFFFF || buffer == nullptr ||
        static_cast<uint64_t>(first) + count - 1 >= size)
        return PAX_INVALID_PARAMETER;
    const int32_t result = tenx_read_eeprom_buffer(_PaxTenxHw(handle), static_cast<uint16_t>(first),
                                                   static_cast<uint16_t>(count), buffer);
    if (result == TENX_SUCCESS) return PAX_SUCCESS;
    return result == TENX_NOT_IMPLEMENTED ? PAX_NOT_IMPLEMENTED : PAX_EEPROM_READ_FAILED;
}

PaxStatus _PaxTenxWriteEeprom16(PaxAdapterHandle handle, uint32_t offset, uint16_t value) {
    uint32_t size = 0;
    PaxStatus status = PaxGetEepromSize(handle, &size);
    if (status != PAX_SUCCESS) return status;
    if (offset >= size) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    if (tenx_write_eeprom(_PaxTenxHw(handle), static_cast<uint16_t>(offset), value) != TENX_SUCCESS)
        return PAX_EEPROM_WRITE_FAILURE;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxWriteEepromBuffer16(PaxAdapterHandle handle, uint32_t first, uint32_t count,
                                      const uint16_t* buffer) {
    const uint32_t size = DeviceEepromWords(handle);
    if (count == 0 || count > 0xFFFF || buffer == nullptr ||
        static_cast<uint64_t>(first) + count - 1 >= size)
        return PAX_INVALID_PARAMETER;
    // The chip code only reads the words it is given.
    const int32_t result =
        tenx_write_eeprom_buffer(_PaxTenxHw(handle), static_cast<uint16_t>(first),
                                 static_cast<uint16_t>(count), const_cast<uint16_t*>(buffer));
    if (result == TENX_SUCCESS || result == kBufferWritten) return PAX_SUCCESS;
    return result == TENX_NOT_IMPLEMENTED ? PAX_NOT_IMPLEMENTED : PAX_EEPROM_WRITE_FAILURE;
}

PaxStatus _PaxTenxUpdateEepromChecksum(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_EEPROM,
                         "Entering _PaxTenxUpdateEepromChecksum to update checksum in EEPROM\n");
    return tenx_update_eeprom_checksum(_PaxTenxHw(handle)) == TENX_SUCCESS
               ? PAX_SUCCESS
               : PAX_EEPROM_WRITE_FAILURE;
}

PaxStatus _PaxTenxCalculateEepromChecksum(PaxAdapterHandle handle, uint16_t* checksum) {
    return tenx_validate_eeprom_checksum(_PaxTenxHw(handle), checksum) == TENX_SUCCESS
               ? PAX_SUCCESS
               : PAX_EEPROM_IMAGE_BAD;
}

PaxStatus _PaxTenxValidateEepromChecksum(PaxAdapterHandle handle) {
    return tenx_validate_eeprom_checksum(_PaxTenxHw(handle), nullptr) == TENX_SUCCESS
               ? PAX_SUCCESS
               : PAX_EEPROM_READ_FAILED;
}

bool _PaxTenxIsEepromChecksumValid(PaxAdapterHandle handle) {
    return tenx_validate_eeprom_checksum(_PaxTenxHw(handle), nullptr) == TENX_SUCCESS;
}

uint32_t _PaxTenxGetEepromCrcType(PaxAdapterHandle, uint32_t, uint32_t) {
    return kCrcTypeSections;
}

PaxStatus _PaxTenxReadETrackId(PaxAdapterHandle handle, uint32_t* id) {
    // The version record reads unreadable words as all ones; the two eTrack words are read
    // first so that an id that could not be read is reported as such.
    uint16_t word = 0;
    PaxStatus status = Read(handle, PAX_TENX_WORD_ETRACK_LOW, &word);
    if (status == PAX_SUCCESS) status = Read(handle, PAX_TENX_WORD_ETRACK_HIGH, &word);
    if (status != PAX_SUCCESS) return status;
    tenx_nvm_version version;
    tenx_get_nvm_version(_PaxTenxHw(handle), &version);
    *id = version.etrack_id;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxWriteETrackId(PaxAdapterHandle handle, uint32_t id) {
    // A failed write is reported: an id half written, or not at all, is no id written. The high
    // half is written only after the low half was.
    PaxStatus status = Write(handle, PAX_TENX_WORD_ETRACK_LOW, static_cast<uint16_t>(id));
    if (status != PAX_SUCCESS) return status;
    return Write(handle, PAX_TENX_WORD_ETRACK_HIGH, static_cast<uint16_t>(id >> 16));
}

bool _PaxTenxIsModuleIdSupported(PaxAdapterHandle handle, uint32_t id) {
    if (MacOf(handle) < PAX_MAC_TENX_TARKA) return false;
    return (id >= 3 && id <= 15) || id == 43;
}

PaxStatus _PaxTenxPrivateEepromEntry(uint32_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    *value = 0;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxUpdateChecksumAndCrc(PaxAdapterHandle handle) {
    const PaxStatus crc = PaxUpdateEepromCrc(handle, nullptr, 0);
    const PaxStatus checksum = PaxUpdateEepromChecksum(handle);
    if (checksum != PAX_SUCCESS) return checksum;
    return crc == PAX_NOT_IMPLEMENTED ? PAX_SUCCESS : crc;
}

// ---- EEPROM kind, size and detection ----------------------------------------------------------

void _PaxTenxFillEepromInfo(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_EEPROM | PAX_DEBUG_INITIALIZATION,
                         "Entering _PaxTenxFillEepromInfo\n");
    PaxEepromInfo& info = Adapter(handle)->EepromInfo;
    const tenx_eeprom_info& chip = _PaxTenxHw(handle)->eeprom;
    switch (chip.type) {
        case tenx_eeprom_spi:
            info.Flag0 = info.Flag1 = 1;
            info.Kind = kSpiKind;
            info.SizeInWords = chip.word_size;
            info.SizeWordValue = chip.address_bits;
            break;
        case tenx_flash:
            info.Flag0 = info.Flag1 = 1;
            info.Kind = kShadowRamKind;
            info.SizeInWords = chip.word_size;
            break;
        default:
            info.Flag0 = 0;
            info.Kind = kNoEepromKind;
            info.SizeInWords = 0;
            info.SizeWordValue = chip.address_bits;
            break;
    }
}

PaxStatus _PaxTenxGetEepromSize(PaxAdapterHandle handle, uint32_t* words) {
    if (words == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = Adapter(handle);
    if (!(adapter->InitFlags & PAX_INIT_EEPROM)) {
        *words = 0;
        return PAX_SUCCESS;
    }
    if (!adapter->EepromInfo.Detected) {
        _PaxTenxFillEepromInfo(handle);
        const uint32_t type = _PaxTenxHw(handle)->eeprom.type;
        if (type == tenx_eeprom_uninitialized || type == tenx_eeprom_none)
            _PaxTenxInitializeEepromSettings(handle);
    }
    *words = adapter->EepromInfo.SizeInWords;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxInitializeEepromSettings(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Setting shared code EEPROM settings..\n");
    tenx_hw* hw = _PaxTenxHw(handle);
    tenx_init_eeprom_params(hw);
    hw->eeprom.semaphore_delay = 0;
    if (hw->eeprom.type == tenx_eeprom_none) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                             "Manually detecting EEPROM settings because EEPROM image and EEC is "
                             "invalid\n");
        return _PaxTenxManuallyDetectEeprom(handle);
    }
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                         "Shared code settings seem to work - bypassing manual EEPROM "
                         "detection.\n");
    _PaxTenxFillEepromInfo(handle);
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Validating EEPROM settings work\n");
    if (_PaxTenxAreStoredSettingsWorkable(handle)) {
        hw->eeprom.semaphore_delay = kSemaphoreDelayMs;
    } else if (MacOf(handle) < PAX_MAC_TENX_YIMDA) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                             "Manually detecting EEPROM settings because EEPROM image validation "
                             "failed.\n");
        return _PaxTenxManuallyDetectEeprom(handle);
    }
    return PAX_SUCCESS;
}

bool _PaxTenxAreStoredSettingsWorkable(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxTenxAreStoredSettingsWorkable\n");
    _PaxTenxFillEepromInfo(handle);
    PaxEepromInfo& info = Adapter(handle)->EepromInfo;
    if (MacOf(handle) >= PAX_MAC_TENX_YORVA && info.Kind == kShadowRamKind) return true;
    tenx_hw* hw = _PaxTenxHw(handle);
    auto test = [&]() {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Verifying EEPROM checksum\n");
        uint16_t checksum = 0;
        const bool correct = _PaxTenxCalculateEepromChecksum(handle, &checksum) == PAX_SUCCESS;
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Checksum is %s\n",
                             correct ? "Correct" : "Incorrect");
        return correct;
    };
    if (test()) return true;
    const uint16_t bits = info.SizeWordValue == 8 ? 16 : 8;
    info.SizeWordValue = bits;
    hw->eeprom.address_bits = bits;
    return test();
}

void _PaxTenxDetermineEepromType(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxTenxDetermineEepromType\n");
    PaxEepromInfo& info = Adapter(handle)->EepromInfo;
    tenx_hw* hw = _PaxTenxHw(handle);
    if (_PaxTenxAreStoredSettingsWorkable(handle)) {
        if (hw->eeprom.type == tenx_eeprom_none)
            _PaxTenxSetEepromMode(handle, hw->eeprom.address_bits);
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM | PAX_DEBUG_INITIALIZATION,
                             "Initial settings for EEPROM addressing works, usiing %d bit "
                             "addressing.\n",
                             hw->eeprom.address_bits);
        info.Detected = 1;
        return;
    }
    _PaxTenxSetEepromMode(handle, 16);
    if (_PaxTenxDoesEepromAccessWork(handle)) {
        info.Detected = 1;
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                             "Manually detected working 16 bit addressing mode.\n");
        return;
    }
    _PaxTenxSetEepromMode(handle, 8);
    if (_PaxTenxDoesEepromAccessWork(handle)) {
        info.Detected = 1;
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                             "Manually detected working 8 bit addressing mode.\n");
        return;
    }
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM | PAX_DEBUG_INITIALIZATION | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                         "EEPROM addressing mode manual detection not succeeded. No working "
                         "addressing mode.\n");
}

void _PaxTenxSetEepromMode(PaxAdapterHandle handle, uint16_t addressBits) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxTenxSetEepromMode\n");
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Setting SPI %d bit address EEPROM\n", addressBits);
    PaxEepromInfo& info = Adapter(handle)->EepromInfo;
    tenx_eeprom_info& chip = _PaxTenxHw(handle)->eeprom;
    chip.type = tenx_eeprom_spi;
    info.Kind = kSpiKind;
    chip.address_bits = addressBits;
    info.SizeWordValue = addressBits;
    const uint32_t words = addressBits == 16 ? kDetectionWords : kSmallEepromWords;
    chip.word_size = words;
    info.SizeInWords = words;
}

bool _PaxTenxDoesEepromAccessWork(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION,
                         "Entering _PaxTenxDoesEepromAccessWork to test EEPROM settings by trial "
                         "and error\n");
    tenx_hw* hw = _PaxTenxHw(handle);
    const uint16_t last = static_cast<uint16_t>(hw->eeprom.word_size - 1);
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Reading word 0x%x from EEPROM to save it off.\n", last);
    uint16_t saved = 0;
    // Without the word to put back nothing is written.
    if (tenx_read_eeprom(hw, last, &saved) != TENX_SUCCESS) return false;
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Writing 0x%x to word 0x%x in EEPROM\n", kTrialPattern,
                         last);
    tenx_write_eeprom(hw, last, kTrialPattern);
    uint16_t back = 0;
    tenx_read_eeprom(hw, last, &back);
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Read 0x%x from word 0x%x in EEPROM\n", back, last);
    // The word goes back whatever the trial showed: a trial write that went somewhere in the
    // part in a mode that does not read back must not leave the pattern there.
    tenx_write_eeprom(hw, last, saved);
    if (back == kTrialPattern) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                             "Current settings work. EEPROM detection succeeded\n");
        return true;
    }
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                         "Current settings do not work. EEPROM detection not yet complete.\n");
    return false;
}

PaxStatus _PaxTenxManuallyDetectEeprom(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_EEPROM | PAX_DEBUG_INITIALIZATION,
                         "Entering _PaxTenxManuallyDetectEeprom\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = Adapter(handle);
    tenx_hw* hw = _PaxTenxHw(handle);
    hw->eeprom.word_size = kDetectionWords;
    _PaxTenxDetermineEepromType(handle);
    PaxStatus status = PAX_SUCCESS;
    if (adapter->EepromInfo.Detected) {
        uint32_t words = 0;
        _PaxGenericDetectEepromSize(adapter, &words);
        hw->eeprom.word_size = words;
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Unable to detect EEPROM\n");
        status = PAX_EEPROM_IMAGE_BAD;
    }
    _PaxTenxFillEepromInfo(handle);
    return status;
}

PaxStatus _PaxTenxCalculateEepromSizeField(PaxAdapterHandle handle, uint16_t* word,
                                           const uint16_t* image, uint32_t imageWords) {
    uint32_t size = DeviceEepromWords(handle);
    uint32_t n = 0;
    while (size > 1) {
        size >>= 1;
        ++n;
    }
    uint16_t first = 0;
    if (image != nullptr && imageWords != 0) {
        first = image[0];
    } else {
        PaxStatus status = Read(handle, PAX_TENX_WORD_CONTROL, &first);
        if (status != PAX_SUCCESS) return status;
    }
    *word = static_cast<uint16_t>((first & 0xF0FF) | (((n - 6) & 0xF) << 8));
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxCalculateEepromSizeWord(PaxAdapterHandle handle, uint16_t* word) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_EEPROM,
                         "Entering _PaxTenxCalculateEepromSizeWord to calculate the EEPROM size "
                         "value to be written to the EEPROM\n");
    return _PaxTenxCalculateEepromSizeField(handle, word, nullptr, 0);
}

PaxStatus _PaxTenxUpdateEepromSizeWord(PaxAdapterHandle handle, uint16_t* image,
                                       uint32_t imageWords, uint8_t* changed) {
    if (changed != nullptr) *changed = 0;
    if (Adapter(handle)->EepromInfo.Kind != kSpiKind) return PAX_SUCCESS;
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_EEPROM,
                         "Entering _PaxTenxUpdateEepromSizeWord to update the EEPROM size in the "
                         "EEPROM\n");
    const bool inImage = image != nullptr && imageWords != 0;
    uint16_t field = 0;
    PaxStatus status = _PaxTenxCalculateEepromSizeField(handle, &field, inImage ? image : nullptr,
                                                        inImage ? imageWords : 0);
    if (status != PAX_SUCCESS) return status;
    uint16_t current = 0;
    if (inImage) {
        current = image[0];
    } else {
        status = Read(handle, PAX_TENX_WORD_CONTROL, &current);
        if (status != PAX_SUCCESS) return status;
    }
    if (current == field) return PAX_SUCCESS;
    if (inImage)
        image[0] = field;
    else
        status = Write(handle, PAX_TENX_WORD_CONTROL, field);
    if (status == PAX_SUCCESS && changed != nullptr) *changed = 1;
    return status;
}

PaxStatus _PaxTenxVerifyEepromSizeWord(PaxAdapterHandle handle) {
    if (Adapter(handle)->EepromInfo.Kind != kSpiKind) return PAX_SUCCESS;
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_EEPROM,
                         "Entering _PaxTenxVerifyEepromSizeWord to verify the EEPROM size is set "
                         "correctly in the EEPROM\n");
    uint16_t expected = 0;
    PaxStatus status = PaxCalculateEepromSizeWord(handle, &expected);
    if (status != PAX_SUCCESS) return status;
    uint16_t current = 0;
    status = Read(handle, PAX_TENX_WORD_CONTROL, &current);
    if (status != PAX_SUCCESS) return status;
    return current == expected ? PAX_SUCCESS : PAX_EEPROM_SIZE_INCORRECT;
}

// ---- Image writing ----------------------------------------------------------------------------

void _PaxTenxPreserveDeviceMacAddresses(PaxAdapterHandle handle, uint16_t* image, uint32_t words) {
    const PaxMacType mac = MacOf(handle);
    // The ports' own addresses, after the pointed word of each LAN section.
    for (uint16_t pointerWord : {PAX_TENX_WORD_LAN0_POINTER, PAX_TENX_WORD_LAN1_POINTER}) {
        if (words <= pointerWord) continue;
        const uint16_t imagePointer = image[pointerWord];
        uint16_t devicePointer = 0;
        if (Read(handle, pointerWord, &devicePointer) != PAX_SUCCESS) continue;
        if (!Valid(imagePointer) || !Valid(devicePointer)) continue;
        for (uint32_t i = 1; i <= 3; ++i) {
            uint16_t value = 0;
            if (Read(handle, uint32_t{devicePointer} + i, &value) != PAX_SUCCESS) continue;
            StoreInImage(image, words, uint32_t{imagePointer} + i, value);
        }
    }
    // The image's alternate addresses are not the device's: cleared.
    if (mac > PAX_MAC_TENX_TARKA && words > PAX_TENX_WORD_ALTERNATE_MAC &&
        Valid(image[PAX_TENX_WORD_ALTERNATE_MAC])) {
        for (uint32_t i = 0; i < 6; ++i)
            StoreInImage(image, words, uint32_t{image[PAX_TENX_WORD_ALTERNATE_MAC]} + i, 0xFFFF);
    }
    // The PCIe serial-number address.
    if (mac == PAX_MAC_TENX_TARKE || mac == PAX_MAC_TENX_YIMDA || mac == PAX_MAC_TENX_YORVA) {
        uint8_t serial[6];
        uint16_t offset = 0;
        bool found = false;
        if (_PaxTenxReadPcieSerialMac(handle, serial) == PAX_SUCCESS &&
            _PaxTenxGetPcieSerialMacOffset(handle, image, words, &offset, &found) == PAX_SUCCESS &&
            found) {
            for (int i = 0; i < 3; ++i)
                StoreInImage(image, words, uint32_t{offset} + static_cast<uint32_t>(i),
                             MacWord(serial, i));
        }
    }
    // The six-word section of word 40.
    if (mac > PAX_MAC_TENX_TARKA && words > PAX_TENX_WORD_CARRIED_SECTION) {
        const uint16_t imagePointer = image[PAX_TENX_WORD_CARRIED_SECTION];
        uint16_t devicePointer = 0;
        if (Read(handle, PAX_TENX_WORD_CARRIED_SECTION, &devicePointer) == PAX_SUCCESS &&
            Valid(imagePointer) && Valid(devicePointer)) {
            for (uint32_t i = 0; i < 6; ++i) {
                uint16_t value = 0;
                if (Read(handle, uint32_t{devicePointer} + i, &value) != PAX_SUCCESS) continue;
                StoreInImage(image, words, uint32_t{imagePointer} + i, value);
            }
        }
    }
}

void _PaxTenxPreservePointerWords(PaxAdapterHandle handle, uint16_t* image, uint32_t words) {
    const PaxEepromInfo* info = PaxGetEepromInfo(handle);
    if (info == nullptr || info->Kind != kShadowRamKind) return;
    const PaxMacType mac = MacOf(handle);
    auto copy = [&](uint16_t word) {
        uint16_t value = 0;
        if (Read(handle, word, &value) != PAX_SUCCESS) return;
        if (words > word && Valid(value)) image[word] = value;
    };
    if (mac == PAX_MAC_TENX_YIMDA) {
        copy(PAX_TENX_WORD_FREE_AREA_YIMDA);
        copy(PAX_TENX_WORD_SECTION_TABLE);
    } else {
        copy(PAX_TENX_WORD_FREE_AREA_YORVA);
        copy(PAX_TENX_WORD_FIRMWARE_POINTER_YORVA);
    }
    if (mac < PAX_MAC_TENX_YORVAEM_X) copy(PAX_TENX_WORD_PHY_FIRMWARE_POINTER);
    copy(PAX_TENX_WORD_OPTION_ROM_POINTER);
    if (words != 0) {
        uint16_t control = 0;
        if (Read(handle, PAX_TENX_WORD_CONTROL, &control) == PAX_SUCCESS)
            image[0] = static_cast<uint16_t>((image[0] & ~0x700u) | (control & 0x700u));
    }
}

PaxStatus _PaxTenxWriteSharedEepromImage(PaxAdapterHandle handle, uint16_t* image, uint32_t words,
                                         uint8_t keepAddresses, uint8_t keepPointers,
                                         const uint16_t* current) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr) return PAX_EEPROM_IMAGE_BAD;
    const uint32_t size = DeviceEepromWords(handle);
    if (keepAddresses == 0) _PaxTenxPreserveDeviceMacAddresses(handle, image, words);
    PaxStatus status;
    if (MacOf(handle) < PAX_MAC_TENX_YORVAEM_X ||
        PaxGetFlashMode(handle) != PAX_TENX_FLASH_MODE_HOST_INTERFACE) {
        if (keepPointers == 0) _PaxTenxPreservePointerWords(handle, image, words);
        if (words > size) words = size;
        PaxUpdateEepromSizeWord(handle, image, words, nullptr);
        status = PaxWriteEepromBuffer16(handle, 0, words, image);
    } else {
        status = PAX_FEATURE_NOT_ENABLED_IN_HW;
    }
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                             "Writing EEPOM buffer did ont succeed, trying write by word");
        status = PAX_SUCCESS;
        for (uint32_t i = 0; i < words; ++i) {
            if (current != nullptr && current[i] == image[i]) continue;
            status = Write(handle, i, image[i]);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(PAX_DEBUG_EEPROM | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                                     "Writing EEPOM word failed, terminating the loop.");
                break;
            }
        }
    }
    // An image that did not go in whole is not sealed with a valid checksum (which would also
    // commit a half-written Shadow RAM to the flash): the failed write is the answer.
    if (status != PAX_SUCCESS) return status;
    return _PaxTenxUpdateChecksumAndCrc(handle);
}

PaxStatus _PaxTenxWriteSharedEepromImageCopy(PaxAdapterHandle handle, const uint16_t* image,
                                             uint32_t words, uint8_t keepAddresses,
                                             uint8_t keepPointers, const uint16_t* current) {
    if (image == nullptr) return PAX_EEPROM_IMAGE_BAD;
    // The carry-over works on a copy: the caller's image is its own.
    auto* copy = static_cast<uint16_t*>(
        PaxAllocateMemory(words * static_cast<uint32_t>(sizeof(uint16_t)) + 2, __FILE__, __LINE__));
    if (copy == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    std::memcpy(copy, image, words * sizeof(uint16_t));
    const PaxStatus status =
        _PaxTenxWriteSharedEepromImage(handle, copy, words, keepAddresses, keepPointers, current);
    PaxFreeAllocatedMemory(copy, __FILE__, __LINE__);
    return status;
}

PaxStatus _PaxTenxWriteEepromImage(PaxAdapterHandle handle, const uint16_t* image, uint32_t words,
                                   uint8_t keepAddresses, const uint16_t* current) {
    return _PaxTenxWriteSharedEepromImageCopy(handle, image, words, keepAddresses, 0, current);
}

namespace {

// A block list of an image from the chip code: the count, then the records (freed by the caller
// with PaxFreeAllocatedMemory).
PaxStatus ProtectedBlocksOf(tenx_hw* hw, uint32_t selector, const uint16_t* image, uint32_t words,
                            tenx_protected_block** blocks, uint16_t* count, const char* error) {
    *blocks = nullptr;
    *count = 0;
    if (tenx_get_protected_blocks(hw, nullptr, count, selector, image, words) != TENX_SUCCESS)
        return PAX_NOT_IMPLEMENTED;
    if (*count == 0) return PAX_SUCCESS;
    *blocks = static_cast<tenx_protected_block*>(PaxAllocateMemory(
        *count * static_cast<uint32_t>(sizeof(tenx_protected_block)), __FILE__, __LINE__));
    if (*blocks == nullptr) return PAX_NOT_ENOUGH_SPACE;
    if (tenx_get_protected_blocks(hw, *blocks, count, selector, image, words) != TENX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "%s", error);
        return PAX_EEPROM_READ_FAILED;
    }
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus PaxTenxWriteEepromImageKeepConfig(PaxAdapterHandle handle, uint16_t* image,
                                            uint32_t words, uint8_t write, const uint16_t* current,
                                            uint32_t selector, void* blocks, uint16_t blockCount) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering PaxTenxWriteEepromImageKeepConfig\n");
    tenx_hw* hw = _PaxTenxHw(handle);
    auto* callerBlocks = static_cast<tenx_protected_block*>(blocks);
    tenx_protected_block* newBlocks = nullptr;
    tenx_protected_block* currentBlocks = nullptr;
    uint16_t newCount = 0;
    uint16_t currentCount = 0;
    PaxStatus status = PAX_SUCCESS;
    if (callerBlocks != nullptr) {
        newCount = blockCount;
        if (newCount != 0) {
            newBlocks = static_cast<tenx_protected_block*>(
                PaxAllocateMemory(newCount * static_cast<uint32_t>(sizeof(tenx_protected_block)),
                                  __FILE__, __LINE__));
            if (newBlocks == nullptr) return PAX_NOT_ENOUGH_SPACE;
            std::memcpy(newBlocks, callerBlocks, newCount * sizeof(tenx_protected_block));
        }
        currentBlocks = callerBlocks;
        currentCount = blockCount;
    } else {
        status = ProtectedBlocksOf(hw, selector, image, words, &newBlocks, &newCount,
                                   "Error: Cannot read new EEPROM blocks!\n");
        if (status == PAX_SUCCESS)
            status = ProtectedBlocksOf(hw, selector, current, words, &currentBlocks, &currentCount,
                                       "Error: Cannot read current EEPROM blocks!\n");
    }
    const bool ownLists = callerBlocks == nullptr;
    if (status == PAX_SUCCESS && newCount != currentCount) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Cannot merge config data with new EEPROM image!\n");
        status = PAX_EEPROM_MERGE_FAILED;
    }
    for (uint16_t i = 0; status == PAX_SUCCESS && i < currentCount; ++i) {
        if (newBlocks[i].size != currentBlocks[i].size) {
            PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Block size mismatch at block %d!\n", i);
            status = PAX_EEPROM_MERGE_FAILED;
        }
    }
    for (uint16_t i = 0; status == PAX_SUCCESS && i < currentCount; ++i) {
        currentBlocks[i].data = static_cast<uint16_t*>(
            PaxAllocateMemory(currentBlocks[i].size * static_cast<uint32_t>(sizeof(uint16_t)) + 2,
                              __FILE__, __LINE__));
        if (currentBlocks[i].data == nullptr) status = PAX_NOT_ENOUGH_SPACE;
    }
    if (status == PAX_SUCCESS && currentCount != 0 &&
        tenx_read_protected_blocks(hw, currentBlocks, currentCount, current, words) !=
            TENX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                             "Error: Cannot read current EEPROM blocks content!\n");
        status = PAX_EEPROM_READ_FAILED;
    }
    if (status == PAX_SUCCESS && currentCount != 0) {
        for (uint16_t i = 0; i < currentCount; ++i) newBlocks[i].data = currentBlocks[i].data;
        if (tenx_write_protected_blocks(hw, newBlocks, newCount, image, words) != TENX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                                 "Error: Cannot write current EEPROM blocks content!\n");
            status = PAX_EEPROM_READ_FAILED;
        }
    }
    if (status == PAX_SUCCESS && write == 1)
        status = PaxWriteEepromImage(handle, image, words, 1, current);
    PaxFreeAllocatedMemory(newBlocks, __FILE__, __LINE__);
    if (ownLists && currentBlocks != nullptr) {
        for (uint16_t i = 0; i < currentCount; ++i)
            PaxFreeAllocatedMemory(currentBlocks[i].data, __FILE__, __LINE__);
        PaxFreeAllocatedMemory(currentBlocks, __FILE__, __LINE__);
    }
    return status;
}

PaxStatus _PaxTenxWriteEepromImageToBuffer(PaxAdapterHandle handle, uint16_t* image, uint32_t words,
                                           uint8_t keepAddresses, uint16_t* destination,
                                           uint32_t capacity) {
    if (handle == nullptr) return PAX_INVALID_PARAMETER;
    if (image == nullptr || destination == nullptr) return PAX_EEPROM_IMAGE_BAD;
    if (keepAddresses == 0) _PaxTenxPreserveDeviceMacAddresses(handle, image, words);
    if (words > capacity) words = capacity;
    PaxUpdateEepromSizeWord(handle, image, words, nullptr);
    std::memcpy(destination, image, words * sizeof(uint16_t));
    return PAX_SUCCESS;
}

// ---- Section CRC-8 ------------------------------------------------------------------------------

PaxStatus _PaxTenxFixSectionChecksums(PaxAdapterHandle handle, void* imageBytes, uint32_t words,
                                      bool update) {
    auto* image = static_cast<uint16_t*>(imageBytes);
    const PaxMacType mac = MacOf(handle);
    const uint8_t flag = update ? 1 : 0;
    uint16_t* region = image;
    uint32_t regionWords = words;
    uint16_t* bank = nullptr;
    uint32_t base = 0;
    if (image == nullptr || mac != PAX_MAC_TENX_YIMDA || words <= kYimdaBankWords) {
        uint16_t table = 0;
        PaxStatus status = _PaxGenericReadImageOrEeprom16(handle, PAX_TENX_WORD_SECTION_TABLE,
                                                          image, words, &table);
        if (status != PAX_SUCCESS) return status;
        if (!Valid(table)) return PAX_SUCCESS;
        base = (table & 0x8000) ? uint32_t{table & 0x7FFFu} * 2048 : table;
    } else {
        // A Yimda flash image: the sections lie in the area that the valid bank's word 15 names.
        if (words < 2 * kYimdaBankWords) return PAX_EEPROM_IMAGE_BAD;
        if ((image[0] & 0xC0) == 0x40)
            bank = image;
        else if ((image[kYimdaBankWords] & 0xC0) == 0x40)
            bank = image + kYimdaBankWords;
        else
            return PAX_EEPROM_IMAGE_BAD;
        const uint16_t table = bank[PAX_TENX_WORD_SECTION_TABLE];
        if (!Valid(table) || !(table & 0x8000)) return PAX_EEPROM_IMAGE_BAD;
        const uint32_t start = uint32_t{table & 0x7FFFu} * 2048;
        regionWords = ((bank[0] >> 8) & 0x7) == 4 ? 65536 : 131072;
        if (start > words || words - start < regionWords) return PAX_FLASH_IMAGE_BAD;
        region = image + start;
        base = 0;
    }

    PaxStatus status = PAX_SUCCESS;
    if (mac < PAX_MAC_TENX_YORVA) {
        for (uint32_t entry : {0u, 5u, 6u, 7u, 8u, 10u}) {
            if (mac == PAX_MAC_TENX_YIMDA && entry == 6)
                status = _PaxTenxVerifyOrUpdateSectionCrc8(handle, region, regionWords, bank,
                                                           base + entry, flag);
            else
                status = _PaxGenericVerifyOrUpdateSectionCrc8(handle, region, regionWords,
                                                              base + entry, flag);
            if (status != PAX_SUCCESS) return status;
        }
        return status;
    }
    const uint32_t count = mac == PAX_MAC_TENX_YORVA ? 8 : 9;
    // A table that does not lie inside the EEPROM (a device whose word 15 an image or a hand
    // set to a place past it) names no section that could be read: nothing to check, as
    // without a table. Reading it would fail every module write, the one that repairs it too.
    if (uint64_t{base} + count > DeviceEepromWords(handle)) return PAX_SUCCESS;
    uint32_t entries[9];
    bool used[9];
    for (uint32_t i = 0; i < count; ++i) {
        entries[i] = i;
        used[i] = true;
    }
    for (uint32_t i = 1; i < count; ++i) {
        // The table itself is the device's, also when an image is checked.
        uint16_t value = 0;
        status = PaxReadEeprom16(handle, entries[i] + base, &value);
        if (status != PAX_SUCCESS) return status;
        entries[i] += value;
        if (!Valid(value)) used[i] = false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!used[i]) continue;
        status = _PaxGenericVerifyOrUpdateTrailingCrc8(
            handle, region, regionWords, static_cast<uint16_t>(entries[i] + base), flag);
        if (status != PAX_SUCCESS) return status;
    }
    return status;
}

PaxStatus _PaxTenxCalculateSectionCrc8(PaxAdapterHandle handle, const uint16_t* image,
                                       uint32_t words, const uint16_t* section, uint32_t pointer,
                                       uint8_t* crc, uint16_t* start) {
    const uint32_t eepromWords = DeviceEepromWords(handle);
    const uint32_t limit = image != nullptr ? words : eepromWords;
    if (limit < 511 || crc == nullptr || start == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t first = 0;
    if (pointer < eepromWords) {
        if (_PaxGenericReadImageOrEeprom16(handle, pointer, image, words, &first) != PAX_SUCCESS)
            return PAX_MNG_CRC_CALCULATION_FAILED;
    } else {
        // The pointer word of this section lies in the flash, beyond the Shadow RAM.
        uint32_t flashSize = 0;
        PaxGetFlashSize(handle, &flashSize);
        if (pointer >= flashSize) return PAX_INVALID_PARAMETER;
        if (PaxReadFlash16(handle, 2 * pointer, &first) != PAX_SUCCESS)
            return PAX_MNG_CRC_CALCULATION_FAILED;
        if (first >= limit) first = 0;
    }
    *start = first;
    if (!Valid(first)) return PAX_SUCCESS;
    const uint16_t* sectionImage = section != nullptr ? section : image;
    const uint32_t sectionWords = section != nullptr ? eepromWords : words;
    uint16_t head = 0;
    if (_PaxGenericReadImageOrEeprom16(handle, first, sectionImage, sectionWords, &head) !=
        PAX_SUCCESS)
        return PAX_MNG_CRC_CALCULATION_FAILED;
    const uint32_t length = head & 0xFF;
    uint8_t value = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint16_t word = head;
        if (i != 0 && _PaxGenericReadImageOrEeprom16(handle, uint32_t{first} + i, sectionImage,
                                                     sectionWords, &word) != PAX_SUCCESS)
            return PAX_MNG_CRC_CALCULATION_FAILED;
        const uint8_t low = static_cast<uint8_t>(word);
        const uint8_t high = i == 0 ? 0 : static_cast<uint8_t>(word >> 8);
        value = _PaxGenericCrc8(value, &low, 1);
        value = _PaxGenericCrc8(value, &high, 1);
    }
    *crc = value;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxVerifyOrUpdateSectionCrc8(PaxAdapterHandle handle, uint16_t* image,
                                            uint32_t words, uint16_t* section, uint32_t pointer,
                                            uint8_t update) {
    uint8_t crc = 0;
    uint16_t start = 0;
    if (_PaxTenxCalculateSectionCrc8(handle, image, words, section, pointer, &crc, &start) !=
        PAX_SUCCESS)
        return PAX_MNG_CRC_CALCULATION_FAILED;
    if (start == 0) return PAX_SUCCESS;
    if (start == 0xFFFF) return PAX_EEPROM_READ_FAILED;
    uint16_t* target = section != nullptr ? section : image;
    const uint32_t targetWords = section != nullptr ? DeviceEepromWords(handle) : words;
    uint16_t head = 0;
    if (_PaxGenericReadImageOrEeprom16(handle, start, target, targetWords, &head) != PAX_SUCCESS)
        return PAX_EEPROM_READ_FAILED;
    if (update == 1) {
        const uint16_t value = static_cast<uint16_t>(crc << 8 | (head & 0xFF));
        if (_PaxGenericWriteImageOrEeprom16(handle, start, target, targetWords, value) !=
            PAX_SUCCESS)
            return PAX_EEPROM_WRITE_FAILURE;
        return PAX_SUCCESS;
    }
    return crc == (head >> 8) ? PAX_SUCCESS : PAX_MNG_CHECKSUM_CALCULATION_FAILED;
}

// ---- MAC addresses ------------------------------------------------------------------------------

bool _PaxTenxIsLanFunctionSwapped(PaxAdapterHandle handle) {
    const PaxMacType mac = MacOf(handle);
    uint16_t word = 0;
    if (mac >= PAX_MAC_TENX_YORVA) {
        if (Read(handle, PAX_TENX_WORD_YORVA_SWAP, &word) != PAX_SUCCESS) return false;
        return (word & 0x8000) != 0;
    }
    uint16_t pcie = 0;
    if (Read(handle, PAX_TENX_WORD_PCIE_POINTER, &pcie) != PAX_SUCCESS || !Valid(pcie))
        return false;
    if (Read(handle, uint32_t{pcie} + 5, &word) != PAX_SUCCESS) return false;
    return (word & (mac == PAX_MAC_TENX_TARKA ? 0x400 : 0x8)) != 0;
}

uint32_t _PaxTenxGetLanFunctionNumber(PaxAdapterHandle handle) {
    const PaxAdapterStructure* adapter = Adapter(handle);
    const uint32_t function = PaxLocationFunction(adapter->Location.LocationWord);
    if (tenx_is_unswapped_tarka(adapter->DeviceId)) return function;
    if (_PaxTenxIsLanFunctionSwapped(handle)) return function == 0 ? 1 : 0;
    return function;
}

PaxStatus _PaxTenxGetPcieSerialMacOffset(PaxAdapterHandle handle, const uint16_t* image,
                                         uint32_t words, uint16_t* offset, bool* found) {
    *found = false;
    uint16_t pcie = 0;
    uint32_t count = words;
    if (image == nullptr) {
        count = DeviceEepromWords(handle);
        PaxStatus status = Read(handle, PAX_TENX_WORD_PCIE_POINTER, &pcie);
        if (status != PAX_SUCCESS) return status;
    } else {
        if (words < 6) return PAX_CONFIGURATION_FAILED;
        pcie = words > PAX_TENX_WORD_PCIE_POINTER ? image[PAX_TENX_WORD_PCIE_POINTER] : 0;
    }
    if (!Valid(pcie) || pcie >= count) return PAX_SUCCESS;
    const PaxMacType mac = MacOf(handle);
    if (mac == PAX_MAC_TENX_TARKE || mac == PAX_MAC_TENX_YIMDA)
        *offset = static_cast<uint16_t>(pcie + 17);
    else if (mac == PAX_MAC_TENX_YORVA)
        *offset = static_cast<uint16_t>(pcie + 4);
    else
        return PAX_FEATURE_NOT_SUPPORTED;
    *found = true;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxReadPcieSerialMac(PaxAdapterHandle handle, uint8_t* mac) {
    uint16_t offset = 0;
    bool found = false;
    PaxStatus status = _PaxTenxGetPcieSerialMacOffset(handle, nullptr, 0, &offset, &found);
    if (status != PAX_SUCCESS) return status;
    // A device without the PCIe section has no such address to give.
    if (!found) return PAX_FEATURE_NOT_SUPPORTED;
    return ReadMacWords(handle, offset, mac);
}

PaxStatus _PaxTenxWritePcieSerialMac(PaxAdapterHandle handle, uint16_t* image, uint32_t words,
                                     const uint8_t* mac) {
    uint16_t offset = 0;
    bool found = false;
    PaxStatus status = _PaxTenxGetPcieSerialMacOffset(handle, image, words, &offset, &found);
    if (status != PAX_SUCCESS || !found) return status;
    if (image != nullptr) {
        for (int i = 0; i < 3; ++i)
            StoreInImage(image, words, uint32_t{offset} + static_cast<uint32_t>(i),
                         MacWord(mac, i));
        return PAX_SUCCESS;
    }
    return WriteMacWords(handle, offset, mac);
}

PaxStatus _PaxTenxReadMacAddressFromEeprom(PaxAdapterHandle handle, uint32_t kind, uint8_t* mac) {
    switch (kind) {
        case PAX_TENX_MAC_SAN:
            return tenx_get_san_mac_addr(_PaxTenxHw(handle), mac) == TENX_SUCCESS
                       ? PAX_SUCCESS
                       : PAX_FEATURE_NOT_SUPPORTED;
        case PAX_TENX_MAC_LAN: {
            const uint16_t word = _PaxTenxGetLanFunctionNumber(handle) == 0
                                      ? PAX_TENX_WORD_LAN0_POINTER
                                      : PAX_TENX_WORD_LAN1_POINTER;
            uint16_t pointer = 0;
            PaxStatus status = Read(handle, word, &pointer);
            if (status != PAX_SUCCESS) return status;
            return ReadMacWords(handle, uint32_t{pointer} + 1, mac);
        }
        case PAX_TENX_MAC_ALTERNATE: {
            uint16_t pointer = 0;
            PaxStatus status = Read(handle, PAX_TENX_WORD_ALTERNATE_MAC, &pointer);
            if (status != PAX_SUCCESS) return status;
            return ReadMacWords(handle, pointer, mac);
        }
        case PAX_TENX_MAC_PCIE_SERIAL:
            return _PaxTenxReadPcieSerialMac(handle, mac);
        default:
            return PAX_FEATURE_NOT_SUPPORTED;
    }
}

PaxStatus _PaxTenxWriteMacAddressToEeprom(PaxAdapterHandle handle, uint32_t kind,
                                          const uint8_t* mac) {
    const PaxAdapterStructure* adapter = Adapter(handle);
    switch (kind) {
        case PAX_TENX_MAC_SAN: {
            uint8_t copy[6];
            std::memcpy(copy, mac, sizeof copy);
            const PaxStatus result = tenx_set_san_mac_addr(_PaxTenxHw(handle), copy) == TENX_SUCCESS
                                         ? PAX_SUCCESS
                                         : PAX_FEATURE_NOT_SUPPORTED;
            uint16_t san = 0;
            if (Read(handle, PAX_TENX_WORD_SAN_POINTER, &san) == PAX_SUCCESS && Valid(san)) {
                const uint32_t function = PaxLocationFunction(adapter->Location.LocationWord);
                WriteMacWords(handle, uint32_t{san} + (function == 1 ? 4 : 1), mac);
            }
            return result;
        }
        case PAX_TENX_MAC_LAN: {
            const uint32_t lan = _PaxTenxGetLanFunctionNumber(handle);
            const uint16_t word =
                lan == 0 ? PAX_TENX_WORD_LAN0_POINTER : PAX_TENX_WORD_LAN1_POINTER;
            uint16_t pointer = 0;
            PaxStatus status = Read(handle, word, &pointer);
            if (status != PAX_SUCCESS) return status;
            status = WriteMacWords(handle, uint32_t{pointer} + 1, mac);
            if (status == PAX_SUCCESS && adapter->MacType == PAX_MAC_TENX_TARKE && lan == 0)
                status = _PaxTenxWritePcieSerialMac(handle, nullptr, 0, mac);
            uint16_t alternate = 0;
            if (adapter->MacType > PAX_MAC_TENX_TARKA &&
                Read(handle, PAX_TENX_WORD_ALTERNATE_MAC, &alternate) == PAX_SUCCESS &&
                Valid(alternate)) {
                uint32_t slot = lan;
                if (_PaxTenxIsLanFunctionSwapped(handle)) slot = lan != 1 ? 1 : 0;
                WriteMacWords(handle, uint32_t{alternate} + 3 * slot, mac);
            }
            return status;
        }
        case PAX_TENX_MAC_PCIE_SERIAL:
            return _PaxTenxWritePcieSerialMac(handle, nullptr, 0, mac);
        default:
            return PAX_FEATURE_NOT_SUPPORTED;
    }
}

PaxStatus _PaxTenxReadMacAddressFromEepromByIndex(PaxAdapterHandle handle, uint32_t kind,
                                                  uint8_t* mac, uint32_t) {
    if (kind != PAX_TENX_MAC_PCIE_SERIAL) return PAX_FEATURE_NOT_SUPPORTED;
    return _PaxTenxReadPcieSerialMac(handle, mac);
}

PaxStatus _PaxTenxGetEepromVersionString(PaxAdapterHandle handle, char* text) {
    if (handle == nullptr || text == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t low = 0;
    uint16_t high = 0;
    PaxStatus status = Read(handle, PAX_TENX_WORD_VERSION_LOW, &low);
    if (status == PAX_SUCCESS) status = Read(handle, PAX_TENX_WORD_VERSION_HIGH, &high);
    if (status != PAX_SUCCESS) return status;
    if (MacOf(handle) < PAX_MAC_TENX_YIMDA) {
        std::snprintf(text, 10, "%04x.%04x", low, high);
        return PAX_SUCCESS;
    }
    uint16_t version = 0;
    status = Read(handle, PAX_TENX_WORD_VERSION_YIMDA, &version);
    if (status != PAX_SUCCESS) return status;
    std::snprintf(text, 10, "%.1x.%02x.%.1x", (version >> 12) & 0xF, (version >> 4) & 0xFF,
                  version & 0xF);
    return PAX_SUCCESS;
}
