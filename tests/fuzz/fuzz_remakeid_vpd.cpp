// The rebuild program's own VPD library on any bytes: its decoder, its field walk, the edits on
// whatever decodes, and the re-layout of its save (a record bound to no adapter is laid out and
// decoded again, then refused before any write). Whatever the save lays out must decode to the
// same items, each a whole number of 4-byte units, with an "RV" that holds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/fuzz/fuzz_vpd_common.h"
#include "tools/remakeid/remakeid_vpd.h"

using namespace remakeid;

namespace {

VPDImage g_image;
VPDImage g_laidOut;
VPDFieldData g_field;

using fuzzvpd::Require;

// The kinds of the items in order, without their lengths (the save changes those).
bool SameKinds(const VPDImage& a, const VPDImage& b) {
    if (a.FieldCount != b.FieldCount) return false;
    for (uint32_t i = 0; i < a.FieldCount; ++i) {
        const VPDField &x = a.Fields[i], &y = b.Fields[i];
        if (x.Kind != y.Kind || x.Keyword[0] != y.Keyword[0] || x.Keyword[1] != y.Keyword[1])
            return false;
    }
    return true;
}

bool ChecksumHolds(const VPDImage& vpd) {
    for (uint32_t i = 0; i < vpd.FieldCount; ++i) {
        if (vpd.Fields[i].Kind != VPD_FIELD_CHECKSUM) continue;
        uint8_t sum = 0;
        for (uint32_t at = 0; at <= vpd.Fields[i].DataOffset; ++at)
            sum = static_cast<uint8_t>(sum + ReadVpdByte(&vpd, at));
        if (sum != 0) return false;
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

    // An edit with data from the input's tail, within the capacity the program gives its VPD
    // when the first byte asks for it; each either fails or leaves a VPD that decodes.
    const uint8_t selector = data[0];
    if ((selector & 0x40) != 0) {
        g_image.Capacity = 256;
        if (DissectVPD(&g_image) != VPD_OK) return 0;
    }
    if (fuzzvpd::Edit<VPDFieldData>(&g_image, selector, data + used, size - used) != VPD_OK)
        return 0;
    Require(DissectVPD(&g_image) == VPD_OK);

    // The save's re-layout: a record from the EEPROM, but bound to no adapter. It is refused
    // for that once the laid-out VPD decoded (the changed flag then set again), or before, for
    // a keyword its padding would make too long.
    g_laidOut = g_image;
    g_laidOut.NotInEeprom = 0;
    g_laidOut.Adapter = nullptr;
    g_laidOut.Changed = 0;
    if (SaveAlignedVPD(&g_laidOut) != VPD_INTERNAL_ERROR || g_laidOut.Changed == 0) return 0;
    Require(SameKinds(g_image, g_laidOut));
    Require(ChecksumHolds(g_laidOut));
    for (uint32_t i = 0; i < g_laidOut.FieldCount; ++i) {
        const VPDField& item = g_laidOut.Fields[i];
        if (item.Kind == VPD_FIELD_STRING || item.Kind == VPD_FIELD_VPDR ||
            item.Kind == VPD_FIELD_VPDW)
            Require(item.Length % 4 == 1);
    }
    return 0;
}
