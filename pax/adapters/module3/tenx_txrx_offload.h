// Transmit offload fields of the 10 GbE advanced data descriptor and its context descriptor,
// from the enabled-feature mask and the adapter's offload settings. Descriptors are four 32-bit
// words each; the context starts zeroed.
#pragma once

#include <cstdint>

#include "pax/src/paxadapter.h"
#include "pax/src/paxtypes.h"

// The offload settings as this family reads them from the core's record.
struct PaxTenxOffloadFields {
    uint16_t OffloadFlags;
    uint16_t MacHeaderLength;
    uint16_t IpHeaderLength;
    uint16_t IsIpv4;
    uint16_t L4HeaderLength;
    uint16_t L4Type;
    uint32_t Mss;
    uint16_t PayloadLength;
    uint8_t IpSecLength;
    uint16_t FcoeLength;
    uint8_t ContextWord1Byte2;
    uint8_t ContextWord1Byte3;
};
PaxTenxOffloadFields _PaxTenxOffloadFields(PaxAdapterHandle handle);

// 0 with the offload bits set; "Not Implemented" for a queue that is not advanced or a MAC type
// without the offload (no context is sent then). *contextWanted: send `context` first.
PaxStatus _PaxTenxSetupOffloadInDescriptor(PaxAdapterHandle handle, uint32_t queue, uint32_t* data,
                                           uint32_t* context, uint8_t* contextWanted);
PaxStatus SetupSctpCrcOffload(PaxAdapterHandle handle, uint32_t queue, uint32_t* data,
                              uint32_t* context);
PaxStatus SetupFcoeCrcOffload(PaxAdapterHandle handle, uint32_t queue, uint32_t* data,
                              uint32_t* context);
PaxStatus SetupMacSecInDesc(PaxAdapterHandle handle, uint32_t queue, uint32_t* data);
PaxStatus _PaxTenxSetupTimesyncInDescriptor(PaxAdapterHandle handle, uint32_t queue,
                                            uint32_t* data);
PaxStatus _PaxTenxSetupIpSecInDescriptor(PaxAdapterHandle handle, uint32_t queue, uint32_t* data,
                                         uint32_t* context);
PaxStatus _PaxTenxSetupBcnInDescriptor(PaxAdapterHandle handle, uint32_t queue, uint32_t* data,
                                       uint32_t* context);
