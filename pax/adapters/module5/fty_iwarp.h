// The 40 GbE adapter module's protocol-engine routines: bring-up and release of the adapter's
// RDMA engine (fty_iwarp.cpp: its device record, control QP, HMC, control completion queue and
// event queues, in that order, and back), and the resources of one iWARP connection for a
// loopback test with its work requests and completions (fty_iwarp_resources.cpp). They drive the
// engine's shared code (chipcode/fqw) and answer core status words; the protocol-engine
// diagnostics are their callers.
#pragma once

#include <cstdint>

#include "chipcode/fqw/fqw_type.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// Registers of the protocol engine's function and VSI controls.
constexpr uint32_t PAX_FTY_PE_ENABLE_REGISTER = 0xB81A0;     // bit 0: the PF's engine is enabled
constexpr uint32_t PAX_FTY_VSI_PE_CONTROL = 0x20D800;        // + 4 x VSI
constexpr uint32_t PAX_FTY_VSI_LOOPBACK_CONTROL = 0x209800;  // + 4 x VSI
constexpr uint32_t PAX_FTY_VSI_PE_RDMA = 0x2;
constexpr uint32_t PAX_FTY_VSI_PE_UDA = 0x2C;
constexpr uint32_t PAX_FTY_VSI_LOOPBACK = 0x100000;
constexpr uint32_t PAX_FTY_PE_VSI_COUNT = 384;
constexpr uint32_t PAX_FTY_PE_QP_COUNT = 128;  // QPs the bring-up sizes the HMC for

// Sizes of the engine's queues at bring-up and of one connection.
constexpr uint32_t PAX_FTY_CQP_SLOTS = 4;
constexpr uint32_t PAX_FTY_CCQ_ENTRIES = 4;
constexpr uint32_t PAX_FTY_CONN_WQES = 32;
constexpr uint32_t PAX_FTY_CONN_WQE_BYTES = 128;
constexpr uint32_t PAX_FTY_CONN_FRAGMENTS = 4;
constexpr uint32_t PAX_FTY_CONN_CQ_ENTRIES = 32;
constexpr uint32_t PAX_FTY_CONN_AUX_BYTES = 348;

// One connection as the caller wants it.
struct PaxFtyIwarpConfig {
    const uint8_t* MacAddress;
    uint16_t ArpIndex;
    uint32_t LocalIpv4;
    uint32_t RemoteIpv4;
    uint16_t LocalPort;
    uint16_t RemotePort;
    uint16_t PdId;
    uint32_t QpId;
    uint32_t CqId;
    fqw_tcp_offload_info* TcpContext;      // null: the defaults
    fqw_iwarp_offload_info* IwarpContext;  // null: the defaults
};

// What the set-up made (zeroed by the caller first), for the release to take apart.
struct PaxFtyIwarpResources {
    uint8_t MacAddress[6];
    uint32_t LocalIpv4;
    uint32_t RemoteIpv4;
    uint16_t LocalPort;
    uint16_t RemotePort;
    uint16_t ArpIndex;
    uint8_t IpTableIndex;
    fqw_sc_pd Pd;
    fqw_sc_qp Qp;
    fqw_sc_cq Cq;
};

// A registered memory region: its DMA buffer, the PD and the STag index it was registered with.
struct PaxFtyPeStag {
    void* Buffer;
    uint64_t BufferPhysical;
    uint32_t Length;
    fqw_sc_pd* Pd;
    uint32_t StagIndex;
    uint16_t Rights;
    uint32_t AddressType;  // 0: not offset-addressed
};

// IP table actions of _PaxFtyManagePeIpTable.
enum PaxFtyIpTableAction : uint32_t {
    PAX_FTY_IP_TABLE_ALLOCATE = 0,
    PAX_FTY_IP_TABLE_ADD = 1,
    PAX_FTY_IP_TABLE_DELETE = 2,
};

// ---- Bring-up and release ----------------------------------------------------------------
bool _PaxFtyIsProtocolEngineEnabled(PaxAdapterHandle handle, uint32_t pf);
PaxStatus _PaxFtyInitializeProtocolEngineSharedCodeDevice(PaxAdapterHandle handle, uint32_t pf);
PaxStatus _PaxFtyFreeProtocolEngineSharedCodeDevice(PaxAdapterHandle handle);
PaxStatus _PaxFtyEnableProtocolEngineForVsi(PaxAdapterHandle handle, uint16_t vsi, uint8_t rdma,
                                            uint8_t uda);
PaxStatus _PaxFtyEnableVsiLoopback(PaxAdapterHandle handle, uint16_t vsi, uint8_t enable);
PaxStatus _PaxFtyInitializePeControlQueuePair(PaxAdapterHandle handle);
PaxStatus _PaxFtyInitializePeControlCompletionQueue(PaxAdapterHandle handle);
PaxStatus _PaxFtyInitializePeControlCompletionEventQueue(PaxAdapterHandle handle, uint32_t entries);
PaxStatus _PaxFtyInitializePeAsynchronousEventQueue(PaxAdapterHandle handle, uint32_t entries);
PaxStatus _PaxFtyAllocateHmcForProtocolEngine(PaxAdapterHandle handle);
PaxStatus _PaxFtyFreeHmcForProtocolEngine(PaxAdapterHandle handle);
PaxStatus _PaxFtyDestroyPeAsynchronousEventQueue(PaxAdapterHandle handle);
PaxStatus _PaxFtyDestroyPeControlCompletionEventQueue(PaxAdapterHandle handle);
PaxStatus _PaxFtyDestroyPeControlCompletionQueuePair(PaxAdapterHandle handle);
PaxStatus _PaxFtyDestroyPeControlQueuePair(PaxAdapterHandle handle);
PaxStatus _PaxFtyInitializeProtocolEngine(PaxAdapterHandle handle, uint16_t vsi, uint32_t pf);
PaxStatus _PaxFtyReleaseProtocolEngine(PaxAdapterHandle handle);
// The engine's device record of an open 40 GbE adapter (null for any other handle).
fqw_sc_dev* _PaxFtyProtocolEngineOf(PaxAdapterHandle handle);

// What the routines share: zeroed DMA memory of the adapter, an engine refusal of a named
// operation (its line, then "Initialization Failed"), the wait for a CQP operation on the CCQ,
// and the device record once its CQP exists (else null).
bool _PaxFtyPeAllocateDma(PaxAdapterHandle handle, uint32_t size, uint32_t alignment, void** va,
                          uint64_t* pa);
void _PaxFtyPeFreeDma(PaxAdapterHandle handle, void** va);
// Zeroed host memory of the routines, and the release of it and of DMA memory (the pointer is
// cleared).
void* _PaxFtyPeAllocateHost(uint32_t size);
void _PaxFtyPeFreeHost(void** p);
template <typename T>
T* _PaxFtyPeHost(uint32_t size = sizeof(T)) {
    return static_cast<T*>(_PaxFtyPeAllocateHost(size));
}
template <typename T>
void _PaxFtyPeRelease(T*& p) {
    _PaxFtyPeFreeHost(reinterpret_cast<void**>(&p));
}
template <typename T>
void _PaxFtyPeReleaseDma(PaxAdapterHandle handle, T*& va) {
    _PaxFtyPeFreeDma(handle, reinterpret_cast<void**>(&va));
}
PaxStatus _PaxFtyPeRefused(const char* operation, int32_t status);
PaxStatus _PaxFtyPeWaitFor(fqw_sc_dev* dev, uint8_t opcode, fqw_ccq_cqe_info* info = nullptr);
fqw_sc_dev* _PaxFtyPeStarted(PaxAdapterHandle handle);

// ---- Connection resources and work requests (fty_iwarp_resources.cpp) ------------------------
void _PaxFtySetDefaultTcpContext(fqw_tcp_offload_info* tcp);
void _PaxFtySetDefaultIwarpContext(fqw_iwarp_offload_info* iwarp, uint16_t pdId);
PaxStatus _PaxFtyManagePeArpTable(PaxAdapterHandle handle, const uint8_t* mac, uint16_t index);
PaxStatus _PaxFtyAllocatePeIpTableEntry(PaxAdapterHandle handle, uint8_t* index);
PaxStatus _PaxFtyManagePeIpTable(PaxAdapterHandle handle, const uint8_t* mac, uint32_t ipv4,
                                 const uint32_t* ipv6, uint32_t action, uint8_t* index);
PaxStatus _PaxFtyManageAcceleratedPortBitVectorTable(PaxAdapterHandle handle, uint16_t port,
                                                     uint8_t add);
PaxStatus _PaxFtyCreateProtectionDomain(PaxAdapterHandle handle, uint16_t pdId, fqw_sc_pd* pd);
PaxStatus _PaxFtyInitializePeQueuePair(PaxAdapterHandle handle, fqw_sc_pd* pd,
                                       fqw_qp_host_ctx_info* setup, uint32_t qpId, fqw_sc_qp* qp);
PaxStatus _PaxFtyDestroyPeQueuePair(PaxAdapterHandle handle, fqw_sc_qp* qp);
PaxStatus _PaxFtyInitializePeCompletionQueue(PaxAdapterHandle handle, uint32_t cqId, fqw_sc_cq* cq);
PaxStatus _PaxFtyDestroyPeCompletionQueue(PaxAdapterHandle handle, fqw_sc_cq* cq);
PaxStatus _PaxFtyRegisterPeSteeringTag(PaxAdapterHandle handle, fqw_sc_pd* pd, uint32_t stagIndex,
                                       uint32_t length, uint16_t rights, PaxFtyPeStag* stag);
PaxStatus _PaxFtyFreePeSteeringTag(PaxAdapterHandle handle, PaxFtyPeStag* stag);
// The connection's quad-hash step: posts nothing and answers 0.
PaxStatus _PaxFtyManagePeQuadHashEntry(PaxAdapterHandle handle, uint8_t ipv4, uint32_t qpId,
                                       uint16_t vlanId, uint32_t localIpv4, uint32_t remoteIpv4,
                                       uint16_t localPort, uint16_t remotePort, uint8_t add);
PaxStatus _PaxFtyInitializeIwarpResources(PaxAdapterHandle handle, const PaxFtyIwarpConfig* config,
                                          PaxFtyIwarpResources* resources);
PaxStatus _PaxFtyFreeIwarpResources(PaxAdapterHandle handle, PaxFtyIwarpResources* resources);
PaxStatus _PaxFtyPostWorkRequestToIwarpSendQueue(PaxFtyPeStag* stag,
                                                 PaxFtyIwarpResources* resources, uint32_t wrIdLow,
                                                 uint32_t wrIdHigh);
PaxStatus _PaxFtyPostWorkRequestToIwarpReceiveQueue(PaxFtyPeStag* stag,
                                                    PaxFtyIwarpResources* resources,
                                                    uint32_t wrIdLow, uint32_t wrIdHigh);
PaxStatus _PaxFtyGetWorkQueueCompletion(PaxFtyIwarpResources* resources, fqw_cq_poll_info* info);
