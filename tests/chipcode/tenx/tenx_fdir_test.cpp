// Receive steering on the controller's filter table: re-initialisation and its time-outs,
// signature filters with their hash, perfect filters with their masks, their bucket hash and
// erasure, cloud mode on the Yorva types, and the drop queue.
#include <gtest/gtest.h>

#include <cstring>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_tarke.h"
#include "tests/chipcode/tenx/tenx_fixture.h"

namespace tenxtest {
namespace {

constexpr uint32_t kFdirctrl = 0xEE00;
constexpr uint32_t kFdirhash = 0xEE28;
constexpr uint32_t kFdircmd = 0xEE2C;
constexpr uint32_t kFdirm = 0xEE70;

// The whole record is cleared first, so a field that a test does not set counts as 0 in the hash
// instead of as leftover stack bytes.
tenx_fdir_words Words() {
    tenx_fdir_words w;
    std::memset(&w, 0, sizeof w);
    return w;
}

// A TCP/IPv4 flow 10.0.0.1:80 -> 10.0.0.2:8080 on VLAN 5.
tenx_fdir_words TcpFlow() {
    // The two-byte and four-byte fields hold network byte order as a little-endian host reads it:
    // VLAN 5 is stored as bytes 00 05, hence 0x0500, and port 8080 (0x1F90) becomes 0x901F.
    tenx_fdir_words w = Words();
    w.formatted.flow_type = 1;
    w.formatted.vlan_id = 0x0500;        // network order
    w.formatted.addr_a[0] = 0x0200000A;  // 10.0.0.2 as stored
    // Going by the flow above, the source address is in addr_b and the destination in addr_a,
    // while the source port is in port_a and the destination port in port_b. Keep this crossing in
    // mind when reading the register checks.
    w.formatted.addr_b[0] = 0x0100000A;
    w.formatted.port_a = 0x5000;  // 80
    w.formatted.port_b = 0x901F;  // 8080
    w.formatted.flex_bytes = 0x1234;
    return w;
}

// Every field compared: the mask of a perfect filter on the full flow.
tenx_fdir_words FullMask() {
    // The flow type stays 0 here, and adding a perfect filter fills it in. The inner address and
    // tni_vni stay 0 too, so the hash clears them from a flow; SteeringHash depends on that.
    tenx_fdir_words m = Words();
    m.formatted.vm_pool = 0x7F;
    m.formatted.vlan_id = 0xFFEF;        // 0xEFFF in network order: priority and id
    m.formatted.addr_a[0] = 0xFFFFFFFF;  // the IPv4 words
    m.formatted.addr_b[0] = 0xFFFFFFFF;
    m.formatted.port_a = 0xFFFF;
    m.formatted.port_b = 0xFFFF;
    m.formatted.flex_bytes = 0xFFFF;
    return m;
}

class Steering : public TenxFixture {
  protected:
    bool OpenModel(const char* name = "tenx-tarke") {
        PortSpec spec;
        spec.model = name;
        return Open(spec);
    }
    // Reads the register from the simulated controller itself, so a check does not go through the
    // chip code under test.
    uint32_t Reg(uint32_t offset) { return model()->RegisterValue(offset); }
};

TEST(SteeringHash, LinearInTheFlowAndBoundedInWidth) {
    EXPECT_EQ(tenx_fdir_signature_hash_tarke(0, 0), 0u);
    // The inputs combine to a ^ b = 0x00000700 and c ^ d = 0x88888888. Hashing those must equal
    // the XOR of the two separate hashes, which holds when every input bit contributes its own
    // fixed pattern.
    const uint32_t a = 0x00000100, b = 0x00000600, c = 0x12345678, d = 0x9ABCDEF0;
    const uint32_t ab = tenx_fdir_signature_hash_tarke(a ^ b, c ^ d);
    EXPECT_EQ(ab, tenx_fdir_signature_hash_tarke(a, c) ^ tenx_fdir_signature_hash_tarke(b, d));
    for (uint32_t common : {0x1u, 0x80000000u, 0xFFFFFFFFu, 0x0F0F0F0Fu}) {
        const uint32_t h = tenx_fdir_signature_hash_tarke(0x00000500, common);
        // Bits 15 and 31 must be clear, since each half of the result carries 15 bits.
        EXPECT_EQ(h & ~0x7FFF7FFFu, 0u) << std::hex << common;  // 15-bit bucket and signature
        EXPECT_NE(h, 0u) << std::hex << common;
    }

    tenx_fdir_words zero = Words();
    const tenx_fdir_words mask = FullMask();
    tenx_fdir_perfect_hash_tarke(&zero, &mask);
    EXPECT_EQ(zero.formatted.bkt_hash, 0);
    // Fields outside the mask take no part, and the record is left masked.
    tenx_fdir_words one = TcpFlow(), other = TcpFlow();
    // The two flows differ in these two fields alone, and FullMask leaves both out, so equal
    // hashes show that masking comes before hashing.
    other.formatted.inner_mac[2] = 0x77;
    other.formatted.tni_vni = 0xABCDEF;
    tenx_fdir_perfect_hash_tarke(&one, &mask);
    tenx_fdir_perfect_hash_tarke(&other, &mask);
    EXPECT_EQ(one.formatted.bkt_hash, other.formatted.bkt_hash);
    EXPECT_NE(one.formatted.bkt_hash, 0);
    // The bucket hash has to fit in 13 bits.
    EXPECT_EQ(one.formatted.bkt_hash & ~0x1FFF, 0);
    EXPECT_EQ(other.formatted.tni_vni, 0u);
}

TEST_F(Steering, TablesReinitialiseAndReportWhatDoesNotFinish) {
    ASSERT_TRUE(OpenModel());
    ASSERT_EQ(tenx_init_fdir_signature_tarke(hw(), 2), TENX_SUCCESS);
    // The size argument, 2 here, appears in the low bits of the control word.
    EXPECT_EQ(Reg(kFdirctrl), 0x4A060000u | 2 | 0x8);
    EXPECT_EQ(Reg(0xEE68), TENX_FDIR_BUCKET_KEY);
    EXPECT_EQ(Reg(0xEE6C), TENX_FDIR_SIGNATURE_KEY);
    EXPECT_EQ(Reg(kFdirm), 0x7u);
    // With size 2 the table takes 32 KB << 2 = 128 KB, leaving 512 - 128 = 384 KB for the packet
    // buffer, so the register reads 0x60000.
    EXPECT_EQ(Reg(TENX_RXPBSIZE0), (512u - 128) << 10);  // the table's room: 32 KB << 2
    // A filter is put in first so that the empty table after re-initialisation proves something
    // was removed.
    ASSERT_EQ(tenx_fdir_add_signature_filter_tarke(hw(), 0x0100, 0x12345678, 3), TENX_SUCCESS);
    ASSERT_EQ(model()->FdirFilters().size(), 1u);
    ASSERT_EQ(tenx_reinit_fdir_tables_tarke(hw()), TENX_SUCCESS);
    EXPECT_TRUE(model()->FdirFilters().empty());
    EXPECT_EQ(Reg(kFdirctrl) & 0x8, 0x8u);

    // The two holds lead to different errors: the first makes re-initialisation report its own
    // failure, the second makes it report busy. The later call also lifts the first hold, so the
    // cases do not mix.
    model()->HoldFdir(true, false);
    EXPECT_EQ(tenx_reinit_fdir_tables_tarke(hw()), TENX_ERR_FDIR_REINIT_FAILED);
    model()->HoldFdir(false, true);
    // The add still returns success under the second hold, so the busy state comes to light in the
    // re-initialisation after it.
    ASSERT_EQ(tenx_fdir_add_signature_filter_tarke(hw(), 0x0100, 0, 3), TENX_SUCCESS);
    EXPECT_EQ(tenx_reinit_fdir_tables_tarke(hw()), TENX_ERR_BUSY);
}

TEST_F(Steering, SignatureFiltersOfTheAcceptedFlowTypes) {
    ASSERT_TRUE(OpenModel());
    ASSERT_EQ(tenx_init_fdir_signature_tarke(hw(), 1), TENX_SUCCESS);
    // Only the flow type of the first word is hashed; a tunnelled flow is flagged.
    ASSERT_EQ(tenx_fdir_add_signature_filter_tarke(hw(), 0x12341100, 0xCAFE, 9), TENX_SUCCESS);
    // The flow type is the second byte of the first word, so 0x12341100 is hashed as 0x00001100
    // and the upper 0x1234 has no effect.
    const uint32_t hash = tenx_fdir_signature_hash_tarke(0x00001100, 0xCAFE);
    const auto filters = model()->FdirFilters();
    ASSERT_EQ(filters.count(hash), 1u);
    // Type byte 0x11 splits into flow type 1, placed at bit 5, and the tunnel bit 0x10, which
    // becomes 0x800000. With queue 9 at bit 16 the command is 0x00898829.
    EXPECT_EQ(filters.at(hash), 0x8809u | (1u << 5) | (9u << 16) | 0x800000u);
    for (uint32_t flow : {0u, 4u, 8u, 15u})
        EXPECT_EQ(tenx_fdir_add_signature_filter_tarke(hw(), flow << 8, 1, 1), TENX_ERR_CONFIG);
    // The refused flow types must leave the table as it was, with the first filter alone in it.
    EXPECT_EQ(model()->FdirFilters().size(), 1u);
}

TEST_F(Steering, PerfectFiltersAreWrittenAndErased) {
    ASSERT_TRUE(OpenModel());
    ASSERT_EQ(tenx_init_fdir_perfect_tarke(hw(), 1, false), TENX_SUCCESS);
    // Bits 8 to 14 hold 0x7F, the drop queue 127 that the last part of this test steers to.
    EXPECT_EQ(Reg(kFdirctrl), 0x4A067F30u | 1 | 0x8);
    tenx_fdir_words flow = TcpFlow();
    tenx_fdir_words mask = FullMask();
    ASSERT_EQ(tenx_fdir_add_perfect_filter_tarke(hw(), &flow, &mask, 0x0042, 6, false),
              TENX_SUCCESS);
    // The add changes the caller's mask as well as the flow, which is why both are rebuilt before
    // the next add.
    EXPECT_EQ(mask.formatted.flow_type, 7);
    EXPECT_EQ(Reg(kFdirm), 0x20u);  // every field compared
    EXPECT_EQ(Reg(0xEE44), 0u);     // both ports compared in full
    EXPECT_EQ(Reg(0xEE18), 0x0100000Au);
    EXPECT_EQ(Reg(0xEE1C), 0x0200000Au);
    // The ports are swapped to host order: 0x5000 becomes 0x0050 and 0x901F becomes 0x1F90, giving
    // 0x1F900050.
    EXPECT_EQ(Reg(0xEE20), 0x0050u | (0x1F90u << 16));
    EXPECT_EQ(Reg(0xEE24), 0x0005u | (0x1234u << 16));
    // A filter is identified by its caller's id in the upper half and its bucket hash in the
    // lower. The add leaves the hash in the flow record, and the erase needs that same record to
    // find the filter.
    const uint32_t key = 0x0042u << 16 | flow.formatted.bkt_hash;
    EXPECT_EQ(Reg(kFdirhash), key);
    auto filters = model()->FdirFilters();
    ASSERT_EQ(filters.count(key), 1u);
    EXPECT_EQ(filters.at(key), 0x8809u | (1u << 5) | (6u << 16));
    ASSERT_EQ(tenx_fdir_erase_perfect_filter_tarke(hw(), &flow, 0x0042), TENX_SUCCESS);
    EXPECT_TRUE(model()->FdirFilters().empty());
    // Erasing a filter that is already gone counts as success.
    ASSERT_EQ(tenx_fdir_erase_perfect_filter_tarke(hw(), &flow, 0x0042), TENX_SUCCESS);

    // A tunnelled flow keeps its tunnel flag through the hash's masking.
    flow = TcpFlow();
    // The type becomes 0x11. Masking it with 7 alone would leave 1 and turn this into a plain
    // flow.
    flow.formatted.flow_type |= 0x10;
    mask = FullMask();
    ASSERT_EQ(tenx_fdir_add_perfect_filter_tarke(hw(), &flow, &mask, 0x0043, 6, false),
              TENX_SUCCESS);
    filters = model()->FdirFilters();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters.begin()->second, 0x8809u | (1u << 5) | (6u << 16) | 0x800000u);
    ASSERT_EQ(tenx_fdir_erase_perfect_filter_tarke(hw(), &flow, 0x0043), TENX_SUCCESS);

    // The drop queue; a tunnelled flow is steered to its queue, not dropped.
    flow = TcpFlow();
    mask = FullMask();
    ASSERT_EQ(tenx_fdir_add_perfect_filter_tarke(hw(), &flow, &mask, 1, 127, false), TENX_SUCCESS);
    filters = model()->FdirFilters();
    ASSERT_EQ(filters.size(), 1u);
    // Queue 127 matches the drop queue set at initialisation, so the command carries the drop bit
    // 0x200.
    EXPECT_EQ(filters.begin()->second & 0x200, 0x200u);
    flow = TcpFlow();
    flow.formatted.flow_type = 0x11;
    ASSERT_EQ(tenx_fdir_write_perfect_filter_tarke(hw(), &flow, 2, 5, false), TENX_SUCCESS);
    // The filter with id 1 is still in the table, so this one is looked up by its full key instead
    // of taken as the first entry.
    const uint32_t command = model()->FdirFilters().at(2u << 16 | flow.formatted.bkt_hash);
    EXPECT_EQ(command & 0x800000, 0x800000u);
    EXPECT_EQ(command & 0x200, 0u);
    EXPECT_EQ((command >> 16) & 0x7F, 5u);
}

TEST_F(Steering, MasksAndFlowsThatCannotBeProgrammed) {
    ASSERT_TRUE(OpenModel());
    tenx_fdir_words zero = Words();
    ASSERT_EQ(tenx_fdir_set_input_mask_tarke(hw(), &zero, false), TENX_SUCCESS);
    // The registers use the opposite sense to the record: a set bit means the field is ignored. An
    // all-zero mask therefore gives all ones here, where the full mask gave 0 for the ports.
    EXPECT_EQ(Reg(kFdirm), 0x3Fu);
    for (uint32_t reg : {0xEE44u, 0xEE48u, 0xEE3Cu, 0xEE40u}) EXPECT_EQ(Reg(reg), 0xFFFFFFFFu);

    // A marker value that a programmed mask would overwrite, so finding it afterwards shows that a
    // refused mask left the register alone.
    model()->SetRegister(kFdirm, 0xABC);
    tenx_fdir_words pool = Words();
    // The pool mask is taken whole or not at all: 0 and 0x7F are accepted in these tests, a
    // partial 0x0F is not.
    pool.formatted.vm_pool = 0x0F;
    EXPECT_EQ(tenx_fdir_set_input_mask_tarke(hw(), &pool, false), TENX_ERR_CONFIG);
    tenx_fdir_words vlan = FullMask();
    vlan.formatted.flow_type = 3;
    // This is 0x1234 in host order, an arbitrary selection of bits, unlike the accepted 0xEFFF.
    vlan.formatted.vlan_id = 0x3412;
    EXPECT_EQ(tenx_fdir_set_input_mask_tarke(hw(), &vlan, false), TENX_ERR_CONFIG);
    EXPECT_EQ(Reg(kFdirm), 0xABCu);  // nothing written

    tenx_fdir_words flow = TcpFlow();
    tenx_fdir_words mask = FullMask();
    flow.formatted.flow_type = 0;  // no L4: the ports must be 0
    EXPECT_EQ(tenx_fdir_add_perfect_filter_tarke(hw(), &flow, &mask, 1, 1, false), TENX_ERR_CONFIG);
    flow.formatted.flow_type = 8;
    EXPECT_EQ(tenx_fdir_add_perfect_filter_tarke(hw(), &flow, &mask, 1, 1, false), TENX_ERR_CONFIG);
    EXPECT_TRUE(model()->FdirFilters().empty());
}

TEST_F(Steering, CloudModeOnTheYorvaTypes) {
    ASSERT_TRUE(OpenModel("tenx-yorva"));
    ASSERT_EQ(tenx_init_fdir_perfect_tarke(hw(), 0, true), TENX_SUCCESS);
    EXPECT_EQ(Reg(kFdirctrl) & 0x400000, 0x400000u);
    tenx_fdir_words mask = Words();
    mask.formatted.vm_pool = 0x7F;
    mask.formatted.flow_type = 3;
    mask.formatted.vlan_id = 0xFFEF;
    mask.formatted.flex_bytes = 0xFFFF;
    mask.formatted.inner_mac[0] = 0xFF;
    mask.formatted.tni_vni = 0x00FFFFFF;
    ASSERT_EQ(tenx_fdir_set_input_mask_tarke(hw(), &mask, true), TENX_SUCCESS);
    EXPECT_EQ(Reg(0xEE74), 0xFFFF1C0Fu);
    EXPECT_EQ(Reg(0xEE78), 0xFFFFFFFFu);
    EXPECT_EQ(Reg(kFdirm), 0x60u);

    tenx_fdir_words flow = Words();
    flow.formatted.flow_type = 1;
    const uint8_t inner[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(flow.formatted.inner_mac, inner, 6);
    flow.formatted.tunnel_type = 1;
    flow.formatted.tni_vni = 0x00123456;
    ASSERT_EQ(tenx_fdir_write_perfect_filter_tarke(hw(), &flow, 7, 2, true), TENX_SUCCESS);
    // The inner address is packed lowest byte first: 02 11 22 33 reads as 0x33221102, and the last
    // two bytes, 44 55, fill the low half of the next register, where the tunnel type adds the top
    // bit.
    EXPECT_EQ(Reg(0xEE0C), 0x33221102u);
    EXPECT_EQ(Reg(0xEE10), 0x80005544u);
    EXPECT_EQ(Reg(0xEE14), 0x00123456u);

    tenx_set_fdir_drop_queue_tarke(hw(), 100);
    // The new queue must replace the old one. Merely OR-ing 100 (0x64) into 127 (0x7F) would leave
    // 0x7F; the expected value is 0xE400.
    EXPECT_EQ(Reg(kFdirctrl) & 0xFF00, (100u << 8) | 0x8000);
}

// A filter added for a tunnelled flow stays one for tunnelled frames, whatever its flow-type
// mask keeps of the flow type, and plain flows stay plain.
TEST_F(Steering, AddedTunnelledFlowsKeepTheirTunnelFlag) {
    ASSERT_TRUE(OpenModel("tenx-yorva"));
    ASSERT_EQ(tenx_init_fdir_perfect_tarke(hw(), 0, true), TENX_SUCCESS);
    const struct {
        uint8_t flowType;
        uint32_t tunnel;
    } cases[] = {{0x10, 0x800000}, {0x11, 0x800000}, {0x01, 0}};
    // Flows that look alike once masked can share a bucket hash, and filters from earlier rounds
    // stay in the table, so a fresh id keeps their keys apart.
    uint16_t index = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flowType));
        tenx_fdir_words flow = Words();
        flow.formatted.flow_type = c.flowType;
        tenx_fdir_words mask = FullMask();
        mask.formatted.vm_pool = 0;
        mask.formatted.vlan_id = 0;
        mask.formatted.inner_mac[0] = 0;
        mask.formatted.tni_vni = 0;
        mask.formatted.tunnel_type = 0;
        // Type 0x10 carries no L4 type under its tunnel bit, and a flow without L4 is refused when
        // ports are compared, so the ports are masked out for every case.
        mask.formatted.port_a = mask.formatted.port_b = 0;
        ASSERT_EQ(tenx_fdir_add_perfect_filter_tarke(hw(), &flow, &mask, index, 1, true),
                  TENX_SUCCESS);
        const uint32_t command =
            model()->FdirFilters().at(uint32_t{index} << 16 | flow.formatted.bkt_hash);
        EXPECT_EQ(command & 0x800000, c.tunnel);
        ++index;
    }
}

}  // namespace
}  // namespace tenxtest
