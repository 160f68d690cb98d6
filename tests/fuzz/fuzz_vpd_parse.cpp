// The VPD parser on any bytes, and the edits and the save on whatever parses: a VPD the library
// saved must parse again to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/fuzz/fuzz_vpd_common.h"
#include "vpd/vpd.h"

namespace {

VPDImage g_image;
VPDImage g_again;
VPDField g_field;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t used = 0;
    const VPDResult result =
        fuzzvpd::LoadAndWalk<VPD_IMAGE_WORDS>(data, size, &g_image, &g_field, &used);
    if (result != VPD_OK) return 0;

    // Edits with data from the input's tail; each either fails or leaves a VPD that parses.
    if (fuzzvpd::Edit<VPDField>(&g_image, data[0], data + used, size - used) != VPD_OK) return 0;
    uint16_t saved[VPD_IMAGE_WORDS];
    uint32_t savedCount = VPD_IMAGE_WORDS;
    if (SaveVPDToArray(&g_image, saved, &savedCount) != VPD_OK) return 0;
    fuzzvpd::Require(LoadVPDFromBuffer(saved, savedCount, &g_again) == VPD_OK);
    fuzzvpd::Require(SameFields(g_image, g_again));
    return 0;
}

// The library prints nothing while fuzzing.
void VpdDebugPrint(const char*, ...) {}
