// Generic PCI capability, configuration-window and PHY helpers.
#include "pax/src/paxgenericpci.h"

#include <cstring>

#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// The adapter's whole configuration space, zero where it cannot be read.
void ReadConfigImage(const PaxAdapterStructure* adapter, uint32_t* image) {
    std::memset(image, 0, PAX_PCIE_CONFIG_SIZE);
    _PaxReadPciExConfigSpace(adapter->Location, image, PAX_PCIE_CONFIG_DWORDS);
}

}  // namespace

PaxStatus PaxReadPagedPhyRegister16(PaxAdapterHandle handle, uint32_t page, uint32_t reg,
                                    uint16_t* value) {
    return PaxReadPhyRegister16(handle, PaxPagedPhyRegister(page, reg), value);
}

PaxStatus PaxWritePagedPhyRegister16(PaxAdapterHandle handle, uint32_t page, uint32_t reg,
                                     uint16_t value) {
    return PaxWritePhyRegister16(handle, PaxPagedPhyRegister(page, reg), value);
}

PaxStatus PaxGenericIsMsiCapable(PaxAdapterHandle handle, uint32_t* capabilityOffset,
                                 uint8_t* found) {
    if (capabilityOffset == nullptr || found == nullptr) return PAX_INVALID_PARAMETER;
    *capabilityOffset = 0;
    *found = 0;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    static_assert(PAX_PCIE_CONFIG_SIZE == PAX_PCIE_CONFIG_DWORDS * 4);
    uint32_t image[PAX_PCIE_CONFIG_DWORDS];
    ReadConfigImage(PaxGetAdapterStructure(handle), image);
    if (_PaxFindPciCapability(image, PAX_PCI_CAPABILITY_MSI, capabilityOffset) != nullptr)
        *found = 1;
    return PAX_SUCCESS;
}

PaxStatus PaxGenericGetMsixTableAddress(PaxAdapterHandle handle, uint64_t* barAddress,
                                        uint32_t* tableOffset, uint32_t* interruptCauseMask,
                                        uint32_t* capabilityOffset, uint8_t* found) {
    if (barAddress == nullptr || tableOffset == nullptr || interruptCauseMask == nullptr ||
        capabilityOffset == nullptr || found == nullptr)
        return PAX_INVALID_PARAMETER;
    *found = 0;
    *interruptCauseMask = 0;
    *barAddress = 0;
    *tableOffset = 0;
    *capabilityOffset = 0;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t image[PAX_PCIE_CONFIG_DWORDS];
    ReadConfigImage(PaxGetAdapterStructure(handle), image);
    uint32_t offset = 0;
    if (_PaxFindPciCapability(image, PAX_PCI_CAPABILITY_MSIX, &offset) == nullptr)
        return PAX_SUCCESS;
    *capabilityOffset = offset;

    uint32_t tableDword = image[(offset + 4) / 4];
    uint32_t bir = tableDword & 0x7;
    uint32_t barIndex = 4 + bir;  // configuration dword of the BAR
    uint32_t bar = barIndex < PAX_PCIE_CONFIG_DWORDS ? image[barIndex] : 0;
    uint64_t address = bar;
    bool wide = (bar & 0x6) != 0;
    if (wide && barIndex + 1 < PAX_PCIE_CONFIG_DWORDS)
        address |= static_cast<uint64_t>(image[barIndex + 1]) << 32;
    // The low bits of a memory BAR are its type and prefetch flags, not address bits.
    address &= ~uint64_t{0xF};
    *barAddress = address;
    *tableOffset = tableDword & ~uint32_t{0x7};
    *found = 1;
    *interruptCauseMask = PaxGetInterruptCauseMask(handle);
    return PAX_SUCCESS;
}

PaxStatus PaxGenericReadMsixBar32(PaxAdapterHandle handle, uint32_t index, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    auto* bar = static_cast<uint8_t*>(PaxGetAdapterStructure(handle)->MsixAddress);
    if (bar == nullptr) return PAX_FEATURE_NOT_ENABLED_IN_HW;
    *value = PaxMmioRead32(bar + 4 * static_cast<uint64_t>(index));
    return PAX_SUCCESS;
}

PaxStatus PaxGenericWriteMsixBar32(PaxAdapterHandle handle, uint32_t index, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    auto* bar = static_cast<uint8_t*>(PaxGetAdapterStructure(handle)->MsixAddress);
    if (bar == nullptr) return PAX_FEATURE_NOT_ENABLED_IN_HW;
    PaxMmioWrite32(bar + 4 * static_cast<uint64_t>(index), value);
    return PAX_SUCCESS;
}

uint16_t PaxReadPciExConfig16(PaxAdapterHandle handle, uint32_t offset) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    uint8_t bytes[2] = {};
    if (_PaxReadPciExConfigRange(PaxGetAdapterStructure(handle)->Location, offset, 2, bytes) !=
        PAX_SUCCESS)
        return 0;
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

PaxStatus PaxWritePciExConfig16(PaxAdapterHandle handle, uint32_t offset, uint16_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    return _PaxWritePciExConfig16(PaxGetAdapterStructure(handle)->Location, offset, value);
}

// ---- Registers through the configuration window --------------------------------------------

namespace {

bool WindowConfigured(const PaxAdapterStructure* adapter) {
    return adapter->ConfigWindowAddressDword != 0 && adapter->ConfigWindowDataDword != 0 &&
           adapter->ConfigWindowEnableFlag != 0;
}

}  // namespace

PaxStatus _PaxGenericReadCsrViaConfigSpace(PaxAdapterHandle handle, uint32_t offset,
                                           uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    constexpr uint32_t mask = PAX_DEBUG_MAC_REGISTER_READ;
    PaxAcquireSpinLock(&adapter->Lock);
    PaxStatus result = PAX_INVALID_PARAMETER;
    if (!WindowConfigured(adapter)) {
        PaxPrintDebugMessage(mask, "Improper PCI I/O registers configuration\n");
    } else {
        const PaxDeviceLocation& location = adapter->Location;
        uint32_t enable = adapter->ConfigWindowEnableFlag;
        result =
            _PaxWritePciExConfigDword(location, adapter->ConfigWindowAddressDword, offset | enable);
        if (result != PAX_SUCCESS) {
            PaxPrintDebugMessage(mask,
                                 "Setting address for the CSR register #%08X failed (#%08X)\n",
                                 offset, result);
        } else {
            uint32_t read = 0;
            result = _PaxReadPciExConfigDword(location, adapter->ConfigWindowDataDword, &read);
            if (result != PAX_SUCCESS)
                PaxPrintDebugMessage(mask, "Reading the CSR register #%08X value failed (#%08X)\n",
                                     offset, result);
            else
                *value = read;
            PaxStatus cleared = _PaxWritePciExConfigDword(
                location, adapter->ConfigWindowAddressDword, offset & ~enable);
            if (cleared != PAX_SUCCESS) {
                PaxPrintDebugMessage(mask, "Clearing PCI I/O enable flag failed (#%08X)\n",
                                     cleared);
                if (result == PAX_SUCCESS) result = cleared;
            }
        }
    }
    PaxReleaseSpinLock(&adapter->Lock);
    return result;
}

PaxStatus _PaxGenericWriteCsrViaConfigSpace(PaxAdapterHandle handle, uint32_t offset,
                                            uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    constexpr uint32_t mask = PAX_DEBUG_MAC_REGISTER_WRITE;
    PaxAcquireSpinLock(&adapter->Lock);
    PaxStatus result = PAX_INVALID_PARAMETER;
    if (!WindowConfigured(adapter)) {
        PaxPrintDebugMessage(mask, "Improper PCI I/O registers configuration\n");
    } else {
        const PaxDeviceLocation& location = adapter->Location;
        uint32_t enable = adapter->ConfigWindowEnableFlag;
        result =
            _PaxWritePciExConfigDword(location, adapter->ConfigWindowAddressDword, offset | enable);
        if (result != PAX_SUCCESS) {
            PaxPrintDebugMessage(mask,
                                 "Setting address for the CSR register #%08X failed (#%08X)\n",
                                 offset, result);
        } else {
            result = _PaxWritePciExConfigDword(location, adapter->ConfigWindowDataDword, value);
            if (result != PAX_SUCCESS)
                PaxPrintDebugMessage(
                    mask, "Setting new value for the CSR register #%08X failed (#%08X)\n", offset,
                    result);
            PaxStatus cleared = _PaxWritePciExConfigDword(
                location, adapter->ConfigWindowAddressDword, offset & ~enable);
            if (cleared != PAX_SUCCESS) {
                PaxPrintDebugMessage(mask, "Clearing PCI I/O enable flag flaied (#%08X)\n",
                                     cleared);
                if (result == PAX_SUCCESS) result = cleared;
            }
        }
    }
    PaxReleaseSpinLock(&adapter->Lock);
    return result;
}

uint32_t PaxGetMacRegister32(PaxAdapterHandle handle, uint32_t offset) {
    uint32_t value = 0;
    if (PaxReadMacRegister32(handle, offset, &value) != PAX_SUCCESS) return 0;
    return value;
}

uint64_t PaxGetMacRegister64(PaxAdapterHandle handle, uint32_t offset) {
    uint64_t low = PaxGetMacRegister32(handle, offset);
    uint64_t high = PaxGetMacRegister32(handle, offset + 4);
    return low + (high << 32);
}

void PaxStringToUpper(char* text) {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}
