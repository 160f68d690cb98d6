// The kernel driver stand-in: answers the adapter library's device-control requests in-process,
// from the simulated machine of the state root.
//
// The Windows layer (platform/win) opens "\\.\PAX" only while the "PAX" service exists and runs
// and its driver file is where the service says; it then holds one Session per open handle and
// passes every DeviceIoControl on that handle to Control().
//
// What the answers look like where the request tables leave room:
//   - Statuses written by the driver: 0 done; 1 a bad parameter (map of length 0, unmap of an
//     address that is no window, PCI dword index 1024 or more, interrupt hook of a context that
//     is not bound to a location (adapter id 1), unhook of one not hooked); 0xC86A2013 when a
//     map finds no room. Result bytes (port and memory writes, in-use marks): 1 done, 0 not.
//   - Memory requests (ids 13-15, 19-21) and the driver-memory side of fills and copies (48-51)
//     take mapped-window addresses and driver (DMA) memory; any other address leaves the preset.
//     The process side of a copy may also be plain process memory below 4 GiB.
//   - PCI id 4 of an absent function answers status 0 and all ones.
//   - In-use marks (adapter ids 7, 8) belong to the process that set them: another live process
//     can neither set nor clear them; marks and user counts of ended processes are dropped, so
//     the mark of a process that has ended is free at once.
//   - Requests are not serialised: the hot path (memory requests on a cached window) takes no
//     lock, so callers make one request at a time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/driver/control.h"
#include "platform/sim/machine.h"

namespace pdrv {

// Opens a session for this process: loads the machine of the root when this is the first,
// and counts the process among the driver's users. Null with a message on failure.
Session* Open(std::string* error);
void Close(Session* session);

// One request: Control (control.h).

// The virtual time this process's delay requests have asked for, for the benchmarks that set a
// road's waits apart from its register accesses and the models' own transaction times.
uint64_t RequestedDelayNs();

// A journal of the persistent memories of a location whose in-use mark this process holds, kept
// in the root until EndMemoryJournal, for work that may write the device's NVM: should the
// process end before that, the next process that takes the location's mark writes the memories
// back first, so the device holds what it held when the journal began (memory_journal.h). False
// when the driver is not open or the journal cannot be written.
bool BeginMemoryJournal(uint32_t locationWord);
void EndMemoryJournal(uint32_t locationWord);

// Addresses the driver hands out for mapped windows lie in a reserved, inaccessible range below
// 4 GiB. The core's memory-mapped I/O and copy services recognise them and come here, so every
// access reaches the device model in either map mode.
bool IsWindowAddress(uint32_t address);
uint32_t WindowRead(uint32_t address, unsigned width);
void WindowWrite(uint32_t address, unsigned width, uint32_t value);
namespace detail {
// The two windows accesses used last, while each is bound to the BAR it shows: an access inside
// one reaches the model inline, with the bus time of every path (sim::Machine::BarRead,
// BarWrite). Two, because a road often alternates between two windows (a register window and a
// flash window). The window table keeps them; each is good while sim::KeptGeneration reads what
// it read when its BAR was found: no address map has changed since and no threads take turns on
// the clock (a window is not made hot while they do), so the access takes no turns.
// The fields are 64 bits wide so that the inline test takes them as operands as they are.
struct HotWindow {
    uint64_t address = 0;
    uint64_t lastDword = 0;   // the last offset a dword access may start at (the length - 4)
    uint64_t generation = 0;  // sim::KeptGeneration when the BAR was found; 0: none
    sim::Device* device = nullptr;
    int bar = 0;
    uint64_t bias = 0;  // the BAR offset of an address less the address (modulo 2^64)
    // The BAR's register whose dword writes go straight to a function of the model
    // (sim::Device::HotDwordWrite); an offset no access has when there is none.
    uint64_t dwordWriteOffset = ~uint64_t{0};
    sim::Device::DwordWrite dwordWrite = nullptr;
};
constexpr int kHotWindows = 2;
constexpr uint32_t kHotMinLength = 4;  // a shorter window is never hot
// The one used last first. Hidden: addressed directly from the inline paths (platform/win/handle.h
// tells why that holds).
[[gnu::visibility("hidden")]] extern HotWindow g_hotWindows[kHotWindows];
// An access with the window table's look-up.
bool TryWindowReadLookingUp(uint32_t address, unsigned width, uint32_t* value);
bool TryWindowWriteLookingUp(uint32_t address, unsigned width, uint32_t value);

// Whether an access of `width` (1, 2 or 4) bytes at `address` lies wholly inside the window. The
// address is a whole pointer: one below the window, or beyond 4 GiB, gives an offset far beyond
// it, so the caller needs no test of its own. An entry that is none passes the offset test but
// not the generation's, as sim::KeptGeneration is never 0.
inline bool Inside(const HotWindow& h, uint64_t address, unsigned width) {
    const uint64_t offset = address - h.address;
    return offset <= h.lastDword + (4 - width) && h.generation == sim::KeptGeneration();
}
// `windows`: g_hotWindows, or a caller's table of kHotWindows entries that are none (for a mode
// in which its accesses must not be taken inline: no test of the mode is then needed).
inline const HotWindow* Hot(const HotWindow* windows, uint64_t address, unsigned width) {
    static_assert(kHotWindows == 2);
    if (Inside(windows[0], address, width)) return &windows[0];
    if (Inside(windows[1], address, width)) return &windows[1];
    return nullptr;
}
// An access on a hot window, false (nothing done) when the address lies in none.
inline bool TryHotRead(uint64_t address, unsigned width, uint32_t* value,
                       const HotWindow* windows = g_hotWindows) {
    const HotWindow* h = Hot(windows, address, width);
    if (h == nullptr) return false;
    *value = sim::Machine::BarReadAlone(h->device, h->bar, address + h->bias, width);
    return true;
}
// A write on hot window `h` (Hot found it); 1 (done), for callers that answer 1 for a write done.
inline uint8_t HotWrite(const HotWindow& h, uint64_t address, unsigned width, uint32_t value) {
    const uint64_t offset = address + h.bias;
    if (offset == h.dwordWriteOffset && width == 4)
        return sim::Machine::DwordWriteAlone(h.device, h.dwordWrite, value);
    sim::Machine::BarWriteAlone(h.device, h.bar, offset, width, value);
    return 1;
}
inline bool TryHotWrite(uint64_t address, unsigned width, uint32_t value,
                        const HotWindow* windows = g_hotWindows) {
    const HotWindow* h = Hot(windows, address, width);
    if (h == nullptr) return false;
    HotWrite(*h, address, width, value);
    return true;
}
}  // namespace detail

// The same access with one look-up of the window: false (nothing done) when the address lies in
// no window. An access that runs past the end of its window goes byte by byte. Inline: the
// core's register accesses come here millions of times a pass.
inline bool TryWindowRead(uint32_t address, unsigned width, uint32_t* value) {
    return detail::TryHotRead(address, width, value) ||
           detail::TryWindowReadLookingUp(address, width, value);
}
inline bool TryWindowWrite(uint32_t address, unsigned width, uint32_t value) {
    return detail::TryHotWrite(address, width, value) ||
           detail::TryWindowWriteLookingUp(address, width, value);
}

// Beyond the requests, for a process that would rather wait for an adapter than be refused it
// (the driver open in this process): who holds a location's in-use mark when another live process
// does (pid 0 while the holder has not said who it is), and a wait of at most timeoutMs of real
// time until no other process holds it (true when none does at its end). Neither marks anything.
struct MarkHolder {
    long pid = 0;
    std::string program;  // the file name of the holder's program, or empty
};
bool LocationMarkHolder(uint32_t locationWord, MarkHolder* holder);
bool WaitForLocationMark(uint32_t locationWord, uint32_t timeoutMs);
// The processes that have the driver of the current root open, as request 6 counts them, for a
// program whose own open failed (0 without a root).
uint32_t OpenProcessCount();

// Test hooks.
// Makes the PCI configuration requests (ids 4 and 5) answer this status (0 = normal again).
void SetPciConfigStatusForTests(uint32_t status);

}  // namespace pdrv
