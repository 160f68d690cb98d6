#include "platform/base/root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

TEST(MapPath, DrivePathsLandUnderTheRootMatchingExistingCase) {
    testsupport::TempRoot root;
    fs::create_directories(root.file("C/Windows/System32/drivers"));
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"C:\\Windows\\System32\\Drivers\\kzdw32.sys",
         root.path() + "/C/Windows/System32/drivers/kzdw32.sys"},
        {"c:/WINDOWS/system32/DRIVERS", root.path() + "/C/Windows/System32/drivers"},
        {"\\Windows\\new.txt", root.path() + "/C/Windows/new.txt"},
        {"/usr/share/x.bin", "/usr/share/x.bin"},
        {"pkg\\sub/x.bin", "pkg/sub/x.bin"},
        {"D:\\a", root.path() + "/D/a"},
        // ".." of a drive path as Windows takes it: never above the drive's root.
        {"C:\\..\\..\\..\\tmp\\x", root.path() + "/C/tmp/x"},
        {"C:\\Windows\\..\\..\\..\\etc\\passwd", root.path() + "/C/etc/passwd"},
        {"\\..\\..\\x", root.path() + "/C/x"},
        {"c:/Windows/System32/../x.sys", root.path() + "/C/Windows/x.sys"},
        {"C:..\\x", root.path() + "/C/x"},
        // A relative name may go up, as a package image beside the package does; a native path
        // is the file system's to resolve.
        {"..\\shared\\image.bin", "../shared/image.bin"},
        {"/usr/share/../x.bin", "/usr/share/../x.bin"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::MapPath(c.in), c.out) << c.in;
}

TEST(RootSettings, AbsentUntilSetAndGoneWhenRemoved) {
    testsupport::TempRoot root;
    EXPECT_FALSE(plat::RootSetting("administrator"));
    ASSERT_TRUE(plat::SetRootSetting("administrator", "false"));
    EXPECT_EQ(plat::RootSetting("administrator"), "false");
    ASSERT_TRUE(plat::SetRootSetting("administrator", std::nullopt));
    EXPECT_FALSE(plat::RootSetting("administrator"));
}

// A link left in the temporary file's place (a state root handed over with it) is not written
// through: the target outside the root keeps its contents, and settings.json is a file of the
// root, not the link.
TEST(RootSettings, ALinkInTheTemporaryFilesPlaceIsNotWrittenThrough) {
    testsupport::TempRoot root;
    testsupport::TempDir outside;
    const std::string target = outside.file("elsewhere.txt");
    ASSERT_TRUE(testsupport::WriteFile(target, "keep me\n"));
    fs::create_symlink(target, root.file("settings.json.tmp"));
    ASSERT_TRUE(plat::SetRootSetting("administrator", "false"));
    EXPECT_EQ(testsupport::ReadFile(target), "keep me\n");
    EXPECT_FALSE(fs::is_symlink(root.file("settings.json")));
    EXPECT_EQ(plat::RootSetting("administrator"), "false");
}

TEST(RootSettings, NothingWithoutARoot) {
    testsupport::TempRoot root;
    ::unsetenv("ROMSMITH_ROOT");
    EXPECT_FALSE(plat::HaveRoot());
    EXPECT_FALSE(plat::SetRootSetting("x", "1"));
    EXPECT_FALSE(plat::RootSetting("x"));
}

// The root follows every way the environment can change between two calls, in any order: a new
// value, a variable added or removed before it (the environment's array moves), a value changed
// in place through putenv, the variable removed.
TEST(RootDir, FollowsTheEnvironmentAtEveryCall) {
    testsupport::TempRoot root;
    static char put[] = "ROMSMITH_ROOT=/put/a";
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string expected;
    } steps[] = {
        {"removed", [] { ::unsetenv("ROMSMITH_ROOT"); }, ""},
        {"a variable added", [] { ::setenv("ROMSMITH_ROOT_TEST_A", "x", 1); }, ""},
        {"set", [] { ::setenv("ROMSMITH_ROOT", "/r/one//", 1); }, "/r/one"},
        {"a variable added after it", [] { ::setenv("ROMSMITH_ROOT_TEST_B", "y", 1); }, "/r/one"},
        {"the variable before it removed", [] { ::unsetenv("ROMSMITH_ROOT_TEST_A"); }, "/r/one"},
        {"set again", [] { ::setenv("ROMSMITH_ROOT", "/r/two", 1); }, "/r/two"},
        {"put", [] { ::putenv(put); }, "/put/a"},
        {"changed in place", [] { put[sizeof put - 2] = 'b'; }, "/put/b"},
        {"set over the put one", [] { ::setenv("ROMSMITH_ROOT", "/", 1); }, "/"},
        {"empty", [] { ::setenv("ROMSMITH_ROOT", "", 1); }, ""},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(plat::RootDir(), plat::RootDir());  // a first call keeps it, a second reuses
        s.change();
        EXPECT_EQ(plat::RootDir(), s.expected) << s.what;
        EXPECT_EQ(plat::HaveRoot(), !s.expected.empty()) << s.what;
        EXPECT_EQ(plat::RootFile("/machine.json"),
                  s.expected.empty() ? "" : s.expected + "/machine.json")
            << s.what;
    }
    ::unsetenv("ROMSMITH_ROOT_TEST_B");
}
