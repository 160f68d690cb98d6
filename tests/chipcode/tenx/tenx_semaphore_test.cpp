// Sharing the controller with other drivers and the firmware: the software semaphore, the
// generic and the Yimda software/firmware sync, and what each does when the other side never
// lets go. The generic sync never takes the firmware's resource bits; the Yimda sync takes a
// resource over whose firmware bits stay set past its rounds; stale software bits are freed.
#include <gtest/gtest.h>

#include <limits>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_yimda.h"
#include "pax/src/paxdebug.h"
#include "platform/sim/clock.h"
#include "platform/win/debugout.h"
#include "tests/chipcode/tenx/tenx_fixture.h"

namespace tenxtest {
namespace {

constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kMs = 1'000'000;
constexpr uint32_t kSwfwSync = 0x10160;

class Semaphores : public TenxFixture {
  protected:
    bool OpenModel(const char* model, const ModuleOptions& options = {}) {
        PortSpec spec;
        spec.model = model;
        return Open(spec, options);
    }
    uint32_t Sync() { return model()->RegisterValue(model()->profile().swfwSync); }
};

TEST_F(Semaphores, SmbiLeftByAnotherDriverIsFreedAfterTheFirstPhase) {
    ASSERT_TRUE(OpenModel("tenx-tarke"));
    model()->HoldSmbi(kForever);
    machine_.ExpectViolation("SMBI cleared while another driver held it");
    EXPECT_EQ(tenx_get_eeprom_semaphore(hw()), TENX_SUCCESS);
    EXPECT_EQ(model()->stats().smbiForced, 1u);
    tenx_release_eeprom_semaphore(hw());
    EXPECT_EQ(model()->RegisterValue(0x10140) & 0x3, 0u);
}

TEST_F(Semaphores, FirmwareHoldingSwesmbiFailsTheSemaphoreAndTheSync) {
    ASSERT_TRUE(OpenModel("tenx-tarke"));
    model()->HoldSwesmbi(kForever);
    EXPECT_EQ(tenx_get_eeprom_semaphore(hw()), TENX_ERR_EEPROM);
    EXPECT_EQ(model()->RegisterValue(0x10140) & 0x1, 0u);  // SMBI given back
    EXPECT_EQ(tenx_acquire_swfw_semaphore(hw(), TENX_GSSR_EEP_SM), TENX_ERR_SWFW_SYNC);
}

// The firmware's bit stays the firmware's: after a second of waiting the acquire fails, and the
// next one does too, for as long as the firmware holds the resource.
TEST_F(Semaphores, GenericSyncNeverTakesAResourceFromTheFirmware) {
    ASSERT_TRUE(OpenModel("tenx-tarke"));
    model()->HoldSync(0x20, kForever);
    const uint64_t start = sim::Clock::NowNs();
    EXPECT_EQ(tenx_acquire_swfw_semaphore(hw(), TENX_GSSR_EEP_SM), TENX_ERR_SWFW_SYNC);
    EXPECT_GE(sim::Clock::NowNs() - start, 1000 * kMs);
    EXPECT_EQ(tenx_acquire_swfw_semaphore(hw(), TENX_GSSR_EEP_SM), TENX_ERR_SWFW_SYNC);
    EXPECT_EQ(Sync() & 0x21, 0x20u);
    EXPECT_EQ(model()->stats().firmwareBitsCleared, 0u);
    EXPECT_EQ(model()->stats().takenWhileFirmwareHeld, 0u);
    // The bit-banged EEPROM waits for the same resource.
    uint16_t word = 0;
    EXPECT_EQ(tenx_write_eeprom(hw(), 0x3F0, word), TENX_ERR_SWFW_SYNC);
}

TEST_F(Semaphores, ResourceTheFirmwareGivesBackIsTaken) {
    ASSERT_TRUE(OpenModel("tenx-tarke"));
    model()->HoldSync(0x20, 300 * kMs);
    const uint64_t start = sim::Clock::NowNs();
    EXPECT_EQ(tenx_acquire_swfw_semaphore(hw(), TENX_GSSR_EEP_SM), TENX_SUCCESS);
    EXPECT_GE(sim::Clock::NowNs() - start, 300 * kMs);
    EXPECT_EQ(Sync() & 0x21, 0x01u);
    tenx_release_swfw_semaphore(hw(), TENX_GSSR_EEP_SM);
    EXPECT_EQ(Sync() & 0x21, 0u);
}

TEST_F(Semaphores, StaleSoftwareBitIsFreedForTheNextAcquire) {
    ASSERT_TRUE(OpenModel("tenx-tarke"));
    model()->SetSyncBits(0x1);
    EXPECT_EQ(tenx_acquire_swfw_semaphore(hw(), TENX_GSSR_EEP_SM), TENX_ERR_SWFW_SYNC);
    EXPECT_EQ(Sync() & 0x1, 0u);
    EXPECT_EQ(tenx_acquire_swfw_semaphore(hw(), TENX_GSSR_EEP_SM), TENX_SUCCESS);
}

TEST_F(Semaphores, SkippedSemaphoresNeverTouchTheSemaphoreRegister) {
    ModuleOptions options;
    options.skipSemaphores = 1;
    ASSERT_TRUE(OpenModel("tenx-tarke", options));
    const uint64_t before = model()->stats().swsmAccesses;
    EXPECT_EQ(tenx_acquire_swfw_semaphore(hw(), TENX_GSSR_EEP_SM), TENX_SUCCESS);
    EXPECT_EQ(Sync() & 0x1, 0x1u);
    tenx_release_swfw_semaphore(hw(), TENX_GSSR_EEP_SM);
    EXPECT_EQ(model()->stats().swsmAccesses, before);
}

// Firmware bits still set after the 200 rounds are taken as stuck: the acquire takes the
// resource over (the warning says so), so an EEPROM whose firmware stopped holding it is usable
// again. A firmware that lets go in time is waited for and never overridden.
TEST_F(Semaphores, YimdaSyncTakesOverAResourceTheFirmwareNeverReleases) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    win::DebugOutputCapture debug;
    PaxSetDebugMask(PAX_DEBUG_SHARED_CODE);
    model()->HoldSync(0x20, 3000 * kMs);
    machine_.ExpectViolation("SW_FW_SYNC: a resource taken while the firmware held it");
    const uint64_t start = sim::Clock::NowNs();
    uint16_t word = 0;
    EXPECT_EQ(tenx_read_eeprom(hw(), 0, &word), TENX_SUCCESS);
    EXPECT_GE(sim::Clock::NowNs() - start, 200 * 5 * kMs);
    EXPECT_EQ(model()->stats().takenWhileFirmwareHeld, 1u);
    EXPECT_EQ(model()->stats().firmwareBitsCleared, 0u);  // the firmware's bit is left set
    EXPECT_NE(debug.Text().find("Warning: firmware or hardware did not release resource 0x1 "
                                "after 200 tries; taking it over"),
              std::string::npos)
        << debug.Text();
    EXPECT_EQ(Sync() & 0x1, 0u);  // and released after the read

    tenx_msec_delay(3000);
    model()->HoldSync(0x20, 100 * kMs);
    EXPECT_EQ(tenx_read_eeprom(hw(), 0, &word), TENX_SUCCESS);
    EXPECT_EQ(model()->stats().takenWhileFirmwareHeld, 1u);
    PaxSetDebugMask(0);
}

TEST_F(Semaphores, YimdaSoftwareOnlyResourceIsNeverForced) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    model()->SetSyncBits(TENX_GSSR_SW_MNG_SM);
    EXPECT_EQ(tenx_acquire_swfw_semaphore(hw(), TENX_GSSR_SW_MNG_SM), TENX_ERR_SWFW_SYNC);
    EXPECT_EQ(Sync() & TENX_GSSR_SW_MNG_SM, TENX_GSSR_SW_MNG_SM);
}

TEST_F(Semaphores, YimdaStaleSoftwareBitsAreClearedAndTheCallFails) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    model()->SetSyncBits(0x2 | 0x8);
    EXPECT_EQ(tenx_acquire_swfw_semaphore(hw(), TENX_GSSR_PHY0_SM), TENX_ERR_SWFW_SYNC);
    EXPECT_EQ(Sync() & 0xF, 0u);
    EXPECT_EQ(tenx_acquire_swfw_semaphore(hw(), TENX_GSSR_PHY0_SM), TENX_SUCCESS);
    tenx_release_swfw_semaphore(hw(), TENX_GSSR_PHY0_SM);
    EXPECT_EQ(Sync() & 0xF, 0u);
}

TEST_F(Semaphores, YimdaRegisterSemaphoreHeldByTheFirmwareFailsAtOnce) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    model()->HoldRegsmp(kForever);
    const uint64_t start = sim::Clock::NowNs();
    EXPECT_EQ(tenx_acquire_swfw_semaphore(hw(), TENX_GSSR_EEP_SM), TENX_ERR_SWFW_SYNC);
    EXPECT_LT(sim::Clock::NowNs() - start, 500 * kMs);  // one register-semaphore time-out
    EXPECT_EQ(Sync() & 0x1, 0u);
}

TEST_F(Semaphores, EmbeddedYorvaUsesItsOwnSemaphoreRegisters) {
    ASSERT_TRUE(OpenModel("tenx-yorvaem-a"));
    EXPECT_EQ(tenx_acquire_swfw_semaphore(hw(), TENX_GSSR_EEP_SM), TENX_SUCCESS);
    EXPECT_EQ(model()->RegisterValue(0x15F78) & 0x1, 0x1u);
    EXPECT_EQ(model()->RegisterValue(kSwfwSync), 0u);
    tenx_release_swfw_semaphore(hw(), TENX_GSSR_EEP_SM);
    EXPECT_EQ(model()->RegisterValue(0x15F78) & 0x1, 0u);
}

}  // namespace
}  // namespace tenxtest
