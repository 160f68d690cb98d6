// The 40 GbE road through the update library's exports, run by the romsmith host on a copy of
// the example machine with its 40 GbE adapter and the example package: discovery shows the
// adapter with its versions; an update writes the package's NVM image module by module and
// keeps the adapter's MAC addresses and configuration; a second discovery shows the new version;
// a firmware that refuses, is silent or does not come back after its image, an NVM interface
// that refuses or is silent, the NVM held by the firmware, a flash part that stays busy, refuses
// write enable or programs nothing, or a power cut part-way gives a failed update, and the next
// update completes; a bad package image is refused with nothing written. A flat NVM is one the
// library does not update.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/host_road.h"
#include "tests/support/sanitized.h"

namespace {

constexpr uint32_t kBank = 0x10000;
constexpr const char* kPackageImage = "z40_q2_0x80002a8c.bin";

uint16_t Word(const std::string& bytes, uint64_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// The Shadow RAM of a flash: the bank whose control word has bits 7:6 = 01.
std::vector<uint16_t> ShadowRam(const std::string& flash) {
    const uint64_t base = (Word(flash, 0) & 0xC0) == 0x40 ? 0 : kBank;
    std::vector<uint16_t> sr(kBank / 2);
    for (uint32_t i = 0; i < sr.size(); ++i) sr[i] = Word(flash, base + 2 * i);
    return sr;
}

uint32_t ETrack(const std::vector<uint16_t>& sr) {
    return uint32_t{sr[0x2E]} << 16 | sr[0x2D];
}

// A module's bytes, placed by its pointer word (sector pointers only, as the images have).
std::string Module(const std::string& flash, uint16_t pointerWord, uint32_t size) {
    const uint16_t pointer = ShadowRam(flash)[pointerWord];
    return flash.substr(uint64_t{pointer & 0x7FFFu} << 12, size);
}

class FtyUpdateRoad : public e2e::HostRoad {
  protected:
    FtyUpdateRoad() : HostRoad("fty-40g") {}
    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        nlohmann::json machine = nlohmann::json::parse(
            testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
        for (const auto& f : machine["functions"])
            if (f.value("model", "") == "fty-40g") {
                location_ = f["location"];
                flash_ = machine_.RootFile(f["memories"]["flash"]["file"]);
            }
        ASSERT_FALSE(location_.empty()) << "the example machine has no 40 GbE adapter";
        before_ = Flash();
    }
    std::string Flash() const { return testsupport::ReadFile(flash_); }
    static std::string Simctl() { return testsupport::BuildDir() + "/bin/simctl"; }
    // The package's image for what the adapter must hold after an update.
    std::string PackageImage() const {
        return testsupport::ReadFile(package_ + "/" + kPackageImage);
    }
    void ExpectNewImageKeepingTheAdaptersData(const std::string& after) const {
        const std::string image = PackageImage();
        const std::vector<uint16_t> sr = ShadowRam(after), old = ShadowRam(before_);
        EXPECT_EQ(ETrack(sr), 0x80002A8Cu);
        EXPECT_EQ(sr[0x18], 0x0460);
        // Modules 7 and 15 are the package's.
        EXPECT_EQ(Module(after, 0x05, 0x122000), Module(image, 0x05, 0x122000));
        EXPECT_EQ(Module(after, 0x0B, 0x122000), Module(image, 0x0B, 0x122000));
        // The adapter's own words, each group differing from the package's: LAN addresses of
        // the PFs, manageability and SAN addresses, PCIe serial address and board serial, port
        // addresses, the two device data areas, the iSCSI block, the OEM technology field, the
        // PF allocation, the part number and the VPD (its serial number and checksum).
        const std::vector<uint16_t> package = ShadowRam(image);
        const struct {
            const char* what;
            uint32_t first, end;
        } kept[] = {{"LAN", 0x731, 0x771},
                    {"manageability", 0x772, 0x775},
                    {"SAN", 0x781, 0x7B1},
                    {"PCIe serial", 0x640, 0x643},
                    {"board serial", 0x644, 0x646},
                    {"port", 0x648, 0x658},
                    {"device data", 0x6C1, 0x6C5},
                    {"device data", 0x6D1, 0x6D5},
                    {"iSCSI", 0x102, 0x120},
                    {"OEM technology", 0x704, 0x705},
                    {"PF allocation", 0x776, 0x77A},
                    {"part number", sr[0x16], sr[0x16] + 6u},
                    {"VPD", sr[0x2F], sr[0x2F] + 512u}};
        for (const auto& k : kept) {
            bool differs = false;
            for (uint32_t w = k.first; w < k.end; ++w) {
                EXPECT_EQ(sr[w], old[w]) << k.what << " word " << w;
                differs |= package[w] != old[w];
            }
            EXPECT_TRUE(differs) << k.what << ": the package holds the adapter's words already";
        }
        // The feature configuration: the adapter's value of 0x0020, the package's new 0x0050.
        const std::vector<uint16_t> features = {10, 0x0010, 1,      0x0020, 3, 0x0030,
                                                0,  0x0040, 0x00FF, 0x0050, 7};
        EXPECT_EQ(std::vector<uint16_t>(sr.begin() + sr[0x49], sr.begin() + sr[0x49] + 11),
                  features);
        // A valid checksum.
        uint16_t sum = 0;
        for (uint32_t i = 0; i < sr.size(); ++i) {
            if (i >= sr[0x2F] && i < sr[0x2F] + 512u) continue;
            if (i >= sr[0x3E] && i < sr[0x3E] + 512u) continue;
            sum = static_cast<uint16_t>(sum + sr[i]);
        }
        EXPECT_EQ(sum, 0xBABA);
    }

    std::string flash_, before_;
};

TEST_F(FtyUpdateRoad, DiscoveryShowsTheAdapterWithItsVersions) {
    const std::string xml = Discover();
    EXPECT_TRUE(e2e::Contains(xml, "<devid value=\"3B50\"/>")) << xml;
    EXPECT_TRUE(e2e::Contains(xml, "<macaddress value=\"027A5C400000\"/>")) << xml;
    EXPECT_TRUE(e2e::Contains(
        xml, "<product_id value=\"Korvash Ethernet Controller Z40 for 40GbE QSFP+\"/>"))
        << xml;
    EXPECT_TRUE(e2e::Contains(xml, "<nictype value=\"KORVASH_40GB_NIC\"/>")) << xml;
    EXPECT_TRUE(e2e::Contains(xml,
                              "<version value=\"0.0.80002A8C\"/>\n\t\t\t\t<active_version "
                              "value=\"0.0.80001A2B\"/>\n\t\t\t\t<action value=\"upgrade\"/>"))
        << xml;
    // Discovery reads; it writes nothing.
    EXPECT_EQ(Flash(), before_);
}

TEST_F(FtyUpdateRoad, AnUpdateWritesTheImageAndKeepsTheAdaptersData) {
    Discover();
    e2e::Output run = Update();
    ASSERT_EQ(run.exitCode, 1) << run.text << LogText();  // done; a power cycle takes it
    EXPECT_TRUE(Logged("\tFlash update successful\n")) << LogText();
    ExpectNewImageKeepingTheAdaptersData(Flash());
    const std::string xml = Discover();
    EXPECT_TRUE(e2e::Contains(xml, "<active_version value=\"0.0.80002A8C\"/>")) << xml;
    EXPECT_TRUE(e2e::Contains(xml, "<macaddress value=\"027A5C400000\"/>")) << xml;
    EXPECT_EQ(machine_.Violations(), "");
}

TEST_F(FtyUpdateRoad, FirmwareThatRefusesIsBusySilentOrHoldsTheNvmFailsTheUpdate) {
    Discover();
    // A firmware that refuses or is silent leaves the adapter unopened: the library drops it
    // with a warning and has nothing left to update (3). NVM commands refused or unanswered fail
    // the update (7). The NVM held by the firmware leaves the Shadow RAM unreadable: the
    // library says it cannot read the adapter's flash (4), not that the configuration file's
    // version is wrong. None writes a byte.
    const struct {
        const char* fault;
        int exitCode;
        const char* logged;
    } cases[] = {
        {"firmware.refuse-command", 3, "Cannot initialize port: [00:002:00:00]"},
        {"firmware.interface-busy", 3, "Cannot initialize port: [00:002:00:00]"},
        {"flash.refuse-command", 7, "RslUpdateDevices failed [0x6]"},
        {"flash.interface-busy", 7, "RslUpdateDevices failed [0x6]"},
        {"flash.no-grant", 4, "Can't read the flash of device"},
        {"flash.stuck-busy", 7, "RslUpdateDevices failed [0x6]"},
        {"flash.refuse-write-enable", 7, "RslUpdateDevices failed [0x6]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Faults({c.fault});
        e2e::Output run = Update();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.text << LogText();
        EXPECT_TRUE(Logged(c.logged)) << LogText();
        EXPECT_FALSE(Logged("Flash update successful")) << LogText();
        EXPECT_EQ(Flash(), before_) << "a failed update wrote the flash";
        Faults({});
    }
    e2e::Output run = Update();
    ASSERT_EQ(run.exitCode, 1) << run.text << LogText();  // done; a power cycle takes it
    ExpectNewImageKeepingTheAdaptersData(Flash());
}

TEST_F(FtyUpdateRoad, AFlashThatTakesNoProgramFailsTheVerification) {
    // The part erases but programs nothing, and the firmware reports every command done but
    // the last of the EMP image, whose erased header it does not start: the update fails; with
    // the part mended the next update completes.
    Discover();
    Faults({"flash.program-no-effect"});
    e2e::Output run = Update();
    EXPECT_EQ(run.exitCode, 7) << run.text << LogText();
    EXPECT_TRUE(Logged("Flash update failed: An error occurred when updating a module"))
        << LogText();
    EXPECT_FALSE(Logged("Flash update successful")) << LogText();
    Faults({});
    run = Update();
    ASSERT_EQ(run.exitCode, 1) << run.text << LogText();  // done; a power cycle takes it
    ExpectNewImageKeepingTheAdaptersData(Flash());
}

TEST_F(FtyUpdateRoad, AFirmwareThatDoesNotComeBackAfterItsImageFailsTheUpdate) {
    // Every module is written, but the EMP reset that starts the new firmware never ends: the
    // update fails. After a power cycle the adapter runs the new NVM with its own data, and the
    // discovery file handed back again writes it once more, this time to the end.
    Discover();
    Faults({"firmware.stuck-busy"});
    e2e::Output run = Update();
    EXPECT_EQ(run.exitCode, 7) << run.text << LogText();
    EXPECT_TRUE(Logged("RslUpdateDevices failed [0x6]")) << LogText();
    EXPECT_FALSE(Logged("Flash update successful")) << LogText();
    Faults({});
    ExpectNewImageKeepingTheAdaptersData(Flash());
    run = Update();
    EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
    EXPECT_TRUE(Logged("Flash update successful")) << LogText();
    ExpectNewImageKeepingTheAdaptersData(Flash());
    const std::string xml = Discover();
    EXPECT_TRUE(e2e::Contains(xml, "<active_version value=\"0.0.80002A8C\"/>")) << xml;
}

TEST_F(FtyUpdateRoad, APowerCutInTheMiddleOfAModuleIsReportedAndTheNextUpdateCompletes) {
    Discover();
    // About 1500 operations of the part into the update: inside module 7.
    Faults({"flash.power-cut=1500"});
    e2e::Output run = Update();
    EXPECT_EQ(run.exitCode, 7) << run.text << LogText();
    EXPECT_TRUE(Logged("RslUpdateDevices failed [0x6]")) << LogText();
    EXPECT_FALSE(Logged("Flash update successful")) << LogText();
    // Module 7 is neither the adapter's old one nor the package's: the cut came inside it.
    const std::string cut = Module(Flash(), 0x05, 0x122000);
    EXPECT_NE(cut, Module(PackageImage(), 0x05, 0x122000));
    EXPECT_NE(cut, Module(before_, 0x05, 0x122000));
    Faults({});
    run = Update();
    ASSERT_EQ(run.exitCode, 1) << run.text << LogText();  // done; a power cycle takes it
    ExpectNewImageKeepingTheAdaptersData(Flash());
}

TEST_F(FtyUpdateRoad, ABadPackageImageIsRefusedAndNothingIsWritten) {
    // Each package holds the example's image spoilt one way. An image cut short (its Shadow RAM
    // is whole, its modules are not) is refused as incorrect by the discovery as by the update,
    // so that no discovery offers it;
    // an EMP firmware of an older security revision is refused by the adapter's validation
    // before the first module; an image without a valid Shadow RAM bank is not one the library
    // can match to the adapter, so neither discovery nor update goes on (the update runs on the
    // discovery made before), and ends as every other image that is no good image (200). None
    // writes a byte, and the example package updates the adapter
    // afterwards.
    const struct {
        const char* what;
        void (*spoil)(std::string* image);
        int discoveryExit, updateExit;
        const char* logged;
    } cases[] = {
        {"cut short", [](std::string* image) { image->resize(1u << 20); }, 200, 200,
         "RSL_ERROR:   Incorrect image "},
        {"older EMP security revision",
         [](std::string* image) {
             // The EMP firmware (module 15, pointer word 0x0B) carries its header first.
             const uint64_t revision = uint64_t{ShadowRam(*image)[0x0B] & 0x7FFFu} << 12 | 40;
             ASSERT_EQ(image->at(revision), 1);
             image->replace(revision, 4, std::string(4, '\0'));
         },
         0, 200, "RSL_ERROR:   RslUpdateDevices failed [0x17]"},
        {"no valid Shadow RAM bank", [](std::string* image) { image->replace(0, 2, "\xFF\xFF"); },
         200, 200, "RSL_ERROR:   RslUpdateDevicesList failed [0x71]"},
    };
    const std::string good = package_;
    package_ = machine_.RunFile("bad-package");
    std::filesystem::create_directories(package_);
    std::filesystem::copy(good, package_,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    const std::string image = PackageImage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string spoilt = image;
        c.spoil(&spoilt);
        ASSERT_TRUE(testsupport::WriteFile(package_ + "/" + kPackageImage, spoilt));
        e2e::Output run = Run({"discover", "--package", package_, "--out", Discovery()});
        EXPECT_EQ(run.exitCode, c.discoveryExit) << run.text << LogText();
        run = Update();
        EXPECT_EQ(run.exitCode, c.updateExit) << run.text << LogText();
        EXPECT_TRUE(Logged(c.logged)) << LogText();
        EXPECT_FALSE(Logged("Flash update successful")) << LogText();
        EXPECT_EQ(Flash(), before_) << "a refused image was written";
    }
    package_ = good;
    Discover();
    e2e::Output run = Update();
    ASSERT_EQ(run.exitCode, 1) << run.text << LogText();  // done; a power cycle takes it
    ExpectNewImageKeepingTheAdaptersData(Flash());
}

TEST_F(FtyUpdateRoad, AnEmpFirmwareWhoseSignatureFailsIsNotStarted) {
    // The package's EMP firmware (module 15) with a byte of its contents changed after signing:
    // its header is whole, so the library's validation takes it, but the adapter's firmware
    // does not start it and the update fails; the example package updates the adapter
    // afterwards.
    const std::string good = package_;
    package_ = machine_.RunFile("unsigned-package");
    std::filesystem::create_directories(package_);
    std::filesystem::copy(good, package_,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    std::string image = PackageImage();
    const uint64_t body = (uint64_t{ShadowRam(image)[0x0B] & 0x7FFFu} << 12) + 0x10000;
    image[body] = static_cast<char>(image[body] ^ 0x01);
    ASSERT_TRUE(testsupport::WriteFile(package_ + "/" + kPackageImage, image));
    Discover();
    e2e::Output run = Update();
    EXPECT_EQ(run.exitCode, 7) << run.text << LogText();
    EXPECT_FALSE(Logged("Flash update successful")) << LogText();

    package_ = good;
    Discover();
    run = Update();
    ASSERT_EQ(run.exitCode, 1) << run.text << LogText();  // done; a power cycle takes it
    ExpectNewImageKeepingTheAdaptersData(Flash());
}

TEST_F(FtyUpdateRoad, AFlatNvmIsNotOneTheLibraryUpdates) {
    // The adapter and the package both in the flat layout (structure version 0x4000): no row of
    // the library's device configuration names it, so the library says so and writes nothing.
    // (The module's own flat road is tested through the core's image writer.)
    const std::string flat = "{\"structure_version\": 16384}";
    const std::string newer =
        "{\"structure_version\": 16384, \"etrack\": 2147494540, \"content_seed\": 7}";
    ASSERT_EQ(
        e2e::RunProgram(machine_, Simctl(), {"image", "fty-40g", "flash", flash_, "--params", flat})
            .exitCode,
        0);
    before_ = Flash();
    package_ = machine_.RunFile("flat-package");
    std::filesystem::create_directories(package_);
    std::filesystem::copy(e2e::ExamplePackage(), package_,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(e2e::RunProgram(
                  machine_, Simctl(),
                  {"image", "fty-40g", "flash", package_ + "/" + kPackageImage, "--params", newer})
                  .exitCode,
              0);
    e2e::Output run = Run({"discover", "--package", package_, "--out", Discovery()});
    EXPECT_EQ(run.exitCode, 200) << run.text << LogText();
    EXPECT_TRUE(Logged("RSL_WARNING: Not supported NVM structure in image [0x4000]\n"))
        << LogText();
    EXPECT_TRUE(Logged("RslInventoryDevices failed [0x15]")) << LogText();
    run = Run({"flash", "--image", package_ + "/" + kPackageImage, "--pci", location_});
    EXPECT_NE(run.exitCode, 0) << run.text << LogText();
    EXPECT_TRUE(Logged("RSL_WARNING: Not supported NVM structure in image [0x4000]\n"))
        << LogText();
    EXPECT_EQ(Flash(), before_);
}

// The second 40 GbE type's road: a Kelvane SFP28 board in the machine in place of the example's
// Zorva board, its NVM as the model makes it (the Kelvane layout, structure version 0x1001), and a
// package with a newer Kelvane image beside the example's. Discovery offers the image, the update
// writes it module by module (the three large modules 7, 8 and 15 and the small module 10 that
// only this type has) and keeps the board's own data, and a second discovery finds the new
// version.
class FtyKelvaneRoad : public e2e::HostRoad {
  protected:
    static constexpr const char* kImage = "k25_0x80003b80.bin";
    static constexpr uint32_t kLarge = 0x138000;  // a large module of this type

    FtyKelvaneRoad() : HostRoad("fty-40g") {}
    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        nlohmann::json machine = nlohmann::json::parse(
            testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
        for (auto& f : machine["functions"])
            if (f.value("model", "") == "fty-40g") {
                f["device"] = "0x3B80";
                f["subsystem"] = "0x0002";
                location_ = f["location"];
                flash_ = machine_.RootFile(f["memories"]["flash"]["file"]);
            }
        ASSERT_FALSE(location_.empty()) << "the example machine has no 40 GbE adapter";
        ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile("machine.json"), machine.dump(2)));
        ASSERT_TRUE(Simctl({"image", "fty-40g", "flash", flash_, "--device", "0x3B80"}));
        before_ = testsupport::ReadFile(flash_);

        package_ = machine_.RunFile("kelvane-package");
        std::filesystem::create_directories(package_);
        std::filesystem::copy(e2e::ExamplePackage(), package_,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(Simctl({"image", "fty-40g", "flash", package_ + "/" + kImage, "--device",
                            "0x3B80", "--params",
                            R"({"nvm_version": 1121, "etrack": 2147498880, "fw_version": "4.61",
                                "content_seed": 9, "mac": "02:7a:5c:ff:00:00",
                                "pba": "K25G28-020"})"}));
        const std::string config =
            testsupport::ReadFile(package_ + "/zeboromsmith.cfg") +
            "\nBEGIN DEVICE\n"
            "    DEVICENAME: Korvash Ethernet Controller K25 for 25GbE SFP28\n"
            "    VENDOR: 7A5C\n    DEVICE: 3B80\n"
            "    SUBVENDOR: 7A5C\n    SUBDEVICE: 0002\n"
            "    NVM IMAGE: k25_0x80003b80.bin\n    EEPID: 80003B80\n"
            "    RESET TYPE: REBOOT\nEND DEVICE\n";
        ASSERT_TRUE(testsupport::WriteFile(package_ + "/zeboromsmith.cfg", config));
    }
    bool Simctl(const std::vector<std::string>& args) {
        const e2e::Output run =
            e2e::RunProgram(machine_, testsupport::BuildDir() + "/bin/simctl", args);
        EXPECT_EQ(run.exitCode, 0) << run.text;
        return run.exitCode == 0;
    }

    std::string flash_, before_;
};

TEST_F(FtyKelvaneRoad, AnUpdateWritesTheKelvaneImageAndKeepsTheBoardsData) {
    // The model's images of this board are in its own layout; it makes none of another
    // family's device.
    EXPECT_EQ(ShadowRam(before_)[0x2B], 0x1001);
    const std::string image = testsupport::ReadFile(package_ + "/" + kImage);
    EXPECT_EQ(ShadowRam(image)[0x2B], 0x1001);
    const e2e::Output refused = e2e::RunProgram(
        machine_, testsupport::BuildDir() + "/bin/simctl",
        {"image", "fty-40g", "flash", machine_.RunFile("x.bin"), "--device", "0x1572"});
    EXPECT_EQ(refused.exitCode, 1) << refused.text;
    EXPECT_TRUE(e2e::Contains(refused.text, "makes no image of device 0x1572")) << refused.text;

    std::string xml = Discover();
    EXPECT_TRUE(e2e::Contains(xml, "<devid value=\"3B80\"/>")) << xml;
    EXPECT_TRUE(e2e::Contains(
        xml, "<product_id value=\"Korvash Ethernet Controller K25 for 25GbE SFP28\"/>"))
        << xml;
    EXPECT_TRUE(e2e::Contains(xml,
                              "<version value=\"0.0.80003B80\"/>\n\t\t\t\t<active_version "
                              "value=\"0.0.80001A2B\"/>\n\t\t\t\t<action value=\"upgrade\"/>"))
        << xml << LogText();

    // The package's image written, the board's own data kept: each group of its words differs
    // from the package's.
    const std::vector<uint16_t> old = ShadowRam(before_);
    auto expectUpdated = [&](const std::string& written, uint32_t etrack) {
        const std::string after = testsupport::ReadFile(flash_);
        const std::vector<uint16_t> sr = ShadowRam(after), package = ShadowRam(written);
        EXPECT_EQ(ETrack(sr), etrack);
        EXPECT_EQ(sr[0x2B], 0x1001);
        for (const uint16_t pointer : {0x05, 0x0C, 0x0B})
            EXPECT_EQ(Module(after, pointer, kLarge), Module(written, pointer, kLarge)) << pointer;
        EXPECT_EQ(Module(after, 0x53, 0x2000), Module(written, 0x53, 0x2000));
        const struct {
            const char* what;
            uint32_t first, end;
        } kept[] = {{"LAN", 0x731, 0x771},
                    {"manageability", 0x772, 0x775},
                    {"SAN", 0x781, 0x7B1},
                    {"port", 0x648, 0x658},
                    {"board area +0x25", 0x685, 0x689},
                    {"board area +0x33", 0x68B, 0x68F},
                    {"board words +0x35", 0x690, 0x692},
                    {"part number", sr[0x16], sr[0x16] + 6u}};
        for (const auto& k : kept) {
            bool differs = false;
            for (uint32_t w = k.first; w < k.end; ++w) {
                EXPECT_EQ(sr[w], old[w]) << k.what << " word " << w;
                differs |= package[w] != old[w];
            }
            EXPECT_TRUE(differs) << k.what << ": the package holds the board's words already";
        }
        EXPECT_EQ(machine_.Violations(), "");
    };
    e2e::Output run = Update();
    ASSERT_EQ(run.exitCode, 1) << run.text << LogText();  // done; a power cycle takes it
    EXPECT_TRUE(Logged("\tFlash update successful\n")) << LogText();
    expectUpdated(image, 0x80003B80u);
    xml = Discover();
    EXPECT_TRUE(e2e::Contains(xml, "<active_version value=\"0.0.80003B80\"/>")) << xml;
    EXPECT_TRUE(e2e::Contains(xml, "<macaddress value=\"027A5C400000\"/>")) << xml;

    // A second, newer image over the first: written as well, the board's data still its own.
    ASSERT_TRUE(Simctl({"image", "fty-40g", "flash", package_ + "/" + kImage, "--device", "0x3B80",
                        "--params",
                        R"({"nvm_version": 1122, "etrack": 2147498881, "fw_version": "4.62",
                            "content_seed": 10, "mac": "02:7a:5c:ff:00:00",
                            "pba": "K25G28-021"})"}));
    std::string config = testsupport::ReadFile(package_ + "/zeboromsmith.cfg");
    config.replace(config.find("EEPID: 80003B80"), 15, "EEPID: 80003B81");
    ASSERT_TRUE(testsupport::WriteFile(package_ + "/zeboromsmith.cfg", config));
    xml = Discover();
    EXPECT_TRUE(e2e::Contains(xml, "<version value=\"0.0.80003B81\"/>")) << xml;
    run = Update();
    ASSERT_EQ(run.exitCode, 1) << run.text << LogText();
    expectUpdated(testsupport::ReadFile(package_ + "/" + kImage), 0x80003B81u);
}

// A Kelvane board whose NVM holds no valid Shadow RAM bank opens in blank mode: its firmware does
// not run, so nothing of the Shadow RAM can be read through the admin queue. Discovery still shows
// it with no version and the forced update from the package's image writes that image whole;
// started again, the board runs the image.
TEST_F(FtyKelvaneRoad, ABoardWithoutAValidBankIsBroughtBackByTheForcedUpdate) {
    const std::string image = testsupport::ReadFile(package_ + "/" + kImage);
    const struct {
        const char* name;
        std::string flash;
    } kCases[] = {
        {"both banks' control words damaged",
         [&] {
             std::string flash = before_;
             flash[0] = static_cast<char>(flash[0] | 0xC0);
             flash[kBank] = static_cast<char>(flash[kBank] | 0xC0);
             return flash;
         }()},
        {"an erased flash", std::string(before_.size(), '\xFF')},
    };
    for (const auto& c : kCases) {
        ASSERT_TRUE(testsupport::WriteFile(flash_, c.flash));
        const std::string xml = Discover();
        EXPECT_TRUE(e2e::Contains(xml, "<active_version value=\"0.0.00000000\"/>"))
            << c.name << "\n"
            << xml << LogText();
        e2e::Output run =
            Run({"flash", "--force", "--image", package_ + "/" + kImage, "--pci", location_});
        EXPECT_EQ(run.exitCode, 1) << c.name << "\n" << run.text << LogText();
        // Nothing of the board could be read: the image goes in as the package has it.
        EXPECT_TRUE(testsupport::ReadFile(flash_) == image) << c.name;
        EXPECT_TRUE(e2e::Contains(Discover(), "<active_version value=\"0.0.80003B80\"/>"))
            << c.name << "\n"
            << LogText();
    }
}

// A power cut during that recovery, early in the image or late in it (the flash's program
// operations), leaves a board that has no valid bank still: the next forced update brings it back.
TEST_F(FtyKelvaneRoad, APowerCutDuringTheRecoveryLeavesABoardTheNextForcedUpdateBringsBack) {
    // Three whole-flash writes a dword at a time: the sanitizer runs leave them to the plain build.
    if (testsupport::kSanitizedBuild) GTEST_SKIP() << "run in the plain build only";
    const std::string image = testsupport::ReadFile(package_ + "/" + kImage);
    const std::vector<std::string> force = {"flash", "--force", "--image", package_ + "/" + kImage,
                                            "--pci", location_};
    for (const int cut : {1, 200000}) {
        ASSERT_TRUE(testsupport::WriteFile(flash_, std::string(before_.size(), '\xFF')));
        Faults({"flash.power-cut=" + std::to_string(cut)});
        e2e::Output run = Run(force);
        EXPECT_EQ(run.exitCode, 7) << "cut " << cut << "\n" << run.text << LogText();
        Faults({});
        EXPECT_TRUE(e2e::Contains(Discover(), "<active_version value=\"0.0.00000000\"/>"))
            << "cut " << cut << "\n"
            << LogText();
        run = Run(force);
        EXPECT_EQ(run.exitCode, 1) << "cut " << cut << "\n" << run.text << LogText();
        EXPECT_TRUE(testsupport::ReadFile(flash_) == image) << "cut " << cut;
    }
}

}  // namespace
