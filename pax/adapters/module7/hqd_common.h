// The 100 GbE chip code's device decisions, hardware initialisation and reset requests, and the
// admin-queue commands: those this system sends (versions, NVM resource, NVM read, erase and
// update) and those the chip code only offers, with the capability lists and the context packer.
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

// The NVM SPI controller of blank and debug mode, and the flash window's control register.
constexpr uint32_t HQD_REG_SPI_CONTROL = 0xB7020;
constexpr uint32_t HQD_REG_SPI_RESULT = 0xB7024;
constexpr uint32_t HQD_REG_SPI_OPERATION = 0xB70F4;
constexpr uint32_t HQD_REG_SPI_OFFSET = 0xB70F8;
constexpr uint32_t HQD_REG_SPI_SIZE = 0xB70FC;
constexpr uint32_t HQD_REG_SPI_WRITE_DATA = 0xB7100;
constexpr uint32_t HQD_REG_SPI_READ_DATA = 0xB7300;
constexpr uint32_t HQD_SPI_BUSY = 0x80000000;
constexpr uint32_t HQD_SPI_START_READ = 0x80000003;  // | dword count << 8
constexpr uint32_t HQD_SPI_START_WRITE = 0xC0000003;
constexpr uint32_t HQD_SPI_SIZE_MISMATCH = 0x40000000;
constexpr uint32_t HQD_SPI_ERROR = 0x80000000;
constexpr uint32_t HQD_SPI_OP_READ = 0x11000;
constexpr uint32_t HQD_SPI_OP_WRITE = 0x21000;
constexpr uint32_t HQD_SPI_OP_ERASE = 0x41000;
constexpr uint32_t HQD_REG_FLASH_BAR = 0x9CE78;

// Opcodes the chip code offers besides those it sends.
constexpr uint16_t HQD_AQC_VERSION_REPORT = 0x0002;
constexpr uint16_t HQD_AQC_QUEUE_SHUTDOWN = 0x0003;
constexpr uint16_t HQD_AQC_LIST_FUNC_CAPS = 0x000A;
constexpr uint16_t HQD_AQC_LIST_DEV_CAPS = 0x000B;
constexpr uint16_t HQD_AQC_MANAGE_MAC_READ = 0x0107;
constexpr uint16_t HQD_AQC_MANAGE_MAC_WRITE = 0x0108;
constexpr uint16_t HQD_AQC_SET_PORT_FLAGS = 0x0203;
constexpr uint16_t HQD_AQC_ALLOC_RESOURCE = 0x0208;
constexpr uint16_t HQD_AQC_FREE_RESOURCE = 0x0209;
constexpr uint16_t HQD_AQC_ADD_ELEMENT = 0x0210;
constexpr uint16_t HQD_AQC_UPDATE_ELEMENT = 0x0211;
constexpr uint16_t HQD_AQC_GET_ELEMENT = 0x0212;
constexpr uint16_t HQD_AQC_FREE_ELEMENT = 0x0213;
constexpr uint16_t HQD_AQC_SET_VALUES = 0x0280;
constexpr uint16_t HQD_AQC_GET_VALUES = 0x0281;
constexpr uint16_t HQD_AQC_BUFFER_FIRST = 0x02A0;
constexpr uint16_t HQD_AQC_BUFFER_LAST = 0x02A2;
constexpr uint16_t HQD_AQC_INDEXED_QUERY = 0x0600;
constexpr uint16_t HQD_AQC_ADD_LAN_TXQ = 0x0C20;
constexpr uint16_t HQD_AQC_DEBUG_READ_REG64 = 0xFF03;
constexpr uint16_t HQD_AQC_DEBUG_WRITE_REG64 = 0xFF04;
constexpr uint16_t HQD_AQC_DEBUG_READ_REG32 = 0xFF07;

// One element of a capability list.
constexpr uint32_t HQD_CAPABILITY_ELEMENT = 32;
// Resource types of the switch helpers.
constexpr uint16_t HQD_RESOURCE_TYPE_COUNTER = 0;
constexpr uint16_t HQD_RESOURCE_TYPE_SWITCH = 7;
constexpr uint32_t HQD_INDEXED_QUERY_BYTES = 536;
constexpr uint32_t HQD_TXQ_GROUP_BYTES = 40;
// The hardware contexts: 32 bytes a context, written as 8 dwords.
constexpr uint32_t HQD_HW_CTX_BYTES = 32;
constexpr uint32_t HQD_REG_HW_CTX_BASE = 0x280000;
constexpr uint32_t HQD_HW_CTX_FUNCTION_STRIDE = 0x2000;
constexpr uint32_t HQD_HW_CTX_INDEXES = 2048;
constexpr uint32_t HQD_HW_CTX_FUNCTIONS = 8;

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

// Commands the chip code offers; no operation of this system sends them.
int32_t hqd_aq_report_version(hqd_hw* hw, const hqd_driver_version* version,
                              const hqd_sq_cmd_details* details);
int32_t hqd_aq_queue_shutdown(hqd_hw* hw, bool unloading);
int32_t hqd_aq_discover_caps(hqd_hw* hw, void* buffer, uint16_t size, uint16_t* data_size,
                             uint16_t list_type, const hqd_sq_cmd_details* details);
// Parses `count` elements of a capability list into the device's or the function's record.
void hqd_parse_capabilities(hqd_hw* hw, const void* elements, uint32_t count, uint16_t list_type);
int32_t hqd_aq_manage_mac_read(hqd_hw* hw, void* buffer, uint16_t size,
                               const hqd_sq_cmd_details* details);
int32_t hqd_aq_manage_mac_write(hqd_hw* hw, void* buffer, uint16_t size, const uint8_t* mac,
                                uint16_t flags, const hqd_sq_cmd_details* details);
int32_t hqd_aq_set_port_flags(hqd_hw* hw, uint16_t value, bool a, bool b, bool c,
                              const hqd_sq_cmd_details* details);
int32_t hqd_aq_alloc_free_resource(hqd_hw* hw, uint16_t entries, void* buffer, uint16_t size,
                                   uint16_t opcode, const hqd_sq_cmd_details* details);
int32_t hqd_aq_element_ctx(hqd_hw* hw, uint16_t opcode, hqd_element_ctx* record, bool keep,
                           const hqd_sq_cmd_details* details);
int32_t hqd_aq_set_values(hqd_hw* hw, uint32_t a, uint32_t b, uint32_t c,
                          const hqd_sq_cmd_details* details);
int32_t hqd_aq_get_values(hqd_hw* hw, uint32_t* a, uint32_t* b, uint32_t* c,
                          const hqd_sq_cmd_details* details);
int32_t hqd_aq_buffer_command(hqd_hw* hw, uint16_t opcode, void* buffer, uint16_t size,
                              const hqd_sq_cmd_details* details);
int32_t hqd_aq_indexed_query(hqd_hw* hw, uint32_t index, bool first, bool keep, void* buffer,
                             const hqd_sq_cmd_details* details);
int32_t hqd_aq_add_lan_txq(hqd_hw* hw, void* buffer, uint8_t groups,
                           const hqd_sq_cmd_details* details);
int32_t hqd_aq_debug_read_reg64(hqd_hw* hw, uint32_t address, uint64_t* value,
                                const hqd_sq_cmd_details* details);
int32_t hqd_aq_debug_write_reg64(hqd_hw* hw, uint32_t address, uint64_t value,
                                 const hqd_sq_cmd_details* details);
int32_t hqd_aq_debug_read_reg32(hqd_hw* hw, uint32_t a, uint32_t b, uint32_t c, uint32_t* value,
                                const hqd_sq_cmd_details* details);
int32_t hqd_alloc_switch(hqd_hw* hw, bool also_counter, uint16_t* switch_id, uint16_t* counter_id);
int32_t hqd_free_switch(hqd_hw* hw, uint16_t switch_id, uint16_t counter_id);

// The hardware-context packer and its inverse; the clearing variant writes zeros.
int32_t hqd_write_hw_ctx(hqd_hw* hw, const hqd_hw_ctx* source, uint32_t index);
int32_t hqd_read_hw_ctx(hqd_hw* hw, hqd_hw_ctx* target, uint32_t index);
int32_t hqd_clear_hw_ctx(hqd_hw* hw, uint32_t index);
// The two predicates: the admin queue's enable bit, and a send queue's length field.
bool hqd_adminq_enabled(hqd_hw* hw);
bool hqd_sq_alive(hqd_hw* hw, const hqd_ctl_q_info* q);
