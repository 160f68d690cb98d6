// Bulk transmission of the 10 GbE physical function for the diagnostics: many prepared packets
// loaded into a transmit ring and released to the hardware in one tail move, and a ring that
// was sent once handed back to be sent again.
//
// Prepared descriptors carry the done bit already; releasing one clears it, so a later
// write-back count sees exactly the descriptors the hardware finished.
#include "pax/adapters/module3/tenx_txrx_bulk.h"

#include <cstring>

#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_txrx.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"

namespace {

constexpr uint32_t kLegacyPrepared = 0x0B000000;    // end of packet, FCS, report status
constexpr uint32_t kAdvancedPrepared = 0x2B300000;  // advanced data, EOP, FCS, report status
constexpr uint32_t kDone = 0x1;
constexpr uint32_t kTailRereads = 20;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}
uint32_t Read(PaxAdapterHandle handle, uint32_t offset) {
    uint32_t value = 0;
    PaxReadMacRegister32(handle, offset, &value);
    return value;
}
PaxTenxTxQueue* TxQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    if (iface == nullptr || queue >= iface->TxQueueCount || iface->TxQueues == nullptr)
        return nullptr;
    return &iface->TxQueues[queue];
}
uint8_t* Slot(void* ring, uint32_t index) {
    return static_cast<uint8_t*>(ring) + 16 * index;
}
void ReadSlot(void* ring, uint32_t index, uint32_t words[4]) {
    PaxCopyFromKernelMemory(words, Slot(ring, index), 16);
}
void WriteSlot(void* ring, uint32_t index, const uint32_t words[4]) {
    PaxCopyToKernelMemory(Slot(ring, index), words, 16);
}

}  // namespace

namespace {

// The loader of both descriptor forms: the first-revision tarka keeps its ring complemented.
PaxStatus LoadPackets(PaxAdapterHandle handle, uint32_t queue, const void* packets, uint32_t total,
                      uint32_t size, uint32_t* count, bool complemented) {
    PaxTenxTxQueue* tx = TxQueue(handle, queue);
    if (tx == nullptr || tx->Ring == nullptr || tx->BufferIndexes == nullptr)
        return PAX_RESOURCE_UNAVAILABLE;
    if (packets == nullptr || count == nullptr || size == 0) return PAX_INVALID_PARAMETER;
    uint32_t n = total / size;
    uint32_t free = 0;
    PaxGetTransmitResourceCountOnQueue(handle, queue, &free);
    if (n == 0) return PAX_INVALID_PARAMETER;
    if (free == 0) return PAX_RESOURCE_UNAVAILABLE;
    auto* buffers = static_cast<uint32_t*>(PaxAllocateMemory(n * 4, __FILE__, __LINE__));
    if (buffers == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    if (*count == 0xFFFFFFFF)
        *count = tx->DescriptorCount;
    else if (*count > free)
        *count = free;
    PaxTransmitBufferPool& pool = Adapter(handle)->TransmitBufferPool;
    const auto* bytes = static_cast<const uint8_t*>(packets);
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t b = _PaxGetFreeTransmitBuffer(handle, queue);
        if (b == PAX_NO_TRANSMIT_BUFFER) {
            if (j == 0) {
                PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                     "Not enough buffers (%d) to transmit any of the requested "
                                     "packets (%d)\n",
                                     j, n);
                PaxFreeAllocatedMemory(buffers, __FILE__, __LINE__);
                return PAX_RESOURCE_UNAVAILABLE;
            }
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                 "Not enough buffers (%d) to transmit all packets (%d).Only "
                                 "pakets that have assigned buffer will be %s\n",
                                 j, n, complemented ? "transmitted" : "transmited");
            n = j;
            break;
        }
        buffers[j] = b;
        PaxCopyToKernelMemory(pool.Entries[b].VirtualAddress, bytes + uint64_t{j} * size, size);
    }
    const bool advanced = tx->DescriptorType != 0;
    uint32_t t = Read(handle, tx->TailRegister) % tx->DescriptorCount;
    uint32_t next = 0;
    for (uint32_t j = 0; j < *count; ++j) {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                             next * size, t, size);
        const uint32_t b = buffers[next];
        if (j >= n) _PaxReferenceTransmitBuffer(handle, b, queue);
        tx->BufferIndexes[t] = b;
        const uint64_t bus = pool.Entries[b].PhysicalAddress;
        uint32_t d[4] = {static_cast<uint32_t>(bus), static_cast<uint32_t>(bus >> 32),
                         advanced ? kAdvancedPrepared | (size & 0xFFFF) : kLegacyPrepared | size,
                         kDone};
        if (complemented)
            for (uint32_t& w : d) w = ~w;
        WriteSlot(tx->Ring, t, d);
        t = t + 1 == tx->DescriptorCount ? 0 : t + 1;
        next = next + 1 == n ? 0 : next + 1;
    }
    PaxFreeAllocatedMemory(buffers, __FILE__, __LINE__);
    return PAX_SUCCESS;
}

// The release of both forms. The first-revision tarka counts descriptors and pool buffers
// without data, reads the tail once and turns a descriptor still in normal form complemented.
PaxStatus TransmitPackets(PaxAdapterHandle handle, uint32_t queue, const void* packets,
                          uint32_t total, uint32_t size, uint32_t* count, bool complemented) {
    PaxTenxTxQueue* tx = TxQueue(handle, queue);
    if (tx == nullptr || tx->Ring == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status = PAX_SUCCESS;
    if (packets != nullptr) {
        status = PaxLoadPackets(handle, queue, packets, total, size, count);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Packet Count from PaxLoadPackets = %d\n",
                             *count);
    } else {
        uint32_t free = 0;
        if (complemented)
            PaxGetTransmitResourceCountOnQueue(handle, queue, &free);
        else
            PaxGetTransmitDescriptorCountOnQueue(handle, queue, &free);
        if (*count > free) *count = free;
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Packet Count = %d\n", *count);
    }
    if (status != PAX_SUCCESS) return status;
    const uint32_t n = tx->DescriptorCount;
    if (*count == n) *count = n - 1;

    uint32_t t = Read(handle, tx->TailRegister);
    for (uint32_t r = 0; !complemented && r < kTailRereads && t >= n; ++r) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE,
                             "Index was invalid at %d re-reading Tail Offset\n", t);
        t = Read(handle, tx->TailRegister);
    }
    // A tail that stays beyond the ring addresses no descriptor: nothing is released.
    if (t >= n) return PAX_HARDWARE_FAILURE;
    const bool vf = Adapter(handle)->MacType == PAX_MAC_TENX_VF;
    uint8_t* counters = _PaxTenxInterface(handle)->Statistics;
    for (uint32_t i = 0; i < *count && i < n; ++i) {
        uint32_t d[4];
        ReadSlot(tx->Ring, t, d);
        if (complemented) {
            // Complemented, the set bit 0 of w3 is the cleared done bit.
            if ((d[1] >> 24) == 0)
                for (uint32_t& w : d) w = ~w;
            d[3] |= kDone;
        } else {
            d[3] &= ~kDone;
        }
        WriteSlot(tx->Ring, t, d);
        if (vf && !complemented) {
            _PaxTenxAddCounter(counters, 63, d[2] & 0xFFFF);
            _PaxTenxAddCounter(counters, 61, 1);
        }
        t = t + 1 == n ? 0 : t + 1;
    }
    PaxWriteMacRegister32(handle, tx->TailRegister, t);
    tx->NextToUse = t;
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxTenxLoadPackets(PaxAdapterHandle handle, uint32_t queue, const void* packets,
                              uint32_t total, uint32_t size, uint32_t* count) {
    return LoadPackets(handle, queue, packets, total, size, count, false);
}
PaxStatus _PaxTenxTransmitPackets(PaxAdapterHandle handle, uint32_t queue, const void* packets,
                                  uint32_t total, uint32_t size, uint32_t* count) {
    return TransmitPackets(handle, queue, packets, total, size, count, false);
}
PaxStatus _PaxTenxtarkaRev0LoadPackets(PaxAdapterHandle handle, uint32_t queue, const void* packets,
                                       uint32_t total, uint32_t size, uint32_t* count) {
    return LoadPackets(handle, queue, packets, total, size, count, true);
}
PaxStatus _PaxTenxtarkaRev0TransmitPackets(PaxAdapterHandle handle, uint32_t queue,
                                           const void* packets, uint32_t total, uint32_t size,
                                           uint32_t* count) {
    return TransmitPackets(handle, queue, packets, total, size, count, true);
}

PaxStatus _PaxTenxRefillTransmitQueue(PaxAdapterHandle handle, uint32_t queue, uint32_t* count) {
    PaxTenxTxQueue* tx = TxQueue(handle, queue);
    if (tx == nullptr || tx->Ring == nullptr || tx->HeadWriteBack == nullptr)
        return PAX_RESOURCE_UNAVAILABLE;
    const uint32_t n = tx->DescriptorCount;
    uint32_t h = 0;
    PaxCopyFromKernelMemory(&h, tx->HeadWriteBack, 4);
    h %= n;  // a head written back beyond the ring would put the tail beyond it too
    const uint32_t t = (h + n - 1) % n;
    PaxWriteMacRegister32(handle, tx->TailRegister, t);
    tx->NextToUse = t;
    if (count != nullptr) *count = (t - h + n) % n;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxLoadPacketIntoBuffer(PaxAdapterHandle handle, const void* packet,
                                       uint32_t length) {
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    if (iface == nullptr || packet == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t q = iface->CurrentTxQueue;
    PaxTenxTxQueue* tx = TxQueue(handle, q);
    PaxTransmitBufferPool& pool = Adapter(handle)->TransmitBufferPool;
    auto* layout = static_cast<PaxTxBlastLayout*>(pool.FamilyBlock);
    // The blast loader needs the rings and the layout of AllocateTxBlastResources.
    if (tx == nullptr || tx->Ring == nullptr || tx->BufferIndexes == nullptr || layout == nullptr ||
        pool.Entries == nullptr || pool.NextIndex >= pool.Count)
        return PAX_RESOURCE_UNAVAILABLE;
    if (length == 0 || length > layout->SlotSize) return PAX_INVALID_PARAMETER;
    const uint32_t i = tx->NextToUse % tx->DescriptorCount;
    const uint32_t offset = layout->SlotSize * layout->PacketsInBuffer;
    const uint32_t b = pool.NextIndex;
    tx->BufferIndexes[i] = i;  // marks the descriptor used; the blast buffers stay the pool's
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                         "Reading Packet #%d to Buffer #%d offset #%d packets in the Buffer\n", i,
                         b, layout->PacketsInBuffer);
    PaxCopyToKernelMemory(static_cast<uint8_t*>(pool.Entries[b].VirtualAddress) + offset, packet,
                          length);
    const uint64_t bus = pool.Entries[b].PhysicalAddress + offset;
    const bool advanced = tx->DescriptorType != 0;
    const uint32_t d[4] = {
        static_cast<uint32_t>(bus), static_cast<uint32_t>(bus >> 32),
        advanced ? kAdvancedPrepared | (length & 0xFFFF) : kLegacyPrepared | length, kDone};
    WriteSlot(tx->Ring, i, d);
    const uint64_t slotBus = tx->RingBusAddress + 16ull * i;
    PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                         "Updating desc #%d Phyaddr  0x%016llX to Buffer #%d in offset #%d Phyadd "
                         "0x%016llX\n",
                         i, static_cast<unsigned long long>(slotBus), b, layout->PacketsInBuffer,
                         static_cast<unsigned long long>(bus));
    PaxPrintDebugMessage(
        PAX_DEBUG_MEMORY,
        "Assigen descriptor #%d from Q #%d Phy addr: 0x%016llX Virt addr: "
        "0x%016llX\n",
        tx->NextToUse, q, static_cast<unsigned long long>(slotBus),
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(Slot(tx->Ring, i))));
    if (layout->PacketsInBuffer + 1 >= layout->PacketsPerBuffer) {
        layout->PacketsInBuffer = 0;
        ++pool.NextIndex;
    } else {
        ++layout->PacketsInBuffer;
    }
    tx->NextToUse = i + 1;
    if (tx->NextToUse == tx->DescriptorCount) {
        tx->NextToUse = 0;
        // Past the last queue the loader starts again at the first: a current queue beyond
        // the queues would name no ring.
        iface->CurrentTxQueue = q + 1 < iface->TxQueueCount ? q + 1 : 0;
    }
    return PAX_SUCCESS;
}

// ---- Slots ----------------------------------------------------------------------------------

void _PaxTenxSetBulkTransmitFunctionPointers(PaxAdapterHandle handle) {
    PaxDispatchSlots& s = Adapter(handle)->Slots;
    const bool firstRevisionTarka =
        Adapter(handle)->MacType == PAX_MAC_TENX_TARKA && Adapter(handle)->RevisionId == 0;
    s.LoadPackets = firstRevisionTarka ? _PaxTenxtarkaRev0LoadPackets : _PaxTenxLoadPackets;
    s.TransmitPackets =
        firstRevisionTarka ? _PaxTenxtarkaRev0TransmitPackets : _PaxTenxTransmitPackets;
    s.RefillTransmitQueue = _PaxTenxRefillTransmitQueue;
    s.LoadPacketIntoBuffer = _PaxTenxLoadPacketIntoBuffer;
}
