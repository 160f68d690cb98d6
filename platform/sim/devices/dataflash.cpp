/*
 * Simulates the flash chip one SPI byte at a time on top of a memory file. A transaction runs from
 * Select through the byte exchanges to Deselect: reads and status answer while bytes are clocked,
 * whereas programs, erases and configuration take effect at Deselect. The bytes received so far,
 * counted from the opcode, drive both directions. Busy time is a deadline on the virtual clock,
 * and injected faults can refuse, shorten or drop an operation.
 */
#include "platform/sim/devices/dataflash.h"

#include <algorithm>
#include <limits>

#include "platform/sim/clock.h"

namespace sim::dev {

namespace {

constexpr uint8_t kStatus = 0xD7;
constexpr uint8_t kReadId = 0x9F;
constexpr uint8_t kFastRead = 0x0B;
constexpr uint8_t kRead = 0x03;
constexpr uint8_t kProgramThroughBuffer = 0x82;
constexpr uint8_t kChipErase = 0xC7;
constexpr uint8_t kConfigure = 0x3D;

constexpr std::array<uint8_t, 4> kChipEraseSequence = {0xC7, 0x94, 0x80, 0x9A};
constexpr std::array<uint8_t, 4> kConfigureSequence = {0x3D, 0x2A, 0x80, 0xA6};

constexpr uint8_t kReady = 0x80;
constexpr uint8_t kDensity = 0x1C;  // 0111 in bits 5..2
constexpr uint8_t kPowerOfTwo = 0x01;

}  // namespace

bool DataFlash::ValidSize(uint64_t size) {
    return size == uint64_t{kPages} * kLegacyPageSize || size == uint64_t{kPages} * kBinaryPageSize;
}

std::unique_ptr<DataFlash> DataFlash::Open(const std::string& path, uint64_t size,
                                           std::string* error) {
    if (!ValidSize(size)) {
        if (error) {
            // Appended piece by piece: with the precompiled header GCC 12 inlines the sum of
            // strings here and warns of an overflow that cannot happen (-Warray-bounds).
            *error = kDataFlashPartName;
            error->append(" holds ").append(std::to_string(kPages * kLegacyPageSize));
            error->append(" bytes (264-byte pages) or ");
            error->append(std::to_string(kPages * kBinaryPageSize));
            error->append(" bytes (256-byte pages), not ").append(std::to_string(size));
        }
        return nullptr;
    }
    auto memory = PersistentMemory::Open(path, size, error);
    if (!memory) return nullptr;
    return std::make_unique<DataFlash>(std::move(memory));
}

// The page size comes from the file size: 540,672 / 2048 = 264. The buffer is sized from
// pageSize_, which in turn reads memory_, so the declaration order of these members in the class
// matters.
DataFlash::DataFlash(std::unique_ptr<PersistentMemory> memory)
    : memory_(std::move(memory)),
      pageSize_(static_cast<uint32_t>(memory_->size() / kPages)),
      buffer_(pageSize_, 0xFF) {
    faults_.WatchMemory(memory_->lostFlag());
}

bool DataFlash::Busy() const {
    return Clock::NowNs() < busyUntilNs_;
}

uint8_t DataFlash::Status() const {
    return static_cast<uint8_t>((Busy() ? 0 : kReady) | kDensity |
                                (pageSize_ == kBinaryPageSize ? kPowerOfTwo : 0));
}

void DataFlash::StartBusy(uint32_t us) {
    // A deadline at the maximum is never reached, so the part stays busy. The product needs 64
    // bits: a chip erase is 7,000,000 us, and 7,000,000,000 ns overflows 32.
    busyUntilNs_ = faults_.stuckBusy() ? std::numeric_limits<uint64_t>::max()
                                       : Clock::NowNs() + uint64_t{us} * 1000;
}

uint32_t DataFlash::AddressField() const {
    return (uint32_t{cmd_[1]} << 16) | (uint32_t{cmd_[2]} << 8) | cmd_[3];
}

// With 256-byte pages an address is already a linear offset. With 264-byte pages 0x000A05 is page
// 5, byte 5, so offset 5 * 264 + 5 = 1325. Out-of-range pages and bytes wrap, which keeps the
// result inside the array.
uint32_t DataFlash::Offset(uint32_t address) const {
    if (pageSize_ == kBinaryPageSize) return address % static_cast<uint32_t>(size());
    uint32_t page = (address >> 9) % kPages;
    uint32_t byte = (address & 0x1FF) % kLegacyPageSize;
    return page * kLegacyPageSize + byte;
}

void DataFlash::Select() {
    selected_ = true;
    // Sampled once per selection: with power lost, the whole transaction is ignored and reads
    // 0xFF.
    ignored_ = faults_.powerLost();
    count_ = 0;
}

uint8_t DataFlash::NextOut() {
    if (!selected_ || ignored_ || count_ == 0) return 0xFF;
    switch (cmd_[0]) {
        case kStatus:
            return Status();
        case kReadId:
            // count_ holds the bytes received before this one, so the first byte after the opcode
            // (count_ 1) is kId[0]. This needs NextOut to be called before Receive for the same
            // byte.
            return count_ - 1 < kId.size() ? kId[count_ - 1] : 0xFF;
        case kRead:
        case kFastRead: {
            if (count_ < (cmd_[0] == kRead ? 4u : 5u)) return 0xFF;
            uint8_t b = data()[readOffset_];
            readOffset_ = static_cast<uint32_t>((readOffset_ + 1) % size());
            return b;
        }
        default:
            return 0xFF;
    }
}

void DataFlash::Receive(uint8_t byte) {
    if (!selected_ || ignored_) return;
    // count_ goes on past the four bytes cmd_ keeps, so Execute can tell an exact four-byte
    // sequence from a longer one.
    size_t index = count_++;
    if (index < cmd_.size()) cmd_[index] = byte;
    if (index == 0) {
        bool known = byte == kStatus || byte == kReadId || byte == kRead || byte == kFastRead ||
                     byte == kProgramThroughBuffer || byte == kChipErase || byte == kConfigure;
        // Busy is tested on the opcode alone. A refused command sets ignored_, which mutes the
        // rest of the selection and keeps Deselect from executing it.
        if (known && Busy() && byte != kStatus) {
            ++stats_.ignoredWhileBusy;
            known = false;
        }
        ignored_ = !known;
        return;
    }
    const uint8_t op = cmd_[0];
    // The third address byte completes the address, so the offset is ready before the first data
    // byte, or before the dummy byte of 0x0B.
    if (index == 3 && (op == kRead || op == kFastRead)) readOffset_ = Offset(AddressField());
    if (op == kProgramThroughBuffer) {
        if (index == 3) {
            uint32_t address = AddressField();
            bufferIndex_ = pageSize_ == kBinaryPageSize ? (address & 0xFF)
                                                        : (address & 0x1FF) % kLegacyPageSize;
        } else if (index > 3) {
            buffer_[bufferIndex_] = byte;
            // Loading wraps inside the page: with 264-byte pages, six bytes from 260 fill 260 to
            // 263, then 0 and 1. The buffer outlives the selection, so a later program writes
            // these bytes again unless they are overwritten.
            bufferIndex_ = (bufferIndex_ + 1) % pageSize_;
        }
    }
}

void DataFlash::Deselect(bool byteBoundary) {
    if (!selected_) return;
    selected_ = false;
    if (ignored_ || count_ == 0) return;
    Execute(byteBoundary);
}

void DataFlash::Execute(bool byteBoundary) {
    const uint8_t op = cmd_[0];
    auto sequence = [&](const std::array<uint8_t, 4>& expected) {
        if (byteBoundary && count_ == 4 && cmd_ == expected) return true;
        ++stats_.voided;
        return false;
    };
    // Bytes of a program or erase of `length` bytes that take effect; -1 when none runs.
    auto run = [&](uint32_t length) -> int64_t {
        // Refusal is tested first, so a refused operation never reaches BeginOperation.
        if (faults_.refuseWriteEnable()) {
            ++stats_.refused;
            return -1;
        }
        switch (faults_.BeginOperation()) {
            case PartFaults::Outcome::kLost:
                return -1;
            case PartFaults::Outcome::kPartial:
                // An interrupted operation covers the first half: 132 bytes of a 264-byte page.
                return length / 2;
            case PartFaults::Outcome::kFull:
                break;
        }
        return length;
    };
    switch (op) {
        case kProgramThroughBuffer: {
            // Three address bytes are the minimum. With no data after them the buffer is
            // programmed as it stands.
            if (!byteBoundary || count_ < 4) {
                ++stats_.voided;
                return;
            }
            // Rounds down to the page: offset 1325 / 264 = 5, so the page starts at 1320. The byte
            // part of the address only chose where loading began.
            uint32_t pageStart = Offset(AddressField()) / pageSize_ * pageSize_;
            int64_t apply = run(pageSize_);
            if (apply < 0) return;
            // With this fault the array keeps its contents, yet the program is still counted and
            // the part goes busy as usual.
            if (!faults_.programNoEffect())
                std::copy_n(buffer_.begin(), apply, memory_->data() + pageStart);
            ++stats_.programs;
            StartBusy(kPageProgramUs);
            return;
        }
        case kChipErase: {
            if (!sequence(kChipEraseSequence)) return;
            int64_t apply = run(static_cast<uint32_t>(size()));
            if (apply < 0) return;
            std::fill_n(memory_->data(), apply, uint8_t{0xFF});
            ++stats_.erases;
            StartBusy(kChipEraseUs);
            return;
        }
        case kConfigure:
            if (!sequence(kConfigureSequence)) return;
            // pageSize_ stays as it is, so addressing and status bit 0 don't change. This path
            // skips run, so refusal and power-cut faults don't apply to it.
            configured_ = true;
            StartBusy(kConfigureUs);
            return;
        default:
            return;
    }
}

}  // namespace sim::dev
