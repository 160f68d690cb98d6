// Named mutexes and shared records: what the processes of one machine share by name, including
// what a process that ends without a word gives up.
#include "platform/win/sync.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/win/error.h"
#include "tests/support/temp_root.h"

using namespace win;

namespace {

// A child process that runs `hold`, tells the parent, and then ends without cleaning up when the
// parent says so.
class Holder {
  public:
    template <typename Fn>
    explicit Holder(Fn hold) {
        if (::pipe(ready_) != 0 || ::pipe(go_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            hold();
            char c = 'r';
            (void)!::write(ready_[1], &c, 1);
            (void)!::read(go_[0], &c, 1);
            ::_exit(0);
        }
        char c = 0;
        (void)!::read(ready_[0], &c, 1);
    }
    // Ends the child and waits for it.
    void End() {
        if (pid_ <= 0) return;
        char c = 'g';
        (void)!::write(go_[1], &c, 1);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    ~Holder() {
        End();
        for (int fd : {ready_[0], ready_[1], go_[0], go_[1]})
            if (fd >= 0) ::close(fd);
    }

  private:
    pid_t pid_ = -1;
    int ready_[2] = {-1, -1};
    int go_[2] = {-1, -1};
};

}  // namespace

TEST(NamedMutex, RecursiveForItsThreadExclusiveForOthersAndGivenUpByAnEndedProcess) {
    testsupport::TempRoot root;
    Handle m = CreateMutex(nullptr, false, "Global\\Installation");
    ASSERT_NE(m, NULL_HANDLE);
    Handle same = CreateMutex(nullptr, false, "Installation");
    ASSERT_NE(same, NULL_HANDLE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(same, 0), WAIT_OBJECT_0) << "the owner waits again";
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(same, 0), WAIT_TIMEOUT);
        EXPECT_FALSE(ReleaseMutex(m));
        EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    }).join();
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(same));
    EXPECT_FALSE(ReleaseMutex(m)) << "one release per wait";

    // Another process holds it; when that process ends, the mutex is free again.
    Holder other([] {
        Handle h = CreateMutex(nullptr, true, "Global\\Installation");
        if (h == NULL_HANDLE) ::_exit(1);
    });
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
    other.End();
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(CloseHandle(m));
    EXPECT_TRUE(CloseHandle(same));

    EXPECT_EQ(CreateMutex(nullptr, false, "a/b"), NULL_HANDLE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_EQ(CreateMutex(nullptr, false, ""), NULL_HANDLE);
}

TEST(NamedMutex, NeedsAMachine) {
    const char* saved = std::getenv("ROMSMITH_ROOT");
    std::string previous = saved != nullptr ? saved : "";
    ::unsetenv("ROMSMITH_ROOT");
    EXPECT_EQ(CreateMutex(nullptr, false, "Global\\Installation"), NULL_HANDLE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    if (saved != nullptr) ::setenv("ROMSMITH_ROOT", previous.c_str(), 1);
}

TEST(SharedRecord, CountedAcrossProcessesAndGoneWithTheLastUse) {
    testsupport::TempRoot root;
    std::string text = "old";
    EXPECT_EQ(plat::OpenSharedRecord("Driver", &text), NULL_HANDLE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(text, "old");

    Handle created = plat::CreateSharedRecord("Driver", "oem3.inf");
    ASSERT_NE(created, NULL_HANDLE);
    Handle opened = plat::OpenSharedRecord("Driver", &text);
    ASSERT_NE(opened, NULL_HANDLE);
    EXPECT_EQ(text, "oem3.inf");
    bool last = true;
    EXPECT_TRUE(plat::CloseSharedRecord(created, &last));
    EXPECT_FALSE(last) << "this process has a second use";

    // A use in another process counts; that process ends without closing it, and stops counting.
    Holder other([] {
        if (plat::OpenSharedRecord("Driver", nullptr) == NULL_HANDLE) ::_exit(1);
    });
    EXPECT_TRUE(plat::CloseSharedRecord(opened, &last));
    EXPECT_FALSE(last) << "the other process uses it";
    other.End();
    Handle again = plat::OpenSharedRecord("Driver", &text);
    ASSERT_NE(again, NULL_HANDLE) << "the record stays until its last use is closed";
    EXPECT_TRUE(plat::CloseSharedRecord(again, &last));
    EXPECT_TRUE(last);
    EXPECT_EQ(plat::OpenSharedRecord("Driver", &text), NULL_HANDLE);
    EXPECT_FALSE(plat::CloseSharedRecord(again, &last)) << "closed already";
}
