// Mapped windows of the driver: physical ranges handed out at addresses of a reserved,
// inaccessible range below 4 GiB. An access through the driver's window functions goes to the
// machine's physical address space; a plain dereference faults.
#pragma once

#include <cstdint>

namespace sim {
class Machine;
}

namespace pdrv::detail {

// The machine the windows resolve into (null: every window access floats).
void SetWindowMachine(sim::Machine* machine);
sim::Machine* WindowMachine();

// A window over [phys, phys + length): its address, with the page offset of phys, or 0 when the
// reserved range is exhausted or the arguments are bad.
uint32_t MapWindow(uint64_t phys, uint32_t length);
// Removes the window that starts at `address`. False when there is none.
bool UnmapWindow(uint32_t address);
void UnmapAllWindows();

// True when [address, address + length) lies inside one window.
bool IsWindowRange(uint32_t address, uint32_t length);

}  // namespace pdrv::detail
