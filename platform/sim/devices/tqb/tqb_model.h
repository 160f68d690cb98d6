// Model "tqb": a first-generation 10 GbE fibre adapter: the MAC's registers, the 64-word
// Microwire EEPROM (93c46) behind four wires of the EEPROM control register, a parallel flash
// behind the flash BAR, the XPAK optics module on the MAC's MDIO, the link, the receive address
// and filter tables, transmit and receive descriptor rings in DMA memory with MAC loopback, the
// statistics counters and the packet-buffer FIFO.
//
// PCI: vendor 0x7A5C, device 0x2C48, 0x2C9E, 0x2CA8 or 0x2CB8 (the family's single and dual-port
// short and long-reach fibre adapters); BAR0 memory of
// 128 KiB with the registers, BAR1 memory with the flash (the part's size), BAR2 an I/O pair
// (offset 0 the register address, offset 4 its data).
//
// Registers (BAR0, 32-bit accesses; every other offset is plain storage, reset 0):
//   0x0000  CTRL     bit 3 link reset (retrains the lanes: the lanes are out of alignment and the
//                    bit reads 1 for 50 us), bit 5 MAC loopback, bit 18 LED off, bit 26 global
//                    reset (the registers go back to reset at once; the bit reads 1 for 500 us,
//                    at whose end RAR0 is loaded from the EEPROM; the other bits written stay);
//                    reset value 0x00040000 (LED off)
//   0x0008           a write of bit 13 resets the EEPROM logic, which reloads RAR0 (below) 2 ms
//                    later
//   0x0010  STATUS   RO: bit 1 link up, bit 11 66 MHz, bit 12 64-bit bus, bit 13 PCI-X, bits
//                    15-14 the PCI-X speed (params)
//   0x0018  EECD     bit 0 SK, 1 CS, 2 DI (to the EEPROM), 3 DO (RO, from the EEPROM); bits 5-4
//                    the flash write enable (10: writes reach the flash); bits 31-6 storage
//   0x0080  ICR      RO, clears when read: bit 0 a transmit descriptor done, bit 2 the link
//                    changed (set by every global reset, when the link comes up), bit 7 a frame
//                    received; 0x0088 ICS a write sets those bits of ICR, and raises the
//                    function's interrupt (its line: the function has no MSI) when one of them
//                    is unmasked in IMS
//   0x0090  IMS      a write sets mask bits, a read gives the mask; 0x0098 IMC a write clears
//                    them (and reads back as written)
//   0x0100  RCTL     bit 1 receive enable, bit 3 unicast and bit 4 multicast promiscuous, bit 15
//                    broadcasts, bits 17-16 the buffer size (2, 4, 8 or 16 KiB), bit 26 strip
//                    the CRC (frames arrive without it either way: the model sends none)
//   0x0118-0x0130    receive ring: base low, high, length (bytes), head (RO to software after
//                    it was written), tail
//   0x0180-0x0194    receive address entries 0-2 (low, high with bit 31 valid)
//   0x0200-0x03FC    multicast table (12-bit hash of bytes 4-5, filter type 0); 0x0400 VLAN
//                    filter table (storage)
//   0x0600  TCTL     bit 1 transmit enable
//   0x0608-0x0620    transmit ring: base low, high, length, head, tail
//   0x0720  XPCSS    RO: bit 12 the lanes are aligned
//   0x0758  MDIO     command: bits 15-0 register, 20-16 device, 25-21 PHY address, 27-26 opcode
//                    (00 address, 01 write, 10 read), bit 30 start; busy for 2 us
//   0x0760  MDIO     data: bits 15-0 what a write cycle writes, bits 31-16 what a read gave
//   0x2000-0x21D8    statistics counters, cleared by reading (below)
//   0x4050           bit 10 MAC loopback of the lanes (with CTRL bit 5)
//   0x4058, 0x4060   receive and transmit FIFO window bases; 0x5000-0x5FFC and 0x6000-0x6FFC
//                    read the dwords of the receive FIFO (256 KiB) and the transmit FIFO
//                    (32 KiB) from the window's base, which the frames fill round robin
//
// The EEPROM logic: after a global reset and at a write of 0x2000 to register 0x8 the MAC loads
// RAR0 from EEPROM words 0-2 with its valid bit, when word 10 holds the signature (bits 15-14
// 01); otherwise RAR0 is 0.
//
// XPAK optics module at MDIO PHY address 0: device 1 register 0 control (bit 15 reset,
// self-clearing), register 1 status (bit 2 receive link), registers 0x803A-0x803E the vendor's
// name, one character each (param "xpak_vendor", default "KORVA"); devices 3 and 4 plain
// storage; every other device floats (0xFFFF).
//
// Transmit: a write of the tail (or setting TCTL bit 1) sends every descriptor from the head to
// the tail: a descriptor with bits 23-20 of its command dword set carries data (length bits
// 15-0, at most 16 KiB), bit 24 ends the packet, bit 27 asks for the done bit (bit 0 of dword
// 3). Receive: a frame that RCTL takes fills the descriptor at the head while the head is not the
// tail (dword 2 the length, dword 3 done and end of packet); without a free descriptor or when
// it does not fit the buffer it is dropped (missed packets count).
// Where a frame goes: with CTRL bit 5 and register 0x4050 bit 10 it comes back (MAC loopback);
// otherwise, with the link up, to the port named by param "peer" (wire.h), else it leaves the
// port; a frame that leaves takes its wire time at 10 Gb/s (or the peer's lower speed).
//
// Counters (clear on read; pairs low, high): 0x2000/0x2004 good packets received, 0x2008/0x200C
// octets received (with the 4 CRC bytes), 0x2010/0x2014 broadcasts received, 0x2018/0x201C
// multicasts received, 0x2048 missed packets, 0x2068 CRC errors (none), 0x2100/0x2104 good
// packets transmitted, 0x2108/0x210C octets transmitted, 0x2110/0x2114 broadcasts and
// 0x2118/0x211C multicasts transmitted, 0x2190 local faults (link losses); every other counter
// reads 0.
//
// machine.json memories: "eeprom": {"part": "93c46"} (words little-endian), "flash": {"part":
// one of the byte-wide parts of parallel_flash.h}.
// params: "mac" (default 02:7a:5c:20:00:01), "pcix", "pcix_speed" (0-3), "bus_64", "pci_66",
// "xpak_vendor", "peer" and "cable_m" (wire.h), "stuck_bits" (model_params.h: BAR0 register bits
// that always read 0).
// Faults: the EEPROM's and the flash part's (faults.h), "mdio.interface-busy" (a cycle never
// finishes), and the model's own: "link.down" (no light: no link, lanes not aligned),
// "xpcs.unaligned" (the lanes do not align until a link reset), "wire.drop" (every frame the MAC
// sends is lost), "wire.corrupt" (every frame the MAC sends has byte 60 inverted),
// "cable.unplugged" (wire.h: no link at either end), "interrupt.dead-cause=<b>" (ICS never sets
// cause b) and "interrupt.no-message" (ICS raises no interrupt) (interrupt_faults.h).
// Images (makeImage): "eeprom": words 0-2 the MAC address (low byte first), word 10 the signature
// 0x4000, word 13 the device id, word 15 0, every other word 0xFFFF except word 63, which makes
// words 0-63 sum to 0xBABA; "flash": erased.
//
// Not modelled: interrupts of the hardware's own causes (ICR records them, nothing is raised),
// interrupt throttling, flow control frames, VLAN
// filtering, checksum offloads, store-bad-packets (no frame is bad), frames from outside.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sim/device.h"
#include "platform/sim/devices/flash_window.h"
#include "platform/sim/devices/interrupt_faults.h"
#include "platform/sim/devices/microwire_eeprom.h"
#include "platform/sim/devices/parallel_flash.h"
#include "platform/sim/devices/phy.h"
#include "platform/sim/devices/wire.h"

namespace sim::dev {

namespace tqb {
constexpr const char* kModelName = "tqb";
// The family's four fibre adapters, as the hardware's description gives them.
constexpr uint16_t kDeviceSr = 0x2C48;      // single-port short reach
constexpr uint16_t kDeviceLr = 0x2C9E;      // single-port long reach
constexpr uint16_t kDeviceSrDual = 0x2CA8;  // dual-port short reach
constexpr uint16_t kDeviceLrDual = 0x2CB8;  // dual-port long reach
constexpr uint32_t kBar0Size = 0x20000;
constexpr uint32_t kIoBarSize = 0x20;
constexpr uint32_t kCtrl = 0x0000;
constexpr uint32_t kEeReset = 0x0008;
constexpr uint32_t kStatus = 0x0010;
constexpr uint32_t kEecd = 0x0018;
constexpr uint32_t kIcr = 0x0080;
constexpr uint32_t kIcs = 0x0088;
constexpr uint32_t kIms = 0x0090;
constexpr uint32_t kImc = 0x0098;
constexpr uint32_t kRctl = 0x0100;
constexpr uint32_t kRdbal = 0x0118, kRdbah = 0x011C, kRdlen = 0x0120, kRdh = 0x0128;
constexpr uint32_t kRdt = 0x0130;
constexpr uint32_t kRal0 = 0x0180;
constexpr uint32_t kMta = 0x0200;
constexpr uint32_t kTctl = 0x0600;
constexpr uint32_t kTdbal = 0x0608, kTdbah = 0x060C, kTdlen = 0x0610, kTdh = 0x0618;
constexpr uint32_t kTdt = 0x0620;
constexpr uint32_t kXpcss = 0x0720;
constexpr uint32_t kMdioCommand = 0x0758;
constexpr uint32_t kMdioData = 0x0760;
constexpr uint32_t kLoopbackControl = 0x4050;
constexpr uint32_t kRxFifoWindow = 0x4058, kTxFifoWindow = 0x4060;
constexpr uint32_t kRxFifoData = 0x5000, kTxFifoData = 0x6000;
constexpr uint32_t kRxFifoBytes = 0x40000, kTxFifoBytes = 0x8000;
constexpr uint32_t kStatusPciX = 0x2000;
constexpr uint32_t kBusSetupOffset = 0xE4;
constexpr uint32_t kSk = 0x1, kCs = 0x2, kDi = 0x4, kDo = 0x8;
constexpr uint32_t kCtrlReset = 0x00040000;
constexpr char kDefaultXpakVendor[] = "KORVA";
}  // namespace tqb

// The XPAK optics module on the MAC's MDIO (clause 45, PHY address 0).
class XpakModule : public MdioPhy {
  public:
    explicit XpakModule(std::string vendor) : vendor_(std::move(vendor)) {}
    bool Read45(uint8_t device, uint16_t reg, uint16_t* value) override;
    bool Write45(uint8_t device, uint16_t reg, uint16_t value) override;
    void SetLink(bool up) { link_ = up; }
    uint64_t resets() const { return resets_; }

  private:
    std::string vendor_;
    std::map<uint32_t, uint16_t> regs_;
    bool link_ = true;
    uint64_t resets_ = 0;
};

class TqbAdapter : public Device, public CabledPort {
  public:
    static std::unique_ptr<TqbAdapter> Create(const ModelContext& ctx, std::string* error);

    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;
    uint32_t IoRead(int bar, uint32_t offset, unsigned width) override;
    void IoWrite(int bar, uint32_t offset, unsigned width, uint32_t value) override;
    bool InjectFault(const std::string& spec, std::string* error) override;
    void ConfigWritten(uint32_t offset, unsigned width, uint32_t value) override;
    bool ConfigRead(uint32_t offset, unsigned width, uint32_t* value) override;

    // A frame arriving from the cable (a peer port's transmit).
    void FromCable(const std::vector<uint8_t>& frame, uint64_t arrivalNs) override;
    uint32_t FastestMbps() const override { return 10000; }
    Wire* CableEnd() override { return &wire_; }

    MicrowireEeprom* eeprom() const { return eeprom_.get(); }
    ParallelFlash* flash() const { return flash_.get(); }
    const FlashWindow* window() const { return window_.get(); }
    const XpakModule& xpak() const { return xpak_; }
    uint64_t ioAccesses() const { return ioAccesses_; }
    // For tests: a register as the model holds it, without the side effects of a read.
    uint32_t Peek(uint32_t offset);
    struct Stats {
        uint64_t framesSent = 0;
        uint64_t framesReceived = 0;
        uint64_t framesLooped = 0;
        uint64_t framesDropped = 0;
        uint64_t globalResets = 0;
        uint64_t retrains = 0;
    };
    const Stats& stats() const { return stats_; }

  private:
    uint32_t Read(uint32_t offset);
    void Write(uint32_t offset, uint32_t value);
    bool ApplyFault(const std::string& spec, std::string* error);
    void GlobalReset(uint32_t written);
    void LoadAddressFromEeprom();
    // Ends what a reset, a retrain or an EEPROM reload started once its time has come.
    void Settle();
    void MdioCommand(uint32_t value);
    bool LinkUp() const;
    bool LanesAligned() const;
    uint32_t StatusValue() const;
    void UpdateFlashWriteEnable();
    // The packet engine (tqb_packets.cpp).
    void RunTransmit();
    void Send(std::vector<uint8_t> frame);
    bool MacLoopback() const;
    bool Accepts(const std::vector<uint8_t>& frame) const;
    void Receive(const std::vector<uint8_t>& frame);
    void Count(uint32_t counter, uint64_t amount);
    uint32_t ReadCounter(uint32_t offset);
    void WriteFifo(bool transmit, const std::vector<uint8_t>& frame);
    uint32_t ReadFifo(bool transmit, uint32_t offset) const;

    std::mutex mutex_;
    Host* host_ = nullptr;
    std::unique_ptr<MicrowireEeprom> eeprom_;
    std::unique_ptr<ParallelFlash> flash_;
    std::unique_ptr<FlashWindow> window_;
    XpakModule xpak_{tqb::kDefaultXpakVendor};
    std::unordered_map<uint32_t, uint32_t> regs_;
    std::map<uint32_t, uint64_t> counters_;  // by the low register's offset
    std::map<uint32_t, uint32_t> latchedHigh_;
    std::vector<uint8_t> fifo_;
    uint32_t rxFifoNext_ = 0;
    uint32_t txFifoNext_ = 0;
    Wire wire_;

    uint32_t ctrl_ = tqb::kCtrlReset;
    uint32_t icr_ = 0;
    std::map<uint32_t, uint32_t> stuckBits_;  // params "stuck_bits"
    uint32_t ims_ = 0;
    InterruptFaults interruptFaults_;
    uint32_t mdioCommand_ = 0;
    uint32_t mdioData_ = 0;
    uint16_t mdioAddress_[32] = {};  // the address each device's last address cycle set
    uint64_t mdioBusyUntilNs_ = 0;
    bool mdioStuck_ = false;

    bool pcix_ = false;
    uint32_t pcixSpeed_ = 0;
    bool bus64_ = false;
    bool pci66_ = false;
    bool linkDown_ = false;
    bool unaligned_ = false;
    bool transmitting_ = false;
    // A global reset under way (CTRL bit 26 reads 1 until then), a link retraining (bit 3, and
    // the lanes out of alignment, until then), an EEPROM reload (RAR0 loaded then).
    uint64_t resetUntilNs_ = 0;
    uint64_t retrainUntilNs_ = 0;
    uint64_t reloadAtNs_ = 0;
    bool reloadPending_ = false;

    uint32_t ioAddress_ = 0;
    uint32_t busSetup_ = 0;
    uint64_t ioAccesses_ = 0;
    Stats stats_;
};

// The example function of one adapter with this device id (location left to the caller).
nlohmann::json TqbExampleFunction(uint16_t deviceId);
ModelInfo TqbModel();

}  // namespace sim::dev
