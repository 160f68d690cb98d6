// Buffered serial flash of the DataFlash kind (the 45DB041 type: 4 Mbit, id 1F 24 00 01 00),
// a byte-level SPI target (see spi.h), as external PHYs carry it for their firmware.
//
// The array is 2048 pages of 264 bytes, or of 256 bytes once the part has been configured for
// power-of-two pages; the memory file holds the pages in order, so its size tells the mode:
// 540,672 bytes (264-byte pages, as shipped) or 524,288 bytes (256-byte pages).
//
// Commands:
//   0xD7  status; every byte clocked after it is a fresh status: bit 7 ready, bits 5..2 the
//         density code 0111, bit 0 set in power-of-two mode (bits 6 and 1 are 0)
//   0x9F  id: 1F 24 00 01 00, then 0xFF
//   0x0B  continuous read: three address bytes and one dummy byte, then data that streams on
//         across pages and wraps at the end of the array; 0x03 the same without the dummy byte
//   0x82  page program through buffer 1: three address bytes (page and byte in the buffer),
//         then data into the buffer from that byte on, wrapping inside the page; when chip
//         select rises at a byte boundary the page is erased and the whole buffer programmed
//         into it (bytes not loaded keep what the buffer held before; 0xFF at power-up)
//   0xC7 0x94 0x80 0x9A  chip erase (exactly these four bytes)
//   0x3D 0x2A 0x80 0xA6  configure power-of-two pages: non-volatile, it takes effect at the
//         next power-up, which a simulated machine never goes through; the model records it
// Addresses: power-of-two mode page << 8 | byte; 264-byte mode page << 9 | byte (byte < 264).
// There is no write enable. While busy (status bit 7 clear) only 0xD7 is accepted; unknown
// opcodes are ignored and the output floats high. Times are typical ones on the virtual clock.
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

constexpr const char* kDataFlashPartName = "atmel-45db041";

class DataFlash : public SpiTarget {
  public:
    static constexpr uint32_t kPages = 2048;
    static constexpr uint32_t kLegacyPageSize = 264;
    static constexpr uint32_t kBinaryPageSize = 256;
    static constexpr uint32_t kPageProgramUs = 17'000;
    static constexpr uint32_t kChipEraseUs = 7'000'000;
    static constexpr uint32_t kConfigureUs = 17'000;
    static constexpr std::array<uint8_t, 5> kId = {0x1F, 0x24, 0x00, 0x01, 0x00};

    // True when `size` is a size of the part's memory file (either page mode).
    static bool ValidSize(uint64_t size);
    // The part on its memory file, whose size (one of the two) gives the page mode.
    static std::unique_ptr<DataFlash> Open(const std::string& path, uint64_t size,
                                           std::string* error);
    explicit DataFlash(std::unique_ptr<PersistentMemory> memory);

    void Select() override;
    uint8_t NextOut() override;
    void Receive(uint8_t byte) override;
    void Deselect(bool byteBoundary) override;

    uint8_t Status() const;
    bool Busy() const;
    uint32_t pageSize() const { return pageSize_; }
    bool powerOfTwoConfigured() const { return configured_; }  // 0x3D sequence received
    PartFaults& faults() { return faults_; }
    const uint8_t* data() const { return memory_->data(); }
    size_t size() const { return memory_->size(); }

    struct Stats {
        uint64_t programs = 0;
        uint64_t erases = 0;
        uint64_t ignoredWhileBusy = 0;
        uint64_t refused = 0;  // program or erase refused (refuse-write-enable)
        uint64_t voided = 0;   // a write command of the wrong length or cut mid-byte
    };
    const Stats& stats() const { return stats_; }

  private:
    uint32_t Offset(uint32_t address) const;  // file offset of an address
    uint32_t AddressField() const;
    void StartBusy(uint32_t us);
    void Execute(bool byteBoundary);

    std::unique_ptr<PersistentMemory> memory_;
    PartFaults faults_;
    Stats stats_;
    uint32_t pageSize_;
    bool configured_ = false;
    uint64_t busyUntilNs_ = 0;
    std::vector<uint8_t> buffer_;

    bool selected_ = false;
    bool ignored_ = false;
    size_t count_ = 0;
    std::array<uint8_t, 4> cmd_{};
    uint32_t readOffset_ = 0;
    uint32_t bufferIndex_ = 0;
};

}  // namespace sim::dev
