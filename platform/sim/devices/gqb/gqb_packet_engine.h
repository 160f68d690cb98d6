// The packet engine of the gigabit controller model: transmit and receive descriptor rings in
// DMA memory with their head and tail registers, descriptor write-back, MAC, transceiver and PHY
// loopback, the statistics counters the frames feed, and the IEEE 1588 clock on the virtual
// clock with its transmit and receive timestamps.
//
// Rings. Queue n has its base (low, high), length, head and tail registers and its enable bit
// (bit 25 of TXDCTL / RXDCTL) at 0x3800 + 0x100n (transmit) and 0x2800 + 0x100n (receive) for
// n <= 3, at 0xE000 + 0x40n and 0xC000 + 0x40n above; transmit queues also have the head
// write-back address (TDWBAL bit 0 enables it, at +0x38/+0x3C) and n <= 3 TARC (+0x40); receive
// queues SRRCTL (+0x0C). A port has 1 queue (MAC types below felka), 2 (felka to the
// LAN-on-motherboard parts, the Sabri with OTP and every virtual function), 4 (felko, Sabri),
// 8 (felme, Telva, Telvo) or 16 (felku) of each.
//
// Transmit: a write of a tail register (and an enable of the unit or of the queue) runs the queue
// at once: every descriptor from the head to the tail is read from DMA memory; a context
// descriptor (DEXT with type 0 or 2) carries no data; a data descriptor's buffer is gathered
// until EOP, and the frame (padded to 60 bytes when TCTL bit 3 asks) is sent. A descriptor with
// RS gets DD (bit 0 of dword 3) written back; the head register follows, and with head write-back
// enabled the head is also written to that address. TCTL bit 1 and, from felko on, the queue's
// enable bit must be set. A frame's transmission and its reception in loopback both complete
// within that register write; a frame that leaves the port takes its wire time (wire.h) in it.
// Fault tx.never-done: the transmitter takes no descriptor (the head stays, no DD is written
// back, nothing is sent), as a transmit DMA engine that hung would.
//
// Where a frame goes: with RCTL bits 6-7 = 01 (MAC loopback) or 11 (transceiver loopback), or
// the copper PHY in loopback, or through a loopback plug in the port while the link is up, it
// comes back on receive queue 0; otherwise it leaves the port (counted, not kept). A virtual
// function's frames go through its physical function: they come back on the virtual function's
// receive queue 0 while the physical function is in loopback and has the virtual function's receive
// enable (VFRE bit n) set, and leave the port otherwise. A physical function's frame that leaves
// goes on the cable (wire.h) at the link's speed while the link is up, and a frame from the cable
// arrives as one that came back does.
//
// Receive: with RCTL bit 1 (and the queue's enable bit from felko on) a frame that RCTL accepts
// (a valid receive address among the first 16, unicast or multicast; unicast promiscuous bit 3,
// multicast promiscuous bit 4, broadcast bit 15; every frame under frames.accept-all) fills the
// descriptors from the head as long as the head is not the tail: each buffer takes SRRCTL bits 0-6
// KB (felko on; 0 falls back to RCTL's size) or RCTL's buffer size; the 4 CRC bytes are kept unless
// RCTL bit 26 strips them. Write-back: legacy (dword 2 length, dword 3 DD, EOP), or from felko on
// with SRRCTL bits 25-27 nonzero, and on felka to the LAN-on-motherboard parts with RFCTL bit 15,
// the extended form (dword 2 DD, EOP, dword 3 length; on felku dword 0 bit 15 and bits 4-6 for a
// frame an ethertype filter with bit 31 took). Without a free descriptor the frame is dropped and
// counted as missed. Every frame that reaches a physical function sets the wake-up status bits (WUS
// 0x5810, write 1 to clear) of the filters of WUFC (0x5808) it matches (wake_up.h); faults
// wakeup.all-filters (every enabled filter matches every frame) and wakeup.none (no filter ever
// matches). The receive path takes the frame faults (frame_faults.h); a CRC error is reported in
// the errors byte (legacy) or the extended status (bit 24) of the frame's last descriptor.
//
// Counters (clear on read): CRCERRS .. (0x4000 on), MPC 0x4010, the size bins PRC64..PRC1522
// 0x405C-0x4070 and PTC64..PTC1522 0x40D8-0x40EC, GPRC 0x4074, BPRC 0x4078, MPRC 0x407C, GPTC
// 0x4080, GORC 0x4088/0x408C, GOTC 0x4090/0x4094, RNBC 0x40A0, TOR 0x40C0/0x40C4, TOT
// 0x40C8/0x40CC, TPR 0x40D0, TPT 0x40D4, MPTC 0x40F0, BPTC 0x40F4; octets include the CRC. A
// virtual function's free-running counters: 0x0F10 received and 0x0F14 transmitted packets,
// 0x0F18 received and 0x0F34 transmitted octets, 0x0F3C multicast received.
//
// IEEE 1588 clock (felka on): SYSTIM (0xB600 low, 0xB604 high) runs on the virtual clock. Below
// felme it adds TIMINCA bits 0-23 every TIMINCA bits 24-31 x 16 ns; from felme on it counts
// nanoseconds, corrected by TIMINCA as a sign-magnitude fraction of 2^-35 per nanosecond.
// Reading SYSTIML (from felme on SYSTIMR, 0xB6F8) latches the time that SYSTIMH then reads;
// writing SYSTIML then SYSTIMH sets it; TIMADJH (0xB610) adds or (bit 31) subtracts
// TIMADJH bits 0-30 : TIMADJL, on the Sabri parts TIMADJL alone (bits 0-29, sign bit 31);
// TSAUXC bit 31 stops the clock. With TSYNCTXCTL / TSYNCRXCTL bit 4 the first frame of
// ethertype 0x88F7 that leaves / arrives latches the time in TXSTMP / RXSTMP (and its sequence
// id, bytes 30-31 of the message read least significant byte first, in RXSATRH bits 16-31) and sets
// bit 0, which a read of the high timestamp word clears; a frame on the cable is stamped when its
// start-of-frame delimiter leaves / arrives. The port's oscillator: params "clock_start" (SYSTIM at
// power-on, default 0) and "clock_ppm" (how far it runs fast, in parts per million, -1000..1000,
// default 0).
//
// Also plain storage for the filter, offload and feature registers the adapter module programs
// (RXCSUM, MRQC, RETA, RSS key, five-tuple and ethertype filters, Lanseal, IPsec, wake-up, pool
// and packet-buffer registers).
//
// VLAN tags (CTRL bit 30 VME): a legacy transmit descriptor with VLE (dword 2 bit 30) on the
// frame's last descriptor has the tag of its dword 3 bits 16-31 inserted behind the addresses
// (ethertype 0x8100). A received frame with that ethertype is dropped under RCTL bit 18 (VFE)
// unless its VLAN id's bit is set in the VLAN filter table (0x5600); with VME the tag is taken
// out of the frame and written back in dword 3 bits 16-31 with status bit 3 (VP), legacy and
// extended alike. The faults frames.vlan-leak (the filter passes every ID) and
// frames.no-vlan-strip (the tag stays in the frame, unreported) break them.
//
// Circuit breaker (felko; 0x5B84 bit 3 shows it): the manageability traffic filters at
// 0xA000-0xAFFF. With bits 0-1 of 0xA000 both set, an IPv4 frame that leaves is dropped,
// uncounted, when the transmit rule (0xA800) has its enable and drop bits (0 and 2) and the
// frame's destination matches the address at 0xA8C0 under the prefix length at 0xA940; a frame
// that arrives is counted but not delivered when the receive rule (0xAC00) has them and its
// source matches 0xACC0 under 0xAD40.
//
// Transmit checksums: the advanced context of felko on (frame_checksums.h) and the legacy one of
// the MACs before it (gqb_legacy_context.h), both broken by frames.no-checksum-insert.
// Segmentation, IPsec and MAC security: gqb_security.h.
//
// Not modelled: interrupts (ICR records TXDW and RXT0, nothing is raised), receive steering but
// Qsplit pools and felku's ethertype filters and traffic classes (gqb_rx_pools.cpp) and the
// five-tuple filters and RSS of felme on (gqb_rx_steering.cpp; every other frame to queue 0), the
// SDP pins and target times, flow control, frames from a link partner outside the machine.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sim/devices/frame_checksums.h"
#include "platform/sim/devices/gqb/gqb_legacy_context.h"
#include "platform/sim/devices/gqb/gqb_qav.h"
#include "platform/sim/devices/gqb/gqb_security.h"

namespace sim::dev {

class GqbController;

// Where a frame's own ethertype sits: behind its 802.1Q tag, if it has one.
size_t GqbEthertypeAt(const std::vector<uint8_t>& frame);

class GqbPacketEngine {
  public:
    explicit GqbPacketEngine(GqbController& controller)
        : c_(controller), qav_(controller, *this), security_(controller) {}
    void AddRegisters();
    void AddFifoWindow();
    // The Sabri part's QAV transmit scheduler (gqb_qav.h).
    GqbQav& qav() { return qav_; }
    // Its segmentation and security engines (gqb_security.h).
    GqbSecurity& security() { return security_; }

    // The physical function's side of a virtual function's frame: true when it comes back.
    bool ReturnsVfFrame(uint32_t vf);

    struct Stats {
        uint64_t framesSent = 0;
        uint64_t framesReceived = 0;
        uint64_t framesDropped = 0;
    };
    const Stats& stats() const { return stats_; }
    // The system time now, as SYSTIM would read, and at another virtual time (near now).
    uint64_t SystemTime();
    uint64_t SystemTimeAt(uint64_t ns);
    // The oscillator's params (see above); false with a message for a bad one.
    bool ConfigureClock(const nlohmann::json& params, std::string* error);
    // A frame from the cable whose start-of-frame delimiter arrived at arrivalNs.
    void FromCable(const std::vector<uint8_t>& frame, uint64_t arrivalNs);

  private:
    friend class GqbQav;
    struct Frame {
        std::vector<uint8_t> bytes;
        bool timestamp = false;  // the descriptor asked for a transmit timestamp
        bool vlan = false;       // a legacy descriptor asked for the tag to be inserted
        uint16_t vlanTag = 0;
        uint32_t options = 0;  // the checksum options of its advanced data descriptors
        TxOffloadContext context;
        uint32_t legacyOptions = 0;  // the checksum options of its older MACs' extended descriptors
        GqbLegacyContext legacy;
        bool cmTag = false;  // an advanced data descriptor asked for the congestion tag
        uint32_t queue = 0;  // the transmit queue it went out on
        // What it asks of segmentation and security.
        GqbSecurity::Request security;
    };
    uint32_t QueueCount() const;
    bool Felko() const;
    bool Vf() const;
    void AddQueueRegisters(uint32_t queue);
    void AddTimeSyncRegisters();
    void AddFeatureRegisters();
    // Sends the queue's frames from its head up to its tail, or at most `frames` of them. In
    // QAV mode only the scheduler sends (with a count).
    static constexpr uint32_t kAllFrames = ~0u;
    void RunTransmit(uint32_t queue, uint32_t frames = kAllFrames);
    // A frame as its descriptors gave it: checksums filled in, cut and secured (gqb_security.h),
    // then each frame that results on its way (SendOne).
    void Send(const Frame& frame);
    void SendOne(Frame frame);
    bool Loopback();
    // The link's speed in Mb/s (0: no link).
    uint32_t LinkMbps();
    // The 1588 time of a virtual time: now, or the frame's moment on the cable.
    uint64_t StampTime();
    bool Accepts(const std::vector<uint8_t>& frame);
    // A frame that comes back to the port, through the frame faults.
    void Receive(const std::vector<uint8_t>& frame);
    void ReceiveOne(const std::vector<uint8_t>& frame, bool crcError);
    // The queue of the pool whose address the frame carries, -1 for none (gqb_rx_pools.cpp).
    int32_t PoolQueue(const std::vector<uint8_t>& frame) const;
    // The queue an ethertype filter or the frame's traffic class steers it to (felku), -1 for
    // none (gqb_rx_pools.cpp).
    int32_t SteeredQueue(const std::vector<uint8_t>& frame) const;
    // The five-tuple filters and RSS of felme and the later physical functions
    // (gqb_rx_steering.cpp): the queue of the frame's five-tuple filter, else of its pool
    // (`pool`, -1 for none), else of its RSS redirection entry (-1 when none picks one), and
    // the RSS type and hash the write-back reports (0 when not hashed or not reported).
    struct Steering {
        int32_t queue = -1;
        uint32_t rssType = 0;
        uint32_t rssHash = 0;
    };
    Steering SteerFlow(const std::vector<uint8_t>& frame, int32_t pool) const;
    bool FlowSteering() const;
    int32_t TupleQueue(const std::vector<uint8_t>& frame) const;
    // The first ethertype filter that is on for the frame's ethertype (felku), -1 for none.
    int32_t EthertypeFilter(const std::vector<uint8_t>& frame) const;
    // Puts the congestion-management tag into a frame the descriptor asked it for (felku).
    void InsertCmTag(Frame* frame) const;
    // What the receive checksum checks RXCSUM enables report for a frame.
    struct ChecksumBits {
        uint32_t status = 0, errors = 0;  // the status and errors bytes' bits
        uint32_t packetType = 0;          // the extended write-back's dword 0 bits
    };
    ChecksumBits Checksums(const std::vector<uint8_t>& frame);
    void CountTransmitted(const std::vector<uint8_t>& frame);
    bool CircuitBreakerDrops(const std::vector<uint8_t>& frame, bool transmit);
    void CountReceived(const std::vector<uint8_t>& frame);
    void Add(uint32_t offset, uint64_t amount);
    void Add64(uint32_t low, uint64_t amount);
    uint32_t ReceiveBufferBytes(uint32_t queue);
    bool ExtendedReceive(uint32_t queue);
    // The 1588 clock.
    void Tick();
    void TickWith(uint32_t timinca, uint32_t tsauxc);
    void LatchTransmitTime(const Frame& frame);
    void LatchReceiveTime(const std::vector<uint8_t>& frame);

    GqbController& c_;
    Stats stats_;
    bool running_ = false;  // a transmit in progress (a tail write inside it waits for it)
    uint64_t systime_ = 0;
    uint64_t lastNs_ = 0;
    uint64_t residue_ =
        0;  // virtual nanoseconds (below felme) or 2^-35 ns (felme on) not yet counted
    uint64_t latched_ = 0;
    uint32_t pendingLow_ = 0;
    uint64_t txStamp_ = 0;
    uint64_t rxStamp_ = 0;
    int64_t ppm_ = 0;        // the oscillator runs fast by this many parts per million
    int64_t driftPart_ = 0;  // virtual ns x ppm not yet counted as a whole ns
    uint64_t stampAt_ = 0;   // the cable moment of the frame at hand (0: now)
    std::array<TxOffloadContext, 16> contexts_{};  // each transmit queue's last offload context
    std::array<GqbLegacyContext, 4> legacyContexts_{};  // the same before felko
    GqbQav qav_;
    GqbSecurity security_;
    // The packet buffer behind the FIFO window, by line (16 bytes: its command's address and
    // region bits); a line never written reads 0.
    std::unordered_map<uint32_t, std::array<uint32_t, 4>> fifoLines_;
};

}  // namespace sim::dev
