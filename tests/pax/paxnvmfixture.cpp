/*
 * Runs sessions of the adapter core against a simulated machine: it configures the machine, starts
 * the core, registers the NVM family and opens the adapter. Each open first closes the previous
 * session, so Reopen can be called at any point.
 */
#include "tests/pax/paxnvmfixture.h"

#include "platform/sim/devices/test_adapter.h"
#include "platform/sim/machine.h"

namespace paxtest {

PaxStatus NvmFixture::Open(const nlohmann::json& memories, uint32_t bar1,
                           const NvmFamily::Options& options,
                           const std::vector<std::string>& faults) {
    if (!machine_.Configure(memories, bar1, faults)) {
        ADD_FAILURE() << machine_.error();
        return PAX_INITIALIZATION_FAILED;
    }
    options_ = options;
    return Reopen();
}

PaxStatus NvmFixture::Reopen() {
    Close();
    PaxStatus status = PaxInitializeOs();
    if (status != PAX_SUCCESS) {
        ADD_FAILURE() << "PaxInitializeOs: " << std::hex << status;
        return status;
    }
    started_ = true;
    // The constructor resets the options, so they are set after it and before the open that reads
    // them.
    family_ = std::make_unique<NvmFamily>();
    NvmFamily::SetOptions(options_);
    return PaxInitializeAdapter(machine_.Location(), nullptr, &handle_, kNvmOpenFlags);
}

// Undoes Reopen in reverse: the adapter is released while its family is still registered. The
// cleared members make a repeated call harmless.
void NvmFixture::Close() {
    if (handle_ != nullptr) PaxReleaseAdapter(handle_);
    handle_ = nullptr;
    family_.reset();
    if (started_) PaxShutdownOs();
    started_ = false;
    // The next session loads the machine from its files again: volatile part state (a lost
    // power supply, latches, faults given at run time) is gone, what was written stays.
    sim::UnloadProcessMachine();
}

bool NvmFixture::InjectFault(const std::string& spec) {
    sim::dev::TestAdapter* model = machine_.Model();
    std::string error;
    if (model == nullptr || !model->InjectFault(spec, &error)) {
        ADD_FAILURE() << "fault " << spec << ": " << error;
        return false;
    }
    return true;
}

// The same size and seed give the same bytes: seed 0 starts from x = 1, and the first byte is
// 0x21.
std::vector<uint8_t> TestImage(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> image(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        image[i] = static_cast<uint8_t>(x);
    }
    // Puts 64 bytes of 0xFF at 0x300, 0x1300 and so on.
    for (uint32_t i = 0x300; i + 0x40 < size; i += 0x1000)
        for (uint32_t j = 0; j < 0x40; ++j) image[i + j] = 0xFF;
    return image;
}

}  // namespace paxtest
