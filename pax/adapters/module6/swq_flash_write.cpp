// The switch host's flash writes and erases over its SPI controller: single writes of 1, 2 or 4
// bytes, chip and region erases, the page writers for ordinary serial flash and for DataFlash,
// region writes, and the ETrack id and NVM version kept in the base configuration module.
//
// An SPI part keeps at most one of its pages per program command (bytes past the page's end
// wrap to its start), so every program is cut at the part's page boundaries, whatever page size
// the flash row names; parts whose row programs by words take their word-program command
// instead. A region erase covers the whole region in the part's own erase units and gives back
// the bytes of the first and last unit that lie outside the region.
#include <cstdio>
#include <cstring>
#include <vector>

#include "pax/adapters/module6/swq_i.h"
#include "pax/adapters/module6/swq_spi.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflashinfo.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

using namespace swqspi;

namespace {

constexpr uint32_t kRegionUnit = 0x1000;
constexpr uint32_t kETrackOffset = 0x54;
constexpr uint8_t kByteProgram = 0x02;
constexpr uint8_t kWriteDisable = 0x04;
constexpr uint8_t kWordProgram = 0xAD;  // two bytes per command; other word opcodes take one

// Bytes one program command may carry: the part's page, or a smaller one that the part's small
// sector names.
uint32_t ProgramPage(PaxAdapterHandle handle) {
    const PaxFlashIdEntry& part = Adapter(handle)->Flash.FlashPart;
    const uint32_t page = PaxFlashPageSize(part);
    return part.SmallSectorSize == 0 || part.SmallSectorSize > page ? page : part.SmallSectorSize;
}

bool ProgramsByWords(PaxAdapterHandle handle) {
    const FlashInfo& flash = Adapter(handle)->Flash;
    return flash.FlashPartValid != 0 && flash.FlashPart.WriteMethod == 1;
}

// The n bytes as the controller shifts them: the first byte the most significant of the n.
uint32_t Pack(const uint8_t* bytes, uint32_t n) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < n; ++i) value = value << 8 | bytes[i];
    return value;
}

// The erase unit of the part and its opcode, from the part's own row (the family keeps its
// page size in the row copy's small-sector field): the small sector when the row erases one,
// else the large one. False when the row erases no unit smaller than the chip.
bool EraseUnit(PaxAdapterHandle handle, uint32_t* size, uint8_t* opcode) {
    const FlashInfo& flash = Adapter(handle)->Flash;
    if ((flash.FlashId >> 8) == kAtmel) {
        *size = kRegionUnit;
        *opcode = flash.FlashPart.SmallSectorEraseOpcode;
        return true;
    }
    uint16_t id = flash.FlashId;
    const PaxFlashIdEntry* row = nullptr;
    if (!PaxGetFlashInfoById(&id, &row) || row == nullptr) return false;
    if (row->SmallSectorSize != 0 && row->SmallSectorEraseOpcode != 0) {
        *size = row->SmallSectorSize;
        *opcode = row->SmallSectorEraseOpcode;
        return true;
    }
    if (row->LargeSectorSize != 0 && row->LargeSectorEraseOpcode != 0) {
        *size = row->LargeSectorSize;
        *opcode = row->LargeSectorEraseOpcode;
        return true;
    }
    return false;
}

// Ends a program command (chip select released) and waits for the part.
bool EndProgram(PaxAdapterHandle handle) {
    _PaxSwqSetSpiControlRegister(handle, (Control(handle) & 0x7FF) | kReleaseSelect);
    return !_PaxSwqIsFlashBusy(handle);
}

// A program of at most one page that carries up to 4 bytes in one transfer, or a byte of a
// part that programs by words.
PaxStatus ProgramShort(PaxAdapterHandle handle, uint32_t address, const uint8_t* bytes, uint32_t n,
                       const char* name) {
    const uint8_t opcode =
        ProgramsByWords(handle) ? kByteProgram : Adapter(handle)->Flash.FlashPart.ProgramOpcode;
    _PaxSwqFlashWriteEnable(handle);
    PaxWriteMacRegister32(handle, kRegSpiHeader, uint32_t{opcode} << 24 | (address & 0xFFFFFF));
    PaxWriteMacRegister32(handle, kRegSpiDataOut, Pack(bytes, n));
    _PaxSwqSetSpiControlRegister(handle, (Control(handle) & 0x7FF) | 0x6800 | DataSize(n));
    if (_PaxSwqIsFlashBusy(handle)) {
        PaxPrintDebugMessage(kFlashMask, "%s: Flash programming FAILED!\n", name);
        return PAX_TIMEOUT_ERROR;
    }
    return PAX_SUCCESS;
}

// Programs through the word-program command of the part's row: the first command carries the
// address, each later one only its data, and write disable ends the sequence. A byte before an
// even address or after the last whole word is programmed on its own.
PaxStatus ProgramWords(PaxAdapterHandle handle, const uint8_t* data, uint32_t size, uint32_t offset,
                       PaxProgressCallback progress) {
    const uint8_t opcode = Adapter(handle)->Flash.FlashPart.ProgramOpcode;
    const uint32_t unit = opcode == kWordProgram ? 2 : 1;
    uint32_t at = 0;
    PaxStatus status = PAX_SUCCESS;
    if (unit == 2 && (offset & 1) != 0 && size > 0) {
        status = ProgramShort(handle, offset, data, 1, "_PaxSwqWriteWholeFlash");
        at = 1;
    }
    bool first = true;
    while (status == PAX_SUCCESS && size - at >= unit) {
        const uint32_t address = offset + at;
        uint32_t control = Control(handle) & 0x7FF;
        if (first) {
            _PaxSwqFlashWriteEnable(handle);
            PaxWriteMacRegister32(handle, kRegSpiHeader,
                                  uint32_t{opcode} << 24 | (address & 0xFFFFFF));
        } else {
            PaxWriteMacRegister32(handle, kRegSpiHeader, opcode);
            control |= kHeaderOneByte;
        }
        first = false;
        PaxWriteMacRegister32(handle, kRegSpiDataOut, Pack(data + at, unit));
        _PaxSwqSetSpiControlRegister(handle, control | 0x6800 | DataSize(unit));
        if (_PaxSwqIsFlashBusy(handle)) status = PAX_FLASH_BUSY;
        at += unit;
        if (progress != nullptr && at % 100 == 0)
            progress(static_cast<uint32_t>(uint64_t{at} * 100 / size));
    }
    if (!first) {
        Command(handle, kWriteDisable, (Control(handle) & 0x7FF) | 0xC800);
        if (status == PAX_SUCCESS && _PaxSwqIsFlashBusy(handle)) status = PAX_FLASH_BUSY;
    }
    if (status == PAX_SUCCESS && at < size)
        status = ProgramShort(handle, offset + at, data + at, size - at, "_PaxSwqWriteWholeFlash");
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "%s: Flash programming FAILED!\n",
                             "_PaxSwqWriteWholeFlash");
        return PAX_FLASH_BUSY;
    }
    return PAX_SUCCESS;
}

// The page programs of the ordinary writer: one command per page of the part, four bytes per
// transfer with chip select held, the next page started after the part finished the last.
PaxStatus ProgramPages(PaxAdapterHandle handle, const uint8_t* data, uint32_t size, uint32_t offset,
                       PaxProgressCallback progress) {
    const uint32_t page = ProgramPage(handle);
    const uint8_t opcode = Adapter(handle)->Flash.FlashPart.ProgramOpcode;
    uint32_t control = Control(handle) & 0x7FF;
    uint32_t position = 0;
    PaxStatus status = PAX_SUCCESS;
    while (position < size) {
        const uint32_t address = offset + position;
        if (position == 0 || address % page == 0) {
            if (position != 0) {
                if (!EndProgram(handle)) {
                    PaxPrintDebugMessage(kFlashMask, "%s: Flash programming FAILED!\n",
                                         "_PaxSwqWriteWholeFlash");
                    status = PAX_FLASH_BUSY;
                    break;
                }
                _PaxSwqFlashWriteEnable(handle);
            }
            PaxWriteMacRegister32(handle, kRegSpiHeader,
                                  uint32_t{opcode} << 24 | (address & 0xFFFFFF));
            control = (Control(handle) & 0x7FF) | kShiftHeader;
        }
        // A transfer stays inside its page.
        uint32_t n = size - position < 4 ? size - position : 4;
        const uint32_t room = page - address % page;
        if (n > room) n = room;
        PaxWriteMacRegister32(handle, kRegSpiDataOut, Pack(data + position, n));
        control |= DataSize(n) | kShiftData;
        _PaxSwqSetSpiControlRegister(handle, control);
        control &= 0x7FF;
        position += n;
        if (progress != nullptr && position % 100 == 0)
            progress(static_cast<uint32_t>(uint64_t{position} * 100 / size));
    }
    if (status == PAX_SUCCESS) {
        PaxWriteMacRegister32(handle, kRegSpiDataOut, 0);
        if (!EndProgram(handle)) {
            PaxPrintDebugMessage(kFlashMask, "%s: Flash programming FAILED!\n",
                                 "_PaxSwqWriteWholeFlash");
            status = PAX_FLASH_BUSY;
        }
    }
    return status;
}

}  // namespace

// ---- Single writes ------------------------------------------------------------------------

PaxStatus _PaxSwqWriteFlash(PaxAdapterHandle handle, uint32_t address, uint32_t value,
                            uint32_t sizeCode) {
    if (sizeCode > 2) return PAX_INVALID_PARAMETER;
    bool acquired = false;
    PaxStatus status = TakeOwnership(handle, true, "_PaxSwqWriteFlash", &acquired);
    if (status != PAX_SUCCESS) return status;
    const uint32_t bytes = 1u << sizeCode;
    uint8_t data[4] = {};
    for (uint32_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
    _PaxSwqBeginSpiAccess(handle);
    // A value that crosses a page boundary goes in as one program per page; a part that
    // programs by words takes its bytes one by one.
    const uint32_t page = ProgramsByWords(handle) ? 1 : ProgramPage(handle);
    for (uint32_t done = 0; done < bytes && status == PAX_SUCCESS;) {
        const uint32_t at = address + done;
        uint32_t n = bytes - done;
        if (n > page - at % page) n = page - at % page;
        status = ProgramShort(handle, at, data + done, n, "_PaxSwqWriteFlash");
        done += n;
    }
    if (status == PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashMask, "%s: Flash Write DONE.\n", "_PaxSwqWriteFlash");
    _PaxSwqFlashWriteDisable(handle);
    _PaxSwqEndSpiAccess(handle);
    GiveBack(handle, acquired);
    return status;
}

PaxStatus _PaxSwqWriteFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    return _PaxSwqWriteFlash(handle, offset, value & 0xFF, 0);
}

PaxStatus _PaxSwqWriteFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t value) {
    return _PaxSwqWriteFlash(handle, offset, value, 1);
}

PaxStatus _PaxSwqWriteFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    return _PaxSwqWriteFlash(handle, offset, value, 2);
}

// ---- Erases -------------------------------------------------------------------------------

PaxStatus _PaxSwqEraseFlash(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kFlashMask, "Entering %s\n", "_PaxSwqEraseFlash");
    bool acquired = false;
    PaxStatus status = TakeOwnership(handle, true, "_PaxSwqEraseFlash", &acquired);
    if (status != PAX_SUCCESS) return status;
    _PaxSwqBeginSpiAccess(handle);
    _PaxSwqFlashWriteEnable(handle);
    Command(handle, Adapter(handle)->Flash.FlashPart.ChipEraseOpcode,
            (Control(handle) & 0x7FF) | 0xC800);
    if (_PaxSwqIsFlashBusy(handle)) {
        PaxPrintDebugMessage(kFlashMask, "%s: ERASE FAILED!\n", "_PaxSwqEraseFlash");
        status = PAX_FLASH_WRITE_FAILED;
    }
    _PaxSwqFlashWriteDisable(handle);
    _PaxSwqEndSpiAccess(handle);
    GiveBack(handle, acquired);
    return status;
}

PaxStatus _PaxSwqEraseFlashAtmel(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kFlashMask, "Entering %s\n", "_PaxSwqEraseFlashAtmel");
    bool acquired = false;
    PaxStatus status = TakeOwnership(handle, true, "_PaxSwqEraseFlashAtmel", &acquired);
    if (status != PAX_SUCCESS) return status;
    const FlashInfo& flash = Adapter(handle)->Flash;
    const uint32_t page = flash.FlashPart.SmallSectorSize;
    const uint32_t blocks = page == 0 ? 0 : flash.FlashChipSize / (page * 8);
    PaxPrintDebugMessage(kFlashMask, "PageSize: %d, Number of blocks: %d\n", page, blocks);
    _PaxSwqBeginSpiAccess(handle);
    _PaxSwqFlashWriteEnable(handle);
    for (uint32_t i = 0; i < blocks; ++i) {
        Command(handle, uint32_t{flash.FlashPart.SmallSectorEraseOpcode} << 24 | i << 12,
                (Control(handle) & kSpiEnable) | 0x4800);
        if (_PaxSwqIsFlashBusy(handle)) {
            PaxPrintDebugMessage(kFlashMask, "%s: ERASE FAILED (block %d)!\n",
                                 "_PaxSwqEraseFlashAtmel", i);
            status = PAX_FLASH_WRITE_FAILED;
            break;
        }
    }
    _PaxSwqFlashWriteDisable(handle);
    _PaxSwqEndSpiAccess(handle);
    GiveBack(handle, acquired);
    return status;
}

PaxStatus _PaxSwqEraseFlashImage(PaxAdapterHandle handle) {
    const uint64_t start = PaxReadPerformanceCounter();
    const PaxStatus status =
        IsAtmel(handle) ? _PaxSwqEraseFlashAtmel(handle) : _PaxSwqEraseFlash(handle);
    PaxPrintDebugMessage(kFlashMask,
                         "%s: Flash Erase finished with status 0x%08x. TimeElapsed: %d ms.\n",
                         "_PaxSwqEraseFlashImage", status, ElapsedMs(start));
    return status;
}

PaxStatus _PaxSwqEraseFlashRegion(PaxAdapterHandle handle, uint32_t offset, uint32_t size) {
    constexpr const char* kName = "_PaxSwqEraseFlashRegion";
    PaxPrintDebugMessage(kFlashMask, "Entering %s\n", kName);
    uint32_t unit = 0;
    uint8_t opcode = 0;
    if (!EraseUnit(handle, &unit, &opcode)) {
        PaxPrintDebugMessage(kFlashMask, "%s: The flash erases no unit smaller than the chip.\n",
                             kName);
        return PAX_FLASH_CHIP_NOT_SUPPORTED;
    }
    // The erase covers the whole region: from its first unit to the end of its last.
    const uint64_t start = offset - offset % unit;
    const uint64_t end = (uint64_t{offset} + size + unit - 1) / unit * unit;
    PaxPrintDebugMessage(kFlashMask, "%s: Calculated Start: 0x%08x, End 0x%08x\n", kName,
                         static_cast<uint32_t>(start), static_cast<uint32_t>(end));
    uint32_t flashSize = 0;
    PaxGetFlashSize(handle, &flashSize);
    if (end > flashSize) {
        PaxPrintDebugMessage(kFlashMask,
                             "Region offset: %08x + Region Size: %08x exceeded FlashSize: %08x\n",
                             offset, size, flashSize);
        return PAX_INVALID_PARAMETER;
    }
    bool acquired = false;
    PaxStatus status = TakeOwnership(handle, true, kName, &acquired);
    if (status != PAX_SUCCESS) return status;

    // What the first and the last unit hold outside the region stays.
    const uint32_t headLength = offset - static_cast<uint32_t>(start);
    const uint64_t regionEnd = uint64_t{offset} + size;
    const uint32_t tailLength = static_cast<uint32_t>(end - regionEnd);
    std::vector<uint8_t> head(headLength), tail(tailLength);
    if (headLength != 0) {
        uint32_t n = headLength;
        status =
            _PaxSwqReadFlashData(handle, static_cast<uint32_t>(start), head.data(), &n, nullptr);
    }
    if (status == PAX_SUCCESS && tailLength != 0) {
        uint32_t n = tailLength;
        status = _PaxSwqReadFlashData(handle, static_cast<uint32_t>(regionEnd), tail.data(), &n,
                                      nullptr);
    }
    if (status != PAX_SUCCESS) {
        GiveBack(handle, acquired);
        return status;
    }

    const bool atmel = IsAtmel(handle);
    _PaxSwqBeginSpiAccess(handle);
    _PaxSwqFlashWriteEnable(handle);
    const uint64_t timer = PaxReadPerformanceCounter();
    for (uint64_t address = start; address < end; address += unit) {
        if (!atmel) _PaxSwqFlashWriteEnable(handle);
        PaxPrintDebugMessage(kFlashMask, "%s: Erasing Sector %d...\n", kName,
                             static_cast<uint32_t>(address));
        Command(handle, uint32_t{opcode} << 24 | (static_cast<uint32_t>(address) & 0xFFFFFF),
                (Control(handle) & 0x7FF) | 0x4800);
        if (_PaxSwqIsFlashBusy(handle)) {
            PaxPrintDebugMessage(kFlashMask, "%s: Sector Erase FAILED! (sector %d)\n", kName,
                                 static_cast<uint32_t>(address));
            status = PAX_TIMEOUT_ERROR;
            break;
        }
    }
    _PaxSwqFlashWriteDisable(handle);
    _PaxSwqEndSpiAccess(handle);
    auto restore = [&](const std::vector<uint8_t>& bytes, uint64_t at) {
        bool erased = true;
        for (uint8_t b : bytes) erased = erased && b == 0xFF;
        if (status != PAX_SUCCESS || erased) return;
        status = _PaxSwqWriteWholeFlash(handle, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                        static_cast<uint32_t>(at), nullptr);
    };
    restore(head, start);
    restore(tail, regionEnd);
    if (status == PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashMask, "%s: Flash Sector Erase DONE. TimeElapsed: %d ms.\n",
                             kName, ElapsedMs(timer));
    GiveBack(handle, acquired);
    return status;
}

// ---- Page writers -------------------------------------------------------------------------

PaxStatus _PaxSwqWriteWholeFlash(PaxAdapterHandle handle, const void* data, uint32_t size,
                                 uint32_t offset, PaxProgressCallback progress) {
    constexpr const char* kName = "_PaxSwqWriteWholeFlash";
    PaxPrintDebugMessage(kFlashMask, "Entering %s\n", kName);
    uint32_t flashSize = 0;
    PaxStatus status = PaxGetFlashSize(handle, &flashSize);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Flash size cannot be defined\n");
        return status;
    }
    PaxPrintDebugMessage(kFlashMask, "FlashSize: %d KB, PageSize: %d\n", flashSize / 1024,
                         Adapter(handle)->Flash.FlashPart.SmallSectorSize);
    if (data == nullptr || size == 0 || uint64_t{size} + offset > flashSize) {
        PaxPrintDebugMessage(kFlashMask, "Flash image doesn't fit flash device\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    PaxPrintDebugMessage(kFlashMask, "%s: Programming FLASH using SWQ way\n", kName);
    bool acquired = false;
    status = TakeOwnership(handle, true, kName, &acquired);
    if (status != PAX_SUCCESS) return status;
    _PaxSwqBeginSpiAccess(handle);
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (ProgramsByWords(handle)) {
        status = ProgramWords(handle, bytes, size, offset, progress);
    } else {
        _PaxSwqFlashWriteEnable(handle);
        status = ProgramPages(handle, bytes, size, offset, progress);
    }
    _PaxSwqFlashWriteDisable(handle);
    _PaxSwqEndSpiAccess(handle);
    GiveBack(handle, acquired);
    return status;
}

PaxStatus _PaxSwqWriteFlashAtmel(PaxAdapterHandle handle, const void* data, uint32_t size,
                                 uint32_t offset, PaxProgressCallback progress) {
    constexpr const char* kName = "_PaxSwqWriteFlashAtmel";
    PaxPrintDebugMessage(kFlashMask, "Entering %s\n", kName);
    uint32_t flashSize = 0;
    PaxStatus status = PaxGetFlashSize(handle, &flashSize);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "%s: Flash size cannot be defined\n", kName);
        return status;
    }
    const FlashInfo& flash = Adapter(handle)->Flash;
    const uint32_t page = flash.FlashPart.SmallSectorSize;
    PaxPrintDebugMessage(kFlashMask, "Using FlashSize: %d KB, PageSize: %d\n", flashSize / 1024,
                         page);
    if (data == nullptr || size == 0 || page == 0 || uint64_t{size} + offset > flashSize) {
        PaxPrintDebugMessage(kFlashMask, "Flash image doesn't fit flash device\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    const uint32_t pages = size / page + (size % page != 0 ? 1 : 0);
    PaxPrintDebugMessage(kFlashMask,
                         "Programming FLASH using page-by-page programming (Offset=%d, "
                         "ImageSize=%d, Pages: %d, ImageSize/PageSize: %d. Speed: 0x%02x)\n",
                         offset, size, pages, size / page, 0);
    bool acquired = false;
    status = TakeOwnership(handle, true, kName, &acquired);
    if (status != PAX_SUCCESS) return status;
    _PaxSwqBeginSpiAccess(handle);
    _PaxSwqFlashWriteEnable(handle);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < pages && status == PAX_SUCCESS; ++i) {
        const uint32_t position = i * page;
        PaxWriteMacRegister32(
            handle, kRegSpiHeader,
            uint32_t{flash.FlashPart.ProgramOpcode} << 24 | ((offset + position) & 0xFFFFFF));
        PaxPrintDebugMessage(kFlashMask, "==== Page %4d start (Address=0x%08x)\n", i,
                             offset + position);
        uint32_t control = (Control(handle) & kSpiEnable) | kShiftHeader;
        for (uint32_t at = 0; at < page; at += 4) {
            const uint32_t n = page - at < 4 ? page - at : 4;
            uint8_t chunk[4] = {0xFF, 0xFF, 0xFF, 0xFF};
            for (uint32_t k = 0; k < n; ++k) {
                if (position + at + k < size) {
                    chunk[k] = bytes[position + at + k];
                } else {
                    PaxPrintDebugMessage(kFlashMask,
                                         "Filling rest of the page: %d of %d (compoundNum=%d, "
                                         "TxData=0x%08x)\n",
                                         at + k, page, k, Pack(chunk, n));
                }
            }
            PaxWriteMacRegister32(handle, kRegSpiDataOut, Pack(chunk, n));
            control |= DataSize(n) | kShiftData;
            _PaxSwqSetSpiControlRegister(handle, control);
            control &= 0x7FF;
            if (progress != nullptr && (position + at) % 100 == 0)
                progress(static_cast<uint32_t>(uint64_t{position + at} * 100 / size));
        }
        PaxPrintDebugMessage(kFlashMask,
                             "++++ Page %4d DONE  (Index  =0x%08x), releasing chip select\n", i,
                             offset + position);
        if (!EndProgram(handle)) {
            PaxPrintDebugMessage(kFlashMask, "%s: Flash programming FAILED!\n", kName);
            status = PAX_FLASH_BUSY;
        }
    }
    _PaxSwqFlashWriteDisable(handle);
    _PaxSwqEndSpiAccess(handle);
    GiveBack(handle, acquired);
    return status;
}

PaxStatus _PaxSwqWriteFlashRegionEx(PaxAdapterHandle handle, const void* data, uint32_t size,
                                    uint32_t offset, uint32_t flags, PaxProgressCallback progress) {
    constexpr const char* kName = "_PaxSwqWriteFlashRegionEx";
    PaxPrintDebugMessage(kFlashMask, "Entering %s\n", kName);
    const uint64_t start = PaxReadPerformanceCounter();
    uint32_t flashSize = 0;
    PaxStatus status = PaxGetFlashSize(handle, &flashSize);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "%s: Flash size cannot be defined\n", kName);
        return status;
    }
    if ((flags & 0x1) == 0) {
        PaxPrintDebugMessage(kFlashMask, "Erasing flash...\n");
        status = offset == 0 && size == flashSize ? PaxEraseFlashImage(handle)
                                                  : PaxEraseFlashRegion(handle, offset, size);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "Flash could not be erased\n");
            return status;
        }
    }
    status = IsAtmel(handle) ? _PaxSwqWriteFlashAtmel(handle, data, size, offset, progress)
                             : _PaxSwqWriteWholeFlash(handle, data, size, offset, progress);
    PaxPrintDebugMessage(kFlashMask, "%s: Flash Programming DONE. TimeElapsed: %d ms.\n", kName,
                         ElapsedMs(start));
    return status;
}

PaxStatus _PaxSwqWriteFlashRegion(PaxAdapterHandle handle, const void* data, uint32_t size,
                                  uint32_t offset, PaxProgressCallback progress) {
    return _PaxSwqWriteFlashRegionEx(handle, data, size, offset, 0, progress);
}

// ---- ETrack id and NVM version ------------------------------------------------------------

PaxStatus _PaxSwqReadETrackId(PaxAdapterHandle handle, uint32_t* eTrackId) {
    PaxPrintDebugMessage(kFlashMask, "Entering %s\n", "_PaxSwqReadETrackId");
    if (eTrackId == nullptr) return PAX_INVALID_PARAMETER;
    const PaxStatus status = PaxReadFlash32(handle, kETrackOffset, eTrackId);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "%s: Error reading ETrackId: 0x%08x\n",
                             "_PaxSwqReadETrackId", status);
        *eTrackId = 0xDEADBEAF;
    }
    return status;
}

// The id lives inside the base configuration module, whose checksum covers it: the module is
// rewritten with the new id and its checksum brought up to date, so the device keeps a valid
// base module (a program over the old id could only clear bits of it).
PaxStatus _PaxSwqWriteETrackId(PaxAdapterHandle handle, uint32_t eTrackId) {
    std::vector<uint8_t> base(PAX_SWQ_BASE_SIZE);
    uint32_t length = PAX_SWQ_BASE_SIZE;
    PaxStatus status = _PaxSwqReadFlashData(handle, 0, base.data(), &length, nullptr);
    if (status == PAX_SUCCESS) {
        for (uint32_t i = 0; i < 4; ++i)
            base[kETrackOffset + i] = static_cast<uint8_t>(eTrackId >> (8 * i));
        uint16_t checksum = 0;
        const uint32_t active =
            _PaxSwqIsBankAActive(handle) ? PAX_SWQ_MODULE_BANK_A : PAX_SWQ_MODULE_BANK_B;
        status = _PaxSwqGetBaseChecksum(handle, base.data(), active, &checksum);
        if (status == PAX_SUCCESS) {
            base[126] = static_cast<uint8_t>(checksum);
            base[127] = static_cast<uint8_t>(checksum >> 8);
            status = _PaxSwqWriteFlashRegion(handle, base.data(), PAX_SWQ_BASE_SIZE, 0, nullptr);
        }
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashMask, "%s: Error writing ETrackId: 0x%08x\n",
                             "_PaxSwqWriteETrackId", status);
    return status;
}

PaxStatus _PaxSwqGetETrackIdOffset(uint32_t* offset) {
    if (offset == nullptr) return PAX_INVALID_PARAMETER;
    *offset = kETrackOffset;
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqGetNvmVersionString(PaxAdapterHandle handle, char* text) {
    if (text == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t value = 0;
    const PaxStatus status = PaxReadFlash32(handle, 4, &value);
    if (status != PAX_SUCCESS) return status;
    std::snprintf(text, 8, "%.02x.%02x.%.01x", (value >> 16) & 0xFF, value >> 24,
                  (value >> 8) & 0xF);
    return PAX_SUCCESS;
}
