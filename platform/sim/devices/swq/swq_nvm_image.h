// The switch host's NVM as its flash holds it, made for the model's memories and the update
// package (simctl image swq-host flash FILE):
//
//   0x000000  base configuration module (4 KiB): byte 0 0x5A; bytes 1-3 the active bank's offset
//             (24-bit big-endian); bytes 4-7 the NVM version (byte 6 major, byte 7 minor, bits 3-0
//             of byte 5 the patch); byte 11 bank select (bit 0 set: bank B); then size byte and
//             pointer of module 18 (12, 13-15), 19 (16, 17-19), bank A (20, 21-23) and bank B
//             (24, 25-27); nine 3-byte pointers of the VPD areas, relative to the active bank
//             (at 0x1D, 0x21, ... 0x3D; 0xFFFFFF: no such area); the ETrack id at 0x54
//             (little-endian); the structure version at 0x58 (32-bit big-endian); at 126 the
//             checksum of bytes 0-125 and of the whole active bank
//   0x001000  module 18, the serial numbers (4 KiB): at 8 + 8p the MAC record of PEP p (p < 9:
//             bytes 4-6 MAC bytes 0-2, bytes 1-3 MAC bytes 3-5, byte 0 0x01, byte 7 p), at 80
//             the board's serial text, at 92 four further records; its checksum at 4094
//   0x002000  module 19, the platform configuration (4 KiB): byte 1 its version, its checksum
//             at 4, then its settings
//   0x010000  bank A (256 KiB) and at 0x050000 bank B: a boot image (header, firmware bytes of
//             the content seed, erased tail) whose VPD areas sit at 0x800 + 0x200k: an 8-byte
//             header and a PCI VPD (identifier, PN, SN, EC, checksum, end tag), kept in 32-bit
//             big-endian groups
//
// Module checksums are the 16-bit byte sum of what they cover minus 0x4546 (the banks' sums
// enter the base module's).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sim::dev::swq::nvm {

constexpr uint32_t kFlashBytes = 0x100000;
constexpr uint32_t kBaseOffset = 0x000000;
constexpr uint32_t kSerialsOffset = 0x001000;
constexpr uint32_t kPlatformOffset = 0x002000;
constexpr uint32_t kBankAOffset = 0x010000;
constexpr uint32_t kBankBOffset = 0x050000;
constexpr uint32_t kModuleBytes = 0x1000;
constexpr uint32_t kBankBytes = 0x40000;
constexpr uint32_t kVpdAreas = 9;
constexpr uint32_t kVpdPointers = 0x1D;  // first of the nine 3-byte pointers
constexpr uint32_t kVpdPointerStride = 4;
constexpr uint32_t kVpdAreaStart = 0x800;  // bank offset of area 0's header
constexpr uint32_t kVpdAreaStride = 0x200;
constexpr uint32_t kVpdAreaBytes = 455;  // header and VPD, what an update keeps
constexpr uint32_t kVpdHeader = 8;
constexpr uint32_t kETrack = 0x54;
constexpr uint32_t kStructure = 0x58;
constexpr uint32_t kMacRecords = 8;  // module-18 offset of PEP 0's record
constexpr uint32_t kPeps = 9;
constexpr uint32_t kBoardSerial = 80;
constexpr uint32_t kFurtherRecords = 92;
constexpr uint32_t kFurtherRecordsBytes = 32;

struct Contents {
    uint32_t eTrack = 0x80001A00;
    uint8_t major = 0x01, minor = 0x10, patch = 0;  // the NVM version text "01.10.0"
    uint32_t structure = 2;
    uint8_t mac[6] = {0x02, 0x7A, 0x5C, 0x60, 0x00, 0x00};  // PEP 0's; PEP p adds p
    uint32_t contentSeed = 1;
    uint8_t platformVersion = 3;
    uint32_t vpdAreas = kVpdAreas;      // areas 0 .. n-1 exist, the others' pointers are erased
    std::string serial = "SWH0600000";  // area k's SN ends in k
    std::string boardSerial = "K60SW000001";
    bool bankB = false;  // the active bank
    uint32_t size = kFlashBytes;
};

// What the image holds, from a function's params ("etrack", "nvm_version" "MM.mm.p",
// "structure_version", "mac", "content_seed", "platform_version", "vpd_areas", "serial",
// "board_serial", "active_bank" "A" or "B"); false with a message for a value it cannot take.
bool ContentsFromParams(const nlohmann::json& params, Contents* contents, std::string* error);
std::vector<uint8_t> MakeImage(const Contents& contents);

// Checksum arithmetic of the layout, for the tests that change an image.
uint16_t ByteSum(const uint8_t* bytes, uint32_t count);
// Brings every stored checksum of an image (base module with its active bank, 18, 19) up to date.
void FixChecksums(std::vector<uint8_t>* image);
// The active bank's offset, the VPD offset of area k (0 when its pointer is erased) and PEP p's
// MAC address, as the image holds them.
uint32_t ActiveBankOffset(const std::vector<uint8_t>& image);
uint32_t VpdAreaOffset(const std::vector<uint8_t>& image, uint32_t area);
std::string MacOf(const std::vector<uint8_t>& image, uint32_t pep);  // "027A5C600000"

}  // namespace sim::dev::swq::nvm
