// The 10/100 link on the model's PHY: auto-negotiation with the partner, the advertisement with
// and without pause, forced speed and duplex, the fibre adapter, and the loopback modes.
#include <array>

#include "pax/adapters/module1/fqm_i.h"
#include "tests/pax/module1/fqm_fixture.h"

namespace fqmtest {
namespace {

using FqmLinkTest = FqmTest;

// The mode bits are 1 for 10 half, 2 for 10 full, 4 for 100 half and 8 for 100 full, so 15 offers
// all four. A LoopbackMode of 0xFFFF means no change, as opposed to PAX_LOOPBACK_MODE_NONE, which
// switches loopback off.
PaxLinkSettings AutoNeg(uint32_t advertised, uint32_t flowControl = 0) {
    PaxLinkSettings s{};
    s.Size = sizeof s;
    s.AutoNegEnabled = 1;
    s.AutoNegAdvertisedSpeedDuplex = advertised;
    s.AutoNegAdvertisedFlowControl = flowControl;
    s.ForcedSpeedDuplex = 0xFFFF;
    s.LoopbackMode = 0xFFFF;
    s.WaitForLink = 1;
    return s;
}

// The expected speed is the best bit common to both masks. Partner 3 against our 15 leaves 3,
// whose best is 10 full; 15 against 5 leaves 5, the two half-duplex modes, so 100 half wins.
TEST_F(FqmLinkTest, ResetLinkNegotiatesTheBestModeBothEndsHave) {
    struct Case {
        const char* name;
        uint32_t partner;     // the partner's modes
        uint32_t advertised;  // ours
        uint32_t flowControl;
        const char* fault;
        PaxStatus status;
        uint32_t speed;
    };
    const Case cases[] = {
        {"100 full", 15, 15, 0, nullptr, PAX_SUCCESS, PAX_LINK_100_FULL},
        {"partner at 10 only", 3, 15, 0, nullptr, PAX_SUCCESS, PAX_LINK_10_FULL},
        {"10 half and 100 half advertised", 15, 5, 0, nullptr, PAX_SUCCESS, PAX_LINK_100_HALF},
        // Pause advertised: the set-up still restarts and waits for the negotiation.
        {"with pause", 15, 15, 1, nullptr, PAX_SUCCESS, PAX_LINK_100_FULL},
        {"with both pauses", 15, 15, 3, nullptr, PAX_SUCCESS, PAX_LINK_100_FULL},
        {"no cable", 15, 15, 0, "link.down", PAX_ADAPTER_NO_LINK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FqmSpec spec;
        spec.params["partner_modes"] = c.partner;
        if (c.fault) spec.faults = {c.fault};
        ASSERT_TRUE(Open(spec, kDiagnosticsFlags));
        PaxLinkSettings settings = AutoNeg(c.advertised, c.flowControl);
        PaxLinkState state{};
        // Reset link on an adapter never started starts it first.
        EXPECT_EQ(PaxResetLink(handle(), &settings, &state), c.status);
        EXPECT_EQ(_PaxFqmPrivate(handle())->AdapterStarted, 1);
        EXPECT_EQ(state.LinkEstablished, c.status == PAX_SUCCESS ? 1 : 0);
        // Without a link the speed field is not checked, since there is no negotiated mode to
        // compare it with.
        if (c.status == PAX_SUCCESS) {
            EXPECT_EQ(state.LinkSpeedDuplex, c.speed);
        }
        // PHY register 4 holds the advertisement, with the four mode bits starting at bit 5: 15
        // gives 0x1E0 and 5 gives 0xA0. This is checked for the unplugged case too, because the
        // advertisement is written whether or not a partner answers.
        EXPECT_EQ(model()->phy().Stored(4) & 0x1E0, (c.advertised & 0xF) << 5);
        // Bit 0x400 advertises pause. Both flow control values used here, 1 and 3, must set it,
        // and 0 must leave it clear.
        EXPECT_EQ((model()->phy().Stored(4) & 0x400) != 0, c.flowControl != 0);
        Close();
    }
}

TEST_F(FqmLinkTest, ForcedModeIsReportedFromTheSettings) {
    ASSERT_TRUE(Open(FqmSpec{}, kDiagnosticsFlags));
    PaxLinkSettings settings = AutoNeg(15);
    settings.AutoNegEnabled = 0;
    settings.ForcedSpeedDuplex = PAX_LINK_100_FULL;
    PaxLinkState state{};
    ASSERT_EQ(PaxResetLink(handle(), &settings, &state), PAX_SUCCESS);
    EXPECT_EQ(state.LinkSpeedDuplex, PAX_LINK_100_FULL);
    // In PHY register 0, 0x2000 selects 100 Mbit/s, 0x1000 enables auto-negotiation and 0x0100
    // selects full duplex. The mask covers all three, so a leftover negotiation bit would give
    // 0x3100 and fail.
    EXPECT_EQ(model()->phy().Stored(0) & 0x3100, 0x2100);  // 100, full, no auto-negotiation
    EXPECT_EQ(model()->configuration()[19] & 0x40, 0x40);  // full duplex forced in the MAC too
}

// The subsystem IDs are what make this controller the fibre adapter; the rest of the spec is the
// default.
TEST_F(FqmLinkTest, TheFibreAdapterComesUpAt100FullOnPhyAddressZero) {
    FqmSpec spec;
    spec.subsystemVendor = 0x0E11;
    spec.subsystem = 0xB0E1;
    ASSERT_TRUE(Open(spec, kDiagnosticsFlags));
    EXPECT_EQ(PaxGetPhyAddress(handle()), 0u);
    EXPECT_EQ(PaxGetMediaType(handle()), 1u);
    uint32_t capabilities = 0;
    ASSERT_EQ(PaxGetLinkCapabilities(handle(), &capabilities), PAX_SUCCESS);
    EXPECT_EQ(capabilities, PAX_LINK_100_FULL);
    // The request asks for auto-negotiation with all four modes. The settings record is also an
    // output: the call puts the forced 100 full mode into it, so a caller that reuses the record
    // sees changed values.
    PaxLinkSettings settings = AutoNeg(15);
    PaxLinkState state{};
    ASSERT_EQ(PaxResetLink(handle(), &settings, &state), PAX_SUCCESS);
    EXPECT_EQ(state.LinkEstablished, 1);
    EXPECT_EQ(settings.ForcedSpeedDuplex, PAX_LINK_100_FULL);
}

// The three modes run on one open adapter with one settings record, so each step must also undo
// what the step before it set.
TEST_F(FqmLinkTest, LoopbackModesSetThePhyAndTheMapAndComeOffAgain) {
    ASSERT_TRUE(Open(FqmSpec{}, kDiagnosticsFlags));
    PaxLinkSettings settings = AutoNeg(15);
    settings.LoopbackMode = PAX_LOOPBACK_MODE_PHY;
    PaxLinkState state{};
    ASSERT_EQ(PaxResetLink(handle(), &settings, &state), PAX_SUCCESS);
    // Bit 0x4000 of PHY register 0 is the loopback bit. The top two bits of configure byte 10
    // follow the mode: 0xC0 for PHY loopback, 0x40 for MAC loopback and 0 for none.
    EXPECT_EQ(model()->phy().Stored(0) & 0x4000, 0x4000);
    EXPECT_EQ(model()->configuration()[10] & 0xC0, 0xC0);
    // In loopback the link state is unknown.
    EXPECT_EQ(PaxGetLinkState(handle(), &state), PAX_ADAPTER_NO_LINK);
    // The state record is filled in even though the call returned an error status.
    EXPECT_EQ(state.LoopbackMode, PAX_LOOPBACK_MODE_PHY);

    settings.LoopbackMode = PAX_LOOPBACK_MODE_MAC;
    ASSERT_EQ(PaxResetLink(handle(), &settings, &state), PAX_SUCCESS);
    // Going from PHY to MAC loopback has to clear 0x80 and keep 0x40; merely setting bits would
    // leave 0xC0.
    EXPECT_EQ(model()->configuration()[10] & 0xC0, 0x40);

    settings.LoopbackMode = PAX_LOOPBACK_MODE_NONE;
    ASSERT_EQ(PaxResetLink(handle(), &settings, &state), PAX_SUCCESS);
    EXPECT_EQ(settings.LoopbackMode, 0xFFFFu);  // the caller's record says: no change now
    EXPECT_EQ(model()->phy().Stored(0) & 0x4000, 0);
    EXPECT_EQ(model()->configuration()[10] & 0xC0, 0);
    // Switching loopback off must also bring back the ordinary negotiated link, not just clear the
    // bits.
    EXPECT_EQ(state.LinkSpeedDuplex, PAX_LINK_100_FULL);
}

// The PHY ID decides which register drives the LED and with what values, so each case gives the
// model a different PHY and first checks that the driver reads that ID back.
TEST_F(FqmLinkTest, LedAndLinkChangeReachThePhy) {
    struct Case {
        uint32_t phyId;
        uint32_t reg;
        uint16_t on, off;
    };
    const Case cases[] = {{0x02A80370, 27, 4, 5}, {PAX_FQM_SPECIAL_PHY_B, 25, 0x55, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phyId);
        FqmSpec spec;
        spec.params["phy_id"] = c.phyId;
        ASSERT_TRUE(Open(spec, kDiagnosticsFlags));
        uint32_t id = 0;
        ASSERT_EQ(PaxGetPhyId(handle(), &id), PAX_SUCCESS);
        EXPECT_EQ(id, c.phyId);
        ASSERT_EQ(PaxSetAdapterLed(handle(), true), PAX_SUCCESS);
        EXPECT_EQ(model()->phy().Stored(static_cast<uint8_t>(c.reg)), c.on);
        ASSERT_EQ(PaxSetAdapterLed(handle(), false), PAX_SUCCESS);
        EXPECT_EQ(model()->phy().Stored(static_cast<uint8_t>(c.reg)), c.off);
        PaxLinkSettings settings = AutoNeg(15);
        ASSERT_EQ(PaxResetLink(handle(), &settings, nullptr), PAX_SUCCESS);
        // Asking consumes the change: the first call after the reset reports it, and the second
        // finds nothing new.
        EXPECT_EQ(PaxHasLinkChanged(handle()), 1u);
        EXPECT_EQ(PaxHasLinkChanged(handle()), 0u);
        uint16_t value = 0;
        // A PHY register number has five bits, so 31 is the highest and 32 the first to be
        // refused.
        EXPECT_EQ(PaxReadPhyRegister16(handle(), 32, &value), PAX_INVALID_PHY_REGISTER);
        Close();
    }
}

// The open does not fail under this fault. The reset cannot get through to the PHY and has to end
// with the no-link status instead of waiting forever.
TEST_F(FqmLinkTest, AnMdiCycleThatNeverFinishesGivesNoLink) {
    FqmSpec spec;
    spec.faults = {"mdi.interface-busy"};
    ASSERT_TRUE(Open(spec, kDiagnosticsFlags));
    PaxLinkSettings settings = AutoNeg(15);
    EXPECT_EQ(PaxResetLink(handle(), &settings, nullptr), PAX_ADAPTER_NO_LINK);
}

}  // namespace
}  // namespace fqmtest
