// Console and utility library: the string, hexadecimal and character helpers, and the
// directory listing, wildcard and path helpers shared by the library's screens and by the
// update library.
//
// Text is 8-bit (the ANSI code page); characters are taken as signed wherever a function
// subtracts or compares them. Nothing here knows of locales.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Characters and strings. None of these allocate or fail.

bool OlmIsDecimalDigit(char c);
bool OlmIsHexDigit(char c);
bool OlmIsPrintableChar(char c);

// False for a null or empty string; otherwise true when every character is a decimal digit.
bool OlmIsDecimalString(const char* text);
// False for a null or empty string; a leading "0x" or "0X" is skipped, then every remaining
// character must be a hexadecimal digit (so the bare prefix is accepted).
bool OlmIsHexString(const char* text);

// Value of the first min(16, length) characters read as hexadecimal (a leading "0x" counts two of
// them and adds nothing); reading also stops at the terminator and at the first character that is
// not a digit. No overflow test. 0 for a null string.
uint64_t OlmHexSubstringToUint64(const char* text, uint32_t length);
uint64_t OlmHexStringToUint64(const char* text);

char OlmToUpper(char c);
char OlmToLower(char c);
void OlmStringToUpper(char* text);
void OlmStringToLower(char* text);
void OlmReplaceChar(char* text, char oldChar, char newChar);

// 0 when equal ignoring ASCII case, else the difference (signed bytes widened to 32 bits) of the
// first differing pair of lower-case characters; the shorter string's terminator takes part.
int32_t OlmStringCompareNoCase(const char* a, const char* b);

// Appends the fill character until the string is `width` long; a longer string is not changed.
// The buffer must hold width + 1 bytes.
void OlmPadString(char* buffer, uint32_t width, char fill);

// ---------------------------------------------------------------------------------------------
// Directory enumeration and listings.

enum : int32_t {
    OLM_ENTRY_FILE = 1,
    OLM_ENTRY_DIRECTORY = 2,
};

// One entry of a listing. The name is a separate allocation owned by the listing.
struct OLM_DIR_ENTRY {
    char* Name;
    int32_t Kind;
};

// The operating system's find data of one entry, in its ANSI form.
constexpr uint32_t OLM_FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t OLM_MAX_PATH = 260;
struct OLM_FIND_DATA {
    uint32_t FileAttributes;
    char FileName[OLM_MAX_PATH];
};

// An operating-system find handle; OLM_INVALID_FIND_HANDLE marks an enumeration that failed.
typedef void* OLM_FIND_HANDLE;
#define OLM_INVALID_FIND_HANDLE (static_cast<OLM_FIND_HANDLE>(nullptr))

// An open enumeration of one directory. Name points into FindData (null before the first
// entry); Kind is 0 before the first entry. The context owns Pattern and Path.
struct OLM_FIND_CONTEXT {
    const char* Name;
    int32_t Kind;
    OLM_FIND_HANDLE Handle;
    OLM_FIND_DATA FindData;
    char* Pattern;
    char* Path;
};

// Keeps the entry the context is on when it returns 1.
typedef int32_t (*OLM_DIR_FILTER)(void* filterData, OLM_FIND_CONTEXT* context);
// Negative when the first entry comes first.
typedef int32_t (*OLM_DIR_COMPARE)(const OLM_DIR_ENTRY* a, const OLM_DIR_ENTRY* b);

OLM_FIND_CONTEXT* OlmFindFirst(const char* path);
OLM_FIND_CONTEXT* OlmFindNext(OLM_FIND_CONTEXT* context);
uint32_t OlmFindRewind(OLM_FIND_CONTEXT* context);
uint32_t OlmFindClose(OLM_FIND_CONTEXT* context);

// The entries `filter` keeps, sorted with `compare` when one is given. The listing belongs to the
// caller (OlmFreeDirectoryList). Without a filter: 0 and *listing untouched; on failure: 0 and
// *listing null.
uint32_t OlmReadDirectory(const char* path, OLM_DIR_ENTRY** listing, OLM_DIR_FILTER filter,
                          OLM_DIR_COMPARE compare, void* filterData);

// Built-in filters and orders (indexes 0 to 5 each). `patterns` is an array of wildcard patterns
// ended by a null pointer, or null for none.
enum : uint32_t {
    OLM_FILTER_ALL = 0,
    OLM_FILTER_DIRECTORIES = 1,
    OLM_FILTER_FILES = 2,
    OLM_FILTER_FILES_AND_PARENT = 3,
    OLM_FILTER_FILES_AND_CURRENT = 4,
    OLM_FILTER_FILES_AND_DOTS = 5,
};
enum : uint32_t {
    OLM_SORT_DIRECTORIES_FIRST = 0,
    OLM_SORT_FILES_FIRST = 1,
    OLM_SORT_DIRECTORIES_FIRST_PARENT_LAST = 2,
    OLM_SORT_FILES_FIRST_PARENT_LAST = 3,
    OLM_SORT_BY_NAME = 4,
    OLM_SORT_NONE = 5,
};
uint32_t OlmReadDirectorySorted(const char* path, OLM_DIR_ENTRY** listing, uint32_t filterIndex,
                                uint32_t sortIndex, const char* const* patterns);

uint32_t OlmFreeDirectoryList(OLM_DIR_ENTRY* listing, uint32_t count);

// ---------------------------------------------------------------------------------------------
// Wildcards: '*' any run, '?' any one character (also past the end of the text).

bool OlmMatchPattern(const char* text, const char* pattern, bool caseSensitive, bool negate);
// Case-insensitive; a leading '!' negates.
bool OlmMatchWildcard(const char* text, const char* pattern);
bool OlmMatchWildcardCase(const char* text, const char* pattern);

// ---------------------------------------------------------------------------------------------
// Current directory, separators and directory creation.

// Removes one trailing separator from the buffer in place, then makes the path the process's
// current directory. 0 on success, 1 on failure.
uint32_t OlmChangeDirectory(char* path);

// The current directory with a trailing separator, in a static buffer that the next call
// overwrites. Inside the state root's drive tree it is the Windows form ("C:\dir\"); elsewhere
// the native path, whose '/' separators are kept because a backslash form would name a path on
// the simulated drive instead.
const char* OlmGetCurrentDirectory();

// Replaces every '/' by a backslash in place.
void OlmConvertPathSeparators(char* path);

// Creates one directory; an existing directory or a missing parent is a failure. 0 or 1.
uint32_t OlmMakeDirectory(const char* path);

// ---------------------------------------------------------------------------------------------
// Operating-system find-file services (olm/src/windows).

OLM_FIND_HANDLE _OlmFindFirstFile(const char* pattern, OLM_FIND_DATA* data);
bool _OlmFindNextFile(OLM_FIND_HANDLE handle, OLM_FIND_DATA* data);
void _OlmFindCloseFile(OLM_FIND_HANDLE handle);
