#include "platform/sim/devices/ohg/hqd_model.h"

#include <cstdio>
#include <cstring>

#include "platform/sim/clock.h"

namespace sim::dev {

namespace {

// Registers.
constexpr uint32_t kAtqBal = 0x80000, kArqBal = 0x80080, kAtqBah = 0x80100, kArqBah = 0x80180;
constexpr uint32_t kAtqLen = 0x80200, kArqLen = 0x80280, kAtqHead = 0x80300, kArqHead = 0x80380;
constexpr uint32_t kAtqTail = 0x80400, kArqTail = 0x80480;
constexpr uint32_t kLenMask = 0x3FF;
constexpr uint32_t kLenEnable = 0x80000000;
constexpr uint32_t kNvmSize = 0xB6100;
constexpr uint32_t kNvmStatus = 0xB6108;
constexpr uint32_t kNvmValid = 0x40;
constexpr uint32_t kUsecTimer = 0xB8214;
constexpr uint32_t kModulesReady = 0xB6008;
constexpr uint32_t kDebugMode = 0x73254;

// Firmware return values.
constexpr uint16_t kRcOk = 0;
constexpr uint16_t kRcInvalid = 2;
constexpr uint16_t kRcNotImplemented = 3;
constexpr uint16_t kRcBusy = 12;
constexpr uint16_t kRcReadOnly = 1;

constexpr uint64_t kCommandUs = 20;
constexpr uint32_t kReadGrantMs = 3000;
constexpr uint16_t kNvmResource = 1;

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

bool ParseVersion(const nlohmann::json& value, uint8_t* major, uint8_t* minor) {
    if (!value.is_string()) return false;
    unsigned a = 0, b = 0;
    if (std::sscanf(value.get<std::string>().c_str(), "%u.%u", &a, &b) != 2 || a > 255 || b > 255)
        return false;
    *major = static_cast<uint8_t>(a);
    *minor = static_cast<uint8_t>(b);
    return true;
}

uint64_t FlashSizeOf(const nlohmann::json& function) {
    const nlohmann::json memories = function.value("memories", nlohmann::json::object());
    const nlohmann::json flash = memories.value("flash", nlohmann::json::object());
    return flash.value("size", hqd::kDefaultFlashSize);
}

}  // namespace

std::vector<uint8_t> MakeHqdImage(uint64_t size, const HqdImageSettings& settings) {
    std::vector<uint8_t> image(size, 0xFF);
    const uint32_t words = (1u << settings.srSizeCode) << 9;
    std::vector<uint16_t> sr(words);
    for (uint32_t i = 0; i < words; ++i) sr[i] = static_cast<uint16_t>(i * 0x9E37u + 0x5A);
    const uint16_t areaA = static_cast<uint16_t>(words / 2);
    const uint16_t areaB = static_cast<uint16_t>(words / 2 + 0x200);
    sr[0x15] = 0xFAFA;
    sr[0x16] = 0x0100;
    const char* pba = "H100-00042";  // five words behind the size word
    sr[0x100] = 6;
    for (int i = 0; i < 5; ++i)
        sr[0x101 + i] = static_cast<uint16_t>((pba[2 * i] << 8) | static_cast<uint8_t>(pba[2 * i + 1]));
    sr[0x18] = settings.nvmVersion;
    sr[0x29] = settings.mapVersion;
    sr[0x2D] = static_cast<uint16_t>(settings.etrack);
    sr[0x2E] = static_cast<uint16_t>(settings.etrack >> 16);
    sr[0x2F] = areaA;
    sr[0x3E] = areaB;
    uint16_t sum = 0;
    for (uint32_t i = 0; i < words; ++i) {
        if (i == 0x3F || (i >= areaA && i < areaA + 0x200u) || (i >= areaB && i < areaB + 0x200u))
            continue;
        sum = static_cast<uint16_t>(sum + sr[i]);
    }
    sr[0x3F] = static_cast<uint16_t>(0xBABA - sum);
    std::memcpy(image.data(), sr.data(), std::min<uint64_t>(size, words * 2ull));
    return image;
}

std::unique_ptr<HqdAdapter> HqdAdapter::Create(const ModelContext& ctx, std::string* error) {
    std::string scratch;
    if (error == nullptr) error = &scratch;
    std::unique_ptr<HqdAdapter> dev(new HqdAdapter());
    if (!dev->Configure(ctx, error)) return nullptr;
    return dev;
}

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
    fwBuild_ = p.value("fw_build", fwBuild_);
    srSizeCode_ = p.value("sr_size_code", srSizeCode_);
    if (srSizeCode_ > 6) {
        *error = where + "\"sr_size_code\" must be 0 to 6";
        return false;
    }
    blank_ = p.value("blank", false);
    debugMode_ = p.value("debug_mode", false);
    silent_ = p.value("silent", false);
    refuseUpdates_ = p.value("refuse_updates", false);
    if (p.contains("read_only_words")) {
        if (!p["read_only_words"].is_array()) {
            *error = where + "\"read_only_words\" must be a list of word offsets";
            return false;
        }
        for (const auto& w : p["read_only_words"]) readOnlyWords_.push_back(w.get<uint32_t>());
    }
    otherOwnerUntilNs_ = Clock::NowNs() + p.value("nvm_busy_ms", uint64_t{0}) * 1'000'000;
    auto memory = ctx.memories.find("flash");
    if (memory == ctx.memories.end()) {
        *error = where + "needs a \"flash\" memory";
        return false;
    }
    flash_ = PersistentMemory::Open(memory->second.path, memory->second.size, error);
    return flash_ != nullptr;
}

uint32_t HqdAdapter::ReadRegister(uint32_t offset) {
    switch (offset) {
        case kUsecTimer: return static_cast<uint32_t>(Clock::NowNs() / 1000);
        case kNvmSize: return srSizeCode_ << 5;
        case kNvmStatus: return blank_ ? 0 : kNvmValid;
        case kModulesReady: return 0x18;
        case kDebugMode: return debugMode_ ? 1 : 0;
        case kAtqHead: return sendHead_;
        case kArqHead: return receiveHead_;
        default: break;
    }
    auto it = registers_.find(offset);
    return it == registers_.end() ? 0 : it->second;
}

void HqdAdapter::WriteRegister(uint32_t offset, uint32_t value) {
    switch (offset) {
        case kAtqHead: sendHead_ = value & kLenMask; return;
        case kArqHead: receiveHead_ = value & kLenMask; return;
        default: break;
    }
    registers_[offset] = value;
    if (offset == kAtqTail) RunSendRing();
}

uint32_t HqdAdapter::MemRead(int bar, uint64_t offset, unsigned width) {
    if (bar != 0 || offset >= hqd::kBar0Size) return 0xFFFFFFFF;
    const uint32_t value = ReadRegister(static_cast<uint32_t>(offset & ~3ull));
    const unsigned shift = static_cast<unsigned>(offset & 3) * 8;
    return width == 4 ? value : (value >> shift) & ((1u << (8 * width)) - 1);
}

void HqdAdapter::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    if (bar != 0 || offset >= hqd::kBar0Size) return;
    const uint32_t aligned = static_cast<uint32_t>(offset & ~3ull);
    if (width != 4) {
        const unsigned shift = static_cast<unsigned>(offset & 3) * 8;
        const uint32_t mask = ((1u << (8 * width)) - 1) << shift;
        value = (ReadRegister(aligned) & ~mask) | ((value << shift) & mask);
    }
    WriteRegister(aligned, value);
}

void HqdAdapter::RunSendRing() {
    const uint32_t length = ReadRegister(kAtqLen);
    const uint32_t entries = length & kLenMask;
    if ((length & kLenEnable) == 0 || entries == 0 || silent_) return;
    const uint64_t base = (uint64_t{ReadRegister(kAtqBah)} << 32) | ReadRegister(kAtqBal);
    const uint32_t tail = ReadRegister(kAtqTail) % entries;
    while (sendHead_ != tail) {
        uint8_t desc[32];
        const uint64_t at = base + uint64_t{sendHead_} * sizeof desc;
        if (!host_->DmaRead(at, desc, sizeof desc)) return;
        Clock::AdvanceUs(kCommandUs);
        Answer(desc);
        host_->DmaWrite(at, desc, sizeof desc);
        sendHead_ = (sendHead_ + 1) % entries;
    }
}

void HqdAdapter::Answer(uint8_t* desc) {
    Command command{};
    command.flags = Get16(desc);
    command.opcode = Get16(desc + 2);
    command.datalen = Get16(desc + 4);
    std::memcpy(command.params, desc + 16, sizeof command.params);
    commands_.push_back(command);
    uint8_t* p = desc + 16;
    uint16_t rc = kRcOk;
    switch (command.opcode) {
        case 0x0001:  // get version
            Put32(p + 4, fwBuild_);
            p[9] = fwMajor_;
            p[10] = fwMinor_;
            p[13] = apiMajor_;
            p[14] = apiMinor_;
            break;
        case 0x0008: {  // request resource
            if (Get16(p) != kNvmResource) {
                rc = kRcInvalid;
                break;
            }
            const uint64_t now = Clock::NowNs();
            if (now < otherOwnerUntilNs_) {
                rc = kRcBusy;
                Put32(p + 4, static_cast<uint32_t>((otherOwnerUntilNs_ - now + 999'999) / 1'000'000));
                break;
            }
            nvmOwned_ = true;
            Put32(p + 4, kReadGrantMs);
            break;
        }
        case 0x0009:  // release resource
            if (Get16(p) != kNvmResource) rc = kRcInvalid;
            else nvmOwned_ = false;
            break;
        case 0x0701: {  // NVM read
            const uint8_t module = p[1];
            const uint16_t length = Get16(p + 2);
            const uint32_t offset = Get32(p + 4);
            const uint64_t address = (uint64_t{Get32(desc + 24)} << 32) | Get32(desc + 28);
            if (module != 0 || uint64_t{offset} + length > flash_->size() ||
                length > command.datalen || (command.flags & 0x1000) == 0) {
                rc = kRcInvalid;
                break;
            }
            if (!host_->DmaWrite(address, flash_->data() + offset, length)) rc = kRcInvalid;
            break;
        }
        case 0x0703: {  // NVM update of the flat NVM; completes with an event
            const uint8_t module = p[1];
            const uint16_t length = Get16(p + 2);
            const uint32_t offset = Get32(p + 4);
            const uint64_t address = (uint64_t{Get32(desc + 24)} << 32) | Get32(desc + 28);
            if (refuseUpdates_ || module != 0 || uint64_t{offset} + length > flash_->size() ||
                length > command.datalen || (command.flags & 0x1400) != 0x1400) {
                rc = kRcInvalid;
                break;
            }
            for (uint32_t word : readOnlyWords_)
                if (word * 2 + 2 > offset && word * 2 < uint64_t{offset} + length) rc = kRcReadOnly;
            if (rc != kRcOk) break;
            std::vector<uint8_t> data(length);
            if (!host_->DmaRead(address, data.data(), length)) {
                rc = kRcInvalid;
                break;
            }
            std::memcpy(flash_->data() + offset, data.data(), length);
            uint8_t event[16] = {};
            std::memcpy(event, p, sizeof event);
            PostEvent(0x0703, event);
            break;
        }
        default: rc = kRcNotImplemented; break;
    }
    Put16(desc + 6, rc);
    if (rc != kRcOk) Put16(desc, static_cast<uint16_t>(Get16(desc) | 0x0004));
}

void HqdAdapter::PostEvent(uint16_t opcode, const uint8_t* params) {
    const uint32_t length = ReadRegister(kArqLen);
    const uint32_t entries = length & kLenMask;
    if ((length & kLenEnable) == 0 || entries == 0) return;
    // The slots the driver handed over end at its tail; with none free the event is lost.
    if (receiveHead_ == ReadRegister(kArqTail) % entries) {
        ++lostEvents_;
        return;
    }
    const uint64_t base = (uint64_t{ReadRegister(kArqBah)} << 32) | ReadRegister(kArqBal);
    const uint64_t at = base + uint64_t{receiveHead_} * 32;
    uint8_t desc[32];
    if (!host_->DmaRead(at, desc, sizeof desc)) return;
    Put16(desc + 2, opcode);
    Put16(desc + 6, kRcOk);
    std::memcpy(desc + 16, params, 8);  // flags, module pointer, length, offset
    host_->DmaWrite(at, desc, sizeof desc);
    receiveHead_ = (receiveHead_ + 1) % entries;
}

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
        {"memories", {{"flash", {{"size", hqd::kDefaultFlashSize}}}}},
    };
}

ModelInfo HqdModel() {
    ModelInfo info;
    info.name = hqd::kModelName;
    info.create = [](const ModelContext& ctx, std::string* error) -> std::unique_ptr<Device> {
        return HqdAdapter::Create(ctx, error);
    };
    info.makeImage = [](const std::string& memory, const nlohmann::json& function,
                        std::vector<uint8_t>* image, std::string* error) {
        if (memory != "flash") {
            *error = std::string(hqd::kModelName) + " has only the memory \"flash\"";
            return false;
        }
        HqdImageSettings settings;
        const nlohmann::json params = function.value("params", nlohmann::json::object());
        settings.srSizeCode = params.value("sr_size_code", settings.srSizeCode);
        if (settings.srSizeCode > 6) {
            *error = std::string(hqd::kModelName) + ": \"sr_size_code\" must be 0 to 6";
            return false;
        }
        *image = MakeHqdImage(FlashSizeOf(function), settings);
        return true;
    };
    return info;
}

}  // namespace sim::dev
