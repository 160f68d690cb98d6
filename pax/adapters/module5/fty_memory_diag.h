// The 40 GbE family's tests of its NVM and register file: the EEPROM test, the register test with
// its three parts (the mapped registers, the same registers through the admin queue's debug
// commands, the PHY registers), the Shadow RAM commit test and the check of the NVM auto-load
// structures after a reset, and the admin queue's loopback test.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// Slot 37.
PaxStatus _DgnFtyTestEeprom(DGN_ADAPTER_NODE* node);
// Slot 25. *failing: 0xFFFFFFFF after a pass.
PaxStatus _DgnFtyTestAdapterRegisters(DGN_ADAPTER_NODE* node, uint32_t* failing, uint32_t* cancel);
// A cancel word that reads 1 ends it at the next register.
PaxStatus _DgnFtyTestRegistersViaAq(DGN_ADAPTER_NODE* node, const uint32_t* cancel = nullptr);
PaxStatus _DgnFtyTestPhyRegisters(DGN_ADAPTER_NODE* node, uint32_t* cancel);
// Slot 102.
PaxStatus _DgnFtyTestShadowRam(DGN_ADAPTER_NODE* node);
// A global reset, then the check that the registers hold what the reset's auto-load module says.
PaxStatus _DgnFtyTestResetAndCheckNvmAutoLoad(DGN_ADAPTER_NODE* node);
// Reset types 5 (global, module pointer word 0x3B) and 6 (core, 0x3C); 1 for any other type.
PaxStatus _DgnFtyVerifyNvmAutoLoad(PaxAdapterHandle handle, uint32_t type);
PaxStatus _DgnFtyVerifyNvmAutoLoadModule(PaxAdapterHandle handle, uint16_t pointer);
// The admin queue on rings of two: the firmware versions, then two phases of loopback commands
// (two, then four), each of which must come back as its own event.
PaxStatus _DgnFtyTestAdminQueue(DGN_ADAPTER_NODE* node);
