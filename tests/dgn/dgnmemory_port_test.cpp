// The 1 GbE pattern register test of the MAC ids below 60, on ports of the simulated gigabit
// controller: the general row set and the LAN-on-motherboard one pass on a sound port, and a stuck
// bit fails them at its register.
#include <gtest/gtest.h>

#include <memory>

#include "dgn/src/dgn.h"
#include "pax/adapters/module0/gbm_memory_diag.h"
#include "tests/pax/module0/gbmfixture.h"

namespace {

class PatternRegisters : public gbmtest::GbmFixture {};

TEST_F(PatternRegisters, EachRowSetPassesAndAStuckBitFailsAtItsRegister) {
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

}  // namespace
