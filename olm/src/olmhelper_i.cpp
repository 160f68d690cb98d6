// String, hexadecimal and character helpers; wildcard matching; directory listings built on the
// find-file wrappers.
#include <cstring>

#include "olm/src/olm.h"
#include "pax/src/pax.h"

namespace {

// Characters are compared as signed bytes, so 0x80..0xFF are negative.
int32_t SignedChar(char c) {
    return static_cast<int32_t>(static_cast<signed char>(c));
}

int32_t HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool OlmIsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

bool OlmIsHexDigit(char c) {
    return HexDigitValue(c) >= 0;
}

bool OlmIsPrintableChar(char c) {
    return c >= 0x20 && c <= 0x7E;
}

bool OlmIsDecimalString(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    for (; *text != '\0'; ++text) {
        if (!OlmIsDecimalDigit(*text)) return false;
    }
    return true;
}

bool OlmIsHexString(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    for (; *text != '\0'; ++text) {
        if (!OlmIsHexDigit(*text)) return false;
    }
    return true;
}

uint64_t OlmHexSubstringToUint64(const char* text, uint32_t length) {
    if (text == nullptr) return 0;
    uint32_t count = length < 16 ? length : 16;
    uint64_t value = 0;
    for (uint32_t i = 0; i < count && text[i] != '\0'; ++i) {
        int32_t digit = HexDigitValue(text[i]);
        if (digit < 0) {
            // The 'x' of a leading "0x" adds nothing; any other character ends the number.
            if (i == 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
                value <<= 4;
                continue;
            }
            break;
        }
        value = (value << 4) + static_cast<uint64_t>(digit);
    }
    return value;
}

uint64_t OlmHexStringToUint64(const char* text) {
    if (text == nullptr) return 0;
    return OlmHexSubstringToUint64(text, static_cast<uint32_t>(std::strlen(text)));
}

char OlmToUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char OlmToLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void OlmStringToUpper(char* text) {
    for (; *text != '\0'; ++text) *text = OlmToUpper(*text);
}

void OlmStringToLower(char* text) {
    for (; *text != '\0'; ++text) *text = OlmToLower(*text);
}

void OlmReplaceChar(char* text, char oldChar, char newChar) {
    for (; *text != '\0'; ++text) {
        if (*text == oldChar) *text = newChar;
    }
}

int32_t OlmStringCompareNoCase(const char* a, const char* b) {
    size_t lengthA = std::strlen(a);
    size_t lengthB = std::strlen(b);
    size_t n = lengthA > lengthB ? lengthA : lengthB;
    int32_t difference = 0;
    // Stops at the first difference at the latest at the shorter string's terminator.
    for (size_t i = 0; i < n && difference == 0; ++i) {
        difference = SignedChar(OlmToLower(a[i])) - SignedChar(OlmToLower(b[i]));
    }
    return difference;
}

void OlmPadString(char* buffer, uint32_t width, char fill) {
    size_t length = std::strlen(buffer);
    while (length < width) buffer[length++] = fill;
    buffer[length] = '\0';
}

// ---------------------------------------------------------------------------------------------
// Wildcards

bool OlmMatchPattern(const char* text, const char* pattern, bool caseSensitive, bool negate) {
    int32_t textLength = static_cast<int32_t>(std::strlen(text));
    int32_t patternLength = static_cast<int32_t>(std::strlen(pattern));
    int32_t n = textLength > patternLength ? textLength : patternLength;
    bool state = true;
    for (int32_t i = 0; i < n && state; ++i) {
        // Past the end of the text there is no character; past the end of the pattern the scan
        // has already failed on the pattern's terminator.
        char t = i < textLength ? text[i] : '\0';
        char p = pattern[i];
        if (p == '?') continue;
        if (p != '*') {
            state = caseSensitive ? t == p : OlmToLower(t) == OlmToLower(p);
            continue;
        }
        int32_t stars = 0;
        for (int32_t k = i; k < patternLength; ++k) {
            if (pattern[k] == '*') ++stars;
        }
        int32_t room = (textLength - i) - ((patternLength - i) - stars);
        if (room < 0) room = 0;
        const char* restText = i < textLength ? text + i : "";
        const char* restPattern = pattern + i + 1;
        uint32_t restLength = static_cast<uint32_t>(patternLength - i - 1);
        for (int32_t j = 0; j <= room; ++j) {
            uint32_t trialSize = static_cast<uint32_t>(j) + restLength + 1;
            char* trial = static_cast<char*>(PaxAllocateMemory(trialSize, __FILE__, __LINE__));
            if (trial == nullptr) {
                PaxPrintDebugMessage(0x800000, "Error: Out of memory!!");
                break;
            }
            std::memset(trial, '?', static_cast<size_t>(j));
            std::memcpy(trial + j, restPattern, restLength + 1);
            state = OlmMatchPattern(restText, trial, caseSensitive, false);
            PaxFreeAllocatedMemory(trial, __FILE__, __LINE__);
            if (state) break;
        }
        // A star ends the scan: the trials have matched everything after it.
        break;
    }
    return negate ? !state : state;
}

bool OlmMatchWildcard(const char* text, const char* pattern) {
    bool negate = pattern[0] == '!';
    return OlmMatchPattern(text, negate ? pattern + 1 : pattern, false, negate);
}

bool OlmMatchWildcardCase(const char* text, const char* pattern) {
    bool negate = pattern[0] == '!';
    return OlmMatchPattern(text, negate ? pattern + 1 : pattern, true, negate);
}

// ---------------------------------------------------------------------------------------------
// Directory listings

namespace {

void FreeEntries(OLM_DIR_ENTRY* listing, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        PaxFreeAllocatedMemory(listing[i].Name, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(listing, __FILE__, __LINE__);
}

// In-place quicksort of the filled elements; any comparison result keeps the indexes in bounds.
void SortEntries(OLM_DIR_ENTRY* entries, int32_t low, int32_t high, OLM_DIR_COMPARE compare) {
    while (low < high) {
        OLM_DIR_ENTRY pivot = entries[(low + high) / 2];
        int32_t i = low;
        int32_t j = high;
        while (i <= j) {
            while (i <= high && compare(&entries[i], &pivot) < 0) ++i;
            while (j >= low && compare(&entries[j], &pivot) > 0) --j;
            if (i <= j) {
                OLM_DIR_ENTRY swap = entries[i];
                entries[i] = entries[j];
                entries[j] = swap;
                ++i;
                --j;
            }
        }
        // Recurse into the smaller side, loop over the larger one.
        if (j - low < high - i) {
            SortEntries(entries, low, j, compare);
            low = i;
        } else {
            SortEntries(entries, i, high, compare);
            high = j;
        }
    }
}

bool MatchesPatterns(const char* const* patterns, const char* name) {
    if (patterns == nullptr || patterns[0] == nullptr) return true;
    for (const char* const* p = patterns; *p != nullptr; ++p) {
        if (OlmMatchWildcard(name, *p)) return true;
    }
    return false;
}

bool IsDir(const OLM_FIND_CONTEXT* context) {
    return context->Kind == OLM_ENTRY_DIRECTORY;
}

int32_t FilterAll(void* data, OLM_FIND_CONTEXT* context) {
    return MatchesPatterns(static_cast<const char* const*>(data), context->Name) ? 1 : 0;
}

int32_t FilterDirectories(void* data, OLM_FIND_CONTEXT* context) {
    return IsDir(context) && MatchesPatterns(static_cast<const char* const*>(data), context->Name)
               ? 1
               : 0;
}

int32_t FilterFiles(void* data, OLM_FIND_CONTEXT* context) {
    return !IsDir(context) && MatchesPatterns(static_cast<const char* const*>(data), context->Name)
               ? 1
               : 0;
}

int32_t FilterFilesAndParent(void* data, OLM_FIND_CONTEXT* context) {
    if (IsDir(context)) return std::strcmp(context->Name, "..") == 0 ? 1 : 0;
    return FilterFiles(data, context);
}

int32_t FilterFilesAndCurrent(void* data, OLM_FIND_CONTEXT* context) {
    if (IsDir(context)) return std::strcmp(context->Name, ".") == 0 ? 1 : 0;
    return FilterFiles(data, context);
}

int32_t FilterFilesAndDots(void* data, OLM_FIND_CONTEXT* context) {
    if (IsDir(context)) {
        return std::strcmp(context->Name, ".") == 0 || std::strcmp(context->Name, "..") == 0 ? 1
                                                                                             : 0;
    }
    return FilterFiles(data, context);
}

bool IsParent(const OLM_DIR_ENTRY* e) {
    return std::strcmp(e->Name, "..") == 0;
}

int32_t ByGroup(const OLM_DIR_ENTRY* a, const OLM_DIR_ENTRY* b, int32_t firstKind) {
    if (a->Kind != b->Kind) return a->Kind == firstKind ? -1 : 1;
    return OlmStringCompareNoCase(a->Name, b->Name);
}

int32_t DirectoriesFirst(const OLM_DIR_ENTRY* a, const OLM_DIR_ENTRY* b) {
    return ByGroup(a, b, OLM_ENTRY_DIRECTORY);
}

int32_t FilesFirst(const OLM_DIR_ENTRY* a, const OLM_DIR_ENTRY* b) {
    return ByGroup(a, b, OLM_ENTRY_FILE);
}

int32_t ParentLast(const OLM_DIR_ENTRY* a, const OLM_DIR_ENTRY* b, int32_t firstKind) {
    bool parentA = IsParent(a);
    bool parentB = IsParent(b);
    if (parentA != parentB) return parentA ? 1 : -1;
    return ByGroup(a, b, firstKind);
}

int32_t DirectoriesFirstParentLast(const OLM_DIR_ENTRY* a, const OLM_DIR_ENTRY* b) {
    return ParentLast(a, b, OLM_ENTRY_DIRECTORY);
}

int32_t FilesFirstParentLast(const OLM_DIR_ENTRY* a, const OLM_DIR_ENTRY* b) {
    return ParentLast(a, b, OLM_ENTRY_FILE);
}

int32_t ByName(const OLM_DIR_ENTRY* a, const OLM_DIR_ENTRY* b) {
    return OlmStringCompareNoCase(a->Name, b->Name);
}

const OLM_DIR_FILTER kFilters[] = {
    FilterAll,         FilterDirectories, FilterFiles, FilterFilesAndParent, FilterFilesAndCurrent,
    FilterFilesAndDots};
const OLM_DIR_COMPARE kOrders[] = {DirectoriesFirst,     FilesFirst, DirectoriesFirstParentLast,
                                   FilesFirstParentLast, ByName,     nullptr};

}  // namespace

uint32_t OlmReadDirectory(const char* path, OLM_DIR_ENTRY** listing, OLM_DIR_FILTER filter,
                          OLM_DIR_COMPARE compare, void* filterData) {
    if (filter == nullptr || listing == nullptr) return 0;
    OLM_FIND_CONTEXT* context = OlmFindFirst(path);
    if (context == nullptr) {
        *listing = nullptr;
        return 0;
    }
    uint32_t wanted = 0;
    while (OlmFindNext(context) != nullptr) {
        if (filter(filterData, context) == 1) ++wanted;
    }
    OlmFindRewind(context);

    OLM_DIR_ENTRY* entries = nullptr;
    uint32_t filled = 0;
    if (wanted != 0) {
        entries = static_cast<OLM_DIR_ENTRY*>(PaxAllocateMemory(
            wanted * static_cast<uint32_t>(sizeof(OLM_DIR_ENTRY)), __FILE__, __LINE__));
    }
    if (entries != nullptr) {
        while (filled < wanted && OlmFindNext(context) != nullptr) {
            if (filter(filterData, context) != 1) continue;
            uint32_t size = static_cast<uint32_t>(std::strlen(context->Name)) + 1;
            char* name = static_cast<char*>(PaxAllocateMemory(size, __FILE__, __LINE__));
            if (name == nullptr) {
                FreeEntries(entries, filled);
                entries = nullptr;
                filled = 0;
                break;
            }
            std::memcpy(name, context->Name, size);
            entries[filled].Name = name;
            entries[filled].Kind = context->Kind;
            ++filled;
        }
        if (entries != nullptr && filled == 0) {
            // The directory lost its entries between the passes.
            FreeEntries(entries, 0);
            entries = nullptr;
        }
    }
    if (entries != nullptr && compare != nullptr) {
        SortEntries(entries, 0, static_cast<int32_t>(filled) - 1, compare);
    }
    OlmFindClose(context);
    *listing = entries;
    return filled;
}

uint32_t OlmReadDirectorySorted(const char* path, OLM_DIR_ENTRY** listing, uint32_t filterIndex,
                                uint32_t sortIndex, const char* const* patterns) {
    constexpr uint32_t kCount = sizeof(kFilters) / sizeof(kFilters[0]);
    if (filterIndex >= kCount || sortIndex >= kCount) {
        if (listing != nullptr) *listing = nullptr;
        return 0;
    }
    return OlmReadDirectory(path, listing, kFilters[filterIndex], kOrders[sortIndex],
                            const_cast<const char**>(patterns));
}

uint32_t OlmFreeDirectoryList(OLM_DIR_ENTRY* listing, uint32_t count) {
    if (listing == nullptr) return 0;
    FreeEntries(listing, count);
    return 0;
}

void OlmConvertPathSeparators(char* path) {
    OlmReplaceChar(path, '/', '\\');
}
