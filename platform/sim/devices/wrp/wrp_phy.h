// The PHY of one port of the iWARP cluster adapter model, as the adapter's MDIO control register
// reaches it: the frame decoder, the clause-45 register file with the PHY firmware's heartbeat,
// status, link and loopback registers, and the clause-22 register file of the 1 Gb/s types.
// What it answers is described in wrp_model.h.
#pragma once

#include <cstdint>
#include <map>

namespace sim::dev::wrp {

class WrpPhy {
  public:
    struct Config {
        uint32_t type = 4;
        uint32_t address = 0;
        uint32_t id = 0x0043A400;  // 1.0002 << 16 | 1.0003
        bool firmwareRunning = false;
        bool noFirmware = false;
        bool link = true;
    };
    void Configure(const Config& config);

    // One MDIO frame as written to the control register, at virtual time `nowNs`; the value
    // the control register shows once the frame is done.
    uint32_t Frame(uint32_t frame, uint64_t nowNs);

    bool Clause22() const { return config_.type == 2 || config_.type == 5; }
    bool RunsFirmware() const;
    bool FirmwareRunning(uint64_t nowNs) const;
    bool Loopback() const;
    // Link as the PHY sees it: a partner on the cable (or its own loopback), and its firmware
    // running when it has firmware.
    bool LinkUp(uint64_t nowNs) const;
    uint16_t Register45(uint8_t device, uint16_t reg) const;
    // How often the firmware was (re)started, for tests.
    uint32_t FirmwareStarts() const { return starts_; }

  private:
    uint16_t Read45(uint8_t device, uint16_t reg, uint64_t nowNs) const;
    void Write45(uint8_t device, uint16_t reg, uint16_t value, uint64_t nowNs);
    uint16_t Read22(uint8_t reg) const;
    void Write22(uint8_t reg, uint16_t value);
    void StartFirmware(uint64_t nowNs);

    Config config_;
    std::map<uint32_t, uint16_t> registers45_;  // device << 16 | register
    std::map<uint8_t, uint16_t> addressLatch_;  // per device
    uint16_t registers22_[32] = {};
    static constexpr uint64_t kNever = ~0ull;
    uint64_t firmwareFromNs_ = kNever;
    uint32_t starts_ = 0;
};

}  // namespace sim::dev::wrp
