// The reserved device names of a Windows path: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9
// and LPT1 to LPT9, in any case, with or without an extension or a colon, and with blanks before
// them ("nul.txt", "Con  .xml", "NUL:"). A path with such a component opens the device, not a file
// of the drive, wherever it stands ("C:\logs\nul.xml" is the null device). Header-only, for 8-bit
// and UTF-16 text alike, so that every program that takes a file name refuses them the same way.
#pragma once

#include <cstddef>
#include <string_view>

namespace plat {

// Whether one path component (no separator in it) is a device name.
template <typename Char>
bool IsDeviceName(std::basic_string_view<Char> part) {
    static constexpr std::string_view kDevices[] = {"CON", "PRN",    "AUX",
                                                    "NUL", "CONIN$", "CONOUT$"};
    size_t stem = 0;
    while (stem < part.size() && part[stem] != Char('.') && part[stem] != Char(':')) ++stem;
    while (stem > 0 && part[stem - 1] == Char(' ')) --stem;
    auto upper = [&](size_t i) {
        const Char c = part[i];
        return c >= Char('a') && c <= Char('z') ? static_cast<char>(c - Char('a') + 'A')
                                                : static_cast<char>(c < 0x80 ? c : 0);
    };
    auto same = [&](std::string_view name) {
        if (name.size() != stem) return false;
        for (size_t i = 0; i < stem; ++i)
            if (upper(i) != name[i]) return false;
        return true;
    };
    for (std::string_view device : kDevices)
        if (same(device)) return true;
    if (stem == 4 && part[3] >= Char('1') && part[3] <= Char('9')) {
        const char three[3] = {upper(0), upper(1), upper(2)};
        const std::string_view head(three, 3);
        return head == "COM" || head == "LPT";
    }
    return false;
}

// Whether any component of a path, split at either separator, is a device name. A drive
// ("C:") before the first separator is no component of its own: "C:CON" is the device too.
template <typename Char>
bool NamesDevice(std::basic_string_view<Char> path) {
    if (path.size() >= 2 && path[1] == Char(':') &&
        ((path[0] >= Char('A') && path[0] <= Char('Z')) ||
         (path[0] >= Char('a') && path[0] <= Char('z'))))
        path.remove_prefix(2);
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != Char('\\') && path[i] != Char('/')) continue;
        if (IsDeviceName(path.substr(start, i - start))) return true;
        start = i + 1;
    }
    return false;
}

inline bool IsDeviceName(std::string_view part) {
    return IsDeviceName<char>(part);
}
inline bool NamesDevice(std::string_view path) {
    return NamesDevice<char>(path);
}
inline bool NamesDevice(std::u16string_view path) {
    return NamesDevice<char16_t>(path);
}

}  // namespace plat
