/*
 * Brings a simulated port up and takes it down again for the tests. Opening configures the
 * machine, then goes through the reopen path, which closes whatever is still open before it starts
 * the library, sets the module's options and opens the adapter. Closing runs in reverse: adapter,
 * module, library, then the loaded machine.
 */
#include "tests/chipcode/tenx/tenx_fixture.h"

#include "platform/sim/machine.h"

namespace tenxtest {

bool TenxFixture::Open(const PortSpec& spec, const ModuleOptions& options) {
    if (!machine_.Configure(spec)) {
        ADD_FAILURE() << machine_.error();
        return false;
    }
    options_ = options;
    return Reopen();
}

bool TenxFixture::Reopen() {
    Close();
    const PaxStatus started = PaxInitializeOs();
    if (started != PAX_SUCCESS) {
        ADD_FAILURE() << "PaxInitializeOs: " << std::hex << started;
        return false;
    }
    // Set once the library has started, so that closing after a failed start does not shut it
    // down.
    started_ = true;
    module_ = std::make_unique<TenxTestModule>();
    TenxTestModule::SetOptions(options_);
    const PaxStatus opened =
        PaxInitializeAdapter(machine_.Location(), nullptr, &handle_, PAX_INIT_EEPROM);
    if (opened != PAX_SUCCESS) {
        ADD_FAILURE() << "PaxInitializeAdapter: " << std::hex << opened << ", shared code "
                      << std::dec << TenxTestModule::LastInitStatus();
        handle_ = nullptr;
        return false;
    }
    hw_ = HardwareOf(handle_);
    return true;
}

void TenxFixture::Close() {
    if (handle_ != nullptr) PaxReleaseAdapter(handle_);
    handle_ = nullptr;
    hw_ = nullptr;
    module_.reset();
    if (started_) PaxShutdownOs();
    started_ = false;
    sim::UnloadProcessMachine();
}

}  // namespace tenxtest
