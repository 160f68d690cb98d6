// The iWARP family's EEPROM access, layout, checksum and signatures.
#include "pax/adapters/module4/wrp_eeprom.h"

#include "pax/adapters/module4/wrp_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"

namespace {

PaxWrpPrivateBlock* Block(PaxAdapterHandle handle) {
    return static_cast<PaxWrpPrivateBlock*>(PaxGetAdapterStructure(handle)->PrivateData);
}

void Enter(const char* name) {
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Entering function %s ...\n", name);
}

uint16_t ReadWord(PaxAdapterHandle handle, uint32_t word) {
    uint16_t value = 0;
    PaxReadEeprom16(handle, word, &value);
    return value;
}

// Waits for the controller to clear `busy`; the last command-register value comes back.
bool WaitForController(PaxAdapterHandle handle, uint32_t busy, uint32_t* last) {
    for (uint32_t i = 0; i < PAX_WRP_EEPROM_POLLS; ++i) {
        PaxSleepMicroseconds(PAX_WRP_EEPROM_POLL_US);
        PaxReadMacRegister32(handle, PAX_WRP_EEPROM_COMMAND, last);
        if ((*last & busy) == 0) return true;
    }
    return false;
}

// The common checks of a word access; the layout is read first when it is not yet known.
PaxStatus CheckWord(PaxAdapterHandle handle, uint32_t word) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxWrpPrivateBlock* block = Block(handle);
    if (block->EepromLayoutRead == 0) _PaxWrpReadEepromLayout(handle);
    if (word >= block->EepromSize) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Invalid word offset: 0x%x\n", word);
        return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    }
    return PAX_SUCCESS;
}

uint16_t NextStart(uint16_t start, uint16_t header) {
    const uint32_t low = header & 0xFF;
    const uint32_t high = header >> 8;
    return static_cast<uint16_t>(start + 4 * low * (high + 1));
}

}  // namespace

PaxStatus _PaxWrpReadEepromLayout(PaxAdapterHandle handle) {
    PaxWrpPrivateBlock* block = Block(handle);
    if (block->EepromLayoutRead != 0) return PAX_SUCCESS;
    // Set before the reads below, which come back through the word read and must find the
    // layout valid.
    block->EepromLayoutRead = 1;
    block->EepromSize = PAX_WRP_EEPROM_WORDS;
    uint16_t* start = block->EepromSectionStart;
    if (start[0] == 0) {
        const uint32_t low = ReadWord(handle, 0) & 0xFF;
        const uint32_t count = (low & 0x80) ? 2 * (low & 0x7F) : (low & 0x7F);
        start[0] = static_cast<uint16_t>(4 * count + 1);
    }
    uint16_t headers[4] = {};
    for (int k = 0; k < 4; ++k) headers[k] = ReadWord(handle, static_cast<uint16_t>(start[k] + 1));
    for (int k = 1; k < 4; ++k) {
        if (start[k] == 0) start[k] = NextStart(start[k - 1], headers[k - 1]);
        headers[k] = ReadWord(handle, static_cast<uint16_t>(start[k] + 1));
    }
    if (start[4] == 0) {
        const uint32_t lows =
            (headers[0] & 0xFF) + (headers[1] & 0xFF) + (headers[2] & 0xFF) + (headers[3] & 0xFF);
        start[4] = static_cast<uint16_t>(start[3] + 4 * lows);
    }
    return PAX_SUCCESS;
}

uint16_t _PaxWrpGetEepromSectionStartOffset(PaxAdapterHandle handle, uint32_t section) {
    Enter("_PaxWrpGetEepromSectionStartOffset");
    if (section < 1 || section > PAX_WRP_EEPROM_SECTIONS) return 0;
    if (Block(handle)->EepromLayoutRead == 0) _PaxWrpReadEepromLayout(handle);
    return Block(handle)->EepromSectionStart[section - 1];
}

PaxStatus _PaxWrpGetEepromSize(PaxAdapterHandle handle, uint32_t* words) {
    Enter("_PaxWrpGetEepromSize");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (words == nullptr) return PAX_INVALID_PARAMETER;
    if (Block(handle)->EepromSize == 0) _PaxWrpReadEepromLayout(handle);
    *words = Block(handle)->EepromSize;
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpReadEeprom16(PaxAdapterHandle handle, uint32_t word, uint16_t* value) {
    Enter("_PaxWrpReadEeprom16");
    PaxStatus status = CheckWord(handle, word);
    if (status != PAX_SUCCESS) return status;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    PaxWriteMacRegister32(handle, PAX_WRP_EEPROM_COMMAND, word | PAX_WRP_EEPROM_READ);
    uint32_t last = 0;
    if (!WaitForController(handle, PAX_WRP_EEPROM_READ, &last)) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                             "Eeprom command is in progress, Read Command: 0x%x\n", last);
        return PAX_TIMEOUT_ERROR;
    }
    uint32_t data = 0;
    PaxReadMacRegister32(handle, PAX_WRP_EEPROM_DATA, &data);
    *value = static_cast<uint16_t>(data);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpWriteEeprom16(PaxAdapterHandle handle, uint32_t word, uint16_t value) {
    Enter("_PaxWrpWriteEeprom16");
    PaxStatus status = CheckWord(handle, word);
    if (status != PAX_SUCCESS) return status;
    PaxWriteMacRegister32(handle, PAX_WRP_EEPROM_DATA, value);
    PaxWriteMacRegister32(handle, PAX_WRP_EEPROM_COMMAND, word | PAX_WRP_EEPROM_WRITE);
    uint32_t last = 0;
    if (!WaitForController(handle, PAX_WRP_EEPROM_WRITE, &last)) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                             "Eeprom command is in progress, Read Command: 0x%x\n", last);
        return PAX_TIMEOUT_ERROR;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpCalculateEepromSwChecksum(PaxAdapterHandle handle, uint16_t* checksum) {
    Enter("_PaxWrpCalculateEepromSwChecksum");
    const uint16_t s = _PaxWrpGetEepromSectionStartOffset(handle, PAX_WRP_MAC_SECTION);
    uint16_t sum = 0;
    PaxStatus status = PAX_SUCCESS;
    for (uint16_t i = 0; i < PAX_WRP_CHECKSUM_WORD; ++i) {
        uint16_t word = 0;
        status = PaxReadEeprom16(handle, static_cast<uint16_t>(s + i), &word);
        if (status != PAX_SUCCESS) break;
        sum = static_cast<uint16_t>(sum + word);
    }
    if (checksum != nullptr) *checksum = sum;
    return status;
}

PaxStatus _PaxWrpUpdateEepromSwSignature(PaxAdapterHandle handle) {
    Enter("_PaxWrpUpdateEepromSwSignature");
    const uint16_t s = _PaxWrpGetEepromSectionStartOffset(handle, PAX_WRP_MAC_SECTION);
    return _PaxWrpWriteEeprom16(handle, static_cast<uint16_t>(s + PAX_WRP_SIGNATURE_WORD),
                                PAX_WRP_SECTION_TAGS[PAX_WRP_MAC_SECTION - 1]);
}

PaxStatus _PaxWrpUpdateEepromSwChecksum(PaxAdapterHandle handle) {
    Enter("_PaxWrpUpdateEepromSwChecksum");
    PaxStatus status = _PaxWrpUpdateEepromSwSignature(handle);
    if (status != PAX_SUCCESS) return status;
    uint16_t word0 = 0;
    status = PaxReadEeprom16(handle, 0, &word0);
    if (status != PAX_SUCCESS) return status;
    uint16_t checksum = 0;
    status = PaxCalculateShadowRamSwChecksum(handle, &checksum);
    // A sum that stopped at a failed read is not written as the checksum.
    if (status != PAX_SUCCESS) return status;
    const uint16_t s = _PaxWrpGetEepromSectionStartOffset(handle, PAX_WRP_MAC_SECTION);
    return PaxWriteEeprom16(handle, static_cast<uint16_t>(s + PAX_WRP_CHECKSUM_WORD), checksum);
}

PaxStatus _PaxWrpVerifyEepromChecksum(PaxAdapterHandle handle) {
    Enter("_PaxWrpVerifyEepromChecksum");
    uint16_t word0 = 0;
    if (PaxReadEeprom16(handle, 0, &word0) != PAX_SUCCESS) return PAX_EEPROM_READ_FAILED;
    uint16_t checksum = 0;
    if (PaxCalculateShadowRamSwChecksum(handle, &checksum) != PAX_SUCCESS)
        return PAX_EEPROM_READ_FAILED;
    const uint16_t s = _PaxWrpGetEepromSectionStartOffset(handle, PAX_WRP_MAC_SECTION);
    uint16_t stored = 0;
    if (PaxReadEeprom16(handle, static_cast<uint16_t>(s + PAX_WRP_CHECKSUM_WORD), &stored) !=
        PAX_SUCCESS)
        return PAX_EEPROM_READ_FAILED;
    return stored == checksum ? PAX_SUCCESS : PAX_MNG_CRC_CALCULATION_FAILED;
}

PaxStatus _PaxWrpVerifyEepromSignature(PaxAdapterHandle handle, uint32_t section) {
    Enter("_PaxWrpVerifyEepromSignature");
    const bool known = section >= 1 && section <= PAX_WRP_EEPROM_SECTIONS;
    const uint16_t tag = known ? PAX_WRP_SECTION_TAGS[section - 1] : 0;
    const uint16_t start = _PaxWrpGetEepromSectionStartOffset(handle, section);
    uint16_t word = 0;
    const PaxStatus status =
        PaxReadEeprom16(handle, static_cast<uint16_t>(start + PAX_WRP_SIGNATURE_WORD), &word);
    // A word that could not be read proves no signature.
    if (status != PAX_SUCCESS) return PAX_EEPROM_IMAGE_BAD;
    return word == tag ? PAX_SUCCESS : PAX_EEPROM_IMAGE_BAD;
}

PaxStatus _PaxWrpWriteMacAddressToEeprom(PaxAdapterHandle handle, uint32_t selector,
                                         const uint8_t* mac) {
    Enter("_PaxWrpWriteMacAddressToEeprom");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (mac == nullptr) return PAX_INVALID_PARAMETER;
    if (selector != 0) return PAX_FEATURE_NOT_SUPPORTED;
    const uint16_t s = _PaxWrpGetEepromSectionStartOffset(handle, PAX_WRP_MAC_SECTION);
    PaxStatus status = PAX_SUCCESS;
    for (uint16_t i = 0; i < 3; ++i) {
        const uint16_t word = static_cast<uint16_t>(mac[2 * i] << 8 | mac[2 * i + 1]);
        const PaxStatus one =
            PaxWriteEeprom16(handle, static_cast<uint16_t>(s + PAX_WRP_MAC_WORD + i), word);
        // A failed word is not hidden by a later one that succeeds.
        if (status == PAX_SUCCESS) status = one;
    }
    return status;
}

PaxStatus _PaxWrpWriteMacAddressToImage(PaxAdapterHandle handle, uint16_t* image) {
    Enter("_PaxWrpWriteMacAddressToImage");
    const uint16_t s = _PaxWrpGetEepromSectionStartOffset(handle, PAX_WRP_MAC_SECTION);
    for (uint16_t i = 0; i < 3; ++i) {
        const uint16_t word = static_cast<uint16_t>(s + PAX_WRP_MAC_WORD + i);
        image[word] = ReadWord(handle, word);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpWriteEepromImage(PaxAdapterHandle handle, const uint16_t* image, uint32_t words,
                                  uint8_t writeMac, const uint16_t* previous) {
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Entering function _PaxWrpWriteEepromImage\n");
    if (image == nullptr) return PAX_EEPROM_IMAGE_BAD;
    uint32_t size = 0;
    PaxGetEepromSize(handle, &size);
    if (words > size) words = size;
    // Without the write-MAC flag the device keeps its own address: its MAC words stand in for
    // the image's (the caller's image is read-only here, so it is left as given).
    const uint16_t s = _PaxWrpGetEepromSectionStartOffset(handle, PAX_WRP_MAC_SECTION);
    uint16_t mac[3] = {};
    if (!writeMac)
        for (uint16_t i = 0; i < 3; ++i)
            mac[i] = ReadWord(handle, static_cast<uint16_t>(s + PAX_WRP_MAC_WORD + i));
    PaxStatus failed = PAX_SUCCESS;
    for (uint32_t i = 0; i < words; ++i) {
        uint16_t value = image[i];
        if (!writeMac && i >= uint32_t{s} + PAX_WRP_MAC_WORD &&
            i < uint32_t{s} + PAX_WRP_MAC_WORD + 3)
            value = mac[i - s - PAX_WRP_MAC_WORD];
        if (previous != nullptr && previous[i] == value) continue;
        const PaxStatus status = PaxWriteEeprom16(handle, i, value);
        // A word that did not go in fails the image, though the other words are still written.
        if (status != PAX_SUCCESS && failed == PAX_SUCCESS) failed = status;
    }
    const PaxStatus checksum = PaxUpdateEepromChecksum(handle);
    return failed != PAX_SUCCESS ? failed : checksum;
}

PaxStatus _PaxWrpWriteEepromImageToBuffer(PaxAdapterHandle handle, uint16_t* image, uint32_t words,
                                          uint8_t writeMac, uint16_t* buffer,
                                          uint32_t bufferWords) {
    Enter("_PaxWrpWriteEepromImageToBuffer");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    if (image == nullptr || buffer == nullptr) return PAX_EEPROM_IMAGE_BAD;
    const uint16_t s = _PaxWrpGetEepromSectionStartOffset(handle, PAX_WRP_MAC_SECTION);
    // The MAC words lie inside the image only when it reaches that far.
    if (!writeMac && uint32_t{s} + PAX_WRP_MAC_WORD + 3 <= words)
        _PaxWrpWriteMacAddressToImage(handle, image);
    const uint32_t count = words < bufferWords ? words : bufferWords;
    for (uint32_t i = 0; i < count; ++i) buffer[i] = image[i];
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* mac) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (mac == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status = _PaxWrpVerifyEepromSignature(handle, PAX_WRP_MAC_SECTION);
    if (status != PAX_SUCCESS) {
        status = PAX_EEPROM_IMAGE_BAD;
    } else {
        const uint16_t s = _PaxWrpGetEepromSectionStartOffset(handle, PAX_WRP_MAC_SECTION);
        for (uint16_t i = 0; i < 3; ++i) {
            const uint16_t word = ReadWord(handle, static_cast<uint16_t>(s + PAX_WRP_MAC_WORD + i));
            mac[2 * i] = static_cast<uint8_t>(word >> 8);
            mac[2 * i + 1] = static_cast<uint8_t>(word);
        }
    }
    // Each port's address is the first port's plus its port number in the last byte.
    const uint8_t port = Block(handle)->Port;
    if (port != 0) mac[5] = static_cast<uint8_t>(mac[5] + port);
    return status;
}
