// The diagnostics library's public helpers beside the test entry points: register scripts, the
// multi-queue receive controls, random IP-security and five-tuple configurations, status texts
// for callers, the link wait and adapter control, and the tests that involve a second adapter.
#include "dgn/src/dgntestservices.h"

#include <cstdio>
#include <cstring>

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnfeaturetests.h"
#include "dgn/src/dgngeneric.h"
#include "dgn/src/dgnlist.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnrecordservices.h"
#include "dgn/src/dgnregisters.h"
#include "dgn/src/dgnstatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "platform/base/regular_file.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;

}  // namespace

// ---- Register scripts -------------------------------------------------------------------------

PaxStatus DgnLoadRegisterScript(DGN_ADAPTER_NODE* node, const char* path, uint32_t* line) {
    if (node == nullptr || path == nullptr) return PAX_SUCCESS;
    std::FILE* file = plat::OpenRegularFile(path, "r");
    if (file == nullptr) {
        PaxPrintDebugMessage(kLine | PAX_DEBUG_DIAGNOSTIC_FAILURE, "Cannot open script file '%s'\n",
                             path);
        return _DgnMakeStatus(DGN_SCRIPT_SYNTAX_ERROR);
    }
    _DgnFreeRegisterScript(node);
    const PaxStatus status = _DgnParseRegisterScript(node, file, line);
    std::fclose(file);
    return status;
}

PaxStatus DgnRunRegisterScript(DGN_ADAPTER_NODE* node, uint32_t* first, uint32_t* second,
                               uint32_t* line) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    return _DgnExecuteRegisterScript(node, first, second, line);
}

PaxStatus DgnRunRegisterScriptFile(DGN_ADAPTER_NODE* node, const char* path, uint32_t* first,
                                   uint32_t* second, uint32_t* line) {
    const PaxStatus status = DgnLoadRegisterScript(node, path, line);
    if (status == PAX_SUCCESS) return DgnRunRegisterScript(node, first, second, line);
    if (line != nullptr)
        PaxPrintDebugMessage(kLine, "Parsing register script file failed line %d\n",
                             static_cast<int>(*line));
    return status;
}

// ---- Multi-queue receive ------------------------------------------------------------------------

PaxStatus DgnEnableMultiQueueReceive(DGN_ADAPTER_NODE* node, int32_t queue) {
    if (node == nullptr || node->QueueCounters == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t queues = PaxGetReceiveQueueCount(node->AdapterHandle);
    if (queue == -2) {
        for (uint32_t q = 0; q < queues; ++q) node->QueueCounters[q].QueueEnabled = 0;
        PaxPrintDebugMessage(kLine, "Cleared RX all queues for multi queue rx function\n");
        return PAX_SUCCESS;
    }
    if (queue == -1) {
        for (uint32_t q = 0; q < queues; ++q) {
            node->QueueCounters[q].QueueEnabled = 1;
            PaxPrintDebugMessage(kLine, "Enabling RX queue %d for multi queue rx function\n",
                                 static_cast<int>(q));
        }
        return PAX_SUCCESS;
    }
    if (queue < 0 || static_cast<uint32_t>(queue) >= queues) {
        PaxPrintDebugMessage(kLine, "Cannot enable queue 0x%08x. Invalid range\n",
                             static_cast<uint32_t>(queue));
        return PAX_INVALID_PARAMETER;
    }
    node->QueueCounters[queue].QueueEnabled = 1;
    PaxPrintDebugMessage(kLine, "Enabling RX queue %d for multi queue rx function\n", queue);
    return PAX_SUCCESS;
}

PaxStatus DgnMultiQueueReceive(DGN_ADAPTER_NODE* node, PaxLinkSettings* link,
                               DGN_TXRX_PARAMETERS* params) {
    if (node == nullptr || node->QueueCounters == nullptr || params == nullptr)
        return PAX_INVALID_PARAMETER;
    const uint32_t queues = PaxGetReceiveQueueCount(node->AdapterHandle);
    bool any = false;
    for (uint32_t q = 0; q < queues; ++q) any = any || node->QueueCounters[q].QueueEnabled;
    if (!any) {
        PaxPrintDebugMessage(kLine, "DgnMultiQueueReceive exiting. No queues enabled\n");
        return PAX_INVALID_PARAMETER;
    }
    if (link != nullptr) {
        PaxLinkState state{};
        state.Size = sizeof state;
        PaxResetLink(node->AdapterHandle, link, &state);
    }
    DgnClearStatistics(node);
    // The record's first 32-bit word is the receive's stop word (see the header).
    return _DgnGenericMultiQueueReceive(node,
                                        reinterpret_cast<uint32_t*>(&params->PacketCountLimit));
}

uint64_t DgnGetQueueReceivedPackets(DGN_ADAPTER_NODE* node, uint32_t queue) {
    if (node == nullptr || node->QueueCounters == nullptr ||
        queue >= PaxGetReceiveQueueCount(node->AdapterHandle))
        return 0;
    return node->QueueCounters[queue].QueueReceivedPackets;
}

// ---- Random configurations ----------------------------------------------------------------------

PaxStatus DgnSetRandomIpSecConfiguration(DGN_ADAPTER_NODE* node, PaxIpSecConfiguration* config) {
    if (config == nullptr || config->SaTable == nullptr || node == nullptr)
        return PAX_INVALID_PARAMETER;
    PaxIpSecConfiguration held{};
    PaxGetIpSecConfiguration(node->AdapterHandle, &held);
    const uint32_t n = config->Value, m = held.Value;
    auto* entries = static_cast<PaxIpSecSaEntry*>(config->SaTable);
    // Only the caller's n entries are the caller's: the core's further ones are not touched
    // through it.
    _DgnSeedRandom();
    const bool wide = PaxGetIpSecSaTableSize(node->AdapterHandle) == 256;
    for (uint32_t i = m; i < n; ++i) {
        PaxIpSecSaEntry& e = entries[i];
        for (int w = 0; w < 4; ++w) {
            const uint32_t word = _DgnRandom();
            std::memcpy(e.Key + 4 * w, &word, 4);
        }
        e.Salt = _DgnRandom();
        uint32_t address = _DgnRandom();
        if (!wide) address %= 128;
        std::memcpy(e.IpAddress + 12, &address, 4);
        e.Spi = _DgnRandom();
        e.Mode = i % 3;
        e.TcpSequenceNumber = i;
        e.PacketSequenceNumber = i;
        e.Direction = 0;
        e.Flag = 0;
    }
    PaxSetIpSecConfiguration(node->AdapterHandle, config);
    return PAX_SUCCESS;
}

PaxStatus DgnSetRandomTupleFilterConfiguration(DGN_ADAPTER_NODE* node,
                                               PaxTupleFilterConfiguration* config) {
    if (node == nullptr || config == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t n = config->SelectionIndex;
    if (n != 0) {
        if (config->Table == nullptr) {
            const uint32_t filters = PaxGetFilterCount(h, PAX_FILTER_KIND_TUPLE);
            config->Table = PaxAllocateMemory(
                static_cast<uint32_t>(filters * sizeof(PaxTupleFilterPair)), __FILE__, __LINE__);
        } else {
            PaxTupleFilterConfiguration held{};
            PaxGetTupleFilterConfiguration(h, &held);
            const uint32_t m = held.SelectionIndex;
            uint32_t q = PaxGetReceiveQueueCount(h);
            if (q == 0) q = 1;
            _DgnSeedRandom();
            auto* entries = static_cast<PaxTupleFilterPair*>(config->Table);
            // Entries n to m - 1 are not zeroed: they lie beyond the caller's n entries, in
            // memory that is not the caller's table.
            for (uint32_t i = m; i < n; ++i) {
                PaxTupleFilterPair& e = entries[i];
                e.SourceValue = _DgnRandom();
                e.DestinationValue = _DgnRandom();
                e.SourcePort = _DgnRandom();
                e.DestinationPort = _DgnRandom();
                e.Selector = static_cast<uint8_t>(i % 3);
                const uint8_t rest[6] = {static_cast<uint8_t>(i % q),
                                         static_cast<uint8_t>(i % 31),
                                         static_cast<uint8_t>(i % 7 + 1),
                                         1,
                                         0,
                                         0};
                std::memcpy(e.Reserved, rest, sizeof rest);
            }
        }
    }
    PaxSetTupleFilterConfiguration(h, config, 1);
    return PAX_SUCCESS;
}

// ---- Status texts -------------------------------------------------------------------------------

const char* _DgnGetStatusCodeTextAndLength(PaxStatus status, uint32_t* length) {
    const char* text = PaxGetStatusCodeText(status);
    if (text != nullptr && length != nullptr) *length = static_cast<uint32_t>(std::strlen(text));
    return text;
}

PaxStatus DgnGetStatusCodeString(PaxStatus status, char* buffer, uint32_t* length) {
    if (length == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t textLength = 0;
    const char* text = _DgnGetStatusCodeTextAndLength(status, &textLength);
    if (text == nullptr) text = "";
    const uint32_t size = *length;
    if (buffer != nullptr && size != 0) {
        std::memset(buffer, 0, size);
        const uint32_t copied = textLength < size - 1 ? textLength : size - 1;
        std::memcpy(buffer, text, copied);
        buffer[copied] = 0;
    }
    *length = textLength + 1;
    return size < textLength + 1 ? PAX_NOT_ENOUGH_SPACE : PAX_SUCCESS;
}

// ---- Link and adapter control -------------------------------------------------------------------

uint8_t DgnWaitForLink(DGN_ADAPTER_NODE* node, uint32_t* cancel, uint32_t timeoutMs) {
    if (node == nullptr) return 0;
    uint32_t local = 0;
    return _DgnPollForLink(node, cancel != nullptr ? cancel : &local, timeoutMs, 0) ? 1 : 0;
}

PaxStatus DgnResetAdapterUntilCancelled(DGN_ADAPTER_NODE* node, uint32_t* flag, uint32_t* counter) {
    if (node == nullptr || flag == nullptr) return PAX_INVALID_PARAMETER;
    if (counter != nullptr) *counter = 0;
    *flag = 0;
    while (__atomic_load_n(flag, __ATOMIC_ACQUIRE) != 1) {
        PaxResetAdapter(node->AdapterHandle);
        if (counter != nullptr) ++*counter;
    }
    return PAX_SUCCESS;
}

PaxStatus DgnFindResponderForAdapter(DGN_ADAPTER_NODE* node, uint8_t* responder,
                                     PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr || responder == nullptr) return PAX_INVALID_PARAMETER;
    const PaxStatus ready = _DgnStartAdapterForTest(node, nullptr, nullptr, 1);
    if (ready == DGN_ADAPTER_NOT_READY) return ready;
    uint32_t local = 0;
    return _DgnFindResponder(node, responder, link, cancel != nullptr ? cancel : &local);
}

// ---- Pass-through entry points ------------------------------------------------------------------

PaxStatus DgnTestMultipleAdapterTxRx(DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                                     uint16_t length, void* buffer, uint32_t* cancel) {
    if (_DgnGetMultiAdapterCount() == 0) return _DgnMakeStatus(DGN_MULTI_ADAPTER_LIST_EMPTY);
    if (params == nullptr) return PAX_INVALID_PARAMETER;
    return _DgnRunMultipleAdapterTxRx(params, link, length, buffer, cancel);
}

PaxStatus DgnTestMultipleAdapterExternalLoopback(DGN_TXRX_PARAMETERS params, uint32_t speed,
                                                 uint32_t* cancel) {
    if (cancel != nullptr) *cancel = 0;
    return _DgnLaunchMultipleAdapterExternalLoopback(&params, speed, cancel);
}

PaxStatus DgnWaitForReservedMulticastFrame(PaxAdapterHandle* handle, uint32_t timeoutMs,
                                           uint8_t* found, uint32_t* cancel) {
    return _DgnWaitForReservedMulticastFrame(handle, timeoutMs, found, cancel);
}

PaxStatus DgnSendCommand(DGN_ADAPTER_NODE* node, const uint8_t* destination, uint32_t command,
                         const void* data, uint32_t size) {
    if (node == nullptr || destination == nullptr) return PAX_INVALID_PARAMETER;
    // The command data field of a control frame holds 70 bytes.
    if (size > DGN_COMMAND_DATA_SIZE || (size != 0 && data == nullptr))
        return PAX_INVALID_PARAMETER;
    return _DgnSendCommand(node, destination, command, data, size);
}

int32_t DgnTestTimeToLink(DGN_ADAPTER_NODE* node, PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr) return 0;
    return _DgnGenericTestTimeToLink(node, link, cancel);
}

PaxStatus DgnTestFiveTupleFilterOffload(DGN_ADAPTER_NODE* node, PaxLinkSettings* link,
                                        uint32_t* cancel) {
    return DgnTestFiveTupleFilters(node, link, cancel);
}

// ---- Tests with a second adapter ----------------------------------------------------------------

PaxStatus DgnTestPeerSenderResponder(DGN_ADAPTER_NODE* node, const PaxDeviceLocation* partner,
                                     uint32_t* cancel) {
    DGN_TXRX_PARAMETERS* p = DgnAllocateTxrxParameters(0);
    auto* second = static_cast<DGN_ADAPTER_NODE*>(
        PaxAllocateMemory(static_cast<uint32_t>(sizeof(DGN_ADAPTER_NODE)), __FILE__, __LINE__));
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering %s\n", "DgnTestPeerSenderResponder");
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Test peer sender responder\n");
    PaxStatus status = PAX_INVALID_PARAMETER;
    if (node != nullptr && second != nullptr && cancel != nullptr && p != nullptr &&
        partner != nullptr) {
        p->PacketFormat = 0xFF020001;
        p->VerifyReceiveData = 1;
        p->PacketVerifyPercentage = 100;
        p->GenerateRandomPacketData = p->GenerateRandomPayloadData = 1;
        p->GenerateRandomPacketSize = p->GenerateRandomPayloadSize = 1;
        p->MinRandomPacketSize = 64;
        p->MaxRandomPacketSize = 1500;
        p->ConfirmEveryTransmit = p->AcceptBroadcastPackets = p->RestrictToExpectedSource = 1;
        _DgnInitializeAdapterNodeFromLocation(partner, second);
        status = DgnInitializeAdapter(0xFF000000, second);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Error: adapter initialization failed\n");
        } else {
            status = _DgnGenericTestPeerSenderResponder(node, second, p, cancel);
        }
        DgnReleaseAdapter(second);
    }
    if (second != nullptr) PaxFreeAllocatedMemory(second, __FILE__, __LINE__);
    if (p != nullptr) PaxFreeAllocatedMemory(p, __FILE__, __LINE__);
    return status;
}

PaxStatus DgnTestDualAdapterSenderResponder(DGN_ADAPTER_NODE* sender, DGN_ADAPTER_NODE* responder,
                                            DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                                            uint16_t length, void* buffer, uint32_t* cancel) {
    if (sender == nullptr || responder == nullptr || params == nullptr)
        return PAX_INVALID_PARAMETER;
    return _DgnGenericTestDualAdapterSenderResponder(sender, responder, params, link, length,
                                                     buffer, cancel);
}

PaxStatus DgnTestIovTransmitAndReceive(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    DGN_TXRX_PARAMETERS* p = DgnAllocateTxrxParameters(1);
    if (p == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    p->PacketsToSend = 500;
    p->DiagTestMaxMissingPackets = 10;
    p->PacketSize = 1008;
    p->VerifyReceiveData = 1;
    p->PacketVerifyPercentage = 100;
    p->GenerateRandomPacketData = p->GenerateRandomPayloadData = p->GenerateRandomPacketSize = 1;
    p->PacketFormat = 0xFF020001;
    p->MinRandomPacketSize = 64;
    p->MaxRandomPacketSize = 1500;
    p->ConfirmEveryTransmit = p->StopOnHwStatError = p->StopOnDescWbError = 1;
    p->HwStatErrorThreshold = 1;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxStatus status = PAX_SUCCESS;
    const struct {
        PaxStatus (*Step)(PaxAdapterHandle);
        uint32_t Mask;
        const char* Line;
    } steps[] = {
        {[](PaxAdapterHandle a) { return PaxResetAdapter(a); }, PAX_DEBUG_ADAPTER_RESET,
         "DgnTestIovTransmitAndReceive: Adapter reset failed\n"},
        {[](PaxAdapterHandle a) { return PaxSetTransmitUnit(a, true); },
         PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
         "DgnTestIovTransmitAndReceive: Could not enable transmit unit\n"},
        {[](PaxAdapterHandle a) { return PaxSetReceiveUnit(a, true); },
         PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
         "DgnTestIovTransmitAndReceive: Could not enable receive unit\n"},
        {[](PaxAdapterHandle a) { return PaxSetTxDescriptorType(a, 1); },
         PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
         "DgnTestIovTransmitAndReceive: Could not set transmit descriptor type\n"},
        {[](PaxAdapterHandle a) { return PaxSetRxDescriptorType(a, 1); },
         PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
         "DgnTestIovTransmitAndReceive: Could not set receive descriptor type\n"},
    };
    for (const auto& step : steps)
        if (step.Step(h) != PAX_SUCCESS) {
            PaxPrintDebugMessage(step.Mask, "%s", step.Line);
            status = _DgnMakeStatus(DGN_ADAPTER_NOT_READY);
            break;
        }
    if (status == PAX_SUCCESS) {
        status = _DgnGenericTestTransmitAndReceiveLockStep(node, p, node->MacAddress, 0, nullptr,
                                                           cancel);
        if (status != PAX_SUCCESS) {
            PaxResetAdapter(h);
            status = _DgnGenericTestTransmitAndReceiveLockStep(node, p, node->MacAddress, 0,
                                                               nullptr, cancel);
        }
    }
    PaxStopAdapter(h);
    PaxFreeAllocatedMemory(p, __FILE__, __LINE__);
    return status;
}
