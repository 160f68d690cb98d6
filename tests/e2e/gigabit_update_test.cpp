// The gigabit road through the update library's exports, run by the romsmith host on a copy of
// the example machine with its EEPROM-only gigabit port and the example package: discovery shows
// the port with its versions, an update writes the package's EEPROM image and keeps the port's
// MAC address, VPD and boot settings, a second discovery shows the new version; a power cut
// part-way and an EEPROM that ignores write enable are failed updates, and the next update
// completes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

constexpr uint16_t kVpdPointer = 0x2F;
constexpr uint16_t kIscsiPointer = 0x3D;

std::vector<uint16_t> Words(const std::string& bytes) {
    std::vector<uint16_t> words(bytes.size() / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                         static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return words;
}

class GigabitUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        // The flash-backed gigabit port has a road of its own (sabri_update_test.cpp).
        ASSERT_TRUE(e2e::DropFunctions(machine_, [](const nlohmann::json& f) {
            return f.value("model", "") == "gqb-controller" && !f["memories"].contains("eeprom");
        }));
        nlohmann::json machine = nlohmann::json::parse(
            testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
        for (const auto& f : machine["functions"])
            if (f.value("model", "") == "gqb-controller" && f["memories"].contains("eeprom")) {
                location_ = f["location"];
                eeprom_ = machine_.RootFile(f["memories"]["eeprom"]["file"]);
            }
        ASSERT_FALSE(location_.empty()) << "the example machine has no gigabit port";
        before_ = Eeprom();
    }
    std::vector<uint16_t> Eeprom() const { return Words(testsupport::ReadFile(eeprom_)); }
    // The port's faults for the runs that follow (none: an empty list).
    void Faults(const std::vector<std::string>& faults) {
        nlohmann::json machine = nlohmann::json::parse(
            testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
        for (auto& f : machine["functions"])
            if (f.value("location", "") == location_) f["faults"] = faults;
        ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile("machine.json"), machine.dump(2)));
    }
    e2e::Output Run(std::vector<std::string> args) {
        log_ = machine_.RunFile("romsmith" + std::to_string(++runs_) + ".log");
        args.insert(args.begin(), {"--log", log_});
        return e2e::RunHost(machine_, args);
    }
    // Discovery into the run directory; its XML.
    std::string Discover() {
        e2e::Output run = Run({"discover", "--package", e2e::ExamplePackage(), "--out", Discovery()});
        EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
        return testsupport::ReadFile(Discovery());
    }
    e2e::Output Update() {
        return Run({"flash-with-file", "--discovery", Discovery(), "--package",
                    e2e::ExamplePackage()});
    }
    std::string Discovery() const { return machine_.RunFile("discovery.xml"); }
    std::string LogText() const { return testsupport::ReadFile(log_); }
    bool Logged(const std::string& text) const { return e2e::Contains(LogText(), text); }

    // The words the port keeps through an update: its MAC address, part number, boot set-up,
    // VPD and iSCSI block.
    void ExpectOwnWordsKept(const std::vector<uint16_t>& after) const {
        for (uint32_t w : {0x00u, 0x01u, 0x02u, 0x08u, 0x09u, 0x30u, 0x31u, 0x36u, 0x38u})
            EXPECT_EQ(after[w], before_[w]) << "word " << w;
        for (uint32_t i = 0; i < 128; ++i)
            ASSERT_EQ(after[before_[kVpdPointer] + i], before_[before_[kVpdPointer] + i])
                << "VPD word " << i;
        for (uint32_t i = 0; i < 0x20; ++i)
            ASSERT_EQ(after[before_[kIscsiPointer] + i], before_[before_[kIscsiPointer] + i])
                << "iSCSI word " << i;
    }
    static void ExpectNewImage(const std::vector<uint16_t>& after) {
        EXPECT_EQ(after[0x05], 0x1280);  // NVM version 1.40
        EXPECT_EQ(after[0x42], 0x0B3A);  // eTrack id 0x80000B3A
        EXPECT_EQ(after[0x43], 0x8000);
        uint16_t sum = 0;
        for (uint32_t i = 0; i <= 0x3F; ++i) sum = static_cast<uint16_t>(sum + after[i]);
        EXPECT_EQ(sum, 0xBABA);
    }

    e2e::Machine machine_{e2e::Machine::kFamilies, "gqb-controller"};
    std::string location_, eeprom_, log_;
    std::vector<uint16_t> before_;
    int runs_ = 0;
};

TEST_F(GigabitUpdate, DiscoveryUpdateAndASecondDiscoveryShowTheNewVersion) {
    std::string xml = Discover();
    EXPECT_TRUE(e2e::Contains(xml, "<devid value=\"E1B0\"/>")) << xml;
    EXPECT_TRUE(e2e::Contains(xml, "<macaddress value=\"027A5C620010\"/>")) << xml;
    EXPECT_TRUE(e2e::Contains(
        xml, "<product_id value=\"Korvash Gigabit Network Connection F62\"/>"))
        << xml;
    EXPECT_TRUE(e2e::Contains(xml, "<type value=\"EPROM\"/>")) << xml;
    EXPECT_TRUE(e2e::Contains(xml,
                              "<version value=\"0.0.80000B3A\"/>\n\t\t\t\t<active_version "
                              "value=\"0.0.80000A2C\"/>\n\t\t\t\t<action value=\"upgrade\"/>"))
        << xml;

    e2e::Output run = Update();
    EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
    EXPECT_TRUE(Logged("\tEEPROM update successful\n")) << LogText();
    EXPECT_TRUE(Logged("\tEEPROM image verification finished\n")) << LogText();
    const std::vector<uint16_t> after = Eeprom();
    ExpectNewImage(after);
    ExpectOwnWordsKept(after);

    xml = Discover();
    EXPECT_TRUE(e2e::Contains(xml,
                              "<active_version value=\"0.0.80000B3A\"/>\n\t\t\t\t<action "
                              "value=\"rewrite\"/>"))
        << xml;
    EXPECT_TRUE(e2e::Contains(xml, "<macaddress value=\"027A5C620010\"/>")) << xml;
    EXPECT_EQ(machine_.Violations(), "");
}

TEST_F(GigabitUpdate, APowerCutOrAnEepromIgnoringWriteEnableFailsTheUpdateAndTheNextCompletes) {
    Discover();
    const struct {
        const char* fault;
        bool untouched;  // the part took no word at all
    } cases[] = {{"eeprom.power-cut=1", false}, {"eeprom.refuse-write-enable", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE([&] {
            std::string bytes;
            for (uint16_t w : before_) {
                bytes.push_back(static_cast<char>(w));
                bytes.push_back(static_cast<char>(w >> 8));
            }
            return testsupport::WriteFile(eeprom_, bytes);
        }());
        Faults({c.fault});
        e2e::Output run = Update();
        EXPECT_EQ(run.exitCode, 7) << run.text << LogText();
        EXPECT_FALSE(Logged("EEPROM update successful")) << LogText();
        const std::vector<uint16_t> failed = Eeprom();
        EXPECT_NE(failed[0x42], 0x0B3A);  // the new eTrack id is not there
        if (c.untouched) {
            EXPECT_EQ(failed, before_);
        }

        Faults({});
        run = Update();
        EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
        EXPECT_TRUE(Logged("\tEEPROM update successful\n")) << LogText();
        const std::vector<uint16_t> after = Eeprom();
        ExpectNewImage(after);
        ExpectOwnWordsKept(after);
    }
}

}  // namespace
