// Console and utility library: the string, hexadecimal and character helpers, and the
// directory listing, wildcard and path helpers shared by the library's screens and by the
// update library.
//
// Text is 8-bit (the ANSI code page); characters are taken as signed wherever a function
// subtracts or compares them. Nothing here knows of locales.
#pragma once

#include <cstdint>

#include "pax/src/paxtypes.h"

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

// ---------------------------------------------------------------------------------------------
// Command-line parser: a tool's options as a table of OLM_OPTION ended by an entry of kind 0.

enum : int32_t {
    OLM_OPT_END = 0,
    OLM_OPT_SWITCH = 1,           // nothing follows
    OLM_OPT_NUMBER = 2,           // decimal when all digits, else hexadecimal
    OLM_OPT_HEX = 3,              // hexadecimal
    OLM_OPT_TEXT = 4,             // one text, required
    OLM_OPT_OPTIONAL_TEXT = 5,    // one text, or nothing
    OLM_OPT_VALUE_LIST = 6,       // values matched in order against the elements (kinds 8 to 10)
    OLM_OPT_WORD_LIST = 7,        // words naming elements (kind 1)
    OLM_OPT_ELEMENT_DECIMAL = 8,  // list element: decimal number
    OLM_OPT_ELEMENT_HEX = 9,      // list element: hexadecimal number
    OLM_OPT_ELEMENT_TEXT = 10,    // list element: text
};

struct OLM_OPTION {
    const char* Name;  // as typed after '-' or '/', matched ignoring case
    int32_t Kind;
    int32_t Present;     // 0 before the parse; 1 when given; the status word of a failure on it
    uint32_t Minimum;    // numbers: lowest value (0 none); lists: fewest elements
    uint32_t Maximum;    // numbers: highest value (0 none); lists: most elements (0 none). After a
                         // read: the number, or the count of list elements
    uint32_t ConflictA;  // options sharing a bit of a mask exclude each other
    uint32_t ConflictB;
    OLM_OPTION* Elements;  // the element table of the list kinds
    const char* Text;      // after a read of a text kind: the token (until the next parse), or null
};

constexpr uint32_t OLM_PARSE_TOKEN_SLOTS = 256;
constexpr uint32_t OLM_PARSE_TOKEN_SIZE = 192;

// 0, or the status word of the failure (1 for a null table or a list without elements).
uint32_t OlmParseCommandLine(int32_t argc, const char* const* argv, OLM_OPTION* table);
// The status word of the last parse; with all three pointers, the option concerned, the
// conflicting or duplicated option (-1 where that does not apply) and the failing token (null).
uint32_t OlmGetCommandLineError(int32_t* option, int32_t* conflict, const char** token);

// ---------------------------------------------------------------------------------------------
// Numbers and texts of the screens.

PaxStatus OlmUpperCaseText(char* text);
// Exactly 16 upper-case hexadecimal digits (17 bytes with the terminator).
char* OlmUint64ToHexText(char* buffer, uint32_t low, uint32_t high);
// Hexadecimal (decimal 0) or decimal, with a comma between groups of three digits (separators 1).
char* OlmUint64ToText(char* buffer, uint32_t low, uint32_t high, uint8_t decimal,
                      uint8_t separators);
char* OlmUint64ToGroupedDecimal(char* buffer, uint32_t low, uint32_t high);
char* OlmUint64ToHex(char* buffer, uint32_t low, uint32_t high);
char* OlmUint64ToDecimalText(char* buffer, uint32_t low, uint32_t high, uint8_t separators);
char* OlmInsertThousandsSeparators(char* destination, const char* digits);
char* OlmReverseText(char* text);
uint64_t OlmDecimalTextToUint64(const char* text);
// The name between the last separator and the last '.' of that name; 1 without a '.'.
PaxStatus OlmFileBaseName(const char* path, char* out);
PaxStatus OlmTextBeforeDot(const char* text, char* out);
PaxStatus OlmTextAfterLastDot(const char* text, char* out);
// Texts of 4-digit hexadecimal words, blanks and line ends, ';' comments to the end of a line:
// 0 valid, 1 invalid; the conversion writes the words over the start of the text and sets the
// length to 2 times their count.
PaxStatus OlmCheckHexWordText(const char* text, uint32_t length);
PaxStatus OlmHexWordTextToWords(char* text, uint32_t* length);
