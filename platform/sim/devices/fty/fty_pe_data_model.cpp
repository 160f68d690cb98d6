// The data side of the 40 GbE model's protocol engine (fty_pe_model.h): no data-path command is
// taken yet.
#include "platform/sim/devices/fty/fty_pe_model.h"

namespace sim::dev {

void FtyPeModel::AddDataRegisters() {}

bool FtyPeModel::DataCommand(uint8_t, const std::array<uint64_t, 8>&, Result*) {
    return false;
}

}  // namespace sim::dev
