// The RDMA engine's page-list entries (PBLEs, HMC object type 14, 8 bytes each): the page lists
// of memory regions and virtually mapped queues. They are handed out in chunks of 32 PBLEs (256
// bytes, chunk type 0) or 512 PBLEs (4 KB, chunk type 1) and backed with host pages only when a
// chunk is first taken. The PF routines sit in slots 5 to 10 of `hmc_ops`; the VF-side routines
// serve an engine in a virtual function.
#pragma once

#include <cstdint>

#include "chipcode/fqw/fqw_type.h"

int32_t fqw_sc_pf_hmc_init_pble(fqw_sc_dev* dev);
int32_t fqw_sc_pf_hmc_alloc_pble(fqw_sc_dev* dev, uint32_t type, uint32_t* index);
int32_t fqw_sc_pfvf_hmc_free_pble(fqw_sc_dev* dev, uint32_t type, uint32_t index);
int32_t fqw_sc_pf_hmc_del_pble_objects(fqw_sc_dev* dev, uint8_t hmc_fn_id);
int32_t fqw_sc_pf_hmc_pble_get_va(fqw_sc_dev* dev, uint32_t type, uint32_t index, uint64_t* va);
int32_t fqw_sc_pf_hmc_pble_get_first_fpm_idx(fqw_sc_dev* dev, uint32_t type, uint32_t index,
                                             uint32_t* idx);
int32_t fqw_pf_hmc_add_bp_for_pble(fqw_sc_dev* dev, uint8_t hmc_fn_id, uint32_t type);

// The VF side.
int32_t fqw_vf_hmc_alloc_pble(fqw_sc_dev* dev, uint32_t type, uint32_t* first_idx, uint64_t* va,
                              uint32_t* chunk_index);
int32_t fqw_vf_hmc_add_bp(fqw_sc_dev* dev, fqw_dma_mem* page, uint32_t sd_type, uint32_t type,
                          uint32_t* pd_sd_index);
int32_t fqw_pf_configure_vf_bp_for_pbles(fqw_sc_dev* dev, uint8_t hmc_fn_id, uint32_t sd_type,
                                         uint32_t index, uint64_t pa);
int32_t fqw_pf_unconfigure_vf_pble_bp(fqw_sc_dev* dev, uint8_t hmc_fn_id);
void fqw_vf_free_pbl_chunk_bp(fqw_sc_dev* dev);
