// Hostile packages, paths and files through the hosts, as a careless package author or a hostile
// file gives them: an image of another device, images cut short or without limit, files that
// never end, a script that never ends, Windows paths that climb out of the simulated machine,
// descriptions nested without end and package XML that does not load or expands without end.
// Each is refused with a line that names what is wrong (or takes the safe form), within a few
// seconds, and no adapter's NVM changes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/sanitized.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kYimda = "0000:10:00.0";
constexpr const char* kYimdaImage = "y30_t2_0x80002b3c.bin";
constexpr const char* kYorvaImage = "y40_t2_0x80002b4d.bin";
constexpr const char* kEepromImage = "f62_eeprom_1_40.eep";
constexpr uint64_t kYimdaFlash = 2u << 20;
// Longer than any case takes when it is refused as it should be; a hang or a quadratic read
// takes far longer.
constexpr auto kQuick = std::chrono::seconds(20);
// Far above what a pass of the example machine takes, far below a 2 GiB file read whole (the
// sanitizer build's programs keep their own records beside every allocation, and take more).
constexpr long kMostKilobytes = (testsupport::kSanitizedBuild ? 1024 : 256) * 1024;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The cases below prepare the fixture through a reference to it, so its members are public.
class HostileInputs : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        // The adapters the cases name: the EEPROM-only gigabit port and the two 10 GbE ports.
        ASSERT_TRUE(e2e::DropFunctions(machine_, [](const nlohmann::json& f) {
            const std::string model = f.value("model", "");
            const bool eepromOnly = f.contains("memories") && f["memories"].contains("eeprom") &&
                                    !f["memories"].contains("flash");
            return !(model.empty() || model == "test-adapter" || model.rfind("tenx-", 0) == 0 ||
                     (model == "gqb-controller" && eepromOnly));
        }));
        machineJson_ = testsupport::ReadFile(machine_.RootFile("machine.json"));
        settings_ = testsupport::ReadFile(machine_.RootFile("settings.json"));
        const nlohmann::json description = nlohmann::json::parse(machineJson_, nullptr, false);
        for (const auto& f : description["functions"]) {
            if (!f.contains("memories")) continue;
            for (const auto& [memory, spec] : f["memories"].items()) {
                nvm_.push_back(machine_.RootFile(spec["file"]));
                if (f.value("model", "") == "gqb-controller") eeprom_ = nvm_.back();
            }
        }
        ASSERT_FALSE(eeprom_.empty()) << "the example machine has no EEPROM-only gigabit port";
        before_ = Nvm();
    }

    std::string Nvm() const {
        std::string all;
        for (const std::string& file : nvm_) all += testsupport::ReadFile(file);
        return all;
    }

    // A fresh copy of the example package, the machine as it was made.
    void Fresh() {
        ++fresh_;
        package_ = machine_.RunFile("package" + std::to_string(fresh_));
        fs::copy(e2e::ExamplePackage(), package_, fs::copy_options::recursive);
        if (fs::is_symlink(eeprom_)) {  // a case made it a link: the file comes back
            const fs::path target = fs::read_symlink(eeprom_);
            fs::remove(eeprom_);
            fs::copy_file(target, eeprom_);
        }
        ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile("machine.json"), machineJson_));
        ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile("settings.json"), settings_));
    }
    std::string Package(const std::string& name) const { return package_ + "/" + name; }
    void Configure(const std::string& from, const std::string& to) {
        const std::string cfg = Package("zeboromsmith.cfg");
        const std::string text = testsupport::ReadFile(cfg);
        ASSERT_NE(text.find(from), std::string::npos) << from;
        ASSERT_TRUE(testsupport::WriteFile(cfg, Replaced(text, from, to)));
    }
    void Setting(const std::string& key, const nlohmann::json& value) {
        nlohmann::json settings = nlohmann::json::parse(settings_, nullptr, false);
        settings[key] = value;
        ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile("settings.json"), settings.dump()));
    }
    // The Yimda's section names the Yorva's image, cut to the Yimda's flash size (its upper
    // half is erased), with the Yorva image's eTrack id.
    void YorvaImageForTheYimda() {
        const std::string image = testsupport::ReadFile(Package(kYorvaImage));
        ASSERT_GT(image.size(), kYimdaFlash);
        ASSERT_EQ(image.find_first_not_of('\xFF', kYimdaFlash), std::string::npos);
        ASSERT_TRUE(testsupport::WriteFile(Package("yorva-cut.bin"), image.substr(0, kYimdaFlash)));
        Configure(std::string("NVM IMAGE: ") + kYimdaImage + "\n    EEPID: 80002B3C",
                  "NVM IMAGE: yorva-cut.bin\n    EEPID: 80002B4D");
    }
    std::vector<std::string> Discover() {
        return {"discover", "--package", package_, "--out", machine_.RunFile("discovery.xml")};
    }

    e2e::Machine machine_{e2e::Machine::kFamilies};
    std::string machineJson_, settings_, before_, package_, eeprom_;
    std::vector<std::string> nvm_;
    int fresh_ = 0;
};

TEST_F(HostileInputs, ThePackagesAndFilesAreRefusedAndNothingIsWritten) {
    // The discovery of the good package, for the update with a discovery file.
    Fresh();
    const std::string discovery = machine_.RunFile("good-discovery.xml");
    e2e::Output made =
        e2e::RunHost(machine_, {"discover", "--package", package_, "--out", discovery});
    ASSERT_EQ(made.exitCode, 0) << made.text;
    const std::string outside = machine_.RunFile("escaped.xml");

    struct Case {
        const char* what;
        std::function<std::vector<std::string>(HostileInputs&)> prepare;  // the host's arguments
        int exit;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"an image of another device, discovery",
         [](HostileInputs& t) {
             t.YorvaImageForTheYimda();
             return t.Discover();
         },
         200, "is made for device 0x3A40, not for this adapter (device 0x3A30): it is not written"},
        {"an image of another device, full flash",
         [](HostileInputs& t) {
             t.YorvaImageForTheYimda();
             return std::vector<std::string>{"flash", "--image", t.Package("yorva-cut.bin"),
                                             "--pci", kYimda};
         },
         200, "is made for device 0x3A40, not for this adapter (device 0x3A30)"},
        {"an image of another device, update with a discovery file",
         [&](HostileInputs& t) {
             t.YorvaImageForTheYimda();
             return std::vector<std::string>{"flash-with-file", "--discovery", discovery,
                                             "--package", t.package_};
         },
         200, "is made for device 0x3A40, not for this adapter (device 0x3A30)"},
        {"a text EEPROM image cut inside its last word",
         [](HostileInputs& t) {
             std::string text = testsupport::ReadFile(t.Package(kEepromImage));
             while (!text.empty() && text.back() == '\n') text.pop_back();
             text.resize(text.size() - 2);  // "FFFF" becomes "FF"
             EXPECT_TRUE(testsupport::WriteFile(t.Package(kEepromImage), text));
             return t.Discover();
         },
         200, "ends inside a word ('FF' after 1023 whole words): the file is cut short"},
        {"a text EEPROM image whose last word is cut short before its line end",
         [](HostileInputs& t) {
             std::string text = testsupport::ReadFile(t.Package(kEepromImage));
             while (!text.empty() && text.back() == '\n') text.pop_back();
             text.resize(text.size() - 2);  // "FFFF" becomes "FF", the line end stays
             EXPECT_TRUE(testsupport::WriteFile(t.Package(kEepromImage), text + "\n"));
             return t.Discover();
         },
         200, "holds a word that is not whole ('FF' after 1023 whole words"},
        {"a text EEPROM image followed by 2 GiB of NUL bytes",
         [](HostileInputs& t) {
             std::error_code ec;
             fs::resize_file(t.Package(kEepromImage), 2ull << 30, ec);
             EXPECT_FALSE(ec) << ec.message();
             return t.Discover();
         },
         200, "is longer than any text image of the adapter's EEPROM (1024 words) can be"},
        {"an empty text EEPROM image",
         [](HostileInputs& t) {
             EXPECT_TRUE(testsupport::WriteFile(t.Package(kEepromImage), "; no words\n"));
             return t.Discover();
         },
         6, "RSL_ERROR:   Cannot determine ETrackId value."},
        {"a text EEPROM image of twice the EEPROM's words",
         [](HostileInputs& t) {
             const std::string text = testsupport::ReadFile(t.Package(kEepromImage));
             EXPECT_TRUE(testsupport::WriteFile(t.Package(kEepromImage), text + text));
             return t.Discover();
         },
         200, "holds more words than the adapter's EEPROM (1024 words)"},
        {"a sparse NVM image of 2 GiB",
         [](HostileInputs& t) {
             std::error_code ec;
             fs::resize_file(t.Package(kYimdaImage), 2ull << 30, ec);
             EXPECT_FALSE(ec) << ec.message();
             return t.Discover();
         },
         200, "is longer (2147483648 bytes) than the adapter's NVM (2097152 bytes)"},
        {"a sparse option-ROM file of 2 GiB",
         [](HostileInputs& t) {
             t.Configure(std::string("NVM IMAGE: ") + kYimdaImage,
                         std::string("NVM IMAGE: ") + kYimdaImage + "\n    OROM IMAGE: boot.flb");
             EXPECT_TRUE(testsupport::WriteFile(t.Package("boot.flb"), "FLB3"));
             std::error_code ec;
             fs::resize_file(t.Package("boot.flb"), 2ull << 30, ec);
             EXPECT_FALSE(ec) << ec.message();
             return t.Discover();
         },
         200, "boot.flb] is longer (2147483648 bytes) than the adapter's flash and PHY NVM"},
        {"an option-ROM file that is no FLB file",
         [](HostileInputs& t) {
             t.Configure(
                 std::string("NVM IMAGE: ") + kYimdaImage,
                 std::string("NVM IMAGE: ") + kYimdaImage + "\n    OROM IMAGE: " + kYorvaImage);
             return t.Discover();
         },
         200,
         std::string("RSL_ERROR:   OROM image file [") + "%PACKAGE%/" + kYorvaImage +
             "] is not an FLB file"},
        {"a configuration with a NUL byte in a value",
         [](HostileInputs& t) {
             t.Configure("EEPID: 80002B3C", std::string("EEPID: 8000\0"
                                                        "2B3C",
                                                        16));
             return t.Discover();
         },
         6, "RSL_ERROR:   Read config file error. Line 44 holds a NUL byte"},
        {"an NVM image whose modules are cut off",
         [](HostileInputs& t) {
             std::error_code ec;
             fs::resize_file(t.Package(kYimdaImage), kYimdaFlash / 2, ec);
             EXPECT_FALSE(ec) << ec.message();
             return t.Discover();
         },
         200, "is not whole in it"},
        {"a package image that is a FIFO",
         [](HostileInputs& t) {
             fs::remove(t.Package(kEepromImage));
             EXPECT_EQ(::mkfifo(t.Package(kEepromImage).c_str(), 0600), 0) << errno;
             return t.Discover();
         },
         6, "is not a regular file"},
        {"a text EEPROM image that never ends",
         [](HostileInputs& t) {
             fs::remove(t.Package(kEepromImage));
             fs::create_symlink("/dev/zero", t.Package(kEepromImage));
             return t.Discover();
         },
         6, "is not a regular file"},
        {"a log that is a FIFO",
         [](HostileInputs& t) {
             const std::string log = t.machine_.RunFile("log.fifo");
             EXPECT_EQ(::mkfifo(log.c_str(), 0600), 0) << errno;
             std::vector<std::string> args = {"--log", log};
             for (const std::string& a : t.Discover()) args.push_back(a);
             return args;
         },
         6, "log.fifo could not be opened (not a regular file); nothing was run"},
        {"a package script that never ends",
         [](HostileInputs& t) {
             t.Setting("batch_time_limit_ms", 300);
             EXPECT_TRUE(testsupport::WriteFile(
                 t.Package("romsmith.bat"),
                 "echo $$ > '" + t.machine_.RunFile("script.pid") + "'\nsleep 1000\n"));
             return t.Discover();
         },
         3, "did not end within 1 s and was stopped"},
        {"a description nested a hundred thousand levels deep",
         [](HostileInputs& t) {
             nlohmann::json description = nlohmann::json::parse(t.machineJson_, nullptr, false);
             description["functions"][1]["params"]["deep"] = 0;
             const std::string deep = std::string(100000, '[') + std::string(100000, ']');
             EXPECT_TRUE(testsupport::WriteFile(
                 t.machine_.RootFile("machine.json"),
                 Replaced(description.dump(), "\"deep\":0", "\"deep\":" + deep)));
             return t.Discover();
         },
         64, "has a damaged machine.json: it is not a JSON object, or nests deeper than 64 levels"},
        {"an NVM file that is a link out of the machine",
         [](HostileInputs& t) {
             const std::string file = t.eeprom_;
             const std::string away = t.machine_.RunFile("away.bin");
             fs::copy_file(file, away);
             fs::remove(file);
             fs::create_symlink(away, file);
             return t.Discover();
         },
         65, "leads out of the machine's directory"},
        {"a Windows path that climbs above its drive",
         [&](HostileInputs& t) {
             // As many ".." as the root is deep, and more: C:\..\ is C:\, so the path stays on
             // the machine's drive, where its directory is made for it.
             std::string climb = "C:";
             for (int i = 0; i < 8; ++i) climb += "\\..";
             std::string rest = fs::path(outside).relative_path().string();
             fs::create_directories(fs::path(t.machine_.RootFile("C/" + rest)).parent_path());
             for (char& c : rest)
                 if (c == '/') c = '\\';
             return std::vector<std::string>{"discover", "--package", t.package_, "--out",
                                             climb + "\\" + rest};
         },
         0, "oem_do_discovery_with_files: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        const std::vector<std::string> args = c.prepare(*this);
        const auto start = std::chrono::steady_clock::now();
        e2e::Output run = e2e::RunHost(machine_, args);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kQuick);
        // No refused file is read whole: the largest of the runs so far stays small.
        struct rusage usage {};
        ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
        EXPECT_LT(usage.ru_maxrss, kMostKilobytes) << "a run took " << usage.ru_maxrss << " KiB";
        EXPECT_EQ(run.exitCode, c.exit) << run.text;
        EXPECT_TRUE(e2e::Contains(run.text, Replaced(c.says, "%PACKAGE%", package_))) << run.text;
        EXPECT_EQ(Nvm(), before_) << "a refused input changed an adapter";
    }
    // The script was stopped with everything it started.
    const std::string pid = testsupport::ReadFile(machine_.RunFile("script.pid"));
    ASSERT_FALSE(pid.empty());
    EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "the package script still runs";
    // The climbing path wrote on the machine's drive, not beside the machine.
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(machine_.RootFile("C/" + fs::path(outside).relative_path().string())));
}

// Files no command line names, which the programs open themselves: the driver's INF in the
// program's directory, the root's state files. A FIFO among them is never opened to be read (a
// FIFO without a writer would hold the open for ever): the driver's INF is taken as the
// driver-store tool taking no package, and a state file that is no regular file stops the host
// with its name before anything runs.
TEST_F(HostileInputs, FilesTheProgramsOpenThemselvesAreTakenOnlyAsRegularFiles) {
    const struct {
        const char* what;
        std::string file;  // replaced by a FIFO for the case
        int exit;
        std::string says;
    } cases[] = {
        {"the driver's INF in the program's directory", machine_.RunFile("kzdw32.inf"), 0,
         "oem_do_discovery_with_files: 0"},
        {"settings.json", machine_.RootFile("settings.json"), 64,
         machine_.RootFile("settings.json") + " is not a regular file"},
        {"services.json", machine_.RootFile("services.json"), 64,
         machine_.RootFile("services.json") + " is not a regular file"},
        {"registry.json", machine_.RootFile("registry.json"), 64,
         machine_.RootFile("registry.json") + " is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        const std::string kept = testsupport::ReadFile(c.file);
        fs::remove(c.file);
        ASSERT_EQ(::mkfifo(c.file.c_str(), 0600), 0) << errno;
        const auto start = std::chrono::steady_clock::now();
        e2e::Output run = e2e::RunHost(machine_, Discover());
        EXPECT_LT(std::chrono::steady_clock::now() - start, kQuick);
        EXPECT_EQ(run.exitCode, c.exit) << run.text;
        EXPECT_TRUE(e2e::Contains(run.text, c.says)) << run.text;
        EXPECT_EQ(Nvm(), before_);
        fs::remove(c.file);
        if (!kept.empty()) {
            ASSERT_TRUE(testsupport::WriteFile(c.file, kept));
        }
    }
}

// A state file of the root that does not read as the platform writes it (cut short, not an
// object) is refused with its name before anything runs, by the update program and the repair
// programs alike; it is never replaced by defaults, which would grant more than it did (a
// settings file cut inside '"administrator": false' would otherwise run as an administrator).
TEST_F(HostileInputs, DamagedStateFilesAreRefusedWithTheirName) {
    const struct {
        const char* file;
        std::string text;
    } cases[] = {
        {"settings.json", "{\"administrator\": false"},
        {"registry.json", "{\"format\": 1, \"hives\": {"},
        {"services.json", "[]"},
        {"driverstore.json", "{\"next\": 1, \"packages\": [\"oem0.inf\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Fresh();
        const std::string path = machine_.RootFile(c.file);
        const std::string kept = testsupport::ReadFile(path);
        ASSERT_TRUE(testsupport::WriteFile(path, c.text));
        const std::string says = path + " is damaged";
        e2e::Output run = e2e::RunHost(machine_, Discover());
        EXPECT_EQ(run.exitCode, 64) << run.text;
        EXPECT_TRUE(e2e::Contains(run.err, says)) << run.text;
        EXPECT_FALSE(fs::exists(machine_.RunFile("discovery.xml")));
        run = e2e::RunProgram(machine_, testsupport::BuildDir() + "/bin/flipvpd",
                              {"--root", machine_.root()});
        EXPECT_EQ(run.exitCode, 64) << run.text;
        EXPECT_TRUE(e2e::Contains(run.err, says)) << run.text;
        EXPECT_EQ(testsupport::ReadFile(path), c.text) << "the damaged file was replaced";
        EXPECT_EQ(Nvm(), before_);
        if (kept.empty()) {
            fs::remove(path);
        } else {
            ASSERT_TRUE(testsupport::WriteFile(path, kept));
        }
    }
}

TEST_F(HostileInputs, InstallerPackageXmlThatDoesNotLoadOrExpandsWithoutEnd) {
    // The package definition of the example installer package spoilt: cut short, a text node of
    // 4 MiB (read in linear time: it loads), entities nested to a billion laughs (refused as
    // malformed). parador-host answers at once and, in the sanitizer build, with nothing leaked
    // (a leak changes its exit status).
    const std::string good =
        testsupport::ReadFile(testsupport::BuildDir() + "/examples/installer/qzexample.xml");
    ASSERT_FALSE(good.empty());
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE qtz_package [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<qtz_package><name>&l9;</name></qtz_package>\n";
    const std::string big = Replaced(
        good, "</qtz_package>", "<notes>" + std::string(4u << 20, 'x') + "</notes></qtz_package>");
    const struct {
        const char* what;
        std::string xml;
        bool loads;
    } cases[] = {
        {"cut short", good.substr(0, good.size() / 2), false},
        {"a text node of 4 MiB", big, true},
        {"a billion laughs", laughs, false},
    };
    const std::string dir = machine_.RunFile("installer");
    fs::copy(testsupport::BuildDir() + "/examples/installer", dir, fs::copy_options::recursive);
    auto property = [&] {
        const auto start = std::chrono::steady_clock::now();
        e2e::Output run = e2e::RunProgram(
            machine_, testsupport::BuildDir() + "/bin/parador-host",
            {"--root", machine_.root(), "--cwd", dir, "--property", "1", "--", "setup.exe"});
        EXPECT_LT(std::chrono::steady_clock::now() - start, kQuick);
        return run;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::WriteFile(dir + "/qzexample.xml", c.xml));
        e2e::Output run = property();
        // A definition that does not load fails the property with the component's reason.
        EXPECT_EQ(run.exitCode, c.loads ? 0 : 1) << run.text;
        EXPECT_TRUE(e2e::Contains(run.out, c.loads ? "GetProperty(1): 1" : "GetProperty(1): 0"))
            << run.text;
        EXPECT_EQ(e2e::Contains(run.err, "Package definition qzexample.xml cannot be used"),
                  !c.loads)
            << run.text;
    }
    // A FIFO in the definition's place is never opened to be read.
    fs::remove(dir + "/qzexample.xml");
    ASSERT_EQ(::mkfifo((dir + "/qzexample.xml").c_str(), 0600), 0) << errno;
    e2e::Output run = property();
    EXPECT_EQ(run.exitCode, 1) << run.text;
    EXPECT_TRUE(e2e::Contains(run.err,
                              "Package definition qzexample.xml cannot be used: it "
                              "cannot be opened (it must be a regular file)"))
        << run.text;
    EXPECT_EQ(Nvm(), before_);
}

}  // namespace

// One failure, one exit, whatever its cause: a log the library cannot open ends the run with
// oem_get_debug_info's answer (6) and an output file that cannot be written with the host's
// refusal (64), both before any adapter is read; each kind of bad image ends with the result its
// pass gives it: 6 for a file that does not open, 200 for one that opens and is no good image.
TEST_F(HostileInputs, EachKindOfFailureEndsWithItsOneExit) {
    Fresh();
    const std::string fifo = machine_.RunFile("fifo"), directory = machine_.RunFile("dir");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << errno;
    fs::create_directories(directory);
    // A file no one may write, root included: a read-only attribute of the kernel.
    const std::string locked = "/sys/kernel/notes";
    const bool lockedHolds = fs::is_regular_file(locked) && [&] {
        std::FILE* probe = std::fopen(locked.c_str(), "a");
        if (probe != nullptr) std::fclose(probe);
        return probe == nullptr;
    }();
    const std::string missing = machine_.RunFile("no-such-directory/file");
    const struct {
        const char* what;
        std::string file;
    } kUnusable[] = {{"a missing directory", missing},
                     {"a FIFO", fifo},
                     {"/dev/full", "/dev/full"},
                     {"a directory", directory},
                     {"no permission", locked}};
    const std::string discovery = machine_.RunFile("discovery.xml");
    for (const auto& u : kUnusable) {
        SCOPED_TRACE(u.what);
        if (u.file == locked && !lockedHolds) continue;
        const auto start = std::chrono::steady_clock::now();
        e2e::Output log = e2e::RunHost(
            machine_, {"--log", u.file, "discover", "--package", package_, "--out", discovery});
        EXPECT_EQ(log.exitCode, 6) << log.text;
        EXPECT_TRUE(e2e::Contains(log.err, "the log file " + u.file + " could not be opened ("))
            << log.err;
        EXPECT_FALSE(e2e::Contains(log.text, "oem_do_discovery_with_files")) << log.text;
        e2e::Output out =
            e2e::RunHost(machine_, {"discover", "--package", package_, "--out", u.file});
        EXPECT_EQ(out.exitCode, 64) << out.text;
        EXPECT_TRUE(e2e::Contains(out.err, "romsmith: --out " + u.file + ": ")) << out.err;
        EXPECT_FALSE(e2e::Contains(out.text, "oem_do_discovery_with_files")) << out.text;
        // Refused before the pass: no adapter was inventoried.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    EXPECT_FALSE(fs::exists(discovery));

    const std::string yimda = std::string("NVM IMAGE: ") + kYimdaImage;
    const struct {
        const char* what;
        std::string line;  // the Yimda's NVM IMAGE line becomes this
        std::function<void(HostileInputs&)> prepare;
        int exit;
        const char* says;
    } kImages[] = {
        {"missing", "NVM IMAGE: missing.bin", nullptr, 6, "Can't open NVM image file ["},
        {"unreadable (a directory)", "NVM IMAGE: dir",
         [](HostileInputs& t) { fs::create_directories(t.Package("dir")); }, 6,
         "dir' is not a regular file"},
        {"too long", yimda,
         [](HostileInputs& t) { fs::resize_file(t.Package(kYimdaImage), 3u << 20); }, 200,
         "is longer (3145728 bytes) than the adapter's NVM"},
        {"wrong format", yimda + "\n    OROM IMAGE: " + kYorvaImage, nullptr, 200,
         "is not an FLB file"},
        {"no image for the adapter in an FLB file", "NVM IMAGE: nvm.flb",
         [](HostileInputs& t) {
             EXPECT_TRUE(
                 testsupport::WriteFile(t.Package("nvm.flb"), "FLB3" + std::string(300, 0)));
         },
         200, "FLB file doesn't contain NVM image for specified device."},
        {"bad checksum", yimda + "\n    NVM HASH: " + std::string(64, '0'), nullptr, 200,
         "SHA hashes don't match for NVM image."},
    };
    for (const auto& c : kImages) {
        SCOPED_TRACE(c.what);
        Fresh();
        Configure(yimda, c.line);
        if (c.prepare) c.prepare(*this);
        e2e::Output run = e2e::RunHost(machine_, Discover());
        EXPECT_EQ(run.exitCode, c.exit) << run.text;
        EXPECT_TRUE(e2e::Contains(run.err, c.says)) << run.err;
        EXPECT_EQ(Nvm(), before_) << "a refused image changed an adapter";
    }
}
