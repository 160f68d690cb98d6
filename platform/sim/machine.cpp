#include "platform/sim/machine.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/base/root.h"
#include "platform/sim/config_space.h"
#include "platform/sim/firmware.h"
#include "platform/sim/held_file.h"
#include "platform/sim/interrupts.h"
#include "platform/sim/kept_description.h"

namespace sim {

namespace {
constexpr uint32_t kAllOnes[5] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};
constexpr uint64_t kDmaMinAlignment = 64;

// What a described function's model is made from (the machine adds its configuration space and
// its host).
ModelContext ContextOf(const FunctionDesc& fd) {
    ModelContext ctx;
    ctx.location = fd.location;
    ctx.function = fd.entry;
    ctx.params = fd.params;
    ctx.faults = fd.faults;
    ctx.memories = fd.memories;
    return ctx;
}

// A model reads its params and the rest of its entry as machine.json gives them, and the JSON
// library throws when a value there is of another type than the model reads (a number where it
// reads a MAC address text): that would end every process that loads the machine. The model is
// refused instead, with what the library found.
std::unique_ptr<Device> CreateRefusingWrongTypes(const ModelFactory& create,
                                                 const ModelContext& ctx, std::string* why) {
    try {
        return create(ctx, why);
    } catch (const nlohmann::json::exception& e) {
        *why = WrongTypeMessage(e);
        return nullptr;
    }
}

// What a function's BARs reach while its model is still to be made: the first access makes it
// and goes on to it (or floats when it cannot be made).
class Unmade final : public Device {
  public:
    explicit Unmade(std::function<Device*()> make) : make_(std::move(make)) {}
    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override {
        Device* d = make_();
        return d ? d->MemRead(bar, offset, width) : kAllOnes[width];
    }
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override {
        if (Device* d = make_()) d->MemWrite(bar, offset, width, value);
    }
    uint32_t IoRead(int bar, uint32_t offset, unsigned width) override {
        Device* d = make_();
        return d ? d->IoRead(bar, offset, width) : kAllOnes[width];
    }
    void IoWrite(int bar, uint32_t offset, unsigned width, uint32_t value) override {
        if (Device* d = make_()) d->IoWrite(bar, offset, width, value);
    }

  private:
    std::function<Device*()> make_;
};
}  // namespace

// One function: its configuration space, its model and what the model may ask of the machine.
struct Machine::Function final : Host {
    Machine* machine = nullptr;
    const FunctionDesc* desc = nullptr;
    std::unique_ptr<FunctionConfig> config;
    std::unique_ptr<Device> device;
    // In front of the model when the function has MSI-X: its table and pending bits.
    std::unique_ptr<MsixFront> front;
    uint64_t interrupts = 0;
    // A virtual function: its own description, its physical function and its number.
    std::unique_ptr<FunctionDesc> ownDesc;
    Function* pf = nullptr;
    uint32_t vfIndex = 0;
    // While the model is still to be made (Machine::Model), what the BARs reach; it lives as
    // long as the function, since the access that makes the model runs inside it.
    std::unique_ptr<Device> unmade;
    // Set at the load while the model is still to be made; Made clears it (release) only once
    // the model and its front are in place, so a thread that reads it clear (acquire) finds them
    // whole, and one that reads it set waits in Made for the thread that makes them. The clock's
    // turns do not order every caller: the diagnostics' worker threads and the timer thread of
    // their progress callback take none, and a host's own threads need not either.
    std::atomic<bool> toMake{false};
    // While Made makes this model (under the machine's making_ lock): a call back for it from
    // the same making (a cabled peer's model that asks for this one) gets none yet instead of
    // making it twice.
    bool making = false;

    bool DmaRead(uint64_t phys, void* dst, size_t len) override {
        return machine->RamRead(phys, dst, len);
    }
    bool DmaWrite(uint64_t phys, const void* src, size_t len) override {
        return machine->RamWrite(phys, src, len);
    }
    void RaiseInterrupt() override { RaiseVector(0); }
    void RaiseVector(uint32_t v) override {
        ++interrupts;
        if (front && front->Raise(v)) return;
        DeliverMsi(*config, *this);
    }
    uint32_t MsixPending(uint32_t word) override { return front ? front->Pending(word) : 0; }
    // What BAR accesses and configuration writes reach.
    // While the model is still to be made nothing but `unmade` is read: another thread may be
    // putting the model in place.
    Device* Front() const {
        if (toMake.load(std::memory_order_acquire)) return unmade.get();
        return front ? front.get() : device.get();
    }
    Device* Peer(const std::string& location) override {
        PciAddress a;
        if (!ParseLocation(location, &a)) return nullptr;
        Function* f = machine->Find(a);
        return f ? machine->Made(f, nullptr) : nullptr;
    }
    ConfigSpace* PeerConfig(const std::string& location) override {
        PciAddress a;
        if (!ParseLocation(location, &a)) return nullptr;
        Function* f = machine->Find(a);
        return f ? f->config.get() : nullptr;
    }
    void Violation(const std::string& what) override {
        // One write of the whole line with O_APPEND: lines of processes at once never mix.
        const std::string line = desc->location + " " + what + "\n";
        const std::string path = machine->desc_.baseDir + "/" + kViolationsFile;
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return;
        const ssize_t written = ::write(fd, line.data(), line.size());
        (void)written;
        ::close(fd);
    }
};

std::unique_ptr<Machine> Machine::Load(const std::string& path, std::string* error) {
    std::string text;
    if (!ReadMachineJsonText(path, &text, error)) return nullptr;
    std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    if (dir.empty()) dir = "/";
    std::string inner;
    std::unique_ptr<Machine> m;
    Description kept;
    if (TakeParsedDescription(path, text, dir, &kept)) {
        // The same file parsed and checked a moment ago in this process (the registry's first
        // refresh of its device list): taken as it was.
        m.reset(new Machine());
        if (!m->Init(std::move(kept), &inner)) m.reset();
    } else {
        nlohmann::json j;
        if (!ParseMachineJsonText(path, text, &j, error)) return nullptr;
        m = Create(j, dir, &inner);
    }
    if (!m && error) *error = path + ": " + inner;
    return m;
}

std::unique_ptr<Machine> Machine::Create(const nlohmann::json& j, const std::string& baseDir,
                                         std::string* error) {
    Description d;
    if (!ParseDescription(j, baseDir, &d, error)) return nullptr;
    std::unique_ptr<Machine> m(new Machine());
    if (!m->Init(std::move(d), error)) return nullptr;
    return m;
}

Machine::~Machine() {
    // Models first: they may still hold views of their memories or talk to the machine.
    for (auto& f : functions_) {
        f->front.reset();
        f->device.reset();
    }
    if (dma_) ::munmap(dma_, dmaSize_);
    // Whatever was kept of this machine names nothing now.
    NewKeptGeneration();
}

bool Machine::Init(Description d, std::string* error) {
    desc_ = std::move(d);
    low_.assign(kLowMemoryEnd, 0);
    BuildFirmwareTables(desc_, low_.data());

    dmaSize_ = desc_.dmaRamBytes;
    void* p = ::mmap(nullptr, dmaSize_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        if (error)
            *error = "cannot map " + std::to_string(dmaSize_ >> 20) + " MiB of DMA RAM below 4 GiB";
        return false;
    }
    dma_ = static_cast<uint8_t*>(p);

    for (const auto& fd : desc_.functions) {
        auto f = std::make_unique<Function>();
        f->machine = this;
        f->desc = &fd;
        f->config = std::make_unique<FunctionConfig>(fd);
        byKey_[fd.address.Key()] = f.get();
        functions_.push_back(std::move(f));
    }
    for (auto& f : functions_) {
        const FunctionDesc& fd = *f->desc;
        if (fd.model.empty()) continue;
        const ModelInfo* info = FindModel(fd.model);
        const bool later = info && info->madeWhenUsed && info->madeWhenUsed(fd.entry);
        ModelContext ctx = ContextOf(fd);
        ctx.checking = later;
        if (!CreateModel(f.get(), ctx, error)) return false;
        if (!later) continue;
        // Checked, and what it set in its configuration space kept: the model itself is made
        // when the function is first used.
        f->front.reset();
        f->device.reset();
        Function* self = f.get();
        f->unmade = std::make_unique<Unmade>([this, self] { return Made(self, nullptr); });
        f->toMake = true;
    }
    RebuildRegions();
    return true;
}

namespace {

// Marks lost every memory file of the function that changed since the machine was loaded
// (removed, resized, replaced); whether there was one.
bool LoseChangedMemories(const FunctionDesc& desc) {
    bool changed = false;
    for (const auto& [name, memory] : desc.memories)
        if (memory.held && !memory.held->Problem(memory.size).empty()) {
            memory.held->Lose();
            changed = true;
        }
    return changed;
}

}  // namespace

Device* Machine::Made(Function* f, std::string* error) {
    if (!f->toMake.load(std::memory_order_acquire)) return f->device.get();
    std::lock_guard<std::recursive_mutex> hold(making_);
    if (!f->toMake.load(std::memory_order_relaxed) || f->making) return f->device.get();
    f->making = true;
    std::string why;
    if (!CreateModel(f, ContextOf(*f->desc), &why)) {
        // A memory file that changed since the machine was loaded fails its adapter, as when a
        // model is made afresh (RenewModel): the function floats, and the pass says why.
        LoseChangedMemories(*f->desc);
        if (error)
            *error = why;
        else
            std::fprintf(stderr, "%s\n", why.c_str());
    }
    f->making = false;
    f->toMake.store(false, std::memory_order_release);
    RebuildRegions();
    // A cable's ends work together (a pulled cable, the link both ends run): the peer's model
    // is made with this one.
    if (f->device && f->desc->params.is_object()) {
        PciAddress a;
        const auto peer = f->desc->params.find("peer");
        if (peer != f->desc->params.end() && peer->is_string() &&
            ParseLocation(peer->get<std::string>(), &a))
            if (Function* other = Find(a)) Made(other, nullptr);
    }
    return f->device.get();
}

bool Machine::CreateModel(Function* f, const ModelContext& given, std::string* error) {
    const FunctionDesc& fd = *f->desc;
    const ModelInfo* info = FindModel(fd.model);
    ModelContext ctx = given;
    ctx.config = f->config.get();
    ctx.host = f;
    // Faults of the MSI-X delivery are the front's, not the model's.
    std::vector<std::string> frontFaults;
    std::erase_if(ctx.faults, [&](const std::string& spec) {
        if (!MsixFront::TakesFault(spec)) return false;
        frontFaults.push_back(spec);
        return true;
    });
    std::string why;
    std::unique_ptr<Device> made;
    const uint32_t cap = f->config->FindCapability(kCapIdMsix);
    if (!frontFaults.empty() && cap == 0)
        why = "fault '" + frontFaults.front() + "': the function has no MSI-X capability";
    else if (info && info->create)
        made = CreateRefusingWrongTypes(info->create, ctx, &why);
    if (made) {
        f->front.reset();
        f->device = std::move(made);
        if (cap != 0) {
            f->front = std::make_unique<MsixFront>(*f->config, cap, f->device.get(), f);
            for (const std::string& spec : frontFaults) f->front->InjectFault(spec, nullptr);
        }
        return true;
    }
    if (error)
        *error = fd.location + ": model \"" + fd.model +
                 "\": " + (why.empty() ? "cannot be created" : why);
    return false;
}

namespace {

const CapDesc* SriovOf(const FunctionDesc& fd) {
    for (const CapDesc& c : fd.extCaps)
        if (c.type == "sriov") return &c;
    return nullptr;
}

}  // namespace

void Machine::SortFunctions() {
    std::sort(functions_.begin(), functions_.end(), [](const auto& a, const auto& b) {
        return a->desc->address.Key() < b->desc->address.Key();
    });
}

void Machine::UpdateVirtualFunctions(Function* pf) {
    const CapDesc* cap = SriovOf(*pf->desc);
    if (cap == nullptr) return;
    const uint32_t control = pf->config->Read(cap->offset + 0x08, 2);
    uint32_t wanted = (control & 1) ? pf->config->Read(cap->offset + 0x10, 2) : 0;
    if (wanted > cap->totalVfs) wanted = cap->totalVfs;
    const uint32_t first = pf->config->Read(cap->offset + 0x14, 2);
    const uint32_t stride = pf->config->Read(cap->offset + 0x16, 2);
    const PciAddress& pa = pf->desc->address;
    const uint32_t pfRid = uint32_t(pa.bus) << 8 | uint32_t(pa.device) << 3 | pa.function;

    // Those beyond the count (or all, once disabled) go first, models before their records.
    for (auto it = functions_.begin(); it != functions_.end();) {
        Function* f = it->get();
        if (f->pf == pf && f->vfIndex >= wanted) {
            f->device.reset();
            byKey_.erase(f->desc->address.Key());
            it = functions_.erase(it);
        } else {
            ++it;
        }
    }
    for (uint32_t n = 0; n < wanted; ++n) {
        const uint32_t rid = pfRid + first + n * stride;
        if (rid > 0xFFFF) break;
        PciAddress a;
        a.segment = pa.segment;
        a.bus = uint8_t(rid >> 8);
        a.device = uint8_t((rid >> 3) & 0x1F);
        a.function = uint8_t(rid & 7);
        if (Find(a) != nullptr) continue;  // present already, or a described function's place
        auto fd = std::make_unique<FunctionDesc>();
        fd->address = a;
        fd->location = FormatLocation(a);
        fd->vendor = pf->desc->vendor;
        fd->device = cap->vfDevice;
        fd->subsystemVendor = pf->desc->subsystemVendor;
        fd->subsystem = pf->desc->subsystem;
        fd->revision = pf->desc->revision;
        fd->classCode = pf->desc->classCode;
        fd->command = 0;
        for (const CapDesc& c : pf->desc->caps)
            if (c.type == "pcie") fd->caps.push_back(c);  // a VF is a PCI Express endpoint too
        fd->model = cap->vfModel.empty() ? pf->desc->model : cap->vfModel;
        fd->params = cap->vfParams;
        fd->params["pf"] = pf->desc->location;
        fd->params["vf_index"] = n;
        char id[8];
        std::snprintf(id, sizeof id, "0x%04X", fd->device);
        fd->entry = {
            {"location", fd->location}, {"vendor", pf->desc->vendor}, {"device", id},
            {"class", fd->classCode},   {"model", fd->model},         {"params", fd->params}};
        auto f = std::make_unique<Function>();
        f->machine = this;
        f->config = std::make_unique<FunctionConfig>(*fd);
        f->pf = pf;
        f->vfIndex = n;
        f->desc = fd.get();
        f->ownDesc = std::move(fd);
        if (!f->desc->model.empty()) {
            ModelContext ctx;
            ctx.location = f->desc->location;
            ctx.function = f->desc->entry;
            ctx.params = f->desc->params;
            std::string ignored;
            if (!CreateModel(f.get(), ctx, &ignored)) f->device.reset();
        }
        byKey_[a.Key()] = f.get();
        functions_.push_back(std::move(f));
    }
    SortFunctions();
}

Machine::Function* Machine::Find(const PciAddress& a) const {
    auto it = byKey_.find(a.Key());
    return it == byKey_.end() ? nullptr : it->second;
}

std::vector<PciAddress> Machine::Functions() const {
    std::vector<PciAddress> out;
    for (const auto& f : functions_) out.push_back(f->desc->address);
    return out;
}

bool Machine::RenewModel(const PciAddress& a, std::string* error) {
    Function* f = Find(a);
    if (f == nullptr || f->pf != nullptr || f->desc->model.empty()) {
        if (error) *error = FormatLocation(a) + ": no model to renew";
        return false;
    }
    for (const auto& other : functions_)
        if (other->pf == f) {
            if (error) *error = FormatLocation(a) + ": its virtual functions use its model";
            return false;
        }
    // A model still to be made is made now, from the memories as they are.
    if (f->toMake) return Made(f, error) != nullptr;
    std::unique_ptr<Device> old = std::move(f->device);
    if (!CreateModel(f, ContextOf(*f->desc), error)) {
        // A memory file that changed since the machine was loaded (removed, resized, replaced)
        // fails its adapter: neither the model kept nor a new one goes on with the file as it
        // was (its writes would vanish, or land where the name leads now). The function then
        // floats, as one whose model could not be made at the load.
        if (!LoseChangedMemories(*f->desc)) {
            f->device = std::move(old);
            return false;
        }
        f->front.reset();
        old.reset();
        RebuildRegions();
        return false;
    }
    old.reset();
    RebuildRegions();  // the regions and every kept BAR named the old model
    return true;
}

// Const, as a look-up: a model made when it is first asked for is what the function was to
// have all along. The machine itself is never const; Made orders the making (toMake, making_).
Device* Machine::Model(const PciAddress& a) const {
    Function* f = Find(a);
    return f ? const_cast<Machine*>(this)->Made(f, nullptr) : nullptr;
}

Device* Machine::Front(const PciAddress& a) const {
    Function* f = Find(a);
    if (f == nullptr) return nullptr;
    const_cast<Machine*>(this)->Made(f, nullptr);
    return f->Front();
}

ConfigSpace* Machine::Config(const PciAddress& a) const {
    Function* f = Find(a);
    return f ? f->config.get() : nullptr;
}

uint64_t Machine::InterruptCount(const PciAddress& a) const {
    Function* f = Find(a);
    return f ? f->interrupts : 0;
}

// The decoded address map: RAM and ECAM always, each BAR while its decode is enabled in the
// command register and its address is not 0.
void Machine::RebuildRegions() {
    last_ = nullptr;
    // Process-wide, so that a BAR kept from one machine never passes for one of the next.
    generation_ = NewKeptGeneration();
    regions_.clear();
    ioRegions_.clear();
    Region lowRam;
    lowRam.base = 0;
    lowRam.size = kLowMemoryEnd;
    lowRam.ram = low_.data();
    regions_.push_back(lowRam);
    Region dma;
    dma.base = kDmaRamBase;
    dma.size = dmaSize_;
    dma.ram = dma_;
    regions_.push_back(dma);
    std::vector<uint16_t> segments{0};
    for (const auto& f : functions_)
        if (std::find(segments.begin(), segments.end(), f->desc->address.segment) == segments.end())
            segments.push_back(f->desc->address.segment);
    for (uint16_t s : segments) {
        Region e;
        e.base = EcamBase(s);
        e.size = kEcamSize;
        e.ecamSegment = s;
        regions_.push_back(e);
    }
    for (const auto& f : functions_) {
        if (f->pf != nullptr) {
            // A virtual function's BARs: its physical function's VF BARs, one stride per VF.
            const CapDesc* cap = SriovOf(*f->pf->desc);
            if (cap == nullptr || !(f->pf->config->Read(cap->offset + 0x08, 2) & 0x8)) continue;
            for (const auto& b : cap->vfBars) {
                uint32_t off = cap->offset + 0x24 + 4 * uint32_t(b.index);
                uint64_t base = f->pf->config->Read(off, 4) & ~0xFull;
                if (b.kind == BarKind::kMem64)
                    base |= uint64_t(f->pf->config->Read(off + 4, 4)) << 32;
                if (base == 0) continue;
                Region r;
                r.base = base + uint64_t(f->vfIndex) * b.size;
                r.size = b.size;
                r.bar = b.index;
                r.function = f.get();
                r.device = f->Front();
                regions_.push_back(r);
            }
            continue;
        }
        uint32_t command = f->config->Read(0x04, 2);
        for (const auto& b : f->desc->bars) {
            uint32_t off = 0x10 + 4 * uint32_t(b.index);
            uint32_t lo = f->config->Read(off, 4);
            Region r;
            r.size = b.size;
            r.bar = b.index;
            r.function = f.get();
            r.device = f->Front();
            if (b.kind == BarKind::kIo) {
                r.base = lo & ~3u;
                if ((command & 1) && r.base != 0) ioRegions_.push_back(r);
                continue;
            }
            r.base = lo & ~0xFu;
            if (b.kind == BarKind::kMem64) r.base |= uint64_t(f->config->Read(off + 4, 4)) << 32;
            if ((command & 2) && r.base != 0) regions_.push_back(r);
        }
    }
}

bool Machine::FindBar(uint64_t phys, uint64_t length, Bar* bar) const {
    if (length == 0 || phys + length < phys) return false;
    // The first region that meets the range decides, as FindRegion's walk does for each access.
    for (const auto& r : regions_) {
        if (phys >= r.base + r.size || r.base >= phys + length) continue;
        if (!r.device || r.ram || r.ecamSegment >= 0 || phys < r.base ||
            phys + length > r.base + r.size)
            return false;
        *bar = Bar{r.device->MemTarget(r.bar), r.bar, r.base, r.size};
        return true;
    }
    return false;
}

const Machine::Region* Machine::FindRegion(uint64_t phys, unsigned width) {
    for (const auto& r : regions_) {
        if (phys - r.base < r.size && phys - r.base + width <= r.size) {
            last_ = &r;
            return &r;
        }
    }
    return nullptr;
}

uint32_t Machine::BarReadTakingTurns(Device* device, int bar, uint64_t offset, unsigned width) {
    Turns::Point();
    Clock::AdvanceNs(Clock::kRegisterReadNs);
    return device->MemRead(bar, offset, width);
}

void Machine::BarWriteTakingTurns(Device* device, int bar, uint64_t offset, unsigned width,
                                  uint32_t value) {
    Turns::Point();
    Clock::AdvanceNs(Clock::kRegisterWriteNs);
    device->MemWrite(bar, offset, width, value);
}

uint32_t Machine::PhysReadSlow(uint64_t phys, unsigned width) {
    const Region* r = FindRegion(phys, width);
    if (!r) {
        // Not inside one region: byte by byte, so a straddling access sees both sides.
        if (width == 1) return 0xFF;
        uint32_t v = 0;
        for (unsigned i = 0; i < width; ++i) v |= PhysReadSlow(phys + i, 1) << (8 * i);
        return v;
    }
    uint64_t off = phys - r->base;
    if (r->ram) {
        uint32_t v = 0;
        std::memcpy(&v, r->ram + off, width);
        return v;
    }
    if (r->ecamSegment >= 0) {
        PciAddress a;
        a.segment = uint16_t(r->ecamSegment);
        a.bus = uint8_t(off >> 20);
        a.device = uint8_t((off >> 15) & 0x1F);
        a.function = uint8_t((off >> 12) & 7);
        return ConfigRead(a, uint32_t(off & 0xFFF), width);
    }
    if (!r->device) {
        Clock::AdvanceNs(Clock::kRegisterReadNs);
        return kAllOnes[width];
    }
    return BarRead(r->device, r->bar, off, width);
}

void Machine::PhysWriteSlow(uint64_t phys, unsigned width, uint32_t value) {
    const Region* r = FindRegion(phys, width);
    if (!r) {
        if (width == 1) return;
        for (unsigned i = 0; i < width; ++i) PhysWriteSlow(phys + i, 1, (value >> (8 * i)) & 0xFF);
        return;
    }
    uint64_t off = phys - r->base;
    if (r->ram) {
        std::memcpy(r->ram + off, &value, width);
        return;
    }
    if (r->ecamSegment >= 0) {
        PciAddress a;
        a.segment = uint16_t(r->ecamSegment);
        a.bus = uint8_t(off >> 20);
        a.device = uint8_t((off >> 15) & 0x1F);
        a.function = uint8_t((off >> 12) & 7);
        ConfigWrite(a, uint32_t(off & 0xFFF), width, value);
        return;
    }
    if (r->device)
        BarWrite(r->device, r->bar, off, width, value);
    else
        Clock::AdvanceNs(Clock::kRegisterWriteNs);
}

bool Machine::RamRead(uint64_t phys, void* dst, uint64_t len) const {
    if (len == 0) return true;
    if (phys < kLowMemoryEnd && len <= kLowMemoryEnd - phys) {
        std::memcpy(dst, low_.data() + phys, len);
        return true;
    }
    if (phys >= kDmaRamBase && phys - kDmaRamBase < dmaSize_ &&
        len <= dmaSize_ - (phys - kDmaRamBase)) {
        std::memcpy(dst, dma_ + (phys - kDmaRamBase), len);
        return true;
    }
    return false;
}

bool Machine::RamWrite(uint64_t phys, const void* src, uint64_t len) {
    if (len == 0) return true;
    if (phys < kLowMemoryEnd && len <= kLowMemoryEnd - phys) {
        std::memcpy(low_.data() + phys, src, len);
        return true;
    }
    if (phys >= kDmaRamBase && phys - kDmaRamBase < dmaSize_ &&
        len <= dmaSize_ - (phys - kDmaRamBase)) {
        std::memcpy(dma_ + (phys - kDmaRamBase), src, len);
        return true;
    }
    return false;
}

uint32_t Machine::ConfigRead(const PciAddress& a, uint32_t offset, unsigned width) {
    Function* f = Find(a);
    if (!f || width == 0 || width > 4) return kAllOnes[width <= 4 ? width : 4];
    if ((offset & 3) + width > 4 || offset + width > FunctionConfig::kSize) {
        uint32_t v = 0;
        for (unsigned i = 0; i < width; ++i) v |= ConfigRead(a, offset + i, 1) << (8 * i);
        return v;
    }
    uint32_t v = 0;
    // A model still to be made answers no reads of its own (ModelInfo::madeWhenUsed), and is
    // not looked at while another thread may be making it.
    if (!f->toMake.load(std::memory_order_acquire) && f->device &&
        f->device->ConfigRead(offset, width, &v))
        return v & kAllOnes[width];
    return f->config->Read(offset, width);
}

void Machine::ConfigWrite(const PciAddress& a, uint32_t offset, unsigned width, uint32_t value) {
    Function* f = Find(a);
    if (!f || width == 0 || width > 4) return;
    if ((offset & 3) + width > 4 || offset + width > FunctionConfig::kSize) {
        for (unsigned i = 0; i < width; ++i)
            ConfigWrite(a, offset + i, 1, (value >> (8 * i)) & 0xFF);
        return;
    }
    // A model made when its function is first used sees every write, as one made at the load.
    // (Made waits for a thread that is making it.)
    if (f->toMake.load(std::memory_order_acquire)) Made(f, nullptr);
    f->config->HostWrite(offset, width, value);
    uint32_t barEnd = f->desc->bridge ? 0x18 : 0x28;
    bool decode = (offset < 0x06 && offset + width > 0x04) || (offset >= 0x10 && offset < barEnd);
    const CapDesc* sriov = f->pf == nullptr ? SriovOf(*f->desc) : nullptr;
    if (sriov != nullptr && offset >= sriov->offset + 0x08 && offset < sriov->offset + 0x40) {
        UpdateVirtualFunctions(f);
        decode = true;
    }
    if (decode) RebuildRegions();
    if (f->device) f->Front()->ConfigWritten(offset, width, value & kAllOnes[width]);
}

uint32_t Machine::ConfigMechanism1(uint32_t port, unsigned width, bool write, uint32_t value) {
    uint32_t n = port - 0xCFC;
    if (!(configAddress_ & 0x80000000u) || n + width > 4) {
        return write ? 0 : kAllOnes[width];
    }
    PciAddress a;
    a.bus = uint8_t(configAddress_ >> 16);
    a.device = uint8_t((configAddress_ >> 11) & 0x1F);
    a.function = uint8_t((configAddress_ >> 8) & 7);
    uint32_t offset = (configAddress_ & 0xFC) + n;
    if (write) {
        ConfigWrite(a, offset, width, value);
        return 0;
    }
    return ConfigRead(a, offset, width);
}

uint32_t Machine::PortRead(uint32_t port, unsigned width) {
    if (width == 0 || width > 4) return 0xFFFFFFFF;
    if (port == 0xCF8 && width == 4) return configAddress_;
    if (port >= 0xCFC && port < 0xD00) return ConfigMechanism1(port, width, false, 0);
    for (const auto& r : ioRegions_) {
        if (port - r.base < r.size && port - r.base + width <= r.size) {
            Clock::AdvanceNs(Clock::kRegisterReadNs);
            if (!r.device) break;
            return r.device->IoRead(r.bar, uint32_t(port - r.base), width) & kAllOnes[width];
        }
    }
    return kAllOnes[width];
}

void Machine::PortWrite(uint32_t port, unsigned width, uint32_t value) {
    if (width == 0 || width > 4) return;
    if (port == 0xCF8 && width == 4) {
        configAddress_ = value & 0x80FFFFFCu;
        return;
    }
    if (port >= 0xCFC && port < 0xD00) {
        ConfigMechanism1(port, width, true, value & kAllOnes[width]);
        return;
    }
    for (const auto& r : ioRegions_) {
        if (port - r.base < r.size && port - r.base + width <= r.size) {
            Clock::AdvanceNs(Clock::kRegisterWriteNs);
            if (r.device)
                r.device->IoWrite(r.bar, uint32_t(port - r.base), width, value & kAllOnes[width]);
            return;
        }
    }
}

// A block is handed out zeroed. The whole pages of a large one are given back to the kernel
// instead, which maps zeroed pages when they are next touched: a program that takes a large
// block and frees it untouched (the check for the memory a test needs) touches no page, and
// the rest is zeroed in place.
void Machine::ZeroDma(uint64_t offset, uint64_t length) {
    constexpr uint64_t kPage = 4096, kLargeBlock = 64 << 10;
    const uint64_t first = (offset + kPage - 1) / kPage * kPage;
    const uint64_t end = (offset + length) / kPage * kPage;
    if (length >= kLargeBlock && first < end &&
        ::madvise(dma_ + first, end - first, MADV_DONTNEED) == 0) {
        std::memset(dma_ + offset, 0, first - offset);
        std::memset(dma_ + end, 0, offset + length - end);
        return;
    }
    std::memset(dma_ + offset, 0, length);
}

void* Machine::AllocateDma(uint64_t size, uint64_t alignment, uint64_t* phys) {
    if (size == 0 || size > dmaSize_) return nullptr;
    if (alignment != 0 && (alignment & (alignment - 1)) != 0) return nullptr;
    uint64_t align = std::max(alignment, kDmaMinAlignment);
    uint64_t rounded = (size + kDmaMinAlignment - 1) / kDmaMinAlignment * kDmaMinAlignment;
    uint64_t candidate = 0;
    bool found = false;
    for (auto it = dmaBlocks_.begin();; ++it) {
        uint64_t gapEnd = it == dmaBlocks_.end() ? dmaSize_ : it->first;
        uint64_t start = (candidate + align - 1) / align * align;
        if (start + rounded <= gapEnd) {
            candidate = start;
            found = true;
            break;
        }
        if (it == dmaBlocks_.end()) break;
        candidate = it->first + it->second;
    }
    if (!found) return nullptr;
    dmaBlocks_[candidate] = rounded;
    ZeroDma(candidate, rounded);
    if (phys) *phys = kDmaRamBase + candidate;
    return dma_ + candidate;
}

bool Machine::FreeDma(uintptr_t address) {
    uintptr_t base = reinterpret_cast<uintptr_t>(dma_);
    if (address < base) return false;
    auto it = dmaBlocks_.find(address - base);
    if (it == dmaBlocks_.end()) return false;
    dmaBlocks_.erase(it);
    return true;
}

uint64_t Machine::DmaBytesInUse() const {
    uint64_t bytes = 0;
    for (const auto& [offset, size] : dmaBlocks_) bytes += size;
    return bytes;
}

bool Machine::DmaPhysicalAddress(uintptr_t address, uint64_t* phys) const {
    if (!IsDmaRange(address, 1)) return false;
    *phys = kDmaRamBase + (address - reinterpret_cast<uintptr_t>(dma_));
    return true;
}

bool Machine::IsDmaRange(uintptr_t address, uint64_t len) const {
    uintptr_t base = reinterpret_cast<uintptr_t>(dma_);
    if (address < base || address - base >= dmaSize_) return false;
    uint64_t off = address - base;
    auto it = dmaBlocks_.upper_bound(off);
    if (it == dmaBlocks_.begin()) return false;
    --it;
    return off - it->first < it->second && len <= it->second - (off - it->first);
}

namespace {
std::unique_ptr<Machine> g_machine;
std::string g_machineRoot;
struct stat g_machineFile {};  // of the machine.json loaded

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}
}  // namespace

Machine* ProcessMachine() {
    return g_machine.get();
}

Machine* LoadProcessMachine(std::string* error, bool* loaded) {
    if (loaded != nullptr) *loaded = false;
    std::string root = plat::RootDir();
    if (root.empty()) {
        if (error) *error = plat::NoRootMessage();
        return nullptr;
    }
    // The same root and an unchanged machine.json: keep the machine (and its volatile state).
    std::string path = plat::RootFile("machine.json");
    struct stat st {};
    bool haveFile = ::stat(path.c_str(), &st) == 0;
    if (g_machine && g_machineRoot == root && haveFile && SameFile(st, g_machineFile))
        return g_machine.get();
    g_machine.reset();
    g_machine = Machine::Load(path, error);
    if (loaded != nullptr) *loaded = g_machine != nullptr;
    g_machineRoot = g_machine ? root : std::string();
    g_machineFile = st;
    return g_machine.get();
}

void UnloadProcessMachine() {
    g_machine.reset();
    g_machineRoot.clear();
}

}  // namespace sim
