// The I2C bus that felko-family controllers drive by software through their I2C parameter
// register, with the one slave such boards carry on it: an external thermal sensor at the 8-bit
// address 0xF8 (a 256-byte register file with a pointer: a write sets the pointer and stores the
// bytes after it, a read returns bytes from the pointer on, both with auto-increment).
//
// The bus is the two open-drain lines: the clock is what the master drives (the model never
// stretches it), the data line is low when the master drives a 0 or the slave pulls it low. The
// slave recognises START and STOP, samples on the rising clock edge and changes its output on the
// falling edge, acknowledges its address and every byte written to it, and sends bytes while the
// master acknowledges them. Without a slave nothing ever pulls the data line low: no acknowledge.
#pragma once

#include <array>
#include <cstdint>

namespace sim::dev {

class I2cBitBangBus {
  public:
    // A bus with the thermal sensor fitted or not.
    explicit I2cBitBangBus(bool sensor) : sensor_(sensor) {}

    // The master's lines: clock level, and data level (true also when it releases the line).
    void Drive(bool clock, bool data);
    bool Clock() const { return clock_; }
    bool Data() const { return data_ && slaveData_; }

    // The sensor's registers (temperatures and limits), for the model's parameters and tests.
    std::array<uint8_t, 256>& sensor() { return registers_; }
    bool fitted() const { return sensor_; }
    uint32_t starts() const { return starts_; }

  private:
    enum class State { kIdle, kReceive, kTransmit, kIgnore };
    void Start();
    void RisingEdge(bool sda);
    void FallingEdge();
    void ByteReceived();

    bool sensor_;
    bool clock_ = true;
    bool data_ = true;
    bool slaveData_ = true;
    State state_ = State::kIdle;
    bool addressPhase_ = false;
    bool pointerPhase_ = false;
    uint32_t bit_ = 0;  // clocks of the current nine-clock frame seen (rising edges)
    uint8_t shift_ = 0;
    bool ack_ = false;
    bool masterAck_ = false;
    uint8_t pointer_ = 0;
    uint8_t out_ = 0;
    uint32_t starts_ = 0;
    std::array<uint8_t, 256> registers_{};
};

}  // namespace sim::dev
