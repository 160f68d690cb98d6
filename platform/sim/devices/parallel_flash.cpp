#include "platform/sim/devices/parallel_flash.h"

#include <algorithm>
#include <limits>

#include "platform/sim/clock.h"

namespace sim::dev {

namespace {

constexpr uint32_t K = 1024;
constexpr uint32_t ms = 1000;
constexpr uint32_t s = 1000 * 1000;

bool At(uint32_t offset, uint32_t address) {
    return (offset & 0x7FFF) == address;
}

ParallelFlashPart ProgramVerify(const char* name, uint16_t id, uint32_t size) {
    return {name, id, size, ParallelScheme::kProgramVerify, 0, 0, 10, 0, 10 * ms};
}

ParallelFlashPart JedecByte(const char* name, uint16_t id, uint32_t size) {
    bool sst = (id >> 8) == 0xBF;
    return {name,
            id,
            size,
            ParallelScheme::kJedecByte,
            0,
            sst ? 4 * K : 0,
            sst ? 14u : 20u,
            sst ? 18 * ms : 0,
            sst ? 70 * ms : 1 * s};
}

ParallelFlashPart JedecPage(const char* name, uint16_t id, uint32_t size, uint32_t page) {
    return {name, id, size, ParallelScheme::kJedecPage, page, 0, 5 * ms, 0, 20 * ms};
}

std::vector<ParallelFlashPart> BuildParts() {
    return {
        ProgramVerify("parallel-012a", 0x012A, 256 * K),
        ProgramVerify("parallel-2002", 0x2002, 64 * K),
        ProgramVerify("parallel-31b4", 0x31B4, 128 * K),
        ProgramVerify("parallel-31b8", 0x31B8, 64 * K),
        ProgramVerify("parallel-31b9", 0x31B9, 32 * K),
        ProgramVerify("parallel-31bd", 0x31BD, 256 * K),
        ProgramVerify("parallel-89b4", 0x89B4, 128 * K),
        ProgramVerify("parallel-89bd", 0x89BD, 256 * K),
        JedecByte("parallel-1f03", 0x1F03, 64 * K),
        JedecByte("parallel-1f05", 0x1F05, 128 * K),
        JedecByte("parallel-1f07", 0x1F07, 256 * K),
        JedecByte("parallel-1f13", 0x1F13, 512 * K),
        JedecByte("parallel-1f17", 0x1F17, 128 * K),
        JedecByte("parallel-1f3d", 0x1F3D, 64 * K),
        JedecByte("parallel-2027", 0x2027, 64 * K),
        JedecByte("parallel-bfb4", 0xBFB4, 64 * K),
        JedecByte("parallel-bfd4", 0xBFD4, 64 * K),
        JedecByte("parallel-bfd5", 0xBFD5, 128 * K),
        JedecByte("parallel-bfd6", 0xBFD6, 256 * K),
        JedecByte("parallel-bfd7", 0xBFD7, 512 * K),
        JedecPage("parallel-1f35", 0x1F35, 128 * K, 128),
        JedecPage("parallel-1fba", 0x1FBA, 256 * K, 256),
        JedecPage("parallel-1fdc", 0x1FDC, 32 * K, 64),
        JedecPage("parallel-bf3d", 0xBF3D, 64 * K, 128),
    };
}

}  // namespace

const std::vector<ParallelFlashPart>& ParallelFlashParts() {
    static const std::vector<ParallelFlashPart> parts = BuildParts();
    return parts;
}

const ParallelFlashPart* FindParallelFlashPart(const std::string& name) {
    for (const ParallelFlashPart& p : ParallelFlashParts())
        if (name == p.name) return &p;
    return nullptr;
}

std::unique_ptr<ParallelFlash> ParallelFlash::Open(const ParallelFlashPart& part,
                                                   const std::string& path, std::string* error) {
    auto memory = PersistentMemory::Open(path, part.size, error);
    if (!memory) return nullptr;
    return std::make_unique<ParallelFlash>(part, std::move(memory));
}

ParallelFlash::ParallelFlash(const ParallelFlashPart& part,
                             std::unique_ptr<PersistentMemory> memory)
    : part_(part),
      memory_(std::move(memory)),
      page_(part.pageSize ? part.pageSize : 1, 0xFF),
      loaded_(part.pageSize ? part.pageSize : 1, false) {
    faults_.WatchMemory(memory_->lostFlag());
}

bool ParallelFlash::Busy() const {
    uint64_t now = Clock::NowNs();
    // A page whose load window has closed is being written, even before the next access.
    if (state_ == State::kPageLoad && pageBase_ != std::numeric_limits<uint32_t>::max() &&
        now - lastLoadNs_ > kPageLoadWindowNs)
        return faults_.stuckBusy() ||
               now < lastLoadNs_ + kPageLoadWindowNs + uint64_t{part_.programUs} * 1000;
    return now < busyUntilNs_;
}

void ParallelFlash::StartBusy(uint64_t startNs, uint32_t us, uint8_t dq7) {
    busyUntilNs_ =
        faults_.stuckBusy() ? std::numeric_limits<uint64_t>::max() : startNs + uint64_t{us} * 1000;
    busyDq7_ = dq7;
}

bool ParallelFlash::RefuseSequence() {
    if (!faults_.refuseWriteEnable()) return false;
    ++stats_.refused;
    state_ = State::kRead;
    return true;
}

void ParallelFlash::ProgramByte(uint32_t offset, uint8_t value) {
    PartFaults::Outcome outcome = faults_.BeginOperation();
    if (outcome == PartFaults::Outcome::kLost) return;
    // A cut program has reached the low half of the bits only.
    uint8_t mask = outcome == PartFaults::Outcome::kPartial ? uint8_t{0xF0} : uint8_t{0x00};
    if (!faults_.programNoEffect()) memory_->data()[offset] &= static_cast<uint8_t>(value | mask);
    ++stats_.programs;
}

void ParallelFlash::EraseRange(uint32_t start, uint32_t length, uint32_t us) {
    PartFaults::Outcome outcome = faults_.BeginOperation();
    if (outcome == PartFaults::Outcome::kLost) return;
    uint32_t n = outcome == PartFaults::Outcome::kPartial ? length / 2 : length;
    std::fill_n(memory_->data() + start, n, uint8_t{0xFF});
    ++stats_.erases;
    if (part_.scheme != ParallelScheme::kProgramVerify) StartBusy(Clock::NowNs(), us, 0x00);
}

void ParallelFlash::CommitPage(uint64_t startNs) {
    state_ = State::kRead;
    if (pageBase_ == std::numeric_limits<uint32_t>::max()) return;  // nothing was loaded
    PartFaults::Outcome outcome = faults_.BeginOperation();
    if (outcome == PartFaults::Outcome::kLost) return;
    uint32_t n = outcome == PartFaults::Outcome::kPartial ? part_.pageSize / 2 : part_.pageSize;
    uint8_t last = 0xFF;
    for (uint32_t i = 0; i < part_.pageSize; ++i)
        if (loaded_[i]) last = page_[i];
    if (!faults_.programNoEffect())
        for (uint32_t i = 0; i < n; ++i)
            memory_->data()[pageBase_ + i] = loaded_[i] ? page_[i] : uint8_t{0xFF};
    ++stats_.programs;
    StartBusy(startNs, part_.programUs, static_cast<uint8_t>(~last & 0x80));
}

void ParallelFlash::SettlePageLoad(bool readNow) {
    if (state_ != State::kPageLoad) return;
    uint64_t now = Clock::NowNs();
    if (now - lastLoadNs_ > kPageLoadWindowNs)
        CommitPage(lastLoadNs_ + kPageLoadWindowNs);
    else if (readNow)
        CommitPage(now);
}

uint8_t ParallelFlash::Read(uint32_t offset) {
    if (faults_.powerLost()) return 0xFF;
    offset %= static_cast<uint32_t>(size());
    SettlePageLoad(true);
    if (Busy()) {
        toggle_ = !toggle_;
        return static_cast<uint8_t>(busyDq7_ | (toggle_ ? 0x40 : 0x00));
    }
    switch (state_) {
        case State::kAutoselect:
        case State::kReadId:
            if (offset & 2) return 0x00;
            return static_cast<uint8_t>((offset & 1) ? part_.id : part_.id >> 8);
        case State::kEraseVerify:
        case State::kProgramVerify:
            return memory_->data()[latched_];
        default:
            return memory_->data()[offset];
    }
}

void ParallelFlash::Write(uint32_t offset, uint8_t value) {
    if (faults_.powerLost()) return;
    offset %= static_cast<uint32_t>(size());
    if (part_.scheme == ParallelScheme::kProgramVerify) {
        WriteProgramVerify(offset, value);
        return;
    }
    SettlePageLoad(false);
    if (Busy()) {
        ++stats_.ignoredWhileBusy;
        return;
    }
    WriteJedec(offset, value);
}

void ParallelFlash::WriteJedec(uint32_t offset, uint8_t value) {
    switch (state_) {
        case State::kProgramArm:
            ProgramByte(offset, value);
            StartBusy(Clock::NowNs(), part_.programUs, static_cast<uint8_t>(~value & 0x80));
            state_ = State::kRead;
            return;
        case State::kPageLoad: {
            uint32_t base = offset - offset % part_.pageSize;
            if (pageBase_ == std::numeric_limits<uint32_t>::max()) pageBase_ = base;
            if (base != pageBase_) return;  // outside the page being loaded
            page_[offset % part_.pageSize] = value;
            loaded_[offset % part_.pageSize] = true;
            lastLoadNs_ = Clock::NowNs();
            return;
        }
        case State::kUnlock1:
            state_ = At(offset, 0x2AAA) && value == 0x55 ? State::kUnlock2 : State::kRead;
            return;
        case State::kUnlock2:
            state_ = State::kRead;
            if (!At(offset, 0x5555)) return;
            switch (value) {
                case 0x90:
                    state_ = State::kAutoselect;
                    return;
                case 0xA0:
                    if (RefuseSequence()) return;
                    if (part_.scheme == ParallelScheme::kJedecPage) {
                        // The first byte written opens the page.
                        state_ = State::kPageLoad;
                        pageBase_ = std::numeric_limits<uint32_t>::max();
                        std::fill(loaded_.begin(), loaded_.end(), false);
                        std::fill(page_.begin(), page_.end(), 0xFF);
                        lastLoadNs_ = Clock::NowNs();
                    } else {
                        state_ = State::kProgramArm;
                    }
                    return;
                case 0x80:
                    if (!RefuseSequence()) state_ = State::kEraseSetup;
                    return;
                default:
                    return;
            }
        case State::kEraseSetup:
            state_ = At(offset, 0x5555) && value == 0xAA ? State::kErase1 : State::kRead;
            return;
        case State::kErase1:
            state_ = At(offset, 0x2AAA) && value == 0x55 ? State::kErase2 : State::kRead;
            return;
        case State::kErase2:
            state_ = State::kRead;
            if (value == 0x10 && At(offset, 0x5555)) {
                EraseRange(0, static_cast<uint32_t>(size()), part_.chipEraseUs);
            } else if (value == 0x30 && part_.sectorSize != 0) {
                uint32_t start = offset - offset % part_.sectorSize;
                EraseRange(start, part_.sectorSize, part_.sectorEraseUs);
            }
            return;
        default:
            // Reading (array or autoselect): an unlock cycle or a reset.
            if (At(offset, 0x5555) && value == 0xAA)
                state_ = State::kUnlock1;
            else if (value == 0xF0)
                state_ = State::kRead;
            return;
    }
}

void ParallelFlash::EndPulse() {
    uint64_t lasted = Clock::NowNs() - pulseStartNs_;
    if (state_ == State::kErasing) {
        if (faults_.stuckBusy() || lasted < uint64_t{part_.chipEraseUs} * 1000)
            ++stats_.shortPulses;
        else
            EraseRange(0, static_cast<uint32_t>(size()), 0);
    } else if (state_ == State::kProgramming) {
        if (faults_.stuckBusy() || lasted < uint64_t{part_.programUs} * 1000)
            ++stats_.shortPulses;
        else
            ProgramByte(latched_, latchedData_);
    }
    state_ = State::kRead;
}

void ParallelFlash::WriteProgramVerify(uint32_t offset, uint8_t value) {
    switch (state_) {
        case State::kProgramSetup:
            latched_ = offset;
            latchedData_ = value;
            pulseStartNs_ = Clock::NowNs();
            state_ = State::kProgramming;
            return;
        case State::kEraseSetupPv:
            if (value == 0x20) {
                pulseStartNs_ = Clock::NowNs();
                state_ = State::kErasing;
            } else {
                state_ = State::kRead;
            }
            return;
        case State::kErasing:
        case State::kProgramming:
            EndPulse();
            break;
        default:
            break;
    }
    switch (value) {
        case 0x90:
            state_ = State::kReadId;
            return;
        case 0x20:
            if (!RefuseSequence()) state_ = State::kEraseSetupPv;
            return;
        case 0x40:
            if (!RefuseSequence()) state_ = State::kProgramSetup;
            return;
        case 0xA0:
        case 0xC0:
            latched_ = value == 0xA0 ? offset : latched_;
            state_ = value == 0xA0 ? State::kEraseVerify : State::kProgramVerify;
            return;
        default:
            state_ = State::kRead;
            return;
    }
}

}  // namespace sim::dev
