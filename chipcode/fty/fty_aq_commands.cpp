/*
 * Builds and sends firmware commands over the admin queue. The usual path is the same throughout:
 * check the arguments, prepare a Command with its opcode, fill parameter bytes at offsets 16 to
 * 31, send it through fty_osdep_send_aq_command and read results from the same descriptor, which
 * by then holds the firmware's reply. When a buffer is attached, bytes 24 to 31 belong to its
 * address, so parameters and results of those commands stay in bytes 16 to 23. The capability,
 * link and flow-control functions also keep state in fty_hw: the parsed capabilities, the link
 * record with its link_stale mark, and the port and partition numbers. Optional results go through
 * Store, which skips null pointers.
 */
#include "chipcode/fty/fty_aq_commands.h"

#include <bit>
#include <cstring>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_register.h"
#include "pax/adapters/module5/fty_osdep.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"

namespace {

// One command: the prepared descriptor.
struct Command {
    // The preparation zero-fills the descriptor, so a parameter that a function does not set goes
    // out as 0. Several functions below rely on this and write a field only when it has a value.
    explicit Command(uint16_t opcode) { fty_aq_prepare_descriptor(&desc, opcode); }
    // Offsets count from the start of the descriptor, not of the parameter area: 16 is the first
    // parameter byte and Set16(18, v) fills params[2] and params[3], low byte first. An offset
    // below 16 would index outside params.
    void Set8(unsigned offset, uint8_t v) { fty_aq_set8(&desc, offset, v); }
    void Set16(unsigned offset, uint16_t v) { fty_aq_set16(&desc, offset, v); }
    void Set32(unsigned offset, uint32_t v) { fty_aq_set32(&desc, offset, v); }
    // Before Send the getters return the request, after it the reply. Many commands reuse an
    // offset for both, so a value needed later has to be read at the right moment.
    uint8_t Get8(unsigned offset) const { return fty_aq_get8(&desc, offset); }
    uint16_t Get16(unsigned offset) const { return fty_aq_get16(&desc, offset); }
    uint32_t Get32(unsigned offset) const { return fty_aq_get32(&desc, offset); }
    // BUF stays clear here, which leaves all sixteen parameter bytes to the command, 24 to 31
    // included.
    int32_t Send(fty_hw* hw, fty_asq_cmd_details* details = nullptr) {
        return fty_osdep_send_aq_command(hw, &desc, nullptr, 0, details);
    }
    // With a buffer: BUF (+RD when the firmware reads it, +LB above 512 bytes when asked).
    int32_t Send(fty_hw* hw, void* buffer, uint16_t length, bool firmware_reads, bool large,
                 fty_asq_cmd_details* details = nullptr) {
        desc.flags |= FTY_AQ_FLAG_BUF;
        if (firmware_reads) desc.flags |= FTY_AQ_FLAG_RD;
        // The limit is exclusive: 512 bytes go without LB, 513 with it. With large false LB stays
        // clear whatever the length is.
        if (large && length > FTY_AQ_LARGE_BUF) desc.flags |= FTY_AQ_FLAG_LB;
        return fty_osdep_send_aq_command(hw, &desc, buffer, length, details);
    }
    // Left uninitialised until the constructor prepares it; request and reply share this one copy,
    // so a Command serves for a single send.
    fty_aq_desc desc;
};

// Compares the firmware's API version as a pair, where the minor number counts only when the
// majors are equal. Against 1.5, version 1.4 fails while 1.5 and 2.0 pass.
bool ApiAtLeast(const fty_hw* hw, uint16_t major, uint16_t minor) {
    return hw->aq.api_major > major || (hw->aq.api_major == major && hw->aq.api_minor >= minor);
}

// T is deduced from both arguments, so the value must have exactly the type the pointer points to;
// a flag is therefore turned into a bool before it is stored.
template <typename T>
void Store(T* out, T value) {
    if (out != nullptr) *out = value;
}

}  // namespace

// ---- Capabilities --------------------------------------------------------------------------

int32_t fty_aq_query_capabilities(fty_hw* hw, void* buffer, uint16_t buffer_size,
                                  uint16_t* data_size, uint16_t list_type,
                                  fty_asq_cmd_details* details) {
    // The list type is at the same time the opcode that is sent, so a value other than these two
    // would issue some unrelated command.
    if (list_type != FTY_AQC_QUERY_FUNC_CAPS && list_type != FTY_AQC_QUERY_DEV_CAPS)
        return FTY_ERR_PARAM;
    if (buffer == nullptr || data_size == nullptr) return FTY_ERR_PARAM;
    Command c(list_type);
    // The data length is handed back below whether or not the send succeeded: when the buffer is
    // too small, the written-back length tells the caller how much to allocate for the next try.
    int32_t status = c.Send(hw, buffer, buffer_size, false, true, details);
    *data_size = c.desc.datalen;
    if (status == FTY_SUCCESS) {
        // Never more elements than the buffer holds, whatever count the reply names.
        uint32_t count = c.Get32(20);
        // Whole elements only, as the division rounds down: 1536 bytes give room for 48 elements
        // of 32 bytes, 1550 bytes still 48.
        const uint32_t room = buffer_size / sizeof(fty_capability_element);
        if (count > room) count = room;
        fty_parse_capabilities(hw, buffer, count, list_type);
    }
    return status;
}

// Turns a list of capability elements into the fields of dev_caps or func_caps, then works out
// port and partition numbers. Any other list type returns with hw untouched. Simple on/off
// capabilities are only switched on here: an element whose first value is not 1, or a missing
// element, leaves the field as it was before the call.
void fty_parse_capabilities(fty_hw* hw, const void* elements, uint32_t count, uint16_t list_type) {
    fty_hw_capabilities* caps = nullptr;
    if (list_type == FTY_AQC_QUERY_DEV_CAPS)
        caps = &hw->dev_caps;
    else if (list_type == FTY_AQC_QUERY_FUNC_CAPS)
        caps = &hw->func_caps;
    else
        return;
    auto print = [hw](const char* format, auto... args) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, format, args...);
    };
    const auto* list = static_cast<const fty_capability_element*>(elements);
    for (uint32_t i = 0; i < count; ++i) {
        fty_capability_element e;
        // Copying the element into a local allows its fields to be read however the caller's
        // buffer is aligned.
        std::memcpy(&e, &list[i], sizeof e);
        // What the three values mean depends on the id: n may be a switch, a count or a set of
        // bits, and l and p carry extra values for some ids only.
        const uint32_t n = e.first, l = e.second, p = e.third;
        // Only exactly 1 counts as enabled; an on/off capability with n = 2 is treated like one
        // that is off.
        const bool enabled = n == 1;
        switch (e.id) {
            case FTY_CAP_SWITCH_MODE:
                caps->switch_mode = n;
                print("HW Capability: Switch mode = %d\n", n);
                break;
            case FTY_CAP_MNG_MODE:
                caps->management_mode = n;
                print("HW Capability: Management Mode = %d\n", n);
                break;
            case FTY_CAP_NPAR_ACTIVE:
                caps->npar_enable = n;
                print("HW Capability: NPAR enable = %d\n", n);
                break;
            case FTY_CAP_OS2BMC:
                caps->os2bmc = n;
                print("HW Capability: OS2BMC = %d\n", n);
                break;
            case FTY_CAP_FUNCTIONS_VALID:
                caps->valid_functions = n;
                print("HW Capability: Valid Functions = %d\n", n);
                break;
            // The filter count and the id go to hw itself, cut to 16 bits, so device and function
            // lists write the same two fields and the later parse wins. The low three bits of p
            // are split into separate flags: p = 5 gives a = 1, b = 0, c = 1. Unlike the on/off
            // capabilities these flags are also set back to 0.
            case FTY_CAP_WOL_PROXY:
                hw->wol_proxy_filters = static_cast<uint16_t>(n);
                hw->wol_proxy_id = static_cast<uint16_t>(l);
                caps->wol_proxy_a = p & 1;
                caps->wol_proxy_b = (p >> 1) & 1;
                caps->wol_proxy_c = (p >> 2) & 1;
                print("HW Capability: WOL proxy filters = %d\n", n);
                break;
            case FTY_CAP_SRIOV:
                if (enabled) caps->sr_iov = 1;
                // Prints the stored flag rather than n, so the line shows 1 if an earlier parse
                // has already set it.
                print("HW Capability: SR-IOV = %d\n", caps->sr_iov);
                break;
            case FTY_CAP_VF:
                caps->vf_count = n;
                caps->vf_base_id = l;
                print("HW Capability: VF count = %d\n", n);
                print("HW Capability: VF base_id = %d\n", l);
                break;
            case FTY_CAP_VMDQ:
                if (enabled) caps->qsplit = 1;
                print("HW Capability: QSPLIT = %d\n", caps->qsplit);
                break;
            case FTY_CAP_8021QBG:
                if (enabled) caps->evb_qbg = 1;
                print("HW Capability: 802.1Qbg = %d\n", n);
                break;
            case FTY_CAP_8021QBR:
                if (enabled) caps->evb_qbh = 1;
                print("HW Capability: 802.1Qbh = %d\n", n);
                break;
            case FTY_CAP_VSI:
                caps->vsi_count = n;
                print("HW Capability: VSI count = %d\n", n);
                break;
            // The traffic-class values are kept only when the capability is enabled, while the
            // debug lines show l and p as received in either case.
            case FTY_CAP_DCB:
                if (enabled) {
                    caps->dcb = 1;
                    caps->tc_mapping = l;
                    caps->tc_max = p;
                }
                print("HW Capability: DCB = %d\n", caps->dcb);
                print("HW Capability: TC Mapping = %d\n", l);
                print("HW Capability: TC Max = %d\n", p);
                break;
            case FTY_CAP_FCOE:
                if (enabled) caps->fcoe = 1;
                print("HW Capability: FCOE = %d\n", caps->fcoe);
                break;
            case FTY_CAP_ISCSI:
                if (enabled) caps->iscsi = 1;
                print("HW Capability: iSCSI = %d\n", caps->iscsi);
                break;
            // The presence of the element is what turns RSS on. Here n is the table size, so
            // comparing it with 1 would be meaningless.
            case FTY_CAP_RSS:
                caps->rss = 1;
                caps->rss_table_size = n;
                caps->rss_table_width = l;
                print("HW Capability: RSS = %d\n", caps->rss);
                print("HW Capability: RSS table size = %d\n", n);
                print("HW Capability: RSS table width = %d\n", l);
                break;
            case FTY_CAP_RX_QUEUES:
                caps->rx_qp = n;
                // The transmit-queue element writes base_queue too; if both are in the list, the
                // one that comes later decides its value.
                caps->base_queue = p;
                print("HW Capability: Rx QP = %d\n", n);
                print("HW Capability: base_queue = %d\n", p);
                break;
            case FTY_CAP_TX_QUEUES:
                caps->tx_qp = n;
                caps->base_queue = p;
                print("HW Capability: Tx QP = %d\n", n);
                print("HW Capability: base_queue = %d\n", p);
                break;
            case FTY_CAP_MSIX:
                caps->msix_count = n;
                print("HW Capability: MSIX vector count = %d\n", n);
                break;
            case FTY_CAP_VF_MSIX:
                caps->msix_vf_count = n;
                print("HW Capability: MSIX VF vector count = %d\n", n);
                break;
            // Present means supported, as with RSS: n is the number of guaranteed filters and l
            // the number of best-effort ones.
            case FTY_CAP_FLOW_DIRECTOR:
                caps->steerwell = 1;
                caps->steer_guaranteed = n;
                caps->steer_best_effort = l;
                print("HW Capability: Steerwell = 1\n");
                print("HW Capability: Guaranteed Steerwell filters = %d\n", n);
                break;
            case FTY_CAP_1588:
                if (enabled) caps->ieee_1588 = 1;
                print("HW Capability: IEEE 1588 = %d\n", caps->ieee_1588);
                break;
            case FTY_CAP_IWARP:
                if (enabled) caps->iwarp = 1;
                print("HW Capability: iWARP = %d\n", caps->iwarp);
                break;
            case FTY_CAP_LED:
                // One element describes one pin, with p as its index. The index comes from the
                // firmware, so it is checked against the array size before the write; a pin beyond
                // it is only printed.
                if (p < FTY_CAPABILITY_PIN_COUNT) caps->led_pins[p] = 1;
                print("HW Capability: LED - PIN %d\n", p);
                break;
            case FTY_CAP_SDP:
                // Same bound as for the LED pins: an index outside sdp_pins is left out of the
                // record.
                if (p < FTY_CAPABILITY_PIN_COUNT) caps->sdp_pins[p] = 1;
                print("HW Capability: SDP - PIN %d\n", p);
                break;
            case FTY_CAP_MDIO:
                // Port number and mode are taken over together or not at all, and the debug lines
                // print what is stored.
                if (enabled) {
                    caps->mdio_port_num = p;
                    caps->mdio_port_mode = l;
                }
                print("HW Capability: MDIO port number = %d\n", caps->mdio_port_num);
                print("HW Capability: MDIO port mode = %d\n", caps->mdio_port_mode);
                break;
            case FTY_CAP_WRITE_CSR_PROT:
                // Joins two 32-bit halves, l on top: l = 0x2 and n = 0x1 give 0x200000001. The
                // widening of l has to come before the shift, since shifting a 32-bit value by 32
                // is undefined.
                caps->wr_csr_prot = uint64_t{l} << 32 | n;
                print("HW Capability: wr_csr_prot = 0x%llX\n\n",
                      static_cast<unsigned long long>(n & 0xFFFF));
                break;
            case FTY_CAP_FW_FLAGS:
                // Here n is a bit set rather than a switch: n = 3 sets both flags, n = 2 only the
                // second.
                if ((n & 1) != 0) caps->cap80_bit0 = 1;
                if ((n & 2) != 0) caps->cap80_bit1 = 1;
                break;
            case FTY_CAP_WEAVE10:
                // The meaning of n depends on the element's version. In version 1 it is a plain
                // switch that turns on both modes; in other versions each mode has its own bit, so
                // n = 2 sets mode b alone.
                if (e.version != 1) {
                    if ((n & 1) != 0) caps->mfp_mode_a = 1;
                    if ((n & 2) != 0) caps->mfp_mode_b = 1;
                } else if (enabled) {
                    caps->mfp_mode_a = 1;
                    caps->mfp_mode_b = 1;
                }
                caps->weave10_mode = l;
                caps->weave10_status = p;
                print("HW Capability: Weave10 mode = %d\n", l);
                print("HW Capability: Weave10 status = %d\n", p);
                break;
            case FTY_CAP_CEM:
                if (enabled) caps->cem = 1;
                print("HW Capability: CEM = %d\n", caps->cem);
                break;
            // Ids that are not known here are passed over without an error, so a firmware may
            // report additional capabilities.
            default:
                break;
        }
    }
    if (caps->fcoe) print("device is FCoE capable\n");
    // Cleared after the debug line, whatever the firmware reported: code that reads the
    // capabilities after a parse finds FCoE switched off.
    caps->fcoe = 0;

    uint16_t ports = 0;
    // Asks for one disable register per possible port, 4 bytes apart. Bit 0 clear means the port
    // is in use and counts.
    for (uint32_t i = 0; i < FTY_PORT_COUNT_MAX; ++i) {
        // Set to 0 for each port because a failed read leaves it alone: such a port counts as in
        // use and does not inherit the previous port's value.
        uint64_t value = 0;
        fty_aq_debug_register_read(hw, FTY_REG_PORT_DISABLE + 4 * i, &value, nullptr);
        if ((value & 1) == 0) ++ports;
    }
    hw->num_ports = ports;
    // A firmware that reports no port in use leaves the partition values as they were: there
    // is nothing to divide by.
    if (ports == 0) return;
    // Functions are taken as dealt out to the ports in turn, so dividing by the port count gives
    // the partition, counted from 1: pf_id 5 with 2 ports gives 5 / 2 + 1 = 3.
    hw->partition_id = static_cast<uint16_t>(hw->pf_id / ports + 1);
    // Each set bit of valid_functions is one function: 0xFF on 2 ports gives 8 / 2 = 4 partitions.
    // The mask comes from the capability block just parsed, so its element has to be in this list
    // or an earlier one of the same type.
    hw->num_partitions = static_cast<uint16_t>(std::popcount(caps->valid_functions) / ports);
}

// ---- Alternate structure and debug registers -----------------------------------------------

int32_t fty_aq_alt_write(fty_hw* hw, uint32_t address0, uint32_t value0, uint32_t address1,
                         uint32_t value1) {
    // Two address and value pairs fill the sixteen parameter bytes completely. Both pairs are sent
    // every time, so there is no way to write just one word through this call.
    Command c(FTY_AQC_ALT_WRITE);
    c.Set32(16, address0);
    c.Set32(20, value0);
    c.Set32(24, address1);
    c.Set32(28, value1);
    return c.Send(hw);
}

namespace {

// Common part of the indirect read and write, which differ only in the opcode. The size is given
// in 32-bit words and becomes the byte length of the buffer: 4 words are 16 bytes, 200 words are
// 800 bytes and set LB. The byte length is a 16-bit value, so dwords must not exceed 16383.
int32_t AltIndirect(fty_hw* hw, uint16_t opcode, uint32_t address, uint32_t dwords, void* buffer) {
    if (buffer == nullptr) return FTY_ERR_PARAM;
    Command c(opcode);
    c.Set32(16, address);
    c.Set32(20, dwords);
    return c.Send(hw, buffer, static_cast<uint16_t>(dwords * 4), true, true);
}

}  // namespace

int32_t fty_aq_alt_write_indirect(fty_hw* hw, uint32_t address, uint32_t dwords, void* buffer) {
    return AltIndirect(hw, FTY_AQC_ALT_WRITE_INDIRECT, address, dwords, buffer);
}

// The request carries the addresses at +16 and +24, and the reply brings the values in the gaps at
// +20 and +28. The second address goes out even when value1 is null; its value is then dropped. On
// failure neither output is written.
int32_t fty_aq_alt_read(fty_hw* hw, uint32_t address0, uint32_t* value0, uint32_t address1,
                        uint32_t* value1) {
    if (value0 == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_ALT_READ);
    c.Set32(16, address0);
    c.Set32(24, address1);
    int32_t status = c.Send(hw);
    if (status != FTY_SUCCESS) return status;
    *value0 = c.Get32(20);
    Store(value1, c.Get32(28));
    return status;
}

int32_t fty_aq_alt_read_indirect(fty_hw* hw, uint32_t address, uint32_t dwords, void* buffer) {
    return AltIndirect(hw, FTY_AQC_ALT_READ_INDIRECT, address, dwords, buffer);
}

// The request's mode and the reply's flags share +16, so the reset bit can be read only after the
// send. On failure reset_needed keeps its old value and the caller must go by the status.
int32_t fty_aq_alt_write_done(fty_hw* hw, uint8_t mode, bool* reset_needed) {
    if (reset_needed == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_ALT_WRITE_DONE);
    c.Set16(16, mode);
    int32_t status = c.Send(hw);
    if (status == FTY_SUCCESS) *reset_needed = (c.Get16(16) & FTY_ALT_RESET_NEEDED) != 0;
    return status;
}

int32_t fty_aq_alt_set_mode(fty_hw* hw, uint8_t mode) {
    Command c(FTY_AQC_ALT_SET_MODE);
    c.Set16(16, mode);
    return c.Send(hw);
}

int32_t fty_aq_alt_clear(fty_hw* hw) {
    Command c(FTY_AQC_ALT_CLEAR);
    return c.Send(hw);
}

// Reads a 64-bit register through the firmware. The reply has the high half first: 0x1 at +24 and
// 0x2 at +28 become 0x100000002. The value is written on success only, which the port count in
// fty_parse_capabilities depends on.
int32_t fty_aq_debug_register_read(fty_hw* hw, uint32_t address, uint64_t* value,
                                   fty_asq_cmd_details* details) {
    if (value == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_DEBUG_REGISTER_READ);
    c.Set32(20, address);
    int32_t status = c.Send(hw, details);
    if (status == FTY_SUCCESS) *value = uint64_t{c.Get32(24)} << 32 | c.Get32(28);
    return status;
}

// Uses the layout of the read's reply: the address at +20, then the high half at +24 and the low
// half at +28. Swapping the halves would write the register with its words exchanged.
int32_t fty_aq_debug_register_write(fty_hw* hw, uint32_t address, uint64_t value,
                                    fty_asq_cmd_details* details) {
    Command c(FTY_AQC_DEBUG_REGISTER_WRITE);
    c.Set32(20, address);
    c.Set32(24, static_cast<uint32_t>(value >> 32));
    c.Set32(28, static_cast<uint32_t>(value));
    return c.Send(hw, details);
}

// ---- Start-up ------------------------------------------------------------------------------

int32_t fty_aq_pf_context(fty_hw* hw, uint8_t pf, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_PF_CONTEXT);
    c.Set8(16, pf);
    return c.Send(hw, details);
}

// Takes no parameter from the caller; the byte at +16 is fixed.
int32_t fty_aq_op_0110(fty_hw* hw, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_0110);
    c.Set8(16, 2);
    return c.Send(hw, details);
}

// ---- Link and PHY --------------------------------------------------------------------------

int32_t fty_aq_query_phy_abilities(fty_hw* hw, bool qualified_modules, bool report_init,
                                   fty_phy_abilities* abilities, fty_asq_cmd_details* details) {
    // Has to be checked before the send, as the buffer length is taken from the structure and its
    // fields are read afterwards.
    if (abilities == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_QUERY_PHY_ABILITIES);
    // Two independent request bits: qualified modules is 1, the initial report is 2, and both
    // together send 3.
    c.Set32(16, (qualified_modules ? 1u : 0u) | (report_init ? 2u : 0u));
    int32_t status = c.Send(hw, abilities, sizeof *abilities, false, true, details);
    // The generic send status is replaced by a more specific error when the firmware says it could
    // not read the abilities. The firmware's code is held in hw, so it has to be looked at before
    // any other command is sent.
    if (hw->aq.asq_last_status == FTY_AQ_RC_EFAIL) status = FTY_ERR_PHY_ABILITIES;
    // Only a request for the initial report refreshes the PHY types kept in hw. The extension is
    // placed above the 32-bit mask: a type mask of 0x2 with extension 0x1 gives 0x100000002. The
    // widening before the shift keeps those upper bits.
    if (report_init) hw->phy_types = abilities->phy_type | uint64_t{abilities->phy_type_ext} << 32;
    return status;
}

int32_t fty_aq_apply_phy_config(fty_hw* hw, const fty_phy_config* config,
                                fty_asq_cmd_details* details) {
    if (config == nullptr) return FTY_ERR_PARAM;
    // On a slow platform the call reports success without sending anything, so callers need no
    // special case of their own.
    if (hw->slow_platform) return FTY_SUCCESS;
    Command c(FTY_AQC_APPLY_PHY_CONFIG);
    // The configuration record has the layout of the parameter bytes and is copied over them from
    // +16 on. It travels in the descriptor itself, without a buffer, and so must fit into 16
    // bytes.
    std::memcpy(c.desc.params, config, sizeof *config);
    return c.Send(hw, details);
}

int32_t fty_aq_apply_mac_config(fty_hw* hw, uint16_t max_frame_size, bool crc, uint8_t pacing,
                                fty_asq_cmd_details* details) {
    // A frame size of 0 is refused before anything is sent.
    if (max_frame_size == 0) return FTY_ERR_PARAM;
    Command c(FTY_AQC_APPLY_MAC_CONFIG);
    c.Set16(16, max_frame_size);
    // Pacing takes bits 3 to 6 and the CRC switch bit 2: pacing 5 with CRC gives 0x28 | 0x04 =
    // 0x2C. Pacing is masked to four bits first, so a larger value cannot spill into bit 7.
    c.Set8(18, static_cast<uint8_t>(((pacing & 0xF) << 3) | (crc ? 0x04 : 0)));
    return c.Send(hw, details);
}

// Sorts the firmware's PHY type numbers into media classes by range. Numbers in none of the
// ranges, such as 0, 5 to 9, 14 to 16 and 29, give FTY_MEDIA_UNKNOWN, and so does any number above
// 30.
uint32_t fty_phy_type_to_media(uint32_t phy_type) {
    if ((phy_type >= 1 && phy_type <= 4) || phy_type == 30) return FTY_MEDIA_BACKPLANE;
    if ((phy_type >= 10 && phy_type <= 13) || (phy_type >= 22 && phy_type <= 24))
        return FTY_MEDIA_DA;
    if (phy_type >= 17 && phy_type <= 19) return FTY_MEDIA_COPPER;
    if (phy_type == 20 || phy_type == 21 || (phy_type >= 25 && phy_type <= 28))
        return FTY_MEDIA_FIBER;
    return FTY_MEDIA_UNKNOWN;
}

// Asks the firmware for the link state and keeps the answer in hw->link, from which
// fty_get_link_status and fty_get_link_speed answer later. The same command also switches
// link-status events on or off, so a query has a lasting effect through enable_lse.
int32_t fty_aq_get_link_info(fty_hw* hw, bool enable_lse, fty_link_status* link,
                             fty_asq_cmd_details* details) {
    Command c(FTY_AQC_GET_LINK_INFO);
    c.Set16(16, enable_lse ? FTY_LINK_LSE_ENABLE : FTY_LINK_LSE_DISABLE);
    // A reference, not a copy: every assignment to l below changes the record in hw at once.
    fty_link_status& l = hw->link;
    if (hw->slow_platform) {
        // Emulation platforms have no PHY to ask: a fixed 40 Gb/s fibre link.
        l.phy_type = 0x12;
        hw->media_type = fty_phy_type_to_media(l.phy_type);
        l.link_speed = 4;
        l.an_info = 0x80;
        return FTY_SUCCESS;
    }
    int32_t status = c.Send(hw, details);
    if (status != FTY_SUCCESS) return status;
    // The previous state is saved after the send has succeeded and before the first field is
    // overwritten. A failed query therefore leaves both the current and the old record as they
    // were.
    hw->link_old = l;
    l.phy_type = c.Get8(18);
    hw->media_type = fty_phy_type_to_media(l.phy_type);
    l.link_speed = c.Get8(19);
    l.link_info = c.Get8(20);
    l.an_info = c.Get8(21);
    l.ext_info = c.Get8(22);
    l.loopback = c.Get8(23);
    l.max_frame = c.Get16(24);
    // The byte at +26 is laid out like the one fty_aq_apply_mac_config sends at +18. Pacing is
    // kept in place, not shifted down: a pacing of 5 is stored as 0x28.
    l.pacing = c.Get8(26) & 0x78;
    l.config_bit2 = (c.Get8(26) & 0x04) != 0 ? 1 : 0;
    const bool tx = (l.an_info & FTY_LINK_AN_TX_PAUSE) != 0;
    const bool rx = (l.an_info & FTY_LINK_AN_RX_PAUSE) != 0;
    // Codes the pause state as 0 for none, 1 for receive, 2 for transmit and 3 for both, the
    // numbering fc_requested uses as well. With both pause bits, an_info & 0x60 = 0x60, the result
    // is 3.
    hw->fc_current = tx && rx ? 3 : tx ? 2 : rx ? 1 : 0;
    l.lse_enable = (c.Get16(16) & 0x3) != 0 ? 1 : 0;
    // Older firmware reports this PHY type under the number newer firmware uses for it.
    if ((hw->aq.fw_major < 4 || (hw->aq.fw_major == 4 && hw->aq.fw_minor < 40)) &&
        l.phy_type == 0x0E)
        l.phy_type = 0x16;
    // The function's name is passed as text because __func__ inside a lambda names the lambda's
    // call operator instead.
    auto print = [hw](const char* name, uint32_t value) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: %s = 0x%x\n", "fty_aq_get_link_info", name,
                              value);
    };
    print("phy_type", l.phy_type);
    print("media_type", hw->media_type);
    print("link_speed", l.link_speed);
    print("link_info", l.link_info);
    print("an_info", l.an_info);
    print("ext_info", l.ext_info);
    print("loopback", l.loopback);
    print("lse_enable", l.lse_enable);
    print("max_frame", l.max_frame);
    print("pacing", l.pacing);
    // Copied at the end, so the caller receives the finished record, including the adjusted PHY
    // type.
    if (link != nullptr) *link = l;
    // The mark is cleared only when the whole reply has been taken over. After a failed send it
    // stays set, and the next status or speed request asks the firmware again.
    hw->link_stale = 0;
    return FTY_SUCCESS;
}

int32_t fty_aq_phy_event_mask(fty_hw* hw, uint16_t mask, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_PHY_EVENT_MASK);
    // The mask sits at +24, which is free because this command has no buffer address there.
    c.Set16(24, mask);
    return c.Send(hw, details);
}

int32_t fty_aq_set_loopback_mode(fty_hw* hw, uint16_t mode, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_SET_LOOPBACK_MODE);
    c.Set16(16, mode);
    return c.Send(hw, details);
}

int32_t fty_aq_set_phy_debug(fty_hw* hw, uint8_t value, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_SET_PHY_DEBUG);
    c.Set8(16, value);
    return c.Send(hw, details);
}

// Refreshes the link record and, when a module is plugged in, its module type, which the link
// query does not deliver. Link-status events are switched on along the way. Without a module the
// type from the last one stays in the record.
int32_t fty_update_link_info(fty_hw* hw) {
    int32_t status = fty_aq_get_link_info(hw, true, nullptr, nullptr);
    if (status != FTY_SUCCESS) return status;
    if ((hw->link.link_info & FTY_LINK_INFO_MODULE_PRESENT) != 0) {
        fty_phy_abilities abilities{};
        status = fty_aq_query_phy_abilities(hw, false, false, &abilities, nullptr);
        // An error at this point does not undo the link query: the link fields are already new and
        // link_stale is already 0, only the module type is out of date.
        if (status != FTY_SUCCESS) return status;
        std::memcpy(hw->link.module_type, abilities.module_type, sizeof hw->link.module_type);
    }
    return status;
}

// Answers from the cached record and asks the firmware only when the record is marked stale. The
// output is written even when the refresh fails, then from the bits last known, so the caller has
// to check the status before relying on it.
int32_t fty_get_link_status(fty_hw* hw, bool* link_up) {
    int32_t status = FTY_SUCCESS;
    if (hw->link_stale) {
        status = fty_update_link_info(hw);
        if (status != FTY_SUCCESS)
            fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "get link failed: status %d\n", status);
    }
    *link_up = (hw->link.link_info & FTY_LINK_INFO_UP) != 0;
    return status;
}

// Returns the firmware's speed value and not a number of megabits: 0x10 stands for 40 Gb/s. A
// stale record is refreshed first by the plain link query, without the module type; if that fails
// the result is 0, which is none of the defined speeds.
uint32_t fty_get_link_speed(fty_hw* hw) {
    if (hw->link_stale && fty_aq_get_link_info(hw, true, nullptr, nullptr) != FTY_SUCCESS) return 0;
    return hw->link.link_speed;
}

// Brings the PHY's pause settings in line with fc_requested. The steps that failed are collected
// in failures: 0x1 for reading the abilities, 0x2 for applying the configuration, 0x4 for
// refreshing the link. The returned status is that of the last step, so a refused configuration
// shows only as 0x2 and callers should check both.
int32_t fty_set_flow_control(fty_hw* hw, uint8_t* failures, bool restart) {
    *failures = 0;
    uint8_t wanted = 0;
    // The request numbering differs from the PHY bits: 1 asks for receive, which is bit 0x02, and
    // 2 for transmit, which is bit 0x01. Values other than 1 to 3 leave wanted at 0, which turns
    // both directions off.
    switch (hw->fc_requested) {
        case 1:
            wanted = FTY_PHY_FLOW_CONTROL_RX;
            break;
        case 2:
            wanted = FTY_PHY_FLOW_CONTROL_TX;
            break;
        case 3:
            wanted = FTY_PHY_FLOW_CONTROL_RX | FTY_PHY_FLOW_CONTROL_TX;
            break;
        default:
            break;
    }
    fty_phy_abilities abilities{};
    int32_t status = fty_aq_query_phy_abilities(hw, false, false, &abilities, nullptr);
    // Without the current abilities there is nothing to compare with or to carry over, so no later
    // step is attempted.
    if (status != FTY_SUCCESS) {
        *failures |= 0x1;
        return status;
    }
    // A configuration is sent only when the two pause bits differ from the request. A PHY that
    // already matches is left alone, even when restart is set.
    if ((abilities.abilities & 0x3) != wanted) {
        fty_phy_config config{};
        config.phy_type = abilities.phy_type;
        config.link_speed = abilities.link_speed;
        // Replaces just the two pause bits: abilities 0x2D with receive wanted gives 0x2C | 0x02 =
        // 0x2E.
        config.abilities = static_cast<uint8_t>((abilities.abilities & ~0x3) | wanted);
        if (restart) config.abilities |= FTY_PHY_ABILITY_AUTO_LINK_UPDATE;
        // The remaining settings are taken from the abilities just read. The structure starts out
        // zeroed, so a field left out here would be sent as 0 and change a setting nobody asked to
        // change.
        config.eee_capability = abilities.eee_capability;
        config.eeer = abilities.eeer;
        config.d3_lpan = abilities.d3_lpan;
        config.phy_type_ext = abilities.phy_type_ext;
        status = fty_aq_apply_phy_config(hw, &config, nullptr);
        if (status != FTY_SUCCESS) *failures |= 0x2;
    }
    // Runs whether or not a configuration was sent, so that hw->link and fc_current reflect the
    // state after the call.
    status = fty_update_link_info(hw);
    if (status != FTY_SUCCESS) {
        // One more attempt after a second's pause; only if that fails too is the link step
        // reported as failed. The calling thread sleeps for this time.
        PaxSleepMilliseconds(1000);
        status = fty_update_link_info(hw);
    }
    if (status != FTY_SUCCESS) *failures |= 0x4;
    return status;
}

// ---- Switch, filters, tunnels, RSS and messages ---------------------------------------------

int32_t fty_aq_query_switch_config(fty_hw* hw, void* buffer, uint16_t length, uint16_t* cursor,
                                   fty_asq_cmd_details* details) {
    // The cursor is both input and output: it is sent at +16 and replaced from the reply, whatever
    // the status, so a caller that wants to repeat a failed call needs its own copy.
    if (buffer == nullptr || cursor == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_QUERY_SWITCH_CONFIG);
    c.Set16(16, *cursor);
    int32_t status = c.Send(hw, buffer, length, false, true, details);
    *cursor = c.Get16(16);
    return status;
}

// Creates a VSI from the settings in vsi->info and records what the firmware assigned. The reply's
// four numbers lie in bytes 16 to 23, clear of the buffer address. On failure the numbers in vsi
// keep their old values. The seid stored here is what the change and query calls send to name the
// VSI.
int32_t fty_aq_add_vsi(fty_hw* hw, fty_vsi_context* vsi, fty_asq_cmd_details* details) {
    if (vsi == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_ADD_VSI);
    c.Set16(16, vsi->uplink_seid);
    c.Set8(18, vsi->connection_type);
    c.Set8(20, vsi->vf_num);
    c.Set16(22, vsi->flags);
    int32_t status = c.Send(hw, vsi->info, sizeof vsi->info, true, true, details);
    if (status != FTY_SUCCESS) return status;
    vsi->seid = c.Get16(16);
    vsi->vsi_number = c.Get16(18);
    vsi->vsis_allocated = c.Get16(20);
    vsi->vsis_unallocated = c.Get16(22);
    return status;
}

// Needs vsi->seid from an earlier add or query. The two allocation counts are taken from the
// descriptor without regard to the status, unlike in fty_aq_add_vsi, so they mean something only
// when the call succeeded.
int32_t fty_aq_change_vsi(fty_hw* hw, fty_vsi_context* vsi, fty_asq_cmd_details* details) {
    if (vsi == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_CHANGE_VSI);
    c.Set16(16, vsi->seid);
    int32_t status = c.Send(hw, vsi->info, sizeof vsi->info, true, true, details);
    vsi->vsis_allocated = c.Get16(20);
    vsi->vsis_unallocated = c.Get16(22);
    return status;
}

// The opposite direction of add and change: RD stays clear and the firmware fills vsi->info. The
// seid at +16 names the VSI in the request and is read back from the same place in the reply.
int32_t fty_aq_query_vsi(fty_hw* hw, fty_vsi_context* vsi) {
    if (vsi == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_QUERY_VSI);
    c.Set16(16, vsi->seid);
    int32_t status = c.Send(hw, vsi->info, sizeof vsi->info, false, true);
    if (status != FTY_SUCCESS) return status;
    vsi->seid = c.Get16(16);
    vsi->vsi_number = c.Get16(18);
    vsi->vsis_allocated = c.Get16(20);
    vsi->vsis_unallocated = c.Get16(22);
    return status;
}

int32_t fty_aq_create_veb(fty_hw* hw, uint16_t first_seid, uint16_t second_seid, uint8_t tc_bitmap,
                          bool default_port, uint16_t* veb_seid, bool statistics,
                          fty_asq_cmd_details* details) {
    // The two ids come as a pair: both set, or both 0 for a VEB that is attached to nothing. One
    // without the other is refused.
    if ((first_seid == 0) != (second_seid == 0)) return FTY_ERR_PARAM;
    Command c(FTY_AQC_CREATE_VEB);
    c.Set16(16, first_seid);
    c.Set16(18, second_seid);
    c.Set8(22, tc_bitmap);
    // Bit 0x1 marks the unattached form, exactly one of 0x2 and 0x4 says whether this is the
    // default port, and 0x10 has the inverse sense, as it is set when statistics are not wanted.
    // Both ids 0, no default port and no statistics give 0x1 | 0x4 | 0x10 = 0x15.
    uint16_t flags = first_seid == 0 ? 0x1 : 0;
    flags |= default_port ? 0x2 : 0x4;
    if (!statistics) flags |= 0x10;
    c.Set16(20, flags);
    int32_t status = c.Send(hw, details);
    // The new element's id arrives at +24, which carries no buffer address since the command has
    // none. Keep it, as it is what a later query or deletion has to name.
    if (status == FTY_SUCCESS) Store(veb_seid, c.Get16(24));
    return status;
}

// Each of the five results may be null if the caller does not need it. On failure none of them is
// written.
int32_t fty_aq_query_veb(fty_hw* hw, uint16_t seid, uint16_t* first, bool* flag, uint16_t* second,
                         uint16_t* third, uint16_t* fourth, fty_asq_cmd_details* details) {
    if (seid == 0) return FTY_ERR_PARAM;
    Command c(FTY_AQC_QUERY_VEB);
    c.Set16(16, seid);
    int32_t status = c.Send(hw, details);
    if (status != FTY_SUCCESS) return status;
    Store(first, c.Get16(18));
    Store(flag, (c.Get16(20) & 1) != 0);
    Store(second, c.Get16(22));
    Store(third, c.Get16(24));
    Store(fourth, c.Get16(26));
    return status;
}

int32_t fty_aq_switch_element_delete(fty_hw* hw, uint16_t seid, fty_asq_cmd_details* details) {
    // An id of 0 is refused here and never reaches the firmware.
    if (seid == 0) return FTY_ERR_PARAM;
    Command c(FTY_AQC_SWITCH_ELEMENT_DELETE);
    c.Set16(16, seid);
    return c.Send(hw, details);
}

namespace {

// The filter lists of 0x0250-0x0253: count, element id with bit 15, then the entries.
int32_t FilterList(fty_hw* hw, uint16_t opcode, uint16_t seid, void* entries, uint16_t count,
                   uint16_t entry_size, fty_asq_cmd_details* details) {
    // Refuses an empty list, so the byte length handed to the send is not 0 for lack of entries.
    if (count == 0 || entries == nullptr) return FTY_ERR_PARAM;
    Command c(opcode);
    c.Set16(16, count);
    // Bit 15 accompanies the element id: id 0x0203 is sent as 0x8203.
    c.Set16(18, static_cast<uint16_t>(seid | 0x8000));
    // The length has 16 bits, so count times entry_size must stay below 65536: with 16-byte
    // entries that allows 4095 of them. A list of 32 such entries is exactly 512 bytes and goes
    // without LB, 33 entries need it.
    return c.Send(hw, entries, static_cast<uint16_t>(count * entry_size), true, true, details);
}

// Sends the new values in flags and, in valid, the bits the command is about. Both are needed to
// switch something off: flags 0 with valid 0x0002 clears that one mode, whereas flags 0 alone
// would name no mode at all.
int32_t Promisc(fty_hw* hw, uint16_t seid, uint16_t flags, uint16_t valid, bool vlan_given,
                uint16_t vlan, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_SET_PROMISC);
    c.Set16(16, flags);
    c.Set16(18, valid);
    c.Set16(20, seid);
    // Bit 15 tells a given VLAN 0, sent as 0x8000, from no VLAN, where the field stays 0.
    if (vlan_given) c.Set16(22, static_cast<uint16_t>(vlan | 0x8000));
    return c.Send(hw, details);
}

}  // namespace

int32_t fty_aq_add_mac_vlan_filters(fty_hw* hw, uint16_t seid, void* entries, uint16_t count,
                                    fty_asq_cmd_details* details) {
    // FilterList makes the same check, but the loop below touches the entries before that call.
    if (count == 0 || entries == nullptr) return FTY_ERR_PARAM;
    auto* bytes = static_cast<uint8_t*>(entries);
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t* entry = bytes + 16 * i;
        // An odd first byte, as in a group Ethernet address beginning with 01 or 33, gets bit 0x10
        // added in byte 8 of its entry. The caller's list is modified in place, so it cannot be
        // read-only.
        if ((entry[0] & 1) != 0) entry[8] |= 0x10;
    }
    return FilterList(hw, FTY_AQC_ADD_MAC_VLAN_FILTERS, seid, entries, count, 16, details);
}

int32_t fty_aq_remove_mac_vlan_filters(fty_hw* hw, uint16_t seid, void* entries, uint16_t count,
                                       fty_asq_cmd_details* details) {
    // Removal sends the entries as they are; only the add call changes byte 8.
    return FilterList(hw, FTY_AQC_REMOVE_MAC_VLAN_FILTERS, seid, entries, count, 16, details);
}

int32_t fty_aq_set_promisc_bit0(fty_hw* hw, uint16_t seid, bool set, fty_asq_cmd_details* details,
                                bool receive_only) {
    const bool newer = ApiAtLeast(hw, 1, 5);
    uint16_t flags = set ? 0x0001 : 0;
    // The receive-only bit needs API 1.5 or later; with an older firmware the wish is dropped
    // silently and the plain mode is set.
    if (set && receive_only && newer) flags |= 0x8000;
    // With a newer firmware bit 0x8000 is named as valid on each call, so setting the mode without
    // receive_only also clears an earlier receive-only setting. On API 1.5, set with receive_only
    // sends 0x8001 for both words and clearing sends 0 with valid 0x8001; on 1.4 valid is just
    // 0x0001.
    const uint16_t valid = static_cast<uint16_t>(0x0001 | (newer ? 0x8000 : 0));
    return Promisc(hw, seid, flags, valid, false, 0, details);
}

int32_t fty_aq_set_promisc_bit1(fty_hw* hw, uint16_t seid, bool set, fty_asq_cmd_details* details) {
    // The valid word is the same for setting and clearing; only the value changes, here between
    // 0x0002 and 0.
    return Promisc(hw, seid, set ? 0x0002 : 0, 0x0002, false, 0, details);
}

int32_t fty_aq_set_promisc_bit2(fty_hw* hw, uint16_t seid, bool set, fty_asq_cmd_details* details) {
    return Promisc(hw, seid, set ? 0x0004 : 0, 0x0004, false, 0, details);
}

int32_t fty_aq_set_promisc_bit3(fty_hw* hw, uint16_t seid, fty_asq_cmd_details* details) {
    return Promisc(hw, seid, 0x0008, 0x0008, false, 0, details);
}

int32_t fty_aq_clear_promisc_bit3(fty_hw* hw, uint16_t seid, fty_asq_cmd_details* details) {
    // The counterpart of fty_aq_set_promisc_bit3: the same valid bit with a value of 0. This mode
    // has two functions where the others take a bool.
    return Promisc(hw, seid, 0, 0x0008, false, 0, details);
}

int32_t fty_aq_set_promisc_bit4(fty_hw* hw, uint16_t seid, bool set, fty_asq_cmd_details* details) {
    return Promisc(hw, seid, set ? 0x0010 : 0, 0x0010, false, 0, details);
}

int32_t fty_aq_set_vlan_promisc_bit0(fty_hw* hw, uint16_t seid, bool set, uint16_t vlan,
                                     fty_asq_cmd_details* details) {
    // Applies the mode to a single VLAN. The VLAN is always marked as given, so 0 is a real VLAN
    // here and does not mean "none".
    return Promisc(hw, seid, set ? 0x0001 : 0, 0x0001, true, vlan, details);
}

int32_t fty_aq_set_vlan_promisc_bit1(fty_hw* hw, uint16_t seid, bool set, uint16_t vlan,
                                     fty_asq_cmd_details* details) {
    return Promisc(hw, seid, set ? 0x0002 : 0, 0x0002, true, vlan, details);
}

// Adjusts 64-byte filter entries for sending. Entries whose type, bits 9 to 12 of the
// little-endian word at 30, is 2 get the 32-bit value at 32 moved up by one byte: word 0x0400
// selects the entry and value 0x00123456 becomes 0x12345600, its top byte being lost. The change
// is made in place and adds up, so running it twice on a list shifts twice.
void fty_fix_cloud_filter_elements(void* entries, uint8_t count) {
    auto* bytes = static_cast<uint8_t*>(entries);
    for (uint8_t i = 0; i < count; ++i) {
        uint8_t* entry = bytes + 64 * i;
        const uint16_t word = static_cast<uint16_t>(entry[30] | entry[31] << 8);
        if (((word >> 9) & 0xF) != 2) continue;
        uint32_t value;
        // Goes through a local copy because the entry is a plain byte array without any promise
        // about alignment.
        std::memcpy(&value, entry + 32, sizeof value);
        value <<= 8;
        std::memcpy(entry + 32, &value, sizeof value);
    }
}

namespace {

// Shared by add and remove. It adjusts the entries itself, so callers pass them unshifted and must
// not call fty_fix_cloud_filter_elements first. The count is a single byte, which keeps the length
// at or below 255 * 64 = 16320 bytes.
int32_t CloudFilters(fty_hw* hw, uint16_t opcode, uint16_t seid, void* entries, uint8_t count) {
    if (entries == nullptr) return FTY_ERR_PARAM;
    Command c(opcode);
    c.Set8(16, count);
    c.Set16(18, seid);
    fty_fix_cloud_filter_elements(entries, count);
    return c.Send(hw, entries, static_cast<uint16_t>(count * 64), true, false);
}

}  // namespace

int32_t fty_aq_cloud_filters_add(fty_hw* hw, uint16_t seid, void* entries, uint8_t count) {
    return CloudFilters(hw, FTY_AQC_CLOUD_FILTERS_ADD, seid, entries, count);
}

int32_t fty_aq_cloud_filters_remove(fty_hw* hw, uint16_t seid, void* entries, uint8_t count) {
    return CloudFilters(hw, FTY_AQC_CLOUD_FILTERS_REMOVE, seid, entries, count);
}

int32_t fty_aq_udp_tunnel_add(fty_hw* hw, uint16_t port, uint8_t protocol_index,
                              uint8_t* filter_index, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_UDP_TUNNEL_ADD);
    c.Set16(16, port);
    c.Set8(21, protocol_index);
    int32_t status = c.Send(hw, details);
    // The firmware picks the filter's index and returns it at +18, the place where
    // fty_aq_udp_tunnel_remove sends it. A caller that passes null here has no index to remove the
    // port with.
    if (status == FTY_SUCCESS) Store(filter_index, c.Get8(18));
    return status;
}

int32_t fty_aq_udp_tunnel_remove(fty_hw* hw, uint8_t filter_index, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_UDP_TUNNEL_REMOVE);
    c.Set8(18, filter_index);
    return c.Send(hw, details);
}

// The flag select chooses between the two RSS key opcodes; everything else is the same. Key must
// point to FTY_RSS_KEY_SIZE writable bytes, as the send copies the slot buffer back into it.
int32_t fty_aq_rss_key_command(fty_hw* hw, uint16_t vsi_id, void* key, bool select) {
    if (key == nullptr) return FTY_ERR_PARAM;
    Command c(select ? FTY_AQC_SET_RSS_KEY : FTY_AQC_RSS_KEY_0B04);
    // Only the low ten bits of the id are sent, with bit 15 set beside them: id 0x205 becomes
    // 0x8205. The mask keeps a larger id from running into the other bits of the word.
    c.Set16(16, static_cast<uint16_t>((vsi_id & 0x3FF) | 0x8000));
    return c.Send(hw, key, FTY_RSS_KEY_SIZE, true, false);
}

int32_t fty_aq_set_rss_key(fty_hw* hw, uint16_t vsi_id, void* key) {
    return fty_aq_rss_key_command(hw, vsi_id, key, true);
}

int32_t fty_aq_rss_key_0b04(fty_hw* hw, uint16_t vsi_id, void* key) {
    return fty_aq_rss_key_command(hw, vsi_id, key, false);
}

// Works like the key command, with a table whose length the caller supplies. The word at +18 says
// which table is meant: 1 for the PF's, 0 for the VSI's.
int32_t fty_aq_rss_lut_command(fty_hw* hw, uint16_t vsi_id, bool pf_table, void* table,
                               uint16_t length, bool select) {
    if (table == nullptr) return FTY_ERR_PARAM;
    Command c(select ? FTY_AQC_SET_RSS_LUT : FTY_AQC_RSS_LUT_0B05);
    c.Set16(16, static_cast<uint16_t>((vsi_id & 0x3FF) | 0x8000));
    c.Set16(18, pf_table ? 1 : 0);
    return c.Send(hw, table, length, true, false);
}

int32_t fty_aq_set_rss_lut(fty_hw* hw, uint16_t vsi_id, bool pf_table, void* table,
                           uint16_t length) {
    return fty_aq_rss_lut_command(hw, vsi_id, pf_table, table, length, true);
}

int32_t fty_aq_rss_lut_0b05(fty_hw* hw, uint16_t vsi_id, bool pf_table, void* table,
                            uint16_t length) {
    return fty_aq_rss_lut_command(hw, vsi_id, pf_table, table, length, false);
}

int32_t fty_aq_lldp_agent_stop(fty_hw* hw, bool shutdown, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_LLDP_AGENT_STOP);
    c.Set8(16, shutdown ? 1 : 0);
    return c.Send(hw, details);
}

// The register number goes out at +20 and its value comes back at +28. The write command uses the
// same two places.
int32_t fty_aq_rx_control_read(fty_hw* hw, uint32_t reg, uint32_t* value,
                               fty_asq_cmd_details* details) {
    if (value == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_RX_CONTROL_READ);
    c.Set32(20, reg);
    int32_t status = c.Send(hw, details);
    if (status == FTY_SUCCESS) *value = c.Get32(28);
    return status;
}

int32_t fty_aq_rx_control_write(fty_hw* hw, uint32_t reg, uint32_t value,
                                fty_asq_cmd_details* details) {
    Command c(FTY_AQC_RX_CONTROL_WRITE);
    c.Set32(20, reg);
    c.Set32(28, value);
    return c.Send(hw, details);
}

// Passes a message on through the firmware. The two cookie fields carry caller data and are
// therefore written directly into the descriptor header, outside the parameter bytes.
int32_t fty_aq_send_msg_to_pf(fty_hw* hw, uint16_t value, uint32_t cookie_high, uint32_t cookie_low,
                              void* buffer, uint16_t length, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_SEND_MSG_TO_PF);
    c.Set32(16, value);
    c.desc.cookie_high = cookie_high;
    c.desc.cookie_low = cookie_low;
    // An empty message goes without BUF, so buffer may be null when length is 0. With a length the
    // buffer must be writable, because the send copies data back into it.
    if (length == 0) return c.Send(hw, details);
    c.desc.datalen = length;
    return c.Send(hw, buffer, length, true, true, details);
}

int32_t fty_aq_mac_address_query(fty_hw* hw, uint16_t* flags, void* buffer,
                                 fty_asq_cmd_details* details) {
    if (flags == nullptr || buffer == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_MAC_ADDRESS_QUERY);
    // The buffer must have room for FTY_MAC_QUERY_BUFFER bytes. The valid flags are handed out
    // whatever the status is; they say which addresses in the buffer may be used.
    int32_t status = c.Send(hw, buffer, FTY_MAC_QUERY_BUFFER, false, false, details);
    *flags = c.Get16(16);
    return status;
}

// Copies the LAN address only if the reply marks it as valid. A reply without that mark still
// returns the send's status and leaves mac untouched, so a caller that has to notice this should
// preset mac.
int32_t fty_get_mac_addr(fty_hw* hw, uint8_t* mac) {
    uint8_t buffer[FTY_MAC_QUERY_BUFFER] = {};
    uint16_t flags = 0;
    int32_t status = fty_aq_mac_address_query(hw, &flags, buffer, nullptr);
    if ((flags & FTY_MAC_QUERY_LAN_VALID) != 0)
        std::memcpy(mac, buffer + FTY_MAC_QUERY_LAN_OFFSET, 6);
    return status;
}

int32_t fty_get_port_mac_addr(fty_hw* hw, uint8_t* mac) {
    uint8_t buffer[FTY_MAC_QUERY_BUFFER] = {};
    uint16_t flags = 0;
    int32_t status = fty_aq_mac_address_query(hw, &flags, buffer, nullptr);
    if (status != FTY_SUCCESS) return status;
    // Unlike fty_get_mac_addr, a missing address is an error of its own here, and mac is written
    // on success only.
    if ((flags & FTY_MAC_QUERY_PORT_VALID) == 0) return FTY_ERR_INVALID_MAC_ADDR;
    std::memcpy(mac, buffer + FTY_MAC_QUERY_PORT_OFFSET, 6);
    return status;
}

int32_t fty_aq_control_packet_filter(fty_hw* hw, const uint8_t* mac, uint16_t ethertype,
                                     uint16_t flags, uint16_t seid, uint16_t queue, bool add,
                                     fty_control_filter_stats* stats,
                                     fty_asq_cmd_details* details) {
    if (seid == 0) return FTY_ERR_PARAM;
    Command c(add ? FTY_AQC_CONTROL_FILTER_ADD : FTY_AQC_CONTROL_FILTER_REMOVE);
    // The queue belongs to adding; on removal +28 stays 0 whatever the caller passed.
    if (add) c.Set16(28, queue);
    // The address fills bytes 16 to 21, right before the Ethernet type at 22. With a null mac
    // these bytes remain 0 and only the type describes the filter.
    if (mac != nullptr) std::memcpy(c.desc.params, mac, 6);
    c.Set16(22, ethertype);
    c.Set16(24, flags);
    c.Set16(26, seid);
    int32_t status = c.Send(hw, details);
    // The counters come back in the bytes that held the address and type of the request, so they
    // are meaningful only after a successful send.
    if (status == FTY_SUCCESS && stats != nullptr) {
        stats->mac_etype_used = c.Get16(16);
        stats->etype_used = c.Get16(18);
        stats->mac_etype_free = c.Get16(20);
        stats->etype_free = c.Get16(22);
    }
    return status;
}

// Installs a filter on the Ethernet type of MAC control frames, 0x8808, to which pause frames
// belong, without a MAC address. A failure is only logged, as the function returns nothing; seid 0
// ends there too, since the filter call refuses it.
void fty_add_filter_to_drop_tx_flow_control_frames(fty_hw* hw, uint16_t seid) {
    constexpr uint16_t kFlowControlEthertype = 0x8808;
    constexpr uint16_t kDropTransmitFlags = 11;
    if (fty_aq_control_packet_filter(hw, nullptr, kFlowControlEthertype, kDropTransmitFlags, seid,
                                     0, true, nullptr, nullptr) != FTY_SUCCESS)
        fty_osdep_debug_print(
            hw, FTY_DEBUG_STATUS,
            "%s: Ethtype Filter Add failed: Error pruning Tx flow control frames\n", __func__);
}

// ---- Commands without a caller in the system -----------------------------------------------

int32_t fty_aq_send_id_string(fty_hw* hw, const uint8_t* data, fty_asq_cmd_details* details) {
    if (data == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_SEND_ID_STRING);
    // The first four bytes of data are parameters and the text follows at data + 4, so at least
    // those four and the text's end mark must be readable.
    std::memcpy(c.desc.params, data, 4);
    uint8_t text[32];
    uint16_t length = 0;
    // Stops at a zero byte, at the first byte that is not 7-bit ASCII, or after 32 characters,
    // whichever comes first. The size test stands in front so that nothing beyond data[35] is
    // read. The text "ab" gives length 2; an empty text is still sent, with length 0.
    while (length < sizeof text && data[4 + length] != 0 && (data[4 + length] & 0x80) == 0) {
        text[length] = data[4 + length];
        ++length;
    }
    // The send copies the slot buffer back into the one it was given: a copy of the caller's
    // text, which may be read-only.
    return c.Send(hw, text, length, true, true, details);
}

namespace {

// A buffer that travels without the buffer flag.
int32_t PlainBuffer(fty_hw* hw, uint16_t opcode, void* buffer, uint16_t length,
                    fty_asq_cmd_details* details) {
    if (buffer == nullptr) return FTY_ERR_PARAM;
    Command c(opcode);
    // Calls the send directly, since Command::Send with a buffer would set BUF.
    return fty_osdep_send_aq_command(hw, &c.desc, buffer, length, details);
}

}  // namespace

int32_t fty_aq_op_0104(fty_hw* hw, void* buffer, fty_asq_cmd_details* details) {
    // The length is fixed, so buffer must hold 20 bytes, and 60 for 0x0105.
    return PlainBuffer(hw, FTY_AQC_0104, buffer, 20, details);
}

int32_t fty_aq_op_0105(fty_hw* hw, void* buffer, fty_asq_cmd_details* details) {
    return PlainBuffer(hw, FTY_AQC_0105, buffer, 60, details);
}

int32_t fty_aq_mac_address_write(fty_hw* hw, uint16_t flags, const uint8_t* mac,
                                 fty_asq_cmd_details* details) {
    if (mac == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_MAC_ADDRESS_WRITE);
    c.Set16(16, flags);
    // The address is packed most significant byte first: 02:11:22:33:44:55 gives 0x0211 here and
    // 0x22334455 in the next field. As the fields are little-endian, the bytes within each of them
    // appear reversed in the descriptor.
    c.Set16(18, static_cast<uint16_t>(mac[0] << 8 | mac[1]));
    c.Set32(20, uint32_t{mac[2]} << 24 | uint32_t{mac[3]} << 16 | uint32_t{mac[4]} << 8 | mac[5]);
    return c.Send(hw, details);
}

int32_t fty_aq_op_0120(fty_hw* hw, uint16_t index, void* buffer, bool with_buffer, bool flag1,
                       bool flag2, bool flag3, fty_asq_cmd_details* details) {
    // Index takes the values 0 to 7. The buffer is only required when with_buffer is set;
    // otherwise it is ignored and may be null.
    if (index > 7) return FTY_ERR_PARAM;
    if (with_buffer && buffer == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_0120);
    c.Set16(16, index);
    // Bit 15 announces the buffer and so has to agree with the way the command is sent below. The
    // buffer must hold 144 bytes, which the firmware fills.
    c.Set16(18, static_cast<uint16_t>((with_buffer ? 0x8000 : 0) | (flag1 ? 0x4000 : 0)));
    c.Set16(20, static_cast<uint16_t>((flag2 ? 0x8000 : 0) | (flag3 ? 0x4000 : 0)));
    if (!with_buffer) return c.Send(hw, details);
    return c.Send(hw, buffer, 144, false, true, details);
}

int32_t fty_aq_op_0121(fty_hw* hw, uint16_t* out, fty_asq_cmd_details* details) {
    if (out == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_0121);
    int32_t status = c.Send(hw, details);
    if (status == FTY_SUCCESS) *out = c.Get16(18);
    return status;
}

int32_t fty_aq_op_0201(fty_hw* hw, uint16_t id, uint16_t value, uint16_t* out,
                       fty_asq_cmd_details* details) {
    if (id == 0 || out == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_0201);
    c.Set16(16, id);
    c.Set16(18, value);
    int32_t status = c.Send(hw, details);
    if (status == FTY_SUCCESS) *out = c.Get16(20);
    return status;
}

int32_t fty_aq_op_0202(fty_hw* hw, uint16_t id, uint16_t value1, uint16_t value2,
                       fty_asq_cmd_details* details) {
    if (id == 0) return FTY_ERR_PARAM;
    Command c(FTY_AQC_0202);
    c.Set16(16, id);
    c.Set16(18, value1);
    c.Set16(20, value2);
    return c.Send(hw, details);
}

int32_t fty_aq_op_0203(fty_hw* hw, uint16_t value, bool flag1, bool flag2, bool flag3,
                       fty_asq_cmd_details* details) {
    Command c(FTY_AQC_0203);
    // Three independent switches in one word: flag1 and flag3 together give 1 | 4 = 5.
    c.Set16(16, static_cast<uint16_t>((flag1 ? 1 : 0) | (flag2 ? 2 : 0) | (flag3 ? 4 : 0)));
    c.Set16(18, value);
    return c.Send(hw, details);
}

int32_t fty_aq_op_0204(fty_hw* hw, uint8_t* out, void* buffer, uint16_t count,
                       fty_asq_cmd_details* details) {
    if (buffer == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_0204);
    // Count is in 16-byte entries, so the buffer must hold count * 16 bytes, and count may be 4095
    // at most for the length to fit 16 bits.
    int32_t status = c.Send(hw, buffer, static_cast<uint16_t>(count * 16), false, true, details);
    if (status == FTY_SUCCESS) Store(out, c.Get8(16));
    return status;
}

int32_t fty_aq_op_0205(fty_hw* hw, uint16_t value1, uint16_t value2, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_0205);
    c.Set16(16, value1);
    c.Set16(18, value2);
    return c.Send(hw, details);
}

int32_t fty_aq_op_0220(fty_hw* hw, uint16_t value1, uint16_t value2, uint16_t count,
                       uint16_t* out) {
    if (count == 0) return FTY_ERR_PARAM;
    Command c(FTY_AQC_0220);
    c.Set16(16, value1);
    c.Set16(18, value2);
    c.Set16(20, count);
    int32_t status = c.Send(hw);
    // The reply overwrites value1 at +16 with the result.
    if (status == FTY_SUCCESS) Store(out, c.Get16(16));
    return status;
}

int32_t fty_aq_op_0252(fty_hw* hw, uint16_t seid, void* entries, uint8_t count,
                       fty_asq_cmd_details* details) {
    // Entries are 8 bytes here, half the size of the MAC and VLAN ones. With an 8-bit count the
    // list is at most 2040 bytes long.
    return FilterList(hw, FTY_AQC_0252, seid, entries, count, 8, details);
}

int32_t fty_aq_op_0253(fty_hw* hw, uint16_t seid, void* entries, uint8_t count,
                       fty_asq_cmd_details* details) {
    return FilterList(hw, FTY_AQC_0253, seid, entries, count, 8, details);
}

int32_t fty_aq_op_0255(fty_hw* hw, bool with_extra, uint16_t id, uint16_t value, uint16_t extra,
                       uint16_t* out1, uint16_t* out2, fty_asq_cmd_details* details) {
    if (id == 0) return FTY_ERR_PARAM;
    Command c(FTY_AQC_0255);
    // The mark at +16 and the extra value at +22 go together; without with_extra both stay 0 and
    // extra is ignored. The id sits at +18 for this opcode, not at +16 as in the next four.
    if (with_extra) {
        c.Set16(16, 1);
        c.Set16(22, extra);
    }
    c.Set16(18, id);
    c.Set16(20, value);
    int32_t status = c.Send(hw, details);
    if (status == FTY_SUCCESS) {
        Store(out1, c.Get16(28));
        Store(out2, c.Get16(30));
    }
    return status;
}

int32_t fty_aq_op_0256(fty_hw* hw, uint16_t id, uint16_t value, uint16_t* out1, uint16_t* out2,
                       fty_asq_cmd_details* details) {
    if (id == 0) return FTY_ERR_PARAM;
    Command c(FTY_AQC_0256);
    c.Set16(16, id);
    c.Set16(18, value);
    int32_t status = c.Send(hw, details);
    if (status == FTY_SUCCESS) {
        // Results are at the end of the descriptor, which is possible as no buffer address
        // occupies it.
        Store(out1, c.Get16(28));
        Store(out2, c.Get16(30));
    }
    return status;
}

int32_t fty_aq_op_0257(fty_hw* hw, uint16_t id, uint16_t value, uint8_t count, void* buffer,
                       uint16_t* out1, uint16_t* out2, fty_asq_cmd_details* details) {
    if (id == 0 || buffer == nullptr || count == 0) return FTY_ERR_PARAM;
    Command c(FTY_AQC_0257);
    c.Set16(16, id);
    c.Set16(18, value);
    c.Set8(20, count);
    // The list has two bytes per entry: count 3 sends 6 bytes. Since the buffer address takes
    // bytes 24 to 31, the results come back at +20 and +22, the first of them over the count.
    int32_t status = c.Send(hw, buffer, static_cast<uint16_t>(count * 2), true, true, details);
    if (status == FTY_SUCCESS) {
        Store(out1, c.Get16(20));
        Store(out2, c.Get16(22));
    }
    return status;
}

int32_t fty_aq_op_0258(fty_hw* hw, uint16_t id, uint16_t value, uint16_t* out1, uint16_t* out2,
                       fty_asq_cmd_details* details) {
    if (id == 0) return FTY_ERR_PARAM;
    Command c(FTY_AQC_0258);
    c.Set16(16, id);
    c.Set16(18, value);
    int32_t status = c.Send(hw, details);
    // The results replace the request's bytes from +20 on, as with 0x0257, although no buffer is
    // attached.
    if (status == FTY_SUCCESS) {
        Store(out1, c.Get16(20));
        Store(out2, c.Get16(22));
    }
    return status;
}

int32_t fty_aq_op_0259(fty_hw* hw, uint16_t id, uint16_t value1, uint16_t value2, uint16_t* out1,
                       uint16_t* out2, fty_asq_cmd_details* details) {
    if (id == 0) return FTY_ERR_PARAM;
    Command c(FTY_AQC_0259);
    c.Set16(16, id);
    c.Set16(18, value1);
    c.Set16(20, value2);
    int32_t status = c.Send(hw, details);
    if (status == FTY_SUCCESS) {
        Store(out1, c.Get16(28));
        Store(out2, c.Get16(30));
    }
    return status;
}

// Common part of 0x0260 and 0x0261, which differ in the kinds that need a list and in the results
// handed out. An opcode other than these two would pass without the list checks.
int32_t fty_aq_op_026x_worker(fty_hw* hw, uint16_t opcode, uint16_t id, uint8_t kind,
                              uint16_t value, uint16_t count, void* buffer,
                              fty_asq_cmd_details* details, uint16_t* out18, uint16_t* out20,
                              uint16_t* out22) {
    // Cut to three bits before the checks, so that they judge the value that is really sent: kind
    // 12 is treated and sent as 4.
    kind &= 7;
    const bool list = count != 0 && buffer != nullptr;
    // For 0x0260 kinds 4 and 5 work without a list, all others need a non-empty one. For 0x0261 it
    // is the reverse: only kind 3 needs the list.
    if (opcode == FTY_AQC_0260 && !(kind == 4 || kind == 5 || list)) return FTY_ERR_PARAM;
    if (opcode == FTY_AQC_0261 && !(kind != 3 || list)) return FTY_ERR_PARAM;
    Command c(opcode);
    c.Set16(16, id);
    c.Set16(18, kind);
    c.Set16(20, count);
    c.Set16(22, value);
    // The pointer alone decides whether a buffer is attached. A kind that needs no list may still
    // bring a buffer, and then it is sent with count * 2 bytes.
    int32_t status = buffer != nullptr
                         ? c.Send(hw, buffer, static_cast<uint16_t>(count * 2), true, true, details)
                         : c.Send(hw, details);
    // With the partial return code the reply still carries its results, so they are stored
    // although the returned status may report a failure.
    if (status == FTY_SUCCESS || hw->aq.asq_last_status == FTY_AQ_RC_EPARTIAL) {
        Store(out18, c.Get16(18));
        Store(out20, c.Get16(20));
        Store(out22, c.Get16(22));
    }
    return status;
}

int32_t fty_aq_op_0260(fty_hw* hw, uint16_t id, uint8_t kind, uint16_t value, uint16_t count,
                       void* buffer, fty_asq_cmd_details* details, uint16_t* out18, uint16_t* out20,
                       uint16_t* out22) {
    return fty_aq_op_026x_worker(hw, FTY_AQC_0260, id, kind, value, count, buffer, details, out18,
                                 out20, out22);
}

int32_t fty_aq_op_0261(fty_hw* hw, uint16_t id, uint8_t kind, uint16_t value, uint16_t count,
                       void* buffer, fty_asq_cmd_details* details, uint16_t* out20,
                       uint16_t* out22) {
    // The result at +18 has no output for this opcode; the null pointer makes Store skip it.
    return fty_aq_op_026x_worker(hw, FTY_AQC_0261, id, kind, value, count, buffer, details, nullptr,
                                 out20, out22);
}

int32_t fty_aq_op_0301(fty_hw* hw, uint8_t value, bool flag, uint8_t* out,
                       fty_asq_cmd_details* details) {
    Command c(FTY_AQC_0301);
    c.Set8(16, value);
    if (flag) c.Set8(17, 0x80);
    int32_t status = c.Send(hw, details);
    if (status == FTY_SUCCESS) Store(out, c.Get8(16));
    return status;
}

int32_t fty_aq_op_0302(fty_hw* hw, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_0302);
    return c.Send(hw, details);
}

namespace {

int32_t Op04x0(fty_hw* hw, uint16_t opcode, uint16_t value1, uint16_t value2, uint8_t value3,
               fty_asq_cmd_details* details) {
    Command c(opcode);
    c.Set16(16, value1);
    c.Set16(20, value2);
    c.Set8(24, value3);
    return c.Send(hw, details);
}

}  // namespace

int32_t fty_aq_op_0400(fty_hw* hw, uint16_t value1, uint16_t value2, uint8_t value3,
                       fty_asq_cmd_details* details) {
    return Op04x0(hw, FTY_AQC_0400, value1, value2, value3, details);
}

int32_t fty_aq_op_0410(fty_hw* hw, uint16_t value1, uint16_t value2, uint8_t value3,
                       fty_asq_cmd_details* details) {
    return Op04x0(hw, FTY_AQC_0410, value1, value2, value3, details);
}

// The opcode decides the direction of the buffer: the first group is read by the firmware, the
// second filled by it. Opcodes in neither group, such as 0x0409, are refused. The range tests also
// admit numbers without a name in the enum, 0x0414 for example. Length is not checked, as the
// wrappers below pass fixed sizes.
int32_t fty_aq_op_04xx_worker(fty_hw* hw, uint16_t opcode, uint16_t value, void* buffer,
                              uint16_t length, fty_asq_cmd_details* details) {
    bool reads;
    if (opcode == FTY_AQC_0406 || opcode == FTY_AQC_0407 ||
        (opcode >= FTY_AQC_0413 && opcode <= FTY_AQC_0417))
        reads = true;
    else if (opcode == FTY_AQC_0408 || opcode == FTY_AQC_040A ||
             (opcode >= FTY_AQC_0418 && opcode <= FTY_AQC_041A))
        reads = false;
    else
        return FTY_ERR_PARAM;
    if (buffer == nullptr) return FTY_ERR_PARAM;
    Command c(opcode);
    c.Set16(16, value);
    return c.Send(hw, buffer, length, reads, true, details);
}

int32_t fty_aq_op_0406(fty_hw* hw, uint16_t value, void* buffer, fty_asq_cmd_details* details) {
    // The wrappers from here to 0x041A fix the buffer size per opcode, and the caller's buffer
    // must be at least that large: 64 bytes here, 32 for 0x0407, 0x040A and 0x041A, 68 for 0x0419.
    return fty_aq_op_04xx_worker(hw, FTY_AQC_0406, value, buffer, 64, details);
}
int32_t fty_aq_op_0407(fty_hw* hw, uint16_t value, void* buffer, fty_asq_cmd_details* details) {
    return fty_aq_op_04xx_worker(hw, FTY_AQC_0407, value, buffer, 32, details);
}
int32_t fty_aq_op_0416(fty_hw* hw, uint16_t value, void* buffer, fty_asq_cmd_details* details) {
    return fty_aq_op_04xx_worker(hw, FTY_AQC_0416, value, buffer, 64, details);
}
int32_t fty_aq_op_0408(fty_hw* hw, uint16_t value, void* buffer, fty_asq_cmd_details* details) {
    return fty_aq_op_04xx_worker(hw, FTY_AQC_0408, value, buffer, 64, details);
}
int32_t fty_aq_op_040a(fty_hw* hw, uint16_t value, void* buffer, fty_asq_cmd_details* details) {
    return fty_aq_op_04xx_worker(hw, FTY_AQC_040A, value, buffer, 32, details);
}
int32_t fty_aq_op_0418(fty_hw* hw, uint16_t value, void* buffer, fty_asq_cmd_details* details) {
    return fty_aq_op_04xx_worker(hw, FTY_AQC_0418, value, buffer, 64, details);
}
int32_t fty_aq_op_0419(fty_hw* hw, uint16_t value, void* buffer, fty_asq_cmd_details* details) {
    return fty_aq_op_04xx_worker(hw, FTY_AQC_0419, value, buffer, 68, details);
}
int32_t fty_aq_op_041a(fty_hw* hw, uint16_t value, void* buffer, fty_asq_cmd_details* details) {
    return fty_aq_op_04xx_worker(hw, FTY_AQC_041A, value, buffer, 32, details);
}

int32_t fty_aq_op_041c(fty_hw* hw, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_041C);
    return c.Send(hw, details);
}

int32_t fty_aq_op_041d(fty_hw* hw, void* buffer, fty_asq_cmd_details* details) {
    if (buffer == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_041D);
    // The firmware reads 34 bytes, the size the caller's buffer must have.
    return c.Send(hw, buffer, 34, true, false, details);
}

int32_t fty_aq_op_0605(fty_hw* hw, bool flag, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_0605);
    // Bit 0x02 is part of each call; the flag only adds 0x04, so the byte is 0x02 or 0x06.
    c.Set8(16, static_cast<uint8_t>(0x02 | (flag ? 0x04 : 0)));
    return c.Send(hw, details);
}

namespace {

int32_t Read48(fty_hw* hw, uint16_t opcode, uint64_t* out, fty_asq_cmd_details* details) {
    if (out == nullptr) return FTY_ERR_PARAM;
    Command c(opcode);
    int32_t status = c.Send(hw, details);
    // Puts a 48-bit value together from 32 low and 16 high bits: 0x55443322 at +16 and 0x7766 at
    // +20 give 0x776655443322. The high part is widened before the shift so that its bits are not
    // lost.
    if (status == FTY_SUCCESS) *out = c.Get32(16) | uint64_t{c.Get16(20)} << 32;
    return status;
}

}  // namespace

int32_t fty_aq_op_0614_read(fty_hw* hw, uint64_t* out, fty_asq_cmd_details* details) {
    return Read48(hw, FTY_AQC_0614, out, details);
}

int32_t fty_aq_op_0614_write(fty_hw* hw, uint64_t value, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_0614);
    // The split matches Read48: low 32 bits at +16, the next 16 at +20. Bits 48 to 63 of the value
    // are not sent.
    c.Set32(16, static_cast<uint32_t>(value));
    c.Set16(20, static_cast<uint16_t>(value >> 32));
    return c.Send(hw, details);
}

int32_t fty_aq_op_0616_read(fty_hw* hw, uint64_t* out, fty_asq_cmd_details* details) {
    return Read48(hw, FTY_AQC_0616, out, details);
}

int32_t fty_aq_op_0a00(fty_hw* hw, uint8_t kind_a, uint8_t kind_b, void* buffer, uint16_t length,
                       uint16_t* out1, uint16_t* out2, fty_asq_cmd_details* details) {
    if (length == 0 || buffer == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_0A00);
    // Two 2-bit kinds share the byte, kind_b in bits 0 and 1 and kind_a above it: kind_a 1 and
    // kind_b 2 give 0x06. Higher bits of either are dropped.
    c.Set8(16, static_cast<uint8_t>((kind_b & 3) | (kind_a & 3) << 2));
    int32_t status = c.Send(hw, buffer, length, false, true, details);
    if (status == FTY_SUCCESS) {
        Store(out1, c.Get16(18));
        Store(out2, c.Get16(20));
    }
    return status;
}

int32_t fty_aq_op_0a01(fty_hw* hw, bool flag, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_0A01);
    // The sense is inverted: true sends 0 and false sends 1, the opposite of fty_aq_op_0a09.
    c.Set8(16, flag ? 0 : 1);
    return c.Send(hw, details);
}

namespace {

// 0x0A02 to 0x0A04: a kind in bits 2-3, the firmware reads the buffer, the written-back data
// length is the result.
int32_t MibCommand(fty_hw* hw, uint16_t opcode, uint8_t kind, void* buffer, uint16_t length,
                   uint16_t v18, uint16_t v20, uint16_t v22, uint16_t* out_length,
                   fty_asq_cmd_details* details) {
    Command c(opcode);
    // Only two bits of kind are kept: kind 1 is sent as 0x04, and kind 5 as well.
    c.Set8(16, static_cast<uint8_t>((kind & 3) << 2));
    c.Set16(18, v18);
    // A zero needs no write, since the prepared descriptor already holds it; the callers that pass
    // 0 here simply have no such parameter.
    if (v20 != 0) c.Set16(20, v20);
    if (v22 != 0) c.Set16(22, v22);
    int32_t status = c.Send(hw, buffer, length, true, true, details);
    if (status == FTY_SUCCESS) Store(out_length, c.desc.datalen);
    return status;
}

}  // namespace

int32_t fty_aq_op_0a02(fty_hw* hw, uint8_t kind, void* buffer, uint16_t length, uint16_t id,
                       uint16_t* out_length, fty_asq_cmd_details* details) {
    // An id of 0 is refused here, whereas fty_aq_op_0a04 accepts both a zero id and a zero length.
    if (length == 0 || buffer == nullptr || id == 0) return FTY_ERR_PARAM;
    return MibCommand(hw, FTY_AQC_0A02, kind, buffer, length, id, 0, 0, out_length, details);
}

int32_t fty_aq_op_0a03(fty_hw* hw, uint8_t kind, void* buffer, uint16_t length, uint16_t first,
                       uint16_t second, uint16_t third, uint16_t* out_length,
                       fty_asq_cmd_details* details) {
    if (length == 0 || buffer == nullptr || first == 0 || second == 0 || third == 0)
        return FTY_ERR_PARAM;
    // The last two change places on the way: third goes to +20 and second to +22. Keep this in
    // mind when adding a caller or reordering the parameters.
    return MibCommand(hw, FTY_AQC_0A03, kind, buffer, length, first, third, second, out_length,
                      details);
}

int32_t fty_aq_op_0a04(fty_hw* hw, uint8_t kind, void* buffer, uint16_t length, uint16_t id,
                       uint16_t* out_length, fty_asq_cmd_details* details) {
    if (buffer == nullptr) return FTY_ERR_PARAM;
    return MibCommand(hw, FTY_AQC_0A04, kind, buffer, length, id, 0, 0, out_length, details);
}

int32_t fty_aq_op_0a06(fty_hw* hw, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_0A06);
    c.Set8(16, 1);
    return c.Send(hw, details);
}

int32_t fty_aq_op_0a07(fty_hw* hw, void* buffer, uint16_t length, fty_asq_cmd_details* details) {
    if (length == 0 || buffer == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_0A07);
    // The firmware fills the buffer. LB is not asked for, so it stays clear for lengths above 512
    // too.
    return c.Send(hw, buffer, length, false, false, details);
}

int32_t fty_aq_op_0a08(fty_hw* hw, uint8_t value, void* buffer, uint16_t length,
                       fty_asq_cmd_details* details) {
    if (buffer == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_0A08);
    c.Set8(16, value);
    // The length is a parameter of the command as well, besides being the length of the buffer;
    // both come from the same argument and so agree. A length of 0 is accepted.
    c.Set16(18, length);
    return c.Send(hw, buffer, length, true, true, details);
}

int32_t fty_aq_op_0a09(fty_hw* hw, bool flag, fty_asq_cmd_details* details) {
    Command c(FTY_AQC_0A09);
    c.Set8(16, flag ? 1 : 0);
    return c.Send(hw, details);
}

int32_t fty_aq_op_ff07(fty_hw* hw, uint32_t value1, uint32_t value2, uint32_t value3, uint32_t* out,
                       fty_asq_cmd_details* details) {
    Command c(FTY_AQC_FF07);
    // The three values leave +20 at 0 in the request; that is where the reply puts its result.
    c.Set32(16, value1);
    c.Set32(24, value2);
    c.Set32(28, value3);
    int32_t status = c.Send(hw, details);
    if (status == FTY_SUCCESS) Store(out, c.Get32(20));
    return status;
}

int32_t fty_aq_op_ff08(fty_hw* hw, uint8_t value1, uint8_t value2, uint32_t value3, uint16_t length,
                       void* buffer, uint16_t* out_length, uint8_t* out8, uint32_t* out32,
                       fty_asq_cmd_details* details) {
    if (length == 0 || buffer == nullptr) return FTY_ERR_PARAM;
    Command c(FTY_AQC_FF08);
    // Bytes +17 and +20 carry value2 and value3 out and bring two results back, so the inputs can
    // no longer be read from the descriptor after the send.
    c.Set8(16, value1);
    c.Set8(17, value2);
    c.Set32(20, value3);
    int32_t status = c.Send(hw, buffer, length, false, true, details);
    if (status == FTY_SUCCESS) {
        // The written-back data length may differ from the length that was asked for; it tells the
        // caller how much of the buffer counts.
        Store(out_length, c.desc.datalen);
        Store(out8, c.Get8(17));
        Store(out32, c.Get32(20));
    }
    return status;
}
