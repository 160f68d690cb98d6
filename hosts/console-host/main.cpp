// console-host: shows one screen of the console library on this terminal, so that a user can try
// the screens (on a simulated machine for those that work on an adapter).
//
//   console-host [--root DIR] [--tall] [--line] [--record FILE | --playback FILE] SCREEN [ARGS]
//
// --tall runs the console at 50 rows instead of 25, --line in line mode (no full screen).
// --record writes every key pressed to FILE; --playback takes the keys from such a file first
// (the screens run on the machine's virtual clock, so a playback never waits). The screens are
// listed by `console-host --help`. Screens that open an adapter need a simulated computer (--root
// or ROMSMITH_ROOT, made by `simctl create DIR --example`); the host puts the kernel driver's
// file of this build into it when it is missing, as the update library does, and takes it away
// again at the end.
//
// Exit status: 0 when the screen ran (its answer, where it has one, is printed after the screen
// ends), 1 when it could not run (the reason on standard error; a playback file that is no
// regular file is refused before the screen starts), 64 for a bad command line or a simulated
// computer that is missing or cannot be used (the line every program gives). A signal that
// ends it, at any moment, puts the terminal back and takes away what the host put into the
// machine first; a stop (SIGTSTP) hands the terminal back, and the screen comes back when the host
// goes on (platform/win/console.h).
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hosts/console-host/screens.h"
#include "olm/src/olmui.h"
#include "pax/src/pax.h"
#include "platform/base/root.h"
#include "platform/win/console.h"

namespace fs = std::filesystem;

namespace {

constexpr int kUsage = 64;

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: console-host [--root DIR] [--tall] [--line] [--record FILE | --playback "
                 "FILE] SCREEN [ARGS]\nscreens:\n");
    for (const consolehost::Screen& s : consolehost::Screens())
        std::fprintf(to, "  %-44s %s\n", s.usage, s.summary);
}

int Usage(const std::string& why) {
    std::fprintf(stderr, "console-host: %s\n", why.c_str());
    PrintUsage(stderr);
    return kUsage;
}

// The kernel driver's files, put into the machine when they are missing (with the directories
// the machine lacks for them), and taken away again however the host ends: on its return, and
// where the console ends it (the end of its input, a signal), through the console's end hook,
// which may only unlink and remove directories. The hook is set before anything is put in, so a
// signal at any moment of the start-up finds it; each file or directory is named for it before it
// is made, so an end in between removes nothing that was there.
class DriverFile {
  public:
    bool Place(std::string* why) {
        win::SetConsoleEndHook(RemovePlaced);
        fs::path self = fs::read_symlink("/proc/self/exe", ec_);
        fs::path lib = self.parent_path().parent_path() / "lib";
        fs::path drivers = fs::path(plat::RootDir()) / "C/Windows/System32/drivers";
        std::vector<fs::path> missing;  // innermost first
        for (fs::path dir = drivers; !fs::exists(dir, ec_) && dir != dir.parent_path();
             dir = dir.parent_path())
            missing.push_back(dir);
        for (auto dir = missing.rbegin(); dir != missing.rend(); ++dir) {
            if (!Name(*dir, true, why)) return false;
            if (!fs::create_directory(*dir, ec_) && ec_) {
                *why =
                    "cannot make the machine's directory " + dir->string() + ": " + ec_.message();
                return false;
            }
        }
        for (const char* name : {"kzdw32.sys", "kzdw32.sys.version"}) {
            fs::path target = drivers / name;
            if (fs::exists(target, ec_)) continue;
            if (!Name(target, false, why)) return false;
            if (!fs::copy_file(lib / name, target, ec_)) {
                *why = "cannot put the kernel driver's file " + (lib / name).string() +
                       " into the machine: " + ec_.message();
                return false;
            }
        }
        return true;
    }
    ~DriverFile() {
        RemovePlaced();
        win::SetConsoleEndHook(nullptr);
    }

  private:
    struct Placed {
        char path[4096];
        bool directory;
    };
    static constexpr int kMostPlaced = 8;

    bool Name(const fs::path& path, bool directory, std::string* why) {
        if (g_count >= kMostPlaced || path.native().size() >= sizeof g_placed[0].path) {
            *why =
                "the machine's drivers directory " + path.parent_path().string() + " is too deep";
            return false;
        }
        std::memcpy(g_placed[g_count].path, path.c_str(), path.native().size() + 1);
        g_placed[g_count].directory = directory;
        std::atomic_signal_fence(std::memory_order_seq_cst);  // named before it is counted
        g_count = g_count + 1;
        return true;
    }
    // The files, then the directories from the innermost out; a directory that holds anything
    // else by then stays.
    static void RemovePlaced() {
        for (int i = g_count; i-- > 0;) {
            if (g_placed[i].directory)
                ::rmdir(g_placed[i].path);
            else
                ::unlink(g_placed[i].path);
        }
    }
    static inline Placed g_placed[kMostPlaced] = {};
    static inline volatile sig_atomic_t g_count = 0;
    std::error_code ec_;
};

}  // namespace

int main(int argc, char** argv) {
    consolehost::Options options;
    std::string root;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return false;
            *out = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            PrintUsage(stdout);
            return 0;
        } else if (a == "--tall") {
            options.tall = true;
        } else if (a == "--line") {
            options.line = true;
        } else if (a == "--root") {
            if (!value(&root)) return Usage("--root needs a directory");
        } else if (a == "--record") {
            if (!value(&options.record)) return Usage("--record needs a file");
        } else if (a == "--playback") {
            if (!value(&options.playback)) return Usage("--playback needs a file");
        } else if (a.rfind("--", 0) == 0) {
            return Usage("unknown option " + a);
        } else {
            break;
        }
    }
    if (i >= argc) return Usage("no screen named");
    if (!options.record.empty() && !options.playback.empty())
        return Usage("--record and --playback exclude each other");
    const consolehost::Screen* screen = consolehost::FindScreen(argv[i]);
    if (screen == nullptr) return Usage(std::string("unknown screen ") + argv[i]);
    std::vector<std::string> args(argv + i + 1, argv + argc);
    for (const char* file : {"record", "playback"}) {
        std::string& path = std::strcmp(file, "record") == 0 ? options.record : options.playback;
        if (!path.empty()) {
            std::error_code ec;
            path = fs::absolute(path, ec).string();
        }
    }
    // Keys are played from a file of them: a directory, a pipe or a device would be taken as no
    // keys at all, or wait for ever.
    if (!options.playback.empty()) {
        std::error_code ec;
        const fs::file_status status = fs::status(options.playback, ec);
        if (fs::exists(status) && !fs::is_regular_file(status)) {
            std::fprintf(stderr, "console-host: cannot play the keys of %s: it is not a file\n",
                         options.playback.c_str());
            return 1;
        }
        // Refused before the screen takes the terminal over, not after it was drawn.
        if (!fs::exists(status) || ::access(options.playback.c_str(), R_OK) != 0) {
            std::fprintf(stderr, "console-host: cannot play the keys of %s: %s\n",
                         options.playback.c_str(),
                         fs::exists(status) ? std::strerror(errno) : "no such file");
            return 1;
        }
    }

    if (!root.empty()) {
        std::error_code ec;
        ::setenv("ROMSMITH_ROOT", fs::absolute(root, ec).c_str(), 1);
    }
    DriverFile driver;
    bool osStarted = false;
    if (screen->needsMachine) {
        std::string why;
        // The root as it was named, so that a refusal is the line every program gives for it.
        std::string option = "--root";
        std::vector<char*> named = {argv[0]};
        if (!root.empty()) named.insert(named.end(), {option.data(), root.data()});
        if (!plat::TakeRootOption(static_cast<int>(named.size()), named.data(), &why)) {
            std::fprintf(stderr, "console-host: %s\n", why.c_str());
            return plat::kUnusableRootExit;
        }
        if (!driver.Place(&why)) {
            std::fprintf(stderr, "console-host: %s\n", why.c_str());
            return 1;
        }
        PaxStatus status = PaxInitializeOs();
        if (status != PAX_SUCCESS) {
            std::fprintf(stderr, "console-host: the adapter library did not start: 0x%08X %s\n",
                         status, PaxGetStatusCodeText(status));
            return 1;
        }
        osStarted = true;
    }

    consolehost::Result result;
    std::string why;
    if (!screen->check(args, &why)) {
        if (osStarted) PaxShutdownOs();
        return Usage(why);
    }
    OlmInitialize(options.tall ? 1 : 0, options.line ? 0 : 1);
    if (!options.record.empty() && OlmStartRecording(options.record.c_str()) != 0)
        result.error = "cannot record the keys into " + options.record;
    if (!options.playback.empty() && OlmStartPlayback(options.playback.c_str()) != 0)
        result.error = "cannot play the keys of " + options.playback;
    if (result.error.empty()) screen->run(args, options, &result);
    OlmStopRecordPlayback();
    // --line does not take the screen over: what it printed stays when it ends.
    OlmShutdown(options.line ? 0 : 1);
    if (osStarted) PaxShutdownOs();
    for (const std::string& line : result.lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (!result.error.empty()) {
        std::fprintf(stderr, "console-host: %s\n", result.error.c_str());
        return 1;
    }
    return 0;
}
