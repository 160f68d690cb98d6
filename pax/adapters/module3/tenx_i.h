// The 10 GbE adapter module: how the core's module 3 recognises the family's controllers, opens a
// physical function (the private block with the chip code's hardware record, the register,
// MSI-X and flash windows), fills the adapter's slots, releases it again, and the small
// firmware-status, thermal and sideband operations.
//
// Recognition belongs to the chip code (tenx_set_mac_type): the module only translates the chip
// code's MAC type into the library's PaxMacType. The family compares PaxMacType values by order
// (below Yimda, Yorva and above), so the numbering of the id header is fixed.
#pragma once

#include <cstdint>

#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_type.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxtypes.h"

// The module's names of the family's core MAC types (the id header holds the numbers).
constexpr PaxMacType PAX_MAC_TENX_TARKA = TENX_CORE_MAC_TYPE_TARKA;
constexpr PaxMacType PAX_MAC_TENX_TARKE = TENX_CORE_MAC_TYPE_TARKE;
constexpr PaxMacType PAX_MAC_TENX_YIMDA = TENX_CORE_MAC_TYPE_YIMDA;
constexpr PaxMacType PAX_MAC_TENX_YORVA = TENX_CORE_MAC_TYPE_YORVA;
constexpr PaxMacType PAX_MAC_TENX_YORVAEM_X = TENX_CORE_MAC_TYPE_YORVAEM_X;
constexpr PaxMacType PAX_MAC_TENX_YORVAEM_A = TENX_CORE_MAC_TYPE_YORVAEM_A;
constexpr PaxMacType PAX_MAC_TENX_VF = TENX_CORE_MAC_TYPE_VF;  // any 10 GbE virtual function

// The device id of the tarke SFP+ port, whose link and loopback set-up the module treats apart.
constexpr uint16_t PAX_TENX_TARKE_SFP_DEVICE = 0x3A1A;

// The module number of the family in the core's module table.
constexpr uint32_t PAX_TENX_MODULE_NUMBER = 3;

// Window sizes.
constexpr uint32_t PAX_TENX_REGISTER_WINDOW = 0x20000;        // below Yorva
constexpr uint32_t PAX_TENX_REGISTER_WINDOW_YORVA = 0x40000;  // Yorva and later
constexpr uint32_t PAX_TENX_MSIX_WINDOW = 0x4000;

// The per-queue records of the diagnostics' transmit and receive code; the queue operations own
// their contents, the open only allocates one per queue.
struct PaxTenxTxQueue {
    void* Ring;
    uint64_t RingBusAddress;
    uint32_t DescriptorCount;
    uint32_t Head;
    uint32_t Tail;
    uint32_t State;
    uint32_t HeadRegister;  // the queue's head and tail registers
    uint32_t TailRegister;
    uint32_t DescriptorType;
    uint64_t HeadWriteBackPhysicalAddress;
    uint32_t NextToUse;        // the next descriptor software writes; the tail last written
    uint32_t FreeDescriptors;  // as last counted
    uint32_t* HeadWriteBack;   // 4 bytes of DMA memory the hardware writes its head into
    uint32_t* BufferIndexes;   // per descriptor: its transmit-pool buffer, or none
};
struct PaxTenxRxQueue {
    void* Ring;
    uint64_t RingBusAddress;
    uint32_t DescriptorCount;
    uint32_t Head;
    uint32_t Tail;
    uint32_t State;
    uint32_t HeadRegister;
    uint32_t TailRegister;
    uint32_t DescriptorType;
    uint32_t ReadyCount;
    uint32_t NextToClean;
    uint8_t* DescriptorCopies;     // 16 bytes per descriptor: each as the hardware handed it back
    uint64_t* BufferBusAddresses;  // of each descriptor's buffer
    void** Buffers;
    uint32_t BufferSize;
    uint32_t BufferCount;  // receive buffers, one per descriptor
};

constexpr uint32_t PAX_TENX_STATISTICS_BYTES = 1600;

// The family's private block, zero-filled at allocation; `Hw` first.
struct PaxTenxAdapterInterface {
    tenx_hw Hw;
    uint32_t TxQueueCount;
    uint32_t RxQueueCount;
    uint32_t CurrentTxQueue;
    uint32_t CurrentRxQueue;
    uint32_t TxFifoMode;  // 0 one buffer, 1 eight, 2 four
    uint32_t RxFifoMode;
    uint32_t TxFifoSize;
    uint32_t RxFifoSize;
    uint32_t TxPacketBufferSize;
    uint32_t RxPacketBufferSize;
    PaxTenxTxQueue* TxQueues;
    PaxTenxRxQueue* RxQueues;
    uint32_t LoopbackMode;
    alignas(8) uint8_t Statistics[PAX_TENX_STATISTICS_BYTES];  // 64-bit counters
    // The receive registers as the coalescing feature found them, put back when it is removed.
    uint32_t RscKept[7];
    bool RscKeptValid;
};

// The private block and the hardware record of an open 10 GbE adapter (unchecked handle).
PaxTenxAdapterInterface* _PaxTenxInterface(PaxAdapterHandle handle);
tenx_hw* _PaxTenxHw(PaxAdapterHandle handle);

// ---- Module entry, MAC type and slot filler ------------------------------------------------

bool _PaxTenxIsDeviceSupported(const PCI_DEVICE* header);
bool _PaxTenxIsVirtualFunction(uint16_t deviceId);
PaxMacType _PaxTenxGetMacTypeFromPci(const PCI_DEVICE* header);
PaxMacType _PaxTenxGetMacTypeFromSharedCode(tenx_hw* hw);
bool _PaxTenxSetMacType(PaxAdapterHandle handle);
PaxAdapterHandle _PaxTenxSetFunctionPointers(PaxAdapterHandle handle, uint32_t flags);

// ---- Initialisation, release and register access -------------------------------------------

// The InitializeAdapter slot: the open of the module entry for an adapter structure that the
// core allocated (the device record read from its location); an open adapter stays as it is.
PaxStatus _PaxTenxInitializeAdapterSlot(PaxAdapterHandle handle, uint32_t flags);
PaxStatus _PaxTenxInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                    PaxAdapterHandle* handle, uint32_t flags);
PaxStatus _PaxTenxReleaseAdapter(PaxAdapterHandle handle);
void _PaxTenxMapRegisters(PaxAdapterHandle handle, const PAX_DEVICE* device, void** base,
                          uint64_t* physical);
PaxStatus _PaxTenxTestRegisterAccess(PaxAdapterHandle handle);
void _PaxTenxMapMsixBar(PaxAdapterHandle handle, const PAX_DEVICE* device);
PaxStatus _PaxTenxGetFlashAddress(PaxAdapterHandle handle, const PAX_DEVICE* device);
void _PaxTenxInitializeLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings);
void _PaxTenxSetInUseBit(PaxAdapterHandle handle, bool on);
// The register window size of the adapter's MAC type.
uint32_t _PaxTenxRegisterWindowSize(PaxMacType macType);

PaxStatus _PaxTenxReadMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxTenxWriteMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
PaxStatus _PaxTenxReadMacRegister32Io(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxTenxWriteMacRegister32Io(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
PaxStatus _PaxTenxSetRegisterAccessMethod(PaxAdapterHandle handle, uint32_t method,
                                          uint32_t second);
void* _PaxTenxGetRegisterSetAddress(PaxAdapterHandle handle, uint64_t* physical);
uint32_t _PaxTenxGetIoPortAddress(PaxAdapterHandle handle);
uint32_t _PaxTenxGetMsixBarSize(PaxAdapterHandle handle);
uint32_t _PaxTenxGetAdapterModuleNumber(PaxAdapterHandle handle);
PaxStatus _PaxTenxResetAdapterNoOp(PaxAdapterHandle handle);

// ---- Firmware status, thermal and sideband services ----------------------------------------

PaxStatus _PaxTenxAcquirePhyFlashOwnership(PaxAdapterHandle handle);
PaxStatus _PaxTenxReleasePhyFlashOwnership(PaxAdapterHandle handle);
bool _PaxTenxIsPhyResetBlocked(PaxAdapterHandle handle);
PaxStatus _PaxTenxCheckOverheating(PaxAdapterHandle handle, bool* overheated);
PaxStatus _PaxYorvaEmTCheckOverheating(PaxAdapterHandle handle, bool* overheated);
// The 12-byte thermal record: three sensors of location, temperature, caution and maximum
// operating threshold.
PaxStatus _PaxTenxReadThermalData(PaxAdapterHandle handle, void* record);
// At most 28 characters and the terminating zero.
PaxStatus _PaxYimdaGetFirmwareVersion(PaxAdapterHandle handle, char* text);
// *status: 0 valid, 1 corrupted.
PaxStatus _PaxTenxGetFirmwareStatus(PaxAdapterHandle handle, uint32_t* status);
PaxStatus _PaxTenxReadSbXfabRegister32(PaxAdapterHandle handle, uint32_t address, uint32_t target,
                                       uint32_t* value);
PaxStatus _PaxTenxWriteSbXfabRegister32(PaxAdapterHandle handle, uint32_t address, uint32_t target,
                                        uint32_t value);
PaxStatus _PaxTenxSetVxlanUdpPort(PaxAdapterHandle handle, uint16_t port);
