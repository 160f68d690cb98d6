// MAC and world-wide-name texts, and the SAN MAC area in the EEPROM.
#include "xvr/xvrsanmac.h"

#include <cstring>

#include "pax/src/paxstatus.h"
#include "xvr/xvrstatus.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr uint8_t kDefaultPrefixA[2] = {0x20, 0x00};
constexpr uint8_t kDefaultPrefixB[2] = {0x10, 0x00};
constexpr uint8_t kBlankMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool IsAbsent(uint16_t pointer, bool reading) {
    return pointer == 0x0000 || pointer == 0xFFFF || (reading && pointer == 0x7FFF);
}

bool IsBlankMac(const uint8_t mac[6]) {
    return std::memcmp(mac, kBlankMac, 6) == 0;
}

// Word 0x33, read first by every operation of the area.
uint32_t ReadCapability(const XVR_SUPPORT_CONTEXT* context, bool* fcoe) {
    uint16_t word = 0;
    if (XvrReadSupportWord(context, XVR_WORD_BOOT_CAPABILITY, &word) != XVR_SUPPORT_OK)
        return XVR_SUPPORT_ACCESS_FAILED;
    *fcoe = (word & XVR_BOOT_CAPABILITY_FCOE_BIT) != 0;
    return XVR_SUPPORT_OK;
}

uint32_t ReadMac(const XVR_SUPPORT_CONTEXT* context, uint32_t first, uint8_t mac[6]) {
    uint16_t words[3];
    if (XvrReadSupportWords(context, first, 3, words) != XVR_SUPPORT_OK)
        return XVR_SUPPORT_ACCESS_FAILED;
    for (uint32_t i = 0; i < 3; ++i) {
        mac[2 * i] = static_cast<uint8_t>(words[i]);
        mac[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    return XVR_SUPPORT_OK;
}

uint32_t WriteMac(const XVR_SUPPORT_CONTEXT* context, uint32_t first, const uint8_t mac[6]) {
    uint16_t words[3];
    for (uint32_t i = 0; i < 3; ++i)
        words[i] = static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
    return XvrWriteSupportWords(context, first, 3, words) == XVR_SUPPORT_OK
               ? XVR_SUPPORT_OK
               : XVR_SUPPORT_ACCESS_FAILED;
}

// One of the two addresses of a port: the active one (pointer 0x28, port 1 at +3) or the saved
// one (pointer 0x27, port 1 at +4, others at +1).
struct Slot {
    uint32_t pointerWord;
    uint32_t portOneOffset;
    uint32_t otherOffset;
};
constexpr Slot kActive = {XVR_WORD_SAN_MAC_POINTER, 3, 0};
constexpr Slot kSaved = {XVR_WORD_SAN_SAVED_POINTER, 4, 1};

uint32_t GetAddress(const XVR_SUPPORT_CONTEXT* context, const Slot& slot, uint8_t mac[6]) {
    if (context == nullptr || mac == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    bool fcoe = false;
    uint32_t result = ReadCapability(context, &fcoe);
    if (result != XVR_SUPPORT_OK) return result;
    uint16_t pointer = 0;
    if (XvrReadSupportWord(context, slot.pointerWord, &pointer) != XVR_SUPPORT_OK)
        return XVR_SUPPORT_ACCESS_FAILED;
    if (IsAbsent(pointer, true)) {
        std::memcpy(mac, kBlankMac, 6);
        return XVR_SUPPORT_ABSENT;
    }
    uint32_t first = pointer + (context->Port == 1 ? slot.portOneOffset : slot.otherOffset);
    result = ReadMac(context, first, mac);
    if (result != XVR_SUPPORT_OK) return result;
    return IsBlankMac(mac) ? XVR_SUPPORT_BLANK : XVR_SUPPORT_OK;
}

uint32_t SetAddress(const XVR_SUPPORT_CONTEXT* context, const Slot& slot, const uint8_t mac[6],
                    uint8_t* blankOut) {
    if (context == nullptr || mac == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    bool fcoe = false;
    uint32_t result = ReadCapability(context, &fcoe);
    if (result != XVR_SUPPORT_OK) return result;
    if (!fcoe) return XVR_SUPPORT_BAD_ARGUMENT;
    uint16_t pointer = 0;
    if (XvrReadSupportWord(context, slot.pointerWord, &pointer) != XVR_SUPPORT_OK)
        return XVR_SUPPORT_ACCESS_FAILED;
    if (IsAbsent(pointer, false)) {
        if (blankOut != nullptr) std::memcpy(blankOut, kBlankMac, 6);
        return XVR_SUPPORT_ABSENT;
    }
    return WriteMac(context, pointer + (context->Port == 1 ? slot.portOneOffset : slot.otherOffset),
                    mac);
}

// The word of a prefix: A at the saved pointer + 8, B at + 7; both pointers must be present.
uint32_t PrefixWord(const XVR_SUPPORT_CONTEXT* context, bool wwnB, bool reading, uint32_t* word) {
    bool fcoe = false;
    uint32_t result = ReadCapability(context, &fcoe);
    if (result != XVR_SUPPORT_OK) return result;
    if (!fcoe) return reading ? XVR_SUPPORT_ABSENT : XVR_SUPPORT_BAD_ARGUMENT;
    uint16_t active = 0, saved = 0;
    if (XvrReadSupportWord(context, XVR_WORD_SAN_MAC_POINTER, &active) != XVR_SUPPORT_OK ||
        XvrReadSupportWord(context, XVR_WORD_SAN_SAVED_POINTER, &saved) != XVR_SUPPORT_OK)
        return XVR_SUPPORT_ACCESS_FAILED;
    if (IsAbsent(active, reading) || IsAbsent(saved, reading)) return XVR_SUPPORT_ABSENT;
    *word = saved + (wwnB ? 7u : 8u);
    return XVR_SUPPORT_OK;
}

uint32_t GetPrefix(const XVR_SUPPORT_CONTEXT* context, bool wwnB, uint8_t prefix[2]) {
    if (context == nullptr || prefix == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint32_t word = 0;
    uint32_t result = PrefixWord(context, wwnB, true, &word);
    if (result != XVR_SUPPORT_OK) return result;
    uint16_t value = 0;
    if (XvrReadSupportWord(context, word, &value) != XVR_SUPPORT_OK)
        return XVR_SUPPORT_ACCESS_FAILED;
    if (value == 0x0000 || value == 0xFFFF) {
        prefix[0] = prefix[1] = 0xFF;
        return XVR_SUPPORT_BLANK;
    }
    prefix[0] = static_cast<uint8_t>(value >> 8);
    prefix[1] = static_cast<uint8_t>(value);
    return XVR_SUPPORT_OK;
}

uint32_t WritePrefixWord(const XVR_SUPPORT_CONTEXT* context, bool wwnB, uint16_t value) {
    if (context == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint32_t word = 0;
    uint32_t result = PrefixWord(context, wwnB, false, &word);
    if (result != XVR_SUPPORT_OK) return result;
    return XvrWriteSupportWord(context, word, value);
}

uint32_t DefaultWwn(const XVR_SUPPORT_CONTEXT* context, bool wwnB, char* text) {
    if (context == nullptr || text == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint8_t mac[6], wwn[8];
    uint32_t result = XvrGetBaseSanMacAddress(context, mac);
    if (result != XVR_SUPPORT_OK) return result;
    XvrComposeWwn(wwnB ? kDefaultPrefixB : kDefaultPrefixA, mac, wwnB, wwn);
    XvrFormatWwnText(wwn, text);
    return XVR_SUPPORT_OK;
}

uint32_t GetWwn(const XVR_SUPPORT_CONTEXT* context, bool wwnB, char* text) {
    if (context == nullptr || text == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint8_t prefix[2], mac[6], wwn[8];
    uint32_t result = GetPrefix(context, wwnB, prefix);
    if (result == XVR_SUPPORT_BLANK) {
        // The default prefix names a WWN only once the address was changed.
        result = XvrCompareSanMacAddresses(context, mac);
        if (result != XVR_SUPPORT_OK) return result;
    } else if (result != XVR_SUPPORT_OK) {
        return result;
    }
    result = XvrGetSanMacAddress(context, mac);
    if (result != XVR_SUPPORT_OK) return result;
    XvrComposeWwn(prefix, mac, wwnB, wwn);
    XvrFormatWwnText(wwn, text);
    return XVR_SUPPORT_OK;
}

uint32_t SetWwn(const XVR_SUPPORT_CONTEXT* context, bool wwnB, const char* text) {
    if (context == nullptr || text == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint8_t prefix[2], mac[6], active[6];
    if (XvrSplitWwnText(text, prefix, mac) != 0) return XVR_SUPPORT_BAD_ARGUMENT;
    uint32_t result = XvrGetSanMacAddress(context, active);
    if (result != XVR_SUPPORT_OK) return result;
    if (std::memcmp(mac, active, 6) != 0) return XVR_SUPPORT_BAD_ARGUMENT;
    return WritePrefixWord(context, wwnB, static_cast<uint16_t>(prefix[0] << 8 | prefix[1]));
}

}  // namespace

// ---- Texts --------------------------------------------------------------------------------------

bool XvrHexDigitValue(char c, uint8_t* value) {
    uint8_t v;
    if (c >= '0' && c <= '9')
        v = static_cast<uint8_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
        v = static_cast<uint8_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
        v = static_cast<uint8_t>(c - 'a' + 10);
    else
        return false;
    if (value != nullptr) *value = v;
    return true;
}

PaxStatus XvrParseWwnText(const char* text, uint8_t wwn[8]) {
    if (text == nullptr || wwn == nullptr || std::strlen(text) != XVR_WWN_TEXT_LENGTH)
        return XvrStatus(XVR_BAD_PARAMETER);
    uint8_t bytes[8];
    for (uint32_t i = 0; i < 8; ++i) {
        uint8_t high = 0, low = 0;
        if (!XvrHexDigitValue(text[3 * i], &high) || !XvrHexDigitValue(text[3 * i + 1], &low) ||
            (i < 7 && text[3 * i + 2] != ':'))
            return XvrStatus(XVR_BAD_PARAMETER);
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    std::memcpy(wwn, bytes, 8);
    return PAX_SUCCESS;
}

PaxStatus XvrFormatWwnText(const uint8_t wwn[8], char* text) {
    if (wwn == nullptr || text == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    for (uint32_t i = 0; i < 8; ++i) {
        text[3 * i] = kDigits[wwn[i] >> 4];
        text[3 * i + 1] = kDigits[wwn[i] & 0xF];
        text[3 * i + 2] = i < 7 ? ':' : '\0';
    }
    return PAX_SUCCESS;
}

uint32_t XvrSplitWwnText(const char* text, uint8_t prefix[2], uint8_t mac[6]) {
    uint8_t wwn[8];
    if (prefix == nullptr || mac == nullptr || XvrParseWwnText(text, wwn) != PAX_SUCCESS)
        return XVR_SUPPORT_BAD_ARGUMENT;
    std::memcpy(prefix, wwn, 2);
    std::memcpy(mac, wwn + 2, 6);
    return XVR_SUPPORT_OK;
}

bool XvrIsWwnText(const char* text) {
    uint8_t wwn[8];
    return XvrParseWwnText(text, wwn) == PAX_SUCCESS;
}

uint32_t XvrComposeWwn(const uint8_t prefix[2], const uint8_t mac[6], bool wwnB, uint8_t wwn[8]) {
    if (prefix == nullptr || mac == nullptr || wwn == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    const uint8_t* used = prefix;
    if (prefix[0] == 0xFF && prefix[1] == 0xFF) used = wwnB ? kDefaultPrefixB : kDefaultPrefixA;
    wwn[0] = used[0];
    wwn[1] = used[1];
    std::memcpy(wwn + 2, mac, 6);
    return XVR_SUPPORT_OK;
}

PaxStatus XvrParseMacText(const char** position, uint8_t mac[6]) {
    if (position == nullptr || *position == nullptr || mac == nullptr)
        return XvrStatus(XVR_BAD_PARAMETER);
    const char* p = *position;
    uint8_t bytes[6] = {};
    uint32_t digits = 0, separators = 0;
    while (digits < 12) {
        uint8_t value = 0;
        if (XvrHexDigitValue(*p, &value)) {
            bytes[digits / 2] = static_cast<uint8_t>(bytes[digits / 2] << 4 | value);
            ++digits;
        } else if ((*p == ':' || *p == '-') && digits % 2 == 0 && digits > 0 &&
                   separators + 1 == digits / 2) {
            ++separators;
        } else {
            return XvrStatus(XVR_BAD_PARAMETER);
        }
        ++p;
    }
    if (separators != 0 && separators != 5) return XvrStatus(XVR_BAD_PARAMETER);
    std::memcpy(mac, bytes, 6);
    *position = p;
    return PAX_SUCCESS;
}

PaxStatus XvrFormatMacText(const uint8_t mac[6], char* text, bool separators) {
    if (mac == nullptr || text == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    char* p = text;
    for (uint32_t i = 0; i < 6; ++i) {
        if (separators && i > 0) *p++ = ':';
        *p++ = kDigits[mac[i] >> 4];
        *p++ = kDigits[mac[i] & 0xF];
    }
    *p = '\0';
    return PAX_SUCCESS;
}

void XvrCopyMacAddress(const uint8_t* source, uint8_t* destination) {
    if (source != nullptr && destination != nullptr) std::memmove(destination, source, 6);
}

uint32_t XvrParseHexBytes(const char* text, uint8_t* bytes, uint32_t maximum, char* stop) {
    if (text == nullptr || bytes == nullptr) {
        if (stop != nullptr) *stop = '\0';
        return 0;
    }
    uint32_t count = 0;
    const char* p = text;
    while (count < maximum) {
        if (*p == '-' || *p == '.' || *p == ':' || *p == ',' || *p == '"') {
            ++p;
            continue;
        }
        uint8_t high = 0, low = 0;
        if (!XvrHexDigitValue(p[0], &high) || !XvrHexDigitValue(p[1], &low)) break;
        bytes[count++] = static_cast<uint8_t>(high << 4 | low);
        p += 2;
    }
    if (stop != nullptr) *stop = *p;
    return count;
}

// ---- The SAN MAC area ---------------------------------------------------------------------------

uint32_t XvrGetSanMacAddress(const XVR_SUPPORT_CONTEXT* context, uint8_t mac[6]) {
    return GetAddress(context, kActive, mac);
}

uint32_t XvrSetSanMacAddress(const XVR_SUPPORT_CONTEXT* context, uint8_t mac[6]) {
    return SetAddress(context, kActive, mac, mac);
}

uint32_t XvrGetSavedSanMacAddress(const XVR_SUPPORT_CONTEXT* context, uint8_t mac[6]) {
    return GetAddress(context, kSaved, mac);
}

uint32_t XvrSetSavedSanMacAddress(const XVR_SUPPORT_CONTEXT* context, uint8_t mac[6]) {
    return SetAddress(context, kSaved, mac, mac);
}

uint32_t XvrGetBaseSanMacAddress(const XVR_SUPPORT_CONTEXT* context, uint8_t mac[6]) {
    if (context == nullptr || mac == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    bool fcoe = false;
    uint32_t result = ReadCapability(context, &fcoe);
    if (result != XVR_SUPPORT_OK) return result;
    if (!fcoe) return XVR_SUPPORT_BAD_ARGUMENT;
    if (XvrGetSavedSanMacAddress(context, mac) == XVR_SUPPORT_OK) return XVR_SUPPORT_OK;
    return XvrGetSanMacAddress(context, mac);
}

uint32_t XvrCompareSanMacAddresses(const XVR_SUPPORT_CONTEXT* context, uint8_t mac[6]) {
    if (context == nullptr || mac == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    bool fcoe = false;
    uint32_t result = ReadCapability(context, &fcoe);
    if (result != XVR_SUPPORT_OK) return result;
    if (!fcoe) return XVR_SUPPORT_ABSENT;
    uint8_t saved[6];
    result = XvrGetSavedSanMacAddress(context, saved);
    if (result != XVR_SUPPORT_OK) {
        std::memcpy(mac, kBlankMac, 6);
        return result;
    }
    result = XvrGetSanMacAddress(context, mac);
    if (result != XVR_SUPPORT_OK) return result;
    return std::memcmp(saved, mac, 6) == 0 ? XVR_SUPPORT_BLANK : XVR_SUPPORT_OK;
}

uint32_t XvrChangeSanMacAddress(const XVR_SUPPORT_CONTEXT* context, const uint8_t mac[6]) {
    if (context == nullptr || mac == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint8_t saved[6];
    uint32_t result = XvrGetSavedSanMacAddress(context, saved);
    if (result == XVR_SUPPORT_BLANK) {
        // The address in use is saved, also when it is blank itself.
        uint8_t active[6];
        result = XvrGetSanMacAddress(context, active);
        if (result != XVR_SUPPORT_OK && result != XVR_SUPPORT_BLANK) return result;
        result = SetAddress(context, kSaved, active, nullptr);
    }
    if (result != XVR_SUPPORT_OK) return result;
    return SetAddress(context, kActive, mac, nullptr);
}

uint32_t XvrRestoreSanMacAddress(const XVR_SUPPORT_CONTEXT* context) {
    uint8_t saved[6];
    uint32_t result = XvrGetSavedSanMacAddress(context, saved);
    if (result == XVR_SUPPORT_BLANK) return XVR_SUPPORT_OK;
    if (result != XVR_SUPPORT_OK) return result;
    result = SetAddress(context, kActive, saved, nullptr);
    if (result != XVR_SUPPORT_OK) return result;
    return SetAddress(context, kSaved, kBlankMac, nullptr);
}

uint32_t XvrGetWwnAPrefix(const XVR_SUPPORT_CONTEXT* context, uint8_t prefix[2]) {
    return GetPrefix(context, false, prefix);
}

uint32_t XvrGetWwnBPrefix(const XVR_SUPPORT_CONTEXT* context, uint8_t prefix[2]) {
    return GetPrefix(context, true, prefix);
}

uint32_t XvrSetWwnAPrefix(const XVR_SUPPORT_CONTEXT* context, const uint8_t prefix[2]) {
    if (prefix == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    return WritePrefixWord(context, false, static_cast<uint16_t>(prefix[0] << 8 | prefix[1]));
}

uint32_t XvrSetWwnBPrefix(const XVR_SUPPORT_CONTEXT* context, const uint8_t prefix[2]) {
    if (prefix == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    return WritePrefixWord(context, true, static_cast<uint16_t>(prefix[0] << 8 | prefix[1]));
}

uint32_t XvrGetDefaultWwnA(const XVR_SUPPORT_CONTEXT* context, char* text) {
    return DefaultWwn(context, false, text);
}

uint32_t XvrGetDefaultWwnB(const XVR_SUPPORT_CONTEXT* context, char* text) {
    return DefaultWwn(context, true, text);
}

uint32_t XvrGetWwnA(const XVR_SUPPORT_CONTEXT* context, char* text) {
    return GetWwn(context, false, text);
}

uint32_t XvrGetWwnB(const XVR_SUPPORT_CONTEXT* context, char* text) {
    return GetWwn(context, true, text);
}

uint32_t XvrSetWwnA(const XVR_SUPPORT_CONTEXT* context, const char* text) {
    return SetWwn(context, false, text);
}

uint32_t XvrSetWwnB(const XVR_SUPPORT_CONTEXT* context, const char* text) {
    return SetWwn(context, true, text);
}

uint32_t XvrClearWwnA(const XVR_SUPPORT_CONTEXT* context) {
    return WritePrefixWord(context, false, 0xFFFF);
}

uint32_t XvrClearWwnB(const XVR_SUPPORT_CONTEXT* context) {
    return WritePrefixWord(context, true, 0xFFFF);
}
