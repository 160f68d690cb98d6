// The first-generation 10 GbE adapter module: recognition, the open with its private block and
// windows, the slot filler, register access through the memory window or the I/O-port pair,
// PHY-type and flash-address operations, start, stop, reset, release, and the EEPROM slots that
// drive the chip code's serial EEPROM.
#include "pax/adapters/module2/tqm_i.h"

#include <algorithm>
#include <cstring>

#include "chipcode/tqb/tqb_devids.h"
#include "chipcode/tqb/tqb_eeprom.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxotp.h"
#include "pax/src/paxqueue.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// Registers of the MAC.
constexpr uint32_t kStatus = 0x00010;
constexpr uint32_t kStatusPciX = 0x2000;
constexpr uint32_t kRctl = 0x00100;
constexpr uint32_t kTctl = 0x00600;
constexpr uint32_t kUnitEnable = 0x2;
constexpr uint32_t kInterruptMaskSet = 0x00090;
constexpr uint32_t kInterruptMaskClear = 0x00098;
constexpr uint32_t kFlashWriteEnableValue = 0x20;
constexpr uint32_t kFlashWriteDisableValue = 0x10;
constexpr uint32_t kLastRegister = 0x1FFFF;

// The I/O-port pair: the offset goes to the address port, the value through the data port.
constexpr uint32_t kIoAddressPort = 0;
constexpr uint32_t kIoDataPort = 4;

constexpr uint32_t kReleaseStopDelayMs = 10;

// A bus set-up dword of the configuration space whose bits 23-16 the open brings to 0x2E.
constexpr uint32_t kBusSetupDword = 0x39;
constexpr uint32_t kBusSetupBits = 0x2E0000;
constexpr uint32_t kBusSetupField = 0xFF0000;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

tqb_hw* Hw(PaxAdapterHandle handle) {
    return &_PaxTqmPrivateOf(handle)->Hw;
}

void Unmap(void*& address, uint64_t physical, uint32_t length) {
    if (address == nullptr) return;
    PaxUnmapPhysicalAddress(address, static_cast<uint32_t>(physical),
                            static_cast<uint32_t>(physical >> 32), length);
    address = nullptr;
}

// What an open leaves behind: the windows and the private block.
void FreeAdapterInterface(PaxAdapterStructure* adapter) {
    Unmap(adapter->RegisterAddress, adapter->RegisterPhysicalAddress, PAX_TQM_REGISTER_WINDOW);
    Unmap(adapter->Flash.FlashAddress, adapter->Flash.FlashBarAddress, adapter->Flash.FlashSize);
    if (adapter->PrivateData != nullptr)
        PaxFreeAllocatedMemory(adapter->PrivateData, __FILE__, __LINE__);
    adapter->PrivateData = nullptr;
}

void SetDefaultLinkSettings(PaxLinkSettings* settings) {
    std::memset(settings, 0, sizeof *settings);
    settings->Size = sizeof *settings;
    settings->AutoNegEnabled = 1;
    settings->AutoNegAdvertisedSpeedDuplex = 0x80;
    settings->AutoNegAdvertisedFlowControl = 0;
    settings->ForcedSpeedDuplex = 0xFFFF;
    settings->LoopbackMode = 0;
}

PaxStatus SetUnitBit(PaxAdapterHandle handle, uint32_t reg, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t value = PaxGetMacRegister32(handle, reg);
    value = enable ? value | kUnitEnable : value & ~kUnitEnable;
    return PaxWriteMacRegister32(handle, reg, value);
}

}  // namespace

PaxTqmPrivateBlock* _PaxTqmPrivateOf(PaxAdapterHandle handle) {
    return static_cast<PaxTqmPrivateBlock*>(Adapter(handle)->PrivateData);
}

// ---- Recognition ------------------------------------------------------------------------------

bool _PaxTqmIsDeviceSupported(const PCI_DEVICE* header) {
    if (header == nullptr) return false;
    return header->VendorId == PAX_VENDOR_ID && tqb_is_device_id(header->DeviceId);
}

bool _PaxTqmSetMacType(PaxAdapterStructure* adapter) {
    auto* block = static_cast<PaxTqmPrivateBlock*>(adapter->PrivateData);
    const bool ours = tqb_is_device_id(adapter->DeviceId);
    adapter->MacType = ours ? PAX_MAC_TQB : 0;
    block->Hw.mac_type = ours ? 1 : 0;
    return ours;
}

// ---- Open -------------------------------------------------------------------------------------

PaxStatus _PaxTqmInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                   PaxAdapterHandle* handlePointer, uint32_t flags) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_INITIALIZATION,
                         "Entering _PaxTqmInitializeAdapter\n");
    if (handlePointer == nullptr || device == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle handle = *handlePointer;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = Adapter(handle);

    auto* block = static_cast<PaxTqmPrivateBlock*>(
        PaxAllocateMemory(sizeof(PaxTqmPrivateBlock), __FILE__, __LINE__));
    if (block == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    std::memset(block, 0, sizeof *block);
    adapter->PrivateData = block;

    // A failed open gives back what it mapped and allocated: nothing holds on to it after.
    auto fail = [&](PaxStatus status) {
        FreeAdapterInterface(adapter);
        return status;
    };
    if (!_PaxTqmSetMacType(adapter)) return fail(PAX_ADAPTER_INIT_FAILED);

    if (flags & PAX_INIT_SETUP_PCI_COMMAND) PaxEnablePciDevice(&location, true);

    adapter->RegisterPhysicalAddress = PaxGetBarAddress(device, 0, PAX_RESOURCE_MEMORY);
    if (adapter->RegisterAddress == nullptr && adapter->RegisterPhysicalAddress != 0) {
        uint32_t length = PAX_TQM_REGISTER_WINDOW;
        void* mapped = nullptr;
        if (PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(adapter->RegisterPhysicalAddress),
                                  static_cast<uint32_t>(adapter->RegisterPhysicalAddress >> 32),
                                  &length) == PAX_SUCCESS)
            adapter->RegisterAddress = mapped;
    }
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Hardware physical address: 0x%08x'%08x\n",
                         static_cast<uint32_t>(adapter->RegisterPhysicalAddress >> 32),
                         static_cast<uint32_t>(adapter->RegisterPhysicalAddress));

    uint32_t port = 0;
    PaxGetDeviceIoPortAddress(handle, device, &port);
    adapter->IoPortBase = port;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Hardware Port I/O address: 0x%04x\n", port);

    // The flash BAR is only located here; a later mapping uses it.
    adapter->Flash.FlashBarAddress = PaxGetBarAddress(device, 1, PAX_RESOURCE_MEMORY);
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Flash physical address: 0x%08x'%08x\n",
                         static_cast<uint32_t>(adapter->Flash.FlashBarAddress >> 32),
                         static_cast<uint32_t>(adapter->Flash.FlashBarAddress));

    if (adapter->RegisterAddress == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Register set address is NULL. Cannot continue init\n");
        return fail(PAX_ADAPTER_INIT_FAILED);
    }

    if (flags & PAX_INIT_SETUP_PCI_COMMAND) {
        uint32_t setup = 0;
        if (PaxReadPciConfig32(location, kBusSetupDword, &setup) == PAX_SUCCESS &&
            (setup & kBusSetupBits) != kBusSetupBits) {
            setup = (setup & ~kBusSetupField) | kBusSetupBits;
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Setting pci dword 0x39 = 0x%08x\n",
                                 setup);
            PaxWritePciConfig32(location, kBusSetupDword, setup);
        }
    }

    adapter->InitFlags = flags;
    _PaxTqmSetFunctionPointers(handle, flags);

    // The hardware record comes before the first register read: the chip code and the register
    // slots reach the MAC through it.
    tqb_hw& hw = block->Hw;
    hw.hw_addr = static_cast<uint8_t*>(adapter->RegisterAddress);
    hw.back = handle;
    hw.adapter_stopped = 1;

    if (PaxGetMacRegister32(handle, kStatus) & kStatusPciX)
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "PCI-X mode detected - adapter is in PCI-X mode\n");
    else
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "PCI-X mode is not detected - adapter is not in PCI-X mode\n");

    SetDefaultLinkSettings(&adapter->LinkSettings);
    hw.fc.type = adapter->LinkSettings.AutoNegAdvertisedFlowControl;

    std::memset(&block->TxQueue, 0, sizeof block->TxQueue);
    std::memset(&block->RxQueue, 0, sizeof block->RxQueue);
    adapter->MaximumFrameSize = std::min(PaxGetMaxDmaBufferSize(), PAX_TQM_MAX_FRAME_SIZE);
    return PAX_SUCCESS;
}

// ---- Slot filler ------------------------------------------------------------------------------

PaxAdapterHandle _PaxTqmSetFunctionPointers(PaxAdapterHandle handle, uint32_t flags) {
    PaxDispatchSlots& s = Adapter(handle)->Slots;
    const bool io = (flags & PAX_INIT_IO_PORT_REGISTERS) != 0;

    s.SetFunctionPointers = _PaxTqmSetFunctionPointers;
    s.InitializeAdapter = nullptr;  // the core opens through the module entry
    s.ReleaseAdapter = _PaxTqmReleaseAdapter;
    s.StartAdapter = PaxTqmStartAdapter;
    s.StopAdapter = _PaxTqmStopAdapter;
    s.ResetAdapter = _PaxTqmResetAdapter;
    s.SetRegisterAccessMethod = _PaxTqmSetRegisterAccessMethod;
    s.GetAdapterModuleNumber = _PaxTqmGetAdapterModuleNumber;
    s.GetAdapterMemoryAddress = _PaxTqmGetAdapterMemoryAddress;
    s.GetIoPortAddress = _PaxTqmGetIoPortAddress;

    s.ReadMacRegister32 = io ? _PaxTqmReadMacRegister32Io : _PaxTqmReadMacRegister32;
    s.WriteMacRegister32 = io ? _PaxTqmWriteMacRegister32Io : _PaxTqmWriteMacRegister32;
    s.ReadMacRegister16 = nullptr;
    s.ReadMacRegister8 = nullptr;
    s.WriteMacRegister16 = nullptr;
    s.WriteMacRegister8 = nullptr;

    s.GetPhyAddress = _PaxTqmGetPhyAddress;
    s.GetPhyId = _PaxTqmGetPhyId;
    s.SetPhyAccessType = _PaxTqmSetPhyAccessType;

    s.SetTransmitUnit = _PaxTqmSetTransmitUnit;
    s.SetReceiveUnit = _PaxTqmSetReceiveUnit;
    s.SetInterrupts = _PaxTqmSetInterrupts;

    s.ReadAdapterMacAddress = _PaxTqmReadAdapterMacAddress;
    s.GetEepromSize = _PaxTqmGetEepromSize;
    s.ReadEeprom16 = _PaxTqmReadEeprom16;
    s.WriteEeprom16 = _PaxTqmWriteEeprom16;
    s.UpdateEepromChecksum = _PaxTqmUpdateEepromChecksum;
    s.CalculateShadowRamSwChecksum = _PaxTqmCalculateEepromChecksum;
    s.WriteEepromImage = _PaxTqmWriteEepromImage;
    s.WriteShadowRamImageToBuffer = PaxGenericWriteEepromImageToBuffer;

    s.GetFlashSize = nullptr;
    s.GetFlashId = nullptr;
    s.GetFlashTypeString = nullptr;
    s.GetFlashMemoryAddress = _PaxTqmGetFlashMemoryAddress;
    s.FlashWriteEnable = _PaxTqmFlashWriteEnable;
    s.FlashWriteDisable = _PaxTqmFlashWriteDisable;
    s.GetMediaType = _PaxTqmGetMediaType;
    return handle;
}

PaxStatus _PaxTqmSetRegisterAccessMethod(PaxAdapterHandle handle, uint32_t method,
                                         uint32_t /*flashAccess*/) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    // Method 1 is the I/O-port pair; every other method the memory window.
    const uint32_t flags = method == 1 ? PAX_INIT_IO_PORT_REGISTERS : method == 2 ? 1 : 0;
    _PaxTqmSetFunctionPointers(handle, flags);
    return PAX_SUCCESS;
}

uint32_t _PaxTqmGetAdapterModuleNumber(PaxAdapterHandle /*handle*/) {
    return PAX_TQM_MODULE_NUMBER;
}

void* _PaxTqmGetAdapterMemoryAddress(PaxAdapterHandle handle, uint64_t* physicalAddress) {
    if (physicalAddress != nullptr) *physicalAddress = 0;
    if (!PAX_VALID_HANDLE(handle)) return nullptr;
    if (physicalAddress != nullptr) *physicalAddress = Adapter(handle)->RegisterPhysicalAddress;
    return Adapter(handle)->RegisterAddress;
}

uint32_t _PaxTqmGetIoPortAddress(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    return Adapter(handle)->IoPortBase;
}

// ---- Register access --------------------------------------------------------------------------

PaxStatus _PaxTqmReadMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    if (offset > kLastRegister) return PAX_INVALID_MAC_REGISTER;
    *value = PaxMmioRead32(static_cast<uint8_t*>(Adapter(handle)->RegisterAddress) + offset);
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmWriteMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (offset > kLastRegister) return PAX_INVALID_MAC_REGISTER;
    PaxMmioWrite32(static_cast<uint8_t*>(Adapter(handle)->RegisterAddress) + offset, value);
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmReadMacRegister32Io(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t port = Adapter(handle)->IoPortBase;
    if (port == 0) return PAX_IO_FAILURE;
    if (offset > kLastRegister) return PAX_INVALID_MAC_REGISTER;
    PaxPortWrite32(port + kIoAddressPort, offset);
    *value = PaxPortRead32(port + kIoDataPort);
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmWriteMacRegister32Io(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t port = Adapter(handle)->IoPortBase;
    if (port == 0) return PAX_IO_FAILURE;
    if (offset > kLastRegister) return PAX_INVALID_MAC_REGISTER;
    PaxPortWrite32(port + kIoAddressPort, offset);
    PaxPortWrite32(port + kIoDataPort, value);
    return PAX_SUCCESS;
}

// ---- PHY type, flash, media ------------------------------------------------------------------

uint32_t _PaxTqmGetPhyAddress(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0xFFFFFFFFu;
    return Hw(handle)->phy_access_type;
}

PaxStatus _PaxTqmGetPhyId(PaxAdapterHandle handle, uint32_t* phyId) {
    if (!PAX_VALID_HANDLE(handle) || phyId == nullptr) return PAX_INVALID_PARAMETER;
    *phyId = Hw(handle)->phy_id;
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmSetPhyAccessType(PaxAdapterHandle handle, uint32_t type) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (type != 1 && type != 3 && type != 4) return PAX_INVALID_PARAMETER;
    Hw(handle)->phy_access_type = type;
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmGetFlashMemoryAddress(PaxAdapterHandle handle, void** address,
                                       uint64_t* physicalAddress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (address == nullptr) return PAX_INVALID_PARAMETER;
    const FlashInfo& flash = Adapter(handle)->Flash;
    if (flash.FlashId == 0 || flash.FlashBarAddress == 0 || flash.FlashAddress == nullptr)
        return PAX_FLASH_DOES_NOT_EXIST;
    *address = flash.FlashAddress;
    if (physicalAddress != nullptr) *physicalAddress = flash.FlashBarAddress;
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmFlashWriteEnable(PaxAdapterHandle handle) {
    return PaxWriteMacRegister32(handle, TQB_EECD, kFlashWriteEnableValue);
}

PaxStatus _PaxTqmFlashWriteDisable(PaxAdapterHandle handle) {
    return PaxWriteMacRegister32(handle, TQB_EECD, kFlashWriteDisableValue);
}

uint32_t _PaxTqmGetMediaType(PaxAdapterHandle /*handle*/) {
    return 1;  // fibre
}

// ---- Start, stop, reset, release -------------------------------------------------------------

PaxStatus PaxTqmStartAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (Hw(handle)->adapter_stopped == 0) return PAX_SUCCESS;
    // Without the transmit/receive flag a start leaves the hardware alone. With it, the chip
    // code's hardware initialisation and the rings come first, and this module has neither yet.
    if (Adapter(handle)->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) return PAX_NOT_IMPLEMENTED;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Skipping TX/RX register setup.\n");
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmStopAdapter(PaxAdapterHandle handle) {
    PaxSetInterrupts(handle, 0);
    PaxSetTransmitUnit(handle, false);
    PaxSetReceiveUnit(handle, false);
    if (PAX_VALID_HANDLE(handle)) Hw(handle)->adapter_stopped = 1;
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmResetAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    _PaxTqmStopAdapter(handle);
    PaxAdapterStructure* adapter = Adapter(handle);
    SetDefaultLinkSettings(&adapter->LinkSettings);
    Hw(handle)->fc.type = adapter->LinkSettings.AutoNegAdvertisedFlowControl;
    adapter->Started = 0;
    return PaxTqmStartAdapter(handle);
}

PaxStatus _PaxTqmReleaseAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) {
        PaxPrintDebugMessage(0x400, "Stopping adapter\n");
        PaxStopAdapter(handle);
        PaxSleepMilliseconds(kReleaseStopDelayMs);
    }
    PaxPrintDebugMessage(0x400, "Unmapping register set and flash\n");
    FreeAdapterInterface(adapter);
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmSetTransmitUnit(PaxAdapterHandle handle, bool enable) {
    return SetUnitBit(handle, kTctl, enable);
}

PaxStatus _PaxTqmSetReceiveUnit(PaxAdapterHandle handle, bool enable) {
    return SetUnitBit(handle, kRctl, enable);
}

PaxStatus _PaxTqmSetInterrupts(PaxAdapterHandle handle, uint32_t enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (enable == 1) PaxWriteMacRegister32(handle, kInterruptMaskSet, 0xFFFFFFFFu);
    if (enable == 0) PaxWriteMacRegister32(handle, kInterruptMaskClear, 0xFFFFFFFFu);
    return PAX_SUCCESS;
}

// ---- EEPROM and MAC address -------------------------------------------------------------------

PaxStatus _PaxTqmGetEepromSize(PaxAdapterHandle handle, uint32_t* words) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (words == nullptr) return PAX_INVALID_PARAMETER;
    *words = TQB_EEPROM_WORDS;
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmReadEeprom16(PaxAdapterHandle handle, uint32_t word, uint16_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    if (word >= TQB_EEPROM_WORDS) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    *value = tqb_read_eeprom(Hw(handle), static_cast<uint16_t>(word));
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmWriteEeprom16(PaxAdapterHandle handle, uint32_t word, uint16_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (word >= TQB_EEPROM_WORDS) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    // A part that never reports the programming cycle done has not taken the word.
    if (!tqb_write_eeprom(Hw(handle), static_cast<uint16_t>(word), value))
        return PAX_EEPROM_WRITE_FAILURE;
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmUpdateEepromChecksum(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    return tqb_update_eeprom_checksum(Hw(handle)) ? PAX_SUCCESS : PAX_EEPROM_WRITE_FAILURE;
}

PaxStatus _PaxTqmCalculateEepromChecksum(PaxAdapterHandle handle, uint16_t* checksum) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (checksum == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t sum = 0;
    for (uint32_t i = 0; i < TQB_EEPROM_CHECKSUM_WORD; ++i) {
        uint16_t word = 0;
        _PaxTqmReadEeprom16(handle, i, &word);
        sum = static_cast<uint16_t>(sum + word);
    }
    *checksum = static_cast<uint16_t>(TQB_EEPROM_SUM - sum);
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmWriteEepromImage(PaxAdapterHandle handle, const uint16_t* image, uint32_t words,
                                  uint8_t writeMacAddress, const uint16_t* current) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr) return PAX_EEPROM_IMAGE_BAD;
    uint32_t size = TQB_EEPROM_WORDS;
    PaxGetEepromSize(handle, &size);
    const uint32_t count = std::min(words, size);
    // Without the MAC-address flag words 0-2 keep the adapter's own address.
    const uint32_t first = writeMacAddress ? 0 : 3;
    for (uint32_t i = first; i < count; ++i) {
        if (current != nullptr && current[i] == image[i]) continue;
        // A word the part did not take ends the write: the checksum is not made to cover it.
        const PaxStatus status = _PaxTqmWriteEeprom16(handle, i, image[i]);
        if (status != PAX_SUCCESS) return status;
    }
    return PaxUpdateEepromChecksumAndCrc(handle);
}

PaxStatus _PaxTqmReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* mac) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (mac == nullptr) return PAX_INVALID_PARAMETER;
    tqb_get_ee_mac_addr(Hw(handle), mac);
    return PAX_SUCCESS;
}
