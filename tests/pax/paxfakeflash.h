// A small fixture for the flash engines at the opcode level: an adapter structure taken from the
// adapter table without a family, whose register slots drive the platform's bit-serial SPI
// front-end into a scripted part. The part records every command (the bytes of one chip-select
// cycle), answers the id and status commands as a test sets them, and holds a memory for reads
// and programs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pax/src/paxadapter.h"
#include "platform/sim/devices/spi.h"

namespace paxtest {

class ScriptedPart : public sim::dev::SpiTarget {
  public:
    void Select() override;
    uint8_t NextOut() override;
    void Receive(uint8_t byte) override;
    void Deselect(bool byteBoundary) override;

    std::vector<std::vector<uint8_t>> commands;  // every complete chip-select cycle
    uint8_t jedec[3] = {0xFF, 0xFF, 0xFF};       // 0x9F answer; all ones: no answer
    uint16_t id90 = 0xFFFF;                      // 0x90, 0xAB and 0x15 answers
    uint16_t idAB = 0xFFFF;
    uint16_t id15 = 0xFFFF;
    // Status reads that show busy after each write, erase or program command (UINT32_MAX:
    // busy for ever).
    uint32_t busyReads = 0;
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000, 0xFF);

    // The commands whose first byte is `opcode`.
    std::vector<std::vector<uint8_t>> With(uint8_t opcode) const;
    // The commands other than status reads.
    std::vector<std::vector<uint8_t>> WithoutStatusReads() const;

  private:
    std::vector<uint8_t> current_;
    uint32_t busyLeft_ = 0;
};

class FakeFlashAdapter {
  public:
    FakeFlashAdapter();
    ~FakeFlashAdapter();
    FakeFlashAdapter(const FakeFlashAdapter&) = delete;
    FakeFlashAdapter& operator=(const FakeFlashAdapter&) = delete;

    bool ok() const { return adapter_ != nullptr; }
    PaxAdapterHandle handle() const { return adapter_; }
    PaxAdapterStructure* adapter() const { return adapter_; }
    FlashInfo& flash() const { return adapter_->Flash; }
    PaxDispatchSlots& slots() const { return adapter_->Slots; }
    // Applies a row of the flash-part table (as the identification would) with a chip size.
    void ApplyRow(uint16_t id, uint32_t chipSize);

    ScriptedPart part;
    uint32_t hookCalls = 0;  // serial-access hooks run (begin and end)

  private:
    PaxAdapterStructure* adapter_ = nullptr;
};

}  // namespace paxtest
