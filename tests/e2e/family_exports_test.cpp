// The exports of the update library on the example machine, with the NVM test family claiming
// its test adapter under a MAC type of the device-configuration table (the test build of the
// library): discovery lists the adapter, every validation failure is reported with its result
// and message while no NVM file changes, and the update road runs through discovery, update,
// verification and a second discovery, with a write that does not take and a power cut.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/win/loader.h"
#include "rsl/romsmithw32.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFamily = "3:0x30002";  // the 10 GbE module, a MAC type of the table

std::string TestLibrary() {
    return testsupport::BuildDir() + "/tests/libromsmithw32_testfamily.so";
}

// A text EEPROM image whose eTrack id (words 0x2D, 0x2E) is 0x80000100.
std::string EepromText() {
    std::string text = "; test EEPROM image\n";
    for (int i = 0; i < 0x40; ++i) {
        char word[8];
        std::snprintf(word, sizeof word, "%04X%c",
                      i == 0x2D   ? 0x0100
                      : i == 0x2E ? 0x8000
                                  : i,
                      i % 8 == 7 ? '\n' : ' ');
        text += word;
    }
    return text;
}

std::string Section(const std::string& lines) {
    return "CONFIG VERSION: 1.11.0\nBEGIN DEVICE\n    DEVICENAME: Romsmith test adapter\n"
           "    VENDOR: 7A5C\n    DEVICE: 7E57\n    SUBVENDOR: 7A5C\n    SUBDEVICE: 0001\n" +
           lines + "END DEVICE\n";
}

class FamilyExports : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        package_ = machine_.RunFile("pkg") + "/";
        fs::create_directories(package_);
        ASSERT_TRUE(testsupport::WriteFile(package_ + "test.eep", EepromText()));
        ASSERT_TRUE(testsupport::WriteFile(package_ + "boot.flb", "FLB3" + std::string(300, '\0')));
        nlohmann::json machine = nlohmann::json::parse(
            testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
        for (const auto& f : machine["functions"])
            if (f.value("model", "") == "test-adapter") location_ = f.value("location", "");
        ASSERT_FALSE(location_.empty());
    }
    void Config(const std::string& lines) {
        ASSERT_TRUE(testsupport::WriteFile(package_ + "zeboromsmith.cfg", Section(lines)));
    }
    // The contents of the machine's NVM files.
    std::map<std::string, std::string> Memories() const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(machine_.RootFile("nvm")))
            if (e.is_regular_file()) files[e.path().string()] = testsupport::ReadFile(e.path());
        return files;
    }
    int Bus() const { return std::stoi(location_.substr(5, 2), nullptr, 16); }

    e2e::Machine machine_;
    std::string package_;
    std::string location_;
};

TEST_F(FamilyExports, DiscoveryListsTheAdapterThatTheFamilyClaims) {
    Config("    EEP IMAGE: test.eep\n");
    std::string out = machine_.RunFile("discovery.xml");
    e2e::Output run = e2e::RunHost(
        machine_, {"--library", TestLibrary(), "discover", "--package", package_, "--out", out},
        {{"ROMSMITH_TEST_FAMILY", kFamily}});
    EXPECT_EQ(run.exitCode, 0) << run.text;
    std::string xml = testsupport::ReadFile(out);
    EXPECT_TRUE(e2e::Contains(xml, "\t\t\t<venid value=\"7A5C\"/>\n\t\t\t<devid value=\"7E57\"/>"))
        << xml;
    EXPECT_TRUE(e2e::Contains(xml, "<type value=\"EPROM\"/>")) << xml;
    EXPECT_TRUE(e2e::Contains(xml, "<version value=\"0.0.80000100\"/>")) << xml;
    EXPECT_TRUE(e2e::Contains(xml, "<nictype value=\"KORVASH_10GB_NIC\"/>")) << xml;

    // Without the family nothing claims the adapter.
    run = e2e::RunHost(
        machine_, {"--library", TestLibrary(), "discover", "--package", package_, "--out", out});
    EXPECT_EQ(run.exitCode, 3) << run.text;
}

class LoadedFamilyExports : public FamilyExports {
  protected:
    void SetUp() override {
        FamilyExports::SetUp();
        if (HasFatalFailure()) return;
        ::setenv("ROMSMITH_ROOT", machine_.root().c_str(), 1);
        ::setenv("ROMSMITH_TEST_FAMILY", kFamily, 1);
        saved_ = fs::current_path();
        fs::current_path(machine_.run());
        module_ = win::LoadLibrary(TestLibrary().c_str());
        ASSERT_NE(module_, nullptr) << win::LastErrorDetail();
        discover_ = reinterpret_cast<OemDoDiscoveryWithFilesFn>(
            win::GetProcAddress(module_, "oem_do_discovery_with_files"));
        flash_ = reinterpret_cast<OemDoFullFlashPciFn>(
            win::GetProcAddress(module_, "oem_do_full_flash_PCI"));
        flashWithFile_ = reinterpret_cast<OemDoFlashWithFileFn>(
            win::GetProcAddress(module_, "oem_do_flash_with_file"));
        debug_ =
            reinterpret_cast<OemGetDebugInfoFn>(win::GetProcAddress(module_, "oem_get_debug_info"));
        ASSERT_TRUE(discover_ && flash_ && flashWithFile_ && debug_);
    }
    void TearDown() override {
        if (module_ != nullptr) win::FreeLibrary(module_);
        if (!saved_.empty()) fs::current_path(saved_);
        ::unsetenv("ROMSMITH_TEST_FAMILY");
        ::unsetenv("ROMSMITH_ROOT");
    }
    static std::u16string W(const std::string& text) {
        return std::u16string(text.begin(), text.end());
    }
    std::string Log() {
        log_ = machine_.RunFile("romsmith" + std::to_string(++logs_) + ".log");
        EXPECT_EQ(debug_(W(log_).c_str()), 0);
        return log_;
    }
    std::string LogText() const { return testsupport::ReadFile(log_); }

    win::Module module_ = nullptr;
    fs::path saved_;
    OemDoDiscoveryWithFilesFn discover_ = nullptr;
    OemDoFullFlashPciFn flash_ = nullptr;
    OemDoFlashWithFileFn flashWithFile_ = nullptr;
    OemGetDebugInfoFn debug_ = nullptr;
    std::string log_;
    int logs_ = 0;
};

TEST_F(LoadedFamilyExports, ValidationFailuresGiveTheirResultAndMessageAndWriteNothing) {
    const auto before = Memories();
    const struct {
        const char* what;
        const char* lines;
        const char* image;
        int32_t result;
        const char* message;
    } kCases[] = {
        {"missing image", "    EEP IMAGE: missing.eep\n", "missing.eep", 6,
         "RSL_ERROR:   Can't open EEPROM image file ["},
        {"wrong hash",
         "    EEP IMAGE: test.eep\n    EEP HASH: "
         "0000000000000000000000000000000000000000000000000000000000000000\n",
         "test.eep", 200, "RSL_ERROR:   SHA hashes don't match for EEPROM image.\n"},
        {"wrong combination", "    OROM IMAGE: boot.flb\n    PXE: 1.0.0\n    EFI: 2.0.0\n",
         "boot.flb", 6, "RSL_INFO:    Unsupported OROM Combo Image\n"},
        {"a file beside the package, read and found no image", "    EEP IMAGE: ../romsmith1.log\n",
         "x.eep", 200, "RSL_ERROR:   Can't read EEPROM image file ["},
        {"a device name", "    EEP IMAGE: CON\n", "x.eep", 6,
         "RSL_ERROR:   File name is not a file of the drive ["},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Config(c.lines);
        Log();
        EXPECT_EQ(flash_(W(package_ + c.image).c_str(), 0, 0, Bus(), 0, 0), c.result) << LogText();
        EXPECT_TRUE(e2e::Contains(LogText(), c.message)) << LogText();
    }
    EXPECT_EQ(Memories(), before);
}

// A "downgrade" the caller writes into the discovery file is taken: the EEPROM update starts
// (and stops here at the erased EEPROM's missing MAC address, before anything is written).
TEST_F(LoadedFamilyExports, AnEditedDiscoveryFileDowngradeIsTaken) {
    // The example adapter's EEPROM is erased: its eTrack id reads 0xFFFFFFFF, above the image's.
    Config("    EEP IMAGE: test.eep\n");
    const auto before = Memories();
    std::string out = machine_.RunFile("discovery.xml");
    Log();
    EXPECT_EQ(discover_(W(out).c_str(), W(package_).c_str()), 0) << LogText();
    std::string xml = testsupport::ReadFile(out);
    size_t at = xml.find("<action value=\"skip\"/>");
    ASSERT_NE(at, std::string::npos) << xml;
    xml.replace(at, 22, "<action value=\"downgrade\"/>");
    ASSERT_TRUE(testsupport::WriteFile(out, xml));
    Log();
    // Nothing written: not a module that failed half-way (7), which another run would finish.
    EXPECT_EQ(flashWithFile_(W(out).c_str(), W(package_).c_str()), 200) << LogText();
    EXPECT_TRUE(e2e::Contains(LogText(), "RSL_INFO:    \tEEPROM update started\n")) << LogText();
    EXPECT_TRUE(
        e2e::Contains(LogText(), "RSL_ERROR:   \tNothing was written to the adapter's EEPROM\n"))
        << LogText();
    EXPECT_FALSE(e2e::Contains(LogText(), "downgrade forbidden")) << LogText();
    EXPECT_EQ(Memories(), before);
}

// ---- The update road -----------------------------------------------------------------------

// The example adapter as a 10 GbE adapter whose NVM is kept in its flash (no Shadow RAM module):
// each call a run of the romsmith host of its own, as the firmware-update program would make.
constexpr const char* kFlashFamily = "3:0x30004:2";
constexpr size_t kImageSize = 0x1000;
constexpr uint32_t kOld = 0x80000100, kNew = 0x80000200;

// An NVM image: its first bank valid, its eTrack id at byte 0x54, the rest one fill byte.
std::string NvmImage(uint32_t eTrack, char fill) {
    std::string image(kImageSize, fill);
    image[0] = 0x40;
    for (int i = 0; i < 4; ++i) image[0x54 + i] = static_cast<char>(eTrack >> (8 * i));
    return image;
}

std::string Version(uint32_t eTrack) {
    char text[16];
    std::snprintf(text, sizeof text, "0.0.%08X", eTrack);
    return text;
}

class FamilyUpdate : public FamilyExports {
  protected:
    void SetUp() override {
        FamilyExports::SetUp();
        if (HasFatalFailure()) return;
        flash_ = machine_.RootFile("nvm/" + FileStem() + "-flash.bin");
        eeprom_ = machine_.RootFile("nvm/" + FileStem() + "-eeprom.bin");
        ASSERT_TRUE(fs::exists(flash_)) << flash_;
        ASSERT_TRUE(WriteFlashStart(NvmImage(kOld, '\x11')));
        Config("    NVM IMAGE: nvm.bin\n");
        Package(NvmImage(kNew, '\x22'));
        eepromBefore_ = testsupport::ReadFile(eeprom_);
    }
    std::string FileStem() const {
        std::string stem = location_;
        for (char& c : stem)
            if (c == ':') c = '-';
        return stem;
    }
    bool WriteFlashStart(const std::string& bytes) const {
        std::string flash = testsupport::ReadFile(flash_);
        flash.replace(0, bytes.size(), bytes);
        return testsupport::WriteFile(flash_, flash);
    }
    std::string FlashStart() const { return testsupport::ReadFile(flash_).substr(0, kImageSize); }
    void Package(const std::string& image) {
        image_ = image;
        ASSERT_TRUE(testsupport::WriteFile(package_ + "nvm.bin", image));
    }
    // The adapter's faults for the runs that follow (none: an empty list).
    void Faults(const std::vector<std::string>& faults) {
        ASSERT_TRUE(e2e::SetFaults(machine_, location_, faults));
    }
    e2e::Output Run(std::vector<std::string> args) {
        log_ = machine_.RunFile("romsmith" + std::to_string(++runs_) + ".log");
        args.insert(args.begin(), {"--log", log_, "--library", TestLibrary()});
        return e2e::RunHost(machine_, args, {{"ROMSMITH_TEST_FAMILY", kFlashFamily}});
    }
    e2e::Output Flash(bool force = false) {
        std::vector<std::string> args = {"flash", "--image", package_ + "nvm.bin", "--pci",
                                         location_};
        if (force) args.push_back("--force");
        return Run(args);
    }
    std::string Discover() {
        std::string out = machine_.RunFile("discovery.xml");
        e2e::Output run = Run({"discover", "--package", package_, "--out", out});
        EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
        return testsupport::ReadFile(out);
    }
    std::string LogText() const { return testsupport::ReadFile(log_); }
    bool Logged(const std::string& line) const { return e2e::Contains(LogText(), line); }

    std::string flash_, eeprom_, eepromBefore_, image_, log_;
    int runs_ = 0;
};

TEST_F(FamilyUpdate, DiscoveryUpdateAndASecondDiscoveryShowTheNewVersion) {
    std::string xml = Discover();
    EXPECT_TRUE(e2e::Contains(xml, "<version value=\"" + Version(kNew) +
                                       "\"/>\n\t\t\t\t<active_version value=\"" + Version(kOld) +
                                       "\"/>\n\t\t\t\t<action value=\"upgrade\"/>"))
        << xml;
    e2e::Output run = Flash();
    EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
    EXPECT_TRUE(Logged("RSL_INFO:    \tFlash update successful\n")) << LogText();
    EXPECT_EQ(FlashStart(), image_);
    EXPECT_EQ(testsupport::ReadFile(eeprom_), eepromBefore_);  // the MAC address and the rest

    // The new version is installed and equal contents offer a rewrite only.
    xml = Discover();
    EXPECT_TRUE(e2e::Contains(xml, "<active_version value=\"" + Version(kNew) +
                                       "\"/>\n\t\t\t\t<action value=\"rewrite\"/>"))
        << xml;
    run = Flash();
    EXPECT_EQ(run.exitCode, 2) << run.text << LogText();
    EXPECT_TRUE(
        Logged("RSL_INFO:    \tFlash: Requested image is same as on the NIC - skipping "
               "update\n"))
        << LogText();
    // The force bit rewrites it.
    run = Flash(true);
    EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
    EXPECT_TRUE(Logged("RSL_INFO:    \tFlash update successful\n")) << LogText();
}

// The host's info shows the adapter's record: its place, identity and the package's image with
// the installed and the available eTrack id, before and after an update.
TEST_F(FamilyUpdate, InfoShowsTheRecordOfTheAdapterWithItsVersions) {
    for (uint32_t installed : {kOld, kNew}) {
        SCOPED_TRACE(Version(installed));
        e2e::Output run = Run({"info", "--package", package_, "--json"});
        ASSERT_EQ(run.exitCode, 0) << run.text << LogText();
        nlohmann::json records = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_TRUE(records.is_array() && records.size() == 1) << run.out;
        const nlohmann::json& r = records[0];
        EXPECT_EQ(r.value("pci", ""), location_) << r.dump(2);
        // Ids as the four hex digits users know, versions as the discovery file writes them
        // with their numbers beside.
        EXPECT_EQ(r.value("vendor", ""), "7A5C");
        EXPECT_EQ(r.value("device", ""), "7E57");
        EXPECT_EQ(r.value("subsystem_vendor", ""), "7A5C");
        EXPECT_EQ(r.value("subsystem", ""), "0001");
        EXPECT_EQ(r.value("port", ""), "0");
        EXPECT_EQ(r.value("mac", "").size(), 12u);
        EXPECT_EQ(r["images"],
                  nlohmann::json::parse(
                      "[{\"kind\": \"NVM\", \"file\": \"nvm.bin\", \"installed\": \"" +
                      Version(installed) + "\", \"available\": \"" + Version(kNew) +
                      "\", \"installed_numbers\": [0, 0, " + std::to_string(installed) +
                      "], \"available_numbers\": [0, 0, " + std::to_string(kNew) + "]}]"))
            << r.dump(2);
        if (installed == kOld) {
            ASSERT_EQ(Flash().exitCode, 0) << LogText();
        }
    }
    e2e::Output run = Run({"info", "--package", package_, "--count"});
    EXPECT_EQ(run.exitCode, 0) << run.text;
    EXPECT_TRUE(e2e::Contains(run.out, "Adapters: 1\n")) << run.text;
    run = Run({"info", "--package", package_});
    EXPECT_TRUE(e2e::Contains(run.out, "  NVM    nvm.bin")) << run.text;
}

TEST_F(FamilyUpdate, AWriteThatDoesNotTakeIsReportedAsAFailedUpdate) {
    Faults({"flash.program-no-effect"});
    e2e::Output run = Flash();
    EXPECT_EQ(run.exitCode, 7) << run.text << LogText();
    EXPECT_TRUE(Logged("RSL_INFO:    Image differences found in module FLASH_IMAGE at offset"))
        << LogText();
    EXPECT_FALSE(Logged("Flash update successful")) << LogText();
    EXPECT_NE(FlashStart(), image_);
}

TEST_F(FamilyUpdate, APowerCutPartWayIsReportedAndTheNextUpdateCompletes) {
    Faults({"flash.power-cut=10"});
    e2e::Output run = Flash();
    EXPECT_EQ(run.exitCode, 7) << run.text << LogText();
    EXPECT_FALSE(Logged("Flash update successful")) << LogText();
    std::string half = FlashStart();
    ASSERT_NE(half, image_);
    // The eTrack id was written before the power went: the image's version is installed, and
    // the contents decide that the flash is written again.
    ASSERT_EQ(half.substr(0x54, 4), image_.substr(0x54, 4));
    Faults({});
    run = Flash();
    EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
    EXPECT_TRUE(Logged("\tFlash update successful\n")) << LogText();
    EXPECT_EQ(FlashStart(), image_);
    EXPECT_EQ(testsupport::ReadFile(eeprom_), eepromBefore_);
}

// "rewrite" writes the image of the installed version again, whatever the flash holds: the
// caller's way to repair content of the same version.
TEST_F(FamilyUpdate, FlashWithFileRewritesAnImageOfTheInstalledVersion) {
    ASSERT_TRUE(WriteFlashStart(image_));
    std::string out = machine_.RunFile("discovery.xml");
    std::string xml = Discover();
    ASSERT_TRUE(e2e::Contains(xml, "<action value=\"rewrite\"/>")) << xml;
    ASSERT_TRUE(testsupport::WriteFile(out, xml));
    e2e::Output run = Run({"flash-with-file", "--discovery", out, "--package", package_});
    EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
    EXPECT_TRUE(Logged("\tFlash update successful\n")) << LogText();
    EXPECT_FALSE(Logged("skipping update")) << LogText();
    EXPECT_EQ(FlashStart(), image_);
    // A damaged byte at the installed version is written again.
    std::string damaged = image_;
    damaged[0x800] = 0x5A;
    ASSERT_TRUE(WriteFlashStart(damaged));
    run = Run({"flash-with-file", "--discovery", out, "--package", package_});
    EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
    EXPECT_EQ(FlashStart(), image_);
}

}  // namespace
