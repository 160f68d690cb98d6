// The 10/100 family's Microwire EEPROM: the host drives clock, chip select and data in through
// one control byte of the register block and reads data out from it, bit by bit. Size probe,
// word read and write, image write, the 0xBABA checksum and the CRC-8 of the newer parts.
#include <cstdio>

#include "pax/adapters/module1/fqm_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxeeprom.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kEdgeUs = 5;
constexpr uint32_t kSelectUs = 10;
constexpr uint32_t kReadyPolls = 200000;
constexpr uint32_t kOpRead = 0x6;   // 110b
constexpr uint32_t kOpWrite = 0x5;  // 101b

uint8_t ReadControl(PaxAdapterHandle handle) {
    uint8_t value = 0;
    PaxReadMacRegister8(handle, PAX_FQM_CSR_EEPROM_CONTROL, &value);
    return value;
}

void WriteControl(PaxAdapterHandle handle, uint8_t value) {
    PaxWriteMacRegister8(handle, PAX_FQM_CSR_EEPROM_CONTROL, value);
}

void Idle(PaxAdapterHandle handle) {
    WriteControl(handle, ReadControl(handle) & 0xF2);
}

void Select(PaxAdapterHandle handle) {
    uint8_t v = ReadControl(handle) & ~PAX_FQM_EE_CS;
    WriteControl(handle, v);
    PaxSleepMicroseconds(kSelectUs);
    WriteControl(handle, v | PAX_FQM_EE_CS);
}

void PulseClock(PaxAdapterHandle handle) {
    const uint8_t v = ReadControl(handle);
    WriteControl(handle, v | PAX_FQM_EE_SK);
    PaxSleepMicroseconds(kEdgeUs);
    WriteControl(handle, v & ~PAX_FQM_EE_SK);
    PaxSleepMicroseconds(kEdgeUs);
}

void ShiftOut(PaxAdapterHandle handle, uint32_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) {
        uint8_t v = ReadControl(handle) & ~PAX_FQM_EE_DI;
        if ((value >> i) & 1) v |= PAX_FQM_EE_DI;
        WriteControl(handle, v);
        PaxSleepMicroseconds(kEdgeUs);
        PulseClock(handle);
    }
}

void Deselect(PaxAdapterHandle handle) {
    WriteControl(handle, ReadControl(handle) & 0xF9);
    PulseClock(handle);
}

// A chip-select pulse, then data out polled until the part shows ready (about 2 s at most).
bool WaitReady(PaxAdapterHandle handle) {
    Select(handle);
    for (uint32_t i = 0; i < kReadyPolls; ++i) {
        PaxSleepMicroseconds(kEdgeUs);
        if (ReadControl(handle) & PAX_FQM_EE_DO) return true;
        PaxSleepMicroseconds(kEdgeUs);
    }
    return false;
}

// Closes the size probe: sixteen clocks with chip select low, the bits read discarded.
void ShiftIn16(PaxAdapterHandle handle) {
    for (int i = 0; i < 16; ++i) {
        WriteControl(handle, PAX_FQM_EE_SK);
        PaxSleepMicroseconds(kEdgeUs);
        (void)ReadControl(handle);
        PaxSleepMicroseconds(kEdgeUs);
        WriteControl(handle, 0);
        PaxSleepMicroseconds(kEdgeUs);
    }
}

// The EEPROM size in words: measured at the open, or now when the open did not measure it.
uint32_t SizeOf(PaxAdapterHandle handle) {
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (block == nullptr) return 0;
    if (block->EepromSize == 0) {
        uint32_t words = 0;
        _PaxFqmGetEepromSize(handle, &words);
        block->EepromSize = static_cast<uint16_t>(words);
    }
    return block->EepromSize;
}

uint32_t AddressBits(uint32_t size) {
    return size == 64 ? 6 : 8;
}

}  // namespace

PaxStatus _PaxFqmGetEepromSize(PaxAdapterHandle handle, uint32_t* words) {
    if (words == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t size = 1;
    Idle(handle);
    Select(handle);
    ShiftOut(handle, kOpRead, 3);
    uint8_t v = ReadControl(handle);
    // Data out reads 1 while address bits come in and 0 once the last one is in.
    for (;;) {
        size *= 2;
        v = static_cast<uint8_t>((v & ~PAX_FQM_EE_DI) | PAX_FQM_EE_DO);
        WriteControl(handle, v);
        PaxSleepMicroseconds(kEdgeUs);
        PulseClock(handle);
        v = ReadControl(handle);
        if (size > PAX_FQM_EEPROM_MAX_WORDS) {
            size = PAX_FQM_EEPROM_MAX_WORDS;
            break;
        }
        if (!(v & PAX_FQM_EE_DO)) break;
    }
    ShiftIn16(handle);
    Deselect(handle);
    *words = size;
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmReadEeprom16(PaxAdapterHandle handle, uint32_t word, uint16_t* value) {
    if (PaxGetAdapterStructure(handle) == nullptr || value == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t size = SizeOf(handle);
    if (word >= size) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    Idle(handle);
    Select(handle);
    ShiftOut(handle, kOpRead, 3);
    ShiftOut(handle, word, AddressBits(size));
    uint8_t v = ReadControl(handle);
    uint16_t result = 0;
    for (int i = 0; i < 16; ++i) {
        v |= PAX_FQM_EE_SK;
        WriteControl(handle, v);
        PaxSleepMicroseconds(kEdgeUs);
        v = ReadControl(handle);
        result = static_cast<uint16_t>((result << 1) | ((v & PAX_FQM_EE_DO) ? 1 : 0));
        PaxSleepMicroseconds(kEdgeUs);
        v &= ~PAX_FQM_EE_SK;
        WriteControl(handle, v);
        PaxSleepMicroseconds(kEdgeUs);
    }
    Deselect(handle);
    *value = result;
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmWriteEeprom16(PaxAdapterHandle handle, uint32_t word, uint16_t value) {
    if (PaxGetAdapterStructure(handle) == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t size = SizeOf(handle);
    if (word >= size) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    const uint32_t a = AddressBits(size);
    Idle(handle);
    Select(handle);
    ShiftOut(handle, 0x13u << (a - 2), 3 + a);  // write enable
    Select(handle);
    bool ready = WaitReady(handle);
    ShiftOut(handle, kOpWrite, 3);
    ShiftOut(handle, word, a);
    ShiftOut(handle, value, 16);
    // The chip-select pulse that starts this wait starts the programming cycle.
    ready = WaitReady(handle) && ready;
    Select(handle);
    ShiftOut(handle, a == 6 ? 0x10Fu : 0x43Cu, 3 + a);  // write disable
    ready = WaitReady(handle) && ready;
    Deselect(handle);
    // A part that never showed ready has not taken the word: that is no successful write.
    if (!ready) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE | PAX_DEBUG_EEPROM,
                             "_PaxFqmWriteEeprom16: EEPROM not ready writing word %u\n", word);
        return PAX_EEPROM_WRITE_FAILURE;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmCalculateEepromSwChecksum(PaxAdapterHandle handle, uint16_t* checksum) {
    if (checksum == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t size = SizeOf(handle);
    if (size == 0) return PAX_ADAPTER_NO_EEPROM;
    uint16_t sum = 0;
    for (uint32_t i = 0; i + 1 < size; ++i) {
        uint16_t word = 0;
        const PaxStatus status = _PaxFqmReadEeprom16(handle, i, &word);
        if (status != PAX_SUCCESS) return status;
        sum = static_cast<uint16_t>(sum + word);
    }
    *checksum = static_cast<uint16_t>(PAX_FQM_EEPROM_CHECKSUM_SUM - sum);
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmUpdateEepromChecksum(PaxAdapterHandle handle) {
    uint16_t checksum = 0;
    PaxStatus status = _PaxFqmCalculateEepromSwChecksum(handle, &checksum);
    if (status != PAX_SUCCESS) return status;
    status = _PaxFqmWriteEeprom16(handle, SizeOf(handle) - 1, checksum);
    if (status != PAX_SUCCESS) return status;
    uint16_t first = 0;
    return _PaxFqmReadEeprom16(handle, 0, &first);
}

PaxStatus _PaxFqmWriteEepromImage(PaxAdapterHandle handle, const uint16_t* image, uint32_t words,
                                  uint8_t writeMac, const uint16_t* previous) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr) return PAX_EEPROM_IMAGE_BAD;
    uint32_t size = 0;
    PaxStatus status = PaxGetEepromSize(handle, &size);
    if (status != PAX_SUCCESS) return status;
    if (words > size) words = size;
    // Words 0-2 hold the device's MAC address and keep it unless the caller asks otherwise.
    for (uint32_t i = writeMac ? 0 : 3; i < words; ++i) {
        if (previous != nullptr && previous[i] == image[i]) continue;
        status = _PaxFqmWriteEeprom16(handle, i, image[i]);
        // A word that did not take ends the write: no checksum then seals a half-written image.
        if (status != PAX_SUCCESS) return status;
    }
    return PaxUpdateEepromChecksumAndCrc(handle);
}

uint32_t _PaxFqmGetEepromCrcType(PaxAdapterHandle handle, uint32_t /*section*/,
                                 uint32_t /*flags*/) {
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (adapter == nullptr) return 0;
    PaxFqmDeviceEntry row{};
    if (!_PaxFqmFindDeviceIdEntry(adapter->DeviceId, &row)) return 0;
    if (adapter->DeviceId == PAX_FQM_DEVICE_ORIGINAL && adapter->RevisionId < 15) return 0;
    return row.ClassValue < 5 ? 0 : 1;
}

PaxStatus _PaxFqmUpdateEepromCrc(PaxAdapterHandle handle, void* image, uint32_t words,
                                 bool update) {
    if (_PaxFqmGetEepromCrcType(handle, 0, 0) != 1) return PAX_SUCCESS;
    return _PaxGenericVerifyOrUpdateWordCrc8(handle, static_cast<uint16_t*>(image), words,
                                             PAX_FQM_EEPROM_CRC_WORD, PAX_FQM_EEPROM_CRC_RANGE,
                                             update ? 1 : 0);
}

PaxStatus _PaxFqmGetNvmVersionString(PaxAdapterHandle handle, char* buffer) {
    if (PaxGetAdapterStructure(handle) == nullptr || buffer == nullptr)
        return PAX_INVALID_PARAMETER;
    // The parts keep no version this library reports.
    return PAX_NOT_IMPLEMENTED;
}
