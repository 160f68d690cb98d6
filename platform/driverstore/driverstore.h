// The driver store of the simulated system and its command-line tool.
//
// Every simulated Windows installation holds the tool at kToolWindowsPath (a copy of the
// program built from this directory, laid down by InstallSystemFiles when a root is made), as
// a real one holds the system's driver-store tool. The tool records driver packages in
// <root>/driverstore.json and keeps each added package as <root>/C/Windows/INF/<published name>:
//
//   pnputil.exe /a <inf>         adds the package; prints "Published name : <name>"
//   pnputil.exe [/f] /d <name>   deletes a published package
//
// It exits with 0 on success and a Windows error number otherwise (2 file not found, 87 a bad
// command line, 1 anything else).
#pragma once

#include <string>

namespace driverstore {

constexpr const char* kToolWindowsPath = "C:\\Windows\\System32\\pnputil.exe";
constexpr const char* kStoreFile = "driverstore.json";  // relative to the root
constexpr const char* kInfDirectory = "C/Windows/INF";  // relative to the root

// Lays down what every simulated Windows installation has below the root: the drivers
// directory and the driver-store tool. False with a message when it cannot.
bool InstallSystemFiles(const std::string& rootDir, std::string* error);

}  // namespace driverstore
