// The LAN host memory cache (fty_hmc.h).
#include "chipcode/fty/fty_hmc.h"

#include <cstddef>
#include <cstring>

#include "chipcode/fty/fty_common.h"
#include "pax/adapters/module5/fty_osdep.h"

#define FTY_FIELD(record, member, width, lsb)                                                \
    {                                                                                        \
        static_cast<uint16_t>(offsetof(record, member)),                                     \
            static_cast<uint16_t>(sizeof(static_cast<record*>(nullptr)->member)), width, lsb \
    }

const fty_context_field FTY_HMC_TXQ_CE_INFO[] = {
    FTY_FIELD(fty_hmc_obj_txq, field_0, 13, 0),
    FTY_FIELD(fty_hmc_obj_txq, flag_30, 1, 30),
    FTY_FIELD(fty_hmc_obj_txq, ring_base, 57, 32),
    FTY_FIELD(fty_hmc_obj_txq, flag_89, 1, 89),
    FTY_FIELD(fty_hmc_obj_txq, time_sync_enable, 1, 90),
    FTY_FIELD(fty_hmc_obj_txq, flag_91, 1, 91),
    FTY_FIELD(fty_hmc_obj_txq, flag_92, 1, 92),
    FTY_FIELD(fty_hmc_obj_txq, field_96, 8, 96),
    FTY_FIELD(fty_hmc_obj_txq, field_128, 13, 128),
    FTY_FIELD(fty_hmc_obj_txq, head_writeback_enable, 1, 160),
    FTY_FIELD(fty_hmc_obj_txq, ring_length, 13, 161),
    FTY_FIELD(fty_hmc_obj_txq, flag_174, 1, 174),
    FTY_FIELD(fty_hmc_obj_txq, flag_175, 1, 175),
    FTY_FIELD(fty_hmc_obj_txq, flag_176, 1, 176),
    FTY_FIELD(fty_hmc_obj_txq, head_writeback_address, 64, 192),
    FTY_FIELD(fty_hmc_obj_txq, field_896, 32, 896),
    FTY_FIELD(fty_hmc_obj_txq, field_980, 10, 980),
    FTY_FIELD(fty_hmc_obj_txq, flag_990, 1, 990),
    FTY_FIELD(fty_hmc_obj_txq, field_13, 13, 13),
    FTY_FIELD(fty_hmc_obj_txq, flag_26, 1, 26),
    FTY_FIELD(fty_hmc_obj_txq, flag_27, 1, 27),
    FTY_FIELD(fty_hmc_obj_txq, flag_28, 1, 28),
    FTY_FIELD(fty_hmc_obj_txq, flag_29, 1, 29),
    FTY_FIELD(fty_hmc_obj_txq, field_384, 7, 384),
    FTY_FIELD(fty_hmc_obj_txq, field_391, 2, 391),
    FTY_FIELD(fty_hmc_obj_txq, field_393, 2, 393),
    FTY_FIELD(fty_hmc_obj_txq, field_395, 4, 395),
    FTY_FIELD(fty_hmc_obj_txq, field_399, 16, 399),
    FTY_FIELD(fty_hmc_obj_txq, field_415, 16, 415),
    FTY_FIELD(fty_hmc_obj_txq, flag_453, 1, 453),
    FTY_FIELD(fty_hmc_obj_txq, flag_454, 1, 454),
    FTY_FIELD(fty_hmc_obj_txq, field_456, 2, 456),
    FTY_FIELD(fty_hmc_obj_txq, flag_458, 1, 458),
    FTY_FIELD(fty_hmc_obj_txq, field_478, 18, 478),
    FTY_FIELD(fty_hmc_obj_txq, field_498, 14, 498),
    FTY_FIELD(fty_hmc_obj_txq, flag_512, 1, 512),
    FTY_FIELD(fty_hmc_obj_txq, flag_513, 1, 513),
    FTY_FIELD(fty_hmc_obj_txq, flag_514, 1, 514),
    FTY_FIELD(fty_hmc_obj_txq, flag_515, 1, 515),
    FTY_FIELD(fty_hmc_obj_txq, flag_516, 1, 516),
    FTY_FIELD(fty_hmc_obj_txq, flag_517, 1, 517),
    FTY_FIELD(fty_hmc_obj_txq, field_518, 10, 518),
    FTY_FIELD(fty_hmc_obj_txq, field_528, 18, 528),
    FTY_FIELD(fty_hmc_obj_txq, field_546, 3, 546),
    FTY_FIELD(fty_hmc_obj_txq, field_549, 3, 549),
    FTY_FIELD(fty_hmc_obj_txq, field_552, 16, 552),
    FTY_FIELD(fty_hmc_obj_txq, field_568, 16, 568),
    FTY_FIELD(fty_hmc_obj_txq, field_584, 8, 584),
    FTY_FIELD(fty_hmc_obj_txq, field_592, 22, 592),
    FTY_FIELD(fty_hmc_obj_txq, field_614, 16, 614),
    FTY_FIELD(fty_hmc_obj_txq, field_640, 64, 640),
    FTY_FIELD(fty_hmc_obj_txq, field_704, 64, 704),
    FTY_FIELD(fty_hmc_obj_txq, field_768, 64, 768),
    FTY_FIELD(fty_hmc_obj_txq, field_832, 10, 832),
    FTY_FIELD(fty_hmc_obj_txq, field_842, 10, 842),
    FTY_FIELD(fty_hmc_obj_txq, field_852, 10, 852),
    FTY_FIELD(fty_hmc_obj_txq, field_928, 52, 928),
    {0, 0, 0, 0},
};

const fty_context_field FTY_HMC_RXQ_CE_INFO[] = {
    FTY_FIELD(fty_hmc_obj_rxq, field_0, 13, 0),
    FTY_FIELD(fty_hmc_obj_rxq, field_13, 8, 13),
    FTY_FIELD(fty_hmc_obj_rxq, ring_base, 57, 32),
    FTY_FIELD(fty_hmc_obj_rxq, ring_length, 13, 89),
    FTY_FIELD(fty_hmc_obj_rxq, data_buffer_size, 7, 102),
    FTY_FIELD(fty_hmc_obj_rxq, field_109, 5, 109),
    FTY_FIELD(fty_hmc_obj_rxq, field_114, 2, 114),
    FTY_FIELD(fty_hmc_obj_rxq, descriptor_size, 1, 116),
    FTY_FIELD(fty_hmc_obj_rxq, flag_117, 1, 117),
    FTY_FIELD(fty_hmc_obj_rxq, flag_118, 1, 118),
    FTY_FIELD(fty_hmc_obj_rxq, flag_119, 1, 119),
    FTY_FIELD(fty_hmc_obj_rxq, field_120, 4, 120),
    FTY_FIELD(fty_hmc_obj_rxq, field_124, 2, 124),
    FTY_FIELD(fty_hmc_obj_rxq, flag_127, 1, 127),
    FTY_FIELD(fty_hmc_obj_rxq, field_174, 14, 174),
    FTY_FIELD(fty_hmc_obj_rxq, flag_193, 1, 193),
    FTY_FIELD(fty_hmc_obj_rxq, flag_194, 1, 194),
    FTY_FIELD(fty_hmc_obj_rxq, flag_195, 1, 195),
    FTY_FIELD(fty_hmc_obj_rxq, flag_196, 1, 196),
    FTY_FIELD(fty_hmc_obj_rxq, field_198, 3, 198),
    FTY_FIELD(fty_hmc_obj_rxq, field_132, 16, 132),
    FTY_FIELD(fty_hmc_obj_rxq, field_148, 16, 148),
    FTY_FIELD(fty_hmc_obj_rxq, field_128, 4, 128),
    FTY_FIELD(fty_hmc_obj_rxq, flag_201, 1, 201),
    {0, 0, 0, 0},
};

#undef FTY_FIELD

namespace {

constexpr uint32_t kMask = FTY_DEBUG_STATUS;

struct ObjectRegisters {
    uint32_t max;  // 0: none (the whole space)
    uint32_t size;
    const char* name;
};
constexpr ObjectRegisters kObjects[FTY_HMC_OBJ_COUNT] = {
    {0, 0, "LAN"},
    {FTY_REG_HMC_TX_MAX, FTY_REG_HMC_TX_SIZE, "Tx context"},
    {FTY_REG_HMC_TX_MAX, FTY_REG_HMC_RX_SIZE, "Rx context"},
    {FTY_REG_HMC_FCOE_MAX, FTY_REG_HMC_FCOE_SIZE, "FCoE context"},
    {FTY_REG_HMC_FILTER_MAX, FTY_REG_HMC_FILTER_SIZE, "FCoE filter"},
};

void ProgramSd(fty_hw* hw, uint32_t sd_index, uint64_t pa, uint32_t type) {
    fty_wr32(hw, FTY_REG_SD_DATA_HIGH, static_cast<uint32_t>(pa >> 32));
    fty_wr32(hw, FTY_REG_SD_DATA_LOW,
             static_cast<uint32_t>(pa) | 0x800 | (type == FTY_SD_TYPE_DIRECT ? 2u : 0u) | 1u);
    fty_wr32(hw, FTY_REG_SD_COMMAND, sd_index | 0x80000000u);
}

void InvalidateSd(fty_hw* hw, uint32_t sd_index, uint32_t type) {
    fty_wr32(hw, FTY_REG_SD_DATA_HIGH, 0);
    fty_wr32(hw, FTY_REG_SD_DATA_LOW, type == FTY_SD_TYPE_DIRECT ? 0x802u : 0x800u);
    fty_wr32(hw, FTY_REG_SD_COMMAND, sd_index | 0x80000000u);
}

void WritePdSlot(fty_hmc_sd_entry* sd, uint32_t slot, uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    fty_osdep_copy(static_cast<uint8_t*>(sd->pd_page.va) + 8u * slot, bytes, 8, FTY_COPY_TO_DMA);
}

struct Range {
    uint64_t first;
    uint64_t end;
    uint32_t sd_first;
    uint32_t sd_last;
    uint32_t pd_first;
    uint32_t pd_last;
};

Range RangeOf(const fty_hmc_obj_info& obj, uint32_t start, uint32_t count) {
    Range r{};
    r.first = obj.base + obj.size * start;
    r.end = r.first + obj.size * count;
    r.sd_first = static_cast<uint32_t>(r.first / FTY_HMC_DIRECT_BP_SIZE);
    r.sd_last = static_cast<uint32_t>((r.end - 1) / FTY_HMC_DIRECT_BP_SIZE);
    r.pd_first = static_cast<uint32_t>(r.first / FTY_HMC_PAGED_BP_SIZE);
    r.pd_last = static_cast<uint32_t>((r.end - 1) / FTY_HMC_PAGED_BP_SIZE);
    return r;
}

uint32_t PdBegin(const Range& r, uint32_t sd) {
    const uint32_t low = sd * FTY_HMC_PD_CNT_IN_SD;
    return r.pd_first > low ? r.pd_first : low;
}
uint32_t PdEnd(const Range& r, uint32_t sd) {
    const uint32_t high = (sd + 1) * FTY_HMC_PD_CNT_IN_SD;
    return r.pd_last + 1 < high ? r.pd_last + 1 : high;
}

// A field's mask for its width in bits (all ones for a full 32- or 64-bit member).
uint64_t FieldMask(uint16_t width) {
    return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
}

int32_t ContextVa(fty_hw* hw, uint32_t kind, uint16_t queue, uint8_t** va) {
    return fty_hmc_get_object_va(hw, va, kind, queue);
}

}  // namespace

uint64_t fty_hmc_align512(uint64_t value) {
    return (value + 511) & ~uint64_t{511};
}

uint64_t fty_estimate_lan_hmc_size(uint32_t txq, uint32_t rxq, uint32_t fcoe_ctx,
                                   uint32_t fcoe_filt) {
    uint64_t size = fty_hmc_align512(uint64_t{txq} * 128);
    size = fty_hmc_align512(size + uint64_t{rxq} * 32);
    size = fty_hmc_align512(size + uint64_t{fcoe_ctx} * 64);
    return fty_hmc_align512(size + uint64_t{fcoe_filt} * 64);
}

int32_t fty_init_lan_hmc(fty_hw* hw, uint32_t txq, uint32_t rxq, uint32_t fcoe_ctx,
                         uint32_t fcoe_filt) {
    fty_hmc_info& hmc = hw->hmc;
    hmc.signature = FTY_HMC_SIGNATURE;
    hmc.hmc_fn_id = hw->pf_id;
    // A second initialisation keeps the object table of the first (and its SD table).
    int32_t status = FTY_SUCCESS;
    if (hmc.hmc_obj_virt_mem.va == nullptr) {
        status = fty_osdep_alloc(hw, &hmc.hmc_obj_virt_mem,
                                 sizeof(fty_hmc_obj_info) * FTY_HMC_OBJ_COUNT);
        if (status != FTY_SUCCESS) return status;
    }
    hmc.hmc_obj = static_cast<fty_hmc_obj_info*>(hmc.hmc_obj_virt_mem.va);
    fty_hmc_obj_info& full = hmc.hmc_obj[FTY_HMC_LAN_FULL];
    full = {};
    const uint32_t counts[FTY_HMC_OBJ_COUNT] = {0, txq, rxq, fcoe_ctx, fcoe_filt};
    for (uint32_t kind = 1; kind < FTY_HMC_OBJ_COUNT; ++kind) {
        fty_hmc_obj_info& obj = hmc.hmc_obj[kind];
        const fty_hmc_obj_info& before = hmc.hmc_obj[kind - 1];
        obj.base = kind == 1 ? 0 : fty_hmc_align512(before.base + before.cnt * before.size);
        obj.max_cnt = fty_rd32(hw, kObjects[kind].max);
        obj.cnt = counts[kind];
        obj.size = uint64_t{1} << fty_rd32(hw, kObjects[kind].size);
        if (obj.cnt > obj.max_cnt) {
            fty_osdep_debug_print(hw, kMask,
                                  "%s: fty_init_lan_hmc: %s: asks for 0x%x but max allowed is "
                                  "0x%x, returns error %d\n",
                                  "fty_init_lan_hmc", kObjects[kind].name, obj.cnt, obj.max_cnt,
                                  FTY_ERR_HMC_OBJECT_COUNT);
            return FTY_ERR_HMC_OBJECT_COUNT;
        }
        full.max_cnt += obj.max_cnt;
        full.cnt += obj.cnt;
    }
    hmc.sd_valid_cnt = 0;
    const uint64_t size = fty_estimate_lan_hmc_size(txq, rxq, fcoe_ctx, fcoe_filt);
    if (hmc.sd_entry == nullptr) {
        hmc.sd_cnt = (static_cast<uint32_t>(size) + 0x1FFFFF) >> 21;
        status = fty_osdep_alloc(hw, &hmc.sd_table_mem,
                                 static_cast<uint32_t>(sizeof(fty_hmc_sd_entry) * hmc.sd_cnt));
        if (status != FTY_SUCCESS) return status;
        hmc.sd_entry = static_cast<fty_hmc_sd_entry*>(hmc.sd_table_mem.va);
    }
    full.size = size;
    return FTY_SUCCESS;
}

int32_t fty_configure_lan_hmc(fty_hw* hw, int32_t model) {
    fty_hmc_info& hmc = hw->hmc;
    if (hmc.hmc_obj == nullptr) return FTY_ERR_BAD_HMC_RECORD;
    fty_hmc_lan_create_obj_info info{};
    info.hmc_info = &hmc;
    info.rsrc_type = FTY_HMC_LAN_FULL;
    info.start_idx = 0;
    info.count = 1;
    info.direct_mode_sz = hmc.hmc_obj[FTY_HMC_LAN_FULL].size;
    int32_t status = FTY_SUCCESS;
    switch (model) {
        case FTY_HMC_MODEL_DIRECT_PREFERRED:
            info.entry_type = FTY_SD_TYPE_DIRECT;
            status = fty_create_lan_hmc_object(hw, &info);
            if (status != FTY_SUCCESS) {
                info.entry_type = FTY_SD_TYPE_PAGED;
                status = fty_create_lan_hmc_object(hw, &info);
            }
            break;
        case FTY_HMC_MODEL_DIRECT_ONLY:
            info.entry_type = FTY_SD_TYPE_DIRECT;
            status = fty_create_lan_hmc_object(hw, &info);
            break;
        case FTY_HMC_MODEL_PAGED_ONLY:
            info.entry_type = FTY_SD_TYPE_PAGED;
            status = fty_create_lan_hmc_object(hw, &info);
            break;
        default:
            fty_osdep_debug_print(hw, kMask, "%s: fty_configure_lan_hmc: Unknown SD type: %d\n",
                                  "fty_configure_lan_hmc", model);
            return FTY_ERR_HMC_SD_TYPE;
    }
    if (status != FTY_SUCCESS) return status;
    for (uint32_t i = 0; i < 4; ++i) {
        const fty_hmc_obj_info& obj = hmc.hmc_obj[i + 1];
        const uint32_t at = 0x200 * i + 4u * hmc.hmc_fn_id;
        fty_wr32(hw, FTY_REG_HMC_BASE + at, static_cast<uint32_t>((obj.base & 0xFFFFFF) / 512));
        fty_wr32(hw, FTY_REG_HMC_COUNT + at, obj.cnt);
    }
    return FTY_SUCCESS;
}

int32_t fty_add_sd_table_entry(fty_hw* hw, fty_hmc_info* hmc_info, uint32_t sd_index, uint32_t type,
                               uint64_t direct_mode_sz) {
    if (hmc_info->sd_entry == nullptr) {
        fty_osdep_debug_print(hw, kMask, "%s: fty_add_sd_table_entry: bad sd_entry\n",
                              "fty_add_sd_table_entry");
        return FTY_ERR_BAD_HMC_RECORD;
    }
    if (sd_index >= hmc_info->sd_cnt) {
        fty_osdep_debug_print(hw, kMask, "%s: fty_add_sd_table_entry: bad sd_index\n",
                              "fty_add_sd_table_entry");
        return FTY_ERR_HMC_SD_INDEX;
    }
    fty_hmc_sd_entry& sd = hmc_info->sd_entry[sd_index];
    if (!sd.valid) {
        const bool paged = type == FTY_SD_TYPE_PAGED;
        fty_dma_mem mem{};
        int32_t status = fty_osdep_alloc_dma(hw, &mem, paged ? 5 : 7,
                                             paged ? FTY_HMC_PAGED_BP_SIZE : direct_mode_sz, 4096);
        if (status != FTY_SUCCESS) return status;
        if (paged) {
            status = fty_osdep_alloc(hw, &sd.pd_entry_virt_mem,
                                     sizeof(fty_hmc_pd_entry) * FTY_HMC_PD_CNT_IN_SD);
            if (status != FTY_SUCCESS) {
                fty_osdep_free_dma(hw, &mem);
                return status;
            }
            sd.pd_entry = static_cast<fty_hmc_pd_entry*>(sd.pd_entry_virt_mem.va);
            sd.pd_page = mem;
        } else {
            sd.bp = mem;
            sd.sd_pd_index = sd_index;
        }
        sd.entry_type = type;
        ++hmc_info->sd_valid_cnt;
    }
    if (sd.entry_type == FTY_SD_TYPE_DIRECT) ++sd.bp_ref_cnt;
    return FTY_SUCCESS;
}

int32_t fty_add_pd_table_entry(fty_hw* hw, fty_hmc_info* hmc_info, uint32_t pd_index,
                               fty_dma_mem* rsrc_pg) {
    const uint32_t sd_index = pd_index / FTY_HMC_PD_CNT_IN_SD;
    if (sd_index >= hmc_info->sd_cnt) {
        fty_osdep_debug_print(hw, kMask, "%s: fty_add_pd_table_entry: bad pd_index\n",
                              "fty_add_pd_table_entry");
        return FTY_ERR_HMC_PAGE_INDEX;
    }
    fty_hmc_sd_entry& sd = hmc_info->sd_entry[sd_index];
    if (sd.entry_type != FTY_SD_TYPE_PAGED) return FTY_SUCCESS;
    fty_hmc_pd_entry& pd = sd.pd_entry[pd_index % FTY_HMC_PD_CNT_IN_SD];
    if (!pd.valid) {
        if (rsrc_pg != nullptr) {
            pd.bp = *rsrc_pg;
            pd.rsrc_pg = 1;
        } else {
            int32_t status = fty_osdep_alloc_dma(hw, &pd.bp, 6, FTY_HMC_PAGED_BP_SIZE, 4096);
            if (status != FTY_SUCCESS) return status;
            pd.rsrc_pg = 0;
        }
        pd.pd_index = pd_index;
        pd.entry_type = FTY_SD_TYPE_PAGED;
        WritePdSlot(&sd, pd_index % FTY_HMC_PD_CNT_IN_SD, pd.bp.pa | 1);
        pd.sd_index = sd_index;
        pd.valid = 1;
        ++sd.pd_ref_cnt;
    }
    ++pd.ref_cnt;
    return FTY_SUCCESS;
}

int32_t fty_remove_pd_bp(fty_hw* hw, fty_hmc_info* hmc_info, uint32_t pd_index) {
    const uint32_t sd_index = pd_index / FTY_HMC_PD_CNT_IN_SD;
    if (sd_index >= hmc_info->sd_cnt) {
        fty_osdep_debug_print(hw, kMask, "%s: fty_remove_pd_bp: bad idx\n", "fty_remove_pd_bp");
        return FTY_ERR_HMC_PAGE_INDEX;
    }
    fty_hmc_sd_entry& sd = hmc_info->sd_entry[sd_index];
    if (sd.entry_type != FTY_SD_TYPE_PAGED) {
        fty_osdep_debug_print(hw, kMask, "%s: fty_remove_pd_bp: wrong sd_entry type\n",
                              "fty_remove_pd_bp");
        return FTY_ERR_HMC_SD_TYPE;
    }
    fty_hmc_pd_entry& pd = sd.pd_entry[pd_index % FTY_HMC_PD_CNT_IN_SD];
    if (pd.ref_cnt > 0) --pd.ref_cnt;
    if (pd.ref_cnt > 0) return FTY_SUCCESS;
    pd.valid = 0;
    --sd.pd_ref_cnt;
    WritePdSlot(&sd, pd_index % FTY_HMC_PD_CNT_IN_SD, 0);
    fty_wr32(hw, FTY_REG_PD_INVALIDATE, pd_index << 16 | sd_index);
    int32_t status = FTY_SUCCESS;
    if (!pd.rsrc_pg) status = fty_osdep_free_dma(hw, &pd.bp);
    if (status != FTY_SUCCESS) return status;
    if (sd.pd_ref_cnt == 0) {
        fty_osdep_free(hw, &sd.pd_entry_virt_mem);
        sd.pd_entry = nullptr;
    }
    return FTY_SUCCESS;
}

int32_t fty_unref_pd_page(fty_hmc_info* hmc_info, uint32_t sd_index) {
    fty_hmc_sd_entry& sd = hmc_info->sd_entry[sd_index];
    if (sd.pd_ref_cnt > 0) return FTY_ERR_WRONG_STATE;
    sd.valid = 0;
    --hmc_info->sd_valid_cnt;
    return FTY_SUCCESS;
}

int32_t fty_unref_sd_bp(fty_hmc_info* hmc_info, uint32_t sd_index) {
    fty_hmc_sd_entry& sd = hmc_info->sd_entry[sd_index];
    if (sd.bp_ref_cnt > 0) --sd.bp_ref_cnt;
    if (sd.bp_ref_cnt > 0) return FTY_ERR_WRONG_STATE;
    --hmc_info->sd_valid_cnt;
    sd.valid = 0;
    return FTY_SUCCESS;
}

int32_t fty_free_pd_page(fty_hw* hw, fty_hmc_info* hmc_info, uint32_t sd_index, bool is_pf) {
    if (!is_pf) return FTY_ERR_HMC_PAGE_REMOVAL;
    fty_hmc_sd_entry& sd = hmc_info->sd_entry[sd_index];
    InvalidateSd(hw, sd_index, FTY_SD_TYPE_PAGED);
    const int32_t status = fty_osdep_free_dma(hw, &sd.pd_page);
    if (sd.pd_entry_virt_mem.va != nullptr) {
        fty_osdep_free(hw, &sd.pd_entry_virt_mem);
        sd.pd_entry = nullptr;
    }
    sd.entry_type = FTY_SD_TYPE_INVALID;
    return status;
}

int32_t fty_free_sd_bp(fty_hw* hw, fty_hmc_info* hmc_info, uint32_t sd_index, bool is_pf) {
    if (!is_pf) return FTY_ERR_HMC_PAGE_REMOVAL;
    fty_hmc_sd_entry& sd = hmc_info->sd_entry[sd_index];
    InvalidateSd(hw, sd_index, FTY_SD_TYPE_DIRECT);
    const int32_t status = fty_osdep_free_dma(hw, &sd.bp);
    sd.entry_type = FTY_SD_TYPE_INVALID;
    return status;
}

int32_t fty_release_pd_page(fty_hw* hw, fty_hmc_info* hmc_info, uint32_t sd_index) {
    if (fty_unref_pd_page(hmc_info, sd_index) != FTY_SUCCESS) return FTY_SUCCESS;
    return fty_free_pd_page(hw, hmc_info, sd_index, true);
}

int32_t fty_release_sd_bp(fty_hw* hw, fty_hmc_info* hmc_info, uint32_t sd_index) {
    if (fty_unref_sd_bp(hmc_info, sd_index) != FTY_SUCCESS) return FTY_SUCCESS;
    return fty_free_sd_bp(hw, hmc_info, sd_index, true);
}

int32_t fty_create_lan_hmc_object(fty_hw* hw, fty_hmc_lan_create_obj_info* info) {
    const char* me = "fty_create_lan_hmc_object";
    if (info == nullptr) {
        fty_osdep_debug_print(hw, kMask, "%s: fty_create_lan_hmc_object: bad info ptr\n", me);
        return FTY_ERR_BAD_HMC_RECORD;
    }
    fty_hmc_info* hmc = info->hmc_info;
    if (hmc == nullptr) {
        fty_osdep_debug_print(hw, kMask, "%s: fty_create_lan_hmc_object: bad hmc_info ptr\n", me);
        return FTY_ERR_BAD_HMC_RECORD;
    }
    if (hmc->signature != FTY_HMC_SIGNATURE || hmc->hmc_obj == nullptr) {
        fty_osdep_debug_print(hw, kMask, "%s: fty_create_lan_hmc_object: bad signature\n", me);
        return FTY_ERR_BAD_HMC_RECORD;
    }
    const fty_hmc_obj_info& obj = hmc->hmc_obj[info->rsrc_type];
    // A count of 0 is refused as a count out of range: its range would end one byte before it
    // starts, and the segment walk would run from there over the whole table.
    if (info->start_idx >= obj.cnt || info->start_idx + info->count > obj.cnt || info->count == 0) {
        const int32_t error =
            info->start_idx >= obj.cnt ? FTY_ERR_HMC_OBJECT_INDEX : FTY_ERR_HMC_OBJECT_COUNT;
        fty_osdep_debug_print(hw, kMask, "%s: fty_create_lan_hmc_object: returns error %d\n", me,
                              error);
        return error;
    }
    const Range r = RangeOf(obj, info->start_idx, info->count);
    if (r.sd_first >= hmc->sd_cnt || r.sd_last + 1 > hmc->sd_cnt) return FTY_ERR_HMC_SD_INDEX;
    const uint64_t direct =
        info->direct_mode_sz != 0 ? info->direct_mode_sz : FTY_HMC_DIRECT_BP_SIZE;
    int32_t status = FTY_SUCCESS;
    for (uint32_t j = r.sd_first; j <= r.sd_last; ++j) {
        status = fty_add_sd_table_entry(hw, hmc, j, info->entry_type, direct);
        if (status != FTY_SUCCESS) {
            // Give back what this creation made, newest first.
            for (uint32_t k = j; k-- > r.sd_first;) {
                fty_hmc_sd_entry& sd = hmc->sd_entry[k];
                if (sd.entry_type == FTY_SD_TYPE_PAGED) {
                    for (uint32_t pd = PdBegin(r, k); pd < PdEnd(r, k); ++pd)
                        fty_remove_pd_bp(hw, hmc, pd);
                    fty_release_pd_page(hw, hmc, k);
                } else if (sd.entry_type == FTY_SD_TYPE_DIRECT) {
                    fty_release_sd_bp(hw, hmc, k);
                } else {
                    status = FTY_ERR_HMC_SD_TYPE;
                }
            }
            return status;
        }
        fty_hmc_sd_entry& sd = hmc->sd_entry[j];
        if (sd.entry_type == FTY_SD_TYPE_PAGED) {
            for (uint32_t pd = PdBegin(r, j); pd < PdEnd(r, j); ++pd) {
                if (fty_add_pd_table_entry(hw, hmc, pd, nullptr) != FTY_SUCCESS) {
                    for (uint32_t back = pd; back-- > PdBegin(r, j);)
                        fty_remove_pd_bp(hw, hmc, back);
                    break;
                }
            }
        }
        if (!sd.valid) {
            switch (sd.entry_type) {
                case FTY_SD_TYPE_PAGED:
                    ProgramSd(hw, j, sd.pd_page.pa, FTY_SD_TYPE_PAGED);
                    break;
                case FTY_SD_TYPE_DIRECT:
                    ProgramSd(hw, j, sd.bp.pa, FTY_SD_TYPE_DIRECT);
                    break;
                default:
                    return FTY_ERR_HMC_SD_TYPE;
            }
            sd.valid = 1;
        }
    }
    return status;
}

int32_t fty_delete_lan_hmc_object(fty_hw* hw, fty_hmc_lan_delete_obj_info* info) {
    const char* me = "fty_delete_lan_hmc_object";
    if (info == nullptr) {
        fty_osdep_debug_print(hw, kMask, "%s: fty_delete_hmc_object: bad info ptr\n", me);
        return FTY_ERR_BAD_HMC_RECORD;
    }
    fty_hmc_info* hmc = info->hmc_info;
    if (hmc == nullptr) {
        fty_osdep_debug_print(hw, kMask, "%s: fty_delete_hmc_object: bad info->hmc_info ptr\n", me);
        return FTY_ERR_BAD_HMC_RECORD;
    }
    if (hmc->signature != FTY_HMC_SIGNATURE) {
        fty_osdep_debug_print(hw, kMask, "%s: fty_delete_hmc_object: bad hmc_info->signature\n",
                              me);
        return FTY_ERR_BAD_HMC_RECORD;
    }
    if (hmc->sd_entry == nullptr) {
        fty_osdep_debug_print(hw, kMask, "%s: fty_delete_hmc_object: bad sd_entry\n", me);
        return FTY_ERR_BAD_HMC_RECORD;
    }
    if (hmc->hmc_obj == nullptr) {
        fty_osdep_debug_print(hw, kMask, "%s: fty_delete_hmc_object: bad hmc_info->hmc_obj\n", me);
        return FTY_ERR_BAD_HMC_RECORD;
    }
    const fty_hmc_obj_info& obj = hmc->hmc_obj[info->rsrc_type];
    // A count of 0 is refused as in the creation.
    if (info->start_idx >= obj.cnt || info->start_idx + info->count > obj.cnt || info->count == 0) {
        const int32_t error =
            info->start_idx >= obj.cnt ? FTY_ERR_HMC_OBJECT_INDEX : FTY_ERR_HMC_OBJECT_COUNT;
        fty_osdep_debug_print(hw, kMask, "%s: fty_delete_hmc_object: returns error %d\n", me,
                              error);
        return error;
    }
    const Range r = RangeOf(obj, info->start_idx, info->count);
    for (uint32_t pd = r.pd_first; pd <= r.pd_last; ++pd) {
        const uint32_t sd = pd / FTY_HMC_PD_CNT_IN_SD;
        if (sd >= hmc->sd_cnt) break;
        fty_hmc_sd_entry& entry = hmc->sd_entry[sd];
        if (entry.entry_type != FTY_SD_TYPE_PAGED || entry.pd_entry == nullptr) continue;
        if (!entry.pd_entry[pd % FTY_HMC_PD_CNT_IN_SD].valid) continue;
        int32_t status = fty_remove_pd_bp(hw, hmc, pd);
        if (status != FTY_SUCCESS) return status;
    }
    if (r.sd_first >= hmc->sd_cnt || r.sd_last + 1 > hmc->sd_cnt) return FTY_ERR_HMC_SD_INDEX;
    for (uint32_t j = r.sd_first; j <= r.sd_last; ++j) {
        fty_hmc_sd_entry& sd = hmc->sd_entry[j];
        if (!sd.valid) continue;
        int32_t status = sd.entry_type == FTY_SD_TYPE_PAGED ? fty_release_pd_page(hw, hmc, j)
                                                            : fty_release_sd_bp(hw, hmc, j);
        if (status != FTY_SUCCESS) return status;
    }
    return FTY_SUCCESS;
}

int32_t fty_lan_hmc_shutdown(fty_hw* hw) {
    fty_hmc_info& hmc = hw->hmc;
    fty_hmc_lan_delete_obj_info info{&hmc, FTY_HMC_LAN_FULL, 0, 1};
    const int32_t status = fty_delete_lan_hmc_object(hw, &info);
    fty_osdep_free(hw, &hmc.sd_table_mem);
    hmc.sd_cnt = 0;
    hmc.sd_entry = nullptr;
    fty_osdep_free(hw, &hmc.hmc_obj_virt_mem);
    hmc.hmc_obj = nullptr;
    return status;
}

int32_t fty_hmc_get_object_va(fty_hw* hw, uint8_t** object_base, uint32_t rsrc_type,
                              uint32_t index) {
    const char* me = "fty_hmc_get_object_va";
    if (hw == nullptr) return FTY_ERR_BAD_HMC_RECORD;
    fty_hmc_info& hmc = hw->hmc;
    if (hmc.hmc_obj == nullptr) {
        fty_osdep_debug_print(hw, kMask, "%s: fty_hmc_get_object_va: bad hmc_info->hmc_obj ptr\n",
                              me);
        return FTY_ERR_BAD_HMC_RECORD;
    }
    if (object_base == nullptr) {
        fty_osdep_debug_print(hw, kMask, "%s: fty_hmc_get_object_va: bad object_base ptr\n", me);
        return FTY_ERR_BAD_HMC_RECORD;
    }
    if (hmc.signature != FTY_HMC_SIGNATURE) {
        fty_osdep_debug_print(hw, kMask, "%s: fty_hmc_get_object_va: bad hmc_info->signature\n",
                              me);
        return FTY_ERR_BAD_HMC_RECORD;
    }
    const fty_hmc_obj_info& obj = hmc.hmc_obj[rsrc_type];
    if (index >= obj.cnt) {
        fty_osdep_debug_print(hw, kMask, "%s: fty_hmc_get_object_va: returns error %d\n", me,
                              FTY_ERR_HMC_OBJECT_INDEX);
        return FTY_ERR_HMC_OBJECT_INDEX;
    }
    const uint64_t address = obj.base + obj.size * index;
    const uint32_t sd_index = static_cast<uint32_t>(address / FTY_HMC_DIRECT_BP_SIZE);
    // Validity is not asked for, but memory that is not there is: an address into a segment or
    // page that was never backed would point into nothing.
    if (hmc.sd_entry == nullptr || sd_index >= hmc.sd_cnt) return FTY_ERR_HMC_SD_INDEX;
    fty_hmc_sd_entry& sd = hmc.sd_entry[sd_index];
    if (sd.entry_type == FTY_SD_TYPE_PAGED) {
        if (sd.pd_entry == nullptr) return FTY_ERR_HMC_PAGE_INDEX;
        const fty_hmc_pd_entry& pd =
            sd.pd_entry[(address / FTY_HMC_PAGED_BP_SIZE) % FTY_HMC_PD_CNT_IN_SD];
        if (pd.bp.va == nullptr) return FTY_ERR_HMC_PAGE_INDEX;
        *object_base = static_cast<uint8_t*>(pd.bp.va) + address % FTY_HMC_PAGED_BP_SIZE;
    } else {
        if (sd.bp.va == nullptr) return FTY_ERR_HMC_SD_INDEX;
        *object_base = static_cast<uint8_t*>(sd.bp.va) + address % FTY_HMC_DIRECT_BP_SIZE;
    }
    return FTY_SUCCESS;
}

// ---- Contexts ------------------------------------------------------------------------------

void fty_pack_context(uint8_t* context, const fty_context_field* table, const void* record) {
    const auto* r = static_cast<const uint8_t*>(record);
    for (const fty_context_field* f = table; f->width != 0; ++f) {
        uint64_t member = 0;
        std::memcpy(&member, r + f->offset, f->size_of);
        const unsigned shift = f->lsb % 8;
        const uint64_t mask = FieldMask(f->width);
        // A 64-bit field that does not start on a byte boundary reaches into a ninth byte.
        const unsigned bytes = (shift + f->width + 7) / 8;
        uint8_t* at = context + f->lsb / 8;
        unsigned __int128 window = 0;
        std::memcpy(&window, at, bytes);
        const unsigned __int128 m = static_cast<unsigned __int128>(mask) << shift;
        window = (window & ~m) | (static_cast<unsigned __int128>(member & mask) << shift);
        std::memcpy(at, &window, bytes);
    }
}

void fty_unpack_context(const uint8_t* context, const fty_context_field* table, void* record) {
    auto* r = static_cast<uint8_t*>(record);
    for (const fty_context_field* f = table; f->width != 0; ++f) {
        const unsigned shift = f->lsb % 8;
        const unsigned bytes = (shift + f->width + 7) / 8;
        unsigned __int128 window = 0;
        std::memcpy(&window, context + f->lsb / 8, bytes);
        const uint64_t member = static_cast<uint64_t>(window >> shift) & FieldMask(f->width);
        std::memcpy(r + f->offset, &member, f->size_of);
    }
}

namespace {

int32_t ReadContext(fty_hw* hw, uint32_t kind, uint16_t queue, const fty_context_field* table,
                    void* record) {
    uint8_t* va = nullptr;
    int32_t status = ContextVa(hw, kind, queue, &va);
    if (status != FTY_SUCCESS) return status;
    const auto size = static_cast<uint32_t>(hw->hmc.hmc_obj[kind].size);
    uint8_t local[256] = {};
    fty_osdep_copy(local, va, size < sizeof local ? size : sizeof local, FTY_COPY_FROM_DMA);
    fty_unpack_context(local, table, record);
    return FTY_SUCCESS;
}

int32_t WriteContext(fty_hw* hw, uint32_t kind, uint16_t queue, const fty_context_field* table,
                     const void* record) {
    uint8_t* va = nullptr;
    int32_t status = ContextVa(hw, kind, queue, &va);
    if (status != FTY_SUCCESS) return status;
    const auto size = static_cast<uint32_t>(hw->hmc.hmc_obj[kind].size);
    const uint32_t n = size < 256 ? size : 256;
    uint8_t local[256] = {};
    fty_osdep_copy(local, va, n, FTY_COPY_FROM_DMA);
    fty_pack_context(local, table, record);
    fty_osdep_copy(va, local, n, FTY_COPY_TO_DMA);
    return FTY_SUCCESS;
}

int32_t ZeroContext(fty_hw* hw, uint32_t kind, uint16_t queue) {
    uint8_t* va = nullptr;
    int32_t status = ContextVa(hw, kind, queue, &va);
    if (status != FTY_SUCCESS) return status;
    fty_osdep_fill(va, 0, static_cast<uint32_t>(hw->hmc.hmc_obj[kind].size), FTY_FILL_DMA);
    return FTY_SUCCESS;
}

}  // namespace

int32_t fty_read_txq_context(fty_hw* hw, uint16_t queue, fty_hmc_obj_txq* s) {
    return ReadContext(hw, FTY_HMC_LAN_TX, queue, FTY_HMC_TXQ_CE_INFO, s);
}
int32_t fty_zero_txq_context(fty_hw* hw, uint16_t queue) {
    return ZeroContext(hw, FTY_HMC_LAN_TX, queue);
}
int32_t fty_write_txq_context(fty_hw* hw, uint16_t queue, const fty_hmc_obj_txq* s) {
    return WriteContext(hw, FTY_HMC_LAN_TX, queue, FTY_HMC_TXQ_CE_INFO, s);
}
int32_t fty_read_rxq_context(fty_hw* hw, uint16_t queue, fty_hmc_obj_rxq* s) {
    return ReadContext(hw, FTY_HMC_LAN_RX, queue, FTY_HMC_RXQ_CE_INFO, s);
}
int32_t fty_zero_rxq_context(fty_hw* hw, uint16_t queue) {
    return ZeroContext(hw, FTY_HMC_LAN_RX, queue);
}
int32_t fty_write_rxq_context(fty_hw* hw, uint16_t queue, const fty_hmc_obj_rxq* s) {
    return WriteContext(hw, FTY_HMC_LAN_RX, queue, FTY_HMC_RXQ_CE_INFO, s);
}
