// The RDMA engine's device record and PE statistics (fqw_device.h).
#include "chipcode/fqw/fqw_device.h"

#include <initializer_list>

#include "chipcode/fqw/fqw_ctrl.h"
#include "chipcode/fqw/fqw_hmc.h"
#include "chipcode/fqw/fqw_osdep.h"
#include "chipcode/fqw/fqw_vchnl.h"
#include "pax/src/paxos.h"

// Builds the device record of the RDMA engine and keeps running totals for its statistics
// counters. fqw_device_init drives everything: it copies the caller's settings, starts the
// counters of a PF, checks the doorbell, installs the operation tables, and lets a VF learn its
// HMC function over the virtual channel. The counters share one entry numbering, the 32-bit ones
// first and the 64-bit ones after them. A reading passes through ReadEntry, which turns raw
// register values into totals kept in the fqw_dev_pestat record.
const uint32_t FQW_HW_STAT_BASES[FQW_HW_STAT_COUNT] = {
    // 32-bit counters 0..8.
    0x10600, 0x10700, 0x12E00, 0x11200, 0x11300, 0x12F00, 0x13600, 0x13200, 0x13300,
    // 64-bit counters 0..25; counter 15 has no register.
    0x10200, 0x10400, 0x10800, 0x10C00, 0x11A00, 0x11C00, 0x11E00, 0x12200, 0x10E00, 0x11000,
    0x11400, 0x11800, 0x12400, 0x12600, 0x12800, FQW_HW_STAT_NO_REGISTER, 0x13000, 0x13400, 0x13E00,
    0x14000, 0x13C00, 0x14400, 0x14600, 0x14200, 0x14800, 0x14A00};

namespace {

// Entries 0 to 8 are the 32-bit counters, so entry 9 is 64-bit counter 0. The answer decides both
// the bytes copied and the register stride per function.
bool Is64(uint32_t entry) {
    return entry >= FQW_HW_STAT_32_COUNT;
}

// One raw reading straight from the mapped register space.
bool ReadRaw(const fqw_dev_pestat* stats, uint32_t entry, uint64_t* raw) {
    const uint32_t offset = stats->stat_offset[entry];
    if (offset == FQW_HW_STAT_NO_REGISTER || stats->hw == nullptr || stats->hw->hw_addr == nullptr)
        return false;
    // Cleared first because a 32-bit counter fills just four of the eight bytes.
    uint64_t v = 0;
    PaxCopyFromKernelMemory(&v, stats->hw->hw_addr + offset, Is64(entry) ? 8 : 4);
    *raw = v;
    return true;
}

// Accumulates the increase since the last raw reading (after a wrap: the new raw value).
int32_t ReadEntry(fqw_dev_pestat* stats, uint32_t entry, uint64_t* value) {
    uint64_t raw = 0;
    if (!ReadRaw(stats, entry, &raw)) {
        if (value != nullptr) *value = 0;
        return FQW_ERR_NOT_AVAILABLE;
    }
    // With 100 as the last reading, a raw 130 adds 30; if the next raw value is 20, lower than
    // 130, it adds 20.
    stats->stat_value[entry] +=
        raw >= stats->last_read[entry] ? raw - stats->last_read[entry] : raw;
    stats->last_read[entry] = raw;
    if (value != nullptr) *value = stats->stat_value[entry];
    return FQW_SUCCESS;
}

}  // namespace

void fqw_hw_stat_init(fqw_dev_pestat* stats, uint8_t index, fqw_hw* hw, bool is_pf) {
    // ReadRaw goes through stats->hw, so this must be set before the loop takes its first
    // readings.
    stats->hw = hw;
    for (uint32_t entry = 0; entry < FQW_HW_STAT_COUNT; ++entry) {
        const uint32_t base = FQW_HW_STAT_BASES[entry];
        stats->stat_value[entry] = 0;
        stats->last_read[entry] = 0;
        if (base == FQW_HW_STAT_NO_REGISTER) {
            stats->stat_offset[entry] = FQW_HW_STAT_NO_REGISTER;
            continue;
        }
        // Each function has its own register, 4 or 8 bytes apart. PF index 3 reads entry 0 at
        // 0x10600 + 12 = 0x1060C; VF index 2 reads entry 9 at 0x10200 + 0x8000 + 16 = 0x18210.
        stats->stat_offset[entry] =
            base + (is_pf ? 0 : FQW_HW_STAT_VF_DELTA) + (Is64(entry) ? 8u : 4u) * index;
        // The present register value becomes the baseline, so totals count from this call on. If
        // the register can't be read, the baseline stays 0.
        ReadRaw(stats, entry, &stats->last_read[entry]);
    }
}

int32_t fqw_hw_stat_read_32(fqw_dev_pestat* stats, uint32_t index, uint64_t* value) {
    if (index >= FQW_HW_STAT_32_COUNT) return FQW_ERR_PARAM;
    return ReadEntry(stats, index, value);
}

int32_t fqw_hw_stat_read_64(fqw_dev_pestat* stats, uint32_t index, uint64_t* value) {
    if (index >= FQW_HW_STAT_64_COUNT) return FQW_ERR_PARAM;
    // Shifts the index past the 32-bit counters: 64-bit counter 15 becomes entry 24, whose offset
    // is FQW_HW_STAT_NO_REGISTER.
    return ReadEntry(stats, FQW_HW_STAT_32_COUNT + index, value);
}

// A non-null values array needs FQW_HW_STAT_COUNT slots, in entry order. An unreadable counter
// stores 0 there and doesn't stop the loop.
void fqw_hw_stat_read_all(fqw_dev_pestat* stats, uint64_t* values) {
    for (uint32_t entry = 0; entry < FQW_HW_STAT_COUNT; ++entry)
        ReadEntry(stats, entry, values == nullptr ? nullptr : &values[entry]);
}

// Folds the present readings into the totals. A wrap is noticed just when the raw value is below
// the last one, so refreshes must come often enough to see it.
void fqw_hw_stat_refresh_all(fqw_dev_pestat* stats) {
    fqw_hw_stat_read_all(stats, nullptr);
}

int32_t fqw_device_init_pestat(fqw_dev_pestat* stats) {
    stats->signature = FQW_DEV_SIGNATURE;
    stats->ops = {fqw_hw_stat_init, fqw_hw_stat_read_32, fqw_hw_stat_read_64, fqw_hw_stat_read_all,
                  fqw_hw_stat_refresh_all};
    return FQW_SUCCESS;
}

int32_t fqw_device_init(fqw_sc_dev* dev, fqw_device_init_info* info) {
    fqw_init_lock(&dev->cqp_lock);
    fqw_init_list_head(&dev->cqp_cmd_head);
    fqw_device_ops_init(&dev->dev_uk);
    dev->debug_mask = info->debug_mask;
    int32_t status = fqw_device_init_pestat(&dev->dev_pestat);
    if (status != FQW_SUCCESS) {
        fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s: fqw_device_init_pestat failed\n",
                        "fqw_device_init");
        return status;
    }
    dev->hmc_fn_id = info->hmc_fn_id;
    dev->qs_handle = info->qs_handle;
    dev->second_queue = info->second_queue;
    dev->is_pf = info->is_pf;
    dev->fpm_query_buf_pa = info->fpm_query_buf_pa;
    dev->fpm_commit_buf_pa = info->fpm_commit_buf_pa;
    dev->fpm_query_buf = info->fpm_query_buf;
    dev->fpm_commit_buf = info->fpm_commit_buf;
    dev->hw = info->hw;
    // The register base must be in place before the counter setup and the doorbell check below
    // read registers.
    if (dev->hw != nullptr) dev->hw->hw_addr = info->bar0;
    if (dev->is_pf) {
        fqw_hw_stat_init(&dev->dev_pestat, dev->hmc_fn_id, dev->hw, true);
        const uint32_t value = fqw_rd32(dev->hw, FQW_GLPCI_LBARCTRL);
        // Bits 4 and 5 hold the doorbell field, and 1 or 2 is accepted. A value of 0x20 gives 2
        // and passes; 0x30 gives 3 and ends the initialisation before any table below is
        // installed.
        const uint32_t doorbell = (value >> 4) & 3;
        if (doorbell != 1 && doorbell != 2) {
            fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                            "%s: PE doorbell is not enabled in CSR val 0x%x\n", "fqw_device_init",
                            value);
            return FQW_ERR_DOORBELL;
        }
    }
    dev->db_addr = info->bar0 == nullptr
                       ? nullptr
                       : info->bar0 + (dev->is_pf ? FQW_PE_DOORBELL_PF : FQW_PE_DOORBELL_VF);
    dev->cqp_ops = &fqw_cqp_ops_table;
    dev->ccq_ops = &fqw_ccq_ops_table;
    dev->ceq_ops = &fqw_ceq_ops_table;
    dev->aeq_ops = &fqw_aeq_ops_table;
    dev->iw_pd_ops = &fqw_pd_ops_table;
    dev->iw_priv_qp_ops = &fqw_priv_qp_ops_table;
    dev->iw_priv_cq_ops = &fqw_priv_cq_ops_table;
    dev->mr_ops = &fqw_mr_ops_table;
    dev->cqp_misc_ops = &fqw_cqp_misc_ops_table;
    dev->hmc_ops = &fqw_hmc_ops_table;
    // The send and receive handlers go in before the VF requests below, which talk over the
    // channel.
    dev->vchnl_send = info->vchnl_send;
    if (dev->is_pf) {
        dev->vchnl_recv = fqw_vchnl_recv_pf;
    } else {
        dev->vchnl_recv = fqw_vchnl_recv_vf;
        uint32_t version = 0;
        status = fqw_vchnl_vf_get_ver(dev, &version);
        fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                        "%s: Get Channel version rc = 0x%0x, version is %u\n", "fqw_device_init",
                        static_cast<uint32_t>(status), version);
        // The function number is requested only once the version exchange has succeeded. If either
        // step fails, hmc_fn_id keeps the value from info and the failure is returned after the
        // last table is installed.
        if (status == FQW_SUCCESS) {
            uint16_t function = 0;
            status = fqw_vchnl_vf_get_hmc_fcn(dev, &function);
            fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                            "%s Get HMC function rc = 0x%0x, hmc fcn is %u\n", "fqw_device_init",
                            static_cast<uint32_t>(status), function);
            if (status == FQW_SUCCESS) dev->hmc_fn_id = static_cast<uint8_t>(function);
        }
    }
    dev->iw_vf_cqp_ops = &fqw_vf_cqp_ops_table;
    return status;
}

void fqw_pe_tune_registers(fqw_sc_dev* dev) {
    fqw_hw* hw = dev->hw;
    const uint32_t a = fqw_rd32(hw, 0x1E4640);
    const uint32_t b = fqw_rd32(hw, 0x1E2400);
    fqw_wr32(hw, 0x1E4640, a | 0x8);
    // Sets bits 1 and 3, clears bit 2 and bits 4 to 11, and keeps the rest: 0xFF4 becomes 0x00A.
    fqw_wr32(hw, 0x1E2400, ((b | 0xA) & ~0x4u) & 0xFFFFF00Fu);
    fqw_wr32(hw, 0x1E4580, (fqw_rd32(hw, 0x1E4580) & 0xFFFF0000u) | 0xFFFF);
    fqw_wr32(hw, 0x1E4600, (fqw_rd32(hw, 0x1E4600) & 0xFFFF0000u) | 0x7FFF);
    // The low 20 bits are replaced and the upper 12 kept, here and in the next loop.
    for (uint32_t reg : {0xAC580u, 0xAC480u, 0xAC830u})
        fqw_wr32(hw, reg, (fqw_rd32(hw, reg) & 0xFFF00000u) | 0x800);
    for (uint32_t reg : {0xAC6A0u, 0xAC5A0u, 0xAC834u})
        fqw_wr32(hw, reg, (fqw_rd32(hw, reg) & 0xFFF00000u) | 0x200);
    fqw_wr32(hw, 0x1C0980, (fqw_rd32(hw, 0x1C0980) & 0xFFFFFF00u) | 0xFF);
}
