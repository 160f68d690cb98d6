// The screens of the console host: each one a small program over the console library.
#pragma once

#include <string>
#include <vector>

namespace consolehost {

struct Options {
    bool tall = false;
    bool line = false;
    std::string record;
    std::string playback;
};

// What a screen leaves for the host to print after the console is shut down.
struct Result {
    std::vector<std::string> lines;
    std::string error;  // not empty: the screen could not run
};

struct Screen {
    const char* name;
    const char* usage;
    const char* summary;
    bool needsMachine;  // opens adapters of the simulated computer
    // The arguments are good (before the console is taken over); false with the reason.
    bool (*check)(const std::vector<std::string>& args, std::string* why);
    void (*run)(const std::vector<std::string>& args, const Options& options, Result* result);
};

const std::vector<Screen>& Screens();
const Screen* FindScreen(const std::string& name);

// Helpers of the screens.
bool ParseNumber(const std::string& text, unsigned long* value);  // decimal or 0x hexadecimal

}  // namespace consolehost
