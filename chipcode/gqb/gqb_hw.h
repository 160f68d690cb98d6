// The hardware record of one gigabit port and its four operation tables.
//
// Every routine of the gigabit chip code takes the record first. The adapter module owns it (the
// first member of its private block, zeroed), fills the adapter handle, the register and I/O
// bases and the PCI identity, and lets the chip code's set-up (gqb_api.h) fill the rest: the MAC
// type, the generic defaults of the four tables and what the family set-up of that MAC type
// replaces. The record is a plain structure: it never crosses a process or file boundary.
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_ids.h"

// ---- Return codes -----------------------------------------------------------------------------
// 0 is success; failures are negative. The adapter module turns them into core status words.
constexpr int32_t GQB_SUCCESS = 0;
constexpr int32_t GQB_ERR_NVM = -1;
constexpr int32_t GQB_ERR_PHY = -2;
constexpr int32_t GQB_ERR_CONFIG = -3;
constexpr int32_t GQB_ERR_PARAM = -4;
constexpr int32_t GQB_ERR_MAC_INIT = -5;
constexpr int32_t GQB_ERR_PHY_TYPE = -6;
constexpr int32_t GQB_ERR_FIFO_NOT_EMPTY = -8;
constexpr int32_t GQB_ERR_RESET = -9;
constexpr int32_t GQB_ERR_MASTER_REQUESTS_PENDING = -10;
constexpr int32_t GQB_ERR_HOST_INTERFACE_COMMAND = -11;
constexpr int32_t GQB_ERR_SWFW_SYNC = -13;
constexpr int32_t GQB_NOT_IMPLEMENTED = -14;
constexpr int32_t GQB_ERR_MBX = -15;
constexpr int32_t GQB_ERR_INVALID_ARGUMENT = -16;
constexpr int32_t GQB_ERR_NO_SPACE = -17;
constexpr int32_t GQB_ERR_NVM_PBA_SECTION = -18;
constexpr int32_t GQB_ERR_INVM_VALUE_NOT_FOUND = -20;
// Not a failure: the PHY reset-block check says that manageability owns the PHY.
constexpr int32_t GQB_PHY_RESET_BLOCKED = 12;
// Positive failures of the bit-banged I2C code and the thermal sensors; callers treat any
// nonzero answer as a failure.
constexpr int32_t GQB_ERR_I2C_SWFW_SYNC = 13;  // the I2C bus semaphore was not obtained
constexpr int32_t GQB_NOT_SUPPORTED = 14;      // not available on this part or configuration
constexpr int32_t GQB_ERR_I2C = 19;            // no acknowledge, clock held low, data stuck

// ---- Kinds ------------------------------------------------------------------------------------

// nvm.type
constexpr uint32_t GQB_NVM_UNKNOWN = 0;
constexpr uint32_t GQB_NVM_NONE = 1;
constexpr uint32_t GQB_NVM_SPI_EEPROM = 2;
constexpr uint32_t GQB_NVM_MICROWIRE_EEPROM = 3;
constexpr uint32_t GQB_NVM_FLASH_SHADOWED = 4;
constexpr uint32_t GQB_NVM_INVM = 5;
constexpr uint32_t GQB_NVM_FLASH_CYCLES = 6;

// phy.media_type
constexpr uint32_t GQB_MEDIA_UNKNOWN = 0;
constexpr uint32_t GQB_MEDIA_COPPER = 1;
constexpr uint32_t GQB_MEDIA_FIBER = 2;
constexpr uint32_t GQB_MEDIA_INTERNAL_SERDES = 3;

// fc.current_mode and fc.requested_mode
constexpr uint32_t GQB_FC_NONE = 0;
constexpr uint32_t GQB_FC_RX_PAUSE = 1;
constexpr uint32_t GQB_FC_TX_PAUSE = 2;
constexpr uint32_t GQB_FC_FULL = 3;
constexpr uint32_t GQB_FC_DEFAULT = 0xFF;  // take the mode from the NVM; never written as such

// phy.type, the PHY kinds (gqb_phy_type_for_id maps identifiers to them).
enum gqb_phy_type : uint32_t {
    gqb_phy_unknown = 0,
    gqb_phy_none = 1,
    gqb_phy_m88 = 2,
    gqb_phy_rimb = 3,
    gqb_phy_rimb_2 = 4,
    gqb_phy_gorlu = 5,
    gqb_phy_rimb_3 = 6,
    gqb_phy_palq = 7,
    gqb_phy_qm = 8,
    gqb_phy_vzk9 = 9,
    gqb_phy_felma = 10,
    gqb_phy_vzk11 = 11,
    gqb_phy_vzk12 = 12,
    gqb_phy_felme = 13,
    gqb_phy_vf = 14,
    gqb_phy_sabri = 15,
};

// bus.type, bus.speed, bus.width
constexpr uint32_t GQB_BUS_TYPE_UNKNOWN = 0;
constexpr uint32_t GQB_BUS_TYPE_PCI = 1;
constexpr uint32_t GQB_BUS_TYPE_PCIX = 2;
constexpr uint32_t GQB_BUS_TYPE_PCI_EXPRESS = 3;
constexpr uint32_t GQB_BUS_TYPE_RESERVED = 4;  // a virtual function
constexpr uint32_t GQB_BUS_SPEED_UNKNOWN = 0;
constexpr uint32_t GQB_BUS_SPEED_33 = 1;
constexpr uint32_t GQB_BUS_SPEED_66 = 2;
constexpr uint32_t GQB_BUS_SPEED_100 = 3;
constexpr uint32_t GQB_BUS_SPEED_120 = 4;  // not produced by the generic bus information
constexpr uint32_t GQB_BUS_SPEED_133 = 5;
constexpr uint32_t GQB_BUS_SPEED_2500 = 6;  // PCI Express 2.5 GT/s
constexpr uint32_t GQB_BUS_SPEED_RESERVED = 8;
constexpr uint32_t GQB_BUS_WIDTH_UNKNOWN = 0;
constexpr uint32_t GQB_BUS_WIDTH_32 = 9;
constexpr uint32_t GQB_BUS_WIDTH_64 = 10;

// Speed and duplex answers of get_link_up_info.
constexpr uint16_t GQB_SPEED_10 = 10;
constexpr uint16_t GQB_SPEED_100 = 100;
constexpr uint16_t GQB_SPEED_1000 = 1000;
constexpr uint16_t GQB_HALF_DUPLEX = 1;
constexpr uint16_t GQB_FULL_DUPLEX = 2;

// Speeds of phy.autoneg_advertised / autoneg_mask and mac.forced_speed_duplex.
constexpr uint16_t GQB_ADVERTISE_10_HALF = 0x1;
constexpr uint16_t GQB_ADVERTISE_10_FULL = 0x2;
constexpr uint16_t GQB_ADVERTISE_100_HALF = 0x4;
constexpr uint16_t GQB_ADVERTISE_100_FULL = 0x8;
constexpr uint16_t GQB_ADVERTISE_1000_HALF = 0x10;
constexpr uint16_t GQB_ADVERTISE_1000_FULL = 0x20;
constexpr uint16_t GQB_ALL_SPEEDS_COPPER = 0x2F;

constexpr uint32_t GQB_MTA_REGISTERS_MAX = 128;
constexpr uint32_t GQB_ETH_ADDR_LEN = 6;
constexpr uint32_t GQB_SHADOW_RAM_WORDS = 2048;
constexpr uint32_t GQB_THERMAL_SENSORS = 3;

struct gqb_hw;

// ---- NVM records --------------------------------------------------------------------------------

// One entry of a family's protected-block table: an NVM area whose device contents survive an
// image write.
struct gqb_protected_block {
    uint32_t location;        // word offset of the block, or of the pointer word that locates it
    uint32_t attributes;      // matched against a caller's selection mask; 0x80 / 0x1000: size rule
    uint32_t is_pointer;      // location holds a pointer to the block
    uint32_t pointer_offset;  // words from the pointer to the block's first word
    uint32_t word_count;      // 0 = not yet known
    uint32_t mask;            // bits of each word that belong to the protected data (16 used)
    uint16_t* data;           // the caller's buffer of word_count words
};
constexpr uint32_t GQB_PROTECTED_SIZE_IN_WORD1 = 0x80;         // size = word 1 / 2
constexpr uint32_t GQB_PROTECTED_SIZE_IN_WORD1_HIGH = 0x1000;  // size = (word 1 >> 8) / 2

// The raw part-number record of gqb_read_pba_block and gqb_write_pba_block.
struct gqb_pba {
    uint16_t marker;   // word 0x08
    uint16_t pointer;  // word 0x09
    uint16_t* block;   // the PBA section, its length word first
};

// Version words of the NVM (gqb_get_fw_version).
struct gqb_version_info {
    uint32_t etrack;
    uint16_t image_major;
    uint16_t image_minor;
    uint16_t image_build;
    uint8_t otp_major;
    uint8_t otp_minor;
    uint8_t otp_image_type;
    bool oprom_valid;
    uint16_t oprom_major;
    uint16_t oprom_build;
    uint16_t oprom_patch;
};

// ---- Operation tables -------------------------------------------------------------------------

struct gqb_mac_operations {
    int32_t (*init_params)(gqb_hw*);
    int32_t (*id_led_init)(gqb_hw*);
    int32_t (*blink_led)(gqb_hw*);
    bool (*check_mng_mode)(gqb_hw*);
    int32_t (*check_for_link)(gqb_hw*);
    int32_t (*cleanup_led)(gqb_hw*);
    void (*clear_hw_cntrs)(gqb_hw*);
    void (*clear_vfta)(gqb_hw*);
    int32_t (*get_bus_info)(gqb_hw*);
    void (*set_lan_id)(gqb_hw*);
    int32_t (*get_link_up_info)(gqb_hw*, uint16_t* speed, uint16_t* duplex);
    int32_t (*led_on)(gqb_hw*);
    int32_t (*led_off)(gqb_hw*);
    void (*update_mc_addr_list)(gqb_hw*, uint8_t* addresses, uint32_t count);
    int32_t (*reset_hw)(gqb_hw*);
    int32_t (*init_hw)(gqb_hw*);
    void (*shutdown_serdes)(gqb_hw*);
    void (*power_up_serdes)(gqb_hw*);
    int32_t (*setup_link)(gqb_hw*);
    int32_t (*setup_physical_interface)(gqb_hw*);
    int32_t (*setup_led)(gqb_hw*);
    void (*write_vfta)(gqb_hw*, uint32_t offset, uint32_t value);
    void (*config_collision_dist)(gqb_hw*);
    int32_t (*rar_set)(gqb_hw*, uint8_t* address, uint32_t index);
    int32_t (*read_mac_addr)(gqb_hw*);
    int32_t (*validate_mdi_setting)(gqb_hw*);
    void (*get_mac_addr)(gqb_hw*, uint8_t* address);
    int32_t (*set_obff_timer)(gqb_hw*, uint32_t timer);
    int32_t (*get_thermal_sensor_data)(gqb_hw*);
    int32_t (*init_thermal_sensor_thresh)(gqb_hw*);
    int32_t (*acquire_swfw_sync)(gqb_hw*, uint16_t mask);
    void (*release_swfw_sync)(gqb_hw*, uint16_t mask);
};
static_assert(sizeof(gqb_mac_operations) == 32 * sizeof(void*));

struct gqb_phy_operations {
    int32_t (*init_params)(gqb_hw*);
    int32_t (*acquire)(gqb_hw*);
    int32_t (*cfg_on_link_up)(gqb_hw*);
    int32_t (*check_polarity)(gqb_hw*);
    int32_t (*check_reset_block)(gqb_hw*);
    int32_t (*commit)(gqb_hw*);
    int32_t (*force_speed_duplex)(gqb_hw*);
    int32_t (*get_cfg_done)(gqb_hw*);
    int32_t (*get_cable_length)(gqb_hw*);
    int32_t (*get_info)(gqb_hw*);
    int32_t (*set_page)(gqb_hw*, uint16_t page);
    int32_t (*read_reg)(gqb_hw*, uint32_t offset, uint16_t* data);
    int32_t (*read_reg_locked)(gqb_hw*, uint32_t offset, uint16_t* data);
    int32_t (*read_reg_page)(gqb_hw*, uint32_t offset, uint16_t* data);
    void (*release)(gqb_hw*);
    int32_t (*reset)(gqb_hw*);
    int32_t (*set_d0_lplu_state)(gqb_hw*, bool active);
    int32_t (*set_d3_lplu_state)(gqb_hw*, bool active);
    int32_t (*write_reg)(gqb_hw*, uint32_t offset, uint16_t data);
    int32_t (*write_reg_locked)(gqb_hw*, uint32_t offset, uint16_t data);
    int32_t (*write_reg_page)(gqb_hw*, uint32_t offset, uint16_t data);
    void (*power_up)(gqb_hw*);
    void (*power_down)(gqb_hw*);
    int32_t (*read_i2c_byte)(gqb_hw*, uint8_t byte_offset, uint8_t dev_addr, uint8_t* data);
    int32_t (*write_i2c_byte)(gqb_hw*, uint8_t byte_offset, uint8_t dev_addr, uint8_t data);
};
static_assert(sizeof(gqb_phy_operations) == 25 * sizeof(void*));

struct gqb_nvm_operations {
    int32_t (*init_params)(gqb_hw*);
    int32_t (*acquire)(gqb_hw*);
    int32_t (*read)(gqb_hw*, uint16_t offset, uint16_t words, uint16_t* data);
    void (*release)(gqb_hw*);
    void (*reload)(gqb_hw*);
    int32_t (*update)(gqb_hw*);
    int32_t (*valid_led_default)(gqb_hw*, uint16_t* data);
    int32_t (*validate)(gqb_hw*);
    int32_t (*write)(gqb_hw*, uint16_t offset, uint16_t words, uint16_t* data);
    int32_t (*get_protected_block_size)(gqb_hw*, gqb_protected_block* entry, uint16_t* image,
                                        uint32_t image_words);
    int32_t (*get_protected_blocks)(gqb_hw*, gqb_protected_block* entries, uint16_t* count,
                                    uint32_t selection, uint16_t* image, uint32_t image_words);
    int32_t (*read_protected_blocks)(gqb_hw*, gqb_protected_block* table, uint16_t count,
                                     uint16_t* image, uint32_t image_words);
    int32_t (*write_protected_blocks)(gqb_hw*, gqb_protected_block* table, uint16_t count,
                                      uint16_t* image, uint32_t image_words);
};
static_assert(sizeof(gqb_nvm_operations) == 13 * sizeof(void*));

struct gqb_mbx_operations {
    int32_t (*init_params)(gqb_hw*);
    int32_t (*read)(gqb_hw*, uint32_t* message, uint16_t size, uint16_t id);
    int32_t (*write)(gqb_hw*, uint32_t* message, uint16_t size, uint16_t id);
    int32_t (*read_posted)(gqb_hw*, uint32_t* message, uint16_t size, uint16_t id);
    int32_t (*write_posted)(gqb_hw*, uint32_t* message, uint16_t size, uint16_t id);
    int32_t (*check_for_msg)(gqb_hw*, uint16_t id);
    int32_t (*check_for_ack)(gqb_hw*, uint16_t id);
    int32_t (*check_for_rst)(gqb_hw*, uint16_t id);
};
static_assert(sizeof(gqb_mbx_operations) == 8 * sizeof(void*));

// ---- The parts of the record --------------------------------------------------------------------

struct gqb_thermal_sensor {
    uint8_t location;
    uint8_t temp;
    uint8_t caution_thresh;
    uint8_t max_op_thresh;
};

struct gqb_mac_info {
    gqb_mac_operations ops;
    uint8_t addr[GQB_ETH_ADDR_LEN];
    uint8_t perm_addr[GQB_ETH_ADDR_LEN];
    uint32_t type;  // gqb_mac_type
    uint32_t collision_delta;
    uint32_t ledctl_default;
    uint32_t ledctl_mode1;
    uint32_t ledctl_mode2;
    uint32_t mc_filter_type;
    uint32_t tx_packet_delta;
    uint32_t txcw;
    uint16_t current_ifs_val;
    uint16_t ifs_max_val;
    uint16_t ifs_min_val;
    uint16_t ifs_ratio;
    uint16_t ifs_step_size;
    uint16_t mta_reg_count;
    uint16_t uta_reg_count;
    uint32_t mta_shadow[GQB_MTA_REGISTERS_MAX];
    uint16_t rar_entry_count;
    uint8_t forced_speed_duplex;
    bool adaptive_ifs;
    bool has_fwsm;
    bool host_interface_supported;  // set by the adapter module
    bool arc_subsystem_valid;
    bool asf_firmware_present;
    bool autoneg;
    bool autoneg_failed;
    bool get_link_status;
    bool in_ifs_mode;
    uint32_t serdes_link_state;
    bool serdes_has_link;
    bool tx_pkt_filtering;
    bool apply_phy_fixup;
    uint32_t max_frame_size;
    gqb_thermal_sensor thermal_sensor_data[GQB_THERMAL_SENSORS];
};

struct gqb_fc_info {
    uint32_t high_water;
    uint32_t low_water;
    uint16_t pause_time;
    uint16_t refresh_time;
    bool send_xon;
    uint32_t current_mode;
    uint32_t requested_mode;
};

struct gqb_phy_info {
    gqb_phy_operations ops;
    uint32_t type;  // gqb_phy_type
    uint32_t local_rx;
    uint32_t remote_rx;
    uint32_t master_slave;
    uint32_t master_slave_found;
    uint32_t cable_polarity;
    uint32_t smart_speed_mode;
    uint32_t addr;
    uint32_t id;
    uint32_t reset_delay_us;
    uint32_t revision;
    uint32_t media_type;
    uint16_t autoneg_advertised;
    uint16_t autoneg_mask;
    uint16_t cable_length;
    uint16_t max_cable_length;
    uint16_t min_cable_length;
    uint8_t mdix;
    bool disable_polarity_correction;
    bool is_mdix;
    bool polarity_correction;
    bool reset_disable;
    bool speed_downgraded;
    bool autoneg_wait_to_complete;
};
// phy.local_rx / remote_rx and phy.cable_length answers
constexpr uint32_t GQB_RX_NOT_OK = 0;
constexpr uint32_t GQB_RX_OK = 1;
constexpr uint32_t GQB_RX_UNDEFINED = 255;
constexpr uint16_t GQB_CABLE_LENGTH_UNDEFINED = 255;
// phy.master_slave
constexpr uint32_t GQB_MS_LEAVE = 0;
constexpr uint32_t GQB_MS_FORCE_MASTER = 1;
constexpr uint32_t GQB_MS_FORCE_SLAVE = 2;
constexpr uint32_t GQB_MS_AUTO = 3;
// phy.smart_speed_mode
constexpr uint32_t GQB_SMART_SPEED_DEFAULT = 0;
constexpr uint32_t GQB_SMART_SPEED_ON = 1;
constexpr uint32_t GQB_SMART_SPEED_OFF = 2;

struct gqb_nvm_info {
    gqb_nvm_operations ops;
    uint32_t type;
    uint32_t size_override;
    uint32_t flash_bank_size;
    uint32_t flash_base_addr;
    uint32_t write_cycle_ms;
    uint16_t word_size;
    uint16_t delay_usec;
    uint16_t address_bits;
    uint16_t opcode_bits;
    uint16_t page_size;
};

struct gqb_bus_info {
    uint32_t type;
    uint32_t speed;
    uint32_t width;
    uint16_t func;
    uint16_t pci_cmd_word;
};

struct gqb_mbx_stats {
    uint32_t msgs_tx;
    uint32_t msgs_rx;
    uint32_t acks;
    uint32_t reqs;
    uint32_t rsts;
};

struct gqb_mbx_info {
    gqb_mbx_operations ops;
    gqb_mbx_stats stats;
    uint32_t timeout;
    uint32_t usec_delay;
    uint16_t size;
};

#pragma pack(push, 1)
// The manageability cookie as the firmware keeps it.
struct gqb_host_mng_dhcp_cookie {
    uint32_t signature;
    uint8_t status;
    uint8_t reserved0;
    uint16_t vlan_id;
    uint8_t reserved1[7];
    uint8_t checksum;
};
#pragma pack(pop)
static_assert(sizeof(gqb_host_mng_dhcp_cookie) == 16);

// ---- The family parts (each family's code owns its member) --------------------------------------

struct gqb_dev_spec_dornu {
    bool dma_fairness;
};

struct gqb_dev_spec_dorne {
    uint32_t dsp_config;     // 0 disabled, 1 enabled, 2 activated
    uint32_t ffe_config;     // 0 normal, 1 active
    uint32_t tx_fifo_head;   // bytes
    uint32_t tx_fifo_start;  // bytes
    uint32_t tx_fifo_size;   // bytes
    uint16_t ttl_counter;
    uint16_t reg20_default;
    bool phy_init_script;
    bool ttl_workaround;
};
// dev_spec.dorne.dsp_config and ffe_config
constexpr uint32_t GQB_DSP_CONFIG_DISABLED = 0;
constexpr uint32_t GQB_DSP_CONFIG_ENABLED = 1;
constexpr uint32_t GQB_DSP_CONFIG_ACTIVATED = 2;
constexpr uint32_t GQB_FFE_CONFIG_NORMAL = 0;
constexpr uint32_t GQB_FFE_CONFIG_ACTIVE = 1;

struct gqb_dev_spec_dorpa {
    uint32_t tbi_compatibility;  // GQB_TBI_COMPAT_ENABLED | GQB_TBI_SBP_ENABLED
    bool dma_fairness;
    bool init_phy_disabled;
};
constexpr uint32_t GQB_TBI_COMPAT_ENABLED = 0x1;
constexpr uint32_t GQB_TBI_SBP_ENABLED = 0x2;

struct gqb_dev_spec_felka {
    bool laa_present;
    uint32_t smb_counter;
    bool smbi_held;  // this code took SMBI (a read found it free) and has not given it back
};

struct gqb_dev_spec_gravlan {
    bool mdic_workaround;
};

struct gqb_shadow_ram_entry {
    uint16_t value;
    bool modified;
};

struct gqb_dev_spec_uvarlan {
    bool tmsn_lock_loss_workaround_enabled;
    gqb_shadow_ram_entry shadow_ram[GQB_SHADOW_RAM_WORDS];
    bool nvm_k1_enabled;
    uint16_t eee_lp_ability;
};

struct gqb_dev_spec_felko {
    bool sgmii_active;          // the port reaches an external PHY over SGMII
    bool eee_disable;           // energy-efficient Ethernet switched off
    bool module_plugged;        // an SFP module was found
    bool clear_semaphore_once;  // the Sabri semaphore may clear a stale SMBI once
    uint32_t mtu;
    uint8_t eth_flags;  // the SFP module's Ethernet compliance byte
};

struct gqb_dev_spec_vf {
    uint32_t v2p_mailbox;  // read-to-clear mailbox bits already seen
};

union gqb_dev_spec {
    gqb_dev_spec_dornu dornu;
    gqb_dev_spec_dorne dorne;
    gqb_dev_spec_dorpa dorpa;
    gqb_dev_spec_felka felka;
    gqb_dev_spec_gravlan gravlan;
    gqb_dev_spec_uvarlan uvarlan;
    gqb_dev_spec_felko felko;
    gqb_dev_spec_vf vf;
};

// ---- The record ---------------------------------------------------------------------------------

struct gqb_hw {
    void* back;           // the adapter handle of the core, passed to every core service
    void* hw_addr;        // the mapped device registers; 0 stops the set-up
    void* flash_address;  // the mapped flash registers of the LAN-on-motherboard parts
    uint32_t io_base;     // I/O-port base of the register window

    gqb_mac_info mac;
    gqb_fc_info fc;
    gqb_phy_info phy;
    gqb_nvm_info nvm;
    gqb_bus_info bus;
    gqb_mbx_info mbx;
    gqb_host_mng_dhcp_cookie mng_cookie;

    gqb_dev_spec dev_spec;

    uint16_t device_id;
    uint16_t subsystem_vendor_id;
    uint16_t subsystem_device_id;
    uint16_t vendor_id;
    uint8_t revision_id;
    bool fpga_platform;  // set by the adapter module for its FPGA boards
    uint32_t vf_number;  // a virtual function's number, set by the adapter module
};
