// The gigabit controller in the example machine: a flash-backed Sabri port (device 0xE1F0 with a
// 2 MiB SPI flash behind its shadow RAM, and its iNVM) and an EEPROM-only felku port (device
// 0xE1B0 with a 2 KB SPI EEPROM, no flash), and the layout the felku EEPROM image has beyond the
// felko family's words: the EEPROM-size field, the PCI VPD, the boot agent's iSCSI block, and two
// manageability sections with their CRC-8s.
//
// The image maker takes these params besides the family's (all optional):
//   "layout": "example"     adds what this file adds
//   "serial": "<12 characters>"  the VPD serial number (default "KV0000000000")
//   "mng_revision": 0..0xFFFF    a word in both manageability sections (default 1)
//   "pxe": 0..0xFFFF             the boot agent's set-up word 0x30 (default the family's)
//   "vpd": "<hexadecimal bytes>" the VPD area as the EEPROM holds it (byte 2k in the low byte
//                                of word k), at most 256 bytes, the rest of the area 0x00; in
//                                place of the board's VPD above (a board's own, or a damaged one)
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/devices/gqb/gqb_device_ids.h"
#include "platform/sim/devices/gqb/gqb_sabri_nvm.h"
#include "platform/sim/devices/model_params.h"
#include "platform/sim/devices/spi_eeprom.h"

namespace sim::dev::gqbm {

namespace {

constexpr const char* kExamplePart = "25160";
constexpr const char* kSabriFlashPart = "mx-25l-family-2m";
constexpr uint32_t kSabriFlashBytes = 2 * 1024 * 1024;
constexpr uint32_t kSabriInvmBytes = sabri::kInvmDwords * 4 + sabri::kInvmDwords / 2;

// Where the sections of the layout live.
constexpr uint16_t kSizeWord = 0x12;
constexpr uint16_t kPxeWord = 0x30;
constexpr uint16_t kFunctionSwapWord = 0x21;
constexpr uint16_t kVpdPointerWord = 0x2F;
constexpr uint16_t kVpdWords = 128;
constexpr uint16_t kVpdAt = 0x0300;
constexpr uint16_t kMngPointerA = 0x50;
constexpr uint16_t kMngPointerB = 0x57;
constexpr uint16_t kMngModeWord = 0x54;
constexpr uint16_t kMngWordCrcWord = 0x56;
constexpr uint16_t kMngA = 0x0240;
constexpr uint16_t kMngAWords = 16;
constexpr uint16_t kMngB = 0x0260;
constexpr uint16_t kMngBWords = 12;
constexpr uint16_t kIscsiPointerWord = 0x3D;
constexpr uint16_t kIscsiAt = 0x0280;
constexpr uint16_t kIscsiSignature = 0x5369;  // "iS"
constexpr uint16_t kIscsiBytes = 0x40;

uint8_t Crc8(uint8_t crc, uint8_t byte) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    return crc;
}

// A manageability section: its length in the low byte of its first word, its CRC-8 (of the
// section's bytes, the CRC byte itself counted as 0) in that word's high byte.
void Section(std::vector<uint16_t>* words, uint16_t at, uint16_t length, uint16_t revision) {
    std::vector<uint16_t>& w = *words;
    w[at] = length;
    w[at + 1] = revision;
    for (uint16_t i = 2; i < length; ++i) w[at + i] = static_cast<uint16_t>(0x1100 * (at >> 8) + i);
    uint8_t crc = Crc8(Crc8(0, static_cast<uint8_t>(w[at])), 0);
    for (uint16_t i = 1; i < length; ++i)
        crc =
            Crc8(Crc8(crc, static_cast<uint8_t>(w[at + i])), static_cast<uint8_t>(w[at + i] >> 8));
    w[at] = static_cast<uint16_t>(crc << 8 | length);
}

// The board's VPD: the product name, a read-only section (part number, change level, serial
// number, its checksum) and the end tag, in the EEPROM words low byte first.
void Vpd(std::vector<uint16_t>* words, const std::string& serial) {
    std::vector<uint8_t> b;
    auto text = [&](const char* keyword, const std::string& value) {
        b.push_back(static_cast<uint8_t>(keyword[0]));
        b.push_back(static_cast<uint8_t>(keyword[1]));
        b.push_back(static_cast<uint8_t>(value.size()));
        b.insert(b.end(), value.begin(), value.end());
    };
    const std::string name = "Korvash Gigabit Network Connection F62";
    b.push_back(0x82);
    b.push_back(static_cast<uint8_t>(name.size()));
    b.push_back(0);
    b.insert(b.end(), name.begin(), name.end());
    const size_t readOnly = b.size();
    b.push_back(0x90);
    b.push_back(0);
    b.push_back(0);
    text("PN", "F62-100-00");
    text("EC", "A-01");
    text("SN", serial);
    b.push_back('R');
    b.push_back('V');
    b.push_back(1);
    b.push_back(0);  // the checksum byte, below
    const size_t length = b.size() - readOnly - 3;
    b[readOnly + 1] = static_cast<uint8_t>(length);
    uint8_t sum = 0;
    for (uint8_t byte : b) sum = static_cast<uint8_t>(sum + byte);
    b.back() = static_cast<uint8_t>(0x100 - sum);
    b.push_back(0x78);
    b.resize(2u * kVpdWords, 0x00);
    for (uint16_t i = 0; i < kVpdWords; ++i)
        (*words)[kVpdAt + i] = static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8);
}

// The "vpd" param's bytes; false with a message when it is no even run of hexadecimal digits of
// at most the area's size.
bool VpdParam(const nlohmann::json& params, std::vector<uint8_t>* bytes, std::string* error) {
    const nlohmann::json& v = params["vpd"];
    const std::string text = v.is_string() ? v.get<std::string>() : std::string();
    bool ok = v.is_string() && text.size() % 2 == 0 && text.size() <= 4u * kVpdWords;
    for (size_t i = 0; ok && i < text.size(); i += 2) {
        const std::string pair = text.substr(i, 2);
        ok = std::isxdigit(static_cast<unsigned char>(pair[0])) != 0 &&
             std::isxdigit(static_cast<unsigned char>(pair[1])) != 0;
        if (ok) bytes->push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
    }
    if (!ok)
        *error = "gqb-controller: params.vpd is not a text of at most " +
                 std::to_string(2 * kVpdWords) + " hexadecimal bytes";
    return ok;
}

}  // namespace

nlohmann::json ExampleFunction() {
    const SpiEepromPart* part = FindSpiEepromPart(kExamplePart);
    const nlohmann::json sabriPort = {
        {"vendor", "0x7A5C"},
        {"device", "0xE1F0"},
        {"subsystem_vendor", "0x7A5C"},
        {"subsystem", "0x0002"},
        {"revision", 1},
        {"class", "0x020000"},
        {"bars",
         {{{"index", 0}, {"kind", "mem32"}, {"size", kSabriBar0Size}},
          {{"index", 2}, {"kind", "io"}, {"size", kIoBarSize}},
          {{"index", 3}, {"kind", "mem32"}, {"size", kMsixBarSize}}}},
        {"capabilities",
         {{{"type", "pm"}},
          {{"type", "msi"}, {"vectors", 1}, {"64bit", true}, {"masking", true}},
          {{"type", "msix"},
           {"table_size", 5},
           {"table_bar", 3},
           {"table_offset", 0},
           {"pba_bar", 3},
           {"pba_offset", "0x2000"}},
          {{"type", "pcie"}, {"port_type", "endpoint"}}}},
        {"params",
         {{"mac", "02:7a:5c:68:00:20"},
          {"layout", "example"},
          {"image_version", kSabriImageVersion},
          {"etrack", kSabriImageEtrack},
          {"firmware_version", kSabriFirmwareVersion}}},
        {"memories",
         {{"flash", {{"part", kSabriFlashPart}, {"size", kSabriFlashBytes}}},
          {"otp", {{"size", kSabriInvmBytes}}}}},
    };
    const nlohmann::json felkuPort = {
        {"vendor", "0x7A5C"},
        {"device", "0xE1B0"},
        {"subsystem_vendor", "0x7A5C"},
        {"subsystem", "0x0001"},
        {"revision", 1},
        {"class", "0x020000"},
        {"bars",
         {{{"index", 0}, {"kind", "mem32"}, {"size", kBar0Size}},
          {{"index", 2}, {"kind", "io"}, {"size", kIoBarSize}},
          {{"index", 3}, {"kind", "mem32"}, {"size", kMsixBarSize}}}},
        {"capabilities",
         {{{"type", "pm"}},
          {{"type", "msi"}, {"vectors", 1}, {"64bit", true}, {"masking", true}},
          {{"type", "msix"},
           {"table_size", 10},
           {"table_bar", 3},
           {"table_offset", 0},
           {"pba_bar", 3},
           {"pba_offset", "0x2000"}},
          {{"type", "pcie"}, {"port_type", "endpoint"}}}},
        {"params",
         {{"mac", "02:7a:5c:62:00:10"},
          {"layout", "example"},
          {"image_version", kFelkoImageVersion},
          {"etrack", kFelkoImageEtrack},
          {"serial", "KV6200001234"},
          {"pxe", 0x0A30}}},
        {"memories",
         {{"eeprom", {{"part", kExamplePart}, {"size", part != nullptr ? part->size : 0}}}}},
    };
    return nlohmann::json::array({sabriPort, felkuPort});
}

bool AddExampleLayout(uint32_t macType, const nlohmann::json& params, std::vector<uint16_t>* words,
                      std::string* error) {
    if (params.value("layout", "") != "example") return true;
    std::vector<uint16_t>& w = *words;
    if (macType != gqbm::kMacFelku || w.size() < kVpdAt + kVpdWords) {
        *error = "gqb-controller: the example layout is a felku EEPROM of at least " +
                 std::to_string(kVpdAt + kVpdWords) + " words";
        return false;
    }
    uint64_t revision = 1;
    uint64_t pxe = w[kPxeWord];
    if (!OptionalNumber(params, "mng_revision", 0xFFFF, &revision, "params", error) ||
        !OptionalNumber(params, "pxe", 0xFFFF, &pxe, "params", error))
        return false;
    w[kPxeWord] = static_cast<uint16_t>(pxe);
    std::string serial = "KV0000000000";
    if (params.contains("serial")) {
        if (!params["serial"].is_string() || params["serial"].get<std::string>().size() != 12) {
            *error = "gqb-controller: params.serial is not a text of 12 characters";
            return false;
        }
        serial = params["serial"].get<std::string>();
    }
    // The size field: signature 01 in bits 14-15, log2(words) - 6 in bits 10-13, bit 4 and a
    // nonzero low nibble, as the parts that take their EEPROM size from this word want it.
    uint32_t code = 0;
    for (size_t size = w.size(); size > 64; size >>= 1) ++code;
    w[kSizeWord] = static_cast<uint16_t>(0x4000 | code << 10 | 0x0010 | 0x0001);
    w[kFunctionSwapWord] = 0x0000;  // the PCI function is the LAN port
    w[kVpdPointerWord] = kVpdAt;
    if (params.contains("vpd")) {
        std::vector<uint8_t> bytes;
        if (!VpdParam(params, &bytes, error)) return false;
        bytes.resize(2u * kVpdWords, 0x00);
        for (uint16_t i = 0; i < kVpdWords; ++i)
            w[kVpdAt + i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    } else {
        Vpd(words, serial);
    }
    // The boot agent's iSCSI block: signature, its length in bytes, the initiator's settings
    // (flags, then the initiator name's first characters).
    w[kIscsiPointerWord] = kIscsiAt;
    w[kIscsiAt] = kIscsiSignature;
    w[kIscsiAt + 1] = kIscsiBytes;
    w[kIscsiAt + 2] = 0x0001;
    const char initiator[] = "iqn.2026-01.kv:f62";
    for (uint16_t i = 0; i < kIscsiBytes / 2 - 3; ++i) {
        const uint16_t lo = 2u * i < sizeof initiator - 1 ? uint8_t(initiator[2 * i]) : 0;
        const uint16_t hi = 2u * i + 1 < sizeof initiator - 1 ? uint8_t(initiator[2 * i + 1]) : 0;
        w[kIscsiAt + 3 + i] = static_cast<uint16_t>(lo | hi << 8);
    }
    w[kMngModeWord] = 0x0100;
    w[kMngWordCrcWord] = 0x0000;
    w[kMngPointerA] = kMngA;
    w[kMngPointerB] = kMngB;
    Section(words, kMngA, kMngAWords, static_cast<uint16_t>(revision));
    Section(words, kMngB, kMngBWords, static_cast<uint16_t>(revision));
    uint16_t sum = 0;
    for (uint32_t i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + w[i]);
    w[0x3F] = static_cast<uint16_t>(0xBABA - sum);
    return true;
}

}  // namespace sim::dev::gqbm
