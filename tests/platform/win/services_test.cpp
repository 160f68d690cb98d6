#include "platform/win/services.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/root.h"
#include "platform/win/error.h"
#include "platform/win/registry.h"
#include "tests/support/temp_root.h"

using namespace win;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDriverPath = "C:\\Windows\\System32\\Drivers\\kzdw32.sys";

class ServiceTable : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_.file("C/Windows/System32/drivers"));
        ASSERT_TRUE(
            testsupport::WriteFile(root_.file("C/Windows/System32/drivers/kzdw32.sys"), "sys"));
        scm_ = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_TRUE(scm_);
    }
    void TearDown() override { CloseServiceHandle(scm_); }

    ScHandle Create(const char* name = "PAX", uint32_t start = SERVICE_DEMAND_START) {
        return CreateService(scm_, name, "Pax Service ", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                             start, SERVICE_ERROR_NORMAL, kDriverPath, nullptr, nullptr, nullptr,
                             nullptr, nullptr);
    }
    uint32_t State(ScHandle svc) {
        ServiceStatus st{};
        EXPECT_TRUE(QueryServiceStatus(svc, &st));
        return st.currentState;
    }
    bool RegistryKeyExists(const char* name) {
        RegKey k;
        std::string path = std::string("System\\CurrentControlSet\\Services\\") + name;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
        return true;
    }
    uint32_t DeleteFlag(const char* name) {
        RegKey k;
        std::string path = "System\\CurrentControlSet\\Services\\";
        path += name;
        uint32_t value = 0, size = 4;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
            return 0;
        RegQueryValueEx(k, "DeleteFlag", nullptr, reinterpret_cast<uint8_t*>(&value), &size);
        RegCloseKey(k);
        return value;
    }

    testsupport::TempRoot root_;
    ScHandle scm_;
};

}  // namespace

// The life of the driver service as the adapter library and a second process meet it.
TEST_F(ServiceTable, StateMachine) {
    ScHandle first = Create();
    ASSERT_TRUE(first);
    EXPECT_TRUE(RegistryKeyExists("PAX"));
    ScHandle second;  // another user's handle, opened after its create failed

    enum Op { kCreate, kOpen, kStart, kStop, kDelete, kCloseSecond };
    struct Step {
        Op op;
        bool ok;
        uint32_t error;
        uint32_t stateAfter;  // of the first handle's service; 0: not asked
        bool exists;          // in the table
    } steps[] = {
        {kCreate, false, ERROR_SERVICE_EXISTS, SERVICE_STOPPED, true},
        {kOpen, true, 0, SERVICE_STOPPED, true},
        {kStop, false, ERROR_SERVICE_NOT_ACTIVE, SERVICE_STOPPED, true},
        {kStart, true, 0, SERVICE_RUNNING, true},
        {kStart, false, ERROR_SERVICE_ALREADY_RUNNING, SERVICE_RUNNING, true},
        {kDelete, true, 0, SERVICE_RUNNING, true},  // running: only marked
        {kDelete, false, ERROR_SERVICE_MARKED_FOR_DELETE, SERVICE_RUNNING, true},
        {kCreate, false, ERROR_SERVICE_MARKED_FOR_DELETE, SERVICE_RUNNING, true},
        {kStart, false, ERROR_SERVICE_MARKED_FOR_DELETE, SERVICE_RUNNING, true},
        {kCloseSecond, true, 0, SERVICE_RUNNING, true},
        {kStop, true, 0, SERVICE_STOPPED, false},  // stopping a marked service removes it
        {kStart, false, ERROR_SERVICE_MARKED_FOR_DELETE, SERVICE_STOPPED, false},
        {kOpen, false, ERROR_SERVICE_DOES_NOT_EXIST, SERVICE_STOPPED, false},
        {kCreate, true, 0, 0, true},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SetLastError(0);
        bool ok = false;
        switch (s.op) {
            case kCreate: {
                ScHandle h = Create();
                ok = static_cast<bool>(h);
                if (ok) CloseServiceHandle(h);
                break;
            }
            case kOpen:
                second = OpenService(scm_, "pax", SERVICE_ALL_ACCESS);
                ok = static_cast<bool>(second);
                break;
            case kStart:
                ok = StartService(second ? second : first, 0, nullptr);
                break;
            case kStop: {
                ServiceStatus st{};
                ok = ControlService(first, SERVICE_CONTROL_STOP, &st);
                EXPECT_EQ(st.currentState, SERVICE_STOPPED) << "step " << i;
                break;
            }
            case kDelete:
                ok = DeleteService(second);
                break;
            case kCloseSecond:
                ok = CloseServiceHandle(second);
                second = ScHandle{};
                break;
        }
        EXPECT_EQ(ok, s.ok) << "step " << i;
        if (!s.ok) {
            EXPECT_EQ(GetLastError(), s.error) << "step " << i;
        }
        if (s.stateAfter != 0) {
            EXPECT_EQ(State(first), s.stateAfter) << "step " << i;
        }
        ScHandle probe = OpenService(scm_, "PAX", SERVICE_QUERY_STATUS);
        EXPECT_EQ(static_cast<bool>(probe), s.exists) << "step " << i;
        EXPECT_EQ(RegistryKeyExists("PAX"), s.exists) << "step " << i;
        if (probe) CloseServiceHandle(probe);
        if (i == 5) {
            EXPECT_EQ(DeleteFlag("PAX"), 1u) << "marked for deletion";
        }
    }
    CloseServiceHandle(first);
}

// A library's detach at exit stops and deletes its service after the thread's own objects are
// gone; the change and its registry mirror still happen.
TEST_F(ServiceTable, ChangedAtExitAfterTheThreadsObjects) {
    EXPECT_EXIT(
        {
            ScHandle svc = Create();
            ASSERT_TRUE(svc);
            CloseServiceHandle(svc);
            std::atexit([] {
                ScHandle scm = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
                ScHandle svc = OpenService(scm, "PAX", SERVICE_ALL_ACCESS);
                bool deleted = svc && DeleteService(svc);
                RegKey k;
                bool mirrored =
                    RegOpenKeyEx(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\PAX", 0,
                                 KEY_READ, &k) == ERROR_SUCCESS;
                _exit(deleted && !mirrored ? 0 : 4);
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ServiceTable, ADriverWithoutItsFileOrDisabledDoesNotStart) {
    fs::remove(root_.file("C/Windows/System32/drivers/kzdw32.sys"));
    ScHandle svc = Create();
    ASSERT_TRUE(svc);
    EXPECT_FALSE(StartService(svc, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(State(svc), SERVICE_STOPPED);
    ScHandle disabled = Create("Other", SERVICE_DISABLED);
    ASSERT_TRUE(disabled);
    EXPECT_FALSE(StartService(disabled, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DISABLED);
    CloseServiceHandle(svc);
    CloseServiceHandle(disabled);
}

TEST_F(ServiceTable, ConfigurationFollowsTheBufferRules) {
    ScHandle svc = Create();
    ASSERT_TRUE(svc);
    uint32_t need = 0;
    EXPECT_FALSE(QueryServiceConfig(svc, nullptr, 0, &need));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_GT(need, sizeof(ServiceConfig));
    std::vector<uint8_t> buffer(need);
    auto* config = reinterpret_cast<ServiceConfig*>(buffer.data());
    EXPECT_FALSE(QueryServiceConfig(svc, config, need - 1, &need));
    ASSERT_TRUE(QueryServiceConfig(svc, config, need, &need));
    EXPECT_EQ(config->serviceType, SERVICE_KERNEL_DRIVER);
    EXPECT_EQ(config->startType, SERVICE_DEMAND_START);
    EXPECT_EQ(config->errorControl, SERVICE_ERROR_NORMAL);
    EXPECT_STREQ(config->binaryPathName, kDriverPath);
    EXPECT_STREQ(config->displayName, "Pax Service ");
    EXPECT_EQ(ServiceBinaryFile(config->binaryPathName, config->serviceType),
              root_.file("C/Windows/System32/drivers/kzdw32.sys"));
    CloseServiceHandle(svc);
}

// The table is the root's: what one process does, the next one sees.
TEST_F(ServiceTable, SharedByTheProcessesOfTheRoot) {
    ScHandle svc = Create();
    ASSERT_TRUE(StartService(svc, 0, nullptr));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ScHandle m = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ScHandle s = OpenService(m, "PAX", SERVICE_ALL_ACCESS);
        if (!s || StartService(s, 0, nullptr) || GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
            _exit(1);
        ServiceStatus st{};
        _exit(ControlService(s, SERVICE_CONTROL_STOP, &st) && DeleteService(s) ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ServiceStatus st{};
    EXPECT_TRUE(QueryServiceStatus(svc, &st)) << "a handle outlives its deleted service";
    EXPECT_EQ(st.currentState, SERVICE_STOPPED);
    EXPECT_FALSE(OpenService(scm_, "PAX", SERVICE_QUERY_STATUS));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    CloseServiceHandle(svc);
}

TEST(ServiceManager, RightsAndRoot) {
    testsupport::TempRoot root;
    ASSERT_TRUE(plat::SetRootSetting("administrator", "false"));
    EXPECT_FALSE(OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ScHandle connect = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_TRUE(connect);
    EXPECT_FALSE(CreateService(connect, "PAX", nullptr, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                               SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, kDriverPath, nullptr,
                               nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseServiceHandle(connect);

    ::unsetenv("ROMSMITH_ROOT");
    EXPECT_FALSE(OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT));
    EXPECT_EQ(GetLastError(), ERROR_DATABASE_DOES_NOT_EXIST);
    ::setenv("ROMSMITH_ROOT", root.path().c_str(), 1);
}

TEST(ServiceManager, TheDatabaseLockHasOneHolder) {
    testsupport::TempRoot root;
    ScHandle scm = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ScLock lock = LockServiceDatabase(scm);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(LockServiceDatabase(scm));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DATABASE_LOCKED);
    std::vector<uint8_t> buffer(256);
    uint32_t need = 0;
    auto* status = reinterpret_cast<ServiceLockStatus*>(buffer.data());
    ASSERT_TRUE(QueryServiceLockStatus(scm, status, 256, &need));
    EXPECT_EQ(status->isLocked, 1u);
    EXPECT_TRUE(UnlockServiceDatabase(lock));
    ASSERT_TRUE(QueryServiceLockStatus(scm, status, 256, &need));
    EXPECT_EQ(status->isLocked, 0u);
    CloseServiceHandle(scm);
}
