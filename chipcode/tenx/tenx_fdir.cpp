// Receive steering (Steerwell) of the tarke controller: the filter table's set-up and
// re-initialisation, signature filters (the software gives a 15-bit bucket hash and a 15-bit
// signature of the flow) and perfect filters (the full flow fields, a 13-bit bucket hash, a
// software index and a field mask), and the two hashes, which must be the hardware's own: the
// hardware recomputes them from each received packet with the keys the enable routine writes.
#include <initializer_list>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_tarke.h"

namespace {

// Both filter kinds work through shared registers: the hash, field and mask registers are filled
// first, and a write to the command register then starts the operation on them. The table must
// first be started by one of the two init routines, which end in the enable routine that loads the
// keys and waits for the done bit. Adding a perfect filter checks the flow type, programs the
// device-wide field mask, masks and hashes the input in place and issues the command; erasing it
// needs the bucket hash left in that input. Nothing here takes a lock, so calls on one device must
// not overlap.
constexpr uint32_t kFdirctrl = 0x0EE00;
constexpr uint32_t kFdirctrlInitDone = 0x8;
constexpr uint32_t kFdirctrlDropQueueMask = 0x7F00;
constexpr unsigned kFdirctrlDropQueueShift = 8;
constexpr uint32_t kFdirctrlDropNoMatch = 0x8000;
constexpr uint32_t kFdirctrlPballocMask = 0x1F;
constexpr uint32_t kFdirctrlSignatureMode = 0x4A060000;
constexpr uint32_t kFdirctrlPerfectMode = 0x4A067F30;
constexpr uint32_t kFdirctrlFilterModeCloud = 0x400000;
constexpr uint32_t kFdirSipv6_0 = 0x0EE0C;  // tunnel words of a perfect filter
constexpr uint32_t kFdirSipv6_1 = 0x0EE10;
constexpr uint32_t kFdirSipv6_2 = 0x0EE14;
constexpr uint32_t kFdiripsa = 0x0EE18;
constexpr uint32_t kFdiripda = 0x0EE1C;
constexpr uint32_t kFdirport = 0x0EE20;
constexpr uint32_t kFdirvlan = 0x0EE24;
constexpr uint32_t kFdirhash = 0x0EE28;
constexpr uint32_t kFdircmd = 0x0EE2C;
constexpr uint32_t kFdirfree = 0x0EE38;
constexpr uint32_t kFdirdip4m = 0x0EE3C;
constexpr uint32_t kFdirsip4m = 0x0EE40;
constexpr uint32_t kFdirtcpm = 0x0EE44;
constexpr uint32_t kFdirudpm = 0x0EE48;
constexpr uint32_t kFdirsctpm = 0x0EE78;
constexpr uint32_t kFdirhkey = 0x0EE68;
constexpr uint32_t kFdirskey = 0x0EE6C;
constexpr uint32_t kFdirm = 0x0EE70;
constexpr uint32_t kFdirip6m = 0x0EE74;
constexpr uint32_t kStatistics[] = {0x0EE50, 0x0EE54, 0x0EE58, 0x0EE5C, 0x0EE4C};

constexpr uint32_t kCmdMask = 0x3;
constexpr uint32_t kCmdRemove = 0x2;
constexpr uint32_t kCmdQuery = 0x3;
constexpr uint32_t kCmdFilterValid = 0x4;
constexpr uint32_t kCmdClearHt = 0x100;
constexpr uint32_t kCmdAddFlow = 0x8809;  // add, queue enable, last, update
constexpr uint32_t kCmdDrop = 0x200;
constexpr unsigned kCmdFlowTypeShift = 5;
constexpr unsigned kCmdQueueShift = 16;
constexpr uint32_t kCmdTunnelFilter = 0x800000;
constexpr unsigned kCmdPoolShift = 24;
// The same 127 that kFdirctrlPerfectMode puts in the control register's drop queue field (0x7F00
// >> 8). A perfect filter aimed at this queue gets the drop bit in its command.
constexpr uint8_t kDropQueue = 127;

// A flow type holds the L4 type in bits 0-1, IPv6 in bit 2 and the tunnel flag in bit 4: 22 is
// 0x16, a tunnelled IPv6 flow with L4 type 2.
constexpr uint8_t kFlowTypeMask = 0xF;
constexpr uint8_t kFlowTunnelled = 0x10;
constexpr uint8_t kL4TypeMask = 0x3;
constexpr uint8_t kL4TypeIpv6Mask = 0x4;
constexpr uint32_t kHashMask = 0x7FFF;
constexpr uint32_t kBucketHashMask = 0x1FFF;
// Key bits set in both keys. The signature hash computes their contribution once and adds it to
// both results.
constexpr uint32_t kCommonKey = TENX_FDIR_BUCKET_KEY & TENX_FDIR_SIGNATURE_KEY;

uint32_t Swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

uint16_t Swap16(uint16_t v) {
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

// Reverses the bit order, so 0x0001 becomes 0x8000. The port mask registers take each port's mask
// this way round.
uint16_t Reverse16(uint16_t v) {
    uint16_t r = 0;
    for (int i = 0; i < 16; ++i) r = static_cast<uint16_t>(r | (((v >> i) & 1) << (15 - i)));
    return r;
}

// Swaps the two halves: 0x12345678 becomes 0x56781234.
uint32_t Rotate16(uint32_t v) {
    return (v >> 16) | (v << 16);
}

bool IsYorvaType(uint32_t type) {
    return type == TENX_MAC_YORVA || type == TENX_MAC_YORVAEM_X || type == TENX_MAC_YORVAEM_A;
}

// Reads the done bit up to ten times, 1 ms apart, so a table that never gets ready costs about 10
// ms before this returns false.
bool WaitForInit(tenx_hw* hw) {
    for (int i = 0; i < 10; ++i) {
        if (tenx_read_reg(hw, kFdirctrl) & kFdirctrlInitDone) return true;
        tenx_msec_delay(1);
    }
    return false;
}

// Sets and clears the table-clear bit of the command register.
void ClearHashTable(tenx_hw* hw) {
    // Both writes keep the other command bits, and each is flushed so that the device sees the bit
    // go up and then down as two separate writes.
    tenx_write_reg(hw, kFdircmd, tenx_read_reg(hw, kFdircmd) | kCmdClearHt);
    tenx_write_flush(hw);
    tenx_write_reg(hw, kFdircmd, tenx_read_reg(hw, kFdircmd) & ~kCmdClearHt);
    tenx_write_flush(hw);
}

// The low five bits of `control` choose the table size and so the amount passed on: 1 gives 64, 2
// gives 128, 3 gives 256. A MAC without the operation skips the step.
void SetupPacketBuffers(tenx_hw* hw, uint32_t control) {
    // The table takes its room from the receive packet buffer.
    if (hw->mac.ops.setup_rxpba != nullptr)
        hw->mac.ops.setup_rxpba(hw, 0, 32u << (control & kFdirctrlPballocMask), 0);
}

// Accepts the values 1 to 7 whose L4 bits are not zero; 0 and 4 carry no L4 type, and 8 to 15 are
// refused as well.
bool AcceptedFlowType(uint8_t flow) {
    switch (flow) {
        case 1:
        case 2:
        case 3:
        case 5:
        case 6:
        case 7:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The command bits read back as zero once the hardware has finished. Polls ten times, 10 us apart,
// and leaves the last value read in `command`, which the erase routine uses to look at the result
// of its query.
int32_t tenx_fdir_check_cmd_complete(tenx_hw* hw, uint32_t* command) {
    for (int i = 0; i < 10; ++i) {
        *command = tenx_read_reg(hw, kFdircmd);
        if (!(*command & kCmdMask)) return TENX_SUCCESS;
        tenx_usec_delay(10);
    }
    return TENX_ERR_BUSY;
}

// Empties the table but keeps the configuration: the control value read at the start is written
// back at the end, which starts the initialisation again. The hash keys are not rewritten here.
int32_t tenx_reinit_fdir_tables_tarke(tenx_hw* hw) {
    TENX_TRACE();
    // The done bit is dropped from the value to be written back, so that the wait below sees the
    // hardware set it anew.
    const uint32_t control = tenx_read_reg(hw, kFdirctrl) & ~kFdirctrlInitDone;
    uint32_t command = 0;
    // A command still in progress would work on the table while it is being cleared, so the
    // routine gives up before it has written any register.
    const int32_t status = tenx_fdir_check_cmd_complete(hw, &command);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG(
            "%s: Steerwell previous command did not complete, aborting table "
            "re-initialization.\n");
        return status;
    }
    tenx_write_reg(hw, kFdirfree, 0);
    tenx_write_flush(hw);
    ClearHashTable(hw);
    tenx_write_reg(hw, kFdirhash, 0);
    tenx_write_flush(hw);
    // Comes last, after the free register, the table and the hash register have been cleared and
    // flushed.
    tenx_write_reg(hw, kFdirctrl, control);
    tenx_write_flush(hw);
    if (!WaitForInit(hw)) {
        TENX_DEBUG("%s: Steerwell Signature poll time exceeded!\n");
        return TENX_ERR_FDIR_REINIT_FAILED;
    }
    for (uint32_t reg : kStatistics) tenx_read_reg(hw, reg);  // clear on read
    return TENX_SUCCESS;
}

// The keys go in before the control write that starts the table, since the hardware hashes packets
// with them. A timeout is only logged: the routine returns nothing, and the init routines report
// success regardless.
void tenx_fdir_enable_tarke(tenx_hw* hw, uint32_t control) {
    TENX_TRACE();
    tenx_write_reg(hw, kFdirhkey, TENX_FDIR_BUCKET_KEY);
    tenx_write_reg(hw, kFdirskey, TENX_FDIR_SIGNATURE_KEY);
    tenx_write_reg(hw, kFdirctrl, control);
    tenx_write_flush(hw);
    if (!WaitForInit(hw)) TENX_DEBUG("%s: Steerwell poll time exceeded!\n");
}

// The buffer split is made before the table is enabled, because the table occupies the room set
// aside there. `control` brings the size bits; the mode bits are added here.
int32_t tenx_init_fdir_signature_tarke(tenx_hw* hw, uint32_t control) {
    TENX_TRACE();
    SetupPacketBuffers(hw, control);
    // Signature filters match on neither ports nor the flexible bytes.
    tenx_write_reg(hw, kFdirm, 0x7);
    tenx_fdir_enable_tarke(hw, control | kFdirctrlSignatureMode);
    return TENX_SUCCESS;
}

// Leaves the field mask register alone: it is programmed by the first
// tenx_fdir_add_perfect_filter_tarke call.
int32_t tenx_init_fdir_perfect_tarke(tenx_hw* hw, uint32_t control, bool cloud_mode) {
    TENX_TRACE();
    SetupPacketBuffers(hw, control);
    control |= kFdirctrlPerfectMode;
    if (cloud_mode) control |= kFdirctrlFilterModeCloud;
    tenx_fdir_enable_tarke(hw, control);
    return TENX_SUCCESS;
}

// Changes the drop queue of a running table by restarting it, which also empties the table, so
// filters have to be added again afterwards. `queue` must be below 128: bit 7 would land on
// 0x8000, the bit for dropping unmatched packets.
void tenx_set_fdir_drop_queue_tarke(tenx_hw* hw, uint8_t queue) {
    TENX_TRACE();
    uint32_t control = tenx_read_reg(hw, kFdirctrl);
    // The old queue is cleared before the new one is ORed in; otherwise the bits of both numbers
    // would mix.
    control &= ~(kFdirctrlDropQueueMask | kFdirctrlInitDone);
    control |= uint32_t{queue} << kFdirctrlDropQueueShift;
    if (IsYorvaType(hw->mac.type)) control |= kFdirctrlDropNoMatch;
    ClearHashTable(hw);
    tenx_fdir_enable_tarke(hw, control);
}

// Returns the signature in bits 16-30 and the bucket hash in bits 0-14, the layout the hash
// register takes. Instead of walking a long bit stream, it goes through the 32 key bits and XORs
// in a shifted copy of the data for each bit that is set.
uint32_t tenx_fdir_signature_hash_tarke(uint32_t input, uint32_t common) {
    const uint32_t x = Swap32(input);
    const uint32_t y = Swap32(common);
    uint32_t lo = Rotate16(y);
    const uint32_t hi = y ^ x ^ (x >> 16);
    uint32_t common_hash = 0, bucket = 0, sig = 0;
    for (unsigned n = 0; n < 16; ++n) {
        // The flow word joins the low half only after bit 0 of the stream.
        if (n == 1) lo ^= x ^ (x << 16);
        // Key bits 0-15 work on the low word and bits 16-31 on the high word, both with the same
        // shift n, so one pass handles two key bits.
        const struct {
            uint32_t word;
            unsigned bit;
        } halves[2] = {{lo, n}, {hi, n + 16}};
        for (const auto& h : halves) {
            const uint32_t key_bit = 1u << h.bit;
            // The order of the tests matters: a shared bit must go to `common_hash` alone. With
            // bit 3 in both keys, lo >> 3 is added once here and reaches bucket and signature
            // below; counting it in `bucket` too would cancel it out.
            if (kCommonKey & key_bit)
                common_hash ^= h.word >> n;
            else if (TENX_FDIR_BUCKET_KEY & key_bit)
                bucket ^= h.word >> n;
            else if (TENX_FDIR_SIGNATURE_KEY & key_bit)
                sig ^= h.word << (16 - n);
        }
    }
    // Bits above the fifteenth are leftovers of the shifts and are masked off. The shared part
    // enters the signature moved up by 16, which matches the `16 - n` shift used above.
    bucket = (bucket ^ common_hash) & kHashMask;
    sig = ((common_hash << 16) ^ sig) & (kHashMask << 16);
    return sig ^ bucket;
}

// Does not wait for the command to finish, so success means that it was issued, not that the
// filter is in the table. `queue` must be below 128, as bit 7 would fall on the tunnel flag
// 0x800000.
int32_t tenx_fdir_add_signature_filter_tarke(tenx_hw* hw, uint32_t input, uint32_t common,
                                             uint8_t queue) {
    TENX_TRACE();
    // The second byte of the word is the flow type; its low four bits go to the command's type
    // field and bit 4 becomes the tunnel flag.
    const uint8_t byte1 = static_cast<uint8_t>(input >> 8);
    const uint8_t flow = byte1 & kFlowTypeMask;
    if (!AcceptedFlowType(flow)) {
        TENX_DEBUG("%s:  Error on flow type input\n");
        return TENX_ERR_CONFIG;
    }
    // Flow type 2 and queue 5 give 0x8809 | 0x40 | 0x50000 = 0x58849.
    uint32_t command =
        kCmdAddFlow | uint32_t{flow} << kCmdFlowTypeShift | uint32_t{queue} << kCmdQueueShift;
    if (byte1 & kFlowTunnelled) command |= kCmdTunnelFilter;
    // Only the flow type of the first word takes part in the hash.
    const uint32_t hash = tenx_fdir_signature_hash_tarke(input & 0xFF00, common);
    // The hash must be in place first, because the command write makes the hardware act on it.
    tenx_write_reg(hw, kFdirhash, hash);
    tenx_write_reg(hw, kFdircmd, command);
    TENX_DEBUG("%s: Tx Queue=%x hash=%x\n", queue, hash);
    return TENX_SUCCESS;
}

// Changes `input`: its fields stay masked afterwards and `bkt_hash` receives the result, which the
// write and erase routines read from there.
void tenx_fdir_perfect_hash_tarke(tenx_fdir_words* input, const tenx_fdir_words* mask) {
    // Bits outside the mask must be zero before hashing, or two inputs that differ just in ignored
    // bits would land in different buckets.
    for (int i = 0; i < 14; ++i) input->dword[i] &= mask->dword[i];
    const uint32_t x = Swap32(input->dword[0]);
    uint32_t folded = 0;
    // The thirteen words after the first are XORed into one, so the loop below has the same shape
    // as in the signature hash, with the bucket key alone.
    for (int i = 1; i < 14; ++i) folded ^= input->dword[i];
    const uint32_t y = Swap32(folded);
    uint32_t lo = Rotate16(y);
    const uint32_t hi = y ^ x ^ (x >> 16);
    uint32_t bucket = 0;
    for (unsigned n = 0; n < 16; ++n) {
        if (n == 1) lo ^= x ^ (x << 16);
        if (TENX_FDIR_BUCKET_KEY & (1u << n)) bucket ^= lo >> n;
        if (TENX_FDIR_BUCKET_KEY & (1u << (n + 16))) bucket ^= hi >> n;
    }
    input->formatted.bkt_hash = static_cast<uint16_t>(bucket & kBucketHashMask);
}

// Checks the whole mask before the first register write, so a refused mask leaves the old one in
// force. The registers hold one mask for the device, and all perfect filters therefore have to
// share it.
int32_t tenx_fdir_set_input_mask_tarke(tenx_hw* hw, const tenx_fdir_words* mask, bool cloud_mode) {
    TENX_TRACE();
    const tenx_fdir_input& m = mask->formatted;
    if (m.bkt_hash != 0) TENX_DEBUG("%s:  bucket hash should always be 0 in mask\n");
    // A set bit here means "ignore this field", the opposite of the caller's mask, so each field
    // with a zero mask adds its bit. Partial masks are refused for the fields in this register.
    uint32_t fields = 0x20;
    switch (m.vm_pool & 0x7F) {
        case 0x00:
            fields |= 0x4;
            break;
        case 0x7F:
            break;
        default:
            TENX_DEBUG("%s:  Error on vm pool mask\n");
            return TENX_ERR_CONFIG;
    }
    // Ports mean nothing without an L4 type, so ignoring the type is accepted only if both port
    // masks are zero too.
    switch (m.flow_type & kL4TypeMask) {
        case 0x0:
            fields |= 0x8;
            if (m.port_a != 0 || m.port_b != 0) {
                TENX_DEBUG("%s:  Error on src/dst port mask\n");
                return TENX_ERR_CONFIG;
            }
            break;
        case kL4TypeMask:
            break;
        default:
            TENX_DEBUG("%s:  Error on flow type mask\n");
            return TENX_ERR_CONFIG;
    }
    // Bit 12 of the tag is dropped first, so masks 0xFFFF and 0xEFFF are the same case. VLAN ID
    // and priority can be ignored separately: 0x0FFF compares just the ID and sets 0x2, 0xE000
    // just the priority and sets 0x1.
    switch (Swap16(m.vlan_id) & 0xEFFF) {
        case 0x0000:
            fields |= 0x3;
            break;
        case 0x0FFF:
            fields |= 0x2;
            break;
        case 0xE000:
            fields |= 0x1;
            break;
        case 0xEFFF:
            break;
        default:
            TENX_DEBUG("%s:  Error on VLAN mask\n");
            return TENX_ERR_CONFIG;
    }
    switch (m.flex_bytes) {
        case 0x0000:
            fields |= 0x10;
            break;
        case 0xFFFF:
            break;
        default:
            TENX_DEBUG("%s:  Error on flexible byte mask\n");
            return TENX_ERR_CONFIG;
    }
    const bool yorva = IsYorvaType(hw->mac.type);
    if (cloud_mode) {
        fields |= 0x40;
        // The bits left clear are the inner MAC (0x3F0), the tunnel type (0x800) and the tunnel ID
        // (0xF000); the switches set those to be ignored. A full inner MAC mask, a 24-bit ID mask
        // and no tunnel type give 0xFFFF1C0F.
        uint32_t tunnel = 0xFFFF040F;
        // The first byte stands for the whole inner MAC, which is compared in full or not at all.
        switch (m.inner_mac[0]) {
            case 0x00:
                tunnel |= 0x3F0;
                break;
            case 0xFF:
                break;
            default:
                TENX_DEBUG("%s:  Error on inner_mac byte mask\n");
                return TENX_ERR_CONFIG;
        }
        switch (m.tni_vni) {
            case 0x00000000:
                tunnel |= 0xF000;
                break;
            case 0x00FFFFFF:
                tunnel |= 0x1000;
                break;
            case 0xFFFFFFFF:
                break;
            default:
                TENX_DEBUG("%s:  Error on TNI/VNI byte mask\n");
                return TENX_ERR_CONFIG;
        }
        switch (m.tunnel_type) {
            case 0x0000:
                tunnel |= 0x800;
                break;
            case 0xFFFF:
                break;
            default:
                TENX_DEBUG("%s:  Error on tunnel type byte mask\n");
                return TENX_ERR_CONFIG;
        }
        // In cloud mode, outer addresses and ports take no part in the match, so their mask
        // registers are set to ignore everything.
        tenx_write_reg(hw, kFdirip6m, tunnel);
        for (uint32_t reg : {kFdirtcpm, kFdirudpm, kFdirdip4m, kFdirsip4m})
            tenx_write_reg(hw, reg, 0xFFFFFFFF);
        if (yorva) tenx_write_reg(hw, kFdirsctpm, 0xFFFFFFFF);
        tenx_write_reg(hw, kFdirm, fields);
        return TENX_SUCCESS;
    }
    tenx_write_reg(hw, kFdirm, fields);
    // Port masks are byte-swapped and then bit-reversed. If the swapped mask of port_a is 0xFF00
    // and port_b's is 0, `ports` is 0x000000FF and the registers get its inverse, 0xFFFFFF00.
    const uint32_t ports = Reverse16(Swap16(m.port_a)) | uint32_t{Reverse16(Swap16(m.port_b))}
                                                             << 16;
    tenx_write_reg(hw, kFdirtcpm, ~ports);
    tenx_write_reg(hw, kFdirudpm, ~ports);
    if (yorva) tenx_write_reg(hw, kFdirsctpm, ~ports);
    tenx_write_reg(hw, kFdirsip4m, ~m.addr_b[0]);
    tenx_write_reg(hw, kFdirdip4m, ~m.addr_a[0]);
    tenx_write_reg(hw, kFdirip6m, ~((m.addr_b[0] & 0xFFFF) | (m.addr_a[0] & 0xFFFF) << 16));
    return TENX_SUCCESS;
}

// Expects an input that tenx_fdir_perfect_hash_tarke has already masked and hashed. `queue` must
// be below 128, since bit 7 would fall on the tunnel flag.
int32_t tenx_fdir_write_perfect_filter_tarke(tenx_hw* hw, const tenx_fdir_words* input,
                                             uint16_t soft_id, uint8_t queue, bool cloud_mode) {
    TENX_TRACE();
    const tenx_fdir_input& r = input->formatted;
    if (!cloud_mode) {
        tenx_write_reg(hw, kFdiripsa, r.addr_b[0]);
        tenx_write_reg(hw, kFdiripda, r.addr_a[0]);
        tenx_write_reg(hw, kFdirport, Swap16(r.port_a) | uint32_t{Swap16(r.port_b)} << 16);
    }
    tenx_write_reg(hw, kFdirvlan, Swap16(r.vlan_id) | uint32_t{r.flex_bytes} << 16);
    if (cloud_mode) {
        tenx_write_reg(hw, kFdirSipv6_0,
                       r.inner_mac[0] | uint32_t{r.inner_mac[1]} << 8 |
                           uint32_t{r.inner_mac[2]} << 16 | uint32_t{r.inner_mac[3]} << 24);
        uint32_t word = r.inner_mac[4] | uint32_t{r.inner_mac[5]} << 8;
        // The top bit tells the two tunnel types apart: zero leaves it clear and a non-zero type
        // sets it.
        if (r.tunnel_type != 0) word |= 0x80000000;
        tenx_write_reg(hw, kFdirSipv6_1, word);
        tenx_write_reg(hw, kFdirSipv6_2, r.tni_vni);
    }
    // The software index goes in the upper half and the bucket hash in the lower. The flush makes
    // sure that all fields have reached the device before the command uses them.
    tenx_write_reg(hw, kFdirhash, uint32_t{soft_id} << 16 | r.bkt_hash);
    tenx_write_flush(hw);
    // The tunnel bit of the flow type is the command's own tunnel flag, not part of its flow
    // type field (where it would land on the drop bit).
    uint32_t command = queue == kDropQueue ? kCmdAddFlow | kCmdDrop : kCmdAddFlow;
    command |= static_cast<uint32_t>(r.flow_type & kFlowTypeMask) << kCmdFlowTypeShift;
    if (r.flow_type & kFlowTunnelled) command |= kCmdTunnelFilter;
    command |= uint32_t{queue} << kCmdQueueShift | uint32_t{r.vm_pool} << kCmdPoolShift;
    tenx_write_reg(hw, kFdircmd, command);
    // Reuses `command` for the value read back; on a timeout the filter may or may not have been
    // added.
    const int32_t status = tenx_fdir_check_cmd_complete(hw, &command);
    if (status != TENX_SUCCESS) TENX_DEBUG("%s: Steerwell command did not complete!\n");
    return status;
}

// Needs the same `soft_id` as the add and an input whose `bkt_hash` that add filled in; the other
// fields are not looked at. A filter that is not in the table counts as success.
int32_t tenx_fdir_erase_perfect_filter_tarke(tenx_hw* hw, const tenx_fdir_words* input,
                                             uint16_t soft_id) {
    TENX_TRACE();
    const uint32_t hash = uint32_t{soft_id} << 16 | input->formatted.bkt_hash;
    tenx_write_reg(hw, kFdirhash, hash);
    tenx_write_flush(hw);
    // Asks first whether the filter exists; the answer is the valid bit in the command value read
    // back.
    tenx_write_reg(hw, kFdircmd, kCmdQuery);
    uint32_t command = 0;
    const int32_t status = tenx_fdir_check_cmd_complete(hw, &command);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: Steerwell command did not complete!\n");
        return status;
    }
    if (command & kCmdFilterValid) {
        // The hash register is loaded again for the second command, whose completion is not waited
        // for.
        tenx_write_reg(hw, kFdirhash, hash);
        tenx_write_flush(hw);
        tenx_write_reg(hw, kFdircmd, kCmdRemove);
    }
    return TENX_SUCCESS;
}

// Runs the whole sequence for a perfect filter. Both arguments are changed: the mask gets a flow
// type chosen here, and the input comes back masked with its bucket hash set, so keep it for the
// erase.
int32_t tenx_fdir_add_perfect_filter_tarke(tenx_hw* hw, tenx_fdir_words* input,
                                           tenx_fdir_words* mask, uint16_t soft_id, uint8_t queue,
                                           bool cloud_mode) {
    TENX_TRACE();
    tenx_fdir_input& r = input->formatted;
    bool ports_must_be_zero = false;
    // The sixteen accepted values are 0-7 and the same with the tunnel flag, 16-23. Without an L4
    // type only the IPv6 bit is compared; L4 type 3 is compared, but its ports must be zero.
    switch (r.flow_type) {
        case 0:
        case 4:
        case 16:
        case 20:
            mask->formatted.flow_type = kL4TypeIpv6Mask;
            ports_must_be_zero = true;
            break;
        case 3:
        case 7:
        case 19:
        case 23:
            ports_must_be_zero = true;
            mask->formatted.flow_type = kL4TypeIpv6Mask | kL4TypeMask;
            break;
        case 1:
        case 2:
        case 5:
        case 6:
        case 17:
        case 18:
        case 21:
        case 22:
            mask->formatted.flow_type = kL4TypeIpv6Mask | kL4TypeMask;
            break;
        default:
            TENX_DEBUG("%s:  Error on flow type input\n");
            return TENX_ERR_CONFIG;
    }
    if (ports_must_be_zero && (r.port_a != 0 || r.port_b != 0)) {
        TENX_DEBUG("%s:  Error on src/dst port\n");
        return TENX_ERR_CONFIG;
    }
    // Has to come after the switch, which sets the mask's flow type, and before the hash, so that
    // a refused mask leaves the input unchanged.
    const int32_t status = tenx_fdir_set_input_mask_tarke(hw, mask, cloud_mode);
    if (status != TENX_SUCCESS) return status;
    // The flow-type mask keeps only the IPv6 and L4 bits, so the hash's masking drops the tunnel
    // flag; without it a filter for tunnelled frames would be written as one for plain frames.
    const uint8_t tunnelled = r.flow_type & kFlowTunnelled;
    tenx_fdir_perfect_hash_tarke(input, mask);
    r.flow_type |= tunnelled;
    return tenx_fdir_write_perfect_filter_tarke(hw, input, soft_id, queue, cloud_mode);
}
