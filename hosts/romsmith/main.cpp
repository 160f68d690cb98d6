// romsmith: the firmware-update program. It loads libromsmithw32 with the platform loader and
// calls one export:
//
//   romsmith [--root DIR | --machine PATH] [--log FILE] [--cwd DIR] [--library PATH] COMMAND
//     discover --package DIR --out FILE
//     flash --image FILE --pci SEG:BUS:DEV.FN [--force]
//     flash-with-file --discovery FILE --package DIR
//     info --package DIR [--count] [--json]
//     text CODE
//     summary --before FILE --after FILE [--pass-log FILE]...
//
// --root names the state root (the simulated machine); --machine names the machine by its
// machine.json or its directory. --log calls oem_get_debug_info first. Like the update program
// it stands in for, it runs the library with the current directory set to the directory that
// holds the library, the driver files and the component package file (build/lib, or --cwd),
// after it has made the user's relative paths absolute. It prints the export's result with its
// meaning (after a discovery, the table of the discovery file it wrote) and exits with the
// result. Exit status 64 means a bad command line (said first, then the usage), a machine that
// is missing or cannot be used (the line every program gives) or a file it names that cannot be
// used (a discovery file that cannot be written is refused before the library is loaded), 65
// that the library could not be loaded (with the reason the library's attach or the platform
// gave); a --log file the library cannot open ends the run with oem_get_debug_info's answer (6)
// before any pass. A pass's error and warning lines
// ("RSL_ERROR:", "RSL_WARNING:") are printed on standard error, with or without --log, whatever its
// result: a result of 1 (a reboot puts an update into effect) or 2 (an image equal to the
// adapter's) does not say that every adapter of the pass was updated. With --json, standard output
// holds one JSON document: the records, or an error object. summary loads no library and needs no
// machine: it compares two discovery files, per adapter (what was written, the versions before and
// after, whether the MAC address was kept), with the pass logs' error and warning lines below.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "hosts/romsmith/summary.h"
#include "hosts/support/host_support.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "platform/win/error.h"
#include "platform/win/loader.h"
#include "platform/win/process.h"
#include "platform/win/text.h"
#include "rsl/romsmithw32.h"

namespace fs = std::filesystem;

namespace {

constexpr int kUsage = 64;
constexpr int kNoLibrary = 65;

constexpr const char* kUsageText =
    "usage: romsmith [--root DIR | --machine PATH] [--log FILE] [--cwd DIR] [--library PATH] "
    "COMMAND\n"
    "  discover --package DIR --out FILE\n"
    "  flash --image FILE --pci SEG:BUS:DEV.FN [--force]\n"
    "  flash-with-file --discovery FILE --package DIR\n"
    "  info --package DIR [--count] [--json]\n"
    "  text CODE\n"
    "  summary --before FILE --after FILE [--pass-log FILE]...\n";

// With --json anywhere on the command line, every failure of the host is a JSON error object on
// standard output as well.
bool g_json = false;

void JsonError(const std::string& error, const std::vector<std::string>& reason, int exitCode) {
    if (!g_json) return;
    nlohmann::json out = {{"error", error}, {"exit", exitCode}};
    if (!reason.empty()) out["reason"] = reason;
    std::printf("%s\n", out.dump(2).c_str());
    std::fflush(stdout);
}

// A command line whose form is right but whose machine or files cannot be used: the reason.
int Refuse(const std::string& why) {
    std::fprintf(stderr, "romsmith: %s\n", why.c_str());
    JsonError(why, {}, kUsage);
    return kUsage;
}

// A bad command line: what is wrong first, then the usage.
int Usage(const std::string& why) {
    std::fprintf(stderr, "romsmith: %s\n%s", why.c_str(), kUsageText);
    JsonError(why, {}, kUsage);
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

int ExitOf(int32_t result) {
    return result >= 0 && result <= 255 ? result : 255;
}

int Report(const char* exportName, int32_t result) {
    std::printf("%s: %d (%s)\n", exportName, result, Meaning(result));
    std::fflush(stdout);
    return ExitOf(result);
}

// What tells a file written again from the one that was there: its identity, size and time.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator!=(const FileStamp& o) const {
        return exists != o.exists || device != o.device || inode != o.inode || size != o.size ||
               modified.tv_sec != o.modified.tv_sec || modified.tv_nsec != o.modified.tv_nsec;
    }
};

FileStamp Stamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// Why a log file could not be opened, as the host finds the path (the library says no more
// than that it could not).
std::string LogProblem(const std::string& path) {
    const std::string native = plat::MapPath(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) == 0)
        return S_ISREG(st.st_mode) ? "it cannot be written" : "not a regular file";
    const int error = errno;
    std::error_code ec;
    const fs::path directory = fs::path(native).parent_path();
    if (error == ENOENT && !directory.empty() && !fs::is_directory(directory, ec))
        return "its directory " + directory.string() + " does not exist";
    return std::strerror(error);
}

// Whether the pass will be able to write the file: an existing one must be a regular file that
// opens for writing (it is not truncated here; the pass replaces it), a new one must be made in
// its directory (it is made and removed again). The reason otherwise.
bool CanWrite(const std::string& path, std::string* why) {
    const std::string native = plat::MapPath(path);
    struct stat st {};
    int fd = -1;
    if (::stat(native.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            *why = "not a regular file";
            return false;
        }
        fd = ::open(native.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } else if (errno == ENOENT) {
        fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);
        if (fd >= 0) ::unlink(native.c_str());
    }
    // A regular file that opens for writing but takes no write (one of /proc) would fail the
    // pass only after every adapter was read.
    if (fd >= 0 && !plat::TakesWrites(fd)) {
        const int error = errno;
        ::close(fd);
        *why = std::string("it takes no writes (") + std::strerror(error) + ")";
        return false;
    }
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    const int error = errno;
    std::error_code ec;
    const fs::path directory = fs::path(native).parent_path();
    *why = error == ENOENT && !directory.empty() && !fs::is_directory(directory, ec)
               ? "its directory " + directory.string() + " does not exist"
               : std::strerror(error);
    return false;
}

std::string Version(const uint32_t* v, bool civd) {
    char text[64];
    if (civd)
        std::snprintf(text, sizeof(text), "%u.%u.%u", v[0], v[1], v[2]);
    else
        std::snprintf(text, sizeof(text), "%08X", v[2]);
    return text;
}

// A version as the discovery file writes it: "0.0.80000B3A" for an eTrack id, "1.5.12" for an
// option ROM.
std::string DottedVersion(const uint32_t* v, bool civd) {
    char text[64];
    if (civd)
        std::snprintf(text, sizeof(text), "%u.%u.%u", v[0], v[1], v[2]);
    else
        std::snprintf(text, sizeof(text), "%u.%u.%08X", v[0], v[1], v[2]);
    return text;
}

std::string Hex4(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof(text), "%04X", id);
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
                // The versions as the discovery file shows them, and their numbers.
                bool civd = Narrow(m.Kind) == "ROM";
                images.push_back({{"kind", Narrow(m.Kind)},
                                  {"file", Narrow(m.FileName)},
                                  {"installed", DottedVersion(m.InstalledVersion, civd)},
                                  {"available", DottedVersion(m.AvailableVersion, civd)},
                                  {"installed_numbers", m.InstalledVersion},
                                  {"available_numbers", m.AvailableVersion}});
            }
            out.push_back({{"pci", pci},
                           {"branding", Narrow(r.Branding)},
                           {"connection", Narrow(r.ConnectionName)},
                           {"vendor", Hex4(r.VendorId)},
                           {"device", Hex4(r.DeviceId)},
                           {"subsystem_vendor", Hex4(r.SubsystemVendorId)},
                           {"subsystem", Hex4(r.SubsystemId)},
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
    bool haveRoot = false;
    std::string command;
    std::string package, out, image, pci, discovery, code;
    std::string before, after;
    std::vector<std::string> passLogs;
    bool force = false, count = false, json = false;
};

// The options each command takes besides the common ones; what it must have.
bool CheckCommand(const Options& o, int32_t* pci, std::string* why) {
    const std::string& c = o.command;
    auto needs = [&](const std::string& value, const char* option) {
        if (!value.empty()) return true;
        *why = c + " needs " + option;
        return false;
    };
    auto refuses = [&](bool given, const char* option) {
        if (!given) return true;
        *why = std::string(option) + " does not go with " + c;
        return false;
    };
    if (c.empty()) {
        *why = "no command";
        return false;
    }
    bool ok = true;
    if (c == "discover") {
        ok = needs(o.package, "--package DIR") && needs(o.out, "--out FILE") &&
             refuses(!o.image.empty(), "--image") && refuses(!o.pci.empty(), "--pci") &&
             refuses(!o.discovery.empty(), "--discovery");
    } else if (c == "flash") {
        ok = needs(o.image, "--image FILE") && needs(o.pci, "--pci SEG:BUS:DEV.FN") &&
             refuses(!o.package.empty(), "--package") && refuses(!o.out.empty(), "--out") &&
             refuses(!o.discovery.empty(), "--discovery");
        if (ok && !ParsePci(o.pci, pci)) {
            *why = "--pci " + o.pci +
                   ": not a PCI location SEG:BUS:DEV.FN (hexadecimal; device 0-1F, function 0-7)";
            ok = false;
        }
    } else if (c == "flash-with-file") {
        ok = needs(o.discovery, "--discovery FILE") && needs(o.package, "--package DIR") &&
             refuses(!o.image.empty(), "--image") && refuses(!o.pci.empty(), "--pci") &&
             refuses(!o.out.empty(), "--out");
    } else if (c == "info") {
        ok = needs(o.package, "--package DIR") && refuses(!o.image.empty(), "--image") &&
             refuses(!o.pci.empty(), "--pci") && refuses(!o.out.empty(), "--out") &&
             refuses(!o.discovery.empty(), "--discovery");
    } else if (c == "text") {
        ok = needs(o.code, "CODE") && refuses(!o.package.empty(), "--package") &&
             refuses(!o.image.empty(), "--image") && refuses(!o.pci.empty(), "--pci") &&
             refuses(!o.out.empty(), "--out") && refuses(!o.discovery.empty(), "--discovery");
    } else if (c == "summary") {
        ok = needs(o.before, "--before FILE") && needs(o.after, "--after FILE") &&
             refuses(!o.package.empty(), "--package") && refuses(!o.image.empty(), "--image") &&
             refuses(!o.pci.empty(), "--pci") && refuses(!o.out.empty(), "--out") &&
             refuses(!o.discovery.empty(), "--discovery");
    } else {
        *why = "unknown command " + c;
        return false;
    }
    if (!ok) return false;
    if (c != "summary" && (!o.before.empty() || !o.after.empty() || !o.passLogs.empty()))
        return refuses(true, !o.before.empty()  ? "--before"
                             : !o.after.empty() ? "--after"
                                                : "--pass-log");
    if (c != "flash" && o.force) return refuses(true, "--force");
    if (c != "info" && o.count) return refuses(true, "--count");
    if (c != "info" && o.json) return refuses(true, "--json");
    return true;
}

// The log a pass writes while it runs: the user's (--log) or a temporary one of the host's, so
// that the error and warning lines of a pass can be shown either way.
class PassLog {
  public:
    // A Windows path names the machine's drive for the library; the host reads and appends to
    // the same file there (taken as a native file, "C:\pass.log" would name nothing the pass
    // wrote, so its lines went unshown, and the host's own lines would land in a file of that
    // name in the library's directory).
    PassLog(const std::string& userLog) : path_(userLog), native_(plat::MapPath(userLog)) {
        if (path_.empty()) {
            const char* dir = std::getenv("TMPDIR");
            std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                                  "/romsmith-pass-XXXXXX";
            std::vector<char> name(pattern.begin(), pattern.end());
            name.push_back('\0');
            int fd = ::mkstemp(name.data());
            if (fd >= 0) {
                ::close(fd);
                path_ = name.data();
                native_ = path_;
                temporary_ = true;
            }
        }
    }
    ~PassLog() {
        if (temporary_) ::unlink(path_.c_str());
    }
    PassLog(const PassLog&) = delete;
    PassLog& operator=(const PassLog&) = delete;

    // Switches the library's log on; the pass's lines begin at the end of what the file holds.
    // 0, or for the user's log that the library could not open its answer (said with the
    // reason), the exit status: the pass does not run without the log the user asked for. The
    // host's own log is only a help: without it the pass runs and shows no lines.
    int SwitchOn(OemGetDebugInfoFn debug) {
        if (path_.empty()) return 0;
        std::u16string log = win::Utf8ToUtf16(path_);
        int32_t r = debug(log.c_str());
        if (r != 0) {
            if (temporary_) return 0;
            const std::string why = "the log file " + path_ + " could not be opened (" +
                                    LogProblem(path_) + "); nothing was run";
            std::fprintf(stderr, "romsmith: oem_get_debug_info: %d: %s\n", r, why.c_str());
            JsonError("oem_get_debug_info: " + std::to_string(r) + ": " + why, {}, ExitOf(r));
            return ExitOf(r);
        }
        std::error_code ec;
        start_ = fs::file_size(native_, ec);
        if (ec) start_ = 0;
        on_ = true;
        return 0;
    }

    // The pass's error and warning lines, on standard error. A line the library wrote while
    // it worked on one adapter comes after a line of the host that names that adapter (its
    // lines alone would not say which one a warning is about).
    // An error of the whole pass (an output file that cannot be opened) comes after the line of
    // the step that failed or began, under no adapter. Locations are shown in the host's form.
    void ShowErrors() const {
        for (const std::string& line : ErrorLines(true)) std::fprintf(stderr, "%s\n", line.c_str());
    }

    // The pass's error and warning lines; with headings, each adapter's after the host's line
    // that names it.
    std::vector<std::string> ErrorLines(bool headings) const {
        std::vector<std::string> lines;
        if (!on_) return lines;
        std::ifstream in(native_);
        in.seekg(static_cast<std::streamoff>(start_));
        std::string line, adapter;
        bool named = false, underAdapter = false;
        while (std::getline(in, line)) {
            std::string heading;
            if (hosts::AdapterHeading(line, &heading)) {
                adapter = heading;
                named = false;
                continue;
            }
            if (hosts::PassLine(line) || hosts::PassStepLine(line)) adapter.clear();
            if (line.rfind("RSL_ERROR:", 0) != 0 && line.rfind("RSL_WARNING:", 0) != 0) continue;
            if (headings && !adapter.empty() && !named)
                lines.push_back("romsmith: " + adapter + ":");
            // After an adapter's lines, the pass's own get a line of their own that says so.
            if (headings && adapter.empty() && underAdapter)
                lines.push_back("romsmith: the whole pass:");
            named = !adapter.empty();
            underAdapter = named;
            lines.push_back(hosts::HexLocations(line));
        }
        return lines;
    }

    // Adds the host's own lines (a library that could not be loaded).
    void Append(const std::vector<std::string>& lines) const {
        if (temporary_ || path_.empty()) return;
        std::ofstream out(native_, std::ios::app);
        for (const auto& line : lines) out << "romsmith: " << line << "\n";
    }

  private:
    std::string path_;
    std::string native_;
    bool temporary_ = false;
    bool on_ = false;
    uintmax_t start_ = 0;
};

// The command line read into o, with the PCI location of flash and the code of text; 0 when it
// is well formed, else the exit status of the usage already printed.
int ReadCommandLine(int argc, char** argv, Options* o, int32_t pci[4], long* code) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--json") g_json = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string missing;
        auto value = [&](std::string* out) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                missing = a;
                return false;
            }
            *out = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--root") {
            ok = value(&o->root);
            o->haveRoot = true;
        } else if (a == "--machine")
            ok = value(&o->machine);
        else if (a == "--log")
            ok = value(&o->log);
        else if (a == "--cwd")
            ok = value(&o->cwd);
        else if (a == "--library")
            ok = value(&o->library);
        else if (a == "--package")
            ok = value(&o->package);
        else if (a == "--out")
            ok = value(&o->out);
        else if (a == "--image")
            ok = value(&o->image);
        else if (a == "--pci")
            ok = value(&o->pci);
        else if (a == "--discovery")
            ok = value(&o->discovery);
        else if (a == "--before")
            ok = value(&o->before);
        else if (a == "--after")
            ok = value(&o->after);
        else if (a == "--pass-log") {
            std::string log;
            ok = value(&log);
            o->passLogs.push_back(log);
        } else if (a == "--force")
            o->force = true;
        else if (a == "--count")
            o->count = true;
        else if (a == "--json")
            o->json = true;
        else if (o->command.empty() && !a.empty() && a[0] != '-')
            o->command = a;
        else if (o->command == "text" && o->code.empty())
            o->code = a;
        else if (!a.empty() && a[0] == '-' && a != "-")
            return Usage("unknown option " + a);
        else
            return Usage("unexpected argument '" + a + "'");
        if (!ok) return Usage(missing + " needs a value, not an empty or missing one");
    }
    std::string why;
    if (!CheckCommand(*o, pci, &why)) return Usage(why);
    if (o->haveRoot && !o->machine.empty())
        return Usage("--root and --machine name one machine: give one");
    if (o->command == "text") {
        char* end = nullptr;
        errno = 0;
        *code = std::strtol(o->code.c_str(), &end, 0);
        if (*end != '\0' || errno != 0 || *code < INT32_MIN || *code > INT32_MAX)
            return Usage("CODE " + o->code + ": not a 32-bit number");
    }
    return 0;
}

// summary: two discovery files and the pass logs compared; no library, no machine.
int RunSummary(const Options& o) {
    std::string why;
    if (!hosts::CheckInputFile("--before", o.before, &why) ||
        !hosts::CheckInputFile("--after", o.after, &why))
        return Refuse(why);
    for (const auto& log : o.passLogs)
        if (!hosts::CheckInputFile("--pass-log", log, &why)) return Refuse(why);
    if (!romsmith::PrintSummary(o.before, o.after, o.passLogs, &why)) return Refuse(why);
    return 0;
}

// The machine (a state root, or the directory of a machine description) set for the library, the
// user's paths made absolute and checked, the library's path, and the current directory the
// library runs in; 0, or the exit status of the refusal already printed.
int PrepareRun(Options* o, std::string* root) {
    std::string why;
    if (!o->machine.empty()) {
        std::error_code ec;
        fs::path m = fs::absolute(o->machine, ec);
        // A machine is described by the machine.json of its directory: any other file named
        // here (another machine's description beside it, or a name with a typing error) would
        // run on the machine.json of that directory without a word.
        if (fs::is_directory(m, ec))
            o->root = m.string();
        else if (m.filename() == "machine.json")
            o->root = m.parent_path().string();
        else
            return Refuse("--machine " + o->machine +
                          ": names no machine; give a machine's directory or its machine.json");
        o->haveRoot = true;
    }
    if (!hosts::CheckRoot(o->haveRoot ? &o->root : nullptr, true, root, &why)) return Refuse(why);
    ::setenv("ROMSMITH_ROOT", fs::absolute(*root).c_str(), 1);
    for (std::string* p :
         {&o->log, &o->cwd, &o->library, &o->package, &o->out, &o->image, &o->discovery})
        *p = Resolved(*p);
    // The log is the library's to open (oem_get_debug_info, which refuses what is no regular
    // file without waiting on it); the discovery file it writes is checked here, before the pass
    // reads a single adapter, so that one that cannot be written is not found after all of them.
    if (!o->out.empty() && !CanWrite(o->out, &why)) return Refuse("--out " + o->out + ": " + why);
    if (!hosts::CheckInputFile("--image", o->image, &why) ||
        !hosts::CheckInputFile("--discovery", o->discovery, &why) ||
        !hosts::CheckDirectory("--package", o->package, &why) ||
        !hosts::CheckDirectory("--cwd", o->cwd, &why)) {
        return Refuse(why);
    }

    fs::path libDir = fs::path(plat::CurrentProgramPath()).parent_path().parent_path() / "lib";
    if (o->library.empty()) o->library = (libDir / "libromsmithw32.so").string();
    std::string cwd = o->cwd.empty() ? libDir.string() : o->cwd;
    if (::chdir(cwd.c_str()) != 0) return Refuse("--cwd " + cwd + ": " + std::strerror(errno));
    return 0;
}

// The update library loaded, its attach output passed on; null when it cannot be loaded or
// refused to attach, said (and logged) with the reason.
win::Module LoadUpdateLibrary(const Options& o, const std::string& root, const PassLog& passLog) {
    // What the library says while it attaches goes where it went, unless standard output holds
    // the JSON document; when the attach is refused, it is the reason.
    win::Module module = nullptr;
    uint32_t loadError = 0;
    std::string loadDetail;
    hosts::CapturedOutput said = hosts::Captured([&] {
        module = win::LoadLibrary(o.library.c_str());
        if (module == nullptr) {
            loadError = win::GetLastError();
            loadDetail = win::LastErrorDetail();
        }
    });
    if (module == nullptr) {
        std::vector<std::string> reason = hosts::Lines(said.out + said.err);
        std::string error = loadError == win::ERROR_DLL_INIT_FAILED
                                ? "the update library " + o.library + " refused to attach"
                                : "cannot load " + o.library + " (error " +
                                      std::to_string(loadError) + ") " + loadDetail;
        if (loadError == win::ERROR_DLL_INIT_FAILED) {
            for (const auto& line : hosts::MachineTrouble(root, reason)) reason.push_back(line);
            if (reason.empty()) reason.push_back("the library gave no reason");
        }
        std::fprintf(stderr, "romsmith: %s%s\n", error.c_str(), reason.empty() ? "" : ":");
        for (const auto& line : reason) std::fprintf(stderr, "  %s\n", line.c_str());
        std::vector<std::string> logged = {error};
        logged.insert(logged.end(), reason.begin(), reason.end());
        passLog.Append(logged);
        JsonError(error, reason, kNoLibrary);
        return nullptr;
    }
    std::fputs(said.out.c_str(), g_json ? stderr : stdout);
    std::fputs(said.err.c_str(), stderr);
    return module;
}

// The six exports of the update library.
struct Exports {
    OemDoDiscoveryWithFilesFn discover;
    OemDoFullFlashPciFn flash;
    OemDoFlashWithFileFn flashWithFile;
    OemGetAdapterInfoFn info;
    OemTextForErrorCodeFn text;
    OemGetDebugInfoFn debug;
};

// The exports of a loaded library; false (said) when one is missing.
bool FindExports(win::Module module, const std::string& library, Exports* e) {
    auto symbol = [&](const char* name) { return win::GetProcAddress(module, name); };
    e->discover =
        reinterpret_cast<OemDoDiscoveryWithFilesFn>(symbol("oem_do_discovery_with_files"));
    e->flash = reinterpret_cast<OemDoFullFlashPciFn>(symbol("oem_do_full_flash_PCI"));
    e->flashWithFile = reinterpret_cast<OemDoFlashWithFileFn>(symbol("oem_do_flash_with_file"));
    e->info = reinterpret_cast<OemGetAdapterInfoFn>(symbol("oem_get_adapter_info"));
    e->text = reinterpret_cast<OemTextForErrorCodeFn>(symbol("oem_text_for_error_code"));
    e->debug = reinterpret_cast<OemGetDebugInfoFn>(symbol("oem_get_debug_info"));
    if (!e->discover || !e->flash || !e->flashWithFile || !e->info || !e->text || !e->debug) {
        std::string error = library + " lacks the update library's exports";
        std::fprintf(stderr, "romsmith: %s\n", error.c_str());
        JsonError(error, {}, kNoLibrary);
        return false;
    }
    return true;
}

// info: the records of the package's adapters (or their count), as text or one JSON document;
// the exit status.
int RunInfo(const Options& o, const Exports& e, const std::u16string& package,
            const PassLog& passLog, int32_t* result) {
    int exitCode = 0;
    int32_t count = 0;
    *result = e.info(nullptr, &count, package.c_str());
    std::vector<RSL_ADAPTER_INFO> records;
    if (!o.count && *result == 0 && count > 0) {
        records.resize(static_cast<size_t>(count));
        int32_t written = count;
        *result = e.info(records.data(), &written, package.c_str());
        records.resize(written > 0 && written <= count ? static_cast<size_t>(written) : 0);
    }
    if (o.json) {
        // Standard output holds the JSON document alone.
        exitCode = *result >= 0 && *result <= 255 ? *result : 255;
        if (o.count) {
            std::printf("%s\n",
                        nlohmann::json({{"adapters", count}, {"result", *result}}).dump(2).c_str());
        } else if (*result != 0 && !(*result == 3 && count == 0)) {
            // No records to show: the failure, with the pass's lines that say why (a machine
            // without an adapter the package names answers 3 and an empty list).
            JsonError(
                "oem_get_adapter_info: " + std::to_string(*result) + " (" + Meaning(*result) + ")",
                passLog.ErrorLines(false), exitCode);
        } else {
            PrintRecords(records, true);
        }
    } else {
        if (!o.count) PrintRecords(records, false);
        std::printf("Adapters: %d\n", o.count ? count : static_cast<int>(records.size()));
        exitCode = Report("oem_get_adapter_info", *result);
    }
    return exitCode;
}

// The command's export called and its result printed; the exit status, with the export's result
// in *result.
int RunCommand(const Options& o, const Exports& e, const int32_t pci[4], long code,
               const PassLog& passLog, int32_t* result) {
    const std::string& c = o.command;
    std::u16string package = win::Utf8ToUtf16(o.package);
    if (c == "discover") {
        std::u16string out = win::Utf8ToUtf16(o.out);
        const std::string file = plat::MapPath(o.out);
        const FileStamp before = Stamp(file);
        *result = e.discover(out.c_str(), package.c_str());
        const int exitCode = Report("oem_do_discovery_with_files", *result);
        // What the pass found, as a table; the file it wrote is for flash-with-file. A file the
        // pass did not write (it failed before) is not shown as if it were its answer.
        std::string why;
        if (Stamp(file) != before && romsmith::PrintDiscovery(file, &why))
            std::printf(
                "The discovery file: %s (flash-with-file --discovery takes it, edited or "
                "not)\n",
                o.out.c_str());
        return exitCode;
    }
    if (c == "flash") {
        std::u16string image = win::Utf8ToUtf16(o.image);
        *result = e.flash(image.c_str(), o.force ? 1 : 0, pci[0], pci[1], pci[2], pci[3]);
        return Report("oem_do_full_flash_PCI", *result);
    }
    if (c == "flash-with-file") {
        std::u16string discovery = win::Utf8ToUtf16(o.discovery);
        *result = e.flashWithFile(discovery.c_str(), package.c_str());
        return Report("oem_do_flash_with_file", *result);
    }
    if (c == "info") return RunInfo(o, e, package, passLog, result);
    const char16_t* t = e.text(static_cast<int32_t>(code));
    if (t == nullptr) {
        std::printf("oem_text_for_error_code(%ld): no text (the log could not be reopened)\n",
                    code);
        return 1;
    }
    std::printf("%ld: %s\n", code, Narrow(t).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    int32_t pci[4] = {0, 0, 0, 0};
    long code = 0;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help") {
            std::printf("%s", kUsageText);
            return 0;
        }
    if (int refused = ReadCommandLine(argc, argv, &o, pci, &code)) return refused;
    if (o.command == "summary") return RunSummary(o);
    std::string root;
    if (int refused = PrepareRun(&o, &root)) return refused;

    PassLog passLog(o.log);
    win::Module module = LoadUpdateLibrary(o, root, passLog);
    if (module == nullptr) return kNoLibrary;
    Exports exports{};
    if (!FindExports(module, o.library, &exports)) {
        win::FreeLibrary(module);
        return kNoLibrary;
    }

    const std::string& c = o.command;
    if (c != "text" || !o.log.empty()) {
        if (int refused = passLog.SwitchOn(exports.debug)) {
            win::FreeLibrary(module);
            return refused;
        }
    }
    int32_t result = 0;
    const int exitCode = RunCommand(o, exports, pci, code, passLog, &result);
    std::fflush(stdout);
    if (c != "text") passLog.ShowErrors();
    // The library reads the configuration from the image's directory first, so a missing image
    // is reported as a missing configuration file, of a directory the user may not recognise.
    std::error_code missing;
    if (c == "flash" && result != 0 && o.image[0] == '/' && !fs::exists(o.image, missing))
        std::fprintf(stderr,
                     "romsmith: --image %s: no such file (flash takes an image file of an update "
                     "package, whose directory holds the package's zeboromsmith.cfg)\n",
                     o.image.c_str());
    win::FreeLibrary(module);
    return exitCode;
}
