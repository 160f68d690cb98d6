// The switch host's test-packet paths for the diagnostics: loading test packets into transmit
// buffers and descriptors, handing descriptors to the chip in pull mode (the tail register) or
// push mode (a register window per queue), single frames with or without a caller-built
// descriptor and with a wait for completion, and receiving one frame with its descriptor.
#include <algorithm>
#include <cstring>

#include "chipcode/swq/swq_regs.h"
#include "pax/adapters/module6/swq_i.h"
#include "pax/adapters/module6/swq_txrx.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"

namespace {

using swqtxrx::Adapter;
using swqtxrx::Block;
using swqtxrx::RxSlot;
using swqtxrx::TxSlot;

constexpr const char* kFile = "swq_txrx_packets.cpp";
constexpr uint32_t kEntryMask = 0x10000;
constexpr uint32_t kPacketMask = 0x20;
constexpr uint32_t kPushMask = 0x18;
constexpr uint8_t kFlagsEveryFrame = 0x64;
constexpr uint8_t kFlagFtag = 0x10;
constexpr uint8_t kFlagChecksum = 0x04;
constexpr uint8_t kFlagDone = 0x80;
constexpr uint32_t kWord3Descriptor2 = 1u << 30;
constexpr uint32_t kRegPushWindow = 0x40000;  // + 1024 x queue + 4 x index + word
constexpr uint32_t kPushDescriptors = 256;
constexpr uint32_t kOffloadFeatures = 0x2200D;
constexpr uint32_t kMinFrame = 15;

PaxSwqTxQueue* TxQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr || p->TxQueues == nullptr || queue >= p->TxQueueCount) return nullptr;
    return p->TxQueues[queue].Ring != nullptr ? &p->TxQueues[queue] : nullptr;
}

PaxSwqRxQueue* RxQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr || p->RxQueues == nullptr || queue >= p->RxQueueCount) return nullptr;
    return p->RxQueues[queue].Ring != nullptr ? &p->RxQueues[queue] : nullptr;
}

uint32_t Word(const uint8_t* d, uint32_t n) {
    uint32_t w = 0;
    std::memcpy(&w, d + 4 * n, 4);
    return w;
}

uint16_t Get16(const uint8_t* b) {
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

void SetAddressAndLength(uint8_t* d, uint64_t address, uint32_t length) {
    std::memcpy(d, &address, 8);
    d[8] = static_cast<uint8_t>(length);
    d[9] = static_cast<uint8_t>(length >> 8);
}

// The fabric tag flag when the frames carry one.
void MarkFtag(PaxAdapterHandle handle, uint8_t* d) {
    if (Adapter(handle)->FabricTagTransmit == 0) return;
    PaxPrintDebugMessage(kPacketMask, "Setting FTAG bit in TX descriptor\n");
    d[15] |= kFlagFtag;
}

bool PushMode(PaxAdapterHandle handle, uint32_t queue) {
    return _PaxSwqGetQueueTxMode(handle, queue) == PAX_SWQ_TX_MODE_PUSH;
}

const PaxTransmitBufferEntry* Buffer(PaxAdapterHandle handle, uint32_t index) {
    const PaxTransmitBufferPool& pool = Adapter(handle)->TransmitBufferPool;
    return pool.Entries != nullptr && index < pool.Count ? &pool.Entries[index] : nullptr;
}

}  // namespace

// ---- Packet batches -----------------------------------------------------------------------------

// Fills up to `count` descriptors from the tail on, the packets in rotation over the buffers that
// could be had, each reuse a further reference. A count of all ones (the whole ring) would
// overwrite descriptors the chip still owns and is refused.
PaxStatus _PaxSwqLoadPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                             uint32_t total, uint32_t size, uint32_t* count) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqLoadPackets");
    PaxSwqTxQueue* q = TxQueue(handle, queue);
    if (data == nullptr || count == nullptr || size == 0) return PAX_INVALID_PARAMETER;
    uint32_t n = total / size;
    if (n == 0) return PAX_INVALID_PARAMETER;
    uint32_t free = 0;
    PaxGetTransmitResourceCountOnQueue(handle, queue, &free);
    if (free == 0 || q == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    // More packets than a work array can count cannot have a buffer each anyway.
    if (uint64_t{n} * sizeof(uint32_t) > 0xFFFFFFFFull) return PAX_RESOURCE_ALLOCATION_FAILED;
    auto* indexes = static_cast<uint32_t*>(
        PaxAllocateMemory(n * static_cast<uint32_t>(sizeof(uint32_t)), kFile, __LINE__));
    if (indexes == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    // A count of all ones asks for the whole ring: the free descriptors, so that none the port
    // still owns is overwritten (any other count is cut to them as well).
    const uint32_t wanted = std::min(*count, free);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t b = _PaxGetFreeTransmitBuffer(handle, queue);
        const PaxTransmitBufferEntry* entry = Buffer(handle, b);
        if (entry == nullptr) {
            if (j == 0) {
                PaxPrintDebugMessage(kPacketMask,
                                     "Not enough buffers (%d) to transmit any of the requested "
                                     "packets (%d)\n",
                                     j, n);
                PaxFreeAllocatedMemory(indexes, kFile, __LINE__);
                return PAX_RESOURCE_UNAVAILABLE;
            }
            PaxPrintDebugMessage(kPacketMask,
                                 "Not enough buffers (%d) to transmit all packets (%d).Only "
                                 "pakets that have assigned buffer will be transmitted\n",
                                 j, n);
            n = j;
            break;
        }
        PaxCopyToKernelMemory(entry->VirtualAddress, bytes + uint64_t{j} * size, size);
        indexes[j] = b;
    }
    uint8_t d[PAX_SWQ_TX_DESCRIPTOR_SIZE] = {};
    d[15] = kFlagsEveryFrame;
    MarkFtag(handle, d);
    d[15] |= kFlagDone;
    uint32_t at = PaxGetMacRegister32(handle, q->TailRegister) % q->DescriptorCount;
    for (uint32_t k = 0; k < wanted; ++k) {
        const uint32_t j = k % n;
        if (k >= n) _PaxReferenceTransmitBuffer(handle, indexes[j], queue);
        PaxPrintDebugMessage(kPacketMask,
                             "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                             j, at, size);
        q->BufferIndexes[at] = static_cast<int32_t>(indexes[j]);
        SetAddressAndLength(d, Buffer(handle, indexes[j])->PhysicalAddress, size);
        PaxCopyToKernelMemory(TxSlot(*q, at), d, sizeof d);
        at = (at + 1) % q->DescriptorCount;
    }
    *count = wanted;
    PaxFreeAllocatedMemory(indexes, kFile, __LINE__);
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqTransmitPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                 uint32_t total, uint32_t size, uint32_t* count) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqTransmitPackets");
    PaxSwqTxQueue* q = TxQueue(handle, queue);
    if (q == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus result = PAX_SUCCESS;
    if (data != nullptr) {
        result = PaxLoadPackets(handle, queue, data, total, size, count);
        PaxPrintDebugMessage(kPacketMask, "Packet Count from PaxLoadPackets = %d\n", *count);
    } else {
        uint32_t descriptors = 0;
        PaxGetTransmitDescriptorCountOnQueue(handle, queue, &descriptors);
        *count = std::min(*count, descriptors);
        PaxPrintDebugMessage(kPacketMask, "TX Packet Count = %d\n", *count);
    }
    if (result != PAX_SUCCESS) return result;
    const uint32_t ring = q->DescriptorCount;
    uint32_t n = std::min(*count, ring);
    if (n == ring) --n;  // a full ring would look empty
    const bool push = PushMode(handle, queue);
    uint32_t at = q->NextToUse;
    for (uint32_t k = 0; k < n; ++k) {
        uint8_t d[PAX_SWQ_TX_DESCRIPTOR_SIZE] = {};
        PaxCopyFromKernelMemory(d, TxSlot(*q, at), sizeof d);
        d[15] &= static_cast<uint8_t>(~kFlagDone);
        MarkFtag(handle, d);
        PaxPrintDebugMessage(kPacketMask,
                             "Setting TX descriptor to: 0x%08x'%08x (Queue=%4d, Packet=%4d)\n",
                             Word(d, 3), Word(d, 2), queue, k);
        PaxCopyToKernelMemory(TxSlot(*q, at), d, sizeof d);
        if (push) _PaxSwqWriteDescriptorPushMode(handle, queue, at, d);
        at = (at + 1) % ring;
    }
    if (!push) PaxWriteMacRegister32(handle, q->TailRegister, at);
    q->NextToUse = at;
    return result;
}

// ---- Single frames ------------------------------------------------------------------------------

PaxStatus _PaxSwqWriteDescriptorPushMode(PaxAdapterHandle handle, uint32_t queue, uint32_t index,
                                         const uint8_t* descriptor) {
    if (index >= kPushDescriptors) {
        PaxPrintDebugMessage(kPushMask, "Error: Descriptor index too large in push mode (%d).\n",
                             index);
        return PAX_INVALID_PARAMETER;
    }
    const uint32_t reg = kRegPushWindow + 1024 * queue + 4 * index;
    for (uint32_t w = 0; w < 4; ++w) {
        const PaxStatus status = PaxWriteMacRegister32(handle, reg + w, Word(descriptor, w));
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqTransmitDataOnQueue(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                     uint32_t size, uint32_t* flags) {
    uint8_t d[PAX_SWQ_TX_DESCRIPTOR_SIZE] = {};
    d[15] = kFlagsEveryFrame;
    if (flags != nullptr) {
        const uint32_t f = *flags;
        if ((f & 0x4) != 0) {
            d[10] = static_cast<uint8_t>(f >> 16);
            d[11] = static_cast<uint8_t>(f >> 24);
        }
        if ((f & 0x10) != 0) d[15] &= static_cast<uint8_t>(~kFlagChecksum);
    }
    const PaxAdapterStructure* adapter = Adapter(handle);
    if ((adapter->EnabledFeatures & kOffloadFeatures) != 0 &&
        adapter->OffloadSettings.HeaderFlags != 0) {
        const PaxStatus status = _PaxSwqFillTransmitOffloadDescriptor(handle, 0, d);
        if (status != PAX_SUCCESS) return status;
    }
    return PaxTransmitDataAndDescriptorOnQueue(handle, queue, data, size, d, flags);
}

PaxStatus _PaxSwqTransmitDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                           void* descriptor) {
    return PaxTransmitDataAndDescriptorOnQueue(handle, queue, nullptr, 0, descriptor, nullptr);
}

PaxStatus _PaxSwqTransmitDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                  const void* data, uint32_t size, void* descriptor,
                                                  uint32_t* /*status*/) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqTransmitDataAndDescriptorOnQueue");
    if (descriptor == nullptr) return PAX_INVALID_PARAMETER;
    PaxSwqTxQueue* q = TxQueue(handle, queue);
    if (q == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    uint32_t free = 0;
    _PaxGenericGetTransmitResourceCountOnQueue(handle, queue, &free);
    q->FreeCount = free;
    uint8_t d[PAX_SWQ_TX_DESCRIPTOR_SIZE];
    std::memcpy(d, descriptor, sizeof d);
    if (free <= 3 && !((Word(d, 3) & kWord3Descriptor2) != 0 && free > 2))
        return PAX_RESOURCE_UNAVAILABLE;
    if (data != nullptr) {
        // A frame larger than a transmit buffer is refused, not copied past the buffer.
        if (size > Adapter(handle)->TransmitBufferPool.BufferSize) return PAX_INVALID_PARAMETER;
        const uint32_t b = _PaxGetFreeTransmitBuffer(handle, queue);
        const PaxTransmitBufferEntry* entry = Buffer(handle, b);
        if (entry == nullptr) return PAX_RESOURCE_UNAVAILABLE;
        q->BufferIndexes[q->NextToUse] = static_cast<int32_t>(b);
        PaxCopyToKernelMemory(entry->VirtualAddress, data, size);
        SetAddressAndLength(d, entry->PhysicalAddress, size);
        MarkFtag(handle, d);
        d[15] &= static_cast<uint8_t>(~kFlagDone);
    }
    const uint32_t at = q->NextToUse;
    PaxCopyToKernelMemory(TxSlot(*q, at), d, sizeof d);
    q->NextToUse = (at + 1) % q->DescriptorCount;
    if (PushMode(handle, queue)) return _PaxSwqWriteDescriptorPushMode(handle, queue, at, d);
    return PaxWriteMacRegister32(handle, q->TailRegister, q->NextToUse);
}

PaxStatus _PaxSwqWaitForTransmitCompletion(PaxAdapterHandle handle, PaxSwqTxQueue* q,
                                           uint32_t timeout, uint32_t queue) {
    const uint32_t last = q->NextToUse == 0 ? q->DescriptorCount - 1 : q->NextToUse - 1;
    const uint32_t tail = PaxGetMacRegister32(handle, q->TailRegister);
    const bool headWriteback = Adapter(handle)->TransmitCalculationMethod == 4;
    for (uint32_t round = 0; round < timeout; ++round) {
        bool done = false;
        if (headWriteback) {
            uint32_t head = 0;
            PaxCopyFromKernelMemory(&head, q->HeadWriteback, sizeof head);
            done = head == tail;
        } else {
            uint8_t d[PAX_SWQ_TX_DESCRIPTOR_SIZE] = {};
            PaxCopyFromKernelMemory(d, TxSlot(*q, last), sizeof d);
            done = (d[15] & kFlagDone) != 0;
        }
        if (done) {
            // The frame's buffer is free again.
            _PaxReleaseTransmitBuffer(handle, reinterpret_cast<uint32_t*>(&q->BufferIndexes[last]),
                                      queue);
            return PAX_SUCCESS;
        }
        PaxSleepMicroseconds(1);
    }
    return PAX_TRANSMIT_TIMEOUT;
}

PaxStatus _PaxSwqTransmitDataOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                               const void* data, uint32_t size, uint32_t timeout,
                                               uint32_t* flags) {
    const PaxStatus status = _PaxSwqTransmitDataOnQueue(handle, queue, data, size, flags);
    if (status != PAX_SUCCESS) return status;
    return _PaxSwqWaitForTransmitCompletion(handle, TxQueue(handle, queue), timeout, queue);
}

PaxStatus _PaxSwqTransmitDataAndDescriptorOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                                            const void* data, uint32_t size,
                                                            uint32_t timeout, void* descriptor,
                                                            uint32_t* flags) {
    const PaxStatus status =
        _PaxSwqTransmitDataAndDescriptorOnQueue(handle, queue, data, size, descriptor, flags);
    if (status != PAX_SUCCESS) return status;
    return _PaxSwqWaitForTransmitCompletion(handle, TxQueue(handle, queue), timeout, queue);
}

// ---- Receive ------------------------------------------------------------------------------------

// The receive flags of a written-back descriptor: end of packet and its checks, the packet type
// and the VLAN tag.
uint32_t _PaxSwqGetReceiveTypeInfo(PaxAdapterHandle handle, uint32_t /*queue*/,
                                   const uint8_t* descriptor, uint32_t* flags) {
    const uint16_t status = Get16(descriptor + 8);
    uint32_t f = 0;
    if ((status & 0x2) != 0) {
        f = 1;
        if ((status & (1u << 13)) != 0) f |= 0x100000;
        if ((status & (1u << 10)) != 0) f |= 0x400000;
        if ((status & ((1u << 15) | (1u << 12))) != 0) f |= 0x40;
        if ((status & ((1u << 14) | (1u << 11))) != 0) f |= 0x20;
    }
    if ((f & 1) != 0) {
        const uint32_t type = descriptor[0] & 0xF;
        if (type != 0) f |= type << 23;
        Adapter(handle)->QsplitConfiguration.LastRssHash = Word(descriptor, 1);
    }
    const uint16_t vlan = Get16(descriptor + 14);
    if (vlan != 0) {
        f |= uint32_t{vlan} << 16;
        PaxPrintDebugMessage(kPacketMask, "Vlan packet is identified.  VLAN Tag = 0x%04X\n", vlan);
    }
    if (flags != nullptr) *flags = f;
    return f;
}

void _PaxSwqAdvanceReceiveQueue(PaxAdapterHandle handle, uint32_t queue, uint32_t index) {
    PaxSwqRxQueue* q = RxQueue(handle, queue);
    if (q == nullptr) return;
    uint8_t d[PAX_SWQ_RX_DESCRIPTOR_SIZE] = {};
    PaxCopyFromKernelMemory(d, RxSlot(*q, index), sizeof d);
    std::memcpy(static_cast<uint8_t*>(q->Shadow) + uint64_t{index} * sizeof d, d, sizeof d);
    std::memset(d + 8, 0, q->DescriptorType == 1 ? sizeof d - 8 : 8);
    const uint64_t address = index < q->BufferCount ? q->BufferPhysical[index] : 0;
    std::memcpy(d, &address, 8);
    std::memcpy(d + 8, &address, 8);
    PaxCopyToKernelMemory(RxSlot(*q, index), d, sizeof d);
    PaxWriteMacRegister32(handle, q->TailRegister, index);
    q->NextToClean = index + 1 == q->DescriptorCount ? 0 : index + 1;
}

PaxStatus _PaxSwqReceiveDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                 void* buffer, uint32_t* size, void* descriptor,
                                                 uint32_t* flags) {
    PaxSwqRxQueue* q = RxQueue(handle, queue);
    if (q == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    const uint32_t at = q->NextToClean;
    uint8_t d[PAX_SWQ_RX_DESCRIPTOR_SIZE] = {};
    PaxCopyFromKernelMemory(d, RxSlot(*q, at), sizeof d);
    const uint16_t status = Get16(d + 8);
    if ((status & 0x1) == 0) {
        PaxPrintDebugMessage(kPacketMask,
                             "%s: Resource not available (Queue = %d). Descriptor Physical:  "
                             "%08X'%08X\n",
                             "_PaxSwqReceiveDataAndDescriptorOnQueue", queue,
                             static_cast<uint32_t>(q->RingPhysical >> 32),
                             static_cast<uint32_t>(q->RingPhysical + uint64_t{at} * sizeof d));
        return PAX_RESOURCE_UNAVAILABLE;
    }
    PaxPrintDebugMessage(
        kPacketMask,
        "Descriptor index: %02d: at [0x%08x]: %08x'%08x|%08x'%08x|%08x'%08x|%08x'%08x\n", at,
        static_cast<uint32_t>(q->RingPhysical + uint64_t{at} * sizeof d), Word(d, 1), Word(d, 0),
        Word(d, 3), Word(d, 2), Word(d, 5), Word(d, 4), Word(d, 7), Word(d, 6));
    const uint32_t length = Get16(d + 12);
    const uint16_t header = Get16(d + 2);
    const bool small = (header & 0x8000) != 0;
    const uint32_t headerLength = (header >> 5) & 0x3FF;
    PaxPrintDebugMessage(kPacketMask,
                         "RX descriptor: status = 0x%04x, packet length = %d, hdr length = %d, "
                         "small = %d\n",
                         status, length, headerLength, small ? 1 : 0);
    if (flags != nullptr) _PaxSwqGetReceiveTypeInfo(handle, queue, d, flags);
    if (buffer != nullptr && size != nullptr && *size != 0) {
        uint32_t largest = 0;
        _PaxSwqGetMaximumFrameSize(handle, &largest);
        uint32_t n = std::min({*size, length, largest});
        if (small) {
            n = std::min(headerLength, n);
            PaxPrintDebugMessage(kPacketMask, "%d) Length of the small packet = %d\n", at, n);
        } else {
            PaxPrintDebugMessage(kPacketMask, "%d) Length of the packet = %d\n", at, n);
            if (length > PAX_SWQ_MAX_BUFFER)
                PaxPrintDebugMessage(kPacketMask,
                                     "Error: too large packet received (length = %d)\n", length);
            if (length < kMinFrame)
                PaxPrintDebugMessage(kPacketMask,
                                     "Error: too small packet received (length = %d)\n", length);
        }
        if (at < q->BufferCount && q->Buffers[at] != nullptr)
            PaxCopyFromKernelMemory(buffer, q->Buffers[at], n);
        *size = n;
        PaxPrintDebugMessage(
            kPacketMask, "%d) Buffer Address: %08X\n", at,
            static_cast<uint32_t>(at < q->BufferCount ? q->BufferPhysical[at] : 0));
    }
    if (descriptor != nullptr) std::memcpy(descriptor, d, sizeof d);
    _PaxSwqAdvanceReceiveQueue(handle, queue, at);
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqReceiveDataOnQueue(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                                    uint32_t* size, uint32_t* flags) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqReceiveDataOnQueue");
    return PaxReceiveDataAndDescriptorOnQueue(handle, queue, buffer, size, nullptr, flags);
}

// ---- Frame size and the slots that do nothing ---------------------------------------------------

PaxStatus _PaxSwqGetMaximumFrameSize(PaxAdapterHandle handle, uint32_t* size) {
    PaxAdapterStructure* adapter = Adapter(handle);
    const uint32_t largest = adapter->MaximumDmaBufferSize;
    adapter->MaximumFrameSize =
        std::min(largest == 0 ? PAX_SWQ_MAX_BUFFER : largest, PAX_SWQ_MAX_BUFFER);
    if (size != nullptr) *size = adapter->MaximumFrameSize;
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqSetStoreBadPacket(PaxAdapterHandle /*handle*/, bool /*store*/) {
    PaxPrintDebugMessage(0x10018, "Entering ***EMPTY*** %s\n", "_PaxSwqSetStoreBadPacket");
    return PAX_NOT_IMPLEMENTED;
}

uint32_t _PaxSwqGetHwStatFailures(PaxAdapterHandle /*handle*/) {
    PaxPrintDebugMessage(0x10018, "Entering ***EMPTY*** %s\n", "_PaxSwqGetHwStatFailures");
    return 0;
}
