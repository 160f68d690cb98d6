// The exports of the update library on the example machine, with the NVM test family claiming
// its test adapter under a MAC type of the device-configuration table (the test build of the
// library): discovery lists the adapter, and every validation failure is reported with its
// result and message while no NVM file changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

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
        std::snprintf(word, sizeof word, "%04X%c", i == 0x2D ? 0x0100 : i == 0x2E ? 0x8000 : i,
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
    run = e2e::RunHost(machine_,
                       {"--library", TestLibrary(), "discover", "--package", package_, "--out", out});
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
        debug_ = reinterpret_cast<OemGetDebugInfoFn>(
            win::GetProcAddress(module_, "oem_get_debug_info"));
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
         "boot.flb", 3, "RSL_INFO:    Unsupported OROM Combo Image\n"},
        {"a file outside the package", "    EEP IMAGE: ../romsmith1.log\n", "x.eep", 6,
         "RSL_ERROR:   File name leaves the package directory ["},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Config(c.lines);
        Log();
        EXPECT_EQ(flash_(W(package_ + c.image).c_str(), 0, 0, Bus(), 0, 0), c.result)
            << LogText();
        EXPECT_TRUE(e2e::Contains(LogText(), c.message)) << LogText();
    }
    EXPECT_EQ(Memories(), before);
}

TEST_F(LoadedFamilyExports, AnEditedDiscoveryFileCannotDowngradeWithoutThePermission) {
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
    EXPECT_EQ(flashWithFile_(W(out).c_str(), W(package_).c_str()), 6) << LogText();
    EXPECT_TRUE(e2e::Contains(LogText(),
                              "RSL_ERROR:   Image downgrade forbidden [config ETrackId: 0x80000100, "
                              "device ETrackId: 0xFFFFFFFF]\n"))
        << LogText();
    EXPECT_EQ(Memories(), before);
}

}  // namespace
