// The manageability host interface of the gigabit controllers. The pending bit of the
// host-interface control register is the only hand-over with the management controller: the chip
// code sets it and waits, the firmware clears it.
#include "chipcode/gqb/gqb_manage.h"

#include <cstring>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_osdep.h"

namespace {

constexpr uint32_t kMancSmbusEn = 0x1;
constexpr uint32_t kMancAsfEn = 0x2;
constexpr uint32_t kMancRcvTcoEn = 0x20000;
constexpr uint32_t kMancFlexBusy = 0x40000000;
constexpr uint32_t kFwsmModeMask = 0xE;
constexpr uint32_t kFwsmModeShift = 1;
constexpr uint32_t kFwsmFwValid = 0x8000;
constexpr uint32_t kFwModeIamt = 3;
constexpr uint32_t kFwModePassThrough = 2;
constexpr uint32_t kFwModeLoaded = 4;
constexpr uint32_t kFactpsMngClockGated = 0x20000000;
constexpr uint32_t kFwstsResetDone = 0x40000;
constexpr uint16_t kNvmInitControl2 = 0x0F;
constexpr uint16_t kNvmPassThroughMask = 0x6000;
constexpr uint16_t kNvmPassThroughPt = 0x4000;

constexpr uint32_t kReadyPolls = 10;
constexpr uint32_t kCommandPolls = 500;
constexpr uint32_t kFwResetPolls = 1000;
constexpr uint32_t kFlexPolls = 10;

uint32_t FwMode(gqb_hw* hw) {
    return (gqb_read_reg(hw, GQB_FWSM) & kFwsmModeMask) >> kFwsmModeShift;
}

// Polls until the firmware has cleared the pending bit; false when it never does.
bool WaitCommandDone(gqb_hw* hw, uint32_t polls) {
    for (uint32_t i = 0; i < polls; ++i) {
        if ((gqb_read_reg(hw, GQB_HICR) & GQB_HICR_C) == 0) return true;
        gqb_msec_delay(1);
    }
    return (gqb_read_reg(hw, GQB_HICR) & GQB_HICR_C) == 0;
}

uint8_t* FlexByte(gqb_hw* hw, uint32_t offset) {
    return static_cast<uint8_t*>(hw->hw_addr) + GQB_HOST_IF + offset;
}

// Waits for the flex area to be free; false when it stays busy.
bool FlexFree(gqb_hw* hw) {
    for (uint32_t i = 0; i < kFlexPolls; ++i) {
        if ((gqb_read_reg(hw, GQB_MANC) & kMancFlexBusy) == 0) return true;
        gqb_msec_delay(5);
    }
    return false;
}

}  // namespace

uint8_t gqb_calculate_checksum(const uint8_t* buffer, uint32_t length) {
    GQB_ENTER();
    if (buffer == nullptr) return 0;
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + buffer[i]);
    return static_cast<uint8_t>(0 - sum);
}

int32_t gqb_mng_enable_host_if_generic(gqb_hw* hw) {
    GQB_ENTER();
    if (!hw->mac.arc_subsystem_valid) {
        GQB_DEBUG("ARC subsystem not valid.\n");
        return GQB_ERR_HOST_INTERFACE_COMMAND;
    }
    if ((gqb_read_reg(hw, GQB_HICR) & GQB_HICR_EN) == 0) {
        GQB_DEBUG("GQB_HOST_EN bit disabled.\n");
        return GQB_ERR_HOST_INTERFACE_COMMAND;
    }
    for (uint32_t i = 0; i < kReadyPolls; ++i) {
        if ((gqb_read_reg(hw, GQB_HICR) & GQB_HICR_C) == 0) return GQB_SUCCESS;
        gqb_msec_delay(1);
    }
    GQB_DEBUG("Previous command timeout failed .\n");
    return GQB_ERR_HOST_INTERFACE_COMMAND;
}

bool gqb_check_mng_mode_generic(gqb_hw* hw) {
    GQB_ENTER();
    return FwMode(hw) == kFwModeIamt;
}

bool gqb_enable_tx_pkt_filtering_generic(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    mac.tx_pkt_filtering = true;
    if (!gqb_check_mng_mode(hw) || gqb_mng_enable_host_if_generic(hw) != GQB_SUCCESS) {
        mac.tx_pkt_filtering = false;
        return false;
    }
    uint32_t dwords[4];
    for (uint32_t i = 0; i < 4; ++i)
        dwords[i] = gqb_read_reg_array(hw, GQB_HOST_IF, GQB_MNG_DHCP_COOKIE_OFFSET / 4 + i);
    std::memcpy(&hw->mng_cookie, dwords, sizeof hw->mng_cookie);
    const uint8_t stored = hw->mng_cookie.checksum;
    hw->mng_cookie.checksum = 0;
    const uint8_t computed = gqb_calculate_checksum(
        reinterpret_cast<const uint8_t*>(&hw->mng_cookie), sizeof hw->mng_cookie);
    hw->mng_cookie.checksum = stored;
    if (stored == computed && hw->mng_cookie.signature == GQB_MNG_DHCP_COOKIE_SIGNATURE) {
        if ((hw->mng_cookie.status & GQB_MNG_DHCP_COOKIE_STATUS_PARSING) == 0)
            mac.tx_pkt_filtering = false;
        return mac.tx_pkt_filtering;
    }
    mac.tx_pkt_filtering = true;
    return true;
}

int32_t gqb_mng_write_cmd_header_generic(gqb_hw* hw, gqb_host_mng_command_header* header) {
    GQB_ENTER();
    header->checksum =
        gqb_calculate_checksum(reinterpret_cast<const uint8_t*>(header), sizeof *header);
    uint32_t dwords[2];
    std::memcpy(dwords, header, sizeof dwords);
    for (uint32_t i = 0; i < 2; ++i) {
        gqb_write_reg_array(hw, GQB_HOST_IF, i, dwords[i]);
        gqb_write_flush(hw);
    }
    return GQB_SUCCESS;
}

int32_t gqb_mng_host_if_write_generic(gqb_hw* hw, const uint8_t* buffer, uint16_t length,
                                      uint16_t offset, uint8_t* sum) {
    GQB_ENTER();
    if (length == 0 || uint32_t{offset} + length > GQB_HI_MAX_DATA_LENGTH) return GQB_ERR_PARAM;
    uint32_t dword_index = offset / 4;
    uint32_t done = 0;
    const uint32_t prefix = offset & 3;
    if (prefix != 0) {
        uint32_t value = gqb_read_reg_array(hw, GQB_HOST_IF, dword_index);
        for (uint32_t lane = prefix; lane < 4 && done < length; ++lane, ++done) {
            value = (value & ~(0xFFu << (8 * lane))) | uint32_t{buffer[done]} << (8 * lane);
            *sum = static_cast<uint8_t>(*sum + buffer[done]);
        }
        gqb_write_reg_array(hw, GQB_HOST_IF, dword_index++, value);
    }
    while (done < length) {
        uint32_t value = 0;
        for (uint32_t lane = 0; lane < 4 && done < length; ++lane, ++done) {
            value |= uint32_t{buffer[done]} << (8 * lane);
            *sum = static_cast<uint8_t>(*sum + buffer[done]);
        }
        gqb_write_reg_array(hw, GQB_HOST_IF, dword_index++, value);
    }
    return GQB_SUCCESS;
}

int32_t gqb_mng_write_dhcp_info_generic(gqb_hw* hw, const uint8_t* buffer, uint16_t length) {
    GQB_ENTER();
    gqb_host_mng_command_header header{};
    header.command_id = GQB_MNG_DHCP_TX_PAYLOAD_CMD;
    header.command_length = length;
    int32_t ret = gqb_mng_enable_host_if_generic(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_mng_host_if_write_generic(hw, buffer, length, sizeof header, &header.checksum);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_mng_write_cmd_header_generic(hw, &header);
    if (ret != GQB_SUCCESS) return ret;
    gqb_write_reg(hw, GQB_HICR, gqb_read_reg(hw, GQB_HICR) | GQB_HICR_C);
    return GQB_SUCCESS;
}

bool gqb_enable_mng_pass_thru(gqb_hw* hw) {
    GQB_ENTER();
    if (!hw->mac.asf_firmware_present) return false;
    const uint32_t manc = gqb_read_reg(hw, GQB_MANC);
    if ((manc & kMancRcvTcoEn) == 0) return false;
    if (hw->mac.has_fwsm) {
        const uint32_t factps = gqb_read_reg(hw, GQB_FACTPS);
        return (factps & kFactpsMngClockGated) == 0 && FwMode(hw) == kFwModePassThrough;
    }
    if (hw->mac.type == gqb_felki || hw->mac.type == gqb_felmo) {
        const uint32_t factps = gqb_read_reg(hw, GQB_FACTPS);
        uint16_t word = 0;
        if (gqb_read_nvm(hw, kNvmInitControl2, 1, &word) != GQB_SUCCESS) return false;
        return (factps & kFactpsMngClockGated) == 0 &&
               (word & kNvmPassThroughMask) == kNvmPassThroughPt;
    }
    return (manc & kMancSmbusEn) != 0 && (manc & kMancAsfEn) == 0;
}

int32_t gqb_host_interface_command(gqb_hw* hw, uint32_t* buffer, uint32_t length) {
    GQB_ENTER();
    // Without a management controller, or without its firmware, the command is never sent; that
    // is answered as a failure rather than 0, so that a caller (the adapter module's diagnostic
    // command) does not report a command that never ran as done and take its own buffer back
    // as the reply.
    if (!hw->mac.arc_subsystem_valid) {
        GQB_DEBUG("Hardware doesn't support host interface command.\n");
        return GQB_ERR_HOST_INTERFACE_COMMAND;
    }
    if (!hw->mac.asf_firmware_present) {
        GQB_DEBUG("Firmware is not present.\n");
        return GQB_ERR_HOST_INTERFACE_COMMAND;
    }
    if (buffer == nullptr || length == 0 || (length & 3) != 0 ||
        length > GQB_HI_MAX_BLOCK_BYTE_LENGTH) {
        GQB_DEBUG("Buffer length failure.\n");
        return GQB_ERR_HOST_INTERFACE_COMMAND;
    }
    if ((gqb_read_reg(hw, GQB_HICR) & GQB_HICR_EN) == 0) {
        GQB_DEBUG("GQB_HOST_EN bit disabled.\n");
        return GQB_ERR_HOST_INTERFACE_COMMAND;
    }
    const uint32_t dwords = length / 4;
    for (uint32_t i = 0; i < dwords; ++i) gqb_write_reg_array(hw, GQB_HOST_IF, i, buffer[i]);
    gqb_write_reg(hw, GQB_HICR, gqb_read_reg(hw, GQB_HICR) | GQB_HICR_C);
    const bool done = WaitCommandDone(hw, kCommandPolls);
    if (!done || (gqb_read_reg(hw, GQB_HICR) & GQB_HICR_SV) == 0) {
        GQB_DEBUG("Command has failed with no status valid.\n");
        return GQB_ERR_HOST_INTERFACE_COMMAND;
    }
    for (uint32_t i = 0; i < dwords; ++i) buffer[i] = gqb_read_reg_array(hw, GQB_HOST_IF, i);
    return GQB_SUCCESS;
}

int32_t gqb_load_firmware(gqb_hw* hw, const uint32_t* image, uint32_t length) {
    GQB_ENTER();
    if (hw->mac.type < gqb_sabri) {
        GQB_DEBUG("Hardware doesn't support loading FW by the driver\n");
        return GQB_ERR_CONFIG;
    }
    const uint32_t hicr = gqb_read_reg(hw, GQB_HICR);
    if ((hicr & GQB_HICR_EN) == 0) {
        GQB_DEBUG("GQB_HOST_EN bit disabled.\n");
        return GQB_ERR_CONFIG;
    }
    if ((hicr & GQB_HICR_MEMORY_BASE_EN) == 0) {
        GQB_DEBUG("GQB_HICR_MEMORY_BASE_EN bit disabled.\n");
        return GQB_ERR_CONFIG;
    }
    if (image == nullptr || length == 0 || (length & 3) != 0 || length > GQB_HI_FW_MAX_LENGTH) {
        GQB_DEBUG("Buffer length failure.\n");
        return GQB_ERR_INVALID_ARGUMENT;
    }
    (void)gqb_read_reg(hw, GQB_FWSTS);
    gqb_write_reg(hw, GQB_HICR, hicr | GQB_HICR_FW_RESET_ENABLE);
    gqb_write_reg(hw, GQB_HICR, hicr | GQB_HICR_FW_RESET_ENABLE | GQB_HICR_FW_RESET);
    gqb_write_flush(hw);

    bool reset_done = false;
    for (uint32_t i = 0; i < kFwResetPolls && !reset_done; ++i) {
        reset_done = (gqb_read_reg(hw, GQB_FWSTS) & kFwstsResetDone) != 0;
        if (!reset_done) gqb_msec_delay(1);
    }
    bool ready = false;
    for (uint32_t i = 0; i < kCommandPolls && reset_done && !ready; ++i) {
        const uint32_t fwsm = gqb_read_reg(hw, GQB_FWSM);
        ready = (fwsm & kFwsmFwValid) != 0 &&
                ((fwsm & kFwsmModeMask) >> kFwsmModeShift) == kFwModeLoaded;
        if (!ready) gqb_msec_delay(1);
    }
    if (!ready) {
        GQB_DEBUG("FW reset failed.\n");
        return GQB_ERR_HOST_INTERFACE_COMMAND;
    }

    const uint32_t dwords = length / 4;
    for (uint32_t k = 0; k < dwords; ++k) {
        if (k % 256 == 0) gqb_write_reg(hw, GQB_HIBBA, 0x10000 + (k / 256) * 1024);
        gqb_write_reg_array(hw, GQB_HOST_IF, k % 256, image[k]);
    }
    gqb_write_reg(hw, GQB_HICR, gqb_read_reg(hw, GQB_HICR) | GQB_HICR_C);
    if (!WaitCommandDone(hw, kCommandPolls)) {
        GQB_DEBUG("New FW did not start within timeout period.\n");
        return GQB_ERR_HOST_INTERFACE_COMMAND;
    }
    return GQB_SUCCESS;
}

int32_t gqb_flex_read(gqb_hw* hw, uint32_t offset, uint8_t* data, uint32_t length) {
    GQB_ENTER();
    if (!hw->mac.asf_firmware_present) return GQB_ERR_HOST_INTERFACE_COMMAND;
    if (!hw->mac.arc_subsystem_valid) {
        GQB_DEBUG("Flex Manageability registers and ARC subsystem not enabled.\n");
        return GQB_ERR_HOST_INTERFACE_COMMAND;
    }
    if (data == nullptr || length == 0 || offset + length > GQB_FLEX_AREA_BYTES ||
        offset + length < offset)
        return GQB_ERR_PARAM;
    if ((gqb_read_reg(hw, GQB_MANC) & kMancSmbusEn) == 0) return GQB_ERR_HOST_INTERFACE_COMMAND;
    for (uint32_t i = 0; i < length; ++i) {
        if (!FlexFree(hw)) return GQB_ERR_HOST_INTERFACE_COMMAND;
        data[i] = PaxMmioRead8(FlexByte(hw, offset + i));
    }
    return GQB_SUCCESS;
}

int32_t gqb_flex_write(gqb_hw* hw, uint32_t offset, const uint8_t* data, uint32_t length) {
    GQB_ENTER();
    if (!hw->mac.asf_firmware_present) return GQB_ERR_MAC_INIT;
    if (data == nullptr || length == 0 || offset + length > GQB_FLEX_AREA_BYTES ||
        offset + length < offset)
        return GQB_ERR_PARAM;
    if ((gqb_read_reg(hw, GQB_MANC) & kMancSmbusEn) == 0) return GQB_ERR_HOST_INTERFACE_COMMAND;
    for (uint32_t i = 0; i < length; ++i) {
        if (!FlexFree(hw)) return GQB_ERR_HOST_INTERFACE_COMMAND;
        (void)PaxMmioWrite8(FlexByte(hw, offset + i), data[i]);
    }
    return GQB_SUCCESS;
}
