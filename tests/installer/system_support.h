// What the installer tests put into a temporary root beside the package: the operating system,
// the machine's devices, running vendor drivers, the computer model.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/base/root.h"
#include "platform/win/services.h"
#include "tests/support/temp_root.h"

namespace paradortest {

// The root's operating system (the root setting "os", osinfo.h).
inline void SetOs(const nlohmann::json& os) {
    ASSERT_TRUE(plat::SetRootSetting("os", os.dump()));
}

// Windows Server 2008 on x86, the system most cases run on (not Windows Server 2003, where
// several vendors' checks differ).
inline void SetServer2008() {
    SetOs({{"major", 6}, {"minor", 0}, {"build", 6001}, {"service_pack", 1}, {"edition", 7}});
}

// The machine's PCI functions (machine.json of the root); each entry needs only a location, the
// ids and the class.
inline void SetMachine(const testsupport::TempRoot& root, const nlohmann::json& functions) {
    ASSERT_TRUE(testsupport::WriteFile(root.file("machine.json"),
                                       nlohmann::json{{"functions", functions}}.dump(2)));
}

inline nlohmann::json PciFunction(const std::string& location, const std::string& vendor,
                                  const std::string& device, const std::string& subsystemVendor,
                                  const std::string& subsystem,
                                  const std::string& classCode = "0x020000") {
    return {{"location", location},   {"vendor", vendor},
            {"device", device},       {"subsystem_vendor", subsystemVendor},
            {"subsystem", subsystem}, {"class", classCode}};
}

// A kernel-driver service of the root with its driver file in System32\drivers, running or
// only installed. The test process acts as the administrator.
inline void InstallVendorDriver(const testsupport::TempRoot& root, const std::string& service,
                                bool running = true, const std::string& file = "") {
    ASSERT_TRUE(plat::SetRootSetting("administrator", "true"));
    std::string driverFile = file.empty() ? service + ".sys" : file;
    std::filesystem::create_directories(root.file("C/Windows/System32/drivers"));
    ASSERT_TRUE(
        testsupport::WriteFile(root.file("C/Windows/System32/drivers/" + driverFile), "driver"));
    win::ScHandle scm = win::OpenSCManager(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS);
    ASSERT_TRUE(scm) << win::GetLastError();
    win::ScHandle svc = win::CreateService(
        scm, service.c_str(), service.c_str(), win::SERVICE_ALL_ACCESS, win::SERVICE_KERNEL_DRIVER,
        win::SERVICE_DEMAND_START, win::SERVICE_ERROR_NORMAL,
        ("System32\\drivers\\" + driverFile).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(svc) << service << " " << win::GetLastError();
    if (running) {
        EXPECT_TRUE(win::StartService(svc, 0, nullptr)) << win::GetLastError();
    }
    win::CloseServiceHandle(svc);
    win::CloseServiceHandle(scm);
}

inline void SetComputerModel(const std::string& model) {
    ASSERT_TRUE(plat::SetRootSetting("computer_model", nlohmann::json(model).dump()));
}

}  // namespace paradortest
