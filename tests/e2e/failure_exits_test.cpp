// One failure, one exit, on the example machine with all its family adapters: an image of
// another adapter named in a section ends with 200 whichever adapter and image, a file of the
// package that does not open with 6 from every command, an output or log file that takes no
// writes is refused before the pass, and a pass ends with the worst of its adapters' results.
// Images and configurations are bounded by what they can be: a sparse file of 2 GiB named as an
// option ROM or a platform image, and a configuration of megabytes of repeated sections, are
// refused with their reason, without being read into memory; a big configuration within the
// bounds is read in seconds.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/sanitized.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSwitch = "0000:21:00.0";
constexpr const char* kF62 = "0000:04:00.0";
constexpr const char* kEepromImage = "f62_eeprom_1_40.eep";
// Far above what a pass of the example machine takes, far below a file of 2 GiB or a
// configuration of 100 MB read whole (the sanitizer build's programs take more for their
// records).
constexpr long kMostKilobytes = (testsupport::kSanitizedBuild ? 1024 : 256) * 1024;
constexpr auto kQuick = std::chrono::seconds(testsupport::kSanitizedBuild ? 60 : 20);

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The image line ("NVM IMAGE: ..." or "EEP IMAGE: ...") and the EEPID line of the section of the
// example configuration whose DEVICE is `device`.
struct Section {
    std::string image, eTrack;
};

Section SectionOf(const std::string& cfg, const std::string& device) {
    const size_t at = cfg.find("DEVICE: " + device + "\n");
    const size_t end = cfg.find("END DEVICE", at);
    if (at == std::string::npos || end == std::string::npos) return {};
    const std::string text = cfg.substr(at, end - at);
    auto line = [&](const std::string& key) {
        const size_t from = text.find(key);
        return from == std::string::npos ? "" : text.substr(from, text.find('\n', from) - from);
    };
    std::string image = line("NVM IMAGE: ");
    return {image.empty() ? line("EEP IMAGE: ") : image, line("EEPID: ")};
}

class FailureExits : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        const nlohmann::json description = nlohmann::json::parse(
            testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
        for (const auto& f : description["functions"]) {
            if (!f.contains("memories")) continue;
            for (const auto& [memory, entry] : f["memories"].items())
                nvm_.push_back(machine_.RootFile(entry["file"]));
        }
        ASSERT_FALSE(nvm_.empty());
        before_ = Nvm();
    }

    std::string Nvm() const {
        std::string all;
        for (const std::string& file : nvm_) all += testsupport::ReadFile(file);
        return all;
    }
    // A fresh copy of the example package.
    void Fresh() {
        package_ = machine_.RunFile("package" + std::to_string(++fresh_));
        fs::copy(e2e::ExamplePackage(), package_, fs::copy_options::recursive);
    }
    std::string Package(const std::string& name) const { return package_ + "/" + name; }
    std::string Config() const { return testsupport::ReadFile(Package("zeboromsmith.cfg")); }
    void Configure(const std::string& from, const std::string& to) {
        const std::string cfg = Config();
        ASSERT_NE(cfg.find(from), std::string::npos) << from;
        ASSERT_TRUE(testsupport::WriteFile(Package("zeboromsmith.cfg"), Replaced(cfg, from, to)));
    }
    // The section of `device` names the image (with its eTrack id) of the section of `other`.
    void ImageOf(const std::string& device, const std::string& other) {
        const Section mine = SectionOf(Config(), device), theirs = SectionOf(Config(), other);
        ASSERT_FALSE(mine.image.empty() || theirs.image.empty()) << device << " " << other;
        const std::string keyword = mine.image.substr(0, mine.image.find(": ") + 2);
        const std::string file = theirs.image.substr(theirs.image.find(": ") + 2);
        Configure(mine.image + "\n    " + mine.eTrack, keyword + file + "\n    " + theirs.eTrack);
    }
    // A sparse file of 2 GiB that begins as `head`.
    void Sparse(const std::string& name, const std::string& head) {
        ASSERT_TRUE(testsupport::WriteFile(Package(name), head));
        std::error_code ec;
        fs::resize_file(Package(name), 2ull << 30, ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    std::vector<std::string> Discover() const {
        return {"discover", "--package", package_, "--out", machine_.RunFile("discovery.xml")};
    }
    std::vector<std::string> Flash(const std::string& image, const std::string& pci) const {
        return {"flash", "--image", Package(image), "--pci", pci};
    }

    struct Case {
        const char* what;
        std::function<std::vector<std::string>(FailureExits&)> prepare;  // the host's arguments
        int exit;
        std::string says;
    };
    // Each case on a fresh package: its exit and line, within a few seconds and the memory bound,
    // and no adapter's NVM changed.
    void Expect(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Fresh();
            const std::vector<std::string> args = c.prepare(*this);
            const auto start = std::chrono::steady_clock::now();
            const e2e::Output run = e2e::RunHost(machine_, args);
            EXPECT_LT(std::chrono::steady_clock::now() - start, kQuick);
            struct rusage usage {};
            ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
            EXPECT_LT(usage.ru_maxrss, kMostKilobytes)
                << "a run took " << usage.ru_maxrss << " KiB";
            EXPECT_EQ(run.exitCode, c.exit) << run.text;
            EXPECT_TRUE(e2e::Contains(run.text, c.says)) << run.text;
            EXPECT_EQ(Nvm(), before_) << "a refused run changed an adapter";
        }
    }

    e2e::Machine machine_{e2e::Machine::kFamilies};
    std::string package_, before_;
    std::vector<std::string> nvm_;
    int fresh_ = 0;
};

TEST_F(FailureExits, AnImageOfAnotherAdapterEndsWith200WhateverThePair) {
    // One pair of each way the image is refused (its size, its layout, the device its signed
    // header names, a text EEPROM image where a binary one goes and the reverse), discovery and
    // full flash alike; before, they ended with 200, 3 or 6 by pair.
    const char* kPairs[][2] = {
        {"3B50", "3A40"},  // the 40 GbE adapter, the Yorva's signed image
        {"3B50", "E1B0"},  // the 40 GbE adapter, a text EEPROM image
        {"3A30", "E1F0"},  // the Yimda, the flash-backed gigabit port's image
        {"E1F0", "3A30"},  // the flash-backed gigabit port, the Yimda's image
        {"E1B0", "3D40"},  // the EEPROM-only port, the switch host's binary image
        {"3D40", "E1B0"},  // the switch host, a text EEPROM image
    };
    std::vector<Case> cases;
    for (const auto& pair : kPairs) {
        const std::string device = pair[0], other = pair[1];
        cases.push_back({"discovery",
                         [=](FailureExits& t) {
                             t.ImageOf(device, other);
                             return t.Discover();
                         },
                         200, "RSL_ERROR:   "});
    }
    cases.push_back({"full flash of the Yorva's image at the 40 GbE adapter",
                     [](FailureExits& t) {
                         t.ImageOf("3B50", "3A40");
                         return t.Flash("y40_t2_0x80002b4d.bin", "0000:02:00.0");
                     },
                     200, "is made for device 0x3A40, not for this adapter (device 0x3B50)"});
    cases.push_back({"full flash of the gigabit port's image at the Yimda",
                     [](FailureExits& t) {
                         t.ImageOf("3A30", "E1F0");
                         return t.Flash("f68_flash_3_02.bin", "0000:10:00.0");
                     },
                     200, "it is damaged or not an image for this adapter"});
    Expect(cases);
}

TEST_F(FailureExits, EachOtherFailureEndsWithItsOneExit) {
    Expect({
        // A file of the package that does not open: 6 from every command.
        {"full flash of an image that is not there",
         [](FailureExits& t) { return t.Flash("nothere.eep", kF62); }, 6,
         "RSL_ERROR:   Can't open image file ["},
        {"full flash of the configuration's image, removed",
         [](FailureExits& t) {
             fs::remove(t.Package(kEepromImage));
             return t.Flash(kEepromImage, kF62);
         },
         6, "RSL_ERROR:   Can't open EEPROM image file ["},
        {"discovery with the configuration's image removed",
         [](FailureExits& t) {
             fs::remove(t.Package(kEepromImage));
             return t.Discover();
         },
         6, "RSL_ERROR:   Can't open EEPROM image file ["},
        // Files that take no writes, refused before the pass reads an adapter.
        {"a discovery file that takes no writes",
         [](FailureExits& t) {
             return std::vector<std::string>{"discover", "--package", t.package_, "--out",
                                             "/proc/version"};
         },
         // As root it opens and takes no write; as a user it does not open.
         64, "romsmith: --out /proc/version: "},
        {"a log that takes no writes",
         [](FailureExits& t) {
             std::vector<std::string> args = {"--log", "/proc/version"};
             for (const std::string& a : t.Discover()) args.push_back(a);
             return args;
         },
         6, "/proc/version could not be opened (it cannot be written); nothing was run"},
    });
}

TEST_F(FailureExits, MissingImageOfADiscoveryFileEndsWith6) {
    Fresh();
    const std::string discovery = machine_.RunFile("discovery.xml");
    const e2e::Output made = e2e::RunHost(machine_, Discover());
    ASSERT_EQ(made.exitCode, 0) << made.text;
    fs::remove(Package(kEepromImage));
    const e2e::Output run = e2e::RunHost(
        machine_, {"flash-with-file", "--discovery", discovery, "--package", package_});
    EXPECT_EQ(run.exitCode, 6) << run.text;
    EXPECT_TRUE(e2e::Contains(run.text, "RSL_ERROR:   Can't open EEPROM image file [")) << run.text;
    EXPECT_EQ(Nvm(), before_);
}

TEST_F(FailureExits, ImagesAndConfigurationsBeyondWhatTheyCanBeAreRefusedUnread) {
    // Sections of an adapter model the machine does not have, as a package of many models
    // holds them.
    const std::string section =
        "\nBEGIN DEVICE\n    DEVICENAME: Korvash Gigabit Network Connection X\n    VENDOR: 7A5C\n"
        "    DEVICE: 1234\n    SUBVENDOR: 7A5C\n    SUBDEVICE: 0001\nEND DEVICE\n";
    auto repeated = [section](FailureExits& t, size_t count) {
        std::string cfg = t.Config();
        cfg.reserve(cfg.size() + count * section.size());
        for (size_t i = 0; i < count; ++i) cfg += section;
        EXPECT_TRUE(testsupport::WriteFile(t.Package("zeboromsmith.cfg"), cfg));
    };
    Expect({
        {"a sparse option-ROM file of 2 GiB for the EEPROM-only port",
         [](FailureExits& t) {
             t.Sparse("boot.flb", "FLB3");
             t.Configure(std::string("EEP IMAGE: ") + kEepromImage,
                         std::string("EEP IMAGE: ") + kEepromImage + "\n    OROM IMAGE: boot.flb");
             return t.Flash(kEepromImage, kF62);
         },
         6, "the adapter has no flash to hold an option ROM, and its OROM image file ["},
        {"a sparse platform image of 2 GiB for the switch host",
         [](FailureExits& t) {
             t.Sparse("pal.bin", "PAL");
             t.Configure("SKIP PAL: TRUE", "PAL IMAGE: pal.bin");
             return t.Flash("s60_nvm_0x80001b00.bin", kSwitch);
         },
         200, "pal.bin] is longer (2147483648 bytes) than the adapter's NVM (1048576 bytes)"},
        {"a sparse option-ROM file of 2 GiB for the Yimda, with its hash",
         [](FailureExits& t) {
             t.Sparse("boot.flb", "FLB3");
             t.Configure("DEVICE: 3A30\n",
                         "DEVICE: 3A30\n    OROM IMAGE: boot.flb\n    OROM HASH: " +
                             std::string(64, '0') + "\n");
             return t.Discover();
         },
         200, "boot.flb] is longer (2147483648 bytes) than the adapter's flash and PHY NVM"},
        {"a configuration of 8 MiB of repeated sections",
         [&](FailureExits& t) {
             repeated(t, (8u << 20) / section.size());
             return t.Discover();
         },
         6, "zeboromsmith.cfg' is longer ("},
        {"more device sections than any package names",
         [&](FailureExits& t) {
             repeated(t, 4096);
             return t.Discover();
         },
         6, ": more than 4096 device sections, far more than any package names"},
        {"a discovery file of 8 MiB",
         [](FailureExits& t) {
             const std::string discovery = t.machine_.RunFile("big-discovery.xml");
             std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
             text.resize(8u << 20, '\n');
             EXPECT_TRUE(testsupport::WriteFile(discovery, text));
             return std::vector<std::string>{"flash-with-file", "--discovery", discovery,
                                             "--package", t.package_};
         },
         200, "big-discovery.xml' is longer ("},
        // Within the bounds, a configuration far bigger than any package's is read in seconds
        // (the sanitizer build's records of every allocation hold a thousand sections to the
        // memory bound above).
        {"a configuration of a thousand device sections",
         [&](FailureExits& t) {
             repeated(t, 1000);
             return t.Discover();
         },
         0, "oem_do_discovery_with_files: 0"},
    });
}

TEST_F(FailureExits, APassEndsWithTheWorstOfItsAdaptersResults) {
    // The switch host's base module erased (as a cut in its erase leaves it, without a kept
    // copy): the discovery names the loss, and the update of the whole machine from it writes
    // the other adapters (a 40 GbE adapter that asks for a reboot among them) but fails the
    // switch: it ends with 7, not with the reboot's 1. The adapters of the other families are
    // left out, so that the case stays quick.
    ASSERT_TRUE(e2e::DropFunctions(machine_, [](const nlohmann::json& f) {
        const std::string model = f.value("model", "");
        return !(model.empty() || model == "test-adapter" || model == "swq-host" ||
                 model == "fty-40g");
    }));
    const std::string flash = machine_.RootFile("nvm/0000-21-00.0-flash.bin");
    std::string nvm = testsupport::ReadFile(flash);
    ASSERT_GT(nvm.size(), 4096u);
    nvm.replace(0, 4096, std::string(4096, '\xFF'));
    ASSERT_TRUE(testsupport::WriteFile(flash, nvm));
    before_ = Nvm();
    Fresh();
    const std::string discovery = machine_.RunFile("discovery.xml");
    const e2e::Output found = e2e::RunHost(machine_, Discover());
    ASSERT_EQ(found.exitCode, 101) << found.text;
    const e2e::Output run = e2e::RunHost(
        machine_, {"flash-with-file", "--discovery", discovery, "--package", package_});
    EXPECT_EQ(run.exitCode, 7) << run.text;
    EXPECT_TRUE(e2e::Contains(run.text, "the switch's NVM has no valid base module")) << run.text;
    EXPECT_NE(Nvm(), before_) << "the other adapters were not updated";
}

}  // namespace
