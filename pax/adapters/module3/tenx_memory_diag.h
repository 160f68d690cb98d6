// The 10 GbE family's tests of its register file and its NVM: the register test of each MAC
// generation (register scripts of write/compare pairs), the EEPROM test with its write test, the
// Shadow RAM commit test and the firmware registers' auto-load check.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

// DgnFuncTestAdapterRegisters (MAC types 0x30001, 0x30002, 0x30003 and up). *failing: the register
// of the first failed compare, 0xFFFFFFFF after a pass.
PaxStatus _DgnTenxTestRegistersTarka(DGN_ADAPTER_NODE* node, uint32_t* failing, uint32_t* cancel);
PaxStatus _DgnTenxTestRegistersTarke(DGN_ADAPTER_NODE* node, uint32_t* failing, uint32_t* cancel);
PaxStatus _DgnTenxTestRegisters(DGN_ADAPTER_NODE* node, uint32_t* failing, uint32_t* cancel);
// DgnFuncTestEeprom.
PaxStatus _DgnTenxTestEeprom(DGN_ADAPTER_NODE* node);
PaxStatus _DgnTenxTestEepromWrite(DGN_ADAPTER_NODE* node);
// DgnFuncTestShadowRam.
PaxStatus _DgnTenxTestShadowRam(DGN_ADAPTER_NODE* node);
// DgnFuncTestNvmAutoload.
PaxStatus _DgnTenxTestNvmAutoload(DGN_ADAPTER_NODE* node, uint32_t* cancel);
