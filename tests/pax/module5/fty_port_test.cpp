// The 40 GbE module's port services on the model, through the core's public functions:
// register paths and their window, PHY registers by access mode, the I2C engine under the
// PHY-memory arbitration, link state, capabilities, link modes and media, loopback modes and a
// link reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "chipcode/fty/fty_register.h"
#include "pax/src/pax.h"
#include "pax/src/paxconfig.h"
#include "tests/pax/module5/ftymodulefixture.h"

namespace {

using ftymodule::ModuleFixture;
using ftytest::Adapter;

// A tool that has stopped the network driver: the module talks on the PF's own queue and reads
// the switch configuration.
constexpr uint32_t kPortFlags =
    PAX_INIT_EEPROM | PAX_INIT_FLASH | PAX_INIT_STOP_OS_DRIVER | PAX_INIT_NEWER_FIRMWARE_INTERFACE;
constexpr uint32_t kMacControl = 0x1E2000;
constexpr uint16_t kPhyIdHigh = 0x7A5C;

class FtyPort : public ModuleFixture {
  protected:
    PaxStatus OpenPort(Adapter adapter = {}) {
        if (adapter.openFlags == 0) adapter.openFlags = kPortFlags;
        return Open(adapter);
    }
    bool Sent(uint16_t opcode) {
        const std::vector<uint16_t> ops = Opcodes();
        return std::find(ops.begin(), ops.end(), opcode) != ops.end();
    }
    PaxFtyLinkState LinkState() {
        PaxFtyLinkState state{};
        EXPECT_EQ(PaxGetLinkState(handle(), reinterpret_cast<PaxLinkState*>(&state)), PAX_SUCCESS);
        return state;
    }
};

// The last register a 32-bit access may reach is the one that ends at the window's end; an
// offset in its last three bytes would run past the mapped window.
TEST_F(FtyPort, RegisterOffsetsInsideTheWindowOnly) {
    ASSERT_EQ(OpenPort(), PAX_SUCCESS);
    struct Case {
        uint32_t offset;
        PaxStatus expected;
    };
    const Case cases[] = {
        {0x3FFFFC, PAX_SUCCESS},
        {0x3FFFFD, PAX_INVALID_MAC_REGISTER},
        {0x3FFFFF, PAX_INVALID_MAC_REGISTER},
        {0x400000, PAX_INVALID_MAC_REGISTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        uint32_t value = 0;
        EXPECT_EQ(PaxReadMacRegister32(handle(), c.offset, &value), c.expected);
        EXPECT_EQ(PaxWriteMacRegister32(handle(), c.offset, 1), c.expected);
        EXPECT_EQ(_PaxFtyReadMacRegister32Checked(handle(), c.offset, &value), c.expected);
        EXPECT_EQ(_PaxFtyWriteMacRegister32Checked(handle(), c.offset, 1), c.expected);
    }
    EXPECT_EQ(PaxReadMacRegister32(handle(), 0x400000, nullptr), PAX_INVALID_PARAMETER);
}

TEST_F(FtyPort, CheckedRegistersUseTheFirmwareUnlessItIsInDebugMode) {
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        Adapter adapter;
        adapter.params["debug_mode"] = debug;
        ASSERT_EQ(OpenPort(adapter), PAX_SUCCESS);
        Opcodes();
        ASSERT_EQ(_PaxFtyWriteMacRegister32Checked(handle(), 0x8C260, 0x12345678), PAX_SUCCESS);
        uint32_t value = 0;
        ASSERT_EQ(_PaxFtyReadMacRegister32Checked(handle(), 0x8C260, &value), PAX_SUCCESS);
        EXPECT_EQ(value, 0x12345678u);
        const std::vector<uint16_t> ops = Opcodes();
        EXPECT_EQ(std::count(ops.begin(), ops.end(), FTY_AQC_DEBUG_REGISTER_WRITE), debug ? 0 : 1);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), FTY_AQC_DEBUG_REGISTER_READ), debug ? 0 : 1);
        Close();
    }
}

// The external PHY's type picks clause 22 or 45; the recorded addresses pick the PHY.
TEST_F(FtyPort, PhyRegistersByAccessModeAndAddress) {
    struct Case {
        uint16_t device;
        uint32_t type;
        uint32_t mode;
    };
    const Case cases[] = {
        {FTY_DEVID_COPPER_1, 18, 0},
        {FTY_DEVID_PHYFLASH_1, 19, 1},
        {FTY_DEVID_VORN_1, 31, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        Adapter adapter;
        adapter.deviceId = c.device;
        ASSERT_EQ(OpenPort(adapter), PAX_SUCCESS);
        const PaxFtyExternalPhyInfo& phy = block()->Port.Phy;
        EXPECT_EQ(phy.Type, c.type);
        EXPECT_EQ(phy.Valid, 1);
        for (uint32_t port = 0; port < 4; ++port) EXPECT_EQ(phy.Addresses[port], port + 1);
        uint32_t mode = 9;
        EXPECT_EQ(_PaxFtyGetPhyAccessMode(handle(), &mode), PAX_SUCCESS);
        EXPECT_EQ(mode, c.mode);
        uint32_t id = 0;
        EXPECT_EQ(PaxGetPhyId(handle(), &id), PAX_SUCCESS);
        EXPECT_EQ(id, uint32_t{kPhyIdHigh} << 16 | 0x4000);
        EXPECT_EQ(PaxSetPhyAddress(handle(), 3), PAX_SUCCESS);  // the PHY of port 2
        EXPECT_EQ(PaxGetPhyAddress(handle()), 3u);
        EXPECT_EQ(PaxGetPhyId(handle(), &id), PAX_SUCCESS);
        EXPECT_EQ(id, uint32_t{kPhyIdHigh} << 16 | 0x4002);
        EXPECT_EQ(PaxSetPhyAddress(handle(), 9), PAX_INVALID_PARAMETER);
        EXPECT_EQ(PaxGetPhyAddress(handle()), 3u);
        // Written and read back on the selected PHY.
        EXPECT_EQ(PaxWritePhyRegister16Ex(handle(), 1, 0x10, 0xBEEF), PAX_SUCCESS);
        uint16_t value = 0;
        EXPECT_EQ(PaxReadPhyRegister16Ex(handle(), 1, 0x10, &value), PAX_SUCCESS);
        EXPECT_EQ(value, 0xBEEF);
        Close();
    }
}

TEST_F(FtyPort, PhyFailures) {
    Adapter adapter;
    adapter.deviceId = FTY_DEVID_PHYFLASH_1;
    ASSERT_EQ(OpenPort(adapter), PAX_SUCCESS);
    // A PHY that never answers: the id keeps what the caller had, and the call still succeeds.
    ASSERT_TRUE(InjectFault("mdio.interface-busy"));
    uint32_t id = 0x11111111;
    EXPECT_EQ(PaxGetPhyId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0x11111111u);
    uint16_t value = 0;
    EXPECT_EQ(PaxReadPhyRegister16(handle(), 2, &value), PAX_INVALID_PHY_REGISTER);
    // A PHY type the module does not know refuses every access.
    block()->Port.Phy.Type = 12;
    uint32_t mode = 0;
    EXPECT_EQ(_PaxFtyGetPhyAccessMode(handle(), &mode), PAX_FEATURE_NOT_SUPPORTED_IN_MODE);
    EXPECT_EQ(mode, 2u);
    EXPECT_EQ(PaxReadPhyRegister16(handle(), 2, &value), PAX_FEATURE_NOT_SUPPORTED_IN_MODE);
}

TEST_F(FtyPort, AltRamRoundTrip) {
    ASSERT_EQ(OpenPort(), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteAltRam32(handle(), 0x180, 0xCAFEF00D), PAX_SUCCESS);
    uint32_t value = 0;
    ASSERT_EQ(PaxReadAltRam32(handle(), 0x180, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0xCAFEF00Du);
    uint32_t size = 0;
    EXPECT_EQ(PaxGetAltRamSize(handle(), &size), PAX_SUCCESS);
    EXPECT_EQ(size, 2048u);
}

// The module's ID memory through the I2C engine: the PHY's memory is taken from the firmware
// (NVM resource and PHY debug mode) for the transfer and given back after it.
TEST_F(FtyPort, ModuleEepromOverTheI2cEngine) {
    ASSERT_EQ(OpenPort(), PAX_SUCCESS);
    // Left in bit-banged mode by someone: the engine path switches it off.
    ASSERT_EQ(PaxWriteMacRegister32(handle(), 0x881AC, 0x100), PAX_SUCCESS);
    Opcodes();
    uint8_t byte = 0;
    ASSERT_EQ(PaxReadI2CEeprom8(handle(), 0, &byte), PAX_SUCCESS);
    EXPECT_EQ(byte, 0x03);
    std::vector<uint8_t> debugFlags;
    for (const fty_aq_desc& d : NewCommands())
        if (d.opcode == FTY_AQC_SET_PHY_DEBUG) debugFlags.push_back(fty_aq_get8(&d, 16));
    EXPECT_EQ(debugFlags, (std::vector<uint8_t>{0x30, 0x00}));
    EXPECT_EQ(model()->NvmOwnership().agent, sim::dev::fty::kNoAgent);
    EXPECT_EQ(PaxGetAdapterStructure(handle())->PhyFlashInfo.Ownership, 0);

    // One byte written: the engine moves a word, and the byte beside it keeps its value.
    const std::vector<uint8_t> before = *model()->I2cDevice(0, 0xA0);
    ASSERT_EQ(PaxWriteI2CEeprom8(handle(), 41, 'X'), PAX_SUCCESS);
    std::vector<uint8_t> expected = before;
    expected[41] = 'X';
    EXPECT_EQ(*model()->I2cDevice(0, 0xA0), expected);
    ASSERT_EQ(PaxReadI2CByte(handle(), 0xA0, 41, &byte), PAX_SUCCESS);
    EXPECT_EQ(byte, 'X');

    // A device address nobody answers.
    EXPECT_EQ(PaxReadI2CByte(handle(), 0xA4, 0, &byte), PAX_IO_FAILURE);
    EXPECT_EQ(PaxReadI2CByteByMdioPort(handle(), 4, 0xA0, 0, &byte), PAX_INVALID_PARAMETER);
}

TEST_F(FtyPort, TheVornGroupReadsTheNextMdioPort) {
    Adapter adapter;
    adapter.deviceId = FTY_DEVID_VORN_1;
    ASSERT_EQ(OpenPort(adapter), PAX_SUCCESS);
    (*model()->I2cDevice(1, 0xA0))[0] = 0x0D;  // QSFP+
    uint8_t byte = 0;
    ASSERT_EQ(PaxReadI2CEeprom8(handle(), 0, &byte), PAX_SUCCESS);
    EXPECT_EQ(byte, 0x0D);
}

TEST_F(FtyPort, LinkStateFromTheFirmwareAndFromTheRegisters) {
    struct Case {
        uint32_t flags;
        int phyType;
        bool up;
        uint32_t speed;
        uint32_t media;
    };
    const Case cases[] = {
        {kPortFlags, 25, true, 0x200, PAX_FTY_MEDIA_FIBER},
        {kPortFlags, 10, true, 0x200, PAX_FTY_MEDIA_DIRECT_ATTACH},
        {kPortFlags, 3, false, 0x80, PAX_FTY_MEDIA_BACKPLANE},
        {kPortFlags, 17, true, 0x20, PAX_FTY_MEDIA_COPPER},
        // The update library's flags leave the network driver running: the MAC's own status.
        {ftytest::kUpdateOpenFlags, 25, true, 0x200, 0},
        {ftytest::kUpdateOpenFlags, 3, false, 0x80, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phyType);
        Adapter adapter;
        adapter.openFlags = c.flags;
        adapter.params["phy_type"] = c.phyType;
        adapter.params["link_up"] = c.up;
        ASSERT_EQ(OpenPort(adapter), PAX_SUCCESS);
        const PaxFtyLinkState state = LinkState();
        EXPECT_EQ(+state.Size, 32u);
        EXPECT_EQ(state.LinkUp, c.up ? 1 : 0);
        EXPECT_EQ(+state.Speed, c.speed);
        EXPECT_EQ(+state.MediaType, c.media);
        EXPECT_EQ(+state.LoopbackMode, 0u);
        if (c.flags == kPortFlags) {
            EXPECT_EQ(+state.FlowControl, 3u);  // both pause bits
        }
        Close();
    }
}

TEST_F(FtyPort, LinkModesCapabilitiesAndPhysicalLayers) {
    struct Case {
        int phyType;
        uint32_t mode;
        const char* text;
        uint32_t capabilities;
        uint32_t layer;
        uint32_t media;
    };
    const Case cases[] = {
        {25, 36, "SR4 40gb", 0x200, 0x20000, PAX_FTY_MEDIA_FIBER},
        {20, 35, "SR 10gb", 0x80, 0x40, PAX_FTY_MEDIA_FIBER},
        {10, 32, "CR4 40gb", 0x200, 0x8000, PAX_FTY_MEDIA_DIRECT_ATTACH},
        {4, 28, "KR4 40gb Serial No Backplane AN", 0x200, 0x4000, PAX_FTY_MEDIA_BACKPLANE},
        {31, 37, "KR 25gb", 0x80, 0x2000000, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phyType);
        Adapter adapter;
        adapter.params["phy_type"] = c.phyType;
        ASSERT_EQ(OpenPort(adapter), PAX_SUCCESS);
        EXPECT_EQ(PaxGetLinkMode(handle()), c.mode);
        ASSERT_NE(PaxGetEnumText(static_cast<int32_t>(c.mode)), nullptr);
        EXPECT_STREQ(PaxGetEnumText(static_cast<int32_t>(c.mode)), c.text);
        uint32_t modes[24] = {};
        uint32_t count = 0;
        ASSERT_EQ(PaxGetSupportedLinkMode(handle(), nullptr, &count), PAX_NOT_ENOUGH_SPACE);
        ASSERT_EQ(PaxGetSupportedLinkMode(handle(), modes, &count), PAX_SUCCESS);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(modes[0], c.mode);
        uint32_t layer = 0;
        ASSERT_EQ(PaxGetSupportedPhysicalLayer(handle(), &layer), PAX_SUCCESS);
        EXPECT_EQ(layer, c.layer);
        uint32_t speeds = 0;
        ASSERT_EQ(PaxGetLinkCapabilities(handle(), &speeds), PAX_SUCCESS);
        EXPECT_EQ(speeds, c.capabilities);
        EXPECT_EQ(PaxGetMediaType(handle()), c.media);
        Close();
    }
}

// A PHY that cannot answer its abilities yet (firmware code 5) is asked again after 100, 200,
// 400 and 800 ms, and no more.
TEST_F(FtyPort, LinkCapabilitiesRetryWhileThePhyIsNotReady) {
    struct Case {
        int failures;
        PaxStatus expected;
        uint64_t atLeastMs;
    };
    const Case cases[] = {
        {2, PAX_SUCCESS, 310}, {4, PAX_SUCCESS, 1510}, {5, PAX_AQ_COMMAND_FAILED, 1510}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        Adapter adapter;
        adapter.params["phy_abilities_failures"] = c.failures;
        ASSERT_EQ(OpenPort(adapter), PAX_SUCCESS);
        const uint64_t start = ftytest::NowMs();
        uint32_t speeds = 0;
        EXPECT_EQ(PaxGetLinkCapabilities(handle(), &speeds), c.expected);
        EXPECT_GE(ftytest::NowMs() - start, c.atLeastMs);
        EXPECT_LT(ftytest::NowMs() - start, c.atLeastMs + 100);
        Close();
    }
}

TEST_F(FtyPort, MacAndSwitchLoopbacks) {
    ASSERT_EQ(OpenPort(), PAX_SUCCESS);
    const uint32_t control = kMacControl + 4u * hw()->port;
    uint32_t mode = 9;
    ASSERT_EQ(_PaxFtyGetLoopbackMode(handle(), &mode), PAX_SUCCESS);
    EXPECT_EQ(mode, 0u);

    // MAC loopback on a Zorva part: the MAC's loopback bit and the VSI's loopback flag, no VEB.
    Opcodes();
    ASSERT_TRUE(_PaxFtySetLoopbackMode(handle(), PAX_FTY_LPBK_MAC));
    EXPECT_FALSE(Sent(FTY_AQC_CREATE_VEB));
    EXPECT_NE(PaxGetMacRegister32(handle(), control) & 0x8000, 0u);
    ASSERT_EQ(_PaxFtyGetLoopbackMode(handle(), &mode), PAX_SUCCESS);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(+LinkState().LoopbackMode, 1u);

    // Asking again for what is on changes nothing.
    Opcodes();
    EXPECT_TRUE(_PaxFtySetLoopbackMode(handle(), PAX_FTY_LPBK_MAC));
    EXPECT_FALSE(Sent(FTY_AQC_CHANGE_VSI));

    // To switch loopback: the MAC loopback goes first, then a VEB is made.
    ASSERT_TRUE(_PaxFtySetLoopbackMode(handle(), PAX_FTY_LPBK_SWITCH));
    EXPECT_TRUE(Sent(FTY_AQC_CREATE_VEB));
    EXPECT_EQ(PaxGetMacRegister32(handle(), control) & 0x8000, 0u);
    EXPECT_EQ(block()->SwitchLoopback, 1);
    EXPECT_NE(block()->VebSeid, 0);
    ASSERT_EQ(_PaxFtyGetLoopbackMode(handle(), &mode), PAX_SUCCESS);
    EXPECT_EQ(mode, 6u);

    // And off again: the VEB is deleted.
    ASSERT_TRUE(_PaxFtySetLoopbackMode(handle(), PAX_FTY_LPBK_NONE));
    EXPECT_TRUE(Sent(FTY_AQC_SWITCH_ELEMENT_DELETE));
    EXPECT_EQ(block()->SwitchLoopback, 0);
    EXPECT_EQ(block()->VebSeid, 0);
    ASSERT_EQ(_PaxFtyGetLoopbackMode(handle(), &mode), PAX_SUCCESS);
    EXPECT_EQ(mode, 0u);
    EXPECT_FALSE(_PaxFtySetLoopbackMode(handle(), 8));
    EXPECT_FALSE(_PaxFtySetLoopbackMode(handle(), 3));
}

TEST_F(FtyPort, ResetLinkAppliesTheSettings) {
    struct Case {
        const char* layout;
        PaxStatus expected;
        bool configSent;
    };
    const Case cases[] = {{"4x10", PAX_SUCCESS, true},
                          {"npar-4x4", PAX_FEATURE_NOT_SUPPORTED_IN_MODE, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        Adapter adapter;
        adapter.params["layout"] = c.layout;
        ASSERT_EQ(OpenPort(adapter), PAX_SUCCESS);
        PaxLinkSettings settings{};
        settings.Size = 32;
        settings.AutoNegEnabled = 1;
        settings.AutoNegAdvertisedSpeedDuplex = 0x200;
        settings.AutoNegAdvertisedFlowControl = 0;  // the PHY has both pause bits on
        settings.LoopbackMode = PAX_FTY_LPBK_MAC;
        Opcodes();
        PaxFtyLinkState state{};
        EXPECT_EQ(PaxResetLink(handle(), &settings, reinterpret_cast<PaxLinkState*>(&state)),
                  c.expected);
        std::vector<fty_aq_desc> config;
        for (const fty_aq_desc& d : NewCommands())
            if (d.opcode == FTY_AQC_APPLY_PHY_CONFIG) config.push_back(d);
        ASSERT_EQ(config.size(), c.configSent ? 1u : 0u);
        if (c.configSent) {
            EXPECT_EQ(fty_aq_get8(&config[0], 20), 0x10);  // 40 Gb/s
            const uint8_t abilities = fty_aq_get8(&config[0], 21);
            EXPECT_EQ(abilities & 0x3, 0);  // no pause asked for
            EXPECT_EQ(abilities & 0x38, 0x38);
        }
        // The loopback the settings ask for is applied, and the settings are kept.
        EXPECT_EQ(+state.LoopbackMode, 1u);
        PaxLinkSettings kept{};
        ASSERT_EQ(PaxGetLinkSettings(handle(), &kept), PAX_SUCCESS);
        EXPECT_EQ(kept.AutoNegAdvertisedSpeedDuplex, 0x200u);
        Close();
    }
}

}  // namespace

namespace {

class FtyPortServices : public ModuleFixture {
  protected:
    PaxStatus OpenPort() {
        Adapter adapter;
        adapter.openFlags = kPortFlags | PAX_INIT_TRANSMIT_RECEIVE;
        return Open(adapter);
    }
};

// The port-service routines no slot takes: the I2C ready wait, the blink of the LED in mode 13,
// the firmware module's word and the host-memory-cache page look-up.
TEST_F(FtyPortServices, TheRoutinesNoSlotTakes) {
    ASSERT_EQ(OpenPort(), PAX_SUCCESS);
    uint8_t byte = 0;
    ASSERT_EQ(PaxReadI2CByte(handle(), 0xA0, 0, &byte), PAX_SUCCESS);
    EXPECT_EQ(_PaxFtyWaitForI2CReady(handle(), 0), PAX_SUCCESS);
    ASSERT_EQ(PaxReadI2CByte(handle(), 0xA4, 0, &byte), PAX_IO_FAILURE);  // error bit left set
    EXPECT_EQ(_PaxFtyWaitForI2CReady(handle(), 0), PAX_IO_FAILURE);

    // The LED of mode 13 blinks for the time asked and is then as it was.
    const uint32_t pin = FTY_REG_PIN_CONTROL + 4 * 5;
    const uint32_t port = _PaxFtyGetPortNumber(handle());
    const uint32_t led = (1u << 7) | port | (13u << 12);
    ASSERT_EQ(PaxWriteMacRegister32(handle(), pin, led), PAX_SUCCESS);
    const uint64_t start = ftytest::NowMs();
    EXPECT_EQ(_PaxFtyBlinkAdapterLedByMode(handle(), 1, 200), PAX_SUCCESS);
    EXPECT_GE(ftytest::NowMs() - start, 1000u);
    uint32_t after = 0;
    ASSERT_EQ(PaxReadMacRegister32(handle(), pin, &after), PAX_SUCCESS);
    EXPECT_EQ(after, led);

    // Without the cache's table the page look-up says so.
    PaxFtyHmcPage page{};
    EXPECT_EQ(_PaxFtyGetHmcPage(handle(), 0, 0, &page), PAX_HMC_NOT_INITIALIZED);
    EXPECT_EQ(_PaxFtyGetHmcPage(handle(), 0, 0, nullptr), PAX_INVALID_PARAMETER);
    // The firmware module's word 968, its halves swapped; an image without one gives no word.
    const std::vector<uint8_t> image = Flash();
    const void* module = nullptr;
    uint32_t moduleSize = 0;
    ASSERT_EQ(PaxGetModuleFromComboImage(handle(), 15, image.data(),
                                         static_cast<uint32_t>(image.size()), &module, &moduleSize),
              PAX_SUCCESS);
    ASSERT_GE(moduleSize, 972u);
    uint32_t stored = 0;
    std::memcpy(&stored, static_cast<const uint8_t*>(module) + 968, 4);
    uint32_t word = 0;
    ASSERT_EQ(_PaxFtyGetFirmwareImageWord(handle(), image.data(),
                                          static_cast<uint32_t>(image.size()), &word),
              PAX_SUCCESS);
    EXPECT_EQ(word, stored << 16 | stored >> 16);
    EXPECT_NE(_PaxFtyGetFirmwareImageWord(handle(), image.data(), 64, &word), PAX_SUCCESS);
}

// RSS on a device whose table has 512 entries: the 512-entry bit, the key, and a table that
// repeats queues 0-7.
TEST_F(FtyPortServices, RssKeyAndTable) {
    ASSERT_EQ(OpenPort(), PAX_SUCCESS);
    uint32_t queues = 0;
    uint32_t size = 0;
    ASSERT_EQ(PaxGetRssHwSpecs(handle(), &queues, &size), PAX_SUCCESS);
    EXPECT_EQ(queues, 8u);
    EXPECT_EQ(size, 512u);
    ASSERT_EQ(PaxSetupRss(handle(), 1), PAX_SUCCESS);
    EXPECT_NE(PaxGetMacRegister32(handle(), 0x1C0AC0) & 0x10000, 0u);
    EXPECT_EQ(PaxGetMacRegister32(handle(), 0x244800), 0xDA565A6Du);
    for (uint32_t i : {0u, 5u, 8u, 13u, 511u})
        EXPECT_EQ(PaxGetRssRedirectionEntry(handle(), i), i & 7) << i;
    ASSERT_EQ(PaxSetupRss(handle(), 0), PAX_SUCCESS);
}

TEST_F(FtyPortServices, FeaturesTimeStampsAndWakeUp) {
    ASSERT_EQ(OpenPort(), PAX_SUCCESS);
    EXPECT_EQ(PaxGetSupportedFeatures(handle()), PAX_FTY_SUPPORTED_FEATURES);
    // Time sync on and off again.
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), 0x10000), PAX_SUCCESS);
    EXPECT_NE(PaxGetMacRegister32(handle(), 0x1E4200) & 0x80000000, 0u);
    EXPECT_NE(PaxGetMacRegister32(handle(), 0x85020) & 0x80000000, 0u);
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), 0), PAX_SUCCESS);
    EXPECT_EQ(PaxGetMacRegister32(handle(), 0x1E4200) & 0x80000000, 0u);
    // Time stamps: none latched, then the last valid receive slot.
    uint64_t stamp = 1;
    EXPECT_EQ(PaxReadTxTimestamp(handle(), &stamp), PAX_NO_TIMESTAMP);
    model()->SetRegister(0x85140, 0x5);  // slots 0 and 2
    model()->SetRegister(0x850C0 + 64, 0x89ABCDEF);
    model()->SetRegister(0x85040 + 64, 0x01234567);
    ASSERT_EQ(PaxReadRxTimestamp(handle(), &stamp), PAX_SUCCESS);
    EXPECT_EQ(stamp, 0x0123456789ABCDEFu);
    // A small time adjustment goes to the adjustment register with its sign.
    ASSERT_EQ(PaxAdjustSystemTime(handle(), -1000), PAX_SUCCESS);
    EXPECT_EQ(PaxGetMacRegister32(handle(), 0x1E4280), 0x800003E8u);
    // Wake-up filters and status.
    ASSERT_EQ(PaxSetWakeUpFilterControl(handle(), 0xF00FF), PAX_SUCCESS);
    EXPECT_EQ(PaxGetMacRegister32(handle(), 0x6B400), 11u);
    model()->SetRegister(0x6B600, 0x6);
    uint32_t wake = 0;
    ASSERT_EQ(PaxGetWakeUpStatus(handle(), &wake), PAX_SUCCESS);
    EXPECT_EQ(wake, 2u);
    bool hot = false;
    EXPECT_EQ(PaxCheckOverheating(handle(), &hot), PAX_RESOURCE_UNAVAILABLE);
}

// The clock's increment: a frequency change stays within 1.5 times the nominal increment, and a
// period outside half to one and a half times the nominal one is refused.
TEST_F(FtyPortServices, TimeSyncClock) {
    ASSERT_EQ(OpenPort(), PAX_SUCCESS);
    model()->SetRegister(0x1E4040, 1600);
    ASSERT_EQ(_PaxFtyAdjustClockFrequency(handle(), 4, 400), PAX_SUCCESS);
    EXPECT_EQ(PaxGetMacRegister32(handle(), 0x1E4040), 1700u);
    ASSERT_EQ(_PaxFtyAdjustClockFrequency(handle(), 1, 100000), PAX_SUCCESS);
    EXPECT_EQ(PaxGetMacRegister32(handle(), 0x1E4040), 2400u);
    EXPECT_EQ(_PaxFtyAdjustClockFrequency(handle(), 0, 5), PAX_SUCCESS);  // nothing to do
    EXPECT_EQ(PaxGetMacRegister32(handle(), 0x1E4040), 2400u);
    EXPECT_EQ(_PaxFtySetClockPeriod(handle(), PaxScaledTime{1700, 1}), PAX_SUCCESS);
    EXPECT_EQ(PaxGetMacRegister32(handle(), 0x1E4040), 1700u * 2 / 1000);
    EXPECT_EQ(_PaxFtySetClockPeriod(handle(), PaxScaledTime{2500, 1}), PAX_INVALID_PARAMETER);
}

TEST_F(FtyPortServices, OffloadRecordAndUdpTunnels) {
    ASSERT_EQ(OpenPort(), PAX_SUCCESS);
    PaxOffloadSettings settings{};
    settings.L2Length = 14;
    settings.OuterIpLength = 20;
    ASSERT_EQ(PaxSetOffloadSettings(handle(), &settings), PAX_SUCCESS);
    const PaxOffloadSettings& kept = PaxGetAdapterStructure(handle())->OffloadSettings;
    EXPECT_EQ(kept.Changed, 1);  // changed
    EXPECT_EQ(kept.OuterIpLength, 20);
    ASSERT_EQ(PaxSetOffloadSettings(handle(), &settings), PAX_SUCCESS);
    EXPECT_EQ(kept.Changed, 0);  // the same again: the caller's flag stands
    // Header flags and payload length alone change nothing; the outer IP length does.
    settings.HeaderFlags = 0x801;
    settings.PayloadLength = 900;
    ASSERT_EQ(PaxSetOffloadSettings(handle(), &settings), PAX_SUCCESS);
    EXPECT_EQ(kept.Changed, 0);
    settings.OuterIpLength = 24;
    ASSERT_EQ(PaxSetOffloadSettings(handle(), &settings), PAX_SUCCESS);
    EXPECT_EQ(kept.Changed, 1);
    EXPECT_EQ(kept.OuterIpLength, 24);
    uint32_t index = 99;
    ASSERT_EQ(PaxAddUdpTunnel(handle(), 4789, 0, &index), PAX_SUCCESS);
    EXPECT_EQ(PaxDelUdpTunnel(handle(), index), PAX_SUCCESS);
}

}  // namespace

namespace {

using FtyPortPhyMemories = FtyPortServices;

TEST_F(FtyPortPhyMemories, KelvaneSidebandRegisters) {
    Adapter adapter;
    adapter.deviceId = FTY_DEVID_KELVANE_SFP;
    adapter.openFlags = kPortFlags;
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteSbXfabRegister32(handle(), 0x1234, 2, 0xFEEDBEEF), PAX_SUCCESS);
    uint32_t value = 0;
    ASSERT_EQ(PaxReadSbXfabRegister32(handle(), 0x1234, 2, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0xFEEDBEEFu);
    ASSERT_EQ(PaxReadSbXfabRegister32(handle(), 0x1234, 3, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0u);  // another block's register
    EXPECT_EQ(PaxReadSbXfabRegister32(handle(), 0x1234, 7, &value), PAX_XFAB_ACCESS_FAILED);
    EXPECT_EQ(PaxReadSbXfabRegister32(handle(), 0x10000, 2, &value), PAX_INVALID_PARAMETER);
}

std::vector<uint32_t> g_percent;
void Percent(uint32_t p) {
    g_percent.push_back(p);
}

// The PHY-ID NVM of a Kelvane part: found on MDIO port 1; an image of 5 bytes moves three words
// (the byte after the image keeps its value) and reports progress after each.
TEST_F(FtyPortPhyMemories, KelvanePhyIdNvm) {
    Adapter adapter;
    adapter.deviceId = FTY_DEVID_KELVANE_SFP;
    adapter.openFlags = kPortFlags;
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    EXPECT_TRUE(PaxGetPhyIdConfiguration(handle()));
    const uint8_t image[5] = {1, 2, 3, 4, 5};
    g_percent.clear();
    ASSERT_EQ(PaxWritePhyIdNvmImage(handle(), image, sizeof image, Percent), PAX_SUCCESS);
    EXPECT_EQ(g_percent, (std::vector<uint32_t>{0, 40, 80}));
    const std::vector<uint8_t>& nvm = *model()->I2cDevice(1, 0xA8);
    EXPECT_EQ(std::vector<uint8_t>(nvm.begin(), nvm.begin() + 6),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 0xFF}));
    uint8_t back[5] = {};
    ASSERT_EQ(PaxReadPhyIdNvmImage(handle(), back, sizeof back, nullptr), PAX_SUCCESS);
    EXPECT_EQ(std::memcmp(back, image, sizeof image), 0);
    EXPECT_EQ(model()->NvmOwnership().agent, sim::dev::fty::kNoAgent);
    Close();
    // Another part reports it absent.
    adapter.deviceId = FTY_DEVID_ZORVA_SFP;
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    EXPECT_FALSE(PaxGetPhyIdConfiguration(handle()));
    EXPECT_EQ(PaxReadPhyIdNvm8(handle(), 0, back), PAX_FEATURE_NOT_SUPPORTED_IN_MODE);
}

// A PHY-flash board whose PHYs carry no flash: every port is tried and the PHY of entry is
// selected again.
// The PHY-flash boards blink the external PHY's LED for the time asked and restore it.
TEST_F(FtyPortPhyMemories, PhyFlashBoardsBlinkThePhysLed) {
    Adapter adapter;
    adapter.deviceId = FTY_DEVID_PHYFLASH_1;
    adapter.openFlags = kPortFlags;
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    uint16_t before = 0;
    ASSERT_EQ(PaxReadPhyRegister16Ex(handle(), 30, 0xC431, &before), PAX_SUCCESS);
    const uint64_t start = ftytest::NowMs();
    ASSERT_EQ(PaxBlinkAdapterLeds(handle(), 1, 250), PAX_SUCCESS);
    EXPECT_GE(ftytest::NowMs() - start, 1000u);
    uint16_t after = 0;
    ASSERT_EQ(PaxReadPhyRegister16Ex(handle(), 30, 0xC431, &after), PAX_SUCCESS);
    EXPECT_EQ(after, before);
}

TEST_F(FtyPortPhyMemories, PhyFlashSearchGoesOverEveryPort) {
    Adapter adapter;
    adapter.deviceId = FTY_DEVID_PHYFLASH_1;
    adapter.openFlags = kPortFlags;
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    ASSERT_EQ(PaxSetPhyAddress(handle(), 2), PAX_SUCCESS);
    PaxPhyNvmInfo info{};
    EXPECT_NE(PaxGetPhyFlashInfo(handle(), &info), PAX_SUCCESS);
    EXPECT_EQ(PaxGetPhyAddress(handle()), 2u);
    EXPECT_EQ(model()->NvmOwnership().agent, sim::dev::fty::kNoAgent);
}

}  // namespace

namespace {

using FtyBitBangI2c = FtyPortServices;

TEST_F(FtyBitBangI2c, ChecksumOfAReadOffset) {
    // Offset 0x0123 read: the high byte with the read flag is 0x03.
    EXPECT_EQ(static_cast<uint8_t>(~_PaxFtyI2CChecksumAdd(0x03, 0x23)), 0xD9);
    EXPECT_EQ(_PaxFtyI2CChecksumAdd(0xFF, 0x02), 0x02);  // the carry comes round
}

TEST_F(FtyBitBangI2c, RegisterWrittenAndReadBack) {
    ASSERT_EQ(OpenPort(), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteI2CCombined(handle(), 0x0123, 0xBEEF, 0x24), PAX_SUCCESS);
    EXPECT_EQ(model()->BitBangRegister(0x0123), 0xBEEF);
    model()->SetBitBangRegister(0x7F01, 0x1234);
    uint16_t value = 0;
    ASSERT_EQ(PaxReadI2CCombined(handle(), 0x7F01, &value, 0x24), PAX_SUCCESS);
    EXPECT_EQ(value, 0x1234);
    // The lines are left to the engine again, and the PHY's memory to the firmware.
    EXPECT_EQ(PaxGetMacRegister32(handle(), 0x881AC) & 0x100, 0u);
    EXPECT_EQ(model()->NvmOwnership().agent, sim::dev::fty::kNoAgent);
    // Nobody answers another address.
    EXPECT_EQ(PaxReadI2CCombined(handle(), 0x0123, &value, 0x30), PAX_IO_FAILURE);
}

TEST_F(FtyBitBangI2c, AFailedReadIsTriedThreeTimes) {
    struct Case {
        int badReads;
        PaxStatus expected;
    };
    for (const Case c : {Case{2, PAX_SUCCESS}, Case{3, PAX_IO_FAILURE}}) {
        SCOPED_TRACE(c.badReads);
        Adapter adapter;
        adapter.openFlags = kPortFlags;
        adapter.params["bitbang_bad_reads"] = c.badReads;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        model()->SetBitBangRegister(0x10, 0x5A5A);
        uint16_t value = 0;
        EXPECT_EQ(PaxReadI2CCombined(handle(), 0x10, &value, 0x24), c.expected);
        if (c.expected == PAX_SUCCESS) {
            EXPECT_EQ(value, 0x5A5A);
        }
        Close();
    }
}

}  // namespace

namespace {

using FtyMarl = FtyPortServices;

TEST_F(FtyMarl, ExternalAndPhyLoopbacksOfTheMarlPhy) {
    Adapter adapter;
    adapter.deviceId = FTY_DEVID_COPPER_2;
    adapter.openFlags = kPortFlags;
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    struct Case {
        uint32_t mode;
        uint32_t device;
        uint32_t reg;
        uint16_t bit;
    };
    for (const Case c : {Case{PAX_FTY_LPBK_EXTERNAL, 1, 0xE400, 0x8000},
                         Case{PAX_FTY_LPBK_PHY, 4, 0xC444, 0x0800}}) {
        SCOPED_TRACE(c.mode);
        NewCommands();
        ASSERT_TRUE(_PaxFtySetLoopbackMode(handle(), c.mode));
        uint32_t mode = 0;
        ASSERT_EQ(_PaxFtyGetLoopbackMode(handle(), &mode), PAX_SUCCESS);
        EXPECT_EQ(mode, c.mode);
        uint16_t value = 0;
        ASSERT_EQ(PaxReadPhyRegister16Ex(handle(), c.device, c.reg, &value), PAX_SUCCESS);
        EXPECT_NE(value & c.bit, 0);
        uint32_t config = 0;
        ASSERT_EQ(_PaxFtyReadMacRegister32Checked(handle(), 0x8C260 + 4 * hw()->port, &config),
                  PAX_SUCCESS);
        EXPECT_EQ(config, 0x80000404u);
        ASSERT_TRUE(_PaxFtySetLoopbackMode(handle(), PAX_FTY_LPBK_NONE));
        ASSERT_EQ(PaxReadPhyRegister16Ex(handle(), c.device, c.reg, &value), PAX_SUCCESS);
        EXPECT_EQ(value & c.bit, 0);
        std::vector<uint8_t> flags;
        for (const fty_aq_desc& d : NewCommands())
            if (d.opcode == FTY_AQC_SET_PHY_DEBUG) flags.push_back(fty_aq_get8(&d, 16));
        EXPECT_EQ(flags, (std::vector<uint8_t>{0x30, 0x00}));
    }
    // Another part has no external loopback to offer.
    Close();
    adapter.deviceId = FTY_DEVID_ZORVA_SFP;
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    EXPECT_FALSE(_PaxFtySetLoopbackMode(handle(), PAX_FTY_LPBK_EXTERNAL));
}

}  // namespace
