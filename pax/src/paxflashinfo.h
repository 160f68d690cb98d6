// The flash description that every adapter structure carries, and the form of one row of the
// flash-part table. The family fills the access fields while it opens an adapter with flash
// access; the identification code fills the part description from the table.
#pragma once

#include <cstdint>

#include "pax/src/paxtypes.h"

// One row of the flash-part table.
struct PaxFlashIdEntry {
    uint16_t FlashId;  // first id byte << 8 | second id byte
    uint32_t Size;     // chip size in bytes; 0: not fixed by the row
    uint32_t SmallSectorSize;
    uint32_t LargeSectorSize;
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
};
