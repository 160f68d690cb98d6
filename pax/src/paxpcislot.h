// The PCI Express hot-plug slot of an adapter: the bridge above it and its PCI Express register
// block, card presence, hot-plug capability and physical slot number, the power indicator, slot
// power off and on with the configuration spaces saved before and written back after, and the
// Max_Payload_Size alignment of an adapter and its bridge.
//
// Writes to the slot go to the slot control register alone: the status registers next to it
// are write-1-to-clear, and writing them back as read would clear events that nobody handled.
// The process-wide store of saved configuration spaces and the list of saved locations are not
// locked; slot power-off and power-on must not run concurrently.
#pragma once

#include <cstdint>

#include "pax/src/paxpci.h"
#include "pax/src/paxtypes.h"

#pragma pack(push, 1)
// The first 28 bytes of a PCI Express capability.
struct PaxPciExpCapBlock {
    uint8_t CapabilityId;
    uint8_t NextPointer;
    uint16_t Capabilities;
    uint32_t DeviceCapabilities;
    uint16_t DeviceControl;
    uint16_t DeviceStatus;
    uint32_t LinkCapabilities;
    uint16_t LinkControl;
    uint16_t LinkStatus;
    uint32_t SlotCapabilities;
    uint16_t SlotControl;
    uint16_t SlotStatus;
};
#pragma pack(pop)
static_assert(sizeof(PaxPciExpCapBlock) == 28);

constexpr uint32_t PAX_PCIE_SLOT_CONTROL_OFFSET = 0x18;

// Slot capabilities.
constexpr uint32_t PAX_SLOT_CAP_POWER_CONTROLLER = 1u << 1;
constexpr uint32_t PAX_SLOT_CAP_POWER_INDICATOR = 1u << 4;
constexpr uint32_t PAX_SLOT_CAP_HOT_PLUG = 1u << 6;
constexpr uint32_t PAX_SLOT_CAP_SLOT_NUMBER_SHIFT = 19;
// Slot control.
constexpr uint16_t PAX_SLOT_CTL_HOT_PLUG_INTERRUPT = 1u << 5;
constexpr uint16_t PAX_SLOT_CTL_POWER_INDICATOR = 3u << 8;
constexpr uint16_t PAX_SLOT_CTL_POWER_INDICATOR_BLINK = 2u << 8;
constexpr uint16_t PAX_SLOT_CTL_POWER_INDICATOR_OFF = 3u << 8;
constexpr uint16_t PAX_SLOT_CTL_POWER_OFF = 1u << 10;
// Slot status.
constexpr uint16_t PAX_SLOT_STATUS_PRESENCE = 1u << 6;

constexpr uint32_t PAX_CONFIG_STORE_ENTRIES = 32;
constexpr uint32_t PAX_SLOT_LOCATION_LIST_SIZE = 32;

// Waits of the slot operations, in milliseconds.
constexpr uint32_t PAX_SLOT_BLINK_MS = 10000;
constexpr uint32_t PAX_SLOT_HOT_PLUG_SETUP_MS = 500;
constexpr uint32_t PAX_SLOT_POWER_OFF_MS = 200;
constexpr uint32_t PAX_SLOT_POWER_ON_MS = 1000;
constexpr uint32_t PAX_SLOT_RESTORE_MS = 1000;

// The bridge (bus from the device's down to 0) whose secondary bus is the device's: its bus,
// device and function into *bridgeWord (the other bits kept). PAX_NOT_VALID_PCI_SLOT when none.
PaxStatus PaxFindVirtualBridgeAssociatedWithTheSlot(const PaxDeviceLocation* location,
                                                    uint32_t* bridgeWord);
// The register block of that bridge; unless skipCheck, the device must be PCI Express itself.
// bridgeWord and capabilityOffset may be null.
PaxStatus PaxGetPciExpCapRegSetOfVBridge(const PaxDeviceLocation* location, uint8_t skipCheck,
                                         PaxPciExpCapBlock* block, uint32_t* bridgeWord,
                                         uint32_t* capabilityOffset);
bool PaxIsCardPresent(const PaxDeviceLocation* location);
// Climbs the bridges above the device until one has a hot-plug capable slot; *bridge (may be
// null) holds the bridge tested last.
bool PaxIsHotplugCapable(const PaxDeviceLocation* location, PaxDeviceLocation* bridge);
// 0xFFFFFFFF when the slot's registers cannot be read.
uint32_t PaxGetPhysicalSlotNumber(const PaxDeviceLocation* location);
// Blinks the slot's power indicator for 10 s, then switches it off. PAX_NOT_IMPLEMENTED when the
// slot has no power indicator.
PaxStatus PaxFlashSlotLeds(const PaxDeviceLocation* location);
// Switches the power of the adapter's hot-plug slot off; with store, the configuration spaces of
// the adapter and of each bridge climbed are saved first (and their locations recorded).
PaxStatus PaxPowerOffSlot(PaxDeviceLocation location, uint8_t store);
// Switches it on again; with restore, the recorded locations are written back, the last
// recorded (the highest bridge) first.
PaxStatus PaxPowerOnSlot(PaxDeviceLocation location, uint8_t restore);
// Clears the hot-plug interrupt enable of a bridge's slot.
PaxStatus PaxInitHotPlug(PaxDeviceLocation bridge);
// Gives the adapter and its bridge the smaller of their Max_Payload_Size settings.
// PAX_PCI_CAPABILITY_NOT_FOUND when either is not PCI Express.
PaxStatus PaxAlignPciExMaxPayload(const PaxDeviceLocation* location);

// The bridge of the operating system's device list whose secondary bus is the location's bus.
PaxStatus _PaxFindUpstreamPciExBridge(const PaxDeviceLocation* location, PaxDeviceLocation* bridge);
// Climbs to the first bridge with a hot-plug capable slot: its record, register block and
// capability offset; with store, saves and records each level climbed.
// PAX_PCI_CAPABILITY_NOT_FOUND (and the location list emptied) when there is none.
PaxStatus _PaxFindHotPlugSlotBridge(const PaxDeviceLocation* location, PaxDeviceLocation* bridge,
                                    PaxPciExpCapBlock* block, uint32_t* capabilityOffset,
                                    uint8_t store);
bool _PaxIsMultiFunctionDevice(PaxDeviceLocation location);
// Saves the location's configuration space (every present function of a multi-function device).
PaxStatus _PaxStoreConfigSpace(PaxDeviceLocation location);
// The store entry of a function (matched by bus, device and function), else the first free one
// (*newEntry 1); -1 when neither exists (*newEntry untouched).
int32_t PaxFindStorageForConfigSpace(PaxDeviceLocation location, uint8_t* newEntry);
// Writes the saved configuration space back (and those of the device's other functions).
// PAX_INVALID_ADAPTER_HANDLE, writing nothing, when the location was never saved.
PaxStatus _PaxRestoreConfigSpace(PaxDeviceLocation location);

// Empties the store and the location list (library start-up).
void _PaxClearPciExpConfigStore();
// The number of recorded locations (tests).
uint32_t _PaxGetSlotLocationCount();
