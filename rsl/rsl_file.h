// Image files and the small file and path helpers of the update library.
#pragma once

#include <cstdint>
#include <cstdio>

#include "pax/src/paxadaptertypes.h"
#include "rsl/rsl_status.h"

// Kinds of image file, told apart from the first bytes of the file.
enum : uint32_t {
    RSL_FILE_TYPE_NONE = 0,  // the file cannot be opened
    RSL_FILE_TYPE_EEP = 1,   // text EEPROM image
    RSL_FILE_TYPE_BIN = 3,   // binary image
    RSL_FILE_TYPE_FLB = 4,   // option-ROM image file
};

// Requested image kinds of _RslReadImageFromFile.
enum : uint32_t {
    RSL_IMAGE_KIND_EEPROM = 1,
    RSL_IMAGE_KIND_NVM = 4,         // also platform images
    RSL_IMAGE_KIND_OPTION_ROM = 6,  // an FLB file is required
    RSL_IMAGE_KIND_PHY_NVM = 7,
    // Not a kind that is read: what bounds a whole FLB file (_RslImageLimit).
    RSL_IMAGE_KIND_FLB_FILE = 100,
};

// The file type that _RslAllocArrayBuffer takes: an EEPROM user-settings file.
constexpr uint32_t RSL_FILE_TYPE_USER_SETTINGS = 2;

// One line of an EEPROM user-settings file: "[" word address "]" ":" value.
struct RSL_EEPROM_SETTING {
    uint16_t Address;
    uint16_t Value;
};
static_assert(sizeof(RSL_EEPROM_SETTING) == 4);

// A digest as the configuration file writes it: 64 hexadecimal digits, first byte first.
constexpr uint32_t RSL_SHA256_TEXT_LENGTH = 64;

uint32_t RslGetImageFileType(const char* path);

// Opens a package, map or input file by its Windows or native path, mapped onto the root once: a
// name that is no regular file (a FIFO or a device could block the open or never end) is refused
// before the open and checked again on what was opened. Null when it cannot be opened, with
// *special (when given) telling whether it was refused as no regular file.
std::FILE* RslOpenRegularFile(const char* path, const char* mode, bool* special = nullptr);

// Reads an image of the requested kind into the buffer, or without a buffer only sets the size
// (bytes): callers ask for the size first, then read into a buffer of that size. An FLB file
// gives the image for the adapter's ids. 0 or 104.
RSL_STATUS _RslReadImageFromFile(PaxAdapterHandle adapter, const char* path, uint32_t kind,
                                 void* buffer, uint32_t* size);
// The same into a new buffer of the image's size (the caller frees it with
// PaxFreeAllocatedMemory): 0, 103 or the reader's status. An image file longer than the memory
// it goes to (_RslImageLimit) is refused with 104 before it is read whole.
RSL_STATUS _RslReadImageBuffer(PaxAdapterHandle adapter, const char* path, uint32_t kind,
                               uint8_t** buffer, uint32_t* size);
// The NVM (kinds 1 and 4) or PHY NVM (kind 7, of the PHY id, or of the first PHY NVM record when
// it is 0) image of an FLB file for the adapter: 0, 8 (identity not readable), 103, 104 (file
// not readable, or for kind 7 longer than the adapter's flash and PHY NVM together) or 107 (no
// image for the device, or a buffer smaller than the image).
RSL_STATUS _RslReadImageFromFlb(PaxAdapterHandle adapter, const char* path, uint32_t kind,
                                uint16_t phyId, void* buffer, uint32_t* size);
// A text EEPROM image: hexadecimal 16-bit words separated by blanks, any number a line, ";"
// starting a comment; words in host order. size in: the buffer's bytes; out: twice the words.
// Every word has four digits (or more, with leading zeros): a shorter word, whatever follows
// it, is a word cut short and gives 104, as does a word longer than 64 characters as soon as it
// is seen. Asked for the size with the adapter's EEPROM as the limit, a file longer than any
// text image of that EEPROM can be (a line of 2000 characters per word) is refused unread.
RSL_STATUS _RslReadImageFromEep(PaxAdapterHandle adapter, const char* path, void* buffer,
                                uint32_t* size);
// A binary image: up to size bytes, size out the bytes read; without a buffer the file length.
RSL_STATUS _RslReadImageFromBin(PaxAdapterHandle adapter, const char* path, void* buffer,
                                uint32_t* size);

// A zero-filled buffer of one entry per setting line of a user-settings file (fileType 2), its
// size in bytes in *byteSize; null when an argument is wrong, the file cannot be opened or it
// has no setting line. Free it with PaxFreeAllocatedMemory.
void* _RslAllocArrayBuffer(const char* path, uint32_t fileType, uint32_t entrySize,
                           uint32_t* byteSize);
// Fills up to `capacity` entries in file order and tells how many were filled (lines without a
// value are skipped, so fewer entries than setting lines may be filled). 0, 104 when the file
// cannot be opened, or 101 when an address or value is not a hexadecimal 16-bit number.
RSL_STATUS _RslReadUserSettingsFromFile(const char* path, RSL_EEPROM_SETTING* entries,
                                        uint32_t capacity, uint32_t* count);

// Writes the bytes to the path, replacing the file: 0, or 104.
RSL_STATUS _RslSaveImage(const char* path, const void* data, uint32_t count);
// Compares the file's SHA-256 with a digest of 64 hexadecimal digits (either case): 0,
// 10 (different or malformed), 103 or 104.
RSL_STATUS RslVerifyFileShaHash(const char* path, const char* hash);
// The same for a file that cannot be longer than `limit` bytes (0: no limit), the bound of an
// image of `kind` (_RslImageLimit): a longer one is refused with 104 before it is read.
RSL_STATUS _RslVerifyFileShaHashWithin(const char* path, const char* hash, uint32_t limit,
                                       uint32_t kind);
// The most bytes an image of the kind can hold on the adapter: its flash for an NVM image, its
// EEPROM for an EEPROM image, its PHY NVM for a PHY NVM image; for an option-ROM file and any
// other whole FLB file (RSL_IMAGE_KIND_FLB_FILE) its flash and PHY NVM together. 0 when the
// adapter does not tell (no limit then).
uint32_t _RslImageLimit(PaxAdapterHandle adapter, uint32_t kind);
// 1 when the file opens for reading or no path is given, else 0 (also for a file that is not a
// regular file, which is said at error level).
uint32_t RslFileExists(const char* path);
// A hexadecimal 16-bit number (upper-cased in place): 0, or 101 for an empty text, a character
// that is not a hexadecimal digit or a value above 0xFFFF.
RSL_STATUS _RslStringToUint16(char* text, uint16_t* value);

// The first entry of the current directory whose name fits the pattern ('?' is any one
// character): 0 and the name, or 104.
RSL_STATUS RslFindComponentPackageFile(const char* pattern, char* buffer, uint32_t capacity);
// The part after the last separator (the whole path without one; null for null).
const char* RslGetFileNameFromPath(const char* path);
// The part up to and including the last separator (empty without one): 0, or 101 for no path
// or buffer, or when it does not fit.
RSL_STATUS RslGetDirectoryFromPath(const char* path, char* buffer, uint32_t capacity);
