// The registry's resource lists and compatible ids of a PCI function, as the core reads them
// into its device record: the running driver's list (AllocConfig), else the firmware's
// (BootConfig), else the configuration space, and the translated form from the system's
// resource map. The input is four pieces, each a 16-bit length and that many bytes (the last
// takes the rest): the AllocConfig list, a resource-map pair's raw and translated lists, and the
// CompatibleIDs value. An empty piece removes the value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "platform/win/registry.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/pax/paxpcimachine.h"

namespace {

using fuzz::Require;

PaxDeviceLocation g_location;
std::string g_deviceKey;
const char kResourceMap[] = "Hardware\\Resourcemap\\PnP Manager\\PnpManager";
const char kPair[] = "\\Device\\NTPNP_PCI9999";

std::vector<uint8_t> Piece(const uint8_t** data, size_t* size, bool last) {
    size_t n = *size;
    if (!last) {
        if (*size < 2) return {};
        uint16_t length = 0;
        std::memcpy(&length, *data, 2);
        *data += 2;
        *size -= 2;
        n = length < *size ? length : *size;
    }
    std::vector<uint8_t> piece(*data, *data + n);
    *data += n;
    *size -= n;
    return piece;
}

void Set(win::RegistryEdit& edit, const std::string& key, const std::string& name,
         const std::vector<uint8_t>& bytes, uint32_t type) {
    if (bytes.empty())
        edit.DeleteValue(key, name);
    else
        edit.SetValue(key, name, win::RegData::Binary(bytes, type));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Kept to the end of the process; its destructor removes the root.
    static paxtest::PciRoot root;
    Require(root.started());
    g_location = paxtest::EnumeratedLocation("0000:02:00.0");
    g_deviceKey = std::string("System\\CurrentControlSet\\Enum\\PCI\\") + g_location.InstanceId;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> alloc = Piece(&data, &size, false);
    std::vector<uint8_t> raw = Piece(&data, &size, false);
    std::vector<uint8_t> translated = Piece(&data, &size, false);
    std::vector<uint8_t> ids = Piece(&data, &size, true);
    win::RegistryEdit edit(win::HKEY_LOCAL_MACHINE);
    Set(edit, g_deviceKey + "\\Control", "AllocConfig", alloc, win::REG_RESOURCE_LIST);
    Set(edit, kResourceMap, std::string(kPair) + ".Raw", raw, win::REG_RESOURCE_LIST);
    Set(edit, kResourceMap, std::string(kPair) + ".Translated", translated, win::REG_RESOURCE_LIST);
    Set(edit, g_deviceKey, "CompatibleIDs", ids, win::REG_MULTI_SZ);
    Require(edit.Commit() == win::ERROR_SUCCESS);

    PAX_DEVICE device;
    std::memset(&device, 0xA5, sizeof device);
    if (PaxGetDeviceInformation(g_location, &device) == PAX_SUCCESS) {
        Require(device.ResourceCount <= PAX_DEVICE_MAX_RESOURCES);
        Require(std::memcmp(&device.Location, &g_location, sizeof g_location) == 0);
    }
    PaxUsesTranslatedResources();
    return 0;
}
