// The configuration file reader on any file: its version pass, every keyword, value and section
// rule, the archive path put before every image name, and the records it hands out. A failed
// read hands out nothing; every record's texts stay inside their fields.
#include <cstddef>
#include <cstdint>

#include "rsl/rsl_config_file.h"
#include "tests/fuzz/fuzz_rsl.h"

namespace {

void CheckRecord(const RSL_CONFIG_DEVICE& d) {
    fuzz::RequireTerminated(d.DeviceName);
    fuzz::RequireTerminated(d.ConnectionName);
    fuzz::RequireTerminated(d.NvmImageFile);
    fuzz::RequireTerminated(d.EepromImageFile);
    fuzz::RequireTerminated(d.OromImageFile);
    fuzz::RequireTerminated(d.PlatformImageFile);
    fuzz::RequireTerminated(d.EepromSettingsFile);
    fuzz::RequireTerminated(d.EepromMapFile);
    fuzz::RequireTerminated(d.NvmHash);
    fuzz::RequireTerminated(d.EepromHash);
    fuzz::RequireTerminated(d.OromHash);
    fuzz::RequireTerminated(d.PlatformImageHash);
    fuzz::Require(d.ReplacedCount <= RSL_CONFIG_MAX_REPLACES);
    for (RslListItem* i = RslListGetFirstItem(&d.PhyImageList); i != nullptr;
         i = RslListGetNextItem(i))
        fuzz::RequireTerminated(static_cast<RSL_PHY_IMAGE_ITEM*>(RslListGetItemData(i))->FileName);
    for (RslListItem* i = RslListGetFirstItem(&d.PhyHashList); i != nullptr;
         i = RslListGetNextItem(i)) {
        const auto* item = static_cast<RSL_PHY_HASH_ITEM*>(RslListGetItemData(i));
        fuzz::RequireTerminated(item->Hash);
        fuzz::RequireTerminated(item->FileName);
    }
    for (RslListItem* i = RslListGetFirstItem(&d.PhyVersionList); i != nullptr;
         i = RslListGetNextItem(i)) {
        const auto* item = static_cast<RSL_PHY_VERSION_ITEM*>(RslListGetItemData(i));
        fuzz::RequireTerminated(item->FileName);
        for (uint32_t part : item->Version) fuzz::Require(part <= 255);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRslLog();
    // Image names get the package directory in front, as in a pass.
    RslSetStaticArchivePath("C:\\Zebo\\packages\\firmware\\");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz::WriteInput("zeboromsmith.cfg", data, size);
    RslList records;
    RslListInitialize(&records);
    RSL_STATUS status = RslReadConfigFile(path.c_str(), &records, RSL_CONFIG_TEXT);
    fuzz::Require(status == RSL_STATUS_SUCCESS || status == RSL_STATUS_CONFIG_FILE_ERROR);
    if (status != RSL_STATUS_SUCCESS) fuzz::Require(RslListGetSize(&records) == 0);
    for (RslListItem* i = RslListGetFirstItem(&records); i != nullptr; i = RslListGetNextItem(i))
        CheckRecord(*static_cast<RSL_CONFIG_DEVICE*>(RslListGetItemData(i)));
    RslFreeConfigList(&records);
    return 0;
}
