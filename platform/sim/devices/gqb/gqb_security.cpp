// The gigabit controller's segmentation and security engines (see gqb_security.h).
#include "platform/sim/devices/gqb/gqb_security.h"

#include <cstring>

#include "platform/sim/devices/frame_segmentation.h"
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/devices/gqb/gqb_device_ids.h"

namespace sim::dev {

namespace {

// Descriptor bits.
constexpr uint32_t kTso = 1u << 31;          // data word 2
// Bit 18 of the same data word 2. TakeData keeps these two command bits and drops the rest, so a
// further engine's bit has to be added to its mask too.
constexpr uint32_t kMacSec = 1u << 18;       // data word 2
constexpr uint32_t kIpSecOption = 1u << 10;  // data word 3
constexpr uint32_t kContextEsp = 1u << 13;   // context word 2
constexpr uint32_t kProcessed = 1u << 17;    // extended receive status
constexpr uint32_t kTypeAh = 1u << 12, kTypeEsp = 1u << 13;

constexpr uint32_t kLansealTx = 0xB004, kLansealRx = 0xB304;
constexpr uint32_t kIpSecControl = 0xB430;
constexpr uint32_t kTxEngine = 1u << 0, kRxEngine = 1u << 1;
constexpr uint32_t kTxSaIndex = 0xB450, kTxSaSpi = 0xB454, kTxSaAddress = 0xB460;
constexpr uint32_t kRxSaCommand = 0xB400, kRxSaSpi = 0xB404, kRxSaControl = 0xB408;
constexpr uint32_t kRxSaSalt = 0xB40C, kRxSaAddress = 0xB410, kRxSaKey = 0xB420;
constexpr uint32_t kRxSaRead = 1u << 31, kRxSaValid = 1u << 30, kRxSaEsp = 1u << 2;
constexpr uint32_t kRxSaCountShift = 8, kRxSaCountMask = 0x1FFu << kRxSaCountShift;
constexpr uint32_t kRxSaBusy = 1u << 31;
constexpr size_t kSaEntries = 256;

// Copies rather than casts, because descriptor and frame bytes need not be aligned for a 32-bit
// read. The result is in the host's byte order.
uint32_t Dword(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

bool GqbSecurity::Felku() const {
    return c_.macType_ == gqbm::kMacFelku;
}

// Forgetting loaded_ as well matters: a later control write with the valid bit clear then has no
// entry to remove.
void GqbSecurity::Reset() {
    contexts_ = {};
    txSa_ = {};
    rxSa_.clear();
    loaded_ = -1;
    securedInFlight_ = false;
}

void GqbSecurity::AddRegisters() {
    if (!Felku()) return;
    RegisterFile& r = c_.regs_;
    for (uint32_t offset : {kIpSecControl, kTxSaIndex, kRxSaSpi, kRxSaSalt})
        r.Add({.offset = offset, .name = "IPSEC"});
    for (uint32_t w = 0; w < 4; ++w) {
        r.Add({.offset = kRxSaAddress + 4 * w, .name = "IPSRXADDR"});
        r.Add({.offset = kRxSaKey + 4 * w, .name = "IPSRXKEY"});
    }
    // The transmit SA's fields, of the entry the index picks: word 0 the SPI, words 1-4 the
    // address.
    auto entry = [this]() -> std::array<uint32_t, 5>& {
        // The index register is read at each access, not when the registers are added, so one set
        // of five registers serves the whole table. The mask keeps the entry inside it: an index
        // of 0x105 picks entry 5.
        return txSa_[c_.regs_.Get(kTxSaIndex) & 0xFF];
    };
    for (uint32_t field = 0; field < 5; ++field) {
        // Field 0 sits at 0xB454 and fields 1 to 4 at 0xB460 onwards, so field 3 is at 0xB468.
        r.Add({.offset = field == 0 ? kTxSaSpi : kTxSaAddress + 4 * (field - 1),
               .name = "IPSTXSA",
               .onRead = [entry, field](uint32_t) { return entry()[field]; },
               .onWrite = [entry, field](const RegisterWrite&,
                                         uint32_t* stored) { entry()[field] = *stored; }});
    }
    r.Add({.offset = kRxSaCommand,
           .name = "IPSRXIDX",
           .selfClear = kRxSaRead,
           .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
               if (!(*stored & kRxSaRead)) return;
               const uint32_t index = *stored & 0xFF;
               // Cleared before the range check, so a read command for an entry that does not
               // exist also cancels the previous load. The staging registers keep what they held.
               loaded_ = -1;
               if (index >= rxSa_.size()) return;
               loaded_ = static_cast<int32_t>(index);
               const RxSa& sa = rxSa_[index];
               RegisterFile& regs = c_.regs_;
               regs.Set(kRxSaSpi, sa.spi);
               regs.Set(kRxSaSalt, sa.salt);
               regs.Set(kRxSaControl, sa.control);
               for (uint32_t w = 0; w < 4; ++w) {
                   regs.Set(kRxSaAddress + 4 * w, sa.address[w]);
                   regs.Set(kRxSaKey + 4 * w, sa.key[w]);
               }
           }});
    r.Add({.offset = kRxSaControl,
           .name = "IPSRXCTL",
           .onRead =
               [this](uint32_t stored) {
                   // The count replaces whatever the stored word has in bits 8-16: three entries
                   // read as 0x300. A full table of 256 needs bit 16, hence the nine-bit mask.
                   return (stored & ~(kRxSaCountMask | kRxSaBusy)) |
                          static_cast<uint32_t>(rxSa_.size()) << kRxSaCountShift;
               },
           .onWrite = [this](const RegisterWrite&, uint32_t* stored) { StoreRxSa(*stored); }});
}

// Either kind of write uses up the loaded entry, so one read command allows at most one removal.
// Removing an entry moves the later ones down by one index.
void GqbSecurity::StoreRxSa(uint32_t control) {
    const int32_t loaded = loaded_;
    loaded_ = -1;
    if (!(control & kRxSaValid)) {
        if (loaded >= 0 && static_cast<size_t>(loaded) < rxSa_.size())
            rxSa_.erase(rxSa_.begin() + loaded);
        return;
    }
    const RegisterFile& r = c_.regs_;
    RxSa sa;
    sa.spi = r.Get(kRxSaSpi);
    sa.salt = r.Get(kRxSaSalt);
    sa.control = control & ~(kRxSaCountMask | kRxSaBusy);
    for (uint32_t w = 0; w < 4; ++w) {
        sa.address[w] = r.Get(kRxSaAddress + 4 * w);
        sa.key[w] = r.Get(kRxSaKey + 4 * w);
    }
    // The kind is not compared, so an AH and an ESP entry of the same SPI and address replace each
    // other. A replaced entry keeps its index.
    for (RxSa& old : rxSa_) {
        if (old.spi == sa.spi && old.address == sa.address) {
            old = sa;
            return;
        }
    }
    // With 256 entries held a new one is dropped, while replacing an existing one still works.
    if (rxSa_.size() < kSaEntries) rxSa_.push_back(sa);
}

// The context stays for the frames that follow on the queue, until the next context descriptor
// overwrites it.
void GqbSecurity::TakeContext(uint32_t queue, const uint8_t* d) {
    if (queue >= contexts_.size()) return;
    for (uint32_t w = 0; w < 4; ++w) contexts_[queue][w] = Dword(d + 4 * w);
}

void GqbSecurity::TakeData(uint32_t queue, uint32_t command, uint32_t options,
                           Request* request) const {
    if (queue >= contexts_.size()) return;
    // The bits are ORed in, so a frame made of several data descriptors collects what they ask
    // for. The context is copied, so a later one on the queue does not change this request.
    request->command |= command & (kTso | kMacSec);
    request->options |= options & kIpSecOption;
    request->context = contexts_[queue];
}

std::vector<std::vector<uint8_t>> GqbSecurity::Transmit(std::vector<uint8_t> frame,
                                                        const Request& request) {
    std::vector<std::vector<uint8_t>> out;
    // Segmentation comes first because each segment needs an integrity check value over its own
    // bytes. A context word 3 of 0x05B40000 gives an MSS of 1460.
    if (request.command & kTso)
        out = SegmentTcpFrame(frame, request.context[3] >> 16);
    else
        out.push_back(std::move(frame));
    if (!Felku() || c_.frameFaults_.noSecurity()) return out;
    const RegisterFile& r = c_.regs_;
    if ((request.options & kIpSecOption) && (r.Get(kIpSecControl) & kTxEngine)) {
        const std::array<uint32_t, 5>& sa = txSa_[request.context[1] & 0xFF];
        // IP protocol numbers: 50 is ESP, 51 is AH. A segment whose header has the other one is
        // left as it is.
        const uint8_t protocol = (request.context[2] & kContextEsp) ? 50 : 51;
        for (std::vector<uint8_t>& s : out)
            if (LayoutTcpFrame(s).protocol == protocol)
                WriteIntegrityCheckValue(s, sa.data(), sizeof sa);
    }
    // Set afresh for each frame that gets here, so an unsecured frame also clears the mark of the
    // one before. Receive reads it while the frame loops back, and Sent() ends it.
    securedInFlight_ = (request.command & kMacSec) && (r.Get(kLansealTx) & 0x3);
    return out;
}

GqbSecurity::Verdict GqbSecurity::Receive(const std::vector<uint8_t>& f) const {
    Verdict v;
    if (!Felku() || c_.frameFaults_.noSecurity()) return v;
    const RegisterFile& r = c_.regs_;
    // MAC security is decided first and ends the search, so such a frame gets no packet type even
    // if a receive SA would match it.
    if (securedInFlight_ && (r.Get(kLansealRx) & 0xC)) {
        v.status = kProcessed;
        return v;
    }
    if (!(r.Get(kIpSecControl) & kRxEngine)) return v;
    const TcpFrameLayout l = LayoutTcpFrame(f);
    // Eight bytes behind the start of the security header cover the SPI in both layouts: bytes 0-3
    // for ESP, bytes 4-7 for AH.
    if ((l.protocol != 50 && l.protocol != 51) || f.size() < l.security + 8) return v;
    // The address words hold the address's bytes in the order they are on the wire (an IPv4
    // address in the last word).
    const uint32_t destination = Dword(f.data() + l.ip + 16);
    const uint32_t spi = FrameBe32(f, l.security + (l.protocol == 51 ? 4 : 0));
    for (const RxSa& sa : rxSa_) {
        if (sa.spi != spi || sa.address[0] != 0 || sa.address[1] != 0 || sa.address[2] != 0 ||
            sa.address[3] != destination)
            continue;
        // A wrong kind skips this entry but not the rest of the table.
        if (((sa.control & kRxSaEsp) != 0) != (l.protocol == 50)) continue;
        v.status = kProcessed;
        v.packetType = l.protocol == 51 ? kTypeAh : kTypeEsp;
        return v;
    }
    return v;
}

}  // namespace sim::dev
