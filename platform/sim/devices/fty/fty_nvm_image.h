// The NVM of the 40 GbE model as the controller keeps it in its flash, and the maker of a
// real-looking image of it.
//
// Flash map (modular layout; offsets in bytes, every area a multiple of 4 KB):
//
//   0x000000  Shadow RAM bank 0 (2 x sr_words bytes; 64 KB for the default size code 6)
//   bank size Shadow RAM bank 1: a bank is valid when bits 7:6 of its control word (word 0)
//             are 01; the firmware loads the valid one (bank 0 when both are) and, when the last
//             update command of a Shadow RAM write arrives, dumps the Shadow RAM into the other
//             bank and then invalidates the old one.
//   FPA 25    flash area of the small modules (pointer word 0x46, size word 0x47 in 4 KB units):
//             modules 1 and 2 (Zorva), 3, 5, 6, 10 (Kelvane), 11, 0x2000 bytes each
//   FPA 26    (words 0x44/0x45): modules 9 (boards that carry it) and 12, 0x20000 bytes each
//   FPA 27    (words 0x42/0x43): 64 KB, erased
//   FPA 24    (words 0x40/0x41): modules 7, 8 (Kelvane) and 15 (the EMP firmware), 0x122000
//             bytes each (0x138000 on Kelvane)
//
// A module pointer word with bit 15 set counts 4 KB sectors, otherwise words; 0x7FFF and 0xFFFF
// mean no module. Modules 1, 2, 7, 8, 13 and 15 carry a 660-byte signed-module header (at the end
// of the module, at its start for module 15): module size at +24, security revision at +40,
// module id at +60, a 260-byte key field at +128, the signature at +388 (ModuleSignature) and
// the device id at +644. Module 15 also
// holds the firmware version (minor << 16 | major) at byte 968. Module bodies are a
// deterministic pattern of the module number.
//
// Word 0x3B points to the global reset's auto-load module (at word 0x60): its length word, then
// structures of a 32-bit header (type in bits 0-3, register address above) and their data. The
// maker's module has a type-1 structure (one 32-bit value) and a type-2 structure (a control word
// of count << 5 | stride index << 3, then count 32-bit values for registers 4 bytes apart); the
// model loads them into its registers at each global reset.
//
// Shadow RAM words (besides the pointer words): 0x08 option-ROM access section (a length word;
// PF n's flash firmware access word at +4 + 2n, bit 3 set denies the boot agent the option ROM
// in the flash), 0x07 device section (pointer pairs at +0x07
// PCIe serial address, +0x09 board serial, +0x0B/+0x0D port addresses, +0x15 the PF port table,
// +0x1B/+0x1D two device data areas, +0x2F.. the 40 Gb MAC fields), 0x15/0x16 PBA flag and
// block, 0x17 OEM block (the iSCSI boot configuration: signature 0x5369 and its length in bytes;
// the option-ROM version at +0x83/+0x84), 0x18 NVM version, 0x28 SAN address section, 0x29
// NVM map version, 0x2B structure version, 0x2D/0x2E eTrack id, 0x2F VPD area and 0x3E PCIe
// alternate auto-load area (512 words each, left out of the checksum), 0x3F the checksum
// (0xBABA minus the sum of every other word), 0x48 LAN and manageability address section,
// 0x49 feature configuration (a length word, then identifier and value word pairs), 0x4E
// immediate fields (none); the LAN section holds the OEM technology field at +4 and, through
// the relative offset at +5, the PF allocation (a count, then the words); words 0x7E2..0x7E5
// are ANVM configuration words that the metadata module (12) lists; the relative offsets
// at +0x18 and +0x17 lead to the LAN and manageability address sections. Every section starts
// with its length word. MAC addresses: LAN of PF i = base + i, SAN = base + 0x10 + i,
// manageability = base + 0x20, port n = base + 0x30 + n, PCIe serial = base + 0x40.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim::dev::fty {

// What an image is made of.
struct NvmImageSettings {
    bool kelvane = false;
    uint16_t deviceId = 0;
    uint32_t srSizeCode = 6;         // sr_words = 512 << code
    uint64_t flashBytes = 8u << 20;  // the part's size
    std::array<uint8_t, 6> mac{0x02, 0x7A, 0x5C, 0x40, 0x00, 0x00};
    uint16_t nvmVersion = 0x0453;
    uint32_t etrackId = 0x80001A2Bu;
    uint32_t oemVersion = 0x01020300u;
    uint16_t fwMajor = 4;
    uint16_t fwMinor = 53;
    uint32_t securityRevision = 1;
    uint16_t mapVersion = 0x2011;
    uint16_t structureVersion = 0x2001;
    bool module9 = false;            // the board carries flash module 9
    uint32_t contentSeed = 0;        // varies the module bodies (a newer image's code)
    std::string pba = "Z40G15-010";  // an even number of characters, at most 64
    uint8_t pfCount = 4;
    uint8_t ports = 4;
    int bank = 0;  // the valid bank (0 or 1)
    // The feature configuration (identifier, value) behind word 0x49, at most 11 records.
    std::vector<std::pair<uint16_t, uint16_t>> features{
        {0x0010, 0x0001}, {0x0020, 0x0003}, {0x0030, 0x0000}, {0x0040, 0x00FF}};
    // The OEM technology field and the PF allocation behind word 0x48.
    uint16_t oemTechnology = 0x0001;
    std::array<uint16_t, 4> pfAllocation{0x0111, 0x0222, 0x0333, 0x0444};
};

// The structure version of the Kelvane boards' layout: modules 8 and 10 in place of 1 and 2,
// three large modules, and board areas behind device-section pairs +0x01, +0x25 and +0x33 to
// +0x3B in place of the 40 Gb MAC fields.
constexpr uint16_t kKelvaneStructureVersion = 0x1001;

// A structure version of 0x4000 or more gives the flat layout: Shadow RAM banks, then module 7
// (0xAF000 bytes, pointer word 0x44, size word 0x45) and module 13 (0x200000 bytes, words
// 0x42/0x43), nothing else.
constexpr uint16_t kFlatStructureVersion = 0x4000;

// Shadow RAM word numbers and sizes.
constexpr uint16_t kSrControl = 0x00;
constexpr uint16_t kSrDeviceSection = 0x07;
constexpr uint16_t kSrOptionRomAccess = 0x08;
constexpr uint16_t kSrPbaFlags = 0x15;
constexpr uint16_t kSrPbaBlock = 0x16;
constexpr uint16_t kSrOemSection = 0x17;
constexpr uint16_t kSrNvmVersion = 0x18;
constexpr uint16_t kSrSanSection = 0x28;
constexpr uint16_t kSrMapVersion = 0x29;
constexpr uint16_t kSrStructureVersion = 0x2B;
constexpr uint16_t kSrEtrackLow = 0x2D;
constexpr uint16_t kSrEtrackHigh = 0x2E;
constexpr uint16_t kSrVpd = 0x2F;
constexpr uint16_t kSrPcieAlt = 0x3E;
constexpr uint16_t kSrGlobalResetAutoLoad = 0x3B;
constexpr uint16_t kSrCoreResetAutoLoad = 0x3C;
constexpr uint16_t kSrChecksum = 0x3F;
constexpr uint16_t kSrLanSection = 0x48;
constexpr uint16_t kSrImmediateFields = 0x4E;
constexpr uint16_t kSrFpa24 = 0x40;
constexpr uint16_t kSrFpa27 = 0x42;
constexpr uint16_t kSrFpa26 = 0x44;
constexpr uint16_t kSrFpa25 = 0x46;
constexpr uint16_t kChecksumBase = 0xBABA;
constexpr uint16_t kControlValid = 0x0045;  // bits 7:6 = 01
constexpr uint32_t kExcludedWords = 512;
constexpr uint32_t kSectorBytes = 4096;
constexpr uint32_t kHeaderBytes = 660;
constexpr uint16_t kNoModule = 0x7FFF;
// The maker's global-reset auto-load module: its word, the register of its type-1 structure and
// the first of the kAutoLoadBlock registers its type-2 structure loads.
constexpr uint16_t kAutoLoadModule = 0x0060;
constexpr uint32_t kAutoLoadRegister = 0x0009C200;
constexpr uint32_t kAutoLoadBlockRegister = 0x0009C400;
constexpr uint32_t kAutoLoadBlock = 32;

// The FPA pointer words and whether a word is one.
constexpr uint16_t kFpaWords[] = {kSrFpa24, kSrFpa25, kSrFpa26, kSrFpa27};
bool IsFpaWord(uint16_t word);

// Where a module pointer word places its module (bytes); false for "no module".
bool PointerOffset(uint16_t pointer, uint64_t* offset);

// A bank is valid when bits 7:6 of its control word are 01.
inline bool BankValid(uint16_t control) {
    return (control & 0xC0) == 0x40;
}

// The signature of a signed module of `size` bytes at `module` whose header lies at its start
// (module 15) or its end: the CRC-32 of its key field and of every byte outside the header, so
// that a module changed after signing, or signed with another key, no longer matches.
constexpr uint32_t kModuleSizeOffset = 24;
constexpr uint32_t kSecurityRevisionOffset = 40;
constexpr uint32_t kKeyOffset = 128;
constexpr uint32_t kKeyBytes = 260;
constexpr uint32_t kSignatureOffset = 388;
constexpr uint32_t kDeviceIdOffset = 644;
inline uint32_t Le32At(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
}
uint32_t ModuleSignature(const uint8_t* module, uint64_t size, bool headerAtStart);
// The bank at `bank` (sr_words words) is whole: its checksum word holds.
bool BankChecksumHolds(const uint8_t* bank, uint32_t words);

// The checksum word that makes the Shadow RAM's words (without the checksum word itself and
// the two 512-word areas named by words 0x2F and 0x3E) sum to 0xBABA with it.
uint16_t ShadowRamChecksum(const std::vector<uint16_t>& words);

// The whole flash image (nvm.flashBytes bytes). False with a message when it does not fit.
bool MakeNvmImage(const NvmImageSettings& nvm, std::vector<uint8_t>* image, std::string* error);

// The MAC address base + n.
std::array<uint8_t, 6> MacPlus(const std::array<uint8_t, 6>& base, uint32_t n);

}  // namespace sim::dev::fty
