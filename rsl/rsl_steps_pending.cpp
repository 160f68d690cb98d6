// Entry points of what the update library calls and what is not built yet: the preservation
// engine with the preserve functions the device-configuration table names and the EEPROM map's
// overwrites. Until they are built each answers as it would for nothing to do, or refuses what
// it would have to do, so that no image is built, written or compared with a piece of the
// adapter's data silently left out; the units that build them replace this file.
#include <cstring>

#include "pax/src/pax.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_eepmap.h"
#include "rsl/rsl_preserve.h"
#include "rsl/rsl_steps_pending.h"
#include "xvr/xvrstatus.h"
#include "xvr/xvrsupport.h"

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

