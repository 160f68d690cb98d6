// The serial interface to the bypass controller that some tarke and Yimda adapters carry: 32-bit
// command words clocked out on two software-definable pins while the controller's answer is
// clocked in on a third. Bits 30-31 of a word name the page (0 control and status, 1 settings,
// 2 the controller's EEPROM, 3 a further page), bit 29 asks for a write; the controller knows the
// page after the first two bits and answers with that page's word, so the page bits of an answer
// are always the command's.
#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_osdep.h"

namespace {

constexpr uint32_t kPageMask = 0xC0000000;
constexpr uint32_t kWrite = 0x20000000;
constexpr uint32_t kPageEeprom = 0x80000000;
constexpr uint32_t kPage0StatusMatch = 0x73FF0;
constexpr uint32_t kPage0Ready = 0xC;
constexpr uint32_t kPage1Match = 0x3FFFFFF;
constexpr uint32_t kVerifyTries = 6;
constexpr uint32_t kSettleMs = 100;

// The three pins of a model: data and direction bit of each.
struct BypassPins {
    uint32_t clock, clock_dir;
    uint32_t to, to_dir;      // data to the controller
    uint32_t from, from_dir;  // data from the controller, kept an input
};

bool PinsOf(uint32_t mac_type, BypassPins* pins) {
    switch (mac_type) {
        case TENX_MAC_TARKE:
            *pins = {0x80, 0x8000, 0x1, 0x100, 0x40, 0x4000};
            return true;
        case TENX_MAC_YIMDA:
            *pins = {0x4, 0x400, 0x1, 0x100, 0x2, 0x200};
            return true;
        default:
            return false;
    }
}

// One pin change: the write takes effect before the controller's next sample.
void Drive(tenx_hw* hw, uint32_t esdp, bool settle = true) {
    tenx_write_reg(hw, TENX_ESDP, esdp);
    tenx_write_flush(hw);
    if (settle) tenx_msec_delay(1);
}

}  // namespace

int32_t tenx_bypass_rw_generic(tenx_hw* hw, uint32_t cmd, uint32_t* status) {
    TENX_TRACE();
    if (status == nullptr) return TENX_ERR_PARAM;
    *status = 0;
    BypassPins p;
    if (!PinsOf(hw->mac.type, &p)) return TENX_ERR_DEVICE_NOT_SUPPORTED;

    uint32_t esdp = tenx_read_reg(hw, TENX_ESDP);
    esdp |= p.clock_dir | p.to_dir;
    esdp &= ~p.from_dir;
    esdp |= p.clock | p.to;
    Drive(hw, esdp);
    // Start: data falls while the clock is high.
    esdp &= ~p.to;
    Drive(hw, esdp);
    esdp &= ~p.clock;
    Drive(hw, esdp);
    uint32_t reply = 0;
    for (int bit = 31; bit >= 0; --bit) {
        if ((cmd >> bit) & 1)
            esdp |= p.to;
        else
            esdp &= ~p.to;
        Drive(hw, esdp);
        esdp |= p.clock;
        Drive(hw, esdp);
        esdp &= ~p.clock;
        Drive(hw, esdp);
        esdp = tenx_read_reg(hw, TENX_ESDP);
        reply = (reply << 1) | ((esdp & p.from) ? 1 : 0);
        tenx_msec_delay(1);
    }
    // Stop: data rises while the clock is high.
    esdp &= ~p.to;
    esdp |= p.clock;
    Drive(hw, esdp);
    esdp |= p.to;
    Drive(hw, esdp, false);
    *status = (reply & ~kPageMask) | (cmd & kPageMask);
    return TENX_SUCCESS;
}

bool tenx_bypass_valid_rd_generic(tenx_hw* /*hw*/, uint32_t in, uint32_t out) {
    if ((in & kPageMask) != (out & kPageMask)) return false;
    switch (in & kPageMask) {
        case 0:
            return (in & kPage0StatusMatch) == (out & kPage0StatusMatch) && (out & kPage0Ready);
        case 0x40000000:
            return (in & kPage1Match) == (out & kPage1Match);
        default:
            return true;
    }
}

int32_t tenx_bypass_set_generic(tenx_hw* hw, uint32_t cmd, uint32_t event, uint32_t action) {
    TENX_TRACE();
    uint32_t current = 0;
    if (tenx_bypass_rw(hw, cmd, &current) != TENX_SUCCESS) return TENX_ERR_INVALID_ARGUMENT;
    const uint32_t write = (current & ~event) | action | kWrite;
    uint32_t ignored = 0;
    if (tenx_bypass_rw(hw, write, &ignored) != TENX_SUCCESS) return TENX_ERR_INVALID_ARGUMENT;
    if ((write & kPageMask) != 0) {
        // Only the control page reads back what it took.
        tenx_msec_delay(kSettleMs);
        return TENX_SUCCESS;
    }
    for (uint32_t attempt = 0; attempt < kVerifyTries; ++attempt) {
        uint32_t verify = 0;
        if (tenx_bypass_rw(hw, 0, &verify) != TENX_SUCCESS) return TENX_ERR_INVALID_ARGUMENT;
        if (tenx_bypass_valid_rd(hw, write, verify)) return TENX_SUCCESS;
    }
    return TENX_ERR_BYPASS_FW_WRITE;
}

int32_t tenx_bypass_rd_eep_generic(tenx_hw* hw, uint32_t address, uint8_t* value) {
    TENX_TRACE();
    if (value == nullptr) return TENX_ERR_INVALID_ARGUMENT;
    uint32_t cmd = kPageEeprom | kWrite | ((address & 0xFF) << 8);
    uint32_t reply = 0;
    if (tenx_bypass_rw(hw, cmd, &reply) != TENX_SUCCESS) return TENX_ERR_INVALID_ARGUMENT;
    tenx_msec_delay(kSettleMs);
    cmd &= ~kWrite;
    if (tenx_bypass_rw(hw, cmd, &reply) != TENX_SUCCESS) return TENX_ERR_INVALID_ARGUMENT;
    *value = static_cast<uint8_t>(reply & 0xFF);
    return TENX_SUCCESS;
}
