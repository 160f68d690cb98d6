#include "tests/chipcode/fty/ftyfixture.h"

#include <cstring>
#include <fstream>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_common.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "platform/sim/clock.h"
#include "platform/sim/description.h"
#include "platform/sim/device.h"
#include "platform/sim/machine.h"
#include "tests/support/temp_root.h"

namespace ftytest {

namespace {

constexpr uint32_t kBar0Size = sim::dev::fty::kBar0Size;

// The family private block: the chip-code record first, as the adapter module keeps it.
struct Private {
    fty_hw hw;
    void* registers;
    uint32_t registerLength;
    uint64_t registerPhysical;
};

PaxAdapterStructure* AdapterOf(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

Private* PrivateOf(PaxAdapterHandle handle) {
    return static_cast<Private*>(AdapterOf(handle)->PrivateData);
}

void FreePrivate(PaxAdapterStructure* adapter) {
    auto* p = static_cast<Private*>(adapter->PrivateData);
    if (p == nullptr) return;
    if (p->hw.aq.asq.count != 0 || p->hw.aq.arq.count != 0) fty_aq_shutdown_queues(&p->hw);
    if (p->registers != nullptr)
        PaxUnmapPhysicalAddress(p->registers, static_cast<uint32_t>(p->registerPhysical),
                                static_cast<uint32_t>(p->registerPhysical >> 32),
                                p->registerLength);
    PaxFreeAllocatedMemory(p, __FILE__, __LINE__);
    adapter->PrivateData = nullptr;
    adapter->RegisterAddress = nullptr;
}

PaxStatus Release(PaxAdapterHandle handle) {
    FreePrivate(AdapterOf(handle));
    return PAX_SUCCESS;
}

PaxStatus ReadRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (offset + 4 > kBar0Size) return PAX_INVALID_MAC_REGISTER;
    *value = PaxMmioRead32(static_cast<uint8_t*>(PrivateOf(handle)->registers) + offset);
    return PAX_SUCCESS;
}

PaxStatus WriteRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    if (offset + 4 > kBar0Size) return PAX_INVALID_MAC_REGISTER;
    PaxMmioWrite32(static_cast<uint8_t*>(PrivateOf(handle)->registers) + offset, value);
    return PAX_SUCCESS;
}

// The core MAC type of a configuration header, by the chip code's own identification.
PaxMacType MacTypeOf(uint16_t vendor, uint16_t device) {
    fty_hw probe{};
    probe.vendor_id = vendor;
    probe.device_id = device;
    if (fty_set_mac_type(&probe) != FTY_SUCCESS) return 0;
    if (probe.mac_type == FTY_MAC_ZORVA) return FTY_CORE_MAC_TYPE_ZORVA;
    if (probe.mac_type == FTY_MAC_KELVANE) return FTY_CORE_MAC_TYPE_KELVANE;
    return 0;
}

bool Supports(const PCI_DEVICE* header) {
    return MacTypeOf(header->VendorId, header->DeviceId) != 0;
}

bool IsDeviceSupported(const PaxDeviceLocation* location) {
    return _PaxModuleLocationPasses(location, Supports);
}

bool IsDeviceSupportedByIds(const PaxPciIdRecord* ids) {
    return MacTypeOf(ids->VendorId, ids->DeviceId) != 0;
}

PaxStatus GetMacType(const PaxDeviceLocation* location, PaxMacType* macType) {
    return _PaxModuleMacTypeOfLocation(location, macType, [](const PCI_DEVICE* header) {
        return MacTypeOf(header->VendorId, header->DeviceId);
    });
}

PaxStatus InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                            PaxAdapterHandle* handle, uint32_t) {
    if (!IsDeviceSupported(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    PaxAdapterStructure* adapter = AdapterOf(*handle);
    auto* p = static_cast<Private*>(PaxAllocateMemory(sizeof(Private), __FILE__, __LINE__));
    if (p == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    adapter->PrivateData = p;
    p->registerPhysical = PaxGetBarAddress(device, 0, PAX_RESOURCE_MEMORY);
    p->registerLength = kBar0Size;
    if (PaxMapPhysicalAddress(&p->registers, static_cast<uint32_t>(p->registerPhysical),
                              static_cast<uint32_t>(p->registerPhysical >> 32),
                              &p->registerLength) != PAX_SUCCESS) {
        p->registers = nullptr;
        FreePrivate(adapter);
        return PAX_MEMORY_MAPPING_FAILED;
    }
    adapter->MacType = MacTypeOf(adapter->VendorId, adapter->DeviceId);
    adapter->RegisterAddress = p->registers;
    adapter->RegisterPhysicalAddress = p->registerPhysical;
    adapter->Slots.ReleaseAdapter = Release;
    adapter->Slots.ReadMacRegister32 = ReadRegister;
    adapter->Slots.WriteMacRegister32 = WriteRegister;

    fty_hw& hw = p->hw;
    hw.reg_base = p->registers;
    hw.adapter = *handle;
    hw.adapter_stopped = 1;
    hw.vendor_id = adapter->VendorId;
    hw.device_id = adapter->DeviceId;
    hw.subsystem_vendor_id = adapter->SubsystemVendorId;
    hw.subsystem_device_id = adapter->SubsystemId;
    hw.revision_id = adapter->RevisionId;
    hw.bus.func = static_cast<uint16_t>((location.LocationWord >> 13) & 0x7);
    hw.bus.device = static_cast<uint16_t>((location.LocationWord >> 8) & 0x1F);
    hw.link_stale = 1;
    hw.debug_mask = 0xFFFFFFFF;
    hw.aq.arq_entries = hw.aq.asq_entries = 32;
    hw.aq.arq_buf_size = hw.aq.asq_buf_size = 4096;
    return PAX_SUCCESS;
}

PaxStatus GetBrandingString(const PaxDeviceLocation*, char* buffer, uint32_t* length) {
    if (buffer != nullptr && length != nullptr && *length != 0) buffer[0] = '\0';
    return PAX_SUCCESS;
}

PaxStatus GetBrandingStringByIds(const PaxPciIdRecord*, char* buffer, uint32_t* length) {
    return GetBrandingString(nullptr, buffer, length);
}

bool IsModuleEnabled() {
    return true;
}

uint32_t GetModuleKey() {
    return PaxModuleKeyTable[kModuleIndex];
}

PaxStatus NotifyModule(uint32_t, uint32_t) {
    return PAX_SUCCESS;
}

PaxStatus GetVirtualDeviceInformation(PaxDeviceLocation, PAX_DEVICE*) {
    return PAX_SUCCESS;
}

bool IsDeviceInScanClass(const PaxDeviceLocation*) {
    return true;
}

const PaxModuleInterface kModule = {
    IsDeviceSupported, IsDeviceSupportedByIds,      GetMacType,          InitializeAdapter,
    GetBrandingString, GetBrandingStringByIds,      IsModuleEnabled,     GetModuleKey,
    NotifyModule,      GetVirtualDeviceInformation, IsDeviceInScanClass,
};

}  // namespace

FtyModule::FtyModule() {
    _PaxSetModuleInterfaceForTests(kModuleIndex, &kModule);
}

FtyModule::~FtyModule() {
    _PaxSetModuleInterfaceForTests(kModuleIndex, nullptr);
}

fty_hw* HwOf(PaxAdapterHandle handle) {
    return handle == nullptr ? nullptr : &PrivateOf(handle)->hw;
}

void Wait(uint32_t milliseconds) {
    PaxSleepMilliseconds(milliseconds);
}

uint64_t NowMs() {
    return sim::Clock::NowNs() / 1'000'000;
}

PaxStatus FtyFixture::Open(const Adapter& adapter) {
    if (!root_.ok()) {
        ADD_FAILURE() << root_.error();
        return PAX_INITIALIZATION_FAILED;
    }
    sim::RegisterBuiltinModels();
    const std::string machinePath = root_.path() + "/machine.json";
    nlohmann::json machine =
        nlohmann::json::parse(testsupport::ReadFile(machinePath), nullptr, false);
    nlohmann::json function = sim::dev::FtyExampleFunction(adapter.deviceId);
    char location[16];
    std::snprintf(location, sizeof location, "0000:20:00.%u", adapter.function);
    location_ = location;
    function["location"] = location_;
    for (const auto& [key, value] : adapter.params.items()) function["params"][key] = value;
    function["faults"] = adapter.faults;
    nlohmann::json& flash = function["memories"]["flash"];
    if (!adapter.flashPart.empty()) {
        flash["part"] = adapter.flashPart;
        flash["size"] = sim::dev::FindSpiFlashPart(adapter.flashPart)->size;
    }
    flash["file"] = "nvm/fty-flash.bin";
    std::vector<uint8_t> image = adapter.image;
    std::string error;
    if (image.empty() && !sim::FindModel(sim::dev::fty::kModelName)
                               ->makeImage("flash", function, &image, &error)) {
        ADD_FAILURE() << "image: " << error;
        return PAX_INITIALIZATION_FAILED;
    }
    flashPath_ = root_.path() + "/nvm/fty-flash.bin";
    if (!testsupport::WriteFile(flashPath_, std::string(image.begin(), image.end()))) {
        ADD_FAILURE() << "cannot write the flash image";
        return PAX_INITIALIZATION_FAILED;
    }
    nlohmann::json functions = nlohmann::json::array();
    for (const auto& f : machine["functions"])
        if (f.value("location", "") != location_) functions.push_back(f);
    functions.push_back(function);
    machine["functions"] = functions;
    if (!testsupport::WriteFile(machinePath, machine.dump(2))) {
        ADD_FAILURE() << "cannot write machine.json";
        return PAX_INITIALIZATION_FAILED;
    }
    sim::PciAddress address;
    sim::ParseLocation(location_, &address);
    locationWord_ = sim::LocationWord(address);
    return Reopen();
}

PaxStatus FtyFixture::Reopen() {
    Close();
    PaxStatus status = PaxInitializeOs();
    if (status != PAX_SUCCESS) {
        ADD_FAILURE() << "PaxInitializeOs: " << std::hex << status;
        return status;
    }
    started_ = true;
    module_ = std::make_unique<FtyModule>();
    PaxDeviceLocation location{};
    location.LocationWord = locationWord_;
    status = PaxInitializeAdapter(location, nullptr, &handle_, kOpenFlags);
    if (status != PAX_SUCCESS) handle_ = nullptr;
    seenCommands_ = model() != nullptr ? model()->Commands().size() : 0;
    return status;
}

void FtyFixture::Close() {
    if (handle_ != nullptr) PaxReleaseAdapter(handle_);
    handle_ = nullptr;
    module_.reset();
    if (started_) PaxShutdownOs();
    started_ = false;
    sim::UnloadProcessMachine();
}

int32_t FtyFixture::StartChipCode(bool tools_queue) {
    int32_t status = fty_init_shared_code(hw());
    if (status != FTY_SUCCESS) return status;
    hw()->aq.use_tools_queue = tools_queue ? 1 : 0;
    return fty_aq_init_queues(hw());
}

sim::dev::FtyAdapter* FtyFixture::model() const {
    sim::Machine* machine = sim::ProcessMachine();
    sim::PciAddress address;
    if (machine == nullptr || !sim::ParseLocation(location_, &address)) return nullptr;
    return dynamic_cast<sim::dev::FtyAdapter*>(machine->Model(address));
}

std::vector<uint8_t> FtyFixture::Flash() const {
    const std::string bytes = testsupport::ReadFile(flashPath_);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool FtyFixture::InjectFault(const std::string& spec) {
    std::string error;
    if (model() == nullptr || !model()->InjectFault(spec, &error)) {
        ADD_FAILURE() << "fault " << spec << ": " << error;
        return false;
    }
    return true;
}

std::vector<fty_aq_desc> FtyFixture::NewCommands() {
    std::vector<fty_aq_desc> all = model()->Commands();
    std::vector<fty_aq_desc> fresh(all.begin() + static_cast<std::ptrdiff_t>(seenCommands_),
                                   all.end());
    seenCommands_ = all.size();
    return fresh;
}

}  // namespace ftytest
