// Status words of the option-ROM and flash-image helpers: severity 3, facility 0xE, each code
// with its fixed text. A word's text is registered with the core's status registry the first
// time the word is made, so every failure is returned through XvrStatus.
#pragma once

#include <cstdint>

#include "pax/src/paxtypes.h"

// X(name, word, text)
#define XVR_STATUS_LIST(X)                                                               \
    X(XVR_INVALID_ADAPTER, 0xC86E0001u, "Invalid adapter selected")                      \
    X(XVR_UNSUPPORTED_FEATURE, 0xC86E0003u, "Unsupported feature")                       \
    X(XVR_ALLOCATION_FAILURE, 0xC86E0004u, "Resource allocation failure")                \
    X(XVR_BAD_PARAMETER, 0xC86E0005u, "Bad parameter")                                   \
    X(XVR_ERROR, 0xC86E0006u, "XVR error")                                               \
    X(XVR_EEPROM_READ_FAILED, 0xC86E2000u, "EEPROM read failed")                         \
    X(XVR_EEPROM_WRITE_FAILED, 0xC86E2001u, "EEPROM write failed")                       \
    X(XVR_BAD_EEPROM_IMAGE, 0xC86E2002u, "Bad EEPROM Image")                             \
    X(XVR_EEPROM_WORD_OUT_OF_BOUNDS, 0xC86E2003u, "EEPROM word out of bounds")           \
    X(XVR_FLASH_UNSUPPORTED, 0xC86E3000u, "Flash is unsupported")                        \
    X(XVR_FLASH_OPERATION_FAILED, 0xC86E3001u, "Flash operation failed")                 \
    X(XVR_NO_OPTION_ROM_AREA, 0xC86E3003u,                                               \
      "Option ROM area in the flash is not supported for this device")                   \
    X(XVR_INVALID_FIRMWARE_IMAGE, 0xC86E5000u, "Invalid flash firmware image")           \
    X(XVR_FIRMWARE_IMAGE_TOO_BIG, 0xC86E5001u, "Flash firmware image too big")           \
    X(XVR_FIRMWARE_ACCESS_DISABLED, 0xC86E5002u, "Flash firmware access disabled")       \
    X(XVR_ADAPTER_NOT_SUPPORTED, 0xC86E5003u, "Adapter not supported by flash firmware") \
    X(XVR_INVALID_ISCSI_CONFIGURATION, 0xC86E5004u, "Invalid iSCSI boot configuration")  \
    X(XVR_INVALID_FLB_FORMAT, 0xC86E5007u, "Invalid FLB File Format")

#define XVR_DECLARE_STATUS(name, word, text) constexpr PaxStatus name = word;
XVR_STATUS_LIST(XVR_DECLARE_STATUS)
#undef XVR_DECLARE_STATUS

struct XvrStatusText {
    PaxStatus Word;
    const char* Text;
};
constexpr uint32_t XVR_STATUS_COUNT = 18;
extern const XvrStatusText XvrStatusTable[XVR_STATUS_COUNT];

// Makes the word (registering its text at first use) and returns it; 0 stays 0, and a word that
// is not one of the table's (a core status passed through) is returned unchanged.
PaxStatus XvrStatus(PaxStatus word);
