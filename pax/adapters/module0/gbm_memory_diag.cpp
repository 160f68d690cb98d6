// The 1 GbE family's register, EEPROM and Shadow RAM tests.
#include "pax/adapters/module0/gbm_memory_diag.h"

#include <cstring>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_uvarlan.h"
#include "dgn/src/dgnregisters.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module0/gbm_flash.h"
#include "pax/adapters/module0/gbm_i.h"
#include "pax/adapters/module0/gbm_phy_diag.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflashinfo.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;

constexpr uint32_t kCtrl = 0x0000;
constexpr uint32_t kCtrlDeviceReset = 1u << 26;
constexpr uint32_t kEec = 0x0010;
constexpr uint32_t kEecPresent = 1u << 8;
constexpr uint32_t kNvmControl = 0x12010;
constexpr uint32_t kNvmFlashDetected = 1u << 6;
constexpr uint32_t kNvmCommitRunning = 1u << 22;
constexpr uint32_t kNvmActiveSector = 1u << 25;
constexpr uint32_t kRal0 = 0x05400;
constexpr uint32_t kMediaCopper = 0;
constexpr uint32_t kEepromIsFlash = 2;
constexpr uint32_t kShadowRamModule = 0;

uint32_t MacId(const DGN_ADAPTER_NODE* node) {
    return PaxGetAdapterMacType(node->AdapterHandle);
}

bool LanOnMotherboard(uint32_t m) {
    return m >= GQB_LIB_LOM_FIRST && m <= GQB_LIB_LOM_LAST;
}

uint32_t Register(PaxAdapterHandle h, uint32_t offset) {
    // The value starts at 0, so a read that stores nothing yields 0 and not stack contents.
    // Callers can't tell this from a register that holds 0.
    uint32_t v = 0;
    PaxReadMacRegister32(h, offset, &v);
    return v;
}

uint16_t Word(PaxAdapterHandle h, uint32_t offset) {
    uint16_t v = 0;
    PaxReadEeprom16(h, offset, &v);
    return v;
}

// The chip code's record of an adapter the gigabit module opened, else null.
gqb_hw* ChipRecord(PaxAdapterHandle h) {
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    // The release slot identifies the module that opened the adapter. It is compared before
    // _PaxGbmHw is called, because the private block of another module would not hold a gigabit
    // record. Callers must handle null.
    if (adapter == nullptr || adapter->Slots.ReleaseAdapter != _PaxGbmReleaseAdapter)
        return nullptr;
    return _PaxGbmHw(h);
}

// The two NVM banks of the parts that commit a Shadow RAM to one of them. The Sabri parts keep
// them at the start of their flash, each as long as the Shadow RAM module, and show the one they
// boot from in NVM control bit 25; the LAN-on-motherboard parts at the start of their region of
// the platform's flash, as the chip code sizes them, its signatures telling the valid one.
uint32_t SabriBootBank(PaxAdapterHandle h) {
    // The answer is the sector in use at the moment of the call, and it changes after a commit, so
    // it should be asked for again rather than kept.
    return (Register(h, kNvmControl) & kNvmActiveSector) != 0 ? 1 : 0;
}

uint32_t LomBootBank(PaxAdapterHandle h) {
    gqb_hw* hw = ChipRecord(h);
    // Stays 0 when there is no chip record or the detection stores nothing, so bank 0 is the
    // fallback.
    uint32_t bank = 0;
    if (hw != nullptr) gqb_valid_nvm_bank_detect_uvarlan(hw, &bank);
    return bank;
}

// Describes the banks to the shared NVM helpers: a function that names the boot bank, and the size
// of one bank. Parts of neither kind get size 0 and no function, and a size that can't be found
// out is 0 as well.
DGN_NVM_BANKS Banks(PaxAdapterHandle h) {
    const uint32_t mac = PaxGetAdapterMacType(h);
    DGN_NVM_BANKS banks{0, 0, nullptr, nullptr};
    if (mac == GQB_LIB_SABRI) {
        banks.BootBank = SabriBootBank;
        if (PaxGetFlashModuleSize(h, kShadowRamModule, &banks.Size) != PAX_SUCCESS) banks.Size = 0;
    } else if (LanOnMotherboard(mac)) {
        gqb_hw* hw = ChipRecord(h);
        banks.BootBank = LomBootBank;
        // The chip code's bank size is doubled, so 2048 there becomes 4096 here.
        banks.Size = hw != nullptr ? 2 * hw->nvm.flash_bank_size : 0;
    }
    return banks;
}

// ---- Register test rows -------------------------------------------------------------------------

struct PatternRow {
    uint32_t Offset;
    uint32_t CompareMask;
    uint32_t WriteMask;
    uint32_t Count;
};

// For the parts below GQB_LIB_DORPA. This set alone has the rows at 0x2900 to 0x2918, which repeat
// those at 0x2800 to 0x2818 one 0x100 higher.
constexpr PatternRow kSetA[] = {
    {0x0038, 0x0000FFFF, 0xFFFFFFFF, 1}, {0x2800, 0xFFFFF000, 0xFFFFFFFF, 1},
    {0x2900, 0xFFFFF000, 0xFFFFFFFF, 1}, {0x2804, 0xFFFFFFFF, 0xFFFFFFFF, 1},
    {0x2904, 0xFFFFFFFF, 0xFFFFF000, 1}, {0x2808, 0x000FFF80, 0x000FFFFF, 1},
    {0x2908, 0x000FFF80, 0x000FFFFF, 1}, {0x2810, 0x0000FFFF, 0x0000FFFF, 1},
    {0x2910, 0x0000FFFF, 0x0000FFFF, 1}, {0x2818, 0x0000FFFF, 0x0000FFFF, 1},
    {0x2918, 0x0000FFFF, 0x0000FFFF, 1}, {0x05200, 0xFFFFFFFF, 0xFFFFFFFF, 128},
    {0x2168, 0x0000FFF8, 0x00000FFF, 1}, {0x2160, 0x8000FFF8, 0x8000FFF8, 1},
    {0x0170, 0x0000FFFF, 0x0000FFFF, 1}, {0x0178, 0xC000FFFF, 0xC000FFFF, 1},
    {0x0408, 0xFFFFFFC0, 0x0FFFFFFF, 1}, {0x040C, 0xFFFFFFFF, 0x0FFFFFFF, 1},
    {0x0410, 0x3FFFFFFF, 0x3FFFFFFF, 1}, {0x3800, 0xFFFFF000, 0x0FFFFFFF, 1},
    {0x3804, 0xFFFFFFFF, 0x0FFFFFFF, 1}, {0x3808, 0x000FFF80, 0x000FFFFF, 1},
    {0x3810, 0x0000FFFF, 0x0000FFFF, 1}, {0x3818, 0x0000FFFF, 0x0000FFFF, 1},
    {0x3820, 0x0000FFFF, 0x0000FFFF, 1},
};
// The default set, used when the part is neither LAN-on-motherboard nor below GQB_LIB_DORPA.
constexpr PatternRow kSetB[] = {
    {0x0038, 0x0000FFFF, 0xFFFFFFFF, 1}, {0x2820, 0x0000FFFF, 0xFFFFFFFF, 1},
    {0x2800, 0xFFFFFFF0, 0xFFFFFFFF, 1}, {0x2804, 0xFFFFFFFF, 0xFFFFFFFF, 1},
    {0x2808, 0x000FFF80, 0x000FFFFF, 1}, {0x2810, 0x0000FFFF, 0x0000FFFF, 1},
    {0x2818, 0x0000FFFF, 0x0000FFFF, 1}, {0x05200, 0xFFFFFFFF, 0xFFFFFFFF, 128},
    {0x2168, 0x0000FFF8, 0x0000FFF8, 1}, {0x2160, 0x8000FFF8, 0x8000FFF8, 1},
    {0x0170, 0x0000FFFF, 0x0000FFFF, 1}, {0x0178, 0xC000FFFF, 0xC000FFFF, 1},
    {0x0410, 0x3FFFFFFF, 0x3FFFFFFF, 1}, {0x3800, 0xFFFFFFF0, 0xFFFFFFFF, 1},
    {0x3804, 0xFFFFFFFF, 0xFFFFFFFF, 1}, {0x3808, 0x000FFF80, 0x000FFFFF, 1},
    {0x3810, 0x0000FFFF, 0x0000FFFF, 1}, {0x3818, 0x0000FFFF, 0x0000FFFF, 1},
    {0x3820, 0x0000FFFF, 0x0000FFFF, 1},
};
// For the LAN-on-motherboard parts: the rows of kSetB without 0x0038 and 0x0178, and with a count
// of 32 instead of 128 at 0x05200.
constexpr PatternRow kSetL[] = {
    {0x2820, 0x0000FFFF, 0xFFFFFFFF, 1},   {0x2800, 0xFFFFFFF0, 0xFFFFFFFF, 1},
    {0x2804, 0xFFFFFFFF, 0xFFFFFFFF, 1},   {0x2808, 0x000FFF80, 0x000FFFFF, 1},
    {0x2810, 0x0000FFFF, 0x0000FFFF, 1},   {0x2818, 0x0000FFFF, 0x0000FFFF, 1},
    {0x05200, 0xFFFFFFFF, 0xFFFFFFFF, 32}, {0x2168, 0x0000FFF8, 0x0000FFF8, 1},
    {0x2160, 0x8000FFF8, 0x8000FFF8, 1},   {0x0170, 0x0000FFFF, 0x0000FFFF, 1},
    {0x0410, 0x3FFFFFFF, 0x3FFFFFFF, 1},   {0x3800, 0xFFFFFFF0, 0xFFFFFFFF, 1},
    {0x3804, 0xFFFFFFFF, 0xFFFFFFFF, 1},   {0x3808, 0x000FFF80, 0x000FFFFF, 1},
    {0x3810, 0x0000FFFF, 0x0000FFFF, 1},   {0x3818, 0x0000FFFF, 0x0000FFFF, 1},
    {0x3820, 0x0000FFFF, 0x0000FFFF, 1},
};
// Pins the row counts, so a row lost or added by accident stops the build. A change made on
// purpose must change the number here too.
static_assert(sizeof kSetA / sizeof kSetA[0] == 25 && sizeof kSetB / sizeof kSetB[0] == 19 &&
              sizeof kSetL / sizeof kSetL[0] == 17);

// The reset clears what a test left in the registers, and the stop then leaves the adapter idle
// for the next step.
void ResetAndStop(PaxAdapterHandle h) {
    PaxResetAdapter(h);
    PaxStopAdapter(h);
}

}  // namespace

// ---- Register tests -----------------------------------------------------------------------------

PaxStatus _DgnGbmTestRegisters(DGN_ADAPTER_NODE* node, uint32_t* failing, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t mac = MacId(node);
    PaxPrintDebugMessage(kLine, "Entering Gigabit dorx register test\n");
    PaxPrintDebugMessage(kLine, "Stopping the adapter\n");
    // The patterns overwrite live registers, the ring addresses among them, so the adapter must
    // not be running while they are written.
    PaxStopAdapter(h);
    uint32_t errors = 0;
    if (mac == GQB_LIB_WENDALLAN || mac == GQB_LIB_WENDIXLAN) {
        // These two parts get no patterns. The control register is read up to three times until it
        // gives something other than 0 or all ones, the latter being what a PCI read returns when
        // no device answers.
        for (int i = 0; i < 3; ++i) {
            const uint32_t ctrl = Register(h, kCtrl);
            if (ctrl != 0 && ctrl != 0xFFFFFFFFu) break;
            PaxPrintDebugMessage(kFailure, "CTRL Reg read: 0x%08x\n", ctrl);
        }
    } else {
        const PatternRow* rows = kSetB;
        size_t count = sizeof kSetB / sizeof kSetB[0];
        if (LanOnMotherboard(mac)) {
            rows = kSetL;
            count = sizeof kSetL / sizeof kSetL[0];
        } else if (mac < GQB_LIB_DORPA) {
            rows = kSetA;
            count = sizeof kSetA / sizeof kSetA[0];
        }
        for (size_t i = 0; i < count; ++i) {
            PaxPrintDebugMessage(kLine, "Testing register %08x\n", rows[i].Offset);
            errors += _DgnRunBlockMemoryPatterns(node, rows[i].Offset, rows[i].CompareMask,
                                                 rows[i].WriteMask, rows[i].Count, cancel);
            // The test stops at the first row with an error, so errors holds that row's count
            // alone and *failing names its offset.
            if (errors != 0) {
                if (failing != nullptr) *failing = rows[i].Offset;
                PaxPrintDebugMessage(kFailure, "MAC register test failed with %d errors\n", errors);
                PaxPrintDebugMessage(kFailure, "Last register tested CSR offset %08x\n",
                                     rows[i].Offset);
                break;
            }
        }
    }
    PaxStatus result = PAX_SUCCESS;
    if (errors != 0)
        result = _DgnMakeStatus(DGN_REGISTER_TEST_FAILED);
    else if (failing != nullptr)
        *failing = 0xFFFFFFFFu;
    PaxPrintDebugMessage(kLine, "Resetting the adapter to clear bad values in registers\n");
    // Done after a failure as well, since the patterns are still in the registers. It also has to
    // come before the PHY test, which would otherwise run on an adapter full of test values.
    ResetAndStop(h);
    if (result == PAX_SUCCESS && mac >= GQB_LIB_DORPE && PaxGetMediaType(h) == kMediaCopper)
        return _DgnGbmTestPhyRegisters(node);
    return result;
}

// Resets the device and compares twelve registers with their defaults. The table is written for
// the oldest parts and then adjusted step by step for the newer ones, so the order of the
// adjustments matters: later ones build on earlier ones.
PaxStatus _DgnGbmTestRegistersAfterReset(DGN_ADAPTER_NODE* node, uint32_t* failing,
                                         uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t mac = MacId(node);
    // The record is zeroed first, so Passed starts at 0, and the search for a failing row further
    // down relies on that.
    auto row = [](uint32_t offset, uint32_t mask, uint32_t expected) {
        DGN_REGISTER_TEST_ENTRY r{};
        r.Offset = offset;
        r.Mask = mask;
        r.Expected = expected;
        return r;
    };
    DGN_REGISTER_TEST_ENTRY rows[12] = {
        row(0x0000, 0xE403F706, 0x00000200), row(0x0018, 0xE923B03F, 0),
        row(0x0010, 0xFFFF80F0, 0x00000010), row(0x0014, 0x00000001, 0),
        row(0x001C, 0xFFFFFFB0, 0),          row(0x0028, 0xFFFFFFFF, 0x00C28001),
        row(0x002C, 0xFFFFFFFF, 0x00000100), row(0x0030, 0xFFFFFFFF, 0x00008808),
        row(0x0038, 0xFFFFFFFF, 0x81008100), row(0x0170, 0xFFFFFFFF, 0),
        row(0x0178, 0x7FFF0000, 0),          row(0x103C, 0xFFFF0000, 0),
    };
    // The new mask drops bit 24 from the comparison and keeps the others.
    if (mac > GQB_LIB_FELME) rows[1].Mask = 0xE823B03F;
    if (mac == GQB_LIB_TELVA || mac == GQB_LIB_TELVO) rows[2].Expected = 0x00080010;
    // On these parts row 2 starts out as passed, row 3 expects both low bits of 0x0014 to be set,
    // and a mask of 0 takes every bit of row 4 out of the comparison.
    if (mac > GQB_LIB_TELVO) {
        rows[2].Passed = 1;
        rows[3].Mask = 3;
        rows[3].Expected = 3;
        rows[4].Mask = 0;
    }
    if (mac == GQB_LIB_TELVO) rows[4].Passed = 1;
    if (mac >= GQB_LIB_TELVO) rows[11].Passed = 1;
    bool noFlash = mac == GQB_LIB_SABRI_OTP;
    if (mac == GQB_LIB_SABRI) {
        // A Sabri part whose flash id reads as 0xFFFF is treated like the OTP variant, as one
        // without a flash.
        FlashInfo flash{};
        PaxGetFlashInfo(h, &flash);
        noFlash = flash.FlashId == 0xFFFF;
    }
    // Register 0x0014 is not checked without a flash. Its row becomes a copy of row 2, which keeps
    // the table at 12 rows. This must follow the changes to row 2, or the copy would carry the old
    // expected value and mark.
    if (noFlash) rows[3] = rows[2];
    PaxPrintDebugMessage(kLine, "Entering Gigabit felko register test rows = %d\n", 12);
    PaxPrintDebugMessage(kLine, "Issuing a ctrl.reset to reset the register set\n");
    // The reset bit is added to the value just read, so the other control bits are written back as
    // they were.
    PaxWriteMacRegister32(h, kCtrl, Register(h, kCtrl) | kCtrlDeviceReset);
    PaxPrintDebugMessage(kLine, "Checking register set after reset for expected values\n");
    // The device needs time to come out of the reset. Reading earlier could catch registers that
    // don't have their defaults yet.
    PaxSleepMilliseconds(100);
    PaxAdapterHandle handle = h;
    const PaxStatus result = _DgnTestRegisterTable(&handle, rows, 12, cancel);
    if (failing != nullptr) {
        *failing = 0xFFFFFFFFu;
        // The first row still marked 0 is reported. A row marked as passed in advance is skipped
        // here unless the table test cleared the mark.
        for (const DGN_REGISTER_TEST_ENTRY& r : rows)
            if (r.Passed == 0) {
                *failing = r.Offset;
                break;
            }
    }
    if (result != PAX_SUCCESS) return result;
    ResetAndStop(h);
    if (PaxGetMediaType(h) == kMediaCopper) return _DgnGbmTestPhyRegisters(node);
    return result;
}

// ---- EEPROM test --------------------------------------------------------------------------------

PaxStatus _DgnGbmTestEepromWrite(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const DGN_NVM_BANKS banks = Banks(node->AdapterHandle);
    return _DgnTestEepromWordWrite(
        node, "Entering _DgnGbmTestEepromWrite to test EEPROM writes for UVA\n", &banks);
}

// Checks words 0x12 and 0x11 against the flash part fitted, and stops at the first mismatch. A
// word 0x12 of 0x7E84 passes for a 4096-byte sector: bits 14 to 9 are all set, bit 7 is set, and
// bits 3 and 2 give code 1.
PaxStatus _DgnGbmCheckFlashEepromConfiguration(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    const PaxStatus unconfigured = _DgnMakeStatus(DGN_EEPROM_UNCONFIGURED);
    const uint16_t word12 = Word(h, 0x12);
    if ((word12 & 0x7E00) != 0x7E00) {
        PaxPrintDebugMessage(
            kFailure,
            "EEPROM configuration check failed (word 0x12 had invalid siguature of 7E)\n");
        return unconfigured;
    }
    const PaxEepromInfo* info = PaxGetEepromInfo(h);
    // A real EEPROM has no erase opcode or sector size to compare, so for it the signature alone
    // decides.
    if (info == nullptr || info->Kind != kEepromIsFlash) return PAX_SUCCESS;
    if (MacId(node) != 30 && (word12 & 0x80) == 0) {
        PaxPrintDebugMessage(kFailure,
                             "EEPROM configuration check failed (word 0x12 must be set to load "
                             "FLOP from NVM (bit 7) for flash based EEPROMs.)\n");
        return unconfigured;
    }
    FlashInfo flash{};
    PaxGetFlashInfo(h, &flash);
    // The opcode is the high byte of word 0x11: a word of 0x2000 gives 0x20.
    const uint8_t opcode = static_cast<uint8_t>(Word(h, 0x11) >> 8);
    if (opcode != flash.FlashPart.SmallSectorEraseOpcode) {
        PaxPrintDebugMessage(kFailure,
                             "EEPROM configuration check failed (word 0x11 has incorrect sector "
                             "erase opcode. Part requires 0x%02x, 11h has 0x%02x)\n",
                             flash.FlashPart.SmallSectorEraseOpcode, opcode);
        return unconfigured;
    }
    const uint32_t sector = flash.FlashPart.SmallSectorSize;
    const uint32_t code = (word12 >> 2) & 3;
    // Code 0 stands for 256-byte sectors and code 1 for 4096-byte ones. A part with another sector
    // size is accepted with any code.
    if ((sector == 256 && code != 0) || (sector == 4096 && code != 1)) {
        PaxPrintDebugMessage(kFailure,
                             "EEPROM configuration check failed (Sector size not match. Sector "
                             "size: %d, word 12h: 0x%04x)\n",
                             sector, word12);
        return unconfigured;
    }
    return PAX_SUCCESS;
}

// ---- Platform flash configuration ---------------------------------------------------------------

namespace {

// The I/O controller hubs whose LPC bridge holds the SPI block with the flash's VSCC registers.
constexpr uint16_t kHubLpcBridges[] = {0xB100, 0xB101, 0xB102, 0xB103, 0xB104, 0xB105, 0xB106,
                                       0xB107, 0xB108, 0xB109, 0xB10A, 0xB10B, 0xB10C, 0xB10D};
constexpr uint16_t kHubLpcBridgeRange = 0xB140;  // and the 31 ids after it
constexpr uint32_t kHubLpcBridgeRangeCount = 32;
// Counted in 32-bit words, so 60 is byte offset 0xF0 of the bridge's configuration space.
constexpr uint32_t kRootComplexBaseDword = 60;
// The mapped window has to reach past the highest register read, which is kUpperVscc at 0x38C8.
constexpr uint32_t kSpiBlockBytes = 0x4000;
constexpr uint32_t kVsccUvar = 0x30E0;
constexpr uint32_t kLowerVscc = 0x38C4;
constexpr uint32_t kUpperVscc = 0x38C8;
constexpr uint32_t kFlashStatusRegister = 4;
constexpr uint16_t kFlashStatusValid = 1u << 14;
constexpr uint32_t kVsccWriteStatus = 1u << 3;

bool HubLpcBridge(const PAX_DEVICE& d) {
    // Device ids mean something only together with the vendor, so another vendor's device with a
    // matching id is turned down first.
    if (d.VendorId != PAX_VENDOR_ID) return false;
    for (uint16_t id : kHubLpcBridges)
        if (d.DeviceId == id) return true;
    // The range runs from 0xB140 to 0xB15F, both included.
    return d.DeviceId >= kHubLpcBridgeRange &&
           d.DeviceId < kHubLpcBridgeRange + kHubLpcBridgeRangeCount;
}

}  // namespace

// Finds the hub's LPC bridge, maps its register block and returns the raw VSCC value. Whatever
// goes wrong on the way yields 0xFFFFFFFF, which _DgnGbmCheckUvaFlashConfiguration takes as a
// reason to skip its validation and not as a failure.
uint32_t _DgnGbmCheckUvaFlashDescriptor(DGN_ADAPTER_NODE* node) {
    constexpr uint32_t kUnread = 0xFFFFFFFFu;
    if (node == nullptr) return kUnread;
    uint32_t count = PaxGetDeviceCount();
    // At least one element is requested, because a count of 0 would ask for an allocation of no
    // bytes. The scan then gets the same count to fill in.
    auto* locations = static_cast<PaxDeviceLocation*>(PaxAllocateMemory(
        (count != 0 ? count : 1) * sizeof(PaxDeviceLocation), __FILE__, __LINE__));
    if (locations == nullptr) {
        PaxPrintDebugMessage(kFailure, "ERROR: Memory allocation failed\n");
        return kUnread;
    }
    uint32_t value = kUnread;
    void* window = nullptr;
    uint32_t base = 0, length = kSpiBlockBytes;
    // The steps sit in a lambda so that each early return still passes the unmap and the free
    // below.
    [&] {
        if (count == 0 || PaxScanForDevices(locations, &count) != PAX_SUCCESS || count == 0) {
            PaxPrintDebugMessage(kFailure, "No Supporting Adapter Found\n");
            return;
        }
        bool found = false;
        for (uint32_t i = 0; i < count && !found; ++i) {
            PAX_DEVICE device{};
            // A device that can't be queried is passed over like one that doesn't match. The first
            // bridge that matches ends the search, even if its mapping fails.
            if (PaxGetDeviceInformation(locations[i], &device) != PAX_SUCCESS ||
                !HubLpcBridge(device))
                continue;
            found = true;
            uint32_t dword = 0;
            PaxReadPciConfig32(locations[i], kRootComplexBaseDword, &dword);
            // Bit 0 is a flag and not part of the address: 0xFED1C001 gives 0xFED1C000.
            base = dword & ~1u;
            if (base == 0) {
                PaxPrintDebugMessage(kFailure,
                                     "Uvar SPIBAR not found - cannot read VSCC register\n");
                return;
            }
            PaxPrintDebugMessage(kLine,
                                 "Found Uvar - Mapping SPI BAR 0x%08X at DW offset 60 of Device "
                                 "0x%04X: 0x%04X\n",
                                 base, device.DeviceId, device.DeviceId);
            PaxSleepMilliseconds(1);
            // A failed mapping leaves window null, and that keeps both the register reads and the
            // unmap from being tried.
            if (PaxMapPhysicalAddress(&window, base, 0, &length) != PAX_SUCCESS) window = nullptr;
        }
        if (!found) {
            PaxPrintDebugMessage(kFailure, "No Uvar or Uvat found in the system!\n");
            return;
        }
        if (window == nullptr) return;
        auto* spi = static_cast<uint8_t*>(window);
        gqb_hw* hw = ChipRecord(node->AdapterHandle);
        // Without a chip record the type is 0, which ends in the invalid-device message below with
        // the value still unread.
        const uint32_t type = hw != nullptr ? hw->mac.type : 0;
        if (type == gqb_uvarlan) {
            value = PaxMmioRead32(spi + kVsccUvar);
            PaxPrintDebugMessage(kLine, "\nUvar Raw VSCC Register Value: %8.8X\n", value);
        } else if (type == gqb_uvatlan || type == gqb_uvazlan) {
            value = PaxMmioRead32(spi + kLowerVscc);
            PaxPrintDebugMessage(kLine, "\nUvat Raw LVSCC Register Value: %8.8X\n", value);
            PaxPrintDebugMessage(kLine, "\nUvat Raw UVSCC Register Value: %8.8X\n",
                                 PaxMmioRead32(spi + kUpperVscc));
        } else if (type != gqb_wendallan) {
            PaxPrintDebugMessage(kFailure, "\nInvalid MAC Device Id\n");
        }
    }();
    if (window != nullptr) PaxUnmapPhysicalAddress(window, base, 0, length);
    PaxFreeAllocatedMemory(locations, __FILE__, __LINE__);
    return value;
}

// Compares what the platform firmware programmed into VSCC with the flash part actually fitted. An
// unreadable register and an unknown flash id both count as success, since there is nothing to
// compare, while a register of 0 is an error at once.
PaxStatus _DgnGbmCheckUvaFlashConfiguration(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    const PaxStatus misconfigured = _DgnMakeStatus(DGN_UVA_FLASH_CONFIGURATION_ERROR);
    gqb_hw* hw = ChipRecord(h);
    // With no chip record the status is 0, so the valid bit tested further down is missing and the
    // check fails there.
    const uint16_t status =
        hw != nullptr ? gqb_read_flash_reg16(hw, hw->flash_address, kFlashStatusRegister) : 0;
    PaxPrintDebugMessage(kLine, "Flash Status Register Value: %4.4X\n", status);
    const uint32_t vscc = _DgnGbmCheckUvaFlashDescriptor(node);
    if (vscc == 0xFFFFFFFFu) {
        PaxPrintDebugMessage(kLine,
                             "VSCC register could not be read. Not doing UVA VSCC validation.\n");
        return PAX_SUCCESS;
    }
    if (vscc == 0) {
        PaxPrintDebugMessage(
            kFailure,
            "VSCC register is 0 and not programmed - failing due to misconfigured BIOS.\n");
        return misconfigured;
    }
    // The erase opcode sits in bits 15 to 8: a register of 0x2005 gives 0x20.
    const uint8_t erase = static_cast<uint8_t>(vscc >> 8);
    FlashInfo flash{};
    PaxGetFlashInfo(h, &flash);
    uint16_t id = 0;
    _PaxGbmUvaReadFlashId(h, &id);
    // The high byte of the id is the maker: an id of 0xBF25 gives 0xBF.
    const uint8_t maker = static_cast<uint8_t>(id >> 8);
    uint16_t lookup = id;
    const PaxFlashIdEntry* row = nullptr;
    const bool known = PaxGetFlashInfoById(&lookup, &row);
    PaxPrintDebugMessage(kLine, "Flash Id: %4.4X - %s\n", id, known ? row->Name : "Flash Unknown");
    // The platform flash of these parts has no row in the adapter's flash information: the
    // opcodes are those of the part the flash's own id names.
    const PaxFlashIdEntry& part = flash.FlashPartValid != 0 ? flash.FlashPart : *row;
    PaxPrintDebugMessage(kLine, "Small Erase Opcode: %2.2X\n", part.SmallSectorEraseOpcode);
    PaxPrintDebugMessage(kLine, "Large Erase Opcode: %2.2X\n", part.LargeSectorEraseOpcode);
    // The write-status bit is required just for makers 0xBF and 0xC2. For any other maker this is
    // true whatever the register holds.
    const bool writeStatus = (maker != 0xBF && maker != 0xC2) || (vscc & kVsccWriteStatus) != 0;
    if ((status & kFlashStatusValid) == 0) {
        PaxPrintDebugMessage(kFailure, "UVA Flash status register error.\n");
        return misconfigured;
    }
    if (!writeStatus) {
        PaxPrintDebugMessage(kFailure, "SST Valid write status bit is not set.\n");
        return misconfigured;
    }
    if (!known) {
        PaxPrintDebugMessage(kLine,
                             "Flash ID is unrecognized. Actual Flash Id = 0x%04x. SDK "
                             "FlashInfo.FlashId = 0x%04x.\n",
                             id, flash.FlashId);
        PaxPrintDebugMessage(kLine, "Unable to validate opcodes - returning success by default.\n");
        return PAX_SUCCESS;
    }
    // Either erase size will do, so the firmware may have chosen the small or the large opcode.
    if (erase == part.SmallSectorEraseOpcode || erase == part.LargeSectorEraseOpcode)
        return PAX_SUCCESS;
    PaxPrintDebugMessage(kFailure, "Flash ID is recognized but erase opcodes are not correct.\n");
    return misconfigured;
}

// Checks the checksum first, then the size word, the signature of the part's own word and the
// presence bit, each step only while the earlier ones passed. LAN-on-motherboard parts add a write
// test at the end.
PaxStatus _DgnGbmTestEeprom(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t mac = MacId(node);
    const PaxStatus unconfigured = _DgnMakeStatus(DGN_EEPROM_UNCONFIGURED);
    PaxStatus result = _DgnMakeStatus(DGN_EEPROM_TEST_FAILED);
    uint32_t size = 0;
    PaxGetEepromSize(h, &size);
    gqb_hw* hw = ChipRecord(h);
    // The chip code returns 0 for a good checksum. An adapter without a chip record keeps the
    // failure set above.
    if (hw != nullptr && gqb_validate_nvm_checksum(hw) == 0) result = PAX_SUCCESS;
    const bool checksumPassed = result == PAX_SUCCESS;
    if (!checksumPassed) {
        PaxPrintDebugMessage(kFailure, "EEPROM Checksum check failed\n");
    } else {
        PaxPrintDebugMessage(kLine, "EEPROM Checksum check passed\n");
        PaxPrintDebugMessage(kLine, "Validating EEPROM size word and signature where applicable\n");
        const PaxStatus sizeWord = PaxVerifyEepromSizeWord(h);
        // Parts that have no size word to verify answer PAX_NOT_IMPLEMENTED, and that must not
        // fail the test.
        if (sizeWord != PAX_SUCCESS && sizeWord != PAX_NOT_IMPLEMENTED) {
            PaxPrintDebugMessage(kFailure,
                                 "EEPROM configuration check failed (size word failed)\n");
            result = unconfigured;
        }
        auto signature = [&](uint32_t word, uint16_t bits) {
            // Only bits 15 and 14 count, so 0x9A00 matches 0x8000 and 0x5A00 matches 0x4000. On a
            // mismatch the lambda overwrites result, which the presence check below then sees.
            if ((Word(h, word) & 0xC000) == bits) return;
            PaxPrintDebugMessage(kFailure,
                                 "EEPROM configuration check failed (word 0x%02X had invalid "
                                 "siguature bits 15:14)\n",
                                 word);
            result = unconfigured;
        };
        if (result == PAX_SUCCESS) {
            // The branches are tried in order and the last one takes the parts that none of the
            // others named, so a new part falls to the signature in word 0x12 unless it gets its
            // own branch.
            if (mac == GQB_LIB_DORNU)
                PaxPrintDebugMessage(kLine,
                                     "EEPROM configuration check skipped on dornu adapters\n");
            else if (mac >= GQB_LIB_DORPA && mac < GQB_LIB_FELKA)
                signature(0x0A, 0x4000);
            else if (mac == GQB_LIB_FELKE || mac == GQB_LIB_FELKI)
                result = _DgnGbmCheckFlashEepromConfiguration(node);
            else if (LanOnMotherboard(mac))
                signature(0x13, 0x8000);
            else
                signature(0x12, 0x4000);
        }
        // A good checksum does not settle this: the EEC register tells whether the hardware itself
        // has found the EEPROM. The LAN-on-motherboard parts keep their image in the platform's
        // flash and are left out.
        if (result == PAX_SUCCESS && mac >= GQB_LIB_DORNE && !LanOnMotherboard(mac) &&
            (Register(h, kEec) & kEecPresent) == 0) {
            PaxPrintDebugMessage(
                kFailure,
                "Hardware does not believe EEPROM is present/valid in EEC bit 8. Failing test\n");
            result = _DgnMakeStatus(DGN_EEPROM_TEST_FAILED);
        }
    }
    if (!LanOnMotherboard(mac)) return result;
    // The write test runs on these parts whatever the checks above found, but it does not
    // excuse a failed checksum or configuration: both results count.
    const PaxStatus write = _DgnGbmTestEepromWrite(node);
    // A failed write may come from a platform that set the flash up wrongly: that is only said.
    if (write != PAX_SUCCESS) _DgnGbmCheckUvaFlashConfiguration(node);
    // The earlier failure wins over the write test's, so the caller sees the first cause.
    return result != PAX_SUCCESS ? result : write;
}

// ---- Shadow RAM ---------------------------------------------------------------------------------

PaxStatus _DgnSabriTestShadowRam(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    const PaxStatus failed = _DgnMakeStatus(DGN_SHADOW_RAM_TEST_FAILED);
    PaxStatus result = failed;
    PaxPrintDebugMessage(kLine,
                         "Entering _DgnSabriTestShadowRam to test Shadow RAM related operations\n");
    const uint32_t control = Register(h, kNvmControl);
    // Without a flash there is nowhere to commit to, so the test fails before anything is changed.
    if ((control & kNvmFlashDetected) == 0) {
        PaxPrintDebugMessage(
            kFailure, "Shadow RAM can't be committed because FLASH device is not detected\n");
        return result;
    }
    // Noted before the commit, to be compared with the sector that is active afterwards.
    const uint32_t first = (control & kNvmActiveSector) != 0 ? 1 : 0;
    uint16_t saved = 0;
    if (PaxReadEeprom16(h, 0, &saved) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure, "Shadow RAM can't be read\n");
        return result;
    }
    // The complement differs from the old word in each bit, so a stale value can't pass for the
    // new one: 0x1234 becomes 0xEDCB.
    const uint16_t changed = static_cast<uint16_t>(~saved);
    // The changed word's commit goes to the sector the adapter does not boot from, the restore's
    // commit back to the one it booted from, which then holds what it held: the changed word
    // stays in the other sector only. That sector is given back from a copy (an erased sector,
    // or the image an update left there to fall back on), with one erase and program of it,
    // rather than by two more commits, which would cost each sector one more and still leave
    // this image in the other one.
    const DGN_NVM_BANKS banks = Banks(h);
    DGN_KEPT_BANK kept{};
    // The copy must be taken before the commit overwrites that sector. If it can't be made, the
    // test ends here with nothing written.
    if (_DgnKeepOtherNvmBank(h, &banks, &kept) != PAX_SUCCESS) return result;
    if (PaxWriteEeprom16(h, 0, changed) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure, "Shadow RAM can't be written\n");
        _DgnPutOtherNvmBankBack(h, &kept);
        return result;
    }
    [&] {
        uint16_t again = 0;
        // Shows that the word reached the Shadow RAM, so a later mismatch can be blamed on the
        // commit.
        if (PaxReadEeprom16(h, 0, &again) != PAX_SUCCESS || again != changed) {
            PaxPrintDebugMessage(kFailure, "Shadow RAM can't be read again\n");
            return;
        }
        // Updating the checksum also starts the commit to flash, and the loop below waits for that
        // to finish.
        if (PaxUpdateEepromChecksum(h) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure, "Committing Shadow RAM to Flash failed\n");
            return;
        }
        uint32_t now = Register(h, kNvmControl);
        // Up to 500 waits of 500 ms, about 250 seconds in all. The bit is tested once more after
        // the loop to tell a timeout from a commit that ended in the last round.
        for (int i = 0; i < 500 && (now & kNvmCommitRunning) != 0; ++i) {
            PaxSleepMilliseconds(500);
            now = Register(h, kNvmControl);
        }
        if ((now & kNvmCommitRunning) != 0) {
            PaxPrintDebugMessage(kFailure, "Shadow RAM commit timeout\n");
            return;
        }
        const uint32_t second = (now & kNvmActiveSector) != 0 ? 1 : 0;
        // A commit writes the inactive sector and then makes it the active one. If the bit has not
        // flipped, the new image was not taken over.
        if (second == first) {
            PaxPrintDebugMessage(kFailure,
                                 "Active sector didn't change after Shadow RAM commit and is: %d\n",
                                 second);
            return;
        }
        uint16_t flash = 0;
        // Word 0 is the start of the sector, so sector 1 is read at 4096 and sector 0 at 0.
        // Reading the flash directly bypasses the Shadow RAM, which would give back the new word
        // even if the commit had failed.
        if (PaxReadFlash16(h, second * 4096, &flash) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure, "Flash read failed\n");
            return;
        }
        if (flash != changed) {
            PaxPrintDebugMessage(kFailure,
                                 "Value written to Shadow RAM : %04X and the one read from FLASH: "
                                 "%04X doesn't match\n",
                                 changed, flash);
            return;
        }
        // The reset makes the device load its address from the NVM again. After the 500 ms the low
        // 16 bits of the first receive address register must equal word 0.
        PaxWriteMacRegister32(h, kCtrl, Register(h, kCtrl) | kCtrlDeviceReset);
        PaxSleepMilliseconds(500);
        if ((Register(h, kRal0) & 0xFFFF) != changed) {
            PaxPrintDebugMessage(kFailure,
                                 "RAL0 register content doesn't match value set in Shadow RAM\n");
            return;
        }
        result = PAX_SUCCESS;
    }();
    // Word 0 is the first word of the MAC address: a restore that does not hold leaves the port
    // with a wrong address, so it fails the test whatever the steps above found.
    if (PaxWriteEeprom16(h, 0, saved) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure, "MAC address recovery failed on Shadow RAM write\n");
        result = failed;
    } else if (PaxUpdateEepromChecksum(h) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure,
                             "MAC address recovery failed on comitting Shadow RAM to Flash\n");
        result = failed;
    }
    // This has to follow the restoring commit: by then the adapter is back on its first sector,
    // and the other one, which held the changed word, is free to be rewritten.
    if (_DgnPutOtherNvmBankBack(h, &kept) != PAX_SUCCESS) result = failed;
    // A last reset loads the restored address, as the registers may still hold the changed one
    // from the reset inside the test.
    PaxWriteMacRegister32(h, kCtrl, Register(h, kCtrl) | kCtrlDeviceReset);
    PaxSleepMilliseconds(500);
    return result;
}
