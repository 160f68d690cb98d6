// The 10 GbE model's interrupt registers: causes set through EICS reach EICR and, while their
// mask bit is set, the function's interrupt. PBACL mirrors the MSI-X pending bits of vectors
// 0-31.
#include "platform/sim/devices/tenx/tenx_model.h"

namespace sim::dev::tenx {
namespace {
constexpr uint32_t kEicr = 0x800;
constexpr uint32_t kEics = 0x808;
constexpr uint32_t kEiac = 0x810;
constexpr uint32_t kEims = 0x880;
constexpr uint32_t kEimc = 0x888;
constexpr uint32_t kGpie = 0x898;
constexpr uint32_t kGpieMsixMode = 1u << 4;
constexpr uint32_t kPbacl = 0x11068;
constexpr uint32_t kQueueCauses = 0xFFFF;  // one MSI-X vector each in MSI-X mode
}  // namespace

void TenxController::AddInterruptRegisters() {
    regs_.Add({.offset = kEicr, .name = "EICR", .writeOneClear = ~0u, .readClear = ~0u});
    regs_.Add({.offset = kEiac, .name = "EIAC"});
    regs_.Add({.offset = kGpie, .name = "GPIE"});
    regs_.Add({.offset = kPbacl, .name = "PBACL", .readOnly = ~0u, .onRead = [this](uint32_t) {
                   return host_ != nullptr ? host_->MsixPending(0) : 0u;
               }});
    AddCauseSetAndMask(regs_, {kEicr, kEics, kEims, kEimc, "EICS", "EIMS", "EIMC"},
                       interruptFaults_, [this](uint32_t raised) {
                           if (host_ == nullptr) return;
                           if (!(regs_.Get(kGpie) & kGpieMsixMode)) {
                               host_->RaiseInterrupt();
                               return;
                           }
                           // Each queue cause has its own vector, the other causes share vector
                           // 0; a cause whose auto-clear bit is set leaves EICR with its message.
                           for (uint32_t b = 0; b < 16; ++b)
                               if ((raised & (1u << b)) && interruptFaults_.Sends(b))
                                   host_->RaiseVector(b);
                           if ((raised & ~kQueueCauses) && interruptFaults_.Sends(0))
                               host_->RaiseVector(0);
                           regs_.Set(kEicr, regs_.Get(kEicr) & ~(raised & regs_.Get(kEiac)));
                       });
}

}  // namespace sim::dev::tenx
