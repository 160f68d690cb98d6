// The switch host through the update library's exports, each pass a run of the romsmith host on a
// copy of the example machine with its switch host and the example package: discovery shows the
// switch host with the ETrack id of its NVM, the MAC address of its PEP's record and the
// package's newer image; an update writes the package's image into both banks, bank A active,
// and leaves the switch its MAC records, VPD areas and platform configuration; a second discovery
// shows the new version. A switch whose bank B is active, or which lacks some VPD areas, takes the
// update too; a part that stays busy or programs nothing, the flash semaphore held by the
// switch's agent and power cuts part-way are failed updates after which the next update
// completes; images the family refuses are refused with nothing written, at discovery as at the
// update. A cut or a kill in an erase of the switch's base module or of its MAC records, the
// data its flash keeps one copy of, is named by the next discovery and recovered by the next
// update from the copy of the flash the cut one kept in the package directory; without a kept
// copy a lost base module takes --force, lost MAC records fail every pass, and no pass ends well
// while the switch is without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sim/devices/swq/swq_nvm_image.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/host_road.h"
#include "tests/e2e/nvm_roads.h"

namespace fs = std::filesystem;
namespace nvm = sim::dev::swq::nvm;

namespace {

constexpr const char* kLocation = "0000:21:00.0";
constexpr const char* kPackageImage = "s60_nvm_0x80001b00.bin";
constexpr uint32_t kOldETrack = 0x80001A00, kNewETrack = 0x80001B00;

// The update from the example's NVM as the flash's program and erase operations: each region a
// 4 KiB erase per sector, then a 256-byte program per page; bank B (the new bank A), the base
// module, module 18, the switch to bank B, bank A, the switch back, bank B. The operations that
// erase the only copy of the base module or of the MAC records, counted from 0.
constexpr uint64_t kModuleOperations = nvm::kModuleBytes / 4096 + nvm::kModuleBytes / 256;
constexpr uint64_t kBankOperations = nvm::kBankBytes / 4096 + nvm::kBankBytes / 256;
constexpr uint64_t kBaseErase = kBankOperations;
constexpr uint64_t kSerialsErase = kBaseErase + kModuleOperations;
constexpr uint64_t kSwitchToBErase = kSerialsErase + kModuleOperations;
constexpr uint64_t kSwitchToAErase = kSwitchToBErase + kModuleOperations + kBankOperations;
constexpr int kKilled = 128 + 9;

// A cut during the operation, or a kill while the part does it (the part finishes it).
std::string Cut(uint64_t operation) {
    return "flash.power-cut=" + std::to_string(operation);
}
std::string Kill(uint64_t operation) {
    return "flash.kill=" + std::to_string(operation + 1);
}

constexpr const char* kKeptBase =
    "RSL_WARNING: The switch's NVM has no valid base module: the update writes back the one kept "
    "in ";
constexpr const char* kKeptRecords =
    "RSL_WARNING: The switch's MAC records are lost (their module is erased): the update writes "
    "back the ones kept in ";
constexpr const char* kNoBase =
    "RSL_ERROR:   the switch's NVM has no valid base module: update it with --force from a "
    "package image\n";
constexpr const char* kNoRecords =
    "RSL_ERROR:   The switch's MAC records are lost (their module is erased) and no copy of them "
    "is kept in the package directory";

std::string Version(uint32_t eTrack) {
    char text[16];
    std::snprintf(text, sizeof text, "0.0.%08X", eTrack);
    return text;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

class SwqRoad : public e2e::HostRoad {
  protected:
    SwqRoad() : HostRoad("swq-") {}
    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        location_ = kLocation;
        package_ = machine_.RunFile("pkg") + "/";
        fs::create_directories(package_);
        fs::copy(e2e::ExamplePackage(), package_, fs::copy_options::recursive);
        ASSERT_TRUE(fs::exists(FlashFile())) << FlashFile();
        factory_ = Flash();
    }
    std::string FlashFile() const { return machine_.RootFile("nvm/0000-21-00.0-flash.bin"); }
    std::vector<uint8_t> Flash() const { return Bytes(testsupport::ReadFile(FlashFile())); }

    // The switch host's entry of a discovery.
    static std::string Entry(const std::string& xml) {
        const size_t at = xml.find("<busnumber value=\"21\"/>");
        if (at == std::string::npos) return "";
        const size_t start = xml.rfind("<device>", at);
        return xml.substr(start, xml.find("</device>", at) - start);
    }

    e2e::Output UpdateByLocation() {
        return Run({"flash", "--image", package_ + kPackageImage, "--pci", kLocation});
    }
    e2e::Output UpdateFromDiscovery() {
        Discover();
        return Update();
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

    // The directory of the kept copy of the factory switch's flash in the package.
    std::string KeptDirectory() const { return package_ + nvm::MacOf(factory_, 0); }
    void WriteFlash(const std::vector<uint8_t>& flash) const {
        ASSERT_TRUE(testsupport::WriteFile(FlashFile(), std::string(flash.begin(), flash.end())));
    }
    // Whether the flash lost its base module's pointers, or its MAC records.
    bool BaseLost() const {
        const std::vector<uint8_t> flash = Flash();
        return flash[13] == 0xFF && flash[14] == 0xFF && flash[15] == 0xFF;
    }
    bool RecordsLost() const {
        const std::vector<uint8_t> flash = Flash();
        return std::all_of(flash.begin() + nvm::kSerialsOffset + nvm::kMacRecords,
                           flash.begin() + nvm::kSerialsOffset + nvm::kMacRecords + 8 * nvm::kPeps,
                           [](uint8_t b) { return b == 0xFF; });
    }
    // An update from the factory NVM interrupted by `fault`, with no kept copy from before.
    void Interrupt(const std::string& fault, int exitCode) {
        WriteFlash(factory_);
        fs::remove_all(KeptDirectory());
        Faults({fault});
        e2e::Output run = UpdateByLocation();
        EXPECT_EQ(run.exitCode, exitCode) << run.text << LogText();
        Faults({});
    }
    // Every kept copy of the package directory, this switch's and others'.
    void RemoveKeptCopies() const {
        for (const auto& e : fs::directory_iterator(package_))
            if (e.is_directory()) fs::remove_all(e.path());
    }
    // A kept copy of the flash of another switch, as an earlier update of it would leave.
    void KeepAnotherSwitch(const nlohmann::json& params) {
        nvm::Contents contents;
        std::string error;
        ASSERT_TRUE(nvm::ContentsFromParams(params, &contents, &error)) << error;
        const std::vector<uint8_t> other = nvm::MakeImage(contents);
        const std::string dir = package_ + nvm::MacOf(other, 0);
        fs::create_directories(dir);
        ASSERT_TRUE(testsupport::WriteFile(dir + "/" + nvm::MacOf(other, 0) + ".bin",
                                           std::string(other.begin(), other.end())));
    }
    // The cut or kill at each erase of the only copy of the base module or of the MAC records is
    // named by a discovery, which offers the package's image, and the update from that discovery
    // writes the lost data back from the kept copy and completes.
    void ExpectRecovered(const std::vector<std::pair<std::string, int>>& interruptions) {
        // The sanitizer build takes a base module's erase and module 18's, within the CI budget.
        const size_t rows = e2e::kSanitizedBuild ? 2 : interruptions.size();
        for (size_t row = 0; row < rows; ++row) {
            const auto& [fault, exitCode] = interruptions[row];
            SCOPED_TRACE(fault);
            Interrupt(fault, exitCode);
            const bool base = BaseLost(), records = RecordsLost();
            EXPECT_NE(base, records) << "the interruption did not lose one of them";
            EXPECT_TRUE(fs::exists(KeptDirectory())) << "no copy was kept";
            const std::string out = machine_.RunFile("discovery.xml");
            e2e::Output run = Run({"discover", "--package", package_, "--out", out});
            EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
            EXPECT_TRUE(e2e::Contains(run.text, base ? kKeptBase : kKeptRecords)) << run.text;
            const std::string device = Entry(testsupport::ReadFile(out));
            EXPECT_TRUE(e2e::Contains(
                device, base ? "<action value=\"upgrade\"/>" : "<action value=\"rewrite\"/>"))
                << device;
            run = Run({"flash-with-file", "--discovery", out, "--package", package_});
            EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
            EXPECT_TRUE(Logged(base ? "\tThe switch's base module is written back from "
                                    : "\tThe switch's MAC records are written back from "))
                << LogText();
            ExpectUpdated();
        }
    }

    std::vector<uint8_t> factory_;
};

TEST_F(SwqRoad, DiscoveryShowsTheSwitchHostWithItsETrackAndItsPepsMacAddress) {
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

TEST_F(SwqRoad, AnUpdateWritesBothBanksKeepsTheSwitchsDataAndASecondDiscoveryShowsTheNewVersion) {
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

TEST_F(SwqRoad, SwitchesWithBankBActiveOrWithoutSomeVpdAreasTakeTheUpdate) {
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
TEST_F(SwqRoad, FaultsAreFailedUpdatesAndTheNextUpdateCompletes) {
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

TEST_F(SwqRoad, ImagesTheSwitchHostRefusesAreRefusedWithNothingWritten) {
    const std::vector<uint8_t> good = Package();
    auto pointer = [](std::vector<uint8_t>* m, uint32_t at, uint32_t value) {
        (*m)[at] = static_cast<uint8_t>(value >> 16);
        (*m)[at + 1] = static_cast<uint8_t>(value >> 8);
        (*m)[at + 2] = static_cast<uint8_t>(value);
        nvm::FixChecksums(m);
    };
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>*)> change;
    } kCases[] = {
        {"bank B active in the image",
         [](std::vector<uint8_t>* m) {
             (*m)[11] = 0x01;
             nvm::FixChecksums(m);
         }},
        {"module 19 changed after its checksum",
         [](std::vector<uint8_t>* m) { (*m)[nvm::kPlatformOffset + 0x20] = 0x5A; }},
        {"bank A changed after the base checksum",
         [](std::vector<uint8_t>* m) { (*m)[nvm::kBankAOffset + 0x100] = 0x5A; }},
        // Checksums that hold over modules the update cannot place.
        {"module 19 pointing into bank A",
         [&](std::vector<uint8_t>* m) { pointer(m, 17, nvm::kBankAOffset); }},
        {"module 18 without a size", [](std::vector<uint8_t>* m) { (*m)[12] = 0xFF; }},
        {"bank A beyond the image",
         [](std::vector<uint8_t>* m) {
             (*m)[21] = 0xF0;
             (*m)[22] = 0x00;
         }},
        {"cut at an eighth", [](std::vector<uint8_t>* m) { m->resize(m->size() / 8); }},
        {"a VPD area outside the image",
         [&](std::vector<uint8_t>* m) { pointer(m, nvm::kVpdPointers, 0xFFFF00); }},
        {"a VPD area past bank A's end",
         [&](std::vector<uint8_t>* m) { pointer(m, nvm::kVpdPointers, nvm::kBankBytes - 0x100); }},
        // Modules past the end of the flash (and of the image, which is as long as the flash).
        {"module 18 past the flash",
         [&](std::vector<uint8_t>* m) { pointer(m, 13, nvm::kFlashBytes); }},
        {"bank B running past the flash",
         [&](std::vector<uint8_t>* m) { pointer(m, 25, nvm::kFlashBytes - nvm::kBankBytes / 4); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = good;
        c.change(&image);
        ASSERT_TRUE(testsupport::WriteFile(package_ + kPackageImage,
                                           std::string(image.begin(), image.end())));
        // Discovery does not offer it, and the update refuses it before it writes anything.
        const std::string out = machine_.RunFile("refused.xml");
        e2e::Output run = Run({"discover", "--package", package_, "--out", out});
        EXPECT_EQ(run.exitCode, 200) << run.text << LogText();
        EXPECT_TRUE(Logged("Incorrect image")) << LogText();
        EXPECT_FALSE(e2e::Contains(testsupport::ReadFile(out), "upgrade"));
        run = UpdateByLocation();
        EXPECT_EQ(run.exitCode, 200) << run.text << LogText();
        EXPECT_TRUE(Logged("Incorrect image")) << LogText();
        EXPECT_TRUE(Flash() == factory_);
    }
}

// A package directory where the copy cannot go (a file in the place of its directory): the
// update says that an interruption would lose what it rewrites, and completes.
TEST_F(SwqRoad, AnUpdateThatCannotKeepTheSwitchsFlashSaysSoAndCompletes) {
    ASSERT_TRUE(testsupport::WriteFile(KeptDirectory(), "not a directory"));
    e2e::Output run = UpdateByLocation();
    EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
    EXPECT_TRUE(e2e::Contains(run.text,
                              "RSL_WARNING: The switch's flash cannot be kept in the "
                              "package directory"))
        << run.text;
    ExpectUpdated();
}

TEST_F(SwqRoad, ACutInAnEraseOfTheBaseModuleOrTheMacRecordsIsNamedAndRecovered) {
    ExpectRecovered({{Cut(kBaseErase), 7},
                     {Cut(kSerialsErase), 7},
                     {Cut(kSwitchToBErase), 7},
                     {Cut(kSwitchToAErase), 7}});
}

TEST_F(SwqRoad, AKillInAnEraseOfTheBaseModuleOrTheMacRecordsIsNamedAndRecovered) {
    ExpectRecovered({{Kill(kBaseErase), kKilled},
                     {Kill(kSerialsErase), kKilled},
                     {Kill(kSwitchToBErase), kKilled},
                     {Kill(kSwitchToAErase), kKilled}});
}

// Without a kept copy of this switch (none, or only another switch's, whose data the switch
// does not hold), a lost base module is named, and neither discovery nor an update without
// --force writes anything; --force writes the package image's base module and then the image,
// the switch's own data kept where its layout is the image's. Lost MAC records fail every pass,
// which writes nothing.
TEST_F(SwqRoad, WithoutAKeptCopyALostBaseModuleTakesForceAndLostRecordsAreNamedOnEveryPass) {
    const nlohmann::json other = {{"mac", "02:7a:5c:61:00:00"}, {"serial", "SWH0610000"}};
    Interrupt(Cut(kBaseErase), 7);
    ASSERT_TRUE(BaseLost());
    fs::remove_all(KeptDirectory());
    ASSERT_NO_FATAL_FAILURE(KeepAnotherSwitch(other));
    const std::vector<uint8_t> lost = Flash();
    const std::string out = machine_.RunFile("discovery.xml");
    e2e::Output run = Run({"discover", "--package", package_, "--out", out});
    EXPECT_EQ(run.exitCode, 101) << run.text << LogText();
    EXPECT_TRUE(e2e::Contains(run.text, kNoBase)) << run.text;
    EXPECT_TRUE(e2e::Contains(Entry(testsupport::ReadFile(out)), "<action value=\"skip\"/>"));
    run = UpdateByLocation();
    EXPECT_EQ(run.exitCode, 101) << run.text << LogText();
    EXPECT_TRUE(e2e::Contains(run.text, kNoBase)) << run.text;
    EXPECT_TRUE(Flash() == lost);
    run = Run({"flash", "--image", package_ + kPackageImage, "--pci", kLocation, "--force"});
    EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
    ExpectUpdated();

    Interrupt(Cut(kSerialsErase), 7);
    ASSERT_TRUE(RecordsLost());
    fs::remove_all(KeptDirectory());
    ASSERT_NO_FATAL_FAILURE(KeepAnotherSwitch(other));
    const std::vector<uint8_t> erased = Flash();
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        run = Run({"discover", "--package", package_, "--out", out});
        EXPECT_EQ(run.exitCode, 101) << run.text << LogText();
        EXPECT_TRUE(e2e::Contains(run.text, kNoRecords)) << run.text;
        EXPECT_TRUE(e2e::Contains(Entry(testsupport::ReadFile(out)), "<action value=\"skip\"/>"));
        run = UpdateByLocation();
        EXPECT_EQ(run.exitCode, 101) << run.text << LogText();
        EXPECT_TRUE(e2e::Contains(run.text, kNoRecords)) << run.text;
        EXPECT_TRUE(Flash() == erased);
        EXPECT_FALSE(fs::exists(KeptDirectory())) << "a copy of the loss was kept";
    }

    // Where the image places module 18 a module that does not hold (a switch of another layout)
    // gives no MAC records: the switch takes the image's own.
    Interrupt(Cut(kBaseErase), 7);
    RemoveKeptCopies();
    std::vector<uint8_t> flash = Flash();
    flash[nvm::kSerialsOffset + 0x200] ^= 0xFF;
    WriteFlash(flash);
    run = Run({"flash", "--image", package_ + kPackageImage, "--pci", kLocation, "--force"});
    EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
    EXPECT_TRUE(e2e::Contains(run.text,
                              "The switch's MAC records are not where the package "
                              "image places them: the switch takes the image's own"))
        << run.text;
    EXPECT_EQ(nvm::MacOf(Flash(), 0), nvm::MacOf(Package(), 0));
    EXPECT_NE(nvm::MacOf(Flash(), 0), nvm::MacOf(factory_, 0));
}

// Without a kept copy where the passes after a cut look (a fresh package directory, the cut
// pass's copy left in its own; or a package directory the copy cannot be written to), a cut in
// the erase of the base module or of the MAC records: the cut pass names what the switch may
// have lost and the command that recovers it, and no later pass ends well while the switch is
// without them: discovery fails and lists the switch as skipped, the update from that discovery
// and the update by location fail and write nothing. --force writes a valid base module; lost
// records come back once the cut pass's copy is in the package directory.
TEST_F(SwqRoad, WithoutAKeptCopyNoPassEndsWellWhileTheSwitchLacksWhatACutErased) {
    const struct {
        const char* what;
        uint64_t erase;
        bool fresh;  // the cut pass kept its copy, in a package the next passes do not use
    } kCases[] = {
        {"base module, fresh package", kBaseErase, true},
        {"base module, package that cannot be written", kBaseErase, false},
        {"MAC records, fresh package", kSerialsErase, true},
        {"MAC records, package that cannot be written", kSerialsErase, false},
    };
    const std::string cutPackage = package_;
    int fresh = 0;
    for (const auto& c : kCases) {
        // The sanitizer build takes a base module's erase and module 18's, within the CI budget.
        if (e2e::kSanitizedBuild && c.fresh == (c.erase == kBaseErase)) continue;
        SCOPED_TRACE(c.what);
        const bool base = c.erase == kBaseErase;
        package_ = cutPackage;
        RemoveKeptCopies();
        fs::remove_all(KeptDirectory());
        if (!c.fresh) {
            ASSERT_TRUE(testsupport::WriteFile(KeptDirectory(), "not a directory"));
        }
        WriteFlash(factory_);
        Faults({Cut(c.erase)});
        e2e::Output run = UpdateByLocation();
        Faults({});
        EXPECT_EQ(run.exitCode, 7) << run.text << LogText();
        ASSERT_TRUE(base ? BaseLost() : RecordsLost());
        EXPECT_TRUE(e2e::Contains(run.text,
                                  "the switch's base module or its MAC records, the "
                                  "switch has lost them"))
            << run.text;
        const std::string update =
            std::string("--image \"") + package_ + kPackageImage + "\" --pci " + kLocation;
        EXPECT_TRUE(e2e::Contains(run.text, c.fresh ? "romsmith flash " + update
                                            : base  ? "romsmith flash --force " + update
                                                    : "lost MAC records cannot be written back"))
            << run.text;
        if (c.fresh) {
            package_ = machine_.RunFile("fresh" + std::to_string(++fresh)) + "/";
            fs::create_directories(package_);
            for (const auto& e : fs::directory_iterator(e2e::ExamplePackage()))
                if (e.is_regular_file())
                    fs::copy(e.path(), package_ + e.path().filename().string());
        }

        const std::vector<uint8_t> lost = Flash();
        const std::string out = machine_.RunFile("discovery.xml");
        run = Run({"discover", "--package", package_, "--out", out});
        EXPECT_EQ(run.exitCode, 101) << run.text << LogText();
        EXPECT_TRUE(e2e::Contains(run.text, base ? kNoBase : kNoRecords)) << run.text;
        const std::string recover = "romsmith flash --force --image \"" + package_ + kPackageImage +
                                    "\" --pci " + kLocation;
        if (base) {
            EXPECT_TRUE(e2e::Contains(run.text, "Recover it with: " + recover)) << run.text;
        }
        EXPECT_TRUE(e2e::Contains(Entry(testsupport::ReadFile(out)), "<action value=\"skip\"/>"));
        run = Run({"flash-with-file", "--discovery", out, "--package", package_});
        EXPECT_EQ(run.exitCode, 7) << run.text << LogText();
        EXPECT_TRUE(e2e::Contains(run.text, base ? kNoBase : kNoRecords)) << run.text;
        // Asked to write the NVM all the same, the update fails before it writes.
        std::string edited = testsupport::ReadFile(out);
        const std::string skip = "<action value=\"skip\"/>";
        edited.replace(edited.find(skip), skip.size(), "<action value=\"upgrade\"/>");
        ASSERT_TRUE(testsupport::WriteFile(out, edited));
        run = Run({"flash-with-file", "--discovery", out, "--package", package_});
        EXPECT_EQ(run.exitCode, 7) << run.text << LogText();
        EXPECT_TRUE(e2e::Contains(run.text, base ? kNoBase : kNoRecords)) << run.text;
        run = UpdateByLocation();
        EXPECT_EQ(run.exitCode, 101) << run.text << LogText();
        EXPECT_TRUE(Flash() == lost);

        if (base) {
            run =
                Run({"flash", "--image", package_ + kPackageImage, "--pci", kLocation, "--force"});
        } else if (c.fresh) {
            fs::copy(cutPackage + nvm::MacOf(factory_, 0), KeptDirectory(),
                     fs::copy_options::recursive);
            run = UpdateByLocation();
        } else {
            continue;  // nothing keeps them
        }
        EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
        ExpectUpdated();
    }
}

}  // namespace
