// Virtual functions of the 10 GbE ports: switching SR-IOV on and off on a physical function and
// listing its virtual functions as location records; and the virtual-function adapter, which
// the core opens from such a record. A virtual function reaches the hardware only through its
// parent physical function, opened as an adapter of its own: every register access of the
// virtual function is translated into the register at which the parent's window shows it.
#pragma once

#include <cstdint>

#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_i_offload.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxtypes.h"

// The number of virtual functions last enabled, for every port of the process.
extern uint32_t PaxTenxVirtualFunctionCount;

// The configuration dwords of the SR-IOV capability, which the family finds at byte 0x160.
constexpr uint32_t PAX_TENX_SRIOV_CONTROL_DWORD = 90;  // bit 3 VF memory space, bit 0 VF enable
constexpr uint32_t PAX_TENX_SRIOV_NUMVFS_DWORD = 92;
constexpr uint32_t PAX_TENX_SRIOV_OFFSET_DWORD = 93;  // first VF offset, VF stride
// The kind of a virtual-function location record this family makes (its module number).
constexpr uint16_t PAX_TENX_VF_RECORD_KIND = 3;
// The statistics counters of a virtual function (indices into the private block's 64-bit
// counters).
constexpr uint32_t PAX_TENX_VF_RX_PACKETS = 58;
constexpr uint32_t PAX_TENX_VF_RX_MULTICAST = 60;
constexpr uint32_t PAX_TENX_VF_TX_PACKETS = 61;
constexpr uint32_t PAX_TENX_VF_RX_BYTES = 62;
constexpr uint32_t PAX_TENX_VF_TX_BYTES = 63;
constexpr uint32_t PAX_TENX_VF_RX_BYTES_HW = 79;
constexpr uint32_t PAX_TENX_VF_RX_PACKETS_HW = 80;
constexpr uint32_t PAX_TENX_VF_TX_PACKETS_HW = 81;
// The supported-feature mask of a virtual function.
constexpr uint32_t PAX_TENX_VF_FEATURES = 0x2055;

// A mailbox message: the mailbox (ignored by a virtual function, which has only its own), the
// number of 32-bit words and the words.
// A mailbox message is the PF mailbox's record (tenx_i_offload.h): the VF's mailbox, the count of
// 32-bit words, the words.

// ---- SR-IOV enable and virtual-function discovery ------------------------------------------

PaxStatus _PaxTenxEnableVirtualDevices(PaxAdapterHandle handle, uint32_t count, uint32_t enable);
// `records` null: the count is stored and PAX_NOT_ENOUGH_SPACE returned, so that the caller can
// size its array.
PaxStatus _PaxTenxGetVirtualDevices(PaxAdapterHandle handle, PaxDeviceLocation* records,
                                    uint32_t* count);
PaxStatus _PaxTenxVirtGetDeviceInformation(PaxDeviceLocation location, PAX_DEVICE* device);
bool _PaxTenxIsVirtualDeviceRecord(const PaxDeviceLocation* location);

// ---- The virtual-function adapter: slot filler and life cycle ------------------------------

PaxAdapterHandle _PaxTenxVirtSetFunctionPointers(PaxAdapterHandle handle, uint32_t flags);
PaxStatus _PaxTenxVirtInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                        PaxAdapterHandle* handle, uint32_t flags);
uint32_t _PaxTenxVirtGetFunctionIndex(uint32_t locationWord);
PaxStatus _PaxTenxVirtReleaseAdapter(PaxAdapterHandle handle);
bool _PaxTenxVirtInitHardware(PaxAdapterHandle handle);
PaxStatus _PaxTenxVirtResetThroughMailbox(PaxAdapterHandle handle);
PaxStatus _PaxTenxVirtCheckForReset(PaxAdapterHandle handle);
PaxStatus _PaxTenxVirtStartAdapter(PaxAdapterHandle handle);
PaxStatus _PaxTenxVirtStopAdapter(PaxAdapterHandle handle);
PaxStatus _PaxTenxVirtResetAdapter(PaxAdapterHandle handle);
PaxStatus _PaxTenxVirtSetupTxRxResources(PaxAdapterHandle handle);
uint32_t _PaxTenxVirtGetAdapterModuleNumber(PaxAdapterHandle handle);
PaxStatus _PaxTenxVirtSetInterrupts(PaxAdapterHandle handle, uint32_t mask);

// ---- Register window, link, address and statistics ----------------------------------------

PaxStatus _PaxTenxVirtReadMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxTenxVirtWriteMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
PaxStatus _PaxTenxVirtGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* speeds);
PaxStatus _PaxTenxVirtResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings,
                                PaxLinkState* state);
uint32_t _PaxTenxVirtHasLinkChanged(PaxAdapterHandle handle);
PaxStatus _PaxTenxVirtGetLinkState(PaxAdapterHandle handle, PaxLinkState* state);
PaxStatus _PaxTenxVirtReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* address);
uint32_t _PaxTenxVirtGetMediaType(PaxAdapterHandle handle);
PaxStatus _PaxTenxVirtFillSupportedFeatures(PaxAdapterHandle handle);
PaxStatus _PaxTenxVirtUpdatePacketCounts(PaxAdapterHandle handle, uint32_t transmit,
                                         uint32_t receive);
PaxStatus _PaxTenxVirtGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t length);
uint32_t _PaxTenxVirtExtendCounter(uint64_t* counter, uint32_t value, uint32_t* wraps);
PaxStatus _PaxTenxVirtGetLinkStatus(PaxAdapterHandle handle, uint32_t* speed, uint8_t* link);
// The last link bit reported by the link-change query, shared by every virtual function.
extern uint8_t PaxTenxVirtLastLinkBit;

// ---- Mailbox ------------------------------------------------------------------------------

PaxStatus _PaxTenxVirtSendMailboxMessage(PaxAdapterHandle handle, const void* message);
PaxStatus _PaxTenxVirtReceiveMailboxMessage(PaxAdapterHandle handle, void* message);

// ---- Transmit and receive queues ----------------------------------------------------------

// A virtual function uses advanced descriptors only.
constexpr uint32_t PAX_TENX_ADVANCED_DESCRIPTOR = 1;

// Programme one ring into the virtual function's queue registers; called by the per-queue
// set-ups of the queue code for a virtual function.
void _PaxTenxVirtSetupTransmitQueue(PaxAdapterHandle handle, PaxTenxTxQueue* queue, uint32_t q);
void _PaxTenxVirtSetupReceiveQueue(PaxAdapterHandle handle, uint32_t q);
PaxStatus _PaxTenxVirtSetupReceiveBufferRegisters(PaxAdapterHandle handle, uint32_t q);
PaxStatus _PaxTenxVirtSetCurrentTxQueue(PaxAdapterHandle handle, uint32_t q);
PaxStatus _PaxTenxVirtSetCurrentRxQueue(PaxAdapterHandle handle, uint32_t q);
PaxStatus _PaxTenxVirtSetTransmitUnit(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxTenxVirtSetReceiveUnit(PaxAdapterHandle handle, bool enable);
bool _PaxTenxVirtIsQueueEnabled(PaxAdapterHandle handle, uint32_t q, bool transmit);
PaxStatus _PaxTenxVirtSetTxDescriptorType(PaxAdapterHandle handle, uint32_t type);
PaxStatus _PaxTenxVirtSetRxDescriptorType(PaxAdapterHandle handle, uint32_t type);
// Hands descriptor `i` of receive queue `q` back to the hardware; called by the receive path.
void _PaxTenxVirtReturnReceiveDescriptor(PaxAdapterHandle handle, uint32_t q, uint32_t i);
