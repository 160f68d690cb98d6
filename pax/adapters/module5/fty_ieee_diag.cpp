// The IEEE test-mode programs of the 40 GbE family's ports: the port's link-mode programming,
// the MAC-PHY pattern generator (tests 31 to 51) in the indirect register space behind the
// address/data pair 0xA4038/0xA403C, and the copper PHY's test modes (10 to 30), all while the
// firmware's link management is switched with the PHY debug mode.
#include <utility>

#include "dgn/src/dgnieee.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module5/fty_port.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxos.h"
#include "pax/src/paxqueue.h"
#include "pax/src/paxslots.h"

PaxStatus IeeeReadFtyIndirectField(PaxAdapterHandle h, uint32_t address, uint32_t high,
                                   uint32_t low, uint32_t* value);
PaxStatus IeeeWriteFtyIndirectField(PaxAdapterHandle h, uint32_t address, uint32_t high,
                                    uint32_t low, uint32_t value);
PaxStatus IeeeSetFtyLinkMode(PaxAdapterHandle h, uint32_t mode, uint32_t port);
PaxStatus IeeeSetFtyPhyDebugMode(PaxAdapterHandle h, uint32_t flag);

namespace {

constexpr uint32_t kIndirectAddress = 0xA4038, kIndirectData = 0xA403C;
constexpr uint16_t kAq = 0x03A1, kFelm = 0x0154, kM88 = 0x0141;
constexpr uint32_t kXaui = 6;

uint32_t Mask(uint32_t high, uint32_t low) {
    const uint32_t width = high - low + 1;
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

uint32_t ControlWord(uint32_t port) {
    return 0xC100 + 0x800 * port;
}

struct LinkRow {
    uint32_t Mode, Speed, Lane;
    bool ClearLanes;
};
constexpr LinkRow kLinkRows[] = {
    {17, 4, 0x00484, true},  {16, 4, 0x02484, true},  {18, 4, 0x01484, false},
    {6, 3, 0x00248, false},  {12, 3, 0x04248, false}, {7, 3, 0x08248, false},
    {13, 2, 0x40020, false}, {14, 2, 0x00020, false}, {30, 5, 0x10D90, true},
    {29, 5, 0x00D90, true},  {32, 5, 0x20B50, false}, {28, 5, 0x20910, false},
};

// The link-mode register's changes beyond the speed field (bits 10 to 8).
uint32_t LinkBits(uint32_t mode, uint32_t v) {
    auto field = [&](uint32_t high, uint32_t low, uint32_t value) {
        const uint32_t m = Mask(high, low) << low;
        v = (v & ~m) | (value << low & m);
    };
    switch (mode) {
        case 17:
            field(3, 2, 0);
            v |= 1u << 18 | 1u << 26;
            break;
        case 16:
            field(3, 2, 2);
            break;
        case 18:
            field(3, 2, 1);
            break;
        case 6:
            field(5, 4, 0);
            break;
        case 12:
            field(5, 4, 1);
            v |= 1u << 17 | 1u << 25;
            break;
        case 7:
            field(5, 4, 2);
            break;
        case 13:
            v = (v | 1u << 6 | 1u << 16 | 1u << 24) & ~(1u << 12);
            break;
        case 14:
            v = (v & ~(1u << 6)) | 1u << 12;
            break;
        case 30:
            field(1, 0, 1);
            break;
        case 29:
            field(1, 0, 0);
            break;
        case 32:
            field(1, 0, 3);
            v |= 1u << 20;
            break;
        case 28:
            field(1, 0, 2);
            v |= 1u << 19;
            break;
        default:
            break;
    }
    return v;
}

}  // namespace

PaxStatus IeeeReadFtyIndirectField(PaxAdapterHandle h, uint32_t address, uint32_t high,
                                   uint32_t low, uint32_t* value) {
    PaxStatus status = PAX_SUCCESS;
    for (int attempt = 0; attempt < 10; ++attempt) {
        _PaxFtyWriteMacRegister32Checked(h, kIndirectAddress, address);
        PaxSleepMilliseconds(1);
        uint32_t data = 0;
        _PaxFtyReadMacRegister32Checked(h, kIndirectData, &data);
        *value = (data >> low) & Mask(high, low);
        uint32_t back = 0;
        status = _PaxFtyReadMacRegister32Checked(h, kIndirectAddress, &back);
        if (back == address) break;
    }
    return status;
}

PaxStatus IeeeWriteFtyIndirectField(PaxAdapterHandle h, uint32_t address, uint32_t high,
                                    uint32_t low, uint32_t value) {
    uint32_t word = 0;
    if (high - low + 1 < 32) {
        IeeeReadFtyIndirectField(h, address, 31, 0, &word);
        word &= ~(Mask(high, low) << low);
    }
    word |= value << low;
    _PaxFtyWriteMacRegister32Checked(h, kIndirectAddress, address);
    return _PaxFtyWriteMacRegister32Checked(h, kIndirectData, word);
}

PaxStatus IeeeSetFtyPhyDebugMode(PaxAdapterHandle h, uint32_t flag) {
    return flag == 0 ? _PaxFtySetPhyDebugMode(h, 1, 1) : _PaxFtySetPhyDebugMode(h, 0, 0);
}

PaxStatus IeeeSetFtyLinkMode(PaxAdapterHandle h, uint32_t mode, uint32_t port) {
    if (mode == 0) return PAX_SUCCESS;
    IeeeSetFtyPhyDebugMode(h, 0);
    const LinkRow* row = nullptr;
    for (const LinkRow& r : kLinkRows)
        if (r.Mode == mode) row = &r;
    if (row == nullptr) return PAX_NOT_IMPLEMENTED;
    const uint32_t reg = 0x8C260 + 4 * port;
    uint32_t v = 0;
    _PaxFtyReadMacRegister32Checked(h, reg, &v);
    v = (v & 0xD840DFFFu) | 0xC0000000u;
    v = (v & ~(7u << 8)) | row->Speed << 8;
    v = LinkBits(mode, v);
    const PaxStatus status = _PaxFtyWriteMacRegister32Checked(h, reg, v);
    for (uint32_t lane = 0; lane < 8; ++lane) {
        IeeeWriteFtyIndirectField(h, 0x0A04 + 0x1000 * lane, 0, 0, 1);
        if (row->ClearLanes) {
            if (lane < 4)
                IeeeWriteFtyIndirectField(h, 0xC004, lane, lane, 0);
            else
                IeeeWriteFtyIndirectField(h, 0xC00C, lane - 4, lane - 4, 0);
        }
        IeeeWriteFtyIndirectField(h, 0x0814 + 0x1000 * lane, 31, 0, row->Lane);
    }
    return status;
}

PaxStatus IeeeStopFtyTest(DGN_ADAPTER_NODE* node) {
    const PaxAdapterHandle h = node->AdapterHandle;
    uint16_t high = 0;
    PaxGetPhyIdHighWord(h, &high);
    const uint32_t port = (node->Location.LocationWord >> 13) & 7u;
    PaxStatus status = PAX_SUCCESS;
    auto update = [&](uint32_t device, uint32_t reg, uint16_t keep, uint16_t set) {
        uint16_t v = 0;
        PaxReadPhyRegister16Ex(h, device, reg, &v);
        status = PaxWritePhyRegister16Ex(h, device, reg, static_cast<uint16_t>((v & keep) | set));
    };
    if (high == kAq || high == kFelm) {
        IeeeSetFtyPhyDebugMode(h, 0);
        update(29, 0xC501, 0x1FFC, 0);
        update(1, 132, 0x03FF, 0);
    }
    if (high != kAq && high != kFelm && high != kM88) LeaveTenGigabitTestMode(h);
    if (high == kM88) {
        IeeeSetFtyPhyDebugMode(h, 1);
        update(0, 9, 0x1FFF, 0);
        update(0, 16, 0xFBFF, 0);
        status = PaxWritePhyRegister16Ex(h, 0, 0, 0x9140);
    } else {
        IeeeWriteFtyIndirectField(h, 0x989C, 15, 12, 0);
        IeeeWriteFtyIndirectField(h, 0x9838, 7, 5, 0);
        IeeeWriteFtyIndirectField(h, 0x9808, 23, 0, 0);
        IeeeWriteFtyIndirectField(h, 0x9838, 0, 0, 0);
        IeeeWriteFtyIndirectField(h, 0x98A0, 0, 0, 0);
        IeeeWriteFtyIndirectField(h, ControlWord(port), 31, 29, 0);
        for (uint32_t lane = 0; lane < 8; ++lane) {
            IeeeWriteFtyIndirectField(h, 0x0A04 + 0x1000 * lane, 0, 0, 0);
            IeeeWriteFtyIndirectField(h, 0x0814 + 0x1000 * lane, 18, 0, 0);
        }
    }
    return status;
}

namespace {

// Bits 7 to 0 of 0x9808, or 15 to 8 on a XAUI link, switched on for a pattern run.
void PatternLanes(PaxAdapterHandle h, uint32_t mode) {
    if (mode == kXaui)
        IeeeWriteFtyIndirectField(h, 0x9808, 15, 8, 0xFF);
    else
        IeeeWriteFtyIndirectField(h, 0x9808, 7, 0, 0xFF);
}

void PatternGenerator(DGN_ADAPTER_NODE* node, uint32_t test, const IeeeTestSetup& setup,
                      uint32_t mode) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t port = (node->Location.LocationWord >> 13) & 7u;
    for (uint32_t reg = 0x980C; reg <= 0x9830; reg += 4)
        IeeeWriteFtyIndirectField(h, reg, 31, 0, 0);
    IeeeWriteFtyIndirectField(h, ControlWord(port), 31, 29, 0);
    if (test == 31 || test == 32) {
        IeeeWriteFtyIndirectField(h, ControlWord(port), 24, 24, 0);
        IeeeWriteFtyIndirectField(h, ControlWord(port), 30, 29, test == 31 ? 3 : 2);
        IeeeWriteFtyIndirectField(h, ControlWord(port), 31, 31, 1);
        return;
    }
    uint32_t words[6] = {};
    uint32_t length = 0;
    int selector = -1;
    auto take = [&](std::initializer_list<uint32_t> w, uint32_t n) {
        uint32_t i = 0;
        for (uint32_t v : w) words[i++] = v;
        length = n;
    };
    switch (test) {
        case 33:
            take({0x07C1F07C, 0x1F07C1F0, 0x7C1F07C1, 0xF07C1F07, 0xC1F07C1F}, 5);
            break;
        case 34:
            take({0xAAAAAAAA, 0xAAAAAAAA}, 2);
            break;
        case 35:
            take({0xFF00FF00, 0xFF00FF00}, 2);
            break;
        case 36:
        case 37:
        case 38:
        case 39:
        case 40:
        case 41:
            selector = test == 36 ? 7 : static_cast<int>(test) - 37;
            break;
        case 42:
            take({0xFFFFFFFF, 0xFFFFFFFF}, 2);
            break;
        case 43:
            take({0, 0}, 2);
            break;
        case 44:
            take({0x3F333815, 0x553F3338, 0x15553F33, 0x3815553F, 0x33381555}, 5);
            break;
        case 45:
            take({0xFAC14FAC, 0x14FAC14F, 0xAC14FAC1, 0x4FAC14FA, 0xC14FAC14}, 5);
            break;
        case 46:
            for (int i = 0; i < 6; ++i) words[i] = setup.PatternWords[i];
            length = setup.PatternLength > 6 ? 6 : setup.PatternLength;
            if (length == 0) return;
            break;
        case 50:
            take({0xFFFFFFFF, 0xFFFFFFFF, 0, 0}, 4);
            break;
        case 51:
            take({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 8);
            break;
        default:
            return;  // 47 to 49
    }
    if (selector >= 0) {
        IeeeWriteFtyIndirectField(h, 0x9838, 7, 5, 2);
        IeeeWriteFtyIndirectField(h, 0x9838, 4, 2, static_cast<uint32_t>(selector));
        IeeeWriteFtyIndirectField(h, 0x9838, 0, 0, 1);
        IeeeWriteFtyIndirectField(h, 0x98A0, 0, 0, 1);
        PatternLanes(h, mode);
        IeeeWriteFtyIndirectField(h, 0x98A0, 0, 0, 1);
        return;
    }
    IeeeWriteFtyIndirectField(h, 0x989C, 15, 12, length);
    for (uint32_t i = 0; i < 6; ++i) IeeeWriteFtyIndirectField(h, 0x980C + 4 * i, 31, 0, words[i]);
    IeeeWriteFtyIndirectField(h, 0x9838, 6, 6, 1);
    IeeeWriteFtyIndirectField(h, 0x98A0, 2, 1, 0);
    PatternLanes(h, mode);
    IeeeWriteFtyIndirectField(h, 0x98A0, 0, 0, 1);
    IeeeWriteFtyIndirectField(h, 0x9838, 0, 0, 0);
    IeeeWriteFtyIndirectField(h, 0x98A0, 0, 0, 1);
}

}  // namespace

PaxStatus IeeeSetupFtyTest(DGN_ADAPTER_NODE* node, uint32_t test, IeeeTestSetup* setup) {
    const PaxAdapterHandle h = node->AdapterHandle;
    uint16_t high = 0;
    PaxGetPhyIdHighWord(h, &high);
    const uint32_t mode = PaxGetLinkMode(h);
    const uint32_t port = (node->Location.LocationWord >> 13) & 7u;
    const bool aq = high == kAq || high == kFelm;
    setup->TransmitMode = 0;
    setup->TestNumber = test;
    IeeeStopFtyTest(node);
    if (mode != setup->LinkMode) IeeeSetFtyLinkMode(h, setup->LinkMode, port);
    if (aq) IeeeSetFtyPhyDebugMode(h, 1);
    PaxStatus status = PAX_SUCCESS;
    auto program = [&](uint32_t device, uint32_t reg, uint16_t keep, uint16_t set) {
        uint16_t v = 0;
        PaxReadPhyRegister16Ex(h, device, reg, &v);
        PaxSleepMilliseconds(250);
        status = PaxWritePhyRegister16Ex(h, device, reg, static_cast<uint16_t>((v & keep) | set));
    };
    if (test < 10) {
        status = _DgnMakeStatus(DGN_TEST_MODE_NOT_SUPPORTED);
    } else if (test >= 31 && test <= 51) {
        PatternGenerator(node, test, *setup, mode);
    } else if (test >= 15 && test <= 19) {
        const uint16_t code = static_cast<uint16_t>((test - 15) << 13);
        if (high == kM88) {
            IeeeSetFtyPhyDebugMode(h, 0);
            uint16_t v = 0;
            PaxReadPhyRegister16Ex(h, 0, 9, &v);
            uint16_t r16 = 0;
            PaxReadPhyRegister16Ex(h, 0, 16, &r16);
            PaxWritePhyRegister16Ex(h, 0, 16, static_cast<uint16_t>(r16 | 0x0400));
            PaxWritePhyRegister16Ex(h, 0, 0, 0x9140);
            PaxSleepMilliseconds(250);
            status = PaxWritePhyRegister16Ex(h, 0, 9, static_cast<uint16_t>((v & 0x1FFF) | code));
        } else if (aq) {
            program(29, 0xC501, 0x1FFF, code);
        }
    } else if (test >= 20 && test <= 30) {
        static constexpr uint16_t kCodes[] = {0x2000, 0x4000, 0x6000, 0x8400, 0x8800, 0x9000,
                                              0x9400, 0x9800, 0xA000, 0xC000, 0xE000};
        // A test mode replaces the one a previous test left.
        program(1, 132, 0x03FF, kCodes[test - 20]);
    } else if (test >= 10 && test <= 14 && aq) {
        const uint16_t bits = test == 10 ? 3 : test == 12 ? 2 : test == 14 ? 0 : 1;
        program(29, 0xC501, static_cast<uint16_t>(~3), bits);
    }
    if (aq) IeeeSetFtyPhyDebugMode(h, 0);
    return status;
}
