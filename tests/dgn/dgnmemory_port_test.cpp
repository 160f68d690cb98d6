// 1 GbE tests on ports of the simulated gigabit controller of MAC ids the example machine does not
// have: the pattern register test below MAC id 60 (the general row set and the LAN-on-motherboard
// one pass on a sound port, a stuck bit fails them at its register) and the LAN-on-motherboard
// EEPROM test with its write test.
#include <gtest/gtest.h>

#include <memory>

#include "dgn/src/dgn.h"
#include "pax/adapters/module0/gbm_memory_diag.h"
#include "tests/pax/module0/gbmfixture.h"

namespace {

class GigabitPortTests : public gbmtest::GbmFixture {};

TEST_F(GigabitPortTests, EachRowSetPassesAndAStuckBitFailsAtItsRegister) {
    const struct {
        uint32_t macType;
        const char* part;
        uint32_t stuck;    // a register of the MAC id's row set
        const char* bits;  // bits of it that the row writes and compares
    } kCases[] = {{13, "25160", 0x2820, "0x100"}, {52, "25160", 0x2818, "0x100"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.macType);
        for (const bool stuck : {false, true}) {
            nlohmann::json params = {{"phy", {{"kind", "m88-gen2"}}}};
            if (stuck) params["stuck_bits"] = {{std::to_string(c.stuck), c.bits}};
            ASSERT_EQ(
                OpenPort(
                    {.macType = c.macType, .part = c.part, .interface = gbmtest::Interface::kNone},
                    {}, {}, PAX_INIT_TRANSMIT_RECEIVE | PAX_INIT_EEPROM, 0, params),
                PAX_SUCCESS);
            auto node = std::make_unique<DGN_ADAPTER_NODE>();
            node->AdapterHandle = handle();
            uint32_t failing = 0;
            uint32_t cancel = 0;
            const PaxStatus status = _DgnGbmTestRegisters(node.get(), &failing, &cancel);
            if (stuck) {
                EXPECT_EQ(status, 0xC86B8001u);
                EXPECT_EQ(failing, c.stuck);
            } else {
                EXPECT_EQ(status, PAX_SUCCESS);
                EXPECT_EQ(failing, 0xFFFFFFFFu);
            }
            Close();
        }
    }
}

// On the LAN-on-motherboard parts the EEPROM test ends with a write test, which updates the
// checksum; it must not hide a checksum that was wrong before it ran.
TEST_F(GigabitPortTests, AWrongChecksumFailsTheLanOnMotherboardEepromTestThoughItsWriteTestPasses) {
    ASSERT_EQ(
        OpenPort({.macType = 52, .flash = "mx-25l-family-2m"}, {}, {},
                 PAX_INIT_TRANSMIT_RECEIVE | PAX_INIT_EEPROM, 0, {{"phy", {{"kind", "m88-gen2"}}}}),
        PAX_SUCCESS);
    auto node = std::make_unique<DGN_ADAPTER_NODE>();
    node->AdapterHandle = handle();
    EXPECT_EQ(_DgnGbmTestEeprom(node.get()), PAX_SUCCESS);
    uint16_t word = 0;
    ASSERT_EQ(PaxReadEeprom16(handle(), 3, &word), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteEeprom16(handle(), 3, static_cast<uint16_t>(word ^ 1)), PAX_SUCCESS);
    EXPECT_EQ(_DgnGbmTestEeprom(node.get()), 0xC86B8006u);
    // The write test put word 0x30 back.
    EXPECT_EQ(_DgnGbmTestEepromWrite(node.get()), PAX_SUCCESS);
}

}  // namespace
