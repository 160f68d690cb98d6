// The IEEE test-mode programs of the 1 GbE family's copper PHYs (tests 1 to 19) and their
// restore. Each PHY kind, by the high word of its identifier, has its own program; a program
// that fully prepares a test sets the handled flag, and the set-up then skips its common
// register work.
#include "chipcode/gqb/gqb_ids.h"
#include "dgn/src/dgnieee.h"
#include "dgn/src/dgnphyaccess.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxos.h"
#include "pax/src/paxqueue.h"
#include "pax/src/paxslots.h"

PaxStatus IeeeSetupGbmPhyTest(DGN_ADAPTER_NODE* node, IeeeTestSetup* setup, bool* handled);
PaxStatus IeeeSetGigabitTestMode(DGN_ADAPTER_NODE* node, IeeeTestSetup* setup, bool* handled);
PaxStatus IeeeSetupPhyTest02A8(DGN_ADAPTER_NODE* node, IeeeTestSetup* setup, bool* handled);
PaxStatus IeeeSetupPhyTest0141(DGN_ADAPTER_NODE* node, IeeeTestSetup* setup, bool* handled);
PaxStatus IeeeSetupPhyTest004D(DGN_ADAPTER_NODE* node, IeeeTestSetup* setup, bool* handled);
PaxStatus IeeeSetupPhyTest0154(DGN_ADAPTER_NODE* node, IeeeTestSetup* setup, bool* handled);

namespace {

constexpr uint16_t kRimb = 0x02A8, kM88 = 0x0141, kVzk = 0x004D, kFelm = 0x0154;

using dgnphy::Read;
using dgnphy::Update;
using dgnphy::Write;
void Sleep(uint32_t ms) {
    PaxSleepMilliseconds(ms);
}
void MacBit5(PaxAdapterHandle h, bool set) {
    uint32_t v = 0;
    PaxReadMacRegister32(h, 0x0E14, &v);
    PaxWriteMacRegister32(h, 0x0E14, set ? v | 0x20 : v & ~0x20u);
}

uint32_t PhyId(PaxAdapterHandle h) {
    uint32_t id = 0;
    PaxGetPhyId(h, &id);
    return id;
}

bool Group1(uint32_t id) {
    return id == 0x01410C00 || id == 0x01410DD0 || id == 0x01410EA2;
}
bool Group2(uint32_t id) {
    return id == 0x01410CB0 || id == 0x01410CB1 || id == 0x01410DC0;
}

// Option 1 sets `bit` in value, 2 clears it, 0 leaves it.
uint16_t Option(uint16_t value, uint32_t option, uint16_t bit) {
    if (option == 1) return static_cast<uint16_t>(value | bit);
    if (option == 2) return static_cast<uint16_t>(value & ~bit);
    return value;
}

// The extended-management addresses A to F of the 0x0154 PHYs.
struct Emi {
    uint32_t Id;
    uint16_t A, B, C, D, E, F;
};
constexpr Emi kEmi[] = {
    {0x015400A0, 0xB412, 0xB413, 0x940C, 0x9414, 0x940D, 0x9411},
    {0x01540050, 0x888A, 0x888B, 0x280E, 0x2810, 0x280F, 0x2817},
    {0x015403A0, 0x888A, 0x888B, 0x280E, 0x2810, 0x280F, 0x2817},
    {0x01540090, 0x38AC, 0x38AD, 0x180E, 0x1810, 0x180F, 0x1817},
    {0x015403B0, 0x38B4, 0x38B5, 0x180E, 0x1810, 0x180F, 0x1817},
};
const Emi* EmiOf(uint32_t id) {
    for (const Emi& e : kEmi)
        if (e.Id == id) return &e;
    return nullptr;
}
PaxStatus EmiWrite(PaxAdapterHandle h, uint16_t address, uint16_t value) {
    Write(h, 16, address);
    return Write(h, 17, value);
}

}  // namespace

PaxStatus IeeeSetGigabitTestMode(DGN_ADAPTER_NODE* node, IeeeTestSetup* setup, bool* handled) {
    const PaxAdapterHandle h = node->AdapterHandle;
    *handled = true;
    uint16_t r9 = Read(h, 9);
    Sleep(100);
    switch (setup->TestNumber) {
        case 15:
            r9 &= 0x1FFF;
            Write(h, 0, 0x1000);
            Sleep(100);
            break;
        case 16:
            r9 |= 0x3B00;
            break;
        case 17:
            r9 |= 0x5B00;
            break;
        case 18:
            r9 |= 0x7300;
            break;
        case 19:
            r9 |= 0x9B00;
            break;
        default:
            break;
    }
    return Write(h, 9, r9);
}

PaxStatus IeeeSetupPhyTest02A8(DGN_ADAPTER_NODE* node, IeeeTestSetup* setup, bool* handled) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t test = setup->TestNumber;
    PaxStatus status = PAX_SUCCESS;
    if (test == 10 || test == 12) {
        *handled = true;
        Update(h, 18, 0xCFF0, test == 10 ? 9 : 8);
        status = Update(h, 16, 0xFFFF, 0x4000);
    } else if (test >= 15 && test <= 19) {
        status = Update(h, 18, 0xCFFF, 0);
        if (PhyId(h) == 0x02A80380) {
            const uint16_t r0 = Read(h, 0);
            Sleep(100);
            Write(h, 0, static_cast<uint16_t>(r0 & ~0x1000));
            Sleep(100);
            status = IeeeSetGigabitTestMode(node, setup, handled);
        }
    }
    return status;
}

PaxStatus IeeeSetupPhyTest0141(DGN_ADAPTER_NODE* node, IeeeTestSetup* setup, bool* handled) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t id = PhyId(h), test = setup->TestNumber;
    PaxStatus status = Update(h, 16, static_cast<uint16_t>(~0x0400), 0);
    const bool hundred = test >= 10 && test <= 14;
    if (Group1(id)) {
        Update(h, 26, 0xFFF3, 0);
        MacBit5(h, false);
        if (test >= 1 && test <= 9) {
            status = Write(h, 0, 0);
            if (test == 1 || test == 2 || test == 3 || test == 5 || test == 9) {
                status = Update(h, 16, 0xFFFF, 0x0400);
                Sleep(100);
            }
            if (test == 1 || test == 2 || test == 3 || test == 5) {
                *handled = false;
                Write(h, 22, 6);
                Sleep(100);
                Write(h, 16, 0);
                Sleep(100);
                Write(h, 22, 0);
                Sleep(100);
                status = Write(h, 0, 0);
                Sleep(1000);
            } else if (test == 6) {
                *handled = false;
                MacBit5(h, true);
            } else if (test == 8 || test == 9) {
                *handled = true;
            }
        } else if (hundred) {
            *handled = true;
            Write(h, 0, 0xA000);
            Sleep(1000);
            uint16_t r26 = Read(h, 26);
            r26 = test == 10 ? r26 | 0x8 : test == 12 ? r26 | 0xC : 0;
            status = Write(h, 26, r26);
            const uint16_t r16 = Read(h, 16);
            if (test <= 13 && (r16 & 0x60) != 0) {
                Write(h, 16, static_cast<uint16_t>(r16 & ~0x60));
                Sleep(100);
                status = Write(h, 0, 0xA000);
                Sleep(1000);
            }
        }
    } else if (hundred) {
        *handled = true;
        const bool cb = id == 0x01410CB0 || id == 0x01410CB1;
        Write(h, 0, 0xA000);
        if (!cb) Update(h, 16, 0xFFFF, 0x0400);
        uint32_t reg = 26;
        if (!(PaxGetAdapterMacType(h) == GQB_LIB_GRAVLAN || Group2(id))) {
            Write(h, 29, 2);
            reg = 30;
        }
        const uint16_t set = test == 10 ? 0x8 : test == 12 ? 0xC : 0;
        status = Update(h, reg, 0xFFF3, set);
        if (cb) {
            Update(h, 16, 0xFF0F, 0);
            status = Write(h, 0, 0xA000);
        }
    }
    if (test >= 15 && test <= 19) {
        if (id == 0x01410CA0)
            status = Update(h, 16, 0xFF9F, 0);
        else
            status = Write(h, 0, 0x0140);
        if (id == 0x01410DD0 || id == 0x01410EA2) {
            PaxWritePhyRegister16Ex(h, 0, 16, 0x0400);
            status = PaxWritePhyRegister16Ex(h, 0, 0, 0x9140);
        }
    }
    return status;
}

namespace {

// Register 30 behind address-port value `port` (register 29): the bits of `clear` cleared and
// those of `set` set.
PaxStatus DebugPattern(PaxAdapterHandle h, uint16_t port, uint16_t clear, uint16_t set) {
    Write(h, 29, port);
    return Update(h, 30, static_cast<uint16_t>(~clear), set);
}

}  // namespace

PaxStatus IeeeSetupPhyTest004D(DGN_ADAPTER_NODE* node, IeeeTestSetup* setup, bool* handled) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t test = setup->TestNumber;
    PaxWriteMacRegister32(h, 0x20, 0x043F6100);
    PaxSleepMicroseconds(64);
    PaxWriteMacRegister32(h, 0x20, 0x04320001);
    PaxSleepMicroseconds(64);
    Update(h, 16, 0xFF9F, 0);
    Update(h, 0, 0xFFFF, 0x8000);
    Write(h, 29, 0x000B);
    Write(h, 30, 0x3C09);
    Write(h, 29, 0x0029);
    Update(h, 30, 0x7FFE, 0);
    PaxStatus status = PAX_SUCCESS;
    if (test >= 1 && test <= 9) {
        *handled = true;
        if (test == 7) return PAX_NOT_IMPLEMENTED;
        if (test == 6) PaxWritePhyRegister16Ex(h, 0, 0, 0);
        const uint16_t set = test == 1 || test == 9   ? 0x20
                             : test == 2 || test == 5 ? 0x02
                             : test == 3              ? 0x01
                             : test == 8              ? 0x03
                                                      : 0;
        status = DebugPattern(h, 18, 0x23, set);
    } else if (test >= 10 && test <= 14) {
        *handled = true;
        Write(h, 0, 0x2000);
        if (test == 11 || test == 14) {
            PaxWritePhyRegister16Ex(h, 0, 0, 0x2000);
            if (test == 11) {
                PaxSetTransmitUnit(h, true);
                PaxSetReceiveUnit(h, true);
            } else {
                PaxSetReceiveUnit(h, true);
                PaxSetTransmitUnit(h, true);
            }
        }
        const uint16_t set = test == 10 ? 0x40 : test == 12 ? 0x20 : test == 13 ? 0x80 : 0;
        status = DebugPattern(h, 16, 0xE0, set);
    }
    return status;
}

PaxStatus IeeeSetupPhyTest0154(DGN_ADAPTER_NODE* node, IeeeTestSetup* setup, bool* handled) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t id = PhyId(h), test = setup->TestNumber;
    const Emi* e = EmiOf(id);
    if (e == nullptr) return PAX_NOT_IMPLEMENTED;
    EmiWrite(h, e->B, 3);
    EmiWrite(h, e->B, 0);
    EmiWrite(h, e->A, 4);
    EmiWrite(h, e->A, 0);
    EmiWrite(h, e->C, 0);
    EmiWrite(h, e->D, 0);
    EmiWrite(h, e->F, 0);
    EmiWrite(h, e->E, 0);
    Write(h, 19, id == 0x01540050 || id == 0x015403A0 ? 0x1401 : 0x1001);
    if (id == 0x015400A0)
        Write(h, 18, 0x840E);
    else
        Update(h, 18, 0xFFFF, 0x0004);
    EmiWrite(h, 0x940E, 1);
    PaxStatus status = EmiWrite(h, 0x9410, 3);
    if (test >= 1 && test <= 9) {
        *handled = true;
        Write(h, 0, static_cast<uint16_t>(((Read(h, 0) & ~0x1000) | 0x4000) & 0xDFBF));
        EmiWrite(h, e->C, 1);
        EmiWrite(h, e->D, 1);
        EmiWrite(h, e->E, 3);
        status = EmiWrite(h, e->E, 0);
        auto pulse = [&](uint16_t m, uint16_t l, bool pause) {
            EmiWrite(h, e->E, m);
            EmiWrite(h, e->F, l);
            EmiWrite(h, e->A, 3);
            if (pause) Sleep(100);
            return EmiWrite(h, e->A, 0);
        };
        switch (test) {
            case 1:
            case 9:
                status = pulse(4, 0x05CA, false);
                break;
            case 2:
                status = pulse(1, 46, true);
                break;
            case 3:
                status = pulse(3, 0x05CA, true);
                break;
            case 5:
                status = pulse(1, 0x05CA, true);
                break;
            case 4:
                status = Write(h, 0, 0);
                break;
            case 6: {
                Write(h, 0, 0);
                Update(h, 21, static_cast<uint16_t>(~0x0008), 0);
                uint16_t v = 0;
                if (PaxReadPhyRegister16Ex(h, 776, 18, &v) == PAX_SUCCESS)
                    PaxWritePhyRegister16Ex(h, 776, 18, static_cast<uint16_t>(v | 1));
                Update(h, 18, 0xF9FF, 0);
                status = PAX_SUCCESS;
                break;
            }
            case 8:
                PaxSetTransmitUnit(h, true);
                Update(h, 0, 0xEEFF, 0);
                status = EmiWrite(h, e->A, 0);
                break;
            default:
                status = PAX_NOT_IMPLEMENTED;
                break;
        }
    } else if (test >= 10 && test <= 14) {
        *handled = true;
        status = Write(h, 0, 0x6000);
        if (test == 10) {
            status = EmiWrite(h, e->B, 3);
        } else if (test == 11) {
            status = Write(h, 0, 0x6100);
        } else if (test == 12) {
            status = EmiWrite(h, e->B, 1);
        } else if (test == 13) {
            Update(h, 19, 0xFFFF, 0x0400);
            status = Update(h, 0, 0xFFFF, 0x2000);
        } else {
            Write(h, 0, 0x2100);
            Update(h, 18, 0xFFFF, 0x0400);
            status = Update(h, 18, static_cast<uint16_t>(~0x0004), 0);
        }
    } else {
        status = PAX_NOT_IMPLEMENTED;
    }
    return status;
}

PaxStatus IeeeSetupGbmPhyTest(DGN_ADAPTER_NODE* node, IeeeTestSetup* setup, bool* handled) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t test = setup->TestNumber;
    if (test < 1 || test > 19) return PAX_SUCCESS;
    uint16_t high = 0;
    PaxGetPhyIdHighWord(h, &high);
    PaxStatus status = PAX_SUCCESS;
    switch (high) {
        case kRimb:
            GenericSetupIeeeTest(node, test, setup);
            status = IeeeSetupPhyTest02A8(node, setup, handled);
            break;
        case kM88:
            GenericSetupIeeeTest(node, test, setup);
            status = IeeeSetupPhyTest0141(node, setup, handled);
            break;
        case kVzk:
            GenericSetupIeeeTest(node, test, setup);
            status = IeeeSetupPhyTest004D(node, setup, handled);
            break;
        case kFelm:
            status = IeeeSetupPhyTest0154(node, setup, handled);
            break;
        default:
            break;
    }
    // A PHY whose program refused the test is not put into the gigabit test mode either.
    if (test >= 15 && !*handled && status != PAX_NOT_IMPLEMENTED) {
        setup->TransmitMode = 0;
        *handled = true;
        uint16_t r0 = Read(h, 0);
        Sleep(100);
        Write(h, 0, static_cast<uint16_t>(r0 & ~0x1000));
        Sleep(500);
        r0 = Read(h, 0);
        if (r0 & 0x1000) Write(h, 0, static_cast<uint16_t>(r0 & ~0x1000));
        const uint16_t r9 = Read(h, 9);
        Sleep(100);
        Write(h, 9, r9 & 0xFF);
        Sleep(100);
        status = IeeeSetGigabitTestMode(node, setup, handled);
        if (PhyId(h) == 0x01410CA0) {
            Sleep(3000);
            status = Write(h, 0, 0x9140);
        }
    }
    return status;
}

PaxStatus IeeeSetupGbmTest(DGN_ADAPTER_NODE* node, uint32_t test, IeeeTestSetup* setup) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t id = PhyId(h);
    setup->TestNumber = test;
    bool handled = false;
    const PaxStatus status = IeeeSetupGbmPhyTest(node, setup, &handled);
    if (handled) return status;
    uint16_t high = 0;
    PaxGetPhyIdHighWord(h, &high);
    const uint32_t mac = PaxGetAdapterMacType(h);
    uint16_t r18 = high == kRimb ? Read(h, 18) : 0;
    uint16_t r16 = Read(h, 16), r0 = Read(h, 0);
    if (setup->AutoNegotiation == 2) r0 |= 0x1200;
    if (setup->AutoNegotiation == 1) r0 &= static_cast<uint16_t>(~0x1000);
    if (high == kM88) {
        r16 = Option(r16, setup->PhyOptionA, 0x0400);
        if (mac == GQB_LIB_DORPA) {
            r16 = Option(r16, setup->PhyOptionB, 0x0100);
            r16 = Option(r16, setup->PhyOptionC, 0x0200);
        }
        if (setup->MdiMode == 3) r16 &= static_cast<uint16_t>(~0x60);
        if (setup->MdiMode == 1) r16 = static_cast<uint16_t>((r16 & ~0x60) | 0x20);
        if (setup->MdiMode == 2) r16 |= 0x60;
        if (id == 0x01410CB0 || id == 0x01410CB1) r16 &= test >= 10 && test <= 14 ? 0xFB0F : 0xFF0F;
    } else if (high == kRimb) {
        r16 = Option(r16, setup->PhyOptionA, 0x4000);
        r16 = Option(r16, setup->PhyOptionB, 0x1000);
        r16 = Option(r16, setup->PhyOptionC, 0x0800);
        if (setup->MdiMode == 3) r18 &= static_cast<uint16_t>(~0x3000);
        if (setup->MdiMode == 1) r18 = static_cast<uint16_t>((r18 & ~0x1000) | 0x2000);
        if (setup->MdiMode == 2) r18 |= 0x1000;
    }
    Write(h, 16, r16);
    Write(h, 0, r0);
    if (high == kRimb) Write(h, 18, r18);
    return status;
}

PaxStatus IeeeStopGbmTest(DGN_ADAPTER_NODE* node) {
    const PaxAdapterHandle h = node->AdapterHandle;
    uint32_t id = 0;
    const PaxStatus status = PaxGetPhyId(h, &id);
    Update(h, 9, 0x1FFF, 0);
    const uint16_t high = static_cast<uint16_t>(id >> 16);
    if (high == kRimb) {
        Update(h, 16, 0xE7FF, 0);
        Update(h, 18, 0xFFF0, 0x0800);
    } else if (high == kM88) {
        if (PaxGetAdapterMacType(h) == GQB_LIB_GRAVLAN || Group1(id) || Group2(id)) {
            Update(h, 26, 0xFFF3, 0);
            if (Group1(id)) MacBit5(h, false);
        } else {
            Write(h, 29, 2);
            Write(h, 30, 0);
        }
    } else if (high == kVzk) {
        DebugPattern(h, 18, 0x23, 0);
        DebugPattern(h, 16, 0xE0, 0);
    } else if (const Emi* e = high == kFelm ? EmiOf(id) : nullptr) {
        EmiWrite(h, e->E, 0);
        EmiWrite(h, e->B, 0);
    }
    return status;
}
