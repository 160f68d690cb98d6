// The text of a machine.json and its parse, handed on within a process.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/sim/description.h"

namespace sim {

// Reads <dir>/machine.json whole (its text) and parses it as ReadMachineJson does.
bool ReadMachineJsonText(const std::string& path, std::string* text, std::string* error);
bool ParseMachineJsonText(const std::string& path, const std::string& text, nlohmann::json* out,
                          std::string* error);

// One parse of a machine.json handed on within the process: the registry's device list and the
// simulated machine both read <root>/machine.json at the start of a pass, and on a large machine
// the parse and the checks cost more than the rest of the first refresh. KeepParsedDescription
// keeps the description checked from `text` (the file's whole text) against baseDir;
// TakeParsedDescription hands it, once, to a reader that read the same text from the same path
// for the same base directory, while every memory file it holds is still the one checked.
void KeepParsedDescription(const std::string& path, std::string text, Description description);
bool TakeParsedDescription(const std::string& path, const std::string& text,
                           const std::string& baseDir, Description* out);

}  // namespace sim
