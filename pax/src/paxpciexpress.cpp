// The 4 KB configuration space of PCI Express functions: single dwords through the kernel
// driver's PCI requests with the firmware's memory-mapped configuration window as the fallback,
// byte ranges and narrow writes through the window only.
#include <cstring>

#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"
#include "pax/src/winnt_wdm/library/paxdriver.h"

namespace {

constexpr uint32_t kPage = PAX_PCIE_CONFIG_SIZE;
constexpr uint32_t kScanPasses = 5;
// A list of capabilities of at least 4 bytes each cannot have more entries than 1024 bytes
// hold; a longer walk is a list that loops.
constexpr uint32_t kMaxExtendedWalkSteps = 1024 / 4;

// True until the driver first answers PAX_IO_DRIVER_CALL_FAILED; never set again.
bool g_driverPath = true;

struct MappedPage {
    void* address = nullptr;
    uint64_t physical = 0;
};

// Maps the configuration page at page->physical; the mapping's status on failure.
PaxStatus MapAt(MappedPage* page) {
    uint32_t length = kPage;
    return PaxMapPhysicalAddress(&page->address, static_cast<uint32_t>(page->physical),
                                 static_cast<uint32_t>(page->physical >> 32), &length);
}

// Finds and maps the function's configuration page; the first failing status.
PaxStatus MapPage(const PaxDeviceLocation& location, MappedPage* page, bool logRead) {
    PaxStatus status = _PaxGetPciExConfigAddress(location, &page->physical);
    if (status != PAX_SUCCESS) return status;
    if (logRead) PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN, "PaxReadPciExConfig32\n");
    return MapAt(page);
}

void UnmapPage(const MappedPage& page) {
    PaxUnmapPhysicalAddress(page.address, static_cast<uint32_t>(page.physical),
                            static_cast<uint32_t>(page.physical >> 32), kPage);
}

bool RangeIsValid(uint32_t offset, uint32_t length, const void* buffer) {
    return buffer != nullptr && offset < kPage && length <= kPage - offset;
}

PaxDeviceLocation BareLocation(uint32_t bus, uint32_t device, uint32_t function) {
    PaxDeviceLocation location;
    std::memset(&location, 0, sizeof location);
    location.LocationWord = PaxMakeLocationWord(0, bus, device, function);
    return location;
}

bool Present(uint32_t id) {
    return id != 0 && id != 0xFFFFFFFFu;
}

template <typename Found>
void WalkBusesExtended(Found found) {
    for (uint32_t bus = 0; bus < 256; ++bus) {
        for (uint32_t device = 0; device < 32; ++device) {
            uint32_t id = 0xFFFFFFFFu;
            if (_PaxReadPciExConfigDword(BareLocation(bus, device, 0), 0, &id) != PAX_SUCCESS ||
                !Present(id))
                continue;
            if (!found(bus, device, 0u)) return;
            uint32_t headerDword = 0;
            if (_PaxReadPciExConfigDword(BareLocation(bus, device, 0), 3, &headerDword) !=
                    PAX_SUCCESS ||
                (headerDword & 0x00800000u) == 0)
                continue;
            for (uint32_t function = 1; function < 8; ++function) {
                id = 0xFFFFFFFFu;
                if (_PaxReadPciExConfigDword(BareLocation(bus, device, function), 0, &id) ==
                        PAX_SUCCESS &&
                    Present(id) && !found(bus, device, function))
                    return;
            }
        }
    }
}

}  // namespace

bool _PaxIsPciExDriverPathEnabled() {
    return g_driverPath;
}

void _PaxResetPciExDriverPathForTests() {
    g_driverPath = true;
}

PaxStatus PaxReadPciExConfig32(PaxDeviceLocation location, uint32_t index, uint32_t* value) {
    if (value == nullptr || index >= PAX_PCIE_CONFIG_DWORDS) return PAX_INVALID_PARAMETER;
    MappedPage page;
    PaxStatus status = MapPage(location, &page, true);
    if (status != PAX_SUCCESS) return status;
    PaxCopyFromKernelMemory(value, static_cast<uint8_t*>(page.address) + 4 * index, 4);
    UnmapPage(page);
    return PAX_SUCCESS;
}

PaxStatus PaxWritePciExConfig32(PaxDeviceLocation location, uint32_t index, uint32_t value) {
    if (index >= PAX_PCIE_CONFIG_DWORDS) return PAX_INVALID_PARAMETER;
    MappedPage page;
    PaxStatus status = MapPage(location, &page, false);
    if (status != PAX_SUCCESS) return status;
    PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN,
                         "PCI-E write 0x%08x to DWORD 0x%04x, Phys: 0x%08x - PCI-E Base: 0x%08x, "
                         "PCI-E Byte Offset: 0x%08x\n",
                         value, index, static_cast<unsigned>(page.physical + 4 * index),
                         static_cast<unsigned>(page.physical), 4 * index);
    PaxCopyToKernelMemory(static_cast<uint8_t*>(page.address) + 4 * index, &value, 4);
    UnmapPage(page);
    return PAX_SUCCESS;
}

PaxStatus _PaxReadPciExDword(PaxDeviceLocation location, uint32_t index, uint32_t* value) {
    PaxStatus status = PAX_INVALID_PARAMETER;
    if (g_driverPath) {
        status = _PaxDriverReadConfigDword(&location, index, value);
        if (status == PAX_IO_DRIVER_CALL_FAILED) g_driverPath = false;
    }
    if (status == PAX_SUCCESS) return PAX_SUCCESS;
    return PaxReadPciExConfig32(location, index, value);
}

PaxStatus _PaxWritePciExDword(PaxDeviceLocation location, uint32_t index, uint32_t value) {
    PaxStatus status = PAX_INVALID_PARAMETER;
    if (g_driverPath) {
        status = _PaxDriverWriteConfigDword(&location, index, value);
        if (status == PAX_IO_DRIVER_CALL_FAILED) g_driverPath = false;
    }
    if (status == PAX_SUCCESS) return PAX_SUCCESS;
    return PaxWritePciExConfig32(location, index, value);
}

PaxStatus _PaxReadPciExConfigDword(PaxDeviceLocation location, uint32_t index, uint32_t* value) {
    if (value == nullptr || index >= PAX_PCIE_CONFIG_DWORDS) return PAX_INVALID_PARAMETER;
    return _PaxReadPciExDword(location, index, value);
}

PaxStatus _PaxWritePciExConfigDword(PaxDeviceLocation location, uint32_t index, uint32_t value) {
    if (index >= PAX_PCIE_CONFIG_DWORDS) return PAX_INVALID_PARAMETER;
    return _PaxWritePciExDword(location, index, value);
}

PaxStatus PaxReadPciExConfigspace(PaxDeviceLocation location, uint32_t offset, uint32_t length,
                                  void* buffer) {
    PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN, " FUNC: PaxReadPciExConfigspace\n");
    if (!RangeIsValid(offset, length, buffer)) return PAX_INVALID_PARAMETER;
    MappedPage page;
    PaxStatus status = MapPage(location, &page, false);
    if (status != PAX_SUCCESS) return status;
    auto* source = static_cast<uint8_t*>(page.address) + offset;
    auto* destination = static_cast<uint8_t*>(buffer);
    if (offset % 4 == 0 && length % 4 == 0) {
        for (uint32_t i = 0; i < length / 4; ++i)
            PaxCopyFromKernelMemory(destination + 4 * i, source + 4 * i, 4);
    } else if (length != 0) {
        PaxCopyFromKernelMemory(destination, source, length);
    }
    UnmapPage(page);
    return PAX_SUCCESS;
}

PaxStatus PaxWritePCiExConfigSpace(PaxDeviceLocation location, uint32_t offset, uint32_t length,
                                   const void* buffer) {
    if (!RangeIsValid(offset, length, buffer)) return PAX_INVALID_PARAMETER;
    MappedPage page;
    PaxStatus status = _PaxGetPciExConfigAddress(location, &page.physical);
    if (status != PAX_SUCCESS) return status;
    PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN, "PaxWritePCiExConfigSpace\n");
    status = MapAt(&page);
    if (status != PAX_SUCCESS) return status;
    if (length != 0)
        PaxCopyToKernelMemory(static_cast<uint8_t*>(page.address) + offset, buffer, length);
    UnmapPage(page);
    return PAX_SUCCESS;
}

PaxStatus _PaxReadPciExConfigRange(PaxDeviceLocation location, uint32_t offset, uint32_t length,
                                   void* buffer) {
    return PaxReadPciExConfigspace(location, offset, length, buffer);
}

PaxStatus _PaxWritePciExConfigRange(PaxDeviceLocation location, uint32_t offset, uint32_t length,
                                    const void* buffer) {
    return PaxWritePCiExConfigSpace(location, offset, length, buffer);
}

PaxStatus _PaxWritePciExConfig16(PaxDeviceLocation location, uint32_t offset, uint16_t value) {
    if (offset >= kPage - 1) return PAX_INVALID_PARAMETER;
    uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return PaxWritePCiExConfigSpace(location, offset, 2, bytes);
}

PaxStatus _PaxWritePciExConfig8(PaxDeviceLocation location, uint32_t offset, uint8_t value) {
    if (offset >= kPage) return PAX_INVALID_PARAMETER;
    return PaxWritePCiExConfigSpace(location, offset, 1, &value);
}

PaxStatus _PaxReadPciExConfigSpace(PaxDeviceLocation location, uint32_t* buffer, uint32_t count) {
    if (buffer == nullptr || count == 0 || count > PAX_PCIE_CONFIG_DWORDS)
        return PAX_INVALID_PARAMETER;
    std::memset(buffer, 0, count * sizeof(uint32_t));
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t i = 0; i < count && status == PAX_SUCCESS; ++i)
        status = _PaxReadPciExDword(location, i, &buffer[i]);
    uint16_t deviceId = 0;
    if (_PaxGetImpersonatedDeviceId(&location, &deviceId) == PAX_SUCCESS)
        buffer[0] = static_cast<uint32_t>(deviceId) << 16 | PAX_VENDOR_ID;
    return status;
}

PaxStatus PaxReadPciExConfigBytes(PaxDeviceLocation location, uint32_t index, uint8_t mask,
                                  uint32_t* value) {
    if (value == nullptr || index >= PAX_PCIE_CONFIG_DWORDS) return PAX_INVALID_PARAMETER;
    PaxStatus status = _PaxReadPciExConfigDword(location, index, value);
    if (status != PAX_SUCCESS) return status;
    uint32_t keep = 0;
    for (uint32_t n = 0; n < 4; ++n)
        if (mask & (1u << n)) keep |= 0xFFu << (8 * n);
    *value &= keep;
    return PAX_SUCCESS;
}

PaxStatus PaxWritePciExConfigBytes(PaxDeviceLocation location, uint32_t index, uint8_t mask,
                                   uint32_t value) {
    if (index >= PAX_PCIE_CONFIG_DWORDS) return PAX_INVALID_PARAMETER;
    switch (mask) {
        case 0xF:
            return _PaxWritePciExConfigDword(location, index, value);
        case 0x3:
            return _PaxWritePciExConfig16(location, 4 * index, static_cast<uint16_t>(value));
        case 0xC:
            return _PaxWritePciExConfig16(location, 4 * index + 2,
                                          static_cast<uint16_t>(value >> 16));
        default:
            break;
    }
    PaxStatus status = PAX_INVALID_PARAMETER;
    for (uint32_t n = 0; n < 4; ++n) {
        if ((mask & (1u << n)) == 0) continue;
        status =
            _PaxWritePciExConfig8(location, 4 * index + n, static_cast<uint8_t>(value >> (8 * n)));
    }
    return status;
}

PaxStatus _PaxFindPciExCapability(const PaxDeviceLocation* location, uint32_t id,
                                  uint32_t* offset) {
    if (location == nullptr) return PAX_INVALID_PARAMETER;
    PaxDeviceLocation local;
    std::memset(&local, 0, sizeof local);
    if (PaxIsOsDeviceRecord(location))
        local.LocationWord = location->LocationWord;
    else
        std::memcpy(&local, location, sizeof local);

    uint32_t pointerAt = 0x34;  // the byte that holds the next pointer
    for (uint32_t step = 0; step < kMaxExtendedWalkSteps; ++step) {
        uint32_t dword = 0;
        PaxStatus status = _PaxReadPciExDword(local, pointerAt / 4, &dword);
        if (status != PAX_SUCCESS) return status;
        uint32_t pointer = (dword >> (8 * (pointerAt % 4))) & 0xFF;
        if (pointer == 0 || pointer == 0xFF) return PAX_PCI_CAPABILITY_NOT_FOUND;
        status = _PaxReadPciExDword(local, pointer / 4, &dword);
        if (status != PAX_SUCCESS) return status;
        if (((dword >> (8 * (pointer % 4))) & 0xFF) == id) {
            if (offset != nullptr) *offset = pointer;
            return PAX_SUCCESS;
        }
        pointerAt = pointer + 1;
    }
    return PAX_PCI_CAPABILITY_NOT_FOUND;
}

PaxStatus PaxIsPciExpressDevice(const PaxDeviceLocation* location) {
    return _PaxFindPciExCapability(location, PAX_PCI_CAPABILITY_PCI_EXPRESS, nullptr);
}

PaxStatus PaxGetPciExBaseAddress(uint64_t* address) {
    if (address == nullptr) return PAX_INVALID_PARAMETER;
    return _PaxGetPciExConfigAddress(BareLocation(0, 0, 0), address);
}

PaxStatus PaxScanPciExBus(PaxDeviceLocation* locations, uint32_t* count) {
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t pass = 0; pass < kScanPasses; ++pass) {
        uint32_t found = 0;
        if (locations == nullptr) {
            WalkBusesExtended([&](uint32_t, uint32_t, uint32_t) {
                found = (found + 1) & 0xFFFF;
                return true;
            });
            *count = found;
            status = PAX_NOT_ENOUGH_SPACE;
        } else {
            uint32_t limit = *count & 0xFFFF;
            if (limit != 0) {
                WalkBusesExtended([&](uint32_t bus, uint32_t device, uint32_t function) {
                    locations[found++].LocationWord = PaxMakeLocationWord(0, bus, device, function);
                    return found < limit;
                });
            }
            status = PAX_SUCCESS;
        }
        if (found != 0) break;
        PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN,
                             "Reattempting scan of PCI bus - no devices were located.\n");
    }
    return status;
}
