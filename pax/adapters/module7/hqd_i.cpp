// The 100 GbE adapter module's own part: the device decision, the slot filler, the open and
// release of an adapter, the trivial and register slots, and the admin-queue slots over the
// chip code's control queue.
#include "pax/adapters/module7/hqd_i.h"

#include <cstring>

#include "pax/adapters/module7/hqd_common.h"
#include "pax/adapters/module7/hqd_controlq.h"
#include "pax/adapters/module7/hqd_osdep.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslotrules.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxverify.h"

namespace {

constexpr const char* kFile = "hqd_i";
constexpr uint32_t kInitMask = 0x200;
constexpr uint32_t kEnterMask = 0x10000;
constexpr uint32_t kOpenEnterMask = 0x10200;
constexpr uint32_t kReleaseMask = 0x400;
constexpr uint32_t kAnyAccessFlags = 0xF0000000;
constexpr uint32_t kEventBlockSize = 4096;
constexpr uint32_t kDescriptorSize = sizeof(hqd_aq_desc);

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return static_cast<PaxAdapterStructure*>(handle);
}

void FreeBlock(PaxAdapterStructure* adapter) {
    if (adapter->PrivateData != nullptr)
        PaxFreeAllocatedMemory(adapter->PrivateData, kFile, __LINE__);
    adapter->PrivateData = nullptr;
}

void UnmapRegisters(PaxAdapterStructure* adapter) {
    if (adapter->RegisterAddress == nullptr) return;
    PaxUnmapPhysicalAddress(
        adapter->RegisterAddress, static_cast<uint32_t>(adapter->RegisterPhysicalAddress),
        static_cast<uint32_t>(adapter->RegisterPhysicalAddress >> 32), PAX_HQD_REGISTER_WINDOW);
    adapter->RegisterAddress = nullptr;
}

void _PaxHqdGetMemoryAddress(PaxAdapterStructure* adapter, const PAX_DEVICE* device) {
    PaxPrintDebugMessage(kInitMask, "Entering %s.\n", "_PaxHqdGetMemoryAddress");
    const uint64_t physical = PaxGetBarAddress(device, 0, PAX_RESOURCE_MEMORY);
    adapter->RegisterPhysicalAddress = physical;
    if (adapter->RegisterAddress == nullptr && physical != 0) {
        uint32_t length = PAX_HQD_REGISTER_WINDOW;
        void* mapped = nullptr;
        if (PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(physical),
                                  static_cast<uint32_t>(physical >> 32), &length) == PAX_SUCCESS)
            adapter->RegisterAddress = mapped;
    }
    PaxPrintDebugMessage(kInitMask, "PhysicalAddress=%p (0x%lx), VirtualAddress=0x%lx\n",
                         reinterpret_cast<void*>(physical), static_cast<unsigned long>(physical),
                         reinterpret_cast<unsigned long>(adapter->RegisterAddress));
}

}  // namespace

PaxHqdPrivateBlock* _PaxHqdPrivateOf(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return nullptr;
    return static_cast<PaxHqdPrivateBlock*>(Adapter(handle)->PrivateData);
}

hqd_hw* _PaxHqdHwOf(PaxAdapterHandle handle) {
    PaxHqdPrivateBlock* p = _PaxHqdPrivateOf(handle);
    return p == nullptr ? nullptr : &p->Hw;
}

// ---- Module interface --------------------------------------------------------------------

PaxMacType _PaxHqdGetMacTypeFromPci(const PCI_DEVICE* ids) {
    // The vendor is checked by the chip code at open.
    if (ids == nullptr || ids->DeviceId != HQD_DEV_ID_EARLY) return 0;
    return PAX_HQD_MAC_TYPE;
}

bool _PaxHqdIsDeviceSupported(const PCI_DEVICE* ids) {
    return _PaxHqdGetMacTypeFromPci(ids) != 0;
}

bool _PaxHqdSetAdapterMacType(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    PCI_DEVICE ids{};
    ids.VendorId = adapter->VendorId;
    ids.DeviceId = adapter->DeviceId;
    ids.SubsystemVendorId = adapter->SubsystemVendorId;
    ids.SubsystemId = adapter->SubsystemId;
    ids.RevisionId = adapter->RevisionId;
    adapter->MacType = _PaxHqdGetMacTypeFromPci(&ids);
    return adapter->MacType != 0;
}

// ---- Slot filler -------------------------------------------------------------------------

namespace {

using HqdSlotRule = PaxSlotRule<PaxHqdSlotFacts>;

bool AnyAccess(const PaxHqdSlotFacts& f) {
    return (f.Flags & kAnyAccessFlags) != 0;
}
bool Eeprom(const PaxHqdSlotFacts& f) {
    return (f.Flags & PAX_INIT_EEPROM) != 0;
}
bool Flash(const PaxHqdSlotFacts& f) {
    return (f.Flags & PAX_INIT_FLASH) != 0;
}
// A blank or debug part is reached through the SPI controller; a normal or debug one has its
// NVM modules.
bool Spi(const PaxHqdSlotFacts& f) {
    return f.FlashMode == PAX_HQD_FLASH_MODE_BLANK || f.FlashMode == PAX_HQD_FLASH_MODE_DEBUG;
}
bool Modules(const PaxHqdSlotFacts& f) {
    return f.FlashMode == PAX_HQD_FLASH_MODE_NORMAL || f.FlashMode == PAX_HQD_FLASH_MODE_DEBUG;
}
// The flash reads: from the mapped flash, else through the SPI controller, else through the
// firmware's NVM reads.
bool MappedReads(const PaxHqdSlotFacts& f) {
    return Flash(f) && f.FlashMapped;
}
bool SpiReads(const PaxHqdSlotFacts& f) {
    return Flash(f) && !f.FlashMapped && Spi(f);
}
bool NvmReads(const PaxHqdSlotFacts& f) {
    return Flash(f) && !f.FlashMapped && !Spi(f);
}
bool SpiWrites(const PaxHqdSlotFacts& f) {
    return Flash(f) && Spi(f);
}
bool FlashModules(const PaxHqdSlotFacts& f) {
    return Flash(f) && Modules(f);
}

// clang-format off
const HqdSlotRule kHqdSlotRules[] = {
    PAX_SLOT_RULE(SetFunctionPointers, _PaxHqdSetFunctionPointers, nullptr),
    PAX_SLOT_RULE(InitializeAdapter, _PaxHqdInitializeAdapterSlot, nullptr),
    PAX_SLOT_RULE(ReleaseAdapter, _PaxHqdReleaseAdapter, nullptr),
    PAX_SLOT_RULE(StartAdapter, _PaxHqdStartAdapter, nullptr),
    PAX_SLOT_RULE(StopAdapter, _PaxHqdStopAdapter, nullptr),
    PAX_SLOT_RULE(ResetAdapter, _PaxHqdResetAdapter, nullptr),
    PAX_SLOT_RULE(GetAdapterModuleNumber, _PaxHqdGetModuleIndex, nullptr),
    PAX_SLOT_RULE(GetAdapterMemoryAddress, _PaxHqdGetRegisterSetAddress, nullptr),
    PAX_SLOT_RULE(ReadMacRegister32, _PaxHqdReadMacRegister32, nullptr),
    PAX_SLOT_RULE(WriteMacRegister32, _PaxHqdWriteMacRegister32, nullptr),
    PAX_SLOT_RULE(ReadMsixBar32, PaxGenericReadMsixBar32, nullptr),
    PAX_SLOT_RULE(WriteMsixBar32, PaxGenericWriteMsixBar32, nullptr),

    // The admin queue, with any of the access flags.
    PAX_SLOT_RULE(InitializeAdminQ, _PaxHqdInitializeAdminQ, AnyAccess),
    PAX_SLOT_RULE(ShutdownAdminQ, _PaxHqdShutdownAdminQ, AnyAccess),
    PAX_SLOT_RULE(SendAdminQCommand, _PaxHqdSendAdminQCommand, AnyAccess),
    PAX_SLOT_RULE(CleanAdminQ, _PaxHqdCleanAdminQ, AnyAccess),
    PAX_SLOT_RULE(ReceiveAdminQEvent, _PaxHqdReceiveAdminQEvent, AnyAccess),

    // The Shadow RAM.
    PAX_SLOT_RULE(GetEepromSize, _PaxHqdGetShadowRamSize, Eeprom),
    PAX_SLOT_RULE(GetNvmVersionString, _PaxHqdGetVersionString, Eeprom),
    PAX_SLOT_RULE(IsFlashModulePresent, _PaxHqdIsShadowRamPointerWord, Eeprom),
    PAX_SLOT_RULE(ReadETrackId, _PaxHqdGetEtrackId, Eeprom),
    PAX_SLOT_RULE(ReadPartNumberString, _PaxHqdReadPbaString, Eeprom),
    PAX_SLOT_RULE(ReadEeprom16, _PaxHqdReadShadowRam16, Eeprom),
    PAX_SLOT_RULE(ReadEepromBuffer16, _PaxHqdReadShadowRamBuffer, Eeprom),
    PAX_SLOT_RULE(WriteEeprom16, _PaxHqdWriteShadowRam16, Eeprom),
    PAX_SLOT_RULE(UpdateEepromChecksum, _PaxHqdUpdateShadowRamSwChecksum, Eeprom),
    PAX_SLOT_RULE(WriteETrackId, _PaxHqdSetEtrackId, Eeprom),
    PAX_SLOT_RULE(WriteEepromImage, _PaxHqdWriteEepromImage, Eeprom),
    PAX_SLOT_RULE(WriteSharedShadowRamImage, _PaxHqdWriteSharedShadowRamImage, Eeprom),
    PAX_SLOT_RULE(ValidateEepromChecksum, _PaxHqdVerifyShadowRamSwChecksum, Eeprom),
    PAX_SLOT_RULE(CalculateShadowRamSwChecksum, _PaxHqdCalculateShadowRamSwChecksum, Eeprom),

    PAX_SLOT_RULE(GetFlashMode, _PaxHqdGetFlashMode, nullptr),

    // The flash, with the flash flag.
    PAX_SLOT_RULE(AcquireFlashOwnership, _PaxHqdAcquireFlashOwnership, Flash),
    PAX_SLOT_RULE(ReleaseFlashOwnership, _PaxHqdReleaseFlashOwnership, Flash),
    PAX_SLOT_RULE(ReadFlashImage, _PaxHqdReadFlashImage, Flash),
    PAX_SLOT_RULE(ReadFlash8, PaxMemReadFlash8, MappedReads),
    PAX_SLOT_RULE(ReadFlash16, PaxMemReadFlash16, MappedReads),
    PAX_SLOT_RULE(ReadFlash32, PaxMemReadFlash32, MappedReads),
    PAX_SLOT_RULE(ReadFlash8, _PaxHqdReadFlash8, SpiReads),
    PAX_SLOT_RULE(ReadFlash16, _PaxHqdReadFlash16, SpiReads),
    PAX_SLOT_RULE(ReadFlash32, _PaxHqdReadFlash32, SpiReads),
    PAX_SLOT_RULE(ReadFlash8, _PaxHqdReadNvm8, NvmReads),
    PAX_SLOT_RULE(ReadFlash16, _PaxHqdReadNvm16, NvmReads),
    PAX_SLOT_RULE(ReadFlash32, _PaxHqdReadNvm32, NvmReads),
    PAX_SLOT_RULE(GetFlashSize, _PaxHqdSpiGetFlashSize, SpiWrites),
    PAX_SLOT_RULE(EraseFlashImage, _PaxHqdSpiEraseFlashImage, SpiWrites),
    PAX_SLOT_RULE(WriteFlashImage, _PaxHqdSpiWriteFlashImage, SpiWrites),
    PAX_SLOT_RULE(WriteFlashImageEx, _PaxHqdSpiWriteFlashImageEx, SpiWrites),
    PAX_SLOT_RULE(IsFlashModuleSupported, _PaxHqdIsFlashModuleSupported, FlashModules),
    PAX_SLOT_RULE(GetFlashModuleSize, _PaxHqdGetFlashModuleSize, FlashModules),
    PAX_SLOT_RULE(GetFlashModuleSizeFromBuffer, _PaxHqdGetFlashModuleSizeFromBuffer, FlashModules),
    PAX_SLOT_RULE(GetModuleFromComboImage, _PaxHqdGetModuleFromComboImage, FlashModules),
    PAX_SLOT_RULE(GetFlashModulePointer, _PaxHqdGetModulePointerWord, FlashModules),
    PAX_SLOT_RULE(GetFlashModuleOffset, _PaxHqdGetFlashModuleOffset, FlashModules),
    PAX_SLOT_RULE(ReadFlashModule, _PaxHqdReadFlashModule, FlashModules),
    PAX_SLOT_RULE(UpdateFlashModule, _PaxHqdUpdateFlashModule, FlashModules),
    PAX_SLOT_RULE(WriteSharedFlashImageEx, _PaxHqdWriteSharedFlashImageEx, FlashModules),
    PAX_SLOT_RULE(VerifyNvm, _PaxHqdVerifyNvm, FlashModules),
    PAX_SLOT_RULE(VerifyNvmModule, _PaxGenericVerifyNvmModule, FlashModules),
};
// clang-format on

}  // namespace

void _PaxHqdApplySlotRules(const PaxHqdSlotFacts& facts, PaxDispatchSlots* slots) {
    _PaxApplySlotRules(kHqdSlotRules, facts, slots);
}

PaxAdapterHandle _PaxHqdSetFunctionPointers(PaxAdapterHandle handle, uint32_t flags) {
    PaxHqdSlotFacts facts{};
    facts.Flags = flags;
    // Read before anything is written: 3 while the GetFlashMode slot is still empty.
    facts.FlashMode = PaxGetFlashMode(handle);
    facts.FlashMapped = Adapter(handle)->Flash.FlashAddress != nullptr;
    _PaxHqdApplySlotRules(facts, &Adapter(handle)->Slots);
    return handle;
}

// ---- Open and release --------------------------------------------------------------------

PaxStatus _PaxHqdInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                   PaxAdapterHandle* handle, uint32_t flags) {
    const uint32_t function = PaxLocationFunction(location.LocationWord);
    PaxPrintDebugMessage(kOpenEnterMask, "Entering %s: PF%d\n", "_PaxHqdInitializeAdapter",
                         function);
    if ((flags & (PAX_INIT_IO_PORT_REGISTERS | PAX_INIT_CONFIG_SPACE_REGISTERS)) != 0)
        return PAX_INVALID_PARAMETER;
    if (handle == nullptr || !PAX_VALID_HANDLE(*handle)) {
        PaxPrintDebugMessage(kInitMask, "Invalid adapter handle\n");
        return PAX_INVALID_ADAPTER_HANDLE;
    }
    PaxAdapterStructure* adapter = Adapter(*handle);
    PAX_DEVICE record{};
    if (device == nullptr) {
        PaxStatus read = PaxGetDeviceInformation(location, &record);
        if (read != PAX_SUCCESS) return read;
        device = &record;
    }
    auto* p = static_cast<PaxHqdPrivateBlock*>(
        PaxAllocateMemory(sizeof(PaxHqdPrivateBlock), kFile, __LINE__));
    if (p == nullptr) {
        PaxPrintDebugMessage(kInitMask, "Failed to allocate adapter interface\n");
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(p, 0, sizeof *p);
    adapter->PrivateData = p;
    // A failed open gives back the block and the register mapping it made: the core releases
    // nothing of an adapter whose open failed, so a window left mapped here would stay mapped
    // for the life of the process.
    auto fail = [&](PaxStatus status) {
        _PaxHqdUnmapFlash(*handle);
        UnmapRegisters(adapter);
        FreeBlock(adapter);
        return status;
    };
    if ((flags & PAX_INIT_SETUP_PCI_COMMAND) != 0) PaxEnablePciDevice(&location, true);
    if (!_PaxHqdSetAdapterMacType(*handle)) {
        PaxPrintDebugMessage(kInitMask, "Mac not supported\n");
        return fail(PAX_ADAPTER_INIT_FAILED);
    }
    adapter->SidebandAccess = 1;
    _PaxHqdGetMemoryAddress(adapter, device);
    if (adapter->RegisterAddress == nullptr) {
        PaxPrintDebugMessage(kInitMask, "ERROR: No PCIe resources assigned\n");
        return fail(PAX_ADAPTER_INIT_FAILED);
    }
    PaxPrintDebugMessage(kInitMask, "Hardware physical address: 0x%08x'%08x\n",
                         static_cast<uint32_t>(adapter->RegisterPhysicalAddress >> 32),
                         static_cast<uint32_t>(adapter->RegisterPhysicalAddress));
    _PaxHqdSetFunctionPointers(*handle, flags);

    hqd_hw& hw = p->Hw;
    hw.adapter = *handle;
    hw.device_id = adapter->DeviceId;
    hw.vendor_id = adapter->VendorId;
    hw.subsystem_device_id = adapter->SubsystemId;
    hw.subsystem_vendor_id = adapter->SubsystemVendorId;
    hw.revision_id = adapter->RevisionId;
    hw.pci_device = static_cast<uint16_t>(PaxLocationDevice(location.LocationWord));
    hw.pci_function = static_cast<uint8_t>(function);
    hw.debug_mask = ~uint64_t{0};
    for (hqd_ctl_q_info* q : {&hw.adminq, &hw.second_q, &hw.third_q}) {
        q->receive_entries = q->send_entries = PAX_HQD_ADMIN_QUEUE_ENTRIES;
        q->receive_buffer_size = q->send_buffer_size = PAX_HQD_QUEUE_BUFFER_SIZE;
    }
    p->AdminQRunning = 0;
    if (hqd_init_hw(&hw) == HQD_ERR_DEVICE_NOT_SUPPORTED) {
        PaxPrintDebugMessage(kInitMask, "Device not supported by SharedCode.\n");
        return fail(PAX_ADAPTER_INIT_FAILED);
    }
    p->DebugMode = static_cast<uint8_t>(PaxGetMacRegister32(*handle, HQD_REG_DEBUG_MODE) & 1);
    _PaxHqdSetFunctionPointers(*handle, flags);
    if ((flags & PAX_INIT_FLASH) != 0) {
        _PaxHqdStoreFlashAddress(*handle);
        _PaxHqdMapAndIdFlash(*handle);
    }

    if ((flags & kAnyAccessFlags) != 0) {
        if ((flags & PAX_INIT_NEWER_FIRMWARE_INTERFACE) != 0) hw.skip_api_check = 1;
        PaxStatus status = PaxInitializeAdminQ(*handle, PAX_HQD_ADMIN_QUEUE_ENTRIES);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kInitMask,
                                 "ERROR: Failed to initialized AQ or get capabilities.\n");
            return fail(status);
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdInitializeAdapterSlot(PaxAdapterHandle handle, uint32_t flags) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    return _PaxHqdInitializeAdapter(Adapter(handle)->Location, nullptr, &handle, flags);
}

PaxStatus _PaxHqdReleaseAdapter(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s\n", "_PaxHqdReleaseAdapter");
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxHqdPrivateBlock* p = _PaxHqdPrivateOf(handle);
    // Write ownership still held is the firmware's NVM resource: it goes back while the queue
    // still runs, so that no other agent waits out its grant.
    if (p != nullptr && adapter->Flash.WriteOwnershipHeld != 0) PaxReleaseFlashOwnership(handle);
    if (p != nullptr && p->AdminQRunning == 1) {
        PaxPrintDebugMessage(kReleaseMask, "Shutting down AQ\n");
        PaxShutdownAdminQ(handle);
    }
    PaxPrintDebugMessage(kReleaseMask, "Unmapping register set\n");
    // The flash window the open mapped goes too.
    _PaxHqdUnmapFlash(handle);
    UnmapRegisters(adapter);
    PaxPrintDebugMessage(kReleaseMask, "Freeing Adapter Interface\n");
    FreeBlock(adapter);
    return PAX_SUCCESS;
}

uint32_t _PaxHqdGetModuleIndex(PaxAdapterHandle) {
    return PAX_HQD_MODULE_INDEX;
}

PaxStatus _PaxHqdStartAdapter(PaxAdapterHandle) {
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdStopAdapter(PaxAdapterHandle) {
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdResetAdapter(PaxAdapterHandle) {
    return PAX_SUCCESS;
}

void* _PaxHqdGetRegisterSetAddress(PaxAdapterHandle handle, uint64_t* physicalAddress) {
    PaxAdapterStructure* adapter = Adapter(handle);
    if (physicalAddress != nullptr) *physicalAddress = adapter->RegisterPhysicalAddress;
    return adapter->RegisterAddress;
}

PaxStatus _PaxHqdReadMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    if (offset >= PAX_HQD_REGISTER_WINDOW) return PAX_INVALID_MAC_REGISTER;
    void* base = Adapter(handle)->RegisterAddress;
    if (base == nullptr) return PAX_MEMORY_MAP_ADDRESS_NOT_MAPPED;
    *value = PaxMmioRead32(static_cast<uint8_t*>(base) + offset);
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdWriteMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    if (offset >= PAX_HQD_REGISTER_WINDOW) return PAX_INVALID_MAC_REGISTER;
    void* base = Adapter(handle)->RegisterAddress;
    if (base == nullptr) return PAX_MEMORY_MAP_ADDRESS_NOT_MAPPED;
    PaxMmioWrite32(static_cast<uint8_t*>(base) + offset, value);
    return PAX_SUCCESS;
}

// ---- Admin-queue slots -------------------------------------------------------------------

PaxStatus _PaxHqdInitializeAdminQ(PaxAdapterHandle handle, uint32_t entries) {
    PaxPrintDebugMessage(kOpenEnterMask, "Entering %s\n", "_PaxHqdInitializeAdminQ");
    PaxHqdPrivateBlock* p = _PaxHqdPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (p->AdminQRunning == 1) {
        PaxPrintDebugMessage(kInitMask, "ERROR: Failed to initialize AQ - AQ is already running\n");
        return PAX_AQ_ALREADY_INITIALIZED;
    }
    if ((Adapter(handle)->InitFlags & kAnyAccessFlags) == 0) {
        PaxPrintDebugMessage(kInitMask,
                             "ERROR: Failed to initialize AQ - adapter is in ZERO init "
                             "or Driver Less mode\n");
        return PAX_AQ_INIT_FAILED;
    }
    hqd_hw* hw = &p->Hw;
    hw->adminq.send_entries = hw->adminq.receive_entries = static_cast<uint16_t>(entries);
    const int32_t status = hqd_init_all_ctrlq(hw);
    if (status != HQD_SUCCESS) {
        PaxWriteMacRegister32(handle, HQD_PF_ATQLEN, 0);
        PaxWriteMacRegister32(handle, HQD_PF_ARQLEN, 0);
        PaxPrintDebugMessage(kInitMask,
                             "ERROR: Failed to initialize Admin Queue (HW status: 0x%x)\n",
                             static_cast<uint32_t>(status));
        return status == HQD_ERR_FIRMWARE_API_VERSION ? PAX_AQ_API_VERSION_NOT_SUPPORTED
                                                      : PAX_AQ_INIT_FAILED;
    }
    PaxPrintDebugMessage(kInitMask, "Admin Queue initialized successfully\n");
    p->AdminQRunning = 1;
    p->AdminQInitialized = 1;
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdShutdownAdminQ(PaxAdapterHandle handle) {
    PaxHqdPrivateBlock* p = _PaxHqdPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (p->AdminQRunning != 1) return PAX_SUCCESS;
    if (hqd_shutdown_all_ctrlq(&p->Hw) != HQD_SUCCESS) {
        PaxPrintDebugMessage(kInitMask, "Failed to stop Admin Queue\n");
        return PAX_AQ_COMMAND_FAILED;
    }
    p->AdminQRunning = 0;
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdSendAdminQCommand(PaxAdapterHandle handle, void* descriptor, uint32_t size,
                                   void* buffer, uint32_t bufferSize, void* routineFlag) {
    PaxHqdPrivateBlock* p = _PaxHqdPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t length = PaxGetMacRegister32(handle, HQD_PF_ATQLEN);
    if (size != kDescriptorSize || descriptor == nullptr) return PAX_INVALID_PARAMETER;
    if (p->AdminQRunning != 1 || (length & HQD_AQ_LEN_ENABLE) == 0)
        return PAX_FEATURE_NOT_ENABLED_IN_HW;
    if (bufferSize > 0xFFFF) return PAX_INVALID_PARAMETER;
    // A caller's routine flag marks the slot, but no code address is taken from the caller's
    // descriptor: the slot's completion routine stays empty.
    hqd_sq_cmd_details details{};
    if (reinterpret_cast<uintptr_t>(routineFlag) == 1) details.flag_a = details.flag_b = 1;
    hqd_aq_desc desc;
    std::memcpy(&desc, descriptor, sizeof desc);
    const int32_t status = hqd_sq_send_cmd(&p->Hw, &p->Hw.adminq, &desc, buffer,
                                           static_cast<uint16_t>(bufferSize), &details);
    std::memcpy(descriptor, &desc, sizeof desc);
    switch (status) {
        case HQD_SUCCESS:
            return PAX_SUCCESS;
        case HQD_ERR_ADMIN_QUEUE_TIMEOUT:
            PaxPrintDebugMessage(kInitMask, "ERROR: Send Admin Queue timeout\n");
            return PAX_AQ_COMMAND_TIMEOUT;
        case HQD_ERR_ADMIN_QUEUE_ERROR:
            PaxPrintDebugMessage(kInitMask, "ERROR: Admin Queue command failed (AQ retval: 0x%X)\n",
                                 desc.retval);
            return PAX_AQ_COMMAND_FAILED;
        default:
            PaxPrintDebugMessage(kInitMask,
                                 "ERROR: Send Admin Queue command failed (HW error 0x%X)\n",
                                 static_cast<uint32_t>(status));
            return PAX_AQ_SEND_COMMAND_FAILED;
    }
}

PaxStatus _PaxHqdCleanAdminQ(PaxAdapterHandle handle) {
    PaxHqdPrivateBlock* p = _PaxHqdPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    hqd_clean_sq(&p->Hw, &p->Hw.adminq);
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdReceiveAdminQEvent(PaxAdapterHandle handle, void* descriptor, uint32_t size,
                                    void* buffer, uint32_t bufferSize, uint32_t* pending) {
    PaxHqdPrivateBlock* p = _PaxHqdPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (size != kDescriptorSize || descriptor == nullptr) return PAX_INVALID_PARAMETER;
    auto* block = static_cast<uint8_t*>(hqd_heap_alloc(kEventBlockSize));
    if (block == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    hqd_rq_event_info event{};
    event.buf_len = kEventBlockSize;
    event.msg_buf = block;
    uint16_t count = 0;
    const int32_t status = hqd_clean_rq_elem(&p->Hw, &p->Hw.adminq, &event, &count);
    std::memcpy(descriptor, &event.desc, sizeof event.desc);
    if (buffer != nullptr && bufferSize != 0)
        std::memcpy(buffer, block, bufferSize < kEventBlockSize ? bufferSize : kEventBlockSize);
    if (pending != nullptr) *pending = count;
    hqd_heap_free(block);
    if (status == HQD_SUCCESS) return PAX_SUCCESS;
    return status == HQD_ERR_ADMIN_QUEUE_NO_WORK ? PAX_NO_RECEIVE_PENDING : PAX_AQ_COMMAND_FAILED;
}
