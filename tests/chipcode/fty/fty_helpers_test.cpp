// The chip code's helpers against the model: the PBA text, LEDs, the receive filter control,
// the hardware set-up, the alternate structure with its core reset, and the decode and check
// helpers with the packet-type table.
#include "chipcode/fty/fty_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_common.h"
#include "chipcode/fty/fty_nvm.h"
#include "chipcode/fty/fty_register.h"
#include "pax/src/paxdebug.h"
#include "platform/win/debugout.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace {

using ftytest::Adapter;
using ftytest::FtyFixture;
using ftytest::NowMs;

// Exercises the helper routines in three ways: against the modelled adapter, against the clock and
// debug output for the core reset, and as plain functions on fixed input for the decoders and the
// packet-type table. Tests on the model open an adapter and start the chip code first, and the LED
// test also has to run DiscoverFunction, because the helpers find a port's pins through func_caps.
// Several tests empty the command list before the call they watch, so that they count only its own
// commands.
class Helpers : public FtyFixture {
  protected:
    void DiscoverFunction() {
        std::vector<uint8_t> buffer(FTY_CAPABILITY_BUFFER);
        uint16_t size = 0;
        ASSERT_EQ(fty_aq_query_capabilities(hw(), buffer.data(), FTY_CAPABILITY_BUFFER, &size,
                                            FTY_AQC_QUERY_FUNC_CAPS, nullptr),
                  FTY_SUCCESS);
    }
};

TEST_F(Helpers, ThePbaText) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    uint8_t text[16];
    std::memset(text, 0xEE, sizeof text);
    // The text has ten characters and needs an eleventh byte for the terminator, so 11 is the
    // smallest size accepted and 10 is refused below.
    ASSERT_EQ(fty_read_pba_string(hw(), text, 11), FTY_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "Z40G15-010");
    EXPECT_EQ(fty_read_pba_string(hw(), text, 10), FTY_ERR_PARAM);

    // A wrong flag word: -1, the buffer untouched.
    ASSERT_EQ(fty_acquire_nvm(hw(), FTY_RESOURCE_WRITE), FTY_SUCCESS);
    // The word is changed through the NVM write routine, which is called between taking and
    // releasing the write resource.
    uint16_t flag = 0xFAFB;
    ASSERT_EQ(__fty_write_nvm_word(hw(), FTY_SR_PBA_FLAGS, &flag), FTY_SUCCESS);
    fty_release_nvm(hw());
    // Fills the buffer again, since the successful read above left its text there; a surviving
    // 0xEE then proves that nothing was written.
    std::memset(text, 0xEE, sizeof text);
    EXPECT_EQ(fty_read_pba_string(hw(), text, sizeof text), FTY_ERR_GENERAL);
    EXPECT_EQ(text[0], 0xEE);
}

TEST_F(Helpers, LedsOfThisPort) {
    Adapter adapter;
    adapter.params = {{"pf", 1}};
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    EXPECT_EQ(fty_led_gpio_for_port(hw(), 24), 0u);  // no capabilities yet: no LED pins
    DiscoverFunction();
    const uint32_t pin = 24;  // the first LED pin of port 1
    EXPECT_NE(fty_led_gpio_for_port(hw(), pin), 0u);
    EXPECT_EQ(fty_led_gpio_for_port(hw(), 22), 0u);  // port 0's
    EXPECT_EQ(fty_led_get_mode(hw()), 1u);
    // Mode 5 keeps the blink request, giving 0x5000 with the blink bit. Mode 12 drops it although
    // it was asked for, and 16 ends up as 16 << 12 = 0x10000.
    const struct {
        uint32_t mode;
        bool blink;
        uint32_t bits;  // the mode and blink bits the pin register then holds
    } cases[] = {{5, true, 5u << 12 | FTY_PIN_LED_BLINK},
                 {12, true, 12u << 12},
                 {16, false, 0x10000}};  // out of range: reported and written all the same
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(fty_led_set(hw(), c.mode, c.blink), FTY_SUCCESS);
        const uint32_t value = fty_rd32(hw(), FTY_REG_PIN_CONTROL + 4 * pin);
        EXPECT_EQ(value & (FTY_PIN_LED_MODE_MASK | FTY_PIN_LED_BLINK), c.bits);
        // Setting the mode must keep the port number in the pin register, as the helpers tell by
        // it whose pin this is.
        EXPECT_EQ(value & FTY_PIN_PORT_MASK, 1u);
    }
    // The second pin of the port has a mode the routines leave alone.
    EXPECT_EQ(fty_rd32(hw(), FTY_REG_PIN_CONTROL + 4 * (pin + 1)) & FTY_PIN_LED_MODE_MASK,
              13u << 12);
}

TEST_F(Helpers, FilterControlSettings) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    // The second row has every field within its own range and fails only on the total, hence the
    // different error. The last four rows each put one field a single step above its limit: 5, 3,
    // 10 and 9.
    const struct {
        fty_filter_control_settings settings;
        int32_t result;
    } cases[] = {
        {{10, 9, 5, 2, 0, 0, 0, 0}, FTY_SUCCESS},  // exactly the filter space
        {{10, 9, 5, 3, 0, 0, 0, 0}, FTY_ERR_INVALID_SIZE},
        {{0, 0, 6, 0, 0, 0, 0, 0}, FTY_ERR_PARAM},
        {{0, 0, 0, 4, 0, 0, 0, 0}, FTY_ERR_PARAM},
        {{11, 0, 0, 0, 0, 0, 0, 0}, FTY_ERR_PARAM},
        {{0, 10, 0, 0, 0, 0, 0, 0}, FTY_ERR_PARAM},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fty_validate_filter_settings(hw(), &c.settings), c.result);

    // Presets the upper bits and bit 17, to show that the call changes only its own fields and
    // that a setting of 0 does not clear a bit already set.
    fty_wr32(hw(), FTY_REG_FILTER_CONTROL, 0xFFF00000u | (1u << 17));
    const fty_filter_control_settings settings = {3, 4, 2, 1, 1, 0, 1, 0};
    ASSERT_EQ(fty_set_filter_control(hw(), &settings), FTY_SUCCESS);
    // The first four settings go to bits 0, 5, 10 and 14: 3, 4 << 5, 2 << 10 and 1 << 14 give
    // 0x4883. With bits 16 to 18 and the preset upper bits the register reads 0xFFF74883.
    EXPECT_EQ(fty_rd32(hw(), FTY_REG_FILTER_CONTROL),
              0xFFF00000u | 1u << 18 | 1u << 17 | 1u << 16 | 1u << 14 | 2u << 10 | 4u << 5 | 3u);
    EXPECT_EQ(fty_set_filter_control(hw(), nullptr), FTY_ERR_PARAM);
}

TEST_F(Helpers, HardwareSetUpAfterTheAutoLoad) {
    for (uint16_t device : {FTY_DEVID_ZORVA_SFP, FTY_DEVID_KELVANE_SFP}) {
        SCOPED_TRACE(device);
        Adapter adapter;
        adapter.deviceId = device;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
        EXPECT_EQ(fty_configure_hw(hw()), FTY_SUCCESS);
        EXPECT_EQ(fty_rd32(hw(), FTY_REG_RESET_DELAY), 8u);
        EXPECT_EQ(fty_rd32(hw(), FTY_REG_PF_QUEUE_CONTROL), 0x80000000u);
        EXPECT_EQ(fty_rd32(hw(), FTY_REG_LAN_CONTROL) & 0xF, 1u);
        // Only the Zorva parts set the DCB register after the auto-load.
        EXPECT_EQ(fty_rd32(hw(), FTY_REG_DCB_CONFIG), device == FTY_DEVID_ZORVA_SFP ? 2u : 0u);
        Close();
    }
}

TEST_F(Helpers, AlternateStructureAndItsCoreReset) {
    Adapter adapter;
    adapter.params = {{"layout", "npar-2x8"}};
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    // Only the second argument differs from the call below that succeeds; this one is refused
    // before the command count starts.
    EXPECT_EQ(fty_init_mfp_altram(hw(), 2), FTY_ERR_CONFIG);
    NewCommands();
    const uint64_t start = NowMs();
    ASSERT_EQ(fty_init_mfp_altram(hw(), 1), FTY_SUCCESS);
    EXPECT_GE(NowMs() - start, 1200u);  // the core reset, its wait and the pauses
    uint32_t writes = 0, done = 0;
    for (const fty_aq_desc& d : NewCommands()) {
        writes += d.opcode == FTY_AQC_ALT_WRITE;
        done += d.opcode == FTY_AQC_ALT_WRITE_DONE;
    }
    // The layout has two ports of eight partitions, and 16 writes match its 16 functions; a single
    // done command closes the whole set.
    EXPECT_EQ(writes, 16u);
    EXPECT_EQ(done, 1u);
    // The queues were programmed again after the core reset.
    EXPECT_EQ(fty_aq_query_versions(hw(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              FTY_SUCCESS);
    // PF 0's settings as written.
    ASSERT_EQ(fty_aq_alt_write(hw(), 15, 0x80000001u, 14, 0x00000002u), FTY_SUCCESS);
    uint32_t a = 0, b = 0;
    bool enabledA = false, enabledB = false;
    ASSERT_EQ(fty_read_pf_alt_settings(hw(), &a, &b, &enabledA, &enabledB), FTY_SUCCESS);
    EXPECT_EQ(a, 0x80000001u);
    EXPECT_EQ(b, 0x00000002u);
    // The flags come from the values themselves: 0x80000001 reads as not enabled and 0x00000002 as
    // enabled.
    EXPECT_FALSE(enabledA);
    EXPECT_TRUE(enabledB);
    bool reset = false;
    ASSERT_EQ(fty_aq_alt_write_done(hw(), 0, &reset), FTY_SUCCESS);
    // The first done after a write reports that a reset is needed; the second, with nothing
    // written in between, reports none.
    EXPECT_TRUE(reset);
    ASSERT_EQ(fty_aq_alt_write_done(hw(), 0, &reset), FTY_SUCCESS);
    EXPECT_FALSE(reset);
    // The next part needs the default layout, so the multi-function adapter is closed first.
    Close();

    // Without the multi-function mode nothing is sent.
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    NewCommands();
    EXPECT_EQ(fty_init_mfp_altram(hw(), 1), FTY_SUCCESS);
    EXPECT_TRUE(NewCommands().empty());
}

// The core reset's wait says how many 50 ms waits it took (none when the reset is over by the
// first look, after the second's pause), or that it timed out after the last of its 102.
TEST_F(Helpers, TheCoreResetWaitCountsItsWaits) {
    const struct {
        const char* fault;
        int32_t status;
        const char* line;
        // The least time the call may take, in milliseconds. For the timeout that is 1000 + 102 *
        // 50 + 200 = 6300, and the test allows less than 100 on top, so a few extra waits would
        // show.
        uint64_t minMs;
    } cases[] = {
        {nullptr, FTY_SUCCESS, "fty_init_mfp_altram: wait for CoreR done #0\n", 1200},
        {"firmware.stuck-busy", FTY_ERR_TIMEOUT,
         "fty_init_mfp_altram: wait for Reset done timeout\n", 1000 + 102 * 50 + 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Adapter adapter;
        adapter.params = {{"layout", "npar-2x8"}};
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
        if (c.fault != nullptr) {
            ASSERT_TRUE(InjectFault(c.fault));
        }
        win::DebugOutputCapture capture;
        // The wait reports its progress only through debug output, so the mask must be on during
        // the call; it goes back to 0 before the checks.
        PaxSetDebugMask(FTY_DEBUG_STATUS);
        const uint64_t start = NowMs();
        EXPECT_EQ(fty_init_mfp_altram(hw(), 1), c.status);
        const uint64_t took = NowMs() - start;
        PaxSetDebugMask(0);
        EXPECT_GE(took, c.minMs);
        EXPECT_LT(took, c.minMs + 100);
        EXPECT_NE(capture.Text().find(c.line), std::string::npos) << capture.Text();
        Close();
    }
}

TEST_F(Helpers, QueuePreEnable) {
    Adapter adapter;
    adapter.params = {{"pf", 1}};
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    // Set by hand instead of through a capability query. Queue 5 of the PF is then queue 384 + 5 =
    // 389 of the device, found in register 389 / 128 = 3 with index 5.
    hw()->func_caps.base_queue = 384;
    fty_enable_queue_pre(hw(), 5, true);
    const uint32_t reg = FTY_REG_QUEUE_PRE_DISABLE + 4 * (389 / 128);
    EXPECT_EQ(fty_rd32(hw(), reg), FTY_QUEUE_PRE_CLEAR_DISABLE | (389 % 128));
    fty_enable_queue_pre(hw(), 5, false);
    // Both request bits stand after the second call, because the disable adds its bit and leaves
    // the one from the enable before it.
    EXPECT_EQ(fty_rd32(hw(), reg) & ~FTY_QUEUE_PRE_INDEX_MASK,
              FTY_QUEUE_PRE_CLEAR_DISABLE | FTY_QUEUE_PRE_SET_DISABLE);
}

TEST(FtyDecode, PcieLinkStatus) {
    // The low four bits give the speed and the bits above them the width: 0x0083 is speed code 3
    // and width 8. In 0x0104 the width is 16 and the speed code 4, and neither is recognised, so
    // both become 0.
    const struct {
        uint16_t word;
        uint32_t width, speed;
    } cases[] = {{0x0011, 1, 2500}, {0x0022, 2, 5000}, {0x0043, 4, 8000},
                 {0x0083, 8, 8000}, {0x0104, 0, 0},    {0x0000, 0, 0}};
    for (const auto& c : cases) {
        fty_hw hw{};
        fty_decode_pcie_link_status(&hw, c.word);
        EXPECT_EQ(hw.bus.type, FTY_BUS_TYPE_PCI_EXPRESS);
        EXPECT_EQ(hw.bus.width, c.width) << c.word;
        EXPECT_EQ(hw.bus.speed, c.speed) << c.word;
    }
}

TEST(FtyDecode, MacAddressesThatAreNotUnicast) {
    // The lowest bit of the first byte marks a group address, so 0x01 is refused while 0x02
    // passes. All zeros is refused too, but one nonzero byte at the end is enough.
    const struct {
        uint8_t mac[6];
        int32_t result;
    } cases[] = {{{0x02, 0x7A, 0x5C, 0, 0, 1}, FTY_SUCCESS},
                 {{0x01, 0x00, 0x5E, 0, 0, 1}, FTY_ERR_INVALID_MAC_ADDR},
                 {{0, 0, 0, 0, 0, 0}, FTY_ERR_INVALID_MAC_ADDR},
                 {{0, 0, 0, 0, 0, 1}, FTY_SUCCESS}};
    for (const auto& c : cases) EXPECT_EQ(fty_validate_mac_addr(c.mac), c.result);
}

TEST(FtyDecode, ThePacketTypeTable) {
    EXPECT_EQ(fty_internally_validate_ptype_table(), FTY_PTYPE_COUNT);
    uint32_t decoded = 0;
    for (uint32_t i = 0; i < FTY_PTYPE_COUNT; ++i) {
        // The low byte of an entry repeats its own index, known or not, so an entry inserted or
        // lost in the table shows up at once.
        EXPECT_EQ(fty_ptype_lookup[i] & 0xFF, i);
        if ((fty_ptype_lookup[i] & FTY_PTYPE_KNOWN) != 0) {
            ++decoded;
            // No entry above 153 may be marked as known; the rest of the table carries only the
            // index check.
            EXPECT_LE(i, 153u);
        }
    }
    EXPECT_EQ(decoded, 131u);
    EXPECT_EQ(fty_ptype_lookup[1], 0x400101u);
    EXPECT_EQ(fty_ptype_lookup[3], 0x400103u);
    EXPECT_EQ(fty_ptype_lookup[11], 0x10Bu);
    EXPECT_EQ(fty_ptype_lookup[12], 0x80010Cu);
    // IPv4 with TCP, not tunnelled, and IPv6 with UDP inside IPv4-in-IPv6.
    const uint32_t tcp = fty_ptype_lookup[26];
    EXPECT_EQ((tcp >> FTY_PTYPE_OUTER_IP_SHIFT) & 3, 1u);
    EXPECT_EQ(tcp & FTY_PTYPE_OUTER_IPV6, 0u);
    EXPECT_EQ((tcp >> FTY_PTYPE_INNER_PROTOCOL_SHIFT) & 7, FTY_PTYPE_PROTOCOL_TCP);
    // The index is 88 + 7 + 2 = 97, an entry whose outer header is IPv6 and whose inner protocol
    // is UDP.
    const uint32_t tunnelled = fty_ptype_lookup[88 + 7 + 2];
    EXPECT_NE(tunnelled & FTY_PTYPE_OUTER_IPV6, 0u);
    EXPECT_EQ((tunnelled >> FTY_PTYPE_TUNNEL_SHIFT) & 7, FTY_PTYPE_TUNNEL_IP_IP);
    EXPECT_EQ((tunnelled >> FTY_PTYPE_INNER_PROTOCOL_SHIFT) & 7, FTY_PTYPE_PROTOCOL_UDP);
}

}  // namespace
