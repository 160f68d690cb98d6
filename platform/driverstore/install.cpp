// What a root's simulated Windows installation needs before any driver package can be added:
// the drivers directory and a copy of the driver-store tool, executable by everyone but writable
// by its owner alone, so no other user can swap the program the installer runs.
#include <filesystem>
#include <system_error>

#include "platform/driverstore/driverstore.h"

namespace fs = std::filesystem;

namespace driverstore {

bool InstallSystemFiles(const std::string& rootDir, std::string* error) {
    std::error_code ec;
    fs::path system32 = fs::path(rootDir) / "C" / "Windows" / "System32";
    fs::create_directories(system32 / "drivers", ec);
    if (ec) {
        if (error)
            *error = (system32 / "drivers").string() + ": cannot be created: " + ec.message();
        return false;
    }
    fs::path tool = system32 / "pnputil.exe";
    fs::copy_file(ROMSMITH_DRIVERSTORE_TOOL, tool, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        fs::permissions(tool,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        ec);
    }
    if (ec) {
        if (error) {
            *error = tool.string() + ": the driver-store tool " + ROMSMITH_DRIVERSTORE_TOOL +
                     " cannot be copied: " + ec.message();
        }
        return false;
    }
    return true;
}

}  // namespace driverstore
