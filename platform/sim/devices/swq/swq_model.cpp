#include "platform/sim/devices/swq/swq_model.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/clock.h"
#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/model_params.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/devices/swq/swq_host.h"
#include "platform/sim/devices/swq/swq_nvm_image.h"

namespace sim::dev {

namespace {

constexpr uint8_t kCapVpd = 3;
// The global window's flash semaphore and SPI controller (byte offsets) and the control bits.
constexpr uint64_t kRegFlashSemaphore = 0x800 * 4;
constexpr uint64_t kRegSpiDataOut = 0xC26 * 4;
constexpr uint64_t kRegSpiDataIn = 0xC27 * 4;
constexpr uint64_t kRegSpiHeader = 0xC28 * 4;
constexpr uint64_t kRegSpiControl = 0xC29 * 4;
// The controller's words among them (SwqHost::spi_).
enum SpiWord : uint32_t { kDataOutWord, kDataInWord, kHeaderWord, kControlWord };
constexpr uint32_t kSpiCommandField = 0x7800;
constexpr uint32_t kSpiShiftHeader = 0x800;
constexpr uint32_t kSpiShiftData = 0x2000;
constexpr uint32_t kSpiReleaseSelect = 0x4000;
constexpr uint32_t kSpiBusy = 0x200000;
constexpr uint32_t kVpdFlag = 0x80000000;
constexpr const char* kDefaultVpd = "820400484f53549006005650023000780000";  // "HOST", VP "0"
constexpr const char* kExampleLocation = "0000:21:00.0";
constexpr const char* kExamplePart = "mx-25l-family-1m";
constexpr uint64_t kSetupNs = 200;  // a command's fixed cost before its first bit
constexpr uint64_t kMs = 1'000'000;

bool ParseHex(const std::string& text, std::vector<uint8_t>* out) {
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned byte = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &byte) != 1) return false;
        out->push_back(static_cast<uint8_t>(byte));
    }
    return true;
}

uint64_t Param(const nlohmann::json& object, const char* key, uint64_t fallback) {
    return object.is_object() && object.contains(key) && object[key].is_number_unsigned()
               ? object[key].get<uint64_t>()
               : fallback;
}

}  // namespace

namespace swq {

std::unique_ptr<Device> SwqHost::Create(const ModelContext& ctx, std::string* error) {
    auto model = std::unique_ptr<SwqHost>(new SwqHost(ctx));
    const std::string vpd = ctx.params.value("vpd", std::string(kDefaultVpd));
    if (!ParseHex(vpd, &model->vpd_)) {
        if (error) *error = "swq-host: \"vpd\" is not a hex string";
        return nullptr;
    }
    if (!model->InitRegisters(ctx, error)) return nullptr;
    if (!ParseStuckBits(ctx.params, kRegisterWords * 4 - 4, &model->stuckBits_, "swq-host", error))
        return nullptr;
    const uint64_t mhz = Param(ctx.params, "spi_clock_mhz", 25);
    model->byteNs_ = mhz == 0 ? 320 : 8000 / mhz;
    if (ctx.params.is_object() && ctx.params.contains("flash_agent")) {
        const nlohmann::json& agent = ctx.params["flash_agent"];
        model->agentPeriodNs_ = Param(agent, "period_ms", 0) * kMs;
        model->agentHoldNs_ = Param(agent, "hold_ms", 0) * kMs;
        model->agentFirstNs_ =
            Clock::NowNs() + Param(agent, "first_ms", Param(agent, "period_ms", 0)) * kMs;
    }
    const auto memory = ctx.memories.find("flash");
    if (memory != ctx.memories.end()) {
        const std::string name = memory->second.spec.value("part", std::string());
        const SpiFlashPart* part = FindSpiFlashPart(name);
        if (part == nullptr) {
            if (error) *error = "swq-host: unknown flash part \"" + name + "\"";
            return nullptr;
        }
        model->flash_ = SpiFlash::Open(*part, memory->second.path, error);
        if (!model->flash_) return nullptr;
        SwqHost* self = model.get();
        model->flash_->SetViolationSink([self](const char* what) { self->Violation(what); });
    }
    for (const std::string& spec : ctx.faults)
        if (!model->ApplyFault(spec, error)) return nullptr;
    return model;
}

// The global window's words and the controller's state that every access of it looks at; inline,
// as a flash pass makes millions of accesses.
inline uint32_t* SwqHost::GlobalWord(uint64_t aligned) {
    if (aligned == kRegFlashSemaphore) return &semaphoreWord_;
    if (aligned - kRegSpiDataOut < sizeof spi_) return &spi_[(aligned - kRegSpiDataOut) / 4];
    return &global_[aligned];
}

inline uint32_t SwqHost::GlobalWordRead(uint64_t aligned) const {
    if (aligned == kRegFlashSemaphore) return semaphoreWord_;
    if (aligned - kRegSpiDataOut < sizeof spi_) return spi_[(aligned - kRegSpiDataOut) / 4];
    const auto it = global_.find(aligned);
    return it == global_.end() ? 0 : it->second;
}

inline bool SwqHost::Busy() const {
    return controller_.busy || Clock::NowNs() < busyUntilNs_;
}

// Data shifted in by a command shows in the data-in register once the command is done.
inline void SwqHost::Settle() {
    if (pendingIn_ && !Busy()) {
        spi_[kDataInWord] = dataIn_;
        pendingIn_ = false;
    }
}

// A write of the controller's control register; the caller settled the data shifted in before.
inline void SwqHost::ControlWrite(uint32_t value) {
    spi_[kControlWord] = value & ~kSpiBusy;  // the busy bit is the controller's own
    if ((value & kSpiCommandField) != 0) StartCommand(value);
}

uint32_t SwqHost::MemRead(int bar, uint64_t offset, unsigned width) {
    std::lock_guard<ModelLock> lock(mutex_);
    if (bar != 0 && bar != 4) return 0;
    uint32_t value = 0;
    if (bar == 0) {
        value = offset / 4 < kRegisterWords ? RegRead(static_cast<uint32_t>(offset / 4)) : 0;
        value &= ~StuckBits(stuckBits_, offset & ~3ull, 4);
    } else {
        value = GlobalRead(offset & ~3ull);
    }
    const unsigned shift = 8 * (offset & 3);
    return width == 4 ? value : (value >> shift) & ((1u << (8 * width)) - 1);
}

void SwqHost::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    bool quiet = false;
    {
        std::lock_guard<ModelLock> lock(mutex_);
        if (bar != 0 && bar != 4) return;
        if (width != 4) return;  // the host interface takes 32-bit accesses only
        if (bar == 0) {
            if (offset / 4 < kRegisterWords) RegWrite(static_cast<uint32_t>(offset / 4), value);
        } else {
            GlobalWrite(offset, value);
        }
        quiet = wire_.Quiet();
    }
    // Frames for the port at the other end of the cable go once the lock is free.
    if (!quiet) wire_.Flush(mutex_, host_, this);
}

// A flash pass writes the control register twice for every four bytes it reads or programs: the
// driver's window sends those writes here, past the dispatch on bar, offset and width.
bool SwqHost::HotDwordWrite(int bar, uint64_t* offset, DwordWrite* write) {
    if (bar != 4) return false;
    *offset = kRegSpiControl;
    *write = &SwqHost::ControlWordWrite;
    return true;
}

uint8_t SwqHost::ControlWordWrite(Device* device, uint32_t value) {
    auto* self = static_cast<SwqHost*>(device);
    bool quiet = false;
    {
        std::lock_guard<ModelLock> lock(self->mutex_);
        self->Settle();
        self->ControlWrite(value);
        quiet = self->wire_.Quiet();
    }
    if (!quiet) self->wire_.Flush(self->mutex_, self->host_, self);
    return 1;
}

uint32_t SwqHost::GlobalRead(uint64_t offset) {
    if (offset == kRegFlashSemaphore)
        return (semaphoreWord_ & ~1u) | (hostOwns_ || AgentHolds() ? 1u : 0u);
    Settle();
    uint32_t value = GlobalWordRead(offset);
    if (offset == kRegSpiControl && Busy()) value |= kSpiBusy;
    return value;
}

void SwqHost::GlobalWrite(uint64_t offset, uint32_t value) {
    Settle();
    if (offset == kRegFlashSemaphore) {
        // A claim while another agent holds the semaphore does not take it.
        if ((value & 1) == 0)
            hostOwns_ = false;
        else if (!AgentHolds())
            hostOwns_ = true;
        semaphoreWord_ = value & ~1u;
        return;
    }
    if (offset == kRegSpiControl) return ControlWrite(value);
    *GlobalWord(offset & ~3ull) = value;
}

void SwqHost::ConfigWritten(uint32_t offset, unsigned width, uint32_t value) {
    const uint32_t cap = config_->FindCapability(kCapVpd);
    if (cap == 0 || offset != cap || width != 4) return;
    if ((value & kVpdFlag) != 0) return;  // VPD writes are not kept
    const uint32_t address = (value >> 16) & 0x7FFC;
    uint32_t data = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t at = address + i;
        const uint8_t byte = at < vpd_.size() ? vpd_[at] : 0xFF;
        data |= static_cast<uint32_t>(byte) << (8 * i);
    }
    config_->Poke(cap + 4, 4, data);
    config_->Poke(cap + 2, 2, ((value >> 16) & 0x7FFF) | 0x8000);
}

bool SwqHost::InjectFault(const std::string& spec, std::string* error) {
    std::lock_guard<ModelLock> lock(mutex_);
    return ApplyFault(spec, error);
}

bool SwqHost::ApplyFault(const std::string& spec, std::string* error) {
    std::string scratch;
    if (error == nullptr) error = &scratch;
    if (ApplyHostFault(spec)) return true;
    if (spec.rfind("interrupt.", 0) == 0) {
        // The vectors are raised by their moderators only: there is no cause register here.
        if (spec.rfind("interrupt.dead-cause", 0) != 0) return interruptFaults_.Apply(spec, error);
        *error = "fault '" + spec + "': swq-host has no interrupt cause register; it takes " +
                 InterruptFaults::Names(false);
        return false;
    }
    Fault f;
    if (!ParseFault(spec, &f, error)) return false;
    // The receive side checks IPv4 header checksums and spreads frames over its queues;
    // nothing is inserted on the way out and no address filter is the host's.
    constexpr uint32_t kOffloads = FrameFaults::kChecksumVerdicts | FrameFaults::kRss |
                                   FrameFaults::kChecksumInsertion | FrameFaults::kVlanOffloads;
    if (f.memory == "frames") {
        if (frameFaults_.Apply(f) || frameFaults_.ApplyOffload(f, kOffloads)) return true;
        *error = "fault '" + spec + "': frames take " + FrameFaults::Taken(kOffloads);
        return false;
    }
    if (f.memory != "flash" || !flash_) {
        *error = "fault '" + spec + "': this swq-host has no memory '" + f.memory + "'" +
                 (flash_ ? " (its NVM is 'flash'; its receive path takes 'frames.' faults)" : "");
        return false;
    }
    switch (f.kind) {
        case FaultKind::kStuckBusy:
        case FaultKind::kRefuseWriteEnable:
        case FaultKind::kProgramNoEffect:
        case FaultKind::kPowerCut:
        case FaultKind::kKill:
            return flash_->faults().Apply(f.kind, f.count, error);
        case FaultKind::kNoGrant:
            agentForever_ = true;
            return true;
        case FaultKind::kInterfaceBusy:
        case FaultKind::kRefuseCommand:
            controller_.Apply(f.kind);
            return true;
        default: {
            constexpr FaultKind kTaken[] = {FaultKind::kStuckBusy,
                                            FaultKind::kRefuseWriteEnable,
                                            FaultKind::kProgramNoEffect,
                                            FaultKind::kPowerCut,
                                            FaultKind::kKill,
                                            FaultKind::kNoGrant,
                                            FaultKind::kInterfaceBusy,
                                            FaultKind::kRefuseCommand};
            *error = "fault '" + spec + "': the flash takes " + NamesOf(kTaken);
            return false;
        }
    }
}

// The switch's own agent takes the semaphore for hold_ms in every period_ms (from
// first_ms on) when it is free, or as soon as the host gives it back; with no-grant it
// never lets go.
bool SwqHost::AgentHolds() const {
    if (hostOwns_) return false;
    if (agentForever_) return true;
    if (agentPeriodNs_ == 0 || agentHoldNs_ == 0) return false;
    const uint64_t now = Clock::NowNs();
    if (now < agentFirstNs_) return false;
    return (now - agentFirstNs_) % agentPeriodNs_ < agentHoldNs_;
}

// One command of the SPI controller: header out, data out and in (full duplex), chip
// select released at the end when asked. It takes the time of its bytes on the SPI clock;
// a command given while the controller is busy is lost, and so is one given while the host does
// not hold the flash semaphore: the flash is the switch's agents' then, and the controller does
// not drive it for the host.
void SwqHost::StartCommand(uint32_t control) {
    if (Busy()) {
        ++lostCommands_;
        // The interface-busy fault keeps the controller busy for good: what a driver sends once
        // its wait ran out breaks no rule.
        if (!controller_.busy) Violation("SPI controller: a command while busy");
        return;
    }
    if (!hostOwns_) {
        ++lostCommands_;
        Violation("SPI controller: a command without the flash semaphore");
        return;
    }
    if (controller_.refuse || !flash_) return;
    // A field's `count` low bytes go out most significant first (the first of out[]), and come
    // in likewise.
    uint32_t bytes = 0;
    uint8_t out[4], in[4] = {};
    auto load = [&out](uint32_t word, uint32_t count) {
        const uint32_t first = word << (32 - 8 * count);
        for (uint32_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(first >> (24 - 8 * i));
    };
    if ((control & kSpiShiftHeader) != 0) {
        Select();
        const uint32_t size = (control >> 15) & 3;
        const uint32_t count = size == 1 ? 1 : size == 2 ? 2 : 4;
        // A two-byte header is the register's two most significant bytes.
        const uint32_t header = spi_[kHeaderWord];
        load(count == 2 ? header >> 16 : header, count);
        flash_->Shift(out, in, count);
        bytes += count;
    }
    if ((control & kSpiShiftData) != 0) {
        Select();
        const uint32_t size = (control >> 17) & 3;
        const uint32_t count = size == 0 ? 4 : size;
        load(spi_[kDataOutWord], count);
        flash_->Shift(out, in, count);
        uint32_t shifted = 0;
        for (uint32_t i = 0; i < 4; ++i) shifted = (shifted << 8) | in[i];
        dataIn_ = shifted >> (32 - 8 * count);
        pendingIn_ = true;
        bytes += count;
    }
    if ((control & kSpiReleaseSelect) != 0 && selected_) {
        flash_->Deselect(true);
        selected_ = false;
    }
    busyUntilNs_ = Clock::NowNs() + kSetupNs + bytes * byteNs_;
}

void SwqHost::Select() {
    if (!selected_) flash_->Select();
    selected_ = true;
}

}  // namespace swq

namespace {

bool MakeImage(const std::string& memory, const nlohmann::json& function,
               std::vector<uint8_t>* image, std::string* error) {
    if (memory != "flash") {
        if (error) *error = "swq-host has no memory " + memory;
        return false;
    }
    swq::nvm::Contents contents;
    const nlohmann::json params =
        function.contains("params") ? function["params"] : nlohmann::json::object();
    if (!swq::nvm::ContentsFromParams(params, &contents, error)) return false;
    uint64_t size = swq::nvm::kFlashBytes;
    if (function.contains("memories") && function["memories"].contains("flash")) {
        const nlohmann::json& m = function["memories"]["flash"];
        if (m.contains("size") && m["size"].is_number_unsigned())
            size = m["size"].get<uint64_t>();
        else if (m.contains("part") && FindSpiFlashPart(m.value("part", "")) != nullptr)
            size = FindSpiFlashPart(m.value("part", ""))->size;
    }
    if (size < swq::nvm::kFlashBytes || size > (64u << 20)) {
        if (error) *error = "swq-host: the flash holds 1 MiB to 64 MiB";
        return false;
    }
    contents.size = static_cast<uint32_t>(size);
    *image = swq::nvm::MakeImage(contents);
    return true;
}

}  // namespace

SpiFlash* SwqFlash(Device* device) {
    auto* host = dynamic_cast<swq::SwqHost*>(device);
    return host == nullptr ? nullptr : host->flash();
}

nlohmann::json SwqExampleFunction(uint16_t deviceId) {
    char device[8];
    std::snprintf(device, sizeof device, "0x%04X", deviceId);
    return {
        {"model", swq::kModelName},
        {"vendor", "0x7A5C"},
        {"device", device},
        {"subsystem_vendor", "0x7A5C"},
        {"subsystem", "0x0001"},
        {"revision", 0},
        {"class", "0x020000"},
        {"bars",
         {{{"index", 0}, {"kind", "mem32"}, {"size", swq::kRegisterBarSize}},
          {{"index", 1}, {"kind", "mem32"}, {"size", swq::kMsixBarSize}},
          {{"index", 4}, {"kind", "mem32"}, {"size", swq::kGlobalBarSize}}}},
        {"capabilities",
         {{{"type", "pcie"}, {"offset", "0x70"}, {"port_type", "endpoint"}, {"link_cap", "0x83"}},
          // The host interface keeps its MSI-X table among its registers (register 0x11000).
          {{"type", "msix"},
           {"offset", "0xB0"},
           {"table_size", swq::kMsixVectors},
           {"table_bar", 0},
           {"table_offset", "0x44000"},
           {"pba_offset", "0x45000"}},
          {{"type", "vpd"}, {"offset", "0xD0"}}}},
        {"params", nlohmann::json::object()},
    };
}

ModelInfo SwqModel() {
    ModelInfo info;
    info.name = swq::kModelName;
    info.aliases = {"swh-host"};  // the name machines made before still give
    info.create = [](const ModelContext& ctx, std::string* error) {
        return swq::SwqHost::Create(ctx, error);
    };
    // The example machine's switch host: PEP 0's PF with the global window and the switch's
    // 1 MiB NVM flash, bank A active.
    info.example = [] {
        nlohmann::json f = SwqExampleFunction(swq::kDevicePfQsfp);
        f["location"] = kExampleLocation;
        f["memories"] = {{"flash", {{"part", kExamplePart}, {"size", swq::nvm::kFlashBytes}}}};
        f["params"] = {{"mac", "02:7a:5c:60:00:00"}};
        return f;
    };
    info.makeImage = MakeImage;
    return info;
}

}  // namespace sim::dev
