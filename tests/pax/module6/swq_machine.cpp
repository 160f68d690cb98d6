/*
 * Builds a simulated machine for one test and opens a switch-host function on it. Open writes the
 * flash image and the edited machine.json into the test's own root, starts the OS layer and then
 * opens the adapter, so both files must be in place before the start. The flash is a plain file
 * there, which is what lets a test compare its bytes with what the core wrote. Close undoes this
 * in reverse, and Open calls it first, so one Machine can be opened many times in a test.
 */
#include "tests/pax/module6/swq_machine.h"

#include "pax/src/paxadapter.h"
#include "platform/sim/description.h"
#include "platform/sim/device.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/devices/swq/swq_host.h"
#include "platform/sim/devices/swq/swq_model.h"
#include "platform/sim/machine.h"
#include "platform/sim/roots.h"
#include "tests/support/temp_root.h"

namespace swqtest {

PaxStatus Machine::Open(const Options& setup) {
    Close();
    if (!root_.ok()) {
        error_ = root_.error();
        return PAX_INITIALIZATION_FAILED;
    }
    sim::RegisterBuiltinModels();
    nlohmann::json function = FunctionAt(kLocation, setup.device, setup.params);
    function["faults"] = setup.faults;
    for (auto& cap : function["capabilities"])
        if (cap.value("type", "") == "pcie")
            for (const auto& [key, value] : setup.pcie.items()) cap[key] = value;
    if (!setup.part.empty()) {
        const sim::dev::SpiFlashPart* part = sim::dev::FindSpiFlashPart(setup.part);
        if (part == nullptr) {
            error_ = "no part " + setup.part;
            return PAX_INITIALIZATION_FAILED;
        }
        function["memories"]["flash"] = {
            {"part", setup.part}, {"size", part->size}, {"file", "nvm/swq-test-flash.bin"}};
        std::vector<uint8_t> image = setup.image;
        // A given image wins over the params; they shape the flash only when the image is empty.
        if (image.empty() &&
            !sim::MakeExampleImage("swq-host", "flash", setup.params, &image, &error_))
            return PAX_INITIALIZATION_FAILED;
        // The file gets exactly the part's size: a shorter image is filled up with 0xFF, the
        // erased state, and a longer one is cut.
        image.resize(part->size, 0xFF);
        file_ = root_.file("nvm/swq-test-flash.bin");
        if (!testsupport::WriteFile(file_, std::string(image.begin(), image.end()))) {
            error_ = "cannot write " + file_;
            return PAX_INITIALIZATION_FAILED;
        }
    }
    const std::string path = root_.file("machine.json");
    nlohmann::json machine = nlohmann::json::parse(testsupport::ReadFile(path), nullptr, false);
    nlohmann::json functions = nlohmann::json::array();
    // An entry already in machine.json at one of the locations being added is dropped, so the new
    // entry replaces it and the location does not appear twice.
    auto ours = [&](const nlohmann::json& f) {
        if (f.value("location", "") == kLocation) return true;
        for (const auto& other : setup.others)
            if (f.value("location", "") == other.value("location", "")) return true;
        return false;
    };
    for (const auto& f : machine["functions"])
        if (!ours(f)) functions.push_back(f);
    functions.push_back(function);
    for (const auto& other : setup.others) functions.push_back(other);
    machine["functions"] = functions;
    if (!testsupport::WriteFile(path, machine.dump(2))) {
        error_ = "cannot write machine.json";
        return PAX_INITIALIZATION_FAILED;
    }
    PaxStatus status = PaxInitializeOs();
    if (status != PAX_SUCCESS) return status;
    // Set before the adapter is opened, so that Close shuts the OS layer down even when the open
    // below fails.
    started_ = true;
    return OpenOther(kLocation, setup.flags, &handle_);
}

PaxStatus Machine::OpenOther(const std::string& where, uint32_t flags, PaxAdapterHandle* handle) {
    sim::PciAddress address;
    sim::ParseLocation(where, &address);
    PaxDeviceLocation location{};
    location.LocationWord = sim::LocationWord(address);
    const PaxStatus status = PaxInitializeAdapter(location, nullptr, handle, flags);
    // A failed open leaves null, which Close and Reopen test before they release.
    if (status != PAX_SUCCESS) *handle = nullptr;
    return status;
}

PaxStatus Machine::Reopen(uint32_t flags) {
    if (handle_ != nullptr) PaxReleaseAdapter(handle_);
    handle_ = nullptr;
    return OpenOther(kLocation, flags, &handle_);
}

nlohmann::json FunctionAt(const std::string& location, uint16_t device,
                          const nlohmann::json& params) {
    nlohmann::json function = sim::dev::SwqExampleFunction(device);
    function["location"] = location;
    function["params"] = params;
    return function;
}

void Machine::Close() {
    // The handle goes first, while the OS layer and the simulated machine it relies on still
    // exist.
    if (handle_ != nullptr) PaxReleaseAdapter(handle_);
    handle_ = nullptr;
    if (started_) PaxShutdownOs();
    started_ = false;
    sim::UnloadProcessMachine();
}

std::vector<uint8_t> Machine::Flash() const {
    const std::string bytes = testsupport::ReadFile(file_);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

sim::dev::swq::SwqHost* Machine::host(const std::string& where) const {
    sim::PciAddress address;
    sim::ParseLocation(where, &address);
    sim::Machine* machine = sim::ProcessMachine();
    // Null without a loaded machine, and also when the function at this address is not a switch
    // host, since the cast then fails. The machine owns the model, so the pointer must not outlive
    // Close.
    return machine == nullptr ? nullptr
                              : dynamic_cast<sim::dev::swq::SwqHost*>(machine->Model(address));
}

sim::dev::SpiFlash* Machine::part() const {
    sim::PciAddress address;
    sim::ParseLocation(kLocation, &address);
    sim::Machine* machine = sim::ProcessMachine();
    return machine == nullptr ? nullptr : sim::dev::SwqFlash(machine->Model(address));
}

}  // namespace swqtest
