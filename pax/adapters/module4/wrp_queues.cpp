// The iWARP family's control queue pair and queue set-up, and the start, stop and reset of the
// adapter. The adapter makes its own queues: the host writes control work requests into the
// control ring, rings the doorbell and reads the answer from the control completion queue
// (and, once it exists, the event that announces it on the completion-event queue).
#include "pax/adapters/module4/wrp_queues.h"

#include <cstring>

#include "pax/adapters/module4/wrp_eeprom.h"
#include "pax/adapters/module4/wrp_i.h"
#include "pax/adapters/module4/wrp_phy.h"
#include "pax/adapters/module4/wrp_txrx.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kWords = PAX_WRP_WORK_REQUEST_BYTES / 4;
constexpr uint32_t kStatusPolls = 10;
constexpr uint32_t kStatusPollMs = 10;
// The NIC id of port 0 and of any other port.
constexpr uint32_t kNicIdPort0 = 16;
constexpr uint32_t kNicIdOther = 18;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

uint32_t PortOf(const PaxWrpPrivateBlock* block) {
    return block->Port;
}

uint64_t Address(const void* pointer) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

void Put64(uint32_t* words, uint32_t index, uint64_t value) {
    words[index] = static_cast<uint32_t>(value);
    words[index + 1] = static_cast<uint32_t>(value >> 32);
}

uint64_t Get64(const uint32_t* words, uint32_t index) {
    return uint64_t{words[index]} | uint64_t{words[index + 1]} << 32;
}

void WriteIndirect(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxWriteIndirectRegister32(handle, offset, value);
}

// Polls the creation status of queue `id` for `bit`, 10 times 10 ms apart.
bool WaitQueueStatus(PaxAdapterHandle handle, uint32_t id, uint32_t bit) {
    for (uint32_t i = 0; i < kStatusPolls; ++i) {
        uint32_t value = 0;
        _PaxWrpReadIndirectRegister(handle, PAX_WRP_QUEUE_STATUS + 8 * id, &value);
        if ((value & bit) != 0) return true;
        PaxSleepMilliseconds(kStatusPollMs);
    }
    return false;
}

// Writes one control work request at the control ring index and rings the control doorbell.
// False (nothing posted) when the control queue pair has no ring.
bool PostControlRequest(PaxAdapterHandle handle, const uint32_t* words) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    if (block->ControlRing == nullptr) return false;
    auto* slot = static_cast<uint8_t*>(block->ControlRing) +
                 block->ControlRingIndex * PAX_WRP_WORK_REQUEST_BYTES;
    PaxCopyToKernelMemory(slot, words, PAX_WRP_WORK_REQUEST_BYTES);
    block->ControlRingIndex = (block->ControlRingIndex + 1) % PAX_WRP_CONTROL_RING_SIZE;
    PaxWriteMacRegister32(handle, PAX_WRP_WORK_DOORBELL,
                          PortOf(block) | 0x1000000u | PAX_WRP_DOORBELL_SEND);
    return true;
}

void FreeCompletionQueue(PaxWrpCompletionQueue* cq) {
    _PaxWrpFreeDma(&cq->Ring, &cq->RingPhysical);
    _PaxWrpFreeDma(&cq->Context, &cq->ContextPhysical);
}

void FreeQueuePairRings(PaxWrpQueuePair* qp) {
    _PaxWrpFreeDma(&qp->SendRing, &qp->SendRingPhysical);
    _PaxWrpFreeDma(&qp->ReceiveRing, &qp->ReceiveRingPhysical);
    _PaxWrpFreeDma(&qp->Context, &qp->ContextPhysical);
}

void FreeControlQueuePair(PaxWrpPrivateBlock* block) {
    _PaxWrpFreeDma(&block->ControlRing, &block->ControlRingPhysical);
    _PaxWrpFreeDma(&block->ControlContext, &block->ControlContextPhysical);
    block->ControlRingIndex = 0;
}

// A completion-queue request: create (opcode 0x03) and destroy (0x05) carry the same fields.
void CompletionQueueRequest(const PaxWrpCompletionQueue* cq, uint32_t w0, uint32_t eventQueueId,
                            uint32_t* words) {
    std::memset(words, 0, PAX_WRP_WORK_REQUEST_BYTES);
    words[0] = w0;
    words[1] = cq->Id | eventQueueId << 16;
    Put64(words, 2, Address(cq->Context));
    Put64(words, 6, cq->RingPhysical);
    Put64(words, 8, _PaxWrpCompletionContext(cq->Context));
}

void EventQueueRequest(const PaxWrpPrivateBlock* block, uint32_t w0, uint32_t* words) {
    std::memset(words, 0, PAX_WRP_WORK_REQUEST_BYTES);
    words[0] = w0;
    words[1] = PAX_WRP_EVENT_RING_SIZE;
    Put64(words, 2, Address(block->CompletionQueues[0].Context));
    Put64(words, 6, block->EventQueue->RingPhysical);
}

// Only the NIC id and above name a NIC queue pair.
bool BadQueuePairId(const PaxWrpPrivateBlock* block, uint32_t id) {
    if (id >= _PaxWrpNicQueuePairId(block)) return false;
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE, "Bad QP id %d\n", id);
    return true;
}

void ReadLinkStatus(PaxAdapterHandle handle) {
    _PaxWrpReadIndirect(handle, PAX_WRP_LINK_STATUS);
    _PaxWrpReadIndirect(handle, PAX_WRP_LINK_STATUS + PAX_WRP_PORT_STRIDE);
}

}  // namespace

// ---- Shared helpers ---------------------------------------------------------------------------

PaxWrpPrivateBlock* _PaxWrpBlock(PaxAdapterHandle handle) {
    return static_cast<PaxWrpPrivateBlock*>(Adapter(handle)->PrivateData);
}

void* _PaxWrpAllocateDma(uint32_t size, uint64_t* physical) {
    void* block =
        PaxAllocateKernelMemory(size, PAX_WRP_RING_ALIGNMENT, physical, __FILE__, __LINE__);
    if (block != nullptr) PaxSetKernelMemory(block, 0, size);
    return block;
}

void _PaxWrpFreeDma(void** block, uint64_t* physical) {
    if (*block != nullptr) PaxFreeKernelMemory(*block, __FILE__, __LINE__);
    *block = nullptr;
    if (physical != nullptr) *physical = 0;
}

void _PaxWrpSetIndirectBit(PaxAdapterHandle handle, uint32_t offset, uint32_t bit) {
    WriteIndirect(handle, offset, _PaxWrpReadIndirect(handle, offset) | 1u << bit);
}

uint32_t _PaxWrpReadIndirect(PaxAdapterHandle handle, uint32_t offset) {
    uint32_t value = 0;
    PaxReadIndirectRegister32(handle, offset, &value);
    return value;
}

uint32_t _PaxWrpNicQueuePairId(const PaxWrpPrivateBlock* block) {
    return PortOf(block) == 0 ? kNicIdPort0 : kNicIdOther;
}

uint32_t _PaxWrpGetCqIndex(const PaxWrpPrivateBlock* block, uint32_t queueId) {
    const uint32_t nic = _PaxWrpNicQueuePairId(block);
    return queueId < nic ? 0 : queueId - nic + 1;
}

uint64_t _PaxWrpCompletionContext(const void* contextBlock) {
    return Address(contextBlock) >> 1;
}

PaxStatus _PaxWrpArmCq(PaxAdapterHandle handle, uint32_t queueId, uint32_t count) {
    return PaxWriteMacRegister32(
        handle, PAX_WRP_COMPLETION_DOORBELL,
        PAX_WRP_COMPLETION_DOORBELL_ARM | count << 16 | (queueId & 0x7FFF));
}

// ---- Completions ------------------------------------------------------------------------------

PaxStatus _PaxWrpCheckControlCompletion(PaxAdapterHandle handle, uint32_t queueId, uint32_t opcode,
                                        uint8_t skipEvent, uint64_t* context) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    PaxWrpEventQueue* eq = block->EventQueue;
    PaxWrpCompletionQueue* cq = &block->CompletionQueues[0];
    PaxSleepMilliseconds(1);
    if (cq->Ring == nullptr) return PAX_INITIALIZATION_FAILED;
    if (skipEvent == 0) {
        if (eq == nullptr || eq->Ring == nullptr) return PAX_INITIALIZATION_FAILED;
        auto* entry = static_cast<uint8_t*>(eq->Ring) + eq->Index * PAX_WRP_EVENT_BYTES;
        uint64_t event = 0;
        PaxCopyFromKernelMemory(&event, entry, sizeof event);
        if ((event & PAX_WRP_EVENT_VALID) == 0) return PAX_INITIALIZATION_FAILED;
        event &= ~PAX_WRP_EVENT_VALID;
        if (event != _PaxWrpCompletionContext(cq->Context)) return PAX_INITIALIZATION_FAILED;
        PaxCopyToKernelMemory(entry, &event, sizeof event);
        eq->Index = (eq->Index + 1) % PAX_WRP_EVENT_RING_SIZE;
    }
    uint32_t words[PAX_WRP_CONTROL_CQE_BYTES / 4] = {};
    auto* entry = static_cast<uint8_t*>(cq->Ring) + cq->Head * PAX_WRP_CONTROL_CQE_BYTES;
    PaxCopyFromKernelMemory(words, entry, sizeof words);
    const bool done = (words[7] & 0x80000000u) != 0 && words[6] == 0 && (words[7] & 0x100) != 0 &&
                      (words[7] & 0x3F) == opcode;
    if (!done) return PAX_INITIALIZATION_FAILED;
    cq->Head = (cq->Head + 1) % PAX_WRP_CONTROL_CQ_SIZE;
    const uint64_t returned = Get64(words, 2);
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "QP ID in check completion for Control WQE %d\n",
                         words[5]);
    PaxPrintDebugMessage(
        PAX_DEBUG_DIAGNOSTIC,
        "Completion context in the CQE for Create Completion NIC QP  HIGH %x  LOW %x\n",
        static_cast<uint32_t>(returned >> 32), static_cast<uint32_t>(returned));
    if (context != nullptr) *context = returned;
    PaxWriteMacRegister32(handle, PAX_WRP_COMPLETION_DOORBELL, queueId | 0x20010000u);
    return PAX_SUCCESS;
}

void _PaxWrpDrainCeq(PaxAdapterHandle handle) {
    PaxWrpEventQueue* eq = _PaxWrpBlock(handle)->EventQueue;
    if (eq == nullptr || eq->Ring == nullptr) return;
    for (;;) {
        PaxSleepMilliseconds(1);
        auto* entry = static_cast<uint8_t*>(eq->Ring) + eq->Index * PAX_WRP_EVENT_BYTES;
        uint64_t event = 0;
        PaxCopyFromKernelMemory(&event, entry, sizeof event);
        if ((event & PAX_WRP_EVENT_VALID) == 0) return;
        event &= ~PAX_WRP_EVENT_VALID;
        PaxCopyToKernelMemory(entry, &event, sizeof event);
        eq->Index = (eq->Index + 1) % PAX_WRP_EVENT_RING_SIZE;
    }
}

// ---- Queue creation and destruction -----------------------------------------------------------

PaxStatus _PaxWrpCreateCqp(PaxAdapterHandle handle, uint32_t port) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    FreeControlQueuePair(block);
    block->ControlContext = _PaxWrpAllocateDma(16, &block->ControlContextPhysical);
    block->ControlRing = _PaxWrpAllocateDma(PAX_WRP_CONTROL_RING_SIZE * PAX_WRP_WORK_REQUEST_BYTES,
                                            &block->ControlRingPhysical);
    if (block->ControlContext == nullptr || block->ControlRing == nullptr) {
        FreeControlQueuePair(block);
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    uint32_t context[4] = {0x400, 0, 0, 0};
    Put64(context, 2, block->ControlRingPhysical);
    PaxCopyToKernelMemory(block->ControlContext, context, sizeof context);
    _PaxWrpWriteIndirectRegister(handle, 8 * port + 4,
                                 static_cast<uint32_t>(block->ControlContextPhysical >> 32));
    _PaxWrpWriteIndirectRegister(handle, 8 * port,
                                 static_cast<uint32_t>(block->ControlContextPhysical));
    if (WaitQueueStatus(handle, port, PAX_WRP_CONTROL_QP_READY)) return PAX_SUCCESS;
    FreeControlQueuePair(block);
    return PAX_TIMEOUT_ERROR;
}

PaxStatus _PaxWrpCreateCq(PaxAdapterHandle handle, uint32_t queueId, uint32_t eventQueueId) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    const uint32_t record = _PaxWrpGetCqIndex(block, queueId);
    if (block->CompletionQueues == nullptr || record > 1) return PAX_RESOURCE_UNAVAILABLE;
    PaxWrpCompletionQueue* cq = &block->CompletionQueues[record];
    const uint32_t size = record == 0 ? PAX_WRP_CONTROL_CQ_SIZE : PAX_WRP_NIC_CQ_SIZE;
    const uint32_t entryBytes = record == 0 ? PAX_WRP_CONTROL_CQE_BYTES : PAX_WRP_NIC_CQE_BYTES;
    _PaxWrpFreeDma(&cq->Ring, &cq->RingPhysical);
    cq->Ring = _PaxWrpAllocateDma(size * entryBytes, &cq->RingPhysical);
    if (cq->Ring == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    cq->Size = size;
    cq->Head = 0;
    cq->EventQueue = block->EventQueue;
    cq->Id = queueId;
    if (cq->Context == nullptr) cq->Context = _PaxWrpAllocateDma(32, &cq->ContextPhysical);
    if (cq->Context == nullptr) {
        FreeCompletionQueue(cq);
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    uint8_t context[32] = {};
    const uint16_t tag = static_cast<uint16_t>(queueId << 8 | 1);
    std::memcpy(context + 4, &tag, 2);
    const uint16_t size16 = static_cast<uint16_t>(size);
    std::memcpy(context + 8, &size16, 2);
    std::memcpy(context + 16, &cq->RingPhysical, 8);
    const uint64_t completionContext = _PaxWrpCompletionContext(cq->Context);
    std::memcpy(context + 24, &completionContext, 8);
    PaxCopyToKernelMemory(cq->Context, context, sizeof context);

    uint32_t words[kWords];
    CompletionQueueRequest(cq, PAX_WRP_OP_CREATE_CQ | 0x400 | size << 16, eventQueueId, words);
    if (!PostControlRequest(handle, words)) {
        FreeCompletionQueue(cq);
        return PAX_INITIALIZATION_FAILED;
    }
    if (queueId == PortOf(block))
        return WaitQueueStatus(handle, queueId, PAX_WRP_OWN_CQ_READY) ? PAX_SUCCESS
                                                                      : PAX_TIMEOUT_ERROR;
    const PaxStatus status =
        _PaxWrpCheckControlCompletion(handle, PortOf(block), PAX_WRP_OP_CREATE_CQ, 0, nullptr);
    if (status != PAX_SUCCESS) FreeCompletionQueue(cq);
    return status;
}

PaxStatus _PaxWrpDestroyCq(PaxAdapterHandle handle, uint32_t queueId, uint32_t eventQueueId) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    const uint32_t record = _PaxWrpGetCqIndex(block, queueId);
    if (block->CompletionQueues == nullptr || record > 1) return PAX_SUCCESS;
    PaxWrpCompletionQueue* cq = &block->CompletionQueues[record];
    // A queue that was never made is not destroyed.
    if (cq->Context == nullptr || cq->Ring == nullptr) return PAX_SUCCESS;
    uint32_t words[kWords];
    CompletionQueueRequest(cq, PAX_WRP_OP_DESTROY_CQ | 0x200400, eventQueueId, words);
    PaxStatus status = PAX_SUCCESS;
    if (PostControlRequest(handle, words) && queueId != PortOf(block))
        status =
            _PaxWrpCheckControlCompletion(handle, PortOf(block), PAX_WRP_OP_DESTROY_CQ, 0, nullptr);
    FreeCompletionQueue(cq);
    return status;
}

PaxStatus _PaxWrpCreateCeq(PaxAdapterHandle handle, uint32_t id) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    PaxWrpEventQueue* eq = block->EventQueue;
    if (eq == nullptr || eq->Ring == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    if (eq->Context == nullptr) eq->Context = _PaxWrpAllocateDma(16, &eq->ContextPhysical);
    if (eq->Context == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    uint32_t context[4] = {0x80000020u, 0, 0, 0};
    Put64(context, 2, eq->RingPhysical);
    PaxCopyToKernelMemory(eq->Context, context, sizeof context);
    uint32_t words[kWords];
    EventQueueRequest(block, PAX_WRP_OP_CREATE_CEQ | 0x4000 | id << 8, words);
    if (!PostControlRequest(handle, words)) {
        _PaxWrpFreeDma(&eq->Context, &eq->ContextPhysical);
        return PAX_INITIALIZATION_FAILED;
    }
    const bool ready = WaitQueueStatus(handle, id, PAX_WRP_EVENT_QUEUE_READY);
    PaxStatus status = _PaxWrpCheckControlCompletion(handle, id, PAX_WRP_OP_CREATE_CEQ, 1, nullptr);
    if (!ready) status = PAX_TIMEOUT_ERROR;
    if (status != PAX_SUCCESS) _PaxWrpFreeDma(&eq->Context, &eq->ContextPhysical);
    return status;
}

PaxStatus _PaxWrpDestroyCeq(PaxAdapterHandle handle, uint32_t id) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    PaxWrpEventQueue* eq = block->EventQueue;
    if (eq == nullptr || eq->Context == nullptr) return PAX_SUCCESS;
    uint32_t words[kWords];
    EventQueueRequest(block, PAX_WRP_OP_DESTROY_CEQ | id << 8, words);
    PostControlRequest(handle, words);
    PaxSleepMilliseconds(10);
    _PaxWrpFreeDma(&eq->Context, &eq->ContextPhysical);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpCreateNicQp(PaxAdapterHandle handle, uint32_t id) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    if (BadQueuePairId(block, id)) return PAX_INITIALIZATION_FAILED;
    PaxWrpQueuePair* qp = block->QueuePairs;
    if (qp == nullptr || block->CompletionQueues == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    const uint32_t ringBytes = PAX_WRP_QP_RING_SIZE * PAX_WRP_WORK_REQUEST_BYTES;
    FreeQueuePairRings(qp);
    qp->SendRing = _PaxWrpAllocateDma(ringBytes, &qp->SendRingPhysical);
    qp->ReceiveRing = _PaxWrpAllocateDma(ringBytes, &qp->ReceiveRingPhysical);
    qp->Context = _PaxWrpAllocateDma(24, &qp->ContextPhysical);
    if (qp->SendRing == nullptr || qp->ReceiveRing == nullptr || qp->Context == nullptr) {
        FreeQueuePairRings(qp);
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    qp->SendRingSize = PAX_WRP_QP_RING_SIZE;
    qp->ReceiveRingSize = PAX_WRP_QP_RING_SIZE;
    qp->SendCompletionQueue = &block->CompletionQueues[1];
    qp->ReceiveCompletionQueue = &block->CompletionQueues[1];
    qp->PciFunction = PortOf(block);
    qp->Id = id;
    uint32_t context[6] = {PortOf(block) << 12 | 0x500, 0, 0, 0, 0, 0};
    Put64(context, 2, qp->SendRingPhysical);
    Put64(context, 4, qp->ReceiveRingPhysical);
    PaxCopyToKernelMemory(qp->Context, context, sizeof context);

    uint32_t words[kWords] = {};
    words[0] = 0x200000 | 0x50000 | 0x8000 | PAX_WRP_OP_CREATE_QP;
    words[1] = id;
    Put64(words, 2, Address(block->CompletionQueues[1].Context));
    Put64(words, 6, qp->ContextPhysical);
    PaxStatus status = PAX_INITIALIZATION_FAILED;
    if (PostControlRequest(handle, words))
        status =
            _PaxWrpCheckControlCompletion(handle, PortOf(block), PAX_WRP_OP_CREATE_QP, 0, nullptr);
    if (status != PAX_SUCCESS) FreeQueuePairRings(qp);
    return status;
}

PaxStatus _PaxWrpDestroyNicQp(PaxAdapterHandle handle, uint32_t id) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    if (BadQueuePairId(block, id)) return PAX_SUCCESS;
    PaxWrpQueuePair* qp = block->QueuePairs;
    if (qp == nullptr || block->CompletionQueues == nullptr || qp->Context == nullptr)
        return PAX_SUCCESS;
    uint32_t words[kWords] = {};
    words[0] = 0x50000 | PAX_WRP_OP_DESTROY_QP;
    words[1] = id;
    Put64(words, 2, Address(block->CompletionQueues[0].Context));
    Put64(words, 6, qp->ContextPhysical);
    PaxStatus status = PAX_INITIALIZATION_FAILED;
    if (PostControlRequest(handle, words))
        status =
            _PaxWrpCheckControlCompletion(handle, PortOf(block), PAX_WRP_OP_DESTROY_QP, 0, nullptr);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "Completion for Destroy QP WQE errored out\n");
    FreeQueuePairRings(qp);
    return status;
}

// ---- The records ------------------------------------------------------------------------------

PaxStatus _PaxWrpAllocateControlStructures(PaxAdapterHandle handle, uint32_t /*record*/) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    block->EventQueue = static_cast<PaxWrpEventQueue*>(
        PaxAllocateMemory(sizeof(PaxWrpEventQueue), __FILE__, __LINE__));
    if (block->EventQueue != nullptr) {
        std::memset(block->EventQueue, 0, sizeof(PaxWrpEventQueue));
        block->EventQueue->Ring = _PaxWrpAllocateDma(PAX_WRP_EVENT_RING_SIZE * PAX_WRP_EVENT_BYTES,
                                                     &block->EventQueue->RingPhysical);
        block->EventQueue->RingSize = PAX_WRP_EVENT_RING_SIZE;
    }
    block->CompletionQueues = static_cast<PaxWrpCompletionQueue*>(
        PaxAllocateMemory(2 * sizeof(PaxWrpCompletionQueue), __FILE__, __LINE__));
    if (block->CompletionQueues != nullptr)
        std::memset(block->CompletionQueues, 0, 2 * sizeof(PaxWrpCompletionQueue));
    block->QueuePairs = static_cast<PaxWrpQueuePair*>(
        PaxAllocateMemory(sizeof(PaxWrpQueuePair), __FILE__, __LINE__));
    if (block->QueuePairs != nullptr) std::memset(block->QueuePairs, 0, sizeof(PaxWrpQueuePair));
    if (block->EventQueue == nullptr || block->EventQueue->Ring == nullptr ||
        block->CompletionQueues == nullptr || block->QueuePairs == nullptr) {
        _PaxWrpFreeControlStructures(handle);
        return PAX_INITIALIZATION_FAILED;
    }
    PaxStatus status = _PaxWrpAllocateTransmitResources(handle, 0xFFFFFFFFu, 0);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "PaxWrpStartAdapter failed to allocate TX resources\n");
        return status;
    }
    status = _PaxWrpAllocateAllReceiveResources(handle, 0xFFFFFFFFu, 0);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "PaxWrpStartAdapter failed to allocate RX resources\n");
    return status;
}

void _PaxWrpResetControlStructures(PaxAdapterHandle handle) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    // What a start left behind (one that failed half-way is not torn down) is given back here
    // rather than lost when the records are cleared.
    if (PaxWrpEventQueue* eq = block->EventQueue) {
        if (eq->Ring != nullptr)
            PaxSetKernelMemory(eq->Ring, 0, PAX_WRP_EVENT_RING_SIZE * PAX_WRP_EVENT_BYTES);
        eq->Index = 0;
        _PaxWrpFreeDma(&eq->Context, &eq->ContextPhysical);
    }
    if (block->CompletionQueues != nullptr) {
        for (uint32_t i = 0; i < 2; ++i) FreeCompletionQueue(&block->CompletionQueues[i]);
        std::memset(block->CompletionQueues, 0, 2 * sizeof(PaxWrpCompletionQueue));
    }
    if (PaxWrpQueuePair* qp = block->QueuePairs) {
        FreeQueuePairRings(qp);
        qp->CleanIndex = 0;
        qp->Pending = 0;
        qp->SendRingSize = 0;
        qp->SendIndex = 0;
        qp->SendCompletionQueue = nullptr;
        qp->ReceiveRingSize = 0;
        qp->ReceiveIndex = 0;
        qp->ReceiveCompletionQueue = nullptr;
    }
}

void _PaxWrpDestroyControlStructures(PaxAdapterHandle handle) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    const uint32_t port = PortOf(block);
    const uint32_t nic = _PaxWrpNicQueuePairId(block);
    _PaxWrpDestroyNicQp(handle, nic);
    _PaxWrpDestroyCq(handle, nic, port);
    _PaxWrpDestroyCq(handle, port, port);
    _PaxWrpDestroyCeq(handle, port);
    FreeControlQueuePair(block);
}

void _PaxWrpFreeControlStructures(PaxAdapterHandle handle) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    _PaxWrpFreeTransmitResources(handle);
    _PaxWrpFreeReceiveResources(handle);
    FreeControlQueuePair(block);
    if (PaxWrpEventQueue* eq = block->EventQueue) {
        _PaxWrpFreeDma(&eq->Ring, &eq->RingPhysical);
        _PaxWrpFreeDma(&eq->Context, &eq->ContextPhysical);
        PaxFreeAllocatedMemory(eq, __FILE__, __LINE__);
        block->EventQueue = nullptr;
    }
    if (block->CompletionQueues != nullptr) {
        for (uint32_t i = 0; i < 2; ++i) FreeCompletionQueue(&block->CompletionQueues[i]);
        PaxFreeAllocatedMemory(block->CompletionQueues, __FILE__, __LINE__);
        block->CompletionQueues = nullptr;
    }
    if (block->QueuePairs != nullptr) {
        FreeQueuePairRings(block->QueuePairs);
        PaxFreeAllocatedMemory(block->QueuePairs, __FILE__, __LINE__);
        block->QueuePairs = nullptr;
    }
}

// ---- Start, stop and reset --------------------------------------------------------------------

PaxStatus PaxWrpStartAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = Adapter(handle);
    if ((adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) == 0 || adapter->Started != 0)
        return PAX_SUCCESS;
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    PaxStatus status = PAX_SUCCESS;
    if (block->QueuePairs == nullptr) status = _PaxWrpAllocateControlStructures(handle, 0);
    if (status != PAX_SUCCESS) return status;
    const uint32_t port = PortOf(block);
    const uint32_t nic = _PaxWrpNicQueuePairId(block);
    _PaxWrpResetControlStructures(handle);
    status = _PaxWrpCreateCqp(handle, port);
    if (status == PAX_SUCCESS) status = _PaxWrpCreateCq(handle, port, port);
    if (status == PAX_SUCCESS) {
        _PaxWrpArmCq(handle, port, PAX_WRP_CONTROL_CQ_SIZE);
        status = _PaxWrpCreateCeq(handle, port);
    }
    if (status == PAX_SUCCESS) status = _PaxWrpCreateCq(handle, nic, port);
    if (status == PAX_SUCCESS) status = _PaxWrpCreateNicQp(handle, nic);
    if (status != PAX_SUCCESS) return status;
    block->TxQueueCount = 1;
    block->RxQueueCount = 1;

    adapter->Started = 1;
    _PaxWrpSetupReceiveFilters(handle);
    PaxPrintDebugMessage(
        PAX_DEBUG_ADAPTER_RESET,
        "Setting up tx/rx resources and programming HW descriptor ring locations\n");
    status = _PaxWrpPostReceiveBuffers(handle);
    if (status == PAX_SUCCESS) {
        _PaxWrpDrainCeq(handle);
        _PaxWrpArmCq(handle, nic, PAX_WRP_NIC_CQ_SIZE);
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "PaxWrpStartAdapter setup TX and RX resources failed\n");
    }
    return status;
}

PaxStatus _PaxWrpStopAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t bank = PAX_WRP_PORT_BANK + PAX_WRP_PORT_STRIDE * PortOf(_PaxWrpBlock(handle));
    WriteIndirect(handle, bank, 0);
    WriteIndirect(handle, bank + PAX_WRP_RECEIVE_ENABLE, 0);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpResetAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    PaxStopAdapter(handle);
    if ((adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) == 0) return PAX_SUCCESS;
    bool full = true;
    if (adapter->Started != 0) {
        full = false;
        _PaxWrpDestroyControlStructures(handle);
        adapter->Started = 0;
    }
    _PaxWrpResetMac(handle);
    bool notReady = false;
    if (block->HardwareReinitRequest != 0 || full) {
        if (_PaxWrpReadIndirect(handle, PAX_WRP_READY_FOR_INIT) == PAX_WRP_READY_VALUE)
            _PaxWrpInitializeHardware(handle);
        else
            notReady = true;
        _PaxWrpResetPhy(handle);
        block->HardwareReinitRequest = 0;
    }
    ReadLinkStatus(handle);
    const PaxStatus status = PaxStartAdapter(handle);
    return notReady ? PAX_INITIALIZATION_FAILED : status;
}

// ---- Register sequences -----------------------------------------------------------------------

void _PaxWrpSetupReceiveFilters(PaxAdapterHandle handle) {
    const uint32_t p = PortOf(_PaxWrpBlock(handle));
    WriteIndirect(handle, 0x6000, 0x44);
    _PaxWrpSetIndirectBit(handle, 0x6010, p);
    uint8_t mac[6] = {};
    _PaxWrpReadAdapterMacAddress(handle, mac);
    WriteIndirect(handle, 0x6200,
                  uint32_t{mac[2]} << 24 | uint32_t{mac[3]} << 16 | uint32_t{mac[4]} << 8 | mac[5]);
    WriteIndirect(handle, 0x6204, uint32_t{mac[0]} << 8 | mac[1] | 0x100000);
    _PaxWrpSetIndirectBit(handle, 0x6030, p);
    WriteIndirect(handle, 0x6000, 0x44);
    WriteIndirect(handle, 0x6070, 0);
    WriteIndirect(handle, 0x6078, 0);
    for (uint32_t offset : {0x6010u, 0x6020u, 0x6028u, 0x6018u})
        _PaxWrpSetIndirectBit(handle, offset, p);
    WriteIndirect(handle, 0x6070, 0);
    WriteIndirect(handle, 0x6078, 0);
    _PaxWrpSetIndirectBit(handle, 0x6010, p);
}

void _PaxWrpInitializeHardware(PaxAdapterHandle handle) {
    const PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    const uint32_t p = PortOf(block);
    WriteIndirect(handle, 0x5004, 0x10001);
    uint32_t reset = 0;
    PaxReadMacRegister32(handle, PAX_WRP_RESET_CONTROL, &reset);
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Reset register val %x\n", reset);
    if (block->PhyType == 1) {
        WriteIndirect(handle, 0x2834, 0xFF);
        WriteIndirect(handle, 0x2A34, 0xFF);
    }
    WriteIndirect(handle, p == 0 ? 0x2838 : 0x2A38, 0x11110000);
    const uint32_t bank = PAX_WRP_PORT_BANK + PAX_WRP_PORT_STRIDE * p;
    const uint32_t values[5] = {1, 0x15, 0xFFFF, 1, 0x3C1};
    for (uint32_t i = 0; i < 5; ++i) WriteIndirect(handle, bank + 4 * i, values[i]);
    WriteIndirect(handle, 0x8E8, 0x81800000);
    for (uint32_t offset : {0x5008u, 0x5010u, 0x5018u, 0x5020u})
        WriteIndirect(handle, offset, 0x1F1F1F1F);
    WriteIndirect(handle, 0x10C8, 3);
    WriteIndirect(handle, 0x60C0, 0x28E);
    WriteIndirect(handle, 0x60B8, 3);
    WriteIndirect(handle, 0x60C8, 0x20);
}

void _PaxWrpResetMac(PaxAdapterHandle handle) {
    const PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    const uint32_t p = PortOf(block);
    uint32_t value = 0;
    PaxReadMacRegister32(handle, PAX_WRP_RESET_CONTROL, &value);
    if (block->PhyType == 1)
        value = 0xB0EE2840;
    else
        value &= (value & 0x100) != 0 ? 0xFFCCFFFFu : 0xFFEEFFFFu;
    PaxWriteMacRegister32(handle, PAX_WRP_RESET_CONTROL, value);
    const uint32_t control = 0x2808 + PAX_WRP_PORT_STRIDE * p;
    _PaxWrpSetIndirectBit(handle, control, 0);
    WriteIndirect(handle, control, _PaxWrpReadIndirect(handle, control) & ~1u);
    PaxReadMacRegister32(handle, PAX_WRP_RESET_CONTROL, &value);
    PaxWriteMacRegister32(handle, PAX_WRP_RESET_CONTROL, value | (p == 0 ? 0x1Du : 0x2Du));
    PaxSleepMilliseconds(1);
    ReadLinkStatus(handle);
}
