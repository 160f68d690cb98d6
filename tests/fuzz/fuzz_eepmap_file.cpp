// The EEPROM map file reader on any file, into the caller's list and as a check only. A failed
// read leaves no record behind; every record has a kind and a location or keyword it can name.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rsl/rsl_eepmap_file.h"
#include "tests/fuzz/fuzz_rsl.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRslLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz::WriteInput("map.txt", data, size);
    // As a check only: nothing stays in the process's list, whatever the outcome.
    RSL_STATUS checked = _RslReadNvmMapFile(path.c_str(), nullptr);

    RslList* list = nullptr;
    RSL_STATUS status = _RslReadNvmMapFile(path.c_str(), &list);
    fuzz::Require(status == checked);
    fuzz::Require(status == RSL_STATUS_SUCCESS || status == RSL_STATUS_NVMMAP_FILE_ERROR ||
                  status == RSL_STATUS_NO_MEMORY);
    if (status != RSL_STATUS_SUCCESS) {
        fuzz::Require(list == nullptr);
        return 0;
    }
    fuzz::Require(list != nullptr);
    for (RslListItem* i = RslListGetFirstItem(list); i != nullptr; i = RslListGetNextItem(i)) {
        const auto* r = static_cast<const RSL_NVMMAP_RECORD*>(RslListGetItemData(i));
        fuzz::Require(r->Id >= RSL_NVMMAP_ID_PRESERVE && r->Id <= RSL_NVMMAP_ID_OVERWRITE);
        if (r->RecordKind == RSL_NVMMAP_RECORD_VPD) {
            fuzz::Require(r->Vpd.Access >= RSL_VPD_READ && r->Vpd.Access <= RSL_VPD_ALL);
            if (r->Vpd.Access != RSL_VPD_ALL) fuzz::Require(r->Vpd.Keyword[0] != '\0');
            if (r->Vpd.Value != nullptr) fuzz::Require(std::strlen(r->Vpd.Value) < size + 1);
        } else {
            fuzz::Require(r->RecordKind == RSL_NVMMAP_RECORD_NVM);
            fuzz::Require(r->Nvm.Location.Type <= RSL_LOCATION_DOUBLE_POINTER);
        }
    }
    RslFreeNvmMapList(list);
    fuzz::Require(RslListGetSize(list) == 0);
    return 0;
}
