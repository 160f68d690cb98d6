// A 10 GbE adapter module for tests only, installed at module index 3 with the registry's test
// seam: it claims the family's device ids, maps BAR0, gives the chip code its register services
// through the adapter's register slots, and prepares the hardware record as the family's module
// does (identity and handles, the fields it sets before and after the shared-code start-up).
#pragma once

#include <cstdint>
#include <functional>

#include "chipcode/tenx/tenx_type.h"
#include "pax/src/paxadaptertypes.h"

namespace tenxtest {

constexpr uint32_t kTenxModuleIndex = 3;

struct ModuleOptions {
    uint8_t allowUnsupportedSfp = 1;
    uint8_t skipSemaphores = 0;
};

class TenxTestModule {
  public:
    TenxTestModule();
    ~TenxTestModule();
    TenxTestModule(const TenxTestModule&) = delete;
    TenxTestModule& operator=(const TenxTestModule&) = delete;

    static void SetOptions(const ModuleOptions& options);
    // The status tenx_init_shared_code gave the last open.
    static int32_t LastInitStatus();
    // Called after every register write of a virtual function, outside any lock: the place of a
    // PF driver that answers the VF's mailbox when the VF raises its request.
    static void SetVfWriteHook(std::function<void(uint32_t offset, uint32_t value)> hook);
};

// The hardware record of an adapter this module opened.
tenx_hw* HardwareOf(PaxAdapterHandle handle);

}  // namespace tenxtest
