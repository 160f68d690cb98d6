// The TLV messages of the switch host's mailboxes: a 32-bit message header (id, flags, length in
// bytes of what follows) and attributes, each a 32-bit header (id, length of the value) and the
// value padded to whole words. The builders append at the message's end; the readers, the
// validation against a description table and the dispatch by message id follow.
#pragma once

#include <cstdint>

#include "chipcode/swq/swq_type.h"

constexpr uint32_t SWQ_TLV_FLAG_MESSAGE = 0x10000;  // bit 16: a message header
constexpr uint32_t SWQ_TLV_LEN_SHIFT = 20;
constexpr uint32_t SWQ_TLV_MAX_LEN = 0xFFF;  // bytes after a header
constexpr uint32_t SWQ_TLV_TABLE_END = 0xFFFFFFFF;

inline uint32_t swq_tlv_len(uint32_t header) {
    return header >> SWQ_TLV_LEN_SHIFT;
}

// The size in words of a message or attribute: its header and its padded value.
inline uint32_t swq_tlv_dword_len(uint32_t header) {
    return (swq_tlv_len(header) + 3) / 4 + 1;
}

// ---- Builders (0, or -2 for a null pointer or a bad length) -----------------------------------

int32_t swq_tlv_msg_init(uint32_t* msg, uint16_t msg_id);
int32_t swq_tlv_attr_put_null_string(uint32_t* msg, uint16_t attr_id, const char* string);
int32_t swq_tlv_attr_put_mac_vlan(uint32_t* msg, uint16_t attr_id, const uint8_t* mac,
                                  uint16_t vlan);
int32_t swq_tlv_attr_put_bool(uint32_t* msg, uint16_t attr_id);
int32_t swq_tlv_attr_put_value(uint32_t* msg, uint16_t attr_id, int64_t value, uint32_t len);
int32_t swq_tlv_attr_put_le_struct(uint32_t* msg, uint16_t attr_id, const void* data, uint32_t len);
uint32_t* swq_tlv_attr_nest_start(uint32_t* msg, uint16_t attr_id);
int32_t swq_tlv_attr_nest_stop(uint32_t* msg);

// ---- Readers (-2 for null pointers) -----------------------------------------------------------

int32_t swq_tlv_attr_get_null_string(const uint32_t* attr, char* string);
int32_t swq_tlv_attr_get_mac_vlan(const uint32_t* attr, uint8_t* mac, uint16_t* vlan);
int32_t swq_tlv_attr_get_value(const uint32_t* attr, void* value, uint32_t size);
int32_t swq_tlv_attr_get_le_struct(const uint32_t* attr, void* data, uint32_t len);

// ---- Parsing ------------------------------------------------------------------------------------

// 0, -2, or SWQ_NOT_IMPLEMENTED when the table does not describe the attribute's id.
int32_t swq_tlv_attr_validate(const uint32_t* attr, const swq_tlv_attr* table);
// The attributes inside `attr` (a message or a nested attribute) into results[id], every read
// bounded by attr's own length.
int32_t swq_tlv_attr_parse(uint32_t* attr, uint32_t** results, const swq_tlv_attr* table);
// The handler's result, or a parse error. `msg` holds the whole message its header describes.
int32_t swq_tlv_msg_parse(swq_hw* hw, uint32_t* msg, swq_mbx_info* mbx,
                          const swq_msg_handler* data);
int32_t swq_tlv_msg_error(swq_hw* hw, uint32_t** results, swq_mbx_info* mbx);

// ---- The test message (id 0) --------------------------------------------------------------------

constexpr uint16_t SWQ_TLV_MSG_ID_TEST = 0;
constexpr uint32_t SWQ_TEST_MSG_RESULT = 13;
extern const swq_tlv_attr swq_tlv_msg_test_attr[];

void swq_tlv_msg_test_create(uint32_t* msg, uint32_t attr_flags);
void swq_tlv_msg_test_generate_data(uint32_t* msg, uint32_t attr_flags);
int32_t swq_tlv_msg_test(swq_hw* hw, uint32_t** results, swq_mbx_info* mbx);
