// The tarka controller, the oldest of the family: its operation tables, PHY set-up, start with
// the PCIe completion timeout, link capabilities, flow control, MAC link start, set-up and check
// (with the NL PHY's optical link), the two resets, the pool field of its receive addresses and
// its VLAN pool nibbles, analog registers, module EEPROM reads through the NL PHY, supported
// physical layers, port identification and packet buffers.
#pragma once

#include <cstdint>

#include "chipcode/tenx/tenx_type.h"

int32_t tenx_init_phy_ops_tarka(tenx_hw* hw);
int32_t tenx_start_hw_tarka(tenx_hw* hw);
void tenx_enable_relaxed_ordering_tarka(tenx_hw* hw);
void tenx_set_pcie_completion_timeout_tarka(tenx_hw* hw);
int32_t tenx_get_link_capabilities_tarka(tenx_hw* hw, uint32_t* speed, bool* autoneg);
int32_t tenx_fc_enable_tarka(tenx_hw* hw);
int32_t tenx_start_mac_link_tarka(tenx_hw* hw, bool wait);
int32_t tenx_validate_link_ready(tenx_hw* hw);
int32_t tenx_check_mac_link_tarka(tenx_hw* hw, uint32_t* speed, bool* up, bool wait);
int32_t tenx_setup_mac_link_tarka(tenx_hw* hw, uint32_t speed, bool wait);
int32_t tenx_setup_copper_link_tarka(tenx_hw* hw, uint32_t speed, bool wait);
int32_t tenx_reset_hw_rev_0_tarka(tenx_hw* hw);
int32_t tenx_reset_hw_tarka(tenx_hw* hw);
int32_t tenx_set_qsplit_tarka(tenx_hw* hw, uint32_t rar, uint32_t pool);
int32_t tenx_clear_qsplit_tarka(tenx_hw* hw, uint32_t rar, uint32_t pool);
int32_t tenx_set_vfta_tarka(tenx_hw* hw, uint32_t vlan, uint32_t pool, bool on, bool bypass);
int32_t tenx_clear_vfta_tarka(tenx_hw* hw);
int32_t tenx_read_analog_reg8_tarka(tenx_hw* hw, uint32_t reg, uint8_t* value);
int32_t tenx_write_analog_reg8_tarka(tenx_hw* hw, uint32_t reg, uint8_t value);
int32_t tenx_read_i2c_phy_tarka(tenx_hw* hw, uint8_t address, uint8_t offset, uint8_t* value);
int32_t tenx_read_i2c_eeprom_tarka(tenx_hw* hw, uint8_t offset, uint8_t* value);
int32_t tenx_read_i2c_sff8472_tarka(tenx_hw* hw, uint8_t offset, uint8_t* value);
uint32_t tenx_get_supported_physical_layer_tarka(tenx_hw* hw);
void tenx_set_lan_id_multi_port_pcie_tarka(tenx_hw* hw);
void tenx_set_rxpba_tarka(tenx_hw* hw, uint32_t count, uint32_t headroom, uint32_t strategy);
int32_t tenx_enable_rx_dma_tarka(tenx_hw* hw, uint32_t value);
