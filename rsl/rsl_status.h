// The update library's status codes.
//
// Codes 0 to 51 are the library's public status and result codes; RslStatusTable holds their
// texts. The same 32-bit status also carries the library's internal codes from 101 upwards.
#pragma once

#include <cstdint>

typedef uint32_t RSL_STATUS;

// Public codes (with texts).
constexpr RSL_STATUS RSL_STATUS_SUCCESS = 0;
constexpr RSL_STATUS RSL_STATUS_GENERAL_ERROR = 1;
constexpr RSL_STATUS RSL_STATUS_CONFIG_FILE_ERROR = 2;
constexpr RSL_STATUS RSL_STATUS_INVENTORY_FAILED = 3;
constexpr RSL_STATUS RSL_STATUS_RESULTS_FILE_ERROR = 4;
constexpr RSL_STATUS RSL_STATUS_BAD_PARAMETER = 5;
constexpr RSL_STATUS RSL_STATUS_UPDATE_ERROR = 6;
constexpr RSL_STATUS RSL_STATUS_LOG_FILE_ERROR = 7;
constexpr RSL_STATUS RSL_STATUS_DEVICE_ACCESS_ERROR = 8;
constexpr RSL_STATUS RSL_STATUS_HASH_MISMATCH = 10;
constexpr RSL_STATUS RSL_STATUS_NVMMAP_FILE_ERROR = 12;
constexpr RSL_STATUS RSL_STATUS_ALREADY_RUNNING = 15;
constexpr RSL_STATUS RSL_STATUS_RESET_ERROR = 18;
constexpr RSL_STATUS RSL_STATUS_DEVICE_NOT_FOUND = 19;
constexpr RSL_STATUS RSL_STATUS_BASE_DRIVER_ERROR = 20;
constexpr RSL_STATUS RSL_STATUS_UNSUPPORTED_NVM = 21;
constexpr RSL_STATUS RSL_STATUS_BACKUP_FAILED = 22;
constexpr RSL_STATUS RSL_STATUS_IMAGE_NOT_APPLICABLE = 23;
constexpr RSL_STATUS RSL_STATUS_SUCCESS_NO_UPDATE = 50;
constexpr RSL_STATUS RSL_STATUS_UPDATE_AVAILABLE = 51;

// Internal codes.
constexpr RSL_STATUS RSL_STATUS_BAD_ARGUMENT = 101;  // argument missing or invalid, record missing
constexpr RSL_STATUS RSL_STATUS_NO_BANKS = 102;      // no Shadow RAM banks or structure version
constexpr RSL_STATUS RSL_STATUS_NO_MEMORY = 103;     // allocation failed
constexpr RSL_STATUS RSL_STATUS_FILE_ERROR = 104;    // file or path error
constexpr RSL_STATUS RSL_STATUS_EMPTY_TEXT = 105;    // a cut left nothing (a comment line)
constexpr RSL_STATUS RSL_STATUS_IMAGE_TOO_LARGE = 106;  // an option ROM larger than its area
constexpr RSL_STATUS RSL_STATUS_IMAGE_DOES_NOT_FIT = 107;
constexpr RSL_STATUS RSL_STATUS_POINTER_UNREADABLE = 108;
constexpr RSL_STATUS RSL_STATUS_OFFSET_OUT_OF_RANGE = 109;
constexpr RSL_STATUS RSL_STATUS_POINTER_NOT_SET = 110;
constexpr RSL_STATUS RSL_STATUS_VPD_FIELD_MISSING = 111;
constexpr RSL_STATUS RSL_STATUS_REPLACES_FORMAT = 112;  // a REPLACES token is malformed
// The family rejects an image, the option-ROM area cannot be read, or a VPD field is found in
// neither area of the image.
constexpr RSL_STATUS RSL_STATUS_INVALID_IMAGE = 113;
constexpr RSL_STATUS RSL_STATUS_IMAGE_DIFFERS = 115;
constexpr RSL_STATUS RSL_STATUS_PRESERVE_SKIPPED_MISMATCH = 116;  // also module sizes differ
constexpr RSL_STATUS RSL_STATUS_MODULE_DIFFERS = 117;             // a module's CSS block differs
constexpr RSL_STATUS RSL_STATUS_PRESERVE_SKIPPED_UNUSABLE = 118;
constexpr RSL_STATUS RSL_STATUS_NOT_APPLICABLE = 119;
// Markup reader.
constexpr RSL_STATUS RSL_STATUS_UNKNOWN_KEYWORD = 130;
constexpr RSL_STATUS RSL_STATUS_BAD_LINE = 131;          // bad line or value, no current section
constexpr RSL_STATUS RSL_STATUS_END_OF_FILE = 132;       // not an error to the reader's caller
constexpr RSL_STATUS RSL_STATUS_REQUIRED_MISSING = 133;  // required keyword or value missing
constexpr RSL_STATUS RSL_STATUS_KEYWORDLESS_LINE = 134;
constexpr RSL_STATUS RSL_STATUS_NO_MORE_TOKENS = 135;
constexpr RSL_STATUS RSL_STATUS_NO_END_DELIMITER = 136;
constexpr RSL_STATUS RSL_STATUS_TOKEN_TOO_LONG = 137;
// Ratings of RslListFindBestMatch.
constexpr RSL_STATUS RSL_STATUS_NO_MATCH = 140;
constexpr RSL_STATUS RSL_STATUS_FULL_MATCH = 141;
constexpr RSL_STATUS RSL_STATUS_PARTIAL_MATCH = 142;
constexpr RSL_STATUS RSL_STATUS_NOT_FOUND = 150;  // list item not found, no current section
constexpr RSL_STATUS RSL_STATUS_SCRIPT_FAILED = 201;

// One row of the status-text table.
struct RSL_STATUS_TEXT {
    RSL_STATUS Code;
    const char* Text;
};
constexpr uint32_t RSL_STATUS_TABLE_SIZE = 20;
extern const RSL_STATUS_TEXT RslStatusTable[RSL_STATUS_TABLE_SIZE];
