// The flash description that every adapter structure carries, the form of one row of the
// flash-part table, and the table itself with its look-up. The family fills the access fields
// while it opens an adapter with flash access; the identification code fills the part
// description from the table.
#pragma once

#include <cstdint>
#include <span>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// One row of the flash-part table.
struct PaxFlashIdEntry {
    uint16_t FlashId;  // first id byte << 8 | second id byte
    uint32_t Size;     // chip size in bytes; 0: not fixed by the row
    uint32_t SmallSectorSize;
    uint32_t LargeSectorSize;
    uint32_t PageSize;  // bytes one program command may carry; 0: the generic row's
    const char* Name;
    uint32_t WriteMethod;  // 0 page program, 1 word program (ProgramOpcode), 2 protected part
    uint8_t ChipEraseOpcode;
    uint8_t SmallSectorEraseOpcode;
    uint8_t LargeSectorEraseOpcode;
    uint8_t ReadOpcode;
    uint8_t ProgramOpcode;
    uint16_t WriteEnableOpcodes;  // low byte: write enable; high byte 0x50 for word-program parts
    uint8_t Unprotect;            // 1: clear the block-protect bits when the row is applied
};

// Hooks around every bit-banged serial sequence; called with the adapter structure.
typedef PaxStatus (*PaxSerialAccessHook)(void* adapter);

// The adapter's flash: its id and sizes, the ways to reach it, the applied part row and the
// flash ownership this process holds. All zero when the adapter is opened.
struct FlashInfo {
    uint16_t FlashId;
    uint32_t FlashSize;      // usable size in bytes
    uint32_t FlashChipSize;  // identified chip size in bytes
    uint64_t FlashBarAddress;
    union {
        void* FlashAddress;  // mapped flash window, null when not mapped
        uint64_t FlashAddressSlot;
    };
    uint8_t RomBarEnabled;
    uint32_t SavedRomBar;
    uint32_t SpiControlRegister;
    uint32_t SpiClockMask;
    uint32_t SpiChipSelectMask;  // bit set = part deselected
    uint32_t SpiDataRegister;
    uint32_t SpiDataOutMask;
    uint32_t SpiDataInMask;
    uint8_t SpiDataInShift;
    PaxSerialAccessHook BeginSerialAccess;
    PaxSerialAccessHook EndSerialAccess;
    uint32_t FlswControlRegister;
    uint32_t FlswDataRegister;
    uint32_t FlswCountRegister;
    PaxFlashIdEntry FlashPart;  // the applied row; Size holds the identified chip size
    uint8_t FlashPartValid;
    uint8_t ReadOwnershipHeld;
    uint8_t WriteOwnershipHeld;
    // The id a family read from its own flash-id register, before the table look-up turned an
    // unknown one into the generic id; 0 where the family reads none.
    uint16_t RawFlashId;
};

// ---- The flash-part table -----------------------------------------------------------------

// The id of row 0, the generic part that unknown ids fall back to.
constexpr uint16_t PAX_FLASH_ID_GENERIC = 0xFDFD;
// The serial part whose size the region erase and the image writers restrict.
constexpr uint16_t PAX_FLASH_ID_S25FL128S = 0x0120;

// WriteMethod of a row.
constexpr uint32_t PAX_FLASH_WRITE_PAGE_PROGRAM = 0;
constexpr uint32_t PAX_FLASH_WRITE_WORD_PROGRAM = 1;
constexpr uint32_t PAX_FLASH_WRITE_PROTECTED = 2;

// The serial and parallel parts of outside flash makers, searched from row 0 upwards. The table's
// own file alone knows how many rows it has, so that a new part compiles that file only.
extern const PaxFlashIdEntry PaxFlashIdTable[];
std::span<const PaxFlashIdEntry> PaxFlashParts();
// The bytes one program command may carry on the part a row describes: its page, or for a row
// without one (a family's own description of its flash) the generic row's.
uint32_t PaxFlashPageSize(const PaxFlashIdEntry& part);

// TRUE with *row pointing at the first row whose id is *id. Otherwise *id becomes 0xFDFD, *row
// points at row 0 and the answer is FALSE. Both pointers are required (FALSE otherwise).
bool PaxGetFlashInfoById(uint16_t* id, const PaxFlashIdEntry** row);
// The row and chip size of a serial part from its three JEDEC id bytes (maker, type, capacity):
// the look-up of maker << 8 | type, narrowed by the capacity byte for the two family ids that
// name their parts only with it. The size is the row's, else taken from the capacity byte.
// TRUE when the table knows the part; *id and *row as PaxGetFlashInfoById leaves them.
bool PaxGetFlashInfoByJedecId(const uint8_t answer[3], uint32_t* size, uint16_t* id,
                              const PaxFlashIdEntry** row);

struct PaxAdapterStructure;
// Applies a row to the adapter: its id, the chip size, the row (with the chip size in its Size
// column) and FlashPartValid 1; clears the block protection when the row asks for it. FlashSize
// is the caller's. 1 for a null structure or row; the handle is not checked.
PaxStatus PaxSetFlashInfo(PaxAdapterStructure* adapter, const PaxFlashIdEntry* row,
                          uint32_t chipSize);
// Clears the block-protect bits through the SerialFlashWriteStatusRegister slot when the applied
// row asks for it, then waits 10 ms.
void _PaxSerialFlashUnprotect(PaxAdapterHandle handle);
// Identifies a byte-wide flash part by its JEDEC autoselect command through the flash byte
// slots. 0 (also for an unknown id, whose size is 0), or 1 when an out pointer is null.
PaxStatus _PaxGetFlashIdAndSize(PaxAdapterHandle handle, uint32_t* size, uint16_t* id);
// The size of a byte-wide part in bytes; 0 for an id it does not know.
uint32_t _PaxGetParallelFlashSize(uint16_t id);
