#include "tests/pax/paxtestfamily.h"

#include <cstring>

#include "pax/src/paxadapter.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"
#include "tests/pax/paxstubmodule.h"

namespace paxtest {

namespace {

constexpr uint16_t kVendor = 0x7A5C;
constexpr uint16_t kDevice = 0x7E57;
constexpr uint32_t kBar0Size = 128 * 1024;
constexpr uint32_t kMacLo = 0x10;
constexpr uint32_t kMacHi = 0x14;

struct Private {
    void* registers;
    uint32_t registerLength;
    uint64_t registerPhysical;
};

uint32_t g_index = kTestFamilyIndex;
PaxStatus g_failInitialization = 0;
bool g_wrongKey = false;
uint32_t g_releases = 0;
uint32_t g_opens = 0;
uint32_t g_livePrivate = 0;
TestFamily::SlotFiller g_slotFiller = nullptr;

bool Supports(const PCI_DEVICE* header) {
    return header->VendorId == kVendor && header->DeviceId == kDevice;
}

Private* PrivateOf(PaxAdapterHandle handle) {
    return static_cast<Private*>(PaxGetAdapterStructure(handle)->PrivateData);
}

void FreePrivate(PaxAdapterStructure* adapter) {
    auto* p = static_cast<Private*>(adapter->PrivateData);
    if (p == nullptr) return;
    paxtest::UnmapWindow(p->registers, p->registerPhysical, p->registerLength);
    PaxFreeAllocatedMemory(p, __FILE__, __LINE__);
    adapter->PrivateData = nullptr;
    adapter->RegisterAddress = nullptr;
    --g_livePrivate;
}

PaxStatus Release(PaxAdapterHandle handle) {
    ++g_releases;
    FreePrivate(PaxGetAdapterStructure(handle));
    return PAX_SUCCESS;
}

PaxStatus Start(PaxAdapterHandle handle) {
    PaxGetAdapterStructure(handle)->Started = 1;
    return PAX_SUCCESS;
}

PaxStatus Stop(PaxAdapterHandle handle) {
    PaxGetAdapterStructure(handle)->Started = 0;
    return PAX_SUCCESS;
}

PaxStatus Reset(PaxAdapterHandle) {
    return PAX_SUCCESS;
}

PaxStatus ReadRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    return paxtest::ReadMappedRegister(PrivateOf(handle)->registers, kBar0Size, offset, value);
}

PaxStatus WriteRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    return paxtest::WriteMappedRegister(PrivateOf(handle)->registers, kBar0Size, offset, value);
}

PaxStatus ReadMacAddress(PaxAdapterHandle handle, uint8_t* mac) {
    uint32_t lo = 0, hi = 0;
    ReadRegister(handle, kMacLo, &lo);
    ReadRegister(handle, kMacHi, &hi);
    for (int i = 0; i < 4; ++i) mac[i] = static_cast<uint8_t>(lo >> (8 * i));
    mac[4] = static_cast<uint8_t>(hi);
    mac[5] = static_cast<uint8_t>(hi >> 8);
    return PAX_SUCCESS;
}

PaxStatus GetEepromSize(PaxAdapterHandle handle, uint32_t* words) {
    PaxGetAdapterStructure(handle)->EepromInfo.SizeInWords = 256;
    *words = 256;
    return PAX_SUCCESS;
}

PaxStatus GetMaximumFrameSize(PaxAdapterHandle, uint32_t* size) {
    *size = 1518;
    return PAX_SUCCESS;
}

PaxStatus GetFamilyValue(uint32_t* value) {
    *value = kTestFamilyValue;
    return PAX_SUCCESS;
}

bool IsDeviceSupported(const PaxDeviceLocation* location) {
    PCI_DEVICE* header = _PaxModuleGetHeaderImage(location);
    if (header == nullptr) return false;
    bool supported = Supports(header);
    PaxFreeAllocatedMemory(header, __FILE__, __LINE__);
    return supported;
}

bool IsDeviceSupportedByIds(const PaxPciIdRecord* ids) {
    return ids->VendorId == kVendor && ids->DeviceId == kDevice;
}

PaxStatus GetMacType(const PaxDeviceLocation*, PaxMacType* macType) {
    *macType = kTestFamilyMacType;
    return PAX_SUCCESS;
}

PaxStatus InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                            PaxAdapterHandle* handle, uint32_t flags) {
    ++g_opens;
    if (!IsDeviceSupported(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    if ((flags & (PAX_INIT_CONFIG_SPACE_REGISTERS | PAX_INIT_IO_PORT_REGISTERS)) ==
        (PAX_INIT_CONFIG_SPACE_REGISTERS | PAX_INIT_IO_PORT_REGISTERS))
        return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(*handle);
    auto* p = static_cast<Private*>(PaxAllocateMemory(sizeof(Private), __FILE__, __LINE__));
    if (p == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    std::memset(p, 0, sizeof *p);
    adapter->PrivateData = p;
    ++g_livePrivate;
    if (g_failInitialization != 0) {
        FreePrivate(adapter);
        return g_failInitialization;
    }
    p->registerPhysical = PaxGetBarAddress(device, 0, PAX_RESOURCE_MEMORY);
    p->registerLength = kBar0Size;
    PaxStatus mapped =
        PaxMapPhysicalAddress(&p->registers, static_cast<uint32_t>(p->registerPhysical),
                              static_cast<uint32_t>(p->registerPhysical >> 32), &p->registerLength);
    if (mapped != PAX_SUCCESS) {
        p->registers = nullptr;
        FreePrivate(adapter);
        return PAX_MEMORY_MAPPING_FAILED;
    }
    adapter->MacType = kTestFamilyMacType;
    adapter->RegisterAddress = p->registers;
    adapter->RegisterPhysicalAddress = p->registerPhysical;
    adapter->MaximumFrameSize = 1518;

    PaxDispatchSlots& s = adapter->Slots;
    s.ReleaseAdapter = Release;
    s.StartAdapter = Start;
    s.StopAdapter = Stop;
    s.ResetAdapter = Reset;
    s.ReadMacRegister32 = ReadRegister;
    s.WriteMacRegister32 = WriteRegister;
    s.ReadAdapterMacAddress = ReadMacAddress;
    s.GetEepromSize = GetEepromSize;
    s.GetMaximumFrameSize = GetMaximumFrameSize;
    adapter->PrivateTable->GetFamilyValue = GetFamilyValue;
    if (g_slotFiller != nullptr) g_slotFiller(*handle);
    return PAX_SUCCESS;
}

PaxStatus CopyBranding(char* buffer, uint32_t* length) {
    if (buffer == nullptr || length == nullptr || *length == 0) return PAX_INVALID_PARAMETER;
    uint32_t needed = static_cast<uint32_t>(std::strlen(kTestFamilyBranding));
    uint32_t capacity = *length;
    std::memcpy(buffer, kTestFamilyBranding, capacity < needed + 1 ? capacity : needed + 1);
    buffer[capacity - 1] = '\0';
    *length = needed;
    return capacity < needed ? PAX_NOT_ENOUGH_SPACE : PAX_SUCCESS;
}

PaxStatus GetBrandingString(const PaxDeviceLocation* location, char* buffer, uint32_t* length) {
    if (!IsDeviceSupported(location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return CopyBranding(buffer, length);
}

PaxStatus GetBrandingStringByIds(const PaxPciIdRecord*, char* buffer, uint32_t* length) {
    return CopyBranding(buffer, length);
}

uint32_t GetModuleKey() {
    return g_wrongKey ? 0x0BADCAFEu : PaxModuleKeyTable[g_index];
}

const PaxModuleInterface kTestModule =
    StubModule(IsDeviceSupported, IsDeviceSupportedByIds, GetMacType, InitializeAdapter,
               GetModuleKey, GetBrandingString, GetBrandingStringByIds);

}  // namespace

TestFamily::TestFamily(uint32_t index) : index_(index) {
    g_index = index;
    g_failInitialization = 0;
    g_wrongKey = false;
    g_releases = 0;
    g_opens = 0;
    g_slotFiller = nullptr;
    _PaxSetModuleInterfaceForTests(index, &kTestModule);
}

TestFamily::~TestFamily() {
    _PaxSetModuleInterfaceForTests(index_, nullptr);
    g_failInitialization = 0;
    g_wrongKey = false;
}

void TestFamily::FailInitialization(PaxStatus status) {
    g_failInitialization = status;
}

void TestFamily::UseWrongKey(bool wrong) {
    g_wrongKey = wrong;
}

uint32_t TestFamily::Releases() {
    return g_releases;
}

uint32_t TestFamily::Opens() {
    return g_opens;
}

uint32_t TestFamily::LivePrivateBlocks() {
    return g_livePrivate;
}

void TestFamily::SetSlotFiller(SlotFiller filler) {
    g_slotFiller = filler;
}

}  // namespace paxtest
