#include "platform/sim/devices/fty/fty_nvm_image.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/sim/devices/crc32.h"

namespace sim::dev::fty {

namespace {

// Word offsets of the sections the maker lays out.
constexpr uint16_t kOptionRomAccessSection = 0x00C0;
constexpr uint16_t kOptionRomAccessFirstPf = 4;  // PF n's access word at +4 + 2n
constexpr uint16_t kOemSection = 0x0100;
constexpr uint16_t kVpdArea = 0x0200;
constexpr uint16_t kPcieAltArea = 0x0400;
constexpr uint16_t kDeviceSection = 0x0600;
constexpr uint16_t kLanSection = 0x0700;
constexpr uint16_t kSanSection = 0x0780;
constexpr uint16_t kPbaBlock = 0x07C0;
constexpr uint16_t kFeatureSection = 0x07E8;
constexpr uint16_t kPfAllocationOffset = 0x70;  // from the LAN section's word +5
constexpr uint32_t kMaxFeatures = 11;
constexpr uint32_t kFlatModule7 = 0xAF000;
constexpr uint32_t kFlatModule13 = 0x200000;
constexpr uint32_t kLayoutWords = 0x0800;  // the sections end below this word
constexpr uint32_t kPfSlots = 16;
constexpr uint16_t kIscsiSignature = 0x5369;  // "iS"
constexpr uint32_t kIscsiWords = 0x20;
constexpr uint16_t kAnvmWords = 0x07E2;  // four ANVM configuration words
constexpr uint16_t kAnvmFeatures[] = {0x0110, 0x0120};
constexpr uint16_t kLanMacs = 0x30;  // from the LAN section's start
constexpr uint16_t kManageability = 0x71;

// Module areas inside their FPAs.
constexpr uint32_t kSmallModule = 0x2000;
constexpr uint32_t kFpa25Bytes = 0x10000;
constexpr uint32_t kFpa26Bytes = 0x40000;
constexpr uint32_t kFpa27Bytes = 0x10000;
constexpr uint32_t kMetadataModule = 0x20000;
constexpr uint32_t kZorvaLargeModule = 0x122000;
constexpr uint32_t kKelvaneLargeModule = 0x138000;

uint16_t SectorPointer(uint64_t offset) {
    return static_cast<uint16_t>(0x8000 | (offset >> 12));
}

class Writer {
  public:
    explicit Writer(std::vector<uint8_t>* image) : image_(*image) {}
    void Put8(uint64_t at, uint8_t v) { image_[at] = v; }
    void Put16(uint64_t at, uint16_t v) {
        image_[at] = static_cast<uint8_t>(v);
        image_[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void Put32(uint64_t at, uint32_t v) {
        Put16(at, static_cast<uint16_t>(v));
        Put16(at + 2, static_cast<uint16_t>(v >> 16));
    }

  private:
    std::vector<uint8_t>& image_;
};

// A module body: a pattern that differs by module and is not all ones or zeros.
void FillModule(std::vector<uint8_t>* image, uint64_t start, uint32_t size, uint32_t module,
                uint32_t seed) {
    uint32_t x = 0x9E3779B9u * (module + 1) ^ (seed * 0x85EBCA6Bu);
    if (x == 0) x = 1;
    for (uint32_t i = 0; i + 4 <= size; i += 4) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        std::memcpy(image->data() + start + i, &x, 4);
    }
}

// The CRC-8 (polynomial 0x07) the sections of the small modules end with.
uint8_t Crc8(const uint8_t* data, size_t length) {
    uint8_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// A section of a small module at word `word` of the module: a length word (counting itself),
// data words, then a word whose low byte is the CRC-8 of the words before it.
void PutSection(std::vector<uint8_t>* image, uint64_t module, uint32_t word, uint16_t length) {
    uint8_t* at = image->data() + module + 2 * word;
    at[0] = static_cast<uint8_t>(length);
    at[1] = static_cast<uint8_t>(length >> 8);
    at[2 * length] = Crc8(at, 2 * length);
    at[2 * length + 1] = 0;
}

// Modules 3, 5 and 6 hold configuration sections: module 3 one at its start; modules 5 and 6 a
// table of relative pointers in words 3 to 8, each to a section (word k + pointer).
void PutSections(std::vector<uint8_t>* image, uint64_t module, uint32_t number) {
    constexpr uint16_t kLength = 0x10;
    constexpr uint32_t kFirst = 0x20;
    if (number == 3) {
        PutSection(image, module, 0, kLength);
        return;
    }
    for (uint32_t k = 3; k <= 8; ++k) {
        const uint32_t section = kFirst + kFirst * (k - 3);
        const uint16_t relative = static_cast<uint16_t>(section - k);
        image->data()[module + 2 * k] = static_cast<uint8_t>(relative);
        image->data()[module + 2 * k + 1] = static_cast<uint8_t>(relative >> 8);
        PutSection(image, module, section, kLength);
    }
}

// The metadata module (12) lists the Shadow RAM's ANVM configuration words per feature
// identifier: at byte 2 the word offset of the super-feature records (a count, then 12-byte
// records: +8 the number of identifiers, +10 the word offset of a block whose word +2 is the
// word offset of the identifier array, 4 bytes an identifier); at byte 8 the number of feature
// headers, 14-byte headers from byte 10 (identifier, +4 flags, bit 3 a 32-bit mask, +8 the
// number of entries, +12 the word offset of the entries: a 32-bit Shadow RAM word number and a
// 16- or 32-bit mask).
void PutMetadata(std::vector<uint8_t>* image, uint64_t module) {
    Writer w(image);
    std::memset(image->data() + module, 0, 0x100);
    w.Put16(module + 0, 0x0001);
    w.Put16(module + 2, 0x40);
    w.Put16(module + 8, 2);
    const uint64_t h0 = module + 10, h1 = module + 24;
    w.Put16(h0 + 0, kAnvmFeatures[0]);
    w.Put16(h0 + 8, 2);
    w.Put16(h0 + 12, 0x60);
    w.Put16(h1 + 0, kAnvmFeatures[1]);
    w.Put16(h1 + 4, 0x8);
    w.Put16(h1 + 8, 1);
    w.Put16(h1 + 12, 0x70);
    w.Put16(module + 0x80, 1);
    w.Put16(module + 0x82 + 8, 2);
    w.Put16(module + 0x82 + 10, 0x50);
    w.Put16(module + 0xA0 + 4, 0x58);
    w.Put32(module + 0xB0, kAnvmFeatures[0]);
    w.Put32(module + 0xB4, kAnvmFeatures[1]);
    w.Put32(module + 0xC0, kAnvmWords);
    w.Put16(module + 0xC4, 0x00FF);
    w.Put32(module + 0xC6, kAnvmWords + 1);
    w.Put16(module + 0xCA, 0xFFFF);
    w.Put32(module + 0xE0, kAnvmWords + 2);
    w.Put32(module + 0xE4, 0xFFFF0F0F);
}

void PutHeader(std::vector<uint8_t>* image, uint64_t at, uint32_t module, uint32_t moduleSize,
               const NvmImageSettings& nvm) {
    std::memset(image->data() + at, 0, kHeaderBytes);
    Writer w(image);
    w.Put32(at + 0, module);
    w.Put32(at + 4, kHeaderBytes / 4);
    w.Put32(at + 8, 0x00010000);
    w.Put32(at + kModuleSizeOffset, moduleSize);
    w.Put32(at + kSecurityRevisionOffset, nvm.securityRevision);
    w.Put32(at + 60, 0x00010000u | module);
    for (uint32_t i = 0; i < kKeyBytes; ++i)
        w.Put8(at + kKeyOffset + i, static_cast<uint8_t>((nvm.kelvane ? 0xA5 : 0x5A) ^ (i * 7)));
    w.Put16(at + kDeviceIdOffset, nvm.deviceId);
}

void PutMac(std::vector<uint16_t>* sr, uint32_t word, const std::array<uint8_t, 6>& mac) {
    for (uint32_t i = 0; i < 3; ++i)
        (*sr)[word + i] = static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
}

// A small VPD: identifier string, a read-only section with part number, serial number and the
// checksum keyword, the end tag. Bytes go into the words little-endian.
void PutVpd(std::vector<uint16_t>* sr, const NvmImageSettings& nvm) {
    std::vector<uint8_t> v;
    const std::string id =
        nvm.kelvane ? "Romsmith 25GbE Dual Port Adapter" : "Romsmith 40GbE Quad Port Adapter";
    v.push_back(0x82);
    v.push_back(static_cast<uint8_t>(id.size()));
    v.push_back(0);
    v.insert(v.end(), id.begin(), id.end());
    std::vector<uint8_t> ro;
    auto keyword = [&ro](const char* key, const std::string& value) {
        ro.push_back(static_cast<uint8_t>(key[0]));
        ro.push_back(static_cast<uint8_t>(key[1]));
        ro.push_back(static_cast<uint8_t>(value.size()));
        ro.insert(ro.end(), value.begin(), value.end());
    };
    keyword("PN", nvm.pba);
    keyword("EC", "A-0");
    char serial[16];
    std::snprintf(serial, sizeof serial, "%02X%02X%02X%02X%02X%02X", nvm.mac[0], nvm.mac[1],
                  nvm.mac[2], nvm.mac[3], nvm.mac[4], nvm.mac[5]);
    keyword("SN", serial);
    v.push_back(0x90);
    const size_t roLength = ro.size() + 4;  // with RV: key, length, checksum byte
    v.push_back(static_cast<uint8_t>(roLength));
    v.push_back(0);
    v.insert(v.end(), ro.begin(), ro.end());
    v.push_back('R');
    v.push_back('V');
    v.push_back(1);
    uint8_t sum = 0;
    for (uint8_t b : v) sum = static_cast<uint8_t>(sum + b);
    v.push_back(static_cast<uint8_t>(0 - sum));
    v.push_back(0x78);
    for (size_t i = 0; i < v.size(); ++i) {
        uint16_t& word = (*sr)[kVpdArea + i / 2];
        if (i % 2 == 0)
            word = static_cast<uint16_t>((word & 0xFF00) | v[i]);
        else
            word = static_cast<uint16_t>((word & 0x00FF) | v[i] << 8);
    }
}

}  // namespace

bool IsFpaWord(uint16_t word) {
    for (uint16_t w : kFpaWords)
        if (w == word) return true;
    return false;
}

bool PointerOffset(uint16_t pointer, uint64_t* offset) {
    if (pointer == 0x7FFF || pointer == 0xFFFF) return false;
    *offset = (pointer & 0x8000) != 0 ? uint64_t{pointer & 0x7FFFu} << 12 : uint64_t{pointer} * 2;
    return true;
}

uint32_t ModuleSignature(const uint8_t* module, uint64_t size, bool headerAtStart) {
    const uint64_t header = headerAtStart ? 0 : size - kHeaderBytes;
    uint32_t crc = 0xFFFFFFFF;
    auto add = [&crc](const uint8_t* data, uint64_t length) {
        crc = Crc32Update(crc, data, length);
    };
    add(module + header + kKeyOffset, kKeyBytes);
    if (headerAtStart)
        add(module + kHeaderBytes, size - kHeaderBytes);
    else
        add(module, header);
    return ~crc;
}

bool BankChecksumHolds(const uint8_t* bank, uint32_t words) {
    std::vector<uint16_t> sr(words);
    for (uint32_t i = 0; i < words; ++i)
        sr[i] = static_cast<uint16_t>(bank[2 * i] | bank[2 * i + 1] << 8);
    return sr.size() > kSrChecksum && ShadowRamChecksum(sr) == sr[kSrChecksum];
}

uint16_t ShadowRamChecksum(const std::vector<uint16_t>& words) {
    const uint32_t vpd = words.size() > kSrVpd ? words[kSrVpd] : 0;
    const uint32_t alt = words.size() > kSrPcieAlt ? words[kSrPcieAlt] : 0;
    uint16_t sum = 0;
    for (uint32_t i = 0; i < words.size(); ++i) {
        if (i == kSrChecksum) continue;
        if (i >= vpd && i < vpd + kExcludedWords) continue;
        if (i >= alt && i < alt + kExcludedWords) continue;
        sum = static_cast<uint16_t>(sum + words[i]);
    }
    return static_cast<uint16_t>(kChecksumBase - sum);
}

std::array<uint8_t, 6> MacPlus(const std::array<uint8_t, 6>& base, uint32_t n) {
    std::array<uint8_t, 6> mac = base;
    uint32_t carry = n;
    for (int i = 5; i >= 3 && carry != 0; --i) {
        const uint32_t v = mac[i] + carry;
        mac[i] = static_cast<uint8_t>(v);
        carry = v >> 8;
    }
    return mac;
}

bool MakeNvmImage(const NvmImageSettings& nvm, std::vector<uint8_t>* image, std::string* error) {
    const uint32_t srWords = 512u << nvm.srSizeCode;
    const uint64_t bankBytes = uint64_t{srWords} * 2;
    if (nvm.srSizeCode > 7 || srWords < kLayoutWords) {
        *error = "the Shadow RAM size code must be 2 to 7 (a Shadow RAM of 2048 words or more)";
        return false;
    }
    if (nvm.pba.empty() || nvm.pba.size() % 2 != 0 || nvm.pba.size() > 64) {
        *error = "the PBA text must have an even number of characters, at most 64";
        return false;
    }
    if (nvm.features.size() > kMaxFeatures) {
        *error = "at most " + std::to_string(kMaxFeatures) + " feature configuration records";
        return false;
    }
    const bool flat = nvm.structureVersion >= kFlatStructureVersion;
    const uint32_t large = nvm.kelvane ? kKelvaneLargeModule : kZorvaLargeModule;
    const uint32_t largeCount = nvm.kelvane ? 3 : 2;
    const uint64_t fpa25 = 2 * bankBytes;
    const uint64_t fpa26 = fpa25 + kFpa25Bytes;
    const uint64_t fpa27 = fpa26 + kFpa26Bytes;
    const uint64_t fpa24 = fpa27 + kFpa27Bytes;
    const uint64_t fpa24Bytes = uint64_t{large} * largeCount;
    const uint64_t needed =
        flat ? 2 * bankBytes + kFlatModule7 + kFlatModule13 : fpa24 + fpa24Bytes;
    if (needed > nvm.flashBytes) {
        *error = "the NVM needs " + std::to_string(needed) + " bytes of flash; the part has " +
                 std::to_string(nvm.flashBytes);
        return false;
    }
    image->assign(nvm.flashBytes, 0xFF);

    std::vector<uint16_t> sr(srWords, 0xFFFF);
    for (uint32_t w = 0; w < 0x60; ++w) sr[w] = kNoModule;
    sr[kSrControl] = kControlValid;
    sr[0x01] = 0x0000;
    sr[0x02] = 0x0000;

    // Module pointers.
    struct Placed {
        uint32_t module;
        uint16_t word;
        uint64_t offset;
        uint32_t size;
        bool present;
    };
    const Placed modules[] = {
        {1, 0x03, fpa25 + 0x0000, kSmallModule, !nvm.kelvane},
        {2, 0x04, fpa25 + 0x2000, kSmallModule, !nvm.kelvane},
        {3, 0x09, fpa25 + 0x4000, kSmallModule, true},
        {5, 0x0E, fpa25 + 0x6000, kSmallModule, true},
        {6, 0x0F, fpa25 + 0x8000, kSmallModule, true},
        {11, 0x3D, fpa25 + 0xA000, kSmallModule, true},
        {10, 0x53, fpa25 + 0xC000, kSmallModule, nvm.kelvane},
        {9, 0x4F, fpa26, kMetadataModule, nvm.module9},
        {12, 0x4D, fpa26 + kMetadataModule, kMetadataModule, true},
        {7, 0x05, fpa24, large, true},
        {8, 0x0C, fpa24 + large, large, nvm.kelvane},
        {15, 0x0B, fpa24 + uint64_t{large} * (largeCount - 1), large, true},
    };
    const Placed flatModules[] = {
        {7, 0x44, 2 * bankBytes, kFlatModule7, true},
        {13, 0x42, 2 * bankBytes + kFlatModule7, kFlatModule13, true},
    };
    for (const Placed& m : flat
                               ? std::vector<Placed>(std::begin(flatModules), std::end(flatModules))
                               : std::vector<Placed>(std::begin(modules), std::end(modules))) {
        if (!m.present) continue;
        sr[m.word] = SectorPointer(m.offset);
        FillModule(image, m.offset, m.size, m.module, nvm.contentSeed);
        if (m.module == 3 || m.module == 5 || m.module == 6) PutSections(image, m.offset, m.module);
        if (m.module == 12) PutMetadata(image, m.offset);
        const bool headed = m.module == 1 || m.module == 2 || m.module == 7 || m.module == 8 ||
                            m.module == 13 || m.module == 15;
        if (headed)
            PutHeader(image, m.module == 15 ? m.offset : m.offset + m.size - kHeaderBytes, m.module,
                      m.size, nvm);
        if (m.module == 15) {
            Writer w(image);
            w.Put32(m.offset + 968, uint32_t{nvm.fwMinor} << 16 | nvm.fwMajor);
        }
        if (headed) {
            const uint64_t header = m.module == 15 ? m.offset : m.offset + m.size - kHeaderBytes;
            Writer w(image);
            w.Put32(header + kSignatureOffset,
                    ModuleSignature(image->data() + m.offset, m.size, m.module == 15));
        }
    }
    if (flat) {
        // Module 7 and 13 are their own areas: pointer and size word as an FPA's.
        sr[0x45] = static_cast<uint16_t>(kFlatModule7 / kSectorBytes);
        sr[0x43] = static_cast<uint16_t>(kFlatModule13 / kSectorBytes);
    } else {
        sr[kSrFpa24] = SectorPointer(fpa24);
        sr[kSrFpa24 + 1] = static_cast<uint16_t>(fpa24Bytes / kSectorBytes);
        sr[kSrFpa25] = SectorPointer(fpa25);
        sr[kSrFpa25 + 1] = static_cast<uint16_t>(kFpa25Bytes / kSectorBytes);
        sr[kSrFpa26] = SectorPointer(fpa26);
        sr[kSrFpa26 + 1] = static_cast<uint16_t>(kFpa26Bytes / kSectorBytes);
        sr[kSrFpa27] = SectorPointer(fpa27);
        sr[kSrFpa27 + 1] = static_cast<uint16_t>(kFpa27Bytes / kSectorBytes);
    }
    sr[kSrImmediateFields] = kNoModule;
    // The option-ROM access section: every PF's flash firmware access word clear (the boot
    // agent may reach the option ROM in the flash).
    sr[kSrOptionRomAccess] = kOptionRomAccessSection;
    sr[kOptionRomAccessSection] = static_cast<uint16_t>(kOptionRomAccessFirstPf + 2 * kPfSlots);
    for (uint32_t w = 1; w < kOptionRomAccessFirstPf + 2 * kPfSlots; ++w)
        sr[kOptionRomAccessSection + w] = 0;
    // The feature configuration: a length word (two per record), then the records.
    sr[0x49] = kFeatureSection;
    sr[kFeatureSection] = static_cast<uint16_t>(2 * nvm.features.size());
    for (size_t i = 0; i < nvm.features.size(); ++i) {
        sr[kFeatureSection + 1 + 2 * i] = nvm.features[i].first;
        sr[kFeatureSection + 2 + 2 * i] = nvm.features[i].second;
    }

    // The ANVM configuration words the metadata module lists.
    for (uint32_t i = 0; i < 4; ++i)
        sr[kAnvmWords + i] = static_cast<uint16_t>(0x1100 * (i + 1) + nvm.contentSeed);

    // Versions.
    sr[kSrNvmVersion] = nvm.nvmVersion;
    sr[kSrEtrackLow] = static_cast<uint16_t>(nvm.etrackId);
    sr[kSrEtrackHigh] = static_cast<uint16_t>(nvm.etrackId >> 16);
    sr[kSrMapVersion] = nvm.mapVersion;
    sr[kSrStructureVersion] = nvm.structureVersion;
    // Word 0x17's block: the iSCSI boot configuration (signature, length in bytes, data) and,
    // beyond it, the option-ROM version words.
    sr[kSrOemSection] = kOemSection;
    for (uint32_t w = kOemSection; w < kOemSection + 0x85u; ++w) sr[w] = 0;
    sr[kOemSection] = kIscsiSignature;
    sr[kOemSection + 1] = static_cast<uint16_t>(2 * kIscsiWords);
    for (uint32_t w = 2; w < kIscsiWords; ++w)
        sr[kOemSection + w] = static_cast<uint16_t>(nvm.mac[3] << 8 | w);
    sr[kOemSection + 0x83] = static_cast<uint16_t>(nvm.oemVersion >> 16);
    sr[kOemSection + 0x84] = static_cast<uint16_t>(nvm.oemVersion);

    // The two areas outside the checksum.
    sr[kSrVpd] = kVpdArea;
    sr[kSrPcieAlt] = kPcieAltArea;
    for (uint32_t w = 0; w < kExcludedWords; ++w) sr[kPcieAltArea + w] = 0;
    PutVpd(&sr, nvm);

    // Device section: PCIe serial address, port addresses, the PF port table, 40 Gb fields.
    const uint16_t p = kDeviceSection;
    sr[kSrDeviceSection] = p;
    for (uint32_t w = p; w < kLanSection; ++w) sr[w] = 0;
    sr[p + 0x07] = p;
    sr[p + 0x08] = 0x40;
    PutMac(&sr, p + 0x40, MacPlus(nvm.mac, 0x40));
    // A board serial of two words, and two device data areas (an attribute word, then the
    // words: (attribute >> 5) * 2 of them).
    sr[p + 0x09] = p;
    sr[p + 0x0A] = 0x44;
    sr[p + 0x44] = static_cast<uint16_t>(nvm.mac[4] << 8 | nvm.mac[5]);
    sr[p + 0x45] = static_cast<uint16_t>(nvm.mac[2] << 8 | nvm.mac[3]);
    for (uint32_t k = 0; k < 2; ++k) {
        const uint16_t start = static_cast<uint16_t>(0xC1 + 0x10 * k);
        sr[p + 0x1B + 2 * k] = p;
        sr[p + 0x1B + 2 * k + 1] = start;
        sr[p + start - 1] = static_cast<uint16_t>(2u << 5);
        for (uint32_t w = 0; w < 4; ++w)
            sr[p + start + w] = static_cast<uint16_t>((0xD0 + k) << 8 | (nvm.mac[3] ^ w));
    }
    sr[p + 0x0B] = p;
    sr[p + 0x0C] = 0x48;
    sr[p + 0x0D] = p;
    sr[p + 0x0E] = 0x50;
    sr[p + 0x47] = static_cast<uint16_t>(4u << 5);
    for (uint32_t n = 0; n < 4; ++n) {
        const std::array<uint8_t, 6> mac = MacPlus(nvm.mac, 0x30 + n);
        sr[p + 0x48 + 2 * n] = static_cast<uint16_t>(mac[0] | mac[1] << 8);
        sr[p + 0x48 + 2 * n + 1] = static_cast<uint16_t>(mac[2] | mac[3] << 8);
        sr[p + 0x50 + 2 * n] = static_cast<uint16_t>(mac[4] | mac[5] << 8);
    }
    sr[p + 0x15] = p;
    sr[p + 0x16] = 0x60;
    for (uint32_t pf = 0; pf < kPfSlots; ++pf) {
        const uint32_t port = nvm.ports == 0 ? 0 : pf % nvm.ports;
        sr[p + 0x60 + 2 * pf] = static_cast<uint16_t>(port);
        sr[p + 0x60 + 2 * pf + 1] = 0;
    }
    if (nvm.kelvane) {
        // The Kelvane layout's board areas behind the device section's pointer pairs (+0x01,
        // +0x25, +0x33 and +0x37 to +0x3B): an attribute word (count << 5, two-word entries),
        // then the entries; the pair at +0x35 names two plain words.
        const struct {
            uint16_t pair;
            uint16_t start;
            uint16_t entries;  // 0: plain words, two of them
        } areas[] = {{0x01, 0x81, 1}, {0x25, 0x85, 2}, {0x33, 0x8B, 2}, {0x35, 0x90, 0},
                     {0x37, 0x95, 1}, {0x39, 0x99, 1}, {0x3B, 0x9D, 1}};
        for (uint32_t k = 0; k < std::size(areas); ++k) {
            const auto& a = areas[k];
            sr[p + a.pair] = p;
            sr[p + a.pair + 1] = a.start;
            const uint32_t words = a.entries == 0 ? 2 : 2u * a.entries;
            if (a.entries != 0) sr[p + a.start - 1] = static_cast<uint16_t>(a.entries << 5);
            for (uint32_t w = 0; w < words; ++w)
                sr[p + a.start + w] = static_cast<uint16_t>((0xE0 + k) << 8 | (nvm.mac[3] ^ w));
        }
    } else {
        const uint16_t ids[] = {0xC83E, 0xCA3E, 0x643E, 0x663E};
        for (uint32_t k = 0; k < 4; ++k) {
            const uint16_t start = static_cast<uint16_t>(0x81 + 0x10 * k);
            sr[p + 0x2F + 2 * k] = p;
            sr[p + 0x2F + 2 * k + 1] = start;
            sr[p + start - 1] = static_cast<uint16_t>(2u << 5);
            const std::array<uint8_t, 6> mac = MacPlus(nvm.mac, k);
            for (uint32_t e = 0; e < 2; ++e) {
                sr[p + start + 2 * e] = static_cast<uint16_t>(ids[k] + 0x1000 * e);
                sr[p + start + 2 * e + 1] = static_cast<uint16_t>(mac[2 * e] | mac[2 * e + 1] << 8);
            }
        }
    }

    // LAN (four words a PF) and manageability addresses.
    sr[kSrLanSection] = kLanSection;
    for (uint32_t w = kLanSection; w < kSanSection; ++w) sr[w] = 0;
    // Words +0x18 and +0x17 lead (relative) to the LAN and manageability address sections, each
    // a length word and the addresses; the PHY capability and mapping section pointers
    // (+0x19..0x1C, +0x25..0x29) are not set.
    sr[kLanSection + 0x18] = kLanMacs - 0x18;
    sr[kLanSection + 0x17] = kManageability - 0x17;
    sr[kLanSection + kLanMacs] = static_cast<uint16_t>(4 * kPfSlots);
    for (uint32_t pf = 0; pf < kPfSlots; ++pf)
        PutMac(&sr, kLanSection + kLanMacs + 4 * pf + 1, MacPlus(nvm.mac, pf));
    sr[kLanSection + kManageability] = 3;
    PutMac(&sr, kLanSection + kManageability + 1, MacPlus(nvm.mac, 0x20));
    for (uint32_t w : {0x19u, 0x1Au, 0x1Bu, 0x1Cu, 0x25u, 0x26u, 0x27u, 0x28u, 0x29u})
        sr[kLanSection + w] = kNoModule;
    // The OEM technology field and the PF allocation.
    sr[kLanSection + 4] = nvm.oemTechnology;
    sr[kLanSection + 5] = kPfAllocationOffset;
    const uint32_t allocation = kLanSection + 5 + kPfAllocationOffset;
    sr[allocation] = static_cast<uint16_t>(nvm.pfAllocation.size());
    for (size_t i = 0; i < nvm.pfAllocation.size(); ++i)
        sr[allocation + 1 + i] = nvm.pfAllocation[i];
    // SAN addresses, three words a PF.
    sr[kSrSanSection] = kSanSection;
    for (uint32_t w = kSanSection; w < kPbaBlock; ++w) sr[w] = 0;
    sr[kSanSection] = static_cast<uint16_t>(3 * kPfSlots);
    for (uint32_t pf = 0; pf < kPfSlots; ++pf)
        PutMac(&sr, kSanSection + 3 * pf + 1, MacPlus(nvm.mac, 0x10 + pf));

    // The PBA text.
    sr[kSrPbaFlags] = 0xFAFA;
    sr[kSrPbaBlock] = kPbaBlock;
    sr[kPbaBlock] = static_cast<uint16_t>(nvm.pba.size() / 2 + 1);
    for (size_t i = 0; i < nvm.pba.size(); i += 2)
        sr[kPbaBlock + 1 + i / 2] =
            static_cast<uint16_t>(uint8_t(nvm.pba[i]) << 8 | uint8_t(nvm.pba[i + 1]));

    // The global reset's auto-load module: a value of its own for every register it loads.
    {
        uint32_t at = kAutoLoadModule + 1;
        auto put32 = [&](uint32_t v) {
            sr[at++] = static_cast<uint16_t>(v);
            sr[at++] = static_cast<uint16_t>(v >> 16);
        };
        put32(kAutoLoadRegister << 4 | 1);
        put32(0x5A000001u | uint32_t{nvm.mac[5]} << 8);
        put32(kAutoLoadBlockRegister << 4 | 2);
        sr[at++] = static_cast<uint16_t>(kAutoLoadBlock << 5);  // stride index 0: 4 bytes
        for (uint32_t k = 0; k < kAutoLoadBlock; ++k) put32(0xA5000001u | k << 8);
        sr[kAutoLoadModule] = static_cast<uint16_t>(at - kAutoLoadModule);
        sr[kSrGlobalResetAutoLoad] = kAutoLoadModule;
    }

    sr[kSrChecksum] = ShadowRamChecksum(sr);
    const uint64_t bank = nvm.bank == 1 ? bankBytes : 0;
    Writer w(image);
    for (uint32_t i = 0; i < srWords; ++i) w.Put16(bank + 2 * i, sr[i]);
    return true;
}

}  // namespace sim::dev::fty
