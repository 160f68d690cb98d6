#include "chipcode/fty/fty_helpers.h"

#include <array>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_common.h"
#include "chipcode/fty/fty_nvm.h"
#include "chipcode/fty/fty_register.h"
#include "pax/adapters/module5/fty_osdep.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"

// ---- PBA -----------------------------------------------------------------------------------

int32_t fty_read_pba_string(fty_hw* hw, uint8_t* buffer, uint32_t buffer_length) {
    FTY_ENTER();
    uint16_t flags = 0;
    int32_t status = fty_read_nvm_word(hw, FTY_SR_PBA_FLAGS, &flags);
    if (status != FTY_SUCCESS || flags != FTY_PBA_FLAG_VALUE) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS,
                              "%s: Failed to read PBA flags or flag is invalid.\n", __func__);
        return status != FTY_SUCCESS ? status : FTY_ERR_GENERAL;
    }
    uint16_t pointer = 0;
    status = fty_read_nvm_word(hw, FTY_SR_PBA_BLOCK_PTR, &pointer);
    if (status != FTY_SUCCESS) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: Failed to read PBA Block pointer.\n",
                              __func__);
        return status;
    }
    uint16_t size = 0;
    status = fty_read_nvm_word(hw, pointer, &size);
    if (status != FTY_SUCCESS) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: Failed to read PBA Block size.\n",
                              __func__);
        return status;
    }
    const uint16_t length = static_cast<uint16_t>(size - 1);
    if (buffer == nullptr || buffer_length < 2u * length + 1) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: Buffer to small for PBA data.\n",
                              __func__);
        return FTY_ERR_PARAM;
    }
    for (uint16_t i = 0; i < length; ++i) {
        uint16_t word = 0;
        status = fty_read_nvm_word(hw, static_cast<uint16_t>(pointer + 1 + i), &word);
        if (status != FTY_SUCCESS) {
            fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: Failed to read PBA Block word %d.\n",
                                  __func__, i);
            return status;
        }
        buffer[2 * i] = static_cast<uint8_t>(word >> 8);
        buffer[2 * i + 1] = static_cast<uint8_t>(word);
    }
    buffer[2 * length] = 0;
    return FTY_SUCCESS;
}

// ---- LEDs ----------------------------------------------------------------------------------

namespace {

uint32_t PinMode(uint32_t value) {
    return (value & FTY_PIN_LED_MODE_MASK) >> FTY_PIN_LED_MODE_SHIFT;
}

// Modes the LED routines leave alone.
bool ReservedMode(uint32_t mode) {
    return mode == 10 || mode == 13 || mode == 14;
}

}  // namespace

uint32_t fty_led_gpio_for_port(fty_hw* hw, uint32_t pin) {
    if (pin >= FTY_PIN_COUNT || hw->func_caps.led_pins[pin] == 0) return 0;
    const uint32_t value = fty_rd32(hw, FTY_REG_PIN_CONTROL + 4 * pin);
    if ((value & FTY_PIN_EXCLUDED) != 0 || (value & FTY_PIN_PORT_MASK) != hw->port) return 0;
    return value;
}

uint32_t fty_led_get_mode(fty_hw* hw) {
    FTY_ENTER();
    for (uint32_t pin = FTY_LED_FIRST_PIN; pin <= FTY_LED_LAST_PIN; ++pin) {
        const uint32_t value = fty_led_gpio_for_port(hw, pin);
        if (value == 0) continue;
        if (!ReservedMode(PinMode(value))) return PinMode(value);
    }
    return 0;
}

int32_t fty_led_set(fty_hw* hw, uint32_t mode, bool blink) {
    FTY_ENTER();
    if (mode >= 16)
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: invalid mode passed in %X\n", __func__,
                              mode);
    for (uint32_t pin = FTY_LED_FIRST_PIN; pin <= FTY_LED_LAST_PIN; ++pin) {
        uint32_t value = fty_led_gpio_for_port(hw, pin);
        if (value == 0 || ReservedMode(PinMode(value))) continue;
        value &= ~(FTY_PIN_LED_MODE_MASK | FTY_PIN_LED_BLINK);
        value |= (mode << FTY_PIN_LED_MODE_SHIFT) & FTY_PIN_LED_MODE_MASK;
        if (blink && mode != 12) value |= FTY_PIN_LED_BLINK;
        fty_wr32(hw, FTY_REG_PIN_CONTROL + 4 * pin, value);
        break;
    }
    return FTY_SUCCESS;
}

// ---- Receive control -----------------------------------------------------------------------

namespace {

bool DirectRxControl(const fty_hw* hw) {
    return hw->aq.api_major == 1 && hw->aq.api_minor < 5;
}

}  // namespace

uint32_t fty_rx_control_register_read(fty_hw* hw, uint32_t reg) {
    int32_t status = FTY_ERR_GENERAL;
    uint32_t value = 0;
    if (!DirectRxControl(hw)) {
        for (uint32_t attempt = 0; attempt < FTY_RX_CONTROL_ATTEMPTS; ++attempt) {
            if (attempt != 0) PaxSleepMilliseconds(1);
            status = fty_aq_rx_control_read(hw, reg, &value, nullptr);
            if (status == FTY_SUCCESS || hw->aq.asq_last_status != FTY_AQ_RC_EBUSY) break;
        }
    }
    if (status != FTY_SUCCESS) value = fty_rd32(hw, reg);
    return value;
}

void fty_rx_control_register_write(fty_hw* hw, uint32_t reg, uint32_t value) {
    int32_t status = FTY_ERR_GENERAL;
    if (!DirectRxControl(hw)) {
        for (uint32_t attempt = 0; attempt < FTY_RX_CONTROL_ATTEMPTS; ++attempt) {
            if (attempt != 0) PaxSleepMilliseconds(1);
            status = fty_aq_rx_control_write(hw, reg, value, nullptr);
            if (status == FTY_SUCCESS || hw->aq.asq_last_status != FTY_AQ_RC_EBUSY) break;
        }
    }
    if (status != FTY_SUCCESS) fty_wr32(hw, reg, value);
}

// ---- Filter control ------------------------------------------------------------------------

int32_t fty_validate_filter_settings(fty_hw* hw, const fty_filter_control_settings* settings) {
    if (settings->exp_a > 5 || settings->exp_b > 3 || settings->sel_a > 10 || settings->sel_b > 9)
        return FTY_ERR_PARAM;
    const uint32_t needed = (1024u << settings->exp_a) + (512u << settings->exp_b);
    if (needed > (fty_rd32(hw, FTY_REG_FILTER_SPACE) & 0xFFFF)) return FTY_ERR_INVALID_SIZE;
    return FTY_SUCCESS;
}

int32_t fty_set_filter_control(fty_hw* hw, const fty_filter_control_settings* settings) {
    if (settings == nullptr) return FTY_ERR_PARAM;
    int32_t status = fty_validate_filter_settings(hw, settings);
    if (status != FTY_SUCCESS) return status;
    uint32_t value = fty_rx_control_register_read(hw, FTY_REG_FILTER_CONTROL);
    value &= ~0x1FFFFu;
    value |= settings->sel_a & 0x1F;
    value |= (settings->sel_b & 0x1F) << 5;
    value |= (settings->exp_a & 0xF) << 10;
    value |= (settings->exp_b & 0x3) << 14;
    if (settings->mode == 1) value |= 1u << 16;
    if (settings->enable_17) value |= 1u << 17;
    if (settings->enable_18) value |= 1u << 18;
    if (settings->enable_19) value |= 1u << 19;
    fty_rx_control_register_write(hw, FTY_REG_FILTER_CONTROL, value);
    return FTY_SUCCESS;
}

// ---- Hardware set-up and the alternate structure -------------------------------------------

int32_t fty_configure_hw(fty_hw* hw) {
    FTY_ENTER();
    fty_wr32(hw, FTY_REG_RESET_DELAY, 8);
    fty_wr32(hw, FTY_REG_PF_VSI_MAP + 4u * hw->pf_id, hw->pf_id | 0x10000u);
    fty_wr32(hw, FTY_REG_PF_QUEUE_MAP + 4u * hw->pf_id, hw->pf_id);
    fty_wr32(hw, FTY_REG_PF_QUEUE_CONTROL + 4u * hw->pf_id, 0x80000000u);
    fty_wr32(hw, FTY_REG_LAN_CONTROL, (fty_rd32(hw, FTY_REG_LAN_CONTROL) & ~0xFu) | 1);
    fty_wr32(hw, FTY_REG_FILTER_GLOBAL, (fty_rd32(hw, FTY_REG_FILTER_GLOBAL) & ~0xFu) | 1);
    if (hw->mac_type >= FTY_MAC_KELVANE) return FTY_SUCCESS;
    const uint32_t status = fty_rd32(hw, FTY_REG_NVM_STATUS);
    if ((status & FTY_NVM_STATUS_PRESENT) != 0 && (status & FTY_NVM_STATUS_AUTOLOAD_DONE) != 0) {
        fty_rx_control_register_write(hw, FTY_REG_DCB_CONFIG, 2);
        return FTY_SUCCESS;
    }
    fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: NVM Autoload failed : Error Configuring HW\n",
                          __func__);
    return FTY_ERR_GENERAL;
}

namespace {

// The status lines of one alternate-structure command.
void ReportAlt(fty_hw* hw, int32_t status, const char* what, uint16_t opcode) {
    if (status == FTY_SUCCESS)
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: AQ command sent Status : Success\n",
                              "fty_configure_alternate_structure");
    else if (status == FTY_ERR_AQ_ERROR)
        fty_osdep_debug_print(
            hw, FTY_DEBUG_STATUS, "%s: AQ command %s failed Opcode %x AQ Error: %d\n",
            "fty_configure_alternate_structure", what, opcode, hw->aq.asq_last_status);
    else
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS,
                              "%s: AQ command %s failed Opcode %x Status: %d\n",
                              "fty_configure_alternate_structure", what, opcode, status);
}

}  // namespace

int32_t fty_configure_alternate_structure(fty_hw* hw, uint32_t pf_count) {
    FTY_ENTER();
    fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: Start alt ram config for %d pfs\n", __func__,
                          pf_count);
    int32_t status = FTY_SUCCESS;
    for (uint32_t i = 0; i < pf_count; ++i) {
        status = fty_aq_alt_write(hw, 13 + 64 * i, (i + 1) | 0x80000000u, 12 + 64 * i, 0x80000000u);
        ReportAlt(hw, status, "set outer vlan tag priority", FTY_AQC_ALT_WRITE);
        if (status == FTY_SUCCESS)
            fty_osdep_debug_print(
                hw, FTY_DEBUG_STATUS,
                "%s: PF[%d], after alternate_set_outer _vlan_user_priority , status = 0x%x\n",
                __func__, i, status);
    }
    bool reset_needed = false;
    status = fty_aq_alt_write_done(hw, 0, &reset_needed);
    ReportAlt(hw, status, "alternate_write_done", FTY_AQC_ALT_WRITE_DONE);
    fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: end atr ram config , status = 0x%x\n",
                          __func__, status);
    return status;
}

int32_t fty_init_mfp_altram(fty_hw* hw, uint32_t flag) {
    FTY_ENTER();
    if (hw->pf_id != 0) return FTY_SUCCESS;
    if (flag != 1) return FTY_ERR_CONFIG;
    const uint32_t pf_count = fty_rd32(hw, FTY_REG_PF_COUNT) & 0x1F;
    if ((fty_rd32(hw, FTY_REG_MFP_STATUS) & FTY_MFP_STATUS_ENABLED) == 0) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: MFP Weave10 mode disabled\n", __func__);
        return FTY_SUCCESS;
    }
    fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: MFP Weave10 mode enabled\n", __func__);
    int32_t status = fty_configure_alternate_structure(hw, pf_count);
    if (status != FTY_SUCCESS) return status;
    fty_aq_disable_queues(hw);
    fty_wr32(hw, FTY_REG_RESET_TRIGGER, FTY_RESET_TRIGGER_CORE);
    PaxSleepMilliseconds(1000);
    status = FTY_ERR_TIMEOUT;
    // The count printed is the number of waits it took: 0 when the reset was done at the
    // first look.
    for (uint32_t waits = 0; waits < FTY_CORE_RESET_WAITS; ++waits) {
        const uint32_t uld = fty_rd32(hw, FTY_GLNVM_ULD);
        if ((uld & FTY_ULD_CORE_DONE) != 0) {
            fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: wait for CoreR done #%d\n", __func__,
                                  waits);
            fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: FTY_GLNVM_ULD = 0x%x\n", __func__,
                                  uld);
            status = FTY_SUCCESS;
            break;
        }
        PaxSleepMilliseconds(FTY_CORE_RESET_POLL_MS);
    }
    if (status != FTY_SUCCESS) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: wait for Reset done timeout\n", __func__);
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: FTY_GLNVM_ULD = 0x%x\n", __func__,
                              fty_rd32(hw, FTY_GLNVM_ULD));
    }
    PaxSleepMilliseconds(100);
    fty_aq_reprogram_queues(hw);
    PaxSleepMilliseconds(100);
    return status;
}

int32_t fty_read_pf_alt_settings(fty_hw* hw, uint32_t* value_a, uint32_t* value_b, bool* enabled_a,
                                 bool* enabled_b) {
    FTY_ENTER();
    const uint32_t base = 64u * hw->pf_id;
    int32_t status = fty_aq_alt_read(hw, base + 15, value_a, base + 14, value_b);
    *enabled_a = (*value_b & 0x80000000u) != 0;
    *enabled_b = (*value_a & 0x80000000u) != 0;
    return status;
}

// ---- Decode and check helpers --------------------------------------------------------------

void fty_decode_pcie_link_status(fty_hw* hw, uint16_t link_status) {
    hw->bus.type = FTY_BUS_TYPE_PCI_EXPRESS;
    const PaxPcieLink link = PaxDecodePcieLinkStatus(link_status);
    hw->bus.width = link.Width;
    hw->bus.speed = link.Speed;
}

void fty_enable_queue_pre(fty_hw* hw, uint32_t queue, bool enable) {
    const uint32_t absolute = queue + hw->func_caps.base_queue;
    const uint32_t reg = FTY_REG_QUEUE_PRE_DISABLE + 4 * (absolute / 128);
    uint32_t value = fty_rd32(hw, reg) & ~FTY_QUEUE_PRE_INDEX_MASK;
    value |= absolute % 128;
    value |= enable ? FTY_QUEUE_PRE_CLEAR_DISABLE : FTY_QUEUE_PRE_SET_DISABLE;
    fty_wr32(hw, reg, value);
}

int32_t fty_validate_mac_addr(const uint8_t* mac) {
    FTY_ENTER();
    if ((mac[0] & 1) != 0) return FTY_ERR_INVALID_MAC_ADDR;
    for (int i = 0; i < 6; ++i)
        if (mac[i] != 0) return FTY_SUCCESS;
    return FTY_ERR_INVALID_MAC_ADDR;
}

// ---- Packet types --------------------------------------------------------------------------

namespace {

constexpr uint32_t Decoded(uint32_t index, uint32_t fields) {
    return index | FTY_PTYPE_KNOWN | fields;
}

constexpr uint32_t Payload(uint32_t layer) {
    return layer << FTY_PTYPE_PAYLOAD_SHIFT;
}

constexpr uint32_t Protocol(uint32_t protocol) {
    return protocol << FTY_PTYPE_INNER_PROTOCOL_SHIFT;
}

// The seven entries under one (tunnel, inner IP version) pair: fragment, plain, UDP, an unused
// slot, TCP, SCTP and ICMP.
constexpr void InnerGroup(std::array<uint32_t, FTY_PTYPE_COUNT>& t, uint32_t first, uint32_t base) {
    t[first + 0] = Decoded(first + 0, base | FTY_PTYPE_INNER_FRAG | Payload(3));
    t[first + 1] = Decoded(first + 1, base | Payload(3));
    t[first + 2] = Decoded(first + 2, base | Protocol(FTY_PTYPE_PROTOCOL_UDP) | Payload(4));
    t[first + 4] = Decoded(first + 4, base | Protocol(FTY_PTYPE_PROTOCOL_TCP) | Payload(4));
    t[first + 5] = Decoded(first + 5, base | Protocol(FTY_PTYPE_PROTOCOL_SCTP) | Payload(4));
    t[first + 6] = Decoded(first + 6, base | Protocol(FTY_PTYPE_PROTOCOL_ICMP) | Payload(4));
}

// One outer IP version: 66 entries from `first`.
constexpr void OuterIp(std::array<uint32_t, FTY_PTYPE_COUNT>& t, uint32_t first, bool ipv6) {
    const uint32_t outer = (1u << FTY_PTYPE_OUTER_IP_SHIFT) | (ipv6 ? FTY_PTYPE_OUTER_IPV6 : 0);
    // Not tunnelled: fragment, plain, UDP, (unused), TCP, SCTP, ICMP.
    InnerGroup(t, first, outer);
    t[first + 0] = Decoded(first + 0, outer | FTY_PTYPE_OUTER_FRAG | Payload(3));
    uint32_t at = first + 7;
    const fty_ptype_tunnel tunnels[] = {FTY_PTYPE_TUNNEL_IP_IP, FTY_PTYPE_TUNNEL_GRE,
                                        FTY_PTYPE_TUNNEL_GRE_MAC, FTY_PTYPE_TUNNEL_GRE_MAC_VLAN};
    for (fty_ptype_tunnel tunnel : tunnels) {
        const uint32_t base = outer | (uint32_t{tunnel} << FTY_PTYPE_TUNNEL_SHIFT);
        if (tunnel != FTY_PTYPE_TUNNEL_IP_IP) {
            t[at] = Decoded(at, base | Payload(3));
            ++at;
        }
        InnerGroup(t, at, base);
        InnerGroup(t, at + 7, base | FTY_PTYPE_TUNNEL_END_IPV6);
        at += 14;
    }
}

constexpr std::array<uint32_t, FTY_PTYPE_COUNT> BuildPtypes() {
    std::array<uint32_t, FTY_PTYPE_COUNT> t{};
    for (uint32_t i = 0; i < FTY_PTYPE_COUNT; ++i) t[i] = i;
    // Layer 2 only: PAY2 frames, one without payload, PAY3 frames (ARP and the like).
    for (uint32_t i : {1u, 2u, 3u, 6u, 7u, 8u, 9u}) t[i] = Decoded(i, Payload(1));
    t[11] = Decoded(11, 0);
    for (uint32_t i = 12; i <= 20; ++i) t[i] = Decoded(i, Payload(2));
    OuterIp(t, 22, false);
    OuterIp(t, 88, true);
    return t;
}

constexpr std::array<uint32_t, FTY_PTYPE_COUNT> kPtypes = BuildPtypes();

constexpr uint32_t CountDecoded() {
    uint32_t n = 0;
    for (uint32_t v : kPtypes)
        if ((v & FTY_PTYPE_KNOWN) != 0) ++n;
    return n;
}

static_assert(kPtypes[1] == 0x400101 && kPtypes[3] == 0x400103 && kPtypes[11] == 0x10B &&
              kPtypes[12] == 0x80010C);
static_assert(CountDecoded() == 131);

}  // namespace

const std::array<uint32_t, FTY_PTYPE_COUNT> fty_ptype_lookup = kPtypes;

uint32_t fty_internally_validate_ptype_table() {
    PaxPrintDebugMessage(FTY_DEBUG_STATUS, "%s: internally_validate_ptype_table\n", __func__);
    PaxPrintDebugMessage(FTY_DEBUG_STATUS, "%s: Table size:  0x%x\n", __func__, FTY_PTYPE_COUNT);
    for (uint32_t i = 0; i < FTY_PTYPE_COUNT; ++i)
        if ((fty_ptype_lookup[i] & 0xFF) != i)
            PaxPrintDebugMessage(FTY_DEBUG_STATUS, "%s: Row 0x%X contains ptype 0x%X\n", __func__,
                                 i, fty_ptype_lookup[i]);
    return FTY_PTYPE_COUNT;
}
