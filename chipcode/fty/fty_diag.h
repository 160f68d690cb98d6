// The 40 GbE chip code's self-tests for the diagnostics: patterns through a fixed table of
// registers, the Shadow RAM's control word and checksum, a loopback-mode switch through the
// firmware, and a firmware test that has nothing to test. Each answers 0 or -62 (a failed test).
#pragma once

#include <cstdint>

#include "chipcode/fty/fty_type.h"

// One row of the register test: `count` registers from `offset`, `stride` bytes apart, whose
// `mask` bits must hold every pattern. A count of 0 ends the table.
struct FtyRegisterTestRow {
    uint32_t offset;
    uint32_t mask;
    uint32_t count;
    uint32_t stride;
};

// Where a row's count comes from the capabilities instead of the table.
enum fty_diag_count_source : uint32_t {
    FTY_DIAG_COUNT_FIXED = 0,
    FTY_DIAG_COUNT_TX_QP = 1,        // the device's transmit queue pairs
    FTY_DIAG_COUNT_MSIX_LESS_1 = 2,  // the device's MSI-X vectors less one
};
struct fty_diag_register_row {
    FtyRegisterTestRow row;
    fty_diag_count_source source;
};
extern const fty_diag_register_row FTY_REGISTER_TEST_TABLE[];
extern const uint32_t FTY_REGISTER_TEST_PATTERNS[4];

// The count of registers a row tests on this adapter.
uint32_t fty_diag_row_count(const fty_hw* hw, const fty_diag_register_row& row);

int32_t fty_diag_register_table_test(fty_hw* hw);
int32_t fty_diag_register_patterns(fty_hw* hw, uint32_t reg, uint32_t mask);
int32_t fty_diag_nvm_test(fty_hw* hw);
int32_t fty_diag_loopback_mode(fty_hw* hw, uint16_t mode);
int32_t fty_diag_firmware_test(fty_hw* hw);
