// String, hexadecimal and character helpers; wildcard matching; directory listings built on the
// find-file wrappers; the status words of the library; the command-line parser; the number and
// text helpers of the screens.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "olm/src/olm.h"
#include "olm/src/olmui.h"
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
    // An index past the tables would call through whatever lies beyond them; such a call lists
    // nothing instead.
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

// ---- Status words of the console and utility library -----------------------------------------

namespace {

struct StatusText {
    PaxStatus word;
    const char* text;
};

constexpr StatusText kStatusTexts[] = {
    {OLM_STATUS_INITIALIZATION_FAILED, "OLM library initialization failed"},
    {OLM_STATUS_NO_KEYSTROKE, "No keystroke was read"},
    {OLM_STATUS_OUT_OF_RANGE, "OLM Out of range error"},
    {OLM_STATUS_ALLOCATION_FAILED, "OLM allocation failed"},
    {OLM_STATUS_PARSE_LIST_MALFORMED, "OLM command parse list malformed"},
    {OLM_STATUS_PARSE_CONFLICT, "OLM conflict detected in command list"},
    {OLM_STATUS_PARSE_INVALID_OPTION, "OLM invalid command parse option"},
    {OLM_STATUS_PARSE_NO_PARAMETERS, "OLM no additional parameters"},
    {OLM_STATUS_PARSE_DUPLICATE, "OLM duplicate parameter"},
    {OLM_STATUS_SCREEN_TOO_WIDE, "OLM screen size exceeds maximum horizontal resolution"},
    {OLM_STATUS_USER_EXIT, "OLM user exit"},
};

}  // namespace

PaxStatus OlmMakeStatus(PaxStatus word) {
    for (const StatusText& s : kStatusTexts) {
        if (s.word == word) return PaxMakeStatusCode(word >> 30, 0xC, word & 0xFFFF, s.text);
    }
    return word;
}

// ---- Command-line parser ----------------------------------------------------------------------

namespace {

struct ParseState {
    char tokens[OLM_PARSE_TOKEN_SLOTS][OLM_PARSE_TOKEN_SIZE];
    uint32_t status;
    int32_t option;
    int32_t conflict;
    const char* token;
};

ParseState g_parse{};

PaxStatus ParseFailure(PaxStatus word) {
    return OlmMakeStatus(word);
}

const char* Token(uint32_t index) {
    return index < OLM_PARSE_TOKEN_SLOTS ? g_parse.tokens[index] : "";
}

bool IsSwitchToken(const char* token) {
    return std::strlen(token) >= 2 && (token[0] == '-' || token[0] == '/') && token[1] != '-' &&
           token[1] != '/';
}

// The index of the entry the token names, or that of the terminating entry.
int32_t FindOption(const OLM_OPTION* table, const char* token) {
    const char* name =
        std::strlen(token) >= 2 && (token[0] == '/' || token[0] == '-') ? token + 1 : token;
    int32_t i = 0;
    for (; table[i].Kind != OLM_OPT_END; ++i) {
        if (table[i].Name != nullptr && OlmStringCompareNoCase(table[i].Name, name) == 0) return i;
    }
    return i;
}

bool IsSwitchOf(const OLM_OPTION* table, const char* token) {
    return IsSwitchToken(token) && table[FindOption(table, token)].Kind != OLM_OPT_END;
}

bool AtEnd(const char* token) {
    return token[0] == '\0' || IsSwitchToken(token);
}

bool AtEndNarrow(const OLM_OPTION* table, const char* token) {
    return token[0] == '\0' || IsSwitchOf(table, token);
}

// The arguments cut at ',' and '=' into the token table.
PaxStatus SplitArguments(int32_t argc, const char* const* argv, uint32_t* stoppedAt) {
    uint32_t count = 0;
    bool separatorSeen = false;
    auto store = [&](const std::string& chunk) -> bool {
        if (chunk.empty()) return true;
        if (chunk.size() >= OLM_PARSE_TOKEN_SIZE || count >= OLM_PARSE_TOKEN_SLOTS - 1) {
            if (count < OLM_PARSE_TOKEN_SLOTS) {
                std::memcpy(g_parse.tokens[count], chunk.c_str(),
                            std::min(chunk.size(), size_t{OLM_PARSE_TOKEN_SIZE - 1}));
            }
            *stoppedAt = count;
            return false;
        }
        std::memcpy(g_parse.tokens[count], chunk.c_str(), chunk.size() + 1);
        if (IsSwitchToken(chunk.c_str())) separatorSeen = false;
        ++count;
        return true;
    };
    for (int32_t a = 0; a < argc; ++a) {
        const char* arg = argv[a] != nullptr ? argv[a] : "";
        std::string chunk;
        for (const char* p = arg;; ++p) {
            if (*p != '\0' && *p != ',' && *p != '=') {
                chunk.push_back(*p);
                continue;
            }
            if (!store(chunk)) return ParseFailure(OLM_STATUS_PARSE_INVALID_OPTION);
            chunk.clear();
            if (*p == '\0') break;
            if (*p == '=') {
                const bool afterSwitch = count == 0 || IsSwitchToken(g_parse.tokens[count - 1]);
                if (!afterSwitch || separatorSeen) {
                    *stoppedAt = count;
                    return ParseFailure(OLM_STATUS_PARSE_INVALID_OPTION);
                }
            }
            separatorSeen = true;
        }
    }
    return 0;
}

// Checks the option table and the element tables of its lists; the failing entry goes to *bad.
PaxStatus ValidateTable(const OLM_OPTION* table, int32_t* bad) {
    for (int32_t i = 0; table[i].Kind != OLM_OPT_END; ++i) {
        const OLM_OPTION& o = table[i];
        *bad = i;
        if (o.Name == nullptr || o.Name[0] == '\0' || std::strpbrk(o.Name, "=-,/") != nullptr ||
            o.Present != 0 || o.Minimum > o.Maximum || o.Kind < 0 || o.Kind > OLM_OPT_WORD_LIST)
            return ParseFailure(OLM_STATUS_PARSE_LIST_MALFORMED);
        if (o.Kind != OLM_OPT_VALUE_LIST && o.Kind != OLM_OPT_WORD_LIST) continue;
        if (o.Elements == nullptr) return 1;
        for (const OLM_OPTION* e = o.Elements; e->Kind != OLM_OPT_END; ++e) {
            bool good = e->Present == 0 && e->Minimum <= e->Maximum;
            if (o.Kind == OLM_OPT_VALUE_LIST) {
                good =
                    good && e->Kind >= OLM_OPT_ELEMENT_DECIMAL && e->Kind <= OLM_OPT_ELEMENT_TEXT;
            } else {
                good = good && e->Kind == OLM_OPT_SWITCH && e->Name != nullptr &&
                       e->Name[0] != '\0' && !IsSwitchToken(e->Name);
            }
            if (!good) return ParseFailure(OLM_STATUS_PARSE_LIST_MALFORMED);
        }
    }
    return 0;
}

PaxStatus InRange(const OLM_OPTION& o, uint64_t value) {
    // A number that does not fit the 32-bit result is out of range, not its low bits: kept to
    // its low bits, 4294967308 would pass a bound of 16 as 12.
    if (value > 0xFFFFFFFFull) return ParseFailure(OLM_STATUS_OUT_OF_RANGE);
    if (o.Minimum != 0 && value < o.Minimum) return ParseFailure(OLM_STATUS_OUT_OF_RANGE);
    if (o.Maximum != 0 && value > o.Maximum) return ParseFailure(OLM_STATUS_OUT_OF_RANGE);
    return 0;
}

// The value of a decimal token; more than 64 bits of it count as too large.
uint64_t DecimalValue(const char* token) {
    uint64_t value = 0;
    for (const char* p = token; *p != '\0'; ++p) {
        if (value > (0xFFFFFFFFFFFFFFFFull - 9) / 10) return 0xFFFFFFFFFFFFFFFFull;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    return value;
}

// The value of a hexadecimal token (prefix allowed); more than 16 digits count as too large.
uint64_t HexValue(const char* token) {
    const char* digits = token;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
    while (*digits == '0' && digits[1] != '\0') ++digits;
    if (std::strlen(digits) > 16) return 0xFFFFFFFFFFFFFFFFull;
    return OlmHexStringToUint64(digits);
}

PaxStatus ReadNumber(OLM_OPTION& o, uint32_t* pos) {
    const char* token = Token(*pos);
    if (token[0] == '\0') return ParseFailure(OLM_STATUS_PARSE_NO_PARAMETERS);
    uint64_t value = 0;
    if (o.Kind == OLM_OPT_NUMBER && OlmIsDecimalString(token)) {
        value = DecimalValue(token);
    } else if (OlmIsHexString(token)) {
        value = HexValue(token);
    } else if (AtEnd(token)) {
        return ParseFailure(OLM_STATUS_PARSE_NO_PARAMETERS);
    } else {
        return ParseFailure(OLM_STATUS_PARSE_INVALID_OPTION);
    }
    PaxStatus range = InRange(o, value);
    if (range != 0) return range;
    o.Maximum = static_cast<uint32_t>(value);
    ++*pos;
    if (!AtEnd(Token(*pos))) return ParseFailure(OLM_STATUS_PARSE_INVALID_OPTION);
    return 0;
}

PaxStatus ReadText(const OLM_OPTION* table, OLM_OPTION& o, uint32_t* pos) {
    o.Text = nullptr;
    const char* token = Token(*pos);
    if (AtEndNarrow(table, token))
        return o.Kind == OLM_OPT_TEXT ? ParseFailure(OLM_STATUS_PARSE_NO_PARAMETERS) : 0;
    o.Text = token;
    ++*pos;
    if (!AtEndNarrow(table, Token(*pos))) return ParseFailure(OLM_STATUS_PARSE_INVALID_OPTION);
    return 0;
}

// The count of a list against its bounds. Unlike a number's, a list's maximum of 0 is a bound
// like any other: such a list takes no element.
PaxStatus CheckCount(OLM_OPTION& o, uint32_t count) {
    const uint32_t most = o.Maximum;
    o.Maximum = count;
    if (count < o.Minimum) return ParseFailure(OLM_STATUS_PARSE_NO_PARAMETERS);
    if (count > most) return ParseFailure(OLM_STATUS_OUT_OF_RANGE);
    return 0;
}

PaxStatus ReadValueList(OLM_OPTION& o, uint32_t* pos) {
    uint32_t count = 0;
    for (; !AtEnd(Token(*pos)); ++*pos, ++count) {
        OLM_OPTION& e = o.Elements[count];
        const char* token = Token(*pos);
        if (e.Kind == OLM_OPT_ELEMENT_DECIMAL || e.Kind == OLM_OPT_ELEMENT_HEX) {
            const bool decimal = e.Kind == OLM_OPT_ELEMENT_DECIMAL;
            if (decimal ? !OlmIsDecimalString(token) : !OlmIsHexString(token))
                return ParseFailure(OLM_STATUS_PARSE_INVALID_OPTION);
            const uint64_t value = decimal ? DecimalValue(token) : HexValue(token);
            PaxStatus range = InRange(e, value);
            if (range != 0) return range;
            e.Maximum = static_cast<uint32_t>(value);
        } else if (e.Kind == OLM_OPT_ELEMENT_TEXT) {
            e.Text = token;
        } else {
            return ParseFailure(OLM_STATUS_PARSE_INVALID_OPTION);
        }
        e.Present = 1;
    }
    return CheckCount(o, count);
}

PaxStatus ReadWordList(OLM_OPTION& o, uint32_t* pos) {
    uint32_t count = 0;
    for (; !AtEnd(Token(*pos)) && *pos < OLM_PARSE_TOKEN_SLOTS; ++*pos, ++count) {
        const int32_t i = FindOption(o.Elements, Token(*pos));
        // FindOption drops a leading '-' or '/'; a word of the list names an element as it is.
        OLM_OPTION& e = o.Elements[i];
        if (e.Kind == OLM_OPT_END || OlmStringCompareNoCase(e.Name, Token(*pos)) != 0)
            return ParseFailure(OLM_STATUS_PARSE_INVALID_OPTION);
        if (e.Present == 1) return ParseFailure(OLM_STATUS_PARSE_DUPLICATE);
        e.Present = 1;
    }
    return CheckCount(o, count);
}

}  // namespace

uint32_t OlmParseCommandLine(int32_t argc, const char* const* argv, OLM_OPTION* table) {
    std::memset(g_parse.tokens, 0, sizeof g_parse.tokens);
    g_parse.status = 0;
    g_parse.option = -1;
    g_parse.conflict = -1;
    g_parse.token = nullptr;
    if (table == nullptr) return g_parse.status = 1;

    uint32_t pos = 0;
    auto fail = [&](PaxStatus status, int32_t option, bool nameToken) {
        g_parse.status = status;
        if (option >= 0) {
            g_parse.option = option;
            table[option].Present = static_cast<int32_t>(status);
        }
        if (nameToken) {
            uint32_t at = pos;
            if (at >= OLM_PARSE_TOKEN_SLOTS) at = OLM_PARSE_TOKEN_SLOTS - 1;
            if (g_parse.tokens[at][0] == '\0' && at > 0) --at;
            g_parse.token = g_parse.tokens[at];
        }
        return status;
    };

    PaxStatus status = SplitArguments(argc, argv, &pos);
    if (status != 0) return fail(status, -1, true);
    int32_t bad = -1;
    status = ValidateTable(table, &bad);
    if (status != 0) {
        g_parse.option = bad;
        g_parse.status = status;
        return status;
    }
    for (pos = 1; pos < OLM_PARSE_TOKEN_SLOTS && g_parse.tokens[pos][0] != '\0';) {
        const char* token = g_parse.tokens[pos];
        if (!IsSwitchToken(token))
            return fail(ParseFailure(OLM_STATUS_PARSE_INVALID_OPTION), -1, true);
        const int32_t i = FindOption(table, token);
        OLM_OPTION& o = table[i];
        if (o.Kind == OLM_OPT_END)
            return fail(ParseFailure(OLM_STATUS_PARSE_INVALID_OPTION), -1, true);
        if (o.Present == 1) {
            g_parse.conflict = i;
            return fail(ParseFailure(OLM_STATUS_PARSE_DUPLICATE), i, true);
        }
        for (int32_t j = 0; table[j].Kind != OLM_OPT_END; ++j) {
            if (j == i || table[j].Present != 1) continue;
            if ((o.ConflictA & table[j].ConflictA) != 0 ||
                (o.ConflictB & table[j].ConflictB) != 0) {
                g_parse.conflict = j;
                return fail(ParseFailure(OLM_STATUS_PARSE_CONFLICT), i, true);
            }
        }
        ++pos;
        switch (o.Kind) {
            case OLM_OPT_SWITCH:
                status = AtEnd(Token(pos)) ? 0 : ParseFailure(OLM_STATUS_PARSE_INVALID_OPTION);
                break;
            case OLM_OPT_NUMBER:
            case OLM_OPT_HEX:
                status = ReadNumber(o, &pos);
                break;
            case OLM_OPT_TEXT:
            case OLM_OPT_OPTIONAL_TEXT:
                status = ReadText(table, o, &pos);
                break;
            case OLM_OPT_VALUE_LIST:
                status = ReadValueList(o, &pos);
                break;
            case OLM_OPT_WORD_LIST:
                status = ReadWordList(o, &pos);
                break;
            default:
                status = ParseFailure(OLM_STATUS_PARSE_INVALID_OPTION);
                break;
        }
        if (status != 0) return fail(status, i, true);
        o.Present = 1;
    }
    return 0;
}

uint32_t OlmGetCommandLineError(int32_t* option, int32_t* conflict, const char** token) {
    if (option != nullptr && conflict != nullptr && token != nullptr) {
        *option = g_parse.option;
        *conflict = g_parse.conflict;
        *token = g_parse.token;
    }
    return g_parse.status;
}

// ---- Numbers and texts ------------------------------------------------------------------------

PaxStatus OlmUpperCaseText(char* text) {
    if (text != nullptr) OlmStringToUpper(text);
    return 0;
}

char* OlmUint64ToHexText(char* buffer, uint32_t low, uint32_t high) {
    if (buffer == nullptr) return buffer;
    std::snprintf(buffer, 17, "%08X%08X", high, low);
    return buffer;
}

char* OlmInsertThousandsSeparators(char* destination, const char* digits) {
    if (destination == nullptr || digits == nullptr) return destination;
    const size_t n = std::strlen(digits);
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    std::memcpy(destination, out.c_str(), out.size() + 1);
    return destination;
}

char* OlmReverseText(char* text) {
    if (text == nullptr) return text;
    const size_t n = std::strlen(text);
    char* copy =
        static_cast<char*>(PaxAllocateMemory(static_cast<uint32_t>(n + 1), __FILE__, __LINE__));
    if (copy == nullptr) return text;
    for (size_t i = 0; i < n; ++i) copy[i] = text[n - 1 - i];
    std::memcpy(text, copy, n);
    PaxFreeAllocatedMemory(copy, __FILE__, __LINE__);
    return text;
}

char* OlmUint64ToDecimalText(char* buffer, uint32_t low, uint32_t high, uint8_t separators) {
    if (buffer == nullptr) return buffer;
    uint64_t value = (static_cast<uint64_t>(high) << 32) | low;
    char digits[21];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    digits[n] = '\0';
    OlmReverseText(digits);
    if (separators != 0)
        OlmInsertThousandsSeparators(buffer, digits);
    else
        std::memcpy(buffer, digits, n + 1);
    return buffer;
}

char* OlmUint64ToText(char* buffer, uint32_t low, uint32_t high, uint8_t decimal,
                      uint8_t separators) {
    if (decimal == 0) return OlmUint64ToHexText(buffer, low, high);
    return OlmUint64ToDecimalText(buffer, low, high, separators);
}

char* OlmUint64ToGroupedDecimal(char* buffer, uint32_t low, uint32_t high) {
    return OlmUint64ToText(buffer, low, high, 1, 1);
}

char* OlmUint64ToHex(char* buffer, uint32_t low, uint32_t high) {
    return OlmUint64ToText(buffer, low, high, 0, 0);
}

uint64_t OlmDecimalTextToUint64(const char* text) {
    uint64_t value = 0;
    if (text == nullptr) return 0;
    for (const char* p = text; *p != '\0'; ++p)
        value = value * 10 + static_cast<uint64_t>(static_cast<int64_t>(*p - '0'));
    return value;
}

PaxStatus OlmFileBaseName(const char* path, char* out) {
    if (path == nullptr || out == nullptr) return 1;
    const char* name = std::strrchr(path, '/');
    if (name == nullptr) name = std::strrchr(path, '\\');
    name = name != nullptr ? name + 1 : path;
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) return 1;
    std::memcpy(out, name, static_cast<size_t>(dot - name));
    out[dot - name] = '\0';
    return 0;
}

PaxStatus OlmTextBeforeDot(const char* text, char* out) {
    if (text == nullptr || out == nullptr) return 1;
    const char* dot = std::strchr(text, '.');
    const size_t n = dot != nullptr ? static_cast<size_t>(dot - text) : std::strlen(text);
    std::memcpy(out, text, n);
    out[n] = '\0';
    return 0;
}

PaxStatus OlmTextAfterLastDot(const char* text, char* out) {
    if (text == nullptr || out == nullptr) return 1;
    const char* dot = std::strrchr(text, '.');
    const char* from = dot != nullptr ? dot + 1 : text + std::strlen(text);
    std::memmove(out, from, std::strlen(from) + 1);
    return 0;
}

PaxStatus OlmCheckHexWordText(const char* text, uint32_t length) {
    if (text == nullptr || length == 0) return 0;
    bool comment = false;
    for (uint32_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (comment) {
            if (c == '\n') {
                comment = false;
            } else if (!OlmIsPrintableChar(c) &&
                       !(c == '\r' && i + 1 < length && text[i + 1] == '\n')) {
                return 1;
            }
        } else if (c == ';') {
            comment = true;
        } else if (!OlmIsHexDigit(c) && c != ' ' && c != '\n' && c != '\r') {
            return 1;
        }
    }
    return comment ? 1 : 0;
}

PaxStatus OlmHexWordTextToWords(char* text, uint32_t* length) {
    if (length == nullptr || text == nullptr || *length == 0) return 0;
    if (OlmCheckHexWordText(text, *length) != 0) return 1;
    const uint32_t size = *length;
    uint32_t words = 0;
    for (uint32_t i = 0; i < size;) {
        const char c = text[i];
        if (c == ';') {
            while (i < size && text[i] != '\n') ++i;
        } else if (OlmIsHexDigit(c)) {
            const uint32_t take = size - i < 4 ? size - i : 4;
            const uint16_t word = static_cast<uint16_t>(OlmHexSubstringToUint64(text + i, take));
            i += take;
            std::memcpy(text + 2 * words, &word, sizeof word);
            ++words;
        } else {
            ++i;
        }
    }
    *length = 2 * words;
    return 0;
}
