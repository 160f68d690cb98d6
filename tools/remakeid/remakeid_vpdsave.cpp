// Writing a rebuilt VPD back to the EEPROM: the items are laid out again so that the identifier
// and both areas each take a whole number of 4-byte units with their 3-byte headers, the bytes
// this adds go into "RV" and into the last read-write keyword, and the result is decoded again
// before anything is written.
//
// Every word written is read back and written again when it did not take (up to ten attempts),
// so a word the EEPROM refused or lost is found at once: the save then stops with "EEPROM
// write" and the program reports the VPD as not saved. The VPD's first word (its first tag) is
// made 0xFEFE before the others are written and gets its value last, so a save that stops
// part-way (a power cut) never leaves a mix of old and new words that decodes: the next run
// finds the VPD undecodable and rebuilds it.
#include <algorithm>
#include <iterator>

#include "pax/src/pax.h"
#include "tools/remakeid/remakeid_vpd.h"

namespace remakeid {

namespace {

constexpr uint32_t kWriteAttempts = 10;
constexpr uint32_t kRetryDelayUs = 500;
// A first word whose bytes are no tag and that is no blank pattern (n x 0x1111): the VPD does
// not decode while it is there, whatever the next word holds.
constexpr uint16_t kNoTag = 0xFEFE;

bool WriteVerifiedWord(PaxAdapterHandle adapter, uint32_t word, uint16_t value) {
    for (uint32_t attempt = 0; attempt < kWriteAttempts; ++attempt) {
        if (attempt != 0) PaxSleepMicroseconds(kRetryDelayUs);
        if (PaxWriteEeprom16(adapter, word, value) != PAX_SUCCESS) continue;
        uint16_t back = 0;
        if (PaxReadEeprom16(adapter, word, &back) == PAX_SUCCESS && back == value) return true;
    }
    return false;
}

void RaiseToOneModuloFour(uint16_t* length, uint16_t* added) {
    while (*length % 4 != 1) {
        ++*length;
        if (added != nullptr) ++*added;
    }
}

}  // namespace

VPDResult SaveAlignedVPD(VPDImage* image) {
    if (image == nullptr) return VPD_INTERNAL_ERROR;
    if (image->NotInEeprom != 0) {
        image->Changed = 0;
        return VPD_OK;
    }
    uint16_t readOnlyAdded = 0, readWriteAdded = 0;
    VPDImage scratch;
    ResetVPDImage(&scratch);
    uint16_t position = 0;
    VPDFieldData field;
    for (uint32_t i = 0; i < image->FieldCount; ++i) {
        field = {};
        VPDResult result = GetVPDFieldByIndex(image, i, &field);
        if (result != VPD_OK && result != VPD_DATA) return result;
        switch (field.Kind) {
            case VPD_FIELD_STRING:
                RaiseToOneModuloFour(&field.Length, nullptr);
                break;
            case VPD_FIELD_VPDR:
                RaiseToOneModuloFour(&field.Length, &readOnlyAdded);
                break;
            case VPD_FIELD_VPDW:
                RaiseToOneModuloFour(&field.Length, &readWriteAdded);
                break;
            case VPD_FIELD_CHECKSUM:
                field.Length = static_cast<uint16_t>(field.Length + readOnlyAdded);
                break;
            case VPD_FIELD_WRITE_KEY:
                // The entry just before the end tag takes the read-write area's padding, as
                // zero bytes (the buffer was zeroed).
                if (i + 2 == image->FieldCount)
                    field.Length = static_cast<uint16_t>(field.Length + readWriteAdded);
                break;
            default:
                break;
        }
        result = EncodeVPDField(&field, &scratch, &position);
        if (result != VPD_OK) return result;
    }
    std::copy(std::begin(scratch.Image), std::end(scratch.Image), std::begin(image->Image));
    image->Changed = 1;
    VPDResult result = DissectVPD(image);
    if (result != VPD_OK) return result;

    if (image->Adapter == nullptr || image->PointerWord == 0 || image->VpdWord == 0)
        return VPD_INTERNAL_ERROR;
    if (!WriteVerifiedWord(image->Adapter, image->PointerWord, image->VpdWord))
        return VPD_EEPROM_WRITE;
    const uint32_t words = (image->Size + 1u) / 2;
    // Words in plain ascending order, one attempt each, would let a lost word pass as saved and
    // a stop part-way leave old and new words that may still decode: first word last instead.
    if (!WriteVerifiedWord(image->Adapter, image->VpdWord, kNoTag)) return VPD_EEPROM_WRITE;
    for (uint32_t k = 1; k < words; ++k)
        if (!WriteVerifiedWord(image->Adapter, image->VpdWord + k, image->Image[k]))
            return VPD_EEPROM_WRITE;
    if (!WriteVerifiedWord(image->Adapter, image->VpdWord, image->Image[0]))
        return VPD_EEPROM_WRITE;
    if (PaxUpdateEepromChecksum(image->Adapter) != PAX_SUCCESS) return VPD_EEPROM_WRITE;
    image->Changed = 0;
    return VPD_OK;
}

}  // namespace remakeid
