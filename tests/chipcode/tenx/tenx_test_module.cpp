/*
 * Installs a test adapter module in the registry for as long as a TenxTestModule lives. An open
 * runs InitializeAdapter, which allocates a Private block, maps BAR0, fills the adapter's register
 * slots and then starts the chip code on the hardware record in that block. Register accesses
 * through the slots end in the mapped window, and the release slot unmaps it and frees the block.
 * Options, last start-up status and write hook are file-wide and shared by the adapters opened
 * here, so options must be set after the module is constructed and before the open.
 */
#include "tests/chipcode/tenx/tenx_test_module.h"

#include <cstring>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_mbx.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"
#include "tests/pax/paxstubmodule.h"

namespace tenxtest {

namespace {

constexpr uint32_t kBar0Size = 128 * 1024;
constexpr uint32_t kVfBar0Size = 16 * 1024;

struct Private {
    tenx_hw hw;  // first, as in the family's private block
    void* registers;
    // Goes by address into the mapping call, then bounds the register accessors and gives the size
    // to unmap.
    uint32_t registerLength;
    uint64_t registerPhysical;
    bool vf;
};

ModuleOptions g_options;
// Kept outside Private so that a test can still read it after a failed start-up has freed the
// block.
int32_t g_lastInit = 0;
std::function<void(uint32_t, uint32_t)> g_vfWriteHook;

// A type that is not listed counts as a physical function and so gets the larger BAR0 window.
bool IsVfType(uint32_t mac_type) {
    switch (mac_type) {
        case TENX_MAC_TARKE_VF:
        case TENX_MAC_YIMDA_VF:
        case TENX_MAC_YORVA_VF:
        case TENX_MAC_YORVAEM_X_VF:
        case TENX_MAC_YORVAEM_A_VF:
            return true;
        default:
            return false;
    }
}

bool Supports(uint16_t vendor, uint16_t device) {
    return vendor == PAX_VENDOR_ID && tenx_find_device_id(device) != nullptr;
}

Private* PrivateOf(PaxAdapterHandle handle) {
    return static_cast<Private*>(PaxGetAdapterStructure(handle)->PrivateData);
}

// Clearing PrivateData makes a second call return early, so the error paths and the release slot
// can share this function.
void FreePrivate(PaxAdapterStructure* adapter) {
    auto* p = static_cast<Private*>(adapter->PrivateData);
    if (p == nullptr) return;
    paxtest::UnmapWindow(p->registers, p->registerPhysical, p->registerLength);
    PaxFreeAllocatedMemory(p, __FILE__, __LINE__);
    adapter->PrivateData = nullptr;
    adapter->RegisterAddress = nullptr;
}

PaxStatus Release(PaxAdapterHandle handle) {
    FreePrivate(PaxGetAdapterStructure(handle));
    return PAX_SUCCESS;
}

PaxStatus ReadRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    const Private* p = PrivateOf(handle);
    return paxtest::ReadMappedRegister(p->registers, p->registerLength, offset, value);
}

PaxStatus WriteRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    const Private* p = PrivateOf(handle);
    const PaxStatus status =
        paxtest::WriteMappedRegister(p->registers, p->registerLength, offset, value);
    // The hook runs inside the writer's own call, so an answer it prepares is in place before the
    // chip code's next read. A failed write does not reach it.
    if (status == PAX_SUCCESS && p->vf && g_vfWriteHook) g_vfWriteHook(offset, value);
    return status;
}

bool IsDeviceSupported(const PaxDeviceLocation* location) {
    PCI_DEVICE* header = _PaxModuleGetHeaderImage(location);
    if (header == nullptr) return false;
    const bool supported = Supports(header->VendorId, header->DeviceId);
    PaxFreeAllocatedMemory(header, __FILE__, __LINE__);
    return supported;
}

bool IsDeviceSupportedByIds(const PaxPciIdRecord* ids) {
    return Supports(ids->VendorId, ids->DeviceId);
}

PaxStatus GetMacType(const PaxDeviceLocation* location, PaxMacType* macType) {
    PCI_DEVICE* header = _PaxModuleGetHeaderImage(location);
    if (header == nullptr) return PAX_WRONG_MODULE_FOR_DEVICE;
    // The chip code's MAC type on a scratch record holding only the identity.
    tenx_hw scratch;
    std::memset(&scratch, 0, sizeof scratch);
    scratch.vendor_id = header->VendorId;
    scratch.device_id = header->DeviceId;
    // The header image belongs to the caller, so it is freed here, once both ids are copied to the
    // scratch record.
    PaxFreeAllocatedMemory(header, __FILE__, __LINE__);
    tenx_set_mac_type(&scratch);
    *macType = tenx_core_mac_type(scratch.mac.type);
    // A core MAC type of 0 means that the ids map to no known type.
    return *macType != 0 ? PAX_SUCCESS : PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                            PaxAdapterHandle* handle, uint32_t) {
    if (!IsDeviceSupported(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(*handle);
    auto* p = static_cast<Private*>(PaxAllocateMemory(sizeof(Private), __FILE__, __LINE__));
    if (p == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    std::memset(p, 0, sizeof *p);
    // Stored before the first step that can fail, because FreePrivate finds the block through the
    // adapter.
    adapter->PrivateData = p;
    const tenx_device_id_row* row = tenx_find_device_id(adapter->DeviceId);
    // Taken from the id table, since the window size is needed before the chip code has worked out
    // the MAC type.
    p->vf = row != nullptr && IsVfType(row->mac_type);
    p->registerPhysical = PaxGetBarAddress(device, 0, PAX_RESOURCE_MEMORY);
    p->registerLength = p->vf ? kVfBar0Size : kBar0Size;
    // The mapping call takes the address as two halves: 0x120000000 becomes low 0x20000000 and
    // high 0x1.
    if (PaxMapPhysicalAddress(&p->registers, static_cast<uint32_t>(p->registerPhysical),
                              static_cast<uint32_t>(p->registerPhysical >> 32),
                              &p->registerLength) != PAX_SUCCESS) {
        p->registers = nullptr;
        FreePrivate(adapter);
        return PAX_MEMORY_MAPPING_FAILED;
    }
    adapter->RegisterAddress = p->registers;
    adapter->RegisterPhysicalAddress = p->registerPhysical;
    // The slots must be filled before tenx_init_shared_code, whose register accesses come through
    // them.
    adapter->Slots.ReleaseAdapter = Release;
    adapter->Slots.ReadMacRegister32 = ReadRegister;
    adapter->Slots.WriteMacRegister32 = WriteRegister;

    tenx_hw& hw = p->hw;
    hw.hw_addr = static_cast<uint8_t*>(p->registers);
    hw.back = *handle;
    hw.vendor_id = adapter->VendorId;
    hw.device_id = adapter->DeviceId;
    hw.subsystem_vendor_id = adapter->SubsystemVendorId;
    hw.subsystem_device_id = adapter->SubsystemId;
    hw.revision_id = adapter->RevisionId;
    hw.adapter_stopped = 1;
    hw.fc.disable_fc_autoneg = 1;
    hw.phy.smart_speed = 2;
    hw.force_full_reset = 1;
    hw.mac.skip_semaphores = g_options.skipSemaphores;
    g_lastInit = tenx_init_shared_code(&hw);
    if (g_lastInit != TENX_SUCCESS) {
        FreePrivate(adapter);
        return PAX_WRONG_MODULE_FOR_DEVICE;
    }
    adapter->MacType = tenx_core_mac_type(hw.mac.type);
    if (hw.phy.ops.init != nullptr) hw.phy.ops.init(&hw);
    if (!p->vf) tenx_init_mbx_params_pf(&hw);
    // Set after the start-up so that these values replace whatever it left in the record.
    hw.eeprom.semaphore_delay = 0;
    hw.allow_unsupported_sfp = g_options.allowUnsupportedSfp;
    return PAX_SUCCESS;
}

const PaxModuleInterface kModule =
    paxtest::StubModule(IsDeviceSupported, IsDeviceSupportedByIds, GetMacType, InitializeAdapter,
                        paxtest::StubModuleKey<kTenxModuleIndex>);

}  // namespace

TenxTestModule::TenxTestModule() {
    // The state is file-wide, so it is reset here to keep one test's options, status or hook out
    // of the next.
    g_options = {};
    g_lastInit = 0;
    g_vfWriteHook = nullptr;
    _PaxSetModuleInterfaceForTests(kTenxModuleIndex, &kModule);
}

TenxTestModule::~TenxTestModule() {
    _PaxSetModuleInterfaceForTests(kTenxModuleIndex, nullptr);
    g_vfWriteHook = nullptr;
}

void TenxTestModule::SetVfWriteHook(std::function<void(uint32_t, uint32_t)> hook) {
    g_vfWriteHook = std::move(hook);
}

void TenxTestModule::SetOptions(const ModuleOptions& options) {
    // Read during an open only; an adapter that is already open keeps the values it started with.
    g_options = options;
}

int32_t TenxTestModule::LastInitStatus() {
    return g_lastInit;
}

tenx_hw* HardwareOf(PaxAdapterHandle handle) {
    // Points into the adapter's private block, so it is invalid once the adapter is released.
    return &PrivateOf(handle)->hw;
}

}  // namespace tenxtest
