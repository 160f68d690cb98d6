// The tarke controller: its operation tables, link capabilities and set-up (with the laser of
// multispeed optics and the smart-speed retries), the link control register guarded against the
// firmware, reset, optical-module set-up, start, EEPROM reads, protected blocks, firmware checks,
// analog registers, the shared module bus of its QSFP+ device; and its receive-steering filters.
#pragma once

#include <cstdint>

#include "chipcode/tenx/tenx_type.h"

extern const tenx_protected_block tenx_protected_blocks_tarke[15];

int32_t tenx_init_phy_ops_tarke(tenx_hw* hw);
void tenx_init_mac_link_ops_tarke(tenx_hw* hw);
int32_t tenx_get_link_capabilities_tarke(tenx_hw* hw, uint32_t* speed, bool* autoneg);
int32_t tenx_setup_mac_link_tarke(tenx_hw* hw, uint32_t speed, bool wait);
int32_t tenx_setup_mac_link_smartspeed(tenx_hw* hw, uint32_t speed, bool wait);
int32_t tenx_setup_copper_link_tarke(tenx_hw* hw, uint32_t speed, bool wait);
int32_t tenx_start_mac_link_tarke(tenx_hw* hw, bool wait);
void tenx_disable_tx_laser_multispeed_fiber(tenx_hw* hw);
void tenx_enable_tx_laser_multispeed_fiber(tenx_hw* hw);
void tenx_flap_tx_laser_multispeed_fiber(tenx_hw* hw);
void tenx_set_hard_rate_select_speed(tenx_hw* hw, uint32_t speed);
int32_t tenx_prot_autoc_read_tarke(tenx_hw* hw, bool* locked, uint32_t* value);
int32_t tenx_prot_autoc_write_tarke(tenx_hw* hw, uint32_t value, bool locked);
int32_t tenx_reset_pipeline_tarke(tenx_hw* hw);
int32_t tenx_reset_hw_tarke(tenx_hw* hw);
int32_t tenx_setup_sfp_modules_tarke(tenx_hw* hw);
int32_t tenx_start_hw_tarke(tenx_hw* hw);
int32_t tenx_start_hw_rev_0_tarke(tenx_hw* hw);
int32_t tenx_identify_phy_tarke(tenx_hw* hw);
uint32_t tenx_get_supported_physical_layer_tarke(tenx_hw* hw);
int32_t tenx_enable_rx_dma_tarke(tenx_hw* hw, uint32_t value);
int32_t tenx_read_eeprom_tarke(tenx_hw* hw, uint16_t offset, uint16_t* data);
int32_t tenx_read_eeprom_buffer_tarke(tenx_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t tenx_get_protected_blocks_tarke(tenx_hw* hw, tenx_protected_block* blocks, uint16_t* count,
                                        uint32_t mask, const uint16_t* image, uint32_t image_words);
bool tenx_verify_lesm_fw_enabled_tarke(tenx_hw* hw);
int32_t tenx_verify_fw_version_tarke(tenx_hw* hw);
void tenx_stop_mac_link_on_d3_tarke(tenx_hw* hw);
int32_t tenx_read_analog_reg8_tarke(tenx_hw* hw, uint32_t reg, uint8_t* value);
int32_t tenx_write_analog_reg8_tarke(tenx_hw* hw, uint32_t reg, uint8_t value);
int32_t tenx_read_i2c_byte_tarke(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t* value);
int32_t tenx_write_i2c_byte_tarke(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t value);

// ---- Receive steering (Steerwell) ----------------------------------------------------------

// The flow fields of a filter, or the mask of its fields: 14 little-endian 32-bit words.
struct tenx_fdir_input {
    uint8_t vm_pool;
    uint8_t flow_type;
    uint16_t vlan_id;    // network byte order
    uint32_t addr_a[4];  // network byte order
    uint32_t addr_b[4];
    uint8_t inner_mac[6];
    uint16_t tunnel_type;
    uint32_t tni_vni;
    uint16_t port_a;  // network byte order
    uint16_t port_b;
    uint16_t flex_bytes;
    uint16_t bkt_hash;
};
static_assert(sizeof(tenx_fdir_input) == 56, "the steering input is 14 words");

union tenx_fdir_words {
    tenx_fdir_input formatted;
    uint32_t dword[14];
};

constexpr uint32_t TENX_FDIR_BUCKET_KEY = 0x3DAD14E2;
constexpr uint32_t TENX_FDIR_SIGNATURE_KEY = 0x174D3614;

int32_t tenx_fdir_check_cmd_complete(tenx_hw* hw, uint32_t* command);
int32_t tenx_reinit_fdir_tables_tarke(tenx_hw* hw);
void tenx_fdir_enable_tarke(tenx_hw* hw, uint32_t control);
int32_t tenx_init_fdir_signature_tarke(tenx_hw* hw, uint32_t control);
int32_t tenx_init_fdir_perfect_tarke(tenx_hw* hw, uint32_t control, bool cloud_mode);
void tenx_set_fdir_drop_queue_tarke(tenx_hw* hw, uint8_t queue);
uint32_t tenx_fdir_signature_hash_tarke(uint32_t input, uint32_t common);
int32_t tenx_fdir_add_signature_filter_tarke(tenx_hw* hw, uint32_t input, uint32_t common,
                                             uint8_t queue);
void tenx_fdir_perfect_hash_tarke(tenx_fdir_words* input, const tenx_fdir_words* mask);
int32_t tenx_fdir_set_input_mask_tarke(tenx_hw* hw, const tenx_fdir_words* mask, bool cloud_mode);
int32_t tenx_fdir_write_perfect_filter_tarke(tenx_hw* hw, const tenx_fdir_words* input,
                                             uint16_t soft_id, uint8_t queue, bool cloud_mode);
int32_t tenx_fdir_erase_perfect_filter_tarke(tenx_hw* hw, const tenx_fdir_words* input,
                                             uint16_t soft_id);
int32_t tenx_fdir_add_perfect_filter_tarke(tenx_hw* hw, tenx_fdir_words* input,
                                           tenx_fdir_words* mask, uint16_t soft_id, uint8_t queue,
                                           bool cloud_mode);
