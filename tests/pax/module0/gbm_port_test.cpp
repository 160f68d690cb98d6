// The 1 GbE port services on the simulated controller, through the core's public functions:
// frames out and back in loopback with the counters they feed, the link reset's statuses, the
// identification LEDs, the 1588 clock on the virtual clock, and SR-IOV virtual functions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pax/adapters/module0/gbm_device.h"
#include "pax/adapters/module0/gbm_features.h"
#include "pax/adapters/module0/gbm_link.h"
#include "pax/adapters/module0/gbm_txrx.h"
#include "pax/adapters/module0/gbm_virt.h"
#include "pax/src/pax.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxpci.h"
#include "platform/base/root.h"
#include "platform/sim/clock.h"
#include "tests/pax/module0/gbmfixture.h"

namespace {

using gbmtest::GbmFixture;
using gbmtest::Port;
using gbmtest::PortImage;

constexpr uint32_t kTxRx = PAX_INIT_TRANSMIT_RECEIVE | PAX_INIT_EEPROM;

PaxLinkSettings Loopback(uint32_t mode, uint32_t forced = 0xFFFF) {
    PaxLinkSettings s{};
    s.Size = sizeof s;
    s.AutoNegEnabled = 1;
    s.AutoNegAdvertisedSpeedDuplex = 0x2F;
    s.ForcedSpeedDuplex = forced;
    s.LoopbackMode = mode;
    return s;
}

// A frame to the port's own address with a numbered payload.
std::vector<uint8_t> Frame(const uint8_t* mac, uint32_t length, uint8_t seed,
                           uint16_t type = 0x0800) {
    std::vector<uint8_t> f(length);
    std::memcpy(f.data(), mac, 6);
    const uint8_t source[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::memcpy(f.data() + 6, source, 6);
    f[12] = static_cast<uint8_t>(type >> 8);
    f[13] = static_cast<uint8_t>(type);
    for (uint32_t i = 14; i < length; ++i) f[i] = static_cast<uint8_t>(seed + i);
    return f;
}

class GbmPort : public GbmFixture {
  protected:
    // The IpSec set-up with one entry of the transmit direction, which takes the association of
    // its address and SPI out of the receive table.
    PaxStatus SetUpIpSecReplacing(uint32_t address, uint32_t spi) {
        std::vector<PaxIpSecSaEntry> table(PaxGetIpSecSaTableSize(handle()));
        std::memcpy(table[0].IpAddress + 12, &address, 4);
        table[0].Spi = spi;
        table[0].Direction = 1;
        PaxIpSecConfiguration config{};
        config.SaTable = table.data();
        config.Enable[0] = config.Enable[1] = 1;
        const PaxStatus copied = PaxSetIpSecConfiguration(handle(), &config);
        return copied != PAX_SUCCESS ? copied : _PaxGbmSetupIpSec(handle(), false, true);
    }
    // Opens a port for transmit and receive, starts it and switches both units on.
    void OpenStarted(uint32_t macType, nlohmann::json params = nlohmann::json::object()) {
        Port port;
        port.macType = macType;
        if (!params.contains("phy")) params["phy"] = {{"kind", "m88-gen2"}};
        ASSERT_EQ(OpenPort(port, PortImage(1024), {}, kTxRx, 0, params), PAX_SUCCESS);
        ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
        ASSERT_EQ(PaxReadAdapterMacAddress(handle(), mac_), PAX_SUCCESS);
    }
    void Units(bool on) {
        ASSERT_EQ(PaxSetTransmitUnit(handle(), on), PAX_SUCCESS);
        ASSERT_EQ(PaxSetReceiveUnit(handle(), on), PAX_SUCCESS);
    }
    std::vector<uint64_t> Totals() {
        std::vector<uint64_t> totals(PAX_GBM_STATISTICS_COUNT);
        EXPECT_EQ(PaxGetAdapterStatistics(handle(), totals.data(), PAX_GBM_STATISTICS_SIZE),
                  PAX_SUCCESS);
        return totals;
    }
    uint8_t mac_[6] = {};
};

TEST_F(GbmPort, FramesComeBackInPhyLoopbackAndTheCountersCountThem) {
    OpenStarted(62);
    PaxLinkSettings settings = Loopback(PAX_GBM_LOOPBACK_PHY, PAX_LINK_1000_FULL);
    PaxLinkState state{};
    state.Size = sizeof state;
    ASSERT_EQ(PaxResetLink(handle(), &settings, &state), PAX_SUCCESS);
    EXPECT_EQ(state.LoopbackMode, PAX_GBM_LOOPBACK_PHY);
    EXPECT_EQ(state.LinkSpeedDuplex, PAX_LINK_1000_FULL);
    Units(true);
    PaxClearAdapterStatistics(handle());
    const uint32_t lengths[] = {60, 64, 200, 1514};
    uint64_t octets = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(lengths[i]);
        const std::vector<uint8_t> sent = Frame(mac_, lengths[i], static_cast<uint8_t>(i));
        uint32_t status = PAX_GBM_TX_FLAG_EOP;
        ASSERT_EQ(PaxTransmitDataOnQueue(handle(), 0, sent.data(), lengths[i], &status),
                  PAX_SUCCESS);
        std::vector<uint8_t> got(2048);
        uint32_t length = static_cast<uint32_t>(got.size()), rxStatus = 0;
        ASSERT_EQ(PaxReceiveDataOnQueue(handle(), 0, got.data(), &length, &rxStatus), PAX_SUCCESS);
        ASSERT_GE(length, lengths[i]);
        EXPECT_EQ(0, std::memcmp(got.data(), sent.data(), lengths[i]));
        octets += lengths[i] + 4;  // the CRC counts
    }
    // Nothing more is waiting.
    std::vector<uint8_t> none(2048);
    uint32_t length = static_cast<uint32_t>(none.size()), rxStatus = 0;
    EXPECT_NE(PaxReceiveDataOnQueue(handle(), 0, none.data(), &length, &rxStatus), PAX_SUCCESS);

    const std::vector<uint64_t> totals = Totals();
    EXPECT_EQ(totals[PAX_GBM_TOTAL_GOOD_PACKETS_TRANSMITTED], 4u);
    EXPECT_EQ(totals[PAX_GBM_TOTAL_GOOD_PACKETS_RECEIVED], 4u);
    EXPECT_EQ(totals[PAX_GBM_TOTAL_PACKETS_TRANSMITTED], 4u);
    EXPECT_EQ(totals[PAX_GBM_TOTAL_PACKETS_RECEIVED], 4u);
    EXPECT_EQ(totals[PAX_GBM_TOTAL_GOOD_OCTETS_TRANSMITTED], octets);
    EXPECT_EQ(totals[PAX_GBM_TOTAL_GOOD_OCTETS_RECEIVED], octets);
    EXPECT_EQ(totals[PAX_GBM_TOTAL_CRC_ERRORS], 0u);

    // The totals run on: a second pass adds what came in between; clearing zeroes them.
    const std::vector<uint8_t> again = Frame(mac_, 100, 9);
    uint32_t status = PAX_GBM_TX_FLAG_EOP;
    ASSERT_EQ(PaxTransmitDataOnQueue(handle(), 0, again.data(), 100, &status), PAX_SUCCESS);
    EXPECT_EQ(Totals()[PAX_GBM_TOTAL_GOOD_PACKETS_TRANSMITTED], 5u);
    ASSERT_EQ(PaxClearAdapterStatistics(handle()), PAX_SUCCESS);
    EXPECT_EQ(Totals()[PAX_GBM_TOTAL_GOOD_PACKETS_TRANSMITTED], 0u);
}

TEST_F(GbmPort, LinkResetAnswersTheStatusOfTheStepThatFailed) {
    // No link partner: only a loopback brings the link up. A step that cannot be done answers
    // its own status, whatever the link shows afterwards. The caller's record comes back with
    // the mode that was set; the adapter keeps the record as the caller gave it.
    OpenStarted(62, {{"link_partner", nullptr}});
    EXPECT_EQ(hw()->phy.type, gqb_phy_m88);
    const struct {
        uint32_t mode, forced;
        PaxStatus status;
        uint32_t recordMode, stateMode;
    } cases[] = {
        {PAX_GBM_LOOPBACK_PHY, PAX_LINK_1000_FULL, PAX_SUCCESS, 2, PAX_GBM_LOOPBACK_PHY},
        {PAX_GBM_LOOPBACK_PHY, PAX_LINK_100_FULL, PAX_SUCCESS, 2, PAX_GBM_LOOPBACK_PHY},
        {PAX_GBM_LOOPBACK_MAC, 0xFFFF, PAX_ADAPTER_NO_LINK, 1, PAX_GBM_LOOPBACK_MAC},
        {PAX_GBM_LOOPBACK_TRANSCEIVER, 0xFFFF, PAX_FEATURE_NOT_SUPPORTED, 3, PAX_GBM_LOOPBACK_NONE},
        {PAX_GBM_LOOPBACK_EXTERNAL, 0x1234, PAX_INVALID_PARAMETER, 4, PAX_GBM_LOOPBACK_NONE},
        {9, 0xFFFF, PAX_INVALID_PARAMETER, 0, PAX_GBM_LOOPBACK_NONE},
        {PAX_GBM_LOOPBACK_UNCHANGED, 0xFFFF, PAX_ADAPTER_NO_LINK, 0, PAX_GBM_LOOPBACK_NONE},
        {PAX_GBM_LOOPBACK_NONE, 0xFFFF, PAX_ADAPTER_NO_LINK, 0, PAX_GBM_LOOPBACK_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " forced " << c.forced);
        // Every case starts from a port without loopback.
        PaxLinkSettings clear = Loopback(PAX_GBM_LOOPBACK_NONE);
        PaxResetLink(handle(), &clear, nullptr);
        PaxLinkSettings settings = Loopback(c.mode, c.forced);
        PaxLinkState state{};
        state.Size = sizeof state;
        EXPECT_EQ(PaxResetLink(handle(), &settings, &state), c.status);
        EXPECT_EQ(settings.LoopbackMode, c.recordMode);
        EXPECT_EQ(state.LoopbackMode, c.stateMode);
        EXPECT_EQ(state.LinkEstablished, c.status == PAX_SUCCESS ? 1 : 0);
        PaxLinkSettings kept{};
        ASSERT_EQ(PaxGetLinkSettings(handle(), &kept), PAX_SUCCESS);
        EXPECT_EQ(kept.LoopbackMode, c.mode);
    }
    // Without settings the adapter's record is used again: the last one asked for no loopback.
    EXPECT_EQ(PaxResetLink(handle(), nullptr, nullptr), PAX_ADAPTER_NO_LINK);
    EXPECT_EQ(model()->Register(0x100) & 0xC0, 0u);
}

TEST_F(GbmPort, LinkCapabilitiesMediaAndDefaultsFollowTheMediumAndMacType) {
    OpenStarted(62);
    uint32_t capabilities = 0;
    ASSERT_EQ(PaxGetLinkCapabilities(handle(), &capabilities), PAX_SUCCESS);
    EXPECT_EQ(capabilities, 0x2Fu);
    EXPECT_EQ(PaxGetMediaType(handle()), PAX_GBM_MEDIA_COPPER);
    PaxLinkSettings defaults{};
    _PaxGbmGetDefaultLinkSettings(adapter(), &defaults);
    EXPECT_EQ(defaults.AutoNegAdvertisedSpeedDuplex, 0x2Fu);
    EXPECT_EQ(defaults.ForcedSpeedDuplex, 0xFFFFu);
    EXPECT_EQ(defaults.LoopbackMode, PAX_GBM_LOOPBACK_UNCHANGED);
    // The flow-control timer reads the register and keeps a new pause time in the record.
    ASSERT_EQ(PaxSetFlowControlTimerValue(handle(), 0x680), PAX_SUCCESS);
    EXPECT_EQ(hw()->fc.pause_time, 0x680);
    uint32_t timer = 0;
    EXPECT_EQ(PaxGetFlowControlTimerValue(handle(), &timer), PAX_SUCCESS);
    EXPECT_EQ(PaxGetFlowControlTimerValue(handle(), nullptr), PAX_INVALID_PARAMETER);
    // Link modes: the felku parts have three, the older parts none.
    uint32_t modes[8] = {}, count = 0;
    EXPECT_EQ(PaxGetSupportedLinkMode(handle(), modes, &count), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(PaxGetSupportedLinkMode(handle(), modes, &count), PAX_SUCCESS);
    EXPECT_EQ(modes[2], PAX_GBM_LINK_MODE_SERDES);
    EXPECT_EQ(PaxGetLinkMode(handle()), PAX_GBM_LINK_MODE_COPPER);
    EXPECT_STREQ(PaxGetEnumText(PAX_GBM_LINK_MODE_SGMII), "SGMII");
    EXPECT_EQ(_PaxGbmSetLinkMode(handle(), PAX_GBM_LINK_MODE_KX), PAX_INVALID_PARAMETER);
}

// An open and an adapter reset leave the port's link record at the defaults of its medium, in
// the adapter and in the chip code, so that a link reset without settings has a record to use.
TEST_F(GbmPort, AnOpenAndAnAdapterResetLeaveTheDefaultLinkSettings) {
    auto expectDefaults = [&](const char* when) {
        SCOPED_TRACE(when);
        PaxLinkSettings kept{};
        ASSERT_EQ(PaxGetLinkSettings(handle(), &kept), PAX_SUCCESS);
        EXPECT_EQ(kept.Size, sizeof kept);
        EXPECT_EQ(kept.AutoNegEnabled, 1u);
        EXPECT_EQ(kept.AutoNegAdvertisedSpeedDuplex, 0x2Fu);
        EXPECT_EQ(kept.ForcedSpeedDuplex, 0xFFFFu);
        EXPECT_EQ(kept.LoopbackMode, PAX_GBM_LOOPBACK_UNCHANGED);
        EXPECT_TRUE(hw()->mac.autoneg);
        EXPECT_EQ(hw()->phy.autoneg_advertised, 0x2F);
    };
    OpenStarted(62);
    expectDefaults("after the open");
    PaxLinkSettings settings = Loopback(PAX_GBM_LOOPBACK_PHY, PAX_LINK_1000_FULL);
    settings.AutoNegEnabled = 0;
    settings.AutoNegAdvertisedSpeedDuplex = PAX_LINK_1000_FULL;
    ASSERT_EQ(PaxResetLink(handle(), &settings, nullptr), PAX_SUCCESS);
    ASSERT_EQ(PaxResetAdapter(handle()), PAX_SUCCESS);
    expectDefaults("after an adapter reset");
}

TEST_F(GbmPort, AnSfpModulesComplianceByteSetsTheCapabilitiesAndTheDefaultSpeeds) {
    // The module's Ethernet compliance byte decides the medium at open; a 100BASE-FX module on
    // the newer parts runs at 100 Mb/s full duplex only, and the defaults follow.
    const struct {
        uint32_t macType;
        uint8_t ethFlags;
        uint32_t media, capabilities, advertised, forced;
    } cases[] = {
        {64, 0x20, PAX_GBM_MEDIA_SERDES, PAX_LINK_100_FULL, PAX_LINK_100_FULL, PAX_LINK_100_FULL},
        {64, 0x28, PAX_GBM_MEDIA_SERDES, PAX_LINK_100_FULL, PAX_LINK_100_FULL, PAX_LINK_100_FULL},
        {64, 0x08, PAX_GBM_MEDIA_COPPER, 0x2F, 0x2F, 0xFFFF},
        {64, 0x02, PAX_GBM_MEDIA_SERDES, PAX_LINK_1000_FULL, PAX_LINK_1000_FULL,
         PAX_LINK_1000_FULL},
        {62, 0x20, PAX_GBM_MEDIA_SERDES, PAX_LINK_1000_FULL, PAX_LINK_1000_FULL,
         PAX_LINK_1000_FULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "MAC type " << c.macType << " flags " << +c.ethFlags);
        ASSERT_NO_FATAL_FAILURE(OpenStarted(
            c.macType,
            {{"media", "serdes"}, {"link_mode", "sfp"}, {"sfp", {{"eth_flags", c.ethFlags}}}}));
        EXPECT_EQ(PaxGetMediaType(handle()), c.media);
        uint32_t capabilities = 0;
        ASSERT_EQ(PaxGetLinkCapabilities(handle(), &capabilities), PAX_SUCCESS);
        EXPECT_EQ(capabilities, c.capabilities);
        PaxLinkSettings defaults{};
        _PaxGbmGetDefaultLinkSettings(adapter(), &defaults);
        EXPECT_EQ(defaults.AutoNegAdvertisedSpeedDuplex, c.advertised);
        EXPECT_EQ(defaults.ForcedSpeedDuplex, c.forced);
        Close();
    }
}

uint64_t SystemTime(PaxAdapterHandle handle) {
    uint64_t time = 0;
    EXPECT_EQ(PaxReadSystemTime(handle, &time), PAX_SUCCESS);
    return time;
}

TEST_F(GbmPort, TheClockRunsOnTheVirtualClockAndTakesAdjustments) {
    OpenStarted(62);
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), PaxGetEnabledFeatures(handle()) | 0x10000),
              PAX_SUCCESS);
    // The default period is below the base: one count every 16 ns.
    EXPECT_EQ(model()->Register(0xB608), 0x01000001u);
    EXPECT_EQ(adapter()->TimeSyncConfiguration.ClockPeriod, (PaxScaledTime{16, 2}));
    const uint64_t t0 = SystemTime(handle());
    PaxSleepMilliseconds(1);
    const uint64_t t1 = SystemTime(handle());
    EXPECT_NEAR(static_cast<double>(t1 - t0), 62500.0, 100.0);
    // A time adjustment moves the clock by its amount, forward or back.
    ASSERT_EQ(PaxAdjustSystemTime(handle(), 1000000), PAX_SUCCESS);
    const uint64_t t2 = SystemTime(handle());
    EXPECT_NEAR(static_cast<double>(t2 - t1), 1000000.0, 100.0);
    ASSERT_EQ(PaxAdjustSystemTime(handle(), -400000), PAX_SUCCESS);
    EXPECT_NEAR(static_cast<double>(static_cast<int64_t>(SystemTime(handle()) - t2)), -400000.0,
                100.0);
    // Doubling the increment doubles the rate; the increment stays within its field.
    ASSERT_EQ(PaxAdjustClockFrequency(handle(), 1000, 1000), PAX_SUCCESS);
    EXPECT_EQ(model()->Register(0xB608), 0x01000002u);
    const uint64_t t3 = SystemTime(handle());
    PaxSleepMilliseconds(1);
    EXPECT_NEAR(static_cast<double>(SystemTime(handle()) - t3), 125000.0, 200.0);
    ASSERT_EQ(PaxAdjustClockFrequency(handle(), 1, -1000), PAX_SUCCESS);
    EXPECT_EQ(model()->Register(0xB608), 0x01000001u);
    ASSERT_EQ(PaxAdjustClockFrequency(handle(), 1, 1u << 30), PAX_SUCCESS);
    EXPECT_EQ(model()->Register(0xB608), 0x01FFFFFFu);
    // The period: twice the base gives increment 2; zero falls back to the base.
    ASSERT_EQ(PaxSetClockPeriod(handle(), PaxScaledTime{32, 2}), PAX_SUCCESS);
    EXPECT_EQ(model()->Register(0xB608), 0x01000002u);
    ASSERT_EQ(PaxSetClockPeriod(handle(), PaxScaledTime{0, 0}), PAX_SUCCESS);
    EXPECT_EQ(model()->Register(0xB608), 0x01000001u);
    // Without a toggle delay there is no target time to update.
    EXPECT_EQ(PaxUpdateSdpTargetTime(handle()), PAX_INVALID_PARAMETER);
}

TEST_F(GbmPort, AnEventFrameInLoopbackLatchesBothTimestampsOnce) {
    OpenStarted(62);
    PaxLinkSettings settings = Loopback(PAX_GBM_LOOPBACK_PHY, PAX_LINK_1000_FULL);
    ASSERT_EQ(PaxResetLink(handle(), &settings, nullptr), PAX_SUCCESS);
    Units(true);
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), PaxGetEnabledFeatures(handle()) | 0x10000),
              PAX_SUCCESS);
    uint64_t stamp = 1;
    EXPECT_EQ(PaxReadRxTimestamp(handle(), &stamp), PAX_NO_TIMESTAMP);
    EXPECT_EQ(stamp, 0u);
    EXPECT_EQ(PaxCheckRxTimestamp(handle()), PAX_REGISTER_TEST_FAILED);
    PaxSleepMilliseconds(2);  // the clock has run
    std::vector<uint8_t> frame = Frame(mac_, 90, 0, 0x88F7);
    auto sendAndTake = [&] {
        uint32_t status = PAX_GBM_TX_FLAG_EOP;
        ASSERT_EQ(PaxTransmitDataOnQueue(handle(), 0, frame.data(), 90, &status), PAX_SUCCESS);
        std::vector<uint8_t> got(2048);
        uint32_t length = 2048, rxStatus = 0;
        ASSERT_EQ(PaxReceiveDataOnQueue(handle(), 0, got.data(), &length, &rxStatus), PAX_SUCCESS);
    };
    sendAndTake();
    uint64_t tx = 0, rx = 0;
    ASSERT_EQ(PaxReadTxTimestamp(handle(), &tx), PAX_SUCCESS);
    ASSERT_EQ(PaxReadRxTimestamp(handle(), &rx), PAX_SUCCESS);
    EXPECT_GT(tx, 0u);
    EXPECT_GE(rx, tx);
    EXPECT_LE(rx, SystemTime(handle()));
    // Reading released them.
    EXPECT_EQ(PaxReadTxTimestamp(handle(), &tx), PAX_NO_TIMESTAMP);
    EXPECT_EQ(PaxClearRxTimestamp(handle()), PAX_NO_TIMESTAMP);
    // The diagnostics' check finds both of the next frame's timestamps.
    sendAndTake();
    EXPECT_EQ(PaxCheckRxTimestamp(handle()), PAX_SUCCESS);
    // Switching the feature off stops the latching.
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), PaxGetEnabledFeatures(handle()) & ~0x10000u),
              PAX_SUCCESS);
    EXPECT_EQ(model()->Register(0xB614) & 0x10, 0u);
}

TEST_F(GbmPort, TheSabriPartsAdjustSmallStepsAndRewriteTheTimeForLargeOnes) {
    OpenStarted(68);
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), PaxGetEnabledFeatures(handle()) | 0x10000),
              PAX_SUCCESS);
    const uint64_t t0 = SystemTime(handle());
    ASSERT_EQ(PaxAdjustSystemTime(handle(), 2000000000), PAX_SUCCESS);
    EXPECT_NEAR(static_cast<double>(SystemTime(handle()) - t0), 2000000000.0, 1000.0);
    const uint64_t t1 = SystemTime(handle());
    ASSERT_EQ(PaxAdjustSystemTime(handle(), -5000), PAX_SUCCESS);
    EXPECT_NEAR(static_cast<double>(static_cast<int64_t>(SystemTime(handle()) - t1)), -5000.0,
                1000.0);
    EXPECT_EQ(PaxGetRxTimestampSequenceId(handle(), nullptr), PAX_NOT_IMPLEMENTED);
}

TEST_F(GbmPort, IdentificationLedsSwitchBlinkForTheirTimeAndAreRestored) {
    const struct {
        uint32_t macType;
        uint32_t seconds, interval;
        PaxStatus status;
        uint64_t blinkMs;
    } cases[] = {
        {62, 3, 500, PAX_SUCCESS, 3000},  // the controller's own blink
        {31, 3, 500, PAX_SUCCESS, 3000},  // switched by software, six steps of 500 ms
        {62, 0, 500, 1, 0},               // prepared and restored, no blinking
        {62, 2, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "MAC type " << c.macType << ", " << c.seconds << " s");
        OpenStarted(c.macType);
        const uint32_t before = model()->Register(PAX_GBM_LEDCTL);
        ASSERT_EQ(PaxSetAdapterLed(handle(), true), PAX_SUCCESS);
        const uint32_t on = model()->Register(PAX_GBM_LEDCTL);
        ASSERT_EQ(PaxSetAdapterLed(handle(), false), PAX_SUCCESS);
        const uint32_t off = model()->Register(PAX_GBM_LEDCTL);
        EXPECT_NE(on, off);
        if (c.macType == 31) {
            EXPECT_EQ(on & 0x404040u, 0x404040u);
            EXPECT_EQ(off & 0x404040u, 0u);
        }
        _PaxGbmWrite(handle(), PAX_GBM_LEDCTL, before);
        const uint64_t start = NowUs();
        EXPECT_EQ(PaxBlinkAdapterLeds(handle(), c.seconds, c.interval), c.status);
        EXPECT_NEAR(static_cast<double>(NowUs() - start) / 1000.0, static_cast<double>(c.blinkMs),
                    50.0);
        EXPECT_EQ(model()->Register(PAX_GBM_LEDCTL), before);
        EXPECT_NE(adapter()->InitFlags & PAX_INIT_EEPROM, 0u);
        Close();
    }
}

TEST_F(GbmPort, BlinkAllRunsEveryLedThroughItsRoundsOnTheNewestParts) {
    OpenStarted(65);
    const uint32_t before = model()->Register(PAX_GBM_LEDCTL);
    const uint64_t start = NowUs();
    // One second at 100 ms steps is raised to 64 steps: three rounds of 16 run (4.8 s).
    ASSERT_EQ(PaxBlinkAllAdapterLeds(handle(), 1, 100), PAX_SUCCESS);
    EXPECT_NEAR(static_cast<double>(NowUs() - start) / 1000.0, 4800.0, 50.0);
    EXPECT_EQ(model()->Register(PAX_GBM_LEDCTL), before);
    Close();
    OpenStarted(62);
    EXPECT_EQ(PaxBlinkAllAdapterLeds(handle(), 1, 100), PAX_NOT_IMPLEMENTED);
}

// A felku physical function with the SR-IOV capability where the family looks for it and the
// BAR its virtual functions borrow their windows from.
gqbtest::Device SriovFunction() {
    gqbtest::Device device;
    device.deviceId = gbmtest::DeviceOfLibraryType(62);
    device.eeprom = "25160";
    device.words = PortImage(1024);
    device.flags = kTxRx;
    device.realModule = true;
    device.params = {{"phy", {{"kind", "m88-gen2"}}}};
    device.extraBars =
        nlohmann::json::array({{{"index", 1}, {"kind", "mem32"}, {"size", 0x40000}}});
    device.extendedCapabilities = nlohmann::json::array({
        {{"type", "dsn"}, {"offset", 0x100}, {"serial", 1}},
        {{"type", "sriov"},
         {"offset", 0x160},
         {"total_vfs", 8},
         {"vf_offset", 128},
         {"vf_stride", 2},
         {"vf_device", 0x10CA},
         {"vf_bars", nlohmann::json::array({{{"index", 0}, {"kind", "mem32"}, {"size", 0x4000}},
                                            {{"index", 3}, {"kind", "mem32"}, {"size", 0x4000}}})}},
    });
    return device;
}

uint32_t ConfigDword(PaxAdapterHandle handle, uint32_t index) {
    uint32_t value = 0;
    EXPECT_EQ(_PaxReadPciExConfigDword(PaxGetAdapterStructure(handle)->Location, index, &value),
              PAX_SUCCESS);
    return value;
}

TEST_F(GbmPort, VirtualFunctionsAreEnabledListedOpenedAndDisabled) {
    ASSERT_EQ(Open(SriovFunction()), PAX_SUCCESS);
    ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    ASSERT_EQ(PaxReadAdapterMacAddress(handle(), mac_), PAX_SUCCESS);
    const uint32_t bar1 = ConfigDword(handle(), PAX_GBM_PF_BAR1_DWORD);
    ASSERT_NE(bar1, 0u);

    ASSERT_EQ(PaxEnableVirtualDevices(handle(), 2, 1), PAX_SUCCESS);
    EXPECT_EQ(ConfigDword(handle(), PAX_GBM_SRIOV_NUMVFS_DWORD) & 0xF, 2u);
    EXPECT_EQ(ConfigDword(handle(), PAX_GBM_SRIOV_CONTROL_DWORD) & 0x19, 0x19u);
    EXPECT_EQ(ConfigDword(handle(), PAX_GBM_SRIOV_VF_BAR0_DWORD) & ~0xFu, bar1 & ~0xFu);
    EXPECT_EQ(ConfigDword(handle(), PAX_GBM_PF_BAR1_DWORD), 0u);
    EXPECT_NE(model()->Register(0x0018) & 0x4000, 0u);  // the PF's reset is done
    EXPECT_EQ(model()->Register(0x5818) & 0x7, 0x3u);

    uint32_t count = 0;
    PaxDeviceLocation vfs[8] = {};
    ASSERT_EQ(PaxGetVirtualDevices(handle(), vfs, &count), PAX_SUCCESS);
    ASSERT_EQ(count, 2u);
    for (uint32_t n = 0; n < count; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(_PaxGbmIsVirtualDeviceRecord(&vfs[n]));
        EXPECT_EQ(_PaxGbmGetVfIndex(vfs[n].LocationWord), n);
    }

    // The second function opens as a virtual-function adapter that keeps its parent open.
    PaxAdapterHandle vf = nullptr;
    ASSERT_EQ(PaxInitializeAdapter(vfs[1], nullptr, &vf, 0), PAX_SUCCESS);
    PaxAdapterStructure* vfAdapter = PaxGetAdapterStructure(vf);
    ASSERT_NE(vfAdapter, nullptr);
    EXPECT_EQ(vfAdapter->MacType, 63u);
    EXPECT_NE(vfAdapter->ParentAdapter, nullptr);
    uint8_t vfMac[6] = {}, expected[6] = {};
    ASSERT_EQ(PaxReadAdapterMacAddress(vf, vfMac), PAX_SUCCESS);
    PaxMakeIndexedMacAddress(mac_, 1, expected);
    EXPECT_EQ(0, std::memcmp(vfMac, expected, 6));
    EXPECT_EQ(PaxGetMediaType(vf), PAX_GBM_MEDIA_COPPER);
    uint32_t capabilities = 0;
    EXPECT_EQ(PaxGetLinkCapabilities(vf, &capabilities), PAX_SUCCESS);
    EXPECT_EQ(capabilities, 0x2Fu);
    // Its window holds its own registers only.
    uint32_t value = 0;
    EXPECT_EQ(PaxReadMacRegister32(vf, 0x4000, &value), PAX_INVALID_MAC_REGISTER);
    std::vector<uint64_t> totals(PAX_GBM_STATISTICS_COUNT);
    EXPECT_EQ(PaxGetAdapterStatistics(vf, totals.data(), PAX_GBM_STATISTICS_SIZE - 1),
              PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(PaxGetAdapterStatistics(vf, totals.data(), PAX_GBM_STATISTICS_SIZE), PAX_SUCCESS);
    ASSERT_EQ(PaxReleaseAdapter(vf), PAX_SUCCESS);

    // Switching them off gives the PF its BAR back.
    ASSERT_EQ(PaxEnableVirtualDevices(handle(), 0, 0), PAX_SUCCESS);
    EXPECT_EQ(ConfigDword(handle(), PAX_GBM_SRIOV_NUMVFS_DWORD) & 0xF, 0u);
    EXPECT_EQ(ConfigDword(handle(), PAX_GBM_SRIOV_CONTROL_DWORD) & 0x1, 0u);
    EXPECT_EQ(ConfigDword(handle(), PAX_GBM_PF_BAR1_DWORD), bar1);
    ASSERT_EQ(PaxGetVirtualDevices(handle(), vfs, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 0u);
}

TEST_F(GbmPort, StatisticsAreAddedUpEvenWhenTheBufferIsRefused) {
    OpenStarted(62);
    PaxLinkSettings settings = Loopback(PAX_GBM_LOOPBACK_PHY, PAX_LINK_1000_FULL);
    ASSERT_EQ(PaxResetLink(handle(), &settings, nullptr), PAX_SUCCESS);
    Units(true);
    PaxClearAdapterStatistics(handle());
    const std::vector<uint8_t> frame = Frame(mac_, 64, 1);
    uint32_t status = PAX_GBM_TX_FLAG_EOP;
    ASSERT_EQ(PaxTransmitDataOnQueue(handle(), 0, frame.data(), 64, &status), PAX_SUCCESS);
    std::vector<uint64_t> totals(PAX_GBM_STATISTICS_COUNT);
    EXPECT_EQ(PaxGetAdapterStatistics(handle(), totals.data(), PAX_GBM_STATISTICS_SIZE - 1),
              PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(_PaxGbmGetAdapterStatistics(handle(), nullptr, PAX_GBM_STATISTICS_SIZE),
              PAX_INVALID_PARAMETER);
    // The counters were read (and cleared) by the refused calls; their totals are kept.
    EXPECT_EQ(Totals()[PAX_GBM_TOTAL_GOOD_PACKETS_TRANSMITTED], 1u);
    // Totals no counter feeds stay 0; the table names each total once.
    const std::vector<uint64_t> after = Totals();
    for (uint32_t t : {54u, 62u, 77u, 83u}) EXPECT_EQ(after[t], 0u);
    std::vector<int> fed(PAX_GBM_STATISTICS_COUNT);
    for (uint32_t i = 0; i < PAX_GBM_COUNTER_COUNT; ++i) ++fed[PAX_GBM_COUNTERS[i].Total];
    for (uint32_t t = 0; t < PAX_GBM_STATISTICS_COUNT; ++t) EXPECT_LE(fed[t], 1) << t;
}

TEST_F(GbmPort, DeviceFactsByMacType) {
    const uint8_t block[4] = {0x2F, 0, 0, 0};
    EXPECT_EQ(_PaxGbmHostInterfaceChecksum(block, 4), 0xD1);
    const struct {
        uint32_t macType, familyConstant;
        bool capability;
    } cases[] = {{60, 0xC0000F0F, false},
                 {62, 0x1FFFFFF, true},
                 {31, 0x1F, false},
                 {68, 0x1F, true},
                 {40, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macType);
        OpenStarted(c.macType);
        EXPECT_EQ(PaxGetInterruptCauseMask(handle()), c.familyConstant);
        EXPECT_EQ(_PaxGbmMacTypeCapabilityPredicate(handle(), 0), c.capability);
        EXPECT_EQ(PaxGetReceiveAddressCount(handle()), hw()->mac.rar_entry_count);
        Close();
    }
}

TEST_F(GbmPort, TheFirmwareVersionTextComesFromItsNvmWords) {
    std::vector<uint16_t> image = PortImage(1024);
    image[0x51] = 0x0100;
    image[0x101] = 0x0200;
    image[0x205] = 0x1234;
    image[0x206] = 0x0056;
    image[0x207] = 0x0102;
    gbmtest::FixFamilyChecksums(65, &image);
    Port port;
    port.macType = 65;
    ASSERT_EQ(OpenPort(port, image, {}, kTxRx, 0, {{"phy", {{"kind", "m88-gen2"}}}}), PAX_SUCCESS);
    char text[PAX_GBM_FIRMWARE_VERSION_TEXT] = {};
    ASSERT_EQ(PaxGetFirmwareVersion(handle(), text), PAX_SUCCESS);
    EXPECT_STREQ(text, "DATE:18-52-86 REV:1.2");
}

TEST_F(GbmPort, AMailboxMessageThatNeverComesTimesOutAfterASecond) {
    OpenStarted(62);
    PaxGbmMailboxMessage message{};
    message.VfNumber = 3;
    message.Size = 1;
    const uint64_t start = NowUs();
    EXPECT_EQ(PaxReceiveMailboxMessage(handle(), &message), PAX_TIMEOUT_ERROR);
    EXPECT_NEAR(static_cast<double>(NowUs() - start) / 1000.0, 1000.0, 50.0);
}

TEST_F(GbmPort, TheFeatureSwitchSetsUpAndTearsDownWhatChanged) {
    OpenStarted(64);
    const uint32_t base = PaxGetEnabledFeatures(handle());
    // Nothing asked that is not there already: nothing done.
    EXPECT_EQ(PaxSetEnabledFeatures(handle(), base), PAX_SUCCESS);
    // RSS: eight queues round robin over the table, the key, the hash in place of the checksum.
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), base | 0x1000000), PAX_SUCCESS);
    EXPECT_EQ(model()->Register(0x5C00), 0x03020100u);
    EXPECT_EQ(model()->Register(0x5C04), 0x07060504u);
    EXPECT_EQ(model()->Register(0x5C08), 0x03020100u);
    EXPECT_EQ(model()->Register(0x5C80), 0xDA565A6Du);
    EXPECT_EQ(model()->Register(0x5818) & 0x330002, 0x330002u);
    EXPECT_NE(model()->Register(0x5000) & 0x2000, 0u);
    EXPECT_EQ(PaxGetRssRedirectionEntry(handle(), 5), 5u);
    EXPECT_EQ(PaxGetRssRedirectionEntry(handle(), 128 + 9), 1u);
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), base), PAX_SUCCESS);
    EXPECT_EQ(model()->Register(0x5818), 0u);
    EXPECT_EQ(model()->Register(0x5000) & 0x2000, 0u);
    // The default five-tuple configuration clears every filter; one with a port programs it in
    // network byte order.
    PaxGbmTupleEntry entries[8] = {};
    entries[0] = {0, 0, 0, 0x1234, 1, 3, 0x18, 2, 1, 0, {0, 0}};
    PaxTupleFilterConfiguration config{};
    config.Table = entries;
    config.FamilyBytes[0] = 1;
    ASSERT_EQ(PaxSetTupleFilterConfiguration(handle(), &config, 1), PAX_SUCCESS);
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), base | 0x4000000), PAX_SUCCESS);
    EXPECT_EQ(model()->Register(0x5A80) & 0xFFFF, 0x3412u);
    EXPECT_EQ(model()->Register(0x5A80) >> 29, 2u);
    EXPECT_NE(model()->Register(0x5A80) & 0x20000, 0u);
    EXPECT_EQ(model()->Register(0x59E0), 0x11u | 1u << 28 | 0x100 | 3u << 16);
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), base), PAX_SUCCESS);
    EXPECT_EQ(model()->Register(0x59E0), 0u);
}

TEST_F(GbmPort, LansealAndIpSecTogetherGiveLansealOnly) {
    OpenStarted(62);
    const uint32_t base = PaxGetEnabledFeatures(handle());
    EXPECT_EQ(PaxSetEnabledFeatures(handle(), base | 0x4000 | 0x8000), PAX_FEATURE_NOT_SUPPORTED);
    // Lanseal runs with its defaults: transmit mode 2 and the transmit flag.
    EXPECT_EQ(model()->Register(0xB004), 0xFFFF00u | 0x2 | 0x20);
    EXPECT_EQ(model()->Register(0xB430) & 0x3, 0u);
    // The refused request left the enabled mask as it was; Lanseal asked alone is switched on
    // and off through it.
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), base | 0x4000), PAX_SUCCESS);
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), base), PAX_SUCCESS);
    EXPECT_EQ(model()->Register(0xB004) & 0x3, 0u);
    // IpSec alone: both engines on as the default configuration says, its SA in the receive
    // table with its SPI; off again clears the engines.
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), base | 0x8000), PAX_SUCCESS);
    EXPECT_EQ(model()->Register(0xB430) & 0x3, 0x3u);
    EXPECT_EQ(model()->Register(0xB404), 1u);
    EXPECT_NE(model()->Register(0xB408) & 0x40000000u, 0u);
    EXPECT_EQ(model()->Register(0xB41C), 0xFFFFFFFFu);
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), base), PAX_SUCCESS);
    EXPECT_EQ(model()->Register(0xB430) & 0x3, 0u);
    Close();
    OpenStarted(60);
    EXPECT_EQ(_PaxGbmSetupIpSec(handle(), false, true), PAX_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(_PaxGbmSetupIpSec(handle(), false, false), PAX_SUCCESS);
}

// An entry of the transmit direction deletes the association it replaces from the receive
// table: found, its valid bit goes; not there, the set-up answers 1 at once.
TEST_F(GbmPort, AnIpSecEntryToDeleteTakesItsAssociationOutOfTheReceiveTable) {
    const uint32_t address = 0x0A000001, spi = 0x1234;
    const struct {
        uint32_t receiveSpi;
        PaxStatus status;
        bool stillValid;
    } cases[] = {{spi, PAX_SUCCESS, false}, {spi + 1, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.receiveSpi);
        OpenStarted(62);
        // The association the entry replaces: in the transmit registers and the receive table.
        for (uint32_t w = 0; w < 4; ++w) {
            _PaxGbmWrite(handle(), 0xB460 + 4 * w, w == 3 ? address : 0);
            _PaxGbmWrite(handle(), 0xB410 + 4 * w, w == 3 ? address : 0);
        }
        _PaxGbmWrite(handle(), 0xB454, spi);
        _PaxGbmWrite(handle(), 0xB404, c.receiveSpi);
        _PaxGbmWrite(handle(), 0xB408, 0x40000000u | 1u << 8);
        EXPECT_EQ(SetUpIpSecReplacing(address, spi), c.status);
        EXPECT_EQ((model()->Register(0xB408) & 0x40000000u) != 0, c.stillValid);
        // The entry is zeroed in the adapter's table and in the transmit registers.
        const auto* own = static_cast<const PaxIpSecSaEntry*>(
            PaxGetAdapterStructure(handle())->IpSecConfiguration.SaTable);
        EXPECT_EQ(own[0].Spi, 0u);
        EXPECT_EQ(model()->Register(0xB46C), 0u);
        EXPECT_EQ(model()->Register(0xB454), 0u);
        Close();
    }
}

// The association to delete is found wherever it stands in the receive table: each probe of
// the search reads its own entry.
TEST_F(GbmPort, AnIpSecEntryToDeleteIsFoundAnywhereInTheReceiveTable) {
    const uint32_t address = 0x0A000001, spi = 0x1234;
    constexpr uint32_t kAssociations = 4;
    for (uint32_t place = 0; place < kAssociations; ++place) {
        SCOPED_TRACE(place);
        OpenStarted(62);
        for (uint32_t w = 0; w < 4; ++w)
            _PaxGbmWrite(handle(), 0xB460 + 4 * w, w == 3 ? address : 0);
        _PaxGbmWrite(handle(), 0xB454, spi);
        for (uint32_t i = 0; i < kAssociations; ++i) {
            for (uint32_t w = 0; w < 4; ++w)
                _PaxGbmWrite(handle(), 0xB410 + 4 * w, w == 3 ? address : 0);
            _PaxGbmWrite(handle(), 0xB404, i == place ? spi : spi + 1 + i);
            _PaxGbmWrite(handle(), 0xB408, 0x40000000u);
        }
        ASSERT_EQ(PaxGetIpSecUsedSaCount(handle()), kAssociations);
        EXPECT_EQ(SetUpIpSecReplacing(address, spi), PAX_SUCCESS);
        EXPECT_EQ(PaxGetIpSecUsedSaCount(handle()), kAssociations - 1);
        Close();
    }
}

TEST_F(GbmPort, ReceiveAddressesReportTheirPoolsAndSteering) {
    OpenStarted(64);
    const uint8_t address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_EQ(PaxSetReceiveAddress(handle(), address, 3), PAX_SUCCESS);
    _PaxGbmSetBits(handle(), 0x5404 + 8 * 3, 0x06u << 18);
    uint8_t read[6] = {};
    uint32_t pool = 0;
    bool valid = false;
    ASSERT_EQ(PaxGetReceiveAddress(handle(), 3, read, &pool, &valid), PAX_SUCCESS);
    EXPECT_EQ(0, std::memcmp(read, address, 6));
    EXPECT_EQ(pool, 2u);
    EXPECT_TRUE(valid);
    EXPECT_TRUE(PaxIsMacAddressAcceptedOnQueue(handle(), address, 2));
    EXPECT_FALSE(PaxIsMacAddressAcceptedOnQueue(handle(), address, 1));
    EXPECT_EQ(_PaxGbmGetReceiveAddress(handle(), PaxGetReceiveAddressCount(handle()), read, nullptr,
                                       nullptr),
              PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxSetMacAddressFilter(handle(), 24, address), PAX_INVALID_PARAMETER);
}

TEST_F(GbmPort, PacketBuffersAndFifosInTheirLayouts) {
    // The basic layout: receive part first, then transmit, reached as registers.
    OpenStarted(13);
    _PaxGbmWrite(handle(), 0x1000, 0x00100030);
    EXPECT_EQ(PaxGetFifoSize(handle()), 0x10000u);
    uint32_t start = 0, end = 0;
    ASSERT_EQ(PaxGetFifoRange(handle(), 0, &start, &end), PAX_SUCCESS);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0x3000u);
    ASSERT_EQ(PaxGetFifoRange(handle(), 1, &start, &end), PAX_SUCCESS);
    EXPECT_EQ(start, 0x3000u);
    EXPECT_EQ(end, 0x4000u);
    uint32_t value = 0;
    EXPECT_EQ(PaxReadFifo32(handle(), 0x4000, &value), PAX_INVALID_PARAMETER);
    Close();
    // Felku: three regions behind a window; an index in region 2 names it and its own offset.
    OpenStarted(62);
    _PaxGbmWrite(handle(), 0x2404, 0x0000000A);
    _PaxGbmWrite(handle(), 0x3404, 0x00000004);
    _PaxGbmWrite(handle(), 0x3004, 0x00000002);
    EXPECT_EQ(PaxGetFifoSize(handle()), 16u * 1024);
    ASSERT_EQ(PaxReadFifo32(handle(), (14 * 1024 + 0x20) / 4 + 1, &value), PAX_SUCCESS);
    EXPECT_EQ(model()->Register(0x3100), 2u << 19 | 0x20 | 0x40000000u);
    EXPECT_EQ(PaxReadFifo32(handle(), 16 * 1024 / 4, &value), PAX_INVALID_PARAMETER);
    // Per-queue packet buffers of the felku parts.
    EXPECT_EQ(PaxGetPacketBufferSize(handle()),
              (PaxGetTransmitQueueCount(handle()) + PaxGetReceiveQueueCount(handle())) * 512);
    Close();
    // The newest parts' EEE defaults.
    OpenStarted(65);
    ASSERT_EQ(PaxSetDefaultEeeSetup(handle()), PAX_SUCCESS);
    const uint32_t eeer = model()->Register(0x0E34);
    EXPECT_EQ(eeer & 0xFF, PAX_GBM_DEFAULT_EEE_RX_IDLE);
    EXPECT_EQ((eeer >> 16) & 0x3F, 0u);
    EXPECT_EQ((eeer >> 22) & 0x3, 0x3u);
    EXPECT_EQ((eeer >> 24) & 0x3, 0x3u);
    EXPECT_EQ(eeer >> 26, 0x2u);
    EXPECT_EQ(PaxSetEeeSetting(handle(), 6, 1), PAX_INVALID_PARAMETER);
    uint32_t item = 0;
    EXPECT_EQ(PaxGetEeeSetting(handle(), 16, &item), PAX_INVALID_PARAMETER);
}

TEST_F(GbmPort, PagedPhyAccessSelectsThePageRegisterByOffsetAndRestoresIt) {
    OpenStarted(62);  // an m88 PHY of the paged kind
    ASSERT_EQ(PaxWritePhyRegister16(handle(), 22, 0), PAX_SUCCESS);
    // Page 3 register 16 of this PHY kind is the LED control; page 0 register 16 another.
    ASSERT_EQ(PaxWritePhyRegister16Ex(handle(), 3, 16, 0x1234), PAX_SUCCESS);
    uint16_t page22 = 0xFFFF, value = 0;
    ASSERT_EQ(PaxReadPhyRegister16(handle(), 22, &page22), PAX_SUCCESS);
    EXPECT_EQ(page22, 0);  // the page register was put back
    ASSERT_EQ(PaxReadPhyRegister16Ex(handle(), 3, 16, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0x1234);
    ASSERT_EQ(PaxReadPhyRegister16Ex(handle(), 0, 16, &value), PAX_SUCCESS);
    EXPECT_NE(value, 0x1234);
    // Offsets above 31 do not exist on this PHY: nothing is touched.
    const uint64_t commands = model()->stats().mdicCommands;
    EXPECT_EQ(PaxReadPhyRegister16Ex(handle(), 0, 32, &value), PAX_INVALID_PARAMETER);
    EXPECT_EQ(model()->stats().mdicCommands, commands);
    // The line loopback is a copper feature of a few PHYs only.
    EXPECT_EQ(PaxVornSetLineLoopback(handle(), true), PAX_NOT_IMPLEMENTED);
    // The PHY-reset block is honoured only when the open asked for it.
    EXPECT_FALSE(PaxIsPhyResetBlocked(handle()));
}

TEST_F(GbmPort, AVirtualFunctionsFramesComeBackThroughItsParentsLoopback) {
    ASSERT_EQ(Open(SriovFunction()), PAX_SUCCESS);
    ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    PaxLinkSettings settings = Loopback(PAX_GBM_LOOPBACK_PHY, PAX_LINK_1000_FULL);
    ASSERT_EQ(PaxResetLink(handle(), &settings, nullptr), PAX_SUCCESS);
    ASSERT_EQ(PaxEnableVirtualDevices(handle(), 1, 1), PAX_SUCCESS);
    uint32_t count = 0;
    PaxDeviceLocation vfs[8] = {};
    ASSERT_EQ(PaxGetVirtualDevices(handle(), vfs, &count), PAX_SUCCESS);
    ASSERT_EQ(count, 1u);
    PaxAdapterHandle vf = nullptr;
    ASSERT_EQ(PaxInitializeAdapter(vfs[0], nullptr, &vf, PAX_INIT_TRANSMIT_RECEIVE), PAX_SUCCESS);
    ASSERT_EQ(PaxStartAdapter(vf), PAX_SUCCESS);
    EXPECT_EQ(PaxGetRxDescriptorType(vf), 1u);
    ASSERT_EQ(PaxSetTransmitUnit(vf, true), PAX_SUCCESS);
    ASSERT_EQ(PaxSetReceiveUnit(vf, true), PAX_SUCCESS);
    EXPECT_TRUE(PaxIsQueueEnabled(vf, 0, true));
    EXPECT_TRUE(PaxIsQueueEnabled(vf, 0, false));
    uint8_t vfMac[6] = {};
    ASSERT_EQ(PaxReadAdapterMacAddress(vf, vfMac), PAX_SUCCESS);
    const std::vector<uint8_t> sent = Frame(vfMac, 128, 7);
    uint32_t status = PAX_GBM_TX_FLAG_EOP;
    ASSERT_EQ(PaxTransmitDataOnQueue(vf, 0, sent.data(), 128, &status), PAX_SUCCESS);
    std::vector<uint8_t> got(2048);
    uint32_t length = 2048, rxStatus = 0;
    ASSERT_EQ(PaxReceiveDataOnQueue(vf, 0, got.data(), &length, &rxStatus), PAX_SUCCESS);
    EXPECT_EQ(0, std::memcmp(got.data(), sent.data(), 128));
    std::vector<uint64_t> totals(PAX_GBM_STATISTICS_COUNT);
    ASSERT_EQ(PaxGetAdapterStatistics(vf, totals.data(), PAX_GBM_STATISTICS_SIZE), PAX_SUCCESS);
    EXPECT_EQ(totals[PAX_GBM_TOTAL_GOOD_PACKETS_TRANSMITTED], 1u);
    EXPECT_EQ(totals[PAX_GBM_TOTAL_GOOD_PACKETS_RECEIVED], 1u);
    ASSERT_EQ(PaxReleaseAdapter(vf), PAX_SUCCESS);
}

TEST_F(GbmPort, AVirtualFunctionsStartRefusesATransmitPoolCutShort) {
    ASSERT_EQ(Open(SriovFunction()), PAX_SUCCESS);
    ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    ASSERT_EQ(PaxEnableVirtualDevices(handle(), 1, 1), PAX_SUCCESS);
    uint32_t count = 0;
    PaxDeviceLocation vfs[8] = {};
    ASSERT_EQ(PaxGetVirtualDevices(handle(), vfs, &count), PAX_SUCCESS);
    ASSERT_EQ(count, 1u);
    PaxAdapterHandle vf = nullptr;
    ASSERT_EQ(PaxInitializeAdapter(vfs[0], nullptr, &vf, PAX_INIT_TRANSMIT_RECEIVE), PAX_SUCCESS);
    // Without transmit queue records the pool's own status is the allocation's answer; device
    // memory is taken until ten transmit buffers are left for the pool.
    PaxGbmPrivateBlock* block = _PaxGbmPrivate(vf);
    const uint32_t queues = block->TxQueueCount;
    block->TxQueueCount = 0;
    const uint32_t bytes = _PaxGbmReceiveBufferBytes();
    std::vector<void*> taken;
    uint64_t physical = 0;
    while (void* p = PaxAllocateDmaMemory(vf, bytes, 0, &physical, __FILE__, __LINE__))
        taken.push_back(p);
    ASSERT_GT(taken.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        PaxReleaseDmaMemory(vf, taken.back(), __FILE__, __LINE__);
        taken.pop_back();
    }
    EXPECT_EQ(PaxStartAdapter(vf), PAX_RESOURCE_PARTIALLY_ALLOCATED);
    EXPECT_EQ(PaxGetAdapterStructure(vf)->TransmitBufferPool.Count, 10u);
    EXPECT_NE(PaxGetAdapterStructure(vf)->Stopped, 0);
    for (void* p : taken) PaxReleaseDmaMemory(vf, p, __FILE__, __LINE__);
    block->TxQueueCount = queues;
    ASSERT_EQ(PaxReleaseAdapter(vf), PAX_SUCCESS);
}

TEST_F(GbmPort, TheMphyGbeModeFollowsTheNvmScriptAtOpen) {
    const struct {
        uint16_t pointer;
        uint32_t expected;  // what mPHY register 0x15 holds after the open
    } cases[] = {{0x0300, 0x13061A20}, {0xFFFF, 0}, {0x0000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pointer);
        std::vector<uint16_t> image = PortImage(1024);
        image[0x27] = c.pointer;
        // Two entries: the mPHY address (bits 14-15 set: no line override), then its data.
        const uint16_t script[] = {6, 0, 0x0009, 0xC015, 0x4000, 0x0384, 0x1A20, 0x1306};
        for (uint32_t i = 0; i < 8; ++i) image[0x300 + i] = script[i];
        gbmtest::FixFamilyChecksums(67, &image);
        Port port;
        port.macType = 67;
        ASSERT_EQ(OpenPort(port, image, {}, kTxRx, 0, {{"phy", {{"kind", "m88-gen2"}}}}),
                  PAX_SUCCESS);
        uint32_t value = 0xDEAD;
        ASSERT_EQ(PaxReadMphyRegister16(handle(), 0x40000015, &value), PAX_SUCCESS);
        EXPECT_EQ(value, c.expected);
        Close();
    }
    // Another MAC type has no mPHY.
    OpenStarted(65);
    uint32_t value = 0;
    EXPECT_EQ(PaxReadMphyRegister16(handle(), 0x40000015, &value), PAX_NOT_IMPLEMENTED);
}

TEST_F(GbmPort, ALinkSetUpTheChipCodeRefusesIsReportedAsSuch) {
    // A PHY the felku chip code has no entry for: its link set-up fails, and the reset says so
    // instead of "no link" or "adapter handle is invalid".
    OpenStarted(62, {{"phy", {{"kind", "m88"}}}, {"link_partner", nullptr}});
    EXPECT_EQ(hw()->phy.type, gqb_phy_unknown);
    PaxLinkSettings settings = Loopback(PAX_GBM_LOOPBACK_UNCHANGED);
    PaxLinkState state{};
    state.Size = sizeof state;
    EXPECT_EQ(PaxResetLink(handle(), &settings, &state), PAX_CONFIGURATION_FAILED);
    EXPECT_EQ(settings.LoopbackMode, PAX_GBM_LOOPBACK_NONE);
    EXPECT_EQ(state.LinkEstablished, 0);
}

TEST_F(GbmPort, TheLansealTestKeyIsASettingAndReachesTheKeyRegistersOnly) {
    OpenStarted(62);
    ASSERT_EQ(_PaxGbmSetupLanseal(handle(), true, true), PAX_SUCCESS);
    EXPECT_EQ(model()->Register(0xB020), PAX_DEFAULT_LANSEAL_TEST_KEY);
    ASSERT_TRUE(plat::SetRootSetting("lanseal_test_key", "\"0x11223344\""));
    ASSERT_EQ(_PaxGbmSetupLanseal(handle(), true, true), PAX_SUCCESS);
    for (uint32_t w = 0; w < 4; ++w) {
        EXPECT_EQ(model()->Register(0xB020 + 4 * w), 0x11223344u);
        EXPECT_EQ(model()->Register(0xB350 + 4 * w), 0x11223344u);
    }
    // A malformed setting configures and programs nothing.
    ASSERT_TRUE(plat::SetRootSetting("lanseal_test_key", "\"zz\""));
    _PaxGbmWrite(handle(), 0xB020, 0);
    EXPECT_EQ(_PaxGbmSetupLanseal(handle(), true, true), PAX_INVALID_PARAMETER);
    EXPECT_EQ(model()->Register(0xB020), 0u);
    EXPECT_EQ(adapter()->LansealConfiguration.TransmitKey[0], 0x11223344u);
}

}  // namespace
