// TLV messages of the switch host's mailboxes: builders, readers, validation against a
// description table, dispatch by message id, and the test message with its known values.
//
// Everything a peer sends is read within the message's own length: an attribute whose length
// would take it past the end of the message that holds it is refused before it is followed.
#include "chipcode/swq/swq_tlv.h"

#include <cstring>

#include "pax/src/paxdebug.h"

namespace {

constexpr uint32_t kErrorMask = 0x40;

uint32_t* End(uint32_t* msg) {
    return msg + 1 + (swq_tlv_len(msg[0]) + 3) / 4;
}

// Appends an attribute header of `len` value bytes and grows the message by its padded size.
uint32_t* Append(uint32_t* msg, uint16_t attr_id, uint32_t len) {
    uint32_t* attr = End(msg);
    attr[0] = (len << SWQ_TLV_LEN_SHIFT) | attr_id;
    msg[0] += ((len + 4 + 3) & ~3u) << SWQ_TLV_LEN_SHIFT;
    return attr;
}

const swq_tlv_attr* Row(const swq_tlv_attr* table, uint32_t id) {
    while (table->id < id) ++table;
    return table;
}

// The test values, by attribute id.
constexpr char kTestString[] = "swq";
constexpr uint8_t kTestMac[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
constexpr uint16_t kTestVlan = 0x0FED;
constexpr uint32_t kTestStruct[2] = {0x12345678, 0x9ABCDEF0};
struct TestNumber {
    uint32_t id;
    uint32_t size;
    uint64_t value;
};
constexpr TestNumber kTestNumbers[] = {
    {3, 1, 0x87},       {4, 2, 0x8765},
    {5, 4, 0x87654321}, {6, 8, 0xFEDCBA9876543210ull},
    {7, 1, 0xEE},    // -18
    {8, 2, 0xEDCC},  // -4660
    {9, 4, 0xFEDCA988}, {10, 8, 0xEDCBA98765432110ull},
};
constexpr uint32_t kTestNested = 12;

// Checks the test attributes present; 0, -9 on a mismatch, or a reader's error.
int32_t CheckTestValues(uint32_t** results) {
    if (results[1] != nullptr) {
        char text[80] = {};
        if (const int32_t err = swq_tlv_attr_get_null_string(results[1], text)) return err;
        if (std::memcmp(text, kTestString, sizeof kTestString) != 0) return SWQ_ERR_INVALID_VALUE;
    }
    if (results[2] != nullptr) {
        uint8_t mac[6] = {};
        uint16_t vlan = 0;
        if (const int32_t err = swq_tlv_attr_get_mac_vlan(results[2], mac, &vlan)) return err;
        if (std::memcmp(mac, kTestMac, 6) != 0 || vlan != kTestVlan) return SWQ_ERR_INVALID_VALUE;
    }
    for (const TestNumber& n : kTestNumbers) {
        if (results[n.id] == nullptr) continue;
        uint64_t value = 0;
        if (const int32_t err = swq_tlv_attr_get_value(results[n.id], &value, n.size)) return err;
        if (value != n.value) return SWQ_ERR_INVALID_VALUE;
    }
    if (results[11] != nullptr) {
        uint32_t words[2] = {};
        if (const int32_t err = swq_tlv_attr_get_le_struct(results[11], words, sizeof words))
            return err;
        if (std::memcmp(words, kTestStruct, sizeof words) != 0) return SWQ_ERR_INVALID_VALUE;
    }
    return SWQ_SUCCESS;
}

}  // namespace

const swq_tlv_attr swq_tlv_msg_test_attr[] = {
    {1, SWQ_TLV_NULL_STRING, 80}, {2, SWQ_TLV_MAC_ADDR, 6},   {3, SWQ_TLV_UNSIGNED, 1},
    {4, SWQ_TLV_UNSIGNED, 2},     {5, SWQ_TLV_UNSIGNED, 4},   {6, SWQ_TLV_UNSIGNED, 8},
    {7, SWQ_TLV_SIGNED, 1},       {8, SWQ_TLV_SIGNED, 2},     {9, SWQ_TLV_SIGNED, 4},
    {10, SWQ_TLV_SIGNED, 8},      {11, SWQ_TLV_LE_STRUCT, 8}, {12, SWQ_TLV_NESTED, 0},
    {13, SWQ_TLV_SIGNED, 4},      {SWQ_TLV_TABLE_END, 0, 0},
};

// ---- Builders -----------------------------------------------------------------------------------

int32_t swq_tlv_msg_init(uint32_t* msg, uint16_t msg_id) {
    if (msg == nullptr) return SWQ_ERR_INVALID_ARGUMENT;
    msg[0] = msg_id | SWQ_TLV_FLAG_MESSAGE;
    return SWQ_SUCCESS;
}

int32_t swq_tlv_attr_put_null_string(uint32_t* msg, uint16_t attr_id, const char* string) {
    if (msg == nullptr || string == nullptr) return SWQ_ERR_INVALID_ARGUMENT;
    const size_t len = std::strlen(string) + 1;
    if (len > SWQ_TLV_MAX_LEN) return SWQ_ERR_INVALID_ARGUMENT;
    uint32_t* attr = Append(msg, attr_id, static_cast<uint32_t>(len));
    // Four characters to a word, the first lowest; the last word padded with zero bytes.
    for (size_t i = 0; i < (len + 3) / 4; ++i) {
        uint32_t word = 0;
        for (size_t b = 0; b < 4 && 4 * i + b < len; ++b)
            word |= static_cast<uint32_t>(static_cast<uint8_t>(string[4 * i + b])) << (8 * b);
        attr[1 + i] = word;
    }
    return SWQ_SUCCESS;
}

int32_t swq_tlv_attr_put_mac_vlan(uint32_t* msg, uint16_t attr_id, const uint8_t* mac,
                                  uint16_t vlan) {
    if (msg == nullptr || mac == nullptr) return SWQ_ERR_INVALID_ARGUMENT;
    uint32_t* attr = Append(msg, attr_id, 6);
    attr[1] = mac[0] | uint32_t{mac[1]} << 8 | uint32_t{mac[2]} << 16 | uint32_t{mac[3]} << 24;
    attr[2] = mac[4] | uint32_t{mac[5]} << 8 | uint32_t{vlan} << 16;
    return SWQ_SUCCESS;
}

int32_t swq_tlv_attr_put_bool(uint32_t* msg, uint16_t attr_id) {
    if (msg == nullptr) return SWQ_ERR_INVALID_ARGUMENT;
    Append(msg, attr_id, 0);
    return SWQ_SUCCESS;
}

int32_t swq_tlv_attr_put_value(uint32_t* msg, uint16_t attr_id, int64_t value, uint32_t len) {
    if (msg == nullptr || (len != 1 && len != 2 && len != 4 && len != 8))
        return SWQ_ERR_INVALID_ARGUMENT;
    const uint64_t v = static_cast<uint64_t>(value);
    uint32_t* attr = Append(msg, attr_id, len);
    if (len >= 4) {
        attr[1] = static_cast<uint32_t>(v);
        if (len == 8) attr[2] = static_cast<uint32_t>(v >> 32);
    } else {
        attr[1] = static_cast<uint32_t>(v & ((1u << (8 * len)) - 1));
    }
    return SWQ_SUCCESS;
}

int32_t swq_tlv_attr_put_le_struct(uint32_t* msg, uint16_t attr_id, const void* data,
                                   uint32_t len) {
    if (msg == nullptr || data == nullptr || len == 0 || len % 4 != 0 || len > SWQ_TLV_MAX_LEN)
        return SWQ_ERR_INVALID_ARGUMENT;
    uint32_t* attr = Append(msg, attr_id, len);
    std::memcpy(attr + 1, data, len);
    return SWQ_SUCCESS;
}

uint32_t* swq_tlv_attr_nest_start(uint32_t* msg, uint16_t attr_id) {
    if (msg == nullptr) return nullptr;
    uint32_t* attr = End(msg);
    attr[0] = attr_id;
    return attr;
}

int32_t swq_tlv_attr_nest_stop(uint32_t* msg) {
    if (msg == nullptr) return SWQ_ERR_INVALID_ARGUMENT;
    const uint32_t* attr = End(msg);
    const uint32_t len = swq_tlv_len(attr[0]);
    if (len != 0) msg[0] += (len + 4) << SWQ_TLV_LEN_SHIFT;
    return SWQ_SUCCESS;
}

// ---- Readers ------------------------------------------------------------------------------------

int32_t swq_tlv_attr_get_null_string(const uint32_t* attr, char* string) {
    if (attr == nullptr || string == nullptr) return SWQ_ERR_INVALID_ARGUMENT;
    std::memcpy(string, attr + 1, swq_tlv_len(attr[0]));
    return SWQ_SUCCESS;
}

int32_t swq_tlv_attr_get_mac_vlan(const uint32_t* attr, uint8_t* mac, uint16_t* vlan) {
    if (attr == nullptr || mac == nullptr || vlan == nullptr) return SWQ_ERR_INVALID_ARGUMENT;
    for (int i = 0; i < 4; ++i) mac[i] = static_cast<uint8_t>(attr[1] >> (8 * i));
    mac[4] = static_cast<uint8_t>(attr[2]);
    mac[5] = static_cast<uint8_t>(attr[2] >> 8);
    *vlan = static_cast<uint16_t>(attr[2] >> 16);
    return SWQ_SUCCESS;
}

int32_t swq_tlv_attr_get_value(const uint32_t* attr, void* value, uint32_t size) {
    if (attr == nullptr || value == nullptr) return SWQ_ERR_INVALID_ARGUMENT;
    if (swq_tlv_len(attr[0]) != size) return SWQ_ERR_INVALID_ARGUMENT;
    if (size == 8) {
        const uint64_t v = attr[1] | uint64_t{attr[2]} << 32;
        std::memcpy(value, &v, 8);
    } else if (size == 4) {
        std::memcpy(value, &attr[1], 4);
    } else if (size == 2) {
        const uint16_t v = static_cast<uint16_t>(attr[1]);
        std::memcpy(value, &v, 2);
    } else {
        *static_cast<uint8_t*>(value) = static_cast<uint8_t>(attr[1]);
    }
    return SWQ_SUCCESS;
}

int32_t swq_tlv_attr_get_le_struct(const uint32_t* attr, void* data, uint32_t len) {
    if (attr == nullptr || data == nullptr) return SWQ_ERR_INVALID_ARGUMENT;
    if (swq_tlv_len(attr[0]) != len) return SWQ_ERR_INVALID_ARGUMENT;
    std::memcpy(data, attr + 1, len / 4 * 4);
    return SWQ_SUCCESS;
}

// ---- Parsing ------------------------------------------------------------------------------------

int32_t swq_tlv_attr_validate(const uint32_t* attr, const swq_tlv_attr* table) {
    if (attr == nullptr || table == nullptr) return SWQ_ERR_INVALID_ARGUMENT;
    if ((attr[0] & SWQ_TLV_FLAG_MESSAGE) != 0) return SWQ_ERR_INVALID_ARGUMENT;
    const uint32_t id = attr[0] & 0xFFFF;
    const uint32_t len = swq_tlv_len(attr[0]);
    const swq_tlv_attr* row = Row(table, id);
    if (row->id != id) return SWQ_NOT_IMPLEMENTED;
    bool ok = false;
    switch (row->type) {
        case SWQ_TLV_NULL_STRING:
            ok = len != 0 && len <= row->len &&
                 reinterpret_cast<const uint8_t*>(attr + 1)[len - 1] == 0;
            break;
        case SWQ_TLV_MAC_ADDR:
            ok = len == 6;
            break;
        case SWQ_TLV_BOOL:
            ok = len == 0;
            break;
        case SWQ_TLV_UNSIGNED:
        case SWQ_TLV_SIGNED:
            ok = len == row->len;
            break;
        case SWQ_TLV_LE_STRUCT:
            ok = len % 4 == 0 && len == row->len;
            break;
        case SWQ_TLV_NESTED:
            ok = len % 4 == 0;
            break;
        default:
            ok = false;
            break;
    }
    return ok ? SWQ_SUCCESS : SWQ_ERR_INVALID_ARGUMENT;
}

int32_t swq_tlv_attr_parse(uint32_t* attr, uint32_t** results, const swq_tlv_attr* table) {
    if (attr == nullptr || results == nullptr) return SWQ_ERR_INVALID_ARGUMENT;
    for (uint32_t i = 0; i < SWQ_TLV_MAX_ATTR; ++i) results[i] = nullptr;
    // Without a table the handler takes the whole message (the handler of unknown messages
    // reads its id there), whatever its length.
    if (table == nullptr) {
        results[0] = attr;
        return SWQ_SUCCESS;
    }
    const uint32_t len = swq_tlv_len(attr[0]);
    uint32_t walked = 0;
    uint32_t* cur = attr + 1;
    while (walked < len) {
        const uint32_t id = cur[0] & 0xFFFF;
        if (id >= SWQ_TLV_MAX_ATTR) return SWQ_NOT_IMPLEMENTED;
        const uint32_t size = 4 * swq_tlv_dword_len(cur[0]);
        if (size > len - walked) return SWQ_ERR_INVALID_ARGUMENT;  // runs past the message
        const int32_t err = swq_tlv_attr_validate(cur, table);
        if (err == SWQ_SUCCESS)
            results[id] = cur;
        else if (err != SWQ_NOT_IMPLEMENTED)
            return err;
        walked += size;
        cur += size / 4;
    }
    return walked != len ? SWQ_ERR_INVALID_ARGUMENT : SWQ_SUCCESS;
}

int32_t swq_tlv_msg_parse(swq_hw* hw, uint32_t* msg, swq_mbx_info* mbx,
                          const swq_msg_handler* data) {
    if (msg == nullptr || data == nullptr) return SWQ_ERR_INVALID_ARGUMENT;
    if ((msg[0] & SWQ_TLV_FLAG_MESSAGE) == 0) return SWQ_ERR_INVALID_ARGUMENT;
    const uint32_t id = msg[0] & 0xFFFF;
    const swq_msg_handler* row = data;
    while (row->id < id) ++row;
    if (row->id != id)
        while (row->id != SWQ_TLV_TABLE_END) ++row;
    uint32_t* results[SWQ_TLV_MAX_ATTR];
    const int32_t err = swq_tlv_attr_parse(msg, results, row->attr);
    if (err < 0) return err;
    return row->func(hw, results, mbx);
}

int32_t swq_tlv_msg_error(swq_hw* /*hw*/, uint32_t** results, swq_mbx_info* /*mbx*/) {
    PaxPrintDebugMessage(kErrorMask, "%s: Unknown message ID %u\n", "swq_tlv_msg_error",
                         results[0][0] & 0xFFFF);
    return SWQ_NOT_IMPLEMENTED;
}

// ---- The test message ---------------------------------------------------------------------------

void swq_tlv_msg_test_generate_data(uint32_t* msg, uint32_t attr_flags) {
    if ((attr_flags & (1u << 1)) != 0) swq_tlv_attr_put_null_string(msg, 1, kTestString);
    if ((attr_flags & (1u << 2)) != 0) swq_tlv_attr_put_mac_vlan(msg, 2, kTestMac, kTestVlan);
    for (const TestNumber& n : kTestNumbers)
        if ((attr_flags & (1u << n.id)) != 0)
            swq_tlv_attr_put_value(msg, static_cast<uint16_t>(n.id), static_cast<int64_t>(n.value),
                                   n.size);
    if ((attr_flags & (1u << 11)) != 0)
        swq_tlv_attr_put_le_struct(msg, 11, kTestStruct, sizeof kTestStruct);
}

void swq_tlv_msg_test_create(uint32_t* msg, uint32_t attr_flags) {
    swq_tlv_msg_init(msg, SWQ_TLV_MSG_ID_TEST);
    swq_tlv_msg_test_generate_data(msg, attr_flags);
    if ((attr_flags >> kTestNested) != 0) {
        uint32_t* nest = swq_tlv_attr_nest_start(msg, kTestNested);
        swq_tlv_msg_test_generate_data(nest, attr_flags >> kTestNested);
        swq_tlv_attr_nest_stop(msg);
    }
}

int32_t swq_tlv_msg_test(swq_hw* hw, uint32_t** results, swq_mbx_info* mbx) {
    if (results[SWQ_TEST_MSG_RESULT] != nullptr)
        return swq_tlv_attr_get_value(results[SWQ_TEST_MSG_RESULT], &mbx->test_result, 4);
    uint32_t* current[SWQ_TLV_MAX_ATTR];
    uint32_t* nested[SWQ_TLV_MAX_ATTR];
    std::memcpy(current, results, sizeof current);
    int32_t err = SWQ_SUCCESS;
    for (;;) {
        err = CheckTestValues(current);
        if (err != SWQ_SUCCESS || current[kTestNested] == nullptr) break;
        const int32_t parsed =
            swq_tlv_attr_parse(current[kTestNested], nested, swq_tlv_msg_test_attr);
        if (parsed != SWQ_SUCCESS) {
            if (parsed < 0) err = parsed;
            break;
        }
        std::memcpy(current, nested, sizeof current);
    }
    uint32_t reply[3] = {};
    swq_tlv_msg_init(reply, SWQ_TLV_MSG_ID_TEST);
    swq_tlv_attr_put_value(reply, SWQ_TEST_MSG_RESULT, err, 4);
    return mbx->ops.enqueue_tx(hw, mbx, reply);
}
