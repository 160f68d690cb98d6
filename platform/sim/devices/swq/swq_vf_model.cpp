// A virtual function of the switch host function model: a function of the VF device id whose
// params name its PF ("pf", the PF's location) and its number there ("vf", 0-63). Its registers
// map onto the PF's:
// - 0x0 VF control (its own; writing bit 3 resets the VF: its queues stop and the PF's reset
//   event bit of the VF, 0x18846 + vf / 32 bit vf % 32, is set);
// - 0x1 its switch loopback (bit 2), which the PF applies to the VF's queues;
// - 0x10 its mailbox control, the other side of the PF's 0x18800 + vf; 0x20-0x2F the mailbox
//   memory, the PF's 0x18000 + 16 vf to + 15;
// - queue q's registers (0x4000 + 64q, 0x8000 + 64q and on) those of the q-th PF queue, in
//   queue order, whose transmit queue control owner is 0x40 | vf (the PF assigns them); a queue
//   beyond those reads all ones. The owner fields are the PF's: a VF's writes leave the transmit
//   queue control alone and keep bits 2-8 of the receive queue control.
// Everything else is the VF's own storage. Without "pf" the function keeps all its registers.
// Fault "mailbox.corrupt": every word the VF writes into the mailbox memory loses bit 0.
#include "platform/sim/devices/swq/swq_host.h"

namespace sim::dev::swq {

namespace {

constexpr uint32_t kVfControl = 0x0;
constexpr uint32_t kVfReset = 0x8;
constexpr uint32_t kVfLoopback = 0x1;
constexpr uint32_t kVfMailboxControl = 0x10;
constexpr uint32_t kVfMailboxMemory = 0x20;
constexpr uint32_t kPfVfControl = 0x18800;
constexpr uint32_t kPfVfMemory = 0x18000;
constexpr uint32_t kVfResetEvents = 0x18846;
constexpr uint32_t kQueueStride = 64;
constexpr uint32_t kRxFirst = 0x4000;
constexpr uint32_t kTxFirst = 0x8000;
constexpr uint32_t kVfQueues = 16;
constexpr uint32_t kTxQueueCtrl = 7;
constexpr uint32_t kRxQueueCtrl = 6;
constexpr uint32_t kTxDescCtrl = 6;
constexpr uint32_t kRxOwnerBits = 0x1FC;
constexpr uint32_t kTxEnable = 0x4000;
constexpr uint32_t kRxEnable = 0x1;
constexpr uint32_t kOwnerMask = 0x7F;
constexpr uint32_t kVfOwner = 0x40;

}  // namespace

int32_t SwqHost::OwnerVf(uint32_t queue) const {
    const uint32_t owner = regs_[kTxFirst + kQueueStride * queue + kTxQueueCtrl] & kOwnerMask;
    return (owner & kVfOwner) != 0 ? static_cast<int32_t>(owner & 0x3F) : -1;
}

int32_t SwqHost::VfQueue(uint32_t vf, uint32_t queue) const {
    uint32_t seen = 0;
    for (uint32_t q = 0; q < kQueues; ++q) {
        if (OwnerVf(q) != static_cast<int32_t>(vf)) continue;
        if (seen++ == queue) return static_cast<int32_t>(q);
    }
    return -1;
}

bool SwqHost::VfRegister(uint32_t vf, uint32_t index, bool write, uint32_t* value) {
    bool looped = false;
    {
        std::lock_guard<ModelLock> lock(mutex_);
        if (vf >= kVfs) return false;
        if (index == kVfLoopback) {
            if (write)
                vfLoopback_[vf] = (*value & 0x4) != 0;
            else
                *value = vfLoopback_[vf] ? 0x4 : 0;
            return true;
        }
        if (index == kVfMailboxControl) {
            if (write)
                ControlWrite(&vfControl_[vf], &regs_[kPfVfControl + vf], *value);
            else
                *value = vfControl_[vf];
            return true;
        }
        if (index >= kVfMailboxMemory && index < kVfMailboxMemory + 16) {
            uint32_t& word = regs_[kPfVfMemory + 16 * vf + (index - kVfMailboxMemory)];
            if (write)
                word = *value;
            else
                *value = word;
            return true;
        }
        const bool rx = index >= kRxFirst && index < kRxFirst + kQueueStride * kVfQueues;
        const bool tx = index >= kTxFirst && index < kTxFirst + kQueueStride * kVfQueues;
        if (!rx && !tx) return false;
        const uint32_t first = rx ? kRxFirst : kTxFirst;
        const uint32_t reg = (index - first) % kQueueStride;
        const int32_t q = VfQueue(vf, (index - first) / kQueueStride);
        if (q < 0) {
            if (!write) *value = 0xFFFFFFFF;
            return true;
        }
        const uint32_t pfIndex = first + kQueueStride * static_cast<uint32_t>(q) + reg;
        if (!write) {
            *value = RegRead(pfIndex);
            return true;
        }
        if (tx && reg == kTxQueueCtrl) return true;
        uint32_t v = *value;
        if (rx && reg == kRxQueueCtrl) v = (v & ~kRxOwnerBits) | (regs_[pfIndex] & kRxOwnerBits);
        RegWrite(pfIndex, v);
        looped = true;
    }
    // Frames the write sent down the cable leave once the PF's lock is free.
    if (looped) wire_.Flush(mutex_, host_, this);
    return true;
}

void SwqHost::VfReset(uint32_t vf) {
    std::lock_guard<ModelLock> lock(mutex_);
    if (vf >= kVfs) return;
    regs_[kVfResetEvents + vf / 32] |= 1u << (vf % 32);
    for (uint32_t q = 0; q < kQueues; ++q) {
        if (OwnerVf(q) != static_cast<int32_t>(vf)) continue;
        regs_[kTxFirst + kQueueStride * q + kTxDescCtrl] &= ~kTxEnable;
        regs_[kRxFirst + kQueueStride * q + kRxQueueCtrl] &= ~kRxEnable;
    }
}

SwqHost* SwqHost::Pf() const {
    if (pfLocation_.empty() || host_ == nullptr) return nullptr;
    auto* pf = dynamic_cast<SwqHost*>(host_->Peer(pfLocation_));
    return pf == this ? nullptr : pf;
}

uint32_t SwqHost::VfRead(uint32_t index) {
    uint32_t value = 0;
    if (SwqHost* pf = Pf(); pf != nullptr && pf->VfRegister(vfIndex_, index, false, &value))
        return value;
    return regs_[index];
}

void SwqHost::VfWrite(uint32_t index, uint32_t value) {
    SwqHost* pf = Pf();
    if (index == kVfControl) {
        regs_[index] = value;
        if (pf != nullptr && (value & kVfReset) != 0) pf->VfReset(vfIndex_);
        return;
    }
    if (corruptMailbox_ && index >= kVfMailboxMemory + 8 && index < kVfMailboxMemory + 16)
        value &= ~1u;
    if (pf != nullptr && pf->VfRegister(vfIndex_, index, true, &value)) return;
    regs_[index] = value;
}

}  // namespace sim::dev::swq
