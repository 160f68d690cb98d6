// The RDMA engine's host memory cache (fqw_hmc.h).
#include "chipcode/fqw/fqw_hmc.h"

#include "chipcode/fqw/fqw_ctrl.h"
#include "chipcode/fqw/fqw_osdep.h"
#include "chipcode/fqw/fqw_pble.h"
#include "chipcode/fqw/fqw_vchnl.h"

namespace {

// Sizes the engine's host memory cache, backs it with memory and tells the engine where that
// memory is. Setup first queries a function's limits, then picks object counts that fit its
// segment descriptors (SDs), commits them and allocates the SD table. Creating an object range
// turns it into byte addresses, fills the SDs and page descriptors (PDs) it touches, and only then
// programs new SDs through the CQP. Deletion runs the other way: PDs, then SDs, then the engine's
// entries, then the pages. Reference counts and valid flags in the SD table let neighbouring
// ranges share descriptors.
constexpr uint64_t kSdSpan = FQW_HMC_DIRECT_BP_SIZE;
constexpr uint32_t kPage = FQW_HMC_PAGED_BP_SIZE;

uint64_t Word(const uint64_t* buf, uint32_t index) {
    uint64_t v = 0;
    fqw_get_64bit_val(buf, 8 * index, &v);
    return v;
}

// The low count_bits bits give the maximum count and the upper half gives the size as a power of
// two, so an upper half of 7 means 128 bytes. A shift of 64 or more would be undefined in C++ and
// yields size 0 instead.
void SetObject(fqw_hmc_obj_info* obj, uint64_t word, unsigned count_bits) {
    obj->max_cnt = static_cast<uint32_t>(fqw_get_field(word, 0, count_bits));
    const uint64_t shift = word >> 32;
    obj->size = shift < 64 ? uint64_t{1} << shift : 0;
}

// Doubles from 1 until n is reached: 5 gives 8, 8 stays 8, and 0 gives 1.
uint32_t PowerOfTwoAtLeast(uint32_t n) {
    uint32_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// The device's own function passes, and so do the ids from FQW_FIRST_VF_FPM_ID up to the limit. An
// id below that which isn't the device's own belongs to a different PF and is refused.
bool FnIdRefused(const fqw_sc_dev* dev, uint8_t hmc_fn_id) {
    return hmc_fn_id >= FQW_MAX_HMC_FN_ID ||
           (hmc_fn_id != dev->hmc_fn_id && hmc_fn_id < FQW_FIRST_VF_FPM_ID);
}

// The bytes the counts need, each type's running sum traced in the given line.
uint64_t TraceBytesNeeded(fqw_sc_dev* dev, const fqw_hmc_obj_info* obj, const char* line) {
    uint64_t bytes = 0;
    for (uint32_t type = 0; type < FQW_HMC_IW_MAX; ++type) {
        bytes += obj[type].cnt * obj[type].size;
        fqw_debug_print(dev, FQW_DEBUG_ENGINE, line, "fqw_config_fpm_values", type,
                        static_cast<unsigned long long>(bytes), obj[type].cnt,
                        static_cast<unsigned long long>(obj[type].size));
    }
    return bytes;
}

}  // namespace

fqw_vf_device* fqw_vf_dev_of(fqw_sc_dev* dev, uint8_t hmc_fn_id) {
    // Slots in vf_dev may be empty, hence the null test before the index is compared.
    for (fqw_vf_device* vf : dev->vf_dev)
        if (vf != nullptr && vf->pmf_index == hmc_fn_id) return vf;
    return nullptr;
}

// The device's own record is reached through a pointer, while a VF's record is embedded in its
// fqw_vf_device. Null means that no VF has this id, or that the device has no record yet, so
// callers must test the result.
fqw_hmc_info* fqw_hmc_info_of(fqw_sc_dev* dev, uint8_t hmc_fn_id) {
    if (hmc_fn_id == dev->hmc_fn_id) return dev->hmc_info;
    fqw_vf_device* vf = fqw_vf_dev_of(dev, hmc_fn_id);
    return vf == nullptr ? nullptr : &vf->hmc_info;
}

uint64_t fqw_hmc_bytes_needed(const fqw_hmc_obj_info* obj) {
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < FQW_HMC_IW_MAX; ++i) bytes += obj[i].cnt * obj[i].size;
    return bytes;
}

// ---- FPM query and commit --------------------------------------------------------------------

int32_t fqw_sc_parse_fpm_query_buf(uint64_t* buf, fqw_hmc_info* info, fqw_hmc_fpm_misc* misc) {
    fqw_hmc_obj_info* obj = info->hmc_obj;
    const uint64_t w0 = Word(buf, 0);
    info->first_sd_index = static_cast<uint16_t>(fqw_get_field(w0, 0, 14));
    misc->max_sds = static_cast<uint32_t>(fqw_get_field(w0, 32, 14));
    SetObject(&obj[0], Word(buf, 1), 19);
    SetObject(&obj[1], Word(buf, 2), 18);
    // Types 2 to 4 sit one word after their number, types 6 to 14 at their own number. Type 5 has
    // no word in this buffer; fqw_sc_init_iw_hmc gives it a fixed size and maximum.
    for (uint32_t type = 2; type <= 4; ++type) SetObject(&obj[type], Word(buf, type + 1), 32);
    for (uint32_t type = 6; type <= 14; ++type) SetObject(&obj[type], Word(buf, type), 32);
    // Words 8 and 10 carry a block size in the upper half, not a size exponent. The sizes
    // SetObject has just derived from those two words are therefore no use, and fqw_sc_init_iw_hmc
    // replaces them with fixed ones.
    misc->xf_block_size = static_cast<uint32_t>(Word(buf, 8) >> 32);
    misc->q1_block_size = static_cast<uint32_t>(Word(buf, 10) >> 32);
    const uint64_t w15 = Word(buf, 15);
    misc->max_ceqs = static_cast<uint32_t>(fqw_get_field(w15, 0, 8));
    misc->ht_multiplier = static_cast<uint32_t>(fqw_get_field(w15, 16, 4));
    misc->timer_bucket = static_cast<uint32_t>(fqw_get_field(w15, 32, 16));
    return FQW_SUCCESS;
}

int32_t fqw_sc_parse_fpm_commit_buf(uint64_t* buf, fqw_hmc_obj_info* info) {
    for (uint32_t type = 0; type < FQW_HMC_IW_MAX; ++type) {
        const uint64_t w = Word(buf, type);
        // The upper half is the base address in units of 512 bytes, so 3 means byte 1536.
        info[type].base = (w >> 32) * 512;
        // A zero count leaves the present one alone. This matters for TYPE5, which
        // fqw_sc_configure_iw_fpm commits as 0: its count isn't wiped when the buffer still holds
        // that 0.
        if (static_cast<uint32_t>(w) != 0) info[type].cnt = static_cast<uint32_t>(w);
    }
    return FQW_SUCCESS;
}

int32_t fqw_sc_init_iw_hmc(fqw_sc_dev* dev, uint8_t hmc_fn_id) {
    if (FnIdRefused(dev, hmc_fn_id)) return FQW_ERR_HMC_FN_ID;
    fqw_debug_print(dev, FQW_DEBUG_ENGINE, "hmc_fn_id %u, dev->hmc_fn_id %u\n", hmc_fn_id,
                    dev->hmc_fn_id);
    fqw_hmc_info* info = nullptr;
    uint64_t* query = nullptr;
    fqw_vf_device* vf = nullptr;
    // The device's own function uses the record and buffer already hanging off dev. For a VF both
    // come from its fqw_vf_device, and vf stays non-null, which selects the VF steps further down.
    if (hmc_fn_id == dev->hmc_fn_id) {
        info = dev->hmc_info;
        query = dev->fpm_query_buf;
    } else {
        vf = fqw_vf_dev_of(dev, hmc_fn_id);
        if (vf == nullptr) {
            fqw_debug_print(dev, FQW_DEBUG_ENGINE, "fqw_sc_init_iw_hmc: incorrect vf_dev\n");
            return FQW_ERR_BAD_PTR;
        }
        info = &vf->hmc_info;
        info->hmc_obj = vf->hmc_obj;
        fqw_debug_print(dev, FQW_DEBUG_ENGINE, "vf_dev %p, hmc_info %p, hmc_obj %p\n",
                        static_cast<void*>(vf), static_cast<void*>(info),
                        static_cast<void*>(info->hmc_obj));
        // The buffer is made once per VF slot and kept in dev, so a later initialisation of the
        // same slot finds it again. If the hook leaves va null, the null check below ends the
        // call.
        if (vf->fpm_query_buf == nullptr) {
            fqw_dma_mem& buf = dev->vf_fpm_query_buf[vf->iw_vf_idx];
            if (buf.va == nullptr) fqw_vf_fpm_buf_alloc_hook(dev, &buf);
            vf->fpm_query_buf = static_cast<uint64_t*>(buf.va);
            vf->fpm_query_buf_pa = buf.pa;
        }
        query = vf->fpm_query_buf;
    }
    // Without an HMC record or a query buffer there is nothing to fill.
    if (info == nullptr || info->hmc_obj == nullptr || query == nullptr) return FQW_ERR_BAD_PTR;
    info->hmc_fn_id = hmc_fn_id;
    // fqw_sc_configure_iw_fpm refuses a record without this signature, so this function has to run
    // before it.
    info->signature = FQW_HMC_SIGNATURE;
    int32_t status = FQW_SUCCESS;
    if (vf == nullptr) {
        fqw_dma_mem mem{query, dev->fpm_query_buf_pa, FQW_FPM_BUF_SIZE};
        status = fqw_sc_query_fpm_values(dev->cqp, 0, hmc_fn_id, &mem, true, 1);
    } else {
        status = fqw_vf_fpm_query_hook(dev, hmc_fn_id);
    }
    if (status != FQW_SUCCESS) return status;
    fqw_sc_parse_fpm_query_buf(query, info, &dev->hmc_fpm_misc);
    // max_sds counts from first_sd_index, while sd_cnt is an upper bound for indexes that start at
    // 0. With 100 SDs from index 4 it becomes 104. For the device's own function
    // fqw_config_fpm_values later replaces it.
    info->sd_table.sd_cnt = dev->hmc_fpm_misc.max_sds + info->first_sd_index;
    if (vf != nullptr) {
        // The commit answer is read from the buffer that held the query answer, so the query has
        // to be parsed before this point.
        fqw_vf_fpm_commit_hook(dev, hmc_fn_id);
        fqw_sc_parse_fpm_commit_buf(query, info->hmc_obj);
        const uint32_t entries = info->first_sd_index + info->sd_table.sd_cnt;
        // A VF gets its SD table here. The device's own table is allocated in
        // fqw_config_fpm_values, once the counts are settled.
        status = fqw_allocate_virt_mem(dev->hw, &info->sd_table.addr,
                                       entries * static_cast<uint32_t>(sizeof(fqw_hmc_sd_entry)));
        if (status != FQW_SUCCESS) return status;
        info->sd_table.sd_entry = static_cast<fqw_hmc_sd_entry*>(info->sd_table.addr.va);
        fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                        "TBD: Free SD table on VF reset once implemented in the client "
                        "interface!!!!");
    }
    fqw_hmc_obj_info* obj = info->hmc_obj;
    // These fixed values must come after the parsing above, which would overwrite the sizes.
    obj[FQW_HMC_IW_TYPE8].size = 4;
    obj[FQW_HMC_IW_TYPE10].size = 4;
    obj[FQW_HMC_IW_PBLE].size = 8;
    obj[FQW_HMC_IW_TYPE5].size = 8192;
    obj[FQW_HMC_IW_TYPE5].max_cnt = 1;
    return FQW_SUCCESS;
}

int32_t fqw_sc_configure_iw_fpm(fqw_sc_dev* dev, uint8_t hmc_fn_id) {
    if (FnIdRefused(dev, hmc_fn_id)) return FQW_ERR_HMC_FN_ID;
    fqw_hmc_info* info = fqw_hmc_info_of(dev, hmc_fn_id);
    if (info == nullptr || info->signature != FQW_HMC_SIGNATURE || info->hmc_obj == nullptr)
        return FQW_ERR_BAD_PTR;
    // The buffer takes one 64-bit count per type, at byte 8 * type. The engine's answer is then
    // parsed from the same buffer, which puts bases, and counts where they aren't zero, back into
    // hmc_obj.
    uint64_t* commit = dev->fpm_commit_buf;
    for (uint32_t type = 0; type < FQW_HMC_IW_MAX; ++type)
        fqw_set_64bit_val(commit, 8 * type, type == FQW_HMC_IW_TYPE5 ? 0 : info->hmc_obj[type].cnt);
    fqw_dma_mem mem{commit, dev->fpm_commit_buf_pa, FQW_FPM_BUF_SIZE};
    const bool own = hmc_fn_id == dev->hmc_fn_id;
    int32_t status = fqw_sc_commit_fpm_values(dev->cqp, 0, hmc_fn_id, &mem, true, own ? 1 : 2);
    if (status != FQW_SUCCESS) return status;
    fqw_sc_parse_fpm_commit_buf(commit, info->hmc_obj);
    fqw_debug_buf(dev, FQW_DEBUG_ENGINE, "COMMIT FPM BUFFER", commit, FQW_FPM_BUF_SIZE);
    return FQW_SUCCESS;
}

// Starts from the largest useful counts and shrinks them until the objects fit in the SDs the
// function has, then commits the result and allocates the SD table. Needs dev->hmc_info with its
// object array, the FPM buffers and a working CQP.
int32_t fqw_config_fpm_values(fqw_sc_dev* dev, uint32_t qp_count) {
    dev->hmc_fpm_misc.signature = FQW_HMC_SIGNATURE;
    int32_t status = fqw_sc_init_iw_hmc(dev, dev->hmc_fn_id);
    if (status != FQW_SUCCESS) return status;
    fqw_hmc_info* info = dev->hmc_info;
    fqw_hmc_obj_info* obj = info->hmc_obj;
    const fqw_hmc_fpm_misc& misc = dev->hmc_fpm_misc;
    uint64_t bytes = fqw_hmc_bytes_needed(obj);
    fqw_debug_print(
        dev, FQW_DEBUG_ENGINE, "%s: FW initial max sd_count[%08lld] first_sd_index[%04d]\n",
        "fqw_config_fpm_values", static_cast<long long>(bytes / kSdSpan + 1), info->first_sd_index);
    // obj[1] and obj[4] are derived in the loop from their maximum, so the counts start there.
    for (uint32_t type = 0; type < FQW_HMC_IW_MAX; ++type) obj[type].cnt = obj[type].max_cnt;
    fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s: dbgmarker var sd count %d where max sd is %d\n",
                    "fqw_config_fpm_values", info->sd_table.sd_cnt, misc.max_sds);

    // Never asks for more QPs than the function supports.
    uint32_t qp_wanted = qp_count < obj[FQW_HMC_IW_QP].cnt ? qp_count : obj[FQW_HMC_IW_QP].cnt;
    uint32_t mr_wanted = FQW_MR_WANTED;
    uint32_t pble_wanted = FQW_PBLE_WANTED;
    for (;;) {
        // Only obj[3] needs the rounding: with 100 QPs and a multiplier of 4 it gets 128 * 4 = 512
        // entries.
        const uint32_t pow2 = PowerOfTwoAtLeast(qp_wanted);
        obj[0].cnt = qp_wanted;
        obj[1].cnt = obj[1].cnt < 2 * qp_wanted ? obj[1].cnt : 2 * qp_wanted;
        obj[2].cnt = 0;
        obj[3].cnt = pow2 * misc.ht_multiplier;
        obj[4].cnt = obj[4].max_cnt;
        obj[5].cnt = 1;
        obj[5].max_cnt = 1;
        obj[6].cnt = mr_wanted;
        obj[7].cnt = 2 * qp_wanted;
        // These two counts are numbers of blocks, derived from obj[7] and obj[9]; a block size of
        // 0 would otherwise divide by zero.
        obj[8].cnt = misc.xf_block_size == 0 ? 0 : obj[7].cnt / misc.xf_block_size;
        obj[9].cnt = 32 * qp_wanted;
        obj[10].cnt = misc.q1_block_size == 0 ? 0 : obj[9].cnt / misc.q1_block_size;
        // One set of timer buckets for each started group of 512 QPs, and one more at exact
        // multiples: 100 QPs give 1 set, 1024 give 3.
        obj[11].cnt = misc.timer_bucket * ((qp_wanted >> 9) + 1);
        obj[12].cnt = 0;
        obj[13].cnt = 0;
        obj[14].cnt = pble_wanted;
        fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                        "%s: dbgmarker  powerof2round[x%04X] hteactual[x%04X]\n",
                        "fqw_config_fpm_values", pow2, qp_wanted * misc.ht_multiplier);
        bytes = TraceBytesNeeded(dev, obj,
                                 "%s: i[%04d] bytes_needed[x%08llX] cnt[x%04X] size[x%08llX]\n");
        // Counts whole spans plus one, so a partly used last span is covered. Two and a half spans
        // give 3, and exactly two give 3 as well.
        const uint64_t sds = bytes / kSdSpan + 1;
        fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                        "%s: calculated sd_count[%08lld] first_sd_index[%04d]\n",
                        "fqw_config_fpm_values", static_cast<long long>(sds + FQW_SD_SPARE),
                        info->first_sd_index);
        // Fits only if FQW_SD_SPARE further SDs would remain within the limit.
        if (sds + FQW_SD_SPARE <= misc.max_sds) break;
        bool reduced = false;
        if (qp_wanted > qp_count) {
            qp_wanted -= qp_count;
            reduced = true;
        }
        // Each pass takes off a step that scales with qp_count: for 64 QPs, 640 MRs and 64000
        // PBLEs. The strict comparison keeps the result above zero and the unsigned subtraction
        // from wrapping.
        if (mr_wanted > 10 * qp_count) {
            mr_wanted -= 10 * qp_count;
            reduced = true;
        }
        if (pble_wanted > 1000 * qp_count) {
            pble_wanted -= 1000 * qp_count;
            reduced = true;
        }
        // Nothing can shrink any more: the objects do not fit in the SDs the function has.
        if (!reduced) {
            fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                            "%s: the objects need %llu SDs, the function has %u\n",
                            "fqw_config_fpm_values",
                            static_cast<unsigned long long>(sds + FQW_SD_SPARE), misc.max_sds);
            return FQW_ERR_SIZE;
        }
    }

    status = fqw_sc_configure_iw_fpm(dev, dev->hmc_fn_id);
    if (status != FQW_SUCCESS) {
        fqw_debug_print(dev, FQW_DEBUG_ENGINE, "configure_iw_fpm returned error_cde[x%08X]\n",
                        fqw_rd32(dev->hw, FQW_PFPE_CQPERRCODES));
        return status;
    }
    // The commit may have changed the counts, so the memory needed is summed again before the
    // table is sized.
    bytes =
        TraceBytesNeeded(dev, obj, "%s i[%04d] bytes_needed[x%08llX] cnt[x%04X] size[x%08llX]\n");
    info->sd_table.sd_cnt = static_cast<uint32_t>(bytes / kSdSpan + 1);
    // The array is larger than sd_cnt, leaving room for the offset of the first SD. With five full
    // spans and first_sd_index 4, sd_cnt is 6 and the array has 11 entries.
    const uint64_t entries = bytes / kSdSpan + info->first_sd_index + 2;
    status = fqw_allocate_virt_mem(dev->hw, &info->sd_table.addr,
                                   static_cast<uint32_t>(entries * sizeof(fqw_hmc_sd_entry)));
    if (status != FQW_SUCCESS) {
        fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                        "%s: failed to allocate memory for sd_entry buffer\n",
                        "fqw_config_fpm_values");
        return status;
    }
    info->sd_table.sd_entry = static_cast<fqw_hmc_sd_entry*>(info->sd_table.addr.va);
    return FQW_SUCCESS;
}

int32_t fqw_pf_init_vfhmc(fqw_sc_dev* dev, uint8_t vf_hmc_fn_id, const uint32_t* counts) {
    if (vf_hmc_fn_id < FQW_FIRST_VF_FPM_ID || vf_hmc_fn_id >= FQW_MAX_HMC_FN_ID + 1) {
        fqw_debug_print(dev, FQW_DEBUG_ENGINE, "fqw_pf_init_vfhmc: invalid vf_hmc_fn_id  0x%x\n",
                        vf_hmc_fn_id);
        return FQW_ERR_HMC_FN_ID;
    }
    int32_t status = fqw_sc_init_iw_hmc(dev, vf_hmc_fn_id);
    if (status != FQW_SUCCESS) return status;
    fqw_hmc_info* info = fqw_hmc_info_of(dev, vf_hmc_fn_id);
    if (info == nullptr) return FQW_ERR_BAD_PTR;
    // Runs after the initialisation, whose commit parsing may itself set counts. A null counts
    // selects each type's maximum; otherwise the array must hold FQW_HMC_IW_MAX values.
    for (uint32_t type = 0; type < FQW_HMC_IW_MAX; ++type)
        info->hmc_obj[type].cnt = counts != nullptr ? counts[type] : info->hmc_obj[type].max_cnt;
    return FQW_SUCCESS;
}

// ---- Invalidation and SD entries ---------------------------------------------------------------

void fqw_invalidate_pf_pd(fqw_hw* hw, uint32_t sd_index, uint32_t pd_field) {
    // Packs the SD index into the low bits, sets bit 15 and puts the PD field at bit 16: SD 3 with
    // PD 5 writes 0x58003.
    fqw_wr32(hw, FQW_PFHMC_PDINV, sd_index | 0x8000 | pd_field << 16);
}

void fqw_invalidate_vf_pd(fqw_hw* hw, uint8_t hmc_fn_id, uint32_t sd_index, uint32_t pd_field) {
    // Each function id has its own register, four bytes apart. Bit 15 isn't set here, so SD 3 with
    // PD 5 writes 0x50003.
    fqw_wr32(hw, FQW_GLHMC_VFPDINV + 4 * hmc_fn_id, pd_field << 16 | sd_index);
}

void fqw_fill_sd_set_entry(uint64_t pa, uint32_t sd_index, uint32_t type,
                           fqw_update_sd_entry* entry) {
    entry->cmd = sd_index | 0x80008000u;
    entry->reserved = 0;
    // The flags share the word with the address, so pa must have its low 12 bits clear. Bit 0
    // marks the entry as present and bit 1 as direct: a direct SD at 0x200000 gives 0x200803.
    entry->data = pa | 0x800 | (type == FQW_SD_TYPE_DIRECT ? 2 : 0) | 1;
}

void fqw_fill_sd_clear_entry(uint32_t sd_index, uint32_t type, fqw_update_sd_entry* entry) {
    entry->cmd = sd_index | 0x80008000u;
    entry->reserved = 0;
    // Same layout without address and without bit 0: 0x802 for a direct SD, 0x800 for a paged one.
    entry->data = 0x800 | (type == FQW_SD_TYPE_DIRECT ? 2 : 0);
}

// Makes the memory behind one SD unless the SD is already valid. It doesn't set valid itself: the
// caller does so once the PDs are in place, and uses the flag until then to recognise an SD it has
// just made.
int32_t fqw_add_sd_table_entry(fqw_hw* hw, fqw_hmc_info* hmc_info, uint32_t sd_index, uint32_t type,
                               uint64_t direct_mode_sz) {
    fqw_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[sd_index];
    if (!sd.valid) {
        const bool paged = type == FQW_SD_TYPE_PAGED;
        fqw_dma_mem page{};
        // A direct SD gets its whole backing memory here. A paged one gets a single page for its
        // PD words, and the backing pages follow in fqw_add_pd_table_entry.
        int32_t status = fqw_allocate_dma_mem(hw, &page, paged ? kPage : direct_mode_sz, kPage);
        if (status != FQW_SUCCESS) return status;
        if (paged) {
            status = fqw_allocate_virt_mem(
                hw, &sd.pd_entry_virt_mem,
                static_cast<uint32_t>(sizeof(fqw_hmc_pd_entry) * FQW_HMC_PD_CNT_IN_SD));
            if (status != FQW_SUCCESS) {
                // The page isn't recorded in the SD yet, so it has to be given back here or it
                // would be lost.
                fqw_free_dma_mem(hw, &page);
                return status;
            }
            sd.pd_entry = static_cast<fqw_hmc_pd_entry*>(sd.pd_entry_virt_mem.va);
            sd.pd_page = page;
        } else {
            sd.bp = page;
            sd.sd_pd_index = sd_index;
        }
        sd.entry_type = type;
        ++hmc_info->sd_table.ref_cnt;
    }
    // Counted on each call, also for an SD that already existed, so fqw_prep_remove_sd_bp can tell
    // when its last user is gone. Paged SDs are tracked by pd_ref_cnt instead.
    if (sd.entry_type == FQW_SD_TYPE_DIRECT) ++sd.bp_ref_cnt;
    return FQW_SUCCESS;
}

int32_t fqw_add_pd_table_entry(fqw_hw* hw, fqw_hmc_info* hmc_info, uint32_t pd_index,
                               fqw_dma_mem* rsrc_pg) {
    const uint32_t sd_index = pd_index / FQW_HMC_PD_CNT_IN_SD;
    if (sd_index >= hmc_info->sd_table.sd_cnt) return FQW_ERR_PD_INDEX;
    fqw_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[sd_index];
    // A direct SD has no PDs, so there is nothing to add and the call succeeds.
    if (sd.entry_type != FQW_SD_TYPE_PAGED) return FQW_SUCCESS;
    if (sd.pd_entry == nullptr) return FQW_ERR_PD_INDEX;
    const uint32_t rel = pd_index % FQW_HMC_PD_CNT_IN_SD;
    fqw_hmc_pd_entry& pd = sd.pd_entry[rel];
    if (!pd.valid) {
        // A page handed in by the caller is only borrowed. rsrc_pg records this, so that
        // fqw_remove_pd_bp doesn't free it.
        if (rsrc_pg != nullptr) {
            pd.bp = *rsrc_pg;
            pd.rsrc_pg = 1;
        } else {
            const int32_t status = fqw_allocate_dma_mem(hw, &pd.bp, kPage, kPage);
            if (status != FQW_SUCCESS) return status;
            pd.rsrc_pg = 0;
        }
        pd.pd_index = pd_index;
        pd.entry_type = FQW_SD_TYPE_PAGED;
        // This is the word the engine reads: the page address with bit 0 as the valid flag. It is
        // written before the invalidation below, so that a fresh fetch finds the new value.
        fqw_set_64bit_val(sd.pd_page.va, 8 * rel, pd.bp.pa | 1);
        pd.sd_index = sd_index;
        pd.valid = 1;
        ++sd.pd_ref_cnt;
        // The function id picks the register. Ids below FQW_FIRST_VF_FPM_ID use the PF one; others
        // use their VF register, except when the record belongs to the function that hw itself
        // stands for.
        if (hmc_info->hmc_fn_id < FQW_FIRST_VF_FPM_ID)
            fqw_invalidate_pf_pd(hw, sd_index, rel);
        else if (hw->hmc_fn_id != hmc_info->hmc_fn_id)
            fqw_invalidate_vf_pd(hw, hmc_info->hmc_fn_id, sd_index, rel);
    }
    // Ranges that meet within one page share its PD, and each adds a reference.
    ++pd.ref_cnt;
    return FQW_SUCCESS;
}

int32_t fqw_remove_pd_bp(fqw_hw* hw, fqw_hmc_info* hmc_info, uint32_t pd_index, bool is_pf) {
    const uint32_t sd_index = pd_index / FQW_HMC_PD_CNT_IN_SD;
    if (sd_index >= hmc_info->sd_table.sd_cnt) return FQW_ERR_PD_INDEX;
    fqw_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[sd_index];
    if (sd.entry_type != FQW_SD_TYPE_PAGED) return FQW_ERR_SD_TYPE;
    if (sd.pd_entry == nullptr) return FQW_ERR_PD_INDEX;
    const uint32_t rel = pd_index % FQW_HMC_PD_CNT_IN_SD;
    fqw_hmc_pd_entry& pd = sd.pd_entry[rel];
    // Only the last reference goes on to tear the PD down. The tests for zero keep the unsigned
    // counters from wrapping.
    if (pd.ref_cnt > 0) --pd.ref_cnt;
    if (pd.ref_cnt > 0) return FQW_SUCCESS;
    pd.valid = 0;
    if (sd.pd_ref_cnt > 0) --sd.pd_ref_cnt;
    // The engine's view goes first: the word is cleared and the cached copy invalidated before the
    // page is freed. In the other order the engine could reach memory that has been handed back.
    fqw_set_64bit_val(sd.pd_page.va, 8 * rel, 0);
    if (is_pf)
        fqw_invalidate_pf_pd(hw, sd_index, pd_index);
    else
        fqw_invalidate_vf_pd(hw, hmc_info->hmc_fn_id, sd_index, pd_index);
    if (!pd.rsrc_pg) fqw_free_dma_mem(hw, &pd.bp);
    // With its last PD gone, the SD loses its entry array. The SD stays valid, so code that walks
    // PDs must test pd_entry for null, as fqw_sc_del_hmc_obj does.
    if (sd.pd_ref_cnt == 0) {
        fqw_free_virt_mem(hw, &sd.pd_entry_virt_mem);
        sd.pd_entry = nullptr;
    }
    return FQW_SUCCESS;
}

// Drops one reference to a direct SD. FQW_ERR_IN_USE means that others still use it, and the
// deletion then simply leaves that SD out. On success the SD is only marked invalid;
// fqw_finish_del_sd_reg frees its memory.
int32_t fqw_prep_remove_sd_bp(fqw_hmc_info* hmc_info, uint32_t sd_index) {
    fqw_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[sd_index];
    if (sd.bp_ref_cnt > 0) --sd.bp_ref_cnt;
    if (sd.bp_ref_cnt > 0) return FQW_ERR_IN_USE;
    if (hmc_info->sd_table.ref_cnt > 0) --hmc_info->sd_table.ref_cnt;
    sd.valid = 0;
    return FQW_SUCCESS;
}

int32_t fqw_prep_remove_pd_page(fqw_hmc_info* hmc_info, uint32_t sd_index) {
    fqw_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[sd_index];
    // A paged SD can go only when its PDs are gone, which is why a deletion removes the PDs first.
    if (sd.pd_ref_cnt > 0) return FQW_ERR_IN_USE;
    sd.valid = 0;
    if (hmc_info->sd_table.ref_cnt > 0) --hmc_info->sd_table.ref_cnt;
    return FQW_SUCCESS;
}

// ---- Programming SDs -------------------------------------------------------------------------

int32_t fqw_hmc_sd_one(fqw_sc_dev* dev, uint8_t hmc_fn_id, uint64_t pa, uint32_t sd_index,
                       uint32_t type, bool setsd) {
    fqw_update_sds_info info{};
    info.cnt = 1;
    info.hmc_fn_id = hmc_fn_id;
    if (setsd)
        fqw_fill_sd_set_entry(pa, sd_index, type, &info.entry[0]);
    else
        fqw_fill_sd_clear_entry(sd_index, type, &info.entry[0]);
    return dev->cqp->process_cqp_sds(dev, &info);
}

int32_t fqw_hmc_sd_grp(fqw_sc_dev* dev, fqw_hmc_info* hmc_info, uint32_t sd_index, uint32_t sd_cnt,
                       bool setsd) {
    fqw_update_sds_info info{};
    info.hmc_fn_id = hmc_info->hmc_fn_id;
    for (uint32_t i = sd_index; i < sd_index + sd_cnt; ++i) {
        const fqw_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[i];
        // Setting picks the valid SDs and clearing the invalid ones, so callers must update the
        // valid flags first: creation sets them, and the two prep functions clear them.
        if ((sd.valid != 0) != setsd) continue;
        if (setsd)
            fqw_fill_sd_set_entry(sd.entry_type == FQW_SD_TYPE_PAGED ? sd.pd_page.pa : sd.bp.pa, i,
                                  sd.entry_type, &info.entry[info.cnt]);
        else
            fqw_fill_sd_clear_entry(i, sd.entry_type, &info.entry[info.cnt]);
        // A full batch is sent at once and the array reused. Were the limit 3, seven matching SDs
        // would go out as 3, 3 and 1. A failure stops the run, and batches sent before it stay
        // programmed.
        if (++info.cnt == FQW_MAX_SD_ENTRIES) {
            const int32_t status = dev->cqp->process_cqp_sds(dev, &info);
            if (status != FQW_SUCCESS) {
                fqw_debug_print(dev, FQW_DEBUG_ENGINE, "fqw_hmc_sd_grp: sd_programming failed\n");
                return status;
            }
            info.cnt = 0;
        }
    }
    // Nothing matched, or the last full batch took everything, so no empty command is sent.
    if (info.cnt == 0) return FQW_SUCCESS;
    const int32_t status = dev->cqp->process_cqp_sds(dev, &info);
    if (status != FQW_SUCCESS)
        fqw_debug_print(dev, FQW_DEBUG_ENGINE, "fqw_hmc_sd_grp: sd_programming failed\n");
    return status;
}

// ---- Object ranges ---------------------------------------------------------------------------

namespace {

int32_t CheckRange(fqw_sc_dev* dev, fqw_hmc_info* hmc_info, uint32_t type, uint32_t start,
                   uint32_t count, bool deleting) {
    const uint32_t cnt = hmc_info->hmc_obj[type].cnt;
    if (start >= cnt) {
        if (deleting)
            fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                            "%s: error start_idx[%04d]  >= [type %04d].cnt[%04d]\n",
                            "fqw_sc_del_hmc_obj", start, type, cnt);
        return FQW_ERR_OBJ_INDEX;
    }
    // Widened to 64 bits so that a large count can't wrap past the check. With 100 objects, start
    // 90 and count 10 pass, while count 11 is refused.
    if (uint64_t{start} + count > cnt) {
        if (deleting)
            fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                            "%s: error start_idx[%04d] + count %04d  >= [type %04d].cnt[%04d]\n",
                            "fqw_sc_del_hmc_obj", start, count, type, cnt);
        else
            fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                            "%s: error type %u, start = %u, req cnt %u, cnt = %u\n",
                            "fqw_sc_create_hmc_obj", type, start, count, cnt);
        return FQW_ERR_OBJ_COUNT;
    }
    return FQW_SUCCESS;
}

// The bytes of an object range in the function's HMC space.
void RangeBytes(const fqw_hmc_obj_info& obj, uint32_t start, uint32_t count, uint64_t* first,
                uint64_t* last) {
    *first = obj.base + obj.size * start;
    *last = *first + obj.size * count - 1;
}

// The PDs of [pd_first, pd_last] that lie in SD j.
void PdsInSd(uint32_t j, uint64_t pd_first, uint64_t pd_last, uint64_t* lo, uint64_t* hi) {
    // The first PD number of SD j. The result is the overlap of this SD's PDs with the requested
    // range, so the first and last SD of a range may be covered only in part.
    const uint64_t first = j * uint64_t{FQW_HMC_PD_CNT_IN_SD};
    *lo = first > pd_first ? first : pd_first;
    *hi = first + FQW_HMC_PD_CNT_IN_SD - 1 < pd_last ? first + FQW_HMC_PD_CNT_IN_SD - 1 : pd_last;
}

// Gives back the SDs (and their PDs) that a failed create made, last first; they were never
// programmed into the engine.
void UndoCreate(fqw_sc_dev* dev, fqw_hmc_create_obj_info* info, uint32_t sd_first, uint32_t sd_end,
                uint64_t pd_first, uint64_t pd_last, bool add_pds) {
    fqw_hmc_info* hmc_info = info->hmc_info;
    for (uint32_t j = sd_end; j-- > sd_first;) {
        fqw_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[j];
        if (sd.entry_type == FQW_SD_TYPE_PAGED && add_pds) {
            uint64_t lo = 0, hi = 0;
            PdsInSd(j, pd_first, pd_last, &lo, &hi);
            // Counts down from hi to lo inclusive, and ends properly even when lo is 0: for 5 to 7
            // it visits 7, 6, 5.
            for (uint64_t pd = hi + 1; pd-- > lo;)
                if (sd.pd_entry != nullptr && sd.pd_entry[pd % FQW_HMC_PD_CNT_IN_SD].valid)
                    fqw_remove_pd_bp(dev->hw, hmc_info, static_cast<uint32_t>(pd), true);
        }
        // sd_indexes lists the SDs this create made. Others existed before and keep their memory;
        // they lose only the reference taken by this call.
        bool listed = false;
        for (uint32_t k = 0; k < info->add_sd_cnt; ++k)
            if (hmc_info->sd_indexes[k] == j) listed = true;
        if (sd.entry_type == FQW_SD_TYPE_DIRECT && sd.bp_ref_cnt > 0) --sd.bp_ref_cnt;
        if (!listed) continue;
        sd.valid = 0;
        if (hmc_info->sd_table.ref_cnt > 0) --hmc_info->sd_table.ref_cnt;
        if (sd.entry_type == FQW_SD_TYPE_PAGED) {
            if (sd.pd_entry != nullptr) fqw_free_virt_mem(dev->hw, &sd.pd_entry_virt_mem);
            sd.pd_entry = nullptr;
            fqw_free_dma_mem(dev->hw, &sd.pd_page);
        } else {
            sd.bp_ref_cnt = 0;
            fqw_free_dma_mem(dev->hw, &sd.bp);
        }
    }
    info->add_sd_cnt = 0;
}

}  // namespace

int32_t fqw_sc_create_hmc_obj(fqw_sc_dev* dev, fqw_hmc_create_obj_info* info) {
    fqw_hmc_info* hmc_info = info->hmc_info;
    int32_t status =
        CheckRange(dev, hmc_info, info->rsrc_type, info->start_idx, info->count, false);
    if (status != FQW_SUCCESS) return status;
    // A VF doesn't touch the SD table here; it sends the request over the virtual channel.
    if (!info->is_pf)
        return fqw_vchnl_vf_add_hmc_objs(dev, info->rsrc_type, info->start_idx, info->count);
    uint64_t first = 0, last = 0;
    RangeBytes(hmc_info->hmc_obj[info->rsrc_type], info->start_idx, info->count, &first, &last);
    const uint32_t sd_first = static_cast<uint32_t>(first / kSdSpan);
    const uint32_t sd_last = static_cast<uint32_t>(last / kSdSpan);
    if (sd_first >= hmc_info->sd_table.sd_cnt || sd_last >= hmc_info->sd_table.sd_cnt)
        return FQW_ERR_SD_INDEX;
    const uint64_t pd_first = first / kPage;
    const uint64_t pd_last = last / kPage;
    // PDs are added here only for the device's own record and not for PBLEs. In the other cases
    // this function makes just the SDs.
    const bool add_pds = hmc_info == dev->hmc_info && info->rsrc_type != FQW_HMC_IW_PBLE;
    info->add_sd_cnt = 0;
    for (uint32_t j = sd_first; j <= sd_last; ++j) {
        status = fqw_add_sd_table_entry(dev->hw, hmc_info, j, info->entry_type, kSdSpan);
        if (status != FQW_SUCCESS) {
            UndoCreate(dev, info, sd_first, j, pd_first, pd_last, add_pds);
            return status;
        }
        fqw_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[j];
        if (sd.entry_type == FQW_SD_TYPE_PAGED && add_pds) {
            uint64_t lo = 0, hi = 0;
            PdsInSd(j, pd_first, pd_last, &lo, &hi);
            for (uint64_t pd = lo; pd <= hi; ++pd) {
                status =
                    fqw_add_pd_table_entry(dev->hw, hmc_info, static_cast<uint32_t>(pd), nullptr);
                if (status == FQW_SUCCESS) continue;
                // Takes back the PDs already added in this SD, from the one before the failure
                // down to lo.
                for (uint64_t back = pd; back-- > lo;)
                    fqw_remove_pd_bp(dev->hw, hmc_info, static_cast<uint32_t>(back), true);
                // An SD made in this pass isn't listed yet. Listing it and marking it valid lets
                // UndoCreate release it together with the earlier ones.
                if (!sd.valid) {
                    hmc_info->sd_indexes[info->add_sd_cnt++] = static_cast<uint16_t>(j);
                    sd.valid = 1;
                }
                // The PDs of SD j are already gone, so the range ends at lo - 1 and the undo finds
                // none left there. If j is the first SD, no earlier one has PDs to remove and the
                // PD step is switched off.
                UndoCreate(dev, info, sd_first, j + 1, pd_first, lo == 0 ? 0 : lo - 1,
                           add_pds && j > sd_first);
                return status;
            }
        }
        // Still invalid means that fqw_add_sd_table_entry has just made it. Only such SDs are
        // listed for programming; one that was valid before is already known to the engine.
        if (!sd.valid) {
            hmc_info->sd_indexes[info->add_sd_cnt++] = static_cast<uint16_t>(j);
            sd.valid = 1;
        }
    }
    return fqw_finish_sd_reg(dev, info);
}

int32_t fqw_finish_sd_reg(fqw_sc_dev* dev, fqw_hmc_create_obj_info* info) {
    int32_t status =
        CheckRange(dev, info->hmc_info, info->rsrc_type, info->start_idx, info->count, false);
    // When the range lies wholly in SDs that existed before, there is nothing to program and the
    // call succeeds.
    if (status != FQW_SUCCESS || info->add_sd_cnt == 0) return status;
    return fqw_hmc_sd_grp(dev, info->hmc_info, info->hmc_info->sd_indexes[0], info->add_sd_cnt,
                          true);
}

int32_t fqw_sc_del_hmc_obj(fqw_sc_dev* dev, fqw_hmc_del_obj_info* info) {
    fqw_hmc_info* hmc_info = info->hmc_info;
    int32_t status = CheckRange(dev, hmc_info, info->rsrc_type, info->start_idx, info->count, true);
    if (status != FQW_SUCCESS) return status;
    if (!info->is_pf) {
        status = fqw_vchnl_vf_del_hmc_obj(dev, info->rsrc_type, info->start_idx, info->count);
        // For other types the VF's work ends with the channel request. PBLE ranges go on, so that
        // the local PDs and SDs are released too.
        if (info->rsrc_type != FQW_HMC_IW_PBLE) return status;
    }
    uint64_t first = 0, last = 0;
    RangeBytes(hmc_info->hmc_obj[info->rsrc_type], info->start_idx, info->count, &first, &last);
    for (uint64_t pd = first / kPage; pd <= last / kPage; ++pd) {
        const uint32_t sd_index = static_cast<uint32_t>(pd / FQW_HMC_PD_CNT_IN_SD);
        if (sd_index >= hmc_info->sd_table.sd_cnt) break;
        const fqw_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[sd_index];
        // Direct SDs, SDs whose entry array is already freed and PDs that were never added have
        // nothing to remove.
        if (sd.entry_type != FQW_SD_TYPE_PAGED || sd.pd_entry == nullptr ||
            !sd.pd_entry[pd % FQW_HMC_PD_CNT_IN_SD].valid)
            continue;
        status = fqw_remove_pd_bp(dev->hw, hmc_info, static_cast<uint32_t>(pd), info->is_pf != 0);
        if (status != FQW_SUCCESS) {
            fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s: error\n", "fqw_sc_del_hmc_obj");
            return status;
        }
    }
    const uint32_t sd_first = static_cast<uint32_t>(first / kSdSpan);
    const uint32_t sd_last = static_cast<uint32_t>(last / kSdSpan);
    if (sd_first >= hmc_info->sd_table.sd_cnt || sd_last >= hmc_info->sd_table.sd_cnt) {
        fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s: error invalid sd_idx\n", "fqw_sc_del_hmc_obj");
        return FQW_ERR_SD_INDEX;
    }
    info->del_sd_cnt = 0;
    for (uint32_t j = sd_first; j <= sd_last; ++j) {
        fqw_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[j];
        if (!sd.valid) continue;
        const int32_t prep = sd.entry_type == FQW_SD_TYPE_PAGED
                                 ? fqw_prep_remove_pd_page(hmc_info, j)
                                 : fqw_prep_remove_sd_bp(hmc_info, j);
        // An SD still used by another range is refused by the prep call and left out of the list.
        // That is normal at the edges of a range and isn't treated as an error.
        if (prep == FQW_SUCCESS)
            hmc_info->sd_indexes[info->del_sd_cnt++] = static_cast<uint16_t>(j);
    }
    return fqw_finish_del_sd_reg(dev, info, false);
}

int32_t fqw_finish_del_sd_reg(fqw_sc_dev* dev, fqw_hmc_del_obj_info* info, bool) {
    fqw_hmc_info* hmc_info = info->hmc_info;
    int32_t status = FQW_SUCCESS;
    // The SDs are cleared in the engine before their memory is freed below. Without is_pf this
    // step is skipped and only the local memory is released.
    if (info->is_pf && info->del_sd_cnt != 0) {
        status = fqw_hmc_sd_grp(dev, hmc_info, hmc_info->sd_indexes[0], info->del_sd_cnt, false);
        if (status != FQW_SUCCESS) {
            fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s: error cqp sd sd_grp\n",
                            "fqw_finish_del_sd_reg");
            // The engine may still hold these SDs: their pages stay where it can reach them.
            return status;
        }
    }
    for (uint32_t k = 0; k < info->del_sd_cnt; ++k) {
        fqw_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[hmc_info->sd_indexes[k]];
        // Usually fqw_remove_pd_bp has freed the array along with the last PD; this catches an SD
        // that never had one.
        if (sd.entry_type == FQW_SD_TYPE_PAGED && sd.pd_entry != nullptr) {
            fqw_free_virt_mem(dev->hw, &sd.pd_entry_virt_mem);
            sd.pd_entry = nullptr;
        }
        // The SD type tells which page it owns: the page of PD words for a paged SD, the backing
        // memory for a direct one. A failed free is logged and the loop goes on to the next SD.
        fqw_dma_mem& page = sd.entry_type == FQW_SD_TYPE_PAGED ? sd.pd_page : sd.bp;
        status = fqw_free_dma_mem(dev->hw, &page);
        if (status != FQW_SUCCESS)
            fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s: error cqp sd mem\n",
                            "fqw_finish_del_sd_reg");
    }
    return status;
}

// The entries fill the fields by position, so their order must follow the declaration of
// fqw_hmc_ops. The last two slots are null and can't be called.
const fqw_hmc_ops fqw_hmc_ops_table = {
    fqw_sc_init_iw_hmc,
    fqw_sc_parse_fpm_query_buf,
    fqw_sc_configure_iw_fpm,
    fqw_sc_parse_fpm_commit_buf,
    fqw_sc_pf_hmc_init_pble,
    fqw_sc_pf_hmc_alloc_pble,
    fqw_sc_pfvf_hmc_free_pble,
    fqw_sc_pf_hmc_del_pble_objects,
    fqw_sc_pf_hmc_pble_get_va,
    fqw_sc_pf_hmc_pble_get_first_fpm_idx,
    fqw_sc_create_hmc_obj,
    fqw_sc_del_hmc_obj,
    nullptr,
    nullptr,
};
