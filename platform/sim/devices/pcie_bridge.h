// Model "pcie-bridge": the virtual PCI-to-PCI bridge of a PCI Express root or switch downstream
// port, with the hot-plug slot behind it. The machine builds the bridge's configuration space
// from machine.json (header_type 1, "bridge" bus numbers, a "pcie" capability whose "slot_cap"
// makes the slot); this model gives the slot registers of that capability their behaviour:
//
// Slot capabilities (capability + 0x14): as machine.json gives them; they decide which parts of
// the slot exist: bit 0 attention button, 1 power controller, 3 attention indicator, 4 power
// indicator, 6 hot-plug capable, 17 electromechanical interlock, 18 no command completed
// support, bits 31..19 the physical slot number.
//
// Slot control (capability + 0x18):
//   bits 7..6 attention indicator, 9..8 power indicator: read 00 when the indicator is absent
//   bit 10 power controller control (1 = power off): reads 0 when there is no power controller
//   bit 11 electromechanical interlock control: writing 1 toggles the interlock (slot status
//          bit 7) when there is one; always reads 0
//   every other bit as written. Every configuration write that reaches the slot control
//   register is one command: on a hot-plug capable slot with command completed support, command
//   completed (slot status bit 4) sets 1 ms later (a command written before the last one
//   completed still completes, 1 ms after the newest; counted).
// Slot status (capability + 0x1A): bits 0 attention button pressed, 1 power fault detected,
//   3 presence detect changed, 4 command completed and 8 data link layer state changed are
//   write-1-to-clear; 6 presence detect state (the card, params "card_present", default true)
//   and 7 electromechanical interlock status are read-only. Writing the whole block back with
//   the status bits as read therefore clears the bits that were set.
//
// machine.json: params {"card_present": true | false}; no memories. Faults and events (faults.h)
// on "slot": interface-busy (commands never complete), refuse-command (slot control writes are
// ignored), attention-button (needs the button), card-removed, card-inserted, power-fault (needs
// the power controller). A bridge without a slot takes none of them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sim/device.h"
#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/model_lock.h"

namespace sim::dev {

namespace slot {
constexpr uint32_t kCapAttentionButton = 1u << 0;
constexpr uint32_t kCapPowerController = 1u << 1;
constexpr uint32_t kCapAttentionIndicator = 1u << 3;
constexpr uint32_t kCapPowerIndicator = 1u << 4;
constexpr uint32_t kCapHotPlug = 1u << 6;
constexpr uint32_t kCapInterlock = 1u << 17;
constexpr uint32_t kCapNoCommandCompleted = 1u << 18;

constexpr uint16_t kCtlAttentionIndicator = 3u << 6;
constexpr uint16_t kCtlPowerIndicator = 3u << 8;
constexpr uint16_t kCtlPowerOff = 1u << 10;
constexpr uint16_t kCtlInterlock = 1u << 11;

constexpr uint16_t kStAttentionButton = 1u << 0;
constexpr uint16_t kStPowerFault = 1u << 1;
constexpr uint16_t kStPresenceChanged = 1u << 3;
constexpr uint16_t kStCommandCompleted = 1u << 4;
constexpr uint16_t kStPresence = 1u << 6;
constexpr uint16_t kStInterlock = 1u << 7;

constexpr uint64_t kCommandNs = 1'000'000;
}  // namespace slot

class PcieBridge : public Device {
  public:
    static std::unique_ptr<PcieBridge> Create(const ModelContext& ctx, std::string* error);

    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;
    void ConfigWritten(uint32_t offset, unsigned width, uint32_t value) override;
    bool ConfigRead(uint32_t offset, unsigned width, uint32_t* value) override;
    bool InjectFault(const std::string& spec, std::string* error) override;

    bool hasSlot() const { return cap_ != 0; }
    bool powered() const;  // the slot's power is on
    uint64_t commands() const { return commands_; }
    uint64_t commandsBeforeCompletion() const { return early_; }

  private:
    PcieBridge() = default;
    bool ApplyFault(const std::string& spec, std::string* error);
    uint32_t SlotCap() const;
    uint16_t SlotStatus() const;
    void SetStatus(uint16_t set, uint16_t clear);
    void Settle();

    ModelLock lock_;
    ConfigSpace* config_ = nullptr;
    uint32_t cap_ = 0;      // offset of the PCI Express capability when it has a slot
    uint16_t control_ = 0;  // slot control as last accepted
    InterfaceFaults faults_;
    bool pending_ = false;
    uint64_t completeAtNs_ = 0;
    uint64_t commands_ = 0;
    uint64_t early_ = 0;
};

// The registry entry of "pcie-bridge" (no example function, no images).
ModelInfo PcieBridgeModel();

}  // namespace sim::dev
