// The RDMA engine's virtual channel: the request/response messages by which the engine in a
// virtual function (VF) asks the engine of its physical function (PF) for what it cannot do
// itself (its channel version, its HMC function, HMC objects, PE statistics), the VF's request
// routines and response handler, and the PF's request handler with its workers.
//
// The transport is the caller's: device init takes its send routine, and whoever receives a
// message hands it to the device's receive routine. A VF takes an answer only for the request it
// has in flight.
#pragma once

#include <cstdint>

#include "chipcode/fqw/fqw_type.h"

enum fqw_vchnl_op : uint16_t {
    FQW_VCHNL_OP_GET_VER = 0,
    FQW_VCHNL_OP_GET_HMC_FCN = 1,
    FQW_VCHNL_OP_ADD_HMC_OBJ_RANGE = 2,
    FQW_VCHNL_OP_DEL_HMC_OBJ_RANGE = 3,
    FQW_VCHNL_OP_GET_STATS = 4,
};
constexpr uint16_t FQW_VCHNL_HEADER = 16;
constexpr uint16_t FQW_VCHNL_STATS_BYTES = 4 * FQW_VCHNL_STATS_VALUES;
constexpr uint32_t FQW_VCHNL_CHNL_VER = 0;

// ---- The VF side -----------------------------------------------------------------------------
int32_t fqw_vchnl_vf_get_ver(fqw_sc_dev* dev, uint32_t* version);
int32_t fqw_vchnl_vf_get_hmc_fcn(fqw_sc_dev* dev, uint16_t* hmc_fcn);
int32_t fqw_vchnl_vf_add_hmc_objs(fqw_sc_dev* dev, uint32_t rsrc_type, uint32_t start_index,
                                  uint32_t rsrc_count);
int32_t fqw_vchnl_vf_del_hmc_obj(fqw_sc_dev* dev, uint32_t rsrc_type, uint32_t start_index,
                                 uint32_t rsrc_count);
int32_t fqw_vchnl_vf_get_pe_stats(fqw_sc_dev* dev, uint8_t* stats);
int32_t fqw_vchnl_recv_vf(fqw_sc_dev* dev, uint32_t vf_id, uint8_t* msg, uint16_t len);

// ---- The PF side -----------------------------------------------------------------------------
int32_t fqw_vchnl_recv_pf(fqw_sc_dev* dev, uint32_t vf_id, uint8_t* msg, uint16_t len);
void fqw_vchnl_pf_hmc_fcn_done(fqw_sc_dev* dev, fqw_vf_device* vf_dev,
                               const fqw_ccq_cqe_info* info);
void fqw_vchnl_pf_add_hmc_objs(fqw_vf_device* vf_dev);
void fqw_vchnl_pf_del_hmc_objs(fqw_vf_device* vf_dev);
// Frees the records of the VFs the device served (at the release of the engine).
void fqw_vchnl_free_vf_records(fqw_sc_dev* dev);
