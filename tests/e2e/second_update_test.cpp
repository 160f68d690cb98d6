// Two updates in a row on every road, with two different images: the package's, then a second
// package whose image for the road's adapter is a newer one the model's image maker makes. After
// each update the whole memory is compared with the image it wrote: every word is the image's
// or, where the preservation rules say so, the device's own value from before the first update.
// The second image differs from the device and from the first image where faults hide: an
// EEPROM image at its last word and on both sides of page and sector boundaries of the unused
// area, a flash image in every module (other contents); on the roads whose modules take turns
// with a free area it is written into the area that held the first update's old module, which a
// write without its erase leaves damaged. Neither update may make a model see a rule of the
// hardware broken (the machine's record of violations stays empty).
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sim/roots.h"
#include "tests/e2e/nvm_roads.h"

namespace fs = std::filesystem;

namespace {

constexpr bool kSanitized = e2e::kSanitizedBuild;

// A text image of words, eight a line, as the update library reads EEPROM images.
std::string WordsText(const std::string& bytes) {
    std::string text = "; second image\n";
    char word[8];
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::snprintf(word, sizeof word, "%04X", uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
        text += word;
        text += (i / 2) % 8 == 7 ? "\n" : " ";
    }
    return text + "\n";
}

class TwoUpdates : public ::testing::TestWithParam<e2e::NvmRoad> {
  protected:
    void SetUp() override {
        if (road_.absent()) GTEST_SKIP() << road_.error();
        if (kSanitized && GetParam().slow) GTEST_SKIP() << "run in the plain build only";
        ASSERT_TRUE(road_.ok()) << road_.error();
        before_ = road_.Memory();
        road_.machine().ClearViolations();
    }

    // The package image of the road as the memory would hold it.
    std::string PackageImage(const std::string& package) const {
        return e2e::ImageBytes(GetParam().image,
                               testsupport::ReadFile(package + "/" + GetParam().image.file));
    }

    // The second package: the first's configuration with the second image's EEPID, and the
    // second image in place of the first. In an EEPROM image its unused words (erased in the
    // device and in the first image: no structure lives there) are changed at the end of the
    // memory and around page and sector boundaries.
    std::string SecondPackage(const std::string& first) {
        const e2e::ImageLayout& layout = GetParam().image;
        const std::string dir = road_.machine().RunFile("second-package");
        fs::create_directories(dir);
        std::string cfg = testsupport::ReadFile(first + "/zeboromsmith.cfg");
        const std::string from = std::string("EEPID: ") + layout.firstEepid;
        const size_t at = cfg.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            cfg.replace(at, from.size(), std::string("EEPID: ") + layout.secondEepid);
        EXPECT_TRUE(testsupport::WriteFile(dir + "/zeboromsmith.cfg", cfg));
        // The images; not what the first update kept there (the switch host's flash).
        for (const auto& entry : fs::directory_iterator(first))
            if (entry.is_regular_file() && entry.path().filename() != "zeboromsmith.cfg")
                fs::copy_file(entry.path(), dir + "/" + entry.path().filename().string());

        std::vector<uint8_t> made;
        std::string error;
        EXPECT_TRUE(sim::MakeExampleImage(GetParam().model, GetParam().memory,
                                          nlohmann::json::parse(layout.secondParams), &made,
                                          &error))
            << error;
        std::string image(made.begin(), made.end());
        const std::string firstImage = PackageImage(first);
        EXPECT_NE(image, firstImage) << "the second image is the first";
        changed_.clear();
        auto change = [&](uint64_t byte) {
            // Only bytes where the device, the first image and every structure agree (all
            // erased: no structure lives there).
            if (byte >= image.size() || byte < 2ull * layout.bank || byte >= before_.size() ||
                uint8_t(image[byte]) != 0xFF || uint8_t(before_[byte]) != 0xFF ||
                uint8_t(firstImage[byte]) != 0xFF)
                return;
            image[byte] = static_cast<char>(0x5A ^ (byte & 0x0F));
            changed_.push_back(byte);
        };
        // A flash update writes the image's modules and banks only; its second image differs
        // from the first in every module already.
        const uint64_t end = image.size();
        if (layout.words) {
            change(end - 1);
            change(end - 2);
            for (uint64_t boundary : {end / 2, end - 4096, end - 256, end / 2 + 4096})
                for (uint64_t byte : {boundary - 2, boundary - 1, boundary, boundary + 1})
                    change(byte);
        }
        EXPECT_TRUE(testsupport::WriteFile(dir + "/" + layout.file,
                                           layout.words ? WordsText(image) : image));
        return dir;
    }

    // An update with the package: the whole memory is its image with the device's own data of
    // before the first update, no model saw a rule broken, and a discovery afterwards finds the
    // image's version active.
    void UpdateAndCompare(const std::string& package, const char* eepid) {
        road_.UsePackage(package);
        std::string why;
        ASSERT_TRUE(road_.Discover(&why)) << why;
        const std::string was = road_.Memory();
        const e2e::Output run = road_.Update();
        ASSERT_EQ(run.exitCode, GetParam().completed) << run.text << road_.LogText();
        const std::string after = road_.Memory();
        EXPECT_EQ(e2e::ImageDifference(GetParam().image, PackageImage(package), was, after), "");
        EXPECT_EQ(road_.OwnDataChanged(before_, after), "");
        EXPECT_EQ(road_.machine().Violations(), "");
        ASSERT_TRUE(road_.Discover(&why)) << why;
        const std::string xml = testsupport::ReadFile(road_.Discovery());
        EXPECT_TRUE(
            e2e::Contains(xml, std::string("<active_version value=\"0.0.") + eepid + "\"/>"))
            << xml;
    }

    e2e::RoadMachine road_{GetParam()};
    std::string before_;
    std::vector<uint64_t> changed_;
};

TEST_P(TwoUpdates, EachLeavesItsWholeImageAndTheDevicesOwnData) {
    const std::string first = road_.Package();
    {
        SCOPED_TRACE("the first update");
        UpdateAndCompare(first, GetParam().image.firstEepid);
    }
    if (HasFatalFailure()) return;
    const std::string second = SecondPackage(first);
    SCOPED_TRACE("the second update");
    if (GetParam().image.words) {
        EXPECT_FALSE(changed_.empty()) << "no unused word of the memory was changed";
    }
    UpdateAndCompare(second, GetParam().image.secondEepid);
}

INSTANTIATE_TEST_SUITE_P(Roads, TwoUpdates, ::testing::ValuesIn(e2e::NvmRoads()),
                         [](const ::testing::TestParamInfo<e2e::NvmRoad>& info) {
                             return e2e::TestName(info.param);
                         });

}  // namespace
