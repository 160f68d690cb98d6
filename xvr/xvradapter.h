// Adapter identity for the option-ROM and flash-image helpers: PCI and LAN function, port,
// device ids, the subsystem ids kept in the EEPROM, the 40 GbE family's physical function and
// admin-queue version, and its option-ROM access check. Every operation returns a status word
// (xvrstatus.h, or the core's passed through) and leaves its outputs alone on failure.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"

#pragma pack(push, 1)
// A device's four ids, as FLB records name the devices they apply to.
struct XVR_DEVICE_ID {
    uint16_t VendorId;
    uint16_t DeviceId;
    uint16_t SubsystemVendorId;
    uint16_t SubsystemDeviceId;
};
#pragma pack(pop)
static_assert(sizeof(XVR_DEVICE_ID) == 8);

// Registers read for the identity.
constexpr uint32_t XVR_REGISTER_40G_LAN_FUNCTION = 0x1C0480;  // bits 0 and 1
constexpr uint32_t XVR_REGISTER_LAN_FUNCTION = 0x8;           // bits 2 and 3
constexpr uint32_t XVR_REGISTER_40G_SUBSYSTEM_ID = 0xBE100;   // low 16 bits

// EEPROM words of the subsystem ids (family code 15: at word 6's value + 8 and + 9).
constexpr uint32_t XVR_WORD_SUBSYSTEM_DEVICE_ID = 11;
constexpr uint32_t XVR_WORD_SUBSYSTEM_VENDOR_ID = 12;
constexpr uint32_t XVR_WORD_10G_BLOCK_POINTER = 6;

PaxStatus XvrGetPciFunction(PaxAdapterHandle adapter, uint8_t* function);
// 40 GbE adapters only ("Invalid adapter selected" for others).
PaxStatus XvrGetPhysicalFunctionNumber(PaxAdapterHandle adapter, uint32_t* number);
PaxStatus XvrGetAdminQueueApiVersion(PaxAdapterHandle adapter, uint16_t* major, uint16_t* minor);
// result: 1 major 2 or above, 2 major 1 and minor above the supported one, 0 major 1 and minor
// equal, 3 otherwise. The supported version is 1.5 on MAC types 0x50001 and 0x50003, else 1.0.
PaxStatus XvrCompareAdminQueueApiVersion(PaxAdapterHandle adapter, uint32_t* result);
PaxStatus XvrGetPortNumber(PaxAdapterHandle adapter, uint32_t* port);
PaxStatus XvrGetLanFunction(PaxAdapterHandle adapter, uint8_t* function);
PaxStatus XvrGetDeviceId(PaxAdapterHandle adapter, uint16_t* deviceId);
PaxStatus XvrGet4PartDeviceId(PaxAdapterHandle adapter, XVR_DEVICE_ID* id);

PaxStatus XvrGetSubsystemDeviceId(PaxAdapterHandle adapter, uint16_t* id);
PaxStatus XvrGetSubsystemVendorId(PaxAdapterHandle adapter, uint16_t* id);
// The setters write where the getters read (in image mode word 6 comes from the image) and
// follow an adapter write with a checksum update when the switch (xvreeprom.h) is on.
PaxStatus XvrSetSubsystemDeviceId(PaxAdapterHandle adapter, uint16_t id);
PaxStatus XvrSetSubsystemDeviceIdEx(PaxAdapterHandle adapter, uint16_t id, uint16_t** image,
                                    uint32_t imageWords);
PaxStatus XvrSetSubsystemVendorId(PaxAdapterHandle adapter, uint16_t id);
PaxStatus XvrSetSubsystemVendorIdEx(PaxAdapterHandle adapter, uint16_t id, uint16_t** image,
                                    uint32_t imageWords);

// The 40 GbE family's option-ROM flags (XvrCheckOptionRomFlags): "Bad parameter" when no
// support context can be made, else 0 when both flags are set and 1 otherwise.
PaxStatus XvrCheckOptionRomAccess(PaxAdapterHandle adapter);
// For family code 17 whether XvrCheckOptionRomAccess answers non-zero; true for every other
// family.
bool XvrIsOptionRomAccessOk(PaxAdapterHandle adapter);
