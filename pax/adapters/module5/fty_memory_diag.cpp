// The 40 GbE family's EEPROM, register, Shadow RAM and NVM auto-load tests.
#include "pax/adapters/module5/fty_memory_diag.h"

#include <cstring>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_diag.h"
#include "chipcode/fty/fty_nvm.h"
#include "dgn/src/dgnregisters.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/adapters/module5/fty_osdep.h"
#include "pax/adapters/module5/fty_port.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// Runs the hardware tests of one port and turns each outcome into a PaxStatus, either passed on
// from a called function or built with _DgnMakeStatus. The test entries take a node and use its
// adapter handle; those that need the chip code's hardware structure first check that the adapter
// belongs to this family. The register test chains three parts under one cancel word: the mapped
// registers, the same table through the admin queue, then the PHY rows. The EEPROM and admin queue
// tests send their queries between setting and restoring the PF context. The Shadow RAM and
// auto-load tests work from flash and EEPROM words instead.
constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kEntry = PAX_DEBUG_SDK_FUNCTION;
constexpr uint32_t kSummary = PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
// Size of the row array on the stack of _DgnFtyTestPhyRegisters. FillPhyRows is given no bound, so
// this must stay at least as large as the longest row list, which is kFullRows with 13 entries.
constexpr uint32_t kMaxPhyRows = 20;
// The auto-load check passes with up to and including 24 differing registers; the 25th makes it
// fail.
constexpr uint32_t kAllowedMismatches = 24;
constexpr uint16_t kGlobalResetModule = 0x3B;
constexpr uint16_t kCoreResetModule = 0x3C;
// Indexed by a field of an auto-load structure's control word. Type 2 structures use a two-bit
// index and so reach only 4, 32, 128 and 0; types 3 and 4 use three bits and reach all eight
// entries.
constexpr uint32_t kStrides[8] = {4, 32, 128, 0, 2, 4, 8, 16};
constexpr uint16_t kAqLoopback = 0x0803;
constexpr uint32_t kAqTestRingLength = 2;
constexpr uint32_t kAqEventPollMs = 100;
constexpr uint32_t kAqEventBudgetMs = 80000;

// Compares the adapter's release slot with this family's own function before handing out the
// private block, so that another family's private data is not read as a PaxFtyAdapter. Callers
// have to handle the null answer.
PaxFtyAdapter* Block(PaxAdapterHandle h) {
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    if (adapter == nullptr || adapter->Slots.ReleaseAdapter != _PaxFtyReleaseAdapter)
        return nullptr;
    return _PaxFtyPrivateOf(h);
}

// Answers 0 for a handle without an adapter structure, so FillPhyRows can be called without a
// check of its own.
uint16_t DeviceId(PaxAdapterHandle h) {
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    return adapter != nullptr ? adapter->DeviceId : 0;
}

// The PHY rows by device id: (device.register, mask, expected, write value; 0: read only).
struct PhyRow {
    uint32_t Register;
    uint16_t Mask;
    // In a row that writes, this is Write with Mask applied: 0xAAAA under mask 0x2FFF must read
    // back as 0x2AAA. Keep the three values consistent when adding a row.
    uint16_t Expected;
    uint16_t Write;
};
constexpr PhyRow kSingleRow[] = {{0x10002, 0xFFFF, 0x002B, 0}};
// Each written register has two rows with complementary patterns, so each bit under the mask is
// seen once as 1 and once as 0. The first row only reads.
constexpr PhyRow kFullRows[] = {
    {0x10002, 0xFFFF, 0x0154, 0},       {0x10009, 0x001F, 0x000A, 0xAAAA},
    {0x10009, 0x001F, 0x0015, 0x5555},  {0x30022, 0xFFFF, 0xAAAA, 0xAAAA},
    {0x30022, 0xFFFF, 0x5555, 0x5555},  {0x30023, 0xFFFF, 0xAAAA, 0xAAAA},
    {0x30023, 0xFFFF, 0x5555, 0x5555},  {0x4D401, 0x2FFF, 0x2AAA, 0xAAAA},
    {0x4D401, 0x2FFF, 0x0555, 0x5555},  {0x1E0103, 0xFFFF, 0xAAAA, 0xAAAA},
    {0x1E0103, 0xFFFF, 0x5555, 0x5555}, {0x1E0105, 0xFFFF, 0xAAAA, 0xAAAA},
    {0x1E0105, 0xFFFF, 0x5555, 0x5555},
};

// Picks the row list by device id and copies it into the caller's array, which must have room for
// it. A device without a list gives 0, and the PHY test then touches no row.
uint32_t FillPhyRows(uint16_t device, DGN_PHY_REGISTER_TEST_ENTRY* rows) {
    const PhyRow* from = nullptr;
    uint32_t count = 0;
    if (device == FTY_DEVID_PHYEEPROM || device == FTY_DEVID_ZORVA_BACKPLANE) {
        from = kSingleRow;
        count = 1;
    } else if (device == FTY_DEVID_VORN_1 || device == FTY_DEVID_PHYFLASH_2 ||
               device == FTY_DEVID_KELVANE_EXTERNAL_PHY) {
        from = kFullRows;
        count = sizeof kFullRows / sizeof kFullRows[0];
    }
    for (uint32_t i = 0; i < count; ++i) {
        rows[i].Register = from[i].Register;
        rows[i].Mask = from[i].Mask;
        rows[i].Expected = from[i].Expected;
        // The table core writes mask AND write mask.
        rows[i].WriteMask = from[i].Write;
        // The write flag comes from the value being nonzero, so a row in this table cannot ask for
        // a zero to be written.
        rows[i].Write = from[i].Write != 0 ? 1 : 0;
    }
    return count;
}

bool ReadWord(PaxAdapterHandle h, uint32_t offset, uint16_t* value) {
    return PaxReadEeprom16(h, offset, value) == PAX_SUCCESS;
}

// The two Shadow RAM banks at the start of the flash, each as long as the Shadow RAM module; the
// adapter boots from the first whose control word says valid.
constexpr uint32_t kShadowRamModule = 0;

// Bits 7:6 of the first flash word must read 01 for bank 0: a word of 0x1240 masks to 0x40 and
// gives 0, while 0x12C0 gives 1. A failed read gives 1 as well.
uint32_t BootBank(PaxAdapterHandle h) {
    uint16_t control = 0;
    return PaxReadFlash16(h, 0, &control) == PAX_SUCCESS && (control & 0xC0) == 0x40 ? 0 : 1;
}

// BootBank travels along as a callback, so the bank code can ask again for the current boot bank,
// which changes with each commit. The size is forced to 0 if the module size cannot be read.
DGN_NVM_BANKS Banks(PaxAdapterHandle h) {
    DGN_NVM_BANKS banks{0, 0, BootBank, nullptr};
    if (PaxGetFlashModuleSize(h, kShadowRamModule, &banks.Size) != PAX_SUCCESS) banks.Size = 0;
    return banks;
}

}  // namespace

// ---- EEPROM test --------------------------------------------------------------------------------

PaxStatus _DgnFtyTestEeprom(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_DgnFtyTestEeprom");
    PaxStopAdapter(h);
    if (Block(h) == nullptr) return _DgnMakeStatus(DGN_EEPROM_TEST_FAILED);
    // Once this succeeds, the PF context has to be restored before leaving. That is why a failed
    // check below is kept in result instead of being returned on the spot.
    const PaxStatus context = _PaxFtySetToolsAqPfContext(h);
    if (context != PAX_SUCCESS) return context;
    PaxStatus result = PAX_SUCCESS;
    fty_hw* hw = _PaxFtyHwOf(h);
    if (fty_diag_nvm_test(hw) != 0) {
        result = _DgnMakeStatus(DGN_EEPROM_TEST_FAILED);
        // The check's own answer says only that it failed: which of its two checks, and what it
        // read, is what the user acts on.
        uint16_t control = 0, stored = 0, computed = 0;
        // Reads the control word again to tell three cases apart: the word is unreadable, its
        // valid mark is missing, or the mark is there and the checksum is to blame.
        const bool read = fty_read_nvm_word(hw, 0, &control) == FTY_SUCCESS;
        if (!read) {
            PaxPrintDebugMessage(kFailure, "NVM control word 0 could not be read\n");
        } else if ((control & 0xC0) != 0x40) {
            PaxPrintDebugMessage(kFailure,
                                 "NVM control word 0 is 0x%04X: its bits 7:6 are not 01, no valid "
                                 "NVM\n",
                                 control);
        } else {
            // With the valid mark present, the checksum is what remains to explain the failure, so
            // the computed and the stored value are fetched for the message.
            fty_validate_nvm_checksum(hw, &computed);
            __fty_read_nvm_word(hw, FTY_SR_SW_CHECKSUM_WORD, &stored);
            PaxPrintDebugMessage(kFailure,
                                 "EEPROM Checksum check failed: word 0x%02X holds 0x%04X, the "
                                 "checksum of the words is 0x%04X\n",
                                 FTY_SR_SW_CHECKSUM_WORD, stored, computed);
        }
    }
    _PaxFtyRestorePfContext(h);
    return result;
}

// ---- Register test ------------------------------------------------------------------------------

PaxStatus _DgnFtyTestRegistersViaAq(DGN_ADAPTER_NODE* node, const uint32_t* cancel) {
    // Writes each pattern to each register of the table with admin queue debug commands, reads it
    // back the same way and compares it under the row's mask. The first mismatch or failed command
    // ends the test, after that register has been put back.
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Entering fty register test via AQ command\n");
    PaxPrintDebugMessage(kLine, "Stopping the adapter\n");
    PaxStopAdapter(h);
    PaxFtyAdapter* block = Block(h);
    const PaxStatus failed = _DgnMakeStatus(DGN_REGISTER_TEST_FAILED);
    if (block == nullptr) return failed;
    fty_hw* hw = &block->Hw;
    // A null pointer means the test cannot be cancelled. The word may be set from another thread,
    // hence the atomic load; only the value 1 counts as a cancel.
    const auto cancelled = [cancel] {
        return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_ACQUIRE) == 1;
    };
    // The table ends at the row whose offset is 0, so a row with that offset would hide the rows
    // after it.
    for (const fty_diag_register_row* r = FTY_REGISTER_TEST_TABLE;
         r->row.offset != 0 && !cancelled(); ++r) {
        const uint32_t count = fty_diag_row_count(hw, *r);
        for (uint32_t j = 0; j < count && !cancelled(); ++j) {
            // For example, offset 0x1000 with stride 0x80 gives 0x1100 for j = 2, and function 3
            // then works on 0x110C.
            const uint32_t address = r->row.offset + j * r->row.stride;
            // Each function reaches its own copy of the register, four bytes on per function:
            // that copy is what the patterns change, so that copy is what is put back.
            const uint32_t own = address + 4 * hw->pf_id;
            uint32_t saved = 0;
            // The old value is taken through the mapped registers, not the admin queue, and goes
            // back the same way, so the restore does not depend on the commands under test.
            PaxReadMacRegister32(h, own, &saved);
            PaxStatus status = PAX_SUCCESS;
            for (uint32_t pattern : FTY_REGISTER_TEST_PATTERNS) {
                // Bits outside the mask are written as 0 and left out of the comparison.
                const uint32_t value = pattern & r->row.mask;
                uint64_t read = 0;
                // The conditions run in order: a failed write skips the read, and the message then
                // shows a read value of 0.
                if (fty_aq_debug_register_write(hw, own, value, nullptr) != 0 ||
                    fty_aq_debug_register_read(hw, own, &read, nullptr) != 0 ||
                    (static_cast<uint32_t>(read) & r->row.mask) != value) {
                    PaxPrintDebugMessage(kFailure,
                                         "Register 0x%08x through the admin queue: wrote 0x%08x, "
                                         "read 0x%08x\n",
                                         own, value, static_cast<uint32_t>(read));
                    status = failed;
                    // Leaves only the pattern loop; returning here would skip the restore below
                    // and leave a test pattern in the register.
                    break;
                }
            }
            // Has to come before the status check, so that the register is put back after a
            // failure too.
            PaxWriteMacRegister32(h, own, saved);
            if (status != PAX_SUCCESS) return status;
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _DgnFtyTestPhyRegisters(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    // Looks up the rows for the device, switches the PHY debug mode on, runs the table and
    // switches the mode off again. A device without rows passes.
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kEntry | kLine, "Entering %s\n", "_DgnFtyTestPhyRegisters");
    DGN_PHY_REGISTER_TEST_ENTRY rows[kMaxPhyRows];
    std::memset(rows, 0, sizeof rows);
    const uint32_t count = FillPhyRows(DeviceId(h), rows);
    PaxStatus result = PAX_SUCCESS;
    if (count != 0) {
        // The rows are tried only if this call succeeds; otherwise the test fails without touching
        // a PHY register.
        if (_PaxFtySetPhyDebugMode(h, 1, 1) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure,
                                 "Can't disable link manageability for PHY registers test.\n");
            result = _DgnMakeStatus(DGN_REGISTER_TEST_FAILED);
        } else {
            PaxAdapterHandle handle = h;
            result = _DgnTestPhyRegisterTable(&handle, rows, count, cancel);
            if (result != PAX_SUCCESS)
                PaxPrintDebugMessage(kFailure, "PHY registers test failed.\n");
        }
    }
    // Runs on every path after the null check, also when the device has no rows or switching the
    // mode on failed.
    _PaxFtySetPhyDebugMode(h, 0, 0);
    return result;
}

PaxStatus _DgnFtyTestAdapterRegisters(DGN_ADAPTER_NODE* node, uint32_t* failing, uint32_t* cancel) {
    // Runs the three register parts in order and returns the first failure. A failure among the
    // mapped registers does not stop the later parts, but one through the admin queue keeps the
    // PHY part from running.
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Entering fty register test\n");
    PaxPrintDebugMessage(kLine, "Stopping the adapter\n");
    PaxStopAdapter(h);
    PaxFtyAdapter* block = Block(h);
    if (block == nullptr) return _DgnMakeStatus(DGN_REGISTER_TEST_FAILED);
    PaxStatus result = PAX_SUCCESS;
    // The chip code's table test, register by register, so that the first one that fails is
    // known and reported.
    fty_hw* hw = &block->Hw;
    // A cancel ends the test at the next register: what was tested so far stands.
    const auto cancelled = [cancel] {
        return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_ACQUIRE) == 1;
    };
    // A failure sets result, which ends this outer loop; the break below ends only the loop over
    // one row's registers.
    for (const fty_diag_register_row* r = FTY_REGISTER_TEST_TABLE;
         r->row.offset != 0 && result == PAX_SUCCESS && !cancelled(); ++r) {
        const uint32_t count = fty_diag_row_count(hw, *r);
        for (uint32_t j = 0; j < count && !cancelled(); ++j) {
            const uint32_t address = r->row.offset + j * r->row.stride;
            // Zero from the pattern check means that the register passed.
            if (fty_diag_register_patterns(hw, address, r->row.mask) == 0) continue;
            PaxPrintDebugMessage(kFailure, "Register 0x%08x failed its patterns (mask 0x%08x)\n",
                                 address, r->row.mask);
            PaxPrintDebugMessage(kSummary, "Registers test via mapped BAR failed.\n");
            // Only the mapped part reports an address. When the admin queue or PHY part is the
            // first to fail, *failing keeps what the caller put there.
            if (failing != nullptr) *failing = address;
            result = _DgnMakeStatus(DGN_REGISTER_TEST_FAILED);
            break;
        }
    }
    // Depends on the cancel word alone, not on result, so the remaining parts still run after a
    // mapped register has failed.
    bool phy = !cancelled();
    // The admin queue part is skipped, not failed, when the queue is not running.
    if (phy && block->AdminQRunning == 1) {
        const PaxStatus aq = _DgnFtyTestRegistersViaAq(node, cancel);
        if (aq != PAX_SUCCESS) {
            PaxPrintDebugMessage(kSummary, "Registers test via AQ failed.\n");
            // Keeps the earlier status if the mapped part has failed already; the PHY part below
            // does the same.
            if (result == PAX_SUCCESS) result = aq;
            phy = false;
        }
    }
    if (phy && !cancelled()) {
        const PaxStatus status = _DgnFtyTestPhyRegisters(node, cancel);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kSummary, "PHY registers test failed.\n");
            if (result == PAX_SUCCESS) result = status;
        }
    }
    // A run cut short by a cancel also ends here if nothing had failed by then, and looks the same
    // to the caller as a full pass.
    if (result == PAX_SUCCESS && failing != nullptr) *failing = 0xFFFFFFFFu;
    return result;
}

// ---- Shadow RAM ---------------------------------------------------------------------------------

PaxStatus _DgnFtyTestShadowRam(DGN_ADAPTER_NODE* node) {
    // Commits the Shadow RAM twice and checks after each commit that the valid mark of the flash's
    // first word has changed as expected. A copy of the other bank is requested before the commits
    // and handed back after them.
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    const PaxStatus failed = _DgnMakeStatus(DGN_FLASH_TEST_FAILED);
    PaxPrintDebugMessage(kLine, "Shadow RAM test: Verifying firmware status.");
    // Starts at a failing value, so only a successful call that reports 0 lets the test go on.
    uint32_t firmware = 1;
    if (PaxGetFirmwareStatus(h, &firmware) != PAX_SUCCESS || firmware != 0) {
        PaxPrintDebugMessage(kFailure, "Shadow RAM test failed: Flash not present or not valid!\n");
        return failed;
    }
    // The bank flag of the flash's first word: true when bank A does not hold the valid mark.
    auto bank = [&](bool* flag) {
        uint16_t word = 0;
        if (PaxReadFlash16(h, 0, &word) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure,
                                 "ERROR - failed to read first basic bank control word\n");
            return false;
        }
        *flag = (word & 0xC0) != 0x40;
        return true;
    };
    // The state before the commits, against which both are judged.
    bool first = false;
    if (!bank(&first)) return failed;
    // Each commit has the firmware write the Shadow RAM into the bank the adapter does not boot
    // from and boot from it: the second brings the adapter back to the bank it started on, with
    // what that bank held, and leaves the other one holding the Shadow RAM with its valid mark
    // cleared. Where the family writes the flash itself (blank and debug mode) that bank is given
    // back from a copy. Otherwise only the firmware writes this flash, and each write it makes of
    // that bank is such a commit: no commits can give back what the bank held (an erased bank
    // least of all), so it keeps what the commits leave there.
    const DGN_NVM_BANKS banks = Banks(h);
    // A size of 0 after a successful keep call means that no copy was taken, which the message
    // below reports.
    DGN_KEPT_BANK kept{};
    if (_DgnKeepOtherNvmBank(h, &banks, &kept) != PAX_SUCCESS) return failed;
    if (kept.Size == 0)
        PaxPrintDebugMessage(kLine,
                             "Shadow RAM test: the other Shadow RAM bank takes the commits; only "
                             "the firmware writes this flash, so it is not given back.\n");
    // The commits run in a lambda called at once, so a return inside it leaves only the lambda,
    // and the other bank is still given back below after a failed commit.
    const PaxStatus result = [&] {
        for (int commit = 1; commit <= 2; ++commit) {
            if (PaxUpdateEepromChecksum(h) != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFailure, "Shadow RAM test failed: Update SW XSum failed!\n");
                return failed;
            }
            // The first commit moves the adapter to the other bank, the second back.
            bool now = false;
            if (!bank(&now)) return failed;
            // The flag must differ from first after commit 1 and equal it after commit 2. Starting
            // from false, it has to read true and then false; with false after commit 1 both sides
            // differ and the test fails.
            if ((now == first) != (commit == 2)) {
                PaxPrintDebugMessage(kFailure,
                                     "Shadow RAM test failed: ShadowRAM commit failed!\n");
                return failed;
            }
        }
        return PAX_SUCCESS;
    }();
    // A failure to give the bank back outranks the result of the commits.
    if (_DgnPutOtherNvmBankBack(h, &kept) != PAX_SUCCESS) return failed;
    return result;
}

// ---- NVM auto-load ------------------------------------------------------------------------------

PaxStatus _DgnFtyVerifyNvmAutoLoadModule(PaxAdapterHandle h, uint16_t pointerWord) {
    PaxPrintDebugMessage(kLine, "%s: for module offset 0x%X\n", "_DgnFtyVerifyNvmAutoLoadModule",
                         pointerWord);
    // Follows the pointer word to the module, whose first word is its length, then walks the
    // structures behind it and compares the values of types 1 and 2 with the live registers. Other
    // types are only stepped over.
    uint16_t pointer = 0, length = 0;
    PaxStatus status = PaxReadEeprom16(h, pointerWord, &pointer);
    if (status != PAX_SUCCESS) return status;
    status = PaxReadEeprom16(h, pointer, &length);
    if (status != PAX_SUCCESS) return status;
    uint32_t errors = 0, lastRegister = 0, lastNvm = 0;
    // Joins two consecutive words, low half first: 0x5678 followed by 0x1234 gives 0x12345678.
    auto value32 = [&](uint32_t at, uint32_t* out) {
        uint16_t low = 0, high = 0;
        if (!ReadWord(h, at, &low) || !ReadWord(h, at + 1, &high)) return false;
        *out = uint32_t{high} << 16 | low;
        return true;
    };
    // Counts a mismatch instead of ending the walk, because the verdict rests on the total. It
    // also keeps the latest pair of values for the messages.
    auto compare = [&](uint32_t address, uint32_t nvm) {
        uint32_t reg = 0;
        PaxReadMacRegister32(h, address, &reg);
        lastRegister = reg;
        lastNvm = nvm;
        if (reg == nvm) return true;
        ++errors;
        return false;
    };
    // Positions count 16-bit words. They are kept in 32 bits so that a pointer near 0xFFFF cannot
    // wrap around.
    uint32_t position = uint32_t{pointer} + 1;
    const uint32_t end = uint32_t{pointer} + length;
    while (position < end) {
        uint32_t header = 0;
        uint16_t control = 0;
        // If these words cannot be read the walk stops and the mismatches so far decide, while an
        // unreadable value inside a structure returns an error. For type 1 the word at offset 2 is
        // already the low half of the value, and the control reading is ignored.
        if (!value32(position, &header) || !ReadWord(h, position + 2, &control)) break;
        // The low four bits are the type and the rest is the register address: 0x00123451 is type
        // 1 at 0x12345.
        const uint32_t type = header & 0xF, address = header >> 4;
        const uint32_t n = control >> 5;
        switch (type) {
            // One register: two header words and two value words, so the next structure starts
            // four words on.
            case 1: {
                uint32_t nvm = 0;
                if (!value32(position + 2, &nvm)) return PAX_EEPROM_READ_FAILED;
                compare(address, nvm);
                position += 4;
                break;
            }
            case 2: {
                // A control word of 0x0048 gives n = 2 and index 1, a stride of 32: the values
                // belong to address and address + 32, and the structure takes 3 + 4 = 7 words.
                const uint32_t stride = kStrides[(control >> 3) & 3];
                for (uint32_t k = 0; k < n; ++k) {
                    uint32_t nvm = 0;
                    if (!value32(position + 3 + 2 * k, &nvm)) return PAX_EEPROM_READ_FAILED;
                    if (!compare(address + k * stride, nvm))
                        PaxPrintDebugMessage(kFailure,
                                             "ERROR: auto load (%d) structure offset 0x%X to reg "
                                             "0x%X. CSR: 0x%X != NVM: 0x%X\n",
                                             k, position, address + k * stride, lastRegister, nvm);
                }
                position += 3 + 2 * n;
                break;
            }
            // Not compared, but its length must be right or the next header would be read from the
            // wrong place. Control 0x0045 gives n = 2 and index 5, so 3 + 2 * 2 * 4 = 19 words.
            case 3:
                position += 3 + 2 * n * kStrides[control & 7];
                break;
            // As type 3 with four more words for each of the n entries: the same control word
            // gives 19 + 8 = 27.
            case 4:
                position += 3 + 2 * n * kStrides[control & 7] + 2 * (2 * n);
                break;
            // An unknown type still moves the position on, so the loop always ends.
            default:
                position += 3;
                break;
        }
    }
    if (errors <= kAllowedMismatches) return PAX_SUCCESS;
    PaxPrintDebugMessage(kFailure,
                         "ERROR: auto load structure offset 0x%X. CSR: 0x%X != NVM: 0x%X\n",
                         position, lastRegister, lastNvm);
    return _DgnMakeStatus(DGN_NVM_AUTOLOAD_TEST_FAILED);
}

PaxStatus _DgnFtyVerifyNvmAutoLoad(PaxAdapterHandle h, uint32_t type) {
    PaxPrintDebugMessage(kLine, "%s: for reset type 0x%X\n", "_DgnFtyVerifyNvmAutoLoad", type);
    // Each reset type has its own pointer word, so the type given here must be that of the reset
    // that was really done.
    if (type == PAX_FTY_RESET_GLOBAL) return _DgnFtyVerifyNvmAutoLoadModule(h, kGlobalResetModule);
    if (type == PAX_FTY_RESET_CORE) return _DgnFtyVerifyNvmAutoLoadModule(h, kCoreResetModule);
    return 1;
}

PaxStatus _DgnFtyTestResetAndCheckNvmAutoLoad(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "_DgnFtyTestResetAndCheckNvmAutoLoad\n");
    // The reset has to come first, as the check is about what the registers hold right after it.
    // If it fails, its status is returned and nothing is compared.
    const PaxStatus reset = _PaxFtyResetAdapterByType(h, PAX_FTY_RESET_GLOBAL);
    if (reset != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure, "ERROR: Reset (0x%X) falied.\n", PAX_FTY_RESET_GLOBAL);
        return reset;
    }
    const PaxStatus status = _DgnFtyVerifyNvmAutoLoad(h, PAX_FTY_RESET_GLOBAL);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFailure, "ERROR: Autoload verification failed.\n");
    return status;
}

// ---- Admin queue --------------------------------------------------------------------------------

namespace {

// One loopback command of a phase: its event must come back unchanged and without an error.
bool AqLoopback(fty_hw* hw, uint32_t phase) {
    // The phase number travels in the low cookie and must return in the event, which ties the
    // answer to its phase. Commands within one phase carry the same number, so each is answered
    // before the next is sent.
    fty_aq_desc desc{};
    fty_aq_prepare_descriptor(&desc, kAqLoopback);
    desc.cookie_high = 0;
    desc.cookie_low = phase;
    if (fty_osdep_send_aq_command(hw, &desc, nullptr, 0, nullptr) != 0) return false;
    // Counts from 0 to 80000 in steps of 100, so up to 801 polls. Only the sleeps are counted;
    // time spent in the receive call comes on top.
    for (uint32_t waited = 0; waited <= kAqEventBudgetMs; waited += kAqEventPollMs) {
        // Made anew for each poll, so the opcode of an earlier event cannot be taken for a new
        // one.
        fty_arq_event_info event{};
        const int32_t status = fty_aq_receive_event(hw, &event, nullptr);
        // The first loopback event decides, good or bad. Events with other opcodes are dropped and
        // the polling goes on.
        if (event.desc.opcode == kAqLoopback)
            return status == 0 && event.desc.retval == 0 && event.desc.cookie_low == phase;
        PaxSleepMilliseconds(kAqEventPollMs);
    }
    return false;
}

}  // namespace

PaxStatus _DgnFtyTestAdminQueue(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    // Starts as a failure and becomes a success only after both phases have passed.
    PaxStatus result = PAX_AQ_COMMAND_FAILED;
    PaxPrintDebugMessage(kLine, "Starting Admin Queue test");
    PaxFtyAdapter* block = Block(h);
    if (block == nullptr) return result;
    fty_hw* hw = &block->Hw;
    // The running queue is taken down first, so that it can be set up again with the short test
    // rings.
    PaxShutdownAdminQ(h);
    PaxInitializeAdminQ(h, kAqTestRingLength);
    uint16_t major = 0, minor = 0, apiMajor = 0, apiMinor = 0;
    uint32_t build = 0;
    // The module's commands go out inside its queue's PF context.
    _PaxFtySetToolsAqPfContext(h);
    const int32_t versions =
        fty_aq_query_versions(hw, &major, &minor, &build, &apiMajor, &apiMinor, nullptr);
    _PaxFtyRestorePfContext(h);
    // Taken down here as well, because each loopback phase sets up its own queue.
    PaxShutdownAdminQ(h);
    if (versions != 0) {
        PaxPrintDebugMessage(kFailure, "ERROR: Reading FW version failed");
    } else {
        bool passed = true;
        for (uint32_t phase = 1; phase <= 2 && passed; ++phase) {
            PaxInitializeAdminQ(h, kAqTestRingLength);
            _PaxFtySetToolsAqPfContext(h);
            // Two commands in phase 1 and four in phase 2, which is more than the two ring
            // entries, so the second phase has to reuse them.
            for (uint32_t i = 0; i < 2 * phase && passed; ++i) passed = AqLoopback(hw, phase);
            // A failed loopback ends the loop through its condition, so the context is restored
            // and the queue shut down after a failure too.
            _PaxFtyRestorePfContext(h);
            PaxShutdownAdminQ(h);
            if (!passed)
                PaxPrintDebugMessage(kFailure, "ERROR: AQ Loopback phase %d test failed", phase);
        }
        if (passed) result = PAX_SUCCESS;
    }
    // Reached whether the test passed or not, since the queue was rebuilt several times on the
    // way.
    PaxResetAdapter(h);
    return result;
}
