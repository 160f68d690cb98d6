// Requests that the adapter library defines but that no operation of it issues (operating-system
// services 27, 40, 41 and 42, PCI configuration request 6). The driver knows their layouts and
// takes them with either length, as every other request, and refuses any other length; it keeps
// no service behind them: the OS requests answer 0 in their value fields, PCI request 6 answers
// the status "Not Implemented".
#pragma once

#include <cstdint>

namespace pdrv::detail {

// False for a function id that is none of them, or a length that does not fit its layout.
bool UnissuedOsRequest(uint8_t* block, uint32_t length);
bool UnissuedPciRequest(uint8_t* block, uint32_t length);

}  // namespace pdrv::detail
