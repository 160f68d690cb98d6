// Virtual functions of the 10 GbE family: SR-IOV on a physical function and the listing of its
// virtual functions; the virtual-function adapter's slots, life cycle, register window, link,
// address and statistics, its transmit and receive queues and its mailbox with the physical
// function.
#include "pax/adapters/module3/tenx_virt.h"

#include <cstring>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_mbx.h"
#include "chipcode/tenx/tenx_vf.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_i_port.h"
#include "pax/adapters/module3/tenx_txrx.h"
#include "pax/adapters/module3/tenx_txrx_bulk.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"

uint32_t PaxTenxVirtualFunctionCount = 0;
uint8_t PaxTenxVirtLastLinkBit = 1;

namespace {

constexpr uint32_t kConfigBytes = 4096;
constexpr uint32_t kMaxVfs = 64;
constexpr uint32_t kSriovNumVfsField = 0xF;
constexpr uint32_t kSriovVfEnable = 0x1;
constexpr uint32_t kSriovVfMemory = 0x8;

// Physical-function registers that SR-IOV switches.
constexpr uint32_t kMrqc = 0x05818;  // bits 1 and 3: virtualisation on
constexpr uint32_t kMrqcVirtualisation = 0xA;
constexpr uint32_t kPoolControl = 0x0A600;
constexpr uint32_t kPoolMapBase = 0x0A608;  // + 8 x VF
constexpr uint32_t kVfConfigAddress = 0x11088;
constexpr uint32_t kVfConfigData = 0x1108C;
constexpr uint32_t kVfConfigEnable = 0x80000000;
constexpr uint32_t kVfConfigCommand = 0x4;
constexpr uint32_t kBusMaster = 0x4;
constexpr uint32_t kIovControl = 0x11000;
constexpr uint32_t kIovControlBits = 0x3;
constexpr uint32_t kIovTiming = 0x11050;
constexpr uint32_t kIovTimingOn = 0x4C4B402;
constexpr uint32_t kIovTimingOff = 0xFB3B4BFC;
constexpr uint32_t kGcrExt = 0x00898;
constexpr uint32_t kGcrExtMode = 0xC000;
constexpr uint32_t kGcrExtVtMode = 0x8000;
constexpr uint32_t kPfQueueDrop = 0x051B0;
constexpr uint32_t kDmaTxControl = 0x04900;
constexpr uint32_t kDmaTxControlUnlock = 0x40;
constexpr uint32_t kRtTxControl = 0x08120;
constexpr uint32_t kRtTxControlKept = 0xF;
constexpr uint32_t kRtTxControlVt = 0xA;
constexpr uint32_t kRtTxControlVtBit = 0x2;

// Virtual-function registers (the VF's own offsets, translated by the window).
constexpr uint32_t kVfLinks = 0x0010;
constexpr uint32_t kVfMailbox = 0x02FC;
constexpr uint32_t kVfRxPackets = 0x101C;
constexpr uint32_t kVfTxPackets = 0x201C;
constexpr uint32_t kVfRxOctets = 0x1020;
constexpr uint32_t kVfTxOctets = 0x2020;
constexpr uint32_t kVfRxMulticast = 0x1034;
constexpr uint32_t kLinkChangeRegister = 0x42A4;
constexpr uint32_t kLinkChangeBit = 0x80;
constexpr uint32_t kLinksUp = 0x40000000;
constexpr uint32_t kLinks10G = 0x20000000;
constexpr uint32_t kVfCtrlReset = 0x4000000;
constexpr uint32_t kResetRequest = 1;
constexpr uint32_t kResetAnswer = 0x80000001;
constexpr uint32_t kResetChecks = 200;
constexpr uint32_t kPostedTimeout = 2000;
constexpr uint32_t kMailboxResetBits = 0xC0;
constexpr uint32_t kMailboxKeptBits = 0xB0;
// The parent's receive-side registers a started virtual function opens up.
constexpr uint32_t kParentOpenRegisters[] = {0x51E0, 0x51E4, 0x8110, 0x8114};

constexpr uint32_t kSendPolls = 1000;
constexpr uint32_t kSendPollMs = 5;
constexpr uint32_t kReceivePolls = 5000;
constexpr uint32_t kReceivePollMs = 1;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

uint32_t VfNumber(PaxAdapterHandle handle) {
    return Adapter(handle)->VfRoutingNumber - 16;
}

uint32_t Read(PaxAdapterHandle handle, uint32_t offset) {
    uint32_t value = 0;
    PaxReadMacRegister32(handle, offset, &value);
    return value;
}

void Write(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(handle, offset, value);
}

void Update(PaxAdapterHandle handle, uint32_t offset, uint32_t clear, uint32_t set) {
    Write(handle, offset, (Read(handle, offset) & ~clear) | set);
}

// The private block's 64-bit counters (kept as bytes, so read and written whole).
uint64_t Counter(const PaxTenxAdapterInterface* iface, uint32_t index) {
    uint64_t value = 0;
    std::memcpy(&value, iface->Statistics + 8 * index, sizeof value);
    return value;
}

void SetCounter(PaxTenxAdapterInterface* iface, uint32_t index, uint64_t value) {
    std::memcpy(iface->Statistics + 8 * index, &value, sizeof value);
}

// Extends counter `index` with a 32-bit hardware value and the given wrap count.
void Extend(PaxTenxAdapterInterface* iface, uint32_t index, uint32_t value, uint32_t* wraps) {
    uint64_t counter = Counter(iface, index);
    _PaxTenxVirtExtendCounter(&counter, value, wraps);
    SetCounter(iface, index, counter);
}

// The VF number `i` location word: the parent's with the routing bits of the function.
uint32_t VfLocationWord(uint32_t parent, uint32_t offsetAndStride, uint32_t i) {
    const uint32_t offset = offsetAndStride & 0xFFFF;
    const uint32_t stride = offsetAndStride >> 16;
    const uint32_t routing = ((offset >> 3) + i * stride) & 0x7F;
    const uint32_t top = (parent >> 13) & 1;
    return (parent & ~0xFF00u) | routing << 8 | top << 15;
}

// The family's device id of a virtual function of a parent of this MAC type; 0 for none.
uint16_t VfDeviceIdOf(PaxMacType parent) {
    if (parent == PAX_MAC_TENX_TARKE) return tenx_device_id_of(TENX_MAC_TARKE_VF);
    if (parent == PAX_MAC_TENX_YIMDA) return tenx_device_id_of(TENX_MAC_YIMDA_VF);
    return 0;
}

// What a virtual-function open leaves behind: the queue records, the private block and the
// parent it opened. The register window is the parent's and stays mapped by it.
void FreeVirtualAdapter(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    auto* iface = static_cast<PaxTenxAdapterInterface*>(adapter->PrivateData);
    if (iface != nullptr) {
        if (iface->TxQueues != nullptr) PaxFreeAllocatedMemory(iface->TxQueues, __FILE__, __LINE__);
        if (iface->RxQueues != nullptr) PaxFreeAllocatedMemory(iface->RxQueues, __FILE__, __LINE__);
        PaxFreeAllocatedMemory(iface, __FILE__, __LINE__);
    }
    adapter->PrivateData = nullptr;
    adapter->RegisterAddress = nullptr;
    adapter->RegisterPhysicalAddress = 0;
    if (adapter->ParentAdapter != nullptr) PaxReleaseAdapter(adapter->ParentAdapter);
    adapter->ParentAdapter = nullptr;
}

}  // namespace

// ---- SR-IOV enable and virtual-function discovery ------------------------------------------

PaxStatus _PaxTenxEnableVirtualDevices(PaxAdapterHandle handle, uint32_t count, uint32_t enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const PaxDeviceLocation location = Adapter(handle)->Location;
    auto* config = static_cast<uint32_t*>(PaxAllocateMemory(kConfigBytes, __FILE__, __LINE__));
    if (config == nullptr) return PAX_NOT_ENOUGH_SPACE;
    std::memset(config, 0, kConfigBytes);
    _PaxReadPciExConfigRange(location, 0, kConfigBytes, config);
    const uint32_t control = config[PAX_TENX_SRIOV_CONTROL_DWORD];
    const uint32_t numVfs = config[PAX_TENX_SRIOV_NUMVFS_DWORD];

    if (enable != 0) {
        if ((numVfs & kSriovNumVfsField) == 0) {
            if (count > kMaxVfs) count = kMaxVfs;
            _PaxWritePciExConfigDword(location, PAX_TENX_SRIOV_NUMVFS_DWORD, numVfs | count);
            PaxSleepMilliseconds(5);
            _PaxWritePciExConfigDword(location, PAX_TENX_SRIOV_CONTROL_DWORD,
                                      control | kSriovVfMemory);
            PaxSleepMilliseconds(5);
            _PaxWritePciExConfigDword(location, PAX_TENX_SRIOV_CONTROL_DWORD,
                                      control | kSriovVfMemory | kSriovVfEnable);
        }
        const uint32_t mrqc = Read(handle, kMrqc);
        if ((mrqc & kMrqcVirtualisation) != kMrqcVirtualisation) {
            Write(handle, kMrqc, mrqc | kMrqcVirtualisation);
            uint8_t address[6] = {};
            PaxReadAdapterMacAddress(handle, address);
            Update(handle, kPoolControl, 0, 1);
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t vfAddress[6] = {};
                PaxMakeIndexedMacAddress(address, i + 1, vfAddress);
                PaxSetReceiveAddress(handle, vfAddress, i + 1);
                Write(handle, kPoolMapBase + 8 * i, 1u << (i % 32));
                // Bus master on in the VF's command register, through the PF's window.
                Write(handle, kVfConfigAddress, kVfConfigEnable | i << 16 | kVfConfigCommand);
                Update(handle, kVfConfigData, 0, kBusMaster);
            }
            Update(handle, kIovControl, 0, kIovControlBits);
            Update(handle, kIovTiming, 0, kIovTimingOn);
            Update(handle, kGcrExt, kGcrExtMode, kGcrExtVtMode);
            Update(handle, kPfQueueDrop, 0, 1);
            const uint32_t dma = Read(handle, kDmaTxControl);
            Write(handle, kDmaTxControl, dma | kDmaTxControlUnlock);
            Update(handle, kRtTxControl, ~kRtTxControlKept, kRtTxControlVt);
            Write(handle, kDmaTxControl, dma);
        }
        PaxTenxVirtualFunctionCount = count;
    } else {
        Write(handle, kIovTiming, Read(handle, kIovTiming) & kIovTimingOff);
        Update(handle, kGcrExt, kGcrExtMode, 0);
        Update(handle, kPfQueueDrop, 1, 0);
        Update(handle, kRtTxControl, kRtTxControlVtBit, 0);
        _PaxWritePciExConfigDword(location, PAX_TENX_SRIOV_CONTROL_DWORD,
                                  control & ~(kSriovVfEnable | kSriovVfMemory));
        _PaxWritePciExConfigDword(location, PAX_TENX_SRIOV_NUMVFS_DWORD,
                                  numVfs & ~kSriovNumVfsField);
        Update(handle, kIovControl, kIovControlBits, 0);
        PaxTenxVirtualFunctionCount = 0;
    }
    PaxFreeAllocatedMemory(config, __FILE__, __LINE__);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxGetVirtualDevices(PaxAdapterHandle handle, PaxDeviceLocation* records,
                                    uint32_t* count) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    *count = PaxTenxVirtualFunctionCount;
    if (records == nullptr) return PAX_NOT_ENOUGH_SPACE;
    const PaxDeviceLocation& parent = Adapter(handle)->Location;
    uint32_t offsetAndStride = 0;
    if (*count != 0)
        _PaxReadPciExConfigDword(parent, PAX_TENX_SRIOV_OFFSET_DWORD, &offsetAndStride);
    // Every function the count names gets its record: the caller sized its array by it.
    PaxDeviceLocation* out = records;
    for (uint32_t i = 0; i < *count; ++i) {
        PaxDeviceLocation& r = out[i];
        r.LocationWord = VfLocationWord(parent.LocationWord, offsetAndStride, i);
        r.VirtualFunction.PhysicalFunctionWord = parent.LocationWord;
        r.VirtualFunction.ModuleIndex = PAX_TENX_VF_RECORD_KIND;
        r.VirtualFunction.VirtualFunctionMark = 1;
        r.Marker = PAX_DEVICE_RECORD_MARKER;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxVirtGetDeviceInformation(PaxDeviceLocation location, PAX_DEVICE* device) {
    if (device == nullptr) return PAX_INVALID_PARAMETER;
    auto* parent =
        static_cast<PAX_DEVICE*>(PaxAllocateMemory(sizeof(PAX_DEVICE), __FILE__, __LINE__));
    auto* header =
        static_cast<PCI_DEVICE*>(PaxAllocateMemory(sizeof(PCI_DEVICE), __FILE__, __LINE__));
    PaxStatus status = PAX_SUCCESS;
    if (parent == nullptr || header == nullptr) {
        status = PAX_RESOURCE_ALLOCATION_FAILED;
    } else if (location.VirtualFunction.VirtualFunctionMark == 0) {
        status = PAX_INVALID_PCI_SLOT;
    } else {
        std::memset(device, 0, sizeof *device);
        std::memset(parent, 0, sizeof *parent);
        std::memset(header, 0, sizeof *header);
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
            header->VendorId = parent->VendorId;
            header->DeviceId = parent->DeviceId;
            header->RevisionId = parent->RevisionId;
            header->SubsystemVendorId = parent->SubsystemVendorId;
            header->SubsystemId = parent->SubsystemId;
            const uint16_t vfDevice = VfDeviceIdOf(_PaxTenxGetMacTypeFromPci(header));
            if (vfDevice == 0) {
                PaxPrintDebugMessage(
                    PAX_DEBUG_BUS_SCAN,
                    "Couldn't find a matching MAC type for the parent device: 0x%04x\n",
                    parent->DeviceId);
                status = PAX_INVALID_PCI_SLOT;
            } else {
                device->Marker = PAX_DEVICE_RECORD_MARKER;
                device->VendorId = parent->VendorId;
                device->DeviceId = vfDevice;
                device->SubsystemId = parent->SubsystemId;
                device->SubsystemVendorId = parent->SubsystemVendorId;
                device->RevisionId = parent->RevisionId;
                device->BaseClass = 2;
                device->SubClass = parent->SubClass;
                device->ResourceCount = 2;
                std::memcpy(device->Resources, parent->Resources, sizeof device->Resources);
                device->Location = location;
                device->FromAllocConfig = 0;
            }
        }
    }
    if (parent != nullptr) PaxFreeAllocatedMemory(parent, __FILE__, __LINE__);
    if (header != nullptr) PaxFreeAllocatedMemory(header, __FILE__, __LINE__);
    return status;
}

bool _PaxTenxIsVirtualDeviceRecord(const PaxDeviceLocation* location) {
    return location != nullptr && PaxIsOsDeviceRecord(location) &&
           location->VirtualFunction.VirtualFunctionMark == 1;
}

// ---- Slot filler ------------------------------------------------------------------------------

PaxAdapterHandle _PaxTenxVirtSetFunctionPointers(PaxAdapterHandle handle, uint32_t /*flags*/) {
    PaxDispatchSlots& s = Adapter(handle)->Slots;
    // The queue resources, queue information and data paths are the physical function's own
    // operations, which take a virtual function's set-ups from below; the VF's own follow.
    _PaxTenxSetTxRxFunctionPointers(handle);
    s.LoadPackets = _PaxTenxLoadPackets;
    s.TransmitPackets = _PaxTenxTransmitPackets;
    s.AllocateTxBlastResources = nullptr;
    s.AllocateReceiveResources = nullptr;
    s.FreeReceiveResourcesPerQueue = nullptr;
    s.DisableRxQueue = nullptr;
    s.ResetDceArbiter = nullptr;
    s.InitializeAdapter = nullptr;  // the core opens through the module entry
    s.ReleaseAdapter = _PaxTenxVirtReleaseAdapter;
    s.StartAdapter = _PaxTenxVirtStartAdapter;
    s.StopAdapter = _PaxTenxVirtStopAdapter;
    s.ResetAdapter = _PaxTenxVirtResetAdapter;
    s.SetFunctionPointers = _PaxTenxVirtSetFunctionPointers;
    s.GetAdapterModuleNumber = _PaxTenxVirtGetAdapterModuleNumber;
    s.GetAdapterMemoryAddress = _PaxTenxGetRegisterSetAddress;
    s.GetMaximumFrameSize = _PaxTenxGetMaximumFrameSize;
    s.GetLinkSettings = _PaxTenxGetLinkSettings;
    s.SetInterrupts = _PaxTenxVirtSetInterrupts;

    s.ReadMacRegister32 = _PaxTenxVirtReadMacRegister32;
    s.WriteMacRegister32 = _PaxTenxVirtWriteMacRegister32;
    s.ResetLink = _PaxTenxVirtResetLink;
    s.GetLinkState = _PaxTenxVirtGetLinkState;
    s.GetLinkCapabilities = _PaxTenxVirtGetLinkCapabilities;
    s.HasLinkChanged = _PaxTenxVirtHasLinkChanged;
    s.ReadAdapterMacAddress = _PaxTenxVirtReadAdapterMacAddress;
    s.GetMediaType = _PaxTenxVirtGetMediaType;
    s.GetAdapterStatistics = _PaxTenxVirtGetAdapterStatistics;
    s.UpdatePacketCounts = _PaxTenxVirtUpdatePacketCounts;
    s.FillSupportedFeatures = _PaxTenxVirtFillSupportedFeatures;

    s.SetTransmitUnit = _PaxTenxVirtSetTransmitUnit;
    s.SetReceiveUnit = _PaxTenxVirtSetReceiveUnit;
    s.IsQueueEnabled = _PaxTenxVirtIsQueueEnabled;
    s.SetCurrentTxQueue = _PaxTenxVirtSetCurrentTxQueue;
    s.SetCurrentRxQueue = _PaxTenxVirtSetCurrentRxQueue;
    s.SetTxDescriptorType = _PaxTenxVirtSetTxDescriptorType;
    s.SetRxDescriptorType = _PaxTenxVirtSetRxDescriptorType;

    s.SendMailboxMessage = _PaxTenxVirtSendMailboxMessage;
    s.ReceiveMailboxMessage = _PaxTenxVirtReceiveMailboxMessage;

    s.GetTransmitResourceCountOnQueue = _PaxGenericGetTransmitResourceCountOnQueue;

    // What a virtual function does not have.
    s.ClearAdapterStatistics = nullptr;
    s.GetHwStatFailures = nullptr;
    s.GetFifoSize = nullptr;
    s.SetEnabledFeatures = nullptr;
    return handle;
}

// ---- Life cycle ---------------------------------------------------------------------------

PaxStatus _PaxTenxVirtInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                        PaxAdapterHandle* handlePointer, uint32_t /*flags*/) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_INITIALIZATION,
                         "Entering _PaxTenxVirtInitializeAdapter\n");
    if (handlePointer == nullptr || device == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle handle = *handlePointer;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = Adapter(handle);

    auto* iface = static_cast<PaxTenxAdapterInterface*>(
        PaxAllocateMemory(sizeof(PaxTenxAdapterInterface), __FILE__, __LINE__));
    if (iface == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    std::memset(iface, 0, sizeof *iface);
    adapter->PrivateData = iface;
    // A refused open gives back the private block and the parent it opened.
    auto fail = [&](PaxStatus status) {
        FreeVirtualAdapter(handle);
        return status;
    };

    PaxGetDeviceLocationFromPciExpressSlot(location.VirtualFunction.PhysicalFunctionWord,
                                           &adapter->ParentLocation);
    adapter->ParentAdapter = nullptr;
    // A parent that does not open shows no register window below.
    PaxInitializeAdapter(adapter->ParentLocation, nullptr, &adapter->ParentAdapter, 0);
    adapter->VfRoutingNumber = _PaxTenxVirtGetFunctionIndex(location.LocationWord);
    adapter->IsVirtualFunction = 1;
    if (!_PaxTenxSetMacType(handle)) return fail(PAX_ADAPTER_INIT_FAILED);

    uint64_t physical = 0;
    void* base = adapter->ParentAdapter != nullptr
                     ? PaxGetAdapterMemoryAddress(adapter->ParentAdapter, &physical)
                     : nullptr;
    if (base == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Register set address for parent is NULL. Cannot continue init\n");
        return fail(PAX_ADAPTER_INIT_FAILED);
    }
    adapter->RegisterAddress = base;
    adapter->RegisterPhysicalAddress = physical;
    _PaxTenxVirtSetFunctionPointers(handle, 0);

    std::memset(iface->Statistics, 0, sizeof iface->Statistics);
    tenx_hw& hw = iface->Hw;
    std::memset(&hw, 0, sizeof hw);
    hw.hw_addr = static_cast<uint8_t*>(base);
    hw.back = handle;
    hw.adapter_stopped = 1;
    hw.device_id = adapter->DeviceId;
    hw.vendor_id = adapter->VendorId;
    hw.subsystem_device_id = adapter->SubsystemId;
    hw.subsystem_vendor_id = adapter->SubsystemVendorId;
    hw.revision_id = adapter->RevisionId;
    tenx_init_shared_code(&hw);

    std::memset(&adapter->Flash, 0, sizeof adapter->Flash);
    iface->TxQueueCount = tenx_get_tx_queue_count(&hw);
    iface->RxQueueCount = tenx_get_rx_queue_count(&hw);
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Queue Counts: Tx = %d, Rx = %d\n",
                         iface->TxQueueCount, iface->RxQueueCount);
    // A queue array that cannot be had stays absent: the queue operations then refuse.
    if (iface->TxQueueCount != 0) {
        const uint32_t bytes = iface->TxQueueCount * static_cast<uint32_t>(sizeof(PaxTenxTxQueue));
        iface->TxQueues =
            static_cast<PaxTenxTxQueue*>(PaxAllocateMemory(bytes, __FILE__, __LINE__));
        if (iface->TxQueues != nullptr) std::memset(iface->TxQueues, 0, bytes);
    }
    if (iface->RxQueueCount != 0) {
        const uint32_t bytes = iface->RxQueueCount * static_cast<uint32_t>(sizeof(PaxTenxRxQueue));
        iface->RxQueues =
            static_cast<PaxTenxRxQueue*>(PaxAllocateMemory(bytes, __FILE__, __LINE__));
        if (iface->RxQueues != nullptr) std::memset(iface->RxQueues, 0, bytes);
    }
    const uint32_t dmaLimit = PaxGetMaxDmaBufferSize();
    adapter->MaximumDmaBufferSize = dmaLimit < 0x4000 ? dmaLimit : 0x4000;
    // An open function is stopped: the first start sets up its hardware.
    adapter->Stopped = 1;
    return PAX_SUCCESS;
}

uint32_t _PaxTenxVirtGetFunctionIndex(uint32_t locationWord) {
    return (((locationWord >> 8) & 0x7F) - 16) >> 1;
}

PaxStatus _PaxTenxVirtReleaseAdapter(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_ADAPTER_RELEASE,
                         "_PaxTenxVirtReleaseAdapter: Begin ");
    PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Stopping the adapter\n");
        PaxStopAdapter(handle);
        PaxSleepMilliseconds(10);
        adapter->AdapterInitialized = 0;
    }
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Freeing tx/rx resources\n");
    if (adapter->PrivateData != nullptr) {
        _PaxTenxFreeTransmitResources(handle);
        _PaxTenxFreeReceiveResources(handle);
    }
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Unmapping registerset and flash\n");
    FreeVirtualAdapter(handle);
    return PAX_SUCCESS;
}

bool _PaxTenxVirtInitHardware(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_ADAPTER_RESET,
                         "Entering _PaxTenxVirtInitHardware\n");
    PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter->AdapterInitialized) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "Initialization skipped because NIC is already initialized.\n");
        return true;
    }
    tenx_hw* hw = _PaxTenxHw(handle);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Reading MAC Address from shared code\n");
    _PaxTenxVirtReadAdapterMacAddress(handle, hw->mac.perm_addr);
    _PaxTenxVirtResetThroughMailbox(handle);
    PaxSleepMilliseconds(5);
    _PaxTenxResetTransmitBuffers(handle);
    uint32_t index = 0;
    PaxPushDebugMask(PAX_DEBUG_ADAPTER_RESET, PAX_DEBUG_SHARED_CODE, &index, 1);
    tenx_init_hw(hw);
    PaxPopDebugMask(PAX_DEBUG_ADAPTER_RESET, index);
    adapter->AdapterInitialized = 1;
    return true;
}

PaxStatus _PaxTenxVirtResetThroughMailbox(PaxAdapterHandle handle) {
    tenx_hw* hw = _PaxTenxHw(handle);
    tenx_stop_adapter(hw);
    // The control register goes through the adapter's own window, which translates it again.
    const uint32_t control = _PaxTenxVirtTranslateVfRegister(0, 0);
    PaxWriteMacRegister32(hw->back, control, PaxGetMacRegister32(hw->back, control) | kVfCtrlReset);
    PaxGetMacRegister32(hw->back, TENX_STATUS);
    PaxSleepMicroseconds(1);

    PaxStatus reset = _PaxTenxVirtCheckForReset(handle);
    for (uint32_t checks = 0; reset == PAX_SUCCESS && checks < kResetChecks; ++checks) {
        PaxSleepMicroseconds(5);
        reset = _PaxTenxVirtCheckForReset(handle);
    }
    if (reset == PAX_SUCCESS) return PAX_SUCCESS;

    hw->mbx.timeout = kPostedTimeout;
    uint32_t request = kResetRequest;
    tenx_write_posted_mbx(hw, &request, 1, 0);
    PaxSleepMilliseconds(10);
    uint32_t answer[4] = {};
    tenx_read_posted_mbx(hw, answer, 4, 0);
    if (answer[0] != kResetAnswer) return PAX_INVALID_MAC_REGISTER;
    std::memcpy(hw->mac.perm_addr, &answer[1], 6);
    hw->mac.mc_filter_type = answer[3];
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxVirtCheckForReset(PaxAdapterHandle handle) {
    tenx_hw* hw = _PaxTenxHw(handle);
    const uint32_t value = PaxGetMacRegister32(hw->back, kVfMailbox);
    uint32_t saved = hw->mbx.v2p_mailbox;
    saved |= (value | saved) & kMailboxKeptBits;
    PaxStatus result = PAX_INVALID_ADAPTER_HANDLE;
    if ((value | saved) & kMailboxResetBits) {
        ++hw->mbx.stats.rsts;
        result = PAX_SUCCESS;
    }
    hw->mbx.v2p_mailbox = saved & ~kMailboxResetBits;
    return result;
}

PaxStatus _PaxTenxVirtStartAdapter(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "_PaxTenxVirtStartAdapter: Begin ");
    PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter->Stopped == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "Adapter is already started, exiting _PaxTenxVirtStartAdapter\n");
        return PAX_SUCCESS;
    }
    PaxStopAdapter(handle);
    const uint32_t top = adapter->InitFlags >> 24;
    const bool initialised = top != 0 && top != 0x80 && _PaxTenxVirtInitHardware(handle);
    for (uint32_t reg : kParentOpenRegisters)
        PaxWriteMacRegister32(adapter->ParentAdapter, reg, 0xFFFFFFFF);
    const bool txrx = (adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) != 0;
    if (txrx) {
        PaxStatus status = _PaxTenxAllocateAllTransmitResources(handle, 0, 0);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "_PaxTenxVirtStartAdapter failed to allocate TX resources\n");
            return status;
        }
        status = _PaxTenxAllocateAllReceiveResources(handle, 0, 0);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "_PaxTenxVirtStartAdapter failed to allocate RX resources\n");
            return status;
        }
        status = _PaxTenxVirtSetupTxRxResources(handle);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "_PaxTenxVirtStartAdapter setup TX and RX resources\n");
            return status;
        }
    }
    if (initialised && txrx) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "Setting up tx/rx defaults by writing to several tx and rx "
                             "registers\n");
        _PaxTenxVirtSetupReceiveBufferRegisters(handle, 0);
    }
    adapter->Stopped = 0;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxVirtSetupTxRxResources(PaxAdapterHandle handle) {
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    for (uint32_t q = 0; iface->TxQueues != nullptr && q < iface->TxQueueCount; ++q)
        iface->TxQueues[q].DescriptorType = PAX_TENX_ADVANCED_DESCRIPTOR;
    for (uint32_t q = 0; iface->RxQueues != nullptr && q < iface->RxQueueCount; ++q)
        iface->RxQueues[q].DescriptorType = PAX_TENX_ADVANCED_DESCRIPTOR;
    return _PaxTenxSetupTransmitAndReceiveStructures(handle);
}

PaxStatus _PaxTenxVirtStopAdapter(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "_PaxTenxVirtStopAdapter: Begin ");
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                         "Stopping the transmit unit, receive unit, and masking off "
                         "interrupts\n");
    PaxSetTransmitUnit(handle, false);
    PaxSetReceiveUnit(handle, false);
    PaxSetInterrupts(handle, 0);
    Adapter(handle)->Stopped = 1;
    PaxSleepMilliseconds(500);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxVirtResetAdapter(PaxAdapterHandle handle) {
    PaxStopAdapter(handle);
    Adapter(handle)->AdapterInitialized = 0;
    return PaxStartAdapter(handle);
}

uint32_t _PaxTenxVirtGetAdapterModuleNumber(PaxAdapterHandle) {
    return PAX_TENX_MODULE_NUMBER;
}

PaxStatus _PaxTenxVirtSetInterrupts(PaxAdapterHandle, uint32_t) {
    return PAX_SUCCESS;
}

// ---- Register window, link, address and statistics ----------------------------------------

PaxStatus _PaxTenxVirtReadMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    return PaxReadMacRegister32(Adapter(handle)->ParentAdapter,
                                _PaxTenxVirtTranslateVfRegister(offset, VfNumber(handle)), value);
}

PaxStatus _PaxTenxVirtWriteMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    return PaxWriteMacRegister32(Adapter(handle)->ParentAdapter,
                                 _PaxTenxVirtTranslateVfRegister(offset, VfNumber(handle)), value);
}

PaxStatus _PaxTenxVirtGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* speeds) {
    return PaxGetLinkCapabilities(Adapter(handle)->ParentAdapter, speeds);
}

PaxStatus _PaxTenxVirtResetLink(PaxAdapterHandle handle, PaxLinkSettings* /*settings*/,
                                PaxLinkState* state) {
    if (state != nullptr) PaxGetLinkState(Adapter(handle)->ParentAdapter, state);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxVirtGetLinkStatus(PaxAdapterHandle handle, uint32_t* speed, uint8_t* link) {
    tenx_hw* hw = _PaxTenxHw(handle);
    const uint32_t links =
        PaxGetMacRegister32(hw->back, _PaxTenxVirtTranslateVfRegister(kVfLinks, 0));
    *link = (links & kLinksUp) ? 1 : 0;
    *speed = (links & kLinks10G) ? TENX_LINK_SPEED_10GB_FULL : TENX_LINK_SPEED_1GB_FULL;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxVirtGetLinkState(PaxAdapterHandle handle, PaxLinkState* record) {
    uint32_t speed = 0;
    uint8_t link = 0;
    _PaxTenxVirtGetLinkStatus(handle, &speed, &link);
    record->LinkEstablished = link;
    record->LinkSpeedDuplex = speed;
    record->MediaPresent = link;
    record->MediaType = tenx_media_type_copper;
    return PAX_SUCCESS;
}

uint32_t _PaxTenxVirtHasLinkChanged(PaxAdapterHandle handle) {
    uint32_t value = 0;
    _PaxTenxVirtReadMacRegister32(handle, kLinkChangeRegister, &value);
    const uint8_t now = (value & kLinkChangeBit) ? 1 : 0;
    const bool changed = now != PaxTenxVirtLastLinkBit;
    PaxTenxVirtLastLinkBit = now;
    return changed ? 1 : 0;
}

PaxStatus _PaxTenxVirtReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* address) {
    if (address == nullptr) return PAX_SUCCESS;
    uint32_t pool = 0;
    bool valid = false;
    const PaxAdapterStructure* adapter = Adapter(handle);
    PaxGetReceiveAddress(adapter->ParentAdapter, adapter->VfRoutingNumber - 15, address, &pool,
                         &valid);
    return PAX_SUCCESS;
}

uint32_t _PaxTenxVirtGetMediaType(PaxAdapterHandle handle) {
    return PaxGetMediaType(Adapter(handle)->ParentAdapter);
}

PaxStatus _PaxTenxVirtFillSupportedFeatures(PaxAdapterHandle handle) {
    Adapter(handle)->SupportedFeatures = PAX_TENX_VF_FEATURES;
    return PAX_SUCCESS;
}

uint32_t _PaxTenxVirtExtendCounter(uint64_t* counter, uint32_t value, uint32_t* wraps) {
    if (value < static_cast<uint32_t>(*counter)) ++*wraps;
    *counter = static_cast<uint64_t>(*wraps) << 32 | value;
    return value;
}

PaxStatus _PaxTenxVirtUpdatePacketCounts(PaxAdapterHandle handle, uint32_t transmit,
                                         uint32_t receive) {
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    uint32_t value = 0;
    if (transmit == 1) {
        _PaxTenxVirtReadMacRegister32(handle, kVfTxPackets, &value);
        Extend(iface, PAX_TENX_VF_TX_PACKETS_HW, value, &adapter->CounterWraps[1]);
    }
    if (receive == 1) {
        _PaxTenxVirtReadMacRegister32(handle, kVfRxPackets, &value);
        Extend(iface, PAX_TENX_VF_RX_PACKETS_HW, value, &adapter->CounterWraps[0]);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxVirtGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t length) {
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    // The chip code's virtual-function operations set this flag: the counts are the software's.
    if (iface->Hw.mac.fpga_platform) {
        if (buffer == nullptr) return PAX_INVALID_PARAMETER;
        if (length < PAX_TENX_STATISTICS_BYTES) return PAX_NOT_ENOUGH_SPACE;
        SetCounter(iface, PAX_TENX_VF_TX_PACKETS_HW, Counter(iface, PAX_TENX_VF_TX_PACKETS));
        SetCounter(iface, PAX_TENX_VF_RX_PACKETS_HW, Counter(iface, PAX_TENX_VF_RX_PACKETS));
    } else {
        _PaxTenxVirtUpdatePacketCounts(handle, 1, 1);
        SetCounter(iface, PAX_TENX_VF_TX_PACKETS, Counter(iface, PAX_TENX_VF_TX_PACKETS_HW));
        SetCounter(iface, PAX_TENX_VF_RX_PACKETS, Counter(iface, PAX_TENX_VF_RX_PACKETS_HW));
        uint32_t value = 0;
        _PaxTenxVirtReadMacRegister32(handle, kVfRxOctets, &value);
        Extend(iface, PAX_TENX_VF_RX_BYTES_HW, value, &adapter->CounterWraps[2]);
        SetCounter(iface, PAX_TENX_VF_RX_BYTES, Counter(iface, PAX_TENX_VF_RX_BYTES_HW));
        _PaxTenxVirtReadMacRegister32(handle, kVfTxOctets, &value);
        Extend(iface, PAX_TENX_VF_TX_BYTES, value, &adapter->CounterWraps[3]);
        _PaxTenxVirtReadMacRegister32(handle, kVfRxMulticast, &value);
        SetCounter(iface, PAX_TENX_VF_RX_MULTICAST, value);
        if (buffer == nullptr) return PAX_INVALID_PARAMETER;
        if (length < PAX_TENX_STATISTICS_BYTES) return PAX_NOT_ENOUGH_SPACE;
    }
    std::memcpy(buffer, iface->Statistics, PAX_TENX_STATISTICS_BYTES);
    return PAX_SUCCESS;
}

// ---- Mailbox ------------------------------------------------------------------------------

PaxStatus _PaxTenxVirtSendMailboxMessage(PaxAdapterHandle handle, const void* message) {
    if (message == nullptr) return PAX_INVALID_PARAMETER;
    tenx_hw* hw = _PaxTenxHw(handle);
    const auto* record = static_cast<const PaxTenxMailboxMessage*>(message);
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "VF Sending Msg: Size = %d\t Data = %8.8x\n",
                         record->WordCount, record->WordCount != 0 ? record->Words[0] : 0);
    // The chip code only reads the words it sends.
    const int32_t written =
        tenx_write_mbx(hw, const_cast<uint32_t*>(record->Words), record->WordCount, 0);
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Waiting for ACK\n");
    PaxStatus result = PAX_TIMEOUT_ERROR;
    for (uint32_t poll = 0; written == TENX_SUCCESS && poll < kSendPolls; ++poll) {
        if (tenx_check_for_ack(hw, 0) == TENX_SUCCESS) {
            result = PAX_SUCCESS;
            break;
        }
        PaxSleepMilliseconds(kSendPollMs);
    }
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Status = %8.8x\n", result);
    return result;
}

PaxStatus _PaxTenxVirtReceiveMailboxMessage(PaxAdapterHandle handle, void* message) {
    if (message == nullptr) return PAX_INVALID_PARAMETER;
    tenx_hw* hw = _PaxTenxHw(handle);
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "VF Receiving Message\n");
    bool present = false;
    for (uint32_t poll = 0; poll < kReceivePolls; ++poll) {
        if (tenx_check_for_msg(hw, 0) == TENX_SUCCESS) {
            present = true;
            break;
        }
        PaxSleepMilliseconds(kReceivePollMs);
    }
    if (!present) return PAX_TIMEOUT_ERROR;
    auto* record = static_cast<PaxTenxMailboxMessage*>(message);
    tenx_read_mbx(hw, record->Words, record->WordCount, 0);
    return PAX_SUCCESS;
}

// ---- Transmit and receive queues ------------------------------------------------------------

namespace {

constexpr uint32_t kQueueEnable = 0x2000000;
constexpr uint32_t kQueueEnablePolls = 500;
constexpr uint32_t kDescriptorBytes = 16;
constexpr uint32_t kTxRing = 0x2000, kRxRing = 0x1000;
constexpr uint32_t kRingLow = 0x0, kRingHigh = 0x4, kRingLength = 0x8, kRingHead = 0x10;
constexpr uint32_t kRingTail = 0x18, kQueueControl = 0x28, kRxBufferControl = 0x14;
constexpr uint32_t kTxHeadWriteBackLow = 0x38, kTxHeadWriteBackHigh = 0x3C;
constexpr uint32_t kParentTxEnable = 0x4A80;
constexpr uint32_t kParentRxControl = 0x3000;
constexpr uint32_t kParentRxOptions = 0x2F00;
constexpr uint32_t kParentRxOptionsKeep = 0x10000;
constexpr uint32_t kParentRxOptionsSet = 0x1000;
constexpr uint32_t kParentPoolOptions = 0xF000;  // + 4 x VF
constexpr uint32_t kParentPoolOptionsOn = 0x19000000;
constexpr uint32_t kBufferSizeLimit = 0x4000;
constexpr uint32_t kSrrctlSizeField = 0x3F;
constexpr uint32_t kSrrctlCleared = 0x3F00 | 0x07C00000;
constexpr unsigned kSrrctlTypeShift = 25;
constexpr uint32_t kHeadWriteBack = 4;

uint32_t Block(uint32_t queue) {
    return 0x40 * queue;
}

bool WaitForEnable(PaxAdapterHandle handle, uint32_t control, bool waitFirst) {
    for (uint32_t i = 0; i < kQueueEnablePolls; ++i) {
        if (waitFirst) PaxSleepMilliseconds(1);
        if (Read(handle, control) & kQueueEnable) return true;
        if (!waitFirst) PaxSleepMilliseconds(1);
    }
    return false;
}

PaxTenxRxQueue* RxQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    if (iface->RxQueues == nullptr || queue >= iface->RxQueueCount) return nullptr;
    return &iface->RxQueues[queue];
}

}  // namespace

void _PaxTenxVirtSetupTransmitQueue(PaxAdapterHandle handle, PaxTenxTxQueue* queue, uint32_t q) {
    const uint32_t b = kTxRing + Block(q);
    Write(handle, b + kRingLow, static_cast<uint32_t>(queue->RingBusAddress));
    Write(handle, b + kRingHigh, static_cast<uint32_t>(queue->RingBusAddress >> 32));
    Write(handle, b + kRingLength, queue->DescriptorCount * kDescriptorBytes);
    queue->HeadRegister = b + kRingHead;
    queue->TailRegister = b + kRingTail;
    Write(handle, queue->HeadRegister, 0);
    Write(handle, queue->TailRegister, 0);
    if (PaxGetResourceCountMethod(handle, true) == kHeadWriteBack) {
        PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP, "Turning on head write-back feature.\n");
        const uint32_t low = static_cast<uint32_t>(queue->HeadWriteBackPhysicalAddress) | 1;
        const uint32_t high = static_cast<uint32_t>(queue->HeadWriteBackPhysicalAddress >> 32);
        Write(handle, b + kTxHeadWriteBackLow, low);
        Write(handle, b + kTxHeadWriteBackHigh, high);
        PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP, "Wrote 0x%08X'0x%08X to VFTDWBAH'VFTDWBAL \n", low,
                             high);
    }
}

void _PaxTenxVirtSetupReceiveQueue(PaxAdapterHandle handle, uint32_t q) {
    PaxTenxRxQueue* rx = RxQueue(handle, q);
    if (rx == nullptr || rx->Ring == nullptr) return;
    const uint32_t b = kRxRing + Block(q);
    rx->TailRegister = b + kRingTail;
    rx->HeadRegister = b + kRingHead;
    rx->ReadyCount = 0;
    rx->DescriptorType = PAX_TENX_ADVANCED_DESCRIPTOR;
    for (uint32_t i = 0; i < rx->DescriptorCount; ++i) {
        const uint64_t words[2] = {rx->BufferBusAddresses[i], rx->BufferBusAddresses[i]};
        PaxCopyToKernelMemory(static_cast<uint8_t*>(rx->Ring) + kDescriptorBytes * i, words,
                              kDescriptorBytes);
        std::memset(rx->DescriptorCopies + kDescriptorBytes * i, 0, kDescriptorBytes);
    }
    Update(handle, b + kQueueControl, 0, kQueueEnable);
    WaitForEnable(handle, b + kQueueControl, true);
    _PaxTenxVirtSetupReceiveBufferRegisters(handle, q);
    Write(handle, b + kRingLow, static_cast<uint32_t>(rx->RingBusAddress));
    Write(handle, b + kRingHigh, static_cast<uint32_t>(rx->RingBusAddress >> 32));
    Write(handle, b + kRingLength, rx->DescriptorCount * kDescriptorBytes);
    Write(handle, rx->HeadRegister, 0);
    Write(handle, rx->TailRegister, rx->DescriptorCount - 1);
    rx->NextToClean = 0;
}

PaxStatus _PaxTenxVirtSetupReceiveBufferRegisters(PaxAdapterHandle handle, uint32_t q) {
    const PaxTenxRxQueue* rx = RxQueue(handle, q);
    const uint32_t type = rx != nullptr ? rx->DescriptorType : PAX_TENX_ADVANCED_DESCRIPTOR;
    uint32_t size = PaxGetMaxDmaBufferSize();
    if (size > kBufferSizeLimit) size = kBufferSizeLimit;
    if (size % 1024 != 0) size = 2048;
    const uint32_t control = kRxRing + Block(q) + kRxBufferControl;
    uint32_t value = Read(handle, control);
    value = (value & ~(kSrrctlSizeField | kSrrctlCleared)) | size / 1024 | type << kSrrctlTypeShift;
    Write(handle, control, value);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Wrote 0x%08x to the VF SRRCTL%d\n", value, q);
    const PaxAdapterHandle parent = Adapter(handle)->ParentAdapter;
    const uint32_t options = kParentPoolOptions + 4 * VfNumber(handle);
    const uint32_t pool = PaxGetMacRegister32(parent, options) | kParentPoolOptionsOn;
    PaxWriteMacRegister32(parent, options, pool);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Wrote 0x%08x to the VMOLR\n", pool);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxVirtSetCurrentTxQueue(PaxAdapterHandle handle, uint32_t q) {
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    if (iface->TxQueues == nullptr || q >= iface->TxQueueCount) return PAX_INVALID_PARAMETER;
    iface->CurrentTxQueue = q;
    PaxStatus result = PAX_SUCCESS;
    if (iface->TxQueues[q].Ring == nullptr) {
        result = _PaxTenxAllocateAllTransmitResources(handle, 0, 0);
        if (result == PAX_SUCCESS)
            result = _PaxTenxSetupTransmitStructuresPerQueue(handle, &iface->TxQueues[q], q);
    }
    if (!PaxIsQueueEnabled(handle, q, true))
        Update(handle, kTxRing + Block(q) + kQueueControl, 0, kQueueEnable);
    return result;
}

PaxStatus _PaxTenxVirtSetCurrentRxQueue(PaxAdapterHandle handle, uint32_t q) {
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    if (iface->RxQueues == nullptr || q >= iface->RxQueueCount) return PAX_INVALID_ADAPTER_HANDLE;
    iface->CurrentRxQueue = q;
    if (iface->RxQueues[q].Ring != nullptr) return PAX_SUCCESS;
    const PaxStatus status = PaxTenxAllocateReceiveResources(handle, 0, 0, q);
    if (status == PAX_SUCCESS) _PaxTenxVirtSetupReceiveQueue(handle, q);
    return status;
}

PaxStatus _PaxTenxVirtSetTransmitUnit(PaxAdapterHandle handle, bool enable) {
    if (enable) {
        const PaxAdapterHandle parent = Adapter(handle)->ParentAdapter;
        PaxWriteMacRegister32(parent, kParentTxEnable,
                              PaxGetMacRegister32(parent, kParentTxEnable) | 1);
        const uint32_t control = kTxRing + kQueueControl;
        Update(handle, control, 0, kQueueEnable);
        if (!WaitForEnable(handle, control, false))
            PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP, "Unable to Set Transmit Path\n");
        return PAX_SUCCESS;
    }
    // The parent's transmit enable serves its other functions and stays on.
    const uint32_t queues = PaxGetTransmitQueueCount(handle);
    for (uint32_t i = 0; i < queues; ++i)
        if (_PaxTenxVirtIsQueueEnabled(handle, i, true))
            Update(handle, kTxRing + Block(i) + kQueueControl, kQueueEnable, 0);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxVirtSetReceiveUnit(PaxAdapterHandle handle, bool enable) {
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    const PaxAdapterHandle parent = Adapter(handle)->ParentAdapter;
    const uint32_t q = iface->CurrentRxQueue;
    const uint32_t rxControl = PaxGetMacRegister32(parent, kParentRxControl);
    if (!enable) {
        const uint32_t queues = PaxGetReceiveQueueCount(handle);
        for (uint32_t i = 0; i < queues; ++i)
            Update(handle, kRxRing + Block(i) + kQueueControl, kQueueEnable, 0);
        return PAX_SUCCESS;
    }
    for (uint32_t reg : kParentOpenRegisters) PaxWriteMacRegister32(parent, reg, 0xFFFFFFFF);
    const uint32_t control = kRxRing + Block(q) + kQueueControl;
    Update(handle, control, 0, kQueueEnable);
    WaitForEnable(handle, control, true);
    const PaxTenxRxQueue* rx = RxQueue(handle, q);
    if (rx != nullptr && rx->DescriptorCount != 0)
        Write(handle, kRxRing + Block(q) + kRingTail, rx->DescriptorCount - 1);
    if (!(rxControl & 1)) PaxWriteMacRegister32(parent, kParentRxControl, rxControl | 1);
    const uint32_t options = PaxGetMacRegister32(parent, kParentRxOptions);
    if (!(options & kParentRxOptionsKeep))
        PaxWriteMacRegister32(parent, kParentRxOptions, options | kParentRxOptionsSet);
    return PAX_SUCCESS;
}

bool _PaxTenxVirtIsQueueEnabled(PaxAdapterHandle handle, uint32_t q, bool transmit) {
    return (Read(handle, (transmit ? kTxRing : kRxRing) + Block(q) + kQueueControl) &
            kQueueEnable) != 0;
}

PaxStatus _PaxTenxVirtSetTxDescriptorType(PaxAdapterHandle handle, uint32_t type) {
    if (type != PAX_TENX_ADVANCED_DESCRIPTOR)
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "_PaxTenxVirtSetTxDescriptorType forcing advanced descriptor type. "
                             "%d was requested.\n",
                             type);
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    for (uint32_t q = 0; iface->TxQueues != nullptr && q < iface->TxQueueCount; ++q) {
        if (iface->TxQueues[q].DescriptorType == PAX_TENX_ADVANCED_DESCRIPTOR) continue;
        iface->TxQueues[q].DescriptorType = PAX_TENX_ADVANCED_DESCRIPTOR;
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Setting TX descriptor type %d\n",
                             PAX_TENX_ADVANCED_DESCRIPTOR);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxVirtSetRxDescriptorType(PaxAdapterHandle handle, uint32_t type) {
    if (type != PAX_TENX_ADVANCED_DESCRIPTOR)
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "_PaxTenxVirtSetRxDescriptorType forcing advanced descriptor type. "
                             "%d was requested.\n",
                             type);
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    const uint32_t current = iface->CurrentRxQueue;
    for (uint32_t q = 0; iface->RxQueues != nullptr && q < iface->RxQueueCount; ++q) {
        PaxTenxRxQueue& rx = iface->RxQueues[q];
        if (rx.DescriptorType == PAX_TENX_ADVANCED_DESCRIPTOR) continue;
        rx.DescriptorType = PAX_TENX_ADVANCED_DESCRIPTOR;
        if (rx.Ring != nullptr) _PaxTenxVirtSetupReceiveBufferRegisters(handle, q);
    }
    if (iface->CurrentRxQueue != current) PaxSetCurrentRxQueue(handle, current);
    return PAX_SUCCESS;
}

void _PaxTenxVirtReturnReceiveDescriptor(PaxAdapterHandle handle, uint32_t q, uint32_t i) {
    PaxTenxRxQueue* rx = RxQueue(handle, q);
    if (rx == nullptr || rx->Ring == nullptr || i >= rx->DescriptorCount) return;
    void* device = static_cast<uint8_t*>(rx->Ring) + kDescriptorBytes * i;
    uint64_t local[2] = {};
    const void* read = PaxReadDescriptor(device, local, rx->DescriptorType, false);
    std::memcpy(rx->DescriptorCopies + kDescriptorBytes * i, read, kDescriptorBytes);
    std::memcpy(local, read, kDescriptorBytes);
    local[1] = 0;
    if (rx->DescriptorType == PAX_TENX_ADVANCED_DESCRIPTOR)
        local[0] = local[1] = rx->BufferBusAddresses[i];
    PaxWriteDescriptor(device, local, rx->DescriptorType, false);
    Write(handle, rx->TailRegister, i);
    rx->NextToClean = i + 1 < rx->DescriptorCount ? i + 1 : 0;
}
