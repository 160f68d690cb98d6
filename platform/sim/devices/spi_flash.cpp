#include "platform/sim/devices/spi_flash.h"

#include <algorithm>
#include <limits>

#include "platform/sim/clock.h"

namespace sim::dev {

namespace {

constexpr uint8_t kWriteStatus = 0x01;
constexpr uint8_t kPageProgram = 0x02;
constexpr uint8_t kRead = 0x03;
constexpr uint8_t kWriteDisable = 0x04;
constexpr uint8_t kReadStatus = 0x05;
constexpr uint8_t kWriteEnable = 0x06;
constexpr uint8_t kFastRead = 0x0B;
constexpr uint8_t kReadId15 = 0x15;
constexpr uint8_t kEnableWriteStatus = 0x50;
constexpr uint8_t kReadIdRems = 0x90;
constexpr uint8_t kReadJedecId = 0x9F;
constexpr uint8_t kReadSignature = 0xAB;
constexpr uint8_t kAutoIncrementWord = 0xAD;
constexpr uint8_t kAutoIncrementByte = 0xAF;

constexpr uint8_t kStatusBusy = 0x01;
constexpr uint8_t kStatusWel = 0x02;
constexpr uint8_t kStatusAai = 0x40;
constexpr uint8_t kStatusBit7 = 0x80;

uint8_t AutoIncrementOpcode(SpiProgramScheme s) {
    return s == SpiProgramScheme::kSstWord ? kAutoIncrementWord : kAutoIncrementByte;
}

}  // namespace

std::unique_ptr<SpiFlash> SpiFlash::Open(const SpiFlashPart& part, const std::string& path,
                                         std::string* error) {
    auto memory = PersistentMemory::Open(path, part.size, error);
    if (!memory) return nullptr;
    return std::make_unique<SpiFlash>(part, std::move(memory));
}

SpiFlash::SpiFlash(const SpiFlashPart& part, std::unique_ptr<PersistentMemory> memory)
    : part_(part), memory_(std::move(memory)), page_(part.pageSize ? part.pageSize : 1, 0xFF) {
    if (size() > 1 && (size() & (size() - 1)) == 0) addressMask_ = size() - 1;
    faults_.WatchMemory(memory_->lostFlag());
    if (part_.protect == SpiProtectScheme::kGlobal) {
        globalProtected_ = (part_.powerUpStatus & 0x3C) != 0;
        status_ = part_.powerUpStatus & kStatusBit7;
    } else if (part_.protect == SpiProtectScheme::kTop) {
        status_ = part_.powerUpStatus &
                  static_cast<uint8_t>((((1u << part_.bpBits) - 1) << 2) | kStatusBit7);
    }
}

inline uint64_t SpiFlash::Now() const {
    return actAtNs_ != 0 ? actAtNs_ : Clock::NowNs();
}

uint8_t SpiFlash::Status() const {
    uint8_t s = status_;
    if (part_.protect == SpiProtectScheme::kGlobal) s |= globalProtected_ ? 0x0C : 0x00;
    if (Busy()) s |= kStatusBusy;
    if (wel_) s |= kStatusWel;
    if (aai_) s |= kStatusAai;
    return s;
}

inline void SpiFlash::StartBusy(uint32_t us) {
    busyUntilNs_ =
        faults_.stuckBusy() ? std::numeric_limits<uint64_t>::max() : Now() + uint64_t{us} * 1000;
}

inline uint32_t SpiFlash::Wrap(uint64_t address) const {
    return addressMask_ != 0 ? static_cast<uint32_t>(address & addressMask_)
                             : static_cast<uint32_t>(address % size());
}

inline uint32_t SpiFlash::Address() const {
    return Wrap((uint32_t{cmd_[1]} << 16) | (uint32_t{cmd_[2]} << 8) | cmd_[3]);
}

const SpiEraseOp* SpiFlash::EraseOp(uint8_t opcode) const {
    for (const SpiEraseOp& op : part_.erases)
        if (op.opcode != 0 && op.opcode == opcode) return &op;
    return nullptr;
}

inline uint32_t SpiFlash::ProtectedBytes() const {
    uint32_t total = static_cast<uint32_t>(size());
    switch (part_.protect) {
        case SpiProtectScheme::kNone:
            return 0;
        case SpiProtectScheme::kGlobal:
            return globalProtected_ ? total : 0;
        case SpiProtectScheme::kTop:
            break;
    }
    uint32_t max = (1u << part_.bpBits) - 1;
    uint32_t bp = (status_ >> 2) & max;
    if (bp == 0) return 0;
    if (bp == max) return total;
    uint64_t unit = part_.bpBits <= 2 ? total / 4 : 0x10000;
    uint64_t bytes = unit << (bp - 1);
    return bytes >= total ? total : static_cast<uint32_t>(bytes);
}

inline bool SpiFlash::Protected(uint32_t start, uint32_t length) const {
    uint32_t bytes = ProtectedBytes();
    if (bytes == 0 || length == 0) return false;
    uint64_t end = uint64_t{start} + length;
    return end > size() - bytes;
}

// Small helpers of the commands are inline: a pass sends millions of commands.
inline bool SpiFlash::TakesCommand(uint8_t opcode) {
    if (Busy() && opcode != kReadStatus) {
        ++stats_.ignoredWhileBusy;
        // A part the stuck-busy fault holds busy for good cannot be waited for: what a driver
        // sends once its wait ran out is no broken rule.
        if (busyUntilNs_ != std::numeric_limits<uint64_t>::max())
            Violated("flash: a command while busy");
        return false;
    }
    return !aai_ || opcode == kReadStatus || opcode == kWriteDisable ||
           opcode == AutoIncrementOpcode(part_.program);
}

void SpiFlash::Select() {
    selected_ = true;
    ignored_ = faults_.powerLost();
    count_ = 0;
}

uint8_t SpiFlash::NextOut() {
    if (!selected_ || ignored_ || count_ == 0) return 0xFF;
    const uint8_t op = cmd_[0];
    switch (op) {
        case kReadStatus:
            return Status();
        case kRead:
        case kFastRead: {
            if (count_ < (op == kRead ? 4u : 5u)) return 0xFF;
            uint8_t b = data()[readAddress_];
            readAddress_ = Wrap(uint64_t{readAddress_} + 1);
            return b;
        }
        case kReadJedecId:
            return static_cast<uint8_t>(part_.jedecId >> (8 * (2 - (count_ - 1) % 3)));
        case kReadIdRems:
        case kReadSignature: {
            if (count_ < 4) return 0xFF;
            if (op == kReadSignature && part_.ab == SpiSignature::kSignature)
                return part_.signature;
            size_t i = (cmd_[3] & 1) + (count_ - 4);
            return static_cast<uint8_t>(i % 2 == 0 ? part_.rems >> 8 : part_.rems);
        }
        case kReadId15:
            return static_cast<uint8_t>((count_ - 1) % 2 == 0 ? part_.id15 >> 8 : part_.id15);
        default:
            return 0xFF;
    }
}

void SpiFlash::Receive(uint8_t byte) {
    if (!selected_ || ignored_) return;
    size_t index = count_++;
    if (index < cmd_.size()) cmd_[index] = byte;
    if (index == 0) {
        bool known = false;
        switch (byte) {
            case kReadStatus:
            case kRead:
            case kWriteEnable:
            case kWriteDisable:
            case kPageProgram:
                known = true;
                break;
            case kFastRead:
                known = part_.fastRead;
                break;
            case kWriteStatus:
                known = part_.protect != SpiProtectScheme::kNone;
                break;
            case kReadJedecId:
                known = part_.jedecId != 0;
                break;
            case kReadIdRems:
                known = part_.rems != 0;
                break;
            case kReadSignature:
                known = part_.ab != SpiSignature::kNone;
                break;
            case kReadId15:
                known = part_.id15 != 0;
                break;
            case kEnableWriteStatus:
                known = part_.ewsr;
                break;
            case kAutoIncrementWord:
            case kAutoIncrementByte:
                known = part_.program != SpiProgramScheme::kPage &&
                        byte == AutoIncrementOpcode(part_.program);
                break;
            default:
                known = EraseOp(byte) != nullptr;
                break;
        }
        ignored_ = !known || !TakesCommand(byte);
        return;
    }
    const uint8_t op = cmd_[0];
    if (index == 3 && (op == kRead || op == kFastRead)) readAddress_ = Address();
    if (op == kPageProgram && part_.program == SpiProgramScheme::kPage && index >= 3) {
        if (index == 3) {
            std::fill(page_.begin(), page_.end(), 0xFF);
            pageStart_ = Address();
        } else {
            uint32_t inPage =
                (pageStart_ % part_.pageSize + static_cast<uint32_t>(index - 4)) % part_.pageSize;
            page_[inPage] = byte;
        }
    }
}

void SpiFlash::Shift(const uint8_t* out, uint8_t* in, size_t count) {
    const uint8_t op = cmd_[0];
    // The data phase of a read: NextOut gives the next byte of the memory and Receive keeps what
    // the master sent while the command's bytes last.
    if (selected_ && !ignored_ &&
        ((op == kRead && count_ >= 4) || (op == kFastRead && count_ >= 5))) {
        const uint8_t* memory = data();
        uint32_t address = readAddress_;
        for (size_t i = 0; i < count; ++i) {
            in[i] = memory[address];
            address = Wrap(uint64_t{address} + 1);
            if (count_ + i < cmd_.size()) cmd_[count_ + i] = out[i];
        }
        readAddress_ = address;
        count_ += count;
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        in[i] = NextOut();
        Receive(out[i]);
    }
}

void SpiFlash::Deselect(bool byteBoundary) {
    if (!selected_) return;
    selected_ = false;
    // 0x50 enables only the status write that follows it at once.
    bool statusWriteEnabled = ewsrArmed_;
    ewsrArmed_ = false;
    if (ignored_ || count_ == 0) return;
    Execute(byteBoundary, statusWriteEnabled);
}

void SpiFlash::Execute(bool byteBoundary, bool statusWriteEnabled) {
    const uint8_t op = cmd_[0];
    auto exact = [&](size_t n) {
        if (byteBoundary && count_ == n) return true;
        ++stats_.voided;
        return false;
    };
    auto latched = [&]() {
        if (wel_) return true;
        NoLatch();
        return false;
    };
    switch (op) {
        case kReadStatus:
        case kRead:
        case kFastRead:
        case kReadJedecId:
        case kReadIdRems:
        case kReadSignature:
        case kReadId15:
            return;
        case kWriteEnable:
            if (!exact(1)) return;
            if (faults_.refuseWriteEnable())
                welRefused_ = true;
            else
                wel_ = true;
            return;
        case kWriteDisable:
            if (exact(1)) {
                wel_ = welRefused_ = false;
                aai_ = false;
            }
            return;
        case kEnableWriteStatus:
            if (!exact(1)) return;
            if (faults_.refuseWriteEnable())
                welRefused_ = true;
            else
                ewsrArmed_ = true;
            return;
        case kWriteStatus:
            if (!exact(2)) return;
            if (!wel_ && !statusWriteEnabled) {
                NoLatch();
                return;
            }
            WriteStatus(cmd_[1]);
            return;
        case kPageProgram:
            if (part_.program == SpiProgramScheme::kPage) {
                if (!byteBoundary || count_ < 5) {
                    ++stats_.voided;
                    return;
                }
                if (latched()) ProgramPage();
            } else if (exact(5) && latched()) {
                uint32_t address = Address();
                if (Protected(address, 1)) {
                    ++stats_.refusedProtected;
                    Violated("flash: a write into a protected area");
                    return;
                }
                ProgramBytes(address, &cmd_[4], 1);
                wel_ = false;
            }
            return;
        case kAutoIncrementWord:
        case kAutoIncrementByte:
            AutoIncrement(byteBoundary);
            return;
        default:
            if (const SpiEraseOp* e = EraseOp(op)) {
                if (exact(e->size == 0 ? 1 : 4) && latched()) Erase(*e);
            }
            return;
    }
}

void SpiFlash::ProgramBytes(uint32_t address, const uint8_t* bytes, size_t count) {
    PartFaults::Outcome outcome = faults_.BeginOperation();
    if (outcome == PartFaults::Outcome::kLost) return;
    Note(false, address % static_cast<uint32_t>(size()), static_cast<uint32_t>(count));
    size_t apply = outcome == PartFaults::Outcome::kPartial ? count / 2 : count;
    if (!faults_.programNoEffect()) {
        uint8_t* mem = memory_->data();
        for (size_t i = 0; i < apply; ++i) mem[(address + i) % size()] &= bytes[i];
    }
    ++stats_.programs;
    stats_.programmedBytes += count;
    StartBusy(part_.programUs);
}

void SpiFlash::ProgramPage() {
    const uint32_t page = part_.pageSize;
    const uint32_t first = pageStart_ % page;
    ProgramPageBytes(std::min<size_t>(count_ - 4, page),
                     [&](size_t i) { return page_[(first + i) % page]; });
}

template <typename ByteAt>
void SpiFlash::ProgramPageBytes(size_t dataBytes, ByteAt byteAt) {
    const uint32_t page = part_.pageSize;
    uint32_t base = pageStart_ - pageStart_ % page;
    uint32_t first = pageStart_ % page;
    if (Protected(base, page)) {
        ++stats_.refusedProtected;
        Violated("flash: a write into a protected area");
        return;
    }
    wel_ = false;
    PartFaults::Outcome outcome = faults_.BeginOperation();
    if (outcome == PartFaults::Outcome::kLost) return;
    Note(false, base + first, static_cast<uint32_t>(dataBytes));
    size_t apply = outcome == PartFaults::Outcome::kPartial ? dataBytes / 2 : dataBytes;
    if (!faults_.programNoEffect()) {
        // The touched span runs from the start offset, wrapping inside the page.
        uint8_t* mem = memory_->data();
        for (size_t i = 0; i < apply; ++i) {
            const uint32_t inPage = static_cast<uint32_t>((first + i) % page);
            mem[base + inPage] &= byteAt(i);
        }
    }
    ++stats_.programs;
    stats_.programmedBytes += dataBytes;
    StartBusy(part_.PageProgramUs(dataBytes));
}

// A whole command's opcode and address (as far as sent), as Receive leaves them: what Address()
// and a later look need. Whether the opcode is taken.
inline bool SpiFlash::BeginWhole(const uint8_t* tx, size_t txCount, size_t rxCount) {
    cmd_[0] = tx[0];
    if (txCount >= 4) {
        cmd_[1] = tx[1];
        cmd_[2] = tx[2];
        cmd_[3] = tx[3];
    }
    count_ = txCount + rxCount;
    selected_ = false;
    ewsrArmed_ = false;
    ignored_ = !TakesCommand(tx[0]);
    return !ignored_;
}

// Inline: a window sends one before every byte it programs.
inline void SpiFlash::WholeWriteEnable() {
    const uint8_t op = kWriteEnable;
    if (!BeginWhole(&op, 1, 0)) return;
    if (faults_.refuseWriteEnable())
        welRefused_ = true;
    else
        wel_ = true;
}

// What Select, Receive of every byte (after NextOut) and Deselect at a byte boundary do for these
// commands, in the same order: the opcode taken or ignored, then the command's effect. Each
// command its own function, so that the common case of each keeps to a few registers.
bool SpiFlash::TransferWhole(const uint8_t* tx, size_t txCount, uint8_t* rx, size_t rxCount) {
    if (txCount == 0 || faults_.powerLost()) return false;
    switch (tx[0]) {
        case kWriteEnable:
            if (txCount != 1 || rxCount != 0) return false;
            WholeWriteEnable();
            return true;
        case kPageProgram:
            if (part_.program != SpiProgramScheme::kPage || txCount < 5 ||
                txCount - 4 > part_.pageSize || rxCount != 0)
                return false;
            WholeProgram(tx, txCount);
            return true;
        case kRead:
            if (txCount != 4) return false;
            WholeRead(tx, rx, rxCount);
            return true;
        default:
            return false;
    }
}

void SpiFlash::SendWriteEnable() {
    if (faults_.powerLost()) {
        SpiTransferByBytes(*this, &kWriteEnable, 1, nullptr, 0);
        return;
    }
    WholeWriteEnable();
}

void SpiFlash::SendProgram(const uint8_t* tx, size_t txCount) {
    if (faults_.powerLost() || part_.program != SpiProgramScheme::kPage || txCount < 5 ||
        txCount - 4 > part_.pageSize) {
        SpiTransferByBytes(*this, tx, txCount, nullptr, 0);
        return;
    }
    WholeProgram(tx, txCount);
}

void SpiFlash::SendRead(const uint8_t* tx, uint8_t* rx, size_t rxCount) {
    if (faults_.powerLost()) {
        SpiTransferByBytes(*this, tx, 4, rx, rxCount);
        return;
    }
    WholeRead(tx, rx, rxCount);
}

[[gnu::noinline]] void SpiFlash::NoteNew(bool erase, uint32_t start, uint32_t length) {
    operations_.push_back({erase, start, length, 1});
}

void SpiFlash::WholeRead(const uint8_t* tx, uint8_t* rx, size_t rxCount) {
    if (!BeginWhole(tx, 4, rxCount)) {
        std::fill_n(rx, rxCount, uint8_t{0xFF});
        return;
    }
    readAddress_ = Address();
    for (size_t i = 0; i < rxCount; ++i) {
        rx[i] = data()[readAddress_];
        readAddress_ = Wrap(uint64_t{readAddress_} + 1);
    }
}

void SpiFlash::WholeProgram(const uint8_t* tx, size_t txCount) {
    if (!BeginWhole(tx, txCount, 0)) return;
    pageStart_ = Address();
    if (!wel_) {
        NoLatch();
        return;
    }
    ProgramPageBytes(txCount - 4, [tx](size_t i) { return tx[4 + i]; });
}

void SpiFlash::AutoIncrement(bool byteBoundary) {
    const bool word = part_.program == SpiProgramScheme::kSstWord;
    const size_t dataBytes = word ? 2 : 1;
    uint32_t address;
    const uint8_t* bytes;
    if (!byteBoundary || count_ != (aai_ ? 1 : 4) + dataBytes) {
        ++stats_.voided;
        return;
    }
    if (!aai_) {
        if (!wel_) {
            NoLatch();
            return;
        }
        address = Address();
        if (word) address &= ~1u;
        bytes = &cmd_[4];
    } else {
        address = aaiAddress_;
        bytes = &cmd_[1];
    }
    aai_ = true;
    aaiAddress_ = address + static_cast<uint32_t>(dataBytes);
    if (Protected(address, static_cast<uint32_t>(dataBytes))) {
        ++stats_.refusedProtected;
        Violated("flash: a write into a protected area");
    } else {
        ProgramBytes(address, bytes, dataBytes);
    }
    if (aaiAddress_ >= size()) {
        aai_ = false;
        wel_ = false;
    }
}

void SpiFlash::Erase(const SpiEraseOp& op) {
    uint32_t start = 0;
    uint32_t length = static_cast<uint32_t>(size());
    if (op.size != 0) {
        uint32_t address = Address();
        start = address - address % op.size;
        length = op.size;
    }
    if (Protected(start, length)) {
        ++stats_.refusedProtected;
        Violated("flash: a write into a protected area");
        return;
    }
    wel_ = false;
    PartFaults::Outcome outcome = faults_.BeginOperation();
    if (outcome == PartFaults::Outcome::kLost) return;
    Note(true, start, length);
    uint32_t apply = outcome == PartFaults::Outcome::kPartial ? length / 2 : length;
    std::fill_n(memory_->data() + start, apply, uint8_t{0xFF});
    ++stats_.erases;
    stats_.erasedBytes += length;
    StartBusy(op.timeUs);
}

void SpiFlash::WriteStatus(uint8_t value) {
    if (part_.protect == SpiProtectScheme::kGlobal) {
        uint8_t field = (value >> 2) & 0x0F;
        if (field == 0x0F) globalProtected_ = true;
        if (field == 0x00) globalProtected_ = false;
        status_ = value & kStatusBit7;
    } else {
        status_ = value & static_cast<uint8_t>((((1u << part_.bpBits) - 1) << 2) | kStatusBit7);
    }
    wel_ = false;
    if (part_.statusWriteUs != 0) StartBusy(part_.statusWriteUs);
}

}  // namespace sim::dev
