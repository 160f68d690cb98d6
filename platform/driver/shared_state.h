// What the driver shares between the processes of one root: which processes have it open
// (and how many handles each holds) and the per-location in-use marks.
//
// The users are kept in <root>/driver-state.json under the root lock ".driver.lock", by process
// id and start time; entries of processes that have ended (or whose id was reused) are dropped on
// every access, so a crashed process does not count as a user for ever.
//
// An in-use mark is an exclusive lock on the whole of a file of its own (an open-file lock),
// <root>/.inuse.<location> (":" made "-"), held by the marking process for as long as the mark
// stands: taking, testing or giving up a mark touches that one file whatever else is marked, a
// test never takes a lock itself, and a process that ends, however it ends, gives its marks up
// with its open files, so the next process takes them over at once. The file names the holder
// (process id, start time and program) for the messages of a process that waits.
#pragma once

#include <cstdint>
#include <string>

namespace pdrv::detail {

// All of them work on the given root directory. False when the state cannot be locked or
// written.
bool AddUser(const std::string& root);
bool RemoveUser(const std::string& root);
// Number of live processes that have the driver open (0 when the state cannot be read).
uint32_t UserCount(const std::string& root);

// Marks a location (segment, bus, device, function of the word) in use or available. Marking
// in use succeeds when no other live process holds it; marking available succeeds unless another
// live process holds it. Returns whether it was done. A mark taken sets *changedByOther when
// another process held the location at or after `sinceNs` (steady clock), or ended holding it:
// what this process knows of the device may be older than what that one left.
bool MarkLocation(const std::string& root, uint32_t locationWord, bool inUse, uint64_t sinceNs = 0,
                  bool* changedByOther = nullptr);
// The steady clock of the records, in nanoseconds (the same for every process of the computer).
uint64_t SteadyNs();
bool IsLocationMarked(const std::string& root, uint32_t locationWord);

// The live process that holds a location's mark, when another one does.
struct Holder {
    long pid = 0;         // 0: the holder has not said who it is yet
    std::string program;  // the file name of its program, or empty
};
bool LocationHolder(const std::string& root, uint32_t locationWord, Holder* holder);
// Waits, for at most timeoutMs of real time, until no other process holds the location's mark.
// True when none holds it when the wait ends.
bool WaitForLocation(const std::string& root, uint32_t locationWord, uint32_t timeoutMs);

}  // namespace pdrv::detail
