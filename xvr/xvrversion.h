// Versions of boot images, as the inventory compares them: read from the option ROM in an
// adapter's flash, from an FLB file (or an option-ROM image) for the adapter, and the VPD edits an
// FLB file can carry, which write those versions into VPD fields.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"
#include "vpd/vpd.h"
#include "xvr/xvrimagetype.h"

// The versions of the images an FLB file holds for the adapter (its EEPROM subsystem ids and
// its device id), or those of an option-ROM image.
PaxStatus XvrGetVersionsFromFlb(PaxAdapterHandle adapter, const void* image, uint32_t size,
                                XVR_OROM_VERSIONS* versions);
// The versions and component mask (XvrMaskNames bits) of the option ROM in the adapter's flash.
// A failed read ends the walk with "Flash operation failed", keeping what was found.
PaxStatus XvrGetAdapterFlashFirmwareVersions(PaxAdapterHandle adapter, XVR_OROM_VERSIONS* versions,
                                             uint16_t* mask);
// One image at a flash position: its version into its slot and its bits into the mask; its
// length (PCIR length x 512) into *length when given. No image header there: success, nothing
// read.
PaxStatus XvrReadFlashImageVersion(PaxAdapterHandle adapter, uint32_t position,
                                   XVR_OROM_VERSIONS* versions, uint16_t* mask, uint32_t* length);

// ---- VPD edits --------------------------------------------------------------------------------

// What the edits may quote: the file's version slots, its combined-image version and the
// version bytes of its combination rules.
struct XVR_VPD_VERSIONS {
    XVR_OROM_VERSIONS Versions;
    uint32_t Civd;  // major in bits 24-31, minor in 8-23, build in 0-7
    uint8_t Combo[4];
};

constexpr uint32_t XVR_VPD_EDIT_HEADER = 6;
constexpr uint32_t XVR_VPD_EDIT_FORMAT_MAX = 79;  // characters of a format
constexpr uint32_t XVR_VPD_EDIT_ARGUMENT_MAX = 14;
constexpr uint32_t XVR_VPD_EDIT_ARGUMENTS = 10;
enum : uint8_t {
    XVR_VPD_EDIT_MODIFY = 0,
    XVR_VPD_EDIT_CREATE = 1,
    XVR_VPD_EDIT_MODIFY_OR_CREATE = 2,
};

// Applies the entries of a VPD data record to the VPD: each one's quoted format, filled with
// the versions its arguments name (name.Major, .Minor, .Build or .Patch), becomes a field's text.
// Formats take integer conversions only; a text longer than a field holds, an unknown name, a
// type without a version slot or a refused change ends all processing with "XVR error".
PaxStatus XvrApplyVpdEdits(const uint8_t* entries, uint32_t length,
                           const XVR_VPD_VERSIONS* versions, VPDImage* vpd);
// The field text of one format and its ten values; "XVR error" for any conversion but an
// integer one and for a text of more than `size` - 1 characters.
PaxStatus _XvrFormatVpdText(const char* format, const uint32_t values[XVR_VPD_EDIT_ARGUMENTS],
                            char* text, uint32_t size);
