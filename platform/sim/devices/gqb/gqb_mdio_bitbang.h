// The management bus of a PHY driven by software on two pins of the MAC (the dorpa controller's
// device control register): clause-22 frames clocked in on the rising edge of MDC, a read answered
// bit by bit after the turnaround. The PHY side of the pins: a preamble of at least 32 ones, the
// start bits 01, the opcode (10 read, 01 write), five address bits, five register bits; a write
// then takes the turnaround 10 and 16 data bits, a read presents its 16 data bits, most
// significant first, one per rising edge after the turnaround clock. A frame to an address no
// PHY answers reads all ones. Frames that break the pattern are dropped until the next preamble.
#pragma once

#include <cstdint>

#include "platform/sim/devices/gqb/gqb_copper_phy.h"

namespace sim::dev {

class MdioBitBang {
  public:
    explicit MdioBitBang(CopperPhy* phy) : phy_(phy) {}

    // The pins after a write of the MAC's register: clock level, data level, data direction
    // (true: the MAC drives the data line).
    void Pins(bool mdc, bool data, bool driven);
    // The data line as the MAC reads it while it does not drive it.
    bool Data() const { return out_; }
    uint32_t frames() const { return frames_; }

  private:
    enum class State { kPreamble, kHeader, kWrite, kReadTurnaround, kReadData };
    void RisingEdge(bool data, bool driven);

    CopperPhy* phy_;
    bool mdc_ = false;
    State state_ = State::kPreamble;
    uint32_t ones_ = 0;
    uint32_t bits_ = 0;
    uint32_t shift_ = 0;
    uint16_t readData_ = 0;
    int readBit_ = 0;
    bool out_ = true;
    uint32_t frames_ = 0;
};

}  // namespace sim::dev
