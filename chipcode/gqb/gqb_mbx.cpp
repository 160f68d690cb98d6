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
