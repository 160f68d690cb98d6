// The iWARP cluster adapter's PHY: MDIO frames decoded against the clause-45 and clause-22
// register files, with the firmware's boot time, heartbeat and loopback as wrp_phy.h gives them.
#include "platform/sim/devices/wrp/wrp_phy.h"

namespace sim::dev::wrp {

namespace {

// Virtual time is counted in nanoseconds, so this is the number of nanoseconds in a millisecond.
constexpr uint64_t kMs = 1000 * 1000;
constexpr uint64_t kFirmwareBootNs = 500 * kMs;
constexpr uint16_t kStatusRunning = 0x70;
constexpr uint16_t kFloating = 0xFFFF;

// The device sits above the 16 register bits, so two device and register pairs cannot collide:
// device 3, register 0xD7FD gives 0x3D7FD. It is constexpr so that Read45 can use it in case
// labels.
constexpr uint32_t Key(uint8_t device, uint16_t reg) {
    return uint32_t{device} << 16 | reg;
}

}  // namespace

void WrpPhy::Configure(const Config& config) {
    config_ = config;
    registers45_.clear();
    addressLatch_.clear();
    for (uint16_t& r : registers22_) r = 0;
    registers22_[0] = 0x1140;
    // RunsFirmware() reads config_, so config_ has to be assigned first. A start time of 0 makes
    // the firmware run from the beginning of virtual time without counting in starts_.
    firmwareFromNs_ = config.firmwareRunning && RunsFirmware() ? 0 : kNever;
}

bool WrpPhy::RunsFirmware() const {
    const uint32_t t = config_.type;
    return t == 3 || t == 4 || t == 8 || t == 9 || t == 10;
}

bool WrpPhy::FirmwareRunning(uint64_t nowNs) const {
    // With noFirmware set, StartFirmware still counts the start and sets a time, but the firmware
    // never shows as running.
    return RunsFirmware() && !config_.noFirmware && firmwareFromNs_ != kNever &&
           nowNs >= firmwareFromNs_;
}

// The same bit, 0x4000, selects loopback in either register file. A clause-45 register that was
// never written counts as loopback off.
bool WrpPhy::Loopback() const {
    if (Clause22()) return (registers22_[0] & 0x4000) != 0;
    const auto it = registers45_.find(Key(4, 0xC000));
    return it != registers45_.end() && (it->second & 0x4000) != 0;
}

bool WrpPhy::LinkUp(uint64_t nowNs) const {
    if (!config_.link && !Loopback()) return false;
    return !RunsFirmware() || FirmwareRunning(nowNs);
}

// Gives the stored value only: the identifiers, heartbeat and link state that Read45 computes do
// not appear here. An unwritten register reads 0, and find() keeps the lookup from adding an
// entry.
uint16_t WrpPhy::Register45(uint8_t device, uint16_t reg) const {
    const auto it = registers45_.find(Key(device, reg));
    return it == registers45_.end() ? 0 : it->second;
}

void WrpPhy::StartFirmware(uint64_t nowNs) {
    ++starts_;
    // A start at 2000 ms makes the firmware run from 2500 ms, and at 2750 ms the heartbeat reads
    // 250. Starting it again while it runs stops it until the new boot time has passed.
    firmwareFromNs_ = nowNs + kFirmwareBootNs;
}

uint16_t WrpPhy::Read45(uint8_t device, uint16_t reg, uint64_t nowNs) const {
    const bool running = FirmwareRunning(nowNs);
    // The registers listed here are computed on each read and hide whatever Write45 stored under
    // the same key. The heartbeat keeps the low 16 bits of the elapsed milliseconds, so it wraps
    // to 0 after 65,535.
    switch (Key(device, reg)) {
        case Key(1, 0x0002):
            return static_cast<uint16_t>(config_.id >> 16);
        case Key(1, 0x0003):
            return static_cast<uint16_t>(config_.id);
        case Key(3, 0xD7EE):
            return running ? static_cast<uint16_t>((nowNs - firmwareFromNs_) / kMs) : 0;
        case Key(3, 0xD7FD):
            return running ? kStatusRunning : 0;
        case Key(3, 0x0021):
            return LinkUp(nowNs) ? 0x8000 : 0;
        case Key(7, 0x0030):
            return LinkUp(nowNs) ? 0x19 : 0;
        default:
            return Register45(device, reg);
    }
}

void WrpPhy::Write45(uint8_t device, uint16_t reg, uint16_t value, uint64_t nowNs) {
    // The old value must be fetched before the store below, because the firmware starts on a
    // change of value: 0 to 2 in 1.C300, or 0xC0 to 0x40 in 3.E854. Writing the same value again
    // starts nothing.
    const uint16_t before = Register45(device, reg);
    if (Key(device, reg) == Key(1, 0x0000) && (value & 0x8000) != 0) {
        // A PHY reset: the registers go back to their defaults and the firmware stops.
        registers45_.clear();
        // Returning without storing the value makes the reset bit read back as 0, so the reset
        // looks finished at once. Loopback ends too, since its register was cleared.
        firmwareFromNs_ = kNever;
        return;
    }
    registers45_[Key(device, reg)] = value;
    if (Key(device, reg) == Key(1, 0xC300) && value == 2 && before == 0) StartFirmware(nowNs);
    if (Key(device, reg) == Key(3, 0xE854) && value == 0x40 && before == 0xC0) StartFirmware(nowNs);
}

uint16_t WrpPhy::Read22(uint8_t reg) const {
    switch (reg) {
        case 1:
            // Reads 0x796D with a partner on the cable and 0x7969 without one.
            return static_cast<uint16_t>(0x7949 | 0x20 | (config_.link ? 0x4 : 0));
        case 2:
            return static_cast<uint16_t>(config_.id >> 16);
        case 3:
            return static_cast<uint16_t>(config_.id);
        default:
            return registers22_[reg & 31];
    }
}

void WrpPhy::Write22(uint8_t reg, uint16_t value) {
    if (reg == 0 && (value & 0x8000) != 0) {
        for (uint16_t& r : registers22_) r = 0;
        // The default has bit 15 clear, so a host polling the reset bit sees the reset done on its
        // next read.
        registers22_[0] = 0x1140;
        return;
    }
    registers22_[reg & 31] = value;
}

uint32_t WrpPhy::Frame(uint32_t frame, uint64_t nowNs) {
    const uint32_t start = frame >> 30;
    const uint32_t op = (frame >> 28) & 3;
    const uint32_t address = (frame >> 23) & 0x1F;
    // This field is the register number in a clause-22 frame and the device number in a clause-45
    // frame. For a PHY at address 0, 0x000CD7FD latches register 0xD7FD of device 3; 0x300C0000
    // then reads it and gives 0x300C0070 while the firmware runs.
    const uint8_t field = static_cast<uint8_t>((frame >> 18) & 0x1F);
    const uint16_t data = static_cast<uint16_t>(frame);
    const uint32_t upper = frame & 0xFFFF0000u;
    const bool mine = address == config_.address;
    if (start == 1) {
        // A frame for another address or of the other clause gets no answer: reads return all ones
        // in the data half, and other operations change nothing and echo the frame.
        if (!mine || !Clause22()) return op == 2 ? upper | kFloating : frame;
        if (op == 1) Write22(field, data);
        return op == 2 ? upper | Read22(field) : frame;
    }
    if (start != 0) return frame;
    if (!mine || Clause22()) return op >= 2 ? upper | kFloating : frame;
    // Each device keeps its own latch, so addressing one does not disturb another. A device that
    // was never addressed starts at register 0.
    uint16_t& latch = addressLatch_[field];
    switch (op) {
        case 0:
            latch = data;
            return frame;
        case 1:
            Write45(field, latch, data, nowNs);
            return frame;
        case 2: {  // read, then the address moves on
            const uint16_t value = Read45(field, latch, nowNs);
            ++latch;
            return upper | value;
        }
        default:
            // The latch stays put here, so a host can poll one register, such as the heartbeat,
            // without sending its address again.
            return upper | Read45(field, latch, nowNs);
    }
}

}  // namespace sim::dev::wrp
