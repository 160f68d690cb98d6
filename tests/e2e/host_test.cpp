// The romsmith host on the example machine: what it prints, its exit codes, the log file that
// --log switches on, and the discovery file that flash-with-file reads back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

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

// A bad command line says what is wrong before the usage; nothing runs.
TEST_F(Host, UsageErrorsSayWhichArgumentIsWrongFirst) {
    const std::string pkg = e2e::ExamplePackage();
    const struct {
        std::vector<std::string> args;
        const char* first;  // the first line on standard error
    } kCases[] = {
        {{"frobnicate"}, "romsmith: unknown command frobnicate"},
        {{"--frob", "text", "0"}, "romsmith: unknown option --frob"},
        {{"discover", "--package", pkg}, "romsmith: discover needs --out FILE"},
        {{"flash", "--image", "x.bin", "--pci", "0000:01:20.0"},
         "romsmith: --pci 0000:01:20.0: not a PCI location SEG:BUS:DEV.FN (hexadecimal; device "
         "0-1F, function 0-7)"},
        {{"text", "12x"}, "romsmith: CODE 12x: not a 32-bit number"},
        {{"text", "1", "--force"}, "romsmith: --force does not go with text"},
        {{"info", "--package"}, "romsmith: --package needs a value, not an empty or missing one"},
        {{"info", "--package", pkg, "stray"}, "romsmith: unexpected argument 'stray'"},
        {{}, "romsmith: no command"},
    };
    for (const auto& c : kCases) {
        e2e::Output r = RunHost(machine_, c.args);
        EXPECT_EQ(r.exitCode, 64) << r.text;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first) << r.err;
        EXPECT_TRUE(Contains(r.err, "\nusage: romsmith ")) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // With --json, standard output is still one JSON document.
    e2e::Output r = RunHost(machine_, {"info", "--json", "--package"});
    EXPECT_EQ(r.exitCode, 64) << r.text;
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(j["error"], "--package needs a value, not an empty or missing one");
    EXPECT_EQ(j["exit"], 64);
}

// Roots and input files that cannot be used are refused before the library is loaded, so the
// machine stays as it was.
TEST_F(Host, UnusableRootsAndInputsAreRefusedBeforeAnythingIsWritten) {
    std::string fifo = machine_.RunFile("discovery.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string notMachine = machine_.RunFile("empty");
    fs::create_directories(notMachine);
    const std::string pkg = e2e::ExamplePackage();
    const struct {
        std::vector<std::string> args;
        const char* message;
    } kCases[] = {
        {{"--root", "", "text", "0"}, "romsmith: --root needs a value, not an empty or missing"},
        {{"--root", machine_.RunFile("nowhere"), "text", "0"}, "nowhere does not exist"},
        {{"--root", notMachine, "text", "0"}, "has no machine.json"},
        {{"flash-with-file", "--discovery", "/dev/zero", "--package", pkg},
         "romsmith: --discovery /dev/zero: not a regular file\n"},
        {{"flash-with-file", "--discovery", fifo, "--package", pkg}, ": not a regular file\n"},
        {{"flash", "--image", pkg, "--pci", "0:1:0.0"}, ": not a regular file\n"},
        {{"info", "--package", fifo}, ": not a directory\n"},
        // A machine is its directory's machine.json: another file beside it, or one that is
        // not there, names none (the directory's machine.json would have been used instead).
        {{"--machine", machine_.RootFile("other.json"), "text", "0"},
         "other.json: names no machine; give a machine's directory or its machine.json\n"},
        {{"--machine", machine_.RootFile("machne.json"), "text", "0"}, ": names no machine;"},
    };
    fs::copy_file(machine_.RootFile("machine.json"), machine_.RootFile("other.json"));
    for (const auto& c : kCases) {
        e2e::Output r = e2e::RunProgram(machine_, e2e::HostPath(), c.args);
        EXPECT_EQ(r.exitCode, 64) << r.text;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_FALSE(fs::exists(machine_.DriverFile())) << r.text;
        EXPECT_FALSE(fs::exists(machine_.RootFile("driverstore.json"))) << r.text;
        EXPECT_FALSE(fs::exists(machine_.RunFile("nowhere")));
    }
    EXPECT_TRUE(fs::is_empty(notMachine));
    // Its directory and its machine.json name the machine.
    for (const std::string& machine : {machine_.RootFile(""), machine_.RootFile("machine.json")}) {
        e2e::Output r =
            e2e::RunProgram(machine_, e2e::HostPath(), {"--machine", machine, "text", "0"});
        EXPECT_EQ(r.exitCode, 0) << machine << r.text;
    }
}

// A library that refuses to attach: the reason the attach or the platform gave, on standard
// error, in the log that --log names, and as a JSON error object with --json.
TEST_F(Host, ARefusedAttachSaysWhy) {
    ASSERT_TRUE(machine_.SetAdministrator(false));
    std::string log = machine_.RunFile("romsmith.log");
    e2e::Output r = RunHost(machine_, {"--log", log, "text", "0"});
    EXPECT_EQ(r.exitCode, 65) << r.text;
    EXPECT_TRUE(Contains(r.err,
                         "refused to attach:\n  Administrator privileges are needed to run "
                         "application.\n"))
        << r.err;
    EXPECT_TRUE(Contains(testsupport::ReadFile(log),
                         "romsmith: Administrator privileges are "
                         "needed to run application.\n"));
    r = RunHost(machine_, {"info", "--package", e2e::ExamplePackage(), "--json"});
    EXPECT_EQ(r.exitCode, 65) << r.text;
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_TRUE(Contains(j.value("error", ""), "refused to attach")) << r.out;
    EXPECT_EQ(j["reason"], nlohmann::json::array({"Administrator privileges are needed to run "
                                                  "application."}));

    // The platform's refusal of the machine names the field.
    ASSERT_TRUE(machine_.SetAdministrator(true));
    std::string text = testsupport::ReadFile(machine_.RootFile("machine.json"));
    size_t at = text.find("\"0x20000\"");
    ASSERT_NE(at, std::string::npos);
    ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile("machine.json"),
                                       text.replace(at, 9, "\"0x20001\"")));
    r = RunHost(machine_, {"info", "--package", e2e::ExamplePackage(), "--json"});
    EXPECT_EQ(r.exitCode, 65) << r.text;
    j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_TRUE(Contains(j["reason"].dump(), "bars[0].size: 0x20001 is not a power of two"))
        << r.out;
    // A description nested far too deep is no machine: refused before anything runs, as every
    // program refuses an unusable machine.
    ASSERT_TRUE(testsupport::WriteFile(
        machine_.RootFile("machine.json"),
        "{\"functions\": " + std::string(70000, '[') + std::string(70000, ']') + "}"));
    r = RunHost(machine_, {"text", "0"});
    EXPECT_EQ(r.exitCode, 64) << r.text;
    EXPECT_TRUE(Contains(r.err, "nests deeper than 64 levels")) << r.err;
}

// A failed pass shows its error lines on standard error, also without --log.
TEST_F(Host, AFailedPassShowsItsErrorLines) {
    std::string empty = machine_.RunFile("no-package/");
    fs::create_directories(empty);
    e2e::Output r =
        RunHost(machine_, {"discover", "--package", empty, "--out", machine_.RunFile("d.xml")});
    EXPECT_EQ(r.exitCode, 3) << r.text;
    EXPECT_EQ(r.err, "RSL_ERROR:   Can't open config file '" + empty +
                         "zeboromsmith.cfg'\n"
                         "RSL_ERROR:   RslReadConfigFile failed [0x2]\n");
    // With --log, the log keeps them too, and only this pass's lines are shown; a log given as
    // a Windows path is the file on the machine's drive, and its lines are shown as well.
    const struct {
        std::string option, file;
    } kLogs[] = {{machine_.RunFile("romsmith.log"), machine_.RunFile("romsmith.log")},
                 {"C:\\romsmith.log", machine_.RootFile("C/romsmith.log")}};
    for (const auto& log : kLogs) {
        RunHost(machine_, {"--log", log.option, "discover", "--package", empty, "--out", "x.xml"});
        r = RunHost(machine_,
                    {"--log", log.option, "discover", "--package", empty, "--out", "x.xml"});
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << log.option << r.err;
        EXPECT_TRUE(Contains(r.err, "RSL_ERROR:   RslReadConfigFile failed [0x2]\n"))
            << log.option << r.err;
        EXPECT_TRUE(Contains(testsupport::ReadFile(log.file), "RslReadConfigFile failed [0x2]\n"))
            << log.option;
    }
    // A pass that succeeds, or finds an equal image, shows none; nor does "text".
    r = RunHost(machine_, {"text", "3"});
    EXPECT_TRUE(r.err.empty()) << r.err;
}

}  // namespace

// Each refusal says why on standard error, in words that point at what to change: the library's
// own lines stay as they are and the host adds what it knows around them.
TEST_F(Host, RefusalsSayWhatToChange) {
    const std::string settings = testsupport::ReadFile(machine_.RootFile("settings.json"));
    const std::string package = machine_.RunFile("scripted/");
    fs::copy(e2e::ExamplePackage(), package, fs::copy_options::recursive);
    ASSERT_TRUE(testsupport::WriteFile(package + "romsmith.bat",
                                       "echo the script checked the package\nexit 7\n"));
    const std::string missing = machine_.RunFile("missing.bin");
    const struct {
        const char* what;
        const char* file;  // of the root, replaced for the case
        std::string content;
        std::vector<std::string> args;
        int exit;
        std::vector<std::string> said;  // on standard error, in this order
    } kCases[] = {
        {"a missing image",
         nullptr,
         "",
         {"flash", "--image", missing, "--pci", "0000:01:00.0"},
         3,
         {"RSL_ERROR:   Can't open config file '",
          "romsmith: --image " + missing + ": no such file"}},
        {"an unsupported system",
         "settings.json",
         "{\"administrator\": true, \"os\": {\"major\": 4, \"minor\": 0}}",
         {"text", "0"},
         65,
         {"refused to attach:\n  Cannot start KZD driver: Incorrect OS [0xC86A800F]\n",
          "  the machine's settings.json names a system the library does not run on: \"os\": "
          "{\"major\":4,\"minor\":0}"}},
        {"a services file nested too deep",
         "services.json",
         "{\"services\": " + std::string(100, '[') + std::string(100, ']') + "}",
         {"text", "0"},
         64,
         {"romsmith: " + machine_.RootFile("services.json") +
          " is damaged: it is not a JSON object, or nests deeper than 64 levels; the simulated "
          "computer is not used with it (repair it, or remove it to start that state afresh)"}},
        {"a package script that fails",
         nullptr,
         "",
         {"discover", "--package", package, "--out", machine_.RunFile("d.xml")},
         3,
         {"RSL_ERROR:   Script " + package +
          "romsmith.bat ended with exit code 7; nothing was inventoried or written\n"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        if (c.file != nullptr) {
            ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile(c.file), c.content));
        }
        e2e::Output r = RunHost(machine_, c.args);
        EXPECT_EQ(r.exitCode, c.exit) << r.text;
        size_t at = 0;
        for (const auto& part : c.said) {
            at = r.err.find(part, at);
            EXPECT_NE(at, std::string::npos) << part << "\n" << r.err;
        }
        if (c.file != nullptr) fs::remove(machine_.RootFile(c.file));
        ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile("settings.json"), settings));
    }
    // The script's own output reaches the user as it was written.
    e2e::Output r =
        RunHost(machine_, {"discover", "--package", package, "--out", machine_.RunFile("d.xml")});
    EXPECT_TRUE(Contains(r.out, "the script checked the package\n")) << r.text;
    EXPECT_FALSE(fs::exists(machine_.RunFile("d.xml")));
}
