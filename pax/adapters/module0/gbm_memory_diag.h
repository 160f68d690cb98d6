// The 1 GbE family's tests of its register file and its NVM: the register test (write/read
// patterns below MAC id 60, reset values from 60 on), the EEPROM test with its write test and the
// configuration words of flash-based EEPROMs, and the Shadow RAM commit test of the Sabri parts.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

// Slot 25. *failing: the offset of the first register that failed, 0xFFFFFFFF after a pass.
PaxStatus _DgnGbmTestRegisters(DGN_ADAPTER_NODE* node, uint32_t* failing, uint32_t* cancel);
PaxStatus _DgnGbmTestRegistersAfterReset(DGN_ADAPTER_NODE* node, uint32_t* failing,
                                         uint32_t* cancel);
// Slot 37.
PaxStatus _DgnGbmTestEeprom(DGN_ADAPTER_NODE* node);
PaxStatus _DgnGbmTestEepromWrite(DGN_ADAPTER_NODE* node);
PaxStatus _DgnGbmCheckFlashEepromConfiguration(DGN_ADAPTER_NODE* node);
// Slot 102.
PaxStatus _DgnSabriTestShadowRam(DGN_ADAPTER_NODE* node);
