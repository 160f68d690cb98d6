// The Plug-and-Play view of the simulated machine: what the device enumeration and the registry
// of a Windows system hold for each PCI function of the root's machine.json.
//
// Every function of machine.json is a present device of the "PCI" enumerator. For each one the
// registry holds, below HKEY_LOCAL_MACHINE:
//   System\CurrentControlSet\Enum\PCI\<instance id>   DeviceDesc, LocationInformation,
//                                                     HardwareID, CompatibleIDs, Class,
//                                                     ClassGUID, Mfg, Driver
//     \LogConf      BootConfig   the resources the firmware assigned (REG_RESOURCE_LIST)
//     \Control      AllocConfig  the resources in use while a driver runs the device
//     \Device Parameters         the device key
//   System\CurrentControlSet\Control\Class\<class guid>\NNNN   the driver key: DriverDesc,
//                                                     MatchingDeviceId, ProviderName and, for
//                                                     network adapters, NetCfgInstanceId
//   Hardware\Resourcemap\PnP Manager\PnpManager       "\Device\NTPNP_PCInnnn.Raw" and
//                                                     ".Translated" of every started device
// The resources are the function's BARs in index order (I/O ports and memory ranges with their
// sizes), its interrupt (level and vector the interrupt line; translated vector 0x30 + line)
// when it has a pin and a line, and a device-private descriptor, in one full descriptor of
// interface type PCIBus.
//
// A function entry may carry an optional "windows" object that describes what the system would
// hold beyond the hardware:
//   "driver": true                a driver runs the device (default): AllocConfig, the Driver
//                                 value and key, the resource map entry; false: none of them
//   "resources": true             the system holds resource lists for the device (default);
//                                 false: neither BootConfig nor AllocConfig nor a resource map
//                                 entry (readers fall back to the configuration space)
//   "location_information": true  the standard text "PCI bus B, device D, function F" (with
//                                 "PCI segment S, " in front on a segment other than 0); false:
//                                 the device reports none; a text: that text
//
// The registry part is generated again whenever machine.json changes: every registry open
// below HKEY_LOCAL_MACHINE compares the file with the one the registry was last generated from
// (a digest kept in the registry) and rewrites the generated keys when they differ. Keys of
// the device enumeration that other code added survive until then. Without machine.json the
// registry is left alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/description.h"

namespace win {

// Resource descriptor types and the interface type of the registry resource-list format.
constexpr uint8_t CmResourceTypeNull = 0;
constexpr uint8_t CmResourceTypePort = 1;
constexpr uint8_t CmResourceTypeInterrupt = 2;
constexpr uint8_t CmResourceTypeMemory = 3;
constexpr uint8_t CmResourceTypeDevicePrivate = 0x81;
constexpr uint32_t PCIBus = 5;

// One partial descriptor, as the generator and tests build lists.
struct CmPartialResource {
    uint8_t type = CmResourceTypeNull;
    uint8_t shareDisposition = 1;  // device exclusive
    uint16_t flags = 0;
    uint64_t start = 0;  // port and memory
    uint32_t length = 0;
    uint32_t level = 0, vector = 0, affinity = 0;  // interrupt
    uint32_t data[3] = {0, 0, 0};                  // device private
};

// A registry resource list: count of full descriptors; each full descriptor interface type,
// bus number, version, revision, a count of partial descriptors and 16-byte partial
// descriptors (type, share disposition, flags, 12 data bytes).
std::vector<uint8_t> BuildResourceList(uint32_t busNumber,
                                       const std::vector<CmPartialResource>& partials);

struct PnpDevice {
    uint32_t devInst = 0;  // the device node of the configuration manager, 1..n
    sim::PciAddress address;
    std::string instanceId;  // "PCI\VEN_...&DEV_...&SUBSYS_...&REV_..\3&..."
    bool hasLocationInformation = true;
    std::string locationInformation;
    std::string description;   // DeviceDesc
    std::string friendlyName;  // network adapters ("#2" ... for repeated descriptions)
    std::vector<std::string> hardwareIds, compatibleIds;
    std::string className;  // "Net", "System", "Display"
    std::string classGuid;  // "{4d36e972-e325-11ce-bfc1-08002be10318}"
    bool driverStarted = true;
    bool hasResourceLists = true;
    std::string driverKey;            // "<class guid>\NNNN", empty without a driver
    std::string netCfgInstanceId;     // network adapters with a driver
    std::string deviceInterfacePath;  // network adapters: "\??\PCI#...#{ad498944-...}"
    std::string resourceMapName;      // "\Device\NTPNP_PCInnnn", empty without a driver
    std::vector<CmPartialResource> rawResources, translatedResources;
};

// The present devices of the root's machine (none without a root or a readable machine.json),
// in the order of machine.json's functions (segment, bus, device, function). Refreshes the
// registry part first.
std::vector<PnpDevice> PnpDevices();
// One present device by its device node number (what PnpDevices holds at index devInst - 1),
// refreshed as PnpDevices is, without copying the others; false when there is none.
bool PnpDeviceOfNode(uint32_t devInst, PnpDevice* out);

// The device list a description gives (no registry access).
std::vector<PnpDevice> PnpDevicesOf(const sim::Description& description);

namespace detail {
// Regenerates the registry part when machine.json has changed. Called by the registry before
// it opens a key below HKEY_LOCAL_MACHINE; does nothing when called from inside itself.
void RefreshPnpRegistry();
}  // namespace detail

}  // namespace win
