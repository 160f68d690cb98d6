// The 10 GbE family's register, EEPROM, Shadow RAM and auto-load tests.
#include "pax/adapters/module3/tenx_memory_diag.h"

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_type.h"
#include "chipcode/tenx/tenx_yimda.h"
#include "dgn/src/dgnrecordservices.h"
#include "dgn/src/dgnregisters.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgntestservices.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module3/tenx_eeprom.h"
#include "pax/adapters/module3/tenx_flash.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// Judges an adapter's registers and non-volatile memory through tests that start from a diagnostic
// node and its adapter handle. The register tests differ only in the checks they queue: Checks
// puts write and compare lines on the node, and RunChecks plays them between two hardware resets.
// The EEPROM and Shadow RAM tests share Banks, which tells the generic bank helpers how large a
// bank is, which one boots and how to read it. Anything that needs the chip code goes through
// ChipRecord first, and its null answer either skips that step or ends the test.
constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;

// The two patterns are complements, so a register that takes both has had every bit tested as 1
// and as 0.
constexpr uint32_t kA = 0xAAAAAAAA, kF = 0x55555555, kAll = DGN_SCRIPT_NO_MASK;
constexpr uint32_t kEecPresent = 1u << 8;
constexpr uint32_t kEepromIsFlash = 2;
constexpr uint32_t kFirmwareResetCount = 0x15F40;

// The chip code's record of an adapter the 10 GbE module opened, else null.
tenx_hw* ChipRecord(PaxAdapterHandle h) {
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    // The release slot tells which module opened the adapter. The check has to come before
    // _PaxTenxHw, which is meant for this module's adapters only.
    if (adapter == nullptr || adapter->Slots.ReleaseAdapter != _PaxTenxReleaseAdapter)
        return nullptr;
    return _PaxTenxHw(h);
}

uint32_t Register(PaxAdapterHandle h, uint32_t offset) {
    // Starting at 0 means a read that stores nothing looks like a register with all bits clear;
    // the read's status is not passed on to the caller.
    uint32_t v = 0;
    PaxReadMacRegister32(h, offset, &v);
    return v;
}

// The Shadow RAM parts keep two banks at the start of the flash, each as long as the Shadow RAM
// module; EEC bit 25 names the one the adapter boots from.
uint32_t BootBank(PaxAdapterHandle h) {
    // The EEC offset is looked up through the chip record, so without a record there is no
    // register to read and the answer is bank 0.
    tenx_hw* hw = ChipRecord(h);
    return hw != nullptr && (Register(h, TENX_MVALS(hw, TENX_MVALS_EEC)) & TENX_EEC_SEC1VAL) != 0
               ? 1
               : 0;
}

// Through the firmware's flash commands, a read of up to a kilobyte each, where the family reads
// its flash that way (its dword reads are one command each).
PaxStatus ReadBankThroughFirmware(PaxAdapterHandle h, uint32_t offset, uint32_t size,
                                  uint8_t* bytes) {
    // The buffer is handed on as a dword pointer, so bytes must be aligned for uint32_t.
    return _PaxTenxHostIfReadFlashData(h, offset, size, reinterpret_cast<uint32_t*>(bytes),
                                       nullptr);
}

DGN_NVM_BANKS Banks(PaxAdapterHandle h) {
    DGN_NVM_BANKS banks{0, 0, BootBank, nullptr};
    // MAC types below PAX_MAC_TENX_YIMDA are never asked for a module size. They and a failed size
    // query both end with Size 0, which says there are no banks to work with.
    if (PaxGetAdapterMacType(h) < PAX_MAC_TENX_YIMDA ||
        PaxGetFlashModuleSize(h, PAX_TENX_MODULE_SHADOW_RAM, &banks.Size) != PAX_SUCCESS)
        banks.Size = 0;
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    // The adapter's own read slot decides: only when it already reads through the firmware is the
    // bulk reader set, otherwise Read stays null.
    if (adapter != nullptr && adapter->Slots.ReadFlash32 == _PaxTenxHostIfReadFlash32)
        banks.Read = ReadBankThroughFirmware;
    return banks;
}

// A register script of write/compare pairs on the MAC registers.
class Checks {
  public:
    // The node is borrowed and must outlive this object. The queued lines belong to the node's
    // script, so they remain after the object is gone.
    explicit Checks(DGN_ADAPTER_NODE* node) : node_(node) {}
    // A write of w, then a compare with e, under the mask.
    void Pair(uint32_t reg, uint32_t w, uint32_t e, uint32_t mask = kAll) {
        // Both lines are only queued here; the hardware sees them when DgnRunRegisterScript runs.
        // The write must be queued first, since the compare reads back what it left in the same
        // register.
        _DgnAddRegisterScriptLine(node_, DGN_SCRIPT_WRITE, DGN_SCRIPT_CSR, reg, w, mask, 0);
        _DgnAddRegisterScriptLine(node_, DGN_SCRIPT_COMPARE, DGN_SCRIPT_CSR, reg, e, mask, 0);
    }
    // The two patterns, each read back as written.
    void Both(uint32_t reg) {
        Pair(reg, kA, kA);
        Pair(reg, kF, kF);
    }
    // The registers are consecutive dwords: Queues(0x3200, 4) covers 0x3200, 0x3204, 0x3208 and
    // 0x320C.
    void Queues(uint32_t reg, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) Both(reg + 4 * i);
    }
    // The transmit rings' base addresses: the low seven bits of the low half read 0.
    void TransmitRings(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            // Rings lie 64 bytes apart with the high half 4 above the low one, so ring 1 uses
            // 0x6044 and 0x6040. The high half keeps all 32 bits, while a low half written with
            // 0xAAAAAAAA must read 0xAAAAAA80.
            Both(0x6004 + 64 * i);
            Pair(0x6000 + 64 * i, kA, 0xAAAAAA80);
            Pair(0x6000 + 64 * i, kF, 0x55555500);
        }
    }
    // The receive rings' base addresses, written with the low bits already clear.
    void ReceiveRings(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            // The rings sit in two separate blocks. Ring 63 is at 0x1FC0, but ring 64 is at 0xC000
            // + 0x1000 = 0xD000, because the second formula still multiplies the full index.
            const uint32_t block = i < 64 ? 0x1000 + 64 * i : 0xC000 + 64 * i;
            Both(block + 4);
            Pair(block, 0xAAAAAA80, 0xAAAAAA80);
            Pair(block, 0x55555580, 0x55555580);
        }
    }
    void PacketBuffers() {
        for (uint32_t i = 0; i < 8; ++i)
            for (uint32_t reg : {0xCC00 + 4 * i, 0x3C00 + 4 * i}) {
                // The patterns set bits only within 10 to 19, and the mask leaves the low seven
                // bits out of the check. The two register groups run from 0xCC00 to 0xCC1C and
                // from 0x3C00 to 0x3C1C.
                Pair(reg, 0x000AAC00, 0x000AAC00, 0xFFFFFF80);
                Pair(reg, 0x00055C00, 0x00055C00, 0xFFFFFF80);
            }
    }

  private:
    DGN_ADAPTER_NODE* node_;
};

// Resets the hardware, runs the checks the builder queues, frees the script and resets again.
template <typename Build>
PaxStatus RunChecks(DGN_ADAPTER_NODE* node, uint32_t* failing, Build build) {
    // This runs before the builder, so a null node from any of the register tests ends here with
    // nothing queued.
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    tenx_hw* hw = ChipRecord(node->AdapterHandle);
    if (hw != nullptr) tenx_reset_hw(hw);
    // Lines left on the node by an earlier run would otherwise be played along with this test's
    // own.
    _DgnFreeRegisterScript(node);
    Checks checks(node);
    build(checks);
    // All ones stands for no register. It stays in place if the run fails without naming one, so
    // the returned status, not the offset, tells pass from fail.
    uint32_t offset = 0xFFFFFFFFu;
    const PaxStatus status = DgnRunRegisterScript(node, &offset, nullptr, nullptr);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFailure, "Register test failed at register 0x%08x\n", offset);
    if (failing != nullptr) *failing = status == PAX_SUCCESS ? 0xFFFFFFFFu : offset;
    _DgnFreeRegisterScript(node);
    // The script leaves test patterns in ring addresses and packet buffer registers, so the reset
    // is needed after a failed run as well as a passed one.
    if (hw != nullptr) tenx_reset_hw(hw);
    return status;
}

}  // namespace

// ---- Register tests -----------------------------------------------------------------------------

PaxStatus _DgnTenxTestRegistersTarka(DGN_ADAPTER_NODE* node, uint32_t* failing, uint32_t*) {
    return RunChecks(node, failing, [](Checks& c) {
        // Not every bit of this register holds what is written: the readable ones form 0xCFCFCFEF,
        // so 0xAAAAAAAA comes back as 0x8A8A8AAA and 0x55555555 as 0x45454545.
        c.Pair(0x0200, kA, 0x8A8A8AAA);
        c.Pair(0x0200, kF, 0x45454545);
        c.Both(0x0810);
        c.Queues(0x3200, 4);
        // Here the bits that read back form 0x00034FFF, which turns the two patterns into
        // 0x00020AAA and 0x00014555.
        c.Pair(0x5008, kA, 0x00020AAA);
        c.Pair(0x5008, kF, 0x00014555);
        c.Both(0x3D04);
        c.TransmitRings(32);
        for (uint32_t i = 0; i < 64; ++i) {
            c.Both(0x1004 + 64 * i);
            // Unlike ReceiveRings, this writes the full patterns and expects the low seven bits to
            // be dropped, so it also proves that those bits read 0.
            c.Pair(0x1000 + 64 * i, kA, 0xAAAAAA80);
            c.Pair(0x1000 + 64 * i, kF, 0x55555500);
        }
        for (uint32_t i = 0; i < 8; ++i)
            for (uint32_t reg : {0xCC00 + 4 * i, 0x3C00 + 4 * i}) {
                // Only bits 10 to 19 read back: 0xAAAAAAAA & 0x000FFC00 is 0x000AA800.
                // PacketBuffers writes values that already fit the field instead.
                c.Pair(reg, kA, 0x000AA800);
                c.Pair(reg, kF, 0x00055400);
            }
        c.Both(0x4298);
        c.Pair(0x11010, kA, 0xA800000A);
        c.Pair(0x11010, kF, 0x50000005);
    });
}

PaxStatus _DgnTenxTestRegistersTarke(DGN_ADAPTER_NODE* node, uint32_t* failing, uint32_t*) {
    return RunChecks(node, failing, [](Checks& c) {
        c.Both(0x0810);
        c.Queues(0x3200, 4);
        c.TransmitRings(32);
        c.ReceiveRings(64);
        c.PacketBuffers();
        c.Both(0x4298);
        // Bits 0 to 7 and 27 to 31 read back here, where the Tarka test expects only 0 to 3 and 27
        // to 31.
        c.Pair(0x11010, kA, 0xA80000AA);
        c.Pair(0x11010, kF, 0x50000055);
    });
}

PaxStatus _DgnTenxTestRegisters(DGN_ADAPTER_NODE* node, uint32_t* failing, uint32_t*) {
    // The MAC type is read before RunChecks gets to test the node, so null has to be ruled out
    // here too.
    const bool third =
        node != nullptr && PaxGetAdapterMacType(node->AdapterHandle) == PAX_MAC_TENX_YIMDA;
    return RunChecks(node, failing, [third](Checks& c) {
        c.Both(0x0810);
        c.Both(0x4330);
        c.Both(0xF630);
        c.Queues(0x3200, 4);
        c.TransmitRings(128);
        c.ReceiveRings(128);
        c.PacketBuffers();
        // 0x11010 is checked only on PAX_MAC_TENX_YIMDA; the other MAC types sent to this test
        // leave it out.
        if (third) {
            c.Pair(0x11010, kA, 0xA80000AA);
            c.Pair(0x11010, kF, 0x50000055);
        }
    });
}

// ---- EEPROM test --------------------------------------------------------------------------------

PaxStatus _DgnTenxTestEepromWrite(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    // The description lives on this stack frame and is passed by address, so it is valid only
    // until the write test returns.
    const DGN_NVM_BANKS banks = Banks(node->AdapterHandle);
    return _DgnTestEepromWordWrite(
        node, "Entering _DgnTenxTestEepromWrite to test EEPROM writes for QSN\n", &banks);
}

PaxStatus _DgnTenxTestEeprom(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    // The result starts as a failure and only a valid checksum clears it. The later checks run
    // while it is still PAX_SUCCESS, so the first one to fail sets the status.
    PaxStatus result = _DgnMakeStatus(DGN_EEPROM_TEST_FAILED);
    uint32_t size = 0;
    PaxGetEepromSize(h, &size);
    PaxPrintDebugMessage(kLine, "Verifying EEPROM Checksum\n");
    if (_PaxTenxIsEepromChecksumValid(h)) result = PAX_SUCCESS;
    PaxValidateEepromCrc(h, nullptr, 0);
    if (result != PAX_SUCCESS) return result;
    PaxPrintDebugMessage(kLine, "EEPROM Checksum check passed\n");
    PaxPrintDebugMessage(kLine, "Validating EEPROM size word and signature where applicable\n");
    const PaxStatus sizeWord = PaxVerifyEepromSizeWord(h);
    // An adapter with no size word check answers PAX_NOT_IMPLEMENTED, which counts as a pass.
    if (sizeWord != PAX_SUCCESS && sizeWord != PAX_NOT_IMPLEMENTED) {
        PaxPrintDebugMessage(kFailure, "EEPROM configuration check failed (size word failed)\n");
        result = _DgnMakeStatus(DGN_EEPROM_UNCONFIGURED);
    }
    if (result == PAX_SUCCESS) {
        uint16_t control = 0;
        PaxReadEeprom16(h, 0, &control);
        if ((control & 0xC0) != 0x40) {
            PaxPrintDebugMessage(kFailure,
                                 "EEPROM configuration check failed (word 0x0A had invalid "
                                 "siguature bits 15:14)\n");
            result = _DgnMakeStatus(DGN_EEPROM_UNCONFIGURED);
        }
    }
    tenx_hw* hw = ChipRecord(h);
    if (result == PAX_SUCCESS && hw != nullptr) {
        const uint32_t eec = TENX_MVALS(hw, TENX_MVALS_EEC);
        if ((Register(h, eec) & kEecPresent) == 0) {
            PaxPrintDebugMessage(
                kFailure, "Hardware does not believe EEPROM is present/valid in EEC bit 8.\n");
            PaxPrintDebugMessage(kFailure,
                                 "Delaying and rereading the EEC register again in case other port "
                                 "is in EEPROM autoload.\n");
            PaxSleepMicroseconds(100);
            // Only a second miss fails the test. If the bit has come back, the result stays
            // PAX_SUCCESS even though the two messages above were already printed.
            if ((Register(h, eec) & kEecPresent) == 0) {
                PaxPrintDebugMessage(kFailure,
                                     "Hardware does not believe EEPROM is present/valid in EEC bit "
                                     "8. Failing test\n");
                result = _DgnMakeStatus(DGN_EEPROM_TEST_FAILED);
            }
        }
    }
    const PaxEepromInfo* info = PaxGetEepromInfo(h);
    // The info is fetched even after a failed check, so a null here replaces an earlier
    // DGN_EEPROM_UNCONFIGURED with DGN_EEPROM_TEST_FAILED.
    if (info == nullptr) {
        PaxPrintDebugMessage(kFailure, "Failed to read EEPROM info\n");
        return _DgnMakeStatus(DGN_EEPROM_TEST_FAILED);
    }
    // The write test runs last, and only on contents that passed all the checks above; its status
    // then becomes the result of the whole test.
    if (result == PAX_SUCCESS && info->Kind == kEepromIsFlash)
        result = _DgnTenxTestEepromWrite(node);
    return result;
}

// ---- Shadow RAM ---------------------------------------------------------------------------------

PaxStatus _DgnTenxTestShadowRam(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    const PaxStatus failed = _DgnMakeStatus(DGN_FLASH_TEST_FAILED);
    tenx_hw* hw = ChipRecord(h);
    if (hw == nullptr) return failed;
    const uint32_t mac = PaxGetAdapterMacType(h);
    bool present = true;
    if (mac >= PAX_MAC_TENX_YORVA) {
        PaxPrintDebugMessage(kLine, "Shadow RAM test: Verifying firmware status.");
        // Starting from 1 makes the check fail unless the call both succeeds and stores 0. MAC
        // types below PAX_MAC_TENX_YORVA skip it and count as present.
        uint32_t firmware = 1;
        present = PaxGetFirmwareStatus(h, &firmware) == PAX_SUCCESS && firmware == 0;
    }
    if (!present) {
        PaxPrintDebugMessage(kFailure, "Shadow RAM test failed: Flash not present or not valid!\n");
        return failed;
    }
    // An earlier update has to be finished before the test starts its own commits, or its outcome
    // would be mixed up with theirs.
    if (tenx_poll_flash_update_done_Yimda(hw) != 0) {
        PaxPrintDebugMessage(kFailure,
                             "Shadow RAM test failed: Previous ShadowRAM commit failed!\n");
        return failed;
    }
    const uint32_t eec = TENX_MVALS(hw, TENX_MVALS_EEC);
    // The register is read anew on each call, because the bit is expected to flip with every
    // commit.
    auto bank = [&] { return (Register(h, eec) & TENX_EEC_SEC1VAL) != 0; };
    const bool start = bank();
    // The first commit writes the bank the adapter does not boot from, the second the one it
    // booted from, with the Shadow RAM it was loaded from: that one holds what it held, and the
    // other is given back from a copy (an erased bank, or the image an update left there to fall
    // back on), which costs that bank one more erase and program.
    const DGN_NVM_BANKS banks = Banks(h);
    DGN_KEPT_BANK kept{};
    // The copy has to be taken before the first commit, which overwrites that bank. If it can't be
    // taken, the test stops with no commit made.
    if (_DgnKeepOtherNvmBank(h, &banks, &kept) != PAX_SUCCESS) return failed;
    // The commits run inside a lambda so that each early return still reaches the restore below
    // it. Returning straight from the function would leave the other bank overwritten.
    const PaxStatus result = [&] {
        PaxPrintDebugMessage(kLine, "Shadow RAM test: Commiting Shadow RAM for the first time.\n");
        if (tenx_update_flash_Yimda(hw) != 0) {
            PaxPrintDebugMessage(kFailure,
                                 "Shadow RAM test failed: First Shadow RAM commit failed!\n");
            return failed;
        }
        // A commit that leaves the bank where it was has not reached the flash: that fails the
        // test.
        if (bank() == start) {
            PaxPrintDebugMessage(
                kFailure,
                "Shadow RAM test failed: Shadow RAM bank haven't changed for first commit!\n");
            return failed;
        }
        PaxPrintDebugMessage(kLine, "Shadow RAM test: Commiting Shadow RAM for the second time.\n");
        if (tenx_update_flash_Yimda(hw) != 0) {
            PaxPrintDebugMessage(kFailure,
                                 "Shadow RAM test failed: Second Shadow RAM commit failed!\n");
            return failed;
        }
        // Two commits must lead back to the start: if the bit was 1, it has to read 0 after the
        // first and 1 again after this one.
        if (bank() != start) {
            PaxPrintDebugMessage(
                kFailure,
                "Shadow RAM test failed: Shadow RAM bank haven't changed for second commit!\n");
            return failed;
        }
        return PAX_SUCCESS;
    }();
    // The bank is given back whether the commits passed or failed, and a failed restore fails the
    // test even when both commits passed.
    if (_DgnPutOtherNvmBankBack(h, &kept) != PAX_SUCCESS) return failed;
    return result;
}

// ---- Auto-load ----------------------------------------------------------------------------------

PaxStatus _DgnTenxTestNvmAutoload(DGN_ADAPTER_NODE* node, uint32_t*) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    tenx_hw* hw = ChipRecord(h);
    // The register layout checked below is applied to this one MAC type; others get
    // DGN_NOT_SUPPORTED, which is kept apart from a failed check.
    if (hw == nullptr || PaxGetAdapterMacType(h) != PAX_MAC_TENX_YORVAEM_X)
        return _DgnMakeStatus(DGN_NOT_SUPPORTED);
    const uint32_t fwsm = Register(h, TENX_MVALS(hw, TENX_MVALS_FWSM));
    // Of the bits under the mask, bit 15 must be set and the rest clear; bits outside it are
    // ignored. So 0x00008001 passes, while 0x00008040 and 0 fail.
    if ((fwsm & 0x0DF88040) != 0x00008000) {
        PaxPrintDebugMessage(kFailure, "FWSM register autoload failed! Read: 0x%08x!\n", fwsm);
        return _DgnMakeStatus(DGN_REGISTER_TEST_FAILED);
    }
    const uint32_t resets = Register(h, kFirmwareResetCount);
    // The count must be exactly 1: 0 fails just as 2 does.
    if (resets != 1) {
        PaxPrintDebugMessage(
            kFailure, "FWRESETCNT register autoload failed! Expected 1, Read: 0x%08x!\n", resets);
        return _DgnMakeStatus(DGN_REGISTER_TEST_FAILED);
    }
    return PAX_SUCCESS;
}
