// The Plug-and-Play device list of the framework: the present devices with their hardware ids.
//
// The component keeps one device list for its whole life and a list of matching-device records;
// the enumeration of present devices belongs with the Plug-and-Play helpers and is not part of
// this component yet, so the list is always empty and every device look-up finds nothing.
#pragma once

#include "installer/Source/CStr.h"

// One present device with one of its hardware ids.
struct DeviceInstanceRecord {
    CStr hardwareId;
};

class CWin2000DeviceList {
  public:
    CWin2000DeviceList() = default;
    virtual ~CWin2000DeviceList() = default;
    // Enumerates the present devices; there are none to report yet.
    int Enumerate(int presentOnly) { return presentOnly >= 0 ? 1 : 0; }
    int GetCount() const { return 0; }
};
