// The per-packet operations every transmit/receive loop of the diagnostics is built from, and the
// completion rule the loops share.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnstatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint32_t kGigabitModule = 0;
constexpr uint32_t kMinimumFrame = 60;  // without the FCS
constexpr uint32_t kFcs = 4;
constexpr uint32_t kCompareStart = 44;

// Counters several threads of one run raise.
void Raise(uint64_t* counter) {
    std::atomic_ref<uint64_t>(*counter).fetch_add(1, std::memory_order_relaxed);
}

// The process-wide round-robin positions of the queue selection.
std::atomic<uint32_t> gTxRoundRobin{0};
std::atomic<uint32_t> gRxRoundRobin{0};

DGN_QUEUE_CONTEXT* QueueContext(DGN_ADAPTER_NODE* node, uint32_t queue) {
    if (node->QueueContexts == nullptr || queue >= node->QueueContextCount) return nullptr;
    return &node->QueueContexts[queue];
}

// The two gigabit MAC types whose first revision sends frames in multiples of 128 bytes.
bool RoundsTo128(DGN_ADAPTER_NODE* node) {
    const PaxMacType mac = PaxGetAdapterMacType(node->AdapterHandle);
    if ((mac >> 16) != kGigabitModule || ((mac & 0xFFFF) != 0x44 && (mac & 0xFFFF) != 0x45))
        return false;
    return node->PciConfigImage.RevisionId == 0;
}

uint16_t Rounded(uint16_t length) {
    const uint16_t rounded = static_cast<uint16_t>(length & ~127u);
    return rounded < 128 ? 128 : rounded;
}

void PrintAddress(const char* format, const uint8_t* a) {
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP | PAX_DEBUG_DIAGNOSTIC, format, a[0], a[1], a[2], a[3],
                         a[4], a[5]);
}

// The length of a received frame without what the wire added to what was sent: the FCS when it
// is the Ethernet CRC of the bytes before it, and the zero padding of a short frame.
uint32_t DeliveredLength(const uint8_t* received, uint32_t length, uint32_t sentLength) {
    if (length == sentLength) return length;
    if (length >= kFcs + 1) {
        const uint32_t body = length - kFcs;
        const uint32_t crc = _DgnComputeCrc32(received, body);
        const uint8_t* f = received + body;
        const uint32_t stored = f[0] | f[1] << 8 | f[2] << 16 | static_cast<uint32_t>(f[3]) << 24;
        if (crc == stored && body >= sentLength) length = body;
    }
    if (length > sentLength && sentLength < kMinimumFrame && length == kMinimumFrame) {
        bool zeros = true;
        for (uint32_t i = sentLength; i < length && zeros; ++i) zeros = received[i] == 0;
        if (zeros) length = sentLength;
    }
    return length;
}

// The shared compare: every step-th byte from `start` over the common length, after the
// lengths were found to match. A frame that arrives shorter or longer than it was sent (once
// the FCS and padding the wire added are taken off) fails: comparing only the common length
// would report a truncated frame, or one too short to reach the payload, as verified. The
// record then keeps both frames whole and the larger length, so the log shows what was cut.
bool Compare(DGN_ADAPTER_NODE* node, const uint8_t* first, uint32_t firstLength,
             const uint8_t* second, uint32_t secondLength, uint32_t start, uint32_t step) {
    if (node == nullptr || first == nullptr || second == nullptr) return false;
    DGN_ADAPTER_STATISTICS& stats = node->Statistics;
    DGN_MISCOMPARE_RECORD& record = node->Miscompare;
    const uint32_t delivered = DeliveredLength(first, firstLength, secondLength);
    const uint32_t common = delivered < secondLength ? delivered : secondLength;
    uint32_t bad = common;
    bool same = delivered == secondLength;
    // Where every byte is compared, memcmp tells equal ranges, and only a range that differs is
    // walked for its first different byte.
    const bool walk = step != 1 || (start < common && std::memcmp(first + start, second + start,
                                                                  common - start) != 0);
    for (uint32_t i = start; walk && i < common; i += step)
        if (first[i] != second[i]) {
            bad = i;
            same = false;
            break;
        }
    if (same) {
        Raise(&stats.VerifySuccesses);
        record.LastCompareFailed = 0;
        return true;
    }
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE, "Packet fails check\n");
    if (delivered != secondLength)
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE, "Received %u bytes where %u were sent\n",
                             delivered, secondLength);
    Raise(&stats.VerifyErrors);
    record.LastCompareFailed = 1;
    record.BadOffset = bad;
    const uint32_t size = delivered > secondLength ? delivered : secondLength;
    record.CompareSize = size < DGN_PACKET_BUFFER_SIZE ? size : DGN_PACKET_BUFFER_SIZE;
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE, "Corrupted packet stored. Bad offset %d\n",
                         static_cast<int>(bad));
    std::memset(record.ReceivedPacketCopy, 0, sizeof record.ReceivedPacketCopy);
    std::memset(record.ExpectedPacketCopy, 0, sizeof record.ExpectedPacketCopy);
    std::memcpy(record.ReceivedPacketCopy, first,
                firstLength < DGN_PACKET_BUFFER_SIZE ? firstLength : DGN_PACKET_BUFFER_SIZE);
    std::memcpy(record.ExpectedPacketCopy, second,
                secondLength < DGN_PACKET_BUFFER_SIZE ? secondLength : DGN_PACKET_BUFFER_SIZE);
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE, "Compare size %d\n",
                         static_cast<int>(record.CompareSize));
    return false;
}

uint32_t Step(uint32_t percentage) {
    if (percentage == 0 || percentage > 100) return 1;
    return 100 / percentage;
}

}  // namespace

bool _DgnTransmitLimitReached(uint64_t sent, uint64_t limit) {
    return limit != 0 && limit != DGN_NO_PACKET_LIMIT && sent >= limit;
}

bool _DgnReceiveLimitReached(uint64_t received, uint64_t limit) {
    return limit == 0 || limit == DGN_NO_PACKET_LIMIT || received >= limit;
}

PaxStatus _DgnCountTransmittedPacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    if (params != nullptr && params->UseDgnHardwareStats) {
        const PaxStatus status = node->TestFunctions.DgnFuncUpdateStatistics != nullptr
                                     ? node->TestFunctions.DgnFuncUpdateStatistics(node, params)
                                     : PAX_NOT_IMPLEMENTED;
        if (status != PAX_NOT_IMPLEMENTED) return status;
    }
    if (DGN_QUEUE_CONTEXT* first = QueueContext(node, 0)) Raise(&first->SentPackets);
    Raise(&node->Statistics.PacketsSent);
    return PAX_SUCCESS;
}

PaxStatus _DgnSendOnePacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t queue,
                            const uint8_t* packet, uint16_t length, uint32_t* flags) {
    if (node == nullptr || params == nullptr || packet == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    uint32_t local = 1;
    uint32_t* word = flags != nullptr ? flags : &local;
    const bool round = RoundsTo128(node);
    if (round) length = Rounded(length);
    DGN_TX_DESCRIPTOR_TEMPLATE& t = params->TxDescriptorTemplate;
    PaxStatus status;
    if (t.UseTxDescriptorTemplate) {
        if (t.ContextDescriptor[0] != 0 || t.ContextDescriptor[1] != 0)
            PaxTransmitDescriptorOnQueue(h, queue, t.ContextDescriptor);
        if (t.DataDescriptor[1] != 0) {
            uint16_t templateLength = static_cast<uint16_t>(t.DataDescriptor[1]);
            if (templateLength != 0) {
                if (round) templateLength = Rounded(templateLength);
                t.DataDescriptor[1] = (t.DataDescriptor[1] & ~uint64_t{0xFFFF}) | templateLength;
                length = templateLength;
            }
        }
        status = params->ConfirmEveryTransmit
                     ? PaxTransmitDataAndDescriptorOnQueueAndConfirm(
                           h, queue, packet, length, DGN_CONFIRM_TIMEOUT_MS, t.DataDescriptor, word)
                     : PaxTransmitDataAndDescriptorOnQueue(h, queue, packet, length,
                                                           t.DataDescriptor, word);
    } else {
        status = params->ConfirmEveryTransmit
                     ? PaxTransmitDataOnQueueAndConfirm(h, queue, packet, length,
                                                        DGN_CONFIRM_TIMEOUT_MS, word)
                     : PaxTransmitDataOnQueue(h, queue, packet, length, word);
    }
    if (status != PAX_SUCCESS) return status;
    _DgnCountTransmittedPacket(node, params);
    if (node->QueueContexts != nullptr) _DgnSelectTestQueue(node, params, true);
    if (!params->TxPacketPacingDisabled)
        PaxSleepMicroseconds(
            params->PacketPacingMicrosecondValue != 0 ? params->PacketPacingMicrosecondValue : 2);
    return PAX_SUCCESS;
}

uint32_t _DgnWaitForReceivedPacket(DGN_ADAPTER_NODE* node, uint32_t queue, uint32_t timeoutMs) {
    if (node == nullptr) return 0;
    const uint64_t polls = uint64_t{timeoutMs} * 1000 / 5;
    for (uint64_t i = 0; i < polls; ++i) {
        uint32_t count = 0;
        if (PaxGetReceiveResourceCountOnQueue(node->AdapterHandle, queue, &count) == PAX_SUCCESS &&
            count != 0)
            return count;
        if (queue == 0) _DgnDetermineAndRunTxRxCallback(node);
        PaxSleepMicroseconds(5);
    }
    return 0;
}

PaxStatus _DgnPollForAndReceivePacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                      uint32_t queue, uint8_t* buffer, uint32_t* length,
                                      uint32_t* cancel, uint32_t* descriptorStatus) {
    (void)cancel;
    if (node == nullptr || params == nullptr || buffer == nullptr || length == nullptr)
        return PAX_INVALID_PARAMETER;
    PaxStatus status = _DgnMakeStatus(DGN_EXPECTED_PACKET_NOT_RECEIVED);
    if (_DgnWaitForReceivedPacket(node, queue, DGN_RECEIVE_WAIT_MS) == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             "_DgnPollForAndReceivePacket on Queue %X: RxResources = 0, receive "
                             "timed out\n",
                             queue);
        return status;
    }
    const uint32_t room = *length;
    for (;;) {
        uint32_t count = 0;
        PaxGetReceiveResourceCountOnQueue(node->AdapterHandle, queue, &count);
        if (count == 0) return status;
        std::memset(buffer, 0, room);
        uint32_t got = room;
        uint32_t descriptor = 0;
        if (PaxReceiveDataOnQueue(node->AdapterHandle, queue, buffer, &got, &descriptor) !=
            PAX_SUCCESS)
            return _DgnMakeStatus(DGN_EXPECTED_PACKET_NOT_RECEIVED);
        if (descriptorStatus != nullptr) *descriptorStatus = descriptor;
        *length = got;
        if (got >= 12 && _DgnIsPacketDestinedForAdapter(node, buffer, params, queue)) {
            if (DGN_QUEUE_CONTEXT* context = QueueContext(node, queue))
                Raise(&context->ReceivedPackets);
            else
                Raise(&node->Statistics.PacketsReceived);
            return PAX_SUCCESS;
        }
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP | PAX_DEBUG_DIAGNOSTIC,
                             "Packet is not destined for me or header is corrupted.  Queue = %X\n",
                             queue);
        PrintAddress("Dest: %2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x\n", buffer);
        if (DGN_QUEUE_CONTEXT* context = QueueContext(node, queue))
            PrintAddress("Expected: %2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x\n", context->MacAddress);
        status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    }
}

bool _DgnIsPacketDestinedForAdapter(DGN_ADAPTER_NODE* node, const uint8_t* frame,
                                    DGN_TXRX_PARAMETERS* params, uint32_t queue) {
    if (node == nullptr || frame == nullptr || params == nullptr) return false;
    bool accepted = std::memcmp(frame, node->MacAddress, 6) == 0;
    if (!accepted)
        if (DGN_QUEUE_CONTEXT* context = QueueContext(node, queue))
            accepted = std::memcmp(frame, context->MacAddress, 6) == 0;
    const bool broadcast = std::memcmp(frame, kBroadcast, 6) == 0;
    if (!accepted && params->AcceptBroadcastPackets) {
        if (broadcast)
            accepted = true;
        else
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                 "Allow broadcast is true, packet is not broadcast.\n");
    }
    if (!accepted) accepted = PaxIsMacAddressAcceptedOnQueue(node->AdapterHandle, frame, queue);
    if (!accepted) {
        PrintAddress("Destination: %2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x\n", frame);
        PrintAddress("Source: %2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x\n", frame + 6);
        PrintAddress("Expected: %2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x\n", node->MacAddress);
        return false;
    }
    static const uint8_t kZero[6] = {};
    if (params->RestrictToExpectedSource &&
        std::memcmp(params->ExpectedSourceAddress, kZero, 6) != 0 &&
        std::memcmp(frame + 6, params->ExpectedSourceAddress, 6) != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP | PAX_DEBUG_DIAGNOSTIC,
                             "Packet rejected because from an unknown source\n");
        PrintAddress("Source: %2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x\n", frame + 6);
        PrintAddress("Expected: %2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x\n",
                     params->ExpectedSourceAddress);
        return false;
    }
    return true;
}

bool _DgnIsPacketForAdapter(DGN_ADAPTER_NODE* node, const uint8_t* frame,
                            DGN_TXRX_PARAMETERS* params) {
    return _DgnIsPacketDestinedForAdapter(node, frame, params, 0);
}

bool _DgnComparePacketPayload(DGN_ADAPTER_NODE* node, const uint8_t* first, uint32_t firstLength,
                              const uint8_t* second, uint32_t secondLength, uint32_t percentage) {
    return Compare(node, first, firstLength, second, secondLength, kCompareStart, Step(percentage));
}

bool _DgnComparePacketWhole(DGN_ADAPTER_NODE* node, const uint8_t* first, uint32_t firstLength,
                            const uint8_t* second, uint32_t secondLength, uint32_t percentage) {
    return Compare(node, first, firstLength, second, secondLength, 0, Step(percentage));
}

bool _DgnComparePacketFromOffset(DGN_ADAPTER_NODE* node, const uint8_t* first, uint32_t firstLength,
                                 const uint8_t* second, uint32_t secondLength, uint32_t offset) {
    return Compare(node, first, firstLength, second, secondLength, offset, 1);
}

bool _DgnVerifyPacketPayload(DGN_ADAPTER_NODE* node, uint32_t, const uint8_t* first,
                             uint32_t firstLength, const uint8_t* second, uint32_t secondLength) {
    return _DgnComparePacketPayload(node, first, firstLength, second, secondLength, 100);
}

bool _DgnCheckPacketDataCrc(DGN_ADAPTER_NODE* node, uint32_t format, const uint8_t* frame,
                            uint32_t length) {
    if (node == nullptr || format < DGN_DEFAULT_PACKET_FORMAT) return true;
    if (_DgnDiagnosticDataCrcMatches(frame, length)) {
        Raise(&node->Statistics.DataCrcMatches);
        return true;
    }
    Raise(&node->Statistics.DataCrcErrors);
    return false;
}

bool _DgnProcessReceivedPacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                               const uint8_t* frame, uint32_t length, const uint8_t* expected,
                               uint32_t expectedLength) {
    if (node == nullptr || params == nullptr) return false;
    Raise(&node->Statistics.PacketsReceived);
    bool passed = true;
    if (params->VerifyReceiveData && expected != nullptr)
        passed = _DgnComparePacketFromOffset(node, frame, length, expected, expectedLength,
                                             kCompareStart);
    if (passed && params->VerifyPacketDataCrc)
        passed = _DgnCheckPacketDataCrc(node, params->PacketFormat, frame, length);
    Raise(passed ? &node->Statistics.ReceivedGoodPackets : &node->Statistics.ReceivedBadPackets);
    return passed;
}

void _DgnSelectTestQueue(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, bool transmit) {
    if (node == nullptr || params == nullptr) return;
    PaxAdapterHandle h = node->AdapterHandle;
    if (transmit) {
        if (params->TxQueueNumber == DGN_ROUND_ROBIN_QUEUE) {
            const uint32_t queues = PaxGetTransmitQueueCount(h);
            uint32_t next = gTxRoundRobin.load() + 1;
            if (queues == 0 || next >= queues) next = 0;
            gTxRoundRobin.store(next);
            PaxSetCurrentTxQueue(h, next);
        } else if (PaxGetCurrentTransmitQueue(h) != params->TxQueueNumber) {
            PaxSetCurrentTxQueue(h, params->TxQueueNumber);
        }
        return;
    }
    if (params->RxQueueNumber != DGN_ROUND_ROBIN_QUEUE) {
        PaxSetCurrentRxQueue(h, params->RxQueueNumber);
        return;
    }
    const uint32_t queues = PaxGetReceiveQueueCount(h);
    if (queues == 0) return;
    const uint32_t start = gRxRoundRobin.load() % queues;
    for (uint32_t q = start; q < queues; ++q) {
        const uint32_t next = q + 1 >= queues ? 0 : q + 1;
        gRxRoundRobin.store(next);
        if (PaxIsQueueEnabled(h, next, false)) {
            PaxSetCurrentRxQueue(h, next);
            return;
        }
    }
}

void _DgnDetermineAndRunTxRxCallback(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return;
    const uint64_t perMs = PaxGetCountsPerMillisecond();
    if (perMs == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             "_DgnDetermineAndRunTxRxCallback: Pax returned 0 "
                             "TimestampsPerMicrosecond\n");
        return;
    }
    DGN_TXRX_CALLBACK& c = node->TxRxCallback;
    if (c.CallbackInterval == 0 || c.CallbackFunction == nullptr) return;
    const uint64_t now = PaxReadPerformanceCounter();
    if ((now - c.CallbackLastTime) / perMs >= c.CallbackInterval || c.CallbackLastTime == 0) {
        c.CallbackFunction(c.CallbackUserData);
        c.CallbackLastTime = now;
    }
}

bool _DgnIsReceiveVerificationOn(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params) {
    if (node == nullptr || params == nullptr || !params->VerifyReceiveData) return false;
    return (PaxGetEnabledFeatures(node->AdapterHandle) & 0x2005) != 0;
}

bool _DgnIsDiagnosticPacket(const uint8_t* frame, uint32_t length) {
    if (frame == nullptr || length < 36) return false;
    static const uint8_t kZero[4] = {};
    return std::memcmp(frame + 14, kZero, 4) == 0 &&
           std::memcmp(frame + 18, DGN_DIAGNOSTIC_SIGNATURE, 18) == 0;
}

void _DgnPrintTxrxParameters(const DGN_TXRX_PARAMETERS* p) {
    if (p == nullptr) return;
    constexpr uint32_t m = PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP;
    const char* rule = "------------------------------------------------------\n";
    auto field = [&](const char* name, const char* value) {
        char label[64];
        std::snprintf(label, sizeof label, "TxrxParameters->%s", name);
        size_t n = std::strlen(label);
        while (n < 47 && n + 1 < sizeof label) label[n++] = '.';
        label[n] = 0;
        PaxPrintDebugMessage(m, "%s %s\n", label, value);
    };
    auto number = [&](const char* name, uint64_t value) {
        char text[24];
        std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<uint32_t>(value)));
        field(name, text);
    };
    auto flag = [&](const char* name, uint8_t value) { field(name, value ? "TRUE" : "FALSE"); };
    PaxPrintDebugMessage(m, "%s", rule);
    PaxPrintDebugMessage(m, "           DGN_TXRX_PARAMETERS\n");
    PaxPrintDebugMessage(m, "%s", rule);
    PaxPrintDebugMessage(m, "--- Packet tx/rx options ---\n");
    number("PacketCountLimit", p->PacketCountLimit);
    number("PacketsToSend", p->PacketsToSend);
    number("PacketsToReceive", p->PacketsToReceive);
    number("PacketSize", p->PacketSize);
    number("MinRandomPacketSize", static_cast<uint32_t>(p->MinRandomPacketSize));
    number("MaxRandomPacketSize", p->MaxRandomPacketSize);
    number("HwStatErrorThreshold", p->HwStatErrorThreshold);
    number("PacketPacingMicrosecondValue", p->PacketPacingMicrosecondValue);
    number("TxQueueNumber", p->TxQueueNumber);
    number("RxQueueNumber", p->RxQueueNumber);
    number("TxFifoCfg", p->TxFifoCfg);
    number("RxFifoCfg", p->RxFifoCfg);
    char address[24];
    const uint8_t* a = p->ExpectedSourceAddress;
    std::snprintf(address, sizeof address, "%02x-%02x-%02x-%02x-%02x-%02x", a[0], a[1], a[2], a[3],
                  a[4], a[5]);
    field("ExpectedSourceAddress", address);
    number("NumberOfDestinationAddresses", p->NumberOfDestinationAddresses);
    number("DiagTestMaxMissingPackets", p->DiagTestMaxMissingPackets);
    number("EnableOffloads", p->EnableOffloads);
    PaxPrintDebugMessage(m, "--- Miscellaneous tx/rx options ---\n");
    char format[16];
    std::snprintf(format, sizeof format, "0x%x", p->PacketFormat);
    field("PacketFormat", format);
    number("PacketVerifyPercentage", p->PacketVerifyPercentage);
    number("BytesPerTransmit", static_cast<uint32_t>(p->BytesPerTransmit));
    number("Threads", p->Threads);
    number("TestComplexity", p->TestComplexity);
    flag("ClearStatsCounts", p->ClearStatsCounts);
    flag("StopOnDescWbError", p->StopOnDescWbError);
    flag("IgnoreLinkStatus", p->IgnoreLinkStatus);
    flag("UseDgnHardwareStats", p->UseDgnHardwareStats);
    flag("ContinueAfterVerifyError", p->ContinueAfterVerifyError);
    flag("ConfirmEveryTransmit", p->ConfirmEveryTransmit);
    flag("DontResetAdapter", p->DontResetAdapter);
    flag("DontStartAdapter", p->DontStartAdapter);
    flag("ContinueOnMissingPacket", p->ContinueOnMissingPacket);
    flag("AcceptBroadcastPackets", p->AcceptBroadcastPackets);
    flag("CalculatePacketDataCrc", p->CalculatePacketDataCrc);
    flag("GenerateRandomPacketData", p->GenerateRandomPacketData);
    flag("GenerateRandomPacketSize", p->GenerateRandomPacketSize);
    flag("GenerateRandomPayloadData", p->GenerateRandomPayloadData);
    flag("GenerateRandomPayloadSize", p->GenerateRandomPayloadSize);
    flag("SmartEchoDisabled", p->SmartEchoDisabled);
    flag("TxPacketPacingDisabled", p->TxPacketPacingDisabled);
    flag("StopOnHwStatError", p->StopOnHwStatError);
    flag("VlanStrippingEnabled", p->VlanStrippingEnabled);
    flag("VlanFilteringEnabled", p->VlanFilteringEnabled);
    flag("AddFabricTag", p->AddFabricTag);
    flag("EnableCustomProtocolInfo", p->EnableCustomProtocolInfo);
    PaxPrintDebugMessage(m, "--- Packet/data verification options ---\n");
    flag("VerifyHwGeneratedCrc", p->VerifyHwGeneratedCrc);
    flag("VerifyPacketDataCrc", p->VerifyPacketDataCrc);
    flag("VerifyReceiveData", p->VerifyReceiveData);
    flag("RestrictToExpectedSource", p->RestrictToExpectedSource);
    flag("EnableThreadedTxrx", p->EnableThreadedTxrx);
    flag("DropBadPackets", p->DropBadPackets);
    flag("LineLoopback", p->LineLoopback);
    flag("DisableK1", p->DisableK1);
    PaxPrintDebugMessage(m, "%s", rule);
}
