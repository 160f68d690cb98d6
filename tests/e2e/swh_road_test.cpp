// The switch host through the update library's exports, each pass a run of the romsmith host on a
// copy of the example machine with its switch host and the example package: discovery shows the
// switch host with the ETrack id of its NVM, the MAC address of its PEP's record and the
// package's newer image; an update writes the package's image into both banks, bank A active,
// and leaves the switch its MAC records, VPD areas and platform configuration; a second discovery
// shows the new version. A switch whose bank B is active, or which lacks some VPD areas, takes the
// update too; a part that stays busy or programs nothing, the flash semaphore held by the
// switch's agent and power cuts part-way are failed updates after which the next update
// completes; images the family refuses are refused with nothing written.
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

    e2e::Output UpdateByLocation() {
        return Run({"flash", "--image", package_ + kPackageImage, "--pci", kLocation});
    }
    e2e::Output UpdateFromDiscovery() {
        const std::string out = machine_.RunFile("discovery.xml");
        Discover();
        return Run({"flash-with-file", "--discovery", out, "--package", package_});
    }
    bool Logged(const std::string& text) const { return e2e::Contains(LogText(), text); }
    void Faults(const std::vector<std::string>& faults) {
        nlohmann::json machine = nlohmann::json::parse(
            testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
        for (auto& f : machine["functions"])
            if (f.value("location", "") == kLocation) f["faults"] = faults;
        ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile("machine.json"), machine.dump(2)));
    }
    // The switch host's NVM made anew by its model with other params.
    void Remake(const nlohmann::json& params) {
        nvm::Contents contents;
        std::string error;
        ASSERT_TRUE(nvm::ContentsFromParams(params, &contents, &error)) << error;
        factory_ = nvm::MakeImage(contents);
        ASSERT_TRUE(
            testsupport::WriteFile(FlashFile(), std::string(factory_.begin(), factory_.end())));
    }
    std::vector<uint8_t> Package() const {
        return Bytes(testsupport::ReadFile(package_ + kPackageImage));
    }

    // The device's own data as the factory image has it: MAC records, platform configuration and
    // the VPD areas of the active bank.
    void ExpectOwnData(const std::vector<uint8_t>& flash) const {
        auto same = [&](uint32_t from, uint32_t to, uint32_t length) {
            return std::equal(factory_.begin() + from, factory_.begin() + from + length,
                              flash.begin() + to);
        };
        EXPECT_TRUE(same(nvm::kSerialsOffset + nvm::kMacRecords,
                         nvm::kSerialsOffset + nvm::kMacRecords, 8 * nvm::kPeps));
        EXPECT_TRUE(same(nvm::kSerialsOffset + nvm::kFurtherRecords,
                         nvm::kSerialsOffset + nvm::kFurtherRecords, nvm::kFurtherRecordsBytes));
        EXPECT_TRUE(same(nvm::kPlatformOffset, nvm::kPlatformOffset, nvm::kModuleBytes));
        for (uint32_t area = 0; area < nvm::kVpdAreas; ++area) {
            const uint32_t from = nvm::VpdAreaOffset(factory_, area);
            if (from == 0) continue;
            EXPECT_TRUE(same(from, nvm::VpdAreaOffset(flash, area), nvm::kVpdAreaBytes))
                << "VPD area " << area;
        }
    }
    // The package's image in both banks, bank A active, the device's data kept, every checksum
    // right.
    void ExpectUpdated() const {
        const std::vector<uint8_t> flash = Flash(), package = Package();
        EXPECT_EQ(flash[11] & 1, 0);
        EXPECT_EQ(nvm::ActiveBankOffset(flash), nvm::kBankAOffset);
        uint32_t eTrack = 0;
        for (uint32_t i = 0; i < 4; ++i) eTrack |= uint32_t{flash[nvm::kETrack + i]} << (8 * i);
        EXPECT_EQ(eTrack, kNewETrack);
        EXPECT_TRUE(std::equal(package.begin() + nvm::kBankBOffset,
                               package.begin() + nvm::kBankBOffset + nvm::kBankBytes,
                               flash.begin() + nvm::kBankBOffset))
            << "bank B";
        // Bank A is the package's but for the device's VPD areas.
        std::vector<uint8_t> bankA(package.begin() + nvm::kBankAOffset,
                                   package.begin() + nvm::kBankAOffset + nvm::kBankBytes);
        for (uint32_t area = 0; area < nvm::kVpdAreas; ++area) {
            const uint32_t at = nvm::VpdAreaOffset(flash, area);
            if (at == 0 || nvm::VpdAreaOffset(factory_, area) == 0) continue;
            std::copy(flash.begin() + at, flash.begin() + at + nvm::kVpdAreaBytes,
                      bankA.begin() + (at - nvm::kBankAOffset));
        }
        EXPECT_TRUE(std::equal(bankA.begin(), bankA.end(), flash.begin() + nvm::kBankAOffset))
            << "bank A";
        // Module 18 is the package's (its board serial) but for the device's records.
        EXPECT_TRUE(std::equal(package.begin() + nvm::kSerialsOffset + nvm::kBoardSerial,
                               package.begin() + nvm::kSerialsOffset + nvm::kFurtherRecords,
                               flash.begin() + nvm::kSerialsOffset + nvm::kBoardSerial));
        std::vector<uint8_t> fixed = flash;
        nvm::FixChecksums(&fixed);
        EXPECT_TRUE(fixed == flash) << "a checksum is not right";
        ExpectOwnData(flash);
    }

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

namespace {

TEST_F(SwhRoad, AnUpdateWritesBothBanksKeepsTheSwitchsDataAndASecondDiscoveryShowsTheNewVersion) {
    e2e::Output run = UpdateFromDiscovery();
    // The new boot image takes a power cycle.
    EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
    EXPECT_TRUE(Logged("[00:033:00:00]: Korvash Switch Host Interface S100 for QSFP\n"));
    EXPECT_TRUE(Logged("\tFlash update successful\n")) << LogText();
    ExpectUpdated();

    const std::string device = Entry(Discover());
    EXPECT_TRUE(e2e::Contains(device, "<active_version value=\"" + Version(kNewETrack) +
                                          "\"/>\n\t\t\t\t<action value=\"rewrite\"/>"))
        << device;
    EXPECT_TRUE(e2e::Contains(device, "<macaddress value=\"" + nvm::MacOf(factory_, 0) + "\"/>"))
        << device;
    // The installed image again: nothing to write.
    run = UpdateByLocation();
    EXPECT_EQ(run.exitCode, 2) << run.text << LogText();
    // A bank B that no longer holds the image is found and written again.
    std::vector<uint8_t> flash = Flash();
    flash[nvm::kBankBOffset + 0x8000] ^= 0x01;
    ASSERT_TRUE(testsupport::WriteFile(FlashFile(), std::string(flash.begin(), flash.end())));
    run = UpdateByLocation();
    EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
    ExpectUpdated();
    EXPECT_EQ(machine_.Violations(), "");
}

TEST_F(SwhRoad, SwitchesWithBankBActiveOrWithoutSomeVpdAreasTakeTheUpdate) {
    const struct {
        const char* what;
        nlohmann::json params;
    } kCases[] = {
        {"bank B active", {{"active_bank", "B"}}},
        // Erased pointers name no VPD area: the update keeps the areas that exist.
        {"six VPD areas", {{"vpd_areas", 6}}},
        {"structure version 1", {{"structure_version", 1}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        nlohmann::json params = c.params;
        params["mac"] = "02:7a:5c:60:00:00";
        ASSERT_NO_FATAL_FAILURE(Remake(params));
        e2e::Output run = UpdateByLocation();
        EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
        ExpectUpdated();
    }
}

// A part that stays busy fails the inventory; the flash semaphore held by the switch's agent
// leaves no flash to identify; a part that programs nothing or refuses write enable fails the
// first bank written, before the base module is touched; a power cut fails the write. Each
// leaves a whole image active and the switch's data where they were; the next update completes.
TEST_F(SwhRoad, FaultsAreFailedUpdatesAndTheNextUpdateCompletes) {
    enum Left { kNothingWritten, kOldImageActive, kWholeImageActive };
    const struct {
        const char* fault;
        int result;
        Left left;
    } kCases[] = {
        {"flash.stuck-busy", 101, kNothingWritten},
        {"flash.no-grant", 3, kNothingWritten},
        {"flash.program-no-effect", 7, kOldImageActive},
        {"flash.refuse-write-enable", 7, kOldImageActive},
        {"flash.power-cut=60", 7, kOldImageActive},      // in bank B
        {"flash.power-cut=1500", 7, kWholeImageActive},  // in bank A, bank B active
        {"flash.power-cut=3000", 7, kWholeImageActive},  // in bank B again, bank A active
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(
            testsupport::WriteFile(FlashFile(), std::string(factory_.begin(), factory_.end())));
        Faults({c.fault});
        e2e::Output run = UpdateByLocation();
        EXPECT_EQ(run.exitCode, c.result) << run.text << LogText();
        EXPECT_FALSE(Logged("Flash update successful")) << LogText();
        const std::vector<uint8_t> flash = Flash();
        if (c.left == kNothingWritten) {
            EXPECT_TRUE(flash == factory_);
        } else if (c.left == kOldImageActive) {
            // Base module, modules 18 and 19 and bank A as they were.
            EXPECT_TRUE(
                std::equal(factory_.begin(), factory_.begin() + nvm::kBankBOffset, flash.begin()));
        } else {
            // The active bank is a whole image: the new bank A with the switch's data.
            std::vector<uint8_t> fixed = flash;
            nvm::FixChecksums(&fixed);
            EXPECT_TRUE(fixed == flash) << "the base module does not hold for its active bank";
            ExpectOwnData(flash);
        }
        Faults({});
        run = UpdateByLocation();
        EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
        ExpectUpdated();
    }
}

TEST_F(SwhRoad, ImagesTheSwitchHostRefusesAreRefusedWithNothingWritten) {
    const std::vector<uint8_t> good = Package();
    const struct {
        const char* what;
        uint32_t at;
        uint8_t value;
        bool fix;  // checksums made right again
    } kCases[] = {
        {"bank B active in the image", 11, 0x01, true},
        {"module 19 changed after its checksum", nvm::kPlatformOffset + 0x20, 0x5A, false},
        {"bank A changed after the base checksum", nvm::kBankAOffset + 0x100, 0x5A, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = good;
        image[c.at] = c.value;
        if (c.fix) nvm::FixChecksums(&image);
        ASSERT_TRUE(testsupport::WriteFile(package_ + kPackageImage,
                                           std::string(image.begin(), image.end())));
        e2e::Output run = UpdateByLocation();
        EXPECT_EQ(run.exitCode, 200) << run.text << LogText();
        EXPECT_TRUE(Logged("Incorrect image")) << LogText();
        EXPECT_TRUE(Flash() == factory_);
    }
}

}  // namespace
