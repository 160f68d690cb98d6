// The VPD parser on any bytes, and the edits and the save on whatever parses: a VPD the library
// saved must parse again to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vpd/vpd.h"

namespace {

VPDImage g_image;
VPDImage g_again;
VPDField g_field;

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

bool SameFields(const VPDImage& a, const VPDImage& b) {
    if (a.FieldCount != b.FieldCount) return false;
    for (uint32_t i = 0; i < a.FieldCount; ++i) {
        const VPDFieldEntry &x = a.Fields[i], &y = b.Fields[i];
        if (x.Kind != y.Kind || x.Length != y.Length || x.Keyword[0] != y.Keyword[0] ||
            x.Keyword[1] != y.Keyword[1])
            return false;
    }
    return true;
}

VPDField MakeField(uint32_t kind, const char* key, const uint8_t* data, size_t size) {
    VPDField field = {};
    field.Kind = kind;
    std::memcpy(field.Keyword, key, 2);
    field.Length = static_cast<uint16_t>(size > 300 ? 300 : size);
    std::memcpy(field.Data, data, field.Length);
    return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint16_t words[VPD_IMAGE_WORDS] = {};
    const size_t count = size / 2 < VPD_IMAGE_WORDS ? size / 2 : VPD_IMAGE_WORDS;
    std::memcpy(words, data, count * 2);
    VPDResult result = LoadVPDFromBuffer(words, static_cast<uint32_t>(count), &g_image);
    DumpRawVPD(&g_image);
    for (VPDResult r = GetFirstVPDField(&g_image, &g_field); r == VPD_OK;
         r = GetNextVPDField(&g_image, &g_field)) {
        Require(g_field.Data[g_field.Length] == 0);
    }
    if (result != VPD_OK) return 0;

    // Edits with data from the input's tail; each either fails or leaves a VPD that parses.
    const uint8_t* tail = data + count * 2;
    const size_t rest = size - count * 2;
    const uint8_t selector = data[0];
    VPDField field = MakeField((selector & 1) != 0 ? VPD_FIELD_WRITE_KEY : VPD_FIELD_READ_KEY,
                               (selector & 2) != 0 ? "PN" : "V1", tail, rest);
    VPDResult edit = VPD_OK;
    switch ((selector >> 2) % 4) {
        case 0:
            edit = ModifyVPDField(&g_image, &field);
            break;
        case 1:
            edit = CreateVPDField(&g_image, &field);
            break;
        case 2:
            edit = DeleteVPDField(&g_image, &field);
            break;
        default:
            break;
    }
    if (edit != VPD_OK) return 0;
    uint16_t saved[VPD_IMAGE_WORDS];
    uint32_t savedCount = VPD_IMAGE_WORDS;
    if (SaveVPDToArray(&g_image, saved, &savedCount) != VPD_OK) return 0;
    Require(LoadVPDFromBuffer(saved, savedCount, &g_again) == VPD_OK);
    Require(SameFields(g_image, g_again));
    return 0;
}

// The library prints nothing while fuzzing.
void VpdDebugPrint(const char*, ...) {}
