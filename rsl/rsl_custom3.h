// The second inventory XML: a package host's report of the device list, with an SVMInventory
// root before an update and an SVMExecution root after one (when some module was updated or
// its skip reported). Format 3 of RslLogInventory; no export selects it.
//
// Every text of the device or of the status table written into the document is escaped
// (RslXmlEscape).
#pragma once

#include <cstdint>

#include "rsl/rsl_list.h"
#include "rsl/rsl_status.h"

// Writes the document for the device list to the path (empty: standard output); the list of
// devices that could not be initialised is not used. 0, or 4 when the file cannot be created
// or closed or an item has no data (the document then ends after the devices before it). In the
// execution form a device whose family version is all zero takes the configuration version in its
// place, in the record itself.
RSL_STATUS _RslLogInventoryXmlCustom3(const RslList* devices, const RslList* failed,
                                      const char* path);

// RslListFindItem callbacks over device records: 0 when one of the EEPROM, NVM, option-ROM and
// PHY NVM states equals the key (a u32), and 0 when the inventory status is not 0.
int32_t _RslCustom3HasModuleState(const void* key, const void* device);
int32_t _RslCustom3HasInventoryStatus(const void* key, const void* device);

// One status for four module statuses: 0 when all are 0, else 23, 20 or 8 when any is that
// (in that order), else 6.
RSL_STATUS _RslCustom3WorstStatus(RSL_STATUS eeprom, RSL_STATUS nvm, RSL_STATUS orom,
                                  RSL_STATUS phy);
