// The 40 GbE model's interrupt registers: the cause register of vector 0 (read-clear), its
// cause enable, and the dynamic control of every vector, whose software-interrupt trigger is
// the one cause the model raises.
#include "platform/sim/devices/fty/fty_model.h"

namespace sim::dev {
namespace {
constexpr uint32_t kDynCtl0 = 0x38480;
constexpr uint32_t kIcr0 = 0x38780;
constexpr uint32_t kDynCtlN = fty::kRegIntVectorControl;  // + 4 * (vector - 1)
// The table has 129 entries: vector 0 and 128 queue vectors.
constexpr uint32_t kQueueVectors = 128;
constexpr uint32_t kIntEnable = 1u << 0;
constexpr uint32_t kClearPba = 1u << 1;
constexpr uint32_t kSoftwareTrigger = 1u << 2;
constexpr uint32_t kIcr0Event = 1u << 0;
constexpr uint32_t kIcr0Software = 1u << 31;
}  // namespace

void FtyAdapter::AddInterruptRegisters() {
    regs_.Add({.offset = kIcr0, .name = "ICR0", .readOnly = ~0u, .readClear = ~0u});
    regs_.Add({.offset = fty::kRegIntCauseEnable, .name = "ICR0_ENA"});
    // The enable, clear and trigger bits act and read back 0; the others are stored.
    auto trigger = [this](uint32_t vector) {
        return [this, vector](const RegisterWrite& w, uint32_t* stored) {
            *stored &= ~(kIntEnable | kClearPba | kSoftwareTrigger);
            if ((w.written & (kIntEnable | kSoftwareTrigger)) != (kIntEnable | kSoftwareTrigger))
                return;
            if (vector == 0)
                regs_.Set(kIcr0, regs_.Get(kIcr0) |
                                     ((kIcr0Event | kIcr0Software) & ~interruptFaults_.deadCauses));
            if (host_ != nullptr && !interruptFaults_.noMessage && interruptFaults_.Sends(vector))
                host_->RaiseVector(vector);
        };
    };
    regs_.Add({.offset = kDynCtl0, .name = "DYN_CTL0", .onWrite = trigger(0)});
    for (uint32_t n = 0; n < kQueueVectors; ++n)
        regs_.Add({.offset = kDynCtlN + 4 * n, .name = "DYN_CTLN", .onWrite = trigger(n + 1)});
}

}  // namespace sim::dev
