// Register tests of the diagnostics: register scripts (text lines that read, write, compare or
// wait on the adapter's memories, kept per record as a list), the table-driven MAC and PHY
// register test cores the families feed with their rows, and the block-memory pattern test.
#pragma once

#include <cstdint>
#include <cstdio>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

enum : uint32_t {
    DGN_SCRIPT_READ = 1,
    DGN_SCRIPT_COMPARE = 2,
    DGN_SCRIPT_WRITE = 3,
    DGN_SCRIPT_DELAY = 4,
};
enum : uint32_t {
    DGN_SCRIPT_CSR = 1,
    DGN_SCRIPT_PHY = 2,  // offset: page in bits 16-31, register in bits 0-15
    DGN_SCRIPT_FIFO = 3,
    DGN_SCRIPT_EEPROM = 4,
    DGN_SCRIPT_FLASH = 5,
    DGN_SCRIPT_PCI = 6,  // offset: the configuration dword's index
    DGN_SCRIPT_MSIX = 7,
};
constexpr uint32_t DGN_SCRIPT_NO_MASK = 0xFFFFFFFFu;

struct DGN_SCRIPT_LINE {
    uint32_t Command;
    uint32_t MemoryType;
    uint32_t Offset;
    uint32_t Value;  // for a delay: microseconds
    uint32_t Mask;   // DGN_SCRIPT_NO_MASK when the line gave none
    int32_t LineNumber;
    DGN_SCRIPT_LINE* Next;
};

struct DGN_REGISTER_TEST_ENTRY {
    uint32_t Offset;
    uint32_t Mask;
    uint32_t Expected;
    uint32_t ReadValue;  // out
    uint32_t WriteMask;
    uint32_t WriteValue;  // 0: the mask is written
    uint16_t Delay;       // microseconds after the write
    uint8_t Write;
    uint8_t Passed;  // in: non-zero skips the row; out: 1 passed, 0 failed
};

struct DGN_PHY_REGISTER_TEST_ENTRY {
    uint32_t Register;  // page in bits 16-31, register in bits 0-15
    uint16_t Mask;
    uint16_t Expected;
    uint16_t Saved;  // out: the value before the row's write
    uint16_t WriteMask;
    uint32_t Unused;
    uint16_t Delay;
    uint8_t Write;
    uint8_t Passed;  // out
};

PaxStatus _DgnParseRegisterScript(DGN_ADAPTER_NODE* node, std::FILE* file, uint32_t* line);
PaxStatus _DgnAddRegisterScriptLine(DGN_ADAPTER_NODE* node, uint32_t command, uint32_t memory,
                                    uint32_t offset, uint32_t value, uint32_t mask, int32_t line);
PaxStatus _DgnExecuteRegisterScript(DGN_ADAPTER_NODE* node, uint32_t* offset, uint32_t* value,
                                    uint32_t* line);

bool _DgnCompareBitsUnderMask(uint32_t read, uint32_t expected, uint32_t mask, uint32_t width);
uint32_t _DgnMergeBitsUnderMask(uint32_t old, uint32_t value, uint32_t mask, uint32_t width);

PaxStatus _DgnTestRegisterTable(PaxAdapterHandle* handle, DGN_REGISTER_TEST_ENTRY* rows,
                                uint32_t count, uint32_t* cancel);
PaxStatus _DgnTestPhyRegisterTable(PaxAdapterHandle* handle, DGN_PHY_REGISTER_TEST_ENTRY* rows,
                                   uint32_t count, uint32_t* cancel);

uint32_t _DgnBlockMemoryTest(DGN_ADAPTER_NODE* node, uint32_t first, uint32_t start,
                             uint32_t patternMask, uint32_t count, uint32_t stride,
                             uint32_t* cancel);
uint32_t _DgnRunBlockMemoryPatterns(DGN_ADAPTER_NODE* node, uint32_t first, uint32_t patternMask,
                                    uint32_t valueMask, uint32_t count, uint32_t* cancel);

// An NVM that keeps its Shadow RAM in two banks of its flash: a commit of the Shadow RAM writes
// the bank the adapter does not boot from and makes it the one it boots from. The tests that
// commit keep that bank first, so that they can give it back as they found it (an erased bank,
// or the image an update left there to fall back on). `First` is the flash offset of bank 0,
// bank 1 follows it; `BootBank` answers 0 or 1; `Read`, when given, reads a bank faster than
// the adapter's dword reads (size a multiple of 4).
struct DGN_NVM_BANKS {
    uint32_t First;
    uint32_t Size;  // bytes of one bank
    uint32_t (*BootBank)(PaxAdapterHandle handle);
    PaxStatus (*Read)(PaxAdapterHandle handle, uint32_t offset, uint32_t size, uint8_t* bytes);
};
struct DGN_KEPT_BANK {
    uint32_t Boot;  // the bank the adapter booted from when it was kept
    uint32_t Offset;
    uint32_t Size;  // 0: nothing kept
    uint8_t* Bytes;
    DGN_NVM_BANKS Banks;
};
// Keeps the bank the adapter does not boot from, when the family lets software write it back (a
// region write, or a region erase and word writes); keeps nothing, with 0, when it does not. A
// read that fails keeps nothing and is returned.
PaxStatus _DgnKeepOtherNvmBank(PaxAdapterHandle handle, const DGN_NVM_BANKS* banks,
                               DGN_KEPT_BANK* kept);
// Writes the kept bank back where the flash holds other bytes now, when the adapter boots from
// the bank it booted from when the bank was kept (else that bank is the one it boots from now,
// and stays); frees the copy. 0, or the status of a write that failed or does not read back.
PaxStatus _DgnPutOtherNvmBankBack(PaxAdapterHandle handle, DGN_KEPT_BANK* kept);

// The families' EEPROM write trial: word 0x30 (the boot agent's set-up word) is written with
// 0xDEAD and read back, then its old value is written back and read back, each write followed
// by a checksum update and 100 ms. 0 or "EEPROM test failed"; the old value is written back
// whatever the first read found. `entering` is the test's first line. With `banks` (an NVM that
// commits to one of two banks) the bank the trial word was committed to is given back as the
// trial found it.
PaxStatus _DgnTestEepromWordWrite(DGN_ADAPTER_NODE* node, const char* entering,
                                  const DGN_NVM_BANKS* banks);
