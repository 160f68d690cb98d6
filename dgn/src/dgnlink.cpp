// What every diagnostics test runs before it touches packets: waiting for a usable link,
// judging the link state, preparing an adapter for a test; the generic link, EEPROM and FIFO
// tests; the wrappers of the family's loopback, speed and link-settings slots; and the wait for
// a bridge-group frame.
#include <cstring>

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnstatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kGigabitModule = 0;
constexpr uint32_t kMacK1 = 0x36;
constexpr uint32_t kMacEcc0 = 0x37, kMacEcc1 = 0x39;
const uint8_t kBridgeGroup[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x00};

uint32_t Chip(PaxAdapterHandle handle) {
    const PaxMacType mac = PaxGetAdapterMacType(handle);
    return (mac >> 16) == kGigabitModule ? mac & 0xFFFF : 0xFFFF;
}

uint64_t ElapsedMs(uint64_t start) {
    const uint64_t perMs = PaxGetCountsPerMillisecond();
    return perMs == 0 ? 0 : (PaxReadPerformanceCounter() - start) / perMs;
}

}  // namespace

bool _DgnCheckForValidLinkState(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return false;
    DGN_LINK_STATE& state = node->LinkState;
    std::memset(&state, 0, sizeof state);
    state.Size = sizeof state;
    PaxGetLinkState(node->AdapterHandle, &state);
    const uint32_t loopback = state.LoopbackMode;
    const bool usable =
        state.LinkEstablished == 1 || (loopback != PAX_LOOPBACK_MODE_NONE &&
                                       loopback != PAX_LOOPBACK_MODE_EXTERNAL && loopback <= 7);
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK,
                         "_DgnCheckForValidLinkState - link: %s, speed: 0x%x, loopback: 0x%x, "
                         "returning %s\n",
                         state.LinkEstablished ? "TRUE" : "FALSE", state.LinkSpeedDuplex, loopback,
                         usable ? "TRUE" : "FALSE");
    return usable;
}

bool _DgnPollForLink(DGN_ADAPTER_NODE* node, uint32_t* cancel, uint32_t timeoutMs,
                     uint8_t ignoreLink) {
    if (node == nullptr) return false;
    if (node->TestFunctions.DgnFuncPollForLink != nullptr)
        return node->TestFunctions.DgnFuncPollForLink(node, cancel, timeoutMs, ignoreLink) != 0;
    if (timeoutMs == 0) timeoutMs = DGN_LINK_TIMEOUT_MS;
    bool link = false;
    if (ignoreLink) {
        PaxSleepMilliseconds(5000);
        link = true;
    } else {
        const uint64_t start = PaxReadPerformanceCounter();
        while (!link && ElapsedMs(start) < timeoutMs && (cancel == nullptr || *cancel != 1)) {
            PaxSleepMilliseconds(100);
            _DgnDetermineAndRunTxRxCallback(node);
            link = _DgnCheckForValidLinkState(node);
        }
    }
    if (link) PaxSleepMilliseconds(1000);
    return link;
}

PaxStatus _DgnStartAdapterForTest(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  PaxLinkSettings* link, uint8_t enableUnits) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    constexpr uint32_t m = PAX_DEBUG_DIAGNOSTIC;
    if (params != nullptr &&
        (params->GenerateRandomPacketData || params->GenerateRandomPayloadData))
        _DgnShuffleByteTable(node, 0);
    // An adapter that cannot be reset or started is not tested: what would run is not the test.
    bool ready = true;
    if (params == nullptr || !params->DontResetAdapter) {
        PaxPrintDebugMessage(m, "_DgnStartAdapterForTest: Resetting adapter\n");
        if (PaxResetAdapter(h) != PAX_SUCCESS) {
            PaxPrintDebugMessage(m | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                                 "_DgnStartAdapterForTest: Can't reset adapter\n");
            ready = false;
        }
    } else if (params->DontStartAdapter) {
        PaxPrintDebugMessage(m, "_DgnStartAdapterForTest: Skipping adapter reset and start\n");
    } else {
        PaxPrintDebugMessage(m, "_DgnStartAdapterForTest: Starting adapter\n");
        if (PaxStartAdapter(h) != PAX_SUCCESS) {
            PaxPrintDebugMessage(m | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                                 "_DgnStartAdapterForTest: Can't start adapter\n");
            ready = false;
        }
    }
    if (!ready) return _DgnMakeStatus(DGN_ADAPTER_NOT_READY);
    if (link != nullptr) {
        PaxPrintDebugMessage(m, "_DgnStartAdapterForTest: Resetting link\n");
        PaxLinkState state{};
        state.Size = sizeof state;
        PaxResetLink(h, link, &state);
    } else {
        PaxPrintDebugMessage(m, "_DgnStartAdapterForTest: Skipping link reset\n");
    }
    PaxStatus features = PAX_SUCCESS;
    if (params != nullptr) features = PaxSetEnabledFeatures(h, params->EnableOffloads);
    std::memset(&node->LinkState, 0, sizeof node->LinkState);
    node->LinkState.Size = sizeof node->LinkState;
    PaxGetLinkState(h, &node->LinkState);
    if (enableUnits) {
        PaxSetTransmitUnit(h, true);
        PaxSetReceiveUnit(h, true);
    }
    if (params != nullptr && params->DisableK1 && Chip(h) == kMacK1) PaxConfigureK1(h, false);
    return features == PAX_SUCCESS ? PAX_SUCCESS : PAX_INVALID_PARAMETER;
}

PaxStatus _DgnGenericTestLink(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxStartAdapter(node->AdapterHandle);
    node->TestState = DGN_TEST_STATE_LOOKING_FOR_LINK;
    if (!_DgnPollForLink(node, cancel, 0, 0)) return _DgnMakeStatus(DGN_LINK_TEST_FAILED);
    return PAX_SUCCESS;
}

PaxStatus _DgnGenericTestEeprom(DGN_ADAPTER_NODE* node, uint32_t checksumWord) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxStopAdapter(h);
    uint16_t stored = 0, computed = 0;
    PaxReadEeprom16(h, checksumWord, &stored);
    PaxCalculateShadowRamSwChecksum(h, &computed);
    // Each failure names the check and what it read: the result word alone says neither.
    constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
    if (stored != computed) {
        PaxPrintDebugMessage(kFailure,
                             "EEPROM Checksum check failed: word 0x%02X holds 0x%04X, the "
                             "checksum of the words is 0x%04X\n",
                             checksumWord, stored, computed);
        return _DgnMakeStatus(DGN_EEPROM_TEST_FAILED);
    }
    const PaxStatus size = PaxVerifyEepromSizeWord(h);
    if (size != PAX_SUCCESS && size != PAX_NOT_IMPLEMENTED) {
        PaxPrintDebugMessage(kFailure, "EEPROM configuration check failed (size word: 0x%08x)\n",
                             size);
        return _DgnMakeStatus(DGN_EEPROM_UNCONFIGURED);
    }
    return PAX_SUCCESS;
}

PaxStatus _DgnGenericTestFifo(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t bytes = PaxGetFifoSize(node->AdapterHandle);
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Entering generic FIFO test.\n");
    PaxStopAdapter(node->AdapterHandle);
    return _DgnFifoPatternTest(node, bytes / 4, cancel);
}

PaxStatus _DgnFifoPatternTest(DGN_ADAPTER_NODE* node, uint32_t dwords, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t chip = Chip(h);
    if (chip == kMacEcc0 || chip == kMacEcc1) {
        const PaxStatus status = PaxSetPacketBufferEcc(h, false);
        if (status != PAX_SUCCESS) return status;
    }
    _DgnSeedRandom();
    PaxStatus result = PAX_SUCCESS;
    const uint32_t fixed[] = {0x5A5A5A5A, 0xA5A5A5A5, 0, 0, 0xFFFFFFFF};
    for (uint32_t p = 0; p < 5 && (cancel == nullptr || *cancel != 1); ++p) {
        uint32_t pattern = fixed[p];
        if (p == 2)
            pattern = static_cast<uint32_t>(_DgnRandom()) << 17 ^
                      static_cast<uint32_t>(_DgnRandom()) << 2 ^ _DgnRandom();
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Running pattern test with pattern 0x%08x\n",
                             pattern);
        for (uint32_t i = 0; i < dwords; ++i) {
            PaxWriteFifo32(h, i, pattern);
            uint32_t value = 0;
            PaxReadFifo32(h, i, &value);
            if (value == pattern) continue;
            PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC,
                                 "_DgnFifoPatternTest: DWORD %d ReadValue 0x%08x but expected "
                                 "0x%08x. Rereading..\n",
                                 static_cast<int>(i), value, pattern);
            PaxReadFifo32(h, i, &value);
            if (value == pattern) continue;
            PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE,
                                 "_DgnFifoPatternTest: DWORD %d ReadValue 0x%08x but expected "
                                 "0x%08x. Failing..\n",
                                 static_cast<int>(i), value, pattern);
            result = _DgnMakeStatus(DGN_FIFO_TEST_FAILED);
            break;
        }
    }
    return result;
}

PaxStatus _DgnLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                       uint16_t length, void* buffer, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    if (node->TestFunctions.DgnFuncLoopback == nullptr) return PAX_NOT_IMPLEMENTED;
    return node->TestFunctions.DgnFuncLoopback(node, params, link, length, buffer, cancel);
}

PaxStatus _DgnTransmitAndReceiveSamePacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           const uint8_t* destination, uint16_t length,
                                           void* buffer, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    if (node->TestFunctions.DgnFuncTransmitAndReceiveSamePacket == nullptr)
        return PAX_NOT_IMPLEMENTED;
    return node->TestFunctions.DgnFuncTransmitAndReceiveSamePacket(node, params, destination,
                                                                   length, buffer, cancel);
}

PaxStatus _DgnSetLinkSpeedForTest(DGN_ADAPTER_NODE* node, uint32_t speed,
                                  DGN_TXRX_PARAMETERS* params) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    if (node->TestFunctions.DgnFuncSetLinkSpeedForTest == nullptr) return PAX_NOT_IMPLEMENTED;
    return node->TestFunctions.DgnFuncSetLinkSpeedForTest(node, speed, params);
}

PaxStatus _DgnGetDefaultLinkSettings(DGN_ADAPTER_NODE* node, PaxLinkSettings* link) {
    if (node == nullptr || link == nullptr) return PAX_INVALID_PARAMETER;
    std::memset(link, 0, sizeof *link);
    if (node->TestFunctions.DgnFuncGetDefaultLinkSettings == nullptr) return PAX_NOT_IMPLEMENTED;
    return node->TestFunctions.DgnFuncGetDefaultLinkSettings(node, link);
}

PaxStatus _DgnWaitForReservedMulticastFrame(PaxAdapterHandle* handle, uint32_t timeoutMs,
                                            uint8_t* found, uint32_t* cancel) {
    if (handle == nullptr || found == nullptr || cancel == nullptr) return PAX_INVALID_PARAMETER;
    *found = 0;
    auto* buffer = static_cast<uint8_t*>(PaxAllocateMemory(2048, __FILE__, __LINE__));
    if (buffer == nullptr) return _DgnMakeStatus(DGN_UNKNOWN_FAILURE);
    PaxStatus result = PAX_SUCCESS;
    if (PaxResetAdapter(*handle) != PAX_SUCCESS ||
        PaxSetReceiveUnit(*handle, true) != PAX_SUCCESS) {
        result = _DgnMakeStatus(DGN_ADAPTER_NOT_READY);
    } else {
        if (timeoutMs == 0) timeoutMs = 90000;
        const uint64_t start = PaxReadPerformanceCounter();
        while (*cancel != 1 && ElapsedMs(start) < timeoutMs) {
            uint32_t length = 2048, status = 0;
            if (PaxReceiveData(*handle, buffer, &length, &status) == PAX_SUCCESS && length >= 6 &&
                std::memcmp(buffer, kBridgeGroup, 6) == 0) {
                *found = 1;
                break;
            }
            PaxSleepMilliseconds(1);
        }
    }
    PaxFreeAllocatedMemory(buffer, __FILE__, __LINE__);
    return result;
}
