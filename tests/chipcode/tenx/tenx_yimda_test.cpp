// The Yimda controller: Shadow RAM words through EERD/EEWR under the semaphore, the checksum and
// its commit to the other flash bank (also across a power cut), the protected blocks, the NVM
// version, the thermal sensor behind the PHY and the LED blink.
#include "chipcode/tenx/tenx_yimda.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "platform/sim/devices/tenx/tenx_nvm_image.h"
#include "tests/chipcode/tenx/tenx_fixture.h"

namespace tenxtest {
namespace {

// Size of a bank in bytes. It holds 2048 words, numbers 0 to 2047, which makes 2048 the first word
// out of range in the tests below.
constexpr uint32_t kBank = 4096;

class Yimda : public TenxFixture {
  protected:
    // Revision 1 is the default because revision 0 requests its commits differently, which has a
    // test of its own.
    bool OpenYimda(nlohmann::json params = nlohmann::json::object(),
                   std::vector<std::string> faults = {}, uint8_t revision = 1) {
        PortSpec spec;
        spec.model = "tenx-yimda";
        spec.params = std::move(params);
        spec.faults = std::move(faults);
        spec.revision = revision;
        return Open(spec);
    }
    // A word of a flash bank as the file holds it.
    uint16_t BankWord(uint32_t bank, uint32_t word) const {
        const std::vector<uint8_t> flash = machine_.Nvm();
        // Words lie low byte first, two bytes each: word 0x3F of bank 1 starts at byte 4096 + 126
        // = 4222.
        const uint32_t at = bank * kBank + 2 * word;
        return static_cast<uint16_t>(flash[at] | (flash[at + 1] << 8));
    }
    // The bank counts as valid only when the top two bits of its first byte read 01. Erased flash
    // (0xFF gives 0xC0) and a zeroed byte (0x00) both fail the test.
    bool BankValid(uint32_t bank) const { return (machine_.Nvm()[bank * kBank] & 0xC0) == 0x40; }
};

TEST_F(Yimda, ShadowRamWordsGoThroughTheRegistersUnderTheSemaphore) {
    ASSERT_TRUE(OpenYimda());
    uint16_t words[3] = {0x1111, 0x2222, 0x3333};
    // The buffer call fills words 0x700 to 0x702 and the single write adds 0x703, so the four-word
    // read checks both ways of writing in one go.
    ASSERT_EQ(tenx_write_eeprom_buffer(hw(), 0x700, 3, words), TENX_SUCCESS);
    ASSERT_EQ(tenx_write_eeprom(hw(), 0x703, 0x4444), TENX_SUCCESS);
    uint16_t back[4] = {};
    ASSERT_EQ(tenx_read_eeprom_buffer(hw(), 0x700, 4, back), TENX_SUCCESS);
    EXPECT_EQ(back[0], 0x1111);
    EXPECT_EQ(back[3], 0x4444);
    EXPECT_EQ(model()->shadowRam()[0x702], 0x3333);
    EXPECT_EQ(BankWord(0, 0x700), 0xFFFF);  // the flash only changes with a commit
    // Bit 0 must be clear once the calls have returned, or the next user of the semaphore would
    // find it taken.
    EXPECT_EQ(model()->RegisterValue(0x10160) & 0x1, 0u);
    EXPECT_EQ(tenx_read_eeprom(hw(), 2048, back), TENX_ERR_EEPROM);

    // A word write past the Shadow RAM's end is no write: EEWR never shows it done, and the
    // next write of a word that is there completes.
    const std::vector<uint16_t> shadow = model()->shadowRam();
    // The two writes below are out of range on purpose, so the violation is declared as expected
    // before they happen.
    machine_.ExpectViolation("a Shadow RAM write past its end");
    for (const uint32_t word : {2048u, 0x3FFFu}) {
        // Data sits in the upper 16 bits, the word address starts at bit 2, and bit 0 starts the
        // write. Word 2048 gives 0x5A5A2001; 0x3FFF, the largest address that fits below the data,
        // gives 0x5A5AFFFD.
        tenx_write_reg(hw(), TENX_EEWR, 0x5A5Au << 16 | word << 2 | 1);
        tenx_usec_delay(1000);
        EXPECT_EQ(tenx_read_reg(hw(), TENX_EEWR) & 2, 0u) << word;
    }
    EXPECT_EQ(model()->shadowRam(), shadow);
    // The same request for a word that exists: 0x704 << 2 is 0x1C10, so the register gets
    // 0x5A5A1C11. Bit 1 must now come up as the done flag.
    tenx_write_reg(hw(), TENX_EEWR, 0x5A5Au << 16 | 0x704u << 2 | 1);
    tenx_usec_delay(1000);
    EXPECT_NE(tenx_read_reg(hw(), TENX_EEWR) & 2, 0u);
    EXPECT_EQ(model()->shadowRam()[0x704], 0x5A5A);
}

TEST_F(Yimda, ChecksumUpdateCommitsToTheOtherBankAndSurvivesAPowerCycle) {
    ASSERT_TRUE(OpenYimda());
    ASSERT_EQ(tenx_validate_eeprom_checksum(hw(), nullptr), TENX_SUCCESS);
    // Word 0x0B holds a pointer, not data; the test edits the fourth word of the section it names,
    // which the checksum covers.
    const uint16_t section = model()->shadowRam()[0x0B];
    ASSERT_EQ(tenx_write_eeprom(hw(), static_cast<uint16_t>(section + 3), 0x0BAD), TENX_SUCCESS);
    uint16_t computed = 0;
    // A mismatch still hands back the sum it worked out. The update must store that same value in
    // word 0x3F, which the check on bank 1 confirms.
    EXPECT_EQ(tenx_validate_eeprom_checksum(hw(), &computed), TENX_ERR_EEPROM_CHECKSUM);
    ASSERT_EQ(tenx_update_eeprom_checksum(hw()), TENX_SUCCESS);
    EXPECT_EQ(model()->stats().commits, 1u);
    EXPECT_EQ(model()->activeBank(), 1u);
    // A commit moves the valid mark: bank 1 gains it and bank 0 loses it, so the next load has one
    // bank to choose.
    EXPECT_TRUE(BankValid(1));
    EXPECT_FALSE(BankValid(0));
    EXPECT_EQ(BankWord(1, section + 3), 0x0BAD);
    EXPECT_EQ(BankWord(1, 0x3F), computed);

    // Reopening loads the Shadow RAM from flash again, so what is read from here on was really
    // committed.
    ASSERT_TRUE(Reopen());
    EXPECT_EQ(model()->activeBank(), 1u);
    EXPECT_TRUE(tenx_read_reg(hw(), 0x10010) & TENX_EEC_SEC1VAL);
    uint16_t word = 0;
    ASSERT_EQ(tenx_read_eeprom(hw(), static_cast<uint16_t>(section + 3), &word), TENX_SUCCESS);
    EXPECT_EQ(word, 0x0BAD);
    EXPECT_EQ(tenx_validate_eeprom_checksum(hw(), nullptr), TENX_SUCCESS);
}

TEST_F(Yimda, ResetStopsTheAdapterAndReadsItsAddresses) {
    ASSERT_TRUE(OpenYimda({{"mac", "02:7a:5c:31:00:00"}}));
    model()->SetRegister(0x3000, 0x1);  // receiving, in loop-back
    model()->SetRegister(0x8220, 0x1);
    ASSERT_EQ(tenx_reset_hw(hw()), TENX_SUCCESS);
    EXPECT_EQ(model()->stats().resets, 1u);
    EXPECT_EQ(hw()->adapter_stopped, 1);
    EXPECT_EQ(model()->RegisterValue(0x3000) & 0x1, 0u);
    // Receiving stops for the reset, and set_lben remembers that loop-back was on at that moment.
    EXPECT_EQ(hw()->mac.set_lben, 1);
    const uint8_t perm[6] = {0x02, 0x7A, 0x5C, 0x31, 0x00, 0x00};
    const uint8_t san[6] = {0x02, 0x7A, 0x5C, 0x31, 0x00, 0x10};
    EXPECT_EQ(std::memcmp(hw()->mac.perm_addr, perm, 6), 0);
    EXPECT_EQ(std::memcmp(hw()->mac.san_addr, san, 6), 0);
    // Entry 127 is set aside for the SAN address. The count of 127 covers entries 0 to 126, so
    // ordinary addresses do not reach it.
    EXPECT_EQ(hw()->mac.san_mac_rar_index, 127);
    EXPECT_EQ(hw()->mac.num_rar_entries, 127u);
    EXPECT_EQ(hw()->mac.wwnn_prefix, 0x2000);
    EXPECT_EQ(hw()->mac.wwpn_prefix, 0x1000);
    EXPECT_EQ(hw()->mac.thermal_sensor_enabled, 1);
    EXPECT_EQ(model()->RegisterValue(TENX_RXPBSIZE0), 0x60000u);
    // A master disable that did not finish asks for a second reset.
    hw()->mac.flags |= TENX_FLAGS_DOUBLE_RESET_REQUIRED;
    ASSERT_EQ(tenx_reset_hw(hw()), TENX_SUCCESS);
    // One reset from the first call and two from the flagged one make three. The flag must be gone
    // afterwards, or later calls would reset twice as well.
    EXPECT_EQ(model()->stats().resets, 3u);
    EXPECT_EQ(hw()->mac.flags & TENX_FLAGS_DOUBLE_RESET_REQUIRED, 0);
}

TEST_F(Yimda, FirstSiliconRequestsTheCommitAgainWhenTheBankBitIsSet) {
    ASSERT_TRUE(OpenYimda(nlohmann::json::object(), {}, 0));
    ASSERT_EQ(tenx_update_eeprom_checksum(hw()), TENX_SUCCESS);
    // The first commit moves from bank 0 to bank 1 and the second moves back, hence two commits
    // with bank 0 active. Revision 1 stops after one commit, in bank 1.
    EXPECT_EQ(model()->stats().commits, 2u);
    EXPECT_EQ(model()->activeBank(), 0u);
}

TEST_F(Yimda, CommitThatNeverFinishesIsATimeout) {
    ASSERT_TRUE(OpenYimda(nlohmann::json::object(), {"flash.interface-busy"}));
    const std::vector<uint8_t> before = machine_.Nvm();
    // Calls the commit directly, without the checksum step, so the error can only come from the
    // wait for the flash. The flash must be unchanged byte for byte.
    EXPECT_EQ(tenx_update_flash_Yimda(hw()), TENX_ERR_EEPROM);
    EXPECT_EQ(machine_.Nvm(), before);
}

TEST_F(Yimda, PowerCutDuringTheCommitKeepsTheOldBank) {
    ASSERT_TRUE(OpenYimda());
    std::string error;
    // Injected after the open, so that the start-up runs on healthy flash.
    ASSERT_TRUE(model()->InjectFault("flash.power-cut=2", &error)) << error;
    const uint16_t section = model()->shadowRam()[0x0B];
    // Saved before the write, which replaces this word in the Shadow RAM; the reopened adapter
    // must show the old value again.
    const uint16_t old = model()->shadowRam()[section + 3];
    ASSERT_EQ(tenx_write_eeprom(hw(), static_cast<uint16_t>(section + 3), 0x0BAD), TENX_SUCCESS);
    EXPECT_EQ(tenx_update_eeprom_checksum(hw()), TENX_ERR_EEPROM);
    // The old bank has to stay valid until the new one is complete. Giving up its mark earlier
    // would leave no bank to load after the cut.
    EXPECT_TRUE(BankValid(0));
    EXPECT_FALSE(BankValid(1));

    ASSERT_TRUE(Reopen());  // power is back
    EXPECT_EQ(model()->activeBank(), 0u);
    uint16_t word = 0;
    ASSERT_EQ(tenx_read_eeprom(hw(), static_cast<uint16_t>(section + 3), &word), TENX_SUCCESS);
    EXPECT_EQ(word, old);
    EXPECT_EQ(tenx_validate_eeprom_checksum(hw(), nullptr), TENX_SUCCESS);
    // And the next update goes through.
    ASSERT_EQ(tenx_write_eeprom(hw(), static_cast<uint16_t>(section + 3), 0x0BAD), TENX_SUCCESS);
    EXPECT_EQ(tenx_update_eeprom_checksum(hw()), TENX_SUCCESS);
    EXPECT_TRUE(BankValid(1));
}

TEST_F(Yimda, ProtectedBlocksOfTheTable) {
    ASSERT_TRUE(OpenYimda({{"mac", "02:7a:5c:31:00:00"}}));
    uint16_t count = 0;
    // With no block array the call only counts the entries whose flags match the mask. The null
    // image with length 0 makes the device's own Shadow RAM the source.
    ASSERT_EQ(tenx_get_protected_blocks(hw(), nullptr, &count, 0xFFFFFFFF, nullptr, 0),
              TENX_SUCCESS);
    EXPECT_EQ(count, 20);
    ASSERT_EQ(tenx_get_protected_blocks(hw(), nullptr, &count, 0x10, nullptr, 0), TENX_SUCCESS);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(tenx_get_protected_blocks(hw(), nullptr, nullptr, 0x10, nullptr, 0),
              TENX_ERR_INVALID_ARGUMENT);

    tenx_protected_block blocks[20];
    // The count carries the array's capacity in and the number of entries out. Room for 19 of 20
    // entries is an error, not a shortened list.
    count = 19;
    EXPECT_EQ(tenx_get_protected_blocks(hw(), blocks, &count, 0xFFFFFFFF, nullptr, 0),
              TENX_ERR_NO_SPACE);
    // Set again before the retry because the call also writes this variable.
    count = 20;
    ASSERT_EQ(tenx_get_protected_blocks(hw(), blocks, &count, 0xFFFFFFFF, nullptr, 0),
              TENX_SUCCESS);
    EXPECT_EQ(blocks[4].size, 16u);  // LAN core section: its length word and 15 words
    EXPECT_EQ(blocks[6].size, 8u);   // option-ROM block: 16 bytes
    EXPECT_EQ(blocks[19].size, 8u);  // length in bytes in the high byte: 16 bytes

    // These vectors own the memory the blocks point to. They must outlive the blocks and not be
    // resized after data() is taken.
    std::vector<std::vector<uint16_t>> data(20);
    for (uint16_t i = 0; i < count; ++i) {
        data[i].assign(blocks[i].size, 0);
        blocks[i].data = data[i].data();
    }
    ASSERT_EQ(tenx_read_protected_blocks(hw(), blocks, count, nullptr, 0), TENX_SUCCESS);
    EXPECT_EQ(data[2][0], 0x7A02);  // the MAC address, byte 0 in the low byte
    EXPECT_EQ(data[2][2], 0x0000);

    // A new image from the factory of another adapter keeps this adapter's data.
    sim::dev::tenx::NvmLayout layout{TENX_MAC_YIMDA, sim::dev::tenx::ChecksumRule::kYimda, 2048,
                                     true, kBank};
    sim::dev::tenx::NvmContent other;
    // Differs from this adapter's address in the last three bytes, so a merge that did nothing
    // would show.
    other.mac = {0x02, 0x7A, 0x5C, 0x99, 0x99, 0x99};
    std::vector<uint16_t> image = sim::dev::tenx::MakeNvmWords(layout, other);
    // Word 0x09 of the image points to its section with the MAC address; the merge is checked
    // through this pointer.
    const uint16_t core0 = image[0x09];
    image[image[0x07] + 1] = 0xFEFF;  // outside the mask the device's bits win
    ASSERT_EQ(tenx_write_protected_blocks(hw(), blocks, count, image.data(),
                                          static_cast<uint32_t>(image.size())),
              TENX_SUCCESS);
    EXPECT_EQ(image[core0 + 1], 0x7A02);
    // Bytes 2 and 3 of this adapter's address, 5C and 31, low byte first. Before the merge the
    // image held 0x995C here.
    EXPECT_EQ(image[core0 + 2], 0x315C);
    EXPECT_EQ(image[image[0x07] + 1], model()->shadowRam()[model()->shadowRam()[0x07] + 1]);

    // A block whose pointer is empty has no size and cannot be merged.
    uint16_t one = 0;
    tenx_protected_block empty{0x26, 0x200, 1, 0, 0, 0xFFFF, &one};
    EXPECT_EQ(tenx_get_protected_block_size(hw(), &empty, nullptr, 0), TENX_SUCCESS);
    EXPECT_EQ(empty.size, 0u);
    // A size is forced in so that the write reaches the empty pointer instead of having no words
    // to handle.
    empty.size = 1;
    EXPECT_EQ(tenx_write_protected_blocks(hw(), &empty, 1, nullptr, 0), TENX_ERR_EEPROM);
    empty.data = nullptr;
    EXPECT_EQ(tenx_read_protected_blocks(hw(), &empty, 1, nullptr, 0), TENX_ERR_INVALID_ARGUMENT);
}

TEST_F(Yimda, NvmVersionWords) {
    ASSERT_TRUE(OpenYimda({{"etrack", "0x80123456"}}));
    tenx_nvm_version v;
    tenx_get_nvm_version(hw(), &v);
    EXPECT_EQ(v.etrack_id, 0x80123456u);
    EXPECT_EQ(v.version_major, 2);
    EXPECT_EQ(v.version_minor, 0x13);
    EXPECT_EQ(v.version_id, 4);
    EXPECT_EQ(v.version2_major, 1);
    EXPECT_EQ(v.version2_minor, 0x00);
    EXPECT_EQ(v.version2_id, 7);
    EXPECT_EQ(v.version3_major, 5);
    EXPECT_EQ(v.version3_minor, 3);
    EXPECT_EQ(v.version_word_2a, 0x0203);
    EXPECT_EQ(v.phy_fw_major, 0x01);
    EXPECT_EQ(v.phy_fw_minor, 0x04);
    EXPECT_EQ(v.oprom_valid, 1);
    EXPECT_EQ(v.oprom_major, 0x01);
    EXPECT_EQ(v.oprom_build, 0x1203);
    EXPECT_EQ(v.oprom_patch, 0x04);
    // The halves change places when the second word has bit 15 set.
    ASSERT_EQ(tenx_write_eeprom(hw(), 0x2D, 0x1234), TENX_SUCCESS);
    // Bit 15 of 0x8765 is set, so this word becomes the upper half and 0x1234 the lower one. With
    // the bit clear, the word at 0x2D would be the upper half.
    ASSERT_EQ(tenx_write_eeprom(hw(), 0x2E, 0x8765), TENX_SUCCESS);
    tenx_get_nvm_version(hw(), &v);
    EXPECT_EQ(v.etrack_id, 0x87651234u);
}

TEST_F(Yimda, ThermalSensorBehindThePhy) {
    ASSERT_TRUE(OpenYimda());
    EXPECT_EQ(tenx_get_thermal_sensor_data(hw()), TENX_ERR_NO_THERMAL_SENSOR);
    hw()->mac.thermal_sensor_enabled = 1;  // the reset reads it from FWSM
    // Sets up the sensor's location and its thresholds (0x5A is 90, 0x69 is 105); the data call
    // after it fills in the temperature.
    ASSERT_EQ(tenx_init_thermal_sensor_thresh(hw()), TENX_SUCCESS);
    ASSERT_EQ(tenx_get_thermal_sensor_data(hw()), TENX_SUCCESS);
    EXPECT_EQ(hw()->mac.thermal_sensor_data[0].location, 1);
    EXPECT_EQ(hw()->mac.thermal_sensor_data[0].temp, 0x30);
    EXPECT_EQ(hw()->mac.thermal_sensor_data[0].caution_thresh, 0x5A);
    EXPECT_EQ(hw()->mac.thermal_sensor_data[0].max_op_thresh, 0x69);
    Close();
    ASSERT_TRUE(OpenYimda({{"port", 1}}));
    // The flag is set here too, so the refusal comes from being port 1 and not from a missing
    // sensor.
    hw()->mac.thermal_sensor_enabled = 1;
    EXPECT_EQ(tenx_get_thermal_sensor_data(hw()), TENX_NOT_IMPLEMENTED);
}

TEST_F(Yimda, LedBlinkForcesTheLinkWhileItIsDown) {
    ASSERT_TRUE(OpenYimda());
    // LED numbers run from 0 to 3, so 4 is the first one refused.
    EXPECT_EQ(tenx_blink_led_start(hw(), 4), TENX_ERR_PARAM);
    ASSERT_EQ(tenx_blink_led_start(hw(), 1), TENX_SUCCESS);
    // LED 1 owns the second byte of the register. The mask takes its mode (bits 8 to 11) and its
    // blink bit (15): blinking gives mode 0 with blink set, stopping gives mode 4 with blink
    // clear.
    EXPECT_EQ(model()->RegisterValue(TENX_LEDCTL) & 0x8F00, 0x8000u);
    // No link was configured, so the start also forces one through these MACC bits. The stop must
    // clear them all, or the port would stay forced.
    EXPECT_EQ(model()->RegisterValue(TENX_MACC) & 0x70001, 0x70001u);
    ASSERT_EQ(tenx_blink_led_stop(hw(), 1), TENX_SUCCESS);
    EXPECT_EQ(model()->RegisterValue(TENX_LEDCTL) & 0x8F00, 0x0400u);
    EXPECT_EQ(model()->RegisterValue(TENX_MACC) & 0x70001, 0u);
}

}  // namespace
}  // namespace tenxtest
