// Register access of the switch host's chip code: every access goes through the core's register
// functions on the adapter that owns the record, by register index (the module's register
// access turns an index into its byte offset).
#pragma once

#include <cstdint>

#include "chipcode/swq/swq_type.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxslots.h"

namespace swqio {

inline uint32_t Read(swq_hw* hw, uint32_t reg) {
    return PaxGetMacRegister32(hw->back, reg);
}

inline void Write(swq_hw* hw, uint32_t reg, uint32_t value) {
    PaxWriteMacRegister32(hw->back, reg, value);
}

}  // namespace swqio
