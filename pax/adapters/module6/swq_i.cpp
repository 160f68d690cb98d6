// The switch-host adapter module: MAC type, slot filler, open, release, start, stop and reset,
// register access over the function's register BAR and the switch's global window BAR4, and
// the PEP number read from the function's VPD.
#include "pax/adapters/module6/swq_i.h"

#include <cstring>

#include "chipcode/swq/swq_api.h"
#include "chipcode/swq/swq_devids.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxprivate.h"
#include "pax/src/paxslotrules.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"
#include "pax/src/paxverify.h"

namespace {

constexpr const char* kFile = "swq_i.cpp";
constexpr uint32_t kEntryMask = 0x10000;
constexpr uint32_t kInitMask = PAX_DEBUG_INITIALIZATION;
constexpr uint32_t kReleaseMask = PAX_DEBUG_ADAPTER_RELEASE;
constexpr uint32_t kStartStopMask = 0x800;
constexpr uint32_t kReadMask = 0x2;
constexpr uint32_t kRegStartControl = 0x20C7;
constexpr uint32_t kRegVlanTable = 0x14000;
constexpr uint32_t kVlanTableWords = 128;
constexpr uint32_t kWriteMask = 0x4;

// Register BAR register 0: bit 2 grants this function the switch's global window.
constexpr uint32_t kRegBar4Permission = 0x0;
// This bit is tested in one place, _PaxSwqIsBar4Enabled. The open stores the outcome in
// Bar4Enabled, and later register accesses consult that stored flag, so a permission the device
// grants or withdraws after the open is not noticed until the adapter is opened again.
constexpr uint32_t kBar4PermissionBit = 0x4;
// Global-window register 0x3: bit 3 set once a host with transmit/receive took it over.
constexpr uint32_t kRegGlobalControl = PAX_SWQ_BAR4_REGISTER | 0x3;

// VPD resource tags and the capability's address and completion fields.
constexpr uint32_t kConfigSpaceDwords = 1024;
// The PCI capability ID under which a function announces its Vital Product Data.
// _PaxSwqGetPepNumber looks it up before any VPD access is tried.
constexpr uint8_t kVpdCapabilityId = 3;
// The three tags with bit 7 set (0x82, 0x90, 0x91) are large resources, whose tag byte is followed
// by a two-byte, low-byte-first length. The end tag 0x78 has bit 7 clear and carries no such
// length. The walk in _PaxSwqReadPepNumberFromVpd relies on this difference when it steps over
// them.
constexpr uint8_t kTagIdentifier = 0x82;
constexpr uint8_t kTagReadOnly = 0x90;
constexpr uint8_t kTagReadWrite = 0x91;
constexpr uint8_t kTagEnd = 0x78;
// Bit 31 of the capability's first dword, which is the top bit of the 16-bit VPD address field.
// Writing an address with this bit clear asks for a read, and the device sets it once the data
// register holds the answer.
constexpr uint32_t kVpdFlag = 0x80000000;
// With the one-millisecond sleep after each unfinished poll, this bounds the wait for one VPD
// dword at roughly ten milliseconds.
constexpr uint32_t kVpdPolls = 10;
// The walk stops after the 32 KB a 15-bit VPD address reaches, so a VPD without an end tag
// whose reads wrap around cannot hold it for ever.
constexpr uint32_t kVpdLimit = 0x8000;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

// Zero is the module's answer for a device it does not handle, and callers compare with zero to
// reject it. A chip type added to the shared code stays rejected until it gets a case here.
PaxMacType MacTypeOf(uint32_t chipType) {
    switch (chipType) {
        case SWQ_MAC_TYPE_PF:
            return PAX_SWQ_MAC_TYPE_PF;
        case SWQ_MAC_TYPE_VF:
            return PAX_SWQ_MAC_TYPE_VF;
        default:
            return 0;
    }
}

// The length must be the one the window was mapped with. The physical address is handed over in
// halves: 0x123450000 goes as low 0x23450000 and high 0x1. Clearing the pointer makes a second
// call do nothing and lets the mapping functions, which skip a window that already has an address,
// map it again.
void Unmap(void** address, uint64_t physical, uint32_t length) {
    if (*address == nullptr) return;
    PaxUnmapPhysicalAddress(*address, static_cast<uint32_t>(physical),
                            static_cast<uint32_t>(physical >> 32), length);
    *address = nullptr;
}

// The queue arrays go first because their pointers live in the block itself. The open zeroes the
// block right after allocating it, so after an early failure these pointers are null rather than
// garbage. Clearing PrivateData marks the adapter as not open, which _PaxSwqInitializeAdapterSlot
// and _PaxSwqPrivateOf depend on.
void FreeBlock(PaxAdapterStructure* adapter) {
    auto* p = static_cast<PaxSwqPrivateBlock*>(adapter->PrivateData);
    if (p == nullptr) return;
    PaxFreeAllocatedMemory(p->TxQueues, kFile, __LINE__);
    PaxFreeAllocatedMemory(p->RxQueues, kFile, __LINE__);
    PaxFreeAllocatedMemory(p, kFile, __LINE__);
    adapter->PrivateData = nullptr;
}

// Serves both the release and a failed open, so it must cope with any subset of the three windows
// being mapped. The physical addresses stay recorded; just the virtual ones are cleared.
void UnmapAll(PaxAdapterStructure* adapter) {
    if (adapter->RegisterAddress != nullptr) {
        PaxPrintDebugMessage(kReleaseMask, "Unmapping register set\n");
        Unmap(&adapter->RegisterAddress, adapter->RegisterPhysicalAddress, PAX_SWQ_REGISTER_WINDOW);
    }
    if (adapter->MsixAddress != nullptr) {
        PaxPrintDebugMessage(kReleaseMask, "Unmapping Msi-x BAR\n");
        Unmap(&adapter->MsixAddress, adapter->MsixPhysicalAddress, PAX_SWQ_MSIX_WINDOW);
    }
    if (adapter->SecondAddress != nullptr) {
        PaxPrintDebugMessage(kReleaseMask, "Unmapping global register set (BAR4)\n");
        Unmap(&adapter->SecondAddress, adapter->SecondPhysicalAddress, PAX_SWQ_BAR4_WINDOW);
    }
}

// The window and byte offset a register argument addresses; false (with the status) when the
// access must not happen.
PaxStatus Locate(PaxAdapterHandle handle, uint32_t reg, bool write, uint8_t** address) {
    // The messages carry the name of the public accessor, not of this helper, because both
    // accessors end up here and a log reader needs to see which one was called.
    const char* name = write ? "_PaxSwqWriteMacRegister32" : "_PaxSwqReadMacRegister32";
    const uint32_t mask = write ? kWriteMask : kReadMask;
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxSwqPrivateBlock* p = _PaxSwqPrivateOf(handle);
    uint8_t* base = static_cast<uint8_t*>(adapter->RegisterAddress);
    // The product is formed in 64 bits so that a large register number cannot wrap into the
    // window: in 32 bits, 0x40000001 * 4 would come out as 4 and pass the range check below.
    uint64_t offset = static_cast<uint64_t>(reg) * 4;
    uint64_t limit = PAX_SWQ_REGISTER_WINDOW;
    if ((reg & PAX_SWQ_BAR4_REGISTER) != 0) {
        // Without a private block or without the permission the global window is not mapped, so
        // the access is refused with a status of its own. Callers can thus tell a function that
        // lacks the window from a bad register number.
        if (p == nullptr || p->Bar4Enabled == 0) {
            PaxPrintDebugMessage(mask, "%s: ERROR: BAR4 is not enabled for this PEP.\n", name);
            return PAX_FEATURE_NOT_ENABLED_IN_HW;
        }
        // The flag bit just selects the window. It has to be removed before scaling, or it would
        // become part of the offset.
        const uint32_t number = reg & ~PAX_SWQ_BAR4_REGISTER;
        base = static_cast<uint8_t*>(adapter->SecondAddress);
        PaxPrintDebugMessage(mask,
                             write ? "Writing BAR4 register: BASE: 0x%016llx, OFFSET: 0x%016llx\n"
                                   : "Reading BAR4 register: BASE: 0x%016llx, OFFSET: 0x%016llx\n",
                             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(base)),
                             static_cast<unsigned long long>(number));
        // Register numbers are normally dword indexes, so number 0x3 lies at byte 0xC. With
        // sm_emulated set, the number is used as the byte offset unchanged. QuickAddress repeats
        // this rule, and the two must change together or the same register would land at different
        // addresses depending on the debug mask.
        offset = p->Hw.sm_emulated != 0 ? number : static_cast<uint64_t>(number) * 4;
        limit = PAX_SWQ_BAR4_WINDOW;
    } else {
        offset = static_cast<uint64_t>(reg) * 4;
    }
    // Both windows share this check, since base, offset and limit were switched together above.
    // The limit is a byte count, so the comparison comes after the scaling.
    if (offset >= limit) {
        PaxPrintDebugMessage(mask, "%s: ERROR: register offset out of band: 0x%08x.\n", name,
                             static_cast<uint32_t>(offset));
        return PAX_INVALID_MAC_REGISTER;
    }
    // The window may not be mapped, for example when its BAR had no address. Adding the offset to
    // a null base would give a small non-null pointer that looks usable, so the test is made on
    // the base.
    if (base == nullptr) return PAX_INVALID_MAC_REGISTER;
    *address = base + offset;
    return PAX_SUCCESS;
}

// The address of an access that nothing refuses and that prints nothing (a register inside the
// register BAR, or inside the global window of a function that may use it while no debug class
// of the access is selected); null for the whole way (Locate). A flash pass makes millions of
// accesses, nearly all through the global window: this way they build no debug line nobody reads
// and need no stack frame.
inline uint8_t* QuickAddress(PaxAdapterHandle handle, uint32_t reg, uint32_t mask) {
    // The adapter is read directly here, so the handle must belong to an existing adapter; null is
    // returned for a refused or logged access, not for a bad handle.
    const PaxAdapterStructure* adapter = Adapter(handle);
    if ((reg & PAX_SWQ_BAR4_REGISTER) == 0) {
        auto* base = static_cast<uint8_t*>(adapter->RegisterAddress);
        // The limit is divided by four instead of the register being multiplied, which keeps this
        // comparison in 32 bits. No debug mask is consulted on this branch because Locate prints
        // nothing for a register access that succeeds.
        if (reg >= PAX_SWQ_REGISTER_WINDOW / 4 || base == nullptr) return nullptr;
        return base + static_cast<uint64_t>(reg) * 4;
    }
    const auto* p = static_cast<const PaxSwqPrivateBlock*>(adapter->PrivateData);
    // If the access's debug class is selected, the caller is sent to Locate, which prints the base
    // and offset. Dropping the mask test would make global-window accesses vanish from the log.
    if (p == nullptr || p->Bar4Enabled == 0 || PaxDebugMessageSelected(mask)) return nullptr;
    const uint32_t number = reg & ~PAX_SWQ_BAR4_REGISTER;
    const uint64_t offset = p->Hw.sm_emulated != 0 ? number : static_cast<uint64_t>(number) * 4;
    auto* base = static_cast<uint8_t*>(adapter->SecondAddress);
    if (offset >= PAX_SWQ_BAR4_WINDOW || base == nullptr) return nullptr;
    return base + offset;
}

// Locate needs the address of a local variable, which would cost the inlining caller a stack
// frame. Keeping this path out of line leaves _PaxSwqReadMacRegister32 small. On failure the
// caller's value is left untouched, which is why callers in this module set theirs to zero first.
[[gnu::noinline]] PaxStatus ReadTheWholeWay(PaxAdapterHandle handle, uint32_t reg,
                                            uint32_t* value) {
    uint8_t* address = nullptr;
    const PaxStatus status = Locate(handle, reg, false, &address);
    if (status != PAX_SUCCESS) return status;
    *value = PaxMmioRead32(address);
    return PAX_SUCCESS;
}

// The write counterpart of ReadTheWholeWay, kept out of line for the same reason. Nothing reaches
// the device unless Locate has accepted the register.
[[gnu::noinline]] PaxStatus WriteTheWholeWay(PaxAdapterHandle handle, uint32_t reg,
                                             uint32_t value) {
    uint8_t* address = nullptr;
    const PaxStatus status = Locate(handle, reg, true, &address);
    if (status != PAX_SUCCESS) return status;
    PaxMmioWrite32(address, value);
    return PAX_SUCCESS;
}

}  // namespace

// ---- Windows -------------------------------------------------------------------------------

void _PaxSwqMapMemoryBar(PaxAdapterStructure* /*adapter*/, const PAX_DEVICE* device, uint32_t index,
                         uint32_t length, void** virtualField, uint64_t* physicalField) {
    // Index 0 is the register BAR and index 2 the window the module calls BAR4. A higher index
    // leaves both output fields as they were.
    if (index > 2) return;
    const uint64_t physical = PaxGetBarAddress(device, index, PAX_RESOURCE_MEMORY);
    *physicalField = physical;
    // A window that is already mapped is kept, since mapping it again would lose the only pointer
    // with which it can be unmapped. A zero physical address means the BAR is not there. In either
    // case, and when the mapping fails, there is no status: the caller learns the result by
    // looking at the virtual field.
    if (*virtualField != nullptr || physical == 0) return;
    void* mapped = nullptr;
    if (PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(physical),
                              static_cast<uint32_t>(physical >> 32), &length) == PAX_SUCCESS)
        *virtualField = mapped;
}

// Works like _PaxSwqMapMemoryBar for BAR index 1, but takes its length from _PaxSwqGetMsixBarSize
// and returns the virtual address. The result is null when the BAR is absent or the mapping fails.
void* _PaxSwqMapMsixBar(PaxAdapterStructure* adapter, const PAX_DEVICE* device) {
    adapter->MsixPhysicalAddress = PaxGetBarAddress(device, 1, PAX_RESOURCE_MEMORY);
    if (adapter->MsixPhysicalAddress != 0 && adapter->MsixAddress == nullptr) {
        uint32_t length = _PaxSwqGetMsixBarSize(adapter);
        void* mapped = nullptr;
        if (PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(adapter->MsixPhysicalAddress),
                                  static_cast<uint32_t>(adapter->MsixPhysicalAddress >> 32),
                                  &length) == PAX_SUCCESS)
            adapter->MsixAddress = mapped;
    }
    return adapter->MsixAddress;
}

// The feature query comes first, so _PaxSwqFillSupportedFeatures must already have run; the open
// calls the two in that order.
void _PaxSwqApplyDefaultConfigWord(PaxAdapterHandle handle) {
    if (PaxIsFeatureSupported(handle, 0x2000)) _PaxSetDefaultAdapterConfigWord(handle);
}

// ---- MAC type and slots -------------------------------------------------------------------

PaxMacType _PaxSwqGetMacTypeFromPci(const PCI_DEVICE* header) {
    if (header == nullptr) return 0;
    swq_hw hw{};
    hw.vendor_id = header->VendorId;
    hw.device_id = header->DeviceId;
    hw.revision_id = header->RevisionId;
    hw.subsystem_vendor_id = header->SubsystemVendorId;
    hw.subsystem_device_id = header->SubsystemId;
    if (swq_set_mac_type(&hw) != SWQ_SUCCESS) return 0;
    return MacTypeOf(hw.mac.type);
}

bool _PaxSwqIsDeviceSupported(const PCI_DEVICE* header) {
    return _PaxSwqGetMacTypeFromPci(header) != 0;
}

PaxMacType _PaxSwqGetMacTypeFromSharedCode(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqGetMacTypeFromSharedCode");
    // The type is preset to unknown because the result of swq_set_mac_type is not examined below.
    // If that call leaves the type alone, MacTypeOf still turns it into zero instead of reporting
    // a stale type. The preset also precedes the vendor check, so a foreign device leaves with an
    // unknown type as well.
    hw->mac.type = SWQ_MAC_TYPE_UNKNOWN;
    if (hw->vendor_id != PAX_VENDOR_ID) return 0;
    swq_set_mac_type(hw);
    return MacTypeOf(hw->mac.type);
}

bool _PaxSwqSetAdapterMacType(PaxAdapterStructure* adapter) {
    // A temporary hardware structure is used because the open runs this check before p->Hw is
    // filled in. It is freed before returning, so just MacType survives. When the allocation
    // fails, MacType keeps its former value and the false result alone tells the caller.
    auto* hw = static_cast<swq_hw*>(PaxAllocateMemory(sizeof(swq_hw), kFile, __LINE__));
    if (hw == nullptr) {
        PaxPrintDebugMessage(0x200000, "swq_hw mem allocation failed!");
        return false;
    }
    // The structure comes from a plain allocation, so it is cleared before the ID fields are set;
    // otherwise the shared code could see leftover memory in the fields not assigned here.
    std::memset(hw, 0, sizeof *hw);
    hw->device_id = adapter->DeviceId;
    hw->revision_id = adapter->RevisionId;
    hw->vendor_id = adapter->VendorId;
    hw->subsystem_device_id = adapter->SubsystemId;
    hw->subsystem_vendor_id = adapter->SubsystemVendorId;
    adapter->MacType = _PaxSwqGetMacTypeFromSharedCode(hw);
    PaxFreeAllocatedMemory(hw, kFile, __LINE__);
    return adapter->MacType != 0;
}

uint32_t _PaxSwqGetAdapterModuleNumber(PaxAdapterHandle /*handle*/) {
    return PAX_SWQ_MODULE_NUMBER;
}

namespace {

using SwqSlotRule = PaxSlotRule<PaxSwqSlotFacts>;

// The same slots for every function of the family, PF and VF alike, whatever the open flags.
// Slots left empty answer "Not Implemented" through the core.
// clang-format off
const SwqSlotRule kSwqSlotRules[] = {
    PAX_SLOT_RULE(InitializeAdapter, _PaxSwqInitializeAdapterSlot, nullptr),
    PAX_SLOT_RULE(ReleaseAdapter, _PaxSwqReleaseAdapter, nullptr),
    PAX_SLOT_RULE(StartAdapter, _PaxSwqStartAdapter, nullptr),
    PAX_SLOT_RULE(StopAdapter, _PaxSwqStopAdapter, nullptr),
    PAX_SLOT_RULE(ResetAdapter, _PaxSwqResetAdapter, nullptr),
    PAX_SLOT_RULE(SetFunctionPointers, _PaxSwqSetFunctionPointers, nullptr),
    PAX_SLOT_RULE(GetAdapterModuleNumber, _PaxSwqGetAdapterModuleNumber, nullptr),

    PAX_SLOT_RULE(GetAdapterMemoryAddress, _PaxSwqGetAdapterMemoryAddress, nullptr),
    PAX_SLOT_RULE(ReadMacRegister32, _PaxSwqReadMacRegister32, nullptr),
    PAX_SLOT_RULE(WriteMacRegister32, _PaxSwqWriteMacRegister32, nullptr),
    PAX_SLOT_RULE(GetMsixBarSize, _PaxSwqGetMsixBarSize, nullptr),
    PAX_SLOT_RULE(ReadMsixBar32, PaxGenericReadMsixBar32, nullptr),
    PAX_SLOT_RULE(WriteMsixBar32, PaxGenericWriteMsixBar32, nullptr),
    PAX_SLOT_RULE(GetMsixTableAddress, PaxGenericGetMsixTableAddress, nullptr),
    PAX_SLOT_RULE(GetInterruptCauseMask, _PaxSwqGetInterruptCauseMask, nullptr),
    PAX_SLOT_RULE(GetHostInterfaceByte, _PaxSwqGetCachedPepNumber, nullptr),
    PAX_SLOT_RULE(GetPepNumber, _PaxSwqGetPepNumber, nullptr),

    PAX_SLOT_RULE(GetFlashId, _PaxSwqGetFlashId, nullptr),
    PAX_SLOT_RULE(GetFlashSize, _PaxSwqGetFlashSize, nullptr),
    PAX_SLOT_RULE(GetFlashInfo, _PaxSwqGetFlashInfo, nullptr),
    PAX_SLOT_RULE(AcquireFlashOwnership, _PaxSwqAcquireFlashOwnership, nullptr),
    PAX_SLOT_RULE(ReleaseFlashOwnership, _PaxSwqReleaseFlashOwnership, nullptr),
    PAX_SLOT_RULE(FlashWriteEnable, _PaxSwqFlashWriteEnable, nullptr),
    PAX_SLOT_RULE(FlashWriteDisable, _PaxSwqFlashWriteDisable, nullptr),
    PAX_SLOT_RULE(SerialFlashWriteStatusRegister, _PaxSwqWriteStatusRegister, nullptr),
    PAX_SLOT_RULE(ReadFlash32, _PaxSwqReadFlash32, nullptr),
    PAX_SLOT_RULE(ReadFlash16, _PaxSwqReadFlash16, nullptr),
    PAX_SLOT_RULE(ReadFlash8, _PaxSwqReadFlash8, nullptr),
    PAX_SLOT_RULE(ReadFlashImage, _PaxSwqReadFlashImage, nullptr),
    PAX_SLOT_RULE(WriteFlash32, _PaxSwqWriteFlash32, nullptr),
    PAX_SLOT_RULE(WriteFlash16, _PaxSwqWriteFlash16, nullptr),
    PAX_SLOT_RULE(WriteFlash8, _PaxSwqWriteFlash8, nullptr),
    PAX_SLOT_RULE(EraseFlashImage, _PaxSwqEraseFlashImage, nullptr),
    PAX_SLOT_RULE(EraseFlashRegion, _PaxSwqEraseFlashRegion, nullptr),
    PAX_SLOT_RULE(WriteFlashRegion, _PaxSwqWriteFlashRegion, nullptr),
    PAX_SLOT_RULE(WriteFlashRegionEx, _PaxSwqWriteFlashRegionEx, nullptr),
    PAX_SLOT_RULE(VerifyFlash, PaxGenericVerifyFlash, nullptr),
    PAX_SLOT_RULE(ReadETrackId, _PaxSwqReadETrackId, nullptr),
    PAX_SLOT_RULE(WriteETrackId, _PaxSwqWriteETrackId, nullptr),
    PAX_SLOT_RULE(GetNvmVersionString, _PaxSwqGetNvmVersionString, nullptr),

    PAX_SLOT_RULE(ResetLink, _PaxSwqResetLink, nullptr),
    PAX_SLOT_RULE(GetLinkState, _PaxSwqGetLinkState, nullptr),
    PAX_SLOT_RULE(GetLinkSettings, _PaxSwqGetLinkSettings, nullptr),
    PAX_SLOT_RULE(GetLinkCapabilities, _PaxSwqGetLinkCapabilities, nullptr),
    PAX_SLOT_RULE(HasLinkChanged, _PaxSwqHasLinkChanged, nullptr),
    PAX_SLOT_RULE(GetLinkMode, _PaxSwqGetLinkMode, nullptr),
    PAX_SLOT_RULE(SetLinkMode, _PaxSwqSetLinkMode, nullptr),
    PAX_SLOT_RULE(GetSupportedLinkMode, _PaxSwqGetSupportedLinkMode, nullptr),
    PAX_SLOT_RULE(GetMediaType, _PaxSwqGetMediaType, nullptr),

    PAX_SLOT_RULE(FillSupportedFeatures, _PaxSwqFillSupportedFeatures, nullptr),
    PAX_SLOT_RULE(SetEnabledFeatures, _PaxSwqSetEnabledFeatures, nullptr),
    PAX_SLOT_RULE(HasFeature20000, _PaxSwqHasFeature20000, nullptr),
    PAX_SLOT_RULE(IsVlanEnabled, _PaxSwqIsVlanEnabled, nullptr),
    PAX_SLOT_RULE(SetVlanFiltering, _PaxSwqSetVlanFiltering, nullptr),
    PAX_SLOT_RULE(GetRssHwSpecs, _PaxSwqGetRssHwSpecs, nullptr),
    PAX_SLOT_RULE(GetRssRedirectionEntry, _PaxSwqGetRssRedirectionEntry, nullptr),
    PAX_SLOT_RULE(SetOffloadSettings, _PaxSwqSetTransmitOffload, nullptr),
    PAX_SLOT_RULE(GetAdapterStatistics, _PaxSwqGetAdapterStatistics, nullptr),
    PAX_SLOT_RULE(ClearAdapterStatistics, _PaxSwqClearAdapterStatistics, nullptr),
    PAX_SLOT_RULE(SetMacAddressFilter, _PaxSwqSetMacAddressFilter, nullptr),
    PAX_SLOT_RULE(SetInterrupts, _PaxSwqSetInterrupts, nullptr),
    PAX_SLOT_RULE(GetPhyId, _PaxSwqGetPhyId, nullptr),
    PAX_SLOT_RULE(ResetPhy, _PaxSwqResetPhy, nullptr),
    PAX_SLOT_RULE(SetPromiscuousMode, _PaxSwqSetPromiscuousMode, nullptr),

    PAX_SLOT_RULE(AllocateTransmitResources, _PaxSwqAllocateTransmitResources, nullptr),
    PAX_SLOT_RULE(AllocateAllReceiveResources, _PaxSwqAllocateAllReceiveResources, nullptr),
    PAX_SLOT_RULE(FreeTransmitResources, _PaxSwqFreeTransmitResources, nullptr),
    PAX_SLOT_RULE(FreeReceiveResources, _PaxSwqFreeReceiveResources, nullptr),
    PAX_SLOT_RULE(DisableRxQueue, _PaxSwqDisableRxQueue, nullptr),
    PAX_SLOT_RULE(SetTransmitUnit, _PaxSwqSetTransmitUnit, nullptr),
    PAX_SLOT_RULE(SetReceiveUnit, _PaxSwqSetReceiveUnit, nullptr),
    PAX_SLOT_RULE(GetTransmitResourceCountOnQueue, _PaxSwqGetTransmitResourceCountOnQueue, nullptr),
    PAX_SLOT_RULE(GetReceiveResourceCountOnQueue, _PaxSwqGetReceiveResourceCountOnQueue, nullptr),
    PAX_SLOT_RULE(GetTxMode, _PaxSwqGetTxMode, nullptr),
    PAX_SLOT_RULE(SetTxMode, _PaxSwqSetTxMode, nullptr),
    PAX_SLOT_RULE(SetRxDescriptorType, _PaxSwqSetRxDescriptorType, nullptr),
    PAX_SLOT_RULE(GetRxDescriptorType, _PaxSwqGetRxDescriptorType, nullptr),
    PAX_SLOT_RULE(SetResourceCalculationMethod, _PaxSwqSetResourceCalculationMethod, nullptr),
    PAX_SLOT_RULE(GetSupportedResourceCalculationMethods, _PaxSwqGetSupportedResourceCalculationMethods, nullptr),
    PAX_SLOT_RULE(GetCurrentReceiveQueueInfo, _PaxSwqGetCurrentReceiveQueueInfo, nullptr),
    PAX_SLOT_RULE(GetReceiveQueueInfo, _PaxSwqGetReceiveQueueInfo, nullptr),
    PAX_SLOT_RULE(GetCurrentTransmitQueueInfo, _PaxSwqGetCurrentTransmitQueueInfo, nullptr),
    PAX_SLOT_RULE(GetTransmitQueueInfo, _PaxSwqGetTransmitQueueInfo, nullptr),
    PAX_SLOT_RULE(SetCurrentTxQueue, _PaxSwqSetCurrentTxQueue, nullptr),
    PAX_SLOT_RULE(SetCurrentRxQueue, _PaxSwqSetCurrentRxQueue, nullptr),
    PAX_SLOT_RULE(GetCurrentTransmitQueue, _PaxSwqGetCurrentTransmitQueue, nullptr),
    PAX_SLOT_RULE(GetCurrentReceiveQueue, _PaxSwqGetCurrentReceiveQueue, nullptr),
    PAX_SLOT_RULE(GetTransmitQueueCount, _PaxSwqGetTransmitQueueCount, nullptr),
    PAX_SLOT_RULE(GetReceiveQueueCount, _PaxSwqGetReceiveQueueCount, nullptr),
    PAX_SLOT_RULE(IsQueueEnabled, _PaxSwqIsQueueEnabled, nullptr),
    PAX_SLOT_RULE(GetTransmitRingSize, _PaxSwqGetTransmitRingSize, nullptr),
    PAX_SLOT_RULE(GetReceiveRingSize, _PaxSwqGetReceiveRingSize, nullptr),
    PAX_SLOT_RULE(GetTransmitDescriptorCountOnQueue, _PaxSwqGetTransmitDescriptorCountOnQueue, nullptr),
    PAX_SLOT_RULE(UpdatePacketCounts, _PaxSwqUpdatePacketCounts, nullptr),
    PAX_SLOT_RULE(TransmitDataOnQueue, _PaxSwqTransmitDataOnQueue, nullptr),
    PAX_SLOT_RULE(TransmitDataOnQueueAndConfirm, _PaxSwqTransmitDataOnQueueAndConfirm, nullptr),
    PAX_SLOT_RULE(TransmitDataAndDescriptorOnQueueAndConfirm, _PaxSwqTransmitDataAndDescriptorOnQueueAndConfirm, nullptr),
    PAX_SLOT_RULE(TransmitDescriptorOnQueue, _PaxSwqTransmitDescriptorOnQueue, nullptr),
    PAX_SLOT_RULE(TransmitDataAndDescriptorOnQueue, _PaxSwqTransmitDataAndDescriptorOnQueue, nullptr),
    PAX_SLOT_RULE(ReceiveDataOnQueue, _PaxSwqReceiveDataOnQueue, nullptr),
    PAX_SLOT_RULE(ReceiveDataAndDescriptorOnQueue, _PaxSwqReceiveDataAndDescriptorOnQueue, nullptr),
    PAX_SLOT_RULE(LoadPackets, _PaxSwqLoadPackets, nullptr),
    PAX_SLOT_RULE(TransmitPackets, _PaxSwqTransmitPackets, nullptr),
    PAX_SLOT_RULE(GetMaximumFrameSize, _PaxSwqGetMaximumFrameSize, nullptr),
    PAX_SLOT_RULE(SetStoreBadPacket, _PaxSwqSetStoreBadPacket, nullptr),
    PAX_SLOT_RULE(GetHwStatFailures, _PaxSwqGetHwStatFailures, nullptr),

    PAX_SLOT_RULE(ReadAdapterMacAddress, _PaxSwqReadAdapterMacAddress, nullptr),

    PAX_SLOT_RULE(IsFlashModuleSupported, _PaxSwqIsFlashModuleSupported, nullptr),
    PAX_SLOT_RULE(GetFlashModuleSize, _PaxSwqGetFlashModuleSize, nullptr),
    PAX_SLOT_RULE(GetFlashModuleSizeFromBuffer, _PaxSwqGetFlashModuleSizeFromBuffer, nullptr),
    PAX_SLOT_RULE(GetModuleFromComboImage, _PaxSwqGetModuleFromComboImage, nullptr),
    PAX_SLOT_RULE(GetFlashModulePointer, _PaxSwqGetFlashModulePointer, nullptr),
    PAX_SLOT_RULE(GetFlashModuleOffset, _PaxSwqGetFlashModuleOffset, nullptr),
    PAX_SLOT_RULE(ReadFlashModule, _PaxSwqReadFlashModule, nullptr),
    PAX_SLOT_RULE(UpdateFlashModuleChecksum, _PaxSwqUpdateFlashModuleChecksum, nullptr),
    PAX_SLOT_RULE(UpdateEepromChecksum, _PaxSwqUpdateAllModuleChecksums, nullptr),
    PAX_SLOT_RULE(ValidateEepromChecksum, _PaxSwqValidateModuleChecksums, nullptr),

    PAX_SLOT_RULE(UpdateFlashModule, _PaxSwqUpdateFlashModule, nullptr),
    PAX_SLOT_RULE(WriteSharedFlashImageEx, _PaxSwqWriteSharedFlashImageEx, nullptr),
    PAX_SLOT_RULE(WriteFlashImage, _PaxSwqWriteFlashImage, nullptr),
    PAX_SLOT_RULE(WriteFlashImageEx, _PaxSwqWriteFlashImageEx, nullptr),
    PAX_SLOT_RULE(VerifyNvm, _PaxSwqVerifyNvm, nullptr),
    PAX_SLOT_RULE(VerifyNvmModule, _PaxSwqVerifyNvmModule, nullptr),
    PAX_SLOT_RULE(ValidateImageForUpdate, _PaxSwqValidateImageForUpdate, nullptr),
};
// clang-format on

}  // namespace

// Kept apart from _PaxSwqSetFunctionPointers so that a slot table can be filled from a set of
// facts without an adapter handle.
void _PaxSwqApplySlotRules(const PaxSwqSlotFacts& facts, PaxDispatchSlots* slots) {
    _PaxApplySlotRules(kSwqSlotRules, facts, slots);
}

// Fills the dispatch slots from kSwqSlotRules and hands the same handle back. It dereferences the
// adapter without a check, so the handle must be valid. No hardware is touched, so it can run
// before the windows are mapped.
PaxAdapterHandle _PaxSwqSetFunctionPointers(PaxAdapterHandle handle, uint32_t flags) {
    PaxSwqSlotFacts facts{};
    facts.Flags = flags;
    _PaxSwqApplySlotRules(facts, &Adapter(handle)->Slots);

    // The private operation that names where the ETrack id lies.
    PaxDevicePrivateTable* table = Adapter(handle)->PrivateTable;
    if (table != nullptr) table->GetFamilyValue = _PaxSwqGetETrackIdOffset;
    return handle;
}

// ---- Open and release ---------------------------------------------------------------------

PaxStatus _PaxSwqInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                   PaxAdapterHandle* handle, uint32_t flags) {
    const uint32_t word = location.LocationWord;
    PaxPrintDebugMessage(0x10200, "_PaxSwqInitializeAdapter %d:%d.%d flags=0x%08x\n",
                         PaxLocationBus(word), PaxLocationDevice(word), PaxLocationFunction(word),
                         flags);
    // The arguments are checked before anything is allocated, so these early returns have nothing
    // to undo. From the private block onwards, failures must leave through the fail helper
    // instead.
    if (handle == nullptr || device == nullptr) {
        PaxPrintDebugMessage(kInitMask, "Error: Invalid parameters.\n");
        return PAX_INVALID_PARAMETER;
    }
    PaxPrintDebugMessage(kInitMask, "  DeviceInfo      = 0x%p\n", static_cast<const void*>(device));
    PaxPrintDebugMessage(kInitMask, "  Handle          = 0x%p\n", static_cast<void*>(handle));
    PaxPrintDebugMessage(kInitMask, "  InitFlags       = 0x%08X\n", flags);
    if (!PAX_VALID_HANDLE(*handle)) {
        PaxPrintDebugMessage(kInitMask, "Invalid adapter handle\n");
        return PAX_INVALID_ADAPTER_HANDLE;
    }
    PaxAdapterStructure* adapter = Adapter(*handle);
    // Registers are reached here through mapped memory windows alone, so a caller asking for I/O
    // port or configuration-space access is refused rather than silently given another access
    // method.
    if ((flags & (PAX_INIT_IO_PORT_REGISTERS | PAX_INIT_CONFIG_SPACE_REGISTERS)) != 0) {
        PaxPrintDebugMessage(kInitMask, "Invalid init options - SWQ does not support IO mode\n");
        return PAX_INVALID_PARAMETER;
    }
    auto* p = static_cast<PaxSwqPrivateBlock*>(
        PaxAllocateMemory(sizeof(PaxSwqPrivateBlock), kFile, __LINE__));
    if (p == nullptr) {
        PaxPrintDebugMessage(kInitMask, "Failed to allocate memory for AdapterInterface\n");
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    // Later steps count on the zeroes: Bar4Enabled of 0 keeps the global window closed until it is
    // mapped, null queue pointers let FreeBlock run at any stage, and sm_emulated of 0 selects the
    // normal times-four scaling.
    std::memset(p, 0, sizeof *p);
    // Zero cannot stand for a missing number, because a VPD field holding the digit 0 yields PEP
    // 0. The block therefore starts with a separate marker, which _PaxSwqGetCachedPepNumber
    // recognises.
    p->PepNumber = PAX_SWQ_PEP_UNKNOWN;
    adapter->PrivateData = p;
    // Every failure from here gives back what the open made: the core releases nothing of a
    // failed open, so windows left mapped here would stay mapped for good.
    auto fail = [&](PaxStatus status) {
        // Freeing the block also clears PrivateData. Without that, a later open through
        // _PaxSwqInitializeAdapterSlot would take the failed adapter for an open one and return
        // success.
        UnmapAll(adapter);
        FreeBlock(adapter);
        return status;
    };
    // The device is identified before its command register is changed or a window is mapped, so an
    // unsupported device is left alone.
    if (!_PaxSwqSetAdapterMacType(adapter)) {
        PaxPrintDebugMessage(kInitMask, "Device appears to be a non-supported SWQ device\n");
        return fail(PAX_ADAPTER_INIT_FAILED);
    }
    // This has to precede the mapping and the first register read in _PaxSwqIsBar4Enabled, since a
    // PCI function answers memory accesses just while its command register enables them.
    if ((flags & PAX_INIT_SETUP_PCI_COMMAND) != 0) {
        PaxPrintDebugMessage(kInitMask, "Setting up command register through PCI\n");
        PaxEnablePciDevice(&location, true);
    }
    _PaxSwqMapMemoryBar(adapter, device, 0, PAX_SWQ_REGISTER_WINDOW, &adapter->RegisterAddress,
                        &adapter->RegisterPhysicalAddress);
    PaxPrintDebugMessage(kInitMask, "Hardware physical address: 0x%08x'%08x\n",
                         static_cast<uint32_t>(adapter->RegisterPhysicalAddress >> 32),
                         static_cast<uint32_t>(adapter->RegisterPhysicalAddress));
    _PaxSwqMapMsixBar(adapter, device);
    // The register window is the one mapping the open cannot do without. A missing MSI-X window is
    // tolerated, and so is a missing global window, which is recorded through Bar4Enabled.
    if (adapter->RegisterAddress == nullptr) {
        PaxPrintDebugMessage(kInitMask, "Device could not get mapped memory address\n");
        return fail(PAX_ADAPTER_INIT_FAILED);
    }
    // The slots are filled before the steps below that go through the core, such as
    // PaxGetPepNumber, PaxSetTxMode and PaxReadMacRegister32. An empty slot would make those calls
    // answer that they are not implemented.
    _PaxSwqSetFunctionPointers(*handle, flags);
    // The permission bit sits in the register BAR, so it can be read although Bar4Enabled is still
    // 0. The window is mapped just for a function that holds the permission.
    if (_PaxSwqIsBar4Enabled(*handle)) {
        _PaxSwqMapMemoryBar(adapter, device, 2, PAX_SWQ_BAR4_WINDOW, &adapter->SecondAddress,
                            &adapter->SecondPhysicalAddress);
        // The flag stands for both conditions together: permission granted and window mapped. A
        // granted permission with a failed mapping counts as not enabled, and the open carries on
        // without the global window.
        p->Bar4Enabled = adapter->SecondAddress != nullptr ? 1 : 0;
    }
    PaxPrintDebugMessage(
        kReadMask, "BAR4: Physical = 0x%016llx, Virtual = 0x%016llx\n",
        static_cast<unsigned long long>(adapter->SecondPhysicalAddress),
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(adapter->SecondAddress)));
    adapter->EepromInfo = {};
    adapter->EepromInfo.Kind = 3;
    adapter->Flash = {};
    // The flash is reached only through the global window, so that window is the function's
    // flash window: without its address the flash would count as absent and no flash test run.
    if (p->Bar4Enabled != 0) adapter->Flash.FlashBarAddress = adapter->SecondPhysicalAddress;
    // Needs both the caller's request and an open global window. It runs before the shared code's
    // structure is filled in, so it must not depend on p->Hw beyond its zeroed state.
    if ((flags & PAX_INIT_FLASH) != 0 && p->Bar4Enabled != 0) {
        PaxPrintDebugMessage(0x80200, "Determining FLASH information\n");
        _PaxSwqGetFlashInformation(*handle);
    }

    // The structure is cleared and filled again from the adapter's own IDs, then kept in the
    // private block for the adapter's whole life; start, stop and reset all pass it to the shared
    // code. The register address and handle must be in place before swq_init_shared_code is
    // called.
    swq_hw& hw = p->Hw;
    hw = {};
    hw.hw_addr = adapter->RegisterAddress;
    hw.back = *handle;
    hw.device_id = adapter->DeviceId;
    hw.vendor_id = adapter->VendorId;
    hw.subsystem_device_id = adapter->SubsystemId;
    hw.subsystem_vendor_id = adapter->SubsystemVendorId;
    hw.revision_id = adapter->RevisionId;
    const int32_t shared = swq_init_shared_code(&hw);
    if (shared != SWQ_SUCCESS) {
        PaxPrintDebugMessage(kInitMask, "Failed to init Shared Code. Status: 0x%08x\n",
                             static_cast<uint32_t>(shared));
        return fail(PAX_ADAPTER_INIT_FAILED);
    }
    // Set after the shared code's initialisation so that this count replaces whatever that call
    // left there. It matches the number of queue structures allocated below.
    hw.mac.max_queues = PAX_SWQ_QUEUE_COUNT;
    if (swq_get_bus_info(&hw) != SWQ_SUCCESS) {
        PaxPrintDebugMessage(kInitMask, "Failed to get bus information\n");
        return fail(PAX_ADAPTER_INIT_FAILED);
    }
    uint32_t pep = PAX_SWQ_PEP_UNKNOWN;
    // An unreadable PEP number does not fail the open. The marker is stored instead, and
    // _PaxSwqGetCachedPepNumber then reports the feature as unsupported.
    if (PaxGetPepNumber(*handle, &pep) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kInitMask, "Unable to read PEP number\n");
        pep = PAX_SWQ_PEP_UNKNOWN;
    }
    p->PepNumber = static_cast<uint8_t>(pep);
    // Queues, link defaults and features are set up just for a caller that will transmit or
    // receive. Other opens, for instance for flash work, keep null queue arrays and zero queue
    // counts.
    if ((flags & PAX_INIT_TRANSMIT_RECEIVE) != 0) {
        _PaxSwqSetDefaultLinkSettings(*handle, &adapter->LinkSettings);
        p->TxQueueCount = PAX_SWQ_QUEUE_COUNT;
        p->RxQueueCount = PAX_SWQ_QUEUE_COUNT;
        PaxPrintDebugMessage(kInitMask, "Queue Counts: Tx = %d, Rx = %d\n", p->TxQueueCount,
                             p->RxQueueCount);
        p->TxQueues = static_cast<PaxSwqTxQueue*>(
            PaxAllocateMemory(PAX_SWQ_QUEUE_COUNT * sizeof(PaxSwqTxQueue), kFile, __LINE__));
        p->RxQueues = static_cast<PaxSwqRxQueue*>(
            PaxAllocateMemory(PAX_SWQ_QUEUE_COUNT * sizeof(PaxSwqRxQueue), kFile, __LINE__));
        // The two allocations are tested together because fail releases whichever one succeeded.
        // The arrays are cleared only after this test, so neither memset can be given a null
        // pointer.
        if (p->TxQueues == nullptr || p->RxQueues == nullptr) {
            PaxPrintDebugMessage(kInitMask,
                                 "Error: allocating memory for Tx/Rx control structures\n");
            return fail(PAX_RESOURCE_ALLOCATION_FAILED);
        }
        std::memset(p->TxQueues, 0, PAX_SWQ_QUEUE_COUNT * sizeof(PaxSwqTxQueue));
        std::memset(p->RxQueues, 0, PAX_SWQ_QUEUE_COUNT * sizeof(PaxSwqRxQueue));
        const uint32_t largest = PaxGetMaxDmaBufferSize();
        // Takes the smaller of the system's largest DMA buffer and the module's own maximum, so
        // neither limit is exceeded.
        adapter->MaximumDmaBufferSize = largest < PAX_SWQ_MAX_BUFFER ? largest : PAX_SWQ_MAX_BUFFER;
        // The order matters: the features are filled in first, because the default configuration
        // word is applied just when the adapter reports the feature it depends on.
        _PaxSwqFillSupportedFeatures(*handle);
        _PaxSwqApplyDefaultConfigWord(*handle);
        PaxSetTxMode(*handle, PAX_SWQ_TX_MODE_PULL);
        // Opened, not started: the first start makes and programs the queues. (The core leaves
        // the flag clear, which would make that start pass over them.)
        adapter->Stopped = 1;
        if (p->Bar4Enabled != 0) {
            uint32_t value = 0;
            // Bit 3 clear means no host has claimed the switch yet. The first write clears bit 2
            // while bit 3 is still clear, and the second sets bit 3: a value of 0x17 is written as
            // 0x13 and then as 0x1B. Later opens find bit 3 set and leave the register alone, so
            // the sequence is not repeated under a host already running.
            if (PaxReadMacRegister32(*handle, kRegGlobalControl, &value) == PAX_SUCCESS &&
                (value & 0x8) == 0) {
                PaxWriteMacRegister32(*handle, kRegGlobalControl, value & ~0x4u);
                PaxWriteMacRegister32(*handle, kRegGlobalControl, (value & ~0x4u) | 0x8);
            }
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqInitializeAdapterSlot(PaxAdapterHandle handle, uint32_t flags) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    // An adapter that holds its private block is open already: opening it again would lose
    // the block and its mapped windows.
    PaxAdapterStructure* adapter = Adapter(handle);
    // The flags are not compared here, so opening an adapter again with different flags succeeds
    // without applying them. To change them, the adapter has to be released first.
    if (adapter->PrivateData != nullptr) return PAX_SUCCESS;
    PAX_DEVICE device{};
    const PaxStatus status = PaxGetDeviceInformation(adapter->Location, &device);
    if (status != PAX_SUCCESS) return status;
    // The open takes a pointer to the handle but just reads through it, so the address of this
    // parameter is enough.
    return _PaxSwqInitializeAdapter(adapter->Location, &device, &handle, flags);
}

// Takes the open apart in reverse. The hardware is stopped while its registers are still mapped,
// the rings are freed while the private block still describes them, and the block goes last.
// Moving UnmapAll or FreeBlock forward would take away what the earlier steps work with.
PaxStatus _PaxSwqReleaseAdapter(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    const uint32_t word = adapter->Location.LocationWord;
    PaxPrintDebugMessage(kEntryMask, "_PaxSwqReleaseAdapter %d:%d.%d flags=0x%08x\n",
                         PaxLocationBus(word), PaxLocationDevice(word), PaxLocationFunction(word),
                         adapter->InitFlags);
    // An adapter opened without transmit and receive has no queues and never started the hardware,
    // so it goes straight to unmapping.
    if ((adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) != 0) {
        _PaxSwqStopAdapter(handle);
        PaxPrintDebugMessage(kReleaseMask, "Freeing tx/rx resources\n");
        _PaxSwqFreeTransmitResources(handle);
        _PaxSwqFreeReceiveResources(handle);
    }
    UnmapAll(adapter);
    PaxPrintDebugMessage(kReleaseMask, "Freeing Adapter Interface\n");
    FreeBlock(adapter);
    return PAX_SUCCESS;
}

// ---- Start, stop and reset ----------------------------------------------------------------

PaxStatus _PaxSwqStartAdapter(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqStartAdapter");
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxSwqPrivateBlock* p = _PaxSwqPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus status = PAX_SUCCESS;
    // Stopped is the gate for the bring-up. On a running adapter the whole block is passed over
    // and just the transmit mode check at the end takes effect, so calling start twice does not
    // allocate the rings twice.
    if (adapter->Stopped != 0) {
        if ((adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) != 0) {
            const int32_t started = swq_start_hw(&p->Hw);
            if (started != SWQ_SUCCESS) {
                PaxPrintDebugMessage(0x200, "ERROR: Failed to start HW: %d\n", started);
                return PAX_ADAPTER_INIT_FAILED;
            }
            uint32_t control = 0;
            // Read, modify and write, so that bit 7 is added while the other bits of the register
            // keep their values.
            PaxReadMacRegister32(handle, kRegStartControl, &control);
            PaxWriteMacRegister32(handle, kRegStartControl, control | 0x80);
            PaxPrintDebugMessage(0x200, "Setting VLAN_TABLE registers\n");
            // 128 words of 32 bits make 4096 bits, one for each value of the 12-bit VLAN ID, and
            // all are set. The words run from register 0x14000 to 0x1407F, which are byte offsets
            // 0x50000 to 0x501FC in the register BAR.
            for (uint32_t w = 0; w < kVlanTableWords; ++w)
                PaxWriteMacRegister32(handle, kRegVlanTable + w, 0xFFFFFFFF);
            const char* name = "_PaxSwqStartAdapter";
            // The rings must exist before _PaxSwqSetupTxRxResources writes their locations to the
            // hardware, hence allocation of both sides first. An error return anywhere in this
            // sequence leaves Stopped at 1, so the next start goes through the bring-up from the
            // beginning.
            status = _PaxSwqAllocateTransmitResources(handle, 0xFFFFFFFF, 0);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kStartStopMask, "%s: ERROR: failed to allocate TX resources\n",
                                     name);
                return status;
            }
            status = _PaxSwqAllocateAllReceiveResources(handle, 0xFFFFFFFF, 0);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kStartStopMask, "%s: ERROR: failed to allocate RX resources\n",
                                     name);
                return status;
            }
            PaxPrintDebugMessage(kStartStopMask,
                                 "Setting up tx/rx resources and programming HW descriptor ring "
                                 "locations\n");
            status = _PaxSwqSetupTxRxResources(handle);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kStartStopMask,
                                     "%s: ERROR: failed to setup TX and RX resources\n", name);
                return status;
            }
        } else {
            PaxPrintDebugMessage(kStartStopMask,
                                 "PaxSwqStartAdapter: Skipping TX/RX register setup.\n");
        }
        // Reached with or without transmit and receive, but just after the bring-up has succeeded.
        // An open without queues thus also counts as started.
        adapter->Stopped = 0;
    }
    // A transmit mode chosen since the queues were set up reaches them now.
    const uint32_t mode = PaxGetTxMode(handle);
    // Queue 0 stands for all queues, since the mode is applied to them together. Comparing first
    // avoids touching the queues when nothing has changed. This also runs on an adapter that was
    // already started, so a start call is enough to bring a new mode into force.
    if (mode != _PaxSwqGetQueueTxMode(handle, 0))
        status = _PaxSwqSetTxModeInAllQueues(handle, mode);
    return status;
}

PaxStatus _PaxSwqStopAdapter(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqStopAdapter");
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxSwqPrivateBlock* p = _PaxSwqPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    // Without transmit and receive the hardware was never started through this module, so there is
    // nothing to stop and the call succeeds without changing Stopped.
    if ((adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) == 0) return PAX_SUCCESS;
    const int32_t stopped = swq_stop_hw(&p->Hw);
    if (stopped != SWQ_SUCCESS) {
        PaxPrintDebugMessage(kStartStopMask, "%s: ERROR: Failed to stop HW: %d\n",
                             "_PaxSwqStopAdapter", stopped);
        return PAX_ADAPTER_STOP_FAILED;
    }
    // Set only after the shared code confirms the stop. After a failed stop the flag keeps its
    // value, so a following start does not set up rings again under hardware that may still be
    // using them.
    adapter->Stopped = 1;
    return PAX_SUCCESS;
}

// Runs stop, buffer reset, link reset, hardware reset and start in that order, and returns at the
// first failure without undoing the earlier steps. A failure after the stop therefore leaves the
// adapter down, and the caller has to start or reset it again.
PaxStatus _PaxSwqResetAdapter(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(0x10800, "Entering %s\n", "_PaxSwqResetAdapter");
    PaxSwqPrivateBlock* p = _PaxSwqPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus status = PaxStopAdapter(handle);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kStartStopMask, "%s: ERROR: Failed to stop adapter: %d\n",
                             "_PaxSwqResetAdapter", status);
        return status;
    }
    // The transmit buffers are reset after the stop, when the hardware no longer works on them,
    // and before the restart.
    _PaxResetTransmitBuffers(handle);
    PaxAdapterStructure* adapter = Adapter(handle);
    // The adapter's own link settings are handed to the default filler, so a reset brings the link
    // up with defaults and not with settings a caller chose earlier.
    _PaxSwqSetDefaultLinkSettings(handle, &adapter->LinkSettings);
    status = PaxResetLink(handle, &adapter->LinkSettings, nullptr);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kStartStopMask, "%s: ERROR: Failed to reset link: %d\n",
                             "_PaxSwqResetAdapter", status);
        return status;
    }
    const int32_t reset = swq_reset_hw(&p->Hw);
    if (reset != SWQ_SUCCESS) {
        PaxPrintDebugMessage(kStartStopMask, "%s: ERROR: Failed to reset HW: %d\n",
                             "_PaxSwqResetAdapter", reset);
        return PAX_ADAPTER_RESET_FAILED;
    }
    // Cleared before the restart so that the adapter does not look started while it is being
    // brought up. The stop has already set Stopped for an adapter that transmits or receives,
    // which makes _PaxSwqStartAdapter run its full bring-up.
    adapter->Started = 0;
    return PaxStartAdapter(handle);
}

// ---- Registers and windows ----------------------------------------------------------------

PaxSwqPrivateBlock* _PaxSwqPrivateOf(PaxAdapterHandle handle) {
    // Returns null both for a handle without an adapter and for an adapter that is not open.
    // Callers test for null and commonly answer with PAX_INVALID_ADAPTER_HANDLE.
    PaxAdapterStructure* adapter = Adapter(handle);
    return adapter == nullptr ? nullptr : static_cast<PaxSwqPrivateBlock*>(adapter->PrivateData);
}

// A register number with PAX_SWQ_BAR4_REGISTER set goes to the global window and any other to the
// register BAR. QuickAddress handles the common case; its null result is not yet an error but
// sends the access to the slower path, which finds the exact status or prints the debug line.
PaxStatus _PaxSwqReadMacRegister32(PaxAdapterHandle handle, uint32_t reg, uint32_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint8_t* address = QuickAddress(handle, reg, kReadMask);
    if (address == nullptr) return ReadTheWholeWay(handle, reg, value);
    *value = PaxMmioRead32(address);
    return PAX_SUCCESS;
}

// Chooses its path as the read does, but with the write debug class, so tracing writes does not
// slow down reads.
PaxStatus _PaxSwqWriteMacRegister32(PaxAdapterHandle handle, uint32_t reg, uint32_t value) {
    uint8_t* address = QuickAddress(handle, reg, kWriteMask);
    if (address == nullptr) return WriteTheWholeWay(handle, reg, value);
    PaxMmioWrite32(address, value);
    return PAX_SUCCESS;
}

// Calls the module's own read function rather than the core's, so it works whether or not the
// slots are filled. A failed read counts as no permission, which keeps the global window closed
// when in doubt.
bool _PaxSwqIsBar4Enabled(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqIsBar4Enabled");
    uint32_t value = 0;
    if (_PaxSwqReadMacRegister32(handle, kRegBar4Permission, &value) == PAX_SUCCESS &&
        (value & kBar4PermissionBit) != 0) {
        PaxPrintDebugMessage(0x10200,
                             "BAR4 access ENABLED, this PEP has access to all RRC registers.\n");
        return true;
    }
    PaxPrintDebugMessage(0x10200, "BAR4 is NOT enabled for this PEP.\n");
    return false;
}

void* _PaxSwqGetAdapterMemoryAddress(PaxAdapterHandle handle, uint64_t* physicalAddress) {
    // The output is zeroed before the adapter lookup, so a caller that ignores a null result does
    // not go on with an old physical address.
    if (physicalAddress != nullptr) *physicalAddress = 0;
    PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter == nullptr) return nullptr;
    if (physicalAddress != nullptr) *physicalAddress = adapter->RegisterPhysicalAddress;
    return adapter->RegisterAddress;
}

// UnmapAll uses the same constant directly. If this size ever came to depend on the adapter, the
// unmap length there would have to follow it.
uint32_t _PaxSwqGetMsixBarSize(PaxAdapterHandle /*handle*/) {
    return PAX_SWQ_MSIX_WINDOW;
}

uint32_t _PaxSwqGetInterruptCauseMask(PaxAdapterHandle /*handle*/) {
    return 0xFFFFFFFF;
}

// ---- PEP number ---------------------------------------------------------------------------

PaxStatus _PaxSwqGetCachedPepNumber(PaxAdapterHandle handle, uint8_t* pep) {
    // Answers from the value stored by the open and touches no hardware, unlike
    // _PaxSwqGetPepNumber, which walks the VPD each time. The output is written on success only.
    PaxSwqPrivateBlock* p = _PaxSwqPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (pep == nullptr) return PAX_INVALID_PARAMETER;
    if (p->PepNumber == PAX_SWQ_PEP_UNKNOWN) return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
    *pep = p->PepNumber;
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqGetPepNumber(PaxAdapterHandle handle, uint32_t* pep) {
    if (pep == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = Adapter(handle);
    // 1024 dwords are the full 4096 bytes of PCI Express configuration space, held on the stack.
    // The array is zeroed and serves just to find the capability; the VPD itself is read through
    // live configuration accesses.
    uint32_t space[kConfigSpaceDwords] = {};
    PaxStatus status = _PaxReadPciExConfigSpace(adapter->Location, space, kConfigSpaceDwords);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(0x200, "Failed to read PEP number from PCI config space\n");
        return status;
    }
    uint32_t capability = 0;
    if (_PaxFindPciCapability(space, kVpdCapabilityId, &capability) == nullptr) {
        PaxPrintDebugMessage(0x200,
                             "Failed to read PEP number from PCI config space - VPD not present\n");
        return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
    }
    uint8_t value = 0;
    // The capability is passed on as a byte offset, and _PaxSwqReadVpdBytes divides it by four to
    // get dword indexes. The value goes through a local, so the caller's variable changes on
    // success only.
    status = _PaxSwqReadPepNumberFromVpd(adapter->Location, capability, &value);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(0x200, "Failed to read PEP number from VPD PCI capability\n");
        return status;
    }
    *pep = value;
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqReadVpdBytes(PaxDeviceLocation location, uint32_t capability, uint32_t address,
                              uint32_t count, uint8_t* destination) {
    // VPD is read in aligned dwords, so the range is widened and the surplus bytes are dropped.
    // For address 6 and count 3 the end is 9: the dwords at 4 and 8 are read, and bytes 6, 7 and 8
    // are stored. The destination needs room for exactly count bytes, and may be partly written
    // when a later dword fails.
    const uint32_t end = address + count;
    for (uint32_t dword = address & ~3u; dword < end; dword += 4) {
        uint32_t control = 0;
        PaxStatus status = PaxReadPciConfig32(location, capability / 4, &control);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(0x200, "Failed to read PCI config space\n");
            return status;
        }
        // The low half holds the capability ID and next pointer and is written back unchanged. The
        // address goes into the upper half, and the 0x7FFF mask keeps bit 31 clear, which makes
        // this a read request. With a low half of 0x0003 and dword 0x24 the result is 0x00240003.
        control = (control & 0xFFFF) | ((dword & 0x7FFF) << 16);
        status = PaxWritePciConfig32(location, capability / 4, control);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(0x200, "Failed to write PCI config space\n");
            return status;
        }
        bool done = false;
        // The first poll comes at once and the sleep follows just when the flag is still clear, so
        // a fast device costs no delay. The number of polls is bounded because a device that never
        // sets the flag would otherwise hold the caller for good.
        for (uint32_t poll = 0; poll < kVpdPolls; ++poll) {
            status = PaxReadPciConfig32(location, capability / 4, &control);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(0x200, "Failed to read PCI config space\n");
                return status;
            }
            if ((control & kVpdFlag) != 0) {
                done = true;
                break;
            }
            PaxSleepMilliseconds(1);
        }
        if (!done) {
            PaxPrintDebugMessage(0x200, "Failed to read PCI config space\n");
            return PAX_PCI_CAPABILITY_NOT_FOUND;
        }
        uint32_t data = 0;
        // The data register is the dword after the control dword: a capability at byte 0xE0 has
        // them at indexes 0x38 and 0x39. It is read only after the completion flag was seen, since
        // before that it need not hold the requested data.
        status = PaxReadPciConfig32(location, capability / 4 + 1, &data);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(0x200, "Failed to read PCI config space\n");
            return status;
        }
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t at = dword + i;
            // The lowest VPD address sits in the lowest byte. With data 0x44332211 from dword 4,
            // address 6 is i = 2 and yields 0x33. The range test drops the bytes in front of
            // address and from end onwards.
            if (at >= address && at < end) *destination++ = static_cast<uint8_t>(data >> (8 * i));
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqReadPepNumberFromVpd(PaxDeviceLocation location, uint32_t capability,
                                      uint8_t* pep) {
    // The detailed status of a failed read is reduced to false here, and the callers below return
    // PAX_FEATURE_NOT_SUPPORTED_IN_MODE for it. A caller of the walk therefore cannot tell a read
    // error from a missing number by status; the debug messages show the difference.
    auto read = [&](uint32_t at, uint32_t count, uint8_t* into) {
        if (_PaxSwqReadVpdBytes(location, capability, at, count, into) == PAX_SUCCESS) return true;
        PaxPrintDebugMessage(0x200, "Failed to read PCI VPD capability data\n");
        return false;
    };
    uint32_t at = 0;
    while (at < kVpdLimit) {
        uint8_t tag = 0;
        if (!read(at, 1, &tag)) return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
        at += 1;
        if (tag == kTagIdentifier) {
            uint8_t length = 0;
            if (!read(at, 1, &length)) return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
            // The 2 steps over both length bytes that follow the tag. With the tag at 0 and a
            // length of 0x10, at goes from 1 to 0x13, where the next tag stands.
            at += length + 2u;
        } else if (tag == kTagReadOnly || tag == kTagReadWrite) {
            uint8_t bytes[2] = {};
            if (!read(at, 2, bytes)) return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
            at += 2;
            // The length is stored low byte first: bytes 0x40 and 0x01 give 0x140. It counts
            // everything in the resource after the length field, including the three header bytes
            // of each entry.
            uint16_t remaining = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
            // Goes through the entries of one resource, each made of a two-letter keyword, a
            // length byte and the data. When the resource is used up, control returns to the outer
            // loop, which reads the next tag. Both the read-only and the read-write resource are
            // searched, and the first VP entry found ends the walk.
            while (remaining != 0 && at < kVpdLimit) {
                uint8_t keyword[2] = {};
                if (!read(at, 2, keyword)) return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
                at += 2;
                remaining = static_cast<uint16_t>(remaining - 2);
                if (keyword[0] == 'V' && keyword[1] == 'P') {
                    uint8_t field[3] = {};
                    // Fetches the entry's length byte and its two data bytes in one read.
                    if (!read(at, 3, field)) return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
                    // The field must be two bytes long, because exactly two characters were read
                    // and are decoded below.
                    if (field[0] != 2) {
                        PaxPrintDebugMessage(0x200,
                                             "PCI VPD capability structure element is corrupted\n");
                        return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
                    }
                    // The number is stored as ASCII digits, with a zero byte in second place for a
                    // single digit. The characters 3 and zero byte give 3; the characters 1 and 2
                    // give 1 * 10 + 2 = 12.
                    const uint8_t first = static_cast<uint8_t>(field[1] - 0x30);
                    *pep = field[2] == 0 ? first
                                         : static_cast<uint8_t>(first * 10 + (field[2] - 0x30));
                    return PAX_SUCCESS;
                }
                // Any other keyword is stepped over by its own length. An entry with 6 data bytes
                // moves at by 2 + 1 + 6 = 9 in total and takes the same 9 from remaining; the two
                // counters must advance together, or the end of the resource would be missed.
                uint8_t length = 0;
                if (!read(at, 1, &length)) return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
                at += length + 1u;
                remaining = static_cast<uint16_t>(remaining - (length + 1));
            }
        } else if (tag == kTagEnd) {
            // A well-formed VPD that simply lacks the entry ends here. The status equals that of a
            // corrupted one, and the message tells them apart.
            PaxPrintDebugMessage(0x200, "Structure element containing PEP number not found\n");
            return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
        } else {
            // An unknown tag ends the walk, because without knowing its layout there is no way to
            // find where the next one begins.
            PaxPrintDebugMessage(0x200, "PCI VPD capability corrupted\n");
            return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
        }
    }
    // Reached when the address limit is hit before an end tag or a VP entry turned up.
    PaxPrintDebugMessage(0x200, "PCI VPD capability corrupted\n");
    return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
}
