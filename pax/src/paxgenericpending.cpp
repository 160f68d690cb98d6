// Generic implementations that the slot table's fall-backs call and whose own units are not
// part of this build yet. Each answers "Not Implemented" until its unit replaces this file's
// definition.
#include "pax/src/paxbranding.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxverify.h"

PaxStatus _PaxGenericVerifyNvmModule(PaxAdapterHandle, const void*, uint32_t, uint32_t, uint32_t*,
                                     PaxProgressCallback8) {
    return PAX_NOT_IMPLEMENTED;
}

PaxStatus PaxGetFlashIdInfo(uint16_t, const char** name) {
    if (name != nullptr) *name = nullptr;
    return PAX_NOT_IMPLEMENTED;
}
