// What the driver shares between the processes of one root: which processes have it open
// (and how many handles each holds) and the per-location in-use marks. Kept in
// <root>/driver-state.json under the root lock ".driver.lock". Processes are recorded by id and
// start time; entries of processes that have ended (or whose id was reused) are dropped on every
// access, so a crashed process neither holds marks nor counts as a user for ever.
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
// live process holds it. Returns whether it was done.
bool MarkLocation(const std::string& root, uint32_t locationWord, bool inUse);
bool IsLocationMarked(const std::string& root, uint32_t locationWord);

}  // namespace pdrv::detail
