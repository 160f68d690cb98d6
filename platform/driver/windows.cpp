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
constexpr uint32_t kSpacePages = (256u << 20) / kPage;  // 256 MiB of addresses

struct Window {
    uint32_t address = 0;  // first byte (page start + page offset of phys)
    uint32_t length = 0;
    uint64_t phys = 0;
    uint32_t firstPage = 0, pages = 0;
};

// The last window used: one compare decides the common case of repeated register accesses.
struct Cache {
    uint32_t address = 0;
    uint32_t length = 0;  // 0: empty
    uint64_t phys = 0;
};

sim::Machine* g_machine = nullptr;
uint8_t* g_space = nullptr;  // reserved, PROT_NONE
bool g_spaceTried = false;
std::map<uint32_t, Window> g_windows;  // by address
std::map<uint32_t, uint32_t> g_free;   // first page -> page count
Cache g_cache;

bool Reserve() {
    if (g_space) return true;
    if (g_spaceTried) return false;
    g_spaceTried = true;
    void* p = ::mmap(nullptr, size_t(kSpacePages) * kPage, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    g_space = static_cast<uint8_t*>(p);
    g_free[0] = kSpacePages;
    return true;
}

uint32_t SpaceBase() {
    return uint32_t(reinterpret_cast<uintptr_t>(g_space));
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

bool Resolve(uint32_t address, unsigned width, uint64_t* phys) {
    if (address - g_cache.address < g_cache.length &&
        address - g_cache.address + width <= g_cache.length) {
        *phys = g_cache.phys + (address - g_cache.address);
        return true;
    }
    const Window* w = Find(address);
    if (!w || address - w->address + width > w->length) return false;
    g_cache = {w->address, w->length, w->phys};
    *phys = w->phys + (address - w->address);
    return true;
}

}  // namespace

void SetWindowMachine(sim::Machine* machine) {
    g_machine = machine;
}
sim::Machine* WindowMachine() {
    return g_machine;
}

uint32_t MapWindow(uint64_t phys, uint32_t length) {
    if (length == 0 || phys + length < phys || !Reserve()) return 0;
    uint64_t span = (phys & (kPage - 1)) + length;
    uint32_t pages = uint32_t((span + kPage - 1) / kPage);
    for (auto it = g_free.begin(); it != g_free.end(); ++it) {
        if (it->second < pages) continue;
        uint32_t first = it->first, count = it->second;
        g_free.erase(it);
        if (count > pages) g_free[first + pages] = count - pages;
        Window w;
        w.address = SpaceBase() + first * kPage + uint32_t(phys & (kPage - 1));
        w.length = length;
        w.phys = phys;
        w.firstPage = first;
        w.pages = pages;
        g_windows[w.address] = w;
        return w.address;
    }
    return 0;
}

bool UnmapWindow(uint32_t address) {
    auto it = g_windows.find(address);
    if (it == g_windows.end()) return false;
    Release(it->second.firstPage, it->second.pages);
    g_windows.erase(it);
    g_cache = Cache{};
    return true;
}

void UnmapAllWindows() {
    g_windows.clear();
    g_free.clear();
    if (g_space) g_free[0] = kSpacePages;
    g_cache = Cache{};
}

bool IsWindowRange(uint32_t address, uint32_t length) {
    if (length == 0) return false;
    const Window* w = Find(address);
    return w && length <= w->length - (address - w->address);
}

}  // namespace detail

using namespace detail;

bool IsWindowAddress(uint32_t address) {
    if (address - g_cache.address < g_cache.length) return true;
    const Window* w = Find(address);
    if (!w) return false;
    g_cache = {w->address, w->length, w->phys};
    return true;
}

uint32_t WindowRead(uint32_t address, unsigned width) {
    uint64_t phys;
    if (g_machine && Resolve(address, width, &phys)) return g_machine->PhysRead(phys, width);
    if (width == 1 || !g_machine) return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    // Straddles the end of a window, or is outside every window: byte by byte.
    uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= WindowRead(address + i, 1) << (8 * i);
    return v;
}

void WindowWrite(uint32_t address, unsigned width, uint32_t value) {
    uint64_t phys;
    if (g_machine && Resolve(address, width, &phys)) {
        g_machine->PhysWrite(phys, width, value);
        return;
    }
    if (width == 1 || !g_machine) return;
    for (unsigned i = 0; i < width; ++i) WindowWrite(address + i, 1, (value >> (8 * i)) & 0xFF);
}

}  // namespace pdrv
