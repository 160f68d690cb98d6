/*
 * Brings one simulated adapter up and down around a test: the machine is configured first, then
 * the OS layer is started, then the adapter is opened at the machine's location. Opens end in
 * TryOpen, which first closes what the previous one left, so a test body can open one model after
 * another. Close undoes the steps in reverse.
 */
#include "tests/pax/module3/tenx_module_fixture.h"

#include <cstdio>

#include "pax/adapters/module3/tenx_i.h"
#include "platform/sim/device.h"
#include "platform/sim/machine.h"

namespace tenxtest {

bool TenxModuleTest::Open(const PortSpec& spec, uint32_t flags) {
    if (!machine_.Configure(spec)) {
        ADD_FAILURE() << machine_.error();
        return false;
    }
    return Reopen(flags);
}

PaxStatus TenxModuleTest::TryOpen(uint32_t flags) {
    Close();
    const PaxStatus started = PaxInitializeOs();
    if (started != PAX_SUCCESS) return started;
    // Set before the adapter is opened, so Close still shuts the OS layer down when that open
    // fails.
    started_ = true;
    PaxStatus opened = PaxInitializeAdapter(machine_.Location(), nullptr, &handle_, flags);
    if (opened != PAX_SUCCESS) handle_ = nullptr;
    return opened;
}

bool TenxModuleTest::Reopen(uint32_t flags) {
    const PaxStatus opened = TryOpen(flags);
    if (opened != PAX_SUCCESS) {
        ADD_FAILURE() << "open: " << std::hex << opened;
        return false;
    }
    return true;
}

void TenxModuleTest::Close() {
    // The adapter is released before the OS layer it was opened on. Handle and flag are cleared,
    // so TearDown after an explicit Close skips both calls.
    if (handle_ != nullptr) PaxReleaseAdapter(handle_);
    handle_ = nullptr;
    if (started_) PaxShutdownOs();
    started_ = false;
    sim::UnloadProcessMachine();
}

tenx_hw* TenxModuleTest::hw() const {
    return _PaxTenxHw(handle_);
}

uint16_t TenxModuleTest::ShadowWord(uint32_t word) const {
    return model()->shadowRam().at(word);
}

std::vector<uint8_t> MakerImage(const std::string& model, const nlohmann::json& params) {
    sim::RegisterBuiltinModels();
    const sim::ModelInfo* info = sim::FindModel(model);
    const sim::dev::tenx::Profile* profile = sim::dev::tenx::FindProfile(model);
    std::vector<uint8_t> image;
    std::string error;
    if (info == nullptr || profile == nullptr) {
        ADD_FAILURE() << "no model " << model;
        return image;
    }
    const nlohmann::json function = {{"model", model}, {"params", params}};
    if (!info->makeImage(sim::dev::tenx::NvmMemoryOf(*profile), function, &image, &error))
        ADD_FAILURE() << error;
    return image;
}

std::vector<uint8_t> Mac(const char* text) {
    unsigned b[6] = {};
    std::sscanf(text, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    return {uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]),
            uint8_t(b[3]), uint8_t(b[4]), uint8_t(b[5])};
}

}  // namespace tenxtest
