// The option-ROM helpers that the update library calls and that are not built yet: the
// option-ROM area in flash, the version records and image types of an option ROM and of an FLB
// file, the combination rules, the option-ROM builder and backup, and the EEPROM words and VPD
// fields an option-ROM update sets. Until they are built each one fails with the option-ROM
// helpers' status, so that no option ROM is read, written or checked by guesswork: the area
// queries tell an adapter whose option ROM its enable word switches off (or that has none by its
// ids) as one without an option-ROM area, as the helpers will, and refuse every other adapter.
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
PaxStatus XvrGetImageTypeFromOprom(const void* image, uint32_t size, XVR_IMAGE_TYPE_LIST* types);
bool XvrIsComboImageSupported(const XVR_DEVICE_ID* id, const void* flb, uint32_t size,
                              const XVR_IMAGE_TYPE_LIST* requested);
// *count: the capacity in lists in, the combinations out.
PaxStatus XvrGetAllowedImageTypesFromFlb(const XVR_DEVICE_ID* id, const void* flb, uint32_t size,
                                         XVR_IMAGE_TYPE_LIST* combinations, uint32_t* count);

// The option-ROM area in flash.
PaxStatus XvrGetFlashSupportInformation(PaxAdapterHandle adapter, bool* supported);
PaxStatus XvrGetFlashStatusForFirmware(PaxAdapterHandle adapter);
PaxStatus XvrGetOpRomStart(PaxAdapterHandle adapter, uint32_t* start);
PaxStatus XvrGetMaximumOpRomSize(PaxAdapterHandle adapter, uint32_t* size);
PaxStatus XvrWriteFlashImage(PaxAdapterHandle adapter, const void* image, uint32_t size,
                             PaxProgressCallback progress);

// Version records and image types of an option ROM.
PaxStatus XvrGetCivdFromOpRom(const void* image, uint32_t size, uint8_t* record);
PaxStatus XvrGetVersionsFromOprom(const void* image, uint32_t size, XVR_OROM_VERSIONS* versions);
PaxStatus XvrGetAdapterFlashFirmwareVersions(PaxAdapterHandle adapter,
                                             XVR_OROM_VERSIONS* versions, uint16_t* mask);
// The checksum test of the first component of the type; *valid 1 when it passes.
PaxStatus VerifyOromComponentChecksum(const void* image, uint32_t size, uint32_t type,
                                      uint8_t* valid);
// Appends the type unless it is there already (a full list is left as it is).
void XvrAddImageTypeToList(uint32_t type, XVR_IMAGE_TYPE_LIST* list);

// Building, backing up and describing an option ROM.
PaxStatus XvrPaxBuildOpromFromFlb(PaxAdapterHandle adapter, const void* flb, uint32_t flbSize,
                                  void* image, uint32_t* size, XVR_IMAGE_TYPE_LIST* types,
                                  uint32_t reserved);
PaxStatus XvrBuildFlbFromOpRom(const XVR_DEVICE_ID* id, const void* orom, uint32_t oromSize,
                               void* flb, uint32_t* size);
PaxStatus XvrValidateFlbImage(const void* flb, uint32_t size);
PaxStatus XvrUpdateEpromPrebootWordsFromCombi(PaxAdapterHandle adapter,
                                              const XVR_IMAGE_TYPE_LIST* types);
PaxStatus XvrUpdatePrebootVersionInNvm(PaxAdapterHandle adapter, const XVR_OROM_VERSIONS* versions,
                                       const void* image, uint32_t size,
                                       const XVR_IMAGE_TYPE_LIST* types);
PaxStatus XvrUpdateVpdFromFlb(PaxAdapterHandle adapter, const void* flb, uint32_t size);
