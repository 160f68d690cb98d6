// Entry points of the steps that come after configuration matching: inventory (with the
// option-ROM and platform-image readers it shares with the update check), update, the adapter
// records and the inventory reports other than the discovery XML; the preserve functions that
// the device-configuration table names; and the option-ROM helpers that validation calls. Until
// they are built each answers as it would for an empty device list, or refuses what it would
// have to check, and the units that build them replace this file.
#include "pax/src/pax.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_front_end.h"
#include "rsl/rsl_preserve.h"
#include "rsl/rsl_steps_pending.h"
#include "xvr/xvrstatus.h"

// The option-ROM and platform-image inventory: nothing can be read yet.
RSL_STATUS _RslReadOromImage(void* /*adapter*/, uint8_t** buffer, uint32_t* size) {
    if (buffer != nullptr) *buffer = nullptr;
    if (size != nullptr) *size = 0;
    RslDebugTrace("_RslReadOromImage: not available [0x%X]\n", RSL_STATUS_DEVICE_ACCESS_ERROR);
    return RSL_STATUS_DEVICE_ACCESS_ERROR;
}

RSL_STATUS _RslInventoryOromVersions(RSL_DEVICE* /*device*/, void* /*adapter*/,
                                     const uint8_t* /*orom*/, uint32_t /*oromSize*/,
                                     uint8_t /*preUpdate*/) {
    return RSL_STATUS_INVENTORY_FAILED;
}

RSL_STATUS _RslGetPineGateConfigVersion(RSL_DEVICE* /*device*/) {
    return RSL_STATUS_DEVICE_ACCESS_ERROR;
}

RSL_STATUS RslInventoryDevices(RslList* /*devices*/, uint32_t kind) {
    return kind == RSL_INVENTORY_PRE_UPDATE || kind == RSL_INVENTORY_POST_UPDATE
               ? RSL_STATUS_SUCCESS
               : RSL_STATUS_GENERAL_ERROR;
}

RSL_STATUS RslUpdateDevices(RslList* /*devices*/) {
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS GetDevicesInfo(const RslList* /*devices*/, RSL_ADAPTER_INFO* /*records*/,
                          uint32_t* count) {
    if (count != nullptr) *count = 0;
    return RSL_STATUS_SUCCESS;
}

// The text inventory and the two other XML reports are not available yet.
RSL_STATUS _RslLogInventoryText(const RslList* /*devices*/) {
    return RSL_STATUS_GENERAL_ERROR;
}

RSL_STATUS _RslLogInventoryXml(const RslList* /*devices*/, const RslList* /*failed*/,
                               uint8_t /*nextUpdateAvailable*/, const char* /*path*/) {
    return RSL_STATUS_GENERAL_ERROR;
}

RSL_STATUS _RslLogInventoryXmlCustom3(const RslList* /*devices*/, const RslList* /*failed*/,
                                      const char* /*path*/) {
    return RSL_STATUS_GENERAL_ERROR;
}


// The preserve functions the device-configuration table names. Until the preservation
// handlers are built each refuses its record, so that no image is built, written or compared
// with a piece of the adapter's data silently left out.
#define RSL_PRESERVE_PENDING(name)                                                            \
    RSL_STATUS name(void*, RSL_NVM_IMAGE*, const RSL_PRESERVE_RECORD*,                        \
                    const RSL_PRESERVE_RECORD*) {                                             \
        RslDebugTrace("%s: not available [0x%X]\n", #name, RSL_STATUS_NOT_APPLICABLE);        \
        return RSL_STATUS_NOT_APPLICABLE;                                                     \
    }
RSL_PRESERVE_PENDING(_RslPreserveSection)
RSL_PRESERVE_PENDING(_RslPreserveModule2)
RSL_PRESERVE_PENDING(_RslPreserveModule2DataLow)
RSL_PRESERVE_PENDING(_RslPreserveModuleOuiBytes)
RSL_PRESERVE_PENDING(_RslPreservePortMacAddress)
RSL_PRESERVE_PENDING(_RslPreservePhyCapability)
RSL_PRESERVE_PENDING(_RslPreservePhyMapping)
RSL_PRESERVE_PENDING(_RslPreserveFeatureConfig)
RSL_PRESERVE_PENDING(_RslPreserveAnvmConfig)
RSL_PRESERVE_PENDING(_RslPreservePba)
RSL_PRESERVE_PENDING(_RslPreserveIscsi)
RSL_PRESERVE_PENDING(_RslPreserveVPD)
RSL_PRESERVE_PENDING(_RslPreserveVlanConf)
RSL_PRESERVE_PENDING(_RslPreserveAltMacAddress)
RSL_PRESERVE_PENDING(_RslPreserveETrackId)
RSL_PRESERVE_PENDING(_RslSwqPreserveVpd)
#undef RSL_PRESERVE_PENDING

// The option-ROM helpers now built in xvr/ take the place of these where they are linked in.
__attribute__((weak)) PaxStatus XvrGetCivdFromFlb(const void*, uint32_t, uint8_t*);
__attribute__((weak)) PaxStatus XvrGetVersionsFromFlb(PaxAdapterHandle, const void*, uint32_t,
                                                      XVR_OROM_VERSIONS*);
__attribute__((weak)) PaxStatus XvrGetMaximumOpRomSize(PaxAdapterHandle, uint32_t*);
__attribute__((weak)) PaxStatus XvrGetImageTypeFromOprom(const void*, uint32_t,
                                                         XVR_IMAGE_TYPE_LIST*);
__attribute__((weak)) bool XvrIsComboImageSupported(const XVR_DEVICE_ID*, const void*, uint32_t,
                                                    const XVR_IMAGE_TYPE_LIST*);
__attribute__((weak)) PaxStatus XvrGetAllowedImageTypesFromFlb(const XVR_DEVICE_ID*, const void*,
                                                               uint32_t, XVR_IMAGE_TYPE_LIST*,
                                                               uint32_t*);

// The option-ROM helpers: nothing of an option-ROM image can be read or checked yet.
PaxStatus XvrGetCivdFromFlb(const void* /*flb*/, uint32_t /*size*/, uint8_t* /*record*/) {
    RslDebugPrint(RSL_LEVEL_ERROR,
                  "Option ROM images cannot be checked by this version of the library.\n");
    return XvrStatus(XVR_UNSUPPORTED_FEATURE);
}

PaxStatus XvrGetVersionsFromFlb(PaxAdapterHandle, const void*, uint32_t, XVR_OROM_VERSIONS*) {
    return XvrStatus(XVR_UNSUPPORTED_FEATURE);
}

PaxStatus XvrGetMaximumOpRomSize(PaxAdapterHandle, uint32_t*) {
    return XvrStatus(XVR_UNSUPPORTED_FEATURE);
}

PaxStatus XvrGetImageTypeFromOprom(const void*, uint32_t, XVR_IMAGE_TYPE_LIST*) {
    return XvrStatus(XVR_UNSUPPORTED_FEATURE);
}

bool XvrIsComboImageSupported(const XVR_DEVICE_ID*, const void*, uint32_t,
                              const XVR_IMAGE_TYPE_LIST*) {
    return false;
}

PaxStatus XvrGetAllowedImageTypesFromFlb(const XVR_DEVICE_ID*, const void*, uint32_t,
                                         XVR_IMAGE_TYPE_LIST*, uint32_t*) {
    return XvrStatus(XVR_UNSUPPORTED_FEATURE);
}
