/*
 * Turns successive clock and data levels into the replies of a register-file slave. Drive compares
 * the old and new levels and passes each clock change to an edge handler. Rising edges count and
 * collect bits; falling edges set the slave's output and, after the ninth clock, choose the next
 * state.
 */
#include "platform/sim/devices/gqb/gqb_i2c_bus.h"

namespace sim::dev {

namespace {
constexpr uint8_t kSensorAddress = 0xF8;
}  // namespace

void I2cBitBangBus::Drive(bool clock, bool data) {
    const bool wasClock = clock_;
    // Sampled before data_ changes and includes the slave's pull, so a master edge hidden by a
    // slave holding the line low is neither START nor STOP.
    const bool wasData = Data();
    clock_ = clock;
    data_ = data;
    const bool line = Data();
    if (wasClock && clock) {
        if (wasData && !line) {
            Start();
        } else if (!wasData && line) {  // STOP
            state_ = State::kIdle;
            slaveData_ = true;
        }
        return;
    }
    if (!wasClock && clock) RisingEdge(line);
    if (wasClock && !clock) FallingEdge();
}

void I2cBitBangBus::Start() {
    ++starts_;
    state_ = State::kReceive;
    addressPhase_ = true;
    // pointer_ is left alone, so a read after a repeated START begins where the preceding write
    // set it.
    pointerPhase_ = false;
    bit_ = 0;
    shift_ = 0;
    ack_ = false;
    slaveData_ = true;
}

void I2cBitBangBus::ByteReceived() {
    if (addressPhase_) {
        addressPhase_ = false;
        // Bit 0 is the direction: 0xF8 writes and 0xF9 reads, and both match after the mask.
        ack_ = sensor_ && (shift_ & 0xFE) == kSensorAddress;
        pointerPhase_ = (shift_ & 1) == 0;
        masterAck_ = (shift_ & 1) != 0;  // a read address: send once the frame ends
        return;
    }
    masterAck_ = false;
    ack_ = true;
    if (pointerPhase_) {
        pointer_ = shift_;
        pointerPhase_ = false;
    } else {
        // The 8-bit pointer wraps from 255 to 0, keeping the index within the array.
        registers_[pointer_++] = shift_;
    }
}

void I2cBitBangBus::RisingEdge(bool sda) {
    if (state_ == State::kReceive) {
        if (bit_ < 8) {
            shift_ = static_cast<uint8_t>(shift_ << 1 | (sda ? 1 : 0));
            if (++bit_ == 8) ByteReceived();
        } else {
            ++bit_;
        }
    } else if (state_ == State::kTransmit) {
        if (bit_ == 8) masterAck_ = !sda;
        ++bit_;
    }
}

void I2cBitBangBus::FallingEdge() {
    if (state_ == State::kReceive) {
        if (bit_ == 8) {
            slaveData_ = !ack_;
        } else if (bit_ == 9) {
            slaveData_ = true;
            bit_ = 0;
            shift_ = 0;
            if (!ack_) {
                state_ = State::kIgnore;
            } else if (masterAck_) {
                state_ = State::kTransmit;
                out_ = registers_[pointer_++];
                slaveData_ = (out_ & 0x80) != 0;
            }
        }
    } else if (state_ == State::kTransmit) {
        if (bit_ >= 1 && bit_ <= 7) {
            // Bit 7 went out when the byte was loaded, so after one clock bit_ is 1 and bit 6
            // follows.
            slaveData_ = ((out_ >> (7 - bit_)) & 1) != 0;
        } else if (bit_ == 8) {
            slaveData_ = true;
        } else if (bit_ == 9) {
            bit_ = 0;
            if (masterAck_) {
                out_ = registers_[pointer_++];
                slaveData_ = (out_ & 0x80) != 0;
            } else {
                state_ = State::kIgnore;
                slaveData_ = true;
            }
        }
    }
}

}  // namespace sim::dev
