// Conversion between the system's 8-bit text (UTF-8, the "ANSI code page" of this port) and
// UTF-16, for the wide-character forms of the services. Invalid sequences become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace win {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Length of a zero-terminated UTF-16 text (0 for null).
size_t WideLength(const char16_t* text);

}  // namespace win
