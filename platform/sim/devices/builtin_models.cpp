// The models this library gives the machine.
#include <mutex>

#include "platform/sim/device.h"
#include "platform/sim/devices/fqm/fqm_model.h"
#include "platform/sim/devices/fty/fty_model.h"
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/devices/hqd/hqd_model.h"
#include "platform/sim/devices/pcie_bridge.h"
#include "platform/sim/devices/swq/swq_model.h"
#include "platform/sim/devices/tenx/tenx_model.h"
#include "platform/sim/devices/test_adapter.h"
#include "platform/sim/devices/tqb/tqb_model.h"
#include "platform/sim/devices/wrp/wrp_model.h"

namespace sim {

void RegisterBuiltinModels() {
    static std::once_flag once;
    // The first caller runs the list while concurrent callers wait for it to finish, so none goes
    // on with a half-filled set; later calls return at once. If a registration throws, the flag
    // stays unset and the next call starts again from the top.
    std::call_once(once, [] {
        RegisterModel(dev::TestAdapterModel());
        RegisterModel(dev::PcieBridgeModel());
        // This call yields a list, and the non-const reference lets each entry be handed on as an
        // rvalue.
        for (ModelInfo& info : dev::tenx::TenxModels()) RegisterModel(std::move(info));
        RegisterModel(dev::GqbControllerModel());
        RegisterModel(dev::FtyModel());
        RegisterModel(dev::fqm::FqmModel());
        RegisterModel(dev::TqbModel());
        RegisterModel(dev::SwqModel());
        RegisterModel(dev::wrp::WrpModel());
        RegisterModel(dev::HqdModel());
    });
}

}  // namespace sim
