// The IEEE test-mode programs of the 10 GbE family's ports: the serial-link patterns of the MAC
// (tests 31 to 46) and the copper PHY's test modes (100BASE-TX 10 to 14, 1000BASE-T 15 to 19,
// 10GBASE-T 20 to 30), and their restore.
#include <tuple>
#include <utility>

#include "dgn/src/dgnieee.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxos.h"
#include "pax/src/paxqueue.h"
#include "pax/src/paxslots.h"

namespace {

// Compared with the high word of the PHY identifier to choose which test registers apply.
constexpr uint16_t kAq = 0x03A1, kFelm = 0x0154, kTnx = 0x00A1;
constexpr uint32_t kPatternEnable = 0x42A0, kPatternControl = 0x42B8;
constexpr uint32_t kPatternFirst = 0x42C4, kPatternSecond = 0x42C8, kPatternExtra = 0x42F0;
// The top three bits of the control register, 29 to 31; a test puts its own combination there and
// the stop clears them.
constexpr uint32_t kModeBits = 0xE0000000;
constexpr uint32_t kKr = 17, kSfi = 16, kXfi = 18;
// The 10GBASE-T test-mode field of the PMA test-mode register (1.132).
constexpr uint16_t kTenGigabitField = 0xFC00;

uint32_t ReadMac(PaxAdapterHandle h, uint32_t reg) {
    uint32_t value = 0;
    PaxReadMacRegister32(h, reg, &value);
    return value;
}

// An analog register changed: read, 1 ms, write.
void Analog(PaxAdapterHandle h, uint32_t page, uint32_t offset, uint8_t keep, uint8_t set) {
    uint8_t value = 0;
    // The value is changed under a mask: bits in keep survive and bits in set are added. Keep 0xFF
    // with set 0x20 only adds a bit, while keep 0xDF with set 0 only removes it.
    PaxReadAnalogRegister8(h, page, offset, &value);
    PaxSleepMilliseconds(1);
    PaxWriteAnalogRegister8(h, page, offset, static_cast<uint8_t>((value & keep) | set));
}

struct Patterns {
    uint32_t Enable, Control, First, Second;
    // Common to the tests that send a programmed pattern: mode bits 100 plus the two pattern
    // words. It changes only the copy; SerialPattern writes the registers at its end.
    void Words(uint32_t first, uint32_t second) {
        Enable |= 1;
        Control = (Control & ~kModeBits) | 0x80000000u;
        First = first;
        Second = second;
    }
};

void SerialPattern(PaxAdapterHandle h, uint32_t test, const IeeeTestSetup& setup) {
    // The four registers are copied, edited by the chosen case and written back together after the
    // switch, so a case that leaves a field alone rewrites its old value.
    Patterns p{ReadMac(h, kPatternEnable), ReadMac(h, kPatternControl), ReadMac(h, kPatternFirst),
               ReadMac(h, kPatternSecond)};
    const uint32_t mode = PaxGetLinkMode(h);
    // Sets bit 0x20 at page 3, offset 0, and puts the level in the lower seven bits at page 1,
    // offset 3, where only bit 7 survives. The analog writes take effect at once, before the
    // copied registers are written.
    auto transmitter = [&](uint8_t level) {
        p.Control |= 0x80000000u;
        Analog(h, 3, 0, 0xFF, 0x20);
        Analog(h, 1, 3, 0x80, level);
    };
    // The counterpart of transmitter: it clears the 0x20 bit that transmitter sets, and changes
    // two further analog registers by the given masks.
    auto idle = [&](uint8_t page2Keep, uint8_t page2Set, uint8_t page1Keep, uint8_t page1Set) {
        p.Control |= 0x80000000u;
        Analog(h, 2, 19, page2Keep, page2Set);
        Analog(h, 3, 0, static_cast<uint8_t>(~0x20), 0);
        Analog(h, 1, 30, page1Keep, page1Set);
    };
    switch (test) {
        case 31:
            p.Enable |= 1;
            p.Control = (p.Control & ~kModeBits) | 0x80000000u;
            // This test goes through two steps: mode bits 100 reach the register first, and 1 ms
            // later the final writes raise them to 111.
            PaxWriteMacRegister32(h, kPatternControl, p.Control);
            PaxSleepMilliseconds(1);
            p.Control |= 0x60000000u;
            break;
        case 32:
            p.Enable |= 1;
            p.Control = (p.Control & ~kModeBits) | 0xC0000000u;
            break;
        case 33:
            if (mode == kKr)
                transmitter(0x08);
            else
                p.Words(0x307C1F07, 0x307);
            break;
        case 34:
            if (mode == kKr || mode == kSfi)
                transmitter(0x01);
            else
                p.Words(0x15555555, 0x155);
            break;
        case 35:
            transmitter(0x08);
            break;
        case 37:
            idle(0xFF, 0x58, static_cast<uint8_t>(~0x30), 0);
            break;
        case 38:
            idle(0xFF, 0x18, static_cast<uint8_t>(~0x30), 0);
            break;
        case 40: {
            idle(static_cast<uint8_t>(~0x18), 0, static_cast<uint8_t>(~0x30), 0x20);
            const uint32_t extra = ReadMac(h, kPatternExtra);
            PaxSleepMilliseconds(1);
            // Bit 19 is added to a fifth register, which is not part of the copied set.
            PaxWriteMacRegister32(h, kPatternExtra, extra | 1u << 19);
            break;
        }
        case 42:
            p.Words(0x00FFFFFF, 0xFFF);
            break;
        case 43:
            p.Words(0, 0);
            break;
        case 44:
            p.Words(0x0FAAAB05, 0x155);
            break;
        case 45:
            p.Words(0x0FAC14FA, 0x305);
            break;
        case 46:
            // A zero word means that none was given, so the register's present word is used again.
            // An all-zero pattern is available as test 43 instead.
            p.Words(setup.PatternWords[0] != 0 ? setup.PatternWords[0] : p.First,
                    setup.PatternWords[1] != 0 ? setup.PatternWords[1] : p.Second);
            break;
        default:
            break;  // 36, 39, 41: the registers are only rewritten
    }
    for (auto [reg, value] : {std::pair<uint32_t, uint32_t>{kPatternEnable, p.Enable},
                              {kPatternControl, p.Control},
                              {kPatternFirst, p.First},
                              {kPatternSecond, p.Second}}) {
        PaxWriteMacRegister32(h, reg, value);
        PaxSleepMilliseconds(1);
    }
}

}  // namespace

// The 10GBASE-T test mode that tests 20 to 30 set on any PHY is left by the restore on any PHY:
// the port goes back to normal operation (a PHY without the register is left alone).
void LeaveTenGigabitTestMode(PaxAdapterHandle h) {
    uint16_t value = 0;
    // The write is skipped when the field is already 0, so a PHY in normal operation is not
    // touched.
    if (PaxReadPhyRegister16Ex(h, 1, 132, &value) == PAX_SUCCESS && (value & kTenGigabitField) != 0)
        PaxWritePhyRegister16Ex(h, 1, 132, static_cast<uint16_t>(value & ~kTenGigabitField));
}

PaxStatus IeeeSetupTenxTest(DGN_ADAPTER_NODE* node, uint32_t test, IeeeTestSetup* setup) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t mac = PaxGetAdapterMacType(h);
    uint16_t high = 0;
    PaxGetPhyIdHighWord(h, &high);
    const bool mmd29 = high == kAq || high == kFelm;
    setup->TransmitMode = 0;
    setup->TestNumber = test;
    // Ending the previous test comes before anything is programmed. The stop clears the test
    // fields and may reset the PHY, so running it later would undo the new test.
    IeeeStopTenxTest(node);
    PaxStatus status = PAX_SUCCESS;
    bool wrote = false;
    if (test >= 31 && test <= 46) {
        SerialPattern(h, test, *setup);
        return PAX_SUCCESS;
    }
    if (test >= 15 && test <= 19) {
        uint32_t device = 29, reg = 0xC501;
        if (!mmd29) {
            device = 30;
            reg = 0x013B;
            PaxWritePhyRegister16Ex(h, device, reg, 0x8000);
        }
        uint16_t value = 0;
        PaxReadPhyRegister16Ex(h, device, reg, &value);
        // The test number becomes a 3-bit code in bits 13-15: test 15 gives 0, test 17 gives
        // 0x4000 and test 19 gives 0x8000. The lower 13 bits are kept.
        value = static_cast<uint16_t>((value & 0x1FFF) | (test == 15 ? 0 : (test - 15) << 13));
        return PaxWritePhyRegister16Ex(h, device, reg, value);
    }
    if (test >= 20 && test <= 30) {
        // One code per test, indexed by test - 20, so test 23 takes 0x8400. The codes lie within
        // kTenGigabitField and thus leave the low ten bits alone.
        static constexpr uint16_t kCodes[] = {0x2000, 0x4000, 0x6000, 0x8400, 0x8800, 0x9000,
                                              0x9400, 0x9800, 0xA000, 0xC000, 0xE000};
        uint16_t value = 0;
        PaxReadPhyRegister16Ex(h, 1, 132, &value);
        // A test mode replaces the one a previous test left, on every PHY.
        value = static_cast<uint16_t>((value & ~kTenGigabitField) | kCodes[test - 20]);
        PaxSleepMilliseconds(250);
        return PaxWritePhyRegister16Ex(h, 1, 132, value);
    }
    if (test > 46) return PAX_SUCCESS;
    // The 100BASE-TX modes exist on these PHYs behind the fourth MAC type only; elsewhere the
    // PHY is left as it is and the test refused.
    const bool hundredOnPhy = !mmd29 || mac == PAX_MAC_TENX_YORVA;
    if (test >= 10 && test <= 14 && mmd29 && mac == PAX_MAC_TENX_YORVA) {
        uint16_t value = 0;
        PaxReadPhyRegister16Ex(h, 29, 0xC501, &value);
        // The low two bits select the mode: test 10 gives 3, tests 11 and 13 give 1, test 12 gives
        // 2 and test 14 gives 0.
        const uint16_t bits = test == 10 ? 3 : test == 12 ? 2 : test == 14 ? 0 : 1;
        status = PaxWritePhyRegister16Ex(h, 29, 0xC501, static_cast<uint16_t>((value & ~3) | bits));
        wrote = true;
    }
    // Only numbers below 15 get this far, because the higher ranges have returned above. Numbers
    // below 10 are refused on any PHY.
    if (test >= 10 && hundredOnPhy) return wrote ? status : PAX_SUCCESS;
    return _DgnMakeStatus(DGN_TEST_MODE_NOT_SUPPORTED);
}

PaxStatus IeeeStopTenxTest(DGN_ADAPTER_NODE* node) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t mac = PaxGetAdapterMacType(h);
    uint16_t high = 0;
    PaxGetPhyIdHighWord(h, &high);
    const bool mmd29 = high == kAq || high == kFelm;
    if (high != kTnx && high != kAq && mac != PAX_MAC_TENX_YORVA) {
        PaxWriteMacRegister32(h, kPatternEnable, ReadMac(h, kPatternEnable) & ~1u);
        PaxWriteMacRegister32(h, kPatternControl, ReadMac(h, kPatternControl) & ~kModeBits);
    }
    PaxStatus status = PAX_SUCCESS;
    bool failed = false;
    // Writes only after a successful read, so a failed read cannot put a made-up value into the
    // register. failed remembers an error even when a later update overwrites status with success.
    auto update = [&](uint32_t device, uint32_t reg, uint16_t keep, uint16_t set) {
        uint16_t value = 0;
        status = PaxReadPhyRegister16Ex(h, device, reg, &value);
        if (status == PAX_SUCCESS)
            status = PaxWritePhyRegister16Ex(h, device, reg,
                                             static_cast<uint16_t>((value & keep) | set));
        failed = failed || status != PAX_SUCCESS;
    };
    if (mmd29) {
        // The mask 0x1FFC clears bits 13-15, used by tests 15 to 19, and bits 0-1, used by tests
        // 10 to 14. The next mask, 0x03FF, clears the field of tests 20 to 30.
        update(29, 0xC501, 0x1FFC, 0);
        update(1, 132, 0x03FF, 0);
    }
    if (!failed && high == kTnx) update(30, 0x013B, 0x1FFF, 0);
    if (!mmd29) LeaveTenGigabitTestMode(h);
    if (mmd29 && mac != PAX_MAC_TENX_YORVA) {
        // Bit 15 of register 1.0 is the PMA reset of IEEE 802.3. It follows the clearing of the
        // test fields, and the PHY gets 500 ms before the common wait.
        update(1, 0, 0xFFFF, 0x8000);
        PaxSleepMilliseconds(500);
    }
    PaxSleepMilliseconds(300);
    return status;
}

// ---- Serial-link signal quality -----------------------------------------------------------------

double IeeeLnNearOne(double x) {
    if (x <= 0) return -1e37;
    // The midpoint-rule integral of 1/t from 1 to x.
    constexpr int kSteps = 100000;
    // For x below 1 the step is negative, which gives the logarithm its sign. For x = 1 the step
    // is 0 and so is the result.
    const double step = (x - 1.0) / kSteps;
    double sum = 0;
    for (int i = 0; i < kSteps; ++i) sum += 1.0 / (1.0 + (i + 0.5) * step);
    return sum * step;
}

double IeeeNaturalLog(double x) {
    constexpr double kE = 2.718281828459045, kInverseE = 0.36787944117144233;
    int k = 0;
    // Brings x between 1/e and e, where the fixed number of steps is accurate, and counts the
    // factors in k. For 100, four divisions leave about 1.83, so the result is 4 + 0.605 = 4.605.
    // Finite positive doubles need fewer than 800 rounds; the limit ends the loops for infinity,
    // zero and negative values.
    while (x > kE && k < 800) {
        x /= kE;
        ++k;
    }
    while (x < kInverseE && k > -800) {
        x *= kE;
        --k;
    }
    return k + IeeeLnNearOne(x);
}

double IeeeLog10(double x) {
    // Handled here so that zero and negative input yields a fixed, very low value instead of going
    // through the reduction.
    if (x <= 0) return -1e308;
    return IeeeNaturalLog(x) / IeeeNaturalLog(10.0);
}

namespace {
uint8_t ReadAnalog(PaxAdapterHandle h, uint32_t page, uint32_t offset) {
    uint8_t value = 0;
    PaxReadAnalogRegister8(h, page, offset, &value);
    return value;
}
}  // namespace

PaxStatus IeeeReadSerialSignalSample(DGN_ADAPTER_NODE* node, uint32_t* sample) {
    const PaxAdapterHandle h = node->AdapterHandle;
    // The order matters: offset 66 of page 1 is written twice, first 0x89 and, once the other
    // registers are set, 0xA9, which adds bit 0x20.
    for (auto [page, offset, value] : {std::tuple<uint32_t, uint32_t, uint8_t>{4, 128, 0xF0},
                                       {4, 130, 0x18},
                                       {1, 66, 0x89},
                                       {1, 117, 0x10},
                                       {1, 83, 0x11},
                                       {1, 116, 0x05},
                                       {1, 66, 0xA9}})
        PaxWriteAnalogRegister8(h, page, offset, value);
    // The call blocks for four seconds before reading. The sample then has 14 bits, six from
    // offset 95 above eight from offset 94: 0x01 and 0x2C give 300, and the largest value is
    // 16383.
    PaxSleepMilliseconds(4000);
    *sample = (ReadAnalog(h, 1, 95) & 0x3Fu) * 256u + ReadAnalog(h, 1, 94);
    PaxWriteAnalogRegister8(h, 1, 83, 0x10);
    return PaxWriteAnalogRegister8(h, 1, 66, 0);
}

PaxStatus IeeeMeasureSerialSignalQuality(DGN_ADAPTER_NODE* node, double* decibels) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t mode = PaxGetLinkMode(h);
    PaxLinkState state{};
    state.Size = sizeof state;
    PaxGetLinkState(h, &state);
    const uint32_t signal = ReadMac(h, 0x42A4);
    // Outside the two listed link modes, a nonzero signal register is required; an established
    // link is needed in every case. On this return *decibels is left as it was.
    if (!(mode == kSfi || mode == kXfi || signal != 0) || state.LinkEstablished == 0)
        return PAX_ADAPTER_NO_LINK;
    uint32_t sample = 0;
    IeeeReadSerialSignalSample(node, &sample);
    const uint32_t c = ReadAnalog(h, 1, 134) & 0x7Fu;
    // Sample is a divisor and c goes into the logarithm, so neither may be 0. The formula reduces
    // to 10 * log10(4 * c * c / sample): c = 50 and sample = 100 give a ratio of 100, which is 20
    // dB.
    if (sample == 0 || c == 0) return PAX_INVALID_MAC_REGISTER;
    *decibels = 10.0 * IeeeLog10((5.0 * c) * (5.0 * c) / sample / 6.25);
    return PAX_SUCCESS;
}
