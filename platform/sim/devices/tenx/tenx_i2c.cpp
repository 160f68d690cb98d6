/*
 * Turns clock and data levels into transfers on byte-addressed I2C devices. Drive breaks a
 * register write into single line changes; SetData recognises START and STOP, while SetClock hands
 * real edges to Rising, which samples, and Falling, which moves the state machine and sets the
 * device's own output. Nothing here runs by time: the state moves only when a line changes.
 */
#include "platform/sim/devices/tenx/tenx_i2c.h"

namespace sim::dev::tenx {

void I2cByteDevice::SetWritable(uint8_t first, uint8_t last) {
    // The counter is wider than uint8_t so that a range ending at 255 terminates; an 8-bit counter
    // would wrap to 0 and never pass last.
    for (unsigned i = first; i <= last; ++i) writable_[i] = true;
}

void I2cByteDevice::WriteNext(uint8_t value) {
    if (writable_[pointer_]) bytes_[pointer_] = value;
    // The pointer moves on even when the byte was dropped, so later bytes keep their offsets;
    // after 255 it wraps to 0.
    ++pointer_;
}

void I2cBitBus::Attach(uint8_t address, I2cByteDevice* device) {
    if (device == nullptr)
        devices_.erase(address & 0xFE);
    else
        devices_[address & 0xFE] = device;
}

void I2cBitBus::Drive(bool clock, bool data) {
    // A write that lowers the clock and changes data acts as clock first (no START or STOP);
    // one that raises the clock acts as data first, settled before the edge.
    if (!clock && clock_) {
        SetClock(clock);
        SetData(data);
    } else {
        SetData(data);
        SetClock(clock);
    }
}

void I2cBitBus::SetData(bool level) {
    const bool before = Data();
    masterData_ = level;
    const bool after = Data();
    // The wired level is compared, not the master's: a master that releases data while the device
    // still pulls it low has made no STOP. With the clock low a change is just the next bit being
    // set up.
    if (!clock_ || before == after) return;
    if (!after) {
        // START (or a repeated START): a new address byte follows.
        ++stats_.starts;
        state_ = State::kAddress;
        // The clock rise before a repeated START has already shifted in one stray bit during a
        // write; clearing the count and the shift register drops it.
        bits_ = 0;
        shift_ = 0;
        deviceData_ = true;
    } else {
        state_ = State::kIdle;
        selected_ = nullptr;
        deviceData_ = true;
    }
}

void I2cBitBus::SetClock(bool level) {
    if (level == clock_) return;
    clock_ = level;
    if (level)
        Rising();
    else
        Falling();
}

void I2cBitBus::Rising() {
    const bool bit = Data();
    switch (state_) {
        case State::kAddress:
        case State::kWrite:
            shift_ = static_cast<uint8_t>((shift_ << 1) | (bit ? 1 : 0));
            ++bits_;
            break;
        case State::kReadAck:
            masterAck_ = !bit;
            break;
        default:
            break;
    }
}

void I2cBitBus::Falling() {
    switch (state_) {
        case State::kAddress: {
            if (bits_ < 8) break;
            ++addressCounts_[shift_ & 0xFE];
            auto it = devices_.find(shift_ & 0xFE);
            if (it == devices_.end()) {
                ++stats_.addressNacks;
                state_ = State::kIdle;
                break;
            }
            selected_ = it->second;
            reading_ = shift_ & 1;
            pointerSet_ = false;
            state_ = State::kAddressAck;
            deviceData_ = false;
            break;
        }
        case State::kAddressAck:
            deviceData_ = true;
            bits_ = 0;
            shift_ = 0;
            if (reading_) {
                outByte_ = selected_->ReadNext();
                ++stats_.bytesRead;
                state_ = State::kRead;
                deviceData_ = (outByte_ & 0x80) != 0;
            } else {
                state_ = State::kWrite;
            }
            break;
        case State::kWrite:
            if (bits_ < 8) break;
            if (!pointerSet_) {
                selected_->SetPointer(shift_);
                pointerSet_ = true;
            } else {
                selected_->WriteNext(shift_);
                ++stats_.bytesWritten;
            }
            state_ = State::kWriteAck;
            deviceData_ = false;
            break;
        case State::kWriteAck:
            deviceData_ = true;
            state_ = State::kWrite;
            bits_ = 0;
            shift_ = 0;
            break;
        case State::kRead:
            ++bits_;
            if (bits_ < 8) {
                // Bit 7 went out when the byte was fetched, so the first falling edge, with bits_
                // now 1, puts out bit 6.
                deviceData_ = (outByte_ >> (7 - bits_)) & 1;
            } else {
                deviceData_ = true;
                state_ = State::kReadAck;
            }
            break;
        case State::kReadAck:
            if (masterAck_) {
                outByte_ = selected_->ReadNext();
                ++stats_.bytesRead;
                bits_ = 0;
                state_ = State::kRead;
                deviceData_ = (outByte_ & 0x80) != 0;
            } else {
                state_ = State::kIdle;
                deviceData_ = true;
            }
            break;
        case State::kIdle:
            break;
    }
}

}  // namespace sim::dev::tenx
