// Virtual functions of the 1 GbE family: the physical function's SR-IOV side and the
// virtual-function adapter (gbm_virt.h).
#include "pax/adapters/module0/gbm_virt.h"

#include <cstring>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_mbx.h"
#include "pax/adapters/module0/gbm_device.h"
#include "pax/adapters/module0/gbm_features.h"
#include "pax/adapters/module0/gbm_link.h"
#include "pax/adapters/module0/gbm_txrx.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"

namespace {

constexpr uint32_t kSriovCapabilityId = 0x0010;
constexpr uint32_t kMrqc = 0x5818;
constexpr uint32_t kPfControl5B00 = 0x5B00;
constexpr uint32_t kCtrlExt = 0x0018;
constexpr uint32_t kCtrlExtPfResetDone = 1u << 14;
constexpr uint32_t kVfre = 0x0C8C;
constexpr uint32_t kVfte = 0x0C90;
constexpr uint32_t kRctl = 0x0100;
constexpr uint32_t kTctl = 0x0400;
constexpr uint32_t kVfWindowAddress = 0x5B88;
constexpr uint32_t kVfWindowData = 0x5B8C;
constexpr uint32_t kVfStatus = 0x0008;
constexpr uint32_t kVmolr = 0x5AD0;

constexpr uint32_t kVfGoodPacketsReceived = 0x0F10;
constexpr uint32_t kVfGoodPacketsTransmitted = 0x0F14;
constexpr uint32_t kVfGoodOctetsReceived = 0x0F18;
constexpr uint32_t kVfGoodOctetsTransmitted = 0x0F34;
constexpr uint32_t kVfMulticastReceived = 0x0F3C;

constexpr uint32_t kVfMaximumFrame = 0x2400;
constexpr uint32_t kVfFeatures = 0x2055;
constexpr uint32_t kVfQueues = 2;

// Statistics totals a virtual function fills (the layout of gbm_device.h).
constexpr uint32_t kTotalMulticastReceived = 28;
constexpr uint32_t kTotalGoodPacketsTransmitted = 29;
constexpr uint32_t kTotalGoodPacketsReceivedCopy = 26;
constexpr uint32_t kTotalGoodOctetsReceivedCopy = 30;
constexpr uint32_t kTotalGoodOctetsTransmittedCopy = 31;
constexpr uint32_t kTotalGoodOctetsReceived = 40;
constexpr uint32_t kTotalGoodOctetsTransmitted = 41;
constexpr uint32_t kTotalPacketsReceived = 42;
constexpr uint32_t kTotalPacketsTransmitted = 43;

// Wrap counters of the adapter structure, one per free-running counter.
constexpr uint32_t kWrapPacketsReceived = 0;
constexpr uint32_t kWrapPacketsTransmitted = 1;
constexpr uint32_t kWrapOctetsReceived = 2;
constexpr uint32_t kWrapOctetsTransmitted = 3;

// The registers a virtual function's window holds.
constexpr uint32_t kVfRegisters[] = {
    0x0000, 0x0004, 0x0008, 0x0C40, 0x0F04, 0x0F10, 0x0F14, 0x0F18, 0x0F34, 0x0F3C,
    0x0F40, 0x0F44, 0x0F48, 0x0F50, 0x1048, 0x1520, 0x1524, 0x1528, 0x152C, 0x1530,
    0x1580, 0x1680, 0x1684, 0x1688, 0x1700, 0x1740, 0x24E8, 0x2828, 0x2830, 0x2928,
    0x2930, 0x30E8, 0x34E8, 0x3828, 0x3838, 0x383C, 0x3928, 0x3938, 0x393C,
};
struct Range {
    uint32_t first, last;
};
constexpr Range kVfRanges[] = {
    {0x0800, 0x083F}, {0x2800, 0x2818}, {0x2900, 0x2918}, {0x3800, 0x3818}, {0x3900, 0x3918}};

// The module-wide link-change flag of the virtual functions: the link was up.
bool g_vfLinkUp = true;

PaxAdapterStructure* AdapterOf(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

uint32_t VfNumberOf(PaxAdapterHandle handle) {
    return _PaxGbmGetVfIndex(AdapterOf(handle)->Location.LocationWord);
}

PaxAdapterHandle ParentOf(PaxAdapterHandle handle) {
    return AdapterOf(handle)->ParentAdapter;
}

uint32_t Read(PaxAdapterHandle handle, uint32_t offset) {
    return PaxGetMacRegister32(handle, offset);
}

void Write(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(handle, offset, value);
}

void SetBits(PaxAdapterHandle handle, uint32_t offset, uint32_t bits) {
    Write(handle, offset, Read(handle, offset) | bits);
}

void ClearBits(PaxAdapterHandle handle, uint32_t offset, uint32_t bits) {
    Write(handle, offset, Read(handle, offset) & ~bits);
}

PaxStatus ReadConfigDword(PaxAdapterHandle handle, uint32_t index, uint32_t* value) {
    return _PaxReadPciExConfigDword(AdapterOf(handle)->Location, index, value);
}

void WriteConfigDword(PaxAdapterHandle handle, uint32_t index, uint32_t value) {
    _PaxWritePciExConfigDword(AdapterOf(handle)->Location, index, value);
}

uint32_t Dword(const uint8_t* space, uint32_t index) {
    uint32_t value = 0;
    std::memcpy(&value, space + 4 * index, 4);
    return value;
}

bool KnownVfRegister(uint32_t offset) {
    for (uint32_t r : kVfRegisters)
        if (r == offset) return true;
    for (const Range& r : kVfRanges)
        if (offset >= r.first && offset <= r.last) return true;
    return false;
}

uint32_t RahOf(uint32_t entry) {
    return entry <= 15 ? 0x05404 + 8 * entry : 0x05464 + 8 * entry;
}

}  // namespace

// ---- Physical-function side ---------------------------------------------------------------------

uint32_t _PaxGbmGetVfIndex(uint32_t locationWord) {
    return ((((locationWord >> 8) & 0x7F) - 16) >> 1) & 0x3F;
}

uint32_t _PaxGbmVfAperture(uint32_t pageSize) {
    const uint64_t aperture = uint64_t{pageSize} * 4096;
    return aperture < PAX_GBM_VF_WINDOW_SIZE ? PAX_GBM_VF_WINDOW_SIZE
                                             : static_cast<uint32_t>(aperture);
}

PaxStatus _PaxGbmEnableVirtualDevices(PaxAdapterHandle handle, uint32_t count, uint32_t enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_SUCCESS;
    constexpr uint32_t kSpace = 4096;
    auto* space = static_cast<uint8_t*>(PaxAllocateMemory(kSpace, __FILE__, __LINE__));
    if (space == nullptr) return PAX_SUCCESS;
    if (_PaxReadPciExConfigRange(AdapterOf(handle)->Location, 0, kSpace, space) != PAX_SUCCESS)
        std::memset(space, 0, kSpace);
    const uint32_t header = Dword(space, PAX_GBM_SRIOV_HEADER_DWORD);
    PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN,
                         "_PaxGbmEnableVirtualDevices: Extended PCIe IOV Capability ID: 0x%8.8x\n",
                         header);
    if ((header & 0xFFFF) == kSriovCapabilityId) {
        const uint32_t control = Dword(space, PAX_GBM_SRIOV_CONTROL_DWORD);
        const uint32_t numVfs = Dword(space, PAX_GBM_SRIOV_NUMVFS_DWORD);
        if (enable != 0) {
            if (count != (numVfs & 0xF)) {
                const uint32_t aperture = _PaxGbmVfAperture(Dword(space, PAX_GBM_SRIOV_PAGE_DWORD));
                const uint32_t bar1 = Dword(space, PAX_GBM_PF_BAR1_DWORD);
                // The first physical function's second window lends its addresses to the
                // virtual functions' windows while they are on.
                WriteConfigDword(handle, PAX_GBM_SRIOV_VF_BAR0_DWORD, bar1);
                WriteConfigDword(handle, PAX_GBM_SRIOV_VF_BAR3_DWORD, bar1 + count * aperture);
                WriteConfigDword(handle, PAX_GBM_PF_BAR1_DWORD, 0);
                WriteConfigDword(handle, PAX_GBM_SRIOV_NUMVFS_DWORD, numVfs | count);
                WriteConfigDword(handle, PAX_GBM_SRIOV_CONTROL_DWORD, control | 0x18);
                PaxSleepMilliseconds(5);
                WriteConfigDword(handle, PAX_GBM_SRIOV_CONTROL_DWORD, control | 0x19);
            }
            Write(handle, kMrqc, (Read(handle, kMrqc) & 0x7) | 0x3);
            uint8_t base[6] = {};
            PaxReadAdapterMacAddress(handle, base);
            for (uint32_t i = 0; i < 16; ++i) {
                uint8_t address[6] = {};
                PaxMakeIndexedMacAddress(base, i < 8 ? i : i - 8, address);
                PaxSetReceiveAddress(handle, address, i);
                SetBits(handle, RahOf(i), 1u << (i < 8 ? 18 + i : 10 + i));
            }
            SetBits(handle, kPfControl5B00, 0x1);
            SetBits(handle, kCtrlExt, kCtrlExtPfResetDone);
        } else {
            WriteConfigDword(handle, PAX_GBM_SRIOV_CONTROL_DWORD, control & ~0x1u);
            WriteConfigDword(handle, PAX_GBM_SRIOV_NUMVFS_DWORD, numVfs & ~0xFu);
            WriteConfigDword(handle, PAX_GBM_PF_BAR1_DWORD,
                             Dword(space, PAX_GBM_SRIOV_VF_BAR0_DWORD));
        }
    }
    PaxFreeAllocatedMemory(space, __FILE__, __LINE__);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmGetVirtualDevices(PaxAdapterHandle handle, PaxDeviceLocation* devices,
                                   uint32_t* count) {
    if (!PAX_VALID_HANDLE(handle) || count == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t numVfs = 0;
    ReadConfigDword(handle, PAX_GBM_SRIOV_NUMVFS_DWORD, &numVfs);
    *count = numVfs & 0xF;
    if (devices == nullptr) return PAX_NOT_ENOUGH_SPACE;
    const uint32_t pfWord = AdapterOf(handle)->Location.LocationWord;
    PaxDeviceLocation* records = devices;
    for (uint32_t n = 0; n < *count; ++n) {
        uint32_t offsets = 0;
        ReadConfigDword(handle, PAX_GBM_SRIOV_OFFSET_DWORD, &offsets);
        const uint32_t first = offsets & 0xFFFF;
        const uint32_t stride = offsets >> 16;
        PaxDeviceLocation& r = records[n];
        std::memset(&r, 0, sizeof r);
        const uint32_t devfn = ((first >> 3) + n * stride) & 0x7F;
        r.LocationWord = (pfWord & ~0xFF00u) | devfn << 8 | ((pfWord >> 13) & 1) << 15;
        r.VirtualFunction.PhysicalFunctionWord = pfWord;
        r.VirtualFunction.ModuleIndex = 0;
        r.VirtualFunction.VirtualFunctionMark = 1;
        r.Marker = PAX_DEVICE_RECORD_MARKER;
    }
    return PAX_SUCCESS;
}

uint32_t _PaxGbmGetNumOfSupportedVfs(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle) || AdapterOf(handle)->MacType != GQB_LIB_FELKU) return 0;
    uint32_t total = 0;
    ReadConfigDword(handle, PAX_GBM_SRIOV_TOTAL_DWORD, &total);
    total >>= 16;
    const uint32_t budget = PaxGetEepromFlashSize(handle) >> 16;
    if (budget == 0)
        PaxPrintDebugMessage(
            PAX_DEBUG_DIAGNOSTIC,
            " _PaxGbmGetNumOfSupportedVfs: Flash did not have any memory for VFs.");
    return total < budget ? total : budget;
}

bool _PaxGbmIsVirtualDeviceRecord(const PaxDeviceLocation* location) {
    return _PaxIsVirtualFunctionLocation(location);
}

bool _PaxGbmIsSriovCapableDevice(const PAX_DEVICE* device) {
    if (device == nullptr) return false;
    gqb_hw hw{};
    hw.vendor_id = device->VendorId;
    hw.device_id = device->DeviceId;
    hw.subsystem_vendor_id = device->SubsystemVendorId;
    hw.subsystem_device_id = device->SubsystemId;
    hw.revision_id = device->RevisionId;
    gqb_set_mac_type(&hw);
    return hw.mac.type >= gqb_felku;
}

PaxStatus _PaxGbmVirtGetDeviceInformation(PaxDeviceLocation location, PAX_DEVICE* device) {
    if (device == nullptr) return PAX_INVALID_PARAMETER;
    auto* parent =
        static_cast<PAX_DEVICE*>(PaxAllocateMemory(sizeof(PAX_DEVICE), __FILE__, __LINE__));
    auto* identity =
        static_cast<PCI_DEVICE*>(PaxAllocateMemory(sizeof(PCI_DEVICE), __FILE__, __LINE__));
    auto* scratch = static_cast<gqb_hw*>(PaxAllocateMemory(sizeof(gqb_hw), __FILE__, __LINE__));
    PaxStatus status = PAX_SUCCESS;
    if (parent == nullptr || identity == nullptr || scratch == nullptr) {
        status = PAX_RESOURCE_ALLOCATION_FAILED;
    } else if (location.VirtualFunction.VirtualFunctionMark == 0) {
        status = PAX_INVALID_PCI_SLOT;
    } else {
        std::memset(device, 0, sizeof *device);
        PaxDeviceLocation parentLocation{};
        status = PaxGetDeviceLocationFromPciExpressSlot(
            location.VirtualFunction.PhysicalFunctionWord, &parentLocation);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN,
                                 "PaxGetDeviceLocationFromPciExpressSlot failed 0x%08x\n", status);
        } else if ((status = PaxGetDeviceInformation(parentLocation, parent)) != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN,
                                 "PaxGetDeviceInformation for parent device failed 0x%08x\n",
                                 status);
        } else {
            std::memset(identity, 0, sizeof *identity);
            identity->VendorId = parent->VendorId;
            identity->DeviceId = parent->DeviceId;
            identity->SubsystemVendorId = parent->SubsystemVendorId;
            identity->SubsystemId = parent->SubsystemId;
            identity->RevisionId = parent->RevisionId;
            std::memset(scratch, 0, sizeof *scratch);
            if (_PaxGbmGetMacIdFromPci(identity, scratch) != 62) {
                PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN,
                                     "Couldn't find a matching MAC type for the parent device: "
                                     "0x%04x\n",
                                     parent->DeviceId);
                status = PAX_INVALID_PCI_SLOT;
            } else {
                uint32_t page = 0, bar0 = 0, bar3 = 0;
                _PaxReadPciExConfigDword(parentLocation, PAX_GBM_SRIOV_PAGE_DWORD, &page);
                _PaxReadPciExConfigDword(parentLocation, PAX_GBM_SRIOV_VF_BAR0_DWORD, &bar0);
                _PaxReadPciExConfigDword(parentLocation, PAX_GBM_SRIOV_VF_BAR3_DWORD, &bar3);
                const uint32_t aperture = _PaxGbmVfAperture(page);
                const uint32_t n = _PaxGbmGetVfIndex(location.LocationWord);
                device->Marker = PAX_DEVICE_RECORD_MARKER;
                device->VendorId = parent->VendorId;
                device->DeviceId = PAX_GBM_VF_DEVICE_ID;
                device->SubsystemId = parent->SubsystemId;
                device->SubsystemVendorId = parent->SubsystemVendorId;
                device->RevisionId = parent->RevisionId;
                device->SubClass = parent->SubClass;
                device->BaseClass = 2;
                device->ResourceCount = 2;
                device->Resources[0].Type = PAX_RESOURCE_MEMORY;
                device->Resources[0].Start = (bar0 & ~0x7u) + uint64_t{aperture} * n;
                // Each virtual function's MSI-X window: one aperture per function in the region
                // after the register windows (not counted: the core looks at two resources).
                device->Resources[3].Type = PAX_RESOURCE_MEMORY;
                device->Resources[3].Start = (bar3 & ~0x7u) + uint64_t{aperture} * n;
                device->Location = location;
                device->FromAllocConfig = 0;
            }
        }
    }
    PaxFreeAllocatedMemory(parent, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(identity, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(scratch, __FILE__, __LINE__);
    return status;
}

// ---- The virtual-function adapter: slots and life -----------------------------------------------

namespace {

uint32_t VirtGetMaximumFrameSizeValue() {
    const uint32_t largest = PaxGetMaxDmaBufferSize();
    return largest < kVfMaximumFrame ? largest : kVfMaximumFrame;
}

PaxStatus VirtGetMaximumFrameSize(PaxAdapterHandle handle, uint32_t* size) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t value = VirtGetMaximumFrameSizeValue();
    AdapterOf(handle)->MaximumFrameSize = value;
    if (size != nullptr) *size = value;
    return PAX_SUCCESS;
}

uint32_t VirtGetModuleIndex(PaxAdapterHandle) {
    return 0;
}

PaxStatus VirtSetInterrupts(PaxAdapterHandle, uint32_t) {
    return PAX_SUCCESS;
}

PaxStatus VirtFillSupportedFeatures(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    AdapterOf(handle)->SupportedFeatures = kVfFeatures;
    return PAX_SUCCESS;
}

uint32_t VirtGetInterruptCauseMask(PaxAdapterHandle) {
    return 7;
}

uint32_t VirtGetMsixBarSize(PaxAdapterHandle) {
    return 0x4000;
}

void DefaultLinkSettings(PaxAdapterStructure* adapter) {
    _PaxGbmGetDefaultLinkSettings(adapter, &adapter->LinkSettings);
    _PaxGbmApplyLinkSettingsToHw(&adapter->LinkSettings, _PaxGbmHw(adapter));
}

}  // namespace

PaxAdapterHandle _PaxGbmVirtSetFunctionPointers(PaxAdapterHandle handle) {
    PaxDispatchSlots& s = AdapterOf(handle)->Slots;
    s.InitializeAdapter = nullptr;
    s.ReleaseAdapter = _PaxGbmVirtReleaseAdapter;
    s.StartAdapter = _PaxGbmVirtStartAdapter;
    s.StopAdapter = _PaxGbmVirtStopAdapter;
    s.ResetAdapter = _PaxGbmVirtResetAdapter;
    s.GetMaximumFrameSize = VirtGetMaximumFrameSize;
    s.GetAdapterModuleNumber = VirtGetModuleIndex;
    s.ReadMacRegister32 = _PaxGbmVirtReadMacRegister32;
    s.WriteMacRegister32 = _PaxGbmVirtWriteMacRegister32;
    s.SetInterrupts = VirtSetInterrupts;
    s.ResetLink = _PaxGbmVirtResetLink;
    s.GetLinkState = _PaxGbmVirtGetLinkState;
    s.GetLinkCapabilities = _PaxGbmVirtGetLinkCapabilities;
    s.HasLinkChanged = _PaxGbmVirtHasLinkChanged;
    s.ReadAdapterMacAddress = _PaxGbmVirtReadAdapterMacAddress;
    s.GetAdapterStatistics = _PaxGbmVirtGetAdapterStatistics;
    s.UpdatePacketCounts = _PaxGbmVirtUpdatePacketCounts;
    s.GetMediaType = _PaxGbmVirtGetMediaType;
    s.FillSupportedFeatures = VirtFillSupportedFeatures;
    s.SetTransmitUnit = _PaxGbmVirtSetTransmitUnit;
    s.SetReceiveUnit = _PaxGbmVirtSetReceiveUnit;
    s.IsQueueEnabled = _PaxGbmVirtIsQueueEnabled;
    s.SetTxDescriptorType = _PaxGbmVirtSetTxDescriptorType;
    s.SetRxDescriptorType = _PaxGbmVirtSetRxDescriptorType;
    s.GetInterruptCauseMask = VirtGetInterruptCauseMask;
    s.GetMsixBarSize = VirtGetMsixBarSize;
    s.ReadMsixBar32 = PaxGenericReadMsixBar32;
    s.WriteMsixBar32 = PaxGenericWriteMsixBar32;
    s.SendMailboxMessage = _PaxGbmVirtSendMailboxMessage;
    s.ReceiveMailboxMessage = _PaxGbmVirtReceiveMailboxMessage;
    s.GetLinkSettings = _PaxGbmGetLinkSettings;
    s.ClearAdapterStatistics = _PaxGbmClearAdapterStatistics;
    s.GetAdapterMemoryAddress = _PaxGbmGetAdapterMemoryAddress;
    s.GetTransmitResourceCountOnQueue = _PaxGenericGetTransmitResourceCountOnQueue;
    _PaxGbmSetSharedQueueSlots(s);
    s.SetEnabledFeatures = _PaxGbmSetEnabledFeatures;
    s.IsMsiCapable = nullptr;
    s.GetMsixTableAddress = nullptr;
    s.IsVlanEnabled = nullptr;
    s.SetVlanFiltering = nullptr;
    return handle;
}

namespace {

PaxStatus OpenVirtualFunction(PaxDeviceLocation location, const PAX_DEVICE* device,
                              PaxAdapterHandle* handle, uint32_t flags) {
    if (handle == nullptr || device == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "  InitFlags       = 0x%08X\n", flags);
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(*handle);
    if (adapter == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    auto* block = static_cast<PaxGbmPrivateBlock*>(
        PaxAllocateMemory(sizeof(PaxGbmPrivateBlock), __FILE__, __LINE__));
    if (block == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Failed to allocate memory for adapter interface\n");
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(block, 0, sizeof *block);
    adapter->PrivateData = block;
    adapter->IsVirtualFunction = 1;
    adapter->InitFlags = flags;
    if (!_PaxGbmSetMacTypeFromIds(adapter)) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Device appears to not be a supported 1gb device\n");
        return PAX_ADAPTER_INIT_FAILED;
    }
    // The register window: the record's first memory resource, 16 KB.
    const uint64_t physical = PaxGetBarAddress(device, 0, PAX_RESOURCE_MEMORY);
    adapter->RegisterPhysicalAddress = physical;
    if (physical != 0 && adapter->RegisterAddress == nullptr) {
        uint32_t length = PAX_GBM_VF_WINDOW_SIZE;
        void* window = nullptr;
        if (PaxMapPhysicalAddress(&window, static_cast<uint32_t>(physical),
                                  static_cast<uint32_t>(physical >> 32), &length) == PAX_SUCCESS)
            adapter->RegisterAddress = window;
    }
    const uint64_t msix = PaxGetBarAddress(device, 1, PAX_RESOURCE_MEMORY);
    adapter->MsixPhysicalAddress = msix;
    if (msix != 0 && adapter->MsixAddress == nullptr) {
        uint32_t length = PAX_GBM_VF_WINDOW_SIZE;
        void* window = nullptr;
        if (PaxMapPhysicalAddress(&window, static_cast<uint32_t>(msix),
                                  static_cast<uint32_t>(msix >> 32), &length) == PAX_SUCCESS)
            adapter->MsixAddress = window;
    }
    if (adapter->RegisterAddress == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Device could not get mapped memory address\n");
        return PAX_ADAPTER_INIT_FAILED;
    }
    _PaxGbmVirtSetFunctionPointers(adapter);
    gqb_hw& hw = block->Hw;
    hw.back = adapter;
    hw.hw_addr = adapter->RegisterAddress;
    hw.mac.get_link_status = false;
    std::memset(hw.mac.addr, 0, sizeof hw.mac.addr);
    adapter->Stopped = 1;
    gqb_setup_init_funcs(&hw, true);
    _PaxGbmGetBusInfo(adapter);
    DefaultLinkSettings(adapter);
    std::memset(&adapter->Flash, 0, sizeof adapter->Flash);
    block->TxQueueCount = kVfQueues;
    block->RxQueueCount = kVfQueues;
    block->TxQueues = static_cast<PaxGbmTxQueue*>(
        PaxAllocateMemory(kVfQueues * PAX_GBM_TX_QUEUE_RECORD_SIZE, __FILE__, __LINE__));
    block->RxQueues = static_cast<PaxGbmRxQueue*>(
        PaxAllocateMemory(kVfQueues * PAX_GBM_RX_QUEUE_RECORD_SIZE, __FILE__, __LINE__));
    // Queue records the rings need: without them the adapter cannot move packets, so the open
    // stops here rather than leave operations that would use them.
    if (block->TxQueues == nullptr || block->RxQueues == nullptr)
        return PAX_RESOURCE_ALLOCATION_FAILED;
    adapter->MaximumFrameSize = VirtGetMaximumFrameSizeValue();
    const PaxStatus parent = PaxGetDeviceLocationFromPciExpressSlot(
        location.VirtualFunction.PhysicalFunctionWord, &adapter->ParentLocation);
    if (parent != PAX_SUCCESS) return parent;
    return PaxInitializeAdapter(adapter->ParentLocation, nullptr, &adapter->ParentAdapter, 0);
}

void FreeVirtualFunction(PaxAdapterStructure* adapter) {
    auto* block = static_cast<PaxGbmPrivateBlock*>(adapter->PrivateData);
    if (block != nullptr) {
        PaxFreeAllocatedMemory(block->TxQueues, __FILE__, __LINE__);
        PaxFreeAllocatedMemory(block->RxQueues, __FILE__, __LINE__);
    }
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Unmapping registerset and flash\n");
    if (adapter->RegisterAddress != nullptr)
        PaxUnmapPhysicalAddress(
            adapter->RegisterAddress, static_cast<uint32_t>(adapter->RegisterPhysicalAddress),
            static_cast<uint32_t>(adapter->RegisterPhysicalAddress >> 32), PAX_GBM_VF_WINDOW_SIZE);
    adapter->RegisterAddress = nullptr;
    if (adapter->MsixAddress != nullptr)
        PaxUnmapPhysicalAddress(
            adapter->MsixAddress, static_cast<uint32_t>(adapter->MsixPhysicalAddress),
            static_cast<uint32_t>(adapter->MsixPhysicalAddress >> 32), PAX_GBM_VF_WINDOW_SIZE);
    adapter->MsixAddress = nullptr;
    PaxFreeAllocatedMemory(block, __FILE__, __LINE__);
    adapter->PrivateData = nullptr;
    PaxFreeAllocatedMemory(adapter->FamilyBuffer, __FILE__, __LINE__);
    adapter->FamilyBuffer = nullptr;
}

}  // namespace

PaxStatus _PaxGbmVirtInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                       PaxAdapterHandle* handle, uint32_t flags) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_INITIALIZATION,
                         "Entering _PaxGbmVirtInitializeAdapter\n");
    const PaxStatus status = OpenVirtualFunction(location, device, handle, flags);
    // A refused open leaves nothing behind: the core frees only the adapter structure.
    if (status != PAX_SUCCESS && handle != nullptr) {
        PaxAdapterStructure* adapter = PaxGetAdapterStructure(*handle);
        if (adapter != nullptr) {
            if (adapter->ParentAdapter != nullptr) PaxReleaseAdapter(adapter->ParentAdapter);
            adapter->ParentAdapter = nullptr;
            FreeVirtualFunction(adapter);
        }
    }
    return status;
}

bool _PaxGbmVirtInitHardware(PaxAdapterStructure* adapter) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_ADAPTER_RESET,
                         "Entering _PaxGbmVirtInitHardware\n");
    if (_PaxGbmHardwareInitialized(adapter) != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "Initialization skipped because NIC is already initialized.\n");
        return true;
    }
    gqb_hw* hw = _PaxGbmHw(adapter);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Reading MAC Address from shared code\n");
    _PaxGbmVirtReadAdapterMacAddress(adapter, hw->mac.perm_addr);
    gqb_reset_hw(hw);
    PaxSleepMilliseconds(5);
    _PaxGbmResetTransmitBufferIndexes(adapter);
    uint32_t index = 0;
    PaxPushDebugMask(PAX_DEBUG_ADAPTER_RESET, PAX_DEBUG_SHARED_CODE, &index, 1);
    gqb_init_hw(hw);
    PaxPopDebugMask(PAX_DEBUG_ADAPTER_RESET, index);
    hw->vf_number = VfNumberOf(adapter);
    _PaxGbmHardwareInitialized(adapter) = 1;
    return true;
}

PaxStatus _PaxGbmVirtStartAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "_PaxGbmVirtStartAdapter: Begin ");
    PaxAdapterStructure* adapter = AdapterOf(handle);
    if (adapter->Stopped == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "Adapter is already started, exiting _PaxGbmStartAdapter\n");
        return PAX_SUCCESS;
    }
    PaxStopAdapter(handle);
    const uint32_t top = adapter->InitFlags & 0xFF000000u;
    const bool initialize = top != 0 && top != 0x80000000u;
    if (initialize) _PaxGbmVirtInitHardware(adapter);
    const bool transmitReceive = (adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) != 0;
    if (transmitReceive) {
        PaxStatus status = _PaxGbmAllocateAllTransmitResources(handle, PAX_GBM_DEFAULT_COUNT, 0);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "_PaxGbmVirtStartAdapter failed to allocate TX resources\n");
            return status;
        }
        status = _PaxGbmAllocateAllReceiveResources(handle, PAX_GBM_DEFAULT_COUNT, 0);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "_PaxGbmVirtStartAdapter failed to allocate RX resources\n");
            return status;
        }
        PaxGbmPrivateBlock* block = _PaxGbmPrivate(handle);
        for (uint32_t q = 0; q < block->TxQueueCount; ++q) block->TxQueues[q].DescriptorType = 1;
        for (uint32_t q = 0; q < block->RxQueueCount; ++q) block->RxQueues[q].DescriptorType = 1;
        status = _PaxGbmSetupReceiveStructures(handle);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "_PaxGbmStartAdapter setup TX and RX resources\n");
            return status;
        }
    }
    if (initialize && transmitReceive) {
        PaxPrintDebugMessage(
            PAX_DEBUG_ADAPTER_RESET,
            "Setting up tx/rx defaults by writing to several tx and rx registers\n");
        _PaxGbmVirtSetupRxDefaultsPerQueue(handle, 0);
    }
    adapter->Stopped = 0;
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmVirtStopAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "_PaxGbmVirtStopAdapter: Begin ");
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                         "Stopping the transmit unit, receive unit, and masking off interrupts\n");
    PaxSetTransmitUnit(handle, false);
    PaxSetReceiveUnit(handle, false);
    PaxSetInterrupts(handle, 0);
    AdapterOf(handle)->Stopped = 1;
    PaxSleepMilliseconds(500);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmVirtResetAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    PaxStopAdapter(handle);
    DefaultLinkSettings(adapter);
    _PaxGbmHardwareInitialized(adapter) = 0;
    return PaxStartAdapter(handle);
}

PaxStatus _PaxGbmVirtReleaseAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_ADAPTER_RELEASE,
                         "_PaxGbmVirtReleaseAdapter: Begin ");
    PaxAdapterStructure* adapter = AdapterOf(handle);
    if (adapter->ParentAdapter != nullptr) {
        PaxReleaseAdapter(adapter->ParentAdapter);
        adapter->ParentAdapter = nullptr;
    }
    auto* block = static_cast<PaxGbmPrivateBlock*>(adapter->PrivateData);
    if (block != nullptr && (adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Stopping the adapter\n");
        PaxStopAdapter(handle);
        PaxSleepMilliseconds(10);
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Resetting the hardware\n");
        gqb_reset_hw(&block->Hw);
        _PaxGbmHardwareInitialized(adapter) = 0;
    }
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Freeing tx/rx resources\n");
    _PaxGbmFreeTransmitResources(handle);
    if (block != nullptr && block->RxQueues != nullptr) _PaxGbmFreeReceiveResources(handle);
    FreeVirtualFunction(adapter);
    return PAX_SUCCESS;
}

// ---- Registers ----------------------------------------------------------------------------------

PaxStatus _PaxGbmVirtReadMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    if (!KnownVfRegister(offset))
        PaxPrintDebugMessage(PAX_DEBUG_MAC_REGISTER_READ,
                             "Read of illegal register offset 0x%05x\n", offset);
    if (offset >= PAX_GBM_VF_WINDOW_SIZE) return PAX_INVALID_MAC_REGISTER;
    *value = PaxMmioRead32(static_cast<uint8_t*>(AdapterOf(handle)->RegisterAddress) + offset);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmVirtWriteMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (!KnownVfRegister(offset))
        PaxPrintDebugMessage(PAX_DEBUG_MAC_REGISTER_WRITE,
                             "Write of illegal register offset 0x%05x\n", offset);
    if (offset >= PAX_GBM_VF_WINDOW_SIZE) return PAX_INVALID_MAC_REGISTER;
    PaxMmioWrite32(static_cast<uint8_t*>(AdapterOf(handle)->RegisterAddress) + offset, value);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmVirtReadRegisterThroughPf(PaxAdapterHandle handle, uint32_t reg, uint32_t* value) {
    const PaxAdapterHandle parent = ParentOf(handle);
    Write(parent, kVfWindowAddress, reg << 2 | VfNumberOf(handle) << 16 | 0x80000000u);
    if (value != nullptr) *value = Read(parent, kVfWindowData);
    Write(parent, kVfWindowAddress, 0);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmVirtWriteRegisterThroughPf(PaxAdapterHandle handle, uint32_t reg, uint32_t value) {
    const PaxAdapterHandle parent = ParentOf(handle);
    Write(parent, kVfWindowAddress, reg << 2 | VfNumberOf(handle) << 16 | 0x80000000u);
    Write(parent, kVfWindowData, value);
    Write(parent, kVfWindowAddress, 0);
    return PAX_SUCCESS;
}

// ---- Link and address ---------------------------------------------------------------------------

PaxStatus _PaxGbmVirtGetLinkState(PaxAdapterHandle handle, PaxLinkState* state) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    return PaxGetLinkState(ParentOf(handle), state);
}

PaxStatus _PaxGbmVirtResetLink(PaxAdapterHandle handle, PaxLinkSettings* /*settings*/,
                               PaxLinkState* state) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (state != nullptr) _PaxGbmVirtGetLinkState(handle, state);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmVirtGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* capabilities) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    return PaxGetLinkCapabilities(ParentOf(handle), capabilities);
}

uint32_t _PaxGbmVirtGetMediaType(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0xFFFF;
    return PaxGetMediaType(ParentOf(handle));
}

uint32_t _PaxGbmVirtHasLinkChanged(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    const bool up = (Read(handle, kVfStatus) & 0x2) != 0;
    const bool changed = up != g_vfLinkUp;
    g_vfLinkUp = up;
    return changed ? 1 : 0;
}

void _PaxGbmVirtSetLinkFlagForTests(bool up) {
    g_vfLinkUp = up;
}

PaxStatus _PaxGbmVirtReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* macAddress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (macAddress != nullptr)
        PaxGetReceiveAddress(ParentOf(handle), VfNumberOf(handle), macAddress, nullptr, nullptr);
    return PAX_SUCCESS;
}

// ---- Statistics ---------------------------------------------------------------------------------

void _PaxGbmVirtAccumulateCounter(uint32_t reading, uint64_t* total, uint32_t* wraps) {
    if (reading < static_cast<uint32_t>(*total)) ++*wraps;
    *total = uint64_t{*wraps} << 32 | reading;
}

PaxStatus _PaxGbmVirtUpdatePacketCounts(PaxAdapterHandle handle, uint32_t transmit,
                                        uint32_t receive) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    uint64_t* totals = _PaxGbmPrivate(handle)->Statistics;
    if (static_cast<uint8_t>(transmit) != 0)
        _PaxGbmVirtAccumulateCounter(Read(handle, kVfGoodPacketsTransmitted),
                                     &totals[kTotalPacketsTransmitted],
                                     &adapter->CounterWraps[kWrapPacketsTransmitted]);
    if (static_cast<uint8_t>(receive) != 0)
        _PaxGbmVirtAccumulateCounter(Read(handle, kVfGoodPacketsReceived),
                                     &totals[kTotalPacketsReceived],
                                     &adapter->CounterWraps[kWrapPacketsReceived]);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmVirtGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t length) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    uint64_t* totals = _PaxGbmPrivate(handle)->Statistics;
    _PaxGbmVirtUpdatePacketCounts(handle, 1, 1);
    totals[kTotalGoodPacketsTransmitted] = totals[kTotalPacketsTransmitted];
    totals[kTotalGoodPacketsReceivedCopy] = totals[kTotalPacketsReceived];
    _PaxGbmVirtAccumulateCounter(Read(handle, kVfGoodOctetsReceived),
                                 &totals[kTotalGoodOctetsReceived],
                                 &adapter->CounterWraps[kWrapOctetsReceived]);
    totals[kTotalGoodOctetsReceivedCopy] = totals[kTotalGoodOctetsReceived];
    _PaxGbmVirtAccumulateCounter(Read(handle, kVfGoodOctetsTransmitted),
                                 &totals[kTotalGoodOctetsTransmitted],
                                 &adapter->CounterWraps[kWrapOctetsTransmitted]);
    totals[kTotalGoodOctetsTransmittedCopy] = totals[kTotalGoodOctetsTransmitted];
    totals[kTotalMulticastReceived] = Read(handle, kVfMulticastReceived);
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    if (length < PAX_GBM_STATISTICS_SIZE) return PAX_NOT_ENOUGH_SPACE;
    std::memcpy(buffer, totals, PAX_GBM_STATISTICS_SIZE);
    return PAX_SUCCESS;
}

// ---- Transmit and receive -----------------------------------------------------------------------

namespace {

uint32_t TxControl(uint32_t queue) {
    return queue <= 3 ? 0x3828 + 0x100 * queue : 0xE028 + 0x40 * queue;
}

uint32_t RxControl(uint32_t queue) {
    return queue <= 3 ? 0x2828 + 0x100 * queue : 0xC028 + 0x40 * queue;
}

}  // namespace

PaxStatus _PaxGbmVirtSetTransmitUnit(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (enable) {
        const PaxAdapterHandle parent = ParentOf(handle);
        SetBits(parent, kVfte, 1u << VfNumberOf(handle));
        if (!(Read(parent, kTctl) & 0x2)) SetBits(parent, kTctl, 0x2);
        SetBits(handle, TxControl(0), PAX_GBM_QUEUE_ENABLE);
    } else {
        for (uint32_t q = 0; q < _PaxGbmPrivate(handle)->TxQueueCount; ++q)
            ClearBits(handle, TxControl(q), PAX_GBM_QUEUE_ENABLE);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmVirtSetReceiveUnit(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (enable) {
        ClearBits(handle, RxControl(0), PAX_GBM_QUEUE_ENABLE);
        SetBits(handle, RxControl(0), PAX_GBM_QUEUE_ENABLE);
        Write(handle, _PaxGbmRxRegister(0, PAX_GBM_RDH), 0);
        const PaxGbmRxQueue* record = _PaxGbmRxQueue(handle, 0);
        const uint32_t count = record != nullptr ? record->DescriptorCount : 0;
        Write(handle, _PaxGbmRxRegister(0, PAX_GBM_RDT), count != 0 ? count - 1 : 0);
        const PaxAdapterHandle parent = ParentOf(handle);
        SetBits(parent, kVfre, 1u << VfNumberOf(handle));
        if ((Read(parent, kRctl) & 0x801A) != 0x801A) SetBits(parent, kRctl, 0x801A);
    } else {
        for (uint32_t q = 0; q < _PaxGbmPrivate(handle)->RxQueueCount; ++q)
            ClearBits(handle, RxControl(q), PAX_GBM_QUEUE_ENABLE);
    }
    return PAX_SUCCESS;
}

bool _PaxGbmVirtIsQueueEnabled(PaxAdapterHandle handle, uint32_t queue, bool transmit) {
    if (!PAX_VALID_HANDLE(handle)) return false;
    const PaxGbmPrivateBlock* block = _PaxGbmPrivate(handle);
    if (queue >= (transmit ? block->TxQueueCount : block->RxQueueCount)) return false;
    return (Read(handle, transmit ? TxControl(queue) : RxControl(queue)) & PAX_GBM_QUEUE_ENABLE) !=
           0;
}

PaxStatus _PaxGbmVirtSetupRxDefaultsPerQueue(PaxAdapterHandle handle, uint32_t queue) {
    const PaxGbmRxQueue* record = _PaxGbmRxQueue(handle, queue);
    _PaxGbmWriteSrrctl(handle, queue, record != nullptr ? record->DescriptorType : 1);
    // The pool register is the physical function's: outside this window, so nothing is written.
    uint32_t vmolr = 0;
    PaxReadMacRegister32(handle, kVmolr + 4 * queue, &vmolr);
    vmolr |= 0x59010000;
    PaxWriteMacRegister32(handle, kVmolr + 4 * queue, vmolr);
    PaxPrintDebugMessage(PAX_DEBUG_RX_SETUP, "Wrote 0x%08x to the VMOLR\n", vmolr);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmVirtSetTxDescriptorType(PaxAdapterHandle handle, uint32_t type) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (type != 1)
        PaxPrintDebugMessage(
            PAX_DEBUG_ADAPTER_RESET,
            "_PaxGbmVirtSetTxDescriptorType forcing advanced descriptor type. %d was "
            "requested.\n",
            type);
    PaxGbmPrivateBlock* block = _PaxGbmPrivate(handle);
    for (uint32_t q = 0; q < block->TxQueueCount; ++q) {
        if (block->TxQueues[q].DescriptorType == 1) continue;
        block->TxQueues[q].DescriptorType = 1;
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Setting TX descriptor type %d\n", 1);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmVirtSetRxDescriptorType(PaxAdapterHandle handle, uint32_t type) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (type != 1)
        PaxPrintDebugMessage(
            PAX_DEBUG_ADAPTER_RESET,
            "_PaxGbmVirtSetRxDescriptorType forcing advanced descriptor type. %d was "
            "requested.\n",
            type);
    PaxGbmPrivateBlock* block = _PaxGbmPrivate(handle);
    const uint32_t saved = block->CurrentRxQueue;
    for (uint32_t q = 0; q < block->RxQueueCount; ++q) {
        PaxGbmRxQueue& record = block->RxQueues[q];
        if (record.DescriptorType == 1) continue;
        record.DescriptorType = 1;
        if (record.Ring != nullptr) _PaxGbmSetupRxDefaultsPerQueue(handle, q);
    }
    if (block->CurrentRxQueue != saved) PaxSetCurrentRxQueue(handle, saved);
    return PAX_SUCCESS;
}

// ---- Mailbox ------------------------------------------------------------------------------------

PaxStatus _PaxGbmVirtSendMailboxMessage(PaxAdapterHandle handle, const void* message) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (message == nullptr) return PAX_INVALID_PARAMETER;
    PaxGbmMailboxMessage copy{};
    std::memcpy(&copy, message, sizeof copy);
    gqb_hw* hw = _PaxGbmHw(handle);
    if (gqb_write_mbx(hw, copy.Words, copy.Size, 0) != GQB_SUCCESS) return PAX_TIMEOUT_ERROR;
    for (uint32_t poll = 0; poll < 500; ++poll) {
        if (gqb_check_for_ack(hw, 0) == GQB_SUCCESS) return PAX_SUCCESS;
        PaxSleepMilliseconds(5);
    }
    return PAX_TIMEOUT_ERROR;
}

PaxStatus _PaxGbmVirtReceiveMailboxMessage(PaxAdapterHandle handle, void* message) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (message == nullptr) return PAX_INVALID_PARAMETER;
    gqb_hw* hw = _PaxGbmHw(handle);
    bool waiting = false;
    for (uint32_t poll = 0; poll < 501; ++poll) {
        if (gqb_check_for_msg(hw, 0) == GQB_SUCCESS) {
            waiting = true;
            break;
        }
        PaxSleepMilliseconds(1);
    }
    if (!waiting) return PAX_TIMEOUT_ERROR;
    auto* record = static_cast<PaxGbmMailboxMessage*>(message);
    uint16_t size = record->Size > PAX_GBM_MAILBOX_WORDS ? PAX_GBM_MAILBOX_WORDS : record->Size;
    return gqb_read_mbx(hw, record->Words, size, 0) == GQB_SUCCESS ? PAX_SUCCESS
                                                                   : PAX_TIMEOUT_ERROR;
}
