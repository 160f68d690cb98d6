// The 1 GbE family's tests of the management engine behind the host interface: the null
// command, the engine's built-in self test, and the status query that turns a failing
// self-diagnostic into the likely cause (engine disabled, firmware stuck in resets, its clock
// stopped, the LAN side of manageability off) for the tools that show it.
#include "pax/adapters/module0/gbm_rmx_diag.h"

#include "dgn/src/dgnservices.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module0/gbm_device.h"
#include "pax/adapters/module0/gbm_diag_tests.h"
#include "pax/adapters/module0/gbm_flash.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;

constexpr uint32_t kEngineRegister = 0x34;
constexpr uint32_t kHasEngine = 1u << 27;
constexpr uint32_t kManc = 0x5820;
constexpr uint32_t kMancLan = 1u << 15, kMancFilters = 1u << 17, kMancTypes = 0x3Fu << 2;
constexpr uint32_t kFwsm = 0x5B54;
constexpr uint32_t kRmxMode = 3;
constexpr uint32_t kSelfTestResult = 0x5B6C;
constexpr uint32_t kHicr = 0x8F00;
constexpr uint32_t kHostInterfaceEnabled = 1u << 0;
constexpr uint32_t kFirmwareClock = 0x8F14;
constexpr uint8_t kNullCommand = 0x00, kSelfTestCommand = 0x42;
constexpr uint32_t kGoodSelfTest = 0x0119;
constexpr int kSelfTestPolls = 40;
constexpr int kResetLoopReadings = 5;

uint32_t Register(PaxAdapterHandle h, uint32_t offset) {
    uint32_t v = 0;
    PaxReadMacRegister32(h, offset, &v);
    return v;
}

uint32_t FirmwareMode(uint32_t fwsm) {
    return (fwsm >> 1) & 7;
}
uint32_t ResetCounter(uint32_t fwsm) {
    return (fwsm >> 16) & 7;
}

// The classification of a failing self-diagnostic, cheapest cause first; the self test runs
// only when nothing else explains the failure.
PaxStatus ClassifyFailure(DGN_ADAPTER_NODE* node, uint32_t* code) {
    const PaxAdapterHandle h = node->AdapterHandle;
    if ((Register(h, kEngineRegister) & kHasEngine) == 0) {
        *code = DGN_RMX_ADAPTER_NOT_RMX;
        PaxPrintDebugMessage(kLine,
                             "_DgnGbmGetRmxStatus: RMX Fail - Setting DGN_RMX_ADAPTER_NOT_RMX\n");
        return PAX_SUCCESS;
    }
    const uint32_t first = Register(h, kFwsm);
    if (FirmwareMode(first) != kRmxMode) {
        *code = DGN_RMX_DISABLED;
        PaxPrintDebugMessage(kLine, "_DgnGbmGetRmxStatus: RMX Fail - Setting DGN_RMX_DISABLED\n");
        return PAX_SUCCESS;
    }
    for (int i = 0; i < kResetLoopReadings; ++i) {
        PaxSleepMilliseconds(400);
        if (ResetCounter(Register(h, kFwsm)) != ResetCounter(first)) {
            *code = DGN_RMX_FW_RESET_LOOP;
            PaxPrintDebugMessage(kLine,
                                 "_DgnGbmGetRmxStatus: RMX Fail - Setting DGN_RMX_FW_RESET_LOOP\n");
            return PAX_SUCCESS;
        }
    }
    const uint32_t clock = Register(h, kFirmwareClock);
    PaxSleepMilliseconds(1000);
    if (Register(h, kFirmwareClock) == clock) {
        *code = DGN_RMX_FW_CLOCK_ERROR;
        PaxPrintDebugMessage(kLine,
                             "_DgnGbmGetRmxStatus: RMX Fail - Setting DGN_RMX_FW_CLOCK_ERROR\n");
        return PAX_SUCCESS;
    }
    uint32_t result = 0;
    const PaxStatus status = _DgnGbmRunRmxSelfTest(node, &result);
    if (status != PAX_SUCCESS) return status;
    *code = result;
    PaxPrintDebugMessage(kLine, "_DgnGbmGetRmxStatus: RMX Fail - Setting BIST result\n");
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _DgnGbmTestFirmwareInterface(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_NOT_IMPLEMENTED;
    if ((Register(node->AdapterHandle, kHicr) & kHostInterfaceEnabled) == 0) return PAX_SUCCESS;
    return _PaxGbmHostInterfaceCommand(node->AdapterHandle, kNullCommand);
}

PaxStatus _DgnGbmRunRmxSelfTest(DGN_ADAPTER_NODE* node, uint32_t* result) {
    if (node == nullptr || result == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxWriteMacRegister32(h, kSelfTestResult, Register(h, kSelfTestResult) & 0xFFFF0000u);
    const PaxStatus status = _PaxGbmHostInterfaceCommand(h, kSelfTestCommand);
    PaxPrintDebugMessage(
        kLine, "_DgnGbmRunRmxSelfTest: _PaxGbmHostInterfaceCommand returned 0x%08x - %s\n", status,
        PaxGetStatusCodeText(status));
    if (status != PAX_SUCCESS) return status;
    for (int i = 0; i < kSelfTestPolls; ++i) {
        PaxSleepMilliseconds(100);
        const uint32_t word = Register(h, kSelfTestResult) & 0xFFFF;
        if (word != 0) {
            *result = word;
            PaxPrintDebugMessage(kLine, "_DgnGbmRunRmxSelfTest: Result from self test 0x%04x\n",
                                 word);
            return PAX_SUCCESS;
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _DgnGbmGetRmxFirmwareState(DGN_ADAPTER_NODE* node, uint32_t* state) {
    if (node == nullptr || state == nullptr) return PAX_INVALID_PARAMETER;
    *state = (Register(node->AdapterHandle, kFwsm) >> 19) & 0x3F;
    return PAX_SUCCESS;
}

PaxStatus _DgnGbmTestRmx(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return 1;
    if (!DgnIsLinkModeSupported(node, DGN_TEST_TYPE_RMX)) return PAX_NOT_IMPLEMENTED;
    const PaxAdapterHandle h = node->AdapterHandle;
    if ((Register(h, kEngineRegister) & kHasEngine) == 0) {
        PaxPrintDebugMessage(kFailure, "RMX configured on a non-RMX skew!\n");
        return _DgnMakeStatus(DGN_RMX_NOT_SUPPORTED);
    }
    PaxStatus status = _PaxGbmHostInterfaceCommand(h, kNullCommand);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure, "Host Interface NULL command failed code %x - %s\n", status,
                             PaxGetStatusCodeText(status));
        return _DgnMakeStatus(DGN_RMX_SELF_DIAGNOSTIC_FAILED);
    }
    uint32_t result = 0;
    status = _DgnGbmRunRmxSelfTest(node, &result);
    if (status != PAX_SUCCESS) return status;
    if (result != kGoodSelfTest) {
        PaxPrintDebugMessage(kFailure, "RMX BIST returned 0x%x\n", result);
        return _DgnMakeStatus(DGN_RMX_BIST_FAILED);
    }
    return PAX_SUCCESS;
}

PaxStatus _DgnGbmGetRmxStatus(DGN_ADAPTER_NODE* node, uint32_t* state, uint32_t* code,
                              uint32_t* firmwareState) {
    if (node == nullptr || state == nullptr || code == nullptr || firmwareState == nullptr)
        return PAX_INVALID_PARAMETER;
    *firmwareState = 0;
    const PaxStatus verdict = _DgnGbmTestRmx(node);
    if (verdict == PAX_NOT_IMPLEMENTED) {
        *state = DGN_RMX_NOT_IMPLEMENTED;
        *code = DGN_RMX_ADAPTER_NOT_RMX;
        PaxAdapterStructure* adapter = PaxGetAdapterStructure(node->AdapterHandle);
        if (adapter != nullptr && _DgnGbmIsRmxCapableDevice(adapter->DeviceId)) {
            *code = DGN_RMX_WRONG_NVM_TYPE;
            if (_PaxGbmIsFlashPresent(adapter)) *code = DGN_RMX_DISABLED;
        }
        return PAX_NOT_IMPLEMENTED;
    }
    const PaxAdapterHandle h = node->AdapterHandle;
    *code = DGN_RMX_NONE;
    _DgnGbmGetRmxFirmwareState(node, firmwareState);
    if (verdict == PAX_SUCCESS) {
        *state = DGN_RMX_PASS;
        uint32_t result = 0;
        const PaxStatus status = _DgnGbmRunRmxSelfTest(node, &result);
        if (status == PAX_SUCCESS) {
            *code = result;
            PaxPrintDebugMessage(kLine, "_DgnGbmGetRmxStatus: RMX Pass - Setting BIST result\n");
            return status;
        }
        const uint32_t manc = Register(h, kManc);
        if ((manc & kMancLan) == 0 || (manc & kMancFilters) == 0) {
            *code = DGN_RMX_LAN_CONNECTIVITY_ERROR;
            PaxPrintDebugMessage(
                kLine, "_DgnGbmGetRmxStatus: RMX Pass - Setting DGN_RMX_LAN_CONNECTIVITY_ERROR\n");
        } else if ((manc & kMancTypes) != kMancTypes) {
            *code = DGN_RMX_PACKET_TYPE_FILTERS_ERROR;
            PaxPrintDebugMessage(
                kLine,
                "_DgnGbmGetRmxStatus: RMX Pass - Setting DGN_RMX_PACKET_TYPE_FILTERS_ERROR\n");
        }
        return status;
    }
    *state = DGN_RMX_FAIL;
    return ClassifyFailure(node, code);
}
