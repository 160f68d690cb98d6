// Entry points of the steps that come after the device list: device initialisation,
// configuration matching and merge, inventory, update, the adapter records and the inventory
// reports other than the discovery XML. Until they are built each answers as it would for an
// empty device list (a device is matched by no configuration section, so none remains), and the
// units that build them replace this file. Also the branding text of a device record, which
// waits for the adapter access core's branding strings.
#include "pax/src/pax.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_front_end.h"

RSL_STATUS RslInitializeDevices(RslList* /*devices*/, RslList* /*failed*/, RslList* /*removed*/) {
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS RslUpdateDevicesList(RslList* /*devices*/, const RslList* /*configs*/,
                                uint32_t /*flags*/) {
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslMatchDevice(const RSL_DEVICE* /*device*/, const RSL_CONFIG_DEVICE* /*section*/) {
    return RSL_STATUS_NO_MATCH;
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

uint32_t _RslGetDeviceBrandingString(const RSL_DEVICE* /*device*/, char* buffer,
                                     uint32_t capacity) {
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    return PAX_NOT_IMPLEMENTED;
}
