#include "platform/sim/devices/pcie_bridge.h"

#include <string>
#include <vector>

#include "platform/sim/clock.h"
#include "platform/sim/devices/model_params.h"

namespace sim::dev {

namespace {

constexpr const char* kModelName = "pcie-bridge";
constexpr uint8_t kPcieCapabilityId = 0x10;
constexpr uint32_t kSlotCap = 0x14;
constexpr uint32_t kSlotControl = 0x18;
constexpr uint32_t kSlotStatus = 0x1A;
constexpr uint16_t kSlotImplemented = 1u << 8;

bool Overlaps(uint32_t offset, unsigned width, uint32_t start, unsigned length) {
    return offset < start + length && start < offset + width;
}

}  // namespace

std::unique_ptr<PcieBridge> PcieBridge::Create(const ModelContext& ctx, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    const nlohmann::json& f = ctx.function;
    uint64_t header = 0;
    if (!f.is_object() || !f.contains("header_type") ||
        !ParseNumber(f["header_type"], 0xFF, &header) || header != 1) {
        *error = "pcie-bridge is a PCI-to-PCI bridge: the function needs header_type 1";
        return nullptr;
    }
    if (!ctx.memories.empty()) {
        *error = "pcie-bridge has no memories";
        return nullptr;
    }
    std::unique_ptr<PcieBridge> dev(new PcieBridge());
    dev->config_ = ctx.config;
    bool present = true;
    if (ctx.params.is_object() && ctx.params.contains("card_present")) {
        if (!ctx.params["card_present"].is_boolean()) {
            *error = "pcie-bridge: params.card_present must be true or false";
            return nullptr;
        }
        present = ctx.params["card_present"].get<bool>();
    }
    if (ctx.config) {
        uint32_t cap = ctx.config->FindCapability(kPcieCapabilityId);
        if (cap != 0 && (ctx.config->Read(cap + 2, 2) & kSlotImplemented)) {
            dev->cap_ = cap;
            dev->control_ = static_cast<uint16_t>(ctx.config->Read(cap + kSlotControl, 2));
            if (present) dev->SetStatus(slot::kStPresence, 0);
        }
    }
    if (!ApplyModelFaults(dev.get(), &PcieBridge::ApplyFault, ctx, "pcie-bridge", error))
        return nullptr;
    return dev;
}

uint32_t PcieBridge::MemRead(int, uint64_t, unsigned width) {
    return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

void PcieBridge::MemWrite(int, uint64_t, unsigned, uint32_t) {}

uint32_t PcieBridge::SlotCap() const {
    return config_->Read(cap_ + kSlotCap, 4);
}

uint16_t PcieBridge::SlotStatus() const {
    return static_cast<uint16_t>(config_->Read(cap_ + kSlotStatus, 2));
}

void PcieBridge::SetStatus(uint16_t set, uint16_t clear) {
    config_->Poke(cap_ + kSlotStatus, 2, (SlotStatus() | set) & ~uint32_t{clear});
}

bool PcieBridge::powered() const {
    if (!cap_ || !(SlotCap() & slot::kCapPowerController)) return true;
    return !(control_ & slot::kCtlPowerOff);
}

void PcieBridge::Settle() {
    if (pending_ && !faults_.busy && Clock::NowNs() >= completeAtNs_) {
        pending_ = false;
        SetStatus(slot::kStCommandCompleted, 0);
    }
}

void PcieBridge::ConfigWritten(uint32_t offset, unsigned width, uint32_t) {
    std::lock_guard<ModelLock> guard(lock_);
    if (!cap_ || !Overlaps(offset, width, cap_ + kSlotControl, 2)) return;
    Settle();
    if (faults_.refuse) {
        config_->Poke(cap_ + kSlotControl, 2, control_);
        return;
    }
    const uint32_t cap = SlotCap();
    uint16_t ctl = static_cast<uint16_t>(config_->Read(cap_ + kSlotControl, 2));
    if (!(cap & slot::kCapPowerController)) ctl &= ~slot::kCtlPowerOff;
    if (!(cap & slot::kCapPowerIndicator)) ctl &= ~slot::kCtlPowerIndicator;
    if (!(cap & slot::kCapAttentionIndicator)) ctl &= ~slot::kCtlAttentionIndicator;
    if ((ctl & slot::kCtlInterlock) && (cap & slot::kCapInterlock)) {
        if (SlotStatus() & slot::kStInterlock)
            SetStatus(0, slot::kStInterlock);
        else
            SetStatus(slot::kStInterlock, 0);
    }
    ctl &= ~slot::kCtlInterlock;
    config_->Poke(cap_ + kSlotControl, 2, ctl);
    control_ = ctl;
    ++commands_;
    if ((cap & slot::kCapHotPlug) && !(cap & slot::kCapNoCommandCompleted)) {
        if (pending_) ++early_;
        pending_ = true;
        completeAtNs_ = Clock::NowNs() + slot::kCommandNs;
    }
}

bool PcieBridge::ConfigRead(uint32_t offset, unsigned width, uint32_t*) {
    std::lock_guard<ModelLock> guard(lock_);
    if (cap_ && Overlaps(offset, width, cap_ + kSlotStatus, 2)) Settle();
    return false;
}

bool PcieBridge::InjectFault(const std::string& spec, std::string* error) {
    std::lock_guard<ModelLock> guard(lock_);
    return ApplyFault(spec, error);
}

bool PcieBridge::ApplyFault(const std::string& spec, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    Fault f;
    if (!ParseFault(spec, &f, error)) return false;
    if (f.memory != "slot" || !cap_) {
        *error = "fault '" + spec + "': this pcie-bridge has no memory '" + f.memory + "'" +
                 (cap_ ? " (it has its slot: \"slot\")" : " (and no slot)");
        return false;
    }
    Settle();
    const uint32_t cap = SlotCap();
    const bool present = SlotStatus() & slot::kStPresence;
    // The slot's events: the status bits each sets and clears, the capability the slot needs
    // for it (0: none), and whether it acts only with a card in the slot (+1) or only without
    // one (-1). The refusal below names these and the interface's faults.
    struct Event {
        FaultKind kind;
        uint32_t needs;
        int whenPresent;
        uint16_t set, clear;
        const char* missing;  // what a slot without `needs` lacks
    };
    static constexpr Event kEvents[] = {
        {FaultKind::kAttentionButton, slot::kCapAttentionButton, 0, slot::kStAttentionButton, 0,
         "attention button"},
        {FaultKind::kCardRemoved, 0, +1, slot::kStPresenceChanged, slot::kStPresence, ""},
        {FaultKind::kCardInserted, 0, -1, slot::kStPresenceChanged | slot::kStPresence, 0, ""},
        {FaultKind::kPowerFault, slot::kCapPowerController, 0, slot::kStPowerFault, 0,
         "power controller"},
    };
    if (faults_.Apply(f.kind)) return true;
    for (const Event& e : kEvents) {
        if (e.kind != f.kind) continue;
        if (e.needs != 0 && !(cap & e.needs)) {
            *error = std::string("fault '") + spec + "': this slot has no " + e.missing;
            return false;
        }
        if (e.whenPresent == 0 || (e.whenPresent > 0) == present) SetStatus(e.set, e.clear);
        return true;
    }
    std::vector<std::string> names;
    for (const KindFlag& row : faults_.Rows()) names.push_back(FaultName(row.kind));
    for (const Event& e : kEvents) names.push_back(FaultName(e.kind));
    *error = std::string("fault '") + spec + "': a slot takes no fault '" + FaultName(f.kind) +
             "' (it takes " + ListOf(names) + ")";
    return false;
}

ModelInfo PcieBridgeModel() {
    ModelInfo info;
    info.name = kModelName;
    info.create = [](const ModelContext& ctx, std::string* error) -> std::unique_ptr<Device> {
        return PcieBridge::Create(ctx, error);
    };
    return info;
}

}  // namespace sim::dev
