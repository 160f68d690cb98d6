// The register BAR of the switch host function model: one 32-bit word per register, plain
// storage except for the registers below, which the model answers itself.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/sim/devices/swq/swq_host.h"
#include "platform/sim/devices/swq/swq_model.h"

namespace sim::dev::swq {

namespace {

constexpr uint32_t kRegPermission = 0x0;  // bit 2: the function may use the global window
constexpr uint32_t kPermissionBit = 0x4;
constexpr uint32_t kRegMacLow = 0x28;
constexpr uint32_t kRegMacHigh = 0x29;
constexpr uint32_t kRegDmaCtrl = 0x20C3;
constexpr uint32_t kDataPathReset = 0x20000000;
constexpr uint32_t kRegHostState = 0x20C4;
constexpr uint32_t kSwitchReady = 0x2000;
constexpr uint32_t kRegResetDone = 0x13000;
constexpr uint32_t kResetDoneBit = 0x100;
constexpr uint32_t kRegSmEmulated = 0x1886A;
constexpr uint32_t kQueueStride = 64;
constexpr uint32_t kRxFirst = 0x4000;
constexpr uint32_t kTxFirst = 0x8000;
constexpr uint32_t kTxTail = 5;
constexpr uint32_t kRingBaseLow = 0, kRingLength = 2;
constexpr uint32_t kRxSourceGlort = 0xE, kTxSourceGlort = 0xD;
constexpr uint32_t kTxDescCtrl = 6;
constexpr uint32_t kTxCache = 0xC;
constexpr uint32_t kTxEnable = 0x4000;
constexpr uint32_t kRxQueueCtrl = 6;
constexpr uint32_t kRxEnable = 0x1;
constexpr uint8_t kCapPcie = 0x10;
constexpr uint32_t kPushWindow = 0x40000;  // + 1024 x queue + 4 x descriptor + word
constexpr uint32_t kPushWindowWords = 1024 * 256;
constexpr uint32_t kDmaBusy = 0x88;
// The vectors' moderator registers: writing bit 31 asks for the vector's interrupt at once (a
// software interrupt); the rest of the word is the moderator's setting and is kept.
constexpr uint32_t kRegVectorModerator = 0x12400;
constexpr uint32_t kVectorModerators = 768;
constexpr uint32_t kSoftwareInterrupt = 0x80000000;

// The fault blocks: address low, address high, specific information, function word (bit 15
// valid, bit 14 the PF, bits 8-13 the VF, bits 0-7 the fault's type).
constexpr uint32_t kFaultBlocks[] = {8, 16, 28};
constexpr uint32_t kFaultValid = 0x8000;
constexpr uint32_t kFaultPf = 0x4000;

uint32_t ParseNumber(const std::string& text) {
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

bool IsFaultFunctionWord(uint32_t index) {
    for (uint32_t block : kFaultBlocks)
        if (index == block + 3) return true;
    return false;
}

bool ParseMac(const std::string& text, uint8_t mac[6]) {
    unsigned b[6] = {};
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5]) != 6)
        return false;
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(b[i]);
    return true;
}

}  // namespace

bool SwqHost::InitRegisters(const ModelContext& ctx, std::string* error) {
    regs_.assign(kRegisterWords, 0);
    const nlohmann::json device = ctx.function.value("device", nlohmann::json());
    const uint32_t id = device.is_string()            ? ParseNumber(device.get<std::string>())
                        : device.is_number_unsigned() ? device.get<uint32_t>()
                                                      : 0;
    const bool vf = id == kDeviceVf;
    if (ctx.params.value("bar4", !vf)) regs_[kRegPermission] = kPermissionBit;
    pfLocation_ = ctx.params.value("pf", std::string());
    vfIndex_ = ctx.params.value("vf", 0u);
    if (!pfLocation_.empty() && vfIndex_ >= kVfs) {
        if (error) *error = "swq-host: \"vf\" is 0 to 63";
        return false;
    }
    sm_.lportMap = 0xFFC05000;
    if (ctx.params.contains("glort_map")) {
        const nlohmann::json& map = ctx.params["glort_map"];
        sm_.lportMap = map.is_string() ? ParseNumber(map.get<std::string>()) : map.get<uint32_t>();
    }
    regs_[kRegSmEmulated] = ctx.params.value("sm_emulated", 0u);
    regs_[kRegHostState] = kSwitchReady;
    regs_[kRegResetDone] = kResetDoneBit;
    // Each queue's transmit descriptor cache has its own place from reset on.
    for (uint32_t q = 0; q < kQueues; ++q)
        regs_[kTxFirst + kQueueStride * q + kTxCache] = (q << 3) | 0x50000;
    // The MAC address words the switch manager leaves for the host (none without "mac").
    if (ctx.params.contains("mac")) {
        uint8_t b[6] = {};
        if (!ParseMac(ctx.params.value("mac", std::string()), b)) {
            if (error) *error = "swq-host: \"mac\" is not a MAC address";
            return false;
        }
        regs_[kRegMacHigh] =
            uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | 0xFF;
        regs_[kRegMacLow] = 0xFFu << 24 | uint32_t{b[3]} << 16 | uint32_t{b[4]} << 8 | b[5];
    }
    if (const uint32_t cap = config_->FindCapability(kCapPcie); cap != 0)
        linkStatus_ = config_->Read(cap + 0x12, 2);
    wire_.SetPeer(ctx.params.value("peer", std::string()));
    std::string why;
    if (!wire_.ConfigureCapture(ctx.location, ctx.params, &why)) {
        if (error) *error = "swq-host: " + why;
        return false;
    }
    return true;
}

uint32_t SwqHost::RegRead(uint32_t index) {
    if (!pfLocation_.empty()) return VfRead(index);
    uint32_t value = 0;
    if (QueueCounterRead(index, &value)) return value;
    if (index >= 0x3800 && index < 0x3800 + kGlobalCounters) return stats_[index - 0x3800];
    if (index == kRegDmaCtrl && dmaBusy_) return regs_[index] | kDmaBusy;
    return regs_[index];
}

// The bits of a queue register that hold what is written; the others are reserved and read 0:
// a ring's base is 128-byte aligned, its length a multiple of 128 bytes below 1 MiB, a source
// glort 16 bits. Every other register keeps all its bits.
namespace {
uint32_t QueueRegisterBits(uint32_t index) {
    const bool rx = index >= kRxFirst && index < kRxFirst + kQueueStride * kQueues;
    const bool tx = index >= kTxFirst && index < kTxFirst + kQueueStride * kQueues;
    if (!rx && !tx) return 0xFFFFFFFF;
    switch ((index - (rx ? kRxFirst : kTxFirst)) % kQueueStride) {
        case kRingBaseLow:
            return 0xFFFFFF80;
        case kRingLength:
            return 0x000FFF80;
        case kRxSourceGlort:
            return rx ? 0x0000FFFF : 0xFFFFFFFF;
        case kTxSourceGlort:
            return tx ? 0x0000FFFF : 0xFFFFFFFF;
        default:
            return 0xFFFFFFFF;
    }
}
}  // namespace

void SwqHost::RegWrite(uint32_t index, uint32_t value) {
    if (!pfLocation_.empty()) {
        VfWrite(index, value);
        return;
    }
    value &= QueueRegisterBits(index);
    if (MailboxWrite(index, value)) return;
    uint32_t unused = 0;
    if (QueueCounterRead(index, &unused)) return;  // the counters are the chip's
    if (index >= 0x3800 && index < 0x3800 + kGlobalCounters) return;
    if (index == kRegPermission) {
        regs_[index] = (value & ~kPermissionBit) | (regs_[index] & kPermissionBit);
        return;
    }
    if (index == kRegDmaCtrl) {
        regs_[index] = value & ~kDataPathReset;
        if ((value & kDataPathReset) != 0) ResetDataPath();
        // Turning the transmit unit on starts the queues that have descriptors waiting.
        for (uint32_t q = 0; q < kQueues; ++q) RunTransmit(q);
        return;
    }
    if (index >= kPushWindow && index < kPushWindow + kPushWindowWords) {
        regs_[index] = value;
        const uint32_t at = index - kPushWindow;
        if (at % 4 == 3) PushDescriptor(at / 1024, (at % 1024) / 4);
        return;
    }
    if (index >= kRegVectorModerator && index < kRegVectorModerator + kVectorModerators) {
        regs_[index] = value & ~kSoftwareInterrupt;
        const uint32_t vector = index - kRegVectorModerator;
        if ((value & kSoftwareInterrupt) != 0 && !interruptFaults_.noMessage &&
            interruptFaults_.Sends(vector) && host_ != nullptr)
            host_->RaiseVector(vector);
        return;
    }
    if (IsFaultFunctionWord(index)) {
        // Writing the valid bit frees the block for the next fault.
        if ((value & kFaultValid) != 0) regs_[index] = 0;
        return;
    }
    if (index >= kRxFirst && index < kRxFirst + kQueueStride * kQueues && queueStuck_ &&
        (index - kRxFirst) % kQueueStride == kRxQueueCtrl) {
        regs_[index] = value | (regs_[index] & kRxEnable);  // an enabled queue does not stop
        return;
    }
    if (index >= kTxFirst && index < kTxFirst + kQueueStride * kQueues) {
        const uint32_t queue = (index - kTxFirst) / kQueueStride;
        const uint32_t reg = (index - kTxFirst) % kQueueStride;
        if (queueStuck_ && reg == kTxDescCtrl) value |= regs_[index] & kTxEnable;
        regs_[index] = value;
        if (reg == kTxTail) {
            ++tailWrites_;
            RunTransmit(queue);
        } else if (reg == kTxDescCtrl && (value & kTxEnable) != 0) {
            RunTransmit(queue);
        }
        return;
    }
    regs_[index] = value;
}

// The data path back to its state at reset: every queue stopped with its ring registers
// cleared; the counters run on.
void SwqHost::ResetDataPath() {
    for (uint32_t q = 0; q < kQueues; ++q) {
        for (uint32_t r = 0; r < kQueueStride; ++r) {
            regs_[kRxFirst + kQueueStride * q + r] = 0;
            regs_[kTxFirst + kQueueStride * q + r] = 0;
        }
        regs_[kTxFirst + kQueueStride * q + kTxCache] = (q << 3) | 0x50000;
    }
    if (!resetStuck_) regs_[kRegResetDone] |= kResetDoneBit;
}

void SwqHost::RecordFault(uint32_t block, uint64_t address, uint32_t detail, uint32_t type,
                          uint32_t queue) {
    if ((regs_[block + 3] & kFaultValid) != 0) return;  // the block still holds a fault
    regs_[block] = static_cast<uint32_t>(address);
    regs_[block + 1] = static_cast<uint32_t>(address >> 32);
    regs_[block + 2] = detail;
    const int32_t vf = OwnerVf(queue);
    const uint32_t function = vf < 0 ? kFaultPf : static_cast<uint32_t>(vf) << 8;
    regs_[block + 3] = kFaultValid | function | (type & 0xFF);
}

// The PCIe link as it trains: up at the width and speed it trained at, or down.
void SwqHost::SetLink(bool up) {
    const uint32_t cap = config_->FindCapability(kCapPcie);
    if (cap == 0) return;
    config_->Poke(cap + 0x12, 2, up ? linkStatus_ : (linkStatus_ & ~0x3FFu));
}

bool SwqHost::ApplyHostFault(const std::string& spec) {
    if (wire_.ApplyFault(spec)) return true;
    const NamedFlag named[] = {{"sm.malformed", &sm_.malformed},
                               {"sm.error", &sm_.errorHeader},
                               {"sm.bad-version", &sm_.badVersion},
                               {"mailbox.corrupt", &corruptMailbox_},
                               {"dma.busy", &dmaBusy_},
                               {"queue.stuck", &queueStuck_}};
    if (TakeNamed(named, spec)) return true;
    if (spec == "reset.stuck") {
        regs_[kRegResetDone] &= ~kResetDoneBit;
        return resetStuck_ = true;
    }
    if (spec == "link.down" || spec == "link.up") {
        SetLink(spec == "link.up");
        return true;
    }
    return false;
}

uint32_t SwqHost::Register(uint32_t index) const {
    std::lock_guard<ModelLock> lock(mutex_);
    return index < kRegisterWords ? regs_[index] : 0;
}

SwqHost::FrameStats SwqHost::Frames() const {
    std::lock_guard<ModelLock> lock(mutex_);
    FrameStats s;
    for (uint32_t i = 0; i < kGlobalCounters; ++i) s.counters[i] = stats_[i];
    s.tailWrites = tailWrites_;
    return s;
}

std::vector<std::vector<uint8_t>> SwqHost::SentFrames() const {
    std::lock_guard<ModelLock> lock(mutex_);
    return sent_;
}

}  // namespace sim::dev::swq
