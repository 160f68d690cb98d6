// The device-configuration table: the supported MAC types with their NVM structure versions and
// the records kept in minimal-preservation mode. The preserve, exclude and CRC arrays of the
// rows join them with the preservation engine.
#include "rsl/rsl_preserve.h"

#include <cstddef>

#include "dgn/src/dgn.h"
#include "pax/src/pax.h"

namespace {

// Record identifiers kept in minimal-preservation mode, in this order.
constexpr uint32_t kMinSwitchHost[] = {133, 134};
constexpr uint32_t kMin40GbeSecond[] = {42, 43, 41, 11, 97, 98};
constexpr uint32_t kMin40GbeNewer[] = {42, 43, 41, 64, 65, 66, 67, 11, 7, 97, 98};
constexpr uint32_t kMin40GbeOlder[] = {42, 43, 41, 11, 7, 97, 98};
constexpr uint32_t kMin10Gbe[] = {9, 2, 3, 11, 8, 7, 6};
constexpr uint32_t kMin1GbeFourPort[] = {2, 3, 4, 5, 11, 6};
constexpr uint32_t kMin1GbeSinglePort[] = {1, 11, 6};

template <size_t N>
constexpr RSL_DEVICE_CONFIG Row(uint32_t macType, uint32_t structureVersion,
                                const uint32_t (&minIds)[N]) {
    RSL_DEVICE_CONFIG row = {};
    row.MacType = macType;
    row.NvmStructureVersion = structureVersion;
    row.MinPreserveIds = minIds;
    row.MinPreserveIdsSize = static_cast<uint32_t>(N);
    return row;
}

}  // namespace

const RSL_DEVICE_CONFIG RslDeviceConfigTable[RSL_DEVICE_CONFIG_ROWS] = {
    // Switch host.
    Row(0x60001, 1, kMinSwitchHost),
    Row(0x60001, 2, kMinSwitchHost),
    // 40 GbE: the second type, then Zorva by NVM structure version.
    Row(0x50003, 0x1001, kMin40GbeSecond),
    Row(0x50001, 0x3010, kMin40GbeNewer),
    Row(0x50001, 0x3000, kMin40GbeNewer),
    Row(0x50001, 0x2010, kMin40GbeNewer),
    Row(0x50001, 0x2003, kMin40GbeNewer),
    Row(0x50001, 0x2002, kMin40GbeNewer),
    Row(0x50001, 0x2001, kMin40GbeOlder),
    Row(0x50001, 0x2000, kMin40GbeOlder),
    Row(0x50001, 0x1000, kMin40GbeOlder),
    // 10 GbE: the Yorva class, Yorva, Yimda, tarke.
    Row(0x30005, 0, kMin10Gbe),
    Row(0x30006, 0, kMin10Gbe),
    Row(0x30004, 0, kMin10Gbe),
    Row(0x30003, 0, kMin10Gbe),
    Row(0x30002, 0, kMin10Gbe),
    // 1 GbE: Telvo, Telva, felme (four ports), Sabri, felku.
    Row(67, 0, kMin1GbeFourPort),
    Row(65, 0, kMin1GbeFourPort),
    Row(64, 0, kMin1GbeFourPort),
    Row(68, 0, kMin1GbeSinglePort),
    Row(62, 0, kMin1GbeSinglePort),
};

bool _RslIsSupportedMacType(uint32_t macType) {
    for (const RSL_DEVICE_CONFIG& row : RslDeviceConfigTable) {
        if (row.MacType == macType) return true;
    }
    return false;
}

bool _RslIsFtyMacType(uint32_t macType) {
    return macType == 0x50001 || macType == 0x50003;
}

bool _RslIsSupportedDevice(DGN_ADAPTER_NODE* node) {
    const PaxDeviceLocation* location = DgnGetAdapterPciLocation(node);
    return location != nullptr && _RslIsSupportedMacType(PaxGetMacTypeFromLocation(location));
}

bool _RslIsFtyDevice(void* adapter) {
    return _RslIsFtyMacType(PaxGetAdapterMacType(adapter));
}
