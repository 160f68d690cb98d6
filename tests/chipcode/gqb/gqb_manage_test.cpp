// The manageability host interface on the simulated controller, with a management firmware that
// answers, one that has stopped, and none at all.
#include "chipcode/gqb/gqb_manage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "tests/chipcode/gqb/gqbtest.h"

namespace {

using gqbtest::DeviceOf;
using gqbtest::GqbFixture;

// Reg and HostByte look at the simulated controller's registers directly, not through the chip
// code, so a check does not depend on the access paths under test.
class GqbManage : public GqbFixture {
  protected:
    // A felku port with the firmware described (null: none), its tables set up.
    void OpenPort(nlohmann::json firmware, uint32_t macType = gqb_felku) {
        nlohmann::json params = {{"phy", {{"kind", "rimb3"}}}};
        // A null description leaves the key out altogether, which gives a port with no management
        // firmware; an object with a single setting still describes one.
        if (!firmware.is_null()) params["mng_firmware"] = firmware;
        ASSERT_EQ(Open({.deviceId = DeviceOf(macType), .params = params, .eeprom = "25640"}),
                  PAX_SUCCESS);
        if (gqb_family_of(macType) == gqb_family_felko)
            ASSERT_EQ(gqb_setup_init_funcs(hw(), true), GQB_SUCCESS);
        else
            GenericTables();
    }
    uint32_t Reg(uint32_t offset) { return model()->Register(offset); }
    // Byte 0 is the least significant byte of the first dword. Offset 6, for example, reads the
    // dword at 4 and shifts it right by 16.
    uint8_t HostByte(uint32_t offset) {
        return static_cast<uint8_t>(Reg(GQB_HOST_IF + (offset & ~3u)) >> (8 * (offset & 3)));
    }
};

TEST(GqbManageChecksum, TheBytesAndTheirChecksumAddToZero) {
    const std::vector<uint8_t> cases[] = {{}, {0x01}, {0x40, 0x00, 0x12, 0x34}, {0xFF, 0xFF, 0x02}};
    for (const auto& bytes : cases) {
        // The checksum is the two's complement of the byte sum: 0x40 + 0x00 + 0x12 + 0x34 is 0x86,
        // so the checksum is 0x7A. The last case adds up to 0x200, which is 0 in eight bits, and
        // its checksum is 0, as for the empty one.
        const uint8_t checksum = gqb_calculate_checksum(bytes.data(), bytes.size());
        uint8_t sum = checksum;
        for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
        EXPECT_EQ(sum, 0);
    }
    // A null buffer gives 0 even with a length that is not zero.
    EXPECT_EQ(gqb_calculate_checksum(nullptr, 4), 0);
}

TEST_F(GqbManage, AHostInterfaceCommandIsAnsweredInPlace) {
    ASSERT_NO_FATAL_FAILURE(OpenPort({{"mode", 2}}));
    EXPECT_TRUE(hw()->mac.arc_subsystem_valid);
    // A header whose checksum covers its 4 data bytes, then the data.
    uint8_t bytes[12] = {0x31, 0, 0, 0, 0, 0, 4, 0, 0xDE, 0xAD, 0xBE, 0xEF};
    // Byte 1 must still be zero while the sum is taken, because the checksum is stored there. The
    // other bytes add up to 0x36D, so 0x93 goes in and the low byte of the total becomes 0.
    bytes[1] = gqb_calculate_checksum(bytes, sizeof bytes);
    uint32_t buffer[3];
    std::memcpy(buffer, bytes, sizeof buffer);
    ASSERT_EQ(gqb_host_interface_command(hw(), buffer, sizeof buffer), GQB_SUCCESS);
    // Header byte 3 was sent as 0, so a 1 in the top byte can only come from the reply copied back
    // over the request.
    EXPECT_EQ(buffer[0] >> 24, 1u);  // the firmware's status: accepted
    EXPECT_EQ(buffer[2], 0xEFBEADDEu);
    EXPECT_EQ(model()->stats().hostCommands, 1u);

    // Lengths the interface cannot take.
    for (const uint32_t length : {0u, 6u, 1796u})
        EXPECT_EQ(gqb_host_interface_command(hw(), buffer, length), GQB_ERR_HOST_INTERFACE_COMMAND);
    // The count has not moved, so the refused lengths did not reach the firmware. 0 is empty and 6
    // is not a multiple of four; 1796 is a multiple of four and is refused for its size.
    EXPECT_EQ(model()->stats().hostCommands, 1u);
}

TEST_F(GqbManage, WithoutAFirmwareThatAnswersACommandFailsWithATimeout) {
    uint32_t buffer[2] = {0x00000031, 0};
    // No management controller at all: it fails without touching the hardware.
    ASSERT_NO_FATAL_FAILURE(OpenPort(nullptr));
    EXPECT_FALSE(hw()->mac.arc_subsystem_valid);
    EXPECT_EQ(gqb_host_interface_command(hw(), buffer, sizeof buffer),
              GQB_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_EQ(Reg(GQB_HOST_IF), 0u);
    EXPECT_EQ(Reg(GQB_HICR), 0u);
    // With the first flag forced on and the second off the command still fails, and the host
    // interface memory still reads zero afterwards.
    hw()->mac.arc_subsystem_valid = true;
    hw()->mac.asf_firmware_present = false;
    EXPECT_EQ(gqb_host_interface_command(hw(), buffer, sizeof buffer),
              GQB_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_EQ(Reg(GQB_HOST_IF), 0u);

    // The host interface disabled by the firmware.
    ASSERT_NO_FATAL_FAILURE(OpenPort({{"host_interface", false}}));
    EXPECT_EQ(gqb_host_interface_command(hw(), buffer, sizeof buffer),
              GQB_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_EQ(gqb_mng_enable_host_if(hw()), GQB_ERR_HOST_INTERFACE_COMMAND);

    // A firmware that has stopped: the command times out after 500 ms and nothing is read back.
    ASSERT_NO_FATAL_FAILURE(OpenPort({{"answers", false}}));
    // The clock is read after the port is open, so setup time does not count towards the 500 ms.
    // The upper bound of 520 ms leaves no room for a second full wait.
    const uint64_t start = NowUs();
    EXPECT_EQ(gqb_host_interface_command(hw(), buffer, sizeof buffer),
              GQB_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_GE(NowUs() - start, 500'000u);
    EXPECT_LT(NowUs() - start, 520'000u);
    // The request header is still in the buffer, so a caller cannot take stale interface memory
    // for a reply.
    EXPECT_EQ(buffer[0], 0x00000031u);
    // ... and the command still pending makes the next ready check fail after 10 ms.
    const uint64_t again = NowUs();
    EXPECT_EQ(gqb_mng_enable_host_if(hw()), GQB_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_GE(NowUs() - again, 10'000u);
}

TEST_F(GqbManage, TheDhcpInformationCommandAndItsDataWrites) {
    // The firmware takes 50 ms over a command. That keeps the command bit set long enough to be
    // seen below, and the 60 ms sleep then outlasts it.
    ASSERT_NO_FATAL_FAILURE(OpenPort({{"command_ms", 50}}));
    const uint8_t data[3] = {0x11, 0x22, 0x33};
    ASSERT_EQ(gqb_mng_write_dhcp_info(hw(), data, 3), GQB_SUCCESS);
    EXPECT_EQ(HostByte(0), GQB_MNG_DHCP_TX_PAYLOAD_CMD);
    // The length sits in header bytes 6 and 7, low byte first, so a length of 3 shows up as
    // 0x00030000 in the second dword.
    EXPECT_EQ(Reg(GQB_HOST_IF + 4), 0x00030000u);  // command length 3
    EXPECT_EQ(Reg(GQB_HOST_IF + 8), 0x00332211u);  // one data dword, padded with zero
    uint8_t sum = 0;
    // The sum runs over the 8 header bytes and the whole data dword. The padding byte is zero and
    // so does not disturb a checksum taken over the 3 real bytes.
    for (uint32_t i = 0; i < 12; ++i) sum = static_cast<uint8_t>(sum + HostByte(i));
    EXPECT_EQ(sum, 0);
    EXPECT_NE(Reg(GQB_HICR) & GQB_HICR_C, 0u);  // handed to the firmware
    PaxSleepMilliseconds(60);
    EXPECT_EQ(gqb_mng_enable_host_if(hw()), GQB_SUCCESS);
    EXPECT_EQ(HostByte(3), 1);  // the firmware found header and data consistent

    // A write at offset 2 keeps the two bytes already in that dword; the running sum grows.
    gqb_write_reg(hw(), GQB_HOST_IF + 0x10, 0xAABBCCDD);
    // A start value other than zero shows that the write adds to the caller's sum instead of
    // replacing it: 1 to 7 add up to 28, on top of 0x10.
    uint8_t running = 0x10;
    const uint8_t more[7] = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(gqb_mng_host_if_write(hw(), more, 7, 0x12, &running), GQB_SUCCESS);
    // Bytes 1 and 2 land in the upper half of the first dword and CCDD stays. The next four fill
    // the dword at 0x14, and the 7 is left alone in the last one, padded with zeros.
    EXPECT_EQ(Reg(GQB_HOST_IF + 0x10), 0x0201CCDDu);
    EXPECT_EQ(Reg(GQB_HOST_IF + 0x14), 0x06050403u);
    EXPECT_EQ(Reg(GQB_HOST_IF + 0x18), 0x00000007u);
    EXPECT_EQ(running, 0x10 + 28);
    // A one-byte write inside a dword.
    running = 0;
    ASSERT_EQ(gqb_mng_host_if_write(hw(), more, 1, 0x11, &running), GQB_SUCCESS);
    // Offset 0x11 is the second byte of the dword, so 0x0201CCDD becomes 0x020101DD, with the
    // bytes on both sides kept.
    EXPECT_EQ(Reg(GQB_HOST_IF + 0x10), 0x020101DDu);

    // Each pair is a length and an offset. A write must not be empty and must end at or before
    // byte 1784: one byte at 1784 ends at 1785 and is refused, while one byte at 1783, below, just
    // fits.
    for (const auto& bad : {std::pair<uint16_t, uint16_t>{0, 8}, {1, 1784}, {1785, 0}})
        EXPECT_EQ(gqb_mng_host_if_write(hw(), more, bad.first, bad.second, &running),
                  GQB_ERR_PARAM);
    EXPECT_EQ(gqb_mng_host_if_write(hw(), more, 1, 1783, &running), GQB_SUCCESS);
}

TEST_F(GqbManage, TransmitFilteringFollowsTheCookie) {
    // A cookie that fails its checksum is not believed: filtering stays on although that firmware
    // asks for it to stop. A missing cookie also leaves it on, but outside mode 3, or with no
    // firmware, it is off.
    const struct {
        const char* name;
        nlohmann::json firmware;
        bool filtering;
    } cases[] = {
        {"valid cookie, keep filtering", {{"mode", 3}}, true},
        {"valid cookie, stop filtering", {{"mode", 3}, {"keep_tx_filtering", false}}, false},
        {"cookie with a wrong checksum",
         {{"mode", 3}, {"cookie", "bad-checksum"}, {"keep_tx_filtering", false}},
         true},
        {"no cookie", {{"mode", 3}, {"cookie", "none"}}, true},
        {"not in the manageability mode", {{"mode", 2}}, false},
        {"no firmware", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenPort(c.firmware));
        // OpenPort sets the tables up anew, so the mode check has to be installed after it, once
        // per case.
        hw()->mac.ops.check_mng_mode = gqb_check_mng_mode_generic;
        EXPECT_EQ(gqb_enable_tx_pkt_filtering(hw()), c.filtering);
        EXPECT_EQ(hw()->mac.tx_pkt_filtering, c.filtering);
    }
    // Without a manageability-mode entry the cookie is not even read.
    ASSERT_NO_FATAL_FAILURE(OpenPort({{"mode", 3}}));
    // This is the firmware of the first case, which gave true there; the missing mode check alone
    // turns the answer to false.
    EXPECT_FALSE(gqb_enable_tx_pkt_filtering(hw()));
}

TEST_F(GqbManage, PassThroughByMacTypeAndMode) {
    // The felku rows need mode 2, the 0x20000 bit in MANC, an ungated clock and the firmware flag
    // together; four rows each spoil one of these. The dorpo rows have no firmware description and
    // differ only in MANC bit 0x2.
    const struct {
        const char* name;
        uint32_t macType;
        nlohmann::json firmware;
        uint32_t manc, factps;
        bool asf, expected;
    } cases[] = {
        {"mode 2, receive TCO", gqb_felku, {{"mode", 2}}, 0x20000, 0, true, true},
        {"mode 3", gqb_felku, {{"mode", 3}}, 0x20000, 0, true, false},
        {"no receive TCO", gqb_felku, {{"mode", 2}}, 0x0, 0, true, false},
        {"clock gated", gqb_felku, {{"mode", 2}}, 0x20000, 0x20000000, true, false},
        {"no firmware", gqb_felku, {{"mode", 2}}, 0x20000, 0, false, false},
        {"SMBus without ASF", gqb_dorpo, nullptr, 0x20001, 0, true, true},
        {"SMBus and ASF", gqb_dorpo, nullptr, 0x20003, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenPort(c.firmware, c.macType));
        // The flag and both registers are set after the port is open, so that setup cannot
        // overwrite the values of the case.
        hw()->mac.asf_firmware_present = c.asf;
        gqb_write_reg(hw(), GQB_MANC, c.manc);
        gqb_write_reg(hw(), GQB_FACTPS, c.factps);
        EXPECT_EQ(gqb_enable_mng_pass_thru(hw()), c.expected);
    }
}

TEST_F(GqbManage, FirmwareLoadingOnTheNewestParts) {
    const std::vector<uint32_t> image(300, 0x5A5A0000);
    ASSERT_NO_FATAL_FAILURE(OpenPort({{"mode", 2}}));
    EXPECT_EQ(gqb_load_firmware(hw(), image.data(), 1200), GQB_ERR_CONFIG);  // felku cannot

    ASSERT_NO_FATAL_FAILURE(OpenPort({{"mode", 2}}, gqb_sabri));
    EXPECT_EQ(gqb_load_firmware(hw(), image.data(), 1200), GQB_ERR_CONFIG);  // no memory base
    ASSERT_NO_FATAL_FAILURE(OpenPort({{"mode", 2}, {"memory_base", true}}, gqb_sabri));
    // The lengths are empty, not a multiple of four, and 4 bytes above 64 KB. The refusal has to
    // come before the image is read, since the vector holds only 1200 bytes.
    for (const uint32_t length : {0u, 6u, 0x10004u})
        EXPECT_EQ(gqb_load_firmware(hw(), image.data(), length), GQB_ERR_INVALID_ARGUMENT);
    ASSERT_EQ(gqb_load_firmware(hw(), image.data(), 1200), GQB_SUCCESS);
    // 1200 bytes are 300 dwords and a window takes 256 of them, 0x400 bytes, so the window base
    // ends 0x400 above 0x10000.
    EXPECT_EQ(Reg(GQB_HIBBA), 0x10400u);  // the second window for dwords 256-299
    // Dword 299 is the last of the image, and 299 - 256 = 43 is its place in the second window.
    EXPECT_EQ(Reg(GQB_HOST_IF + 4 * 43), 0x5A5A0000u);
    EXPECT_EQ(Reg(GQB_FWSM), 0x8008u);  // the loaded firmware runs

    // A firmware that never comes back from its reset.
    ASSERT_NO_FATAL_FAILURE(
        OpenPort({{"mode", 2}, {"memory_base", true}, {"answers", false}}, gqb_sabri));
    const uint64_t start = NowUs();
    EXPECT_EQ(gqb_load_firmware(hw(), image.data(), 1200), GQB_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_GE(NowUs() - start, 1'000'000u);
}

TEST_F(GqbManage, TheFlexAreaByteByByte) {
    ASSERT_NO_FATAL_FAILURE(OpenPort({{"mode", 2}}));
    gqb_write_reg(hw(), GQB_MANC, 0x1);
    const uint8_t bytes[5] = {9, 8, 7, 6, 5};
    // Offset 0x102 is not on a dword boundary and the 5 bytes run to 0x106, so two dwords are each
    // written in part.
    ASSERT_EQ(gqb_flex_write(hw(), 0x102, bytes, 5), GQB_SUCCESS);
    uint8_t back[5] = {};
    ASSERT_EQ(gqb_flex_read(hw(), 0x102, back, 5), GQB_SUCCESS);
    EXPECT_EQ(std::memcmp(back, bytes, 5), 0);
    // The first two bytes, 9 and 8, fill the upper half of the dword at 0x100; its lower half
    // stays zero.
    EXPECT_EQ(Reg(GQB_HOST_IF + 0x100), 0x08090000u);

    // The area ends at byte 2048, and 2047 + 2 is one past it. An empty request is refused with
    // the same code.
    EXPECT_EQ(gqb_flex_read(hw(), 2047, back, 2), GQB_ERR_PARAM);
    EXPECT_EQ(gqb_flex_write(hw(), 0, bytes, 0), GQB_ERR_PARAM);
    gqb_write_reg(hw(), GQB_MANC, 0x40000001);  // the firmware keeps the area busy
    const uint64_t start = NowUs();
    EXPECT_EQ(gqb_flex_read(hw(), 0, back, 1), GQB_ERR_HOST_INTERFACE_COMMAND);
    // A busy area is waited for, at least 50 ms, before the call gives up.
    EXPECT_GE(NowUs() - start, 50'000u);
    gqb_write_reg(hw(), GQB_MANC, 0);
    EXPECT_EQ(gqb_flex_write(hw(), 0, bytes, 1), GQB_ERR_HOST_INTERFACE_COMMAND);
    hw()->mac.asf_firmware_present = false;
    // MANC is still 0 here, yet the code differs from the one just above, so the write looks at
    // the firmware flag before MANC. The read reports its usual code in both states.
    EXPECT_EQ(gqb_flex_write(hw(), 0, bytes, 1), GQB_ERR_MAC_INIT);
    EXPECT_EQ(gqb_flex_read(hw(), 0, back, 1), GQB_ERR_HOST_INTERFACE_COMMAND);
    hw()->mac.asf_firmware_present = true;
    hw()->mac.arc_subsystem_valid = false;
    EXPECT_EQ(gqb_flex_read(hw(), 0, back, 1), GQB_ERR_HOST_INTERFACE_COMMAND);
}

}  // namespace
