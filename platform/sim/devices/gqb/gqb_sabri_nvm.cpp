/*
 * Keeps a 2048-word shadow RAM in front of a two-bank flash or an OTP block, and carries commits
 * and firmware updates forward on the virtual clock. Nothing runs in the background: a start call
 * records a deadline or a phase, and later polls such as WriteDone, CommitDone and
 * FirmwareUpdateStatus perform whatever has come due. Commits and the bit-banged lines share one
 * flash part, so granted_ holds back commit steps, and a new grant needs a commit engine that is
 * idle with nothing queued. An accepted firmware update edits the shadow RAM and then goes through
 * the same commit.
 */
#include "platform/sim/devices/gqb/gqb_sabri_nvm.h"

#include <cstring>

#include "platform/sim/clock.h"
#include "platform/sim/devices/crc32.h"

namespace sim::dev {

namespace {

constexpr uint8_t kWriteEnable = 0x06;
constexpr uint8_t kPageProgram = 0x02;
constexpr uint32_t kPage = 256;
constexpr uint32_t kWindowBytes = 0x20000;
constexpr uint32_t kUpdateDone = 1u << 29;
constexpr uint32_t kUpdateRefused = 1u << 30;
constexpr uint32_t kMinFlash = 256 * 1024;
constexpr uint32_t kMaxFlash = 8 * 1024 * 1024;

uint64_t Now() {
    return Clock::NowNs();
}

// Write enable, then one command with a 24-bit address and its data.
void Send(SpiFlash& part, uint8_t opcode, uint32_t address, const uint8_t* data, size_t count) {
    // The part drops its write-enable latch after each program or erase, so every command needs
    // its own enable.
    SpiTransferBytes(part, &kWriteEnable, 1, nullptr, 0);
    // Room for the opcode, three address bytes and one page, so count must not exceed 256.
    uint8_t tx[4 + kPage];
    tx[0] = opcode;
    tx[1] = static_cast<uint8_t>(address >> 16);
    tx[2] = static_cast<uint8_t>(address >> 8);
    tx[3] = static_cast<uint8_t>(address);
    if (count != 0) std::memcpy(tx + 4, data, count);
    SpiTransferBytes(part, tx, 4 + count, nullptr, 0);
}

// Returns a pointer into part.erases, or null when no 4 KiB erase exists. Create rejects such
// parts, which is why StepCommit can use the result unchecked.
const SpiEraseOp* SectorErase(const SpiFlashPart& part) {
    for (const SpiEraseOp& op : part.erases)
        if (op.opcode != 0 && op.size == sabri::kBankBytes) return &op;
    return nullptr;
}

// An erase entry with an opcode but size 0 stands for the whole chip.
bool HasChipErase(const SpiFlashPart& part) {
    for (const SpiEraseOp& op : part.erases)
        if (op.opcode != 0 && op.size == 0) return true;
    return false;
}

// An erased byte 0xFF masks to 0xC0 and an invalidated 0x3F masks to 0, so neither counts as
// valid; 0x7F masks to 0x40 and does.
bool BankValid(const uint8_t* bank) {
    return (bank[sabri::kSignatureByte] & sabri::kSignatureMask) == sabri::kSignatureValid;
}

uint32_t Le32(const uint8_t* p) {
    // Each byte is widened before its shift, because a byte of 0x80 or more shifted left by 24
    // would not fit a signed int.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

namespace sabri {

// For example, 0x8010 gives 0x10 * 4096 = 0x10000, while 0x2000 is taken as byte offset 0x2000. On
// false, *offset is left untouched.
bool DecodePointer(uint16_t word, uint32_t* offset) {
    if (word == 0 || word == 0xFFFF) return false;
    *offset = (word & 0x8000) ? uint32_t{word & 0x7FFFu} * kModuleUnit : word;
    return true;
}

uint16_t EncodePointer(uint32_t offset) {
    // The division rounds down, so the offset should be a multiple of 4 KiB: 0x10000 becomes
    // 0x8010.
    return static_cast<uint16_t>(0x8000 | offset / kModuleUnit);
}

uint32_t Crc32(const uint8_t* data, size_t length) {
    return Crc32Of(data, length);
}

uint16_t Checksum(const uint16_t* words) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < kWordChecksum; ++i) sum = static_cast<uint16_t>(sum + words[i]);
    // The subtraction wraps modulo 65536. If words 0x00-0x3E sum to 0xC000, the result is 0xFABA,
    // and 0xC000 + 0xFABA = 0x1BABA, which is 0xBABA in 16 bits.
    return static_cast<uint16_t>(0xBABA - sum);
}

bool FirmwareModuleValid(const uint8_t* module, uint64_t available, uint16_t deviceId) {
    // The size test must come first, since the magic, length, device id and CRC fields are all
    // read from the header.
    if (available < kFirmwareHeaderBytes || Le32(module) != kFirmwareMagic) return false;
    const uint32_t length = Le32(module + 4);
    // The lower bound keeps length - 16 below from wrapping, and the upper bound keeps the CRC
    // inside the available bytes.
    if (length < kFirmwareHeaderBytes || length > available) return false;
    const uint16_t builtFor = static_cast<uint16_t>(module[kFirmwareDeviceIdByte] |
                                                    module[kFirmwareDeviceIdByte + 1] << 8);
    return builtFor == deviceId && Crc32(module + 16, length - 16) == Le32(module + 12);
}

}  // namespace sabri

std::unique_ptr<SabriNvm> SabriNvm::Create(const SpiFlashPart* flashPart,
                                           const std::string& flashPath, const std::string& otpPath,
                                           const Settings& settings, std::string* error) {
    std::unique_ptr<SabriNvm> nvm(new SabriNvm());
    nvm->settings_ = settings;
    if (flashPart != nullptr) {
        const SpiFlashPart& part = *flashPart;
        if (!SoftwareFlashRegisters::CanDrive(part, error)) return nullptr;
        // The last test clears the lowest set bit of the size, so only powers of two pass;
        // SizeCode is then an exact logarithm.
        if (SectorErase(part) == nullptr || !HasChipErase(part) || part.jedecId == 0 ||
            part.size < kMinFlash || part.size > kMaxFlash || (part.size & (part.size - 1)) != 0) {
            *error = std::string(
                         "the Sabri flash must be a JEDEC part of 256 KiB to 8 MiB with a "
                         "4 KiB sector erase and a chip erase, not ") +
                     part.name;
            return nullptr;
        }
        nvm->flash_ = SpiFlash::Open(part, flashPath, error);
        if (!nvm->flash_) return nullptr;
        // The register, line and window front ends hold a plain pointer to the flash. They are
        // declared after flash_ in the class and so are destroyed before it.
        nvm->flsw_ = std::make_unique<SoftwareFlashRegisters>(nvm->flash_.get());
        nvm->flsw_->SetChipErase(true);
        nvm->lines_ = std::make_unique<SpiBitSerial>(nvm->flash_.get());
        nvm->window_ = std::make_unique<FlashWindow>(nvm->flash_.get(), kWindowBytes);
        SabriNvm* self = nvm.get();
        // The raw pointer stays good because the object lives on the heap and owns the window;
        // moving the unique_ptr does not move the object.
        nvm->window_->SetBlocked([self] { return self->granted_; });
    }
    if (!otpPath.empty()) {
        nvm->otp_ = OtpBlock::Open(otpPath, sabri::kInvmDwords, sabri::kInvmDwordsPerLock, error);
        if (!nvm->otp_) return nullptr;
        nvm->otp_->SetTimings(sabri::kOtpProgramNs, sabri::kOtpLockNs);
    }
    // A description check stops here, with the shadow RAM all ones, the firmware not marked valid
    // and the update status 0.
    if (settings.checking) {
        nvm->shadow_.assign(sabri::kShadowWords, 0xFFFF);
        return nvm;
    }
    nvm->LoadShadow();
    uint32_t firmware = 0;
    nvm->firmwareValid_ =
        !nvm->flash_ ||
        (sabri::DecodePointer(nvm->shadow_[sabri::kWordFirmwarePointer], &firmware) &&
         nvm->ModuleAt(firmware));
    nvm->updateStatus_ = settings.previousUpdateFailed ? 0 : kUpdateDone;
    return nvm;
}

void SabriNvm::LoadShadow() {
    shadow_.assign(sabri::kShadowWords, 0xFFFF);
    if (flash_) {
        const uint8_t* data = flash_->data();
        const uint8_t* bank = nullptr;
        if (BankValid(data)) {
            bank_ = 0;
            bank = data;
        } else if (BankValid(data + sabri::kBankBytes)) {
            bank_ = 1;
            bank = data + sabri::kBankBytes;
        } else {
            bank_ = 1;  // no valid bank: the first commit goes to bank 0
        }
        if (bank != nullptr)
            for (uint32_t i = 0; i < sabri::kShadowWords; ++i)
                shadow_[i] = static_cast<uint16_t>(bank[2 * i] | bank[2 * i + 1] << 8);
        return;
    }
    if (!otp_) return;
    // The word records of the iNVM; the first of an address wins.
    std::vector<bool> loaded(sabri::kShadowWords, false);
    // Each pass reads a record's first dword, with its type in bits 0-2. For example, 0x12342001
    // is type 1, word 0x10, value 0x1234. The 7-bit address reaches only words 0-127.
    for (uint32_t i = 0; i < sabri::kInvmDwords; ++i) {
        const uint32_t dword = otp_->Word(i);
        const uint32_t type = dword & 7;
        // An unprogrammed dword reads 0, so type 0 ends the records.
        if (type == 0) break;
        if (type == 2) {
            // Steps over the record's payload, on top of the loop's own increment, so that payload
            // bits are not parsed as a record.
            i += 1;
        } else if (type == 4) {
            i += 8;
        } else if (type == 1) {
            const uint32_t word = (dword >> 9) & 0x7F;
            if (!loaded[word]) shadow_[word] = static_cast<uint16_t>(dword >> 16);
            loaded[word] = true;
        }
    }
}

bool SabriNvm::ModuleAt(uint32_t offset) const {
    // Keeps the remaining size computed below from wrapping.
    if (!flash_ || offset >= flash_->size()) return false;
    return sabri::FirmwareModuleValid(flash_->data() + offset, flash_->size() - offset,
                                      settings_.deviceId);
}

// ---- Shadow RAM ------------------------------------------------------------------------------

void SabriNvm::StartWrite(uint32_t word, uint16_t value) {
    // The shadow RAM does not change yet: WriteDone stores the value once it is polled after the
    // deadline. A second start before then replaces the first write, which is lost.
    writePending_ = true;
    writeRefused_ = false;
    writeWord_ = word;
    writeValue_ = value;
    writeDoneNs_ = Now() + sabri::kSrwrNs;
}

void SabriNvm::SetViolationSink(ViolationSink sink) {
    violation_ = sink;
    if (flash_) flash_->SetViolationSink(sink);
    if (flsw_) flsw_->SetViolationSink(sink);
    if (window_) window_->SetViolationSink(sink);
}

// Applies the pending write as well as reporting on it, so the poll itself has an effect. With no
// write pending it reports done, unless the interface is held busy or the last write was refused;
// a refusal lasts until the next StartWrite.
bool SabriNvm::WriteDone() {
    if (shadowFaults_.busy) return false;
    if (writeRefused_) return false;
    if (!writePending_) return true;
    if (Now() < writeDoneNs_) return false;
    // Cleared before the word is examined, so each write is handled, counted or reported once
    // however often it is polled.
    writePending_ = false;
    if (writeWord_ >= sabri::kShadowWords) {
        // No word there to write: the write never reports done.
        writeRefused_ = true;
        if (violation_) violation_("a Shadow RAM write past its end");
        return false;
    }
    if (flash_ && writeWord_ == sabri::kWordFirmwarePointer) {
        ++stats_.protectedWrites;
        return true;
    }
    // The bank-signature bits of word 0x12 belong to the hardware: a software write leaves them
    // reading valid (01b), the value the commit programs into the bank it writes, so the
    // checksum software computes over the Shadow RAM is the one the new bank carries.
    if (flash_ && writeWord_ == sabri::kWordBankSignature)
        writeValue_ = static_cast<uint16_t>((writeValue_ & 0x3FFF) | 0x4000);
    shadow_[writeWord_] = writeValue_;
    return true;
}

void SabriNvm::StartRead(uint32_t word) {
    readPending_ = true;
    // The value is captured at the start, so a write applied during the wait does not show in this
    // read.
    readValue_ = word < sabri::kShadowWords ? shadow_[word] : 0xFFFF;
    readDoneNs_ = Now() + sabri::kEerdNs;
}

bool SabriNvm::ReadDone(uint16_t* value) {
    // readPending_ stays set, so a finished read can be polled again for the same value.
    if (shadowFaults_.busy || !readPending_ || Now() < readDoneNs_) return false;
    *value = readValue_;
    return true;
}

// ---- Commit -----------------------------------------------------------------------------------

void SabriNvm::Commit() {
    if (!flash_) return;
    // Brings a running commit up to the present first; one that has already finished then does not
    // cause needless queueing.
    Settle();
    if (commit_.phase == Phase::kFailed) return;
    if (commit_.phase != Phase::kIdle) {
        // A flag rather than a count: several requests during one commit lead to a single further
        // commit, which takes the shadow RAM as it is when that one starts.
        commit_.queued = true;
        return;
    }
    WriteDone();  // a word write that has finished belongs to this commit
    // The commit works from this copy, so later word writes cannot mix into a half-programmed bank
    // or upset the read-back.
    for (uint32_t i = 0; i < sabri::kShadowWords; ++i) {
        commit_.bytes[2 * i] = static_cast<uint8_t>(shadow_[i]);
        commit_.bytes[2 * i + 1] = static_cast<uint8_t>(shadow_[i] >> 8);
    }
    uint8_t& signature = commit_.bytes[sabri::kSignatureByte];
    // Only bits 7-6 are forced: 0xFF becomes 0x7F.
    signature = static_cast<uint8_t>((signature & ~sabri::kSignatureMask) | sabri::kSignatureValid);
    // With bank 1 active the target is offset 0; with bank 0 active it is 4096.
    commit_.target = (bank_ ^ 1) * sabri::kBankBytes;
    commit_.next = 0;
    commit_.phase = Phase::kErase;
    StepCommit();
}

bool SabriNvm::CommitDone() {
    Settle();
    return commit_.phase == Phase::kIdle && !commit_.queued;
}

// Issues one flash command per phase and returns while the part is busy; the next Settle resumes
// from the stored phase. kErase still has its command to send, whereas kSignature and kInvalidate
// are entered with theirs sent, and their cases run once it has finished.
void SabriNvm::StepCommit() {
    if (!flash_ || commitFaults_.busy || granted_) return;
    SpiFlash& part = *flash_;
    while (!part.Busy()) {
        if (part.faults().powerLost()) return;  // the firmware waits for a part that never answers
        switch (commit_.phase) {
            case Phase::kIdle:
                if (!commit_.queued) return;
                // Must be cleared before Commit, which comes back here through Settle and would
                // otherwise find the request still queued and recurse.
                commit_.queued = false;
                Commit();
                return;
            case Phase::kFailed:
                return;
            case Phase::kErase:
                Send(part, SectorErase(part.part())->opcode, commit_.target, nullptr, 0);
                commit_.phase = Phase::kProgram;
                commit_.next = 0;
                break;
            case Phase::kProgram: {
                // The signature byte is programmed last, once the rest reads back right, so that
                // a bank cut short by a power loss is never taken for a valid one.
                uint8_t page[kPage];
                bool found = false;
                // Looks for the next page with something to program. Pages of all 0xFF already
                // match the erased sector and are skipped without a command.
                while (commit_.next < sabri::kBankBytes && !found) {
                    std::memcpy(page, commit_.bytes.data() + commit_.next, kPage);
                    // Programming 0xFF changes no bits, so byte 37 stays erased while the rest of
                    // page 0 is written.
                    if (commit_.next == 0) page[sabri::kSignatureByte] = 0xFF;
                    for (uint32_t i = 0; i < kPage && !found; ++i) found = page[i] != 0xFF;
                    if (!found) commit_.next += kPage;
                }
                if (found) {
                    Send(part, kPageProgram, commit_.target + commit_.next, page, kPage);
                    commit_.next += kPage;
                    break;
                }
                // Reached when no page is left; the signature byte is left out of the comparison
                // because it is not programmed yet.
                const uint8_t* written = part.data() + commit_.target;
                bool same = true;
                for (uint32_t i = 0; i < sabri::kBankBytes && same; ++i)
                    same = i == sabri::kSignatureByte || written[i] == commit_.bytes[i];
                if (!same) {
                    commit_.phase = Phase::kFailed;
                    ++stats_.failedCommits;
                    return;
                }
                Send(part, kPageProgram, commit_.target + sabri::kSignatureByte,
                     &commit_.bytes[sabri::kSignatureByte], 1);
                commit_.phase = Phase::kSignature;
                break;
            }
            case Phase::kSignature: {
                if (part.data()[commit_.target + sabri::kSignatureByte] !=
                    commit_.bytes[sabri::kSignatureByte]) {
                    commit_.phase = Phase::kFailed;
                    ++stats_.failedCommits;
                    return;
                }
                // 0x3F clears bits 7-6 and leaves the other bits alone, since programming only
                // turns ones into zeros. No erase of the old bank is needed.
                const uint8_t invalid = static_cast<uint8_t>(~sabri::kSignatureMask);
                Send(part, kPageProgram, bank_ * sabri::kBankBytes + sabri::kSignatureByte,
                     &invalid, 1);
                commit_.phase = Phase::kInvalidate;
                break;
            }
            case Phase::kInvalidate:
                // bank_ switches only after the old signature's program has finished; until then
                // the expressions above still need it to name the old bank.
                bank_ ^= 1;
                commit_.phase = Phase::kIdle;
                ++stats_.commits;
                break;
        }
    }
}

// ---- Bit-banged lines ---------------------------------------------------------------------------

void SabriNvm::DriveLines(bool request, bool chipSelectHigh, bool clock, bool dataToPart,
                          bool grantable) {
    if (!lines_) return;
    // A commit that is already due to finish must do so before the grant is decided. Once given,
    // the grant lasts until the request drops, even if grantable turns false.
    Settle();
    if (!request)
        granted_ = false;
    else if (!granted_)
        granted_ = grantable && commit_.phase == Phase::kIdle && !commit_.queued;
    if (granted_)
        lines_->Drive(chipSelectHigh, clock, dataToPart);
    else
        lines_->Drive(true, false, false);
}

bool SabriNvm::DataFromPart() const {
    // Reads high without a grant. The short circuit also covers parts without flash, where lines_
    // is null and granted_ never becomes true.
    return !granted_ || lines_->DataFromPart();
}

// ---- Firmware -----------------------------------------------------------------------------------

void SabriNvm::StartFirmwareUpdate() {
    Settle();
    if (authenticating_) return;
    updateStatus_ = 0;
    ++stats_.authentications;
    // The request is counted but no deadline is set, so the status stays 0.
    if (firmwareFaults_.busy || settings_.authentication == SabriAuthentication::kSilent) return;
    authenticating_ = true;
    authenticationDoneNs_ = Now() + sabri::kAuthenticationNs;
}

uint32_t SabriNvm::FirmwareUpdateStatus() {
    Settle();
    return updateStatus_;
}

void SabriNvm::FinishAuthentication() {
    // Must come before the Commit below, whose Settle would otherwise enter this function again.
    authenticating_ = false;
    uint32_t offset = 0;
    const bool located = sabri::DecodePointer(shadow_[sabri::kWordFreeAreaPointer], &offset);
    bool accepted = false;
    switch (settings_.authentication) {
        case SabriAuthentication::kVerify:
            accepted = located && ModuleAt(offset);
            break;
        case SabriAuthentication::kAccept:
            // The module's contents are not examined here, so firmwareValid_ is worked out
            // separately after the swap.
            accepted = located && flash_;
            break;
        default:
            accepted = false;
            break;
    }
    if (firmwareFaults_.refuse) accepted = false;
    if (!accepted) {
        updateStatus_ = kUpdateDone | kUpdateRefused;
        return;
    }
    // The new module runs from now on; the old one's place is the free area.
    std::swap(shadow_[sabri::kWordFirmwarePointer], shadow_[sabri::kWordFreeAreaPointer]);
    // Word 0x10 lies inside the checksummed range and word 0x40 outside it, so the swap changes
    // the sum.
    shadow_[sabri::kWordChecksum] = sabri::Checksum(shadow_.data());
    firmwareValid_ = ModuleAt(offset);
    ++stats_.activations;
    updateStatus_ = kUpdateDone;
    Commit();
}

// ---- Identity and time --------------------------------------------------------------------------

uint32_t SabriNvm::FlashIdRegister() const {
    if (!flash_) return 0xFFFFFFFF;
    const uint32_t id = flash_->part().jedecId;
    // Reverses the three id bytes above a fixed low byte of 0x01: 0x123456 becomes 0x56341201.
    return (id & 0xFF) << 24 | ((id >> 8) & 0xFF) << 16 | ((id >> 16) & 0xFF) << 8 | 0x01;
}

// Counts how often 64 KiB can double without passing the flash size: 256 KiB gives 2 and 8 MiB
// gives 7.
uint32_t SabriNvm::SizeCode() const {
    if (!flash_) return 0;
    uint32_t code = 0;
    while ((uint64_t{64 * 1024} << (code + 1)) <= flash_->size()) ++code;
    return code;
}

void SabriNvm::Settle() {
    // Runs before the commit step so that a commit started by an accepted module moves on in the
    // same call.
    if (authenticating_ && Now() >= authenticationDoneNs_) FinishAuthentication();
    StepCommit();
}

}  // namespace sim::dev
