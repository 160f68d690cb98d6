// The PHY register accesses of the family tests' register programs: by number, or by page (or
// clause-45 device) and number, read-modify-write with the bits kept and the bits set. Statuses
// are those of the last access.
#pragma once

#include <cstdint>

#include "pax/src/paxslots.h"

namespace dgnphy {

inline uint16_t Read(PaxAdapterHandle h, uint32_t reg) {
    uint16_t value = 0;
    PaxReadPhyRegister16(h, reg, &value);
    return value;
}
inline PaxStatus Write(PaxAdapterHandle h, uint32_t reg, uint16_t value) {
    return PaxWritePhyRegister16(h, reg, value);
}
inline PaxStatus Update(PaxAdapterHandle h, uint32_t reg, uint16_t keep, uint16_t set) {
    return Write(h, reg, static_cast<uint16_t>((Read(h, reg) & keep) | set));
}
inline uint16_t ReadPaged(PaxAdapterHandle h, uint32_t page, uint32_t reg) {
    uint16_t value = 0;
    PaxReadPhyRegister16Ex(h, page, reg, &value);
    return value;
}
inline PaxStatus WritePaged(PaxAdapterHandle h, uint32_t page, uint32_t reg, uint16_t value) {
    return PaxWritePhyRegister16Ex(h, page, reg, value);
}
inline PaxStatus UpdatePaged(PaxAdapterHandle h, uint32_t page, uint32_t reg, uint16_t keep,
                             uint16_t set) {
    return WritePaged(h, page, reg, static_cast<uint16_t>((ReadPaged(h, page, reg) & keep) | set));
}

}  // namespace dgnphy
