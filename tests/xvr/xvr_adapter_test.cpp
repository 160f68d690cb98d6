// The helpers' status words, family classification, adapter identity and EEPROM word access on
// the simulated test adapter placed at the family modules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "tests/xvr/xvrtestsupport.h"
#include "xvr/xvradapter.h"
#include "xvr/xvreeprom.h"
#include "xvr/xvrstatus.h"
#include "xvr/xvrsupport.h"

namespace {

using xvrtest::XvrFixture;

TEST(XvrStatus, EveryWordHasItsTextAndFacility) {
    for (const XvrStatusText& row : XvrStatusTable) {
        EXPECT_EQ(row.Word & 0xFFFF0000u, 0xC86E0000u) << row.Text;
        EXPECT_EQ(XvrStatus(row.Word), row.Word);
        EXPECT_STREQ(PaxGetStatusCodeText(row.Word), row.Text);
    }
    EXPECT_STREQ(PaxGetStatusCodeText(XVR_NO_OPTION_ROM_AREA),
                 "Option ROM area in the flash is not supported for this device");
    EXPECT_EQ(XvrStatus(0), 0u);
    EXPECT_EQ(XvrStatus(PAX_NOT_IMPLEMENTED), PAX_NOT_IMPLEMENTED) << "a core word passes through";
}

TEST(XvrFamily, TheFirstRuleThatFitsDecides) {
    const struct {
        int32_t module;
        PaxMacType mac;
        uint16_t device;
        int32_t family;
    } kCases[] = {
        {1, 1, 0x1005, 1},        {2, 0, 0x1000, 11},       {3, 20, 0x1000, 15},
        {0, 1, 0x1000, 3},        {0, 3, 0x1005, 2},        {0, 4, 0x1005, 4},
        {0, 4, 0x1003, 4},        {0, 6, 0x1000, 5},        {0, 7, 0x1000, 6},
        {0, 8, 0x1000, 6},        {0, 13, 0x1000, 7},       {0, 20, 0x1000, 8},
        {0, 31, 0x1000, 9},       {0, 40, 0x1000, 10},      {0, 50, 0x104A, 12},
        {0, 52, 0x10C5, 12},      {0, 50, 0x10BD, 13},      {0, 54, 0x1502, 13},
        {0, 55, 0x155A, 13},      {0, 54, 0x1000, -1},      {0, 60, 0x1000, 14},
        {0, 61, 0x1000, -1},      {0, 62, 0x1000, 14},      {0, 66, 0x1000, 16},
        {0, 0x30004, 0x1000, 15}, {5, 0x50001, 0x1000, 17}, {5, 0x50003, 0x1000, 17},
        {5, 0x50002, 0x1000, -1}, {6, 0x60001, 0x1000, -1}, {7, 0x70001, 0x1000, -1},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(XvrClassifyFamily(c.module, c.mac, c.device), c.family)
            << "module " << c.module << " MAC type " << c.mac << " device " << c.device;
}

TEST_F(XvrFixture, TheAdapterIsClassifiedByItsModuleMacTypeAndDevice) {
    ASSERT_EQ(OpenAs(xvrtest::kModule1G, 3), PAX_SUCCESS);
    EXPECT_EQ(XvrGetAdapterFamily(handle()), XVR_FAMILY_DORPA);
    adapter()->MacType = 50;
    adapter()->DeviceId = 0x104A;
    EXPECT_EQ(XvrGetAdapterFamily(handle()), XVR_FAMILY_UVAR_LOM);
    EXPECT_EQ(XvrGetAdapterFamily(nullptr), XVR_FAMILY_NONE);
    ASSERT_EQ(OpenAs(xvrtest::kModule10G), PAX_SUCCESS);
    EXPECT_EQ(XvrGetAdapterFamily(handle()), XVR_FAMILY_10G);
    ASSERT_EQ(OpenAs(paxtest::kNvmFamilyIndex), PAX_SUCCESS);
    EXPECT_EQ(XvrGetAdapterFamily(handle()), XVR_FAMILY_NONE);
}

TEST_F(XvrFixture, WordAccessIsBoundedByTheEepromOrTheImage) {
    ASSERT_EQ(OpenAs(xvrtest::kModule1G, 20, 1, "93c66"), PAX_SUCCESS);
    uint16_t value = 0;
    FailReadOf(0);  // any read that reached the adapter would fail; none reaches it
    EXPECT_EQ(XvrReadEepromWord(handle(), 256, &value, nullptr, 0), XVR_EEPROM_WORD_OUT_OF_BOUNDS);
    FailReadOf(-1);
    ASSERT_EQ(XvrReadEepromWord(handle(), 0x0E, &value, nullptr, 0), PAX_SUCCESS);
    EXPECT_EQ(value, PAX_VENDOR_ID);

    std::vector<uint16_t> image(64);
    for (uint16_t i = 0; i < 64; ++i) image[i] = uint16_t(0x1000 + i);
    EXPECT_EQ(XvrReadEepromWord(handle(), 63, &value, image.data(), 64), PAX_SUCCESS);
    EXPECT_EQ(value, 0x103F);
    EXPECT_EQ(XvrReadEepromWord(handle(), 64, &value, image.data(), 64),
              XVR_EEPROM_WORD_OUT_OF_BOUNDS);
    EXPECT_EQ(XvrReadEepromWord(handle(), 1, nullptr, image.data(), 64), PAX_INVALID_PARAMETER);
    uint16_t words[4] = {};
    EXPECT_EQ(XvrReadEepromWords(handle(), 60, 4, words, image.data(), 64), PAX_SUCCESS);
    EXPECT_EQ(words[3], 0x103F);
    EXPECT_EQ(XvrReadEepromWords(handle(), 61, 4, words, image.data(), 64),
              XVR_EEPROM_WORD_OUT_OF_BOUNDS);
    EXPECT_EQ(XvrReadEepromWords(handle(), 0x0D, 2, words, nullptr, 0), PAX_SUCCESS);
    EXPECT_EQ(words[1], PAX_VENDOR_ID);
    FailReadOf(0x0E);
    // A word the adapter does not give ends the read with the value 6, not a status word.
    EXPECT_EQ(XvrReadEepromWords(handle(), 0x0D, 2, words, nullptr, 0), 6u);
    FailReadOf(-1);

    uint16_t* pointer = image.data();
    const std::vector<uint16_t> before = Eeprom();
    EXPECT_EQ(XvrWriteEepromWord(handle(), 5, 0xBEEF, &pointer, 64), PAX_SUCCESS);
    EXPECT_EQ(image[5], 0xBEEF);
    EXPECT_EQ(XvrWriteEepromWord(handle(), 64, 0xBEEF, &pointer, 64),
              XVR_EEPROM_WORD_OUT_OF_BOUNDS);
    EXPECT_EQ(Eeprom(), before) << "image mode leaves the adapter alone";
    EXPECT_EQ(XvrWriteEepromWord(handle(), 5, 0xBEEF, nullptr, 0), PAX_SUCCESS);
    EXPECT_EQ(Word(5), 0xBEEF);
}

TEST_F(XvrFixture, FunctionPortAndLanFunction) {
    ASSERT_EQ(OpenAs(xvrtest::kModule10G, 0, 2), PAX_SUCCESS);
    PaxAdapterHandle second = nullptr;
    ASSERT_EQ(OpenFunction(1, &second), PAX_SUCCESS);
    uint8_t function = 9;
    ASSERT_EQ(XvrGetPciFunction(second, &function), PAX_SUCCESS);
    EXPECT_EQ(function, 1);
    uint32_t port = 9;
    ASSERT_EQ(XvrGetPortNumber(second, &port), PAX_SUCCESS);
    EXPECT_EQ(port, 1u);
    EXPECT_EQ(XvrGetPciFunction(nullptr, &function), XVR_BAD_PARAMETER);
    EXPECT_EQ(XvrGetPciFunction(second, nullptr), XVR_BAD_PARAMETER);

    // Family code 15 takes its LAN function from register 0x8, bits 2 and 3.
    UseRegisterTable(second);
    xvrtest::Registers()[0x8] = 0x8;
    ASSERT_EQ(XvrGetLanFunction(second, &function), PAX_SUCCESS);
    EXPECT_EQ(function, 2);
    xvrtest::Registers().clear();
    EXPECT_EQ(XvrGetLanFunction(second, &function), XVR_ERROR);
    // Other families: the PCI function.
    ASSERT_EQ(OpenAs(xvrtest::kModule1G, 6, 2), PAX_SUCCESS);
    ASSERT_EQ(OpenFunction(1, &second), PAX_SUCCESS);
    Become(second, 6);
    ASSERT_EQ(XvrGetLanFunction(second, &function), PAX_SUCCESS);
    EXPECT_EQ(function, 1);
}

TEST_F(XvrFixture, The40GbeFamilysRecordsAndRegisters) {
    ASSERT_EQ(OpenAs(xvrtest::kModule40G, 0x50001), PAX_SUCCESS);
    ASSERT_EQ(XvrGetAdapterFamily(handle()), XVR_FAMILY_40G);
    UseFtyHw(3, 1, 7);
    uint32_t number = 0, port = 0, compared = 9;
    ASSERT_EQ(XvrGetPhysicalFunctionNumber(handle(), &number), PAX_SUCCESS);
    EXPECT_EQ(number, 3u);
    ASSERT_EQ(XvrGetPortNumber(handle(), &port), PAX_SUCCESS);
    EXPECT_EQ(port, 3u);
    const struct {
        uint16_t major, minor;
        PaxMacType mac;
        uint32_t result;
    } kVersions[] = {{2, 0, 0x50001, 1}, {1, 6, 0x50001, 2}, {1, 5, 0x50001, 0},
                     {1, 4, 0x50001, 3}, {1, 0, 0x50002, 0}, {0, 9, 0x50001, 3}};
    for (const auto& v : kVersions) {
        UseFtyHw(3, v.major, v.minor);
        adapter()->MacType = v.mac;
        ASSERT_EQ(XvrCompareAdminQueueApiVersion(handle(), &compared), PAX_SUCCESS);
        EXPECT_EQ(compared, v.result) << v.major << "." << v.minor;
    }
    adapter()->MacType = 0x50001;
    xvrtest::Registers()[XVR_REGISTER_40G_LAN_FUNCTION] = 0xFFFFFFF2;
    xvrtest::Registers()[XVR_REGISTER_40G_SUBSYSTEM_ID] = 0x1234ABCD;
    uint8_t lan = 0;
    ASSERT_EQ(XvrGetLanFunction(handle(), &lan), PAX_SUCCESS);
    EXPECT_EQ(lan, 2);
    XVR_DEVICE_ID id = {};
    ASSERT_EQ(XvrGet4PartDeviceId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id.VendorId, PAX_VENDOR_ID);
    EXPECT_EQ(id.DeviceId, 0x7E57);
    EXPECT_EQ(id.SubsystemDeviceId, 0xABCD);
    xvrtest::Registers().clear();
    EXPECT_EQ(XvrGet4PartDeviceId(handle(), &id), XVR_ERROR);
    RestoreHw();
    // The record belongs to the 40 GbE family only.
    ASSERT_EQ(OpenAs(xvrtest::kModule10G), PAX_SUCCESS);
    EXPECT_EQ(XvrGetPhysicalFunctionNumber(handle(), &number), XVR_INVALID_ADAPTER);
    ASSERT_EQ(XvrGet4PartDeviceId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id.SubsystemDeviceId, adapter()->SubsystemId);
}

PaxStatus FailingChecksum(PaxAdapterHandle) {
    return PAX_EEPROM_WRITE_FAILURE;
}

TEST_F(XvrFixture, SubsystemIdsAndTheChecksumSwitch) {
    ASSERT_EQ(OpenAs(xvrtest::kModule1G, 20), PAX_SUCCESS);
    FixChecksum();
    ASSERT_EQ(XvrSetSubsystemDeviceId(handle(), 0x5151), PAX_SUCCESS);
    ASSERT_EQ(XvrSetSubsystemVendorId(handle(), 0x7A5C), PAX_SUCCESS);
    EXPECT_EQ(Word(XVR_WORD_SUBSYSTEM_DEVICE_ID), 0x5151);
    EXPECT_TRUE(ChecksumValid());
    uint16_t id = 0;
    ASSERT_EQ(XvrGetSubsystemDeviceId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0x5151);
    ASSERT_EQ(XvrGetSubsystemVendorId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0x7A5C);

    // With the switch off the write is not followed by a checksum update.
    XvrSetEepromChecksumUpdate(0);
    ASSERT_EQ(XvrSetSubsystemDeviceId(handle(), 0x5252), PAX_SUCCESS);
    EXPECT_FALSE(ChecksumValid());
    XvrSetEepromChecksumUpdate(1);
    // A failing checksum update turns success into a write failure; the word stays.
    adapter()->Slots.UpdateEepromChecksum = FailingChecksum;
    EXPECT_EQ(XvrSetSubsystemDeviceId(handle(), 0x5353), XVR_EEPROM_WRITE_FAILED);
    EXPECT_EQ(Word(XVR_WORD_SUBSYSTEM_DEVICE_ID), 0x5353);
    // Image mode never updates a checksum.
    std::vector<uint16_t> image(64, 0);
    uint16_t* pointer = image.data();
    EXPECT_EQ(XvrSetSubsystemDeviceIdEx(handle(), 0x5454, &pointer, 64), PAX_SUCCESS);
    EXPECT_EQ(image[XVR_WORD_SUBSYSTEM_DEVICE_ID], 0x5454);
    EXPECT_EQ(XvrSetSubsystemDeviceId(nullptr, 1), XVR_BAD_PARAMETER);
}

TEST_F(XvrFixture, The10GbeFamilyKeepsItsSubsystemIdsBehindWord6) {
    ASSERT_EQ(OpenAs(xvrtest::kModule10G), PAX_SUCCESS);
    SetWords(6, {0x0020});
    SetWords(0x28, {0x1111, 0x2222});
    uint16_t id = 0;
    ASSERT_EQ(XvrGetSubsystemDeviceId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0x1111);
    ASSERT_EQ(XvrGetSubsystemVendorId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0x2222);
    // In image mode word 6 comes from the image.
    std::vector<uint16_t> image(256, 0);
    image[6] = 0x0040;
    uint16_t* pointer = image.data();
    ASSERT_EQ(XvrSetSubsystemVendorIdEx(handle(), 0x3333, &pointer, 256), PAX_SUCCESS);
    EXPECT_EQ(image[0x49], 0x3333);
    EXPECT_EQ(Word(0x29), 0x2222);
}

}  // namespace
