// An external PHY that loads its firmware from a 64 KiB EEPROM behind it, reached by the host
// through EEPROM command registers in the PHY's own 16-bit register space (phy.h: buses and the
// firmware image). The same registers answer over MDIO (clause 45, device 0, register = the
// register number; other devices float) and over I2C (combined 16-bit register accesses).
//
//   0x0000  chip id 0x03E5 (read-only)
//   0x000D  writing 0xDEAD reloads the firmware from the EEPROM (100 ms, during which the
//           firmware version reads 0); reads 0, other values are ignored
//   0x0011  stored [0]
//   0x0014  stored [0]
//   0x0022  firmware version: the image's version once it is loaded; 0 while loading and when
//           the image failed its checks
//   0x5005  EEPROM command: writing 1 reads the byte at 0x5007 into 0x5008, 2 writes the low
//           byte of 0x5009 to the byte at 0x5007; other values are ignored. Reads the last
//           command
//   0x5006  EEPROM status: bit 0 set when the last command is done [1]; a command starts by
//           clearing it. A read takes 100 us; a write 100 us and the EEPROM's 5 ms write cycle
//   0x5007  EEPROM byte address (16 bits)
//   0x5008  read data (low byte; read-only), valid once bit 0 of 0x5006 is set
//   0x5009  write data (low byte)
// Registers not listed read 0 and ignore writes. A command written before the last one is done
// is ignored (counted).
//
// Firmware: the image at EEPROM offset 0 is loaded at power-up and at every reload.
//
// Faults (memory "phy_eeprom"): stuck-busy (the next write cycle never ends: the command never
// shows done), refuse-write-enable (the EEPROM is write-protected: writes finish and change
// nothing), program-no-effect, power-cut=<n> (writes count; the cut one stores only the low four
// bits of its byte, and from then on the EEPROM reads 0xFF and takes no write), interface-busy
// (no command shows done any more), refuse-command (commands finish at once and do nothing).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/persistent_memory.h"
#include "platform/sim/devices/phy.h"

namespace sim::dev {

namespace eephy {
constexpr uint32_t kEepromBytes = 65536;
constexpr uint16_t kChipId = 0x0000;
constexpr uint16_t kChipIdValue = 0x03E5;
constexpr uint16_t kReload = 0x000D;
constexpr uint16_t kReloadMagic = 0xDEAD;
constexpr uint16_t kImageWrite = 0x0011;
constexpr uint16_t kImageDone = 0x0014;
constexpr uint16_t kFirmwareVersion = 0x0022;
constexpr uint16_t kCommand = 0x5005;
constexpr uint16_t kStatus = 0x5006;
constexpr uint16_t kAddress = 0x5007;
constexpr uint16_t kReadData = 0x5008;
constexpr uint16_t kWriteData = 0x5009;
constexpr uint16_t kCommandRead = 1;
constexpr uint16_t kCommandWrite = 2;
constexpr uint16_t kDone = 0x0001;
constexpr uint64_t kTransferNs = 100'000;
constexpr uint64_t kWriteCycleNs = 5'000'000;
constexpr uint64_t kReloadNs = 100'000'000;
constexpr uint8_t kDefaultI2cAddress = 0xBE;
}  // namespace eephy

class EepromPhy : public MdioPhy, public I2cRegisterTarget {
  public:
    static std::unique_ptr<EepromPhy> Open(const std::string& path, std::string* error);
    explicit EepromPhy(std::unique_ptr<PersistentMemory> memory);

    bool Read45(uint8_t device, uint16_t reg, uint16_t* value) override;
    bool Write45(uint8_t device, uint16_t reg, uint16_t value) override;
    uint16_t ReadRegister(uint16_t reg) override;
    void WriteRegister(uint16_t reg, uint16_t value) override;

    const uint8_t* data() const { return memory_->data(); }
    PartFaults& partFaults() { return partFaults_; }
    InterfaceFaults& interfaceFaults() { return faults_; }
    bool firmwareValid() const { return firmwareValid_; }

    struct Stats {
        uint64_t reads = 0;
        uint64_t writes = 0;            // writes that reached the EEPROM
        uint64_t ignoredWhileBusy = 0;  // commands written before the last one was done
        uint64_t reloads = 0;
        uint64_t register11Writes = 0;  // writes of 0x0011
    };
    const Stats& stats() const { return stats_; }

  private:
    bool Done() const;
    void Command(uint16_t value);
    void Load(uint64_t doneNs);

    std::unique_ptr<PersistentMemory> memory_;
    PartFaults partFaults_;
    InterfaceFaults faults_;
    Stats stats_;

    uint16_t command_ = 0;
    uint16_t address_ = 0;
    uint16_t readData_ = 0;
    uint16_t pendingRead_ = 0;
    bool readPending_ = false;
    uint16_t writeData_ = 0;
    uint16_t reg11_ = 0, reg14_ = 0;
    uint64_t doneAtNs_ = 0;

    bool firmwareValid_ = false;
    uint16_t firmwareVersion_ = 0;
    uint64_t loadDoneNs_ = 0;
};

}  // namespace sim::dev
