// The 10 GbE firmware registers' auto-load check on the embedded Yorva parts (MAC type 0x30005),
// which the example machine does not have: it passes when the firmware is valid and has started
// once, and fails on an invalid firmware or one that never started. And the bank the Shadow RAM
// tests keep, on a Yimda port whose bank select is a register bit.
#include <gtest/gtest.h>

#include <memory>

#include "chipcode/tenx/tenx_yimda.h"
#include "dgn/src/dgn.h"
#include "dgn/src/dgnregisters.h"
#include "pax/adapters/module3/tenx_flash.h"
#include "pax/adapters/module3/tenx_i.h"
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

// A commit of the Shadow RAM writes the bank the port does not boot from and moves the port to
// it (EEC's bank bit). After one commit the port boots from the bank the test kept a copy of:
// that bank stays as the commit wrote it, the Shadow RAM the port runs, where the copy (an erased
// bank) would leave it nothing to boot; after two the port is back and the copy is given back.
class TenxShadowRamBanks : public tenxtest::TenxModuleTest {};

TEST_F(TenxShadowRamBanks, TheKeptBankStaysAsTheCommitWroteItWhileThePortBootsFromIt) {
    for (const int commits : {1, 2}) {
        SCOPED_TRACE(std::to_string(commits) + " commits");
        ASSERT_TRUE(Open(tenxtest::PortSpec{}));
        uint32_t size = 0;
        ASSERT_EQ(PaxGetFlashModuleSize(handle(), PAX_TENX_MODULE_SHADOW_RAM, &size), PAX_SUCCESS);
        // The bank the port boots from, as the Shadow RAM test reads it.
        const auto boot = [](PaxAdapterHandle h) -> uint32_t {
            uint32_t eec = 0;
            PaxReadMacRegister32(h, TENX_MVALS(_PaxTenxHw(h), TENX_MVALS_EEC), &eec);
            return (eec & TENX_EEC_SEC1VAL) != 0 ? 1 : 0;
        };
        const DGN_NVM_BANKS banks{0, size, boot, nullptr};
        const uint32_t first = boot(handle());
        const std::vector<uint8_t> found = Nvm();
        DGN_KEPT_BANK kept{};
        ASSERT_EQ(_DgnKeepOtherNvmBank(handle(), &banks, &kept), PAX_SUCCESS);
        ASSERT_EQ(kept.Size, size) << "the family lets software write the bank back";
        for (int i = 0; i < commits; ++i) ASSERT_EQ(tenx_update_flash_Yimda(hw()), 0);
        ASSERT_EQ(boot(handle()), commits == 1 ? 1 - first : first);
        const std::vector<uint8_t> committed = Nvm();
        const size_t other = (1 - first) * size;
        ASSERT_NE(std::vector<uint8_t>(committed.begin() + other, committed.begin() + other + size),
                  std::vector<uint8_t>(found.begin() + other, found.begin() + other + size))
            << "the commit wrote the other bank";

        EXPECT_EQ(_DgnPutOtherNvmBankBack(handle(), &kept), PAX_SUCCESS);
        EXPECT_EQ(boot(handle()), commits == 1 ? 1 - first : first);
        EXPECT_TRUE(Nvm() == (commits == 1 ? committed : found))
            << (commits == 1 ? "the bank the port boots from was written" : "a byte changed");
        Close();
    }
}

}  // namespace
