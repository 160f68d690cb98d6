#include "platform/win/device.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/base/root.h"
#include "platform/driver/driver.h"
#include "platform/win/error.h"
#include "platform/win/netdriver.h"
#include "platform/win/services.h"

namespace win::detail {

namespace {

constexpr const char* kDriverService = "PAX";

class DriverSession : public HandleObject {
  public:
    explicit DriverSession(pdrv::Session* session) : session_(session) { driverSession_ = session; }
    ~DriverSession() override { Close(); }
    bool Close() override {
        driverSession_ = nullptr;
        if (session_ != nullptr) pdrv::Close(session_);
        session_ = nullptr;
        return true;
    }
    pdrv::Session* session() const { return session_; }
    bool DeviceControl(uint32_t code, void* inBuffer, uint32_t inSize, void* /*outBuffer*/,
                       uint32_t /*outSize*/, uint32_t* bytesReturned) override {
        if (session_ == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        if (bytesReturned != nullptr) *bytesReturned = 0;
        if (!pdrv::Control(session_, code, inBuffer, inSize)) {
            SetLastError(ERROR_INVALID_FUNCTION);
            return false;
        }
        return true;
    }

  private:
    pdrv::Session* session_;
};

bool EqualNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return i == a.size() && b[i] == '\0';
}

Handle Fail(uint32_t error, std::string detail) {
    SetLastErrorWithDetail(error, std::move(detail));
    return INVALID_HANDLE_VALUE;
}

// The driver's file as its service names it, when the service runs.
bool RunningDriverFile(std::string* file, std::string* why) {
    ScHandle scm = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) {
        *why = LastErrorDetail().empty() ? "the service control manager cannot be opened"
                                         : LastErrorDetail();
        return false;
    }
    ScHandle svc = OpenService(scm, kDriverService, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG);
    CloseServiceHandle(scm);
    if (!svc) {
        *why = std::string("the driver service ") + kDriverService + " does not exist";
        return false;
    }
    ServiceStatus status{};
    uint32_t need = 0;
    std::vector<uint8_t> buffer;
    bool ok = QueryServiceStatus(svc, &status);
    if (ok && status.currentState != SERVICE_RUNNING) {
        *why = std::string("the driver service ") + kDriverService + " is not running";
        ok = false;
    } else if (ok) {
        QueryServiceConfig(svc, nullptr, 0, &need);
        buffer.resize(need);
        auto* config = reinterpret_cast<ServiceConfig*>(buffer.data());
        ok = need != 0 && QueryServiceConfig(svc, config, need, &need);
        if (ok) *file = ServiceBinaryFile(config->binaryPathName, config->serviceType);
        if (!ok) *why = std::string("the driver service ") + kDriverService + " cannot be read";
    } else {
        *why = std::string("the driver service ") + kDriverService + " cannot be queried";
    }
    CloseServiceHandle(svc);
    return ok;
}

}  // namespace

Handle OpenDevice(const std::string& name) {
    if (IsNetDriverDeviceName(name)) return OpenNetDriverDevice(name);
    if (!EqualNoCase(name, kDriverService))
        return Fail(ERROR_FILE_NOT_FOUND, "there is no device \\\\.\\" + name);
    if (!plat::HaveRoot()) {
        // The reason must reach the user whichever program (or library) opens the driver.
        static std::once_flag told;
        std::call_once(told, [] {
            std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, plat::NoRootMessage());
        });
        return Fail(ERROR_PATH_NOT_FOUND, plat::NoRootMessage());
    }
    std::string file, why;
    if (!RunningDriverFile(&file, &why)) return Fail(ERROR_FILE_NOT_FOUND, why);
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Fail(ERROR_FILE_NOT_FOUND, "the driver file " + file + " does not exist");
    std::string error;
    pdrv::Session* session = pdrv::Open(&error);
    if (session == nullptr) {
        if (error.empty()) error = "the driver cannot be opened";
        // A machine the driver refuses (its description names the field) is the user's to mend:
        // say so whichever program (or library) opens the driver, once per process, after the
        // name of the program it happened in.
        static std::once_flag told;
        std::call_once(told, [&] {
            std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, error.c_str());
        });
        return Fail(ERROR_GEN_FAILURE, error);
    }
    Handle h = NewHandle(std::make_shared<DriverSession>(session));
    if (h == NULL_HANDLE) return Fail(ERROR_TOO_MANY_OPEN_FILES, "no handle is left");
    return h;
}

}  // namespace win::detail
