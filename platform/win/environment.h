// Environment variables with the Windows buffer rules (GetEnvironmentVariable). Names compare
// without regard to case; the simulated system provides SystemDrive and SystemRoot when the
// real environment does not (see plat::GetEnvironmentVariable in process.h).
#pragma once

#include <cstdint>

#include "platform/win/error.h"

namespace win {

// The value's length without terminator when it fits in size characters; else the size needed
// with the terminator (buffer untouched). 0 with ERROR_ENVVAR_NOT_FOUND when it does not exist.
uint32_t GetEnvironmentVariable(const char* name, char* buffer, uint32_t size);
uint32_t GetEnvironmentVariableW(const char16_t* name, char16_t* buffer, uint32_t size);
// value null removes the variable. ERROR_INVALID_PARAMETER for an empty name or one with '='.
bool SetEnvironmentVariable(const char* name, const char* value);
bool SetEnvironmentVariableW(const char16_t* name, const char16_t* value);

}  // namespace win
