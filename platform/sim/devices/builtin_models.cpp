// The models this library gives the machine.
#include <mutex>

#include "platform/sim/device.h"
#include "platform/sim/devices/fty/fty_model.h"
#include "platform/sim/devices/pcie_bridge.h"
#include "platform/sim/devices/test_adapter.h"

namespace sim {

void RegisterBuiltinModels() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterModel(dev::TestAdapterModel());
        RegisterModel(dev::PcieBridgeModel());
        RegisterModel(dev::FtyModel());
    });
}

}  // namespace sim
