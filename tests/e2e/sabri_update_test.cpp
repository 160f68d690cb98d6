// The road of the flash-backed gigabit port (the Sabri part of the example machine) through the
// update library's exports, run by the romsmith host on a copy of the example machine with the
// example package: discovery shows the port and its versions, an update writes the package's
// flash image module by module (the new firmware through the free area, authenticated by the
// device) and keeps the port's MAC address and boot block, a second discovery shows the new
// version; firmware that refuses the new image, and a power cut during the flash writes or
// during the shadow RAM's commit, are failed updates, and the next update completes; a package
// whose firmware is built for another device is refused by the device's firmware.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sim/devices/gqb/gqb_sabri_nvm.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/host_road.h"

namespace {

constexpr uint32_t kBank = 4096;
constexpr uint16_t kIscsiPointer = 0x3D;

class SabriUpdate : public e2e::HostRoad {
  protected:
    SabriUpdate() : HostRoad("gqb-controller") {}
    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        // The EEPROM-only gigabit port has a road of its own (gigabit_update_test.cpp).
        ASSERT_TRUE(e2e::DropFunctions(machine_, [](const nlohmann::json& f) {
            return f.value("model", "") == "gqb-controller" && f["memories"].contains("eeprom");
        }));
        nlohmann::json machine = nlohmann::json::parse(
            testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
        for (const auto& f : machine["functions"])
            if (f.value("model", "") == "gqb-controller") {
                location_ = f["location"];
                flash_ = machine_.RootFile(f["memories"]["flash"]["file"]);
            }
        ASSERT_FALSE(location_.empty()) << "the example machine has no flash-backed gigabit port";
        before_ = Shadow();
    }
    std::string FlashBytes() const { return testsupport::ReadFile(flash_); }
    // The shadow RAM as the flash keeps it: the valid bank (bits 7-6 of its byte 37 are 01).
    std::vector<uint16_t> Shadow() const {
        const std::string bytes = FlashBytes();
        if (bytes.size() < 2 * kBank) return {};
        const uint32_t bank = (static_cast<uint8_t>(bytes[37]) & 0xC0) == 0x40 ? 0 : kBank;
        std::vector<uint16_t> words(kBank / 2);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[bank + 2 * i]) |
                                             static_cast<uint8_t>(bytes[bank + 2 * i + 1]) << 8);
        return words;
    }
    // The version of the firmware module the firmware pointer names.
    uint16_t FirmwareVersion(const std::vector<uint16_t>& shadow) const {
        const std::string bytes = FlashBytes();
        const uint32_t at = uint32_t{shadow[0x10] & 0x7FFFu} << 12;
        if (bytes.size() < at + 10) return 0;
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at + 8]) |
                                     static_cast<uint8_t>(bytes[at + 9]) << 8);
    }
    // The package's image 3.02 with firmware 3.02, and the port's own words.
    void ExpectUpdated(const std::vector<uint16_t>& after) const {
        EXPECT_EQ(after[0x05], 0x0302);
        EXPECT_EQ(after[0x42], 0x0D1E);
        EXPECT_EQ(after[0x43], 0x8000);
        EXPECT_EQ(FirmwareVersion(after), 0x0302);
        uint16_t sum = 0;
        for (uint32_t i = 0; i <= 0x3F; ++i) sum = static_cast<uint16_t>(sum + after[i]);
        EXPECT_EQ(sum, 0xBABA);
        for (uint32_t w : {0x00u, 0x01u, 0x02u, 0x08u, 0x09u})
            EXPECT_EQ(after[w], before_[w]) << "word " << w;
        const uint16_t iscsi = before_[kIscsiPointer];
        for (uint32_t i = 0; i < 0x20; ++i)
            ASSERT_EQ(after[iscsi + i], before_[iscsi + i]) << "iSCSI word " << i;
    }
    void ExpectAsBefore(const std::vector<uint16_t>& after) const {
        EXPECT_EQ(after[0x42], before_[0x42]);
        EXPECT_EQ(FirmwareVersion(after), FirmwareVersion(before_));
    }

    std::string flash_;
    std::vector<uint16_t> before_;
};

TEST_F(SabriUpdate, DiscoveryUpdateAndASecondDiscoveryShowTheNewVersion) {
    std::string xml = Discover();
    EXPECT_TRUE(e2e::Contains(xml, "<devid value=\"E1F0\"/>")) << xml;
    EXPECT_TRUE(e2e::Contains(xml, "<macaddress value=\"027A5C680020\"/>")) << xml;
    EXPECT_TRUE(
        e2e::Contains(xml, "<product_id value=\"Korvash Gigabit Network Connection F68\"/>"))
        << xml;
    EXPECT_TRUE(e2e::Contains(xml,
                              "<version value=\"0.0.80000D1E\"/>\n\t\t\t\t<active_version "
                              "value=\"0.0.80000C52\"/>\n\t\t\t\t<action value=\"upgrade\"/>"))
        << xml;

    e2e::Output run = Update();
    EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
    EXPECT_TRUE(Logged("\tFlash update successful\n")) << LogText();
    EXPECT_TRUE(Logged("\tFlash image verification finished\n")) << LogText();
    ExpectUpdated(Shadow());

    xml = Discover();
    EXPECT_TRUE(e2e::Contains(xml,
                              "<active_version value=\"0.0.80000D1E\"/>\n\t\t\t\t<action "
                              "value=\"rewrite\"/>"))
        << xml;
    EXPECT_EQ(machine_.Violations(), "");
}

TEST_F(SabriUpdate, AFailedUpdateIsReportedAndTheNextCompletes) {
    Discover();
    const std::string factory = FlashBytes();
    const struct {
        const char* name;
        const char* fault;
        bool kept;  // the old image is still the one in force
    } cases[] = {
        {"the firmware refuses the new image", "firmware.refuse-command", true},
        {"a power cut during the flash writes", "flash.power-cut=300", true},
        // The last operations of the pass are the final commit of the shadow RAM.
        {"a power cut during the shadow RAM's commit", "flash.power-cut=530", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::WriteFile(flash_, factory));
        Faults({c.fault});
        e2e::Output run = Update();
        EXPECT_EQ(run.exitCode, 7) << run.text << LogText();
        EXPECT_FALSE(Logged("Flash update successful")) << LogText();
        const std::vector<uint16_t> failed = Shadow();
        ASSERT_FALSE(failed.empty());
        // Whatever the failure left, the flash holds one whole, valid shadow RAM bank.
        uint16_t sum = 0;
        for (uint32_t i = 0; i <= 0x3F; ++i) sum = static_cast<uint16_t>(sum + failed[i]);
        EXPECT_EQ(sum, 0xBABA);
        if (c.kept) ExpectAsBefore(failed);

        Faults({});
        run = Update();
        EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
        EXPECT_TRUE(Logged("\tFlash update successful\n")) << LogText();
        ExpectUpdated(Shadow());
    }
}

// The package's firmware module, whole and correctly checksummed, but built for another device
// of the family: the port's firmware does not take it, the update fails and the old firmware
// stays in force.
TEST_F(SabriUpdate, FirmwareForAnotherDeviceIsRefused) {
    namespace fs = std::filesystem;
    const std::string package = machine_.RunFile("foreign-package");
    fs::copy(e2e::ExamplePackage(), package, fs::copy_options::recursive);
    const std::string imageFile = package + "/f68_flash_3_02.bin";
    std::string image = testsupport::ReadFile(imageFile);
    ASSERT_GT(image.size(), 0x22u);
    const uint16_t pointer = static_cast<uint16_t>(static_cast<uint8_t>(image[0x20]) |
                                                   static_cast<uint8_t>(image[0x21]) << 8);
    uint32_t at = 0;
    ASSERT_TRUE(sim::dev::sabri::DecodePointer(pointer, &at));
    ASSERT_LT(at + sim::dev::sabri::kFirmwareHeaderBytes, image.size());
    auto* module = reinterpret_cast<uint8_t*>(image.data()) + at;
    const uint32_t length =
        module[4] | module[5] << 8 | module[6] << 16 | uint32_t{module[7]} << 24;
    ASSERT_LE(at + length, image.size());
    const uint32_t id = sim::dev::sabri::kFirmwareDeviceIdByte;
    ASSERT_EQ(module[id] | module[id + 1] << 8, 0xE1F0) << "the module names the port's device";
    module[id] ^= 0x01;
    const uint32_t crc = sim::dev::sabri::Crc32(module + 16, length - 16);
    for (int i = 0; i < 4; ++i) module[12 + i] = static_cast<uint8_t>(crc >> (8 * i));
    ASSERT_TRUE(testsupport::WriteFile(imageFile, image));

    e2e::Output run = Run({"discover", "--package", package, "--out", Discovery()});
    ASSERT_EQ(run.exitCode, 0) << run.text << LogText();
    run = Run({"flash-with-file", "--discovery", Discovery(), "--package", package});
    EXPECT_EQ(run.exitCode, 7) << run.text << LogText();
    EXPECT_FALSE(Logged("Flash update successful")) << LogText();
    ExpectAsBefore(Shadow());
}

}  // namespace
