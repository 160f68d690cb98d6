// The RDMA engine's host memory cache (HMC): the FPM query that tells the host how many objects
// of each of the 15 types the function may have and how large each is, the sizing that fits the
// wanted counts into the available 2 MB segments, the commit that gives each type its base, and
// the segment descriptors (SDs: direct 2 MB pages or pages of 512 page descriptors, PDs) that
// back the object ranges with host memory and are programmed into the engine through the CQP.
#pragma once

#include <cstdint>

#include "chipcode/fqw/fqw_type.h"

constexpr uint32_t FQW_MR_WANTED = 512;
constexpr uint32_t FQW_PBLE_WANTED = 0x80000;
constexpr uint32_t FQW_SD_SPARE = 10;  // SDs kept free by the sizing

// ---- FPM query and commit --------------------------------------------------------------------
int32_t fqw_sc_init_iw_hmc(fqw_sc_dev* dev, uint8_t hmc_fn_id);
int32_t fqw_sc_parse_fpm_query_buf(uint64_t* buf, fqw_hmc_info* info,
                                   fqw_hmc_fpm_misc* hmc_fpm_misc);
int32_t fqw_sc_configure_iw_fpm(fqw_sc_dev* dev, uint8_t hmc_fn_id);
int32_t fqw_sc_parse_fpm_commit_buf(uint64_t* buf, fqw_hmc_obj_info* info);
// Sizes the objects for qp_count QPs, commits them and allocates the SD table. A sizing that can
// shrink no further and still does not fit ends with -16.
int32_t fqw_config_fpm_values(fqw_sc_dev* dev, uint32_t qp_count);
int32_t fqw_pf_init_vfhmc(fqw_sc_dev* dev, uint8_t vf_hmc_fn_id, const uint32_t* counts);
// The HMC info of a function the device serves (its own or a VF's), or null.
fqw_hmc_info* fqw_hmc_info_of(fqw_sc_dev* dev, uint8_t hmc_fn_id);
fqw_vf_device* fqw_vf_dev_of(fqw_sc_dev* dev, uint8_t hmc_fn_id);
// Bytes the counts of the object table need.
uint64_t fqw_hmc_bytes_needed(const fqw_hmc_obj_info* obj);

// ---- SDs and PDs ----------------------------------------------------------------------------
int32_t fqw_sc_create_hmc_obj(fqw_sc_dev* dev, fqw_hmc_create_obj_info* info);
int32_t fqw_sc_del_hmc_obj(fqw_sc_dev* dev, fqw_hmc_del_obj_info* info);

int32_t fqw_add_sd_table_entry(fqw_hw* hw, fqw_hmc_info* hmc_info, uint32_t sd_index, uint32_t type,
                               uint64_t direct_mode_sz);
int32_t fqw_add_pd_table_entry(fqw_hw* hw, fqw_hmc_info* hmc_info, uint32_t pd_index,
                               fqw_dma_mem* rsrc_pg);
int32_t fqw_remove_pd_bp(fqw_hw* hw, fqw_hmc_info* hmc_info, uint32_t pd_index, bool is_pf);
int32_t fqw_prep_remove_sd_bp(fqw_hmc_info* hmc_info, uint32_t sd_index);
int32_t fqw_prep_remove_pd_page(fqw_hmc_info* hmc_info, uint32_t sd_index);
int32_t fqw_hmc_sd_one(fqw_sc_dev* dev, uint8_t hmc_fn_id, uint64_t pa, uint32_t sd_index,
                       uint32_t type, bool setsd);
int32_t fqw_hmc_sd_grp(fqw_sc_dev* dev, fqw_hmc_info* hmc_info, uint32_t sd_index, uint32_t sd_cnt,
                       bool setsd);
int32_t fqw_finish_sd_reg(fqw_sc_dev* dev, fqw_hmc_create_obj_info* info);
int32_t fqw_finish_del_sd_reg(fqw_sc_dev* dev, fqw_hmc_del_obj_info* info, bool reset);
void fqw_fill_sd_set_entry(uint64_t pa, uint32_t sd_index, uint32_t type,
                           fqw_update_sd_entry* entry);
void fqw_fill_sd_clear_entry(uint32_t sd_index, uint32_t type, fqw_update_sd_entry* entry);
// The PF's PD-invalidate register value, and a VF function's register and value.
void fqw_invalidate_pf_pd(fqw_hw* hw, uint32_t sd_index, uint32_t pd_field);
void fqw_invalidate_vf_pd(fqw_hw* hw, uint8_t hmc_fn_id, uint32_t sd_index, uint32_t pd_field);

// The three tables' entries (fqw_pble.h adds slots 5 to 10).
extern const fqw_hmc_ops fqw_hmc_ops_table;
