// The 10 GbE port services through the core's public functions on the simulated controllers:
// start, stop and reset; the link state and link reset with the loopbacks applied, detected and
// reverted; PHY, analog and LED access; the part number, media and SFP kind; and statistics that
// add up what the clear-on-read counters gave.
#include <cstring>
#include <string>
#include <vector>

#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_i_port.h"
#include "pax/adapters/module3/tenx_txrx.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxtxbuffers.h"
#include "platform/sim/devices/frame_checksums.h"
#include "tests/pax/module3/tenx_module_fixture.h"

namespace tenxtest {
namespace {

using PortTest = TenxModuleTest;

constexpr uint32_t kTxRxFlags = kUpdateFlags | PAX_INIT_TRANSMIT_RECEIVE;

PortSpec Port(const char* model, nlohmann::json params = nlohmann::json::object()) {
    PortSpec spec;
    spec.model = model;
    spec.params = std::move(params);
    return spec;
}

PaxLinkState LinkState(PaxAdapterHandle handle) {
    PaxLinkState state{};
    state.Size = sizeof state;
    EXPECT_EQ(PaxGetLinkState(handle, &state), PAX_SUCCESS);
    return state;
}

TEST_F(PortTest, StartStopAndResetKeepTheAdapterRunning) {
    for (const std::string name : {"tenx-tarke", "tenx-yimda", "tenx-yorva"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Open(Port(name.c_str()), kTxRxFlags));
        ASSERT_EQ(hw()->adapter_stopped, 1);
        EXPECT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
        EXPECT_EQ(hw()->adapter_stopped, 0);
        // A second start finds the adapter started and leaves it so.
        EXPECT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
        EXPECT_EQ(PaxStopAdapter(handle()), PAX_SUCCESS);
        EXPECT_EQ(hw()->adapter_stopped, 1);

        // A reset ends started, with the FIFO defaults and the in-use bit of an open for
        // transmit and receive.
        PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle());
        iface->TxFifoMode = 2;
        iface->CurrentTxQueue = 3;
        model()->SetRegister(0x18, 0);
        EXPECT_EQ(PaxResetAdapter(handle()), PAX_SUCCESS);
        EXPECT_EQ(hw()->adapter_stopped, 0);
        EXPECT_EQ(iface->TxFifoMode, 0u);
        EXPECT_EQ(iface->CurrentTxQueue, 0u);
        EXPECT_EQ(iface->TxFifoSize, 0x28000u);
        EXPECT_EQ(iface->RxFifoSize, name == "tenx-tarke" ? 0x80000u : 0x60000u);
        EXPECT_EQ(PaxGetAdapterStructure(handle())->EnabledFeatures, 0x50u);
        EXPECT_NE(model()->RegisterValue(0x18) & 0x10000000, 0u);
        EXPECT_EQ(hw()->phy.reset_if_overtemp, 0);
    }
    // Without transmit and receive the reset sets no in-use bit.
    ASSERT_TRUE(Open(Port("tenx-yimda")));
    model()->SetRegister(0x18, 0);
    EXPECT_EQ(PaxResetAdapter(handle()), PAX_SUCCESS);
    EXPECT_EQ(model()->RegisterValue(0x18) & 0x10000000, 0u);
    EXPECT_EQ(PaxStartAdapter(nullptr), PAX_INVALID_ADAPTER_HANDLE);
}

// The reset lets the MAC reset choose its kind by the link only while the PHY reset is blocked;
// it never switches the chip code's own PHY reset off.
TEST_F(PortTest, ABlockedPhyResetLetsTheMacResetTestTheLink) {
    const struct {
        uint32_t flags;
        uint32_t block;
        uint8_t fullReset;
    } cases[] = {
        {kUpdateFlags | PAX_INIT_HONOR_PHY_RESET_BLOCK, 1, 0},
        {kUpdateFlags | PAX_INIT_HONOR_PHY_RESET_BLOCK, 0, 1},
        {kUpdateFlags, 1, 1},  // the block counts only when the open asks for it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.block);
        ASSERT_TRUE(Open(Port("tenx-yorva"), c.flags));
        model()->SetRegister(0x42D0, c.block);
        EXPECT_EQ(PaxResetAdapter(handle()), PAX_SUCCESS);
        EXPECT_EQ(hw()->force_full_reset, c.fullReset);
        EXPECT_EQ(hw()->phy.reset_disable, 0);
    }
}

TEST_F(PortTest, LinkStateReportsSpeedMediaAndNoLink) {
    const struct {
        const char* model;
        nlohmann::json link;
        uint8_t up;
        uint32_t speed;
        uint32_t media;
    } cases[] = {
        {"tenx-yimda", {{"up", true}, {"speed", "10G"}}, 1, PAX_TENX_SPEED_10G, 0},
        {"tenx-yimda", {{"up", true}, {"speed", "1G"}}, 1, PAX_TENX_SPEED_1G, 0},
        {"tenx-yorva", {{"up", true}, {"speed", "100M"}}, 1, PAX_TENX_SPEED_100M, 0},
        {"tenx-yimda", {{"up", false}}, 0, 0, 0},
        {"tenx-tarke", {{"up", true}, {"speed", "10G"}}, 1, PAX_TENX_SPEED_10G, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.link.dump());
        ASSERT_TRUE(Open(Port(c.model, {{"link", c.link}})));
        PaxLinkState state = LinkState(handle());
        EXPECT_EQ(state.Size, 32u);
        EXPECT_EQ(state.LinkEstablished, c.up);
        EXPECT_EQ(state.MediaPresent, c.up);
        EXPECT_EQ(state.LinkSpeedDuplex, c.speed);
        EXPECT_EQ(state.MediaType, c.media);
        EXPECT_EQ(state.LoopbackMode, PAX_LOOPBACK_MODE_NONE);
    }
}

TEST_F(PortTest, LinkResetChecksTheSpeedsAndSwitchesTheLoopback) {
    ASSERT_TRUE(Open(Port("tenx-yimda")));
    uint32_t capabilities = 0;
    ASSERT_EQ(PaxGetLinkCapabilities(handle(), &capabilities), PAX_SUCCESS);
    EXPECT_NE(capabilities & PAX_TENX_SPEED_10G, 0u);
    EXPECT_EQ(capabilities & ~PAX_TENX_SPEEDS, 0u);

    PaxLinkSettings settings{};
    ASSERT_EQ(PaxGetLinkSettings(handle(), &settings), PAX_SUCCESS);
    // Autonegotiation of a speed the port cannot: refused, the settings still kept.
    PaxLinkSettings wrong = settings;
    wrong.AutoNegEnabled = 1;
    wrong.AutoNegAdvertisedSpeedDuplex = 0x4000;
    const uint64_t restarts = model()->stats().autonegRestarts;
    EXPECT_EQ(PaxResetLink(handle(), &wrong, nullptr), PAX_INVALID_PARAMETER);
    PaxLinkSettings kept{};
    ASSERT_EQ(PaxGetLinkSettings(handle(), &kept), PAX_SUCCESS);
    EXPECT_EQ(kept.AutoNegAdvertisedSpeedDuplex, 0x4000u);
    EXPECT_EQ(model()->stats().autonegRestarts, restarts);

    // The MAC loopback skips the speed check, is seen in the link state and goes again.
    PaxLinkSettings loop = settings;
    loop.LoopbackMode = PAX_LOOPBACK_MODE_MAC;
    PaxLinkState state{};
    state.Size = sizeof state;
    EXPECT_EQ(PaxResetLink(handle(), &loop, &state), PAX_SUCCESS);
    EXPECT_EQ(state.LoopbackMode, PAX_LOOPBACK_MODE_MAC);
    EXPECT_NE(model()->RegisterValue(0x4240) & 0x8000, 0u);
    EXPECT_EQ(_PaxTenxInterface(handle())->LoopbackMode, PAX_LOOPBACK_MODE_MAC);
    EXPECT_EQ(PaxResetLink(handle(), &settings, nullptr), PAX_SUCCESS);
    EXPECT_EQ(model()->RegisterValue(0x4240) & 0x8000, 0u);
    EXPECT_EQ(model()->RegisterValue(0x4330) & 0x1, 0u);
    EXPECT_EQ(LinkState(handle()).LoopbackMode, PAX_LOOPBACK_MODE_NONE);
    // Without settings of its own the reset uses the adapter's.
    EXPECT_EQ(PaxResetLink(handle(), nullptr, nullptr), PAX_SUCCESS);
}

TEST_F(PortTest, LoopbacksAreAppliedDetectedAndReverted) {
    const struct {
        const char* model;
        uint32_t mode;
    } cases[] = {
        {"tenx-tarke", PAX_LOOPBACK_MODE_MAC},      {"tenx-yimda", PAX_LOOPBACK_MODE_MAC},
        {"tenx-yorva", PAX_LOOPBACK_MODE_MAC},      {"tenx-yimda", PAX_LOOPBACK_MODE_PHY},
        {"tenx-yorva", PAX_LOOPBACK_MODE_PHY},      {"tenx-tarke", PAX_LOOPBACK_MODE_TRANSCEIVER},
        {"tenx-yimda", PAX_LOOPBACK_MODE_EXTERNAL}, {"tenx-yorva", PAX_LOOPBACK_MODE_EXTERNAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " mode " + std::to_string(c.mode));
        ASSERT_TRUE(Open(Port(c.model)));
        EXPECT_EQ(_PaxTenxApplyLoopbackMode(handle(), c.mode), PAX_SUCCESS);
        EXPECT_EQ(_PaxTenxInterface(handle())->LoopbackMode, c.mode);
        uint32_t seen = 0;
        EXPECT_EQ(_PaxTenxGetLoopbackMode(handle(), &seen), PAX_SUCCESS);
        EXPECT_EQ(seen, c.mode);
        EXPECT_EQ(_PaxTenxRevertLoopbackMode(handle(), c.mode), PAX_SUCCESS);
        EXPECT_EQ(_PaxTenxInterface(handle())->LoopbackMode, PAX_LOOPBACK_MODE_NONE);
        EXPECT_EQ(_PaxTenxGetLoopbackMode(handle(), &seen), PAX_SUCCESS);
        EXPECT_EQ(seen, PAX_LOOPBACK_MODE_NONE);
        // A second revert of the MAC loopback is harmless.
        if (c.mode == PAX_LOOPBACK_MODE_MAC) {
            EXPECT_EQ(_PaxTenxRevertLoopbackMode(handle(), c.mode), PAX_SUCCESS);
        }
    }
    // No route: nothing applied, nothing recorded; an unknown code is refused.
    PortSpec copperA = Port("tenx-yorvaem-a");
    copperA.device = 0x3A59;
    ASSERT_TRUE(Open(copperA));
    EXPECT_EQ(_PaxTenxApplyLoopbackMode(handle(), PAX_LOOPBACK_MODE_EXTERNAL), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(_PaxTenxInterface(handle())->LoopbackMode, PAX_LOOPBACK_MODE_NONE);
    EXPECT_EQ(_PaxTenxApplyLoopbackMode(handle(), 5), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(_PaxTenxRevertLoopbackMode(handle(), 5), PAX_NOT_IMPLEMENTED);
}

// A fibre port of any MAC type turns its frames in the plug: the loopback is recorded (on
// Yimda and Yorva too, whose copper route records its own).
TEST_F(PortTest, AnExternalLoopbackOnFibreIsRecorded) {
    for (const char* model : {"tenx-yimda", "tenx-yorva"}) {
        SCOPED_TRACE(model);
        ASSERT_TRUE(Open(Port(model)));
        PaxGetAdapterStructure(handle())->Slots.GetMediaType = [](PaxAdapterHandle) {
            return 1u;  // fibre
        };
        EXPECT_EQ(_PaxTenxApplyLoopbackMode(handle(), PAX_LOOPBACK_MODE_EXTERNAL), PAX_SUCCESS);
        EXPECT_EQ(_PaxTenxInterface(handle())->LoopbackMode, PAX_LOOPBACK_MODE_EXTERNAL);
    }
}

TEST_F(PortTest, PauseTimersPhyAnalogAndLed) {
    ASSERT_TRUE(Open(Port("tenx-tarke")));
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle());
    iface->CurrentTxQueue = 0;
    EXPECT_EQ(PaxSetFlowControlTimerValue(handle(), 0x1234), PAX_SUCCESS);
    iface->CurrentTxQueue = 1;
    EXPECT_EQ(PaxSetFlowControlTimerValue(handle(), 0xABCD), PAX_SUCCESS);
    EXPECT_EQ(model()->RegisterValue(0x3200), 0xABCD1234u);
    uint32_t timer = 0;
    iface->CurrentTxQueue = 0;
    EXPECT_EQ(PaxGetFlowControlTimerValue(handle(), &timer), PAX_SUCCESS);
    EXPECT_EQ(timer, 0x1234u);

    // A banked analog register under the semaphore; no bank 15.
    EXPECT_EQ(PaxWriteAnalogRegister8(handle(), 4, 0x86, 0x5A), PAX_SUCCESS);
    uint8_t analog = 0;
    EXPECT_EQ(PaxReadAnalogRegister8(handle(), 4, 0x86, &analog), PAX_SUCCESS);
    EXPECT_EQ(analog, 0x5A);
    EXPECT_EQ(PaxReadAnalogRegister8(handle(), 15, 0x86, &analog), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReadAnalogRegister8(handle(), 4, 0x86, nullptr), PAX_INVALID_PARAMETER);

    // A blink of no time only switches the LED off and restores the LED control.
    model()->SetRegister(0x200, 0x00112233);
    EXPECT_EQ(PaxBlinkAdapterLeds(handle(), 0, 100), PAX_SUCCESS);
    EXPECT_EQ(model()->RegisterValue(0x200), 0x00112233u);

    // A fibre port without a module: no physical layer, SFP kind "none".
    uint32_t layers = 7;
    EXPECT_EQ(PaxGetSupportedPhysicalLayer(handle(), &layers), PAX_SUCCESS);
    if (hw()->phy.sfp_type == 0xFFFE) {
        EXPECT_EQ(layers, 0u);
        EXPECT_EQ(PaxGetSfpType(handle()), 2u);
    }

    ASSERT_TRUE(Open(Port("tenx-yimda")));
    const uint32_t address = PaxGetPhyAddress(handle());
    EXPECT_EQ(PaxSetPhyAddress(handle(), 32), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxGetPhyAddress(handle()), address);
    EXPECT_EQ(PaxWritePhyRegister16Ex(handle(), 30, 0xC470, 0xBEEF), PAX_SUCCESS);
    uint16_t word = 0;
    EXPECT_EQ(PaxReadPhyRegister16Ex(handle(), 30, 0xC470, &word), PAX_SUCCESS);
    EXPECT_EQ(word, 0xBEEF);
    uint32_t id = 0;
    EXPECT_EQ(PaxGetPhyId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id, hw()->phy.id);
    EXPECT_NE(id, 0u);
}

TEST_F(PortTest, StatisticsAddUpWhatTheCountersGave) {
    ASSERT_TRUE(Open(Port("tenx-yimda")));
    std::vector<uint64_t> counters(PAX_TENX_STATISTICS_COUNTERS, 0xEE);
    // One byte short: refused, nothing read.
    model()->SetRegister(0x41A4, 5);
    EXPECT_EQ(PaxGetAdapterStatistics(handle(), counters.data(), PAX_TENX_STATISTICS_BYTES - 1),
              PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(counters[17], 0xEEu);
    EXPECT_EQ(model()->RegisterValue(0x41A4), 5u);

    ASSERT_EQ(PaxGetAdapterStatistics(handle(), counters.data(), PAX_TENX_STATISTICS_BYTES),
              PAX_SUCCESS);
    EXPECT_EQ(counters[17], 5u);
    EXPECT_EQ(model()->RegisterValue(0x41A4), 0u);  // cleared by the read
    model()->SetRegister(0x41A4, 7);
    model()->SetRegister(0x1030, 9);  // queue 0's received packets
    ASSERT_EQ(PaxGetAdapterStatistics(handle(), counters.data(), PAX_TENX_STATISTICS_BYTES),
              PAX_SUCCESS);
    EXPECT_EQ(counters[17], 12u);
    EXPECT_EQ(counters[91], 9u);

    EXPECT_EQ(PaxClearAdapterStatistics(handle()), PAX_SUCCESS);
    ASSERT_EQ(PaxGetAdapterStatistics(handle(), counters.data(), PAX_TENX_STATISTICS_BYTES),
              PAX_SUCCESS);
    EXPECT_EQ(counters[17], 0u);
    EXPECT_EQ(counters[91], 0u);
}

TEST_F(PortTest, MacAddressPartNumberAndMedia) {
    ASSERT_TRUE(Open(Port("tenx-yimda", {{"mac", "02:7a:5c:31:00:40"}})));
    uint8_t mac[6] = {};
    EXPECT_EQ(PaxReadAdapterMacAddress(handle(), mac), PAX_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), Mac("02:7a:5c:31:00:40"));
    EXPECT_EQ(PaxReadAdapterMacAddress(handle(), nullptr), PAX_INVALID_PARAMETER);
    char text[4] = {};
    uint32_t length = sizeof text;
    EXPECT_EQ(PaxReadPartNumberString(handle(), text, &length), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(length, 11u);
    char full[32] = {};
    length = sizeof full;
    EXPECT_EQ(PaxReadPartNumberString(handle(), full, &length), PAX_SUCCESS);
    EXPECT_EQ(std::strlen(full), 10u);
    EXPECT_EQ(PaxGetMediaType(handle()), 0u);
    EXPECT_EQ(PaxGetMediaType(nullptr), 0xFFFFu);
}

}  // namespace
}  // namespace tenxtest

namespace tenxtest {
namespace {

TEST_F(PortTest, RegistersThroughTheConfigurationWindowAsThroughTheBar) {
    for (const char* name : {"tenx-yimda", "tenx-yorva"}) {
        for (const uint32_t window : {0u, PAX_INIT_CONFIG_SPACE_REGISTERS}) {
            SCOPED_TRACE(std::string(name) + (window ? " through the window" : " through BAR0"));
            ASSERT_TRUE(Open(Port(name, {{"link", {{"up", true}, {"speed", "10G"}}}}),
                             kUpdateFlags | window));
            const PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle());
            EXPECT_EQ(adapter->RegisterAddress == nullptr, window != 0);
            const uint64_t before = model()->windowAccesses();
            uint32_t value = 0;
            EXPECT_EQ(PaxWriteMacRegister32(handle(), 0x3200, 0x12345678), PAX_SUCCESS);
            EXPECT_EQ(model()->RegisterValue(0x3200), 0x12345678u);
            model()->SetRegister(0x3204, 0xCAFEF00D);
            EXPECT_EQ(PaxReadMacRegister32(handle(), 0x3204, &value), PAX_SUCCESS);
            EXPECT_EQ(value, 0xCAFEF00Du);
            uint16_t word = 0;
            EXPECT_EQ(PaxReadEeprom16(handle(), 0x2D, &word), PAX_SUCCESS);
            EXPECT_EQ(word, ShadowWord(0x2D));
            EXPECT_EQ(LinkState(handle()).LinkSpeedDuplex, PAX_TENX_SPEED_10G);
            EXPECT_EQ(model()->windowAccesses() > before, window != 0);
        }
    }
    // tarke has no window: the check refuses it and sets nothing.
    ASSERT_TRUE(Open(Port("tenx-tarke")));
    EXPECT_FALSE(_PaxTenxIsIoCsrAccessAllowed(handle()));
    EXPECT_EQ(PaxGetAdapterStructure(handle())->ConfigWindowAddressDword, 0u);
    // A window whose EEPROM read never completes is no way to reach the registers.
    PortSpec stuck = Port("tenx-yimda");
    stuck.faults = {"flash.interface-busy"};
    ASSERT_TRUE(machine_.Configure(stuck));
    EXPECT_EQ(TryOpen(kUpdateFlags | PAX_INIT_CONFIG_SPACE_REGISTERS), PAX_ADAPTER_INIT_FAILED);
}

}  // namespace
}  // namespace tenxtest

namespace tenxtest {
namespace {

TEST_F(PortTest, LinkModesAreSelectedAndReported) {
    // tarke: every offered mode is written, restarts negotiation and reads back as chosen.
    ASSERT_TRUE(Open(Port("tenx-tarke")));
    uint32_t modes[PAX_MAX_LINK_MODES] = {};
    uint32_t count = 15;
    ASSERT_EQ(PaxGetSupportedLinkMode(handle(), modes, &count), PAX_SUCCESS);
    ASSERT_EQ(count, 15u);
    EXPECT_EQ(modes[0], 6u);
    EXPECT_EQ(modes[14], 12u);
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(modes[i]);
        const uint64_t restarts = model()->stats().autonegRestarts;
        EXPECT_EQ(PaxSetLinkMode(handle(), modes[i]), PAX_SUCCESS);
        EXPECT_EQ(PaxGetLinkMode(handle()), modes[i]);
        EXPECT_GT(model()->stats().autonegRestarts, restarts);
        EXPECT_NE(std::string(PaxGetEnumText(static_cast<int32_t>(modes[i]))), "");
    }
    // Mode 17 clears the serial select; a register changed behind the family's back is put back
    // from the stored value.
    model()->SetRegister(0x42A8, 0x30000);
    EXPECT_EQ(_PaxTenxSetLinkMode(handle(), 17), PAX_SUCCESS);
    EXPECT_EQ(model()->RegisterValue(0x42A8) & 0x30000, 0u);
    EXPECT_EQ(model()->RegisterValue(0x42A0) & 0xE000, 0x6000u);
    // A value outside the table writes mode select 0 with the restart bit.
    EXPECT_EQ(_PaxTenxSetLinkMode(handle(), 26), PAX_SUCCESS);
    EXPECT_EQ(model()->RegisterValue(0x42A0) & 0xF000, 0x1000u);

    // tarka: mode 13 after mode 8 keeps the parallel select, and tarka never writes 0x42A8.
    ASSERT_TRUE(Open(Port("tenx-tarka")));
    count = 8;
    ASSERT_EQ(PaxGetSupportedLinkMode(handle(), modes, &count), PAX_SUCCESS);
    model()->SetRegister(0x42A8, 0x30000);
    EXPECT_EQ(_PaxTenxSetLinkMode(handle(), 8), PAX_SUCCESS);
    EXPECT_EQ(PaxGetLinkMode(handle()), 8u);
    EXPECT_EQ(_PaxTenxSetLinkMode(handle(), 13), PAX_SUCCESS);
    EXPECT_EQ(model()->RegisterValue(0x42A0) & 0xE380, 0x280u);
    EXPECT_EQ(PaxGetLinkMode(handle()), 13u);
    EXPECT_EQ(model()->RegisterValue(0x42A8), 0x30000u);

    // From Yimda on there are no modes to choose.
    ASSERT_TRUE(Open(Port("tenx-yimda")));
    count = 0;
    EXPECT_EQ(PaxGetSupportedLinkMode(handle(), modes, &count), PAX_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(PaxSetLinkMode(handle(), 6), PAX_FEATURE_NOT_SUPPORTED);
}

}  // namespace
}  // namespace tenxtest

namespace tenxtest {
namespace {

// A started port with both units on, in the loopback asked for.
class LoopbackTest : public TenxModuleTest {
  protected:
    bool StartLooped(const char* name, uint32_t mode, uint32_t descriptorType = 0,
                     uint16_t device = 0, uint8_t revision = 1) {
        // The external loopback turns the frames round in a loopback plug, in place of the cable.
        PortSpec spec = mode == PAX_LOOPBACK_MODE_EXTERNAL
                            ? Port(name, {{"loopback_plug", true}})
                            : Port(name, {{"link", {{"up", true}, {"speed", "10G"}}}});
        spec.device = device;
        spec.revision = revision;
        if (!Open(spec, kTxRxFlags)) return false;
        EXPECT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
        EXPECT_EQ(PaxSetTxDescriptorType(handle(), descriptorType), PAX_SUCCESS);
        EXPECT_EQ(PaxSetRxDescriptorType(handle(), descriptorType), PAX_SUCCESS);
        EXPECT_EQ(PaxSetTransmitUnit(handle(), true), PAX_SUCCESS);
        EXPECT_EQ(PaxSetReceiveUnit(handle(), true), PAX_SUCCESS);
        PaxLinkSettings settings{};
        EXPECT_EQ(PaxGetLinkSettings(handle(), &settings), PAX_SUCCESS);
        settings.LoopbackMode = mode;
        EXPECT_EQ(PaxResetLink(handle(), &settings, nullptr), PAX_SUCCESS);
        return !::testing::Test::HasFailure();
    }

    static std::vector<uint8_t> Frame(uint32_t length, uint8_t seed) {
        std::vector<uint8_t> frame(length);
        for (uint32_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(seed + 7 * i);
        return frame;
    }
};

TEST_F(LoopbackTest, FramesComeBackInEachLoopbackAndAreCounted) {
    const struct {
        const char* model;
        uint32_t mode;
        uint32_t descriptorType;
        uint16_t device = 0;
    } cases[] = {
        {"tenx-tarke", PAX_LOOPBACK_MODE_MAC, 0},
        {"tenx-tarke", PAX_LOOPBACK_MODE_TRANSCEIVER, 1},
        {"tenx-yimda", PAX_LOOPBACK_MODE_MAC, 0},
        {"tenx-yimda", PAX_LOOPBACK_MODE_PHY, 1},
        {"tenx-yimda", PAX_LOOPBACK_MODE_EXTERNAL, 0},
        {"tenx-yorva", PAX_LOOPBACK_MODE_MAC, 1},
        {"tenx-yorva", PAX_LOOPBACK_MODE_PHY, 0},
        {"tenx-yorvaem-x", PAX_LOOPBACK_MODE_TRANSCEIVER, 1, 0x3A4A},  // a backplane port
        {"tenx-yorvaem-a", PAX_LOOPBACK_MODE_TRANSCEIVER, 0, 0x3A52},  // a backplane port
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " mode " + std::to_string(c.mode) + " descriptors " +
                     std::to_string(c.descriptorType));
        ASSERT_TRUE(StartLooped(c.model, c.mode, c.descriptorType, c.device));
        EXPECT_EQ(LinkState(handle()).LoopbackMode, c.mode);
        std::vector<uint64_t> before(PAX_TENX_STATISTICS_COUNTERS);
        ASSERT_EQ(PaxGetAdapterStatistics(handle(), before.data(), PAX_TENX_STATISTICS_BYTES),
                  PAX_SUCCESS);
        const uint32_t lengths[] = {60, 1514, 200};
        uint32_t octets = 0;
        for (uint32_t n = 0; n < 3; ++n) {
            const std::vector<uint8_t> frame = Frame(lengths[n], static_cast<uint8_t>(n));
            octets += lengths[n];
            ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(handle(), 0, frame.data(), lengths[n], 10,
                                                       nullptr),
                      PAX_SUCCESS);
            std::vector<uint8_t> back(2048, 0);
            uint32_t length = static_cast<uint32_t>(back.size());
            uint32_t status = 0;
            ASSERT_EQ(PaxReceiveDataOnQueue(handle(), 0, back.data(), &length, &status),
                      PAX_SUCCESS);
            EXPECT_EQ(length, lengths[n]);
            EXPECT_EQ(status & 0x1, 1u);  // end of packet, no errors
            EXPECT_EQ(status & 0xF62, 0u);
            back.resize(length);
            EXPECT_EQ(back, frame);
        }
        // Nothing more came back.
        uint8_t spare[64];
        uint32_t length = sizeof spare;
        EXPECT_EQ(PaxReceiveDataOnQueue(handle(), 0, spare, &length, nullptr),
                  PAX_RESOURCE_UNAVAILABLE);
        std::vector<uint64_t> after(PAX_TENX_STATISTICS_COUNTERS);
        ASSERT_EQ(PaxGetAdapterStatistics(handle(), after.data(), PAX_TENX_STATISTICS_BYTES),
                  PAX_SUCCESS);
        EXPECT_EQ(after[61] - before[61], 3u);      // good packets transmitted
        EXPECT_EQ(after[63] - before[63], octets);  // and their octets
        EXPECT_EQ(after[58] - before[58], 3u);      // good packets received
        EXPECT_EQ(after[62] - before[62], octets);
        EXPECT_EQ(after[91] - before[91], 3u);  // on receive queue 0
        EXPECT_EQ(model()->packetStats().looped, 3u);
    }
}

// A received SCTP frame is recognised and its CRC judged wherever its IPv4 header lies: behind
// VLAN tags and behind the custom L2 tag or SIA header that the tag registers describe; a frame
// with such an ethertype while its tag is off, or an SIA copy without the reserve protocol, is
// not taken for one.
TEST_F(LoopbackTest, SctpFramesAreJudgedBehindTheirTagHeaders) {
    constexpr uint32_t kCtsl2Layout = 0x5B80, kCtsl2Type = 0x5B84;
    constexpr uint32_t kSiaLayout = 0x5B00, kSiaType = 0x5B04;
    // The bytes of an IPv4 SCTP packet with a good header checksum and CRC.
    const auto ipv4Sctp = [] {
        std::vector<uint8_t> p(20 + 12 + 16, 0);
        p[0] = 0x45;
        p[2] = 0;
        p[3] = static_cast<uint8_t>(p.size());
        p[8] = 64;
        p[9] = 132;
        for (int i = 0; i < 4; ++i) p[12 + i] = static_cast<uint8_t>(10 + i), p[16 + i] = 20;
        for (size_t i = 32; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i);
        return p;
    }();
    const auto be16 = [](std::vector<uint8_t>* f, uint16_t v) {
        f->push_back(static_cast<uint8_t>(v >> 8));
        f->push_back(static_cast<uint8_t>(v));
    };
    struct Case {
        const char* name;
        uint32_t ctsl2Layout, ctsl2Type, siaLayout, siaType;
        std::vector<uint8_t> header;  // what stands between the addresses and the IPv4 header
        bool sctp;
        bool ipv4 = sctp;  // an IPv4 header was found (the outer copy's, for one case)
    };
    const auto words = [&](std::vector<uint8_t> h, int n) {
        for (int i = 0; i < n; ++i) be16(&h, static_cast<uint16_t>(i));
        return h;
    };
    std::vector<uint8_t> vlans = {0x81, 0x00, 0x00, 0x1E, 0x81, 0x00, 0x00, 0x64};
    std::vector<uint8_t> ipCopy(ipv4Sctp.begin(), ipv4Sctp.begin() + 20);
    ipCopy[9] = 47;
    std::vector<uint8_t> reserved = {0x00, 0x00, 0x88, 0x48};
    const auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const std::vector<uint8_t> ipv4 = {0x08, 0x00}, ctsl2 = {0x89, 0x09}, mpls = {0x88, 0x47};
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, ipv4, true},
        {"two VLAN tags", 0, 0, 0, 0, join({vlans, ipv4}), true},
        {"CTSL2 of 5 words", 5u << 18, 0x80008909, 0, 0, join({ctsl2, words({}, 5), ipv4}), true},
        {"CTSL2 behind VLAN tags", 3u << 18, 0x80008909, 0, 0,
         join({vlans, ctsl2, words({}, 3), ipv4}), true},
        {"CTSL2 with its tag off", 5u << 18, 0x00008909, 0, 0, join({ctsl2, words({}, 5), ipv4}),
         false},
        {"SIA of 4 words", 0, 0, 4u << 18, 0x80008847, join({mpls, words({}, 4), ipv4}), true},
        {"SIA without a next ethertype", 0, 0, 4u << 18 | 0x20000, 0x80008847,
         join({mpls, words({}, 4)}), true},
        {"SIA with the outer IP copy", 0, 0, 2u << 18 | 0x10000 | 0x8848, 0x80000800,
         join({ipv4, ipCopy, reserved, words({}, 2), ipv4}), true},
        {"SIA copy without the reserve protocol", 0, 0, 2u << 18 | 0x10000 | 0x8848, 0x80000800,
         join({ipv4, ipCopy, {0, 0, 0x88, 0x47}, words({}, 2), ipv4}), false, true},
    };
    ASSERT_TRUE(StartLooped("tenx-yorva", PAX_LOOPBACK_MODE_MAC, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model()->SetRegister(kCtsl2Layout, c.ctsl2Layout);
        model()->SetRegister(kCtsl2Type, c.ctsl2Type);
        model()->SetRegister(kSiaLayout, c.siaLayout);
        model()->SetRegister(kSiaType, c.siaType);
        for (const bool corrupted : {false, true}) {
            std::vector<uint8_t> frame(12, 0xFF);
            for (int i = 0; i < 6; ++i) frame[i] = static_cast<uint8_t>(0x02 + i);
            frame.insert(frame.end(), c.header.begin(), c.header.end());
            const size_t ip = frame.size();
            frame.insert(frame.end(), ipv4Sctp.begin(), ipv4Sctp.end());
            ASSERT_TRUE(sim::dev::InsertIpv4HeaderChecksum(&frame, ip, 20));
            ASSERT_TRUE(sim::dev::InsertSctpCrc(&frame, ip + 20));
            if (corrupted) ++frame[ip + 28];
            ASSERT_EQ(
                PaxTransmitDataOnQueueAndConfirm(handle(), 0, frame.data(),
                                                 static_cast<uint32_t>(frame.size()), 10, nullptr),
                PAX_SUCCESS);
            std::vector<uint8_t> back(2048, 0);
            uint32_t length = static_cast<uint32_t>(back.size()), status = 0;
            uint32_t d[4] = {};
            ASSERT_EQ(
                PaxReceiveDataAndDescriptorOnQueue(handle(), 0, back.data(), &length, d, &status),
                PAX_SUCCESS);
            EXPECT_EQ((d[0] >> 10 & 1) != 0, c.sctp) << "packet type " << std::hex << d[0];
            EXPECT_EQ((d[0] >> 4 & 1) != 0, c.ipv4);
            EXPECT_EQ((d[2] >> 30 & 1) != 0, c.sctp && corrupted) << std::hex << d[2];  // TCPE
        }
    }
}

// The first revision of tarka holds its rings complemented: receive descriptors are programmed
// and given back so, a transmission writes the complement of the normal descriptor, and what the
// hardware writes back is read in normal form.
TEST_F(LoopbackTest, TheFirstRevisionTarkaKeepsItsRingsComplemented) {
    for (uint32_t type : {0u, 1u}) {
        SCOPED_TRACE("descriptors " + std::to_string(type));
        ASSERT_TRUE(StartLooped("tenx-tarka", PAX_LOOPBACK_MODE_MAC, type, 0, 0));
        PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle());
        const PaxTenxRxQueue& rx = iface->RxQueues[0];
        const PaxTenxTxQueue& tx = iface->TxQueues[0];
        const auto words = [](const void* ring, uint32_t index, uint32_t word) {
            return static_cast<const uint32_t*>(ring)[4 * index + word];
        };
        const auto programmed = [&](uint32_t index) {
            const uint64_t bus = rx.BufferBusAddresses[index];
            EXPECT_EQ(words(rx.Ring, index, 0), ~static_cast<uint32_t>(bus)) << index;
            EXPECT_EQ(words(rx.Ring, index, 1), ~static_cast<uint32_t>(bus >> 32)) << index;
            EXPECT_EQ(words(rx.Ring, index, 2), type ? ~static_cast<uint32_t>(bus) : ~0u) << index;
            EXPECT_EQ(words(rx.Ring, index, 3), type ? ~static_cast<uint32_t>(bus >> 32) : ~0u)
                << index;
        };
        programmed(0);
        for (uint32_t n = 0; n < 3; ++n) {
            SCOPED_TRACE(n);
            const std::vector<uint8_t> frame = Frame(64 + n, static_cast<uint8_t>(n));
            const uint32_t slot = tx.NextToUse;
            ASSERT_EQ(
                PaxTransmitDataOnQueueAndConfirm(handle(), 0, frame.data(),
                                                 static_cast<uint32_t>(frame.size()), 10, nullptr),
                PAX_SUCCESS);
            // The complement of the normal descriptor, its length in w2 and no payload length.
            EXPECT_EQ(~words(tx.Ring, slot, 2) & 0xFFFF, frame.size());
            EXPECT_EQ(~words(tx.Ring, slot, 3) & (type ? 0xFFFFC000u : 0u), 0u);
            EXPECT_EQ(words(tx.Ring, slot, 1) >> 24, 0xFFu);
            uint32_t ready = 0;
            ASSERT_EQ(PaxGetReceiveResourceCountOnQueue(handle(), 0, &ready), PAX_SUCCESS);
            EXPECT_EQ(ready, 1u);
            const uint32_t index = rx.NextToClean;
            uint32_t d[4] = {};
            std::vector<uint8_t> back(256);
            uint32_t length = static_cast<uint32_t>(back.size()), status = 0;
            ASSERT_EQ(
                PaxReceiveDataAndDescriptorOnQueue(handle(), 0, back.data(), &length, d, &status),
                PAX_SUCCESS);
            back.resize(length);
            EXPECT_EQ(back, frame);
            EXPECT_EQ(status & 0x1, 1u);
            EXPECT_EQ((type ? d[3] : d[2]) & 0xFFFF, frame.size());  // decoded in normal form
            programmed(index);
        }
        uint32_t free = 0;
        ASSERT_EQ(PaxGetTransmitDescriptorCountOnQueue(handle(), 0, &free), PAX_SUCCESS);
        EXPECT_EQ(free, tx.DescriptorCount - 1);
        uint8_t spare[64];
        uint32_t length = sizeof spare;
        EXPECT_EQ(PaxReceiveDataOnQueue(handle(), 0, spare, &length, nullptr),
                  PAX_RESOURCE_UNAVAILABLE);
        EXPECT_EQ(model()->packetStats().looped, 3u);
    }
}

TEST_F(LoopbackTest, WithoutALoopbackFramesGoToTheWire) {
    ASSERT_TRUE(StartLooped("tenx-yimda", PAX_LOOPBACK_MODE_NONE));
    const std::vector<uint8_t> frame = Frame(64, 1);
    ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(handle(), 0, frame.data(), 64, 10, nullptr),
              PAX_SUCCESS);
    EXPECT_EQ(model()->packetStats().transmitted, 1u);
    EXPECT_EQ(model()->packetStats().looped, 0u);
    uint8_t back[64];
    uint32_t length = sizeof back;
    EXPECT_EQ(PaxReceiveDataOnQueue(handle(), 0, back, &length, nullptr), PAX_RESOURCE_UNAVAILABLE);
    // With the transmit unit off nothing leaves: the confirmation runs out of tries.
    EXPECT_EQ(PaxSetTransmitUnit(handle(), false), PAX_SUCCESS);
    EXPECT_EQ(PaxTransmitDataOnQueueAndConfirm(handle(), 0, frame.data(), 64, 10, nullptr),
              PAX_TRANSMIT_TIMEOUT);
    EXPECT_EQ(model()->packetStats().transmitted, 1u);
}

TEST_F(LoopbackTest, DescriptorsAreCountedAndTheRingWrapsAround) {
    ASSERT_TRUE(StartLooped("tenx-yimda", PAX_LOOPBACK_MODE_MAC));
    uint32_t ringSize = 0;
    ASSERT_EQ(PaxGetTransmitRingSize(handle(), &ringSize), PAX_SUCCESS);
    EXPECT_EQ(ringSize, 32u);  // queue 0 of the default resources
    uint32_t free = 0;
    ASSERT_EQ(PaxGetTransmitDescriptorCountOnQueue(handle(), 0, &free), PAX_SUCCESS);
    EXPECT_EQ(free, ringSize - 1);
    // More frames than either ring holds, each sent, counted, received and given back.
    for (uint32_t n = 0; n < 100; ++n) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> frame = Frame(64 + n, static_cast<uint8_t>(n));
        ASSERT_EQ(PaxTransmitDataOnQueue(handle(), 0, frame.data(),
                                         static_cast<uint32_t>(frame.size()), nullptr),
                  PAX_SUCCESS);
        uint32_t ready = 0;
        ASSERT_EQ(PaxGetReceiveResourceCountOnQueue(handle(), 0, &ready), PAX_SUCCESS);
        EXPECT_EQ(ready, 1u);
        uint8_t descriptor[16] = {};
        std::vector<uint8_t> back(256);
        uint32_t length = static_cast<uint32_t>(back.size());
        ASSERT_EQ(PaxReceiveDataAndDescriptorOnQueue(handle(), 0, back.data(), &length, descriptor,
                                                     nullptr),
                  PAX_SUCCESS);
        back.resize(length);
        EXPECT_EQ(back, frame);
        uint32_t w2 = 0;
        std::memcpy(&w2, descriptor + 8, 4);
        EXPECT_EQ(w2 & 0xFFFF, frame.size());  // the legacy write-back's length
    }
    // The write-back count gives the buffers of done descriptors back to the pool.
    ASSERT_EQ(PaxGetTransmitDescriptorCountOnQueue(handle(), 0, &free), PAX_SUCCESS);
    EXPECT_EQ(free, ringSize - 1);
    EXPECT_EQ(_PaxGetFreeTransmitBufferCount(handle()),
              PaxGetAdapterStructure(handle())->TransmitBufferPool.Count);
    // A short receive buffer takes what fits and reports it.
    const std::vector<uint8_t> frame = Frame(1514, 9);
    ASSERT_EQ(PaxTransmitDataOnQueue(handle(), 0, frame.data(), 1514, nullptr), PAX_SUCCESS);
    uint8_t head[60];
    uint32_t length = sizeof head;
    ASSERT_EQ(PaxReceiveDataOnQueue(handle(), 0, head, &length, nullptr), PAX_SUCCESS);
    EXPECT_EQ(length, 60u);
    EXPECT_EQ(std::memcmp(head, frame.data(), 60), 0);
    // A frame larger than a transmit buffer is refused, not sent cut short.
    const std::vector<uint8_t> huge(
        PaxGetAdapterStructure(handle())->TransmitBufferPool.BufferSize + 1);
    const uint64_t sent = model()->packetStats().transmitted;
    EXPECT_EQ(PaxTransmitDataOnQueue(handle(), 0, huge.data(), static_cast<uint32_t>(huge.size()),
                                     nullptr),
              PAX_INVALID_PARAMETER);
    EXPECT_EQ(model()->packetStats().transmitted, sent);
    // Bad descriptor types change nothing.
    EXPECT_EQ(PaxSetRxDescriptorType(handle(), 2), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxGetRxDescriptorType(handle()), 0u);
    EXPECT_EQ(_PaxTenxSetResourceCalculationMethod(handle(), 4, false), PAX_INVALID_PARAMETER);
}

}  // namespace
}  // namespace tenxtest

namespace tenxtest {
namespace {

TEST_F(PortTest, FifosPacketBuffersFrameSizeAndFeatures) {
    const struct {
        const char* model;
        uint32_t features;
        uint32_t frame;
    } cases[] = {
        {"tenx-tarke", 0xFFFE05D, 0x3E00},
        {"tenx-yimda", 0xFFFE05D, 0x3E00},
        {"tenx-yorva", 0x5FFFE05D, 0x3E00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        ASSERT_TRUE(Open(Port(c.model)));
        EXPECT_EQ(PaxGetAdapterStructure(handle())->SupportedFeatures, c.features);
        uint32_t frame = 0;
        EXPECT_EQ(PaxGetMaximumFrameSize(handle(), &frame), PAX_SUCCESS);
        EXPECT_EQ(frame, c.frame);
        const PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle());
        uint32_t first = 0, end = 0;
        EXPECT_EQ(PaxGetFifoRange(handle(), 1, &first, &end), PAX_SUCCESS);
        EXPECT_EQ(first, iface->RxFifoSize / 4);
        EXPECT_EQ(end, PaxGetFifoSize(handle()) / 4);
        EXPECT_EQ(PaxGetFifoRange(handle(), 3, &first, &end), PAX_NOT_IMPLEMENTED);
        // The first dword of the transmit FIFO goes through the transmit FIFO's registers.
        EXPECT_EQ(PaxWriteFifo32(handle(), iface->RxFifoSize / 4, 0xA5A5F00D), PAX_SUCCESS);
        EXPECT_EQ(model()->RegisterValue(0xC610), 0xA5A5F00Du);
        EXPECT_EQ(model()->RegisterValue(0xC600), 0x80000000u);
        uint32_t value = 0;
        EXPECT_EQ(PaxReadFifo32(handle(), iface->RxFifoSize / 4, &value), PAX_SUCCESS);
        EXPECT_EQ(value, 0xA5A5F00Du);
        EXPECT_EQ(PaxReadFifo32(handle(), PaxGetFifoSize(handle()) / 4, &value),
                  PAX_INVALID_PARAMETER);
        EXPECT_EQ(PaxReadPacketBuffer32(handle(), PaxGetPacketBufferSize(handle()) / 4, &value),
                  PAX_INVALID_PARAMETER);
        EXPECT_EQ(PaxGetReceiveAddressCount(handle()), hw()->mac.num_rar_entries);
    }
}

}  // namespace
}  // namespace tenxtest

namespace tenxtest {
namespace {

TEST_F(LoopbackTest, HeadAndTailCountsAndTheHeadWriteBack) {
    ASSERT_TRUE(StartLooped("tenx-yorva", PAX_LOOPBACK_MODE_MAC));
    // The head write-back is programmed with the queue when the method asks for it.
    EXPECT_EQ(model()->RegisterValue(0x6038) & 1, 0u);
    ASSERT_EQ(_PaxTenxSetResourceCalculationMethod(handle(), 4, true), PAX_SUCCESS);
    ASSERT_EQ(_PaxTenxSetResourceCalculationMethod(handle(), 2, false), PAX_SUCCESS);
    PaxTenxTxQueue* tx = &_PaxTenxInterface(handle())->TxQueues[0];
    ASSERT_EQ(_PaxTenxSetupTransmitStructuresPerQueue(handle(), tx, 0), PAX_SUCCESS);
    EXPECT_EQ(model()->RegisterValue(0x6038) & 1, 1u);

    uint32_t ready = 0;
    ASSERT_EQ(PaxGetReceiveResourceCountOnQueue(handle(), 0, &ready), PAX_SUCCESS);
    EXPECT_EQ(ready, 0u);
    for (uint32_t n = 0; n < 5; ++n) {
        const std::vector<uint8_t> frame = Frame(64, static_cast<uint8_t>(n));
        ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(handle(), 0, frame.data(), 64, 10, nullptr),
                  PAX_SUCCESS);
    }
    // Five frames wait: the head/tail count says five, and each receive takes one.
    ASSERT_EQ(PaxGetReceiveResourceCountOnQueue(handle(), 0, &ready), PAX_SUCCESS);
    EXPECT_EQ(ready, 5u);
    uint32_t free = 0;
    ASSERT_EQ(PaxGetTransmitDescriptorCountOnQueue(handle(), 0, &free), PAX_SUCCESS);
    EXPECT_EQ(free, tx->DescriptorCount - 1);
    for (uint32_t n = 0; n < 5; ++n) {
        uint8_t back[64];
        uint32_t length = sizeof back;
        ASSERT_EQ(PaxReceiveDataOnQueue(handle(), 0, back, &length, nullptr), PAX_SUCCESS);
    }
    ASSERT_EQ(PaxGetReceiveResourceCountOnQueue(handle(), 0, &ready), PAX_SUCCESS);
    EXPECT_EQ(ready, 0u);
    // A head written back beyond the ring is refused and counts nothing.
    *tx->HeadWriteBack = tx->DescriptorCount;
    EXPECT_EQ(PaxGetTransmitDescriptorCountOnQueue(handle(), 0, &free), PAX_HEAD_WRITEBACK_FAILED);
    EXPECT_EQ(free, 0u);
}

}  // namespace
}  // namespace tenxtest

namespace tenxtest {
namespace {

static_assert(PaxTenxRxBufferSizeControl(15) == 0x213C &&
              PaxTenxRxBufferSizeControl(16) == 0x1414 &&
              PaxTenxRxBufferSizeControl(63) == 0x1FD4 && PaxTenxRxBufferSizeControl(64) == 0xD014);
static_assert(PaxTenxRxQueueBlock(64) == 0xD000 && PaxTenxTxQueueBlock(64) == 0x7000);

TEST_F(LoopbackTest, ReceiveStatusWordsOfBothFormats) {
    const struct {
        uint32_t type;
        uint32_t w0, w1, w2, w3;
        uint32_t word;
    } cases[] = {
        // Legacy: done, end of packet, VLAN; error bit 0; the tag in the high half.
        {0, 0, 0, 60, 0x0064010B, 0x00640003},
        // Legacy: done without end of packet: no error bits.
        {0, 0, 0, 60, 0x00000101, 0x00000000},
        // Advanced: done and end of packet with RSS type 1; the hash is kept.
        {1, 0x00000001, 0xBEEF0001, 0x00000003, 60, 0x00800001},
        // Advanced: errors 24 and 31.
        {1, 0, 0, 0x81000003, 60, 0x00000043},
        // Advanced: security processing with bit 27: the MAC-security result.
        {1, 0, 0, 0x08020003, 60, 0x00002201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        ASSERT_TRUE(StartLooped("tenx-tarke", PAX_LOOPBACK_MODE_NONE, c.type));
        PaxTenxRxQueue& rx = _PaxTenxInterface(handle())->RxQueues[0];
        uint32_t* slot = static_cast<uint32_t*>(rx.Ring);
        slot[0] = c.w0;
        slot[1] = c.w1;
        slot[2] = c.w2;
        slot[3] = c.w3;
        uint8_t back[128];
        uint32_t length = sizeof back;
        uint32_t word = 0xFFFFFFFF;
        ASSERT_EQ(PaxReceiveDataOnQueue(handle(), 0, back, &length, &word), PAX_SUCCESS);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(length, 60u);
        if (c.word & 0x00800000) {
            EXPECT_EQ(PaxGetAdapterStructure(handle())->QsplitConfiguration.LastRssHash, c.w1);
        }
        // The slot went back to the hardware: tail on it, the next one to be cleaned.
        EXPECT_EQ(model()->RegisterValue(PaxTenxRxQueueBlock(0) + 0x18), 0u);
        EXPECT_EQ(rx.NextToClean, 1u);
    }
}

TEST_F(LoopbackTest, PacketBufferPartitions) {
    ASSERT_TRUE(StartLooped("tenx-yimda", PAX_LOOPBACK_MODE_NONE));
    const uint32_t size = _PaxTenxInterface(handle())->TxFifoSize;
    const struct {
        uint32_t mode;
        uint32_t first4, last4;
    } cases[] = {{1, size >> 3, size >> 3}, {2, size >> 2, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(_PaxTenxSetTxFifoMode(handle(), c.mode), PAX_SUCCESS);
        EXPECT_EQ(model()->RegisterValue(0xCC00), c.mode == 0 ? size : c.first4);
        EXPECT_EQ(model()->RegisterValue(0xCC04), c.first4);
        EXPECT_EQ(model()->RegisterValue(0xCC1C), c.last4);
        EXPECT_EQ(_PaxTenxInterface(handle())->TxFifoMode, c.mode);
    }
    EXPECT_EQ(_PaxTenxSetTxFifoMode(handle(), 3), PAX_INVALID_PARAMETER);
    EXPECT_EQ(_PaxTenxInterface(handle())->TxFifoMode, 0u);
}

}  // namespace
}  // namespace tenxtest

namespace tenxtest {
namespace {

TEST_F(LoopbackTest, ReceiveResourcesMoveToAnotherQueue) {
    ASSERT_TRUE(StartLooped("tenx-yimda", PAX_LOOPBACK_MODE_MAC));
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle());
    // Selecting a queue the first time gives it a small ring; again, it only becomes current.
    ASSERT_EQ(PaxSetCurrentRxQueue(handle(), 3), PAX_SUCCESS);
    EXPECT_EQ(iface->RxQueues[3].DescriptorCount, 8u);
    void* ring3 = iface->RxQueues[3].Ring;
    ASSERT_EQ(PaxSetCurrentRxQueue(handle(), 3), PAX_SUCCESS);
    EXPECT_EQ(iface->RxQueues[3].Ring, ring3);
    ASSERT_EQ(PaxDisableRxQueue(handle(), 3), PAX_SUCCESS);

    // Queue 0's 64 descriptors move to queue 5, which takes the frames once queue 0 is off.
    EXPECT_EQ(_PaxTenxAllocateReceiveResourcesFromQueue(handle(), 3, 0),
              PAX_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(_PaxTenxAllocateReceiveResourcesFromQueue(handle(), 5, iface->RxQueueCount),
              PAX_INVALID_ADAPTER_HANDLE);
    ASSERT_EQ(_PaxTenxAllocateReceiveResourcesFromQueue(handle(), 5, 0), PAX_SUCCESS);
    EXPECT_EQ(iface->RxQueues[5].DescriptorCount, 64u);
    EXPECT_EQ(iface->RxQueues[0].Ring, nullptr);
    EXPECT_EQ(iface->CurrentRxQueue, 5u);
    ASSERT_EQ(PaxDisableRxQueue(handle(), 0), PAX_SUCCESS);
    const std::vector<uint8_t> frame = Frame(128, 3);
    ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(handle(), 0, frame.data(), 128, 10, nullptr),
              PAX_SUCCESS);
    std::vector<uint8_t> back(256);
    uint32_t length = static_cast<uint32_t>(back.size());
    ASSERT_EQ(PaxReceiveDataOnQueue(handle(), 5, back.data(), &length, nullptr), PAX_SUCCESS);
    back.resize(length);
    EXPECT_EQ(back, frame);
    // An empty source gives nothing and leaves the target empty.
    EXPECT_EQ(_PaxTenxAllocateReceiveResourcesFromQueue(handle(), 6, 0),
              PAX_RESOURCE_ALLOCATION_FAILED);
    EXPECT_EQ(iface->RxQueues[6].Ring, nullptr);
}

TEST_F(LoopbackTest, BlastResourcesSpreadOverTheQueues) {
    ASSERT_TRUE(StartLooped("tenx-yimda", PAX_LOOPBACK_MODE_MAC));
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle());
    const uint32_t n = iface->TxQueueCount;
    ASSERT_GT(n, 0u);
    uint32_t total = 1000;
    ASSERT_EQ(_PaxTenxAllocateTxBlastResources(handle(), 60, &total), PAX_SUCCESS);
    const uint32_t perQueue = ((1000 + n - 1) / n + 7) & ~7u;
    EXPECT_EQ(total, n * perQueue);
    EXPECT_EQ(iface->TxQueues[n - 1].DescriptorCount, perQueue);
    const PaxTransmitBufferPool& pool = PaxGetAdapterStructure(handle())->TransmitBufferPool;
    EXPECT_EQ(pool.Count, n * ((perQueue + 255) / 256));  // 256 slots of 64 bytes per buffer
    ASSERT_NE(pool.FamilyBlock, nullptr);
    const auto* layout = static_cast<const PaxTxBlastLayout*>(pool.FamilyBlock);
    EXPECT_EQ(layout->SlotSize, 64u);
    EXPECT_EQ(layout->PacketsPerBuffer, 256u);
    EXPECT_EQ(iface->CurrentTxQueue, 0u);

    // Too many descriptors a queue: refused, and the default resources are back.
    total = n * 0x2008;
    EXPECT_EQ(_PaxTenxAllocateTxBlastResources(handle(), 60, &total), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(iface->TxQueues[0].DescriptorCount, 32u);
    EXPECT_EQ(pool.FamilyBlock, nullptr);
    // A packet that fits no buffer changes nothing.
    total = 8;
    EXPECT_EQ(_PaxTenxAllocateTxBlastResources(handle(), 0x4001, &total), PAX_INVALID_PARAMETER);
    EXPECT_EQ(iface->TxQueues[0].DescriptorCount, 32u);
}

}  // namespace
}  // namespace tenxtest

namespace tenxtest {
namespace {

TEST_F(PortTest, AnAnalogSemaphoreTheFirmwareKeepsIsAHardwareFailure) {
    ASSERT_TRUE(Open(Port("tenx-tarke")));
    model()->HoldSync(0x8 << 5, UINT64_MAX);  // the firmware's half of the analog resource
    uint8_t value = 0;
    EXPECT_EQ(PaxReadAnalogRegister8(handle(), 4, 0x86, &value), PAX_HARDWARE_FAILURE);
    EXPECT_EQ(PaxWriteAnalogRegister8(handle(), 4, 0x86, 0x2), PAX_HARDWARE_FAILURE);
    EXPECT_EQ(model()->AnalogRegister(0x86), 0);
    // The transceiver loopback still restarts the link in its mode, but writes no analog bits.
    EXPECT_EQ(_PaxTenxApplyLoopbackMode(handle(), PAX_LOOPBACK_MODE_TRANSCEIVER),
              PAX_HARDWARE_FAILURE);
    EXPECT_EQ(model()->RegisterValue(0x42A0) & 0xE000, 0x6000u);
    EXPECT_EQ(model()->AnalogRegister(0x86), 0);
    uint32_t mode = 0;
    EXPECT_EQ(_PaxTenxGetLoopbackMode(handle(), &mode), PAX_HARDWARE_FAILURE);
}

}  // namespace
}  // namespace tenxtest
