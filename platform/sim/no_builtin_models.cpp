// Built when the device-model library is not part of the build: no models of our own, so only
// the models a test registers with RegisterModel exist.
#include "platform/sim/device.h"
#include "platform/sim/roots.h"

namespace sim {

void RegisterBuiltinModels() {}

nlohmann::json DiagnosticsFunctions() {
    return nlohmann::json::array();
}

}  // namespace sim
