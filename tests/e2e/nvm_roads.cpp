#include "tests/e2e/nvm_roads.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/sim/devices/swh/swh_nvm_image.h"
#include "platform/sim/devices/tenx/tenx_model.h"
#include "platform/sim/devices/tenx/tenx_nvm_image.h"

namespace e2e {

namespace {

namespace tenx = sim::dev::tenx;
namespace tenxnvm = sim::dev::tenx::nvm;

constexpr uint32_t kFtyBank = 0x10000;
constexpr uint32_t kSabriBank = 4096, kSabriSignature = 37;

// The 40 GbE adapter's own words in its Shadow RAM: LAN addresses of the PFs, manageability and
// SAN addresses, PCIe serial address and board serial, port addresses, the two device data
// areas, the iSCSI block, the OEM technology field, the PF allocation, the part number and the
// VPD; and of the feature configuration the adapter's value of feature 0x0020.
std::string FtyOwnChanged(const std::string& before, const std::string& after) {
    static const std::vector<OwnSpan> spans = {
        {"LAN addresses", -1, 0x731, 0x40},    {"manageability addresses", -1, 0x772, 3},
        {"SAN addresses", -1, 0x781, 0x30},    {"PCIe serial address", -1, 0x640, 3},
        {"board serial", -1, 0x644, 2},        {"port addresses", -1, 0x648, 0x10},
        {"device data", -1, 0x6C1, 4},         {"device data", -1, 0x6D1, 4},
        {"iSCSI block", -1, 0x102, 0x1E},      {"OEM technology", -1, 0x704, 1},
        {"PF allocation", -1, 0x776, 4},       {"part number", 0x16, 0, 6},
        {"VPD", 0x2F, 0, 512}};
    const std::vector<uint16_t> old = ValidBank(before, kFtyBank, 0);
    const std::vector<uint16_t> now = ValidBank(after, kFtyBank, 0);
    if (old.empty() || now.empty()) return "no valid Shadow RAM bank";
    std::string changed = SpansChanged(spans, old, now);
    // The feature list at pointer word 0x49: its length in words, then id and value pairs.
    auto feature = [](const std::vector<uint16_t>& w, uint16_t id) -> int32_t {
        const uint32_t at = w[0x49];
        for (uint32_t i = 1; at + i + 1 < w.size() && i + 1 <= w[at]; i += 2)
            if (w[at + i] == id) return w[at + i + 1];
        return -1;
    };
    if (feature(old, 0x0020) < 0 || feature(old, 0x0020) != feature(now, 0x0020))
        changed += std::string(changed.empty() ? "" : ", ") + "feature 0x0020";
    return changed;
}

// The flash-backed gigabit port's MAC address, part number and boot agent's block, in its
// valid Shadow RAM bank.
std::string SabriOwnChanged(const std::string& before, const std::string& after) {
    static const std::vector<OwnSpan> spans = {
        {"MAC address", -1, 0x00, 3}, {"part number", -1, 0x08, 2}, {"boot block", 0x3D, 0, 0x20}};
    const std::vector<uint16_t> old = ValidBank(before, kSabriBank, kSabriSignature);
    const std::vector<uint16_t> now = ValidBank(after, kSabriBank, kSabriSignature);
    if (old.empty() || now.empty()) return "no valid Shadow RAM bank";
    return SpansChanged(spans, old, now);
}

std::string SabriDifference(const std::string& expected, const std::string& after) {
    static const MovingModules layout = {kSabriBank, kSabriSignature, {0x10}, 0x40, 0x10000, 0x3F};
    return MovedDifference(expected, after, layout);
}

// A 10 GbE port's MAC addresses (behind the LAN core pointers), VPD and setup word.
std::string TenxOwnChanged(const char* model, const std::string& before, const std::string& after) {
    static const std::vector<OwnSpan> spans = {{"MAC address", tenxnvm::kLanCore0, 1, 3},
                                               {"VPD", tenxnvm::kVpdPtr, 0, 0x80},
                                               {"setup word", -1, tenxnvm::kSetupWord, 1}};
    const uint32_t bank = tenx::FindProfile(model)->bankBytes;
    const std::vector<uint16_t> old = ValidBank(before, bank, 0);
    const std::vector<uint16_t> now = ValidBank(after, bank, 0);
    if (old.empty() || now.empty()) return "no valid Shadow RAM bank";
    return SpansChanged(spans, old, now);
}

// The 10 GbE modules are 256 KiB, the free area as large.
constexpr uint32_t kTenxModule = 0x40000;

// The switch host's own data: the MAC records of module 18, the platform configuration of module
// 19 and the nine VPD areas of the active bank, each found where its image's base module says.
std::string SwitchHostOwnChanged(const std::string& before, const std::string& after) {
    namespace swh = sim::dev::swh::nvm;
    const std::vector<uint8_t> old(before.begin(), before.end()), now(after.begin(), after.end());
    if (old.size() < swh::kFlashBytes || now.size() < swh::kFlashBytes) return "the size";
    auto pointer = [](const std::vector<uint8_t>& m, uint32_t at) {
        return uint32_t{m[at]} << 16 | uint32_t{m[at + 1]} << 8 | m[at + 2];
    };
    auto same = [&](uint32_t from, uint32_t to, uint32_t length) {
        return uint64_t{from} + length <= old.size() && uint64_t{to} + length <= now.size() &&
               std::equal(old.begin() + from, old.begin() + from + length, now.begin() + to);
    };
    std::string changed;
    auto note = [&](const std::string& what) { changed += (changed.empty() ? "" : ", ") + what; };
    const uint32_t serials = pointer(old, 13), serialsNow = pointer(now, 13);
    if (!same(serials + swh::kMacRecords, serialsNow + swh::kMacRecords, 8 * swh::kPeps))
        note("MAC records");
    if (!same(serials + swh::kFurtherRecords, serialsNow + swh::kFurtherRecords,
              swh::kFurtherRecordsBytes))
        note("further records");
    if (!same(pointer(old, 17), pointer(now, 17), old[16] * swh::kModuleBytes) ||
        old[16] != now[16])
        note("platform configuration");
    for (uint32_t area = 0; area < swh::kVpdAreas; ++area) {
        const uint32_t from = swh::VpdAreaOffset(old, area), to = swh::VpdAreaOffset(now, area);
        if (from != 0 && (to == 0 || !same(from, to, swh::kVpdAreaBytes)))
            note("VPD area " + std::to_string(area));
    }
    return changed;
}

// The switch host's update from the example's NVM, operation by operation: each region a 4 KiB
// erase per sector, then a 256-byte program per page; bank B (the new bank A), the base module,
// module 18, the switch to bank B (the base module again), bank A, the switch back, bank B. The
// flash keeps one copy of the base module and of module 18: a cut in an erase of the base module
// leaves the switch without module pointers (nothing reads the device after it), one in the
// erase of module 18 without its MAC records.
const char* SwitchHostLost(uint64_t cut, uint64_t operations) {
    namespace swh = sim::dev::swh::nvm;
    constexpr uint64_t kModule = swh::kModuleBytes / 4096 + swh::kModuleBytes / 256;
    constexpr uint64_t kBank = swh::kBankBytes / 4096 + swh::kBankBytes / 256;
    constexpr uint64_t kBase = kBank, kSerials = kBank + kModule;
    constexpr uint64_t kSwitchToB = kBank + 2 * kModule;
    constexpr uint64_t kSwitchToA = kSwitchToB + kModule + kBank;
    if (operations != kSwitchToA + kModule + kBank) return nullptr;
    if (cut == kBase || cut == kSwitchToB || cut == kSwitchToA)
        return "the base module is erased, the only copy of the module pointers";
    if (cut == kSerials) return "module 18 is erased, the only copy of the MAC records";
    return nullptr;
}

}  // namespace

const std::vector<NvmRoad>& NvmRoads() {
    // The gigabit port of the example machine with its SPI EEPROM, and the example package's
    // newer EEPROM image: the port keeps its MAC address, part number, boot set-up, VPD and
    // iSCSI block. Its SPI EEPROM takes the update as a few page programs, and a cut at any of
    // them is survived: the next update writes every page again.
    static const std::vector<NvmRoad> roads = {
        {"gigabit-eeprom",
         "gqb-controller",
         0,
         "eeprom",
         "examples/package",
         0,
         {{"MAC address", -1, 0x00, 3},
          {"part number", -1, 0x08, 2},
          {"boot set-up", -1, 0x30, 2},
          {"boot words", -1, 0x36, 1},
          {"boot words", -1, 0x38, 1},
          {"VPD", 0x2F, 0, 128},
          {"iSCSI block", 0x3D, 0, 0x20}},
         nullptr,
         nullptr,
         nullptr,
         false},
        // The 40 GbE adapter's flash and the package's NVM image: an update that completes needs
        // a reboot; two updates leave the Shadow RAM in either bank.
        {"forty-gig-flash", "fty-40g", 0, "flash", "examples/package", 1, {}, FtyOwnChanged,
         [](const std::string& expected, const std::string& after) {
             return BankedDifference(expected, after, kFtyBank, 0);
         },
         nullptr, false},
        // The flash-backed gigabit port (the Sabri part) and the package's flash image: the new
        // firmware goes into the free area and the firmware swaps the pointers, so an update
        // after a cut that came after the swap puts the firmware back in its first place.
        {"gigabit-flash", "gqb-controller", 0, "flash", "examples/package", 0, {}, SabriOwnChanged,
         SabriDifference, nullptr, false},
        // The 10 GbE ports: Yimda's firmware goes into the free area and the pointers swap;
        // Yorva's modules each take their turn through the free area. Both need a power cycle.
        {"ten-gig-yimda", "tenx-yimda", 0, "flash", "examples/package", 1, {},
         [](const std::string& before, const std::string& after) {
             return TenxOwnChanged("tenx-yimda", before, after);
         },
         [](const std::string& expected, const std::string& after) {
             static const MovingModules layout = {tenx::FindProfile("tenx-yimda")->bankBytes, 0,
                                                  {tenxnvm::kFirmwarePtrYimda},
                                                  tenxnvm::kFreeAreaPtrYimda, kTenxModule,
                                                  tenxnvm::kChecksum};
             return MovedDifference(expected, after, layout);
         },
         nullptr, true},
        {"ten-gig-yorva", "tenx-yorva", 0, "flash", "examples/package", 1, {},
         [](const std::string& before, const std::string& after) {
             return TenxOwnChanged("tenx-yorva", before, after);
         },
         [](const std::string& expected, const std::string& after) {
             static const MovingModules layout = {tenx::FindProfile("tenx-yorva")->bankBytes, 0,
                                                  {tenxnvm::kFirmwarePtrYorva,
                                                   tenxnvm::kPhyFirmwarePtr, tenxnvm::kOromPtr},
                                                  tenxnvm::kFreeAreaPtrYorva, kTenxModule,
                                                  tenxnvm::kChecksum};
             return MovedDifference(expected, after, layout);
         },
         nullptr, false},
        // The switch host's flash and the package's NVM image: the inactive bank first, the base
        // module and module 18, the switch to it, then the other bank; a power cycle boots the
        // new image. Every byte goes through the SPI controller four at a time, an
        // update of minutes under a sanitizer.
        {"switch-host-flash", "swh-host", 0, "flash", "examples/package", 1, {},
         SwitchHostOwnChanged, nullptr, SwitchHostLost, true},
    };
    return roads;
}

const NvmRoad& FindRoad(const std::string& name) {
    for (const NvmRoad& road : NvmRoads())
        if (name == road.name) return road;
    return NvmRoads().front();
}

std::string TestName(const NvmRoad& road) {
    std::string name = road.name;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

void PrintTo(const NvmRoad& road, std::ostream* out) {
    *out << road.name;
}

uint16_t WordAt(const std::string& bytes, uint32_t index) {
    if (2 * uint64_t(index) + 1 >= bytes.size()) return 0xFFFF;
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * index]) |
                                 static_cast<uint8_t>(bytes[2 * index + 1]) << 8);
}

std::string PlainDifference(const std::string& expected, const std::string& after) {
    const int64_t at = FirstDifference(expected, after);
    return at < 0 ? "" : "word " + std::to_string(at);
}

std::string BankedDifference(const std::string& expected, const std::string& after, uint32_t bank,
                             uint32_t signature) {
    if (expected.size() != after.size()) return "the size";
    if (expected.size() < 2 * uint64_t(bank)) return PlainDifference(expected, after);
    auto valid = [&](const std::string& image) -> uint32_t {
        return (static_cast<uint8_t>(image[signature]) & 0xC0) == 0x40 ? 0 : bank;
    };
    for (uint32_t i = 0; i < bank; i += 2)
        if (expected.compare(valid(expected) + i, 2, after, valid(after) + i, 2) != 0)
            return "Shadow RAM word " + std::to_string(i / 2);
    const int64_t at = FirstDifference(expected.substr(2 * bank), after.substr(2 * bank));
    return at < 0 ? "" : "word " + std::to_string(at + bank);
}

int64_t FirstDifference(const std::string& a, const std::string& b) {
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) return static_cast<int64_t>(i / 2);
    return -1;
}

std::vector<uint16_t> ValidBank(const std::string& image, uint32_t bank, uint32_t signature) {
    std::vector<uint16_t> words;
    for (uint32_t base : {0u, bank}) {
        if (image.size() < base + uint64_t{bank} || signature >= bank ||
            (static_cast<uint8_t>(image[base + signature]) & 0xC0) != 0x40)
            continue;
        for (uint32_t i = 0; i < bank / 2; ++i) words.push_back(WordAt(image, base / 2 + i));
        break;
    }
    return words;
}

std::string SpansChanged(const std::vector<OwnSpan>& spans, const std::vector<uint16_t>& before,
                         const std::vector<uint16_t>& after) {
    auto word = [](const std::vector<uint16_t>& w, uint64_t i) -> uint16_t {
        return i < w.size() ? w[i] : 0xFFFF;
    };
    auto start = [&](const OwnSpan& span, const std::vector<uint16_t>& w) -> uint64_t {
        return span.offset + (span.pointer >= 0 ? word(w, uint32_t(span.pointer)) : 0u);
    };
    std::string changed;
    for (const OwnSpan& span : spans) {
        const uint64_t from = start(span, before), to = start(span, after);
        for (uint32_t i = 0; i < span.words; ++i) {
            if (word(before, from + i) == word(after, to + i)) continue;
            changed += std::string(changed.empty() ? "" : ", ") + span.what + " (word " +
                       std::to_string(to + i) + ")";
            break;
        }
    }
    return changed;
}

namespace {

// A module's byte offset from its pointer word, or false for a pointer to nowhere.
bool PointedOffset(uint16_t pointer, uint64_t* offset) {
    if (pointer == 0 || pointer == 0xFFFF) return false;
    *offset = (pointer & 0x8000) ? uint64_t{pointer & 0x7FFFu} << 12 : pointer;
    return true;
}

}  // namespace

std::string MovedDifference(const std::string& expected, const std::string& after,
                            const MovingModules& layout) {
    if (expected.size() != after.size()) return "the size";
    const std::vector<uint16_t> want = ValidBank(expected, layout.bank, layout.signature);
    const std::vector<uint16_t> have = ValidBank(after, layout.bank, layout.signature);
    if (want.empty() || have.empty()) return "no valid Shadow RAM bank";
    std::vector<uint16_t> moving = layout.modules;
    moving.push_back(layout.freeArea);
    bool moved = false;
    for (uint16_t p : moving) moved = moved || want[p] != have[p];
    for (uint32_t i = 0; i < want.size(); ++i) {
        const bool pointer = std::find(moving.begin(), moving.end(), i) != moving.end();
        if (!pointer && !(moved && i == layout.checksum) && want[i] != have[i])
            return "Shadow RAM word " + std::to_string(i) + ": " + std::to_string(have[i]) +
                   ", not " + std::to_string(want[i]);
    }
    // The bytes no module nor free area of either image covers, and the banks, are compared
    // byte for byte below; the modules through their pointers here.
    std::vector<bool> covered(expected.size(), false);
    const uint64_t banks = std::min<uint64_t>(covered.size(), 2 * uint64_t{layout.bank});
    std::fill(covered.begin(), covered.begin() + banks, true);
    for (uint16_t p : moving) {
        uint64_t from = 0, to = 0;
        if (!PointedOffset(want[p], &from) || !PointedOffset(have[p], &to) ||
            from + layout.moduleBytes > expected.size() || to + layout.moduleBytes > after.size())
            return "the pointer word " + std::to_string(p);
        std::fill(covered.begin() + from, covered.begin() + from + layout.moduleBytes, true);
        std::fill(covered.begin() + to, covered.begin() + to + layout.moduleBytes, true);
        if (p != layout.freeArea &&
            expected.compare(from, layout.moduleBytes, after, to, layout.moduleBytes) != 0)
            return "the module of pointer word " + std::to_string(p);
    }
    for (size_t i = 0; i < expected.size(); ++i)
        if (!covered[i] && expected[i] != after[i]) return "word " + std::to_string(i / 2);
    return "";
}

namespace {

std::vector<uint16_t> Words(const std::string& bytes) {
    std::vector<uint16_t> words(bytes.size() / 2);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = WordAt(bytes, i);
    return words;
}

nlohmann::json ReadMachine(const Machine& machine) {
    return nlohmann::json::parse(testsupport::ReadFile(machine.RootFile("machine.json")), nullptr,
                                 false);
}

}  // namespace

RoadMachine::RoadMachine(const NvmRoad& road) : road_(road) {
    if (!machine_.ok()) {
        error_ = machine_.error();
        return;
    }
    nlohmann::json machine = ReadMachine(machine_);
    uint32_t seen = 0;
    for (const auto& f : machine["functions"]) {
        if (f.value("model", "") != road.model || !f.contains("memories") ||
            !f["memories"].is_object() || !f["memories"].contains(road.memory) ||
            seen++ != road.instance)
            continue;
        location_ = f.value("location", "");
        memory_ = machine_.RootFile(f["memories"][road.memory].value("file", ""));
    }
    if (location_.empty()) {
        absent_ = true;
        error_ = std::string("the example machine has no function ") + road.model + " #" +
                 std::to_string(road.instance) + " with the memory " + road.memory;
    }
    else if (Memory().empty())
        error_ = std::string("the function ") + location_ + " has an empty " + road.memory;
    if (!error_.empty()) return;

    // The other adapters go, so that every pass is about this one alone (an adapter already up
    // to date would make a pass answer "skipped"); functions without memories (bridges) and
    // those that share a memory file with the road's (the other ports of its device) stay.
    std::string file;
    for (const auto& f : machine["functions"])
        if (f.value("location", "") == location_)
            file = f["memories"][road.memory].value("file", "");
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& f : machine["functions"]) {
        bool keep = !f.contains("memories") || f["memories"].empty();
        if (f.contains("memories"))
            for (const auto& m : f["memories"])
                keep = keep || (m.is_object() && m.value("file", "") == file);
        if (keep) kept.push_back(f);
    }
    machine["functions"] = kept;
    if (!testsupport::WriteFile(machine_.RootFile("machine.json"), machine.dump(2) + "\n"))
        error_ = "cannot write machine.json";
}

std::string RoadMachine::Memory() const {
    return testsupport::ReadFile(memory_);
}

bool RoadMachine::SetMemory(const std::string& bytes) const {
    return testsupport::WriteFile(memory_, bytes);
}

bool RoadMachine::SetFaults(const std::vector<std::string>& faults) const {
    nlohmann::json machine = ReadMachine(machine_);
    for (auto& f : machine["functions"])
        if (f.value("location", "") == location_) f["faults"] = faults;
    return testsupport::WriteFile(machine_.RootFile("machine.json"), machine.dump(2) + "\n");
}

std::string RoadMachine::Package() const {
    return testsupport::BuildDir() + "/" + road_.package;
}

bool RoadMachine::Discover(std::string* why) {
    log_ = machine_.RunFile("romsmith" + std::to_string(++runs_) + ".log");
    Output run = RunHost(machine_, {"--log", log_, "discover", "--package", Package(), "--out",
                                    Discovery()});
    if (run.exitCode == 0) return true;
    *why = "discovery ended with " + std::to_string(run.exitCode) + ": " + run.text + LogText();
    return false;
}

Output RoadMachine::Update(const std::vector<std::pair<std::string, std::string>>& env) {
    log_ = machine_.RunFile("romsmith" + std::to_string(++runs_) + ".log");
    std::vector<std::string> args = {"--log", log_};
    for (const std::string& a : UpdateArgs()) args.push_back(a);
    return RunHost(machine_, args, env);
}

std::vector<std::string> RoadMachine::UpdateArgs() const {
    return {"flash-with-file", "--discovery", Discovery(), "--package", Package()};
}

std::string RoadMachine::OwnDataChanged(const std::string& before, const std::string& after) const {
    if (road_.ownChanged != nullptr) return road_.ownChanged(before, after);
    return SpansChanged(road_.own, Words(before), Words(after));
}

}  // namespace e2e
