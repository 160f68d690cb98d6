// The version of the component package that the host deployed, read from the component
// package XML of the current directory for the discovery XML.
#pragma once

#include <cstdint>

#include "rsl/rsl_status.h"

// The file name pattern of the component package file in the current directory.
constexpr const char* RSL_COMPONENT_FILE_PATTERN = "QZ??????.xml";

// Fills the buffer with the version value followed by its revision ("1.2.3" and "A" give
// "1.2.3A"): 0, 2 (file cannot be opened, read or closed) or 101 (does not fit).
RSL_STATUS _RslReadComponentVersion(const char* path, char* buffer, uint32_t capacity);
