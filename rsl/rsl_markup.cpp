// The table-driven markup reader: text lines (modes 1 and 2) and XML (modes 3 and 4).
#include "rsl/rsl_markup.h"

#include <cstdio>
#include <cstring>

#include "olm/src/olm.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_text.h"

namespace {

const char kUnit[] = "rsl_markup";

constexpr size_t kLineChars = 1023;                 // characters of one line
constexpr size_t kMaxSkippedChars = 1 << 20;        // of an over-long line
constexpr size_t kLineBufferSize = kLineChars + 4;  // a line, CR of CRLF, LF, guard CR, NUL
constexpr size_t kTextSize = 1024;                  // a word, a value or a tag with terminator
const char kBlanks[] = " \t";

struct MarkupState {
    std::FILE* file;
    uint32_t mode;
    char line[kLineBufferSize];
    size_t position;
    uint32_t lineNumber;
    char value[kTextSize];
    char comment;            // comment character of the mode, 0 for none
    const char* keywordEnd;  // terminators of a keyword
    const char* valueEnd;    // terminators of a value
    uint8_t versionPass;
    RSL_VERSION version;  // configuration version in force
    RslList stack;        // open section tables, the root at the bottom
};

MarkupState g_markup;

// ---- Small helpers ---------------------------------------------------------------------------

void CopyCut(char* destination, size_t size, const char* source) {
    if (size == 0) return;
    size_t length = std::strlen(source);
    if (length > size - 1) length = size - 1;
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

void Trim(char* text, const char* set) {
    RslTrimLeft(text, set);
    RslTrimRight(text, set);
}

bool IsEndRecord(const RSL_MARKUP_RECORD* r) {
    return r->Kind == RSL_MARKUP_END;
}

bool InRange(const RSL_VERSION& v, const RSL_VERSION& from, const RSL_VERSION& to) {
    uint64_t n = RslVersionNumber(v);
    return n >= RslVersionNumber(from) && n <= RslVersionNumber(to);
}

RSL_MARKUP_RECORD* CurrentTable() {
    RslListItem* top = RslListGetLastItem(&g_markup.stack);
    return static_cast<RSL_MARKUP_RECORD*>(RslListGetItemData(top));
}

RSL_STATUS PushTable(RSL_MARKUP_RECORD* table) {
    RSL_STATUS status = RslListAddItem(&g_markup.stack, table);
    if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "RslMarkupAddressAddItem error", status);
    return status;
}

RSL_STATUS PopTable() {
    RSL_STATUS status = RslListRemoveItem(&g_markup.stack, RslListGetLastItem(&g_markup.stack));
    if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "RslMarkupAddressRemoveItem error", status);
    return status;
}

void _RslMarkupSetFound(RSL_MARKUP_RECORD* record) {
    if (_RslMarkupVersionPass(0, 0) == 0) record->Found = 1;
}

void _RslMarkupSetValuePresent(RSL_MARKUP_RECORD* record) {
    record->ValuePresent = 1;
}

namespace {

// The file each mode reads, as its messages name it.
const char* FileKindOfMode(uint32_t mode) {
    switch (mode) {
        case RSL_MARKUP_MODE_NVMMAP:
            return "NVM map file";
        case RSL_MARKUP_MODE_XML_STRICT:
            return "discovery file";
        case RSL_MARKUP_MODE_XML_TOLERANT:
            return "component package file";
        default:
            return "config file";
    }
}

}  // namespace

void _RslSetMarkupDelimiters(uint32_t mode) {
    if (mode == RSL_MARKUP_MODE_CONFIG || mode == RSL_MARKUP_MODE_NVMMAP) {
        g_markup.comment = ';';
        g_markup.keywordEnd = ":\n";
        g_markup.valueEnd = "\n";
    } else {
        g_markup.comment = '\0';
        g_markup.keywordEnd = " =\n";
        g_markup.valueEnd = ">";
    }
}

void _RslResetWordReader(std::FILE* file, uint32_t mode) {
    g_markup.file = file;
    g_markup.mode = mode;
    g_markup.line[0] = '\0';
    g_markup.position = 0;
    g_markup.lineNumber = 0;
    g_markup.value[0] = '\0';
}

// ---- Line and word reader ----------------------------------------------------------------

// Reads the next line into the line buffer. Lines end at a line feed; a carriage return guards
// the end of every complete line so that no word or value runs on into the next one. A line of
// more than 1023 characters is a bad line, except in the tolerant XML mode, which collects its
// tags across lines and takes the rest as the next piece. Reading such a line on as several
// lines would cut its value short without a word (a path, a map entry) and take the rest as a
// line of its own: a keyword-less map section would store it as data.
RSL_STATUS _RslReadLine() {
    enum { kLineFeed, kEndOfFile, kPiece, kTooLong } end = kEndOfFile;
    size_t length = 0;
    int c = 0;
    while ((c = std::fgetc(g_markup.file)) != EOF) {
        if (c == '\n') {
            end = kLineFeed;
            break;
        }
        if (length < kLineChars) {
            g_markup.line[length++] = static_cast<char>(c);
            continue;
        }
        int next = c == '\r' ? std::fgetc(g_markup.file) : 0;
        if (c == '\r' && (next == '\n' || next == EOF)) {
            // The carriage return of a CRLF line end is no character of the line.
            g_markup.line[length++] = '\r';
            end = next == '\n' ? kLineFeed : kEndOfFile;
            break;
        }
        if (c == '\r') std::ungetc(next, g_markup.file);
        if (g_markup.mode == RSL_MARKUP_MODE_XML_TOLERANT) {
            std::ungetc(c, g_markup.file);
            end = kPiece;
            break;
        }
        // The rest of the line is skipped, but only so far: an endless input (a device, a
        // line that never ends) must not keep the read going.
        end = kTooLong;
        for (size_t skipped = 0; skipped < kMaxSkippedChars; ++skipped) {
            if ((c = std::fgetc(g_markup.file)) == EOF || c == '\n') break;
        }
        break;
    }
    if (length == 0 && end == kEndOfFile) return RSL_STATUS_END_OF_FILE;
    ++g_markup.lineNumber;
    g_markup.position = 0;
    g_markup.line[length] = '\0';
    if (end == kTooLong) {
        g_markup.line[0] = '\0';
        RslDebugPrint(RSL_LEVEL_ERROR, "Read %s error. Line %d is too long\n",
                      FileKindOfMode(g_markup.mode), g_markup.lineNumber);
        return RSL_STATUS_BAD_LINE;
    }
    // A zero byte is no character of a text line: the text after it would be lost unseen, a
    // keyword or value cut short, and the line's end with it.
    if (std::memchr(g_markup.line, '\0', length) != nullptr) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Read %s error. Line %d holds a NUL byte\n",
                      FileKindOfMode(g_markup.mode), g_markup.lineNumber);
        return RSL_STATUS_BAD_LINE;
    }
    if (end == kLineFeed) g_markup.line[length++] = '\n';
    if (end != kPiece) g_markup.line[length++] = '\r';
    g_markup.line[length] = '\0';

    // Comment: the rest of the line goes, its end stays.
    if (g_markup.comment != '\0') {
        char* comment = std::strchr(g_markup.line, g_markup.comment);
        if (comment != nullptr) std::memcpy(comment, "\n\r", 3);
    }
    RslTrimLeft(g_markup.line, kBlanks);
    if (g_markup.line[0] == ':') {
        RslDebugPrint(RSL_LEVEL_ERROR, "Read config file error. Incorect line %d\n",
                      g_markup.lineNumber);
        return RSL_STATUS_BAD_LINE;
    }
    return RSL_STATUS_SUCCESS;
}

// Position of the first terminator at or after `from`; a line feed in the set also matches a
// carriage return.
const char* _RslFindDelimiter(const char* from, const char* terminators) {
    bool lineEnd = std::strchr(terminators, '\n') != nullptr;
    for (const char* p = from; *p != '\0'; ++p) {
        if (std::strchr(terminators, *p) != nullptr || (lineEnd && *p == '\r')) return p;
    }
    return nullptr;
}

// The text from the position up to the next terminator, cut to the word buffer; the position
// moves past the terminator. Reads further lines while the rest of the line has none.
RSL_STATUS _RslGetWord(char* word, size_t size, const char* terminators) {
    for (;;) {
        const char* from = g_markup.line + g_markup.position;
        const char* end = _RslFindDelimiter(from, terminators);
        if (end != nullptr) {
            size_t length = static_cast<size_t>(end - from);
            if (length > size - 1) length = size - 1;
            std::memcpy(word, from, length);
            word[length] = '\0';
            g_markup.position = static_cast<size_t>(end - g_markup.line) + 1;
            return RSL_STATUS_SUCCESS;
        }
        RSL_STATUS status = _RslReadLine();
        if (status != RSL_STATUS_SUCCESS) return status;
    }
}

// True when `word` stands right before `end` in the line, blanks between them allowed; gives
// the word's first position.
bool _RslMatchWordBackwards(const char* word, size_t end, size_t* start) {
    while (end > 0 && (g_markup.line[end - 1] == ' ' || g_markup.line[end - 1] == '\t')) --end;
    size_t length = std::strlen(word);
    if (end < length || std::memcmp(g_markup.line + end - length, word, length) != 0) return false;
    *start = end - length;
    return true;
}

// Gives the word just read back, so that the next read starts at its first character.
void _RslUngetWord(const char* word) {
    size_t end = g_markup.position > 0 ? g_markup.position - 1 : 0;
    size_t start = 0;
    if (_RslMatchWordBackwards(word, end, &start)) {
        g_markup.position = start;
    } else {
        RslDebugTrace("_RslUngetWord failed (keyword: '%s')\n", word);
    }
}

// ---- Values ------------------------------------------------------------------------------

void StoreValue(RSL_MARKUP_RECORD* record, const char* text, uint32_t mode) {
    uint32_t type = record->ValueType;
    bool xml = mode == RSL_MARKUP_MODE_XML_STRICT;
    bool stores =
        xml ? (type == RSL_VALUE_DEC32 || type == RSL_VALUE_HEX32 || type == RSL_VALUE_HEX16 ||
               type == RSL_VALUE_TEXT)
            : (type == RSL_VALUE_BOOLEAN || type == RSL_VALUE_DEC32 || type == RSL_VALUE_HEX32 ||
               type == RSL_VALUE_HEX16 || type == RSL_VALUE_HEX8 || type == RSL_VALUE_TEXT);
    if (!stores) return;
    if (record->Destination == nullptr) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Value record for keyword '%s' is NULL\n",
                      record->Keyword != nullptr ? record->Keyword : "");
        return;
    }
    switch (type) {
        case RSL_VALUE_BOOLEAN:
            *static_cast<uint8_t*>(record->Destination) =
                OlmStringCompareNoCase(text, "true") == 0 ? 1 : 0;
            break;
        case RSL_VALUE_DEC32: {
            int value = 0;
            std::sscanf(text, "%d", &value);
            int32_t stored = value;
            std::memcpy(record->Destination, &stored, sizeof(stored));
            break;
        }
        case RSL_VALUE_HEX32:
        case RSL_VALUE_HEX16:
        case RSL_VALUE_HEX8: {
            unsigned value = 0;
            std::sscanf(text, "%X", &value);
            if (type == RSL_VALUE_HEX32) {
                uint32_t stored = value;
                std::memcpy(record->Destination, &stored, sizeof(stored));
            } else if (type == RSL_VALUE_HEX16) {
                uint16_t stored = static_cast<uint16_t>(value);
                std::memcpy(record->Destination, &stored, sizeof(stored));
            } else {
                *static_cast<uint8_t*>(record->Destination) = static_cast<uint8_t>(value);
            }
            break;
        }
        case RSL_VALUE_TEXT:
            CopyCut(static_cast<char*>(record->Destination), record->Size, text);
            break;
        default:
            break;
    }
}

bool IsBoolean(const char* text) {
    return OlmStringCompareNoCase(text, "true") == 0 || OlmStringCompareNoCase(text, "false") == 0;
}

// ---- Close checks --------------------------------------------------------------------------

const RSL_MARKUP_RECORD* FindKeyword(const RSL_MARKUP_RECORD* table, const char* keyword) {
    for (const RSL_MARKUP_RECORD* r = table; !IsEndRecord(r); ++r) {
        if (r->Kind == RSL_MARKUP_KEYWORD && r->Keyword != nullptr &&
            std::strcmp(r->Keyword, keyword) == 0) {
            return r;
        }
    }
    return nullptr;
}

bool WasFound(const RSL_MARKUP_RECORD* table, const char* keyword) {
    const RSL_MARKUP_RECORD* r = FindKeyword(table, keyword);
    return r != nullptr && r->Found != 0;
}

const char* Name(const RSL_MARKUP_RECORD* record) {
    return record->Keyword != nullptr ? record->Keyword : "";
}

RSL_STATUS _RslCheckKeywordVersion(const RSL_MARKUP_RECORD* record, const RSL_VERSION& v) {
    if (record->Found != 0 && !InRange(v, record->AllowedFrom, record->AllowedTo)) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Keyword '%s' is invalid for this configuration file version (%d.%d.%d)\n",
                      Name(record), static_cast<int>(v.Major), static_cast<int>(v.Minor),
                      static_cast<int>(v.Build));
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    if (record->Found == 0 && InRange(v, record->RequiredFrom, record->RequiredTo) &&
        InRange(v, record->AllowedFrom, record->AllowedTo)) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Keyword '%s' is required\n", Name(record));
        return RSL_STATUS_REQUIRED_MISSING;
    }
    return RSL_STATUS_SUCCESS;
}

void _RslCheckParentKeyword(const RSL_MARKUP_RECORD* table, const RSL_MARKUP_RECORD* record) {
    if (record->Found == 0 || record->ParentKeywords == nullptr) return;
    char list[64];
    CopyCut(list, sizeof(list), record->ParentKeywords);
    char* rest = list;
    for (int n = 0; n < 3 && rest != nullptr && *rest != '\0'; ++n) {
        char* separator = std::strchr(rest, ';');
        if (separator != nullptr) *separator = '\0';
        if (WasFound(table, rest)) return;
        rest = separator != nullptr ? separator + 1 : nullptr;
    }
    RslDebugPrint(RSL_LEVEL_WARNING, "Missing parent keyword (%s) required by keyword %s\n",
                  record->ParentKeywords, Name(record));
}

RSL_STATUS _RslHandleCloseSection(const RSL_MARKUP_RECORD* table) {
    if (_RslMarkupVersionPass(0, 0) != 0 || table == nullptr) return RSL_STATUS_SUCCESS;
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    for (const RSL_MARKUP_RECORD* r = table; !IsEndRecord(r); ++r) {
        if (r->Kind == RSL_MARKUP_INCLUDE || r->ValueType == RSL_VALUE_SECTION_BEGIN ||
            r->ValueType == RSL_VALUE_SECTION_END) {
            continue;
        }
        RSL_STATUS status = _RslCheckKeywordVersion(r, g_markup.version);
        if (status != RSL_STATUS_SUCCESS) return status;
        if (r->Found != 0 && r->ValueRequired != 0 && r->ValuePresent == 0) {
            RslDebugPrint(RSL_LEVEL_ERROR, "Value for keyword '%s' is required\n", Name(r));
            result = RSL_STATUS_REQUIRED_MISSING;
        }
        _RslCheckParentKeyword(table, r);
    }
    if (result == RSL_STATUS_SUCCESS && FindKeyword(table, "DEVICENAME") != nullptr) {
        bool subVendor = WasFound(table, "SUBVENDOR");
        bool subDevice = WasFound(table, "SUBDEVICE");
        if (subVendor != subDevice) {
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "SUBVENDOR and SUBDEVICE are required both to be present or both to be "
                          "removed from config file\n");
            return RSL_STATUS_BAD_LINE;
        }
        if (!subVendor && !WasFound(table, "REPLACES")) {
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "Config file should contain REPLACES keyword or combination of "
                          "SUBVENDOR and SUBDEVICE keywords\n");
            return RSL_STATUS_BAD_LINE;
        }
    }
    return result;
}

// ---- Matchers ------------------------------------------------------------------------------

// The text matcher (modes 1 to 3). Gives the matching keyword record of the current section, or
// none; section begins open their table, section ends are checked and closed here.
RSL_STATUS _RslMatchMarkupInSection(const char* word, RSL_MARKUP_RECORD** match) {
    *match = nullptr;
    RSL_MARKUP_RECORD* table = CurrentTable();
    if (table == nullptr) return RSL_STATUS_BAD_LINE;
    for (RSL_MARKUP_RECORD* r = table; !IsEndRecord(r); ++r) {
        if (r->Kind != RSL_MARKUP_KEYWORD || r->Keyword == nullptr ||
            std::strcmp(r->Keyword, word) != 0) {
            continue;
        }
        if (r->Found != 0 && r->ValueType != RSL_VALUE_SECTION_BEGIN) {
            RslDebugPrint(RSL_LEVEL_WARNING,
                          "Found duplicated keyword in configuration file: '%s'\n", word);
            RslDebugPrint(RSL_LEVEL_INFO, "         - using last found value\n");
        }
        _RslMarkupSetFound(r);
        *match = r;
        if (r->ValueType == RSL_VALUE_SECTION_BEGIN) {
            RSL_MARKUP_RECORD* section = static_cast<RSL_MARKUP_RECORD*>(r->Destination);
            if (section == nullptr) return RSL_STATUS_BAD_LINE;
            _RslMarkupClearFlags(section);
            return PushTable(section);
        }
        if (r->ValueType == RSL_VALUE_SECTION_END) {
            RSL_STATUS checks = _RslHandleCloseSection(table);
            RSL_STATUS status = PopTable();
            return status != RSL_STATUS_SUCCESS ? status : checks;
        }
        return RSL_STATUS_SUCCESS;
    }
    return RSL_STATUS_SUCCESS;
}

RSL_MARKUP_RECORD* FindKeywordless(RSL_MARKUP_RECORD* table) {
    if (table == nullptr) return nullptr;
    for (RSL_MARKUP_RECORD* r = table; !IsEndRecord(r); ++r) {
        if (r->Kind == RSL_MARKUP_KEYWORDLESS) return r;
    }
    return nullptr;
}

// Looks a token up in a table and, through included tables, in the tables it includes. Gives
// the record and the table directly included by `table` through which it was found (none when
// it stands in `table` itself).
RSL_MARKUP_RECORD* FindXmlRecord(RSL_MARKUP_RECORD* table, const char* token,
                                 RSL_MARKUP_RECORD** includedBy, int depth) {
    if (table == nullptr || depth > 16) return nullptr;
    for (RSL_MARKUP_RECORD* r = table; !IsEndRecord(r); ++r) {
        if (r->Kind == RSL_MARKUP_KEYWORD && r->Keyword != nullptr &&
            std::strcmp(r->Keyword, token) == 0) {
            *includedBy = nullptr;
            return r;
        }
        if (r->Kind == RSL_MARKUP_INCLUDE) {
            RSL_MARKUP_RECORD* inner = nullptr;
            RSL_MARKUP_RECORD* found = FindXmlRecord(r->IncludedTable, token, &inner, depth + 1);
            if (found != nullptr) {
                *includedBy = r->IncludedTable;
                return found;
            }
        }
    }
    return nullptr;
}

RSL_STATUS OpenSection(RSL_MARKUP_RECORD* record) {
    RSL_MARKUP_RECORD* section = static_cast<RSL_MARKUP_RECORD*>(record->Destination);
    if (section == nullptr) return RSL_STATUS_BAD_LINE;
    _RslMarkupClearFlags(section);
    return PushTable(section);
}

// The XML matcher of the tolerant mode: no found flags, no duplicate warnings, no checks.
RSL_STATUS _RslMatchXmlMarkupInSection(const char* token, RSL_MARKUP_RECORD** match) {
    *match = nullptr;
    RSL_MARKUP_RECORD* table = CurrentTable();
    if (table == nullptr) return RSL_STATUS_BAD_LINE;
    RSL_MARKUP_RECORD* includedBy = nullptr;
    RSL_MARKUP_RECORD* r = FindXmlRecord(table, token, &includedBy, 0);
    if (r == nullptr) return RSL_STATUS_UNKNOWN_KEYWORD;
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (includedBy != nullptr) {
        status = PushTable(includedBy);
        if (status != RSL_STATUS_SUCCESS) return status;
    }
    switch (r->ValueType) {
        case RSL_VALUE_SECTION_BEGIN:
            status = OpenSection(r);
            break;
        case RSL_VALUE_SECTION_END:
            status = PopTable();
            break;
        case RSL_VALUE_SECTION_SWITCH: {
            status = PopTable();
            if (status == RSL_STATUS_SUCCESS) status = PopTable();
            if (status != RSL_STATUS_SUCCESS) return status;
            RSL_MARKUP_RECORD* now = CurrentTable();
            if (now == nullptr) return RSL_STATUS_BAD_LINE;
            if (!IsEndRecord(now) && now->ValueType == RSL_VALUE_SECTION_BEGIN) {
                status = OpenSection(now);
                r = now;
            }
            break;
        }
        default:
            break;
    }
    if (status == RSL_STATUS_SUCCESS) *match = r;
    return status;
}

// ---- Record processing -----------------------------------------------------------------

RSL_STATUS _RslProcessMarkupRecord(RSL_MARKUP_RECORD* record) {
    char trace[kTextSize + 64];
    int used = std::snprintf(trace, sizeof(trace), "Markup: [%s]", Name(record));
    if (used < 0) used = 0;
    size_t at =
        static_cast<size_t>(used) < sizeof(trace) ? static_cast<size_t>(used) : sizeof(trace) - 1;
    const void* d = record->Destination;
    if (d != nullptr) {
        switch (record->ValueType) {
            case RSL_VALUE_TEXT:
                std::snprintf(trace + at, sizeof(trace) - at, ",\tValue: [%s]",
                              static_cast<const char*>(d));
                break;
            case RSL_VALUE_DEC32: {
                int32_t v;
                std::memcpy(&v, d, sizeof(v));
                std::snprintf(trace + at, sizeof(trace) - at, ",\tValue: [%d]", v);
                break;
            }
            case RSL_VALUE_DEC16: {
                int16_t v;
                std::memcpy(&v, d, sizeof(v));
                std::snprintf(trace + at, sizeof(trace) - at, ",\tValue: [%d]", v);
                break;
            }
            case RSL_VALUE_DEC8:
                std::snprintf(trace + at, sizeof(trace) - at, ",\tValue: [%d]",
                              *static_cast<const int8_t*>(d));
                break;
            case RSL_VALUE_HEX32: {
                uint32_t v;
                std::memcpy(&v, d, sizeof(v));
                std::snprintf(trace + at, sizeof(trace) - at, ",\tValue: [%X]", v);
                break;
            }
            case RSL_VALUE_HEX16: {
                uint16_t v;
                std::memcpy(&v, d, sizeof(v));
                std::snprintf(trace + at, sizeof(trace) - at, ",\tValue: [%X]", v);
                break;
            }
            case RSL_VALUE_HEX8:
                std::snprintf(trace + at, sizeof(trace) - at, ",\tValue: [%X]",
                              *static_cast<const uint8_t*>(d));
                break;
            default:
                break;
        }
    }
    RslDebugTrace("%s\n", trace);
    if (record->Handler == nullptr) return RSL_STATUS_SUCCESS;
    return record->Handler(&record->ValueText, 1, record->Destination);
}

// ---- Text step (modes 1 and 2) ---------------------------------------------------------

RSL_STATUS _RslAnalyzeConfigFile(RSL_MARKUP_RECORD** matched) {
    *matched = nullptr;
    char word[kTextSize];
    do {
        RSL_STATUS status = _RslGetWord(word, sizeof(word), g_markup.keywordEnd);
        if (status != RSL_STATUS_SUCCESS) return status;
        Trim(word, kBlanks);
    } while (word[0] == '\0');

    RSL_MARKUP_RECORD* record = nullptr;
    RSL_STATUS status = _RslMatchMarkupInSection(word, &record);
    if (status != RSL_STATUS_SUCCESS) return status;
    if (record == nullptr) {
        record = FindKeywordless(CurrentTable());
        if (record == nullptr) {
            RslDebugPrint(RSL_LEVEL_ERROR, "Unknown keyword '%s' in line %d\n", word,
                          g_markup.lineNumber);
            return RSL_STATUS_UNKNOWN_KEYWORD;
        }
        _RslUngetWord(word);
        _RslMarkupSetFound(record);
    }
    switch (record->ValueType) {
        case RSL_VALUE_SECTION_BEGIN:
            RslDebugTrace("%d: Open Section [%s]\n", g_markup.lineNumber, word);
            break;
        case RSL_VALUE_SECTION_END:
            RslDebugTrace("%d: Close Section [%s]\n", g_markup.lineNumber, word);
            break;
        case RSL_VALUE_IGNORED:
        case RSL_VALUE_BOOLEAN:
        case RSL_VALUE_DEC32:
        case RSL_VALUE_HEX32:
        case RSL_VALUE_HEX16:
        case RSL_VALUE_HEX8:
        case RSL_VALUE_TEXT:
        case RSL_VALUE_HANDLER: {
            status = _RslGetWord(g_markup.value, sizeof(g_markup.value), g_markup.valueEnd);
            if (status != RSL_STATUS_SUCCESS) return status;
            Trim(g_markup.value, kBlanks);
            if (g_markup.value[0] != '\0') _RslMarkupSetValuePresent(record);
            record->ValueText = g_markup.value;
            if (record->ValueType == RSL_VALUE_BOOLEAN && !IsBoolean(g_markup.value)) {
                RslDebugPrint(RSL_LEVEL_ERROR, "Incorrect value record for keyword '%s'.\n",
                              Name(record));
                return RSL_STATUS_BAD_LINE;
            }
            StoreValue(record, g_markup.value, g_markup.mode);
            break;
        }
        default:
            break;
    }
    *matched = record;
    return RSL_STATUS_SUCCESS;
}

// ---- Strict XML step (mode 3) ----------------------------------------------------------

RSL_STATUS _RslAnalyzeXmlFile(RSL_MARKUP_RECORD** matched) {
    *matched = nullptr;
    char word[kTextSize];
    do {
        RSL_STATUS status = _RslGetWord(word, sizeof(word), g_markup.keywordEnd);
        if (status != RSL_STATUS_SUCCESS) return status;
        RslTrimLeft(word, kBlanks);
    } while (word[0] == '\0');

    RSL_MARKUP_RECORD* record = nullptr;
    RSL_STATUS status = _RslMatchMarkupInSection(word, &record);
    if (status == RSL_STATUS_SUCCESS && record == nullptr) status = RSL_STATUS_UNKNOWN_KEYWORD;
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslMatchMarkupInSection error", status);
        return status;
    }
    if (record->ValueType == RSL_VALUE_SECTION_BEGIN) {
        RslDebugTrace("%d: Open Section [%s]\n", g_markup.lineNumber, word);
    } else if (record->ValueType == RSL_VALUE_SECTION_END) {
        RslDebugTrace("%d: Close Section [%s]\n", g_markup.lineNumber, word);
    } else {
        char rest[kTextSize];
        status = _RslGetWord(rest, sizeof(rest), g_markup.valueEnd);
        if (status != RSL_STATUS_SUCCESS) return status;
        RslTrimLeft(rest, kBlanks);
        RslTrimRight(rest, "/?");
        if (rest[0] != '\0') _RslMarkupSetValuePresent(record);
        const char* open = std::strchr(rest, '"');
        const char* close = std::strrchr(rest, '"');
        if (open != nullptr && close != nullptr && close > open) {
            size_t length = static_cast<size_t>(close - open - 1);
            std::memcpy(g_markup.value, open + 1, length);
            g_markup.value[length] = '\0';
        } else {
            g_markup.value[0] = '\0';
        }
        record->ValueText = g_markup.value;
        StoreValue(record, g_markup.value, g_markup.mode);
    }
    *matched = record;
    return RSL_STATUS_SUCCESS;
}

// ---- Tolerant XML step (mode 4) --------------------------------------------------------

// Collects one tag, from a "<" to the ">" that balances it, across lines. A tag of more than
// 1023 characters is dropped and the next one is read.
RSL_STATUS _RslReadXmlTag(char* tag, size_t size) {
    for (;;) {
        while (g_markup.line[g_markup.position] != '\0' &&
               g_markup.line[g_markup.position] != '<') {
            ++g_markup.position;
        }
        if (g_markup.line[g_markup.position] == '\0') {
            RSL_STATUS status = _RslReadLine();
            if (status != RSL_STATUS_SUCCESS) return status;
            continue;
        }
        size_t length = 0;
        int depth = 0;
        bool overflow = false;
        for (;;) {
            char c = g_markup.line[g_markup.position];
            if (c == '\0') {
                RSL_STATUS status = _RslReadLine();
                if (status != RSL_STATUS_SUCCESS) return status;
                continue;
            }
            ++g_markup.position;
            if (c == '<') ++depth;
            if (c == '>') --depth;
            if (c == '\r' || c == '\n') c = ' ';
            if (length < size - 1)
                tag[length++] = c;
            else
                overflow = true;
            if (depth == 0) break;
        }
        tag[length] = '\0';
        if (!overflow) return RSL_STATUS_SUCCESS;
        char head[10];
        CopyCut(head, sizeof(head), tag);
        RslDebugTrace("String buffer to small - skipping section '%s'\n", head);
    }
}

// The next token of a tag: the first ends at a blank or tab, the later ones at "=" or a double
// quote. Trimmed of blanks and tabs.
RSL_STATUS _RslGetXmlToken(const char* tag, size_t* position, bool first, char* token,
                           size_t size) {
    if (tag[*position] == '\0') return RSL_STATUS_NO_MORE_TOKENS;
    const char* terminators = first ? kBlanks : "=\"";
    size_t begin = *position;
    size_t end = begin;
    while (tag[end] != '\0' && std::strchr(terminators, tag[end]) == nullptr) ++end;
    if (end - begin > size - 1) return RSL_STATUS_TOKEN_TOO_LONG;
    std::memcpy(token, tag + begin, end - begin);
    token[end - begin] = '\0';
    *position = tag[end] != '\0' ? end + 1 : end;
    Trim(token, kBlanks);
    return RSL_STATUS_SUCCESS;
}

// The next text between two double quotes of the tag.
void QuotedText(const char* tag, size_t* position, char* value, size_t size) {
    value[0] = '\0';
    const char* open = std::strchr(tag + *position, '"');
    if (open == nullptr) return;
    const char* close = std::strchr(open + 1, '"');
    if (close == nullptr) return;
    size_t length = static_cast<size_t>(close - open - 1);
    if (length > size - 1) length = size - 1;
    std::memcpy(value, open + 1, length);
    value[length] = '\0';
    *position = static_cast<size_t>(close - tag) + 1;
}

// The element's name word of a tag ("<name" up to a blank, "/" or ">").
void FirstWord(const char* tag, char* word, size_t size) {
    size_t length = std::strcspn(tag, " \t/>");
    if (length > size - 1) length = size - 1;
    std::memcpy(word, tag, length);
    word[length] = '\0';
}

bool EndsWith(const char* text, const char* tail) {
    size_t a = std::strlen(text);
    size_t b = std::strlen(tail);
    return a >= b && std::strcmp(text + a - b, tail) == 0;
}

// The end of an element: "</name>", or a tag of that name closed by "/>".
bool _RslIsSectionEnd(const char* tag, const char* name) {
    char closing[kTextSize + 4];
    std::snprintf(closing, sizeof(closing), "</%s>", name);
    if (std::strcmp(tag, closing) == 0) return true;
    char word[kTextSize];
    FirstWord(tag, word, sizeof(word));
    return word[0] == '<' && std::strcmp(word + 1, name) == 0 && EndsWith(tag, "/>");
}

// Skips the element that an unknown tag starts (the tag itself included).
RSL_STATUS SkipElement(const char* startTag, const char* token) {
    char name[kTextSize];
    FirstWord(startTag, name, sizeof(name));
    const char* elementName = name[0] == '<' ? name + 1 : name;
    char tag[kTextSize];
    CopyCut(tag, sizeof(tag), startTag);
    for (;;) {
        bool end = false;
        if (token[1] == '?')
            end = EndsWith(tag, "?>");
        else if (token[1] == '!')
            end = EndsWith(tag, ">");
        else
            end = _RslIsSectionEnd(tag, elementName);
        if (end) break;
        RSL_STATUS status = _RslReadXmlTag(tag, sizeof(tag));
        if (status != RSL_STATUS_SUCCESS) return status;
    }
    RslDebugTrace("Skipped section '%s'\n", token);
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslAnalyzeXmlFileNew() {
    char tag[kTextSize];
    RSL_STATUS status = _RslReadXmlTag(tag, sizeof(tag));
    if (status != RSL_STATUS_SUCCESS) return status;
    size_t position = 0;
    char token[kTextSize];
    for (bool first = true;; first = false) {
        status = _RslGetXmlToken(tag, &position, first, token, sizeof(token));
        if (status == RSL_STATUS_NO_MORE_TOKENS) return RSL_STATUS_SUCCESS;
        if (status != RSL_STATUS_SUCCESS) return status;
        if (token[0] == '\0') continue;
        RSL_MARKUP_RECORD* record = nullptr;
        status = _RslMatchXmlMarkupInSection(token, &record);
        if (status == RSL_STATUS_UNKNOWN_KEYWORD) {
            if (token[0] != '<') continue;
            // An unknown end tag has nothing inside it to skip.
            if (token[1] == '/') {
                RslDebugTrace("Skipped section '%s'\n", token);
                return RSL_STATUS_SUCCESS;
            }
            return SkipElement(tag, token);
        }
        if (status != RSL_STATUS_SUCCESS) return status;
        if (record->ValueType == RSL_VALUE_TEXT) {
            QuotedText(tag, &position, g_markup.value, sizeof(g_markup.value));
            Trim(g_markup.value, kBlanks);
            if (record->Destination != nullptr) {
                CopyCut(static_cast<char*>(record->Destination), record->Size, g_markup.value);
            } else {
                RslDebugPrint(RSL_LEVEL_ERROR, "Value record for keyword '%s' is NULL\n",
                              Name(record));
            }
            record->ValueText = g_markup.value;
            if (g_markup.value[0] != '\0') _RslMarkupSetValuePresent(record);
        } else if (record->ValueType == RSL_VALUE_SECTION_BEGIN) {
            RslDebugTrace("%d: Open Section [%s]\n", g_markup.lineNumber, token);
        } else if (record->ValueType == RSL_VALUE_SECTION_END) {
            RslDebugTrace("%d: Close Section [%s]\n", g_markup.lineNumber, token);
        }
        status = _RslProcessMarkupRecord(record);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslProcessMarkupRecord error", status);
            return status;
        }
    }
}

}  // namespace

RSL_MARKUP_RECORD RslMarkupKeyword(const char* keyword, RSL_VERSION_RANGE required,
                                   RSL_VERSION_RANGE allowed, uint32_t valueType, void* destination,
                                   uint32_t size, uint8_t valueRequired, const char* parentKeywords,
                                   RSL_MARKUP_HANDLER handler) {
    RSL_MARKUP_RECORD r = {};
    r.Kind = RSL_MARKUP_KEYWORD;
    r.Keyword = keyword;
    r.RequiredFrom = required.From;
    r.RequiredTo = required.To;
    r.AllowedFrom = allowed.From;
    r.AllowedTo = allowed.To;
    r.ValueType = valueType;
    r.Destination = destination;
    r.Size = size;
    r.ValueRequired = valueRequired;
    r.ParentKeywords = parentKeywords;
    r.Handler = handler;
    return r;
}

RSL_MARKUP_RECORD RslMarkupKeywordless(uint32_t valueType, RSL_MARKUP_HANDLER handler) {
    RSL_MARKUP_RECORD r = RslMarkupKeyword(nullptr, RSL_RANGE_NEVER, RSL_RANGE_ALWAYS, valueType,
                                           nullptr, 0, 0, nullptr, handler);
    r.Kind = RSL_MARKUP_KEYWORDLESS;
    return r;
}

RSL_MARKUP_RECORD RslMarkupInclude(RSL_MARKUP_RECORD* table) {
    RSL_MARKUP_RECORD r = {};
    r.Kind = RSL_MARKUP_INCLUDE;
    r.IncludedTable = table;
    r.RequiredFrom = RSL_VERSION_NEVER_FROM;
    r.AllowedTo = RSL_VERSION_NO_BOUND;
    return r;
}

RSL_MARKUP_RECORD RslMarkupEndOfTable() {
    RSL_MARKUP_RECORD r = {};
    r.Kind = RSL_MARKUP_END;
    r.ValueType = RSL_VALUE_END;
    return r;
}

uint64_t RslVersionNumber(const RSL_VERSION& version) {
    return static_cast<uint64_t>(version.Major) * 1000000u +
           static_cast<uint64_t>(version.Minor) * 1000u + version.Build;
}

RSL_VERSION _RslMarkupConfigVersion(RSL_VERSION* out, uint32_t major, uint32_t minor,
                                    uint32_t build) {
    if (major != 0 || minor != 0 || build != 0) g_markup.version = {major, minor, build};
    if (out != nullptr) *out = g_markup.version;
    return g_markup.version;
}

void _RslMarkupClearConfigVersion() {
    g_markup.version = RSL_VERSION_ZERO;
}

uint8_t _RslMarkupVersionPass(uint8_t setFlag, uint8_t value) {
    if (setFlag == 1) g_markup.versionPass = value;
    return g_markup.versionPass;
}

uint32_t _RslGetLineNumber() {
    return g_markup.lineNumber;
}

RSL_STATUS _RslMarkupAddressRemoveItems(RslList* stack, RslListItem* item) {
    if (stack == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    for (RslListItem* top = RslListGetLastItem(stack); top != nullptr && top != item;
         top = RslListGetLastItem(stack)) {
        RSL_STATUS status = RslListRemoveItem(stack, top);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "RslListRemoveItem error", status);
            return status;
        }
    }
    return RSL_STATUS_SUCCESS;
}

void _RslMarkupClearFlags(RSL_MARKUP_RECORD* table) {
    if (table == nullptr) return;
    for (RSL_MARKUP_RECORD* r = table; !IsEndRecord(r); ++r) {
        r->Found = 0;
        r->ValuePresent = 0;
    }
}

RSL_STATUS _RslParseMarkupFile(std::FILE* file, RSL_MARKUP_RECORD* root, uint32_t mode) {
    if (mode < RSL_MARKUP_MODE_CONFIG || mode > RSL_MARKUP_MODE_XML_TOLERANT) {
        RslDebugTrace("Unknown parse mode\n");
        return RSL_STATUS_SUCCESS;
    }
    if (file == nullptr || root == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    _RslResetWordReader(file, mode);
    _RslSetMarkupDelimiters(mode);
    RslListRemoveAllItems(&g_markup.stack);
    RSL_STATUS result = PushTable(root);
    bool text = mode == RSL_MARKUP_MODE_CONFIG || mode == RSL_MARKUP_MODE_NVMMAP;

    while (result == RSL_STATUS_SUCCESS) {
        RSL_MARKUP_RECORD* record = nullptr;
        RSL_STATUS status = RSL_STATUS_SUCCESS;
        if (text)
            status = _RslAnalyzeConfigFile(&record);
        else if (mode == RSL_MARKUP_MODE_XML_STRICT)
            status = _RslAnalyzeXmlFile(&record);
        else
            status = _RslAnalyzeXmlFileNew();

        if (status == RSL_STATUS_END_OF_FILE) {
            if (!text) break;
            RSL_MARKUP_RECORD* current = CurrentTable();
            if (current == nullptr) {
                result = RSL_STATUS_NOT_FOUND;
                break;
            }
            result = _RslHandleCloseSection(current);
            if (result == RSL_STATUS_SUCCESS && current != root) {
                RslDebugPrint(RSL_LEVEL_ERROR, "Section closed incorrectly.\n");
                result = RSL_STATUS_FILE_ERROR;
            }
            break;
        }
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, text ? "_RslAnalyzeConfigFile error" : "_RslAnalyzeXmlFile error",
                      status);
            result = status;
            break;
        }
        if (record != nullptr) {
            status = _RslProcessMarkupRecord(record);
            if (status != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "_RslProcessMarkupRecord error", status);
                result = status;
            }
        }
    }
    RslListRemoveAllItems(&g_markup.stack);
    return result;
}
