// The front end of the update library: the passes behind the six exports, argument
// conversion, the full-flash narrowing of the configuration, the result mapping and the
// adapter records.
//
// Each working pass builds the device list, reads the package's configuration, opens the
// adapters, filters and merges them with the configuration, does its own work, maps everything
// to one export result and releases everything it made. Only the logging switch and the log
// path (set by RslGetDebugInfo) outlive a pass.
#pragma once

#include <cstdint>

#include "rsl/romsmithw32.h"
#include "rsl/rsl_list.h"
#include "rsl/rsl_status.h"

constexpr uint32_t RSL_ARGUMENT_SIZE = 260;  // a converted argument: 258 bytes of text at most

// Wide to 8-bit text and back, into `size` units of which at most size - 1 are written
// (terminator included). 0, or 1 with nothing converted.
RSL_STATUS ConvertWcharToChar(const char16_t* source, char* destination, uint32_t size);
RSL_STATUS ConvertCharToWchar(const char* source, char16_t* destination, uint32_t size);

// Narrows the single device of a full-flash pass to the image the caller named.
RSL_STATUS SetConfigData(void* adapter, const char* firmwareFile, uint8_t force, uint32_t segment,
                         uint32_t bus, uint32_t device, uint32_t function, RslList* devices);
// The export result of a pass from its device list and library status.
int32_t GetReturnCode(const RslList* devices, RSL_STATUS status);

// Fills one adapter record per device of the list, in list order, into the caller's array:
// *count brings the number of records it has room for and receives the number written, which
// is never more. 0, 1 (a text does not fit its field), 8 (the adapter's ids cannot be read) or
// 101 (no count).
RSL_STATUS GetDevicesInfo(const RslList* devices, RSL_ADAPTER_INFO* records, uint32_t* count);

// Helpers that no pass uses: whether "AAAAA" passes the hexadecimal test, and the reset type
// that an adapter's MAC type implies (5 reboot, 7 power cycle, 0 none).
bool RslIsHexTestText();
uint32_t RslGetDefaultResetType(void* adapter);

// The passes of the exports.
int32_t RslDoDiscoveryWithFiles(const char16_t* discoveryFile, const char16_t* filePath);
int32_t RslDoFullFlashPci(const char16_t* firmwareFile, uint8_t force, int32_t segment, int32_t bus,
                          int32_t device, int32_t function);
int32_t RslDoFlashWithFile(const char16_t* discoveryFile, const char16_t* firmwareFilePath);
int32_t RslGetAdapterInfo(RSL_ADAPTER_INFO* records, int32_t* count,
                          const char16_t* firmwareFilePath);
// A static text, or null when the log could not be reopened.
const char16_t* RslTextForErrorCode(int32_t code);
// 0 when the log file could be opened (logging is then on for later passes), else 6.
int32_t RslGetDebugInfo(const char16_t* logFile);
