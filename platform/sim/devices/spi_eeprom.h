// SPI serial EEPROMs (25xxx family), a byte-level SPI target (see spi.h for the front-ends).
//
// Commands: WRSR 0x01 (one byte: BP1..BP0 in bits 3..2 protect the upper quarter, half or all
// of the array; bit 7 is stored and locks nothing, the write-protect pin being never asserted),
// WRITE 0x02, READ 0x03, WRDI 0x04, RDSR 0x05 (every byte clocked after it is a fresh status),
// WREN 0x06. The address is one, two or three bytes by size; parts of 512 bytes take address bit
// 8 in bit 3 of the READ and WRITE opcodes (0x0B, 0x0A). Addresses beyond the part wrap.
//
// WRITE and WRSR need the write-enable latch (status bit 1) and clear it. WRITE replaces whole
// bytes (no erase needed), wraps inside its page, and runs only when chip select rises at a byte
// boundary after at least one data byte and no byte of the page is protected. The write cycle
// (status bit 0) lasts the part's typical time on the virtual clock; meanwhile only RDSR is
// accepted. Unknown opcodes are ignored and the output floats high.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/persistent_memory.h"
#include "platform/sim/devices/spi.h"

namespace sim::dev {

struct SpiEepromPart {
    const char* name = "";  // "25640", ...
    uint32_t size = 0;      // bytes
    uint32_t pageSize = 0;
    uint8_t addressBytes = 0;
    bool addressBit8InOpcode = false;
    uint32_t writeUs = 0;  // WRITE and WRSR cycle
};

const std::vector<SpiEepromPart>& SpiEepromParts();
const SpiEepromPart* FindSpiEepromPart(const std::string& name);

class SpiEeprom : public SpiTarget {
  public:
    static std::unique_ptr<SpiEeprom> Open(const SpiEepromPart& part, const std::string& path,
                                           std::string* error);
    SpiEeprom(const SpiEepromPart& part, std::unique_ptr<PersistentMemory> memory);

    void Select() override;
    uint8_t NextOut() override;
    void Receive(uint8_t byte) override;
    void Deselect(bool byteBoundary) override;

    const SpiEepromPart& part() const { return part_; }
    uint8_t Status() const;
    bool Busy() const;
    PartFaults& faults() { return faults_; }
    const uint8_t* data() const { return memory_->data(); }
    size_t size() const { return memory_->size(); }

    struct Stats {
        uint64_t writes = 0;
        uint64_t ignoredWhileBusy = 0;
        uint64_t refusedNoLatch = 0;
        uint64_t refusedProtected = 0;
        uint64_t voided = 0;
    };
    const Stats& stats() const { return stats_; }
    void SetViolationSink(ViolationSink sink) { violation_ = std::move(sink); }

  private:
    void Violated(const char* what) {
        if (violation_) violation_(what);
    }
    void NoLatch() {
        ++stats_.refusedNoLatch;
        if (!welRefused_) Violated("eeprom: a write without write enable");
    }
    uint32_t ProtectedBytes() const;
    void StartBusy();
    void Write();

    const SpiEepromPart& part_;
    std::unique_ptr<PersistentMemory> memory_;
    PartFaults faults_;
    Stats stats_;
    ViolationSink violation_;

    bool wel_ = false;
    // The driver sent write enable and the refuse-write-enable fault swallowed it: the write that
    // follows is refused, but the driver broke no rule.
    bool welRefused_ = false;
    uint8_t status_ = 0;  // BP bits and bit 7
    uint64_t busyUntilNs_ = 0;

    bool selected_ = false;
    bool ignored_ = false;
    uint8_t opcode_ = 0;  // with the address bit of 512-byte parts taken out
    uint32_t address_ = 0;
    size_t count_ = 0;  // bytes received, opcode included
    std::array<uint8_t, 2> statusByte_{};
    uint32_t addressHigh_ = 0;  // address bit 8 from the opcode
    std::vector<uint8_t> page_;
    size_t dataBytes_ = 0;
};

}  // namespace sim::dev
