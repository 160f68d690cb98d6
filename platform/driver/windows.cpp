#include "platform/driver/windows.h"

#include <sys/mman.h>

#include <iterator>
#include <map>

#include "platform/driver/driver.h"
#include "platform/sim/machine.h"

namespace pdrv {

namespace detail {

namespace {

constexpr uint32_t kPage = 4096;
// The window space grows as programs map more, first by this much, then by kGrowPages (or by one
// window, when larger): a machine of many adapters, each mapping megabytes of registers and
// flash, is limited by the core's adapter table, not by the windows. Small machines keep one.
constexpr uint32_t kFirstReservePages = (256u << 20) / kPage;
constexpr uint32_t kGrowPages = (64u << 20) / kPage;
// Addresses the reservations may take when the kernel's own 32-bit area is used up: above the
// first pages (a null pointer plus an offset must stay a fault) and below 4 GiB, as the request
// blocks' 32-bit address fields need.
constexpr uint64_t kLowestReserve = 0x01000000;
constexpr uint64_t kHighestReserveEnd = 0x100000000;

struct Window {
    uint32_t address = 0;  // first byte (page start + page offset of phys)
    uint32_t length = 0;
    uint64_t phys = 0;
    uint32_t firstPage = 0, pages = 0;  // pages of the 32-bit address space
};

// The windows in use: a register or flash access finds its window among these with a few
// compares (the one used last first) and, once the window is bound to the BAR it shows, reaches
// the model without the machine's region walk. The map is searched only when a program uses more
// windows at once than the cache holds.
constexpr int kCached = 8;
struct Cached {
    uint32_t address = 0;
    uint32_t length = 0;  // 0: empty
    uint64_t phys = 0;
    uint64_t generation = 0;  // of the machine's address map when `bar` was looked for; 0: never
    bool bound = false;       // every access inside the window reaches `bar`
    sim::Machine::Bar bar;
    uint64_t barOffset = 0;  // of the window's first byte in the BAR
};

sim::Machine* g_machine = nullptr;
// Reserved ranges, PROT_NONE: first page -> page count. They stay reserved for the process.
std::map<uint32_t, uint32_t> g_reserved;
std::map<uint32_t, Window> g_windows;  // by address
// The free pages of the reserved ranges: first page -> page count. Free runs of two adjacent
// reservations join (both are reserved).
std::map<uint32_t, uint32_t> g_free;
Cached g_cached[kCached];
int g_last = 0;     // the entry used last
int g_replace = 0;  // the entry a miss fills next

void ForgetCached() {
    for (Cached& c : g_cached) c = Cached{};
    g_last = 0;
    for (HotWindow& h : g_hotWindows) h = HotWindow{};
}

// The window just used becomes the first of those accesses reach inline, while it is bound to
// its BAR; the one used before it stays the second.
// `generation` is sim::KeptGeneration from before the access found the window's BAR (a change
// since then makes the entry stale at once). Not while threads take turns: a hot window's access
// takes none.
void MakeHot(const Cached* c, uint64_t generation) {
    if (!c->bound || c->length < kHotMinLength || sim::Turns::Shared()) return;
    HotWindow h;
    h.address = c->address;
    h.lastDword = c->length - 4;
    h.generation = generation;
    h.device = c->bar.device;
    h.bar = c->bar.index;
    h.bias = c->barOffset - c->address;
    uint64_t offset = 0;
    sim::Device::DwordWrite write = nullptr;
    if (h.device->HotDwordWrite(h.bar, &offset, &write) && write != nullptr) {
        h.dwordWriteOffset = offset;
        h.dwordWrite = write;
    }
    if (g_hotWindows[0].address != h.address || g_hotWindows[0].generation == 0)
        g_hotWindows[1] = g_hotWindows[0];
    g_hotWindows[0] = h;
}

const Window* Find(uint32_t address) {
    auto it = g_windows.upper_bound(address);
    if (it == g_windows.begin()) return nullptr;
    --it;
    if (address - it->second.address >= it->second.length) return nullptr;
    return &it->second;
}

void Release(uint32_t firstPage, uint32_t pages) {
    auto it = g_free.emplace(firstPage, pages).first;
    auto next = std::next(it);
    if (next != g_free.end() && it->first + it->second == next->first) {
        it->second += next->second;
        g_free.erase(next);
    }
    if (it != g_free.begin()) {
        auto prev = std::prev(it);
        if (prev->first + prev->second == it->first) {
            prev->second += it->second;
            g_free.erase(it);
        }
    }
}

// A reservation of `bytes` where the kernel puts 32-bit mappings; 0 when there is no room.
uint64_t ReserveThirtyTwoBit(size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return 0;
    const uint64_t start = reinterpret_cast<uintptr_t>(p);
    if (start >= kLowestReserve && start + bytes <= kHighestReserveEnd) return start;
    ::munmap(p, bytes);
    return 0;
}

// A reservation of `bytes` at the highest place below 4 GiB that takes one without replacing
// anything there; 0 when there is none.
uint64_t ReserveFixed(size_t bytes) {
    if (bytes > kHighestReserveEnd - kLowestReserve) return 0;
    for (uint64_t at = kHighestReserveEnd - bytes;; at -= bytes) {
        void* want = reinterpret_cast<void*>(uintptr_t(at));
        void* p = ::mmap(want, bytes, PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
        if (p == want) return at;
        if (p != MAP_FAILED) ::munmap(p, bytes);  // a kernel that took the address as a hint
        if (at < kLowestReserve + bytes) return 0;
    }
}

// Reserves `pages` more pages below 4 GiB. The first reservation goes where the kernel puts
// 32-bit mappings; the later ones of a machine of many adapters go elsewhere first, so that the
// kernel's 32-bit area keeps room for the DMA memory of a machine loaded after them.
bool Reserve(uint32_t pages) {
    const size_t bytes = size_t(pages) * kPage;
    const bool first = g_reserved.empty();
    uint64_t start = first ? ReserveThirtyTwoBit(bytes) : ReserveFixed(bytes);
    if (start == 0) start = first ? ReserveFixed(bytes) : ReserveThirtyTwoBit(bytes);
    if (start == 0) return false;
    const uint32_t firstPage = uint32_t(start / kPage);
    g_reserved[firstPage] = pages;
    Release(firstPage, pages);
    return true;
}

// The window that holds `address`, or null.
Cached* Lookup(uint32_t address) {
    Cached* c = &g_cached[g_last];
    if (address - c->address < c->length) return c;
    for (int i = 0; i < kCached; ++i) {
        if (address - g_cached[i].address < g_cached[i].length) {
            g_last = i;
            return &g_cached[i];
        }
    }
    const Window* w = Find(address);
    if (!w) return nullptr;
    g_last = g_replace;
    g_replace = (g_replace + 1) % kCached;
    c = &g_cached[g_last];
    *c = Cached{};
    c->address = w->address;
    c->length = w->length;
    c->phys = w->phys;
    return c;
}

// Binds the window to its BAR again when the machine's address map has changed since.
inline bool Bound(Cached* c) {
    const uint64_t generation = g_machine->generation();
    if (c->generation != generation) {
        c->generation = generation;
        c->bound = g_machine->FindBar(c->phys, c->length, &c->bar);
        c->barOffset = c->phys - c->bar.base;
    }
    return c->bound;
}

uint32_t Read(Cached* c, uint32_t address, unsigned width) {
    const uint32_t offset = address - c->address;
    if (g_machine && width <= c->length - offset) {
        if (Bound(c))
            return sim::Machine::BarRead(c->bar.device, c->bar.index, c->barOffset + offset, width);
        return g_machine->PhysRead(c->phys + offset, width);
    }
    if (width == 1 || !g_machine) return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    // Straddles the end of the window: byte by byte.
    uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= WindowRead(address + i, 1) << (8 * i);
    return v;
}

void Write(Cached* c, uint32_t address, unsigned width, uint32_t value) {
    const uint32_t offset = address - c->address;
    if (g_machine && width <= c->length - offset) {
        if (Bound(c))
            sim::Machine::BarWrite(c->bar.device, c->bar.index, c->barOffset + offset, width,
                                   value);
        else
            g_machine->PhysWrite(c->phys + offset, width, value);
        return;
    }
    if (width == 1 || !g_machine) return;
    for (unsigned i = 0; i < width; ++i) WindowWrite(address + i, 1, (value >> (8 * i)) & 0xFF);
}

}  // namespace

void SetWindowMachine(sim::Machine* machine) {
    g_machine = machine;
    ForgetCached();
}
sim::Machine* WindowMachine() {
    return g_machine;
}

uint32_t MapWindow(uint64_t phys, uint32_t length) {
    if (length == 0 || phys + length < phys) return 0;
    uint64_t span = (phys & (kPage - 1)) + length;
    uint32_t pages = uint32_t((span + kPage - 1) / kPage);
    for (int round = 0; round < 2; ++round) {
        for (auto it = g_free.begin(); it != g_free.end(); ++it) {
            if (it->second < pages) continue;
            uint32_t first = it->first, count = it->second;
            g_free.erase(it);
            if (count > pages) g_free[first + pages] = count - pages;
            Window w;
            w.address = first * kPage + uint32_t(phys & (kPage - 1));
            w.length = length;
            w.phys = phys;
            w.firstPage = first;
            w.pages = pages;
            g_windows[w.address] = w;
            return w.address;
        }
        const uint32_t step = g_reserved.empty() ? kFirstReservePages : kGrowPages;
        if (round == 0 && !Reserve(pages > step ? pages : step)) return 0;
    }
    return 0;
}

bool UnmapWindow(uint32_t address) {
    auto it = g_windows.find(address);
    if (it == g_windows.end()) return false;
    Release(it->second.firstPage, it->second.pages);
    g_windows.erase(it);
    for (Cached& c : g_cached)
        if (c.address == address && c.length != 0) c = Cached{};
    for (HotWindow& h : g_hotWindows)
        if (h.address == address && h.generation != 0) h = HotWindow{};
    return true;
}

void UnmapAllWindows() {
    g_windows.clear();
    g_free.clear();
    for (const auto& [first, pages] : g_reserved) Release(first, pages);
    ForgetCached();
}

bool IsWindowRange(uint32_t address, uint32_t length) {
    if (length == 0) return false;
    const Cached* c = Lookup(address);
    return c && length <= c->length - (address - c->address);
}

}  // namespace detail

using namespace detail;

bool IsWindowAddress(uint32_t address) {
    return Lookup(address) != nullptr;
}

namespace detail {

HotWindow g_hotWindows[kHotWindows];

bool TryWindowReadLookingUp(uint32_t address, unsigned width, uint32_t* value) {
    const uint64_t generation = sim::KeptGeneration(std::memory_order_acquire);
    Cached* c = Lookup(address);
    if (!c) return false;
    *value = Read(c, address, width);
    MakeHot(c, generation);
    return true;
}

bool TryWindowWriteLookingUp(uint32_t address, unsigned width, uint32_t value) {
    const uint64_t generation = sim::KeptGeneration(std::memory_order_acquire);
    Cached* c = Lookup(address);
    if (!c) return false;
    Write(c, address, width, value);
    MakeHot(c, generation);
    return true;
}

}  // namespace detail

uint32_t WindowRead(uint32_t address, unsigned width) {
    uint32_t v;
    if (TryWindowRead(address, width, &v)) return v;
    if (width == 1 || !g_machine) return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    // Outside every window: byte by byte (the bytes after it may start one).
    v = 0;
    for (unsigned i = 0; i < width; ++i) v |= WindowRead(address + i, 1) << (8 * i);
    return v;
}

void WindowWrite(uint32_t address, unsigned width, uint32_t value) {
    if (TryWindowWrite(address, width, value)) return;
    if (width == 1 || !g_machine) return;
    for (unsigned i = 0; i < width; ++i) WindowWrite(address + i, 1, (value >> (8 * i)) & 0xFF);
}

}  // namespace pdrv
