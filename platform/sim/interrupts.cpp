/*
 * Turns a raised vector into a message written to DMA RAM, or into a pending bit while it is
 * masked. DeliverMsi does this from the MSI capability alone; MsixFront does it from a table it
 * holds in front of the model. Raise sends or parks a vector, and Flush sends parked ones after a
 * write to a vector control dword or to message control. mutex_ guards the table and the pending
 * words, and accesses outside both go to the model without it.
 */
#include "platform/sim/interrupts.h"

namespace sim {
namespace {
constexpr uint16_t kMsiEnable = 0x0001;
constexpr uint16_t kMsi64 = 0x0080;
constexpr uint16_t kMsiMasking = 0x0100;
constexpr uint16_t kMsixFunctionMask = 0x4000;
constexpr uint16_t kMsixEnable = 0x8000;
}  // namespace

bool DeliverMsi(ConfigSpace& config, Host& host) {
    uint32_t o = config.FindCapability(kCapIdMsi);
    if (o == 0 || MsixEnabled(config)) return false;
    uint16_t control = uint16_t(config.Read(o + 2, 2));
    if (!(control & kMsiEnable)) return false;
    uint64_t address = config.Read(o + 4, 4);
    // The layout shifts with the address size: data, mask and pending sit at o + 8, 12 and 16 with
    // a 32-bit address, and at o + 12, 16 and 20 with a 64-bit one.
    uint32_t p = o + 8;
    if (control & kMsi64) {
        address |= uint64_t(config.Read(p, 4)) << 32;
        p += 4;
    }
    uint32_t data = config.Read(p, 2);
    if ((control & kMsiMasking) && (config.Read(p + 4, 4) & 1)) {
        config.Poke(p + 8, 4, config.Read(p + 8, 4) | 1);
        return true;
    }
    host.DmaWrite(address, &data, sizeof data);
    return true;
}

MsixFront::MsixFront(ConfigSpace& config, uint32_t capOffset, Device* inner, Host* host)
    : config_(config), cap_(capOffset), inner_(inner), host_(host) {
    // The size field holds the count less one, so 3 means 4 vectors.
    size_ = (config.Read(cap_ + 2, 2) & 0x7FF) + 1;
    uint32_t table = config.Read(cap_ + 4, 4), pba = config.Read(cap_ + 8, 4);
    // The low three bits name the BAR and the rest is the offset: 0x2003 is BAR 3, offset 0x2000.
    tableBar_ = int(table & 7);
    tableOffset_ = table & ~7u;
    pbaBar_ = int(pba & 7);
    pbaOffset_ = pba & ~7u;
    // Vectors come out of reset masked, as the standard has them.
    table_.assign(4 * size_, 0);
    for (unsigned v = 0; v < size_; ++v) table_[4 * v + 3] = 1;
    pending_.assign((size_ + 31) / 32, 0);
}

bool MsixFront::Enabled() const {
    return config_.Read(cap_ + 2, 2) & kMsixEnable;
}
bool MsixFront::FunctionMasked() const {
    return config_.Read(cap_ + 2, 2) & kMsixFunctionMask;
}

// The caller holds mutex_, so the entry cannot change between the reads of its address and data.
void MsixFront::Send(uint32_t v) {
    uint64_t address = table_[4 * v] | uint64_t(table_[4 * v + 1]) << 32;
    uint32_t data = table_[4 * v + 2];
    host_->DmaWrite(address, &data, sizeof data);
}

bool MsixFront::Raise(uint32_t v) {
    if (!Enabled()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // Still true, so that the caller does not fall back to MSI for a dropped vector.
    if (v >= size_) return true;
    if (!ignoreMask_ && (FunctionMasked() || (table_[4 * v + 3] & 1)))
        pending_[v / 32] |= 1u << (v % 32);
    else
        Send(v);
    return true;
}

uint32_t MsixFront::Pending(uint32_t word) {
    std::lock_guard<std::mutex> lock(mutex_);
    return word < pending_.size() ? pending_[word] : 0;
}

// The caller holds mutex_, which is not recursive, so it must not be locked here. With MSI-X off,
// the pending bits stay for a later call.
void MsixFront::Flush() {
    if (!Enabled() || FunctionMasked()) return;
    for (uint32_t v = 0; v < size_; ++v) {
        uint32_t bit = 1u << (v % 32);
        if ((pending_[v / 32] & bit) && !(table_[4 * v + 3] & 1)) {
            pending_[v / 32] &= ~bit;
            Send(v);
        }
    }
}

uint32_t MsixFront::MemRead(int bar, uint64_t offset, unsigned width) {
    // Most reads are of the function's own registers: they pass before anything else is looked at.
    if (bar != tableBar_ && bar != pbaBar_) return inner_->MemRead(bar, offset, width);
    return TableRead(bar, offset, width);
}

uint32_t MsixFront::TableRead(int bar, uint64_t offset, unsigned width) {
    const std::vector<uint32_t>* words = nullptr;
    uint64_t rel = 0;
    if (bar == tableBar_ && offset >= tableOffset_ && offset - tableOffset_ < 16ull * size_) {
        words = &table_;
        rel = offset - tableOffset_;
    } else if (bar == pbaBar_ && offset >= pbaOffset_ &&
               offset - pbaOffset_ < 8ull * ((size_ + 63) / 64)) {
        words = &pending_;
        rel = offset - pbaOffset_;
    }
    if (words == nullptr) return inner_->MemRead(bar, offset, width);
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t index = rel / 4;
    // The pending range is whole 8-byte units, but pending_ may be shorter: 4 vectors have one
    // word, and the second reads 0.
    uint32_t v = index < words->size() ? (*words)[index] : 0;
    v >>= 8 * (rel & 3);
    // Width 4 is apart because shifting a 32-bit value by 32 is undefined.
    return width == 4 ? v : v & ((1u << (8 * width)) - 1);
}

void MsixFront::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    if (bar == pbaBar_ && offset >= pbaOffset_ && offset - pbaOffset_ < 8ull * ((size_ + 63) / 64))
        return;  // the pending bits are read-only
    if (bar != tableBar_ || offset < tableOffset_ || offset - tableOffset_ >= 16ull * size_) {
        inner_->MemWrite(bar, offset, width, value);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t rel = offset - tableOffset_;
    uint32_t& word = table_[rel / 4];
    unsigned shift = 8 * unsigned(rel & 3);
    // One byte written at rel 9 lands in word 2 with shift 8 and mask 0xFF00.
    uint32_t mask = (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1) << shift;
    word = (word & ~mask) | ((value << shift) & mask);
    if ((rel / 4) % 4 == 3) {
        word &= 1;  // vector control: only the mask bit is defined
        Flush();
    }
}

void MsixFront::ConfigWritten(uint32_t offset, unsigned width, uint32_t value) {
    // The model is told before the lock is taken, as it may raise a vector in answer.
    inner_->ConfigWritten(offset, width, value);
    // True when the write touches either message control byte, as a dword write at cap_ does.
    // Flush reads the new state from config_, so the write must already be stored there.
    if (offset < cap_ + 4 && offset + width > cap_ + 2) {
        std::lock_guard<std::mutex> lock(mutex_);
        Flush();
    }
}

}  // namespace sim
