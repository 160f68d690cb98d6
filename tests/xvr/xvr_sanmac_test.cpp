// MAC-address and world-wide-name texts, and the SAN MAC area of an FCoE-capable adapter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/xvr/xvrtestsupport.h"
#include "xvr/xvrsanmac.h"
#include "xvr/xvrstatus.h"

namespace {

using xvrtest::XvrFixture;

std::vector<uint8_t> Mac(const uint8_t* bytes) {
    return std::vector<uint8_t>(bytes, bytes + 6);
}

TEST(MacText, SeparatorsOnlyBetweenBytesAndAllOrNone) {
    const std::vector<uint8_t> expected = {0x02, 0x7A, 0x5C, 0xAB, 0xCD, 0xEF};
    const struct {
        const char* text;
        bool parses;
    } kCases[] = {
        {"02-7A-5C-AB-CD-EF", true},   {"027a5cabcdef", true},
        {"02:7A:5C:ab:CD:eF", true},   {"02:7A-5C:AB-CD:EF", true},
        {"02:7A:5C:AB:CDEF", false},   {"0:27A:5C:AB:CD:EF", false},
        {"02::7A:5C:AB:CD:EF", false}, {"02:7A:5C:AB:CD:E", false},
        {"027A5CABCDEG", false},       {"", false},
    };
    for (const auto& c : kCases) {
        const char* position = c.text;
        uint8_t mac[6] = {};
        PaxStatus status = XvrParseMacText(&position, mac);
        EXPECT_EQ(status == PAX_SUCCESS, c.parses) << c.text;
        if (c.parses) {
            EXPECT_EQ(Mac(mac), expected) << c.text;
            EXPECT_EQ(*position, '\0') << c.text;
        } else {
            EXPECT_EQ(position, c.text) << c.text;
        }
    }
    // The walk stops after the twelfth digit.
    const char* text = "027A5CABCDEF tail";
    uint8_t mac[6];
    ASSERT_EQ(XvrParseMacText(&text, mac), PAX_SUCCESS);
    EXPECT_STREQ(text, " tail");
    char formatted[XVR_MAC_TEXT_SIZE];
    ASSERT_EQ(XvrFormatMacText(expected.data(), formatted, true), PAX_SUCCESS);
    EXPECT_STREQ(formatted, "02:7A:5C:AB:CD:EF");
    ASSERT_EQ(XvrFormatMacText(expected.data(), formatted, false), PAX_SUCCESS);
    EXPECT_STREQ(formatted, "027A5CABCDEF");
}

TEST(WwnText, ExactlyEightBytesWithColons) {
    uint8_t wwn[8];
    ASSERT_EQ(XvrParseWwnText("20:00:02:7a:5c:ab:cd:EF", wwn), PAX_SUCCESS);
    char text[24];
    ASSERT_EQ(XvrFormatWwnText(wwn, text), PAX_SUCCESS);
    EXPECT_STREQ(text, "20:00:02:7A:5C:AB:CD:EF");
    for (const char* bad : {"20:00:02:7A:5C:AB:CD:E", "20:00:02:7A:5C:AB:CD:EF0",
                            "20-00-02-7A-5C-AB-CD-EF", "2000:02:7A:5C:AB:CD:EF:", ""})
        EXPECT_EQ(XvrParseWwnText(bad, wwn), XVR_BAD_PARAMETER) << bad;
    EXPECT_FALSE(XvrIsWwnText("20:00"));
    uint8_t prefix[2], mac[6];
    ASSERT_EQ(XvrSplitWwnText("10:00:02:7A:5C:AB:CD:EF", prefix, mac), 0u);
    EXPECT_EQ(prefix[0], 0x10);
    EXPECT_EQ(mac[5], 0xEF);
    const uint8_t blank[2] = {0xFF, 0xFF};
    ASSERT_EQ(XvrComposeWwn(blank, mac, true, wwn), 0u);
    EXPECT_EQ(wwn[0], 0x10);
    ASSERT_EQ(XvrComposeWwn(blank, mac, false, wwn), 0u);
    EXPECT_EQ(wwn[0], 0x20);
    uint8_t bytes[4];
    char stop = 0;
    EXPECT_EQ(XvrParseHexBytes("\"0a-0B.0c:0d,0e", bytes, 4, &stop), 4u);
    EXPECT_EQ(bytes[3], 0x0D);
    EXPECT_EQ(stop, ',');
    EXPECT_EQ(XvrParseHexBytes("0a 0b", bytes, 4, &stop), 1u);
    EXPECT_EQ(stop, ' ');
}

// A gigabit adapter with FCoE boot (word 0x33 bit 0x20), active addresses at 0x200 and the saved
// block at 0x210.
class SanMac : public XvrFixture {
  protected:
    void SetUp() override {
        ASSERT_EQ(OpenAs(xvrtest::kModule1G, 20), PAX_SUCCESS);
        SetWords(0x27, {0x210, 0x200});
        SetWords(0x33, {0x4023});
        SetWords(0x200, {0x7A02, 0x015C, 0x0302});  // 02:7A:5C:01:02:03
        context_ = Context();
    }
    XVR_SUPPORT_CONTEXT context_ = {};
};

TEST_F(SanMac, TheFirstChangeSavesTheAddressInUseAndARestoreBringsItBack) {
    const uint8_t original[6] = {0x02, 0x7A, 0x5C, 0x01, 0x02, 0x03};
    const uint8_t first[6] = {0x02, 0x7A, 0x5C, 0x10, 0x20, 0x30};
    const uint8_t second[6] = {0x02, 0x7A, 0x5C, 0x11, 0x22, 0x33};
    uint8_t mac[6];
    ASSERT_EQ(XvrGetSanMacAddress(&context_, mac), XVR_SUPPORT_OK);
    EXPECT_EQ(Mac(mac), Mac(original));
    EXPECT_EQ(XvrGetSavedSanMacAddress(&context_, mac), XVR_SUPPORT_BLANK);

    ASSERT_EQ(XvrChangeSanMacAddress(&context_, first), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrGetSavedSanMacAddress(&context_, mac), XVR_SUPPORT_OK);
    EXPECT_EQ(Mac(mac), Mac(original));
    ASSERT_EQ(XvrChangeSanMacAddress(&context_, second), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrGetSavedSanMacAddress(&context_, mac), XVR_SUPPORT_OK);
    EXPECT_EQ(Mac(mac), Mac(original)) << "a second change keeps the saved address";
    EXPECT_EQ(XvrCompareSanMacAddresses(&context_, mac), XVR_SUPPORT_OK);
    EXPECT_EQ(Mac(mac), Mac(second));
    ASSERT_EQ(XvrGetBaseSanMacAddress(&context_, mac), XVR_SUPPORT_OK);
    EXPECT_EQ(Mac(mac), Mac(original));

    ASSERT_EQ(XvrRestoreSanMacAddress(&context_), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrGetSanMacAddress(&context_, mac), XVR_SUPPORT_OK);
    EXPECT_EQ(Mac(mac), Mac(original));
    EXPECT_EQ(XvrGetSavedSanMacAddress(&context_, mac), XVR_SUPPORT_BLANK);
    EXPECT_EQ(XvrRestoreSanMacAddress(&context_), XVR_SUPPORT_OK) << "nothing to restore";
    // Port 1 keeps its addresses three and four words further.
    context_.Port = 1;
    ASSERT_EQ(XvrChangeSanMacAddress(&context_, first), XVR_SUPPORT_OK);
    EXPECT_EQ(Word(0x203), 0x7A02);
    EXPECT_EQ(Word(0x214), 0xFFFF) << "port 1's saved slot took the blank address in use";
}

TEST_F(SanMac, WorldWideNamesFromThePrefixesAndTheAddress) {
    char text[24];
    // No stored prefix and an unchanged address: no WWN A, but the default one.
    EXPECT_EQ(XvrGetWwnA(&context_, text), XVR_SUPPORT_BLANK);
    ASSERT_EQ(XvrGetDefaultWwnA(&context_, text), XVR_SUPPORT_OK);
    EXPECT_STREQ(text, "20:00:02:7A:5C:01:02:03");
    ASSERT_EQ(XvrGetDefaultWwnB(&context_, text), XVR_SUPPORT_OK);
    EXPECT_STREQ(text, "10:00:02:7A:5C:01:02:03");

    // Setting a WWN whose MAC part is not the active address is refused.
    EXPECT_EQ(XvrSetWwnA(&context_, "21:34:02:7A:5C:01:02:04"), XVR_SUPPORT_BAD_ARGUMENT);
    EXPECT_EQ(Word(0x218), 0xFFFF);
    ASSERT_EQ(XvrSetWwnA(&context_, "21:34:02:7A:5C:01:02:03"), XVR_SUPPORT_OK);
    EXPECT_EQ(Word(0x218), 0x2134);
    ASSERT_EQ(XvrGetWwnA(&context_, text), XVR_SUPPORT_OK);
    EXPECT_STREQ(text, "21:34:02:7A:5C:01:02:03");
    uint8_t prefix[2];
    EXPECT_EQ(XvrGetWwnBPrefix(&context_, prefix), XVR_SUPPORT_BLANK);
    EXPECT_EQ(prefix[0], 0xFF);
    // Once the address changed, the default prefix names WWN B.
    const uint8_t changed[6] = {0x02, 0x7A, 0x5C, 0x0A, 0x0B, 0x0C};
    ASSERT_EQ(XvrChangeSanMacAddress(&context_, changed), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrGetWwnB(&context_, text), XVR_SUPPORT_OK);
    EXPECT_STREQ(text, "10:00:02:7A:5C:0A:0B:0C");
    ASSERT_EQ(XvrClearWwnA(&context_), XVR_SUPPORT_OK);
    EXPECT_EQ(XvrGetWwnAPrefix(&context_, prefix), XVR_SUPPORT_BLANK);
}

TEST_F(SanMac, WithoutTheCapabilityOrTheArea) {
    uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    SetWords(0x33, {0x4003});
    EXPECT_EQ(XvrSetSanMacAddress(&context_, mac), XVR_SUPPORT_BAD_ARGUMENT);
    EXPECT_EQ(XvrCompareSanMacAddresses(&context_, mac), XVR_SUPPORT_ABSENT);
    uint8_t prefix[2];
    EXPECT_EQ(XvrGetWwnAPrefix(&context_, prefix), XVR_SUPPORT_ABSENT);
    SetWords(0x33, {0x4023});
    SetWords(0x28, {0xFFFF});
    EXPECT_EQ(XvrGetSanMacAddress(&context_, mac), XVR_SUPPORT_ABSENT);
    EXPECT_EQ(Mac(mac), std::vector<uint8_t>(6, 0xFF));
    uint8_t wanted[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(XvrSetSanMacAddress(&context_, wanted), XVR_SUPPORT_ABSENT);
    EXPECT_EQ(Mac(wanted), std::vector<uint8_t>(6, 0xFF));
    SetWords(0x28, {0x7FFF});
    EXPECT_EQ(XvrGetSanMacAddress(&context_, mac), XVR_SUPPORT_ABSENT);
    FailReadOf(0x33);
    EXPECT_EQ(XvrGetSanMacAddress(&context_, mac), XVR_SUPPORT_ACCESS_FAILED);
}

}  // namespace
