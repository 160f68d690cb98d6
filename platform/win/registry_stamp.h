// What code that keeps what it read from the registry checks before it uses it again.
#pragma once

#include <cstdint>

namespace win {

// A number that changes whenever what HKEY_LOCAL_MACHINE holds may have changed since it was
// last taken: a write of this process or of another, the device keys following a changed machine
// description, another state root. 0 when there is no registry to read. Code that keeps what it
// read from the registry may use it again while the number stays.
uint64_t RegistryStamp();

}  // namespace win
