// The device on the bit-banged I2C lines of the 40 GbE model: MDIO port 0's I2C parameter
// register drives the two lines by hand while its bit 8 is set (bit 9 the clock, bit 10 the data
// value and bit 11 releasing the data line; bits 12 and 14 read the data and clock lines back).
// On them sits a register device at 8-bit address 0x24 with 16-bit registers at 15-bit offsets
// and a checksum both ways.
//
// What it models: start and stop conditions, bits taken on the clock's rising edge, the device's
// acknowledge of every byte addressed to it, and the device's replies: for a read (offset high
// byte bit 0 set) the register's high and low byte and their checksum, or the failure word
// 0xBADA with checksum 0xBD when the request's checksum was wrong; for a write the status byte
// 0xFF, or 0x00 when the checksum was wrong (nothing written). The checksum is the complement of
// the end-around-carry sum of the bytes after the address.
//
// On the board with an external PHY EEPROM the PHY answers beside it, at its own address 0xBE,
// with the same transfers: its registers are the EEPROM PHY's (eeprom_phy.h).
//
// What it does not model: clock stretching, arbitration, timing limits, or other devices.
//
// machine.json params: "bitbang_bad_reads": n  the first n reads answer the failure word.
#include "platform/sim/devices/fty/fty_device_ids.h"
#include "platform/sim/devices/fty/fty_model.h"

namespace sim::dev {

namespace {

constexpr uint32_t kBitBang = 0x100;
constexpr uint32_t kClock = 0x200;
constexpr uint32_t kData = 0x400;
constexpr uint32_t kDataReleased = 0x800;
constexpr uint32_t kDataIn = 0x1000;
constexpr uint32_t kClockIn = 0x4000;
constexpr uint8_t kAddress = 0x24;

uint8_t Sum(const std::vector<uint8_t>& bytes, size_t count) {
    uint32_t s = 0;
    for (size_t i = 0; i < count; ++i) {
        s += bytes[i];
        s = (s + (s >> 8)) & 0xFF;
    }
    return static_cast<uint8_t>(~s);
}

}  // namespace

uint32_t FtyAdapter::BitBangRead(uint32_t stored) {
    const BitBangDevice& d = bitBang_;
    const bool sda = (stored & kBitBang) == 0 || (d.sda && !d.slaveLow);
    const bool scl = (stored & kBitBang) == 0 || d.scl;
    return (stored & ~(kDataIn | kClockIn)) | (sda ? kDataIn : 0) | (scl ? kClockIn : 0);
}

void FtyAdapter::BitBangByte(uint8_t byte) {
    BitBangDevice& d = bitBang_;
    if (d.first) {
        d.first = false;
        d.toPhy = phyEeprom_ != nullptr && (byte & 0xFE) == eephy::kDefaultI2cAddress;
        d.addressed = (byte & 0xFE) == kAddress || d.toPhy;
        d.reading = (byte & 1) != 0;
        return;
    }
    if (!d.addressed || d.reading) return;
    d.received.push_back(byte);
    const std::vector<uint8_t>& r = d.received;
    const bool read = (r[0] & 1) != 0;
    if (r.size() != (read ? 3u : 5u)) return;
    const auto offset = static_cast<uint16_t>((r[0] & 0xFE) << 7 | r[1]);
    const bool sound = Sum(r, r.size() - 1) == r.back();
    d.transmit.clear();
    if (read) {
        uint16_t value = d.toPhy && sound ? phyEeprom_->ReadRegister(offset) : d.registers[offset];
        if (!sound || d.badReads > 0) {
            if (d.badReads > 0) --d.badReads;
            d.transmit = {0xBA, 0xDA, 0xBD};
            return;
        }
        const std::vector<uint8_t> reply = {static_cast<uint8_t>(value >> 8),
                                            static_cast<uint8_t>(value)};
        d.transmit = {reply[0], reply[1], Sum(reply, 2)};
    } else {
        const auto value = static_cast<uint16_t>(r[2] << 8 | r[3]);
        if (sound && d.toPhy)
            phyEeprom_->WriteRegister(offset, value);
        else if (sound)
            d.registers[offset] = value;
        d.transmit = {static_cast<uint8_t>(sound ? 0xFF : 0x00)};
    }
}

void FtyAdapter::BitBangLines(uint32_t value) {
    BitBangDevice& d = bitBang_;
    if ((value & kBitBang) == 0) {
        d.scl = d.sda = true;
        d.slaveLow = false;
        d.state = BitBangDevice::kIdle;
        return;
    }
    const bool scl = (value & kClock) != 0;
    const bool master = (value & kDataReleased) != 0 || (value & kData) != 0;
    const bool sda = master;
    const bool wasScl = d.scl;
    const bool wasSda = d.sda;
    d.scl = scl;
    d.sda = sda;
    const bool line = sda && !d.slaveLow;
    if (scl && wasScl && wasSda && !sda) {  // start (or a repeated start)
        d.state = BitBangDevice::kReceive;
        d.bits = 0;
        d.shift = 0;
        d.ackPhase = false;
        d.first = true;
        d.slaveLow = false;
        if (d.transmit.empty()) d.received.clear();
        return;
    }
    if (scl && wasScl && !wasSda && sda) {  // stop
        d.state = BitBangDevice::kIdle;
        d.slaveLow = false;
        d.received.clear();
        d.transmit.clear();
        return;
    }
    if (!wasScl && scl) {  // rising edge: a bit is taken
        if (d.state == BitBangDevice::kReceive && !d.ackPhase) {
            d.shift = static_cast<uint8_t>(d.shift << 1 | (line ? 1 : 0));
            ++d.bits;
        } else if (d.state == BitBangDevice::kTransmit && d.ackPhase) {
            d.masterAck = !line;
        }
        return;
    }
    if (wasScl && !scl) {  // falling edge: the device sets up what comes next
        if (d.state == BitBangDevice::kReceive) {
            if (!d.ackPhase && d.bits == 8) {
                BitBangByte(d.shift);
                d.ackPhase = true;
                d.slaveLow = d.addressed;  // the device acknowledges what is addressed to it
            } else if (d.ackPhase) {
                d.ackPhase = false;
                d.slaveLow = false;
                d.bits = 0;
                d.shift = 0;
                if (d.addressed && d.reading) {
                    d.state = BitBangDevice::kTransmit;
                    d.shift = d.transmit.empty() ? 0xFF : d.transmit.front();
                    if (!d.transmit.empty()) d.transmit.pop_front();
                    d.slaveLow = (d.shift & 0x80) == 0;
                }
            }
        } else if (d.state == BitBangDevice::kTransmit) {
            if (!d.ackPhase) {
                ++d.bits;
                if (d.bits == 8) {
                    d.ackPhase = true;
                    d.slaveLow = false;
                } else {
                    d.slaveLow = ((d.shift >> (7 - d.bits)) & 1) == 0;
                }
            } else {
                d.ackPhase = false;
                d.bits = 0;
                if (d.masterAck) {
                    d.shift = d.transmit.empty() ? 0xFF : d.transmit.front();
                    if (!d.transmit.empty()) d.transmit.pop_front();
                    d.slaveLow = (d.shift & 0x80) == 0;
                } else {
                    d.state = BitBangDevice::kIdle;
                    d.slaveLow = false;
                }
            }
        }
    }
}

uint16_t FtyAdapter::BitBangRegister(uint16_t offset) {
    std::lock_guard<ModelLock> lock(mutex_);
    return bitBang_.registers[offset];
}

void FtyAdapter::SetBitBangRegister(uint16_t offset, uint16_t value) {
    std::lock_guard<ModelLock> lock(mutex_);
    bitBang_.registers[offset] = value;
}

// ---- The external PHY with its EEPROM ------------------------------------------------------

bool FtyAdapter::ConfigurePhyEeprom(const ModelContext& ctx, std::string* error) {
    if (deviceId_ != fty::kDevIdPhyEeprom) return true;
    auto memory = ctx.memories.find("phy_eeprom");
    if (memory == ctx.memories.end()) {
        *error = "fty-40g " + ctx.location + ": the PHY-EEPROM board needs a \"phy_eeprom\" memory";
        return false;
    }
    phyEeprom_ = EepromPhy::Open(memory->second.path, error);
    return phyEeprom_ != nullptr;
}

bool FtyAdapter::PhyEepromFault(const Fault& f, std::string* error) {
    switch (f.kind) {
        case FaultKind::kInterfaceBusy:
        case FaultKind::kRefuseCommand:
            phyEeprom_->interfaceFaults().Apply(f.kind);
            return true;
        default:
            return phyEeprom_->partFaults().Apply(f.kind, f.count, error);
    }
}

}  // namespace sim::dev
