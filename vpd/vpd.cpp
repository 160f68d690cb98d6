// The VPD record, loading from the EEPROM, flash or a buffer, the parse, field access and the
// raw view.
#include "vpd/vpd.h"

#include <cstdio>
#include <cstring>

#include "pax/src/pax.h"
#include "vpd/vpdlib.h"

namespace {

constexpr uint16_t kBlankStep = 0x1111;

PaxStatus ReadEepromWord(const VPDImage* image, uint32_t word, uint16_t* value) {
    return PaxReadEeprom16(image->Adapter, word, value);
}

}  // namespace

void ResetVPDImage(VPDImage* image) {
    if (image == nullptr) return;
    std::memset(image, 0, sizeof(*image));
    image->Capacity = VPD_IMAGE_BYTES;
}

VPDResult LoadVPDDefault(PaxAdapterHandle adapter, VPDImage* image) {
    return LoadVPD(adapter, VPD_DEFAULT_POINTER_WORD, image);
}

VPDResult LoadVPD(PaxAdapterHandle adapter, uint16_t pointerWord, VPDImage* image) {
    if (image == nullptr) return VPD_INTERNAL_ERROR;
    uint16_t vpdWord = 0;
    VPDResult found = VpdWalk::LoadPointer(adapter, pointerWord, image, &vpdWord);
    if (found != VPD_OK) return found;

    // Only words the EEPROM has are VPD words; the area ends with the EEPROM.
    uint32_t words = VPD_IMAGE_WORDS;
    uint32_t eepromWords = 0;
    if (PaxGetEepromSize(adapter, &eepromWords) == PAX_SUCCESS && eepromWords != 0) {
        if (vpdWord >= eepromWords) {
            VpdDebugPrint("VPD offset %04X is outside the EEPROM of %u words\n", vpdWord,
                          eepromWords);
            return VPD_EEPROM_READ;
        }
        if (eepromWords - vpdWord < words) words = eepromWords - vpdWord;
    }
    for (uint32_t i = 0; i < words; ++i) {
        PaxStatus status = ReadEepromWord(image, vpdWord + i, &image->Image[i]);
        if (status != PAX_SUCCESS) {
            // A word that was not read must never be taken for VPD, which a later save would
            // write back.
            VpdDebugPrint("Could not read EEPROM at %04X, code %08X\n", vpdWord + i, status);
            VpdDebugPrint("PaxReadEeprom16 returned %08X\n", status);
            std::memset(image->Image, 0, sizeof(image->Image));
            return VPD_EEPROM_READ;
        }
    }
    image->Capacity = static_cast<uint16_t>(2 * words);
    return ParseVPD(image);
}

VPDResult LoadVPDFromFlash(PaxAdapterHandle adapter, uint32_t flashOffset, VPDImage* image) {
    if (image == nullptr) return VPD_INTERNAL_ERROR;
    ResetVPDImage(image);
    image->NotInEeprom = 1;
    image->Adapter = adapter;
    VpdDebugPrint("Loading VPD from flash at offset %04X\n", flashOffset);
    PaxStatus owned = PaxAcquireFlashOwnership(adapter, 0);
    if (owned != PAX_SUCCESS && owned != PAX_NOT_IMPLEMENTED) {
        VpdDebugPrint("Could not acquire flash ownership\n");
        VpdDebugPrint("(PaxAcquireFlashOwnership returned %08X)\n", owned);
        return VPD_EEPROM_READ;
    }
    VPDResult result = VPD_OK;
    for (uint32_t i = 0; i < VPD_IMAGE_BYTES / 4 && result == VPD_OK; ++i) {
        const uint32_t address = flashOffset + 4 * i;
        uint8_t bytes[4] = {};
        for (uint32_t j = 4; j-- > 0;) {
            PaxStatus status = PaxReadFlash8(adapter, address + j, &bytes[j]);
            if (status != PAX_SUCCESS) {
                // A byte that was not read must never be taken for VPD: the update carries the
                // VPD it loads here into the image it writes, and a parse of what the buffer
                // happens to hold could pass. The load fails as one of the EEPROM does.
                VpdDebugPrint("Could not read FLASH at %X, code %08X\n", address, status);
                VpdDebugPrint("PaxReadFlash8 returned %08X\n", status);
                result = VPD_EEPROM_READ;
                break;
            }
        }
        image->Image[2 * i] = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
        image->Image[2 * i + 1] = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    }
    // A "Not Implemented" answer counts as acquired, and is released as such.
    PaxReleaseFlashOwnership(adapter);
    if (result != VPD_OK) {
        std::memset(image->Image, 0, sizeof(image->Image));
        return result;
    }
    return ParseVPD(image);
}

VPDResult LoadVPDFromBuffer(const uint16_t* words, uint32_t count, VPDImage* image) {
    if (words == nullptr || image == nullptr || count == 0 || count > VPD_IMAGE_WORDS)
        return VPD_INTERNAL_ERROR;
    ResetVPDImage(image);
    image->NotInEeprom = 1;
    std::memcpy(image->Image, words, count * sizeof(uint16_t));
    return ParseVPD(image);
}

VPDResult ParseVPD(VPDImage* image) {
    if (image == nullptr) return VPD_INTERNAL_ERROR;
    const uint16_t first = image->Image[0];
    if (first == image->Image[1] && first % kBlankStep == 0) return VPD_BLANK;
    return VpdWalk::Parse(image);
}

// ---- Reading fields ---------------------------------------------------------------------------

uint8_t GetVPDByte(const VPDImage* image, uint32_t offset) {
    const uint16_t word = image->Image[(offset / 2) % VPD_IMAGE_WORDS];
    const bool high = ((offset & 1) != 0) != (image->ByteSwapped != 0);
    return static_cast<uint8_t>(high ? word >> 8 : word);
}

VPDResult GetVPDFieldAt(const VPDImage* image, uint32_t index, VPDField* field) {
    return VpdWalk::FieldAt(image, index, field);
}

VPDResult GetFirstVPDField(VPDImage* image, VPDField* field) {
    return VpdWalk::First(image, field);
}

VPDResult GetNextVPDField(VPDImage* image, VPDField* field) {
    return VpdWalk::Next(image, field);
}

bool MatchVPDField(uint32_t kind, const char* keyword, const VPDFieldEntry* entry) {
    return VpdWalk::Match(kind, keyword, entry);
}

VPDResult FindVPDField(const VPDImage* image, uint32_t kind, const char* keyword, VPDField* field) {
    return VpdWalk::Find(image, kind, keyword, field);
}

bool IsVPDModified(const VPDImage* image) {
    return image != nullptr && image->Modified != 0;
}

bool IsVPDByteSwapped(const VPDImage* image) {
    return image != nullptr && image->ByteSwapped != 0;
}

uint8_t GetVPDChecksum(const VPDImage* image) {
    return image != nullptr ? image->Checksum : 0;
}

VPDResult GetVPDWords(VPDImage* image, uint16_t** words, uint32_t* count) {
    if (image == nullptr || words == nullptr || count == nullptr) return VPD_INTERNAL_ERROR;
    *words = image->Image;
    *count = (image->VpdLength + 1u) / 2;
    return VPD_OK;
}

const char* VPDErrorName(uint32_t code) {
    return VpdResultText(code);
}

void DumpRawVPD(const VPDImage* image) {
    if (image == nullptr) return;
    VpdDebugPrint("\n");
    VpdDebugPrint("   Raw VPD view\n");
    VpdDebugPrint("   ------------\n");
    for (uint32_t row = 0; row < image->VpdLength; row += 16) {
        char line[128];
        int used = std::snprintf(line, sizeof(line), "   %02X: ", row / 2);
        for (uint32_t w = 0; w < 8; ++w)
            used += std::snprintf(line + used, sizeof(line) - used, "%04X ",
                                  image->Image[(row / 2 + w) % VPD_IMAGE_WORDS]);
        used += std::snprintf(line + used, sizeof(line) - used, "  ");
        // Device bytes are shown as characters only when printable: a log may be a console.
        for (uint32_t b = 0; b < 16; ++b) {
            uint8_t c = GetVPDByte(image, row + b);
            line[used++] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
        }
        line[used] = '\0';
        VpdDebugPrint("%s\n", line);
    }
}
