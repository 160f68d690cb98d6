// The LAN host memory cache of the 40 GbE controller: the contexts of the PF's transmit and
// receive queues (and FCoE objects, of which this system asks for none) kept in host memory
// that the controller reaches through a table of 2 MB segment descriptors (SD), each either one
// direct backing page or a page of 512 page descriptors (PD) for 4 KB pages. This is the chip
// code that sizes, allocates, programs and removes that store, finds an object's address in it,
// and packs and unpacks the queue contexts through field-descriptor tables.
#pragma once

#include <cstdint>

#include "chipcode/fty/fty_type.h"

constexpr uint32_t FTY_HMC_SIGNATURE = 0x484D5347;
constexpr uint64_t FTY_HMC_DIRECT_BP_SIZE = 0x200000;  // 2 MB
constexpr uint32_t FTY_HMC_PAGED_BP_SIZE = 4096;
constexpr uint32_t FTY_HMC_PD_CNT_IN_SD = 512;
constexpr uint32_t FTY_HMC_OBJ_COUNT = 5;

enum fty_hmc_rsrc_type : uint32_t {
    FTY_HMC_LAN_FULL = 0,
    FTY_HMC_LAN_TX = 1,
    FTY_HMC_LAN_RX = 2,
    FTY_HMC_FCOE_CTX = 3,
    FTY_HMC_FCOE_FILT = 4,
};
enum fty_sd_entry_type : uint32_t {
    FTY_SD_TYPE_INVALID = 0,
    FTY_SD_TYPE_PAGED = 1,
    FTY_SD_TYPE_DIRECT = 2,
};
// Configuration modes of fty_configure_lan_hmc.
enum fty_hmc_model : int32_t {
    FTY_HMC_MODEL_DIRECT_PREFERRED = 0,
    FTY_HMC_MODEL_DIRECT_ONLY = 1,
    FTY_HMC_MODEL_PAGED_ONLY = 2,
};

struct fty_hmc_obj_info {
    uint64_t base;
    uint32_t max_cnt;
    uint32_t cnt;
    uint64_t size;
};

struct fty_hmc_pd_entry {
    uint32_t entry_type;
    fty_dma_mem bp;
    uint32_t pd_index;
    uint32_t ref_cnt;
    uint32_t sd_index;
    uint8_t rsrc_pg;  // the caller supplied the page: not freed here
    uint8_t valid;
};

struct fty_hmc_sd_entry {
    uint32_t entry_type;
    uint8_t valid;
    // Paged: the PD page and the records of its 512 slots.
    fty_dma_mem pd_page;
    fty_hmc_pd_entry* pd_entry;
    fty_virt_mem pd_entry_virt_mem;
    uint32_t pd_ref_cnt;
    // Direct: the whole segment.
    fty_dma_mem bp;
    uint32_t sd_pd_index;
    uint32_t bp_ref_cnt;
};

struct fty_hmc_lan_create_obj_info {
    fty_hmc_info* hmc_info;
    uint32_t rsrc_type;
    uint32_t start_idx;
    uint32_t count;
    uint32_t entry_type;
    uint64_t direct_mode_sz;
};
struct fty_hmc_lan_delete_obj_info {
    fty_hmc_info* hmc_info;
    uint32_t rsrc_type;
    uint32_t start_idx;
    uint32_t count;
};

// One field of a packed context: the member's offset and width in the unpacked record, the
// field's width in bits and its lowest bit in the context. A width of 0 ends a table.
struct fty_context_field {
    uint16_t offset;
    uint16_t size_of;
    uint16_t width;
    uint16_t lsb;
};

// The transmit queue context as the set-up fills it (members in the table's order, but row 9's
// before row 8's).
struct fty_hmc_obj_txq {
    uint16_t field_0;
    uint8_t flag_30;
    uint64_t ring_base;  // physical address / 128
    uint8_t flag_89;
    uint8_t time_sync_enable;
    uint8_t flag_91;
    uint8_t flag_92;
    uint16_t field_128;
    uint8_t field_96;
    uint8_t head_writeback_enable;
    uint16_t ring_length;
    uint8_t flag_174;
    uint8_t flag_175;
    uint8_t flag_176;
    uint64_t head_writeback_address;
    uint32_t field_896;
    uint16_t field_980;
    uint8_t flag_990;
    uint16_t field_13;
    uint8_t flag_26;
    uint8_t flag_27;
    uint8_t flag_28;
    uint8_t flag_29;
    uint8_t field_384;
    uint8_t field_391;
    uint8_t field_393;
    uint8_t field_395;
    uint16_t field_399;
    uint16_t field_415;
    uint8_t flag_453;
    uint8_t flag_454;
    uint8_t field_456;
    uint8_t flag_458;
    uint32_t field_478;
    uint32_t field_498;
    uint8_t flag_512;
    uint8_t flag_513;
    uint8_t flag_514;
    uint8_t flag_515;
    uint8_t flag_516;
    uint8_t flag_517;
    uint16_t field_518;
    uint32_t field_528;
    uint8_t field_546;
    uint8_t field_549;
    uint16_t field_552;
    uint16_t field_568;
    uint8_t field_584;
    uint32_t field_592;
    uint16_t field_614;
    uint64_t field_640;
    uint64_t field_704;
    uint64_t field_768;
    uint16_t field_832;
    uint16_t field_842;
    uint16_t field_852;
    uint64_t field_928;
};

// The receive queue context (row 24's member between rows 20 and 21).
struct fty_hmc_obj_rxq {
    uint16_t field_0;
    uint16_t field_13;
    uint64_t ring_base;
    uint16_t ring_length;
    uint16_t data_buffer_size;  // bytes / 128
    uint16_t field_109;
    uint8_t field_114;
    uint8_t descriptor_size;  // 1: 32-byte descriptors
    uint8_t flag_117;
    uint8_t flag_118;
    uint8_t flag_119;
    uint8_t field_120;
    uint8_t field_124;
    uint8_t flag_127;
    uint32_t field_174;
    uint8_t flag_193;
    uint8_t flag_194;
    uint8_t flag_195;
    uint8_t flag_196;
    uint16_t field_198;
    uint8_t flag_201;
    uint16_t field_132;
    uint16_t field_148;
    uint8_t field_128;
};

extern const fty_context_field FTY_HMC_TXQ_CE_INFO[];
extern const fty_context_field FTY_HMC_RXQ_CE_INFO[];

uint64_t fty_hmc_align512(uint64_t value);
uint64_t fty_estimate_lan_hmc_size(uint32_t txq, uint32_t rxq, uint32_t fcoe_ctx,
                                   uint32_t fcoe_filt);
int32_t fty_init_lan_hmc(fty_hw* hw, uint32_t txq, uint32_t rxq, uint32_t fcoe_ctx,
                         uint32_t fcoe_filt);
int32_t fty_configure_lan_hmc(fty_hw* hw, int32_t model);
int32_t fty_create_lan_hmc_object(fty_hw* hw, fty_hmc_lan_create_obj_info* info);
int32_t fty_delete_lan_hmc_object(fty_hw* hw, fty_hmc_lan_delete_obj_info* info);
int32_t fty_lan_hmc_shutdown(fty_hw* hw);
int32_t fty_hmc_get_object_va(fty_hw* hw, uint8_t** object_base, uint32_t rsrc_type,
                              uint32_t index);
int32_t fty_add_sd_table_entry(fty_hw* hw, fty_hmc_info* hmc_info, uint32_t sd_index, uint32_t type,
                               uint64_t direct_mode_sz);
int32_t fty_add_pd_table_entry(fty_hw* hw, fty_hmc_info* hmc_info, uint32_t pd_index,
                               fty_dma_mem* rsrc_pg);
int32_t fty_remove_pd_bp(fty_hw* hw, fty_hmc_info* hmc_info, uint32_t pd_index);
int32_t fty_release_pd_page(fty_hw* hw, fty_hmc_info* hmc_info, uint32_t sd_index);
int32_t fty_release_sd_bp(fty_hw* hw, fty_hmc_info* hmc_info, uint32_t sd_index);
int32_t fty_unref_pd_page(fty_hmc_info* hmc_info, uint32_t sd_index);
int32_t fty_unref_sd_bp(fty_hmc_info* hmc_info, uint32_t sd_index);
int32_t fty_free_pd_page(fty_hw* hw, fty_hmc_info* hmc_info, uint32_t sd_index, bool is_pf);
int32_t fty_free_sd_bp(fty_hw* hw, fty_hmc_info* hmc_info, uint32_t sd_index, bool is_pf);

int32_t fty_read_txq_context(fty_hw* hw, uint16_t queue, fty_hmc_obj_txq* s);
int32_t fty_zero_txq_context(fty_hw* hw, uint16_t queue);
int32_t fty_write_txq_context(fty_hw* hw, uint16_t queue, const fty_hmc_obj_txq* s);
int32_t fty_read_rxq_context(fty_hw* hw, uint16_t queue, fty_hmc_obj_rxq* s);
int32_t fty_zero_rxq_context(fty_hw* hw, uint16_t queue);
int32_t fty_write_rxq_context(fty_hw* hw, uint16_t queue, const fty_hmc_obj_rxq* s);
// The table walkers (exposed for the tests of the packing).
void fty_pack_context(uint8_t* context, const fty_context_field* table, const void* record);
void fty_unpack_context(const uint8_t* context, const fty_context_field* table, void* record);

// Registers of the cache.
constexpr uint32_t FTY_REG_SD_DATA_HIGH = 0xC0200;
constexpr uint32_t FTY_REG_SD_DATA_LOW = 0xC0100;
constexpr uint32_t FTY_REG_SD_COMMAND = 0xC0000;
constexpr uint32_t FTY_REG_PD_INVALIDATE = 0xC0300;
constexpr uint32_t FTY_REG_HMC_TX_MAX = 0xC2008;
constexpr uint32_t FTY_REG_HMC_TX_SIZE = 0xC2004;
constexpr uint32_t FTY_REG_HMC_RX_SIZE = 0xC200C;
constexpr uint32_t FTY_REG_HMC_FCOE_MAX = 0xC2014;
constexpr uint32_t FTY_REG_HMC_FCOE_SIZE = 0xC2010;
constexpr uint32_t FTY_REG_HMC_FILTER_MAX = 0xC20D0;
constexpr uint32_t FTY_REG_HMC_FILTER_SIZE = 0xC2018;
constexpr uint32_t FTY_REG_HMC_BASE = 0xC6200;   // + 0x200 x (kind - 1) + 4 x function
constexpr uint32_t FTY_REG_HMC_COUNT = 0xC6300;  // the same
