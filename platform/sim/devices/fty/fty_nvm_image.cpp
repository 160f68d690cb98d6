#include "platform/sim/devices/fty/fty_nvm_image.h"

#include <cstdio>
#include <cstring>

namespace sim::dev::fty {

namespace {

// Word offsets of the sections the maker lays out.
constexpr uint16_t kOemSection = 0x0100;
constexpr uint16_t kVpdArea = 0x0200;
constexpr uint16_t kPcieAltArea = 0x0400;
constexpr uint16_t kDeviceSection = 0x0600;
constexpr uint16_t kLanSection = 0x0700;
constexpr uint16_t kSanSection = 0x0780;
constexpr uint16_t kPbaBlock = 0x07C0;
constexpr uint32_t kLayoutWords = 0x0800;  // the sections end below this word
constexpr uint32_t kPfSlots = 16;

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
void FillModule(std::vector<uint8_t>* image, uint64_t start, uint32_t size, uint32_t module) {
    uint32_t x = 0x9E3779B9u * (module + 1);
    for (uint32_t i = 0; i + 4 <= size; i += 4) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        std::memcpy(image->data() + start + i, &x, 4);
    }
}

void PutHeader(std::vector<uint8_t>* image, uint64_t at, uint32_t module, uint32_t moduleSize,
               const NvmImageSettings& nvm) {
    std::memset(image->data() + at, 0, kHeaderBytes);
    Writer w(image);
    w.Put32(at + 0, module);
    w.Put32(at + 4, kHeaderBytes / 4);
    w.Put32(at + 8, 0x00010000);
    w.Put32(at + 24, moduleSize);
    w.Put32(at + 40, nvm.securityRevision);
    w.Put32(at + 60, 0x00010000u | module);
    for (uint32_t i = 0; i < 260; ++i)
        w.Put8(at + 128 + i, static_cast<uint8_t>((nvm.kelvane ? 0xA5 : 0x5A) ^ (i * 7)));
    w.Put16(at + 644, nvm.deviceId);
}

void PutMac(std::vector<uint16_t>* sr, uint32_t word, const std::array<uint8_t, 6>& mac) {
    for (uint32_t i = 0; i < 3; ++i)
        (*sr)[word + i] = static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
}

// A small VPD: identifier string, a read-only section with part number, serial number and the
// checksum keyword, the end tag. Bytes go into the words little-endian.
void PutVpd(std::vector<uint16_t>* sr, const NvmImageSettings& nvm) {
    std::vector<uint8_t> v;
    const std::string id = nvm.kelvane ? "Romsmith 25GbE Dual Port Adapter"
                                        : "Romsmith 40GbE Quad Port Adapter";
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
    const uint32_t large = nvm.kelvane ? kKelvaneLargeModule : kZorvaLargeModule;
    const uint32_t largeCount = nvm.kelvane ? 3 : 2;
    const uint64_t fpa25 = 2 * bankBytes;
    const uint64_t fpa26 = fpa25 + kFpa25Bytes;
    const uint64_t fpa27 = fpa26 + kFpa26Bytes;
    const uint64_t fpa24 = fpa27 + kFpa27Bytes;
    const uint64_t fpa24Bytes = uint64_t{large} * largeCount;
    if (fpa24 + fpa24Bytes > nvm.flashBytes) {
        *error = "the NVM needs " + std::to_string(fpa24 + fpa24Bytes) +
                 " bytes of flash; the part has " + std::to_string(nvm.flashBytes);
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
    for (const Placed& m : modules) {
        if (!m.present) continue;
        sr[m.word] = SectorPointer(m.offset);
        FillModule(image, m.offset, m.size, m.module);
        const bool headed = m.module == 1 || m.module == 2 || m.module == 7 || m.module == 8 ||
                            m.module == 15;
        if (headed)
            PutHeader(image, m.module == 15 ? m.offset : m.offset + m.size - kHeaderBytes,
                      m.module, m.size, nvm);
        if (m.module == 15) {
            Writer w(image);
            w.Put32(m.offset + 968, uint32_t{nvm.fwMinor} << 16 | nvm.fwMajor);
        }
    }
    sr[kSrFpa24] = SectorPointer(fpa24);
    sr[kSrFpa24 + 1] = static_cast<uint16_t>(fpa24Bytes / kSectorBytes);
    sr[kSrFpa25] = SectorPointer(fpa25);
    sr[kSrFpa25 + 1] = static_cast<uint16_t>(kFpa25Bytes / kSectorBytes);
    sr[kSrFpa26] = SectorPointer(fpa26);
    sr[kSrFpa26 + 1] = static_cast<uint16_t>(kFpa26Bytes / kSectorBytes);
    sr[kSrFpa27] = SectorPointer(fpa27);
    sr[kSrFpa27 + 1] = static_cast<uint16_t>(kFpa27Bytes / kSectorBytes);
    sr[kSrImmediateFields] = kNoModule;
    sr[0x49] = kNoModule;

    // Versions.
    sr[kSrNvmVersion] = nvm.nvmVersion;
    sr[kSrEtrackLow] = static_cast<uint16_t>(nvm.etrackId);
    sr[kSrEtrackHigh] = static_cast<uint16_t>(nvm.etrackId >> 16);
    sr[kSrMapVersion] = nvm.mapVersion;
    sr[kSrStructureVersion] = nvm.structureVersion;
    sr[kSrOemSection] = kOemSection;
    for (uint32_t w = kOemSection; w < kOemSection + 0x85u; ++w) sr[w] = 0;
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
    if (!nvm.kelvane) {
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
    sr[kLanSection + 0x18] = 0x08;
    sr[kLanSection + 0x17] = 0x50;
    for (uint32_t pf = 0; pf < kPfSlots; ++pf)
        PutMac(&sr, kLanSection + 0x18 + 0x08 + 4 * pf + 1, MacPlus(nvm.mac, pf));
    PutMac(&sr, kLanSection + 0x17 + 0x50 + 1, MacPlus(nvm.mac, 0x20));
    // SAN addresses, three words a PF.
    sr[kSrSanSection] = kSanSection;
    for (uint32_t w = kSanSection; w < kPbaBlock; ++w) sr[w] = 0;
    for (uint32_t pf = 0; pf < kPfSlots; ++pf)
        PutMac(&sr, kSanSection + 3 * pf + 1, MacPlus(nvm.mac, 0x10 + pf));

    // The PBA text.
    sr[kSrPbaFlags] = 0xFAFA;
    sr[kSrPbaBlock] = kPbaBlock;
    sr[kPbaBlock] = static_cast<uint16_t>(nvm.pba.size() / 2 + 1);
    for (size_t i = 0; i < nvm.pba.size(); i += 2)
        sr[kPbaBlock + 1 + i / 2] = static_cast<uint16_t>(uint8_t(nvm.pba[i]) << 8 |
                                                          uint8_t(nvm.pba[i + 1]));

    sr[kSrChecksum] = ShadowRamChecksum(sr);
    const uint64_t bank = nvm.bank == 1 ? bankBytes : 0;
    Writer w(image);
    for (uint32_t i = 0; i < srWords; ++i) w.Put16(bank + 2 * i, sr[i]);
    return true;
}

}  // namespace sim::dev::fty
