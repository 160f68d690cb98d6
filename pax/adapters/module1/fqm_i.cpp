// The 10/100 adapter module's face towards the core: which devices it serves and their MAC type,
// opening and releasing an adapter, the slot filler, and the controller's 32-byte register block
// reached either memory-mapped or through I/O ports.
#include "pax/adapters/module1/fqm_i.h"

#include <cstring>

#include "pax/src/paxdebug.h"
#include "pax/src/paxeeprom.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxotp.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxqueue.h"
#include "pax/src/paxslotrules.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxverify.h"

// Made-up device ids of our own range; class values 0..7, five rows of class 0 (MAC type by
// PCI revision).
const PaxFqmDeviceEntry PaxFqmDeviceTable[PAX_FQM_DEVICE_COUNT] = {
    {PAX_VENDOR_ID, 0x2B00, 5}, {PAX_VENDOR_ID, 0x2B01, 0}, {PAX_VENDOR_ID, 0x2B02, 1},
    {PAX_VENDOR_ID, 0x2B03, 1}, {PAX_VENDOR_ID, 0x2B04, 2}, {PAX_VENDOR_ID, 0x2B05, 2},
    {PAX_VENDOR_ID, 0x2B06, 0}, {PAX_VENDOR_ID, 0x2B07, 2}, {PAX_VENDOR_ID, 0x2B08, 3},
    {PAX_VENDOR_ID, 0x2B09, 3}, {PAX_VENDOR_ID, 0x2B0A, 3}, {PAX_VENDOR_ID, 0x2B0B, 0},
    {PAX_VENDOR_ID, 0x2B0C, 4}, {PAX_VENDOR_ID, 0x2B0D, 4}, {PAX_VENDOR_ID, 0x2B0E, 4},
    {PAX_VENDOR_ID, 0x2B0F, 4}, {PAX_VENDOR_ID, 0x2B10, 5}, {PAX_VENDOR_ID, 0x2B11, 5},
    {PAX_VENDOR_ID, 0x2B12, 5}, {PAX_VENDOR_ID, 0x2B13, 5}, {PAX_VENDOR_ID, 0x2B14, 0},
    {PAX_VENDOR_ID, 0x2B15, 5}, {PAX_VENDOR_ID, 0x2B16, 6}, {PAX_VENDOR_ID, 0x2B17, 6},
    {PAX_VENDOR_ID, 0x2B18, 6}, {PAX_VENDOR_ID, 0x2B19, 6}, {PAX_VENDOR_ID, 0x2B1A, 6},
    {PAX_VENDOR_ID, 0x2B1B, 6}, {PAX_VENDOR_ID, 0x2B1C, 0}, {PAX_VENDOR_ID, 0x2B1D, 7},
    {PAX_VENDOR_ID, 0x2B1E, 7}, {PAX_VENDOR_ID, 0x2B1F, 7}, {PAX_VENDOR_ID, 0x2B20, 7},
    {PAX_VENDOR_ID, 0x2B21, 7}, {PAX_VENDOR_ID, 0x2B22, 7}, {PAX_VENDOR_ID, 0x2B23, 7},
    {PAX_VENDOR_ID, 0x2B24, 7}, {PAX_VENDOR_ID, 0x2B25, 7}, {PAX_VENDOR_ID, 0x2B26, 7},
    {PAX_VENDOR_ID, 0x2B27, 7}, {PAX_VENDOR_ID, 0x2B28, 7},
};

namespace {

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

bool ValidHandle(PaxAdapterHandle handle) {
    return PAX_VALID_HANDLE(handle) && Adapter(handle) != nullptr;
}

// The mapped CSR byte at `offset`, or null for a bad handle.
uint8_t* Csr(PaxAdapterHandle handle, uint32_t offset) {
    return static_cast<uint8_t*>(Adapter(handle)->RegisterAddress) + offset;
}

// Memory-mapped access of one width: handle first, then the out pointer, then the offset.
template <typename T, T (*Read)(const void*)>
PaxStatus MmioRead(PaxAdapterHandle handle, uint32_t offset, T* value) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    if (offset >= PAX_FQM_CSR_WINDOW || Adapter(handle)->RegisterAddress == nullptr)
        return PAX_INVALID_MAC_REGISTER;
    *value = Read(Csr(handle, offset));
    return PAX_SUCCESS;
}

template <typename T, uint8_t (*Write)(void*, T)>
PaxStatus MmioWrite(PaxAdapterHandle handle, uint32_t offset, T value) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (offset >= PAX_FQM_CSR_WINDOW || Adapter(handle)->RegisterAddress == nullptr)
        return PAX_INVALID_MAC_REGISTER;
    Write(Csr(handle, offset), value);
    return PAX_SUCCESS;
}

template <typename T, T (*Read)(uint32_t)>
PaxStatus PortRead(PaxAdapterHandle handle, uint32_t offset, T* value) {
    PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter == nullptr || value == nullptr) return PAX_INVALID_PARAMETER;
    if (offset >= PAX_FQM_CSR_WINDOW) return PAX_INVALID_MAC_REGISTER;
    *value = Read(adapter->IoPortBase + offset);
    return PAX_SUCCESS;
}

template <typename T, uint8_t (*Write)(uint32_t, T)>
PaxStatus PortWrite(PaxAdapterHandle handle, uint32_t offset, T value) {
    PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter == nullptr) return PAX_INVALID_PARAMETER;
    if (offset >= PAX_FQM_CSR_WINDOW) return PAX_INVALID_MAC_REGISTER;
    Write(adapter->IoPortBase + offset, value);
    return PAX_SUCCESS;
}

constexpr uint8_t kPhyResetPulse = 0x08;
constexpr uint32_t kPhyResetPulseMs = 100;
constexpr uint16_t kPhyResetAutoNeg = 0x9000;
constexpr uint16_t kPhyReset = 0x8000;
constexpr uint32_t kPortSelectiveReset = 2;
constexpr uint32_t kPortSoftwareReset = 0;
constexpr uint32_t kPortResetUs = 20;
constexpr uint8_t kMdiMdixRevision = 15;
constexpr uint32_t kMdiMdixWord = 3;
constexpr uint32_t kMdiMdixRegister = 28;
constexpr uint16_t kMdiMdixBit = 0x80;

void UnmapCsr(PaxAdapterStructure* adapter) {
    if (adapter->RegisterAddress == nullptr) return;
    PaxUnmapPhysicalAddress(
        adapter->RegisterAddress, static_cast<uint32_t>(adapter->RegisterPhysicalAddress),
        static_cast<uint32_t>(adapter->RegisterPhysicalAddress >> 32), PAX_FQM_CSR_WINDOW);
    adapter->RegisterAddress = nullptr;
}

// What an open leaves behind: the rings, the dump area, the windows and the private block.
void DiscardOpen(PaxAdapterStructure* adapter) {
    if (adapter->PrivateData != nullptr) {
        _PaxFqmFreeTransmitResources(adapter);
        _PaxFqmFreeReceiveResources(adapter);
        _PaxFqmFreeStatisticsMemory(adapter);
    }
    UnmapCsr(adapter);
    _PaxFqmReleaseFlash(adapter);
    if (adapter->PrivateData != nullptr)
        PaxFreeAllocatedMemory(adapter->PrivateData, __FILE__, __LINE__);
    adapter->PrivateData = nullptr;
}

}  // namespace

// ---- Device table and MAC type -----------------------------------------------------------------

bool _PaxFqmFindDeviceIdEntry(uint16_t deviceId, PaxFqmDeviceEntry* row) {
    for (const PaxFqmDeviceEntry& entry : PaxFqmDeviceTable) {
        if (entry.DeviceId != deviceId) continue;
        if (row != nullptr) *row = entry;
        return true;
    }
    return false;
}

bool _PaxFqmIsDeviceSupported(const PaxPciIdRecord* ids) {
    return ids != nullptr && ids->VendorId == PAX_VENDOR_ID &&
           _PaxFqmFindDeviceIdEntry(ids->DeviceId, nullptr);
}

bool _PaxFqmIsDeviceHeaderSupported(const PCI_DEVICE* header) {
    return header != nullptr && header->VendorId == PAX_VENDOR_ID &&
           _PaxFqmFindDeviceIdEntry(header->DeviceId, nullptr);
}

PaxMacType _PaxFqmMacTypeOfIds(uint16_t deviceId, uint8_t revisionId) {
    PaxFqmDeviceEntry row{};
    if (_PaxFqmFindDeviceIdEntry(deviceId, &row) && row.ClassValue != 0) return PAX_FQM_MAC_CLASSED;
    return 0x10000u | revisionId;
}

bool _PaxFqmSetMacType(PaxAdapterStructure* adapter) {
    adapter->MacType = _PaxFqmMacTypeOfIds(adapter->DeviceId, adapter->RevisionId);
    return adapter->MacType != 0;
}

// ---- Open ---------------------------------------------------------------------------------------

void _PaxFqmSetDefaultLinkSettings(PaxAdapterStructure* adapter, uint8_t autoNeg) {
    PaxLinkSettings& s = adapter->LinkSettings;
    std::memset(&s, 0, sizeof s);
    s.Size = sizeof(PaxLinkSettings);
    s.AutoNegEnabled = autoNeg;
    s.AutoNegAdvertisedSpeedDuplex = 15;
    s.AutoNegAdvertisedFlowControl = 0;
    s.ForcedSpeedDuplex = 0xFFFF;
    s.LoopbackMode = 0xFFFF;
    s.WaitForLink = 0;
}

PaxStatus PaxFqmInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                  PaxAdapterHandle* handlePointer, uint32_t initFlags) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_INITIALIZATION,
                         "Entering PaxFqmInitializeAdapter\n");
    if (handlePointer == nullptr || device == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "  DeviceInfo      = 0x%p\n",
                         static_cast<const void*>(device));
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "  Handle          = 0x%p\n",
                         static_cast<const void*>(*handlePointer));
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "  InitFlags       = 0x%08X\n", initFlags);
    const PaxAdapterHandle handle = *handlePointer;
    PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter == nullptr) return PAX_INVALID_ADAPTER_HANDLE;

    auto* block = static_cast<PaxFqmPrivateBlock*>(
        PaxAllocateMemory(sizeof(PaxFqmPrivateBlock), __FILE__, __LINE__));
    if (block == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    std::memset(block, 0, sizeof *block);
    adapter->PrivateData = block;

    _PaxFqmSetMacType(adapter);

    if (initFlags & PAX_INIT_SETUP_PCI_COMMAND) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Setting up PCI command register\n");
        PaxEnablePciDevice(&location, true);
    }

    adapter->RegisterAddress = nullptr;
    adapter->RegisterPhysicalAddress = PaxGetBarAddress(device, 0, PAX_RESOURCE_MEMORY);
    if (adapter->RegisterPhysicalAddress != 0) {
        void* mapped = nullptr;
        uint32_t length = PAX_FQM_CSR_WINDOW;
        if (PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(adapter->RegisterPhysicalAddress),
                                  static_cast<uint32_t>(adapter->RegisterPhysicalAddress >> 32),
                                  &length) == PAX_SUCCESS)
            adapter->RegisterAddress = mapped;
    }
    uint32_t port = 0;
    PaxGetDeviceIoPortAddress(handle, device, &port);
    adapter->IoPortBase = port;

    // Flash access implies EEPROM access: the flash detection reads an EEPROM word.
    if (initFlags & PAX_INIT_FLASH) initFlags |= PAX_INIT_EEPROM;
    adapter->InitFlags = initFlags;

    if (adapter->RegisterAddress == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Failed to memory map the specified VANTA/100 adapter.\n");
        // The release slot is not filled yet, so nothing else would free the block.
        PaxFreeAllocatedMemory(block, __FILE__, __LINE__);
        adapter->PrivateData = nullptr;
        return PAX_ADAPTER_INIT_FAILED;
    }

    _PaxFqmSetFunctionPointers(handle, initFlags);
    std::memset(block, 0, offsetof(PaxFqmPrivateBlock, StatisticsBlock));
    _PaxFqmSetDefaultLinkSettings(adapter, 0);

    if (initFlags & PAX_INIT_EEPROM) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Getting EEPROM size (several EEPROM bit-clocks)\n");
        uint32_t words = 0;
        _PaxFqmGetEepromSize(handle, &words);
        block->EepromSize = static_cast<uint16_t>(words);
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Adapter has %d word EEPROM.\n",
                             static_cast<int>(words));
    }
    if (initFlags & PAX_INIT_FLASH) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Detecting and mapping Flash ROM...\n");
        _PaxFqmDetectFlash(adapter, device);
        _PaxFqmMapAndIdFlash(adapter);
    }

    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "  Memory BAR = 0x%08X'%08X\n",
                         static_cast<uint32_t>(adapter->RegisterPhysicalAddress >> 32),
                         static_cast<uint32_t>(adapter->RegisterPhysicalAddress));
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "  IO BAR     = 0x%04X\n", adapter->IoPortBase);
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "  Flash BAR  = 0x%08X'%08X\n",
                         static_cast<uint32_t>(adapter->Flash.FlashBarAddress >> 32),
                         static_cast<uint32_t>(adapter->Flash.FlashBarAddress));

    if (initFlags & PAX_INIT_TRANSMIT_RECEIVE) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Allocating receive resources\n");
        PaxStatus status = _PaxFqmAllocateAllReceiveResources(handle, 0xFFFFFFFFu, 0);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                                 "PaxFqmInitializeAdapter failed to allocate RU resources\n");
            DiscardOpen(adapter);
            return status;
        }
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Allocating transmit resources\n");
        status = _PaxFqmAllocateTransmitResources(handle, 0xFFFFFFFFu, 0);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                                 "PaxFqmInitializeAdapter failed to allocate CU resources\n");
            DiscardOpen(adapter);
            return status;
        }
        _PaxFqmSetDefaultLinkSettings(adapter, 1);
        status = _PaxFqmAllocateStatisticsMemory(handle);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                                 "PaxFqmInitializeAdapter failed to allocate stats memory\n");
            DiscardOpen(adapter);
            return status;
        }
    }

    const uint32_t dma = PaxGetMaxDmaBufferSize();
    adapter->MaximumFrameSize = dma < PAX_FQM_MAX_FRAME_SIZE ? dma : PAX_FQM_MAX_FRAME_SIZE;
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmInitializeAdapterSlot(PaxAdapterHandle handle, uint32_t flags) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = Adapter(handle);
    // An adapter that holds its private block is open already: opening it again would lose the
    // block, its rings and its mapped registers.
    if (adapter->PrivateData != nullptr) return PAX_SUCCESS;
    PAX_DEVICE device{};
    const PaxStatus status = PaxGetDeviceInformation(adapter->Location, &device);
    if (status != PAX_SUCCESS) return status;
    return PaxFqmInitializeAdapter(adapter->Location, &device, &handle, flags);
}

PaxFqmPrivateBlock* _PaxFqmPrivate(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    return adapter == nullptr ? nullptr : static_cast<PaxFqmPrivateBlock*>(adapter->PrivateData);
}

// ---- Slots --------------------------------------------------------------------------------------

namespace {

// What the slot rows branch on: the open flags' register path.
struct FqmSlotFacts {
    uint32_t Flags;
};
using FqmSlotRule = PaxSlotRule<FqmSlotFacts>;

// Registers through the I/O-port window instead of the memory BAR.
bool IoPortRegisters(const FqmSlotFacts& f) {
    return (f.Flags & PAX_INIT_IO_PORT_REGISTERS) != 0;
}

// clang-format off
const FqmSlotRule kFqmSlotRules[] = {
    PAX_SLOT_RULE(SetFunctionPointers, _PaxFqmSetFunctionPointers, nullptr),
    PAX_SLOT_RULE(InitializeAdapter, _PaxFqmInitializeAdapterSlot, nullptr),
    PAX_SLOT_RULE(ReleaseAdapter, _PaxFqmReleaseAdapter, nullptr),
    PAX_SLOT_RULE(StartAdapter, PaxFqmStartAdapter, nullptr),
    PAX_SLOT_RULE(StopAdapter, PaxFqmStopAdapter, nullptr),
    PAX_SLOT_RULE(ResetAdapter, _PaxFqmResetAdapter, nullptr),
    PAX_SLOT_RULE(SetAdapterLed, _PaxFqmSetAdapterLed, nullptr),
    PAX_SLOT_RULE(GetAdapterMemoryAddress, _PaxFqmGetAdapterMemoryAddress, nullptr),
    PAX_SLOT_RULE(SetRegisterAccessMethod, _PaxFqmSetRegisterAccessMethod, nullptr),
    PAX_SLOT_RULE(GetAdapterModuleNumber, _PaxFqmGetAdapterModuleNumber, nullptr),
    PAX_SLOT_RULE(GetIoPortAddress, _PaxFqmGetIoPortAddress, nullptr),

    PAX_SLOT_RULE(ReadMacRegister32, _PaxFqmReadMacRegister32, nullptr),
    PAX_SLOT_RULE(ReadMacRegister32, _PaxFqmReadMacRegister32Io, IoPortRegisters),
    PAX_SLOT_RULE(ReadMacRegister16, _PaxFqmReadMacRegister16, nullptr),
    PAX_SLOT_RULE(ReadMacRegister16, _PaxFqmReadMacRegister16Io, IoPortRegisters),
    PAX_SLOT_RULE(ReadMacRegister8, _PaxFqmReadMacRegister8, nullptr),
    PAX_SLOT_RULE(ReadMacRegister8, _PaxFqmReadMacRegister8Io, IoPortRegisters),
    PAX_SLOT_RULE(WriteMacRegister32, _PaxFqmWriteMacRegister32, nullptr),
    PAX_SLOT_RULE(WriteMacRegister32, _PaxFqmWriteMacRegister32Io, IoPortRegisters),
    PAX_SLOT_RULE(WriteMacRegister16, _PaxFqmWriteMacRegister16, nullptr),
    PAX_SLOT_RULE(WriteMacRegister16, _PaxFqmWriteMacRegister16Io, IoPortRegisters),
    PAX_SLOT_RULE(WriteMacRegister8, _PaxFqmWriteMacRegister8, nullptr),
    PAX_SLOT_RULE(WriteMacRegister8, _PaxFqmWriteMacRegister8Io, IoPortRegisters),

    PAX_SLOT_RULE(GetPhyAddress, _PaxFqmGetPhyAddress, nullptr),
    PAX_SLOT_RULE(GetPhyId, _PaxFqmGetPhyId, nullptr),
    PAX_SLOT_RULE(ReadPhyRegister16, _PaxFqmReadPhyRegister16, nullptr),
    PAX_SLOT_RULE(ReadPhyRegister16Ex, PaxReadPagedPhyRegister16, nullptr),
    PAX_SLOT_RULE(WritePhyRegister16, _PaxFqmWritePhyRegister16, nullptr),
    PAX_SLOT_RULE(WritePhyRegister16Ex, PaxWritePagedPhyRegister16, nullptr),

    PAX_SLOT_RULE(AllocateTransmitResources, _PaxFqmAllocateTransmitResources, nullptr),
    PAX_SLOT_RULE(AllocateAllReceiveResources, _PaxFqmAllocateAllReceiveResources, nullptr),
    PAX_SLOT_RULE(FreeTransmitResources, _PaxFqmFreeTransmitResources, nullptr),
    PAX_SLOT_RULE(FreeReceiveResources, _PaxFqmFreeReceiveResources, nullptr),
    PAX_SLOT_RULE(SetTransmitUnit, _PaxFqmSetTransmitUnit, nullptr),
    PAX_SLOT_RULE(SetReceiveUnit, _PaxFqmSetReceiveUnit, nullptr),
    PAX_SLOT_RULE(SetInterrupts, _PaxFqmSetInterrupts, nullptr),
    PAX_SLOT_RULE(TransmitDataOnQueue, _PaxFqmTransmitDataOnQueue, nullptr),
    PAX_SLOT_RULE(TransmitDataOnQueueAndConfirm, _PaxFqmTransmitDataOnQueueAndConfirm, nullptr),
    PAX_SLOT_RULE(ReceiveDataOnQueue, _PaxFqmReceiveDataOnQueue, nullptr),
    PAX_SLOT_RULE(LoadPackets, _PaxFqmLoadPackets, nullptr),
    PAX_SLOT_RULE(TransmitPackets, _PaxFqmTransmitPackets, nullptr),
    PAX_SLOT_RULE(GetTransmitResourceCountOnQueue, _PaxFqmGetTransmitResourceCountOnQueue, nullptr),
    PAX_SLOT_RULE(GetReceiveResourceCountOnQueue, _PaxFqmGetReceiveResourceCountOnQueue, nullptr),
    PAX_SLOT_RULE(GetCurrentTransmitQueueInfo, _PaxFqmGetCurrentTransmitQueueInfo, nullptr),
    PAX_SLOT_RULE(GetCurrentReceiveQueueInfo, _PaxFqmGetCurrentReceiveQueueInfo, nullptr),
    PAX_SLOT_RULE(GetTransmitRingSize, _PaxFqmGetTransmitRingSize, nullptr),
    PAX_SLOT_RULE(GetReceiveRingSize, _PaxFqmGetReceiveRingSize, nullptr),
    PAX_SLOT_EMPTY(GetTransmitQueueInfo, nullptr),
    PAX_SLOT_EMPTY(GetReceiveQueueInfo, nullptr),

    PAX_SLOT_RULE(ResetLink, _PaxFqmResetLink, nullptr),
    PAX_SLOT_RULE(GetLinkCapabilities, _PaxFqmGetLinkCapabilities, nullptr),
    PAX_SLOT_RULE(GetLinkState, _PaxFqmGetLinkState, nullptr),
    PAX_SLOT_RULE(HasLinkChanged, _PaxFqmHasLinkChanged, nullptr),
    PAX_SLOT_RULE(GetLinkSettings, _PaxFqmGetLinkSettings, nullptr),
    PAX_SLOT_RULE(GetFlowControlTimerValue, _PaxFqmGetFlowControlTimerValue, nullptr),
    PAX_SLOT_RULE(SetFlowControlTimerValue, _PaxFqmSetFlowControlTimerValue, nullptr),

    PAX_SLOT_RULE(ReadAdapterMacAddress, _PaxFqmReadAdapterMacAddress, nullptr),
    PAX_SLOT_RULE(GetEepromSize, _PaxFqmGetEepromSize, nullptr),
    PAX_SLOT_RULE(ReadEeprom16, _PaxFqmReadEeprom16, nullptr),
    PAX_SLOT_RULE(WriteEeprom16, _PaxFqmWriteEeprom16, nullptr),
    PAX_SLOT_RULE(UpdateEepromChecksum, _PaxFqmUpdateEepromChecksum, nullptr),
    PAX_SLOT_RULE(CalculateShadowRamSwChecksum, _PaxFqmCalculateEepromSwChecksum, nullptr),
    PAX_SLOT_RULE(WriteEepromImage, _PaxFqmWriteEepromImage, nullptr),
    PAX_SLOT_RULE(UpdateEepromCrc, _PaxFqmUpdateEepromCrc, nullptr),
    PAX_SLOT_RULE(GetEepromCrcType, _PaxFqmGetEepromCrcType, nullptr),
    PAX_SLOT_RULE(GetNvmVersionString, _PaxFqmGetNvmVersionString, nullptr),
    PAX_SLOT_RULE(WriteShadowRamImageToBuffer, PaxGenericWriteEepromImageToBuffer, nullptr),

    PAX_SLOT_RULE(GetAdapterStatistics, _PaxFqmGetAdapterStatistics, nullptr),
    PAX_SLOT_RULE(ClearAdapterStatistics, _PaxFqmClearAdapterStatistics, nullptr),
    PAX_SLOT_RULE(UpdatePacketCounts, _PaxFqmUpdatePacketCounts, nullptr),
    PAX_SLOT_RULE(GetHwStatFailures, _PaxFqmGetHwStatFailures, nullptr),

    // The flash: a parallel part behind the second memory BAR, through the core's memory-mapped
    // routines once it is mapped.
    PAX_SLOT_RULE(ReadFlash32, PaxMemReadFlash32, nullptr),
    PAX_SLOT_RULE(ReadFlash16, PaxMemReadFlash16, nullptr),
    PAX_SLOT_RULE(ReadFlash8, PaxMemReadFlash8, nullptr),
    PAX_SLOT_RULE(WriteFlash32, PaxMemWriteFlash32, nullptr),
    PAX_SLOT_RULE(WriteFlash16, PaxMemWriteFlash16, nullptr),
    PAX_SLOT_RULE(WriteFlash8, PaxMemWriteFlash8, nullptr),
    PAX_SLOT_RULE(EraseFlashImage, PaxGenericEraseFlashImage, nullptr),
    PAX_SLOT_RULE(WriteFlashImage, PaxGenericWriteFlashImage, nullptr),
    PAX_SLOT_RULE(VerifyFlash, PaxGenericVerifyFlash, nullptr),
    PAX_SLOT_RULE(SerialFlashWriteStatusRegister, _PaxSerialFlashWriteStatusRegister, nullptr),
    PAX_SLOT_RULE(FlashWriteEnable, _PaxFqmFlashWriteEnable, nullptr),
    PAX_SLOT_RULE(FlashWriteDisable, _PaxFqmFlashWriteDisable, nullptr),

    PAX_SLOT_RULE(GetMediaType, _PaxFqmGetMediaType, nullptr),
    PAX_SLOT_RULE(GetConfigurationByteMap, _PaxFqmGetConfigurationByteMap, nullptr),
    PAX_SLOT_RULE(SetConfigurationByteMap, _PaxFqmSetConfigurationByteMapSlot, nullptr),
    PAX_SLOT_EMPTY(GetFirmwareVersion, nullptr),
};
// clang-format on

}  // namespace

PaxAdapterHandle _PaxFqmSetFunctionPointers(PaxAdapterHandle handle, uint32_t flags) {
    PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter == nullptr) return handle;
    _PaxApplySlotRules(kFqmSlotRules, FqmSlotFacts{flags}, &adapter->Slots);
    return handle;
}

PaxStatus _PaxFqmSetRegisterAccessMethod(PaxAdapterHandle handle, uint32_t method,
                                         uint32_t /*flashAccess*/) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t flags = 0;
    if (method == 2)
        flags = 1;
    else if (method == 1)
        flags = PAX_INIT_IO_PORT_REGISTERS;
    _PaxFqmSetFunctionPointers(handle, flags);
    return PAX_SUCCESS;
}

uint32_t _PaxFqmGetAdapterModuleNumber(PaxAdapterHandle /*handle*/) {
    return PAX_FQM_MODULE_NUMBER;
}

void* _PaxFqmGetAdapterMemoryAddress(PaxAdapterHandle handle, uint64_t* physicalAddress) {
    if (physicalAddress != nullptr) *physicalAddress = 0;
    if (!ValidHandle(handle)) return nullptr;
    if (physicalAddress != nullptr) *physicalAddress = Adapter(handle)->RegisterPhysicalAddress;
    return Adapter(handle)->RegisterAddress;
}

uint32_t _PaxFqmGetIoPortAddress(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    return adapter == nullptr ? 0 : adapter->IoPortBase;
}

// ---- CSR access ---------------------------------------------------------------------------------

PaxStatus _PaxFqmReadMacRegister32(PaxAdapterHandle h, uint32_t offset, uint32_t* value) {
    return MmioRead<uint32_t, PaxMmioRead32>(h, offset, value);
}
PaxStatus _PaxFqmReadMacRegister16(PaxAdapterHandle h, uint32_t offset, uint16_t* value) {
    return MmioRead<uint16_t, PaxMmioRead16>(h, offset, value);
}
PaxStatus _PaxFqmReadMacRegister8(PaxAdapterHandle h, uint32_t offset, uint8_t* value) {
    return MmioRead<uint8_t, PaxMmioRead8>(h, offset, value);
}
PaxStatus _PaxFqmWriteMacRegister32(PaxAdapterHandle h, uint32_t offset, uint32_t value) {
    return MmioWrite<uint32_t, PaxMmioWrite32>(h, offset, value);
}
PaxStatus _PaxFqmWriteMacRegister16(PaxAdapterHandle h, uint32_t offset, uint16_t value) {
    return MmioWrite<uint16_t, PaxMmioWrite16>(h, offset, value);
}
PaxStatus _PaxFqmWriteMacRegister8(PaxAdapterHandle h, uint32_t offset, uint8_t value) {
    return MmioWrite<uint8_t, PaxMmioWrite8>(h, offset, value);
}
PaxStatus _PaxFqmReadMacRegister32Io(PaxAdapterHandle h, uint32_t offset, uint32_t* value) {
    return PortRead<uint32_t, PaxPortRead32>(h, offset, value);
}
PaxStatus _PaxFqmReadMacRegister16Io(PaxAdapterHandle h, uint32_t offset, uint16_t* value) {
    return PortRead<uint16_t, PaxPortRead16>(h, offset, value);
}
PaxStatus _PaxFqmReadMacRegister8Io(PaxAdapterHandle h, uint32_t offset, uint8_t* value) {
    return PortRead<uint8_t, PaxPortRead8>(h, offset, value);
}
PaxStatus _PaxFqmWriteMacRegister32Io(PaxAdapterHandle h, uint32_t offset, uint32_t value) {
    return PortWrite<uint32_t, PaxPortWrite32>(h, offset, value);
}
PaxStatus _PaxFqmWriteMacRegister16Io(PaxAdapterHandle h, uint32_t offset, uint16_t value) {
    return PortWrite<uint16_t, PaxPortWrite16>(h, offset, value);
}
PaxStatus _PaxFqmWriteMacRegister8Io(PaxAdapterHandle h, uint32_t offset, uint8_t value) {
    return PortWrite<uint8_t, PaxPortWrite8>(h, offset, value);
}

// ---- MAC address and release --------------------------------------------------------------------

PaxStatus _PaxFqmReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* macAddress) {
    if (macAddress == nullptr) return PAX_INVALID_PARAMETER;
    for (uint32_t i = 0; i < 6; i += 2) {
        uint16_t word = 0;
        const PaxStatus status = _PaxFqmReadEeprom16(handle, i / 2, &word);
        // A MAC address that could not be read is not reported as read.
        if (status != PAX_SUCCESS) return status;
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "%d) offset = %d, EepromWord = %04X\n",
                             static_cast<int>(i), static_cast<int>(i / 2), word);
        macAddress[i] = static_cast<uint8_t>(word & 0xFF);
        macAddress[i + 1] = static_cast<uint8_t>(word >> 8);
    }
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                         "_PaxFqmReadAdapterMacAddress: MacAddress = "
                         "%02X-%02X-%02X-%02X-%02X-%02X\n",
                         macAddress[0], macAddress[1], macAddress[2], macAddress[3], macAddress[4],
                         macAddress[5]);
    return PAX_SUCCESS;
}

bool _PaxFqmIsSpecialPhy(PaxAdapterHandle handle) {
    uint32_t id = 0;
    if (PaxGetPhyId(handle, &id) != PAX_SUCCESS) return false;
    return id == PAX_FQM_SPECIAL_PHY_A || id == PAX_FQM_SPECIAL_PHY_B;
}

void _PaxFqmSetupMdiMdix(PaxAdapterHandle handle) {
    if (Adapter(handle)->RevisionId < kMdiMdixRevision) return;
    uint16_t word = 0;
    uint16_t reg = 0;
    if (_PaxFqmReadEeprom16(handle, kMdiMdixWord, &word) != PAX_SUCCESS) return;
    if (PaxReadPhyRegister16(handle, kMdiMdixRegister, &reg) != PAX_SUCCESS) return;
    reg = static_cast<uint16_t>((reg & ~kMdiMdixBit) | (word & kMdiMdixBit));
    PaxWritePhyRegister16(handle, kMdiMdixRegister, reg);
}

void _PaxFqmResetHardware(PaxAdapterHandle handle) {
    if (!ValidHandle(handle)) return;
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Resetting the hardware\n");
    if (_PaxFqmIsSpecialPhy(handle)) {
        uint8_t byte = 0;
        PaxReadMacRegister8(handle, PAX_FQM_CSR_BYTE_1C, &byte);
        PaxWriteMacRegister8(handle, PAX_FQM_CSR_BYTE_1C, byte | kPhyResetPulse);
        PaxSleepMilliseconds(kPhyResetPulseMs);
        PaxWriteMacRegister8(handle, PAX_FQM_CSR_BYTE_1C, byte & ~kPhyResetPulse);
        PaxSleepMilliseconds(kPhyResetPulseMs);
    }
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Resetting the PHY\n");
    PaxWritePhyRegister16(handle, 0, kPhyResetAutoNeg);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Put CU and RU into selective reset\n");
    PaxWriteMacRegister32(handle, PAX_FQM_CSR_PORT, kPortSelectiveReset);
    PaxSleepMicroseconds(kPortResetUs);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                         "Write the software reset port command to CSR register\n");
    PaxWriteMacRegister32(handle, PAX_FQM_CSR_PORT, kPortSoftwareReset);
    PaxSleepMicroseconds(kPortResetUs);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                         "Issue CUC load base and RUC load base commands\n");
    // No pointer: both bases are the general pointer's value after the reset, 0.
    _PaxFqmIssueScbCommand(handle, PAX_FQM_CU_LOAD_BASE, 0);
    _PaxFqmIssueScbCommand(handle, PAX_FQM_RU_LOAD_BASE, 0);
    // The software reset also cleared the dump address the open gave the controller.
    if (block->StatisticsBlock != nullptr)
        _PaxFqmIssueScbCommand(handle, PAX_FQM_CU_LOAD_DUMP_ADDRESS,
                               static_cast<uint32_t>(block->StatisticsBlockPhysicalAddress));
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Setup MDI/MDI-X mode\n");
    _PaxFqmSetupMdiMdix(handle);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                         "Mask off interrupts - they were enabled after reset\n");
    _PaxFqmSetInterrupts(handle, 0);
    block->LoopbackMode = 0;
    block->HardwareResetDone = 1;
}

PaxStatus _PaxFqmResetAdapter(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxFqmResetAdapter\n");
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxFqmStopAdapter(handle);
    _PaxFqmResetHardware(handle);
    _PaxFqmFreeStatisticsMemory(handle);
    _PaxFqmAllocateStatisticsMemory(handle);
    PaxFqmStartAdapter(handle);
    _PaxFqmSetInterrupts(handle, 0);
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmReleaseAdapter(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "_PaxFqmReleaseAdapter: Begin ");
    if (ValidHandle(handle)) {
        PaxAdapterStructure* adapter = Adapter(handle);
        if (adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Reset the PHY\n");
            PaxWritePhyRegister16(handle, 0, kPhyReset);
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Stopping the adapter\n");
            PaxFqmStopAdapter(handle);
        }
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Freeing tx/rx resources\n");
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Freeing stats memory\n");
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Unmapping register set and flash\n");
        DiscardOpen(adapter);
    }
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "_PaxFqmReleaseAdapter: End ");
    return PAX_SUCCESS;
}
