// romsmith: the firmware-update program. It loads libromsmithw32 with the platform loader and
// calls one export:
//
//   romsmith [--root DIR | --machine PATH] [--log FILE] [--cwd DIR] [--library PATH] COMMAND
//     discover --package DIR --out FILE
//     flash --image FILE --pci SEG:BUS:DEV.FN [--force]
//     flash-with-file --discovery FILE --package DIR
//     info --package DIR [--count] [--json]
//     text CODE
//
// --root names the state root (the simulated machine); --machine names the machine by its
// machine.json or its directory. --log calls oem_get_debug_info first. Like the update program
// it stands in for, it runs the library with the current directory set to the directory that
// holds the library, the driver files and the component package file (build/lib, or --cwd),
// after it has made the user's relative paths absolute. It prints the export's result with its
// meaning and exits with the result. Exit status 64 means a bad command line, 65 that the
// library could not be loaded.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/loader.h"
#include "platform/win/process.h"
#include "platform/win/text.h"
#include "rsl/romsmithw32.h"

namespace fs = std::filesystem;

namespace {

constexpr int kUsage = 64;
constexpr int kNoLibrary = 65;

int Usage() {
    std::fprintf(stderr,
                 "usage: romsmith [--root DIR | --machine PATH] [--log FILE] [--cwd DIR] "
                 "[--library PATH] COMMAND\n"
                 "  discover --package DIR --out FILE\n"
                 "  flash --image FILE --pci SEG:BUS:DEV.FN [--force]\n"
                 "  flash-with-file --discovery FILE --package DIR\n"
                 "  info --package DIR [--count] [--json]\n"
                 "  text CODE\n");
    return kUsage;
}

const char* Meaning(int32_t result) {
    switch (result) {
        case 0:
            return "success";
        case 1:
            return "an update completed that needs a reboot or power cycle";
        case 2:
            return "a module was skipped because its image equals the adapter's";
        case 3:
            return "a module was skipped because its image is older, or no device remained, or "
                   "the named image did not fit";
        case 4:
            return "an error occurred accessing the device";
        case 6:
            return "a general or configuration file error";
        case 7:
            return "an error occurred when updating a module";
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
            return "update library status 60 to 64";
        case 101:
            return "the inventory failed";
        case 102:
            return "the log file could not be opened";
        case 103:
            return "a binary comparison of images failed";
        case 200:
            return "another failure of the update library";
        default:
            return "not a result of the update library";
    }
}

// A Windows path ("C:\..." or "\...") names the simulated drive and stays as it is; a native
// relative path is made absolute before the current directory changes.
std::string Resolved(const std::string& path) {
    if (path.empty()) return path;
    bool windows = (path.size() >= 2 && path[1] == ':') || path[0] == '\\';
    if (windows || path[0] == '/') return path;
    std::error_code ec;
    std::string absolute = fs::absolute(path, ec).string();
    if (ec) return path;
    // A directory keeps its trailing separator.
    if ((path.back() == '/' || path.back() == '\\') && absolute.back() != '/') absolute += '/';
    return absolute;
}

bool ParsePci(const std::string& text, int32_t* v) {
    unsigned segment = 0, bus = 0, device = 0, function = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%x:%x:%x.%x%c", &segment, &bus, &device, &function, &end) != 4 ||
        segment > 0xFF || bus > 0xFF || device > 0x1F || function > 7) {
        return false;
    }
    v[0] = static_cast<int32_t>(segment);
    v[1] = static_cast<int32_t>(bus);
    v[2] = static_cast<int32_t>(device);
    v[3] = static_cast<int32_t>(function);
    return true;
}

std::string Narrow(const char16_t* text) {
    return win::Utf16ToUtf8(text != nullptr ? text : u"");
}

int Report(const char* exportName, int32_t result) {
    std::printf("%s: %d (%s)\n", exportName, result, Meaning(result));
    std::fflush(stdout);
    return result >= 0 && result <= 255 ? result : 255;
}

std::string Version(const uint32_t* v, bool civd) {
    char text[64];
    if (civd)
        std::snprintf(text, sizeof(text), "%u.%u.%u", v[0], v[1], v[2]);
    else
        std::snprintf(text, sizeof(text), "%08X", v[2]);
    return text;
}

void PrintRecords(const std::vector<RSL_ADAPTER_INFO>& records, bool json) {
    if (json) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& r : records) {
            char pci[32];
            std::snprintf(pci, sizeof(pci), "%04X:%02X:%02X.%X", r.PciSegment, r.PciBus,
                          r.PciDevice, r.PciFunction);
            nlohmann::json images = nlohmann::json::array();
            for (uint32_t i = 0; i < r.ImageCount && i < RSL_ADAPTER_INFO_MAX_IMAGES; ++i) {
                const auto& m = r.Images[i];
                images.push_back({{"kind", Narrow(m.Kind)},
                                  {"file", Narrow(m.FileName)},
                                  {"installed", m.InstalledVersion},
                                  {"available", m.AvailableVersion}});
            }
            out.push_back({{"pci", pci},
                           {"branding", Narrow(r.Branding)},
                           {"connection", Narrow(r.ConnectionName)},
                           {"vendor", r.VendorId},
                           {"device", r.DeviceId},
                           {"subsystem_vendor", r.SubsystemVendorId},
                           {"subsystem", r.SubsystemId},
                           {"port", Narrow(r.Port)},
                           {"mac", Narrow(r.MacAddress)},
                           {"images", images}});
        }
        std::printf("%s\n", out.dump(2).c_str());
        return;
    }
    std::printf("%-14s %-4s %-4s %-4s %-4s %-12s %-20s %s\n", "PCI", "VEN", "DEV", "SVEN", "SDEV",
                "MAC", "CONNECTION", "BRANDING");
    for (const auto& r : records) {
        char pci[32];
        std::snprintf(pci, sizeof(pci), "%04X:%02X:%02X.%X", r.PciSegment, r.PciBus, r.PciDevice,
                      r.PciFunction);
        std::printf("%-14s %04X %04X %04X %04X %-12s %-20s %s\n", pci, r.VendorId, r.DeviceId,
                    r.SubsystemVendorId, r.SubsystemId, Narrow(r.MacAddress).c_str(),
                    Narrow(r.ConnectionName).c_str(), Narrow(r.Branding).c_str());
        for (uint32_t i = 0; i < r.ImageCount && i < RSL_ADAPTER_INFO_MAX_IMAGES; ++i) {
            const auto& m = r.Images[i];
            bool civd = Narrow(m.Kind) == "ROM";
            std::printf("  %-6s %-32s installed %-12s available %s\n", Narrow(m.Kind).c_str(),
                        Narrow(m.FileName).c_str(), Version(m.InstalledVersion, civd).c_str(),
                        Version(m.AvailableVersion, civd).c_str());
        }
    }
}

struct Options {
    std::string root, machine, log, cwd, library;
    std::string command;
    std::string package, out, image, pci, discovery, code;
    bool force = false, count = false, json = false;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--root")
            ok = value(&o.root);
        else if (a == "--machine")
            ok = value(&o.machine);
        else if (a == "--log")
            ok = value(&o.log);
        else if (a == "--cwd")
            ok = value(&o.cwd);
        else if (a == "--library")
            ok = value(&o.library);
        else if (a == "--package")
            ok = value(&o.package);
        else if (a == "--out")
            ok = value(&o.out);
        else if (a == "--image")
            ok = value(&o.image);
        else if (a == "--pci")
            ok = value(&o.pci);
        else if (a == "--discovery")
            ok = value(&o.discovery);
        else if (a == "--force")
            o.force = true;
        else if (a == "--count")
            o.count = true;
        else if (a == "--json")
            o.json = true;
        else if (o.command.empty() && !a.empty() && a[0] != '-')
            o.command = a;
        else if (o.command == "text" && o.code.empty())
            o.code = a;
        else
            ok = false;
        if (!ok) return Usage();
    }
    int32_t pci[4] = {0, 0, 0, 0};
    const std::string& c = o.command;
    bool valid = (c == "discover" && !o.package.empty() && !o.out.empty()) ||
                 (c == "flash" && !o.image.empty() && ParsePci(o.pci, pci)) ||
                 (c == "flash-with-file" && !o.discovery.empty() && !o.package.empty()) ||
                 (c == "info" && !o.package.empty()) || (c == "text" && !o.code.empty());
    if (!valid || (!o.root.empty() && !o.machine.empty())) return Usage();
    long code = 0;
    if (c == "text") {
        char* end = nullptr;
        errno = 0;
        code = std::strtol(o.code.c_str(), &end, 0);
        if (*end != '\0' || errno != 0 || code < INT32_MIN || code > INT32_MAX) return Usage();
    }

    // The machine: a state root, or the directory of a machine description.
    if (!o.machine.empty()) {
        std::error_code ec;
        fs::path m = fs::absolute(o.machine, ec);
        o.root = fs::is_directory(m, ec) ? m.string() : m.parent_path().string();
    }
    if (!o.root.empty()) ::setenv("ROMSMITH_ROOT", fs::absolute(o.root).c_str(), 1);
    for (std::string* p : {&o.log, &o.cwd, &o.library, &o.package, &o.out, &o.image, &o.discovery})
        *p = Resolved(*p);

    fs::path libDir = fs::path(plat::CurrentProgramPath()).parent_path().parent_path() / "lib";
    if (o.library.empty()) o.library = (libDir / "libromsmithw32.so").string();
    std::string cwd = o.cwd.empty() ? libDir.string() : o.cwd;
    if (::chdir(cwd.c_str()) != 0) {
        std::fprintf(stderr, "romsmith: cannot change to %s: %s\n", cwd.c_str(),
                     std::strerror(errno));
        return kUsage;
    }

    win::Module module = win::LoadLibrary(o.library.c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "romsmith: cannot load %s (error %u) %s\n", o.library.c_str(),
                     win::GetLastError(), win::LastErrorDetail().c_str());
        return kNoLibrary;
    }
    auto symbol = [&](const char* name) { return win::GetProcAddress(module, name); };
    auto discover =
        reinterpret_cast<OemDoDiscoveryWithFilesFn>(symbol("oem_do_discovery_with_files"));
    auto flash = reinterpret_cast<OemDoFullFlashPciFn>(symbol("oem_do_full_flash_PCI"));
    auto flashWithFile = reinterpret_cast<OemDoFlashWithFileFn>(symbol("oem_do_flash_with_file"));
    auto info = reinterpret_cast<OemGetAdapterInfoFn>(symbol("oem_get_adapter_info"));
    auto text = reinterpret_cast<OemTextForErrorCodeFn>(symbol("oem_text_for_error_code"));
    auto debug = reinterpret_cast<OemGetDebugInfoFn>(symbol("oem_get_debug_info"));
    if (!discover || !flash || !flashWithFile || !info || !text || !debug) {
        std::fprintf(stderr, "romsmith: %s lacks the update library's exports\n",
                     o.library.c_str());
        win::FreeLibrary(module);
        return kNoLibrary;
    }

    if (!o.log.empty()) {
        std::u16string log = win::Utf8ToUtf16(o.log);
        int32_t r = debug(log.c_str());
        if (r != 0) std::printf("oem_get_debug_info: %d (the log file could not be opened)\n", r);
    }

    int exitCode = 0;
    std::u16string package = win::Utf8ToUtf16(o.package);
    if (c == "discover") {
        std::u16string out = win::Utf8ToUtf16(o.out);
        exitCode = Report("oem_do_discovery_with_files", discover(out.c_str(), package.c_str()));
    } else if (c == "flash") {
        std::u16string image = win::Utf8ToUtf16(o.image);
        exitCode = Report("oem_do_full_flash_PCI",
                          flash(image.c_str(), o.force ? 1 : 0, pci[0], pci[1], pci[2], pci[3]));
    } else if (c == "flash-with-file") {
        std::u16string discovery = win::Utf8ToUtf16(o.discovery);
        exitCode =
            Report("oem_do_flash_with_file", flashWithFile(discovery.c_str(), package.c_str()));
    } else if (c == "info") {
        int32_t count = 0;
        int32_t r = info(nullptr, &count, package.c_str());
        std::vector<RSL_ADAPTER_INFO> records;
        if (!o.count && r == 0 && count > 0) {
            records.resize(static_cast<size_t>(count));
            int32_t written = count;
            r = info(records.data(), &written, package.c_str());
            records.resize(written > 0 && written <= count ? static_cast<size_t>(written) : 0);
        }
        if (o.json) {
            // Standard output holds the JSON document alone.
            PrintRecords(records, true);
            exitCode = r >= 0 && r <= 255 ? r : 255;
        } else {
            if (!o.count) PrintRecords(records, false);
            std::printf("Adapters: %d\n", o.count ? count : static_cast<int>(records.size()));
            exitCode = Report("oem_get_adapter_info", r);
        }
    } else {
        const char16_t* t = text(static_cast<int32_t>(code));
        if (t == nullptr) {
            std::printf("oem_text_for_error_code(%ld): no text (the log could not be reopened)\n",
                        code);
            exitCode = 1;
        } else {
            std::printf("%ld: %s\n", code, Narrow(t).c_str());
        }
    }
    std::fflush(stdout);
    win::FreeLibrary(module);
    return exitCode;
}
