// The EEPROM map file: NVM words and VPD fields that an update keeps from the device
// (preserve), leaves out of the comparison (verification excluded) or sets (overwrite).
#pragma once

#include <cstdint>

#include "rsl/rsl_list.h"
#include "rsl/rsl_preserve.h"
#include "rsl/rsl_status.h"

enum : uint32_t {
    RSL_NVMMAP_ID_NONE = 0,
    RSL_NVMMAP_ID_PRESERVE = 1,
    RSL_NVMMAP_ID_EXCLUDE = 2,
    RSL_NVMMAP_ID_OVERWRITE = 3,
};

enum : uint32_t {
    RSL_NVMMAP_RECORD_NVM = 0,
    RSL_NVMMAP_RECORD_VPD = 1,
};

// VPD access of a map record.
enum : uint32_t {
    RSL_VPD_READ = 1,
    RSL_VPD_WRITE = 2,
    RSL_VPD_READ_WRITE = 3,
    RSL_VPD_ALL = 4,  // an "ALL" line: every field, no keyword, no value
};

struct RSL_NVMMAP_VPD {
    uint32_t Access;
    char Keyword[2];  // a 1-character keyword has an empty second character
    char* Value;      // owned text of an overwrite, or none
};

// One line of a map file.
struct RSL_NVMMAP_RECORD {
    uint32_t Id;
    uint32_t RecordKind;
    union {
        RSL_PRESERVE_RECORD Nvm;  // RSL_NVMMAP_RECORD_NVM
        RSL_NVMMAP_VPD Vpd;       // RSL_NVMMAP_RECORD_VPD
    };
};

// Reads the file's records into the process-wide map record list, in file order. With `out` the
// caller receives that list (and frees it with RslFreeNvmMapList); without it the records are
// freed again, so that the call only checks the file. A failed read leaves none of its records
// in the list. 0, 12 for any file or syntax failure, 103 when memory runs out.
RSL_STATUS _RslReadNvmMapFile(const char* path, RslList** out);
// Frees the value texts of the VPD records, then empties the list.
void RslFreeNvmMapList(RslList* list);
void _RslPrintNvmMapList(const RslList* list);
