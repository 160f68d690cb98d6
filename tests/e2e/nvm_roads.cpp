#include "tests/e2e/nvm_roads.h"

#include <nlohmann/json.hpp>

namespace e2e {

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
         nullptr},
        // The 40 GbE adapter's flash and the package's NVM image: an update that completes needs
        // a reboot; two updates leave the Shadow RAM in either bank. Its own data is compared by
        // the 40 GbE road's own test, not here yet.
        {"forty-gig-flash", "fty-40g", 0, "flash", "examples/package", 1, {}, nullptr,
         [](const std::string& expected, const std::string& after) {
             return BankedDifference(expected, after, 0x10000, 0);
         },
         nullptr},
    };
    return roads;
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

namespace {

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

Output RoadMachine::Update() {
    log_ = machine_.RunFile("romsmith" + std::to_string(++runs_) + ".log");
    return RunHost(machine_, {"--log", log_, "flash-with-file", "--discovery", Discovery(),
                              "--package", Package()});
}

std::string RoadMachine::OwnDataChanged(const std::string& before, const std::string& after) const {
    if (road_.ownChanged != nullptr) return road_.ownChanged(before, after);
    std::string changed;
    for (const OwnSpan& span : road_.own) {
        const uint32_t at =
            span.offset + (span.pointer >= 0 ? WordAt(before, uint32_t(span.pointer)) : 0);
        for (uint32_t i = 0; i < span.words; ++i) {
            if (WordAt(before, at + i) == WordAt(after, at + i)) continue;
            changed += std::string(changed.empty() ? "" : ", ") + span.what + " (word " +
                       std::to_string(at + i) + ")";
            break;
        }
    }
    return changed;
}

}  // namespace e2e
