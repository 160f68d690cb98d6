#include "platform/win/fileversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/files.h"
#include "tests/support/temp_root.h"

using namespace win;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSource = "C:\\pkg\\kzdw32.sys";
constexpr const char* kTarget = "C:\\Windows\\System32\\drivers\\kzdw32.sys";

class FileVersions : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_.file("C/pkg"));
        fs::create_directories(root_.file("C/Windows/System32/drivers"));
        ASSERT_TRUE(testsupport::WriteFile(root_.file("C/pkg/kzdw32.sys"), "driver"));
    }
    // The fixed file version of a file, or 0 with the last error.
    uint64_t Version(const char* path) {
        uint32_t size = GetFileVersionInfoSize(path, nullptr);
        if (size == 0) return 0;
        std::vector<uint8_t> block(size);
        if (!GetFileVersionInfo(path, 0, size, block.data())) return 0;
        FixedFileInfo* fixed = nullptr;
        uint32_t length = 0;
        if (!VerQueryValue(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length)) return 0;
        EXPECT_EQ(length, sizeof(FixedFileInfo));
        EXPECT_EQ(fixed->signature, VS_FFI_SIGNATURE);
        return uint64_t{fixed->fileVersionMS} << 32 | fixed->fileVersionLS;
    }
    testsupport::TempRoot root_;
};

}  // namespace

TEST_F(FileVersions, TheSideFileIsTheVersionResource) {
    FileVersionRecord record;
    record.fileVersion[0] = 1, record.fileVersion[1] = 3, record.fileVersion[2] = 2,
    record.fileVersion[3] = 7;
    record.strings = {{"CompanyName", "Korvash"}, {"InternalName", "kzd\xC3\xA9"}};
    ASSERT_TRUE(WriteFileVersionResource(kSource, record));
    EXPECT_EQ(Version(kSource), 0x0001000300020007ull);

    uint32_t size = GetFileVersionInfoSizeW(u"C:\\pkg\\KZDW32.SYS", nullptr);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(u"C:\\pkg\\kzdw32.sys", 0, size, block.data()));
    void* value = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(
        VerQueryValue(block.data(), "\\StringFileInfo\\040904B0\\CompanyName", &value, &length));
    EXPECT_STREQ(static_cast<char*>(value), "Korvash");
    EXPECT_EQ(length, 8u);
    ASSERT_TRUE(
        VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\InternalName", &value, &length));
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(value)), u"kzd\u00e9");
    EXPECT_EQ(length, 5u);
    ASSERT_TRUE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    EXPECT_EQ(static_cast<uint16_t*>(value)[0], 0x0409);
    EXPECT_FALSE(
        VerQueryValue(block.data(), "\\StringFileInfo\\040904B0\\ProductName", &value, &length));
    EXPECT_EQ(GetFileVersionInfoSize(kSource, nullptr), size) << "the same block either way";
}

TEST_F(FileVersions, CopyAndDeleteCarryTheResourceWithTheFile) {
    FileVersionRecord record;
    record.fileVersion[0] = 1, record.fileVersion[1] = 3;
    ASSERT_TRUE(WriteFileVersionResource(kSource, record));
    ASSERT_TRUE(CopyFile(kSource, kTarget, true));
    EXPECT_EQ(Version(kTarget), 0x0001000300000000ull);
    EXPECT_FALSE(CopyFile(kSource, kTarget, true));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    // A copy of a file without a resource leaves none behind at the target.
    ASSERT_TRUE(testsupport::WriteFile(root_.file("C/pkg/plain.sys"), "plain"));
    ASSERT_TRUE(CopyFile("C:\\pkg\\plain.sys", kTarget, false));
    EXPECT_EQ(Version(kTarget), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(testsupport::ReadFile(root_.file("C/Windows/System32/drivers/kzdw32.sys")), "plain");

    ASSERT_TRUE(CopyFile(kSource, kTarget, false));
    ASSERT_TRUE(DeleteFile(kTarget));
    EXPECT_FALSE(fs::exists(root_.file("C/Windows/System32/drivers/kzdw32.sys.version")));
    EXPECT_EQ(GetFileAttributes(kTarget), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFile(kTarget));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributes("C:\\NoSuchDir\\kzdw32.sys"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Version(kTarget), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileVersions, AMalformedSideFileIsReportedNotGuessed) {
    const char* bad[] = {"{", R"({"file_version": "1.3.2"})", R"({"file_version": "1.3.2.70000"})",
                         R"({"file_version": [1, 3, 2, 7], "strings": {"CompanyName": 5}})"};
    for (const char* text : bad) {
        ASSERT_TRUE(testsupport::WriteFile(root_.file("C/pkg/kzdw32.sys.version"), text));
        EXPECT_EQ(GetFileVersionInfoSize(kSource, nullptr), 0u) << text;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << text;
        EXPECT_NE(LastErrorDetail().find("kzdw32.sys.version"), std::string::npos) << text;
    }
}
