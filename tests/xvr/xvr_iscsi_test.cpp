// The iSCSI boot block and its port settings, the secrets kept out of every debug line, the FCoE
// boot targets across the adapters of the system, and the text and number helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "platform/win/debugout.h"
#include "tests/xvr/xvrtestsupport.h"
#include "xvr/xvriscsi.h"
#include "xvr/xvrsanmac.h"

namespace {

using xvrtest::XvrFixture;

constexpr uint16_t kBlock = 0x400;

// An adapter (or two) offering iSCSI and FCoE with an iSCSI block of the given length.
class Iscsi : public XvrFixture {
  protected:
    void Prepare(uint16_t length, uint32_t functions = 1, uint32_t module = xvrtest::kModule1G) {
        ASSERT_EQ(OpenAs(module, module == xvrtest::kModule1G ? 20 : 0, functions), PAX_SUCCESS);
        for (uint32_t f = 0; f < functions; ++f) {
            SetWords(0x33, {0x4033}, f);
            SetWords(0x3D, {kBlock}, f);
            SetWords(0x17, {kBlock}, f);
            std::vector<uint16_t> block(length / 2, 0);
            block[0] = XVR_ISCSI_SIGNATURE;
            block[1] = length;
            SetWords(kBlock, block, f);
            FixChecksum(f);
        }
        XvrForgetIscsiPortSettings();
        context_ = Context();
    }
    XVR_SUPPORT_CONTEXT context_ = {};
};

TEST_F(Iscsi, BlockLengthsServeSoManyPorts) {
    const struct {
        uint16_t length;
        uint8_t ports;
    } kCases[] = {{900, 1}, {1504, 2}, {2712, 4}, {1000, 0}};
    for (const auto& c : kCases) {
        Prepare(c.length == 1000 ? 900 : c.length);
        if (c.length == 1000) SetWord(kBlock + 1, 1000);
        for (uint8_t port = 0; port < 5; ++port) {
            context_.Port = port;
            EXPECT_EQ(XvrIsIscsiBlockValid(&context_), port < c.ports)
                << c.length << " port " << int(port);
            // Every iSCSI setting of a port without a block answers 2.
            if (port >= c.ports) {
                EXPECT_EQ(XvrSetTargetPort(&context_, 3260), XVR_SUPPORT_ACCESS_FAILED);
            }
        }
    }
    Prepare(900);
    uint16_t address = 0;
    ASSERT_EQ(XvrGetIscsiPortBlockAddress(&context_, &address), XVR_SUPPORT_OK);
    EXPECT_EQ(address, kBlock + XVR_ISCSI_HEADER_WORDS);
    for (uint16_t pointer : {uint16_t(0), uint16_t(0xFFFF), uint16_t(63)}) {
        SetWord(0x3D, pointer);
        EXPECT_FALSE(XvrIsIscsiBlockValid(&context_)) << pointer;
    }
    SetWord(0x3D, kBlock);
    SetWord(0x33, 0x4023);  // no iSCSI capability
    uint16_t base = 0;
    EXPECT_EQ(XvrGetIscsiBlockBase(&context_, &base), XVR_SUPPORT_ACCESS_FAILED);
}

TEST_F(Iscsi, PortSettingsKeepTheirRulesAndTheOtherFields) {
    Prepare(1504);
    context_.Port = 1;
    ASSERT_EQ(XvrSetInitiatorAddress(&context_, "192.168.1.20"), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrSetSubnetMask(&context_, "255.255.255.0"), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrSetGatewayAddress(&context_, "192.168.1.1"), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrSetTargetAddress(&context_, "10.0.0.7"), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrSetTargetPort(&context_, 3260), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrSetTargetName(&context_, "iqn.2024-01.example:disk1"), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrSetUserName(&context_, "initiator-1"), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrSetIscsiByteValue(&context_, 0x1AB), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrSetIscsiWord(&context_, 0x55AA), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrSetIscsiFlagB(&context_, true), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrSetIscsiTimeValue(&context_, 5), XVR_SUPPORT_OK);

    // Values that break their rule change nothing.
    const std::vector<uint16_t> before = Eeprom();
    const struct {
        const char* name;
        uint32_t result;
    } kRefused[] = {
        {"mask with a hole", XvrSetSubnetMask(&context_, "255.0.255.0")},
        {"three numbers", XvrSetInitiatorAddress(&context_, "1.2.3")},
        {"a number above 255", XvrSetGatewayAddress(&context_, "1.2.3.256")},
        {"port 1023", XvrSetTargetPort(&context_, 1023)},
        {"a blank in a name", XvrSetTargetName(&context_, "iqn disk")},
        {"a name of 224 characters", XvrSetTargetName(&context_, std::string(224, 'n').c_str())},
        {"secret of 11", XvrSetFirstSecret(&context_, "elevenchars")},
        {"secret of 17", XvrSetSecondSecret(&context_, "seventeen-chars17")},
    };
    for (const auto& r : kRefused) EXPECT_EQ(r.result, XVR_SUPPORT_BAD_ARGUMENT) << r.name;
    EXPECT_EQ(Eeprom(), before);

    XvrForgetIscsiPortSettings();
    char text[256];
    ASSERT_EQ(XvrGetInitiatorAddress(&context_, text), XVR_SUPPORT_OK);
    EXPECT_STREQ(text, "192.168.1.20");
    ASSERT_EQ(XvrGetSubnetMask(&context_, text), XVR_SUPPORT_OK);
    EXPECT_STREQ(text, "255.255.255.0");
    ASSERT_EQ(XvrGetTargetName(&context_, text, sizeof(text)), XVR_SUPPORT_OK);
    EXPECT_STREQ(text, "iqn.2024-01.example:disk1");
    EXPECT_EQ(XvrGetTargetName(&context_, text, 10), XVR_SUPPORT_BAD_ARGUMENT) << "no room";
    ASSERT_EQ(XvrGetUserName(&context_, text, sizeof(text)), XVR_SUPPORT_OK);
    EXPECT_STREQ(text, "initiator-1");
    uint16_t port = 0, word = 0;
    uint8_t byte = 0;
    ASSERT_EQ(XvrGetTargetPort(&context_, &port), XVR_SUPPORT_OK);
    EXPECT_EQ(port, 3260);
    ASSERT_EQ(XvrGetIscsiByteValue(&context_, &byte), XVR_SUPPORT_OK);
    EXPECT_EQ(byte, 0xAB);
    ASSERT_EQ(XvrGetIscsiWord(&context_, &word), XVR_SUPPORT_OK);
    EXPECT_EQ(word, 0x55AA);
    EXPECT_TRUE(XvrIsIscsiWordSet(&context_));
    EXPECT_EQ(XvrGetIscsiFlagB(&context_), 1u);
    EXPECT_EQ(XvrGetIscsiFlagA(&context_), 0u);
    // The block of port 1, as stored: the address top byte first in a little-endian word pair.
    const uint32_t at = kBlock + XVR_ISCSI_HEADER_WORDS + XVR_ISCSI_PORT_WORDS;
    EXPECT_EQ(Word(at), 0x1502) << "flags: B, the time value 5 and bits 8-9 01";
    EXPECT_EQ(Word(at + 1), 0x0114);
    EXPECT_EQ(Word(at + 2), 0xC0A8);
    EXPECT_TRUE(ChecksumValid());
    // Port 0's block is untouched.
    EXPECT_EQ(Word(kBlock + XVR_ISCSI_HEADER_WORDS + 1), 0);
    ASSERT_EQ(XvrClearIscsiWord(&context_), XVR_SUPPORT_OK);
    EXPECT_FALSE(XvrIsIscsiWordSet(&context_));
}

TEST_F(Iscsi, AuthenticationModes) {
    Prepare(900);
    EXPECT_EQ(XvrSetIscsiMutualAuthentication(&context_, true), XVR_SUPPORT_BAD_ARGUMENT)
        << "mutual without authentication";
    ASSERT_EQ(XvrEnableIscsiAuthentication(&context_, true), XVR_SUPPORT_OK);
    EXPECT_TRUE(XvrIsIscsiAuthenticationEnabled(&context_));
    EXPECT_FALSE(XvrIsIscsiMutualAuthentication(&context_));
    ASSERT_EQ(XvrSetIscsiMutualAuthentication(&context_, true), XVR_SUPPORT_OK);
    EXPECT_TRUE(XvrIsIscsiMutualAuthentication(&context_));
    ASSERT_EQ(XvrSetIscsiMutualAuthentication(&context_, false), XVR_SUPPORT_OK);
    EXPECT_TRUE(XvrIsIscsiAuthenticationEnabled(&context_));
    EXPECT_FALSE(XvrIsIscsiMutualAuthentication(&context_));
    ASSERT_EQ(XvrSetIscsiAuthenticationMode(&context_, 3), XVR_SUPPORT_OK);
    EXPECT_FALSE(XvrIsIscsiAuthenticationEnabled(&context_));
    ASSERT_EQ(XvrSetIscsiMutualAuthentication(&context_, false), XVR_SUPPORT_OK);
    EXPECT_TRUE(XvrIsIscsiMutualAuthentication(&context_)) << "mode 3 becomes mutual";
    ASSERT_EQ(XvrSetIscsiOptionPair(&context_, false), XVR_SUPPORT_OK);
    EXPECT_EQ(Word(kBlock + XVR_ISCSI_HEADER_WORDS) & 0x30, 0x30);
    ASSERT_EQ(XvrEnableIscsiAuthentication(&context_, false), XVR_SUPPORT_OK);
    EXPECT_FALSE(XvrIsIscsiAuthenticationEnabled(&context_));
}

// The secrets keep their EEPROM form, and no debug line ever shows them, even with every class
// of the debug print on.
TEST_F(Iscsi, SecretsAreStoredButNeverPrinted) {
    Prepare(900);
    const std::string secret = "Tr0ub4dor-Secret", second = "another-secret12";
    win::DebugOutputCapture capture;
    const uint32_t mask = PaxGetDebugMask();
    PaxSetDebugMask(0xFFFFFFFF);
    ASSERT_EQ(XvrSetFirstSecret(&context_, secret.c_str()), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrSetSecondSecret(&context_, second.c_str()), XVR_SUPPORT_OK);
    XvrForgetIscsiPortSettings();
    char text[XVR_ISCSI_SECRET_BYTES];
    ASSERT_EQ(XvrGetFirstSecret(&context_, text, sizeof(text)), XVR_SUPPORT_OK);
    EXPECT_EQ(text, secret);
    ASSERT_EQ(XvrGetSecondSecret(&context_, text, sizeof(text)), XVR_SUPPORT_OK);
    EXPECT_EQ(text, second);
    ASSERT_EQ(XvrSetTargetPort(&context_, 3260), XVR_SUPPORT_OK);  // rewrites the whole block
    PaxSetDebugMask(mask);

    // The stored form: the text at byte 278 of the port block, zero-ended.
    const std::vector<uint16_t> eeprom = Eeprom();
    const uint32_t at = kBlock + XVR_ISCSI_HEADER_WORDS + XVR_ISCSI_FIRST_SECRET / 2;
    std::string stored;
    for (uint32_t i = 0; i < 8; ++i) {
        stored += char(eeprom[at + i] & 0xFF);
        stored += char(eeprom[at + i] >> 8);
    }
    EXPECT_EQ(stored, secret);
    char hexWord[16];
    std::snprintf(hexWord, sizeof(hexWord), "0x%04x", eeprom[at]);
    const std::string output = capture.Text();
    EXPECT_EQ(output.find(secret), std::string::npos);
    EXPECT_EQ(output.find(second), std::string::npos);
    EXPECT_EQ(output.find(hexWord), std::string::npos) << output;
    // The same word read plainly is left out of the core's trace too, which says so; a word
    // outside the secrets read plainly does show, so the capture would have caught it.
    PaxSetDebugMask(0xFFFFFFFF);
    uint16_t value = 0;
    PaxReadEeprom16(handle(), at, &value);
    PaxWriteEeprom16(handle(), at, value);
    const uint32_t outside = kBlock + XVR_ISCSI_HEADER_WORDS + XVR_ISCSI_USER_NAME / 2;
    PaxReadEeprom16(handle(), outside, &value);
    PaxSetDebugMask(mask);
    EXPECT_EQ(capture.Text().find(hexWord), std::string::npos) << capture.Text();
    char leftOut[80];
    std::snprintf(leftOut, sizeof(leftOut), "Word 0x%04x left out of the trace (secret, words", at);
    EXPECT_NE(capture.Text().find(leftOut), std::string::npos) << capture.Text();
    char shown[80];
    std::snprintf(shown, sizeof(shown), "Read 0x%04x from word 0x%04x", value, outside);
    EXPECT_NE(capture.Text().find(shown), std::string::npos) << capture.Text();
    // An empty secret clears the field.
    ASSERT_EQ(XvrSetFirstSecret(&context_, ""), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrGetFirstSecret(&context_, text, sizeof(text)), XVR_SUPPORT_OK);
    EXPECT_STREQ(text, "");
}

// The core's EEPROM word trace, however a word is read or written, shows no word of a CHAP
// secret of any port (found through the 1 GbE or the 10 GbE pointer word) and says which words
// it left out; the words around a secret are shown.
TEST_F(Iscsi, TheCoreTraceLeavesOutTheSecretsOfEveryPort) {
    const struct {
        const char* what;
        uint32_t module;
        uint16_t length;
        uint32_t port;
        uint32_t secret;  // byte offset in the port block
    } cases[] = {
        {"1 GbE, first secret", xvrtest::kModule1G, 900, 0, XVR_ISCSI_FIRST_SECRET},
        {"10 GbE, second port, second secret", xvrtest::kModule10G, 1504, 1,
         XVR_ISCSI_SECOND_SECRET},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare(c.length, 1, c.module);
        const uint32_t first =
            kBlock + XVR_ISCSI_HEADER_WORDS + XVR_ISCSI_PORT_WORDS * c.port + c.secret / 2;
        const uint32_t last = first + (XVR_ISCSI_SECRET_BYTES - 1) / 2;
        for (uint32_t w = first - 1; w <= last + 1; ++w)
            SetWord(w, static_cast<uint16_t>(0xA000 + w));
        win::DebugOutputCapture capture;
        const uint32_t mask = PaxGetDebugMask();
        PaxSetDebugMask(0xFFFFFFFF);
        uint16_t value = 0;
        for (uint32_t w = first - 1; w <= last + 1; ++w) {
            PaxReadEeprom16(handle(), w, &value);
            PaxWriteEeprom16(handle(), w, value);
        }
        PaxSetDebugMask(mask);
        const std::string text = capture.Text();
        for (uint32_t w = first - 1; w <= last + 1; ++w) {
            char shown[16];
            std::snprintf(shown, sizeof(shown), "0x%04x", 0xA000 + w);
            const bool secret = w >= first && w <= last;
            EXPECT_EQ(text.find(shown) == std::string::npos, secret) << w << "\n" << text;
        }
        char leftOut[96];
        std::snprintf(leftOut, sizeof(leftOut),
                      "Word 0x%04x left out of the trace (secret, words 0x%04x-0x%04x)", last,
                      first, last);
        EXPECT_NE(text.find(leftOut), std::string::npos) << text;
        TearDown();
    }
}

TEST_F(Iscsi, SettersReadTheEepromAfreshAndGettersMayUseTheKeptBlock) {
    Prepare(900);
    ASSERT_EQ(XvrSetTargetPort(&context_, 3260), XVR_SUPPORT_OK);
    uint16_t port = 0;
    ASSERT_EQ(XvrGetTargetPort(&context_, &port), XVR_SUPPORT_OK);
    // The EEPROM changes behind the library's back (an EEPROM update, another program).
    const uint32_t block = kBlock + XVR_ISCSI_HEADER_WORDS;
    SetWord(block + XVR_ISCSI_TARGET_PORT / 2, 4000);
    SetWord(block + XVR_ISCSI_INITIATOR_ADDRESS / 2, 0x0102);
    // A setter changes its own field and keeps what is in the EEPROM now.
    ASSERT_EQ(XvrSetIscsiFlagA(&context_, true), XVR_SUPPORT_OK);
    EXPECT_EQ(Word(block + XVR_ISCSI_TARGET_PORT / 2), 4000);
    EXPECT_EQ(Word(block + XVR_ISCSI_INITIATOR_ADDRESS / 2), 0x0102);
}

TEST_F(Iscsi, InitiatorNameAndPrebootVersion) {
    Prepare(900);
    ASSERT_EQ(XvrSetInitiatorName(&context_, "iqn.2024-01.example:host"), XVR_SUPPORT_OK);
    EXPECT_TRUE(ChecksumValid());
    char name[64];
    ASSERT_EQ(XvrGetInitiatorName(&context_, name, sizeof(name)), XVR_SUPPORT_OK);
    EXPECT_STREQ(name, "iqn.2024-01.example:host");
    EXPECT_EQ(XvrGetInitiatorName(&context_, name, 10), XVR_SUPPORT_BAD_ARGUMENT);
    SetWord(kBlock + 3, 0xFFFF);
    ASSERT_EQ(XvrGetInitiatorName(&context_, name, sizeof(name)), XVR_SUPPORT_OK);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(XvrSetInitiatorName(&context_, "a b"), XVR_SUPPORT_BAD_ARGUMENT);

    ASSERT_EQ(XvrSetPrebootVersion(&context_, 0x12345678), XVR_SUPPORT_OK);
    EXPECT_EQ(Word(kBlock + 131), 0x1234);
    EXPECT_EQ(Word(kBlock + 132), 0x5678);
    SetWord(kBlock, 0);
    EXPECT_EQ(XvrSetPrebootVersion(&context_, 1), XVR_SUPPORT_UNUSABLE);
    uint16_t header[148];
    EXPECT_EQ(XvrReadIscsiHeader(&context_, header), XVR_SUPPORT_ACCESS_FAILED);
}

TEST_F(Iscsi, FcoeTargetsAndABootOrderUniqueInTheSystem) {
    // A third function is FCoE-capable too, but its port has no table: it is passed over.
    Prepare(1504, 3, xvrtest::kModule10G);
    PaxAdapterHandle second = nullptr;
    ASSERT_EQ(OpenFunction(1, &second), PAX_SUCCESS);
    XVR_SUPPORT_CONTEXT other = Context(second);
    ASSERT_EQ(other.Port, 1);
    ASSERT_EQ(XvrSetFcoeTargetName(&context_, 1, "20:00:02:7A:5C:00:00:01"), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrSetFcoeTargetVlan(&context_, 1, 100), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrSetFcoeTargetValue(&context_, 1, 0xBEEF), XVR_SUPPORT_OK);
    EXPECT_EQ(XvrSetFcoeTargetVlan(&context_, 1, 0), XVR_SUPPORT_BAD_ARGUMENT);
    EXPECT_EQ(XvrSetFcoeTargetVlan(&context_, 1, 4094), XVR_SUPPORT_BAD_ARGUMENT);
    EXPECT_EQ(XvrSetFcoeTargetName(&context_, 5, "20:00:02:7A:5C:00:00:01"),
              XVR_SUPPORT_BAD_ARGUMENT);
    EXPECT_EQ(XvrSetFcoeTargetName(&context_, 2, "20-00-02-7A-5C-00-00-01"),
              XVR_SUPPORT_BAD_ARGUMENT);
    char text[24];
    ASSERT_EQ(XvrGetFcoeTargetName(&context_, 1, text, sizeof(text)), XVR_SUPPORT_OK);
    EXPECT_STREQ(text, "20:00:02:7A:5C:00:00:01");
    EXPECT_EQ(XvrGetFcoeTargetName(&context_, 1, text, 23), XVR_SUPPORT_ACCESS_FAILED);
    uint16_t vlan = 0;
    ASSERT_EQ(XvrGetFcoeTargetVlan(&context_, 1, &vlan), XVR_SUPPORT_OK);
    EXPECT_EQ(vlan, 100);
    // The table of port 0 lies in port 0's block (words 222 on).
    EXPECT_EQ(Word(kBlock + 370 + 4), 0x0020);

    // Order 1 on the other adapter's entries 1 and 3, order 2 on its entry 2 and on entry 4 here.
    ASSERT_EQ(XvrSetFcoeTargetBootOrder(&other, 1, 1), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrSetFcoeTargetBootOrder(&other, 2, 2), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrSetFcoeTargetBootOrder(&context_, 4, 3), XVR_SUPPORT_OK);
    uint8_t order = 0;
    ASSERT_EQ(XvrGetFcoeTargetBootOrder(&other, 1, &order), XVR_SUPPORT_OK);
    EXPECT_EQ(order, 1);
    // Boot order 1 on entry 2 here takes order 1 from every other FCoE target of the system.
    ASSERT_EQ(XvrSetFcoeTargetBootOrder(&context_, 2, 1), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrGetFcoeTargetBootOrder(&context_, 2, &order), XVR_SUPPORT_OK);
    EXPECT_EQ(order, 1);
    ASSERT_EQ(XvrGetFcoeTargetBootOrder(&other, 1, &order), XVR_SUPPORT_OK);
    EXPECT_EQ(order, 0);
    ASSERT_EQ(XvrGetFcoeTargetBootOrder(&other, 2, &order), XVR_SUPPORT_OK);
    EXPECT_EQ(order, 2) << "orders not taken here stay";
    ASSERT_EQ(XvrGetFcoeTargetBootOrder(&context_, 4, &order), XVR_SUPPORT_OK);
    EXPECT_EQ(order, 3);
    EXPECT_EQ(XvrSetFcoeTargetBootOrder(&context_, 2, 5), XVR_SUPPORT_BAD_ARGUMENT);
    EXPECT_TRUE(ChecksumValid(0));
    EXPECT_TRUE(ChecksumValid(1));

    // Every FCoE table of the system is written back, also one that holds none of the orders:
    // its checksum is made anew.
    SetWord(0x10, static_cast<uint16_t>(Word(0x10, 1) ^ 1), 1);
    ASSERT_FALSE(ChecksumValid(1));
    ASSERT_EQ(XvrSetFcoeTargetBootOrder(&context_, 3, 4), XVR_SUPPORT_OK);
    EXPECT_TRUE(ChecksumValid(1));
    ASSERT_EQ(XvrGetFcoeTargetBootOrder(&other, 2, &order), XVR_SUPPORT_OK);
    EXPECT_EQ(order, 2);

    // A port without a table, or an adapter without FCoE, has no targets.
    other.Port = 2;
    uint16_t table[36];
    EXPECT_EQ(XvrReadFcoeTargetTable(&other, table), XVR_SUPPORT_BAD_ARGUMENT);
    SetWord(0x33, 0x4013);
    EXPECT_EQ(XvrReadFcoeTargetTable(&context_, table), XVR_SUPPORT_BAD_ARGUMENT);
}

TEST(XvrText, AddressesNamesAndNumbers) {
    EXPECT_TRUE(XvrIsIpv4Text("255.255.255.0"));
    EXPECT_TRUE(XvrIsSubnetMaskText("255.255.255.0"));
    EXPECT_TRUE(XvrIsSubnetMaskText("0.0.0.0"));
    EXPECT_TRUE(XvrIsSubnetMaskText("255.255.255.255"));
    EXPECT_FALSE(XvrIsSubnetMaskText("255.0.255.0"));
    for (const char* bad : {"1.2.3", "1.2.3.4.5", "1.2.3.256", "1..2.3", "1.2.3.4 ", "a.b.c.d", ""})
        EXPECT_FALSE(XvrIsIpv4Text(bad)) << bad;
    EXPECT_EQ(XvrTextToIpv4("[10.1.2.3"), 0x0A010203u);
    EXPECT_EQ(XvrTextToIpv4("1.2.3"), 0u);
    EXPECT_EQ(XvrTextToIpv4("257.0.0.1"), 0x01000001u) << "each number modulo 256";
    char text[16];
    XvrIpv4ToText(0xC0A80114, text);
    EXPECT_STREQ(text, "192.168.1.20");
    EXPECT_TRUE(XvrIsNameText("iqn.2024-01.com:a"));
    EXPECT_FALSE(XvrIsNameText("a_b"));

    char buffer[8];
    XvrCopyText(buffer, sizeof(buffer), "abcdefghij");
    EXPECT_STREQ(buffer, "abcdefg") << "bounded by the capacity";
    XvrCopyText(buffer, sizeof(buffer), "ab");
    XvrAppendText(buffer, sizeof(buffer), "cdefghij");
    EXPECT_STREQ(buffer, "abcdefg");
    char padded[4];
    XvrCopyTextPadded(padded, "ab", 4);
    EXPECT_EQ(std::string(padded, 4), std::string("ab\0\0", 4));
    XvrCopyTextPadded(padded, "abcdef", 4);
    EXPECT_EQ(std::string(padded, 4), "abcd");
    char appended[16] = "ab";
    XvrAppendTextN(appended, "cdef", 2);
    EXPECT_STREQ(appended, "abcd");
    char lower[8];
    XvrLowerText(lower, "AbC", 8);
    EXPECT_STREQ(lower, "abc");
    EXPECT_EQ(XvrNumberToText(0, 10, buffer, sizeof(buffer)), 1u);
    EXPECT_STREQ(buffer, "0");
    EXPECT_EQ(XvrNumberToText(0xBEEF, 16, buffer, sizeof(buffer)), 4u);
    EXPECT_STREQ(buffer, "BEEF");
    EXPECT_EQ(XvrNumberToText(0xFFFFFFFF, 2, buffer, sizeof(buffer)), 0u) << "does not fit";
    EXPECT_EQ(XvrNumberToText2(7, 10, buffer, sizeof(buffer)), 2u);
    EXPECT_STREQ(buffer, "07");
    uint16_t value = 0;
    EXPECT_EQ(XvrParseDecimal("3260x", &value), 4u);
    EXPECT_EQ(value, 3260);
    EXPECT_EQ(XvrTextLength(nullptr), 0u);
    EXPECT_STREQ(XvrFindText("abcabc", "ca"), "cabc");
    EXPECT_STREQ(XvrFindCharacter("a.b", '.'), ".b");
    EXPECT_EQ(XvrFindCharacter("ab", '.'), nullptr);
    EXPECT_TRUE(XvrIsBelow4095(4094));
    EXPECT_FALSE(XvrIsBelow4095(4095));
    EXPECT_TRUE(XvrIsFrom5To60(5));
    EXPECT_FALSE(XvrIsFrom5To60(61));
}

}  // namespace
