// The switch host through the update library's exports, each pass a run of the romsmith host on a
// copy of the example machine with its switch host and the example package: discovery shows the
// switch host with the ETrack id of its NVM, the MAC address of its PEP's record and the
// package's newer image.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sim/devices/swh/swh_nvm_image.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;
namespace nvm = sim::dev::swh::nvm;

namespace {

constexpr const char* kLocation = "0000:21:00.0";
constexpr const char* kPackageImage = "s60_nvm_0x80001b00.bin";
constexpr uint32_t kOldETrack = 0x80001A00, kNewETrack = 0x80001B00;

std::string Version(uint32_t eTrack) {
    char text[16];
    std::snprintf(text, sizeof text, "0.0.%08X", eTrack);
    return text;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

class SwhRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        package_ = machine_.RunFile("pkg") + "/";
        fs::create_directories(package_);
        fs::copy(e2e::ExamplePackage(), package_, fs::copy_options::recursive);
        ASSERT_TRUE(fs::exists(FlashFile())) << FlashFile();
        factory_ = Flash();
    }
    std::string FlashFile() const { return machine_.RootFile("nvm/0000-21-00.0-flash.bin"); }
    std::vector<uint8_t> Flash() const { return Bytes(testsupport::ReadFile(FlashFile())); }

    e2e::Output Run(std::vector<std::string> args) {
        log_ = machine_.RunFile("romsmith" + std::to_string(++runs_) + ".log");
        args.insert(args.begin(), {"--log", log_});
        return e2e::RunHost(machine_, args);
    }
    std::string Discover() {
        const std::string out = machine_.RunFile("discovery.xml");
        e2e::Output run = Run({"discover", "--package", package_, "--out", out});
        EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
        return testsupport::ReadFile(out);
    }
    // The switch host's entry of a discovery.
    static std::string Entry(const std::string& xml) {
        const size_t at = xml.find("<busnumber value=\"21\"/>");
        if (at == std::string::npos) return "";
        const size_t start = xml.rfind("<device>", at);
        return xml.substr(start, xml.find("</device>", at) - start);
    }
    std::string LogText() const { return testsupport::ReadFile(log_); }

    e2e::Machine machine_{e2e::Machine::kFamilies, "swh-"};
    std::string package_, log_;
    std::vector<uint8_t> factory_;
    int runs_ = 0;
};

TEST_F(SwhRoad, DiscoveryShowsTheSwitchHostWithItsETrackAndItsPepsMacAddress) {
    const std::string device = Entry(Discover());
    ASSERT_FALSE(device.empty()) << LogText();
    EXPECT_TRUE(e2e::Contains(device, "<devid value=\"3D40\"/>")) << device;
    EXPECT_TRUE(e2e::Contains(device, "<macaddress value=\"" + nvm::MacOf(factory_, 0) + "\"/>"))
        << device;
    EXPECT_TRUE(e2e::Contains(device, "<product_id value=\"Korvash Switch Host Interface"))
        << device;
    EXPECT_TRUE(e2e::Contains(device, std::string("<firmware_file value=\"") + kPackageImage))
        << device;
    EXPECT_TRUE(e2e::Contains(device, "<version value=\"" + Version(kNewETrack) +
                                          "\"/>\n\t\t\t\t<active_version value=\"" +
                                          Version(kOldETrack) +
                                          "\"/>\n\t\t\t\t<action value=\"upgrade\"/>"))
        << device;
    // Discovery writes nothing.
    EXPECT_TRUE(Flash() == factory_);
}

}  // namespace
