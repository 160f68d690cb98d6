// The protocol engine of the 40 GbE model (fty_pe_model.h).
#include "platform/sim/devices/fty/fty_pe_model.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/devices/fty/fty_model.h"
#include "platform/sim/devices/model_params.h"

namespace sim::dev {

using namespace fty_pe;

namespace {

constexpr uint32_t kPeEnable = 0xB81A0;
constexpr uint32_t kCqpDoorbell = 0x8000;
constexpr uint32_t kCqpTail = 0x8080;
constexpr uint32_t kCqpStatus = 0x8100;
constexpr uint32_t kCqpContextLow = 0x8180;
constexpr uint32_t kCqpContextHigh = 0x8200;
constexpr uint32_t kCqpErrorCodes = 0x8880;
constexpr uint32_t kCqArm = 0x131080;
constexpr uint32_t kCeqAck = 0x131100;
constexpr uint32_t kAeqAlloc = 0x131180;
constexpr uint32_t kCqDoorbell = 0x4C4200;
constexpr uint32_t kPfPdInvalidate = 0xC0300;
constexpr uint32_t kVfPdInvalidate = 0xC82C0;
// Bounds the per-function invalidation registers, which are 4 bytes apart, and through ParseParams
// the number of VF functions.
constexpr uint32_t kHmcFunctions = 48;
// One segment descriptor covers 2 MB, that is 512 pages of 4 KB; Translate's page index within a
// segment relies on that ratio.
constexpr uint64_t kSdSpan = 2u << 20;
constexpr uint64_t kPage = 4096;
constexpr uint32_t kCqContextBytes = 64;

}  // namespace

bool FtyPeModel::ParseParams(const nlohmann::json& params, Settings* s, std::string* error) {
    const std::string where = "fty-40g: params";
    if (params.contains("pe_enabled")) {
        if (!params["pe_enabled"].is_boolean()) {
            *error = "fty-40g: params.pe_enabled must be true or false";
            return false;
        }
        s->enabled = params["pe_enabled"].get<bool>();
    }
    uint64_t v = s->maxSds;
    if (!OptionalNumber(params, "pe_max_sd_count", 0x3FFF, &v, where, error)) return false;
    s->maxSds = static_cast<uint32_t>(v);
    // 0xFF lies above the accepted maximum of 63, so finding it afterwards means the parameter was
    // absent. It becomes -1, which no opcode equals, so nothing is refused.
    v = 0xFF;
    if (!OptionalNumber(params, "pe_refuse_opcode", 63, &v, where, error)) return false;
    s->refuseOpcode = v == 0xFF ? -1 : static_cast<int>(v);
    v = s->vfFunctions;
    // The limit keeps the function numbers that opcode 21 hands out below kHmcFunctions, so each
    // has its invalidation register.
    if (!OptionalNumber(params, "pe_vf_functions", kHmcFunctions - 1 - kFirstVfFunction, &v, where,
                        error))
        return false;
    s->vfFunctions = static_cast<uint32_t>(v);
    return true;
}

FtyPeModel::FtyPeModel(ModelLock* mutex, Host* host, RegisterFile* regs,
                       std::function<uint32_t(uint32_t)> regRead, uint32_t pf,
                       const Settings& settings)
    : mutex_(mutex),
      host_(host),
      regs_(regs),
      regRead_(std::move(regRead)),
      pf_(pf),
      settings_(settings) {}

bool FtyPeModel::Fault(const sim::dev::Fault& fault, std::string* error) {
    const FaultKind kind = fault.kind;
    // Its commands take these, and the sends it places two of the frame faults.
    const KindFlag engine[] = {{FaultKind::kRefuseCommand, &refuseAll_},
                               {FaultKind::kInterfaceBusy, &stalled_}};
    constexpr FaultKind kSendFaults[] = {FaultKind::kDropFrame, FaultKind::kCorruptFrame};
    // A send fault that sendFaults_ does not accept falls through to the table below, which has no
    // row for it, and ends in the error message.
    for (FaultKind send : kSendFaults)
        if (kind == send && sendFaults_.Apply(fault)) return true;
    if (TakeKind(engine, kind, "", error)) return true;
    std::vector<std::string> names;
    // The message is built from the same tables that are searched above, so a kind added there
    // shows up in it too.
    for (const KindFlag& row : engine) names.push_back(FaultName(row.kind));
    for (FaultKind send : kSendFaults) names.push_back(FaultName(send));
    *error = "the protocol engine takes " + ListOf(names);
    return false;
}

// The outcome of the DMA is not passed on to the caller; the value starts as zero so that it is
// never uninitialized.
uint64_t FtyPeModel::Read64(uint64_t pa) {
    uint64_t v = 0;
    host_->DmaRead(pa, &v, sizeof v);
    return v;
}

void FtyPeModel::Write64(uint64_t pa, uint64_t value) {
    host_->DmaWrite(pa, &value, sizeof value);
}

// ---- Registers -------------------------------------------------------------------------------

void FtyPeModel::AddRegisters() {
    // These registers just hold what the host writes; nothing in the engine acts on them.
    auto plain = [this](uint32_t offset, const char* name) {
        regs_->Add({.offset = offset, .name = name});
    };
    regs_->Add({.offset = kPeEnable,
                .name = "PE_ENABLE",
                .reset = settings_.enabled ? 1u : 0u,
                .readOnly = ~0u});
    // Writing the high half merely keeps it. The write to the low half starts the control QP, so
    // the host has to write the high half first.
    regs_->Add({.offset = kCqpContextHigh,
                .name = "PE_CQP_CONTEXT_HIGH",
                .onWrite = [this](const RegisterWrite&, uint32_t* stored) { ctxHigh_ = *stored; }});
    regs_->Add(
        {.offset = kCqpContextLow,
         .name = "PE_CQP_CONTEXT_LOW",
         .onWrite = [this](const RegisterWrite&, uint32_t* stored) { CqpContextLow(*stored); }});
    regs_->Add({.offset = kCqpStatus,
                .name = "PE_CQP_STATUS",
                .readOnly = ~0u,
                .onRead = [this](uint32_t) { return cqpReady_ ? 1u : 0u; }});
    regs_->Add(
        {.offset = kCqpDoorbell,
         .name = "PE_CQP_DOORBELL",
         .onWrite = [this](const RegisterWrite&, uint32_t* stored) { CqpDoorbell(*stored); }});
    regs_->Add(
        {.offset = kCqpTail, .name = "PE_CQP_TAIL", .readOnly = ~0u, .onRead = [this](uint32_t) {
             // Bits 0 to 10 are the tail and bit 31 the error flag, which a read clears: after a
             // failed command at tail 5 the host reads 0x80000005, then 5. The error codes stay
             // until the next failure or a new context.
             const uint32_t v = (cqpTail_ & 0x7FF) | (tailError_ ? 0x80000000u : 0u);
             tailError_ = false;
             return v;
         }});
    regs_->Add({.offset = kCqpErrorCodes,
                .name = "PE_CQP_ERROR_CODES",
                .readOnly = ~0u,
                .onRead = [this](uint32_t) { return errorCodes_; }});
    plain(kCqArm, "PE_CQ_ARM");
    plain(kCeqAck, "PE_CEQ_ACK");
    plain(kAeqAlloc, "PE_AEQ_ALLOC");
    plain(kCqDoorbell, "PE_CQ_DOORBELL");
    AddDataRegisters();
    // PD invalidation: SD index bits 0..11, PD index bits 16..24 (bit 15 on the PF's register).
    auto invalidate = [this](uint32_t fn, uint32_t value) {
        // The key must be built just as Translate builds it, or the erase would miss. For function
        // 0, a value of 0x00050003 means segment 3 and page 5, and gives the key 0x30005.
        const uint64_t key = uint64_t{fn} << 32 | (value & 0xFFF) << 16 | ((value >> 16) & 0x1FF);
        pdCache_.erase(key);
    };
    regs_->Add({.offset = kPfPdInvalidate,
                .name = "PE_PF_PD_INVALIDATE",
                .onWrite = [this, invalidate](const RegisterWrite&, uint32_t* stored) {
                    invalidate(pf_, *stored);
                }});
    for (uint32_t fn = 0; fn < kHmcFunctions; ++fn)
        regs_->Add({.offset = kVfPdInvalidate + 4 * fn,
                    .name = "PE_VF_PD_INVALIDATE",
                    .onWrite = [fn, invalidate](const RegisterWrite&, uint32_t* stored) {
                        invalidate(fn, *stored);
                    }});
}

// ---- The control QP ------------------------------------------------------------------------

void FtyPeModel::CqpContextLow(uint32_t low) {
    const uint64_t pa = uint64_t{ctxHigh_} << 32 | low;
    // A zero address takes the control QP down; the status register then reads 0 and doorbells are
    // ignored.
    if (pa == 0) {
        cqpReady_ = false;
        return;
    }
    // A stalled engine leaves the status as it was, so a host waiting for a first context to
    // become ready keeps reading 0.
    if (stalled_) return;
    uint64_t ctx[8] = {};
    if (!host_->DmaRead(pa, ctx, sizeof ctx)) return;
    // The ring holds 2 << n WQEs of 64 bytes, so a field of 3 means 16.
    cqpSize_ = 2u << Field(ctx[0], 8, 4);
    cqpRing_ = ctx[1];
    cqpRecord_ = ctx[3];
    cqpTail_ = 0;
    // The first lap expects bit 63 set in each WQE. Starting the tail and the polarity afresh lets
    // a new context begin at slot 0 whatever the former ring had reached.
    cqpPolarity_ = 1;
    tailError_ = false;
    errorCodes_ = 0;
    cqpReady_ = true;
}

// Executes commands from the tail up to the head the host wrote, in order, and reports each
// through the control CQ or, before there is one, through the tail and error registers.
void FtyPeModel::CqpDoorbell(uint32_t head) {
    if (!cqpReady_ || stalled_ || cqpSize_ == 0) return;
    // The loop stops at the head and takes at most one lap. With 16 slots, tail 14 and head 1 it
    // runs slots 14, 15 and 0, flipping the polarity after 15.
    for (uint32_t n = 0; n < cqpSize_ && cqpTail_ != head % cqpSize_; ++n) {
        const uint64_t at = cqpRing_ + uint64_t{cqpTail_} * 64;
        std::array<uint64_t, 8> w{};
        if (!host_->DmaRead(at, w.data(), sizeof w)) return;
        if (Field(w[3], 63, 1) != cqpPolarity_) return;  // not yet a valid WQE
        const auto opcode = static_cast<uint8_t>(Field(w[3], 32, 6));
        // Commands are counted before the refusal check, so Commands() includes refused ones.
        ++commands_[opcode];
        Result r;
        if (refuseAll_ || opcode == settings_.refuseOpcode)
            r = {false, 0, kRefused, opcode};
        else
            r = Execute(opcode, w);
        // The completion names the slot the command came from, so the index is saved before the
        // tail moves on.
        const uint32_t index = cqpTail_;
        cqpTail_ = (cqpTail_ + 1) % cqpSize_;
        if (cqpTail_ == 0) cqpPolarity_ ^= 1;
        // The flag is read after the command ran: the one that creates the control CQ is already
        // completed in it, while the one that destroys it reports through the registers again.
        // There, success shows just as the tail moving on.
        if (hasCcq_) {
            PostCcq(index, r);
        } else if (!r.ok) {
            tailError_ = true;
            errorCodes_ = uint32_t{r.major} << 16 | r.minor;
        }
    }
}

void FtyPeModel::PostCcq(uint32_t index, const Result& r) {
    // Quadword 3 holds the minor code in bits 0 to 15, the major code from bit 16, the WQE index
    // from bit 32 and the error flag in bit 55. WriteCqe adds the valid bit.
    const std::array<uint64_t, 4> cqe = {0, cqpRecord_, r.retval,
                                         uint64_t{r.minor} | uint64_t{r.major} << 16 |
                                             uint64_t{index} << 32 |
                                             (r.ok ? 0 : uint64_t{1} << 55)};
    // When the control CQ cannot take the entry, the registers are the remaining way to tell the
    // host, so the failure is raised there.
    if (!WriteCqe(&ccq_, cqe)) {
        tailError_ = true;
        errorCodes_ = uint32_t{kCcqFull} << 16;
    }
}

bool FtyPeModel::WriteCqe(Cq* cq, const std::array<uint64_t, 4>& cqe) {
    if (cq->size == 0) return false;
    // The host's read position comes from its shadow area at each write, so entries it has
    // consumed count as free at once.
    const uint32_t head = static_cast<uint32_t>(Read64(cq->shadowPa)) % cq->size;
    // One slot stays empty so that a full ring differs from an empty one: with 4 slots, write
    // position 3 and head 0, the entry is refused and counted as an overflow after three unread
    // ones.
    if ((cq->write + 1) % cq->size == head) {
        ++cq->overflows;
        return false;
    }
    const uint64_t at = cq->ringPa + uint64_t{cq->write} * cq->stride;
    for (uint32_t i = 0; i < 3; ++i) Write64(at + 8 * i, cqe[i]);
    // A host polling the valid bit must not see it before the other three quadwords are in place.
    // With a 64-byte stride the second half of the slot is left alone.
    Write64(at + 24, cqe[3] | uint64_t{cq->polarity} << 63);  // the valid bit last
    cq->write = (cq->write + 1) % cq->size;
    // Flipping the valid bit's meaning on each lap keeps the entries of the previous lap from
    // looking new.
    if (cq->write == 0) cq->polarity ^= 1;
    return true;
}

FtyPeModel::Result FtyPeModel::Execute(uint8_t opcode, const std::array<uint64_t, 8>& w) {
    Result data;
    // The data side gets the command first; the switch below sees just the opcodes DataCommand
    // does not know.
    if (DataCommand(opcode, w, &data)) return data;
    const uint32_t low = static_cast<uint32_t>(w[3]);
    switch (opcode) {
        case 32:
            return QueryFpm(w);
        case 33:
            return CommitFpm(w);
        case 31:
            return UpdateSds(w);
        case 43:
            return StaticPages(w);
        case 3:
            return CreateCq(w);
        case 4:
            // Opcode 4 is accepted without effect: neither the CQ's record nor its existence is
            // looked at.
            return Result{};
        case 5: {
            const uint32_t id = low & 0x1FFFF;
            // Id 0 means the control CQ for as long as there is one; otherwise the id is looked up
            // in cqs_ like the rest.
            if (id == 0 && hasCcq_) {
                hasCcq_ = false;
                return Result{};
            }
            return cqs_.erase(id) ? Result{} : Result{false, 0, kNoObject, opcode};
        }
        case 22:
            ceqs_.insert(low);
            return Result{};
        case 24:
            return ceqs_.erase(low) ? Result{} : Result{false, 0, kNoObject, opcode};
        case 25:
            aeq_ = true;
            return Result{};
        case 27: {
            const bool had = aeq_;
            aeq_ = false;
            return had ? Result{} : Result{false, 0, kNoObject, opcode};
        }
        // The model keeps no state for these opcodes, so they succeed whatever their WQE says.
        case 16:
        case 17:
        case 19:
        case 34:
        case 36:
        case 41:
        case 42:
        case 45:
            return Result{};
        default:
            return Result{false, 0, kUnsupported, opcode};
    }
}

// ---- The HMC ---------------------------------------------------------------------------------

FtyPeModel::Result FtyPeModel::QueryFpm(const std::array<uint64_t, 8>& w) {
    const uint32_t fn = static_cast<uint32_t>(Field(w[2], 0, 8));
    // Just the PF's own function and the VF range are served; other numbers below kFirstVfFunction
    // are refused.
    if (fn != pf_ && fn < kFirstVfFunction) return {false, 0, kBadArgument, 32};
    std::array<uint64_t, 16> buf{};
    buf[0] = uint64_t{settings_.maxSds} << 32;  // first SD index 0
    auto word = [](uint32_t type) {
        // Types 8 and 10 report kBlockSize as their size; the others report the base-2 logarithm
        // from the kFpm table.
        const uint64_t size = type == 8 || type == 10 ? kBlockSize : kFpm[type].log2;
        return uint64_t{kFpm[type].max} | size << 32;
    };
    buf[1] = word(0);
    buf[2] = word(1);
    // Quadword 0 holds the segment limit, so types 0 to 4 sit one place up. Type 5 is left out,
    // which makes the index equal the type again from 6 on.
    for (uint32_t type = 2; type <= 4; ++type) buf[type + 1] = word(type);
    for (uint32_t type = 6; type <= 14; ++type) buf[type] = word(type);
    buf[15] = kMaxCeqs | uint64_t{kHashMultiplier} << 16 | uint64_t{kTimerMultiplier} << 32;
    host_->DmaWrite(w[4], buf.data(), sizeof buf);
    return {};
}

FtyPeModel::Result FtyPeModel::CommitFpm(const std::array<uint64_t, 8>& w) {
    const uint32_t fn = static_cast<uint32_t>(Field(w[2], 0, 8));
    if (fn != pf_ && fn < kFirstVfFunction) return {false, 0, kBadArgument, 33};
    // Here the quadword index is the type itself, unlike in the buffer QueryFpm writes.
    std::array<uint64_t, 15> buf{};
    if (!host_->DmaRead(w[4], buf.data(), sizeof buf)) return {false, 0, kBadArgument, 33};
    Layout layout;
    uint64_t next = 0;
    for (uint32_t type = 0; type < 15; ++type) {
        uint32_t count = static_cast<uint32_t>(buf[type]);
        // The host's count for type 5 is not used; the layout holds exactly one such object.
        if (type == 5) count = 1;
        if (count > kFpm[type].max) return {false, 0, kBadArgument, static_cast<uint16_t>(type)};
        // Each type starts on a 512-byte boundary because bases are handed back in units of 512: a
        // running offset of 700 becomes 1024, reported as 2.
        next = (next + 511) / 512 * 512;
        layout.base[type] = next;
        layout.count[type] = count;
        next += count * ObjectSize(type);
        buf[type] = count | (layout.base[type] / 512) << 32;
    }
    // The whole layout has to fit the segments the function may use. The check comes before the
    // layout is stored, so a refused commit leaves the previous one in force.
    if (next > uint64_t{settings_.maxSds} * kSdSpan) return {false, 0, kBadArgument, 33};
    layout.committed = true;
    layouts_[fn] = layout;
    host_->DmaWrite(w[4], buf.data(), sizeof buf);
    return {};
}

FtyPeModel::Result FtyPeModel::UpdateSds(const std::array<uint64_t, 8>& w) {
    const uint32_t fn = static_cast<uint32_t>(Field(w[2], 0, 6));
    std::vector<std::pair<uint64_t, uint64_t>> entries;
    // Up to three descriptors travel in the WQE itself, each with a valid bit of its own. The
    // buffered ones have none and are all taken, as many as the count says.
    if (Field(w[0], 31, 1) != 0) entries.emplace_back(w[0], w[1]);
    if (Field(w[4], 63, 1) != 0) entries.emplace_back(w[4], w[5]);
    if (Field(w[6], 63, 1) != 0) entries.emplace_back(w[6], w[7]);
    const uint32_t buffered = static_cast<uint32_t>(Field(w[3], 0, 4));
    // The low bits of the same word carry the function number, so they are masked off and the
    // buffer has to be 256-byte aligned.
    const uint64_t buffer = w[2] & ~uint64_t{0xFF};
    for (uint32_t i = 0; i < buffered; ++i)
        entries.emplace_back(Read64(buffer + 16 * i), Read64(buffer + 16 * i + 8));
    // Entries are applied in order, so the last one for an index wins. Data of 0x40000003
    // describes a valid, direct segment at 0x40000000; with bit 1 clear, the address is that of a
    // page of page descriptors.
    for (const auto& [cmd, data] : entries) {
        Sd& sd = sds_[fn][static_cast<uint32_t>(cmd & 0xFFF)];
        sd.valid = (data & 1) != 0;
        sd.direct = (data & 2) != 0;
        sd.pa = data & ~uint64_t{0xFFF};
    }
    return {};
}

// Turns an HMC address of a function into a host address, good to the end of that 4 KB page. False
// means that no valid segment or page descriptor backs it.
bool FtyPeModel::Translate(uint32_t fn, uint64_t address, uint64_t* pa) {
    auto table = sds_.find(fn);
    if (table == sds_.end()) return false;
    const uint32_t sdIndex = static_cast<uint32_t>(address / kSdSpan);
    auto it = table->second.find(sdIndex);
    if (it == table->second.end() || !it->second.valid) return false;
    const Sd& sd = it->second;
    if (sd.direct) {
        *pa = sd.pa + address % kSdSpan;
        return true;
    }
    // Address 0x605010 lies in segment 3, page 5, at offset 0x10.
    const uint32_t pd = static_cast<uint32_t>((address / kPage) % 512);
    const uint64_t key = uint64_t{fn} << 32 | uint64_t{sdIndex} << 16 | pd;
    // A cached descriptor is used without reading host memory again, so a host that changes one
    // must write the invalidation register before the engine sees the new page.
    auto cached = pdCache_.find(key);
    if (cached == pdCache_.end()) {
        const uint64_t slot = Read64(sd.pa + 8 * pd);
        // A descriptor without its valid bit is not cached, so a page the host adds later is found
        // without an invalidation.
        if ((slot & 1) == 0) return false;
        cached = pdCache_.emplace(key, slot & ~uint64_t{0xFFF}).first;
    }
    *pa = cached->second + address % kPage;
    return true;
}

bool FtyPeModel::WriteHmc(uint32_t fn, uint64_t address, const void* data, uint32_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length != 0) {
        uint64_t pa = 0;
        if (!Translate(fn, address, &pa)) return false;
        // Neighbouring HMC pages can lie apart in host memory, so the write is cut at each page
        // end: 248 bytes from offset 4000 go out as 96 and then 152. If a later piece fails, the
        // earlier ones have already been written.
        const uint32_t n =
            static_cast<uint32_t>(std::min<uint64_t>(length, kPage - address % kPage));
        if (!host_->DmaWrite(pa, bytes, n)) return false;
        bytes += n;
        address += n;
        length -= n;
    }
    return true;
}

// Addresses come from the PF's layout, so CommitFpm has to run before QPs and ordinary CQs can be
// created. The committed count is the limit for the index.
bool FtyPeModel::ObjectAddress(uint32_t type, uint32_t index, uint64_t* address) {
    auto it = layouts_.find(pf_);
    if (it == layouts_.end() || index >= it->second.count[type]) return false;
    *address = it->second.base[type] + index * ObjectSize(type);
    return true;
}

FtyPeModel::Result FtyPeModel::StaticPages(const std::array<uint64_t, 8>& w) {
    const uint32_t fn = static_cast<uint32_t>(Field(w[2], 0, 6));
    auto it = layouts_.find(fn);
    if (it == layouts_.end()) return {false, 0, kNotBacked, 43};
    const Layout& layout = it->second;
    // The engine takes every page of its static objects (all but the page lists).
    for (uint32_t type = 0; type < 14; ++type) {
        if (layout.count[type] == 0) continue;
        const uint64_t first = layout.base[type];
        // The address of the last byte, not the one after it, keeps an object that ends on a page
        // boundary from asking for one page more. For 0x1000 bytes from 0x1800 the pages are 1 and
        // 2.
        const uint64_t last = first + layout.count[type] * ObjectSize(type) - 1;
        for (uint64_t page = first / kPage; page <= last / kPage; ++page) {
            uint64_t pa = 0;
            // Translating is the check, and it also fills the page descriptor cache. The first
            // page without backing ends the command, with the object type as the minor code.
            if (!Translate(fn, std::max(first, page * kPage), &pa))
                return {false, 0, kNotBacked, static_cast<uint16_t>(type)};
        }
    }
    return {};
}

// ---- Objects ---------------------------------------------------------------------------------

FtyPeModel::Result FtyPeModel::CreateCq(const std::array<uint64_t, 8>& w) {
    const uint32_t id = static_cast<uint32_t>(Field(w[3], 0, 17));
    if (Field(w[3], 47, 1) != 0) return {false, 0, kUnsupported, 3};  // page-listed
    Cq cq;
    cq.size = static_cast<uint32_t>(w[0]);
    cq.ringPa = w[4];
    cq.shadowPa = w[5];
    cq.stride = Field(w[3], 61, 1) != 0 ? 64 : 32;
    if (cq.size == 0 || cq.ringPa == 0) return {false, 0, kBadArgument, 3};
    // The first CQ with id 0 becomes the control CQ. It is kept outside the HMC, so it can be
    // created before a layout is committed.
    if (id == 0 && !hasCcq_) {
        ccq_ = cq;
        hasCcq_ = true;
        return {};
    }
    // A CQ id in use is refused, so a live ring's write position and polarity are not reset under
    // the host.
    if (cqs_.count(id) != 0) return {false, 0, kBadArgument, 3};
    // The CQ's context lives in the HMC.
    uint64_t address = 0;
    std::array<uint64_t, kCqContextBytes / 8> ctx{};
    // The stored context is the command's own eight quadwords, 64 bytes in all.
    for (uint32_t i = 0; i < 8; ++i) ctx[i] = w[i];
    if (!ObjectAddress(1, id, &address) || !WriteHmc(pf_, address, ctx.data(), kCqContextBytes))
        return {false, 0, kNotBacked, 3};
    cqs_[id] = cq;
    return {};
}

// ---- For tests -------------------------------------------------------------------------------

size_t FtyPeModel::ValidSegments() {
    // The accessors from here on take the shared model lock themselves, unlike the register
    // handlers and command methods above.
    std::lock_guard<ModelLock> lock(*mutex_);
    size_t n = 0;
    for (const auto& [fn, table] : sds_)
        for (const auto& [index, sd] : table) n += sd.valid ? 1 : 0;
    return n;
}

size_t FtyPeModel::CachedPageDescriptors() {
    std::lock_guard<ModelLock> lock(*mutex_);
    return pdCache_.size();
}

void FtyPeModel::StopRefusing() {
    std::lock_guard<ModelLock> lock(*mutex_);
    // Lifts the refusal set by pe_refuse_opcode; one injected as a kRefuseCommand fault is held in
    // refuseAll_ and stays.
    settings_.refuseOpcode = -1;
}

bool FtyPeModel::CqpReady() {
    std::lock_guard<ModelLock> lock(*mutex_);
    return cqpReady_;
}

size_t FtyPeModel::LiveQueues() {
    std::lock_guard<ModelLock> lock(*mutex_);
    return (hasCcq_ ? 1 : 0) + cqs_.size() + ceqs_.size() + (aeq_ ? 1 : 0) + qps_.size();
}

size_t FtyPeModel::MemoryRegions() {
    std::lock_guard<ModelLock> lock(*mutex_);
    // STags that are allocated but not yet registered count too.
    return mrs_.size();
}

uint64_t FtyPeModel::Commands(uint8_t opcode) {
    std::lock_guard<ModelLock> lock(*mutex_);
    // A lookup with find keeps a question about an opcode that never ran from adding it to the
    // map.
    auto it = commands_.find(opcode);
    return it == commands_.end() ? 0 : it->second;
}

// ---- The controller's side -------------------------------------------------------------------

bool FtyAdapter::ConfigurePe(const ModelContext& ctx, std::string* error) {
    FtyPeModel::Settings settings;
    if (!FtyPeModel::ParseParams(ctx.params, &settings, error)) return false;
    // The model gets pointers to the adapter's lock, host and registers plus a callback into the
    // adapter, so it must not be used after the adapter is gone. AddRegisters in turn stores
    // handlers that point at the model, which pe_ has to keep alive.
    pe_ = std::make_shared<FtyPeModel>(
        &mutex_, host_, &regs_, [this](uint32_t offset) { return RegRead(offset); }, pf_, settings);
    pe_->AddRegisters();
    return true;
}

}  // namespace sim::dev
