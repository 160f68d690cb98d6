// The 40 GbE family's PHY temperature alarm test. A healthy adapter must not be left with a
// lowered threshold, which would keep its alarm raised, so every path after the threshold was
// changed puts it back.
#include "pax/adapters/module5/fty_alarm_diag.h"

#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module5/fty_port.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"

namespace {

constexpr uint32_t kStepLine = PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kRegisterLine = PAX_DEBUG_PHY_REGISTER_READ | PAX_DEBUG_PHY_REGISTER_WRITE;
constexpr uint32_t kConfigurationDevice = 31;
constexpr uint32_t kConfiguration = 0xF705;
constexpr uint16_t kAlarm = 0x40;

PaxStatus Misreported(uint32_t mask, const char* line) {
    PaxPrintDebugMessage(mask, "%s", line);
    return _DgnMakeStatus(DGN_ALARM_MISREPORTED);
}

// The alarm bit as the configuration register shows it; false when the read fails.
bool ReadAlarm(PaxAdapterHandle h, bool* alarm) {
    uint16_t value = 0;
    if (PaxReadPhyRegister16Ex(h, kConfigurationDevice, kConfiguration, &value) != PAX_SUCCESS)
        return false;
    *alarm = (value & kAlarm) != 0;
    return true;
}

constexpr const char* kReadFailed = "Can't read temperature configuration register.\n";

// Steps with the lowered threshold in place: the alarm raised, then cleared by the read.
PaxStatus CheckRaised(PaxAdapterHandle h) {
    PaxSleepMilliseconds(500);
    bool alarm = false;
    if (!ReadAlarm(h, &alarm)) return Misreported(kRegisterLine, kReadFailed);
    if (!alarm)
        return Misreported(kRegisterLine,
                           "Alarm bit is not set in control register, despite that Temperature "
                           "threshold is below curent temperature reading\n");
    if (!ReadAlarm(h, &alarm)) return Misreported(kRegisterLine, kReadFailed);
    if (alarm)
        return Misreported(kRegisterLine,
                           "Alarm bit is not cleared in control register, despite that it was "
                           "cleared and should be ceared on read\n");
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _DgnFtyTestHwAlarms(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    int8_t temperature = 0;
    if (_PaxFtyVornGetPhyTemperature(h, &temperature) != PAX_SUCCESS)
        return Misreported(kStepLine, "Can't read PHYs temperature.\n");
    int8_t threshold = 0;
    if (_PaxFtyVornGetPhyTemperatureThreshold(h, &threshold) != PAX_SUCCESS)
        return Misreported(kStepLine, "Can't read PHYs temperature threshold.\n");
    if (_PaxFtyVornSetPhyTemperatureThreshold(h, static_cast<int8_t>(temperature - 10)) !=
        PAX_SUCCESS)
        return Misreported(kStepLine, "Can't write PHYs temperature threshold for test.\n");
    const PaxStatus raised = CheckRaised(h);
    if (_PaxFtyVornSetPhyTemperatureThreshold(h, threshold) != PAX_SUCCESS)
        return Misreported(kStepLine, "Can't restore PHYs temperature threshold.\n");
    if (raised != PAX_SUCCESS) return raised;
    PaxSleepMilliseconds(500);
    bool alarm = false;
    if (!ReadAlarm(h, &alarm)) return Misreported(kRegisterLine, kReadFailed);
    if (alarm)
        return Misreported(kRegisterLine,
                           "Alarm bit should go back to normal state, instead of that is "
                           "sillsignalize temperature alarm.\n");
    return PAX_SUCCESS;
}
