// Smaller routines of the 40 GbE chip code beside the admin queue and the NVM layer: the PBA
// (part-number) text of the Shadow RAM, LED control through the pin registers, receive-control
// registers that newer firmware wants through the admin queue, the receive filter control, the
// hardware set-up after an NVM auto-load, the Weave10 alternate-structure set-up with its core
// reset, a few decode and check helpers and the packet-type table.
#pragma once

#include <array>
#include <cstdint>

#include "chipcode/fty/fty_type.h"

// The receive filter-control settings.
struct fty_filter_control_settings {
    uint32_t sel_a;  // 0-10
    uint32_t sel_b;  // 0-9
    uint32_t exp_a;  // 0-5
    uint32_t exp_b;  // 0-3
    uint32_t mode;   // 1 sets bit 16
    uint8_t enable_17;
    uint8_t enable_18;
    uint8_t enable_19;
};

// The PBA text: two characters per Shadow RAM word, high byte first, and a terminating 0.
int32_t fty_read_pba_string(fty_hw* hw, uint8_t* buffer, uint32_t buffer_length);

// The pin register when the pin is an LED of this port, else 0.
uint32_t fty_led_gpio_for_port(fty_hw* hw, uint32_t pin);
uint32_t fty_led_get_mode(fty_hw* hw);
int32_t fty_led_set(fty_hw* hw, uint32_t mode, bool blink);
constexpr uint32_t FTY_LED_FIRST_PIN = 22;
constexpr uint32_t FTY_LED_LAST_PIN = 29;

// Receive-control registers: through the admin queue from interface version 1.5 on (retried
// while busy), directly otherwise and when the command keeps failing. They never fail.
uint32_t fty_rx_control_register_read(fty_hw* hw, uint32_t reg);
void fty_rx_control_register_write(fty_hw* hw, uint32_t reg, uint32_t value);
constexpr uint32_t FTY_RX_CONTROL_ATTEMPTS = 6;

int32_t fty_validate_filter_settings(fty_hw* hw, const fty_filter_control_settings* settings);
int32_t fty_set_filter_control(fty_hw* hw, const fty_filter_control_settings* settings);

int32_t fty_configure_hw(fty_hw* hw);
int32_t fty_configure_alternate_structure(fty_hw* hw, uint32_t pf_count);
int32_t fty_init_mfp_altram(fty_hw* hw, uint32_t flag);
int32_t fty_read_pf_alt_settings(fty_hw* hw, uint32_t* value_a, uint32_t* value_b, bool* enabled_a,
                                 bool* enabled_b);
constexpr uint32_t FTY_CORE_RESET_WAITS = 102;
constexpr uint32_t FTY_CORE_RESET_POLL_MS = 50;

void fty_decode_pcie_link_status(fty_hw* hw, uint16_t link_status);
void fty_enable_queue_pre(fty_hw* hw, uint32_t queue, bool enable);
int32_t fty_validate_mac_addr(const uint8_t* mac);

// ---- Packet types --------------------------------------------------------------------------
// Entry i of the table carries i in bits 0-7 and the decoded fields above it.
constexpr uint32_t FTY_PTYPE_COUNT = 256;
constexpr uint32_t FTY_PTYPE_KNOWN = 0x100;
constexpr unsigned FTY_PTYPE_OUTER_IP_SHIFT = 9;  // 2 bits: 0 none, 1 IP
constexpr uint32_t FTY_PTYPE_OUTER_IPV6 = 0x800;  // else IPv4
constexpr uint32_t FTY_PTYPE_OUTER_FRAG = 0x1000;
constexpr unsigned FTY_PTYPE_TUNNEL_SHIFT = 13;  // 3 bits, fty_ptype_tunnel
constexpr uint32_t FTY_PTYPE_TUNNEL_END_IPV6 = 0x10000;
constexpr uint32_t FTY_PTYPE_INNER_FRAG = 0x20000;
constexpr unsigned FTY_PTYPE_INNER_PROTOCOL_SHIFT = 18;  // 3 bits, fty_ptype_protocol
constexpr unsigned FTY_PTYPE_PAYLOAD_SHIFT = 22;         // 3 bits: 0 none, 1 L2, 2 L3, 3 L4
enum fty_ptype_tunnel : uint32_t {
    FTY_PTYPE_TUNNEL_NONE = 0,
    FTY_PTYPE_TUNNEL_IP_IP = 1,
    FTY_PTYPE_TUNNEL_GRE = 2,
    FTY_PTYPE_TUNNEL_GRE_MAC = 3,
    FTY_PTYPE_TUNNEL_GRE_MAC_VLAN = 4,
};
enum fty_ptype_protocol : uint32_t {
    FTY_PTYPE_PROTOCOL_NONE = 0,
    FTY_PTYPE_PROTOCOL_UDP = 1,
    FTY_PTYPE_PROTOCOL_TCP = 2,
    FTY_PTYPE_PROTOCOL_SCTP = 3,
    FTY_PTYPE_PROTOCOL_ICMP = 4,
};
extern const std::array<uint32_t, FTY_PTYPE_COUNT> fty_ptype_lookup;
// Checks that every entry's low byte is its index; the table size.
uint32_t fty_internally_validate_ptype_table();
