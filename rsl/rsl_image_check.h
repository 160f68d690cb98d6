// What a package's NVM image must be before the validation lets it on to an update: an image the
// adapter's family can take apart (every flash module the adapter has is found whole in it, and
// the family's own check of the image passes, as the update's write and image build will ask),
// and not an image whose own identity names another device than the adapter. The validation runs
// on every road (discovery, full flash, flash with a discovery file), so a discovery does not
// offer an image that the update would refuse, and nothing of such an image is ever written.
#pragma once

#include <cstdint>

#include "rsl/rsl_status.h"
#include "vpd/vpd.h"

// The image of the file `path`, read whole (Shadow RAM banks and flash modules as the flash
// holds them). 0; 113 when the family finds it damaged; 2 when it is made for another device.
// Each refusal is said at error level with the file's name.
RSL_STATUS _RslCheckNvmImageForDevice(void* adapter, const char* path, const uint8_t* image,
                                      uint32_t size);

// The pointers of a Shadow RAM adapter's NVM image: every place the preservation, the write and
// the passes after it read through them lies inside the image and the adapter's NVM
// (rsl_image_pointers.cpp). 0; 113 with the refusal said at error level, naming the file, the
// pointer word and where it leads.
RSL_STATUS _RslCheckNvmImagePointers(void* adapter, const char* path, const uint8_t* image,
                                     uint32_t size);

// A text EEPROM image shorter than the adapter's EEPROM must still take the adapter's own data
// that the update carries into it (addresses, VPD, the blocks its pointers name): one cut short
// would fail the update after the check, with nothing written. 0, or 109 with the refusal said
// at error level with the file's name.
RSL_STATUS _RslCheckEepromImageForDevice(void* adapter, const char* path, const uint16_t* words,
                                         uint32_t count);

// The device id that the image's own signed-module header names, when the image has the layout
// of a family whose firmware module carries one; false when it has none.
bool _RslGetImageDeviceId(const uint8_t* image, uint32_t size, uint16_t* deviceId);

// How `count` words of an image's VPD decode, as the next pass decodes them from the adapter. A
// shortage of memory for the decode reads as a VPD: the update's own reading reports it.
VPDResult _RslDecodeImageVpd(const uint16_t* words, uint32_t count);
// Whether a decode leaves something the update can keep or carry: a VPD, or none (blank, or no
// VPD tag), but nothing that fails to decode.
inline bool _RslVpdUsable(VPDResult result) {
    return result == VPD_OK || result == VPD_BLANK || result == VPD_NOT_FOUND;
}
