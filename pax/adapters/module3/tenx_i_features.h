// The 10 GbE physical function's feature switch and receive filtering: the enabled-feature set
// switched as a whole, the FCoE, Steerwell, tag-offload, double-VLAN and SIA set-ups, VLAN
// filtering, Qsplit pools, promiscuous and store-bad-packet modes, receive addresses and the
// packet counters. _PaxTenxSetFeatureFunctionPointers stores them in the adapter's slots.
#pragma once

#include <cstdint>

#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// Fills the feature and filtering slots of a physical function by its MAC type.
void _PaxTenxSetFeatureFunctionPointers(PaxAdapterHandle handle);

// Where the Steerwell fields the core's entry does not name lie: bytes of its Reserved3 tail,
// and bytes of the configuration's FamilyBytes.
constexpr uint32_t PAX_TENX_STEERWELL_POOL = 0;
constexpr uint32_t PAX_TENX_STEERWELL_ACTION = 1;
constexpr uint32_t PAX_TENX_STEERWELL_MODE_WORD2 = 2;
constexpr uint32_t PAX_TENX_STEERWELL_MODE_DWORD = 4;
constexpr uint32_t PAX_TENX_STEERWELL_MODE = 8;
constexpr uint32_t PAX_TENX_STEERWELL_PERFECT = 0;
constexpr uint32_t PAX_TENX_STEERWELL_REINIT = 1;

// ---- FCoE, Steerwell and tag offloads ------------------------------------------------------

PaxStatus _PaxTenxSetFcoeMode(PaxAdapterHandle handle, uint8_t legacy);
PaxStatus PaxTenxEnableRxFcoeFiltering(PaxAdapterHandle handle, uint8_t enable);
PaxStatus _PaxTenxSetupSteerwellFilters(PaxAdapterHandle handle, uint8_t enable);
// input: the chip code's 14-dword filter input.
PaxStatus _PaxTenxRemoveSteerwellFilter(PaxAdapterHandle handle, void* input, uint16_t index,
                                        uint8_t perfect);
PaxStatus _PaxTenxSetupTagOffloads(PaxAdapterHandle handle, uint32_t features, uint8_t enable);
PaxStatus _PaxTenxGetTagOffloadRegisters(PaxAdapterHandle handle, uint32_t feature, uint32_t* first,
                                         uint32_t* second, uint32_t* shift1, uint32_t* shift2,
                                         uint32_t* shift3);
PaxStatus _PaxTenxSetDoubleVlan(PaxAdapterHandle handle, uint8_t enable);
PaxStatus _PaxTenxSetSiaOffloadRegisters(PaxAdapterHandle handle, uint32_t first, uint32_t second);

// ---- Feature switching, receive filtering and packet counters ------------------------------

PaxStatus _PaxTenxSetEnabledFeatures(PaxAdapterHandle handle, uint32_t requested);
PaxStatus _PaxTenxSetVlanFiltering(PaxAdapterHandle handle, bool enable);
bool _PaxTenxIsVlanEnabled(PaxAdapterHandle handle, uint32_t id);
PaxStatus _PaxTenxSetQsplitMode(PaxAdapterHandle handle, bool enable);
// The first-revision tarka's form: the pools are switched, no receive address is mapped.
PaxStatus _PaxTenxtarkaRev0SetQsplitMode(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxTenxGetQsplitPoolLayout(PaxAdapterHandle handle, uint32_t* pools,
                                      uint32_t* queuesPerPool, uint32_t* flag);
// Mode bits: 0x1 filter-control bit 9, 0x2 bit 8, 0x4 bit 10.
PaxStatus _PaxTenxSetPromiscuousMode(PaxAdapterHandle handle, uint32_t mode);
PaxStatus _PaxTenxSetStoreBadPacket(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxTenxSetReceiveAddress(PaxAdapterHandle handle, const uint8_t* address,
                                    uint32_t index);
// PAX_INVALID_PARAMETER (outputs untouched) for an index not below the entry count.
PaxStatus _PaxTenxGetReceiveAddress(PaxAdapterHandle handle, uint32_t index, uint8_t* address,
                                    uint64_t* pools, uint8_t* valid);
PaxStatus _PaxTenxUpdatePacketCounts(PaxAdapterHandle handle, bool transmit, bool receive);
uint32_t _PaxTenxGetHwStatFailures(PaxAdapterHandle handle);
