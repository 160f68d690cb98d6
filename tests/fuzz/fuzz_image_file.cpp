// The image-file readers on any file: its kind, the text EEPROM and binary readers (size, then
// into a buffer of that size), the user-settings file, the SHA-256 check, and the FLB record
// readers on the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pax/src/pax.h"
#include "rsl/rsl_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "xvr/xvrflb.h"

namespace {

using fuzz::Require;

// Asks for the size with a null buffer, then reads with a real one. A file the reader refuses is a
// normal outcome and just returns; the same goes for a reported size above 1 MiB, which bounds the
// allocation below.
void ReadAs(const char* path, uint32_t kind) {
    uint32_t size = 0;
    if (_RslReadImageFromFile(nullptr, path, kind, nullptr, &size) != 0 || size > (1u << 20))
        return;
    // The extra byte keeps data() non-null when size is 0, since a null buffer would turn the read
    // into another size query.
    std::vector<uint8_t> buffer(size + 1);
    // Carries the capacity in and the length read out, so it starts at size, not size + 1.
    uint32_t filled = size;
    if (_RslReadImageFromFile(nullptr, path, kind, buffer.data(), &filled) == 0)
        Require(filled <= size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteInput("image", data, size);

    uint32_t type = RslGetImageFileType(path.c_str());
    Require(type == RSL_FILE_TYPE_EEP || type == RSL_FILE_TYPE_BIN || type == RSL_FILE_TYPE_FLB);
    ReadAs(path.c_str(), RSL_IMAGE_KIND_EEPROM);
    ReadAs(path.c_str(), RSL_IMAGE_KIND_NVM);
    ReadAs(path.c_str(), RSL_IMAGE_KIND_OPTION_ROM);

    uint32_t bytes = 0;
    // The callee allocates the array and reports its length in bytes, while the reader below takes
    // its capacity in records, hence the divisions.
    void* entries = _RslAllocArrayBuffer(path.c_str(), RSL_FILE_TYPE_USER_SETTINGS,
                                         sizeof(RSL_EEPROM_SETTING), &bytes);
    if (entries != nullptr) {
        uint32_t count = 0;
        _RslReadUserSettingsFromFile(path.c_str(), static_cast<RSL_EEPROM_SETTING*>(entries),
                                     bytes / sizeof(RSL_EEPROM_SETTING), &count);
        Require(count <= bytes / sizeof(RSL_EEPROM_SETTING));
        PaxFreeAllocatedMemory(entries, __FILE__, __LINE__);
    }
    RslVerifyFileShaHash(path.c_str(),
                         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    const XVR_DEVICE_ID id = {0x7A5C, 0x7E57, 0x7A5C, 0x0001};
    uint32_t nvm = XvrGetNvmImageSize(id, 1, data, static_cast<uint32_t>(size));
    Require(nvm <= size);
    // With nvm at 0 the vector still owns one byte, but the reader is told the capacity is 0.
    std::vector<uint8_t> image(nvm + 1);
    XvrReadNvmFromFlb(id, 1, data, static_cast<uint32_t>(size), image.data(), nvm);
    uint16_t phyType = 0;
    uint32_t phy = XvrGetPhyNvmImageSize(id, 0xFFFF, &phyType, data, static_cast<uint32_t>(size));
    Require(phy <= size);
    return 0;
}
