// The gigabit road through the update library's exports, run by the romsmith host on a copy of
// the example machine with its EEPROM-only gigabit port and the example package: discovery shows
// the port with its versions, an update writes the package's EEPROM image and keeps the port's
// MAC address, VPD and boot settings, a second discovery shows the new version; a power cut
// part-way and an EEPROM that ignores write enable are failed updates, and the next update
// completes.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/host_road.h"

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

class GigabitUpdate : public e2e::HostRoad {
  protected:
    GigabitUpdate() : HostRoad("gqb-controller") {}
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

    std::string eeprom_;
    std::vector<uint16_t> before_;
};

TEST_F(GigabitUpdate, DiscoveryUpdateAndASecondDiscoveryShowTheNewVersion) {
    std::string xml = Discover();
    EXPECT_TRUE(e2e::Contains(xml, "<devid value=\"E1B0\"/>")) << xml;
    EXPECT_TRUE(e2e::Contains(xml, "<macaddress value=\"027A5C620010\"/>")) << xml;
    EXPECT_TRUE(
        e2e::Contains(xml, "<product_id value=\"Korvash Gigabit Network Connection F62\"/>"))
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

// A cut after the new eTrack id is in the EEPROM but before the rest of the image and its
// checksum: the next discovery shows the id the words hold, yet does not take the port as up to
// date; it marks it for a rewrite, and the pass with that discovery writes the whole image.
TEST_F(GigabitUpdate, ACutAfterTheNewETrackIdLeavesThePortToBeRewritten) {
    Discover();
    Faults({"eeprom.power-cut=3"});
    e2e::Output run = Update();
    EXPECT_EQ(run.exitCode, 7) << run.text << LogText();
    Faults({});
    const std::vector<uint16_t> cut = Eeprom();
    ASSERT_EQ(cut[0x42], 0x0B3A) << "the cut came before the eTrack id";
    uint16_t sum = 0;
    for (uint32_t i = 0; i <= 0x3F; ++i) sum = static_cast<uint16_t>(sum + cut[i]);
    ASSERT_NE(sum, 0xBABA) << "the cut came after the checksum";

    const std::string xml = Discover();
    EXPECT_TRUE(e2e::Contains(xml,
                              "<active_version value=\"0.0.80000B3A\"/>\n\t\t\t\t<action "
                              "value=\"rewrite\"/>"))
        << xml;
    run = Update();
    EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
    EXPECT_TRUE(Logged("\tEEPROM update successful\n")) << LogText();
    const std::vector<uint16_t> after = Eeprom();
    ExpectNewImage(after);
    ExpectOwnWordsKept(after);
}

// An iSCSI block whose length takes it past the end of the port's EEPROM, or of the package's
// image, holds nothing that can be kept: the update refuses with the block named, and writes
// nothing.
TEST_F(GigabitUpdate, AnIscsiBlockPastTheEndIsRefusedWithItsReason) {
    const std::string package = machine_.RunFile("package");
    std::filesystem::copy(e2e::ExamplePackage(), package, std::filesystem::copy_options::recursive);
    package_ = package;
    const std::string imageFile = package + "/f62_eeprom_1_40.eep";
    const std::string image = testsupport::ReadFile(imageFile);
    const uint16_t base = before_[kIscsiPointer];
    const struct {
        const char* what;
        bool onDevice;
        const char* says;
    } kCases[] = {
        {"the port's block", true,
         "RSL_ERROR:   Device iSCSI block runs past the end of the EEPROM (offset=0x"},
        {"the image's block", false,
         "RSL_ERROR:   Image iSCSI block runs past the end of the image (offset=0x"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // The block's length word (bytes) says 0xFFF0 on both sides, or on the image's alone
        // (the image's may be longer than the port's).
        std::vector<uint16_t> eeprom = before_;
        if (c.onDevice) eeprom[base + 1] = 0xFFF0;
        std::string bytes;
        for (uint16_t w : eeprom) bytes += {static_cast<char>(w), static_cast<char>(w >> 8)};
        ASSERT_TRUE(testsupport::WriteFile(eeprom_, bytes));
        std::istringstream in(image);
        std::string line, word, text;
        std::getline(in, line);
        text = line + "\n";
        for (size_t i = 0; in >> word; ++i) {
            if (i == base + 1u) word = "FFF0";
            text += word + (i % 8 == 7 ? "\n" : " ");
        }
        ASSERT_TRUE(testsupport::WriteFile(imageFile, text));
        Discover();
        e2e::Output run = Update();
        EXPECT_EQ(run.exitCode, 200) << run.text;
        EXPECT_TRUE(e2e::Contains(run.err, c.says)) << run.err;
        EXPECT_TRUE(e2e::Contains(run.err, "Nothing was written to the adapter's EEPROM"))
            << run.err;
        EXPECT_EQ(Eeprom(), eeprom) << "a refused update changed the EEPROM";
    }
    std::string bytes;
    for (uint16_t w : before_) bytes += {static_cast<char>(w), static_cast<char>(w >> 8)};
    ASSERT_TRUE(testsupport::WriteFile(eeprom_, bytes));
}

// The port's iSCSI block holds CHAP secrets (one port block: 18 words in two fields). With the
// core's debug print on (the register trace, the EEPROM word lines) and the library's trace, a
// discovery and an update show none of their words, in the word lines or in the register lines
// of the read register and the bit-banged writes, and the update keeps them.
TEST_F(GigabitUpdate, NoTraceShowsTheWordsOfTheChapSecrets) {
    // The block moves to 0x230 in the port's EEPROM and in the package's image, so that its
    // 450 words fit the EEPROM; its two secret fields lie where the port keeps no other data.
    constexpr uint16_t kBase = 0x230;
    auto plantBlock = [&](std::vector<uint16_t>* w) {
        const uint16_t old = (*w)[kIscsiPointer];
        (*w)[kIscsiPointer] = kBase;
        (*w)[0x3F] = static_cast<uint16_t>((*w)[0x3F] + old - kBase);  // the checksum holds
        (*w)[kBase] = 0x5369;
        (*w)[kBase + 1] = 900;
    };
    std::vector<uint16_t> eeprom = before_;
    plantBlock(&eeprom);
    std::vector<std::pair<uint32_t, uint16_t>> secrets;
    for (uint32_t field : {278u, 426u})
        for (uint32_t i = 0; i < 9; ++i) {
            const uint32_t word = kBase + 148 + field / 2 + i;
            eeprom[word] = static_cast<uint16_t>(0xA1B2 + 0x111 * secrets.size());
            secrets.emplace_back(word, eeprom[word]);
        }
    std::string bytes;
    for (uint16_t w : eeprom) bytes += {static_cast<char>(w), static_cast<char>(w >> 8)};
    ASSERT_TRUE(testsupport::WriteFile(eeprom_, bytes));
    const std::string package = machine_.RunFile("package");
    std::filesystem::copy(e2e::ExamplePackage(), package, std::filesystem::copy_options::recursive);
    const std::string imageFile = package + "/f62_eeprom_1_40.eep";
    std::vector<uint16_t> image;
    {
        std::istringstream in(testsupport::ReadFile(imageFile));
        std::string line, word;
        std::getline(in, line);  // the comment
        while (in >> word) image.push_back(static_cast<uint16_t>(std::stoul(word, nullptr, 16)));
    }
    ASSERT_EQ(image.size(), eeprom.size());
    plantBlock(&image);
    std::string text = "; the package's image with the block at 0x230\n";
    for (size_t i = 0; i < image.size(); ++i) {
        char word[8];
        std::snprintf(word, sizeof word, "%04X%c", image[i], i % 8 == 7 ? '\n' : ' ');
        text += word;
    }
    ASSERT_TRUE(testsupport::WriteFile(imageFile, text));
    env_ = {{"KZD_DEBUG_LOG", "0x00040006"},
            {"ROMSMITH_DEBUG_OUTPUT", "stderr"},
            {"RSL_DEBUGLOG", "1"}};

    std::string traced;
    e2e::Output run = Run({"discover", "--package", package, "--out", Discovery()});
    ASSERT_EQ(run.exitCode, 0) << LogText();
    traced += run.text + LogText();
    run = Run({"flash-with-file", "--discovery", Discovery(), "--package", package});
    EXPECT_EQ(run.exitCode, 0) << LogText();
    traced += run.text + LogText();
    for (char& c : traced) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_TRUE(e2e::Contains(traced, "mac register offset 0x00000014"))
        << "the register trace was not on";
    EXPECT_TRUE(e2e::Contains(traced, "left out of the trace (secret, words"));
    for (const auto& [word, value] : secrets) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04x", value);
        const size_t at = traced.find(hex);
        EXPECT_EQ(at, std::string::npos)
            << "word " << word << ": "
            << traced.substr(traced.rfind('\n', at) + 1,
                             traced.find('\n', at) - traced.rfind('\n', at));
        EXPECT_EQ(Eeprom()[word], value) << "word " << word << " was not kept";
    }
}

}  // namespace
