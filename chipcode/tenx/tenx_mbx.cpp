// The PF/VF mailbox: generic entry points that size-check and dispatch through the mailbox
// table, the posted operations with their polling, and the two sides' implementations. Every
// failure of this layer is the mailbox error; nothing is retried inside the plain operations.
#include "chipcode/tenx/tenx_mbx.h"

#include "chipcode/tenx/tenx_osdep.h"

// ---- Generic entry points ------------------------------------------------------------------

int32_t tenx_read_mbx(tenx_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id) {
    TENX_TRACE();
    // An oversized read is shortened rather than refused: with mbx.size at 16, a request for 20
    // words fills msg[0] to msg[15] and leaves the rest as it was.
    if (size > hw->mbx.size) size = hw->mbx.size;
    if (hw->mbx.ops.read == nullptr) return TENX_ERR_MBX;
    return hw->mbx.ops.read(hw, msg, size, mbx_id);
}

int32_t tenx_write_mbx(tenx_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id) {
    TENX_TRACE();
    // A shortened write would send an incomplete message, so an oversized one is refused before
    // the buffer is touched.
    if (size > hw->mbx.size) {
        TENX_DEBUG("%s: Invalid mailbox message size %d\n", size);
        return TENX_ERR_MBX;
    }
    // A missing write routine counts as success here, whereas tenx_read_mbx and the
    // tenx_check_for_ routines answer a missing routine with the mailbox error.
    if (hw->mbx.ops.write == nullptr) return TENX_SUCCESS;
    return hw->mbx.ops.write(hw, msg, size, mbx_id);
}

int32_t tenx_check_for_msg(tenx_hw* hw, uint16_t mbx_id) {
    TENX_TRACE();
    return hw->mbx.ops.check_for_msg != nullptr ? hw->mbx.ops.check_for_msg(hw, mbx_id)
                                                : TENX_ERR_MBX;
}

int32_t tenx_check_for_ack(tenx_hw* hw, uint16_t mbx_id) {
    TENX_TRACE();
    return hw->mbx.ops.check_for_ack != nullptr ? hw->mbx.ops.check_for_ack(hw, mbx_id)
                                                : TENX_ERR_MBX;
}

int32_t tenx_check_for_rst(tenx_hw* hw, uint16_t mbx_id) {
    TENX_TRACE();
    return hw->mbx.ops.check_for_rst != nullptr ? hw->mbx.ops.check_for_rst(hw, mbx_id)
                                                : TENX_ERR_MBX;
}

namespace {

// Polls `check` up to mbx.timeout times, mbx.usec_delay apart; 0 once it succeeds.
int32_t Poll(tenx_hw* hw, int32_t (*check)(tenx_hw*, uint16_t), uint16_t mbx_id,
             const char* routine, const char* timeout_message) {
    // The count falls after a failed check, and the last failure skips the delay: a timeout of 3
    // makes at most three checks and two delays. Success on the third check leaves countdown at 1,
    // which tells it from a timeout.
    uint32_t countdown = hw->mbx.timeout;
    // A zero timeout is an error, because no check could be made. With a timeout set, a missing
    // check routine counts as nothing to wait for.
    if (countdown == 0 || check == nullptr) return countdown != 0 ? TENX_SUCCESS : TENX_ERR_MBX;
    while (countdown != 0 && check(hw, mbx_id) != TENX_SUCCESS) {
        if (--countdown == 0) break;
        tenx_usec_delay(hw->mbx.usec_delay);
    }
    if (countdown == 0) {
        tenx_debug(timeout_message, routine, mbx_id);
        return TENX_ERR_MBX;
    }
    return TENX_SUCCESS;
}

}  // namespace

int32_t tenx_poll_for_msg(tenx_hw* hw, uint16_t mbx_id) {
    TENX_TRACE();
    return Poll(hw, hw->mbx.ops.check_for_msg, mbx_id, __func__,
                "%s: Polling for VF%d mailbox message timedout\n");
}

int32_t tenx_poll_for_ack(tenx_hw* hw, uint16_t mbx_id) {
    TENX_TRACE();
    return Poll(hw, hw->mbx.ops.check_for_ack, mbx_id, __func__,
                "%s: Polling for VF%d mailbox ack timedout\n");
}

int32_t tenx_read_posted_mbx(tenx_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id) {
    TENX_TRACE();
    if (hw->mbx.ops.read == nullptr) return TENX_ERR_MBX;
    // The buffer is read after the message notification has been seen and consumed, so msg stays
    // untouched on a timeout. The size is passed on as given, without the limit of tenx_read_mbx,
    // so callers keep it within mbx.size.
    const int32_t status = tenx_poll_for_msg(hw, mbx_id);
    if (status != TENX_SUCCESS) return status;
    return hw->mbx.ops.read(hw, msg, size, mbx_id);
}

int32_t tenx_write_posted_mbx(tenx_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id) {
    TENX_TRACE();
    // A zero timeout is refused before the write, since the acknowledgement could not be waited
    // for. Both init routines set the timeout to zero, so the posted operations fail until it is
    // raised.
    if (hw->mbx.ops.write == nullptr || hw->mbx.timeout == 0) return TENX_ERR_MBX;
    const int32_t status = hw->mbx.ops.write(hw, msg, size, mbx_id);
    if (status != TENX_SUCCESS) return status;
    return tenx_poll_for_ack(hw, mbx_id);
}

void tenx_init_mbx_ops_generic(tenx_hw* hw) {
    hw->mbx.ops.read_posted = tenx_read_posted_mbx;
    hw->mbx.ops.write_posted = tenx_write_posted_mbx;
}

// ---- PF side -------------------------------------------------------------------------------

namespace {

// One register serves 16 VFs, with message bits in the low half and acknowledgement bits in the
// high half. VF 35 gives index 2, the register at 0x718 and the masks 0x8 and 0x80000. A hit
// consumes the notification, so the next check fails until a new one arrives.
int32_t CheckForBitPf(tenx_hw* hw, uint32_t mask, uint32_t index) {
    const uint32_t reg = TENX_MBVFICR_BASE + 4 * index;
    if (!(tenx_read_reg(hw, reg) & mask)) return TENX_ERR_MBX;
    tenx_write_reg(hw, reg, mask);  // written back, the notification is cleared
    return TENX_SUCCESS;
}

int32_t ObtainLockPf(tenx_hw* hw, uint16_t vf) {
    const uint32_t reg = TENX_PFMAILBOX_BASE + 4 * uint32_t{vf};
    // The bit is requested by a write and then read back; it reads as set if the PF got the
    // buffer. A single attempt is made, without waiting for the VF to let go.
    tenx_write_reg(hw, reg, TENX_PFMAILBOX_PFU);
    if (tenx_read_reg(hw, reg) & TENX_PFMAILBOX_PFU) return TENX_SUCCESS;
    tenx_debug("%s: Failed to obtain mailbox lock for VF%d\n", "tenx_obtain_mbx_lock_pf", vf);
    return TENX_ERR_MBX;
}

// A VF has 64 bytes, or 16 words: word 3 of VF 2 lies at 0x13000 + 128 + 12 = 0x1308C.
uint32_t PfBuffer(uint16_t vf, uint32_t word) {
    return TENX_PFMBMEM_BASE + 64 * uint32_t{vf} + 4 * word;
}

}  // namespace

int32_t tenx_check_for_msg_pf(tenx_hw* hw, uint16_t vf) {
    if (CheckForBitPf(hw, 1u << (vf & 15), vf >> 4) != TENX_SUCCESS) return TENX_ERR_MBX;
    ++hw->mbx.stats.reqs;
    return TENX_SUCCESS;
}

int32_t tenx_check_for_ack_pf(tenx_hw* hw, uint16_t vf) {
    if (CheckForBitPf(hw, 0x10000u << (vf & 15), vf >> 4) != TENX_SUCCESS) return TENX_ERR_MBX;
    ++hw->mbx.stats.acks;
    return TENX_SUCCESS;
}

int32_t tenx_check_for_rst_pf(tenx_hw* hw, uint16_t vf) {
    // Reset events are spread over two registers of 32 VFs each: VF 35 is bit 3 of the second.
    const uint32_t index = vf >= 32 ? 1 : 0;
    const uint32_t bit = 1u << (vf % 32);
    uint32_t events = 0;
    switch (hw->mac.type) {
        // TARKE shows the events in registers of its own, but they are cleared through the VFLREC
        // pair as on the other types. On an unlisted type events stays 0 and the check fails.
        case TENX_MAC_TARKE:
            events = tenx_read_reg(hw, index ? TENX_VFLRE_TARKE_HIGH : TENX_VFLRE_TARKE_LOW);
            break;
        case TENX_MAC_YIMDA:
        case TENX_MAC_YORVA:
        case TENX_MAC_YORVAEM_X:
        case TENX_MAC_YORVAEM_A:
            events = tenx_read_reg(hw, TENX_VFLREC_BASE + 4 * index);
            break;
        default:
            break;
    }
    if (!(events & bit)) return TENX_ERR_MBX;
    tenx_write_reg(hw, TENX_VFLREC_BASE + 4 * index, bit);
    ++hw->mbx.stats.rsts;
    return TENX_SUCCESS;
}

int32_t tenx_write_mbx_pf(tenx_hw* hw, uint32_t* msg, uint16_t size, uint16_t vf) {
    // The order matters: take the buffer, drop old notifications, write the words, and signal the
    // VF last so that it is not told of a half-written message. Dropped notifications still count
    // in stats.reqs and stats.acks.
    int32_t status = ObtainLockPf(hw, vf);
    if (status != TENX_SUCCESS) return status;
    // Notifications of an earlier exchange must not be taken for answers to this one.
    tenx_check_for_msg_pf(hw, vf);
    tenx_check_for_ack_pf(hw, vf);
    for (uint16_t i = 0; i < size; ++i) tenx_write_reg(hw, PfBuffer(vf, i), msg[i]);
    // The value leaves PFU out, so the write that signals the VF also lets go of the buffer.
    tenx_write_reg(hw, TENX_PFMAILBOX_BASE + 4 * uint32_t{vf}, TENX_PFMAILBOX_STS);
    ++hw->mbx.stats.msgs_tx;
    return TENX_SUCCESS;
}

int32_t tenx_read_mbx_pf(tenx_hw* hw, uint32_t* msg, uint16_t size, uint16_t vf) {
    int32_t status = ObtainLockPf(hw, vf);
    if (status != TENX_SUCCESS) return status;
    for (uint16_t i = 0; i < size; ++i) msg[i] = tenx_read_reg(hw, PfBuffer(vf, i));
    // The acknowledgement follows the copy, because it tells the VF that the message is consumed
    // and the buffer may be used again.
    tenx_write_reg(hw, TENX_PFMAILBOX_BASE + 4 * uint32_t{vf}, TENX_PFMAILBOX_ACK);
    ++hw->mbx.stats.msgs_rx;
    return TENX_SUCCESS;
}

int32_t tenx_init_mbx_params_pf(tenx_hw* hw) {
    switch (hw->mac.type) {
        case TENX_MAC_TARKE:
        case TENX_MAC_YIMDA:
        case TENX_MAC_YORVA:
        case TENX_MAC_YORVAEM_X:
        case TENX_MAC_YORVAEM_A:
            break;
        default:
            // An unlisted MAC type reports success with hw->mbx left as it was, so no operations
            // are installed for it here.
            return TENX_SUCCESS;
    }
    tenx_mbx_info& mbx = hw->mbx;
    mbx.timeout = 0;
    mbx.usec_delay = 0;
    mbx.size = TENX_VFMAILBOX_SIZE;
    mbx.ops.read = tenx_read_mbx_pf;
    mbx.ops.write = tenx_write_mbx_pf;
    tenx_init_mbx_ops_generic(hw);
    mbx.ops.check_for_msg = tenx_check_for_msg_pf;
    mbx.ops.check_for_ack = tenx_check_for_ack_pf;
    mbx.ops.check_for_rst = tenx_check_for_rst_pf;
    mbx.stats = {};
    return TENX_SUCCESS;
}

// ---- VF side -------------------------------------------------------------------------------

uint32_t tenx_read_v2p_mailbox(tenx_hw* hw) {
    // Bits seen now are joined with those remembered from earlier reads, so a read made for one
    // purpose does not lose a notification that another check is waiting for.
    const uint32_t value = tenx_read_reg(hw, TENX_VFMAILBOX) | hw->mbx.v2p_mailbox;
    // The hardware clears these bits when they are read: keep them until they are consumed.
    hw->mbx.v2p_mailbox |= value & TENX_VFMAILBOX_R2C_BITS;
    return value;
}

namespace {

int32_t CheckForBitVf(tenx_hw* hw, uint32_t mask) {
    const uint32_t value = tenx_read_v2p_mailbox(hw);
    // Just the requested bits are consumed. If the register shows 0x30, the message check takes
    // 0x10 and leaves 0x20 in v2p_mailbox for a later acknowledgement check.
    hw->mbx.v2p_mailbox &= ~mask;
    return (value & mask) ? TENX_SUCCESS : TENX_ERR_MBX;
}

int32_t ObtainLockVf(tenx_hw* hw) {
    tenx_write_reg(hw, TENX_VFMAILBOX, TENX_VFMAILBOX_VFU);
    // The read back goes through tenx_read_v2p_mailbox because a plain register read would clear
    // pending notifications without remembering them.
    return (tenx_read_v2p_mailbox(hw) & TENX_VFMAILBOX_VFU) ? TENX_SUCCESS : TENX_ERR_MBX;
}

}  // namespace

int32_t tenx_check_for_msg_vf(tenx_hw* hw, uint16_t /*mbx_id*/) {
    if (CheckForBitVf(hw, TENX_VFMAILBOX_PFSTS) != TENX_SUCCESS) return TENX_ERR_MBX;
    ++hw->mbx.stats.reqs;
    return TENX_SUCCESS;
}

int32_t tenx_check_for_ack_vf(tenx_hw* hw, uint16_t /*mbx_id*/) {
    if (CheckForBitVf(hw, TENX_VFMAILBOX_PFACK) != TENX_SUCCESS) return TENX_ERR_MBX;
    ++hw->mbx.stats.acks;
    return TENX_SUCCESS;
}

int32_t tenx_check_for_rst_vf(tenx_hw* hw, uint16_t /*mbx_id*/) {
    // Either bit counts as a reset, and both are dropped together. RSTI lies outside
    // TENX_VFMAILBOX_R2C_BITS, so it is seen while the register shows it, whereas RSTD is
    // remembered until this check.
    if (CheckForBitVf(hw, TENX_VFMAILBOX_RSTI | TENX_VFMAILBOX_RSTD) != TENX_SUCCESS)
        return TENX_ERR_MBX;
    ++hw->mbx.stats.rsts;
    return TENX_SUCCESS;
}

int32_t tenx_write_mbx_vf(tenx_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id) {
    int32_t status = ObtainLockVf(hw);
    if (status != TENX_SUCCESS) return status;
    // Notifications of an earlier exchange must not be taken for answers to this one.
    tenx_check_for_msg_vf(hw, mbx_id);
    tenx_check_for_ack_vf(hw, mbx_id);
    for (uint16_t i = 0; i < size; ++i) tenx_write_reg(hw, TENX_VFMBMEM + 4 * uint32_t{i}, msg[i]);
    ++hw->mbx.stats.msgs_tx;
    // REQ is written after the last word and without VFU, so the PF is told of a complete message
    // and the buffer is given back in one step.
    tenx_write_reg(hw, TENX_VFMAILBOX, TENX_VFMAILBOX_REQ);
    return TENX_SUCCESS;
}

int32_t tenx_read_mbx_vf(tenx_hw* hw, uint32_t* msg, uint16_t size, uint16_t /*mbx_id*/) {
    int32_t status = ObtainLockVf(hw);
    if (status != TENX_SUCCESS) return status;
    for (uint16_t i = 0; i < size; ++i) msg[i] = tenx_read_reg(hw, TENX_VFMBMEM + 4 * uint32_t{i});
    tenx_write_reg(hw, TENX_VFMAILBOX, TENX_VFMAILBOX_ACK);
    ++hw->mbx.stats.msgs_rx;
    return TENX_SUCCESS;
}

int32_t tenx_init_mbx_params_vf(tenx_hw* hw) {
    tenx_mbx_info& mbx = hw->mbx;
    mbx.timeout = 0;
    // Polls are half a millisecond apart once a timeout is set; a timeout of 2000 would then wait
    // for about one second.
    mbx.usec_delay = 500;
    mbx.size = TENX_VFMAILBOX_SIZE;
    mbx.ops.read = tenx_read_mbx_vf;
    mbx.ops.write = tenx_write_mbx_vf;
    tenx_init_mbx_ops_generic(hw);
    mbx.ops.check_for_msg = tenx_check_for_msg_vf;
    mbx.ops.check_for_ack = tenx_check_for_ack_vf;
    mbx.ops.check_for_rst = tenx_check_for_rst_vf;
    mbx.stats = {};
    return TENX_SUCCESS;
}
