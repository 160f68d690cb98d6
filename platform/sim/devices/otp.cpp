#include "platform/sim/devices/otp.h"

#include <cstring>
#include <limits>

#include "platform/sim/clock.h"

namespace sim::dev {

uint64_t OtpBlock::FileSize(uint32_t words, uint32_t wordsPerLock) {
    if (words == 0 || words > 0xFFFF || wordsPerLock == 0 || words % wordsPerLock != 0) return 0;
    return uint64_t{words} * otp::kBytesPerWord + words / wordsPerLock;
}

std::unique_ptr<OtpBlock> OtpBlock::Open(const std::string& path, uint32_t words,
                                         uint32_t wordsPerLock, std::string* error) {
    uint64_t size = FileSize(words, wordsPerLock);
    if (size == 0) {
        if (error)
            *error = "bad OTP geometry: " + std::to_string(words) + " words, " +
                     std::to_string(wordsPerLock) +
                     " words per lock bit (words 1..65535, a multiple of the words per lock bit)";
        return nullptr;
    }
    auto memory = PersistentMemory::Open(path, size, error);
    if (!memory) return nullptr;
    return std::make_unique<OtpBlock>(std::move(memory), words, wordsPerLock);
}

OtpBlock::OtpBlock(std::unique_ptr<PersistentMemory> memory, uint32_t words, uint32_t wordsPerLock)
    : memory_(std::move(memory)), words_(words), wordsPerLock_(wordsPerLock) {
    partFaults_.WatchMemory(memory_->lostFlag());
}

uint32_t OtpBlock::Word(uint32_t index) const {
    uint32_t v = 0;
    std::memcpy(&v, memory_->data() + uint64_t{index} * otp::kBytesPerWord, sizeof(v));
    return v;
}

bool OtpBlock::Locked(uint32_t block) const {
    return memory_->data()[uint64_t{words_} * otp::kBytesPerWord + block] & 1;
}

uint32_t OtpBlock::Info() const {
    return words_ | wordsPerLock_ << 16 | otp::kBytesPerWord << 24;
}

bool OtpBlock::Busy() const {
    return faults_.busy || Clock::NowNs() < busyUntilNs_;
}

uint32_t OtpBlock::ReadControl() {
    const bool busy = Busy();
    if (!busy && pending_) {
        data_ = pendingData_;
        pending_ = false;
    }
    return fields_ | (error_ ? otp::kError : 0) | (busy ? otp::kStart : 0);
}

uint32_t OtpBlock::ReadData() {
    ReadControl();
    return data_;
}

void OtpBlock::WriteData(uint32_t value) {
    ReadControl();
    data_ = value;
}

void OtpBlock::WriteControl(uint32_t value) {
    fields_ = value & (otp::kAddressMask | otp::kOpMask);
    if (!(value & otp::kStart)) return;
    ReadControl();
    if (Busy()) {
        ++stats_.ignored;
        return;
    }
    Run((value & otp::kOpMask) >> otp::kOpShift, value & otp::kAddressMask);
    if (error_) ++stats_.errors;
}

void OtpBlock::Run(uint32_t op, uint32_t address) {
    const uint64_t now = Clock::NowNs();
    error_ = faults_.refuse;
    if (error_) return;
    const bool wordOp = op == otp::kOpRead || op == otp::kOpProgram;
    if (address >= (wordOp ? words_ : lockBlocks())) {
        error_ = true;
        return;
    }
    switch (op) {
        case otp::kOpRead:
        case otp::kOpReadLock:
            pendingData_ = partFaults_.powerLost() ? 0xFFFFFFFFu
                           : op == otp::kOpRead    ? Word(address)
                                                   : (Locked(address) ? 1u : 0u);
            pending_ = true;
            busyUntilNs_ = now + otp::kReadNs;
            return;
        case otp::kOpProgram:
        case otp::kOpLock: {
            if (op == otp::kOpProgram && Locked(address / wordsPerLock_)) {
                error_ = true;
                return;
            }
            PartFaults::Outcome outcome = partFaults_.BeginOperation();
            busyUntilNs_ = partFaults_.stuckBusy()
                               ? std::numeric_limits<uint64_t>::max()
                               : now + (op == otp::kOpLock ? lockNs_ : programNs_);
            if (outcome == PartFaults::Outcome::kLost || partFaults_.programNoEffect()) return;
            if (op == otp::kOpLock) {
                if (outcome == PartFaults::Outcome::kFull)
                    memory_->data()[uint64_t{words_} * otp::kBytesPerWord + address] |= 1;
                ++stats_.locks;
                return;
            }
            uint32_t bits = outcome == PartFaults::Outcome::kPartial ? data_ & 0xFFFF : data_;
            uint32_t w = Word(address) | bits;
            std::memcpy(memory_->data() + uint64_t{address} * otp::kBytesPerWord, &w, sizeof(w));
            ++stats_.programs;
            return;
        }
        default:
            return;
    }
}

}  // namespace sim::dev
