// The NVM a 10 GbE controller leaves the factory with, as the model's image maker writes it:
// the EEPROM of the tarka and tarke models, and the flash of the Shadow RAM models (Yimda and
// the Yorva family) with the Shadow RAM in bank 0 and the firmware, PHY firmware and option-ROM
// modules at the places its pointer words name.
//
// Shadow RAM / EEPROM words (all models):
//   0x00       control word; its low byte is 0x40 (bank signature: bits 7-6 = 01)
//   0x02-0x0E  pointer words; each names a section whose first word is its length, except
//              0x04/0x05 on the Shadow RAM models (flash pointers of the PHY firmware and the
//              option ROM, bit 15: in 4 KiB units) and 0x06-0x08, whose sections also hold the
//              36 and 8 words the Yorva checksum takes as fixed
//   0x06       the PCIe section (its word 5 with the LAN-function swap bits 10 and 3 clear)
//   0x09/0x0A  the two LAN cores' sections: words 1-3 the port's MAC address (byte 2i in the
//              low byte of word i)
//   0x0F       firmware pointer (Yimda, flash), or a block whose word 4 points to the firmware
//              version block (word 7 the version)
//   0x15/0x16  part number 0xFAFA and the pointer to its string block
//   0x17       iSCSI boot configuration block: signature "iS", word 1 its length in bytes,
//              words 0x83/0x84 the option ROM's version
//   0x18/0x19  NVM version words; 0x29/0x2A further version words
//   0x20       VLAN configuration block: signature "VL", its length in bytes in word 1's high
//              byte
//   0x26-0x28, 0x2B, 0x37 blocks: the thermal sensors (tarke), the alternative SAN and the SAN
//              MAC blocks, the optical-module list, a six-word block
//   0x2C       device capabilities; 0x2D/0x2E the eTrack id
//   0x2F       VPD pointer (0x0600, on NVMs of at least 0x800 words): the identifier string,
//              a read-only area (part number, change level, serial number, checksum) and the
//              end tag, little-endian in words
//   0x30       a boot setup word (0x0011 unless the image is made with another)
//   0x3A       firmware pointer (Yorva family); 0x3E free provisioning area (Yimda)
//   0x3F       checksum: the model's rule makes the sum 0xBABA
//   0x40/0x41  free provisioning area pointer and its size in 4 KiB units (Yorva family)
// Words that no structure uses are 0xFFFF. An EEPROM of fewer than 1024 words holds only the
// header, the LAN cores at 0x50 and 0x60 and the part number as a number.
//
// On the flash models word 0 bits 8-10 give the flash size (64 KiB << n), and the sections
// that carry a CRC-8 of their own are consistent: on Yimda the first words of the firmware
// module (where word 0x0F points, read as section pointers) are 0; on the Yorva family the
// block of word 0x0F is the table of CRC sections (its word 4 names the one at 0x3AC).
//
// Flash modules. Yimda's firmware module starts with a header whose word 4 is a length L of
// the words that follow it, then the version words (date, day, revision). The Yorva family's
// modules carry the firmware's descriptor, at the start of the firmware module and in the last
// 0x294 bytes of every other module: the module size, a security revision, the module id, the
// signing key, the device id and a signature (CRC-32 of the whole module area of the free
// area's size, the signature itself taken as 0); the firmware version sits at 0x290 of the
// firmware module.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::dev::tenx {

enum class ChecksumRule { kGeneric, kYimda, kYorva };

struct NvmLayout {
    uint32_t macType;
    ChecksumRule rule;
    uint32_t words;           // EEPROM or Shadow RAM words
    bool flash;               // a Shadow RAM model: flash modules beside the banks
    uint32_t bankBytes;       // Shadow RAM bank size (flash models)
    uint32_t flashBytes = 0;  // the flash models' part size (0: not known)
};

// Offsets of the structures above.
namespace nvm {
constexpr uint16_t kControl = 0x00;
constexpr uint16_t kLanCore0 = 0x09;
constexpr uint16_t kLanCore1 = 0x0A;
constexpr uint16_t kPbaWord0 = 0x15;
constexpr uint16_t kPbaWord1 = 0x16;
constexpr uint16_t kVersion = 0x18;
constexpr uint16_t kVersion2 = 0x19;
constexpr uint16_t kDeviceCaps = 0x2C;
constexpr uint16_t kEtrackLow = 0x2D;
constexpr uint16_t kEtrackHigh = 0x2E;
constexpr uint16_t kChecksum = 0x3F;
constexpr uint16_t kChecksumSum = 0xBABA;
constexpr uint16_t kIscsiSignature = 0x5369;  // "iS"
constexpr uint16_t kVlanSignature = 0x4C56;   // "VL"
constexpr uint16_t kModuleList = 0x2B;
constexpr uint16_t kThermal = 0x26;
constexpr uint16_t kPhyFirmwarePtr = 0x04;
constexpr uint16_t kOromPtr = 0x05;
constexpr uint16_t kFirmwarePtrYimda = 0x0F;
constexpr uint16_t kFreeAreaPtrYimda = 0x3E;
constexpr uint16_t kFirmwarePtrYorva = 0x3A;
constexpr uint16_t kFreeAreaPtrYorva = 0x40;
constexpr uint16_t kFpaSizeYorva = 0x41;
constexpr const char* kPartNumber = "K98127-005";
constexpr uint16_t kVpdPtr = 0x2F;
constexpr uint16_t kVpdAt = 0x0600;
constexpr uint16_t kSetupWord = 0x30;
constexpr uint16_t kDefaultSetupWord = 0x0011;
constexpr const char* kDefaultSerial = "ZX00000001";
constexpr uint16_t kDefaultVersion = 0x2134;
constexpr uint16_t kDefaultVersion2 = 0x1007;
constexpr uint32_t kDefaultEtrack = 0x80001A2B;
constexpr uint16_t kDefaultDeviceCaps = 0x0080;
constexpr uint16_t kFirmwareVersion = 0x0103;  // at firmware module + 0x290
constexpr uint16_t kFirmwareDate = 0x1503;     // Yimda's version words: date, day
constexpr uint16_t kFirmwareDay = 0x0014;
constexpr uint16_t kCrcSection = 0x03AC;  // Yorva: the trailing-CRC section of the table

// The firmware's module descriptor (Yorva family).
constexpr uint32_t kDescriptorSize = 0x294;
constexpr uint32_t kDescriptorModuleSize = 0x18;
constexpr uint32_t kDescriptorSecurityRevision = 0x28;
constexpr uint32_t kDescriptorModuleId = 0x3C;
constexpr uint32_t kDescriptorKey = 0x80;
constexpr uint32_t kDescriptorKeySize = 260;
constexpr uint32_t kDescriptorDeviceId = 0x284;
constexpr uint32_t kDescriptorSignature = 0x288;
// The firmware's own numbers of the modules it authenticates.
constexpr uint8_t kFirmwareModule = 1;
constexpr uint8_t kPhyModule = 5;
constexpr uint8_t kOptionRomModule = 0xFE;
constexpr uint32_t kDefaultSecurityRevision = 2;
}  // namespace nvm

// The module id a descriptor carries for a firmware module number.
constexpr uint32_t DescriptorModuleId(uint8_t firmwareModule) {
    return 0x4C410000u | firmwareModule;
}
// Where a module's descriptor starts.
constexpr uint32_t DescriptorOffset(uint8_t firmwareModule, uint32_t moduleSize) {
    return firmwareModule == nvm::kFirmwareModule ? 0 : moduleSize - nvm::kDescriptorSize;
}
// The signing key of a MAC type's modules.
std::array<uint8_t, nvm::kDescriptorKeySize> ModuleKey(uint32_t macType);
// The signature of a module area: CRC-32 with the signature field taken as 0.
uint32_t ModuleSignature(const uint8_t* module, uint32_t size, uint32_t descriptor);
uint32_t Le32(const uint8_t* p);
// The CRC-8 (polynomial 0x07) of the sections, low byte of each word first.
uint8_t SectionCrc8(const uint16_t* words, uint32_t count);

// The factory contents of an NVM.
struct NvmContent {
    std::array<uint8_t, 6> mac{};  // port 0; port 1 has the next address
    uint32_t etrack = nvm::kDefaultEtrack;
    uint16_t version = nvm::kDefaultVersion;
    uint16_t deviceCaps = nvm::kDefaultDeviceCaps;
    uint16_t deviceId = 0;  // written into the module descriptors
    uint16_t firmwareVersion = nvm::kFirmwareVersion;
    uint32_t securityRevision = nvm::kDefaultSecurityRevision;
    uint16_t setupWord = nvm::kDefaultSetupWord;
    std::string serial = nvm::kDefaultSerial;  // the VPD's serial number
};

// The EEPROM or Shadow RAM words of a layout, checksum included.
std::vector<uint16_t> MakeNvmWords(const NvmLayout& layout, const NvmContent& content);
// The checksum word that the layout's rule gives `words` (word 0x3F itself is not summed).
uint16_t NvmChecksum(const NvmLayout& layout, const std::vector<uint16_t>& words);
// A whole NVM: for an EEPROM the words little-endian; for a flash of `bytes` bytes bank 0 with
// the words, bank 1 erased and the modules at their pointers.
std::vector<uint8_t> MakeNvmImage(const NvmLayout& layout, const NvmContent& content,
                                  uint64_t bytes);

// A flash pointer word (bit 15 set: 4 KiB units; else a byte offset); false for an empty one.
bool DecodeFlashPointer(uint16_t word, uint32_t* offset);

// Yimda's firmware module is kYimdaFirmwareBytes long: "TXFW" at byte 32 and, in its last four
// bytes, the CRC-32 of the bytes before them. Whether the module at the firmware pointer of
// these Shadow RAM words is such a module, as the firmware checks it before it runs it.
constexpr uint32_t kYimdaFirmwareBytes = 0x10000;
bool YimdaFirmwareIntact(const uint8_t* flash, uint64_t flashBytes,
                         const std::vector<uint16_t>& shadow);

}  // namespace sim::dev::tenx
