// What the two files of the 1 GbE flash share (gbm_flash.cpp and gbm_flash_sabri.cpp): the
// registers and bits both reach and the short ways to the adapter and its registers. Internal to
// the family's flash; its interface is gbm_flash.h.
#pragma once

#include <cstdint>

#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"

namespace gbm_flash {

constexpr uint32_t kEecd = 0x0010;
constexpr uint32_t kFwsm = 0x5B54;

constexpr uint32_t kEecdActiveBank1 = 1u << 25;  // MAC type 68; MAC types 30, 31: writable flash
constexpr uint32_t kFwsmValid = 1u << 15;

constexpr uint32_t kMb1 = 0x100000;

inline PaxAdapterStructure* AdapterOf(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

inline uint32_t ReadRegister(PaxAdapterHandle handle, uint32_t offset) {
    return PaxGetMacRegister32(handle, offset);
}

inline void WriteRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(handle, offset, value);
}

inline void FlashPrint(const char* text) {
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "%s", text);
}

inline bool FirmwareValid(PaxAdapterHandle handle) {
    return (ReadRegister(handle, kFwsm) & kFwsmValid) != 0;
}

}  // namespace gbm_flash
