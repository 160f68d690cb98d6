// The option-ROM helpers that the configuration validation calls and that are not built yet:
// the combined-image version record and the image versions of an FLB file, the option-ROM area
// in flash, the image types of an option ROM and the combination rules. Until they are built
// each one fails with the option-ROM helpers' status, so that every option-ROM image is refused
// (with a message saying why) rather than accepted unchecked.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"
#include "xvr/xvradapter.h"

// 22 type slots in order of addition, a 0 after the last (room for 21 types).
struct XVR_IMAGE_TYPE_LIST {
    uint32_t Types[22];
};
// 17 version slots of four bytes (major, minor, build, patch), by component slot.
struct XVR_OROM_VERSIONS {
    uint8_t Slot[17][4];
};
constexpr uint32_t XVR_CIVD_RECORD_SIZE = 74;

PaxStatus XvrGetCivdFromFlb(const void* flb, uint32_t size, uint8_t* record);
PaxStatus XvrGetVersionsFromFlb(PaxAdapterHandle adapter, const void* image, uint32_t size,
                                XVR_OROM_VERSIONS* versions);
PaxStatus XvrGetMaximumOpRomSize(PaxAdapterHandle adapter, uint32_t* size);
PaxStatus XvrGetImageTypeFromOprom(const void* image, uint32_t size, XVR_IMAGE_TYPE_LIST* types);
bool XvrIsComboImageSupported(const XVR_DEVICE_ID* id, const void* flb, uint32_t size,
                              const XVR_IMAGE_TYPE_LIST* requested);
// *count: the capacity in lists in, the combinations out.
PaxStatus XvrGetAllowedImageTypesFromFlb(const XVR_DEVICE_ID* id, const void* flb, uint32_t size,
                                         XVR_IMAGE_TYPE_LIST* combinations, uint32_t* count);
