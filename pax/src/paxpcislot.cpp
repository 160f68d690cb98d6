// PCI Express slot control and the store of saved configuration spaces.
#include "pax/src/paxpcislot.h"

#include <cstring>

#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"

namespace {

// Locates the bridge above an adapter, drives the slot control register in that bridge's PCI
// Express capability, and keeps copies of configuration spaces so that they outlast a slot power
// cycle. Power-off climbs bridge by bridge to a hot-plug slot and, on request, saves each level
// below that slot into a fixed table and pushes its location on a list. Power-on finds the same
// slot without saving, then pops the list and writes the images back. Table and list are
// process-wide state, so a restore depends on an earlier power-off that stored. Presence, slot
// number, indicator and payload queries use the bridge lookups but not the table.
constexpr uint32_t kLog = PAX_DEBUG_BUS_SCAN;
constexpr uint32_t kPciExpressCapability = PAX_PCI_CAPABILITY_PCI_EXPRESS;

// One saved function. The entry has no flag of its own: the first dword of Image, the vendor and
// device id, tells whether it is taken, and Location is the key it is found by.
struct ConfigStoreEntry {
    PaxDeviceLocation Location;
    uint8_t Image[PAX_PCIE_CONFIG_SIZE];
};

// Shared by save and restore. Each function takes its own entry, so a device with eight functions
// uses 8 of the 32.
ConfigStoreEntry g_configStore[PAX_CONFIG_STORE_ENTRIES];

// Used as a stack: the climb appends from the adapter upward and the restore takes from the end,
// so the top is the level nearest the hot-plug slot.
struct SlotLocationList {
    PaxDeviceLocation Locations[PAX_SLOT_LOCATION_LIST_SIZE];
    uint32_t Count;
};

SlotLocationList g_slotLocations;

// A zero first dword means free, which is why zeroing the table empties it. The memcpy reads the
// dword out of a byte array without alignment or aliasing trouble.
bool InUse(const ConfigStoreEntry& entry) {
    uint32_t first = 0;
    std::memcpy(&first, entry.Image, sizeof first);
    return first != 0;
}

// Compares bus, device and function only; the rest of the word, segment included, does not take
// part in the match.
bool SameFunction(uint32_t a, uint32_t b) {
    return PaxLocationBus(a) == PaxLocationBus(b) && PaxLocationDevice(a) == PaxLocationDevice(b) &&
           PaxLocationFunction(a) == PaxLocationFunction(b);
}

// A location record that holds only a word.
PaxDeviceLocation Bare(uint32_t word) {
    PaxDeviceLocation location;
    std::memset(&location, 0, sizeof location);
    location.LocationWord = word;
    return location;
}

// Builds the location of a sibling function: the word keeps its segment, bus and device, and every
// other field of the record is zero rather than copied.
PaxDeviceLocation OtherFunction(const PaxDeviceLocation& location, uint32_t function) {
    uint32_t word = location.LocationWord;
    return Bare(PaxSetLocationWord(word, PaxLocationSegment(word), PaxLocationBus(word),
                                   PaxLocationDevice(word), function));
}

void Record(const PaxDeviceLocation& location) {
    // A deeper climb than the list holds is not recorded; its level is then not restored.
    if (g_slotLocations.Count >= PAX_SLOT_LOCATION_LIST_SIZE) return;
    g_slotLocations.Locations[g_slotLocations.Count++] = location;
}

// Reads the 28 bytes from the capability's start, which reach just past the slot status, so one
// read yields the slot capabilities, control and status together.
PaxStatus ReadBlock(const PaxDeviceLocation& bridge, uint32_t capability,
                    PaxPciExpCapBlock* block) {
    return _PaxReadPciExConfigRange(bridge, capability, sizeof *block, block);
}

// Writes the slot control register of a bridge's block and nothing else of it: one dword access
// with the slot status half 0. Every status bit is read-only or write-1-to-clear, so the events
// the slot reports survive (writing them back as read would clear them).
PaxStatus WriteSlotControl(const PaxDeviceLocation& bridge, uint32_t capability,
                           const PaxPciExpCapBlock& block) {
    // Widening the 16-bit control value leaves the upper half, the slot status, at 0. With the
    // capability at 0x60 and a control value of 0x07C0, this writes 0x000007C0 at 0x78.
    uint32_t dword = block.SlotControl;
    return _PaxWritePciExConfigRange(bridge, capability + PAX_PCIE_SLOT_CONTROL_OFFSET,
                                     sizeof dword, &dword);
}

// Takes the caller's status so far and hands it back unchanged when the table has no room;
// otherwise the result of the read replaces it. A function saved before gets its old entry again,
// so repeated saves overwrite instead of filling the table.
PaxStatus SaveFunction(const PaxDeviceLocation& location, PaxStatus status) {
    int32_t index = PaxFindStorageForConfigSpace(location, nullptr);
    PaxPrintDebugMessage(kLog, "Index returned from PaxFindStorageForConfigSpace %d\n",
                         static_cast<int>(index));
    if (index < 0) return status;
    ConfigStoreEntry& entry = g_configStore[index];
    PaxStatus read = _PaxReadPciExConfigSpace(location, reinterpret_cast<uint32_t*>(entry.Image),
                                              PAX_PCIE_CONFIG_DWORDS);
    entry.Location = location;
    PaxPrintDebugMessage(kLog, "Status returned from paxgetPciExdevInfo %d\n",
                         static_cast<int>(read));
    return read;
}

// Writes the whole image from offset 0 in one call. The target is passed separately from the
// entry, whose own Location is not used here.
PaxStatus WriteBack(const ConfigStoreEntry& entry, const PaxDeviceLocation& location) {
    PaxPrintDebugMessage(kLog, "about to write vendor id %x%x, device id %x%x\n", entry.Image[0],
                         entry.Image[1], entry.Image[2], entry.Image[3]);
    return _PaxWritePciExConfigRange(location, 0, PAX_PCIE_CONFIG_SIZE, entry.Image);
}

// The matching entry of a location, or -1.
int32_t SavedEntry(const PaxDeviceLocation& location) {
    // Starts as 1 because the lookup leaves it untouched when the table is full and nothing
    // matches. Only a real match sets it to 0, so a free entry offered for a new save is not
    // mistaken for saved data.
    uint8_t fresh = 1;
    int32_t index = PaxFindStorageForConfigSpace(location, &fresh);
    return fresh == 0 ? index : -1;
}

}  // namespace

// Zeroing is enough to reset both: a zero first dword marks an entry free and a zero Count marks
// the list empty. Images saved earlier are lost, so a restore after this finds nothing.
void _PaxClearPciExpConfigStore() {
    std::memset(g_configStore, 0, sizeof g_configStore);
    std::memset(&g_slotLocations, 0, sizeof g_slotLocations);
}

uint32_t _PaxGetSlotLocationCount() {
    return g_slotLocations.Count;
}

// Probes configuration space directly instead of using the system's device list: up to 32 devices
// of 8 functions on each bus, from the device's own bus down to 0. The first type 1 header whose
// secondary bus equals the device's bus wins.
PaxStatus PaxFindVirtualBridgeAssociatedWithTheSlot(const PaxDeviceLocation* location,
                                                    uint32_t* bridgeWord) {
    PaxPrintDebugMessage(kLog, " FUNC: PaxFindVirtualBridgeAssociatedWithTheSlot \n");
    if (location == nullptr || bridgeWord == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t bus = PaxLocationBus(location->LocationWord);
    // The counter is signed so that the step below bus 0 gives -1 and ends the loop; an unsigned
    // one would wrap and never end.
    for (int32_t b = static_cast<int32_t>(bus); b >= 0; --b) {
        for (uint32_t d = 0; d < 32; ++d) {
            for (uint32_t f = 0; f < 8; ++f) {
                PaxDeviceLocation bridge = Bare(PaxMakeLocationWord(0, b, d, f));
                // Zeroed for each candidate, so a read that delivers nothing leaves header type 0
                // and the candidate is passed over below.
                uint32_t header[16] = {};
                _PaxReadPciExConfigSpace(bridge, header, 16);
                // An id of all ones is what a read of an absent function returns.
                if ((header[0] & 0xFFFF) == 0xFFFF || (header[0] >> 16) == 0xFFFF) continue;
                // Dword 3 holds the header type in bits 16 to 23, dword 6 the secondary bus in
                // bits 8 to 15. A dword 6 of 0x00050302 means primary bus 2, secondary 3,
                // subordinate 5, so it matches a device on bus 3. The 0x0F mask below drops the
                // multi-function bit, so a type of 0x81 still counts as a bridge.
                uint32_t headerType = (header[3] >> 16) & 0xFF;
                uint32_t secondary = (header[6] >> 8) & 0xFF;
                if ((headerType & 0x0F) != 1 || secondary != bus) continue;
                PaxPrintDebugMessage(kLog, "The Viryual Bridge  Bus %x, Dev %x and Function %x\n",
                                     static_cast<unsigned>(b), d, f);
                // The caller's word is both input and output: its segment is carried over, and
                // bus, device and function are replaced by those of the bridge.
                uint32_t word = *bridgeWord;
                *bridgeWord = PaxSetLocationWord(word, PaxLocationSegment(word),
                                                 static_cast<uint32_t>(b), d, f);
                return PAX_SUCCESS;
            }
        }
    }
    return PAX_NOT_VALID_PCI_SLOT;
}

// Works in three steps: check the device's own capability unless told to skip it, find the bridge
// by probing, then find and read the bridge's capability block. The first failing step's status is
// returned.
PaxStatus PaxGetPciExpCapRegSetOfVBridge(const PaxDeviceLocation* location, uint8_t skipCheck,
                                         PaxPciExpCapBlock* block, uint32_t* bridgeWord,
                                         uint32_t* capabilityOffset) {
    PaxPrintDebugMessage(kLog, " FUNC: PaxGetPciExpCapRegSetOfVBridge \n");
    if (location == nullptr || block == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t word = location->LocationWord;
    PaxStatus status = PAX_SUCCESS;
    if (skipCheck == 0) {
        uint32_t own = 0;
        status = _PaxFindPciExCapability(location, kPciExpressCapability, &own);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kLog, "Adapter at %d.%d.%d not PCI Express Capable\n",
                                 static_cast<int>(PaxLocationBus(word)),
                                 static_cast<int>(PaxLocationDevice(word)),
                                 static_cast<int>(PaxLocationFunction(word)));
            return status;
        }
    }
    // Seeded with the device's word because the lookup replaces only bus, device and function in
    // it.
    uint32_t bridgeAt = word;
    status = PaxFindVirtualBridgeAssociatedWithTheSlot(location, &bridgeAt);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kLog, "Could not find Virtual Bridge associated with slot\n");
        return status;
    }
    // Set before the capability lookup, so the caller learns the bridge even if a later step
    // fails.
    if (bridgeWord != nullptr) *bridgeWord = bridgeAt;
    PaxDeviceLocation bridge = Bare(bridgeAt);
    uint32_t capability = 0;
    status = _PaxFindPciExCapability(&bridge, kPciExpressCapability, &capability);
    if (status != PAX_SUCCESS) return status;
    status = ReadBlock(bridge, capability, block);
    if (capabilityOffset != nullptr) *capabilityOffset = capability;
    return status;
}

// Presence comes from the slot status of the bridge, but the adapter must first show its own PCI
// Express capability. Any failure on the way counts as no card.
bool PaxIsCardPresent(const PaxDeviceLocation* location) {
    PaxPrintDebugMessage(kLog, " FUNC: PaxIsCardPresent \n");
    if (location == nullptr) return false;
    PaxPciExpCapBlock block{};
    if (PaxGetPciExpCapRegSetOfVBridge(location, 0, &block, nullptr, nullptr) != PAX_SUCCESS)
        return false;
    return (block.SlotStatus & PAX_SLOT_STATUS_PRESENCE) != 0;
}

uint32_t PaxGetPhysicalSlotNumber(const PaxDeviceLocation* location) {
    PaxPrintDebugMessage(kLog, " FUNC: PaxGetPhysicalSlotNumber \n");
    PaxPciExpCapBlock block{};
    if (PaxGetPciExpCapRegSetOfVBridge(location, 0, &block, nullptr, nullptr) != PAX_SUCCESS)
        return 0xFFFFFFFFu;
    // The slot number is the top 13 bits, so 0x00280040 gives 5. The largest possible value is
    // 0x1FFF, which keeps it apart from the failure value.
    return block.SlotCapabilities >> PAX_SLOT_CAP_SLOT_NUMBER_SHIFT;
}

// Each round finds the next bridge in the system's device list, then reads the slot block above
// the current level. A level whose block cannot be read does not end the climb.
bool PaxIsHotplugCapable(const PaxDeviceLocation* location, PaxDeviceLocation* bridge) {
    PaxPrintDebugMessage(kLog, " FUNC: PaxIsHotplugCapable \n");
    if (location == nullptr) return false;
    PaxDeviceLocation current = *location;
    // Bus 0 has no bridge above it, so the climb ends there. For a device already on bus 0 the
    // loop does not run and *bridge stays as it was.
    while (PaxLocationBus(current.LocationWord) != 0) {
        PaxDeviceLocation upstream{};
        if (_PaxFindUpstreamPciExBridge(&current, &upstream) != PAX_SUCCESS) break;
        if (bridge != nullptr) *bridge = upstream;
        PaxPciExpCapBlock block{};
        if (PaxGetPciExpCapRegSetOfVBridge(&current, 0, &block, nullptr, nullptr) == PAX_SUCCESS &&
            (block.SlotCapabilities & PAX_SLOT_CAP_HOT_PLUG) != 0)
            return true;
        current = upstream;
    }
    return false;
}

// Blocks the calling thread for the whole blink time. The indicator ends in the off state,
// whatever it showed before.
PaxStatus PaxFlashSlotLeds(const PaxDeviceLocation* location) {
    PaxPrintDebugMessage(kLog, " FUNC: PaxFlashSlotLeds \n");
    PaxPciExpCapBlock block{};
    // Only guards the dereference; a null location is rejected by the call below.
    uint32_t bridgeWord = location != nullptr ? location->LocationWord : 0;
    uint32_t capability = 0;
    PaxStatus status =
        PaxGetPciExpCapRegSetOfVBridge(location, 0, &block, &bridgeWord, &capability);
    if (status != PAX_SUCCESS) return status;
    if ((block.SlotCapabilities & PAX_SLOT_CAP_POWER_INDICATOR) == 0) return PAX_NOT_IMPLEMENTED;
    PaxDeviceLocation bridge = Bare(bridgeWord);
    // The indicator is a two-bit field, so it is cleared before the new state is set; a plain OR
    // of blink (2) onto on (1) would give off (3). A control value of 0x01C0 becomes 0x02C0 here
    // and 0x03C0 at the end.
    block.SlotControl = static_cast<uint16_t>((block.SlotControl & ~PAX_SLOT_CTL_POWER_INDICATOR) |
                                              PAX_SLOT_CTL_POWER_INDICATOR_BLINK);
    WriteSlotControl(bridge, capability, block);
    PaxSleepMilliseconds(PAX_SLOT_BLINK_MS);
    block.SlotControl = static_cast<uint16_t>((block.SlotControl & ~PAX_SLOT_CTL_POWER_INDICATOR) |
                                              PAX_SLOT_CTL_POWER_INDICATOR_OFF);
    WriteSlotControl(bridge, capability, block);
    return PAX_SUCCESS;
}

// Reads the block, clears one bit and writes the control register back, so the other control
// settings survive. The wait afterwards gives the slot time to take the command before the caller
// sends another.
PaxStatus PaxInitHotPlug(PaxDeviceLocation bridge) {
    PaxPrintDebugMessage(kLog, " FUNC: PaxInitHotPlug \n");
    uint32_t capability = 0;
    PaxStatus status = _PaxFindPciExCapability(&bridge, kPciExpressCapability, &capability);
    if (status != PAX_SUCCESS) return status;
    PaxPciExpCapBlock block{};
    status = ReadBlock(bridge, capability, &block);
    if (status != PAX_SUCCESS) return status;
    block.SlotControl = static_cast<uint16_t>(block.SlotControl & ~PAX_SLOT_CTL_HOT_PLUG_INTERRUPT);
    WriteSlotControl(bridge, capability, block);
    PaxSleepMilliseconds(PAX_SLOT_HOT_PLUG_SETUP_MS);
    return PAX_SUCCESS;
}

// Takes a fresh device list on every call and returns the first entry that has a PCI Express
// capability, is of the bridge class, and has the location's bus as its secondary bus.
// PAX_INVALID_PCI_SLOT stands for an empty list, a failed scan and no match alike; the climbing
// code reads it as the top of the hierarchy.
PaxStatus _PaxFindUpstreamPciExBridge(const PaxDeviceLocation* location,
                                      PaxDeviceLocation* bridge) {
    if (location == nullptr || bridge == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t count = PaxGetDeviceCount();
    if (count == 0) return PAX_INVALID_PCI_SLOT;
    // Owned by this function and freed at the single exit below, which is why the loop ends with
    // break instead of returning.
    auto* devices = static_cast<PaxDeviceLocation*>(PaxAllocateMemory(
        count * static_cast<uint32_t>(sizeof(PaxDeviceLocation)), __FILE__, __LINE__));
    if (devices == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    PaxStatus result = PAX_INVALID_PCI_SLOT;
    if (PaxScanForDevices(devices, &count) == PAX_SUCCESS) {
        uint32_t bus = PaxLocationBus(location->LocationWord);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t header[PAX_PCI_CONFIG_DWORDS] = {};
            // A device whose header cannot be read is passed over, so it does not hide a matching
            // bridge later in the list.
            if (PaxReadPciConfigHeader(devices[i], header, PAX_PCI_CONFIG_DWORDS) != PAX_SUCCESS)
                continue;
            uint32_t offset = 0;
            // The top byte of dword 2 is the base class, and 0x06 is the bridge class. It must
            // hold before dword 6 is read as bus numbers, since other header types keep something
            // else there.
            if (_PaxFindPciExCapability(&devices[i], kPciExpressCapability, &offset) !=
                    PAX_SUCCESS ||
                (header[2] >> 24) != 0x06)
                continue;
            uint32_t word = devices[i].LocationWord;
            PaxPrintDebugMessage(kLog, "%d.%d.%d has PCI Express Capability\n",
                                 static_cast<int>(PaxLocationBus(word)),
                                 static_cast<int>(PaxLocationDevice(word)),
                                 static_cast<int>(PaxLocationFunction(word)));
            if (((header[6] >> 8) & 0xFF) == bus) {
                *bridge = devices[i];
                result = PAX_SUCCESS;
                break;
            }
        }
    }
    PaxFreeAllocatedMemory(devices, __FILE__, __LINE__);
    return result;
}

// The output parameters bridge and capabilityOffset are set only on success, while block is
// overwritten at every level read. For an adapter below bridge A, with A below hot-plug bridge B,
// a storing climb records the adapter, then A, and returns B. B itself is not saved, because it
// sits above the slot being switched.
PaxStatus _PaxFindHotPlugSlotBridge(const PaxDeviceLocation* location, PaxDeviceLocation* bridge,
                                    PaxPciExpCapBlock* block, uint32_t* capabilityOffset,
                                    uint8_t store) {
    if (location == nullptr || bridge == nullptr || block == nullptr || capabilityOffset == nullptr)
        return PAX_INVALID_PARAMETER;
    PaxDeviceLocation current = *location;
    PaxStatus status = PAX_SUCCESS;
    for (;;) {
        PaxDeviceLocation upstream{};
        status = _PaxFindUpstreamPciExBridge(&current, &upstream);
        if (status != PAX_SUCCESS) break;
        // Saved only once a bridge above is known, and before that bridge is examined, so the
        // level directly below the hot-plug slot is included.
        if (store == 1) {
            _PaxStoreConfigSpace(current);
            Record(current);
        }
        uint32_t capability = 0;
        if (_PaxFindPciExCapability(&upstream, kPciExpressCapability, &capability) != PAX_SUCCESS) {
            current = upstream;
            continue;
        }
        status = ReadBlock(upstream, capability, block);
        if (status != PAX_SUCCESS) break;
        if ((block->SlotCapabilities & PAX_SLOT_CAP_HOT_PLUG) != 0) {
            *bridge = upstream;
            *capabilityOffset = capability;
            return PAX_SUCCESS;
        }
        current = upstream;
    }
    // A failed climb empties the whole list, with or without store, so entries of an earlier climb
    // go too. The images stay in the table.
    g_slotLocations.Count = 0;
    // Climbing past the last bridge means that no slot above the device is hot-plug capable.
    if (status == PAX_SUCCESS || status == PAX_INVALID_PCI_SLOT)
        return PAX_PCI_CAPABILITY_NOT_FOUND;
    return status;
}

// The order matters: the configuration spaces are saved while the slot still has power, then the
// hot-plug interrupt is disabled, and only then is power removed.
PaxStatus PaxPowerOffSlot(PaxDeviceLocation location, uint8_t store) {
    PaxPrintDebugMessage(kLog, " FUNC: PaxPowerOffSlot \n");
    PaxDeviceLocation bridge{};
    PaxPciExpCapBlock block{};
    uint32_t capability = 0;
    PaxStatus status = _PaxFindHotPlugSlotBridge(&location, &bridge, &block, &capability, store);
    if (status != PAX_SUCCESS) return status;
    PaxPrintDebugMessage(
        kLog, "we need to turn off hotplug interrupt, since the card is hotplug capable\n");
    status = PaxInitHotPlug(bridge);
    if (status != PAX_SUCCESS) return status;
    PaxPrintDebugMessage(kLog, "Found Virtual bridge\n");
    // The hot-plug set-up cleared the interrupt enable; the power-off write keeps it clear.
    block.SlotControl = static_cast<uint16_t>(block.SlotControl & ~PAX_SLOT_CTL_HOT_PLUG_INTERRUPT);
    // Checked after the climb and the interrupt change, so on this return the locations are
    // already recorded and the interrupt enable is already clear.
    if ((block.SlotCapabilities & PAX_SLOT_CAP_POWER_CONTROLLER) == 0) {
        PaxPrintDebugMessage(
            kLog, "The slot doesnot have Power controller present, cannot switch off power\n");
        return PAX_NOT_IMPLEMENTED;
    }
    PaxPrintDebugMessage(kLog, (block.SlotControl & PAX_SLOT_CTL_POWER_OFF) == 0
                                   ? "power is on!!!!!\n"
                                   : "power is already off\n");
    // The bit means off when set. A control value of 0x03E0 loses the interrupt enable above and
    // is 0x03C0, then becomes 0x07C0 here.
    block.SlotControl = static_cast<uint16_t>(block.SlotControl | PAX_SLOT_CTL_POWER_OFF);
    WriteSlotControl(bridge, capability, block);
    PaxPrintDebugMessage(kLog, "Wrote 1 to turn off power\n");
    PaxSleepMilliseconds(PAX_SLOT_POWER_OFF_MS);
    // Reads the register again after the wait, so success depends on what the slot reports and not
    // on the write alone.
    ReadBlock(bridge, capability, &block);
    if ((block.SlotControl & PAX_SLOT_CTL_POWER_OFF) == 0) {
        PaxPrintDebugMessage(kLog, "power is still on!!!!!\n");
        return PAX_NOT_IMPLEMENTED;
    }
    return PAX_SUCCESS;
}

// Mirrors the power-off: clear the off bit, wait, read back, then restore if asked. The hot-plug
// interrupt enable is left as it is found.
PaxStatus PaxPowerOnSlot(PaxDeviceLocation location, uint8_t restore) {
    PaxPrintDebugMessage(kLog, " FUNC: PaxPowerOnSlot \n");
    PaxDeviceLocation bridge{};
    PaxPciExpCapBlock block{};
    uint32_t capability = 0;
    // Store is 0 here: saving now would overwrite the good images with the state of a card that
    // has lost its settings, and would record the levels twice.
    PaxStatus status = _PaxFindHotPlugSlotBridge(&location, &bridge, &block, &capability, 0);
    if (status != PAX_SUCCESS) return status;
    block.SlotControl = static_cast<uint16_t>(block.SlotControl & ~PAX_SLOT_CTL_POWER_OFF);
    WriteSlotControl(bridge, capability, block);
    PaxSleepMilliseconds(PAX_SLOT_POWER_ON_MS);
    PaxPrintDebugMessage(kLog, "Wrote 0 to turn on power\n");
    ReadBlock(bridge, capability, &block);
    if ((block.SlotControl & PAX_SLOT_CTL_POWER_OFF) != 0) {
        PaxPrintDebugMessage(kLog, "power is still off!!!!!\n");
        return PAX_NOT_IMPLEMENTED;
    }
    PaxPrintDebugMessage(kLog, "power is back and on\n");
    if (restore != 1) return PAX_SUCCESS;
    // The highest level goes first because a bridge must have its bus numbers back before anything
    // below it can be reached. With the adapter and bridge A recorded in that order, A is written,
    // then the adapter.
    while (g_slotLocations.Count > 0) {
        status = _PaxRestoreConfigSpace(g_slotLocations.Locations[g_slotLocations.Count - 1]);
        PaxPrintDebugMessage(kLog, "Status from restore config space %d\n",
                             static_cast<int>(status));
        if (status != PAX_SUCCESS) return status;
        PaxSleepMilliseconds(PAX_SLOT_RESTORE_MS);
        // Popped only after success, so on a failure the location stays on top of the list with
        // those still waiting below it.
        --g_slotLocations.Count;
    }
    return PAX_SUCCESS;
}

bool _PaxIsMultiFunctionDevice(PaxDeviceLocation location) {
    uint32_t dword = 0;
    if (_PaxReadPciExConfigDword(location, 3, &dword) != PAX_SUCCESS) return false;
    // Bit 23 of dword 3 is bit 7 of the header type, the multi-function flag. An unreadable device
    // counts as single-function, so callers then handle just the function they were given.
    return (dword & (1u << 23)) != 0;
}

// The result is that of the last function that got an entry, or PAX_NOT_ENOUGH_SPACE if none did.
PaxStatus _PaxStoreConfigSpace(PaxDeviceLocation location) {
    PaxPrintDebugMessage(kLog, " FUNC: _PaxStoreConfigSpace \n");
    PaxStatus status = PAX_NOT_ENOUGH_SPACE;
    if (!_PaxIsMultiFunctionDevice(location)) return SaveFunction(location, status);
    PaxPrintDebugMessage(kLog, "Multiport adapter\n");
    for (uint32_t f = 0; f < 8; ++f) {
        // The caller's own function keeps its full location record; siblings get one holding only
        // the word.
        PaxDeviceLocation function =
            f == PaxLocationFunction(location.LocationWord) ? location : OtherFunction(location, f);
        uint32_t id = 0xFFFFFFFFu;
        // Function numbers may have gaps, so an absent one is skipped and the scan goes on to 7.
        if (_PaxReadPciExConfigDword(function, 0, &id) != PAX_SUCCESS || id == 0xFFFFFFFFu)
            continue;
        PaxPrintDebugMessage(kLog, "Function %d is implemented\n", static_cast<int>(f));
        status = SaveFunction(function, status);
    }
    return status;
}

// Makes two passes, the first for a match over the whole table and the second for a free entry.
// Stopping at the first free entry could miss a match further on and store the same function
// twice. It reserves nothing: an entry stays free until its image is filled.
int32_t PaxFindStorageForConfigSpace(PaxDeviceLocation location, uint8_t* newEntry) {
    PaxPrintDebugMessage(kLog, " FUNC: PaxFindStorageForConfigSpace \n");
    uint32_t index = 0;
    for (; index < PAX_CONFIG_STORE_ENTRIES; ++index) {
        const ConfigStoreEntry& entry = g_configStore[index];
        if (InUse(entry) && SameFunction(entry.Location.LocationWord, location.LocationWord)) {
            PaxPrintDebugMessage(kLog, "found a match in PciExpConfigStore\n");
            if (newEntry != nullptr) *newEntry = 0;
            break;
        }
    }
    // The index reaches the table size only when the first pass found no match; the same value
    // after the second pass means the table is full.
    if (index == PAX_CONFIG_STORE_ENTRIES) {
        PaxPrintDebugMessage(kLog, "Now we will try to find an empty spot in PciExpConfigStore\n");
        for (index = 0; index < PAX_CONFIG_STORE_ENTRIES; ++index) {
            if (!InUse(g_configStore[index])) {
                if (newEntry != nullptr) *newEntry = 1;
                break;
            }
        }
    }
    PaxPrintDebugMessage(kLog, "Index at the end of PaxfindStorageForConfigSpace %d\n",
                         static_cast<int>(index));
    return index == PAX_CONFIG_STORE_ENTRIES ? -1 : static_cast<int32_t>(index);
}

// Writes the given function first, then asks the device whether it has others. The status is that
// of the last write made.
PaxStatus _PaxRestoreConfigSpace(PaxDeviceLocation location) {
    PaxPrintDebugMessage(kLog, " FUNC: _PaxRestoreConfigSpace \n");
    int32_t index = SavedEntry(location);
    if (index < 0) {
        PaxPrintDebugMessage(kLog,
                             "The Config space is missing in the store, cannot be restored\n");
        return PAX_INVALID_ADAPTER_HANDLE;
    }
    PaxStatus status = WriteBack(g_configStore[index], location);
    uint32_t original = PaxLocationFunction(location.LocationWord);
    if (!_PaxIsMultiFunctionDevice(location)) return status;
    PaxPrintDebugMessage(
        kLog, "Multiport device, need to write back config for all other functions !!\n");
    for (uint32_t f = 0; f < 8; ++f) {
        // Already written above.
        if (f == original) {
            PaxPrintDebugMessage(kLog, "skipping the original function this time");
            continue;
        }
        PaxDeviceLocation function = OtherFunction(location, f);
        int32_t other = SavedEntry(function);
        // A sibling without a saved image is left alone, which covers functions that were absent
        // when the device was stored.
        if (other < 0) continue;
        status = WriteBack(g_configStore[other], function);
    }
    return status;
}

PaxStatus PaxAlignPciExMaxPayload(const PaxDeviceLocation* location) {
    if (location == nullptr) return PAX_INVALID_PARAMETER;
    PaxDeviceLocation bridge{};
    PaxStatus status = _PaxFindUpstreamPciExBridge(location, &bridge);
    if (status != PAX_SUCCESS) return status;

    // One end of the link. Both ends go through the same steps and differ only in their location
    // and messages.
    struct Side {
        const PaxDeviceLocation* location;
        const char* readError;
        const char* capabilityError;
        uint32_t capability;
        uint32_t value;
    };
    Side sides[2] = {
        {location, "PCIe Init Error: cannot get PCI device information\n",
         "PCIe Init Error: cannot get PCI capability structure\n", 0, 0},
        {&bridge, "PCIe Init Error: cannot get Bridge device information\n",
         "PCIe Init Error: cannot get Bridge capability structure\n", 0, 0},
    };
    for (Side& side : sides) {
        uint32_t header[PAX_PCI_CONFIG_DWORDS] = {};
        status = _PaxReadPciExConfigSpace(*side.location, header, PAX_PCI_CONFIG_DWORDS);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kLog, "%s", side.readError);
            return status;
        }
        if (_PaxFindPciCapability(header, kPciExpressCapability, &side.capability) == nullptr) {
            PaxPrintDebugMessage(kLog, "%s", side.capabilityError);
            return PAX_PCI_CAPABILITY_NOT_FOUND;
        }
        // Two dwords into the capability lies device control, with device status in the upper
        // half. A capability at 0x60 gives index 26, which is byte offset 0x68.
        side.value = header[side.capability / 4 + 2];
    }
    Side& device = sides[0];
    Side& upper = sides[1];
    // Bits 5 to 7 encode the payload as 128 shifted left by the field, so 1 is 256 bytes and 2 is
    // 512.
    uint32_t deviceField = (device.value >> 5) & 7;
    uint32_t bridgeField = (upper.value >> 5) & 7;
    if (deviceField == bridgeField) return status;
    PaxPrintDebugMessage(kLog,
                         "PCIe Init: MAX Payload misalignment found (Bridge: 0x%X, NIC: 0x%X). "
                         "Align to lower value.\n",
                         bridgeField, deviceField);
    // Only the side with the larger setting is written, since lowering it makes both equal. With
    // device field 2 and bridge field 1, a device value of 0x2850 becomes 0x2830.
    Side& larger = deviceField > bridgeField ? device : upper;
    uint32_t smaller = deviceField < bridgeField ? deviceField : bridgeField;
    larger.value = (larger.value & ~(7u << 5)) | (smaller << 5);
    return _PaxWritePciExConfigDword(*larger.location, larger.capability / 4 + 2, larger.value);
}
