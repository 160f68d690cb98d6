// The 10 GbE controller's module bus: an open-drain I2C bus driven bit by bit from the MAC's
// I2C control register, with the byte-addressed devices a port carries on it (the SFP+ or QSFP+
// module's EEPROM pages, the board's thermal sensor).
//
// Levels: each line is high unless the master or a device pulls it low. START (data falls while
// the clock is high) and STOP (data rises while the clock is high) frame a transfer; the device
// samples data on the rising clock edge and changes its own output while the clock is low.
// After an address byte naming a device, the device acknowledges (pulls data low for the ninth
// clock); an address no device has is not acknowledged and the transfer is over. In a write the
// first byte sets the device's byte pointer and the following ones are stored from it (bytes the
// device does not let software write are acknowledged and dropped); in a read the device sends
// bytes from its pointer on until the master answers a byte with no acknowledge. Devices never
// stretch the clock. Not modelled: bus arbitration, 10-bit addresses, clock stretching, timing
// limits of the lines (any half-period is accepted).
#pragma once

#include <array>
#include <cstdint>
#include <map>

namespace sim::dev::tenx {

// A device with 256 byte registers behind one bus address. Devices with another register
// scheme (16-bit registers, framed transfers) override the three transfer steps.
class I2cByteDevice {
  public:
    I2cByteDevice() { writable_.fill(false); }
    virtual ~I2cByteDevice() = default;
    std::array<uint8_t, 256>& bytes() { return bytes_; }
    const std::array<uint8_t, 256>& bytes() const { return bytes_; }
    void SetWritable(uint8_t first, uint8_t last);
    bool Writable(uint8_t offset) const { return writable_[offset]; }

    // The first byte a master writes after the address; the bytes it writes after that; the
    // bytes it reads.
    virtual void SetPointer(uint8_t offset) { pointer_ = offset; }
    virtual uint8_t ReadNext() { return bytes_[pointer_++]; }
    virtual void WriteNext(uint8_t value);

  private:
    std::array<uint8_t, 256> bytes_{};
    std::array<bool, 256> writable_{};
    uint8_t pointer_ = 0;
};

class I2cBitBus {
  public:
    // Devices by their 8-bit address (bit 0 is ignored). Null detaches.
    void Attach(uint8_t address, I2cByteDevice* device);

    // The master's line levels after a register write (true = released / high).
    void Drive(bool clock, bool data);
    bool Clock() const { return clock_; }
    bool Data() const { return masterData_ && deviceData_; }

    struct Stats {
        uint64_t starts = 0;
        uint64_t addressNacks = 0;  // address bytes no device answered
        uint64_t bytesRead = 0;
        uint64_t bytesWritten = 0;
    };
    const Stats& stats() const { return stats_; }
    // Address bytes sent for a device (8-bit address, read or write), answered or not.
    uint64_t AddressCount(uint8_t address) const {
        auto it = addressCounts_.find(address & 0xFE);
        return it == addressCounts_.end() ? 0 : it->second;
    }

  private:
    enum class State { kIdle, kAddress, kAddressAck, kWrite, kWriteAck, kRead, kReadAck };
    void SetData(bool level);
    void SetClock(bool level);
    void Rising();
    void Falling();

    std::map<uint8_t, I2cByteDevice*> devices_;
    bool clock_ = true;
    bool masterData_ = true;
    bool deviceData_ = true;
    State state_ = State::kIdle;
    I2cByteDevice* selected_ = nullptr;
    bool reading_ = false;
    bool pointerSet_ = false;
    bool masterAck_ = false;
    int bits_ = 0;
    uint8_t shift_ = 0;
    uint8_t outByte_ = 0xFF;
    Stats stats_;
    std::map<uint8_t, uint64_t> addressCounts_;
};

}  // namespace sim::dev::tenx
