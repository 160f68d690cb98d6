#include "tests/rsl/rsl_machine.h"

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "dgn/src/dgn.h"
#include "pax/src/pax.h"
#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace rsltest {

namespace {

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string File(size_t i, const char* memory) {
    return "nvm/f" + std::to_string(i) + "-" + memory + ".bin";
}

}  // namespace

std::vector<uint16_t> Eeprom(std::initializer_list<std::pair<uint32_t, uint16_t>> words) {
    std::vector<uint16_t> image(kEepromWords, 0xFFFF);
    for (const auto& [at, value] : words) image.at(at) = value;
    return image;
}

Machine::Machine(const std::vector<Function>& functions, const paxtest::NvmFamily::Options& options,
                 uint32_t familyIndex) {
    if (!root_.started()) {
        error_ = "the core did not start: " + root_.error();
        return;
    }
    fs::create_directories(root_.path() + "/nvm");
    nlohmann::json list = nlohmann::json::array();
    uint32_t bar = 0xC0000000u;
    for (size_t i = 0; i < functions.size(); ++i) {
        const Function& f = functions[i];
        locations_.push_back(f.location);
        nlohmann::json j = {
            {"location", f.location},           {"vendor", Hex(f.vendor, 4)},
            {"device", Hex(f.device, 4)},       {"subsystem_vendor", Hex(kChipVendor, 4)},
            {"subsystem", Hex(f.subsystem, 4)}, {"class", "0x020000"},
        };
        if (f.model) {
            char mac[32];
            std::snprintf(mac, sizeof mac, "02:7a:5c:00:%02x:%02x", static_cast<unsigned>(i >> 8),
                          static_cast<unsigned>(i & 0xFF));
            j["model"] = "test-adapter";
            j["params"] = {{"mac", mac}};
            j["bars"] = {
                {{"index", 0}, {"kind", "mem32"}, {"size", "0x20000"}, {"address", Hex(bar, 8)}}};
            bar += 0x20000;
            nlohmann::json memories = nlohmann::json::object();
            if (!f.eeprom.empty()) {
                std::string bytes;
                for (uint16_t w : f.eeprom) {
                    bytes.push_back(static_cast<char>(w & 0xFF));
                    bytes.push_back(static_cast<char>(w >> 8));
                }
                testsupport::WriteFile(root_.path() + "/" + File(i, "eeprom"), bytes);
                memories["eeprom"] = {
                    {"part", f.eepromPart}, {"file", File(i, "eeprom")}, {"size", bytes.size()}};
            }
            if (f.flash) {
                std::string flash(f.flashSize, '\xFF');
                flash.replace(0, f.flashStart.size(), f.flashStart);
                testsupport::WriteFile(root_.path() + "/" + File(i, "flash"), flash);
                memories["flash"] = {{"part", f.flashPart},
                                     {"frontend", f.flashFrontends},
                                     {"file", File(i, "flash")},
                                     {"size", f.flashSize}};
            }
            j["memories"] = memories;
            if (!f.faults.empty()) j["faults"] = f.faults;
        }
        list.push_back(j);
    }
    if (!root_.Restart({{"functions", list}})) {
        error_ = "the core did not start on the machine";
        return;
    }
    family_ = std::make_unique<paxtest::NvmFamily>(familyIndex);
    paxtest::NvmFamily::SetOptions(options);
}

Machine::~Machine() {
    for (void* handle : open_) PaxReleaseAdapter(handle);
    family_.reset();
    DgnClearAdapterFilter();
    _DgnClearMultiAdapterList();
    PaxSetDebugMask(0);
}

uint32_t Machine::WordOf(size_t i) const {
    unsigned segment = 0, bus = 0, device = 0, function = 0;
    std::sscanf(locations_.at(i).c_str(), "%x:%x:%x.%x", &segment, &bus, &device, &function);
    return PaxMakeLocationWord(segment, bus, device, function);
}

void* Machine::Open(size_t i) {
    PaxDeviceLocation location{};
    location.LocationWord = WordOf(i);
    PaxAdapterHandle handle = nullptr;
    if (PaxInitializeAdapter(location, nullptr, &handle, 0x68000020) != PAX_SUCCESS) return nullptr;
    open_.push_back(handle);
    return handle;
}

std::string Machine::MemoryFile(size_t i, const char* memory) const {
    return root_.path() + "/" + File(i, memory);
}

std::vector<uint16_t> Machine::EepromOf(size_t i) const {
    std::string bytes = testsupport::ReadFile(MemoryFile(i, "eeprom"));
    std::vector<uint16_t> words(bytes.size() / 2);
    for (size_t w = 0; w < words.size(); ++w)
        words[w] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * w]) |
                                         static_cast<uint8_t>(bytes[2 * w + 1]) << 8);
    return words;
}

std::string Machine::FlashOf(size_t i) const {
    return testsupport::ReadFile(MemoryFile(i, "flash"));
}

}  // namespace rsltest
