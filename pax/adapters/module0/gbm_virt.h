// Virtual functions of the 1 GbE family (the felku parts, MAC type 62): the physical function's
// SR-IOV switch, its virtual functions as location records and the device records the core opens
// them from; and the virtual-function adapter itself, with its 16 KB register window, its own
// slot filler and life cycle, and link, address and statistics answers borrowed from its
// physical function, which it keeps open as a second adapter for as long as it is open.
#pragma once

#include <cstdint>

#include "pax/adapters/module0/gbm_i.h"

// ---- Physical-function side ---------------------------------------------------------------------

// Configuration-space dwords of the SR-IOV capability as the felku parts place it.
constexpr uint32_t PAX_GBM_PF_BAR1_DWORD = 5;
constexpr uint32_t PAX_GBM_SRIOV_HEADER_DWORD = 88;
constexpr uint32_t PAX_GBM_SRIOV_CONTROL_DWORD = 90;
constexpr uint32_t PAX_GBM_SRIOV_TOTAL_DWORD = 91;
constexpr uint32_t PAX_GBM_SRIOV_NUMVFS_DWORD = 92;
constexpr uint32_t PAX_GBM_SRIOV_OFFSET_DWORD = 93;
constexpr uint32_t PAX_GBM_SRIOV_PAGE_DWORD = 96;
constexpr uint32_t PAX_GBM_SRIOV_VF_BAR0_DWORD = 97;
constexpr uint32_t PAX_GBM_SRIOV_VF_BAR3_DWORD = 100;
constexpr uint16_t PAX_GBM_VF_DEVICE_ID = 0x10CA;
constexpr uint32_t PAX_GBM_VF_WINDOW_SIZE = 0x4000;

// Switches SR-IOV on (enable nonzero) with count virtual functions, or off. Always 0.
PaxStatus _PaxGbmEnableVirtualDevices(PaxAdapterHandle handle, uint32_t count, uint32_t enable);
// Stores NumVFs in *count; with a location array also fills one record per virtual function.
// PAX_NOT_ENOUGH_SPACE for a null array.
PaxStatus _PaxGbmGetVirtualDevices(PaxAdapterHandle handle, PaxDeviceLocation* devices,
                                   uint32_t* count);
uint32_t _PaxGbmGetNumOfSupportedVfs(PaxAdapterHandle handle);
// Module operation 9: the virtual function's device record, built from its physical function.
PaxStatus _PaxGbmVirtGetDeviceInformation(PaxDeviceLocation location, PAX_DEVICE* device);
bool _PaxGbmIsVirtualDeviceRecord(const PaxDeviceLocation* location);
bool _PaxGbmIsSriovCapableDevice(const PAX_DEVICE* device);
// The virtual function's number from its location word.
uint32_t _PaxGbmGetVfIndex(uint32_t locationWord);
// The aperture of one virtual function's window for a system page size register value.
uint32_t _PaxGbmVfAperture(uint32_t pageSize);

// ---- The virtual-function adapter -----------------------------------------------------------

PaxStatus _PaxGbmVirtInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                       PaxAdapterHandle* handle, uint32_t flags);
PaxAdapterHandle _PaxGbmVirtSetFunctionPointers(PaxAdapterHandle handle);
bool _PaxGbmVirtInitHardware(PaxAdapterStructure* adapter);
PaxStatus _PaxGbmVirtReleaseAdapter(PaxAdapterHandle handle);
PaxStatus _PaxGbmVirtStartAdapter(PaxAdapterHandle handle);
PaxStatus _PaxGbmVirtStopAdapter(PaxAdapterHandle handle);
PaxStatus _PaxGbmVirtResetAdapter(PaxAdapterHandle handle);
PaxStatus _PaxGbmVirtReadMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxGbmVirtWriteMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
PaxStatus _PaxGbmVirtReadRegisterThroughPf(PaxAdapterHandle handle, uint32_t reg, uint32_t* value);
PaxStatus _PaxGbmVirtWriteRegisterThroughPf(PaxAdapterHandle handle, uint32_t reg, uint32_t value);
PaxStatus _PaxGbmVirtResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings,
                               PaxLinkState* state);
PaxStatus _PaxGbmVirtGetLinkState(PaxAdapterHandle handle, PaxLinkState* state);
PaxStatus _PaxGbmVirtGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* capabilities);
uint32_t _PaxGbmVirtHasLinkChanged(PaxAdapterHandle handle);
uint32_t _PaxGbmVirtGetMediaType(PaxAdapterHandle handle);
PaxStatus _PaxGbmVirtReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* macAddress);
PaxStatus _PaxGbmVirtGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t length);
PaxStatus _PaxGbmVirtUpdatePacketCounts(PaxAdapterHandle handle, uint32_t transmit,
                                        uint32_t receive);
PaxStatus _PaxGbmVirtSetTransmitUnit(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxGbmVirtSetReceiveUnit(PaxAdapterHandle handle, bool enable);
bool _PaxGbmVirtIsQueueEnabled(PaxAdapterHandle handle, uint32_t queue, bool transmit);
PaxStatus _PaxGbmVirtSetTxDescriptorType(PaxAdapterHandle handle, uint32_t type);
PaxStatus _PaxGbmVirtSetRxDescriptorType(PaxAdapterHandle handle, uint32_t type);
PaxStatus _PaxGbmVirtSetupRxDefaultsPerQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxGbmVirtSendMailboxMessage(PaxAdapterHandle handle, const void* message);
PaxStatus _PaxGbmVirtReceiveMailboxMessage(PaxAdapterHandle handle, void* message);
// Extends a free-running 32-bit counter to 64 bits with its wrap count.
void _PaxGbmVirtAccumulateCounter(uint32_t reading, uint64_t* total, uint32_t* wraps);
// The process-wide link-change flag (starts at 1: the link was up), for tests.
void _PaxGbmVirtSetLinkFlagForTests(bool up);
