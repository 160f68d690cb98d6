// Model "tqb": the MAC's registers, the I/O pair and the Microwire EEPROM behind EECD.
#include "platform/sim/devices/tqb/tqb_model.h"

#include <cstdio>
#include <vector>

#include "chipcode/tqb/tqb_devids.h"
#include "platform/sim/devices/faults.h"

namespace sim::dev {

namespace {

constexpr const char* kPart = "93c46";
constexpr const char* kDefaultMac = "02:7a:5c:20:00:01";
constexpr uint16_t kSignatureWord = 10;
constexpr uint16_t kSignature = 0x4000;
constexpr uint16_t kDeviceIdWord = 13;
constexpr uint16_t kFlashSizeWord = 15;
constexpr uint16_t kChecksumWord = 63;
constexpr uint16_t kSum = 0xBABA;

bool ParseMac(const nlohmann::json& params, uint8_t mac[6], std::string* error) {
    const std::string text = params.is_object() && params.contains("mac") &&
                                     params["mac"].is_string()
                                 ? params["mac"].get<std::string>()
                                 : kDefaultMac;
    unsigned b[6];
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5], &tail) != 6) {
        *error = "tqb param 'mac': must be xx:xx:xx:xx:xx:xx (not '" + text + "')";
        return false;
    }
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(b[i]);
    return true;
}

uint16_t DeviceIdOf(const nlohmann::json& function) {
    if (!function.contains("device") || !function["device"].is_string()) return 0;
    return static_cast<uint16_t>(std::stoul(function["device"].get<std::string>(), nullptr, 16));
}

std::string Hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

bool MakeImage(const std::string& memory, const nlohmann::json& function,
               std::vector<uint8_t>* image, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    if (memory != "eeprom") {
        *error = "tqb has no memory '" + memory + "'";
        return false;
    }
    uint8_t mac[6];
    if (!ParseMac(function.value("params", nlohmann::json::object()), mac, error)) return false;
    const MicrowirePart* part = FindMicrowirePart(kPart);
    std::vector<uint16_t> words(part->words, 0xFFFF);
    for (int i = 0; i < 3; ++i) words[i] = static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
    words[kSignatureWord] = kSignature;
    words[kDeviceIdWord] = DeviceIdOf(function);
    words[kFlashSizeWord] = 0;
    uint16_t sum = 0;
    for (uint16_t i = 0; i < kChecksumWord; ++i) sum = static_cast<uint16_t>(sum + words[i]);
    words[kChecksumWord] = static_cast<uint16_t>(kSum - sum);
    image->resize(words.size() * 2);
    for (size_t i = 0; i < words.size(); ++i) {
        (*image)[2 * i] = static_cast<uint8_t>(words[i]);
        (*image)[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    return true;
}

}  // namespace

std::unique_ptr<TqbAdapter> TqbAdapter::Create(const ModelContext& ctx, std::string* error) {
    auto adapter = std::make_unique<TqbAdapter>();
    auto it = ctx.memories.find("eeprom");
    if (it == ctx.memories.end()) {
        *error = "tqb: needs memory 'eeprom'";
        return nullptr;
    }
    const std::string partName = it->second.spec.value("part", kPart);
    const MicrowirePart* part = FindMicrowirePart(partName);
    if (part == nullptr || partName != kPart) {
        *error = "tqb memory 'eeprom': part must be \"93c46\" (not '" + partName + "')";
        return nullptr;
    }
    adapter->eeprom_ = MicrowireEeprom::Open(*part, it->second.path, error);
    if (!adapter->eeprom_) return nullptr;
    adapter->pcix_ = ctx.params.is_object() && ctx.params.value("pcix", false);
    for (const std::string& spec : ctx.faults)
        if (!adapter->ApplyFault(spec, error)) return nullptr;
    return adapter;
}

uint32_t TqbAdapter::Read(uint32_t offset) {
    if (offset == tqb::kStatus) return pcix_ ? tqb::kStatusPciX : 0;
    const uint32_t value = regs_[offset];
    if (offset == tqb::kEecd)
        return (value & ~tqb::kDo) | (eeprom_->DataOut() ? tqb::kDo : 0);
    return value;
}

void TqbAdapter::Write(uint32_t offset, uint32_t value) {
    if (offset == tqb::kStatus) return;
    regs_[offset] = value;
    if (offset == tqb::kEecd)
        eeprom_->Drive((value & tqb::kCs) != 0, (value & tqb::kSk) != 0, (value & tqb::kDi) != 0);
}

uint32_t TqbAdapter::MemRead(int bar, uint64_t offset, unsigned width) {
    if (bar != 0 || width != 4 || offset % 4 != 0 || offset >= tqb::kBar0Size) return 0xFFFFFFFFu;
    std::lock_guard<std::mutex> lock(mutex_);
    return Read(static_cast<uint32_t>(offset));
}

void TqbAdapter::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    if (bar != 0 || width != 4 || offset % 4 != 0 || offset >= tqb::kBar0Size) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Write(static_cast<uint32_t>(offset), value);
}

uint32_t TqbAdapter::IoRead(int /*bar*/, uint32_t offset, unsigned width) {
    if (width != 4) return width == 2 ? 0xFFFF : 0xFF;
    std::lock_guard<std::mutex> lock(mutex_);
    ++ioAccesses_;
    if (offset == 0) return ioAddress_;
    if (offset == 4 && ioAddress_ < tqb::kBar0Size && ioAddress_ % 4 == 0) return Read(ioAddress_);
    return 0xFFFFFFFFu;
}

void TqbAdapter::IoWrite(int /*bar*/, uint32_t offset, unsigned width, uint32_t value) {
    if (width != 4) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++ioAccesses_;
    if (offset == 0)
        ioAddress_ = value;
    else if (offset == 4 && ioAddress_ < tqb::kBar0Size && ioAddress_ % 4 == 0)
        Write(ioAddress_, value);
}

void TqbAdapter::ConfigWritten(uint32_t offset, unsigned width, uint32_t value) {
    if (offset != tqb::kBusSetupOffset || width != 4) return;
    std::lock_guard<std::mutex> lock(mutex_);
    busSetup_ = value;
}

bool TqbAdapter::ConfigRead(uint32_t offset, unsigned width, uint32_t* value) {
    if (offset != tqb::kBusSetupOffset || width != 4) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    *value = busSetup_;
    return true;
}

bool TqbAdapter::InjectFault(const std::string& spec, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ApplyFault(spec, error);
}

bool TqbAdapter::ApplyFault(const std::string& spec, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    Fault f;
    if (!ParseFault(spec, &f, error)) return false;
    if (f.memory != "eeprom") {
        *error = "fault '" + spec + "': tqb has only memory 'eeprom'";
        return false;
    }
    return eeprom_->faults().Apply(f.kind, f.count, error);
}

nlohmann::json TqbExampleFunction(uint16_t deviceId) {
    const uint64_t eepromBytes = uint64_t{FindMicrowirePart(kPart)->words} * 2;
    return {
        {"model", tqb::kModelName},
        {"vendor", "0x7A5C"},
        {"device", Hex(deviceId, 4)},
        {"subsystem_vendor", "0x7A5C"},
        {"subsystem", "0x0001"},
        {"revision", 1},
        {"class", "0x020000"},
        {"bars",
         {{{"index", 0}, {"kind", "mem32"}, {"size", Hex(tqb::kBar0Size, 5)}},
          {{"index", 2}, {"kind", "io"}, {"size", Hex(tqb::kIoBarSize, 2)}}}},
        {"capabilities", {{{"type", "pm"}}}},
        {"params", {{"mac", kDefaultMac}}},
        {"memories", {{"eeprom", {{"part", kPart}, {"size", eepromBytes}}}}},
    };
}

ModelInfo TqbModel() {
    ModelInfo info;
    info.name = tqb::kModelName;
    info.create = [](const ModelContext& ctx, std::string* error) -> std::unique_ptr<Device> {
        return TqbAdapter::Create(ctx, error);
    };
    // No example function: the update library has no road for this family, so the example
    // machine (one adapter per road) leaves it out; tests place it with TqbExampleFunction.
    info.makeImage = MakeImage;
    return info;
}

}  // namespace sim::dev
