// The Yorva Shadow RAM through host-interface commands on the three Yorva MAC types: reads split
// into 512-word commands, one command per written word, the checksum over the fixed and the
// length-word sections, its commit to flash, and firmware answers that refuse or never come.
#include "chipcode/tenx/tenx_yorva.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "platform/sim/devices/tenx/tenx_nvm_image.h"
#include "tests/chipcode/tenx/tenx_fixture.h"

namespace tenxtest {
namespace {

using sim::dev::tenx::TenxController;

uint32_t Be32(const uint8_t* p) {
    // Each byte is widened before its shift, since 0x80 or more shifted by 24 would overflow an
    // int. The bytes 00 00 06 00 give 0x600.
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

class YorvaShadowRam : public TenxFixture, public ::testing::WithParamInterface<const char*> {
  protected:
    bool OpenYorva(std::vector<std::string> faults = {}) {
        PortSpec spec;
        spec.model = GetParam();
        spec.faults = std::move(faults);
        return Open(spec);
    }
    // Picks the recorded commands by their first byte and keeps their order, so tests can check
    // the sequence as well as the number.
    std::vector<TenxController::HostCommand> Commands(uint8_t code) const {
        std::vector<TenxController::HostCommand> out;
        for (const auto& c : model()->hostCommands())
            if (c.bytes[0] == code) out.push_back(c);
        return out;
    }
    // Banks lie 0x4000 bytes apart; the top two bits of a bank's first byte must read 01, which
    // neither erased nor zeroed flash does.
    bool BankValid(uint32_t bank) const { return (machine_.Nvm()[bank * 0x4000] & 0xC0) == 0x40; }
    // The register's offset is taken from the model's profile, so the same check serves the three
    // MAC types.
    uint32_t Sync() { return model()->RegisterValue(model()->profile().swfwSync); }
};

TEST_P(YorvaShadowRam, LongReadsAreSplitIntoCommandsOf512Words) {
    ASSERT_TRUE(OpenYorva());
    std::vector<uint16_t> words(1200);
    ASSERT_EQ(tenx_read_eeprom_buffer(hw(), 0x100, 1200, words.data()), TENX_SUCCESS);
    const auto reads = Commands(TENX_HI_SHADOW_RAM_READ);
    ASSERT_EQ(reads.size(), 3u);
    // Commands count in bytes: word 0x100 is byte 0x200, and a full command of 512 words moves on
    // by 0x400. The 1200 words split into 512, 512 and 176, and 176 words are 352 bytes.
    const uint32_t addresses[] = {0x200, 0x600, 0xA00};
    const uint16_t lengths[] = {1024, 1024, 352};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Be32(&reads[i].bytes[4]), addresses[i]) << i;
        EXPECT_EQ(Be16(&reads[i].bytes[8]), lengths[i]) << i;
        // The length field covers what follows the four header bytes: a 4-byte address and a
        // 2-byte length.
        EXPECT_EQ(Be16(&reads[i].bytes[1]), 6) << i;
        EXPECT_EQ(reads[i].bytes[3], 0xFF) << i;
    }
    const std::vector<uint16_t>& shadow = model()->shadowRam();
    for (uint32_t i = 0; i < 1200; ++i) ASSERT_EQ(words[i], shadow[0x100 + i]) << i;
    // An odd count takes its last word from the low half of the last data register.
    uint16_t three[4] = {0, 0, 0, 0xEEEE};
    ASSERT_EQ(tenx_read_eeprom_buffer(hw(), 0x09, 3, three), TENX_SUCCESS);
    EXPECT_EQ(three[2], shadow[0x0B]);
    // The guard word shows that the unused upper half of the last data register is not stored past
    // the caller's three words.
    EXPECT_EQ(three[3], 0xEEEE);
    // Both bits must be clear after the commands, so the semaphores were given back.
    EXPECT_EQ(Sync() & 0x401, 0u);
}

TEST_P(YorvaShadowRam, WritesAreOneCommandPerWord) {
    ASSERT_TRUE(OpenYorva());
    uint16_t words[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(tenx_write_eeprom_buffer(hw(), 0x700, 5, words), TENX_SUCCESS);
    const auto writes = Commands(TENX_HI_SHADOW_RAM_WRITE);
    ASSERT_EQ(writes.size(), 5u);
    for (uint16_t i = 0; i < 5; ++i) {
        // A byte address again, high byte first: word 0x704 is sent as 0xE08. The data word below
        // is the other way round, low byte first.
        EXPECT_EQ(Be32(&writes[i].bytes[4]), (0x700u + i) * 2);
        EXPECT_EQ(writes[i].bytes[12] | writes[i].bytes[13] << 8, i + 1);
        EXPECT_EQ(model()->shadowRam()[0x700 + i], i + 1);
    }
    // Writing changes the Shadow RAM only; without a dump command the flash keeps its old content.
    EXPECT_TRUE(Commands(TENX_HI_SHADOW_RAM_DUMP).empty());
}

TEST_P(YorvaShadowRam, ChecksumCoversTheFixedSectionsAndIsCommitted) {
    ASSERT_TRUE(OpenYorva());
    ASSERT_EQ(tenx_validate_eeprom_checksum(hw(), nullptr), TENX_SUCCESS);
    // The last word of the 36-word section of pointer 0x06 and of the 8-word one of 0x07.
    const uint16_t p6 = model()->shadowRam()[0x06];
    const uint16_t p7 = model()->shadowRam()[0x07];
    // The last word is the telling one: a section length that is one word short would leave the
    // checksum unchanged and the validation would pass.
    ASSERT_EQ(tenx_write_eeprom(hw(), static_cast<uint16_t>(p6 + 35), 0x6666), TENX_SUCCESS);
    uint16_t computed = 0;
    EXPECT_EQ(tenx_validate_eeprom_checksum(hw(), &computed), TENX_ERR_EEPROM_CHECKSUM);
    ASSERT_EQ(tenx_write_eeprom(hw(), static_cast<uint16_t>(p7 + 7), 0x7777), TENX_SUCCESS);
    uint16_t again = 0;
    EXPECT_EQ(tenx_validate_eeprom_checksum(hw(), &again), TENX_ERR_EEPROM_CHECKSUM);
    // Validation had already failed after the first edit, so only a different sum proves that the
    // second section is covered too.
    EXPECT_NE(again, computed);
    ASSERT_EQ(tenx_update_eeprom_checksum(hw()), TENX_SUCCESS);
    EXPECT_EQ(Commands(TENX_HI_SHADOW_RAM_DUMP).size(), 1u);
    EXPECT_TRUE(BankValid(1));
    EXPECT_FALSE(BankValid(0));

    ASSERT_TRUE(Reopen());
    EXPECT_EQ(model()->shadowRam()[p6 + 35], 0x6666);
    // The sum from the failed validation is the one the update had to store, here read back from
    // flash after the reopen.
    EXPECT_EQ(model()->shadowRam()[0x3F], again);
    EXPECT_EQ(tenx_validate_eeprom_checksum(hw(), nullptr), TENX_SUCCESS);
}

TEST_P(YorvaShadowRam, ChecksumOfAnImageInMemory) {
    ASSERT_TRUE(OpenYorva());
    const std::vector<uint16_t>& shadow = model()->shadowRam();
    std::vector<uint16_t> image(shadow.begin(), shadow.end());
    // One return value carries either the checksum or an error status. Word 0x3F takes no part in
    // the sum, so an intact image yields the very value stored there.
    EXPECT_EQ(tenx_calc_checksum_Yorva(hw(), image.data(), static_cast<uint32_t>(image.size())),
              image[0x3F]);
    // An image needs at least 0x42 words; 0x41 is refused for its length alone.
    EXPECT_EQ(tenx_calc_checksum_Yorva(hw(), image.data(), 0x41), TENX_ERR_PARAM);
    // The pointers of a bare header name sections beyond it.
    EXPECT_EQ(tenx_calc_checksum_Yorva(hw(), image.data(), 0x42), TENX_ERR_PARAM);
    std::vector<uint16_t> header(image.begin(), image.begin() + 0x42);
    // 0xFFFF marks a pointer without a section, which leaves just the header's own words to add
    // up.
    for (uint16_t i = 0x02; i <= 0x0E; ++i) header[i] = 0xFFFF;
    uint16_t sum = 0;
    for (uint16_t i = 0; i < 0x42; ++i)
        if (i != 0x3F) sum = static_cast<uint16_t>(sum + header[i]);
    // The checksum brings the 16-bit total to 0xBABA and wraps where needed: a sum of 0xC000 gives
    // 0xFABA.
    EXPECT_EQ(tenx_calc_checksum_Yorva(hw(), header.data(), 0x42),
              static_cast<uint16_t>(0xBABA - sum));
}

// The firmware's answer decides: a write, read or commit it refused is a failure.
TEST_P(YorvaShadowRam, RefusedCommandsAreFailures) {
    ASSERT_TRUE(OpenYorva({"flash.refuse-command"}));
    const std::vector<uint16_t> before = model()->shadowRam();
    EXPECT_EQ(tenx_write_eeprom(hw(), 0x700, 0x1234), TENX_ERR_HOST_INTERFACE_COMMAND);
    uint16_t words[2] = {1, 2};
    EXPECT_EQ(tenx_write_eeprom_buffer(hw(), 0x700, 2, words), TENX_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_EQ(model()->shadowRam(), before);
    uint16_t word = 0;
    EXPECT_EQ(tenx_read_eeprom(hw(), 0x3F, &word), TENX_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_EQ(tenx_update_flash_Yorva(hw()), TENX_ERR_HOST_INTERFACE_COMMAND);
    // A refusal must not leave a semaphore behind, or later commands would be locked out.
    EXPECT_EQ(Sync() & 0x401, 0u);
}

TEST_P(YorvaShadowRam, CommitWhoseBankDoesNotReadBackFails) {
    ASSERT_TRUE(OpenYorva({"flash.program-no-effect"}));
    const std::vector<uint8_t> before = machine_.Nvm();
    ASSERT_EQ(tenx_write_eeprom(hw(), static_cast<uint16_t>(model()->shadowRam()[0x0B] + 1), 0x1),
              TENX_SUCCESS);
    EXPECT_EQ(tenx_update_eeprom_checksum(hw()), TENX_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_TRUE(BankValid(0));
    EXPECT_EQ(model()->activeBank(), 0u);
    // Compares only the first bank's 0x4000 bytes: the failed commit was aimed at the other bank,
    // and what the device loads from must be untouched.
    EXPECT_EQ(std::memcmp(machine_.Nvm().data(), before.data(), 0x4000), 0);
}

TEST_P(YorvaShadowRam, CommandThatNeverCompletesTimesOutAndGivesBackTheResources) {
    ASSERT_TRUE(OpenYorva({"flash.interface-busy"}));
    uint16_t word = 0;
    // A timeout gives the same status as a refusal, so callers cannot tell the two apart by the
    // code.
    EXPECT_EQ(tenx_read_eeprom(hw(), 0, &word), TENX_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_EQ(tenx_validate_eeprom_checksum(hw(), nullptr), TENX_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_EQ(Sync() & 0x401, 0u);
}

TEST_P(YorvaShadowRam, ProtectedBlocksOfTheTable) {
    ASSERT_TRUE(OpenYorva());
    uint16_t count = 0;
    ASSERT_EQ(tenx_get_protected_blocks(hw(), nullptr, &count, 0xFFFFFFFF, nullptr, 0),
              TENX_SUCCESS);
    EXPECT_EQ(count, 17);
    ASSERT_EQ(tenx_get_protected_blocks(hw(), nullptr, &count, 0x10, nullptr, 0), TENX_SUCCESS);
    // No entry of this table carries flag 0x10, which selects three blocks on the Yimda.
    EXPECT_EQ(count, 0);
}

INSTANTIATE_TEST_SUITE_P(YorvaTypes, YorvaShadowRam,
                         ::testing::Values("tenx-yorva", "tenx-yorvaem-x", "tenx-yorvaem-a"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Skips the five characters of "tenx-". Test names may hold only
                             // letters, digits and underscores, so "tenx-yorvaem-x" becomes
                             // "yorvaem_x".
                             std::string name = info.param + 5;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace tenxtest
