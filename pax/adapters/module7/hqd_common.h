// The 100 GbE chip code's device decisions, hardware initialisation and reset requests, and the
// admin-queue commands this system sends (versions, NVM resource, NVM read, erase and update).
#pragma once

#include <cstdint>

#include "pax/adapters/module7/hqd_type.h"

// Registers read at hardware initialisation and by the resets.
constexpr uint32_t HQD_REG_IDENTIFIER_A = 0x1C0480;
constexpr uint32_t HQD_REG_IDENTIFIER_B = 0x9E880;
constexpr uint32_t HQD_REG_DEBUG_MODE = 0x73254;
constexpr uint32_t HQD_REG_RESET_TRIGGER = 0xB8190;
constexpr uint32_t HQD_REG_FLUSH = 0xB612C;
constexpr uint32_t HQD_REG_RESET_DELAY = 0xB8180;
constexpr uint32_t HQD_REG_RESET_STATUS = 0xB8188;
constexpr uint32_t HQD_REG_MODULES_READY = 0xB6008;
constexpr uint32_t HQD_REG_PF_RESET = 0x91800;

constexpr uint32_t HQD_RESET_PF = 0;
constexpr uint32_t HQD_RESET_CORE = 1;
constexpr uint32_t HQD_RESET_GLOBAL = 2;
constexpr uint32_t HQD_RESET_EMP = 3;

int32_t hqd_set_mac_type(hqd_hw* hw);
int32_t hqd_init_hw(hqd_hw* hw);
int32_t hqd_reset(hqd_hw* hw, uint32_t type);

int32_t hqd_aq_get_version(hqd_hw* hw, const hqd_sq_cmd_details* details);
int32_t hqd_aq_request_resource(hqd_hw* hw, uint16_t resource, uint16_t access, uint32_t number,
                                uint64_t* timeout, const hqd_sq_cmd_details* details);
int32_t hqd_aq_release_resource(hqd_hw* hw, uint16_t resource, uint32_t number,
                                const hqd_sq_cmd_details* details);
int32_t hqd_aq_read_nvm(hqd_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length,
                        void* data, bool last_command, const hqd_sq_cmd_details* details);
int32_t hqd_aq_erase_nvm(hqd_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length,
                         bool last_command, const hqd_sq_cmd_details* details);
int32_t hqd_aq_update_nvm(hqd_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length,
                          void* data, bool last_command, const hqd_sq_cmd_details* details);
