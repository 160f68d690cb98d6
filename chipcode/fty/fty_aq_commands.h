// The firmware command set of the 40 GbE family: one small wrapper per command, which prepares
// the descriptor, puts its arguments into parameter bytes 16-31, attaches a buffer where the
// command carries data, sends it through the glue and reads its results from the written-back
// descriptor. Also the capability parse, the link helpers and the MAC-address helpers.
//
// Conventions of every wrapper: `fty_hw` first; the result is the send's (0 or a status number)
// or -5 for a missing required pointer or a value outside the checked range, without sending;
// out-pointers are written only after a successful send unless the comment says otherwise; the
// last argument (where there is one) is the optional command-details record.
#pragma once

#include <cstdint>

#include "chipcode/fty/fty_type.h"

// ---- Records of the commands ---------------------------------------------------------------

#pragma pack(push, 1)
// The buffer of the PHY-abilities query.
struct fty_phy_abilities {
    // Packed, so the offsets are the wire offsets: phy_type at 0, link_speed at 4, abilities at 5,
    // eee_capability at 6, eeer at 8. Changing the order or width of a field would make every
    // later one read the wrong bytes of the firmware's reply.
    uint32_t phy_type;
    uint8_t link_speed;
    uint8_t abilities;  // bits 0x01 and 0x02 the two flow-control bits
    uint16_t eee_capability;
    uint32_t eeer;
    uint8_t d3_lpan;
    uint8_t phy_type_ext;
    uint8_t reserved[6];
    // Starts at offset 20, behind 14 bytes of configuration fields and 6 reserved ones.
    uint8_t module_type[3];
    // Fills the record up to the size the command expects: 23 bytes lie before it, and 23 + 513 =
    // 536. A field split out of this area has to be taken off the 513.
    uint8_t rest[513];
};
// The configuration that the set-PHY-configuration command carries in bytes 16-31.
struct fty_phy_config {
    // Down to phy_type_ext the fields have the same order and widths as the start of the abilities
    // record (offsets 0 to 13), so queried values can be carried over field by field before one of
    // them is changed. The reserved bytes and everything after them have no counterpart here.
    uint32_t phy_type;
    uint8_t link_speed;
    uint8_t abilities;
    uint16_t eee_capability;
    uint32_t eeer;
    uint8_t d3_lpan;
    uint8_t phy_type_ext;
    // Two bytes that bring the 14 bytes of real fields up to the full 16 of the parameter area.
    uint8_t reserved[2];
};
#pragma pack(pop)
// Adds up as 4+1+1+2+4+1+1+6+3+513 = 536. A mismatch stops the build instead of letting the
// firmware's reply run past the record or leave its end unfilled.
static_assert(sizeof(fty_phy_abilities) == FTY_PHY_ABILITIES_SIZE);
// Sixteen is exactly the room in bytes 16-31 of the descriptor, which is why this command needs no
// data buffer. One more byte would run past the descriptor's parameter area.
static_assert(sizeof(fty_phy_config) == 16);

// A VSI as the add, change and query commands carry it.
constexpr uint16_t FTY_VSI_INFO_SIZE = 128;
// Declared after the packing is popped, so this is a host-side record with normal alignment and
// not a wire image; only the info block has a firmware layout. The same record serves as input and
// as the place for results, hence the non-const pointers of the functions that take it.
struct fty_vsi_context {
    // The switch and filter functions below take a seid, while the RSS functions take a vsi_id.
    // Both are plain uint16_t, so the compiler does not notice when seid and vsi_number are mixed
    // up.
    uint16_t seid;
    uint16_t uplink_seid;
    uint16_t vsi_number;
    // Lies at offset 6, after three 16-bit fields, in a struct aligned to 2 bytes. Code that reads
    // 32-bit values out of it should go through memcpy, since a cast pointer may be misaligned.
    uint8_t info[FTY_VSI_INFO_SIZE];  // the VSI parameter block
    uint16_t flags;
    uint8_t connection_type;
    uint8_t vf_num;
    uint16_t vsis_allocated;
    uint16_t vsis_unallocated;
};

// Counters of the control-packet filter commands.
struct fty_control_filter_stats {
    // Two pairs of used and free counts: one for filters that match on MAC address plus ethertype,
    // one for filters on the ethertype alone.
    uint16_t mac_etype_used;
    uint16_t etype_used;
    uint16_t mac_etype_free;
    uint16_t etype_free;
};

// ---- Capabilities --------------------------------------------------------------------------

// list_type: FTY_AQC_QUERY_FUNC_CAPS or FTY_AQC_QUERY_DEV_CAPS. *data_size is written after the
// send whatever its result (on a failure: the length the firmware asks for).
int32_t fty_aq_query_capabilities(fty_hw* hw, void* buffer, uint16_t buffer_size,
                                  uint16_t* data_size, uint16_t list_type,
                                  fty_asq_cmd_details* details);
// Returns nothing, so a caller learns of the outcome only through what is stored in hw. The count
// is in elements, not in the bytes that the query reports, and list_type has to be the one the
// list was queried with.
void fty_parse_capabilities(fty_hw* hw, const void* elements, uint32_t count, uint16_t list_type);

// ---- Alternate structure and debug registers -----------------------------------------------
int32_t fty_aq_alt_write(fty_hw* hw, uint32_t address0, uint32_t value0, uint32_t address1,
                         uint32_t value1);
// The length is given in 32-bit words, so buffer must hold four times as many bytes: dwords = 8
// means 32 bytes.
int32_t fty_aq_alt_write_indirect(fty_hw* hw, uint32_t address, uint32_t dwords, void* buffer);
// Reads up to two separate words in one command: two addresses and two values of 32 bits take 16
// bytes, the whole parameter area. Longer runs need the indirect form with a buffer.
int32_t fty_aq_alt_read(fty_hw* hw, uint32_t address0, uint32_t* value0, uint32_t address1,
                        uint32_t* value1);
int32_t fty_aq_alt_read_indirect(fty_hw* hw, uint32_t address, uint32_t dwords, void* buffer);
// The answer about the reset comes through reset_needed, apart from the status; after a non-zero
// result it has not been written and must not be read.
int32_t fty_aq_alt_write_done(fty_hw* hw, uint8_t mode, bool* reset_needed);
int32_t fty_aq_alt_set_mode(fty_hw* hw, uint8_t mode);
int32_t fty_aq_alt_clear(fty_hw* hw);
// The value is 64 bits wide even though the address is 32, so a caller that wants a 32-bit
// register has to narrow it knowingly.
int32_t fty_aq_debug_register_read(fty_hw* hw, uint32_t address, uint64_t* value,
                                   fty_asq_cmd_details* details);
int32_t fty_aq_debug_register_write(fty_hw* hw, uint32_t address, uint64_t value,
                                    fty_asq_cmd_details* details);

// ---- Start-up ------------------------------------------------------------------------------
int32_t fty_aq_pf_context(fty_hw* hw, uint8_t pf, fty_asq_cmd_details* details);
int32_t fty_aq_op_0110(fty_hw* hw, fty_asq_cmd_details* details);

// ---- Link and PHY --------------------------------------------------------------------------
// -7 whenever the firmware answered code 5; with report_init, phy_types is recorded even after
// a failed send.
int32_t fty_aq_query_phy_abilities(fty_hw* hw, bool qualified_modules, bool report_init,
                                   fty_phy_abilities* abilities, fty_asq_cmd_details* details);
// Sends the whole configuration and not a difference: a caller who wants to change one setting
// fills the other fields with the current values first, or they are sent as whatever the record
// holds.
int32_t fty_aq_apply_phy_config(fty_hw* hw, const fty_phy_config* config,
                                fty_asq_cmd_details* details);
int32_t fty_aq_apply_mac_config(fty_hw* hw, uint16_t max_frame_size, bool crc, uint8_t pacing,
                                fty_asq_cmd_details* details);
// Writes to a record of the caller's choice, whereas fty_update_link_info takes only hw and so has
// no other place for its result.
int32_t fty_aq_get_link_info(fty_hw* hw, bool enable_lse, fty_link_status* link,
                             fty_asq_cmd_details* details);
int32_t fty_aq_phy_event_mask(fty_hw* hw, uint16_t mask, fty_asq_cmd_details* details);
int32_t fty_aq_set_loopback_mode(fty_hw* hw, uint16_t mode, fty_asq_cmd_details* details);
int32_t fty_aq_set_phy_debug(fty_hw* hw, uint8_t value, fty_asq_cmd_details* details);
// Returns a media value and not a status, so zero or non-zero here says nothing about success.
uint32_t fty_phy_type_to_media(uint32_t phy_type);

int32_t fty_update_link_info(fty_hw* hw);
// Two separate answers: a result of 0 with *link_up false means that the link is down, while a
// non-zero result means that its state could not be found out.
int32_t fty_get_link_status(fty_hw* hw, bool* link_up);
// Has no error channel: the speed is the only thing returned, so a failed refresh cannot be told
// apart here. Use fty_get_link_status where that matters.
uint32_t fty_get_link_speed(fty_hw* hw);
// failures: bit 0 the abilities query, bit 1 the configuration, bit 2 the link refresh.
int32_t fty_set_flow_control(fty_hw* hw, uint8_t* failures, bool restart);

// ---- Switch, filters, tunnels, RSS and messages ---------------------------------------------
int32_t fty_aq_query_switch_config(fty_hw* hw, void* buffer, uint16_t length, uint16_t* cursor,
                                   fty_asq_cmd_details* details);
// Counters such as vsis_allocated come back in the caller's record, which therefore has to stay
// valid until the call returns.
int32_t fty_aq_add_vsi(fty_hw* hw, fty_vsi_context* vsi, fty_asq_cmd_details* details);
int32_t fty_aq_change_vsi(fty_hw* hw, fty_vsi_context* vsi, fty_asq_cmd_details* details);
int32_t fty_aq_query_vsi(fty_hw* hw, fty_vsi_context* vsi);
int32_t fty_aq_create_veb(fty_hw* hw, uint16_t first_seid, uint16_t second_seid, uint8_t tc_bitmap,
                          bool default_port, uint16_t* veb_seid, bool statistics,
                          fty_asq_cmd_details* details);
int32_t fty_aq_query_veb(fty_hw* hw, uint16_t seid, uint16_t* first, bool* flag, uint16_t* second,
                         uint16_t* third, uint16_t* fourth, fty_asq_cmd_details* details);
int32_t fty_aq_switch_element_delete(fty_hw* hw, uint16_t seid, fty_asq_cmd_details* details);
// The count is in entries, not bytes, and has 16 bits, unlike the 8-bit counts of the cloud filter
// functions.
int32_t fty_aq_add_mac_vlan_filters(fty_hw* hw, uint16_t seid, void* entries, uint16_t count,
                                    fty_asq_cmd_details* details);
int32_t fty_aq_remove_mac_vlan_filters(fty_hw* hw, uint16_t seid, void* entries, uint16_t count,
                                       fty_asq_cmd_details* details);
// Here details is not the last argument: receive_only follows it. A pointer converts silently to
// bool, so check the order when copying a call from one of the sibling functions.
int32_t fty_aq_set_promisc_bit0(fty_hw* hw, uint16_t seid, bool set, fty_asq_cmd_details* details,
                                bool receive_only);
int32_t fty_aq_set_promisc_bit1(fty_hw* hw, uint16_t seid, bool set, fty_asq_cmd_details* details);
int32_t fty_aq_set_promisc_bit2(fty_hw* hw, uint16_t seid, bool set, fty_asq_cmd_details* details);
// Has no bool argument: bit 3 is turned on here and off by the next function, while bits 0, 1, 2
// and 4 take the new state as set.
int32_t fty_aq_set_promisc_bit3(fty_hw* hw, uint16_t seid, fty_asq_cmd_details* details);
int32_t fty_aq_clear_promisc_bit3(fty_hw* hw, uint16_t seid, fty_asq_cmd_details* details);
int32_t fty_aq_set_promisc_bit4(fty_hw* hw, uint16_t seid, bool set, fty_asq_cmd_details* details);
int32_t fty_aq_set_vlan_promisc_bit0(fty_hw* hw, uint16_t seid, bool set, uint16_t vlan,
                                     fty_asq_cmd_details* details);
int32_t fty_aq_set_vlan_promisc_bit1(fty_hw* hw, uint16_t seid, bool set, uint16_t vlan,
                                     fty_asq_cmd_details* details);
// Works on the caller's array in place, as it has no other output, so the entries may differ
// afterwards from what was filled in. The count is 8 bits here and in the next two functions: 300
// entries would silently become 44, so longer lists must be split.
void fty_fix_cloud_filter_elements(void* entries, uint8_t count);
int32_t fty_aq_cloud_filters_add(fty_hw* hw, uint16_t seid, void* entries, uint8_t count);
int32_t fty_aq_cloud_filters_remove(fty_hw* hw, uint16_t seid, void* entries, uint8_t count);
// Keep the value stored in *filter_index: removal takes that index and not the port, so losing it
// leaves no handle for the tunnel entry.
int32_t fty_aq_udp_tunnel_add(fty_hw* hw, uint16_t port, uint8_t protocol_index,
                              uint8_t* filter_index, fty_asq_cmd_details* details);
int32_t fty_aq_udp_tunnel_remove(fty_hw* hw, uint8_t filter_index, fty_asq_cmd_details* details);
constexpr uint16_t FTY_RSS_KEY_SIZE = 52;
// No length is passed, so key must point to FTY_RSS_KEY_SIZE bytes, that is 13 words of 32 bits.
// The pointer is non-const because one signature serves both commands that select chooses between;
// a constant key has to be copied to a writable array first.
int32_t fty_aq_rss_key_command(fty_hw* hw, uint16_t vsi_id, void* key, bool select);
int32_t fty_aq_set_rss_key(fty_hw* hw, uint16_t vsi_id, void* key);
int32_t fty_aq_rss_key_0b04(fty_hw* hw, uint16_t vsi_id, void* key);
// Unlike the key, the table has a length of its own, so the caller states how much room or data
// there is. pf_table says which kind of table is meant and has to fit the vsi_id and length given.
int32_t fty_aq_rss_lut_command(fty_hw* hw, uint16_t vsi_id, bool pf_table, void* table,
                               uint16_t length, bool select);
int32_t fty_aq_set_rss_lut(fty_hw* hw, uint16_t vsi_id, bool pf_table, void* table,
                           uint16_t length);
int32_t fty_aq_rss_lut_0b05(fty_hw* hw, uint16_t vsi_id, bool pf_table, void* table,
                            uint16_t length);
int32_t fty_aq_lldp_agent_stop(fty_hw* hw, bool shutdown, fty_asq_cmd_details* details);
// Carries 32-bit values, in contrast to the 64-bit debug register pair above.
int32_t fty_aq_rx_control_read(fty_hw* hw, uint32_t reg, uint32_t* value,
                               fty_asq_cmd_details* details);
int32_t fty_aq_rx_control_write(fty_hw* hw, uint32_t reg, uint32_t value,
                                fty_asq_cmd_details* details);
int32_t fty_aq_send_msg_to_pf(fty_hw* hw, uint16_t value, uint32_t cookie_high, uint32_t cookie_low,
                              void* buffer, uint16_t length, fty_asq_cmd_details* details);
// *flags is written whatever the result.
int32_t fty_aq_mac_address_query(fty_hw* hw, uint16_t* flags, void* buffer,
                                 fty_asq_cmd_details* details);
// The caller provides mac with room for six bytes, the length of an Ethernet address; no size is
// passed along to check it.
int32_t fty_get_mac_addr(fty_hw* hw, uint8_t* mac);
int32_t fty_get_port_mac_addr(fty_hw* hw, uint8_t* mac);
int32_t fty_aq_control_packet_filter(fty_hw* hw, const uint8_t* mac, uint16_t ethertype,
                                     uint16_t flags, uint16_t seid, uint16_t queue, bool add,
                                     fty_control_filter_stats* stats, fty_asq_cmd_details* details);
// Being void, it cannot hand a failed filter command to the caller, so code that depends on the
// filter gets no sign that it is absent.
void fty_add_filter_to_drop_tx_flow_control_frames(fty_hw* hw, uint16_t seid);

// ---- Commands without a caller in the system -----------------------------------------------
int32_t fty_aq_send_id_string(fty_hw* hw, const uint8_t* data, fty_asq_cmd_details* details);
int32_t fty_aq_op_0104(fty_hw* hw, void* buffer, fty_asq_cmd_details* details);
int32_t fty_aq_op_0105(fty_hw* hw, void* buffer, fty_asq_cmd_details* details);
int32_t fty_aq_mac_address_write(fty_hw* hw, uint16_t flags, const uint8_t* mac,
                                 fty_asq_cmd_details* details);
int32_t fty_aq_op_0120(fty_hw* hw, uint16_t index, void* buffer, bool with_buffer, bool flag1,
                       bool flag2, bool flag3, fty_asq_cmd_details* details);
int32_t fty_aq_op_0121(fty_hw* hw, uint16_t* out, fty_asq_cmd_details* details);
int32_t fty_aq_op_0201(fty_hw* hw, uint16_t id, uint16_t value, uint16_t* out,
                       fty_asq_cmd_details* details);
int32_t fty_aq_op_0202(fty_hw* hw, uint16_t id, uint16_t value1, uint16_t value2,
                       fty_asq_cmd_details* details);
int32_t fty_aq_op_0203(fty_hw* hw, uint16_t value, bool flag1, bool flag2, bool flag3,
                       fty_asq_cmd_details* details);
int32_t fty_aq_op_0204(fty_hw* hw, uint8_t* out, void* buffer, uint16_t count,
                       fty_asq_cmd_details* details);
int32_t fty_aq_op_0205(fty_hw* hw, uint16_t value1, uint16_t value2, fty_asq_cmd_details* details);
int32_t fty_aq_op_0220(fty_hw* hw, uint16_t value1, uint16_t value2, uint16_t count, uint16_t* out);
int32_t fty_aq_op_0252(fty_hw* hw, uint16_t seid, void* entries, uint8_t count,
                       fty_asq_cmd_details* details);
int32_t fty_aq_op_0253(fty_hw* hw, uint16_t seid, void* entries, uint8_t count,
                       fty_asq_cmd_details* details);
int32_t fty_aq_op_0255(fty_hw* hw, bool with_extra, uint16_t id, uint16_t value, uint16_t extra,
                       uint16_t* out1, uint16_t* out2, fty_asq_cmd_details* details);
int32_t fty_aq_op_0256(fty_hw* hw, uint16_t id, uint16_t value, uint16_t* out1, uint16_t* out2,
                       fty_asq_cmd_details* details);
int32_t fty_aq_op_0257(fty_hw* hw, uint16_t id, uint16_t value, uint8_t count, void* buffer,
                       uint16_t* out1, uint16_t* out2, fty_asq_cmd_details* details);
int32_t fty_aq_op_0258(fty_hw* hw, uint16_t id, uint16_t value, uint16_t* out1, uint16_t* out2,
                       fty_asq_cmd_details* details);
int32_t fty_aq_op_0259(fty_hw* hw, uint16_t id, uint16_t value1, uint16_t value2, uint16_t* out1,
                       uint16_t* out2, fty_asq_cmd_details* details);
// The outs are also written when the firmware answered code 16.
int32_t fty_aq_op_026x_worker(fty_hw* hw, uint16_t opcode, uint16_t id, uint8_t kind,
                              uint16_t value, uint16_t count, void* buffer,
                              fty_asq_cmd_details* details, uint16_t* out18, uint16_t* out20,
                              uint16_t* out22);
// Takes the worker's arguments without the opcode. As in the worker, details stands before the
// out-pointers and not at the end.
int32_t fty_aq_op_0260(fty_hw* hw, uint16_t id, uint8_t kind, uint16_t value, uint16_t count,
                       void* buffer, fty_asq_cmd_details* details, uint16_t* out18, uint16_t* out20,
                       uint16_t* out22);
// Offers only out20 and out22; the value that the worker can deliver through out18 is not
// available to callers of this command.
int32_t fty_aq_op_0261(fty_hw* hw, uint16_t id, uint8_t kind, uint16_t value, uint16_t count,
                       void* buffer, fty_asq_cmd_details* details, uint16_t* out20,
                       uint16_t* out22);
int32_t fty_aq_op_0301(fty_hw* hw, uint8_t value, bool flag, uint8_t* out,
                       fty_asq_cmd_details* details);
int32_t fty_aq_op_0302(fty_hw* hw, fty_asq_cmd_details* details);
int32_t fty_aq_op_0400(fty_hw* hw, uint16_t value1, uint16_t value2, uint8_t value3,
                       fty_asq_cmd_details* details);
int32_t fty_aq_op_0410(fty_hw* hw, uint16_t value1, uint16_t value2, uint8_t value3,
                       fty_asq_cmd_details* details);
// Takes opcode and length as arguments, while the wrappers that follow have neither, so each of
// them stands for one fixed command and its caller must know the buffer size that command needs.
int32_t fty_aq_op_04xx_worker(fty_hw* hw, uint16_t opcode, uint16_t value, void* buffer,
                              uint16_t length, fty_asq_cmd_details* details);
int32_t fty_aq_op_0406(fty_hw* hw, uint16_t value, void* buffer, fty_asq_cmd_details* details);
int32_t fty_aq_op_0407(fty_hw* hw, uint16_t value, void* buffer, fty_asq_cmd_details* details);
int32_t fty_aq_op_0416(fty_hw* hw, uint16_t value, void* buffer, fty_asq_cmd_details* details);
int32_t fty_aq_op_0408(fty_hw* hw, uint16_t value, void* buffer, fty_asq_cmd_details* details);
int32_t fty_aq_op_040a(fty_hw* hw, uint16_t value, void* buffer, fty_asq_cmd_details* details);
int32_t fty_aq_op_0418(fty_hw* hw, uint16_t value, void* buffer, fty_asq_cmd_details* details);
int32_t fty_aq_op_0419(fty_hw* hw, uint16_t value, void* buffer, fty_asq_cmd_details* details);
int32_t fty_aq_op_041a(fty_hw* hw, uint16_t value, void* buffer, fty_asq_cmd_details* details);
int32_t fty_aq_op_041c(fty_hw* hw, fty_asq_cmd_details* details);
int32_t fty_aq_op_041d(fty_hw* hw, void* buffer, fty_asq_cmd_details* details);
int32_t fty_aq_op_0605(fty_hw* hw, bool flag, fty_asq_cmd_details* details);
int32_t fty_aq_op_0614_read(fty_hw* hw, uint64_t* out, fty_asq_cmd_details* details);
int32_t fty_aq_op_0614_write(fty_hw* hw, uint64_t value, fty_asq_cmd_details* details);
int32_t fty_aq_op_0616_read(fty_hw* hw, uint64_t* out, fty_asq_cmd_details* details);
int32_t fty_aq_op_0a00(fty_hw* hw, uint8_t kind_a, uint8_t kind_b, void* buffer, uint16_t length,
                       uint16_t* out1, uint16_t* out2, fty_asq_cmd_details* details);
int32_t fty_aq_op_0a01(fty_hw* hw, bool flag, fty_asq_cmd_details* details);
int32_t fty_aq_op_0a02(fty_hw* hw, uint8_t kind, void* buffer, uint16_t length, uint16_t id,
                       uint16_t* out_length, fty_asq_cmd_details* details);
int32_t fty_aq_op_0a03(fty_hw* hw, uint8_t kind, void* buffer, uint16_t length, uint16_t first,
                       uint16_t second, uint16_t third, uint16_t* out_length,
                       fty_asq_cmd_details* details);
int32_t fty_aq_op_0a04(fty_hw* hw, uint8_t kind, void* buffer, uint16_t length, uint16_t id,
                       uint16_t* out_length, fty_asq_cmd_details* details);
int32_t fty_aq_op_0a06(fty_hw* hw, fty_asq_cmd_details* details);
int32_t fty_aq_op_0a07(fty_hw* hw, void* buffer, uint16_t length, fty_asq_cmd_details* details);
int32_t fty_aq_op_0a08(fty_hw* hw, uint8_t value, void* buffer, uint16_t length,
                       fty_asq_cmd_details* details);
int32_t fty_aq_op_0a09(fty_hw* hw, bool flag, fty_asq_cmd_details* details);
int32_t fty_aq_op_ff07(fty_hw* hw, uint32_t value1, uint32_t value2, uint32_t value3, uint32_t* out,
                       fty_asq_cmd_details* details);
int32_t fty_aq_op_ff08(fty_hw* hw, uint8_t value1, uint8_t value2, uint32_t value3, uint16_t length,
                       void* buffer, uint16_t* out_length, uint8_t* out8, uint32_t* out32,
                       fty_asq_cmd_details* details);
