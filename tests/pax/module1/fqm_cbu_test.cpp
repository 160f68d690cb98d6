// The 10/100 command-block unit on the model: what a start hands the command unit, the configure
// byte map, the free-block rule of a command, a start that cannot reach the unit, and the
// hardware reset.
#include <array>
#include <cstring>
#include <vector>

#include "pax/adapters/module1/fqm_i.h"
#include "tests/pax/module1/fqm_fixture.h"

namespace fqmtest {
namespace {

using FqmCbuTest = FqmTest;

TEST_F(FqmCbuTest, StartRunsASuspendingNopThenTheAddressThenTheConfiguration) {
    struct Case {
        uint16_t device;
        uint8_t revision;
        uint8_t configureCount;  // byte 0 of the map
    };
    const Case cases[] = {{0x2B10, 2, 0x18}, {0x2B06, 7, 0x16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revision);
        FeSpec spec;
        spec.device = c.device;
        spec.revision = c.revision;
        spec.mac = "02:7a:5c:2b:11:22";
        ASSERT_TRUE(Open(spec, kDiagnosticsFlags));
        ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
        EXPECT_EQ(model()->commandsRun(), (std::vector<uint8_t>{0, 1, 2}));
        EXPECT_EQ(model()->individualAddress(),
                  (std::array<uint8_t, 6>{0x02, 0x7A, 0x5C, 0x2B, 0x11, 0x22}));
        EXPECT_EQ(model()->configuration()[0], c.configureCount);
        EXPECT_EQ(model()->configuration()[15], 0x49);
        EXPECT_EQ(model()->commandUnit(), sim::dev::fe::UnitState::kSuspended);
        const PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle());
        EXPECT_EQ(block->AdapterStarted, 1);
        EXPECT_EQ(block->CommandUnitRunning, 1);
        // A second start does nothing.
        ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
        EXPECT_EQ(model()->commandsRun().size(), 3u);
        Close();
    }
}

TEST_F(FqmCbuTest, AStartTheCommandUnitDoesNotTakeDoesNotCountAsStarted) {
    FeSpec spec;
    spec.faults = {"scb.interface-busy"};
    ASSERT_TRUE(Open(spec, kDiagnosticsFlags));
    EXPECT_EQ(PaxStartAdapter(handle()), PAX_TIMEOUT_ERROR);
    EXPECT_EQ(_PaxFqmPrivate(handle())->AdapterStarted, 0);
    EXPECT_TRUE(model()->commandsRun().empty());
    // The next start tries again rather than answering that all is done.
    EXPECT_EQ(PaxStartAdapter(handle()), PAX_TIMEOUT_ERROR);
}

TEST_F(FqmCbuTest, ConfigureByteMapGoesToTheControllerWithItsTimerByte) {
    ASSERT_TRUE(Open(FeSpec{}, kDiagnosticsFlags));
    ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    std::array<uint8_t, 32> map{};
    uint32_t size = 31;
    EXPECT_EQ(_PaxFqmGetConfigurationByteMap(handle(), map.data(), &size), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(size, 32u);
    size = 31;
    EXPECT_EQ(_PaxFqmSetConfigurationByteMap(handle(), map.data(), &size), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(size, 32u);
    ASSERT_EQ(PaxGetConfigurationByteMap(handle(), map.data(), &size), PAX_SUCCESS);
    map[16] = 0x12;
    map[17] = 0x34;
    ASSERT_EQ(PaxSetConfigurationByteMap(handle(), map.data(), 40), PAX_SUCCESS);
    EXPECT_EQ(model()->configuration()[16], 0x12);
    uint32_t timer = 0;
    ASSERT_EQ(PaxGetFlowControlTimerValue(handle(), &timer), PAX_SUCCESS);
    EXPECT_EQ(timer, 0x12u);
}

TEST_F(FqmCbuTest, ACommandNeedsOneFreeBlockBeyondItsOwnATransmitTwo) {
    ASSERT_TRUE(Open(FeSpec{}, kDiagnosticsFlags));
    uint32_t free = 0;
    ASSERT_EQ(PaxGetTransmitResourceCountOnQueue(handle(), 0, &free), PAX_SUCCESS);
    EXPECT_EQ(free, 63u);  // 64 blocks, none in flight
    // A circle of four: after the start's three blocks two are free.
    ASSERT_EQ(PaxAllocateTransmitResources(handle(), 4, 0), PAX_SUCCESS);
    ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    ASSERT_EQ(PaxGetTransmitResourceCountOnQueue(handle(), 0, &free), PAX_SUCCESS);
    EXPECT_EQ(free, 2u);
    std::array<uint8_t, 32> map{};
    uint32_t size = 32;
    ASSERT_EQ(PaxGetConfigurationByteMap(handle(), map.data(), &size), PAX_SUCCESS);
    EXPECT_EQ(PaxSetConfigurationByteMap(handle(), map.data(), 32), PAX_SUCCESS);
    ASSERT_EQ(PaxGetTransmitResourceCountOnQueue(handle(), 0, &free), PAX_SUCCESS);
    EXPECT_EQ(free, 2u);  // the configure block ran and was given back
    const std::vector<uint8_t> frame(60, 0xA5);
    EXPECT_EQ(PaxTransmitDataOnQueue(handle(), 0, frame.data(), 60, nullptr),
              PAX_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(model()->stats().framesSent, 0u);
}

TEST_F(FqmCbuTest, HardwareResetPulsesTheSpecialPhysAndCopiesTheCrossoverBit) {
    struct Case {
        uint32_t phyId;
        uint8_t revision;
        uint64_t pulses;  // resets of the PHY by a pulse of CSR byte 0x1C
        uint16_t crossover;
    };
    const Case cases[] = {
        {PAX_FQM_SPECIAL_PHY_A, 15, 1, 0x80},
        {0x02A80370, 15, 0, 0x80},
        {0x02A80370, 14, 0, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phyId);
        FeSpec spec;
        spec.device = 0x2B06;  // class 0: the MAC type follows the revision
        spec.revision = c.revision;
        spec.params["phy_id"] = c.phyId;
        ASSERT_TRUE(Open(spec, kDiagnosticsFlags));
        ASSERT_EQ(PaxWriteEeprom16(handle(), 3, 0x0080), PAX_SUCCESS);
        ASSERT_EQ(PaxUpdateEepromChecksum(handle()), PAX_SUCCESS);
        ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
        EXPECT_EQ(model()->stats().phyResetPulses, c.pulses);
        EXPECT_GE(model()->phy().resets(), 1u);  // and every PHY is reset through register 0
        EXPECT_EQ(model()->phy().Stored(28) & 0x80, c.crossover);
        EXPECT_EQ(_PaxFqmPrivate(handle())->HardwareResetDone, 1);
        uint8_t control = 0;
        ASSERT_EQ(PaxReadMacRegister8(handle(), 0x03, &control), PAX_SUCCESS);
        EXPECT_EQ(control & 1, 1);  // interrupts masked
        Close();
    }
}

}  // namespace
}  // namespace fqmtest
