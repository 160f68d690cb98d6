// The 10 GbE chip code's per-adapter record, `tenx_hw`, with its five operation tables, the MAC
// types, the register-map indexes, the enumerations every routine shares and the status codes.
//
// The record is the head of the 10 GbE adapter module's private block: the module zeroes it,
// fills the identity and handle fields, and calls tenx_init_shared_code, which fills the tables
// (generic routines first, then the model's own). Afterwards the tables are only read; callers
// reach an operation through its API wrapper (tenx_api.h), never through the slot itself.
#pragma once

#include <cstdint>

struct tenx_hw;

// ---- Status codes ------------------------------------------------------------------------
// Every routine returns 0, one of these negative codes, or TENX_NOT_IMPLEMENTED when an API
// wrapper finds its slot empty or an operation has nothing to do for the model.
constexpr int32_t TENX_SUCCESS = 0;
constexpr int32_t TENX_ERR_EEPROM = -1;
constexpr int32_t TENX_ERR_EEPROM_CHECKSUM = -2;
constexpr int32_t TENX_ERR_PHY = -3;
constexpr int32_t TENX_ERR_CONFIG = -4;
constexpr int32_t TENX_ERR_PARAM = -5;
constexpr int32_t TENX_ERR_LINK_SETUP = -8;
constexpr int32_t TENX_ERR_INVALID_MAC_ADDR = -10;
constexpr int32_t TENX_ERR_DEVICE_NOT_SUPPORTED = -11;
constexpr int32_t TENX_ERR_MASTER_REQUESTS_PENDING = -12;
constexpr int32_t TENX_ERR_INVALID_LINK_SETTINGS = -13;
constexpr int32_t TENX_ERR_AUTONEG_NOT_COMPLETE = -14;
constexpr int32_t TENX_ERR_RESET_FAILED = -15;
constexpr int32_t TENX_ERR_SWFW_SYNC = -16;
constexpr int32_t TENX_ERR_PHY_ADDR_INVALID = -17;
constexpr int32_t TENX_ERR_I2C = -18;
constexpr int32_t TENX_ERR_SFP_NOT_SUPPORTED = -19;
constexpr int32_t TENX_ERR_SFP_NOT_PRESENT = -20;
constexpr int32_t TENX_ERR_SFP_NO_INIT_SEQ_PRESENT = -21;
constexpr int32_t TENX_ERR_NO_SAN_ADDR_PTR = -22;
constexpr int32_t TENX_ERR_FDIR_REINIT_FAILED = -23;
constexpr int32_t TENX_ERR_EEPROM_VERSION = -24;
constexpr int32_t TENX_ERR_NO_SPACE = -25;
constexpr int32_t TENX_ERR_OVERTEMP = -26;
constexpr int32_t TENX_ERR_FC_NOT_NEGOTIATED = -27;
constexpr int32_t TENX_ERR_SFP_SETUP_NOT_COMPLETE = -30;
constexpr int32_t TENX_ERR_PBA_SECTION = -31;
constexpr int32_t TENX_ERR_INVALID_ARGUMENT = -32;
constexpr int32_t TENX_ERR_HOST_INTERFACE_COMMAND = -33;
constexpr int32_t TENX_ERR_PF_REFUSED = -34;
constexpr int32_t TENX_ERR_BYPASS_FW_WRITE = -35;
constexpr int32_t TENX_ERR_NO_THERMAL_SENSOR = -36;
constexpr int32_t TENX_ERR_BUSY = -38;
constexpr int32_t TENX_ERR_TOKEN_NOT_GRANTED = -39;
constexpr int32_t TENX_ERR_TOKEN_BUSY = -40;
constexpr int32_t TENX_ERR_MBX = -100;
constexpr int32_t TENX_NOT_IMPLEMENTED = 0x7FFFFFFF;

// ---- MAC types ---------------------------------------------------------------------------
// Several routines compare MAC types by order, so the numbering is fixed.
constexpr uint32_t TENX_MAC_UNKNOWN = 0;
constexpr uint32_t TENX_MAC_TARKA = 1;
constexpr uint32_t TENX_MAC_TARKE = 2;
constexpr uint32_t TENX_MAC_TARKE_VF = 3;
constexpr uint32_t TENX_MAC_YIMDA = 4;
constexpr uint32_t TENX_MAC_YIMDA_VF = 5;
constexpr uint32_t TENX_MAC_YORVA = 6;
constexpr uint32_t TENX_MAC_YORVAEM_X = 7;
constexpr uint32_t TENX_MAC_YORVAEM_A = 8;
constexpr uint32_t TENX_MAC_YORVA_VF = 9;
constexpr uint32_t TENX_MAC_YORVAEM_X_VF = 10;
constexpr uint32_t TENX_MAC_YORVAEM_A_VF = 11;
constexpr uint32_t TENX_MAC_TYPE_COUNT = 12;

// ---- Register map (mvals) ----------------------------------------------------------------
// Indexes of the 24-entry table of register offsets and bit masks that moved between models.
constexpr uint32_t TENX_MVALS_EEC = 0;
constexpr uint32_t TENX_MVALS_FLA = 1;
constexpr uint32_t TENX_MVALS_GRC = 2;
constexpr uint32_t TENX_MVALS_FLASH_CONTROL = 3;
constexpr uint32_t TENX_MVALS_FACTPS = 4;
constexpr uint32_t TENX_MVALS_SWSM = 5;
constexpr uint32_t TENX_MVALS_SWFW_SYNC = 6;
constexpr uint32_t TENX_MVALS_FWSM = 7;
constexpr uint32_t TENX_MVALS_I2C_CLK_IN = 16;
constexpr uint32_t TENX_MVALS_I2C_CLK_OUT = 17;
constexpr uint32_t TENX_MVALS_I2C_DATA_IN = 18;
constexpr uint32_t TENX_MVALS_I2C_DATA_OUT = 19;
constexpr uint32_t TENX_MVALS_I2C_DATA_OE_N = 20;
constexpr uint32_t TENX_MVALS_I2C_BB_EN = 21;
constexpr uint32_t TENX_MVALS_I2C_CLK_OE_N = 22;
constexpr uint32_t TENX_MVALS_I2CCTL = 23;
constexpr uint32_t TENX_MVALS_COUNT = 24;

// ---- Fixed registers and bits shared by the generic routines -----------------------------
constexpr uint32_t TENX_CTRL = 0x00000;
constexpr uint32_t TENX_STATUS = 0x00008;
constexpr uint32_t TENX_CTRL_EXT = 0x00018;
constexpr uint32_t TENX_ESDP = 0x00020;
constexpr uint32_t TENX_LEDCTL = 0x00200;
constexpr uint32_t TENX_RXPBSIZE0 = 0x03C00;
constexpr uint32_t TENX_MACC = 0x04330;
constexpr uint32_t TENX_EERD = 0x10014;
constexpr uint32_t TENX_EEWR = 0x10018;
constexpr uint32_t TENX_SWFW_SYNC_GENERIC = 0x10160;
constexpr uint32_t TENX_EEC_YORVA = 0x10010;
constexpr uint32_t TENX_MANC = 0x05820;
constexpr uint32_t TENX_HICR = 0x15F00;
constexpr uint32_t TENX_FWSTS = 0x15F0C;
constexpr uint32_t TENX_HI_RAM = 0x15800;
constexpr uint32_t TENX_MSCA = 0x0425C;
constexpr uint32_t TENX_MSRWD = 0x04260;
constexpr uint32_t TENX_MMNGC = 0x042D0;

// EEC bits.
constexpr uint32_t TENX_EEC_SK = 0x1;
constexpr uint32_t TENX_EEC_CS = 0x2;
constexpr uint32_t TENX_EEC_DI = 0x4;
constexpr uint32_t TENX_EEC_DO = 0x8;
constexpr uint32_t TENX_EEC_REQ = 0x40;
constexpr uint32_t TENX_EEC_GNT = 0x80;
constexpr uint32_t TENX_EEC_PRES = 0x100;
constexpr uint32_t TENX_EEC_ADDR_SIZE = 0x400;
constexpr uint32_t TENX_EEC_SIZE_MASK = 0x7800;
constexpr unsigned TENX_EEC_SIZE_SHIFT = 11;
constexpr uint32_t TENX_EEC_FLUP = 0x800000;      // request a Shadow RAM commit
constexpr uint32_t TENX_EEC_SEC1VAL = 0x2000000;  // Shadow RAM bank bit
constexpr uint32_t TENX_EEC_FLUDONE = 0x4000000;  // commit done

// EERD / EEWR.
constexpr uint32_t TENX_EEPROM_RW_REG_START = 0x1;
constexpr uint32_t TENX_EEPROM_RW_REG_DONE = 0x2;
constexpr unsigned TENX_EEPROM_RW_ADDR_SHIFT = 2;
constexpr unsigned TENX_EEPROM_RW_REG_DATA = 16;

// Software semaphore register and SW_FW_SYNC.
constexpr uint32_t TENX_SWSM_SMBI = 0x1;
constexpr uint32_t TENX_SWSM_SWESMBI = 0x2;
constexpr uint32_t TENX_SWFW_REGSMP = 0x80000000;

// Software/firmware resource masks.
constexpr uint32_t TENX_GSSR_EEP_SM = 0x1;
constexpr uint32_t TENX_GSSR_PHY0_SM = 0x2;
constexpr uint32_t TENX_GSSR_PHY1_SM = 0x4;
constexpr uint32_t TENX_GSSR_MAC_CSR_SM = 0x8;
constexpr uint32_t TENX_GSSR_FLASH_SM = 0x10;
constexpr uint32_t TENX_GSSR_SW_MNG_SM = 0x400;
constexpr uint32_t TENX_GSSR_SHARED_I2C_SM = 0x1806;
constexpr uint32_t TENX_GSSR_I2C_MASK = 0x1800;
constexpr uint32_t TENX_GSSR_NVM_PHY_MASK = 0xF;
constexpr uint32_t TENX_GSSR_TOKEN_SM = 0x40000000;

// Host interface.
constexpr uint32_t TENX_HICR_EN = 0x1;
constexpr uint32_t TENX_HICR_C = 0x2;
constexpr uint32_t TENX_HICR_SV = 0x4;
constexpr uint32_t TENX_FWSTS_FWRI = 0x200;
constexpr uint32_t TENX_HI_MAX_BLOCK_BYTE_LENGTH = 1792;
constexpr uint32_t TENX_HI_COMMAND_TIMEOUT = 500;
constexpr uint8_t TENX_HI_STATUS_SUCCESS = 1;

// ---- Enumerations ------------------------------------------------------------------------
// Speed bits.
constexpr uint32_t TENX_LINK_SPEED_UNKNOWN = 0;
constexpr uint32_t TENX_LINK_SPEED_10_FULL = 0x2;
constexpr uint32_t TENX_LINK_SPEED_100_FULL = 0x8;
constexpr uint32_t TENX_LINK_SPEED_1GB_FULL = 0x20;
constexpr uint32_t TENX_LINK_SPEED_10GB_FULL = 0x80;
constexpr uint32_t TENX_LINK_SPEED_2_5GB_FULL = 0x400;
constexpr uint32_t TENX_LINK_SPEED_5GB_FULL = 0x800;

// Media types.
constexpr uint32_t tenx_media_type_unknown = 0;
constexpr uint32_t tenx_media_type_fiber = 1;
constexpr uint32_t tenx_media_type_fiber_fixed = 2;
constexpr uint32_t tenx_media_type_fiber_qsfp = 3;
constexpr uint32_t tenx_media_type_fiber_lco = 4;
constexpr uint32_t tenx_media_type_copper = 5;
constexpr uint32_t tenx_media_type_backplane = 6;
constexpr uint32_t tenx_media_type_cx4 = 7;

// Flow-control modes.
constexpr uint32_t tenx_fc_none = 0;
constexpr uint32_t tenx_fc_rx_pause = 1;
constexpr uint32_t tenx_fc_tx_pause = 2;
constexpr uint32_t tenx_fc_full = 3;
constexpr uint32_t tenx_fc_default = 4;

// EEPROM types.
constexpr uint32_t tenx_eeprom_uninitialized = 0;
constexpr uint32_t tenx_eeprom_spi = 1;
constexpr uint32_t tenx_flash = 2;
constexpr uint32_t tenx_eeprom_none = 3;

// Bus types.
constexpr uint32_t tenx_bus_type_pci_express = 3;
constexpr uint32_t tenx_bus_type_internal = 4;

constexpr uint32_t TENX_DCB_MAX_TRAFFIC_CLASS = 8;
constexpr uint32_t TENX_MAX_MTA = 128;
constexpr uint32_t TENX_MAX_SENSORS = 3;

// ---- Records passed to the EEPROM operations ----------------------------------------------

// One protected NVM region (the keep-configuration image write carries these across).
struct tenx_protected_block {
    uint32_t word_address;  // first word, or with is_pointer the word that holds the pointer
    uint32_t kind;          // how the length is stored (0x80, 0x200, 0x1000) and selection bits
    uint8_t is_pointer;
    uint32_t pointer_offset;  // words added to the pointer to reach the first protected word
    uint32_t size;            // words; 0 = to be computed
    uint32_t mask;            // bits of each word that belong to the protected content
    uint16_t* data;           // size words of saved content
};

// The NVM version words as tenx_get_nvm_version reads them.
struct tenx_nvm_version {
    uint32_t etrack_id;
    uint8_t version_major;
    uint16_t version_minor;
    uint8_t version_id;
    uint8_t version2_major;
    uint16_t version2_minor;
    uint8_t version2_id;
    uint8_t version3_major;
    uint8_t version3_minor;
    uint16_t version_word_2a;
    uint8_t phy_fw_major;
    uint8_t phy_fw_minor;
    uint8_t oprom_valid;
    uint8_t oprom_major;
    uint16_t oprom_build;
    uint8_t oprom_patch;
};

// Next address of a multicast or unicast list; the list pointer is advanced.
typedef uint8_t* (*tenx_mc_addr_itr)(tenx_hw* hw, uint8_t** list, uint32_t* vmdq);

// ---- Operation tables --------------------------------------------------------------------

struct tenx_mac_operations {
    int32_t (*init_hw)(tenx_hw*);
    int32_t (*reset_hw)(tenx_hw*);
    int32_t (*start_hw)(tenx_hw*);
    int32_t (*clear_hw_cntrs)(tenx_hw*);
    void (*enable_relaxed_ordering)(tenx_hw*);
    uint32_t (*get_media_type)(tenx_hw*);
    uint32_t (*get_supported_physical_layer)(tenx_hw*);
    int32_t (*get_mac_addr)(tenx_hw*, uint8_t*);
    int32_t (*get_san_mac_addr)(tenx_hw*, uint8_t*);
    int32_t (*set_san_mac_addr)(tenx_hw*, uint8_t*);
    int32_t (*get_device_caps)(tenx_hw*, uint16_t*);
    int32_t (*get_wwn_prefix)(tenx_hw*, uint16_t*, uint16_t*);
    int32_t (*get_fcoe_boot_status)(tenx_hw*, uint16_t*);
    int32_t (*stop_adapter)(tenx_hw*);
    int32_t (*get_bus_info)(tenx_hw*);
    void (*set_lan_id)(tenx_hw*);
    int32_t (*read_analog_reg8)(tenx_hw*, uint32_t, uint8_t*);
    int32_t (*write_analog_reg8)(tenx_hw*, uint32_t, uint8_t);
    int32_t (*setup_sfp)(tenx_hw*);
    int32_t (*enable_rx_dma)(tenx_hw*, uint32_t);
    int32_t (*disable_sec_rx_path)(tenx_hw*);
    int32_t (*enable_sec_rx_path)(tenx_hw*);
    int32_t (*acquire_swfw_sync)(tenx_hw*, uint32_t);
    void (*release_swfw_sync)(tenx_hw*, uint32_t);
    void (*init_swfw_sync)(tenx_hw*);
    int32_t (*read_link_control)(tenx_hw*, bool* locked, uint32_t* value);
    int32_t (*write_link_control)(tenx_hw*, uint32_t value, bool locked);
    void (*disable_tx_laser)(tenx_hw*);
    void (*enable_tx_laser)(tenx_hw*);
    void (*flap_tx_laser)(tenx_hw*);
    int32_t (*setup_link)(tenx_hw*, uint32_t speed, bool wait);
    int32_t (*setup_mac_link)(tenx_hw*, uint32_t speed, bool wait);
    int32_t (*check_link)(tenx_hw*, uint32_t* speed, bool* up, bool wait);
    int32_t (*get_link_capabilities)(tenx_hw*, uint32_t* speed, bool* autoneg);
    void (*set_rate_select_speed)(tenx_hw*, uint32_t speed);
    void (*setup_rxpba)(tenx_hw*, uint32_t count, uint32_t headroom, uint32_t strategy);
    int32_t (*led_on)(tenx_hw*, uint32_t);
    int32_t (*led_off)(tenx_hw*, uint32_t);
    int32_t (*blink_led_start)(tenx_hw*, uint32_t);
    int32_t (*blink_led_stop)(tenx_hw*, uint32_t);
    int32_t (*set_rar)(tenx_hw*, uint32_t index, uint8_t* addr, uint32_t pool, uint32_t enable);
    int32_t (*set_uc_addr)(tenx_hw*, uint32_t index, uint8_t* addr);
    int32_t (*clear_rar)(tenx_hw*, uint32_t index);
    int32_t (*insert_mac_addr)(tenx_hw*, uint8_t* addr, uint32_t pool);
    int32_t (*set_qsplit)(tenx_hw*, uint32_t index, uint32_t pool);
    int32_t (*set_qsplit_san_mac)(tenx_hw*, uint32_t pool);
    int32_t (*clear_qsplit)(tenx_hw*, uint32_t index, uint32_t pool);
    int32_t (*init_rx_addrs)(tenx_hw*);
    int32_t (*update_uc_addr_list)(tenx_hw*, uint8_t* list, uint32_t count, tenx_mc_addr_itr);
    int32_t (*update_mc_addr_list)(tenx_hw*, uint8_t* list, uint32_t count, tenx_mc_addr_itr,
                                   bool clear);
    int32_t (*enable_mc)(tenx_hw*);
    int32_t (*disable_mc)(tenx_hw*);
    int32_t (*clear_vfta)(tenx_hw*);
    int32_t (*set_vfta)(tenx_hw*, uint32_t vlan, uint32_t pool, bool on, bool bypass);
    int32_t (*set_vlvf)(tenx_hw*, uint32_t vlan, uint32_t pool, bool on, uint32_t* delta,
                        uint32_t word, bool bypass);
    int32_t (*init_uta_tables)(tenx_hw*);
    void (*set_mac_anti_spoofing)(tenx_hw*, bool enable, uint32_t pool);
    void (*set_vlan_anti_spoofing)(tenx_hw*, bool enable, uint32_t pool);
    int32_t (*fc_enable)(tenx_hw*);
    int32_t (*setup_fc)(tenx_hw*);
    void (*fc_autoneg)(tenx_hw*);
    int32_t (*set_fw_drv_ver)(tenx_hw*, uint8_t, uint8_t, uint8_t, uint8_t);
    int32_t (*get_thermal_sensor_data)(tenx_hw*);
    int32_t (*init_thermal_sensor_thresh)(tenx_hw*);
    int32_t (*bypass_rw)(tenx_hw*, uint32_t cmd, uint32_t* status);
    bool (*bypass_valid_rd)(tenx_hw*, uint32_t in, uint32_t out);
    int32_t (*bypass_set)(tenx_hw*, uint32_t cmd, uint32_t event, uint32_t action);
    int32_t (*bypass_rd_eep)(tenx_hw*, uint32_t address, uint8_t* value);
    void (*get_rtrup2tc)(tenx_hw*, uint8_t* map);
    void (*disable_rx)(tenx_hw*);
    void (*enable_rx)(tenx_hw*);
    void (*set_source_address_pruning)(tenx_hw*, bool enable, uint32_t pool);
    void (*set_ethertype_anti_spoofing)(tenx_hw*, bool enable, uint32_t vf);
    int32_t (*dmac_update_tcs)(tenx_hw*);
    int32_t (*dmac_config_tcs)(tenx_hw*);
    int32_t (*dmac_config)(tenx_hw*);
    int32_t (*setup_eee)(tenx_hw*, bool enable);
    int32_t (*read_xfab_sb_reg)(tenx_hw*, uint32_t address, uint32_t target, uint32_t* value);
    int32_t (*write_xfab_sb_reg)(tenx_hw*, uint32_t address, uint32_t target, uint32_t value);
    void (*disable_mdd)(tenx_hw*);
    void (*enable_mdd)(tenx_hw*);
    void (*mdd_event)(tenx_hw*, uint32_t* vf_bitmap);
    void (*restore_mdd_vf)(tenx_hw*, uint32_t vf);
};

struct tenx_phy_operations {
    int32_t (*identify)(tenx_hw*);
    int32_t (*identify_sfp)(tenx_hw*);
    int32_t (*init)(tenx_hw*);
    int32_t (*reset)(tenx_hw*);
    int32_t (*read_reg)(tenx_hw*, uint32_t reg, uint32_t device, uint16_t* value);
    int32_t (*write_reg)(tenx_hw*, uint32_t reg, uint32_t device, uint16_t value);
    int32_t (*read_reg_mdi)(tenx_hw*, uint32_t reg, uint32_t device, uint16_t* value);
    int32_t (*write_reg_mdi)(tenx_hw*, uint32_t reg, uint32_t device, uint16_t value);
    int32_t (*setup_link)(tenx_hw*);
    int32_t (*setup_internal_link)(tenx_hw*);
    int32_t (*setup_link_speed)(tenx_hw*, uint32_t speed, bool wait);
    int32_t (*check_link)(tenx_hw*, uint32_t* speed, bool* up);
    int32_t (*get_firmware_version)(tenx_hw*, uint16_t* version);
    int32_t (*read_i2c_byte)(tenx_hw*, uint8_t offset, uint8_t address, uint8_t* value);
    int32_t (*write_i2c_byte)(tenx_hw*, uint8_t offset, uint8_t address, uint8_t value);
    int32_t (*read_i2c_sff8472)(tenx_hw*, uint8_t offset, uint8_t* value);
    int32_t (*read_i2c_eeprom)(tenx_hw*, uint8_t offset, uint8_t* value);
    int32_t (*write_i2c_eeprom)(tenx_hw*, uint8_t offset, uint8_t value);
    void (*i2c_bus_clear)(tenx_hw*);
    int32_t (*check_overtemp)(tenx_hw*);
    int32_t (*set_phy_power)(tenx_hw*, bool on);
    int32_t (*enter_low_power_link)(tenx_hw*);
    int32_t (*handle_phy_alarm)(tenx_hw*);
    int32_t (*read_i2c_byte_unlocked)(tenx_hw*, uint8_t offset, uint8_t address, uint8_t* value);
    int32_t (*write_i2c_byte_unlocked)(tenx_hw*, uint8_t offset, uint8_t address, uint8_t value);
};

struct tenx_link_operations {
    int32_t (*read_link)(tenx_hw*, uint8_t address, uint16_t reg, uint16_t* value);
    int32_t (*read_link_unlocked)(tenx_hw*, uint8_t address, uint16_t reg, uint16_t* value);
    int32_t (*write_link)(tenx_hw*, uint8_t address, uint16_t reg, uint16_t value);
    int32_t (*write_link_unlocked)(tenx_hw*, uint8_t address, uint16_t reg, uint16_t value);
};

struct tenx_eeprom_operations {
    int32_t (*init_params)(tenx_hw*);
    int32_t (*read)(tenx_hw*, uint16_t offset, uint16_t* data);
    int32_t (*read_buffer)(tenx_hw*, uint16_t offset, uint16_t words, uint16_t* data);
    int32_t (*write)(tenx_hw*, uint16_t offset, uint16_t data);
    int32_t (*write_buffer)(tenx_hw*, uint16_t offset, uint16_t words, uint16_t* data);
    int32_t (*validate_checksum)(tenx_hw*, uint16_t* checksum);
    int32_t (*update_checksum)(tenx_hw*);
    int32_t (*calc_checksum)(tenx_hw*);
    int32_t (*get_protected_block_size)(tenx_hw*, tenx_protected_block* block,
                                        const uint16_t* image, uint32_t image_words);
    int32_t (*get_protected_blocks)(tenx_hw*, tenx_protected_block* blocks, uint16_t* count,
                                    uint32_t mask, const uint16_t* image, uint32_t image_words);
    int32_t (*read_protected_blocks)(tenx_hw*, tenx_protected_block* blocks, uint16_t count,
                                     const uint16_t* image, uint32_t image_words);
    int32_t (*write_protected_blocks)(tenx_hw*, tenx_protected_block* blocks, uint16_t count,
                                      uint16_t* image, uint32_t image_words);
};

struct tenx_mbx_operations {
    int32_t (*init_params)(tenx_hw*);
    int32_t (*read)(tenx_hw*, uint32_t* msg, uint16_t size, uint16_t mbx_id);
    int32_t (*write)(tenx_hw*, uint32_t* msg, uint16_t size, uint16_t mbx_id);
    int32_t (*read_posted)(tenx_hw*, uint32_t* msg, uint16_t size, uint16_t mbx_id);
    int32_t (*write_posted)(tenx_hw*, uint32_t* msg, uint16_t size, uint16_t mbx_id);
    int32_t (*check_for_msg)(tenx_hw*, uint16_t mbx_id);
    int32_t (*check_for_ack)(tenx_hw*, uint16_t mbx_id);
    int32_t (*check_for_rst)(tenx_hw*, uint16_t mbx_id);
};

// ---- The record --------------------------------------------------------------------------

struct tenx_thermal_diode_data {
    uint8_t location;
    uint8_t temp;
    uint8_t caution_thresh;
    uint8_t max_op_thresh;
};

struct tenx_dmac_config {
    uint16_t watchdog_timer;
    uint8_t fcoe_en;
    uint32_t link_speed;
    uint8_t fcoe_tc;
    uint8_t num_tcs;
};

struct tenx_mac_info {
    tenx_mac_operations ops;
    uint32_t type;
    uint8_t addr[6];
    uint8_t perm_addr[6];
    uint8_t san_addr[6];
    uint16_t wwnn_prefix;
    uint16_t wwpn_prefix;
    uint32_t mta_shadow[TENX_MAX_MTA];
    uint32_t mc_filter_type;
    uint32_t mcft_size;
    uint32_t vft_size;
    uint32_t num_rar_entries;
    uint32_t rar_highwater;
    uint32_t rx_pb_size;
    uint32_t max_tx_queues;
    uint32_t max_rx_queues;
    uint32_t orig_link_control;
    uint8_t san_mac_rar_index;
    uint8_t get_link_status;
    uint32_t orig_link_control_2;
    uint16_t max_msix_vectors;
    uint8_t arc_subsystem_valid;
    uint8_t orig_link_settings_stored;
    uint8_t autotry_restart;
    uint8_t flags;
    tenx_thermal_diode_data thermal_sensor_data[TENX_MAX_SENSORS];
    uint8_t thermal_sensor_enabled;
    uint8_t skip_semaphores;
    uint8_t fpga_platform;
    tenx_dmac_config dmac_config;
    uint8_t set_lben;
    uint32_t max_link_up_time;
};

// mac.flags bit 0: a master disable did not complete, the next reset must be repeated.
constexpr uint8_t TENX_FLAGS_DOUBLE_RESET_REQUIRED = 0x01;

struct tenx_addr_filter_info {
    uint32_t num_mc_addrs;
    uint32_t rar_used_count;
    uint32_t mta_in_use;
    uint32_t overflow_promisc;
    uint8_t user_set_promisc;
};

struct tenx_fc_info {
    uint32_t high_water[TENX_DCB_MAX_TRAFFIC_CLASS];
    uint32_t low_water[TENX_DCB_MAX_TRAFFIC_CLASS];
    uint16_t pause_time;
    uint8_t strict_ieee;
    uint8_t disable_fc_autoneg;
    uint8_t fc_was_autonegged;
    uint32_t current_mode;
    uint32_t requested_mode;
};

struct tenx_phy_info {
    tenx_phy_operations ops;
    uint32_t type;
    uint32_t addr;
    uint32_t id;
    uint32_t sfp_type;
    uint8_t sfp_setup_needed;
    uint32_t revision;
    uint32_t media_type;
    uint32_t semaphore_mask;
    uint8_t reset_disable;
    uint32_t autoneg_advertised;
    uint32_t speeds_supported;
    uint32_t smart_speed;
    uint8_t smart_speed_active;
    uint8_t multispeed_fiber;
    uint8_t reset_if_overtemp;
    uint8_t qsfp_shared_i2c_bus;
    uint32_t nw_mng_if_sel;
};

struct tenx_link_info {
    tenx_link_operations ops;
    uint8_t addr;
};

struct tenx_eeprom_info {
    tenx_eeprom_operations ops;
    uint32_t type;
    uint32_t semaphore_delay;
    // Words of the EEPROM or Shadow RAM. Held in 32 bits: the size code reaches 2^21 words.
    uint32_t word_size;
    uint16_t address_bits;
    uint16_t word_page_size;
    uint16_t ctrl_word_3;
};

struct tenx_bus_info {
    uint32_t speed;
    uint32_t width;
    uint32_t type;
    uint16_t func;
    uint8_t lan_id;
    uint16_t instance_id;
};

struct tenx_mbx_stats {
    uint32_t msgs_tx;
    uint32_t msgs_rx;
    uint32_t acks;
    uint32_t reqs;
    uint32_t rsts;
};

struct tenx_mbx_info {
    tenx_mbx_operations ops;
    tenx_mbx_stats stats;
    uint32_t timeout;
    uint32_t usec_delay;
    uint32_t v2p_mailbox;
    uint16_t size;
};

struct tenx_hw {
    uint8_t* hw_addr;  // mapped register base (module)
    void* back;        // adapter handle of every register, delay and print call (module)
    tenx_mac_info mac;
    tenx_addr_filter_info addr_ctrl;
    tenx_fc_info fc;
    tenx_phy_info phy;
    tenx_link_info link;
    tenx_eeprom_info eeprom;
    tenx_bus_info bus;
    tenx_mbx_info mbx;
    const uint32_t* mvals;  // register map of the MAC type
    uint16_t device_id;
    uint16_t vendor_id;
    uint16_t subsystem_device_id;
    uint16_t subsystem_vendor_id;
    uint8_t revision_id;
    uint8_t adapter_stopped;
    uint32_t api_version;
    uint8_t force_full_reset;
    uint8_t allow_unsupported_sfp;
    uint8_t wol_enabled;
    uint8_t need_crosstalk_fix;
};

// A register of the MAC type's map.
inline uint32_t TENX_MVALS(const tenx_hw* hw, uint32_t index) {
    return hw->mvals[index];
}
