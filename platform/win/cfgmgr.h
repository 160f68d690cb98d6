// The configuration manager: device nodes of the machine's present devices, by number. A
// device node names the device of platform/win/pnpdevices.h with that devInst; the numbers are
// those of SpDevInfoData::devInst.
#pragma once

#include <cstdint>

#include "platform/win/registry.h"

namespace win {

typedef uint32_t CONFIGRET;
constexpr CONFIGRET CR_SUCCESS = 0x00;
constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;
constexpr CONFIGRET CR_INVALID_DEVICE_ID = 0x1E;
constexpr CONFIGRET CR_NO_SUCH_REGISTRY_KEY = 0x2E;
constexpr CONFIGRET CR_REGISTRY_ERROR = 0x0F;

constexpr uint32_t CM_LOCATE_DEVNODE_NORMAL = 0;
constexpr uint32_t CM_REGISTRY_HARDWARE = 0;  // the device key (Device Parameters)
constexpr uint32_t CM_REGISTRY_SOFTWARE = 1;  // the driver key
constexpr uint32_t RegDisposition_OpenExisting = 1;

// The device node of an instance id ("PCI\VEN_...", any case).
CONFIGRET CM_Locate_DevNode(uint32_t* devInst, const char* deviceId, uint32_t flags);
// The instance id into buffer (length in characters). A buffer that holds the id but not its
// terminator gets the id unterminated and CR_SUCCESS, as on Windows; a shorter one
// CR_BUFFER_SMALL.
CONFIGRET CM_Get_Device_ID(uint32_t devInst, char* buffer, uint32_t length, uint32_t flags);
// The id's length in characters without the terminator.
CONFIGRET CM_Get_Device_ID_Size(uint32_t* length, uint32_t devInst, uint32_t flags);
// The device key or the driver key of a device node, opened with the given access.
CONFIGRET CM_Open_DevNode_Key(uint32_t devInst, uint32_t access, uint32_t hwProfile,
                              uint32_t disposition, RegKey* key, uint32_t flags);

}  // namespace win
