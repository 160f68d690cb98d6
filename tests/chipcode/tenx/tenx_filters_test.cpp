// The receive filters on the controllers: receive-address entries and their pools, the unicast
// list with its overflow into promiscuous mode, the multicast hash and table, address insertion
// for a pool, the VLAN filter with its per-pool entries, the anti-spoofing bits, and tarka's
// own pool field and VLAN pool nibbles.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "tests/chipcode/tenx/tenx_fixture.h"

namespace tenxtest {
namespace {

constexpr uint32_t kMta = 0x05200;
constexpr uint32_t kMcstctrl = 0x05090;
constexpr uint32_t kFctrl = 0x05080;
constexpr uint32_t kUta = 0x0F400;
constexpr uint32_t kVfta = 0x0A000;
constexpr uint32_t kVlvf = 0x0F100;
constexpr uint32_t kVlvfb = 0x0F200;
constexpr uint32_t kVtCtl = 0x051B0;
constexpr uint32_t kValid = 0x80000000;

// A list of six-byte addresses walked as the callers' iterators walk theirs.
uint8_t* NextAddress(tenx_hw*, uint8_t** cursor, uint32_t* pool) {
    uint8_t* address = *cursor;
    *cursor += 6;
    *pool = 3;
    return address;
}

std::vector<uint8_t> Addresses(uint32_t count, uint8_t first = 0x02) {
    std::vector<uint8_t> list;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t a[6] = {
            first, 0x7A, 0x5C, 0x40, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        list.insert(list.end(), a, a + 6);
    }
    return list;
}

class Filters : public TenxFixture {
  protected:
    bool OpenModel(const char* model) {
        PortSpec spec;
        spec.model = model;
        return Open(spec);
    }
    uint32_t Reg(uint32_t offset) { return model()->RegisterValue(offset); }
};

TEST_F(Filters, InitialisationKeepsOrOverridesEntryZeroAndClearsTheRest) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    const uint32_t ral0 = Reg(tenx_ral(0));
    for (uint32_t reg : {tenx_ral(5), tenx_rah(5), tenx_ral(100), kMta + 4 * 7, kUta + 4 * 9})
        model()->SetRegister(reg, 0xDEADBEEF);
    model()->SetRegister(tenx_mpsar_lo(0), 0x5);
    // No address of the caller's, or a multicast one: the hardware's address stays.
    for (const uint8_t first : {uint8_t{0x00}, uint8_t{0x01}}) {
        std::memset(hw()->mac.addr, 0, 6);
        hw()->mac.addr[0] = first;
        ASSERT_EQ(tenx_init_rx_addrs(hw()), TENX_SUCCESS);
        EXPECT_EQ(Reg(tenx_ral(0)), ral0);
        EXPECT_EQ(hw()->mac.addr[0] | hw()->mac.addr[1] << 8 | hw()->mac.addr[2] << 16 |
                      uint32_t{hw()->mac.addr[3]} << 24,
                  ral0);
    }
    EXPECT_EQ(Reg(tenx_mpsar_lo(0)), 0u);
    for (uint32_t reg : {tenx_ral(5), tenx_rah(5), tenx_ral(100), kMta + 4 * 7, kUta + 4 * 9})
        EXPECT_EQ(Reg(reg), 0u) << std::hex << reg;
    EXPECT_EQ(hw()->addr_ctrl.rar_used_count, 1u);
    EXPECT_EQ(Reg(kMcstctrl), hw()->mac.mc_filter_type);

    const uint8_t station[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(hw()->mac.addr, station, 6);
    ASSERT_EQ(tenx_init_rx_addrs(hw()), TENX_SUCCESS);
    EXPECT_EQ(Reg(tenx_ral(0)), 0x33221102u);
    EXPECT_EQ(Reg(tenx_rah(0)), kValid | 0x5544u);
}

TEST_F(Filters, EntriesArePlacedByIndexAndRangeChecked) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    uint8_t a[6] = {0x02, 0x01, 0x02, 0x03, 0x04, 0x05};
    model()->SetRegister(tenx_rah(20), 0x00AB0000);  // bits 16-30 are kept
    ASSERT_EQ(tenx_set_rar(hw(), 20, a, 33, 1), TENX_SUCCESS);
    EXPECT_EQ(tenx_ral(20), 0x0A2A0u);
    EXPECT_EQ(Reg(tenx_ral(20)), 0x03020102u);
    EXPECT_EQ(Reg(tenx_rah(20)), kValid | 0x00AB0504u);
    EXPECT_EQ(Reg(tenx_mpsar_hi(20)), 0x2u);
    ASSERT_EQ(tenx_clear_rar(hw(), 20), TENX_SUCCESS);
    EXPECT_EQ(Reg(tenx_ral(20)), 0u);
    EXPECT_EQ(Reg(tenx_rah(20)), 0x00AB0000u);
    EXPECT_EQ(Reg(tenx_mpsar_hi(20)), 0u);
    const uint32_t entries = hw()->mac.num_rar_entries;
    EXPECT_EQ(tenx_set_rar(hw(), entries, a, 0, 1), TENX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(tenx_clear_rar(hw(), entries), TENX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(tenx_set_qsplit(hw(), entries, 1), TENX_ERR_INVALID_ARGUMENT);
}

TEST_F(Filters, UnicastOverflowEntersAndLeavesPromiscuousModeOnce) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    ASSERT_EQ(tenx_init_rx_addrs(hw()), TENX_SUCCESS);
    hw()->mac.num_rar_entries = 8;
    std::vector<uint8_t> many = Addresses(10);
    ASSERT_EQ(tenx_update_uc_addr_list(hw(), many.data(), 10, NextAddress), TENX_SUCCESS);
    EXPECT_EQ(hw()->addr_ctrl.rar_used_count, 8u);
    EXPECT_EQ(hw()->addr_ctrl.overflow_promisc, 3u);
    EXPECT_EQ(Reg(kFctrl) & 0x200, 0x200u);
    EXPECT_EQ(Reg(tenx_rah(7)), kValid | 0x0600u);  // the seventh address: bytes 4-5 are 0, 6
    std::vector<uint8_t> few = Addresses(2, 0x06);
    ASSERT_EQ(tenx_update_uc_addr_list(hw(), few.data(), 2, NextAddress), TENX_SUCCESS);
    EXPECT_EQ(Reg(kFctrl) & 0x200, 0u);
    EXPECT_EQ(Reg(tenx_rah(3)), 0u);  // entries of the old list are gone
    EXPECT_EQ(Reg(tenx_ral(2)) & 0xFF, 0x06u);
    // The caller's own promiscuous mode is left alone either way.
    hw()->addr_ctrl.user_set_promisc = 1;
    model()->SetRegister(kFctrl, 0x200);
    ASSERT_EQ(tenx_update_uc_addr_list(hw(), many.data(), 10, NextAddress), TENX_SUCCESS);
    ASSERT_EQ(tenx_update_uc_addr_list(hw(), few.data(), 2, NextAddress), TENX_SUCCESS);
    EXPECT_EQ(Reg(kFctrl) & 0x200, 0x200u);
}

TEST(MulticastHash, TwelveBitsByFilterType) {
    const uint8_t address[6] = {0x01, 0x00, 0x5E, 0x00, 0x12, 0x34};
    const struct {
        uint32_t type;
        uint32_t hash;
    } cases[] = {{0, 0x341}, {1, 0x682}, {2, 0xD04}, {3, 0x412}, {4, 0}};
    for (const auto& c : cases) {
        tenx_hw hw;
        std::memset(&hw, 0, sizeof hw);
        hw.mac.mc_filter_type = c.type;
        EXPECT_EQ(tenx_mta_vector(&hw, address), c.hash) << c.type;
    }
}

TEST_F(Filters, MulticastListFillsTheTableAndEnablesTheFilter) {
    ASSERT_TRUE(OpenModel("tenx-tarke"));
    const uint8_t addresses[12] = {0x01, 0x00, 0x5E, 0x00, 0x12, 0x34,
                                   0x01, 0x00, 0x5E, 0x00, 0x00, 0x00};
    uint8_t list[12];
    std::memcpy(list, addresses, sizeof list);
    ASSERT_EQ(tenx_update_mc_addr_list(hw(), list, 2, NextAddress, true), TENX_SUCCESS);
    EXPECT_EQ(Reg(kMta + 4 * 0x1A), 0x2u);  // hash 0x341: word 0x1A, bit 1
    EXPECT_EQ(Reg(kMta), 0x1u);
    EXPECT_EQ(Reg(kMcstctrl), 0x4u);
    ASSERT_EQ(tenx_disable_mc(hw()), TENX_SUCCESS);
    EXPECT_EQ(Reg(kMcstctrl), 0u);
    ASSERT_EQ(tenx_enable_mc(hw()), TENX_SUCCESS);
    EXPECT_EQ(Reg(kMcstctrl), 0x4u);
    // Without the clear flag the old bits stay.
    ASSERT_EQ(tenx_update_mc_addr_list(hw(), list + 6, 1, NextAddress, false), TENX_SUCCESS);
    EXPECT_EQ(Reg(kMta + 4 * 0x1A), 0x2u);
    // An empty list with the clear flag empties the table; the filter is left as it was.
    model()->SetRegister(kMcstctrl, 0);
    ASSERT_EQ(tenx_update_mc_addr_list(hw(), list, 0, NextAddress, true), TENX_SUCCESS);
    EXPECT_EQ(Reg(kMta + 4 * 0x1A), 0u);
    EXPECT_EQ(Reg(kMcstctrl), 0u);
    ASSERT_EQ(tenx_enable_mc(hw()), TENX_SUCCESS);
    EXPECT_EQ(Reg(kMcstctrl), 0u);
}

TEST_F(Filters, InsertingAnAddressReusesFreesAndRaisesTheHighWaterMark) {
    ASSERT_TRUE(OpenModel("tenx-tarke"));
    ASSERT_EQ(tenx_init_rx_addrs(hw()), TENX_SUCCESS);
    uint8_t station[6];
    std::memcpy(station, hw()->mac.addr, 6);
    // The station address is entry 0; a pool is not kept there.
    EXPECT_EQ(tenx_insert_mac_addr(hw(), station, 0), 0);
    EXPECT_EQ(Reg(tenx_mpsar_lo(0)), 0u);
    uint8_t other[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    EXPECT_EQ(tenx_insert_mac_addr(hw(), other, 4), 1);
    EXPECT_EQ(hw()->mac.rar_highwater, 2u);
    EXPECT_EQ(tenx_insert_mac_addr(hw(), other, 40), 1);  // present: the pool is added
    EXPECT_EQ(Reg(tenx_mpsar_lo(1)), 0x10u);
    EXPECT_EQ(Reg(tenx_mpsar_hi(1)), 0x100u);
    // The last pool leaving frees the entry, which the next address takes.
    ASSERT_EQ(tenx_clear_qsplit(hw(), 1, 4), TENX_SUCCESS);
    EXPECT_EQ(Reg(tenx_rah(1)) & kValid, kValid);
    ASSERT_EQ(tenx_clear_qsplit(hw(), 1, 40), TENX_SUCCESS);
    EXPECT_EQ(Reg(tenx_rah(1)) & kValid, 0u);
    uint8_t third[6] = {0x02, 0x01, 0x01, 0x01, 0x01, 0x01};
    EXPECT_EQ(tenx_insert_mac_addr(hw(), third, 2), 1);
    EXPECT_EQ(hw()->mac.rar_highwater, 2u);
    // A full table takes nothing.
    hw()->mac.num_rar_entries = 2;
    EXPECT_EQ(tenx_insert_mac_addr(hw(), other, 1), TENX_ERR_INVALID_MAC_ADDR);
    EXPECT_EQ(Reg(tenx_ral(2)), 0u);
}

TEST_F(Filters, VlanPoolsShareTheFilterBitAndFreeTheirSlot) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    ASSERT_EQ(tenx_clear_vfta(hw()), TENX_SUCCESS);
    // Without virtualisation only the filter bit changes.
    ASSERT_EQ(tenx_set_vfta(hw(), 100, 5, true, false), TENX_SUCCESS);
    EXPECT_EQ(Reg(kVfta + 4 * 3), 1u << 4);
    for (uint32_t slot = 0; slot < 64; ++slot) EXPECT_EQ(Reg(kVlvf + 4 * slot), 0u);
    ASSERT_EQ(tenx_set_vfta(hw(), 100, 5, false, false), TENX_SUCCESS);
    EXPECT_EQ(Reg(kVfta + 4 * 3), 0u);

    model()->SetRegister(kVtCtl, 0x1);
    ASSERT_EQ(tenx_set_vfta(hw(), 100, 5, true, false), TENX_SUCCESS);
    ASSERT_EQ(tenx_set_vfta(hw(), 100, 40, true, false), TENX_SUCCESS);
    EXPECT_EQ(Reg(kVlvf + 4 * 63), kValid | 100);  // the highest free slot
    EXPECT_EQ(Reg(kVlvfb + 8 * 63), 1u << 5);
    EXPECT_EQ(Reg(kVlvfb + 8 * 63 + 4), 1u << 8);
    // Another pool still uses the VLAN: its filter bit stays.
    ASSERT_EQ(tenx_set_vfta(hw(), 100, 5, false, false), TENX_SUCCESS);
    EXPECT_EQ(Reg(kVfta + 4 * 3), 1u << 4);
    EXPECT_EQ(Reg(kVlvf + 4 * 63), kValid | 100);
    ASSERT_EQ(tenx_set_vfta(hw(), 100, 40, false, false), TENX_SUCCESS);
    EXPECT_EQ(Reg(kVfta + 4 * 3), 0u);
    EXPECT_EQ(Reg(kVlvf + 4 * 63), 0u);
    // VLAN 0 always takes slot 0.
    ASSERT_EQ(tenx_set_vfta(hw(), 0, 1, true, false), TENX_SUCCESS);
    EXPECT_EQ(Reg(kVlvf), kValid);
    // A full table: the filter is refused, unless the caller bypasses the pool table.
    for (uint32_t slot = 1; slot < 64; ++slot)
        model()->SetRegister(kVlvf + 4 * slot, kValid | (200 + slot));
    EXPECT_EQ(tenx_set_vfta(hw(), 7, 1, true, false), TENX_ERR_NO_SPACE);
    EXPECT_EQ(Reg(kVfta), 0x1u);  // VLAN 0's bit only
    EXPECT_EQ(tenx_set_vfta(hw(), 7, 1, true, true), TENX_SUCCESS);
    EXPECT_EQ(Reg(kVfta) & 0x80, 0x80u);
    EXPECT_EQ(tenx_set_vfta(hw(), 4096, 1, true, false), TENX_ERR_PARAM);
    EXPECT_EQ(tenx_set_vfta(hw(), 1, 64, true, false), TENX_ERR_PARAM);
    ASSERT_EQ(tenx_clear_vfta(hw()), TENX_SUCCESS);
    EXPECT_EQ(Reg(kVlvf + 4 * 10), 0u);
    EXPECT_EQ(Reg(kVfta), 0u);
}

TEST_F(Filters, AntiSpoofingBitsOfAPool) {
    ASSERT_TRUE(OpenModel("tenx-tarke"));
    hw()->mac.ops.set_mac_anti_spoofing(hw(), true, 11);
    hw()->mac.ops.set_vlan_anti_spoofing(hw(), true, 11);
    EXPECT_EQ(Reg(0x8204), (1u << 3) | (1u << 11));
    hw()->mac.ops.set_mac_anti_spoofing(hw(), false, 11);
    EXPECT_EQ(Reg(0x8204), 1u << 11);
}

TEST_F(Filters, TarkaKeepsThePoolInTheEntryAndVlanPoolsInNibbles) {
    ASSERT_TRUE(OpenModel("tenx-tarka"));
    EXPECT_EQ(hw()->mac.num_rar_entries, 16u);
    uint8_t a[6] = {0x02, 0x01, 0x02, 0x03, 0x04, 0x05};
    ASSERT_EQ(tenx_set_rar(hw(), 15, a, 9, 1), TENX_SUCCESS);
    EXPECT_EQ(tenx_rah(15), 0x547Cu);
    EXPECT_EQ(Reg(0x547C), kValid | (9u << 18) | 0x0504u);
    EXPECT_EQ(tenx_set_rar(hw(), 16, a, 0, 1), TENX_ERR_INVALID_ARGUMENT);
    ASSERT_EQ(tenx_clear_rar(hw(), 15), TENX_SUCCESS);
    EXPECT_EQ(Reg(0x547C), 0u);

    ASSERT_EQ(tenx_set_vfta(hw(), 4095, 9, true, false), TENX_SUCCESS);
    EXPECT_EQ(Reg(0xA200 + 3 * 512 + 4 * 127), 9u << 28);
    EXPECT_EQ(Reg(0xA1FC), 1u << 31);
    EXPECT_EQ(tenx_set_vfta(hw(), 4096, 1, true, false), TENX_ERR_PARAM);
    ASSERT_EQ(tenx_clear_vfta(hw()), TENX_SUCCESS);
    EXPECT_EQ(Reg(0xA200 + 3 * 512 + 4 * 127), 0u);
    EXPECT_EQ(Reg(0xA1FC), 0u);
    // Tarka has no anti-spoofing.
    tenx_set_mac_anti_spoofing(hw(), true, 2);
    EXPECT_EQ(Reg(0x8200), 0u);
}

}  // namespace
}  // namespace tenxtest
