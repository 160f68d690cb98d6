// The Sabri family (MAC types 31 and 32): parts whose NVM is a flash behind the device's shadow
// RAM, or only a one-time-programmable store (iNVM).
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"

// True when the device detected a flash (EEPROM control bit 19).
bool gqb_get_flash_presence_sabri(gqb_hw* hw);
// The iNVM version record (major, minor, image type) into the version record's iNVM fields,
// other fields untouched; 0 when a version or an image type was found, else -20.
int32_t gqb_read_invm_version(gqb_hw* hw, gqb_version_info* info);

// Indirect (clause-45 MMD) PHY register access through PHY registers 13 and 14, over the PHY
// table's register entries.
int32_t __gqb_access_xmdio_reg(gqb_hw* hw, uint16_t address, uint8_t device, uint16_t* data,
                               bool read);
int32_t gqb_read_xmdio_reg(gqb_hw* hw, uint16_t address, uint8_t device, uint16_t* data);
int32_t gqb_write_xmdio_reg(gqb_hw* hw, uint16_t address, uint8_t device, uint16_t data);
