// Erasing and programming byte-wide (parallel) flash parts through the family's flash byte
// slots. Two command schemes, told apart by the flash id: program/verify (single-cycle commands
// with software-timed pulses and per-byte verify) and JEDEC command sequences (unlock cycles
// before every command, completion seen on the toggle bit).
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint16_t kProgramVerifyParts[] = {0x012A, 0x2002, 0x31B4, 0x31B8,
                                            0x31B9, 0x31BD, 0x89B4, 0x89BD};
constexpr uint16_t kJedecByteParts[] = {0x1F03, 0x1F05, 0x1F07, 0x1F13, 0x1F17, 0x1F3D,
                                        0x2027, 0xBFB4, 0xBFD4, 0xBFD5, 0xBFD6, 0xBFD7};
constexpr uint16_t kJedecPageParts[] = {0x1F35, 0x1FBA, 0x1FDC, 0xBF3D};

constexpr uint32_t kToggleTries = 1000;
constexpr uint32_t kChipEraseWaits = 100'000;
constexpr uint32_t kEraseAttempts = 10;
constexpr uint32_t kByteTries = 25;
constexpr uint32_t kByteToggleWaits = 200;
constexpr uint32_t kPageToggleWaits = 100;
constexpr uint32_t kPageVerifyPasses = 10;
constexpr uint8_t kToggleBit = 0x40;

template <size_t N>
bool In(const uint16_t (&ids)[N], uint16_t id) {
    for (uint16_t entry : ids)
        if (entry == id) return true;
    return false;
}

uint8_t Read(PaxAdapterHandle handle, uint32_t offset) {
    uint8_t value = 0;
    PaxReadFlash8(handle, offset, &value);
    return value;
}

void Write(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    PaxWriteFlash8(handle, offset, value);
}

// The unlock cycles and one command at 0x5555.
void Command(PaxAdapterHandle handle, uint8_t command) {
    Write(handle, 0x5555, 0xAA);
    Write(handle, 0x2AAA, 0x55);
    Write(handle, 0x5555, command);
}

// A program/verify part stays in its verify mode after the last verify, and reads then show
// the verified byte wherever they go: the read-array command brings the array back.
void ReadArray(PaxAdapterHandle handle) {
    Write(handle, 0, 0x00);
}

uint32_t FlashSizeOf(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle)->Flash.FlashSize;
}

void Report(PaxProgressCallback progress, uint32_t i, uint32_t length) {
    if (progress != nullptr && i % 1024 == 0)
        progress(static_cast<uint32_t>(static_cast<uint64_t>(i) * 100 / length));
}

}  // namespace

PaxParallelScheme _PaxGetParallelFlashScheme(uint16_t id) {
    if (In(kProgramVerifyParts, id)) return PAX_PARALLEL_PROGRAM_VERIFY;
    if (In(kJedecByteParts, id)) return PAX_PARALLEL_JEDEC_BYTE;
    if (In(kJedecPageParts, id)) return PAX_PARALLEL_JEDEC_PAGE;
    return PAX_PARALLEL_NONE;
}

uint32_t _PaxGetParallelFlashPageSize(uint16_t id) {
    if (!In(kJedecPageParts, id)) return 0;
    if (id == 0x1FBA) return 256;
    if (id == 0x1FDC) return 64;
    return 128;
}

PaxStatus _PaxParallelFlashWaitToggle(PaxAdapterStructure* adapter) {
    for (uint32_t attempt = 0; attempt < kToggleTries; ++attempt) {
        uint8_t first = Read(adapter, 0);
        uint8_t second = Read(adapter, 0);
        if (((first ^ second) & kToggleBit) == 0) return PAX_SUCCESS;
        PaxSleepMicroseconds(10);
    }
    return PAX_FLASH_WRITE_FAILED;
}

bool _PaxParallelFlashIsNotBlank(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return true;
    const uint32_t size = FlashSizeOf(handle);
    for (uint32_t offset = 0; offset < size; ++offset)
        if (Read(handle, offset) != 0xFF) return true;
    return false;
}

PaxStatus _PaxParallelFlashEraseAndVerify(PaxAdapterHandle handle) {
    PaxFlashWriteEnable(handle);
    const uint32_t size = FlashSizeOf(handle);
    PaxStatus status = PAX_IO_FAILURE;
    for (uint32_t attempt = 0; attempt < kEraseAttempts; ++attempt) {
        Write(handle, 0, 0x20);  // erase setup
        Write(handle, 0, 0x20);  // erase confirm
        PaxSleepMilliseconds(20);
        status = PAX_SUCCESS;
        for (uint32_t offset = 0; offset < size; ++offset) {
            Write(handle, offset, 0xA0);  // erase verify
            PaxSleepMicroseconds(10);
            if (Read(handle, offset) != 0xFF) {
                status = PAX_IO_FAILURE;
                break;
            }
        }
        if (status == PAX_SUCCESS) break;
    }
    ReadArray(handle);
    PaxFlashWriteDisable(handle);
    return status;
}

PaxStatus _PaxParallelFlashChipErase(PaxAdapterHandle handle) {
    PaxFlashWriteEnable(handle);
    Command(handle, 0x80);
    Command(handle, 0x10);
    bool settled = false;
    for (uint32_t wait = 0; wait < kChipEraseWaits && !settled; ++wait) {
        PaxSleepMicroseconds(50);
        settled = _PaxParallelFlashWaitToggle(PaxGetAdapterStructure(handle)) == PAX_SUCCESS;
    }
    PaxFlashWriteDisable(handle);
    if (settled) return PAX_SUCCESS;

    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Flash polling didnt work. Checking flash manually\n");
    const uint32_t size = FlashSizeOf(handle);
    for (uint32_t offset = 0; offset < size; ++offset) {
        uint8_t value = 0xFF;  // a byte that cannot be read counts as erased
        PaxReadFlash8(handle, offset, &value);
        if (value != 0xFF) {
            PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Byte %d did not erase. Contains: %02x\n", offset,
                                 value);
            return PAX_FLASH_WRITE_FAILED;
        }
    }
    return PAX_SUCCESS;
}

PaxStatus PaxGenericEraseFlashImage(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (!_PaxParallelFlashIsNotBlank(handle)) return PAX_SUCCESS;
    uint16_t id = PaxGetAdapterStructure(handle)->Flash.FlashId;
    if (_PaxGetParallelFlashScheme(id) == PAX_PARALLEL_PROGRAM_VERIFY)
        return _PaxParallelFlashEraseAndVerify(handle);
    return _PaxParallelFlashChipErase(handle);
}

PaxStatus _PaxParallelFlashProgramVerify(PaxAdapterHandle handle, const uint8_t* data,
                                         uint32_t length, PaxProgressCallback progress) {
    for (uint32_t i = 0; i < length; ++i) {
        Report(progress, i, length);
        bool written = false;
        for (uint32_t attempt = 0; attempt < kByteTries && !written; ++attempt) {
            Write(handle, 0, 0x40);  // program setup
            Write(handle, i, data[i]);
            PaxSleepMicroseconds(20);
            Write(handle, 0, 0xC0);  // program verify
            PaxSleepMicroseconds(10);
            written = Read(handle, i) == data[i];
        }
        if (!written) {
            ReadArray(handle);
            return PAX_FLASH_WRITE_FAILED;
        }
    }
    ReadArray(handle);
    return PAX_SUCCESS;
}

PaxStatus _PaxParallelFlashByteWrite(PaxAdapterHandle handle, const uint8_t* data, uint32_t length,
                                     PaxProgressCallback progress) {
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t i = 0; i < length && status == PAX_SUCCESS; ++i) {
        Report(progress, i, length);
        if (data[i] == 0xFF) continue;  // the erased part holds it already
        Command(handle, 0xA0);
        Write(handle, i, data[i]);
        PaxSleepMicroseconds(50);
        for (uint32_t wait = 0; wait < kByteToggleWaits; ++wait) {
            if (_PaxParallelFlashWaitToggle(adapter) == PAX_SUCCESS) break;
            PaxSleepMicroseconds(50);
        }
        bool written = false;
        for (uint32_t attempt = 0; attempt < kByteTries && !written; ++attempt) {
            written = Read(handle, i) == data[i];
            if (!written) PaxSleepMicroseconds(50);
        }
        if (!written) status = PAX_FLASH_WRITE_FAILED;
    }
    if (status == PAX_SUCCESS && progress != nullptr) progress(100);
    Read(handle, 0);  // back to reading the array
    return status;
}

PaxStatus _PaxParallelFlashPageWrite(PaxAdapterHandle handle, const uint8_t* data, uint32_t length,
                                     PaxProgressCallback progress) {
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    const uint32_t page = _PaxGetParallelFlashPageSize(adapter->Flash.FlashId);
    if (page == 0) return PAX_FLASH_ID_UNKNOWN;
    for (uint32_t start = 0; start < length; start += page) {
        Report(progress, start, length);
        const uint32_t end = start + page < length ? start + page : length;
        Command(handle, 0xA0);
        PaxSleepMicroseconds(10);
        for (uint32_t i = start; i < end; ++i) Write(handle, i, data[i]);
        PaxSleepMicroseconds(50);
        for (uint32_t wait = 0; wait < kPageToggleWaits; ++wait)
            if (_PaxParallelFlashWaitToggle(adapter) == PAX_SUCCESS) break;
        bool complete = false;
        for (uint32_t pass = 0; pass < kPageVerifyPasses && !complete; ++pass) {
            uint32_t i = start;
            while (i < end && Read(handle, i) == data[i]) ++i;
            complete = i == end;
        }
        if (!complete) return PAX_FLASH_WRITE_FAILED;
    }
    return PAX_SUCCESS;
}
