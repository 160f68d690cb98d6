// parador-host: the setup host of the installer component. It loads libParador with a host
// command line and a current directory of its own and calls one of its exports:
//
//   parador-host [--root DIR] [--library PATH] [--language CODE] --cwd DIR
//                [--property ID | --install [--silent]] -- HOST COMMAND LINE...
//
// Without --property or --install it asks GetInterfaceVersion. The words after "--" are the
// host's command line, joined with single blanks as they are given (the first one stands for
// the host program). Results and messages go to standard output.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/loader.h"
#include "platform/win/process.h"
#include "platform/win/text.h"

namespace {

using GetInterfaceVersionFn = int32_t (*)(int32_t*);
using GetPropertyFn = int32_t (*)(int32_t, void*, int32_t, const char16_t*);
using InstallFn = int32_t (*)(int32_t, int32_t, char16_t*, int32_t, const char16_t*);

int Usage() {
    std::fprintf(
        stderr,
        "usage: parador-host [--root DIR] [--library PATH] [--language CODE] --cwd DIR\n"
        "                    [--property ID | --install [--silent]] -- HOST COMMAND LINE...\n");
    return 2;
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

}  // namespace

int main(int argc, char** argv) {
    std::string root, cwd, library, language = "en";
    long property = -1;
    bool install = false, silent = false, haveCommand = false;
    std::vector<std::string> command;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        if (haveCommand) {
            command.push_back(a);
        } else if (a == "--") {
            haveCommand = true;
        } else if (a == "--root") {
            if (!value(&root)) return Usage();
        } else if (a == "--cwd") {
            if (!value(&cwd)) return Usage();
        } else if (a == "--library") {
            if (!value(&library)) return Usage();
        } else if (a == "--language") {
            if (!value(&language)) return Usage();
        } else if (a == "--property") {
            std::string v;
            if (!value(&v)) return Usage();
            char* end = nullptr;
            property = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || property < 0 || property > 0x7FFFFFFF) return Usage();
        } else if (a == "--install") {
            install = true;
        } else if (a == "--silent") {
            silent = true;
        } else {
            return Usage();
        }
    }
    if (cwd.empty() || !haveCommand || command.empty() || (install && property >= 0) ||
        (silent && !install))
        return Usage();
    if (property == 9) {
        std::fprintf(stderr,
                     "parador-host: property 9 hands over a host log object, which this host does "
                     "not have\n");
        return 2;
    }

    // The root is named before the change of directory, so a relative one keeps its meaning.
    if (!root.empty()) ::setenv("ROMSMITH_ROOT", std::filesystem::absolute(root).c_str(), 1);
    std::string line;
    for (const auto& w : command) line += (line.empty() ? "" : " ") + w;
    plat::SetCommandLine(line);
    if (::chdir(cwd.c_str()) != 0) {
        std::fprintf(stderr, "parador-host: cannot change to %s: %s\n", cwd.c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (library.empty()) library = DefaultLibrary();

    win::Module module = win::LoadLibrary(library.c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "parador-host: cannot load %s (error %u) %s\n", library.c_str(),
                     win::GetLastError(), win::LastErrorDetail().c_str());
        return 1;
    }
    auto getVersion =
        reinterpret_cast<GetInterfaceVersionFn>(win::GetProcAddress(module, "GetInterfaceVersion"));
    auto getProperty = reinterpret_cast<GetPropertyFn>(win::GetProcAddress(module, "GetProperty"));
    auto doInstall = reinterpret_cast<InstallFn>(win::GetProcAddress(module, "Install"));
    if (getVersion == nullptr || getProperty == nullptr || doInstall == nullptr) {
        std::fprintf(stderr, "parador-host: %s lacks the component exports\n", library.c_str());
        win::FreeLibrary(module);
        return 1;
    }
    std::u16string lang = win::Utf8ToUtf16(language);

    if (install) {
        char16_t message[1024] = {};
        int32_t r = doInstall(silent ? 1 : 0, 0, message, 1024, lang.c_str());
        std::printf("Install: %d\n", r);
        std::printf("Message: %s\n", Shown(message).c_str());
    } else if (property >= 0) {
        int32_t id = static_cast<int32_t>(property);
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
        } else if (id >= 6 && id <= 8) {
            int32_t value = 0;
            int32_t r = getProperty(id, &value, static_cast<int32_t>(sizeof value), lang.c_str());
            std::printf("GetProperty(%d): %d\n", id, r);
            std::printf("Value: %d\n", value);
        } else {
            char16_t text[1024] = {};
            int32_t r = getProperty(id, text, 1024, lang.c_str());
            std::printf("GetProperty(%d): %d\n", id, r);
            std::printf("Value: %s\n", Shown(text).c_str());
        }
    } else {
        int32_t version = 0;
        int32_t r = getVersion(&version);
        std::printf("GetInterfaceVersion: %d\n", r);
        std::printf("Version: %d\n", version);
    }
    std::fflush(stdout);
    win::FreeLibrary(module);
    return 0;
}
