// The 100 GbE flash slots: the flash mode the family's other slots follow.
#include "pax/adapters/module7/hqd_i.h"

uint32_t _PaxHqdGetFlashMode(PaxAdapterHandle handle) {
    const PaxHqdPrivateBlock* p = _PaxHqdPrivateOf(handle);
    if (p == nullptr) return PAX_HQD_FLASH_MODE_UNKNOWN;
    if (p->Hw.nvm_blank == 1) return PAX_HQD_FLASH_MODE_BLANK;
    if (p->DebugMode == 1) return PAX_HQD_FLASH_MODE_DEBUG;
    return PAX_HQD_FLASH_MODE_NORMAL;
}

// The firmware arbitrates the NVM itself (its resource lock, taken per command sequence): the
// family's ownership slots have nothing to do beyond the core's bookkeeping.
PaxStatus _PaxHqdAcquireFlashOwnership(PaxAdapterHandle, bool) {
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdReleaseFlashOwnership(PaxAdapterHandle) {
    return PAX_SUCCESS;
}
