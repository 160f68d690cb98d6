// What the two VPD fuzz targets do alike, over either library's records (each library's calls are
// found through their argument types): the input's words loaded and every field walked, and on a
// VPD that loaded, the edit the input's first byte chooses, with data from the input's tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vpd/vpdformat.h"

namespace fuzzvpd {

inline void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// Loads the input's first words (as many as an image holds) and walks every field: each field's
// data ends in a NUL. *used is the bytes the words took.
template <uint32_t kWords, class Image, class Field>
VPDResult LoadAndWalk(const uint8_t* data, size_t size, Image* image, Field* field, size_t* used) {
    uint16_t words[kWords] = {};
    const size_t count = size / 2 < kWords ? size / 2 : kWords;
    std::memcpy(words, data, count * 2);
    const VPDResult result = LoadVPDFromBuffer(words, static_cast<uint32_t>(count), image);
    DumpRawVPD(image);
    for (VPDResult r = GetFirstVPDField(image, field); r == VPD_OK;
         r = GetNextVPDField(image, field))
        Require(field->Data[field->Length] == 0);
    *used = count * 2;
    return result;
}

// The selector's bits 2-3 choose a modify, a create, a delete or no edit; bit 0 a read-write or
// read-only keyword, bit 1 "PN" or "V1". Its data: the tail, up to 300 bytes.
template <class Field, class Image>
VPDResult Edit(Image* image, uint8_t selector, const uint8_t* tail, size_t rest) {
    Field field = {};
    field.Kind = (selector & 1) != 0 ? VPD_FIELD_WRITE_KEY : VPD_FIELD_READ_KEY;
    std::memcpy(field.Keyword, (selector & 2) != 0 ? "PN" : "V1", 2);
    field.Length = static_cast<uint16_t>(rest > 300 ? 300 : rest);
    std::memcpy(field.Data, tail, field.Length);
    switch ((selector >> 2) % 4) {
        case 0:
            return ModifyVPDField(image, &field);
        case 1:
            return CreateVPDField(image, &field);
        case 2:
            return DeleteVPDField(image, &field);
        default:
            return VPD_OK;
    }
}

}  // namespace fuzzvpd
