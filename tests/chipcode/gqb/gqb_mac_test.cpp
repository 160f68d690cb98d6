// The generic MAC routines and the common link set-up and flow control on the simulated
// controller: addresses and filters, LEDs, bus information, the hardware semaphore, and links
// to a partner over copper, fiber and serdes.
#include "chipcode/gqb/gqb_mac.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"
#include "pax/src/paxdebug.h"
#include "platform/win/debugout.h"
#include "tests/chipcode/gqb/gqbtest.h"

namespace {

using gqbtest::Device;
using gqbtest::DeviceOf;
using gqbtest::FixChecksum;
using gqbtest::GqbFixture;
using gqbtest::Image;

class GqbMac : public GqbFixture {
  protected:
    // Opens a port of the given MAC type, with a default 4096-word image when no words are passed,
    // and selects NVM reads through the EEPROM read register. It returns void because ASSERT_EQ
    // needs that; callers wrap it in ASSERT_NO_FATAL_FAILURE, or a test would go on with a port
    // that did not open.
    void OpenPort(uint32_t macType, nlohmann::json params = nlohmann::json::object(),
                  std::vector<uint16_t> words = {}, uint8_t function = 0,
                  std::vector<std::string> faults = {}) {
        if (params.is_null()) params = nlohmann::json::object();
        ASSERT_EQ(Open({.deviceId = DeviceOf(macType),
                        .params = params,
                        .eeprom = "25640",
                        .words = words.empty() ? Image(4096) : words,
                        .faults = faults,
                        .function = function}),
                  PAX_SUCCESS);
        UseEerd(4096, 16, 32);
    }
    uint32_t Reg(uint32_t offset) { return model()->Register(offset); }
};

TEST_F(GqbMac, ReceiveAddressesUseBothBanksAndAnEmptyOneIsNotValid) {
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_telva));
    uint8_t address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    // Entries are 8 bytes apart in two banks: 0 to 15 start at 0x5400, so entry 15 is at 0x5400 +
    // 15 * 8 = 0x5478, and 16 to 31 start at 0x54E0, so entry 31 is at 0x5558. Each row is the
    // first or last entry of a bank.
    const struct {
        uint32_t index, low;
    } cases[] = {{0, 0x5400}, {15, 0x5478}, {16, 0x54E0}, {31, 0x5558}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(gqb_rar_set(hw(), address, c.index), GQB_SUCCESS);
        // The address bytes are packed lowest first: 02 11 22 33 gives 0x33221102, and 44 55 gives
        // 0x5544 in the high register, where bit 31 marks the entry valid.
        EXPECT_EQ(Reg(c.low), 0x33221102u);
        EXPECT_EQ(Reg(c.low + 4), 0x80005544u);
    }
    uint8_t zero[6] = {};
    EXPECT_EQ(gqb_rar_set(hw(), zero, 15), GQB_SUCCESS);
    EXPECT_EQ(Reg(0x547C), 0u);

    std::memcpy(hw()->mac.addr, address, 6);
    gqb_init_rx_addrs_generic(hw(), 16);
    EXPECT_EQ(Reg(0x5404), 0x80005544u);
    EXPECT_EQ(Reg(0x5478), 0u);
    EXPECT_EQ(Reg(0x54E0), 0x33221102u);  // beyond the count: left alone
}

TEST_F(GqbMac, TheStationAddressIsWhatTheAutoReadLoaded) {
    for (const uint8_t function : {0, 1}) {
        SCOPED_TRACE(function);
        ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felku, {}, {}, function));
        ASSERT_EQ(gqb_read_mac_addr(hw()), GQB_SUCCESS);
        // Words 0-2 of the image, the last byte plus the LAN function.
        const uint8_t expected[6] = {0x02, 0x7A, 0x5C,
                                     0x00, 0x11, static_cast<uint8_t>(0x22 + function)};
        EXPECT_EQ(std::memcmp(hw()->mac.perm_addr, expected, 6), 0);
        EXPECT_EQ(std::memcmp(hw()->mac.addr, expected, 6), 0);
    }
}

// The auto-read loads the address only from an NVM whose signature word (0x0A on the oldest
// parts, 0x12 from felka on) has 01b in bits 15-14; the other word's bits do not count. Without
// it the receive address stays at its default: nothing, and not valid.
TEST_F(GqbMac, TheAutoReadLoadsTheAddressOnlyFromAnNvmWithItsSignature) {
    // Of the values used, 0x4000 and 0x7FF0 have 01b on top, 0x0000 has 00b, 0x8000 and 0xBFFF
    // have 10b, and 0xC000 and 0xFFFF have 11b. Each refused row puts 01b in the word that its MAC
    // type does not use, so a check of the wrong word would show.
    const struct {
        uint32_t macType;
        uint16_t word0A, word12;
        bool loaded;
    } cases[] = {
        {gqb_dorpu, 0x4000, 0xFFFF, true},  {gqb_dorpu, 0xFFFF, 0x4000, false},
        {gqb_dorpu, 0x8000, 0x4000, false}, {gqb_dorpu, 0x0000, 0x4000, false},
        {gqb_felka, 0xFFFF, 0x4000, true},  {gqb_felka, 0x4000, 0xC000, false},
        {gqb_felku, 0xFFFF, 0x7FF0, true},  {gqb_felku, 0x4000, 0xBFFF, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.macType << " " << std::hex << c.word0A << " " << c.word12);
        std::vector<uint16_t> words = Image(4096);
        words[0x0A] = c.word0A;
        words[0x12] = c.word12;
        FixChecksum(&words);
        ASSERT_NO_FATAL_FAILURE(OpenPort(c.macType, {}, words));
        // Words 0x7A02, 0x005C and 0x2211 land in order: the first two fill the low register, the
        // third goes into the high one beside the valid bit.
        EXPECT_EQ(Reg(0x5400), c.loaded ? 0x005C7A02u : 0u);
        EXPECT_EQ(Reg(0x5404), c.loaded ? 0x80002211u : 0u);
    }
}

TEST_F(GqbMac, AnAlternateAddressReplacesEntryZeroOnlyWhereTheMacTypeHasOne) {
    std::vector<uint16_t> words = Image(4096);
    // Word 0x37 points at the alternate addresses, three words for each function: function 0 reads
    // from 0x50 and function 1 from 0x53. The two addresses differ in the first byte, 02 against
    // 04, so the low register tells which was taken.
    words[0x37] = 0x0050;
    const uint16_t alternate[6] = {0x1102, 0x3322, 0x5544, 0x1104, 0x3322, 0x5544};
    std::copy(alternate, alternate + 6, words.begin() + 0x50);
    const struct {
        uint32_t macType;
        uint16_t func;
        uint32_t expectedLow;
    } cases[] = {
        {gqb_felka, 0, 0x33221102}, {gqb_felka, 1, 0x33221104}, {gqb_felke, 0, 0},
        {gqb_dorpu, 0, 0},          {gqb_felme, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macType);
        ASSERT_NO_FATAL_FAILURE(OpenPort(c.macType, {}, words));
        if (c.macType < gqb_felka) UseSpi(4096, 16, 32);  // no EEPROM read register
        // An expected value of 0 means that entry 0 must keep what it held, which is why it is
        // read before the call.
        const uint32_t before = Reg(0x5400);
        hw()->bus.func = c.func;
        EXPECT_EQ(gqb_check_alt_mac_addr_generic(hw()), GQB_SUCCESS);
        EXPECT_EQ(Reg(0x5400), c.expectedLow != 0 ? c.expectedLow : before);
    }
    // The low byte of the first word is the first byte of the address; 0x01 has bit 0 set, which
    // makes it a group address that cannot serve as a station address.
    words[0x50] = 0x1101;  // the multicast bit: ignored
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felka, {}, words));
    const uint32_t before = Reg(0x5400);
    EXPECT_EQ(gqb_check_alt_mac_addr_generic(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(0x5400), before);
}

TEST_F(GqbMac, MulticastHashesAndTheTableTheyFill) {
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felku));
    // The hash is a slice of the last two address bytes read as 0xCDAB, and its width is
    // log2(registers * 32). For 128 registers that is 12 bits: type 0 takes 0xCDAB >> 4 = 0xCDA,
    // type 1 takes 0xCDAB >> 3 cut to 0x9B5, and type 3 the low bits, 0xDAB. With 32 registers 10
    // bits remain, 0xCDAB >> 6 = 0x336, and with 4 the low 7 bits, 0x2B.
    const struct {
        uint16_t registers;
        uint32_t filterType;
        uint32_t hash;
    } cases[] = {{128, 0, 0xCDA},
                 {128, 1, 0x9B5},
                 {128, 3, 0xDAB},
                 {32, 0, 0x336},
                 {4, 0, 0x2B}};  // a table below eight registers ends its shift search
    uint8_t address[6] = {0x01, 0x00, 0x5E, 0x00, 0xAB, 0xCD};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hash);
        hw()->mac.mta_reg_count = c.registers;
        hw()->mac.mc_filter_type = c.filterType;
        EXPECT_EQ(gqb_hash_mc_addr(hw(), address), c.hash);
    }
    hw()->mac.mta_reg_count = 128;
    hw()->mac.mc_filter_type = 0;
    hw()->mac.ops.update_mc_addr_list = gqb_update_mc_addr_list_generic;
    uint8_t list[12] = {0x01, 0x00, 0x5E, 0x00, 0xAB, 0xCD, 0x01, 0x00, 0x5E, 0x00, 0x10, 0x00};
    gqb_update_mc_addr_list(hw(), list, 2);
    // A hash is register number times 32 plus bit: 0xCDA is register 102, bit 26. The second
    // address ends in 10 00, read as 0x0010, and 0x0010 >> 4 is hash 1, so register 0, bit 1.
    EXPECT_EQ(Reg(GQB_MTA + 4 * (0xCDA >> 5)), 1u << (0xCDA & 0x1F));
    EXPECT_EQ(Reg(GQB_MTA + 4 * 0), 1u << 1);  // hash 0x001
    gqb_update_mc_addr_list(hw(), list, 0);
    EXPECT_EQ(Reg(GQB_MTA + 4 * (0xCDA >> 5)), 0u);
    // A register count beyond the shadow table writes no more than the table holds.
    hw()->mac.mta_reg_count = 256;
    gqb_update_mc_addr_list(hw(), list, 2);
    EXPECT_EQ(Reg(GQB_MTA + 4 * 127), 0u);
}

TEST_F(GqbMac, TheVlanTableIsWrittenAndCleared) {
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felku));
    // Entry n is at GQB_VFTA + 4 * n, so 5 is at offset 20 and 127, the last entry, at 508;
    // checking that one shows that the clearing reaches the end of the table.
    gqb_write_vfta_generic(hw(), 5, 0x12345678);
    gqb_write_vfta_generic(hw(), 127, 1);
    EXPECT_EQ(Reg(GQB_VFTA + 20), 0x12345678u);
    gqb_clear_vfta_generic(hw());
    EXPECT_EQ(Reg(GQB_VFTA + 20), 0u);
    EXPECT_EQ(Reg(GQB_VFTA + 508), 0u);
}

TEST_F(GqbMac, LedModesComeFromTheLedWord) {
    // LED control after reset: LED3 0x0F, LED2 0x0E, LED1 0x04, LED0 0x03.
    const struct {
        const char* name;
        uint16_t word;
        uint32_t mode1, mode2;
    } cases[] = {
        {"an empty word is 0x8911", 0x0000, 0x0F0F0403, 0x0E0F0403},
        {"an erased word is 0x8911", 0xFFFF, 0x0F0F0403, 0x0E0F0403},
        {"codes 4 and 5", 0x0054, 0x0F0E0E0E, 0x0F0E0E03},
        {"codes 2, 3, 6, 7", 0x7632, 0x0F0E0403, 0x0F0F0F0E},
    };
    // Hex digit n of the LED word, from the low end, gives LED n its setting in modes 1 and 2;
    // 0x0E is on and 0x0F off. In 0x8911 digit 8 has LED3 off in mode 1 and on in mode 2, 9 keeps
    // LED2 off in both, and 1 leaves LED1 and LED0 at their defaults. In 0x0054 digit 4 is on in
    // mode 1 and the default in mode 2, 5 is on in both, and 0 keeps the default.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> words = Image(4096);
        words[4] = c.word;
        ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felku, {}, words));
        hw()->nvm.ops.valid_led_default = gqb_valid_led_default_generic;
        EXPECT_EQ(gqb_id_led_init_generic(hw()), GQB_SUCCESS);
        EXPECT_EQ(hw()->mac.ledctl_default, 0x0F0E0403u);
        EXPECT_EQ(hw()->mac.ledctl_mode1, c.mode1);
        EXPECT_EQ(hw()->mac.ledctl_mode2, c.mode2);
    }
}

TEST_F(GqbMac, LedsOnCopperAndFiber) {
    std::vector<uint16_t> words = Image(4096);
    words[4] = 0;  // the default LED word 0x8911
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felku, {}, words));
    hw()->nvm.ops.valid_led_default = gqb_valid_led_default_generic;
    ASSERT_EQ(gqb_id_led_init_generic(hw()), GQB_SUCCESS);
    hw()->phy.media_type = GQB_MEDIA_COPPER;

    // Not the installed set-up: refused, LED control untouched.
    EXPECT_EQ(gqb_setup_led_generic(hw()), GQB_ERR_CONFIG);
    EXPECT_EQ(Reg(GQB_LEDCTL), 0x0F0E0403u);
    hw()->mac.ops.setup_led = gqb_setup_led_generic;
    EXPECT_EQ(gqb_setup_led(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_LEDCTL), hw()->mac.ledctl_mode1);
    // On shows mode 2 and off shows mode 1, so only LEDs that differ between the modes change:
    // here LED3, 0x0E against 0x0F.
    EXPECT_EQ(gqb_led_on_generic(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_LEDCTL), 0x0E0F0403u);
    EXPECT_EQ(gqb_blink_led_generic(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_LEDCTL), 0x8E0F0403u);  // LED3 is on in mode 2: it blinks
    EXPECT_EQ(gqb_led_off_generic(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_LEDCTL), 0x0F0F0403u);
    EXPECT_EQ(gqb_cleanup_led_generic(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_LEDCTL), 0x0F0E0403u);

    hw()->phy.media_type = GQB_MEDIA_FIBER;
    EXPECT_EQ(gqb_led_on_generic(hw()), GQB_SUCCESS);
    // On fiber the LED is driven by two bits of GQB_CTRL instead: bit 22 is set for both states,
    // while bit 18 is clear for on and set for off.
    EXPECT_EQ(Reg(GQB_CTRL) & 0x440000, 0x400000u);
    EXPECT_EQ(gqb_led_off_generic(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_CTRL) & 0x440000, 0x440000u);
    EXPECT_EQ(gqb_blink_led_generic(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_LEDCTL), 0x8Eu);
    EXPECT_EQ(gqb_setup_led(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_LEDCTL), 0x0Fu);  // LED 0 off, the rest as found
}

TEST_F(GqbMac, BusInformationFromTheStatusRegister) {
    const struct {
        const char* name;
        nlohmann::json bus;
        uint32_t type, speed, width;
    } cases[] = {
        {"PCI 33 MHz, 32 bits",
         {{"pcix", false}},
         GQB_BUS_TYPE_PCI,
         GQB_BUS_SPEED_33,
         GQB_BUS_WIDTH_32},
        {"PCI 66 MHz, 64 bits",
         {{"m66", true}, {"width64", true}},
         GQB_BUS_TYPE_PCI,
         GQB_BUS_SPEED_66,
         GQB_BUS_WIDTH_64},
        {"PCI-X 100 MHz",
         {{"pcix", true}, {"pcix_speed", 1}},
         GQB_BUS_TYPE_PCIX,
         GQB_BUS_SPEED_100,
         GQB_BUS_WIDTH_32},
        {"PCI-X 133 MHz",
         {{"pcix", true}, {"pcix_speed", 2}, {"width64", true}},
         GQB_BUS_TYPE_PCIX,
         GQB_BUS_SPEED_133,
         GQB_BUS_WIDTH_64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_dorpo, {{"bus", c.bus}}, {}, 1));
        // The port was opened as function 1, so a result of 0 shows that the number is not simply
        // taken over on a device that has only one function.
        hw()->mac.ops.set_lan_id = gqb_set_lan_id_multi_port_pci;
        EXPECT_EQ(gqb_get_bus_info_pci_generic(hw()), GQB_SUCCESS);
        EXPECT_EQ(hw()->bus.type, c.type);
        EXPECT_EQ(hw()->bus.speed, c.speed);
        EXPECT_EQ(hw()->bus.width, c.width);
        EXPECT_EQ(hw()->bus.func, 0);  // a single-function device
    }
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felku, {}, {}, 1));
    EXPECT_EQ(gqb_get_bus_info_pcie_generic(hw()), GQB_SUCCESS);
    EXPECT_EQ(hw()->bus.type, GQB_BUS_TYPE_PCI_EXPRESS);
    EXPECT_EQ(hw()->bus.speed, GQB_BUS_SPEED_UNKNOWN);
    EXPECT_EQ(hw()->bus.width, GQB_BUS_WIDTH_UNKNOWN);
    EXPECT_EQ(hw()->bus.func, 1);  // the LAN function from the status register

    EXPECT_EQ(gqb_disable_pcie_master_generic(hw()), GQB_SUCCESS);
    EXPECT_NE(Reg(GQB_CTRL) & 0x4, 0u);
    EXPECT_EQ(gqb_enable_pcie_master_generic(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_CTRL) & 0x4, 0u);
    // Bit 2 of GQB_CTRL holds the disable request. On a bus type other than PCI Express the call
    // must succeed and leave it clear.
    hw()->bus.type = GQB_BUS_TYPE_PCI;
    EXPECT_EQ(gqb_disable_pcie_master_generic(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_CTRL) & 0x4, 0u);
}

TEST_F(GqbMac, TheHardwareSemaphoreAndAFirmwareThatHoldsIt) {
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felka));
    EXPECT_EQ(gqb_get_hw_semaphore_generic(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_SWSM) & 0x3, 0x3u);
    gqb_put_hw_semaphore_generic(hw());
    EXPECT_EQ(Reg(GQB_SWSM) & 0x3, 0u);

    // The firmware holds SMBI: bounded by the NVM's word count.
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felka, {{"firmware_holds", {"smbi"}}}));
    // The limit is the word count plus one, so 64 words mean at least 65 polls of 50 us, 3250 us.
    // For 4096 words the same wait would be 4097 * 50 = 204,850 us, so staying under 20,000 us
    // shows that the limit follows word_size.
    hw()->nvm.word_size = 64;
    uint64_t start = NowUs();
    EXPECT_EQ(gqb_get_hw_semaphore_generic(hw()), GQB_ERR_NVM);
    EXPECT_GE(NowUs() - start, 65 * 50u);
    EXPECT_LT(NowUs() - start, 20'000u);

    // The firmware holds the NVM semaphore: SMBI is given back.
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felka, {}, {}, 0, {"eeprom.no-grant"}));
    hw()->nvm.word_size = 64;
    // SMBI is taken first and the second bit is then refused; keeping SMBI after that failure
    // would block the next attempt.
    EXPECT_EQ(gqb_get_hw_semaphore_generic(hw()), GQB_ERR_NVM);
    EXPECT_EQ(Reg(GQB_SWSM) & 0x3, 0u);
}

TEST_F(GqbMac, ResetsAutoReadAndStop) {
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felku));
    EXPECT_EQ(gqb_get_auto_rd_done_generic(hw()), GQB_SUCCESS);
    gqb_write_reg(hw(), GQB_CTRL, gqb_read_reg(hw(), GQB_CTRL) | 0x4000000);  // device reset
    // After the reset the auto-read is no longer done, so the call must wait; at least 1000 us
    // shows that it polled instead of returning at once.
    const uint64_t start = NowUs();
    EXPECT_EQ(gqb_get_auto_rd_done_generic(hw()), GQB_SUCCESS);
    EXPECT_GE(NowUs() - start, 1000u);

    int resets = 0;
    // The lambda below captures nothing, so that it converts to a plain function pointer; it
    // reaches the local count through this static pointer.
    static int* counter = nullptr;
    counter = &resets;
    hw()->mac.ops.reset_hw = [](gqb_hw*) {
        ++*counter;
        return GQB_SUCCESS;
    };
    bool stopped = false;
    gqb_stop_adapter(hw(), &stopped);
    // The second stop must not reset the device again, so the count stays at 1.
    gqb_stop_adapter(hw(), &stopped);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(resets, 1);

    // A control register that never signals ready.
    EXPECT_EQ(gqb_write_8bit_ctrl_reg(hw(), 0x0F20, 0x12, 0x34), GQB_ERR_PHY);
}

TEST_F(GqbMac, AdaptiveIfsAndTheMdiCheck) {
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felku));
    gqb_mac_info& mac = hw()->mac;
    mac.adaptive_ifs = true;
    gqb_reset_adaptive(hw());
    EXPECT_EQ(mac.ifs_min_val, 40);
    EXPECT_EQ(mac.ifs_max_val, 80);
    // With 1000 collisions against 1500 packets the gap starts at the minimum, 40, and grows by 10
    // at each update until it stays at the maximum, 80.
    mac.collision_delta = 1000;
    mac.tx_packet_delta = 1500;
    const uint16_t steps[] = {40, 50, 60, 70, 80, 80};
    for (uint16_t expected : steps) {
        gqb_update_adaptive(hw());
        EXPECT_EQ(mac.current_ifs_val, expected);
        EXPECT_EQ(Reg(GQB_AIT), expected);
    }
    // Once collisions end and traffic drops to 900 packets, the value falls from 80 to 0 in one
    // update instead of stepping down.
    mac.collision_delta = 0;
    mac.tx_packet_delta = 900;
    gqb_update_adaptive(hw());
    EXPECT_EQ(mac.current_ifs_val, 0);
    EXPECT_FALSE(mac.in_ifs_mode);

    // Automatic crossover needs autonegotiation, so with a forced link 0 and 3 are refused with -3
    // and mdix is set to 1; 1 and 2 pass unchanged.
    const struct {
        bool autoneg;
        uint8_t mdix;
        int32_t result;
        uint8_t after;
    } cases[] = {
        {true, 0, 0, 0}, {false, 1, 0, 1}, {false, 2, 0, 2}, {false, 0, -3, 1}, {false, 3, -3, 1}};
    for (const auto& c : cases) {
        mac.autoneg = c.autoneg;
        hw()->phy.mdix = c.mdix;
        EXPECT_EQ(gqb_validate_mdi_setting_generic(hw()), c.result);
        EXPECT_EQ(hw()->phy.mdix, c.after);
    }
}

// ---- Links -----------------------------------------------------------------------------------

class GqbLink : public GqbMac {
  protected:
    // An empty partner object leaves the key out, so the model's default partner answers. The wait
    // flag lets set-up run until autonegotiation is done, so the negotiated result can be checked
    // right after it. The pause time and the water marks come back in the register checks of the
    // first link test.
    void OpenCopper(nlohmann::json partner = nlohmann::json::object()) {
        nlohmann::json params = nlohmann::json::object();
        if (!partner.empty()) params["link_partner"] = partner;
        ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felku, params));
        UseM88Phy();
        hw()->phy.autoneg_wait_to_complete = true;
        hw()->fc.requested_mode = GQB_FC_FULL;
        hw()->fc.pause_time = 0x680;
        hw()->fc.high_water = 0x5000;
        hw()->fc.low_water = 0x4000;
        hw()->fc.send_xon = true;
    }
    // Installs the link routines by hand: set-up and speed reading are shared by both media, while
    // the link check differs. A null partner stands for an unplugged cable.
    void OpenFiber(const char* media, nlohmann::json partner) {
        ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_dorpi, {{"media", media}, {"link_partner", partner}}));
        hw()->phy.media_type =
            std::string(media) == "fiber" ? GQB_MEDIA_FIBER : GQB_MEDIA_INTERNAL_SERDES;
        hw()->mac.autoneg = true;
        hw()->fc.requested_mode = GQB_FC_FULL;
        hw()->mac.ops.setup_physical_interface = gqb_setup_fiber_serdes_link_generic;
        hw()->mac.ops.check_for_link = std::string(media) == "fiber"
                                           ? gqb_check_for_fiber_link_generic
                                           : gqb_check_for_serdes_link_generic;
        hw()->mac.ops.get_link_up_info = gqb_get_speed_and_duplex_fiber_serdes_generic;
    }
};

TEST_F(GqbLink, ACopperLinkToAPartnerWithFlowControl) {
    ASSERT_NO_FATAL_FAILURE(OpenCopper());
    ASSERT_EQ(gqb_setup_link_generic(hw()), GQB_SUCCESS);
    EXPECT_EQ(hw()->fc.current_mode, GQB_FC_FULL);
    uint16_t speed = 0, duplex = 0;
    EXPECT_EQ(gqb_get_speed_and_duplex(hw(), &speed, &duplex), GQB_SUCCESS);
    EXPECT_EQ(speed, GQB_SPEED_1000);
    EXPECT_EQ(duplex, GQB_FULL_DUPLEX);
    EXPECT_EQ(Reg(GQB_CTRL) & 0x18000000, 0x18000000u);  // both pause enables
    EXPECT_EQ(Reg(GQB_FCT), 0x8808u);
    // This is the standard multicast address of pause frames, packed lowest byte first: 01 80 C2
    // 00 fills GQB_FCAL and 00 01 fills GQB_FCAH.
    EXPECT_EQ(Reg(GQB_FCAH), 0x0100u);
    EXPECT_EQ(Reg(GQB_FCAL), 0x00C28001u);
    EXPECT_EQ(Reg(GQB_FCTTV), 0x680u);
    // Bit 31 comes from send_xon; the rest is low_water, 0x4000.
    EXPECT_EQ(Reg(GQB_FCRTL), 0x80004000u);
    EXPECT_EQ(Reg(GQB_FCRTH), 0x5000u);
    EXPECT_EQ(Reg(GQB_TCTL) & 0x3FF000, 0x3F000u);

    // Manageability owns the PHY: the set-up leaves everything alone.
    gqb_write_reg(hw(), GQB_MANC, 0x40000);
    gqb_write_reg(hw(), GQB_FCT, 0);
    EXPECT_EQ(gqb_setup_link_generic(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_FCT), 0u);
}

TEST_F(GqbLink, FlowControlIsResolvedFromBothAdvertisements) {
    // The result is what the pause bits of both sides allow, narrowed to what was asked. Asking
    // for full sets both of our bits, so a partner with only the asymmetric one may send pause
    // frames but not obey them, and we end with receive pause. Asking for receive also advertises
    // both bits, so a result of full is cut back to receive. Half duplex gets no flow control
    // whatever the bits say.
    const struct {
        const char* name;
        uint32_t requested;
        nlohmann::json partner;
        uint32_t resolved;
    } cases[] = {
        {"both pause, full asked", GQB_FC_FULL, {{"pause", true}}, GQB_FC_FULL},
        {"both pause, receive asked", GQB_FC_RX_PAUSE, {{"pause", true}}, GQB_FC_RX_PAUSE},
        {"we asymmetric, partner both",
         GQB_FC_TX_PAUSE,
         {{"pause", true}, {"asym_pause", true}},
         GQB_FC_TX_PAUSE},
        {"we both, partner asymmetric only",
         GQB_FC_FULL,
         {{"pause", false}, {"asym_pause", true}},
         GQB_FC_RX_PAUSE},
        {"partner none", GQB_FC_FULL, {{"pause", false}}, GQB_FC_NONE},
        {"half duplex", GQB_FC_FULL, {{"pause", true}, {"speeds", {"100h"}}}, GQB_FC_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenCopper(c.partner));
        hw()->fc.requested_mode = c.requested;
        ASSERT_EQ(gqb_setup_link_generic(hw()), GQB_SUCCESS);
        EXPECT_EQ(hw()->fc.current_mode, c.resolved);
        const uint32_t ctrl = Reg(GQB_CTRL);
        EXPECT_EQ((ctrl & 0x8000000) != 0, (c.resolved & GQB_FC_RX_PAUSE) != 0);
        EXPECT_EQ((ctrl & 0x10000000) != 0, (c.resolved & GQB_FC_TX_PAUSE) != 0);
    }
}

TEST_F(GqbLink, TheDefaultFlowControlComesFromTheNvm) {
    const struct {
        uint32_t macType;
        uint16_t func;
        uint16_t word;  // at 0x0F, or the port's own section on Telva
        uint32_t mode;
    } cases[] = {{gqb_felku, 0, 0x0000, GQB_FC_NONE},
                 {gqb_felku, 0, 0x2000, GQB_FC_TX_PAUSE},
                 {gqb_felku, 0, 0x1000, GQB_FC_FULL},
                 {gqb_felku, 0, 0x3000, GQB_FC_FULL},
                 {gqb_telva, 1, 0x2000, GQB_FC_TX_PAUSE}};
    // Bits 12 and 13 of the word decide: both clear means none, bit 13 alone means transmit pause,
    // and bit 12, with or without bit 13, means full.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        std::vector<uint16_t> words = Image(4096);
        // Word 0x0F is cleared first so that it stands for no flow control. For function 1 the
        // tested word goes to 0x0F + 0x40 + 0x40 * 1 = 0x8F; a read of 0x0F by mistake would then
        // give GQB_FC_NONE and not GQB_FC_TX_PAUSE.
        words[0x0F] = 0x0000;
        words[c.func == 0 ? 0x0F : 0x0F + 0x40 + 0x40 * c.func] = c.word;
        ASSERT_NO_FATAL_FAILURE(OpenPort(c.macType, {}, words));
        hw()->bus.func = c.func;
        EXPECT_EQ(gqb_set_default_fc_generic(hw()), GQB_SUCCESS);
        EXPECT_EQ(hw()->fc.requested_mode, c.mode);
    }
    // A failing read still leaves full flow control, and is reported.
    hw()->nvm.ops.read = [](gqb_hw*, uint16_t, uint16_t, uint16_t*) { return GQB_ERR_NVM; };
    hw()->fc.requested_mode = GQB_FC_NONE;
    EXPECT_EQ(gqb_set_default_fc_generic(hw()), GQB_ERR_NVM);
    EXPECT_EQ(hw()->fc.requested_mode, GQB_FC_FULL);
}

// A failure that a routine absorbs or hands back to its caller is not logged by it: an unreadable
// LED word taken as the default, an unreadable flow-control word returned with full flow control
// left in place, and an autonegotiation that does not complete within the wait.
TEST_F(GqbLink, FailuresARoutineAbsorbsOrHandsBackAreNotLoggedByIt) {
    ASSERT_NO_FATAL_FAILURE(OpenCopper());
    hw()->nvm.ops.read = [](gqb_hw*, uint16_t, uint16_t, uint16_t*) { return GQB_ERR_NVM; };
    hw()->phy.ops.read_reg = [](gqb_hw*, uint32_t, uint16_t* data) {
        *data = 0;  // autonegotiation never completes
        return GQB_SUCCESS;
    };
    uint16_t led = 0;
    const struct {
        const char* routine;
        std::function<int32_t()> call;
        int32_t result;
    } cases[] = {
        {"gqb_valid_led_default_generic", [&] { return gqb_valid_led_default_generic(hw(), &led); },
         GQB_SUCCESS},
        {"gqb_set_default_fc_generic", [&] { return gqb_set_default_fc_generic(hw()); },
         GQB_ERR_NVM},
        {"gqb_wait_autoneg", [&] { return gqb_wait_autoneg(hw()); }, GQB_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        win::DebugOutputCapture debug;
        // The debug mask is on only around the call, so the captured text comes from this routine
        // and what it calls. The search is for the routine's own prefix, its name and a colon, so
        // messages of its callees do not fail the test.
        PaxSetDebugMask(PAX_DEBUG_SHARED_CODE);
        const int32_t result = c.call();
        PaxSetDebugMask(0);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(debug.Text().find(std::string(c.routine) + ": "), std::string::npos)
            << debug.Text();
    }
    EXPECT_EQ(led, 0x8911);
    EXPECT_EQ(hw()->fc.requested_mode, GQB_FC_FULL);

    // The capture does see what a routine reports.
    win::DebugOutputCapture debug;
    PaxSetDebugMask(PAX_DEBUG_SHARED_CODE);
    hw()->mac.autoneg = false;
    hw()->phy.mdix = 0;
    EXPECT_EQ(gqb_validate_mdi_setting_generic(hw()), GQB_ERR_CONFIG);
    PaxSetDebugMask(0);
    EXPECT_NE(debug.Text().find("gqb_validate_mdi_setting_generic: Invalid MDI setting detected"),
              std::string::npos)
        << debug.Text();
}

TEST_F(GqbLink, FiberAutonegotiatesOrForcesTheLinkWhenThePartnerSendsNothing) {
    // A partner that autonegotiates.
    ASSERT_NO_FATAL_FAILURE(OpenFiber("fiber", {{"autoneg", true}}));
    ASSERT_EQ(gqb_setup_link_generic(hw()), GQB_SUCCESS);
    // Bit 31 turns autonegotiation on, bit 5 offers full duplex, and bits 7 and 8 are the two
    // pause bits: 0x20 + 0x80 + 0x100 = 0x1A0.
    EXPECT_EQ(Reg(GQB_TXCW), 0x800001A0u);
    EXPECT_FALSE(hw()->mac.autoneg_failed);
    EXPECT_NE(gqb_read_reg(hw(), GQB_STATUS) & 0x2, 0u);

    // A partner that sends no configuration words: forced after the poll.
    ASSERT_NO_FATAL_FAILURE(OpenFiber("fiber", {{"autoneg", false}}));
    const uint64_t start = NowUs();
    ASSERT_EQ(gqb_setup_link_generic(hw()), GQB_SUCCESS);
    // The set-up polls for at least 500 ms before it forces the link. Bit 31 of GQB_TXCW is then
    // clear, bits 0 and 6 of GQB_CTRL stand for full duplex and link up, and the failure flag is
    // clear again.
    EXPECT_GE(NowUs() - start, 500'000u);
    EXPECT_EQ(Reg(GQB_TXCW) & 0x80000000, 0u);
    EXPECT_EQ(Reg(GQB_CTRL) & 0x41, 0x41u);
    EXPECT_FALSE(hw()->mac.autoneg_failed);
    EXPECT_NE(gqb_read_reg(hw(), GQB_STATUS) & 0x2, 0u);

    // The partner starts autonegotiating: back to autonegotiation.
    sim::dev::LinkPartner partner;
    // A default LinkPartner does autonegotiate, so the next check turns autonegotiation on again
    // and drops the forced link-up bit.
    model()->SetLinkPartner(partner);
    EXPECT_EQ(gqb_check_for_link(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_TXCW), 0x800001A0u);
    EXPECT_EQ(Reg(GQB_CTRL) & 0x40, 0u);
    EXPECT_TRUE(hw()->mac.serdes_has_link);

    // No cable: no signal, no poll.
    ASSERT_NO_FATAL_FAILURE(OpenFiber("fiber", nullptr));
    EXPECT_EQ(gqb_setup_link_generic(hw()), GQB_SUCCESS);
    EXPECT_EQ(gqb_read_reg(hw(), GQB_STATUS) & 0x2, 0u);
}

TEST_F(GqbLink, SerdesNoticesAMissingPartnerFirstAndForcesTheLinkNext) {
    ASSERT_NO_FATAL_FAILURE(OpenFiber("serdes", {{"autoneg", false}}));
    ASSERT_EQ(gqb_commit_fc_settings_generic(hw()), GQB_SUCCESS);
    // The link takes three checks to come up: the first only records that no configuration words
    // arrived, which leaves the partner one more interval to start; the second forces the link;
    // the third reports it as up.
    EXPECT_EQ(gqb_check_for_serdes_link_generic(hw()), GQB_SUCCESS);
    EXPECT_TRUE(hw()->mac.autoneg_failed);
    EXPECT_NE(Reg(GQB_TXCW) & 0x80000000, 0u);  // nothing forced yet
    EXPECT_EQ(gqb_check_for_serdes_link_generic(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_TXCW) & 0x80000000, 0u);
    EXPECT_EQ(Reg(GQB_CTRL) & 0x41, 0x41u);
    EXPECT_EQ(gqb_check_for_serdes_link_generic(hw()), GQB_SUCCESS);
    EXPECT_TRUE(hw()->mac.serdes_has_link);  // up - forced
}

TEST_F(GqbLink, TheAdvertisementWordOfEachMode) {
    ASSERT_NO_FATAL_FAILURE(OpenFiber("fiber", {{"autoneg", true}}));
    // Receive pause cannot be advertised alone, so its word is that of full, 0x1A0, with both
    // pause bits; transmit pause sets only bit 8 of the two. The order of the rows counts: the
    // unknown mode 7 must leave GQB_TXCW as the row before it wrote it.
    const struct {
        uint32_t mode;
        int32_t result;
        uint32_t txcw;
    } cases[] = {{GQB_FC_NONE, 0, 0x80000020},
                 {GQB_FC_RX_PAUSE, 0, 0x800001A0},
                 {GQB_FC_TX_PAUSE, 0, 0x80000120},
                 {GQB_FC_FULL, 0, 0x800001A0},
                 {7, GQB_ERR_CONFIG, 0x800001A0}};
    for (const auto& c : cases) {
        hw()->fc.current_mode = c.mode;
        EXPECT_EQ(gqb_commit_fc_settings_generic(hw()), c.result);
        EXPECT_EQ(Reg(GQB_TXCW), c.txcw);
    }
    hw()->fc.current_mode = 7;
    EXPECT_EQ(gqb_force_mac_fc(hw()), GQB_ERR_CONFIG);
}

}  // namespace
