// The 1 GbE family's PHY tests: the PHY register test of the register tests on copper ports, and
// the power-down and link-disconnect tests of the Quessel PHY. Each leaves the PHY as a reset
// leaves it (the advertisement gets back the value a reset gives it).
#include "pax/adapters/module0/gbm_phy_diag.h"

#include "dgn/src/dgnphyaccess.h"
#include "dgn/src/dgntestservices.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module0/gbm_diag_tests.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

// Exercises the PHY through its own registers, with a reset and a fixed wait around each change.
// The register test and the power-down test are complete in one call. The link-disconnect test
// needs two, flag 1 first, and what the first leaves for the second lives in the PHY's register
// 16, not in memory. Apart from the register test, which picks its kind of reset by PHY type, the
// tests refuse a PHY type other than gqb_phy_qm with PAX_NOT_IMPLEMENTED before touching the
// hardware.
constexpr uint32_t kCtrl = 0x0000;
constexpr uint32_t kCtrlPhyPowerDown = 1u << 24;
constexpr uint16_t kQuesselVendor = 0x0141;
constexpr uint16_t kAdvertisedAbilities = 0x01E0;  // bits 8:5, the 10/100 abilities
// Has only two of the four ability bits set (0x0C61 & 0x01E0 = 0x0060), so a register still
// holding its reset value cannot pass for one that took the write.
constexpr uint16_t kAdvertisedPattern = 0x0C61;
constexpr uint16_t kEnergyDetectPowerDown = 0x0300;  // register 16 bits 9:8
constexpr uint16_t kEnergyDetectState = 0x0010;      // register 17 bit 4
constexpr uint32_t kPhyResetMacId = 50;

using dgnphy::Read;
using dgnphy::Update;
using dgnphy::Write;

void Print(const char* format, auto... args) {
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, format, args...);
}
void Fail(const char* format, auto... args) {
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE, format, args...);
}

// Gives 0 without a private block, which is none of the types 3, 4 and 6 that the register test
// compares with.
uint32_t PhyType(PaxAdapterHandle h) {
    const PaxGbmPrivateBlock* block = _DgnGbmBlock(h);
    return block != nullptr ? block->Hw.phy.type : 0;
}

// Keeps the other bits of register 0 and sets bit 15, the standard PHY reset bit. It does not wait
// for the reset to end, so each caller sleeps before it reads a register again.
void SoftReset(PaxAdapterHandle h) {
    Update(h, 0, 0xFFFF, 0x8000);
}

}  // namespace

PaxStatus _DgnGbmTestPhyRegisters(DGN_ADAPTER_NODE* node) {
    PaxAdapterHandle h = node->AdapterHandle;
    PaxStatus status = DGN_PHY_NOT_DETECTED;
    Print("Testing PHY registers\n");
    if (PaxGetAdapterMacType(h) == kPhyResetMacId) {
        PaxResetAdapter(h);
        PaxStopAdapter(h);
        PaxSleepMilliseconds(500);
    }
    // The last attempt decides the status returned; an earlier failure is only printed.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint32_t type = PhyType(h);
        // The value written back after a pass depends on the reset used: 0x01E0 after an adapter
        // reset, 0x0DE1 (the same abilities plus 0x0C01) after a soft reset.
        uint16_t restore = 0x01E0;
        if (type == 3 || type == 4 || type == 6 || type == gqb_phy_qm) {
            Print("Soft reset the PHY\n");
            SoftReset(h);
            restore = 0x0DE1;
        } else {
            Print("Perform full adapter RESET to reset PHY\n");
            PaxResetAdapter(h);
            PaxStopAdapter(h);
        }
        PaxSleepMilliseconds(1000);
        _PaxGbmInitializePhyParams(PaxGetAdapterStructure(h));
        status = DGN_PHY_REGISTER_TEST_FAILED;
        const uint16_t advertised = Read(h, 4);
        // All four bits must be set. If the pattern of an earlier attempt had survived the reset,
        // 0x0060 would remain here and the attempt would fail.
        if ((advertised & kAdvertisedAbilities) != kAdvertisedAbilities) {
            Fail("PHY Reset Test FAILED - PHY reg %d read 0x%04x after reset\n", 4, advertised);
            continue;
        }
        Write(h, 4, kAdvertisedPattern);
        const uint16_t back = Read(h, 4);
        if (back == kAdvertisedPattern) {
            Write(h, 4, restore);
            return PAX_SUCCESS;
        }
        status = DGN_PHY_WRITE_FAILED;
        Fail("PHY Read/Write Test FAILED - PHY reg %d wrote 0x%04x but read 0x%04x\n", 4,
             kAdvertisedPattern, back);
    }
    return status;
}

PaxStatus _DgnGbmTestPhyPowerDown(DGN_ADAPTER_NODE* node) {
    PaxAdapterHandle h = node->AdapterHandle;
    if (PhyType(h) != gqb_phy_qm) return PAX_NOT_IMPLEMENTED;
    Print("Starting Quessel PHY Powerdown Test\n");
    Print("Resetting the adapter and validating PHY is working...\n");
    PaxResetAdapter(h);
    PaxSleepMilliseconds(500);
    uint16_t vendor = Read(h, 2);
    // The identifier must read correctly first; otherwise a 0 read later would not prove that the
    // power-down worked.
    if (vendor != kQuesselVendor) {
        Fail("PHY ID Vendor incorrect. Read 0x%04x but expected 0x%04x\n", vendor, kQuesselVendor);
        return DGN_PHY_REGISTER_TEST_FAILED;
    }
    Print("Phy is working, powering down now via bit 24 in CTRL register...\n");
    uint32_t ctrl = 0;
    PaxReadMacRegister32(h, kCtrl, &ctrl);
    PaxWriteMacRegister32(h, kCtrl, ctrl | kCtrlPhyPowerDown);
    PaxSleepMilliseconds(500);
    Print("Validating that PHY cannot be accessed by reading vendor ID register 2...\n");
    vendor = Read(h, 2);
    // The reset that follows powers the PHY up again, whatever the outcome.
    const bool poweredDown = vendor == 0;
    if (!poweredDown)
        Fail("PHY ID Vendor did not return 0 - returned 0x%04x. PHY did not power down\n", vendor);
    else
        Print("Vendor ID correctly returned 0. Powering PHY up...\n");
    PaxResetAdapter(h);
    PaxSleepMilliseconds(500);
    if (!poweredDown) return DGN_PHY_REGISTER_TEST_FAILED;
    vendor = Read(h, 2);
    if (vendor != kQuesselVendor) {
        Fail("PHY ID Vendor incorrect after power up. Read 0x%04x but expected 0x%04x\n", vendor,
             kQuesselVendor);
        return DGN_PHY_REGISTER_TEST_FAILED;
    }
    Print("Vendor ID correctly returned value. Test passed!\n");
    return PAX_SUCCESS;
}

// The cable is expected to be pulled between the two calls. The second call relies on the bits the
// first one cleared in register 16.
PaxStatus _DgnGbmTestLinkDisconnect(DGN_ADAPTER_NODE* node, uint8_t flag) {
    PaxAdapterHandle h = node->AdapterHandle;
    if (PhyType(h) != gqb_phy_qm) return PAX_NOT_IMPLEMENTED;
    if (flag == 1) {
        Print("Starting link disconnect prep. Resetting then checking for link...\n");
        PaxResetAdapter(h);
        if (!DgnWaitForLink(node, nullptr, 0)) {
            Fail("Couldnt link. Returning error.\n");
            return PAX_ADAPTER_NO_LINK;
        }
        Print("Disabling EDPD bits 9:8 in register 16 then soft resetting...\n");
        // The mask ~0x0300 = 0xFCFF clears bits 9:8 and keeps the rest; the soft reset follows the
        // change.
        Update(h, 16, static_cast<uint16_t>(~kEnergyDetectPowerDown), 0);
        SoftReset(h);
        PaxSleepMilliseconds(10000);
        return PAX_SUCCESS;
    }
    Print("Starting link disconnect test. Verifying register 0x11.4...\n");
    PaxSleepMilliseconds(2000);
    // The bit must be clear while energy-detect power-down is off. Only then does finding it set
    // further down show that enabling power-down caused it.
    if (Read(h, 17) & kEnergyDetectState) {
        Fail("0x11.4 is still set. No link disconnect verified\n");
        return DGN_PHY_REGISTER_TEST_FAILED;
    }
    Update(h, 16, 0xFFFF, kEnergyDetectPowerDown);
    SoftReset(h);
    PaxSleepMilliseconds(2000);
    // Up to 30 polls of 500 ms, so about 15 seconds on top of the 2 seconds above.
    for (int poll = 0; poll < 30; ++poll) {
        if (Read(h, 17) & kEnergyDetectState) {
            Print("Link disconnect was validated successfully!\n");
            return PAX_SUCCESS;
        }
        PaxSleepMilliseconds(500);
    }
    Fail("0x11.4 is not set. No link disconnect verified\n");
    return DGN_PHY_REGISTER_TEST_FAILED;
}
