// Inside this layer: the device half of CreateFile (files.cpp); DeviceIoControl reaches the
// device through its handle object.
#pragma once

#include <string>

#include "platform/win/handle.h"

namespace win::detail {

// name: the device name behind "\\.\" ("PAX"). INVALID_HANDLE_VALUE with the last error.
Handle OpenDevice(const std::string& name);

}  // namespace win::detail
