// The 1 GbE family's hardware-health tests: the thermal alarms of the parts with an internal
// sensor and the DMA coalescing of the Sabri parts. Both put back what they change: a healthy
// adapter must not keep a lowered threshold, a forced temperature or coalescing it did not ask
// for.
#include "pax/adapters/module0/gbm_health_diag.h"

#include "chipcode/gqb/gqb_mac.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module0/gbm_diag_tests.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;

constexpr uint32_t kThermalStatus = 0x8100;
constexpr uint32_t kThresholds[3] = {0x8104, 0x8108, 0x810C};  // low, middle, high
constexpr uint32_t kThresholdValues[3] = {0x030A006E, 0x100A0073, 0x800A0078};
constexpr uint32_t kThermalAlarms = 0x8110;
constexpr uint32_t kAlarmLow = 1u << 30, kAlarmMiddle = 1u << 1, kAlarmHigh = 1u << 0;
constexpr uint32_t kThermalOverride = 0x811C;
constexpr uint32_t kOverrideOn = 1u << 31;
constexpr uint32_t kReadingMask = 0x1FF;
constexpr int32_t kOverheated = 90;

constexpr uint32_t kDmacControl = 0x2508;
constexpr uint32_t kDmacEnable = 1u << 31;
constexpr uint32_t kDmacWatchdog = 0x3FFF;
constexpr uint32_t kDmacCount = 0x3F1C;

uint32_t Register(PaxAdapterHandle h, uint32_t offset) {
    uint32_t v = 0;
    PaxReadMacRegister32(h, offset, &v);
    return v;
}

void SetRegister(PaxAdapterHandle h, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(h, offset, value);
}

gqb_hw* ChipRecord(PaxAdapterHandle h) {
    PaxGbmPrivateBlock* block = _DgnGbmBlock(h);
    return block != nullptr ? &block->Hw : nullptr;
}

struct Reading {
    int32_t Temperature;
    bool Low, Middle, High;
    bool SameAlarms(const Reading& o) const {
        return Low == o.Low && Middle == o.Middle && High == o.High;
    }
};

// The alarms as the ramp must meet them: each rises one degree above its threshold and falls
// once the temperature is below the threshold less the hysteresis. State 0's temperature is the
// starting one.
constexpr Reading kStates[] = {
    {0, false, false, false},  {111, true, false, false}, {116, true, true, false},
    {121, true, true, true},   {109, true, true, false},  {104, true, false, false},
    {99, false, false, false},
};
constexpr int kStateCount = sizeof kStates / sizeof kStates[0];
constexpr int kFirstFalling = 4;

const char* Shown(bool alarm) {
    return alarm ? " TRUE " : "FALSE ";
}

// The sensor's nine-bit two's complement reading.
int32_t Degrees(uint32_t raw) {
    raw &= kReadingMask;
    return (raw & 0x100) != 0 ? static_cast<int32_t>(raw) - 0x200 : static_cast<int32_t>(raw);
}

// The ramp itself, with the thresholds programmed and the override on; the semaphore is free.
PaxStatus Ramp(PaxAdapterHandle h, gqb_hw* hw, const int32_t start) {
    const PaxStatus misreported = _DgnMakeStatus(DGN_ALARM_MISREPORTED);
    int32_t t = start;
    Reading previous{t - 1, false, false, false};
    int s = 0;
    while (s < kStateCount) {
        if (gqb_get_hw_semaphore_generic(hw) != GQB_SUCCESS) return misreported;
        SetRegister(h, kThermalOverride, (static_cast<uint32_t>(t) & kReadingMask) | kOverrideOn);
        PaxSleepMilliseconds(50);
        const uint32_t alarms = Register(h, kThermalAlarms);
        gqb_put_hw_semaphore_generic(hw);
        const Reading current{t, (alarms & kAlarmLow) != 0, (alarms & kAlarmMiddle) != 0,
                              (alarms & kAlarmHigh) != 0};
        PaxPrintDebugMessage(kLine, "Thermal state : %d\t%03d\t%s\t%s\t%s\n", s, t,
                             Shown(current.Low), Shown(current.Middle), Shown(current.High));
        // The first reading is judged against the starting state; after it, the temperature
        // moves every step and only a change of the alarms marks the next state.
        if (s == 0 || !current.SameAlarms(previous)) {
            const int32_t expected = s == 0 ? start : kStates[s].Temperature;
            if (current.Temperature != expected || !current.SameAlarms(kStates[s])) {
                PaxPrintDebugMessage(kFailure, "Thermal state %d not met at %d degrees\n", s, t);
                return misreported;
            }
            if (++s == kStateCount) return PAX_SUCCESS;
        }
        t += s < kFirstFalling ? 1 : -1;
        if (s < kFirstFalling ? t > kStates[s].Temperature : t < kStates[s].Temperature) {
            PaxPrintDebugMessage(kFailure, "Thermal state %d not met before %d degrees\n", s, t);
            return misreported;
        }
        previous = current;
    }
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _DgnGbmTestOverheatingAlarms(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Entering _DgnGbmTestOverheatingAlarms Test\n");
    gqb_hw* hw = ChipRecord(h);
    if (hw == nullptr || gqb_get_hw_semaphore_generic(hw) != GQB_SUCCESS)
        return _DgnMakeStatus(DGN_ALARM_MISREPORTED);
    const uint32_t override = Register(h, kThermalOverride);
    if ((override & kOverrideOn) != 0) {
        SetRegister(h, kThermalOverride, override & ~kOverrideOn);
        PaxSleepMilliseconds(10);
    }
    const uint32_t raw = Register(h, kThermalStatus) & kReadingMask;
    // Judged with its sign: a sensor below zero is cold, not overheated.
    const int32_t t = Degrees(raw);
    PaxStatus result = PAX_SUCCESS;
    bool programmed = false;
    uint32_t saved[3] = {};
    if (t > kOverheated) {
        result = _DgnMakeStatus(DGN_ADAPTER_OVERHEATED);
        gqb_put_hw_semaphore_generic(hw);
    } else {
        for (int i = 0; i < 3; ++i) {
            saved[i] = Register(h, kThresholds[i]);
            SetRegister(h, kThresholds[i], kThresholdValues[i]);
        }
        programmed = true;
        SetRegister(h, kThermalOverride, raw | kOverrideOn);
        gqb_put_hw_semaphore_generic(hw);
        PaxSleepMilliseconds(500);
        result = Ramp(h, hw, t);
    }
    if (gqb_get_hw_semaphore_generic(hw) == GQB_SUCCESS) {
        SetRegister(h, kThermalOverride, Register(h, kThermalOverride) & ~kOverrideOn);
        if (programmed)
            for (int i = 0; i < 3; ++i) SetRegister(h, kThresholds[i], saved[i]);
        gqb_put_hw_semaphore_generic(hw);
    }
    return result;
}

PaxStatus _DgnSabriTestDmac(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t control = Register(h, kDmacControl);
    DGN_TXRX_PARAMETERS params{};
    params.PacketsToSend = 100;
    params.PacketPacingMicrosecondValue = (control & kDmacWatchdog) * 64;
    params.PacketFormat = 0xFF010000;
    params.IgnoreLinkStatus = 1;
    params.DontResetAdapter = 1;
    params.DontStartAdapter = 1;
    PaxLinkSettings link{};
    link.Size = sizeof link;
    link.AutoNegAdvertisedSpeedDuplex = 0x20;
    link.ForcedSpeedDuplex = 0x20;
    link.LoopbackMode = 1;
    SetRegister(h, kDmacControl, control | kDmacEnable);
    (void)Register(h, kDmacCount);
    uint32_t cancel = 0;
    const PaxStatus sent = DgnTestTransmit(node, params, &link, nullptr, 0, nullptr, &cancel);
    const uint32_t coalesced = Register(h, kDmacCount);
    SetRegister(h, kDmacControl, control);
    if (sent != PAX_SUCCESS) return sent;
    PaxPrintDebugMessage(kLine, "DMA coalescing counter: %u\n", coalesced);
    return coalesced != 0 ? PAX_SUCCESS : _DgnMakeStatus(DGN_DMAC_TEST_FAILED);
}
