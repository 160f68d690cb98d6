// Generic verification of a flash image and of one NVM module against the adapter's flash,
// which families put into their verify slots and the public verify functions fall back to.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// The reason PaxVerifyNvm reports when the generic flash comparison failed.
constexpr uint32_t PAX_VERIFY_REASON_FLASH_MISMATCH = 30;

// Compares a whole flash image byte by byte with the flash, from `start` on (after the
// family's verify skip); the first differing offset goes to *mismatchOffset. Bytes beyond what
// byte reads reach are read bit-banged.
PaxStatus PaxGenericVerifyFlash(PaxAdapterHandle handle, uint32_t start, const void* image,
                                uint32_t size, uint32_t* mismatchOffset,
                                PaxProgressCallback progress);

// Compares one module of a combined image with the same module read back from flash; the first
// differing offset goes to *mismatchOffset.
PaxStatus _PaxGenericVerifyNvmModule(PaxAdapterHandle handle, const void* image, uint32_t size,
                                     uint32_t module, uint32_t* mismatchOffset,
                                     PaxProgressCallback8 progress);
