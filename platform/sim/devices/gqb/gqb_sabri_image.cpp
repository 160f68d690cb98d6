// The NVM a Sabri part leaves the factory with, as the model's image maker writes it.
//
// Flash ("flash" memory, MAC type 31): bank 0 holds the shadow RAM below, bank 1 is erased; on
// a flash above 1 MiB the option ROM (a PCI expansion ROM of 32 KiB: 0x55AA, its length, the
// PCI data structure with the vendor and device id, the checksum byte) at 8192 and the firmware
// module at 64 KiB with the free area at 128 KiB; on smaller flashes the firmware directly
// behind the banks (pointer 0x8002) and the free area 64 KiB above it. The firmware module is
// 48 KiB in a 64 KiB area (gqb_sabri_nvm.h gives its header; it names the function's device
// id), mDNS area 4 KiB.
//
// Shadow-RAM words: 0x00-0x02 the MAC address (byte 2i in the low byte of word i), 0x03 0,
// 0x04 LED configuration 0x8911, 0x05 the image version (param "image_version", default
// 0x3016: 3.16), 0x08-0x09 the part number 0x00A1 0x2300, 0x0A 0x4A08 and 0x0F 0x3000
// (initialisation control words), 0x10 the firmware pointer, 0x11 the flash parameters (the
// sector-erase opcode 0x20 in the high byte, the size code in bits 0-2), 0x12 0x7E10 (bits 15-14
// = 01: the bank is valid), 0x14 0x0480, 0x24 0x0080, 0x2F the device's configuration area (512
// words of 0 at word 0x200), 0x30-0x36 and 0x38-0x3B boot settings, 0x37 the alternate MAC
// address (three words of 0xFFFF at word 0x180: none), 0x3D the combined-version block at 0x400
// (option-ROM version 1.16.3 at its words 0x83 and 0x84; 0xFFFF without an option ROM), 0x3E
// 0xFFFF, 0x3F the checksum (words 0x00-0x3F sum to 0xBABA), 0x40 the free-area pointer, 0x41
// its size (16: 64 KiB), 0x42-0x43 the eTrack id (param "etrack", default 0x80000C52). Other
// words 0xFFFF. With params "layout": "example" (the example machine's port) word 0x3D instead
// points to the boot agent's iSCSI block at word 0x500 (signature 0x5369, its length in bytes,
// the initiator's flags and name), as the update library's preservation of these parts reads it.
//
// iNVM ("otp" memory; 64 dwords and 32 lock bytes): on a part without flash the factory records:
// word records of words 0x00-0x02 (MAC address), 0x04, 0x0A (0x202F) and 0x0F (0x7283), a
// register-autoload record (two dwords) and a PHY-autoload record, the version record in dword
// 61 (param "invm_version", default 0x12: 1.2; image type 1), the blocks that hold the records
// at the start locked (the version log, which grows down from dword 61, stays open). On a part with
// flash the iNVM is blank.
#include <cstring>

#include "platform/sim/devices/gqb/gqb_sabri_nvm.h"
#include "platform/sim/devices/model_params.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/devices/test_adapter.h"

namespace sim::dev::sabri {

namespace {

constexpr uint32_t K = 1024;
constexpr uint32_t kFirmwareArea = 64 * K;
constexpr uint32_t kFirmwareLength = 48 * K;
constexpr uint16_t kMdnsBytes = 4 * K;
constexpr uint32_t kOptionRomBytes = 32 * K;
constexpr uint16_t kConfigArea = 0x200;
constexpr uint16_t kAltMac = 0x180;
constexpr uint16_t kComboBlock = 0x400;  // behind the configuration area
constexpr uint16_t kIscsiBlock = 0x500;
constexpr uint16_t kIscsiSignature = 0x5369;  // "iS"
constexpr uint16_t kIscsiBytes = 0x40;
constexpr uint16_t kDefaultImageVersion = 0x3016;
constexpr uint32_t kDefaultEtrack = 0x80000C52;
constexpr uint16_t kDefaultFirmwareVersion = 0x0312;
constexpr uint16_t kDefaultFirmwareBuild = 0x0021;
constexpr uint16_t kDefaultInvmVersion = 0x12;
constexpr const char* kDefaultMac = "02:7a:5c:00:10:00";

// Where the modules lie on a flash of this size.
struct Layout {
    bool optionRom;
    uint32_t firmware;
    uint32_t freeArea;
};

Layout LayoutOf(uint32_t flashBytes) {
    if (flashBytes > 1024 * K) return {true, 64 * K, 128 * K};
    return {false, kOptionRomOffset, kOptionRomOffset + kFirmwareArea};
}

// A PCI expansion ROM image: signature, length, the data structure, the checksum byte last.
void OptionRom(uint8_t* p, uint32_t length, uint16_t deviceId) {
    std::memset(p, 0, length);
    p[0] = 0x55;
    p[1] = 0xAA;
    p[2] = static_cast<uint8_t>(length / 512);
    p[3] = 0xCB;  // the entry: a far return
    p[0x18] = 0x1C;
    uint8_t* pcir = p + 0x1C;
    std::memcpy(pcir, "PCIR", 4);
    pcir[4] = 0x5C;
    pcir[5] = 0x7A;
    pcir[6] = static_cast<uint8_t>(deviceId);
    pcir[7] = static_cast<uint8_t>(deviceId >> 8);
    pcir[0x0A] = 0x18;  // length of the structure
    pcir[0x0D] = 0x00;  // class 02 00 00
    pcir[0x0E] = 0x00;
    pcir[0x0F] = 0x02;
    pcir[0x10] = static_cast<uint8_t>(length / 512);
    pcir[0x12] = 0x10;  // code revision
    pcir[0x14] = 0x00;  // x86 code
    pcir[0x15] = 0x80;  // the last image
    for (uint32_t i = 0x40; i < length - 1; ++i) p[i] = static_cast<uint8_t>(i * 13 + 7);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length - 1; ++i) sum = static_cast<uint8_t>(sum + p[i]);
    p[length - 1] = static_cast<uint8_t>(0x100 - sum);
}

void PutWords(const std::vector<uint16_t>& words, uint8_t* out) {
    for (size_t i = 0; i < words.size(); ++i) {
        out[2 * i] = static_cast<uint8_t>(words[i]);
        out[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool MakeInvm(const nlohmann::json& function, bool flash, std::vector<uint8_t>* image,
              std::string* error) {
    const uint64_t bytes = OtpBlock::FileSize(kInvmDwords, kInvmDwordsPerLock);
    image->assign(bytes, 0);
    if (flash) return true;  // a part with flash leaves the factory with a blank iNVM
    const nlohmann::json params = function.value("params", nlohmann::json::object());
    std::array<uint8_t, 6> mac{};
    if (!MacParam(params, kDefaultMac, "gqb-controller", &mac, error)) return false;
    uint64_t version = kDefaultInvmVersion;
    if (!OptionalNumber(params, "invm_version", 0x3FF, &version, "gqb-controller params", error))
        return false;
    auto word = [](uint32_t address, uint16_t value) {
        return uint32_t{value} << 16 | address << 9 | 1u;
    };
    std::vector<uint32_t> d;
    for (uint32_t i = 0; i < 3; ++i)
        d.push_back(word(i, static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8)));
    d.push_back(word(0x04, 0x8911));
    d.push_back(word(0x0A, 0x202F));
    d.push_back(word(0x0F, 0x7283));
    d.push_back(0x5B000002);  // register autoload: register 0x5B00 ...
    d.push_back(0x00000400);  // ... and its value
    d.push_back(0x0C000163);  // PHY autoload: register 12 of page 0x2C
    uint32_t dwords[kInvmDwords] = {};
    for (size_t i = 0; i < d.size(); ++i) dwords[i] = d[i];
    dwords[61] = static_cast<uint32_t>(version) << 3 | 1u << 23;
    for (uint32_t i = 0; i < kInvmDwords; ++i) PutLe32(image->data() + 4 * i, dwords[i]);
    const uint32_t lockBytes = kInvmDwords * 4;
    for (uint32_t block = 0; block * kInvmDwordsPerLock < d.size(); ++block)
        (*image)[lockBytes + block] = 1;
    return true;
}

}  // namespace

std::vector<uint8_t> MakeFirmwareModule(uint32_t length, uint32_t area, uint16_t version,
                                        uint16_t build, uint16_t mdns, uint16_t deviceId) {
    if (area < kFirmwareHeaderBytes) area = kFirmwareHeaderBytes;
    if (length > area) length = area;
    if (length < kFirmwareHeaderBytes) length = kFirmwareHeaderBytes;
    std::vector<uint8_t> m(area, 0xFF);
    std::memset(m.data(), 0, kFirmwareHeaderBytes);
    PutLe32(m.data(), kFirmwareMagic);
    PutLe32(m.data() + 4, length);
    m[8] = static_cast<uint8_t>(version);
    m[9] = static_cast<uint8_t>(version >> 8);
    m[10] = static_cast<uint8_t>(build);
    m[11] = static_cast<uint8_t>(build >> 8);
    m[2 * kFirmwareMdnsWord] = static_cast<uint8_t>(mdns);
    m[2 * kFirmwareMdnsWord + 1] = static_cast<uint8_t>(mdns >> 8);
    m[kFirmwareDeviceIdByte] = static_cast<uint8_t>(deviceId);
    m[kFirmwareDeviceIdByte + 1] = static_cast<uint8_t>(deviceId >> 8);
    uint32_t x = 0x9E3779B9u ^ (uint32_t{version} << 16 | build);
    for (uint32_t i = kFirmwareHeaderBytes; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        m[i] = static_cast<uint8_t>(x);
    }
    PutLe32(m.data() + 12, Crc32(m.data() + 16, length - 16));
    return m;
}

bool MakeShadowWords(const nlohmann::json& function, uint32_t flashBytes,
                     std::vector<uint16_t>* words, std::string* error) {
    const nlohmann::json params = function.value("params", nlohmann::json::object());
    std::array<uint8_t, 6> mac{};
    if (!MacParam(params, kDefaultMac, "gqb-controller", &mac, error)) return false;
    uint64_t version = kDefaultImageVersion, etrack = kDefaultEtrack;
    if (!OptionalNumber(params, "image_version", 0xFFFF, &version, "gqb-controller params",
                        error) ||
        !OptionalNumber(params, "etrack", 0xFFFFFFFF, &etrack, "gqb-controller params", error))
        return false;
    const Layout layout = LayoutOf(flashBytes);
    uint32_t sizeCode = 0;
    while ((uint64_t{64 * K} << (sizeCode + 1)) <= flashBytes) ++sizeCode;

    std::vector<uint16_t>& w = *words;
    w.assign(kShadowWords, 0xFFFF);
    for (int i = 0; i < 3; ++i) w[i] = static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
    w[0x03] = 0x0000;
    w[kWordLed] = 0x8911;
    w[kWordImageVersion] = static_cast<uint16_t>(version);
    w[kWordPba0] = 0x00A1;
    w[kWordPba1] = 0x2300;
    w[0x0A] = 0x4A08;
    w[0x0F] = 0x3000;
    w[kWordFirmwarePointer] = EncodePointer(layout.firmware);
    w[kWordFlashParameters] = static_cast<uint16_t>(0x2000 | sizeCode);
    w[kWordBankSignature] = 0x7E10;
    w[0x14] = 0x0480;
    w[0x24] = 0x0080;
    w[kWordConfigAreaPointer] = kConfigArea;
    for (uint32_t i = 0; i < 512; ++i) w[kConfigArea + i] = 0x0000;
    for (uint32_t i = 0x30; i <= 0x36; ++i) w[i] = static_cast<uint16_t>(0x0100 + i);
    for (uint32_t i = 0x38; i <= 0x3B; ++i) w[i] = static_cast<uint16_t>(0x0200 + i);
    w[kWordAltMacPointer] = kAltMac;
    if (params.value("layout", "") == "example") {
        w[kWordComboPointer] = kIscsiBlock;
        w[kIscsiBlock] = kIscsiSignature;
        w[kIscsiBlock + 1] = kIscsiBytes;
        w[kIscsiBlock + 2] = 0x0001;
        const char initiator[] = "iqn.2026-01.kv:f68";
        for (uint16_t i = 0; i < kIscsiBytes / 2 - 3; ++i) {
            const uint16_t lo = 2u * i < sizeof initiator - 1 ? uint8_t(initiator[2 * i]) : 0;
            const uint16_t hi =
                2u * i + 1 < sizeof initiator - 1 ? uint8_t(initiator[2 * i + 1]) : 0;
            w[kIscsiBlock + 3 + i] = static_cast<uint16_t>(lo | hi << 8);
        }
    } else if (layout.optionRom) {
        w[kWordComboPointer] = kComboBlock;
        w[kComboBlock] = 0x0001;
        w[kComboBlock + 1] = 0x0110;
        for (uint32_t i = 2; i < 0x88; ++i) w[kComboBlock + i] = 0x0000;
        w[kComboBlock + 0x83] = 0x0110;
        w[kComboBlock + 0x84] = 0x0203;
    }
    w[kWordFreeAreaPointer] = EncodePointer(layout.freeArea);
    w[kWordFreeAreaSize] = static_cast<uint16_t>(kFirmwareArea / kModuleUnit);
    w[kWordEtrackLow] = static_cast<uint16_t>(etrack);
    w[kWordEtrackHigh] = static_cast<uint16_t>(etrack >> 16);
    w[kWordChecksum] = Checksum(w.data());
    return true;
}

bool MakeImage(const std::string& memory, const nlohmann::json& function, bool flash,
               std::vector<uint8_t>* image, std::string* error) {
    if (memory == "otp") return MakeInvm(function, flash, image, error);
    if (memory != "flash" || !flash) {
        *error = "gqb-controller: this Sabri part has no memory '" + memory + "' (it has " +
                 (flash ? "flash and otp)" : "otp)");
        return false;
    }
    const nlohmann::json memories = function.value("memories", nlohmann::json::object());
    const nlohmann::json spec = memories.value("flash", nlohmann::json::object());
    const std::string partName = spec.value("part", std::string());
    const SpiFlashPart* part = FindSpiFlashPart(partName);
    if (part == nullptr) {
        *error = "gqb-controller memory 'flash': unknown part '" + partName + "'";
        return false;
    }
    if (part->size < 256 * K) {
        *error = "gqb-controller: a Sabri flash holds at least 256 KiB";
        return false;
    }
    std::vector<uint16_t> words;
    if (!MakeShadowWords(function, part->size, &words, error)) return false;
    const nlohmann::json params = function.value("params", nlohmann::json::object());
    uint64_t fwVersion = kDefaultFirmwareVersion;
    if (!OptionalNumber(params, "firmware_version", 0xFFFF, &fwVersion, "gqb-controller params",
                        error))
        return false;

    image->assign(part->size, 0xFF);
    PutWords(words, image->data());
    const Layout layout = LayoutOf(part->size);
    if (layout.optionRom)
        OptionRom(image->data() + kOptionRomOffset, kOptionRomBytes, DeviceIdOf(function));
    const std::vector<uint8_t> firmware =
        MakeFirmwareModule(kFirmwareLength, kFirmwareArea, static_cast<uint16_t>(fwVersion),
                           kDefaultFirmwareBuild, kMdnsBytes, DeviceIdOf(function));
    std::memcpy(image->data() + layout.firmware, firmware.data(), firmware.size());
    return true;
}

}  // namespace sim::dev::sabri
