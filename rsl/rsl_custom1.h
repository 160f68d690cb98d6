// The discovery XML: written by the discovery pass (one device element per adapter with one
// fw_item per module that has an image in the package) and read back by the update with a
// discovery file as a second configuration.
//
// Every text written into an attribute is escaped (RslXmlEscape), so that names and paths of
// any spelling give a well-formed document, and the reader takes the escapes back.
#pragma once

#include <cstdint>

#include "rsl/rsl_list.h"
#include "rsl/rsl_status.h"

struct RSL_DEVICE;

// Writes the document for the device list to the path (empty: standard output). 4 when the
// file cannot be created or closed; otherwise the status of the component-package version
// look-up (0, or 104 when the current directory holds no component package file).
RSL_STATUS _RslLogInventoryXmlCustom1(const RslList* devices, const char* path);

// Reads a discovery file into owned RSL_CONFIG_DEVICE records appended to `output` in document
// order. 0, 2 (an invalid action), 4 (file, version or structure failure) or 131 (list
// failure).
RSL_STATUS _RslReadConfigFileCustom1(const char* path, RslList* output);

// The planned action of a module ("EPROM", "NVM", "ROM" or "PHY") from its update state and
// versions: "upgrade", "downgrade", "rewrite" or "skip". The message (when asked for) is
// "Invalid image version(s)" for a skip and empty otherwise. 0, or 4 for another module name
// or no output.
RSL_STATUS _RslGetFwItemAction(const RSL_DEVICE* device, const char* module, const char** action,
                               const char** message);

// "KORVASH_<speed class>_NIC" of the device's MAC type.
void _RslGetNicType(const RSL_DEVICE* device, char* buffer, uint32_t capacity);
