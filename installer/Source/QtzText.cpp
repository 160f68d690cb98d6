#include "installer/Source/QtzText.h"

#include <cwctype>

namespace qtz {

std::string ToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string ToAnsi(const char16_t* text) {
    return text ? ToAnsi(std::u16string_view(text)) : std::string();
}

std::u16string FromAnsi(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        uint32_t c;
        size_t extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool ok = true;
        size_t k = 1;
        for (; ok && k <= extra; ++k) {
            if (i + k >= text.size()) {
                ok = false;
                break;
            }
            unsigned char t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (t & 0x3F);
        }
        if (!ok || (extra == 1 && c < 0x80) || (extra == 2 && c < 0x800) ||
            (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(0xFFFD);
            i += ok ? extra + 1 : k;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += extra + 1;
    }
    return out;
}

size_t Length(const char16_t* text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

char16_t ToLower(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
    return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
}

char16_t ToUpper(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
    return static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
}

bool IsSpace(char16_t c) {
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}

int CompareNoCase(const char16_t* a, const char16_t* b) {
    if (a == nullptr) a = u"";
    if (b == nullptr) b = u"";
    for (;; ++a, ++b) {
        int x = ToLower(*a), y = ToLower(*b);
        if (x != y || x == 0) return x - y;
    }
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ToLower(a[i]) != ToLower(b[i])) return false;
    return true;
}

bool Contains(const char16_t* text, const char16_t* needle) {
    if (text == nullptr || needle == nullptr) return false;
    return std::u16string_view(text).find(needle) != std::u16string_view::npos;
}

bool CopyIfFits(char16_t* buffer, size_t capacity, std::u16string_view text) {
    if (buffer == nullptr || text.size() >= capacity) return false;
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return true;
}

void CopyTruncated(char16_t* buffer, size_t capacity, std::u16string_view text) {
    if (buffer == nullptr || capacity == 0) return;
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    text.copy(buffer, n);
    buffer[n] = 0;
}

namespace {

void AppendPadded(std::u16string& out, const std::u16string& body, int width, bool left,
                  char16_t pad) {
    int fill = width - static_cast<int>(body.size());
    if (fill <= 0) {
        out += body;
        return;
    }
    if (left) {
        out += body;
        out.append(static_cast<size_t>(fill), u' ');
        return;
    }
    if (pad == u'0' && !body.empty() && (body[0] == u'-' || body[0] == u'+' || body[0] == u' ')) {
        out.push_back(body[0]);
        out.append(static_cast<size_t>(fill), u'0');
        out.append(body, 1, std::u16string::npos);
        return;
    }
    out.append(static_cast<size_t>(fill), pad);
    out += body;
}

std::u16string Digits(uint64_t v, unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u16string d;
    do {
        d.insert(d.begin(), static_cast<char16_t>(set[v % base]));
        v /= base;
    } while (v != 0);
    return d;
}

}  // namespace

void FormatArgs(std::u16string& out, const char16_t* format, const FmtArg* args, size_t count) {
    if (format == nullptr) return;
    size_t next = 0;
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%') {
            out.push_back(*p);
            continue;
        }
        const char16_t* start = p;
        ++p;
        if (*p == u'%') {
            out.push_back(u'%');
            continue;
        }
        bool left = false, plus = false, space = false, alt = false, zero = false;
        for (;; ++p) {
            if (*p == u'-')
                left = true;
            else if (*p == u'+')
                plus = true;
            else if (*p == u' ')
                space = true;
            else if (*p == u'#')
                alt = true;
            else if (*p == u'0')
                zero = true;
            else
                break;
        }
        int width = 0;
        if (*p == u'*') {
            if (next < count) width = static_cast<int>(args[next++].i);
            ++p;
        }
        while (*p >= u'0' && *p <= u'9') width = width * 10 + (*p++ - u'0');
        int precision = -1;
        if (*p == u'.') {
            ++p;
            precision = 0;
            if (*p == u'*') {
                if (next < count) precision = static_cast<int>(args[next++].i);
                ++p;
            }
            while (*p >= u'0' && *p <= u'9') precision = precision * 10 + (*p++ - u'0');
        }
        int size = 0;  // 0 int, -1 short, -2 char, 1 long, 2 64-bit
        for (;;) {
            if (*p == u'h') {
                size = size == -1 ? -2 : -1;
                ++p;
            } else if (*p == u'l') {
                size = size == 1 ? 2 : 1;
                ++p;
            } else if (*p == u'z' || *p == u'j' || *p == u't') {
                size = 2;
                ++p;
            } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
                size = 2;
                p += 3;
            } else {
                break;
            }
        }
        char16_t conv = *p;
        if (conv == 0) {  // a lone % at the end stays as written
            out.append(start);
            break;
        }
        if (next >= count) continue;
        const FmtArg& a = args[next++];
        std::u16string body;
        char16_t pad = (zero && !left) ? u'0' : u' ';
        switch (conv) {
            case u's':
            case u'S': {
                std::u16string s;
                if (a.kind == FmtArg::kWide)
                    s = a.w ? a.w : u"(null)";
                else if (a.kind == FmtArg::kNarrow)
                    s = a.n ? FromAnsi(a.n) : u"(null)";
                if (precision >= 0 && static_cast<size_t>(precision) < s.size())
                    s.resize(static_cast<size_t>(precision));
                AppendPadded(out, s, width, left, u' ');
                continue;
            }
            case u'c': {
                uint64_t v = a.kind == FmtArg::kSigned ? static_cast<uint64_t>(a.i) : a.u;
                body.push_back(static_cast<char16_t>(v));
                AppendPadded(out, body, width, left, u' ');
                continue;
            }
            case u'd':
            case u'i': {
                int64_t v = a.kind == FmtArg::kSigned ? a.i : static_cast<int64_t>(a.u);
                if (size == 0 || size == 1) v = static_cast<int32_t>(v);
                if (size == -1) v = static_cast<int16_t>(v);
                if (size == -2) v = static_cast<int8_t>(v);
                uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                std::u16string d = Digits(mag, 10, false);
                if (precision >= 0) {
                    pad = u' ';
                    if (d.size() < static_cast<size_t>(precision))
                        d.insert(0, static_cast<size_t>(precision) - d.size(), u'0');
                }
                if (v < 0)
                    body = u"-" + d;
                else if (plus)
                    body = u"+" + d;
                else if (space)
                    body = u" " + d;
                else
                    body = d;
                AppendPadded(out, body, width, left, pad);
                continue;
            }
            case u'u':
            case u'x':
            case u'X':
            case u'o':
            case u'p': {
                uint64_t v = a.kind == FmtArg::kSigned ? static_cast<uint64_t>(a.i) : a.u;
                if (conv != u'p') {
                    if (size == 0 || size == 1) v = static_cast<uint32_t>(v);
                    if (size == -1) v = static_cast<uint16_t>(v);
                    if (size == -2) v = static_cast<uint8_t>(v);
                }
                unsigned base = (conv == u'u') ? 10 : (conv == u'o') ? 8 : 16;
                std::u16string d = Digits(v, base, conv == u'X' || conv == u'p');
                if (conv == u'p' && d.size() < 2 * sizeof(void*))
                    d.insert(0, 2 * sizeof(void*) - d.size(), u'0');
                if (precision >= 0) {
                    pad = u' ';
                    if (d.size() < static_cast<size_t>(precision))
                        d.insert(0, static_cast<size_t>(precision) - d.size(), u'0');
                }
                if (alt && v != 0 && conv == u'x') d = u"0x" + d;
                if (alt && v != 0 && conv == u'X') d = u"0X" + d;
                if (alt && conv == u'o' && d[0] != u'0') d = u"0" + d;
                AppendPadded(out, d, width, left, pad);
                continue;
            }
            default:
                // Unknown conversion: written as it stands, its argument unused.
                --next;
                out.append(start, static_cast<size_t>(p - start + 1));
                continue;
        }
    }
}

int FormatToBuffer(char16_t* buffer, size_t capacity, const char16_t* format, const FmtArg* args,
                   size_t count) {
    if (buffer == nullptr || capacity == 0) return -1;
    std::u16string text;
    FormatArgs(text, format, args, count);
    CopyTruncated(buffer, capacity, text);
    return text.size() < capacity ? static_cast<int>(text.size()) : -1;
}

}  // namespace qtz
