// Vocabulary of the preservation code: NVM locations and the preserve record that names one
// piece of NVM data to carry over, ignore or overwrite. The EEPROM map file's NVM records are
// preserve records too.
#pragma once

#include <cstdint>

#include "rsl/rsl_status.h"

// Location types.
enum : uint32_t {
    RSL_LOCATION_DIRECT = 0,
    RSL_LOCATION_POINTER = 1,
    RSL_LOCATION_DOUBLE_POINTER = 2,
    RSL_LOCATION_TRIPLE_POINTER = 3,
    RSL_LOCATION_POINTER_PAIR = 4,
    RSL_LOCATION_POINTER_PAIR_HEADER = 5,
    RSL_LOCATION_DIRECT_BYTE = 6,
    RSL_LOCATION_FLASH_POINTER = 7,
};

// Where a piece of NVM data starts, relative to the NVM's pointer structures.
struct RSL_NVM_LOCATION {
    uint32_t Type;
    uint32_t Offset1;
    uint32_t Offset2;
    uint32_t Offset3;
    uint32_t Offset4;
};

struct RSL_NVM_IMAGE;
struct RSL_PRESERVE_RECORD;

// Special handling of one record: (adapter handle, image handle, image record, adapter record).
typedef RSL_STATUS (*RSL_PRESERVE_FUNCTION)(void* adapter, RSL_NVM_IMAGE* image,
                                            const RSL_PRESERVE_RECORD* imageRecord,
                                            const RSL_PRESERVE_RECORD* adapterRecord);

struct RSL_PRESERVE_RECORD {
    RSL_NVM_LOCATION Location;
    uint32_t Size;     // words for word locations, bytes for byte locations
    uint8_t HasValue;  // 1 when Value is a literal word (EEPROM-map overwrites)
    uint16_t Value;
    uint16_t Mask;  // bits of each unit taken from the adapter
    uint32_t Id;
    uint32_t Attribute;
    RSL_PRESERVE_FUNCTION PreserveFunction;
};

// ---- Device-configuration table ----------------------------------------------------------
//
// One row per supported MAC type and NVM structure version: what an update carries over from
// the adapter (preserve array), what a comparison ignores (exclude array), which section CRCs
// are recomputed, and the records kept in minimal-preservation mode. The rows also decide which
// adapters the update library handles at all: a MAC type without a row is unsupported. The
// first matching row wins.
struct RSL_DEVICE_CONFIG {
    uint32_t MacType;
    uint32_t NvmStructureVersion;  // 0 for families without structure versions
    const RSL_PRESERVE_RECORD* PreserveArray;
    uint32_t PreserveArraySize;
    const RSL_PRESERVE_RECORD* ExcludeArray;
    uint32_t ExcludeArraySize;
    const RSL_NVM_LOCATION* CrcCalculationArray;
    uint32_t CrcCalculationArraySize;
    const uint32_t* MinPreserveIds;
    uint32_t MinPreserveIdsSize;
};

constexpr uint32_t RSL_DEVICE_CONFIG_ROWS = 21;
extern const RSL_DEVICE_CONFIG RslDeviceConfigTable[RSL_DEVICE_CONFIG_ROWS];

struct DGN_ADAPTER_NODE;

// True when some row names the MAC type; for an adapter-list node, the MAC type of its location.
bool _RslIsSupportedMacType(uint32_t macType);
bool _RslIsSupportedDevice(DGN_ADAPTER_NODE* node);
// The 40 GbE family's MAC types (0x50001, 0x50003); for an adapter, its MAC type.
bool _RslIsFtyMacType(uint32_t macType);
bool _RslIsFtyDevice(void* adapter);
