#include "platform/win/environment.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/win/error.h"
#include "platform/win/process.h"
#include "platform/win/text.h"

namespace win {

namespace {

template <typename Char>
uint32_t CopyValue(const std::basic_string<Char>& value, Char* buffer, uint32_t size) {
    if (buffer == nullptr || size < value.size() + 1) {
        SetLastError(ERROR_SUCCESS);
        return static_cast<uint32_t>(value.size() + 1);
    }
    std::copy(value.begin(), value.end(), buffer);
    buffer[value.size()] = 0;
    SetLastError(ERROR_SUCCESS);  // so that an empty value (answer 0) is told from a missing one
    return static_cast<uint32_t>(value.size());
}

bool ValidName(const std::string& name) {
    return !name.empty() && name.find('=') == std::string::npos;
}

// The variable's name as the environment spells it, when one matches without regard to case.
std::string SpellingOf(const std::string& name) {
    if (std::getenv(name.c_str()) != nullptr) return name;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq == nullptr || static_cast<size_t>(eq - *e) != name.size()) continue;
        if (strncasecmp(*e, name.c_str(), name.size()) == 0)
            return std::string(*e, static_cast<size_t>(eq - *e));
    }
    return name;
}

}  // namespace

uint32_t GetEnvironmentVariable(const char* name, char* buffer, uint32_t size) {
    if (name == nullptr || !ValidName(name)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::optional<std::string> value = plat::GetEnvironmentVariable(name);
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return CopyValue(*value, buffer, size);
}

uint32_t GetEnvironmentVariableW(const char16_t* name, char16_t* buffer, uint32_t size) {
    if (name == nullptr) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::string narrow = Utf16ToUtf8(std::u16string_view(name, WideLength(name)));
    if (!ValidName(narrow)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::optional<std::string> value = plat::GetEnvironmentVariable(narrow);
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return CopyValue(Utf8ToUtf16(*value), buffer, size);
}

bool SetEnvironmentVariable(const char* name, const char* value) {
    if (name == nullptr || !ValidName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string spelled = SpellingOf(name);
    int rc = value == nullptr ? ::unsetenv(spelled.c_str()) : ::setenv(spelled.c_str(), value, 1);
    if (rc != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

bool SetEnvironmentVariableW(const char16_t* name, const char16_t* value) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string n = Utf16ToUtf8(std::u16string_view(name, WideLength(name)));
    if (value == nullptr) return SetEnvironmentVariable(n.c_str(), nullptr);
    std::string v = Utf16ToUtf8(std::u16string_view(value, WideLength(value)));
    return SetEnvironmentVariable(n.c_str(), v.c_str());
}

}  // namespace win
