#include "platform/win/loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/win/error.h"
#include "platform/win/osinfo.h"
#include "tests/support/temp_root.h"

using namespace win;

namespace {

// Each test gets its own copy of the library. The dynamic loader may keep a library mapped
// after its last dlclose (a library with unique C++ symbols is never unmapped), so the tests
// look at what the library was asked to do, not at whether its image went.
class Loader : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("WIN_TEST_DLL_LOG", dir_.file("log").c_str(), 1);
        ::unsetenv("WIN_TEST_DLL_ATTACH");
        library_ = dir_.file("libwin_test_dll.so");
        std::string copy = "cp '" WIN_TEST_DLL "' '" + library_ + "'";
        ASSERT_EQ(std::system(copy.c_str()), 0);
    }
    void TearDown() override {
        ::unsetenv("WIN_TEST_DLL_LOG");
        ::unsetenv("WIN_TEST_DLL_ATTACH");
    }
    std::string Log() { return testsupport::ReadFile(dir_.file("log")); }
    using Answer = int (*)();

    // dlopen in a child, which may also load the library once more through the loader (that
    // takes a reference and attaches nothing again); the child's exit status is the export's
    // answer.
    int RunPlainLoad(bool alsoThroughTheLoader) {
        pid_t child = fork();
        if (child == 0) {
            void* h = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (h == nullptr) _exit(100);
            if (alsoThroughTheLoader) {
                Module m = LoadLibrary(library_.c_str());
                if (m != h || !FreeLibrary(m)) _exit(101);
            }
            auto answer = reinterpret_cast<Answer>(dlsym(h, "TestDllAnswer"));
            if (answer == nullptr) _exit(102);
            std::exit(answer() & 0xFF);  // an ordinary exit: the library's destructor runs
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    testsupport::TempDir dir_;
    std::string library_;
};

}  // namespace

TEST_F(Loader, AttachThenExportsThenDetachOnFree) {
    Module m = LoadLibrary(library_.c_str());
    ASSERT_NE(m, nullptr) << LastErrorDetail();
    EXPECT_EQ(LoadLibrary(library_.c_str()), m) << "a second load is a reference";
    auto answer = reinterpret_cast<Answer>(GetProcAddress(m, "TestDllAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    char path[512];
    EXPECT_GT(GetModuleFileName(m, path, sizeof path), 0u);
    EXPECT_EQ(std::string(path), library_);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(Log(), "attach\nexport\n") << "detach comes with the last reference";
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(Log(), "attach\nexport\ndetach\n");
}

// As on Windows, a refused attach is followed by the detach that undoes it, and by nothing else.
TEST_F(Loader, ARefusedAttachIsDetachedAndUnloaded) {
    ::setenv("WIN_TEST_DLL_ATTACH", "0", 1);
    EXPECT_EQ(LoadLibrary(library_.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    EXPECT_EQ(Log(), "attach\ndetach\n");

    ::unsetenv("WIN_TEST_DLL_ATTACH");
    Module m = LoadLibrary(library_.c_str());
    ASSERT_NE(m, nullptr) << "a later load attaches afresh";
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(Log(), "attach\ndetach\nattach\ndetach\n");
}

// A plain load, in a child that then ends normally: the library's constructor attaches, and its
// destructor detaches when the process ends (or at dlclose, when the image goes).
TEST_F(Loader, APlainLoadRunsTheEntryPointFromTheConstructor) {
    EXPECT_EQ(RunPlainLoad(true), 42);
    EXPECT_EQ(Log(), "attach\nexport\ndetach\n");
}

TEST_F(Loader, APlainLoadWhoseAttachFailsAnswersAsAFailedLoad) {
    ::setenv("WIN_TEST_DLL_ATTACH", "0", 1);
    EXPECT_EQ(RunPlainLoad(false), 255) << "the export answers -1";
    EXPECT_EQ(Log(), "attach\ndetach\n") << "the failed attach is undone at once, and only once";
}

TEST(LoaderBuiltins, SystemLibrariesAnswerThisLayersFunctions) {
    Module kernel = LoadLibrary("C:\\Windows\\System32\\KERNEL32.DLL");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(GetProcAddress(kernel, "GetNativeSystemInfo"),
              reinterpret_cast<void*>(&GetNativeSystemInfo));
    EXPECT_EQ(GetProcAddress(kernel, "VerifyVersionInfoA"),
              reinterpret_cast<void*>(&VerifyVersionInfo));
    Module ntdll = GetModuleHandle("ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    auto numbers = reinterpret_cast<decltype(&RtlGetNtVersionNumbers)>(
        GetProcAddress(ntdll, "RtlGetNtVersionNumbers"));
    ASSERT_NE(numbers, nullptr);
    testsupport::TempRoot root;
    uint32_t major = 0, minor = 0, build = 0;
    numbers(&major, &minor, &build);
    EXPECT_EQ(major, 5u);
    EXPECT_EQ(minor, 2u);
    EXPECT_TRUE(FreeLibrary(kernel));
    EXPECT_EQ(LoadLibrary("/nonexistent/lib.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}
