// The FLB backup of an adapter's option ROM: the option ROM read out of flash is written as an
// FLB file (a combination rule allowing exactly the combination found, one record per
// component, and the "$CIV" record and signature block when it has them), which the option-ROM
// builder can take back like any FLB file of an update package.
#pragma once

#include <cstdint>

#include "pax/src/paxtypes.h"
#include "xvr/xvradapter.h"
#include "xvr/xvrimagetype.h"

constexpr uint8_t XVR_LOADER_FLAG_NONE = 255;
constexpr uint32_t XVR_SIGNATURE_ALIGNMENT = 16;

// *size: the room in, the bytes written out (only on success).
PaxStatus XvrBuildFlbFromOpRom(const XVR_DEVICE_ID* id, const void* rom, uint32_t length,
                               uint8_t* output, uint32_t* size);
// 255 when the option ROM does not begin with a CLP loader; else 1 when the loader's declared
// length covers the loader and the image behind it, 0 otherwise.
PaxStatus XvrGetLoaderFlag(const void* rom, uint32_t length, uint8_t* flag);
// The 688 bytes from the first 16-byte-aligned "$CSS" ("Invalid flash firmware image" when
// there is none or it would reach past the end).
PaxStatus XvrGetSignatureBlock(const void* rom, uint32_t length, uint8_t* block);

// Header setters of a written record (`available` bytes from it); each sets the checksum again.
PaxStatus XvrSetFlbLoaderFlag(uint8_t* record, uint32_t available, uint8_t flag);
PaxStatus XvrSetFlbCombinationMask(uint8_t* record, uint32_t available,
                                   const XVR_IMAGE_TYPE_LIST* types);
PaxStatus XvrSetFlbDeviceEntry(uint8_t* record, uint32_t available, const XVR_DEVICE_ID* id);
