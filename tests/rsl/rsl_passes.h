// The fixture of the update library's pass tests: a simulated machine of test adapters of the
// NVM test family (the 10 GbE module unless a test names another MAC type), a package directory,
// the directory the passes run in with the component package file, and the passes of the
// exports with a log of their own. Also the test package's text EEPROM image and the adapters'
// EEPROM contents.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rsl/rsl_front_end.h"
#include "rsl/rsl_log.h"
#include "tests/rsl/log_capture.h"
#include "tests/rsl/rsl_machine.h"
#include "tests/support/temp_root.h"

namespace rsltest {

namespace fs = std::filesystem;

constexpr uint32_t kETrack = 0x80000100;  // words 0x2D, 0x2E of the adapters and of the image
// A virtual-function id of the 10 GbE family, which the test family stands in for (the 1 GbE
// module claims its own virtual-function ids).
constexpr uint16_t kVirtualFunction = 0x10ED;
constexpr uint16_t kUnopenable = 0x7E58;

inline constexpr char kComponentFile[] =
    "<?xml version=\"1.0\"?>\n<qtz_package schemaVersion=\"1.0\">\n"
    "  <version type_of_change=\"0\" revision=\"A\" value=\"1.0.0\"/>\n</qtz_package>\n";

// A text EEPROM image: word i is i, but for the eTrack id words.
inline std::string EepromText(uint16_t eTrackLow = 0x0100) {
    std::vector<uint16_t> w(0x40);
    for (uint16_t i = 0; i < 0x40; ++i) w[i] = i;
    w[0x2D] = eTrackLow;
    w[0x2E] = 0x8000;
    std::string text = "; a text EEPROM image of the test package\n";
    for (size_t i = 0; i < w.size(); i += 8) {
        char line[64];
        std::snprintf(line, sizeof line, "%04X %04X %04X %04X %04X %04X %04X %04X\n", w[i],
                      w[i + 1], w[i + 2], w[i + 3], w[i + 4], w[i + 5], w[i + 6], w[i + 7]);
        text += line;
    }
    return text;
}
// Its SHA-256.
inline constexpr char kEepromDigest[] =
    "cafa4b4a1a163dd3751386358c7074861b55849afc8707442e501cc5868f4c38";

inline std::vector<uint16_t> AdapterEeprom() {
    return rsltest::Eeprom({{0x2D, static_cast<uint16_t>(kETrack)}, {0x2E, kETrack >> 16}});
}

inline std::u16string W(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

inline std::string Section(const std::string& lines, const char* subdevice = "0001") {
    return std::string(
               "BEGIN DEVICE\n    DEVICENAME: Romsmith test adapter\n    VENDOR: 7A5C\n"
               "    DEVICE: 7E57\n    SUBVENDOR: 7A5C\n    SUBDEVICE: ") +
           subdevice + "\n" + lines + "END DEVICE\n";
}

// A machine of test adapters of the 10 GbE module (MAC type 0x30002), a package directory and
// the directory the passes run in (with the component package file).
class Passes : public ::testing::Test {
  protected:
    void Start(const std::vector<rsltest::Function>& functions, uint32_t macType = 0x30002,
               uint32_t eepromKind = 1) {
        paxtest::NvmFamily::Options options = options_;
        options.macType = macType;
        options.eepromKind = eepromKind;
        if (options.eTrackWord == 0 && !options.eTrackInFlash) options.eTrackWord = 0x2D;
        options.otherDeviceIds = {kVirtualFunction, kUnopenable};
        machine_ = std::make_unique<rsltest::Machine>(functions, options, macType >> 16);
        ASSERT_TRUE(machine_->ok()) << machine_->error();
        ASSERT_TRUE(testsupport::WriteFile(run_.file("QZ000001.xml"), kComponentFile));
        saved_ = fs::current_path();
        fs::current_path(run_.path());
    }
    void TearDown() override {
        if (!saved_.empty()) fs::current_path(saved_);
        machine_.reset();
    }
    std::string Package() const { return package_.path() + "/"; }
    void Config(const std::string& sections) {
        ASSERT_TRUE(testsupport::WriteFile(package_.file("zeboromsmith.cfg"),
                                           "CONFIG VERSION: 1.11.0\n" + sections));
    }
    void File(const std::string& name, const std::string& content) {
        ASSERT_TRUE(testsupport::WriteFile(package_.file(name), content));
    }
    // Logging on for the passes that follow, into a log of their own.
    std::string Log() {
        log_ = run_.file("pass" + std::to_string(++logs_) + ".log");
        EXPECT_EQ(RslGetDebugInfo(W(log_).c_str()), 0);
        return log_;
    }
    std::string LogText() const { return testsupport::ReadFile(log_); }

    int32_t Discover(std::string* xml) {
        Log();
        std::string out = run_.file("discovery.xml");
        int32_t result = RslDoDiscoveryWithFiles(W(out).c_str(), W(Package()).c_str());
        *xml = testsupport::ReadFile(out);
        return result;
    }
    int32_t FullFlash(const std::string& image, int32_t bus = 3, int32_t device = 0) {
        Log();
        return RslDoFullFlashPci(W(image).c_str(), 0, 0, bus, device, 0);
    }
    int32_t FlashWithFile(const std::string& discovery) {
        Log();
        return RslDoFlashWithFile(W(discovery).c_str(), W(Package()).c_str());
    }
    std::vector<std::vector<uint16_t>> Eeproms(size_t count) const {
        std::vector<std::vector<uint16_t>> all;
        for (size_t i = 0; i < count; ++i) all.push_back(machine_->EepromOf(i));
        return all;
    }

    paxtest::NvmFamily::Options options_;  // what Start does not set itself
    rsltest::ScopedEnv trace_{"RSL_DEBUGLOG", "1"};
    std::unique_ptr<rsltest::Machine> machine_;
    testsupport::TempDir package_;
    testsupport::TempDir run_;
    fs::path saved_;
    std::string log_;
    int logs_ = 0;
};

inline rsltest::Function Adapter(const char* location, uint16_t subsystem = 1) {
    rsltest::Function f;
    f.location = location;
    f.subsystem = subsystem;
    f.eeprom = AdapterEeprom();
    return f;
}

inline rsltest::Function Bare(const char* location, uint16_t device) {
    rsltest::Function f;
    f.location = location;
    f.device = device;
    f.model = false;
    return f;
}

}  // namespace rsltest
