// The 40 GbE adapter module's protocol-engine routines (fty_iwarp.cpp): bring-up and release of
// the adapter's RDMA engine (its device record, control QP, HMC, control completion queue and
// event queues, in that order, and back). They drive the engine's shared code (chipcode/fqw) and
// answer core status words; the protocol-engine diagnostics are their callers.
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

// Sizes of the engine's queues at bring-up.
constexpr uint32_t PAX_FTY_CQP_SLOTS = 4;
constexpr uint32_t PAX_FTY_CCQ_ENTRIES = 4;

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
