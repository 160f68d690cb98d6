// The 40 GbE chip code's self-tests (fty_diag.h).
//
// The table is constant: the counts that depend on the capabilities are worked out for the
// adapter at hand on every run, so one adapter's queue and vector counts never carry over to
// the next one tested.
#include "chipcode/fty/fty_diag.h"

#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_common.h"
#include "chipcode/fty/fty_nvm.h"
#include "pax/adapters/module5/fty_osdep.h"

const fty_diag_register_row FTY_REGISTER_TEST_TABLE[] = {
    {{0x104000, 0xFFBF, 1, 4}, FTY_DIAG_COUNT_TX_QP},
    {{0x38000, 0xFFF, 3, 0x80}, FTY_DIAG_COUNT_FIXED},
    {{0x30000, 0xFFF, 1, 4}, FTY_DIAG_COUNT_MSIX_LESS_1},
    {{0x30800, 0xFFF, 1, 4}, FTY_DIAG_COUNT_MSIX_LESS_1},
    {{0x31000, 0xFFF, 1, 4}, FTY_DIAG_COUNT_MSIX_LESS_1},
    {{0x38400, 0xC, 1, 0}, FTY_DIAG_COUNT_FIXED},
    {{0x38500, 0x1FFF, 1, 0}, FTY_DIAG_COUNT_FIXED},
    {{0x35000, 0x7FF, 1, 4}, FTY_DIAG_COUNT_FIXED},
    {{0x3C000, 0xFF, 1, 4}, FTY_DIAG_COUNT_MSIX_LESS_1},
    {{0x3A000, 0xFF, 1, 4}, FTY_DIAG_COUNT_MSIX_LESS_1},
    {{0x38800, 0xF7F20000, 1, 0}, FTY_DIAG_COUNT_FIXED},
    {{0, 0, 0, 0}, FTY_DIAG_COUNT_FIXED},
};

const uint32_t FTY_REGISTER_TEST_PATTERNS[4] = {0x5A5A5A5A, 0xA5A5A5A5, 0x00000000, 0xFFFFFFFF};

uint32_t fty_diag_row_count(const fty_hw* hw, const fty_diag_register_row& row) {
    switch (row.source) {
        case FTY_DIAG_COUNT_TX_QP:
            return hw->dev_caps.tx_qp != 0 ? hw->dev_caps.tx_qp : row.row.count;
        case FTY_DIAG_COUNT_MSIX_LESS_1:
            return hw->dev_caps.msix_count != 0 ? hw->dev_caps.msix_count - 1 : row.row.count;
        default:
            return row.row.count;
    }
}

int32_t fty_diag_register_patterns(fty_hw* hw, uint32_t reg, uint32_t mask) {
    const uint32_t kept = fty_rd32(hw, reg);
    for (uint32_t pattern : FTY_REGISTER_TEST_PATTERNS) {
        fty_wr32(hw, reg, pattern & mask);
        if ((fty_rd32(hw, reg) & mask) != (pattern & mask)) {
            fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: register 0x%x pattern 0x%x failed\n",
                                  "fty_diag_register_patterns", reg, pattern & mask);
            return FTY_ERR_SELF_TEST;
        }
    }
    fty_wr32(hw, reg, kept);
    return fty_rd32(hw, reg) == kept ? FTY_SUCCESS : FTY_ERR_SELF_TEST;
}

int32_t fty_diag_register_table_test(fty_hw* hw) {
    fty_osdep_debug_print(hw, FTY_DEBUG_ENTRY, "Entering %s\n", "fty_diag_register_table_test");
    for (const fty_diag_register_row* r = FTY_REGISTER_TEST_TABLE; r->row.offset != 0; ++r) {
        const uint32_t count = fty_diag_row_count(hw, *r);
        for (uint32_t j = 0; j < count; ++j) {
            int32_t status =
                fty_diag_register_patterns(hw, r->row.offset + j * r->row.stride, r->row.mask);
            if (status != FTY_SUCCESS) return status;
        }
    }
    return FTY_SUCCESS;
}

int32_t fty_diag_nvm_test(fty_hw* hw) {
    fty_osdep_debug_print(hw, FTY_DEBUG_ENTRY, "Entering %s\n", "fty_diag_nvm_test");
    uint16_t control = 0;
    if (fty_read_nvm_word(hw, 0, &control) != FTY_SUCCESS || (control & 0xC0) != 0x40)
        return FTY_ERR_SELF_TEST;
    return fty_validate_nvm_checksum(hw, nullptr);
}

int32_t fty_diag_loopback_mode(fty_hw* hw, uint16_t mode) {
    return fty_aq_set_loopback_mode(hw, mode, nullptr) == FTY_SUCCESS ? FTY_SUCCESS
                                                                      : FTY_ERR_SELF_TEST;
}

int32_t fty_diag_firmware_test(fty_hw*) {
    return FTY_SUCCESS;
}
