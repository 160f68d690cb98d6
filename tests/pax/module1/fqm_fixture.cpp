#include "tests/pax/module1/fqm_fixture.h"

#include <cstdio>
#include <filesystem>

#include "platform/sim/description.h"
#include "platform/sim/device.h"
#include "platform/sim/machine.h"
#include "tests/support/temp_root.h"

namespace fqmtest {

namespace {

constexpr const char* kLocation = "0000:24:00.0";

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

}  // namespace

PaxStatus FqmTest::TryOpen(const FeSpec& spec, uint32_t flags) {
    Close();
    if (!root_.ok()) {
        ADD_FAILURE() << root_.error();
        return PAX_INVALID_PARAMETER;
    }
    sim::RegisterBuiltinModels();
    const sim::ModelInfo* info = sim::FindModel(sim::dev::fe::kModelName);
    if (info == nullptr) {
        ADD_FAILURE() << "no model fe-vanta";
        return PAX_INVALID_PARAMETER;
    }
    nlohmann::json f = {
        {"location", kLocation},
        {"model", sim::dev::fe::kModelName},
        {"vendor", Hex(PAX_VENDOR_ID)},
        {"device", Hex(spec.device)},
        {"subsystem_vendor", Hex(PAX_VENDOR_ID)},
        {"subsystem", "0x0001"},
        {"revision", spec.revision},
        {"class", "0x020000"},
        {"bars", nlohmann::json::array()},
        {"params", {{"mac", spec.mac}}},
        {"memories", {{"eeprom", {{"part", spec.part}}}}},
        {"faults", spec.faults},
    };
    if (spec.memoryBar)
        f["bars"].push_back({{"index", 0}, {"kind", "mem32"}, {"size", Hex(sim::dev::fe::kBar0Size)}});
    f["bars"].push_back({{"index", 1}, {"kind", "io"}, {"size", Hex(sim::dev::fe::kBar1Size)}});
    std::vector<uint8_t> image;
    std::string why;
    if (!info->makeImage("eeprom", f, &image, &why)) {
        ADD_FAILURE() << why;
        return PAX_INVALID_PARAMETER;
    }
    std::filesystem::create_directories(root_.path() + "/nvm");
    f["memories"]["eeprom"]["file"] = "nvm/fe-eeprom.bin";
    f["memories"]["eeprom"]["size"] = image.size();
    const std::string machinePath = root_.path() + "/machine.json";
    nlohmann::json machine =
        nlohmann::json::parse(testsupport::ReadFile(machinePath), nullptr, false);
    if (machine.is_discarded() ||
        !testsupport::WriteFile(root_.path() + "/nvm/fe-eeprom.bin",
                                std::string(image.begin(), image.end()))) {
        ADD_FAILURE() << "cannot write the machine";
        return PAX_INVALID_PARAMETER;
    }
    nlohmann::json functions = nlohmann::json::array();
    for (const auto& existing : machine["functions"])
        if (existing.value("location", "") != kLocation) functions.push_back(existing);
    functions.push_back(f);
    machine["functions"] = functions;
    if (!testsupport::WriteFile(machinePath, machine.dump(2))) {
        ADD_FAILURE() << "cannot write machine.json";
        return PAX_INVALID_PARAMETER;
    }
    const PaxStatus started = PaxInitializeOs();
    if (started != PAX_SUCCESS) {
        ADD_FAILURE() << "start: " << std::hex << started;
        return started;
    }
    started_ = true;
    const PaxStatus opened = PaxInitializeAdapter(Location(), nullptr, &handle_, flags);
    if (opened != PAX_SUCCESS) handle_ = nullptr;
    return opened;
}

bool FqmTest::Open(const FeSpec& spec, uint32_t flags) {
    const PaxStatus opened = TryOpen(spec, flags);
    if (opened != PAX_SUCCESS) ADD_FAILURE() << "open: " << std::hex << opened;
    return opened == PAX_SUCCESS;
}

void FqmTest::Close() {
    if (handle_ != nullptr) PaxReleaseAdapter(handle_);
    handle_ = nullptr;
    if (started_) PaxShutdownOs();
    started_ = false;
    sim::UnloadProcessMachine();
}

PaxDeviceLocation FqmTest::Location() const {
    sim::PciAddress address;
    sim::ParseLocation(kLocation, &address);
    PaxDeviceLocation location{};
    location.LocationWord = sim::LocationWord(address);
    return location;
}

sim::dev::fe::FeController* FqmTest::model() const {
    sim::Machine* machine = sim::ProcessMachine();
    sim::PciAddress address;
    if (machine == nullptr || !sim::ParseLocation(kLocation, &address)) return nullptr;
    return dynamic_cast<sim::dev::fe::FeController*>(machine->Model(address));
}

}  // namespace fqmtest
