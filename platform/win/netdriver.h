// The operating system's network driver of the machine's network adapters, as far as the
// adapter library talks to it.
//
// Every network adapter of platform/win/pnpdevices.h that has a driver (a NetCfgInstanceId) has
// a network driver, running from the start. Its state lives in the root (<root>/netdriver.json,
// under the root's lock), so every process sees one state. A stop request lasts while the process
// that made it runs: the driver of an adapter whose holder was killed runs again. The paths:
//   - The interface device "\\.\<NetCfgInstanceId>" opens (CreateFile) while the adapter is
//     present; on it the statistics query (0x00170002, input a 32-bit OID, output 4 bytes)
//     answers the private stop OID 0xFF0201F6 and start OID 0xFF0201F5 (the driver then stops or
//     runs), the media-connect status 0x00010114 (0: connected) and the private-device query
//     0xFF0201A9 (the name of the private device, "KorvLanPrivate_<NetCfgInstanceId>").
//   - The private device "\\.\KorvLanPrivate_<NetCfgInstanceId>" answers the private request
//     0x00172800 with a 16-byte block in and out (32-bit OID, two zeros, 32-bit answer) for the
//     same OIDs.
//   - The WMI method classes of platform/win/wmi.h stop and start the driver as well.
// Faults make each of these paths fail, so that callers' fall-backs can be exercised.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/handle.h"
#include "platform/win/pnpdevices.h"
#include "platform/win/registry.h"

namespace win {

constexpr uint32_t IOCTL_NDIS_QUERY_GLOBAL_STATS = 0x00170002;
constexpr uint32_t IOCTL_NETDRIVER_PRIVATE_REQUEST = 0x00172800;
constexpr uint32_t OID_NETDRIVER_STOP = 0xFF0201F6;
constexpr uint32_t OID_NETDRIVER_START = 0xFF0201F5;
constexpr uint32_t OID_GEN_MEDIA_CONNECT_STATUS = 0x00010114;
constexpr uint32_t OID_NETDRIVER_PRIVATE_DEVICE = 0xFF0201A9;
constexpr const char* kNetDriverPrivatePrefix = "KorvLanPrivate_";

struct NetDriverFaults {
    bool deviceMissing = false;    // the interface device does not open
    bool refuseQuery = false;      // the statistics query fails
    bool noPrivateDevice = false;  // the private-device query fails
    bool refusePrivate = false;    // the private request fails
    bool refuseWmi = false;        // the WMI methods fail
};

struct NetDriverState {
    bool running = true;
    uint32_t stops = 0;    // successful stop requests, by any path
    uint32_t starts = 0;   // successful start requests, by any path
    std::string lastPath;  // "query", "private" or "wmi": the path of the last stop or start
    NetDriverFaults faults;
};

// The state of the network driver of the adapter with that interface id; false when the
// machine has no such adapter with a network driver.
bool GetNetDriverState(const std::string& netCfgInstanceId, NetDriverState* state);
bool SetNetDriverFaults(const std::string& netCfgInstanceId, const NetDriverFaults& faults);
// Stops or starts the driver as a request would (false: no such adapter, or the driver refuses
// with faults for every path).
bool SetNetDriverRunning(const std::string& netCfgInstanceId, bool running);
// The interface id of the adapter whose WMI instance name (friendly name, else driver
// description) is given; empty when none.
std::string NetDriverForInstanceName(const std::string& instanceName);

// Writes what the Windows network stack keeps in the registry for each network adapter with a
// driver: its device-interface key below
// "System\CurrentControlSet\Control\DeviceClasses\{ad498944-...}" with "SymbolicLink", and its
// connection name ("Ethernet", "Ethernet 2", ...) below
// "System\CurrentControlSet\Control\Network\{4D36E972-...}\<id>\Connection". True when written.
bool RegisterNetworkBindings();

namespace detail {
// The same keys for these devices (those with a driver), added to a batch of registry changes.
void AddNetworkBindings(RegistryEdit& edit, const std::vector<PnpDevice>& devices);
// The device half of CreateFile and DeviceIoControl for the network drivers' devices.
bool IsNetDriverDeviceName(const std::string& name);
Handle OpenNetDriverDevice(const std::string& name);
// A stop (true) or start request by a path; false when the path is refused.
bool NetDriverRequest(const std::string& netCfgInstanceId, bool stop, const char* path);
}  // namespace detail

}  // namespace win
