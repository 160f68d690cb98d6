// Start-up of the 40 GbE chip code: the MAC type from the PCI identity, the identity, port and
// NVM fields of fty_hw, the PF reset, the clean-up before a stop and the start notification;
// and the register access every chip-code routine uses.
#pragma once

#include <cstdint>

#include "chipcode/fty/fty_type.h"

// Register access through the core: the adapter's register-read and register-write slots.
uint32_t fty_rd32(fty_hw* hw, uint32_t offset);
void fty_wr32(fty_hw* hw, uint32_t offset, uint32_t value);

// Sets mac_type from vendor_id and device_id: 0, or -11 (mac_type untouched) for another vendor.
int32_t fty_set_mac_type(fty_hw* hw);
// Identifies the MAC type and fills the identity, port and NVM fields; -11 for a device the
// chip code does not drive, -59 when the NVM is in blank mode.
int32_t fty_init_shared_code(fty_hw* hw);
bool fty_hw_is_vf_type(const fty_hw* hw);
// Waits for a running global reset and the firmware's reset-done bits, then resets this PF;
// -15 when one of them does not complete in time.
int32_t fty_pf_reset(fty_hw* hw);
// Disables the function's interrupts and queues before a stop.
void fty_clear_hw_state(fty_hw* hw);
// What the adapter start runs before it sets up queues.
void fty_adapter_start_notify(fty_hw* hw);

// Polls of the resets.
constexpr uint32_t FTY_GLOBAL_RESET_POLL_MS = 100;
constexpr uint32_t FTY_GLOBAL_RESET_POLLS_PER_UNIT = 20;
constexpr uint32_t FTY_RESET_DONE_POLLS = 200;
constexpr uint32_t FTY_RESET_DONE_POLL_MS = 10;
constexpr uint32_t FTY_PF_RESET_POLLS = 200;
constexpr uint32_t FTY_SLOW_PF_RESET_POLL_MS = 500;
constexpr uint32_t FTY_SLOW_RESET_SETTLE_MS = 2000;
constexpr uint32_t FTY_SLOW_RESET_DELAY = 8;
