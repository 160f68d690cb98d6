// The iWARP family's queues: the control queue pair through which the host asks the adapter to
// create and destroy its queues, the completion-event queue, the two completion queues (the
// control queue pair's and the NIC queue pair's) and the one NIC queue pair that carries test
// frames; and the start, stop and reset of the adapter that build and tear them down.
#pragma once

#include <cstdint>

#include "pax/src/pax.h"

struct PaxWrpPrivateBlock;

// Direct registers of the window.
constexpr uint32_t PAX_WRP_RESET_CONTROL = 0x30;
constexpr uint32_t PAX_WRP_WORK_DOORBELL = 0x40;        // queue pair id, send bit 23, count 24..31
constexpr uint32_t PAX_WRP_COMPLETION_DOORBELL = 0x44;  // queue id, count 16.., bit 29
constexpr uint32_t PAX_WRP_DOORBELL_SEND = 0x800000;
constexpr uint32_t PAX_WRP_COMPLETION_DOORBELL_ARM = 0x20000000;
// Internal registers: the creation status of queue id (0x40 + 8 id) and its ready bits.
constexpr uint32_t PAX_WRP_QUEUE_STATUS = 0x40;
constexpr uint32_t PAX_WRP_CONTROL_QP_READY = 1u << 8;
constexpr uint32_t PAX_WRP_OWN_CQ_READY = 1u << 9;
constexpr uint32_t PAX_WRP_EVENT_QUEUE_READY = 1u << 11;
constexpr uint32_t PAX_WRP_READY_FOR_INIT = 0xA0;
constexpr uint32_t PAX_WRP_READY_VALUE = 0x80;
// The per-port bank: transmit enable at +0, receive enable at +0xC, 0x200 apart.
constexpr uint32_t PAX_WRP_PORT_BANK = 0x2000;
constexpr uint32_t PAX_WRP_PORT_STRIDE = 0x200;
constexpr uint32_t PAX_WRP_RECEIVE_ENABLE = 0xC;
constexpr uint32_t PAX_WRP_LINK_STATUS = 0x2800;  // port 0; port 1 at 0x2A00

// Ring geometry.
constexpr uint32_t PAX_WRP_RING_ALIGNMENT = 4096;
constexpr uint32_t PAX_WRP_WORK_REQUEST_BYTES = 64;
constexpr uint32_t PAX_WRP_CONTROL_RING_SIZE = 32;
constexpr uint32_t PAX_WRP_EVENT_RING_SIZE = 32;
constexpr uint32_t PAX_WRP_EVENT_BYTES = 8;
constexpr uint32_t PAX_WRP_CONTROL_CQ_SIZE = 32;
constexpr uint32_t PAX_WRP_CONTROL_CQE_BYTES = 32;
constexpr uint32_t PAX_WRP_NIC_CQ_SIZE = 66;
constexpr uint32_t PAX_WRP_NIC_CQE_BYTES = 16;
constexpr uint32_t PAX_WRP_QP_RING_SIZE = 32;
constexpr uint64_t PAX_WRP_EVENT_VALID = 1ull << 63;

// Control work-request opcodes.
constexpr uint32_t PAX_WRP_OP_CREATE_QP = 0x00;
constexpr uint32_t PAX_WRP_OP_DESTROY_QP = 0x02;
constexpr uint32_t PAX_WRP_OP_CREATE_CQ = 0x03;
constexpr uint32_t PAX_WRP_OP_DESTROY_CQ = 0x05;
constexpr uint32_t PAX_WRP_OP_CREATE_CEQ = 0x16;
constexpr uint32_t PAX_WRP_OP_DESTROY_CEQ = 0x18;

// NIC completion word 3.
constexpr uint32_t PAX_WRP_CQE_VALID = 1u << 31;
constexpr uint32_t PAX_WRP_CQE_TRANSMIT = 1u << 24;
constexpr uint32_t PAX_WRP_CQE_ERROR_MASK = 0x00FF0000;
constexpr uint32_t PAX_WRP_CQE_LENGTH_MASK = 0xFFFF;

// The completion-event queue.
struct PaxWrpEventQueue {
    void* Ring;  // 32 entries of 8 bytes
    uint64_t RingPhysical;
    uint32_t RingSize;
    uint32_t Index;  // next entry to read
    void* Context;   // 16-byte block handed over at creation
    uint64_t ContextPhysical;
};

// A completion queue: record 0 the control queue pair's, record 1 the NIC queue pair's.
struct PaxWrpCompletionQueue {
    PaxWrpEventQueue* EventQueue;
    void* Ring;
    uint64_t RingPhysical;
    uint32_t Size;  // entries
    uint32_t Head;  // next entry to examine (control) or last entry consumed (NIC)
    uint32_t Id;
    void* Context;  // 32-byte block; its address is the queue's completion context
    uint64_t ContextPhysical;
};

// The NIC queue pair; the transmit/receive fields are the transmit/receive path's.
struct PaxWrpQueuePair {
    uint32_t Pending;     // transmit work requests posted and not yet completed
    uint32_t CleanIndex;  // next transmit work request to complete
    void* SendRing;
    uint64_t SendRingPhysical;
    uint32_t SendRingSize;
    uint32_t SendIndex;
    PaxWrpCompletionQueue* SendCompletionQueue;
    uint32_t* TransmitBufferIndices;  // the pool buffer each send slot sends from
    uint32_t TransmitBufferIndexCount;
    void* ReceiveRing;
    uint64_t ReceiveRingPhysical;
    uint32_t ReceiveRingSize;
    uint32_t ReceiveIndex;
    PaxWrpCompletionQueue* ReceiveCompletionQueue;
    uint64_t* ReceiveBufferPhysical;
    void** ReceiveBuffers;
    uint32_t ReceiveBufferCount;
    uint32_t Id;
    uint32_t PciFunction;
    void* Context;  // 24-byte block
    uint64_t ContextPhysical;
};

// The NIC queue pair's id on the adapter's port (16 for port 0, 18 for any other).
uint32_t _PaxWrpNicQueuePairId(const PaxWrpPrivateBlock* block);
// The completion-queue record of a queue id: 0 below the NIC id, id - NIC id + 1 from it.
uint32_t _PaxWrpGetCqIndex(const PaxWrpPrivateBlock* block, uint32_t queueId);
// The completion context the adapter reports for a completion queue: its block's address
// shifted right by one (the whole 64-bit address, so heap or high addresses survive).
uint64_t _PaxWrpCompletionContext(const void* contextBlock);

PaxStatus PaxWrpStartAdapter(PaxAdapterHandle handle);
PaxStatus _PaxWrpStopAdapter(PaxAdapterHandle handle);
PaxStatus _PaxWrpResetAdapter(PaxAdapterHandle handle);

PaxStatus _PaxWrpCreateCqp(PaxAdapterHandle handle, uint32_t port);
PaxStatus _PaxWrpCreateCq(PaxAdapterHandle handle, uint32_t queueId, uint32_t eventQueueId);
PaxStatus _PaxWrpDestroyCq(PaxAdapterHandle handle, uint32_t queueId, uint32_t eventQueueId);
PaxStatus _PaxWrpCreateCeq(PaxAdapterHandle handle, uint32_t id);
PaxStatus _PaxWrpDestroyCeq(PaxAdapterHandle handle, uint32_t id);
PaxStatus _PaxWrpCreateNicQp(PaxAdapterHandle handle, uint32_t id);
PaxStatus _PaxWrpDestroyNicQp(PaxAdapterHandle handle, uint32_t id);
PaxStatus _PaxWrpCheckControlCompletion(PaxAdapterHandle handle, uint32_t queueId, uint32_t opcode,
                                        uint8_t skipEvent, uint64_t* context);
void _PaxWrpDrainCeq(PaxAdapterHandle handle);
PaxStatus _PaxWrpArmCq(PaxAdapterHandle handle, uint32_t queueId, uint32_t count);

PaxStatus _PaxWrpAllocateControlStructures(PaxAdapterHandle handle, uint32_t record);
void _PaxWrpResetControlStructures(PaxAdapterHandle handle);
void _PaxWrpDestroyControlStructures(PaxAdapterHandle handle);
void _PaxWrpFreeControlStructures(PaxAdapterHandle handle);

void _PaxWrpSetupReceiveFilters(PaxAdapterHandle handle);
void _PaxWrpInitializeHardware(PaxAdapterHandle handle);
void _PaxWrpResetMac(PaxAdapterHandle handle);

// Small helpers the queue code and the transmit/receive path share.
// The block of an open adapter (the handle is checked by the caller).
PaxWrpPrivateBlock* _PaxWrpBlock(PaxAdapterHandle handle);
// Driver-owned memory, zeroed, aligned to 4096; null when none could be had.
void* _PaxWrpAllocateDma(uint32_t size, uint64_t* physical);
// Frees a block made by _PaxWrpAllocateDma and clears the caller's pointer and address.
void _PaxWrpFreeDma(void** block, uint64_t* physical);
// Sets bit `bit` of an internal register (read, OR, write).
void _PaxWrpSetIndirectBit(PaxAdapterHandle handle, uint32_t offset, uint32_t bit);
uint32_t _PaxWrpReadIndirect(PaxAdapterHandle handle, uint32_t offset);
