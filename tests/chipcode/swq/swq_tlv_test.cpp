// The switch host's TLV messages on their own: what the builders write, what the parser takes
// and refuses (every read bounded by the message), and the test message's round of checks.
#include "chipcode/swq/swq_tlv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chipcode/swq/swq_pf.h"
#include "chipcode/swq/swq_type.h"

namespace {

// A mailbox whose sends are kept for the test.
struct Outbox {
    swq_mbx_info mbx{};
    std::vector<std::vector<uint32_t>> sent;
};
Outbox* g_outbox = nullptr;

int32_t Keep(swq_hw*, swq_mbx_info*, const uint32_t* msg) {
    g_outbox->sent.emplace_back(msg, msg + swq_tlv_dword_len(msg[0]));
    return SWQ_SUCCESS;
}

class SwqTlv : public ::testing::Test {
  protected:
    void SetUp() override {
        g_outbox = &outbox_;
        outbox_.mbx.ops.enqueue_tx = Keep;
    }
    void TearDown() override { g_outbox = nullptr; }

    // The result the test message's handler answers for `msg`.
    int32_t TestReply(uint32_t* msg) {
        outbox_.sent.clear();
        const swq_msg_handler table[] = {
            {SWQ_TLV_MSG_ID_TEST, swq_tlv_msg_test_attr, swq_tlv_msg_test},
            {SWQ_TLV_TABLE_END, nullptr, swq_tlv_msg_error},
        };
        EXPECT_EQ(swq_tlv_msg_parse(&hw_, msg, &outbox_.mbx, table), SWQ_SUCCESS);
        if (outbox_.sent.size() != 1) return 0x12345;
        const std::vector<uint32_t>& reply = outbox_.sent[0];
        EXPECT_EQ(reply.size(), 3u);
        EXPECT_EQ(reply[1], 13u | 4u << 20);
        return static_cast<int32_t>(reply[2]);
    }

    swq_hw hw_{};
    Outbox outbox_;
};

// The builders' wire format: lengths, padding, the values in the low bytes, the MAC address
// with its VLAN, and the nested attribute's size added when it is closed.
TEST_F(SwqTlv, BuildersWriteTheWireFormat) {
    // Sizes in words, up to the longest message: 4095 bytes after its header.
    EXPECT_EQ(swq_tlv_dword_len(0x10000), 1u);
    EXPECT_EQ(swq_tlv_dword_len(0x10000 | 6u << 20), 3u);
    EXPECT_EQ(swq_tlv_dword_len(0xFFF10000), 1025u);

    uint32_t msg[32] = {};
    ASSERT_EQ(swq_tlv_msg_init(msg, 0x123), SWQ_SUCCESS);
    EXPECT_EQ(msg[0], 0x10123u);
    const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(swq_tlv_attr_put_mac_vlan(msg, 2, mac, 0xABC), SWQ_SUCCESS);
    ASSERT_EQ(swq_tlv_attr_put_value(msg, 3, -2, 2), SWQ_SUCCESS);
    ASSERT_EQ(swq_tlv_attr_put_null_string(msg, 4, "abcde"), SWQ_SUCCESS);
    ASSERT_EQ(swq_tlv_attr_put_bool(msg, 5), SWQ_SUCCESS);
    const uint32_t expected[] = {
        0x10123u | 36u << 20,  // 12 + 8 + 12 + 4 bytes after the header
        2u | 6u << 20,
        0x04030201,
        0x0ABC0605,  // MAC with its VLAN in the padding
        3u | 2u << 20,
        0xFFFE,  // the value's low bytes only
        4u | 6u << 20,
        0x64636261,
        0x00000065,  // "abcde" and its zero byte, padded
        5u,
    };
    EXPECT_EQ(std::memcmp(msg, expected, sizeof expected), 0);

    // Bad lengths leave the message as it was.
    const uint32_t before = msg[0];
    for (uint32_t len : {0u, 3u, 16u}) EXPECT_EQ(swq_tlv_attr_put_value(msg, 6, 1, len), -2);
    EXPECT_EQ(swq_tlv_attr_put_le_struct(msg, 6, expected, 6), -2);
    EXPECT_EQ(msg[0], before);

    uint32_t* nest = swq_tlv_attr_nest_start(msg, 12);
    ASSERT_EQ(nest, msg + 10);
    EXPECT_EQ(msg[0], before);  // not counted until it is closed
    swq_tlv_attr_put_value(nest, 1, 7, 4);
    swq_tlv_attr_nest_stop(msg);
    EXPECT_EQ(swq_tlv_len(msg[0]), 36u + 12u);
    EXPECT_EQ(nest[0], 12u | 8u << 20);
}

// The test message with every flat attribute, with only the nested one, and with a value that
// is not the test value.
TEST_F(SwqTlv, TheTestMessageChecksItsValues) {
    uint32_t msg[64] = {};
    swq_tlv_msg_test_create(msg, 0x0FFE);
    uint32_t* results[SWQ_TLV_MAX_ATTR];
    ASSERT_EQ(swq_tlv_attr_parse(msg, results, swq_tlv_msg_test_attr), SWQ_SUCCESS);
    for (uint32_t id = 1; id <= 11; ++id) EXPECT_NE(results[id], nullptr) << id;
    EXPECT_EQ(results[12], nullptr);
    EXPECT_EQ(TestReply(msg), 0);

    std::memset(msg, 0, sizeof msg);
    swq_tlv_msg_test_create(msg, 0x2000);  // bit 13 is the nested attribute's bit 1
    ASSERT_EQ(swq_tlv_attr_parse(msg, results, swq_tlv_msg_test_attr), SWQ_SUCCESS);
    EXPECT_EQ(results[1], nullptr);
    ASSERT_NE(results[12], nullptr);
    EXPECT_EQ(results[12][1], 1u | 4u << 20);  // the string inside
    EXPECT_EQ(TestReply(msg), 0);

    // A U32 that is not the test value, flat and nested.
    for (uint32_t flags : {0x20u, 0x20000u}) {
        SCOPED_TRACE(flags);
        std::memset(msg, 0, sizeof msg);
        swq_tlv_msg_test_create(msg, flags);
        uint32_t* value = flags == 0x20 ? msg + 2 : msg + 3;
        ASSERT_EQ(*value, 0x87654321u);
        *value ^= 1;
        EXPECT_EQ(TestReply(msg), SWQ_ERR_INVALID_VALUE);
    }
    // The reply itself goes to the mailbox's result.
    uint32_t reply[3] = {};
    swq_tlv_msg_init(reply, 0);
    swq_tlv_attr_put_value(reply, 13, -9, 4);
    ASSERT_EQ(swq_tlv_attr_parse(reply, results, swq_tlv_msg_test_attr), SWQ_SUCCESS);
    EXPECT_EQ(swq_tlv_msg_test(&hw_, results, &outbox_.mbx), SWQ_SUCCESS);
    EXPECT_EQ(outbox_.mbx.test_result, -9);
}

// What the parser refuses or passes over, each on a message of exactly its own length.
TEST_F(SwqTlv, ParsingStaysInsideTheMessage) {
    struct Case {
        const char* name;
        std::vector<uint32_t> message;
        int32_t parse;  // of the attributes against the test table
    };
    const Case cases[] = {
        {"empty", {0x10000}, SWQ_SUCCESS},
        {"string without its zero byte", {0x10000 | 8u << 20, 1 | 4u << 20, 0x61616161}, -2},
        {"string above the maximum", {0x10000 | 88u << 20, 1 | 81u << 20}, -2},
        {"attributes longer than the message", {0x10000 | 4u << 20, 13 | 4u << 20, 5}, -2},
        {"attributes shorter than the message", {0x10000 | 6u << 20, 20, 0}, -2},
        // A string's zero byte would be looked for 60 bytes in, past the message's end.
        {"attribute runs past the message", {0x10000 | 8u << 20, 1 | 60u << 20, 0x00616161}, -2},
        {"a message header inside", {0x10000 | 8u << 20, 0x10000 | 13 | 4u << 20, 5}, -2},
        {"undescribed id is passed over", {0x10000 | 8u << 20, 20 | 4u << 20, 5}, SWQ_SUCCESS},
        {"id 32 or more stops the walk",
         {0x10000 | 16u << 20, 13 | 4u << 20, 5, 40u, 0},
         SWQ_NOT_IMPLEMENTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A buffer of exactly the message's words: the parser must not read beyond it.
        std::vector<uint32_t> msg(c.message);
        msg.resize(swq_tlv_dword_len(msg[0]) < msg.size() ? msg.size() : swq_tlv_dword_len(msg[0]));
        uint32_t* results[SWQ_TLV_MAX_ATTR];
        EXPECT_EQ(swq_tlv_attr_parse(msg.data(), results, swq_tlv_msg_test_attr), c.parse);
    }
    // Attribute 40 stops the walk, and the handler still gets what came before it.
    std::vector<uint32_t> msg = {0x10000 | 16u << 20, 13 | 4u << 20, 5, 40u, 0};
    ASSERT_EQ(TestReply(msg.data()), 0x12345);  // a result attribute: no reply
    EXPECT_EQ(outbox_.mbx.test_result, 5);

    // An unknown id without attributes goes to the last row's handler.
    uint32_t unknown[1] = {0x10007};
    EXPECT_EQ(swq_tlv_msg_parse(&hw_, unknown, &outbox_.mbx, swq_pf_msg_table),
              SWQ_NOT_IMPLEMENTED);
    uint32_t attribute[2] = {0x0007 | 4u << 20, 0};
    EXPECT_EQ(swq_tlv_msg_parse(&hw_, attribute, &outbox_.mbx, swq_pf_msg_table), -2);
}

}  // namespace
