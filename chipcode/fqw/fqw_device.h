// The RDMA engine's device record: its initialisation, which installs the operation tables and
// checks that the PE doorbell is enabled, and the protocol-engine (PE) statistics counters with
// their 64-bit running values.
#pragma once

#include <cstdint>

#include "chipcode/fqw/fqw_type.h"

// Counter registers: PF bases (the VF base of each is the PF base + 0x8000), 9 counters of 32
// bits then 26 of 64 bits; FQW_HW_STAT_NO_REGISTER where the hardware has none.
extern const uint32_t FQW_HW_STAT_BASES[FQW_HW_STAT_COUNT];
constexpr uint32_t FQW_HW_STAT_VF_DELTA = 0x8000;

int32_t fqw_device_init(fqw_sc_dev* dev, fqw_device_init_info* info);
int32_t fqw_device_init_pestat(fqw_dev_pestat* stats);
void fqw_hw_stat_init(fqw_dev_pestat* stats, uint8_t index, fqw_hw* hw, bool is_pf);
// Counter index within its kind (0..8, 0..25); out = its accumulated value. A counter the
// hardware does not have answers -60 and gives 0.
int32_t fqw_hw_stat_read_32(fqw_dev_pestat* stats, uint32_t index, uint64_t* value);
int32_t fqw_hw_stat_read_64(fqw_dev_pestat* stats, uint32_t index, uint64_t* value);
void fqw_hw_stat_read_all(fqw_dev_pestat* stats, uint64_t* values);
void fqw_hw_stat_refresh_all(fqw_dev_pestat* stats);
// Register tuning that nothing calls.
void fqw_pe_tune_registers(fqw_sc_dev* dev);
