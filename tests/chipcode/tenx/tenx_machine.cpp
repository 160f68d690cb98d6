/*
 * Turns a PortSpec into a port the simulator can open: an entry in the root's machine.json and an
 * NVM image file beside it. Configure builds the entry, has the model make the image, writes the
 * file and then puts the entry in place of an older one at the same location. AddVf does the same
 * for a virtual function that names this port as its parent. Both edit the file on disk, so they
 * come before the driver opens; Model afterwards looks up the running model at the same location.
 * Failures return false and leave their reason in error_.
 */
#include "tests/chipcode/tenx/tenx_machine.h"

#include <cstdio>
#include <filesystem>

#include "chipcode/tenx/tenx_devids.h"
#include "platform/sim/description.h"
#include "platform/sim/device.h"
#include "platform/sim/devices/tenx/tenx_model.h"
#include "platform/sim/machine.h"
#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace tenxtest {

namespace {

// The digit count is a minimum width that pads with zeros and does not count the 0x: Hex(1, 4)
// gives 0x0001, and a larger value is not cut.
std::string Hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

}  // namespace

bool TenxMachine::Configure(const PortSpec& spec) {
    if (!ok()) {
        error_ = Root::error();
        return false;
    }
    // Comes before the lookups, since FindModel needs the models registered.
    sim::RegisterBuiltinModels();
    const sim::dev::tenx::Profile* profile = sim::dev::tenx::FindProfile(spec.model);
    const sim::ModelInfo* info = sim::FindModel(spec.model);
    if (profile == nullptr || info == nullptr) {
        error_ = "no model " + spec.model;
        return false;
    }
    const uint16_t device = spec.device != 0 ? spec.device : profile->defaultDevice;
    const std::string memory = sim::dev::tenx::NvmMemoryOf(*profile);
    nlohmann::json memories = spec.memories;
    // Without memories in the spec, the port gets the one its profile names, with the profile's
    // default part.
    if (memories.is_null()) memories = {{memory, {{"part", profile->defaultPart}}}};
    nlohmann::json f = {
        {"location", location_},
        {"model", spec.model},
        {"vendor", Hex(PAX_VENDOR_ID, 4)},
        {"device", Hex(device, 4)},
        {"subsystem_vendor", Hex(PAX_VENDOR_ID, 4)},
        {"subsystem", "0x0001"},
        {"revision", spec.revision},
        {"class", "0x020000"},
        {"bars", {{{"index", 0}, {"kind", "mem32"}, {"size", Hex(sim::dev::tenx::kBar0Size, 5)}}}},
        {"capabilities",
         {{{"type", "pm"}, {"offset", "0x40"}},
          {{"type", "msix"},
           {"offset", "0x70"},
           {"table_size", 64},
           {"table_bar", 0},
           {"table_offset", "0x1C000"},
           {"pba_offset", "0x1D000"}},
          {{"type", "pcie"}, {"offset", "0xA0"}, {"port_type", "endpoint"}}}},
        {"params", spec.params},
        {"memories", memories},
        {"faults", spec.faults},
    };
    const std::string stem = "nvm/tenx-" + memory + ".bin";
    // The loop variable is a reference into f, so the file name and size set here become part of
    // the entry written to machine.json. The image maker receives f as well, and so sees the ids
    // and params the port will have.
    for (auto& [name, m] : f["memories"].items()) {
        std::vector<uint8_t> image;
        std::string why;
        if (!info->makeImage(name, f, &image, &why)) {
            error_ = "memory " + name + ": " + why;
            return false;
        }
        m["file"] = stem;
        m["size"] = image.size();
        fs::create_directories(path() + "/nvm");
        if (!testsupport::WriteFile(path() + "/" + stem, std::string(image.begin(), image.end()))) {
            error_ = "cannot write " + stem;
            return false;
        }
        nvmFile_ = stem;
    }
    const std::string machinePath = path() + "/machine.json";
    // Parsing is told not to throw. A broken file gives a discarded value, which is turned into an
    // error message below.
    nlohmann::json machine =
        nlohmann::json::parse(testsupport::ReadFile(machinePath), nullptr, false);
    if (machine.is_discarded()) {
        error_ = "machine.json does not parse";
        return false;
    }
    // A port configured before is replaced.
    nlohmann::json functions = nlohmann::json::array();
    // Entries at other locations are copied over unchanged, so the example machine's functions and
    // a VF added earlier survive a new Configure.
    for (const auto& existing : machine["functions"])
        if (existing.value("location", "") != location_) functions.push_back(existing);
    functions.push_back(f);
    machine["functions"] = functions;
    if (!testsupport::WriteFile(machinePath, machine.dump(2))) {
        error_ = "cannot write machine.json";
        return false;
    }
    return true;
}

bool TenxMachine::AddVf(const std::string& location, uint16_t device, uint32_t vf) {
    const std::string machinePath = path() + "/machine.json";
    nlohmann::json machine =
        nlohmann::json::parse(testsupport::ReadFile(machinePath), nullptr, false);
    if (machine.is_discarded()) {
        error_ = "machine.json does not parse";
        return false;
    }
    // A VF configured before at that location is replaced.
    nlohmann::json functions = nlohmann::json::array();
    for (const auto& existing : machine["functions"])
        if (existing.value("location", "") != location) functions.push_back(existing);
    machine["functions"] = functions;
    // The VF is tied to its parent by location: `pf` names this port's and `vf` is its number
    // there. It gets no memories of its own and a BAR of 0x4000 bytes.
    machine["functions"].push_back({
        {"location", location},
        {"model", "tenx-vf"},
        {"vendor", Hex(PAX_VENDOR_ID, 4)},
        {"device", Hex(device, 4)},
        {"subsystem_vendor", Hex(PAX_VENDOR_ID, 4)},
        {"subsystem", "0x0001"},
        {"revision", 1},
        {"class", "0x020000"},
        {"bars", {{{"index", 0}, {"kind", "mem32"}, {"size", "0x4000"}}}},
        {"capabilities", {{{"type", "pcie"}, {"offset", "0xA0"}, {"port_type", "endpoint"}}}},
        {"params", {{"pf", location_}, {"vf", vf}}},
    });
    if (!testsupport::WriteFile(machinePath, machine.dump(2))) {
        error_ = "cannot write machine.json";
        return false;
    }
    return true;
}

PaxDeviceLocation TenxMachine::LocationOf(const std::string& text) {
    sim::PciAddress address;
    sim::ParseLocation(text, &address);
    PaxDeviceLocation location{};
    location.LocationWord = sim::LocationWord(address);
    return location;
}

PaxDeviceLocation TenxMachine::Location() const {
    return LocationOf(location_);
}

std::string TenxMachine::NvmPath() const {
    return path() + "/" + nvmFile_;
}

// Reads the file afresh on each call, so a test sees what has reached the disk by then and not the
// image as first made.
std::vector<uint8_t> TenxMachine::Nvm() const {
    const std::string bytes = testsupport::ReadFile(NvmPath());
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The model is looked up on each call and no pointer is kept, so the answer follows the machine of
// the moment. The cast gives null if the function at that location is of another kind.
sim::dev::tenx::TenxController* TenxMachine::Model() const {
    sim::Machine* machine = sim::ProcessMachine();
    sim::PciAddress address;
    if (machine == nullptr || !sim::ParseLocation(location_, &address)) return nullptr;
    return dynamic_cast<sim::dev::tenx::TenxController*>(machine->Model(address));
}

}  // namespace tenxtest
