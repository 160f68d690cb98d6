// The PCI ids of the switch host interface: the switch's physical functions and the virtual
// function they hand out. One table, read by the MAC-type decision, the branding and the tests.
#pragma once

#include <cstdint>

#include "pax/src/paxmactypes.h"

constexpr uint16_t SWQ_DEVID_PF_QSFP = 0x3D40;  // PF on a PEP with QSFP ports
constexpr uint16_t SWQ_DEVID_PF_SFP = 0x3D41;   // PF on a PEP with SFP ports
constexpr uint16_t SWQ_DEVID_PF_BP = 0x3D42;    // PF on a backplane PEP
constexpr uint16_t SWQ_DEVID_VF = 0x3D48;       // the virtual function

constexpr uint32_t SWQ_MAC_TYPE_UNKNOWN = 0;
constexpr uint32_t SWQ_MAC_TYPE_PF = 1;
constexpr uint32_t SWQ_MAC_TYPE_VF = 2;

// The core's MAC types of the family are those of pax/src/paxmactypes.h.

struct SwqDeviceId {
    uint16_t device_id;
    uint32_t mac_type;
};

constexpr SwqDeviceId SWQ_DEVICE_IDS[] = {
    {SWQ_DEVID_PF_QSFP, SWQ_MAC_TYPE_PF},
    {SWQ_DEVID_PF_SFP, SWQ_MAC_TYPE_PF},
    {SWQ_DEVID_PF_BP, SWQ_MAC_TYPE_PF},
    {SWQ_DEVID_VF, SWQ_MAC_TYPE_VF},
};
