/*
 * Checks when the driver's device can be opened through the Windows-style file and service calls,
 * and how its handles behave afterwards. Prepare fills a temporary root with the driver file, a
 * machine description and the service in a chosen state. The first test walks a table of such
 * states; the second holds two handles and follows them through calls, closing and use from
 * another thread. Error codes are read right after the failing call, before another call can
 * replace them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "platform/base/root.h"
#include "platform/driver/driver.h"
#include "platform/win/error.h"
#include "platform/win/files.h"
#include "platform/win/services.h"
#include "tests/support/temp_root.h"

using namespace win;
namespace fs = std::filesystem;

namespace {

// Spelled "Drivers" here but "drivers" by Prepare, so on a case-sensitive host the successful
// opens also need a path lookup that ignores case.
constexpr const char* kDriverPath = "C:\\Windows\\System32\\Drivers\\kzdw32.sys";

enum class Service { kAbsent, kStopped, kRunning };

// One starting state and the outcome expected of opening the device in it.
struct GateCase {
    const char* what;
    // When false, the test unsets ROMSMITH_ROOT just before the open.
    bool root;
    Service service;
    bool fileAfterStart;  // the driver file is still there when the device is opened
    uint32_t error;       // 0: the open succeeds
};

// Puts the "PAX" service of the root in the asked state.
void Prepare(const testsupport::TempRoot& root, const GateCase& c) {
    fs::create_directories(root.file("C/Windows/System32/drivers"));
    std::string file = root.file("C/Windows/System32/drivers/kzdw32.sys");
    ASSERT_TRUE(testsupport::WriteFile(file, "sys"));
    // An empty list of functions is enough, since these tests look only at opening and handles.
    ASSERT_TRUE(
        testsupport::WriteFile(root.file("machine.json"), R"({"dma_ram_mb": 1, "functions": []})"));
    if (c.service != Service::kAbsent) {
        ScHandle scm = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ScHandle svc =
            CreateService(scm, "PAX", "Pax Service ", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                          SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, kDriverPath, nullptr, nullptr,
                          nullptr, nullptr, nullptr);
        ASSERT_TRUE(svc);
        if (c.service == Service::kRunning) {
            ASSERT_TRUE(StartService(svc, 0, nullptr));
        }
        CloseServiceHandle(svc);
        CloseServiceHandle(scm);
    }
    // Removed last, so the service is started with its file in place and only the later open meets
    // the loss.
    if (!c.fileAfterStart) fs::remove(file);
}

// Adapter-ownership function 6: how many processes have the driver open.
uint32_t UserCount(Handle device, uint32_t length) {
    // The request id sits at byte 0, the data size at 8 and the answer at 16. All 20 bytes exist
    // whatever `length` says, so the answer has room even when a caller passes 4.
    uint8_t block[20] = {};
    uint32_t id = 6, size = 4;
    std::memcpy(block, &id, 4);
    std::memcpy(block + 8, &size, 4);
    // No output buffer is given; the answer comes back in the input block.
    EXPECT_TRUE(DeviceIoControl(device, pdrv::ControlCode(pdrv::kFunctionAdapter), block, length,
                                nullptr, 0, nullptr));
    uint32_t count = 0;
    std::memcpy(&count, block + 16, 4);
    return count;
}

}  // namespace

TEST(DriverDevice, OpensOnlyWhileItsServiceRunsWithItsFile) {
    // Each failing row differs from the last, successful one in a single condition, which ties its
    // error to that condition.
    const GateCase cases[] = {
        {"no root", false, Service::kRunning, true, ERROR_PATH_NOT_FOUND},
        {"service absent", true, Service::kAbsent, true, ERROR_FILE_NOT_FOUND},
        {"service stopped", true, Service::kStopped, true, ERROR_FILE_NOT_FOUND},
        {"driver file gone", true, Service::kRunning, false, ERROR_FILE_NOT_FOUND},
        {"service running", true, Service::kRunning, true, 0},
    };
    for (const GateCase& c : cases) {
        testsupport::TempRoot root;
        // Must come before the variable is unset, so that the "no root" case has a running service
        // and a driver file and lacks nothing but the root.
        Prepare(root, c);
        if (!c.root) ::unsetenv("ROMSMITH_ROOT");
        // Clears any code left by Prepare, so the one checked below comes from the open.
        SetLastError(0);
        Handle device = CreateFile("\\\\.\\PAX", 0, FILE_SHARE_READ, OPEN_EXISTING, 0);
        if (c.error != 0) {
            EXPECT_EQ(device, INVALID_HANDLE_VALUE) << c.what;
            EXPECT_EQ(GetLastError(), c.error) << c.what;
            if (!c.root) {
                // The error code alone doesn't say what is missing, so the detail text has to name
                // the variable.
                EXPECT_NE(LastErrorDetail().find("ROMSMITH_ROOT"), std::string::npos) << c.what;
            }
        } else {
            ASSERT_NE(device, INVALID_HANDLE_VALUE) << c.what << ": " << LastErrorDetail();
            EXPECT_TRUE(CloseHandle(device));
        }
        ::setenv("ROMSMITH_ROOT", root.path().c_str(), 1);
    }
}

TEST(DriverDevice, EachHandleIsASessionOfTheDriver) {
    testsupport::TempRoot root;
    Prepare(root, {"running", true, Service::kRunning, true, 0});
    Handle a = CreateFile("\\\\.\\PAX", 0, FILE_SHARE_READ, OPEN_EXISTING, 0);
    ASSERT_NE(a, INVALID_HANDLE_VALUE) << LastErrorDetail();
    // The Global prefix and the lower-case name must lead to the same device as the first open.
    Handle b = CreateFile("\\\\.\\Global\\pax", 0, FILE_SHARE_READ, OPEN_EXISTING, 0);
    ASSERT_NE(b, INVALID_HANDLE_VALUE) << LastErrorDetail();
    // The block with and without its header length, as callers send either.
    EXPECT_EQ(UserCount(a, 20), 1u);
    EXPECT_EQ(UserCount(b, 4), 1u) << "one process, however many handles";

    uint8_t block[20] = {};
    // The handle is still open here, so the failure is due to the control code alone.
    EXPECT_FALSE(DeviceIoControl(a, 0x12345678, block, sizeof block, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);

    EXPECT_TRUE(CloseHandle(a));
    // The same code worked on this handle before it was closed, which leaves the handle as the
    // cause.
    EXPECT_FALSE(DeviceIoControl(a, pdrv::ControlCode(pdrv::kFunctionAdapter), block, 20, nullptr,
                                 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A second close has to fail without disturbing `b`, which is used next.
    EXPECT_FALSE(CloseHandle(a));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // A thread that used a handle finds it gone once another thread has closed it.
    std::promise<void> used, closed;
    // Both start as the opposite of what is expected, so a result that was never stored fails the
    // test.
    bool before = false, after = true;
    uint32_t error = 0;
    std::thread user([&] {
        uint8_t count[20] = {6, 0, 0, 0, 0, 0, 0, 0, 4};  // adapter id 6: the user count
        const uint32_t code = pdrv::ControlCode(pdrv::kFunctionAdapter);
        before = DeviceIoControl(b, code, count, sizeof count, nullptr, 0, nullptr);
        used.set_value();
        closed.get_future().wait();
        after = DeviceIoControl(b, code, count, sizeof count, nullptr, 0, nullptr);
        // Read inside the thread because the last error is kept per thread; the main thread would
        // see its own.
        error = GetLastError();
    });
    used.get_future().wait();
    EXPECT_TRUE(CloseHandle(b));
    closed.set_value();
    // Joining first makes it sound to read the results the thread wrote.
    user.join();
    EXPECT_TRUE(before);
    EXPECT_FALSE(after);
    EXPECT_EQ(error, ERROR_INVALID_HANDLE);

    // The service is still running, so it is the unknown device name that gets refused.
    EXPECT_EQ(CreateFile("\\\\.\\Qtzhlth", GENERIC_READ | GENERIC_WRITE, 3, OPEN_EXISTING, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}
