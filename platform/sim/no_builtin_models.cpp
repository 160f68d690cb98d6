// Built when the device-model library is not part of the build: no models of our own, so only
// the models a test registers with RegisterModel exist.
#include "platform/sim/device.h"

namespace sim {

void RegisterBuiltinModels() {}

}  // namespace sim
