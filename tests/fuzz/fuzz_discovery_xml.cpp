// The update library's XML readers on any file: the discovery file read back as a second
// configuration (the strict XML mode of the markup reader) and the component package file whose
// version goes into the discovery file (the tolerant mode). A failed read hands out no record.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rsl/rsl_component_file_custom1.h"
#include "rsl/rsl_config_file.h"
#include "rsl/rsl_custom1.h"
#include "tests/fuzz/fuzz_rsl.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRslLog();
    RslSetStaticArchivePath("C:\\Zebo\\packages\\firmware\\");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz::WriteInput("discovery.xml", data, size);
    RslList records;
    RslListInitialize(&records);
    RSL_STATUS status = RslReadConfigFile(path.c_str(), &records, RSL_CONFIG_XML_CUSTOM1);
    fuzz::Require(status == RSL_STATUS_SUCCESS || status == RSL_STATUS_CONFIG_FILE_ERROR ||
                  status == RSL_STATUS_RESULTS_FILE_ERROR || status == RSL_STATUS_BAD_LINE);
    if (status != RSL_STATUS_SUCCESS) fuzz::Require(RslListGetSize(&records) == 0);
    for (RslListItem* i = RslListGetFirstItem(&records); i != nullptr; i = RslListGetNextItem(i)) {
        const auto* d = static_cast<const RSL_CONFIG_DEVICE*>(RslListGetItemData(i));
        fuzz::RequireTerminated(d->DeviceName);
        fuzz::RequireTerminated(d->ConnectionName);
        fuzz::RequireTerminated(d->NvmImageFile);
        fuzz::RequireTerminated(d->EepromImageFile);
        fuzz::RequireTerminated(d->OromImageFile);
        for (uint32_t action : {d->NvmAction, d->EepromAction, d->OromAction, d->PhyAction})
            fuzz::Require(action == RSL_ACTION_NONE || action == RSL_ACTION_WRITE ||
                          action == RSL_ACTION_SKIP);
    }
    RslFreeConfigList(&records);

    char version[64];
    std::memset(version, 0x5A, sizeof version);
    if (_RslReadComponentVersion(path.c_str(), version, sizeof version) == RSL_STATUS_SUCCESS)
        fuzz::Require(std::memchr(version, '\0', sizeof version) != nullptr);
    return 0;
}
