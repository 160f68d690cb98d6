/*
 * Simulates a network adapter whose driver sends commands to firmware through one descriptor ring
 * in host memory and gets events through another. Register accesses enter at MemRead and MemWrite,
 * which first call Advance to post due events and run waiting commands; a delay is thus a stored
 * deadline compared with the clock. The serial flash is reached through firmware commands, an SPI
 * register interface and a read-only window, which share one part and its busy time. Flash updates
 * need a timed write grant and finish later as a job with an event. The file also builds a
 * matching flash image and the registry entry.
 */
#include "platform/sim/devices/hqd/hqd_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/sim/clock.h"
#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/model_params.h"

namespace sim::dev {

namespace {

// Registers.
constexpr uint32_t kAtqBal = 0x80000, kArqBal = 0x80080, kAtqBah = 0x80100, kArqBah = 0x80180;
constexpr uint32_t kAtqLen = 0x80200, kArqLen = 0x80280, kAtqHead = 0x80300, kArqHead = 0x80380;
constexpr uint32_t kAtqTail = 0x80400, kArqTail = 0x80480;
// Ten bits of ring length, so a ring has at most 1023 entries. The head registers are cut to the
// same width when written.
constexpr uint32_t kLenMask = 0x3FF;
constexpr uint32_t kLenEnable = 0x80000000;
constexpr uint32_t kNvmSize = 0xB6100;
constexpr uint32_t kNvmStatus = 0xB6108;
constexpr uint32_t kNvmValid = 0x40;
constexpr uint32_t kUsecTimer = 0xB8214;
constexpr uint32_t kModulesReady = 0xB6008;
constexpr uint32_t kReadyBits = 0x18;
constexpr uint32_t kDebugMode = 0x73254;
constexpr uint32_t kFlashBar = 0x9CE78;
constexpr uint32_t kFlashBarExposed = 0x8;
constexpr uint32_t kResetDelay = 0xB8180;
constexpr uint32_t kResetStatus = 0xB8188;
constexpr uint32_t kResetTrigger = 0xB8190;
constexpr uint32_t kPfReset = 0x91800;
constexpr uint32_t kSpiControl = 0xB7020;
constexpr uint32_t kSpiResult = 0xB7024;
constexpr uint32_t kSpiOperation = 0xB70F4;
constexpr uint32_t kSpiOffset = 0xB70F8;
constexpr uint32_t kSpiSize = 0xB70FC;
constexpr uint32_t kSpiWriteData = 0xB7100;
constexpr uint32_t kSpiReadData = 0xB7300;
constexpr uint32_t kSpiBusy = 0x80000000;
constexpr uint32_t kSpiStartWrite = 0xC0000003;
constexpr uint32_t kSpiStartReadMask = 0xFF0000FF;
constexpr uint32_t kSpiStartRead = 0x80000003;
constexpr uint32_t kSpiOpRead = 0x11000, kSpiOpWrite = 0x21000, kSpiOpErase = 0x41000;
constexpr uint32_t kSpiSizeMismatch = 0x40000000;
constexpr uint32_t kSpiError = 0x80000000;
constexpr uint32_t kSpiWriteFifoBytes = 64;
constexpr uint32_t kSpiReadFifoBytes = 4096;

// Descriptor flags and firmware return values.
constexpr uint16_t kFlagErr = 0x0004;
constexpr uint16_t kFlagRd = 0x0400;
constexpr uint16_t kFlagBuf = 0x1000;
constexpr uint16_t kRcOk = 0;
constexpr uint16_t kRcReadOnly = 1;
constexpr uint16_t kRcNotHolder = 1;  // the same "not permitted" as a read-only word
constexpr uint16_t kRcInvalid = 2;
constexpr uint16_t kRcNotImplemented = 3;
constexpr uint16_t kRcIo = 5;
constexpr uint16_t kRcAgain = 8;
constexpr uint16_t kRcNoMemory = 9;
constexpr uint16_t kRcBusy = 12;
constexpr uint16_t kRcNoAccess = 13;

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kCommandUs = 20;
// One bit takes 20 ns at 50 MHz, so a byte takes 160 ns.
constexpr uint64_t kSpiByteNs = 160;  // 50 MHz serial flash
constexpr uint32_t kReadGrantMs = 3000;
constexpr uint32_t kWriteGrantMs = 180000;
constexpr uint16_t kNvmResource = 1;
constexpr uint16_t kAccessRead = 1, kAccessWrite = 2;
// Ten seconds. PartOperation gives up on a part that stays busy longer than this.
constexpr uint64_t kPartOperationLimitNs = 10'000 * kMs;
constexpr uint64_t kResetNs = 50 * kMs;
constexpr uint64_t kFirmwareRestartNs = 100 * kMs;
constexpr uint64_t kPfResetNs = 1 * kMs;
// A deadline the clock does not reach. Adding to it would wrap round to a small time, so code that
// computes with a deadline tests for this value first.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kSector = 4096;
constexpr uint32_t kCapabilityElement = 32;
constexpr uint16_t kEraseWholeModule = 0xFFFF;

// Maps a module number to the word that holds its pointer, which is how NVM commands name a
// module. A number the table lacks gives 0, and ModuleRange takes pointer 0 as the whole part.
constexpr uint16_t PointerOf(uint32_t module) {
    for (const hqd::ModulePlace& m : hqd::kModules)
        if (m.number == module) return m.pointerWord;
    return 0;
}
constexpr uint16_t kModule13Pointer = PointerOf(13);

// These four helpers go through memcpy because the fields lie in byte buffers with no promised
// alignment. They keep the host's byte order.
uint16_t Get16(const uint8_t* at) {
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
}
uint32_t Get32(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}
void Put16(uint8_t* at, uint16_t v) {
    std::memcpy(at, &v, 2);
}
void Put32(uint8_t* at, uint32_t v) {
    std::memcpy(at, &v, 4);
}

// SPI flash takes the address high byte first, in 24 bits: opcode 0x20 at 0x012000 becomes 20 01
// 20 00. Address bits above 23 are not sent.
std::vector<uint8_t> Command3(uint8_t opcode, uint32_t address) {
    return {opcode, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
            static_cast<uint8_t>(address)};
}

bool ParseVersion(const nlohmann::json& value, uint8_t* major, uint8_t* minor) {
    if (!value.is_string()) return false;
    unsigned a = 0, b = 0;
    // Both numbers must fit in a byte, and the outputs are written only after that check, so a
    // refused text leaves the defaults in place.
    if (std::sscanf(value.get<std::string>().c_str(), "%u.%u", &a, &b) != 2 || a > 255 || b > 255)
        return false;
    *major = static_cast<uint8_t>(a);
    *minor = static_cast<uint8_t>(b);
    return true;
}

bool ParseMac(const nlohmann::json& value, std::array<uint8_t, 6>* mac) {
    if (!value.is_string()) return false;
    unsigned b[6];
    char tail = 0;
    // The extra %c catches text behind the sixth byte: a longer string gives seven conversions
    // instead of six and is refused.
    if (std::sscanf(value.get<std::string>().c_str(), "%x:%x:%x:%x:%x:%x%c", &b[0], &b[1], &b[2],
                    &b[3], &b[4], &b[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (b[i] > 0xFF) return false;
        (*mac)[i] = static_cast<uint8_t>(b[i]);
    }
    return true;
}

// A missing level of the configuration counts as an empty object, so the default part is the
// answer for a function without memories. Configure and makeImage both ask here, which keeps the
// image's size in step with the part that is opened.
std::string PartNameOf(const nlohmann::json& function) {
    const nlohmann::json memories = function.value("memories", nlohmann::json::object());
    const nlohmann::json flash = memories.value("flash", nlohmann::json::object());
    return flash.value("part", std::string(hqd::kDefaultFlashPart));
}

// Bits 6-7 of a bank's first word must be 01. MakeHqdImage writes 01 into the first bank and 10
// into the second, so 0x40 passes and 0x80 does not.
bool ValidBank(uint16_t controlWord) {
    return (controlWord & 0xC0) == 0x40;
}

// The content of a module of the maker's image: a header of its number and version, then bytes
// that follow from both.
uint8_t ModuleByte(uint32_t module, uint16_t version, uint32_t i) {
    // Module number in bytes 0-1 and version in bytes 2-3, low byte first.
    if (i < 2) return static_cast<uint8_t>(module >> (8 * i));
    if (i < 4) return static_cast<uint8_t>(version >> (8 * (i - 2)));
    // The rest is a hash of offset, module and version with no random source, so the expected
    // content can be computed again for a comparison.
    uint32_t x = i * 0x9E3779B1u ^ (module * 0x85EBCA6Bu) ^ (uint32_t{version} * 0xC2B2AE35u);
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    return static_cast<uint8_t>(x >> 24);
}

// One element of a capability list: id, number, logical id, physical id.
struct Capability {
    uint16_t id;
    uint32_t number, logical, physical;
};
// AnswerCapabilities sends the rows in this order and sizes the reply from the table. These 18
// rows need a driver buffer of 18 * 32 = 576 bytes, and a new row raises that by 32.
const Capability kDeviceCapabilities[] = {
    {0x01, 0, 0, 0},
    {0x02, 1, 3, 0},
    {0x05, 0x3, 0, 0},
    {0x12, 1, 0, 0},
    {0x13, 64, 0, 0},
    {0x17, 384, 0, 0},
    {0x18, 1, 0x1, 8},
    {0x40, 512, 9, 0},
    {0x41, 768, 0, 0},
    {0x42, 768, 0, 0},
    {0x43, 129, 0, 0},
    {0x44, 5, 0, 0},
    {0x45, 8192, 0, 0},
    {0x46, 1, 0, 0},
    {0x47, 9728, 0, 0},
    {0x61, 1, 0, 3},
    {0x99, 7, 7, 7},  // an id the driver does not know
    {0x64, 0x0000FF00, 0x1, 0},
};
// Six rows, so this list needs 192 bytes.
const Capability kFunctionCapabilities[] = {
    {0x13, 32, 0, 0}, {0x17, 32, 0, 0},     {0x41, 64, 0, 0},
    {0x42, 64, 0, 0}, {0x45, 512, 4096, 0}, {0x47, 9728, 0, 0},
};

}  // namespace

std::vector<uint8_t> MakeHqdImage(uint64_t size, const HqdImageSettings& settings) {
    // Starts from erased flash, whose bytes read 0xFF. What no bank or module covers stays that
    // way.
    std::vector<uint8_t> image(size, 0xFF);
    // The size code counts in powers of two from 512 words: code 0 is 1 KB and code 6 is 32768
    // words, or 64 KB.
    const uint32_t words = (1u << settings.srSizeCode) << 9;
    std::vector<uint16_t> sr(words);
    // Filler that differs from word to word. The words with a meaning are written over it below,
    // and the checksum has to come after them.
    for (uint32_t i = 0; i < words; ++i) sr[i] = static_cast<uint16_t>(i * 0x9E37u + 0x5A);
    sr[0] = static_cast<uint16_t>((sr[0] & ~0xC0u) | 0x40);  // the bank's control word: valid
    const uint16_t areaA = static_cast<uint16_t>(words / 2);
    const uint16_t areaB = static_cast<uint16_t>(words / 2 + 0x200);
    sr[0x15] = 0xFAFA;
    sr[0x16] = 0x0100;
    const char* pba = "H100-00042";  // five words behind the size word
    // The length of 6 counts this word and the five that follow. Each of those packs two
    // characters, the first in the high byte: "H1" becomes 0x4831.
    sr[0x100] = 6;
    for (int i = 0; i < 5; ++i)
        sr[0x101 + i] =
            static_cast<uint16_t>((pba[2 * i] << 8) | static_cast<uint8_t>(pba[2 * i + 1]));
    sr[0x18] = settings.nvmVersion;
    sr[0x29] = settings.mapVersion;
    sr[0x2D] = static_cast<uint16_t>(settings.etrack);
    sr[0x2E] = static_cast<uint16_t>(settings.etrack >> 16);
    sr[0x2F] = areaA;
    sr[0x3E] = areaB;
    for (const hqd::ModulePlace& m : hqd::kModules) {
        const uint64_t start = uint64_t{m.sector} * kSector;
        const uint64_t length = uint64_t{m.sectors} * kSector;
        const bool fits = start + length <= size;
        // Bit 15 marks a pointer in 4 KB sectors and the next word holds the length in sectors,
        // the form ModuleRange reads back. Sector 0x20 becomes 0x8020 and starts at byte 0x20000.
        // A module that does not fit gets 0xFFFF and 0, which ModuleRange refuses.
        sr[m.pointerWord] = fits ? static_cast<uint16_t>(0x8000 | m.sector) : 0xFFFF;
        sr[m.pointerWord + 1] = fits ? m.sectors : 0;
        if (!fits) continue;
        for (uint32_t i = 0; i < length; ++i)
            image[start + i] = ModuleByte(m.number, settings.moduleVersion, i);
    }
    uint16_t sum = 0;
    for (uint32_t i = 0; i < words; ++i) {
        // The checksum word itself and the two areas of 0x200 words are left out of the sum.
        if (i == 0x3F || (i >= areaA && i < areaA + 0x200u) || (i >= areaB && i < areaB + 0x200u))
            continue;
        sum = static_cast<uint16_t>(sum + sr[i]);
    }
    // Chosen so that the summed words plus this one give 0xBABA in 16 bits: a sum of 0xC000 needs
    // 0xFABA. A change to a summed word after this point breaks that.
    sr[0x3F] = static_cast<uint16_t>(0xBABA - sum);
    std::memcpy(image.data(), sr.data(), std::min<uint64_t>(size, words * 2ull));
    // The second basic bank: the same words under a control word that is not valid.
    if (size >= 2ull * hqd::kBankSize) {
        // Bits 6-7 become 10, which ValidBank refuses, so ModuleRange goes by the first bank as
        // long as that one stays valid.
        sr[0] = static_cast<uint16_t>((sr[0] & ~0xC0u) | 0x80);
        std::memcpy(image.data() + hqd::kBankSize, sr.data(),
                    std::min<uint64_t>(hqd::kBankSize, words * 2ull));
    }
    return image;
}

// The order matters. Configure opens the flash that ApplyFault hands flash faults to, and the
// faults are in place before power-up, so a part configured as stuck is already stuck when
// PowerUpPart writes to it. A null error pointer is replaced by a local string, so the steps below
// can write to it.
std::unique_ptr<HqdAdapter> HqdAdapter::Create(const ModelContext& ctx, std::string* error) {
    std::string scratch;
    if (error == nullptr) error = &scratch;
    std::unique_ptr<HqdAdapter> dev(new HqdAdapter());
    if (!dev->Configure(ctx, error)) return nullptr;
    if (!ApplyModelFaults(dev.get(), &HqdAdapter::ApplyFault, ctx, hqd::kModelName, error))
        return nullptr;
    dev->PowerUpPart();
    return dev;
}

void HqdAdapter::PowerUpPart() {
    // The firmware owns the part and programs its modules wherever they lie: at power-up it
    // clears the part's block protection, as a driver that owns its part does at open. The
    // status write keeps the part busy for its write time; a part stuck busy stays so, and the
    // firmware reads and writes nothing of it from then on.
    SpiTransfer(*flash_, {0x06});
    // Status bit 1 is the write-enable latch. Without it the part would not take the status write,
    // so the write is left out; with it, 0x00 clears the protection bits.
    if ((flash_->Status() & 0x02) != 0) SpiTransfer(*flash_, {0x01, 0x00});
}

// Reads the parameters into members, then opens the flash. An absent parameter keeps the member's
// default. On false the error text names the parameter or memory at fault, or comes from opening
// the flash, and Create discards the half-configured object.
bool HqdAdapter::Configure(const ModelContext& ctx, std::string* error) {
    host_ = ctx.host;
    const nlohmann::json& p = ctx.params;
    const std::string where = std::string(hqd::kModelName) + " " + ctx.location + ": ";
    if (p.contains("fw_version") && !ParseVersion(p["fw_version"], &fwMajor_, &fwMinor_)) {
        *error = where + "\"fw_version\" must be \"major.minor\"";
        return false;
    }
    if (p.contains("api_version") && !ParseVersion(p["api_version"], &apiMajor_, &apiMinor_)) {
        *error = where + "\"api_version\" must be \"major.minor\"";
        return false;
    }
    if (p.contains("mac") && !ParseMac(p["mac"], &mac_)) {
        *error = where + "\"mac\" must be six hexadecimal bytes separated by ':'";
        return false;
    }
    fwBuild_ = p.value("fw_build", fwBuild_);
    srSizeCode_ = p.value("sr_size_code", srSizeCode_);
    // The same limit as in makeImage, since this code is reported by the size register and also
    // sizes the bank in the image.
    if (srSizeCode_ > 6) {
        *error = where + "\"sr_size_code\" must be 0 to 6";
        return false;
    }
    blank_ = p.value("blank", false);
    debugMode_ = p.value("debug_mode", false);
    flashExposed_ = p.value("flash_exposed", true);
    silent_ = p.value("silent", false);
    refuseUpdates_ = p.value("refuse_updates", false);
    if (p.contains("read_only_words")) {
        if (!p["read_only_words"].is_array()) {
            *error = where + "\"read_only_words\" must be a list of word offsets";
            return false;
        }
        for (const auto& w : p["read_only_words"]) readOnlyWords_.push_back(w.get<uint32_t>());
    }
    // Another owner holds the NVM for this long from now on. With the default of 0 the deadline
    // has passed at once and the first request can be granted.
    otherOwnerUntilNs_ = Clock::NowNs() + p.value("nvm_busy_ms", uint64_t{0}) * kMs;
    if (p.contains("module13_done_ms")) {
        // "never" keeps the event about module 13 from being sent; a number is the delay after the
        // update's own completion.
        const nlohmann::json& done = p["module13_done_ms"];
        if (done.is_string() && done.get<std::string>() == "never") {
            module13DoneNs_ = kNever;
        } else if (done.is_number_unsigned()) {
            module13DoneNs_ = done.get<uint64_t>() * kMs;
        } else {
            *error = where + "\"module13_done_ms\" must be milliseconds or \"never\"";
            return false;
        }
    }
    auto memory = ctx.memories.find("flash");
    if (memory == ctx.memories.end()) {
        *error = where + "needs a \"flash\" memory";
        return false;
    }
    const std::string partName = PartNameOf(ctx.function);
    const SpiFlashPart* part = FindSpiFlashPart(partName);
    // ProgramRange and the SPI controller write with the page-program command, so a part with
    // another programming scheme cannot serve here.
    if (part == nullptr || part->program != SpiProgramScheme::kPage) {
        *error = where + "\"" + partName + "\" is not a page-programmed SPI flash part";
        return false;
    }
    flash_ = SpiFlash::Open(*part, memory->second.path, error);
    if (flash_ == nullptr) return false;
    while (windowCode_ < 7 && (0x10000ull << windowCode_) < flash_->size()) ++windowCode_;
    // The window is 64 KB shifted by the code, which stops at 7, so it is at most 8 MB. A 4 MB
    // part fits code 6.
    window_ = std::make_unique<FlashWindow>(flash_.get(), 0x10000u << windowCode_);
    return true;
}

// Faults injected while the model runs take the same path as those in the configuration, so both
// accept the same text.
bool HqdAdapter::InjectFault(const std::string& spec, std::string* error) {
    return ApplyFault(spec, error);
}

// Sends a fault to the firmware, the SPI controller or the flash, by the memory its text names.
// Faults stay in force as flags that the register, command and reset code tests later.
bool HqdAdapter::ApplyFault(const std::string& spec, std::string* error) {
    std::string scratch;
    if (error == nullptr) error = &scratch;
    Fault f;
    if (!ParseFault(spec, &f, error)) return false;
    // Puts the fault's text in front of the reason and returns false, so it can end a return
    // expression.
    auto refuse = [&](const std::string& why) {
        *error = "fault '" + spec + "': " + why;
        return false;
    };
    if (f.memory == "firmware") {
        // The stuck-busy kind concerns resets: StartReset looks at its flag, so it shows from the
        // next reset on.
        const KindFlag firmware[] = {{FaultKind::kInterfaceBusy, &firmware_.busy},
                                     {FaultKind::kRefuseCommand, &firmware_.refuse},
                                     {FaultKind::kStuckBusy, &resetStuck_}};
        return TakeKind(firmware, f.kind, "the firmware takes", error) || refuse(*error);
    }
    if (f.memory == "spi")
        return TakeKind(spi_.Rows(), f.kind, "the SPI controller takes", error) || refuse(*error);
    if (f.memory != "flash")
        return refuse(std::string(hqd::kModelName) +
                      " has the memories flash, firmware and spi (its SPI controller), not '" +
                      f.memory + "'");
    // The kinds for the firmware's NVM commands are tried first. What neither they nor the
    // no-grant case takes goes on to the flash part's own faults.
    if (nvm_.Apply(f.kind)) return true;
    if (f.kind == FaultKind::kNoGrant) {
        // The NVM then belongs to another owner for good, and the driver's requests get the busy
        // answer from AnswerResource.
        otherOwnerUntilNs_ = kNever;
        return true;
    }
    return flash_->faults().Apply(f.kind, f.count, error);
}

// True for a read grant as well as a write grant. A write needs writeGrant_ too, as AnswerNvm
// checks.
bool HqdAdapter::NvmOwned() const {
    return Clock::NowNs() < grantUntilNs_;
}

bool HqdAdapter::FirmwareReady() const {
    return Clock::NowNs() >= firmwareReadyNs_;
}

// ---- Registers -----------------------------------------------------------------------------

uint32_t HqdAdapter::ReadRegister(uint32_t offset) {
    const uint64_t now = Clock::NowNs();
    // Registers whose value follows from the clock or the model's state are computed here. The
    // rest return what was last written, or 0 if nothing was.
    switch (offset) {
        case kUsecTimer:
            // Microseconds in 32 bits, so the timer wraps after about 71 minutes.
            return static_cast<uint32_t>(now / 1000);
        case kNvmSize:
            return srSizeCode_ << 5;
        case kNvmStatus:
            return blank_ ? 0 : kNvmValid;
        case kModulesReady:
            return FirmwareReady() ? kReadyBits : 0;
        case kDebugMode:
            return debugMode_ ? 1 : 0;
        case kFlashBar:
            // The window's size code sits from bit 6 up: code 6 with the window exposed reads
            // 0x188.
            return (flashExposed_ ? kFlashBarExposed : 0) | windowCode_ << 6;
        case kResetDelay:
            return 0x14;
        case kResetStatus:
            return now < resetBusyUntilNs_ ? 3 : 0;
        case kPfReset:
            return now < pfResetUntilNs_ ? 1 : 0;
        case kAtqHead:
            return sendHead_;
        case kArqHead:
            return receiveHead_;
        case kSpiControl: {
            // Three causes keep the controller busy: the injected fault, the time of the last
            // transfer on the bus, and an erase or program still running in the part.
            const bool busy = spi_.busy || now < spiBusyUntilNs_ || flash_->Busy();
            return (registers_[kSpiControl] & ~kSpiBusy) | (busy ? kSpiBusy : 0);
        }
        case kSpiReadData: {
            // Reading has a side effect: it takes four bytes from the FIFO, the first into the low
            // byte. With only 11 22 left the value is 0xFFFF2211, as missing bytes read 0xFF.
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i) {
                uint8_t b = 0xFF;
                if (!spiReadFifo_.empty()) {
                    b = spiReadFifo_.front();
                    spiReadFifo_.pop_front();
                }
                v |= uint32_t{b} << (8 * i);
            }
            return v;
        }
        default:
            break;
    }
    auto it = registers_.find(offset);
    return it == registers_.end() ? 0 : it->second;
}

void HqdAdapter::WriteRegister(uint32_t offset, uint32_t value) {
    switch (offset) {
        case kAtqHead:
            sendHead_ = value & kLenMask;
            return;
        case kArqHead:
            receiveHead_ = value & kLenMask;
            return;
        case kResetTrigger:
            if ((value & 0x7) != 0) StartReset(kResetNs);
            return;
        case kPfReset:
            if ((value & 1) != 0) {
                // A function reset clears the queues but, unlike StartReset, leaves the firmware
                // ready and the NVM grant as it was.
                pfResetUntilNs_ = Clock::NowNs() + kPfResetNs;
                LoseQueues();
            }
            return;
        case kSpiControl:
            // The start bit is not stored, because reads compute it. While the controller is stuck
            // busy a start is ignored, but the other bits are still kept.
            registers_[kSpiControl] = value & ~kSpiBusy;
            if ((value & kSpiBusy) != 0 && !spi_.busy) SpiCommand(value);
            return;
        case kSpiWriteData:
            // Takes the low byte first and holds at most 68 bytes, one dword more than a command
            // may use. Bytes beyond that are dropped.
            for (int i = 0; i < 4 && spiWriteFifo_.size() < kSpiWriteFifoBytes + 4; ++i)
                spiWriteFifo_.push_back(static_cast<uint8_t>(value >> (8 * i)));
            return;
        // Writes to these registers are ignored, since their values come from the model.
        case kUsecTimer:
        case kNvmSize:
        case kNvmStatus:
        case kModulesReady:
        case kDebugMode:
        case kFlashBar:
        case kResetDelay:
        case kResetStatus:
        case kSpiResult:
        case kSpiReadData:
            return;
        default:
            break;
    }
    // Stored before the ring runs, because RunSendRing reads the new tail from here.
    registers_[offset] = value;
    if (offset == kAtqTail) RunSendRing();
}

uint32_t HqdAdapter::MemRead(int bar, uint64_t offset, unsigned width) {
    // What an unanswered read returns at this width: 0xFF for one byte, 0xFFFF for two. Four bytes
    // are a case apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t ones = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    if (bar != 0) return ones;
    // Runs before the register is read, so a driver that polls a head sees commands and events
    // that have become due since its last access.
    Advance();
    if (offset >= hqd::kFlashWindowOffset) {
        const uint64_t at = offset - hqd::kFlashWindowOffset;
        if (!flashExposed_ || at + width > window_->size()) return ones;
        return window_->Read(static_cast<uint32_t>(at), width);
    }
    if (offset >= hqd::kRegisterWindow) return ones;
    // A narrow read fetches the whole aligned dword and cuts its part out: two bytes at offset 2
    // are bits 16-31. At the SPI read FIFO a one-byte read therefore uses up four bytes.
    const uint32_t value = ReadRegister(static_cast<uint32_t>(offset & ~3ull));
    const unsigned shift = static_cast<unsigned>(offset & 3) * 8;
    return width == 4 ? value : (value >> shift) & ones;
}

void HqdAdapter::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    if (bar != 0 || offset >= hqd::kRegisterWindow) return;  // the flash window is read-only
    Advance();
    const uint32_t aligned = static_cast<uint32_t>(offset & ~3ull);
    if (width != 4) {
        const unsigned shift = static_cast<unsigned>(offset & 3) * 8;
        const uint32_t mask = ((1u << (8 * width)) - 1) << shift;
        // A narrow write is merged with the stored word: 0xAB written as one byte at offset 1 over
        // 0x11223344 gives 0x1122AB44. The map is read directly because ReadRegister can have side
        // effects, such as emptying the read FIFO.
        auto it = registers_.find(aligned);
        const uint32_t stored = it == registers_.end() ? 0 : it->second;
        value = (stored & ~mask) | ((value << shift) & mask);
    }
    WriteRegister(aligned, value);
}

// ---- Resets --------------------------------------------------------------------------------

void HqdAdapter::LoseQueues() {
    // A length of 0 also clears the enable bit, so neither ring runs until the driver sets it up
    // again. The heads are members of their own and need their own reset.
    for (uint32_t r : {kAtqBal, kAtqBah, kAtqLen, kAtqTail, kArqBal, kArqBah, kArqLen, kArqTail})
        registers_[r] = 0;
    sendHead_ = receiveHead_ = 0;
}

void HqdAdapter::StartReset(uint64_t busyNs) {
    const uint64_t now = Clock::NowNs();
    // The two deadlines follow each other: with 50 ms of reset and 100 ms of restart, the firmware
    // is ready 150 ms after the trigger. A stuck reset sets both to kNever, and then commands stay
    // unanswered.
    resetBusyUntilNs_ = resetStuck_ ? kNever : now + busyNs;
    firmwareReadyNs_ = resetStuck_ ? kNever : resetBusyUntilNs_ + kFirmwareRestartNs;
    LoseQueues();
    // The driver loses its NVM grant and has to ask again after the reset.
    grantUntilNs_ = 0;
    writeGrant_ = false;
}

// ---- The firmware --------------------------------------------------------------------------

void HqdAdapter::Advance() {
    // The finished job is closed before the ring runs at the end, so a waiting NVM command is not
    // refused because of a job whose time is already over.
    if (job_.active && Clock::NowNs() >= job_.endNs) {
        job_.active = false;
        PostEvent(job_.opcode, job_.retval, job_.params);
        // The last chunk of module 13 done: the firmware's own event follows once it has taken
        // the module in (with no offset or length, so that it answers no chunk).
        if (job_.opcode == 0x0703 && job_.retval == kRcOk && (job_.params[0] & 1) != 0 &&
            job_.params[1] == kModule13Pointer && module13DoneNs_ != kNever) {
            moduleDone_.pending = true;
            // Counted from the end of the job, not from this call. After a long gap between
            // accesses both events can go out in one call, the completion first.
            moduleDone_.dueNs = job_.endNs + module13DoneNs_;
            std::memset(moduleDone_.params, 0, sizeof moduleDone_.params);
            moduleDone_.params[1] = job_.params[1];
        }
    }
    if (moduleDone_.pending && Clock::NowNs() >= moduleDone_.dueNs) {
        moduleDone_.pending = false;
        PostEvent(0x0703, kRcOk, moduleDone_.params);
    }
    // Commands that waited for the firmware to come back from a reset.
    RunSendRing();
}

void HqdAdapter::RunSendRing() {
    const uint32_t length = ReadRegister(kAtqLen);
    const uint32_t entries = length & kLenMask;
    // Commands stay in the ring in these states and are looked at again by a later Advance or tail
    // write.
    if ((length & kLenEnable) == 0 || entries == 0 || silent_ || firmware_.busy || !FirmwareReady())
        return;
    const uint64_t base = (uint64_t{ReadRegister(kAtqBah)} << 32) | ReadRegister(kAtqBal);
    // The modulo keeps the tail inside the ring; with a tail outside it the loop below would not
    // end. In a ring of 32, head 30 and tail 2 run entries 30, 31, 0 and 1.
    const uint32_t tail = ReadRegister(kAtqTail) % entries;
    while (sendHead_ != tail) {
        uint8_t desc[32];
        const uint64_t at = base + uint64_t{sendHead_} * sizeof desc;
        if (!host_->DmaRead(at, desc, sizeof desc)) return;
        // An unanswered command keeps its place: the head stays, and the same descriptor is read
        // again next time.
        if (!Answer(desc)) return;
        Clock::AdvanceUs(kCommandUs);
        // The answer goes into host memory before the head moves, because the driver takes the
        // moved head as the sign that the descriptor is complete.
        host_->DmaWrite(at, desc, sizeof desc);
        sendHead_ = (sendHead_ + 1) % entries;
    }
}

// High half in bytes 24-27, low half in 28-31. These are also bytes 8-15 of the parameters, so a
// handler must take the address before it writes a reply there.
uint64_t HqdAdapter::BufferAddress(const uint8_t* desc) {
    return (uint64_t{Get32(desc + 24)} << 32) | Get32(desc + 28);
}

// Fills in the descriptor in place and returns true once it holds an answer, errors included.
// False means that the firmware leaves the command pending.
bool HqdAdapter::Answer(uint8_t* desc) {
    Command command{};
    command.flags = Get16(desc);
    command.opcode = Get16(desc + 2);
    command.datalen = Get16(desc + 4);
    const bool nvm = command.opcode >= 0x0701 && command.opcode <= 0x0703;
    // Tested before the command is recorded, as a pending command comes back here at later
    // accesses and would be recorded again.
    if (nvm && nvm_.busy) return false;
    std::memcpy(command.params, desc + 16, sizeof command.params);
    commands_.push_back(command);
    uint8_t* p = desc + 16;
    uint16_t rc = kRcOk;
    if (firmware_.refuse) {
        rc = kRcAgain;
    } else if (nvm && job_.active) {
        // The firmware runs one NVM job at a time; a driver waits for the job's completion
        // event before it sends the next NVM command.
        ++busyNvmCommands_;
        if (host_ != nullptr) host_->Violation("an NVM command while the NVM job before it ran");
        rc = kRcBusy;
    } else {
        switch (command.opcode) {
            case 0x0001:  // get version
                // The reply lies in the parameter bytes: the build number in 4-7, the firmware
                // version in 9-10 and the interface version in 13-14.
                Put32(p + 4, fwBuild_);
                p[9] = fwMajor_;
                p[10] = fwMinor_;
                p[13] = apiMajor_;
                p[14] = apiMinor_;
                break;
            case 0x0008:
            case 0x0009:
                rc = AnswerResource(command.opcode, p);
                break;
            case 0x000A:
            case 0x000B:
                rc = AnswerCapabilities(command.opcode, desc);
                break;
            case 0x0107:
                rc = AnswerManageMac(desc);
                break;
            case 0x0208:
            case 0x0209:
                rc = AnswerElements(command.opcode, desc);
                break;
            case 0x0701:
            case 0x0702:
            case 0x0703:
                rc = AnswerNvm(command.opcode, desc);
                break;
            default:
                rc = kRcNotImplemented;
                break;
        }
    }
    Put16(desc + 6, rc);
    // The error flag is added to the flags the driver set, which stay as they were.
    if (rc != kRcOk) Put16(desc, static_cast<uint16_t>(Get16(desc) | kFlagErr));
    return true;
}

// Grants and releases the NVM. A grant is a deadline in grantUntilNs_ that runs out by itself;
// writeGrant_ may still be true after that, so its users have to test the time as well.
uint16_t HqdAdapter::AnswerResource(uint16_t opcode, uint8_t* p) {
    if (Get16(p) != kNvmResource) return kRcInvalid;
    const uint64_t now = Clock::NowNs();
    if (opcode == 0x0009) {
        // Only the holder gives the resource back: without a grant of its own (never taken, or
        // run out) the driver's release is refused and changes nothing.
        if (now >= grantUntilNs_) return kRcNotHolder;
        grantUntilNs_ = 0;
        writeGrant_ = false;
        return kRcOk;
    }
    const uint16_t access = Get16(p + 2);
    if (access != kAccessRead && access != kAccessWrite) return kRcInvalid;
    if (now < otherOwnerUntilNs_) {
        // Milliseconds left, rounded up so that a driver that waits this long does not come back
        // too early: 1.2 ms gives 2. An owner that stays for good has no remaining time to
        // compute, so the write grant's length is reported.
        const uint64_t left = otherOwnerUntilNs_ == kNever
                                  ? kWriteGrantMs
                                  : (otherOwnerUntilNs_ - now + kMs - 1) / kMs;
        Put32(p + 4, static_cast<uint32_t>(left));
        return kRcBusy;
    }
    // The holder may ask again; a read asked while a write grant runs keeps the write grant.
    if (access == kAccessRead && writeGrant_ && now < grantUntilNs_) {
        // Time left on the holder's own grant, rounded down so that it does not promise more than
        // remains.
        Put32(p + 4, static_cast<uint32_t>((grantUntilNs_ - now) / kMs));
        return kRcOk;
    }
    const uint32_t grant = access == kAccessWrite ? kWriteGrantMs : kReadGrantMs;
    // Asking again starts the time anew, and a write request during a read grant turns it into a
    // write grant. kMs makes the product 64 bits wide; 180000 ms in nanoseconds would not fit in
    // 32.
    grantUntilNs_ = now + grant * kMs;
    writeGrant_ = access == kAccessWrite;
    Put32(p + 4, grant);
    return kRcOk;
}

uint16_t HqdAdapter::AnswerCapabilities(uint16_t opcode, uint8_t* desc) {
    const bool device = opcode == 0x000B;
    const Capability* list = device ? kDeviceCapabilities : kFunctionCapabilities;
    const uint32_t count =
        device ? std::size(kDeviceCapabilities) : std::size(kFunctionCapabilities);
    const uint32_t needed = count * kCapabilityElement;
    uint8_t* p = desc + 16;
    // Written before the size check, so a driver whose buffer was too small still learns how many
    // elements to make room for.
    Put32(p + 4, count);
    if ((Get16(desc) & kFlagBuf) == 0 || Get16(desc + 4) < needed) return kRcNoMemory;
    std::vector<uint8_t> data(needed, 0);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* e = data.data() + i * kCapabilityElement;
        Put16(e, list[i].id);
        Put32(e + 4, list[i].number);
        Put32(e + 8, list[i].logical);
        Put32(e + 12, list[i].physical);
    }
    if (!host_->DmaWrite(BufferAddress(desc), data.data(), data.size())) return kRcInvalid;
    // The length field now tells the bytes written instead of the buffer size the driver gave.
    Put16(desc + 4, static_cast<uint16_t>(needed));
    return kRcOk;
}

uint16_t HqdAdapter::AnswerManageMac(uint8_t* desc) {
    constexpr uint16_t kReplyBytes = 24;
    if ((Get16(desc) & kFlagBuf) == 0 || Get16(desc + 4) < kReplyBytes) return kRcInvalid;
    // Four addresses of six bytes that differ in the last byte: a MAC ending in 0x10 gives 10, 11,
    // 12 and 13. There is no carry into the fifth byte, so 0xFF is followed by 0x00.
    uint8_t reply[kReplyBytes];
    // LAN, SAN, port and wake-up addresses, one apart.
    for (int a = 0; a < 4; ++a)
        for (int i = 0; i < 6; ++i)
            reply[a * 6 + i] = static_cast<uint8_t>(mac_[i] + (i == 5 ? a : 0));
    if (!host_->DmaWrite(BufferAddress(desc), reply, sizeof reply)) return kRcInvalid;
    Put16(desc + 16, 0x10 | 0x20 | 0x40 | 0x80);
    return kRcOk;
}

// Allocates (0x0208) or frees (0x0209) a list of six-byte entries: type, count and id. The count
// in an entry must be 1, so several elements take several entries.
uint16_t HqdAdapter::AnswerElements(uint16_t opcode, uint8_t* desc) {
    constexpr uint16_t kSwitchType = 7, kCounterType = 0, kEntryBytes = 6;
    const uint16_t entries = Get16(desc + 16);
    const uint32_t bytes = uint32_t{entries} * kEntryBytes;
    if (entries == 0 || (Get16(desc) & kFlagBuf) == 0 || Get16(desc + 4) < bytes) return kRcInvalid;
    std::vector<uint8_t> data(bytes);
    if (!host_->DmaRead(BufferAddress(desc), data.data(), bytes)) return kRcInvalid;
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t* e = data.data() + i * kEntryBytes;
        const uint16_t type = Get16(e);
        if ((type != kSwitchType && type != kCounterType) || Get16(e + 2) != 1) return kRcInvalid;
        if (opcode == 0x0208) {
            // The new id is put into the entry, and the list goes back to the driver after the
            // loop. Ids count upwards, so a freed one is not handed out next.
            Put16(e + 4, nextElement_);
            elements_.push_back(nextElement_++);
            continue;
        }
        // Freeing takes the id from the driver's entry and refuses one that is not allocated now.
        auto it = std::find(elements_.begin(), elements_.end(), Get16(e + 4));
        if (it == elements_.end()) return kRcInvalid;
        elements_.erase(it);
    }
    if (opcode == 0x0208 && !host_->DmaWrite(BufferAddress(desc), data.data(), bytes))
        return kRcInvalid;
    return kRcOk;
}

// Finds where a module lies by reading the image in the flash itself, so a driver that rewrites
// the bank changes the answer of later commands. False means that there is no valid bank, no such
// module, or one that reaches beyond the part.
bool HqdAdapter::ModuleRange(uint8_t pointer, uint32_t* start, uint32_t* size) const {
    const uint8_t* data = flash_->data();
    if (pointer == 0) {
        *start = 0;
        *size = static_cast<uint32_t>(flash_->size());
        return true;
    }
    uint32_t bank = 0;
    // The first bank is used if its control word is valid, else the second, if the part is large
    // enough to have one.
    if (!ValidBank(Get16(data))) {
        if (flash_->size() < 2ull * hqd::kBankSize || !ValidBank(Get16(data + hqd::kBankSize)))
            return false;
        bank = hqd::kBankSize;
    }
    // The pointer is a word index, hence the factor of 2. The word 0x8020 followed by 16 gives a
    // start of 0x20000 and a size of 0x10000.
    const uint16_t word = Get16(data + bank + pointer * 2u);
    const uint16_t sectors = Get16(data + bank + (pointer + 1u) * 2);
    if (word == 0xFFFF || word == 0x7FFF || (word & 0x8000) == 0 || sectors == 0) return false;
    *start = (word & 0x7FFFu) * kSector;
    *size = uint32_t{sectors} * kSector;
    // Added in 64 bits, so a large start and size cannot wrap round and pass.
    return uint64_t{*start} + *size <= flash_->size();
}

// Runs one erase or program command of a job at the job's own time *at, which may lie ahead of the
// clock, and moves *at to the end of the operation. The callers chain their commands through *at
// and so add up the length of the job.
bool HqdAdapter::PartOperation(const std::vector<uint8_t>& command, uint64_t* at) {
    flash_->ActAt(*at);
    SpiTransfer(*flash_, {0x06});
    // The write-enable latch must be set, or the part would ignore the command. If it is not, the
    // command is not sent and the step fails.
    const bool latched = (flash_->Status() & 0x02) != 0;
    if (latched) SpiTransfer(*flash_, command);
    const uint64_t until = flash_->busyUntilNs();
    // Ends the ActAt above before any return, so later transfers are not tied to the job's time.
    flash_->ActAt(0);
    // A 256-byte page with its 4 command bytes takes 260 * 160 = 41,600 ns on the bus. The step
    // ends when both the bus and the part are done.
    const uint64_t bus = command.size() * kSpiByteNs;
    if (until > *at + kPartOperationLimitNs) {
        *at += kPartOperationLimitNs;  // the part never finished: the firmware gives up
        return false;
    }
    *at = std::max(*at + bus, until);
    return latched && !flash_->faults().powerLost();
}

// With units of 4 KB and 64 KB, the range from 0x1F000 to 0x31000 is erased as 4 KB, 64 KB and 4
// KB. The first failed operation ends it, with *at at the time reached.
bool HqdAdapter::EraseRange(uint32_t start, uint32_t length, uint64_t* at) {
    for (uint32_t address = start; address < start + length;) {
        // The largest erase unit of the part that starts here and fits, else the smallest.
        const SpiEraseOp* best = nullptr;
        const SpiEraseOp* smallest = nullptr;
        for (const SpiEraseOp& op : flash_->part().erases) {
            // Rows without an opcode or size are skipped; a size of 0 would also divide by zero
            // below.
            if (op.opcode == 0 || op.size == 0) continue;
            if (smallest == nullptr || op.size < smallest->size) smallest = &op;
            if (address % op.size == 0 && op.size <= start + length - address &&
                (best == nullptr || op.size > best->size))
                best = &op;
        }
        if (best == nullptr) best = smallest;
        if (best == nullptr) return false;
        if (!PartOperation(Command3(best->opcode, address), at)) return false;
        // Moves to the next boundary of the unit just erased, as an erase covers the whole unit
        // that holds the address: from 0x1800 with 4 KB units it goes on at 0x2000.
        address = (address / best->size + 1) * best->size;
    }
    return true;
}

bool HqdAdapter::ProgramRange(uint32_t start, const uint8_t* data, uint32_t length, uint64_t* at) {
    const uint32_t page = flash_->part().pageSize;
    for (uint32_t done = 0; done < length;) {
        const uint32_t address = start + done;
        // A page-program command wraps round inside its page, so no piece may cross a page end.
        // With 256-byte pages, 0x120 bytes at 0x1F0 go out as 0x10, 0x100 and 0x10.
        const uint32_t n = std::min(page - address % page, length - done);
        const uint8_t* bytes = data + done;
        // Advanced before the test below, because its continue would otherwise repeat the same
        // piece forever.
        done += n;
        // Programming can only clear bits, so a piece of 0xFF changes nothing and costs no time
        // when left out.
        if (std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0xFF; })) continue;
        std::vector<uint8_t> command(4 + n);
        const std::vector<uint8_t> head = Command3(0x02, address);
        std::copy(head.begin(), head.end(), command.begin());
        std::copy(bytes, bytes + n, command.begin() + 4);
        if (!PartOperation(command, at)) return false;
    }
    return true;
}

std::vector<uint8_t> HqdAdapter::PartRead(uint32_t address, uint32_t length) {
    // The firmware's reads of its own part: what a read command would give (all ones once the
    // part lost its power), taken from the array at once.
    if (flash_->faults().powerLost()) return std::vector<uint8_t>(length, 0xFF);
    std::vector<uint8_t> data(length);
    // Addresses wrap at the end of the part.
    for (uint32_t i = 0; i < length; ++i) data[i] = flash_->data()[(address + i) % flash_->size()];
    return data;
}

// Reads are finished before the answer. Erases and updates are only accepted here: success then
// means that a job has started, and its result comes in the event that Advance posts.
uint16_t HqdAdapter::AnswerNvm(uint16_t opcode, uint8_t* desc) {
    if (nvm_.refuse) return kRcAgain;
    if (blank_) return kRcIo;
    const uint16_t flags = Get16(desc);
    const uint16_t datalen = Get16(desc + 4);
    const uint8_t* p = desc + 16;
    const uint8_t pointer = p[1];
    uint32_t length = Get16(p + 2);
    const uint32_t offset = Get32(p + 4);
    uint32_t start = 0, size = 0;
    if (!ModuleRange(pointer, &start, &size)) return kRcInvalid;
    const uint64_t now = Clock::NowNs();
    // The firmware works the part through the NVM SPI controller it shares with the host: while
    // the controller stays busy the firmware reaches the part no more than the host does, and it
    // answers the access as one the part failed.
    if (spi_.busy) return kRcIo;
    // The part may still run an operation the SPI controller started: the firmware waits for it.
    if (flash_->Busy()) {
        // A part that stays busy for good would make the wait below endless, so the command fails
        // instead.
        if (flash_->busyUntilNs() == kNever) return kRcIo;
        Clock::AdvanceNs(flash_->busyUntilNs() - now);
    }
    if (opcode == 0x0701) {
        // The sum is taken in 64 bits; in 32 bits an offset of 0xFFFFFFFF with a length of 2 would
        // wrap to 1 and pass the check.
        if ((flags & kFlagBuf) == 0 || length > datalen || uint64_t{offset} + length > size)
            return kRcInvalid;
        if (flash_->faults().powerLost()) return kRcIo;
        const std::vector<uint8_t> data = PartRead(start + offset, length);
        // Charges the clock for the four command bytes and the data: a 4096-byte read takes
        // 656,000 ns.
        Clock::AdvanceNs((4 + length) * kSpiByteNs);
        return host_->DmaWrite(BufferAddress(desc), data.data(), length) ? kRcOk : kRcInvalid;
    }
    // Tested against the clock as it stands after the wait for the part, during which the grant
    // may have run out.
    if (!(writeGrant_ && Clock::NowNs() < grantUntilNs_)) {
        ++unownedWrites_;
        if (host_ != nullptr)
            host_->Violation(opcode == 0x0702 ? "an NVM erase without the NVM's write grant"
                                              : "an NVM update without the NVM's write grant");
        return kRcNoAccess;
    }
    if (refuseUpdates_) return kRcInvalid;
    uint64_t at = std::max(Clock::NowNs(), flash_->busyUntilNs());
    bool ok = true;
    if (opcode == 0x0702) {
        if (pointer == 0) return kRcInvalid;  // the basic banks are not erased by command
        // This length stands for the whole module, so it cannot be used as a byte count, and the
        // offset must be 0 with it.
        if (length == kEraseWholeModule) {
            if (offset != 0) return kRcInvalid;
            length = size;
        }
        if (uint64_t{offset} + length > size) return kRcInvalid;
        // Widened to whole sectors: offset 0x1800 with length 0x1000 erases 0x1000 to 0x3000. That
        // stays inside the module, whose size is a multiple of a sector.
        const uint32_t first = offset / kSector * kSector;
        const uint32_t last = (offset + length + kSector - 1) / kSector * kSector;
        ok = EraseRange(start + first, last - first, &at);
    } else {
        if ((flags & (kFlagBuf | kFlagRd)) != (kFlagBuf | kFlagRd) || length > datalen ||
            uint64_t{offset} + length > size)
            return kRcInvalid;
        // Word w covers bytes 2w and 2w + 1, and touching one of them refuses the whole update
        // before data is fetched. With word 0x18 read-only, a one-byte write at offset 49 is
        // refused.
        if (pointer == 0)
            for (uint32_t word : readOnlyWords_)
                if (word * 2 + 2 > offset && word * 2 < uint64_t{offset} + length)
                    return kRcReadOnly;
        std::vector<uint8_t> data(length);
        if (!host_->DmaRead(BufferAddress(desc), data.data(), length)) return kRcInvalid;
        if (pointer != 0) {
            // A module is programmed without an erase, which can only clear bits, so the driver
            // has to erase the range with 0x0702 first.
            ok = ProgramRange(start + offset, data.data(), length, &at);
        } else {
            // The Shadow RAM dump: each 4 KB sector it touches is read, erased and programmed.
            for (uint32_t sector = offset / kSector * kSector; ok && sector < offset + length;
                 sector += kSector) {
                const std::vector<uint8_t> current = PartRead(sector, kSector);
                std::vector<uint8_t> merged = current;
                // The part of the update that falls into this sector. Four bytes at 0xFFE give
                // 0xFFE to 0x1000 in the first round and 0x1000 to 0x1002 in the second.
                const uint32_t from = std::max(sector, offset);
                const uint32_t to = std::min(sector + kSector, offset + length);
                std::memcpy(merged.data() + (from - sector), data.data() + (from - offset),
                            to - from);
                // What only clears bits is programmed over; anything else needs the erase.
                bool erase = false;
                // An erase is needed as soon as a bit must go from 0 to 1: 0xF0 can become 0x30
                // without one, but not 0x31.
                for (uint32_t i = 0; i < kSector && !erase; ++i)
                    erase = (current[i] & merged[i]) != merged[i];
                if (erase) {
                    ok = EraseRange(sector, kSector, &at) &&
                         ProgramRange(sector, merged.data(), kSector, &at);
                    continue;
                }
                // Unchanged bytes become 0xFF, so ProgramRange skips the pages where nothing
                // changes.
                for (uint32_t i = 0; i < kSector; ++i)
                    if (merged[i] == current[i]) merged[i] = 0xFF;  // nothing to program there
                ok = ProgramRange(sector, merged.data(), kSector, &at);
            }
        }
    }
    // The part's commands have been issued by now; what waits until endNs is the completion event.
    // Until Advance posts it, further NVM commands get the busy answer.
    job_.active = true;
    job_.endNs = at;
    job_.opcode = opcode;
    // A failure of the part still counts as an accepted command and is reported in the event.
    job_.retval = ok ? kRcOk : kRcIo;
    std::memcpy(job_.params, p, sizeof job_.params);
    return kRcOk;
}

// Writes one event into the next slot of the receive ring. It is not queued for later: if the ring
// is off or full, the event is dropped and counted.
void HqdAdapter::PostEvent(uint16_t opcode, uint16_t retval, const uint8_t* params) {
    const uint32_t length = ReadRegister(kArqLen);
    const uint32_t entries = length & kLenMask;
    if ((length & kLenEnable) == 0 || entries == 0) {
        ++lostEvents_;
        return;
    }
    // The slots the driver handed over end at its tail; with none free the event is lost.
    if (receiveHead_ == ReadRegister(kArqTail) % entries) {
        // Head equal to tail means no free slot, so a driver can hand over at most one slot less
        // than the ring has.
        ++lostEvents_;
        return;
    }
    const uint64_t base = (uint64_t{ReadRegister(kArqBah)} << 32) | ReadRegister(kArqBal);
    const uint64_t at = base + uint64_t{receiveHead_} * 32;
    uint8_t desc[32];
    // The driver's descriptor is read first so that its own flags and bytes 8-15 and 24-31 survive
    // the write back.
    if (!host_->DmaRead(at, desc, sizeof desc)) return;
    Put16(desc, static_cast<uint16_t>(Get16(desc) | (retval != kRcOk ? kFlagErr : 0)));
    Put16(desc + 2, opcode);
    Put16(desc + 4, 0);
    Put16(desc + 6, retval);
    std::memcpy(desc + 16, params, 8);  // flags, module pointer, length, offset
    // As in the send ring, the descriptor is written before the head moves past it.
    host_->DmaWrite(at, desc, sizeof desc);
    receiveHead_ = (receiveHead_ + 1) % entries;
}

// ---- The SPI controller --------------------------------------------------------------------

void HqdAdapter::SpiCommand(uint32_t command) {
    // The driver sets operation, offset, size and write data beforehand; the write of the control
    // register starts the command. The outcome is left in the result register, where 0 means
    // success.
    const uint32_t operation = ReadRegister(kSpiOperation);
    const uint32_t address = ReadRegister(kSpiOffset);
    const uint32_t count = ReadRegister(kSpiSize);
    const uint64_t size = flash_->size();
    uint32_t result = 0;
    // A part still busy with an earlier operation gets no new command, and the driver sees an
    // error instead of a wait.
    if (spi_.refuse || flash_->Busy()) {
        result = kSpiError;
    } else if (command == kSpiStartWrite && operation == kSpiOpErase) {
        if (address >= size) {
            result = kSpiError;
        } else {
            SpiTransfer(*flash_, {0x06});
            if ((flash_->Status() & 0x02) == 0) result = kSpiError;
            // The address is rounded down to its 4 KB sector: 0x12345 erases from 0x12000.
            SpiTransfer(*flash_, Command3(0x20, address & ~(kSector - 1)));
        }
    } else if (command == kSpiStartWrite && operation == kSpiOpWrite) {
        if (count == 0 || count > kSpiWriteFifoBytes || uint64_t{address} + count > size) {
            result = kSpiError;
        } else if (spiWriteFifo_.size() < count) {
            // Fewer bytes in the FIFO than the size register asks for. More are allowed, since
            // data arrives in dwords: 5 bytes take two writes, and the last 3 bytes are not used.
            result = kSpiSizeMismatch;
        } else {
            SpiTransfer(*flash_, {0x06});
            if ((flash_->Status() & 0x02) == 0) result = kSpiError;
            std::vector<uint8_t> program = Command3(0x02, address);
            program.insert(program.end(), spiWriteFifo_.begin(), spiWriteFifo_.begin() + count);
            SpiTransfer(*flash_, program);
        }
    } else if ((command & kSpiStartReadMask) == kSpiStartRead && operation == kSpiOpRead) {
        // Bits 8-23 of the command give the number of dwords, which must fit the byte count
        // rounded down or up: for 6 bytes both 1 and 2 pass.
        const uint32_t dwords = (command >> 8) & 0xFFFF;
        if (count == 0 || count > kSpiReadFifoBytes || uint64_t{address} + count > size ||
            flash_->faults().powerLost()) {
            result = kSpiError;
        } else if (dwords < count / 4 || dwords > (count + 3) / 4) {
            result = kSpiSizeMismatch;
        } else {
            // Drops what an earlier read left behind, so the driver's next read starts with this
            // command's first byte.
            spiReadFifo_.clear();
            const std::vector<uint8_t> data = PartRead(address, count);
            spiReadFifo_.insert(spiReadFifo_.end(), data.begin(), data.end());
        }
    } else {
        result = kSpiError;
    }
    // Emptied after a failed command too, so the driver has to fill the FIFO again before it
    // retries.
    spiWriteFifo_.clear();
    // The bus time is charged whatever the result: 64 bytes keep the controller busy for 68 * 160
    // = 10,880 ns. An erase or program can then keep the part busy for longer.
    spiBusyUntilNs_ = Clock::NowNs() + (4 + uint64_t{count}) * kSpiByteNs;
    registers_[kSpiResult] = result;
}

// ---- The registry --------------------------------------------------------------------------

nlohmann::json HqdExampleFunction() {
    return {
        {"model", hqd::kModelName},
        {"vendor", "0x7A5C"},
        {"device", "0xF0A5"},
        {"subsystem_vendor", "0x7A5C"},
        {"subsystem", "0x0001"},
        {"revision", 0},
        {"class", "0x020000"},
        {"bars", {{{"index", 0}, {"kind", "mem32"}, {"size", hqd::kBar0Size}}}},
        {"capabilities", {{{"type", "pm"}}, {{"type", "pcie"}, {"port_type", "endpoint"}}}},
        {"params", nlohmann::json::object()},
        {"memories",
         {{"flash", {{"part", hqd::kDefaultFlashPart}, {"size", hqd::kDefaultFlashSize}}}}},
    };
}

// Gathers what the registry needs to know of this model: how to create it, when to make it, how to
// build its flash image and an example function. The callbacks hold no state of their own.
ModelInfo HqdModel() {
    ModelInfo info;
    info.name = hqd::kModelName;
    info.create = [](const ModelContext& ctx, std::string* error) -> std::unique_ptr<Device> {
        return HqdAdapter::Create(ctx, error);
    };
    // Its configuration space answers every configuration read.
    info.madeWhenUsed = [](const nlohmann::json&) { return true; };
    // Builds the content of a new flash from the same function description that Configure reads
    // later. The error pointer must not be null here, as it is written without a test.
    info.makeImage = [](const std::string& memory, const nlohmann::json& function,
                        std::vector<uint8_t>* image, std::string* error) {
        const std::string where = std::string(hqd::kModelName) + ": ";
        if (memory != "flash") {
            *error = where + "has only the memory \"flash\"";
            return false;
        }
        const SpiFlashPart* part = FindSpiFlashPart(PartNameOf(function));
        if (part == nullptr) {
            *error = where + "unknown flash part \"" + PartNameOf(function) + "\"";
            return false;
        }
        HqdImageSettings settings;
        const nlohmann::json params = function.value("params", nlohmann::json::object());
        // The size code comes from the parameter that Configure uses for the size register, so the
        // image and the register agree. A missing parameter keeps the default of the settings.
        settings.srSizeCode = params.value("sr_size_code", settings.srSizeCode);
        settings.moduleVersion = params.value("module_version", settings.moduleVersion);
        if (settings.srSizeCode > 6) {
            *error = where + "\"sr_size_code\" must be 0 to 6";
            return false;
        }
        *image = MakeHqdImage(part->size, settings);
        return true;
    };
    // The example machine's 100 GbE adapter, on a bus of its own so that it moves no other
    // family's function.
    info.example = [] {
        nlohmann::json f = HqdExampleFunction();
        f["location"] = hqd::kExampleLocation;
        return f;
    };
    return info;
}

}  // namespace sim::dev
