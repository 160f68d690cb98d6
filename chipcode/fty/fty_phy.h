// MDIO access of the 40 GbE controller's own MDIO master (one command and one data register per
// MDIO port): clause-22 and clause-45 reads and writes, the PHY address of a port, and the
// routines that blink or switch the LED of an external PHY through its clause-45 registers.
#pragma once

#include <cstdint>

#include "chipcode/fty/fty_type.h"

int32_t fty_mdio_c22_read(fty_hw* hw, uint16_t reg, uint8_t phy_address, uint16_t* value);
int32_t fty_mdio_c22_write(fty_hw* hw, uint16_t reg, uint8_t phy_address, uint16_t value);
int32_t fty_mdio_c45_read(fty_hw* hw, uint8_t device, uint16_t reg, uint8_t phy_address,
                          uint16_t* value);
int32_t fty_mdio_c45_write(fty_hw* hw, uint8_t device, uint16_t reg, uint8_t phy_address,
                           uint16_t value);
uint8_t fty_get_phy_address(fty_hw* hw, uint8_t port);
int32_t fty_phy_led_blink(fty_hw* hw, uint32_t seconds, uint32_t interval_ms);
int32_t fty_phy_led_get(fty_hw* hw, uint16_t* reg, uint16_t* value);
int32_t fty_phy_led_set(fty_hw* hw, bool on, uint16_t reg, uint32_t restore);

constexpr uint32_t FTY_MDIO_BUSY_POLLS = 1000;
constexpr uint32_t FTY_MDIO_BUSY_POLL_US = 10;
constexpr uint32_t FTY_PHY_LED_RESTORE = 0x80000000;  // restore value given in bits 0-15
