// EEPROM settings: the boot capability word and every function's setup word brought in line
// with an option ROM, the iSCSI block an option ROM with iSCSI needs, the boot words of a port,
// MAC addresses, identity words and the single flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/xvr/xvromfile.h"
#include "tests/xvr/xvrtestsupport.h"
#include "xvr/xvreeprom.h"
#include "xvr/xvriscsi.h"
#include "xvr/xvrstatus.h"

namespace {

using xvrtest::XvrFixture;

constexpr uint32_t kMaskPxe = 0x3, kMaskIscsi = 0x10, kMaskFcoe = 0x20;

class BootConfiguration : public XvrFixture {
  protected:
    void SetUp() override { Prepare(20, 1); }
    void Prepare(PaxMacType mac, uint32_t functions) {
        ASSERT_EQ(OpenAs(xvrtest::kModule1G, mac, functions), PAX_SUCCESS);
        FixChecksum();
    }
};

TEST_F(BootConfiguration, TheCapabilityWordTakesTheMasksBootBits) {
    SetWords(0x30, {0x0004});  // port 0 boots FCoE
    SetWords(0x33, {0x0007});
    SetWords(0x10, {0x0000});  // bits 10 and 11 clear: the 1504-byte block
    ASSERT_EQ(XvrUpdateBootConfiguration(handle(), kMaskPxe | kMaskIscsi), PAX_SUCCESS);
    EXPECT_EQ(Word(0x33), 0x4013) << "0x0007 is taken as 0x4000";
    EXPECT_EQ(Word(0x30), 0x0001) << "FCoE is no longer offered";
    EXPECT_TRUE(ChecksumValid());
    // The default iSCSI block of MAC type 20.
    EXPECT_EQ(Word(0x3D), XVR_DEFAULT_ISCSI_BLOCK_WORD);
    EXPECT_EQ(Word(0x400), XVR_ISCSI_SIGNATURE);
    EXPECT_EQ(Word(0x401), 1504);
    EXPECT_EQ(Word(0x402), 1);
    EXPECT_EQ(Word(0x400 + 296 / 2), 0x3D03);
    EXPECT_EQ(Word(0x400 + 316 / 2), 3260);
    EXPECT_EQ(Word(0x400 + 920 / 2), 3260);
    uint16_t index = 0, length = 0;
    ASSERT_EQ(XvrGetIscsiBootConfiguration(handle(), &index, &length), PAX_SUCCESS);
    EXPECT_EQ(index, 0x400);
    EXPECT_EQ(length, 1504);

    // Nothing to do when the bits agree already; EFI for other machines counts as EFI.
    TakeWriteCount();
    ASSERT_EQ(XvrUpdateBootConfiguration(handle(), kMaskPxe | kMaskIscsi), PAX_SUCCESS);
    EXPECT_EQ(TakeWriteCount(), 0u);
    ASSERT_EQ(XvrUpdateBootConfiguration(handle(), kMaskPxe | 0x400), PAX_SUCCESS);
    EXPECT_EQ(Word(0x33), 0x400B);
    EXPECT_EQ(XvrUpdateBootConfiguration(handle(), 0), XVR_BAD_PARAMETER);
    EXPECT_EQ(XvrUpdateBootConfiguration(nullptr, kMaskPxe), XVR_BAD_PARAMETER);
}

TEST_F(BootConfiguration, BlankSetupWordsBecomePxeAndTheSmallBlockServesPortZero) {
    SetWords(0x30, {0xFFFF});
    SetWords(0x10, {0x0400});  // bit 10: the 900-byte block
    ASSERT_EQ(XvrUpdateBootConfiguration(handle(), kMaskPxe | kMaskIscsi), PAX_SUCCESS);
    EXPECT_EQ(Word(0x30), 0x0100);
    EXPECT_EQ(Word(0x401), 900);
    EXPECT_EQ(Word(0x400 + 900 / 2 - 1), 0);
}

TEST_F(BootConfiguration, AnotherMacTypeWithoutABlockIsAnInvalidConfiguration) {
    adapter()->MacType = 30;
    EXPECT_EQ(XvrUpdateBootConfiguration(handle(), kMaskPxe | kMaskIscsi),
              XVR_INVALID_ISCSI_CONFIGURATION);
    EXPECT_EQ(Word(0x33), 0x4013) << "the capability word was written before";
    EXPECT_TRUE(ChecksumValid()) << "the checksum is updated after an early end too";
    EXPECT_EQ(Word(0x3D), 0xFFFF);
}

TEST_F(BootConfiguration, ADefaultBlockThatDoesNotFitIsNotBegun) {
    ASSERT_EQ(OpenAs(xvrtest::kModule1G, 20, 1, "93c86"), PAX_SUCCESS);  // 1024 words
    SetWords(0x10, {0x0000});
    FixChecksum();
    const std::vector<uint16_t> before = Eeprom();
    EXPECT_EQ(XvrUpdateBootConfiguration(handle(), kMaskPxe | kMaskIscsi), XVR_EEPROM_WRITE_FAILED);
    EXPECT_EQ(Word(0x3D), 0xFFFF);
    const std::vector<uint16_t> after = Eeprom();
    EXPECT_EQ(std::vector<uint16_t>(after.begin() + 0x40, after.end()),
              std::vector<uint16_t>(before.begin() + 0x40, before.end()))
        << "no word of a block is written";
    EXPECT_TRUE(ChecksumValid());
}

TEST_F(BootConfiguration, IscsiBlocksAreCheckedAgainstTheFunctionAndTheEeprom) {
    Prepare(20, 2);
    PaxAdapterHandle second = nullptr;
    ASSERT_EQ(OpenFunction(1, &second), PAX_SUCCESS);
    Become(second, 20);
    const struct {
        uint16_t pointer, signature, length;
        bool onSecond;
        PaxStatus status;
    } kCases[] = {
        {0x400, XVR_ISCSI_SIGNATURE, 900, false, PAX_SUCCESS},
        {0x400, XVR_ISCSI_SIGNATURE, 900, true, XVR_INVALID_ISCSI_CONFIGURATION},
        {0x400, XVR_ISCSI_SIGNATURE, 1504, true, PAX_SUCCESS},
        {0x400, XVR_ISCSI_SIGNATURE, 2712, true, PAX_SUCCESS},
        {0x400, XVR_ISCSI_SIGNATURE, 1000, false, XVR_INVALID_ISCSI_CONFIGURATION},
        {0x400, 0x1234, 900, false, XVR_INVALID_ISCSI_CONFIGURATION},
        {0xF00, XVR_ISCSI_SIGNATURE, 2712, false, XVR_INVALID_ISCSI_CONFIGURATION},
    };
    for (const auto& c : kCases) {
        const uint32_t function = c.onSecond ? 1 : 0;
        SetWord(0x3D, c.pointer, function);
        SetWords(c.pointer, {c.signature, c.length}, function);
        uint16_t index = 0, length = 0;
        EXPECT_EQ(XvrGetIscsiBootConfiguration(c.onSecond ? second : handle(), &index, &length),
                  c.status)
            << c.length << (c.onSecond ? " on function 1" : "");
    }
    SetWord(0x3D, 0x20);
    uint16_t index = 0, length = 0;
    ASSERT_EQ(XvrGetIscsiBootConfiguration(handle(), &index, &length), PAX_SUCCESS);
    EXPECT_EQ(index, 0xFFFF) << "a pointer below 64 is no block";
    adapter()->MacType = 5;
    EXPECT_EQ(XvrGetIscsiBootConfiguration(handle(), &index, &length), XVR_ADAPTER_NOT_SUPPORTED);
}

TEST_F(BootConfiguration, AFifthFunctionEndsTheUpdateAfterTheFirstFour) {
    Prepare(20, 5);
    for (uint16_t word : {0x30, 0x34, 0x38, 0x3A}) SetWord(word, 0x0004);
    SetWord(0x33, 0x4020);
    FixChecksum();
    EXPECT_EQ(XvrUpdateBootConfiguration(handle(), kMaskPxe), XVR_ADAPTER_NOT_SUPPORTED);
    for (uint16_t word : {0x30, 0x34, 0x38, 0x3A}) EXPECT_EQ(Word(word), 0x0001) << word;
    EXPECT_TRUE(ChecksumValid());
}

TEST_F(BootConfiguration, ThisPortsProtocolChosenKeptOrSet) {
    SetWords(0x30, {0x0000});
    SetWords(0x33, {0x4003});
    ASSERT_EQ(XvrSetBootConfiguration(handle(), kMaskFcoe, XVR_BOOT_SELECTOR_CHOOSE), PAX_SUCCESS);
    EXPECT_EQ(Word(0x30), 0x0104) << "only FCoE: FCoE, on the default word";
    EXPECT_EQ(Word(0x33), 0x4020);
    ASSERT_EQ(XvrSetBootConfiguration(handle(), kMaskPxe, XVR_BOOT_SELECTOR_CHOOSE), PAX_SUCCESS);
    EXPECT_EQ(Word(0x30), 0x0100);
    ASSERT_EQ(XvrSetBootConfiguration(handle(), kMaskPxe | kMaskFcoe, XVR_BOOT_SELECTOR_CHOOSE),
              PAX_SUCCESS);
    EXPECT_EQ(Word(0x30), 0x0101) << "more than one: none chosen";
    ASSERT_EQ(XvrSetBootConfiguration(handle(), kMaskPxe, XVR_BOOT_SELECTOR_KEEP), PAX_SUCCESS);
    EXPECT_EQ(Word(0x30), 0x0101);
    ASSERT_EQ(XvrSetBootConfiguration(handle(), kMaskPxe, 0), PAX_SUCCESS);
    EXPECT_EQ(Word(0x30), 0x0100);
    EXPECT_TRUE(ChecksumValid());
    EXPECT_EQ(XvrSetBootConfiguration(handle(), 0x40, 0), XVR_BAD_PARAMETER) << "no boot bit";
    EXPECT_EQ(XvrSetBootConfiguration(handle(), kMaskPxe, 9), XVR_BAD_PARAMETER);

    const struct {
        uint16_t setup;
        uint32_t mask;
        uint16_t capability;
        bool supported;
    } kCases[] = {
        {0x0100, kMaskPxe, 0x4003, true},   {0x0100, kMaskPxe, 0x4010, false},
        {0x0002, kMaskIscsi, 0x4013, true}, {0x0003, kMaskIscsi | kMaskPxe, 0x4010, true},
        {0x0004, kMaskFcoe, 0x4020, true},  {0x0004, kMaskPxe, 0x4023, false},
        {0x0001, kMaskPxe, 0x4003, false},  {0xFFFF, kMaskPxe, 0x4003, true},
    };
    for (const auto& c : kCases) {
        SetWord(0x30, c.setup);
        EXPECT_EQ(XvrIsBootProtocolSupported(handle(), c.mask, c.capability), c.supported)
            << std::hex << c.setup << " " << c.mask << " " << c.capability;
    }
}

TEST_F(BootConfiguration, BootWordsOfAPort) {
    Prepare(20, 2);
    PaxAdapterHandle second = nullptr;
    ASSERT_EQ(OpenFunction(1, &second), PAX_SUCCESS);
    Become(second, 20);
    EXPECT_EQ(XvrGetBootSetupWordOffset(second), 0x34u);
    EXPECT_EQ(XvrGetBootConfigWordOffset(second), 0x35u);
    SetWords(0x34, {0x0000, 0x0000}, 1);
    ASSERT_EQ(XvrSetBootConfigBit0(second, 0), PAX_SUCCESS);
    ASSERT_EQ(XvrSetBootConfigBit3(second, 0), PAX_SUCCESS);
    ASSERT_EQ(XvrSetBootConfigBit11(second, 1), PAX_SUCCESS);
    EXPECT_EQ(Word(0x35, 1), 0x0809);
    ASSERT_EQ(XvrSetBootConfigBit0(second, 1), PAX_SUCCESS);
    EXPECT_EQ(Word(0x35, 1), 0x0808);
    EXPECT_EQ(XvrSetBootSetupField(second, 2), XVR_UNSUPPORTED_FEATURE) << "no copper port";
    PaxGetAdapterStructure(second)->Slots.GetMediaType = [](PaxAdapterHandle) { return 0u; };
    ASSERT_EQ(XvrSetBootSetupField(second, 2), PAX_SUCCESS);
    EXPECT_EQ(Word(0x34, 1), 0x1400);
    ASSERT_EQ(XvrSetBootSetupField(second, 3), PAX_SUCCESS);
    EXPECT_EQ(Word(0x34, 1), 0x0000);
    ASSERT_EQ(XvrResetBootWords(second), PAX_SUCCESS);
    EXPECT_EQ(Word(0x34, 1), 0x0100);
    EXPECT_EQ(Word(0x35, 1), 0x4000);
    EXPECT_TRUE(ChecksumValid(1));
    EXPECT_EQ(XvrSetLegacyBootBit9(second, 1), XVR_INVALID_ADAPTER) << "10/100 family only";
    FailReadOf(0x35);
    EXPECT_EQ(XvrSetBootConfigBit1(second, 0), XVR_EEPROM_READ_FAILED);
    FailReadOf(-1);
    FailWrites(0x35, 1);
    EXPECT_EQ(XvrSetBootConfigBit2(second, 0), XVR_EEPROM_WRITE_FAILED);
    // The 40 GbE family finds them through words 0x30 and 0x31.
    ASSERT_EQ(OpenAs(xvrtest::kModule40G, 0x50001), PAX_SUCCESS);
    SetWords(0x30, {0x0200, 0x0300});
    UseFtyHw(1, 1, 5);
    EXPECT_EQ(XvrGetBootSetupWordOffset(handle()), 0x202u);
    EXPECT_EQ(XvrGetBootConfigWordOffset(handle()), 0x302u);
    SetWord(0x30, 0x7FFF);
    EXPECT_EQ(XvrGetBootSetupWordOffset(handle()), 0u);
    RestoreHw();
}

TEST_F(BootConfiguration, TheIscsiPortBlockIsThePortsFcoeTable) {
    SetWords(0x33, {0x4033});
    SetWords(0x17, {0x400});
    SetWords(0x400, {XVR_ISCSI_SIGNATURE, 900});
    std::vector<uint16_t> words(36);
    for (uint16_t i = 0; i < 36; ++i) words[i] = uint16_t(0x100 + i);
    ASSERT_EQ(XvrWriteIscsiPortBlock(handle(), words.data()), PAX_SUCCESS);
    EXPECT_EQ(Word(0x400 + 370), 0x100);
    std::vector<uint16_t> read(36);
    ASSERT_EQ(XvrReadIscsiPortBlock(handle(), read.data()), PAX_SUCCESS);
    EXPECT_EQ(read, words);
    SetWord(0x33, 0x4013);
    EXPECT_EQ(XvrReadIscsiPortBlock(handle(), read.data()), XVR_EEPROM_READ_FAILED);
}

// ---- MAC addresses and identity -----------------------------------------------------------------

TEST_F(XvrFixture, MacAddressesOfThePortsAndTheSecondAddress) {
    ASSERT_EQ(OpenAs(xvrtest::kModule1G, 20, 2), PAX_SUCCESS);
    PaxAdapterHandle second = nullptr;
    ASSERT_EQ(OpenFunction(1, &second), PAX_SUCCESS);
    Become(second, 20);
    UseRegisterTable(second);
    xvrtest::Registers()[0x8] = 0x4;  // LAN function 1
    PaxGetAdapterStructure(second)->EepromInfo.Flag0 = 1;
    FixChecksum(1);
    uint8_t mac[6] = {0x02, 0x7A, 0x5C, 0x00, 0x00, 0x10};
    ASSERT_EQ(XvrSetMacAddress(second, mac), PAX_SUCCESS);
    EXPECT_EQ(mac[5], 0x11) << "the caller's buffer holds what was stored";
    EXPECT_EQ(Word(2, 1), 0x1100);
    EXPECT_TRUE(ChecksumValid(1));
    uint8_t read[6] = {};
    ASSERT_EQ(XvrGetMacAddress(second, read), PAX_SUCCESS);
    EXPECT_EQ(read[5], 0x10) << "read back as the port's own address";
    // Without an EEPROM marked present the family's address is asked for.
    PaxGetAdapterStructure(second)->EepromInfo.Flag0 = 0;
    EXPECT_EQ(XvrGetMacAddress(second, read), PAX_NOT_IMPLEMENTED);

    // Family code 8 keeps a second address at 0x52 on LAN function 1.
    const uint8_t alternate[6] = {0x02, 0x7A, 0x5C, 0xAA, 0xBB, 0xCC};
    ASSERT_EQ(XvrSetSecondMacAddress(second, alternate), PAX_SUCCESS);
    EXPECT_EQ(Word(0x52, 1), 0x7A02);
    ASSERT_EQ(XvrGetSecondMacAddress(second, read), PAX_SUCCESS);
    EXPECT_EQ(read[3], 0xAA);
    uint8_t both[2][6] = {};
    uint32_t count = 1;
    ASSERT_EQ(XvrGetSecondMacAddresses(second, both, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 3u) << "two more";
    EXPECT_EQ(both[0][5], 0xCC);
    // A failed write of the addresses is reported.
    FailWrites(0x42, 1);
    const uint8_t two[2][6] = {{1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}};
    EXPECT_EQ(XvrSetSecondMacAddresses(second, two, 2), XVR_EEPROM_WRITE_FAILED);
    EXPECT_EQ(Word(0x52, 1), 0x0201);
    ASSERT_EQ(XvrSetSecondMacAddresses(second, two, 2), PAX_SUCCESS);
    EXPECT_EQ(Word(0x42, 1), 0x0506);
    Become(second, 3);
    EXPECT_EQ(XvrGetSecondMacAddress(second, read), XVR_UNSUPPORTED_FEATURE);
}

TEST_F(XvrFixture, The10GbeMacAddressesLieBehindTheirPointers) {
    ASSERT_EQ(OpenAs(xvrtest::kModule10G, 0x30002), PAX_SUCCESS);
    UseRegisterTable(handle());
    xvrtest::Registers()[0x8] = 0;
    adapter()->EepromInfo.Flag0 = 1;
    SetWords(6, {0x0100});
    SetWords(9, {0x0200, 0x0300});
    uint8_t mac[6] = {0x02, 0x7A, 0x5C, 0x01, 0x02, 0x03};
    ASSERT_EQ(XvrSetMacAddress(handle(), mac), PAX_SUCCESS);
    EXPECT_EQ(Word(0x201), 0x7A02);
    EXPECT_EQ(Word(0x111), 0x7A02) << "MAC type 0x30002 keeps a second copy on LAN function 0";
    uint8_t read[6] = {};
    ASSERT_EQ(XvrGetMacAddress(handle(), read), PAX_SUCCESS);
    EXPECT_EQ(read[5], 0x03);
    // Into an image: nothing reaches the adapter.
    std::vector<uint16_t> image(1024, 0xFFFF);
    image[6] = 0x0100;
    image[9] = 0x0280;
    uint16_t* pointer = image.data();
    const std::vector<uint16_t> before = Eeprom();
    ASSERT_EQ(XvrSetMacAddressEx(handle(), mac, &pointer, 1024), PAX_SUCCESS);
    EXPECT_EQ(image[0x281], 0x7A02);
    EXPECT_EQ(Eeprom(), before);
}

TEST_F(XvrFixture, IdentityWordsAndFlags) {
    ASSERT_EQ(OpenAs(xvrtest::kModule1G, 31), PAX_SUCCESS);
    FixChecksum();
    uint16_t id = 0;
    ASSERT_EQ(XvrGetEepromVendorId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id, PAX_VENDOR_ID);
    ASSERT_EQ(XvrSetEepromVendorId(handle(), 0x1234), PAX_SUCCESS);
    EXPECT_EQ(Word(0x0E), 0x1234);
    ASSERT_EQ(XvrSetEepromDeviceId(handle(), 0x7E58), PAX_SUCCESS);
    EXPECT_EQ(Word(0x0D), 0x7E58);
    // The flash-size code of family code 9: bits 8 to 11 of word 0x0F.
    SetWord(0x0F, 0x0A55);
    uint32_t code = 99;
    ASSERT_EQ(XvrGetFlashSizeCode(handle(), &code), PAX_SUCCESS);
    EXPECT_EQ(code, 99u) << "a code above 7 leaves the output";
    ASSERT_EQ(XvrSetFlashSizeCode(handle(), 0x13), PAX_SUCCESS);
    EXPECT_EQ(Word(0x0F), 0x0355) << "cut to the field";
    ASSERT_EQ(XvrGetFlashSizeCode(handle(), &code), PAX_SUCCESS);
    EXPECT_EQ(code, 3u);
    ASSERT_EQ(XvrGetMaxFlashSizeCode(handle(), &code), PAX_SUCCESS);
    EXPECT_EQ(code, 3u);
    // MAC type 31's single flag: word 0x1A bit 9, always followed by the checksum update.
    XvrSetEepromChecksumUpdate(0);
    EXPECT_TRUE(XvrIsEepromFlagSupported(handle()));
    ASSERT_EQ(XvrSetEepromFlag(handle(), 1), PAX_SUCCESS);
    EXPECT_TRUE(XvrGetEepromFlag(handle()));
    EXPECT_EQ(Word(0x1A), 0xFFFF);
    SetWord(0x1A, 0);
    EXPECT_FALSE(XvrGetEepromFlag(handle()));
    XvrSetEepromChecksumUpdate(1);
    EXPECT_FALSE(XvrIsEepromBitPairSupported(handle()));
    EXPECT_EQ(XvrSetEepromBitPair(handle(), 1), XVR_UNSUPPORTED_FEATURE);
    adapter()->MacType = 64;
    SetWord(0x21, 0x0400);
    ASSERT_EQ(XvrSetEepromBitPair(handle(), 1), PAX_SUCCESS);
    EXPECT_EQ(Word(0x21), 0x0200);
    ASSERT_EQ(XvrSetEepromBitPair(handle(), 0), PAX_SUCCESS);
    EXPECT_EQ(Word(0x21), 0x0400);
    EXPECT_TRUE(ChecksumValid());
    ASSERT_EQ(OpenAs(xvrtest::kModule10G), PAX_SUCCESS);
    EXPECT_EQ(XvrGetEepromVendorId(handle(), &id), XVR_UNSUPPORTED_FEATURE);
    ASSERT_EQ(XvrGetMaxFlashSizeCode(handle(), &code), PAX_SUCCESS);
    EXPECT_EQ(code, 7u);
    // Without the family's text the part number is formatted from its number.
    char text[32];
    uint32_t number = 0;
    ASSERT_EQ(PaxReadPartNumber(handle(), &number), PAX_SUCCESS);
    char expected[32];
    std::snprintf(expected, sizeof(expected), "%X-%03X", number >> 8, number & 0xFF);
    ASSERT_EQ(XvrGetPartNumberString(handle(), text, sizeof(text)), PAX_SUCCESS);
    EXPECT_STREQ(text, expected);
    EXPECT_EQ(XvrWriteEepromWordIfChanged(handle(), 0x40, 0x1234), PAX_SUCCESS);
    TakeWriteCount();
    EXPECT_EQ(XvrWriteEepromWordIfChanged(handle(), 0x40, 0x1234), PAX_SUCCESS);
    EXPECT_EQ(TakeWriteCount(), 0u);
}

TEST_F(BootConfiguration, AfterAnOptionRomUpdateThePrebootWordsDescribeIt) {
    SetWords(0x10, {0x0000});
    XVR_IMAGE_TYPE_LIST pxeIscsi = {{1, 3}};
    ASSERT_EQ(XvrUpdateEpromPrebootWordsFromCombi(handle(), &pxeIscsi), PAX_SUCCESS);
    EXPECT_EQ(Word(0x33), 0x4013);
    ASSERT_EQ(Word(0x3D), XVR_DEFAULT_ISCSI_BLOCK_WORD) << "the iSCSI block the option ROM needs";

    // iSCSI 3.1.24 and PXE 1.2.3; the combined-image version of a multi-image option ROM goes
    // into the iSCSI block.
    XVR_OROM_VERSIONS versions = {};
    versions.Slot[1][0] = 3, versions.Slot[1][1] = 1, versions.Slot[1][2] = 24;
    versions.Slot[2][0] = 1, versions.Slot[2][1] = 2, versions.Slot[2][2] = 3;
    std::vector<uint8_t> rom(2048, 0);
    rom[0] = 0x55, rom[1] = 0xAA;
    const std::vector<uint8_t> civd = xvrtest::Civd(0x0A0B0C0D);
    std::copy(civd.begin(), civd.end(), rom.begin() + 1024);
    ASSERT_EQ(XvrUpdatePrebootVersionInNvm(handle(), &versions, rom.data(), uint32_t(rom.size()),
                                           &pxeIscsi),
              PAX_SUCCESS);
    EXPECT_EQ(Word(XVR_WORD_PREBOOT_ISCSI), 0x3118);
    EXPECT_EQ(Word(XVR_WORD_PREBOOT_PXE), 0x1203);
    EXPECT_EQ(Word(0x400 + 131), 0x0A0B);
    EXPECT_EQ(Word(0x400 + 132), 0x0C0D);
    EXPECT_TRUE(ChecksumValid());
    TakeWriteCount();
    XVR_IMAGE_TYPE_LIST single = {{3}};
    ASSERT_EQ(XvrUpdatePrebootVersionInNvm(handle(), &versions, rom.data(), uint32_t(rom.size()),
                                           &single),
              PAX_SUCCESS);
    EXPECT_EQ(Word(0x400 + 131), 0xFFFF) << "a single image has no combined-image version";
    EXPECT_EQ(TakeWriteCount(), 2u + 1)
        << "the two block words and the checksum; 0x32 and 0x36 kept";
    versions.Slot[1][0] = 16;
    EXPECT_EQ(XvrUpdatePrebootVersionInNvm(handle(), &versions, nullptr, 0, &single),
              XVR_BAD_PARAMETER);
}

TEST_F(BootConfiguration, TheProtocolIsKeptWhileTheOptionRomStillOffersIt) {
    SetWords(0x30, {0x0104});  // FCoE
    SetWords(0x33, {0x4023});
    FixChecksum();
    XVR_IMAGE_TYPE_LIST fcoe = {{5, 1}}, pxe = {{1}};
    ASSERT_EQ(XvrSetBootProtocolFromTypeList(handle(), &fcoe), PAX_SUCCESS);
    EXPECT_EQ(Word(0x30), 0x0104);
    ASSERT_EQ(XvrSetBootProtocolFromTypeList(handle(), &pxe), PAX_SUCCESS);
    EXPECT_EQ(Word(0x30), 0x0100) << "PXE alone is chosen";
    EXPECT_EQ(Word(0x33), 0x4003);
    EXPECT_TRUE(ChecksumValid());
}

TEST_F(XvrFixture, TheEepromVersionText) {
    ASSERT_EQ(OpenAs(xvrtest::kModule10G), PAX_SUCCESS);
    SetWords(0x29, {0x0102, 0x00AB});
    char text[XVR_EEPROM_VERSION_TEXT_SIZE];
    ASSERT_EQ(XvrGetEepromVersionText(handle(), text, sizeof(text)), PAX_SUCCESS);
    EXPECT_STREQ(text, "0102.00ab");
    std::vector<uint16_t> image(64, 0);
    image[0x29] = 0x0003, image[0x2A] = 0x0004;
    ASSERT_EQ(XvrGetEepromVersionTextEx(handle(), text, sizeof(text), image.data(), 64),
              PAX_SUCCESS);
    EXPECT_STREQ(text, "0003.0004") << "read from the image";
    EXPECT_EQ(XvrGetEepromVersionText(handle(), text, 8), XVR_BAD_PARAMETER);

    ASSERT_EQ(OpenAs(xvrtest::kModule1G, 50), PAX_SUCCESS);
    SetWords(5, {0x2150});
    ASSERT_EQ(XvrGetEepromVersionText(handle(), text, sizeof(text)), PAX_SUCCESS);
    EXPECT_STREQ(text, "2.21");
    adapter()->DeviceId = 0x1065;
    SetWords(8, {0x1234, 0x0000});
    ASSERT_EQ(XvrGetEepromVersionText(handle(), text, sizeof(text)), PAX_SUCCESS);
    EXPECT_STREQ(text, "1.35.4");
    adapter()->DeviceId = 0x7E57;
    adapter()->MacType = 13;  // family code 7 at the gigabit module
    SetWords(3, {0x0000});    // the option ROM enabled: its version words
    ASSERT_EQ(XvrGetEepromVersionText(handle(), text, sizeof(text)), PAX_SUCCESS);
    EXPECT_STREQ(text, "12340000");
    SetWords(3, {0x0800});
    ASSERT_EQ(XvrGetEepromVersionText(handle(), text, sizeof(text)), PAX_SUCCESS);
    EXPECT_STREQ(text, "1.35.4");
    adapter()->MacType = 1;
    EXPECT_EQ(XvrGetEepromVersionText(handle(), text, sizeof(text)), XVR_UNSUPPORTED_FEATURE);
}

}  // namespace
