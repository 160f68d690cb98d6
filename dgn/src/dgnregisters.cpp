// Register scripts, the MAC and PHY register table cores and the block-memory pattern test.
#include "dgn/src/dgnregisters.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnrecordservices.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"

namespace {

// Runs register scripts and checks an adapter's registers, block memory and NVM. A script is
// parsed into a linked list that the node owns and is then executed in file order until a compare
// fails, with ReadMemory and WriteMemory routing each access to the memory type its line names.
// The register tables, the block-memory patterns and the EEPROM trial work without scripts and
// report mismatches by status or by count. The EEPROM trial commits to the NVM, so it runs between
// _DgnKeepOtherNvmBank, which copies the bank not booted from, and _DgnPutOtherNvmBankBack, which
// restores it.
constexpr uint32_t kInfo = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
// The parser's sscanf format repeats this number as %255s, and its word buffers hold one byte more
// for the terminating zero, so the three have to change together.
constexpr size_t kLineLength = 255;

// A name's position plus 1 is its memory code, so this table, the labels below and the DGN_SCRIPT_
// codes must keep the same order.
const char* const kMemoryNames[] = {"csr", "phy", "fifo", "eeprom", "flash", "pci", "msix"};
const char* const kMemoryLabels[] = {"CSR", "PHY", "FIFO", "EEPROM", "FLASH", "PCI", "MSIX"};

// Codes count from 1: 3 gives FIFO, while 0 and 8 give Unknown.
const char* Label(uint32_t memory) {
    return memory >= 1 && memory <= 7 ? kMemoryLabels[memory - 1] : "Unknown";
}

// The number of bits in one access. Masked compares and merges stop at this width, so mask bits
// above it have no effect.
uint32_t Width(uint32_t memory) {
    switch (memory) {
        case DGN_SCRIPT_PHY:
        case DGN_SCRIPT_EEPROM:
            return 16;
        case DGN_SCRIPT_FLASH:
            return 8;
        default:
            return 32;
    }
}

// Only the value 1 cancels, and a null pointer means the run cannot be cancelled. The atomic load
// lets a running loop see a store made by another thread.
bool Cancelled(const uint32_t* cancel) {
    return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_ACQUIRE) == 1;
}

// One access of a line's memory type. A failed access is not checked: the value is whatever the
// access left (the caller's buffer keeps its previous contents). An msix line reaches nothing.
uint32_t ReadMemory(DGN_ADAPTER_NODE* node, uint32_t memory, uint32_t offset, uint32_t previous) {
    PaxAdapterHandle h = node->AdapterHandle;
    switch (memory) {
        case DGN_SCRIPT_CSR: {
            uint32_t v = previous;
            PaxReadMacRegister32(h, offset, &v);
            return v;
        }
        // A PHY offset holds the page in its upper 16 bits and the register in its lower 16:
        // 0x00020010 is page 2, register 0x10.
        case DGN_SCRIPT_PHY: {
            // A narrow type keeps only the low bits of the previous value, so when the access
            // leaves v alone, 0x12345678 comes back as 0x5678.
            uint16_t v = static_cast<uint16_t>(previous);
            PaxReadPhyRegister16Ex(h, offset >> 16, offset & 0xFFFF, &v);
            return v;
        }
        case DGN_SCRIPT_FIFO: {
            uint32_t v = previous;
            PaxReadFifo32(h, offset, &v);
            return v;
        }
        case DGN_SCRIPT_EEPROM: {
            uint16_t v = static_cast<uint16_t>(previous);
            PaxReadEeprom16(h, offset, &v);
            return v;
        }
        case DGN_SCRIPT_FLASH: {
            uint8_t v = static_cast<uint8_t>(previous);
            PaxReadFlash8(h, offset, &v);
            return v;
        }
        // Configuration space is addressed by the node's PCI location, not through the adapter
        // handle.
        case DGN_SCRIPT_PCI: {
            uint32_t v = previous;
            PaxReadPciConfig32(node->Location, offset, &v);
            return v;
        }
        default:
            return previous;
    }
}

// The counterpart of ReadMemory, with the same packing of PHY offsets. The value is cut to the
// width of its target: 0x12345 reaches a PHY register as 0x2345. A type without a case, such as
// msix, writes nothing.
void WriteMemory(DGN_ADAPTER_NODE* node, uint32_t memory, uint32_t offset, uint32_t value) {
    PaxAdapterHandle h = node->AdapterHandle;
    switch (memory) {
        case DGN_SCRIPT_CSR:
            PaxWriteMacRegister32(h, offset, value);
            break;
        case DGN_SCRIPT_PHY:
            PaxWritePhyRegister16Ex(h, offset >> 16, offset & 0xFFFF, static_cast<uint16_t>(value));
            break;
        case DGN_SCRIPT_FIFO:
            PaxWriteFifo32(h, offset, value);
            break;
        case DGN_SCRIPT_EEPROM:
            PaxWriteEeprom16(h, offset, static_cast<uint16_t>(value));
            break;
        case DGN_SCRIPT_FLASH:
            PaxWriteFlash8(h, offset, static_cast<uint8_t>(value));
            break;
        case DGN_SCRIPT_PCI:
            PaxWritePciConfig32(node->Location, offset, value);
            break;
        default:
            break;
    }
}

// The match is exact and case-sensitive: "csr" gives 1 and "CSR" gives 0, which the parser reports
// as an unknown memory type.
uint32_t MemoryCode(const char* word) {
    for (uint32_t i = 0; i < 7; ++i)
        if (std::strcmp(word, kMemoryNames[i]) == 0) return i + 1;
    return 0;
}

// "delay" is not in this list, because the parser deals with it before it looks up a command.
uint32_t CommandCode(const char* word) {
    if (std::strcmp(word, "read") == 0) return DGN_SCRIPT_READ;
    if (std::strcmp(word, "compare") == 0) return DGN_SCRIPT_COMPARE;
    if (std::strcmp(word, "write") == 0) return DGN_SCRIPT_WRITE;
    return 0;
}

}  // namespace

// ---- Scripts ------------------------------------------------------------------------------------

PaxStatus _DgnAddRegisterScriptLine(DGN_ADAPTER_NODE* node, uint32_t command, uint32_t memory,
                                    uint32_t offset, uint32_t value, uint32_t mask, int32_t line) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    // The node's list owns the record, and _DgnFreeRegisterScript deletes it.
    auto* record =
        new (std::nothrow) DGN_SCRIPT_LINE{command, memory, offset, value, mask, line, nullptr};
    if (record == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    // tail points at the link to fill, which is the node's own pointer while the list is empty, so
    // the first line needs no special case. Appending at the end keeps the file order that
    // execution depends on.
    DGN_SCRIPT_LINE** tail = &node->RegisterScript;
    while (*tail != nullptr) tail = &(*tail)->Next;
    *tail = record;
    PaxPrintDebugMessage(kInfo, "Adding Line %3d) %d, %d, 0x%x, 0x%x, Mask 0x%x\n", line, command,
                         memory, offset, value, mask);
    return PAX_SUCCESS;
}

PaxStatus _DgnFreeRegisterScript(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_SUCCESS;
    DGN_SCRIPT_LINE* line = node->RegisterScript;
    while (line != nullptr) {
        // The link has to be read before the record that holds it is deleted.
        DGN_SCRIPT_LINE* next = line->Next;
        delete line;
        line = next;
    }
    // Leaves an empty list, so the node can take another script and a second call finds nothing to
    // free.
    node->RegisterScript = nullptr;
    return PAX_SUCCESS;
}

// Appends to whatever list the node already has. Lines added before a failing one stay there, so a
// caller that gives up on the script still has to free it. failing is written only on an error and
// then holds the number of the line at fault.
PaxStatus _DgnParseRegisterScript(DGN_ADAPTER_NODE* node, std::FILE* file, uint32_t* failing) {
    if (node == nullptr || file == nullptr) return PAX_INVALID_PARAMETER;
    // Room for 255 characters, the newline and the terminating zero.
    char text[kLineLength + 2];
    int32_t number = 0;
    PaxStatus result = PAX_SUCCESS;
    while (result == PAX_SUCCESS && std::fgets(text, sizeof text, file) != nullptr) {
        // A line longer than the limit reads on as the next line, as it always has.
        ++number;
        const char first = text[0];
        // Comment and blank lines are counted before they are skipped, so reported numbers include
        // them. A line that starts with a space or tab is skipped whole, even when a command
        // follows.
        if (first == '#' || first == '\n' || first == '\r' || first == ' ' || first == '\t' ||
            first == 0)
            continue;
        // Failure is the default from here on: each break below leaves with it, and only adding
        // the line to the list replaces it.
        result = _DgnMakeStatus(DGN_SCRIPT_SYNTAX_ERROR);
        char command[kLineLength + 1] = {}, memory[kLineLength + 1] = {},
                                   ignored[kLineLength + 1] = {};
        unsigned offset = 0, value = 0, mask = 0;
        // Offset, value and mask are hexadecimal, with or without 0x, and the count stops at the
        // first word that does not convert. "write phy 20010 8000 mask ff00" gives 6 words, the
        // fifth of which is read and dropped; without its last two words it gives 4, and no mask
        // applies.
        const int words = std::sscanf(text, "%255s %255s %x %x %255s %x", command, memory, &offset,
                                      &value, ignored, &mask);
        if (words < 2) break;
        if (words == 2) {
            if (std::strcmp(command, "delay") != 0) {
                PaxPrintDebugMessage(kFailure, "Unknown command '%s' at line %d\n", command,
                                     number);
                break;
            }
            // A delay is decimal, unlike the other numbers: "delay 50" waits 50 microseconds, not
            // 80. Text that does not start with a number gives 0.
            result =
                _DgnAddRegisterScriptLine(node, DGN_SCRIPT_DELAY, DGN_SCRIPT_CSR, 0,
                                          static_cast<uint32_t>(std::strtoul(memory, nullptr, 10)),
                                          DGN_SCRIPT_NO_MASK, number);
            continue;
        }
        // Three words mean that the value is missing or unreadable, five that the mask is. A read
        // line therefore needs a value as well, although execution makes no use of it.
        if (words == 3 || words == 5) {
            // Cut at the line end, so that the closing quote stays on the same log line.
            text[std::strcspn(text, "\r\n")] = 0;
            PaxPrintDebugMessage(kFailure, "General syntax error at line %d: '%s'\n", number, text);
            break;
        }
        const uint32_t c = CommandCode(command);
        if (c == 0) {
            PaxPrintDebugMessage(kFailure, "Unknown command '%s' at line %d\n", command, number);
            break;
        }
        const uint32_t m = MemoryCode(memory);
        if (m == 0) {
            PaxPrintDebugMessage(kFailure, "Unknown memory type '%s' at line %d\n", memory, number);
            break;
        }
        // Success here lets the loop go on to the next line, while a failed allocation ends it
        // with this line's number.
        result = _DgnAddRegisterScriptLine(node, c, m, offset, value,
                                           words == 6 ? mask : DGN_SCRIPT_NO_MASK, number);
    }
    if (result != PAX_SUCCESS && failing != nullptr) *failing = static_cast<uint32_t>(number);
    return result;
}

// Runs the lines in order and returns at the first failed compare, so the writes and delays behind
// it are not carried out. The three outputs are optional and written only in that case. A line
// with an unknown command is logged and passed over.
PaxStatus _DgnExecuteRegisterScript(DGN_ADAPTER_NODE* node, uint32_t* failingOffset,
                                    uint32_t* valueRead, uint32_t* failingLine) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t value = 0;  // the read buffer: an access that fails leaves it as it was
    for (DGN_SCRIPT_LINE* l = node->RegisterScript; l != nullptr; l = l->Next) {
        const uint32_t width = Width(l->MemoryType);
        switch (l->Command) {
            case DGN_SCRIPT_DELAY:
                PaxPrintDebugMessage(kInfo, "Line %d: Delay %d microseconds\n", l->LineNumber,
                                     l->Value);
                PaxSleepMicroseconds(l->Value);
                break;
            case DGN_SCRIPT_WRITE: {
                uint32_t written = l->Value;
                // A masked write first reads the old contents and changes only the masked bits:
                // value 0x05 under mask 0x0F over an old 0x32 writes 0x35. A write without a mask
                // does no read, which spares registers that react to being read.
                if (l->Mask != DGN_SCRIPT_NO_MASK) {
                    value = ReadMemory(node, l->MemoryType, l->Offset, value);
                    written = _DgnMergeBitsUnderMask(value, l->Value, l->Mask, width);
                }
                WriteMemory(node, l->MemoryType, l->Offset, written);
                PaxPrintDebugMessage(kInfo, "Line %d: Wrote %s offset 0x%x = 0x%x\n", l->LineNumber,
                                     Label(l->MemoryType), l->Offset, written);
                break;
            }
            case DGN_SCRIPT_READ:
                value = ReadMemory(node, l->MemoryType, l->Offset, value);
                PaxPrintDebugMessage(kInfo, "Line %d: Read 0x%x from %s register 0x%x",
                                     l->LineNumber, value, Label(l->MemoryType), l->Offset);
                break;
            case DGN_SCRIPT_COMPARE: {
                value = ReadMemory(node, l->MemoryType, l->Offset, value);
                PaxPrintDebugMessage(kInfo,
                                     "Line %d: Comparing value 0x%x against 0x%x from %s register "
                                     "0x%x...\n",
                                     l->LineNumber, value, l->Value & l->Mask, Label(l->MemoryType),
                                     l->Offset);
                // Without a mask all 32 bits are compared, so an expected value wider than the
                // memory cannot match: a 16-bit PHY read never equals 0x12345. With a mask, only
                // the masked bits within the width count.
                const bool pass = l->Mask == DGN_SCRIPT_NO_MASK
                                      ? value == l->Value
                                      : _DgnCompareBitsUnderMask(value, l->Value, l->Mask, width);
                if (pass) {
                    PaxPrintDebugMessage(kInfo, "PASS\n");
                    break;
                }
                if (failingOffset != nullptr) *failingOffset = l->Offset;
                if (valueRead != nullptr) *valueRead = value;
                if (failingLine != nullptr) *failingLine = static_cast<uint32_t>(l->LineNumber);
                PaxPrintDebugMessage(kFailure,
                                     "Line %d: Compare failed! Read 0x%x. Expected 0x%x\n",
                                     l->LineNumber, value, l->Value);
                return _DgnMakeStatus(DGN_REGISTER_TEST_FAILED);
            }
            default:
                PaxPrintDebugMessage(kInfo, "Line %d: Unknown operation %d\n", l->LineNumber,
                                     l->Command);
                break;
        }
    }
    return PAX_SUCCESS;
}

// Tests from the lowest bit up and logs only the first mismatch. Under mask 0xF0 a read of 0x12
// matches 0x10, because bit 1 lies outside the mask, and a mask of 0 matches anything.
bool _DgnCompareBitsUnderMask(uint32_t read, uint32_t expected, uint32_t mask, uint32_t width) {
    for (uint32_t bit = 0; bit < width && bit < 32; ++bit) {
        const uint32_t b = 1u << bit;
        if ((mask & b) != 0 && (read & b) != (expected & b)) {
            PaxPrintDebugMessage(kFailure, "Bit %d mismatch error\n", bit);
            return false;
        }
    }
    return true;
}

uint32_t _DgnMergeBitsUnderMask(uint32_t old, uint32_t value, uint32_t mask, uint32_t width) {
    // Shifting a 32-bit value by 32 is undefined in C++, so the full width is a case of its own. A
    // width of 16 gives 0xFFFF, which drops merged bits the memory cannot hold.
    const uint32_t below = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    return ((value & mask) | (old & ~mask)) & below;
}

// ---- Register tables ----------------------------------------------------------------------------

PaxStatus _DgnTestRegisterTable(PaxAdapterHandle* handle, DGN_REGISTER_TEST_ENTRY* rows,
                                uint32_t count, uint32_t* cancel) {
    // Null rows are accepted for a count of 0, and such a table passes.
    if (handle == nullptr || (rows == nullptr && count != 0)) return PAX_INVALID_PARAMETER;
    PaxStatus result = PAX_SUCCESS;
    // A mismatch does not stop the table, so one run logs all the rows that fail. A cancel ends it
    // with the result reached so far.
    for (uint32_t i = 0; i < count && !Cancelled(cancel); ++i) {
        DGN_REGISTER_TEST_ENTRY& r = rows[i];
        if (r.Write == 1) {
            // A WriteValue of 0 stands for the mask itself: mask 0xFFFF with write mask 0x0FF0
            // then writes 0x0FF0.
            PaxWriteMacRegister32(*handle, r.Offset,
                                  (r.WriteValue != 0 ? r.WriteValue : r.Mask) & r.WriteMask);
            PaxSleepMicroseconds(r.Delay);
        }
        // A row marked as passed is not read again, so running the same table once more checks
        // only the rows still open. The write above is made even so.
        if (r.Passed != 0) continue;
        PaxReadMacRegister32(*handle, r.Offset, &r.ReadValue);
        // Expected is compared with the masked value, so a row whose Expected has bits outside
        // Mask cannot pass.
        if ((r.ReadValue & r.Mask) == r.Expected) {
            r.Passed = 1;
            continue;
        }
        r.Passed = 0;
        PaxPrintDebugMessage(kFailure,
                             "Offset 0x%08x not expected value. Expected/Masked = 0x%08x/0x%08x, "
                             "Register = 0x%08x\n",
                             r.Offset, r.Expected, r.ReadValue & r.Mask, r.ReadValue);
        result = _DgnMakeStatus(DGN_REGISTER_TEST_FAILED);
    }
    return result;
}

PaxStatus _DgnTestPhyRegisterTable(PaxAdapterHandle* handle, DGN_PHY_REGISTER_TEST_ENTRY* rows,
                                   uint32_t count, uint32_t* cancel) {
    if (handle == nullptr || (rows == nullptr && count != 0)) return PAX_INVALID_PARAMETER;
    const PaxStatus failed = _DgnMakeStatus(DGN_REGISTER_TEST_FAILED);
    PaxStatus result = PAX_SUCCESS;
    // A failed access to set up or read a row ends the table at once, while a mismatch only marks
    // the row and goes on. Unlike in the MAC table, Passed is judged afresh on each run.
    for (uint32_t i = 0; i < count && !Cancelled(cancel); ++i) {
        DGN_PHY_REGISTER_TEST_ENTRY& r = rows[i];
        // The same packing as a script's PHY offset: 0x00030011 is page 3, register 0x11.
        const uint32_t page = r.Register >> 16, reg = r.Register & 0xFFFF;
        if (r.Write == 1) {
            // The old value is needed for the restore at the end of the row, so the register is
            // not written when it cannot be read.
            if (PaxReadPhyRegister16Ex(*handle, page, reg, &r.Saved) != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFailure, "Can't read PHY register %x.%04x initial value.\n",
                                     page, reg);
                r.Passed = 0;
                return failed;
            }
            if (PaxWritePhyRegister16Ex(*handle, page, reg,
                                        static_cast<uint16_t>(r.Mask & r.WriteMask)) !=
                PAX_SUCCESS) {
                PaxPrintDebugMessage(kFailure, "Can't write PHY register %x.%04x.\n", page, reg);
                r.Passed = 0;
                return failed;
            }
            PaxSleepMicroseconds(r.Delay);
        }
        uint16_t read = 0;
        if (PaxReadPhyRegister16Ex(*handle, page, reg, &read) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure, "Can't read PHY register %x.%04x.\n", page, reg);
            r.Passed = 0;
            return failed;
        }
        if ((read & r.Mask) == r.Expected) {
            r.Passed = 1;
        } else {
            r.Passed = 0;
            PaxPrintDebugMessage(kFailure,
                                 "Offset %x.%04x not expected value. Expected/Masked = "
                                 "0x%04x/0x%04x, Register = 0x%04x\n",
                                 page, reg, r.Expected, read & r.Mask, read);
            result = failed;
        }
        // The old value goes back after a mismatch as well as after a match. A failed restore
        // fails a row that had matched.
        if (r.Write == 1 && PaxWritePhyRegister16Ex(*handle, page, reg, r.Saved) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure, "Can't write PHY register %x.%04x initial value.\n",
                                 page, reg);
            r.Passed = 0;
            result = failed;
        }
    }
    return result;
}

// ---- Block memory -------------------------------------------------------------------------------

uint32_t _DgnBlockMemoryTest(DGN_ADAPTER_NODE* node, uint32_t first, uint32_t start,
                             uint32_t patternMask, uint32_t count, uint32_t stride,
                             uint32_t* cancel) {
    if (node == nullptr) return 0;
    uint32_t mismatches = 0;
    // Each address is written and read back before the next one is touched, and the value written
    // stays there. With first 0x5000, stride 4 and count 3 the addresses are 0x5000, 0x5004 and
    // 0x5008.
    for (uint32_t i = 0; i < count && !Cancelled(cancel); ++i) {
        const uint32_t address = first + i * stride;
        PaxWriteMacRegister32(node->AdapterHandle, address, start);
        uint32_t read = 0;
        PaxReadMacRegister32(node->AdapterHandle, address, &read);
        // Bits outside patternMask may read back as anything, which allows for registers that do
        // not implement all 32 bits.
        if ((read & patternMask) == (start & patternMask)) continue;
        ++mismatches;
        PaxPrintDebugMessage(kFailure, "_DgnBlockMemoryTest:\n");
        PaxPrintDebugMessage(kFailure, "Error occurred at address: %lX\n",
                             static_cast<unsigned long>(address));
        PaxPrintDebugMessage(kFailure, "Index:  %d\n", i);
        PaxPrintDebugMessage(kFailure, "StartValue:  %lX\n", static_cast<unsigned long>(start));
        PaxPrintDebugMessage(kFailure, "PatternMask: %lX\n",
                             static_cast<unsigned long>(patternMask));
        PaxPrintDebugMessage(kFailure, "ReadValue:   %lX\n", static_cast<unsigned long>(read));
        PaxPrintDebugMessage(kFailure, "(StartValue & PatternMask): %lX\n",
                             static_cast<unsigned long>(start & patternMask));
    }
    return mismatches;
}

// Makes up to 50 runs, ten rounds of five patterns, and stops after the first run with a mismatch,
// so the count returned comes from that run alone. Without a mismatch, or when cancelled before
// one, it returns 0.
uint32_t _DgnRunBlockMemoryPatterns(DGN_ADAPTER_NODE* node, uint32_t first, uint32_t patternMask,
                                    uint32_t valueMask, uint32_t count, uint32_t* cancel) {
    _DgnSeedRandom();
    uint32_t patterns[5] = {0x5A5A5A5A, 0xA5A5A5A5, 0, 0, 0xFFFFFFFF};
    uint32_t total = 0;
    for (uint32_t run = 0; run < 50 && !Cancelled(cancel); ++run) {
        const uint32_t index = run % 5;
        // The third pattern is drawn anew in each round. Each half scales one random draw, so that
        // 32767 becomes 65533, and the low half is masked to keep it out of the high one.
        if (index == 2) {
            const uint32_t high = static_cast<uint32_t>(_DgnRandom()) * 65535u / 32768u;
            const uint32_t low = static_cast<uint32_t>(_DgnRandom()) * 65535u / 32768u;
            patterns[2] = high << 16 | (low & 0xFFFF);
        }
        PaxPrintDebugMessage(kInfo, "Running pattern test with pattern 0x%08x\n", patterns[index]);
        // valueMask limits the bits that are written, patternMask those that are compared. The
        // stride of 4 steps from one 32-bit register to the next.
        total += _DgnBlockMemoryTest(node, first, valueMask & patterns[index], patternMask, count,
                                     4, cancel);
        if (total != 0) {
            PaxPrintDebugMessage(kFailure, "Error count at %d, quitting test\n", total);
            break;
        }
    }
    return total;
}

// ---- The bank a commit writes ------------------------------------------------------------------

namespace {

// Uses the family's own reader when there is one, otherwise 32-bit flash reads. That loop stores
// four bytes at a time, so size has to be a multiple of 4, which _DgnKeepOtherNvmBank checks
// before a bank is read.
PaxStatus ReadBank(PaxAdapterHandle h, const DGN_NVM_BANKS& banks, uint32_t offset, uint32_t size,
                   uint8_t* bytes) {
    if (banks.Read != nullptr) return banks.Read(h, offset, size, bytes);
    for (uint32_t at = 0; at < size; at += 4) {
        uint32_t value = 0;
        const PaxStatus status = PaxReadFlash32(h, offset + at, &value);
        if (status != PAX_SUCCESS) return status;
        std::memcpy(bytes + at, &value, 4);
    }
    return PAX_SUCCESS;
}

// A family that writes regions of its flash writes the bank through that; one that erases
// regions and writes words has the bank erased and its words that are not erased written.
// Others (a flash that only the adapter's firmware writes) give software no way back.
bool RegionWrite(PaxAdapterHandle h) {
    return PaxGetAdapterStructure(h)->Slots.WriteFlashRegion != nullptr;
}
bool WordWrites(PaxAdapterHandle h) {
    // An erase slot may hold the not-supported routine instead of null, so both are ruled out
    // before erasing is relied on.
    const PaxDispatchSlots& slots = PaxGetAdapterStructure(h)->Slots;
    return slots.EraseFlashRegion != nullptr &&
           slots.EraseFlashRegion != _PaxEraseFlashRegionNotSupported &&
           slots.WriteFlash16 != nullptr;
}

// Needs a handle for which RegionWrite or WordWrites holds, as _DgnKeepOtherNvmBank makes sure
// before it keeps a bank. On the word path, the first failed write ends the loop and leaves the
// rest of the bank erased.
PaxStatus WriteBank(PaxAdapterHandle h, uint32_t offset, uint32_t size, const uint8_t* bytes) {
    if (RegionWrite(h)) return PaxWriteFlashRegion(h, bytes, size, offset, nullptr);
    PaxStatus status = PaxEraseFlashRegion(h, offset, size);
    for (uint32_t at = 0; at < size && status == PAX_SUCCESS; at += 2) {
        // Words are put together low byte first: bytes 34 12 form 0x1234. A word of 0xFFFF needs
        // no write, since erased flash already reads as ones.
        const uint16_t word = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
        if (word != 0xFFFF) status = PaxWriteFlash16(h, offset + at, word);
    }
    return status;
}

}  // namespace

PaxStatus _DgnKeepOtherNvmBank(PaxAdapterHandle handle, const DGN_NVM_BANKS* banks,
                               DGN_KEPT_BANK* kept) {
    // kept is emptied before anything else, so after a failure or on an adapter this does not
    // apply to, _DgnPutOtherNvmBankBack finds no bytes and does nothing.
    if (kept == nullptr) return PAX_INVALID_PARAMETER;
    *kept = DGN_KEPT_BANK{};
    if (!PAX_VALID_HANDLE(handle) || banks == nullptr || banks->BootBank == nullptr ||
        banks->Size == 0 || banks->Size % 4 != 0 || (!RegionWrite(handle) && !WordWrites(handle)))
        return PAX_SUCCESS;
    // Any nonzero answer counts as bank 1. With First 0x1000 and Size 0x2000, booting from bank 0
    // selects offset 0x3000 and booting from bank 1 selects 0x1000.
    const uint32_t boot = banks->BootBank(handle) != 0 ? 1 : 0;
    const uint32_t offset = banks->First + (boot == 0 ? banks->Size : 0);
    // The pointer frees the copy when the read fails. On success release() hands it to kept, and
    // from then on _DgnPutOtherNvmBankBack has to free it.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[banks->Size]);
    if (bytes == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    const PaxStatus status = ReadBank(handle, *banks, offset, banks->Size, bytes.get());
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure,
                             "The NVM bank at flash offset 0x%x could not be read: 0x%08x (%s)\n",
                             offset, status, PaxGetStatusCodeText(status));
        return status;
    }
    *kept = DGN_KEPT_BANK{boot, offset, banks->Size, bytes.release(), *banks};
    return PAX_SUCCESS;
}

PaxStatus _DgnPutOtherNvmBankBack(PaxAdapterHandle handle, DGN_KEPT_BANK* kept) {
    if (kept == nullptr || kept->Bytes == nullptr) return PAX_SUCCESS;
    // kept is emptied before any step that can fail, and the bytes pass to a unique_ptr. The copy
    // is thus freed once on each path, and a second call does nothing.
    const DGN_KEPT_BANK bank = *kept;
    *kept = DGN_KEPT_BANK{};
    const std::unique_ptr<uint8_t[]> bytes(bank.Bytes);
    // A test that ended on the other bank (a commit that went wrong half-way) has the adapter
    // booting from the bank that was kept: that one stays as it is.
    if (!PAX_VALID_HANDLE(handle) || (bank.Banks.BootBank(handle) != 0 ? 1u : 0u) != bank.Boot) {
        PaxPrintDebugMessage(kFailure,
                             "The adapter boots from the NVM bank at flash offset 0x%x now: it is "
                             "left as it is\n",
                             bank.Offset);
        return PAX_SUCCESS;
    }
    // Used twice: first for the contents that decide whether a write is needed, then for the
    // read-back that checks it.
    const std::unique_ptr<uint8_t[]> now(new (std::nothrow) uint8_t[bank.Size]);
    if (now == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    PaxStatus status = ReadBank(handle, bank.Banks, bank.Offset, bank.Size, now.get());
    // Only a bank that holds other bytes now is written: each write costs the part an erase.
    if (status == PAX_SUCCESS && std::memcmp(now.get(), bytes.get(), bank.Size) == 0)
        return PAX_SUCCESS;
    // A failed read skips the write and goes on to the message at the end, so the bank is not
    // rewritten without knowing what it holds.
    if (status == PAX_SUCCESS) status = WriteBank(handle, bank.Offset, bank.Size, bytes.get());
    // A region the family keeps software out of (a restricted flash) stays as the commits left
    // it.
    if (status == PAX_FLASH_REGION_PROTECTED) {
        PaxPrintDebugMessage(kInfo,
                             "The NVM bank at flash offset 0x%x is protected: it is left as the "
                             "commits left it\n",
                             bank.Offset);
        return PAX_SUCCESS;
    }
    // The bank is read again because a write that reports success can still leave other bytes
    // behind; a difference becomes PAX_FLASH_WRITE_FAILED.
    if (status == PAX_SUCCESS)
        status = ReadBank(handle, bank.Banks, bank.Offset, bank.Size, now.get());
    if (status == PAX_SUCCESS && std::memcmp(now.get(), bytes.get(), bank.Size) != 0)
        status = PAX_FLASH_WRITE_FAILED;
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFailure,
                             "The NVM bank at flash offset 0x%x could not be given back as the "
                             "test found it: 0x%08x (%s)\n",
                             bank.Offset, status, PaxGetStatusCodeText(status));
    return status;
}

// ---- EEPROM write trial -------------------------------------------------------------------------

PaxStatus _DgnTestEepromWordWrite(DGN_ADAPTER_NODE* node, const char* entering,
                                  const DGN_NVM_BANKS* banks) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    constexpr uint16_t kWord = 0x30, kTrial = 0xDEAD;
    PaxAdapterHandle h = node->AdapterHandle;
    // Every failure past the null check is returned as this one status, and the underlying cause
    // appears only in the log.
    const PaxStatus failed = _DgnMakeStatus(DGN_EEPROM_TEST_FAILED);
    PaxStatus result = PAX_SUCCESS;
    PaxPrintDebugMessage(kInfo | PAX_DEBUG_SDK_FUNCTION, "%s", entering);
    // On an NVM of two banks the trial's commit goes to the bank the adapter does not boot from,
    // and the restore's commit back to the one it booted from, which then holds what it held:
    // the trial word stays in the other bank only. That bank is given back from a copy, with one
    // erase and program of that bank alone, rather than by two more commits, which would cost
    // an erase and program of each bank and still leave the other bank holding this image in
    // place of what it held (an erased bank, or the image an update left to fall back on).
    DGN_KEPT_BANK kept{};
    const PaxStatus keep = _DgnKeepOtherNvmBank(h, banks, &kept);
    // Nothing has been written at this point, so a bank that cannot be copied ends the test with
    // the NVM unchanged.
    if (keep != PAX_SUCCESS) return failed;
    uint16_t saved = 0, read = 0;
    // The word is read back from where the writes went (on a Shadow RAM part, the Shadow RAM),
    // so a commit to the NVM that failed (a part that lost power or went busy for good
    // part-way) would still read back right: the test passed with the NVM left half committed,
    // booting from a bank that holds the trial word. The commit's own status fails the test.
    const auto commit = [&](uint16_t value) {
        // A failed commit is noted in result and does not end the test, so the original word is
        // still written back and committed after a trial that went wrong.
        const PaxStatus status = PaxUpdateEepromChecksum(h);
        if (status == PAX_SUCCESS) return;
        PaxPrintDebugMessage(kFailure,
                             "Eeprom write test failed. Word 0x%04x (0x%04x) could not be "
                             "committed to the NVM: 0x%08x (%s)\n",
                             kWord, value, status, PaxGetStatusCodeText(status));
        result = failed;
    };
    // Has to come before the trial write, because the restore below depends on this value.
    PaxReadEeprom16(h, kWord, &saved);
    PaxWriteEeprom16(h, kWord, kTrial);
    commit(kTrial);
    PaxSleepMilliseconds(100);
    PaxReadEeprom16(h, kWord, &read);
    if (read != kTrial) {
        PaxPrintDebugMessage(kFailure, "Eeprom write test failed. Wrote 0x%04x and read 0x%04x\n",
                             kTrial, read);
        result = failed;
    }
    PaxWriteEeprom16(h, kWord, saved);
    commit(saved);
    PaxSleepMilliseconds(100);
    // Cleared so that the trial word left from the first read-back cannot be taken for the result
    // of this read.
    read = 0;
    PaxReadEeprom16(h, kWord, &read);
    if (read != saved) {
        PaxPrintDebugMessage(kFailure,
                             "Eeprom write test failed. Wrote 0x%04x and read 0x%04x. Eeprom PXE "
                             "word 0x%04x may be corrupted.\n",
                             saved, read, kWord);
        result = failed;
    }
    // Has to follow the second commit: until then a two-bank adapter boots from the bank that was
    // copied, and the call would leave that bank alone. A failure here fails the test even when
    // both read-backs were right.
    if (_DgnPutOtherNvmBankBack(h, &kept) != PAX_SUCCESS) result = failed;
    return result;
}
