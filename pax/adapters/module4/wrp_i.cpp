// The iWARP family's open, slot filler, register access and release.
#include "pax/adapters/module4/wrp_i.h"

#include <cstring>

#include "pax/adapters/module4/wrp_eeprom.h"
#include "pax/adapters/module4/wrp_flash.h"
#include "pax/adapters/module4/wrp_phy.h"
#include "pax/adapters/module4/wrp_queues.h"
#include "pax/adapters/module4/wrp_txrx.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslotrules.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxverify.h"

namespace {

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

PaxWrpPrivateBlock* Block(PaxAdapterHandle handle) {
    return static_cast<PaxWrpPrivateBlock*>(Adapter(handle)->PrivateData);
}

// Maps the register window of BAR 0 (memory); leaves the virtual address null when there is
// none to map.
void MapRegisterSet(PaxAdapterStructure* adapter, const PAX_DEVICE* device) {
    adapter->RegisterPhysicalAddress = PaxGetBarAddress(device, 0, PAX_RESOURCE_MEMORY);
    const uint64_t physical = adapter->RegisterPhysicalAddress;
    if (adapter->RegisterAddress != nullptr || physical == 0) return;
    uint32_t length = PAX_WRP_REGISTER_WINDOW;
    void* mapped = nullptr;
    if (PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(physical),
                              static_cast<uint32_t>(physical >> 32), &length) == PAX_SUCCESS)
        adapter->RegisterAddress = mapped;
}

void SetDefaultLinkSettings(PaxAdapterHandle handle) {
    PaxLinkSettings& settings = Adapter(handle)->LinkSettings;
    std::memset(&settings, 0, sizeof settings);
    settings.Size = sizeof(PaxLinkSettings);
    settings.AutoNegEnabled = 1;
    uint32_t capabilities = 0;
    PaxGetLinkCapabilities(handle, &capabilities);
    settings.AutoNegAdvertisedSpeedDuplex = capabilities;
    settings.AutoNegAdvertisedFlowControl = 0;
    settings.ForcedSpeedDuplex = 0xFFFF;
    settings.LoopbackMode = 0;
}

}  // namespace

// ---- Recognition ------------------------------------------------------------------------------

PaxMacType _PaxWrpGetMacTypeFromIds(const PaxWrpIds* ids) {
    if (ids == nullptr || ids->VendorId != PAX_WRP_VENDOR_ID) return 0;
    return ids->DeviceId == PAX_WRP_DEVICE_ID || ids->DeviceId == PAX_WRP_DEVICE_ID_DUAL
               ? PAX_MAC_WRP
               : 0;
}

bool _PaxWrpIsDeviceSupportedByIds(const PaxPciIdRecord* ids) {
    if (ids == nullptr) return false;
    PaxWrpIds record{};
    record.VendorId = ids->VendorId;
    record.DeviceId = ids->DeviceId;
    return _PaxWrpGetMacTypeFromIds(&record) != 0;
}

bool _PaxWrpIsDeviceSupported(const PCI_DEVICE* header) {
    if (header == nullptr) return false;
    PaxPciIdRecord ids{};
    ids.VendorId = header->VendorId;
    ids.DeviceId = header->DeviceId;
    ids.SubsystemVendorId = header->SubsystemVendorId;
    ids.SubsystemId = header->SubsystemId;
    ids.RevisionId = header->RevisionId;
    return _PaxWrpIsDeviceSupportedByIds(&ids);
}

bool _PaxWrpSetMacType(PaxAdapterStructure* adapter) {
    PaxWrpIds ids{adapter->VendorId, adapter->DeviceId};
    adapter->MacType = _PaxWrpGetMacTypeFromIds(&ids);
    return adapter->MacType != 0;
}

// ---- Open -------------------------------------------------------------------------------------

PaxStatus _PaxWrpInitializeAdapter(PaxDeviceLocation location, PaxAdapterHandle* handlePointer,
                                   const PAX_DEVICE* device, uint32_t flags) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_INITIALIZATION,
                         "Entering _PaxWrpInitializeAdapter\n");
    if (handlePointer == nullptr || device == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle handle = *handlePointer;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = Adapter(handle);

    auto* block = static_cast<PaxWrpPrivateBlock*>(
        PaxAllocateMemory(sizeof(PaxWrpPrivateBlock), __FILE__, __LINE__));
    if (block == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    std::memset(block, 0, sizeof *block);
    adapter->PrivateData = block;

    // A failed open gives back the block and the window: the adapter structure keeps nothing
    // that points at freed or unmapped memory.
    auto fail = [&](PaxStatus status) {
        _PaxWrpReleaseAdapter(handle);
        return status;
    };
    if (!_PaxWrpSetMacType(adapter)) return fail(PAX_ADAPTER_INIT_FAILED);
    if (flags & PAX_INIT_SETUP_PCI_COMMAND) PaxEnablePciDevice(&location, true);

    MapRegisterSet(adapter, device);
    if (adapter->RegisterAddress == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Register set address is NULL. Cannot continue init\n");
        return fail(PAX_ADAPTER_INIT_FAILED);
    }
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Hardware physical address: 0x%08x'%08x\n",
                         static_cast<uint32_t>(adapter->RegisterPhysicalAddress >> 32),
                         static_cast<uint32_t>(adapter->RegisterPhysicalAddress));
    adapter->MsixAddress = nullptr;

    block->RegisterAddress = adapter->RegisterAddress;
    block->Adapter = handle;
    block->VendorId = adapter->VendorId;
    block->DeviceId = adapter->DeviceId;
    block->SubsystemId = adapter->SubsystemId;
    block->SubsystemVendorId = adapter->SubsystemVendorId;
    block->Revision = adapter->RevisionId;
    block->Port = static_cast<uint8_t>((location.LocationWord >> 13) & 0x7);

    _PaxWrpSetFunctionPointers(handle, flags);
    if (flags & PAX_INIT_FLASH) _PaxWrpSetFlashInfo(handle);

    // An adapter whose flash or EEPROM is blank cannot run its transmit/receive path; a read
    // that fails leaves the blank value, so an unreadable part counts as blank too.
    uint16_t flashWord = 0xFFFF;
    uint16_t eepromWord = 0xFFFF;
    PaxReadFlash16(handle, PAX_WRP_FLASH_PROGRAMMED_WORD, &flashWord);
    PaxReadEeprom16(handle, PAX_WRP_EEPROM_PROGRAMMED_WORD, &eepromWord);
    if (flashWord == 0xFFFF || eepromWord == 0xFFFF)
        adapter->InitFlags &= ~PAX_INIT_TRANSMIT_RECEIVE;
    if (flags & PAX_INIT_EEPROM) _PaxWrpInitializePhy(handle);

    block->TxQueueCount = 1;
    block->RxQueueCount = 1;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Queue Counts: Tx = %d, Rx = %d\n",
                         block->TxQueueCount, block->RxQueueCount);
    SetDefaultLinkSettings(handle);

    const uint32_t dmaLimit = PaxGetMaxDmaBufferSize();
    adapter->MaximumDmaBufferSize =
        dmaLimit < PAX_WRP_MAX_PACKET_BUFFER ? dmaLimit : PAX_WRP_MAX_PACKET_BUFFER;
    // A frame fills at most one packet buffer; without a size the core would refuse to load any
    // frame into the send ring.
    adapter->MaximumFrameSize = adapter->MaximumDmaBufferSize;
    return PAX_SUCCESS;
}

// ---- Slot filler ------------------------------------------------------------------------------

namespace {

// The family's slots depend on nothing the filler could read: every row applies.
struct WrpSlotFacts {};
using WrpSlotRule = PaxSlotRule<WrpSlotFacts>;

// clang-format off
const WrpSlotRule kWrpSlotRules[] = {
    PAX_SLOT_RULE(SetFunctionPointers, _PaxWrpSetFunctionPointers, nullptr),
    PAX_SLOT_EMPTY(InitializeAdapter, nullptr),  // the core opens through the module entry
    PAX_SLOT_RULE(ReleaseAdapter, _PaxWrpReleaseAdapter, nullptr),
    PAX_SLOT_RULE(StartAdapter, PaxWrpStartAdapter, nullptr),
    PAX_SLOT_RULE(StopAdapter, _PaxWrpStopAdapter, nullptr),
    PAX_SLOT_RULE(ResetAdapter, _PaxWrpResetAdapter, nullptr),
    PAX_SLOT_RULE(GetAdapterModuleNumber, _PaxWrpGetAdapterModuleNumber, nullptr),
    PAX_SLOT_RULE(GetAdapterMemoryAddress, _PaxWrpGetRegisterSetAddress, nullptr),
    PAX_SLOT_RULE(ReadMacRegister32, _PaxWrpReadMacRegister32, nullptr),
    PAX_SLOT_RULE(WriteMacRegister32, _PaxWrpWriteMacRegister32, nullptr),
    PAX_SLOT_RULE(ReadIndirectRegister32, _PaxWrpReadIndirectRegister, nullptr),
    PAX_SLOT_RULE(WriteIndirectRegister32, _PaxWrpWriteIndirectRegister, nullptr),
    PAX_SLOT_RULE(ReadAdapterMacAddress, _PaxWrpReadAdapterMacAddress, nullptr),
    PAX_SLOT_RULE(GetPhyAddress, _PaxWrpGetPhyAddress, nullptr),
    PAX_SLOT_RULE(GetPhyId, _PaxWrpGetPhyId, nullptr),
    PAX_SLOT_RULE(ReadPhyRegister16, _PaxWrpReadPhyRegister16, nullptr),
    PAX_SLOT_RULE(ReadPhyRegister16Ex, _PaxWrpReadPhyRegister16Ex, nullptr),
    PAX_SLOT_RULE(WritePhyRegister16, _PaxWrpWritePhyRegister16, nullptr),
    PAX_SLOT_RULE(WritePhyRegister16Ex, _PaxWrpWritePhyRegister16Ex, nullptr),
    PAX_SLOT_RULE(ResetLink, PaxWrpResetLink, nullptr),
    PAX_SLOT_RULE(GetLinkState, _PaxWrpGetLinkState, nullptr),
    PAX_SLOT_RULE(GetLinkSettings, _PaxWrpGetLinkSettings, nullptr),
    PAX_SLOT_RULE(GetLinkCapabilities, _PaxWrpGetLinkCapabilities, nullptr),
    PAX_SLOT_RULE(HasLinkChanged, _PaxWrpHasLinkChanged, nullptr),
    PAX_SLOT_RULE(GetFlashSize, _PaxWrpGetFlashSize, nullptr),
    PAX_SLOT_RULE(GetFlashId, _PaxWrpGetFlashId, nullptr),
    PAX_SLOT_RULE(GetFlashTypeString, _PaxWrpGetFlashTypeString, nullptr),
    PAX_SLOT_RULE(ReadFlash32, _PaxWrpReadFlash32, nullptr),
    PAX_SLOT_RULE(ReadFlash16, _PaxWrpReadFlash16, nullptr),
    PAX_SLOT_RULE(ReadFlash8, _PaxWrpReadFlash8, nullptr),
    PAX_SLOT_RULE(ReadFlashImage, _PaxWrpReadFlashImage, nullptr),
    PAX_SLOT_RULE(WriteFlashImage, _PaxWrpWriteFlashImage, nullptr),
    PAX_SLOT_RULE(EraseFlashImage, _PaxWrpEraseEntireFlashImage, nullptr),
    PAX_SLOT_RULE(VerifyFlash, PaxGenericVerifyFlash, nullptr),
    PAX_SLOT_RULE(SerialFlashWriteStatusRegister, _PaxSerialFlashWriteStatusRegister, nullptr),
    PAX_SLOT_RULE(GetEepromSize, _PaxWrpGetEepromSize, nullptr),
    PAX_SLOT_RULE(ReadEeprom16, _PaxWrpReadEeprom16, nullptr),
    PAX_SLOT_RULE(WriteEeprom16, _PaxWrpWriteEeprom16, nullptr),
    PAX_SLOT_RULE(UpdateEepromChecksum, _PaxWrpUpdateEepromSwChecksum, nullptr),
    PAX_SLOT_RULE(CalculateShadowRamSwChecksum, _PaxWrpCalculateEepromSwChecksum, nullptr),
    PAX_SLOT_RULE(WriteMacAddressToEeprom, _PaxWrpWriteMacAddressToEeprom, nullptr),
    PAX_SLOT_RULE(WriteEepromImage, _PaxWrpWriteEepromImage, nullptr),
    PAX_SLOT_RULE(WriteShadowRamImageToBuffer, _PaxWrpWriteEepromImageToBuffer, nullptr),
    PAX_SLOT_RULE(GetAdapterStatistics, _PaxWrpGetAdapterStatistics, nullptr),
    PAX_SLOT_RULE(ClearAdapterStatistics, _PaxWrpClearAdapterStatistics, nullptr),
    PAX_SLOT_RULE(UpdatePacketCounts, _PaxWrpUpdateStatistics, nullptr),
    PAX_SLOT_RULE(AllocateTransmitResources, _PaxWrpAllocateTransmitResources, nullptr),
    PAX_SLOT_RULE(AllocateAllReceiveResources, _PaxWrpAllocateAllReceiveResources, nullptr),
    PAX_SLOT_RULE(FreeTransmitResources, _PaxWrpFreeTransmitResources, nullptr),
    PAX_SLOT_RULE(FreeReceiveResources, _PaxWrpFreeReceiveResources, nullptr),
    PAX_SLOT_RULE(SetTransmitUnit, _PaxWrpSetTransmitUnit, nullptr),
    PAX_SLOT_RULE(SetReceiveUnit, _PaxWrpSetReceiveUnit, nullptr),
    PAX_SLOT_RULE(TransmitDataOnQueue, _PaxWrpTransmitDataOnQueue, nullptr),
    PAX_SLOT_RULE(TransmitDataOnQueueAndConfirm, _PaxWrpTransmitDataOnQueueAndConfirm, nullptr),
    PAX_SLOT_RULE(ReceiveDataOnQueue, PaxWrpReceiveDataAndDescriptor, nullptr),
    PAX_SLOT_RULE(GetTransmitResourceCountOnQueue, _PaxGenericGetTransmitResourceCountOnQueue, nullptr),
    PAX_SLOT_RULE(GetReceiveResourceCountOnQueue, _PaxWrpGetReceiveResourceCountOnQueue, nullptr),
    PAX_SLOT_RULE(GetTransmitDescriptorCountOnQueue, _PaxWrpGetTransmitDescriptorCountOnQueue, nullptr),
    PAX_SLOT_RULE(GetTransmitRingSize, _PaxWrpGetTransmitRingSize, nullptr),
    PAX_SLOT_RULE(GetTransmitQueueCount, _PaxWrpGetTransmitQueueCount, nullptr),
    PAX_SLOT_RULE(GetReceiveQueueCount, _PaxWrpGetReceiveQueueCount, nullptr),
    PAX_SLOT_RULE(SetCurrentTxQueue, _PaxWrpSetCurrentTxQueue, nullptr),
    PAX_SLOT_RULE(SetCurrentRxQueue, _PaxWrpSetCurrentRxQueue, nullptr),
    PAX_SLOT_RULE(LoadPackets, _PaxWrpLoadPackets, nullptr),
    PAX_SLOT_RULE(TransmitPackets, _PaxWrpTransmitPackets, nullptr),
};
// clang-format on

}  // namespace

PaxAdapterHandle _PaxWrpSetFunctionPointers(PaxAdapterHandle handle, uint32_t /*flags*/) {
    _PaxApplySlotRules(kWrpSlotRules, WrpSlotFacts{}, &Adapter(handle)->Slots);
    return handle;
}

uint32_t _PaxWrpGetAdapterModuleNumber(PaxAdapterHandle /*handle*/) {
    return PAX_WRP_MODULE_NUMBER;
}

void* _PaxWrpGetRegisterSetAddress(PaxAdapterHandle handle, uint64_t* physical) {
    const PaxAdapterStructure* adapter = Adapter(handle);
    if (physical != nullptr) *physical = adapter->RegisterPhysicalAddress;
    return adapter->RegisterAddress;
}

PaxWrpPrivateBlock* _PaxWrpPrivateOf(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return nullptr;
    return Block(handle);
}

// ---- Register access --------------------------------------------------------------------------

PaxStatus _PaxWrpReadMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (offset >= PAX_WRP_REGISTER_WINDOW) return PAX_INVALID_MAC_REGISTER;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter->RegisterAddress == nullptr) return PAX_INVALID_MAC_REGISTER;
    *value = PaxMmioRead32(static_cast<const uint8_t*>(adapter->RegisterAddress) + offset);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpWriteMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (offset >= PAX_WRP_REGISTER_WINDOW) return PAX_INVALID_MAC_REGISTER;
    PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter->RegisterAddress == nullptr) return PAX_INVALID_MAC_REGISTER;
    PaxMmioWrite32(static_cast<uint8_t*>(adapter->RegisterAddress) + offset, value);
    return PAX_SUCCESS;
}

uint32_t _PaxWrpGetIndirectRegisterPair(const PaxAdapterStructure* adapter, uint32_t offset) {
    if (offset == PAX_WRP_MDIO_CONTROL) return 0;
    const auto* block = static_cast<const PaxWrpPrivateBlock*>(adapter->PrivateData);
    return block != nullptr ? block->Port : 0;
}

PaxStatus _PaxWrpReadIndirectRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    const uint32_t pair = _PaxWrpGetIndirectRegisterPair(Adapter(handle), offset);
    PaxWriteMacRegister32(handle, PAX_WRP_INDEX_REGISTER + PAX_WRP_PAIR_STRIDE * pair, offset);
    PaxReadMacRegister32(handle, PAX_WRP_DATA_REGISTER + PAX_WRP_PAIR_STRIDE * pair, value);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpWriteIndirectRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    const uint32_t pair = _PaxWrpGetIndirectRegisterPair(Adapter(handle), offset);
    PaxWriteMacRegister32(handle, PAX_WRP_INDEX_REGISTER + PAX_WRP_PAIR_STRIDE * pair, offset);
    PaxWriteMacRegister32(handle, PAX_WRP_DATA_REGISTER + PAX_WRP_PAIR_STRIDE * pair, value);
    return PAX_SUCCESS;
}

// ---- Release ----------------------------------------------------------------------------------

PaxStatus _PaxWrpReleaseAdapter(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxWrpPrivateBlock* block = static_cast<PaxWrpPrivateBlock*>(adapter->PrivateData);
    if ((adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) != 0 && adapter->Started != 0) {
        _PaxWrpStopAdapter(handle);
        _PaxWrpDestroyControlStructures(handle);
        adapter->Started = 0;
        _PaxWrpResetMac(handle);
    }
    // The records, rings and buffers go back also when a start failed half-way and left the
    // adapter not started.
    if (block != nullptr) _PaxWrpFreeControlStructures(handle);
    if (adapter->RegisterAddress != nullptr) {
        const uint64_t physical = adapter->RegisterPhysicalAddress;
        PaxUnmapPhysicalAddress(adapter->RegisterAddress, static_cast<uint32_t>(physical),
                                static_cast<uint32_t>(physical >> 32), PAX_WRP_REGISTER_WINDOW);
        adapter->RegisterAddress = nullptr;
    }
    if (adapter->PrivateData != nullptr) {
        PaxFreeAllocatedMemory(adapter->PrivateData, __FILE__, __LINE__);
        adapter->PrivateData = nullptr;
    }
    return PAX_SUCCESS;
}
