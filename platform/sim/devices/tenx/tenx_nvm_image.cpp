/*
 * Builds the contents of a simulated 10 GbE controller's non-volatile memory and recomputes the
 * values that vouch for it. MakeNvmWords lays out the 16-bit words and closes with NvmChecksum.
 * MakeNvmImage turns those words into bytes and, for flash models, adds the PHY, firmware and
 * option ROM modules at the offsets of FlashModules, which are also what the pointer words encode.
 * Order matters: the checksum comes after the words it sums, and Yorva modules are signed after
 * their payload is in place. Nothing is random, so equal layout and content give equal bytes.
 */
#include "platform/sim/devices/tenx/tenx_nvm_image.h"

#include <algorithm>
#include <cstring>

#include "platform/sim/devices/crc32.h"
#include "platform/sim/devices/phy.h"
#include "platform/sim/devices/tenx/tenx_device_ids.h"

namespace sim::dev::tenx {

namespace {

constexpr uint32_t K = 1024;
constexpr uint32_t kFullLayoutWords = 0x400;  // the sections end below word 0x340

// A section at `at`: a length word and `length` words of a pattern.
void Section(std::vector<uint16_t>* w, uint16_t at, uint16_t length, uint16_t seed) {
    (*w)[at] = length;
    // The length word does not count itself, so a section takes length + 1 words and the caller
    // must leave that much room in the vector. Section(w, 0x0100, 4, 0x02) writes 4 at 0x0100,
    // then 0x0213 at 0x0101 up to 0x0246 at 0x0104.
    for (uint16_t i = 1; i <= length; ++i)
        (*w)[at + i] = static_cast<uint16_t>(seed * 0x0101u + i * 0x0011u);
}

// The earlier octet of a pair goes into the low byte: an address starting 02:1B gives 0x1B02 for i
// = 0. i runs from 0 to 2.
uint16_t MacWord(const std::array<uint8_t, 6>& mac, int i) {
    return static_cast<uint16_t>(mac[2 * i] | (mac[2 * i + 1] << 8));
}

// Adds to the address as one big-endian number, carrying from the last octet towards the first: an
// address ending 12:FF plus 1 ends 13:00. The loop stops once no carry is left, and a carry out of
// the first octet is dropped.
std::array<uint8_t, 6> NextMac(std::array<uint8_t, 6> mac, unsigned add) {
    for (int i = 5; i >= 0 && add != 0; --i) {
        unsigned v = mac[i] + add;
        mac[i] = static_cast<uint8_t>(v);
        add = v >> 8;
    }
    return mac;
}

// The VPD: the identifier string, a read-only area with the part number, the engineering
// change level and the serial number, its checksum (every byte up to it sums to 0) and the end
// tag; stored little-endian in words (byte 2i in the low byte of word i).
std::vector<uint16_t> VpdWords(const std::string& serial) {
    std::vector<uint8_t> b;
    auto text = [&](const std::string& t) { b.insert(b.end(), t.begin(), t.end()); };
    auto key = [&](const char* k, const std::string& value) {
        text(k);
        // The length field is a single byte, so a value can have at most 255 characters.
        b.push_back(static_cast<uint8_t>(value.size()));
        text(value);
    };
    const std::string name = "Korvash 10GbE Network Adapter";
    b.push_back(0x82);
    b.push_back(static_cast<uint8_t>(name.size()));
    // High byte of the little-endian length. The name has 29 characters, so the two bytes are 0x1D
    // and 0.
    b.push_back(0);
    text(name);
    const size_t readOnly = b.size();
    b.push_back(0x90);
    // Two placeholder bytes for the area's length, which is known only after the keywords have
    // been appended.
    b.push_back(0);
    b.push_back(0);
    key("PN", nvm::kPartNumber);
    key("EC", "A01");
    key("SN", serial);
    text("RV");
    // The checksum keyword has one byte of data, held at 0 for now so that it adds nothing to the
    // sum taken below.
    b.push_back(1);
    b.push_back(0);
    // The 3 bytes left out are the tag and the length field itself. The checksum byte is already
    // in the buffer and is counted.
    const size_t length = b.size() - readOnly - 3;
    b[readOnly + 1] = static_cast<uint8_t>(length);
    b[readOnly + 2] = static_cast<uint8_t>(length >> 8);
    uint8_t sum = 0;
    for (uint8_t v : b) sum = static_cast<uint8_t>(sum + v);
    // Must follow the patching of the length bytes, which are part of the sum, and precede the end
    // tag, because back() has to be the checksum byte. If the other bytes sum to 0x35, this stores
    // 0xCB and the total wraps to 0.
    b.back() = static_cast<uint8_t>(-sum);
    b.push_back(0x78);
    // Padding to an even size keeps the last byte when the bytes are paired into words.
    if (b.size() % 2 != 0) b.push_back(0);
    std::vector<uint16_t> words(b.size() / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8);
    return words;
}

// Where the flash modules of a Shadow RAM model lie (byte offsets).
struct FlashMap {
    uint32_t phyFirmware, firmware, freeArea, optionRom;
};
// The modules stand 256 KiB apart in both arrangements, which is the module size MakeNvmImage
// assumes. Only the order of the first three differs; the option ROM is at 1 MiB in both.
FlashMap FlashModules(const NvmLayout& layout) {
    if (layout.rule == ChecksumRule::kYimda) return {0x40000, 0x80000, 0xC0000, 0x100000};
    return {0xC0000, 0x40000, 0x80000, 0x100000};
}

// Bit 15 marks the value as a count of 4 KiB sectors, so the offset must be a multiple of 4 KiB:
// 0x40000 becomes 0x8040. DecodeFlashPointer reverses this.
uint16_t FlashPointer(uint32_t offset) {
    return static_cast<uint16_t>(0x8000 | (offset / (4 * K)));
}

// Stores the low byte first. There is no bounds check: the image must hold two bytes per word from
// `at` on.
void PutWords(std::vector<uint8_t>* image, uint32_t at, const std::vector<uint16_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) {
        (*image)[at + 2 * i] = static_cast<uint8_t>(words[i]);
        (*image)[at + 2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
}

// Fills bytes `from` up to but not including `length`, so `length` is an end offset rather than a
// count. The xorshift generator would stay at 0 for a zero seed; the callers mix a 16-bit version
// into a constant with high bits set, so theirs cannot be 0.
void Payload(uint8_t* p, uint32_t from, uint32_t length, uint32_t seed) {
    uint32_t x = seed;
    for (uint32_t i = from; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[i] = static_cast<uint8_t>(x);
    }
}

uint32_t Crc32(const uint8_t* bytes, uint32_t size) {
    return Crc32Of(bytes, size);
}

// Declared ahead because the Yimda module below stores its CRC with it.
void PutLe32(uint8_t* p, uint32_t v);

// Yimda's firmware module: the first words are read as section pointers of the CRC table and
// are 0; word 4 is the length L of the words after it, then the date, day and revision words.
void YimdaFirmwareModule(std::vector<uint8_t>* image, uint32_t at, uint32_t length,
                         uint16_t version) {
    uint8_t* p = image->data() + at;
    std::memset(p, 0, 32);
    const uint16_t skipped = 8;
    p[8] = skipped;
    // Byte offset of the date word: words 0 to 4 take 10 bytes and the 8 skipped words 16, giving
    // 26. The three version words then end at byte 32, exactly where the marker begins.
    const uint32_t words = 10 + 2 * skipped;
    const uint16_t v[3] = {nvm::kFirmwareDate, nvm::kFirmwareDay, version};
    for (int i = 0; i < 3; ++i) {
        p[words + 2 * i] = static_cast<uint8_t>(v[i]);
        p[words + 2 * i + 1] = static_cast<uint8_t>(v[i] >> 8);
    }
    std::memcpy(p + 32, "TXFW", 4);
    Payload(p, 36, length - 4, 0x2545F491u ^ version);
    // Comes last because the CRC covers everything before it. YimdaFirmwareIntact recomputes it
    // over the same range, so a later change to the module needs a new CRC.
    PutLe32(p + length - 4, Crc32(p, length - 4));
}

// The Yorva family's firmware module: its descriptor first, the version at 0x290.
void YorvaFirmwareModule(std::vector<uint8_t>* image, uint32_t at, uint32_t length,
                         uint16_t version) {
    uint8_t* p = image->data() + at;
    // Descriptor bytes that SignModule does not fill later stay 0.
    std::memset(p, 0, nvm::kDescriptorSize);
    Payload(p, nvm::kDescriptorSize, length, 0x2545F491u ^ version);
    // Written after the payload so that the pattern cannot overwrite the version.
    p[0x290] = static_cast<uint8_t>(version);  // a little-endian word, as the flash is read
    p[0x291] = static_cast<uint8_t>(version >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fills a module's descriptor and signs the module area.
void SignModule(std::vector<uint8_t>* image, uint32_t at, uint32_t size, uint8_t module,
                const NvmLayout& layout, const NvmContent& content) {
    // The caller has to check that `size` bytes from `at` lie inside the image.
    uint8_t* p = image->data() + at;
    uint8_t* d = p + DescriptorOffset(module, size);
    PutLe32(d + nvm::kDescriptorModuleSize, size);
    PutLe32(d + nvm::kDescriptorSecurityRevision, content.securityRevision);
    PutLe32(d + nvm::kDescriptorModuleId, DescriptorModuleId(module));
    const auto key = ModuleKey(layout.macType);
    std::memcpy(d + nvm::kDescriptorKey, key.data(), key.size());
    d[nvm::kDescriptorDeviceId] = static_cast<uint8_t>(content.deviceId);
    d[nvm::kDescriptorDeviceId + 1] = static_cast<uint8_t>(content.deviceId >> 8);
    PutLe32(d + nvm::kDescriptorSignature, 0);
    // The signature covers the whole area, including the descriptor fields set above, so it is
    // computed after them. ModuleSignature counts its own four bytes as zeros, and therefore gives
    // the same result once the value is stored here.
    PutLe32(d + nvm::kDescriptorSignature,
            ModuleSignature(p, size, DescriptorOffset(module, size)));
}

// An option ROM: the 0x55AA signature, its length in 512-byte blocks, a pattern.
void OptionRom(std::vector<uint8_t>* image, uint32_t at, uint32_t length) {
    uint8_t* p = image->data() + at;
    p[0] = 0x55;
    p[1] = 0xAA;
    // One byte holds the block count: the 32 KiB ROM made below gives 64. The pattern starts at
    // byte 3 to leave this header intact.
    p[2] = static_cast<uint8_t>(length / 512);
    for (uint32_t i = 3; i < length; ++i) p[i] = static_cast<uint8_t>(i * 7);
}

}  // namespace

// The key is a pure function of the MAC type, so code that builds a module and code that checks
// one get the same bytes without storing them. Bits 16 to 23 of the state are used because the low
// bits of such a generator repeat after short periods.
std::array<uint8_t, nvm::kDescriptorKeySize> ModuleKey(uint32_t macType) {
    std::array<uint8_t, nvm::kDescriptorKeySize> key{};
    uint32_t x = 0x6B8B4567u + macType * 0x9E3779B9u;
    for (uint8_t& b : key) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return key;
}

uint32_t Le32(const uint8_t* p) {
    // The bytes are widened to uint32_t before shifting: a byte of 0x80 or more shifted by 24 as a
    // signed int would not fit.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Finds the module through the pointer word in `shadow`, as opposed to the fixed flash map, so a
// changed pointer changes what is checked. An unset pointer or a module reaching past the flash
// counts as not intact.
bool YimdaFirmwareIntact(const uint8_t* flash, uint64_t flashBytes,
                         const std::vector<uint16_t>& shadow) {
    uint32_t at = 0;
    // The size test must come first, since the next operand indexes the vector. The addition is
    // done in 64 bits so that a high offset cannot wrap and pass.
    if (shadow.size() <= nvm::kFirmwarePtrYimda ||
        !DecodeFlashPointer(shadow[nvm::kFirmwarePtrYimda], &at) ||
        uint64_t{at} + kYimdaFirmwareBytes > flashBytes)
        return false;
    const uint8_t* module = flash + at;
    return std::memcmp(module + 32, "TXFW", 4) == 0 &&
           Le32(module + kYimdaFirmwareBytes - 4) == Crc32(module, kYimdaFirmwareBytes - 4);
}

// Runs a CRC-32 in three pieces: the bytes before the signature field, zeros in its place, and the
// bytes after it. With the field at 0x100 in a module of 0x1000 bytes, these are 0 to 0xFF, four
// zeros, and 0x104 to 0xFFF.
uint32_t ModuleSignature(const uint8_t* module, uint32_t size, uint32_t descriptor) {
    // The signature field itself counts as zeros.
    const uint64_t field = uint64_t{descriptor} + nvm::kDescriptorSignature;
    // Both ends are clamped to the module. A field wholly beyond it leaves no zeros to insert and
    // gives the CRC of the plain bytes, and the unsigned lengths below cannot go negative.
    const uint64_t start = std::min<uint64_t>(field, size);
    const uint64_t end = std::min<uint64_t>(field + 4, size);
    static constexpr uint8_t kZeros[4] = {};
    uint32_t crc = Crc32Update(0xFFFFFFFFu, module, start);
    crc = Crc32Update(crc, kZeros, end - start);
    crc = Crc32Update(crc, module + end, size - end);
    return ~crc;
}

// A CRC-8 with polynomial 0x07 and initial value 0, highest bit first, taking the low byte of a
// word before the high one. The single word 0x0001 gives 0x07 after its low byte and 0x15 after
// its high byte; a count of 0 gives 0.
uint8_t SectionCrc8(const uint16_t* words, uint32_t count) {
    uint8_t crc = 0;
    auto feed = [&crc](uint8_t b) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    };
    for (uint32_t i = 0; i < count; ++i) {
        feed(static_cast<uint8_t>(words[i]));
        feed(static_cast<uint8_t>(words[i] >> 8));
    }
    return crc;
}

bool DecodeFlashPointer(uint16_t word, uint32_t* offset) {
    // 0 and 0xFFFF mean that no pointer is set, and `*offset` is then left untouched. Otherwise
    // 0x8040 decodes to 0x40 sectors, or 0x40000, while a word without bit 15 is returned as it
    // stands.
    if (word == 0 || word == 0xFFFF) return false;
    *offset = (word & 0x8000) ? uint32_t{word & 0x7FFFu} * 4 * K : word;
    return true;
}

// The layout of EEPROMs too small for the sections: the header, the two LAN cores and the part
// number as a number.
std::vector<uint16_t> SmallNvmWords(const NvmLayout& layout, const NvmContent& content) {
    std::vector<uint16_t> w(layout.words, 0xFFFF);
    for (uint16_t i = 0x00; i < 0x40 && i < w.size(); ++i) w[i] = 0x0000;
    w[nvm::kControl] = 0x0140;
    // Unset pointers are 0xFFFF, which the checksum passes over. The loop below then replaces
    // those of the LAN cores.
    for (uint16_t i = 0x02; i <= 0x0E; ++i) w[i] = 0xFFFF;
    // The second core's section ends at word 0x6F, so a part with fewer than 0x70 words gets
    // neither section.
    for (int core = 0; core < 2 && layout.words >= 0x70; ++core) {
        const uint16_t at = static_cast<uint16_t>(0x0050 + 0x10 * core);
        Section(&w, at, 15, static_cast<uint16_t>(0x09 + core));
        const std::array<uint8_t, 6> mac = NextMac(content.mac, static_cast<unsigned>(core));
        // Replaces the first three pattern words after the length word with the port's address;
        // core 1 gets the base address plus 1.
        for (int i = 0; i < 3; ++i) w[at + 1 + i] = MacWord(mac, i);
        w[nvm::kLanCore0 + core] = at;
    }
    w[nvm::kPbaWord0] = 0x0098;
    w[nvm::kPbaWord1] = 0x1270;
    w[nvm::kDeviceCaps] = content.deviceCaps;
    // The upper 16 bits go into this word and the lower 16 into the next one: 0x80001234 is stored
    // as 0x8000 and 0x1234.
    w[nvm::kEtrackLow] = static_cast<uint16_t>(content.etrack >> 16);
    w[nvm::kEtrackHigh] = static_cast<uint16_t>(content.etrack);
    w[nvm::kChecksum] = NvmChecksum(layout, w);
    return w;
}

// Fills a layout of at least 0x400 words at fixed positions, and smaller ones through
// SmallNvmWords. Words that nothing sets stay 0xFFFF. Sections must not overlap, and a new one
// needs its pointer set before the checksum at the end.
std::vector<uint16_t> MakeNvmWords(const NvmLayout& layout, const NvmContent& content) {
    if (layout.words < kFullLayoutWords) return SmallNvmWords(layout, content);
    std::vector<uint16_t> w(layout.words, 0xFFFF);
    const bool shadow = layout.rule != ChecksumRule::kGeneric;
    const bool yorva = layout.rule == ChecksumRule::kYorva;

    for (uint16_t i = 0x00; i <= 0x45; ++i) w[i] = 0x0000;
    w[nvm::kControl] = 0x0140;
    if (shadow && layout.flashBytes >= 64 * K) {
        // Finds the largest code, up to 7, for which 64 KiB << code still fits the flash. For 2
        // MiB it stops at 5, because 64 KiB << 5 is exactly 2 MiB, and the control word becomes
        // 0x0540.
        uint32_t code = 0;
        while ((64u * K << (code + 1)) <= layout.flashBytes && code < 7) ++code;
        w[nvm::kControl] = static_cast<uint16_t>(0x0040 | code << 8);
    }

    Section(&w, 0x0100, 4, 0x02);
    w[0x02] = 0x0100;
    Section(&w, 0x0110, 8, 0x03);
    w[0x03] = 0x0110;
    if (shadow) {
        const FlashMap map = FlashModules(layout);
        // On other MAC types the pointer is 0xFFFF, which DecodeFlashPointer refuses, so
        // MakeNvmImage neither writes nor signs a PHY module for them.
        w[nvm::kPhyFirmwarePtr] = layout.macType == kMacYimda || layout.macType == kMacYorva
                                      ? FlashPointer(map.phyFirmware)
                                      : 0xFFFF;
        w[nvm::kOromPtr] = FlashPointer(map.optionRom);
    } else {
        // Only the generic layout has sections behind words 0x04 and 0x05. The other two checksum
        // rules skip these words when they follow pointers.
        Section(&w, 0x0120, 4, 0x04);
        w[0x04] = 0x0120;
        Section(&w, 0x0128, 4, 0x05);
        w[0x05] = 0x0128;
    }
    // 0x06: 36 words (a length word 35 and 35 words), 0x07/0x08: 8 words each.
    Section(&w, 0x0130, 35, 0x06);
    // The pattern leaves 0x065B here; clearing bits 3 and 10 gives 0x0253.
    w[0x0135] &= static_cast<uint16_t>(~0x0408u);  // the LAN functions are not swapped
    w[0x06] = 0x0130;
    Section(&w, 0x0160, 7, 0x07);
    // The pattern value 0x0718 already has bit 8 set; the OR keeps it set if the pattern ever
    // changes.
    w[0x0161] |= 0x0100;
    w[0x07] = 0x0160;
    Section(&w, 0x0170, 7, 0x08);
    w[0x08] = 0x0170;
    for (int core = 0; core < 2; ++core) {
        const uint16_t at = static_cast<uint16_t>(0x0180 + 0x10 * core);
        Section(&w, at, 15, static_cast<uint16_t>(0x09 + core));
        const std::array<uint8_t, 6> mac = NextMac(content.mac, static_cast<unsigned>(core));
        for (int i = 0; i < 3; ++i) w[at + 1 + i] = MacWord(mac, i);
        w[nvm::kLanCore0 + core] = at;
    }
    Section(&w, 0x01A0, 8, 0x0B);
    w[0x0B] = 0x01A0;
    Section(&w, 0x01B0, 8, 0x0C);
    w[0x0C] = 0x01B0;
    Section(&w, 0x01C0, 4, 0x0D);
    w[0x0D] = 0x01C0;
    Section(&w, 0x01C8, 4, 0x0E);
    w[0x0E] = 0x01C8;
    if (layout.rule == ChecksumRule::kYimda) {
        w[nvm::kFirmwarePtrYimda] = FlashPointer(FlashModules(layout).firmware);
    } else {
        // Firmware version block: word 4 points to a block whose word 7 is the version.
        for (uint16_t i = 0; i < 8; ++i) w[0x01D0 + i] = 0x0000;
        w[0x01D4] = 0x01D8;
        for (uint16_t i = 0; i < 8; ++i) w[0x01D8 + i] = 0x0000;
        w[0x01DF] = 0x0006;
        // The version is reached in two steps: word 0x0F leads to 0x01D0, word 4 of that block
        // leads to 0x01D8, and word 7 of the second block, at 0x01DF, holds 6.
        w[0x0F] = 0x01D0;
    }
    // Part number, string format.
    w[nvm::kPbaWord0] = 0xFAFA;
    // 0xFAFA in the first word marks the string form, so this word is a pointer to the string
    // block and not part of a number.
    w[nvm::kPbaWord1] = 0x01E0;
    const char* pba = nvm::kPartNumber;
    const uint16_t pbaWords = static_cast<uint16_t>(std::strlen(pba) / 2);
    // Here, unlike in Section, the length word counts itself. Two characters share a word, the
    // first in the high byte, so a string of 10 characters takes 5 words and the length is 6.
    w[0x01E0] = static_cast<uint16_t>(pbaWords + 1);
    for (uint16_t i = 0; i < pbaWords; ++i)
        w[0x01E1 + i] = static_cast<uint16_t>(uint8_t(pba[2 * i]) << 8 | uint8_t(pba[2 * i + 1]));
    // iSCSI boot configuration block: word 0 its signature, word 1 its length in bytes, words
    // 0x83/0x84 the option ROM's version.
    for (uint16_t i = 0; i < 0x86; ++i) w[0x0200 + i] = 0x0000;
    w[0x0200] = nvm::kIscsiSignature;
    w[0x0201] = 0x0010;
    w[0x0283] = 0x0112;
    w[0x0284] = 0x0304;
    w[0x17] = 0x0200;
    w[nvm::kVersion] = content.version;
    w[nvm::kVersion2] = nvm::kDefaultVersion2;
    // VLAN configuration block: word 0 its signature, word 1 its length in bytes in the high
    // byte.
    for (uint16_t i = 0; i < 8; ++i) w[0x02A0 + i] = static_cast<uint16_t>(0x0A00 + i);
    w[0x02A0] = nvm::kVlanSignature;
    // 0x10 bytes are the 8 words filled above.
    w[0x02A1] = 0x1000;
    w[0x20] = 0x02A0;
    if (layout.macType == kMacTarke) {
        // Two sensors: caution thresholds 0x5A and 0x55, delta 5.
        w[0x02B0] = static_cast<uint16_t>((5 << 6) | 2);
        // The low byte is the caution threshold, with the sensor's other fields from bit 8 and bit
        // 10 up. The two words come out as 0x045A and 0x0955.
        w[0x02B1] = static_cast<uint16_t>((1 << 10) | (0 << 8) | 0x5A);
        w[0x02B2] = static_cast<uint16_t>((2 << 10) | (1 << 8) | 0x55);
        w[nvm::kThermal] = 0x02B0;
    } else {
        w[nvm::kThermal] = 0xFFFF;
    }
    // Alternative SAN block (world-wide names valid), SAN MAC block (three words per port).
    for (uint16_t i = 0; i < 9; ++i) w[0x02C0 + i] = 0x0000;
    w[0x02C0] = 0x0001;
    w[0x02C7] = 0x2000;
    w[0x02C8] = 0x1000;
    w[0x27] = 0x02C0;
    for (int port = 0; port < 2; ++port) {
        // Starting at base + 0x10 keeps the SAN addresses apart from the LAN ones at base and base
        // + 1.
        std::array<uint8_t, 6> san = NextMac(content.mac, 0x10u + static_cast<unsigned>(port));
        for (int i = 0; i < 3; ++i) w[0x02D0 + 3 * port + i] = MacWord(san, i);
    }
    w[0x28] = 0x02D0;
    w[0x29] = 0x5003;
    w[0x2A] = 0x0203;
    // Optical-module list: (module id, data offset) pairs from pointer + 1, then 0xFFFF.
    const uint16_t list[] = {0x0000, 3, 0x0300, 4, 0x0300, 5, 0x0310, 6, 0x0310, 0xFFFF};
    // Modules 3 and 4 share the data at 0x0300, 5 and 6 the data at 0x0310. Both places receive
    // the same words below.
    for (uint16_t i = 0; i < sizeof list / sizeof list[0]; ++i) w[0x02E0 + i] = list[i];
    w[nvm::kModuleList] = 0x02E0;
    const uint16_t script[] = {0x0006, 0x0005, 0x1002, 0xC000, 0x1234, 0x5678, 0xFFFF};
    for (uint16_t i = 0; i < sizeof script / sizeof script[0]; ++i) {
        w[0x0300 + i] = script[i];
        w[0x0310 + i] = script[i];
    }
    w[nvm::kDeviceCaps] = content.deviceCaps;
    w[nvm::kEtrackLow] = static_cast<uint16_t>(content.etrack >> 16);
    w[nvm::kEtrackHigh] = static_cast<uint16_t>(content.etrack);
    w[nvm::kSetupWord] = content.setupWord;
    w[0x31] = 0x0022;
    w[0x33] = 0x0000;
    w[0x34] = 0x0044;
    w[0x35] = 0x0055;
    for (uint16_t i = 0; i < 6; ++i) w[0x0320 + i] = static_cast<uint16_t>(0x3700 + i);
    w[0x37] = 0x0320;
    w[0x38] = 0x0001;
    if (yorva) {
        const FlashMap map = FlashModules(layout);
        w[nvm::kFirmwarePtrYorva] = FlashPointer(map.firmware);
        w[nvm::kFreeAreaPtrYorva] = FlashPointer(map.freeArea);
        // Counted in 4 KiB units: 0x40 is 256 KiB, the distance between modules. MakeNvmImage
        // reads this word back as the size of the area to sign, so a larger value would make
        // signed areas run into the next module.
        w[nvm::kFpaSizeYorva] = 0x0040;
    }
    if (yorva) {
        // The CRC table of word 0x0F names one trailing-CRC section.
        w[nvm::kCrcSection] = 3;
        w[nvm::kCrcSection + 1] = 0x1234;
        w[nvm::kCrcSection + 2] = 0x5678;
        // Covers the length word and the two data words, so it is computed after them. The result
        // goes into the high byte, and the low byte stays 0.
        w[nvm::kCrcSection + 3] = static_cast<uint16_t>(SectionCrc8(&w[nvm::kCrcSection], 3) << 8);
    }
    if (layout.rule == ChecksumRule::kYimda)
        w[nvm::kFreeAreaPtrYimda] = FlashPointer(FlashModules(layout).freeArea);
    // 0x200 words are set aside for the VPD. The copy has no check of its own, so the serial must
    // be short enough for the result to fit the vector.
    if (layout.words >= nvm::kVpdAt + 0x200u) {
        const std::vector<uint16_t> vpd = VpdWords(content.serial);
        std::copy(vpd.begin(), vpd.end(), w.begin() + nvm::kVpdAt);
        w[nvm::kVpdPtr] = nvm::kVpdAt;
    }
    w[nvm::kChecksum] = NvmChecksum(layout, w);
    return w;
}

// Returns the value that brings the covered words to kChecksumSum modulo 0x10000. The rules differ
// in which pointers they follow and in how they treat sections that do not fit. The vector must
// hold at least the 0x0F words that are indexed directly.
uint16_t NvmChecksum(const NvmLayout& layout, const std::vector<uint16_t>& w) {
    uint16_t sum = 0;
    auto add = [&](uint32_t first, uint32_t count) {
        for (uint32_t i = first; i < first + count && i < w.size(); ++i)
            sum = static_cast<uint16_t>(sum + w[i]);
    };
    const uint32_t size = static_cast<uint32_t>(w.size());
    switch (layout.rule) {
        case ChecksumRule::kGeneric:
            // Covers words 0 to 0x3E.
            add(0, 0x3F);
            for (uint32_t i = 0x03; i <= 0x0E; ++i) {
                const uint16_t p = w[i];
                if (p == 0 || p == 0xFFFF || p >= size) continue;
                const uint16_t length = w[p];
                if (length == 0 || length == 0xFFFF) continue;
                // Adds the data words without the length word: a section at 0x0100 of length 4
                // adds 0x0101 to 0x0104. A section running past the end is summed as far as the
                // words go, whereas the other two rules leave out such a section entirely.
                add(uint32_t{p} + 1, length);
            }
            break;
        case ChecksumRule::kYimda:
            add(0, 0x3F);
            for (uint32_t i = 0x03; i <= 0x0E; ++i) {
                if (i == 0x04 || i == 0x05) continue;
                const uint16_t p = w[i];
                if (p == 0 || p == 0xFFFF || p >= size) continue;
                const uint16_t length = w[p];
                if (length == 0 || length == 0xFFFF || uint32_t{p} + length >= size) continue;
                add(uint32_t{p} + 1, length);
            }
            break;
        case ChecksumRule::kYorva:
            add(0, 0x3F);
            add(0x40, 2);
            for (uint32_t i = 0x02; i <= 0x0E; ++i) {
                if (i == 0x04 || i == 0x05) continue;
                const uint16_t p = w[i];
                if (p == 0 || p == 0xFFFF || p >= size) continue;
                // Sections 0x06 to 0x08 have fixed sizes here, counted from the pointer itself, so
                // their first word is summed too and its value does not set the range.
                // MakeNvmWords gives them 36, 8 and 8 words to match.
                if (i == 0x06) {
                    add(p, 36);
                } else if (i == 0x07 || i == 0x08) {
                    add(p, 8);
                } else {
                    const uint16_t length = w[p];
                    if (length == 0 || length == 0xFFFF || uint32_t{p} + length >= size) continue;
                    add(uint32_t{p} + 1, length);
                }
            }
            break;
    }
    return static_cast<uint16_t>(nvm::kChecksumSum - sum);
}

// Unwritten bytes stay 0xFF, as in erased flash. `bytes` must be at least twice layout.words,
// because the words are copied unconditionally; a flash module is written only if its whole slot
// fits.
std::vector<uint8_t> MakeNvmImage(const NvmLayout& layout, const NvmContent& content,
                                  uint64_t bytes) {
    const std::vector<uint16_t> words = MakeNvmWords(layout, content);
    std::vector<uint8_t> image(bytes, 0xFF);
    if (!layout.flash) {
        PutWords(&image, 0, words);
        return image;
    }
    PutWords(&image, 0, words);
    const FlashMap map = FlashModules(layout);
    const uint32_t moduleSize = 256 * K;
    uint32_t offset = 0;
    // The PHY module's place comes from the pointer word, so a model whose pointer is unset gets
    // none.
    if (DecodeFlashPointer(words[nvm::kPhyFirmwarePtr], &offset) && offset + moduleSize <= bytes) {
        const std::vector<uint8_t> phy = MakePhyFirmware(moduleSize, 0x0104);
        std::memcpy(image.data() + offset, phy.data(), phy.size());
    }
    const bool yorva = layout.rule == ChecksumRule::kYorva;
    if (map.firmware + moduleSize <= bytes) {
        if (yorva)
            YorvaFirmwareModule(&image, map.firmware, 64 * K, content.firmwareVersion);
        else
            YimdaFirmwareModule(&image, map.firmware, kYimdaFirmwareBytes, content.firmwareVersion);
    }
    if (map.optionRom + moduleSize <= bytes) OptionRom(&image, map.optionRom, 32 * K);
    if (yorva) {
        // Every module the firmware authenticates is signed over the free area's size.
        const uint32_t area = uint32_t{words[nvm::kFpaSizeYorva]} * 4 * K;
        // Signing comes after the modules are written. A later change to any byte of a signed area
        // other than the signature itself calls for signing it again.
        if (map.firmware + area <= bytes)
            SignModule(&image, map.firmware, area, nvm::kFirmwareModule, layout, content);
        if (DecodeFlashPointer(words[nvm::kPhyFirmwarePtr], &offset) && offset + area <= bytes)
            SignModule(&image, offset, area, nvm::kPhyModule, layout, content);
        if (map.optionRom + area <= bytes)
            SignModule(&image, map.optionRom, area, nvm::kOptionRomModule, layout, content);
    }
    return image;
}

}  // namespace sim::dev::tenx
