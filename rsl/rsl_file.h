// Image files and the small file and path helpers of the update library.
#pragma once

#include <cstdint>

#include "rsl/rsl_status.h"

// Kinds of image file, told apart from the first bytes of the file.
enum : uint32_t {
    RSL_FILE_TYPE_NONE = 0,  // the file cannot be opened
    RSL_FILE_TYPE_EEP = 1,   // text EEPROM image
    RSL_FILE_TYPE_BIN = 3,   // binary image
    RSL_FILE_TYPE_FLB = 4,   // option-ROM image file
};

uint32_t RslGetImageFileType(const char* path);
// The first entry of the current directory whose name fits the pattern ('?' is any one
// character): 0 and the name, or 104.
RSL_STATUS RslFindComponentPackageFile(const char* pattern, char* buffer, uint32_t capacity);
// The part after the last separator (the whole path without one; null for null).
const char* RslGetFileNameFromPath(const char* path);
// The part up to and including the last separator (empty without one): 0, or 101 for no path
// or buffer, or when it does not fit.
RSL_STATUS RslGetDirectoryFromPath(const char* path, char* buffer, uint32_t capacity);
