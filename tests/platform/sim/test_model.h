// A tiny device model for the machine's and the driver's tests ("test-probe"), and a helper
// that writes a machine description with its memory files into a directory.
//
// BAR 0 (memory) registers:
//   0x00  reads kProbeId
//   0x04  scratch, read/write at any width
//   0x08  any write raises the function's interrupt
//   0x0C  a write of v raises MSI-X vector v
//   0x10  DMA bus address, low half    0x14  high half    0x18  length (<= 256)
//   0x1C  command: 1 copies DMA RAM into the buffer, 2 copies the buffer into DMA RAM
//   0x20  status of the last command: 1 done, 2 the range was not RAM
//   0x100..0x1FF  the buffer
// I/O BARs: offset 0 reads kProbeIoId; other offsets are a scratch dword.
// Faults: "stuck-scratch" (scratch writes are dropped); anything else is refused.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sim/device.h"

namespace testsupport {

constexpr uint32_t kProbeId = 0x50524F42;
constexpr uint32_t kProbeIoId = 0xA5A5A5A5;

class TestProbe : public sim::Device {
  public:
    explicit TestProbe(const sim::ModelContext& ctx) : ctx_(ctx) {}
    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;
    uint32_t IoRead(int bar, uint32_t offset, unsigned width) override;
    void IoWrite(int bar, uint32_t offset, unsigned width, uint32_t value) override;
    void ConfigWritten(uint32_t offset, unsigned width, uint32_t value) override;
    bool InjectFault(const std::string& spec, std::string* error) override;
    // The scratch register's dword writes may come by a plain function (counted in hotWrites).
    bool HotDwordWrite(int bar, uint64_t* offset, DwordWrite* write) override;

    uint64_t reads = 0, writes = 0, hotWrites = 0;
    std::vector<uint32_t> configWrites;  // offsets
    uint8_t buffer[256] = {};
    sim::ModelContext ctx_;

  private:
    uint32_t scratch_ = 0, ioScratch_ = 0, status_ = 0;
    uint64_t dmaAddress_ = 0;
    uint32_t dmaLength_ = 0;
    bool stuck_ = false;
};

// Registers "test-probe" (once), with an example entry and an image maker for its "nvm".
void RegisterTestProbe();

// Writes <dir>/machine.json and, for every memory of every function that has a "file" and a
// "size", a file of that size filled with 0xFF (unless it exists). False on failure.
bool WriteMachine(const std::string& dir, const nlohmann::json& description);

// A machine with a host bridge, a bridge, and a two-function probe adapter at 0000:03:00.0/1.
nlohmann::json ProbeMachine();

}  // namespace testsupport
