// The iWARP family's PHY and link on the simulated adapter: identification from the EEPROM,
// MDIO frames of both clauses, the PHY firmware's start and heartbeat on reset, link state and
// link changes per adapter, and the loopback modes.
#include "pax/adapters/module4/wrp_phy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pax/adapters/module4/wrp_i.h"
#include "pax/src/pax.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxstatus.h"
#include "platform/sim/devices/wrp/wrp_model.h"
#include "tests/pax/module4/wrp_fixture.h"

namespace {

namespace wrp = sim::dev::wrp;
using wrptest::kStartFlags;
using wrptest::WrpModule;

// Port 0 takes the high bytes of the type and address words, port 1 the low bytes; a type above
// 10 is kept as 10 and still marks a firmware PHY.
TEST_F(WrpModule, ThePhyIsIdentifiedFromThePortsBytesOfSection2) {
    struct Case {
        uint16_t typeWord, addressWord;
        uint32_t port;
        uint32_t type, address;
        uint8_t firmware, clause22;
    } const cases[] = {
        {0x0401, 0x0507, 0, 4, 5, 1, 0},  {0x0401, 0x0507, 1, 1, 7, 0, 0},
        {0x0C02, 0x0000, 0, 10, 0, 1, 0}, {0x0C02, 0x0000, 1, 2, 0, 0, 1},
        {0x0509, 0x0102, 0, 5, 1, 0, 1},  {0x0509, 0x0102, 1, 9, 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.typeWord << " port " << c.port);
        std::vector<uint16_t> words = wrp::MakeEepromWords({});
        words[wrp::kSection2 + 12] = c.typeWord;
        words[wrp::kSection2 + 56] = c.addressWord;
        eeprom_ = wrptest::Bytes(words);
        Restart();
        const PaxWrpPrivateBlock* block = _PaxWrpPrivateOf(Opened(c.port));
        EXPECT_EQ(block->PhyType, c.type);
        EXPECT_EQ(block->PhyAddress, c.address);
        EXPECT_EQ(block->FirmwarePhy, c.firmware);
        EXPECT_EQ(block->Clause22Phy, c.clause22);
        EXPECT_EQ(PaxGetPhyAddress(Opened(c.port)), c.address);
    }
    eeprom_.clear();
}

// Clause-45 frames reach the port's PHY; the page's bits above the device land in the PHY
// address, so page 32 + 3 reaches device 3 of the PHY at address 1 (port 1's, not port 0's).
TEST_F(WrpModule, PhyRegistersAreReachedThroughTheMdioControlRegister) {
    struct Case {
        uint32_t port, page;
        uint16_t reg;
        bool reached;
    } const cases[] = {{0, 3, 0x1230, true}, {0, 35, 0x1231, false}, {1, 35, 0x1232, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << c.port << " page " << c.page);
        PaxAdapterHandle h = Opened(c.port);
        EXPECT_EQ(PaxWritePhyRegister16Ex(h, c.page, c.reg, 0xBEEF), PAX_SUCCESS);
        EXPECT_EQ(Model(c.port)->Phy().Register45(3, c.reg), c.reached ? 0xBEEF : 0);
        uint16_t value = 0;
        EXPECT_EQ(PaxReadPhyRegister16Ex(h, c.page, c.reg, &value), PAX_SUCCESS);
        EXPECT_EQ(value, c.reached ? 0xBEEF : 0xFFFF);
    }
    uint32_t id = 0;
    EXPECT_EQ(PaxGetPhyId(Opened(0), &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0x0043A400u);
    uint16_t high = 0;
    EXPECT_EQ(PaxReadPhyRegister16(Opened(1), 2, &high), PAX_SUCCESS);
    EXPECT_EQ(high, 0x0043);
}

TEST_F(WrpModule, ClausesFollowThePhyTypeAndAStuckMdioBusTimesOut) {
    struct Case {
        uint32_t type;
        bool stuck;
        PaxStatus status;
        uint16_t value;
    } const cases[] = {
        {2, false, PAX_SUCCESS, 0x0043},  // clause 22: register 2 of the PHY
        {4, false, PAX_SUCCESS, 0x0043},  // clause 45: device 1, register 2
        {4, true, PAX_TIMEOUT_ERROR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << c.stuck);
        params_ = {{"phy_type", c.type}, {"mdio_stuck", c.stuck}};
        Restart();
        uint16_t value = 0;
        EXPECT_EQ(PaxReadPhyRegister16(Opened(0), 2, &value), c.status);
        EXPECT_EQ(value, c.value);
    }
    params_ = nlohmann::json::object();
}

// A reset of the adapter resets the PHY by its type: a firmware PHY without heartbeat gets its
// firmware started, and the link comes up once it runs; a PHY whose firmware never starts has
// no link; the type-1 PHY reports the adapter's link registers.
TEST_F(WrpModule, PhyResetStartsTheFirmwareAndTheLinkComesUp) {
    struct Case {
        uint32_t type;
        nlohmann::json params;
        uint32_t starts;
        PaxStatus link;
        uint32_t media;
    } const cases[] = {
        {4, {}, 1, PAX_SUCCESS, 1},
        {8, {{"phy_firmware_running", true}}, 0, PAX_SUCCESS, 1},
        {9, {}, 1, PAX_SUCCESS, 0xFFFF},
        {4, {{"phy_no_firmware", true}}, 1, PAX_ADAPTER_NO_LINK, 1},
        {4, {{"link", false}}, 1, PAX_ADAPTER_NO_LINK, 1},
        {1, {}, 0, PAX_SUCCESS, 3},
        {1, {{"link", false}}, 0, PAX_ADAPTER_NO_LINK, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.params.dump());
        params_ = c.params.is_object() ? c.params : nlohmann::json::object();
        params_["phy_type"] = c.type;
        Restart();
        ASSERT_EQ(Open(0, kStartFlags), PAX_SUCCESS);
        PaxAdapterHandle h = handles_[0];
        PaxLinkState state{};
        if (c.type != 1 && c.starts != 0) {
            EXPECT_EQ(PaxGetLinkState(h, &state), PAX_ADAPTER_NO_LINK);
        }
        EXPECT_EQ(PaxResetAdapter(h), PAX_SUCCESS);
        EXPECT_EQ(Model(0)->Phy().FirmwareStarts(), c.starts);
        state = PaxLinkState{};
        EXPECT_EQ(PaxGetLinkState(h, &state), c.link);
        EXPECT_EQ(state.LinkEstablished, c.link == PAX_SUCCESS ? 1 : 0);
        if (c.link == PAX_SUCCESS) {
            EXPECT_EQ(state.LinkSpeedDuplex, PAX_LINK_10000_FULL);
            EXPECT_EQ(state.MediaType, c.media);
        }
    }
    params_ = nlohmann::json::object();
}

// Each adapter answers a link change against its own last report.
TEST_F(WrpModule, LinkChangesAreJudgedPerAdapter) {
    params_ = {{"phy_type", 1}};
    portParams_[1] = {{"link", false}};
    Restart();
    PaxAdapterHandle up = Opened(0);
    PaxAdapterHandle down = Opened(1);
    EXPECT_EQ(PaxHasLinkChanged(up), 1u);
    EXPECT_EQ(PaxHasLinkChanged(down), 0u);
    EXPECT_EQ(PaxHasLinkChanged(up), 0u);
    EXPECT_EQ(PaxHasLinkChanged(down), 0u);
    params_ = nlohmann::json::object();
    portParams_[1] = nlohmann::json::object();
}

PaxLinkSettings Settings(uint32_t loopback, uint8_t autoneg = 1, uint32_t advertised = 0x80) {
    PaxLinkSettings s{};
    s.Size = sizeof s;
    s.AutoNegEnabled = autoneg;
    s.AutoNegAdvertisedSpeedDuplex = advertised;
    s.ForcedSpeedDuplex = 0xFFFF;
    s.LoopbackMode = loopback;
    return s;
}

// Loopback by PHY type, starting from PHY loopback: the firmware PHYs loop in the PHY, the
// type-1 PHY only records MAC loopback, any other request is refused in the caller's record
// (the adapter keeps what it was given, the PHY what it had); a link reset without loopback
// leaves PHY loopback, also when its autonegotiation is outside the capabilities and fails.
TEST_F(WrpModule, LoopbackModesFollowThePhyType) {
    struct Case {
        uint32_t type;
        PaxLinkSettings settings;
        PaxStatus status;
        uint32_t callerMode, adapterMode, stateMode;
        bool phyLoopback;
    } const cases[] = {
        {4, Settings(2), PAX_SUCCESS, 2, 2, 2, true},
        {1, Settings(4), PAX_SUCCESS, 4, 4, 4, false},
        {4, Settings(4), PAX_SUCCESS, 0, 4, 2, true},
        {4, Settings(0), PAX_SUCCESS, 0, 0, 0, false},
        {1, Settings(2), PAX_SUCCESS, 2, 2, 0, false},
        {4, Settings(0, 1, 0x20), 1, 0, 0, 0, false},
        {4, Settings(0, 0, 0x80), 1, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " mode " << c.settings.LoopbackMode);
        params_ = {{"phy_type", c.type}, {"phy_firmware_running", true}};
        Restart();
        PaxAdapterHandle h = Opened(0);
        // Start from PHY loopback, so that leaving it shows.
        PaxLinkSettings on = Settings(2);
        ASSERT_EQ(PaxResetLink(h, &on, nullptr), PAX_SUCCESS);
        PaxLinkSettings settings = c.settings;
        PaxLinkState state{};
        EXPECT_EQ(PaxResetLink(h, &settings, &state), c.status);
        EXPECT_EQ(settings.LoopbackMode, c.callerMode);
        EXPECT_EQ(PaxGetAdapterStructure(h)->LinkSettings.LoopbackMode, c.adapterMode);
        EXPECT_EQ(state.LoopbackMode, c.stateMode);
        EXPECT_EQ(Model(0)->Phy().Loopback(), c.phyLoopback);
    }
    params_ = nlohmann::json::object();
}

// PHY loopback of a type-9 PHY costs an adapter reset that sets the PHY up for it; whether one
// is due is each adapter's own state.
TEST_F(WrpModule, Type9PhyLoopbackResetsEachAdapterOnce) {
    params_ = {{"phy_type", 9}};
    Restart();
    for (uint32_t port = 0; port < 2; ++port) {
        SCOPED_TRACE(port);
        ASSERT_EQ(Open(port, kStartFlags), PAX_SUCCESS);
        PaxLinkSettings settings = Settings(2);
        EXPECT_EQ(PaxResetLink(handles_[port], &settings, nullptr), PAX_SUCCESS);
        wrp::WrpPhy& phy = Model(port)->Phy();
        EXPECT_EQ(phy.Register45(3, 0x0026), 0xE03);
        EXPECT_TRUE(phy.Loopback());
        EXPECT_EQ(phy.FirmwareStarts(), 1u);
        EXPECT_EQ(PaxResetLink(handles_[port], &settings, nullptr), PAX_SUCCESS);
        EXPECT_EQ(phy.FirmwareStarts(), 1u);
    }
    PaxLinkSettings off = Settings(0);
    EXPECT_EQ(PaxResetLink(handles_[0], &off, nullptr), PAX_SUCCESS);
    EXPECT_EQ(Model(0)->Phy().Register45(3, 0x0026), 0xE00);
    EXPECT_FALSE(Model(0)->Phy().Loopback());
    EXPECT_EQ(Model(0)->Phy().FirmwareStarts(), 2u);
    params_ = nlohmann::json::object();
}

}  // namespace
