// parador-host: the setup host of the installer component. It loads libParador with a host
// command line and a current directory of its own and calls one of its exports:
//
//   parador-host [--root DIR] [--library PATH] [--language CODE] --cwd DIR
//                [--property ID | --install [--silent]] -- HOST COMMAND LINE...
//
// Without --property or --install it asks GetInterfaceVersion. The words after "--" are the
// host's command line, joined with single blanks as they are given (the first one stands for
// the host program). Results and messages go to standard output. With --install it exits with
// Install's return value (0 failed, 1 report done, 2 installed or updated, 3 nothing done);
// with --property 1 when the property failed because the package definition did not load (the
// component's reason, from its setup log, on standard error), otherwise with 0. Exit status 64
// is a bad command line (said first, then the usage) or a machine that cannot be used, 65 a
// library that could not be loaded (with the reason). An
// Install that fails without a message, and an install state 7 without a text, are explained on
// standard error: no tool the component knows, the vendor driver check, or the package
// definition missing or broken.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/support/host_support.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "platform/win/error.h"
#include "platform/win/loader.h"
#include "platform/win/osinfo.h"
#include "platform/win/process.h"
#include "platform/win/text.h"

namespace {

using GetInterfaceVersionFn = int32_t (*)(int32_t*);
using GetPropertyFn = int32_t (*)(int32_t, void*, int32_t, const char16_t*);
using InstallFn = int32_t (*)(int32_t, int32_t, char16_t*, int32_t, const char16_t*);

constexpr int kUsage = 64;
constexpr int kNoLibrary = 65;

constexpr const char* kUsageText =
    "usage: parador-host [--root DIR] [--library PATH] [--language CODE] --cwd DIR\n"
    "                    [--property ID | --install [--silent]] -- HOST COMMAND LINE...\n"
    "       parador-host --help\n";

int Usage(const std::string& why) {
    std::fprintf(stderr, "parador-host: %s\n%s", why.c_str(), kUsageText);
    return kUsage;
}

int Refuse(const std::string& why) {
    std::fprintf(stderr, "parador-host: %s\n", why.c_str());
    return kUsage;
}

// The text as the host shows it: line ends as on this system.
std::string Shown(const char16_t* text) {
    std::string s = win::Utf16ToUtf8(text ? text : u"");
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out += s[i];
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string DefaultLibrary() {
    std::filesystem::path exe = plat::CurrentProgramPath();
    return (exe.parent_path().parent_path() / "lib" / "libParador.so").string();
}

// The component's setup log, where it says what it could not use; the host shows the error
// entries a run added to it.
class SetupLog {
  public:
    SetupLog() : path_(plat::MapPath("C:\\qtzsystem\\log\\qtzsetup.log")) {
        std::error_code ec;
        start_ =
            std::filesystem::is_regular_file(path_, ec) ? std::filesystem::file_size(path_, ec) : 0;
        if (ec) start_ = 0;
    }
    // The "**ERROR** - " entries written since the host started, without their marker.
    std::vector<std::string> Errors() const {
        std::vector<std::string> errors;
        std::string text;
        if (plat::ReadRegularFile(path_, &text) != plat::FileRead::kRead || text.size() < start_)
            return errors;
        static const std::string kMarker = "**ERROR** - ";
        for (const std::string& line : hosts::Lines(text.substr(start_)))
            if (line.rfind(kMarker, 0) == 0) errors.push_back(line.substr(kMarker.size()));
        return errors;
    }

  private:
    std::string path_;
    uintmax_t start_ = 0;
};

// The package definition was not taken: the installer's entries that say why.
std::vector<std::string> PackageDefinitionErrors(const SetupLog& log) {
    std::vector<std::string> found;
    for (const std::string& e : log.Errors())
        if (e.find("package definition") != std::string::npos ||
            e.rfind("Package definition", 0) == 0)
            found.push_back(e);
    return found;
}

// Whether the host's command line asks for a job that the vendor driver check comes before: a
// discovery (its options anywhere after a blank, " /d" at the start of " /downgrade" aside) or,
// without an update, a version report (" /v" that is not " /verbose_log"). The component
// decides so, in this order.
bool AsksForDriverCheck(const std::string& line) {
    auto has = [&line](std::initializer_list<const char*> aliases, bool skipDowngrade) {
        for (const char* alias : aliases)
            for (size_t at = line.find(alias); at != std::string::npos;
                 at = line.find(alias, at + 1))
                if (!skipDowngrade || line.compare(at, 11, " /downgrade") != 0) return true;
        return false;
    };
    if (has({" /D", " /d", " -D", " -d"}, true)) return true;
    if (has({" /U", " /u", " -U", " -u"}, false)) return false;
    return has({" /V", " /v"}, false) && !has({" /VERBOSE_LOG", " /verbose_log"}, false);
}

// Whether the machine reports Windows Server 2003, where the update tool's driver check is never
// met (the component's own test: NT, version 5, minor above 1).
bool ReportsWindowsServer2003() {
    win::OsVersionInfo info = {};
    return win::GetVersionEx(&info) && info.platformId == win::VER_PLATFORM_WIN32_NT &&
           info.majorVersion == 5 && info.minorVersion > 1;
}

// The firmware-update tools the component knows, by file name in the package directory (any
// case); the first two are the update tool, whose driver check loads no message on Windows
// Server 2003.
constexpr const char* kTools[] = {"ZeboRomSmith.exe", "ZeboKindler.exe", "BcmNicFwUpg.exe",
                                  "QlNicFwUpg.exe",   "ZeboQLFlash.exe", "ZeboNxFlash.exe",
                                  "QLBBFWUpg.exe"};
constexpr size_t kUpdateTools = 2;

// What the package directory (the current one) holds of what the component looks for: its
// package definitions (qz*.xml) and the tools it knows.
struct PackageDirectory {
    std::vector<std::string> definitions;
    bool anyTool = false, updateTool = false;
};

PackageDirectory LookAtPackageDirectory() {
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    PackageDirectory d;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
        const std::string name = entry.path().filename().string(), low = lower(name);
        if (low.size() >= 6 && low.rfind("qz", 0) == 0 &&
            low.compare(low.size() - 4, 4, ".xml") == 0)
            d.definitions.push_back(name);
        for (size_t i = 0; i < std::size(kTools); ++i) {
            if (low != lower(kTools[i])) continue;
            d.anyTool = true;
            d.updateTool = d.updateTool || i < kUpdateTools;
        }
    }
    return d;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

// The vendor driver check (`check` names which) was not met: the update tool's component says
// nothing of it on Windows Server 2003.
std::string DriverCheckNotMet(const std::string& check, const PackageDirectory& d) {
    std::string why = check +
                      " was not met: the firmware-update tool needs the vendor's network "
                      "driver running";
    if (d.updateTool && ReportsWindowsServer2003())
        why +=
            ", and the update tool's check never passes on Windows Server 2003, the system this "
            "machine reports (a later system with the driver running passes: simctl os DIR 6.0, "
            "then simctl driver DIR lnqexpress)";
    return why;
}

// Install failed without a message. The component says nothing when no tool it knows lies in the
// package directory (there is no component then), when the update tool's vendor driver check
// before a discovery or a version report is not met on Windows Server 2003, and when it has no
// tool to run, which comes from the package definition (the first qz*.xml of the package
// directory that is a well-formed <qtz_package> document, naming the tool in its sw_keys). The
// host says which it was and where to look.
void ExplainSilentFailure(const SetupLog& log, const std::string& commandLine) {
    const PackageDirectory d = LookAtPackageDirectory();
    const std::vector<std::string> said = PackageDefinitionErrors(log);
    std::string definition;
    if (d.definitions.empty())
        definition = "the package directory holds no package definition (a qz*.xml file)";
    else if (!said.empty())
        definition = "its package definition (" + Joined(d.definitions) +
                     ") did not load as a well-formed <qtz_package> document";
    const bool driverCheck = AsksForDriverCheck(commandLine);
    std::string why;
    if (!d.anyTool) {
        why = "the package directory holds no firmware-update tool the component knows (" +
              Joined({std::begin(kTools), std::end(kTools)}) + "), so there is no component";
    } else if (driverCheck && d.updateTool && ReportsWindowsServer2003()) {
        // The check comes first in the run; a definition that did not load would stop the next
        // run that passes it.
        why =
            DriverCheckNotMet("the vendor driver check before a discovery or a version report", d);
        if (!definition.empty()) why += "; besides, " + definition;
    } else if (!definition.empty()) {
        why = d.definitions.empty()
                  ? definition
                  : "the component found no firmware-update tool to run: " + definition;
    } else {
        why = "the component found no firmware-update tool to run: its package definition (" +
              Joined(d.definitions) + ") names none it knows beside it";
        if (driverCheck)
            why +=
                ", or the vendor driver check before a discovery or a version report was not met";
    }
    std::fprintf(stderr, "parador-host: Install failed without a message: %s\n", why.c_str());
    for (const std::string& e : said) std::fprintf(stderr, "  the component says: %s\n", e.c_str());
}

// Install state 7 (cannot be installed) comes with a text for every cause but a vendor driver
// check that was not met without a message.
void ExplainStateWithoutText() {
    std::fprintf(
        stderr, "parador-host: install state 7 without a text: %s\n",
        DriverCheckNotMet("the vendor driver check of the install state", LookAtPackageDirectory())
            .c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string root, cwd, library, language = "en";
    bool haveRoot = false;
    long property = -1;
    bool install = false, silent = false, haveCommand = false;
    std::vector<std::string> command;
    // The host's own options end at "--"; what follows is the component's command line.
    for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i)
        if (std::string(argv[i]) == "--help") {
            std::printf("%s", kUsageText);
            return 0;
        }
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return false;
            *out = argv[++i];
            return true;
        };
        bool ok = true;
        if (haveCommand) {
            command.push_back(a);
        } else if (a == "--") {
            haveCommand = true;
        } else if (a == "--root") {
            ok = value(&root);
            haveRoot = true;
        } else if (a == "--cwd") {
            ok = value(&cwd);
        } else if (a == "--library") {
            ok = value(&library);
        } else if (a == "--language") {
            ok = value(&language);
        } else if (a == "--property") {
            std::string v;
            if (!value(&v)) return Usage(a + " needs a value");
            char* end = nullptr;
            property = std::strtol(v.c_str(), &end, 10);
            if (*end != '\0' || property < 0 || property > 0x7FFFFFFF)
                return Usage("--property " + v + ": not a property id (0 or more)");
        } else if (a == "--install") {
            install = true;
        } else if (a == "--silent") {
            silent = true;
        } else if (a.rfind("-", 0) == 0) {
            return Usage("unknown option " + a);
        } else {
            return Usage("unexpected argument '" + a + "' (the host command line follows --)");
        }
        if (!ok) return Usage(a + " needs a value, not an empty or missing one");
    }
    if (cwd.empty()) return Usage("--cwd DIR is required (the package directory)");
    if (!haveCommand || command.empty()) return Usage("no host command line after --");
    if (install && property >= 0) return Usage("--install and --property: give one");
    if (silent && !install) return Usage("--silent goes with --install");
    if (property == 9) {
        return Refuse("property 9 hands over a host log object, which this host does not have");
    }
    std::string why;
    // The component reads and writes the computer's state (its registry, services and files):
    // a directory that is no simulated computer is not taken for one.
    if (!hosts::CheckRoot(haveRoot ? &root : nullptr, true, &root, &why)) return Refuse(why);
    if (!hosts::CheckDirectory("--cwd", cwd, &why)) return Refuse(why);

    // The root is named before the change of directory, so a relative one keeps its meaning.
    ::setenv("ROMSMITH_ROOT", std::filesystem::absolute(root).c_str(), 1);
    // So is the library: a relative --library names the user's file, not one the package
    // directory holds under the same relative name, which would be loaded and run instead. A
    // Windows path names the machine's drive and stays as it is.
    const bool windowsPath =
        !library.empty() && ((library.size() >= 2 && library[1] == ':') || library[0] == '\\');
    if (!library.empty() && !windowsPath && library[0] != '/') {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(library, ec);
        if (!ec) library = absolute.string();
    }
    std::string line;
    for (const auto& w : command) line += (line.empty() ? "" : " ") + w;
    plat::SetCommandLine(line);
    if (::chdir(cwd.c_str()) != 0) return Refuse("--cwd " + cwd + ": " + std::strerror(errno));
    if (library.empty()) library = DefaultLibrary();

    const SetupLog setupLog;
    win::Module module = win::LoadLibrary(library.c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "parador-host: cannot load %s (error %u) %s\n", library.c_str(),
                     win::GetLastError(), win::LastErrorDetail().c_str());
        return kNoLibrary;
    }
    auto getVersion =
        reinterpret_cast<GetInterfaceVersionFn>(win::GetProcAddress(module, "GetInterfaceVersion"));
    auto getProperty = reinterpret_cast<GetPropertyFn>(win::GetProcAddress(module, "GetProperty"));
    auto doInstall = reinterpret_cast<InstallFn>(win::GetProcAddress(module, "Install"));
    if (getVersion == nullptr || getProperty == nullptr || doInstall == nullptr) {
        std::fprintf(stderr, "parador-host: %s lacks the component exports\n", library.c_str());
        win::FreeLibrary(module);
        return kNoLibrary;
    }
    std::u16string lang = win::Utf8ToUtf16(language);

    int exitCode = 0;
    if (install) {
        char16_t message[1024] = {};
        int32_t r = doInstall(silent ? 1 : 0, 0, message, 1024, lang.c_str());
        std::printf("Install: %d\n", r);
        std::printf("Message: %s\n", Shown(message).c_str());
        if (r == 0 && Shown(message).empty()) ExplainSilentFailure(setupLog, line);
        exitCode = r >= 0 && r <= 255 ? r : 255;
    } else if (property >= 0) {
        int32_t id = static_cast<int32_t>(property);
        // A property the component cannot answer because its package definition did not load is
        // a failure of the run, with the component's reason.
        auto failedWithoutPackage = [&](int32_t answer) {
            const std::vector<std::string> said = PackageDefinitionErrors(setupLog);
            if (answer != 0 || said.empty()) return false;
            std::fprintf(stderr, "parador-host: GetProperty(%d) failed; the component says:\n", id);
            for (const std::string& e : said) std::fprintf(stderr, "  %s\n", e.c_str());
            return true;
        };
        if (id == 5) {
#pragma pack(push, 1)
            struct {
                int32_t state;
                char16_t text[1024];
            } record = {};
#pragma pack(pop)
            static_assert(sizeof record == 2052);
            int32_t r = getProperty(id, &record, static_cast<int32_t>(sizeof record), lang.c_str());
            std::printf("GetProperty(%d): %d\n", id, r);
            std::printf("State: %d\n", record.state);
            std::printf("Text: %s\n", Shown(record.text).c_str());
            if (failedWithoutPackage(r)) {
                exitCode = 1;
            } else if (r == 1 && record.state == 7 && Shown(record.text).empty()) {
                ExplainStateWithoutText();
            }
        } else if (id >= 6 && id <= 8) {
            int32_t value = 0;
            int32_t r = getProperty(id, &value, static_cast<int32_t>(sizeof value), lang.c_str());
            std::printf("GetProperty(%d): %d\n", id, r);
            std::printf("Value: %d\n", value);
            if (failedWithoutPackage(r)) exitCode = 1;
        } else {
            char16_t text[1024] = {};
            int32_t r = getProperty(id, text, 1024, lang.c_str());
            std::printf("GetProperty(%d): %d\n", id, r);
            std::printf("Value: %s\n", Shown(text).c_str());
            if (failedWithoutPackage(r)) exitCode = 1;
        }
    } else {
        int32_t version = 0;
        int32_t r = getVersion(&version);
        std::printf("GetInterfaceVersion: %d\n", r);
        std::printf("Version: %d\n", version);
    }
    std::fflush(stdout);
    win::FreeLibrary(module);
    return exitCode;
}
