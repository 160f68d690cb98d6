// The RDMA engine's PBLE chunks (fqw_pble.h).
#include "chipcode/fqw/fqw_pble.h"

#include <initializer_list>

#include "chipcode/fqw/fqw_hmc.h"
#include "chipcode/fqw/fqw_osdep.h"
#include "chipcode/fqw/fqw_vchnl.h"
#include "pax/src/paxdebug.h"

namespace {

constexpr uint64_t kSdSpan = FQW_HMC_DIRECT_BP_SIZE;
constexpr uint32_t kPage = FQW_HMC_PAGED_BP_SIZE;

bool DeviceOk(fqw_sc_dev* dev, const char* routine) {
    if (dev != nullptr && dev->dev_uk.signature == FQW_DEV_SIGNATURE) return true;
    PaxPrintDebugMessage(FQW_DEBUG_ENGINE, "%s: %s: bad dev ptr\n", routine, routine);
    return false;
}

fqw_chunk_type_info* TypeInfo(fqw_sc_dev* dev, uint32_t type) {
    if (dev->pble_info == nullptr || type >= FQW_PBLE_CHUNK_TYPES) return nullptr;
    return &dev->pble_info->type_info[type];
}

// The SD indexes of the PBLE region of an HMC, clamped to its SD table.
void PbleSds(const fqw_hmc_info* info, uint32_t* first, uint32_t* end) {
    const fqw_hmc_obj_info& obj = info->hmc_obj[FQW_HMC_IW_PBLE];
    *first = static_cast<uint32_t>(obj.base / kSdSpan);
    *end =
        obj.cnt == 0 ? *first : static_cast<uint32_t>((obj.base + obj.cnt * 8 - 1) / kSdSpan) + 1;
    if (*end > info->sd_table.sd_cnt) *end = info->sd_table.sd_cnt;
}

// Chunks a backing page provides, from the PBLE address on.
uint32_t ChunksIn(uint32_t type, bool direct, uint64_t address) {
    if (direct) {
        const uint64_t offset = address % kSdSpan;
        return static_cast<uint32_t>(type == FQW_CHUNK_4K ? 512 - offset / kPage
                                                          : 8192 - offset / 256);
    }
    return type == FQW_CHUNK_4K ? 1 : static_cast<uint32_t>(16 - (address % kPage) / 256);
}

// Where the next chunk to back begins: its HMC address, SD and PD; false beyond the SD table.
bool NextPage(const fqw_hmc_info* info, const fqw_chunk_type_info* ti, uint64_t* address,
              uint32_t* sd_index, uint32_t* pd_index) {
    const uint64_t next =
        static_cast<uint64_t>(ti->last_added_chunk + 1) * ti->chunk_size + ti->first_fpm_idx;
    *address = info->hmc_obj[FQW_HMC_IW_PBLE].base + 8 * next;
    *sd_index = static_cast<uint32_t>(*address / kSdSpan);
    *pd_index = static_cast<uint32_t>(*address / kPage);
    return *sd_index < info->sd_table.sd_cnt;
}

void RecordChunks(fqw_chunk_type_info* ti, uint64_t va, uint32_t count) {
    for (uint32_t k = 1; k <= count; ++k) {
        fqw_chunk& c = ti->chunks[ti->last_added_chunk + k];
        c.va = va + uint64_t{k - 1} * 8 * ti->chunk_size;
        c.first_pble_idx =
            static_cast<uint32_t>(ti->last_added_chunk + k) * ti->chunk_size + ti->first_fpm_idx;
        c.backed = 1;
        c.in_use = 0;
    }
    ti->last_added_chunk += static_cast<int32_t>(count);
}

}  // namespace

int32_t fqw_sc_pf_hmc_init_pble(fqw_sc_dev* dev) {
    if (!DeviceOk(dev, "fqw_sc_pf_hmc_init_pble")) return FQW_ERR_BAD_PTR;
    fqw_hmc_info* info = dev->hmc_info;
    if (info == nullptr || info->signature != FQW_HMC_SIGNATURE || dev->pble_info == nullptr) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE,
                             "%s: fqw_sc_pf_hmc_init_pble: bad hmc_info->signature\n",
                             "fqw_sc_pf_hmc_init_pble");
        return FQW_ERR_BAD_PTR;
    }
    const fqw_hmc_obj_info& obj = info->hmc_obj[FQW_HMC_IW_PBLE];
    const uint32_t total = obj.cnt;
    uint32_t chunks_4k = total >> 10;
    const uint32_t chunks_256 = total / 64;
    PaxPrintDebugText(
        "[%s,%04d] base[%llxh] total_pble_cnt[x%04X] chunk_cnt_4k[x%04X] "
        "chunk_cnt_256[x%04X] \n",
        "fqw_sc_pf_hmc_init_pble", 1, static_cast<unsigned long long>(obj.base), total, chunks_4k,
        chunks_256);
    if (total != 512 * chunks_4k + 32 * chunks_256) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE,
                             "%s: fqw_sc_pf_hmc_init_pble: wrong chunk cnt calculation\n",
                             "fqw_sc_pf_hmc_init_pble");
        return FQW_ERR_SIZE;
    }
    uint32_t initial = 0;
    if (obj.base % kPage != 0) {
        initial = static_cast<uint32_t>((kPage - obj.base % kPage) / 8);
        if (chunks_4k > 0) --chunks_4k;
    }
    PaxPrintDebugText("[%s,%04d] initial_fpm_idx[%04d] chunk_cnt_4k[%04d] \n",
                      "fqw_sc_pf_hmc_init_pble", 2, initial, chunks_4k);
    fqw_pble_info* p = dev->pble_info;
    p->signature = FQW_PBLE_SIGNATURE;
    fqw_chunk_type_info& t4k = p->type_info[FQW_CHUNK_4K];
    t4k.first_fpm_idx = initial;
    t4k.max_chunk_cnt = chunks_4k;
    t4k.chunk_size = 512;
    fqw_chunk_type_info& t256 = p->type_info[FQW_CHUNK_256];
    t256.first_fpm_idx = initial + 512 * chunks_4k;
    t256.max_chunk_cnt = chunks_256;
    t256.chunk_size = 32;
    for (uint32_t i : {FQW_CHUNK_256, FQW_CHUNK_4K}) {
        fqw_chunk_type_info& t = p->type_info[i];
        t.next_avail = 0;
        t.last_added_chunk = -1;
        PaxPrintDebugText(
            "[%s,%04d] i=%d first_fpm_idx[x%04X] max_chunk_cnt[x%04X] "
            "next_avail[x%04X]last_added_chunk[x%04X] chunk_size[x%04X]\n",
            "fqw_sc_pf_hmc_init_pble", 3, i, t.first_fpm_idx, t.max_chunk_cnt, t.next_avail,
            static_cast<uint32_t>(t.last_added_chunk), t.chunk_size);
    }
    return FQW_SUCCESS;
}

int32_t fqw_pf_hmc_add_bp_for_pble(fqw_sc_dev* dev, uint8_t hmc_fn_id, uint32_t type) {
    fqw_hmc_info* info = fqw_hmc_info_of(dev, hmc_fn_id);
    fqw_chunk_type_info* ti = TypeInfo(dev, type);
    if (info == nullptr || info->sd_table.sd_entry == nullptr || ti == nullptr) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE, "%s: fqw_pf_hmc_add_bp_for_pble: bad hmc_info\n",
                             "fqw_pf_hmc_add_bp_for_pble");
        return FQW_ERR_BAD_PTR;
    }
    uint64_t address = 0;
    uint32_t sd_index = 0, pd_index = 0;
    if (!NextPage(info, ti, &address, &sd_index, &pd_index)) return FQW_ERR_SD_INDEX;
    fqw_hmc_sd_entry& sd = info->sd_table.sd_entry[sd_index];
    const bool new_sd = !sd.valid;
    int32_t status = FQW_SUCCESS;
    if (new_sd) {
        uint32_t sd_type = pd_index % FQW_HMC_PD_CNT_IN_SD == 0 && dev->is_pf ? FQW_SD_TYPE_DIRECT
                                                                              : FQW_SD_TYPE_PAGED;
        status = fqw_add_sd_table_entry(dev->hw, info, sd_index, sd_type, kSdSpan);
        if (status != FQW_SUCCESS && sd_type == FQW_SD_TYPE_DIRECT) {
            sd_type = FQW_SD_TYPE_PAGED;
            status = fqw_add_sd_table_entry(dev->hw, info, sd_index, sd_type, kSdSpan);
        }
        if (status != FQW_SUCCESS) {
            PaxPrintDebugMessage(FQW_DEBUG_ENGINE, "%s: pf_hmc_add_bp_for_pble: error\n",
                                 "fqw_pf_hmc_add_bp_for_pble");
            return status;
        }
    }
    uint64_t page_pa = 0, va = 0;
    bool added_pd = false;
    const bool direct = sd.entry_type == FQW_SD_TYPE_DIRECT;
    if (!direct) {
        const fqw_hmc_pd_entry* pd =
            sd.pd_entry == nullptr ? nullptr : &sd.pd_entry[pd_index % FQW_HMC_PD_CNT_IN_SD];
        if (pd == nullptr || !pd->valid) {
            status = fqw_add_pd_table_entry(dev->hw, info, pd_index, nullptr);
            if (status != FQW_SUCCESS) return status;
            added_pd = true;
        }
        page_pa = sd.pd_page.pa;
        va = reinterpret_cast<uintptr_t>(sd.pd_entry[pd_index % FQW_HMC_PD_CNT_IN_SD].bp.va) +
             address % kPage;
    } else {
        page_pa = sd.bp.pa;
        va = reinterpret_cast<uintptr_t>(sd.bp.va) + address % kSdSpan;
    }
    const uint32_t available = ChunksIn(type, direct, address);
    if (new_sd) {
        sd.valid = 1;
        if (dev->is_pf) {
            status = fqw_hmc_sd_one(dev, info->hmc_fn_id, page_pa, sd_index, sd.entry_type, true);
            if (status != FQW_SUCCESS) {
                fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s: CQP FAILURE\n",
                                "fqw_pf_hmc_add_bp_for_pble");
                return status;
            }
        }
    }
    const int64_t last = ti->last_added_chunk;
    const uint32_t count = last + available < ti->max_chunk_cnt
                               ? available
                               : static_cast<uint32_t>(ti->max_chunk_cnt - last - 1);
    PaxPrintDebugText("[%s,%04d] cnt_to_allocate[x%04x]\n", "fqw_pf_hmc_add_bp_for_pble", 1, count);
    if (type == FQW_CHUNK_4K && count != available && count != ti->max_chunk_cnt)
        return FQW_ERR_PBLE_COUNT;
    if (!dev->is_pf) {
        status = fqw_vchnl_vf_add_hmc_objs(dev, FQW_HMC_IW_PBLE, ti->first_fpm_idx,
                                           count * ti->chunk_size);
        if (status != FQW_SUCCESS) {
            fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                            "Add PBLEs (%u starting at 0x%08X) failed (%d)\n",
                            count * ti->chunk_size, ti->first_fpm_idx, status);
            return status;
        }
    }
    RecordChunks(ti, va, count);
    if (!dev->is_pf && added_pd && fqw_vf_pd_hook(dev, pd_index) != FQW_SUCCESS) {
        fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s: pf_hmc_add_bp_for_pble for VF: error\n",
                        "fqw_pf_hmc_add_bp_for_pble");
        return FQW_ERR_CQP_COMPL_ERROR;
    }
    return FQW_SUCCESS;
}

int32_t fqw_sc_pf_hmc_alloc_pble(fqw_sc_dev* dev, uint32_t type, uint32_t* index) {
    if (!DeviceOk(dev, "fqw_sc_pf_hmc_alloc_pble")) return FQW_ERR_BAD_PTR;
    fqw_chunk_type_info* ti = TypeInfo(dev, type);
    if (ti == nullptr || ti->chunks == nullptr) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE, "%s: fqw_sc_pf_hmc_alloc_pble: bad chunk_info ptr\n",
                             "fqw_sc_pf_hmc_alloc_pble");
        return FQW_ERR_BAD_PTR;
    }
    uint32_t k = 0;
    while (k < ti->max_chunk_cnt && ti->chunks[k].in_use) ++k;
    if (k == ti->max_chunk_cnt) return FQW_ERR_NO_PBLE_CHUNK;
    if (!ti->chunks[k].backed) {
        const int32_t status = fqw_pf_hmc_add_bp_for_pble(dev, dev->hmc_fn_id, type);
        if (status != FQW_SUCCESS) return status;
    }
    *index = k;
    ti->chunks[k].in_use = 1;
    PaxPrintDebugText("[%s,%04d] next_avail[%04d] \n", "fqw_sc_pf_hmc_alloc_pble", 1, k);
    return FQW_SUCCESS;
}

int32_t fqw_sc_pf_hmc_pble_get_va(fqw_sc_dev* dev, uint32_t type, uint32_t index, uint64_t* va) {
    fqw_chunk_type_info* ti = TypeInfo(dev, type);
    if (ti == nullptr || index >= ti->max_chunk_cnt || ti->chunks == nullptr) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE,
                             "%s: fqw_sc_pf_hmc_pble_get_va: invalid pble index 0x%x\n",
                             "fqw_sc_pf_hmc_pble_get_va", index);
        return FQW_ERR_PBL_INDEX;
    }
    PaxPrintDebugText("[%s,%04d]: type_info[%p] chunk_size[%04d] idx[%04d]  max_chunk_cnt[%04d]\n",
                      "fqw_sc_pf_hmc_pble_get_va", 1, static_cast<void*>(ti), type, index,
                      ti->max_chunk_cnt);
    *va = ti->chunks[index].va;
    PaxPrintDebugText("[%s,%04d] va[%llxh] \n", "fqw_sc_pf_hmc_pble_get_va", 2,
                      static_cast<unsigned long long>(*va));
    return FQW_SUCCESS;
}

int32_t fqw_sc_pf_hmc_pble_get_first_fpm_idx(fqw_sc_dev* dev, uint32_t type, uint32_t index,
                                             uint32_t* idx) {
    fqw_chunk_type_info* ti = TypeInfo(dev, type);
    if (ti == nullptr || index >= ti->max_chunk_cnt || ti->chunks == nullptr) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE,
                             "%s: pble_get_first_fpm_idx: invalid pble index 0x%x\n",
                             "fqw_sc_pf_hmc_pble_get_first_fpm_idx", index);
        return FQW_ERR_PBL_INDEX;
    }
    *idx = ti->chunks[index].first_pble_idx;
    PaxPrintDebugText(
        "[%s,%04d]  type_info[%p] indx[x%04x] max_chunk_cnt[x%04x] "
        "first_pble_idx[x%04x]\n",
        "fqw_sc_pf_hmc_pble_get_first_fpm_idx", 1, static_cast<void*>(ti), index, ti->max_chunk_cnt,
        *idx);
    return FQW_SUCCESS;
}

int32_t fqw_sc_pfvf_hmc_free_pble(fqw_sc_dev* dev, uint32_t type, uint32_t index) {
    fqw_chunk_type_info* ti = TypeInfo(dev, type);
    if (ti == nullptr || index >= ti->max_chunk_cnt || ti->chunks == nullptr) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE,
                             "%s: fqw_sc_pfvf_hmc_free_pble: invalid pble index 0x%x\n",
                             "fqw_sc_pfvf_hmc_free_pble", index);
        return FQW_ERR_PBL_INDEX;
    }
    ti->chunks[index].in_use = 0;
    return FQW_SUCCESS;
}

int32_t fqw_sc_pf_hmc_del_pble_objects(fqw_sc_dev* dev, uint8_t hmc_fn_id) {
    fqw_hmc_info* info = fqw_hmc_info_of(dev, hmc_fn_id);
    if (info == nullptr || info->sd_table.sd_entry == nullptr) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE,
                             "%s: fqw_pf_hmc_delete_pble_objects: bad hmc_info or "
                             "hmc_info->sd_table.sd_entry\n",
                             "fqw_sc_pf_hmc_del_pble_objects");
        return FQW_ERR_BAD_PTR;
    }
    const bool own = dev->is_pf && hmc_fn_id == dev->hmc_fn_id;
    uint32_t first = 0, end = 0;
    PbleSds(info, &first, &end);
    int32_t status = FQW_SUCCESS;
    for (uint32_t i = first; i < end; ++i) {
        fqw_hmc_sd_entry& sd = info->sd_table.sd_entry[i];
        if (!sd.valid) continue;
        // The engine lets go of the segment before its pages go back.
        if (dev->is_pf) {
            status = fqw_hmc_sd_one(dev, hmc_fn_id, 0, i, sd.entry_type, false);
            if (status != FQW_SUCCESS) {
                PaxPrintDebugMessage(FQW_DEBUG_ENGINE, "%s,%04d] CLEAR SD CQP CMD failed\n",
                                     "fqw_sc_pf_hmc_del_pble_objects", 1);
                break;
            }
        }
        if (sd.entry_type == FQW_SD_TYPE_PAGED) {
            for (uint32_t j = 0; sd.pd_entry != nullptr && j < FQW_HMC_PD_CNT_IN_SD; ++j) {
                fqw_hmc_pd_entry& pd = sd.pd_entry[j];
                if (!pd.valid) continue;
                if (own) fqw_invalidate_pf_pd(dev->hw, i, j);
                PaxPrintDebugMessage(FQW_DEBUG_ENGINE,
                                     "%s,%04d] index[%04d] pd_entry[%p] "
                                     "rsrc_pg[%llxh] \n",
                                     "fqw_sc_pf_hmc_del_pble_objects", 2, j,
                                     static_cast<void*>(&pd),
                                     static_cast<unsigned long long>(pd.rsrc_pg));
                if (!pd.rsrc_pg) fqw_free_dma_mem(dev->hw, &pd.bp);
                pd.valid = 0;
                if (sd.pd_ref_cnt > 0) --sd.pd_ref_cnt;
                if (sd.pd_ref_cnt == 0) {
                    PaxPrintDebugMessage(FQW_DEBUG_ENGINE,
                                         "%s,%04d] calling fqw_free_virt_mem [i=%04d,j=%04d] "
                                         "sd_entry[%p] &pd_entry_virt_mem[%p] \n",
                                         "fqw_sc_pf_hmc_del_pble_objects", 3, i, j,
                                         static_cast<void*>(&sd),
                                         static_cast<void*>(&sd.pd_entry_virt_mem));
                    fqw_free_virt_mem(dev->hw, &sd.pd_entry_virt_mem);
                    sd.pd_entry = nullptr;
                    break;
                }
            }
            if (sd.pd_entry != nullptr && sd.pd_ref_cnt == 0) {
                fqw_free_virt_mem(dev->hw, &sd.pd_entry_virt_mem);
                sd.pd_entry = nullptr;
            }
            if (!dev->is_pf) fqw_vf_pd_hook(dev, i);
            PaxPrintDebugMessage(FQW_DEBUG_ENGINE,
                                 "%s,%04d] calling fqw_free_dma_mem &sd_entry->u.bp.addr[%p] "
                                 "sd_entry->u.bp.addr[%p] pd_page_addr.va[%p] \n",
                                 "fqw_sc_pf_hmc_del_pble_objects", 4,
                                 static_cast<void*>(&sd.pd_page), sd.pd_page.va, sd.pd_page.va);
            fqw_free_dma_mem(dev->hw, &sd.pd_page);
        } else {
            fqw_free_dma_mem(dev->hw, &sd.bp);
            sd.bp_ref_cnt = 0;
        }
        sd.valid = 0;
        if (info->sd_table.ref_cnt > 0) --info->sd_table.ref_cnt;
    }
    return status;
}

// ---- The VF side -----------------------------------------------------------------------------

int32_t fqw_vf_hmc_alloc_pble(fqw_sc_dev* dev, uint32_t type, uint32_t* first_idx, uint64_t* va,
                              uint32_t* chunk_index) {
    if (dev == nullptr || dev->dev_uk.signature != FQW_DEV_SIGNATURE) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE, "%s: fqw_vf_hmc_alloc_pble: bad dev ptr\n",
                             "fqw_vf_hmc_alloc_pble");
        return FQW_ERR_BAD_PTR;
    }
    fqw_chunk_type_info* ti = TypeInfo(dev, type);
    if (ti == nullptr || ti->chunks == nullptr || ti->max_chunk_cnt == 0) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE, "%s: fqw_vf_hmc_alloc_pble: bad type_info ptr\n",
                             "fqw_vf_hmc_alloc_pble");
        return FQW_ERR_BAD_PTR;
    }
    const uint32_t start = ti->next_avail % ti->max_chunk_cnt;
    uint32_t k = start;
    while (ti->chunks[k].in_use) {
        k = (k + 1) % ti->max_chunk_cnt;
        if (k == start) return FQW_ERR_NO_PBLE_CHUNK;
    }
    if (!ti->chunks[k].backed) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE, "%s: fqw_vf_hmc_alloc_pble: backing page no valid\n",
                             "fqw_vf_hmc_alloc_pble");
        return FQW_ERR_PBLE_COUNT;
    }
    *first_idx = ti->chunks[k].first_pble_idx;
    *va = ti->chunks[k].va;
    *chunk_index = k;
    ti->next_avail = (k + 1) % ti->max_chunk_cnt;
    return FQW_SUCCESS;
}

int32_t fqw_vf_hmc_add_bp(fqw_sc_dev* dev, fqw_dma_mem* page, uint32_t sd_type, uint32_t type,
                          uint32_t* pd_sd_index) {
    if (pd_sd_index == nullptr) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE, "%s: fqw_vf_hmc_add_bp: invalid pd_sd_idx 0x%p\n",
                             "fqw_vf_hmc_add_bp", static_cast<void*>(pd_sd_index));
        return FQW_ERR_BAD_PTR;
    }
    if (page == nullptr) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE, "%s: fqw_vf_hmc_add_bp: bad bp ptr\n",
                             "fqw_vf_hmc_add_bp");
        return FQW_ERR_BAD_PTR;
    }
    fqw_hmc_info* info = dev->hmc_info;
    fqw_chunk_type_info* ti = TypeInfo(dev, type);
    if (info == nullptr || info->sd_table.sd_entry == nullptr || ti == nullptr)
        return FQW_ERR_BAD_PTR;
    uint64_t address = 0;
    uint32_t sd_index = 0, pd_index = 0;
    if (!NextPage(info, ti, &address, &sd_index, &pd_index)) return FQW_ERR_SD_INDEX;
    fqw_hmc_sd_entry& sd = info->sd_table.sd_entry[sd_index];
    const bool direct = sd_type == FQW_SD_TYPE_DIRECT;
    sd.entry_type = sd_type;
    if (direct) {
        if (sd.valid) {
            PaxPrintDebugMessage(FQW_DEBUG_ENGINE, "%s: fqw_vf_hmc_add_bp: invalid pble idx sd\n",
                                 "fqw_vf_hmc_add_bp");
            return FQW_ERR_PBL_INDEX;
        }
        PaxPrintDebugText("[%s,%04d] bp[%p] \n", "fqw_vf_hmc_add_bp", 1, static_cast<void*>(page));
        sd.bp = *page;
        *pd_sd_index = sd_index;
    } else {
        // The first page of a paged SD needs the SD's PD table to be kept in.
        if (sd.pd_entry == nullptr) {
            const int32_t status = fqw_allocate_virt_mem(
                dev->hw, &sd.pd_entry_virt_mem,
                static_cast<uint32_t>(sizeof(fqw_hmc_pd_entry) * FQW_HMC_PD_CNT_IN_SD));
            if (status != FQW_SUCCESS) return status;
            sd.pd_entry = static_cast<fqw_hmc_pd_entry*>(sd.pd_entry_virt_mem.va);
        }
        fqw_hmc_pd_entry& pd = sd.pd_entry[pd_index % FQW_HMC_PD_CNT_IN_SD];
        if (pd.valid) {
            PaxPrintDebugMessage(FQW_DEBUG_ENGINE, "%s: fqw_vf_hmc_add_bp: invalid pble idx pd\n",
                                 "fqw_vf_hmc_add_bp");
            return FQW_ERR_PBL_INDEX;
        }
        pd.bp = *page;
        pd.rsrc_pg = 1;
        pd.valid = 1;
        ++sd.pd_ref_cnt;
        *pd_sd_index = pd_index;
    }
    sd.valid = 1;
    const uint32_t per_page =
        direct ? (type == FQW_CHUNK_4K ? 512 : 8192) : (type == FQW_CHUNK_4K ? 1 : 16);
    const int64_t room = static_cast<int64_t>(ti->max_chunk_cnt) - ti->last_added_chunk;
    const uint32_t count = room < per_page ? static_cast<uint32_t>(room) : per_page;
    if (type == FQW_CHUNK_4K && count < per_page) return FQW_ERR_PBLE_COUNT;
    RecordChunks(ti, reinterpret_cast<uintptr_t>(page->va), count);
    return FQW_SUCCESS;
}

int32_t fqw_pf_configure_vf_bp_for_pbles(fqw_sc_dev* dev, uint8_t hmc_fn_id, uint32_t sd_type,
                                         uint32_t index, uint64_t pa) {
    if (hmc_fn_id >= FQW_MAX_HMC_FN_ID ||
        (hmc_fn_id != dev->hmc_fn_id && hmc_fn_id < FQW_FIRST_VF_FPM_ID)) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE,
                             "%s: fqw_pf_configure_vf_bp_for_pbles: invalid hmc_fn_id 0x%x\n",
                             "fqw_pf_configure_vf_bp_for_pbles", hmc_fn_id);
        return FQW_ERR_HMC_FN_ID;
    }
    fqw_hmc_info* info = fqw_hmc_info_of(dev, hmc_fn_id);
    if (info == nullptr || info->sd_table.sd_entry == nullptr) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE,
                             "%s: fqw_pf_configure_vf_bp_for_pbles: invalid hmc_info\n",
                             "fqw_pf_configure_vf_bp_for_pbles");
        return FQW_ERR_HMC_FN_ID;
    }
    const uint32_t sd_index = sd_type == FQW_SD_TYPE_DIRECT ? index : index / FQW_HMC_PD_CNT_IN_SD;
    if (sd_index >= info->sd_table.sd_cnt) return FQW_ERR_SD_INDEX;
    fqw_hmc_sd_entry& sd = info->sd_table.sd_entry[sd_index];
    if (sd_type == FQW_SD_TYPE_DIRECT) {
        if (sd.valid) {
            PaxPrintDebugMessage(FQW_DEBUG_ENGINE,
                                 "%s: fqw_pf_configure_vf_bp_for_pbles: invalid sd index \n",
                                 "fqw_pf_configure_vf_bp_for_pbles");
            return FQW_ERR_SD_INDEX;
        }
        sd.entry_type = FQW_SD_TYPE_DIRECT;
        sd.bp.pa = pa;
        sd.valid = 1;
        const int32_t status = fqw_hmc_sd_one(dev, hmc_fn_id, pa, sd_index, sd.entry_type, true);
        if (status != FQW_SUCCESS) {
            fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s: CQP FAILURE\n",
                            "fqw_pf_configure_vf_bp_for_pbles");
            return status;
        }
        ++info->sd_table.ref_cnt;
        return FQW_SUCCESS;
    }
    // A paged SD gets a PD page of its own (programmed into the SD) and a PD table here; the
    // VF's page becomes the PD.
    if (!sd.valid) {
        int32_t status =
            fqw_add_sd_table_entry(dev->hw, info, sd_index, FQW_SD_TYPE_PAGED, kSdSpan);
        if (status != FQW_SUCCESS) return status;
        sd.valid = 1;
        status = fqw_hmc_sd_one(dev, hmc_fn_id, sd.pd_page.pa, sd_index, FQW_SD_TYPE_PAGED, true);
        if (status != FQW_SUCCESS) {
            fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s: CQP FAILURE\n",
                            "fqw_pf_configure_vf_bp_for_pbles");
            return status;
        }
    }
    if (sd.pd_entry == nullptr) return FQW_ERR_PD_INDEX;
    fqw_hmc_pd_entry& pd = sd.pd_entry[index % FQW_HMC_PD_CNT_IN_SD];
    if (pd.valid) return FQW_ERR_PD_INDEX;
    pd.bp = {nullptr, pa, kPage};
    pd.rsrc_pg = 1;
    pd.pd_index = index;
    pd.sd_index = sd_index;
    pd.valid = 1;
    fqw_set_64bit_val(sd.pd_page.va, 8 * (index % FQW_HMC_PD_CNT_IN_SD), pa | 1);
    ++sd.pd_ref_cnt;
    return FQW_SUCCESS;
}

int32_t fqw_pf_unconfigure_vf_pble_bp(fqw_sc_dev* dev, uint8_t hmc_fn_id) {
    if (hmc_fn_id >= FQW_MAX_HMC_FN_ID ||
        (hmc_fn_id != dev->hmc_fn_id && hmc_fn_id < FQW_FIRST_VF_FPM_ID)) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE,
                             "%s: fqw_pf_unconfigure_vf_pble_bp: invalid hmc_fn_id 0x%x\n",
                             "fqw_pf_unconfigure_vf_pble_bp", hmc_fn_id);
        return FQW_ERR_HMC_FN_ID;
    }
    fqw_hmc_info* info = fqw_hmc_info_of(dev, hmc_fn_id);
    if (info == nullptr) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE,
                             "%s: fqw_pf_unconfigure_vf_pble_bp: bad hmc_info ptr = NULL\n",
                             "fqw_pf_unconfigure_vf_pble_bp");
        return FQW_ERR_BAD_PTR;
    }
    if (info->sd_table.sd_entry == nullptr) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE,
                             "%s: fqw_pf_unconfigure_vf_pble_bp: bad sd_entry ptr = NULL\n",
                             "fqw_pf_unconfigure_vf_pble_bp");
        return FQW_ERR_BAD_PTR;
    }
    uint32_t first = 0, end = 0;
    PbleSds(info, &first, &end);
    for (uint32_t i = first; i < end; ++i) {
        fqw_hmc_sd_entry& sd = info->sd_table.sd_entry[i];
        if (!sd.valid) continue;
        if (sd.entry_type == FQW_SD_TYPE_PAGED) {
            for (uint32_t j = 0; sd.pd_entry != nullptr && j < FQW_HMC_PD_CNT_IN_SD; ++j)
                if (sd.pd_entry[j].valid && dev->is_pf) fqw_invalidate_pf_pd(dev->hw, i, j);
            fqw_free_dma_mem(dev->hw, &sd.pd_page);
        } else {
            const int32_t status = fqw_hmc_sd_one(dev, hmc_fn_id, 0, i, sd.entry_type, false);
            if (status != FQW_SUCCESS) {
                fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s: CQP FAILURE\n",
                                "fqw_pf_unconfigure_vf_pble_bp");
                return status;
            }
        }
    }
    return FQW_SUCCESS;
}

void fqw_vf_free_pbl_chunk_bp(fqw_sc_dev* dev) {
    fqw_hmc_info* info = dev->hmc_info;
    if (info == nullptr) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE,
                             "%s: fqw_vf_free_pbl_chunk_bp: bad hmc_info ptr = NULL\n",
                             "fqw_vf_free_pbl_chunk_bp");
        return;
    }
    if (info->sd_table.sd_entry == nullptr) {
        PaxPrintDebugMessage(FQW_DEBUG_ENGINE,
                             "%s: fqw_vf_free_pbl_chunk_bp: bad sd_entry ptr = NULL\n",
                             "fqw_vf_free_pbl_chunk_bp");
        return;
    }
    uint32_t first = 0, end = 0;
    PbleSds(info, &first, &end);
    for (uint32_t i = first; i < end; ++i) {
        fqw_hmc_sd_entry& sd = info->sd_table.sd_entry[i];
        if (!sd.valid) continue;
        if (sd.entry_type == FQW_SD_TYPE_DIRECT) {
            fqw_free_dma_mem(dev->hw, &sd.bp);
        } else {
            for (uint32_t j = 0; sd.pd_entry != nullptr && j < FQW_HMC_PD_CNT_IN_SD; ++j)
                if (sd.pd_entry[j].valid) fqw_free_dma_mem(dev->hw, &sd.pd_entry[j].bp);
        }
        sd.valid = 0;
    }
}
