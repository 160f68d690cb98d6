/*
 * Answers a virtual function's register accesses by splitting them between two owners. Mailbox and
 * message-buffer accesses, link-status reads and function resets go to the physical function's
 * model; the remaining values sit in a local map guarded by mutex_. Creation only records the PF's
 * location and the VF number, so it does not check that such a PF exists.
 */
#include "platform/sim/devices/tenx/tenx_vf_model.h"

#include "platform/sim/devices/model_params.h"
#include "platform/sim/devices/tenx/tenx_model.h"

namespace sim::dev::tenx {

namespace {
constexpr uint32_t kVfCtrl = 0x0000;
constexpr uint32_t kVfLinks = 0x0010;
constexpr uint32_t kVfMailbox = 0x02FC;
constexpr uint32_t kVfBuffer = 0x0200;
constexpr uint32_t kVfBufferEnd = 0x0240;
constexpr uint32_t kCtrlReset = 0x4000000;
constexpr uint32_t kMaxVfs = 64;
}  // namespace

std::unique_ptr<TenxVirtualFunction> TenxVirtualFunction::Create(const ModelContext& ctx,
                                                                 std::string* error) {
    std::string scratch;
    // A null error pointer is redirected to a local string, so the failure paths below can write
    // through it unconditionally.
    if (!error) error = &scratch;
    std::unique_ptr<TenxVirtualFunction> vf(new TenxVirtualFunction());
    vf->host_ = ctx.host;
    if (!ctx.params.is_object() || !ctx.params.contains("pf") || !ctx.params["pf"].is_string()) {
        *error = "tenx-vf " + ctx.location + ": params.pf must name the PF's location";
        return nullptr;
    }
    vf->pfLocation_ = ctx.params["pf"].get<std::string>();
    // "vf_index" as the machine's SR-IOV gives it; "vf" where a description names the VF itself.
    uint64_t number = 0;
    const char* key = ctx.params.contains("vf_index") ? "vf_index" : "vf";
    if (!OptionalNumber(ctx.params, key, kMaxVfs - 1, &number, "params", error)) {
        *error = "tenx-vf " + ctx.location + ": " + *error;
        return nullptr;
    }
    vf->vf_ = static_cast<uint32_t>(number);
    return vf;
}

TenxController* TenxVirtualFunction::Pf() {
    // The sibling is looked up at the access: the machine may create it after this function.
    if (host_ == nullptr) return nullptr;
    // The cast gives null when the peer is some other kind of device, so callers must test the
    // result.
    return dynamic_cast<TenxController*>(host_->Peer(pfLocation_));
}

uint32_t TenxVirtualFunction::RegisterValue(uint32_t offset) {
    std::lock_guard<ModelLock> lock(mutex_);
    // Indexing inserts a zero entry for a register not yet written, so even this read changes the
    // map and needs the lock.
    return plain_[offset];
}

uint32_t TenxVirtualFunction::MemRead(int bar, uint64_t offset, unsigned width) {
    // Width 4 is split off because shifting a 32-bit value by 32 is undefined; width 2 gives
    // 0xFFFF.
    const uint32_t ones = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    if (bar != 0 || offset + width > kVfBarSize || width != 4 || offset % 4 != 0) return ones;
    const uint32_t reg = static_cast<uint32_t>(offset);
    TenxController* pf = Pf();
    if (reg == kVfMailbox || (reg >= kVfBuffer && reg < kVfBufferEnd))
        return pf != nullptr ? pf->VfMailboxRead(vf_, reg) : 0;
    if (reg == kVfLinks) return pf != nullptr ? pf->LinkStatus() : 0;
    // Taken only now, so no call into the PF's model runs with mutex_ held.
    std::lock_guard<ModelLock> lock(mutex_);
    return plain_[reg];
}

void TenxVirtualFunction::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    if (bar != 0 || offset + width > kVfBarSize || width != 4 || offset % 4 != 0) return;
    const uint32_t reg = static_cast<uint32_t>(offset);
    TenxController* pf = Pf();
    if (reg == kVfMailbox || (reg >= kVfBuffer && reg < kVfBufferEnd)) {
        if (pf != nullptr) pf->VfMailboxWrite(vf_, reg, value);
        return;
    }
    if (reg == kVfCtrl && (value & kCtrlReset)) {
        if (pf != nullptr) pf->VfFunctionReset(vf_);
        // The reset bit clears itself: writing 0x4000001 resets the function and stores 1.
        value &= ~kCtrlReset;
    }
    std::lock_guard<ModelLock> lock(mutex_);
    plain_[reg] = value;
}

ModelInfo TenxVfModel() {
    ModelInfo info;
    info.name = "tenx-vf";
    info.create = [](const ModelContext& ctx, std::string* error) -> std::unique_ptr<Device> {
        return TenxVirtualFunction::Create(ctx, error);
    };
    return info;
}

}  // namespace sim::dev::tenx
