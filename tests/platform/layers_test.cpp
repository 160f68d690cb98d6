// The platform layer's folders include downward only: the base (state root, files, JSON) below
// everything, the driver-store tool, the simulated machine with its device models, the kernel
// driver stand-in that answers from it, and the Windows services on top. Neither the platform
// layer nor the console library includes the chip code: the device models keep their own ids
// and MAC types, so the simulated hardware does not take them from the code it tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kLayers = {"base", "driverstore", "sim", "driver", "win"};

int LayerOf(const std::string& folder) {
    const auto it = std::find(kLayers.begin(), kLayers.end(), folder);
    return it == kLayers.end() ? -1 : static_cast<int>(it - kLayers.begin());
}

TEST(PlatformLayers, EveryFolderIncludesOnlyTheFoldersBelowIt) {
    const fs::path platform = fs::path(testsupport::SourceDir()) / "platform";
    ASSERT_TRUE(fs::is_directory(platform)) << platform;
    for (const fs::directory_entry& e : fs::directory_iterator(platform)) {
        if (e.is_directory()) {
            EXPECT_GE(LayerOf(e.path().filename().string()), 0)
                << e.path() << " is a folder of no layer";
        }
    }
    const std::regex include(R"(^\s*#\s*include\s*"platform/([A-Za-z0-9_]+)/)");
    std::vector<std::string> upward;
    size_t files = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(platform)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        ++files;
        const fs::path relative = fs::relative(e.path(), platform);
        const int own = LayerOf(relative.begin()->string());
        std::ifstream in(e.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (std::regex_search(line, m, include) && LayerOf(m[1].str()) > own)
                upward.push_back("platform/" + relative.string() + ":" + std::to_string(number) +
                                 ": " + line);
        }
    }
    EXPECT_GT(files, 100u);
    for (const std::string& u : upward) ADD_FAILURE() << "an include upward: " << u;
}

TEST(PlatformLayers, NeitherThePlatformNorTheConsoleLibraryIncludesTheChipCode) {
    const std::regex include(R"(^\s*#\s*include\s*[<"]chipcode/)");
    std::vector<std::string> found;
    size_t files = 0;
    for (const char* top : {"platform", "olm"}) {
        const fs::path root = fs::path(testsupport::SourceDir()) / top;
        ASSERT_TRUE(fs::is_directory(root)) << root;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            ++files;
            std::ifstream in(e.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number)
                if (std::regex_search(line, include))
                    found.push_back(std::string(top) + "/" + fs::relative(e.path(), root).string() +
                                    ":" + std::to_string(number) + ": " + line);
        }
    }
    EXPECT_GT(files, 150u);
    for (const std::string& f : found) ADD_FAILURE() << "an include of the chip code: " << f;
}

}  // namespace
