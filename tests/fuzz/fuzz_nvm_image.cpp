// A package's NVM image as the update library interprets it for an adapter, on any bytes: the
// image handle of each layout (with the Shadow RAM bank search), the structure version, the
// default, minimal and exclude preserve arrays carried from a simulated adapter into the image
// by the preservation engine, the VPD offset, and the section CRCs. Byte 0 picks the MAC type of
// the adapter (every type of the device-configuration table), byte 1 the layout; the rest is the
// image. The image lies in a buffer of its exact size, so a read or write past it is seen.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pax/src/pax.h"
#include "rsl/rsl_preserve.h"
#include "tests/fuzz/fuzz_rsl.h"
#include "tests/rsl/rsl_machine.h"

namespace {

using fuzz::Require;

constexpr uint32_t kMacTypes[] = {0x60001, 0x50001, 0x50003, 0x30002, 0x30003, 0x30004, 0x30005,
                                  0x30006, 62,      64,      65,      67,      68};
constexpr uint32_t kLayouts[] = {RSL_IMAGE_WORDS, RSL_IMAGE_MODULE, RSL_IMAGE_BYTES,
                                 RSL_IMAGE_SHADOW_RAM};

// The adapter: an EEPROM of words of its own (0xA000 + i) with a LAN module pointer, a
// part-number pointer and a VPD pointer that lead somewhere inside it. Made again only when the
// MAC type changes, since a machine takes its time. Never destroyed: at exit the driver's own
// state may be gone before it.
struct Adapter {
    uint32_t macType = 0;
    std::unique_ptr<rsltest::Machine> machine;
    void* handle = nullptr;
};
Adapter& g_adapter = *new Adapter;

void* AdapterFor(uint32_t macType) {
    if (g_adapter.machine != nullptr && g_adapter.macType == macType) return g_adapter.handle;
    g_adapter.handle = nullptr;
    g_adapter.machine.reset();
    std::vector<uint16_t> words(rsltest::kEepromWords);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(0xA000 + i);
    words[0x08] = 0x0100;
    words[0x09] = 0x0120;
    words[0x0A] = 0x0140;
    words[0x2F] = 0x0200;
    words[0x2B] = 0x0001;
    paxtest::NvmFamily::Options options;
    options.macType = macType;
    options.eTrackWord = 0x2D;
    rsltest::Function f;
    f.location = "0000:03:00.0";
    f.eeprom = words;
    g_adapter.machine = std::make_unique<rsltest::Machine>(std::vector<rsltest::Function>{f},
                                                           options, macType >> 16);
    Require(g_adapter.machine->ok());
    g_adapter.handle = g_adapter.machine->Open(0);
    Require(g_adapter.handle != nullptr);
    g_adapter.macType = macType;
    return g_adapter.handle;
}

void Preserve(void* adapter, RSL_NVM_IMAGE* image) {
    const RSL_PRESERVE_RECORD *imageArray = nullptr, *deviceArray = nullptr;
    uint32_t imageCount = 0, deviceCount = 0;
    if (_RslGetDefaultNvmPreserveArray(adapter, image, &imageArray, &imageCount, &deviceArray,
                                       &deviceCount) == RSL_STATUS_SUCCESS)
        _RslPreserveNvm(adapter, image, imageArray, imageCount, deviceArray, deviceCount);
    if (_RslGetDefaultNvmExcludeArray(adapter, image, &imageArray, &imageCount, &deviceArray,
                                      &deviceCount) == RSL_STATUS_SUCCESS)
        _RslPreserveNvm(adapter, image, imageArray, imageCount, deviceArray, deviceCount);
    RSL_PRESERVE_RECORD *minImage = nullptr, *minDevice = nullptr;
    if (_RslGetMinNvmPreserveArray(adapter, image, &minImage, &imageCount, &minDevice,
                                   &deviceCount) == RSL_STATUS_SUCCESS)
        _RslPreserveNvm(adapter, image, minImage, imageCount, minDevice, deviceCount);
    PaxFreeAllocatedMemory(minImage, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(minDevice, __FILE__, __LINE__);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRslLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 17)) return 0;
    void* adapter = AdapterFor(kMacTypes[data[0] % (sizeof kMacTypes / sizeof kMacTypes[0])]);
    const uint32_t layout = kLayouts[data[1] % 4];
    std::vector<uint8_t> bytes(data + 2, data + size);
    if (layout == RSL_IMAGE_WORDS) bytes.resize(bytes.size() & ~size_t(1));
    const uint32_t units = uint32_t(layout == RSL_IMAGE_WORDS ? bytes.size() / 2 : bytes.size());
    if (units == 0) return 0;

    RSL_NVM_IMAGE image = {};
    if (_RslInitializeImageHandle(adapter, layout, bytes.data(), units, &image) !=
        RSL_STATUS_SUCCESS)
        return 0;
    Require(image.Data == bytes.data() && image.Size == units);
    Require(image.BankOffset < bytes.size() || image.BankOffset == 0);
    uint32_t version = 0;
    _RslGetNvmStructFromBuffer(adapter, &image, &version);
    _RslValidateNvmStructureVersion(adapter, &image);
    for (uint32_t area = 0; area < _RslGetVpdAreaCount(adapter); ++area) {
        RSL_NVM_OFFSET offset = {};
        _RslGetVpdOffsetFromBuffer(adapter, &image, area, &offset);
    }
    Preserve(adapter, &image);
    const RSL_NVM_LOCATION* crcs = nullptr;
    uint32_t crcCount = 0;
    if (_RslGetDefaultCrcCalculationArray(adapter, &image, &crcs, &crcCount) == RSL_STATUS_SUCCESS)
        _RslCalculateNvmCrc(adapter, &image, crcs, crcCount);
    Require(image.Data == bytes.data() && image.Size == units);
    return 0;
}
