// The table-driven markup reader of the update library.
//
// A format is a tree of keyword tables (arrays of RSL_MARKUP_RECORD ended by a record of kind
// RSL_MARKUP_END). The reader finds keywords, converts values into the records' destinations,
// keeps a stack of open sections, calls the records' handlers and, in modes 1 to 3, checks every
// section when it closes against the configuration version in force, required keywords and
// values, parent keywords and the device-identity rule.
//
// Modes: 1 configuration file, 2 EEPROM map file (both "KEYWORD: value" lines with ";"
// comments), 3 strict XML, 4 tolerant XML. Lines of modes 1 to 3 hold at most 1023 characters;
// a longer one is a bad line (131).
//
// The reader's state is process-wide: one parse at a time, and a handler must not start another.
#pragma once

#include <cstdint>
#include <cstdio>

#include "rsl/rsl_list.h"
#include "rsl/rsl_status.h"

enum : uint32_t {
    RSL_MARKUP_MODE_CONFIG = 1,
    RSL_MARKUP_MODE_NVMMAP = 2,
    RSL_MARKUP_MODE_XML_STRICT = 3,
    RSL_MARKUP_MODE_XML_TOLERANT = 4,
};

// Record kinds.
enum : uint32_t {
    RSL_MARKUP_KEYWORDLESS = 0,  // takes every line of its section whose first word is no keyword
    RSL_MARKUP_KEYWORD = 9,
    RSL_MARKUP_INCLUDE = 10,  // XML modes: the keywords of IncludedTable count as this section's
    RSL_MARKUP_END = 14,
};

// Value types.
enum : uint32_t {
    RSL_VALUE_IGNORED = 1,
    RSL_VALUE_BOOLEAN = 2,
    RSL_VALUE_DEC32 = 3,
    RSL_VALUE_DEC16 = 4,
    RSL_VALUE_DEC8 = 5,
    RSL_VALUE_HEX32 = 6,
    RSL_VALUE_HEX16 = 7,
    RSL_VALUE_HEX8 = 8,
    RSL_VALUE_TEXT = 9,
    RSL_VALUE_HANDLER = 10,  // read for the handler only
    RSL_VALUE_SECTION_BEGIN = 11,
    RSL_VALUE_SECTION_END = 12,
    RSL_VALUE_SECTION_SWITCH = 13,
    RSL_VALUE_END = 14,
};

// A version triple, compared as major * 1,000,000 + minor * 1000 + build.
struct RSL_VERSION {
    uint32_t Major;
    uint32_t Minor;
    uint32_t Build;
};
constexpr RSL_VERSION RSL_VERSION_ZERO = {0, 0, 0};
constexpr RSL_VERSION RSL_VERSION_NO_BOUND = {999, 999, 999};
// An empty range (from above to) holds no version: "never".
constexpr RSL_VERSION RSL_VERSION_NEVER_FROM = {1000, 0, 0};
constexpr RSL_VERSION RSL_VERSION_NEVER_TO = {0, 0, 0};

uint64_t RslVersionNumber(const RSL_VERSION& version);

// A range of configuration versions, bounds included.
struct RSL_VERSION_RANGE {
    RSL_VERSION From;
    RSL_VERSION To;
};
constexpr RSL_VERSION_RANGE RSL_RANGE_NEVER = {RSL_VERSION_NEVER_FROM, RSL_VERSION_NEVER_TO};
constexpr RSL_VERSION_RANGE RSL_RANGE_ALWAYS = {RSL_VERSION_ZERO, RSL_VERSION_NO_BOUND};
constexpr RSL_VERSION_RANGE RslVersionsFrom(uint32_t major, uint32_t minor, uint32_t build) {
    return {{major, minor, build}, RSL_VERSION_NO_BOUND};
}
constexpr RSL_VERSION_RANGE RslVersionsBetween(RSL_VERSION from, RSL_VERSION to) {
    return {from, to};
}

// A handler gets the address of the record's value-text field, the number 1 and the record's
// destination; a non-zero status ends the parse.
typedef RSL_STATUS (*RSL_MARKUP_HANDLER)(char** valueText, uint32_t one, void* destination);

struct RSL_MARKUP_RECORD {
    uint32_t Kind;
    const char* Keyword;
    RSL_MARKUP_RECORD* IncludedTable;  // kind RSL_MARKUP_INCLUDE only
    RSL_VERSION RequiredFrom;
    RSL_VERSION RequiredTo;
    RSL_VERSION AllowedFrom;
    RSL_VERSION AllowedTo;
    uint32_t ValueType;
    void* Destination;           // for a section begin: the section's own table
    uint32_t Size;               // capacity of the destination in bytes (text: with the terminator)
    uint8_t ValueRequired;       // when the keyword occurs, its value must not be empty
    const char* ParentKeywords;  // up to three keywords separated by ";"
    RSL_MARKUP_HANDLER Handler;
    // Set while parsing.
    char* ValueText;
    uint8_t Found;
    uint8_t ValuePresent;
};

// Table builders for the formats.
RSL_MARKUP_RECORD RslMarkupKeyword(const char* keyword, RSL_VERSION_RANGE required,
                                   RSL_VERSION_RANGE allowed, uint32_t valueType, void* destination,
                                   uint32_t size, uint8_t valueRequired, const char* parentKeywords,
                                   RSL_MARKUP_HANDLER handler);
// A keyword-less record: every line of its section whose first word is no keyword.
RSL_MARKUP_RECORD RslMarkupKeywordless(uint32_t valueType, RSL_MARKUP_HANDLER handler);
RSL_MARKUP_RECORD RslMarkupInclude(RSL_MARKUP_RECORD* table);
RSL_MARKUP_RECORD RslMarkupEndOfTable();

RSL_STATUS _RslParseMarkupFile(std::FILE* file, RSL_MARKUP_RECORD* root, uint32_t mode);

// Stores the triple when any part is non-zero; returns the triple in force (also through `out`).
RSL_VERSION _RslMarkupConfigVersion(RSL_VERSION* out, uint32_t major, uint32_t minor,
                                    uint32_t build);
// Forgets the configuration version in force (the start of a configuration read).
void _RslMarkupClearConfigVersion();
// With setFlag 1 stores the value; returns the flag in force.
uint8_t _RslMarkupVersionPass(uint8_t setFlag, uint8_t value);
uint32_t _RslGetLineNumber();
// Removes stack items from the top down to, not including, `item`.
RSL_STATUS _RslMarkupAddressRemoveItems(RslList* stack, RslListItem* item);
// Clears the found and value-present flags of one table.
void _RslMarkupClearFlags(RSL_MARKUP_RECORD* table);
