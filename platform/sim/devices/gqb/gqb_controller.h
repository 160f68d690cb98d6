// Model "gqb-controller": a gigabit Ethernet controller of the chip maker, as its chip code sees
// it. It models the registers that code polls and writes: the device control and status
// registers, the EEPROM control register with its request/grant handshake wired to a Microwire or
// SPI EEPROM, the EEPROM read and write registers with their done bits and timing, the MDIC and
// I2CCMD management registers reaching a copper PHY (gqb_copper_phy.h) and an SFP module, the
// Tamsin and mPHY windows, flow control and the fiber/serdes configuration words, the receive
// address, multicast and VLAN tables, LED control, the statistics, the software/firmware
// semaphore with a firmware that can hold it, the software flag of the LAN-on-motherboard parts,
// the device and NVM resets with the NVM auto-read, the chip value of MAC types 26 and up
// (0x5B7C/0x5B80, read-only), and the I/O-port register window. For the
// felko family (MAC types 26 and up) also the link mode, the MDIO configuration of an external
// SGMII PHY, the software/firmware semaphore, the NVM access-error flags, the PCS link of SerDes
// ports, the bit-banged I2C bus with a thermal sensor, and per-port NVM sections
// (gqb_controller_felko.cpp). For the Sabri parts (MAC types 31 and 32) the shadow RAM with its
// commit to flash, the flash behind the software flash registers, its bit-banged lines and window,
// the firmware's authentication of a new image, the iNVM / OTP and the PHY reset workaround
// (gqb_controller_sabri.cpp, gqb_sabri_nvm.h).
//
// The manageability firmware's host interface, which may be absent, is in gqb_mng_firmware.cpp,
// the mailbox between a physical function and its virtual functions in gqb_mailbox.cpp. The
// LAN-on-motherboard parts (MAC types 19-25), whose NVM is the GbE region of the platform's SPI
// flash behind the chipset's flash sequencer, are in gqb_controller_lom.cpp; the felka and
// gravlan families' software/firmware semaphore, configuration-done bits and felke's flash-update
// cycle in gqb_controller_felka.cpp.
//
// The packet engine (rings, descriptors, loopback, counting statistics, the 1588 clock) is in
// gqb_packet_engine.h.
//
// A MAC type here is always the chip code's number of the part (gqb_mac_type: 1 dornu to 32 the
// Sabri without flash, 33 and 34 the virtual functions), never the adapter library's.
//
// The flash that felka to gravlan and felko to telva carry behind their MAC (window, bit-banged
// lines, write control, the erase through FLA and the I/O-port window) is in
// gqb_controller_flash.cpp.
//
// Interrupts: ICS sets causes in ICR (read-clear); IMS sets and IMC clears the mask; a cause set
// while masked in raises the function's interrupt, which the machine delivers as its line or MSI
// message (interrupts.h). Faults: interrupt.dead-cause=<bit> (ICS never sets that cause),
// interrupt.no-message (causes are set but never raise the interrupt).
// While the function's MSI-X is enabled, felki and felmo route ICR causes to vectors through IVAR
// (0x00E4): field k (bits 4k to 4k + 3, vector in bits 0-2, bit 3 valid) takes cause 20 + k, the
// fifth field also every cause outside 20-23; a cause without a valid field sends nothing.
// The later parts (felko on) add EICS, EIMS, EIMC, EIAC and EICR, whose unmasked causes leave
// EICR as they are sent when their EIAC bit is set. On felko, in MSI-X mode, vector v (0-9)
// signals the EICR causes of its map MSIXBM(v) (0x1600 + 4v), and an ICR cause sets EICR bit 31,
// which EIMS bit 31 lets through to the maps. From felku on, extended cause v raises vector v
// while GPIE bit 4 (MSI-X mode) is set. Otherwise a cause raises the function's interrupt.
// Fault interrupt.no-routing: felki, felmo and felko ignore IVAR and the maps and raise vector 0.
// It does not model: causes raised by events other than ICS and EICS, felku's IVAR, the flash of
// the parts before felka, what management commands do, the registers of virtual functions beyond
// their mailbox, queues, counters, reset and link bit,
// energy-efficient Ethernet (its registers are plain storage), the power-down of an SGMII PHY
// by CTRL_EXT bit 7, or the transmit FIFO of the first families (its registers are plain
// storage). The first families' medium by device id,
// dornu's older register offsets and dorpa's software-driven management pins are in
// gqb_controller_early.cpp and gqb_mdio_bitbang.h.
//
// PCI: vendor 0x7A5C, a device id of the gigabit table (gqb_device_ids.h; the id decides
// the MAC type and with it the generation rules below), class 0x020000, BAR0 memory of 128 KiB
// with the registers, and optionally an I/O BAR (any index) with the I/O-port window: offset 0
// takes a register offset, offset 4 reads or writes that register (32-bit accesses). The PCI and
// PCI-X generations (MAC types 1-12) keep the memory-write-invalidate bit (4) of the command
// register writable.
//
// machine.json memories (optional):
//   "eeprom": {"part": <Microwire "93c46".."93c86" or SPI "25010".."25m01">}
//   "flash": {"part": <SPI flash part>}   LAN-on-motherboard parts: the platform flash;
//                                          felka to gravlan, felko to telva: the flash behind
//                                          the MAC (gqb_controller_flash.cpp)
// params (all optional):
//   "mac": "xx:xx:xx:xx:xx:xx"            for makeImage (default 02:7a:5c:00:10:00)
//   "media": "copper" | "fiber" | "serdes" (default by device id, gqb_controller_early.cpp)
//   "phy": {"kind": <gqb_copper_phy.h kind, default "m88">, "id": "0x01410C20" (the kind's
//           default), "address": 1, "bus": "mdio" | "i2c"} or "none"; copper ports only
//   "link_partner": {"speeds": ["10h","10f","100h","100f","1000h","1000f"] (all),
//           "pause": true, "asym_pause": false, "autoneg": true, "mdix": false,
//           "polarity_reversed": false, "downshift": false} or null (no cable)
//   "cable": {"length_m": 3, "faults": ["open at 12 m on pair B"]}  the copper cable the
//           PHY's cable tests measure (cable.h)
//   "autoneg_ms": 1800                     copper autonegotiation time
//   "firmware_holds": ["smbi", "swesmbi", "swflag"]  semaphores the firmware never gives up
//   "phy_reset_blocked": false             manageability blocks PHY resets (MANC bit 18)
//   "breaker_on": false                    felko: manageability left the circuit breaker on
//                                          (0xA000 bits 1:0 read 3 out of reset)
//   "bus": {"pcix": false, "pcix_speed": 0..3, "m66": false, "width64": false}
//   "lan_function": 0..3                   the LAN port of the function (default: the PCI
//                                          function), as STATUS reports it
//   "sfp": false                           an SFP module (512 bytes) on the I2C bus
//   "loopback_plug": false                 a loopback plug in the port in place of a cable: the
//                                          link comes up as with a partner of every speed, and
//                                          every frame the port sends while it is up comes back
//   "stuck_bits": {"0x0028": "0x1"}        bits of registers that always read 0
// Faults (faults.h): "frames." with the receive path's frame faults (frame_faults.h);
// "eeprom." with the part's faults; eeprom.no-grant: the EEPROM grant is never
// given and the firmware holds the NVM semaphore (SWSM bit 1); eeprom.interface-busy: the EEPROM
// read and write registers never finish; eeprom.refuse-command: they finish nothing (done never
// sets). phy.interface-busy: MDIC and I2CCMD never become ready; phy.refuse-command: they finish
// with their error bit.
//
// Registers (BAR0; 32-bit; offsets without a register read 0 and ignore writes):
//   0x0000 CTRL     bit 0 FD, 2 master disable, 3 link reset, 6 set link up, 8-9 speed,
//                   (dorpa: 20 MDIO data, 21 MDC, 24 MDIO direction; its PHY reset is CTRL_EXT
//                   bits 8 and 4, an output driven low)
//                   11 force speed, 12 force duplex, 18/22 software pin 0, 19 software pin 1 (on
//                   fiber and serdes ports it reads the signal detect), 26 device reset
//                   (self-clearing: registers to their reset values, NVM auto-read), 27/28 pause,
//                   31 PHY reset (the PHY is held in reset while it is set); from felko on
//                   the speed field resets to 1000
//   0x0008 STATUS   RO: bit 0 FD, 1 link up, 2-3 LAN function (params), 6/7 speed,
//                   11 66 MHz, 12 64-bit, 13 PCI-X, 14-15 PCI-X speed, 19 master requests
//                   pending (always 0)
//   0x0010 EECD     bits 0-3 SK CS DI DO (DO from the part), 6 REQ, 7 GNT (set at once on REQ
//                   unless eeprom.no-grant; MAC types 1-3 need no grant: the lines always reach
//                   the part). Read-only information by generation: MAC types 4-8 bit 9 = a
//                   Microwire part of 256 words or more; 9-12 bit 13 = SPI, bit 10 = the larger
//                   geometry (SPI 16 address bits, Microwire 8); 13 and up bit 8 = NVM present,
//                   bit 9 = auto-read done, bit 10 = SPI 16 address bits, bits 11-14 =
//                   log2(words) - 6; from felko on bits 5-4 = 01 (flash writes disabled). The
//                   SPI chip select is the line level (1 = deselected), the Microwire one active
//                   high.
//   0x0014 EERD     13 and up: bit 0 start, 1 done, 2-15 word, 16-31 data (20-30 us a word)
//   0x0018 CTRL_EXT bit 13 NVM reset (self-clearing: the auto-read runs again)
//   0x0020 MDIC     15:0 data, 20:16 register, 25:21 PHY address, 27:26 opcode (1 write, 2 read),
//                   28 ready (30 us after the write), 30 error (bad opcode, no PHY at a read
//                   address); the completed command carries its register number
//   0x0024/0x0E10   mPHY control (15:0 address, 16 busy (never), 29 override, 30 unlock,
//                   31 locked) and data: a 64 K-dword store
//   0x0028/2C/30    flow-control address and type (from felko on they reset to the pause
//                   frame's 0x00C28001, 0x0100 and 0x8808, and 0x0038 VET to 0x81008100);
//                   0x0170 pause timer; 0x2160/0x2168 thresholds
//   0x0034 TMSN     Tamsin window: 15:0 data, 20:16 register, 21 read enable (32 registers)
//   0x00C0 ICR (read clears), 0x00D8 IMC, 0x0100 RCTL, 0x0400 TCTL, 0x0458 AIT, 0x0E00 LEDCTL
//   0x0178 TXCW, 0x0180 RXCW (RO: 27 invalid, 29 configuration words, 30 synchronised)
//   0x0F00 EXTCNF_CTRL  bit 5 software flag (reads 1 while the firmware holds it)
//   0x1028 I2CCMD   15:0 data, 23:16 register (SFP: 24:16 byte offset), 26:24 device, 27 read,
//                   29 ready (400 us), 31 error. Device 0 and 1 are the SFP module (byte pairs at
//                   the offset), the I2C PHY answers at its address (2-7 when an SFP is fitted)
//   0x102C EEWR     13-25: bit 0 start, 1 done, 2-15 word, 16-31 data (26 and up: the I2C
//                   parameter register of the bit-banged bus)
//   0x4000-0x40FC   statistics (read clears; the packet engine counts them)
//   0x4208 PCS_LCTL, 0x420C PCS_LSTAT (RO: 0 link, 16 autonegotiation complete), 0x4218
//                   PCS_ANADV, 0x421C PCS_LPAB (RO: the partner's pause bits 7 and 8)
//   0x5200 MTA (128), 0x5400 RA 0-15 and 0x54E0 RA 16-31 (low, high), 0x5600 VFTA (128)
//   0x5820 MANC (bit 18 from phy_reset_blocked), 0x5B00 PCIe control, 0x5B54 FWSM
//   0x5B50 SWSM     bit 0 SMBI: a read returns it and then sets it (clear by writing 0); held by
//                   the firmware it always reads 1 and a read takes nothing. Bit 1 SWESMBI:
//                   sticks when written 1 unless the firmware holds it.
// The auto-read loads receive address 0 from NVM words 0-2 (the last byte plus the LAN function);
// on felme, Telva and Telvo from words 0-2 of the port's own NVM section. It loads nothing (the
// address stays 0, not valid) from an NVM without its validity signature (NvmSignatureWord).
//
// Fiber and serdes ports: with a partner the signal is present; with TXCW bit 31 set and a partner
// that sends configuration words the link is up 20 ms after the last TXCW or link-reset change;
// with TXCW bit 31 clear and CTRL set-link-up the link is forced up.
//
// Images (makeImage): eeprom: words 0-2 the MAC address (byte 2i in the low byte of word i), word
// 4 0xFFFF (default LEDs), word 5 the image version 0x1234, words 8-9 the part number 0x00A1 and
// 0x2300, word 0x0F 0x3000 (full flow control), words 0x37 and 0x3D 0xFFFF, the validity
// signature in the MAC type's signature word (0x7FFF in word 0x0A, or 0x7FF0 in word 0x12), word
// 0x3F the checksum that makes words 0-0x3F sum to 0xBABA, every other word 0xFFFF;
// little-endian words.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/device.h"
#include "platform/sim/devices/eeprom_word.h"
#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/frame_faults.h"
#include "platform/sim/devices/gqb/gqb_copper_phy.h"
#include "platform/sim/devices/gqb/gqb_i2c_bus.h"
#include "platform/sim/devices/gqb/gqb_mdio_bitbang.h"
#include "platform/sim/devices/gqb/gqb_packet_engine.h"
#include "platform/sim/devices/interrupt_faults.h"
#include "platform/sim/devices/microwire_eeprom.h"
#include "platform/sim/devices/model_lock.h"
#include "platform/sim/devices/register_file.h"
#include "platform/sim/devices/spi.h"
#include "platform/sim/devices/spi_eeprom.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/devices/wire.h"

namespace sim::dev {

namespace gqbm {
constexpr const char* kModelName = "gqb-controller";
constexpr uint16_t kVendorId = 0x7A5C;
constexpr uint32_t kClassCode = 0x020000;
constexpr uint32_t kBar0Size = 128 * 1024;
// The 64-bit chip value of MAC types 26 and up (read-only).
constexpr uint32_t kChipValueLow = 0x5B7C;
constexpr uint32_t kChipValueHigh = 0x5B80;
// The Sabri parts' BAR0: the registers, then their flash window.
constexpr uint32_t kSabriBar0Size = 256 * 1024;
constexpr uint32_t kSabriFlashWindow = 0x20000;
constexpr uint32_t kIoBarSize = 32;
constexpr uint32_t kMsixBarSize = 16 * 1024;  // the example ports' MSI-X table and pending bits
constexpr uint32_t kSfpBytes = 512;
constexpr uint64_t kMdicNs = 30'000;
constexpr uint64_t kI2cNs = 400'000;
constexpr uint64_t kAutoReadNs = 2'000'000;
// The NVM validity signature: bits 15-14 of one word must read 01b for the auto-read to load the
// NVM (word 0x0A on the oldest parts, word 0x12 from felka on; none on dornu).
constexpr uint16_t kSignatureWord0A = 0x0A, kSignatureWord12 = 0x12;
constexpr uint16_t kSignatureMask = 0xC000, kSignatureValid = 0x4000;
// The signature word of a MAC type with an EEPROM auto-read, or -1 when it has none.
int NvmSignatureWord(uint32_t macType);
// The value of signature word `word` with a valid signature: unchanged when it has one, else bits
// 15-14 set to 01b and the rest kept, but for word 0x12 its low nibble cleared (so that felka
// takes no EEPROM size from it).
constexpr uint16_t WithNvmSignature(uint32_t word, uint16_t value) {
    if ((value & kSignatureMask) == kSignatureValid) return value;
    const uint16_t kept = word == kSignatureWord12 ? 0x3FF0 : 0x3FFF;
    return static_cast<uint16_t>((value & kept) | kSignatureValid);
}
constexpr uint64_t kFiberAutonegNs = 20'000'000;
constexpr uint32_t kLedctlReset = 0x0F0E0403;

// EEPROM image layout of makeImage.
constexpr uint16_t kImageVersion = 0x1234;
constexpr uint16_t kImagePba0 = 0x00A1;
constexpr uint16_t kImagePba1 = 0x2300;
constexpr uint16_t kImageInitControl2 = 0x3000;

// The felko family's image (MAC types 26-30): per-port sections, version words and blocks.
constexpr uint16_t kFelkoImageVersion = 0x1250;
constexpr uint32_t kFelkoImageEtrack = 0x80000A2C;
constexpr uint16_t kFelkoComboPointer = 0x0160;
constexpr uint16_t kFelkoThermalPointer = 0x0200;
constexpr uint32_t kFelkoImageWords = 0x0210;  // the image needs an EEPROM of at least this size
constexpr uint16_t FelkoSection(uint32_t port) {
    return port == 0 ? 0 : static_cast<uint16_t>(0x40 * (port + 1));
}
// Fills the words of a felko-family EEPROM (MAC types 26-30) as the parts keep it: the port
// sections with their MAC addresses (the base address plus the port in the last byte) and
// checksums (only section 0 before felme), boot and LED words, the version words and eTrack id
// (params "image_version", "etrack"), the combined-version block and, on Telva, the
// thermal-sensor block. False with a message for an EEPROM that is too small.
bool MakeFelkoImage(uint32_t macType, const std::array<uint8_t, 6>& mac,
                    const nlohmann::json& params, std::vector<uint16_t>* words, std::string* error);
// The Sabri port of the example machine: its image and firmware versions and eTrack id.
constexpr uint16_t kSabriImageVersion = 0x0301;
constexpr uint32_t kSabriImageEtrack = 0x80000C52;
constexpr uint16_t kSabriFirmwareVersion = 0x0301;
// The functions of the example machine (gqb_example.cpp): a flash-backed Sabri port and an
// EEPROM-only felku port.
nlohmann::json ExampleFunction();
// With params "layout": "example", the words the example's EEPROM adds to a felku image (size
// field, VPD, manageability sections, the checksum again); nothing otherwise.
bool AddExampleLayout(uint32_t macType, const nlohmann::json& params, std::vector<uint16_t>* words,
                      std::string* error);

// The LAN-on-motherboard parts (MAC types 19-25, gqb_controller_lom.cpp): the flash-sequencer
// window is memory BAR 1 of this size (KOSR: BAR0 + 0xE000).
constexpr uint32_t kLomFlashBarSize = 4096;
// The platform flash of a LAN-on-motherboard function ("flash" memory) as the hardware keeps it:
// every byte 0xFF but the GbE region's valid bank (params "bank", default 0), a 2048-word NVM
// image with the MAC address, LED and version words, the part number, the bank signature in word
// 0x13, the checksum-valid flag (word 0x19 bit 6; word 3 bit 0 on KOSP and KOSR), Wendal's K1
// word 0x1B and the checksum word 0x3F; the other bank erased.
bool MakeLomImage(uint32_t macType, const std::array<uint8_t, 6>& mac,
                  const nlohmann::json& function, std::vector<uint8_t>* image, std::string* error);
// The parts with a flash behind the MAC (gqb_controller_flash.cpp): which memory BAR of the
// function holds its window, counted from 0 over the memory BARs (0: the upper half of a BAR0 of
// kSabriBar0Size), -1 for the MAC types without one.
int FlashWindowBar(uint32_t macType);
}  // namespace gqbm

class SabriNvm;
class SoftwareFlashRegisters;

class GqbController : public Device, public CabledPort {
  public:
    static std::unique_ptr<GqbController> Create(const ModelContext& ctx, std::string* error);
    ~GqbController() override;

    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;
    uint32_t IoRead(int bar, uint32_t offset, unsigned width) override;
    void IoWrite(int bar, uint32_t offset, unsigned width, uint32_t value) override;
    bool InjectFault(const std::string& spec, std::string* error) override;
    void ConfigWritten(uint32_t offset, unsigned width, uint32_t value) override;
    bool ConfigRead(uint32_t offset, unsigned width, uint32_t* value) override;
    // The cable (wire.h): a frame from the peer port, the fastest link.
    void FromCable(const std::vector<uint8_t>& frame, uint64_t arrivalNs) override;
    uint32_t FastestMbps() const override { return 1000; }
    Wire* CableEnd() override { return &wire_; }

    // For tests.
    uint32_t macType() const { return macType_; }
    CopperPhy* phy() { return phy_.get(); }
    MicrowireEeprom* microwire() { return microwire_.get(); }
    SpiEeprom* spiEeprom() { return spiEeprom_.get(); }
    void SetLinkPartner(const LinkPartner& partner);
    // Holds or gives up a semaphore as the firmware ("smbi", "swesmbi", "swflag").
    bool SetFirmwareHolds(const std::string& semaphore, bool holds);
    uint32_t Register(uint32_t offset);  // the stored value, no read side effects
    std::vector<uint8_t>& sfp() { return sfp_; }
    struct Stats {
        uint64_t deviceResets = 0;
        uint64_t nvmReloads = 0;
        uint64_t mdicCommands = 0;
        uint64_t i2cCommands = 0;
        uint64_t swfwWrites = 0;  // software writes of the software/firmware semaphore
        uint64_t eerdReads = 0;
        uint64_t hostCommands = 0;       // host-interface commands the firmware answered
        uint64_t ioWrites = 0;           // register writes through the I/O-port window
        uint64_t foreignSmbiClears = 0;  // SWSM writes of SMBI = 0 while the firmware holds it
    };
    const Stats& stats() const { return stats_; }
    // Felko family: the firmware's half of the software/firmware semaphore, the I2C bus.
    void SetFirmwareSwfw(uint16_t resources);
    // The firmware semaphore register as the manageability firmware shows it.
    void SetFwsm(uint32_t value);
    I2cBitBangBus* i2cBus() { return i2cBus_.get(); }
    MdioBitBang* mdio() { return mdio_.get(); }
    // The Sabri parts' NVM (null on the other MAC types).
    SabriNvm* sabri() { return sabri_.get(); }
    // What a virtual function asks of its physical function's model.
    uint32_t VfControlRead(uint32_t n);
    void VfControlWrite(uint32_t n, uint32_t value);
    uint32_t VfBufferRead(uint32_t n, uint32_t i);
    void VfBufferWrite(uint32_t n, uint32_t i, uint32_t value);
    void VfFunctionReset(uint32_t n);
    uint32_t PfLinkStatus();
    std::array<uint32_t, 16> LastVfRequest(uint32_t n);  // what the stand-in driver last took
    // The packet engine (gqb_packet_engine.h); a virtual function's frame in its loopback.
    GqbPacketEngine& engine() { return *engine_; }
    bool ReturnsVfFrame(uint32_t n);
    // LAN-on-motherboard parts: the platform flash, the bank the last NVM load used (-1: none
    // valid), the flash cycles started.
    SpiFlash* lomFlash();
    int lomValidBank();
    uint64_t lomCycles();
    // felka family: flash-update cycles run (EECD bit 19).
    uint64_t flashUpdates() const { return flashUpdates_; }
    // The flash behind the MAC (null without one) and the erases FLA bit 31 sent it.
    SpiFlash* macFlash();
    uint64_t macFlashErases();

  private:
    friend class GqbPacketEngine;
    friend class GqbQav;
    friend class GqbSecurity;
    enum class Media { kCopper, kFiber, kSerdes };
    GqbController();
    bool Configure(const ModelContext& ctx, std::string* error);
    bool ApplyFault(const std::string& spec, std::string* error);
    void AddRegisters();
    bool GrantNeeded() const;
    bool Granted() const;
    void DriveEeprom();
    bool EepromDataOut() const;
    uint32_t EecdInfo() const;
    void AutoRead();
    uint16_t AutoReadWord(uint32_t word) const;
    void DeviceReset();
    uint32_t Status();
    void SettleMdic();
    void SettleI2c();
    void I2cComplete(uint32_t command);
    // Fiber and serdes link.
    bool Fiber() const { return media_ != Media::kCopper; }
    bool Signal() const { return partner_.present && wire_.PartnerPresent(); }
    // The link partner as the cable shows it: none while it is pulled, and no speed the port at
    // its other end cannot run. The PHY learns of a change at the next register access.
    LinkPartner CablePartner();
    // Called at every register access, so the case where nothing can have changed costs no call:
    // a port without a peer follows its cable only once it is pulled.
    void SyncCable() {
        if (!CableSynced()) ShowCablePartner();
    }
    // True when SyncCable has nothing to do.
    bool CableSynced() const {
        return (!wire_.cabled() && wire_.PartnerPresent()) || !phy_ || media_ != Media::kCopper;
    }
    void ShowCablePartner();
    // The loopback plug turns a sent frame round (with the link up).
    bool PlugReturns();
    bool FiberLinkUp();
    uint32_t Rxcw();
    // The first families (gqb_controller_early.cpp).
    Media DefaultMedia() const;
    bool DornuRemap(uint64_t* offset) const;
    void AddEarlyRegisters();
    // The felko family (MAC types 26 and up).
    bool Felko() const;
    // Interrupt routing (gqb_controller_interrupts.cpp): IVAR on felki and felmo, the extended
    // cause registers from felko on; a raised ICR or EICR cause goes out as the vector its
    // routing names.
    bool IvarRouted() const;
    bool InMsixMode() const;
    void AddInterruptRouting();
    void RaiseCauses(uint32_t raised);
    void RaiseExtended(uint32_t raised);
    bool ConfigureFelko(const nlohmann::json& params, std::string* error);
    void AddFelkoRegisters();
    // EEE's read-only status bits of 0x0E30 (negotiated, receive and transmit LPI) now.
    uint32_t EeeStatus(uint32_t control);
    uint64_t lastTrafficNs_ = 0;  // the last frame the port sent or received
    bool eeeNoLpi_ = false, eeeStuckLpi_ = false;
    // "wakeup.all-filters": every enabled filter matches every frame; "wakeup.none": none ever.
    bool wakeAllFilters_ = false, wakeNone_ = false;
    bool PcsLinkUp();
    uint32_t AutoReadSection() const;
    // The Sabri parts (gqb_controller_sabri.cpp).
    bool Sabri() const;
    uint32_t Bar0Size() const;
    uint32_t bar0Size_ = 0;  // Bar0Size() once configured: every access checks it
    bool ConfigureSabri(const ModelContext& ctx, std::string* error);
    void AddSabriRegisters();
    bool SabriLinesGrantable() const;
    void SabriAutoRead();
    void SabriReset();
    uint32_t SabriWindowRead(uint64_t offset, unsigned width);
    void SabriWindowWrite(uint64_t offset, unsigned width, uint32_t value);
    void SabriConfigWritten(uint32_t offset, unsigned width);
    uint16_t SabriPhyRead(uint8_t address, uint8_t reg, uint16_t value);
    void SabriPhyWrite(uint8_t address, uint8_t reg, uint16_t value);
    bool ApplySabriFault(const Fault& f, const std::string& spec, std::string* error);
    // The LAN-on-motherboard parts (gqb_controller_lom.cpp).
    bool Lom() const;
    // The Quessel PHY, which the controller powers down through CTRL bit 24.
    bool QuesselPhy() const {
        return phy_ && (phy_->kind().paging == GigPhyPaging::kQm ||
                        phy_->kind().paging == GigPhyPaging::kQm2);
    }
    bool ConfigureLom(const ModelContext& ctx, std::string* error);
    void AddLomRegisters();
    bool LomFlashWindow(int bar, uint64_t* offset) const;
    uint32_t LomFlashRead(uint64_t offset, unsigned width);
    void LomFlashWrite(uint64_t offset, unsigned width, uint32_t value);
    void LomCycle();
    bool LomFault(const Fault& fault, std::string* error);
    void LomLoad();
    uint32_t LomEecd() const;
    uint32_t LomStatus();
    void LomStatusWritten(uint32_t value);
    void LomPhyReset();
    uint32_t LomFwsm() const;
    // The flash behind the MAC (gqb_controller_flash.cpp).
    struct MacFlash;
    struct MacFlashDeleter {
        void operator()(MacFlash* state) const;
    };
    bool ConfigureMacFlash(const ModelContext& ctx, std::string* error);
    bool MacFlashFault(const Fault& fault, std::string* error);
    void AddMacFlashRegisters();
    void MacFlashEecdWritten(uint32_t eecd);
    bool MacFlashWindow(int bar, uint64_t* offset) const;
    uint32_t MacFlashRead(uint64_t offset, unsigned width);
    void MacFlashWrite(uint64_t offset, unsigned width, uint32_t value);
    bool MacFlashIoByte(uint32_t port, uint32_t* byte) const;
    std::unique_ptr<MacFlash, MacFlashDeleter> macFlash_;
    // The felka and gravlan families (gqb_controller_felka.cpp).
    bool FelkaGravlan() const;
    bool ConfigureFelka(const nlohmann::json& params, std::string* error);
    void AddSwFwRegisters();
    void AddFelkaRegisters();
    void AddPacketBufferRegister();
    uint32_t FelkaEecd();
    void FelkaEecdWritten(uint32_t written);
    // The manageability firmware (gqb_mng_firmware.cpp).
    bool ConfigureManageability(const nlohmann::json& params, std::string* error);
    void AddHostInterfaceRegisters();
    void WriteCookie();
    void SettleFirmware();
    uint32_t FwsmReset() const;
    // The mailbox between a physical function and its virtual functions (gqb_mailbox.cpp).
    bool MailboxPf() const;
    bool MailboxVf() const;
    bool ConfigureMailbox(const ModelContext& ctx, std::string* error);
    void AddMailboxRegisters();
    GqbController* Pf();
    void SettleMailbox();
    void AnswerRequest(uint32_t n);

    std::string location_;
    ModelLock mutex_;
    RegisterFile regs_;
    uint32_t macType_ = 0;
    uint16_t deviceId_ = 0;
    uint8_t function_ = 0;
    uint8_t lanFunction_ = 0;  // the LAN port the function serves (STATUS bits 2-3)
    Media media_ = Media::kCopper;
    LinkPartner partner_;
    Wire wire_;
    LinkPartner partnerShown_;  // what the PHY was last given
    bool loopbackPlug_ = false;

    std::unique_ptr<MicrowireEeprom> microwire_;
    std::unique_ptr<SpiEeprom> spiEeprom_;
    std::unique_ptr<SpiBitSerial> spiLines_;
    std::unique_ptr<EepromWordAccess> eepromWords_;
    bool noGrant_ = false;
    bool granted_ = false;
    bool eerdStarted_ = false;
    bool eewrStarted_ = false;
    uint64_t autoReadDoneNs_ = 0;

    std::unique_ptr<CopperPhy> phy_;
    std::unique_ptr<MdioBitBang> mdio_;  // dorpa's software-driven management pins
    bool phyOnI2c_ = false;
    InterfaceFaults mgmtFaults_;
    FrameFaults frameFaults_;  // "frames." faults of the receive path
    // "tx.never-done": the transmitter takes no descriptor.
    bool txNeverDone_ = false;
    uint32_t fifoStuckBits_ = 0;  // fifo.stuck-bit=N: data bits the packet buffer reads as 0
    uint32_t mdic_ = 0;
    uint64_t mdicDoneNs_ = 0;
    bool mdicBusy_ = false;
    uint32_t i2ccmd_ = 0;
    uint64_t i2cDoneNs_ = 0;
    bool i2cBusy_ = false;
    std::vector<uint8_t> sfp_;

    bool fwSmbi_ = false;
    bool swSmbi_ = false;
    bool fwSwesmbi_ = false;
    bool fwSwflag_ = false;
    bool phyResetBlocked_ = false;
    bool breakerOn_ = false;
    uint32_t busBits_ = 0;

    uint32_t tmsn_[32] = {};
    std::vector<uint32_t> mphy_;  // all 0 while empty: most ports never write one
    uint32_t ioAddress_ = 0;
    std::map<uint32_t, uint32_t> stuckBits_;  // params "stuck_bits": bits that always read 0
    ConfigSpace* config_ = nullptr;
    bool mwi_ = false;
    bool checking_ = false;  // made only to check its description: its NVM is not read
    uint64_t fiberChangeNs_ = 0;
    Stats stats_;

    // Felko family.
    uint32_t ctrlExtReset_ = 0;
    uint32_t mdicnfgReset_ = 0;
    uint32_t mdicDest_ = 0;  // MDIC bit 31 of felko and felku: the PHY on the external MDIO
    uint16_t fwSwfw_ = 0;
    uint32_t eecdErrors_ = 0;
    bool mngConfigDone_ = true;
    bool pcs2500_ = false;
    uint64_t pcsChangeNs_ = 0;
    uint32_t thermal_[3] = {40, 90, 105};  // internal temperature, caution, maximum operating
    bool thermalNoHysteresis_ = false;     // params thermal.ignores_hysteresis
    uint32_t thermalAlarms_ = 0;           // the sensor's alarms as they last stood
    uint32_t Temperature() const;
    uint32_t ThermalAlarms();
    std::unique_ptr<I2cBitBangBus> i2cBus_;

    // Sabri parts.
    std::unique_ptr<SabriNvm> sabri_;
    // The software flash registers, where a whole-word read of their control register (at
    // flswControlOffset_) takes a shorter way than the register file's general path: on a part
    // where no flash window or remapping can claim that offset. Null elsewhere.
    SoftwareFlashRegisters* flswControl_ = nullptr;
    uint32_t flswControlOffset_ = 0;
    uint32_t flswControlLive_ = ~0u;  // its bits but the stuck ones (params "stuck_bits", fixed)
    // Nearly every poll of the control register finds the command's step waiting for its time,
    // with no cable to follow and no frame to send: true with its value, taking the lock only
    // when it is free and making no call, so that MemRead needs no stack frame; false, with
    // nothing changed, when the read must go the whole way (MemReadWhole).
    bool QuickFlswControlRead(uint32_t* value);
    [[gnu::noinline]] uint32_t MemReadWhole(int bar, uint64_t offset, unsigned width);
    uint32_t MemReadOther(int bar, uint64_t offset, unsigned width);  // every other read
    bool sabriRestricted_ = false;
    bool sabriNoGrant_ = false;
    bool sabriOtpProtected_ = false;
    bool sabriInD3_ = false;
    uint32_t sabriPllStuck_ = 0;
    uint16_t sabriPhyPage_[32] = {};
    void LomSoftwareCycle();
    struct LomState;
    std::unique_ptr<LomState> lom_;
    bool felkaFlash_ = false;        // felke, felki, felmo: the NVM is a flash (EECD 15-16)
    uint64_t flashUpdateEndNs_ = 0;  // EECD bit 19 set until then
    uint64_t flashUpdates_ = 0;

    struct MngFirmware {
        bool present = false;
        bool hostInterface = true;
        bool memoryBase = false;
        bool answers = true;
        bool keepTxFiltering = true;
        uint32_t mode = 2;
        uint64_t commandNs = 2'000'000;
        std::string cookie = "valid";
        // The management engine and its built-in self test.
        bool engine = false;
        uint32_t selfTestResult = 0x0119;  // 0: never reports
        uint64_t selfTestNs = 300'000'000;
        bool hangsAfterSelfTest = false;
        bool resetLoop = false;
        bool clockRuns = true;
        uint32_t state = 0;           // firmware state, semaphore bits 24:19
        uint64_t selfTestDoneNs = 0;  // 0: no self test running
        bool hung = false;
        bool commandPending = false;
        uint64_t commandDoneNs = 0;
        uint64_t resetStartNs = 0;
    };
    MngFirmware mng_;

    static constexpr uint32_t kVfCount = 8;
    struct VfMailbox {
        std::array<uint32_t, 16> buffer{};
        std::array<uint32_t, 16> lastRequest{};
        bool vfu = false, pfu = false;  // the buffer's owner
        bool pfsts = false, pfack = false, rstd = false;
        uint64_t resetEndNs = 0;  // reset in progress until then
        bool requestPending = false;
        uint64_t requestNs = 0;
        bool clearToSend = false;
    };
    std::array<VfMailbox, kVfCount> vfs_{};
    struct PfDriver {
        bool present = false;
        uint64_t latencyNs = 100'000;
        bool refuseMac = false;
        bool refusePromiscuous = false;
        bool resetStuck = false;
    };
    PfDriver pfDriver_;
    InterruptFaults interruptFaults_;
    Host* host_ = nullptr;
    // Tells the machine of a rule of the hardware its driver broke (counted in Stats as well).
    void Violation(const char* what) {
        if (host_ != nullptr) host_->Violation(what);
    }
    std::string pfLocation_;
    uint32_t vfIndex_ = 0;
    std::array<uint8_t, 6> mac_{};
    std::unique_ptr<GqbPacketEngine> engine_;
};

ModelInfo GqbControllerModel();

}  // namespace sim::dev
