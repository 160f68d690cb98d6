// The bypass controller's serial interface on the SDP pins of tarke and Yimda boards: words
// exchanged on each model's pins, settings written with and without verification, a controller
// that does not take a write, its EEPROM, the answer check, and the models without the pins.
#include <gtest/gtest.h>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "tests/chipcode/tenx/tenx_fixture.h"

namespace tenxtest {
namespace {

class Bypass : public TenxFixture, public ::testing::WithParamInterface<const char*> {
  protected:
    bool OpenBoard() {
        PortSpec spec;
        spec.model = GetParam();
        spec.params = {{"bypass", true}};
        return Open(spec);
    }
};

TEST_P(Bypass, SettingsAreWrittenAndReadBackOnTheModelsPins) {
    ASSERT_TRUE(OpenBoard());
    // The settings page takes its word at once and is not verified.
    ASSERT_EQ(tenx_bypass_set(hw(), 0x40000000, 0xFF, 0x12), TENX_SUCCESS);
    uint32_t reply = 0;
    ASSERT_EQ(tenx_bypass_rw(hw(), 0x40000000, &reply), TENX_SUCCESS);
    EXPECT_EQ(reply, 0x40000012u);
    EXPECT_EQ(model()->bypass()->commands(), 3u);
    // The control page takes its word a while later: the write is read back until it shows.
    ASSERT_EQ(tenx_bypass_set(hw(), 0, 0x30, 0x10), TENX_SUCCESS);
    EXPECT_GE(model()->bypass()->commands(), 6u);
    ASSERT_EQ(tenx_bypass_rw(hw(), 0, &reply), TENX_SUCCESS);
    EXPECT_EQ(reply, 0x14u);
    EXPECT_EQ(tenx_bypass_rw(hw(), 0, nullptr), TENX_ERR_PARAM);
}

TEST_P(Bypass, AControllerThatIgnoresTheWriteIsReported) {
    ASSERT_TRUE(OpenBoard());
    model()->bypass()->SetRefuseWrites(true);
    EXPECT_EQ(tenx_bypass_set(hw(), 0, 0x30, 0x10), TENX_ERR_BYPASS_FW_WRITE);
    EXPECT_EQ(model()->bypass()->commands(), 2u + 6u);
}

TEST_P(Bypass, EepromBytesOfTheController) {
    ASSERT_TRUE(OpenBoard());
    model()->bypass()->eeprom()[0x33] = 0x5A;
    model()->bypass()->eeprom()[0x34] = 0xA5;
    uint8_t value = 0;
    ASSERT_EQ(tenx_bypass_rd_eep(hw(), 0x33, &value), TENX_SUCCESS);
    EXPECT_EQ(value, 0x5A);
    ASSERT_EQ(tenx_bypass_rd_eep(hw(), 0x134, &value), TENX_SUCCESS);  // the low byte addresses
    EXPECT_EQ(value, 0xA5);
}

INSTANTIATE_TEST_SUITE_P(Boards, Bypass, ::testing::Values("tenx-tarke", "tenx-yimda"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 5);
                         });

TEST(BypassAnswer, PageBitsAndThePageRule) {
    const struct {
        uint32_t command, reply;
        bool valid;
    } cases[] = {
        {0x00000014, 0x00000014, true},   // control page: the same settings, ready
        {0x00000014, 0x00000010, false},  // not ready
        {0x00000014, 0x00000024, false},  // other settings
        {0x00000014, 0x40000014, false},  // another page
        {0x40000123, 0x40000123, true},
        {0x40000123, 0x44000123, true},  // above bit 25 does not count
        {0x40000123, 0x40000124, false},
        {0x80001200, 0x800012FF, true},  // the EEPROM and the last page are always taken
        {0xC0000000, 0xC1234567, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tenx_bypass_valid_rd_generic(nullptr, c.command, c.reply), c.valid)
            << std::hex << c.command << " " << c.reply;
}

class BypassElsewhere : public TenxFixture {};

TEST_F(BypassElsewhere, ModelsWithoutThePinsRefuseEveryOperation) {
    PortSpec spec;
    spec.model = "tenx-yorva";
    ASSERT_TRUE(Open(spec));
    uint32_t reply = 1;
    uint8_t byte = 0;
    EXPECT_EQ(tenx_bypass_rw(hw(), 0, &reply), TENX_ERR_DEVICE_NOT_SUPPORTED);
    EXPECT_EQ(reply, 0u);
    EXPECT_EQ(tenx_bypass_set(hw(), 0, 0, 0), TENX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(tenx_bypass_rd_eep(hw(), 0, &byte), TENX_ERR_INVALID_ARGUMENT);
    Close();
    // The embedded types and tarka have no bypass operations at all.
    for (const char* name : {"tenx-yorvaem-x", "tenx-tarka"}) {
        spec.model = name;
        ASSERT_TRUE(Open(spec));
        EXPECT_EQ(tenx_bypass_rw(hw(), 0, &reply), TENX_NOT_IMPLEMENTED) << name;
        Close();
    }
}

}  // namespace
}  // namespace tenxtest
