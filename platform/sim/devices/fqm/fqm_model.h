// Model "fqm-vanta": a 10/100 controller of the VANTA/100 family: the 32-byte control/status
// register block (memory BAR0 and I/O BAR1 show the same registers) with its system control
// block, the command unit that runs command blocks from host memory, the receive unit that fills
// receive frame descriptors, the statistics dump, the MDI PHY (fqm_phy.h), the Microwire EEPROM
// behind the EEPROM control byte, and a parallel flash behind memory BAR2.
//
// machine.json memories:
//   "eeprom": {"part": "93c46" | "93c56" | "93c66"} (64, 128 or 256 words; default image below)
//   "flash": {"part": one of the byte-wide parts of parallel_flash.h} (optional; BAR2 memory)
// params:
//   "mac": "xx:xx:xx:xx:xx:xx" (default 02:7a:5c:2b:00:01)
//   "phy_id": the PHY's identifier (default 0x02A80370)
//   "partner_modes": the speeds the link partner can do, in the family's codes (default 15)
//   "lom": true puts the LAN-on-motherboard flash bit (bit 11) into EEPROM word 3 of the image
//   "peer", "cable_m": the port at the other end of the cable and its length (wire.h)
//   "loopback_plug": true puts a loopback plug in the port in place of a cable: the PHY links
//        to it and every frame that leaves comes back (excludes "peer")
//   "ipsec": "full" (the IP-security engine with triple DES; byte 0x1D bits 3 and 5-4 = 1, 3),
//        "no-3des" (without triple DES; bits 5-4 = 2); absent: no engine (bit 3 clear)
// The fibre adapter (subsystem 0x0E11:0xB0E1) has its PHY at address 0, every other at 1. On a
// mini-PCI card (subsystem ids 0x2010, 0x2012-0x2014, 0x2017, 0x2019, 0x2200-0x2202,
// 0x2205-0x2208, 0x3013, 0x3014, 0x3016) the flash answers only while the expansion ROM
// register (configuration dword 12, kept by the model) has its enable bit.
// faults: "eeprom.<fault>" and "flash.<fault>" (faults.h); "scb.interface-busy" (the command
// byte never clears: nothing is accepted), "mdi.interface-busy" (an MDI cycle never finishes),
// "link.down" (no cable: the PHY has no partner), "wire.drop" (every frame sent is lost),
// "wire.corrupt" (every frame sent has byte 60 inverted), "cable.unplugged" (wire.h),
// "interrupt.dead-cause=2" (a software interrupt never shows in STAT/ACK), "selftest.fail" (the
// self-test reports a failed unit), "ipsec.idle" (the engine takes a control block and leaves
// the result untouched), "ipsec.no-digest" (the authentications complete without a digest).
//
// Registers (offsets into the block; bytes, words and dwords at their own alignment):
//   0x00 status byte: bits 7-6 the command unit (00 idle, 01 suspended, 10 active), bits 5-2 the
//        receive unit (0000 idle, 0001 suspended, 0010 no resources, 0100 ready)
//   0x01 STAT/ACK: bit 6 a frame received, bit 5 the command unit left the active state, bit 4
//        the receive unit left the ready state; a written 1 clears
//   0x02 command byte: bits 7-4 the command unit's command (1 start at the general pointer, 2
//        resume, 4 load the dump address, 5 dump, 6 load the command unit's base, 7 dump and
//        reset), bits 2-0 the receive unit's (1 start at the general pointer, 2 resume, 4
//        abort, 6 load the receive unit's base); the unit carries a command out at once and
//        takes it 2 us after the write, reading 0 from then on: a command written before that is
//        lost (and the machine told of the broken rule)
//   0x03 interrupt control: bit 0 masks the interrupt line (storage, reset 0); a write with bit
//        1 (software interrupt) sets STAT/ACK bit 2, masked or not
//   0x04 general pointer
//   0x08 PORT: a write of 0 resets the controller (units idle, bases, pointer, dump address,
//        configuration, individual address and STAT/ACK back to reset), 2 resets the units only,
//        1 runs the self-test into the 16-aligned host block at the written address less the
//        selection: its signature word (0x4D1A5E1F) and its result word (0: every unit passed);
//        reads 0
//   0x0C flash control: bit 0 set and bit 1 clear let writes reach the flash
//   0x0E EEPROM control: bit 0 SK, 1 CS, 2 DI (RW, reset 0), 3 DO (RO, the part's data out)
//   0x10 MDI control: bits 15-0 data, 20-16 register, 25-21 PHY address, 27-26 opcode (01
//        write, 10 read), bit 28 ready (clears with a write, sets 2 us later)
//   0x18 bit 31: the PHY's link changed; a written 1 clears
//   0x1C bit 3: a pulse (set, then cleared) resets the PHY to its power-on state
//   0x1D the IP-security engine: bit 3 present, bits 5-4 its kind (params "ipsec"), bit 6 idle
//        (clear while the engine works on a control block); writes are ignored
//   every other byte: plain storage, reset 0
//
// Command blocks (in host memory; status word, command word, link, parameters at +8): the
// command unit runs from the block it is started at, following the links (to the base plus the
// link), and writes each block's status word: complete (bit 15) and OK (bit 13) for a command it
// carried out, complete and error (bit 12) for any other. Command 0 no operation, 1 individual
// address (6 bytes), 2 configure (byte 0 counts the bytes, at most 24), 4 transmit in simple mode
// (byte count at +0x0C bits 13-0, the frame at +0x10); a flexible transmit (bit 3), multicast
// set-up (3), microcode (5), dump (6) and diagnose (7) are not carried out. Bit 15 of the
// command word (end of list) leaves the unit idle, bit 14 (suspend) suspended at that block; a
// resume goes on at the suspended block's link.
// A run stops after 4096 blocks without either. Command 8 of the command byte hands the
// IP-security control block at the general pointer to the engine (fqm_ipsec.cpp).
// Receive frame descriptors: status, command (bit 15 end of list, bit 14 suspend), link,
// reserved, actual count, size, then the data. A frame the unit accepts goes into the descriptor
// at hand (count with end of frame and count valid, status complete and OK); after an
// end-of-list descriptor the unit has no resources. Without a ready unit, or too long for the
// descriptor, the frame is dropped and counted.
// Frames: the configuration's byte 10 bits 7-6 = 01 loop a frame back inside the MAC; otherwise
// it goes to the PHY, which sends it back while in loopback, else (with a link) to the peer.
// Accepted: everything with byte 15 bit 0 (promiscuous), broadcasts unless byte 15 bit 1,
// multicasts with byte 21 bit 3, frames to the individual address. A frame that leaves takes its
// wire time at the link's speed (wire.h); a looped one takes none.
// Statistics: counter 0 frames sent, 9 frames received, 12 frames lost for want of a ready unit
// or descriptor, 13 frames too long for their descriptor; a dump writes counters 0-15 and the
// completion word (0xA005, or 0xA007 when it resets them) at the dump address + 0x40.
//
// Image (makeImage "eeprom"): words 0..2 the MAC address (byte 2i in the low byte of word i),
// word 3 0x0000 (bit 11 with "lom"), the last word the checksum that makes all words sum to
// 0xBABA, every other word 0xFFFF; "flash": erased. Files hold the words little-endian.
//
// Not modelled: the interrupt line (STAT/ACK records causes, nothing is raised), flexible
// transmit mode and transmit buffer descriptors, multicast set-up, microcode, the dump PORT
// command, a self-test that takes time, flow-control frames, collisions, frames from outside.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/device.h"
#include "platform/sim/devices/flash_window.h"
#include "platform/sim/devices/fqm/fqm_phy.h"
#include "platform/sim/devices/interrupt_faults.h"
#include "platform/sim/devices/microwire_eeprom.h"
#include "platform/sim/devices/model_lock.h"
#include "platform/sim/devices/parallel_flash.h"
#include "platform/sim/devices/wire.h"

namespace sim::dev::fqm {

constexpr const char* kModelName = "fqm-vanta";
constexpr uint32_t kCsrBytes = 32;
constexpr uint32_t kBar0Size = 0x1000;
constexpr uint32_t kBar1Size = 0x20;
constexpr uint32_t kEepromControl = 0x0E;
constexpr uint8_t kSk = 0x01;
constexpr uint8_t kCs = 0x02;
constexpr uint8_t kDi = 0x04;
constexpr uint8_t kDo = 0x08;
constexpr uint16_t kChecksumSum = 0xBABA;
constexpr uint32_t kDefaultPhyId = 0x02A80370;
constexpr uint32_t kIpsecByte = 0x1D;
constexpr uint8_t kIpsecPresent = 0x08;
constexpr uint8_t kIpsecIdle = 0x40;

enum class UnitState : uint8_t { kIdle, kSuspended, kActive, kNoResources, kReady };

class FqmController : public Device, public CabledPort {
  public:
    static std::unique_ptr<FqmController> Create(const ModelContext& ctx, std::string* error);

    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;
    uint32_t IoRead(int bar, uint32_t offset, unsigned width) override;
    void IoWrite(int bar, uint32_t offset, unsigned width, uint32_t value) override;
    bool InjectFault(const std::string& spec, std::string* error) override;
    void ConfigWritten(uint32_t offset, unsigned width, uint32_t value) override;
    bool ConfigRead(uint32_t offset, unsigned width, uint32_t* value) override;

    // A frame arriving from the cable (a peer port's transmit).
    void FromCable(const std::vector<uint8_t>& frame, uint64_t arrivalNs) override;
    uint32_t FastestMbps() const override { return 100; }
    Wire* CableEnd() override { return &wire_; }

    MicrowireEeprom* eeprom() { return eeprom_.get(); }
    ParallelFlash* flash() { return flash_.get(); }
    const FlashWindow* window() const { return window_.get(); }
    FqmPhy& phy() { return phy_; }
    // Register accesses seen (both BARs), for tests that check nothing was touched.
    uint64_t accesses() const { return accesses_; }
    UnitState commandUnit() const { return cu_; }
    UnitState receiveUnit() const { return ru_; }
    const std::array<uint8_t, 24>& configuration() const { return config_; }
    const std::array<uint8_t, 6>& individualAddress() const { return address_; }
    uint32_t expansionRom() const { return romBar_; }
    // The command blocks run, by command (0-7), in the order they ran.
    const std::vector<uint8_t>& commandsRun() const { return commandsRun_; }
    uint64_t resets() const { return resets_; }
    // For tests: adds to a dump counter the events the model does not produce (collisions,
    // deferrals, receive errors).
    void AddToCounter(uint32_t counter, uint32_t amount) { counters_[counter % 16] += amount; }
    struct Stats {
        uint64_t framesSent = 0;
        uint64_t framesReceived = 0;
        uint64_t framesDropped = 0;
        uint64_t dumps = 0;
        uint64_t phyResetPulses = 0;
        uint64_t lostCommands = 0;  // written before the unit took the command before them
    };
    const Stats& stats() const { return stats_; }

  private:
    FqmController(uint32_t phyId, uint16_t partnerModes) : phy_(phyId, partnerModes) {}
    uint32_t Read(uint32_t offset, unsigned width);
    void Write(uint32_t offset, unsigned width, uint32_t value);
    uint8_t ReadByte(uint32_t at);
    bool ApplyFault(const std::string& spec, std::string* error);
    void SoftwareReset();
    void Command(uint8_t command);
    void MdiCycle(uint32_t value);
    uint32_t Dword(uint32_t at) const;
    void UpdateLinkChange();
    // The PHY's partner follows the cable (pulled at either end: none).
    void SyncCable();
    void UpdateFlashWriteEnable();
    bool FlashVisible() const;
    // The units (fqm_units.cpp).
    void RunCommandUnit();
    // Carries out one command block; false when the unit does not carry the command out.
    bool ExecuteBlock(uint64_t at, uint16_t command);
    void Send(std::vector<uint8_t> frame);
    bool Accepts(const std::vector<uint8_t>& frame) const;
    void Receive(const std::vector<uint8_t>& frame);
    void Dump(bool reset);
    void SetCommandUnit(UnitState state);
    void SetReceiveUnit(UnitState state);
    void SelfTest(uint32_t address);
    // The IP-security engine on the control block at `ipcb` (fqm_ipsec.cpp).
    void RunIpsec(uint32_t ipcb);

    ModelLock lock_;
    Host* host_ = nullptr;
    std::array<uint8_t, kCsrBytes> csr_{};
    std::unique_ptr<MicrowireEeprom> eeprom_;
    std::unique_ptr<ParallelFlash> flash_;
    std::unique_ptr<FlashWindow> window_;
    FqmPhy phy_;
    uint32_t phyId_ = kDefaultPhyId;
    uint16_t partnerModes_ = 15;
    uint8_t phyAddress_ = 1;
    uint32_t phyAutonegMs_ = phy::kAutonegMs;
    bool miniPci_ = false;
    uint32_t romBar_ = 0;
    Wire wire_;

    UnitState cu_ = UnitState::kIdle;
    UnitState ru_ = UnitState::kIdle;
    uint64_t cuAddress_ = 0;
    uint64_t ruAddress_ = 0;
    uint32_t cuBase_ = 0;
    uint32_t ruBase_ = 0;
    uint32_t dumpAddress_ = 0;
    std::array<uint8_t, 24> config_{};
    std::array<uint8_t, 6> address_{};
    std::array<uint32_t, 16> counters_{};
    std::vector<uint8_t> commandsRun_;
    uint8_t stuckCommand_ = 0;
    uint8_t pendingCommand_ = 0;   // the last command, shown until the unit has taken it
    uint64_t commandTakenNs_ = 0;  // when it has
    bool scbStuck_ = false;
    bool mdiStuck_ = false;
    uint32_t mdi_ = 0;
    uint64_t mdiReadyNs_ = 0;
    bool lastLink_ = false;
    bool cable_ = true;
    bool partnerShown_ = true;  // what the PHY was last told
    uint64_t accesses_ = 0;
    uint64_t resets_ = 0;
    Stats stats_;
    InterruptFaults interruptFaults_;
    bool loopbackPlug_ = false;
    bool selfTestFails_ = false;
    uint8_t ipsec_ = 0;  // byte 0x1D bits 3-5
    bool ipsecIdle_ = false;
    bool ipsecNoDigest_ = false;
};

// The example machine's 10/100 adapter: device 0x2B10, revision 12, a 93c66 EEPROM, with the
// IP-security engine.
nlohmann::json FqmExampleFunction();

ModelInfo FqmModel();

}  // namespace sim::dev::fqm
