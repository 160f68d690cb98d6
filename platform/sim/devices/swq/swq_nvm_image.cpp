#include "platform/sim/devices/swq/swq_nvm_image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim::dev::swq::nvm {

namespace {

constexpr uint16_t kChecksumBase = 0x4546;
constexpr uint32_t kBaseChecksum = 126;
constexpr uint32_t kSerialsChecksum = 4094;
constexpr uint32_t kPlatformChecksum = 4;
constexpr uint32_t kFirmwareBytes = 0x30000;  // of each bank; the rest stays erased

void Put24(std::vector<uint8_t>* image, uint32_t at, uint32_t value) {
    (*image)[at] = static_cast<uint8_t>(value >> 16);
    (*image)[at + 1] = static_cast<uint8_t>(value >> 8);
    (*image)[at + 2] = static_cast<uint8_t>(value);
}

uint32_t Get24(const std::vector<uint8_t>& image, uint32_t at) {
    return uint32_t{image[at]} << 16 | uint32_t{image[at + 1]} << 8 | image[at + 2];
}

void Put16(std::vector<uint8_t>* image, uint32_t at, uint16_t value) {
    (*image)[at] = static_cast<uint8_t>(value);
    (*image)[at + 1] = static_cast<uint8_t>(value >> 8);
}

bool ParseMac(const std::string& text, uint8_t mac[6]) {
    unsigned b[6];
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5]) != 6)
        return false;
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(b[i]);
    return true;
}

bool Number(const nlohmann::json& value, uint64_t limit, uint64_t* out) {
    if (value.is_number_integer()) {
        if (value.get<int64_t>() < 0) return false;
        *out = value.get<uint64_t>();
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        char* end = nullptr;
        *out = std::strtoull(text.c_str(), &end, 0);
        if (text.empty() || *end != '\0') return false;
    } else {
        return false;
    }
    return *out <= limit;
}

// A PCI VPD of one PEP: identifier, read-only resource with part number, serial number, EC
// level and its checksum, end tag.
std::vector<uint8_t> Vpd(const Contents& contents, uint32_t area) {
    std::vector<uint8_t> v;
    char name[48];
    std::snprintf(name, sizeof name, "Korvash Switch Host Interface PEP %u", area);
    const std::string id = name;
    v.push_back(0x82);
    v.push_back(static_cast<uint8_t>(id.size()));
    v.push_back(0);
    v.insert(v.end(), id.begin(), id.end());
    const std::string serial = contents.serial.substr(0, 9) + static_cast<char>('0' + area);
    const struct {
        const char* key;
        std::string value;
    } fields[] = {{"PN", "K60SWH-010"}, {"SN", serial}, {"EC", "A01"}};
    std::vector<uint8_t> ro;
    for (const auto& f : fields) {
        ro.push_back(static_cast<uint8_t>(f.key[0]));
        ro.push_back(static_cast<uint8_t>(f.key[1]));
        ro.push_back(static_cast<uint8_t>(f.value.size()));
        ro.insert(ro.end(), f.value.begin(), f.value.end());
    }
    ro.push_back('R');
    ro.push_back('V');
    ro.push_back(1);
    ro.push_back(0);  // the checksum byte
    v.push_back(0x90);
    v.push_back(static_cast<uint8_t>(ro.size()));
    v.push_back(0);
    v.insert(v.end(), ro.begin(), ro.end());
    uint8_t sum = 0;
    for (uint8_t b : v) sum = static_cast<uint8_t>(sum + b);
    v.back() = static_cast<uint8_t>(0x100 - sum);
    v.push_back(0x78);
    return v;
}

// A bank: header, firmware bytes of the seed, erased tail, and the VPD areas.
void Bank(const Contents& contents, uint32_t offset, std::vector<uint8_t>* image) {
    uint32_t state = contents.contentSeed * 0x9E3779B9u + 0x7F4A7C15u;
    for (uint32_t i = 0; i < kFirmwareBytes; ++i) {
        state = state * 1664525u + 1013904223u;
        (*image)[offset + i] = static_cast<uint8_t>(state >> 24);
    }
    const char magic[] = {'S', 'W', 'B', 'I'};
    std::memcpy(image->data() + offset, magic, sizeof magic);
    (*image)[offset + 4] = contents.major;
    (*image)[offset + 5] = contents.minor;
    (*image)[offset + 6] = contents.patch;
    Put24(image, offset + 8, kFirmwareBytes);
    for (uint32_t area = 0; area < kVpdAreas; ++area) {
        const uint32_t at = offset + kVpdAreaStart + area * kVpdAreaStride;
        std::fill(image->begin() + at, image->begin() + at + kVpdAreaStride, 0xFF);
        if (area >= contents.vpdAreas) continue;
        const std::vector<uint8_t> vpd = Vpd(contents, area);
        const uint8_t header[kVpdHeader] = {'V',
                                            'P',
                                            'D',
                                            static_cast<uint8_t>(area),
                                            static_cast<uint8_t>(vpd.size()),
                                            static_cast<uint8_t>(vpd.size() >> 8),
                                            0,
                                            0};
        std::memcpy(image->data() + at, header, sizeof header);
        // 32-bit big-endian groups: VPD byte 4j + m at 4j + 3 - m.
        for (uint32_t b = 0; b < vpd.size(); ++b)
            (*image)[at + kVpdHeader + (b & ~3u) + 3 - (b & 3u)] = vpd[b];
    }
}

}  // namespace

uint16_t ByteSum(const uint8_t* bytes, uint32_t count) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
    return sum;
}

uint32_t ActiveBankOffset(const std::vector<uint8_t>& image) {
    return Get24(image, 1);
}

uint32_t VpdAreaOffset(const std::vector<uint8_t>& image, uint32_t area) {
    if (area >= kVpdAreas) return 0;
    const uint32_t pointer = Get24(image, kVpdPointers + kVpdPointerStride * area);
    if (pointer == 0xFFFFFF) return 0;
    const uint32_t structure = uint32_t{image[kStructure]} << 24 |
                               uint32_t{image[kStructure + 1]} << 16 |
                               uint32_t{image[kStructure + 2]} << 8 | image[kStructure + 3];
    return ActiveBankOffset(image) + pointer + (structure == 1 ? kVpdHeader : 0) - kVpdHeader;
}

std::string MacOf(const std::vector<uint8_t>& image, uint32_t pep) {
    const uint32_t record = Get24(image, 13) + kMacRecords + 8 * pep;
    const uint32_t order[6] = {4, 5, 6, 1, 2, 3};
    std::string text;
    for (uint32_t i : order) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02X", image[record + i]);
        text += byte;
    }
    return text;
}

void FixChecksums(std::vector<uint8_t>* image) {
    std::vector<uint8_t>& m = *image;
    // A module the pointers place wholly or partly past the image (as the tests' refused images
    // do) is summed over what the image holds of it, and a checksum word past the end is left
    // unwritten: the image stays as wrong as it was made.
    auto sum = [&m](uint32_t at, uint32_t count) -> uint16_t {
        if (at >= m.size()) return 0;
        return ByteSum(m.data() + at,
                       static_cast<uint32_t>(std::min<size_t>(count, m.size() - at)));
    };
    auto put = [&m, image](uint32_t at, uint16_t value) {
        if (static_cast<size_t>(at) + 2 <= m.size()) Put16(image, at, value);
    };
    const uint32_t serials = Get24(m, 13), platform = Get24(m, 17);
    const uint32_t serialsBytes = m[12] * kModuleBytes, platformBytes = m[16] * kModuleBytes;
    uint16_t total =
        static_cast<uint16_t>(sum(serials, serialsBytes) - sum(serials + kSerialsChecksum, 2));
    put(serials + kSerialsChecksum, static_cast<uint16_t>(total - kChecksumBase));
    total =
        static_cast<uint16_t>(sum(platform, platformBytes) - sum(platform + kPlatformChecksum, 2));
    put(platform + kPlatformChecksum, static_cast<uint16_t>(total - kChecksumBase));
    const bool bankB = (m[11] & 1) != 0;
    const uint32_t bank = Get24(m, bankB ? 25 : 21);
    const uint32_t bankBytes = m[bankB ? 24 : 20] * kModuleBytes;
    total = static_cast<uint16_t>(sum(0, kBaseChecksum) + sum(bank, bankBytes));
    put(kBaseChecksum, static_cast<uint16_t>(total - kChecksumBase));
}

bool ContentsFromParams(const nlohmann::json& params, Contents* contents, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    uint64_t n = 0;
    if (params.contains("etrack")) {
        if (!Number(params["etrack"], 0xFFFFFFFF, &n))
            return fail("\"etrack\" is not a 32-bit number");
        contents->eTrack = static_cast<uint32_t>(n);
    }
    if (params.contains("nvm_version")) {
        unsigned major = 0, minor = 0, patch = 0;
        const std::string text = params["nvm_version"].is_string()
                                     ? params["nvm_version"].get<std::string>()
                                     : std::string();
        char tail = 0;
        if (std::sscanf(text.c_str(), "%2x.%2x.%1x%c", &major, &minor, &patch, &tail) != 3)
            return fail("\"nvm_version\" is not a version text \"MM.mm.p\" of hex digits");
        contents->major = static_cast<uint8_t>(major);
        contents->minor = static_cast<uint8_t>(minor);
        contents->patch = static_cast<uint8_t>(patch);
    }
    if (params.contains("structure_version")) {
        if (!Number(params["structure_version"], 2, &n) || n == 0)
            return fail("\"structure_version\" is 1 or 2");
        contents->structure = static_cast<uint32_t>(n);
    }
    if (params.contains("mac") &&
        (!params["mac"].is_string() || !ParseMac(params["mac"].get<std::string>(), contents->mac)))
        return fail("\"mac\" is not a MAC address xx:xx:xx:xx:xx:xx");
    if (params.contains("content_seed")) {
        if (!Number(params["content_seed"], 0xFFFFFFFF, &n))
            return fail("\"content_seed\" is not a number");
        contents->contentSeed = static_cast<uint32_t>(n);
    }
    if (params.contains("platform_version")) {
        if (!Number(params["platform_version"], 0xFF, &n))
            return fail("\"platform_version\" is not a byte");
        contents->platformVersion = static_cast<uint8_t>(n);
    }
    if (params.contains("vpd_areas")) {
        if (!Number(params["vpd_areas"], kVpdAreas, &n)) return fail("\"vpd_areas\" is 0 to 9");
        contents->vpdAreas = static_cast<uint32_t>(n);
    }
    for (const auto& [key, field] :
         {std::pair<const char*, std::string*>{"serial", &contents->serial},
          std::pair<const char*, std::string*>{"board_serial", &contents->boardSerial}}) {
        if (!params.contains(key)) continue;
        if (!params[key].is_string() || params[key].get<std::string>().size() < 9 ||
            params[key].get<std::string>().size() > 12)
            return fail(std::string("\"") + key + "\" is a text of 9 to 12 characters");
        *field = params[key].get<std::string>();
    }
    if (params.contains("active_bank")) {
        const std::string bank =
            params["active_bank"].is_string() ? params["active_bank"].get<std::string>() : "";
        if (bank != "A" && bank != "B") return fail("\"active_bank\" is \"A\" or \"B\"");
        contents->bankB = bank == "B";
    }
    return true;
}

std::vector<uint8_t> MakeImage(const Contents& contents) {
    std::vector<uint8_t> image(contents.size < kFlashBytes ? kFlashBytes : contents.size, 0xFF);

    // Base configuration module.
    std::fill(image.begin(), image.begin() + 128, 0x00);
    image[0] = 0x5A;
    Put24(&image, 1, contents.bankB ? kBankBOffset : kBankAOffset);
    image[4] = 0x00;
    image[5] = static_cast<uint8_t>(0x40 | (contents.patch & 0xF));
    image[6] = contents.major;
    image[7] = contents.minor;
    image[11] = contents.bankB ? 0x01 : 0x00;
    image[12] = kModuleBytes / kModuleBytes;
    Put24(&image, 13, kSerialsOffset);
    image[16] = kModuleBytes / kModuleBytes;
    Put24(&image, 17, kPlatformOffset);
    image[20] = kBankBytes / kModuleBytes;
    Put24(&image, 21, kBankAOffset);
    image[24] = kBankBytes / kModuleBytes;
    Put24(&image, 25, kBankBOffset);
    for (uint32_t area = 0; area < kVpdAreas; ++area) {
        const uint32_t header = kVpdAreaStart + area * kVpdAreaStride;
        Put24(&image, kVpdPointers + kVpdPointerStride * area,
              area >= contents.vpdAreas ? 0xFFFFFF
                                        : header + (contents.structure == 1 ? 0 : kVpdHeader));
    }
    for (uint32_t i = 0; i < 4; ++i)
        image[kETrack + i] = static_cast<uint8_t>(contents.eTrack >> (8 * i));
    for (uint32_t i = 0; i < 4; ++i)
        image[kStructure + i] = static_cast<uint8_t>(contents.structure >> (24 - 8 * i));

    // Module 18: the MAC records of the nine PEPs, the board serial, four further records.
    const uint32_t serials = kSerialsOffset;
    std::memcpy(image.data() + serials, "SERIALS\0", 8);
    for (uint32_t pep = 0; pep < kPeps; ++pep) {
        uint8_t mac[6];
        std::memcpy(mac, contents.mac, 6);
        mac[5] = static_cast<uint8_t>(mac[5] + pep);
        const uint8_t record[8] = {0x01,   mac[3], mac[4], mac[5],
                                   mac[0], mac[1], mac[2], static_cast<uint8_t>(pep)};
        std::memcpy(image.data() + serials + kMacRecords + 8 * pep, record, sizeof record);
    }
    std::fill(image.begin() + serials + kBoardSerial, image.begin() + serials + kFurtherRecords,
              0x00);
    std::memcpy(image.data() + serials + kBoardSerial, contents.boardSerial.data(),
                contents.boardSerial.size());
    for (uint32_t k = 0; k < 4; ++k) {
        const uint8_t record[8] = {0x02,
                                   contents.mac[3],
                                   contents.mac[4],
                                   static_cast<uint8_t>(0xF0 + k),
                                   contents.mac[0],
                                   contents.mac[1],
                                   contents.mac[2],
                                   static_cast<uint8_t>(k)};
        std::memcpy(image.data() + serials + kFurtherRecords + 8 * k, record, sizeof record);
    }

    // Module 19: the platform configuration.
    const uint32_t platform = kPlatformOffset;
    image[platform] = 0x50;
    image[platform + 1] = contents.platformVersion;
    image[platform + 2] = 0x40;
    image[platform + 3] = 0x00;
    for (uint32_t i = 6; i < 0x40; ++i)
        image[platform + i] = static_cast<uint8_t>(i * 7 + contents.platformVersion);

    Bank(contents, kBankAOffset, &image);
    Bank(contents, kBankBOffset, &image);
    FixChecksums(&image);
    return image;
}

}  // namespace sim::dev::swq::nvm
