// The 40 GbE board whose external PHY keeps its firmware in an EEPROM behind it, reached over the
// bit-banged I2C lines: on a machine of the test's own with that board and a package with its
// PHY IMAGE, discovery lists the PHY NVM with the package's version, the update writes the image
// into the PHY's EEPROM (the PHY runs it after its reload), and a second discovery finds the PHY
// NVM up to date. (A PHY EEPROM that takes no write, "phy_eeprom.refuse-write-enable", fails the
// update.) Each pass reads the whole 64 KiB EEPROM over I2C, so the sanitizer build leaves the
// road to the plain build.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chipcode/fty/fty_devids.h"
#include "platform/sim/devices/eeprom_phy.h"
#include "platform/sim/devices/phy.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/sanitized.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kOldFirmware = 0x0102, kNewFirmware = 0x0203;
constexpr uint32_t kImageBytes = 256;

std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

class FtyPhyEeprom : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        nlohmann::json machine = nlohmann::json::parse(
            testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
        for (auto& f : machine["functions"]) {
            if (f.value("model", "") != "fty-40g") continue;
            char device[8];
            std::snprintf(device, sizeof device, "0x%04X", FTY_DEVID_PHYEEPROM);
            f["device"] = device;
            std::string stem = f["location"];
            for (char& c : stem)
                if (c == ':') c = '-';
            f["memories"]["phy_eeprom"] = {{"file", "nvm/" + stem + "-phy_eeprom.bin"},
                                           {"size", sim::dev::eephy::kEepromBytes}};
            phyEeprom_ = machine_.RootFile("nvm/" + stem + "-phy_eeprom.bin");
        }
        ASSERT_FALSE(phyEeprom_.empty()) << "the example machine has no 40 GbE adapter";
        ASSERT_TRUE(testsupport::WriteFile(
            phyEeprom_,
            Bytes(sim::dev::MakePhyFirmware(sim::dev::eephy::kEepromBytes, kOldFirmware))));
        ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile("machine.json"), machine.dump(2)));

        package_ = machine_.RunFile("pkg") + "/";
        fs::create_directories(package_);
        image_ = Bytes(sim::dev::MakePhyFirmware(kImageBytes, kNewFirmware));
        ASSERT_TRUE(testsupport::WriteFile(package_ + "phy.bin", image_));
        char config[512];
        std::snprintf(config, sizeof config,
                      "CONFIG VERSION: 1.11.0\n\nBEGIN DEVICE\n"
                      "    DEVICENAME: Korvash Ethernet Controller Z40 with PHY EEPROM\n"
                      "    VENDOR: 7A5C\n    DEVICE: %04X\n    SUBVENDOR: 7A5C\n"
                      "    SUBDEVICE: 0001\n    PHY IMAGE: phy.bin\n"
                      "    PHY VERSION: 2.3.0.0.0 phy.bin\nEND DEVICE\n",
                      FTY_DEVID_PHYEEPROM);
        ASSERT_TRUE(testsupport::WriteFile(package_ + "zeboromsmith.cfg", config));
    }
    e2e::Output Run(std::vector<std::string> args) {
        log_ = machine_.RunFile("romsmith" + std::to_string(++runs_) + ".log");
        args.insert(args.begin(), {"--log", log_});
        return e2e::RunHost(machine_, args);
    }
    std::string Discovery() const { return machine_.RunFile("discovery.xml"); }
    std::string Discover() {
        e2e::Output run = Run({"discover", "--package", package_, "--out", Discovery()});
        EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
        return testsupport::ReadFile(Discovery());
    }
    e2e::Output Update() {
        return Run({"flash-with-file", "--discovery", Discovery(), "--package", package_});
    }
    std::string LogText() const { return testsupport::ReadFile(log_); }
    bool Logged(const std::string& line) const { return e2e::Contains(LogText(), line); }
    std::string PhyImage() const {
        return testsupport::ReadFile(phyEeprom_).substr(0, kImageBytes);
    }

    e2e::Machine machine_{e2e::Machine::kFamilies, "fty-"};
    std::string phyEeprom_, package_, image_, log_;
    int runs_ = 0;
};

TEST_F(FtyPhyEeprom, DiscoveryUpdateAndASecondDiscoveryOfThePhyNvm) {
    if (testsupport::kSanitizedBuild) GTEST_SKIP() << "run in the plain build only";
    const std::string xml = Discover();
    EXPECT_TRUE(e2e::Contains(xml, "<type value=\"PHY\"/>")) << xml << LogText();
    EXPECT_TRUE(e2e::Contains(xml, "<firmware_file value=\"phy.bin\"/>")) << xml;
    EXPECT_TRUE(e2e::Contains(xml, "<version value=\"2.3.0.0.0\"/>")) << xml;
    EXPECT_TRUE(e2e::Contains(xml, "<action value=\"upgrade\"/>")) << xml;

    e2e::Output run = Update();
    EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
    EXPECT_TRUE(Logged("\tPHY NVM update successful\n")) << LogText();
    EXPECT_TRUE(PhyImage() == image_) << "the PHY's EEPROM holds the package's image";

    Discover();
    EXPECT_TRUE(Logged("\tPHY NVM is up to date\n")) << LogText();
}

// A PHY NVM file longer than all the adapter can hold (a sparse file of 2 GiB) is refused
// before it is read, in the discovery that meets it first: an FLB file as longer than the
// adapter's flash and PHY NVM together, a binary image as longer than the PHY NVM (the
// inventory that meets it fails, 101, and lists the PHY NVM to skip); nothing is written.
TEST_F(FtyPhyEeprom, APhyFileLongerThanTheAdapterCanHoldIsRefusedUnread) {
    const struct {
        const char* file;
        const char* head;
        int exit;
        const char* says;
    } kCases[] = {
        {"phy.flb", "FLB3", 200,
         "phy.flb] is longer (2147483648 bytes) than the adapter's flash and PHY NVM together"},
        {"phy2.bin", "\x01\x02", 101,
         "phy2.bin] is longer (2147483648 bytes) than the adapter's PHY NVM"},
    };
    const std::string config = testsupport::ReadFile(package_ + "zeboromsmith.cfg");
    const std::string before = testsupport::ReadFile(phyEeprom_);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        std::string edited = config;
        for (size_t at; (at = edited.find("phy.bin")) != std::string::npos;)
            edited.replace(at, 7, c.file);
        ASSERT_TRUE(testsupport::WriteFile(package_ + "zeboromsmith.cfg", edited));
        ASSERT_TRUE(testsupport::WriteFile(package_ + c.file, c.head));
        std::error_code ec;
        fs::resize_file(package_ + c.file, 2ull << 30, ec);
        ASSERT_FALSE(ec) << ec.message();
        const auto start = std::chrono::steady_clock::now();
        e2e::Output run = Run({"discover", "--package", package_, "--out", Discovery()});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        struct rusage usage {};
        ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
        // Far below the file read whole (the sanitizer build's programs take more of their own).
        EXPECT_LT(usage.ru_maxrss, (testsupport::kSanitizedBuild ? 1024 : 256) * 1024)
            << "a run took " << usage.ru_maxrss << " KiB";
        EXPECT_EQ(run.exitCode, c.exit) << run.text;
        EXPECT_TRUE(e2e::Contains(run.err, c.says)) << run.err;
        EXPECT_EQ(testsupport::ReadFile(phyEeprom_), before);
    }
}

}  // namespace
