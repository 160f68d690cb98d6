// Text helpers of the installer component: UTF-16 inside, the ANSI code page (UTF-8 on this
// system) at the files and the platform, and a printf-style formatter over UTF-16 formats.
//
// The formatter takes typed arguments, so a format and its arguments cannot disagree about the
// size of what is passed: %s and %S take either kind of string, %d %i %u %x %X %o %c take
// integers, %p a pointer; flags "-+ #0", a width, a precision and the length modifiers
// h hh l ll I64 z are accepted. "%%" is a percent sign. A conversion without an argument
// prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qtz {

std::string ToAnsi(std::u16string_view text);
std::string ToAnsi(const char16_t* text);
std::u16string FromAnsi(std::string_view text);

size_t Length(const char16_t* text);
char16_t ToLower(char16_t c);
char16_t ToUpper(char16_t c);
bool IsSpace(char16_t c);
// Case-insensitive comparison under the run-time library's locale (negative, 0, positive).
int CompareNoCase(const char16_t* a, const char16_t* b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
// Case-sensitive substring test; a null text or needle is never found.
bool Contains(const char16_t* text, const char16_t* needle);

// Copies text into buffer when its length is less than capacity; false (buffer untouched)
// otherwise.
bool CopyIfFits(char16_t* buffer, size_t capacity, std::u16string_view text);
// Copies at most capacity - 1 characters and terminates (nothing when capacity is 0).
void CopyTruncated(char16_t* buffer, size_t capacity, std::u16string_view text);

struct FmtArg {
    enum Kind { kSigned, kUnsigned, kWide, kNarrow, kPointer };
    Kind kind;
    int64_t i = 0;
    uint64_t u = 0;
    const char16_t* w = nullptr;
    const char* n = nullptr;

    FmtArg(int v) : kind(kSigned), i(v) {}
    FmtArg(long v) : kind(kSigned), i(v) {}
    FmtArg(long long v) : kind(kSigned), i(v) {}
    FmtArg(unsigned v) : kind(kUnsigned), u(v) {}
    FmtArg(unsigned long v) : kind(kUnsigned), u(v) {}
    FmtArg(unsigned long long v) : kind(kUnsigned), u(v) {}
    FmtArg(const char16_t* v) : kind(kWide), w(v) {}
    FmtArg(const std::u16string& v) : kind(kWide), w(v.c_str()) {}
    FmtArg(const char* v) : kind(kNarrow), n(v) {}
    FmtArg(const void* v) : kind(kPointer), u(reinterpret_cast<uintptr_t>(v)) {}
};

// Appends the formatted text to out.
void FormatArgs(std::u16string& out, const char16_t* format, const FmtArg* args, size_t count);

template <typename... A>
std::u16string Format(const char16_t* format, const A&... args) {
    std::u16string out;
    if constexpr (sizeof...(A) == 0) {
        FormatArgs(out, format, nullptr, 0);
    } else {
        const FmtArg list[] = {FmtArg(args)...};
        FormatArgs(out, format, list, sizeof...(A));
    }
    return out;
}

// A bounded formatter: writes at most capacity - 1 characters and a terminator. Returns the
// length written, or -1 when the text was cut.
int FormatToBuffer(char16_t* buffer, size_t capacity, const char16_t* format, const FmtArg* args,
                   size_t count);
template <typename... A>
int FormatBounded(char16_t* buffer, size_t capacity, const char16_t* format, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        return FormatToBuffer(buffer, capacity, format, nullptr, 0);
    } else {
        const FmtArg list[] = {FmtArg(args)...};
        return FormatToBuffer(buffer, capacity, format, list, sizeof...(A));
    }
}

}  // namespace qtz

// The source file of a log call, as UTF-16.
#define QTZ_FILE u"" __FILE__
