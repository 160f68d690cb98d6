// Link, loopbacks, paged PHY, mPHY and link modes of the 1 GbE family (gbm_link.h).
//
// Each loopback is a fixed script of MAC and PHY writes chosen by MAC type and PHY type. The
// scripts answer a status of their own internally, so that the link reset reports what failed:
// a loopback the port cannot do, a mode or speed it does not know, a refused link set-up or a
// failed mPHY step, and "no link" only when every step worked.
#include "pax/adapters/module0/gbm_link.h"

#include <cstring>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_phy.h"
#include "chipcode/gqb/gqb_uvarlan.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kCtrl = 0x0000;
constexpr uint32_t kStatus = 0x0008;
constexpr uint32_t kEecd = 0x0010;
constexpr uint32_t kCtrlExt = 0x0018;
constexpr uint32_t kTxcw = 0x0178;
constexpr uint32_t kConnectivity = 0x0024;
constexpr uint32_t kSerdesPath = 0x0034;
constexpr uint32_t kIcr = 0x00C0;
constexpr uint32_t kRctl = 0x0100;
constexpr uint32_t kFcttv = 0x0170;
constexpr uint32_t kPcsCfg = 0x4200;
constexpr uint32_t kPcsLctl = 0x4208;
constexpr uint32_t kPcsLstat = 0x420C;
constexpr uint32_t kManc = 0x5820;
constexpr uint32_t kMdicSgmii = 0x0020;

// Bits 6 and 7 of RCTL. _PaxGbmDetectLoopbackMode reads 0x40 alone as MAC loopback and both bits
// as transceiver loopback.
constexpr uint32_t kRctlLoopbackBits = 0xC0;
// The two-bit link mode field at bits 22 and 23 of CTRL_EXT, which _PaxGbmGetLinkMode decodes.
constexpr uint32_t kLinkModeBits = 0xC00000;

PaxAdapterStructure* AdapterOf(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

// The structure is dereferenced unchecked, so the caller must already hold a valid handle.
uint32_t MacOf(PaxAdapterHandle handle) {
    return AdapterOf(handle)->MacType;
}

// Both ends belong to the range.
bool InRange(uint32_t value, uint32_t first, uint32_t last) {
    return value >= first && value <= last;
}

bool Lom(uint32_t mac) {
    return InRange(mac, GQB_LIB_LOM_FIRST, GQB_LIB_LOM_LAST);
}

uint32_t Read(PaxAdapterHandle handle, uint32_t offset) {
    return _PaxGbmRead(handle, offset);
}

void Write(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    _PaxGbmWrite(handle, offset, value);
}

void SetBits(PaxAdapterHandle handle, uint32_t offset, uint32_t bits) {
    _PaxGbmSetBits(handle, offset, bits);
}

void ClearBits(PaxAdapterHandle handle, uint32_t offset, uint32_t bits) {
    _PaxGbmClearBits(handle, offset, bits);
}

// The status is dropped. The value starts at 0, so a read that fails without storing anything
// counts as 0.
uint16_t PhyRead(PaxAdapterHandle handle, uint32_t reg) {
    uint16_t value = 0;
    PaxReadPhyRegister16(handle, reg, &value);
    return value;
}

void PhyWrite(PaxAdapterHandle handle, uint32_t reg, uint16_t value) {
    PaxWritePhyRegister16(handle, reg, value);
}

// Reads, ors and writes back in separate accesses, so nothing else may change the register in
// between.
void PhySet(PaxAdapterHandle handle, uint32_t reg, uint16_t bits) {
    PhyWrite(handle, reg, static_cast<uint16_t>(PhyRead(handle, reg) | bits));
}

void PhyClear(PaxAdapterHandle handle, uint32_t reg, uint16_t bits) {
    PhyWrite(handle, reg, static_cast<uint16_t>(PhyRead(handle, reg) & ~bits));
}

uint16_t PagedRead(PaxAdapterHandle handle, uint32_t page, uint32_t reg) {
    uint16_t value = 0;
    PaxReadPhyRegister16Ex(handle, page, reg, &value);
    return value;
}

void PagedWrite(PaxAdapterHandle handle, uint32_t page, uint32_t reg, uint16_t value) {
    PaxWritePhyRegister16Ex(handle, page, reg, value);
}

void PagedSet(PaxAdapterHandle handle, uint32_t page, uint32_t reg, uint16_t bits) {
    PagedWrite(handle, page, reg, static_cast<uint16_t>(PagedRead(handle, page, reg) | bits));
}

// The complement is computed as an int; the cast brings the result back to the 16 bits of the
// register.
void PagedClear(PaxAdapterHandle handle, uint32_t page, uint32_t reg, uint16_t bits) {
    PagedWrite(handle, page, reg, static_cast<uint16_t>(PagedRead(handle, page, reg) & ~bits));
}

uint16_t TamsinRead(gqb_hw* hw, uint32_t reg) {
    uint16_t value = 0;
    gqb_read_tmsn_reg(hw, reg, &value);
    return value;
}

// The text goes through "%s", so a percent sign in it is not taken as a format.
void Print(const char* text) {
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "%s", text);
}

bool Copper(const gqb_hw* hw) {
    return hw->phy.media_type == GQB_MEDIA_COPPER;
}

// The speed/duplex bits a PHY loopback of a speed in Mb/s runs at.
PaxStatus InvalidSpeed(uint32_t speed) {
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Invalid speed value loopback mode \"%d\"\n", speed);
    return PAX_INVALID_PARAMETER;
}

// ---- PHY scripts ----------------------------------------------------------------------------

void TestRegisterWrites(PaxAdapterHandle handle) {
    // Registers 29 and 30 work as a pair, number first and value second, so the order must stay.
    // Register 29 is left at 0x1A, which DorpaTry reads back as part of its check.
    PhyWrite(handle, 29, 0x1F);
    PhyWrite(handle, 30, 0x8FFC);
    PhyWrite(handle, 29, 0x1A);
    PhyWrite(handle, 30, 0x8FF0);
}

// One attempt at the loopback, judged by reading three registers back. PhyLoopbackByMac repeats it
// up to ten times until the values hold.
bool DorpaTry(PaxAdapterHandle handle) {
    gqb_hw* hw = _PaxGbmHw(handle);
    SetBits(handle, kCtrl, 0x1A81);
    PhyClear(handle, 16, 0x60);
    gqb_phy_commit(hw);
    // Repeated after the writes to register 0, because a PHY reset can drop what was set in
    // registers 20 and 16.
    auto groups = [&] {
        PhySet(handle, 20, 0x70);
        PhySet(handle, 16, 0x800);
    };
    groups();
    // Register 0 is the standard PHY control register: 0x8000 resets, 0x4000 loops back, 0x0100 is
    // full duplex. This is a reset into 10 Mb/s full duplex, and the wait gives it time to finish.
    PhyWrite(handle, 0, 0x8100);
    PaxSleepMicroseconds(500);
    groups();
    TestRegisterWrites(handle);
    PhySet(handle, 0, 0x4000);
    groups();
    // Register 0 must read exactly 0x4100: loopback and full duplex set and the reset bit gone
    // again. Register 20 must hold the ored bits and nothing else, and 29 the last number that
    // TestRegisterWrites selected.
    return PhyRead(handle, 0) == 0x4100 && PhyRead(handle, 20) == 0x70 &&
           PhyRead(handle, 29) == 0x1A;
}

// Puts the PHY into loopback first and then forces the MAC to the same speed in CTRL. A refused
// speed skips both, yet the closing test register writes and the wait still run, and the refusal
// is returned after them.
PaxStatus M88Script(PaxAdapterHandle handle, uint32_t speed) {
    gqb_hw* hw = _PaxGbmHw(handle);
    // Stays off in the shared hardware structure after the loopback, until link settings are
    // applied again by _PaxGbmApplyLinkSettingsToHw.
    hw->mac.autoneg = false;
    PaxStatus result = PAX_SUCCESS;
    if (speed == 10 || speed == 100 || speed == 1000) {
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET,
                             "Setting M88E1000 PHY into loopback at %d Mbps\n", speed);
        if (PaxGetLinkMode(handle) == PAX_GBM_LINK_MODE_SGMII) {
            // The three values differ in bits 1 and 2, which count 0, 1, 2 for 10, 100 and 1000
            // Mb/s. The mask clears the low six bits so that no earlier speed shows through.
            const uint32_t low = speed == 10 ? 0x39 : speed == 100 ? 0x3B : 0x3D;
            Write(handle, kPcsLctl, (Read(handle, kPcsLctl) & ~0x3Fu) | low);
        }
        const uint32_t id = hw->phy.id;
        if (id == 0x01410DC0 || id == 0x01410DF0 || id == 0x01410C00 || id == 0x01410EA0 ||
            id == 0x01410DD0) {
            // Register 22 selects the page on these PHYs (see PageRegisterAccess), so page 0 must
            // be chosen before register 0 is the control register.
            PhyWrite(handle, 22, 0);
            // Loopback with full duplex at the three speeds: 0x4100 for 10, 0x6100 with bit 13 for
            // 100, and 0x4140 with bit 6 for 1000 Mb/s.
            PhyWrite(handle, 0, speed == 10 ? 0x4100 : speed == 100 ? 0x6100 : 0x4140);
        } else {
            PhyWrite(handle, 16, 0x808);
            // Both values reset the PHY at gigabit full duplex; the second one drops 0x1000, the
            // auto-negotiation enable, which would otherwise choose the speed.
            PhyWrite(handle, 0, 0x9140);
            PhyWrite(handle, 0, 0x8140);
            if (speed == 10) {
                PhyWrite(handle, 0, 0x8100);
                // Register 20 is written between two resets, and the loopback bit comes last,
                // because a reset would clear it.
                PhyWrite(handle, 20, 0xC04);
                PhyWrite(handle, 0, 0x8100);
                PhyWrite(handle, 0, 0x4100);
            } else if (speed == 100) {
                PhyWrite(handle, 0, 0x8100);
                PhyWrite(handle, 20, 0xC14);
                PhyWrite(handle, 0, 0xE100);
                PhyWrite(handle, 0, 0x6100);
            } else {
                PhyWrite(handle, 0, 0x4140);
            }
        }
        // Bits 8 and 9 hold the speed and are cleared first: 0x18C1 leaves them at 0 for 10,
        // 0x19C1 sets 1 for 100, 0x1A01 sets 2 for 1000 Mb/s.
        uint32_t ctrl = (Read(handle, kCtrl) & ~0x300u) | (speed == 10    ? 0x18C1u
                                                           : speed == 100 ? 0x19C1u
                                                                          : 0x1A01u);
        if (speed == 1000) {
            if (hw->phy.media_type == GQB_MEDIA_INTERNAL_SERDES) {
                // Written early and given 100 ms, so that the STATUS read below already reflects
                // the forced speed. CTRL is then read again, as the final write starts from its
                // current value.
                Write(handle, kCtrl, ctrl);
                PaxSleepMilliseconds(100);
                ctrl = Read(handle, kCtrl);
            }
            if (!Copper(hw)) {
                if (!(Read(handle, kStatus) & 0x1)) {
                    Print("Link seems unstable in PHY Loopback setup\n");
                    ctrl |= 0xC0;
                }
            } else if (hw->phy.type == gqb_phy_m88) {
                // Copper M88 ports get this bit at gigabit without a look at STATUS, unlike the
                // other media above, which get 0xC0 when STATUS bit 0 is clear.
                ctrl |= 0x80;
            }
        }
        Write(handle, kCtrl, ctrl);
    } else {
        result = InvalidSpeed(speed);
    }
    TestRegisterWrites(handle);
    PaxSleepMicroseconds(500);
    return result;
}

// The speed goes into the low digit of register 0x55 as 4, 5 or 6. At 10 and 100 Mb/s a reset
// precedes the loopback value; at 1000 the loopback value is written directly. An unknown speed is
// refused after auto-negotiation is off and 0x1830 has been written.
PaxStatus TembryScript(PaxAdapterHandle handle, uint32_t speed) {
    _PaxGbmHw(handle)->mac.autoneg = false;
    PhyWrite(handle, 0x1830, 0x1CC);
    if (speed == 10) {
        Print("Setting Tembry PHY into loopback at 10 Mbps\n");
        PhyWrite(handle, 0x55, 0x1044);
        PhyWrite(handle, 0, 0x8100);
        PhyWrite(handle, 0, 0x4100);
    } else if (speed == 100) {
        Print("Setting Tembry PHY into loopback at 100 Mbps\n");
        PhyWrite(handle, 0x55, 0x1045);
        PhyWrite(handle, 0, 0xA100);
        PhyWrite(handle, 0, 0x6100);
    } else if (speed == 1000) {
        Print("Setting Tembry PHY into loopback at 1000 Mbps\n");
        PhyWrite(handle, 0x55, 0x1046);
        PhyWrite(handle, 0, 0x4140);
    } else {
        return InvalidSpeed(speed);
    }
    return PAX_SUCCESS;
}

// The PHY is set per speed while the matching CTRL value is collected in a local, so CTRL is
// written once at the end and not at all for a refused speed. Several other scripts finish by
// calling this one.
PaxStatus RimbaScript(PaxAdapterHandle handle, uint32_t speed) {
    gqb_hw* hw = _PaxGbmHw(handle);
    hw->mac.autoneg = false;
    const bool lom = Lom(MacOf(handle));
    uint32_t ctrl = Read(handle, kCtrl) & ~0x300u;
    if (speed == 10) {
        Print("Setting RIMBA PHY into loopback at 10 Mbps\n");
        PhyWrite(handle, 0, 0x4100);
        PhySet(handle, 16, 0x4000);
        // LAN-on-motherboard parts carry an extra 0x40 at each speed; the speed itself is in bits
        // 8 and 9, here 0 for 10 Mb/s.
        ctrl |= lom ? 0x1841 : 0x1801;
    } else if (speed == 100) {
        Print("Setting RIMBA PHY into loopback at 100 Mbps\n");
        PhyWrite(handle, 0, 0x6100);
        ctrl |= lom ? 0x1941 : 0x1901;
    } else if (speed == 1000) {
        Print("Setting RIMBA PHY into loopback at 1000 Mbps\n");
        PhyWrite(handle, 0, 0x4140);
        PaxSleepMilliseconds(250);
        ctrl |= lom ? 0x1A41 : 0x1A01;
    } else {
        return InvalidSpeed(speed);
    }
    // Away from copper, a clear STATUS bit 0 adds 0xC0, the same addition M88Script makes at
    // gigabit.
    if (!Copper(hw) && !(Read(handle, kStatus) & 0x1)) ctrl |= 0xC0;
    Write(handle, kCtrl, ctrl);
    PaxSleepMicroseconds(500);
    return PAX_SUCCESS;
}

// A speed other than 10 runs at 100 Mb/s, a request for 1000 included, and still succeeds.
// _PaxGbmGetLinkCapabilities takes gigabit off this PHY type for the same limit.
PaxStatus PalqScript(PaxAdapterHandle handle, uint32_t speed) {
    _PaxGbmHw(handle)->mac.autoneg = false;
    const uint32_t ctrl = Read(handle, kCtrl) & ~0x300u;
    if (speed == 10) {
        Print("Setting PALQ PHY into loopback at 10 Mbps\n");
        PhyWrite(handle, 0, 0x4100);
        Write(handle, kCtrl, ctrl | 0x1841);
    } else {
        Print("Setting PALQ PHY into loopback at 100 Mbps\n");
        PhyWrite(handle, 0, 0x6100);
        Write(handle, kCtrl, ctrl | 0x1941);
    }
    PaxSleepMicroseconds(500);
    return PAX_SUCCESS;
}

// Sets the PHY, lets RimbaScript repeat that and force the MAC, then waits for the link. The
// status is that of RimbaScript: running out of time is not reported as a failure here.
PaxStatus TorquinScript(PaxAdapterHandle handle, uint32_t speed) {
    if (speed == 1000) {
        Print("Setting Torquin PHY into loopback at 1000 Mbps\n");
        PhyWrite(handle, 0, 0x4140);
    } else if (speed == 100) {
        Print("Setting Torquin PHY into loopback at 100 Mbps\n");
        PhyWrite(handle, 0, 0x6100);
    }
    const PaxStatus result = RimbaScript(handle, speed);
    bool up = false;
    // Up to 500 polls of 10 ms, five seconds in total.
    for (uint32_t ms = 0; ms < 5000; ms += 10) {
        const uint32_t status = Read(handle, kStatus);
        // Either of the two low STATUS bits counts as up, and up is then kept, so a later drop
        // does not restart the search. After that the speed bit decides: 0x80 for 1000, 0x40 for
        // 100. At 10 Mb/s the wait ends at once.
        if (!up && (status & 0x3)) {
            PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET,
                                 "Torquin link up indication after %d iterations\n", ms);
            up = true;
        }
        if (up) {
            if (speed == 1000 && (status & 0x80)) {
                PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET,
                                     "Torquin 1gb loopback link detected after %d iterations\n",
                                     ms);
                break;
            }
            if (speed == 100 && (status & 0x40)) {
                PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET,
                                     "Torquin 100mbit loopback link detected after %d iterations\n",
                                     ms);
                break;
            }
            if (speed != 1000 && speed != 100) {
                PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET,
                                     "Torquin 10mbit loopback link detected after %d iterations\n",
                                     ms);
                break;
            }
        }
        PaxSleepMilliseconds(10);
    }
    return result;
}

PaxStatus QuesselScript(PaxAdapterHandle handle, uint32_t speed) {
    const uint32_t mac = MacOf(handle);
    if (mac == GQB_LIB_FELKI) SetBits(handle, kCtrl, 0x80);
    // The code for 10 Mb/s is the starting value, so an unknown speed passes through here with it
    // and is refused by RimbaScript at the end.
    uint16_t code = 4;
    if (speed == 1000) {
        Print("Setting Quessel PHY into loopback at 1000 Mbps\n");
        code = 6;
    } else if (speed == 100) {
        Print("Setting Quessel PHY into loopback at 100 Mbps\n");
        code = 5;
    } else {
        Print("Setting Quessel PHY into loopback at 10 Mbps\n");
    }
    // The low three bits are replaced and the rest of the register is kept: 0x1046 with code 5
    // becomes 0x1045.
    PagedWrite(handle, 2, 21, static_cast<uint16_t>((PagedRead(handle, 2, 21) & ~0x7) | code));
    // The reset follows the speed code and comes before RimbaScript, because it would clear the
    // loopback bit that RimbaScript sets.
    PhySet(handle, 0, 0x8000);
    PaxSleepMilliseconds(1);
    if (mac != GQB_LIB_FELKI) {
        PagedSet(handle, 0x301, 16, 0xC);
        PagedSet(handle, 0x308, 16, 0x40);
        PagedSet(handle, 0x301, 16, 0x40);
        PagedSet(handle, 0x301, 20, 0x400);
    }
    return RimbaScript(handle, speed);
}

// A speed other than 10 or 100 is taken as gigabit, so this script refuses none. The paged writes
// come after the control register and a pause, and the same three are repeated by the gigabit
// external loopback of this PHY type.
PaxStatus AthScript(PaxAdapterHandle handle, uint32_t speed) {
    Print("Enabling Ath PHY Loopback\n");
    if (speed == 10) {
        PhyWrite(handle, 0, 0x4100);
    } else if (speed == 100) {
        PhyWrite(handle, 0, 0x6100);
    } else {
        PhyWrite(handle, 20, 0x2C);
        PhyWrite(handle, 0, 0x4140);
    }
    // Number for register 29 and value for register 30, written in that order.
    const uint16_t pairs[][2] = {{0x29, 0}, {0x11, 0}, {0xB, 0}, {3, 0x3FF}};
    for (const auto& p : pairs) {
        PhyWrite(handle, 29, p[0]);
        PhyWrite(handle, 30, p[1]);
    }
    PaxSleepMilliseconds(250);
    PagedWrite(handle, 0x301, 16, 0x21C0);
    PagedWrite(handle, 0x308, 16, 0x440);
    PagedWrite(handle, 0x308, 18, 0x101);
    PaxSleepMilliseconds(500);
    return PAX_SUCCESS;
}

// Of the four PHY types sent here one needs extra set-up, which must precede the loopback bit. A
// speed other than 10 or 100 runs as gigabit.
PaxStatus UlveringScript(PaxAdapterHandle handle, uint32_t speed) {
    if (_PaxGbmHw(handle)->phy.type == gqb_phy_vzk11) {
        Print("Entering Ulvering special PHY setup\n");
        PhyClear(handle, 21, 0x8);
        PagedSet(handle, 0x308, 18, 0x1);
        PagedWrite(handle, 0, 19, 0x8001);
    }
    PhyWrite(handle, 0, speed == 10 ? 0x4100 : speed == 100 ? 0x6100 : 0x4140);
    PaxSleepMilliseconds(500);
    return PAX_SUCCESS;
}

// Splits by PHY type. The Tamsin path sets its own registers first and then goes through
// TorquinScript, so it also includes the wait for link.
PaxStatus BelcorScript(PaxAdapterHandle handle, uint32_t speed) {
    gqb_hw* hw = _PaxGbmHw(handle);
    PaxStatus result;
    if (hw->phy.type == gqb_phy_palq) {
        result = PalqScript(handle, speed);
    } else {
        Print("Enabling Belcor Tamsin phy loopback mode.\n");
        // The values step by 0x200 from 10 to 100 to 1000 Mb/s: 0x2190, 0x2390, 0x2590.
        gqb_write_tmsn_reg(hw, 0x1F, speed == 10 ? 0x2190 : speed == 100 ? 0x2390 : 0x2590);
        gqb_write_tmsn_reg(hw, 2, static_cast<uint16_t>(TamsinRead(hw, 2) & ~0x2));
        // Bit 12 of this register is what MacLoopback sets and _PaxGbmDetectLoopbackMode reads as
        // MAC loopback, so it must go before a PHY loopback.
        gqb_write_tmsn_reg(hw, 3, static_cast<uint16_t>(TamsinRead(hw, 3) & ~0x1000));
        // RimbaScript sets this bit by itself at 10 Mb/s; setting it here covers 100 as well.
        if (speed < 1000) PhySet(handle, 16, 0x4000);
        result = TorquinScript(handle, speed);
    }
    if (result == PAX_SUCCESS)
        Write(handle, kCtrlExt, (Read(handle, kCtrlExt) & ~0x80000u) | 0x8000);
    return result;
}

// ---- Loopbacks ----------------------------------------------------------------------------------

PaxStatus PhyLoopback(PaxAdapterHandle handle, uint32_t speed);
PaxStatus ExternalLoopback(PaxAdapterHandle handle, PaxLinkSettings* settings);
PaxStatus Dispatch(PaxAdapterStructure* adapter, PaxLinkSettings* settings);

PaxStatus NotSupported() {
    Print("gqb_set_phy_loopback called on non-supported adapter.  No action.\n");
    return PAX_FEATURE_NOT_SUPPORTED;
}

// Chooses the script by MAC id first. Ids without a case are split by PHY type if they are
// LAN-on-motherboard parts, and the remainder falls to the M88 or the RIMBA script.
PaxStatus PhyLoopbackByMac(PaxAdapterHandle handle, uint32_t speed) {
    gqb_hw* hw = _PaxGbmHw(handle);
    const uint32_t mac = MacOf(handle);
    switch (mac) {
        case GQB_LIB_DORPA:
            if (!Copper(hw)) return NotSupported();
            Print("Enabling dorpa-{GC,PC} PHYloopback workaround\n");
            // DorpaTry takes no speed: this part loops back at 10 Mb/s full duplex whatever was
            // asked for. Ten failed attempts answer a failed configuration.
            for (int i = 0; i < 10; ++i)
                if (DorpaTry(handle)) return PAX_SUCCESS;
            return PAX_CONFIGURATION_FAILED;
        case GQB_LIB_DORPE:
            if (!Copper(hw)) return NotSupported();
            Print("Enabling M88E1000 loopback mode.\n");
            return M88Script(handle, speed);
        case GQB_LIB_DORMA:
        case GQB_LIB_DORPI:
        case GQB_LIB_FELKE:
            Print("Enabling M88E1000 loopback mode.\n");
            return M88Script(handle, speed);
        case GQB_LIB_DORNE:
        case GQB_LIB_DORPU:
        case GQB_LIB_FELKA:
            Print("Enabling RIMBA loopback mode.\n");
            return RimbaScript(handle, speed);
        case GQB_LIB_FELKI:
            Print("Enabling Quessel for Brackly loopback mode.\n");
            return QuesselScript(handle, speed);
        case GQB_LIB_GRAVLAN:
            // The same MAC comes with two kinds of PHY, so its id alone does not settle the
            // script.
            if (hw->phy.type == gqb_phy_rimb_3) {
                Print("Enabling RIMBA loopback mode.\n");
                return RimbaScript(handle, speed);
            }
            Print("Enabling M88E1000 loopback mode.\n");
            return TembryScript(handle, speed);
        case GQB_LIB_FELKO:
        case GQB_LIB_FELKU:
            Print("Enabling Quorrel/Sorrel/MurrinVale/Torquin loopback mode.\n");
            return TorquinScript(handle, speed);
        case GQB_LIB_SABRI:
        case GQB_LIB_SABRI_OTP:
            Print("Enabling Harrowby/Hollaby loopback mode.\n");
            // This script answers a bool, and false means it did not know the speed, so it is
            // turned into the same status the other scripts give.
            return _PaxSabriSetPhyLoopback(handle, static_cast<uint16_t>(speed))
                       ? PAX_SUCCESS
                       : InvalidSpeed(speed);
        default:
            break;
    }
    // Reached only by ids without a case above, so a named MAC keeps its own script even if it
    // lies within this range.
    if (Lom(mac)) {
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Enabling Belcor loopback mode for phy %d.\n",
                             hw->phy.type);
        switch (hw->phy.type) {
            case gqb_phy_qm:
                return QuesselScript(handle, speed);
            case gqb_phy_felma:
            case gqb_phy_vzk11:
            case gqb_phy_vzk12:
            case gqb_phy_felme:
                return UlveringScript(handle, speed);
            case gqb_phy_vzk9:
                return AthScript(handle, speed);
            default:
                return BelcorScript(handle, speed);
        }
    }
    Print("Falling to DEFAULT PHY LB enable\n");
    if (hw->phy.type == gqb_phy_m88) {
        Print("Enabling M88E1000 loopback mode.\n");
        return M88Script(handle, speed);
    }
    Print("Enabling RIMBA loopback mode.\n");
    return RimbaScript(handle, speed);
}

// Runs the script with the adapter's Stopped mark taken off and puts the old value back whatever
// the outcome. The loopback mode is recorded on success only; a refused request leaves the earlier
// record.
PaxStatus PhyLoopback(PaxAdapterHandle handle, uint32_t speed) {
    PaxAdapterStructure* adapter = AdapterOf(handle);
    const uint8_t stopped = adapter->Stopped;
    adapter->Stopped = 0;
    const PaxStatus result = PhyLoopbackByMac(handle, speed);
    adapter->Stopped = stopped;
    if (result == PAX_SUCCESS) _PaxGbmPrivate(handle)->LoopbackMode = PAX_GBM_LOOPBACK_PHY;
    return result;
}

// Forces the MAC to full duplex at its top speed and closes the loop in RCTL, or, on
// LAN-on-motherboard parts, in the Tamsin registers. No step is checked, so it answers success
// throughout.
PaxStatus MacLoopback(PaxAdapterHandle handle) {
    gqb_hw* hw = _PaxGbmHw(handle);
    const uint32_t mac = MacOf(handle);
    Print("_PaxGbmSetMacLoopback\n");
    if (mac == GQB_LIB_WENDIXLAN || mac == GQB_LIB_KOSPLAN || mac == GQB_LIB_KOSRLAN)
        PaxSetJumboFramesWorkaround(handle, false);
    if (Lom(mac)) {
        Print("Starting Tamsin loopback script.\n");
        {
            // The guard lives for this block alone, so its effect has ended before the half-second
            // wait.
            PaxGbmPushedMask pushed;
            gqb_write_tmsn_reg(hw, 2, 0x5CC);
            gqb_write_tmsn_reg(hw, 3, 0x1000);
            if (hw->fpga_platform) {
                gqb_write_tmsn_reg(hw, 0x1F, 0x2110);
                gqb_write_tmsn_reg(hw, 0x1F, 0x2190);
            } else {
                // Same gigabit value as in BelcorScript; the FPGA platform gets the 10 Mb/s one
                // instead, in two steps.
                gqb_write_tmsn_reg(hw, 0x1F, 0x2590);
            }
        }
        Print("Ending Tamsin loopback script.\n");
        PaxSleepMilliseconds(500);
    }
    uint32_t ctrl = Read(handle, kCtrl);
    if (Copper(hw)) {
        // The link bit of PHY status register 1 latches a loss until it is read. The first read
        // discards that history and the second gives the present state.
        PhyRead(handle, 1);
        const uint16_t status = PhyRead(handle, 1);
        if (!(status & 0x4) && !Lom(mac)) {
            Print("Setting I_LOS because link is down.\n");
            // Without a link partner the MAC is told through this bit to go on as if there were a
            // link. LAN-on-motherboard parts are left out.
            ctrl |= 0x80;
        }
    }
    if (mac == GQB_LIB_GRAVLAN && !Copper(hw)) {
        Print("MERSK Fiber/SerDes MAC Loopback - clearing bits 22 & 23 of EXT CTRL\n");
        // ClearLoopback puts the saved CTRL_EXT value back for this MAC.
        ClearBits(handle, kCtrlExt, kLinkModeBits);
    }
    if (!Lom(mac)) ctrl &= ~0x300u;
    // The PALQ type is held at 100 Mb/s (speed bits 1); the others run at 1000 (speed bits 2).
    ctrl |= hw->phy.type == gqb_phy_palq ? 0x1941 : 0x1A41;
    if (hw->fpga_platform && hw->mac.type == gqb_telva) {
        Print("FPGA detected, using 10mb speed\n");
        // Speed bits at 0 mean 10 Mb/s, so this must come after the value above has been ored in.
        ctrl &= ~0x300u;
    }
    Write(handle, kCtrl, ctrl);
    // This is the bit _PaxGbmDetectLoopbackMode later recognises. The LAN-on-motherboard parts
    // have their loop in Tamsin register 3 instead.
    if (!Lom(mac)) SetBits(handle, kRctl, 0x40);
    if (mac == GQB_LIB_GRAVLAN && !Copper(hw)) {
        Print("Writing 0x1F0582 to KRQ CTRL\n");
        Write(handle, kSerdesPath, 0x1F0582);
    }
    if (mac == GQB_LIB_FELKI) {
        // The same control value twice, the second time with the reset bit, so that the PHY
        // restarts with the forced speed.
        PhyWrite(handle, 0, 0x2140);
        PhyWrite(handle, 0, 0xA140);
    }
    // Turns auto-negotiation off in the PHY, so that it does not renegotiate while the MAC is
    // forced.
    if (mac == GQB_LIB_FELKU) PhyClear(handle, 0, 0x1000);
    _PaxGbmPrivate(handle)->LoopbackMode = PAX_GBM_LOOPBACK_MAC;
    Print("MAC Loop Back Set\n");
    return PAX_SUCCESS;
}

// With the link down the PCS is forced up first. With orOnly bits are just added; otherwise bit 16
// is also cleared and CTRL gets 0x80. The write that closes the loop follows in both cases.
void SerdesLinkCheck(PaxAdapterHandle handle, bool orOnly) {
    const uint32_t lstat = Read(handle, kPcsLstat);
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET,
                         "_PaxGbmSetSerdesLoopback: GQB_PCS_LSTAT reads 0x%08x\n", lstat);
    if (lstat & 0x10) {
        Print("_PaxGbmSetSerdesLoopback: Link is up\n");
    } else {
        Print("_PaxGbmSetSerdesLoopback: Link is down\n");
        if (orOnly) {
            SetBits(handle, kPcsLctl, 0x3D);
        } else {
            Write(handle, kPcsLctl, (Read(handle, kPcsLctl) & ~0x10000u) | 0x3D);
            Print("_PaxGbmSetSerdesLoopback: setting ILOS\n");
            SetBits(handle, kCtrl, 0x80);
        }
    }
    Print("_PaxGbmSetSerdesLoopback: setting SerDes loopback mode\n");
    // ClearLoopback undoes this by writing 0x400, the same value without 0x10.
    Write(handle, kConnectivity, 0x410);
    PaxSleepMilliseconds(10);
}

// Picks a register script by MAC id. The mode is recorded up front because no branch can fail. An
// id that fits none of the ranges gets the two RCTL bits and nothing else.
PaxStatus SerdesLoopback(PaxAdapterHandle handle) {
    _PaxGbmPrivate(handle)->LoopbackMode = PAX_GBM_LOOPBACK_TRANSCEIVER;
    const uint32_t mac = MacOf(handle);
    if (mac == GQB_LIB_FELKA) {
        Print("Fiber/SerDes Mirrow script running.\n");
        SetBits(handle, kCtrl, 0x40);
        ClearBits(handle, kTxcw, 0x80000000u);
        if (!(Read(handle, kStatus) & 0x2)) SetBits(handle, kCtrl, 0x80);
        Write(handle, kConnectivity, 0x410);
        PaxSleepMilliseconds(10);
    } else if (mac == GQB_LIB_FELKU) {
        Print("Fiber/SerDes Sorrel script running.\n");
        SetBits(handle, kRctl, kRctlLoopbackBits);
        Write(handle, kConnectivity, 0x410);
        // The mask clears bits 3, 27 and 28 before 0x41 is added; the variant for later MACs below
        // clears bit 7 in place of bit 3.
        Write(handle, kCtrl, (Read(handle, kCtrl) & 0xE7FFFFF7u) | 0x41);
        ClearBits(handle, kSerdesPath, 0x4);
        Write(handle, kPcsLctl, (Read(handle, kPcsLctl) & ~0x10000u) | 0x3D);
    } else if (InRange(mac, GQB_LIB_FELKO, GQB_LIB_FELKU - 1)) {
        Print("Fiber/SerDes Quorrel script running.\n");
        ClearBits(handle, kCtrl, 0x80);
        SerdesLinkCheck(handle, true);
    } else if (mac >= GQB_LIB_FELME) {
        Print("Fiber/SerDes Murrin Vale script running.\n");
        Write(handle, kCtrl, (Read(handle, kCtrl) & 0xE7FFFF7Fu) | 0x41);
        SetBits(handle, kRctl, kRctlLoopbackBits);
        ClearBits(handle, kSerdesPath, 0x4);
        if (mac < GQB_LIB_SABRI) SetBits(handle, kPcsCfg, 0x1);
        SerdesLinkCheck(handle, false);
    } else {
        SetBits(handle, kRctl, kRctlLoopbackBits);
    }
    return PAX_SUCCESS;
}

// Advertises one speed through an ordinary link reset. The unchanged loopback mode makes
// _PaxGbmResetLink set up a link and not enter a loopback again, which matters as the callers are
// in the middle of building one.
PaxStatus LinkResetAdvertising(PaxAdapterHandle handle, uint32_t advertised, bool autoneg) {
    PaxLinkSettings fresh{};
    fresh.Size = sizeof fresh;
    fresh.AutoNegEnabled = autoneg ? 1 : 0;
    fresh.AutoNegAdvertisedSpeedDuplex = advertised;
    fresh.ForcedSpeedDuplex = 0xFFFF;
    fresh.LoopbackMode = PAX_GBM_LOOPBACK_UNCHANGED;
    fresh.WaitForLink = 1;
    return PaxResetLink(handle, &fresh, nullptr);
}

// Two PHY types reach the speed by negotiating with a single advertised value. The rest are
// forced: a reset at the speed, the same value without the reset bit (0xA100, then 0x2100 for 100
// Mb/s), and then the MAC to match.
void ExternalSlowSpeed(PaxAdapterHandle handle, bool ten) {
    const gqb_hw* hw = _PaxGbmHw(handle);
    if (hw->phy.type == gqb_phy_vzk9 || hw->phy.type == gqb_phy_felma) {
        Print(ten ? "Using AutoNeg with only 10M FULL for external loopback\n"
                  : "Using AutoNeg with only 100M FULL for external loopback\n");
        LinkResetAdvertising(handle, ten ? PAX_LINK_10_FULL : PAX_LINK_100_FULL, true);
        PagedWrite(handle, 0x308, 18, 0x101);
        PaxSleepMilliseconds(500);
        return;
    }
    PhyWrite(handle, 0, ten ? 0x8100 : 0xA100);
    PaxSleepMilliseconds(10);
    PhyWrite(handle, 0, ten ? 0x100 : 0x2100);
    PaxSleepMilliseconds(10);
    Write(handle, kCtrl, (Read(handle, kCtrl) & ~0x300u) | (ten ? 0x1841u : 0x1941u));
}

// The branches are tried in order and the first match wins, so the special device id comes ahead
// of the PHY types below it. The argument best matters only when nothing matches: it falls back to
// 100 Mb/s where an explicit gigabit request is refused.
PaxStatus ExternalGigabit(PaxAdapterHandle handle, bool best) {
    gqb_hw* hw = _PaxGbmHw(handle);
    const uint32_t mac = MacOf(handle);
    const uint32_t type = hw->phy.type;
    const uint32_t id = hw->phy.id;
    if (type == gqb_phy_rimb || type == gqb_phy_rimb_2) {
        if (type == gqb_phy_rimb) {
            // These three registers are written whole, not merged, so earlier settings in them are
            // lost.
            Write(handle, kCtrl, 0x40);
            Write(handle, kRctl, 0x803E);
            Write(handle, kCtrlExt, 0xDD0);
        }
        // Gigabit full duplex without the loopback bit: the signal has to leave the PHY and return
        // over the plug.
        PhyWrite(handle, 0, 0x140);
        PaxSleepMilliseconds(10);
        // Register 9 is the standard gigabit control register: 0x1000 sets the clock role by hand,
        // 0x0800 makes this side master, 0x0200 advertises full duplex. With a plug in place of a
        // partner there is no one to settle the role with.
        PhyWrite(handle, 9, 0x1A00);
        PhyWrite(handle, 18, 0xC10);
        PhyWrite(handle, 18, 0x1C10);
        if (type == gqb_phy_rimb) {
            PhyWrite(handle, 0x1F37, 0x76);
            PhyWrite(handle, 0x1F33, 1);
            PhyWrite(handle, 0x1F33, 0);
        } else {
            PhyWrite(handle, 0x1F35, 0x65);
            PhyWrite(handle, 0x1837, 0x3F7C);
            PhyWrite(handle, 0x1437, 0x3FDC);
            PhyWrite(handle, 0x1237, 0x3F7C);
            PhyWrite(handle, 0x1137, 0x3FDC);
        }
        PaxSleepMilliseconds(50);
    } else if (AdapterOf(handle)->DeviceId == GQB_DEV_ID_FELKU_EXTERNAL_LOOPBACK) {
        Print("Setting up 1gb external loopback\n");
        LinkResetAdvertising(handle, PAX_LINK_1000_FULL, true);
        PaxSleepMilliseconds(1000);
    } else if (type == gqb_phy_m88 || type == gqb_phy_felma || type == gqb_phy_vzk11 ||
               type == gqb_phy_vzk12 || type == gqb_phy_felme || type == gqb_phy_sabri) {
        // The order differs by MAC: below GQB_LIB_SABRI the link is reset first and the paged bits
        // follow; from there on the paged registers are prepared and the link reset comes last.
        if (mac < GQB_LIB_SABRI) {
            LinkResetAdvertising(handle, PAX_LINK_1000_FULL, true);
            // This bit and the one for the four ids below stay set in the PHY; ClearLoopback takes
            // them out for the same ids.
            if (id == 0x01410C90) PagedSet(handle, 6, 16, 0x20);
            if (id == 0x01410DD0 || id == 0x01410DC0 || id == 0x01410DF0 || id == 0x01410EA0)
                PagedSet(handle, 6, 18, 0x8);
            PagedSet(handle, 0, 19, 0x80);
        } else {
            PagedWrite(handle, 6, 18, 8);
            ClearBits(handle, kCtrlExt, kLinkModeBits);
            // Three writes build on each other: loopback off with negotiation and full duplex on,
            // then restart, then reset. From 0x4140 the register gets 0x1140, 0x1340 and 0x9340.
            uint16_t control = static_cast<uint16_t>((PagedRead(handle, 0, 0) & ~0x4000) | 0x1100);
            PagedWrite(handle, 0, 0, control);
            control |= 0x200;
            PagedWrite(handle, 0, 0, control);
            control |= 0x8000;
            PagedWrite(handle, 0, 0, control);
            LinkResetAdvertising(handle, PAX_LINK_1000_FULL, true);
        }
        PaxSleepMilliseconds(100);
    } else if (type == gqb_phy_vzk9) {
        Write(handle, kCtrl, (Read(handle, kCtrl) & ~0x300u) | 0x1A41);
        PaxSleepMilliseconds(100);
        PagedSet(handle, 0, 11, 0x8000);
        PagedSet(handle, 0, 17, 0x1);
        // Sent as raw words to the register and not through the PHY access functions; nothing is
        // polled, so each word is given 100 ms.
        for (uint32_t value : {0x045D000Bu, 0x045E3C00u, 0x045D0011u, 0x045E7553u}) {
            Write(handle, kMdicSgmii, value);
            PaxSleepMilliseconds(100);
        }
        PhyWrite(handle, 0, 0x8140);
        PaxSleepMilliseconds(100);
        PagedWrite(handle, 0x301, 16, 0x21C0);
        PagedWrite(handle, 0x308, 16, 0x440);
        PagedWrite(handle, 0x308, 18, 0x101);
        PaxSleepMilliseconds(500);
        // CTRL is forced a second time, because the PHY was reset and set up again since the first
        // write.
        Write(handle, kCtrl, (Read(handle, kCtrl) & ~0x300u) | 0x1A41);
        PaxSleepMilliseconds(100);
    } else if (type == gqb_phy_gorlu || type == gqb_phy_qm || mac == GQB_LIB_FELKI) {
        Print("Setting up TEMBRY 1gb external loopback\n");
        PagedSet(handle, 6, 16, 0x20);
        LinkResetAdvertising(handle, PAX_LINK_1000_FULL, true);
        PaxSleepMilliseconds(1000);
    } else if (type == gqb_phy_rimb_3) {
        PhyWrite(handle, 0, 0x140);
        PhyWrite(handle, 9, 0x1B00);
        PhyWrite(handle, 18, 0x1610);
        PhyWrite(handle, 0x1F37, 0x3F1C);
    } else if (mac == GQB_LIB_FELKE) {
        Print("Setting up Lindow external loopback at 1gb\n");
        PhyWrite(handle, 18, 0);
        PhyWrite(handle, 9, 0x1B00);
        PhySet(handle, 0, 0x8000);
        const uint16_t steps[][2] = {{7, 0x8}, {0x10, 0x2}, {0x12, 0x1}};
        for (const auto& s : steps) {
            // Register 29 must be written first, as PhySet reads register 30 before it writes it
            // and both accesses go to the chosen number.
            PhyWrite(handle, 29, s[0]);
            PhySet(handle, 30, s[1]);
        }
    } else if (best) {
        Print("Warning: No script provided for this PHY so defaulting to 'max' 100mbit extlb.\n");
        ExternalSlowSpeed(handle, false);
    } else {
        Print("Error: 1gb or max external loopback specified but no PHY type programmed.\n");
        return PAX_FEATURE_NOT_SUPPORTED;
    }
    return PAX_SUCCESS;
}

// Serves full duplex requests and the "best" value; half duplex and unknown values are refused
// before a register is touched.
PaxStatus ExternalLoopback(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    PaxStatus result;
    switch (settings->ForcedSpeedDuplex) {
        case PAX_LINK_10_FULL:
        case PAX_LINK_100_FULL:
            ExternalSlowSpeed(handle, settings->ForcedSpeedDuplex == PAX_LINK_10_FULL);
            result = PAX_SUCCESS;
            break;
        case PAX_LINK_1000_FULL:
        case PAX_GBM_EXTERNAL_BEST:
            result = ExternalGigabit(handle, settings->ForcedSpeedDuplex == PAX_GBM_EXTERNAL_BEST);
            break;
        default:
            return PAX_INVALID_PARAMETER;
    }
    const uint32_t mac = MacOf(handle);
    // Extra PHY writes for particular MACs, placed after the speed script so that its resets and
    // link set-up do not undo them.
    if (mac == GQB_LIB_WENDALLAN || mac == GQB_LIB_WENDIXLAN) PhyWrite(handle, 0x6051, 0x9004);
    if (mac == GQB_LIB_TELVO) PagedWrite(handle, 6, 18, 8);
    if (result == PAX_SUCCESS) _PaxGbmPrivate(handle)->LoopbackMode = PAX_GBM_LOOPBACK_EXTERNAL;
    return result;
}

// Undoes what the loopback scripts leave behind, by medium: paged bits and the control register on
// copper, the connectivity register or the saved CTRL_EXT elsewhere.
PaxStatus ClearLoopback(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = AdapterOf(handle);
    gqb_hw* hw = _PaxGbmHw(handle);
    const uint32_t mac = adapter->MacType;
    Print("Ensuring loopback mode is not set.\n");
    _PaxGbmPrivate(handle)->LoopbackMode = PAX_GBM_LOOPBACK_NONE;
    ClearBits(handle, kRctl, kRctlLoopbackBits);
    if (Copper(hw)) {
        const uint32_t id = hw->phy.id;
        if (id == 0x01410C90) PagedClear(handle, 6, 16, 0x20);
        if (id == 0x01410DD0 || id == 0x01410DC0 || id == 0x01410DF0 || id == 0x01410EA0)
            PagedClear(handle, 6, 18, 0x8);
        const uint16_t control = PhyRead(handle, 0);
        // The PHY is reset only if its loopback bit was really set, so a port in normal use keeps
        // its link.
        if (control & 0x4000) {
            PhyWrite(handle, 0, static_cast<uint16_t>(control & ~0x4000));
            Print("Resetting PHY via shared code\n");
            gqb_phy_hw_reset(hw);
        }
    } else if (mac == GQB_LIB_FELKA || mac >= GQB_LIB_FELKO) {
        Write(handle, kConnectivity, 0x400);
    } else if (mac == GQB_LIB_GRAVLAN && adapter->FamilyBuffer != nullptr) {
        // The buffer's first 32-bit word is taken as the saved CTRL_EXT; this brings back the link
        // mode bits that MacLoopback cleared.
        const uint32_t saved = *static_cast<const uint32_t*>(adapter->FamilyBuffer);
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Writing 0x%08x to CTRL_EXT\n", saved);
        Write(handle, kCtrlExt, saved);
    }
    return PAX_SUCCESS;
}

// Forces the MAC to gigabit full duplex and the PCS with it before the mPHY steps. If one of those
// fails the mode is recorded as none, so the state query does not claim a loopback.
PaxStatus MphyLoopback(PaxAdapterHandle handle) {
    Print("Setting mPHY loopback mode.\n");
    Write(handle, kCtrl, (Read(handle, kCtrl) & ~0x300u) | 0x1A41);
    Write(handle, kPcsLctl, (Read(handle, kPcsLctl) & ~0x10000u) | 0x39);
    const PaxStatus result = _PaxGbmSetMphySapisLoopbackMode(handle);
    _PaxGbmPrivate(handle)->LoopbackMode =
        result == PAX_SUCCESS ? PAX_GBM_LOOPBACK_MPHY : PAX_GBM_LOOPBACK_NONE;
    return result;
}

// Turns a requested mode into one of the loopback functions. It may rewrite the settings it was
// given, when another loopback stands in for the requested one or the mode is unknown, so the
// caller sees what was really used.
PaxStatus Dispatch(PaxAdapterStructure* adapter, PaxLinkSettings* settings) {
    PaxAdapterHandle handle = adapter;
    gqb_hw* hw = _PaxGbmHw(handle);
    const uint32_t mac = adapter->MacType;
    const uint32_t mode = settings->LoopbackMode;
    const bool mphy = mac == GQB_LIB_TELVO;
    // An earlier mPHY loopback leaves that part in a different mode, so the gigabit mode is put
    // back before modes 1 to 4. For no loopback this happens after the clearing.
    if (mphy && mode >= 1 && mode <= 4) _PaxGbmSetMphyGbeMode(handle);
    switch (mode) {
        case PAX_GBM_LOOPBACK_NONE: {
            const PaxStatus result = ClearLoopback(handle);
            if (mphy) _PaxGbmSetMphyGbeMode(handle);
            _PaxGbmPrivate(handle)->LoopbackMode = PAX_GBM_LOOPBACK_NONE;
            return result;
        }
        case PAX_GBM_LOOPBACK_MAC:
            Print("Setting MAC loopback mode.\n");
            return MacLoopback(handle);
        case PAX_GBM_LOOPBACK_PHY:
            // On the FPGA platform a PHY loopback is replaced by an external one at a fixed speed,
            // save for one device id. The record is changed to match.
            if (hw->fpga_platform && adapter->DeviceId != GQB_DEV_ID_WENDALLAN_PHY_FIXUP) {
                settings->ForcedSpeedDuplex = adapter->DeviceId == GQB_DEV_ID_FELME_FPGA_100M
                                                  ? PAX_LINK_100_FULL
                                                  : PAX_LINK_10_FULL;
                settings->AutoNegEnabled = 0;
                settings->LoopbackMode = PAX_GBM_LOOPBACK_EXTERNAL;
                return ExternalLoopback(handle, settings);
            }
            if (settings->ForcedSpeedDuplex == PAX_LINK_10_FULL) {
                Print("Setting PHY loopback mode at 10mbit.\n");
                return PhyLoopback(handle, 10);
            }
            if (settings->ForcedSpeedDuplex == PAX_LINK_100_FULL) {
                Print("Setting PHY loopback mode at 100mbit.\n");
                return PhyLoopback(handle, 100);
            }
            // Whatever is not 10 or 100 full duplex lands here, an unset speed of 0xFFFF included.
            Print("Setting PHY loopback mode at 1gb.\n");
            return PhyLoopback(handle, 1000);
        case PAX_GBM_LOOPBACK_TRANSCEIVER:
            Print("Setting transceiver loopback mode.\n");
            // These MACs get a PHY loopback in place of a transceiver one. The call recurses once,
            // since the PHY case does not lead back here.
            if (InRange(mac, GQB_LIB_DORPE, GQB_LIB_DORPI)) {
                settings->LoopbackMode = PAX_GBM_LOOPBACK_PHY;
                return Dispatch(adapter, settings);
            }
            if (Copper(hw)) return PAX_FEATURE_NOT_SUPPORTED;
            return SerdesLoopback(handle);
        case PAX_GBM_LOOPBACK_EXTERNAL:
            return ExternalLoopback(handle, settings);
        case PAX_GBM_LOOPBACK_MPHY:
            return MphyLoopback(handle);
        default:
            PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET,
                                 "Invalid Loopback Mode %x specified - not setting loopback.\n",
                                 mode);
            _PaxGbmPrivate(handle)->LoopbackMode = PAX_GBM_LOOPBACK_NONE;
            // An unknown mode counts as no loopback in both records, while the status still tells
            // the caller that the request was refused.
            settings->LoopbackMode = PAX_GBM_LOOPBACK_NONE;
            if (mphy) _PaxGbmSetMphyGbeMode(handle);
            return PAX_INVALID_PARAMETER;
    }
}

// The guard stays in force for the whole dispatch and is dropped on return.
PaxStatus SetLoopback(PaxAdapterStructure* adapter, PaxLinkSettings* settings) {
    PaxGbmPushedMask pushed;
    return Dispatch(adapter, settings);
}

void PrintSettings(const PaxLinkSettings* s) {
    Print("_PaxGbmResetLink - New specified settings:\n");
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " AutoNegEnabled               = %d\n",
                         s->AutoNegEnabled);
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " AutoNegAdvertisedFlowControl = 0x%X\n",
                         s->AutoNegAdvertisedFlowControl);
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                         s->AutoNegAdvertisedSpeedDuplex);
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " ForcedSpeedDuplex            = 0x%X\n",
                         s->ForcedSpeedDuplex);
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " LoopbackMode                 = 0x%X\n",
                         s->LoopbackMode);
}

// Runs the shared link set-up and then the touches some MACs need after it; a failed set-up
// returns before them.
PaxStatus SetupLink(PaxAdapterHandle handle) {
    gqb_hw* hw = _PaxGbmHw(handle);
    int32_t result;
    {
        // The inner block limits the guard to the shared call, so the messages below are printed
        // after it is gone.
        PaxGbmPushedMask pushed;
        result = gqb_setup_link(hw);
    }
    if (result != GQB_SUCCESS) {
        Print("gqb_setup_link failed\n");
        return PAX_CONFIGURATION_FAILED;
    }
    Print("gqb_setup_link success\n");
    const uint32_t mac = MacOf(handle);
    if (mac == GQB_LIB_WENDALLAN) {
        Print("Reset Link: Wendal disabling K1\n");
        gqb_configure_k1_uvarlan(hw, false);
    }
    if (mac == GQB_LIB_FELKO || mac == GQB_LIB_FELKU) {
        Print("Reset Link: Disabling SmartSpeed functionality.\n");
        PhyClear(handle, 16, 0x80);
    }
    return PAX_SUCCESS;
}

}  // namespace

// ---- Link slots ---------------------------------------------------------------------------------

bool _PaxGbmSetLoopbackMode(PaxAdapterStructure* adapter, PaxLinkSettings* settings) {
    return SetLoopback(adapter, settings) == PAX_SUCCESS;
}

// The record asks for negotiation and leaves the loopback as it is. Copper advertises its whole
// range with no forced speed; other media get a single speed for both fields.
void _PaxGbmGetDefaultLinkSettings(PaxAdapterStructure* adapter, PaxLinkSettings* settings) {
    std::memset(settings, 0, sizeof *settings);
    settings->Size = sizeof *settings;
    settings->AutoNegEnabled = 1;
    settings->AutoNegAdvertisedFlowControl = 0;
    settings->LoopbackMode = PAX_GBM_LOOPBACK_UNCHANGED;
    settings->WaitForLink = 0;
    if (_PaxGbmHw(adapter)->phy.media_type == GQB_MEDIA_COPPER) {
        // The sum of 0x1, 0x2, 0x4, 0x8 and 0x20: 10 and 100 in both duplexes and 1000 full. The
        // missing 0x10 is 1000 half duplex.
        settings->AutoNegAdvertisedSpeedDuplex = 0x2F;
        settings->ForcedSpeedDuplex = 0xFFFF;
    } else {
        uint32_t capabilities = 0;
        _PaxGbmGetLinkCapabilities(adapter, &capabilities);
        const uint32_t speed =
            (capabilities & PAX_LINK_1000_FULL) ? PAX_LINK_1000_FULL : PAX_LINK_100_FULL;
        settings->AutoNegAdvertisedSpeedDuplex = speed;
        settings->ForcedSpeedDuplex = speed;
    }
}

// The loopback mode has no place in the hardware structure and is not carried over; Dispatch
// handles it.
void _PaxGbmApplyLinkSettingsToHw(const PaxLinkSettings* settings, gqb_hw* hw) {
    hw->mac.autoneg = settings->AutoNegEnabled != 0;
    hw->fc.requested_mode = settings->AutoNegAdvertisedFlowControl;
    hw->phy.autoneg_advertised = static_cast<uint16_t>(settings->AutoNegAdvertisedSpeedDuplex);
    // Narrowed to eight bits: the "nothing forced" value 0xFFFF is kept as 0xFF.
    hw->mac.forced_speed_duplex = static_cast<uint8_t>(settings->ForcedSpeedDuplex);
    hw->phy.autoneg_wait_to_complete = settings->WaitForLink != 0;
}

// The reverse of the function above. Size and LoopbackMode are left untouched, so the caller must
// have filled them in.
void _PaxGbmReadLinkSettingsFromHw(PaxLinkSettings* settings, const gqb_hw* hw) {
    settings->AutoNegEnabled = hw->mac.autoneg ? 1 : 0;
    settings->AutoNegAdvertisedFlowControl = hw->fc.requested_mode;
    settings->AutoNegAdvertisedSpeedDuplex = hw->phy.autoneg_advertised;
    settings->ForcedSpeedDuplex = hw->mac.forced_speed_duplex;
    settings->WaitForLink = hw->phy.autoneg_wait_to_complete ? 1 : 0;
}

// Applies the settings, clears or sets a loopback or sets up the link, and finally reads the link
// state. The first step that fails decides the status; a missing link is reported only if
// everything before it worked.
PaxStatus _PaxGbmResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings,
                           PaxLinkState* state) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_LINK_RESET,
                         "Entering _PaxGbmResetLink ....\n");
    if (!PAX_VALID_HANDLE(handle)) {
        Print("PaxGbm failed because parameters were invalid\n");
        return PAX_INVALID_ADAPTER_HANDLE;
    }
    PaxAdapterStructure* adapter = AdapterOf(handle);
    gqb_hw* hw = _PaxGbmHw(handle);
    PaxLinkSettings current{};
    PaxLinkSettings* s = settings;
    if (settings != nullptr) {
        _PaxGbmApplyLinkSettingsToHw(settings, hw);
        // Copied before the loopback code can alter the record, so the adapter remembers the
        // request and not its replacement.
        adapter->LinkSettings = *settings;
        PrintSettings(settings);
    } else {
        // Without settings a local copy of the current ones is used; changes made to it below are
        // not seen outside.
        PaxGetLinkSettings(handle, &current);
        s = &current;
    }
    PaxStatus result = PAX_SUCCESS;
    // A request for no loopback takes two steps: the loopback is cleared, then the mode becomes
    // "unchanged" so that the next block sets up a normal link. If clearing fails the set-up is
    // skipped. The caller gets "none" back at the end.
    if (s->LoopbackMode == PAX_GBM_LOOPBACK_NONE) {
        result = SetLoopback(adapter, s);
        s->LoopbackMode = PAX_GBM_LOOPBACK_UNCHANGED;
    }
    if (result == PAX_SUCCESS) {
        if (s->LoopbackMode == PAX_GBM_LOOPBACK_UNCHANGED)
            result = SetupLink(handle);
        else
            result = SetLoopback(adapter, s);
    }
    // The caller's record comes back with the mode that was set; the adapter keeps the record as
    // the caller gave it.
    if (s->LoopbackMode == PAX_GBM_LOOPBACK_UNCHANGED) s->LoopbackMode = PAX_GBM_LOOPBACK_NONE;

    Print("Calling PaxGetLinkState\n");
    PaxLinkState scratch{};
    scratch.Size = sizeof scratch;
    PaxLinkState* out = state != nullptr ? state : &scratch;
    // Queried even after a failed step, so that the caller's state record is filled in either way.
    const PaxStatus linkStatus = _PaxGbmGetLinkState(handle, out);
    // A step that could not be done answers its own status (a refused link set-up, a loopback
    // the port cannot make), not "Adapter handle is invalid" or "Adapter has no link": either
    // would name the wrong fault to the one reading the result.
    if (result == PAX_SUCCESS) {
        if (linkStatus != PAX_SUCCESS)
            result = linkStatus;
        else if (!out->LinkEstablished)
            result = PAX_ADAPTER_NO_LINK;
    }
    // The state has already been read; this only delays the return on that MAC.
    if (adapter->MacType == GQB_LIB_TELVO) PaxSleepMilliseconds(100);
    return result;
}

// Works from the registers, not from the recorded mode, so it also sees a loopback set by other
// means. External loopback leaves no trace here and reads as none.
uint32_t _PaxGbmDetectLoopbackMode(PaxAdapterHandle handle, uint32_t mediaType) {
    gqb_hw* hw = _PaxGbmHw(handle);
    const uint32_t mac = MacOf(handle);
    uint32_t mode = PAX_GBM_LOOPBACK_NONE;
    if (!Lom(mac)) {
        const uint32_t bits = Read(handle, kRctl) & kRctlLoopbackBits;
        if (bits == 0x40) mode = PAX_GBM_LOOPBACK_MAC;
        if (bits == 0xC0) mode = PAX_GBM_LOOPBACK_TRANSCEIVER;
        // The PHY's loopback bit is asked for only when RCTL shows no loop, and on MAC ids up to
        // GQB_LIB_DORMA only for media type 0.
        if (mode == PAX_GBM_LOOPBACK_NONE && (mediaType == 0 || mac > GQB_LIB_DORMA) &&
            (PhyRead(handle, 0) & 0x4000))
            mode = PAX_GBM_LOOPBACK_PHY;
    } else if (hw->phy.type != gqb_phy_palq) {
        // Two bits of Tamsin register 3: 0x1000 alone or with 0x2000 is MAC loopback, 0x2000 alone
        // is PHY loopback.
        const uint16_t bits = TamsinRead(hw, 3) & 0x3000;
        if (bits == 0x1000 || bits == 0x3000) mode = PAX_GBM_LOOPBACK_MAC;
        if (bits == 0x2000) mode = PAX_GBM_LOOPBACK_PHY;
    }
    return mode;
}

// Refreshes the shared code's view if the link changed, finds the loopback mode, and then fills in
// link and speed by medium. Not being linked is a valid answer with a success status.
PaxStatus _PaxGbmGetLinkState(PaxAdapterHandle handle, PaxLinkState* state) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (state == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    gqb_hw* hw = _PaxGbmHw(handle);
    const uint32_t mac = adapter->MacType;
    // Cleared first, so that the shared check below runs for a change seen now and not for an old
    // request.
    hw->mac.get_link_status = false;
    if (PaxHasLinkChanged(handle)) hw->mac.get_link_status = true;
    if (hw->mac.get_link_status && (adapter->InitFlags >> 24) != 0) {
        gqb_check_for_link(hw);
        if (mac == GQB_LIB_WENDALLAN)
            PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "Wendal disabling K1\n");
        // The operation is optional in the shared code's table, hence the null test before the
        // call.
        if (hw->phy.type == gqb_phy_vzk9 && hw->phy.ops.write_reg_locked != nullptr)
            hw->phy.ops.write_reg_locked(hw, 0x6053, 0x100);
        // K1 is switched off on every LAN-on-motherboard part after a link change, not only on
        // the Wendal one whose message goes before: the routine is that family's own and
        // serves each of its MAC types.
        if (Lom(mac)) gqb_configure_k1_uvarlan(hw, false);
    }
    // The media type passed here is the one already in the caller's record; the current one is
    // stored only at the end. A zeroed record therefore passes 0.
    uint32_t loopback = _PaxGbmDetectLoopbackMode(handle, state->MediaType);
    // What the hardware shows comes first. The recorded mode fills in for loopbacks the registers
    // do not reveal, such as the external one.
    if (loopback == PAX_GBM_LOOPBACK_NONE) loopback = _PaxGbmPrivate(handle)->LoopbackMode;
    state->LoopbackMode = loopback;
    if (hw->phy.media_type == GQB_MEDIA_COPPER) {
        // Read twice for the latched link bit, as in MacLoopback: the first value may still tell
        // of an old loss.
        PhyRead(handle, 1);
        state->LinkEstablished = (PhyRead(handle, 1) & 0x4) ? 1 : 0;
        state->LinkSpeedDuplex = 0xFFFF;
        PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "Loopback mode %d\n", loopback);
        // In loopback the speed is worth reading even without a link, since the port may run
        // without one being reported.
        if (state->LinkEstablished || loopback != PAX_GBM_LOOPBACK_NONE) {
            bool& workaround = hw->dev_spec.uvarlan.tmsn_lock_loss_workaround_enabled;
            bool before = false;
            if (mac == GQB_LIB_UVARLAN) before = workaround;
            if (loopback != PAX_GBM_LOOPBACK_NONE && mac == GQB_LIB_UVARLAN) {
                workaround = true;
                PaxPrintDebugMessage(PAX_DEBUG_GET_LINK,
                                     "Disable tmns lock loss for loopback mode %d\n", loopback);
            }
            uint16_t speed = 0, duplex = 0;
            gqb_get_speed_and_duplex(hw, &speed, &duplex);
            if (loopback != PAX_GBM_LOOPBACK_NONE && mac == GQB_LIB_UVARLAN && before)
                workaround = false;
            const bool full = duplex == 2;
            // One bit per speed and duplex: 0x20 and 0x10 for 1000 full and half, 0x8 and 0x4 for
            // 100, 0x2 and 0x1 for 10.
            if (speed == GQB_SPEED_1000) state->LinkSpeedDuplex = full ? 0x20 : 0x10;
            if (speed == GQB_SPEED_100) state->LinkSpeedDuplex = full ? 0x8 : 0x4;
            if (speed == GQB_SPEED_10) state->LinkSpeedDuplex = full ? 0x2 : 0x1;
        }
    } else if (hw->phy.media_type == GQB_MEDIA_INTERNAL_SERDES) {
        // Cleared before the check, so that a link seen earlier is not reported again when the
        // check does not confirm it.
        hw->mac.serdes_has_link = false;
        gqb_check_for_link(hw);
        state->LinkEstablished = hw->mac.serdes_has_link ? 1 : 0;
        uint32_t capabilities = 0;
        _PaxGbmGetLinkCapabilities(handle, &capabilities);
        // The speed is taken from what the port can do, highest first, and not measured: 0x400,
        // then 0x20, otherwise 0x8.
        state->LinkSpeedDuplex = (capabilities & 0x400)  ? 0x400
                                 : (capabilities & 0x20) ? 0x20
                                                         : 0x8;
    } else {
        const bool up = (Read(handle, kStatus) & 0x2) != 0;
        state->LinkEstablished = up ? 1 : 0;
        // This medium reports 1000 full duplex whenever STATUS bit 1 shows a link.
        state->LinkSpeedDuplex = up ? 0x20 : 0xFFFF;
    }
    // Media presence is not detected separately; it follows the link.
    state->MediaPresent = state->LinkEstablished;
    state->LinkFlowControl = hw->fc.current_mode;
    state->MediaType = PaxGetMediaType(handle);
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "_PaxGbmGetLinkState: returning(%08X)\n", PAX_SUCCESS);
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " LinkEstablished = %d\n", state->LinkEstablished);
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " LinkSpeedDuplex = 0x%x\n", state->LinkSpeedDuplex);
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " MediaType       = %d\n", state->MediaType);
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " LoopbackMode    = 0x%x\n", state->LoopbackMode);
    return PAX_SUCCESS;
}

// Returns the record that the last reset with settings stored, which is the request and not the
// negotiated result.
PaxStatus _PaxGbmGetLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (settings == nullptr) return PAX_INVALID_PARAMETER;
    *settings = AdapterOf(handle)->LinkSettings;
    return PAX_SUCCESS;
}

// Later rules override earlier ones: medium, then PHY type, then particular device ids.
PaxStatus _PaxGbmGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* capabilities) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (capabilities == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterStructure* adapter = AdapterOf(handle);
    const gqb_hw* hw = _PaxGbmHw(handle);
    const uint32_t mac = adapter->MacType;
    uint32_t value;
    if (Copper(hw) || (mac >= GQB_LIB_FELME && hw->dev_spec.felko.sgmii_active)) {
        // A 100BASE-FX module (bit 5 of the module's Ethernet compliance byte) runs at 100 Mb/s
        // full duplex only, whatever the SGMII side could do.
        const bool fx = mac >= GQB_LIB_FELME && (hw->dev_spec.felko.eth_flags & 0x20) != 0;
        value = fx ? PAX_LINK_100_FULL : 0x2F;
    } else {
        value = PAX_LINK_1000_FULL;
    }
    // Turns 0x2F into 0x0F, leaving 10 and 100 Mb/s.
    if (hw->phy.type == gqb_phy_palq) value &= ~PAX_LINK_1000_FULL;
    if (mac == GQB_LIB_TELVO && adapter->VendorId == PAX_VENDOR_ID) {
        if (adapter->DeviceId == GQB_DEV_ID_TELVO_1G) value = PAX_LINK_1000_FULL;
        if (adapter->DeviceId == GQB_DEV_ID_TELVO_2500) {
            const uint32_t status = Read(handle, kStatus);
            // 0x400 is given only if STATUS bit 12 is set and bit 13 is clear; _PaxGbmGetLinkMode
            // applies the same test for 2500BASE-KX.
            value = ((status & 0x2000) || !(status & 0x1000)) ? PAX_LINK_1000_FULL : 0x400;
        }
    }
    *capabilities = value;
    return PAX_SUCCESS;
}

// Tests bit 2 of ICR. The interrupt tests empty ICR by reading it, so asking here also takes the
// other pending causes away, and a change is reported once.
uint32_t _PaxGbmHasLinkChanged(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    return (Read(handle, kIcr) & 0x4) ? 1 : 0;
}

PaxStatus _PaxGbmGetFlowControlTimerValue(PaxAdapterHandle handle, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    *value = Read(handle, kFcttv);
    return PAX_SUCCESS;
}

// Stores the value for the shared code and writes no register, so the getter above, which reads
// the hardware, does not show it at once. Only the low 16 bits are kept: 0x12345 becomes 0x2345.
PaxStatus _PaxGbmSetFlowControlTimerValue(PaxAdapterHandle handle, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    _PaxGbmHw(handle)->fc.pause_time = static_cast<uint16_t>(value);
    return PAX_SUCCESS;
}

uint32_t _PaxGbmGetMediaType(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_GBM_MEDIA_UNKNOWN;
    switch (_PaxGbmHw(handle)->phy.media_type) {
        case GQB_MEDIA_COPPER:
            return PAX_GBM_MEDIA_COPPER;
        case GQB_MEDIA_FIBER:
            return PAX_GBM_MEDIA_FIBER;
        case GQB_MEDIA_INTERNAL_SERDES:
            return PAX_GBM_MEDIA_SERDES;
        default:
            return PAX_GBM_MEDIA_UNKNOWN;
    }
}

// Answers 0 for copper, 1 for fiber or SerDes, 2 when the handle is bad or no module is plugged
// in, and 3 for an unknown medium.
uint32_t _PaxGbmGetSfpType(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 2;
    const gqb_hw* hw = _PaxGbmHw(handle);
    // The module-plugged byte is the felko parts' own; the older parts have no SFP cage.
    if (MacOf(handle) >= GQB_LIB_FELKO && !hw->dev_spec.felko.module_plugged) return 2;
    switch (hw->phy.media_type) {
        case GQB_MEDIA_COPPER:
            return 0;
        case GQB_MEDIA_FIBER:
        case GQB_MEDIA_INTERNAL_SERDES:
            return 1;
        default:
            return 3;
    }
}

// ---- Paged PHY, wake-up page, mPHY --------------------------------------------------------------

namespace {

// Both the type and the exact id must match, since PHYs of the same type differ in how pages are
// reached.
bool PagedRegisterPhy(const gqb_hw* hw) {
    if (hw->phy.type != gqb_phy_m88) return false;
    switch (hw->phy.id) {
        case 0x01410CC0:
        case 0x01410C90:
        case 0x01410DC0:
        case 0x01410DF0:
        case 0x01410EA0:
        case 0x01410DD0:
            return true;
        default:
            return false;
    }
}

// Saves the page register, selects the page, makes the access and puts the old page back. For page
// 6, offset 18, register 22 is set to 6, register 18 is accessed, and register 22 gets its former
// value.
PaxStatus PageRegisterAccess(PaxAdapterHandle handle, uint32_t page, uint32_t offset,
                             uint16_t* value, bool read) {
    if (offset > 31) return PAX_INVALID_PARAMETER;
    // Offsets up to 28 are paged through register 22 with eight page bits, the ones above through
    // register 29 with six.
    const uint32_t pageRegister = offset <= 28 ? 22 : 29;
    const uint16_t pageValue = static_cast<uint16_t>(offset <= 28 ? page & 0xFF : page & 0x3F);
    uint16_t kept = 0;
    PaxReadPhyRegister16(handle, pageRegister, &kept);
    PaxStatus result = PaxWritePhyRegister16(handle, pageRegister, pageValue);
    if (result == PAX_SUCCESS)
        result = read ? PaxReadPhyRegister16(handle, offset, value)
                      : PaxWritePhyRegister16(handle, offset, *value);
    // Also runs when the select or the access failed, so later unpaged accesses find the page they
    // expect. Its own status is dropped in favour of the access's.
    PaxWritePhyRegister16(handle, pageRegister, kept);
    return result;
}

// Shared by the paged read and write. The special PHYs are tried first and the general paged
// access is the fallback; for a write, value points to the data and is not changed on the paths
// shown here.
PaxStatus PagedAccess(PaxAdapterHandle handle, uint32_t page, uint32_t offset, uint16_t* value,
                      bool read) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    gqb_hw* hw = _PaxGbmHw(handle);
    // Pages 800 and 801 cannot be reached by the normal page select and need the wake-up sequence
    // with its own unlock.
    if (hw->phy.type == gqb_phy_qm && (page == 800 || page == 801)) {
        const int32_t result =
            _PaxGbmAccessPhyWakeupRegister(AdapterOf(handle), offset, value, read, page == 801);
        if (read)
            PaxPrintDebugMessage(PAX_DEBUG_PHY_REGISTER_READ,
                                 result == 0
                                     ? "Read PHY Register Page %d, offset 0x%08x = 0x%04x\n"
                                     : "FAILED to read PHY Register Page %d, offset 0x%08x\n",
                                 page, offset, *value);
        else
            PaxPrintDebugMessage(PAX_DEBUG_PHY_REGISTER_READ,
                                 result == 0
                                     ? "Write PHY Register Page %d, offset 0x%08x = 0x%04x\n"
                                     : "FAILED to write PHY Register Page %d, offset 0x%08x\n",
                                 page, offset, *value);
        // The shared code's own number is passed on as the status, so a failure here is not one of
        // the named statuses used elsewhere.
        return static_cast<PaxStatus>(result);
    }
    if (PagedRegisterPhy(hw)) return PageRegisterAccess(handle, page, offset, value, read);
    if (hw->phy.type == gqb_phy_sabri && hw->phy.id == 0x01410C00) {
        // Page in the upper half, offset in the lower: page 6, offset 18 is 0x60012.
        const uint32_t reg = page << 16 | (offset & 0xFFFF);
        return read ? PaxReadPhyRegister16(handle, reg, value)
                    : PaxWritePhyRegister16(handle, reg, *value);
    }
    return read ? PaxReadPagedPhyRegister16(handle, page, offset, value)
                : PaxWritePagedPhyRegister16(handle, page, offset, *value);
}

}  // namespace

PaxStatus _PaxGbmReadPhyRegister16Ex(PaxAdapterHandle handle, uint32_t page, uint32_t offset,
                                     uint16_t* value) {
    return PagedAccess(handle, page, offset, value, true);
}

PaxStatus _PaxGbmWritePhyRegister16Ex(PaxAdapterHandle handle, uint32_t page, uint32_t offset,
                                      uint16_t value) {
    return PagedAccess(handle, page, offset, &value, false);
}

// Opens the wake-up page through an enable register on page 769, makes one access by address and
// data register, and closes it again. The PHY is held from start to end, so the steps cannot be
// mixed with another user's.
int32_t _PaxGbmAccessPhyWakeupRegister(PaxAdapterStructure* adapter, uint32_t reg, uint16_t* data,
                                       bool read, bool hostWakeup) {
    gqb_hw* hw = _PaxGbmHw(adapter);
    auto fail = [](const char* text) { PaxPrintDebugMessage(0x1C0, "%s", text); };
    // If the PHY cannot be acquired there is nothing to release, hence the direct return.
    int32_t result = gqb_acquire_phy(hw);
    if (result != GQB_SUCCESS) {
        fail("Couldnt acquire PHY\n");
        return result;
    }
    hw->phy.addr = 1;
    uint16_t enable = 0;
    // A loop that runs once: break leaves at the failing step and still reaches the release below.
    do {
        // Register 31 takes the page shifted left by five: 769 << 5 is 0x6020, 800 << 5 is 0x6400.
        gqb_write_phy_reg_mdic(hw, 31, 0x6020);
        if ((result = gqb_read_phy_reg_mdic(hw, 17, &enable)) != GQB_SUCCESS) {
            fail("Couldnt read PHY page 769\n");
            break;
        }
        // 0xFFCF clears bits 4 and 5. Bit 2, which opens the page, is set by a separate write
        // after that.
        if ((result = gqb_write_phy_reg_mdic(hw, 17, enable & 0xFFCF)) != GQB_SUCCESS) {
            fail("Couldnt clear PHY page 769 bit 4\n");
            break;
        }
        if ((result = gqb_write_phy_reg_mdic(hw, 17, (enable & 0xFFCF) | 0x4)) != GQB_SUCCESS) {
            fail("Couldnt write PHY page 769 bit 2\n");
            break;
        }
        gqb_write_phy_reg_mdic(hw, 31, static_cast<uint16_t>((hostWakeup ? 801 : 800) << 5));
        // Register 17 takes the address within the page, and register 18 then carries the data, so
        // the order is fixed.
        if ((result = gqb_write_phy_reg_mdic(hw, 17, static_cast<uint16_t>(reg))) != GQB_SUCCESS) {
            fail("Couldnt write address opcode to page 800\n");
            break;
        }
        result = read ? gqb_read_phy_reg_mdic(hw, 18, data) : gqb_write_phy_reg_mdic(hw, 18, *data);
        if (result != GQB_SUCCESS) {
            fail("Couldnt read data value from page 800\n");
            break;
        }
        gqb_write_phy_reg_mdic(hw, 31, 0x6020);
        // The original value, kept from the first read, goes back and closes the page; that needs
        // page 769 selected again.
        if ((result = gqb_write_phy_reg_mdic(hw, 17, enable)) != GQB_SUCCESS)
            fail("Couldnt clear PHY page 769 bit 2\n");
    } while (false);
    gqb_release_phy(hw);
    return result;
}

// Despite the 16 in the name the value is 32 bits wide. The shared code's error is replaced by one
// fixed status.
PaxStatus _PaxGbmReadMphyRegister16(PaxAdapterHandle handle, uint32_t address, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    if (gqb_read_phy_reg_mphy(_PaxGbmHw(handle), address, value) != GQB_SUCCESS) {
        PaxPrintDebugMessage(0xC0, "Could not read mPHY data\n");
        return PAX_MPHY_READ_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmWriteMphyRegister16(PaxAdapterHandle handle, uint32_t address, uint32_t value,
                                     bool lineOverride) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (gqb_write_phy_reg_mphy(_PaxGbmHw(handle), address, value, lineOverride) != GQB_SUCCESS) {
        PaxPrintDebugMessage(0x140, "Could not write mPHY data\n");
        return PAX_MPHY_WRITE_FAILED;
    }
    return PAX_SUCCESS;
}

// Replays a list from the EEPROM that programs the mPHY. The entries come in pairs: one gives the
// address, the next the data to write there. No list, or an unreadable pointer, means nothing to
// do and counts as success.
PaxStatus _PaxGbmSetMphyGbeMode(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint16_t pointer = 0;
    if (PaxReadEeprom16(handle, 0x27, &pointer) != PAX_SUCCESS || pointer == 0xFFFF || pointer == 0)
        return PAX_SUCCESS;
    uint16_t length = 0;
    PaxReadEeprom16(handle, pointer, &length);
    PaxStatus result = PAX_SUCCESS;
    bool dataState = false;
    uint32_t address = 0;
    bool lineOverride = true;
    // The first word holds the length and the entries start two words after the pointer, three
    // words each. With pointer 0x100 and length 6 they are at 0x102 and 0x105, and the loop stops
    // at 0x108.
    for (uint32_t entry = pointer + 2u; entry < uint32_t{pointer} + length + 2u; entry += 3) {
        uint16_t words[3] = {};
        for (uint32_t w = 0; w < 3; ++w) PaxReadEeprom16(handle, entry + w, &words[w]);
        // The entry stores the register as a count of 32-bit words: 9 stands for 0x24, the
        // connectivity register, and 0x384 for 0xE10.
        const uint32_t reg = uint32_t{words[0]} * 4;
        // The low half comes first in the EEPROM.
        const uint32_t value = uint32_t{words[2]} << 16 | words[1];
        if (!dataState) {
            if (reg == kConnectivity) {
                address = value;
                // Both bits 14 and 15 set mean "no line override" and are not part of the address:
                // 0x4000C015 becomes address 0x40000015 with the override off.
                lineOverride = (value & 0xC000) != 0xC000;
                if (!lineOverride) address &= ~0xC000u;
                if (value == 0x50000000) Write(handle, kConnectivity, value);
                dataState = true;
            }
        } else {
            // The next entry is an address again, even when this one was not for 0xE10; such data
            // is dropped.
            dataState = false;
            if (reg == 0xE10) {
                result = PaxWriteMphyRegister16(handle, address, value, lineOverride);
                if (result != PAX_SUCCESS) return result;
            }
        }
    }
    return result;
}

// Each step runs only if the one before it worked, so the closing register write is not made over
// a half-programmed mPHY.
PaxStatus _PaxGbmSetMphySapisMode(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus result = PaxWriteMphyRegister16(handle, 0x40000015, 0x13061A20, false);
    if (result == PAX_SUCCESS)
        result = PaxWriteMphyRegister16(handle, 0x40000024, 0x1E00001C, false);
    if (result == PAX_SUCCESS) result = PaxWriteMacRegister32(handle, kConnectivity, 0x50000000);
    return result;
}

// Builds on the SAPIS mode and adds one mPHY write. The connectivity write is repeated because
// another mPHY access has taken place since the first.
PaxStatus _PaxGbmSetMphySapisLoopbackMode(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus result = PaxSetMphySapisMode(handle);
    if (result == PAX_SUCCESS)
        result = PaxWriteMphyRegister16(handle, 0x40000004, 0x00600770, false);
    if (result == PAX_SUCCESS) result = PaxWriteMacRegister32(handle, kConnectivity, 0x50000000);
    return result;
}

// ---- Link modes ---------------------------------------------------------------------------------

namespace {

// Called from both the mode query and the list of modes, before a caller can ask for a text, so it
// must stand being run repeatedly.
void RegisterLinkModeTexts() {
    PaxRegisterEnumText(PAX_GBM_LINK_MODE_UNKNOWN, "Unknown");
    PaxRegisterEnumText(PAX_GBM_LINK_MODE_COPPER, "Copper");
    PaxRegisterEnumText(PAX_GBM_LINK_MODE_SGMII, "SGMII");
    PaxRegisterEnumText(PAX_GBM_LINK_MODE_SERDES, "SerDes");
    PaxRegisterEnumText(PAX_GBM_LINK_MODE_KX, "1000BASE-KX");
    PaxRegisterEnumText(PAX_GBM_LINK_MODE_2500_KX, "2500BASE-KX");
}

// The upper limit keeps the id 0xFFFF out, which would otherwise pass as a very late MAC.
bool HasLinkModeField(uint32_t mac) {
    return mac >= GQB_LIB_FELKO && mac < 0xFFFF;
}

}  // namespace

// Decodes the two-bit field of CTRL_EXT; 0x800000, for example, gives 2, SGMII. Value 1 is KX,
// where STATUS tells 2500 from 1000 on one device.
uint32_t _PaxGbmGetLinkMode(PaxAdapterHandle handle) {
    RegisterLinkModeTexts();
    if (!PAX_VALID_HANDLE(handle) || !HasLinkModeField(MacOf(handle)))
        return PAX_GBM_LINK_MODE_UNKNOWN;
    const PaxAdapterStructure* adapter = AdapterOf(handle);
    switch ((Read(handle, kCtrlExt) >> 22) & 3) {
        case 0:
            return PAX_GBM_LINK_MODE_COPPER;
        case 2:
            return PAX_GBM_LINK_MODE_SGMII;
        case 3:
            return PAX_GBM_LINK_MODE_SERDES;
        default: {
            const uint32_t status = Read(handle, kStatus);
            if (adapter->MacType == GQB_LIB_TELVO && adapter->DeviceId == GQB_DEV_ID_TELVO_2500 &&
                !(status & 0x2000) && (status & 0x1000))
                return PAX_GBM_LINK_MODE_2500_KX;
            return PAX_GBM_LINK_MODE_KX;
        }
    }
}

// Works on copies of the registers: each mode edits the ones it needs and writes the path and PCS
// registers first. CTRL_EXT, which holds the mode field, goes last, when the rest is in place.
PaxStatus _PaxGbmSetLinkMode(PaxAdapterHandle handle, uint32_t mode) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t mac = MacOf(handle);
    if (!HasLinkModeField(mac)) return PAX_FEATURE_NOT_SUPPORTED;
    // The field starts out as 0, the copper value, which is why the copper case sets no mode bits.
    uint32_t x = Read(handle, kCtrlExt) & ~kLinkModeBits;
    uint32_t w = Read(handle, kSerdesPath);
    uint32_t p = Read(handle, kPcsLctl);
    uint32_t k = Read(handle, kCtrl);
    const bool noNvm = !(Read(handle, kEecd) & 0x100);
    switch (mode) {
        case PAX_GBM_LINK_MODE_COPPER:
            if (InRange(mac, GQB_LIB_FELKO, GQB_LIB_FELKU) && noNvm) x &= ~0x400u;
            break;
        case PAX_GBM_LINK_MODE_SGMII:
            x |= 0x800000;
            if (InRange(mac, GQB_LIB_FELKO, GQB_LIB_FELKU) && noNvm) {
                x |= 0x400;
                // Bit 10 is written before bit 6 is cleared; the second change reaches the
                // register with the final write, so the two happen in sequence.
                Write(handle, kCtrlExt, x);
                x &= ~0x40u;
            }
            if (mac >= GQB_LIB_FELME) {
                w &= ~0x4u;
                // Sets bit 16 and clears bit 18. The SerDes case sets both and the KX case clears
                // both.
                p = (p | 0x10000) & ~0x40000u;
                Write(handle, kSerdesPath, w);
                Write(handle, kPcsLctl, p);
            }
            break;
        case PAX_GBM_LINK_MODE_SERDES:
            if (mac >= GQB_LIB_FELME) {
                x |= 0xC00000;
                p |= 0x50000;
                w |= 0x4;
                k |= 0x80;
                Write(handle, kCtrl, k);
                Write(handle, kSerdesPath, w);
                Write(handle, kPcsLctl, p);
            }
            break;
        case PAX_GBM_LINK_MODE_KX:
            // Refused before anything is written, so the port keeps its present mode.
            if (mac < GQB_LIB_FELME) return PAX_INVALID_PARAMETER;
            x |= 0x400000;
            p &= ~0x50000u;
            w &= ~0x4u;
            k |= 0xA40;
            Write(handle, kCtrl, k);
            Write(handle, kSerdesPath, w);
            Write(handle, kPcsLctl, p);
            break;
        default:
            break;
    }
    return PaxWriteMacRegister32(handle, kCtrlExt, x);
}

// Either pointer may be null, so a caller can ask for the count alone. The array must have room
// for up to four entries.
PaxStatus _PaxGbmGetSupportedLinkMode(PaxAdapterHandle handle, uint32_t* modes, uint32_t* count) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    RegisterLinkModeTexts();
    const uint32_t mac = MacOf(handle);
    if (!HasLinkModeField(mac)) return PAX_FEATURE_NOT_SUPPORTED;
    const uint32_t list[] = {PAX_GBM_LINK_MODE_COPPER, PAX_GBM_LINK_MODE_SGMII,
                             PAX_GBM_LINK_MODE_SERDES, PAX_GBM_LINK_MODE_KX};
    // KX is last in the list, so a count of 3 leaves out just that mode.
    const uint32_t n = mac >= GQB_LIB_FELME ? 4 : 3;
    if (modes != nullptr)
        for (uint32_t i = 0; i < n; ++i) modes[i] = list[i];
    if (count != nullptr) *count = n;
    return PAX_SUCCESS;
}

bool _PaxGbmIsSgmiiActive(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return false;
    return MacOf(handle) >= GQB_LIB_FELKO && _PaxGbmHw(handle)->dev_spec.felko.sgmii_active;
}

// Toggles bit 14 of a PHY register whose place depends on the PHY; other PHYs and media are
// answered as not implemented.
PaxStatus _PaxGbmSetLineLoopback(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (PaxGetMediaType(handle) != PAX_GBM_MEDIA_COPPER) return PAX_NOT_IMPLEMENTED;
    const gqb_hw* hw = _PaxGbmHw(handle);
    uint32_t page, reg;
    if (hw->phy.type == gqb_phy_qm || hw->phy.type == gqb_phy_gorlu) {
        page = 2;
        reg = 21;
    } else if (MacOf(handle) == GQB_LIB_FELKE && hw->phy.type == gqb_phy_m88) {
        page = 0;
        reg = 20;
    } else {
        return PAX_NOT_IMPLEMENTED;
    }
    uint16_t value = 0;
    PaxReadPhyRegister16Ex(handle, page, reg, &value);
    if (!enable)
        return PaxWritePhyRegister16Ex(handle, page, reg, static_cast<uint16_t>(value & ~0x4000));
    // Enabling is refused while another loopback is in force. Disabling above skips this check, so
    // it can be used to get out in any state.
    PaxLinkState state{};
    state.Size = sizeof state;
    PaxGetLinkState(handle, &state);
    if (state.LoopbackMode != PAX_GBM_LOOPBACK_NONE) return PAX_NOT_IMPLEMENTED;
    return PaxWritePhyRegister16Ex(handle, page, reg, static_cast<uint16_t>(value | 0x4000));
}

// Looks the speed up in a table that holds the PHY control value, the speed code and the CTRL
// speed bits together. An unknown speed touches no register and answers false after the short
// wait.
bool _PaxSabriSetPhyLoopback(PaxAdapterHandle handle, uint16_t speed) {
    struct Speed {
        uint16_t mbps, control, code;
        uint32_t ctrl;
    };
    static constexpr Speed kSpeeds[] = {
        {10, 0x4100, 4, 0x000}, {100, 0x6100, 5, 0x100}, {1000, 0x4140, 6, 0x200}};
    const Speed* chosen = nullptr;
    for (const Speed& s : kSpeeds)
        if (s.mbps == speed) chosen = &s;
    if (chosen != nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Setting Sabri PHY into loopback at %d Mbps\n",
                             speed);
        ClearBits(handle, kCtrlExt, kLinkModeBits);
        // For 100 Mb/s the speed bits are 0x100, so 0x1901 is set in CTRL.
        Write(handle, kCtrl, (Read(handle, kCtrl) & ~0x300u) | chosen->ctrl | 0x1801);
        PagedWrite(
            handle, 2, 21,
            static_cast<uint16_t>((PagedRead(handle, 2, 21) & ~0x7) | chosen->code | 0x4000));
        // Written first with the reset bit and then without it: at 100 Mb/s 0xE100, a pause, then
        // 0x6100. The second write sets the loopback again after the reset may have cleared it.
        PagedWrite(handle, 0, 0, static_cast<uint16_t>(chosen->control | 0x8000));
        PaxSleepMilliseconds(250);
        PagedWrite(handle, 0, 0, chosen->control);
        PaxSleepMilliseconds(250);
    }
    PaxSleepMicroseconds(500);
    return chosen != nullptr;
}

bool _PaxGbmIsPhyResetBlocked(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return false;
    // Without this flag the management register is not consulted and the reset counts as allowed.
    if (!(AdapterOf(handle)->InitFlags & 0x10)) return false;
    return (Read(handle, kManc) & (1u << 18)) != 0;
}
