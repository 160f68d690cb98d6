// The standard 256-byte PCI configuration space through configuration mechanism #1 (address
// at port 0xCF8, data at 0xCFC..0xCFF), the bus scan, capability walks and the highest function
// number of a device. Only segment 0 is reachable this way.
#include <cstring>

#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kAddressPort = 0xCF8;
constexpr uint32_t kDataPort = 0xCFC;
constexpr uint32_t kScanPasses = 5;
// The 192 bytes above the 64-byte header hold at most 48 capabilities of 4 bytes: a longer
// walk is a list that loops.
constexpr uint32_t kMaxCapabilities = 48;

uint32_t ConfigAddress(const PaxDeviceLocation& location, uint32_t index) {
    uint32_t word = location.LocationWord;
    return 0x80000000u | PaxLocationBus(word) << 16 | PaxLocationDevice(word) << 11 |
           PaxLocationFunction(word) << 8 | index << 2;
}

PaxDeviceLocation BareLocation(uint32_t bus, uint32_t device, uint32_t function) {
    PaxDeviceLocation location;
    std::memset(&location, 0, sizeof location);
    location.LocationWord = PaxMakeLocationWord(0, bus, device, function);
    return location;
}

// The walk shared by counting and filling: calls found(bus, device, function) for every
// present function in scan order; found returns false to stop.
template <typename Found>
void WalkBuses(Found found) {
    for (uint32_t bus = 0; bus < 256; ++bus) {
        for (uint32_t device = 0; device < 32; ++device) {
            uint32_t id = 0;
            _PaxReadPciConfigDword(BareLocation(bus, device, 0), 0, &id);
            if (id == 0xFFFFFFFFu) continue;
            if (!found(bus, device, 0u)) return;
            uint32_t headerDword = 0;
            _PaxReadPciConfigDword(BareLocation(bus, device, 0), 3, &headerDword);
            if ((headerDword & 0x00800000u) == 0) continue;
            for (uint32_t function = 1; function < 8; ++function) {
                _PaxReadPciConfigDword(BareLocation(bus, device, function), 0, &id);
                if (id != 0xFFFFFFFFu && !found(bus, device, function)) return;
            }
        }
    }
}

}  // namespace

PaxStatus _PaxReadPciConfigDword(PaxDeviceLocation location, uint32_t index, uint32_t* value) {
    PaxPortWrite32(kAddressPort, ConfigAddress(location, index));
    *value = PaxPortRead32(kDataPort);
    return PAX_SUCCESS;
}

PaxStatus _PaxWritePciConfigDword(PaxDeviceLocation location, uint32_t index, uint32_t value) {
    PaxPortWrite32(kAddressPort, ConfigAddress(location, index));
    PaxPortWrite32(kDataPort, value);
    return PAX_SUCCESS;
}

PaxStatus _PaxWritePciConfigDwordBytes(PaxDeviceLocation location, uint32_t index, uint8_t mask,
                                       uint32_t value) {
    uint32_t address = ConfigAddress(location, index);
    switch (mask) {
        case 0xF:
            PaxPortWrite32(kAddressPort, address);
            PaxPortWrite32(kDataPort, value);
            break;
        case 0x3:
            PaxPortWrite32(kAddressPort, address);
            PaxPortWrite16(kDataPort, static_cast<uint16_t>(value));
            break;
        case 0xC:
            PaxPortWrite32(kAddressPort, address);
            PaxPortWrite16(kDataPort + 2, static_cast<uint16_t>(value >> 16));
            break;
        default:
            for (uint32_t n = 0; n < 4; ++n) {
                if ((mask & (1u << n)) == 0) continue;
                PaxPortWrite32(kAddressPort, address);
                PaxPortWrite8(kDataPort + n, static_cast<uint8_t>(value >> (8 * n)));
            }
            break;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxReadPciConfigSpace(PaxDeviceLocation location, uint32_t* buffer, uint32_t count) {
    if (buffer == nullptr || count == 0 || count > PAX_PCI_CONFIG_DWORDS)
        return PAX_INVALID_PARAMETER;
    std::memset(buffer, 0, count * sizeof(uint32_t));
    for (uint32_t i = 0; i < count; ++i) _PaxReadPciConfigDword(location, i, &buffer[i]);
    uint16_t deviceId = 0;
    if (_PaxGetImpersonatedDeviceId(&location, &deviceId) == PAX_SUCCESS)
        buffer[0] = static_cast<uint32_t>(deviceId) << 16 | PAX_VENDOR_ID;
    return PAX_SUCCESS;
}

PaxStatus PaxReadPciConfigHeader(PaxDeviceLocation location, uint32_t* buffer, uint32_t count) {
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    return _PaxReadPciConfigSpace(location, buffer, count);
}

PaxStatus PaxReadPciConfig32(PaxDeviceLocation location, uint32_t index, uint32_t* value) {
    if (value == nullptr || index >= PAX_PCI_CONFIG_DWORDS) return PAX_INVALID_PARAMETER;
    return _PaxReadPciConfigDword(location, index, value);
}

PaxStatus PaxReadPciConfigBytes(PaxDeviceLocation location, uint32_t index, uint8_t mask,
                                uint32_t* value) {
    if (value == nullptr || index >= PAX_PCI_CONFIG_DWORDS) return PAX_INVALID_PARAMETER;
    uint32_t keep = 0;
    for (uint32_t n = 0; n < 4; ++n)
        if (mask & (1u << n)) keep |= 0xFFu << (8 * n);
    _PaxReadPciConfigDword(location, index, value);
    *value &= keep;
    return PAX_SUCCESS;
}

PaxStatus PaxWritePciConfig32(PaxDeviceLocation location, uint32_t index, uint32_t value) {
    if (index >= PAX_PCI_CONFIG_DWORDS) return PAX_INVALID_PARAMETER;
    return _PaxWritePciConfigDword(location, index, value);
}

PaxStatus PaxWritePciConfigBytes(PaxDeviceLocation location, uint32_t index, uint8_t mask,
                                 uint32_t value) {
    if (index >= PAX_PCI_CONFIG_DWORDS) return PAX_INVALID_PARAMETER;
    return _PaxWritePciConfigDwordBytes(location, index, mask, value);
}

PaxStatus PaxWritePciConfig16(PaxDeviceLocation location, uint32_t offset, uint16_t value) {
    // The two bytes at offset and offset + 1, both inside the 256 bytes. An offset that is not
    // a multiple of 2 still writes the bytes it names: putting the value into the dword's high
    // half there would change a register the caller never named.
    if (offset > 0xFE) return PAX_INVALID_PARAMETER;
    uint32_t index = offset / 4;
    uint32_t shift = offset % 4;
    if (shift < 3)
        return _PaxWritePciConfigDwordBytes(location, index, static_cast<uint8_t>(0x3u << shift),
                                            static_cast<uint32_t>(value) << (8 * shift));
    // Offset 3 of a dword: its last byte and the first byte of the next dword.
    _PaxWritePciConfigDwordBytes(location, index, 0x8, static_cast<uint32_t>(value) << 24);
    return _PaxWritePciConfigDwordBytes(location, index + 1, 0x1, value >> 8);
}

uint8_t* _PaxFindPciCapability(void* header, uint8_t id, uint32_t* offset) {
    if (header == nullptr || id == 0) return nullptr;
    auto* image = static_cast<uint8_t*>(header);
    uint16_t status = static_cast<uint16_t>(image[6] | image[7] << 8);
    if ((status & 0x10) == 0) return nullptr;
    uint32_t pointer = image[0x34];
    for (uint32_t step = 0; step < kMaxCapabilities && pointer != 0 && pointer != 0xFF; ++step) {
        if (image[pointer] == id) {
            if (offset != nullptr) *offset = pointer;
            return image + pointer;
        }
        pointer = image[pointer + 1];  // pointer <= 0xFE: inside the 256 bytes
    }
    return nullptr;
}

bool _PaxGetPciCapabilityOffset(const PaxDeviceLocation* location, uint8_t id, uint32_t* offset) {
    if (location == nullptr) return false;
    PaxDeviceLocation local;
    std::memset(&local, 0, sizeof local);
    if (PaxIsOsDeviceRecord(location))
        local.LocationWord = location->LocationWord;
    else
        std::memcpy(&local, location, sizeof local);
    uint32_t header[PAX_PCI_CONFIG_DWORDS];
    if (PaxReadPciConfigHeader(local, header, PAX_PCI_CONFIG_DWORDS) != PAX_SUCCESS) return false;
    return _PaxFindPciCapability(header, id, offset) != nullptr;
}

bool PaxIsPciXDevice(const PaxDeviceLocation* location) {
    return _PaxGetPciCapabilityOffset(location, PAX_PCI_CAPABILITY_PCIX, nullptr);
}

uint16_t _PaxCountPciFunctions() {
    uint16_t count = 0;
    WalkBuses([&](uint32_t, uint32_t, uint32_t) {
        ++count;
        return true;
    });
    return count;
}

PaxStatus _PaxFillPciLocations(PaxDeviceLocation* locations, uint16_t* capacity) {
    if (locations == nullptr || capacity == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t limit = *capacity;
    uint16_t filled = 0;
    if (limit != 0) {
        WalkBuses([&](uint32_t bus, uint32_t device, uint32_t function) {
            locations[filled++].LocationWord = PaxMakeLocationWord(0, bus, device, function);
            return filled < limit;
        });
    }
    *capacity = filled;
    return PAX_SUCCESS;
}

PaxStatus PaxScanPciBus(PaxDeviceLocation* locations, uint32_t* count) {
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t pass = 0; pass < kScanPasses; ++pass) {
        uint32_t found = 0;
        if (locations == nullptr) {
            *count = _PaxCountPciFunctions();
            found = *count;
            status = PAX_NOT_ENOUGH_SPACE;
        } else {
            uint16_t capacity = static_cast<uint16_t>(*count);
            status = _PaxFillPciLocations(locations, &capacity);
            found = capacity;
        }
        if (found != 0) break;
        PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN,
                             "Reattempting scan of PCI bus - no devices were located.\n");
    }
    return status;
}

PaxStatus PaxGetPciMaxFunction(const PaxDeviceLocation* location, uint32_t* maxFunction) {
    if (location == nullptr || maxFunction == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t count = 0;
    PaxStatus status = PaxScanPciBus(nullptr, &count);
    if (status != PAX_NOT_ENOUGH_SPACE) return status;
    auto* all = static_cast<PaxDeviceLocation*>(PaxAllocateMemory(
        count * static_cast<uint32_t>(sizeof(PaxDeviceLocation)), __FILE__, __LINE__));
    if (all == nullptr) return PAX_NOT_ENOUGH_SPACE;
    status = count == 0 ? PAX_SUCCESS : PaxScanPciBus(all, &count);
    if (status != PAX_SUCCESS) {
        PaxFreeAllocatedMemory(all, __FILE__, __LINE__);
        return status;
    }
    constexpr uint32_t kDeviceMask =
        PAX_LOCATION_SEGMENT_MASK | PAX_LOCATION_BUS_MASK | PAX_LOCATION_DEVICE_MASK;
    *maxFunction = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word = all[i].LocationWord;
        if ((word & kDeviceMask) != (location->LocationWord & kDeviceMask)) continue;
        if (PaxLocationFunction(word) > *maxFunction) *maxFunction = PaxLocationFunction(word);
    }
    PaxFreeAllocatedMemory(all, __FILE__, __LINE__);
    return PAX_SUCCESS;
}
