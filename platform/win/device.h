// Inside this layer: the device half of CreateFile (files.cpp) and DeviceIoControl.
#pragma once

#include <string>

#include "platform/win/handle.h"

namespace win::detail {

// name: the device name behind "\\.\" ("PAX"). INVALID_HANDLE_VALUE with the last error.
Handle OpenDevice(const std::string& name);
bool ControlDevice(Handle device, uint32_t code, void* inBuffer, uint32_t inSize,
                   uint32_t* bytesReturned);

}  // namespace win::detail
