// The chip code's self-tests on the model: the register table on a healthy part and on one with
// a bit that cannot be set, the Shadow RAM test, and the loopback switch through the firmware.
#include "chipcode/fty/fty_diag.h"

#include <gtest/gtest.h>

#include <vector>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_common.h"
#include "chipcode/fty/fty_nvm.h"
#include "chipcode/fty/fty_register.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace {

using ftytest::Adapter;
using ftytest::FtyFixture;

class SelfTest : public FtyFixture {
  protected:
    // Opens, starts the chip code and learns the device's capabilities.
    void Start(const Adapter& adapter = {}) {
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
        std::vector<uint8_t> buffer(FTY_CAPABILITY_BUFFER);
        uint16_t size = 0;
        ASSERT_EQ(fty_aq_query_capabilities(hw(), buffer.data(), FTY_CAPABILITY_BUFFER, &size,
                                            FTY_AQC_QUERY_DEV_CAPS, nullptr),
                  FTY_SUCCESS);
    }
    void WriteWord(uint16_t offset, uint16_t value) {
        ASSERT_EQ(fty_acquire_nvm(hw(), FTY_RESOURCE_WRITE), FTY_SUCCESS);
        ASSERT_EQ(__fty_write_nvm_word(hw(), offset, &value), FTY_SUCCESS);
        fty_release_nvm(hw());
    }
};

TEST_F(SelfTest, RegisterTablePassesOnAHealthyPartAndKeepsTheValues) {
    Start();
    // The counts that come from the capabilities.
    ASSERT_NE(hw()->dev_caps.tx_qp, 0u);
    EXPECT_EQ(fty_diag_row_count(hw(), FTY_REGISTER_TEST_TABLE[0]), hw()->dev_caps.tx_qp);
    EXPECT_EQ(fty_diag_row_count(hw(), FTY_REGISTER_TEST_TABLE[2]), hw()->dev_caps.msix_count - 1);
    EXPECT_EQ(fty_diag_row_count(hw(), FTY_REGISTER_TEST_TABLE[1]), 3u);
    fty_wr32(hw(), 0x38080, 0x123);
    fty_wr32(hw(), 0x104000 + 4 * (hw()->dev_caps.tx_qp - 1), 0x0ABC);
    EXPECT_EQ(fty_diag_register_table_test(hw()), FTY_SUCCESS);
    EXPECT_EQ(fty_rd32(hw(), 0x38080), 0x123u);
    EXPECT_EQ(fty_rd32(hw(), 0x104000 + 4 * (hw()->dev_caps.tx_qp - 1)), 0x0ABCu);
    EXPECT_EQ(fty_diag_firmware_test(hw()), FTY_SUCCESS);
}

// Bit 2 of the second row's second register cannot be set: the second pattern (0x5A5 under the
// mask) fails there, the register is left with what that pattern wrote, and the rows after it
// are not touched.
TEST_F(SelfTest, RegisterTableFailsAtTheFirstStuckBit) {
    Adapter adapter;
    adapter.params["stuck_bits"] = {{"0x38080", "0x4"}};
    Start(adapter);
    EXPECT_EQ(fty_diag_register_table_test(hw()), FTY_ERR_SELF_TEST);
    EXPECT_EQ(fty_rd32(hw(), 0x38080), 0x5A5u & ~0x4u);
    EXPECT_FALSE(model()->RegisterWritten(0x38100));
    EXPECT_FALSE(model()->RegisterWritten(0x30000));
    EXPECT_EQ(fty_diag_register_patterns(hw(), 0x38080, 0xFFFFFFFB), FTY_SUCCESS);
}

TEST_F(SelfTest, ShadowRamControlWordAndChecksum) {
    Start();
    EXPECT_EQ(fty_diag_nvm_test(hw()), FTY_SUCCESS);
    // A word the checksum covers changed without the checksum: the checksum's own status.
    WriteWord(0x40, 0x1234);
    EXPECT_EQ(fty_diag_nvm_test(hw()), FTY_ERR_NVM_CHECKSUM);
    ASSERT_EQ(fty_acquire_nvm(hw(), FTY_RESOURCE_WRITE), FTY_SUCCESS);
    ASSERT_EQ(fty_update_nvm_checksum(hw()), FTY_SUCCESS);
    fty_release_nvm(hw());
    EXPECT_EQ(fty_diag_nvm_test(hw()), FTY_SUCCESS);
    ftytest::Wait(2000);  // the firmware dumps the Shadow RAM into the other bank
    // A control word whose bits 7:6 are not 01 fails before any checksum is worked out.
    WriteWord(0, 0x0080);
    EXPECT_EQ(fty_diag_nvm_test(hw()), FTY_ERR_SELF_TEST);
}

TEST_F(SelfTest, LoopbackModeThroughTheFirmware) {
    Start();
    ASSERT_EQ(fty_diag_loopback_mode(hw(), 4), FTY_SUCCESS);
    ASSERT_EQ(fty_aq_get_link_info(hw(), false, nullptr, nullptr), FTY_SUCCESS);
    EXPECT_EQ(hw()->link.loopback, 4);
    ASSERT_TRUE(InjectFault("firmware.refuse-command"));
    EXPECT_EQ(fty_diag_loopback_mode(hw(), 0), FTY_ERR_SELF_TEST);
}

}  // namespace
