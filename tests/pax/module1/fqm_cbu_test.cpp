// The 10/100 command-block unit on the model: what a start hands the command unit, the configure
// byte map, the free-block rule of a command, which blocks the unit completes OK, the command
// byte until the unit has taken a command, a start that cannot reach the unit, and the hardware
// reset.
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
        FqmSpec spec;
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
        EXPECT_EQ(model()->commandUnit(), sim::dev::fqm::UnitState::kSuspended);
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
    FqmSpec spec;
    spec.faults = {"scb.interface-busy"};
    ASSERT_TRUE(Open(spec, kDiagnosticsFlags));
    EXPECT_EQ(PaxStartAdapter(handle()), PAX_TIMEOUT_ERROR);
    EXPECT_EQ(_PaxFqmPrivate(handle())->AdapterStarted, 0);
    EXPECT_TRUE(model()->commandsRun().empty());
    // The next start tries again rather than answering that all is done.
    EXPECT_EQ(PaxStartAdapter(handle()), PAX_TIMEOUT_ERROR);
}

TEST_F(FqmCbuTest, ConfigureByteMapGoesToTheControllerWithItsTimerByte) {
    ASSERT_TRUE(Open(FqmSpec{}, kDiagnosticsFlags));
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
    ASSERT_TRUE(Open(FqmSpec{}, kDiagnosticsFlags));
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

// A filler that writes the command word the data points at; with bit 3 a transmit block in the
// flexible form.
PaxStatus FillCommand(PaxAdapterHandle handle, uint8_t* block, const void* data, uint32_t length) {
    uint16_t command = 0;
    std::memcpy(&command, data, sizeof command);
    static const std::vector<uint8_t> frame(60, 0x5A);
    if ((command & 7) == PAX_FQM_CB_TRANSMIT)
        _PaxFqmFillTransmitCb(handle, block, frame.data(), 60);
    (void)length;
    std::memcpy(block + 2, &command, sizeof command);
    return PAX_SUCCESS;
}

// The unit completes a block OK only for a command it carried out: one it does not (multicast
// set-up, microcode, dump, diagnose, a transmit in the flexible form, which sends nothing)
// completes with its error bit. Its command byte shows a command until the unit has taken it, a
// few microseconds after the write: a command written before then is lost.
TEST_F(FqmCbuTest, ABlockIsOkOnlyWhenTheUnitCarriedItOutAndTheCommandByteWaitsForTheUnit) {
    ASSERT_TRUE(Open(FqmSpec{}, kDiagnosticsFlags));
    ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    constexpr uint16_t kComplete = 0x8000, kOk = 0x2000, kError = 0x1000;
    const struct {
        uint16_t command;
        uint16_t status;  // complete, OK and error bits
        uint64_t sent;    // frames on the wire afterwards
    } cases[] = {
        {PAX_FQM_CB_NOP, kComplete | kOk, 0},
        {PAX_FQM_CB_TRANSMIT, kComplete | kOk, 1},
        {PAX_FQM_CB_TRANSMIT | 0x0008, kComplete | kError, 1},
        {3, kComplete | kError, 1},
        {5, kComplete | kError, 1},
        {6, kComplete | kError, 1},
        {7, kComplete | kError, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(_PaxFqmExecuteCb(handle(), &c.command, 2, FillCommand), PAX_SUCCESS);
        const PaxFqmCbListNode* node = _PaxFqmPrivate(handle())->NextCommandBlockNode->Previous;
        uint16_t status = 0;
        PaxCopyFromKernelMemory(&status, node->Cb, sizeof status);
        EXPECT_EQ(status & (kComplete | kOk | kError), c.status);
        EXPECT_EQ(model()->stats().framesSent, c.sent);
        PaxSleepMicroseconds(10);
    }

    // The resume just issued is in the command byte until the unit takes it.
    ASSERT_EQ(_PaxFqmExecuteCb(handle(), &cases[0].command, 2, FillCommand), PAX_SUCCESS);
    uint8_t byte = 0;
    ASSERT_EQ(PaxReadMacRegister8(handle(), PAX_FQM_CSR_SCB_COMMAND, &byte), PAX_SUCCESS);
    EXPECT_EQ(byte, PAX_FQM_CU_RESUME);
    PaxSleepMicroseconds(5);
    ASSERT_EQ(PaxReadMacRegister8(handle(), PAX_FQM_CSR_SCB_COMMAND, &byte), PAX_SUCCESS);
    EXPECT_EQ(byte, 0);
    // Two commands written back to back, without the wait: the second is lost.
    root_.ExpectViolation("a command written before the unit took the one before it");
    ASSERT_EQ(PaxWriteMacRegister8(handle(), PAX_FQM_CSR_SCB_COMMAND, PAX_FQM_CU_DUMP_AND_RESET),
              PAX_SUCCESS);
    const uint64_t dumps = model()->stats().dumps;
    ASSERT_EQ(PaxWriteMacRegister8(handle(), PAX_FQM_CSR_SCB_COMMAND, PAX_FQM_CU_DUMP_AND_RESET),
              PAX_SUCCESS);
    EXPECT_EQ(model()->stats().lostCommands, 1u);
    EXPECT_EQ(model()->stats().dumps, dumps);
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
        FqmSpec spec;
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
