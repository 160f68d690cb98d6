// Settings of the core that live in the state root's settings rather than in code: the key and
// salt of the default IPsec security association, and the Lanseal test key.
#include <cstring>
#include <optional>
#include <string>

#include "pax/src/paxconfig.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxstatus.h"
#include "platform/base/root.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of a JSON string value (no escapes are expected in these settings); false for any
// other JSON value.
bool JsonString(const std::string& json, std::string* text) {
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') return false;
    *text = json.substr(1, json.size() - 2);
    return text->find_first_of("\"\\") == std::string::npos;
}

// Two digits make one byte, the high half first: "1f" becomes 0x1f. The bytes go into key as they
// are read, so a bad digit late in the text leaves the earlier ones already written; the caller
// passes a buffer it can throw away.
bool ParseKey(const std::string& json, uint8_t key[16]) {
    std::string text;
    if (!JsonString(json, &text) || text.size() != 32) return false;
    for (size_t i = 0; i < 16; ++i) {
        int high = HexDigit(text[2 * i]);
        int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        key[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

// A JSON string is read as hexadecimal, with or without 0x, and a bare JSON number as decimal:
// "10" gives 16 while 10 gives 10. A string that JsonString turns down also lands in the decimal
// branch, where its opening quote fails as a digit.
bool ParseSalt(const std::string& json, uint32_t* salt) {
    std::string text;
    int base = 10;
    if (JsonString(json, &text)) {
        base = 16;
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            text = text.substr(2);
    } else {
        text = json;
    }
    // The length bound keeps value from wrapping in 64 bits: ten decimal digits reach at most
    // 9999999999, which the range check below turns down, and eight hexadecimal digits fit 32
    // bits.
    if (text.empty() || text.size() > (base == 16 ? 8u : 10u)) return false;
    uint64_t value = 0;
    for (char c : text) {
        int digit = HexDigit(c);
        if (digit < 0 || digit >= base) return false;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFu) return false;
    *salt = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

PaxStatus _PaxReadIpSecTestKeyOs(uint8_t key[16], uint32_t* salt) {
    if (key == nullptr || salt == nullptr) return PAX_INVALID_PARAMETER;
    // Both settings are parsed into local copies first, so a malformed salt after a good key
    // leaves the caller's key and salt untouched.
    uint8_t newKey[16];
    std::memcpy(newKey, PAX_DEFAULT_IPSEC_TEST_KEY, sizeof newKey);
    uint32_t newSalt = PAX_DEFAULT_IPSEC_TEST_SALT;
    if (std::optional<std::string> setting = plat::RootSetting("ipsec_test_key"))
        if (!ParseKey(*setting, newKey)) return PAX_INVALID_PARAMETER;
    if (std::optional<std::string> setting = plat::RootSetting("ipsec_test_salt"))
        if (!ParseSalt(*setting, &newSalt)) return PAX_INVALID_PARAMETER;
    std::memcpy(key, newKey, sizeof newKey);
    *salt = newSalt;
    return PAX_SUCCESS;
}

PaxStatus _PaxReadLansealTestKeyOs(uint32_t* key) {
    if (key == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t value = PAX_DEFAULT_LANSEAL_TEST_KEY;
    // Quotes decide the base here too: "20" gives 32, 20 gives 20.
    if (std::optional<std::string> setting = plat::RootSetting("lanseal_test_key"))
        if (!ParseSalt(*setting, &value)) return PAX_INVALID_PARAMETER;
    *key = value;
    return PAX_SUCCESS;
}
