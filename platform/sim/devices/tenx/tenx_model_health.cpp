// The 10 GbE controller model's health inputs and the memories its diagnostics reach: the
// onboard fan's failure pin, the over-temperature status, the packet buffers behind their access
// registers with the ECC switch, the wake-up filters, the time stamps of time-sync frames and
// the link's timing after a reset (the
// opening comment of tenx_model.h says what is and is not modelled).
//
// - Fan ("fan": {"failed": bool, "sdp1_output": bool}): SDP1 (ESDP bit 1) reads the fan's
//   failure while the pin is an input (bit 9 clear); as an output it reads what was written.
//   "sdp1_output" leaves the pin an output at power-up.
// - "overheated": true sets STATUS bit 20; "phy": {"over_temperature": true} raises the copper
//   PHY's alarm (1.0x9005 bit 3).
// - Packet buffers: a write of the receive (0x3600) or transmit (0xC600) access control with
//   bit 31 stores the data registers (receive 0x3610 + line % 32, tarka line % 16; transmit
//   0xC610) into the 16-byte line of bits 4-18, bit 30 loads the line into them. A word carries
//   its ECC code only when it was written with the buffer's ECC switch on (0x3F70 receive,
//   0xCF70 transmit, bit 0); with the switch on, a word without its code reads 0.
//   Faults: fifo.stuck-bit=<n> (data bit n of every stored word reads 0), fifo.no-ecc (the switch
//   does nothing).
// - Time stamps (every MAC type but tarka): a PTP frame (ethertype 0x88F7) sent while 0x8C00
//   bit 4 is set, or received while 0x5188 bit 4 is set, latches the system time (transmit
//   0x8C04/0x8C08, receive 0x51E8/0x51A4) and sets bit 0 unless a stamp is already latched.
//   Fault timesync.no-rx-stamp: received frames are never stamped.
// - Fault tx.never-done: the transmitter takes no descriptor (the head stays, nothing is written
//   back or sent), as a transmit DMA engine that hung would.
// - Wake-up (every MAC type but tarka): a frame that reaches the port sets in the wake-up
//   status (0x5810, write 1 to clear) the bits of the filters of 0x5808 it matches (wake_up.h,
//   with the address of RAR0). Faults wakeup.all-filters (every
//   enabled filter matches every frame) and wakeup.none (no filter ever matches).
// - Link timing: "link": {"delay_ms": n} keeps the link down for n ms after power-up and after
//   each device reset (CTRL bit 26); fault link.flap=<n> drops a link that has come up n times,
//   for 100 ms each, 400 ms after it came up and then every second. Every change of the link
//   sets the link-status-change cause (EICR bit 20).
#include "platform/sim/clock.h"
#include "platform/sim/devices/tenx/tenx_device_ids.h"
#include "platform/sim/devices/tenx/tenx_model.h"
#include "platform/sim/devices/wake_up.h"

namespace sim::dev::tenx {

namespace {

constexpr uint32_t kSdp1 = 0x2, kSdp1Output = 0x200;
constexpr uint32_t kStatusOverheated = 0x100000;
constexpr uint32_t kRxBufferControl = 0x3600, kRxBufferData = 0x3610, kRxEcc = 0x3F70;
constexpr uint32_t kTxBufferControl = 0xC600, kTxBufferData = 0xC610, kTxEcc = 0xCF70;
constexpr uint32_t kBufferWrite = 0x80000000, kBufferRead = 0x40000000;
constexpr uint32_t kLineMask = 0x7FFF0;
constexpr uint32_t kTxStampControl = 0x8C00, kTxStampLow = 0x8C04, kTxStampHigh = 0x8C08;
constexpr uint32_t kRxStampControl = 0x5188, kRxStampLow = 0x51E8, kRxStampHigh = 0x51A4;
constexpr uint32_t kRxStampAttributes = 0x51A8;  // bits 16-31: the stamped frame's sequence id
constexpr uint32_t kStampEnable = 0x10, kStampLatched = 0x1;
constexpr uint16_t kPtpEthertype = 0x88F7;
constexpr uint32_t kEicr = 0x800, kLinkStatusChange = 0x100000;
constexpr uint32_t kWakeUpControl = 0x5808, kWakeUpStatus = 0x5810;
constexpr uint32_t kAddressLow = 0x5400, kAddressHigh = 0x5404;
constexpr uint64_t kMs = 1000000;
constexpr uint64_t kFlapFirstNs = 400 * kMs, kFlapEveryNs = 1000 * kMs, kFlapDownNs = 100 * kMs;

bool Flag(const nlohmann::json& object, const char* key, bool* out, const char* where,
          std::string* error) {
    if (!object.is_object() || !object.contains(key)) return true;
    if (!object[key].is_boolean()) {
        *error = std::string(where) + "." + key + " must be true or false";
        return false;
    }
    *out = object[key].get<bool>();
    return true;
}

}  // namespace

bool TenxController::ParseHealthParams(const nlohmann::json& params, std::string* error) {
    if (!params.is_object()) return true;
    if (params.contains("fan")) {
        const nlohmann::json& fan = params["fan"];
        if (!fan.is_object()) {
            *error = "params.fan must be an object";
            return false;
        }
        hasFan_ = true;
        if (!Flag(fan, "failed", &fanFailed_, "params.fan", error) ||
            !Flag(fan, "sdp1_output", &fanPinOutput_, "params.fan", error))
            return false;
    }
    if (!Flag(params, "overheated", &overheated_, "params", error)) return false;
    bool phyHot = false;
    if (params.contains("phy") &&
        !Flag(params["phy"], "over_temperature", &phyHot, "params.phy", error))
        return false;
    if (phyHot && phy_ == nullptr) {
        *error = "params.phy.over_temperature: the port has no copper PHY";
        return false;
    }
    if (phyHot) phy_->SetOverTemperature(true);
    if (params.contains("link") && params["link"].is_object() &&
        params["link"].contains("delay_ms")) {
        const nlohmann::json& delay = params["link"]["delay_ms"];
        if (!delay.is_number_unsigned() || delay.get<uint64_t>() > 600000) {
            *error = "params.link.delay_ms must be a number of milliseconds up to 600000";
            return false;
        }
        linkDelayNs_ = delay.get<uint64_t>() * kMs;
    }
    return true;
}

bool TenxController::ApplyHealthFault(const std::string& spec, bool* taken, std::string* error) {
    *taken = true;
    const std::string stuck = "fifo.stuck-bit=";
    if (spec.rfind(stuck, 0) == 0) {
        const std::string n = spec.substr(stuck.size());
        if (n.empty() || n.size() > 2 || n.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(n) > 31) {
            *error = "fault '" + spec + "': the bit is a number from 0 to 31";
            *taken = false;
        } else {
            bufferStuckBits_ |= 1u << std::stoi(n);
        }
        return true;
    }
    const std::string flap = "link.flap=";
    if (spec.rfind(flap, 0) == 0) {
        const std::string n = spec.substr(flap.size());
        if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(n) == 0) {
            *error = "fault '" + spec + "': the flaps are a number from 1 to 999";
            *taken = false;
        } else {
            linkFlaps_ = static_cast<uint32_t>(std::stoi(n));
        }
        return true;
    }
    const NamedFlag named[] = {{"wakeup.all-filters", &wakeAllFilters_},
                               {"wakeup.none", &wakeNone_},
                               {"fifo.no-ecc", &eccIgnored_},
                               {"timesync.no-rx-stamp", &noRxStamp_},
                               {"tx.never-done", &txNeverDone_}};
    return TakeNamed(named, spec);
}

uint32_t TenxController::ReadFanPin(uint32_t esdp, uint32_t stored) const {
    if (!hasFan_ || (stored & kSdp1Output)) return esdp;
    return (esdp & ~kSdp1) | (fanFailed_ ? kSdp1 : 0);
}

uint32_t TenxController::HealthStatusBits() const {
    return overheated_ ? kStatusOverheated : 0;
}

void TenxController::AddHealthRegisters() {
    if (fanPinOutput_) regs_.Set(kEsdp, regs_.Get(kEsdp) | kSdp1Output);
    if (profile_.macType != kMacTarka)
        regs_.Add({.offset = kWakeUpStatus, .name = "WUS", .writeOneClear = ~0u});
    for (const bool transmit : {false, true}) {
        regs_.Add({.offset = transmit ? kTxBufferControl : kRxBufferControl,
                   .name = transmit ? "TXBUFCTL" : "RXBUFCTL",
                   .onWrite = [this, transmit](const RegisterWrite& w, uint32_t*) {
                       PacketBufferCommand(transmit, w.written);
                   }});
    }
}

void TenxController::PacketBufferCommand(bool transmit, uint32_t control) {
    if (!(control & (kBufferWrite | kBufferRead))) return;
    const uint32_t line = control & kLineMask;
    const uint32_t modulus = transmit || profile_.macType == kMacTarka ? 16 : 32;
    const uint32_t data = (transmit ? kTxBufferData : kRxBufferData) + line % modulus;
    const bool eccOn = !eccIgnored_ && (PlainRead(transmit ? kTxEcc : kRxEcc, 4) & 1) != 0;
    auto& memory = packetBuffer_[transmit ? 1 : 0];
    for (uint32_t k = 0; k < 4; ++k) {
        if (control & kBufferWrite) {
            memory[line + 4 * k] = {PlainRead(data + 4 * k, 4) & ~bufferStuckBits_, eccOn};
        } else {
            const auto it = memory.find(line + 4 * k);
            const BufferWord word = it == memory.end() ? BufferWord{0, true} : it->second;
            PlainWrite(data + 4 * k, 4, eccOn && !word.ecc ? 0 : word.value);
        }
    }
}

void TenxController::StampFrame(const std::vector<uint8_t>& frame, bool transmit) {
    if (profile_.macType == kMacTarka || (!transmit && noRxStamp_)) return;
    if (frame.size() < 14 || (frame[12] << 8 | frame[13]) != kPtpEthertype) return;
    const uint32_t control = transmit ? kTxStampControl : kRxStampControl;
    uint32_t& bits = plain_[control];
    if (!(bits & kStampEnable) || (bits & kStampLatched)) return;
    AdvanceSystemTime(Clock::NowNs());
    PlainWrite(transmit ? kTxStampLow : kRxStampLow, 4, static_cast<uint32_t>(systim_));
    regs_.Set(transmit ? kTxStampHigh : kRxStampHigh, static_cast<uint32_t>(systim_ >> 32));
    // A received stamp says which frame it belongs to: the sequence id of its PTP header
    // (bytes 30-31 of the message, least significant first as the diagnostics' messages carry
    // it), which a slave matches against the Sync it took.
    if (!transmit) {
        const uint32_t sequence =
            frame.size() >= 14 + 32 ? frame[14 + 30] | uint32_t{frame[14 + 31]} << 8 : 0;
        PlainWrite(kRxStampAttributes, 4, sequence << 16);
    }
    bits |= kStampLatched;
}

void TenxController::WakeUpOnFrame(const std::vector<uint8_t>& frame) {
    if (profile_.macType == kMacTarka || wakeNone_) return;
    const uint32_t enabled = PlainRead(kWakeUpControl, 4) & kWakeUpFilterBits;
    const uint32_t low = PlainRead(kAddressLow, 4), high = PlainRead(kAddressHigh, 4);
    const uint8_t own[6] = {static_cast<uint8_t>(low),       static_cast<uint8_t>(low >> 8),
                            static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24),
                            static_cast<uint8_t>(high),      static_cast<uint8_t>(high >> 8)};
    const uint32_t seen = wakeAllFilters_ ? enabled : WakeUpMatches(frame, own, enabled);
    if (seen != 0) regs_.Set(kWakeUpStatus, regs_.Get(kWakeUpStatus) | seen);
}

// The link's changes since the last reset by `now`: coming up, then each flap's fall and rise.
uint32_t TenxController::LinkChangesBy(uint64_t now) const {
    const uint64_t upAt = linkResetNs_ + linkDelayNs_;
    if (now < upAt) return 0;
    uint32_t changes = linkDelayNs_ != 0 ? 1 : 0;
    for (uint32_t k = 0; k < linkFlaps_; ++k) {
        const uint64_t down = upAt + kFlapFirstNs + k * kFlapEveryNs;
        changes += (now >= down ? 1 : 0) + (now >= down + kFlapDownNs ? 1 : 0);
    }
    return changes;
}

bool TenxController::LinkHeldDown() const {
    if (linkDelayNs_ == 0 && linkFlaps_ == 0) return false;
    const uint64_t now = Clock::NowNs();
    if (now < linkResetNs_ + linkDelayNs_) return true;
    // Odd counts past the first rise: inside a flap.
    const uint32_t changes = LinkChangesBy(now) - (linkDelayNs_ != 0 ? 1 : 0);
    return changes % 2 == 1;
}

void TenxController::RestartLinkTiming() {
    if (linkDelayNs_ == 0 && linkFlaps_ == 0) return;
    linkResetNs_ = Clock::NowNs();
    linkChangesSeen_ = 0;
    if (linkDelayNs_ != 0) regs_.Set(kEicr, regs_.Get(kEicr) | kLinkStatusChange);
}

void TenxController::TrackLinkChanges(uint64_t now) {
    if (linkDelayNs_ == 0 && linkFlaps_ == 0) return;
    const uint32_t changes = LinkChangesBy(now);
    if (changes == linkChangesSeen_) return;
    linkChangesSeen_ = changes;
    regs_.Set(kEicr, regs_.Get(kEicr) | kLinkStatusChange);
}

}  // namespace sim::dev::tenx
