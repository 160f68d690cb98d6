// The hardware-health tests on ports of the simulated gigabit controller in this process, where
// the model's registers can be read afterwards: whatever the outcome, the thermal test leaves the
// alarm thresholds as it found them and the override off, and the DMA coalescing test leaves
// coalescing as it found it.
#include <gtest/gtest.h>

#include <memory>

#include "dgn/src/dgn.h"
#include "dgn/src/dgnfunctiontable.h"
#include "pax/adapters/module0/gbm_health_diag.h"
#include "tests/pax/module0/gbmfixture.h"

namespace {

constexpr uint32_t kThresholds[] = {0x8104, 0x8108, 0x810C};
constexpr uint32_t kOverride = 0x811C;
constexpr uint32_t kDmacControl = 0x2508;

class HealthPortTests : public gbmtest::GbmFixture {
  protected:
    uint32_t Register(uint32_t offset) const {
        uint32_t v = 0;
        EXPECT_EQ(PaxReadMacRegister32(handle(), offset, &v), PAX_SUCCESS);
        return v;
    }
    std::unique_ptr<DGN_ADAPTER_NODE> Node() const {
        auto node = std::make_unique<DGN_ADAPTER_NODE>();
        node->AdapterHandle = handle();
        EXPECT_EQ(_DgnGbmInitializeFunctionTable(node.get()), PAX_SUCCESS);
        return node;
    }
};

TEST_F(HealthPortTests, TheThermalTestPutsBackThresholdsAndOverride) {
    struct Case {
        const char* name;
        nlohmann::json thermal;
        PaxStatus status;
    };
    const Case cases[] = {
        {"passes", nlohmann::json::object(), PAX_SUCCESS},
        {"fails in the ramp", {{"ignores_hysteresis", true}}, 0xC86B8021u},
        {"overheated", {{"temperature", 95}}, 0xC86B8019u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(OpenPort({.macType = 65}, {}, {}, PAX_INIT_EEPROM, 0, {{"thermal", c.thermal}}),
                  PAX_SUCCESS);
        uint32_t before[3];
        for (int i = 0; i < 3; ++i) {
            // Thresholds of the board's own, not the test's.
            ASSERT_EQ(PaxWriteMacRegister32(handle(), kThresholds[i], 0x00050050u + i),
                      PAX_SUCCESS);
            before[i] = Register(kThresholds[i]);
        }
        EXPECT_EQ(_DgnGbmTestOverheatingAlarms(Node().get()), c.status);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Register(kThresholds[i]), before[i]) << i;
        EXPECT_EQ(Register(kOverride) & 0x80000000u, 0u);
        Close();
    }
}

TEST_F(HealthPortTests, TheDmaCoalescingTestPutsBackTheControl) {
    ASSERT_EQ(OpenPort({.macType = 68, .flash = "mx-25l-family-2m"}, {}, {},
                       PAX_INIT_TRANSMIT_RECEIVE | PAX_INIT_EEPROM),
              PAX_SUCCESS);
    ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteMacRegister32(handle(), kDmacControl, 0x00000002), PAX_SUCCESS);
    EXPECT_EQ(_DgnSabriTestDmac(Node().get()), PAX_SUCCESS);
    EXPECT_EQ(Register(kDmacControl), 0x00000002u);
}

}  // namespace
