// The flash side of the 10 GbE controller models: BAR0's flash window, the erase that FLA
// starts, the flash-size strapping, and the Yorva firmware's flash commands with its module
// authentication and firmware apply. The firmware works the part itself, one erase or page at a
// time as the part becomes idle, and answers a command when its work reads back right.
#include <cstring>

#include "platform/sim/clock.h"
#include "platform/sim/devices/tenx/tenx_device_ids.h"
#include "platform/sim/devices/tenx/tenx_model.h"
#include "platform/sim/devices/test_adapter.h"

namespace sim::dev::tenx {

namespace {

constexpr uint32_t K = 1024;
constexpr uint32_t kSector = 4096;
constexpr uint32_t kPage = 256;
constexpr uint32_t kFlashSizeYimda = 0x110F4;
constexpr uint32_t kFlashSizeYorva = 0x11048;
constexpr uint32_t kFirmwareApplied = 0x15F40;
constexpr uint32_t kFlop = 0x1013C;
constexpr uint32_t kHiFlashData = 3;  // RAM dword where flash data follows the record
constexpr uint32_t kMaxChunk = 1024;
constexpr uint64_t kCheckNs = 20'000'000;  // the firmware's module check
constexpr uint64_t kApplyNs = 50'000'000;  // until the new firmware runs
constexpr uint32_t kNvmSoftwareBit = 0x1;  // SW_FW_SYNC: the host owns the NVM

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t Log2(uint32_t v) {
    uint32_t n = 0;
    while ((1u << (n + 1)) <= v) ++n;
    return n;
}

const SpiEraseOp* EraseOf(const SpiFlashPart& part, uint32_t size) {
    for (const SpiEraseOp& op : part.erases)
        if (op.opcode != 0 && op.size == size) return &op;
    return nullptr;
}

std::vector<uint8_t> Command(uint8_t opcode, uint32_t address, const uint8_t* data = nullptr,
                             size_t length = 0) {
    std::vector<uint8_t> v(4 + (data != nullptr ? length : 0));
    v[0] = opcode;
    v[1] = static_cast<uint8_t>(address >> 16);
    v[2] = static_cast<uint8_t>(address >> 8);
    v[3] = static_cast<uint8_t>(address);
    for (size_t i = 4; i < v.size(); ++i) v[i] = data[i - 4];
    return v;
}

// The Shadow RAM word that points to the module a firmware module number names.
int PointerWordOf(uint8_t module) {
    switch (module) {
        case nvm::kFirmwareModule:
            return nvm::kFirmwarePtrYorva;
        case nvm::kPhyModule:
            return nvm::kPhyFirmwarePtr;
        case nvm::kOptionRomModule:
            return nvm::kOromPtr;
        default:
            return -1;
    }
}

}  // namespace

// ---- Registers ------------------------------------------------------------------------------

void TenxController::AddFlashRegisters() {
    // The flash size the board straps: 64 KiB << n, and the bit that keeps the full size.
    uint32_t size = 0;
    if (flash_) {
        const uint32_t code = Log2(static_cast<uint32_t>(flash_->size() / (64 * K)));
        size = profile_.macType >= kMacYorva ? (code << 6) | 0x4 : (code << 8) | 0x2000;
    }
    regs_.Add({.offset = profile_.macType >= kMacYorva ? kFlashSizeYorva : kFlashSizeYimda,
               .name = "FLASH_SIZE",
               .reset = size,
               .readOnly = ~0u});
    regs_.Add({.offset = kFirmwareApplied,
               .name = "FW_APPLIED",
               .readOnly = ~0u,
               .onRead = [this](uint32_t) { return firmwareApplies_; }});
}

uint32_t TenxController::ReadFla(uint32_t stored) {
    const bool out = flashGranted_ ? flashLines_->DataFromPart() : true;
    uint32_t v = (stored & ~(kFlaDo | kFlaBusy | kFlaHostOnly)) | (out ? kFlaDo : 0);
    // A part that lost its power reads all ones: its busy bit included.
    if (flash_ && (flash_->Busy() || flash_->faults().powerLost())) v |= kFlaBusy;
    if (hostOnlyFlash_) v |= kFlaHostOnly;
    return v;
}

void TenxController::StartFlaErase(uint32_t value) {
    if (!flash_ || hostOnlyFlash_ || flashGranted_ || flash_->Busy()) return;
    // The register erase runs with the window's write field cleared.
    if (regs_.Get(profile_.eec) & 0x30) return;
    const SpiFlashPart& part = flash_->part();
    const uint32_t flop = plain_[kFlop];
    std::vector<uint8_t> command;
    if (value & kFlaDeviceErase) {
        const SpiEraseOp* chip = EraseOf(part, 0);
        const uint8_t opcode =
            (flop >> 8) & 0xFF ? static_cast<uint8_t>(flop >> 8) : (chip ? chip->opcode : 0);
        command = {opcode};
    } else {
        const SpiEraseOp* sector = EraseOf(part, kSector);
        const uint8_t opcode =
            flop & 0xFF ? static_cast<uint8_t>(flop) : (sector ? sector->opcode : 0);
        command = Command(opcode, ((value & kFlaBlock) >> 20) * kSector);
    }
    SpiTransfer(*flash_, {0x06});
    SpiTransfer(*flash_, command);
    ++stats_.flaErases;
}

// ---- Flash window ---------------------------------------------------------------------------

uint32_t TenxController::WindowRead(uint32_t offset, unsigned width) {
    const uint32_t ones = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    if (!window_ || uint64_t{offset} + width > window_->size()) return ones;
    return window_->Read(offset, width);
}

void TenxController::WindowWrite(uint32_t offset, unsigned width, uint32_t value) {
    if (!window_ || uint64_t{offset} + width > window_->size()) return;
    window_->Write(offset, width, value);
}

// ---- The firmware's flash commands ----------------------------------------------------------

bool TenxController::HostOwnsNvm() {
    return (regs_.Get(profile_.swfwSync) & kNvmSoftwareBit) != 0;
}

uint8_t TenxController::RunFlashCommand(const std::array<uint8_t, 16>& c, uint64_t* durationNs) {
    if (profile_.nvm != NvmKind::kShadowRamHostInterface || !flash_) return kHiUnknown;
    const uint8_t code = c[0];
    const uint32_t size = static_cast<uint32_t>(flash_->size());
    switch (code) {
        case 0x37: {  // identify: size, then the id
            if (c[3] != 0xFF) return kHiBadHeader;
            const uint16_t id = flash_->part().tableId;
            SetHiRamWord(1, (size >> 24) | ((size >> 16) & 0xFF) << 8 | ((size >> 8) & 0xFF) << 16 |
                                (size & 0xFF) << 24);
            SetHiRamWord(2, 0x80u | (uint32_t{id} >> 8) << 8 | (uint32_t{id} & 0xFFu) << 16);
            hostReplyLength_ = 8;
            return kHiDone;
        }
        case 0x39:  // update behaviour
            if (c[3] != 0xFF) return kHiBadHeader;
            SetHiRamWord(1, updateBehavior_);
            hostReplyLength_ = 4;
            return kHiDone;
        case 0x30: {  // read
            if (c[3] != 0xFF || Be16(&c[1]) != 6) return kHiBadHeader;
            const uint32_t address = Be32(&c[4]);
            const uint32_t count = Be16(&c[8]);
            if (!HostOwnsNvm()) {
                ++stats_.unownedCommands;
                Violation("a flash command without the NVM's ownership");
                return kHiRefused;
            }
            if (count == 0 || count > kMaxChunk || uint64_t{address} + count > size)
                return kHiRefused;
            const bool dead = flash_->faults().powerLost();
            for (uint32_t i = 0; i < (count + 3) / 4; ++i) {
                uint32_t word = 0;
                for (uint32_t b = 0; b < 4; ++b) {
                    const uint32_t at = address + 4 * i + b;
                    const uint8_t byte = dead || at >= size ? 0xFF : flash_->data()[at];
                    word |= uint32_t{byte} << (8 * b);
                }
                SetHiRamWord(kHiFlashData + i, word);
            }
            *durationNs = 20'000 + 50ull * count;
            return kHiDone;
        }
        case 0x32:    // write
        case 0x35: {  // erase
            const bool erase = code == 0x35;
            if (c[3] != 0xFF) return kHiBadHeader;
            const uint32_t address = Be32(&c[4]);
            const uint32_t count = erase ? uint32_t{c[8]} * kSector : Be16(&c[8]);
            if ((erase && Be16(&c[1]) != 5) || (!erase && Be16(&c[1]) != count + 8))
                return kHiBadHeader;
            if (!HostOwnsNvm()) {
                ++stats_.unownedCommands;
                Violation("a flash command without the NVM's ownership");
                return kHiRefused;
            }
            if (count == 0 || uint64_t{address} + count > size || (erase && address % kSector) ||
                (erase && c[8] != 1 && c[8] != 3) || (!erase && count > kMaxChunk))
                return kHiRefused;
            FlashJob job;
            job.active = true;
            job.checkAt = address;
            if (erase) {
                const SpiEraseOp* sector = EraseOf(flash_->part(), kSector);
                for (uint32_t at = address; at < address + count; at += kSector)
                    job.ops.push_back({true, sector ? sector->opcode : uint8_t{0x20}, at, {}});
                job.expected.assign(count, 0xFF);
            } else {
                // Whole dwords hold their bytes from bit 0 up; a partial last dword of n bytes
                // holds them in its top n bytes (a single byte in bits 24-31).
                job.expected.resize(count);
                const uint32_t whole = count / 4 * 4;
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t word = HiRamWord(kHiFlashData + i / 4);
                    const uint32_t lane = i < whole ? i % 4 : 4 - (count - whole) + i % 4;
                    job.expected[i] = static_cast<uint8_t>(word >> (8 * lane));
                }
                for (uint32_t done = 0; done < count;) {
                    const uint32_t at = address + done;
                    uint32_t n = kPage - at % kPage;
                    if (n > count - done) n = count - done;
                    FlashOp op;
                    op.address = at;
                    op.data.assign(job.expected.begin() + done, job.expected.begin() + done + n);
                    job.ops.push_back(std::move(op));
                    done += n;
                }
            }
            flashJob_ = std::move(job);
            ++stats_.flashCommands;
            return 0;  // answered when the work is done
        }
        case 0x34:  // authenticate a module in the free area
            if (c[3] != 0xFF || Be16(&c[1]) != 1) return kHiBadHeader;
            if (!HostOwnsNvm()) {
                ++stats_.unownedCommands;
                Violation("a flash command without the NVM's ownership");
                return kHiRefused;
            }
            return Authenticate(c[4], durationNs);
        case 0x38:  // apply the authenticated firmware
            if (c[3] != 0xFF) return kHiBadHeader;
            if (!firmwareReady_) return kHiRefused;
            firmwareReady_ = false;
            applyAtNs_ = Clock::NowNs() + kApplyNs;
            *durationNs = 0;
            return kHiDone;
        default:
            return kHiUnknown;
    }
}

void TenxController::StepFlashJob() {
    if (!flashJob_.active || nvmInterface_.busy) return;
    SpiFlash& part = *flash_;
    while (flashJob_.active && !part.Busy()) {
        if (part.faults().powerLost()) return;  // the firmware waits for a part that never answers
        if (flashJob_.next < flashJob_.ops.size()) {
            const FlashOp& op = flashJob_.ops[flashJob_.next++];
            SpiTransfer(part, {0x06});
            if (op.erase)
                SpiTransfer(part, Command(op.opcode, op.address));
            else
                SpiTransfer(part, Command(0x02, op.address, op.data.data(), op.data.size()));
            continue;
        }
        // What does not read back is refused.
        const bool ok = std::memcmp(part.data() + flashJob_.checkAt, flashJob_.expected.data(),
                                    flashJob_.expected.size()) == 0;
        flashJob_.active = false;
        hostStatus_ = ok ? kHiDone : kHiRefused;
        FinishHostCommand();
    }
}

void TenxController::StepFirmware() {
    if (applyAtNs_ != 0 && Clock::NowNs() >= applyAtNs_) {
        applyAtNs_ = 0;
        ++firmwareApplies_;
    }
}

// The firmware takes a module from the free area only when its descriptor names it, matches the
// device, carries the device's signing key and a security revision not below the module it
// replaces, and the signature covers the whole area. Then it exchanges the module's pointer
// with the free area's and commits its Shadow RAM. Checking a module restarts the firmware's
// MAC logic, which leaves the LAN cores' address words in the Shadow RAM at the part's factory
// address; the host writes the port's own back.
uint8_t TenxController::Authenticate(uint8_t module, uint64_t* durationNs) {
    *durationNs = kCheckNs;
    const int word = PointerWordOf(module);
    uint32_t area = 0;
    const uint32_t areaSize = uint32_t{shadow_[nvm::kFpaSizeYorva]} * kSector;
    bool ok = word >= 0 && DecodeFlashPointer(shadow_[nvm::kFreeAreaPtrYorva], &area) &&
              areaSize >= nvm::kDescriptorSize && area + uint64_t{areaSize} <= flash_->size() &&
              !flash_->faults().powerLost();
    if (ok) {
        const uint8_t* m = flash_->data() + area;
        const uint32_t at = DescriptorOffset(module, areaSize);
        const uint8_t* d = m + at;
        const auto key = ModuleKey(profile_.macType);
        ok = Le32(d + nvm::kDescriptorModuleId) == DescriptorModuleId(module) &&
             Le32(d + nvm::kDescriptorModuleSize) == areaSize &&
             (d[nvm::kDescriptorDeviceId] | d[nvm::kDescriptorDeviceId + 1] << 8) == deviceId_ &&
             std::memcmp(d + nvm::kDescriptorKey, key.data(), key.size()) == 0 &&
             Le32(d + nvm::kDescriptorSignature) == ModuleSignature(m, areaSize, at);
        uint32_t active = 0;
        if (ok && updateBehavior_ != 3 && DecodeFlashPointer(shadow_[word], &active) &&
            active + uint64_t{areaSize} <= flash_->size()) {
            const uint8_t* current = flash_->data() + active + at;
            if (Le32(current + nvm::kDescriptorModuleId) == DescriptorModuleId(module) &&
                Le32(d + nvm::kDescriptorSecurityRevision) <
                    Le32(current + nvm::kDescriptorSecurityRevision))
                ok = false;
        }
    }
    uint8_t status = kHiRefused;
    if (ok && commit_.phase == CommitPhase::kIdle) {
        std::swap(shadow_[word], shadow_[nvm::kFreeAreaPtrYorva]);
        StartCommit();
        commit_.forHost = true;
        if (module == nvm::kFirmwareModule) firmwareReady_ = true;
        ++stats_.authentications;
        status = 0;  // answered when the commit is done
    } else {
        ++stats_.refusedModules;
    }
    // The MAC logic restarts with the factory address.
    std::array<uint8_t, 6> factory{};
    ParseMacAddress("02:7a:5c:30:00:00", &factory);
    for (int core = 0; core < 2; ++core) {
        const uint16_t pointer = shadow_[core == 0 ? nvm::kLanCore0 : nvm::kLanCore1];
        if (pointer == 0 || pointer == 0xFFFF || pointer + 3u >= shadow_.size()) continue;
        for (int i = 0; i < 3; ++i)
            shadow_[pointer + 1 + i] = static_cast<uint16_t>(
                factory[2 * i] | (factory[2 * i + 1] + (i == 2 ? core : 0)) << 8);
    }
    return status;
}

}  // namespace sim::dev::tenx
