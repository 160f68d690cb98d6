// What both VPD libraries (this folder's and the rebuild program's own) read and write alike: the
// tags of the PCI VPD resources, the kinds of a parsed table's entries and the result codes with
// their texts. Each library keeps its own record types and sizes beside these.
#pragma once

#include <cstdint>

// A keyword's data length is one byte.
constexpr uint32_t VPD_MAX_KEYWORD_LENGTH = 255;

// Tags of the resources.
constexpr uint8_t VPD_TAG_STRING = 0x82;
constexpr uint8_t VPD_TAG_VPDR = 0x90;
constexpr uint8_t VPD_TAG_VPDW = 0x91;
constexpr uint8_t VPD_TAG_END = 0x78;

// Field kinds.
enum : uint32_t {
    VPD_FIELD_STRING = 1,
    VPD_FIELD_VPDR = 2,  // the read-only area's header; its data is the whole area
    VPD_FIELD_VPDW = 3,  // the read-write area's header
    VPD_FIELD_READ_KEY = 4,
    VPD_FIELD_WRITE_KEY = 5,
    VPD_FIELD_CHECKSUM = 6,  // "RV"
    VPD_FIELD_END = 7,
};

typedef uint16_t VPDResult;
// X(name, code, text)
#define VPD_RESULT_LIST(X)                                   \
    X(VPD_OK, 0, "No error")                                 \
    X(VPD_EEPROM_READ, 1, "EEPROM read")                     \
    X(VPD_EEPROM_WRITE, 2, "EEPROM write")                   \
    X(VPD_NOT_FOUND, 3, "No VPD found")                      \
    X(VPD_INTERNAL_ERROR, 4, "Internal logic error")         \
    X(VPD_OUT_OF_MEMORY, 5, "Out of memory")                 \
    X(VPD_DECODE_ERROR, 6, "VPD decoding error")             \
    X(VPD_END, 7, "No error [End]")                          \
    X(VPD_DATA, 8, "No error [Data]")                        \
    X(VPD_NO_SPACE, 9, "Not enough space in VPD")            \
    X(VPD_POINTER_EXISTS, 10, "VPD pointer already exists")  \
    X(VPD_REGION_NOT_EMPTY, 11, "VPD data region not empty") \
    X(VPD_FIELD_EXISTS, 12, "VPD field already exists")      \
    X(VPD_BLANK, 13, "VPD is blank/empty")
#define VPD_DECLARE_RESULT(name, code, text) constexpr VPDResult name = code;
VPD_RESULT_LIST(VPD_DECLARE_RESULT)
#undef VPD_DECLARE_RESULT

// The text of a result code; "Unknown error code" for any other number.
inline const char* VpdResultText(uint32_t code) {
    switch (code) {
#define VPD_RESULT_TEXT(name, value, text) \
    case value:                            \
        return text;
        VPD_RESULT_LIST(VPD_RESULT_TEXT)
#undef VPD_RESULT_TEXT
        default:
            return "Unknown error code";
    }
}
