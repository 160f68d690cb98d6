#include "platform/sim/devices/spi_eeprom.h"

#include <algorithm>
#include <limits>

#include "platform/sim/clock.h"

namespace sim::dev {

namespace {

constexpr uint8_t kWriteStatus = 0x01;
constexpr uint8_t kWrite = 0x02;
constexpr uint8_t kRead = 0x03;
constexpr uint8_t kWriteDisable = 0x04;
constexpr uint8_t kReadStatus = 0x05;
constexpr uint8_t kWriteEnable = 0x06;

constexpr uint32_t K = 1024;
constexpr uint32_t ms = 1000;

std::vector<SpiEepromPart> BuildParts() {
    return {
        {"25010", 128, 16, 1, false, 3 * ms},      {"25020", 256, 16, 1, false, 3 * ms},
        {"25040", 512, 16, 1, true, 3 * ms},       {"25080", 1 * K, 32, 2, false, 3 * ms},
        {"25160", 2 * K, 32, 2, false, 3 * ms},    {"25320", 4 * K, 32, 2, false, 3 * ms},
        {"25640", 8 * K, 32, 2, false, 3 * ms},    {"25128", 16 * K, 64, 2, false, 4 * ms},
        {"25256", 32 * K, 64, 2, false, 4 * ms},   {"25512", 64 * K, 128, 2, false, 4 * ms},
        {"25m01", 128 * K, 256, 3, false, 4 * ms},
    };
}

}  // namespace

const std::vector<SpiEepromPart>& SpiEepromParts() {
    static const std::vector<SpiEepromPart> parts = BuildParts();
    return parts;
}

const SpiEepromPart* FindSpiEepromPart(const std::string& name) {
    for (const SpiEepromPart& p : SpiEepromParts())
        if (name == p.name) return &p;
    return nullptr;
}

std::unique_ptr<SpiEeprom> SpiEeprom::Open(const SpiEepromPart& part, const std::string& path,
                                           std::string* error) {
    auto memory = PersistentMemory::Open(path, part.size, error);
    if (!memory) return nullptr;
    return std::make_unique<SpiEeprom>(part, std::move(memory));
}

SpiEeprom::SpiEeprom(const SpiEepromPart& part, std::unique_ptr<PersistentMemory> memory)
    : part_(part), memory_(std::move(memory)), page_(part.pageSize) {
    faults_.WatchMemory(memory_->lostFlag());
}

bool SpiEeprom::Busy() const {
    return Clock::NowNs() < busyUntilNs_;
}

uint8_t SpiEeprom::Status() const {
    return static_cast<uint8_t>(status_ | (wel_ ? 0x02 : 0) | (Busy() ? 0x01 : 0));
}

uint32_t SpiEeprom::ProtectedBytes() const {
    switch ((status_ >> 2) & 3) {
        case 1:
            return part_.size / 4;
        case 2:
            return part_.size / 2;
        case 3:
            return part_.size;
        default:
            return 0;
    }
}

void SpiEeprom::StartBusy() {
    busyUntilNs_ = faults_.stuckBusy() ? std::numeric_limits<uint64_t>::max()
                                       : Clock::NowNs() + uint64_t{part_.writeUs} * 1000;
}

void SpiEeprom::Select() {
    selected_ = true;
    ignored_ = faults_.powerLost();
    count_ = 0;
    address_ = 0;
    addressHigh_ = 0;
    dataBytes_ = 0;
}

uint8_t SpiEeprom::NextOut() {
    if (!selected_ || ignored_ || count_ == 0) return 0xFF;
    if (opcode_ == kReadStatus) return Status();
    if (opcode_ == kRead && count_ >= 1u + part_.addressBytes) {
        uint8_t b = memory_->data()[address_];
        address_ = (address_ + 1) % part_.size;
        return b;
    }
    return 0xFF;
}

void SpiEeprom::Receive(uint8_t byte) {
    if (!selected_ || ignored_) return;
    size_t index = count_++;
    if (index == 0) {
        opcode_ = byte;
        uint8_t base = static_cast<uint8_t>(byte & ~0x08);
        if (part_.addressBit8InOpcode && (base == kRead || base == kWrite)) {
            opcode_ = base;
            addressHigh_ = (byte & 0x08) ? 1 : 0;
        }
        bool known = opcode_ == kWriteStatus || opcode_ == kWrite || opcode_ == kRead ||
                     opcode_ == kWriteDisable || opcode_ == kReadStatus || opcode_ == kWriteEnable;
        if (known && Busy() && opcode_ != kReadStatus) {
            ++stats_.ignoredWhileBusy;
            // A part the stuck-busy fault holds busy for good cannot be waited for: what a
            // driver sends once its wait ran out is no broken rule.
            if (busyUntilNs_ != std::numeric_limits<uint64_t>::max())
                Violated("eeprom: a command while busy");
            known = false;
        }
        ignored_ = !known;
        return;
    }
    if (opcode_ == kWriteStatus) {
        if (index == 1) statusByte_[0] = byte;
        return;
    }
    if (opcode_ != kRead && opcode_ != kWrite) return;
    if (index <= part_.addressBytes) {
        address_ = (address_ << 8) | byte;
        if (index == part_.addressBytes)
            address_ = ((addressHigh_ << (8 * part_.addressBytes)) | address_) % part_.size;
        return;
    }
    if (opcode_ == kWrite) {
        uint32_t inPage =
            (address_ % part_.pageSize + static_cast<uint32_t>(dataBytes_)) % part_.pageSize;
        page_[inPage] = byte;
        ++dataBytes_;
    }
}

void SpiEeprom::Deselect(bool byteBoundary) {
    if (!selected_) return;
    selected_ = false;
    if (ignored_ || count_ == 0) return;
    auto exact = [&](size_t n) {
        if (byteBoundary && count_ == n) return true;
        ++stats_.voided;
        return false;
    };
    switch (opcode_) {
        case kWriteEnable:
            if (!exact(1)) return;
            if (faults_.refuseWriteEnable())
                welRefused_ = true;
            else
                wel_ = true;
            return;
        case kWriteDisable:
            if (exact(1)) wel_ = welRefused_ = false;
            return;
        case kWriteStatus:
            if (!exact(2)) return;
            if (!wel_) {
                NoLatch();
                return;
            }
            status_ = statusByte_[0] & 0x8C;
            wel_ = false;
            StartBusy();
            return;
        case kWrite:
            if (!byteBoundary || dataBytes_ == 0) {
                ++stats_.voided;
                return;
            }
            if (!wel_) {
                NoLatch();
                return;
            }
            Write();
            return;
        default:
            return;
    }
}

void SpiEeprom::Write() {
    const uint32_t page = part_.pageSize;
    const uint32_t base = address_ - address_ % page;
    if (ProtectedBytes() != 0 && base + page > part_.size - ProtectedBytes()) {
        ++stats_.refusedProtected;
        Violated("eeprom: a write into a protected area");
        return;
    }
    wel_ = false;
    PartFaults::Outcome outcome = faults_.BeginOperation();
    if (outcome == PartFaults::Outcome::kLost) return;
    size_t touched = std::min<size_t>(dataBytes_, page);
    size_t apply = outcome == PartFaults::Outcome::kPartial ? touched / 2 : touched;
    if (!faults_.programNoEffect()) {
        uint32_t first = address_ % page;
        for (size_t i = 0; i < apply; ++i) {
            uint32_t inPage = static_cast<uint32_t>((first + i) % page);
            memory_->data()[base + inPage] = page_[inPage];
        }
    }
    ++stats_.writes;
    StartBusy();
}

}  // namespace sim::dev
