// The update library's record as the shared parse, walk and encoder see it (vpd/vpdwalk.h);
// for the library's own sources only.
#pragma once

#include "vpd/vpd.h"
#include "vpd/vpdwalk.h"

struct UpdateVpdRecord {
    using Image = VPDImage;
    using Entry = VPDFieldEntry;
    using Field = VPDField;
    static constexpr uint32_t kMaxFields = VPD_MAX_FIELDS;
    static constexpr uint32_t kDataSize = VPD_FIELD_DATA_SIZE;

    static uint8_t Byte(const VPDImage* image, uint32_t offset) {
        return GetVPDByte(image, offset);
    }
    static void SetByte(VPDImage* image, uint32_t offset, uint8_t value) {
        SetVPDByte(image, offset, value);
    }
    static uint16_t& Length(VPDImage* image) { return image->VpdLength; }
    // The update also keeps the keywords of the manufacturing data.
    static bool ExtraKeyword(char first, char second) {
        return (first == 'F' && second == 'G') || (first == 'L' && second == 'C') ||
               (first == 'P' && second == 'G');
    }
    static void NoteChecksum(VPDFieldEntry& entry, uint8_t checksum) { entry.Checksum = checksum; }
    static constexpr void (*Trace)(const char*, ...) = &VpdDebugPrint;
    static void DumpRaw(const VPDImage* image) { DumpRawVPD(image); }
    static void Reset(VPDImage* image) { ResetVPDImage(image); }
};

using VpdWalk = vpdwalk::Walk<UpdateVpdRecord>;
