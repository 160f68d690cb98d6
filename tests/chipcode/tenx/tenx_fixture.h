// The fixture of the 10 GbE chip-code tests: a machine with one port of the model a test names,
// the library started on it, and the port opened through the test module, so that each test
// drives the chip code on the simulated controller through its hardware record.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "chipcode/tenx/tenx_type.h"
#include "pax/src/pax.h"
#include "platform/sim/devices/tenx/tenx_model.h"
#include "tests/chipcode/tenx/tenx_machine.h"
#include "tests/chipcode/tenx/tenx_test_module.h"

namespace tenxtest {

class TenxFixture : public ::testing::Test {
  protected:
    void TearDown() override { Close(); }

    // Makes the machine, starts the library and opens the port; false (with a failure) when
    // any step fails.
    bool Open(const PortSpec& spec, const ModuleOptions& options = {});
    // Opens the port again on the machine as its files are now (after Close).
    bool Reopen();
    // Releases the port and stops the library; the next open loads the machine afresh, as
    // after a power cycle.
    void Close();

    tenx_hw* hw() const { return hw_; }
    sim::dev::tenx::TenxController* model() const { return machine_.Model(); }
    PaxAdapterHandle handle() const { return handle_; }

    TenxMachine machine_;
    ModuleOptions options_;

  private:
    std::unique_ptr<TenxTestModule> module_;
    PaxAdapterHandle handle_ = nullptr;
    tenx_hw* hw_ = nullptr;
    bool started_ = false;
};

}  // namespace tenxtest
