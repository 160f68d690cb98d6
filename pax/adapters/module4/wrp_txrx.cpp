// The iWARP family's statistics and its transmit/receive path: frames go out through send work
// requests of the NIC queue pair and come in through its receive work requests; both complete
// on the NIC completion queue, each completion announced by an event on the completion-event
// queue.
#include "pax/adapters/module4/wrp_txrx.h"

#include <cstring>

#include "pax/adapters/module4/wrp_i.h"
#include "pax/adapters/module4/wrp_queues.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"

namespace {

// One counter of the record: its register (offset in port 0's bank) and, for a 64-bit counter,
// its high half; 0 when it has one register.
struct Counter {
    uint32_t index;
    uint32_t low;
    uint32_t high;
};

// The counters UpdatePacketCounts adds for transmitted frames (also into total 12) and for
// received frames (also into total 11), and the rest GetAdapterStatistics adds.
constexpr Counter kTransmitCounters[] = {{14, 0x2108, 0x210C}, {18, 0x2118, 0}, {15, 0x2138, 0}};
constexpr Counter kReceiveCounters[] = {{2, 0x2144, 0x2148}, {9, 0x2154, 0}, {7, 0x217C, 0},
                                        {0, 0x2180, 0},      {1, 0x2184, 0}, {10, 0x2188, 0}};
constexpr Counter kOtherCounters[] = {{17, 0x2110, 0},     {16, 0x2114, 0},     {3, 0x214C, 0},
                                      {4, 0x2150, 0},      {6, 0x2174, 0},      {8, 0x2178, 0},
                                      {5, 0x213C, 0x2140}, {13, 0x2100, 0x2104}};
constexpr uint32_t kTotalReceived = 11;
constexpr uint32_t kTotalTransmitted = 12;
// What ClearAdapterStatistics reads, and so clears, before it zeroes the record.
constexpr uint32_t kClearedRegisters[] = {0x2110, 0x2114, 0x214C, 0x2150, 0x213C, 0x2140, 0x2100,
                                          0x2104, 0x2108, 0x210C, 0x2118, 0x2138, 0x2144, 0x2144,
                                          0x2154, 0x217C, 0x2180, 0x2184, 0x2188};

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

uint32_t PortBank(const PaxWrpPrivateBlock* block) {
    return PAX_WRP_PORT_STRIDE * block->Port;
}

// The counter's registers added (low, then high shifted by 32) to the record; returns what
// was added.
uint64_t Accumulate(PaxAdapterHandle handle, const Counter& c) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    const uint32_t bank = PortBank(block);
    uint64_t added = _PaxWrpReadIndirect(handle, c.low + bank);
    if (c.high != 0) added += uint64_t{_PaxWrpReadIndirect(handle, c.high + bank)} << 32;
    block->Statistics[c.index] += added;
    return added;
}

PaxWrpQueuePair* QueuePair(PaxAdapterHandle handle) {
    return _PaxWrpBlock(handle)->QueuePairs;
}

void Put64(uint32_t* words, uint32_t index, uint64_t value) {
    words[index] = static_cast<uint32_t>(value);
    words[index + 1] = static_cast<uint32_t>(value >> 32);
}

// The transmit work request of one frame.
void TransmitRequest(uint32_t length, uint64_t buffer, uint32_t flags, uint32_t* words) {
    std::memset(words, 0, PAX_WRP_WORK_REQUEST_BYTES);
    words[0] = (flags & PAX_WRP_TRANSMIT_FLAG_SIGNALED) != 0 ? 0x80000000u : 0;
    words[1] = length;
    words[3] = length << 16;
    Put64(words, 6, buffer);
}

void WriteSendSlot(PaxWrpQueuePair* qp, const uint32_t* words) {
    auto* slot = static_cast<uint8_t*>(qp->SendRing) + qp->SendIndex * PAX_WRP_WORK_REQUEST_BYTES;
    PaxCopyToKernelMemory(slot, words, PAX_WRP_WORK_REQUEST_BYTES);
}

// Records the pool buffer a send slot sends from.
void RecordSendBuffer(PaxWrpQueuePair* qp, uint32_t slot, uint32_t buffer) {
    if (qp->TransmitBufferIndices != nullptr && slot < qp->TransmitBufferIndexCount)
        qp->TransmitBufferIndices[slot] = buffer;
}

// A NIC completion queue copied out of DMA memory, 4 words an entry.
struct CompletionSnapshot {
    uint32_t words[PAX_WRP_NIC_CQ_SIZE * 4];
    uint32_t size;
};

bool Snapshot(const PaxWrpCompletionQueue* cq, CompletionSnapshot* out) {
    if (cq == nullptr || cq->Ring == nullptr || cq->Size == 0) return false;
    out->size = cq->Size < PAX_WRP_NIC_CQ_SIZE ? cq->Size : PAX_WRP_NIC_CQ_SIZE;
    PaxCopyFromKernelMemory(out->words, cq->Ring, out->size * PAX_WRP_NIC_CQE_BYTES);
    return true;
}

bool GoodCompletion(uint32_t w3) {
    return (w3 & PAX_WRP_CQE_VALID) != 0 && (w3 & PAX_WRP_CQE_ERROR_MASK) == 0;
}

// Zeroes a consumed entry, makes it the queue's head and tells the adapter.
void ConsumeCompletion(PaxAdapterHandle handle, PaxWrpCompletionQueue* cq, uint32_t entry,
                       uint32_t id) {
    PaxSetKernelMemory(static_cast<uint8_t*>(cq->Ring) + entry * PAX_WRP_NIC_CQE_BYTES, 0,
                       PAX_WRP_NIC_CQE_BYTES);
    cq->Head = entry;
    PaxWriteMacRegister32(handle, PAX_WRP_COMPLETION_DOORBELL, id | 0x20010000u);
}

uint64_t ReadEvent(const PaxWrpEventQueue* eq, uint8_t** entry) {
    *entry = static_cast<uint8_t*>(eq->Ring) + eq->Index * PAX_WRP_EVENT_BYTES;
    uint64_t event = 0;
    PaxCopyFromKernelMemory(&event, *entry, sizeof event);
    return event;
}

}  // namespace

uint32_t _PaxWrpBufferSize() {
    const uint32_t limit = PaxGetMaxDmaBufferSize();
    return limit < PAX_WRP_BUFFER_LIMIT ? limit : PAX_WRP_BUFFER_LIMIT;
}

// ---- Statistics -------------------------------------------------------------------------------

PaxStatus _PaxWrpUpdateStatistics(PaxAdapterHandle handle, uint32_t transmitted,
                                  uint32_t received) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint64_t* statistics = _PaxWrpBlock(handle)->Statistics;
    if (transmitted == 1)
        for (const Counter& c : kTransmitCounters)
            statistics[kTotalTransmitted] += Accumulate(handle, c);
    if (received == 1)
        for (const Counter& c : kReceiveCounters)
            statistics[kTotalReceived] += Accumulate(handle, c);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t length) {
    if (length < PAX_WRP_STATISTICS_BYTES) return PAX_NOT_ENOUGH_SPACE;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    _PaxWrpUpdateStatistics(handle, 1, 1);
    for (const Counter& c : kOtherCounters) Accumulate(handle, c);
    std::memcpy(buffer, _PaxWrpBlock(handle)->Statistics, PAX_WRP_STATISTICS_BYTES);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpClearAdapterStatistics(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    for (uint32_t offset : kClearedRegisters) _PaxWrpReadIndirect(handle, offset + PortBank(block));
    std::memset(block->Statistics, 0, sizeof block->Statistics);
    return PAX_SUCCESS;
}

// ---- Transmit and receive resources -----------------------------------------------------------

PaxStatus _PaxWrpAllocateTransmitResources(PaxAdapterHandle handle, uint32_t count,
                                           uint32_t /*bufferSize*/) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus status = PAX_SUCCESS;
    if (Adapter(handle)->TransmitBufferPool.Count == 0) {
        const uint32_t buffers =
            count == 0 || count == 0xFFFFFFFFu ? PAX_WRP_DEFAULT_BUFFERS : count;
        status = _PaxAllocateTransmitBuffers(handle, buffers, _PaxWrpBufferSize(), 0);
    }
    PaxWrpQueuePair* qp = QueuePair(handle);
    if (qp != nullptr && qp->TransmitBufferIndices == nullptr) {
        uint32_t entries =
            count == 0 || count == 0xFFFFFFFFu ? PAX_WRP_DEFAULT_INDEX_ENTRIES : count;
        // Every send slot needs its entry, whatever count the caller asked for.
        if (entries < PAX_WRP_QP_RING_SIZE) entries = PAX_WRP_QP_RING_SIZE;
        qp->TransmitBufferIndices = static_cast<uint32_t*>(
            PaxAllocateMemory(entries * sizeof(uint32_t), __FILE__, __LINE__));
        if (qp->TransmitBufferIndices != nullptr) {
            for (uint32_t i = 0; i < entries; ++i)
                qp->TransmitBufferIndices[i] = PAX_NO_TRANSMIT_BUFFER;
            qp->TransmitBufferIndexCount = entries;
        }
    }
    return status;
}

PaxStatus _PaxWrpFreeTransmitResources(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxWrpQueuePair* qp = QueuePair(handle);
    if (qp != nullptr && qp->TransmitBufferIndices != nullptr) {
        PaxFreeAllocatedMemory(qp->TransmitBufferIndices, __FILE__, __LINE__);
        qp->TransmitBufferIndices = nullptr;
        qp->TransmitBufferIndexCount = 0;
    }
    return _PaxFreeTransmitBuffers(handle);
}

PaxStatus PaxWrpAllocateReceiveResources(PaxAdapterHandle handle, uint32_t count, uint32_t queue) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    if (block->QueuePairs == nullptr || queue >= block->RxQueueCount)
        return PAX_RESOURCE_ALLOCATION_FAILED;
    PaxWrpQueuePair* qp = &block->QueuePairs[queue];
    if (count == 0xFFFFFFFFu || count == 0) count = PAX_WRP_DEFAULT_BUFFERS;
    if (qp->ReceiveBuffers != nullptr) return PAX_SUCCESS;
    qp->ReceiveBufferPhysical =
        static_cast<uint64_t*>(PaxAllocateMemory(count * sizeof(uint64_t), __FILE__, __LINE__));
    qp->ReceiveBuffers =
        static_cast<void**>(PaxAllocateMemory(count * sizeof(void*), __FILE__, __LINE__));
    bool ok = qp->ReceiveBufferPhysical != nullptr && qp->ReceiveBuffers != nullptr;
    if (!ok) {
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "RX buffers count is zero - skipping allocation.\n");
    } else {
        std::memset(qp->ReceiveBufferPhysical, 0, count * sizeof(uint64_t));
        std::memset(qp->ReceiveBuffers, 0, count * sizeof(void*));
        qp->ReceiveBufferCount = count;
        for (uint32_t i = 0; i < count && ok; ++i) {
            qp->ReceiveBuffers[i] =
                _PaxWrpAllocateDma(_PaxWrpBufferSize(), &qp->ReceiveBufferPhysical[i]);
            if (qp->ReceiveBuffers[i] == nullptr) {
                PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                                     "PaxWrpAllocateReceiveResources: Rx Buffer Alloc Failed\n");
                ok = false;
            }
        }
    }
    if (ok) return PAX_SUCCESS;
    _PaxWrpFreeReceiveQueueBuffers(handle, queue);
    return PAX_RESOURCE_ALLOCATION_FAILED;
}

PaxStatus _PaxWrpAllocateAllReceiveResources(PaxAdapterHandle handle, uint32_t count,
                                             uint32_t /*bufferSize*/) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (QueuePair(handle) == nullptr) return PAX_SUCCESS;
    return PaxWrpAllocateReceiveResources(handle, count, 0);
}

PaxStatus _PaxWrpFreeReceiveQueueBuffers(PaxAdapterHandle handle, uint32_t queue) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    if (block->QueuePairs == nullptr || queue >= block->RxQueueCount) return PAX_SUCCESS;
    PaxWrpQueuePair* qp = &block->QueuePairs[queue];
    if (qp->ReceiveBuffers != nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Freeing RX buffers.\n");
        for (uint32_t i = 0; i < qp->ReceiveBufferCount; ++i)
            _PaxWrpFreeDma(&qp->ReceiveBuffers[i], qp->ReceiveBufferPhysical != nullptr
                                                       ? &qp->ReceiveBufferPhysical[i]
                                                       : nullptr);
        PaxFreeAllocatedMemory(qp->ReceiveBuffers, __FILE__, __LINE__);
        qp->ReceiveBuffers = nullptr;
    }
    if (qp->ReceiveBufferPhysical != nullptr) {
        PaxFreeAllocatedMemory(qp->ReceiveBufferPhysical, __FILE__, __LINE__);
        qp->ReceiveBufferPhysical = nullptr;
    }
    qp->ReceiveBufferCount = 0;
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpFreeReceiveResources(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    if (block->QueuePairs == nullptr) return PAX_SUCCESS;
    for (uint32_t q = 0; q < block->RxQueueCount; ++q) _PaxWrpFreeReceiveQueueBuffers(handle, q);
    return PAX_SUCCESS;
}

// ---- Units, queues and counts -----------------------------------------------------------------

PaxStatus _PaxWrpSetTransmitUnit(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxWriteIndirectRegister32(handle, PAX_WRP_PORT_BANK + PortBank(_PaxWrpBlock(handle)),
                               enable ? 1 : 0);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpSetReceiveUnit(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxWriteIndirectRegister32(
        handle, PAX_WRP_PORT_BANK + PAX_WRP_RECEIVE_ENABLE + PortBank(_PaxWrpBlock(handle)),
        enable ? 1 : 0);
    return PAX_SUCCESS;
}

uint32_t _PaxWrpGetTransmitQueueCount(PaxAdapterHandle handle) {
    return PAX_VALID_HANDLE(handle) ? _PaxWrpBlock(handle)->TxQueueCount : 0;
}

uint32_t _PaxWrpGetReceiveQueueCount(PaxAdapterHandle handle) {
    return PAX_VALID_HANDLE(handle) ? _PaxWrpBlock(handle)->RxQueueCount : 0;
}

PaxStatus _PaxWrpSetCurrentTxQueue(PaxAdapterHandle handle, uint32_t queue) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    if (queue >= block->TxQueueCount || block->QueuePairs == nullptr) return PAX_INVALID_PARAMETER;
    block->CurrentTxQueue = queue;
    const PaxStatus status = _PaxWrpAllocateTransmitResources(handle, 0xFFFFFFFFu, 0);
    return block->QueuePairs[queue].Context != nullptr ? PAX_SUCCESS : status;
}

PaxStatus _PaxWrpSetCurrentRxQueue(PaxAdapterHandle handle, uint32_t queue) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    if (queue >= block->RxQueueCount || block->QueuePairs == nullptr)
        return PAX_INVALID_ADAPTER_HANDLE;
    block->CurrentRxQueue = queue;
    return PaxWrpAllocateReceiveResources(handle, 0, queue);
}

PaxStatus _PaxWrpGetTransmitRingSize(PaxAdapterHandle handle, uint32_t* size) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    if (QueuePair(handle) == nullptr) {
        *size = 0;
        return PAX_RESOURCE_UNAVAILABLE;
    }
    *size = PAX_WRP_QP_RING_SIZE;
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpGetTransmitDescriptorCountOnQueue(PaxAdapterHandle handle, uint32_t /*queue*/,
                                                   uint32_t* count) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    *count = PAX_WRP_QP_RING_SIZE;
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpGetReceiveResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                uint32_t* count) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    const PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    if (block->CompletionQueues == nullptr || queue + 1 > 1) return PAX_SUCCESS;
    CompletionSnapshot cq;
    if (!Snapshot(&block->CompletionQueues[queue + 1], &cq)) return PAX_SUCCESS;
    for (uint32_t i = 0; i < cq.size; ++i) {
        const uint32_t w3 = cq.words[4 * i + 3];
        if (!GoodCompletion(w3)) continue;
        if ((w3 & PAX_WRP_CQE_TRANSMIT) != 0) {
            PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Transmit CQE found\n");
        } else {
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Receive CQE found\n");
            ++*count;
        }
    }
    return PAX_SUCCESS;
}

// ---- Doorbells and completions ----------------------------------------------------------------

void _PaxWrpRingReceiveDoorbell(PaxAdapterHandle handle, uint32_t id, uint32_t count) {
    PaxWriteMacRegister32(handle, PAX_WRP_WORK_DOORBELL, count << 24 | (id & 0x3FFFF));
}

void _PaxWrpRingTransmitDoorbell(PaxAdapterHandle handle, uint32_t id, uint32_t count) {
    PaxWriteMacRegister32(handle, PAX_WRP_WORK_DOORBELL,
                          count << 24 | PAX_WRP_DOORBELL_SEND | (id & 0x3FFFF));
}

PaxStatus _PaxWrpWaitForCqe(PaxAdapterHandle handle, uint32_t id, uint8_t eventCheck) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    PaxWrpQueuePair* qp = block->QueuePairs;
    PaxWrpEventQueue* eq = block->EventQueue;
    if (qp == nullptr || block->CompletionQueues == nullptr || eq == nullptr || eq->Ring == nullptr)
        return PAX_RESOURCE_UNAVAILABLE;
    PaxWrpCompletionQueue* cq = &block->CompletionQueues[1];
    const uint64_t context = _PaxWrpCompletionContext(cq->Context);
    int32_t found = -1;
    bool failed = false;
    uint32_t attempt = 0;
    CompletionSnapshot snapshot;
    for (; attempt < PAX_WRP_TRANSMIT_WAIT_ATTEMPTS && found < 0 && !failed; ++attempt) {
        PaxSleepMicroseconds(PAX_WRP_WAIT_US);
        if (eventCheck != 0) {
            uint8_t* entry = nullptr;
            uint64_t event = ReadEvent(eq, &entry);
            if ((event & PAX_WRP_EVENT_VALID) == 0) continue;
            event &= ~PAX_WRP_EVENT_VALID;
            if (event != context) {
                failed = true;
                break;
            }
            PaxCopyToKernelMemory(entry, &event, sizeof event);
            eq->Index = (eq->Index + 1) % PAX_WRP_EVENT_RING_SIZE;
        }
        if (!Snapshot(cq, &snapshot)) continue;
        for (uint32_t i = 0; i < snapshot.size; ++i) {
            const uint32_t w3 = snapshot.words[4 * i + 3];
            if (GoodCompletion(w3) && (w3 & PAX_WRP_CQE_TRANSMIT) != 0) {
                found = static_cast<int32_t>(i);
                break;
            }
        }
    }
    // The oldest send slot gives up its buffer whatever came of the wait, so the ring does not
    // fill with frames that were never confirmed.
    if (qp->SendRingSize != 0) {
        if (qp->TransmitBufferIndices != nullptr && qp->CleanIndex < qp->TransmitBufferIndexCount &&
            qp->TransmitBufferIndices[qp->CleanIndex] != PAX_NO_TRANSMIT_BUFFER)
            _PaxReleaseTransmitBuffer(handle, &qp->TransmitBufferIndices[qp->CleanIndex],
                                      block->CurrentTxQueue);
        if (qp->Pending != 0) {
            --qp->Pending;
            qp->CleanIndex = (qp->CleanIndex + 1) % qp->SendRingSize;
        }
    }
    if (found >= 0) {
        ConsumeCompletion(handle, cq, static_cast<uint32_t>(found), id);
        return PAX_SUCCESS;
    }
    PaxPrintDebugMessage(
        PAX_DEBUG_DIAGNOSTIC,
        "Failed to recieve CQE after Attempt %d in check for NIC completion WQE \n", attempt);
    return PAX_INITIALIZATION_FAILED;
}

PaxStatus _PaxWrpWaitForReceiveCqe(PaxAdapterHandle handle, uint32_t id, uint32_t* length) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    PaxWrpEventQueue* eq = block->EventQueue;
    if (block->CompletionQueues == nullptr || eq == nullptr || eq->Ring == nullptr)
        return PAX_RESOURCE_UNAVAILABLE;
    PaxWrpCompletionQueue* cq = &block->CompletionQueues[1];
    bool allValid = true;
    CompletionSnapshot snapshot;
    for (uint32_t attempt = 0; attempt < PAX_WRP_RECEIVE_WAIT_ATTEMPTS; ++attempt) {
        PaxSleepMicroseconds(PAX_WRP_WAIT_US);
        uint8_t* entry = nullptr;
        uint64_t event = ReadEvent(eq, &entry);
        const bool valid = (event & PAX_WRP_EVENT_VALID) != 0;
        event &= ~PAX_WRP_EVENT_VALID;
        PaxCopyToKernelMemory(entry, &event, sizeof event);
        allValid = allValid && valid;
        if (allValid) eq->Index = (eq->Index + 1) % PAX_WRP_EVENT_RING_SIZE;
        if (!Snapshot(cq, &snapshot)) continue;
        for (uint32_t i = 0; i < snapshot.size; ++i) {
            const uint32_t w3 = snapshot.words[4 * i + 3];
            if (!GoodCompletion(w3)) continue;
            if ((w3 & PAX_WRP_CQE_TRANSMIT) != 0) {
                PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP, "Transmit CQE found\n");
                continue;
            }
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "receive CQE found\n");
            if (length != nullptr) *length = w3 & PAX_WRP_CQE_LENGTH_MASK;
            ConsumeCompletion(handle, cq, i, id);
            return PAX_SUCCESS;
        }
    }
    return PAX_INITIALIZATION_FAILED;
}

// ---- Receive ----------------------------------------------------------------------------------

PaxStatus _PaxWrpPostReceiveBuffersOnQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    if (block->QueuePairs == nullptr || queue >= block->RxQueueCount) return PAX_SUCCESS;
    PaxWrpQueuePair* qp = &block->QueuePairs[queue];
    if (qp->ReceiveRing == nullptr || qp->ReceiveBuffers == nullptr) return PAX_SUCCESS;
    uint32_t posted = 0;
    for (; posted < qp->ReceiveBufferCount && posted < qp->ReceiveRingSize; ++posted) {
        uint32_t words[PAX_WRP_WORK_REQUEST_BYTES / 4] = {};
        words[0] = _PaxWrpBufferSize();
        Put64(words, 2, qp->ReceiveBufferPhysical[posted]);
        PaxCopyToKernelMemory(
            static_cast<uint8_t*>(qp->ReceiveRing) + posted * PAX_WRP_WORK_REQUEST_BYTES, words,
            sizeof words);
    }
    qp->ReceiveIndex = 0;
    // The adapter is told of no more work requests than the ring holds.
    const uint32_t credits = posted < PAX_WRP_RECEIVE_CREDITS ? posted : PAX_WRP_RECEIVE_CREDITS;
    if (credits != 0) _PaxWrpRingReceiveDoorbell(handle, _PaxWrpNicQueuePairId(block), credits);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpPostReceiveBuffers(PaxAdapterHandle handle) {
    _PaxWrpPostReceiveBuffersOnQueue(handle, 0);
    return PAX_SUCCESS;
}

PaxStatus PaxWrpReceiveDataAndDescriptor(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                                         uint32_t* length, uint32_t* /*status*/) {
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "In PaxReceiveDataAndDescriptorOnQueue function\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    if (block->QueuePairs == nullptr || queue >= block->RxQueueCount)
        return PAX_RESOURCE_UNAVAILABLE;
    PaxWrpQueuePair* qp = &block->QueuePairs[queue];
    if (qp->ReceiveRingSize == 0) return PAX_RESOURCE_UNAVAILABLE;
    const uint32_t nic = _PaxWrpNicQueuePairId(block);
    uint32_t received = 0;
    const PaxStatus status = _PaxWrpWaitForReceiveCqe(handle, nic, &received);
    if (status != PAX_SUCCESS) return status;
    const uint32_t slot = qp->ReceiveIndex;
    qp->ReceiveIndex = (slot + 1) % qp->ReceiveRingSize;
    if (buffer != nullptr && length != nullptr && *length != 0 && slot < qp->ReceiveBufferCount &&
        qp->ReceiveBuffers[slot] != nullptr) {
        uint32_t n = *length < received ? *length : received;
        const uint32_t largest = Adapter(handle)->MaximumDmaBufferSize;
        if (n > largest) n = largest;
        PaxCopyFromKernelMemory(buffer, qp->ReceiveBuffers[slot], n);
        PaxSetKernelMemory(qp->ReceiveBuffers[slot], 0, _PaxWrpBufferSize());
        *length = n;
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "%d) Length of packet = %d\n", slot, received);
    }
    _PaxWrpRingReceiveDoorbell(handle, nic, 1);
    return PAX_SUCCESS;
}

// ---- Transmit ---------------------------------------------------------------------------------

PaxStatus _PaxWrpPostTransmitBuffer(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                    uint32_t length, uint32_t flags) {
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    PaxWrpQueuePair* qp = block->QueuePairs;
    if (qp == nullptr || qp->SendRing == nullptr || qp->SendRingSize == 0)
        return PAX_RESOURCE_UNAVAILABLE;
    // A frame larger than a pool buffer would run past it.
    if (data == nullptr || length == 0 || length > _PaxWrpBufferSize())
        return PAX_INVALID_PARAMETER;
    const uint32_t index = _PaxGetFreeTransmitBuffer(handle, queue);
    if (index == PAX_NO_TRANSMIT_BUFFER) return PAX_RESOURCE_UNAVAILABLE;
    const PaxTransmitBufferEntry& entry = Adapter(handle)->TransmitBufferPool.Entries[index];
    uint32_t words[PAX_WRP_WORK_REQUEST_BYTES / 4];
    TransmitRequest(length, entry.PhysicalAddress, flags, words);
    PaxCopyToKernelMemory(entry.VirtualAddress, data, length);
    RecordSendBuffer(qp, qp->SendIndex, index);
    WriteSendSlot(qp, words);
    _PaxWrpRingTransmitDoorbell(handle, _PaxWrpNicQueuePairId(block), 1);
    qp->SendIndex = (qp->SendIndex + 1) % qp->SendRingSize;
    ++qp->Pending;
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpTransmitDataOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                               const void* data, uint32_t length,
                                               uint32_t /*timeoutMs*/, uint32_t* flags) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    // The caller's flags are read, not changed.
    const uint32_t used = (flags != nullptr ? *flags : 0) | PAX_WRP_TRANSMIT_FLAG_SIGNALED;
    const PaxStatus status = _PaxWrpPostTransmitBuffer(handle, queue, data, length, used);
    if (status != PAX_SUCCESS) return status;
    return _PaxWrpWaitForCqe(handle, _PaxWrpNicQueuePairId(_PaxWrpBlock(handle)), 1);
}

PaxStatus _PaxWrpTransmitDataOnQueue(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                     uint32_t length, uint32_t* flags) {
    return PaxTransmitDataOnQueueAndConfirm(handle, queue, data, length, 500, flags);
}

PaxStatus _PaxWrpLoadPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                             uint32_t dataLength, uint32_t frameSize, uint32_t* count) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    PaxWrpQueuePair* qp = QueuePair(handle);
    if (qp == nullptr || qp->SendRing == nullptr || qp->SendRingSize == 0)
        return PAX_RESOURCE_UNAVAILABLE;
    // Every frame is copied whole from the data and into one pool buffer.
    if (data == nullptr || frameSize == 0 || frameSize > dataLength ||
        frameSize > _PaxWrpBufferSize())
        return PAX_INVALID_PARAMETER;
    uint32_t available = 0;
    PaxGetTransmitResourceCountOnQueue(handle, queue, &available);
    if (available == 0) {
        *count = 0;
        return PAX_SUCCESS;
    }
    uint32_t frames = *count == 0xFFFFFFFFu ? qp->SendRingSize : *count;
    if (frames > qp->SendRingSize) frames = qp->SendRingSize;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The data of one packet (the same-packet engines fill the ring with it).
    const bool oneFrame = dataLength < 2 * frameSize;
    // The adapter sends the ring round and round as its doorbell is rung, so a ring of one packet
    // is filled whole, every slot sending from the one buffer: a slot left empty would send
    // nothing when its turn came, a frame counted as sent that never left. The frames of data
    // that holds several get a buffer each, so every one is sent as it was loaded; then the
    // ring's last slot stays free, the pool keeping a buffer for the next send.
    if (!oneFrame) {
        if (frames > available) frames = available;
        if (frames > qp->SendRingSize - 1) frames = qp->SendRingSize - 1;
    }
    const PaxTransmitBufferPool& pool = Adapter(handle)->TransmitBufferPool;
    uint32_t offset = 0;
    uint32_t loaded = 0;
    uint32_t shared = PAX_NO_TRANSMIT_BUFFER;
    for (; loaded < frames; ++loaded) {
        uint32_t index = shared;
        if (index == PAX_NO_TRANSMIT_BUFFER) {
            index = _PaxGetFreeTransmitBuffer(handle, queue);
            if (index == PAX_NO_TRANSMIT_BUFFER) break;
            if (oneFrame) shared = index;
        } else if (_PaxReferenceTransmitBuffer(handle, index, queue) != PAX_SUCCESS) {
            break;
        }
        if (offset + frameSize > dataLength) offset = 0;
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                             offset, qp->SendIndex, frameSize);
        PaxCopyToKernelMemory(pool.Entries[index].VirtualAddress, bytes + offset, frameSize);
        uint32_t words[PAX_WRP_WORK_REQUEST_BYTES / 4];
        TransmitRequest(frameSize, pool.Entries[index].PhysicalAddress,
                        PAX_WRP_TRANSMIT_FLAG_SIGNALED, words);
        RecordSendBuffer(qp, qp->SendIndex, index);
        WriteSendSlot(qp, words);
        qp->SendIndex = (qp->SendIndex + 1) % qp->SendRingSize;
        offset += frameSize;
    }
    *count = loaded;
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpTransmitPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                 uint32_t dataLength, uint32_t frameSize, uint32_t* count) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    PaxWrpQueuePair* qp = block->QueuePairs;
    if (qp == nullptr || qp->SendRingSize == 0) return PAX_RESOURCE_UNAVAILABLE;
    PaxStatus status = PAX_SUCCESS;
    if (data == nullptr) {
        uint32_t available = 0;
        PaxGetTransmitResourceCountOnQueue(handle, queue, &available);
        if (*count > available) *count = available;
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Packet Count = %d\n", *count);
    } else {
        status = _PaxWrpLoadPackets(handle, queue, data, dataLength, frameSize, count);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Packet Count from PaxLoadPackets = %d\n",
                             *count);
        if (status != PAX_SUCCESS) return status;
    }
    if (*count == qp->SendRingSize) *count = qp->SendRingSize - 1;
    const uint32_t nic = _PaxWrpNicQueuePairId(block);
    for (uint32_t i = 0; i < *count && i < qp->SendRingSize; ++i) {
        _PaxWrpRingTransmitDoorbell(handle, nic, 1);
        ++qp->Pending;
    }
    return status;
}
