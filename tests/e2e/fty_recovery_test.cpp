// The 40 GbE adapter whose NVM has no valid Shadow RAM bank, recovered from the example package
// by the romsmith host: discovery offers the package's image to an adapter of no version, the
// update writes the whole image (the adapter's own data cannot be read, so the image's factory
// values stay), the next start finds the image's version; a power cut during that write leaves
// an adapter the next update recovers again. And a package image made for a Shadow RAM of
// another size is refused before anything of it is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/nvm_roads.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kBank = 0x10000;
constexpr const char* kPackageImage = "z40_q2_0x80002a8c.bin";

class FtyWithoutValidBank : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        nlohmann::json machine = nlohmann::json::parse(
            testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
        for (const auto& f : machine["functions"])
            if (f.value("model", "") == "fty-40g")
                flash_ = machine_.RootFile(f["memories"]["flash"]["file"]);
        ASSERT_FALSE(flash_.empty()) << "the example machine has no 40 GbE adapter";
        good_ = testsupport::ReadFile(flash_);
        package_ = e2e::ExamplePackage();
    }

    // Its valid bank's control word no longer valid: bits 7:6 = 11.
    static std::string Damaged(std::string flash) {
        flash[0] = static_cast<char>(flash[0] | 0xC0);
        flash[kBank] = static_cast<char>(flash[kBank] | 0xC0);
        return flash;
    }
    bool SetFlash(const std::string& bytes) const { return testsupport::WriteFile(flash_, bytes); }
    std::string Flash() const { return testsupport::ReadFile(flash_); }
    std::string PackageImage() const {
        return testsupport::ReadFile(package_ + "/" + kPackageImage);
    }
    void Faults(const std::vector<std::string>& faults) const {
        nlohmann::json machine = nlohmann::json::parse(
            testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
        for (auto& f : machine["functions"])
            if (f.value("model", "") == "fty-40g") f["faults"] = faults;
        ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile("machine.json"), machine.dump(2)));
    }
    e2e::Output Run(std::vector<std::string> args) {
        log_ = machine_.RunFile("romsmith" + std::to_string(++runs_) + ".log");
        args.insert(args.begin(), {"--log", log_});
        return e2e::RunHost(machine_, args);
    }
    std::string Discover() {
        e2e::Output run = Run({"discover", "--package", package_, "--out", Discovery()});
        EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
        return testsupport::ReadFile(Discovery());
    }
    e2e::Output Update() {
        return Run({"flash-with-file", "--discovery", Discovery(), "--package", package_});
    }
    std::string Discovery() const { return machine_.RunFile("discovery.xml"); }
    std::string LogText() const { return testsupport::ReadFile(log_); }

    e2e::Machine machine_{e2e::Machine::kFamilies, "fty-"};
    std::string flash_, good_, package_, log_;
    int runs_ = 0;
};

TEST_F(FtyWithoutValidBank, IsRecoveredFromThePackageImage) {
    const struct {
        const char* name;
        std::string flash;
    } kCases[] = {
        {"the valid bank's control word damaged", Damaged(good_)},
        {"an erased flash", std::string(good_.size(), '\xFF')},
    };
    for (const auto& c : kCases) {
        ASSERT_TRUE(SetFlash(c.flash));
        const std::string discovery = Discover();
        EXPECT_TRUE(e2e::Contains(discovery, "<active_version value=\"0.0.00000000\"/>"))
            << c.name << "\n"
            << discovery;
        EXPECT_TRUE(e2e::Contains(discovery, "<action value=\"upgrade\"/>")) << c.name;
        EXPECT_TRUE(e2e::Contains(LogText(),
                                  "RSL_WARNING: The adapter's NVM has no valid Shadow "
                                  "RAM bank"))
            << LogText();
        e2e::Output run = Update();
        EXPECT_EQ(run.exitCode, 1) << c.name << "\n" << run.text << LogText();
        // Nothing of the adapter could be read: the image goes in as the package has it.
        EXPECT_EQ(e2e::FirstDifference(Flash(), PackageImage()), -1) << c.name;
        // Started again, the adapter runs the image: the package's version, nothing to do.
        EXPECT_TRUE(e2e::Contains(Discover(), "<active_version value=\"0.0.80002A8C\"/>"))
            << c.name;
        run = Update();
        EXPECT_EQ(run.exitCode, 2) << c.name << "\n" << run.text << LogText();
    }
}

TEST_F(FtyWithoutValidBank, APowerCutDuringItsRecoveryLeavesOneTheNextUpdateRecovers) {
    // Cuts after the erase, early in the image and late in it (the flash's program operations).
    for (int cut : {1, 1000, 2000000}) {
        ASSERT_TRUE(SetFlash(Damaged(good_)));
        Discover();
        Faults({"flash.power-cut=" + std::to_string(cut)});
        e2e::Output run = Update();
        EXPECT_EQ(run.exitCode, 7) << "cut " << cut << "\n" << run.text << LogText();
        Faults({});
        Discover();
        run = Update();
        EXPECT_EQ(run.exitCode, 1) << "cut " << cut << "\n" << run.text << LogText();
        EXPECT_EQ(e2e::FirstDifference(Flash(), PackageImage()), -1) << "cut " << cut;
    }
}

TEST_F(FtyWithoutValidBank, AnImageForAnotherShadowRamSizeIsRefusedBeforeAnythingIsWritten) {
    // The package's version, made for a Shadow RAM of 16384 words (the adapter's has 32768).
    package_ = machine_.RunFile("small-package");
    fs::create_directories(package_);
    fs::copy(e2e::ExamplePackage(), package_, fs::copy_options::recursive);
    e2e::Output made =
        e2e::RunProgram(machine_, testsupport::BuildDir() + "/bin/simctl",
                        {"image", "fty-40g", "flash", package_ + "/" + kPackageImage, "--params",
                         "{\"etrack\": 2147494540, \"nvm_version\": 1120, \"sr_size_code\": 5}"});
    ASSERT_EQ(made.exitCode, 0) << made.text;
    for (const std::string& flash : {good_, Damaged(good_)}) {
        ASSERT_TRUE(SetFlash(flash));
        Discover();
        e2e::Output run = Update();
        EXPECT_NE(run.exitCode, 0) << run.text << LogText();
        EXPECT_NE(run.exitCode, 1) << run.text << LogText();
        EXPECT_TRUE(e2e::Contains(LogText(), "the image is for another Shadow RAM size"))
            << LogText();
        EXPECT_TRUE(e2e::Contains(LogText(), "Incorrect image")) << LogText();
        EXPECT_EQ(e2e::FirstDifference(Flash(), flash), -1) << "the refused image was written";
    }
}

}  // namespace
