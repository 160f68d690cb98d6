// The receive filters of the generic MAC: the receive-address entries with their pools, the
// unicast and multicast lists (the multicast table is hashed from 12 bits of the address), the
// unicast table, the VLAN filter table with its per-pool VLAN entries, and the anti-spoofing
// bits. The software copies (multicast shadow, counters in `addr_ctrl`, `mac.rar_highwater`)
// stay in step with the registers: nothing else writes them.
#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_osdep.h"

namespace {

// Address entries, multicast table and VLAN tables are changed through registers, while counters
// and a shadow in `hw` record what is in use. tenx_init_rx_addrs_generic must run before the
// unicast list update, which relies on its counters. Unicast addresses that do not fit switch on
// unicast promiscuous mode, and multicast addresses are gathered in the shadow before the table is
// written. Clearing an entry and clearing its pools call each other through the operations table
// until the entry has no pools. For VLANs, tenx_set_vfta_generic works out the filter bit to
// change, and tenx_set_vlvf_generic cancels the change while other pools use the VLAN.
constexpr uint32_t kRarAddressValid = 0x80000000;
constexpr uint32_t kRahKeptBits = 0x7FFF0000;  // bits 16-30 survive an address change
constexpr uint32_t kAllPools = 0xFFFFFFFF;
constexpr uint32_t kMta = 0x05200;
constexpr uint32_t kMcstctrl = 0x05090;
constexpr uint32_t kMcstctrlMfe = 0x4;
constexpr uint32_t kFctrl = 0x05080;
constexpr uint32_t kFctrlUpe = 0x200;
constexpr uint32_t kUta = 0x0F400;
constexpr uint32_t kUtaWords = 128;
constexpr uint32_t kVfta = 0x0A000;
constexpr uint32_t kVlvf = 0x0F100;
constexpr uint32_t kVlvfb = 0x0F200;
constexpr uint32_t kVlvfEntries = 64;
constexpr uint32_t kVlvfViEn = 0x80000000;
constexpr uint32_t kVtCtl = 0x051B0;
constexpr uint32_t kVtCtlVtEnable = 0x1;
constexpr uint32_t kSpoof = 0x08200;
constexpr uint32_t kMaxVlanId = 4095;
constexpr uint32_t kPools = 64;

// Each VLAN slot has two 32-bit pool words: half 0 for pools 0-31 and half 1 for pools 32-63. Slot
// 5, half 1 is at 0xF200 + 40 + 4 = 0xF22C.
uint32_t Vlvfb(uint32_t slot, uint32_t half) {
    return kVlvfb + 8 * slot + 4 * half;
}

// The first address byte goes in the lowest bits: 00:11:22:33:44:55 gives 0x33221100 here and
// 0x5544 from AddressHigh.
uint32_t AddressLow(const uint8_t* a) {
    return a[0] | uint32_t{a[1]} << 8 | uint32_t{a[2]} << 16 | uint32_t{a[3]} << 24;
}

uint32_t AddressHigh(const uint8_t* a) {
    return a[4] | uint32_t{a[5]} << 8;
}

// `routine` is the caller's name for the log. Valid indexes run from 0 to num_rar_entries - 1.
bool RarInRange(tenx_hw* hw, uint32_t index, const char* routine) {
    if (index < hw->mac.num_rar_entries) return true;
    tenx_debug("%s: RAR index %d is out of range.\n\n", routine, index);
    return false;
}

// `head` is a format string that must take the routine name and then three bytes; the other three
// go on a second line.
void LogAddress(const char* routine, const char* head, const uint8_t* a) {
    tenx_debug(head, routine, a[0], a[1], a[2]);
    tenx_debug("%s: %.2X %.2X %.2X\n", routine, a[3], a[4], a[5]);
}

}  // namespace

// The entries lie in two register blocks, and the second is addressed as if it began at entry 0:
// entry 15 is at 0x5478 and entry 16 at 0xA280.
uint32_t tenx_ral(uint32_t index) {
    return index < 16 ? 0x05400 + 8 * index : 0x0A200 + 8 * index;
}

uint32_t tenx_rah(uint32_t index) {
    return tenx_ral(index) + 4;
}

// One bit per pool, with pools 0-31 in this word and 32-63 in the one four bytes further on.
uint32_t tenx_mpsar_lo(uint32_t index) {
    return 0x0A600 + 8 * index;
}

uint32_t tenx_mpsar_hi(uint32_t index) {
    return 0x0A604 + 8 * index;
}

// ---- Receive-address entries ---------------------------------------------------------------

int32_t tenx_set_rar_generic(tenx_hw* hw, uint32_t index, uint8_t* addr, uint32_t pool,
                             uint32_t enable) {
    TENX_TRACE();
    if (!RarInRange(hw, index, __func__)) return TENX_ERR_INVALID_ARGUMENT;
    // Adds `pool` to the pools the entry already has; a MAC without pool support leaves the
    // operation null.
    if (hw->mac.ops.set_qsplit != nullptr) hw->mac.ops.set_qsplit(hw, index, pool);
    uint32_t high = tenx_read_reg(hw, tenx_rah(index));
    tenx_write_reg(hw, tenx_ral(index), AddressLow(addr));
    // Drops the old address bytes and the valid bit together, so passing `enable` as 0 writes the
    // address but leaves the entry inactive.
    high &= kRahKeptBits;
    high |= AddressHigh(addr);
    if (enable != 0) high |= kRarAddressValid;
    // The half with the valid bit is written last, so an entry that was unused becomes active only
    // when its low half is already in place.
    tenx_write_reg(hw, tenx_rah(index), high);
    return TENX_SUCCESS;
}

// The valid bit goes along with the address, as it is not among the kept bits.
int32_t tenx_clear_rar_generic(tenx_hw* hw, uint32_t index) {
    TENX_TRACE();
    if (!RarInRange(hw, index, __func__)) return TENX_ERR_INVALID_ARGUMENT;
    const uint32_t high = tenx_read_reg(hw, tenx_rah(index));
    tenx_write_reg(hw, tenx_ral(index), 0);
    tenx_write_reg(hw, tenx_rah(index), high & kRahKeptBits);
    // With the generic routines this can come back here once, because emptying the pools frees the
    // entry; the next pool call finds both words zero and returns, which ends the recursion.
    if (hw->mac.ops.clear_qsplit != nullptr) hw->mac.ops.clear_qsplit(hw, index, kAllPools);
    return TENX_SUCCESS;
}

// Brings the filters to their starting state: entry 0 holds the station address, the other entries
// and the multicast and unicast tables are empty, and the counters are reset to match.
int32_t tenx_init_rx_addrs_generic(tenx_hw* hw) {
    TENX_TRACE();
    const uint32_t entries = hw->mac.num_rar_entries;
    if (tenx_validate_mac_addr(hw->mac.addr) != TENX_SUCCESS) {
        // No address of the caller's: keep what the hardware loaded.
        hw->mac.ops.get_mac_addr(hw, hw->mac.addr);
        LogAddress(__func__, "%s:  Keeping Current RAR0 Addr =%.2X %.2X %.2X ", hw->mac.addr);
    } else {
        TENX_DEBUG("%s: Overriding MAC Address in RAR[0]\n");
        LogAddress(__func__, "%s:  New MAC Addr =%.2X %.2X %.2X ", hw->mac.addr);
        hw->mac.ops.set_rar(hw, 0, hw->mac.addr, 0, kRarAddressValid);
    }
    // Setting entry 0 above also added pool 0 to it; this removes all its pools again. The address
    // survives, because entry 0 is not freed when its pools are gone.
    if (hw->mac.ops.clear_qsplit != nullptr) hw->mac.ops.clear_qsplit(hw, 0, kAllPools);
    hw->addr_ctrl.overflow_promisc = 0;
    // Entry 0 counts as used, so the first secondary address goes to entry 1.
    hw->addr_ctrl.rar_used_count = 1;
    TENX_DEBUG("%s: Clearing RAR[1-%d]\n", entries - 1);
    for (uint32_t i = 1; i < entries; ++i) {
        tenx_write_reg(hw, tenx_ral(i), 0);
        tenx_write_reg(hw, tenx_rah(i), 0);
    }
    hw->addr_ctrl.mta_in_use = 0;
    // Written without the enable bit, so multicast filtering stays off until a list with addresses
    // is loaded.
    tenx_write_reg(hw, kMcstctrl, hw->mac.mc_filter_type);
    TENX_DEBUG("%s:  Clearing MTA\n");
    for (uint32_t i = 0; i < hw->mac.mcft_size && i < TENX_MAX_MTA; ++i)
        tenx_write_reg(hw, kMta + 4 * i, 0);
    tenx_init_uta_tables(hw);
    return TENX_SUCCESS;
}

// Takes the next free entry, or else only counts the address as overflow; the list update turns
// that count into promiscuous mode. With 128 entries and 130 secondary addresses, 127 get an entry
// and 3 overflow.
void tenx_add_uc_addr(tenx_hw* hw, uint8_t* addr, uint32_t pool) {
    TENX_DEBUG("%s:  UC Addr = %.2X %.2X %.2X %.2X %.2X %.2X\n", addr[0], addr[1], addr[2], addr[3],
               addr[4], addr[5]);
    if (hw->addr_ctrl.rar_used_count < hw->mac.num_rar_entries) {
        const uint32_t rar = hw->addr_ctrl.rar_used_count;
        hw->mac.ops.set_rar(hw, rar, addr, pool, kRarAddressValid);
        TENX_DEBUG("%s: Added a secondary address to RAR[%d]\n", rar);
        ++hw->addr_ctrl.rar_used_count;
    } else {
        ++hw->addr_ctrl.overflow_promisc;
    }
    TENX_DEBUG("%s: tenx_add_uc_addr Complete\n");
}

// Replaces the whole secondary list: the old entries are cleared, the counters restart and each
// address is added anew. An empty list thus removes them all.
int32_t tenx_update_uc_addr_list_generic(tenx_hw* hw, uint8_t* list, uint32_t count,
                                         tenx_mc_addr_itr next) {
    TENX_TRACE();
    const uint32_t old_promisc = hw->addr_ctrl.overflow_promisc;
    // Entry 0 is left out. The count must be at least 1, as the init routine sets it, or the
    // subtraction would wrap and the loop below would run far past the entries.
    const uint32_t in_use = hw->addr_ctrl.rar_used_count - 1;
    hw->addr_ctrl.rar_used_count = 1;
    hw->addr_ctrl.overflow_promisc = 0;
    TENX_DEBUG("%s: Clearing RAR[1-%d]\n", in_use + 1);
    for (uint32_t i = 1; i <= in_use; ++i) {
        tenx_write_reg(hw, tenx_ral(i), 0);
        tenx_write_reg(hw, tenx_rah(i), 0);
    }
    uint8_t* cursor = list;
    for (uint32_t i = 0; i < count; ++i) {
        TENX_DEBUG("%s:  Adding the secondary addresses:\n");
        uint32_t pool = 0;
        // The iterator works on a local cursor, so the caller's `list` pointer does not move.
        // `pool` starts at 0 for each address in case the iterator does not set it.
        uint8_t* addr = next(hw, &cursor, &pool);
        tenx_add_uc_addr(hw, addr, pool);
    }
    if (hw->addr_ctrl.overflow_promisc != 0) {
        // The filter register is touched only when overflow begins or ends, and not at all if the
        // user asked for promiscuous mode, so that the user's setting is not switched off here.
        if (old_promisc == 0 && !hw->addr_ctrl.user_set_promisc) {
            TENX_DEBUG("%s:  Entering address overflow promisc mode\n");
            tenx_write_reg(hw, kFctrl, tenx_read_reg(hw, kFctrl) | kFctrlUpe);
        }
    } else if (old_promisc != 0 && !hw->addr_ctrl.user_set_promisc) {
        TENX_DEBUG("%s:  Leaving address overflow promisc mode\n");
        tenx_write_reg(hw, kFctrl, tenx_read_reg(hw, kFctrl) & ~kFctrlUpe);
    }
    TENX_DEBUG("%s: tenx_update_uc_addr_list_generic Complete\n");
    return TENX_SUCCESS;
}

// ---- Multicast table -----------------------------------------------------------------------

uint32_t tenx_mta_vector(tenx_hw* hw, const uint8_t* addr) {
    uint32_t vector;
    // The type selects which 12 bits of the last two address bytes are used, and the same type is
    // written to the control register so that the hardware picks the same ones. Type 0 with bytes
    // 0x12 and 0x34 gives 0x1 | 0x340 = 0x341.
    switch (hw->mac.mc_filter_type) {
        case 0:
            vector = (addr[4] >> 4) | (uint32_t{addr[5]} << 4);
            break;
        case 1:
            vector = (addr[4] >> 3) | (uint32_t{addr[5]} << 5);
            break;
        case 2:
            vector = (addr[4] >> 2) | (uint32_t{addr[5]} << 6);
            break;
        case 3:
            vector = addr[4] | (uint32_t{addr[5]} << 8);
            break;
        default:
            TENX_DEBUG("%s: MC filter type param set incorrectly\n");
            vector = 0;
            break;
    }
    return vector & 0xFFF;
}

// Changes only the shadow; the caller copies it to the hardware. The counter counts addresses, so
// two that share a hash bit count as two.
void tenx_set_mta(tenx_hw* hw, const uint8_t* addr) {
    ++hw->addr_ctrl.mta_in_use;
    const uint32_t vector = tenx_mta_vector(hw, addr);
    TENX_DEBUG("%s:  bit-vector = 0x%03X\n", vector);
    // The upper bits choose the word and the low five the bit: 0x341 is word 26, bit 1. The mask
    // on the word index works because TENX_MAX_MTA is used as a power of two.
    hw->mac.mta_shadow[(vector >> 5) & (TENX_MAX_MTA - 1)] |= 1u << (vector & 0x1F);
}

// With `clear` false the bits from earlier calls stay and the new addresses are added to them,
// although the counters cover just this call's list.
int32_t tenx_update_mc_addr_list_generic(tenx_hw* hw, uint8_t* list, uint32_t count,
                                         tenx_mc_addr_itr next, bool clear) {
    TENX_TRACE();
    hw->addr_ctrl.num_mc_addrs = count;
    hw->addr_ctrl.mta_in_use = 0;
    if (clear) {
        TENX_DEBUG("%s:  Clearing MTA\n");
        for (uint32_t& word : hw->mac.mta_shadow) word = 0;
    }
    uint8_t* cursor = list;
    for (uint32_t i = 0; i < count; ++i) {
        TENX_DEBUG("%s:  Adding the multicast addresses:\n");
        uint32_t pool = 0;
        tenx_set_mta(hw, next(hw, &cursor, &pool));
    }
    // The table is written from the finished shadow, so the hardware does not pass through an
    // empty table while addresses are being hashed.
    for (uint32_t i = 0; i < hw->mac.mcft_size && i < TENX_MAX_MTA; ++i)
        tenx_write_reg(hw, kMta + 4 * i, hw->mac.mta_shadow[i]);
    // An empty list leaves the control register as it was.
    if (hw->addr_ctrl.mta_in_use > 0)
        tenx_write_reg(hw, kMcstctrl, hw->mac.mc_filter_type | kMcstctrlMfe);
    TENX_DEBUG("%s: tenx_update_mc_addr_list_generic Complete\n");
    return TENX_SUCCESS;
}

// Uses the counter of the last list update: with no multicast address in use, neither this routine
// nor the disable routine writes the register.
int32_t tenx_enable_mc_generic(tenx_hw* hw) {
    if (hw->addr_ctrl.mta_in_use > 0)
        tenx_write_reg(hw, kMcstctrl, hw->mac.mc_filter_type | kMcstctrlMfe);
    return TENX_SUCCESS;
}

int32_t tenx_disable_mc_generic(tenx_hw* hw) {
    if (hw->addr_ctrl.mta_in_use > 0)
        tenx_write_reg(hw, kMcstctrl, hw->mac.mc_filter_type & ~kMcstctrlMfe);
    return TENX_SUCCESS;
}

// ---- Pools of the receive-address entries ---------------------------------------------------

int32_t tenx_insert_mac_addr_generic(tenx_hw* hw, uint8_t* addr, uint32_t pool) {
    // Returns the entry that holds the address. One already present just gains the pool; otherwise
    // the first hole below the high-water mark is used, then a new entry at the mark, and with
    // none left the call fails.
    const uint32_t low = AddressLow(addr);
    const uint32_t high = AddressHigh(addr);
    // One past the last valid index, so it can stand for "no hole found".
    const uint32_t none = hw->mac.num_rar_entries;
    uint32_t first_empty = none;
    uint32_t rar = 0;
    for (; rar < hw->mac.rar_highwater; ++rar) {
        const uint32_t rah = tenx_read_reg(hw, tenx_rah(rar));
        // An invalid entry may still hold old address bits, so it counts as a hole and is not
        // compared.
        if (!(rah & kRarAddressValid)) {
            if (first_empty == none) first_empty = rar;
        } else if ((rah & 0xFFFF) == high && tenx_read_reg(hw, tenx_ral(rar)) == low) {
            break;
        }
    }
    if (rar < hw->mac.rar_highwater) {
        tenx_set_qsplit(hw, rar, pool);
    } else if (first_empty != none) {
        rar = first_empty;
        tenx_set_rar(hw, rar, addr, pool, kRarAddressValid);
    } else if (hw->mac.rar_highwater < hw->mac.num_rar_entries) {
        rar = hw->mac.rar_highwater;
        tenx_set_rar(hw, rar, addr, pool, kRarAddressValid);
        // Raised only when a new entry is taken at the top, which keeps all entries filled by this
        // routine within the next search.
        ++hw->mac.rar_highwater;
    } else {
        return TENX_ERR_INVALID_MAC_ADDR;
    }
    // Entry 0 is the station address: the pool of the caller is not kept there.
    if (rar == 0) tenx_clear_qsplit(hw, rar, 0);
    return static_cast<int32_t>(rar);
}

// Adds one pool and keeps the others. Pool 37 sets bit 5 of the high word. The range of `pool` is
// not checked, so callers keep it below 64.
int32_t tenx_set_qsplit_generic(tenx_hw* hw, uint32_t rar, uint32_t pool) {
    if (!RarInRange(hw, rar, __func__)) return TENX_ERR_INVALID_ARGUMENT;
    if (pool < 32) {
        tenx_write_reg(hw, tenx_mpsar_lo(rar), tenx_read_reg(hw, tenx_mpsar_lo(rar)) | 1u << pool);
    } else {
        const uint32_t bit = 1u << ((pool - 32) & 0x1F);
        tenx_write_reg(hw, tenx_mpsar_hi(rar), tenx_read_reg(hw, tenx_mpsar_hi(rar)) | bit);
    }
    return TENX_SUCCESS;
}

// Removes one pool, or all of them for 0xFFFFFFFF. `low` and `high` follow the register contents,
// so the test at the end sees what is left.
int32_t tenx_clear_qsplit_generic(tenx_hw* hw, uint32_t rar, uint32_t pool) {
    if (!RarInRange(hw, rar, __func__)) return TENX_ERR_INVALID_ARGUMENT;
    uint32_t low = tenx_read_reg(hw, tenx_mpsar_lo(rar));
    uint32_t high = tenx_read_reg(hw, tenx_mpsar_hi(rar));
    // Apart from saving writes, this ends the mutual calls with the entry-clearing routine, which
    // asks for all pools to be removed.
    if (low == 0 && high == 0) return TENX_SUCCESS;
    if (pool == kAllPools) {
        if (low != 0) {
            tenx_write_reg(hw, tenx_mpsar_lo(rar), 0);
            low = 0;
        }
        if (high != 0) {
            tenx_write_reg(hw, tenx_mpsar_hi(rar), 0);
            high = 0;
        }
    } else if (pool < 32) {
        low &= ~(1u << pool);
        tenx_write_reg(hw, tenx_mpsar_lo(rar), low);
    } else {
        high &= ~(1u << ((pool - 32) & 0x1F));
        tenx_write_reg(hw, tenx_mpsar_hi(rar), high);
    }
    // An entry no pool uses any more is freed; entry 0 keeps the station address and the SAN
    // entry the SAN address (the reset clears that entry's pools right after writing it).
    if (low == 0 && high == 0 && rar != 0 && rar != hw->mac.san_mac_rar_index)
        hw->mac.ops.clear_rar(hw, rar);
    return TENX_SUCCESS;
}

// Unlike tenx_set_qsplit_generic this replaces the pools: the entry ends up with exactly one. Pool
// 40 gives 0 in the low word and bit 8 in the high word.
int32_t tenx_set_qsplit_san_mac_generic(tenx_hw* hw, uint32_t pool) {
    const uint32_t rar = hw->mac.san_mac_rar_index;
    if (pool < 32) {
        tenx_write_reg(hw, tenx_mpsar_lo(rar), 1u << pool);
        tenx_write_reg(hw, tenx_mpsar_hi(rar), 0);
    } else {
        tenx_write_reg(hw, tenx_mpsar_lo(rar), 0);
        tenx_write_reg(hw, tenx_mpsar_hi(rar), 1u << ((pool - 32) & 0x1F));
    }
    return TENX_SUCCESS;
}

int32_t tenx_init_uta_tables_generic(tenx_hw* hw) {
    TENX_DEBUG("%s:  Clearing UTA\n");
    for (uint32_t i = 0; i < kUtaWords; ++i) tenx_write_reg(hw, kUta + 4 * i, 0);
    return TENX_SUCCESS;
}

// ---- VLAN filters --------------------------------------------------------------------------

int32_t tenx_find_vlvf_slot(tenx_hw* hw, uint32_t vlan, bool bypass) {
    // Slot 0 is reserved for VLAN 0, so the search leaves it out and 0 can mean "no empty slot
    // yet" below.
    if (vlan == 0) return 0;
    uint32_t first_empty = 0;
    // Runs from slot 63 down to 1 and through all of them if need be, since a match may lie below
    // an empty slot; the empty slot remembered is the highest one.
    for (uint32_t slot = kVlvfEntries - 1; slot > 0; --slot) {
        const uint32_t bits = tenx_read_reg(hw, kVlvf + 4 * slot);
        if (bits == (vlan | kVlvfViEn)) return static_cast<int32_t>(slot);
        if (first_empty == 0 && bits == 0) first_empty = slot;
    }
    // With `bypass` the caller wants an existing slot only, so a VLAN without one is reported as
    // no space even if slots are free.
    if (bypass) return TENX_ERR_NO_SPACE;
    if (first_empty == 0) {
        TENX_DEBUG("%s: No space in VLVF.\n\n");
        return TENX_ERR_NO_SPACE;
    }
    return static_cast<int32_t>(first_empty);
}

// `word` is the filter table word as it will be after the change and `delta` the bit that changes
// in it. The routine may write that word itself or set `*delta` to 0 to tell the caller to leave
// it.
int32_t tenx_set_vlvf_generic(tenx_hw* hw, uint32_t vlan, uint32_t pool, bool on, uint32_t* delta,
                              uint32_t word, bool bypass) {
    if (vlan > kMaxVlanId || pool >= kPools) return TENX_ERR_PARAM;
    // Without virtualisation the pool tables are not used.
    if (!(tenx_read_reg(hw, kVtCtl) & kVtCtlVtEnable)) return TENX_SUCCESS;
    const int32_t found = tenx_find_vlvf_slot(hw, vlan, bypass);
    if (found < 0) return found;
    const uint32_t slot = static_cast<uint32_t>(found);
    // Pool 33 is half 1, bit 1.
    const uint32_t half = pool / 32;
    uint32_t bits = tenx_read_reg(hw, Vlvfb(slot, half));
    if (on) {
        bits |= 1u << (pool % 32);
    } else {
        bits &= ~(1u << (pool % 32));
        // The VLAN is unused only if the other half is empty too. If pools 1 and 33 share it and
        // pool 1 leaves, half 0 becomes 0 but half 1 still has bit 1, so the slot stays.
        if (bits == 0 && tenx_read_reg(hw, Vlvfb(slot, half ^ 1)) == 0) {
            // The last pool left the VLAN: the filter bit goes and the slot is freed.
            if (delta != nullptr && *delta != 0) tenx_write_reg(hw, kVfta + 4 * (vlan / 32), word);
            // The slot is given up after the filter bit has been cleared, so the filter table does
            // not go on admitting a VLAN that has no pool entry.
            tenx_write_reg(hw, kVlvf + 4 * slot, 0);
            tenx_write_reg(hw, Vlvfb(slot, half), 0);
            return TENX_SUCCESS;
        }
        // Other pools still use the VLAN: its filter bit stays.
        if (delta != nullptr) *delta = 0;
    }
    // The pools are written before the slot is marked valid, so a new slot does not take effect
    // with an empty pool set.
    tenx_write_reg(hw, Vlvfb(slot, half), bits);
    tenx_write_reg(hw, kVlvf + 4 * slot, kVlvfViEn | vlan);
    return TENX_SUCCESS;
}

// Switches a VLAN on or off for one pool. The filter table has one bit per VLAN for the whole
// device, while the slot entries record the pools.
int32_t tenx_set_vfta_generic(tenx_hw* hw, uint32_t vlan, uint32_t pool, bool on, bool bypass) {
    if (vlan > kMaxVlanId || pool >= kPools) return TENX_ERR_PARAM;
    const uint32_t index = vlan / 32;
    uint32_t delta = 1u << (vlan % 32);
    uint32_t vfta = tenx_read_reg(hw, kVfta + 4 * index);
    // Keeps the bit only if it really has to change; the XOR then flips it. VLAN 100 is word 3,
    // bit 4: switching it on gives 0x10, or 0 if it is already on.
    delta &= on ? ~vfta : vfta;
    vfta ^= delta;
    const int32_t status = tenx_set_vlvf_generic(hw, vlan, pool, on, &delta, vfta, bypass);
    // With `bypass` a missing slot is no error, and the filter bit is still updated.
    if (status != TENX_SUCCESS && !bypass) return status;
    // `delta` may have become 0 in the call above because other pools still need the VLAN.
    if (delta != 0) tenx_write_reg(hw, kVfta + 4 * index, vfta);
    return TENX_SUCCESS;
}

int32_t tenx_clear_vfta_generic(tenx_hw* hw) {
    for (uint32_t i = 0; i < hw->mac.vft_size; ++i) tenx_write_reg(hw, kVfta + 4 * i, 0);
    // Slot 0 is included here, although the search for a free slot skips it.
    for (uint32_t slot = 0; slot < kVlvfEntries; ++slot) {
        tenx_write_reg(hw, kVlvf + 4 * slot, 0);
        tenx_write_reg(hw, Vlvfb(slot, 0), 0);
        tenx_write_reg(hw, Vlvfb(slot, 1), 0);
    }
    return TENX_SUCCESS;
}

// ---- Anti-spoofing -------------------------------------------------------------------------

namespace {

// Each register serves eight pools, with the MAC bits in 0-7 and the VLAN bits in 8-15. Pool 13
// uses the register at 0x8204, bit 5 for MAC and bit 13 for VLAN. On the excluded MAC type the
// call does nothing.
void SetSpoofBit(tenx_hw* hw, bool enable, uint32_t pool, uint32_t shift) {
    if (hw->mac.type == TENX_MAC_TARKA) return;
    const uint32_t reg = kSpoof + 4 * (pool / 8);
    const uint32_t bit = 1u << ((pool % 8) + shift);
    // The register is shared with seven other pools, so their bits are read and written back
    // unchanged.
    uint32_t value = tenx_read_reg(hw, reg);
    value = enable ? (value | bit) : (value & ~bit);
    tenx_write_reg(hw, reg, value);
}

}  // namespace

void tenx_set_mac_anti_spoofing(tenx_hw* hw, bool enable, uint32_t pool) {
    SetSpoofBit(hw, enable, pool, 0);
}

void tenx_set_vlan_anti_spoofing(tenx_hw* hw, bool enable, uint32_t pool) {
    SetSpoofBit(hw, enable, pool, 8);
}
