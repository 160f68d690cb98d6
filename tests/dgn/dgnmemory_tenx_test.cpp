// The 10 GbE firmware registers' auto-load check on the embedded Yorva parts (MAC type 0x30005),
// which the example machine does not have: it passes when the firmware is valid and has started
// once, and fails on an invalid firmware or one that never started.
#include <gtest/gtest.h>

#include <memory>

#include "dgn/src/dgn.h"
#include "pax/adapters/module3/tenx_memory_diag.h"
#include "tests/pax/module3/tenx_module_fixture.h"

namespace {

class TenxAutoload : public tenxtest::TenxModuleTest {};

TEST_F(TenxAutoload, TheFirmwareRegistersMustShowAValidFirmwareStartedOnce) {
    const struct {
        const char* model;
        nlohmann::json params;
        PaxStatus result;
    } kCases[] = {
        {"tenx-yorvaem-x", nlohmann::json::object(), PAX_SUCCESS},
        {"tenx-yorvaem-x", {{"firmware_valid", false}}, 0xC86B8001u},
        {"tenx-yorvaem-x", {{"firmware", false}}, 0xC86B8001u},
        {"tenx-yorva", nlohmann::json::object(), 0xC86B8014u},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.model + (" " + c.params.dump()));
        tenxtest::PortSpec spec;
        spec.model = c.model;
        spec.params = c.params;
        ASSERT_TRUE(Open(spec));
        auto node = std::make_unique<DGN_ADAPTER_NODE>();
        node->AdapterHandle = handle();
        uint32_t cancel = 0;
        EXPECT_EQ(_DgnTenxTestNvmAutoload(node.get(), &cancel), c.result);
        Close();
    }
}

}  // namespace
