// The 10 GbE physical function's transmit and receive path for the diagnostics (the update
// road never touches it): rings and buffers in DMA memory, the queues' registers, the transmit
// and receive units, the packet-buffer partitions, single transmissions with their
// confirmation, receiving with its status word, and the counts of free and ready descriptors.
//
// Descriptors live in driver memory and are always written as a whole from a local copy; a
// transmit buffer belongs to the adapter's pool and to its descriptor until the hardware has
// reported the descriptor done.
#include "pax/adapters/module3/tenx_txrx.h"

#include <cstring>

#include "chipcode/tenx/tenx_api.h"
#include "pax/adapters/module3/tenx_txrx_offload.h"
#include "pax/adapters/module3/tenx_virt.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"

namespace {

// A function table filled at start-up routes the generic calls here. Allocation gives a queue its
// ring and buffers, set-up writes them to the queue's registers, and the transmit and receive
// units switch traffic on. To send, a descriptor is built, room in the ring is counted, the data
// goes into a pool buffer, and the tail register hands the slot over; a confirmation or a later
// count returns the buffer. Receiving takes the slot at NextToClean, copies the frame out and
// gives the slot back. The first-revision tarka shares these routines through a flag that
// complements its descriptors.
constexpr uint32_t kRingAlignment = 4096;
constexpr uint32_t kHeadWriteBackAlignment = 16;
// 16 KiB, used both as the ceiling for receive buffers and as the size of a buffer in the transmit
// pool.
constexpr uint32_t kReceiveBufferLimit = 0x4000;
// Marks a transmit slot that holds no pool buffer. Zero would not do, because it is the index of
// the pool's first entry.
constexpr uint32_t kNoBuffer = 0xFFFFFFFFu;

constexpr uint32_t kMacControl = 0x4240;
constexpr uint32_t kMaxFrameRegister = 0x4268;
constexpr uint32_t kFilterControl = 0x5080;
constexpr uint32_t kReceiveControl = 0x3000;
constexpr uint32_t kTransmitDmaControl = 0x4A80;
constexpr uint32_t kTxPacketBuffers = 0xCC00;
constexpr uint32_t kRxPacketBuffers = 0x3C00;
// Bits 10 to 19 of a packet-buffer register. A size in bytes that is a multiple of 1 KiB drops
// straight into the field without a shift: 64 KiB is 0x10000.
constexpr uint32_t kPacketBufferField = 0xFFC00;

// Transmit descriptor words.
constexpr uint32_t kTxEop = 0x01000000;
constexpr uint32_t kTxLegacy = 0x0A000000;    // insert FCS, report status
constexpr uint32_t kTxAdvanced = 0x2A300000;  // the same, extension, advanced data
constexpr uint32_t kTxVlan = 0x40000000;
// Picks out bit 29 and bits 20 to 23, which tell the descriptor kinds apart. kTxAdvanced masks to
// 0x20300000, the advanced data kind, and kTxLegacy masks to 0, so it matches neither of the two
// kinds below.
constexpr uint32_t kTxKindMask = 0x20F00000;
constexpr uint32_t kTxKindContext = 0x20200000;
constexpr uint32_t kTxKindAdvanced = 0x20300000;
// The done bit is bit 0 in each layout, but the word differs: the fourth word for transmit and
// legacy receive descriptors, the third for advanced receive descriptors.
constexpr uint32_t kDone = 0x1;

// Receive status-word bits built from the error bits (error bit -> word bit).
struct ErrorBit {
    uint8_t error;
    uint32_t word;
};
// The error numbers count from the start of the descriptor's error byte. Number 2 has no entry, so
// that error does not show in the status word. An error byte of 0x41 has bits 0 and 6 set and
// gives 0x2 | 0x20 = 0x22.
constexpr ErrorBit kErrorBits[] = {{0, 0x2},   {1, 0x100}, {3, 0x200}, {4, 0x400},
                                   {5, 0x800}, {6, 0x20},  {7, 0x40}};

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}
PaxTenxAdapterInterface* Interface(PaxAdapterHandle handle) {
    return _PaxTenxInterface(handle);
}
uint32_t Read(PaxAdapterHandle handle, uint32_t offset) {
    uint32_t value = 0;
    PaxReadMacRegister32(handle, offset, &value);
    return value;
}
void Write(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(handle, offset, value);
}
// A read followed by a write, so a change made to the register between the two is lost. The set
// bits are applied after the clear bits and win where they overlap.
void Update(PaxAdapterHandle handle, uint32_t offset, uint32_t clear, uint32_t set) {
    Write(handle, offset, (Read(handle, offset) & ~clear) | set);
}

// The buffer allocation and the register set-up both take the size from here, which keeps what the
// hardware is told in step with what was allocated.
uint32_t ReceiveBufferSize() {
    const uint32_t limit = PaxGetMaxDmaBufferSize();
    return limit < kReceiveBufferLimit ? limit : kReceiveBufferLimit;
}
// Gives 8 for 1 and 64 for 64. Amounts from 0xFFFFFFF9 up wrap round to 0, which callers have to
// expect.
uint32_t RoundUp8(uint32_t amount) {
    return (amount + 7) & ~7u;
}

// Null stands both for a missing queue array and for a number out of range; the callers turn it
// into their own status codes.
PaxTenxTxQueue* TxQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxTenxAdapterInterface* iface = Interface(handle);
    if (iface->TxQueues == nullptr || queue >= iface->TxQueueCount) return nullptr;
    return &iface->TxQueues[queue];
}
// The receive counterpart of TxQueue, with the same two reasons for null.
PaxTenxRxQueue* RxQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxTenxAdapterInterface* iface = Interface(handle);
    if (iface->RxQueues == nullptr || queue >= iface->RxQueueCount) return nullptr;
    return &iface->RxQueues[queue];
}

uint8_t* Slot(void* ring, uint32_t index) {
    return static_cast<uint8_t*>(ring) + PAX_TENX_DESCRIPTOR_BYTES * index;
}
// The words are copied from the pointer that PaxReadDescriptor returns, which need not be the
// local array passed to it.
void ReadSlot(void* ring, uint32_t index, uint32_t words[4]) {
    uint32_t local[4] = {};
    const void* d = PaxReadDescriptor(Slot(ring, index), local, 0, true);
    std::memcpy(words, d, sizeof local);
}
void WriteSlot(void* ring, uint32_t index, const uint32_t words[4]) {
    PaxWriteDescriptor(Slot(ring, index), words, 0, false);
}

// The one test that decides on the complemented descriptor form; it needs MacType and RevisionId
// to be filled in already.
bool FirstRevisionTarka(PaxAdapterHandle handle) {
    const PaxAdapterStructure* adapter = Adapter(handle);
    return adapter->MacType == PAX_MAC_TENX_TARKA && adapter->RevisionId == 0;
}

// The first-revision tarka's rings hold descriptors complemented: one read back whose buffer
// address has the top byte 0xFF is in that form, one whose top byte is 0 in the normal form.
bool InComplementedForm(const uint32_t d[4]) {
    // The second word is the upper half of the buffer address. An upper half of 0x00000001 is
    // stored complemented as 0xFFFFFFFE, whose top byte is 0xFF. The test rests on bus addresses
    // whose top byte is 0.
    return (d[1] >> 24) == 0xFF;
}
// Its own inverse, so the same call converts in either direction; applying it twice restores the
// descriptor.
void Complement(uint32_t d[4]) {
    for (int k = 0; k < 4; ++k) d[k] = ~d[k];
}
// Reads a slot into a local copy in normal form.
void ReadNormalSlot(void* ring, uint32_t index, uint32_t d[4]) {
    ReadSlot(ring, index, d);
    if (InComplementedForm(d)) Complement(d);
}

// ---- Slot forms of the core's argument orders ------------------------------------------------

// The slot names the direction first, the family the method.
PaxStatus ResourceMethodSlot(PaxAdapterHandle handle, bool transmit, uint32_t method) {
    return _PaxTenxSetResourceCalculationMethod(handle, method, transmit);
}

PaxStatus AllocateTransmitSlot(PaxAdapterHandle handle, uint32_t count, uint32_t bufferSize) {
    return _PaxTenxAllocateAllTransmitResources(handle, count, bufferSize);
}
PaxStatus AllocateReceiveSlot(PaxAdapterHandle handle, uint32_t count, uint32_t bufferSize) {
    return _PaxTenxAllocateAllReceiveResources(handle, count, bufferSize);
}
// The core's blast slot passes the descriptors wanted and the packet size; the family's takes the
// packet size and the total, which it rounds up.
PaxStatus AllocateTxBlastSlot(PaxAdapterHandle handle, uint32_t count, uint32_t packetSize) {
    // The family function writes the rounded total back through its pointer. It goes into this
    // local copy, because the slot has no way to return it.
    uint32_t total = count;
    return _PaxTenxAllocateTxBlastResources(handle, packetSize, &total);
}
// The core's receive slot passes the queue that takes the resources and the queue they come from.
PaxStatus MoveReceiveSlot(PaxAdapterHandle handle, uint32_t queue, uint32_t source) {
    return _PaxTenxAllocateReceiveResourcesFromQueue(handle, queue, source);
}
PaxStatus TransmitDataAndDescriptorSlot(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                        uint32_t length, void* descriptor, uint32_t* flags) {
    return _PaxTenxTransmitDataAndDescriptorOnQueue(handle, queue, data, length, descriptor, flags);
}
PaxStatus ReceiveDataAndDescriptorSlot(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                                       uint32_t* length, void* descriptor, uint32_t* status) {
    // The slot passes the descriptor before the status, the family function takes them the other
    // way round.
    return PaxTenxReceiveDataAndDescriptor(handle, queue, buffer, length, status, descriptor);
}
PaxStatus Rev0TransmitDataAndDescriptorSlot(PaxAdapterHandle handle, uint32_t queue,
                                            const void* data, uint32_t length, void* descriptor,
                                            uint32_t* flags) {
    return _PaxTenxtarkaRev0TransmitDataAndDescriptorOnQueue(handle, queue, data, length, flags,
                                                             descriptor);
}
PaxStatus Rev0ReceiveDataAndDescriptorSlot(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                                           uint32_t* length, void* descriptor, uint32_t* status) {
    return _PaxTenxtarkaRev0ReceiveDataAndDescriptor(handle, queue, buffer, length, status,
                                                     descriptor);
}

}  // namespace

// MacType and RevisionId must be known before this runs, since both choose entries. The general
// table is filled first and the first-revision tarka then replaces five entries. Code that sends
// or receives through the generic Pax calls thus reaches the complemented form without testing the
// revision itself.
void _PaxTenxSetTxRxFunctionPointers(PaxAdapterHandle handle) {
    PaxDispatchSlots& s = Adapter(handle)->Slots;
    s.AllocateTransmitResources = AllocateTransmitSlot;
    s.AllocateAllReceiveResources = AllocateReceiveSlot;
    s.AllocateTxBlastResources = AllocateTxBlastSlot;
    s.AllocateReceiveResources = MoveReceiveSlot;
    s.FreeTransmitResources = _PaxTenxFreeTransmitResources;
    s.FreeReceiveResources = _PaxTenxFreeReceiveResources;
    s.FreeReceiveResourcesPerQueue = _PaxTenxFreeReceiveResourcesPerQueue;
    s.DisableRxQueue = _PaxTenxDisableRxQueue;
    s.SetTransmitUnit = _PaxTenxSetTransmitUnit;
    s.SetReceiveUnit = _PaxTenxSetReceiveUnit;
    s.TransmitDataOnQueue = _PaxTenxTransmitDataOnQueue;
    s.TransmitDataOnQueueAndConfirm = _PaxTenxTransmitDataOnQueueAndConfirm;
    s.TransmitDataAndDescriptorOnQueue = TransmitDataAndDescriptorSlot;
    s.TransmitDataAndDescriptorOnQueueAndConfirm =
        _PaxTenxTransmitDataAndDescriptorOnQueueAndConfirm;
    s.TransmitDescriptorOnQueue = _PaxTenxTransmitDescriptorOnQueue;
    s.ReceiveDataOnQueue = _PaxTenxReceiveDataOnQueue;
    s.ReceiveDataAndDescriptorOnQueue = ReceiveDataAndDescriptorSlot;
    s.GetReceiveResourceCountOnQueue = _PaxTenxGetReceiveResourceCountOnQueue;
    s.GetTransmitDescriptorCountOnQueue = _PaxTenxGetTransmitDescriptorCountOnQueue;
    s.GetCurrentTransmitQueue = _PaxTenxGetCurrentTransmitQueue;
    s.GetCurrentReceiveQueue = _PaxTenxGetCurrentReceiveQueue;
    s.SetCurrentTxQueue = _PaxTenxSetCurrentTxQueue;
    s.SetCurrentRxQueue = _PaxTenxSetCurrentRxQueue;
    s.GetTransmitQueueCount = _PaxTenxGetTransmitQueueCount;
    s.GetReceiveQueueCount = _PaxTenxGetReceiveQueueCount;
    s.GetTransmitRingSize = _PaxTenxGetTransmitRingSize;
    s.GetReceiveRingSize = _PaxTenxGetReceiveRingSize;
    s.IsQueueEnabled = _PaxTenxIsQueueEnabled;
    s.SetRxDescriptorType = _PaxTenxSetRxDescriptorType;
    s.GetRxDescriptorType = _PaxTenxGetRxDescriptorType;
    s.SetTxDescriptorType = _PaxTenxSetTxDescriptorType;
    s.GetTxDescriptorType = _PaxTenxGetTxDescriptorType;
    s.GetCurrentReceiveQueueInfo = _PaxTenxGetCurrentReceiveQueueInfo;
    s.GetReceiveQueueInfo = _PaxTenxGetReceiveQueueInfo;
    s.GetCurrentTransmitQueueInfo = _PaxTenxGetCurrentTransmitQueueInfo;
    s.GetTransmitQueueInfo = _PaxTenxGetTransmitQueueInfo;
    s.SetResourceCalculationMethod = ResourceMethodSlot;
    s.GetSupportedResourceCalculationMethods = _PaxTenxGetSupportedResourceCalculationMethods;
    // The two arbiter resets differ in the control register they write.
    s.ResetDceArbiter = Adapter(handle)->MacType == PAX_MAC_TENX_TARKA
                            ? _PaxTenxtarkaResetDceArbiter
                            : _PaxTenxResetDceArbiter;
    // TransmitDataAndDescriptorOnQueueAndConfirm keeps its general entry, because that function
    // checks the revision on its own. The plain transmit entry stays as well: it ends in a generic
    // call that goes through the replaced slot.
    if (FirstRevisionTarka(handle)) {
        s.TransmitDataOnQueueAndConfirm = _PaxTenxtarkaRev0TransmitDataOnQueueAndConfirm;
        s.TransmitDataAndDescriptorOnQueue = Rev0TransmitDataAndDescriptorSlot;
        s.ReceiveDataAndDescriptorOnQueue = Rev0ReceiveDataAndDescriptorSlot;
        s.GetReceiveResourceCountOnQueue = _PaxTenxtarkaRev0GetReceiveResourceCountOnQueue;
        s.GetTransmitDescriptorCountOnQueue = _PaxTenxtarkaRev0TransmitDescriptorCountOnQueue;
    }
}

// ---- Queues and their hardware set-up ------------------------------------------------------

PaxStatus _PaxTenxSetupTransmitAndReceiveStructures(PaxAdapterHandle handle) {
    // The result is PAX_SUCCESS whatever happens inside; queues without a ring are passed over by
    // the functions called.
    _PaxTenxSetupReceiveStructures(handle);
    _PaxTenxSetupTransmitStructures(handle);
    return PAX_SUCCESS;
}

// Queue 0 alone, matching _PaxTenxAllocateAllReceiveResources, which gives resources to queue 0
// alone. The others are programmed when they are selected or when resources are moved to them.
void _PaxTenxSetupReceiveStructures(PaxAdapterHandle handle) {
    _PaxTenxSetupReceiveStructuresPerQueue(handle, 0);
}

// The single entry to receive set-up for the three register and descriptor forms. Callers that
// change a queue's ring or descriptor type come through here, so the right form is picked in one
// place.
void _PaxTenxSetupReceiveStructuresPerQueue(PaxAdapterHandle handle, uint32_t queue) {
    if (FirstRevisionTarka(handle)) {
        _PaxTenxtarkaRev0ProgramReceiveQueue(handle, queue);
        return;
    }
    // A virtual function's queue registers lie in its own window, in its own layout.
    if (Adapter(handle)->IsVirtualFunction) {
        _PaxTenxVirtSetupReceiveQueue(handle, queue);
        return;
    }
    _PaxTenxProgramReceiveQueue(handle, queue);
}

namespace {

// Rewrites the whole ring as empty, then gives it to the hardware and starts again at slot 0.
// Frames still waiting in the ring are lost, so it suits a fresh ring, a moved ring or a change of
// descriptor type. A queue without a ring is left alone.
void ProgramReceiveRing(PaxAdapterHandle handle, uint32_t queue, bool complemented) {
    PaxTenxRxQueue* rx = RxQueue(handle, queue);
    if (rx == nullptr || rx->Ring == nullptr) return;
    const uint32_t block = PaxTenxRxQueueBlock(queue);
    // The register offsets are computed from the queue number each time, which matters after a
    // move: the record copied from another queue still holds that queue's offsets.
    rx->TailRegister = block + 0x18;
    rx->HeadRegister = block + 0x10;
    rx->ReadyCount = 0;
    for (uint32_t i = 0; i < rx->DescriptorCount; ++i) {
        const uint64_t b = rx->BufferBusAddresses != nullptr ? rx->BufferBusAddresses[i] : 0;
        uint32_t d[4] = {static_cast<uint32_t>(b), static_cast<uint32_t>(b >> 32), 0, 0};
        // The advanced layout has a second address in its upper half, and it gets the same buffer.
        // The buffers are allocated with 4096-byte alignment, so bit 0 of this word is 0 and a
        // fresh descriptor does not read as done.
        if (rx->DescriptorType == 1) {
            d[2] = d[0];
            d[3] = d[1];
        }
        // Comes after the last field is set, because the words are complemented as a whole.
        if (complemented) Complement(d);
        WriteSlot(rx->Ring, i, d);
        // The copies keep the last written-back descriptor of a slot; after a restart there is
        // none.
        if (rx->DescriptorCopies != nullptr)
            std::memset(rx->DescriptorCopies + PAX_TENX_DESCRIPTOR_BYTES * i, 0,
                        PAX_TENX_DESCRIPTOR_BYTES);
    }
    Update(handle, block + 0x28, 0, PAX_TENX_QUEUE_ENABLE);
    // Puts the queue's descriptor type and buffer size into its control register, so that the
    // register agrees with the layout just written to the ring.
    PaxTenxSetupRxDefaultsPerQueue(handle, queue);
    Write(handle, block, static_cast<uint32_t>(rx->RingBusAddress));
    Write(handle, block + 0x04, static_cast<uint32_t>(rx->RingBusAddress >> 32));
    Write(handle, block + 0x08, rx->DescriptorCount * PAX_TENX_DESCRIPTOR_BYTES);
    Write(handle, block + 0x10, 0);
    // The tail is written last, once base, length and head are in place, since it hands the
    // descriptors over. It names the last slot given back, not the one after it: with 64
    // descriptors it is 63. The head/tail count then gives (64 + 0 - 63 - 1) % 64 = 0 ready
    // frames.
    Write(handle, block + 0x18, rx->DescriptorCount - 1);
    rx->NextToClean = 0;
}

}  // namespace

void _PaxTenxProgramReceiveQueue(PaxAdapterHandle handle, uint32_t queue) {
    ProgramReceiveRing(handle, queue, false);
}
void _PaxTenxtarkaRev0ProgramReceiveQueue(PaxAdapterHandle handle, uint32_t queue) {
    ProgramReceiveRing(handle, queue, true);
}

// Queues without a ring answer PAX_RESOURCE_UNAVAILABLE, which is ignored here so that the
// remaining queues are still set up.
void _PaxTenxSetupTransmitStructures(PaxAdapterHandle handle) {
    PaxTenxAdapterInterface* iface = Interface(handle);
    for (uint32_t q = 0; iface->TxQueues != nullptr && q < iface->TxQueueCount; ++q)
        _PaxTenxSetupTransmitStructuresPerQueue(handle, &iface->TxQueues[q], q);
}

PaxStatus _PaxTenxSetupTransmitStructuresPerQueue(PaxAdapterHandle handle, PaxTenxTxQueue* tx,
                                                  uint32_t number) {
    if (tx == nullptr || tx->Ring == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    // A slot of four zero words counts as free in the write-back scan, so a cleared ring starts
    // out empty. Without this, leftovers of an earlier use would be read as descriptors waiting
    // for completion.
    PaxSetKernelMemory(tx->Ring, 0, tx->DescriptorCount * PAX_TENX_DESCRIPTOR_BYTES);
    tx->NextToUse = 0;
    tx->FreeDescriptors = tx->DescriptorCount;
    for (uint32_t i = 0; tx->BufferIndexes != nullptr && i < tx->DescriptorCount; ++i)
        tx->BufferIndexes[i] = kNoBuffer;
    if (Adapter(handle)->IsVirtualFunction)
        _PaxTenxVirtSetupTransmitQueue(handle, tx, number);
    else
        _PaxTenxProgramTransmitQueue(handle, tx, number);
    return PAX_SUCCESS;
}

// Head and tail registers start at 0, in step with the NextToUse of 0 that the caller has set.
// Their offsets are stored in the record, where sending, confirming and counting look them up.
void _PaxTenxProgramTransmitQueue(PaxAdapterHandle handle, PaxTenxTxQueue* tx, uint32_t number) {
    const uint32_t block = PaxTenxTxQueueBlock(number);
    Write(handle, block, static_cast<uint32_t>(tx->RingBusAddress));
    Write(handle, block + 0x04, static_cast<uint32_t>(tx->RingBusAddress >> 32));
    Write(handle, block + 0x08, tx->DescriptorCount * PAX_TENX_DESCRIPTOR_BYTES);
    tx->HeadRegister = block + 0x10;
    tx->TailRegister = block + 0x18;
    Write(handle, tx->HeadRegister, 0);
    Write(handle, tx->TailRegister, 0);
    // Method 4 must be chosen before the queue is programmed, because choosing it later just
    // stores the number. The memory is 16-byte aligned, so the low address bits are 0 and bit 0 is
    // free to carry the enable flag.
    if (PaxGetResourceCountMethod(handle, true) == 4) {
        PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP, "Turning on head write-back feature.\n");
        const uint32_t low = static_cast<uint32_t>(tx->HeadWriteBackPhysicalAddress) | 1;
        const uint32_t high = static_cast<uint32_t>(tx->HeadWriteBackPhysicalAddress >> 32);
        Write(handle, block + 0x38, low);
        Write(handle, block + 0x3C, high);
        PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP, "Wrote 0x%X'0x%X to TDWBAH'TDWBAL \n", high, low);
    }
}

PaxStatus PaxTenxSetupTxDefaults(PaxAdapterHandle handle) {
    Update(handle, kMacControl, 0, 0x404);
    // The upper 16 bits take the largest frame size, the lower 16 are kept. The shift binds
    // tighter than the OR: a buffer size of 16384 gives 16388, or 0x4004, and so 0x40040000 in the
    // upper part.
    const uint32_t value = (Read(handle, kMaxFrameRegister) & 0xFFFF) | (ReceiveBufferSize() + 4)
                                                                            << 16;
    Write(handle, kMaxFrameRegister, value);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Wrote 0x%08x to MHADD reg\n", value);
    return PAX_SUCCESS;
}

PaxStatus PaxTenxSetupRxDefaults(PaxAdapterHandle handle) {
    return PaxTenxSetupRxDefaultsPerQueue(handle, 0);
}

// Tells the hardware how large the queue's buffers are and which descriptor layout to write back.
// A queue number without a record is treated as type 0.
PaxStatus PaxTenxSetupRxDefaultsPerQueue(PaxAdapterHandle handle, uint32_t queue) {
    uint32_t size = ReceiveBufferSize();
    Update(handle, kFilterControl, 0, 0x702);
    // The register counts whole KiB, so a size that is not a multiple of 1024 cannot be expressed
    // and 2048 is used instead.
    if (size % 1024 != 0) size = 2048;
    const PaxTenxRxQueue* rx = RxQueue(handle, queue);
    const uint32_t type = rx != nullptr ? rx->DescriptorType : 0;
    const uint32_t reg = PaxTenxRxBufferSizeControl(queue);
    // 16384 bytes becomes 16 in the low field. With the advanced type added below, the fields
    // together read 0x02000010.
    uint32_t value = (Read(handle, reg) & ~0x3Fu) | size >> 10;
    // Clears bits 8 to 13 along with the type field at bit 25, then writes type 0 or 1 there.
    value = (value & ~0x3F00u & ~0x06000000u) | type << 25;
    Write(handle, reg, value);
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_ADAPTER_RESET,
                         "Wrote 0x%08x to the SRRCTL%d\n", value, queue);
    if (Adapter(handle)->MacType >= PAX_MAC_TENX_TARKE) {
        const uint32_t pool = 0xF000 + 4 * queue;
        Update(handle, pool, 0, 0x19000000);
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Wrote 0x%08x to the VMOLR\n",
                             Read(handle, pool));
    }
    return PAX_SUCCESS;
}

// Turning on goes through the selection of the current queue, which allocates and enables it if
// need be, before the shared DMA bit is set. Turning off runs the other way: the queues first,
// then the DMA bit. The DMA bit exists for the MAC types from PAX_MAC_TENX_TARKE on, by their
// order in the enumeration.
PaxStatus _PaxTenxSetTransmitUnit(PaxAdapterHandle handle, bool enable) {
    const bool dma = Adapter(handle)->MacType >= PAX_MAC_TENX_TARKE;
    if (enable) {
        PaxSetCurrentTxQueue(handle, Interface(handle)->CurrentTxQueue);
        if (dma) Update(handle, kTransmitDmaControl, 0, 1);
        return PAX_SUCCESS;
    }
    const uint32_t count = PaxGetTransmitQueueCount(handle);
    // Queues that are already off are not written.
    for (uint32_t q = 0; q < count; ++q)
        if (PaxIsQueueEnabled(handle, q, true))
            Update(handle, PaxTenxTxQueueBlock(q) + 0x28, PAX_TENX_QUEUE_ENABLE, 0);
    if (dma) Update(handle, kTransmitDmaControl, 1, 0);
    return PAX_SUCCESS;
}

// Turning on enables the current queue and then the receive unit. Turning off clears the unit's
// bit and leaves the queue's own enable bit set; _PaxTenxDisableRxQueue is the call for that one.
PaxStatus _PaxTenxSetReceiveUnit(PaxAdapterHandle handle, bool enable) {
    const uint32_t q = Interface(handle)->CurrentRxQueue;
    uint32_t value = Read(handle, kReceiveControl);
    if (enable) {
        Update(handle, PaxTenxRxQueueBlock(q) + 0x28, 0, PAX_TENX_QUEUE_ENABLE);
        const PaxTenxRxQueue* rx = RxQueue(handle, q);
        // Hands the descriptors over after the queue is on. A count of 0 is kept out because count
        // - 1 would wrap to 0xFFFFFFFF.
        if (rx != nullptr && rx->DescriptorCount != 0)
            Write(handle, PaxTenxRxQueueBlock(q) + 0x18, rx->DescriptorCount - 1);
        value |= 1;
    } else {
        value &= ~1u;
    }
    // The write goes through the shared chip code with the complete register value, not just the
    // enable bit, so the bits read above are kept.
    tenx_enable_rx_dma(_PaxTenxHw(handle), value);
    return PAX_SUCCESS;
}

namespace {
// Writes a packet-buffer size register when its field differs (the whole register: the size).
void SetPacketBuffer(PaxAdapterHandle handle, uint32_t reg, uint32_t size) {
    if ((Read(handle, reg) & kPacketBufferField) != size)
        Write(handle, reg, size & kPacketBufferField);
}
// Unlike SetPacketBuffer, this keeps the bits outside the size field. A field that is already 0
// costs no write.
void ClearPacketBuffer(PaxAdapterHandle handle, uint32_t reg) {
    const uint32_t value = Read(handle, reg);
    if (value & kPacketBufferField) Write(handle, reg, value & ~kPacketBufferField);
}
// Splits the packet memory over eight consecutive registers: one buffer in mode 0, eight equal
// ones in mode 1, four in mode 2, with unused registers cleared. For a total of 512 KiB, mode 1
// gives 0x10000 to each and mode 2 gives 0x20000. The shifts in the messages divide by the number
// of buffers and by 1024 at once, so they print 64 and 128. Any other mode returns false before a
// register is touched.
bool Partition(PaxAdapterHandle handle, uint32_t base, uint32_t total, uint32_t mode,
               const char* const texts[3]) {
    switch (mode) {
        case 0:
            PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP, texts[0], total >> 10);
            SetPacketBuffer(handle, base, total);
            for (uint32_t i = 1; i < 8; ++i) ClearPacketBuffer(handle, base + 4 * i);
            return true;
        case 1:
            PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP, texts[1], total >> 13);
            for (uint32_t i = 0; i < 8; ++i) SetPacketBuffer(handle, base + 4 * i, total >> 3);
            return true;
        case 2:
            PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP, texts[2], total >> 12);
            for (uint32_t i = 0; i < 4; ++i) SetPacketBuffer(handle, base + 4 * i, total >> 2);
            for (uint32_t i = 4; i < 8; ++i) ClearPacketBuffer(handle, base + 4 * i);
            return true;
        default:
            return false;
    }
}
constexpr const char* kTxFifoTexts[3] = {"Setting TX FIFO size to %dK\n",
                                         "Setting TX FIFO size to 8 buffers of %dK\n",
                                         "Setting TX FIFO size to 4 buffers of %dK\n"};
constexpr const char* kRxFifoTexts[3] = {"Setting RX FIFO size to %dK\n",
                                         "Setting RX FIFO size to 8 buffers of %dK\n",
                                         "Setting RX FIFO size to 4 buffers of %dK\n"};
}  // namespace

// The mode is remembered once the registers are set, because the arbiter reset looks at it later
// to see whether the memory is split into eight.
PaxStatus _PaxTenxSetTxFifoMode(PaxAdapterHandle handle, uint32_t mode) {
    PaxTenxAdapterInterface* iface = Interface(handle);
    if (!Partition(handle, kTxPacketBuffers, iface->TxFifoSize, mode, kTxFifoTexts))
        return PAX_INVALID_PARAMETER;
    iface->TxFifoMode = mode;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetRxFifoMode(PaxAdapterHandle handle, uint32_t mode) {
    PaxTenxAdapterInterface* iface = Interface(handle);
    if (Partition(handle, kRxPacketBuffers, iface->RxFifoSize, mode, kRxFifoTexts))
        iface->RxFifoMode = mode;
    return PAX_SUCCESS;
}

// ---- Queue resources and selection -----------------------------------------------------------

PaxStatus PaxTenxAllocateTransmitResources(PaxAdapterHandle handle, uint32_t amount, uint32_t,
                                           PaxTenxTxQueue* tx) {
    // The steps below run on one flag: the first failure skips the rest and drops into a common
    // clean-up. A queue that already has its ring and head write-back memory passes straight
    // through with PAX_SUCCESS, whatever amount is asked for.
    if (tx == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    // Both 0 and 0xFFFFFFFF ask for the default.
    if (amount == 0 || amount == 0xFFFFFFFFu) amount = 64;
    bool failed = false;
    if (tx->Ring == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                             "PaxTenxAllocateTransmitResources: AllocationAmount is %d", amount);
        tx->DescriptorCount = RoundUp8(amount);
        // Rounding can wrap to 0 for amounts from 0xFFFFFFF9 to 0xFFFFFFFE, and a ring of no
        // descriptors is treated as a failure.
        if (tx->DescriptorCount != 0) {
            tx->Ring =
                PaxAllocateDmaMemory(handle, tx->DescriptorCount * PAX_TENX_DESCRIPTOR_BYTES,
                                     kRingAlignment, &tx->RingBusAddress, __FILE__, __LINE__);
            failed = tx->Ring == nullptr;
            if (!failed)
                PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                                     "TX descriptor ring at physical addr: 0x%08X'%08X\n",
                                     static_cast<uint32_t>(tx->RingBusAddress >> 32),
                                     static_cast<uint32_t>(tx->RingBusAddress));
        } else {
            PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                                 "TX descriptor count is zero - skipping allocation.\n");
            failed = true;
        }
        if (!failed) {
            // One index per descriptor, recording which pool buffer the slot holds until its
            // descriptor is done.
            tx->BufferIndexes = static_cast<uint32_t*>(PaxAllocateMemory(
                tx->DescriptorCount * static_cast<uint32_t>(sizeof(uint32_t)), __FILE__, __LINE__));
            failed = tx->BufferIndexes == nullptr;
            for (uint32_t i = 0; !failed && i < tx->DescriptorCount; ++i)
                tx->BufferIndexes[i] = kNoBuffer;
        }
    }
    // Allocated whatever counting method is in force, so that head write-back can be chosen later
    // without a new allocation.
    if (!failed && tx->HeadWriteBack == nullptr) {
        tx->HeadWriteBack = static_cast<uint32_t*>(
            PaxAllocateDmaMemory(handle, 4, kHeadWriteBackAlignment,
                                 &tx->HeadWriteBackPhysicalAddress, __FILE__, __LINE__));
        failed = tx->HeadWriteBack == nullptr;
        if (!failed) {
            // A head of 0 matches the head register at set-up, so a count made before the first
            // write-back sees an empty ring.
            PaxSetKernelMemory(tx->HeadWriteBack, 0, 4);
            PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                                 "TX head writeback at physical addr: 0x%08X'%08X\n",
                                 static_cast<uint32_t>(tx->HeadWriteBackPhysicalAddress >> 32),
                                 static_cast<uint32_t>(tx->HeadWriteBackPhysicalAddress));
        }
    }
    if (failed) {
        // Also frees a ring that was there before the call if the head write-back memory could not
        // be had.
        _PaxTenxFreeTransmitResourcesPerQueue(handle, tx);
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxAllocateAllTransmitResources(PaxAdapterHandle handle, uint32_t amount,
                                               uint32_t ignored) {
    PaxTenxAdapterInterface* iface = Interface(handle);
    const uint32_t n = PaxGetTransmitQueueCount(handle);
    const bool defaults = amount == 0 || amount == 0xFFFFFFFFu;
    // By default the pool has at least one buffer per queue and no fewer than 64: 128 queues give
    // 128 buffers, 32 queues give 64.
    const uint32_t pool = defaults ? (n > 64 ? n : 64) : amount;
    PaxStatus status = PAX_SUCCESS;
    if (Adapter(handle)->TransmitBufferPool.Entries == nullptr) {
        status = _PaxAllocateTransmitBuffers(handle, pool, kReceiveBufferLimit, 0);
        // A pool smaller than asked for is accepted, since buffers are shared between the queues
        // and come back as frames complete.
        if (status == PAX_RESOURCE_PARTIALLY_ALLOCATED) status = PAX_SUCCESS;
        if (status != PAX_SUCCESS) return status;
    }
    if (iface->TxQueues == nullptr) return status;
    // Queues that have their resources are not changed, so the call also serves to fill in missing
    // ones. By default queue 0 gets 32 descriptors and the others 8. A failure stops the loop and
    // leaves the earlier queues as they are.
    for (uint32_t q = 0; q < iface->TxQueueCount; ++q) {
        const uint32_t request = defaults ? (q == 0 ? 32 : 8) : amount;
        status = PaxTenxAllocateTransmitResources(handle, request, ignored, &iface->TxQueues[q]);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                                 "%s: ERROR: Cannot allocate resources for all queues (%d), "
                                 "stopped at Q %d\n",
                                 "_PaxTenxAllocateAllTransmitResources", iface->TxQueueCount, q);
            return status;
        }
    }
    return status;
}

// Each pointer is tested and then nulled, so a half-filled queue or a second call is no problem.
// DescriptorCount keeps its old value; the Ring pointer is what tells whether the queue has a
// ring.
PaxStatus _PaxTenxFreeTransmitResourcesPerQueue(PaxAdapterHandle handle, PaxTenxTxQueue* tx) {
    if (tx == nullptr) return PAX_SUCCESS;
    if (tx->Ring != nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Freeing TX descriptors.\n");
        PaxReleaseDmaMemory(handle, tx->Ring, __FILE__, __LINE__);
        tx->Ring = nullptr;
        tx->RingBusAddress = 0;
    }
    if (tx->HeadWriteBack != nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Freeing TX Head write-back memory.\n");
        PaxReleaseDmaMemory(handle, tx->HeadWriteBack, __FILE__, __LINE__);
        tx->HeadWriteBack = nullptr;
        tx->HeadWriteBackPhysicalAddress = 0;
    }
    // The array is just the record of who holds which buffer. The buffers belong to the adapter's
    // pool and are not freed with it.
    if (tx->BufferIndexes != nullptr) {
        PaxFreeAllocatedMemory(tx->BufferIndexes, __FILE__, __LINE__);
        tx->BufferIndexes = nullptr;
    }
    return PAX_SUCCESS;
}

// The queues go first because their index arrays refer to the pool, which is freed after them.
PaxStatus _PaxTenxFreeTransmitResources(PaxAdapterHandle handle) {
    PaxTenxAdapterInterface* iface = Interface(handle);
    for (uint32_t q = 0; iface->TxQueues != nullptr && q < iface->TxQueueCount; ++q)
        _PaxTenxFreeTransmitResourcesPerQueue(handle, &iface->TxQueues[q]);
    return _PaxFreeTransmitBuffers(handle);
}

PaxStatus PaxTenxAllocateReceiveResources(PaxAdapterHandle handle, uint32_t amount, uint32_t,
                                          uint32_t queue) {
    PaxTenxRxQueue* rx = RxQueue(handle, queue);
    if (rx == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    // Queue 0 carries the ordinary traffic of most tests here and gets 64 descriptors by default,
    // the others 8.
    if (amount == 0 || amount == 0xFFFFFFFFu) amount = queue == 0 ? 64 : 8;
    bool failed = false;
    if (rx->Ring == nullptr) {
        rx->DescriptorCount = RoundUp8(amount);
        const uint32_t bytes = rx->DescriptorCount * PAX_TENX_DESCRIPTOR_BYTES;
        rx->Ring = PaxAllocateDmaMemory(handle, bytes, kRingAlignment, &rx->RingBusAddress,
                                        __FILE__, __LINE__);
        failed = rx->Ring == nullptr;
        if (!failed) {
            PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                                 "RX descriptor ring at physical addr: 0x%08X'%08X\n",
                                 static_cast<uint32_t>(rx->RingBusAddress >> 32),
                                 static_cast<uint32_t>(rx->RingBusAddress));
            // Holds the raw write-back of each slot, saved when the slot is given back and
            // overwritten in the ring.
            rx->DescriptorCopies =
                static_cast<uint8_t*>(PaxAllocateMemory(bytes, __FILE__, __LINE__));
            failed = rx->DescriptorCopies == nullptr;
        }
    }
    if (!failed && rx->Buffers == nullptr) {
        // BufferCount is kept apart from DescriptorCount because the free function uses it to walk
        // the buffers and then resets it. At 16 KiB a buffer, the 64 descriptors of queue 0 take 1
        // MiB.
        rx->BufferCount = rx->DescriptorCount;
        rx->BufferSize = ReceiveBufferSize();
        rx->BufferBusAddresses = static_cast<uint64_t*>(PaxAllocateMemory(
            rx->BufferCount * static_cast<uint32_t>(sizeof(uint64_t)), __FILE__, __LINE__));
        rx->Buffers = static_cast<void**>(PaxAllocateMemory(
            rx->BufferCount * static_cast<uint32_t>(sizeof(void*)), __FILE__, __LINE__));
        failed = rx->BufferBusAddresses == nullptr || rx->Buffers == nullptr;
        for (uint32_t i = 0; !failed && i < rx->BufferCount; ++i) rx->Buffers[i] = nullptr;
        for (uint32_t i = 0; !failed && i < rx->BufferCount; ++i) {
            // The bus address lands in the parallel array, from which the descriptors are filled
            // at set-up and, for the advanced type, again at each return.
            rx->Buffers[i] = PaxAllocateDmaMemory(handle, rx->BufferSize, kRingAlignment,
                                                  &rx->BufferBusAddresses[i], __FILE__, __LINE__);
            if (rx->Buffers[i] == nullptr) {
                PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                                     "PaxTenxAllocateReceiveResources: Rx Buffer Alloc Failed\n");
                failed = true;
            } else {
                PaxSetKernelMemory(rx->Buffers[i], 0, rx->BufferSize);
            }
        }
    }
    if (failed) {
        _PaxTenxFreeReceiveResourcesPerQueue(handle, queue);
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    return PAX_SUCCESS;
}

// The remaining queues get their resources when _PaxTenxSetCurrentRxQueue selects them, or by
// taking over those of another queue.
PaxStatus _PaxTenxAllocateAllReceiveResources(PaxAdapterHandle handle, uint32_t amount,
                                              uint32_t ignored) {
    if (Interface(handle)->RxQueues == nullptr) return PAX_SUCCESS;
    return PaxTenxAllocateReceiveResources(handle, amount, ignored, 0);
}

// Leaves the queue without a ring, so receiving on it reports PAX_RESOURCE_UNAVAILABLE until it is
// selected or given resources again. The descriptor type is kept for that next use.
PaxStatus _PaxTenxFreeReceiveResourcesPerQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxTenxRxQueue* rx = RxQueue(handle, queue);
    if (rx == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    if (rx->Ring != nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Freeing RX descriptors.\n");
        PaxReleaseDmaMemory(handle, rx->Ring, __FILE__, __LINE__);
        rx->Ring = nullptr;
        rx->RingBusAddress = 0;
    }
    if (rx->Buffers != nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Freeing RX buffers.\n");
        // The buffers are released while the array that lists them still exists, and BufferCount
        // is cleared at the very end.
        for (uint32_t i = 0; i < rx->BufferCount; ++i)
            if (rx->Buffers[i] != nullptr)
                PaxReleaseDmaMemory(handle, rx->Buffers[i], __FILE__, __LINE__);
        PaxFreeAllocatedMemory(rx->Buffers, __FILE__, __LINE__);
        rx->Buffers = nullptr;
    }
    if (rx->BufferBusAddresses != nullptr) {
        PaxFreeAllocatedMemory(rx->BufferBusAddresses, __FILE__, __LINE__);
        rx->BufferBusAddresses = nullptr;
    }
    if (rx->DescriptorCopies != nullptr) {
        PaxFreeAllocatedMemory(rx->DescriptorCopies, __FILE__, __LINE__);
        rx->DescriptorCopies = nullptr;
    }
    rx->BufferCount = 0;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxFreeReceiveResources(PaxAdapterHandle handle) {
    PaxTenxAdapterInterface* iface = Interface(handle);
    for (uint32_t q = 0; iface->RxQueues != nullptr && q < iface->RxQueueCount; ++q)
        _PaxTenxFreeReceiveResourcesPerQueue(handle, q);
    return PAX_SUCCESS;
}

// Clears the enable bit and nothing else; the ring and its buffers stay allocated and the queue
// can be turned on again.
PaxStatus _PaxTenxDisableRxQueue(PaxAdapterHandle handle, uint32_t queue) {
    if (queue >= Interface(handle)->RxQueueCount) return PAX_INVALID_PARAMETER;
    Update(handle, PaxTenxRxQueueBlock(queue) + 0x28, PAX_TENX_QUEUE_ENABLE, 0);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxAllocateReceiveResourcesFromQueue(PaxAdapterHandle handle, uint32_t queue,
                                                    uint32_t source) {
    const PaxTenxRxQueue* target = RxQueue(handle, queue);
    // The move copies over the target's record, so a target with a ring of its own would lose
    // track of that memory. The same test refuses a move from a queue with a ring to itself.
    if (target == nullptr || target->Ring != nullptr || RxQueue(handle, source) == nullptr)
        return PAX_INVALID_ADAPTER_HANDLE;
    const PaxStatus status = _PaxTenxAllocateReceiveResourcesForQueue(handle, queue, source);
    if (status != PAX_SUCCESS) return status;
    // The ring memory now serves another queue, so its address must go into that queue's registers
    // and the offsets in the record must be worked out anew.
    _PaxTenxSetupReceiveStructuresPerQueue(handle, queue);
    Interface(handle)->CurrentRxQueue = queue;
    return PAX_SUCCESS;
}

// Moves ownership, not contents: the target gets the source's pointers and the source is emptied.
// It does not touch the hardware; the caller programs the target afterwards.
PaxStatus _PaxTenxAllocateReceiveResourcesForQueue(PaxAdapterHandle handle, uint32_t queue,
                                                   uint32_t source) {
    PaxTenxRxQueue* target = RxQueue(handle, queue);
    PaxTenxRxQueue* from = RxQueue(handle, source);
    if (target == nullptr || from == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (from->Buffers == nullptr || from->BufferCount == 0) {
        // Nothing to move: the target stays without resources (it owns none to free).
        std::memset(target, 0, sizeof *target);
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    *target = *from;
    // Clears out old frames, so that what is found in a buffer later came in on the new queue.
    for (uint32_t i = 0; i < target->BufferCount; ++i)
        PaxSetKernelMemory(target->Buffers[i], 0, target->BufferSize);
    // With both records holding the same pointers, freeing the two queues would release the memory
    // twice. The source's descriptor type goes back to 0 with the rest.
    std::memset(from, 0, sizeof *from);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxAllocateTxBlastResources(PaxAdapterHandle handle, uint32_t packetSize,
                                           uint32_t* total) {
    // A packet must fit a pool buffer.
    if (total == nullptr || packetSize == 0 || packetSize > kReceiveBufferLimit)
        return PAX_INVALID_PARAMETER;
    PaxTenxAdapterInterface* iface = Interface(handle);
    // The old rings and pool are freed first, as the allocator passes over queues that have a ring
    // and would otherwise keep their sizes.
    _PaxTenxFreeTransmitResources(handle);
    const uint32_t n = iface->TxQueueCount;
    // The total is divided among the queues, rounded up, then rounded to a multiple of 8. For 1000
    // descriptors on three queues that is 334, then 336, and a new total of 1008. With no queues
    // the division is avoided and the result is 0.
    const uint32_t perQueue = n == 0 ? 0 : RoundUp8((*total + n - 1) / n);
    *total = n * perQueue;
    // Several packets share a pool buffer, each at a multiple of 64 bytes. A packet of 1514 bytes
    // takes a slot of 1536, so 10 fit into 16384. The limit is itself a multiple of 64, so the
    // largest packet still fits once and perBuffer is at least 1.
    const uint32_t slot = (packetSize + 63) & ~63u;
    const uint32_t perBuffer = kReceiveBufferLimit / slot;
    // Counted per queue, so that no buffer is shared between queues: 336 descriptors at 10 per
    // buffer need 34 buffers, 102 for three queues.
    const uint32_t buffers = n * ((perQueue + perBuffer - 1) / perBuffer);
    PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                         "In _PaxTenxAllocateTxBlastResources: Going to allocate (%d) Buffers for "
                         "(%d) Descriptor Per (%d)for custom Blasting Q\n",
                         buffers, perQueue, n);
    const uint32_t limit = Adapter(handle)->MacType == PAX_MAC_TENX_TARKA ? 0x10000 : 0x2000;
    PaxStatus status = PAX_SUCCESS;
    // Two limits hold: the descriptor count the MAC allows and the largest DMA block. The byte
    // size is computed in 64 bits so that a large count cannot wrap below the limit.
    if (perQueue > limit ||
        uint64_t{perQueue} * PAX_TENX_DESCRIPTOR_BYTES > PaxGetMaxDmaBufferSize()) {
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                             "Error in _PaxTenxAllocateTxBlastResources: Cannot allocate so many "
                             "desriptors (%d) in a Q\n",
                             perQueue);
        status = PAX_NOT_ENOUGH_SPACE;
    }
    for (uint32_t q = 0; status == PAX_SUCCESS && q < n; ++q) {
        status = PaxTenxAllocateTransmitResources(handle, perQueue, 0, &iface->TxQueues[q]);
        if (status != PAX_SUCCESS)
            PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                                 "Error in _PaxTenxAllocateTxBlastResources: Cannot allocate so "
                                 "many queus stopped at Q %i\n",
                                 q);
    }
    if (status == PAX_SUCCESS)
        status = _PaxAllocateTransmitBuffers(handle, buffers, kReceiveBufferLimit, 0);
    // The previous rings are already gone, so the default ones are allocated to leave the adapter
    // able to send. The status returned is that of the failure, not of this recovery.
    if (status != PAX_SUCCESS) {
        _PaxTenxFreeTransmitResources(handle);
        _PaxTenxAllocateAllTransmitResources(handle, 0xFFFFFFFFu, 0);
        return status;
    }
    auto* layout = static_cast<PaxTxBlastLayout*>(
        PaxAllocateMemory(sizeof(PaxTxBlastLayout), __FILE__, __LINE__));
    // Tells the users of the pool how many packets lie in a buffer and how far apart they are. It
    // is attached after the pool is allocated.
    if (layout != nullptr) {
        *layout = {0, perBuffer, slot};
        Adapter(handle)->TransmitBufferPool.FamilyBlock = layout;
    }
    iface->CurrentTxQueue = 0;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetCurrentTxQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxTenxAdapterInterface* iface = Interface(handle);
    PaxStatus result = PAX_INVALID_PARAMETER;
    PaxTenxTxQueue* tx = TxQueue(handle, queue);
    if (tx != nullptr) {
        result = PAX_SUCCESS;
        iface->CurrentTxQueue = queue;
        // A queue is set up before it is enabled further down, so the hardware finds its ring
        // address and length in the registers. The allocator called here works on all queues that
        // lack resources, not just this one.
        if (tx->Ring == nullptr) {
            result = _PaxTenxAllocateAllTransmitResources(handle, 0xFFFFFFFFu, 0);
            if (result == PAX_SUCCESS) _PaxTenxSetupTransmitStructuresPerQueue(handle, tx, queue);
        }
        // An enabled queue is not written again, which makes selecting the same queue repeatedly
        // cheap. A failed allocation leaves the queue current but turned off.
        if (result == PAX_SUCCESS && !PaxIsQueueEnabled(handle, queue, true)) {
            Update(handle, PaxTenxTxQueueBlock(queue) + 0x28, 0, PAX_TENX_QUEUE_ENABLE);
            // A virtual function's queue takes a moment to come up.
            if (Adapter(handle)->MacType == PAX_MAC_TENX_VF) PaxSleepMicroseconds(100);
        }
    }
    // An equality test, not a bit test: the arbiter is reset when this is the one enabled feature.
    // It happens on any selection, a refused one included.
    if (Adapter(handle)->EnabledFeatures == 0x100000) PaxResetDceArbiter(handle);
    return result;
}

PaxStatus _PaxTenxSetCurrentRxQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxTenxRxQueue* rx = RxQueue(handle, queue);
    if (rx == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    // The queue becomes current before its resources are known to be there, and stays so if the
    // allocation fails.
    Interface(handle)->CurrentRxQueue = queue;
    if (rx->Ring != nullptr) return PAX_SUCCESS;
    const PaxStatus status = PaxTenxAllocateReceiveResources(handle, 0, 0, queue);
    // A newly allocated ring is unknown to the hardware until this runs; it also turns the queue's
    // enable bit on. A queue that has a ring is just selected.
    if (status == PAX_SUCCESS) _PaxTenxSetupReceiveStructuresPerQueue(handle, queue);
    return status;
}

uint32_t _PaxTenxGetCurrentTransmitQueue(PaxAdapterHandle handle) {
    return Interface(handle)->CurrentTxQueue;
}
uint32_t _PaxTenxGetCurrentReceiveQueue(PaxAdapterHandle handle) {
    return Interface(handle)->CurrentRxQueue;
}
uint32_t _PaxTenxGetTransmitQueueCount(PaxAdapterHandle handle) {
    return Interface(handle)->TxQueueCount;
}
uint32_t _PaxTenxGetReceiveQueueCount(PaxAdapterHandle handle) {
    return Interface(handle)->RxQueueCount;
}

PaxStatus _PaxTenxGetTransmitRingSize(PaxAdapterHandle handle, uint32_t* size) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    // Looks at the current queue. Ring is tested because DescriptorCount keeps its value after the
    // ring is freed; a queue without a ring has size 0 and still reports success.
    const PaxTenxTxQueue* tx = TxQueue(handle, Interface(handle)->CurrentTxQueue);
    *size = tx != nullptr && tx->Ring != nullptr ? tx->DescriptorCount : 0;
    return tx != nullptr ? PAX_SUCCESS : PAX_RESOURCE_UNAVAILABLE;
}

PaxStatus _PaxTenxGetReceiveRingSize(PaxAdapterHandle handle, uint32_t* size) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    // Works like the transmit version, on the current receive queue.
    const PaxTenxRxQueue* rx = RxQueue(handle, Interface(handle)->CurrentRxQueue);
    *size = rx != nullptr && rx->Ring != nullptr ? rx->DescriptorCount : 0;
    return rx != nullptr ? PAX_SUCCESS : PAX_RESOURCE_UNAVAILABLE;
}

PaxStatus _PaxTenxGetCurrentTransmitQueueInfo(PaxAdapterHandle handle, void* info) {
    return _PaxTenxGetTransmitQueueInfo(handle, Interface(handle)->CurrentTxQueue, info);
}
// Copies the whole record, so info must have room for a PaxTenxTxQueue. The pointers in the copy
// still belong to the queue and go stale when its resources are freed.
PaxStatus _PaxTenxGetTransmitQueueInfo(PaxAdapterHandle handle, uint32_t queue, void* info) {
    const PaxTenxTxQueue* tx = TxQueue(handle, queue);
    if (tx == nullptr || info == nullptr) return PAX_INVALID_PARAMETER;
    std::memcpy(info, tx, sizeof *tx);
    return PAX_SUCCESS;
}
PaxStatus _PaxTenxGetCurrentReceiveQueueInfo(PaxAdapterHandle handle, void* info) {
    return _PaxTenxGetReceiveQueueInfo(handle, Interface(handle)->CurrentRxQueue, info);
}
// The same contract as for transmit, with room needed for a PaxTenxRxQueue.
PaxStatus _PaxTenxGetReceiveQueueInfo(PaxAdapterHandle handle, uint32_t queue, void* info) {
    const PaxTenxRxQueue* rx = RxQueue(handle, queue);
    if (rx == nullptr || info == nullptr) return PAX_INVALID_PARAMETER;
    std::memcpy(info, rx, sizeof *rx);
    return PAX_SUCCESS;
}

// Asks the hardware and not the record, so it also sees queues turned on or off elsewhere. The
// queue number is not checked here.
bool _PaxTenxIsQueueEnabled(PaxAdapterHandle handle, uint32_t queue, bool transmit) {
    const uint32_t block = transmit ? PaxTenxTxQueueBlock(queue) : PaxTenxRxQueueBlock(queue);
    return (Read(handle, block + 0x28) & PAX_TENX_QUEUE_ENABLE) != 0;
}

namespace {
// Clears bit 0 of the given register, and bit 5 of the second one when the transmit memory is
// split into eight buffers. Both are written if the bit is set and left alone otherwise.
PaxStatus ResetArbiter(PaxAdapterHandle handle, uint32_t reg) {
    const uint32_t value = Read(handle, reg);
    if (value & 1) Write(handle, reg, value & ~1u);
    if (Interface(handle)->TxFifoMode == 1) {
        const uint32_t control = Read(handle, 0xCD00);
        if (control & 0x20) Write(handle, 0xCD00, control & ~0x20u);
    }
    return PAX_SUCCESS;
}
}  // namespace

PaxStatus _PaxTenxResetDceArbiter(PaxAdapterHandle handle) {
    return ResetArbiter(handle, 0x4900);
}
PaxStatus _PaxTenxtarkaResetDceArbiter(PaxAdapterHandle handle) {
    return ResetArbiter(handle, 0x7F40);
}

// Stores the method for one direction; the counting functions read it at each call. The message
// text doubles as the validity flag: a method without a text is refused, which covers 3 and
// anything above 4.
PaxStatus _PaxTenxSetResourceCalculationMethod(PaxAdapterHandle handle, uint32_t method,
                                               bool transmit) {
    const char* direction = transmit ? "transmit" : "receive";
    const char* text = nullptr;
    switch (method) {
        case 0:
            text = "Setting %s resource calculation method to default\n";
            break;
        case 1:
            text = "Setting %s resource calculation method to descriptor writeback\n";
            break;
        case 2:
            text = "Setting %s resource calculation method to head/tail math\n";
            break;
        case 4:
            // Head write-back exists for transmit alone, so for receive the text stays null and
            // the method is refused.
            if (transmit) text = "Setting %s resource calculation method to head writeback\n";
            break;
        default:
            break;
    }
    if (text == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP, text, direction);
    PaxAdapterStructure* adapter = Adapter(handle);
    (transmit ? adapter->TransmitCalculationMethod : adapter->ReceiveCalculationMethod) = method;
    return PAX_SUCCESS;
}

uint32_t _PaxTenxGetSupportedResourceCalculationMethods(PaxAdapterHandle, bool transmit) {
    // The method numbers OR-ed together: 1 | 2 | 4 = 7 for transmit, and 1 | 2 = 3 for receive,
    // which has no head write-back.
    return transmit ? 7 : 3;
}

// ---- Transmitting ----------------------------------------------------------------------------

PaxStatus _PaxTenxTransmitDataOnQueue(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                      uint32_t length, uint32_t* flags) {
    const PaxTenxTxQueue* tx = TxQueue(handle, queue);
    if (tx == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t d[4] = {};
    // Bit 0 of the flags marks the end of the packet; without flags the data counts as a complete
    // packet.
    const bool eop = flags == nullptr || (*flags & 1);
    if (tx->DescriptorType == 0) {
        d[2] = kTxLegacy | (eop ? kTxEop : 0);
        // Bit 2 asks for a VLAN tag, taken from the upper 16 bits of the flags. Flags of
        // 0x00640005 give tag 0x0064 in the fourth word and 0x4B000000 in the third.
        if (flags != nullptr && (*flags & 4)) {
            d[2] |= kTxVlan;
            d[3] |= *flags & 0xFFFF0000u;
        }
    } else {
        d[2] = kTxAdvanced | (eop ? kTxEop : 0);
        // The offloads the enabled features and the offload settings ask for; their context
        // descriptor goes first. Only the data descriptor's status is the answer.
        if (PaxGetEnabledFeatures(handle) != 0 &&
            Adapter(handle)->OffloadSettings.HeaderFlags != 0) {
            uint32_t c[4] = {};
            uint8_t wanted = 0;
            Adapter(handle)->OffloadSettings.Changed = 0;
            if (_PaxTenxSetupOffloadInDescriptor(handle, queue, d, c, &wanted) == PAX_SUCCESS &&
                wanted)
                _PaxTenxTransmitDescriptorOnQueue(handle, queue, c);
        }
    }
    // Goes through the generic call instead of the function below it, so that a first-revision
    // tarka puts the same descriptor in complemented.
    return PaxTransmitDataAndDescriptorOnQueue(handle, queue, data, length, d, flags);
}

// Counters are eight bytes each, so counter 3 starts at byte 24. The copies in and out avoid an
// unaligned 64-bit access into the byte record. The sum wraps at 64 bits, and the index is not
// checked.
uint64_t _PaxTenxAddCounter(uint8_t* record, uint32_t n, uint64_t value) {
    uint64_t sum = 0;
    std::memcpy(&sum, record + 8 * n, sizeof sum);
    sum += value;
    std::memcpy(record + 8 * n, &sum, sizeof sum);
    return sum;
}

namespace {

// A virtual function's packet and byte counts are the software's own: the statistics query
// returns them as they stand, so every transmit and receive adds to them.
bool VirtualFunction(PaxAdapterHandle handle) {
    return Adapter(handle)->MacType == PAX_MAC_TENX_VF;
}
void AddCounter(PaxAdapterHandle handle, uint32_t index, uint64_t value) {
    _PaxTenxAddCounter(Interface(handle)->Statistics, index, value);
}

// Mirrors one counter into another, for values that are kept in two places of the record.
void SetCounterFrom(PaxAdapterHandle handle, uint32_t index, uint32_t source) {
    uint8_t* record = Interface(handle)->Statistics;
    std::memmove(record + 8 * index, record + 8 * source, 8);
}

void LogTransmitDescriptor(uint32_t queue, const uint32_t d[4]) {
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Transmit Descriptor (Queue = %X):\n", queue);
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "  Lower: %08X'%08X\n", d[1], d[0]);
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "  Upper: %08X'%08X\n", d[3], d[2]);
}

// Puts one descriptor into the ring, with the data in a pool buffer when there is data; the
// first-revision tarka's goes in complemented, without the payload length.
PaxStatus PutTransmitDescriptor(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                uint32_t length, void* descriptor, bool complemented) {
    if (descriptor == nullptr) return PAX_INVALID_PARAMETER;
    PaxTenxTxQueue* tx = TxQueue(handle, queue);
    if (tx == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (tx->Ring == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    uint32_t d[4];
    // Works on a copy: the buffer address, the lengths and the complementing do not reach the
    // caller's descriptor.
    std::memcpy(d, descriptor, sizeof d);
    const uint32_t kind = d[2] & kTxKindMask;
    // Data needs a pool buffer besides a slot, so it goes by the generic count; a descriptor on
    // its own needs a slot alone and goes by the ring's count. Counting also returns the buffers
    // of finished descriptors to the pool.
    uint32_t free = 0;
    if (data != nullptr)
        _PaxGenericGetTransmitResourceCountOnQueue(handle, queue, &free);
    else if (complemented)
        // A complemented ring is scanned by the form that reads it back in normal form.
        _PaxTenxtarkaRev0TransmitDescriptorCountOnQueue(handle, queue, &free);
    else
        _PaxTenxGetTransmitDescriptorCountOnQueue(handle, queue, &free);
    tx->FreeDescriptors = free;
    // Four free descriptors are required, or three if this one ends its packet. With three free, a
    // fragment in the middle of a packet is refused and the last one is let through.
    if (free < 4 && !(free == 3 && (d[2] & kTxEop))) return PAX_RESOURCE_UNAVAILABLE;
    const uint32_t i = tx->NextToUse;
    if (kind != kTxKindContext && data != nullptr) {
        // A frame larger than a pool buffer would go out cut short: it is refused instead.
        if (length > Adapter(handle)->TransmitBufferPool.BufferSize) return PAX_INVALID_PARAMETER;
        const uint32_t buffer = _PaxGetFreeTransmitBuffer(handle, queue);
        // Nothing has been written to the ring at this point, so the caller can simply try again
        // later.
        if (buffer == PAX_NO_TRANSMIT_BUFFER) return PAX_RESOURCE_UNAVAILABLE;
        PaxTransmitBufferEntry& entry = Adapter(handle)->TransmitBufferPool.Entries[buffer];
        // Ties the buffer to this slot. The confirmation or a later count finds it here and gives
        // it back once the descriptor is done.
        tx->BufferIndexes[i] = buffer;
        PaxCopyToKernelMemory(entry.VirtualAddress, data, length);
        d[0] = static_cast<uint32_t>(entry.PhysicalAddress);
        d[1] = static_cast<uint32_t>(entry.PhysicalAddress >> 32);
        // The advanced layout has two lengths: that of this buffer in the low 16 bits of the third
        // word, and that of the whole payload from bit 14 of the fourth. A frame of 60 bytes puts
        // 60 in the one and 0xF0000 in the other.
        if (kind == kTxKindAdvanced) {
            d[2] = (d[2] & ~0xFFFFu) | (length & 0xFFFF);
            // A segmentation (and an FCoE frame without a length of its own) keeps the payload
            // length its offload set-up gave the descriptor.
            const uint32_t features = PaxGetEnabledFeatures(handle);
            const PaxOffloadSettings& o = Adapter(handle)->OffloadSettings;
            const bool offloaded = ((features & 0x2000) && (o.HeaderFlags & 0x10)) ||
                                   ((features & 0x800000) && o.Reserved10 == 0);
            // Clears the low four status bits, the done bit among them, and leaves the payload
            // length as it came.
            if (complemented || offloaded)
                d[3] &= 0xFFFFFFF0u;
            else
                d[3] = (d[3] & 0x3FFF) | length << 14;
        } else {
            // The legacy layout has just the one length. Clearing the low byte of the fourth word
            // removes a done bit that the caller's descriptor may carry, which a confirmation
            // would take for completion.
            d[2] |= length & 0xFFFF;
            d[3] &= 0xFFFFFF00u;
        }
        if (complemented) LogTransmitDescriptor(queue, d);
    }
    // Last change before the slot is written, as the field edits above work on the normal form.
    if (complemented) {
        Complement(d);
        LogTransmitDescriptor(queue, d);
    }
    WriteSlot(tx->Ring, i, d);
    tx->NextToUse = i + 1 == tx->DescriptorCount ? 0 : i + 1;
    // Writing the tail hands the slot to the hardware, so descriptor and data must be in memory by
    // now. The tail names the next unused slot: after slot 63 of 64 it is 0.
    Write(handle, tx->TailRegister, tx->NextToUse);
    if (VirtualFunction(handle)) {
        AddCounter(handle, PAX_TENX_VF_TX_BYTES, length);
        AddCounter(handle, PAX_TENX_VF_TX_PACKETS, 1);
    }
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxTenxTransmitDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                   const void* data, uint32_t length,
                                                   void* descriptor, uint32_t*) {
    return PutTransmitDescriptor(handle, queue, data, length, descriptor, false);
}
PaxStatus _PaxTenxtarkaRev0TransmitDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                            const void* data, uint32_t length,
                                                            uint32_t*, void* descriptor) {
    return PutTransmitDescriptor(handle, queue, data, length, descriptor, true);
}

PaxStatus _PaxTenxTransmitDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                            void* descriptor) {
    // No data and no length: the descriptor goes in as built. The generic call picks the
    // complemented form where it applies.
    return PaxTransmitDataAndDescriptorOnQueue(handle, queue, nullptr, 0, descriptor, nullptr);
}

// tries is the number of polls, about a microsecond apart. A timeout does not take the frame back;
// it stays in the ring and may still go out.
PaxStatus _PaxTenxTransmitDataOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                                const void* data, uint32_t length, uint32_t tries,
                                                uint32_t* flags) {
    const PaxStatus status = _PaxTenxTransmitDataOnQueue(handle, queue, data, length, flags);
    if (status != PAX_SUCCESS) return status;
    return _PaxTenxConfirmTransmit(handle, TxQueue(handle, queue), tries, queue);
}

PaxStatus _PaxTenxTransmitDataAndDescriptorOnQueueAndConfirm(PaxAdapterHandle handle,
                                                             uint32_t queue, const void* data,
                                                             uint32_t length, uint32_t tries,
                                                             void* descriptor, uint32_t* flags) {
    // The first-revision tarka's descriptor goes in complemented and is confirmed so.
    if (FirstRevisionTarka(handle)) {
        const PaxStatus status = _PaxTenxtarkaRev0TransmitDataAndDescriptorOnQueue(
            handle, queue, data, length, flags, descriptor);
        if (status != PAX_SUCCESS) return status;
        return _PaxTenxtarkaRev0ConfirmTransmit(handle, TxQueue(handle, queue), tries, queue);
    }
    const PaxStatus status =
        _PaxTenxTransmitDataAndDescriptorOnQueue(handle, queue, data, length, descriptor, flags);
    if (status != PAX_SUCCESS) return status;
    return _PaxTenxConfirmTransmit(handle, TxQueue(handle, queue), tries, queue);
}

namespace {

// Waits for the newest descriptor of the queue, so it must follow the send directly, before
// anything else is queued. On a timeout the buffer stays with its slot and a later count returns
// it. With tries of 0 the ring is not looked at and the result is a timeout.
PaxStatus Confirm(PaxAdapterHandle handle, PaxTenxTxQueue* tx, uint32_t tries, uint32_t number,
                  bool complemented) {
    if (tx == nullptr || tx->Ring == nullptr) return PAX_TRANSMIT_TIMEOUT;
    // NextToUse is already one past the slot just filled. When it has wrapped to 0 in a ring of
    // 64, that slot is 63.
    const uint32_t i = tx->NextToUse == 0 ? tx->DescriptorCount - 1 : tx->NextToUse - 1;
    const uint32_t tail = Read(handle, tx->TailRegister);
    const bool headWriteBack = PaxGetResourceCountMethod(handle, true) == 4;
    for (uint32_t t = 0; t < tries; ++t) {
        bool done = false;
        if (headWriteBack) {
            uint32_t head = 0;
            PaxCopyFromKernelMemory(&head, tx->HeadWriteBack, 4);
            // The head has caught up with the tail, which means that the whole ring has been sent,
            // this frame included.
            done = head == tail;
        } else {
            uint32_t d[4];
            ReadSlot(tx->Ring, i, d);
            // Just the status word is turned back, as it is the one word looked at.
            if (complemented && InComplementedForm(d)) d[3] = ~d[3];
            done = (d[3] & kDone) != 0;
        }
        if (done) {
            // A slot filled without data holds no buffer and has nothing to return.
            if (tx->BufferIndexes[i] != kNoBuffer)
                _PaxReleaseTransmitBuffer(handle, &tx->BufferIndexes[i], number);
            return PAX_SUCCESS;
        }
        PaxSleepMicroseconds(1);
    }
    return PAX_TRANSMIT_TIMEOUT;
}

}  // namespace

PaxStatus _PaxTenxConfirmTransmit(PaxAdapterHandle handle, PaxTenxTxQueue* tx, uint32_t tries,
                                  uint32_t number) {
    return Confirm(handle, tx, tries, number, false);
}
PaxStatus _PaxTenxtarkaRev0ConfirmTransmit(PaxAdapterHandle handle, PaxTenxTxQueue* tx,
                                           uint32_t tries, uint32_t number) {
    return Confirm(handle, tx, tries, number, true);
}
PaxStatus _PaxTenxtarkaRev0TransmitDataOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                                         const void* data, uint32_t length,
                                                         uint32_t tries, uint32_t* flags) {
    // Building the descriptor is shared with the other MACs, and the generic call inside it
    // already picks the complemented form. The confirmation is the part that has to know about it.
    const PaxStatus status = _PaxTenxTransmitDataOnQueue(handle, queue, data, length, flags);
    if (status != PAX_SUCCESS) return status;
    return _PaxTenxtarkaRev0ConfirmTransmit(handle, TxQueue(handle, queue), tries, queue);
}

namespace {

// Counts free slots by one of three methods and, on the way, returns the buffers of finished
// descriptors to the pool. One slot is held back in each method, because a ring filled completely
// would have head and tail equal, like an empty one. A queue without a ring has 0 free and is not
// an error. The clean-up is done even if free is null, though the result is then
// PAX_INVALID_PARAMETER.
PaxStatus CountTransmitDescriptors(PaxAdapterHandle handle, uint32_t queue, uint32_t* free,
                                   bool complemented) {
    if (complemented)
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             "In _PaxTenxtarkaRev0TransmitDescriptorCountOnQueue function\n");
    else
        PaxPrintDebugMessage(
            PAX_DEBUG_TXRX_LOOP,
            "In _PaxTenxGetTransmitDescriptorCountOnQueue function (TX Queue = %X)\n", queue);
    PaxTenxTxQueue* tx = TxQueue(handle, queue);
    if (tx == nullptr || tx->Ring == nullptr) {
        if (free != nullptr) *free = 0;
        return free != nullptr ? PAX_SUCCESS : PAX_INVALID_PARAMETER;
    }
    const uint32_t n = tx->DescriptorCount;
    const uint32_t method = PaxGetResourceCountMethod(handle, true);
    uint32_t count = 0;
    PaxStatus status = PAX_SUCCESS;
    if (method == 2 || method == 4) {
        uint32_t head = 0;
        if (method == 2) {
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                 "Using Head/Tail position for TX resource count\n");
            head = Read(handle, tx->HeadRegister);
        } else {
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                 "Using Head-Writeback to calculate TX resource count\n");
            PaxCopyFromKernelMemory(&head, tx->HeadWriteBack, 4);
        }
        // A head outside the ring cannot be used for the arithmetic or as an index. The count is
        // then reported as 0 together with the failure status.
        if (head >= n) {
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                 "Invalid value read from head writeback: Head = 0x%X, Descriptor "
                                 "count = 0x%X\n",
                                 head, n);
            status = PAX_HEAD_WRITEBACK_FAILED;
        } else {
            const uint32_t tail = Read(handle, tx->TailRegister);
            if (head > tail) {
                // The descriptors in flight wrap round the end of the ring. With head 10 and tail
                // 4 the free slots are 4 to 9, less the one held back: 5.
                count = head - tail - 1;
                PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                     "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d "
                                     "resources\n",
                                     tail, head, n, count);
            } else {
                // Here the descriptors in flight lie between head and tail. In a ring of 64 with
                // head 4 and tail 10, six are in use and 64 - 6 - 1 = 57 are free.
                count = n - (tail - head) - 1;
                PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                     "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d "
                                     "resources\n",
                                     tail, head, n, count);
            }
            // The descriptors behind the head are done: their buffers go back to the pool.
            uint32_t j = head;
            for (uint32_t k = 0; k < count; ++k) {
                // Steps backwards from the head, from 0 to the last slot, and stops at the first
                // slot without a buffer.
                j = j == 0 ? n - 1 : j - 1;
                if (tx->BufferIndexes[j] == kNoBuffer) break;
                _PaxReleaseTransmitBuffer(handle, &tx->BufferIndexes[j], queue);
            }
        }
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Using Writeback for TX resource count\n");
        // The slot about to be used next is also the oldest one in a full ring, so the scan starts
        // there and meets the descriptors in the order they were sent.
        uint32_t j = tx->NextToUse;
        do {
            uint32_t d[4];
            ReadSlot(tx->Ring, j, d);
            if (complemented && InComplementedForm(d)) Complement(d);
            const bool empty = (d[0] | d[1] | d[2] | d[3]) == 0;
            // Untouched slots are all zero and count as free. Context descriptors, with 2 in bits
            // 20 to 23, are counted without a look at the done bit; the scan gets to them after
            // the older descriptors were found done.
            if (!empty && (d[2] & 0x00F00000) != 0x00200000) {
                if (!(d[3] & kDone)) {
                    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                         complemented
                                             ? "Desc index %d not clean,\n TX resources "
                                               "available: %d, 0x%08x'0x%08x 0x%08x'0x%08x\n"
                                             : "TX descriptor %d not done after %d free: %08X "
                                               "%08X %08X %08X\n",
                                         j, count, d[3], d[2], d[1], d[0]);
                    // Free slots must follow one another from NextToUse, so anything beyond a
                    // descriptor still in flight cannot be used yet.
                    break;
                }
                if (tx->BufferIndexes[j] != kNoBuffer)
                    _PaxReleaseTransmitBuffer(handle, &tx->BufferIndexes[j], queue);
            }
            ++count;
            j = j + 1 == n ? 0 : j + 1;
        } while (j != tx->NextToUse);
        // Takes off the slot held back, so an idle ring of 64 reports 63, the same as the head and
        // tail arithmetic.
        if (count != 0) --count;
    }
    if (free == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "%d TX resources available\n", count);
    *free = count;
    return status;
}

}  // namespace

PaxStatus _PaxTenxGetTransmitDescriptorCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                    uint32_t* free) {
    return CountTransmitDescriptors(handle, queue, free, false);
}
PaxStatus _PaxTenxtarkaRev0TransmitDescriptorCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                          uint32_t* free) {
    return CountTransmitDescriptors(handle, queue, free, true);
}

// ---- Receiving ---------------------------------------------------------------------------------

PaxStatus _PaxTenxReceiveDataOnQueue(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                                     uint32_t* length, uint32_t* status) {
    // Passes no descriptor pointer, and uses the generic call so that the form fitting the MAC is
    // picked.
    return PaxReceiveDataAndDescriptorOnQueue(handle, queue, buffer, length, nullptr, status);
}

namespace {

// The status word of a legacy descriptor.
uint32_t LegacyStatus(const uint32_t d[4]) {
    // The fourth word holds the status in its low byte, the errors in the next and the VLAN tag in
    // the upper half. Errors are reported with the end of a packet, the tag whenever its status
    // bit is set. A word of 0x0064010B gives 1 for the end, 0x2 for error bit 0 and the tag:
    // 0x00640003.
    const uint32_t status = d[3] & 0xFF;
    const uint32_t errors = (d[3] >> 8) & 0xFF;
    uint32_t word = 0;
    if (status & 0x2) {
        word = 1;
        for (const ErrorBit& e : kErrorBits)
            if (errors & (1u << e.error)) word |= e.word;
    }
    if (status & 0x8) {
        word |= d[3] & 0xFFFF0000u;
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Vlan packet is identified.  VLAN Tag = 0x%04X\n",
                             d[3] >> 16);
    }
    return word;
}

void LogDescriptor(const uint32_t d[4]) {
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_TXRX_LOOP, "RxDescriptor: \n");
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_TXRX_LOOP, "LowPart: %08X, %08X\n", d[1],
                         d[0]);
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_TXRX_LOOP, "HighPart: %08X, %08X\n", d[3],
                         d[2]);
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "StatusError = %08X\n", d[2]);
}

// The status word of an advanced descriptor, with the security, RSS and packet-type parts of
// the MAC types that report them.
uint32_t AdvancedStatus(PaxAdapterHandle handle, const uint32_t d[4]) {
    // Besides building the word, this stores the RSS hash in the adapter's Qsplit configuration.
    // It runs before the caller has looked at the done bit; a fresh descriptor holds an aligned
    // address in its third word, so the end-of-packet bit is 0 and the hash is left alone.
    PaxAdapterStructure* adapter = Adapter(handle);
    const uint32_t se = d[2];
    const bool eop = (se & 0x2) != 0;
    uint32_t word = 0;
    if (eop) {
        word = 1;
        // The error bits start at bit 24 of the third word in this layout, at bit 8 of the fourth
        // in the legacy one.
        for (const ErrorBit& e : kErrorBits)
            if (se & (1u << (24 + e.error))) word |= e.word;
    }
    // Relies on the order of the MAC types: from PAX_MAC_TENX_TARKE up to, but not including, the
    // virtual functions.
    const bool reports =
        adapter->MacType >= PAX_MAC_TENX_TARKE && adapter->MacType < PAX_MAC_TENX_VF;
    if (eop && reports) {
        // Bit 17 marks a security result, and bits 12 and 13 of the first word choose between two
        // sets of three status bits. Within a set bit 27 is tested first, then bit 28, and the
        // third bit stands for neither. Bits 27 and 28 are also error bits 3 and 4, so 0x200 or
        // 0x400 is in the word as well.
        if ((se & 0x20000) && (d[0] & 0x3000)) {
            word |= se & 0x8000000 ? 0x20000 : se & 0x10000000 ? 0x40000 : 0x10000;
        } else if (se & 0x20000) {
            word |= se & 0x8000000 ? 0x2000 : se & 0x10000000 ? 0x4000 : 0x1000;
            LogDescriptor(d);
        }
        // The low four bits of the first word go to bits 23 to 26, and when they are not 0 the
        // second word is a hash worth keeping.
        if (d[0] & 0xF) {
            word |= (d[0] & 0xF) << 23;
            adapter->QsplitConfiguration.LastRssHash = d[1];
        }
    }
    if ((adapter->EnabledFeatures & 0x2000000) && !(se & 0x4)) LogDescriptor(d);
    // Needs no end of packet. A first word of 0x8021 puts 2 into bits 20 to 22, which is 0x200000;
    // at the end of a packet its low four bits add 0x800000 and the end itself 1, giving
    // 0x00A00001.
    if (reports && (d[0] & 0x8000)) word |= ((d[0] >> 4) & 0x7) << 20;
    return word;
}

}  // namespace

namespace {

// The status word of an advanced descriptor without the security, RSS and packet-type parts.
uint32_t AdvancedErrorStatus(const uint32_t d[4]) {
    // Fragments before the end of a packet give 0. A third word of 0x41000003 has error bits 0 and
    // 6 and gives 1 | 0x2 | 0x20 = 0x23. Unlike AdvancedStatus it leaves the stored hash alone.
    if (!(d[2] & 0x2)) return 0;
    uint32_t word = 1;
    for (const ErrorBit& e : kErrorBits)
        if (d[2] & (1u << (24 + e.error))) word |= e.word;
    return word;
}

void LogReceiveDescriptor(uint32_t queue, const uint32_t d[4]) {
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Receive Descriptor (Queue %X):\n", queue);
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "  Lower (Buffer Address): %08X'%08X\n", d[1], d[0]);
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "  Upper: %08X'%08X\n", d[3], d[2]);
}

// Takes the descriptor at the queue's next-to-clean when the hardware is done with it. The
// first-revision tarka's is decoded from a normal-form copy, without the parts that MAC does
// not report.
PaxStatus ReceiveDescriptor(PaxAdapterHandle handle, uint32_t queue, void* buffer, uint32_t* length,
                            uint32_t* status, void* descriptor, bool complemented) {
    if (!complemented)
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             "In PaxReceiveDataAndDescriptorOnQueue function (RX Queue = %X)\n",
                             queue);
    PaxTenxRxQueue* rx = RxQueue(handle, queue);
    if (rx == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (rx->Ring == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    const uint32_t i = rx->NextToClean;
    uint32_t d[4];
    ReadSlot(rx->Ring, i, d);
    if (complemented && InComplementedForm(d)) {
        PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
                             "Inverting RX descriptor because buffer address starting in FF "
                             "detected.\n");
        Complement(d);
    }
    uint32_t packetLength = 0;
    bool done = false;
    uint32_t word = 0;
    // The two layouts swap places: legacy has the length in the third word and the done bit in the
    // fourth, advanced the other way round. Reading one as the other would take a length for a
    // status.
    if (rx->DescriptorType == 0) {
        packetLength = d[2] & 0xFFFF;
        done = (d[3] & kDone) != 0;
        word = LegacyStatus(d);
    } else {
        packetLength = d[3] & 0xFFFF;
        done = (d[2] & kDone) != 0;
        word = complemented ? AdvancedErrorStatus(d) : AdvancedStatus(handle, d);
    }
    // Nothing of the caller's has been written so far: status, length and descriptor keep their
    // values, and the slot is looked at again next time.
    if (!done) {
        PaxPrintDebugMessage(
            PAX_DEBUG_TXRX_LOOP,
            "PaxTenxReceiveDataAndDescriptor: Resource not available.  Queue = %X\n", queue);
        if (complemented) {
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Descriptor V-Address: %08X\n",
                                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rx->Ring)));
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Descriptor Physical:  %08X\n",
                                 static_cast<uint32_t>(rx->RingBusAddress));
            LogReceiveDescriptor(queue, d);
        } else {
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Descriptor Physical:  %08X'%08X\n",
                                 static_cast<uint32_t>(rx->RingBusAddress >> 32),
                                 static_cast<uint32_t>(rx->RingBusAddress));
        }
        return PAX_RESOURCE_UNAVAILABLE;
    }
    if (status != nullptr) *status = word;
    // Without a buffer or with a length of 0 the frame is dropped but still taken out of the ring,
    // and the length returned is 0.
    if (buffer != nullptr && length != nullptr && *length != 0) {
        // length is the room in the buffer on the way in and the bytes copied on the way out. A
        // frame of 1514 bytes received with a length of 1000 is cut to 1000, without an error.
        uint32_t copy = *length < packetLength ? *length : packetLength;
        // The copy never reads past the descriptor's buffer.
        const uint32_t limit =
            complemented ? rx->BufferSize : Adapter(handle)->MaximumDmaBufferSize;
        // A limit of 0 means that none is known, and the copy is then bounded by the two lengths
        // alone.
        if (limit != 0 && copy > limit) copy = limit;
        PaxCopyFromKernelMemory(buffer, rx->Buffers[i], copy);
        *length = copy;
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "%d) Length of packet = %d\n", i, packetLength);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "%d) Buffer Address: %08X'%08X\n", i, d[1], d[0]);
        if (!complemented)
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "%d) Raw Fields: %08X'%08X\n", i, d[3], d[2]);
    } else if (length != nullptr) {
        *length = 0;
    }
    // Four words are copied, in normal form for either kind of ring. It has to happen before the
    // return below.
    if (descriptor != nullptr) std::memcpy(descriptor, d, sizeof d);
    // The slot goes back after the data has been copied out, because the hardware may then fill
    // the buffer again. The return also moves NextToClean on to the following slot.
    if (complemented) {
        _PaxTenxtarkaRev0ReturnReceiveDescriptor(handle, queue, i);
        LogReceiveDescriptor(queue, d);
    } else {
        _PaxTenxReturnReceiveDescriptor(handle, queue, i);
    }
    if (VirtualFunction(handle)) {
        // Counts the length the hardware reported, not the bytes copied, so cut or dropped frames
        // count in full.
        AddCounter(handle, PAX_TENX_VF_RX_BYTES, packetLength);
        SetCounterFrom(handle, PAX_TENX_VF_RX_BYTES_HW, PAX_TENX_VF_RX_BYTES);
        AddCounter(handle, PAX_TENX_VF_RX_PACKETS, 1);
    }
    return PAX_SUCCESS;
}

void ReturnReceiveSlot(PaxTenxRxQueue* rx, uint32_t index, bool complemented) {
    uint32_t d[4];
    ReadSlot(rx->Ring, index, d);
    // Saved before anything is changed, in the form the ring holds it, which for a first-revision
    // tarka is the complemented one.
    if (rx->DescriptorCopies != nullptr)
        std::memcpy(rx->DescriptorCopies + PAX_TENX_DESCRIPTOR_BYTES * index, d, sizeof d);
    if (complemented && InComplementedForm(d)) Complement(d);
    // Clears the status and with it the done bit. Otherwise the slot would read as a new frame
    // when the ring comes round again.
    d[2] = d[3] = 0;
    // The advanced write-back replaces the addresses with its results, so they are put back from
    // the queue's own list. In the legacy layout the address words are taken from the slot as they
    // stand.
    if (rx->DescriptorType == 1) {
        const uint64_t b = rx->BufferBusAddresses[index];
        d[0] = d[2] = static_cast<uint32_t>(b);
        d[1] = d[3] = static_cast<uint32_t>(b >> 32);
    }
    if (complemented) Complement(d);
    WriteSlot(rx->Ring, index, d);
}

PaxStatus CountReadyReceiveDescriptors(PaxAdapterHandle handle, uint32_t queue, uint32_t* count,
                                       bool complemented) {
    PaxTenxRxQueue* rx = RxQueue(handle, queue);
    if (rx == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t ready = 0;
    const uint32_t n = rx->DescriptorCount;
    if (rx->Ring != nullptr && n != 0) {
        if (PaxGetResourceCountMethod(handle, false) == 2) {
            // The tail is the descriptor given back last: the ready ones run from the one
            // after it up to the one before the head.
            const uint32_t head = Read(handle, rx->HeadRegister) % n;
            const uint32_t tail = Read(handle, rx->TailRegister) % n;
            // Adding n first keeps the unsigned subtraction from wrapping. In a ring of 64 with
            // the tail at 63 and the head at 5, this is (64 + 5 - 63 - 1) % 64 = 5, the frames in
            // slots 0 to 4.
            ready = (n + head - tail - 1) % n;
        } else {
            // Starts at the slot to be received next and stops at the first one not done, after
            // one full round at most. Nothing is consumed by counting.
            for (uint32_t k = 0, j = rx->NextToClean; k < n; ++k, j = j + 1 == n ? 0 : j + 1) {
                uint32_t d[4];
                if (complemented)
                    ReadNormalSlot(rx->Ring, j, d);
                else
                    ReadSlot(rx->Ring, j, d);
                const bool done = rx->DescriptorType == 0 ? (d[3] & kDone) : (d[2] & kDone);
                if (!done) break;
                ++ready;
            }
        }
    }
    // The queue record gets the count even when the caller passed no pointer for it.
    rx->ReadyCount = ready;
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    *count = ready;
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus PaxTenxReceiveDataAndDescriptor(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                                          uint32_t* length, uint32_t* status, void* descriptor) {
    return ReceiveDescriptor(handle, queue, buffer, length, status, descriptor, false);
}
PaxStatus _PaxTenxtarkaRev0ReceiveDataAndDescriptor(PaxAdapterHandle handle, uint32_t queue,
                                                    void* buffer, uint32_t* length,
                                                    uint32_t* status, void* descriptor) {
    return ReceiveDescriptor(handle, queue, buffer, length, status, descriptor, true);
}

void _PaxTenxReturnReceiveDescriptor(PaxAdapterHandle handle, uint32_t queue, uint32_t index) {
    // A virtual function has its own register layout, and its own function does the whole return.
    if (Adapter(handle)->IsVirtualFunction) {
        _PaxTenxVirtReturnReceiveDescriptor(handle, queue, index);
        return;
    }
    PaxTenxRxQueue* rx = RxQueue(handle, queue);
    if (rx == nullptr || rx->Ring == nullptr || index >= rx->DescriptorCount) return;
    ReturnReceiveSlot(rx, index, false);
    // The slot must be complete before the tail moves over it. The tail takes the number of this
    // very slot, in keeping with the last slot given back that set-up writes and the count
    // expects.
    Write(handle, rx->TailRegister, index);
    rx->NextToClean = index + 1 == rx->DescriptorCount ? 0 : index + 1;
}
// The same steps with the slot rewritten in complemented form. The tail offset is worked out from
// the queue number and equals the one that set-up stores in the record.
void _PaxTenxtarkaRev0ReturnReceiveDescriptor(PaxAdapterHandle handle, uint32_t queue,
                                              uint32_t index) {
    PaxTenxRxQueue* rx = RxQueue(handle, queue);
    if (rx == nullptr || rx->Ring == nullptr || index >= rx->DescriptorCount) return;
    ReturnReceiveSlot(rx, index, true);
    Write(handle, PaxTenxRxQueueBlock(queue) + 0x18, index);
    rx->NextToClean = index + 1 == rx->DescriptorCount ? 0 : index + 1;
}

PaxStatus _PaxTenxGetReceiveResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                 uint32_t* count) {
    return CountReadyReceiveDescriptors(handle, queue, count, false);
}
PaxStatus _PaxTenxtarkaRev0GetReceiveResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                          uint32_t* count) {
    return CountReadyReceiveDescriptors(handle, queue, count, true);
}

// Applies to every queue of the adapter. Those without a ring just remember the type and are
// programmed with it once they get one.
PaxStatus _PaxTenxSetRxDescriptorType(PaxAdapterHandle handle, uint32_t type) {
    if (type > 1) return PAX_INVALID_PARAMETER;
    PaxTenxAdapterInterface* iface = Interface(handle);
    for (uint32_t q = 0; iface->RxQueues != nullptr && q < iface->RxQueueCount; ++q) {
        PaxTenxRxQueue& rx = iface->RxQueues[q];
        if (rx.DescriptorType == type) continue;
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Setting descriptor type %d in queue %d\n",
                             type, q);
        rx.DescriptorType = type;
        // Descriptors already in the ring have the old layout, so the ring is written anew and the
        // control register with it. Frames not yet received are dropped by this, so the type is
        // best set before traffic runs.
        if (rx.Ring != nullptr) _PaxTenxSetupReceiveStructuresPerQueue(handle, q);
    }
    return iface->RxQueueCount != 0 ? PAX_SUCCESS : PAX_INVALID_PARAMETER;
}

uint32_t _PaxTenxGetRxDescriptorType(PaxAdapterHandle handle) {
    const uint32_t q = Interface(handle)->CurrentRxQueue;
    const PaxTenxRxQueue* rx = RxQueue(handle, q);
    const uint32_t type = rx != nullptr ? rx->DescriptorType : 0;
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Getting RX descriptor type %d for queue %d\n",
                         type, q);
    return type;
}

// Storing the number is enough here, unlike for receive: transmit descriptors are built at each
// send, and the type is looked up then.
PaxStatus _PaxTenxSetTxDescriptorType(PaxAdapterHandle handle, uint32_t type) {
    if (type > 1) return PAX_INVALID_PARAMETER;
    PaxTenxAdapterInterface* iface = Interface(handle);
    for (uint32_t q = 0; iface->TxQueues != nullptr && q < iface->TxQueueCount; ++q) {
        if (iface->TxQueues[q].DescriptorType == type) continue;
        iface->TxQueues[q].DescriptorType = type;
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "Setting TX descriptor type %d for queue %d\n", type, q);
    }
    return PAX_SUCCESS;
}

// Reports the type of the current queue, or 0 when there is no such queue.
uint32_t _PaxTenxGetTxDescriptorType(PaxAdapterHandle handle) {
    const uint32_t q = Interface(handle)->CurrentTxQueue;
    const PaxTenxTxQueue* tx = TxQueue(handle, q);
    const uint32_t type = tx != nullptr ? tx->DescriptorType : 0;
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Getting TX descriptor type %d for queue %d\n",
                         type, q);
    return type;
}
