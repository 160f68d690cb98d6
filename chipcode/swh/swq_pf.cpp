// The switch host's physical-function operations.
#include "chipcode/swh/swq_pf.h"

#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kEntryMask = 0x10000;

// Function word of a fault block: bit 15 valid, bit 14 the PF, bits 8-13 the VF, bits 0-7 the
// fault's type. Writing the valid bit frees the block for the next fault.
constexpr uint32_t kFaultValid = 0x8000;
constexpr uint32_t kFaultPf = 0x4000;

uint32_t Read(swq_hw* hw, uint32_t reg) {
    return PaxGetMacRegister32(hw->back, reg);
}

void Write(swq_hw* hw, uint32_t reg, uint32_t value) {
    PaxWriteMacRegister32(hw->back, reg, value);
}

}  // namespace

int32_t swq_get_fault_pf(swq_hw* hw, int32_t type, swq_fault* fault) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_get_fault_pf");
    if (type != SWQ_FAULT_BLOCK_PCA && type != SWQ_FAULT_BLOCK_THI && type != SWQ_FAULT_BLOCK_FUM)
        return SWQ_ERR_INVALID_ARGUMENT;
    const uint32_t block = static_cast<uint32_t>(type);
    const uint32_t function = Read(hw, block + 3);
    if ((function & kFaultValid) == 0) return SWQ_ERR_INVALID_ARGUMENT;
    fault->address = static_cast<uint64_t>(Read(hw, block + 1)) << 32 | Read(hw, block);
    fault->detail = Read(hw, block + 2);
    Write(hw, block + 3, kFaultValid);
    fault->func =
        (function & kFaultPf) != 0 ? 0 : static_cast<uint8_t>(1 + ((function >> 8) & 0x3F));
    fault->type = static_cast<uint8_t>(function);
    return SWQ_SUCCESS;
}
