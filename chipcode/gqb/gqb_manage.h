// The chip code's side of the host-interface memory that gigabit controllers with a management
// controller share with it: command checksums, the ready check, command header and data writes,
// the DHCP-information command, the manageability-mode and pass-through tests, the transmit-
// filtering cookie, general commands with a reply, firmware loading and the flex area.
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"

#pragma pack(push, 1)
struct gqb_host_mng_command_header {
    uint8_t command_id;
    uint8_t checksum;
    uint16_t reserved1;
    uint16_t reserved2;
    uint16_t command_length;
};
#pragma pack(pop)
static_assert(sizeof(gqb_host_mng_command_header) == 8);

constexpr uint8_t GQB_MNG_DHCP_TX_PAYLOAD_CMD = 0x40;
constexpr uint32_t GQB_MNG_DHCP_COOKIE_OFFSET = 0x6F0;  // in the host-interface memory
constexpr uint32_t GQB_MNG_DHCP_COOKIE_SIGNATURE = 0x544D4149;
constexpr uint8_t GQB_MNG_DHCP_COOKIE_STATUS_PARSING = 0x1;
constexpr uint32_t GQB_HI_MAX_DATA_LENGTH = 1784;
constexpr uint32_t GQB_HI_MAX_BLOCK_BYTE_LENGTH = 1792;
constexpr uint32_t GQB_HI_FW_MAX_LENGTH = 0x10000;
constexpr uint32_t GQB_FLEX_AREA_BYTES = 2048;

// Registers of the host interface.
constexpr uint32_t GQB_HICR = 0x8F00;
constexpr uint32_t GQB_HOST_IF = 0x8800;
constexpr uint32_t GQB_HIBBA = 0x8F40;
constexpr uint32_t GQB_FWSTS = 0x1500;
constexpr uint32_t GQB_FWSM = 0x5B54;
constexpr uint32_t GQB_FACTPS = 0x5B30;
constexpr uint32_t GQB_HICR_EN = 0x1;
constexpr uint32_t GQB_HICR_C = 0x2;
constexpr uint32_t GQB_HICR_SV = 0x4;
constexpr uint32_t GQB_HICR_FW_RESET_ENABLE = 0x40;
constexpr uint32_t GQB_HICR_FW_RESET = 0x80;
constexpr uint32_t GQB_HICR_MEMORY_BASE_EN = 0x200;

uint8_t gqb_calculate_checksum(const uint8_t* buffer, uint32_t length);
int32_t gqb_mng_enable_host_if_generic(gqb_hw* hw);
bool gqb_check_mng_mode_generic(gqb_hw* hw);
bool gqb_enable_tx_pkt_filtering_generic(gqb_hw* hw);
int32_t gqb_mng_write_cmd_header_generic(gqb_hw* hw, gqb_host_mng_command_header* header);
int32_t gqb_mng_host_if_write_generic(gqb_hw* hw, const uint8_t* buffer, uint16_t length,
                                      uint16_t offset, uint8_t* sum);
int32_t gqb_mng_write_dhcp_info_generic(gqb_hw* hw, const uint8_t* buffer, uint16_t length);
bool gqb_enable_mng_pass_thru(gqb_hw* hw);
// A command of dwords with its reply in the same buffer. A port whose management controller or
// firmware is absent fails (-11) without touching the hardware: nothing would answer.
int32_t gqb_host_interface_command(gqb_hw* hw, uint32_t* buffer, uint32_t length);
int32_t gqb_load_firmware(gqb_hw* hw, const uint32_t* image, uint32_t length);
int32_t gqb_flex_read(gqb_hw* hw, uint32_t offset, uint8_t* data, uint32_t length);
int32_t gqb_flex_write(gqb_hw* hw, uint32_t offset, const uint8_t* data, uint32_t length);
