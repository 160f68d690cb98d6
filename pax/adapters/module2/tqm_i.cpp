// The first-generation 10 GbE adapter module: recognition, the open with its private block and
// windows, the slot filler, register access through the memory window or the I/O-port pair,
// PHY access through the chip code's MDIO, the flash BAR and its mapping, start (the chip code's
// hardware initialisation and the rings), stop, reset, LED, release, and the EEPROM slots that
// drive the chip code's serial EEPROM.
#include "pax/adapters/module2/tqm_i.h"

#include <algorithm>
#include <cstring>

#include "chipcode/tqb/tqb_devids.h"
#include "chipcode/tqb/tqb_eeprom.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxeeprom.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxflashinfo.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxotp.h"
#include "pax/src/paxqueue.h"
#include "pax/src/paxslotrules.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxverify.h"

namespace {

// Registers of the MAC.
constexpr uint32_t kStatus = TQB_STATUS;
constexpr uint32_t kStatusPciX = TQB_STATUS_PCIX;
constexpr uint32_t kRctl = 0x00100;
constexpr uint32_t kTctl = 0x00600;
constexpr uint32_t kUnitEnable = 0x2;
constexpr uint32_t kInterruptMaskSet = 0x00090;
constexpr uint32_t kInterruptMaskClear = 0x00098;
constexpr uint32_t kLastRegister = 0x1FFFF;
constexpr uint32_t kLastPhyRegister = 0xFFFF;

// EEPROM word 15 bits 10-9 limit how much of the flash is mapped.
constexpr uint16_t kFlashLimitMask = 0x600;
constexpr uint32_t kFlashLimitDefault = 0x10000;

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

// Maps `length` bytes of the flash BAR; the mapped address and size go into the adapter's flash
// record.
PaxStatus MapFlashWindow(FlashInfo& flash, uint32_t length) {
    void* mapped = nullptr;
    uint32_t size = length;
    const PaxStatus status =
        PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(flash.FlashBarAddress),
                              static_cast<uint32_t>(flash.FlashBarAddress >> 32), &size);
    if (status != PAX_SUCCESS) return status;
    flash.FlashAddress = mapped;
    flash.FlashSize = size;
    return PAX_SUCCESS;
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

uint32_t _PaxTqmBufferSize() {
    return std::min(PaxGetMaxDmaBufferSize(), PAX_TQM_MAX_FRAME_SIZE);
}

void _PaxTqmSetDefaultLinkSettings(PaxLinkSettings* settings) {
    std::memset(settings, 0, sizeof *settings);
    settings->Size = sizeof *settings;
    settings->AutoNegEnabled = 1;
    settings->AutoNegAdvertisedSpeedDuplex = PAX_LINK_10000_FULL;
    settings->AutoNegAdvertisedFlowControl = 0;
    settings->ForcedSpeedDuplex = 0xFFFF;
    settings->LoopbackMode = 0;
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

    // The flash BAR is only located here; the mapping comes with the flash flag.
    _PaxTqmGetFlashAddress(adapter, device);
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

    if (PaxGetMacRegister32(handle, kStatus) & kStatusPciX) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "PCI-X mode detected - adapter is in PCI-X mode\n");
        adapter->FamilyByte = 1;
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "PCI-X mode is not detected - adapter is not in PCI-X mode\n");
    }

    if (flags & (PAX_INIT_EEPROM | PAX_INIT_TRANSMIT_RECEIVE)) {
        uint32_t words = 0;
        _PaxTqmGetEepromSize(handle, &words);
    }
    _PaxTqmSetDefaultLinkSettings(&adapter->LinkSettings);
    hw.fc.type = adapter->LinkSettings.AutoNegAdvertisedFlowControl;

    if (flags & PAX_INIT_FLASH) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Mapping the flash\n");
        _PaxTqmMapFlash(adapter);
    }

    std::memset(&block->TxQueue, 0, sizeof block->TxQueue);
    std::memset(&block->RxQueue, 0, sizeof block->RxQueue);
    adapter->MaximumFrameSize = _PaxTqmBufferSize();
    return PAX_SUCCESS;
}

// ---- Slot filler ------------------------------------------------------------------------------

namespace {

// What the slot rows branch on: the open flags' register path.
struct TqmSlotFacts {
    uint32_t Flags;
};
using TqmSlotRule = PaxSlotRule<TqmSlotFacts>;

// Registers through the I/O-port window instead of the memory BAR.
bool IoPortRegisters(const TqmSlotFacts& f) {
    return (f.Flags & PAX_INIT_IO_PORT_REGISTERS) != 0;
}

// clang-format off
const TqmSlotRule kTqmSlotRules[] = {
    PAX_SLOT_RULE(SetFunctionPointers, _PaxTqmSetFunctionPointers, nullptr),
    PAX_SLOT_EMPTY(InitializeAdapter, nullptr),  // the core opens through the module entry
    PAX_SLOT_RULE(ReleaseAdapter, _PaxTqmReleaseAdapter, nullptr),
    PAX_SLOT_RULE(StartAdapter, PaxTqmStartAdapter, nullptr),
    PAX_SLOT_RULE(StopAdapter, _PaxTqmStopAdapter, nullptr),
    PAX_SLOT_RULE(ResetAdapter, _PaxTqmResetAdapter, nullptr),
    PAX_SLOT_RULE(SetRegisterAccessMethod, _PaxTqmSetRegisterAccessMethod, nullptr),
    PAX_SLOT_RULE(SetAdapterLed, _PaxTqmSetAdapterLed, nullptr),
    PAX_SLOT_RULE(GetAdapterModuleNumber, _PaxTqmGetAdapterModuleNumber, nullptr),
    PAX_SLOT_RULE(GetAdapterMemoryAddress, _PaxTqmGetAdapterMemoryAddress, nullptr),
    PAX_SLOT_RULE(GetIoPortAddress, _PaxTqmGetIoPortAddress, nullptr),
    PAX_SLOT_RULE(SetStoreBadPacket, _PaxTqmSetStoreBadPacket, nullptr),

    PAX_SLOT_RULE(ReadMacRegister32, _PaxTqmReadMacRegister32, nullptr),
    PAX_SLOT_RULE(ReadMacRegister32, _PaxTqmReadMacRegister32Io, IoPortRegisters),
    PAX_SLOT_RULE(WriteMacRegister32, _PaxTqmWriteMacRegister32, nullptr),
    PAX_SLOT_RULE(WriteMacRegister32, _PaxTqmWriteMacRegister32Io, IoPortRegisters),
    PAX_SLOT_EMPTY(ReadMacRegister16, nullptr),
    PAX_SLOT_EMPTY(ReadMacRegister8, nullptr),
    PAX_SLOT_EMPTY(WriteMacRegister16, nullptr),
    PAX_SLOT_EMPTY(WriteMacRegister8, nullptr),

    PAX_SLOT_RULE(GetPhyAddress, _PaxTqmGetPhyAddress, nullptr),
    PAX_SLOT_RULE(GetPhyId, _PaxTqmGetPhyId, nullptr),
    PAX_SLOT_RULE(ReadPhyRegister16, _PaxTqmReadPhyRegister16, nullptr),
    PAX_SLOT_RULE(ReadPhyRegister16Ex, PaxReadPagedPhyRegister16, nullptr),
    PAX_SLOT_RULE(WritePhyRegister16, _PaxTqmWritePhyRegister16, nullptr),
    PAX_SLOT_RULE(WritePhyRegister16Ex, PaxWritePagedPhyRegister16, nullptr),
    PAX_SLOT_RULE(SetPhyAccessType, _PaxTqmSetPhyAccessType, nullptr),

    PAX_SLOT_RULE(AllocateTransmitResources, _PaxTqmAllocateTransmitResources, nullptr),
    PAX_SLOT_RULE(AllocateAllReceiveResources, _PaxTqmAllocateReceiveResources, nullptr),
    PAX_SLOT_RULE(FreeTransmitResources, _PaxTqmFreeTransmitResources, nullptr),
    PAX_SLOT_RULE(FreeReceiveResources, _PaxTqmFreeReceiveResources, nullptr),
    PAX_SLOT_RULE(SetTransmitUnit, _PaxTqmSetTransmitUnit, nullptr),
    PAX_SLOT_RULE(SetReceiveUnit, _PaxTqmSetReceiveUnit, nullptr),
    PAX_SLOT_RULE(SetInterrupts, _PaxTqmSetInterrupts, nullptr),
    PAX_SLOT_RULE(TransmitDataOnQueue, _PaxTqmTransmitDataOnQueue, nullptr),
    PAX_SLOT_RULE(TransmitDataOnQueueAndConfirm, _PaxTqmTransmitDataOnQueueAndConfirm, nullptr),
    PAX_SLOT_RULE(ReceiveDataOnQueue, _PaxTqmReceiveDataOnQueue, nullptr),
    PAX_SLOT_RULE(LoadPackets, _PaxTqmLoadPackets, nullptr),
    PAX_SLOT_RULE(TransmitPackets, _PaxTqmTransmitPackets, nullptr),
    PAX_SLOT_RULE(GetTransmitResourceCountOnQueue, _PaxTqmGetTransmitResourceCountOnQueue, nullptr),
    PAX_SLOT_RULE(GetReceiveResourceCountOnQueue, _PaxTqmGetReceiveResourceCountOnQueue, nullptr),
    PAX_SLOT_RULE(GetReceiveRingSize, _PaxTqmGetReceiveRingSize, nullptr),
    PAX_SLOT_RULE(GetTransmitRingSize, _PaxTqmGetTransmitRingSize, nullptr),

    PAX_SLOT_RULE(ResetLink, PaxTqmResetLink, nullptr),
    PAX_SLOT_RULE(GetLinkCapabilities, _PaxTqmGetLinkCapabilities, nullptr),
    PAX_SLOT_RULE(GetLinkState, PaxTqmGetLinkState, nullptr),
    PAX_SLOT_RULE(GetLinkSettings, PaxTqmGetLinkSettings, nullptr),
    PAX_SLOT_RULE(HasLinkChanged, _PaxTqmHasLinkChanged, nullptr),
    PAX_SLOT_RULE(GetFlowControlTimerValue, _PaxTqmGetFlowControlTimerValue, nullptr),
    PAX_SLOT_RULE(SetFlowControlTimerValue, _PaxTqmSetFlowControlTimerValue, nullptr),

    PAX_SLOT_RULE(ReadAdapterMacAddress, _PaxTqmReadAdapterMacAddress, nullptr),
    PAX_SLOT_RULE(GetEepromSize, _PaxTqmGetEepromSize, nullptr),
    PAX_SLOT_RULE(ReadEeprom16, _PaxTqmReadEeprom16, nullptr),
    PAX_SLOT_RULE(WriteEeprom16, _PaxTqmWriteEeprom16, nullptr),
    PAX_SLOT_RULE(UpdateEepromChecksum, _PaxTqmUpdateEepromChecksum, nullptr),
    PAX_SLOT_RULE(CalculateShadowRamSwChecksum, _PaxTqmCalculateEepromChecksum, nullptr),
    PAX_SLOT_RULE(WriteEepromImage, _PaxTqmWriteEepromImage, nullptr),
    PAX_SLOT_RULE(WriteShadowRamImageToBuffer, PaxGenericWriteEepromImageToBuffer, nullptr),

    // The flash: a parallel part behind the flash BAR, reached through the core's memory-mapped
    // routines once it is mapped.
    PAX_SLOT_EMPTY(GetFlashSize, nullptr),
    PAX_SLOT_EMPTY(GetFlashId, nullptr),
    PAX_SLOT_EMPTY(GetFlashTypeString, nullptr),
    PAX_SLOT_RULE(ReadFlash32, PaxMemReadFlash32, nullptr),
    PAX_SLOT_RULE(ReadFlash16, PaxMemReadFlash16, nullptr),
    PAX_SLOT_RULE(ReadFlash8, PaxMemReadFlash8, nullptr),
    PAX_SLOT_RULE(WriteFlash32, PaxMemWriteFlash32, nullptr),
    PAX_SLOT_RULE(WriteFlash16, PaxMemWriteFlash16, nullptr),
    PAX_SLOT_RULE(WriteFlash8, PaxMemWriteFlash8, nullptr),
    PAX_SLOT_RULE(EraseFlashImage, PaxGenericEraseFlashImage, nullptr),
    PAX_SLOT_RULE(WriteFlashImage, PaxGenericWriteFlashImage, nullptr),
    PAX_SLOT_RULE(GetFlashMemoryAddress, _PaxTqmGetFlashMemoryAddress, nullptr),
    PAX_SLOT_EMPTY(ReservedOperation139, nullptr),
    PAX_SLOT_RULE(FlashWriteEnable, _PaxTqmFlashWriteEnable, nullptr),
    PAX_SLOT_RULE(FlashWriteDisable, _PaxTqmFlashWriteDisable, nullptr),
    PAX_SLOT_RULE(VerifyFlash, PaxGenericVerifyFlash, nullptr),
    PAX_SLOT_RULE(SerialFlashWriteStatusRegister, _PaxSerialFlashWriteStatusRegister, nullptr),

    PAX_SLOT_RULE(GetAdapterStatistics, _PaxTqmGetAdapterStatistics, nullptr),
    PAX_SLOT_RULE(UpdatePacketCounts, _PaxTqmUpdatePacketCounts, nullptr),
    PAX_SLOT_RULE(ClearAdapterStatistics, _PaxTqmClearAdapterStatistics, nullptr),
    PAX_SLOT_RULE(GetHwStatFailures, _PaxTqmGetHwStatFailures, nullptr),
    PAX_SLOT_RULE(GetMediaType, _PaxTqmGetMediaType, nullptr),
    PAX_SLOT_RULE(GetCurrentReceiveQueueInfo, _PaxTqmGetCurrentReceiveQueueInfo, nullptr),
    PAX_SLOT_RULE(GetCurrentTransmitQueueInfo, _PaxTqmGetCurrentTransmitQueueInfo, nullptr),
    PAX_SLOT_EMPTY(GetReceiveQueueInfo, nullptr),
    PAX_SLOT_EMPTY(GetTransmitQueueInfo, nullptr),
    PAX_SLOT_RULE(TransmitDataAndDescriptorOnQueue, _PaxTqmTransmitDataAndDescriptorOnQueue, nullptr),
    PAX_SLOT_RULE(TransmitDescriptorOnQueue, _PaxTqmTransmitDescriptorOnQueue, nullptr),
    PAX_SLOT_RULE(ReceiveDataAndDescriptorOnQueue, _PaxTqmReceiveDataAndDescriptorOnQueue, nullptr),
    PAX_SLOT_RULE(GetFifoSize, _PaxTqmGetFifoSize, nullptr),
    PAX_SLOT_RULE(ReadFifo32, _PaxTqmReadFifo32, nullptr),
    PAX_SLOT_RULE(GetFifoRange, _PaxTqmGetFifoRange, nullptr),
};
// clang-format on

}  // namespace

PaxAdapterHandle _PaxTqmSetFunctionPointers(PaxAdapterHandle handle, uint32_t flags) {
    _PaxApplySlotRules(kTqmSlotRules, TqmSlotFacts{flags}, &Adapter(handle)->Slots);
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

// ---- PHY ----------------------------------------------------------------------------------------

uint32_t _PaxTqmGetPhyAddress(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0xFFFFFFFFu;
    return Hw(handle)->phy_access_type;
}

PaxStatus _PaxTqmGetPhyId(PaxAdapterHandle handle, uint32_t* phyId) {
    if (!PAX_VALID_HANDLE(handle) || phyId == nullptr) return PAX_INVALID_PARAMETER;
    *phyId = Hw(handle)->phy_id;
    return PAX_SUCCESS;
}

// PHY registers are clause-45 registers of the device type SetPhyAccessType chose, at PHY
// address 0.
PaxStatus _PaxTqmReadPhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr || reg > kLastPhyRegister) return PAX_INVALID_PARAMETER;
    tqb_hw* hw = Hw(handle);
    *value = tqb_mdio_read(hw, reg, 0, hw->phy_access_type);
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmWritePhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (reg > kLastPhyRegister) return PAX_INVALID_PARAMETER;
    tqb_hw* hw = Hw(handle);
    tqb_mdio_write(hw, reg, 0, hw->phy_access_type, value);
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmSetPhyAccessType(PaxAdapterHandle handle, uint32_t type) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (type != 1 && type != 3 && type != 4) return PAX_INVALID_PARAMETER;
    Hw(handle)->phy_access_type = type;
    return PAX_SUCCESS;
}

// ---- Flash, media -------------------------------------------------------------------------------

PaxStatus _PaxTqmGetFlashAddress(PaxAdapterStructure* adapter, const PAX_DEVICE* device) {
    adapter->Flash.FlashBarAddress = PaxGetBarAddress(device, 1, PAX_RESOURCE_MEMORY);
    return adapter->Flash.FlashBarAddress != 0 ? PAX_SUCCESS : PAX_FLASH_DOES_NOT_EXIST;
}

PaxStatus _PaxTqmMapFlash(PaxAdapterStructure* adapter) {
    FlashInfo& flash = adapter->Flash;
    if (flash.FlashBarAddress == 0) return PAX_FLASH_DOES_NOT_EXIST;
    // Identify the part through a window that reaches its command addresses.
    uint32_t size = 0;
    uint16_t id = 0;
    if (MapFlashWindow(flash, PAX_TQM_FLASH_ID_WINDOW) == PAX_SUCCESS) {
        _PaxGetFlashIdAndSize(adapter, &size, &id);
        Unmap(flash.FlashAddress, flash.FlashBarAddress, flash.FlashSize);
    }
    flash.FlashSize = 0;
    // An EEPROM with a good checksum may allow more than the first 64 KiB of the flash.
    uint32_t limit = kFlashLimitDefault;
    uint16_t checksum = 0;
    uint16_t stored = 0;
    if (PaxCalculateShadowRamSwChecksum(adapter, &checksum) == PAX_SUCCESS &&
        PaxReadEeprom16(adapter, TQB_EEPROM_CHECKSUM_WORD, &stored) == PAX_SUCCESS &&
        checksum == stored) {
        uint16_t word = 0;
        PaxReadEeprom16(adapter, TQB_EEPROM_FLASH_SIZE_WORD, &word);
        limit = kFlashLimitDefault << ((word & kFlashLimitMask) >> 9);
    }
    flash.FlashChipSize = size;
    const uint32_t length = std::min(size, limit);
    if (length != 0 && MapFlashWindow(flash, length) == PAX_SUCCESS) {
        flash.FlashId = id;
        flash.FlashPartValid = 0;
    }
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

// The write-enable field shares its register with the EEPROM's four wires: only the field
// changes, so an EEPROM access in progress keeps its lines.
PaxStatus _PaxTqmFlashWriteEnable(PaxAdapterHandle handle) {
    const uint32_t eecd = PaxGetMacRegister32(handle, TQB_EECD) & ~TQB_EECD_FLASH_WRITE_MASK;
    return PaxWriteMacRegister32(handle, TQB_EECD, eecd | TQB_EECD_FLASH_WRITE_ENABLED);
}

PaxStatus _PaxTqmFlashWriteDisable(PaxAdapterHandle handle) {
    const uint32_t eecd = PaxGetMacRegister32(handle, TQB_EECD) & ~TQB_EECD_FLASH_WRITE_MASK;
    return PaxWriteMacRegister32(handle, TQB_EECD, eecd | TQB_EECD_FLASH_WRITE_DISABLED);
}

uint32_t _PaxTqmGetMediaType(PaxAdapterHandle /*handle*/) {
    return 1;  // fibre
}

// ---- Start, stop, reset, LED, release -----------------------------------------------------------

bool _PaxTqmInitializeHardware(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter->Started == 0) {
        uint32_t index = 0;
        PaxPushDebugMask(PAX_DEBUG_ADAPTER_RESET, PAX_DEBUG_SHARED_CODE, &index, 1);
        uint8_t scratch[6] = {};
        tqb_hw* hw = Hw(handle);
        tqb_get_ee_mac_addr(hw, scratch);
        adapter->Started = tqb_init_hw(hw) ? 1 : 0;
        PaxPopDebugMask(PAX_DEBUG_ADAPTER_RESET, index);
    }
    return adapter->Started != 0;
}

PaxStatus PaxTqmStartAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (Hw(handle)->adapter_stopped == 0) return PAX_SUCCESS;
    PaxAdapterStructure* adapter = Adapter(handle);
    // Without the transmit/receive flag a start leaves the hardware alone.
    const bool transmitReceive = (adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) != 0;
    bool initialized = false;
    if (transmitReceive) {
        initialized = _PaxTqmInitializeHardware(handle);
        PaxStatus status = _PaxTqmAllocateTransmitResources(handle, 0xFFFFFFFFu, 0);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "PaxTqmStartAdapter failed to allocate TX resources\n");
            return status;
        }
        status = _PaxTqmAllocateReceiveResources(handle, 0xFFFFFFFFu, 0);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "PaxTqmStartAdapter failed to allocate RX resources\n");
            return status;
        }
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "Setting up tx/rx resources and programming HW descriptor ring "
                             "locations\n");
        status = _PaxTqmSetupRings(adapter);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "PaxTqmStartAdapter setup TX and RX resources failed\n");
            return status;
        }
    }
    if (initialized) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Setup tctl and rctl registers\n");
        _PaxTqmSetupTransmitReceiveControl(adapter);
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Skipping TX/RX register setup.\n");
    }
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
    _PaxTqmSetDefaultLinkSettings(&adapter->LinkSettings);
    Hw(handle)->fc.type = adapter->LinkSettings.AutoNegAdvertisedFlowControl;
    adapter->Started = 0;
    return PaxTqmStartAdapter(handle);
}

PaxStatus _PaxTqmSetAdapterLed(PaxAdapterHandle handle, bool on) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    tqb_hw* hw = Hw(handle);
    // The LED routines must reach the MAC even while the adapter counts as stopped.
    const uint8_t stopped = hw->adapter_stopped;
    hw->adapter_stopped = 0;
    if (on)
        tqb_set_led_on(hw);
    else
        tqb_set_led_off(hw);
    hw->adapter_stopped = stopped;
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmReleaseAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Stopping adapter\n");
        PaxStopAdapter(handle);
        PaxSleepMilliseconds(kReleaseStopDelayMs);
    }
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Freeing tx/rx resources\n");
    _PaxTqmFreeTransmitResources(handle);
    _PaxTqmFreeReceiveResources(handle);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Unmapping register set and flash\n");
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
