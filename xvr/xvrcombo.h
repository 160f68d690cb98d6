// Combination rules and the option ROM built from an FLB file: which combinations of boot
// images a file allows for a device (its rules, its single images and the built-in
// combinations), whether a requested combination is one of them, and the option-ROM image of a
// device laid out from the file's records, with the directory of its CLP or CLP-loader header,
// the combined-image version record and the signature block.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"
#include "xvr/xvradapter.h"
#include "xvr/xvrflb.h"
#include "xvr/xvrimagetype.h"

constexpr uint32_t XVR_COMBINATION_CAPACITY = 64;  // lists asked for, and excluded lists kept

// One built-in combination: a device id (0xFFFF any, 0 ends the table) and its types.
struct XvrBuiltInCombination {
    uint16_t DeviceId;
    uint16_t Reserved[2];
    XVR_IMAGE_TYPE Types[5];  // 0 after the last
};
constexpr uint32_t XVR_BUILT_IN_COMBINATION_COUNT = 24;  // 23 rows and the end row
extern const XvrBuiltInCombination XvrBuiltInCombinations[XVR_BUILT_IN_COMBINATION_COUNT];

// The order of the images in a built option ROM, by layout.
constexpr uint32_t XVR_OROM_ORDER_PLAIN_COUNT = 10;
constexpr uint32_t XVR_OROM_ORDER_COMPOSITE_COUNT = 14;
extern const XVR_IMAGE_TYPE XvrOromOrderPlain[XVR_OROM_ORDER_PLAIN_COUNT];
extern const XVR_IMAGE_TYPE XvrOromOrderComposite[XVR_OROM_ORDER_COMPOSITE_COUNT];

// One entry of the layout being built.
struct XVR_OROM_ORDER {
    XVR_IMAGE_TYPE Type;
    bool Included;
    const uint8_t* Data;  // the record's data, inside the FLB buffer
    uint32_t Length;
    uint32_t Offset;  // in the built image
};

// The composite (CLP-loader) layout: the file holds, for the device, an iSCSI setup, CLP
// loader or 40 GbE interface record; a list asks for it when it holds one of those types.
bool XvrFlbNeedsLoaderLayout(const XVR_DEVICE_ID* id, const void* flb, uint32_t size);
bool XvrListNeedsLoaderLayout(const XVR_IMAGE_TYPE_LIST* list);
// The plain layout's CLP rule: a list without CLP gets it beside iSCSI, or beside PXE and FCoE.
PaxStatus XvrAddClpForList(XVR_IMAGE_TYPE_LIST* list);

// The types of the image records that apply to the device.
PaxStatus XvrGetFlbImageTypes(const XVR_DEVICE_ID* id, const void* flb, uint32_t size,
                              XVR_IMAGE_TYPE_LIST* list);
// *count: the capacity in lists in, the combinations out.
PaxStatus XvrGetAllowedImageTypesFromFlb(const XVR_DEVICE_ID* id, const void* flb, uint32_t size,
                                         XVR_IMAGE_TYPE_LIST* combinations, uint32_t* count);
PaxStatus XvrGetAllowedImageTypesForAdapter(PaxAdapterHandle adapter, const void* flb,
                                            uint32_t size, XVR_IMAGE_TYPE_LIST* combinations,
                                            uint32_t* count);
bool XvrIsComboImageSupported(const XVR_DEVICE_ID* id, const void* flb, uint32_t size,
                              const XVR_IMAGE_TYPE_LIST* requested);

// Builds the device's option ROM from the file for the type list, which is completed in place
// (also when the build fails). *size: the room in, the built size out (unchanged on failure).
PaxStatus XvrPaxBuildOpromFromFlb(PaxAdapterHandle adapter, const void* flb, uint32_t flbSize,
                                  uint8_t* image, uint32_t* size, XVR_IMAGE_TYPE_LIST* list,
                                  uint32_t reserved);

// The same for a device identity (the adapter's, from XvrGet4PartDeviceId).
PaxStatus _XvrBuildOpromForDevice(const XVR_DEVICE_ID* id, const void* flb, uint32_t flbSize,
                                  uint8_t* image, uint32_t* size, XVR_IMAGE_TYPE_LIST* list);

// A trimmed option ROM from a full one: the images the mask asks for (*mask: the request in,
// the components copied out) for the device id, into `output` (*outputLength: its length in,
// the bytes written out), within `room`.
PaxStatus XvrFilterOptionRom(const uint8_t* source, uint32_t sourceLength, uint8_t* output,
                             uint32_t* outputLength, uint32_t room, uint32_t* mask,
                             uint16_t deviceId);
