// Image types: names, keys and masks, type lists and their comparison, the layouts' list
// rules, and version words.
#include <gtest/gtest.h>

#include <string>

#include "pax/src/paxstatus.h"
#include "xvr/xvrflb.h"
#include "xvr/xvrimagetype.h"
#include "xvr/xvrstatus.h"

namespace {

XVR_IMAGE_TYPE_LIST List(std::initializer_list<uint32_t> types) {
    XVR_IMAGE_TYPE_LIST list = {};
    for (uint32_t t : types) XvrAddImageTypeToList(t, &list);
    return list;
}

std::vector<uint32_t> Types(const XVR_IMAGE_TYPE_LIST& list) {
    return {list.Types, list.Types + XvrTypeListCount(&list)};
}

TEST(ImageTypes, NamesParseWithoutRegardToCase) {
    const struct {
        const char* text;
        uint32_t type;  // 0: refused
    } kCases[] = {{"EFIX64", 7},     {"Efi", 7},       {"efi", 7}, {"40g", 14}, {"40G", 14},
                  {"clploader", 13}, {"pxe+iscsi", 0}, {"", 0},    {"pxe ", 0}};
    for (const auto& c : kCases) {
        uint32_t type = 99;
        PaxStatus status = XvrParseImageTypeName(c.text, &type);
        EXPECT_EQ(status, c.type != 0 ? PAX_SUCCESS : XVR_BAD_PARAMETER) << c.text;
        if (c.type != 0) {
            EXPECT_EQ(type, c.type) << c.text;
        }
    }
    XVR_IMAGE_TYPE_LIST list = {};
    ASSERT_EQ(XvrParseImageTypeList("pxe+iscsi+PXE", &list), PAX_SUCCESS);
    EXPECT_EQ(Types(list), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(XvrParseImageTypeList("pxe+bogus", &list), XVR_BAD_PARAMETER);
    EXPECT_EQ(XvrParseImageTypeList("pxe+efixxxxxxxxx64", &list), XVR_BAD_PARAMETER);
    std::string longName(600, 'a');
    uint32_t type = 0;
    EXPECT_EQ(XvrParseImageTypeName(longName.c_str(), &type), XVR_BAD_PARAMETER);
}

TEST(ImageTypes, TheKeysOfTheTableReadBackAsTheirTypes) {
    for (const XvrImageTypeInfo& row : XvrImageTypes) {
        if (row.Type == 0) continue;
        EXPECT_EQ(XvrTypeToKey(row.Type), row.Key) << row.Type;
        EXPECT_EQ(XvrKeyToType(row.Key, 0), row.Type) << row.Type;
    }
    EXPECT_EQ(XvrKeyToType(0x4000, 0), 12u);
    EXPECT_EQ(XvrKeyToType(0x3, 1), 0u) << "a high word";
    uint32_t mask = 0, high = 7;
    XVR_IMAGE_TYPE_LIST list = List({1, 3, 13});
    ASSERT_EQ(XvrTypeListToMask(&list, &mask, &high), PAX_SUCCESS);
    EXPECT_EQ(mask, 0x3u | 0x10 | 0x8000);
    EXPECT_EQ(high, 0u);
}

TEST(ImageTypes, ListsAreComparedOnTheBootImagesAndTheirLayout) {
    XVR_IMAGE_TYPE_LIST a = List({3, 4, 14}), b = List({3, 14}), pxeIscsi = List({1, 3});
    EXPECT_TRUE(XvrTypeListsEqual(&a, &b)) << "the setup image is not compared";
    EXPECT_FALSE(XvrIsMultiImageList(&a));
    EXPECT_TRUE(XvrIsMultiImageList(&pxeIscsi));
    XVR_IMAGE_TYPE_LIST pxeEfi = List({1, 7});
    EXPECT_TRUE(XvrIsMultiImageList(&pxeEfi));
    EXPECT_FALSE(XvrIsExtendedMultiImageList(&pxeEfi));
    XVR_IMAGE_TYPE_LIST clp = List({2}), loader = List({13, 1});
    EXPECT_TRUE(XvrTypeListContainsAll(&clp, &loader)) << "the loader stands for CLP";

    const struct {
        uint32_t layout;
        uint32_t mask;
        std::vector<uint32_t> types;
    } kCases[] = {
        {XVR_LAYOUT_PLAIN, 0x3 | 0x8000 | 0x10000 | 0x20000, {1, 2}},
        {XVR_LAYOUT_COMPOSITE, 0x40, {13, 14}},
        {XVR_LAYOUT_COMPOSITE, 0x13, {1, 3, 4, 14}},
        // The keys share bits: the NVM and signature keys hold the PXE bits between them.
        {XVR_LAYOUT_PLAIN, 0x200001 | 0x4002, {1, 12, 18}},
    };
    for (const auto& c : kCases) {
        XVR_IMAGE_TYPE_LIST list;
        ASSERT_EQ(XvrMaskToTypeList(c.layout, c.mask, 0, &list), PAX_SUCCESS);
        EXPECT_EQ(Types(list), c.types) << std::hex << c.mask;
    }

    XVR_IMAGE_TYPE_LIST ocd = List({11, 17});
    ASSERT_EQ(XvrAddClpForListEx(&ocd), PAX_SUCCESS);
    EXPECT_EQ(Types(ocd), (std::vector<uint32_t>{11, 17, 7, 2}));
    EXPECT_EQ(XvrAddClpForMask(0x3 | 0x20), 0x63u);
    EXPECT_EQ(XvrAddClpForMask(0x3), 0x3u);
}

TEST(ImageTypes, AListHoldsTwentyOneTypes) {
    XVR_IMAGE_TYPE_LIST list = {};
    for (uint32_t t = 1; t <= 21; ++t) ASSERT_EQ(XvrAddImageTypeToList(t, &list), PAX_SUCCESS);
    EXPECT_EQ(XvrAddImageTypeToList(22, &list), XVR_FIRMWARE_IMAGE_TOO_BIG);
    EXPECT_EQ(XvrAddImageTypeToList(5, &list), PAX_SUCCESS) << "listed already";
    EXPECT_EQ(list.Types[21], 0u) << "the list stays ended";
}

TEST(ImageTypes, TextsOfListsAndMasks) {
    XVR_IMAGE_TYPE_LIST list = List({1, 3, 9, 7});
    char text[32];
    uint32_t length = sizeof(text);
    ASSERT_EQ(XvrFormatImageTypeList(&list, text, &length), PAX_SUCCESS);
    EXPECT_STREQ(text, "PXE+iSCSI+EFI");
    EXPECT_EQ(length, 14u);
    length = 10;
    EXPECT_EQ(XvrFormatImageTypeList(&list, text, &length), XVR_BAD_PARAMETER);
    EXPECT_EQ(length, 14u) << "the room it needs";
    XVR_IMAGE_TYPE_LIST empty = {};
    length = sizeof(text);
    ASSERT_EQ(XvrFormatImageTypeList(&empty, text, &length), PAX_SUCCESS);
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(text, "");

    char mask[XVR_MASK_TEXT_SIZE];
    ASSERT_EQ(XvrFormatComponentMask(0x3 | 0x10 | 0x80 | 0x1, mask, sizeof(mask)), PAX_SUCCESS);
    EXPECT_STREQ(mask, "PXE+iSCSI+NETBOOT");
    EXPECT_EQ(XvrComponentMaskTextLength(0x3 | 0x10 | 0x80), 17u);
    EXPECT_EQ(XvrComponentMaskTextLength(0x1), 0u) << "half of the PXE bits names nothing";
    ASSERT_EQ(XvrFormatComponentMask(0xFFFFFFFF, mask, sizeof(mask)), PAX_SUCCESS);
    EXPECT_EQ(XvrFormatComponentMask(0xFFFFFFFF, mask, 20), XVR_BAD_PARAMETER);
}

TEST(ImageTypes, VersionWords) {
    uint8_t slot[4] = {3, 1, 24, 0};
    uint16_t word = 0;
    ASSERT_EQ(XvrPackVersionWord(slot, &word), PAX_SUCCESS);
    EXPECT_EQ(word, 0x3118);
    uint8_t back[4] = {};
    XvrSplitVersionWord(word, back);
    EXPECT_EQ(back[0], 3);
    EXPECT_EQ(back[2], 24);
    slot[1] = 16;
    EXPECT_EQ(XvrPackVersionWord(slot, &word), XVR_BAD_PARAMETER);
    uint8_t a[4] = {1, 0, 0, 0}, b[4] = {0, 0, 2, 0}, none[4] = {0, 0, 0, 7};
    EXPECT_TRUE(XvrCopyVersionIfBothSet(a, b));
    EXPECT_EQ(b[0], 1);
    EXPECT_FALSE(XvrCopyVersionIfBothSet(a, none)) << "a patch byte alone is no version";
}

}  // namespace
