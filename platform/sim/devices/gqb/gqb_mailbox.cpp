// The mailbox between a physical function of the gigabit controller model (felku, Telva, Telvo)
// and its virtual functions (MAC types 33 and 34), which are functions of the machine of their
// own that reach their physical function through Host::Peer.
//
// The physical function holds the state: per virtual function n (0-7) a 16-dword buffer, the two
// ownership bits, the pending bits each side reads, and the reset of the virtual function. Its
// registers: 0x0C00 + 4n control (write: bit 0 message sent, 1 acknowledge, 3 take the buffer,
// which is granted unless the virtual function holds it and released by a write without bit 3;
// read: 3 owned by the physical function, 2 owned by the virtual function), 0x0800 + 64n + 4i the
// buffer, 0x0C80 the requests (bit n) and acknowledges (bit 16 + n) of the virtual functions and
// 0x0C88 their resets (bit n), both written 1 to clear. A virtual function sees its buffer at
// 0x0800 + 4i and its control at 0x0C40 (write: bit 0 request, 1 acknowledge, 2 take the buffer;
// read: 2 owned by it, 3 owned by the physical function, 4 a message from the physical function,
// 5 an acknowledge from it, 6 reset in progress, 7 reset done; bits 4, 5 and 7 clear when read).
// A device reset of a virtual function (its control bit 26) shows as reset in progress for 50 us
// and then as reset done, and sets its bit in the physical function's reset register.
//
// The physical function's driver is not part of the controller; a test plays it with the chip
// code on the physical function, or lets the model stand in for it:
//   "pf_driver" (physical function, optional): {"latency_us": 100, "refuse_mac": false,
//     "refuse_promiscuous": false, "reset_stuck": false}. It takes each request `latency_us`
//     after it was sent, acknowledges it and answers: a reset with the acknowledged request word
//     and the virtual function's address (the physical function's address with 0x10 + n added to
//     the last byte), the other requests with the request word and the acknowledge bit (the
//     refusal bit for a refused address or promiscuous mode), once the reset was answered also
//     with the clear-to-send bit; reset_stuck keeps the reset in progress for ever.
//   "pf" (virtual function): the location of its physical function ("SSSS:BB:DD.F"); absent or
//     not in the machine: a virtual function whose buffer is never granted.
//   "vf_index" (virtual function): its number n, 0-7 (default 0).
// A virtual function's status register shows the physical function's link, speed and duplex.
#include "platform/sim/clock.h"
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/devices/gqb/gqb_device_ids.h"
#include "platform/sim/devices/model_params.h"

namespace sim::dev {

namespace {

constexpr uint32_t kBuffer = 0x0800;
constexpr uint32_t kP2v = 0x0C00;
constexpr uint32_t kV2p = 0x0C40;
constexpr uint32_t kIcr = 0x0C80;
constexpr uint32_t kReset = 0x0C88;

constexpr uint32_t kP2vSts = 0x1;
constexpr uint32_t kP2vAck = 0x2;
constexpr uint32_t kP2vVfu = 0x4;
constexpr uint32_t kP2vPfu = 0x8;
constexpr uint32_t kV2pReq = 0x1;
constexpr uint32_t kV2pAck = 0x2;
constexpr uint32_t kV2pVfu = 0x4;
constexpr uint32_t kV2pPfu = 0x8;
constexpr uint32_t kV2pPfsts = 0x10;
constexpr uint32_t kV2pPfack = 0x20;
constexpr uint32_t kV2pRsti = 0x40;
constexpr uint32_t kV2pRstd = 0x80;

constexpr uint32_t kMsgAck = 0x80000000;
constexpr uint32_t kMsgNack = 0x40000000;
constexpr uint32_t kMsgCts = 0x20000000;
constexpr uint64_t kVfResetNs = 50'000;

uint64_t Now() {
    return Clock::NowNs();
}

}  // namespace

bool GqbController::MailboxPf() const {
    return macType_ == gqbm::kMacFelku || macType_ == gqbm::kMacTelva ||
           macType_ == gqbm::kMacTelvo;
}

bool GqbController::MailboxVf() const {
    return macType_ == gqbm::kMacFelkuVf || macType_ == gqbm::kMacTelvaVf;
}

bool GqbController::ConfigureMailbox(const ModelContext& ctx, std::string* error) {
    host_ = ctx.host;
    const nlohmann::json& params = ctx.params;
    if (!params.is_object()) return true;
    if (MailboxPf() && params.contains("pf_driver") && !params["pf_driver"].is_null()) {
        const nlohmann::json& d = params["pf_driver"];
        if (!d.is_object()) {
            *error = "gqb-controller: params.pf_driver is neither an object nor null";
            return false;
        }
        pfDriver_.present = true;
        uint64_t latency = 100;
        if (!OptionalNumber(d, "latency_us", 1'000'000, &latency, "params.pf_driver", error))
            return false;
        pfDriver_.latencyNs = latency * 1000;
        for (const auto& [key, out] :
             {std::pair<const char*, bool*>{"refuse_mac", &pfDriver_.refuseMac},
              {"refuse_promiscuous", &pfDriver_.refusePromiscuous},
              {"reset_stuck", &pfDriver_.resetStuck}}) {
            if (!d.contains(key)) continue;
            if (!d[key].is_boolean()) {
                *error = std::string("gqb-controller: params.pf_driver.") + key +
                         " is not true or false";
                return false;
            }
            *out = d[key].get<bool>();
        }
    }
    if (MailboxVf()) {
        if (params.contains("pf")) {
            if (!params["pf"].is_string()) {
                *error = "gqb-controller: params.pf is not a location";
                return false;
            }
            pfLocation_ = params["pf"].get<std::string>();
        }
        uint64_t index = 0;
        if (!OptionalNumber(params, "vf_index", 7, &index, "gqb-controller params", error))
            return false;
        vfIndex_ = static_cast<uint32_t>(index);
    }
    return true;
}

GqbController* GqbController::Pf() {
    if (pfLocation_.empty() || host_ == nullptr) return nullptr;
    auto* pf = dynamic_cast<GqbController*>(host_->Peer(pfLocation_));
    return pf != nullptr && pf != this && pf->MailboxPf() ? pf : nullptr;
}

// ---- The physical function's state --------------------------------------------------------------

void GqbController::SettleMailbox() {
    const uint64_t now = Now();
    for (uint32_t n = 0; n < kVfCount; ++n) {
        VfMailbox& vf = vfs_[n];
        if (vf.resetEndNs != 0 && now >= vf.resetEndNs && !pfDriver_.resetStuck) {
            vf.resetEndNs = 0;
            vf.rstd = true;
        }
        if (!pfDriver_.present || !vf.requestPending || now < vf.requestNs + pfDriver_.latencyNs)
            continue;
        vf.requestPending = false;
        AnswerRequest(n);
    }
}

void GqbController::AnswerRequest(uint32_t n) {
    VfMailbox& vf = vfs_[n];
    regs_.Set(kIcr, regs_.Get(kIcr) & ~(1u << n));
    vf.pfack = true;
    vf.lastRequest = vf.buffer;
    const uint32_t request = vf.buffer[0];
    const uint32_t code = request & 0xFFFF;
    uint32_t reply[16] = {};
    uint32_t words = 16;
    reply[0] = (request & 0x00FFFFFF) | kMsgAck;
    if (code == 0x1) {
        std::array<uint8_t, 6> mac = mac_;
        mac[5] = static_cast<uint8_t>(mac[5] + 0x10 + n);
        reply[0] = 0x1 | kMsgAck;
        reply[1] = uint32_t{mac[0]} | uint32_t{mac[1]} << 8 | uint32_t{mac[2]} << 16 |
                   uint32_t{mac[3]} << 24;
        reply[2] = uint32_t{mac[4]} | uint32_t{mac[5]} << 8;
        words = 3;
        for (uint32_t i = 0; i < words; ++i) vf.buffer[i] = reply[i];
        vf.clearToSend = true;
        vf.pfsts = true;
        return;
    }
    if ((code == 0x2 && pfDriver_.refuseMac) || (code == 0x6 && pfDriver_.refusePromiscuous))
        reply[0] = (request & 0x00FFFFFF) | kMsgNack;
    if (code == 0x2) {
        words = 3;
        reply[1] = vf.buffer[1];
        reply[2] = vf.buffer[2];
    }
    if (code == 0x6) words = 1;
    if (vf.clearToSend) reply[0] |= kMsgCts;
    for (uint32_t i = 0; i < words; ++i) vf.buffer[i] = reply[i];
    vf.pfsts = true;
}

uint32_t GqbController::VfControlRead(uint32_t n) {
    std::lock_guard<ModelLock> lock(mutex_);
    SettleMailbox();
    VfMailbox& vf = vfs_[n & 7];
    const uint32_t value = (vf.vfu ? kV2pVfu : 0) | (vf.pfu ? kV2pPfu : 0) |
                           (vf.pfsts ? kV2pPfsts : 0) | (vf.pfack ? kV2pPfack : 0) |
                           (vf.resetEndNs != 0 ? kV2pRsti : 0) | (vf.rstd ? kV2pRstd : 0);
    vf.pfsts = vf.pfack = vf.rstd = false;
    return value;
}

void GqbController::VfControlWrite(uint32_t n, uint32_t value) {
    std::lock_guard<ModelLock> lock(mutex_);
    SettleMailbox();
    VfMailbox& vf = vfs_[n & 7];
    vf.vfu = (value & kV2pVfu) != 0 && !vf.pfu;
    if (value & kV2pReq) {
        regs_.Set(kIcr, regs_.Get(kIcr) | 1u << n);
        vf.requestPending = true;
        vf.requestNs = Now();
    }
    if (value & kV2pAck) regs_.Set(kIcr, regs_.Get(kIcr) | 1u << (16 + n));
}

uint32_t GqbController::VfBufferRead(uint32_t n, uint32_t i) {
    std::lock_guard<ModelLock> lock(mutex_);
    return vfs_[n & 7].buffer[i & 15];
}

void GqbController::VfBufferWrite(uint32_t n, uint32_t i, uint32_t value) {
    std::lock_guard<ModelLock> lock(mutex_);
    vfs_[n & 7].buffer[i & 15] = value;
}

void GqbController::VfFunctionReset(uint32_t n) {
    std::lock_guard<ModelLock> lock(mutex_);
    VfMailbox& vf = vfs_[n & 7];
    const auto buffer = vf.buffer;
    vf = VfMailbox{};
    vf.buffer = buffer;
    vf.resetEndNs = Now() + kVfResetNs;
    regs_.Set(kReset, regs_.Get(kReset) | 1u << n);
}

uint32_t GqbController::PfLinkStatus() {
    std::lock_guard<ModelLock> lock(mutex_);
    return Status() & 0xC3;  // duplex, link, speed
}

std::array<uint32_t, 16> GqbController::LastVfRequest(uint32_t n) {
    std::lock_guard<ModelLock> lock(mutex_);
    return vfs_[n & 7].lastRequest;
}

// ---- Registers ----------------------------------------------------------------------------------

void GqbController::AddMailboxRegisters() {
    if (MailboxPf()) {
        for (uint32_t n = 0; n < kVfCount; ++n) {
            regs_.Add({.offset = kP2v + 4 * n,
                       .name = "P2VMAILBOX",
                       .onRead =
                           [this, n](uint32_t) {
                               SettleMailbox();
                               const VfMailbox& vf = vfs_[n];
                               return (vf.pfu ? kP2vPfu : 0) | (vf.vfu ? kP2vVfu : 0);
                           },
                       .onWrite =
                           [this, n](const RegisterWrite& w, uint32_t* stored) {
                               SettleMailbox();
                               VfMailbox& vf = vfs_[n];
                               vf.pfu = (w.written & kP2vPfu) != 0 && !vf.vfu;
                               if (w.written & kP2vSts) vf.pfsts = true;
                               if (w.written & kP2vAck) vf.pfack = true;
                               *stored = 0;
                           }});
            for (uint32_t i = 0; i < 16; ++i)
                regs_.Add(
                    {.offset = kBuffer + 64 * n + 4 * i,
                     .name = "VMBMEM",
                     .onRead = [this, n, i](uint32_t) { return vfs_[n].buffer[i]; },
                     .onWrite = [this, n, i](const RegisterWrite&,
                                             uint32_t* stored) { vfs_[n].buffer[i] = *stored; }});
        }
        for (const uint32_t reg : {kIcr, kReset})
            regs_.Add({.offset = reg,
                       .name = reg == kIcr ? "MBVFICR" : "VFLRE",
                       .writeOneClear = ~0u,
                       .onRead = [this, reg](uint32_t) {
                           SettleMailbox();
                           return regs_.Get(reg);
                       }});
        return;
    }
    if (!MailboxVf()) return;
    regs_.Add({.offset = kV2p,
               .name = "V2PMAILBOX",
               .onRead =
                   [this](uint32_t) {
                       GqbController* pf = Pf();
                       return pf != nullptr ? pf->VfControlRead(vfIndex_) : 0u;
                   },
               .onWrite =
                   [this](const RegisterWrite& w, uint32_t* stored) {
                       if (GqbController* pf = Pf()) pf->VfControlWrite(vfIndex_, w.written);
                       *stored = 0;
                   }});
    for (uint32_t i = 0; i < 16; ++i)
        regs_.Add({.offset = kBuffer + 4 * i,
                   .name = "VMBMEM",
                   .onRead =
                       [this, i](uint32_t) {
                           GqbController* pf = Pf();
                           return pf != nullptr ? pf->VfBufferRead(vfIndex_, i) : 0u;
                       },
                   .onWrite =
                       [this, i](const RegisterWrite&, uint32_t* stored) {
                           if (GqbController* pf = Pf()) pf->VfBufferWrite(vfIndex_, i, *stored);
                       }});
}

}  // namespace sim::dev
