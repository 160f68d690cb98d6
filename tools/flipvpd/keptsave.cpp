#include "tools/flipvpd/keptsave.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "pax/src/pax.h"
#include "pax/src/paxslots.h"
#include "platform/base/root.h"
#include "vpd/vpd.h"

namespace {

constexpr const char* kFirstLine = "flipvpd kept save 1";

// FNV-1a, 64 bits: a digest that a changed byte or a cut file fails, which is all it is for
// (the root is the administrator's, as the EEPROM is).
constexpr uint64_t kDigestStart = 0xCBF29CE484222325ull;
uint64_t Digest(uint64_t digest, uint8_t byte) {
    return (digest ^ byte) * 0x100000001B3ull;
}
uint64_t Digest(uint64_t digest, const std::string& text) {
    for (char c : text) digest = Digest(digest, static_cast<uint8_t>(c));
    return digest;
}

bool InVpd(const KeptSave& save, uint32_t word) {
    return word >= save.VpdWord && word - save.VpdWord < save.After.size();
}

// The digest of the words that the save leaves as they are.
uint64_t RestDigest(const KeptSave& save, const std::vector<uint16_t>& eeprom) {
    uint64_t digest = kDigestStart;
    for (uint32_t i = 0; i < eeprom.size(); ++i) {
        if (InVpd(save, i) || i == KEPT_SAVE_CHECKSUM_WORD) continue;
        digest = Digest(Digest(digest, static_cast<uint8_t>(eeprom[i])),
                        static_cast<uint8_t>(eeprom[i] >> 8));
    }
    return digest;
}

bool ReadEeprom(PaxAdapterHandle adapter, uint32_t words, std::vector<uint16_t>* eeprom) {
    eeprom->assign(words, 0);
    return words != 0 && PaxReadEepromBuffer16(adapter, 0, words, eeprom->data()) == PAX_SUCCESS;
}

bool ReadVpdWords(PaxAdapterHandle adapter, const KeptSave& save, std::vector<uint16_t>* words) {
    words->assign(save.After.size(), 0);
    return PaxReadEepromBuffer16(adapter, save.VpdWord, static_cast<uint32_t>(words->size()),
                                 words->data()) == PAX_SUCCESS;
}

bool SameIds(const PaxPciIdRecord& a, const PaxPciIdRecord& b) {
    return a.VendorId == b.VendorId && a.DeviceId == b.DeviceId &&
           a.SubsystemVendorId == b.SubsystemVendorId && a.SubsystemId == b.SubsystemId;
}

// Whether each byte of `now` is that byte of one of the values a save passes the word through.
bool ByteOfEither(uint16_t now, uint16_t before, uint16_t after, bool first) {
    for (int shift : {0, 8}) {
        const uint8_t b = static_cast<uint8_t>(now >> shift);
        if (b != static_cast<uint8_t>(before >> shift) &&
            b != static_cast<uint8_t>(after >> shift) &&
            !(first && b == static_cast<uint8_t>(KEPT_SAVE_MARKER >> shift)))
            return false;
    }
    return true;
}

std::string Words(const std::vector<uint16_t>& words) {
    std::string text;
    char hex[8];
    for (uint16_t w : words) {
        std::snprintf(hex, sizeof hex, " %04X", w);
        text += hex;
    }
    return text;
}

// Reads "key" and then the rest of one line of the text; false when the line is not there or
// starts with another key.
bool Line(std::istringstream& in, const char* key, std::string* rest) {
    std::string line;
    if (!std::getline(in, line)) return false;
    const size_t n = std::strlen(key);
    if (line.compare(0, n, key) != 0 || line.size() <= n || line[n] != ' ') return false;
    *rest = line.substr(n + 1);
    return true;
}

// Upper-case hexadecimal numbers of exactly `digits` digits, separated by single spaces.
bool Hex(const std::string& text, size_t digits, std::vector<uint64_t>* values) {
    values->clear();
    size_t at = 0;
    while (at < text.size()) {
        if (!values->empty() && text[at++] != ' ') return false;
        if (text.size() - at < digits) return false;
        uint64_t v = 0;
        for (size_t i = 0; i < digits; ++i) {
            const char c = text[at + i];
            if (c >= '0' && c <= '9')
                v = v << 4 | uint64_t(c - '0');
            else if (c >= 'A' && c <= 'F')
                v = v << 4 | uint64_t(c - 'A' + 10);
            else
                return false;
        }
        values->push_back(v);
        at += digits;
    }
    return !values->empty();
}

bool HexWords(const std::string& text, std::vector<uint16_t>* words) {
    std::vector<uint64_t> v;
    if (!Hex(text, 4, &v)) return false;
    words->assign(v.begin(), v.end());
    return true;
}

bool WriteWord(PaxAdapterHandle adapter, uint32_t word, uint16_t value) {
    return WriteVPDWordRetry(adapter, word, value) == PAX_SUCCESS;
}

}  // namespace

std::string KeptSavePath(uint32_t locationWord) {
    if (plat::RootDir().empty()) return "";
    char name[64];
    std::snprintf(name, sizeof name, ".vpd-save.%04x-%02x-%02x.%x",
                  static_cast<unsigned>(PaxLocationSegment(locationWord)),
                  static_cast<unsigned>(PaxLocationBus(locationWord)),
                  static_cast<unsigned>(PaxLocationDevice(locationWord)),
                  static_cast<unsigned>(PaxLocationFunction(locationWord)));
    return plat::RootFile(name);
}

bool RecordKeptSave(PaxAdapterHandle adapter, uint32_t locationWord, uint16_t pointerWord,
                    uint16_t vpdWord, const uint16_t* after, uint32_t count, KeptSave* save) {
    *save = KeptSave();
    save->LocationWord = locationWord;
    if (PaxGetVendorInformation(adapter, &save->Ids) != PAX_SUCCESS ||
        PaxReadAdapterMacAddress(adapter, save->Mac) != PAX_SUCCESS ||
        PaxGetEepromSize(adapter, &save->EepromWords) != PAX_SUCCESS)
        return false;
    save->Ids.RevisionId = 0;
    save->PointerWord = pointerWord;
    save->VpdWord = vpdWord;
    save->After.assign(after, after + count);
    const uint32_t words = save->EepromWords;
    std::vector<uint16_t> eeprom;
    if (count == 0 || pointerWord >= words || KEPT_SAVE_CHECKSUM_WORD >= words ||
        vpdWord >= words || count > words - vpdWord || InVpd(*save, pointerWord) ||
        InVpd(*save, KEPT_SAVE_CHECKSUM_WORD) || !ReadEeprom(adapter, words, &eeprom) ||
        eeprom[pointerWord] != vpdWord)
        return false;
    save->Before.assign(eeprom.begin() + vpdWord, eeprom.begin() + vpdWord + count);
    save->ChecksumBefore = eeprom[KEPT_SAVE_CHECKSUM_WORD];
    save->Rest = RestDigest(*save, eeprom);
    return true;
}

std::string FormatKeptSave(const KeptSave& save) {
    char text[256];
    const uint32_t w = save.LocationWord;
    const uint8_t* m = save.Mac;
    std::snprintf(text, sizeof text,
                  "%s\nlocation %04X:%02X:%02X.%X\nids %04X %04X %04X %04X\n"
                  "mac %02X%02X%02X%02X%02X%02X\neeprom %04X\npointer %04X %04X\n"
                  "checksum %04X %04X\nrest %016" PRIX64 "\n",
                  kFirstLine, static_cast<unsigned>(PaxLocationSegment(w)),
                  static_cast<unsigned>(PaxLocationBus(w)),
                  static_cast<unsigned>(PaxLocationDevice(w)),
                  static_cast<unsigned>(PaxLocationFunction(w)), save.Ids.VendorId,
                  save.Ids.DeviceId, save.Ids.SubsystemVendorId, save.Ids.SubsystemId, m[0], m[1],
                  m[2], m[3], m[4], m[5], static_cast<unsigned>(save.EepromWords), save.PointerWord,
                  save.VpdWord, KEPT_SAVE_CHECKSUM_WORD, save.ChecksumBefore, save.Rest);
    std::string out = text;
    out += "before" + Words(save.Before) + "\n";
    out += "after" + Words(save.After) + "\n";
    std::snprintf(text, sizeof text, "check %016" PRIX64 "\n", Digest(kDigestStart, out));
    return out + text;
}

bool ParseKeptSave(const std::string& text, KeptSave* save) {
    *save = KeptSave();
    const size_t check = text.rfind("check ");
    if (check == std::string::npos || (check != 0 && text[check - 1] != '\n')) return false;
    std::vector<uint64_t> v;
    const std::string last = text.substr(check + 6);
    if (last.empty() || last.back() != '\n' || !Hex(last.substr(0, last.size() - 1), 16, &v) ||
        v.size() != 1 || v[0] != Digest(kDigestStart, text.substr(0, check)))
        return false;

    std::istringstream in(text.substr(0, check));
    std::string line;
    if (!std::getline(in, line) || line != kFirstLine) return false;
    std::string rest;
    unsigned segment = 0, bus = 0, device = 0, function = 0;
    char end = 0;
    if (!Line(in, "location", &rest) ||
        std::sscanf(rest.c_str(), "%4X:%2X:%2X.%1X%c", &segment, &bus, &device, &function, &end) !=
            4 ||
        bus > 0xFF || device > 0x1F || function > 7 || segment > 0xFF)
        return false;
    save->LocationWord = PaxMakeLocationWord(segment, bus, device, function);
    if (!Line(in, "ids", &rest) || !Hex(rest, 4, &v) || v.size() != 4) return false;
    save->Ids.VendorId = static_cast<uint16_t>(v[0]);
    save->Ids.DeviceId = static_cast<uint16_t>(v[1]);
    save->Ids.SubsystemVendorId = static_cast<uint16_t>(v[2]);
    save->Ids.SubsystemId = static_cast<uint16_t>(v[3]);
    if (!Line(in, "mac", &rest) || rest.size() != 12) return false;
    for (size_t i = 0; i < 6; ++i) {
        if (!Hex(rest.substr(2 * i, 2), 2, &v)) return false;
        save->Mac[i] = static_cast<uint8_t>(v[0]);
    }
    if (!Line(in, "eeprom", &rest) || !Hex(rest, 4, &v) || v.size() != 1) return false;
    save->EepromWords = static_cast<uint32_t>(v[0]);
    if (!Line(in, "pointer", &rest) || !Hex(rest, 4, &v) || v.size() != 2) return false;
    save->PointerWord = static_cast<uint16_t>(v[0]);
    save->VpdWord = static_cast<uint16_t>(v[1]);
    if (!Line(in, "checksum", &rest) || !Hex(rest, 4, &v) || v.size() != 2 ||
        v[0] != KEPT_SAVE_CHECKSUM_WORD)
        return false;
    save->ChecksumBefore = static_cast<uint16_t>(v[1]);
    if (!Line(in, "rest", &rest) || !Hex(rest, 16, &v) || v.size() != 1) return false;
    save->Rest = v[0];
    if (!Line(in, "before", &rest) || !HexWords(rest, &save->Before) || !Line(in, "after", &rest) ||
        !HexWords(rest, &save->After) || std::getline(in, line))
        return false;

    const uint32_t words = save->EepromWords, count = static_cast<uint32_t>(save->After.size());
    if (save->Before.size() != count || count > VPD_IMAGE_WORDS || save->PointerWord >= words ||
        KEPT_SAVE_CHECKSUM_WORD >= words || save->VpdWord >= words ||
        count > words - save->VpdWord || InVpd(*save, save->PointerWord) ||
        InVpd(*save, KEPT_SAVE_CHECKSUM_WORD))
        return false;
    // What the save would write must be a VPD in order; the record is large, one at a time.
    static VPDImage vpd;
    return LoadVPDFromBuffer(save->After.data(), count, &vpd) == VPD_OK && vpd.ByteSwapped == 0;
}

KeptSaveMatch MatchKeptSave(PaxAdapterHandle adapter, uint32_t locationWord, const KeptSave& save) {
    PaxPciIdRecord ids = {};
    uint8_t mac[6] = {};
    uint32_t words = 0;
    if (PaxGetVendorInformation(adapter, &ids) != PAX_SUCCESS ||
        PaxReadAdapterMacAddress(adapter, mac) != PAX_SUCCESS ||
        PaxGetEepromSize(adapter, &words) != PAX_SUCCESS)
        return KeptSaveMatch::kUnreadable;
    if (!PaxIsSameLocation(locationWord, save.LocationWord) || !SameIds(ids, save.Ids) ||
        std::memcmp(mac, save.Mac, sizeof mac) != 0 || words != save.EepromWords)
        return KeptSaveMatch::kOtherBoard;
    std::vector<uint16_t> eeprom;
    if (!ReadEeprom(adapter, words, &eeprom)) return KeptSaveMatch::kUnreadable;
    if (eeprom[save.PointerWord] != save.VpdWord || RestDigest(save, eeprom) != save.Rest)
        return KeptSaveMatch::kChanged;
    bool whole = true;
    for (uint32_t i = 0; i < save.After.size(); ++i) {
        const uint16_t now = eeprom[save.VpdWord + i];
        if (!ByteOfEither(now, save.Before[i], save.After[i], i == 0))
            return KeptSaveMatch::kChanged;
        whole = whole && now == save.After[i];
    }
    // The checksum is written once every VPD word is in place (and may be cut half-written);
    // until then it holds its value from before.
    if (!whole && eeprom[KEPT_SAVE_CHECKSUM_WORD] != save.ChecksumBefore)
        return KeptSaveMatch::kChanged;
    return KeptSaveMatch::kThisBoard;
}

bool WriteKeptSave(PaxAdapterHandle adapter, const KeptSave& save, bool resume) {
    const uint32_t count = static_cast<uint32_t>(save.After.size());
    std::vector<uint16_t> now;
    if (resume) {
        if (!ReadVpdWords(adapter, save, &now)) return false;
        if (now == save.After) {
            // Only the checksum may be left.
            return PaxValidateEepromChecksum(adapter) == PAX_SUCCESS ||
                   (PaxUpdateEepromChecksum(adapter) == PAX_SUCCESS &&
                    PaxValidateEepromChecksum(adapter) == PAX_SUCCESS);
        }
    }
    if (!WriteWord(adapter, save.VpdWord, KEPT_SAVE_MARKER)) return false;
    for (uint32_t i = 1; i < count; ++i) {
        if (resume && now[i] == save.After[i]) continue;
        if (!WriteWord(adapter, save.VpdWord + i, save.After[i])) return false;
    }
    if (!WriteWord(adapter, save.VpdWord, save.After[0]) ||
        PaxUpdateEepromChecksum(adapter) != PAX_SUCCESS)
        return false;
    // Read back whole before the kept save may go.
    return ReadVpdWords(adapter, save, &now) && now == save.After &&
           PaxValidateEepromChecksum(adapter) == PAX_SUCCESS;
}

bool KeptSaveUntouched(PaxAdapterHandle adapter, const KeptSave& save) {
    std::vector<uint16_t> now;
    return ReadVpdWords(adapter, save, &now) && now == save.Before;
}
