/*
 * Turns pin levels into management frames, one rising clock edge at a time, and exchanges register
 * values with the attached PHY model. Pins finds the edges and passes each to RisingEdge, a state
 * machine whose shift register, bit count and output level persist between calls. A return inside
 * the switch keeps the current frame going, while a break falls through to the shared reset at the
 * bottom.
 */
#include "platform/sim/devices/gqb/gqb_mdio_bitbang.h"

namespace sim::dev {

void MdioBitBang::Pins(bool mdc, bool data, bool driven) {
    const bool rising = mdc && !mdc_;
    mdc_ = mdc;
    if (rising) RisingEdge(data, driven);
}

void MdioBitBang::RisingEdge(bool data, bool driven) {
    switch (state_) {
        case State::kPreamble:
            if (!driven) return;
            if (data) {
                ++ones_;
            } else if (ones_ >= 32) {
                state_ = State::kHeader;
                shift_ = 0;  // the start bit 0
                bits_ = 1;
            } else {
                ones_ = 0;
            }
            return;
        case State::kHeader: {
            if (!driven) break;
            shift_ = shift_ << 1 | (data ? 1u : 0u);
            if (++bits_ == 2 && shift_ != 0x1) break;  // start bits 01
            if (bits_ < 14) return;
            // Fourteen header bits leave the opcode at bits 11:10, so 01 10 00001 00010 gives
            // opcode 2, address 1 and register 2.
            const uint32_t op = (shift_ >> 10) & 0x3;
            if (op == 0x2) {
                ++frames_;
                const uint8_t address = static_cast<uint8_t>((shift_ >> 5) & 0x1F);
                const uint8_t reg = static_cast<uint8_t>(shift_ & 0x1F);
                readData_ =
                    phy_ != nullptr && phy_->Answers(address) ? phy_->Read(address, reg) : 0xFFFF;
                state_ = State::kReadTurnaround;
                return;
            }
            if (op == 0x1) {
                state_ = State::kWrite;
                return;
            }
            break;
        }
        case State::kWrite:
            if (!driven) break;
            shift_ = shift_ << 1 | (data ? 1u : 0u);
            if (++bits_ < 32) return;
            // With all 32 bits shifted in, the turnaround sits at bits 17:16, above the data,
            // which the cast to 16 bits keeps.
            if (((shift_ >> 16) & 0x3) == 0x2) {  // turnaround 10
                ++frames_;
                const uint8_t address = static_cast<uint8_t>((shift_ >> 23) & 0x1F);
                const uint8_t reg = static_cast<uint8_t>((shift_ >> 18) & 0x1F);
                if (phy_ != nullptr && phy_->Answers(address))
                    phy_->Write(address, reg, static_cast<uint16_t>(shift_));
            }
            break;
        case State::kReadTurnaround:
            out_ = false;  // the PHY's half of the turnaround
            readBit_ = 15;
            state_ = State::kReadData;
            return;
        case State::kReadData:
            // Bits 15 down to 0 take sixteen edges; the next edge finds readBit_ at -1 and ends
            // the frame.
            if (readBit_ >= 0) {
                out_ = ((readData_ >> readBit_) & 1) != 0;
                --readBit_;
                return;
            }
            break;
    }
    // Frame done or broken: wait for the next preamble.
    state_ = State::kPreamble;
    ones_ = 0;
    out_ = true;
}

}  // namespace sim::dev
