#include "chipcode/fty/fty_common.h"

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_nvm.h"
#include "chipcode/fty/fty_register.h"
#include "pax/adapters/module5/fty_osdep.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

uint32_t fty_rd32(fty_hw* hw, uint32_t offset) {
    return PaxGetMacRegister32(hw->adapter, offset);
}

void fty_wr32(fty_hw* hw, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(hw->adapter, offset, value);
}

int32_t fty_set_mac_type(fty_hw* hw) {
    FTY_ENTER();
    int32_t status = FTY_SUCCESS;
    if (hw->vendor_id != PAX_VENDOR_ID)
        status = FTY_ERR_DEVICE_NOT_SUPPORTED;
    else
        hw->mac_type = fty_mac_type_of_device(hw->device_id);
    PaxPrintDebugMessage(FTY_DEBUG_STATUS, "%s: fty_set_mac_type found mac: %d, returns: %d\n",
                         __func__, hw->mac_type, status);
    return status;
}

bool fty_hw_is_vf_type(const fty_hw* hw) {
    return hw->mac_type == FTY_MAC_VF || hw->mac_type == FTY_MAC_KELVANE_VF;
}

int32_t fty_init_shared_code(fty_hw* hw) {
    FTY_ENTER();
    fty_set_mac_type(hw);
    if (hw->mac_type != FTY_MAC_ZORVA && hw->mac_type != FTY_MAC_KELVANE)
        return FTY_ERR_DEVICE_NOT_SUPPORTED;
    hw->link_stale = 1;
    hw->port = static_cast<uint8_t>(fty_rd32(hw, FTY_REG_PORT_NUMBER) & FTY_PORT_NUMBER_MASK);
    const uint32_t caps = fty_rd32(hw, FTY_REG_PCI_CAPS);
    const uint32_t function = fty_rd32(hw, FTY_REG_PF_FUNCTION);
    hw->pf_id =
        static_cast<uint8_t>((caps & FTY_PCI_CAPS_ARI) != 0 ? function & 0xFF : function & 0x7);
    hw->slow_platform = fty_is_slow_platform(hw->device_id) ? 1 : 0;
    if (hw->mac_type == FTY_MAC_KELVANE) hw->flags |= FTY_HW_FLAG_AQ_SRCTL_ACCESS;
    return fty_init_nvm(hw);
}

int32_t fty_pf_reset(fty_hw* hw) {
    FTY_ENTER();
    if (hw->slow_platform) {
        fty_wr32(hw, FTY_REG_FW_STATUS, fty_rd32(hw, FTY_REG_FW_STATUS) | FTY_FW_STATUS_SLOW_SETUP);
        fty_wr32(
            hw, FTY_REG_RESET_DELAY,
            (fty_rd32(hw, FTY_REG_RESET_DELAY) & ~FTY_RESET_DELAY_MASK) | FTY_SLOW_RESET_DELAY);
    }
    // A global reset that is running must end first.
    const uint32_t polls = (fty_rd32(hw, FTY_REG_RESET_DELAY) & FTY_RESET_DELAY_MASK) *
                           FTY_GLOBAL_RESET_POLLS_PER_UNIT;
    uint32_t cnt = 0;
    uint32_t status = 0;
    for (; cnt < polls; ++cnt) {
        status = fty_rd32(hw, FTY_REG_RESET_STATUS) & FTY_RESET_STATUS_BUSY;
        if (status == 0) break;
        PaxSleepMilliseconds(FTY_GLOBAL_RESET_POLL_MS);
    }
    if (status != 0) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS,
                              "%s: Global reset polling failed to complete.\n", __func__);
        return FTY_ERR_RESET_FAILED;
    }
    const bool no_global_reset = cnt == 0;

    // Then the firmware must have finished its own reset; either ready bit will do.
    const uint32_t done_mask = FTY_ULD_CORE_DONE | FTY_ULD_GLOBAL_DONE;
    uint32_t uld = 0;
    for (uint32_t i = 0; i < FTY_RESET_DONE_POLLS; ++i) {
        uld = fty_rd32(hw, FTY_GLNVM_ULD) & done_mask;
        if (uld == done_mask) {
            fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: Core and Global modules ready %d\n",
                                  __func__, i);
            break;
        }
        PaxSleepMilliseconds(FTY_RESET_DONE_POLL_MS);
    }
    if (uld == 0) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: wait for FW Reset complete timedout\n",
                              __func__);
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: FTY_GLNVM_ULD = 0x%x\n", __func__, uld);
        return FTY_ERR_RESET_FAILED;
    }

    // Only when no global reset was in progress does this function reset itself.
    if (no_global_reset) {
        fty_wr32(hw, FTY_REG_PF_CONTROL, fty_rd32(hw, FTY_REG_PF_CONTROL) | FTY_PF_CONTROL_RESET);
        bool done = false;
        for (uint32_t i = 0; i < FTY_PF_RESET_POLLS; ++i) {
            if ((fty_rd32(hw, FTY_REG_PF_CONTROL) & FTY_PF_CONTROL_RESET) == 0) {
                done = true;
                break;
            }
            if (hw->slow_platform) PaxSleepMilliseconds(FTY_SLOW_PF_RESET_POLL_MS);
            PaxSleepMilliseconds(1);
        }
        if (!done) {
            fty_osdep_debug_print(hw, FTY_DEBUG_STATUS,
                                  "%s: PF reset polling failed to complete.\n", __func__);
            return FTY_ERR_RESET_FAILED;
        }
    }
    if (hw->slow_platform) PaxSleepMilliseconds(FTY_SLOW_RESET_SETTLE_MS);
    return FTY_SUCCESS;
}

void fty_clear_hw_state(fty_hw* hw) {
    FTY_ENTER();
    const uint32_t vectors = fty_rd32(hw, FTY_REG_VECTOR_COUNTS);
    const uint32_t pf_vectors = (vectors >> 2) & 0x7FF;
    const uint32_t vf_vectors = (vectors >> 13) & 0x7FF;

    const uint32_t queues = fty_rd32(hw, FTY_REG_QUEUE_RANGE);
    const uint32_t first_queue = queues & 0x7FF;
    const uint32_t last_queue = (queues >> 16) & 0x7FF;
    const uint32_t queue_count = (queues & FTY_RANGE_VALID) != 0 ? last_queue - first_queue + 1 : 0;
    const uint32_t vfs = fty_rd32(hw, FTY_REG_VF_RANGE);
    const uint32_t first_vf = vfs & 0xFF;
    const uint32_t last_vf = (vfs >> 8) & 0xFF;
    const uint32_t vf_count = (vfs & FTY_RANGE_VALID) != 0 ? last_vf - first_vf + 1 : 0;

    fty_wr32(hw, FTY_REG_INT_CAUSE_ENABLE, 0);
    for (uint32_t i = 0; i + 1 < pf_vectors; ++i)
        fty_wr32(hw, FTY_REG_INT_VECTOR_CONTROL + 4 * i, 0x18);
    fty_wr32(hw, FTY_REG_INT_LIST_0, 0x7FF);
    for (uint32_t i = 0; i + 1 < pf_vectors; ++i) fty_wr32(hw, FTY_REG_INT_LIST + 4 * i, 0x7FF);
    for (uint32_t i = 0; i < vf_count; ++i) fty_wr32(hw, FTY_REG_VF_INT_LIST_0 + 4 * i, 0x7FF);
    for (uint32_t i = 0; i + 1 < vf_vectors; ++i) fty_wr32(hw, FTY_REG_VF_INT_LIST + 4 * i, 0x7FF);

    for (uint32_t i = 0; i < queue_count; ++i) {
        const uint32_t absolute = first_queue + i;
        const uint32_t reg = FTY_REG_QUEUE_PRE_DISABLE + 4 * (absolute / 128);
        uint32_t value = fty_rd32(hw, reg);
        value = (value & ~FTY_QUEUE_PRE_INDEX_MASK) | (absolute % 128) | FTY_QUEUE_PRE_SET_DISABLE;
        fty_wr32(hw, reg, value);
    }
    PaxSleepMicroseconds(400);
    for (uint32_t i = 0; i < queue_count; ++i) {
        fty_wr32(hw, FTY_REG_TX_QUEUE_INT + 4 * i, 0);
        fty_wr32(hw, FTY_REG_TX_QUEUE_ENABLE + 4 * i, 0);
        fty_wr32(hw, FTY_REG_TX_QUEUE_CONTROL + 4 * i, 0);
        fty_wr32(hw, FTY_REG_RX_QUEUE_ENABLE + 4 * i, 0);
    }
    PaxSleepMicroseconds(50);
}

void fty_adapter_start_notify(fty_hw* hw) {
    FTY_ENTER();
    if (hw->slow_platform) {
        fty_wr32(hw, FTY_REG_START_NOTIFY, fty_rd32(hw, FTY_REG_START_NOTIFY) | 1);
        return;
    }
    if (!fty_aq_queue_enabled(hw)) return;
    fty_aq_op_0110(hw, nullptr);
    fty_wr32(hw, FTY_REG_START_NOTIFY, 1);
}
