#include "platform/sim/devices/test_adapter.h"

#include <cstdio>
#include <cstring>

namespace sim::dev {

namespace {

constexpr const char* kModelName = "test-adapter";
constexpr const char* kDefaultMac = "02:7a:5c:00:00:01";
constexpr const char* kDefaultFlashPart = "mx-25l-family-1m";
constexpr const char* kDefaultEepromPart = "93c66";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes of the memory a part needs; 0 for an unknown part. `kind` names what it is.
uint64_t PartBytes(const std::string& memory, const std::string& part, std::string* kind) {
    if (memory == "flash") {
        if (const SpiFlashPart* p = FindSpiFlashPart(part)) {
            *kind = "SPI flash";
            return p->size;
        }
    } else if (memory == "eeprom") {
        if (const MicrowirePart* p = FindMicrowirePart(part)) {
            *kind = "Microwire EEPROM";
            return uint64_t{p->words} * 2;
        }
        if (const SpiEepromPart* p = FindSpiEepromPart(part)) {
            *kind = "SPI EEPROM";
            return p->size;
        }
    }
    return 0;
}

// The part of a memory entry, checked against the memory's size. Empty with a message when bad.
std::string CheckedPart(const std::string& memory, const nlohmann::json& spec, uint64_t size,
                        std::string* error) {
    if (!spec.is_object() || !spec.contains("part") || !spec["part"].is_string()) {
        *error = "test-adapter memory '" + memory + "' names no part";
        return {};
    }
    std::string part = spec["part"].get<std::string>();
    std::string kind;
    uint64_t bytes = PartBytes(memory, part, &kind);
    if (bytes == 0) {
        *error = "test-adapter memory '" + memory + "': unknown part '" + part + "'";
        return {};
    }
    if (size != 0 && size != bytes) {
        *error = "test-adapter memory '" + memory + "': part " + part + " holds " +
                 std::to_string(bytes) + " bytes, not " + std::to_string(size);
        return {};
    }
    return part;
}

bool MacFromParams(const nlohmann::json& params, std::array<uint8_t, 6>* mac, std::string* error) {
    std::string text = kDefaultMac;
    if (params.is_object() && params.contains("mac")) {
        if (!params["mac"].is_string()) {
            *error = "test-adapter: params.mac is not a string";
            return false;
        }
        text = params["mac"].get<std::string>();
    }
    if (!ParseMacAddress(text, mac)) {
        *error = "test-adapter: bad MAC address '" + text + "'";
        return false;
    }
    return true;
}

// A memory's "size": a JSON integer or a text in decimal or "0x" hexadecimal; 0 when absent or
// not a number.
uint64_t MemorySize(const nlohmann::json& spec) {
    if (!spec.is_object() || !spec.contains("size")) return 0;
    const nlohmann::json& s = spec["size"];
    if (s.is_number_unsigned()) return s.get<uint64_t>();
    if (!s.is_string()) return 0;
    const std::string text = s.get<std::string>();
    uint64_t v = 0;
    size_t i = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    if (i >= text.size()) return 0;
    for (; i < text.size(); ++i) {
        int d = base == 16 ? HexDigit(text[i])
                           : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (d < 0 || v > (uint64_t{1} << 40)) return 0;
        v = v * base + static_cast<uint64_t>(d);
    }
    return v;
}

bool MakeImage(const std::string& memory, const nlohmann::json& function,
               std::vector<uint8_t>* image, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    if (!image) {
        *error = "no image buffer";
        return false;
    }
    nlohmann::json spec;
    if (function.is_object() && function.contains("memories") && function["memories"].is_object() &&
        function["memories"].contains(memory))
        spec = function["memories"][memory];
    if (memory != "flash" && memory != "eeprom") {
        *error = "test-adapter has no memory '" + memory + "'";
        return false;
    }
    std::string part = CheckedPart(memory, spec, MemorySize(spec), error);
    if (part.empty()) return false;
    std::string kind;
    uint64_t bytes = PartBytes(memory, part, &kind);

    if (memory == "flash") {
        image->assign(bytes, 0xFF);
        TestAdapterFlashHeader h{};
        std::memcpy(h.magic, "TAFL", 4);
        h.version = 1;
        h.headerSize = sizeof(h);
        h.imageSize = static_cast<uint32_t>(bytes);
        uint32_t dw[3];
        std::memcpy(dw, &h, sizeof(dw));
        h.checksum = 0u - (dw[0] + dw[1] + dw[2]);
        std::memcpy(image->data(), &h, sizeof(h));
        return true;
    }

    std::array<uint8_t, 6> mac{};
    nlohmann::json params = function.is_object() && function.contains("params")
                                ? function["params"]
                                : nlohmann::json::object();
    if (!MacFromParams(params, &mac, error)) return false;
    std::vector<uint16_t> words(bytes / 2, 0xFFFF);
    for (uint32_t i = 0; i < 3; ++i)
        words[ta::kEepromMacWord + i] = static_cast<uint16_t>(mac[2 * i] | (mac[2 * i + 1] << 8));
    words[ta::kEepromDeviceIdWord] = ta::kDeviceId;
    words[ta::kEepromVendorIdWord] = ta::kVendorId;
    uint16_t sum = 0;
    for (uint32_t i = 0; i < ta::kEepromChecksumWord; ++i)
        sum = static_cast<uint16_t>(sum + words[i]);
    words[ta::kEepromChecksumWord] = static_cast<uint16_t>(ta::kEepromChecksumSum - sum);
    image->resize(bytes);
    for (size_t i = 0; i < words.size(); ++i) {
        (*image)[2 * i] = static_cast<uint8_t>(words[i]);
        (*image)[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    return true;
}

std::string Hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%0*X", digits, v);
    return buf;
}

nlohmann::json Example() {
    const uint64_t flashBytes = FindSpiFlashPart(kDefaultFlashPart)->size;
    const uint64_t eepromBytes = uint64_t{FindMicrowirePart(kDefaultEepromPart)->words} * 2;
    return {
        {"model", kModelName},
        {"vendor", Hex(ta::kVendorId, 4)},
        {"device", Hex(ta::kDeviceId, 4)},
        {"subsystem_vendor", Hex(ta::kVendorId, 4)},
        {"subsystem", "0x0001"},
        {"revision", 1},
        {"class", Hex(ta::kClassCode, 6)},
        {"bars", {{{"index", 0}, {"kind", "mem32"}, {"size", Hex(ta::kBar0Size, 5)}}}},
        {"capabilities", {{{"type", "pm"}}, {{"type", "pcie"}, {"port_type", "endpoint"}}}},
        {"params", {{"mac", kDefaultMac}}},
        {"memories",
         {{"flash", {{"part", kDefaultFlashPart}, {"size", flashBytes}}},
          {"eeprom", {{"part", kDefaultEepromPart}, {"size", eepromBytes}}}}},
    };
}

}  // namespace

bool ParseMacAddress(const std::string& text, std::array<uint8_t, 6>* mac) {
    if (text.size() != 17) return false;
    std::array<uint8_t, 6> out{};
    for (size_t i = 0; i < 6; ++i) {
        int hi = HexDigit(text[3 * i]);
        int lo = HexDigit(text[3 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        if (i < 5 && text[3 * i + 2] != ':' && text[3 * i + 2] != '-') return false;
        if (i < 5 && text[3 * i + 2] != text[2]) return false;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    if (mac) *mac = out;
    return true;
}

std::unique_ptr<TestAdapter> TestAdapter::Create(const ModelContext& ctx, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    std::unique_ptr<TestAdapter> dev(new TestAdapter());
    dev->location_ = ctx.location;
    if (!MacFromParams(ctx.params, &dev->mac_, error)) return nullptr;

    for (const auto& [name, file] : ctx.memories) {
        if (name != "flash" && name != "eeprom") {
            *error = "test-adapter has no memory '" + name + "' (it has flash and eeprom)";
            return nullptr;
        }
        std::string part = CheckedPart(name, file.spec, file.size, error);
        if (part.empty()) return nullptr;
        if (name == "flash") {
            dev->flash_ = SpiFlash::Open(*FindSpiFlashPart(part), file.path, error);
            if (!dev->flash_) return nullptr;
            dev->flashLines_ = std::make_unique<SpiBitSerial>(dev->flash_.get());
        } else if (const MicrowirePart* mw = FindMicrowirePart(part)) {
            dev->microwire_ = MicrowireEeprom::Open(*mw, file.path, error);
            if (!dev->microwire_) return nullptr;
        } else {
            dev->spiEeprom_ = SpiEeprom::Open(*FindSpiEepromPart(part), file.path, error);
            if (!dev->spiEeprom_) return nullptr;
            dev->eepromLines_ = std::make_unique<SpiBitSerial>(dev->spiEeprom_.get());
        }
    }
    dev->AddRegisters();
    for (const std::string& spec : ctx.faults) {
        std::string why;
        if (!dev->ApplyFault(spec, &why)) {
            *error = "test-adapter " + ctx.location + ": " + why;
            return nullptr;
        }
    }
    return dev;
}

void TestAdapter::AddRegisters() {
    regs_.Add({.offset = ta::kId, .name = "TA_ID", .reset = ta::kIdValue, .readOnly = ~0u});
    regs_.Add({.offset = ta::kScratch, .name = "TA_SCRATCH"});
    regs_.Add({.offset = ta::kMacLo,
               .name = "TA_MAC_LO",
               .reset = static_cast<uint32_t>(mac_[0] | mac_[1] << 8 | mac_[2] << 16 |
                                              uint32_t{mac_[3]} << 24),
               .readOnly = ~0u});
    regs_.Add({.offset = ta::kMacHi,
               .name = "TA_MAC_HI",
               .reset = static_cast<uint32_t>(mac_[4] | mac_[5] << 8),
               .readOnly = ~0u});

    const uint32_t lineBits = ta::kSck | ta::kCs | ta::kDi | ta::kReq;
    regs_.Add({.offset = ta::kFlash,
               .name = "TA_FLASH",
               .reset = ta::kCs | (flash_ ? ta::kPres : 0),
               .readOnly = ~lineBits,
               .onRead =
                   [this](uint32_t stored) {
                       bool out = flashGranted_ && flashLines_ ? flashLines_->DataFromPart() : true;
                       return (stored & ~ta::kDo) | (out ? ta::kDo : 0);
                   },
               .onWrite =
                   [this](const RegisterWrite&, uint32_t* stored) {
                       bool req = *stored & ta::kReq;
                       if (!req)
                           flashGranted_ = false;
                       else if (!flashGranted_ && !flashNoGrant_)
                           flashGranted_ = true;
                       *stored = (*stored & ~ta::kGnt) | (flashGranted_ ? ta::kGnt : 0);
                       DriveFlash();
                   }});

    uint32_t eepromInfo = 0;
    if (microwire_) {
        eepromInfo = ta::kPres | (uint32_t{microwire_->part().addressBits} << ta::kAbitsShift);
    } else if (spiEeprom_) {
        eepromInfo = ta::kPres | ta::kTypeSpi | ta::kCs |
                     (uint32_t{spiEeprom_->part().addressBytes} * 8u << ta::kAbitsShift);
    }
    regs_.Add({.offset = ta::kEeprom,
               .name = "TA_EEPROM",
               .reset = eepromInfo,
               .readOnly = ~lineBits,
               .onRead =
                   [this](uint32_t stored) {
                       return (stored & ~ta::kDo) | (EepromDataOut() ? ta::kDo : 0);
                   },
               .onWrite =
                   [this](const RegisterWrite&, uint32_t* stored) {
                       bool req = *stored & ta::kReq;
                       if (!req)
                           eepromGranted_ = false;
                       else if (!eepromGranted_ && !eepromNoGrant_)
                           eepromGranted_ = true;
                       *stored = (*stored & ~ta::kGnt) | (eepromGranted_ ? ta::kGnt : 0);
                       DriveEeprom();
                   }});
}

void TestAdapter::DriveFlash() {
    if (!flashLines_) return;
    uint32_t v = regs_.Get(ta::kFlash);
    if (flashGranted_)
        flashLines_->Drive(v & ta::kCs, v & ta::kSck, v & ta::kDi);
    else
        flashLines_->Drive(true, false, false);
}

void TestAdapter::DriveEeprom() {
    uint32_t v = regs_.Get(ta::kEeprom);
    if (microwire_) {
        if (eepromGranted_)
            microwire_->Drive(v & ta::kCs, v & ta::kSck, v & ta::kDi);
        else
            microwire_->Drive(false, false, false);
    } else if (eepromLines_) {
        if (eepromGranted_)
            eepromLines_->Drive(v & ta::kCs, v & ta::kSck, v & ta::kDi);
        else
            eepromLines_->Drive(true, false, false);
    }
}

bool TestAdapter::EepromDataOut() const {
    if (!eepromGranted_) return true;
    if (microwire_) return microwire_->DataOut();
    if (eepromLines_) return eepromLines_->DataFromPart();
    return true;
}

uint32_t TestAdapter::MemRead(int bar, uint64_t offset, unsigned width) {
    if (bar != 0 || offset >= ta::kBar0Size)
        return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    std::lock_guard<std::mutex> lock(mutex_);
    return regs_.Read(offset, width);
}

void TestAdapter::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    if (bar != 0 || offset >= ta::kBar0Size) return;
    std::lock_guard<std::mutex> lock(mutex_);
    regs_.Write(offset, width, value);
}

bool TestAdapter::InjectFault(const std::string& spec, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ApplyFault(spec, error);
}

bool TestAdapter::ApplyFault(const std::string& spec, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    Fault f;
    if (!ParseFault(spec, &f, error)) return false;
    PartFaults* part = nullptr;
    bool* noGrant = nullptr;
    if (f.memory == "flash" && flash_) {
        part = &flash_->faults();
        noGrant = &flashNoGrant_;
    } else if (f.memory == "eeprom" && (microwire_ || spiEeprom_)) {
        part = microwire_ ? &microwire_->faults() : &spiEeprom_->faults();
        noGrant = &eepromNoGrant_;
    } else {
        std::string have;
        if (flash_) have = "flash";
        if (microwire_ || spiEeprom_) have += have.empty() ? "eeprom" : ", eeprom";
        *error = "fault '" + spec + "': this test-adapter has no memory '" + f.memory +
                 "' (memories: " + (have.empty() ? "none" : have) + ")";
        return false;
    }
    if (f.kind == FaultKind::kNoGrant) {
        *noGrant = true;
        return true;
    }
    return part->Apply(f.kind, f.count, error);
}

ModelInfo TestAdapterModel() {
    ModelInfo info;
    info.name = kModelName;
    info.create = [](const ModelContext& ctx, std::string* error) -> std::unique_ptr<Device> {
        return TestAdapter::Create(ctx, error);
    };
    info.example = Example;
    info.makeImage = MakeImage;
    return info;
}

}  // namespace sim::dev
