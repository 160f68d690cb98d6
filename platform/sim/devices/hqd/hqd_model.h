// Model "hqd-100g": the early 100 GbE controller of the chip maker with its firmware, as the
// 100 GbE adapter module sees it through the register BAR and DMA memory.
//
// What it models:
// - PCI: vendor 0x7A5C (the function entry may name another), device 0xF0A5, class 0x020000;
//   BAR0 memory of 32 MiB: the registers in its first 8 MiB and the flash window 16 MiB above
//   its start.
// - The admin queue: a send and a receive ring in DMA memory, each with base, length, head and
//   tail registers. A tail write on the send ring of an enabled queue makes the firmware take
//   each new descriptor in order, answer it (20 us a command on the virtual clock, plus the bus
//   time of the data an NVM read moves), write the descriptor back (return value, reply
//   parameters, data into the attached buffer; flag 0x0004 with a non-zero return value) and
//   move the head. Events go into the receive slots the driver handed over (up to its tail);
//   with none free an event is lost and counted.
// - The firmware commands: get version; request and release of the NVM resource (read grants of
//   3 s, write grants of 180 s; the holder may ask again; while another agent holds the NVM a
//   request is refused as busy (12) with the time left; a release without a live grant is
//   refused (1) and changes nothing); NVM read, erase and update by module
//   pointer; capability lists of the device (0x000B) and the function (0x000A), whose elements
//   are 32 bytes; the manageability MAC addresses (0x0107); switch and counter elements
//   (allocate 0x0208, free 0x0209). Any other opcode is answered "not implemented" (3) and
//   changes nothing.
// - The NVM: a generic SPI NOR part (spi_flash.h). Module pointer 0 addresses it flat; another
//   pointer names the Shadow RAM word that locates a module (bit 15 set: in 4 KB units), its size
//   in 4 KB units in the word after it, both read from the valid basic bank (the bank at byte 0
//   or 0x10000 whose first word has (word & 0xC0) == 0x40). An erase (a module pointer, length
//   0xFFFF for the whole module) and an update run in the background as the part's own erases
//   and 256-byte page programs with its timings and end with a completion event (0x0702 or
//   0x0703 with the command's parameters; return value 5 when the part failed). Once the last
//   chunk of module 13 is written (the update with the last-command flag), the firmware sends a
//   further 0x0703 event with that module pointer, offset 0 and length 0 when it has taken the
//   module in (params "module13_done_ms" later; "never": not at all). An update of a
//   module only programs (the module must have been erased); a flat update rewrites each 4 KB
//   sector it touches (read, erase, program), as the firmware's Shadow RAM dump does. Erases and
//   updates need a write grant of the NVM resource (else 13, and the machine is told of the
//   broken rule); reads need none. One NVM job runs at a time: an NVM command sent while an erase
//   or update runs is answered busy (12), and the machine is told of the broken rule. Reads and
//   writes outside the flash or the module are refused (2); a blank NVM refuses every NVM
//   command (5). At power-up the firmware clears the part's block protection (a status write,
//   which keeps the part busy for its write time); an NVM command that finds the part busy for
//   good, or the SPI controller busy (the firmware reaches the part through it), is answered as
//   a failed flash access (5) and changes nothing.
// - The Shadow RAM size code in the NVM size register; blank mode (NVM status bit 6 clear) on
//   request.
// - The NVM SPI controller of blank and debug mode: operation, offset and size registers, a
//   64-byte write FIFO and a read FIFO of up to 4 KB, the control register (busy while the
//   operation or the part runs) and the result register (bit 30 size mismatch, bit 31 SPI error).
//   A read passes the size register's bytes (its dword count may round the size up or down); a
//   write programs the size register's bytes; an erase is a 4 KB sector erase (opcode 0x20).
//   What reaches beyond the part ends with the SPI error bit.
// - The flash BAR control register (bit 3: the window is exposed; bits 6-8: its size code, the
//   smallest window that holds the part) and the read-only flash window, whose reads go to the
//   part.
// - Resets: core, global and EMP resets (50 ms busy in the reset status, the firmware's ready
//   bits back 100 ms later; the admin queue and the NVM grants are lost), the PF reset (1 ms,
//   the admin queue is lost); the reset delay field; the free-running microsecond timer; the
//   firmware debug-mode register. Other registers hold what is written to them.
//
// What it does not model: MSI-X, the packet engines and link, the second and third control
// queues, the offered commands other than those above, erase suspend, and a reset that stops an
// NVM operation already under way (the operation ends; its event is lost).
//
// machine.json:
//   memories: "flash": {"part": SPI flash part (default "mx-25l1633e", 2 MiB)}
//   params:   "fw_version": "0.9", "fw_build": number, "api_version": "0.5" (major.minor)
//             "sr_size_code": 0..6 (default 4: 8192 words)
//             "module_version": the content of the image's modules (default 0x0100)
//             "mac": the LAN MAC address (default 02:7a:5c:64:00:00)
//             "blank": true (the NVM reads as blank)
//             "debug_mode": true
//             "flash_exposed": false (the flash window is not exposed through BAR0)
//             "nvm_busy_ms": another agent holds the NVM this long from power-up
//             "silent": true (the firmware answers no command)
//             "read_only_words": [word offsets the firmware refuses to update]
//             "refuse_updates": true (every NVM update and erase is refused as invalid, 2)
//             "module13_done_ms": the firmware's event after module 13, this long after the
//                                 module's last chunk (default 200), or "never"
// Faults (faults.h grammar):
//   firmware.interface-busy  no command completes any more
//   firmware.refuse-command  every command is answered busy (8)
//   firmware.stuck-busy      a reset never ends: its status stays busy and the firmware does
//                            not come back
//   flash.interface-busy     NVM commands (read, erase, update) never complete
//   flash.refuse-command     NVM commands are answered busy (8)
//   flash.no-grant           another agent holds the NVM resource for good: requests are
//                            answered busy (12) with the time it keeps it
//   flash.stuck-busy, refuse-write-enable, program-no-effect, power-cut=<n>: the part's own
//                            (stuck-busy: busy for good from the firmware's power-up status
//                            write, so every NVM command is answered 5)
//   spi.interface-busy       the SPI controller shows busy and finishes nothing; the
//                            firmware's NVM commands are answered 5
//   spi.refuse-command       the SPI controller ends every operation with its SPI error bit
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sim/device.h"
#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/flash_window.h"
#include "platform/sim/devices/spi_flash.h"

namespace sim::dev {

namespace hqd {
constexpr const char* kModelName = "hqd-100g";
constexpr uint16_t kDeviceId = 0xF0A5;
constexpr uint64_t kBar0Size = 0x2000000;
constexpr uint64_t kRegisterWindow = 0x800000;
constexpr uint64_t kFlashWindowOffset = 0x1000000;
constexpr const char* kDefaultFlashPart = "mx-25l1633e";
constexpr uint64_t kDefaultFlashSize = 0x200000;
constexpr uint32_t kBankSize = 0x10000;
constexpr const char* kExampleLocation = "0000:64:00.0";
// Modules the image carries: their Shadow RAM pointer word (the size word follows it), their
// place and size in 4 KB units.
struct ModulePlace {
    uint32_t number;
    uint16_t pointerWord;
    uint16_t sector;
    uint16_t sectors;
};
constexpr ModulePlace kModules[] = {{7, 0x44, 0x20, 0x20}, {13, 0x42, 0x40, 0x10}};
}  // namespace hqd

// The NVM image the maker writes: word values and module contents a test can check against.
struct HqdImageSettings {
    uint32_t srSizeCode = 4;
    uint16_t nvmVersion = 0x1203;
    uint16_t mapVersion = 0x2010;
    uint32_t etrack = 0x80001234;
    uint16_t moduleVersion = 0x0100;
};

// A flash image: basic bank 0 valid with the Shadow RAM (PBA block, versions, the module pointer
// and size words, two skipped areas behind words 0x2F and 0x3E, a valid checksum in word 0x3F),
// basic bank 1 a copy whose control word is invalid, modules 7 and 13 (a header of module
// number and version, then content that follows from the version), the rest erased.
std::vector<uint8_t> MakeHqdImage(uint64_t size, const HqdImageSettings& settings);

class HqdAdapter : public Device {
  public:
    static std::unique_ptr<HqdAdapter> Create(const ModelContext& ctx, std::string* error);

    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;
    bool InjectFault(const std::string& spec, std::string* error) override;

    // A command as the firmware took it.
    struct Command {
        uint16_t opcode;
        uint16_t flags;
        uint16_t datalen;
        uint8_t params[16];  // descriptor bytes 16-31
    };
    const std::vector<Command>& Commands() const { return commands_; }
    const uint8_t* Flash() const { return flash_->data(); }
    size_t FlashSize() const { return flash_->size(); }
    const SpiFlash::Stats& PartStats() const { return flash_->stats(); }
    // True while the driver holds a grant of the NVM resource.
    bool NvmOwned() const;
    uint32_t LostEvents() const { return lostEvents_; }
    // NVM commands answered busy because an NVM job still ran (each also told to the machine).
    uint32_t BusyNvmCommands() const { return busyNvmCommands_; }
    // NVM erases and updates refused for want of a write grant (each also told to the machine).
    uint32_t UnownedWrites() const { return unownedWrites_; }

  private:
    HqdAdapter() = default;
    bool Configure(const ModelContext& ctx, std::string* error);
    bool ApplyFault(const std::string& spec, std::string* error);
    // The firmware's start: the part's status register written once, after the faults.
    void PowerUpPart();
    uint32_t ReadRegister(uint32_t offset);
    void WriteRegister(uint32_t offset, uint32_t value);
    // Catches up with the virtual clock: ends the NVM operation whose time has come and takes
    // the commands that waited for it.
    void Advance();
    bool FirmwareReady() const;
    void RunSendRing();
    // Answers one command in place; false when it has to wait (the descriptor stays on the
    // ring).
    bool Answer(uint8_t* desc);
    uint16_t AnswerNvm(uint16_t opcode, uint8_t* desc);
    uint16_t AnswerResource(uint16_t opcode, uint8_t* params);
    uint16_t AnswerCapabilities(uint16_t opcode, uint8_t* desc);
    uint16_t AnswerManageMac(uint8_t* desc);
    uint16_t AnswerElements(uint16_t opcode, uint8_t* desc);
    // Places one event on the receive ring, into the next slot the driver handed over.
    void PostEvent(uint16_t opcode, uint16_t retval, const uint8_t* params);
    // The flash range of a module pointer (0: the whole flash); false when it names no module.
    bool ModuleRange(uint8_t pointer, uint32_t* start, uint32_t* size) const;
    // One erase or page program of the part, sent at virtual time *at; moves *at to when the
    // part is done. False when the part did not take it or failed.
    bool PartOperation(const std::vector<uint8_t>& command, uint64_t* at);
    bool EraseRange(uint32_t start, uint32_t length, uint64_t* at);
    bool ProgramRange(uint32_t start, const uint8_t* data, uint32_t length, uint64_t* at);
    std::vector<uint8_t> PartRead(uint32_t address, uint32_t length);
    void StartReset(uint64_t busyNs);
    void LoseQueues();
    void SpiCommand(uint32_t command);
    static uint64_t BufferAddress(const uint8_t* desc);

    Host* host_ = nullptr;
    std::unique_ptr<SpiFlash> flash_;
    std::unique_ptr<FlashWindow> window_;
    std::unordered_map<uint32_t, uint32_t> registers_;
    std::vector<Command> commands_;
    uint32_t sendHead_ = 0;
    uint32_t receiveHead_ = 0;
    uint32_t srSizeCode_ = 4;
    uint32_t windowCode_ = 0;
    bool blank_ = false;
    bool debugMode_ = false;
    bool flashExposed_ = true;
    bool silent_ = false;
    bool refuseUpdates_ = false;
    uint8_t fwMajor_ = 0, fwMinor_ = 9, apiMajor_ = 0, apiMinor_ = 5;
    uint32_t fwBuild_ = 4711;
    std::array<uint8_t, 6> mac_{0x02, 0x7A, 0x5C, 0x64, 0x00, 0x00};
    std::vector<uint32_t> readOnlyWords_;
    uint32_t lostEvents_ = 0;
    uint32_t unownedWrites_ = 0;
    uint32_t busyNvmCommands_ = 0;

    // The NVM resource: the driver's grant and another agent's hold.
    uint64_t grantUntilNs_ = 0;
    bool writeGrant_ = false;
    uint64_t otherOwnerUntilNs_ = 0;

    // The NVM operation under way: its completion event and when it is due.
    struct Job {
        bool active = false;
        uint64_t endNs = 0;
        uint16_t opcode = 0;
        uint16_t retval = 0;
        uint8_t params[16] = {};
    };
    Job job_;
    // The firmware's event once it has taken module 13 in, and how long after the module's last
    // chunk it comes (kNever: it does not).
    struct ModuleDone {
        bool pending = false;
        uint64_t dueNs = 0;
        uint8_t params[16] = {};
    };
    ModuleDone moduleDone_;
    uint64_t module13DoneNs_ = 200'000'000;

    // Switch and counter elements handed out.
    std::vector<uint16_t> elements_;
    uint16_t nextElement_ = 16;

    // Resets.
    uint64_t resetBusyUntilNs_ = 0;
    uint64_t firmwareReadyNs_ = 0;
    uint64_t pfResetUntilNs_ = 0;

    // The SPI controller.
    std::vector<uint8_t> spiWriteFifo_;
    std::deque<uint8_t> spiReadFifo_;
    uint64_t spiBusyUntilNs_ = 0;

    // Faults.
    InterfaceFaults firmware_;
    InterfaceFaults nvm_;
    InterfaceFaults spi_;
    bool resetStuck_ = false;
};

// A function entry of the model without "location".
nlohmann::json HqdExampleFunction();
ModelInfo HqdModel();

}  // namespace sim::dev
