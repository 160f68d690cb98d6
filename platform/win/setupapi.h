// Device-setup enumeration: device information sets of the machine's present devices, their
// properties and their registry keys, as the Windows setup services offer them. The devices
// are those of platform/win/pnpdevices.h (every PCI function of machine.json).
//
// Calls return TRUE/FALSE as on Windows and set the last error on failure:
//   ERROR_INVALID_HANDLE     a set that is not open (or INVALID_DEVINFO_SET)
//   ERROR_INVALID_PARAMETER  a null record, a record whose size field is not its size
//   ERROR_NO_MORE_ITEMS      an index past the end of the set
//   ERROR_INSUFFICIENT_BUFFER  the buffer is too small; *required receives the size needed
//   ERROR_INVALID_DATA       the device has no such property
//   ERROR_NO_SUCH_DEVINST    the device is no longer in the set's machine
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/registry.h"

namespace win {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0, data3 = 0;
    uint8_t data4[8] = {};
    friend bool operator==(const Guid&, const Guid&) = default;
};

// "{4d36e972-e325-11ce-bfc1-08002be10318}" (either case, braces required).
bool ParseGuid(const std::string& text, Guid* out);
std::string FormatGuid(const Guid& guid);  // lower case, with braces

// Setup classes and the NDIS LAN device-interface class.
extern const Guid GUID_DEVCLASS_NET;
extern const Guid GUID_DEVCLASS_SYSTEM;
extern const Guid GUID_DEVCLASS_DISPLAY;
extern const Guid GUID_NDIS_LAN_CLASS;  // {ad498944-762f-11d0-8dcb-00c04fc3358c}

struct DevInfoSet {
    uintptr_t value = 0;
    friend bool operator==(DevInfoSet, DevInfoSet) = default;
};
inline constexpr DevInfoSet INVALID_DEVINFO_SET{~uintptr_t{0}};

// Flags of SetupDiGetClassDevs.
constexpr uint32_t DIGCF_DEFAULT = 0x1;
constexpr uint32_t DIGCF_PRESENT = 0x2;
constexpr uint32_t DIGCF_ALLCLASSES = 0x4;
constexpr uint32_t DIGCF_PROFILE = 0x8;
constexpr uint32_t DIGCF_DEVICEINTERFACE = 0x10;

struct SpDevInfoData {
    uint32_t cbSize = sizeof(SpDevInfoData);
    Guid classGuid;
    uint32_t devInst = 0;
    uintptr_t reserved = 0;
};

// Device registry properties.
constexpr uint32_t SPDRP_DEVICEDESC = 0x00;
constexpr uint32_t SPDRP_HARDWAREID = 0x01;
constexpr uint32_t SPDRP_COMPATIBLEIDS = 0x02;
constexpr uint32_t SPDRP_CLASS = 0x07;
constexpr uint32_t SPDRP_CLASSGUID = 0x08;
constexpr uint32_t SPDRP_DRIVER = 0x09;
constexpr uint32_t SPDRP_MFG = 0x0B;
constexpr uint32_t SPDRP_FRIENDLYNAME = 0x0C;
constexpr uint32_t SPDRP_LOCATION_INFORMATION = 0x0D;
constexpr uint32_t SPDRP_BUSNUMBER = 0x15;
constexpr uint32_t SPDRP_ENUMERATOR_NAME = 0x16;
constexpr uint32_t SPDRP_ADDRESS = 0x1C;  // device << 16 | function

// Key kinds and scopes of SetupDiOpenDevRegKey.
constexpr uint32_t DICS_FLAG_GLOBAL = 0x1;
constexpr uint32_t DICS_FLAG_CONFIGSPECIFIC = 0x2;
constexpr uint32_t DIREG_DEV = 0x1;  // Enum\PCI\<id>\Device Parameters
constexpr uint32_t DIREG_DRV = 0x2;  // Control\Class\<class guid>\NNNN

// classGuid: only devices of that setup class (or, with DIGCF_DEVICEINTERFACE, only devices
// that expose that interface class); null needs DIGCF_ALLCLASSES (or an enumerator).
// enumerator: "PCI" (any case) or null; another enumerator gives an empty set. The set is a
// snapshot of the devices present when it was made.
DevInfoSet SetupDiGetClassDevs(const Guid* classGuid, const char* enumerator, void* hwndParent,
                               uint32_t flags);
bool SetupDiDestroyDeviceInfoList(DevInfoSet set);
bool SetupDiEnumDeviceInfo(DevInfoSet set, uint32_t index, SpDevInfoData* data);
// "PCI\VEN_...\3&..." with its terminator; size in characters.
bool SetupDiGetDeviceInstanceId(DevInfoSet set, const SpDevInfoData* data, char* id, uint32_t size,
                                uint32_t* required);
// Strings as REG_SZ, id lists as REG_MULTI_SZ, bus number and address as REG_DWORD.
bool SetupDiGetDeviceRegistryProperty(DevInfoSet set, const SpDevInfoData* data, uint32_t property,
                                      uint32_t* type, uint8_t* buffer, uint32_t size,
                                      uint32_t* required);
// The device's key (DIREG_DEV) or its driver key (DIREG_DRV, ERROR_KEY_DOES_NOT_EXIST without a
// driver), opened with the given access. An invalid key (RegKey{}) with the last error set.
RegKey SetupDiOpenDevRegKey(DevInfoSet set, const SpDevInfoData* data, uint32_t scope,
                            uint32_t hwProfile, uint32_t keyType, uint32_t access);

constexpr uint32_t ERROR_KEY_DOES_NOT_EXIST = 0xE0000204u;
constexpr uint32_t ERROR_NO_SUCH_DEVINST = 0xE000020Bu;

}  // namespace win
