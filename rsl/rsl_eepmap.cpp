// EEPROM-map application: the map's NVM records as arrays for the preservation engine.
#include "rsl/rsl_eepmap.h"

#include "pax/src/pax.h"
#include "rsl/rsl_eepmap_file.h"
#include "rsl/rsl_log.h"

namespace {

const char kUnit[] = "rsl_eepmap";

}  // namespace

RSL_STATUS _RslGetEepromOffsetsFromList(const RslList* map, uint32_t recordId,
                                        RSL_PRESERVE_RECORD** records, uint32_t* count) {
    if (records == nullptr || count == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    *records = nullptr;
    *count = 0;
    auto matches = [recordId](const RSL_NVMMAP_RECORD* r) {
        return r->RecordKind == RSL_NVMMAP_RECORD_NVM && r->Id == recordId;
    };
    uint32_t found = 0;
    for (RslListItem* i = RslListGetFirstItem(map); i != nullptr; i = RslListGetNextItem(i)) {
        const auto* r = static_cast<const RSL_NVMMAP_RECORD*>(RslListGetItemData(i));
        if (r == nullptr) {
            RSL_TRACE(kUnit, "RslListGetItemData error", RSL_STATUS_BAD_ARGUMENT);
            return RSL_STATUS_BAD_ARGUMENT;
        }
        if (matches(r)) ++found;
    }
    if (found == 0) {
        RslDebugTrace("NVM array is empty\n");
        return RSL_STATUS_SUCCESS;
    }
    auto* out = static_cast<RSL_PRESERVE_RECORD*>(
        PaxAllocateMemory(found * sizeof(RSL_PRESERVE_RECORD), kUnit, __LINE__));
    if (out == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    uint32_t at = 0;
    for (RslListItem* i = RslListGetFirstItem(map); i != nullptr && at < found;
         i = RslListGetNextItem(i)) {
        const auto* r = static_cast<const RSL_NVMMAP_RECORD*>(RslListGetItemData(i));
        if (matches(r)) out[at++] = r->Nvm;
    }
    *records = out;
    *count = found;
    return RSL_STATUS_SUCCESS;
}
