// Model "fty-40g": a 40 GbE controller of the chip maker (the Zorva and Kelvane parts) with its
// firmware, as the 40 GbE chip code and adapter module see it through the register BAR and
// DMA memory.
//
// What it models:
// - PCI: vendor 0x7A5C, a device id of the family's table (fty_device_ids.h; Kelvane
//   ids give a Kelvane part), class 0x020000; BAR0 memory of 16 MiB with the registers below and
//   the flash window at 8 MiB; the example function adds an MSI-X BAR3.
// - The admin queues of the physical function and of the tools (two register sets, each a send
//   and a receive ring in DMA memory with head, tail, length and base registers). The firmware
//   takes one command at a time from the send rings in doorbell order, answers it on the
//   virtual clock (20 us a command plus the data it moves), writes the descriptor back (flags DD
//   and CMP, ERR with a non-zero return value, the return value and the reply's parameters and
//   data; cookies untouched) and moves the head. Events go to the receive ring of the queue the
//   command came from, into the slots the driver handed over (tail); with no free slot an event
//   is dropped and counted.
// - The firmware commands (fty_hw.h, the model's own account of the command set): versions,
//   capabilities of the device and the function by layout, PF context, NVM resource ownership
//   with read (3 s) and write (180 s) grants that expire, NVM read, erase and update of the
//   Shadow RAM and of flash modules and FPAs by module pointer, NVM configuration fields,
//   post-update, link information, PHY abilities and configuration, MAC addresses, switch
//   configuration, VSIs and VEBs and their deletion, promiscuous flags, RSS keys and lookup
//   tables, UDP tunnels, the alternate structure, debug register access, receive control
//   registers, the driver's start and unload notices, the LLDP agent's stop, the PHY debug
//   value, the queue loopback (0x0803: its descriptor comes back as an event). Every other
//   opcode is answered "not supported" (3), as real firmware answers what it does not do.
// - NVM writes and erases run in the background as the part's own operations (4 KB and 64 KB
//   erases, 256-byte page programs, with the part's timings) and end with a completion event
//   (opcode 0x0702 or 0x0703; an update event names the FPA that holds the module). Reads and
//   further NVM commands wait for the NVM operation in progress. An erase by an FPA's pointer
//   word does not wipe the FPA at once: the FPA holds several modules that are written one after
//   another, each after its own erase of the FPA, so each 4 KB sector of it is erased just
//   before the first update after the erase that writes into it (until a reset). A read by
//   module pointer 0 reads the firmware's Shadow RAM as far as it reaches and the flash beyond
//   it (the second bank). 100 ms after the last chunk of
//   the EMP firmware image (module pointer 0x0B) the firmware restarts on it with an EMP reset
//   and reports the version that image carries. Updates of the Shadow RAM
//   change the firmware's copy; the last command of a Shadow RAM write dumps it into the other
//   bank (data, then its control word, then the old bank's control word is invalidated).
// - The Shadow RAM: loaded from the valid bank at power-up and after each reset, read through
//   the Shadow RAM control and data registers; its size code in the NVM status register; blank
//   mode (flash access register bit 6 clear) when neither bank is valid.
// - The flash: a generic SPI NOR part (spi_flash.h) with a real-looking NVM made by the image
//   maker (fty_nvm_image.h), readable through the flash window, which software may also program
//   byte by byte while the NVM is blank or the firmware is in debug mode. The FLASHID register
//   names the part (its table id, high byte first).
// - The direct flash paths of blank and debug mode. Zorva parts: the bit-banged serial lines of
//   the flash access register (clock, chip select, data out and in), which reach the part only
//   while software requests them (the grant follows the request at once; the window is blocked
//   meanwhile), its 4 KB sector erase, device erase and busy bit, and the EMP engine that
//   programs one byte (control and data register, done while the part is idle). Kelvane parts:
//   the SPI controller with operation, address, count, 64-byte write and read FIFOs, command
//   (busy while the part is) and result register; it refuses what reaches beyond the part.
// - Resets: PF software reset, core, global and EMP resets with their status and the
//   firmware's ready bits; a global reset loads the registers of the auto-load module of
//   Shadow RAM word 0x3B, a core reset those of word 0x3C (types 1 and 2; types 3 and 4 are
//   passed over); the microsecond timer; the MDIO masters with one external PHY a port
//   (clause 22 and 45, LED registers 30.0xC430-0xC432); the LED pin registers.
// - Other registers of the register BAR hold what is written to them.
//
// - The port side (fty_port_model.cpp, fty_queues_model.cpp, fty_vorn_model.cpp,
//   fty_vf_model.cpp, each with its own account): the I2C engines, the link-status register, the
//   host memory cache and the transmit and receive rings with their loopbacks and counters, the
//   Vorn PHY of the Vorn group, and the PF's per-VF admin queues with the PF/VF messages;
//   the VEB's switching between VF VSIs (fty_switch_model.cpp); the time-sync clock and the
//   frames' time stamps (fty_clock_model.cpp: params "clock_start", faults
//   timesync.no-tx-stamp, timesync.no-rx-stamp).
// - The board with an external PHY EEPROM (device FTY_DEVID_PHYEEPROM, fty_i2c_model.cpp): the
//   PHY of eeprom_phy.h, with its 64 KB EEPROM as the memory "phy_eeprom", answers on the
//   bit-banged I2C lines at address 0xBE.
// - The protocol engine (fty_pe_model.h, with its own account).
//
// - The EMP firmware image: when its last chunk is written the firmware checks the image's
//   signed-module header (fty_nvm_image.h): the part's device id, the running image's key, a
//   signature that matches the contents and, unless "sec_rev_check" is false, a security
//   revision not below the running one; an image that fails is not started and the update's
//   completion event answers 5. A Shadow RAM bank counts as valid at power-up only when its
//   checksum holds, and the last command of a Shadow RAM write is refused (6) and dumps nothing
//   when the Shadow RAM's checksum does not hold.
//
// - Interrupts (fty_interrupt_model.cpp): the dynamic control register of each vector triggers a
//   software interrupt (enable and trigger bits written together), delivered as the function's
//   MSI-X vector or MSI message (interrupts.h); on vector 0 it also sets the event and software
//   bits of ICR0 (read-clear). Faults: interrupt.no-message (nothing is delivered),
//   interrupt.dead-cause=<bit> (the ICR0 bit is never set).
//
// What it does not model: the virtual functions' own register BARs, link changes and their
// events, interrupt causes other than the software trigger, a flash BAR register that software
// resizes, and real cryptography (the signature is a CRC of the key and the contents).
//
// machine.json:
//   memories: "flash": {"part": <SPI flash part, default "spansion-s25fl208k">}
//   params:   "mac": base MAC address (default 02:7a:5c:40:00:00)
//             "layout": "4x10", "2x40", "1x40", "2x25", "npar-4x4" or "npar-2x8" (default "4x10",
//                       Kelvane "2x25"): ports and partitions the capabilities report
//             "pf": the PF number (default: the function number of the location)
//             "ari": the PF number has 8 bits (default: when it is above 7)
//             "disabled_ports": mask of the ports the firmware reports unused (default: those
//                       the layout does not have)
//             "fw_version": "4.53", "fw_build": number, "api_version": "1.5"
//             "sr_size_code": 2..7 (default 6), "bank": 0 or 1 (the valid bank of the image)
//             "nvm_version", "etrack", "oem_version", "security_revision", "map_version",
//                       "structure_version" (0x4000 and up: the flat layout), "content_seed"
//                       (the module bodies), "features" ({"0x10": value, ...}),
//                       "pf_allocation" ([4 words]), "oem_technology": image fields
//             "phy_type" (default 25, Kelvane 20), "link_up" (default true),
//             "loopback_plug" (a loopback module in the cage in place of a cable: the link is
//                       up and every frame the port puts on it comes back),
//             "phy_abilities_failures": the first n PHY-abilities queries fail with code 5
//             "sec_rev_check" (default true), "post_update" (default true), "debug_mode"
//             "write_grant_ms": how long a write grant of the NVM lasts (default 180000)
//             "extra_capabilities": the capability replies name this many elements more than
//                       they hold (a firmware that overstates its count)
// Faults (faults.h grammar):
//   firmware.interface-busy  no command completes any more
//   firmware.refuse-command  every command is answered busy (8)
//   firmware.stuck-busy      a reset never ends: its status stays busy and the firmware does
//                            not come back (an EMP reset after a firmware image, too)
//   flash.interface-busy     NVM commands (read, erase, update, configuration) never complete
//   flash.refuse-command     NVM commands are answered busy (8)
//   flash.no-grant           the firmware holds the NVM resource for good: requests are
//                            answered "owned" (12) with the time it keeps it
//   flash.stuck-busy, refuse-write-enable, program-no-effect, power-cut=<n>: the part's own
//   mdio.interface-busy      the MDIO masters never finish a command
//   phy_eeprom.program-no-effect  the Vorn PHY's EEPROM takes no byte written
//   phy_eeprom.interface-busy  the Vorn PHY's EEPROM interface reports busy for good
//   frames.drop=<n>, corrupt=<n>, crc-error=<n>, foreign=<n>  the receive path's frame faults
//                            (frame_faults.h); a CRC error sets the descriptor's receive-error bit
//   frames.no-vlan-strip, vlan-leak, checksum-blind, no-checksum-insert, no-steering  the
//                            offloads' (frame_faults.h)
//   wakeup.none              the wake-up filters detect nothing (fty_rx_pools.cpp)
//   phy_eeprom.<fault>       on the PHY-EEPROM board: the faults eeprom_phy.h lists
//   pe.refuse-command, pe.interface-busy  the protocol engine's (fty_pe_model.h)
//   wire.drop, wire.corrupt, cable.unplugged  the cable's (wire.h; params "peer", "cable_m")
//   mailbox.short-message    a VF's message reaches the PF one byte short (fty_vf_model.cpp)
//   switch.no-vf-to-vf       the VEB loses every frame between two of its VSIs
//                            (fty_switch_model.cpp)
// params of the port side: "stuck_bits" (fty_port_model.cpp), "phy_temperature_alarm": false
// (the PHYs' temperature alarm never rises); memories: "phy_eeprom" (the Vorn
// PHY's EEPROM, 64 KB; kept in memory when absent; required on the PHY-EEPROM board)
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/device.h"
#include "platform/sim/devices/cable.h"
#include "platform/sim/devices/eeprom_phy.h"
#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/flash_window.h"
#include "platform/sim/devices/frame_faults.h"
#include "platform/sim/devices/fty/fty_hw.h"
#include "platform/sim/devices/fty/fty_nvm_image.h"
#include "platform/sim/devices/interrupt_faults.h"
#include "platform/sim/devices/model_lock.h"
#include "platform/sim/devices/persistent_memory.h"
#include "platform/sim/devices/plain_words.h"
#include "platform/sim/devices/register_file.h"
#include "platform/sim/devices/rss_hash.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/devices/wire.h"

namespace sim::dev {

namespace fty {
// The first word of a Vorn EEPROM transfer program as the model reads it: the direction.
constexpr uint16_t kVornProgramToEeprom = 0x5701;
constexpr uint16_t kVornProgramFromEeprom = 0x5702;
constexpr const char* kModelName = "fty-40g";
constexpr uint32_t kClassCode = 0x020000;
constexpr uint32_t kBar0Size = 16u << 20;
constexpr uint32_t kMsixBarSize = 32u << 10;
constexpr uint32_t kFlashWindowOffset = 8u << 20;
constexpr uint32_t kFlashBarRegister = 0xBE484;
constexpr const char* kDefaultFlashPart = "spansion-s25fl208k";
constexpr const char* kDefaultMac = "02:7a:5c:40:00:00";

// The firmware's link-speed bits of a PHY type.
uint8_t LinkSpeedOfPhyType(uint8_t phyType);

// Who sends or owns: the PF queue, the tools queue, or the firmware itself.
enum Agent : int { kNoAgent = -1, kPfQueue = 0, kToolsQueue = 1, kFirmware = 2 };

// Timings (virtual time).
constexpr uint64_t kCommandNs = 20'000;
constexpr uint64_t kCapabilitiesNs = 50'000;
constexpr uint64_t kDmaByteNs = 1;    // moving a buffer
constexpr uint64_t kSpiByteNs = 160;  // 50 MHz serial flash
constexpr uint64_t kSrctlNs = 1'000;
constexpr uint64_t kMdioNs = 25'000;
constexpr uint64_t kPfResetNs = 100'000;
constexpr uint64_t kActivationNs = 100'000'000;
constexpr uint16_t kEmpImagePointer = 0x0B;
constexpr uint32_t kEmpVersionOffset = 968;
constexpr uint32_t kReadGrantMs = 3000;
constexpr uint32_t kWriteGrantMs = 180000;
constexpr uint32_t kFlashOpLimitMs = 60'000;  // a part still busy after this has failed

// Function layouts: ports and partitions (PFs per port) the capabilities report.
struct Layout {
    const char* name;
    uint8_t ports;
    uint8_t partitions;
};
constexpr Layout kLayouts[] = {
    {"4x10", 4, 1}, {"2x40", 2, 1},     {"1x40", 1, 1},
    {"2x25", 2, 1}, {"npar-4x4", 4, 4}, {"npar-2x8", 2, 8},
};
}  // namespace fty

class FtyPeModel;  // the protocol engine (fty_pe_model.h)

class FtyAdapter : public Device, public CabledPort {
  public:
    static std::unique_ptr<FtyAdapter> Create(const ModelContext& ctx, std::string* error);

    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;
    bool InjectFault(const std::string& spec, std::string* error) override;
    // The cable (wire.h): a frame from the peer port, the fastest link.
    void FromCable(const std::vector<uint8_t>& frame, uint64_t arrivalNs) override;
    uint32_t FastestMbps() const override { return 40000; }
    Wire* CableEnd() override { return &cable_; }

    // ---- For tests -------------------------------------------------------------------------
    SpiFlash* flash() { return flash_.get(); }
    std::vector<uint16_t> ShadowRam();
    struct Ownership {
        int agent = fty::kNoAgent;
        uint16_t access = 0;
        uint64_t untilNs = 0;
        // The end of the time the owner names to others when it is not `untilNs` (0): an
        // owner that keeps the NVM past the time it named answers busy with 0 left.
        uint64_t namedUntilNs = 0;
    };
    Ownership NvmOwnership();
    // The firmware keeps the NVM for `ms` milliseconds from now.
    void HoldNvmResource(uint64_t ms);
    // The same, but its busy answers name only `namedMs` milliseconds from now, then 0.
    void HoldNvmResource(uint64_t ms, uint64_t namedMs);
    // From now on the firmware posts a link event on the tools queue every `ms` milliseconds
    // (0: no more), as a firmware busy with its own news does.
    void PostLinkEvents(uint32_t ms);
    // Every command the firmware took from a send queue, as it found it.
    std::vector<fty::AqDesc> Commands();
    uint64_t DroppedEvents();
    // True when software wrote the register.
    bool RegisterWritten(uint32_t offset);
    // The layout and the PF this function is.
    const fty::Layout& layout() const { return *layout_; }
    uint32_t pf() const { return pf_; }
    // The plugged module's I2C memory at a device address on an MDIO port (null: no such
    // device answers there).
    std::vector<uint8_t>* I2cDevice(uint32_t mdioPort, uint8_t deviceAddress);
    // Sets a register as the hardware does (a counter that counted, a status that changed).
    void SetRegister(uint32_t offset, uint32_t value);
    // A register of the device on the bit-banged I2C lines (8-bit address 0x24).
    uint16_t BitBangRegister(uint16_t offset);
    void SetBitBangRegister(uint16_t offset, uint16_t value);
    // The frames the port put on the link (not turned round by a loopback), oldest first.
    std::vector<std::vector<uint8_t>> WireFrames();
    // The promiscuous flags set on a switch element (bit 0 unicast, 1 multicast, 2 broadcast)
    // and the cloud filters a VSI holds.
    uint16_t PromiscuousFlags(uint16_t seid);
    size_t CloudFilterCount(uint16_t seid);
    // The Vorn PHY's program RAM, the words each SPICO upload carried (0 SBus master,
    // 1 SerDes), and its EEPROM (64 KB).
    std::vector<uint16_t> VornDorvRam();
    std::vector<uint16_t> VornUpload(int processor);
    std::vector<uint8_t> VornEeprom();
    // A register of the MAC-PHY indirect space (0 until software writes it).
    uint32_t IndirectRegister(uint32_t address);
    // The protocol engine.
    FtyPeModel* pe() { return pe_.get(); }

  private:
    struct Queue {
        fty::AqRegisters regs;
        uint64_t doorbellNs = 0;
    };
    struct QueuePair {
        Queue asq, arq;
    };
    // Set when the last look at the send queues found no command waiting; any write of a send
    // queue's registers clears it, so that register accesses of an idle firmware stay cheap.
    bool sendQueuesIdle_ = false;
    bool IsSendQueueRegister(uint32_t reg) const;
    struct InFlight {
        bool active = false;
        int agent = 0;
        uint16_t slot = 0;
        fty::AqDesc desc{};
        uint64_t doneNs = 0;
    };
    struct FlashStep {
        bool erase = false;
        uint8_t opcode = 0;
        uint32_t address = 0;
        std::vector<uint8_t> data;
    };
    struct NvmJob {
        bool active = false;
        std::deque<FlashStep> steps;
        uint64_t atNs = 0;  // logical time of the next step
        int agent = 0;
        fty::AqDesc event{};  // posted when the job ends
        bool commitBank = false;
        bool activateFirmware = false;  // the last chunk of the EMP firmware image
        int newBank = 0;
        bool failed = false;
    };
    struct Reply {
        uint16_t retval = fty::kRcOk;
        std::vector<uint8_t> data;  // written to the command's buffer
        bool dataLength = false;    // the reply sets the data length (to data.size() or needed)
        uint16_t needed = 0;
    };
    struct ExternalPhy {
        std::map<uint32_t, uint16_t> c45;  // device << 16 | register
        std::array<uint16_t, 32> c22{};
        std::map<uint32_t, uint16_t> addresses;  // device -> register of the next access
        bool hot = false;    // the temperature was above the threshold at the last look
        bool alarm = false;  // latched when it went above, cleared when read
    };
    struct MdioMasterState {
        uint32_t command = 0;
        uint16_t writeData = 0;
        uint16_t readData = 0;
        uint64_t doneNs = 0;
    };

    FtyAdapter() = default;
    bool Configure(const ModelContext& ctx, std::string* error);
    bool ApplyFault(const std::string& spec, std::string* error);
    void AddRegisters();
    void AddInterruptRegisters();
    void AddDirectFlashRegisters();
    void AddSpiControllerRegisters();
    void SpiControllerCommand(uint32_t command);
    // One write-enabled command of the part, as the direct paths send them.
    void PartWrite(const std::vector<uint8_t>& command);
    void AddQueueRegisters(const fty::AqRegisters& set, int agent, bool send);

    // Registers as the firmware and the bus see them.
    uint32_t RegRead(uint32_t offset);
    void RegWrite(uint32_t offset, uint32_t value);

    // The firmware, stepped on the virtual clock.
    // Inline: every register access settles, and nearly always nothing is due (no link events,
    // no firmware restart, no NVM job, no command in flight, no command waiting).
    void Settle() {
        if (linkEventEveryNs_ == 0 && empResetAtNs_ == 0 && !job_.active && !inFlight_.active &&
            sendQueuesIdle_)
            return;
        SettleWork();
    }
    void SettleWork();
    bool StartNextCommand(uint64_t now);
    void CompleteCommand();
    Reply Execute(int agent, fty::AqDesc* desc, const std::vector<uint8_t>& in, uint64_t now);
    uint64_t CommandDuration(const fty::AqDesc& desc) const;
    bool IsNvmCommand(uint16_t opcode) const;
    void PostEvent(int agent, const fty::AqDesc& event, uint64_t atNs);
    bool AdvanceJob(uint64_t now);
    void ResetQueues(int agent);
    void Reset(uint32_t kind, uint64_t now);
    // Loads the registers the auto-load module behind a Shadow RAM pointer word names.
    void ApplyAutoLoad(uint16_t pointerWord);
    void LoadShadowRam();
    void LoadFirmwareVersion();
    // The EMP firmware image just written at its pointer is one the firmware runs: signed with
    // the running image's key for this part, its signature right and its security revision not
    // below the running one (while the firmware checks it).
    bool FirmwareImageSigned();
    void UpdateWindowAccess();

    // Firmware command groups.
    Reply Capabilities(fty::AqDesc* desc, uint16_t bufferLength);
    Reply Resource(int agent, fty::AqDesc* desc, uint64_t now);
    Reply NvmRead(int agent, fty::AqDesc* desc, uint16_t bufferLength, uint64_t now);
    Reply NvmErase(int agent, fty::AqDesc* desc, uint64_t now);
    Reply NvmUpdate(int agent, fty::AqDesc* desc, const std::vector<uint8_t>& in, uint64_t now);
    Reply NvmConfig(fty::AqDesc* desc, const std::vector<uint8_t>& in, uint16_t bufferLength);
    Reply Link(fty::AqDesc* desc);
    Reply PhyAbilities(fty::AqDesc* desc);
    Reply SwitchConfig(fty::AqDesc* desc);
    Reply AltRam(fty::AqDesc* desc, const std::vector<uint8_t>& in);
    Reply MacAddresses(fty::AqDesc* desc);

    // NVM areas and ownership.
    bool ResolveArea(uint8_t pointer, uint64_t* start, uint64_t* size, uint8_t* fpa) const;
    void ExpireOwnership(uint64_t now);
    bool OwnsForWriting(int agent, uint64_t now);
    std::vector<uint8_t> ReadFlash(uint64_t address, uint32_t length, uint64_t atNs);
    void StartJob(int agent, const fty::AqDesc& event, uint64_t atNs);

    // MDIO.
    void MdioCommand(uint32_t port, uint32_t value);
    ExternalPhy* PhyAt(uint8_t address);

    // The port side (fty_port_model.cpp): the I2C engines and their devices, the MAC's link
    // status, and the register bits a faulty part cannot set.
    bool ConfigurePort(const nlohmann::json& params, std::string* error);
    void AddPortRegisters();
    void I2cCommand(uint32_t port, uint32_t value);
    // The status registers of the Marl PHY's loopbacks (FTY_DEVID_COPPER_2): 4:0xE812 reads
    // 0x3310 while its external (1:0xE400 bit 15) or PHY (4:0xC444 bit 11) loopback is on, 7:1
    // bits 2 and 5 while the external one is.
    bool MarlStatus(const ExternalPhy& phy, uint32_t device, uint32_t reg, uint16_t* read);
    struct I2cEngine {
        uint32_t result = 0;  // data, status and the command fields as software reads them
        uint64_t doneNs = 0;
    };
    std::array<I2cEngine, fty::kMdioPortCount> i2c_{};
    std::map<uint32_t, std::vector<uint8_t>> i2cDevices_;  // MDIO port << 8 | device address
    std::map<uint32_t, uint32_t> stuckBits_;               // register -> bits that always read 0
    std::set<uint32_t> written_;                           // modelled registers software wrote
    uint32_t lastWritten_ = 0xFFFFFFFF;                    // the last of them
    // The bit-banged I2C lines' register (MemRead), where no queue register or window is.
    RegisterFile::Kept keptLines_ = nullptr;
    uint32_t keptLinesOffset_ = 0;
    // A write of BAR 0 but the kept register's: false when it ended at once (outside the
    // registers, or in the flash window), without the settling and the cable after it.
    bool WriteRegisters(int bar, uint64_t offset, unsigned width, uint32_t value);
    // The device on the bit-banged I2C lines of MDIO port 0 (fty_i2c_model.cpp).
    void BitBangLines(uint32_t value);
    uint32_t BitBangRead(uint32_t stored);
    void BitBangByte(uint8_t byte);
    struct BitBangDevice {
        bool scl = true, sda = true;  // the lines as they were
        bool slaveLow = false;        // the device pulls the data line low
        enum State { kIdle, kReceive, kTransmit } state = kIdle;
        int bits = 0;
        bool ackPhase = false;
        bool first = true, addressed = false, reading = false, masterAck = true;
        bool toPhy = false;  // the bytes are for the external PHY, not the register device
        uint8_t shift = 0;
        std::vector<uint8_t> received;  // the bytes after the address since the start
        std::deque<uint8_t> transmit;
        std::map<uint16_t, uint16_t> registers;
        uint32_t badReads = 0;  // reads still to answer with the device's failure word
    };
    BitBangDevice bitBang_;
    uint32_t sidebandCommand_ = 0;
    std::map<uint32_t, uint32_t> sideband_;  // destination, port and register -> value
    std::map<uint32_t, uint32_t> indirect_;  // the MAC-PHY indirect space

    // The queues (fty_queues_model.cpp): the host memory cache's segment table, the transmit
    // and receive rings with their contexts, and the loopbacks that turn frames round.
    void AddQueueEngineRegisters();
    struct HmcSegment {
        bool valid = false;
        bool direct = false;
        uint64_t pa = 0;
    };
    struct TxQueueState {
        bool enabled = false;
        uint32_t head = 0;
    };
    struct RxQueueState {
        bool enabled = false;
        uint32_t head = 0;
        uint32_t tail = 0;
    };
    bool ContextAddress(uint32_t kind, uint32_t queue, uint64_t* pa);
    bool ReadContext(uint32_t kind, uint32_t queue, uint8_t* bytes, uint32_t size);
    void Transmit(uint32_t queue, uint32_t tail);
    // A frame turned back to the port, through the frame faults; with a target, the VSI and
    // queue the switch hands it to instead of the PF's.
    struct VsiTarget {
        uint16_t seid;
        uint32_t queue;
    };
    void Deliver(uint32_t txQueue, const std::vector<uint8_t>& frame,
                 const VsiTarget* to = nullptr);
    void DeliverOne(uint32_t txQueue, const std::vector<uint8_t>& frame, bool crcError,
                    const VsiTarget* to = nullptr);
    FrameFaults frameFaults_;
    InterruptFaults interruptFaults_;
    bool InLoopback();
    // The time-sync clock and the frames' time stamps (fty_clock_model.cpp).
    bool ConfigureClock(const nlohmann::json& params, const std::string& where, std::string* error);
    void AddClockRegisters();
    void AdvanceClock();
    void AdvanceClockTo(uint64_t ns);
    // The system time at `ns` (a time not far from now).
    uint64_t ClockAt(uint64_t ns);
    // A PTP frame whose start-of-frame delimiter left at `leftNs`, and one the port takes.
    void StampTransmitted(const std::vector<uint8_t>& frame, uint64_t leftNs);
    void StampReceived(const std::vector<uint8_t>& frame);
    uint64_t systemTime_ = 0;
    uint64_t clockNs_ = 0;         // the virtual time the system time was counted to
    uint64_t clockRemainder_ = 0;  // the part of a unit counted beyond it
    uint32_t timeHighLatch_ = 0;
    uint64_t rxArrivalNs_ = 0;  // when the frame being delivered arrived (0: now)
    bool noTxStamp_ = false, noRxStamp_ = false;
    void Count(uint32_t low, uint64_t add);
    std::map<uint32_t, HmcSegment> segments_;
    std::map<uint32_t, TxQueueState> txQueues_;
    std::map<uint32_t, RxQueueState> rxQueues_;
    std::vector<std::vector<uint8_t>> wire_;  // frames that left on the link
    // The VLAN IDs of each VSI's MAC/VLAN filters (those that do not ignore the tag); a VSI
    // with any of them accepts tagged frames of those IDs only.
    std::map<uint16_t, std::set<uint16_t>> vlanFilters_;
    // The addresses of each VSI's MAC/VLAN filters, and whether a frame gets past them.
    std::map<uint16_t, std::set<std::array<uint8_t, 6>>> macFilters_;
    bool AddressAccepted(uint16_t seid, const std::vector<uint8_t>& frame) const;
    // The tag a transmitted frame gets: its descriptor's, else the VSI's port VLAN.
    void InsertVlanTag(std::vector<uint8_t>* frame, uint64_t q1);
    // The checksums a data descriptor's offload bits ask for, filled in.
    void InsertChecksums(std::vector<uint8_t>* frame, uint64_t q1) const;
    void MacVlanFilters(bool add, uint16_t seid, const std::vector<uint8_t>& entries,
                        uint16_t count);
    // Receive steering, cloud filters and wake-up (fty_rx_pools.cpp).
    std::map<uint16_t, std::map<uint64_t, uint16_t>> queueFilters_;  // VSI -> address -> queue
    std::map<uint16_t, std::vector<std::vector<uint8_t>>> cloudFilters_;
    bool wakeNone_ = false;
    void AddWakeUpRegisters();
    void QueueFilters(bool add, uint16_t seid, const std::vector<uint8_t>& entries, uint16_t count);
    // The queue a to-queue MAC/VLAN filter names for the frame's destination, else `otherwise`.
    // Receive-side scaling (fty_queues_model.cpp): the frame's hash and type, false when it
    // is off or the frame is not hashed; the queue of a hash.
    bool Rss(const std::vector<uint8_t>& frame, RssResult* result);
    uint32_t RssQueue(uint32_t hash);
    uint32_t SteeredQueue(uint16_t seid, const std::vector<uint8_t>& frame,
                          uint32_t otherwise) const;
    uint16_t CloudFilters(bool add, uint16_t seid, const std::vector<uint8_t>& entries,
                          uint16_t count);
    void WakeUpOnFrame(const std::vector<uint8_t>& frame);
    // Tunnelled frames (fty_tunnels.cpp): the UDP ports of the tunnels the firmware added, the
    // queue a cloud filter names for a received frame (else `otherwise`), the verdicts of its
    // inner frame in place of the outer one's (false: not tunnelled), and the checksums a
    // tunnel context asks of a transmitted one (false: no tunnel context).
    std::map<uint8_t, uint16_t> tunnelPorts_;
    bool tunnelsRefused_ = false;
    uint32_t CloudQueue(uint16_t seid, const std::vector<uint8_t>& frame, uint32_t otherwise) const;
    bool TunnelVerdicts(const std::vector<uint8_t>& frame, bool* badHeader, bool* l4Bad,
                        bool* outerBad) const;
    bool InsertTunnelOffloads(std::vector<uint8_t>* frame, uint64_t q1, uint64_t context) const;
    Wire cable_;
    // The link as the port sees it (the firmware's, and a partner on the cable); its speed.
    bool LinkUp() const { return linkUp_ && cable_.PartnerPresent(); }
    uint32_t LinkMbps() const;

    // The Vorn PHY of the Vorn group (fty_vorn_model.cpp).
    bool ConfigureVorn(const ModelContext& ctx, std::string* error);
    bool VornFault(FaultKind kind, std::string* error);
    // The board with an external PHY whose EEPROM sits behind it (FTY_DEVID_PHYEEPROM): the PHY
    // answers on the bit-banged I2C lines at its own address, with the same combined 16-bit
    // register transfers as the register device; its EEPROM is the "phy_eeprom" memory.
    bool ConfigurePhyEeprom(const ModelContext& ctx, std::string* error);
    bool PhyEepromFault(const Fault& f, std::string* error);
    std::unique_ptr<EepromPhy> phyEeprom_;
    // A clause-45 access the Vorn PHY answers itself; false for plain register storage.
    bool VornRegister(uint32_t device, uint32_t reg, bool write, uint16_t value, uint16_t* read);
    // The cable diagnostic of the boards with a copper PHY (the Vorn group and the second
    // PHY-flash board): the port's "cable" parameter (cable.h), in vendor device 30.
    bool CableDiagnosticRegister(uint32_t reg, bool write, uint16_t value, uint16_t* read);
    bool cableDiagnostic_ = false;
    Cable copperCable_;
    uint64_t cableDoneNs_ = 0;
    void VornSbusExecute();
    uint32_t VornInterrupt(uint32_t receiver, uint32_t value);
    struct Vorn {
        std::vector<uint16_t> dorvRam;
        uint16_t ramAddress = 0, ramWrite = 0, ramRead = 0, autoIncrement = 0, control = 0;
        uint16_t sbusCommand = 0, sbusAddress = 0, sbusLow = 0, sbusHigh = 0;
        uint32_t sbusRead = 0;
        std::vector<uint16_t> imem[2];  // what the SBus master's and the SerDes' uploads carried
        bool uploading[2] = {false, false};
        uint32_t interruptResult[2] = {0, 0};
        std::vector<uint8_t> eepromRam;  // the EEPROM without a phy_eeprom memory file
        std::unique_ptr<PersistentMemory> eepromFile;
        uint8_t* eeprom = nullptr;  // the one of the two in use
        uint16_t eepromAddress = 0, eepromData = 0;
        uint16_t eepromResult = 0x100;  // status code 1: the interface is idle, nothing pending
        uint64_t eepromDoneNs = 0;
        bool eepromNoEffect = false;
        bool eepromStalled = false;     // the interface reads busy for good
        uint16_t temperature = 0x7D64;  // 25 degrees, threshold 50 (both + 75)
        uint16_t chunk[7] = {};  // 0xF860-0xF866: a chunk's word count, EEPROM offset, RAM address
        uint16_t chunkDone = 0;  // 0xF851
    };
    void VornRunChunk();
    bool vorn_ = false;
    Vorn vornPhy_;

    // The VFs' admin queues and the PF/VF messages (fty_vf_model.cpp).
    void AddVfRegisters();
    void VfSendQueue(uint32_t vf);
    bool PostMessage(const fty::AqRegisters& ring, const fty::AqDesc& event,
                     const std::vector<uint8_t>& data);
    Reply MessageToVf(fty::AqDesc* desc, const std::vector<uint8_t>& in);
    bool VfFault(const std::string& spec);
    bool vfMessagesShort_ = false;  // mailbox.short-message: a VF's message loses its last byte

    // The VEB's switching between the VSIs under it (fty_switch_model.cpp).
    void VebVsiAdded(uint16_t seid, uint16_t uplink);
    void VebElementDeleted(uint16_t seid);
    void VebFilters(bool add, uint16_t seid, const std::vector<uint8_t>& entries, uint16_t count);
    // True when the frame from the transmit queue stays inside a VEB (handed to another VSI of
    // it, or lost there under switch.no-vf-to-vf).
    bool SwitchInVeb(uint32_t txQueue, const std::vector<uint8_t>& frame);
    bool SwitchFault(const std::string& spec);
    struct VebFilter {
        std::array<uint8_t, 6> mac;
        uint16_t queue;
    };
    std::map<uint16_t, uint16_t> vsiUplinks_;                // VSI -> the element above it
    std::map<uint16_t, std::vector<VebFilter>> vebFilters_;  // VSI -> its MAC/VLAN filters
    bool vfToVfDropped_ = false;

    // The protocol engine (fty_pe_model.cpp).
    bool ConfigurePe(const ModelContext& ctx, std::string* error);
    std::shared_ptr<FtyPeModel> pe_;

    std::string location_;
    ModelLock mutex_;
    Host* host_ = nullptr;
    RegisterFile regs_;
    PlainWords plain_;

    std::unique_ptr<SpiFlash> flash_;
    std::unique_ptr<FlashWindow> window_;
    std::unique_ptr<SpiBitSerial> lines_;  // the bit-banged lines of the Zorva parts
    bool linesRequested_ = false;
    uint32_t empData_ = 0;
    std::vector<uint8_t> spiWriteFifo_;  // the Kelvane SPI controller's data FIFOs
    std::deque<uint8_t> spiReadFifo_;
    bool debugMode_ = false;
    // 4 KB sectors of an FPA erased by its pointer: each is erased just before the first
    // update that writes into it.
    std::vector<bool> eraseArmed_;
    bool kelvane_ = false;
    uint16_t deviceId_ = 0;
    const fty::Layout* layout_ = &fty::kLayouts[0];
    uint32_t pf_ = 0;
    bool ari_ = false;
    uint32_t disabledPorts_ = 0;
    std::array<uint8_t, 6> mac_{};
    uint16_t fwMajor_ = 4, fwMinor_ = 53, apiMajor_ = 1, apiMinor_ = 5;
    uint32_t fwBuild_ = 0x0001A2B3;
    uint32_t srSizeCode_ = 6;
    uint8_t phyType_ = 25;
    bool linkUp_ = true;
    bool loopbackPlug_ = false;
    uint32_t phyAbilityFailures_ = 0;
    uint32_t extraCapabilities_ = 0;
    bool secRevCheck_ = true;
    // The running EMP image's signing key and security revision (empty: none read).
    std::vector<uint8_t> runningKey_;
    uint32_t runningSecurityRevision_ = 0;
    bool postUpdate_ = true;
    uint32_t writeGrantMs_ = fty::kWriteGrantMs;
    uint64_t linkEventEveryNs_ = 0;
    uint64_t nextLinkEventNs_ = 0;

    // Firmware state.
    QueuePair queues_[2];
    InFlight inFlight_;
    uint64_t firmwareFreeNs_ = 0;
    uint64_t lastJobEndNs_ = 0;
    NvmJob job_;
    std::vector<uint16_t> sr_;
    int activeBank_ = 0;
    bool blank_ = false;
    bool checking_ = false;  // made only to check its description: its flash is not read
    Ownership owner_;
    std::vector<fty::AqDesc> commands_;
    uint64_t droppedEvents_ = 0;
    std::map<uint32_t, uint32_t> altRam_;
    bool altPending_ = false;
    std::map<uint16_t, uint16_t> nvmConfig_;
    std::map<uint16_t, std::vector<uint8_t>> vsis_;
    uint16_t nextSeid_ = 600;
    uint8_t nextTunnel_ = 0;
    bool lseEnabled_ = false;
    uint8_t abilities_ = 0x03;  // both pause directions
    uint16_t maxFrame_ = 9728;
    uint16_t phyEventMask_ = 0;
    uint8_t loopback_ = 0;
    uint8_t pfContext_ = 0;
    // What the driver tells the firmware and the firmware keeps: its start and unload
    // notices, the LLDP agent's stop, the PHY debug value, each switch element's promiscuous
    // flags, the RSS key and lookup table of each VSI, the VEBs and UDP tunnels it made.
    bool driverStarted_ = false;
    bool driverUnloading_ = false;
    bool lldpStopped_ = false;
    uint8_t phyDebug_ = 0;
    std::map<uint16_t, uint16_t> promiscuous_;
    std::map<uint16_t, std::vector<uint8_t>> rssKeys_;
    std::map<uint16_t, std::vector<uint8_t>> rssLuts_;
    std::set<uint16_t> vebs_;
    std::set<uint8_t> tunnels_;

    // Resets and register-level state.
    uint64_t pfResetUntilNs_ = 0;
    uint64_t empResetAtNs_ = 0;  // the firmware restarts on a new image (0: not pending)
    uint64_t resetBusyUntilNs_ = 0;
    uint64_t firmwareReadyNs_ = 0;
    uint64_t srReadyNs_ = 0;
    uint32_t srData_ = 0;
    std::array<MdioMasterState, fty::kMdioPortCount> mdio_{};
    std::map<uint8_t, ExternalPhy> phys_;

    // Faults.
    bool firmwareStalled_ = false;
    bool firmwareBusy_ = false;
    bool resetStuck_ = false;
    bool nvmStalled_ = false;
    bool nvmBusy_ = false;
    bool mdioStalled_ = false;
    bool phyAlarmWorks_ = true;  // params "phy_temperature_alarm"
    bool PhyTemperatureAlarm(ExternalPhy& phy, bool write, uint16_t value, uint16_t* read);
};

// The registry entry of "fty-40g" (create, makeImage).
ModelInfo FtyModel();
// A function of this model for a machine.json (without "location"): the device id picks the
// part; the flash memory entry has its size.
nlohmann::json FtyExampleFunction(uint16_t deviceId);

}  // namespace sim::dev
