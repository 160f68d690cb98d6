/*
 * Checks how fault specs of the form memory.kind or memory.kind=n are parsed, and how the parsed
 * kind and count then act on a part or an interface. ParseFault yields the memory, kind and count.
 * The later tests hand kind and count straight to Apply and step a part with BeginOperation to see
 * when the fault bites. The kill cases run in death-test children, because that fault ends the
 * process that meets it.
 */
#include "platform/sim/devices/faults.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

using namespace sim::dev;

// Kinds that take no number come back with count 0, and power-cut=0 shows that zero is also a
// valid explicit count.
TEST(Faults, TheGrammarTakesEachKnownFault) {
    struct Case {
        const char* spec;
        const char* memory;
        FaultKind kind;
        uint64_t count;
    } cases[] = {
        {"flash.stuck-busy", "flash", FaultKind::kStuckBusy, 0},
        {"eeprom.refuse-write-enable", "eeprom", FaultKind::kRefuseWriteEnable, 0},
        {"flash.program-no-effect", "flash", FaultKind::kProgramNoEffect, 0},
        {"flash.power-cut=12", "flash", FaultKind::kPowerCut, 12},
        {"eeprom.power-cut=0", "eeprom", FaultKind::kPowerCut, 0},
        {"flash.kill=1089", "flash", FaultKind::kKill, 1089},
        {"flash.no-grant", "flash", FaultKind::kNoGrant, 0},
        {"phy_flash.interface-busy", "phy_flash", FaultKind::kInterfaceBusy, 0},
        {"otp.refuse-command", "otp", FaultKind::kRefuseCommand, 0},
        {"slot.attention-button", "slot", FaultKind::kAttentionButton, 0},
        {"slot.card-removed", "slot", FaultKind::kCardRemoved, 0},
        {"slot.card-inserted", "slot", FaultKind::kCardInserted, 0},
        {"slot.power-fault", "slot", FaultKind::kPowerFault, 0},
    };
    for (const auto& c : cases) {
        Fault f;
        std::string error;
        ASSERT_TRUE(ParseFault(c.spec, &f, &error)) << c.spec << ": " << error;
        EXPECT_EQ(f.memory, c.memory);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.count, c.count);
    }
}

TEST(Faults, UnknownOrMalformedSpecsAreRefusedWithTheGrammar) {
    for (const char* spec : {"flash.melt", "stuck-busy", ".stuck-busy", "flash.power-cut",
                             "flash.power-cut=", "flash.power-cut=-1", "flash.power-cut=1x",
                             "flash.stuck-busy=3", "flash.", ""}) {
        Fault f;
        // A preset value shows that a refused spec leaves the caller's Fault as it was.
        f.memory = "unchanged";
        std::string error;
        EXPECT_FALSE(ParseFault(spec, &f, &error)) << spec;
        EXPECT_EQ(f.memory, "unchanged") << spec;
        // The message quotes the spec, so the empty one must appear as ''.
        EXPECT_NE(error.find(std::string("'") + spec + "'"), std::string::npos) << error;
        EXPECT_NE(error.find("power-cut=<n>"), std::string::npos) << error;
    }
}

TEST(Faults, PowerCutCountsOperationsFromWhenItIsGiven) {
    PartFaults f;
    EXPECT_EQ(f.BeginOperation(), PartFaults::Outcome::kFull);
    // The operation before Apply is not counted. With count 2 the next two are full, the third is
    // cut partway and the fourth does nothing; powerLost turns true at the third.
    ASSERT_TRUE(f.Apply(FaultKind::kPowerCut, 2, nullptr));
    EXPECT_EQ(f.BeginOperation(), PartFaults::Outcome::kFull);
    EXPECT_EQ(f.BeginOperation(), PartFaults::Outcome::kFull);
    EXPECT_FALSE(f.powerLost());
    EXPECT_EQ(f.BeginOperation(), PartFaults::Outcome::kPartial);
    EXPECT_TRUE(f.powerLost());
    EXPECT_EQ(f.BeginOperation(), PartFaults::Outcome::kLost);
    std::string error;
    EXPECT_FALSE(f.Apply(FaultKind::kNoGrant, 0, &error)) << "an adapter fault, not a part's";
    EXPECT_NE(error.find("no-grant"), std::string::npos);
    EXPECT_FALSE(f.Apply(FaultKind::kInterfaceBusy, 0, &error)) << "an interface's fault";

    InterfaceFaults i;
    // A refused kind sets neither flag, while accepted kinds add up, so busy and refuse can hold
    // together.
    EXPECT_FALSE(i.Apply(FaultKind::kStuckBusy));
    EXPECT_FALSE(i.busy || i.refuse);
    EXPECT_TRUE(i.Apply(FaultKind::kInterfaceBusy));
    EXPECT_TRUE(i.Apply(FaultKind::kRefuseCommand));
    EXPECT_TRUE(i.busy && i.refuse);
}

// A kill ends the process as the part is given the operation after the counted ones: those it
// took are whole, the next is not begun.
TEST(Faults, KillEndsTheProcessAfterTheCountedOperations) {
    // Exit code 3 proves that both counted operations returned and power was not lost; 1 would
    // mean that Apply refused the kill.
    EXPECT_EXIT(
        {
            PartFaults f;
            f.BeginOperation();
            if (!f.Apply(FaultKind::kKill, 2, nullptr)) std::exit(1);
            f.BeginOperation();
            f.BeginOperation();
            std::exit(f.powerLost() ? 2 : 3);  // not reached with the kill
        },
        ::testing::ExitedWithCode(3), "");
    // With count 2 the third call must not return, or exit(0) would fail the expected SIGKILL.
    EXPECT_EXIT(
        {
            PartFaults f;
            f.BeginOperation();
            f.Apply(FaultKind::kKill, 2, nullptr);
            for (int i = 0; i < 3; ++i) f.BeginOperation();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
}

}  // namespace
