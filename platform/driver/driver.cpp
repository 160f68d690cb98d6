#include "platform/driver/driver.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/base/root.h"
#include "platform/driver/memory_journal.h"
#include "platform/driver/shared_state.h"
#include "platform/driver/unissued_requests.h"
#include "platform/driver/windows.h"
#include "platform/sim/clock.h"
#include "platform/sim/description.h"
#include "platform/sim/machine.h"
#include "platform/sim/turns.h"

namespace pdrv {

struct Session {
    long pid;
};

namespace detail {
std::atomic<uint64_t> g_requestedDelayNs{0};
}  // namespace detail

namespace {

using namespace detail;

constexpr uint32_t kCodeOs = ControlCode(kFunctionOsServices);
constexpr uint32_t kCodePci = ControlCode(kFunctionPci);
constexpr uint32_t kCodeInterrupt = ControlCode(kFunctionInterrupt);
constexpr uint32_t kCodeAdapter = ControlCode(kFunctionAdapter);

constexpr uint32_t kStatusNotEnoughSpace = 0xC86A0002;
constexpr uint32_t kStatusResourceFailed = 0xC86A2013;
constexpr uint32_t kOsDeviceMarker = 0xA55A5AA5;
constexpr uint32_t kLocationSize = 264;
constexpr unsigned kWidths[3] = {1, 2, 4};
constexpr uint32_t kOnes[5] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};

struct Context {
    bool bound = false;
    uint32_t word = 0;
    bool hooked = false;
    uint64_t interruptsAtHook = 0;
};

// Everything the driver keeps for this process. A forked child starts afresh.
struct Process {
    long pid = -1;
    int sessions = 0;
    std::string root;
    sim::Machine* machine = nullptr;
    std::map<uint32_t, Context> contexts;
    uint32_t nextContext = 1;
    bool debugOutput = false;
    // Since when (steady clock) the machine's model of each location is what the device holds:
    // its load, or the last time this process took the location's mark.
    uint64_t machineLoadedNs = 0;
    std::map<uint32_t, uint64_t> currentSinceNs;
};

Process g;
uint32_t g_pciStatus = 0;

inline uint32_t Get32(const uint8_t* b, size_t o) {
    uint32_t v;
    std::memcpy(&v, b + o, 4);
    return v;
}
inline uint64_t Get64(const uint8_t* b, size_t o) {
    uint64_t v;
    std::memcpy(&v, b + o, 8);
    return v;
}
inline uint16_t Get16(const uint8_t* b, size_t o) {
    uint16_t v;
    std::memcpy(&v, b + o, 2);
    return v;
}
inline void Put32(uint8_t* b, size_t o, uint32_t v) {
    std::memcpy(b + o, &v, 4);
}
inline void Put64(uint8_t* b, size_t o, uint64_t v) {
    std::memcpy(b + o, &v, 8);
}
inline void Put16(uint8_t* b, size_t o, uint16_t v) {
    std::memcpy(b + o, &v, 2);
}

// The two lengths a block of `size` parameter bytes may be passed with.
inline bool Fits(uint32_t length, uint32_t size) {
    return length == size || length == size + 16;
}

inline void* Pointer(uint32_t address) {
    return reinterpret_cast<void*>(uintptr_t(address));
}

// Memory the driver is told to touch: a mapped window, driver (DMA) memory or, for the process
// side of a copy, plain process memory.
enum class Memory { kNone, kWindow, kDma, kProcess };

Memory Classify(uint32_t address, uint32_t length, bool processSide) {
    if (length == 0 || address == 0) return Memory::kNone;
    if (IsWindowRange(address, length)) return Memory::kWindow;
    if (g.machine->IsDmaRange(address, length)) return Memory::kDma;
    return processSide ? Memory::kProcess : Memory::kNone;
}

void Copy(uint32_t dst, Memory dk, uint32_t src, Memory sk, uint32_t n) {
    if (dk != Memory::kWindow && sk != Memory::kWindow) {
        std::memmove(Pointer(dst), Pointer(src), n);
        return;
    }
    // Through the address space: dwords while the window side is aligned, else bytes.
    for (uint32_t i = 0; i < n;) {
        bool aligned = (sk != Memory::kWindow || (src + i) % 4 == 0) &&
                       (dk != Memory::kWindow || (dst + i) % 4 == 0);
        unsigned w = aligned && n - i >= 4 ? 4 : 1;
        uint32_t v = 0;
        if (sk == Memory::kWindow)
            v = WindowRead(src + i, w);
        else
            std::memcpy(&v, Pointer(src + i), w);
        if (dk == Memory::kWindow)
            WindowWrite(dst + i, w, v);
        else
            std::memcpy(Pointer(dst + i), &v, w);
        i += w;
    }
}

void Fill(uint32_t dst, Memory dk, uint8_t value, uint32_t n) {
    if (dk != Memory::kWindow) {
        std::memset(Pointer(dst), value, n);
        return;
    }
    uint32_t dword = value * 0x01010101u;
    for (uint32_t i = 0; i < n;) {
        unsigned w = (dst + i) % 4 == 0 && n - i >= 4 ? 4 : 1;
        WindowWrite(dst + i, w, w == 4 ? dword : value);
        i += w;
    }
}

bool MemoryRead(uint32_t address, unsigned width, uint32_t* value) {
    if (TryWindowRead(address, width, value)) return true;
    if (g.machine->IsDmaRange(address, width)) {
        *value = 0;
        std::memcpy(value, Pointer(address), width);
        return true;
    }
    return false;
}

bool MemoryWrite(uint32_t address, unsigned width, uint32_t value) {
    if (TryWindowWrite(address, width, value)) return true;
    if (g.machine->IsDmaRange(address, width)) {
        std::memcpy(Pointer(address), &value, width);
        return true;
    }
    return false;
}

// One handler per request of the operating-system services, found by function id in a table:
// the delays and register accesses of a pass are millions of requests.
using OsHandler = bool (*)(uint8_t* b, uint32_t length, uint32_t id);

bool PortRead(uint8_t* b, uint32_t length, uint32_t id) {
    if (!Fits(length, 16)) return false;
    unsigned w = kWidths[id - 1];
    uint32_t port = Get32(b, 24);
    Put32(b, 16, port <= 0xFFFF ? g.machine->PortRead(port, w) : kOnes[w]);
    return true;
}

bool PortWrite(uint8_t* b, uint32_t length, uint32_t id) {
    if (!Fits(length, 16)) return false;
    unsigned w = kWidths[id - 7];
    uint32_t port = Get32(b, 20);
    if (port <= 0xFFFF) g.machine->PortWrite(port, w, Get32(b, 24) & kOnes[w]);
    b[16] = port <= 0xFFFF ? 1 : 0;
    return true;
}

bool MemRead(uint8_t* b, uint32_t length, uint32_t id) {
    if (!Fits(length, 16)) return false;
    uint32_t v;
    if (MemoryRead(Get32(b, 24), kWidths[id - 13], &v)) Put32(b, 16, v);
    return true;
}

bool MemWrite(uint8_t* b, uint32_t length, uint32_t id) {
    if (!Fits(length, 16)) return false;
    unsigned w = kWidths[id - 19];
    b[16] = MemoryWrite(Get32(b, 20), w, Get32(b, 24) & kOnes[w]) ? 1 : 0;
    return true;
}

bool Map(uint8_t* b, uint32_t length, uint32_t) {  // map a physical range
    if (!Fits(length, 24)) return false;
    uint32_t len = Get32(b, 32);
    uint32_t address = MapWindow(Get64(b, 24), len);
    if (address == 0) {
        Put32(b, 16, len == 0 ? 1 : kStatusResourceFailed);
        return true;
    }
    Put32(b, 20, address);
    Put32(b, 32, len);
    Put32(b, 16, 0);
    return true;
}

bool Unmap(uint8_t* b, uint32_t length, uint32_t) {
    if (!Fits(length, 24)) return false;
    Put32(b, 16, UnmapWindow(Get32(b, 20)) ? 0 : 1);
    return true;
}

// Control answers the delays with a valid block itself; this one answers the others.
bool Delay(uint8_t* b, uint32_t length, uint32_t) {  // the virtual clock moves, nobody sleeps
    if (!Fits(length, 4)) return false;
    const uint64_t ns = uint64_t{Get32(b, 16)} * 1000;
    g_requestedDelayNs.store(g_requestedDelayNs.load(std::memory_order_relaxed) + ns,
                             std::memory_order_relaxed);
    sim::Turns::Delay(ns);
    return true;
}

bool PhysicalAddress(uint8_t* b, uint32_t length, uint32_t) {  // of driver memory
    if (!Fits(length, 16)) return false;
    uint64_t phys;
    if (g.machine->DmaPhysicalAddress(Get32(b, 24), &phys)) Put64(b, 16, phys);
    return true;
}

bool Allocate(uint8_t* b, uint32_t length, uint32_t) {  // driver memory
    if (!Fits(length, 32)) return false;
    uint64_t phys = 0;
    void* p = g.machine->AllocateDma(Get32(b, 20), Get32(b, 24), &phys);
    if (p && reinterpret_cast<uintptr_t>(p) > 0xFFFFFFFFu) {
        g.machine->FreeDma(reinterpret_cast<uintptr_t>(p));
        p = nullptr;
    }
    if (p) {
        Put32(b, 16, uint32_t(reinterpret_cast<uintptr_t>(p)));
        Put64(b, 32, phys);
    }
    return true;
}

bool Free(uint8_t* b, uint32_t length, uint32_t) {
    if (!Fits(length, 8)) return false;
    g.machine->FreeDma(Get32(b, 16));
    return true;
}

bool FillMemory(uint8_t* b, uint32_t length, uint32_t) {
    if (!Fits(length, 12)) return false;
    uint32_t dst = Get32(b, 20), n = Get32(b, 24);
    Memory dk = Classify(dst, n, false);
    if (dk != Memory::kNone) Fill(dst, dk, uint8_t(Get32(b, 16)), n);
    return true;
}

bool CopyMemory(uint8_t* b, uint32_t length, uint32_t id) {
    if (!Fits(length, 12)) return false;
    uint32_t src = Get32(b, 16), dst = Get32(b, 20), n = Get32(b, 24);
    Memory sk = Classify(src, n, id == 51);
    Memory dk = Classify(dst, n, id == 49);
    if (sk != Memory::kNone && dk != Memory::kNone) Copy(dst, dk, src, sk, n);
    return true;
}

bool DebugOutputSwitch(uint8_t* b, uint32_t length, uint32_t) {
    if (!Fits(length, 1)) return false;
    g.debugOutput = b[16] != 0;
    return true;
}

bool DebugOutputText(uint8_t* b, uint32_t length, uint32_t) {
    if (!Fits(length, 204)) return false;
    const char* text = reinterpret_cast<const char*>(b + 20);
    if (g.debugOutput) std::fprintf(stderr, "%.*s", int(strnlen(text, 200)), text);
    Put32(b, 16, 0);
    return true;
}

constexpr uint32_t kOsIds = 60;

constexpr std::array<OsHandler, kOsIds> OsHandlers() {
    std::array<OsHandler, kOsIds> t{};
    t[1] = t[2] = t[3] = PortRead;
    t[7] = t[8] = t[9] = PortWrite;
    t[13] = t[14] = t[15] = MemRead;
    t[19] = t[20] = t[21] = MemWrite;
    t[25] = t[57] = Map;
    t[26] = t[58] = Unmap;
    t[36] = Delay;
    t[37] = t[59] = PhysicalAddress;
    t[38] = t[55] = Allocate;
    t[39] = t[56] = Free;
    t[48] = FillMemory;
    t[49] = t[50] = t[51] = CopyMemory;
    t[54] = DebugOutputSwitch;
    t[47] = DebugOutputText;
    return t;
}
constexpr std::array<OsHandler, kOsIds> kOsHandlers = OsHandlers();

static_assert(kOsHandlers[kOsDelay] == Delay);

inline bool OsServices(uint8_t* b, uint32_t length) {
    const uint32_t id = Get32(b, 0);
    if (id < kOsIds && kOsHandlers[id] != nullptr) return kOsHandlers[id](b, length, id);
    return UnissuedOsRequest(b, length);
}

void FillLocationRecord(uint8_t* r, const sim::FunctionDesc& f) {
    std::memset(r, 0, kLocationSize);
    Put32(r, 0, sim::LocationWord(f.address));
    std::string id = sim::InstanceId(f);
    std::memcpy(r + 4, id.c_str(), std::min<size_t>(id.size(), 255));
    Put32(r, 260, kOsDeviceMarker);
}

[[gnu::noinline]] bool Pci(uint8_t* b, uint32_t length) {
    const uint32_t id = Get32(b, 0);
    const auto& functions = g.machine->description().functions;
    switch (id) {
        case 4:
        case 5: {  // one configuration dword by location and index
            if (!Fits(length, 280)) return false;
            if (g_pciStatus != 0) {
                Put32(b, 16, g_pciStatus);
                return true;
            }
            uint32_t index = Get32(b, 288);
            if (index >= 1024) {
                Put32(b, 16, 1);
                return true;
            }
            sim::PciAddress a = sim::FromLocationWord(Get32(b, 24));
            if (id == 4)
                Put32(b, 292, g.machine->ConfigRead(a, index * 4, 4));
            else
                g.machine->ConfigWrite(a, index * 4, 4, Get32(b, 292));
            Put32(b, 16, 0);
            return true;
        }
        case 1:  // number of functions
            if (!Fits(length, 2)) return false;
            Put16(b, 16, uint16_t(functions.size()));
            return true;
        case 2: {  // enumerate: n location records
            uint32_t n = Get16(b, 20);
            if (!Fits(length, kLocationSize * n + 272)) return false;
            for (uint32_t i = 0; i < n && i < functions.size(); ++i)
                FillLocationRecord(b + 24 + kLocationSize * i, functions[i]);
            Put32(b, 16, functions.size() <= n ? 0 : kStatusNotEnoughSpace);
            return true;
        }
        case 3: {  // the 64-dword header of a location
            if (!Fits(length, 536)) return false;
            sim::PciAddress a = sim::FromLocationWord(Get32(b, 24));
            for (uint32_t i = 0; i < 64; ++i)
                Put32(b, 292 + 4 * i, g.machine->ConfigRead(a, 4 * i, 4));
            Put32(b, 16, 0);
            return true;
        }
        default:
            return UnissuedPciRequest(b, length);
    }
}

[[gnu::noinline]] bool Interrupt(uint8_t* b, uint32_t length) {
    const uint32_t id = Get32(b, 0);
    if (id < 1 || id > 3) return false;
    if (!Fits(length, 12)) return false;
    auto it = g.contexts.find(Get32(b, 24));
    Context* c = it == g.contexts.end() ? nullptr : &it->second;
    switch (id) {
        case 1:  // hook: needs a context bound to a location
            if (!c || !c->bound) {
                Put32(b, 16, 1);
                return true;
            }
            c->hooked = true;
            c->interruptsAtHook = g.machine->InterruptCount(sim::FromLocationWord(c->word));
            Put32(b, 16, 0);
            return true;
        case 2:  // fired since the hook?
            b[20] = c && c->hooked &&
                            g.machine->InterruptCount(sim::FromLocationWord(c->word)) >
                                c->interruptsAtHook
                        ? 1
                        : 0;
            return true;
        default:  // unhook
            Put32(b, 16, c && c->hooked ? 0 : 1);
            if (c) c->hooked = false;
            return true;
    }
}

// A mark taken over from another process that held the location since this process's model of
// it was made: the device may have changed meanwhile, so the model is made afresh from the
// device's memories.
bool MarkInUse(uint32_t word, bool inUse) {
    const sim::PciAddress a = sim::FromLocationWord(word);
    const uint32_t key = sim::LocationWord(a);
    if (!inUse) {
        // A journal lasts no longer than its process holds the location.
        RemoveMemoryJournal(g.root, key);
        return MarkLocation(g.root, word, false);
    }
    auto since = g.currentSinceNs.find(key);
    bool changed = false;
    if (!MarkLocation(g.root, word, true,
                      since != g.currentSinceNs.end() ? since->second : g.machineLoadedNs,
                      &changed))
        return false;
    // A process that ended holding the location in the middle of work on its memories left
    // their journal: the device gets back what it held before that work.
    if (RollBackMemoryJournal(g.root, *g.machine, key)) changed = true;
    // A model that cannot be made afresh (a memory file changed meanwhile) leaves its adapter
    // as one that lost its power, and the program says why.
    std::string renewError;
    if (changed && !g.machine->RenewModel(a, &renewError))
        std::fprintf(stderr, "%s: %s\n", sim::FormatLocation(a).c_str(), renewError.c_str());
    g.currentSinceNs[key] = SteadyNs();
    return true;
}

[[gnu::noinline]] bool Adapter(uint8_t* b, uint32_t length) {
    const uint32_t id = Get32(b, 0);
    switch (id) {
        case 3: {  // new device context
            if (!Fits(length, 4)) return false;
            uint32_t ctx = g.nextContext++;
            g.contexts[ctx] = Context{};
            Put32(b, 16, ctx);
            return true;
        }
        case 1: {  // bind a location word
            if (!Fits(length, 272)) return false;
            auto it = g.contexts.find(Get32(b, 16));
            if (it != g.contexts.end()) {
                it->second.bound = true;
                it->second.word = Get32(b, 24);
                it->second.hooked = false;
            }
            return true;
        }
        case 2: {  // device name of the context
            if (!Fits(length, 264)) return false;
            auto it = g.contexts.find(Get32(b, 16));
            if (it == g.contexts.end() || !it->second.bound) return true;
            const sim::FunctionDesc* f =
                g.machine->description().Find(sim::FromLocationWord(it->second.word));
            if (!f) return true;
            std::string name = sim::DeviceInterfacePath(*f);
            std::memset(b + 20, 0, 260);
            std::memcpy(b + 20, name.c_str(), std::min<size_t>(name.size(), 259));
            return true;
        }
        case 4:  // free the context
            if (!Fits(length, 4)) return false;
            g.contexts.erase(Get32(b, 16));
            return true;
        case 6:  // processes that have the driver open
            if (!Fits(length, 4)) return false;
            Put32(b, 16, UserCount(g.root));
            return true;
        case 7:  // mark a location in use (1) or available (0)
            if (!Fits(length, 272)) return false;
            b[280] = MarkInUse(Get32(b, 16), b[281] != 0) ? 1 : 0;
            return true;
        case 8:  // is the location marked?
            if (!Fits(length, 272)) return false;
            b[280] = IsLocationMarked(g.root, Get32(b, 16)) ? 1 : 0;
            return true;
        default:
            return false;
    }
}

void DropProcessState() {
    UnmapAllWindows();
    g.contexts.clear();
    g.nextContext = 1;
    g.debugOutput = false;
    g.currentSinceNs.clear();
}

}  // namespace

Session* Open(std::string* error) {
    long pid = ::getpid();
    if (g.pid != pid) {  // first use, or a forked child: the parent's handles are not ours
        g.pid = pid;
        g.sessions = 0;
        DropProcessState();
    }
    if (g.sessions == 0) {
        // The models are made from the memories as the load reads them, so they date from its
        // start: a hold of another process that ends while this one loads may have changed a
        // memory after its model was made, and must count as newer than the model.
        const uint64_t loading = SteadyNs();
        bool loaded = false;
        sim::Machine* m = sim::LoadProcessMachine(error, &loaded);
        if (!m) return nullptr;
        if (loaded || m != g.machine) {
            DropProcessState();
            g.machineLoadedNs = loading;
        }
        g.machine = m;
        g.root = plat::RootDir();
        SetWindowMachine(m);
    }
    if (!AddUser(g.root)) {
        if (error) *error = g.root + ": the driver's shared state cannot be written";
        return nullptr;
    }
    ++g.sessions;
    return new Session{pid};
}

void Close(Session* session) {
    if (!session) return;
    if (session->pid == g.pid && g.sessions > 0) {
        RemoveUser(g.root);
        if (--g.sessions == 0) DropProcessState();
    }
    delete session;
}

bool detail::ControlRequest(Session* session, uint32_t code, void* block, uint32_t length) {
    if (!session || !block || length < 1 || !g.machine) return false;
    uint8_t* b = static_cast<uint8_t*>(block);
    switch (code) {
        case kCodeOs:
            return OsServices(b, length);
        case kCodePci:
            return Pci(b, length);
        case kCodeInterrupt:
            return Interrupt(b, length);
        case kCodeAdapter:
            return Adapter(b, length);
        default:
            return false;
    }
}

uint64_t RequestedDelayNs() {
    return g_requestedDelayNs.load(std::memory_order_relaxed);
}

bool LocationMarkHolder(uint32_t locationWord, MarkHolder* holder) {
    if (g.sessions == 0 || g.pid != ::getpid() || holder == nullptr) return false;
    Holder h;
    if (!LocationHolder(g.root, locationWord, &h)) return false;
    holder->pid = h.pid;
    holder->program = h.program;
    return true;
}

bool WaitForLocationMark(uint32_t locationWord, uint32_t timeoutMs) {
    if (g.sessions == 0 || g.pid != ::getpid()) return true;
    return WaitForLocation(g.root, locationWord, timeoutMs);
}

bool BeginMemoryJournal(uint32_t locationWord) {
    if (g.sessions == 0 || g.pid != ::getpid() || g.machine == nullptr) return false;
    const uint32_t key = sim::LocationWord(sim::FromLocationWord(locationWord));
    return WriteMemoryJournal(g.root, *g.machine, key);
}

void EndMemoryJournal(uint32_t locationWord) {
    if (g.sessions == 0 || g.pid != ::getpid()) return;
    RemoveMemoryJournal(g.root, sim::LocationWord(sim::FromLocationWord(locationWord)));
}

uint32_t OpenProcessCount() {
    const std::string root = plat::RootDir();
    return root.empty() ? 0 : UserCount(root);
}

void SetPciConfigStatusForTests(uint32_t status) {
    g_pciStatus = status;
}

}  // namespace pdrv
