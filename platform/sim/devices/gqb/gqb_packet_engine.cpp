// The gigabit controller's packet engine (see gqb_packet_engine.h).
#include "platform/sim/devices/gqb/gqb_packet_engine.h"

#include <algorithm>
#include <cstring>

#include "platform/sim/clock.h"
#include "platform/sim/devices/crc32.h"
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/devices/gqb/gqb_device_ids.h"
#include "platform/sim/devices/model_params.h"
#include "platform/sim/devices/wake_up.h"

namespace sim::dev {

namespace {

constexpr uint32_t kIcr = 0x00C0;
constexpr uint32_t kRctl = 0x0100;
constexpr uint32_t kSerdesControl = 0x0024, kSerdesLoopback = 0x410;
constexpr uint32_t kTctl = 0x0400;
constexpr uint32_t kRfctl = 0x5008;
constexpr uint32_t kRa = 0x5400;
constexpr uint32_t kWufc = 0x5808, kWus = 0x5810;
constexpr uint32_t kVfre = 0x0C8C;
constexpr uint32_t kVfte = 0x0C90;
constexpr uint32_t kEtqf = 0x5CB0;

constexpr uint32_t kRctlEnable = 1u << 1;
constexpr uint32_t kRctlUnicastPromiscuous = 1u << 3;
constexpr uint32_t kRctlMulticastPromiscuous = 1u << 4;
constexpr uint32_t kRctlLoopbackMask = 3u << 6;
constexpr uint32_t kRctlBroadcast = 1u << 15;
constexpr uint32_t kRctlSizeExtension = 1u << 25;
constexpr uint32_t kRctlStripCrc = 1u << 26;
constexpr uint32_t kTctlEnable = 1u << 1;
constexpr uint32_t kTctlPadShort = 1u << 3;
constexpr uint32_t kQueueEnable = 1u << 25;
constexpr uint32_t kIcrTransmitDone = 1u << 0;
constexpr uint32_t kIcrReceive = 1u << 7;

// Descriptor bits.
constexpr uint32_t kTxEop = 1u << 24;
constexpr uint32_t kTxReportStatus = 1u << 27;
// Receive checksums: RXCSUM's IP (bit 8), TCP/UDP (bit 9) and SCTP CRC (bit 11) checks; the
// status byte's IPCS and L4 bits, the errors byte's IPE and TCPE, and the packet type that the
// extended write-back (felko on) carries in dword 0 bits 4-16.
constexpr uint32_t kRxcsum = 0x5000;
constexpr uint32_t kRxcsumIp = 1u << 8, kRxcsumL4 = 1u << 9, kRxcsumSctp = 1u << 11;
// The IP and L4 values are the same in the status byte and the errors byte; ReceiveOne keeps them
// apart by shifting the errors up to bit 8 or bit 24.
constexpr uint32_t kRxIpChecked = 0x40, kRxL4Checked = 0x20;
constexpr uint32_t kRxIpError = 0x40, kRxL4Error = 0x20;
constexpr uint32_t kTypeIpv4 = 1u << 4, kTypeTcp = 1u << 8, kTypeUdp = 1u << 9,
                   kTypeSctp = 1u << 10;
constexpr uint32_t kTxExtended = 1u << 29;
constexpr uint32_t kTxChecksumOptions = 0x300;  // advanced data descriptor: IXSM, TXSM
constexpr uint32_t kTxCmTag = 0x80;             // advanced data descriptor: congestion tag
constexpr uint32_t kTxTimestamp = 1u << 19;
constexpr uint32_t kDescriptorDone = 1u << 0;
constexpr uint32_t kRxEop = 1u << 1;

// Queue registers, by their displacement from the queue's base.
constexpr uint32_t kBaseLow = 0x00, kBaseHigh = 0x04, kLength = 0x08, kSrrctl = 0x0C;
constexpr uint32_t kHead = 0x10, kTail = 0x18, kControl = 0x28;
constexpr uint32_t kHeadWbLow = 0x38, kHeadWbHigh = 0x3C, kTarc = 0x40;

// The 1588 registers.
constexpr uint32_t kTssdp = 0x003C;
constexpr uint32_t kSystimL = 0xB600, kSystimH = 0xB604, kTimInca = 0xB608;
constexpr uint32_t kTimAdjL = 0xB60C, kTimAdjH = 0xB610;
constexpr uint32_t kTsyncTxCtl = 0xB614, kTxStmpL = 0xB618, kTxStmpH = 0xB61C;
constexpr uint32_t kTsyncRxCtl = 0xB620, kRxStmpL = 0xB624, kRxStmpH = 0xB628;
constexpr uint32_t kRxSatrH = 0xB630, kTsAuxc = 0xB640, kSystimR = 0xB6F8;
constexpr uint32_t kTimestampValid = 1u << 0;
constexpr uint32_t kTsAuxcDisable = 1u << 31;
constexpr uint16_t kPtpEthertype = 0x88F7;
constexpr uint64_t kTickNs = 16;
// The refusal text in ConfigureClock spells this limit out, so the two have to change together.
constexpr int64_t kMaxPpm = 1000;

// Registers the adapter module programs and reads back, kept as they were written.
constexpr uint32_t kFeaturePlain[] = {
    0x0410,                                  // TIPG
    0x2820, 0x3820,                          // receive and transmit interrupt delays
    0x2404, 0x3004, 0x3404, 0x25FC, 0x35FC,  // packet-buffer sizes and window pages
    0x35A4, 0xB200,                          // BCN
    0x5800, 0x5808,                          // WUC, WUFC
    0x5818,                                  // MRQC
    0x5B88, 0x5B8C,                          // VF register window
    0x5F50,                                  // 1588 ethertype queue
    0xB004, 0xB008, 0xB00C, 0xB010, 0xB018, 0xB01C, 0xB020, 0xB024, 0xB028, 0xB02C,  // Lanseal
    0xB304, 0xB310, 0xB314, 0xB330, 0xB350, 0xB354, 0xB358, 0xB35C, 0xB3D0, 0xB3E0,
    0xB400, 0xB404, 0xB408, 0xB40C, 0xB410, 0xB414, 0xB418, 0xB41C, 0xB420,  // IPsec
    0xB424, 0xB428, 0xB42C, 0xB430, 0xB450, 0xB454, 0xB460, 0xB464, 0xB468, 0xB46C,
    0xB634, 0xB644, 0xB648,  // 1588 message match, target time 0
};

// The second range is indexed by the full queue number, not by the distance from queue 4: queue 3
// is at 0x2B00 and queue 4 at 0xC100.
uint32_t RxBase(uint32_t queue) {
    return queue < 4 ? 0x2800 + 0x100 * queue : 0xC000 + 0x40 * queue;
}

// Same layout as the receive side, so queue 5 is at 0xE140. All queue displacements are added to
// this base.
uint32_t TxBase(uint32_t queue) {
    return queue < 4 ? 0x3800 + 0x100 * queue : 0xE000 + 0x40 * queue;
}

// The copy lets p be unaligned and takes the bytes in host order, which matches the descriptors'
// least-significant-first layout on a little-endian host.
uint32_t Dword(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

void PutDword(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

uint16_t Ethertype(const std::vector<uint8_t>& frame) {
    // A frame too short to hold the field yields 0, which matches none of the types the callers
    // compare with.
    if (frame.size() < 14) return 0;
    return static_cast<uint16_t>(frame[12] << 8 | frame[13]);
}

uint32_t Crc32(const std::vector<uint8_t>& bytes) {
    return Crc32Of(bytes.data(), bytes.size());
}

// The size bin of a frame with its CRC: 64, 65-127, 128-255, 256-511, 512-1023, 1024 up.
uint32_t SizeBin(size_t bytesWithCrc) {
    // Anything up to 64 bytes shares bin 0. The result is used as an index into six consecutive
    // counter registers, so the order of the bins is the order of the counters.
    if (bytesWithCrc <= 64) return 0;
    if (bytesWithCrc <= 127) return 1;
    if (bytesWithCrc <= 255) return 2;
    if (bytesWithCrc <= 511) return 3;
    if (bytesWithCrc <= 1023) return 4;
    return 5;
}

bool Broadcast(const std::vector<uint8_t>& frame) {
    return frame.size() >= 6 &&
           std::all_of(frame.begin(), frame.begin() + 6, [](uint8_t b) { return b == 0xFF; });
}

// Broadcast is left out although its first byte also has the group bit set, so the multicast and
// broadcast counters do not count the same frame twice.
bool Multicast(const std::vector<uint8_t>& frame) {
    return !frame.empty() && (frame[0] & 1) != 0 && !Broadcast(frame);
}

constexpr uint32_t kCtrl = 0x0000;
constexpr uint32_t kCtrlVme = 1u << 30;
constexpr uint32_t kRctlVlanFilter = 1u << 18;
constexpr uint32_t kVfta = 0x5600;
constexpr uint32_t kTxVlan = 1u << 30;
constexpr uint32_t kRxVlanPacket = 1u << 3;
constexpr uint16_t kVlanEthertype = 0x8100;

// The frame with a VLAN tag behind its two addresses.
void InsertVlanTag(std::vector<uint8_t>* frame, uint16_t tag) {
    // A frame without two whole addresses is left untagged. Otherwise the four bytes go in network
    // order, so tag 0x0012 becomes 81 00 00 12 in front of the old type field.
    if (frame->size() < 12) return;
    const uint8_t header[4] = {kVlanEthertype >> 8, kVlanEthertype & 0xFF,
                               static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
    frame->insert(frame->begin() + 12, header, header + 4);
}

}  // namespace

// ---- Geometry -----------------------------------------------------------------------------------

bool GqbPacketEngine::Felko() const {
    // The test goes by the numeric order of the kMac constants, so the place of a new constant
    // decides whether its queues need their own enable bit and which descriptor format they use.
    return c_.macType_ >= gqbm::kMacFelko;
}

bool GqbPacketEngine::Vf() const {
    return c_.MailboxVf();
}

// The count bounds both the queue registers that are added and the queue a received frame may be
// steered to. The virtual function is tested first because it has two queues whatever the MAC
// type, and the equality tests precede the range test, which would give 2 to any of those types at
// or above kMacFelka.
uint32_t GqbPacketEngine::QueueCount() const {
    const uint32_t mac = c_.macType_;
    if (Vf()) return 2;
    if (mac == gqbm::kMacFelku) return 16;
    if (mac == gqbm::kMacFelme || mac == gqbm::kMacTelva || mac == gqbm::kMacTelvo) return 8;
    if (mac == gqbm::kMacFelko || mac == gqbm::kMacSabri) return 4;
    if (mac >= gqbm::kMacFelka) return 2;
    return 1;
}

// ---- Registers ----------------------------------------------------------------------------------

void GqbPacketEngine::AddRegisters() {
    RegisterFile& r = c_.regs_;
    for (uint32_t q = 0; q < QueueCount(); ++q) AddQueueRegisters(q);
    // A virtual function gets only its queues and five counters here. Code that both kinds of
    // function run therefore checks Vf() or Has() before it touches the port-wide registers added
    // below.
    if (Vf()) {
        for (uint32_t offset : {0x0F10u, 0x0F14u, 0x0F18u, 0x0F34u, 0x0F3Cu})
            r.Add({.offset = offset, .name = "VFSTAT", .readOnly = ~0u});
        return;
    }
    if (!r.Has(kTctl)) r.Add({.offset = kTctl, .name = "TCTL"});
    if (!r.Has(kRfctl)) r.Add({.offset = kRfctl, .name = "RFCTL"});
    if (c_.MailboxPf()) {
        r.Add({.offset = kVfre, .name = "VFRE"});
        r.Add({.offset = kVfte, .name = "VFTE"});
    }
    for (uint32_t i = 0; i < 8; ++i) r.Add({.offset = kEtqf + 4 * i, .name = "ETQF"});
    if (c_.macType_ >= gqbm::kMacFelka) AddTimeSyncRegisters();
    qav_.AddRegisters();
    security_.AddRegisters();
    AddFeatureRegisters();
}

void GqbPacketEngine::AddQueueRegisters(uint32_t q) {
    RegisterFile& r = c_.regs_;
    const uint32_t tx = TxBase(q);
    const uint32_t rx = RxBase(q);
    for (uint32_t d : {kBaseLow, kBaseHigh, kLength, kHead, kHeadWbLow, kHeadWbHigh})
        r.Add({.offset = tx + d, .name = "TXQUEUE"});
    // The ring is worked off inside the register write itself: frames are sent and descriptors
    // written back before the write of the tail returns to its caller.
    r.Add({.offset = tx + kTail,
           .name = "TDT",
           .onWrite = [this, q](const RegisterWrite&, uint32_t*) { RunTransmit(q); }});
    r.Add({.offset = tx + kControl,
           .name = "TXDCTL",
           .onWrite = [this, q](const RegisterWrite& w, uint32_t* stored) {
               // Only a change of the enable bit from 0 to 1 starts the queue. Descriptors queued
               // while it was disabled go out at that moment, without another write of the tail;
               // rewriting an already enabled control register sends nothing.
               if (~w.previous & *stored & kQueueEnable) RunTransmit(q);
           }});
    if (q < 4 && !Vf()) r.Add({.offset = tx + kTarc, .name = "TARC"});
    for (uint32_t d : {kBaseLow, kBaseHigh, kLength, kSrrctl, kHead, kTail})
        r.Add({.offset = rx + d, .name = "RXQUEUE"});
    r.Add({.offset = rx + kControl, .name = "RXDCTL"});
}

// The FIFO window of felku and the later parts: a command with the read bit loads the packet
// buffer's line at its address into the four data registers, one with the write bit stores them
// there. What the buffer gives passes its stuck data bits (fault fifo.stuck-bit=N).
constexpr uint32_t kFifoCommand = 0x3100, kFifoData = 0x3110;
constexpr uint32_t kFifoRead = 1u << 30, kFifoWrite = 1u << 31, kFifoLine = 0x001FFFF0;
constexpr uint32_t kRxpbs = 0x2404, kTxpbs = 0x3404;

void GqbPacketEngine::AddFifoWindow() {
    RegisterFile& r = c_.regs_;
    for (uint32_t i = 0; i < 4; ++i)
        if (!r.Has(kFifoData + 4 * i)) r.Add({.offset = kFifoData + 4 * i, .name = "FIFODATA"});
    const bool window = c_.macType_ == gqbm::kMacFelku || c_.macType_ >= gqbm::kMacFelme;
    if (r.Has(kFifoCommand)) return;
    // The packet buffer's sizes, in KB (receive in RXPBS, transmit in TXPBS): 32 and 16 out of
    // reset, in the fields felku's and the later parts' layouts read.
    if (window && !r.Has(kRxpbs)) r.Add({.offset = kRxpbs, .name = "RXPBS", .reset = 32});
    if (window && !r.Has(kTxpbs)) r.Add({.offset = kTxpbs, .name = "TXPBS", .reset = 16});
    // On the other parts the command offset is plain storage, and a write to it moves no data.
    if (!window) {
        r.Add({.offset = kFifoCommand, .name = "FEATURE"});
        return;
    }
    r.Add({.offset = kFifoCommand,
           .name = "FIFOCMD",
           .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
               std::array<uint32_t, 4>& line = fifoLines_[*stored & kFifoLine];
               for (uint32_t i = 0; i < 4; ++i) {
                   // Write wins when both command bits are set, and with neither bit set nothing
                   // moves. The stuck bits are masked only on the way to the data registers, so
                   // the stored line keeps the value that was written.
                   if ((*stored & kFifoWrite) != 0)
                       line[i] = c_.regs_.Get(kFifoData + 4 * i);
                   else if ((*stored & kFifoRead) != 0)
                       c_.regs_.Set(kFifoData + 4 * i, line[i] & ~c_.fifoStuckBits_);
               }
           }});
}

void GqbPacketEngine::AddFeatureRegisters() {
    RegisterFile& r = c_.regs_;
    // This has to come before the loop over kFeaturePlain, which also lists 0x2404 and 0x3404.
    // Once the packet-buffer sizes are registered with their reset values, the Has test skips
    // them; the other way round they would lose the 32 and 16.
    AddFifoWindow();
    for (uint32_t offset : kFeaturePlain)
        if (!r.Has(offset)) r.Add({.offset = offset, .name = "FEATURE"});
    // The host clears wake-up status bits by writing ones; ReceiveOne sets them by ORing in the
    // filters that matched.
    if (!r.Has(kWus)) r.Add({.offset = kWus, .name = "WUS", .writeOneClear = ~0u});
    // The IP and TCP/UDP checks are on out of reset.
    if (!r.Has(kRxcsum))
        r.Add({.offset = kRxcsum, .name = "RXCSUM", .reset = kRxcsumIp | kRxcsumL4});
    for (uint32_t i = 0; i < 8; ++i) {
        for (uint32_t base : {0x59E0u, 0x5A80u, 0x5AA0u, 0x5AD0u})  // FTQF, IMIR, IMIREXT, VMOLR
            if (!r.Has(base + 4 * i)) r.Add({.offset = base + 4 * i, .name = "FILTER"});
    }
    for (uint32_t i = 0; i < 32; ++i) r.Add({.offset = 0x5C00 + 4 * i, .name = "RETA"});
    for (uint32_t i = 0; i < 10; ++i) r.Add({.offset = 0x5C80 + 4 * i, .name = "RSSRK"});
}

void GqbPacketEngine::AddTimeSyncRegisters() {
    RegisterFile& r = c_.regs_;
    const bool newest = c_.macType_ >= gqbm::kMacFelme;
    const bool sabri = c_.macType_ >= gqbm::kMacSabri;
    // Brings the clock up to date and freezes a copy. The high half is later read from that copy,
    // so a carry out of the low half between the two reads cannot produce a mixed value.
    auto latch = [this](uint32_t) {
        Tick();
        latched_ = systime_;
        return static_cast<uint32_t>(latched_);
    };
    r.Add({.offset = kSystimL,
           .name = "SYSTIML",
           .onRead =
               [this, newest, latch](uint32_t stored) {
                   // On the newest parts the low half only shows the frozen copy, so SYSTIMR has
                   // to be read first to take a fresh one. On the older parts reading the low half
                   // is itself what freezes the time.
                   return newest ? static_cast<uint32_t>(latched_) : latch(stored);
               },
           .onWrite = [this](const RegisterWrite&, uint32_t* stored) { pendingLow_ = *stored; }});
    r.Add({.offset = kSystimH,
           .name = "SYSTIMH",
           .onRead = [this](uint32_t) { return static_cast<uint32_t>(latched_ >> 32); },
           .onWrite =
               [this](const RegisterWrite&, uint32_t* stored) {
                   // The clock is set only by the write of the high half, which joins the low half
                   // parked in pendingLow_, so software writes low first. Tick runs before the
                   // assignment to move lastNs_ up to now; without it the next tick would add time
                   // from before the write to the new value.
                   Tick();
                   systime_ = uint64_t{*stored} << 32 | pendingLow_;
               }});
    if (newest)
        r.Add({.offset = kSystimR, .name = "SYSTIMR", .onRead = [latch](uint32_t stored) {
                   latch(stored);
                   // The register itself reads as zero; its use is the side effect of freezing the
                   // time.
                   return 0u;
               }});
    // A change of the rate or a stop counts the time so far at the old setting first.
    r.Add({.offset = kTimInca,
           .name = "TIMINCA",
           .onWrite = [this](const RegisterWrite& w, uint32_t*) {
               TickWith(w.previous, c_.regs_.Get(kTsAuxc));
           }});
    r.Add(
        {.offset = kTsAuxc, .name = "TSAUXC", .onWrite = [this](const RegisterWrite& w, uint32_t*) {
             TickWith(c_.regs_.Get(kTimInca), w.previous);
         }});
    r.Add({.offset = kTimAdjL,
           .name = "TIMADJL",
           .onWrite = [this, sabri](const RegisterWrite&, uint32_t* stored) {
               // From kMacSabri up, a write of the low register adjusts the clock at once, with
               // bit 31 as the sign and bits 29:0 as the amount: 0x80000064 takes off 100. On
               // older parts the value is merely stored until the high register is written.
               if (!sabri) return;
               Tick();
               const uint64_t amount = *stored & 0x3FFFFFFF;
               systime_ = (*stored & 0x80000000u) ? systime_ - amount : systime_ + amount;
           }});
    r.Add({.offset = kTimAdjH,
           .name = "TIMADJH",
           .onWrite = [this, sabri](const RegisterWrite&, uint32_t* stored) {
               // The older parts apply a 63-bit amount when the high half is written, taking the
               // low half from TIMADJL, which must be written first. Bit 31 of the high half
               // selects subtraction.
               if (sabri) return;
               Tick();
               const uint64_t amount =
                   uint64_t{*stored & 0x7FFFFFFFu} << 32 | c_.regs_.Get(kTimAdjL);
               systime_ = (*stored & 0x80000000u) ? systime_ - amount : systime_ + amount;
           }});
    // The host cannot write the valid bit. The latch functions set it, and reading the high half
    // of the stamp clears it.
    r.Add({.offset = kTsyncTxCtl, .name = "TSYNCTXCTL", .readOnly = kTimestampValid});
    r.Add({.offset = kTsyncRxCtl, .name = "TSYNCRXCTL", .readOnly = kTimestampValid});
    r.Add({.offset = kTxStmpL, .name = "TXSTMPL", .readOnly = ~0u, .onRead = [this](uint32_t) {
               return static_cast<uint32_t>(txStamp_);
           }});
    r.Add({.offset = kTxStmpH, .name = "TXSTMPH", .readOnly = ~0u, .onRead = [this](uint32_t) {
               // Reading the high half releases the stamp, after which the next frame may
               // overwrite both halves. The low half therefore has to be read first.
               c_.regs_.Set(kTsyncTxCtl, c_.regs_.Get(kTsyncTxCtl) & ~kTimestampValid);
               return static_cast<uint32_t>(txStamp_ >> 32);
           }});
    r.Add({.offset = kRxStmpL, .name = "RXSTMPL", .readOnly = ~0u, .onRead = [this](uint32_t) {
               return static_cast<uint32_t>(rxStamp_);
           }});
    r.Add({.offset = kRxStmpH, .name = "RXSTMPH", .readOnly = ~0u, .onRead = [this](uint32_t) {
               // The same release as on the transmit side: until this read, later PTP frames leave
               // the first stamp and its sequence id in place.
               c_.regs_.Set(kTsyncRxCtl, c_.regs_.Get(kTsyncRxCtl) & ~kTimestampValid);
               return static_cast<uint32_t>(rxStamp_ >> 32);
           }});
    r.Add({.offset = kRxSatrH, .name = "RXSATRH", .readOnly = ~0u});
    if (!r.Has(kTssdp)) r.Add({.offset = kTssdp, .name = "TSSDP"});
    // The clock starts counting here, so the first tick covers only the time since the registers
    // were added.
    lastNs_ = Clock::NowNs();
}

// ---- The 1588 clock ---------------------------------------------------------------------------

void GqbPacketEngine::Tick() {
    TickWith(c_.regs_.Get(kTimInca), c_.regs_.Get(kTsAuxc));
}

// Sets the start value and the rate error of the clock. The rate must be a JSON integer, so 2.0 is
// refused as well as 1001. When the rate is refused the start value has already been taken.
bool GqbPacketEngine::ConfigureClock(const nlohmann::json& params, std::string* error) {
    uint64_t start = 0;
    if (!OptionalNumber(params, "clock_start", ~uint64_t{0}, &start, "params", error)) return false;
    systime_ = start;
    if (params.is_object() && params.contains("clock_ppm")) {
        const nlohmann::json& ppm = params["clock_ppm"];
        if (!ppm.is_number_integer() || ppm.get<int64_t>() < -kMaxPpm ||
            ppm.get<int64_t>() > kMaxPpm) {
            *error = "params.clock_ppm is not a whole number from -1000 to 1000";
            return false;
        }
        ppm_ = ppm.get<int64_t>();
    }
    return true;
}

// Advances systime_ by the time since the last call. The rate and the control word are arguments
// so that the handlers for TIMINCA and TSAUXC can charge the elapsed time to the value being
// replaced; Tick passes the current ones.
void GqbPacketEngine::TickWith(uint32_t inca, uint32_t auxc) {
    const uint64_t now = Clock::NowNs();
    uint64_t elapsed = now - lastNs_;
    lastNs_ = now;
    // The oscillator's error: whole nanoseconds of it, the rest kept for later.
    if (ppm_ != 0) {
        // With 50 ppm, 1,000,000 ns give a part of 50,000,000, so elapsed becomes 1,000,050.
        // Shorter spans accumulate: 1,000 ns add 50,000 and no whole nanosecond yet. Division
        // truncates towards zero, so a negative rate leaves a negative remainder that carries on
        // in the same way.
        driftPart_ += static_cast<int64_t>(elapsed) * ppm_;
        const int64_t whole = driftPart_ / 1'000'000;
        driftPart_ -= whole * 1'000'000;
        elapsed = static_cast<uint64_t>(static_cast<int64_t>(elapsed) + whole);
    }
    // lastNs_ has already moved on, so the time during which the clock is stopped is lost and is
    // not made up when it runs again.
    if (auxc & kTsAuxcDisable) return;
    if (c_.macType_ >= gqbm::kMacFelme) {
        // Nanoseconds, corrected by the signed fraction in units of 2^-35 per nanosecond.
        const uint64_t magnitude = inca & 0x7FFFFFFFu;
        // The fraction below one nanosecond stays in residue_ for the next call, so frequent ticks
        // lose nothing. A magnitude of 0x40000000 is 2^-5 per nanosecond: 320 ns give a correction
        // of 10.
        residue_ += elapsed * magnitude;
        const uint64_t correction = residue_ >> 35;
        residue_ &= (uint64_t{1} << 35) - 1;
        systime_ += elapsed;
        systime_ = (inca & 0x80000000u) ? systime_ - correction : systime_ + correction;
        return;
    }
    // On the older parts the top byte is the period in 16 ns ticks and the low 24 bits are what
    // each period adds. With 0x01000010, 40 ns are two periods of 16 ns, which add 32 and leave 8
    // ns in residue_. A period of 0 leaves the clock standing and avoids a division by zero.
    const uint64_t period = uint64_t{inca >> 24} * kTickNs;
    if (period == 0) return;
    residue_ += elapsed;
    systime_ += residue_ / period * (inca & 0xFFFFFF);
    residue_ %= period;
}

uint64_t GqbPacketEngine::SystemTime() {
    Tick();
    return systime_;
}

// Gives the clock's reading at a moment before or after the present without moving the clock
// there. It first brings the clock up to now, then adds or subtracts what the present rate yields
// over the distance.
uint64_t GqbPacketEngine::SystemTimeAt(uint64_t ns) {
    const uint64_t now = SystemTime();
    const uint64_t at = Clock::NowNs();
    const uint32_t inca = c_.regs_.Get(kTimInca);
    // A stopped clock shows the same value at any moment, so the distance does not matter.
    if ((c_.regs_.Get(kTsAuxc) & kTsAuxcDisable) || ns == at) return now;
    // The clock's advance over the span between the two times, at its present rate.
    uint64_t span = ns > at ? ns - at : at - ns;
    span = static_cast<uint64_t>(static_cast<int64_t>(span) +
                                 static_cast<int64_t>(span) * ppm_ / 1'000'000);
    uint64_t units = 0;
    if (c_.macType_ >= gqbm::kMacFelme) {
        const uint64_t correction = span * (inca & 0x7FFFFFFFu) >> 35;
        units = (inca & 0x80000000u) ? span - correction : span + correction;
    } else {
        const uint64_t period = uint64_t{inca >> 24} * kTickNs;
        // Only whole periods of the span count and residue_ is not consulted, so the result can
        // differ by one increment from what ticking up to that moment would show. At period 16 and
        // increment 16, a span of 1,000 ns gives 62 periods or 992.
        units = period == 0 ? 0 : span / period * (inca & 0xFFFFFF);
    }
    return ns > at ? now + units : now - units;
}

// A stampAt_ of 0 means that no wire time is known and the present time is used. SendOne and
// FromCable set it just around the call that takes the stamp.
uint64_t GqbPacketEngine::StampTime() {
    return stampAt_ != 0 ? SystemTimeAt(stampAt_) : SystemTime();
}

void GqbPacketEngine::LatchTransmitTime(const Frame& frame) {
    RegisterFile& r = c_.regs_;
    // The register is missing on virtual functions and on parts below kMacFelka, which take no
    // stamps.
    if (!r.Has(kTsyncTxCtl)) return;
    const uint32_t control = r.Get(kTsyncTxCtl);
    // Bit 4 switches stamping on. A stamp that is still valid is kept, so frames sent before
    // software has read it go unstamped.
    if (!(control & 0x10) || (control & kTimestampValid)) return;
    // A PTP frame is stamped without being asked for; any other type needs the timestamp bit in
    // its descriptor.
    if (Ethertype(frame.bytes) != kPtpEthertype && !frame.timestamp) return;
    txStamp_ = StampTime();
    r.Set(kTsyncTxCtl, control | kTimestampValid);
}

void GqbPacketEngine::LatchReceiveTime(const std::vector<uint8_t>& frame) {
    RegisterFile& r = c_.regs_;
    if (!r.Has(kTsyncRxCtl)) return;
    const uint32_t control = r.Get(kTsyncRxCtl);
    if (!(control & 0x10) || (control & kTimestampValid) || Ethertype(frame) != kPtpEthertype)
        return;
    rxStamp_ = StampTime();
    // The sequence id of the PTP header (bytes 30-31 of the message), least significant byte
    // first as the diagnostics' messages carry it.
    const uint32_t sequence = frame.size() >= 14 + 32 ? frame[14 + 30] | frame[14 + 31] << 8 : 0;
    // The id goes in the upper half of the register: message bytes 05 00 give 0x00050000. A frame
    // shorter than 46 bytes has no complete field and stores 0.
    r.Set(kRxSatrH, sequence << 16);
    r.Set(kTsyncRxCtl, control | kTimestampValid);
}

// ---- Counters -----------------------------------------------------------------------------------

void GqbPacketEngine::Add(uint32_t offset, uint64_t amount) {
    // The sum is cut to 32 bits, so a full counter wraps to a small value instead of sticking at
    // its maximum.
    c_.regs_.Set(offset, static_cast<uint32_t>(c_.regs_.Get(offset) + amount));
}

void GqbPacketEngine::Add64(uint32_t low, uint64_t amount) {
    // The two registers are joined before adding so that a carry reaches the high one: low
    // 0xFFFFFFFF plus 1 leaves low 0 and high 1.
    const uint64_t value = (uint64_t{c_.regs_.Get(low + 4)} << 32 | c_.regs_.Get(low)) + amount;
    c_.regs_.Set(low, static_cast<uint32_t>(value));
    c_.regs_.Set(low + 4, static_cast<uint32_t>(value >> 32));
}

void GqbPacketEngine::CountTransmitted(const std::vector<uint8_t>& frame) {
    // Frames are held without their CRC, so its four bytes are added to give the length on the
    // wire.
    const uint64_t octets = frame.size() + 4;
    ++stats_.framesSent;
    c_.lastTrafficNs_ = Clock::NowNs();
    if (Vf()) {
        Add(0x0F14, 1);
        Add(0x0F34, octets);
        return;
    }
    // DMA coalescing, on only where its enable bit works.
    constexpr uint32_t kDmacControl = 0x2508, kDmacOn = 0x80000000u;
    if (c_.Sabri() &&
        (c_.regs_.Get(kDmacControl) & ~StuckBits(c_.stuckBits_, kDmacControl, 4) & kDmacOn) != 0)
        Add(0x3F1C, 1);
    Add(0x4080, 1);
    Add64(0x4090, octets);
    Add(0x40D4, 1);
    Add64(0x40C8, octets);
    // A 60-byte frame counts as 64 octets and lands in bin 0 at 0x40D8; a 1514-byte frame counts
    // as 1518 and lands in bin 5 at 0x40EC.
    Add(0x40D8 + 4 * SizeBin(octets), 1);
    if (Multicast(frame)) Add(0x40F0, 1);
    if (Broadcast(frame)) Add(0x40F4, 1);
}

// Expects the frame as it arrived, before a VLAN tag is taken out or a CRC is appended for the
// host; otherwise the octets and the size bin would be off by four.
void GqbPacketEngine::CountReceived(const std::vector<uint8_t>& frame) {
    const uint64_t octets = frame.size() + 4;
    ++stats_.framesReceived;
    c_.lastTrafficNs_ = Clock::NowNs();
    if (Vf()) {
        Add(0x0F10, 1);
        Add(0x0F18, octets);
        if (Multicast(frame)) Add(0x0F3C, 1);
        return;
    }
    Add(0x4074, 1);
    Add64(0x4088, octets);
    Add(0x40D0, 1);
    Add64(0x40C0, octets);
    Add(0x405C + 4 * SizeBin(octets), 1);
    if (Broadcast(frame)) Add(0x4078, 1);
    if (Multicast(frame)) Add(0x407C, 1);
}

bool GqbPacketEngine::CircuitBreakerDrops(const std::vector<uint8_t>& frame, bool transmit) {
    constexpr uint32_t kEnable = 0xA000, kTxRule = 0xA800, kRxRule = 0xAC00;
    constexpr uint32_t kRuleOn = 0x1, kRuleDrop = 0x4;
    // The feature applies to one MAC type only and needs both low bits of the enable register as
    // well as the rule's own bits. Bits listed as stuck are treated as 0, so a stuck enable or
    // drop bit makes the rule pass everything.
    if (Vf() || c_.macType_ != gqbm::kMacFelko || (c_.regs_.Get(kEnable) & 3) != 3) return false;
    const uint32_t ruleAt = transmit ? kTxRule : kRxRule;
    const uint32_t rule = c_.regs_.Get(ruleAt) & ~StuckBits(c_.stuckBits_, ruleAt, 4);
    if ((rule & (kRuleOn | kRuleDrop)) != (kRuleOn | kRuleDrop)) return false;
    // Byte 34 is the end of an IPv4 header without options behind the 14-byte Ethernet header,
    // which covers both address fields read below.
    if (frame.size() < 34 || Ethertype(frame) != 0x0800) return false;
    // The destination address on the way out, the source on the way in.
    const size_t at = transmit ? 30 : 26;
    const uint32_t address = uint32_t{frame[at]} << 24 | uint32_t{frame[at + 1]} << 16 |
                             uint32_t{frame[at + 2]} << 8 | frame[at + 3];
    const uint32_t wanted = c_.regs_.Get(ruleAt + 0xC0);
    // The prefix length is held to 32 so that the shift count stays in range, and 0 is handled
    // apart because shifting a 32-bit value by 32 is undefined. Length 24 gives the mask
    // 0xFFFFFF00; length 0 matches every address.
    const uint32_t prefix = std::min<uint32_t>(c_.regs_.Get(ruleAt + 0x140), 32);
    const uint32_t mask = prefix == 0 ? 0 : ~0u << (32 - prefix);
    return ((address ^ wanted) & mask) == 0;
}

// ---- Transmit -----------------------------------------------------------------------------------

void GqbPacketEngine::RunTransmit(uint32_t q, uint32_t frames) {
    RegisterFile& r = c_.regs_;
    const uint32_t base = TxBase(q);
    // running_ turns away a nested call while a ring is being walked. While traffic is shaped, a
    // run without a frame limit is refused too, so only calls that name a number of frames send
    // anything.
    if (running_ || c_.txNeverDone_ || (frames == kAllFrames && qav_.Shapes())) return;
    if (Vf()) {
        GqbController* pf = c_.Pf();
        // A virtual function sends only while the physical function has its transmitter on and the
        // bit for this function set in VFTE, in addition to its own queue enable.
        const bool pfOn = pf != nullptr && (pf->Register(kTctl) & kTctlEnable) &&
                          (pf->Register(kVfte) >> c_.vfIndex_ & 1);
        if (!pfOn || !(r.Get(base + kControl) & kQueueEnable)) return;
    } else {
        if (!(r.Get(kTctl) & kTctlEnable)) return;
        if (Felko() && !(r.Get(base + kControl) & kQueueEnable)) return;
    }
    const uint32_t count = r.Get(base + kLength) / 16;
    if (count == 0 || c_.host_ == nullptr) return;
    const uint64_t ring = uint64_t{r.Get(base + kBaseHigh)} << 32 | r.Get(base + kBaseLow);
    // The head is brought into the ring by the modulo, while a tail outside the ring stops the
    // run, since the walk would have no valid place to end.
    uint32_t head = r.Get(base + kHead) % count;
    const uint32_t tail = r.Get(base + kTail);
    if (tail >= count) return;
    running_ = true;
    Frame frame;
    bool sent = false;
    uint32_t framesSent = 0;
    // Head equal to tail means an empty ring. With 8 descriptors, head 6 and tail 1, the walk
    // takes 6, 7 and 0 and stops at 1.
    for (uint32_t steps = 0; head != tail && steps < count && framesSent < frames; ++steps) {
        uint8_t d[16];
        const uint64_t at = ring + uint64_t{head} * 16;
        if (!c_.host_->DmaRead(at, d, sizeof d)) break;
        const uint32_t command = Dword(d + 8);
        const uint32_t type = (command >> 20) & 0xF;
        const bool context = (command & kTxExtended) && (type == 0 || type == 2);
        // A type 2 context carries no data. It is remembered per queue and applies to the data
        // descriptors that follow until another context replaces it.
        if (context && type == 2 && q < contexts_.size()) {
            contexts_[q] = TxOffloadContext{Dword(d), command};
            security_.TakeContext(q, d);
        }
        if (!Felko() && IsGqbLegacyContext(command) && q < legacyContexts_.size())
            legacyContexts_[q] = GqbLegacyContext{Dword(d), Dword(d + 4), command};
        if (!context) {
            if ((command & kTxExtended) && type == 3 && q < contexts_.size()) {
                // Options are ORed over the descriptors of a frame, so a request in any one of
                // them holds for the whole frame. The context is copied into the frame, since a
                // later descriptor may replace the queue's.
                frame.options |= Dword(d + 12) & kTxChecksumOptions;
                if (Dword(d + 12) & kTxCmTag) frame.cmTag = true;
                frame.context = contexts_[q];
                security_.TakeData(q, command, Dword(d + 12), &frame.security);
            }
            if (!Felko() && IsGqbLegacyExtendedData(command) && q < legacyContexts_.size()) {
                frame.legacyOptions |= Dword(d + 12) & kGqbLegacyOptions;
                frame.legacy = legacyContexts_[q];
            }
            const uint64_t buffer = uint64_t{Dword(d + 4)} << 32 | Dword(d);
            const uint32_t length = command & 0xFFFF;
            const size_t old = frame.bytes.size();
            frame.bytes.resize(old + length);
            // A buffer that cannot be read adds nothing to the frame: the space reserved for it is
            // taken back and the walk goes on.
            if (length != 0 && !c_.host_->DmaRead(buffer, frame.bytes.data() + old, length)) {
                frame.bytes.resize(old);
            }
            if ((command & kTxExtended) && (command & kTxTimestamp)) frame.timestamp = true;
            if (!(command & kTxExtended) && (command & kTxVlan)) {
                frame.vlan = true;
                frame.vlanTag = static_cast<uint16_t>(Dword(d + 12) >> 16);
            }
            // The data of all descriptors up to this one makes up the frame. Starting from an
            // empty Frame afterwards keeps options, tags and stamps requests from leaking into the
            // next.
            if (command & kTxEop) {
                frame.queue = q;
                Send(frame);
                qav_.CountSent(q);
                frame = Frame{};
                sent = true;
                ++framesSent;
            }
        }
        if (command & kTxReportStatus) {
            // Only the last dword is written back, with the done bit added. For the end of a frame
            // this follows Send, so a host that sees the bit can rely on the frame having been
            // processed.
            const uint32_t status = Dword(d + 12) | kDescriptorDone;
            PutDword(d + 12, status);
            c_.host_->DmaWrite(at + 12, d + 12, 4);
        }
        head = (head + 1) % count;
        r.Set(base + kHead, head);
    }
    const uint32_t wbLow = r.Get(base + kHeadWbLow);
    // Bit 0 of the low address register switches head write-back on and is masked out of the
    // address. The head is written once per run, after the last descriptor taken.
    if (wbLow & 1) {
        const uint64_t address = uint64_t{r.Get(base + kHeadWbHigh)} << 32 | (wbLow & ~3u);
        c_.host_->DmaWrite(address, &head, 4);
    }
    if (sent && r.Has(kIcr)) r.Set(kIcr, r.Get(kIcr) | kIcrTransmitDone);
    running_ = false;
}

bool GqbPacketEngine::Loopback() {
    const uint32_t mode = c_.regs_.Get(kRctl) & kRctlLoopbackMask;
    // Field values 1 and 3 of the two loopback bits return frames; value 2 does not.
    if (mode == 0x40 || mode == 0xC0) return true;
    // A fiber or serdes port's SerDes loopback: 0x410 in its serdes control register (0x24).
    if (c_.Fiber() && c_.regs_.Get(kSerdesControl) == kSerdesLoopback) return true;
    return c_.phy_ != nullptr && c_.phy_->Loopback();
}

// Asked of the physical function when one of its virtual functions sends: the frame comes back
// only if the port loops and that function's receive bit in VFRE is set.
bool GqbPacketEngine::ReturnsVfFrame(uint32_t vf) {
    return Loopback() && (c_.regs_.Get(kVfre) >> vf & 1) != 0;
}

// Returns 0 without link, which SendOne replaces by 1000 for loopback. Bit 7 is tested before bit
// 6, so a status with both set counts as 1000.
uint32_t GqbPacketEngine::LinkMbps() {
    const uint32_t status = c_.Status();
    if (!(status & 0x2)) return 0;  // link up
    if (status & 0x80) return 1000;
    return (status & 0x40) ? 100 : 10;
}

// Checksums go in before the security step, which consumes the plain bytes and returns what
// actually leaves. That step may hand back any number of frames, and each goes through SendOne
// with the same tag and timestamp requests.
void GqbPacketEngine::Send(const Frame& sent) {
    Frame frame = sent;
    if (frame.options != 0 && !c_.frameFaults_.noChecksumInsert())
        InsertOffloadChecksums(&frame.bytes, frame.context, frame.options);
    if (frame.legacyOptions != 0 && !c_.frameFaults_.noChecksumInsert())
        InsertGqbLegacyChecksums(&frame.bytes, frame.legacy, frame.legacyOptions);
    std::vector<std::vector<uint8_t>> out =
        security_.Transmit(std::move(frame.bytes), frame.security);
    for (std::vector<uint8_t>& bytes : out) {
        frame.bytes = std::move(bytes);
        SendOne(frame);
    }
    security_.Sent();
}

void GqbPacketEngine::SendOne(Frame frame) {
    // The order matters: tags come first so that they count towards the 60-byte minimum, which
    // with the CRC makes 64. The drop rule then sees the finished frame, and a frame it drops is
    // missing from the transmit counters.
    if (frame.vlan && (c_.regs_.Get(kCtrl) & kCtrlVme)) InsertVlanTag(&frame.bytes, frame.vlanTag);
    InsertCmTag(&frame);
    if ((c_.regs_.Get(kTctl) & kTctlPadShort) && frame.bytes.size() < 60) frame.bytes.resize(60, 0);
    if (CircuitBreakerDrops(frame.bytes, true)) {
        ++stats_.framesDropped;
        return;
    }
    CountTransmitted(frame.bytes);
    bool back = false;
    if (Vf()) {
        GqbController* pf = c_.Pf();
        back = pf != nullptr && pf->ReturnsVfFrame(c_.vfIndex_);  // locks the physical function
    } else {
        back = Loopback() || c_.PlugReturns();
    }
    // A virtual function's frame stops here whether or not it comes back, so it does not reach the
    // wire.
    if (back || Vf()) {
        LatchTransmitTime(frame);
        if (back) {
            // A MAC or PHY loopback runs at the speed the MAC was set to, 1 Gb/s unless forced
            // lower (the link may be down meanwhile).
            const uint32_t mbps = LinkMbps();
            c_.wire_.Loop(frame.bytes, mbps != 0 ? mbps : 1000);
            Receive(frame.bytes);
        }
        return;
    }
    // Out of the port: on the wire while the link is up, stamped as it leaves.
    stampAt_ = c_.wire_.Transmit(frame.bytes, LinkMbps(), c_.host_);
    // stampAt_ holds what the wire returned, so the stamp is the departure time rather than the
    // time of the register write. It is cleared afterwards so that later stamps do not reuse it.
    LatchTransmitTime(frame);
    stampAt_ = 0;
}

void GqbPacketEngine::FromCable(const std::vector<uint8_t>& frame, uint64_t arrivalNs) {
    // The receive stamp is taken for the arrival time given by the caller, which need not be the
    // present.
    stampAt_ = arrivalNs;
    Receive(frame);
    stampAt_ = 0;
}

// ---- Receive ------------------------------------------------------------------------------------

bool GqbPacketEngine::Accepts(const std::vector<uint8_t>& frame) {
    if (Vf()) return true;  // the physical function's switch placed it here
    const uint32_t rctl = c_.regs_.Get(kRctl);
    // This comes before the accept-all fault, so even then a frame without a full Ethernet header
    // is refused.
    if (frame.size() < 14) return false;
    if (c_.frameFaults_.acceptAll()) return true;
    // The broadcast bit alone decides here; neither promiscuous bit nor an address filter is
    // consulted for such a frame.
    if (Broadcast(frame)) return (rctl & kRctlBroadcast) != 0;
    if (Multicast(frame) && (rctl & kRctlMulticastPromiscuous)) return true;
    if (!Multicast(frame) && (rctl & kRctlUnicastPromiscuous)) return true;
    // The exact filters take multicast addresses as well as unicast ones.
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t low = c_.regs_.Get(kRa + 8 * i);
        const uint32_t high = c_.regs_.Get(kRa + 8 * i + 4);
        // Bit 31 of the high register marks the entry as in use. The address starts with the least
        // significant byte of the low register: 0x04030201 stands for the bytes 01 02 03 04.
        if (!(high & 0x80000000u)) continue;
        const uint8_t address[6] = {
            static_cast<uint8_t>(low),       static_cast<uint8_t>(low >> 8),
            static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24),
            static_cast<uint8_t>(high),      static_cast<uint8_t>(high >> 8)};
        if (std::equal(address, address + 6, frame.begin())) return true;
    }
    return false;
}

// The result is never 0, which ReceiveOne needs because it divides by it. A queue's own size in KB
// takes precedence; when it is 0, or on older parts, the control register's two-bit code applies,
// where code 1 means 1024 or, with the size extension, 16384.
uint32_t GqbPacketEngine::ReceiveBufferBytes(uint32_t queue) {
    if (Felko() || Vf()) {
        const uint32_t kb = c_.regs_.Get(RxBase(queue) + kSrrctl) & 0x7F;
        if (kb != 0) return kb * 1024;
    }
    const uint32_t rctl = c_.regs_.Get(kRctl);
    const uint32_t code = (rctl >> 16) & 3;
    static constexpr uint32_t kPlain[] = {2048, 1024, 512, 256};
    static constexpr uint32_t kExtended[] = {2048, 16384, 8192, 4096};
    return (rctl & kRctlSizeExtension) ? kExtended[code] : kPlain[code];
}

// Decides which of two write-back layouts ReceiveOne uses. Newer parts choose it per queue by a
// non-zero descriptor type, the middle ones for the whole port in RFCTL, and the oldest have only
// the legacy layout.
bool GqbPacketEngine::ExtendedReceive(uint32_t queue) {
    if (Felko() || Vf()) return (c_.regs_.Get(RxBase(queue) + kSrrctl) >> 25 & 7) != 0;
    if (c_.macType_ >= gqbm::kMacFelka) return (c_.regs_.Get(kRfctl) & 0x8000) != 0;
    return false;
}

void GqbPacketEngine::Receive(const std::vector<uint8_t>& received) {
    // The fault step may alter the frame, so it works on a copy. It can also put a foreign frame
    // in front or withhold the frame itself.
    std::vector<uint8_t> frame = received;
    const FrameFaults::Fate fate = c_.frameFaults_.Next(&frame);
    if (fate.foreignBefore) ReceiveOne(FrameFaults::Foreign(frame), false);
    if (fate.deliver) ReceiveOne(frame, fate.crcError);
}

GqbPacketEngine::ChecksumBits GqbPacketEngine::Checksums(const std::vector<uint8_t>& frame) {
    ChecksumBits bits;
    // The checksum control register is not added for a virtual function, so its frames report no
    // checks at all.
    if (Vf()) return bits;
    const uint32_t rxcsum = c_.regs_.Get(kRxcsum);
    const ChecksumVerdict v = CheckChecksums(frame);
    const bool blind = c_.frameFaults_.checksumBlind();
    if (v.ipv4) bits.packetType |= kTypeIpv4;
    if (v.tcp) bits.packetType |= kTypeTcp;
    if (v.udp) bits.packetType |= kTypeUdp;
    if (v.sctp) bits.packetType |= kTypeSctp;
    // Checked and failed are separate reports: a bad header sets the status bit and the error bit,
    // while a check that is switched off sets neither. The packet type is reported in either case,
    // and the blind fault hides only the error.
    if (v.ipv4 && (rxcsum & kRxcsumIp)) {
        bits.status |= kRxIpChecked;
        if (v.ipv4Bad && !blind) bits.errors |= kRxIpError;
    }
    const bool l4 =
        ((v.tcp || v.udp) && (rxcsum & kRxcsumL4)) || (v.sctp && (rxcsum & kRxcsumSctp));
    if (l4) {
        bits.status |= kRxL4Checked;
        if ((v.l4Bad || v.sctpBad) && !blind) bits.errors |= kRxL4Error;
    }
    return bits;
}

void GqbPacketEngine::ReceiveOne(const std::vector<uint8_t>& received, bool crcError) {
    RegisterFile& r = c_.regs_;
    // Runs ahead of the receiver and filter checks, so a frame that is dropped further down can
    // still set wake-up status.
    if (!Vf() && !c_.wakeNone_) {
        // The wake-up filters look at every frame that reaches the port, for its first address.
        const uint32_t low = r.Get(kRa), high = r.Get(kRa + 4);
        const uint8_t own[6] = {static_cast<uint8_t>(low),       static_cast<uint8_t>(low >> 8),
                                static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24),
                                static_cast<uint8_t>(high),      static_cast<uint8_t>(high >> 8)};
        const uint32_t enabled = r.Get(kWufc) & kWakeUpFilterBits;
        const uint32_t seen =
            c_.wakeAllFilters_ ? enabled : WakeUpMatches(received, own, r.Get(kWufc));
        if (seen != 0) r.Set(kWus, r.Get(kWus) | seen);
    }
    const int32_t pool = PoolQueue(received);
    const int32_t steered = SteeredQueue(received);
    const Steering flow = SteerFlow(received, pool);
    // A queue from SteeredQueue takes precedence over the flow rules. A negative result or one
    // beyond the queue count falls back to queue 0.
    const int32_t picked = steered >= 0 ? steered : flow.queue;
    const uint32_t queue = picked < 0 || static_cast<uint32_t>(picked) >= QueueCount()
                               ? 0
                               : static_cast<uint32_t>(picked);
    const uint32_t base = RxBase(queue);
    // Parts below kMacFelko have no per-queue enable to honour, so only the port's receive enable
    // applies to them.
    bool on = (r.Get(base + kControl) & kQueueEnable) != 0 || !(Felko() || Vf());
    if (!Vf()) on = on && (r.Get(kRctl) & kRctlEnable);
    // A frame that was assigned to a pool skips the port's address filter; it is dropped only when
    // the receiver or the queue is off.
    if (!on || (pool < 0 && !Accepts(received))) {
        ++stats_.framesDropped;
        return;
    }
    // A frame stopped by the rule has already passed the filters, so it appears in the receive
    // counters as well as in the drop count.
    if (CircuitBreakerDrops(received, false)) {
        CountReceived(received);
        ++stats_.framesDropped;
        return;
    }
    // A tagged frame: through the VLAN filter, and with VME its tag taken out.
    uint32_t vlanStatus = 0, vlanTag = 0;
    std::vector<uint8_t> data = received;
    // Eighteen bytes are the two addresses, the tag and the type behind it, so taking the tag out
    // leaves a complete header.
    if (!Vf() && Ethertype(received) == kVlanEthertype && received.size() >= 18) {
        const uint32_t tag = uint32_t{received[14]} << 8 | received[15];
        const uint32_t id = tag & 0xFFF;
        // The filter table holds one bit per VLAN id: id 100 is bit 4 of dword 3, at 0x560C.
        if ((r.Get(kRctl) & kRctlVlanFilter) && !(r.Get(kVfta + 4 * (id >> 5)) >> (id & 31) & 1) &&
            !c_.frameFaults_.vlanLeak()) {
            ++stats_.framesDropped;
            return;
        }
        if ((r.Get(kCtrl) & kCtrlVme) && !c_.frameFaults_.noVlanStrip()) {
            // Only the copy for the host loses its tag. The checks, counters and stamps below
            // still use the frame as received.
            data.erase(data.begin() + 12, data.begin() + 16);
            vlanStatus = kRxVlanPacket;
            vlanTag = tag << 16;
        }
    }
    if (Vf() || !(r.Get(kRctl) & kRctlStripCrc)) {
        // The CRC covers the frame as it arrived, tag included, even when the tag has just been
        // taken out of the data. It is appended least significant byte first.
        const uint32_t crc = Crc32(received);
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    }
    const uint32_t count = r.Get(base + kLength) / 16;
    const uint64_t ring = uint64_t{r.Get(base + kBaseHigh)} << 32 | r.Get(base + kBaseLow);
    uint32_t head = count != 0 ? r.Get(base + kHead) % count : 0;
    const uint32_t tail = r.Get(base + kTail);
    const uint32_t size = ReceiveBufferBytes(queue);
    // Rounds up: 1518 bytes in 1024-byte buffers need 2 descriptors.
    const uint32_t needed = static_cast<uint32_t>((data.size() + size - 1) / size);
    // The descriptors the hardware owns run from the head up to the one before the tail.
    const uint32_t owned = count == 0 || tail >= count ? 0 : (tail + count - head) % count;
    // The frame is dropped whole before anything is written if its descriptors are not all there.
    // With 8 descriptors, head 6 and tail 1, three are owned; head equal to tail means none.
    if (needed == 0 || owned < needed || c_.host_ == nullptr) {
        ++stats_.framesDropped;
        if (!Vf()) {
            Add(0x4010, 1);  // MPC
            Add(0x40A0, 1);  // RNBC
        }
        return;
    }
    // An ethertype filter that takes the frame (felku reports its index).
    const int32_t filter = EthertypeFilter(received);
    // Bit 15 marks a match and the index sits from bit 4 up, so filter 2 gives 0x8020.
    uint32_t filterBits = filter < 0 ? 0 : 0x8000 | static_cast<uint32_t>(filter) << 4;
    const bool extended = ExtendedReceive(queue);
    const ChecksumBits sums = Checksums(received);
    const GqbSecurity::Verdict security = security_.Receive(received);
    // The packet type and the hash type share these bits with the ethertype filter's report, so
    // they are used only when no filter took the frame.
    if (filterBits == 0 && Felko()) filterBits = sums.packetType | flow.rssType;
    size_t done = 0;
    for (uint32_t k = 0; k < needed; ++k) {
        uint8_t d[16];
        const uint64_t at = ring + uint64_t{head} * 16;
        if (!c_.host_->DmaRead(at, d, sizeof d)) break;
        // The extended write-back overwrites the two dwords that hold the buffer address, so the
        // address is taken out first.
        const uint64_t buffer = uint64_t{Dword(d + 4)} << 32 | Dword(d);
        const size_t chunk = std::min<size_t>(size, data.size() - done);
        c_.host_->DmaWrite(buffer, data.data() + done, chunk);
        done += chunk;
        // Only the descriptor that holds the last byte carries the end-of-packet bit, the check
        // results and the VLAN tag; the earlier ones report just done and their length.
        const bool last = done == data.size();
        uint32_t status =
            kDescriptorDone | (last ? kRxEop | vlanStatus | sums.status | security.status : 0);
        if (last && crcError) status |= extended ? 1u << 24 : 1u << 8;  // CE
        // The errors byte starts at bit 24 in the extended layout and at bit 8 in the legacy one,
        // so an IP error of 0x40 becomes 0x40000000 or 0x4000.
        if (last) status |= sums.errors << (extended ? 24 : 8);
        if (extended) {
            PutDword(d, filterBits | security.packetType);
            PutDword(d + 4, flow.rssHash);
            PutDword(d + 8, status);
            PutDword(d + 12, static_cast<uint32_t>(chunk) | (last ? vlanTag : 0));
        } else {
            // The legacy layout leaves the buffer address in place and puts the length in dword 2,
            // with status, errors and tag together in dword 3.
            PutDword(d + 8, static_cast<uint32_t>(chunk));
            PutDword(d + 12, status | (last ? vlanTag : 0));
        }
        // The descriptor goes out after its data, so a host that polls the done bit finds the
        // buffer already filled.
        c_.host_->DmaWrite(at, d, sizeof d);
        head = (head + 1) % count;
    }
    r.Set(base + kHead, head);
    CountReceived(received);
    LatchReceiveTime(received);
    // The cause is raised last, when data, descriptors, head and time stamp are all in place for
    // whoever reacts to it.
    if (r.Has(kIcr)) r.Set(kIcr, r.Get(kIcr) | kIcrReceive);
}

}  // namespace sim::dev
