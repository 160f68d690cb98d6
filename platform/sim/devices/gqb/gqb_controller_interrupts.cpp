// How the gigabit parts route their interrupt causes to MSI-X vectors: felki and felmo through
// IVAR, felko through its vector-to-cause maps, the later parts by GPIE's MSI-X mode.
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/devices/gqb/gqb_device_ids.h"
#include "platform/sim/interrupts.h"

namespace sim::dev {
namespace {
constexpr uint32_t kIvar = 0x00E4;
constexpr uint32_t kGpie = 0x1514;
constexpr uint32_t kEics = 0x1520;
constexpr uint32_t kEims = 0x1524;
constexpr uint32_t kEimc = 0x1528;
constexpr uint32_t kEiac = 0x152C;
constexpr uint32_t kEicr = 0x1580;
constexpr uint32_t kMsixbm = 0x1600;
constexpr uint32_t kFelkoVectors = 10;
constexpr uint32_t kEicrOther = 1u << 31;  // felko: the legacy causes, in MSI-X mode
constexpr uint32_t kGpieMsixMode = 1u << 4;
}  // namespace

bool GqbController::IvarRouted() const {
    return macType_ == gqbm::kMacFelki || macType_ == gqbm::kMacFelmo;
}

bool GqbController::InMsixMode() const {
    return config_ != nullptr && MsixEnabled(*config_);
}

void GqbController::AddInterruptRouting() {
    if (IvarRouted()) regs_.Add({.offset = kIvar, .name = "IVAR"});
    if (!Felko()) return;
    regs_.Add({.offset = kGpie, .name = "GPIE"});
    regs_.Add({.offset = kEiac, .name = "EIAC"});
    regs_.Add({.offset = kEicr, .name = "EICR", .writeOneClear = ~0u, .readClear = ~0u});
    AddCauseSetAndMask(regs_, {kEicr, kEics, kEims, kEimc, "EICS", "EIMS", "EIMC"},
                       interruptFaults_, [this](uint32_t raised) { RaiseExtended(raised); });
    if (macType_ == gqbm::kMacFelko)
        for (uint32_t v = 0; v < kFelkoVectors; ++v)
            regs_.Add({.offset = kMsixbm + 4 * v, .name = "MSIXBM"});
}

void GqbController::RaiseCauses(uint32_t raised) {
    if (host_ == nullptr) return;
    if (IvarRouted() && InMsixMode()) {
        if (interruptFaults_.noRouting) {
            if (interruptFaults_.Sends(0)) host_->RaiseVector(0);
            return;
        }
        // IVAR field k (bits 4k to 4k + 3: the vector in bits 0-2, bit 3 valid) routes cause
        // 20 + k; the fifth field also takes every cause outside 20-23. A cause whose field is
        // not valid sends nothing.
        const uint32_t ivar = regs_.Get(kIvar);
        for (uint32_t b = 0; b < 32; ++b) {
            if (!(raised & (1u << b))) continue;
            const uint32_t field = b >= 20 && b < 24 ? b - 20 : 4;
            const uint32_t entry = ivar >> (4 * field) & 0xF;
            if ((entry & 8) && interruptFaults_.Sends(entry & 7)) host_->RaiseVector(entry & 7);
        }
        return;
    }
    if (macType_ == gqbm::kMacFelko && InMsixMode()) {
        regs_.Set(kEicr, regs_.Get(kEicr) | kEicrOther);
        if (regs_.Get(kEims) & kEicrOther) RaiseExtended(kEicrOther);
        return;
    }
    host_->RaiseInterrupt();
}

void GqbController::RaiseExtended(uint32_t raised) {
    if (host_ == nullptr) return;
    if (macType_ == gqbm::kMacFelko) {
        if (!InMsixMode()) {
            host_->RaiseInterrupt();
            return;
        }
        // MSIXBM(v) holds the extended causes vector v signals.
        if (interruptFaults_.noRouting && interruptFaults_.Sends(0)) host_->RaiseVector(0);
        for (uint32_t v = 0; v < kFelkoVectors && !interruptFaults_.noRouting; ++v)
            if ((regs_.Get(kMsixbm + 4 * v) & raised) && interruptFaults_.Sends(v))
                host_->RaiseVector(v);
    } else {
        if (!(regs_.Get(kGpie) & kGpieMsixMode)) {
            host_->RaiseInterrupt();
            return;
        }
        // Bit v is vector v's cause.
        for (uint32_t v = 0; v < 32; ++v)
            if ((raised & (1u << v)) && interruptFaults_.Sends(v)) host_->RaiseVector(v);
    }
    // The auto-clear bits leave EICR as their message is raised.
    regs_.Set(kEicr, regs_.Get(kEicr) & ~(raised & regs_.Get(kEiac)));
}

}  // namespace sim::dev
