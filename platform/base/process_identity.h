// A process of the computer as a record in the state root names it: its id with its start time,
// which no later process that is given the same id shares. What the processes of a root leave
// there for each other (the driver's users, in-use marks, a network driver stopped, a journal of
// memories) names its process this way, so that what a process leaves ends with it however it ends.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace plat {

struct ProcessIdentity {
    long pid = 0;
    uint64_t start = 0;  // clock ticks since boot
};

// The calling process (a forked child is a process of its own).
ProcessIdentity ThisProcess();
// The start time of a running process; nullopt when there is no such process or it has ended
// and waits to be reaped.
std::optional<uint64_t> ProcessStartTime(long pid);
// Whether the process still runs.
bool ProcessRuns(const ProcessIdentity& process);

// {"pid": ..., "start": ...} and back; false for an object that names no process.
nlohmann::json ProcessJson(const ProcessIdentity& process);
bool ProcessFromJson(const nlohmann::json& j, ProcessIdentity* process);

}  // namespace plat
