// The 40 GbE adapter whose NVM has no valid Shadow RAM bank, recovered from the example package
// by the romsmith host: discovery offers the package's image to an adapter of no version, the
// update writes the whole image (the adapter's own data cannot be read, so the image's factory
// values stay), the next start finds the image's version; a power cut during that write leaves
// an adapter the next update recovers again. And a package image made for a Shadow RAM of
// another size is refused before anything of it is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/nvm_roads.h"

namespace fs = std::filesystem;

namespace {

// The recovery writes the whole 8 MiB flash a byte at a time through the flash's write
// registers: minutes under the sanitizers, so those runs check the refusal alone, which walks
// the recovery's road up to its write.
constexpr bool kWholeWrites = !e2e::kSanitizedBuild;

constexpr uint32_t kBank = 0x10000;
constexpr const char* kPackageImage = "z40_q2_0x80002a8c.bin";

class FtyWithoutValidBank : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(road_.ok()) << road_.error();
        good_ = road_.Memory();
    }

    // Its valid bank's control word no longer valid: bits 7:6 = 11.
    static std::string Damaged(std::string flash) {
        flash[0] = static_cast<char>(flash[0] | 0xC0);
        flash[kBank] = static_cast<char>(flash[kBank] | 0xC0);
        return flash;
    }
    std::string PackageImage() const {
        return testsupport::ReadFile(road_.Package() + "/" + kPackageImage);
    }
    std::string Discover() {
        std::string why;
        EXPECT_TRUE(road_.Discover(&why)) << why;
        return testsupport::ReadFile(road_.Discovery());
    }

    e2e::RoadMachine road_{e2e::FindRoad("forty-gig-flash")};
    std::string good_;
};

TEST_F(FtyWithoutValidBank, IsRecoveredFromThePackageImage) {
    if (!kWholeWrites) GTEST_SKIP() << "run in the plain build only";
    const struct {
        const char* name;
        std::string flash;
    } kCases[] = {
        {"the valid bank's control word damaged", Damaged(good_)},
        {"an erased flash", std::string(good_.size(), '\xFF')},
    };
    for (const auto& c : kCases) {
        ASSERT_TRUE(road_.SetMemory(c.flash));
        const std::string discovery = Discover();
        EXPECT_TRUE(e2e::Contains(discovery, "<active_version value=\"0.0.00000000\"/>"))
            << c.name << "\n"
            << discovery;
        EXPECT_TRUE(e2e::Contains(discovery, "<action value=\"upgrade\"/>")) << c.name;
        EXPECT_TRUE(e2e::Contains(road_.LogText(),
                                  "RSL_WARNING: The adapter's NVM has no valid Shadow RAM bank"))
            << road_.LogText();
        e2e::Output run = road_.Update();
        EXPECT_EQ(run.exitCode, 1) << c.name << "\n" << run.text << road_.LogText();
        // Nothing of the adapter could be read: the image goes in as the package has it.
        EXPECT_EQ(e2e::FirstDifference(road_.Memory(), PackageImage()), -1) << c.name;
        // Started again, the adapter runs the image: the package's version, which a discovery
        // offers to rewrite; carried out, the rewrite leaves the same image.
        const std::string again = Discover();
        EXPECT_TRUE(e2e::Contains(again, "<active_version value=\"0.0.80002A8C\"/>")) << c.name;
        EXPECT_TRUE(e2e::Contains(again, "<action value=\"rewrite\"/>")) << c.name;
        run = road_.Update();
        EXPECT_EQ(run.exitCode, 1) << c.name << "\n" << run.text << road_.LogText();
        EXPECT_TRUE(e2e::Contains(Discover(), "<active_version value=\"0.0.80002A8C\"/>"))
            << c.name;
    }
}

// Cuts after the erase, early in the image and late in it (the flash's program operations), one
// test each so that ctest runs them side by side.
class FtyRecoveryCut : public FtyWithoutValidBank, public ::testing::WithParamInterface<int> {};

TEST_P(FtyRecoveryCut, APowerCutDuringItsRecoveryLeavesOneTheNextUpdateRecovers) {
    if (!kWholeWrites) GTEST_SKIP() << "run in the plain build only";
    const int cut = GetParam();
    ASSERT_TRUE(road_.SetMemory(Damaged(good_)));
    Discover();
    ASSERT_TRUE(road_.SetFaults({"flash.power-cut=" + std::to_string(cut)}));
    e2e::Output run = road_.Update();
    EXPECT_EQ(run.exitCode, 7) << "cut " << cut << "\n" << run.text << road_.LogText();
    ASSERT_TRUE(road_.SetFaults({}));
    Discover();
    run = road_.Update();
    EXPECT_EQ(run.exitCode, 1) << "cut " << cut << "\n" << run.text << road_.LogText();
    EXPECT_EQ(e2e::FirstDifference(road_.Memory(), PackageImage()), -1) << "cut " << cut;
}

INSTANTIATE_TEST_SUITE_P(Cuts, FtyRecoveryCut, ::testing::Values(1, 1000, 2000000),
                         [](const auto& info) { return "after_" + std::to_string(info.param); });

TEST_F(FtyWithoutValidBank, AnImageForAnotherShadowRamSizeIsRefusedBeforeAnythingIsWritten) {
    // The package's version, made for a Shadow RAM of 16384 words (the adapter's has 32768).
    const e2e::Machine& machine = road_.machine();
    const std::string package = machine.RunFile("small-package");
    fs::create_directories(package);
    fs::copy(road_.Package(), package, fs::copy_options::recursive);
    e2e::Output made =
        e2e::RunProgram(machine, testsupport::BuildDir() + "/bin/simctl",
                        {"image", "fty-40g", "flash", package + "/" + kPackageImage, "--params",
                         "{\"etrack\": 2147494540, \"nvm_version\": 1120, \"sr_size_code\": 5}"});
    ASSERT_EQ(made.exitCode, 0) << made.text;
    const std::string discovery = machine.RunFile("small.xml"), log = machine.RunFile("small.log");
    for (const std::string& flash : {good_, Damaged(good_)}) {
        ASSERT_TRUE(road_.SetMemory(flash));
        ASSERT_EQ(
            e2e::RunHost(machine, {"discover", "--package", package, "--out", discovery}).exitCode,
            0);
        e2e::Output run = e2e::RunHost(machine, {"--log", log, "flash-with-file", "--discovery",
                                                 discovery, "--package", package});
        EXPECT_NE(run.exitCode, 0) << run.text;
        EXPECT_NE(run.exitCode, 1) << run.text;
        EXPECT_TRUE(e2e::Contains(run.text, "the image is for another Shadow RAM size"))
            << run.text;
        EXPECT_TRUE(e2e::Contains(run.text, "Incorrect image")) << run.text;
        EXPECT_EQ(e2e::FirstDifference(road_.Memory(), flash), -1)
            << "the refused image was written";
    }
}

}  // namespace
