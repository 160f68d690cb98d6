#include "platform/win/setupinf.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "platform/win/error.h"
#include "platform/win/fileops.h"
#include "platform/win/files.h"
#include "platform/win/osinfo.h"
#include "platform/win/process.h"
#include "platform/win/services.h"
#include "platform/win/text.h"

namespace win {

namespace {

char16_t Lower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::u16string LowerText(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out) c = Lower(c);
    return out;
}

std::u16string Wide(const char16_t* s) {
    return s == nullptr ? std::u16string() : std::u16string(s, WideLength(s));
}

std::u16string Trim(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t' || s[b] == u'\r')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t' || s[e - 1] == u'\r')) --e;
    return std::u16string(s.substr(b, e - b));
}

struct Line {
    bool hasKey = false;
    std::u16string key;
    std::vector<std::u16string> fields;
};

struct Section {
    std::u16string name;
    std::vector<Line> lines;
};

struct Inf {
    std::u16string path;
    std::u16string directory;
    std::vector<Section> sections;

    int Find(std::u16string_view name) const {
        for (size_t i = 0; i < sections.size(); ++i)
            if (EqualNoCase(sections[i].name, name)) return static_cast<int>(i);
        return -1;
    }
};

struct Table {
    std::mutex mutex;
    std::map<uintptr_t, std::shared_ptr<Inf>> open;
    uintptr_t next = 0x1000;
};

Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

std::shared_ptr<Inf> Lookup(InfHandle inf) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.mutex);
    auto it = t.open.find(inf.value);
    return it == t.open.end() ? nullptr : it->second;
}

// The text of a file: UTF-16 after its byte-order mark, else 8-bit text.
bool ReadText(const std::u16string& path, std::u16string* out, uint32_t* error) {
    std::string native = plat::MapPath(Utf16ToUtf8(path));
    std::string bytes;
    // Only a regular file is read: a FIFO named as an INF would hold the open for ever.
    const plat::FileRead read = plat::ReadRegularFile(native, &bytes);
    if (read != plat::FileRead::kRead) {
        uint32_t attributes = GetFileAttributesW(path.c_str());
        *error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_ACCESS_DENIED;
        if (*error == ERROR_SUCCESS) *error = ERROR_FILE_NOT_FOUND;
        if (read == plat::FileRead::kNotRegular)
            SetLastErrorWithDetail(ERROR_ACCESS_DENIED, native + ": not a regular file");
        return false;
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        out->clear();
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            out->push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 static_cast<unsigned char>(bytes[i + 1]) << 8));
        return true;
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    *out = Utf8ToUtf16(bytes);
    return true;
}

// Logical lines: comments removed, continuations joined.
std::vector<std::u16string> LogicalLines(const std::u16string& text) {
    std::vector<std::u16string> out;
    std::u16string pending;
    size_t i = 0;
    while (i <= text.size()) {
        size_t end = text.find(u'\n', i);
        if (end == std::u16string::npos) end = text.size();
        std::u16string raw = text.substr(i, end - i);
        i = end + 1;
        // Cut the comment, minding quotes.
        bool quoted = false;
        for (size_t k = 0; k < raw.size(); ++k) {
            if (raw[k] == u'"') quoted = !quoted;
            if (raw[k] == u';' && !quoted) {
                raw.resize(k);
                break;
            }
        }
        std::u16string trimmed = Trim(raw);
        if (!trimmed.empty() && trimmed.back() == u'\\') {
            trimmed.pop_back();
            pending += trimmed;
            continue;
        }
        pending += trimmed;
        out.push_back(pending);
        pending.clear();
        if (end == text.size()) break;
    }
    if (!pending.empty()) out.push_back(pending);
    return out;
}

// Splits "key = a, "b, c", d" into its key and unquoted fields.
Line ParseLine(const std::u16string& text) {
    Line line;
    // The key ends at the first '=' outside quotes.
    bool quoted = false;
    size_t eq = std::u16string::npos;
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == u'"') quoted = !quoted;
        if (text[k] == u'=' && !quoted) {
            eq = k;
            break;
        }
    }
    std::u16string rest = text;
    if (eq != std::u16string::npos) {
        line.hasKey = true;
        line.key = Trim(text.substr(0, eq));
        if (line.key.size() >= 2 && line.key.front() == u'"' && line.key.back() == u'"')
            line.key = line.key.substr(1, line.key.size() - 2);
        rest = text.substr(eq + 1);
    }
    // Blanks inside quotes stay; those around a field outside quotes go.
    std::u16string field;
    std::vector<bool> quotedChar;
    bool inQuotes = false;
    auto push = [&]() {
        size_t b = 0, e = field.size();
        auto blank = [&](size_t i) {
            return !quotedChar[i] && (field[i] == u' ' || field[i] == u'\t' || field[i] == u'\r');
        };
        while (b < e && blank(b)) ++b;
        while (e > b && blank(e - 1)) --e;
        line.fields.push_back(field.substr(b, e - b));
        field.clear();
        quotedChar.clear();
    };
    for (size_t k = 0; k < rest.size(); ++k) {
        char16_t c = rest[k];
        if (inQuotes) {
            if (c == u'"' && k + 1 < rest.size() && rest[k + 1] == u'"') {
                field.push_back(u'"');
                quotedChar.push_back(true);
                ++k;
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                field.push_back(c);
                quotedChar.push_back(true);
            }
        } else if (c == u'"') {
            inQuotes = true;
        } else if (c == u',') {
            push();
        } else {
            field.push_back(c);
            quotedChar.push_back(false);
        }
    }
    push();
    // "key =" with nothing after it has one empty field; a line of only blanks none.
    if (!line.hasKey && line.fields.size() == 1 && line.fields[0].empty()) line.fields.clear();
    return line;
}

std::u16string JoinPath(const std::u16string& a, const std::u16string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    bool aSep = a.back() == u'\\' || a.back() == u'/';
    bool bSep = b.front() == u'\\' || b.front() == u'/';
    if (aSep && bSep) return a + b.substr(1);
    if (aSep || bSep) return a + b;
    return a + u"\\" + b;
}

std::u16string EnvOr(const char* name, const char* fallback) {
    return Utf8ToUtf16(plat::GetEnvironmentVariable(name).value_or(fallback));
}

std::u16string DirId(const Inf* inf, int32_t id) {
    std::u16string windows = Utf8ToUtf16(WindowsDirectory());
    switch (id) {
        case 1:
            if (inf == nullptr) return {};
            {
                std::u16string d = inf->directory;
                if (!d.empty() && (d.back() == u'\\' || d.back() == u'/')) d.pop_back();
                return d;
            }
        case 10:
            return windows;
        case 11:
            return windows + u"\\System32";
        case 12:
            return windows + u"\\System32\\drivers";
        case 17:
            return windows + u"\\inf";
        case 18:
            return windows + u"\\help";
        case 20:
            return windows + u"\\fonts";
        case 24:
            return EnvOr("SystemDrive", "C:");
        case 50:
            return windows + u"\\system";
        case 16422:
            return EnvOr("ProgramFiles", "C:\\Program Files");
        case 16427:
            return EnvOr("ProgramFiles", "C:\\Program Files") + u"\\Common Files";
        default:
            return {};
    }
}

bool IsNumber(std::u16string_view s) {
    if (s.empty()) return false;
    for (char16_t c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

std::u16string Substitute(const std::u16string& text,
                          const std::map<std::u16string, std::u16string>& strings, const Inf* inf) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != u'%') {
            out.push_back(text[i++]);
            continue;
        }
        size_t close = text.find(u'%', i + 1);
        if (close == std::u16string::npos) {
            out.append(text, i, std::u16string::npos);
            break;
        }
        std::u16string name = text.substr(i + 1, close - i - 1);
        if (name.empty()) {
            out.push_back(u'%');
        } else if (auto it = strings.find(LowerText(name)); it != strings.end()) {
            out += it->second;
        } else if (IsNumber(name) && name.size() < 9 &&
                   !DirId(inf, std::stoi(std::string(name.begin(), name.end()))).empty()) {
            out += DirId(inf, std::stoi(std::string(name.begin(), name.end())));
        } else {
            out.append(text, i, close - i + 1);
        }
        i = close + 1;
    }
    return out;
}

bool ParseInf(const std::u16string& text, Inf* inf, uint32_t* errorLine, uint32_t* error) {
    std::vector<std::u16string> lines = LogicalLines(text);
    // Raw sections first; substitution needs [Strings].
    std::vector<Section> raw;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::u16string& l = lines[n];
        if (l.empty()) continue;
        if (l.front() == u'[') {
            size_t close = l.find(u']');
            if (close == std::u16string::npos) {
                if (errorLine) *errorLine = static_cast<uint32_t>(n + 1);
                *error = ERROR_BAD_SECTION_NAME_LINE;
                return false;
            }
            std::u16string name = Trim(l.substr(1, close - 1));
            auto it = std::find_if(raw.begin(), raw.end(),
                                   [&](const Section& s) { return EqualNoCase(s.name, name); });
            if (it == raw.end()) {
                raw.push_back(Section{name, {}});
            } else {
                // Joined with the earlier section of the name: move it to the end.
                Section s = std::move(*it);
                raw.erase(it);
                raw.push_back(std::move(s));
            }
            continue;
        }
        if (raw.empty()) {
            if (errorLine) *errorLine = static_cast<uint32_t>(n + 1);
            *error = ERROR_EXPECTED_SECTION_NAME;
            return false;
        }
        raw.back().lines.push_back(ParseLine(l));
    }
    std::map<std::u16string, std::u16string> strings;
    for (const Section& s : raw) {
        if (!EqualNoCase(s.name, u"Strings")) continue;
        for (const Line& l : s.lines)
            if (l.hasKey)
                strings[LowerText(l.key)] = l.fields.empty() ? std::u16string() : l.fields[0];
    }
    for (Section& s : raw) {
        if (EqualNoCase(s.name, u"Strings")) continue;
        for (Line& l : s.lines) {
            l.key = Substitute(l.key, strings, inf);
            for (std::u16string& f : l.fields) f = Substitute(f, strings, inf);
        }
    }
    inf->sections = std::move(raw);
    return true;
}

const Line* LineOf(const InfContext* c, std::shared_ptr<Inf>* keep) {
    if (c == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<Inf> inf = Lookup(c->inf);
    if (!inf || c->section >= inf->sections.size() ||
        c->line >= inf->sections[c->section].lines.size()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    *keep = inf;
    return &inf->sections[c->section].lines[c->line];
}

template <typename Char>
bool CopyOut(const std::basic_string<Char>& text, Char* buffer, uint32_t size, uint32_t* required) {
    uint32_t need = static_cast<uint32_t>(text.size() + 1);
    if (required != nullptr) *required = need;
    if (buffer == nullptr) {
        if (size != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        return true;
    }
    if (size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return true;
}

// ---- Registry sections ----------------------------------------------------------------------

bool RootOf(const std::u16string& name, RegKey relative, RegKey* root) {
    if (EqualNoCase(name, u"HKLM") || EqualNoCase(name, u"HKEY_LOCAL_MACHINE")) {
        *root = HKEY_LOCAL_MACHINE;
    } else if (EqualNoCase(name, u"HKCU") || EqualNoCase(name, u"HKEY_CURRENT_USER")) {
        *root = HKEY_CURRENT_USER;
    } else if (EqualNoCase(name, u"HKCR") || EqualNoCase(name, u"HKEY_CLASSES_ROOT")) {
        *root = HKEY_CLASSES_ROOT;
    } else if (EqualNoCase(name, u"HKU") || EqualNoCase(name, u"HKEY_USERS")) {
        *root = HKEY_USERS;
    } else if (EqualNoCase(name, u"HKR")) {
        if (!relative) return false;
        *root = relative;
    } else {
        return false;
    }
    return true;
}

bool ParseInt(const std::u16string& text, int64_t* out) {
    std::string s = Utf16ToUtf8(Trim(text));
    if (s.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (s[i] == '-' || s[i] == '+') negative = s[i++] == '-';
    int base = 10;
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i + 1 < s.size() && s[i] == '0') {
        base = 8;
    }
    if (i >= s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        int d;
        char c = s[i];
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        if (d >= base) return false;
        v = v * base + d;
        if (v > 0xFFFFFFFFll) v = 0xFFFFFFFFll;
    }
    *out = negative ? -v : v;
    return true;
}

std::vector<uint8_t> WideBytes(const std::u16string& s) {
    std::vector<uint8_t> b;
    for (char16_t c : s) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    return b;
}

uint32_t AddRegLine(const Line& l, RegKey relative) {
    auto field = [&](size_t i) {
        return i <= l.fields.size() && i >= 1 ? l.fields[i - 1] : std::u16string();
    };
    RegKey root;
    if (!RootOf(field(1), relative, &root)) return ERROR_INVALID_PARAMETER;
    std::u16string subkey = field(2), name = field(3);
    int64_t flags64 = 0;
    if (!field(4).empty() && !ParseInt(field(4), &flags64)) return ERROR_INVALID_DATA;
    uint32_t flags = static_cast<uint32_t>(flags64);
    RegKey key;
    uint32_t e = RegCreateKeyExW(root, subkey.empty() ? nullptr : subkey.c_str(), 0, KEY_ALL_ACCESS,
                                 &key, nullptr);
    if (e != ERROR_SUCCESS) return e;
    struct Closer {
        RegKey k;
        ~Closer() { RegCloseKey(k); }
    } closer{key};
    if ((flags & FLG_ADDREG_KEYONLY) != 0) return ERROR_SUCCESS;
    if ((flags & FLG_ADDREG_DELVAL) != 0 && (flags & FLG_ADDREG_BINVALUETYPE) == 0) {
        RegDeleteValueW(key, name.c_str());
        return ERROR_SUCCESS;
    }
    bool exists = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    if ((flags & FLG_ADDREG_NOCLOBBER) != 0 && exists) return ERROR_SUCCESS;
    if ((flags & FLG_ADDREG_OVERWRITEONLY) != 0 && !exists) return ERROR_SUCCESS;

    uint32_t type = REG_SZ;
    std::vector<uint8_t> data;
    uint32_t typeBits = flags & 0xFFFF0001u;
    if (typeBits == FLG_ADDREG_TYPE_DWORD) {
        type = REG_DWORD;
        int64_t v = 0;
        if (l.fields.size() >= 5 && !ParseInt(field(5), &v)) return ERROR_INVALID_DATA;
        uint32_t u = static_cast<uint32_t>(v);
        data = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    } else if (typeBits == FLG_ADDREG_TYPE_MULTI_SZ) {
        type = REG_MULTI_SZ;
        for (size_t i = 5; i <= l.fields.size(); ++i) {
            std::vector<uint8_t> one = WideBytes(field(i));
            data.insert(data.end(), one.begin(), one.end());
        }
        data.push_back(0);
        data.push_back(0);
    } else if (typeBits == FLG_ADDREG_TYPE_EXPAND_SZ) {
        type = REG_EXPAND_SZ;
        data = WideBytes(field(5));
    } else if ((flags & FLG_ADDREG_BINVALUETYPE) != 0) {
        type = typeBits == FLG_ADDREG_TYPE_NONE ? REG_NONE
               : (flags >> 16)                  ? (flags >> 16)
                                                : REG_BINARY;
        for (size_t i = 5; i <= l.fields.size(); ++i) {
            int64_t v = 0;
            std::u16string hex = u"0x" + field(i);
            if (!ParseInt(hex, &v) || v > 0xFF) return ERROR_INVALID_DATA;
            data.push_back(static_cast<uint8_t>(v));
        }
    } else {
        data = WideBytes(field(5));
    }
    return RegSetValueExW(key, name.c_str(), type, data.data(), static_cast<uint32_t>(data.size()));
}

uint32_t DelRegLine(const Line& l, RegKey relative) {
    auto field = [&](size_t i) {
        return i <= l.fields.size() && i >= 1 ? l.fields[i - 1] : std::u16string();
    };
    RegKey root;
    if (!RootOf(field(1), relative, &root)) return ERROR_INVALID_PARAMETER;
    std::u16string subkey = field(2);
    if (l.fields.size() >= 3) {
        RegKey key;
        if (RegOpenKeyExW(root, subkey.empty() ? nullptr : subkey.c_str(), 0, KEY_ALL_ACCESS,
                          &key) != ERROR_SUCCESS)
            return ERROR_SUCCESS;  // nothing to delete
        RegDeleteValueW(key, field(3).c_str());
        RegCloseKey(key);
        return ERROR_SUCCESS;
    }
    if (subkey.empty()) return ERROR_INVALID_PARAMETER;  // a whole hive is never deleted
    uint32_t e = RegDeleteTreeW(root, subkey.c_str());
    return e == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : e;
}

uint32_t InstallRegistry(const Inf& inf, const Section& section, RegKey relative) {
    uint32_t first = ERROR_SUCCESS;
    for (const Line& l : section.lines) {
        bool add = l.hasKey && EqualNoCase(l.key, u"AddReg");
        bool del = l.hasKey && EqualNoCase(l.key, u"DelReg");
        if (!add && !del) continue;
        for (const std::u16string& name : l.fields) {
            int idx = inf.Find(name);
            if (idx < 0) {
                if (first == ERROR_SUCCESS) first = ERROR_SECTION_NOT_FOUND;
                continue;
            }
            for (const Line& r : inf.sections[static_cast<size_t>(idx)].lines) {
                uint32_t e = add ? AddRegLine(r, relative) : DelRegLine(r, relative);
                if (e != ERROR_SUCCESS && first == ERROR_SUCCESS) first = e;
            }
        }
    }
    return first;
}

// ---- Services -------------------------------------------------------------------------------

std::u16string ValueOf(const Section& s, const char16_t* key) {
    for (const Line& l : s.lines)
        if (l.hasKey && EqualNoCase(l.key, key))
            return l.fields.empty() ? std::u16string() : l.fields[0];
    return {};
}

bool IntValueOf(const Section& s, const char16_t* key, uint32_t* out) {
    std::u16string text = ValueOf(s, key);
    int64_t v = 0;
    if (text.empty() || !ParseInt(text, &v)) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

uint32_t AddService(const Inf& inf, const Line& l, std::vector<std::u16string>* associated) {
    std::u16string name = l.fields.empty() ? std::u16string() : l.fields[0];
    if (name.empty()) return ERROR_INVALID_PARAMETER;
    int64_t flags = 0;
    if (l.fields.size() >= 2 && !l.fields[1].empty() && !ParseInt(l.fields[1], &flags))
        return ERROR_INVALID_DATA;
    if (l.fields.size() < 3) return ERROR_INVALID_PARAMETER;
    int idx = inf.Find(l.fields[2]);
    if (idx < 0) return ERROR_SECTION_NOT_FOUND;
    const Section& s = inf.sections[static_cast<size_t>(idx)];
    uint32_t type = 0, start = 0, errorControl = 0;
    if (!IntValueOf(s, u"ServiceType", &type) || !IntValueOf(s, u"StartType", &start) ||
        !IntValueOf(s, u"ErrorControl", &errorControl))
        return ERROR_INVALID_DATA;
    std::u16string binary = ValueOf(s, u"ServiceBinary");
    std::u16string display = ValueOf(s, u"DisplayName");
    std::u16string group = ValueOf(s, u"LoadOrderGroup");
    std::u16string startName = ValueOf(s, u"StartName");
    std::u16string dependencies;
    for (const Line& d : s.lines)
        if (d.hasKey && EqualNoCase(d.key, u"Dependencies"))
            for (const std::u16string& f : d.fields) dependencies += f + u'\0';
    if (!dependencies.empty()) dependencies.push_back(u'\0');

    ScHandle scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!scm) return GetLastError();
    ScHandle svc = CreateServiceW(
        scm, name.c_str(), display.empty() ? name.c_str() : display.c_str(), SERVICE_ALL_ACCESS,
        type, start, errorControl, binary.c_str(), group.empty() ? nullptr : group.c_str(), nullptr,
        dependencies.empty() ? nullptr : dependencies.c_str(),
        startName.empty() ? nullptr : startName.c_str(), nullptr);
    uint32_t result = ERROR_SUCCESS;
    if (!svc) {
        result = GetLastError();
    } else {
        CloseServiceHandle(svc);
        // AddReg lines of the service section write below the service's key.
        std::u16string keyPath = u"System\\CurrentControlSet\\Services\\" + name;
        RegKey key;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_ALL_ACCESS, &key,
                            nullptr) == ERROR_SUCCESS) {
            uint32_t e = InstallRegistry(inf, s, key);
            RegCloseKey(key);
            if (e != ERROR_SUCCESS) result = e;
        }
        if (l.fields.size() >= 4 && !l.fields[3].empty()) {
            int ev = inf.Find(l.fields[3]);
            std::u16string evPath =
                u"System\\CurrentControlSet\\Services\\EventLog\\System\\" + name;
            if (ev >= 0 && RegCreateKeyExW(HKEY_LOCAL_MACHINE, evPath.c_str(), 0, KEY_ALL_ACCESS,
                                           &key, nullptr) == ERROR_SUCCESS) {
                uint32_t e = InstallRegistry(inf, inf.sections[static_cast<size_t>(ev)], key);
                RegCloseKey(key);
                if (e != ERROR_SUCCESS && result == ERROR_SUCCESS) result = e;
            }
        }
    }
    CloseServiceHandle(scm);
    if ((result == ERROR_SUCCESS || result == ERROR_SERVICE_EXISTS) &&
        (flags & SPSVCINST_ASSOCSERVICE) != 0 && associated != nullptr)
        associated->push_back(name);
    return result;
}

uint32_t DelService(const Line& l) {
    std::u16string name = l.fields.empty() ? std::u16string() : l.fields[0];
    if (name.empty()) return ERROR_INVALID_PARAMETER;
    int64_t flags = 0;
    if (l.fields.size() >= 2 && !l.fields[1].empty() && !ParseInt(l.fields[1], &flags))
        return ERROR_INVALID_DATA;
    ScHandle scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!scm) return GetLastError();
    uint32_t result = ERROR_SUCCESS;
    ScHandle svc = OpenServiceW(scm, name.c_str(), SERVICE_ALL_ACCESS);
    if (svc) {
        if ((flags & SPSVCINST_STOPSERVICE) != 0) {
            ServiceStatus status{};
            ControlService(svc, SERVICE_CONTROL_STOP, &status);
        }
        if (!DeleteService(svc)) result = GetLastError();
        CloseServiceHandle(svc);
    } else if (GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
        result = GetLastError();
    }
    CloseServiceHandle(scm);
    if (result == ERROR_SUCCESS && (flags & SPSVCINST_DELETEEVENTLOGENTRY) != 0) {
        std::u16string ev = u"System\\CurrentControlSet\\Services\\EventLog\\System\\" + name;
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, ev.c_str());
    }
    return result;
}

// A file name of an INF list stays inside its directory: no drive, no root, no "..".
bool StaysInside(const std::u16string& name) {
    if (name.empty()) return false;
    if (name.size() >= 2 && name[1] == u':') return false;
    if (name.front() == u'\\' || name.front() == u'/') return false;
    size_t i = 0;
    while (i <= name.size()) {
        size_t end = name.find_first_of(u"\\/", i);
        if (end == std::u16string::npos) end = name.size();
        std::u16string part = name.substr(i, end - i);
        if (part == u"..") return false;
        i = end + 1;
    }
    return true;
}

}  // namespace

InfHandle SetupOpenInfFileW(const char16_t* fileName, const char16_t* /*infClass*/, uint32_t style,
                            uint32_t* errorLine) {
    if (errorLine != nullptr) *errorLine = 0;
    if (fileName == nullptr || *fileName == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_INF_HANDLE;
    }
    if ((style & INF_STYLE_WIN4) == 0) {
        SetLastError(ERROR_WRONG_INF_STYLE);
        return INVALID_INF_HANDLE;
    }
    auto inf = std::make_shared<Inf>();
    inf->path = Wide(fileName);
    size_t cut = inf->path.find_last_of(u"\\/");
    inf->directory = cut == std::u16string::npos ? std::u16string() : inf->path.substr(0, cut + 1);
    std::u16string text;
    uint32_t error = ERROR_SUCCESS;
    if (!ReadText(inf->path, &text, &error)) {
        SetLastError(error);
        return INVALID_INF_HANDLE;
    }
    if (!ParseInf(text, inf.get(), errorLine, &error)) {
        SetLastError(error);
        return INVALID_INF_HANDLE;
    }
    int version = inf->Find(u"Version");
    std::u16string signature =
        version < 0 ? std::u16string()
                    : ValueOf(inf->sections[static_cast<size_t>(version)], u"Signature");
    if (!EqualNoCase(signature, u"$Windows NT$") && !EqualNoCase(signature, u"$Chicago$") &&
        !EqualNoCase(signature, u"$Windows 95$")) {
        SetLastError(ERROR_WRONG_INF_STYLE);
        return INVALID_INF_HANDLE;
    }
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.mutex);
    uintptr_t value = t.next;
    t.next += 4;
    t.open.emplace(value, std::move(inf));
    SetLastError(ERROR_SUCCESS);
    return InfHandle{value};
}

void SetupCloseInfFile(InfHandle inf) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.mutex);
    t.open.erase(inf.value);
}

bool SetupFindFirstLineW(InfHandle handle, const char16_t* section, const char16_t* key,
                         InfContext* context) {
    std::shared_ptr<Inf> inf = Lookup(handle);
    if (!inf || context == nullptr || section == nullptr) {
        SetLastError(inf ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return false;
    }
    int idx = inf->Find(section);
    if (idx < 0) {
        SetLastError(ERROR_SECTION_NOT_FOUND);
        return false;
    }
    const Section& s = inf->sections[static_cast<size_t>(idx)];
    for (size_t n = 0; n < s.lines.size(); ++n) {
        if (key == nullptr || (s.lines[n].hasKey && EqualNoCase(s.lines[n].key, key))) {
            context->inf = handle;
            context->section = static_cast<uint32_t>(idx);
            context->line = static_cast<uint32_t>(n);
            return true;
        }
    }
    SetLastError(ERROR_LINE_NOT_FOUND);
    return false;
}

bool SetupFindNextLine(const InfContext* in, InfContext* out) {
    return SetupFindNextMatchLineW(in, nullptr, out);
}

bool SetupFindNextMatchLineW(const InfContext* in, const char16_t* key, InfContext* out) {
    std::shared_ptr<Inf> inf;
    if (LineOf(in, &inf) == nullptr || out == nullptr) return false;
    const Section& s = inf->sections[in->section];
    InfContext start = *in;
    for (size_t n = start.line + 1; n < s.lines.size(); ++n) {
        if (key == nullptr || (s.lines[n].hasKey && EqualNoCase(s.lines[n].key, key))) {
            *out = start;
            out->line = static_cast<uint32_t>(n);
            return true;
        }
    }
    SetLastError(ERROR_LINE_NOT_FOUND);
    return false;
}

bool SetupGetLineTextW(const InfContext* context, InfHandle inf, const char16_t* section,
                       const char16_t* key, char16_t* buffer, uint32_t size, uint32_t* required) {
    InfContext found;
    if (context == nullptr) {
        if (!SetupFindFirstLineW(inf, section, key, &found)) return false;
        context = &found;
    }
    std::shared_ptr<Inf> keep;
    const Line* line = LineOf(context, &keep);
    if (line == nullptr) return false;
    std::u16string text;
    for (size_t i = 0; i < line->fields.size(); ++i) {
        if (i > 0) text.push_back(u',');
        text += line->fields[i];
    }
    return CopyOut(text, buffer, size, required);
}

uint32_t SetupGetFieldCount(const InfContext* context) {
    std::shared_ptr<Inf> keep;
    const Line* line = LineOf(context, &keep);
    return line == nullptr ? 0 : static_cast<uint32_t>(line->fields.size());
}

bool SetupGetStringFieldW(const InfContext* context, uint32_t index, char16_t* buffer,
                          uint32_t size, uint32_t* required) {
    std::shared_ptr<Inf> keep;
    const Line* line = LineOf(context, &keep);
    if (line == nullptr) return false;
    if (index > line->fields.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return CopyOut(index == 0 ? line->key : line->fields[index - 1], buffer, size, required);
}

bool SetupGetIntField(const InfContext* context, uint32_t index, int32_t* value) {
    std::shared_ptr<Inf> keep;
    const Line* line = LineOf(context, &keep);
    if (line == nullptr) return false;
    if (index > line->fields.size() || value == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    int64_t v = 0;
    if (!ParseInt(index == 0 ? line->key : line->fields[index - 1], &v)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    *value = static_cast<int32_t>(v);
    return true;
}

int32_t SetupGetLineCountW(InfHandle handle, const char16_t* section) {
    std::shared_ptr<Inf> inf = Lookup(handle);
    if (!inf || section == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    int idx = inf->Find(section);
    if (idx < 0) {
        SetLastError(ERROR_SECTION_NOT_FOUND);
        return -1;
    }
    return static_cast<int32_t>(inf->sections[static_cast<size_t>(idx)].lines.size());
}

uint32_t GetPrivateProfileSectionNamesW(char16_t* buffer, uint32_t size, const char16_t* fileName) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = 0;
    if (size >= 2) buffer[1] = 0;
    std::u16string text;
    uint32_t error = ERROR_SUCCESS;
    if (fileName == nullptr || !ReadText(Wide(fileName), &text, &error)) return 0;
    std::vector<std::u16string> names;
    for (const std::u16string& l : LogicalLines(text)) {
        if (l.empty() || l.front() != u'[') continue;
        size_t close = l.find(u']');
        if (close == std::u16string::npos) continue;
        std::u16string name = Trim(l.substr(1, close - 1));
        bool seen = false;
        for (const std::u16string& n : names) seen = seen || EqualNoCase(n, name);
        if (!seen) names.push_back(name);
    }
    uint32_t at = 0;
    for (const std::u16string& n : names) {
        if (at + n.size() + 2 > size) {
            // What fits, each name still terminated, and the closing terminator.
            uint32_t room = size >= 2 ? size - 2 : 0;
            for (size_t i = 0; at < room && i < n.size(); ++i) buffer[at++] = n[i];
            if (size >= 2) {
                buffer[size - 2] = 0;
                buffer[size - 1] = 0;
            }
            return size >= 2 ? size - 2 : 0;
        }
        std::copy(n.begin(), n.end(), buffer + at);
        at += static_cast<uint32_t>(n.size());
        buffer[at++] = 0;
    }
    buffer[at] = 0;
    return at;
}

bool SetupInstallFromInfSectionW(void* /*owner*/, InfHandle handle, const char16_t* section,
                                 uint32_t flags, RegKey relativeKeyRoot,
                                 const char16_t* /*sourceRoot*/, uint32_t /*copyFlags*/,
                                 void* /*msgHandler*/, void* /*context*/) {
    std::shared_ptr<Inf> inf = Lookup(handle);
    if (!inf) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (section == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if ((flags & ~(SPINST_LOGCONFIG | SPINST_INIFILES | SPINST_REGISTRY | SPINST_INI2REG |
                   SPINST_PROFILEITEMS)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS_SETUP);
        return false;
    }
    int idx = inf->Find(section);
    if (idx < 0) {
        SetLastError(ERROR_SECTION_NOT_FOUND);
        return false;
    }
    if ((flags & SPINST_REGISTRY) != 0) {
        uint32_t e =
            InstallRegistry(*inf, inf->sections[static_cast<size_t>(idx)], relativeKeyRoot);
        if (e != ERROR_SUCCESS) {
            SetLastError(e);
            return false;
        }
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool SetupInstallServicesFromInfSectionW(InfHandle inf, const char16_t* section,
                                         uint32_t /*flags*/) {
    return detail::InstallServices(inf, section, nullptr);
}

namespace detail {

std::u16string InfDirectory(InfHandle handle) {
    std::shared_ptr<Inf> inf = Lookup(handle);
    return inf ? inf->directory : std::u16string();
}

std::u16string InfPath(InfHandle handle) {
    std::shared_ptr<Inf> inf = Lookup(handle);
    return inf ? inf->path : std::u16string();
}

std::u16string InfValue(InfHandle handle, const char16_t* section, const char16_t* key) {
    std::shared_ptr<Inf> inf = Lookup(handle);
    if (!inf) return {};
    int idx = inf->Find(section);
    if (idx < 0) return {};
    for (const Line& l : inf->sections[static_cast<size_t>(idx)].lines) {
        if (!l.hasKey || !EqualNoCase(l.key, key)) continue;
        std::u16string text;
        for (size_t i = 0; i < l.fields.size(); ++i) text += (i ? u"," : u"") + l.fields[i];
        return text;
    }
    return {};
}

std::u16string DirIdPath(InfHandle handle, int32_t dirId) {
    std::shared_ptr<Inf> inf = Lookup(handle);
    return DirId(inf.get(), dirId);
}

bool CopyInfFiles(InfHandle handle, const char16_t* sectionName) {
    std::shared_ptr<Inf> inf = Lookup(handle);
    if (!inf || sectionName == nullptr) return false;
    int idx = inf->Find(sectionName);
    if (idx < 0) return true;  // nothing to copy
    int dest = inf->Find(u"DestinationDirs");
    auto destination = [&](const std::u16string& list, std::u16string* out) {
        if (dest < 0) return false;
        const Section& d = inf->sections[static_cast<size_t>(dest)];
        const Line* chosen = nullptr;
        for (const Line& l : d.lines)
            if (l.hasKey && EqualNoCase(l.key, list)) chosen = &l;
        if (chosen == nullptr)
            for (const Line& l : d.lines)
                if (l.hasKey && EqualNoCase(l.key, u"DefaultDestDir")) chosen = &l;
        if (chosen == nullptr || chosen->fields.empty()) return false;
        int64_t id = 0;
        if (!ParseInt(chosen->fields[0], &id)) return false;
        std::u16string path = DirId(inf.get(), static_cast<int32_t>(id));
        if (path.empty()) return false;
        if (chosen->fields.size() >= 2 && !chosen->fields[1].empty())
            path = JoinPath(path, chosen->fields[1]);
        *out = path;
        return true;
    };
    bool ok = true;
    for (const Line& l : inf->sections[static_cast<size_t>(idx)].lines) {
        if (!l.hasKey || !EqualNoCase(l.key, u"CopyFiles")) continue;
        for (const std::u16string& value : l.fields) {
            std::vector<std::pair<std::u16string, std::u16string>> files;  // target, source
            std::u16string dir;
            if (!value.empty() && value.front() == u'@') {
                if (!destination(sectionName, &dir)) {
                    ok = false;
                    continue;
                }
                files.emplace_back(value.substr(1), value.substr(1));
            } else {
                int list = inf->Find(value);
                if (list < 0 || !destination(value, &dir)) {
                    ok = false;
                    continue;
                }
                // List lines are "target[, source[, temporary[, flags]]]".
                for (const Line& f : inf->sections[static_cast<size_t>(list)].lines) {
                    std::u16string target = f.fields.empty() ? std::u16string() : f.fields[0];
                    std::u16string source =
                        f.fields.size() >= 2 && !f.fields[1].empty() ? f.fields[1] : target;
                    files.emplace_back(target, source);
                }
            }
            CreateDirectoryChainW(dir.c_str());
            for (const auto& [target, source] : files) {
                if (!StaysInside(target) || !StaysInside(source)) {
                    ok = false;
                    continue;
                }
                std::u16string from = inf->directory + source;
                std::u16string to = JoinPath(dir, target);
                if (!CopyFileW(from.c_str(), to.c_str(), false)) ok = false;
            }
        }
    }
    return ok;
}

bool InstallServices(InfHandle handle, const char16_t* section,
                     std::vector<std::u16string>* associated) {
    std::shared_ptr<Inf> inf = Lookup(handle);
    if (!inf) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (section == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    int idx = inf->Find(section);
    if (idx < 0) {
        SetLastError(ERROR_SECTION_NOT_FOUND);
        return false;
    }
    uint32_t first = ERROR_SUCCESS;
    for (const Line& l : inf->sections[static_cast<size_t>(idx)].lines) {
        uint32_t e = ERROR_SUCCESS;
        if (l.hasKey && EqualNoCase(l.key, u"AddService"))
            e = AddService(*inf, l, associated);
        else if (l.hasKey && EqualNoCase(l.key, u"DelService"))
            e = DelService(l);
        if (e != ERROR_SUCCESS && first == ERROR_SUCCESS) first = e;
    }
    SetLastError(first);
    return first == ERROR_SUCCESS;
}

}  // namespace detail

}  // namespace win
