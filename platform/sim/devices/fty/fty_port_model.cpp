// The port side of the 40 GbE model: the I2C engine of each MDIO port with the memories of the
// plugged module behind it, the MAC's link-status and frame-size registers, and register bits
// that a faulty part cannot set (the register self-test's fault).
//
// What it models: a word transfer of the engine (command and data register 0x881E0 + 4 x port:
// data bits 0-15, byte address bits 16-23, device address bits 1-3 in bits 24-26, bit 27 read,
// bit 29 ready, bit 31 error) that takes 120 us; a device that does not answer ends the
// transfer with the error bit; while the port's I2C parameter register 0x881AC + 4 x port
// selects bit-banged access (bit 8) the engine does not run. Each MDIO port carries a module
// with its ID memory at 0xA0 and its diagnostics at 0xA2 (256 bytes each; SFF-8472 style ID
// bytes); the Kelvane parts add their PHY-ID NVM at 0xA8 on MDIO port 1. None is kept across a
// power cycle. The Kelvane sideband: a command written to 0xBE708 selects a register of a
// destination block (0-6; 7 ends with the error bits) and loads its value into 0xBE70C; a write
// of 0xBE70C after it stores the register. Accesses are never busy. The MAC-PHY indirect space
// (the pattern generator and lane registers of the IEEE test modes): 0xA4038 takes an address
// and loads that register into 0xA403C, a write of 0xA403C stores it (0 until written).
//
// What it does not model: the bit-banged lines themselves, clock stretching, or modules being
// pulled and plugged.
//
// machine.json params: "stuck_bits": {"0x38000": "0x1", ...} register bits that always read 0.
// Every external PHY has a temperature alarm (device 31): 0xF707 holds the temperature (low byte)
// and the alarm threshold (high byte), both + 75 (25 and 50 degrees at power-on); bit 6 of 0xF705
// latches when the temperature goes above the threshold and clears when read (it is not stored).
// With "phy_temperature_alarm": false it never rises.
#include <cstring>
#include <limits>
#include <string>

#include "platform/sim/clock.h"
#include "platform/sim/devices/fty/fty_model.h"
#include "platform/sim/devices/model_params.h"

namespace sim::dev {

namespace {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kRegI2cParameters = 0x881AC;
constexpr uint32_t kRegI2cCommand = 0x881E0;
constexpr uint32_t kI2cBitBang = 0x100;
constexpr uint32_t kI2cRead = 0x08000000;
constexpr uint32_t kI2cReady = 0x20000000;
constexpr uint32_t kI2cError = 0x80000000;
constexpr uint64_t kI2cWordNs = 120'000;
constexpr uint32_t kRegLinkStatus = 0x1E2420;
constexpr uint32_t kRegMaxFrame = 0x1E2140;  // bits 16-31: the largest frame the MAC takes
constexpr uint32_t kRegSideband = 0xBE708;   // bits 0-15 register, 16 port, 28-30 destination
constexpr uint32_t kRegSidebandData = 0xBE70C;
constexpr uint32_t kSidebandStatus = 0x800C0000;  // busy and the error bits
constexpr uint32_t kRegIndirectAddress = 0xA4038;
constexpr uint32_t kRegIndirectData = 0xA403C;

uint32_t Key(uint32_t port, uint8_t device) {
    return port << 8 | device;
}

std::vector<uint8_t> ModuleId() {
    std::vector<uint8_t> id(256, 0);
    id[0] = 0x03;  // SFP or SFP+
    id[1] = 0x04;
    id[2] = 0x07;  // LC connector
    id[3] = 0x10;  // 10GBASE-SR
    const char vendor[] = "KORVASH OPTICS  ";
    const char part[] = "KV-SR10-SIM     ";
    std::memcpy(&id[20], vendor, 16);
    std::memcpy(&id[40], part, 16);
    id[92] = 0x68;  // diagnostics implemented
    return id;
}

}  // namespace

bool FtyAdapter::ConfigurePort(const nlohmann::json& params, std::string* error) {
    for (uint32_t port = 0; port < fty::kMdioPortCount; ++port) {
        i2cDevices_[Key(port, 0xA0)] = ModuleId();
        std::vector<uint8_t> diagnostics(256, 0);
        diagnostics[96] = 35;  // 35 degrees
        i2cDevices_[Key(port, 0xA2)] = diagnostics;
    }
    if (kelvane_) i2cDevices_[Key(1, 0xA8)] = std::vector<uint8_t>(256, 0xFF);  // PHY-ID NVM
    uint64_t bad = 0;
    if (!OptionalNumber(params, "bitbang_bad_reads", 0xFFFF, &bad, "fty-40g", error)) return false;
    bitBang_.badReads = static_cast<uint32_t>(bad);
    if (params.contains("phy_temperature_alarm")) {
        if (!params["phy_temperature_alarm"].is_boolean()) {
            *error = "fty-40g: params.phy_temperature_alarm must be true or false";
            return false;
        }
        phyAlarmWorks_ = params["phy_temperature_alarm"].get<bool>();
    }
    return ParseStuckBits(params, 0xFFFFFF, &stuckBits_, "fty-40g", error);
}

bool FtyAdapter::PhyTemperatureAlarm(ExternalPhy& phy, bool write, uint16_t value, uint16_t* read) {
    constexpr uint32_t kConfiguration = 31u << 16 | 0xF705, kTemperature = 31u << 16 | 0xF707;
    constexpr uint16_t kAlarm = 0x40;
    const uint16_t reading = vorn_ ? vornPhy_.temperature : phy.c45[kTemperature];
    const bool hot = (reading & 0xFF) > (reading >> 8);
    if (hot && !phy.hot && phyAlarmWorks_) phy.alarm = true;
    phy.hot = hot;
    if (write) {
        phy.c45[kConfiguration] = static_cast<uint16_t>(value & ~kAlarm);
    } else {
        *read = static_cast<uint16_t>(phy.c45[kConfiguration] | (phy.alarm ? kAlarm : 0));
        phy.alarm = false;
    }
    return true;
}

void FtyAdapter::AddPortRegisters() {
    AddQueueEngineRegisters();
    AddVfRegisters();
    AddWakeUpRegisters();
    regs_.Add(
        {.offset = kRegI2cParameters,
         .name = "I2C_PARAMETERS",
         .onRead = [this](uint32_t stored) { return BitBangRead(stored); },
         .onWrite = [this](const RegisterWrite&, uint32_t* stored) { BitBangLines(*stored); }});
    // The queue registers come first (AddRegisters).
    if (!IsSendQueueRegister(kRegI2cParameters) && kRegI2cParameters + 4 <= fty::kBar0Size &&
        kRegI2cParameters < fty::kFlashWindowOffset) {
        keptLines_ = regs_.Keep(kRegI2cParameters);
        keptLinesOffset_ = kRegI2cParameters;
    }
    for (uint32_t p = 0; p < fty::kMdioPortCount; ++p) {
        regs_.Add({.offset = kRegI2cCommand + 4 * p,
                   .name = "I2C_COMMAND",
                   .onRead =
                       [this, p](uint32_t stored) {
                           if (Clock::NowNs() < i2c_[p].doneNs) return stored & ~kI2cReady;
                           return i2c_[p].result;
                       },
                   .onWrite = [this, p](const RegisterWrite&,
                                        uint32_t* stored) { I2cCommand(p, *stored); }});
    }
    regs_.Add({.offset = kRegSideband,
               .name = "SIDEBAND_CONTROL",
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
                   sidebandCommand_ = *stored & ~kSidebandStatus;
                   // Destination 7 names no block: the access ends with its error bits.
                   *stored = sidebandCommand_ | ((sidebandCommand_ >> 28 & 7) == 7 ? 0xC0000u : 0u);
                   regs_.Set(kRegSidebandData, sideband_[sidebandCommand_ & 0x7001FFFF]);
               }});
    regs_.Add({.offset = kRegSidebandData,
               .name = "SIDEBAND_DATA",
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
                   sideband_[sidebandCommand_ & 0x7001FFFF] = *stored;
               }});
    // The MAC-PHY indirect space (the pattern generator and the lane registers): an address
    // write loads the data register with that register, a data write stores it.
    regs_.Add({.offset = kRegIndirectAddress,
               .name = "INDIRECT_ADDRESS",
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
                   regs_.Set(kRegIndirectData, indirect_[*stored]);
               }});
    regs_.Add({.offset = kRegIndirectData,
               .name = "INDIRECT_DATA",
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
                   indirect_[regs_.Get(kRegIndirectAddress)] = *stored;
               }});
    regs_.Add(
        {.offset = kRegMaxFrame, .name = "MAX_FRAME", .readOnly = ~0u, .onRead = [this](uint32_t) {
             return uint32_t{maxFrame_} << 16;
         }});
    regs_.Add({.offset = kRegLinkStatus,
               .name = "LINK_STATUS",
               .readOnly = ~0u,
               .onRead = [this](uint32_t) {
                   uint32_t code = 2;
                   switch (fty::LinkSpeedOfPhyType(phyType_)) {
                       case fty::kLinkSpeed40gb:
                           code = 3;
                           break;
                       case fty::kLinkSpeed20gb:
                           code = 4;
                           break;
                       case fty::kLinkSpeed1gb:
                           code = 1;
                           break;
                       default:
                           break;
                   }
                   return (LinkUp() ? 0x40000000u : 0u) | code << 27;
               }});
}

void FtyAdapter::I2cCommand(uint32_t port, uint32_t value) {
    I2cEngine& e = i2c_[port];
    if ((RegRead(kRegI2cParameters + 4 * port) & kI2cBitBang) != 0) {
        e.doneNs = kNever;  // the lines are driven by hand: the engine stays out
        return;
    }
    e.doneNs = Clock::NowNs() + kI2cWordNs;
    const uint8_t device = static_cast<uint8_t>(0xA0 | ((value >> 24) & 7) << 1);
    const uint32_t address = (value >> 16) & 0xFF;
    e.result = (value & 0x0FFF0000) | kI2cReady;
    auto it = i2cDevices_.find(Key(port, device));
    if (it == i2cDevices_.end()) {
        e.result |= kI2cError;  // nobody acknowledged the address
        return;
    }
    std::vector<uint8_t>& memory = it->second;
    const uint32_t next = (address + 1) & 0xFF;
    if ((value & kI2cRead) != 0) {
        e.result |= memory[address] | uint32_t{memory[next]} << 8;
    } else {
        memory[address] = static_cast<uint8_t>(value);
        memory[next] = static_cast<uint8_t>(value >> 8);
        e.result |= value & 0xFFFF;
    }
}

bool FtyAdapter::MarlStatus(const ExternalPhy& phy, uint32_t device, uint32_t reg, uint16_t* read) {
    auto stored = [&](uint32_t d, uint32_t r) -> uint16_t {
        auto it = phy.c45.find(d << 16 | r);
        return it == phy.c45.end() ? 0 : it->second;
    };
    const bool external = (stored(1, 0xE400) & 0x8000) != 0;
    const bool internal = (stored(4, 0xC444) & 0x0800) != 0;
    if (device == 4 && reg == 0xE812) {
        *read = external || internal ? 0x3310 : 0x0000;
        return true;
    }
    if (device == 7 && reg == 1) {
        *read = external ? 0x0024 : 0x0000;
        return true;
    }
    return false;
}

std::vector<uint8_t>* FtyAdapter::I2cDevice(uint32_t mdioPort, uint8_t deviceAddress) {
    std::lock_guard<ModelLock> lock(mutex_);
    auto it = i2cDevices_.find(Key(mdioPort, deviceAddress));
    return it == i2cDevices_.end() ? nullptr : &it->second;
}

uint32_t FtyAdapter::IndirectRegister(uint32_t address) {
    std::lock_guard<ModelLock> lock(mutex_);
    auto it = indirect_.find(address);
    return it == indirect_.end() ? 0 : it->second;
}

void FtyAdapter::SetRegister(uint32_t offset, uint32_t value) {
    std::lock_guard<ModelLock> lock(mutex_);
    if (regs_.Has(offset & ~3u))
        regs_.Set(offset & ~3u, value);
    else
        plain_[offset & ~3u] = value;
}

}  // namespace sim::dev
