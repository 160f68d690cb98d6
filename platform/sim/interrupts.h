// How the simulated machine delivers the interrupts a device model raises.
//
// A model raises its function's interrupt with Host::RaiseInterrupt() (one cause, vector 0) or
// Host::RaiseVector(v) (MSI-X vector v); the machine then delivers it the way the function's
// configuration space says, as a PCI Express root complex would:
//
//   MSI-X   while the MSI-X capability's enable bit (message control bit 15) is set, vector v
//           is looked up in the function's MSI-X table (the BAR and offset its capability names;
//           the machine holds the table and the pending bits, a model never sees those
//           accesses). Entry v: dword 0 address low, 1 address high, 2 data, 3 vector control
//           (bit 0 masks). A vector that is masked, or any vector while the function mask
//           (message control bit 14) is set, sets its pending bit instead; clearing the mask
//           delivers a pending message and clears the bit. A vector beyond the table is dropped.
//           A model that mirrors the pending bits in a register reads them with
//           Host::MsixPending.
//           Delivery writes the entry's data dword into DMA RAM at the entry's address.
//   MSI     else, while the MSI capability's enable bit (message control bit 0) is set, the
//           message data (16 bits, zero-extended to a dword) is written to the message address
//           (64-bit when the capability is). With per-vector masking, a set mask bit 0 sets
//           pending bit 0 instead.
//   legacy  otherwise the function's line: only counted (Machine::InterruptCount), which the
//           driver stand-in's interrupt hook reads.
// Every raise is counted, however it is delivered. A message whose address is not RAM is lost.
// The fault interrupt.ignored-mask (of any function with MSI-X) makes the function send a
// vector's message even while the vector or the function is masked, as a part whose masking is
// broken: every vector goes out at once and none becomes pending.
// Not modelled: multiple MSI messages (vector v > 0 of MSI is sent as vector 0), the command
// register's interrupt-disable bit, interrupt status in the status register.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/sim/device.h"

namespace sim {

constexpr uint8_t kCapIdMsi = 0x05;
constexpr uint8_t kCapIdMsix = 0x11;

// The fault under which a function's MSI-X table ignores vector masks.
constexpr const char* kIgnoredMaskFault = "interrupt.ignored-mask";

// True while the function's MSI-X capability is enabled (message control bit 15); a model whose
// cause routing differs between MSI-X and the other modes asks this.
inline bool MsixEnabled(const ConfigSpace& config) {
    const uint32_t o = config.FindCapability(kCapIdMsix);
    return o != 0 && (config.Read(o + 2, 2) & 0x8000);
}

// Sends the function's MSI message when MSI is enabled (and MSI-X is not). True when the
// function is in MSI mode (delivered or left pending), false when the caller falls back to the
// line.
bool DeliverMsi(ConfigSpace& config, Host& host);

// The MSI-X table and pending bits of one function, placed in front of its model: table and
// pending-bit accesses end here, all others reach the model. Thread-safe.
class MsixFront final : public Device {
  public:
    // config: the function's configuration space with an MSI-X capability at capOffset.
    MsixFront(ConfigSpace& config, uint32_t capOffset, Device* inner, Host* host);

    // Delivers vector v when MSI-X is enabled. False when MSI-X is off (the caller then uses
    // MSI or the line).
    bool Raise(uint32_t v);
    // The pending bits of vectors 32 * word to 32 * word + 31 (0 beyond the table).
    uint32_t Pending(uint32_t word);

    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;
    // A BAR without the table or the pending bits is the model's alone.
    Device* MemTarget(int bar) override {
        return bar != tableBar_ && bar != pbaBar_ ? inner_->MemTarget(bar) : this;
    }
    uint32_t IoRead(int bar, uint32_t offset, unsigned width) override {
        return inner_->IoRead(bar, offset, width);
    }
    void IoWrite(int bar, uint32_t offset, unsigned width, uint32_t value) override {
        inner_->IoWrite(bar, offset, width, value);
    }
    // Configuration reaches the model through the machine directly; a cleared function mask
    // is noticed here so pending messages go out.
    void ConfigWritten(uint32_t offset, unsigned width, uint32_t value) override;
    // The faults of the delivery itself (kIgnoredMaskFault) stay here; the others are the
    // model's.
    static bool TakesFault(const std::string& spec) { return spec == kIgnoredMaskFault; }
    bool InjectFault(const std::string& spec, std::string* error) override {
        if (!TakesFault(spec)) return inner_->InjectFault(spec, error);
        std::lock_guard<std::mutex> lock(mutex_);
        ignoreMask_ = true;
        return true;
    }

  private:
    // A read of a BAR that holds the table or the pending bits.
    uint32_t TableRead(int bar, uint64_t offset, unsigned width);
    bool Enabled() const;
    bool FunctionMasked() const;
    void Send(uint32_t v);
    void Flush();  // sends every pending, unmasked vector

    ConfigSpace& config_;
    uint32_t cap_;
    Device* inner_;
    Host* host_;
    unsigned size_;
    int tableBar_, pbaBar_;
    uint64_t tableOffset_, pbaOffset_;
    std::vector<uint32_t> table_;  // 4 dwords per vector
    std::vector<uint32_t> pending_;
    bool ignoreMask_ = false;
    // Models raise vectors from their own threads; never held while calling into the model.
    std::mutex mutex_;
};

}  // namespace sim
