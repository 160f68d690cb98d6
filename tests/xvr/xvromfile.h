// Test helper: option-ROM images built field by field, as a boot-image build writes them: the
// header with its signature and carried-image directory, the PCIR structure at 0x40, the UNDI
// structure and PXE version bytes of PXE images, the checksum of legacy images.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "xvr/xvroprom.h"

namespace xvrtest {

constexpr uint16_t kRomDevice = 0x7E57;
constexpr uint32_t kPcirAt = 0x40;
constexpr uint32_t kUndiAt = 0x60;
constexpr uint32_t kPxeVersionAt = 0x70;

struct RomImage {
    uint32_t blocks = 1;    // PCIR image length in 512-byte units
    uint8_t init = 0;       // byte 2; 0: the same as blocks
    std::string signature;  // at offset 8
    bool efi = false;
    uint16_t machine = 0x8664;
    uint8_t codeType = 0;
    uint16_t vendor = 0x7A5C;
    uint16_t device = kRomDevice;
    uint16_t revision = 0;
    bool last = false;
    bool undi = false;
    uint8_t pxeVersion[3] = {0, 0, 0};
    std::map<uint32_t, uint32_t> directory;  // header offset -> 32-bit value
    uint8_t fill = 0;                        // the bytes behind the structures
};

inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

inline uint32_t Get32(const uint8_t* at) {
    return uint32_t(at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24);
}

inline uint8_t Sum8(const uint8_t* data, size_t n) {
    uint8_t s = 0;
    for (size_t i = 0; i < n; ++i) s = uint8_t(s + data[i]);
    return s;
}

// The checksum byte of a legacy image over its initialization size.
inline void FixRomChecksum(std::vector<uint8_t>& b, size_t at = 0) {
    const size_t covered = size_t(b[at + 2]) * 512;
    b[at + 7] = 0;
    b[at + 7] = uint8_t(-Sum8(b.data() + at, covered));
}

inline std::vector<uint8_t> Rom(const RomImage& r) {
    std::vector<uint8_t> b(size_t(r.blocks) * 512, r.fill);
    std::fill(b.begin(), b.begin() + std::min<size_t>(b.size(), 0x80), 0);
    b[0] = 0x55;
    b[1] = 0xAA;
    b[2] = r.init != 0 ? r.init : uint8_t(r.blocks);
    if (r.efi) {
        Put32(b, 4, XVR_OROM_EFI_SIGNATURE);
        Put16(b, 0x0A, r.machine);
    }
    std::memcpy(b.data() + 8, r.signature.data(), r.signature.size());
    for (const auto& [at, value] : r.directory) Put32(b, at, value);
    if (r.undi) {
        Put16(b, 0x16, uint16_t(kUndiAt));
        std::memcpy(b.data() + kUndiAt, "UNDI", 4);
        Put16(b, 0x1E, uint16_t(kPxeVersionAt));
        std::memcpy(b.data() + kPxeVersionAt, r.pxeVersion, 3);
    }
    Put16(b, 0x18, uint16_t(kPcirAt));
    std::memcpy(b.data() + kPcirAt, "PCIR", 4);
    Put16(b, kPcirAt + 4, r.vendor);
    Put16(b, kPcirAt + 6, r.device);
    Put16(b, kPcirAt + 0x0A, 0x18);
    Put16(b, kPcirAt + 0x10, uint16_t(r.blocks));
    Put16(b, kPcirAt + 0x12, r.revision);
    b[kPcirAt + 0x14] = r.codeType;
    b[kPcirAt + 0x15] = r.last ? 0x80 : 0;
    if (!r.efi && r.codeType != 1) FixRomChecksum(b);
    return b;
}

inline std::vector<uint8_t> Chain(std::initializer_list<std::vector<uint8_t>> images) {
    std::vector<uint8_t> all;
    for (const auto& i : images) all.insert(all.end(), i.begin(), i.end());
    return all;
}

// A 74-byte "$CIV" record with its checksum.
inline std::vector<uint8_t> Civd(uint32_t version, const std::string& name = "Boot agent") {
    std::vector<uint8_t> r(XVR_CIVD_RECORD_SIZE, 0);
    std::memcpy(r.data(), "$CIV", 4);
    Put32(r, 5, version);
    r[9] = uint8_t(name.size());
    for (size_t i = 0; i < name.size(); ++i) r[10 + 2 * i] = uint8_t(name[i]);
    r[4] = uint8_t(-Sum8(r.data(), r.size()));
    return r;
}

}  // namespace xvrtest
