// The generic PHY layer of the 10 GbE chip code: PHY search on the MDIO bus and the PHY types by
// identifier, PHY reset and register access through the MAC's MDIO command register, copper
// link set-up and check, the NL PHY's reset script, SFP+ and QSFP+ identification with the
// support decision, the module's initialisation sequence in the EEPROM, the bit-banged I2C
// master, the over-temperature check and copper PHY power.
#pragma once

#include <cstdint>

#include "chipcode/tenx/tenx_type.h"

// PHY types (phy.type).
constexpr uint32_t TENX_PHY_UNKNOWN = 0;
constexpr uint32_t TENX_PHY_NONE = 1;
constexpr uint32_t TENX_PHY_TNX = 2;
constexpr uint32_t TENX_PHY_BASE_T_1 = 3;
constexpr uint32_t TENX_PHY_INTERNAL_A = 4;
constexpr uint32_t TENX_PHY_INTERNAL_B = 5;
constexpr uint32_t TENX_PHY_BASE_T_2 = 6;
constexpr uint32_t TENX_PHY_GENERIC = 7;
constexpr uint32_t TENX_PHY_EXT_1 = 8;
constexpr uint32_t TENX_PHY_NL = 10;
constexpr uint32_t TENX_PHY_SFP_PASSIVE_OUI_A = 11;
constexpr uint32_t TENX_PHY_SFP_PASSIVE_UNKNOWN = 12;
constexpr uint32_t TENX_PHY_SFP_ACTIVE_UNKNOWN = 13;
constexpr uint32_t TENX_PHY_SFP_OUI_C = 14;
constexpr uint32_t TENX_PHY_SFP_OUI_B = 15;
constexpr uint32_t TENX_PHY_SFP_ACTIVE_OUI_B = 16;
constexpr uint32_t TENX_PHY_SFP_UNKNOWN = 17;
constexpr uint32_t TENX_PHY_SFP_KORVASH = 18;
constexpr uint32_t TENX_PHY_QSFP_PASSIVE = 19;
constexpr uint32_t TENX_PHY_QSFP_ACTIVE = 20;
constexpr uint32_t TENX_PHY_QSFP_KORVASH = 21;
constexpr uint32_t TENX_PHY_QSFP_UNKNOWN = 22;
constexpr uint32_t TENX_PHY_SFP_UNSUPPORTED = 23;
constexpr uint32_t TENX_PHY_FIBER_UNIDENTIFIED = 24;
constexpr uint32_t TENX_PHY_INTERNAL_1G = 25;
constexpr uint32_t TENX_PHY_EXT_2 = 26;
constexpr uint32_t TENX_PHY_OTHER = 27;

// PHY identifiers that name a PHY type.
struct tenx_phy_id_row {
    uint32_t id;
    uint32_t type;
};
inline constexpr tenx_phy_id_row tenx_phy_ids[] = {
    {0x00A19410, TENX_PHY_TNX},      {0x01540200, TENX_PHY_BASE_T_1},
    {0x01540220, TENX_PHY_BASE_T_1}, {0x01540221, TENX_PHY_BASE_T_1},
    {0x01540223, TENX_PHY_BASE_T_1}, {0x03A1B420, TENX_PHY_BASE_T_1},
    {0x01540240, TENX_PHY_BASE_T_2}, {0x01540250, TENX_PHY_BASE_T_2},
    {0x0043A400, TENX_PHY_EXT_1},    {0x03429050, TENX_PHY_NL},
    {0x01410DD0, TENX_PHY_EXT_2},    {0x01410EA0, TENX_PHY_EXT_2},
};

// SFP types (phy.sfp_type); of each CORE0/CORE1 pair the first serves port 0.
constexpr uint32_t TENX_SFP_TYPE_DA_CU = 0;
constexpr uint32_t TENX_SFP_TYPE_SR = 1;
constexpr uint32_t TENX_SFP_TYPE_LR = 2;
constexpr uint32_t TENX_SFP_TYPE_DA_CU_CORE0 = 3;
constexpr uint32_t TENX_SFP_TYPE_DA_CU_CORE1 = 4;
constexpr uint32_t TENX_SFP_TYPE_SRLR_CORE0 = 5;
constexpr uint32_t TENX_SFP_TYPE_SRLR_CORE1 = 6;
constexpr uint32_t TENX_SFP_TYPE_DA_ACT_CORE0 = 7;
constexpr uint32_t TENX_SFP_TYPE_DA_ACT_CORE1 = 8;
constexpr uint32_t TENX_SFP_TYPE_1G_CU_CORE0 = 9;
constexpr uint32_t TENX_SFP_TYPE_1G_CU_CORE1 = 10;
constexpr uint32_t TENX_SFP_TYPE_1G_SX_CORE0 = 11;
constexpr uint32_t TENX_SFP_TYPE_1G_SX_CORE1 = 12;
constexpr uint32_t TENX_SFP_TYPE_1G_LX_CORE0 = 13;
constexpr uint32_t TENX_SFP_TYPE_1G_LX_CORE1 = 14;
constexpr uint32_t TENX_SFP_TYPE_ER_CORE0 = 15;
constexpr uint32_t TENX_SFP_TYPE_ER_CORE1 = 16;
constexpr uint32_t TENX_SFP_TYPE_NOT_PRESENT = 0xFFFE;
constexpr uint32_t TENX_SFP_TYPE_UNKNOWN = 0xFFFF;

// Physical-layer bits of the supported-layer operations.
constexpr uint32_t TENX_PHYSICAL_LAYER_10GBASE_T = 0x1;
constexpr uint32_t TENX_PHYSICAL_LAYER_1000BASE_T = 0x2;
constexpr uint32_t TENX_PHYSICAL_LAYER_100BASE_TX = 0x4;
constexpr uint32_t TENX_PHYSICAL_LAYER_SFP_PLUS_CU = 0x8;
constexpr uint32_t TENX_PHYSICAL_LAYER_10GBASE_LR = 0x10;
constexpr uint32_t TENX_PHYSICAL_LAYER_10GBASE_LRM = 0x20;
constexpr uint32_t TENX_PHYSICAL_LAYER_10GBASE_SR = 0x40;
constexpr uint32_t TENX_PHYSICAL_LAYER_10GBASE_KX4 = 0x80;
constexpr uint32_t TENX_PHYSICAL_LAYER_10GBASE_CX4 = 0x100;
constexpr uint32_t TENX_PHYSICAL_LAYER_1000BASE_KX = 0x200;
constexpr uint32_t TENX_PHYSICAL_LAYER_1000BASE_BX = 0x400;
constexpr uint32_t TENX_PHYSICAL_LAYER_10GBASE_KR = 0x800;
constexpr uint32_t TENX_PHYSICAL_LAYER_10GBASE_XAUI = 0x1000;
constexpr uint32_t TENX_PHYSICAL_LAYER_SFP_ACTIVE_DA = 0x2000;
constexpr uint32_t TENX_PHYSICAL_LAYER_1000BASE_SX = 0x4000;

// Module EEPROM addresses (8-bit form) and the chip maker's own vendor OUI.
constexpr uint8_t TENX_I2C_EEPROM_DEV_ADDR = 0xA0;
constexpr uint8_t TENX_I2C_EEPROM_DEV_ADDR2 = 0xA2;
constexpr uint32_t TENX_SFF_VENDOR_OUI_KORVASH = 0x007A5C00;  // bytes 37-39 << 8

// MDIO devices.
constexpr uint32_t TENX_MDIO_PMA_PMD_DEV_TYPE = 1;
constexpr uint32_t TENX_MDIO_PCS_DEV_TYPE = 3;
constexpr uint32_t TENX_MDIO_PHY_XS_DEV_TYPE = 4;
constexpr uint32_t TENX_MDIO_AUTO_NEG_DEV_TYPE = 7;
constexpr uint32_t TENX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE = 30;

int32_t tenx_init_phy_ops_generic(tenx_hw* hw);
int32_t tenx_identify_phy_generic(tenx_hw* hw);
bool tenx_probe_phy(tenx_hw* hw, uint16_t address);
bool tenx_validate_phy_addr(tenx_hw* hw, uint32_t address);
int32_t tenx_get_phy_id(tenx_hw* hw);
uint32_t tenx_get_phy_type_from_id(uint32_t phy_id);
bool tenx_check_reset_blocked(tenx_hw* hw);
int32_t tenx_reset_phy_generic(tenx_hw* hw);
int32_t tenx_read_phy_reg_mdi(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t* value);
int32_t tenx_write_phy_reg_mdi(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t value);
int32_t tenx_read_phy_reg_generic(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t* value);
int32_t tenx_write_phy_reg_generic(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t value);
int32_t tenx_setup_phy_link_generic(tenx_hw* hw);
int32_t tenx_setup_phy_link_tnx(tenx_hw* hw);
int32_t tenx_setup_phy_link_speed_generic(tenx_hw* hw, uint32_t speed, bool wait);
int32_t tenx_get_copper_link_capabilities_generic(tenx_hw* hw, uint32_t* speed, bool* autoneg);
int32_t tenx_check_phy_link_tnx(tenx_hw* hw, uint32_t* speed, bool* up);
int32_t tenx_get_phy_firmware_version_tnx(tenx_hw* hw, uint16_t* version);
int32_t tenx_get_phy_firmware_version_generic(tenx_hw* hw, uint16_t* version);
int32_t tenx_reset_phy_nl(tenx_hw* hw);
int32_t tenx_identify_module_generic(tenx_hw* hw);
int32_t tenx_identify_sfp_module_generic(tenx_hw* hw);
int32_t tenx_identify_qsfp_module_generic(tenx_hw* hw);
uint32_t tenx_get_supported_phy_sfp_layer_generic(tenx_hw* hw);
int32_t tenx_get_sfp_init_sequence_offsets(tenx_hw* hw, uint16_t* list_offset,
                                           uint16_t* data_offset);
int32_t tenx_read_i2c_byte_generic(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t* value);
int32_t tenx_read_i2c_byte_generic_unlocked(tenx_hw* hw, uint8_t offset, uint8_t address,
                                            uint8_t* value);
int32_t tenx_write_i2c_byte_generic(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t value);
int32_t tenx_write_i2c_byte_generic_unlocked(tenx_hw* hw, uint8_t offset, uint8_t address,
                                             uint8_t value);
int32_t tenx_read_i2c_eeprom_generic(tenx_hw* hw, uint8_t offset, uint8_t* value);
int32_t tenx_read_i2c_sff8472_generic(tenx_hw* hw, uint8_t offset, uint8_t* value);
int32_t tenx_write_i2c_eeprom_generic(tenx_hw* hw, uint8_t offset, uint8_t value);
int32_t tenx_read_i2c_combined_generic_int(tenx_hw* hw, uint8_t address, uint16_t reg,
                                           uint16_t* value, bool lock);
int32_t tenx_write_i2c_combined_generic_int(tenx_hw* hw, uint8_t address, uint16_t reg,
                                            uint16_t value, bool lock);
void tenx_i2c_bus_clear(tenx_hw* hw);
int32_t tenx_tn_check_overtemp(tenx_hw* hw);
int32_t tenx_set_copper_phy_power(tenx_hw* hw, bool on);
