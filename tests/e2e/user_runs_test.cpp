// The deliverables run as a user runs them, on copies of the example machine with its family
// adapters and on packages spoilt the ways users' packages get spoilt: what the program says
// must name what went wrong, and the adapters' NVM must be left as it was.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kNvmImage = "z40_q2_0x80002a8c.bin";
constexpr const char* kEepromImage = "f62_eeprom_1_40.eep";

uint16_t Word(const std::string& bytes, uint64_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

class UserRuns : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        // The example's 40 GbE adapter and its EEPROM-only gigabit port (with the bridge and
        // the test adapter): the results below are theirs, whatever else the example holds.
        nlohmann::json machine = nlohmann::json::parse(
            testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
        nlohmann::json kept = nlohmann::json::array();
        for (const auto& f : machine["functions"]) {
            const std::string model = f.value("model", "");
            const bool eepromOnly = f.contains("memories") && f["memories"].contains("eeprom") &&
                                    !f["memories"].contains("flash");
            if (model.empty() || model == "test-adapter" || model == "fty-40g" ||
                (model == "gqb-controller" && eepromOnly)) {
                kept.push_back(f);
                if (model == "gqb-controller") gigabit_ = f["location"];
            }
        }
        machine["functions"] = kept;
        ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile("machine.json"), machine.dump(2)));
        ASSERT_FALSE(gigabit_.empty()) << "the example machine has no EEPROM-only gigabit port";
        for (const auto& f : machine["functions"]) {
            if (!f.contains("memories")) continue;
            for (const auto& [memory, description] : f["memories"].items())
                nvm_.push_back(machine_.RootFile(description["file"]));
            if (f.value("model", "") == "fty-40g")
                fortyFlash_ = machine_.RootFile(f["memories"]["flash"]["file"]);
        }
        ASSERT_FALSE(fortyFlash_.empty()) << "the example machine has no 40 GbE adapter";
        before_ = Nvm();
        package_ = machine_.RunFile("package");
        fs::copy(e2e::ExamplePackage(), package_, fs::copy_options::recursive);
    }
    // Every NVM file of the machine, in one text.
    std::string Nvm() const {
        std::string all;
        for (const std::string& file : nvm_) all += testsupport::ReadFile(file);
        return all;
    }
    std::string PackageFile(const char* name) const { return package_ + "/" + name; }
    e2e::Output Run(std::vector<std::string> args) {
        log_ = machine_.RunFile("romsmith" + std::to_string(++runs_) + ".log");
        args.insert(args.begin(), {"--log", log_});
        return e2e::RunHost(machine_, args);
    }
    e2e::Output Discover(const std::string& out) {
        return Run({"discover", "--package", package_, "--out", out});
    }
    void Faults(const std::string& model, const std::vector<std::string>& faults) {
        nlohmann::json machine = nlohmann::json::parse(
            testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
        for (auto& f : machine["functions"])
            if (f.value("model", "") == model) f["faults"] = faults;
        ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile("machine.json"), machine.dump(2)));
    }
    std::string LogText() const { return testsupport::ReadFile(log_); }
    bool Logged(const std::string& text) const { return e2e::Contains(LogText(), text); }

    e2e::Machine machine_{e2e::Machine::kFamilies};
    std::vector<std::string> nvm_;
    std::string fortyFlash_, gigabit_, before_, package_, log_;
    int runs_ = 0;
};

TEST_F(UserRuns, ADamagedPackageImageIsNamedAndNothingIsWritten) {
    // A package image that opens but is not the image its keyword names stops the discovery
    // before any adapter is inventoried (the package cannot be trusted); the error names the
    // file, so the user knows which one to replace, and no discovery file is left behind.
    const struct {
        const char* what;
        const char* file;
        void (*spoil)(std::string* image);
        int exit;
        const char* logged;
    } cases[] = {
        {"NVM image without a valid Shadow RAM bank", kNvmImage,
         [](std::string* image) { image->replace(0, 2, "\xFF\xFF"); }, 200,
         "RSL_ERROR:   Can't read NVM image file ["},
        {"NVM image of one byte", kNvmImage, [](std::string* image) { image->resize(1); }, 200,
         "RSL_ERROR:   Can't read NVM image file ["},
        {"EEPROM image with words that are not hexadecimal", kEepromImage,
         [](std::string* image) {
             const size_t line = image->find('\n');
             ASSERT_NE(line, std::string::npos);
             image->replace(line + 1, 4, "ZZZZ");
         },
         200, "RSL_ERROR:   Can't read EEPROM image file ["},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string good = testsupport::ReadFile(PackageFile(c.file));
        std::string spoilt = good;
        c.spoil(&spoilt);
        ASSERT_TRUE(testsupport::WriteFile(PackageFile(c.file), spoilt));
        const std::string out = machine_.RunFile("discovery.xml");
        e2e::Output run = Discover(out);
        EXPECT_EQ(run.exitCode, c.exit) << run.text << LogText();
        EXPECT_TRUE(Logged(std::string(c.logged) + PackageFile(c.file) +
                           "]: it is damaged or not an image for this adapter"))
            << LogText();
        // The host shows the same line without --log, on standard error.
        EXPECT_TRUE(e2e::Contains(run.err, PackageFile(c.file))) << run.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(Nvm(), before_) << "a refused package changed an adapter";
        ASSERT_TRUE(testsupport::WriteFile(PackageFile(c.file), good));
    }
    e2e::Output run = Discover(machine_.RunFile("discovery.xml"));
    EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
}

TEST_F(UserRuns, AnEepromImageTooShortForTheAdaptersDataIsNeitherOfferedNorWritten) {
    // The first 64 of the image's 128 lines: the words its pointers name for the adapter's
    // alternate addresses and blocks are not in it, so the update could not carry them over.
    // Discovery does not offer it, and an update with a discovery file made before the package
    // changed refuses it with nothing written (not 7, a module that failed half-way).
    const std::string good = testsupport::ReadFile(PackageFile(kEepromImage));
    const std::string discovery = machine_.RunFile("before.xml");
    ASSERT_EQ(Discover(discovery).exitCode, 0) << LogText();
    size_t end = 0;
    for (int line = 0; line < 65; ++line) end = good.find('\n', end) + 1;
    ASSERT_TRUE(testsupport::WriteFile(PackageFile(kEepromImage), good.substr(0, end)));
    const std::string refusal = "RSL_ERROR:   EEPROM image file [" + PackageFile(kEepromImage) +
                                "] is too short: its 512 words cannot hold the adapter's data";
    const std::string out = machine_.RunFile("after.xml");
    e2e::Output run = Discover(out);
    EXPECT_EQ(run.exitCode, 200) << run.text << LogText();
    EXPECT_TRUE(Logged(refusal)) << LogText();
    EXPECT_FALSE(fs::exists(out));
    run = Run({"flash-with-file", "--discovery", discovery, "--package", package_});
    EXPECT_EQ(run.exitCode, 200) << run.text << LogText();
    EXPECT_TRUE(Logged(refusal)) << LogText();
    EXPECT_FALSE(Logged("update started")) << LogText();
    EXPECT_TRUE(Nvm() == before_) << "a refused image changed an adapter";
}

TEST_F(UserRuns, AnImageTheAdapterRefusesSaysSoAndTheOtherAdaptersAreStillUpdated) {
    // The discovery is made with the good package, then the 40 GbE image is replaced by one
    // whose EMP firmware has an older security revision: the adapter's validation refuses it
    // before the first module is written. The log says which module failed and asks for a newer
    // package; the gigabit port of the same pass is still updated.
    const std::string discovery = machine_.RunFile("discovery.xml");
    ASSERT_EQ(Discover(discovery).exitCode, 0) << LogText();
    std::string image = testsupport::ReadFile(PackageFile(kNvmImage));
    // The EMP firmware (module 15, pointer word 0x0B) carries its header first, the security
    // revision at +40.
    const uint64_t revision = uint64_t{Word(image, 2 * 0x0B) & 0x7FFFu} << 12 | 40;
    ASSERT_EQ(image.at(revision), 1);
    image.replace(revision, 4, std::string(4, '\0'));
    ASSERT_TRUE(testsupport::WriteFile(PackageFile(kNvmImage), image));
    const std::string fortyBefore = testsupport::ReadFile(fortyFlash_);
    e2e::Output run = Run({"flash-with-file", "--discovery", discovery, "--package", package_});
    EXPECT_EQ(run.exitCode, 200) << run.text << LogText();
    const std::string refused =
        "RSL_ERROR:   \tFlash update failed: Requested image cannot be applied over existing NVM "
        "content. Please download the most recent update package and retry update\n";
    EXPECT_TRUE(Logged(refused)) << LogText();
    EXPECT_TRUE(e2e::Contains(run.err, refused)) << run.err;
    EXPECT_TRUE(Logged("\tEEPROM update successful\n")) << LogText();
    EXPECT_EQ(testsupport::ReadFile(fortyFlash_), fortyBefore) << "a refused image was written";
}

TEST_F(UserRuns, AFailedAdapterEndsThePassWith7WhenAnotherOneAsksForAReboot) {
    // The power of the gigabit port's EEPROM is cut at its third write while the 40 GbE adapter
    // is updated: the pass ends with 7, the port's failure, not with 1 (the 40 GbE adapter's
    // reboot), which would tell the user that all went well. The host shows the port's failure
    // on standard error, without --log too; the next update completes the port, and its MAC
    // address is still there.
    const std::string discovery = machine_.RunFile("discovery.xml");
    ASSERT_EQ(Discover(discovery).exitCode, 0) << LogText();
    Faults("gqb-controller", {"eeprom.power-cut=3"});
    e2e::Output run = e2e::RunHost(
        machine_, {"flash-with-file", "--discovery", discovery, "--package", package_});
    EXPECT_EQ(run.exitCode, 7) << run.text;
    EXPECT_TRUE(e2e::Contains(
        run.err, "RSL_ERROR:   \tEEPROM update failed: An error occurred when updating a module\n"))
        << run.err;
    EXPECT_TRUE(e2e::Contains(run.err, "RSL_ERROR:   RslUpdateDevices failed [0x6]\n")) << run.err;
    Faults("gqb-controller", {});
    ASSERT_EQ(Discover(discovery).exitCode, 0) << LogText();
    run = Run({"flash-with-file", "--discovery", discovery, "--package", package_});
    // The 40 GbE adapter's image is offered again as a rewrite, which is written and asks for
    // the reboot again.
    EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
    EXPECT_TRUE(Logged("\tEEPROM update successful\n")) << LogText();
    EXPECT_TRUE(run.err.empty()) << run.err;
    ASSERT_EQ(Discover(discovery).exitCode, 0) << LogText();
    const std::string xml = testsupport::ReadFile(discovery);
    EXPECT_TRUE(e2e::Contains(xml, "<macaddress value=\"027A5C620010\"/>")) << xml;
    EXPECT_TRUE(e2e::Contains(xml, "<active_version value=\"0.0.80000B3A\"/>")) << xml;
}

TEST_F(UserRuns, TheOptionRomOfThe40GbEAdapterIsReachedUnlessItsAccessWordDeniesIt) {
    // The 40 GbE NVM keeps, for each PF, a flash firmware access word in the section Shadow
    // RAM word 0x08 points to; the option-ROM inventory reads it before it reads the option ROM.
    // The example adapter allows the access; with bit 3 of PF 0's word set it is denied, and
    // the inventory says so and goes on.
    const std::string out = machine_.RunFile("discovery.xml");
    const struct {
        const char* what;
        bool deny;
    } cases[] = {{"allowed", false}, {"denied", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.deny) {
            std::string flash = testsupport::ReadFile(fortyFlash_);
            ASSERT_EQ(Word(flash, 0) & 0xC0, 0x40) << "bank 0 is not the valid one";
            const uint64_t at = 2 * (uint64_t{Word(flash, 2 * 0x08)} + 4);
            const uint16_t checksum = static_cast<uint16_t>(Word(flash, 2 * 0x3F) - 0x8);
            flash[at] = static_cast<char>(Word(flash, at) | 0x8);
            flash[2 * 0x3F] = static_cast<char>(checksum);
            flash[2 * 0x3F + 1] = static_cast<char>(checksum >> 8);
            ASSERT_TRUE(testsupport::WriteFile(fortyFlash_, flash));
        }
        e2e::Output run = Discover(out);
        EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
        const std::string log = LogText();
        const size_t forty = log.find("Korvash Ethernet Controller Z40");
        ASSERT_NE(forty, std::string::npos) << log;
        const std::string started = "\tOROM inventory started\n";
        const size_t orom = log.find(started, forty);
        ASSERT_NE(orom, std::string::npos) << log;
        const size_t next = orom + started.size();
        EXPECT_EQ(
            log.substr(next, log.find('\n', next) - next),
            c.deny ? "RSL_INFO:    No access to Flash" : "RSL_INFO:    \tOROM inventory finished")
            << log;
    }
}

TEST_F(UserRuns, AnAdapterThatIsNotThereIsSaid) {
    // A flash at a location without an adapter, and a discovery file made on another computer
    // (its gigabit port on bus 0x1F): the first says that no adapter is there; the second warns of
    // the port it cannot find, updates the adapter it finds and leaves this machine's gigabit
    // port as it was.
    e2e::Output run = Run({"flash", "--image", PackageFile(kEepromImage), "--pci", "0000:1f:00.0"});
    EXPECT_EQ(run.exitCode, 3) << run.text << LogText();
    const std::string none =
        "RSL_ERROR:   Device not found: no adapter that the configuration file names is at "
        "[0000:1F:00.0]\n";
    EXPECT_TRUE(Logged(none)) << LogText();
    EXPECT_TRUE(e2e::Contains(run.err, none)) << run.err;
    EXPECT_EQ(Nvm(), before_);

    const std::string discovery = machine_.RunFile("discovery.xml");
    ASSERT_EQ(Discover(discovery).exitCode, 0) << LogText();
    std::string xml = testsupport::ReadFile(discovery);
    std::string number = gigabit_.substr(5, 2);
    for (char& c : number) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string bus = "<busnumber value=\"" + number + "\"/>";
    ASSERT_TRUE(e2e::Contains(xml, bus)) << xml;
    xml.replace(xml.find(bus), bus.size(), "<busnumber value=\"1F\"/>");
    ASSERT_TRUE(testsupport::WriteFile(discovery, xml));
    run = Run({"flash-with-file", "--discovery", discovery, "--package", package_});
    EXPECT_EQ(run.exitCode, 1) << run.text << LogText();  // the 40 GbE adapter's reboot
    const std::string missing =
        "RSL_WARNING: The discovery file names an adapter that is not in this computer, not "
        "updated: 'Korvash Gigabit Network Connection F62' [0000:1F:00.0]\n";
    EXPECT_TRUE(Logged(missing)) << LogText();
    EXPECT_TRUE(e2e::Contains(run.err, missing)) << run.err;
    EXPECT_TRUE(Logged("\tFlash update successful\n")) << LogText();
    EXPECT_FALSE(Logged("EEPROM update")) << LogText();
}

TEST_F(UserRuns, ADiscoveryFileThatIsNotWholeIsNamedAndNothingIsWritten) {
    // The discovery file cut short (inside a device, or after a whole one: the devices after
    // the cut would be left out without a word), replaced by other text, or left without its
    // version: the update names the file and writes nothing.
    const std::string discovery = machine_.RunFile("discovery.xml");
    ASSERT_EQ(Discover(discovery).exitCode, 0) << LogText();
    const std::string good = testsupport::ReadFile(discovery);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {{"cut short", good.substr(0, good.size() / 2)},
                 {"cut after its first device", good.substr(0, good.find("</device>") + 10)},
                 {"not XML", "discovery\n"},
                 {"no version", "<zebo_rom_discovery/>\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::WriteFile(discovery, c.text));
        e2e::Output run = Run({"flash-with-file", "--discovery", discovery, "--package", package_});
        EXPECT_EQ(run.exitCode, 200) << run.text << LogText();
        const std::string named = "RSL_ERROR:   Can't read discovery file '" + discovery +
                                  "': it is not a whole discovery document";
        EXPECT_TRUE(Logged(named)) << LogText();
        EXPECT_TRUE(e2e::Contains(run.err, named)) << run.err;
        EXPECT_EQ(Nvm(), before_) << "an update ran on a discovery file that did not read";
    }
}

}  // namespace
