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
