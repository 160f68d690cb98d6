// The fixed table of ten family modules and the dispatch functions through which the core asks
// them about devices that are not open yet and hands them an adapter to open.
//
//   0 1 GbE   1 10/100   2 first-generation 10 GbE   3 10 GbE   4 iWARP cluster adapter
//   5 40 GbE  6 switch host   7 100 GbE   8, 9 placeholders that support no device
//
// Each module file provides its eleven operations as PaxModule<N><Operation>; the core selects a
// module only by its index.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxtypes.h"

constexpr uint32_t PAX_MODULE_COUNT = 10;

// The eleven operations of a module, in operation-number order.
struct PaxModuleInterface {
    bool (*IsDeviceSupported)(const PaxDeviceLocation* location);                     // 0
    bool (*IsDeviceSupportedByIds)(const PaxPciIdRecord* ids);                        // 1
    PaxStatus (*GetMacType)(const PaxDeviceLocation* location, PaxMacType* macType);  // 2
    PaxStatus (*InitializeAdapter)(PaxDeviceLocation location, const PAX_DEVICE* device,
                                   PaxAdapterHandle* handle, uint32_t flags);  // 3
    PaxStatus (*GetBrandingString)(const PaxDeviceLocation* location, char* buffer,
                                   uint32_t* length);  // 4
    PaxStatus (*GetBrandingStringByIds)(const PaxPciIdRecord* ids, char* buffer,
                                        uint32_t* length);                                     // 5
    bool (*IsModuleEnabled)();                                                                 // 6
    uint32_t (*GetModuleKey)();                                                                // 7
    PaxStatus (*NotifyModule)(uint32_t a, uint32_t b);                                         // 8
    PaxStatus (*GetVirtualDeviceInformation)(PaxDeviceLocation location, PAX_DEVICE* device);  // 9
    bool (*IsDeviceInScanClass)(const PaxDeviceLocation* location);                            // 10
};

// The build-consistency keys, one per module index. Each module's GetModuleKey answers the
// value of its index; the placeholders answer 0, which never matches.
extern const uint32_t PaxModuleKeyTable[PAX_MODULE_COUNT];
constexpr uint32_t PAX_MODULE_KEY_0 = 0x50A70C01u;
constexpr uint32_t PAX_MODULE_KEY_1 = 0x50A71DB3u;
constexpr uint32_t PAX_MODULE_KEY_2 = 0x50A72E65u;
constexpr uint32_t PAX_MODULE_KEY_3 = 0x50A73F17u;
constexpr uint32_t PAX_MODULE_KEY_4 = 0x50A740C9u;
constexpr uint32_t PAX_MODULE_KEY_5 = 0x50A7517Bu;
constexpr uint32_t PAX_MODULE_KEY_6 = 0x50A7622Du;
constexpr uint32_t PAX_MODULE_KEY_7 = 0x50A773DFu;
constexpr uint32_t PAX_MODULE_KEY_8 = 0x50A78491u;
constexpr uint32_t PAX_MODULE_KEY_9 = 0x50A79543u;

// The order in which PaxModuleIsDeviceInScanClass asks the modules.
constexpr uint32_t PAX_SCAN_CLASS_MODULE_ORDER[PAX_MODULE_COUNT] = {5, 3, 2, 1, 4, 0, 6, 7, 8, 9};

// ---- Dispatch -----------------------------------------------------------------------------

bool PaxModuleIsDeviceSupported(const PaxDeviceLocation* location, uint32_t index);
bool PaxModuleIsDeviceSupportedByIds(const PaxPciIdRecord* ids, uint32_t index);
// The first module (0 to 9) whose support test accepts the device; index may be null.
bool PaxModuleFindForLocation(const PaxDeviceLocation* location, uint32_t* index);
bool PaxModuleFindForIds(const PaxPciIdRecord* ids, uint32_t* index);
// 0 when no module supports the device or its MAC-type operation fails.
PaxMacType PaxGetMacTypeFromLocation(const PaxDeviceLocation* location);
// Checks the module key, then hands the adapter to the module's initialisation.
PaxStatus PaxModuleInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                     PaxAdapterHandle* handle, uint32_t flags, uint32_t index);
PaxStatus PaxModuleGetBrandingString(const PaxDeviceLocation* location, char* buffer,
                                     uint32_t* length, uint32_t index);
PaxStatus PaxModuleGetBrandingStringByIds(const PaxPciIdRecord* ids, char* buffer, uint32_t* length,
                                          uint32_t index);
bool PaxModuleIsModuleEnabled(uint32_t index);
uint32_t PaxModuleGetModuleKey(uint32_t index);
PaxStatus PaxModuleCallAll(uint32_t a, uint32_t b);
PaxStatus PaxModuleGetVirtualDeviceInformation(PaxDeviceLocation location, PAX_DEVICE* device);
bool PaxModuleIsValidForDevice(const PaxDeviceLocation* location);
bool PaxModuleIsDeviceInScanClass(const PaxDeviceLocation* location);

// ---- Helpers of the module files ---------------------------------------------------------

// The zero-filled 256-byte configuration-header image a support test judges: from the device
// record for a location of the enumeration, else from the device's configuration space. Read
// failures leave zeros. Null when the location is null or memory fails; free the image with
// PaxFreeAllocatedMemory.
PCI_DEVICE* _PaxModuleGetHeaderImage(const PaxDeviceLocation* location);
// A zero-filled header image with the ids of an id record (null when memory fails).
PCI_DEVICE* _PaxModuleHeaderImageFromIds(const PaxPciIdRecord* ids);
// True for a virtual-function location (marker and virtual-function mark 1).
bool _PaxIsVirtualFunctionLocation(const PaxDeviceLocation* location);

// A family's support test and MAC-type rule judge a configuration-header image; these apply them
// to a location (through _PaxModuleGetHeaderImage) or to an id record, so every module file asks
// the same way.
typedef bool (*PaxHeaderSupportTest)(const PCI_DEVICE* header);
typedef PaxMacType (*PaxHeaderMacTypeRule)(const PCI_DEVICE* header);
bool _PaxModuleLocationPasses(const PaxDeviceLocation* location, PaxHeaderSupportTest test);
bool _PaxModuleIdsPass(const PaxPciIdRecord* ids, PaxHeaderSupportTest test);
// The MAC type of the device's configuration header: 1 for a missing argument,
// PAX_INVALID_PCI_SLOT without memory, else the header read's status (0 with *macType set).
PaxStatus _PaxModuleMacTypeOfLocation(const PaxDeviceLocation* location, PaxMacType* macType,
                                      PaxHeaderMacTypeRule rule);

// Replaces the operations of one module index for the process (null restores the built-in
// module). A seam for tests: the registry's walks and the open then reach that module.
void _PaxSetModuleInterfaceForTests(uint32_t index, const PaxModuleInterface* module);

// ---- The modules --------------------------------------------------------------------------

#define PAX_DECLARE_MODULE(n)                                                                     \
    bool PaxModule##n##IsDeviceSupported(const PaxDeviceLocation* location);                      \
    bool PaxModule##n##IsDeviceSupportedByIds(const PaxPciIdRecord* ids);                         \
    PaxStatus PaxModule##n##GetMacType(const PaxDeviceLocation* location, PaxMacType* macType);   \
    PaxStatus PaxModule##n##InitializeAdapter(PaxDeviceLocation location,                         \
                                              const PAX_DEVICE* device, PaxAdapterHandle* handle, \
                                              uint32_t flags);                                    \
    PaxStatus PaxModule##n##GetBrandingString(const PaxDeviceLocation* location, char* buffer,    \
                                              uint32_t* length);                                  \
    PaxStatus PaxModule##n##GetBrandingStringByIds(const PaxPciIdRecord* ids, char* buffer,       \
                                                   uint32_t* length);                             \
    bool PaxModule##n##IsModuleEnabled();                                                         \
    uint32_t PaxModule##n##GetModuleKey();                                                        \
    PaxStatus PaxModule##n##NotifyModule(uint32_t a, uint32_t b);                                 \
    PaxStatus PaxModule##n##GetVirtualDeviceInformation(PaxDeviceLocation location,               \
                                                        PAX_DEVICE* device);                      \
    bool PaxModule##n##IsDeviceInScanClass(const PaxDeviceLocation* location);

PAX_DECLARE_MODULE(0)
PAX_DECLARE_MODULE(1)
PAX_DECLARE_MODULE(2)
PAX_DECLARE_MODULE(3)
PAX_DECLARE_MODULE(4)
PAX_DECLARE_MODULE(5)
PAX_DECLARE_MODULE(6)
PAX_DECLARE_MODULE(7)
PAX_DECLARE_MODULE(8)
PAX_DECLARE_MODULE(9)
#undef PAX_DECLARE_MODULE

// The operations of module n gathered into an interface record (used by the registry).
#define PAX_MODULE_INTERFACE(n)                                                                    \
    PaxModuleInterface {                                                                           \
        PaxModule##n##IsDeviceSupported, PaxModule##n##IsDeviceSupportedByIds,                     \
            PaxModule##n##GetMacType, PaxModule##n##InitializeAdapter,                             \
            PaxModule##n##GetBrandingString, PaxModule##n##GetBrandingStringByIds,                 \
            PaxModule##n##IsModuleEnabled, PaxModule##n##GetModuleKey, PaxModule##n##NotifyModule, \
            PaxModule##n##GetVirtualDeviceInformation, PaxModule##n##IsDeviceInScanClass           \
    }

// The operations of module n, all but IsDeviceInScanClass (the module file's own), for a family
// that judges a configuration-header image with `supported` and `macTypeRule`, opens a supported
// device with `initialize` and brands it from `rows` rows of `branding` (paxbranding.h); it has
// no virtual devices and nothing to be told.
#define PAX_DEFINE_HEADER_MODULE(n, supported, macTypeRule, initialize, branding, rows)           \
    bool PaxModule##n##IsDeviceSupported(const PaxDeviceLocation* location) {                     \
        return _PaxModuleLocationPasses(location, supported);                                     \
    }                                                                                             \
    bool PaxModule##n##IsDeviceSupportedByIds(const PaxPciIdRecord* ids) {                        \
        return _PaxModuleIdsPass(ids, supported);                                                 \
    }                                                                                             \
    PaxStatus PaxModule##n##GetMacType(const PaxDeviceLocation* location, PaxMacType* macType) {  \
        return _PaxModuleMacTypeOfLocation(location, macType, macTypeRule);                       \
    }                                                                                             \
    PaxStatus PaxModule##n##InitializeAdapter(PaxDeviceLocation location,                         \
                                              const PAX_DEVICE* device, PaxAdapterHandle* handle, \
                                              uint32_t flags) {                                   \
        if (!PaxModule##n##IsDeviceSupported(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;      \
        return initialize(location, device, handle, flags);                                       \
    }                                                                                             \
    PaxStatus PaxModule##n##GetBrandingString(const PaxDeviceLocation* location, char* buffer,    \
                                              uint32_t* length) {                                 \
        if (!PaxModule##n##IsDeviceSupported(location)) return PAX_WRONG_MODULE_FOR_DEVICE;       \
        return _PaxGetBrandingStringFromTable(location, buffer, length, branding, rows);          \
    }                                                                                             \
    PaxStatus PaxModule##n##GetBrandingStringByIds(const PaxPciIdRecord* ids, char* buffer,       \
                                                   uint32_t* length) {                            \
        return _PaxCopyBrandingText(PaxFindBrandingEntry(ids, nullptr, branding, rows), buffer,   \
                                    length);                                                      \
    }                                                                                             \
    bool PaxModule##n##IsModuleEnabled() {                                                        \
        return true;                                                                              \
    }                                                                                             \
    uint32_t PaxModule##n##GetModuleKey() {                                                       \
        return PAX_MODULE_KEY_##n;                                                                \
    }                                                                                             \
    PaxStatus PaxModule##n##NotifyModule(uint32_t /*a*/, uint32_t /*b*/) {                        \
        return PAX_SUCCESS;                                                                       \
    }                                                                                             \
    PaxStatus PaxModule##n##GetVirtualDeviceInformation(PaxDeviceLocation /*location*/,           \
                                                        PAX_DEVICE* /*device*/) {                 \
        return PAX_SUCCESS;                                                                       \
    }
