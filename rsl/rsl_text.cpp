// Text, version and system helpers of the update library.
#include "rsl/rsl_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pax/src/pax.h"

RSL_STATUS RslCutAtCharacter(char* text, char c) {
    char* found = std::strchr(text, c);
    if (found == nullptr || c == '\0') return RSL_STATUS_SUCCESS;
    *found = '\0';
    return found == text ? RSL_STATUS_EMPTY_TEXT : RSL_STATUS_SUCCESS;
}

void RslCutLineEnd(char* text) {
    char* cr = std::strchr(text, '\r');
    if (cr != nullptr) *cr = '\0';
    char* lf = std::strchr(text, '\n');
    if (lf != nullptr) *lf = '\0';
}

void RslTrimLeft(char* text, const char* set) {
    size_t skip = std::strspn(text, set);
    if (skip != 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

void RslTrimRight(char* text, const char* set) {
    for (size_t length = std::strlen(text); length > 0; --length) {
        if (std::strchr(set, text[length - 1]) == nullptr) break;
        text[length - 1] = '\0';
    }
}

RSL_STATUS RslParseVersion(char** text, int32_t* major, int32_t* minor, int32_t* build) {
    if (text == nullptr || *text == nullptr || major == nullptr || minor == nullptr ||
        build == nullptr) {
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    if (std::strchr(*text, ' ') != nullptr) return RSL_STATUS_CONFIG_FILE_ERROR;
    int m = 0;
    int n = 0;
    int b = 0;
    char after = 0;
    int scanned = std::sscanf(*text, "%d.%d.%d%c", &m, &n, &b, &after);
    *major = m;
    *minor = n;
    *build = b;
    return scanned == 3 ? RSL_STATUS_SUCCESS : RSL_STATUS_CONFIG_FILE_ERROR;
}

RSL_STATUS RslParseDottedNumbers(const char* text, uint32_t* values, uint32_t count) {
    if (text == nullptr || values == nullptr || count == 0) return RSL_STATUS_CONFIG_FILE_ERROR;
    size_t position = 0;
    for (uint32_t j = 0; j < count; ++j) {
        if (text[position] == '\0') return RSL_STATUS_CONFIG_FILE_ERROR;
        uint32_t digits = 0;
        uint64_t value = 0;
        while (digits < 11 && text[position] >= '0' && text[position] <= '9') {
            value = value * 10 + static_cast<uint64_t>(text[position] - '0');
            ++digits;
            ++position;
        }
        char stop = text[position];
        if (stop != '\0') {
            if (stop != '.' || j + 1 >= count) return RSL_STATUS_CONFIG_FILE_ERROR;
            ++position;
        }
        if (digits == 11) return RSL_STATUS_CONFIG_FILE_ERROR;
        values[j] = static_cast<uint32_t>(value > INT32_MAX ? INT32_MAX : value);
    }
    return RSL_STATUS_SUCCESS;
}

const char* RslGetRunningOsName() {
    static const char* const kNames[] = {
        "Unknown",
        "DOS",
        "EFI 32",
        "EFI 64",
        "Linux x86",
        "Win 3X",
        "Win 9X",
        "OS2",
        "Win NT4",
        "Win 2k",
        "Windows Server 2008",
        "Windows Server IA-64 Editions",
        "Windows Server x64 Editions",
        "Linux IA-64",
        "FreeBSD x86",
        "FreeBSD x86_64",
        "Linux x86_64",
        "VMware",
        "VMware",
        "Unknown",
        "EFI 64e",
        "Linux PPC",
        "Linux PPC 64",
        "Unknown",
        "Solaris x86",
        "Solaris x86_64",
        "Solaris Sparc 32",
        "Solaris Sparc 64",
    };
    uint32_t kind = 0;
    OsVersionInfo(&kind);
    if (kind >= sizeof(kNames) / sizeof(kNames[0])) return "Unknown";
    return kNames[kind];
}

const char* RslGetStatusText(RSL_STATUS code) {
    const char* text = "";
    for (const RSL_STATUS_TEXT& row : RslStatusTable) {
        if (row.Code == code) text = row.Text;
    }
    return text;
}

void RslFreeAndClear(void** pointer) {
    if (pointer == nullptr) return;
    PaxFreeAllocatedMemory(*pointer, __FILE__, __LINE__);
    *pointer = nullptr;
}

uint32_t RslBytesToWords(void* buffer, uint32_t lengthInBytes) {
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    uint32_t words = lengthInBytes / 2;
    for (uint32_t i = 0; i < words; ++i) {
        uint16_t word = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        std::memcpy(bytes + 2 * i, &word, sizeof(word));
    }
    return words;
}

void RslWordsToBytes(void* buffer, uint32_t wordCount) {
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < wordCount; ++i) {
        uint16_t word;
        std::memcpy(&word, bytes + 2 * i, sizeof(word));
        bytes[2 * i] = static_cast<uint8_t>(word & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
}

void RslCopyWordsHostOrder(void* buffer, uint32_t wordCount) {
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < wordCount; ++i) {
        uint16_t word;
        std::memcpy(&word, bytes + 2 * i, sizeof(word));
        std::memcpy(bytes + 2 * i, &word, sizeof(word));
    }
}

uint8_t RslFindWrapPosition(const char* text, char separator, uint8_t width) {
    if (std::strlen(text) <= width) return width;
    uint8_t position = width;
    bool found = false;
    for (size_t i = 1; text[i] != '\0' && i <= width; ++i) {
        if (text[i] == separator) {
            position = static_cast<uint8_t>(i);
            found = true;
        }
    }
    return found ? position : width;
}

namespace {

// The rest of a column after its wrap position: the blank it broke at is passed over; a column
// cut at its full width without a blank loses no character.
const char* NextRest(const char* rest, uint8_t wrap) {
    rest += wrap;
    return *rest == ' ' ? rest + 1 : rest;
}

}  // namespace

void RslPrintDeviceTableLine(uint16_t item, const char* description, const char* version,
                             uint16_t identifier, uint8_t location1, uint8_t location2,
                             const char* status) {
    constexpr uint8_t kDescriptionWidth = 40;
    constexpr uint8_t kStatusWidth = 15;
    const char* descriptionRest = description != nullptr ? description : "";
    const char* statusRest = status != nullptr ? status : "";
    uint8_t descriptionWrap = RslFindWrapPosition(descriptionRest, ' ', kDescriptionWidth);
    uint8_t statusWrap = RslFindWrapPosition(statusRest, ' ', kStatusWidth);
    std::printf("%02d) %-*.*s %5.5s  %04X %02d:%03d %-*.*s\n", item, kDescriptionWidth,
                descriptionWrap, descriptionRest, version != nullptr ? version : "", identifier,
                location1, location2, kStatusWidth, statusWrap, statusRest);
    while (std::strlen(descriptionRest) > kDescriptionWidth ||
           std::strlen(statusRest) > kStatusWidth) {
        if (std::strlen(descriptionRest) > kDescriptionWidth) {
            descriptionRest = NextRest(descriptionRest, descriptionWrap);
            descriptionWrap = RslFindWrapPosition(descriptionRest, ' ', kDescriptionWidth);
        } else {
            descriptionRest = "";
        }
        if (std::strlen(statusRest) > kStatusWidth) {
            statusRest = NextRest(statusRest, statusWrap);
            statusWrap = RslFindWrapPosition(statusRest, ' ', kStatusWidth);
        } else {
            statusRest = "";
        }
        std::printf("    %-*.*s                    %-*.*s\n", kDescriptionWidth, descriptionWrap,
                    descriptionRest, kStatusWidth, statusWrap, statusRest);
    }
}

// ---- XML attribute text ----------------------------------------------------------------------

namespace {

const char* EscapeOf(char c) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        case '\'':
            return "&apos;";
        case '\t':
            return "&#9;";
        case '\n':
            return "&#10;";
        case '\r':
            return "&#13;";
        default:
            return nullptr;
    }
}

// Whether XML text can hold the code point.
bool IsXmlCharacter(uint32_t code) {
    if (code < 0x20) return code == '\t' || code == '\n' || code == '\r';
    return code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE &&
           code != 0xFFFF;
}

// The length of the well-formed UTF-8 sequence at text of a character XML text can hold: 1 for
// a printable ASCII character, 2 to 4 for others, 0 for a control character, a byte that starts
// no sequence, a cut or overlong sequence, or a code point outside XML.
size_t Utf8SequenceLength(const char* text) {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    if (t[0] < 0x80) return t[0] >= 0x20 ? 1 : 0;
    size_t n = t[0] >= 0xC2 && t[0] <= 0xDF   ? 2
               : t[0] >= 0xE0 && t[0] <= 0xEF ? 3
               : t[0] >= 0xF0 && t[0] <= 0xF4 ? 4
                                              : 0;
    if (n == 0) return 0;
    uint32_t code = t[0] & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        if ((t[i] & 0xC0) != 0x80) return 0;  // also the terminator: a cut sequence
        code = code << 6 | (t[i] & 0x3F);
    }
    constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    return code >= kSmallest[n] && IsXmlCharacter(code) ? n : 0;
}

// Writes the code point as UTF-8; false for one that XML text cannot hold.
bool AppendUtf8(uint32_t code, char* out, size_t* length) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    char* p = out + *length;
    if (code < 0x80) {
        p[0] = static_cast<char>(code);
        *length += 1;
    } else if (code < 0x800) {
        p[0] = static_cast<char>(0xC0 | (code >> 6));
        p[1] = static_cast<char>(0x80 | (code & 0x3F));
        *length += 2;
    } else if (code < 0x10000) {
        p[0] = static_cast<char>(0xE0 | (code >> 12));
        p[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        p[2] = static_cast<char>(0x80 | (code & 0x3F));
        *length += 3;
    } else {
        p[0] = static_cast<char>(0xF0 | (code >> 18));
        p[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        p[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        p[3] = static_cast<char>(0x80 | (code & 0x3F));
        *length += 4;
    }
    return true;
}

// The length of the entity at text (which starts with '&') and the text it stands for; 0 when
// it is none that the writer or an editor would write.
size_t DecodeEntity(const char* text, char* out, size_t* outLength) {
    static const struct {
        const char* name;
        char c;
    } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& n : kNamed) {
        size_t length = std::strlen(n.name);
        if (std::strncmp(text, n.name, length) == 0) {
            out[(*outLength)++] = n.c;
            return length;
        }
    }
    if (text[1] != '#') return 0;
    bool hex = text[2] == 'x' || text[2] == 'X';
    size_t i = hex ? 3 : 2;
    uint32_t code = 0;
    size_t digits = 0;
    for (; digits < 8; ++i, ++digits) {
        char c = text[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        code = code * (hex ? 16 : 10) + d;
    }
    if (digits == 0 || text[i] != ';') return 0;
    size_t before = *outLength;
    if (!AppendUtf8(code, out, outLength)) {
        *outLength = before;
        return 0;
    }
    return i + 1;
}

}  // namespace

void RslXmlEscape(const char* text, char* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) return;
    size_t used = 0;
    const char* p = text != nullptr ? text : "";
    while (*p != '\0') {
        const char* piece = EscapeOf(*p);
        size_t length = 0;
        size_t consumed = 1;
        if (piece != nullptr) {
            length = std::strlen(piece);
        } else if (size_t n = Utf8SequenceLength(p); n != 0) {
            piece = p;  // a character of the text, kept whole
            length = consumed = n;
        } else {
            // Other control characters and bytes that are no UTF-8 character (raw device data)
            // have no place in the document.
            piece = "?";
            length = 1;
        }
        if (used + length > capacity - 1) break;
        std::memcpy(buffer + used, piece, length);
        used += length;
        p += consumed;
    }
    buffer[used] = '\0';
}

void RslXmlUnescape(char* text) {
    if (text == nullptr) return;
    size_t out = 0;
    for (size_t in = 0; text[in] != '\0';) {
        if (text[in] == '&') {
            char decoded[4];
            size_t decodedLength = 0;
            size_t consumed = DecodeEntity(text + in, decoded, &decodedLength);
            if (consumed != 0) {
                std::memcpy(text + out, decoded, decodedLength);
                out += decodedLength;
                in += consumed;
                continue;
            }
        }
        text[out++] = text[in++];
    }
    text[out] = '\0';
}
