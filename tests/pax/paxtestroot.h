// A state root for the core's tests: the example machine (with its test adapter) made by the
// root-making code of the simulated machine, and the stand-in driver file that the build
// produces, installed where the library looks for it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tests/support/temp_root.h"

namespace paxtest {

// The driver file as the library finds it (a Windows path) and the build's stand-in file.
constexpr const char* kDriverWindowsPath = "C:\\Windows\\System32\\Drivers\\kzdw32.sys";
std::string BuiltDriverFile();

class Root : public testsupport::TempRoot {
  public:
    Root();
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // The test adapter of the machine.
    const std::string& adapterLocation() const { return adapterLocation_; }
    uint32_t adapterWord() const { return adapterWord_; }

    // Installs the build's driver file, or one with another version record, or removes it.
    bool InstallBuiltDriver();
    bool InstallDriverWithVersion(uint16_t major, uint16_t minor, uint16_t build,
                                  uint16_t revision);
    bool RemoveDriver();

    bool SetAdministrator(bool administrator);
    bool SetOs(const std::string& json);
    // Sets (or with a negative value removes) a value of the library's registry key.
    bool SetLibraryValue(const char* name, int64_t value);

    // The "PAX" service: false when it does not exist; else its state (SERVICE_RUNNING ...).
    bool ServiceState(uint32_t* state) const;
    // Creates the service for the installed driver file, optionally started.
    bool CreateService(bool start, const char* binaryPath = kDriverWindowsPath);

    // What a pass must leave as it found it: the contents of every file that is not state
    // kept by the platform (registry, services, driver users), with the service, its
    // registry key and the driver users summarised.
    std::map<std::string, std::string> Snapshot() const;

  private:
    std::string error_;
    std::string adapterLocation_;
    uint32_t adapterWord_ = 0;
};

}  // namespace paxtest
