// The 10/100 family's command-block and receive-frame circles in DMA memory, the statistics dump
// and its accumulation, and the transmit and receive slots of the diagnostics. A command block
// reaches the command unit through the command-block unit (fqm_i_cbu.cpp); this file lays the
// circles out, fills transmit blocks, reclaims completed ones and takes received frames.
#include <algorithm>
#include <cstring>

#include "pax/adapters/module1/fqm_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kNoBufferDescriptors = 0xFFFFFFFFu;
constexpr uint16_t kEndOfFrameBit = 0x8000;
constexpr uint16_t kCountValidBit = 0x4000;
constexpr uint16_t kCountMask = 0x3FFF;
constexpr uint8_t kRuStateMask = 0x3C;
constexpr uint8_t kRuReady = 0x10;
constexpr uint8_t kRuNoResources = 0x08;
constexpr uint32_t kUnitSettleMs = 10;
constexpr uint32_t kDumpWaitMs = 20;
constexpr uint32_t kDumpCounters = 16;
constexpr uint32_t kCrcErrors = 10, kAlignmentErrors = 11;

// Offsets in a command block and a receive frame descriptor.
constexpr uint32_t kStatusAt = 0x00, kCommandAt = 0x02, kLinkAt = 0x04;
constexpr uint32_t kBufferDescriptorAt = 0x08, kByteCountAt = 0x0C, kThresholdAt = 0x0E;
constexpr uint32_t kDescriptorCountAt = 0x0F;
constexpr uint32_t kReservedAt = 0x08, kActualCountAt = 0x0C, kSizeAt = 0x0E;

bool ValidHandle(PaxAdapterHandle handle) {
    return PAX_VALID_HANDLE(handle) && PaxGetAdapterStructure(handle) != nullptr &&
           _PaxFqmPrivate(handle) != nullptr;
}

uint16_t Get16(const uint8_t* p, uint32_t at) {
    return static_cast<uint16_t>(p[at] | p[at + 1] << 8);
}

void Put16(uint8_t* p, uint32_t at, uint16_t v) {
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const uint8_t* p, uint32_t at) {
    return uint32_t{Get16(p, at)} | uint32_t{Get16(p, at + 2)} << 16;
}

// The status word of a block in DMA memory.
uint16_t StatusOf(void* block) {
    uint8_t head[2] = {};
    PaxCopyFromKernelMemory(head, block, sizeof head);
    return Get16(head, 0);
}

bool Complete(void* block) {
    return (StatusOf(block) & PAX_FQM_CB_COMPLETE) != 0;
}

uint8_t RuState(PaxAdapterHandle handle) {
    uint8_t status = 0;
    PaxReadMacRegister8(handle, PAX_FQM_CSR_SCB_STATUS, &status);
    return status & kRuStateMask;
}

// A command block cleared for reuse: zero, its link kept, no buffer descriptors.
void ClearCb(PaxFqmCbListNode* node) {
    uint8_t head[16] = {};
    PaxCopyFromKernelMemory(head, node->Cb, sizeof head);
    const uint32_t link = Get32(head, kLinkAt);
    PaxSetKernelMemory(node->Cb, 0, PAX_FQM_CB_BYTES);
    std::memset(head, 0, sizeof head);
    Put32(head, kLinkAt, link);
    Put32(head, kBufferDescriptorAt, kNoBufferDescriptors);
    PaxCopyToKernelMemory(node->Cb, head, sizeof head);
}

void PrintCbCircle(PaxAdapterHandle handle) {
    if ((PaxGetDebugMask() & PAX_DEBUG_TXRX_LOOP) == 0) return;
    const PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Tx pointers: CbToSend=%8p, CbToCleanUp=%8p\n",
                         static_cast<void*>(block->NextCommandBlockNode),
                         static_cast<void*>(block->FirstCommandBlockNode));
    for (uint32_t i = 0; i < block->TransmitCount; ++i) {
        const PaxFqmCbListNode* node = &block->CommandBlockList[i];
        uint8_t head[8] = {};
        PaxCopyFromKernelMemory(head, node->Cb, sizeof head);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             "Tx-%02i) Stat=%04x Cmd=%04x Link=%08x Cur=%8p Next=%8p, "
                             "Phys=%08x\n",
                             static_cast<int>(i), Get16(head, kStatusAt), Get16(head, kCommandAt),
                             Get32(head, kLinkAt), static_cast<const void*>(node),
                             static_cast<const void*>(node->Next),
                             static_cast<uint32_t>(node->PhysicalAddress));
    }
}

// The transmit slots first give the controller an empty command when the transmit flag asks.
void TransmitFlagCommand(PaxAdapterHandle handle) {
    if (_PaxFqmPrivate(handle)->TransmitFlag != 1) return;
    _PaxFqmIssueScbCommand(handle, 0, 0);
    PaxSleepMicroseconds(1);
}

template <typename Node>
void LinkCircle(Node* nodes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        nodes[i].Next = &nodes[(i + 1) % count];
        nodes[i].Previous = &nodes[(i + count - 1) % count];
    }
}

}  // namespace

// ---- Resources ----------------------------------------------------------------------------------

PaxStatus _PaxFqmAllocateAllReceiveResources(PaxAdapterHandle handle, uint32_t count,
                                             uint32_t /*bufferSize*/) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (count == 0 || count == 0xFFFFFFFFu) count = PAX_FQM_DEFAULT_RECEIVE_COUNT;
    if (block->ReceiveList != nullptr) _PaxFqmFreeReceiveResources(handle);
    block->CurrentReceiveNode = nullptr;
    auto* nodes = static_cast<PaxFqmRxListNode*>(
        PaxAllocateMemory(count * sizeof(PaxFqmRxListNode), __FILE__, __LINE__));
    if (nodes == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "RX resource allocation failed.\n");
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(nodes, 0, count * sizeof(PaxFqmRxListNode));
    block->ReceiveList = nodes;
    block->ReceiveCount = count;
    PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Allocating %d receive resources\n",
                         static_cast<int>(count));
    LinkCircle(nodes, count);
    for (uint32_t i = 0; i < count; ++i) {
        nodes[i].Rfd = PaxAllocateKernelMemory(PAX_FQM_RFD_BYTES, 4096, &nodes[i].PhysicalAddress,
                                               __FILE__, __LINE__);
        if (nodes[i].Rfd == nullptr) {
            _PaxFqmFreeReceiveResources(handle);
            PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "RX resource allocation failed.\n");
            return PAX_RESOURCE_ALLOCATION_FAILED;
        }
        PaxSetKernelMemory(nodes[i].Rfd, 0, PAX_FQM_RFD_BYTES);
    }
    block->CurrentReceiveNode = nodes;
    PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "RX descriptor ring at physical addr: 0x%08X'%08X\n",
                         static_cast<uint32_t>(nodes[0].PhysicalAddress >> 32),
                         static_cast<uint32_t>(nodes[0].PhysicalAddress));
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmAllocateTransmitResources(PaxAdapterHandle handle, uint32_t count,
                                           uint32_t /*bufferSize*/) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (count == 0 || count == 0xFFFFFFFFu) count = PAX_FQM_DEFAULT_TRANSMIT_COUNT;
    if (block->CommandBlockList != nullptr) _PaxFqmFreeTransmitResources(handle);
    block->FirstCommandBlockNode = block->NextCommandBlockNode = nullptr;
    auto* nodes = static_cast<PaxFqmCbListNode*>(
        PaxAllocateMemory(count * sizeof(PaxFqmCbListNode), __FILE__, __LINE__));
    if (nodes == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "CB resource allocation failed.\n");
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(nodes, 0, count * sizeof(PaxFqmCbListNode));
    PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Allocating %d command block descriptors\n",
                         static_cast<int>(count));
    block->CommandBlockList = nodes;
    block->TransmitCount = count;
    LinkCircle(nodes, count);
    for (uint32_t i = 0; i < count; ++i) {
        nodes[i].Cb = PaxAllocateKernelMemory(PAX_FQM_CB_BYTES, 4096, &nodes[i].PhysicalAddress,
                                              __FILE__, __LINE__);
        nodes[i].HostBuffer =
            static_cast<uint8_t*>(PaxAllocateMemory(PAX_FQM_CB_BYTES, __FILE__, __LINE__));
        if (nodes[i].Cb == nullptr || nodes[i].HostBuffer == nullptr) {
            _PaxFqmFreeTransmitResources(handle);
            PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "CB resource allocation failed.\n");
            return PAX_RESOURCE_ALLOCATION_FAILED;
        }
        PaxSetKernelMemory(nodes[i].Cb, 0, PAX_FQM_CB_BYTES);
    }
    block->FirstCommandBlockNode = block->NextCommandBlockNode = nodes;
    PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "CB descriptor ring at physical addr: 0x%08X'%08X\n",
                         static_cast<uint32_t>(nodes[0].PhysicalAddress >> 32),
                         static_cast<uint32_t>(nodes[0].PhysicalAddress));
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmFreeReceiveResources(PaxAdapterHandle handle) {
    if (!ValidHandle(handle)) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE,
                             "_PaxFqmFreeReceiveResources: Handle is not valid\n");
        return PAX_INVALID_ADAPTER_HANDLE;
    }
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (block->ReceiveList == nullptr) return PAX_SUCCESS;
    for (uint32_t i = 0; i < block->ReceiveCount; ++i)
        if (block->ReceiveList[i].Rfd != nullptr)
            PaxFreeKernelMemory(block->ReceiveList[i].Rfd, __FILE__, __LINE__);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE,
                         "_PaxFqmFreeReceiveResources: freeing virtual memory.\n");
    PaxFreeAllocatedMemory(block->ReceiveList, __FILE__, __LINE__);
    block->ReceiveList = nullptr;
    block->CurrentReceiveNode = nullptr;
    block->ReceiveCount = 0;
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmFreeTransmitResources(PaxAdapterHandle handle) {
    if (!ValidHandle(handle)) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE,
                             "_PaxFqmFreeTransmitResources: Handle is not valid\n");
        return PAX_INVALID_ADAPTER_HANDLE;
    }
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (block->CommandBlockList == nullptr) return PAX_SUCCESS;
    for (uint32_t i = 0; i < block->TransmitCount; ++i) {
        PaxFqmCbListNode& node = block->CommandBlockList[i];
        if (node.Cb != nullptr) PaxFreeKernelMemory(node.Cb, __FILE__, __LINE__);
        if (node.HostBuffer != nullptr) PaxFreeAllocatedMemory(node.HostBuffer, __FILE__, __LINE__);
    }
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE,
                         "_PaxFqmFreeTransmitResources: freeing virtual memory.\n");
    PaxFreeAllocatedMemory(block->CommandBlockList, __FILE__, __LINE__);
    block->CommandBlockList = nullptr;
    block->FirstCommandBlockNode = block->NextCommandBlockNode = nullptr;
    block->TransmitCount = 0;
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmAllocateStatisticsMemory(PaxAdapterHandle handle) {
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (block == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (block->StatisticsBlock != nullptr) return PAX_SUCCESS;
    uint64_t physical = 0;
    void* area = PaxAllocateKernelMemory(PAX_FQM_DUMP_AREA_BYTES, 4, &physical, __FILE__, __LINE__);
    PaxPrintDebugMessage(PAX_DEBUG_MEMORY | PAX_DEBUG_INITIALIZATION,
                         "Allocated stats memory at 0x%08x'%08x\n",
                         static_cast<uint32_t>(physical >> 32), static_cast<uint32_t>(physical));
    // The controller takes a 32-bit dump address.
    if (area == nullptr || (physical >> 32) != 0 ||
        static_cast<uint32_t>(physical) == 0xFFFFFFFFu) {
        PaxPrintDebugMessage(
            PAX_DEBUG_MEMORY | PAX_DEBUG_INITIALIZATION,
            "Stats memory either out of range for adapter or failed to allocate\n");
        if (area != nullptr) PaxFreeKernelMemory(area, __FILE__, __LINE__);
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    PaxSetKernelMemory(area, 0, PAX_FQM_DUMP_AREA_BYTES);
    block->StatisticsBlock = area;
    block->StatisticsBlockPhysicalAddress = physical;
    PaxPrintDebugMessage(PAX_DEBUG_MEMORY | PAX_DEBUG_INITIALIZATION,
                         "Issuing CSR command giving HW stats memory address\n");
    _PaxFqmIssueScbCommand(handle, PAX_FQM_CU_LOAD_DUMP_ADDRESS, static_cast<uint32_t>(physical));
    return PAX_SUCCESS;
}

void _PaxFqmFreeStatisticsMemory(PaxAdapterHandle handle) {
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (block == nullptr || block->StatisticsBlock == nullptr) return;
    PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Freeing statistics memory\n");
    PaxFreeKernelMemory(block->StatisticsBlock, __FILE__, __LINE__);
    block->StatisticsBlock = nullptr;
    block->StatisticsBlockPhysicalAddress = 0;
}

// ---- Circles ------------------------------------------------------------------------------------

void _PaxFqmSetupTransmitStructures(PaxAdapterHandle handle) {
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (block == nullptr || block->CommandBlockList == nullptr) return;
    for (uint32_t i = 0; i < block->TransmitCount; ++i) {
        PaxFqmCbListNode& node = block->CommandBlockList[i];
        uint8_t head[16] = {};
        Put32(head, kLinkAt, static_cast<uint32_t>(node.Next->PhysicalAddress));
        Put32(head, kBufferDescriptorAt, kNoBufferDescriptors);
        Put16(head, kByteCountAt, kEndOfFrameBit);
        PaxSetKernelMemory(node.Cb, 0, PAX_FQM_CB_BYTES);
        PaxCopyToKernelMemory(node.Cb, head, sizeof head);
        node.ByteCount = 0;
        node.LoadedLength = 0;
    }
    PrintCbCircle(handle);
    block->FirstCommandBlockNode = block->NextCommandBlockNode = block->CommandBlockList;
}

void _PaxFqmSetupReceiveStructures(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxFqmSetupReceiveStructures\n");
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (block == nullptr || block->ReceiveList == nullptr) return;
    for (uint32_t i = 0; i < block->ReceiveCount; ++i) {
        PaxFqmRxListNode& node = block->ReceiveList[i];
        uint8_t head[16] = {};
        Put16(head, kCommandAt, node.Next == block->ReceiveList ? PAX_FQM_CB_END_OF_LIST : 0);
        Put32(head, kLinkAt, static_cast<uint32_t>(node.Next->PhysicalAddress));
        Put32(head, kReservedAt, 0xFFFFFFFFu);
        Put16(head, kSizeAt, PAX_FQM_RFD_DATA_BYTES);
        PaxSetKernelMemory(node.Rfd, 0, PAX_FQM_RFD_BYTES);
        PaxCopyToKernelMemory(node.Rfd, head, sizeof head);
    }
    block->CurrentReceiveNode = block->ReceiveList;
}

// ---- Units --------------------------------------------------------------------------------------

PaxStatus _PaxFqmSetReceiveUnit(PaxAdapterHandle handle, bool enable) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (enable && !block->ReceiveUnitRunning) {
        if (block->ReceiveList == nullptr) return PAX_ADAPTER_START_REQUIRED;
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Enabling the receive unit\n");
        PaxStatus status = _PaxFqmIssueScbCommand(
            handle, PAX_FQM_RU_START, static_cast<uint32_t>(block->ReceiveList->PhysicalAddress));
        PaxSleepMilliseconds(kUnitSettleMs);
        const uint8_t state = RuState(handle);
        if (state == kRuReady) {
            block->ReceiveUnitRunning = 1;
        } else {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "RU did not start RuStatus = %02X\n",
                                 state);
            status = PAX_ADAPTER_START_REQUIRED;
        }
        return status;
    }
    if (!enable && block->ReceiveUnitRunning) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Stopping the receive unit\n");
        PaxStatus status = _PaxFqmIssueScbCommand(handle, PAX_FQM_RU_ABORT, 0);
        PaxSleepMilliseconds(kUnitSettleMs);
        if (RuState(handle) == kRuReady) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "RU did not stop\n");
            status = PAX_ADAPTER_START_REQUIRED;
        } else {
            block->ReceiveUnitRunning = 0;
        }
        return status;
    }
    return PAX_INVALID_ADAPTER_HANDLE;
}

PaxStatus _PaxFqmSetTransmitUnit(PaxAdapterHandle handle, bool enable) {
    if (!ValidHandle(handle)) return PAX_SUCCESS;
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (enable && !block->CommandUnitRunning) {
        if (!block->AdapterStarted)
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "_PaxFqmSetTransmitUnit: WARNING!!! AdapterStarted is FALSE!\n");
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Enabling the command unit!\n");
        return _PaxFqmIssueFirstCb(handle);
    }
    if (!enable) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Disabling the command unit!\n");
        const PaxStatus status = _PaxFqmExecuteCb(handle, nullptr, 0, _PaxFqmFillNopCb);
        block->CommandUnitRunning = 0;
        return status;
    }
    return PAX_SUCCESS;
}

void _PaxFqmRestartReceiveUnitIfNoResources(PaxAdapterHandle handle) {
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (block->CurrentReceiveNode == nullptr || RuState(handle) != kRuNoResources) return;
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "RNR at Rx pointers: RxToProcess=%8p\n",
                         static_cast<void*>(block->CurrentReceiveNode));
    _PaxFqmIssueScbCommand(handle, PAX_FQM_RU_START,
                           static_cast<uint32_t>(block->CurrentReceiveNode->PhysicalAddress));
}

namespace {

// The processed descriptor becomes the end of the list; the one before it no longer is.
void ReturnRfdToRfa(PaxFqmPrivateBlock* block) {
    PaxFqmRxListNode* node = block->CurrentReceiveNode;
    uint8_t head[16] = {};
    PaxCopyFromKernelMemory(head, node->Rfd, sizeof head);
    Put16(head, kStatusAt, 0);
    Put16(head, kCommandAt, PAX_FQM_CB_END_OF_LIST);
    Put32(head, kReservedAt, 0xFFFFFFFFu);
    Put16(head, kActualCountAt, 0);
    Put16(head, kSizeAt, PAX_FQM_RFD_DATA_BYTES);
    PaxCopyToKernelMemory(node->Rfd, head, sizeof head);
    uint8_t command[2] = {};
    PaxCopyToKernelMemory(static_cast<uint8_t*>(node->Previous->Rfd) + kCommandAt, command,
                          sizeof command);
}

}  // namespace

// ---- Transmit -----------------------------------------------------------------------------------

PaxStatus _PaxFqmFillTransmitCb(PaxAdapterHandle handle, uint8_t* block, const void* data,
                                uint32_t length) {
    PaxStatus status = PAX_SUCCESS;
    if (length > PAX_FQM_MAX_FRAME_SIZE) {
        length = PAX_FQM_MAX_FRAME_SIZE;
        status = PAX_PACKET_TOO_LARGE;
    }
    if (data != nullptr) std::memcpy(block + PAX_FQM_FRAME_OFFSET, data, length);
    Put16(block, kCommandAt, PAX_FQM_CB_TRANSMIT);
    Put32(block, kBufferDescriptorAt, kNoBufferDescriptors);
    Put16(block, kByteCountAt, static_cast<uint16_t>(length | kEndOfFrameBit));
    block[kThresholdAt] = static_cast<uint8_t>(length / 8);
    block[kDescriptorCountAt] = 1;
    _PaxFqmPrivate(handle)->NextCommandBlockNode->ByteCount = length;
    return status;
}

PaxStatus _PaxFqmFillNopCb(PaxAdapterHandle /*handle*/, uint8_t* block, const void* /*data*/,
                           uint32_t /*length*/) {
    Put16(block, kCommandAt, PAX_FQM_CB_NOP | PAX_FQM_CB_END_OF_LIST);
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmTransmitDataOnQueue(PaxAdapterHandle handle, uint32_t /*queue*/, const void* data,
                                     uint32_t length, uint32_t* /*status*/) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (data == nullptr) return PAX_INVALID_PARAMETER;
    // A frame longer than the controller sends is refused before anything goes out: cutting it
    // to 1518 bytes would put a frame the caller never wrote on the wire, whatever the status
    // said, and a bad request changes nothing.
    if (length > PAX_FQM_MAX_FRAME_SIZE) return PAX_PACKET_TOO_LARGE;
    TransmitFlagCommand(handle);
    if (_PaxFqmPrivate(handle)->CommandUnitRunning != 1) {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             "_PaxFqmTransmitData: PAX_ADAPTER_START_REQUIRED!!!\n");
        return PAX_ADAPTER_START_REQUIRED;
    }
    return _PaxFqmExecuteCb(handle, data, length, _PaxFqmFillTransmitCb);
}

PaxStatus _PaxFqmTransmitDataOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                               const void* data, uint32_t length, uint32_t polls,
                                               uint32_t* status) {
    PaxStatus result = _PaxFqmTransmitDataOnQueue(handle, queue, data, length, status);
    if (result != PAX_SUCCESS) return result;
    // The block just filled is the one before the next to send.
    PaxFqmCbListNode* sent = _PaxFqmPrivate(handle)->NextCommandBlockNode->Previous;
    for (uint32_t i = 0; i < polls; ++i) {
        if (Complete(sent->Cb)) return PAX_SUCCESS;
        PaxSleepMicroseconds(1);
    }
    return PAX_TRANSMIT_TIMEOUT;
}

PaxStatus _PaxFqmGetTransmitResourceCountOnQueue(PaxAdapterHandle handle, uint32_t /*queue*/,
                                                 uint32_t* count) {
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    PaxFqmCbListNode* send = block->NextCommandBlockNode;
    PaxFqmCbListNode*& cleanUp = block->FirstCommandBlockNode;
    if (send == nullptr || cleanUp == nullptr) {
        *count = 0;
        return PAX_SUCCESS;
    }
    // The newest completed block: the command unit may be suspended at it, so it stays.
    PaxFqmCbListNode* stop = send;
    while (stop != cleanUp) {
        stop = stop->Previous;
        if (Complete(stop->Cb)) break;
    }
    while (cleanUp != stop) {
        if (Complete(cleanUp->Cb)) block->Statistics[PAX_FQM_STAT_BYTES_SENT] += cleanUp->ByteCount;
        cleanUp->ByteCount = 0;
        ClearCb(cleanUp);
        cleanUp = cleanUp->Next;
    }
    uint32_t free = 0;
    for (PaxFqmCbListNode* node = send->Next; node != cleanUp && node != send; node = node->Next)
        ++free;
    *count = free;
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmGetTransmitResourceCount(PaxAdapterHandle handle, uint32_t* count) {
    return _PaxFqmGetTransmitResourceCountOnQueue(handle, 0, count);
}

PaxStatus _PaxFqmLoadPackets(PaxAdapterHandle handle, uint32_t /*queue*/, const void* data,
                             uint32_t dataLength, uint32_t frameSize, uint32_t* count) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (data == nullptr || count == nullptr || frameSize == 0 || frameSize > dataLength)
        return PAX_INVALID_PARAMETER;
    // The bound is the longest frame the transmit takes (see there), not the packet buffer.
    if (frameSize > PAX_FQM_MAX_FRAME_SIZE) return PAX_INVALID_PARAMETER;
    uint32_t free = 0;
    PaxGetTransmitResourceCount(handle, &free);
    *count = std::min(*count, free);
    PaxFqmCbListNode* node = _PaxFqmPrivate(handle)->NextCommandBlockNode;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t offset = 0;
    for (uint32_t i = 0; i < *count && node != nullptr; ++i, node = node->Next) {
        // A frame that would run past the data starts again at its beginning.
        if (offset >= dataLength || dataLength - offset < frameSize) offset = 0;
        std::memcpy(node->HostBuffer, bytes + offset, frameSize);
        node->LoadedLength = frameSize;
        offset += frameSize;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmTransmitPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                 uint32_t dataLength, uint32_t frameSize, uint32_t* count) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    if (data != nullptr) {
        const PaxStatus loaded = PaxLoadPackets(handle, queue, data, dataLength, frameSize, count);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Packet Count from PaxLoadPackets = %d\n",
                             static_cast<int>(*count));
        if (loaded != PAX_SUCCESS) return loaded;
    } else {
        uint32_t free = 0;
        PaxGetTransmitResourceCount(handle, &free);
        *count = std::min(*count, free);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Packet Count = %d\n", static_cast<int>(*count));
    }
    PaxStatus status = PAX_SUCCESS;
    PaxFqmCbListNode* node = _PaxFqmPrivate(handle)->NextCommandBlockNode;
    for (uint32_t i = 0; i < *count && node != nullptr; ++i) {
        PaxFqmCbListNode* loaded = node;
        node = node->Next;
        status = PaxTransmitData(handle, loaded->HostBuffer, loaded->LoadedLength, nullptr);
    }
    return status;
}

// ---- Receive ------------------------------------------------------------------------------------

PaxStatus _PaxFqmReceiveDataOnQueue(PaxAdapterHandle handle, uint32_t /*queue*/, void* buffer,
                                    uint32_t* length, uint32_t* endOfFrame) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (block->CurrentReceiveNode == nullptr) return PAX_ADAPTER_START_REQUIRED;
    uint8_t* rfd = static_cast<uint8_t*>(block->CurrentReceiveNode->Rfd);
    uint8_t head[PAX_FQM_FRAME_OFFSET] = {};
    PaxCopyFromKernelMemory(head, rfd, sizeof head);
    if ((Get16(head, kStatusAt) & PAX_FQM_CB_COMPLETE) == 0) {
        _PaxFqmRestartReceiveUnitIfNoResources(handle);
        return PAX_NO_RECEIVE_PENDING;
    }
    const uint16_t actual = Get16(head, kActualCountAt);
    const bool eof = (actual & kEndOfFrameBit) != 0;
    const PaxStatus result = eof && (actual & kCountValidBit) ? PAX_SUCCESS : PAX_HARDWARE_FAILURE;
    if (endOfFrame != nullptr) *endOfFrame = eof ? 1 : 0;
    const uint32_t received = std::min<uint32_t>(actual & kCountMask, PAX_FQM_RFD_DATA_BYTES);
    if (buffer != nullptr && length != nullptr && *length != 0) {
        *length = std::min(*length, received);
        PaxCopyFromKernelMemory(buffer, rfd + PAX_FQM_FRAME_OFFSET, *length);
    }
    block->Statistics[PAX_FQM_STAT_BYTES_RECEIVED] += received;
    ReturnRfdToRfa(block);
    _PaxFqmRestartReceiveUnitIfNoResources(handle);
    block->CurrentReceiveNode = block->CurrentReceiveNode->Next;
    return result;
}

PaxStatus _PaxFqmGetReceiveResourceCountOnQueue(PaxAdapterHandle handle, uint32_t /*queue*/,
                                                uint32_t* count) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    uint32_t ready = 0;
    PaxFqmRxListNode* node = block->CurrentReceiveNode;
    for (uint32_t i = 0; node != nullptr && i < block->ReceiveCount; ++i, node = node->Next) {
        if (!Complete(node->Rfd)) break;
        ++ready;
    }
    if (ready == 0 && block->CurrentReceiveNode != nullptr)
        _PaxFqmRestartReceiveUnitIfNoResources(handle);
    *count = ready;
    return PAX_SUCCESS;
}

// ---- Queue queries ------------------------------------------------------------------------------

PaxStatus _PaxFqmGetReceiveRingSize(PaxAdapterHandle handle, uint32_t* size) {
    if (!ValidHandle(handle) || size == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (_PaxFqmPrivate(handle)->ReceiveList == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    *size = _PaxFqmPrivate(handle)->ReceiveCount;
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmGetTransmitRingSize(PaxAdapterHandle handle, uint32_t* size) {
    if (!ValidHandle(handle) || size == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (_PaxFqmPrivate(handle)->CommandBlockList == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    *size = _PaxFqmPrivate(handle)->TransmitCount;
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmGetCurrentReceiveQueueInfo(PaxAdapterHandle handle, void* info) {
    if (info == nullptr) return PAX_INVALID_PARAMETER;
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (block->ReceiveList == nullptr) return PAX_ADAPTER_START_REQUIRED;
    std::memcpy(info, block->ReceiveList, sizeof(PaxFqmRxListNode));
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmGetCurrentTransmitQueueInfo(PaxAdapterHandle handle, void* info) {
    if (info == nullptr) return PAX_INVALID_PARAMETER;
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (block->CommandBlockList == nullptr) return PAX_ADAPTER_START_REQUIRED;
    std::memcpy(info, block->CommandBlockList, sizeof(PaxFqmCbListNode));
    return PAX_SUCCESS;
}

// ---- Statistics ---------------------------------------------------------------------------------

PaxStatus _PaxFqmGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t length) {
    if (!ValidHandle(handle)) return PAX_SUCCESS;
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    PaxStatus result = PAX_SUCCESS;
    if (block->AdapterStarted && block->StatisticsBlock != nullptr) {
        uint8_t dump[PAX_FQM_DUMP_READ_BYTES] = {};
        _PaxFqmIssueScbCommand(handle, PAX_FQM_CU_DUMP_AND_RESET, 0);
        PaxSleepMilliseconds(kDumpWaitMs);
        PaxCopyFromKernelMemory(dump, block->StatisticsBlock, sizeof dump);
        if (Get16(dump, PAX_FQM_DUMP_COMPLETE_OFFSET) == PAX_FQM_DUMP_RESET_COMPLETE) {
            const uint8_t cleared[4] = {};
            PaxCopyToKernelMemory(
                static_cast<uint8_t*>(block->StatisticsBlock) + PAX_FQM_DUMP_COMPLETE_OFFSET,
                cleared, sizeof cleared);
            // Each dump counter is added once.
            for (uint32_t i = 0; i < kDumpCounters; ++i) block->Statistics[i] += Get32(dump, 4 * i);
        }
    } else {
        result = PAX_ADAPTER_START_REQUIRED;
    }
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    if (length < PAX_FQM_STATISTICS_BYTES) return PAX_NOT_ENOUGH_SPACE;
    std::memcpy(buffer, block->Statistics, PAX_FQM_STATISTICS_BYTES);
    return result;
}

PaxStatus _PaxFqmClearAdapterStatistics(PaxAdapterHandle handle) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxUpdatePacketCounts(handle, 1, 1);
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    std::memset(block->Statistics, 0, sizeof block->Statistics);
    if (block->StatisticsBlock != nullptr)
        PaxSetKernelMemory(block->StatisticsBlock, 0, PAX_FQM_DUMP_READ_BYTES);
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmUpdatePacketCounts(PaxAdapterHandle handle, uint32_t /*transmit*/,
                                    uint32_t /*receive*/) {
    _PaxFqmGetAdapterStatistics(handle, nullptr, 0);
    return PAX_SUCCESS;
}

uint32_t _PaxFqmGetHwStatFailures(PaxAdapterHandle handle) {
    _PaxFqmUpdatePacketCounts(handle, 0, 0);
    const PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (block == nullptr) return 0;
    return static_cast<uint32_t>(block->Statistics[kCrcErrors]) +
           static_cast<uint32_t>(block->Statistics[kAlignmentErrors]);
}
