// Image-file kinds, the component package file of the current directory and path splitting.
#include "rsl/rsl_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace {

TEST(ImageFileType, TheFirstBytesDecide) {
    testsupport::TempDir dir;
    const struct {
        const char* name;
        std::string content;
        uint32_t kind;
    } kCases[] = {
        {"comment first", "; EEPROM image\n0102\n", RSL_FILE_TYPE_EEP},
        {"four-digit words", "0102 0304 0506\n", RSL_FILE_TYPE_EEP},
        {"line end at 40", std::string(40, 'A') + "\n", RSL_FILE_TYPE_EEP},
        {"FLB", "FLB\x01\x02", RSL_FILE_TYPE_FLB},
        {"binary", std::string(100, '\xFF'), RSL_FILE_TYPE_BIN},
        {"empty", "", RSL_FILE_TYPE_BIN},
    };
    for (const auto& c : kCases) {
        std::string path = dir.file("image");
        ASSERT_TRUE(testsupport::WriteFile(path, c.content));
        EXPECT_EQ(RslGetImageFileType(path.c_str()), c.kind) << c.name;
    }
    EXPECT_EQ(RslGetImageFileType(dir.file("missing").c_str()), RSL_FILE_TYPE_NONE);
}

TEST(PathHelpers, SplitAtTheLastSeparatorOfEitherKind) {
    EXPECT_STREQ(RslGetFileNameFromPath("C:\\pkg\\nvm.bin"), "nvm.bin");
    EXPECT_STREQ(RslGetFileNameFromPath("/home/u/pkg/nvm.bin"), "nvm.bin");
    EXPECT_STREQ(RslGetFileNameFromPath("nvm.bin"), "nvm.bin");
    char dir[16];
    ASSERT_EQ(RslGetDirectoryFromPath("C:\\pkg\\nvm.bin", dir, sizeof(dir)), 0u);
    EXPECT_STREQ(dir, "C:\\pkg\\");
    ASSERT_EQ(RslGetDirectoryFromPath("nvm.bin", dir, sizeof(dir)), 0u);
    EXPECT_STREQ(dir, "");
    EXPECT_EQ(RslGetDirectoryFromPath("/a/b/c/d/e/f/g/x", dir, 15), 101u);
    EXPECT_EQ(RslGetDirectoryFromPath("/a/b/c/d/e/f/g/x", dir, 16), 0u);
}

TEST(ComponentPackageFile, TheFirstNameOfThePattern) {
    testsupport::TempDir dir;
    fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    char name[64];
    EXPECT_EQ(RslFindComponentPackageFile("QZ??????.xml", name, sizeof(name)), 104u);
    testsupport::WriteFile(dir.file("QZ1234567.xml"), "");  // one character too many
    testsupport::WriteFile(dir.file("QA123456.xml"), "");
    EXPECT_EQ(RslFindComponentPackageFile("QZ??????.xml", name, sizeof(name)), 104u);
    testsupport::WriteFile(dir.file("QZ123456.xml"), "");
    EXPECT_EQ(RslFindComponentPackageFile("QZ??????.xml", name, sizeof(name)), 0u);
    EXPECT_STREQ(name, "QZ123456.xml");
    fs::current_path(saved);
}

}  // namespace
