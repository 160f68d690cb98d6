// A discovery file handed back to the update, as its user edits it: after an update, discovery
// offers "rewrite" for every module of the installed version, and passing it back writes each of
// them again (repairing content of the same version) with the adapter's MAC address kept; a
// "downgrade" the user asks for writes the older image; a package that shares an image beside
// its directory updates through its own discovery file; a 10 GbE adapter whose firmware left the
// NVM semaphore set for good is taken over, with a warning in the log. Each pass is a run of the
// romsmith host on a copy of the example machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kEepromImage = "f62_eeprom_1_40.eep";

std::vector<uint16_t> Words(const std::string& bytes) {
    std::vector<uint16_t> words(bytes.size() / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                         static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return words;
}

// The words as a text EEPROM image, eight to a line.
std::string EepromText(const std::vector<uint16_t>& words) {
    std::string text = "; an older image of the port\n";
    char word[8];
    for (size_t i = 0; i < words.size(); ++i) {
        std::snprintf(word, sizeof word, "%04X", words[i]);
        text += word;
        text += (i % 8 == 7) ? "\n" : " ";
    }
    return text;
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Replaces the first `from` after `after` by `to`; false when either is not there.
bool ReplaceAfter(std::string* text, const std::string& after, const std::string& from,
                  const std::string& to) {
    const size_t start = text->find(after);
    if (start == std::string::npos) return false;
    const size_t at = text->find(from, start);
    if (at == std::string::npos) return false;
    text->replace(at, from.size(), to);
    return true;
}

class DiscoveryActions : public ::testing::Test {
  protected:
    explicit DiscoveryActions(const char* models = "gqb-controller")
        : machine_(e2e::Machine::kFamilies, models), models_(models) {}

    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        package_ = machine_.RunFile("pkg") + "/";
        fs::create_directories(package_);
        fs::copy(e2e::ExamplePackage(), package_, fs::copy_options::recursive);
        nlohmann::json machine = nlohmann::json::parse(
            testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
        for (const auto& f : machine["functions"]) {
            if (!f.contains("memories") || f.value("model", "").rfind(models_, 0) != 0) continue;
            for (const char* memory : {"eeprom", "flash"})
                if (f["memories"].contains(memory))
                    nvm_.push_back(machine_.RootFile(f["memories"][memory]["file"]));
        }
    }

    e2e::Output Run(std::vector<std::string> args,
                    const std::vector<std::pair<std::string, std::string>>& env = {}) {
        log_ = machine_.RunFile("romsmith" + std::to_string(++runs_) + ".log");
        args.insert(args.begin(), {"--log", log_});
        return e2e::RunHost(machine_, args, env);
    }
    std::string Discovery() const { return machine_.RunFile("discovery.xml"); }
    std::string Discover() {
        e2e::Output run = Run({"discover", "--package", package_, "--out", Discovery()});
        EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
        return testsupport::ReadFile(Discovery());
    }
    // Hands the (edited) discovery back to the update.
    e2e::Output FlashWith(const std::string& xml) {
        EXPECT_TRUE(testsupport::WriteFile(Discovery(), xml));
        return Run({"flash-with-file", "--discovery", Discovery(), "--package", package_});
    }
    std::string LogText() const { return testsupport::ReadFile(log_); }
    bool Logged(const std::string& line) const { return e2e::Contains(LogText(), line); }
    std::string Eeprom() const {
        for (const std::string& file : nvm_)
            if (e2e::Contains(file, "eeprom")) return file;
        return "";
    }
    std::vector<std::string> Contents() const {
        std::vector<std::string> contents;
        for (const std::string& file : nvm_) contents.push_back(testsupport::ReadFile(file));
        return contents;
    }

    e2e::Machine machine_;
    std::string models_;
    std::string package_, log_;
    std::vector<std::string> nvm_;
    int runs_ = 0;
};

// A discovery file cannot carry a file name that is not UTF-8 text (it shows '?' for each such
// byte), so the update cannot open that image: the adapter it belongs to is refused with the
// name, the other adapters of the file are updated.
TEST_F(DiscoveryActions, AnImageNameThatIsNotUtf8FailsOnlyItsOwnAdapter) {
    const std::string name = "f62_\xE9.eep";  // Latin-1 e-acute, no UTF-8 character
    fs::rename(package_ + kEepromImage, package_ + name);
    std::string config = testsupport::ReadFile(package_ + "zeboromsmith.cfg");
    ASSERT_TRUE(ReplaceAfter(&config, "", kEepromImage, name));
    ASSERT_TRUE(testsupport::WriteFile(package_ + "zeboromsmith.cfg", config));
    const std::vector<std::string> before = Contents();
    const std::string xml = Discover();
    EXPECT_TRUE(e2e::Contains(xml, "<firmware_file value=\"f62_?.eep\"/>")) << xml;

    e2e::Output run = FlashWith(xml);
    EXPECT_EQ(run.exitCode, 6) << run.text << LogText();
    EXPECT_TRUE(e2e::Contains(run.err, "Can't open EEPROM image file [" + package_ +
                                           "f62_?.eep] that the discovery file names for the "
                                           "adapter 'Korvash Gigabit Network Connection F62'"))
        << run.err;
    EXPECT_TRUE(Logged("\tFlash update successful\n")) << LogText();
    const std::vector<std::string> after = Contents();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < nvm_.size(); ++i)
        EXPECT_EQ(after[i] == before[i], e2e::Contains(nvm_[i], "eeprom")) << nvm_[i];
}

// "rewrite" is the user's choice to write an image of the installed version again: a second
// pass repairs what was spoilt since, the first one's result is written as it stands.
TEST_F(DiscoveryActions, ARewriteWritesEveryModuleOfTheInstalledVersionAgain) {
    ASSERT_EQ(nvm_.size(), 2u) << "the example's EEPROM port and flash port";
    ASSERT_EQ(FlashWith(Discover()).exitCode, 0) << LogText();
    const std::vector<std::string> updated = Contents();
    const std::string xml = Discover();
    ASSERT_EQ(Count(xml, "<action value=\"rewrite\"/>"), 2) << xml;

    // Content of the same version spoilt: an EEPROM word past the port's own ones, a flash byte
    // in the middle of the image.
    std::vector<std::string> spoilt = updated;
    const size_t eeprom = nvm_[0] == Eeprom() ? 0 : 1, flash = 1 - eeprom;
    spoilt[eeprom][2 * 0x05] ^= 0x5A;
    spoilt[flash][spoilt[flash].size() / 2 + 0x11] ^= 0x5A;
    for (size_t i = 0; i < nvm_.size(); ++i)
        ASSERT_TRUE(testsupport::WriteFile(nvm_[i], spoilt[i]));

    e2e::Output run = FlashWith(xml);
    EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
    EXPECT_TRUE(Logged("\tEEPROM update successful\n")) << LogText();
    EXPECT_TRUE(Logged("\tFlash update successful\n")) << LogText();
    const std::vector<std::string> after = Contents();
    for (size_t i = 0; i < nvm_.size(); ++i) {
        SCOPED_TRACE(nvm_[i]);
        EXPECT_TRUE(after[i] != spoilt[i]) << "written again";
    }
    EXPECT_TRUE(after[eeprom] == updated[eeprom])
        << "the package's EEPROM image with the port's own words";
    // The adapters are what the first update left: same versions, same MAC addresses.
    const std::string again = Discover();
    EXPECT_EQ(Count(again, "<action value=\"rewrite\"/>"), 2) << again;
    for (const char* mac : {"027A5C620010"})
        EXPECT_TRUE(e2e::Contains(again, std::string("<macaddress value=\"") + mac + "\"/>"))
            << again;
    EXPECT_EQ(again, xml);
}

// A "downgrade" the user writes into the discovery file is carried out: the older image goes in
// and the port keeps its own data.
TEST_F(DiscoveryActions, AnEditedDowngradeWritesTheOlderImage) {
    const std::vector<uint16_t> factory = Words(testsupport::ReadFile(Eeprom()));
    ASSERT_EQ(factory[0x42], 0x0A2C);
    ASSERT_TRUE(testsupport::WriteFile(package_ + "older.eep", EepromText(factory)));
    ASSERT_EQ(FlashWith(Discover()).exitCode, 0) << LogText();
    ASSERT_EQ(Words(testsupport::ReadFile(Eeprom()))[0x42], 0x0B3A);

    std::string xml = Discover();
    const std::string item = std::string("<firmware_file value=\"") + kEepromImage + "\"/>";
    ASSERT_TRUE(
        ReplaceAfter(&xml, "<type value=\"EPROM\"/>", item, "<firmware_file value=\"older.eep\"/>"))
        << xml;
    ASSERT_TRUE(ReplaceAfter(&xml, "older.eep", "<version value=\"0.0.80000B3A\"/>",
                             "<version value=\"0.0.80000A2C\"/>"));
    ASSERT_TRUE(ReplaceAfter(&xml, "older.eep", "<action value=\"rewrite\"/>",
                             "<action value=\"downgrade\"/>"));
    ASSERT_TRUE(ReplaceAfter(&xml, "<type value=\"NVM\"/>", "<action value=\"rewrite\"/>",
                             "<action value=\"skip\"/>"));
    e2e::Output run = FlashWith(xml);
    EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
    EXPECT_TRUE(Logged("\tEEPROM update successful\n")) << LogText();
    EXPECT_EQ(Words(testsupport::ReadFile(Eeprom())), factory);
    EXPECT_TRUE(e2e::Contains(Discover(), "<active_version value=\"0.0.80000A2C\"/>"));
}

// Packages share images between their product directories: the configuration names the image
// by its path beside the package, discovery names it so, and the update reads it from there.
TEST_F(DiscoveryActions, AnImageSharedBesideThePackageIsUpdated) {
    const std::string shared = machine_.RunFile("shared") + "/";
    fs::create_directories(shared);
    fs::rename(package_ + kEepromImage, shared + kEepromImage);
    std::string config = testsupport::ReadFile(package_ + "zeboromsmith.cfg");
    const std::string line = std::string("EEP IMAGE: ") + kEepromImage;
    ASSERT_TRUE(
        ReplaceAfter(&config, "", line, std::string("EEP IMAGE: ../shared/") + kEepromImage));
    ASSERT_TRUE(testsupport::WriteFile(package_ + "zeboromsmith.cfg", config));

    const std::string xml = Discover();
    EXPECT_TRUE(e2e::Contains(
        xml, std::string("<firmware_file value=\"../shared/") + kEepromImage + "\"/>"))
        << xml;
    e2e::Output run = FlashWith(xml);
    EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
    EXPECT_EQ(Words(testsupport::ReadFile(Eeprom()))[0x42], 0x0B3A);
}

class StuckSemaphore : public DiscoveryActions {
  protected:
    StuckSemaphore() : DiscoveryActions("tenx-yimda") {}
};

// A firmware that stopped while it held the NVM's semaphore bits would leave the EEPROM unusable
// for good: after its rounds the acquire takes the resource over and says so in the core's
// debug print of the chip code's lines; discovery and the update both go through.
TEST_F(StuckSemaphore, AYimdaWhoseFirmwareNeverReleasesTheNvmIsTakenOverWithAWarning) {
    nlohmann::json machine = nlohmann::json::parse(
        testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
    for (auto& f : machine["functions"])
        if (f.value("model", "") == "tenx-yimda") f["faults"] = {"flash.semaphore-stuck"};
    ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile("machine.json"), machine.dump(2)));
    machine_.ExpectViolation("SW_FW_SYNC: a resource taken while the firmware held it");
    e2e::Output run = Run({"discover", "--package", package_, "--out", Discovery()},
                          {{"KZD_DEBUG_LOG", "0x00000040"}, {"ROMSMITH_DEBUG_OUTPUT", "stderr"}});
    EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
    const std::string xml = testsupport::ReadFile(Discovery());
    EXPECT_TRUE(e2e::Contains(xml, "<active_version value=\"0.0.80001A2B\"/>")) << xml;
    // The core's debug print, on the debugger output (standard error here).
    EXPECT_TRUE(e2e::Contains(run.err, "Warning: firmware or hardware did not release resource"))
        << run.err;
    // The whole update runs as well, and the adapter then holds the package's image.
    run = FlashWith(xml);
    EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
    EXPECT_TRUE(e2e::Contains(Discover(), "<active_version value=\"0.0.80002B3C\"/>"));
}

}  // namespace
