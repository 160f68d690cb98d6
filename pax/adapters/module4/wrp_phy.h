// The iWARP family's PHY: identification from the EEPROM, register access through the adapter's
// MDIO control register (clause 22 and clause 45 frames), the PHY firmware and its heartbeat,
// the per-type reset, and the link, capability, link-change and loopback slots.
#pragma once

#include <cstdint>

#include "pax/src/pax.h"

// Internal registers of the MDIO path: the control register (reached through port 0's pair) and
// the completion status, acknowledged by writing 1.
constexpr uint32_t PAX_WRP_MDIO_STATUS = 0x21F0;
constexpr uint32_t PAX_WRP_MDIO_POLLS = 1000;
constexpr uint32_t PAX_WRP_CLAUSE22_WAIT_MS = 3;
// Clause-45 PHY registers the family reads (device << 16 | register).
constexpr uint32_t PAX_WRP_PHY_HEARTBEAT = 0xD7EE;        // device 3
constexpr uint32_t PAX_WRP_PHY_FIRMWARE_STATUS = 0xD7FD;  // device 3
constexpr uint32_t PAX_WRP_PHY_LINK = 0x0021;             // device 3, bit 15
constexpr uint32_t PAX_WRP_PHY_SPEED = 0x0030;            // device 7
constexpr uint32_t PAX_WRP_PHY_LOOPBACK = 0xC000;         // device 4, bit 14
constexpr uint16_t PAX_WRP_PHY_FIRMWARE_RUNNING = 0x70;
constexpr uint16_t PAX_WRP_PHY_FIRMWARE_READY = 0x30;
// The PHY types of the EEPROM (values above 10 count as 10).
constexpr uint32_t PAX_WRP_PHY_TYPE_MAX = 10;

PaxStatus _PaxWrpIdentifyPhy(PaxAdapterHandle handle);
PaxStatus _PaxWrpReadPhyRegisterClause22(PaxAdapterHandle handle, uint32_t reg, uint16_t* value);
PaxStatus _PaxWrpWritePhyRegisterClause22(PaxAdapterHandle handle, uint32_t reg, uint16_t value);
PaxStatus _PaxWrpReadPhyRegisterClause45(PaxAdapterHandle handle, uint32_t page, uint32_t reg,
                                         uint16_t* value);
PaxStatus _PaxWrpWritePhyRegisterClause45(PaxAdapterHandle handle, uint32_t page, uint32_t reg,
                                          uint16_t value);
PaxStatus _PaxWrpCheckPhyInterruptStatus(PaxAdapterHandle handle);

PaxStatus _PaxWrpReadPhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t* value);
PaxStatus _PaxWrpWritePhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t value);
PaxStatus _PaxWrpReadPhyRegister16Ex(PaxAdapterHandle handle, uint32_t page, uint32_t reg,
                                     uint16_t* value);
PaxStatus _PaxWrpWritePhyRegister16Ex(PaxAdapterHandle handle, uint32_t page, uint32_t reg,
                                      uint16_t value);
uint32_t _PaxWrpGetPhyAddress(PaxAdapterHandle handle);
PaxStatus _PaxWrpGetPhyId(PaxAdapterHandle handle, uint32_t* phyId);

PaxStatus _PaxWrpInitializePhy(PaxAdapterHandle handle);
PaxStatus _PaxWrpResetPhy(PaxAdapterHandle handle);
bool _PaxWrpCheckPhyFwHeartbeat(PaxAdapterHandle handle);
PaxStatus _PaxWrp10gbPhyFw(PaxAdapterHandle handle);
PaxStatus _PaxWrp1gbPhyFw(PaxAdapterHandle handle);
PaxStatus _PaxWrpResetPhyClause22(PaxAdapterHandle handle);
PaxStatus _PaxWrpSetPhyAutoneg(PaxAdapterHandle handle, uint32_t flag);

PaxStatus PaxWrpResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings,
                          PaxLinkState* linkState);
PaxStatus _PaxWrpGetLinkState(PaxAdapterHandle handle, PaxLinkState* linkState);
PaxStatus _PaxWrpGetLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings);
PaxStatus _PaxWrpGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* capabilities);
uint32_t _PaxWrpHasLinkChanged(PaxAdapterHandle handle);
PaxStatus _PaxWrpSetLoopbackMode(PaxAdapterHandle handle, PaxLinkSettings* settings);
PaxStatus _PaxWrpGetLoopbackMode(PaxAdapterHandle handle, uint32_t* mode);
uint32_t _PaxWrpGetMediaType(PaxAdapterHandle handle);
