// The 40 GbE tests that no test slot reaches, on a port of the 40 GbE model: the NVM auto-load
// check after a global reset (the model loads the registers of the image's auto-load module; up to
// 24 registers that do not hold their value are tolerated, one more fails) and the admin queue's
// loopback test.
#include <gtest/gtest.h>

#include <string>

#include "dgn/src/dgn.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/adapters/module5/fty_memory_diag.h"
#include "platform/sim/devices/fty/fty_nvm_image.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace {

class FtyMemory : public ftytest::FtyFixture {
  protected:
    PaxStatus OpenWith(nlohmann::json params, std::vector<std::string> faults = {}) {
        ftytest::Adapter adapter;
        adapter.params = std::move(params);
        adapter.faults = std::move(faults);
        adapter.openFlags = ftytest::kUpdateOpenFlags;
        const PaxStatus status = Open(adapter);
        node_.AdapterHandle = handle();
        return status;
    }
    DGN_ADAPTER_NODE node_{};
};

TEST_F(FtyMemory, AGlobalResetLoadsTheAutoLoadModuleAndMoreThan24RegistersAstrayFailTheCheck) {
    const struct {
        uint32_t stuck;  // registers of the module's block whose low bit reads 0
        PaxStatus result;
    } kCases[] = {{0, PAX_SUCCESS}, {24, PAX_SUCCESS}, {25, 0xC86B8032u}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.stuck);
        nlohmann::json stuck = nlohmann::json::object();
        for (uint32_t k = 0; k < c.stuck; ++k)
            stuck[std::to_string(sim::dev::fty::kAutoLoadBlockRegister + 4 * k)] = "0x1";
        ASSERT_EQ(OpenWith({{"stuck_bits", stuck}}), PAX_SUCCESS);
        EXPECT_EQ(_DgnFtyTestResetAndCheckNvmAutoLoad(&node_), c.result);
        Close();
    }
    // No reset type but the global and the core one has a module to check.
    ASSERT_EQ(OpenWith(nlohmann::json::object()), PAX_SUCCESS);
    EXPECT_EQ(_DgnFtyVerifyNvmAutoLoad(handle(), PAX_FTY_RESET_EMP), 1u);
}

TEST_F(FtyMemory, TheAdminQueueTestPassesAndFailsOnAFirmwareThatRefusesCommands) {
    ASSERT_EQ(OpenWith(nlohmann::json::object()), PAX_SUCCESS);
    EXPECT_EQ(_DgnFtyTestAdminQueue(&node_), PAX_SUCCESS);
    Close();
    ASSERT_EQ(OpenWith(nlohmann::json::object()), PAX_SUCCESS);
    ASSERT_TRUE(InjectFault("firmware.refuse-command"));
    EXPECT_EQ(_DgnFtyTestAdminQueue(&node_), 0xC86A0A02u);
}

}  // namespace
