// The later gigabit parts' extended interrupt registers, which route causes to MSI-X vectors.
#include "platform/sim/devices/gqb/gqb_controller.h"

namespace sim::dev {
namespace {
constexpr uint32_t kGpie = 0x1514;
constexpr uint32_t kEics = 0x1520;
constexpr uint32_t kEims = 0x1524;
constexpr uint32_t kEimc = 0x1528;
constexpr uint32_t kEiac = 0x152C;
constexpr uint32_t kEicr = 0x1580;
constexpr uint32_t kGpieMsixMode = 1u << 4;
}  // namespace

void GqbController::AddExtendedInterruptRegisters() {
    regs_.Add({.offset = kGpie, .name = "GPIE"});
    regs_.Add({.offset = kEiac, .name = "EIAC"});
    regs_.Add({.offset = kEicr, .name = "EICR", .writeOneClear = ~0u, .readClear = ~0u});
    AddCauseSetAndMask(regs_, {kEicr, kEics, kEims, kEimc, "EICS", "EIMS", "EIMC"},
                       interruptFaults_, [this](uint32_t raised) {
                           if (host_ == nullptr) return;
                           if (!(regs_.Get(kGpie) & kGpieMsixMode)) {
                               host_->RaiseInterrupt();
                               return;
                           }
                           // Bit v is vector v's cause; the auto-clear bits leave EICR as their
                           // message is raised.
                           for (uint32_t v = 0; v < 32; ++v)
                               if ((raised & (1u << v)) && interruptFaults_.Sends(v))
                                   host_->RaiseVector(v);
                           regs_.Set(kEicr, regs_.Get(kEicr) & ~(raised & regs_.Get(kEiac)));
                       });
}

}  // namespace sim::dev
