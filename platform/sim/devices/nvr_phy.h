// An external clause-45 PHY whose firmware lives in a serial flash behind it, reached by the
// host through the PHY's NVR interface in device 30 (phy.h: buses and the firmware image).
//
// Device 1 (PMA/PMD)
//   0x0000  control: bit 15 PHY reset: every register below goes back to its reset value, an
//           NVR command in progress is abandoned (the flash deselected), and the processor
//           restarts and loads its firmware; the bit reads 1 until that is done (reset time,
//           250 ms by default). Other bits read 0x2040.
//   0x0002, 0x0003  PHY identifier, high and low halves
// Device 30 (reset values in brackets)
//   0x0000  standard control: writing bit 15 is a soft reset: the processor restarts (and loads
//           its firmware unless it is stalled, see 0xC001), and with 0xC006 bit 14 set the NVR
//           interface is reset as well (a command in progress abandoned, the flash deselected).
//           Reads 0: the reset is done by the time the next access arrives.
//   0x0020  firmware version: the loaded image's version while the processor runs it; 0 while
//           the processor is stalled or loading, or when the image failed its checks
//   0x0100  NVR control [0]: bits 7..0 SPI opcode; bit 8 read in progress (read-only); bit 10
//           keep the flash selected after this command; bit 13 stored; bit 14 the command writes
//           (data registers to flash); bit 15 written 1 starts a command and reads 1 until it is
//           done (writing with bit 15 clear only stores the bits)
//   0x0102, 0x0103  flash address bits 31..16 and 15..0 [0]
//   0x0104, 0x0105  data: 0x0105 bits 7..0 byte 0, 15..8 byte 1; 0x0104 bits 7..0 byte 2,
//           15..8 byte 3 [0]
//   0xC001  global control 2 [0x0040]: bit 0 stalls the processor; bit 15 (self-clearing)
//           restarts it: it loads its firmware as soon as it runs (at once when not stalled,
//           else when bit 0 clears); clearing bit 0 without a restart resumes the processor
//           with what it had loaded
//   0xC006  NVR global reset control [0]: bit 14 makes a soft reset reset the NVR interface
//   0xC450  NVR configuration 1 [0]: bits 10..8 data bytes (0..4; more count as 4), bits 6..4
//           dummy bytes, bits 1..0 address bytes of the next commands
//   0xC451  provisioning 2 [0], stored
//   0xC452  provisioning 3 [0]: bits 1..0 = 3 give the NVR interface to the host; otherwise a
//           command finishes at once without reaching the flash (counted as unowned)
// Registers not listed read 0 and ignore writes; other devices float.
//
// A command (0x0100 written with bit 15): unless the previous command kept the flash selected,
// the PHY selects it and sends the opcode, the address bytes (the low bytes of the address,
// most significant first) and the dummy bytes (0x00); then it sends the data bytes (write) or
// clocks them in (read: the data registers then hold them, unused bytes 0); then it deselects
// the flash unless bit 10 asks to keep it selected. A command with address bytes, or one that
// continues a selected flash, advances the address registers by its data bytes. Busy (bit 15,
// and bit 8 for reads) lasts 2 us plus 0.32 us per byte; a command written while busy is
// ignored. The flash sees exactly these bytes: an opcode the part does not know does nothing.
//
// Firmware: at power-up the processor runs the image found in the flash; it reloads it on a
// restart as above, taking 50 ms, or at a PHY reset. A reload reads the flash through its read
// command (0x03), so a busy or unpowered part gives an image that fails.
//
// Faults: the flash part's (faults.h), interface-busy (bits 15 and 8 read 1 from then on and
// commands are ignored), refuse-command (commands finish at once without reaching the flash).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sim/devices/dataflash.h"
#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/phy.h"
#include "platform/sim/devices/spi_flash.h"

namespace sim::dev {

namespace nvr {
constexpr uint8_t kPmaDevice = 1;
constexpr uint8_t kNvrDevice = 30;
constexpr uint16_t kPmaControl = 0x0000;
constexpr uint16_t kPhyId1 = 0x0002;
constexpr uint16_t kPhyId2 = 0x0003;
constexpr uint16_t kStdControl = 0x0000;
constexpr uint16_t kFirmwareVersion = 0x0020;
constexpr uint16_t kControl = 0x0100;
constexpr uint16_t kAddressHigh = 0x0102;
constexpr uint16_t kAddressLow = 0x0103;
constexpr uint16_t kDataHigh = 0x0104;
constexpr uint16_t kDataLow = 0x0105;
constexpr uint16_t kGlobalControl2 = 0xC001;
constexpr uint16_t kGlobalResetControl = 0xC006;
constexpr uint16_t kConfig1 = 0xC450;
constexpr uint16_t kProvisioning2 = 0xC451;
constexpr uint16_t kProvisioning3 = 0xC452;

constexpr uint16_t kStart = 0x8000;
constexpr uint16_t kWrite = 0x4000;
constexpr uint16_t kBit13 = 0x2000;
constexpr uint16_t kKeepSelected = 0x0400;
constexpr uint16_t kReadInProgress = 0x0100;
constexpr uint16_t kStall = 0x0001;
constexpr uint16_t kRestart = 0x8000;
constexpr uint16_t kNvrResetOnSoftReset = 0x4000;
constexpr uint16_t kGlobalControl2Reset = 0x0040;
constexpr uint16_t kPmaControlValue = 0x2040;

constexpr uint64_t kCommandNs = 2000;
constexpr uint64_t kByteNs = 320;
constexpr uint64_t kFirmwareLoadNs = 50'000'000;
constexpr uint32_t kDefaultResetMs = 250;
constexpr uint32_t kDefaultPhyId = 0x7A5C3E01;
}  // namespace nvr

class NvrPhy : public MdioPhy {
  public:
    // The PHY with one of its flash parts (exactly one non-null).
    NvrPhy(std::unique_ptr<SpiFlash> flash, std::unique_ptr<DataFlash> dataflash, uint32_t phyId,
           uint32_t resetMs);

    bool Read45(uint8_t device, uint16_t reg, uint16_t* value) override;
    bool Write45(uint8_t device, uint16_t reg, uint16_t value) override;

    SpiTarget& target() { return flash_ ? static_cast<SpiTarget&>(*flash_) : *dataflash_; }
    SpiFlash* flash() { return flash_.get(); }
    DataFlash* dataflash() { return dataflash_.get(); }
    PartFaults& partFaults() { return flash_ ? flash_->faults() : dataflash_->faults(); }
    InterfaceFaults& interfaceFaults() { return faults_; }

    bool stalled() const { return (globalControl2_ & nvr::kStall) != 0; }
    bool firmwareValid() const { return firmwareValid_; }
    uint16_t FirmwareVersion() const;  // what 0x0020 reads now

    struct Stats {
        uint64_t commands = 0;          // commands that reached the flash
        uint64_t ignoredWhileBusy = 0;  // commands written while one was running
        uint64_t unowned = 0;           // commands while the host did not hold the interface
        uint64_t whileRunning = 0;      // commands that reached the flash while the processor ran
        uint64_t loads = 0;             // firmware loads
    };
    const Stats& stats() const { return stats_; }

  private:
    bool CommandBusy() const;
    void Command(uint16_t value);
    void Transfer(uint8_t byte);
    void Deselect();
    void ResetRegisters();
    void Restart();
    void Load(uint64_t doneNs);
    size_t FlashSize() const { return flash_ ? flash_->size() : dataflash_->size(); }

    std::unique_ptr<SpiFlash> flash_;
    std::unique_ptr<DataFlash> dataflash_;
    uint32_t phyId_;
    uint64_t resetNs_;
    InterfaceFaults faults_;
    Stats stats_;

    uint16_t control_ = 0;
    uint32_t address_ = 0;
    uint16_t dataHigh_ = 0, dataLow_ = 0;
    uint16_t globalControl2_ = nvr::kGlobalControl2Reset;
    uint16_t globalReset_ = 0;
    uint16_t config1_ = 0;
    uint16_t provisioning2_ = 0, provisioning3_ = 0;

    bool selected_ = false;
    uint64_t commandUntilNs_ = 0;
    bool commandRead_ = false;
    uint64_t pmaResetUntilNs_ = 0;

    bool restartPending_ = false;
    bool firmwareValid_ = false;
    uint16_t firmwareVersion_ = 0;
    uint64_t loadDoneNs_ = 0;
};

}  // namespace sim::dev
