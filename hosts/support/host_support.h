// What the hosts share: the checks of the machine and the files a user names before anything
// runs, and the capture of what a library prints while the loader attaches it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace hosts {

// The state root the host will run on: --root DIR when given (dir non-null), else ROMSMITH_ROOT.
// An empty, missing or unusable root is refused before anything is written: false with the
// line every program gives for it (plat::CheckRootDirectory; the host then ends with
// plat::kUnusableRootExit). requireMachine: the root must hold a machine description
// (machine.json). A root whose state files (settings.json, registry.json, ...) are damaged is
// refused with the file's name.
bool CheckRoot(const std::string* dir, bool requireMachine, std::string* root, std::string* why);

// A file the user gave as input: when it exists it must be a regular file (a device or a FIFO
// would never end, or block in its open). False with the reason.
bool CheckInputFile(const std::string& option, const std::string& path, std::string* why);
// A directory the user gave: when it exists it must be a directory.
bool CheckDirectory(const std::string& option, const std::string& path, std::string* why);

// Runs fn with the process's standard output and standard error going to files of their own
// and answers what was written to each (a library's messages while it is attached).
struct CapturedOutput {
    std::string out, err;
};
CapturedOutput Captured(const std::function<void()>& fn);

// The lines of a text, without their line ends; empty lines dropped, and a leading "romsmith: "
// (the platform's prefix) taken off.
std::vector<std::string> Lines(const std::string& text);

// The update library's line for the adapter it starts to work on ("RSL_INFO:    [00:004:00:00]:
// NAME", segment, bus, device and function in decimal): true with "0000:04:00.0 NAME".
bool AdapterHeading(const std::string& logLine, std::string* adapter);
// The line of a step of the whole pass that failed ("RSL_ERROR:   RslUpdateDevices failed
// [0x6]"), which ends the lines of the adapter before it; an adapter's own failures are indented.
bool PassLine(const std::string& logLine);
// The line with which the library begins a step of the whole pass ("RSL_INFO:    Inventory",
// "Update", "Post update inventory", "Creating discovery report in file '...'"): what follows it
// until the next adapter's line is the pass's, not the last adapter's.
bool PassStepLine(const std::string& logLine);
// The line with its PCI locations in the library's decimal form ("[00:100:00:00]", segment, bus,
// device, function) written in the hosts' hexadecimal one ("[0000:64:00.0]"), so that what the
// host shows names every adapter one way.
std::string HexLocations(const std::string& line);

// What makes the machine of the root unusable for a library that refused to attach: the state
// files of the root the platform cannot read (it takes them as damaged), and the operating
// system of its settings when `reason` (the library's own lines) says it is not supported. An
// explanation line each; none when nothing is found.
std::vector<std::string> MachineTrouble(const std::string& root,
                                        const std::vector<std::string>& reason);

}  // namespace hosts
