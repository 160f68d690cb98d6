// The romsmith host on the example machine: what it prints, its exit codes, the log file that
// --log switches on, and the discovery file that flash-with-file reads back.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

using e2e::Contains;
using e2e::RunHost;

class Host : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(machine_.ok()) << machine_.error(); }
    e2e::Machine machine_;
};

TEST_F(Host, DiscoverPrintsTheResultAndLogsThePass) {
    std::string log = machine_.RunFile("romsmith.log");
    std::string out = machine_.RunFile("discovery.xml");
    e2e::Output r = RunHost(
        machine_, {"--log", log, "discover", "--package", e2e::ExamplePackage(), "--out", out});
    EXPECT_EQ(r.exitCode, 3) << r.text;
    EXPECT_TRUE(Contains(r.text, "oem_do_discovery_with_files: 3 (")) << r.text;
    std::string text = testsupport::ReadFile(log);
    EXPECT_TRUE(std::regex_search(
        text, std::regex("^RSL_INFO:    -------- RomSmith lib v1\\.28\\.1\\.11 - "
                         "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n")))
        << text;
    EXPECT_TRUE(Contains(text, "RSL_INFO:    oem_do_discovery_with_files: '" + out + "', '" +
                                   e2e::ExamplePackage() + "'\n"))
        << text;
    EXPECT_TRUE(Contains(text, "RSL_INFO:    Creating discovery report in file '" + out + "'\n"))
        << text;
    EXPECT_TRUE(Contains(testsupport::ReadFile(out), "<zebo_rom_discovery version=\"2.0.0.0\"/>"));
}

TEST_F(Host, AFlashImageWithoutADirectoryTakesItsPackageFromTheCurrentDirectory) {
    std::string log = machine_.RunFile("romsmith.log");
    e2e::Output r =
        RunHost(machine_, {"--log", log, "flash", "--image", "C:nvm.bin", "--pci", "0000:01:00.0"});
    EXPECT_EQ(r.exitCode, 3) << r.text;
    r = RunHost(machine_,
                {"--log", log, "flash", "--image", "nvm.bin", "--pci", "0:1:0.0", "--force"});
    EXPECT_EQ(r.exitCode, 3) << r.text;
    std::string text = testsupport::ReadFile(log);
    // The user's relative path is the user's: made absolute before the library runs.
    std::string here = fs::current_path().string();
    EXPECT_TRUE(Contains(
        text, "RSL_INFO:    oem_do_full_flash_PCI: '" + here + "/nvm.bin', 1, 0, 1, 0, 0\n"))
        << text;
    EXPECT_TRUE(
        Contains(text, "RSL_ERROR:   Can't open config file '" + here + "/zeboromsmith.cfg'\n"))
        << text;
    // "C:nvm.bin" has no separator: the configuration file is the current directory's.
    EXPECT_TRUE(Contains(text, "RSL_ERROR:   Can't open config file 'zeboromsmith.cfg'\n")) << text;
    EXPECT_TRUE(Contains(text, "RSL_ERROR:   RslReadConfigFile(RSL_CONFIG_TEXT) failed [0x2]\n"))
        << text;
}

TEST_F(Host, FlashWithFileReadsTheDiscoveryFileAfterTheConfiguration) {
    std::string good =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<zebo_rom_discovery version=\"2.0.0.0\">\n"
        "\t<type value=\"\"/>\n\t<alt_name value=\"x\"/>\n\t<version value=\"\"/>\n"
        "\t<takes_effect value=\"deferred\"/>\n\t<devices>\n\t\t<device>\n"
        "\t\t\t<device_id value=\"eth0\"/>\n\t\t\t<venid value=\"7A5C\"/>\n"
        "\t\t\t<devid value=\"1583\"/>\n\t\t\t<macaddress value=\"001B21ABCDEF\"/>\n"
        "\t\t\t<product_id value=\"p\"/>\n\t\t\t<segment value=\"0000\"/>\n"
        "\t\t\t<busnumber value=\"01\"/>\n\t\t\t<devicenumber value=\"00\"/>\n"
        "\t\t\t<funcnumber value=\"00\"/>\n\t\t\t<slotnumber value=\"FFFFFFFF\"/>\n"
        "\t\t\t<nictype value=\"KORVASH_40GB_NIC\"/>\n"
        "\t\t\t<fw_item>\n\t\t\t\t<type value=\"NVM\"/>\n"
        "\t\t\t\t<firmware_id value=\"z40_q2_0x80002a8c.bin\"/>\n"
        "\t\t\t\t<firmware_file value=\"z40_q2_0x80002a8c.bin\"/>\n"
        "\t\t\t\t<version value=\"0.0.80002A8C\"/>\n\t\t\t\t<active_version value=\"0.0.0\"/>\n"
        "\t\t\t\t<action value=\"upgrade\"/>\n\t\t\t\t<duration value=\"120\"/>\n"
        "\t\t\t\t<message value=\"\"/>\n\t\t\t\t<shared value=\"no\"/>\n\t\t\t</fw_item>\n"
        "\t\t</device>\n\t</devices>\n</zebo_rom_discovery>\n";
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        return text.replace(text.find(from), from.size(), to);
    };
    const struct {
        const char* name;
        std::string document;
        const char* failure;  // null: the file reads
    } kCases[] = {
        {"as written", good, nullptr},
        {"bad action", edited("\"upgrade\"", "\"flash\""), "[0x2]"},
        {"wrong version", edited("\"2.0.0.0\"", "\"3.0.0.0\""), "[0x4]"},
        {"missing element", edited("\t\t\t<devid value=\"1583\"/>\n", ""), "[0x4]"},
    };
    for (const auto& c : kCases) {
        std::string discovery = machine_.RunFile("edited.xml");
        std::string log = machine_.RunFile(std::string("log-") + c.name);
        ASSERT_TRUE(testsupport::WriteFile(discovery, c.document));
        e2e::Output r = RunHost(machine_, {"--log", log, "flash-with-file", "--discovery",
                                           discovery, "--package", e2e::ExamplePackage()});
        EXPECT_EQ(r.exitCode, 3) << c.name << "\n" << r.text;
        std::string text = testsupport::ReadFile(log);
        std::string line = "RSL_ERROR:   RslReadConfigFile(RSL_CONFIG_XML_CUSTOM1) failed ";
        if (c.failure == nullptr) {
            EXPECT_FALSE(Contains(text, line)) << c.name << "\n" << text;
        } else {
            EXPECT_TRUE(Contains(text, line + c.failure + "\n")) << c.name << "\n" << text;
        }
    }
}

TEST_F(Host, TextAndInfo) {
    e2e::Output r = RunHost(machine_, {"text", "101"});
    EXPECT_EQ(r.exitCode, 0) << r.text;
    EXPECT_TRUE(Contains(r.text, "101: Inventory failed\n")) << r.text;

    r = RunHost(machine_, {"info", "--package", e2e::ExamplePackage(), "--json"});
    EXPECT_EQ(r.exitCode, 3) << r.text;
    EXPECT_EQ(r.text, "[]\n");
    r = RunHost(machine_, {"info", "--package", e2e::ExamplePackage(), "--count"});
    EXPECT_TRUE(Contains(r.text, "Adapters: 0\noem_get_adapter_info: 3 (")) << r.text;

    r = RunHost(machine_, {"flash", "--image", "x.bin", "--pci", "0000:01:20.0"});
    EXPECT_EQ(r.exitCode, 64) << r.text;  // device numbers end at 31
    r = RunHost(machine_, {"frobnicate"});
    EXPECT_EQ(r.exitCode, 64) << r.text;
}

}  // namespace
