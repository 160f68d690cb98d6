/*
 * Turns a test's wishes into files on disk: Configure edits the root's machine.json and writes one
 * image file per memory, and the simulator later loads its adapter from these. Memory and
 * SetMemory work on the same image files, finding them through the path that FileOf gives both
 * sides. Model is the one part that looks at the running machine instead of the files, so it has a
 * result only while a machine is loaded.
 */
#include "tests/pax/paxnvmmachine.h"

#include <filesystem>
#include <fstream>

#include "platform/sim/description.h"
#include "platform/sim/device.h"
#include "platform/sim/devices/test_adapter.h"
#include "platform/sim/machine.h"
#include "platform/sim/roots.h"
#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace paxtest {

namespace {

constexpr const char* kModel = "test-adapter";

// Relative to the root, as machine.json stores it; "flash" gives nvm/ta-flash.bin. Code that opens
// the file puts path() in front.
std::string FileOf(const std::string& memory) {
    return "nvm/ta-" + memory + ".bin";
}

}  // namespace

bool NvmMachine::Configure(const nlohmann::json& memories, uint32_t bar1,
                           const std::vector<std::string>& faults) {
    if (!ok()) {
        configureError_ = Root::error();
        return false;
    }
    sim::RegisterBuiltinModels();
    const sim::ModelInfo* info = sim::FindModel(kModel);
    if (info == nullptr || !info->makeImage) {
        configureError_ = "no test-adapter model";
        return false;
    }
    const std::string machinePath = path() + "/machine.json";
    nlohmann::json machine =
        nlohmann::json::parse(testsupport::ReadFile(machinePath), nullptr, false);
    if (machine.is_discarded()) {
        configureError_ = "machine.json does not parse";
        return false;
    }
    bool found = false;
    for (auto& f : machine["functions"]) {
        if (f.value("model", "") != kModel) continue;
        found = true;
        f["memories"] = memories;
        // The list is rebuilt without index 1, so a second Configure replaces BAR1 instead of
        // adding another, and bar1 == 0 removes it. A bar with no index counts as 0 and stays.
        nlohmann::json bars = nlohmann::json::array();
        for (const auto& bar : f["bars"])
            if (bar.value("index", 0) != 1) bars.push_back(bar);
        if (bar1 != 0) bars.push_back({{"index", 1}, {"kind", "mem32"}, {"size", bar1}});
        f["bars"] = bars;
        f["faults"] = faults;
        for (auto& [name, spec] : f["memories"].items()) {
            std::vector<uint8_t> image;
            std::string error;
            // The model gets the whole function entry, so memories, bars and faults must be set
            // before this call.
            if (!info->makeImage(name, f, &image, &error)) {
                configureError_ = "memory " + name + ": " + error;
                return false;
            }
            spec["file"] = FileOf(name);
            spec["size"] = image.size();
            fs::create_directories(path() + "/nvm");
            if (!testsupport::WriteFile(path() + "/" + FileOf(name),
                                        std::string(image.begin(), image.end()))) {
                configureError_ = "cannot write memory " + name;
                return false;
            }
        }
    }
    if (!found) {
        configureError_ = "no test adapter in the machine";
        return false;
    }
    // Written last: a failure above leaves the old machine.json in place, though some memory files
    // may already be new.
    if (!testsupport::WriteFile(machinePath, machine.dump(2))) {
        configureError_ = "cannot write machine.json";
        return false;
    }
    return true;
}

std::string NvmMachine::MemoryPath(const std::string& memory) const {
    return path() + "/" + FileOf(memory);
}

std::vector<uint8_t> NvmMachine::Memory(const std::string& memory) const {
    std::string bytes = testsupport::ReadFile(MemoryPath(memory));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Writes from offset 0 without truncating: 16 bytes put into a 0x8000-byte file leave the rest as
// it was. A missing file is not created and gives false.
bool NvmMachine::SetMemory(const std::string& memory, const std::vector<uint8_t>& bytes) const {
    // In place: the file keeps its inode, so a mapping of it sees the new contents.
    std::fstream file(MemoryPath(memory), std::ios::in | std::ios::out | std::ios::binary);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

PaxDeviceLocation NvmMachine::Location() const {
    PaxDeviceLocation location{};
    location.LocationWord = adapterWord();
    return location;
}

// Looked up afresh on each call, because a reopened adapter belongs to a newly loaded machine. A
// different kind of model at the address also gives null, through the dynamic_cast.
sim::dev::TestAdapter* NvmMachine::Model() const {
    sim::Machine* machine = sim::ProcessMachine();
    sim::PciAddress address;
    if (machine == nullptr || !sim::ParseLocation(adapterLocation(), &address)) return nullptr;
    return dynamic_cast<sim::dev::TestAdapter*>(machine->Model(address));
}

}  // namespace paxtest
