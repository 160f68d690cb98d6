// Entry points of what the update library calls and what is not built yet: the adapter records
// and the inventory reports other than the discovery XML, the preservation engine with the
// preserve functions the device-configuration table names and the EEPROM map's overwrites, and
// the option-ROM helpers. Until they are built each answers as it would for nothing to do, or
// refuses what it would have to do, so that no image is built, written or compared with a piece
// of the adapter's data silently left out; the units that build them replace this file.
#include <cstring>

#include "pax/src/pax.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_eepmap.h"
#include "rsl/rsl_front_end.h"
#include "rsl/rsl_preserve.h"
#include "rsl/rsl_steps_pending.h"
#include "xvr/xvrstatus.h"
#include "xvr/xvrsupport.h"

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

// ---- Preservation ------------------------------------------------------------------------------

namespace {

RSL_STATUS Refuse(const char* what) {
    RslDebugPrint(RSL_LEVEL_ERROR, "%s cannot be applied by this version of the library.\n", what);
    return RSL_STATUS_NOT_APPLICABLE;
}

// Whether the map holds records of that kind among its OVERWRITE records.
bool HasOverwrites(const RslList* map, uint32_t kind) {
    for (RslListItem* i = RslListGetFirstItem(map); i != nullptr; i = RslListGetNextItem(i)) {
        const auto* r = static_cast<const RSL_NVMMAP_RECORD*>(RslListGetItemData(i));
        if (r != nullptr && r->Id == RSL_NVMMAP_ID_OVERWRITE && r->RecordKind == kind) return true;
    }
    return false;
}

}  // namespace

// With no record there is nothing to carry over; any record is refused.
RSL_STATUS _RslPreserveNvm(void* /*adapter*/, RSL_NVM_IMAGE* image,
                           const RSL_PRESERVE_RECORD* imageRecords, uint32_t imageCount,
                           const RSL_PRESERVE_RECORD* /*adapterRecords*/,
                           uint32_t /*adapterCount*/) {
    if (image == nullptr || image->Data == nullptr || image->Size == 0) {
        RslDebugTrace("Invalid parameters.\n");
        return RSL_STATUS_BAD_ARGUMENT;
    }
    if (imageRecords == nullptr || imageCount == 0) return RSL_STATUS_SUCCESS;
    return Refuse("Preservation of the adapter's data");
}

bool _RslIsEepromAddressPreserved(void*, uint16_t, const uint16_t*, uint32_t,
                                  const RSL_PRESERVE_RECORD*, uint32_t) {
    return false;
}

RSL_STATUS _RslFtyPreserveReadOnlyWords(void*, RSL_NVM_IMAGE*) {
    return Refuse("Preservation of the adapter's read-only words");
}

RSL_STATUS _RslOverwriteNvm(void*, const RslList* map, const RSL_NVM_IMAGE*, RSL_NVM_IMAGE*) {
    return HasOverwrites(map, RSL_NVMMAP_RECORD_NVM) ? Refuse("An EEPROM map's NVM overwrites")
                                                      : RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslOverwriteVpdFields(void*, const RslList* map, const RSL_NVM_IMAGE*,
                                  RSL_NVM_IMAGE*) {
    return HasOverwrites(map, RSL_NVMMAP_RECORD_VPD) ? Refuse("An EEPROM map's VPD overwrites")
                                                      : RSL_STATUS_SUCCESS;
}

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

// ---- Option-ROM helpers ----------------------------------------------------------------------

namespace {

constexpr uint16_t kWithoutAreaDevices[] = {0x1000, 0x157B, 0x157C};
constexpr PaxMacType kWithoutAreaMacTypes[] = {0, 30, 40, 50, 51, 52, 53, 54, 55, 56, 69};

bool ReadWord(PaxAdapterHandle adapter, uint32_t word, uint16_t* value) {
    return PaxReadEeprom16(adapter, word, value) == PAX_SUCCESS;
}

// What the adapter's ids and EEPROM say of its option-ROM area: 0xC86E3003 (or "Flash is
// unsupported") when it has none, "Unsupported feature" when it has one, which nothing here
// can read or write yet.
PaxStatus AreaState(PaxAdapterHandle adapter) {
    PaxPciIdRecord ids = {};
    PaxStatus status = PaxGetVendorInformation(adapter, &ids);
    if (status != PAX_SUCCESS) return status;
    PaxMacType macType = PaxGetAdapterMacType(adapter);
    for (uint16_t d : kWithoutAreaDevices)
        if (ids.DeviceId == d) return XvrStatus(XVR_NO_OPTION_ROM_AREA);
    for (PaxMacType m : kWithoutAreaMacTypes)
        if (macType == m) return XvrStatus(XVR_NO_OPTION_ROM_AREA);
    bool tenGigabit = XvrGetAdapterFamily(adapter) == XVR_FAMILY_10G;
    uint16_t enable = 0;
    bool enabled = ReadWord(adapter, tenGigabit ? 0x10 : 3, &enable) &&
                   ((enable & 0x800) == 0 || (tenGigabit && enable == 0xFFFF));
    if (!enabled) return XvrStatus(XVR_NO_OPTION_ROM_AREA);
    if (macType >= 0x30003 && macType <= 0x30005) {
        uint16_t word5 = 0;
        if (ReadWord(adapter, 5, &word5) && word5 == 0xFFFF) return XvrStatus(XVR_NO_OPTION_ROM_AREA);
    }
    uint32_t flashSize = 0;
    if (PaxGetFlashSize(adapter, &flashSize) != PAX_SUCCESS || flashSize == 0)
        return XvrStatus(XVR_FLASH_UNSUPPORTED);
    return XvrStatus(XVR_UNSUPPORTED_FEATURE);
}

PaxStatus Unavailable() {
    return XvrStatus(XVR_UNSUPPORTED_FEATURE);
}

// The start and the size of an area: none when the support query fails or says no.
PaxStatus AreaQuery(PaxAdapterHandle adapter) {
    PaxStatus state = AreaState(adapter);
    return state == XVR_UNSUPPORTED_FEATURE ? state : XvrStatus(XVR_NO_OPTION_ROM_AREA);
}

}  // namespace

PaxStatus XvrGetCivdFromFlb(const void* /*flb*/, uint32_t /*size*/, uint8_t* /*record*/) {
    RslDebugPrint(RSL_LEVEL_ERROR,
                  "Option ROM images cannot be checked by this version of the library.\n");
    return Unavailable();
}

PaxStatus XvrGetVersionsFromFlb(PaxAdapterHandle, const void*, uint32_t, XVR_OROM_VERSIONS*) {
    return Unavailable();
}

PaxStatus XvrGetImageTypeFromOprom(const void*, uint32_t, XVR_IMAGE_TYPE_LIST*) {
    return Unavailable();
}

bool XvrIsComboImageSupported(const XVR_DEVICE_ID*, const void*, uint32_t,
                              const XVR_IMAGE_TYPE_LIST*) {
    return false;
}

PaxStatus XvrGetAllowedImageTypesFromFlb(const XVR_DEVICE_ID*, const void*, uint32_t,
                                         XVR_IMAGE_TYPE_LIST*, uint32_t*) {
    return Unavailable();
}

PaxStatus XvrGetFlashSupportInformation(PaxAdapterHandle adapter, bool* supported) {
    if (adapter == nullptr || supported == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    *supported = false;
    return AreaState(adapter);
}

PaxStatus XvrGetFlashStatusForFirmware(PaxAdapterHandle adapter) {
    if (adapter == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    return AreaState(adapter);
}

PaxStatus XvrGetOpRomStart(PaxAdapterHandle adapter, uint32_t* start) {
    if (adapter == nullptr || start == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    *start = 0;
    return AreaQuery(adapter);
}

PaxStatus XvrGetMaximumOpRomSize(PaxAdapterHandle adapter, uint32_t* size) {
    if (adapter == nullptr || size == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    return AreaQuery(adapter);
}

PaxStatus XvrWriteFlashImage(PaxAdapterHandle, const void*, uint32_t, PaxProgressCallback) {
    return Unavailable();
}

PaxStatus XvrGetCivdFromOpRom(const void*, uint32_t, uint8_t*) {
    return Unavailable();
}

PaxStatus XvrGetVersionsFromOprom(const void*, uint32_t, XVR_OROM_VERSIONS*) {
    return Unavailable();
}

PaxStatus XvrGetAdapterFlashFirmwareVersions(PaxAdapterHandle, XVR_OROM_VERSIONS*, uint16_t*) {
    return Unavailable();
}

PaxStatus VerifyOromComponentChecksum(const void*, uint32_t, uint32_t, uint8_t* valid) {
    if (valid != nullptr) *valid = 0;
    return Unavailable();
}

void XvrAddImageTypeToList(uint32_t type, XVR_IMAGE_TYPE_LIST* list) {
    if (list == nullptr || type == 0) return;
    uint32_t n = 0;
    while (n < 21 && list->Types[n] != 0) {
        if (list->Types[n] == type) return;
        ++n;
    }
    if (n == 21) return;
    list->Types[n] = type;
    list->Types[n + 1] = 0;
}

PaxStatus XvrPaxBuildOpromFromFlb(PaxAdapterHandle, const void*, uint32_t, void*, uint32_t*,
                                  XVR_IMAGE_TYPE_LIST*, uint32_t) {
    return Unavailable();
}

PaxStatus XvrBuildFlbFromOpRom(const XVR_DEVICE_ID*, const void*, uint32_t, void*, uint32_t*) {
    return Unavailable();
}

PaxStatus XvrValidateFlbImage(const void*, uint32_t) {
    return Unavailable();
}

PaxStatus XvrUpdateEpromPrebootWordsFromCombi(PaxAdapterHandle, const XVR_IMAGE_TYPE_LIST*) {
    return Unavailable();
}

PaxStatus XvrUpdatePrebootVersionInNvm(PaxAdapterHandle, const XVR_OROM_VERSIONS*, const void*,
                                       uint32_t, const XVR_IMAGE_TYPE_LIST*) {
    return Unavailable();
}

PaxStatus XvrUpdateVpdFromFlb(PaxAdapterHandle, const void*, uint32_t) {
    return XvrStatus(XVR_ERROR);
}
