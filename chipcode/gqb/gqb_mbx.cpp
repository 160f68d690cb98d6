// The generic mailbox routines of the gigabit chip code.
#include "chipcode/gqb/gqb_mbx.h"

#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_osdep.h"

int32_t gqb_null_mbx_transact(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t id) {
    (void)hw;
    (void)message;
    (void)size;
    (void)id;
    GQB_ENTER();
    return GQB_SUCCESS;
}

int32_t gqb_null_mbx_check_for_flag(gqb_hw* hw, uint16_t id) {
    (void)hw;
    (void)id;
    GQB_ENTER();
    return GQB_SUCCESS;
}

void gqb_init_mbx_ops_generic(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mbx_operations& ops = hw->mbx.ops;
    ops.init_params = gqb_null_ops_generic;
    ops.read = gqb_null_mbx_transact;
    ops.write = gqb_null_mbx_transact;
    ops.read_posted = gqb_read_posted_mbx;
    ops.write_posted = gqb_write_posted_mbx;
    ops.check_for_msg = gqb_null_mbx_check_for_flag;
    ops.check_for_ack = gqb_null_mbx_check_for_flag;
    ops.check_for_rst = gqb_null_mbx_check_for_flag;
}

int32_t gqb_read_mbx(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t id) {
    GQB_ENTER();
    if (size > hw->mbx.size) size = hw->mbx.size;
    if (hw->mbx.ops.read == nullptr) return GQB_ERR_MBX;
    return hw->mbx.ops.read(hw, message, size, id);
}

int32_t gqb_write_mbx(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t id) {
    GQB_ENTER();
    if (size > hw->mbx.size) return GQB_ERR_MBX;
    if (hw->mbx.ops.write == nullptr) return GQB_SUCCESS;
    return hw->mbx.ops.write(hw, message, size, id);
}

int32_t gqb_check_for_msg(gqb_hw* hw, uint16_t id) {
    GQB_ENTER();
    return hw->mbx.ops.check_for_msg != nullptr ? hw->mbx.ops.check_for_msg(hw, id) : GQB_ERR_MBX;
}

int32_t gqb_check_for_ack(gqb_hw* hw, uint16_t id) {
    GQB_ENTER();
    return hw->mbx.ops.check_for_ack != nullptr ? hw->mbx.ops.check_for_ack(hw, id) : GQB_ERR_MBX;
}

int32_t gqb_check_for_rst(gqb_hw* hw, uint16_t id) {
    GQB_ENTER();
    return hw->mbx.ops.check_for_rst != nullptr ? hw->mbx.ops.check_for_rst(hw, id) : GQB_ERR_MBX;
}

namespace {

int32_t Poll(gqb_hw* hw, int32_t (*check)(gqb_hw*, uint16_t), uint16_t id) {
    uint32_t countdown = hw->mbx.timeout;
    if (countdown == 0 || check == nullptr) return GQB_ERR_MBX;
    while (check(hw, id) != GQB_SUCCESS) {
        if (--countdown == 0) {
            hw->mbx.timeout = 0;
            return GQB_ERR_MBX;
        }
        gqb_usec_delay(hw->mbx.usec_delay);
    }
    return GQB_SUCCESS;
}

}  // namespace

int32_t gqb_poll_for_msg(gqb_hw* hw, uint16_t id) {
    GQB_ENTER();
    return Poll(hw, hw->mbx.ops.check_for_msg, id);
}

int32_t gqb_poll_for_ack(gqb_hw* hw, uint16_t id) {
    GQB_ENTER();
    return Poll(hw, hw->mbx.ops.check_for_ack, id);
}

int32_t gqb_read_posted_mbx(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t id) {
    GQB_ENTER();
    if (hw->mbx.ops.read == nullptr) return GQB_ERR_MBX;
    int32_t ret = gqb_poll_for_msg(hw, id);
    if (ret != GQB_SUCCESS) return ret;
    return hw->mbx.ops.read(hw, message, size, id);
}

int32_t gqb_write_posted_mbx(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t id) {
    GQB_ENTER();
    if (hw->mbx.ops.write == nullptr || hw->mbx.timeout == 0) return GQB_ERR_MBX;
    int32_t ret = hw->mbx.ops.write(hw, message, size, id);
    if (ret != GQB_SUCCESS) return ret;
    return gqb_poll_for_ack(hw, id);
}

// ---- Virtual-function side ----------------------------------------------------------------------

namespace {

constexpr uint32_t kLockTries = 11;

// The control register with the read-to-clear bits seen earlier but not yet consumed.
uint32_t ReadV2p(gqb_hw* hw) {
    const uint32_t value = gqb_read_reg(hw, GQB_V2PMAILBOX) | hw->dev_spec.vf.v2p_mailbox;
    hw->dev_spec.vf.v2p_mailbox |= value & GQB_V2PMAILBOX_R2C_BITS;
    return value;
}

bool CheckV2pBits(gqb_hw* hw, uint32_t mask) {
    const bool set = (ReadV2p(hw) & mask) != 0;
    hw->dev_spec.vf.v2p_mailbox &= ~mask;
    return set;
}

}  // namespace

int32_t gqb_check_for_msg_vf(gqb_hw* hw, uint16_t id) {
    (void)id;
    GQB_ENTER();
    if (!CheckV2pBits(hw, GQB_V2PMAILBOX_PFSTS)) return GQB_ERR_MBX;
    ++hw->mbx.stats.reqs;
    return GQB_SUCCESS;
}

int32_t gqb_check_for_ack_vf(gqb_hw* hw, uint16_t id) {
    (void)id;
    GQB_ENTER();
    if (!CheckV2pBits(hw, GQB_V2PMAILBOX_PFACK)) return GQB_ERR_MBX;
    ++hw->mbx.stats.acks;
    return GQB_SUCCESS;
}

int32_t gqb_check_for_rst_vf(gqb_hw* hw, uint16_t id) {
    (void)id;
    GQB_ENTER();
    if (!CheckV2pBits(hw, GQB_V2PMAILBOX_RSTI | GQB_V2PMAILBOX_RSTD)) return GQB_ERR_MBX;
    ++hw->mbx.stats.rsts;
    return GQB_SUCCESS;
}

int32_t gqb_obtain_mbx_lock_vf(gqb_hw* hw) {
    GQB_ENTER();
    for (uint32_t i = 0; i < kLockTries; ++i) {
        gqb_write_reg(hw, GQB_V2PMAILBOX, GQB_V2PMAILBOX_VFU);
        if (ReadV2p(hw) & GQB_V2PMAILBOX_VFU) return GQB_SUCCESS;
        gqb_usec_delay(1000);
    }
    return GQB_ERR_MBX;
}

int32_t gqb_write_mbx_vf(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t id) {
    GQB_ENTER();
    int32_t ret = gqb_obtain_mbx_lock_vf(hw);
    if (ret != GQB_SUCCESS) return ret;
    (void)gqb_check_for_msg_vf(hw, id);
    (void)gqb_check_for_ack_vf(hw, id);
    for (uint16_t i = 0; i < size; ++i) gqb_write_reg_array(hw, GQB_VMBMEM, i, message[i]);
    ++hw->mbx.stats.msgs_tx;
    gqb_write_reg(hw, GQB_V2PMAILBOX, GQB_V2PMAILBOX_REQ);
    return GQB_SUCCESS;
}

int32_t gqb_read_mbx_vf(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t id) {
    (void)id;
    GQB_ENTER();
    int32_t ret = gqb_obtain_mbx_lock_vf(hw);
    if (ret != GQB_SUCCESS) return ret;
    for (uint16_t i = 0; i < size; ++i) message[i] = gqb_read_reg_array(hw, GQB_VMBMEM, i);
    gqb_write_reg(hw, GQB_V2PMAILBOX, GQB_V2PMAILBOX_ACK);
    ++hw->mbx.stats.msgs_rx;
    return GQB_SUCCESS;
}

int32_t gqb_init_mbx_params_vf(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mbx_info& mbx = hw->mbx;
    mbx.timeout = 0;
    mbx.usec_delay = 500;
    mbx.size = GQB_VFMAILBOX_SIZE;
    mbx.ops.read = gqb_read_mbx_vf;
    mbx.ops.write = gqb_write_mbx_vf;
    mbx.ops.read_posted = gqb_read_posted_mbx;
    mbx.ops.write_posted = gqb_write_posted_mbx;
    mbx.ops.check_for_msg = gqb_check_for_msg_vf;
    mbx.ops.check_for_ack = gqb_check_for_ack_vf;
    mbx.ops.check_for_rst = gqb_check_for_rst_vf;
    mbx.stats = gqb_mbx_stats{};
    hw->dev_spec.vf.v2p_mailbox = 0;
    return GQB_SUCCESS;
}

// ---- Physical-function side ---------------------------------------------------------------------

namespace {

// Consumes a write-one-to-clear bit of a cause register.
bool TakeCause(gqb_hw* hw, uint32_t reg, uint32_t bit) {
    if ((gqb_read_reg(hw, reg) & bit) == 0) return false;
    gqb_write_reg(hw, reg, bit);
    return true;
}

uint32_t PfBuffer(uint16_t vf_number) {
    return GQB_VMBMEM + 64u * vf_number;
}

}  // namespace

int32_t gqb_check_for_msg_pf(gqb_hw* hw, uint16_t vf_number) {
    GQB_ENTER();
    if (!TakeCause(hw, GQB_MBVFICR, GQB_MBVFICR_VFREQ << vf_number)) return GQB_ERR_MBX;
    ++hw->mbx.stats.reqs;
    return GQB_SUCCESS;
}

int32_t gqb_check_for_ack_pf(gqb_hw* hw, uint16_t vf_number) {
    GQB_ENTER();
    if (!TakeCause(hw, GQB_MBVFICR, GQB_MBVFICR_VFACK << vf_number)) return GQB_ERR_MBX;
    ++hw->mbx.stats.acks;
    return GQB_SUCCESS;
}

int32_t gqb_check_for_rst_pf(gqb_hw* hw, uint16_t vf_number) {
    GQB_ENTER();
    if (!TakeCause(hw, GQB_VFLRE, 1u << vf_number)) return GQB_ERR_MBX;
    ++hw->mbx.stats.rsts;
    return GQB_SUCCESS;
}

int32_t gqb_obtain_mbx_lock_pf(gqb_hw* hw, uint16_t vf_number) {
    GQB_ENTER();
    const uint32_t reg = GQB_P2VMAILBOX + 4u * vf_number;
    for (uint32_t i = 0; i < kLockTries; ++i) {
        gqb_write_reg(hw, reg, GQB_P2VMAILBOX_PFU);
        if (gqb_read_reg(hw, reg) & GQB_P2VMAILBOX_PFU) return GQB_SUCCESS;
        gqb_usec_delay(1000);
    }
    return GQB_ERR_MBX;
}

int32_t gqb_write_mbx_pf(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t vf_number) {
    GQB_ENTER();
    int32_t ret = gqb_obtain_mbx_lock_pf(hw, vf_number);
    if (ret != GQB_SUCCESS) return ret;
    (void)gqb_check_for_msg_pf(hw, vf_number);
    (void)gqb_check_for_ack_pf(hw, vf_number);
    for (uint16_t i = 0; i < size; ++i) gqb_write_reg_array(hw, PfBuffer(vf_number), i, message[i]);
    gqb_write_reg(hw, GQB_P2VMAILBOX + 4u * vf_number, GQB_P2VMAILBOX_STS);
    ++hw->mbx.stats.msgs_tx;
    return GQB_SUCCESS;
}

int32_t gqb_read_mbx_pf(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t vf_number) {
    GQB_ENTER();
    int32_t ret = gqb_obtain_mbx_lock_pf(hw, vf_number);
    if (ret != GQB_SUCCESS) return ret;
    for (uint16_t i = 0; i < size; ++i) message[i] = gqb_read_reg_array(hw, PfBuffer(vf_number), i);
    gqb_write_reg(hw, GQB_P2VMAILBOX + 4u * vf_number, GQB_P2VMAILBOX_ACK);
    ++hw->mbx.stats.msgs_rx;
    return GQB_SUCCESS;
}

int32_t gqb_init_mbx_params_pf(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t type = hw->mac.type;
    if (type != gqb_felku && type != gqb_telva && type != gqb_telvo) return GQB_SUCCESS;
    gqb_mbx_info& mbx = hw->mbx;
    mbx.timeout = 0;
    mbx.usec_delay = 0;
    mbx.size = GQB_VFMAILBOX_SIZE;
    mbx.ops.read = gqb_read_mbx_pf;
    mbx.ops.write = gqb_write_mbx_pf;
    mbx.ops.read_posted = gqb_read_posted_mbx;
    mbx.ops.write_posted = gqb_write_posted_mbx;
    mbx.ops.check_for_msg = gqb_check_for_msg_pf;
    mbx.ops.check_for_ack = gqb_check_for_ack_pf;
    mbx.ops.check_for_rst = gqb_check_for_rst_pf;
    mbx.stats = gqb_mbx_stats{};
    return GQB_SUCCESS;
}
