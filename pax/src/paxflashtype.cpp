// The names of flash parts: by flash id, and the text of an adapter's flash part.
#include <cstdio>

#include "pax/src/paxadapter.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxflashinfo.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// The ids that a read gives when no flash answered.
constexpr uint16_t kNoFlashIds[] = {0x0000, 0x9090, 0x9292, 0xE700, 0xFFFF};

}  // namespace

PaxStatus PaxGetFlashIdInfo(uint16_t flashId, const char** name) {
    if (name != nullptr) *name = nullptr;
    for (uint16_t id : kNoFlashIds)
        if (flashId == id) return PAX_FLASH_DOES_NOT_EXIST;
    const PaxFlashIdEntry* row = nullptr;
    uint16_t lookup = flashId;
    PaxGetFlashInfoById(&lookup, &row);  // unknown ids give the generic row
    if (name != nullptr && row != nullptr) *name = row->Name;
    return PAX_SUCCESS;
}

PaxStatus PaxGetFlashTypeString(PaxAdapterHandle handle, char* buffer, uint32_t* length) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (buffer == nullptr || length == nullptr) return PAX_INVALID_PARAMETER;
    PaxSlotGetFlashTypeString slot = _PaxGetDispatchSlots(handle)->GetFlashTypeString;
    if (slot != nullptr) {
        PaxStatus result = slot(handle, buffer, length);
        if (result != PAX_NOT_IMPLEMENTED) return result;
    }
    if (*length == 0) return PAX_INVALID_PARAMETER;
    uint16_t flashId = 0;
    const char* name = nullptr;
    PaxStatus result = PaxGetFlashId(handle, &flashId);
    if (result == PAX_SUCCESS) {
        const FlashInfo& flash = PaxGetAdapterStructure(handle)->Flash;
        if (flash.FlashPartValid != 0) {
            name = flash.FlashPart.Name;
            if (name == nullptr) result = PAX_FLASH_DOES_NOT_EXIST;
        } else {
            result = PaxGetFlashIdInfo(flashId, &name);
        }
    }
    if (result == PAX_SUCCESS) return _PaxCopyBrandingText(name, buffer, length);
    if (result == PAX_FLASH_DOES_NOT_EXIST) {
        uint32_t capacity = *length;
        _PaxCopyBrandingText("No FLASH", buffer, &capacity);
    } else if (result == PAX_FLASH_ID_UNKNOWN) {
        std::snprintf(buffer, *length, "Unknown [%-4.4X]", static_cast<unsigned>(flashId));
    }
    return result;
}
