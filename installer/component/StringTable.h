// The component's string table and the ids of its messages.
#pragma once

#include "platform/win/strtable.h"

extern const plat::StringTable kParadorStringTable;

enum : unsigned {
    MSG_VERSION_OLDER = 1,
    MSG_VERSION_SAME = 2,
    MSG_VERSION_NEWER = 3,
    MSG_STATE_DISCOVER_XML = 4,
    MSG_STATE_READ_XML = 5,
    MSG_NO_DISCOVERY_FILE = 6,
    MSG_DISCOVERY_DONE = 7,
    MSG_NO_UPDATE_FILE = 9,
    MSG_XML_ERROR = 10,
    MSG_UPDATE_DONE = 11,
    MSG_VERSION_REPORT_DONE = 12,
    MSG_NXND6_RUNNING = 19,
    MSG_DEPENDENCIES_PASSED = 21,
    MSG_EEPROM_REBOOT = 22,
    MSG_PKGHOST_UNSUPPORTED = 23,
    MSG_DEPENDENCIES_FAILED_W2K3 = 24,
    MSG_DEPENDENCIES_FAILED = 25,
    // Tool-specific messages: base + the tool's index (0 Broadcom NX1 ... 5 FastLinQ).
    MSG_TOOL_DISCOVERY_ERROR = 80,
    MSG_TOOL_UP_TO_DATE = 130,
    MSG_TOOL_INSTALL_ERROR = 140,
    MSG_TOOL_INSTALL_DONE = 150,
    MSG_TOOL_DRIVER_MISSING = 160,
    MSG_TOOL_DRIVER_MISSING_X64 = 180,
};
