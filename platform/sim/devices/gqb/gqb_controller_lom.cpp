// The LAN-on-motherboard part of the gigabit controller model (MAC types 19-25). These MACs live in
// the platform's chipset and keep their NVM in the GbE region of the platform's SPI flash (the
// generic SPI NOR part, spi_flash.h), reached through the chipset's flash-sequencer registers:
//
//   0x00 GbE region: bits 0-12 first 4-KB sector, bits 16-28 last sector            (RO)
//   0x04 status (16 bits): 0 cycle done, 1 cycle error, 2 access error (the three write-1-to-
//        clear), 3-4 erase-block code (0: 256 bytes, 1: 4 KB, 2: 8 KB, 3: 64 KB), 5 cycle in
//        progress, 14 flash descriptor valid (all RO)
//   0x06 control (16 bits): 0 go (self-clearing), 1-2 cycle (0 read, 2 write, 3 erase), 8-9 byte
//        count - 1. KOSR reaches status and control as one 32-bit register at 0x04.
//   0x08 linear flash address (24 bits), 0x10 data (least significant byte first)
//   0x90 software sequencing: status byte (0 in progress, 2 done, 3 error; 2-3 write-1-to-clear)
//        and, above it, a 24-bit control (1 go, 4-6 opcode-menu entry, 8-9 byte count - 1):
//        entry 5 reads the part's JEDEC id into the data register; other entries end in error
//
// The window is memory BAR 1 (4 KiB) on MAC types 19-24 and BAR0 + 0xE000 on KOSR. A cycle sends
// the part its command at once (read 0x03; write enable and page program of 1-4 bytes; write
// enable and the erase opcode of the block size, which clears the aligned block that holds the
// address); it is in progress for 1 us or as long as the part is busy, then done. A cycle whose
// bytes (or whose erase block) leave the GbE region ends with the error and access-error bits and
// reaches nothing, as the flash descriptor's region permissions make it. A go while a cycle is in
// progress is lost.
//
// The hardware's NVM load (power-on, device reset, CTRL_EXT NVM reset) finds the valid bank by the
// signature in word 0x13 (bits 15-14 = 1, 0) of each bank (bank 0 when both are valid), shows it in
// EECD on MAC types 19 and 20 (bits 8-9 both set: the indication is valid; bit 22: bank 1), and
// loads receive address 0 from words 0-2 of that bank. STATUS bit 9 (LAN init done) shows once the
// load has finished and bit 10 after a PHY reset, each until software writes it 0. FWSM bit 6
// allows PHY resets unless params "phy_reset_blocked". PCI configuration words 0xA8 and 0xAA hold
// the platform's latency-tolerance limits.
//
// memories: "flash": {"part": <spi_flash_parts.cpp name>} (required for a usable NVM; without it
// the descriptor reads invalid)
// params (all optional):
//   "gbe_region": {"offset": 4096, "size": 8192}   bytes, 4-KB aligned; two banks of size / 2.
//                                                  KOSR's region starts at 0.
//   "erase_block": 256 | 4096 | 8192 | 65536       (default: the part's smallest of these)
//   "flash_descriptor_valid": true
//   "ltr_max": [snoop, no_snoop]                   (default [0x1003, 0x1003])
//   image maker: "bank": 0 | 1 (the bank that holds the valid image), "image_version",
//   "checksum_valid_flag": true, "k1": true (Wendal's K1 word)
// Faults: "flash." with the part's faults; flash.interface-busy: a cycle never finishes;
// flash.refuse-command: every cycle ends at once with the error bit.
//
// Not modelled: the descriptor's other regions and their permissions beyond the GbE region, the
// opcode menu's other entries, erase suspend, the PHY's own NVM and LCD words, K1 itself.
#include <algorithm>

#include "platform/sim/clock.h"
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/devices/gqb/gqb_device_ids.h"
#include "platform/sim/devices/gqb/gqb_sabri_nvm.h"
#include "platform/sim/devices/model_params.h"
#include "platform/sim/devices/spi_flash.h"

namespace sim::dev {

namespace {

constexpr uint32_t kStrap = 0x000C;
constexpr uint32_t kRa = 0x5400;
constexpr uint32_t kRahValid = 1u << 31;

constexpr uint16_t kStatusDone = 0x0001;
constexpr uint16_t kStatusError = 0x0002;
constexpr uint16_t kStatusAccessError = 0x0004;
constexpr uint16_t kStatusInProgress = 0x0020;
constexpr uint16_t kStatusDescriptorValid = 0x4000;
constexpr uint16_t kControlGo = 0x0001;
constexpr uint8_t kSwInProgress = 0x01;
constexpr uint8_t kSwDone = 0x04;
constexpr uint8_t kSwError = 0x08;
constexpr uint32_t kSwGo = 0x02;
constexpr uint32_t kSwMenuReadId = 5;

constexpr uint32_t kSector = 4096;
constexpr uint32_t kWindowKosr = 0xE000;
constexpr uint32_t kWindowBytes = 0x100;
constexpr uint64_t kCycleNs = 1000;
constexpr uint32_t kSignatureWord = 0x13;
constexpr uint32_t kNvmWords = 2048;

// Plain registers the family's routines write and read back.
constexpr uint32_t kLomPlain[] = {
    0x0024, 0x0028, 0x003C, 0x00F0, 0x00F4, 0x00F8, 0x0410, 0x0F08, 0x0F10, 0x0F18, 0x1000,
    0x1008, 0x100C, 0x3004, 0x3828, 0x3840, 0x3928, 0x3940, 0x5008, 0x5F04, 0x5F40,
};

uint64_t Now() {
    return Clock::NowNs();
}

bool SignatureValid(uint8_t highByte) {
    return (highByte & 0xC0) == 0x80;
}

const SpiEraseOp* EraseOfSize(const SpiFlashPart& part, uint32_t size) {
    for (const SpiEraseOp& op : part.erases)
        if (op.opcode != 0 && op.size == size) return &op;
    return nullptr;
}

uint32_t EraseCode(uint32_t size) {
    return size == 256 ? 0 : size == 4096 ? 1 : size == 8192 ? 2 : 3;
}

}  // namespace

struct GqbController::LomState {
    std::unique_ptr<SpiFlash> flash;
    uint32_t regionStart = kSector;
    uint32_t regionBytes = 2 * kSector;
    uint32_t eraseBlock = 0;
    const SpiEraseOp* erase = nullptr;
    bool descriptorValid = true;
    InterfaceFaults faults;
    // The sequencer.
    uint16_t control = 0;
    uint32_t address = 0;
    uint32_t data = 0;
    bool done = false, error = false, accessError = false;
    uint64_t busyUntilNs = 0;
    int validBank = -1;  // the bank the last NVM load used
    bool lanInitCleared = false;
    bool phyResetAsserted = false;
    uint64_t cycles = 0;
    // Software sequencing (0x90): status byte, 24-bit control above it.
    uint8_t swStatus = 0;
    uint32_t swControl = 0;
    uint64_t swBusyUntilNs = 0;
};

// Here, where both the LAN-on-motherboard state and the Sabri NVM are complete types.
GqbController::GqbController() = default;
GqbController::~GqbController() = default;

bool GqbController::Lom() const {
    return macType_ >= gqbm::kMacUvarlan && macType_ <= gqbm::kMacKosrlan;
}

SpiFlash* GqbController::lomFlash() {
    return lom_ ? lom_->flash.get() : nullptr;
}

int GqbController::lomValidBank() {
    std::lock_guard<ModelLock> lock(mutex_);
    return lom_ ? lom_->validBank : -1;
}

uint64_t GqbController::lomCycles() {
    std::lock_guard<ModelLock> lock(mutex_);
    return lom_ ? lom_->cycles : 0;
}

bool GqbController::ConfigureLom(const ModelContext& ctx, std::string* error) {
    lom_ = std::make_unique<LomState>();
    LomState& s = *lom_;
    const nlohmann::json& params = ctx.params;
    if (macType_ == gqbm::kMacKosrlan) s.regionStart = 0;
    if (params.is_object() && params.contains("gbe_region")) {
        uint64_t offset = s.regionStart, size = s.regionBytes;
        const nlohmann::json& r = params["gbe_region"];
        if (!OptionalNumber(r, "offset", 0xFFFFFF, &offset, "params.gbe_region", error) ||
            !OptionalNumber(r, "size", 0x1000000, &size, "params.gbe_region", error))
            return false;
        if (offset % kSector != 0 || size == 0 || size % (2 * kSector) != 0) {
            *error =
                "gqb-controller: params.gbe_region needs a 4-KB aligned offset and a size of "
                "two whole banks of 4-KB sectors";
            return false;
        }
        if (macType_ == gqbm::kMacKosrlan && offset != 0) {
            *error = "gqb-controller: the KOSR GbE region starts at flash address 0";
            return false;
        }
        if (macType_ == gqbm::kMacKosrlan && size > 32 * kSector) {
            *error = "gqb-controller: the KOSR NVM size code holds at most 128 KB";
            return false;
        }
        s.regionStart = static_cast<uint32_t>(offset);
        s.regionBytes = static_cast<uint32_t>(size);
    }
    bool valid = true;
    if (params.is_object() && params.contains("flash_descriptor_valid")) {
        if (!params["flash_descriptor_valid"].is_boolean()) {
            *error = "gqb-controller: params.flash_descriptor_valid is not true or false";
            return false;
        }
        valid = params["flash_descriptor_valid"].get<bool>();
    }
    uint64_t ltr[2] = {0x1003, 0x1003};
    if (params.is_object() && params.contains("ltr_max")) {
        const nlohmann::json& l = params["ltr_max"];
        if (!l.is_array() || l.size() != 2 || !ParseNumber(l[0], 0xFFFF, &ltr[0]) ||
            !ParseNumber(l[1], 0xFFFF, &ltr[1])) {
            *error = "gqb-controller: params.ltr_max is not [snoop, no_snoop]";
            return false;
        }
    }
    if (config_ != nullptr) {
        config_->Poke(0xA8, 2, static_cast<uint32_t>(ltr[0]));
        config_->Poke(0xAA, 2, static_cast<uint32_t>(ltr[1]));
    }
    auto memory = ctx.memories.find("flash");
    if (memory != ctx.memories.end()) {
        const nlohmann::json& spec = memory->second.spec;
        const std::string name = spec.is_object() ? spec.value("part", std::string()) : "";
        const SpiFlashPart* part = FindSpiFlashPart(name);
        if (part == nullptr || part->program != SpiProgramScheme::kPage) {
            *error = "gqb-controller memory 'flash': '" + name +
                     "' is not a page-program SPI flash part";
            return false;
        }
        if (s.regionStart + s.regionBytes > part->size) {
            *error = "gqb-controller: the GbE region does not fit the flash part";
            return false;
        }
        uint64_t block = 0;
        for (uint32_t size : {256u, 4096u, 8192u, 65536u}) {
            if (EraseOfSize(*part, size) != nullptr) {
                block = size;
                break;
            }
        }
        if (!OptionalNumber(params, "erase_block", 65536, &block, "gqb-controller params", error))
            return false;
        s.erase = EraseOfSize(*part, static_cast<uint32_t>(block));
        if (s.erase == nullptr ||
            (block != 256 && block != 4096 && block != 8192 && block != 65536)) {
            *error = "gqb-controller: the flash part has no erase of " + std::to_string(block) +
                     " bytes (256, 4096, 8192 or 65536 that the part offers)";
            return false;
        }
        s.eraseBlock = static_cast<uint32_t>(block);
        s.flash = SpiFlash::Open(*part, memory->second.path, error);
        if (!s.flash) return false;
    }
    s.descriptorValid = valid && s.flash != nullptr;
    return true;
}

void GqbController::AddLomRegisters() {
    for (uint32_t offset : kLomPlain)
        if (!regs_.Has(offset)) regs_.Add({.offset = offset, .name = "LOM"});
    const uint32_t sizeCode =
        macType_ == gqbm::kMacKosrlan ? (lom_->regionBytes / kSector - 1) << 1 : 0;
    regs_.Add({.offset = kStrap, .name = "STRAP", .reset = sizeCode, .readOnly = 0x3E});
    for (uint32_t i = 0; i < 12; ++i) regs_.Add({.offset = 0x5F50 + 4 * i, .name = "RAICRC"});
    // Wendix's shared receive addresses from entry 1.
    for (uint32_t i = 0; i < 2 * 11; ++i)
        if (!regs_.Has(0x5438 + 4 * i)) regs_.Add({.offset = 0x5438 + 4 * i, .name = "SHRA"});
}

bool GqbController::LomFlashWindow(int bar, uint64_t* offset) const {
    if (!lom_) return false;
    if (macType_ == gqbm::kMacKosrlan) {
        if (bar != 0 || *offset < kWindowKosr || *offset >= kWindowKosr + kWindowBytes)
            return false;
        *offset -= kWindowKosr;
        return true;
    }
    return bar == 1 && *offset < gqbm::kLomFlashBarSize;
}

namespace {

uint32_t Lanes(unsigned width) {
    return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

}  // namespace

uint32_t GqbController::LomFlashRead(uint64_t offset, unsigned width) {
    LomState& s = *lom_;
    if (s.busyUntilNs != 0 && Now() >= s.busyUntilNs) {
        s.busyUntilNs = 0;
        s.done = true;
    }
    const uint32_t aligned = static_cast<uint32_t>(offset & ~3u);
    uint32_t dword = 0;
    switch (aligned) {
        case 0x00: {
            const uint32_t first = s.regionStart / kSector;
            const uint32_t last = (s.regionStart + s.regionBytes) / kSector - 1;
            dword = first | last << 16;
            break;
        }
        case 0x04: {
            const bool busy = s.busyUntilNs != 0;
            dword = (s.done ? kStatusDone : 0) | (s.error ? kStatusError : 0) |
                    (s.accessError ? kStatusAccessError : 0) | EraseCode(s.eraseBlock) << 3 |
                    (busy ? kStatusInProgress : 0) |
                    (s.descriptorValid ? kStatusDescriptorValid : 0);
            dword |= uint32_t{s.control} << 16;
            break;
        }
        case 0x08:
            dword = s.address;
            break;
        case 0x10:
            dword = s.data;
            break;
        case 0x90:
            if (s.swBusyUntilNs != 0 && Now() >= s.swBusyUntilNs) {
                s.swBusyUntilNs = 0;
                s.swStatus = static_cast<uint8_t>((s.swStatus & ~kSwInProgress) | kSwDone);
            }
            dword = s.swStatus | s.swControl << 8;
            break;
        default:
            break;
    }
    return (dword >> (8 * (offset & 3))) & Lanes(width);
}

void GqbController::LomFlashWrite(uint64_t offset, unsigned width, uint32_t value) {
    LomState& s = *lom_;
    const uint32_t shift = 8 * (offset & 3);
    const uint32_t lanes = Lanes(width) << shift;
    value <<= shift;
    const uint32_t aligned = static_cast<uint32_t>(offset & ~3u);
    auto merge = [&](uint32_t old) { return (old & ~lanes) | (value & lanes); };
    if (aligned == 0x08) {
        s.address = merge(s.address) & 0xFFFFFF;
        return;
    }
    if (aligned == 0x10) {
        s.data = merge(s.data);
        return;
    }
    if (aligned == 0x90) {
        if (lanes & 0xFF)
            s.swStatus = static_cast<uint8_t>(s.swStatus & ~(value & (kSwDone | kSwError)));
        if (lanes & 0xFFFFFF00) {
            s.swControl = (merge(s.swControl << 8) >> 8) & 0xFFFFFF;
            if (s.swControl & kSwGo) {
                s.swControl &= ~kSwGo;
                LomSoftwareCycle();
            }
        }
        return;
    }
    if (aligned != 0x04) return;
    if (lanes & 0xFFFF) {
        if (value & kStatusDone) s.done = false;
        if (value & (kStatusError | kStatusAccessError)) s.error = s.accessError = false;
    }
    if (lanes & 0xFFFF0000) {
        s.control = static_cast<uint16_t>(merge(uint32_t{s.control} << 16) >> 16);
        if (s.control & kControlGo) {
            s.control &= ~kControlGo;
            LomCycle();
        }
    }
}

void GqbController::LomCycle() {
    LomState& s = *lom_;
    if (s.busyUntilNs != 0) return;  // a cycle in progress: the go is lost
    ++s.cycles;
    auto fail = [&](bool access) {
        s.done = s.error = true;
        s.accessError = access;
    };
    if (s.faults.refuse || !s.descriptorValid) return fail(false);
    const uint32_t cycle = (s.control >> 1) & 3;
    const uint32_t count = ((s.control >> 8) & 3) + 1;
    const uint32_t address = s.address;
    const uint32_t end = s.regionStart + s.regionBytes;
    uint32_t first = address, last = address + count;
    if (cycle == 3) {
        first = address & ~(s.eraseBlock - 1);
        last = first + s.eraseBlock;
    }
    if (cycle == 1 || first < s.regionStart || last > end) return fail(true);
    SpiFlash& flash = *s.flash;
    const uint8_t a[3] = {static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                          static_cast<uint8_t>(address)};
    const uint8_t writeEnable = 0x06;
    if (cycle == 0) {
        const uint8_t command[4] = {0x03, a[0], a[1], a[2]};
        uint8_t bytes[4] = {};
        SpiTransferBytes(flash, command, 4, bytes, count);
        s.data = 0;
        for (uint32_t i = 0; i < count; ++i) s.data |= uint32_t{bytes[i]} << (8 * i);
    } else if (cycle == 2) {
        uint8_t command[8] = {0x02, a[0], a[1], a[2]};
        for (uint32_t i = 0; i < count; ++i)
            command[4 + i] = static_cast<uint8_t>(s.data >> (8 * i));
        SpiTransferBytes(flash, &writeEnable, 1, nullptr, 0);
        SpiTransferBytes(flash, command, 4 + count, nullptr, 0);
    } else {
        const uint8_t command[4] = {s.erase->opcode, a[0], a[1], a[2]};
        SpiTransferBytes(flash, &writeEnable, 1, nullptr, 0);
        SpiTransferBytes(flash, command, 4, nullptr, 0);
    }
    const uint64_t until = std::max(Now() + kCycleNs, flash.busyUntilNs());
    s.busyUntilNs = s.faults.busy ? UINT64_MAX : until;
}

// A software-sequenced cycle: opcode-menu entry 5 is the part's JEDEC id read (the model's
// menu; the other entries end with the error bit). The id's bytes land in the data register,
// least significant byte first, after 1 us.
void GqbController::LomSoftwareCycle() {
    LomState& s = *lom_;
    if (s.swBusyUntilNs != 0) return;
    const uint32_t menu = (s.swControl >> 4) & 7;
    const uint32_t count = ((s.swControl >> 8) & 3) + 1;
    if (s.faults.refuse || !s.flash || menu != kSwMenuReadId) {
        s.swStatus = static_cast<uint8_t>(s.swStatus | kSwDone | kSwError);
        return;
    }
    const uint8_t readId = 0x9F;
    uint8_t bytes[4] = {};
    SpiTransferBytes(*s.flash, &readId, 1, bytes, count);
    s.data = 0;
    for (uint32_t i = 0; i < count; ++i) s.data |= uint32_t{bytes[i]} << (8 * i);
    s.swStatus = static_cast<uint8_t>(s.swStatus | kSwInProgress);
    s.swBusyUntilNs = s.faults.busy ? UINT64_MAX : Now() + kCycleNs;
}

bool GqbController::LomFault(const Fault& fault, std::string* error) {
    if (lom_->faults.Apply(fault.kind)) return true;
    if (!lom_->flash) {
        *error = "this gqb-controller has no flash";
        return false;
    }
    return lom_->flash->faults().Apply(fault.kind, fault.count, error);
}

void GqbController::LomLoad() {
    LomState& s = *lom_;
    s.validBank = -1;
    s.lanInitCleared = false;
    if (!s.flash || s.flash->faults().powerLost()) return;
    const uint8_t* data = s.flash->data();
    const uint32_t bankBytes = s.regionBytes / 2;
    for (int bank = 0; bank < 2 && s.validBank < 0; ++bank) {
        const uint32_t at = s.regionStart + bank * bankBytes;
        if (SignatureValid(data[at + 2 * kSignatureWord + 1])) s.validBank = bank;
    }
    if (s.validBank < 0) return;
    const uint8_t* words = data + s.regionStart + s.validBank * bankBytes;
    auto word = [&](uint32_t i) {
        return static_cast<uint32_t>(words[2 * i] | words[2 * i + 1] << 8);
    };
    regs_.Set(kRa, word(0) | word(1) << 16);
    regs_.Set(kRa + 4, word(2) | kRahValid);
}

uint32_t GqbController::LomEecd() const {
    if (macType_ > gqbm::kMacUvatlan || lom_->validBank < 0) return 0;
    return 0x300 | (lom_->validBank == 1 ? 0x400000u : 0u);
}

uint32_t GqbController::LomStatus() {
    LomState& s = *lom_;
    uint32_t bits = 0;
    if (!s.lanInitCleared && Now() >= autoReadDoneNs_) bits |= 0x200;
    if (s.phyResetAsserted) bits |= 0x400;
    return bits;
}

void GqbController::LomStatusWritten(uint32_t value) {
    if (!(value & 0x200)) lom_->lanInitCleared = true;
    if (!(value & 0x400)) lom_->phyResetAsserted = false;
}

void GqbController::LomPhyReset() {
    if (lom_) lom_->phyResetAsserted = true;
}

uint32_t GqbController::LomFwsm() const {
    return phyResetBlocked_ ? 0 : 0x40;
}

// ---- The image ----------------------------------------------------------------------------------

namespace gqbm {

bool MakeLomImage(uint32_t macType, const std::array<uint8_t, 6>& mac,
                  const nlohmann::json& function, std::vector<uint8_t>* image, std::string* error) {
    const nlohmann::json memories = function.value("memories", nlohmann::json::object());
    const nlohmann::json spec = memories.value("flash", nlohmann::json::object());
    const std::string name = spec.is_object() ? spec.value("part", std::string()) : "";
    const SpiFlashPart* part = FindSpiFlashPart(name);
    if (part == nullptr) {
        *error = "gqb-controller memory 'flash': unknown SPI flash part '" + name + "'";
        return false;
    }
    const nlohmann::json params = function.value("params", nlohmann::json::object());
    uint64_t start = macType == gqbm::kMacKosrlan ? 0 : kSector, size = 2 * kSector;
    if (params.is_object() && params.contains("gbe_region")) {
        if (!OptionalNumber(params["gbe_region"], "offset", 0xFFFFFF, &start, "params.gbe_region",
                            error) ||
            !OptionalNumber(params["gbe_region"], "size", 0x1000000, &size, "params.gbe_region",
                            error))
            return false;
    }
    uint64_t bank = 0, version = kImageVersion;
    bool checksumValid = true, k1 = true;
    if (!OptionalNumber(params, "bank", 1, &bank, "params", error) ||
        !OptionalNumber(params, "image_version", 0xFFFF, &version, "params", error))
        return false;
    for (auto [key, out] :
         {std::pair{"checksum_valid_flag", &checksumValid}, std::pair{"k1", &k1}}) {
        if (!params.is_object() || !params.contains(key)) continue;
        if (!params[key].is_boolean()) {
            *error = std::string("gqb-controller: params.") + key + " is not true or false";
            return false;
        }
        *out = params[key].get<bool>();
    }
    if (start + size > part->size || size < 2 * kNvmWords * 2) {
        *error = "gqb-controller: the GbE region does not fit the flash part or holds no two banks";
        return false;
    }
    std::vector<uint16_t> w(kNvmWords, 0xFFFF);
    for (int i = 0; i < 3; ++i) w[i] = static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
    const bool kosp = macType >= gqbm::kMacKosplan;
    w[0x03] = kosp && checksumValid ? 0x0001 : 0x0000;
    w[0x04] = 0x0489;  // LED configuration
    w[0x05] = static_cast<uint16_t>(version);
    w[0x08] = kImagePba0;
    w[0x09] = kImagePba1;
    w[0x0F] = kImageInitControl2;
    w[kSignatureWord] = 0x8000;  // valid bank
    w[0x19] = !kosp && checksumValid ? 0x0040 : 0x0000;
    w[0x1B] = macType == gqbm::kMacWendallan && k1 ? 0x0001 : 0x0000;
    uint16_t sum = 0;
    for (uint32_t i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + w[i]);
    w[0x3F] = static_cast<uint16_t>(0xBABA - sum);
    image->assign(part->size, 0xFF);
    const uint32_t at = static_cast<uint32_t>(start + bank * (size / 2));
    for (uint32_t i = 0; i < kNvmWords; ++i) {
        (*image)[at + 2 * i] = static_cast<uint8_t>(w[i]);
        (*image)[at + 2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
    }
    return true;
}

}  // namespace gqbm

}  // namespace sim::dev
