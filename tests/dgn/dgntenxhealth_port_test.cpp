// The 10 GbE DMA coalescing and ECC tests on a port of the simulated 10 GbE controller in this
// process, where the model's registers can be read afterwards: whatever the outcome, each puts
// back the switches it turned.
#include <gtest/gtest.h>

#include <memory>

#include "dgn/src/dgn.h"
#include "pax/adapters/module3/tenx_diag.h"
#include "pax/adapters/module3/tenx_health_diag.h"
#include "tests/pax/module3/tenx_module_fixture.h"

namespace {

constexpr uint32_t kDmacControl = 0x2400;
constexpr uint32_t kEccSwitches[] = {0x3F70, 0xCF70};

class TenxHealthPort : public tenxtest::TenxModuleTest {
  protected:
    bool OpenYorva(const std::vector<std::string>& faults) {
        tenxtest::PortSpec spec;
        spec.model = "tenx-yorva";
        spec.params = {{"link", {{"up", true}, {"speed", "10G"}}}};
        spec.faults = faults;
        return Open(spec, tenxtest::kUpdateFlags | PAX_INIT_TRANSMIT_RECEIVE);
    }
    uint32_t Register(uint32_t offset) const {
        uint32_t v = 0;
        EXPECT_EQ(PaxReadMacRegister32(handle(), offset, &v), PAX_SUCCESS);
        return v;
    }
    std::unique_ptr<DGN_ADAPTER_NODE> Node() const {
        auto node = std::make_unique<DGN_ADAPTER_NODE>();
        node->AdapterHandle = handle();
        EXPECT_EQ(_DgnTenxInitializeFunctionTable(node.get()), PAX_SUCCESS);
        return node;
    }
};

TEST_F(TenxHealthPort, TheDmaCoalescingTestPutsBackTheControl) {
    ASSERT_TRUE(OpenYorva({}));
    ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteMacRegister32(handle(), kDmacControl, 0x00000002), PAX_SUCCESS);
    EXPECT_EQ(_DgnTenxTestDmac(Node().get()), PAX_SUCCESS);
    EXPECT_EQ(Register(kDmacControl), 0x00000002u);
}

TEST_F(TenxHealthPort, TheEccTestPutsBackTheSwitches) {
    const struct {
        const char* name;
        std::vector<std::string> faults;
        PaxStatus status;
    } kCases[] = {
        {"passes", {}, PAX_SUCCESS},
        // Fails with the check switched on.
        {"fails", {"fifo.no-ecc"}, 0xC86B8009u},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(OpenYorva(c.faults));
        uint32_t result = 0;
        EXPECT_EQ(_DgnTenxTestFifoEcc(Node().get(), &result), c.status);
        for (uint32_t offset : kEccSwitches) EXPECT_EQ(Register(offset), 0u) << offset;
        Close();
    }
}

}  // namespace
