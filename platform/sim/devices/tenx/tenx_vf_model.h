// Model "tenx-vf": a virtual function of a 10 GbE controller, a PCI function of its own whose
// BAR0 (16 KiB) holds the VF's registers. Its mailbox with the physical function lives in the
// PF's model (machine.json "params": {"pf": "<PF location>", "vf": n}, or "vf_index": n as
// the machine's SR-IOV creates it), which the VF finds as its
// sibling function through the machine; both sides see the same message buffer and the same
// lock, request, acknowledgement and reset bits.
//
// Registers: 0x0000 control (bit 26 resets the function: the PF sees a function-level-reset
// event for the VF, the VF's mailbox shows reset-in-progress for 10 ms and reset-done after it),
// 0x0008 status, 0x0010 link status (the PF's), 0x02FC mailbox control, 0x0200-0x023C the
// message buffer; every other register is stored as written. Not modelled: the VF's rings and
// interrupts, a VF whose PF is absent (its mailbox reads 0 and takes no writes).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/sim/device.h"
#include "platform/sim/devices/model_lock.h"

namespace sim::dev::tenx {

class TenxController;

constexpr uint32_t kVfBarSize = 16 * 1024;

class TenxVirtualFunction : public Device {
  public:
    static std::unique_ptr<TenxVirtualFunction> Create(const ModelContext& ctx, std::string* error);
    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;

    uint32_t vf() const { return vf_; }
    uint32_t RegisterValue(uint32_t offset);

  private:
    TenxController* Pf();

    ModelLock mutex_;
    Host* host_ = nullptr;
    std::string pfLocation_;
    uint32_t vf_ = 0;
    std::unordered_map<uint32_t, uint32_t> plain_;
};

ModelInfo TenxVfModel();

}  // namespace sim::dev::tenx
