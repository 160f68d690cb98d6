// Stopping and starting the operating system's network driver of an adapter while the adapter
// is open for exclusive work: a private request through the driver's statistics device-control
// first, the driver's WMI stop or start method when that fails.
#pragma once

#include <cstdint>

#include "pax/src/paxtypes.h"
#include "pax/src/winnt_wdm/library/paxadapteros.h"

// Requests to the network driver.
constexpr uint32_t PAX_NDIS_QUERY_STATISTICS = 0x00170002;  // input one OID, output 4 bytes
constexpr uint32_t PAX_NDIS_PRIVATE_REQUEST = 0x00172800;   // 16-byte block in and out
constexpr uint32_t PAX_OID_STOP_DRIVER = 0xFF0201F6;
constexpr uint32_t PAX_OID_START_DRIVER = 0xFF0201F5;
constexpr uint32_t PAX_OID_MEDIA_CONNECT_STATUS = 0x00010114;
constexpr uint32_t PAX_OID_PRIVATE_DEVICE = 0xFF0201A9;
constexpr uint32_t PAX_NDIS_PRIVATE_DEVICE_NAME_SIZE = 252;
constexpr uint32_t PAX_NDIS_TEXT_SIZE = 260;

// The private request block.
struct PaxNdisOidInfo {
    uint32_t Oid;
    uint32_t Zero[2];
    uint32_t Answer;
};
static_assert(sizeof(PaxNdisOidInfo) == 16);

PaxStatus _PaxStopNdisDriver(void* adapter, OsDeviceDetails* details);
PaxStatus _PaxStartNdisDriver(void* adapter, OsDeviceDetails* details);
// Sends an OID to the adapter's network driver; *answer (may be null) gets its 32-bit answer.
// An adapter whose network driver cannot be opened answers 0.
PaxStatus _PaxIssueWindowsOid(void* adapter, const char* devicePath, uint32_t oid,
                              uint32_t* answer);
// The network-interface id, driver description and friendly name of the network adapter whose
// instance id (below "PCI\") is given; 260-character buffers, the last two may be null.
PaxStatus _PaxGetAdapterNetCfgInstanceFromRegistry(const char* instanceId, char* netCfgInstanceId,
                                                   char* driverDescription, char* friendlyName);
PaxStatus _PaxWmiStopStartDriver(void* adapter, uint8_t stop);
PaxStatus _PaxWmiStopDriver(void* adapter);
PaxStatus _PaxWmiStartDriver(void* adapter);
// True when the media-connect status answers connected.
bool _PaxGetNdisLinkState(void* adapter, OsDeviceDetails* details);
// Stop or start unless the device shows no driver resources (then only the flag changes).
PaxStatus _PaxStopOsDriverForAdapter(void* adapter, OsDeviceDetails* details);
bool _PaxStartOsDriverForAdapter(void* adapter, OsDeviceDetails* details);
