// The adapter's own data across a whole update, for every MAC type of the device-configuration
// table: a test NVM is made for the adapter and for the package from the type's own preserve
// and exclude arrays (every pointer, section, module, block and VPD they name is there, the
// adapter's laid out elsewhere than the package's), the update runs through the export as a user
// runs it, and afterwards every preserved word, block and VPD field holds the adapter's value
// from before, every excluded word the adapter keeps holds it still, every other word is the
// package's, and the checksum and the section CRCs are valid.
//
// The family of the test adapter gets the operations a family of each kind has (an EEPROM image
// write that keeps what the hardware keeps and sets the checksum, flash modules, a Shadow RAM
// loaded from the flash, the port addresses of a 40 GbE adapter) from the slot filler below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxprivate.h"
#include "pax/src/paxverify.h"
#include "platform/sim/devices/test_adapter.h"
#include "rsl/rsl_preserve.h"
#include "tests/rsl/rsl_passes.h"
#include "vpd/vpd.h"

namespace {

using namespace rsltest;
namespace ta = sim::dev::ta;

// ---- What the family of each kind provides -----------------------------------------------------

struct RoadFamily {
    std::vector<paxtest::NvmModule> modules;          // none: the test family's own
    std::vector<std::pair<uint32_t, uint16_t>> kept;  // EEPROM bits a write leaves as they are
    bool checksum = false;                            // word 0x3F makes words 0..0x3F sum to 0xBABA
    bool shadowRam = false;  // the EEPROM is the Shadow RAM, loaded from flash module 0
    bool addresses = false;  // 40 GbE port (kind 3) and function (kind 4) addresses
    uint8_t ports[4][6] = {};
    uint8_t functions[16][6] = {};
    PaxStatus featureConfig = PAX_FEATURE_NOT_ENABLED_IN_HW;
};
RoadFamily g_family;

const paxtest::NvmModule* Module(uint32_t number) {
    for (const auto& m : g_family.modules)
        if (m.number == number) return &m;
    return nullptr;
}

bool IsModuleSupported(PaxAdapterHandle, uint32_t module) {
    return Module(module) != nullptr;
}

PaxStatus GetModuleSize(PaxAdapterHandle, uint32_t module, uint32_t* size) {
    const paxtest::NvmModule* m = Module(module);
    if (m == nullptr) return PAX_WRONG_MODULE_FOR_DEVICE;
    *size = m->size;
    return PAX_SUCCESS;
}

PaxStatus GetModuleFromImage(PaxAdapterHandle, uint32_t module, const void* image, uint32_t size,
                             const void** data, uint32_t* moduleSize) {
    const paxtest::NvmModule* m = Module(module);
    if (m == nullptr) return PAX_WRONG_MODULE_FOR_DEVICE;
    if (m->offset + m->size > size) return PAX_FLASH_IMAGE_BAD;
    *data = static_cast<const uint8_t*>(image) + m->offset;
    *moduleSize = m->size;
    return PAX_SUCCESS;
}

// Flash bytes, four at a time where they can be.
PaxStatus ReadFlash(PaxAdapterHandle handle, uint32_t offset, uint8_t* bytes, uint32_t size) {
    for (uint32_t i = 0; i < size;) {
        PaxStatus status;
        if ((offset + i) % 4 == 0 && size - i >= 4) {
            uint32_t v = 0;
            status = PaxReadFlash32(handle, offset + i, &v);
            for (int k = 0; k < 4; ++k) bytes[i + k] = static_cast<uint8_t>(v >> (8 * k));
            i += 4;
        } else {
            status = PaxReadFlash8(handle, offset + i, &bytes[i]);
            ++i;
        }
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

PaxStatus ReadModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset, void* buffer,
                     uint32_t size) {
    const paxtest::NvmModule* m = Module(module);
    if (m == nullptr) return PAX_WRONG_MODULE_FOR_DEVICE;
    if (offset + size > m->size) return PAX_INVALID_PARAMETER;
    return ReadFlash(handle, m->offset + offset, static_cast<uint8_t*>(buffer), size);
}

// One EEPROM word written through the word registers, polled at the pace of the part's write.
PaxStatus WriteWord(PaxAdapterHandle handle, uint32_t word, uint16_t value) {
    constexpr uint32_t kWrite = 1u << 16, kError = 1u << 30, kBusy = 1u << 31;
    PaxWriteMacRegister32(handle, ta::kEeData, value);
    PaxWriteMacRegister32(handle, ta::kEeCtl, word | kWrite | kBusy);
    for (int poll = 0; poll < 200; ++poll) {
        uint32_t control = 0;
        PaxReadMacRegister32(handle, ta::kEeCtl, &control);
        if ((control & kBusy) == 0)
            return (control & kError) != 0 ? PAX_EEPROM_WRITE_FAILURE : PAX_SUCCESS;
        PaxSleepMicroseconds(500);
    }
    return PAX_TIMEOUT_ERROR;
}

uint16_t ChecksumOf(const std::vector<uint16_t>& words) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < ta::kEepromChecksumWord; ++i)
        sum = static_cast<uint16_t>(sum + words[i]);
    return static_cast<uint16_t>(ta::kEepromChecksumSum - sum);
}

// The EEPROM takes the words, but for the bits the hardware keeps, with the checksum set.
PaxStatus WriteEepromWords(PaxAdapterHandle handle, std::vector<uint16_t> words) {
    std::vector<uint16_t> current(words.size());
    PaxStatus status =
        PaxReadEepromBuffer16(handle, 0, static_cast<uint32_t>(words.size()), current.data());
    if (status != PAX_SUCCESS) return status;
    for (const auto& [at, mask] : g_family.kept)
        if (at < words.size())
            words[at] = static_cast<uint16_t>((words[at] & ~mask) | (current[at] & mask));
    if (g_family.checksum) words[ta::kEepromChecksumWord] = ChecksumOf(words);
    for (uint32_t i = 0; i < words.size() && status == PAX_SUCCESS; ++i)
        if (words[i] != current[i]) status = WriteWord(handle, i, words[i]);
    return status;
}

PaxStatus WriteEepromImage(PaxAdapterHandle handle, const uint16_t* image, uint32_t words, uint8_t,
                           const uint16_t*) {
    uint32_t size = 0;
    PaxStatus status = PaxGetEepromSize(handle, &size);
    if (status != PAX_SUCCESS) return status;
    return WriteEepromWords(handle, std::vector<uint16_t>(image, image + std::min(words, size)));
}

PaxStatus ValidateEepromChecksum(PaxAdapterHandle handle) {
    std::vector<uint16_t> words(ta::kEepromChecksumWord + 1);
    PaxStatus status =
        PaxReadEepromBuffer16(handle, 0, static_cast<uint32_t>(words.size()), words.data());
    if (status != PAX_SUCCESS) return status;
    return words[ta::kEepromChecksumWord] == ChecksumOf(words) ? PAX_SUCCESS : PAX_EEPROM_IMAGE_BAD;
}

// The whole image into the flash; a Shadow RAM is then loaded from module 0.
PaxStatus WriteSharedFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size, uint32_t,
                                PaxProgressCallback progress) {
    PaxStatus status = PaxWriteFlashRegion(handle, image, size, 0, progress);
    if (status != PAX_SUCCESS || !g_family.shadowRam) return status;
    const paxtest::NvmModule* m = Module(0);
    const auto* bytes = static_cast<const uint8_t*>(image) + m->offset;
    std::vector<uint16_t> words(m->size / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return WriteEepromWords(handle, words);
}

// Module by module, as a family with a Shadow RAM does: the Shadow RAM module is verified through
// the Shadow RAM, every other byte against the flash.
PaxStatus VerifyNvm(PaxAdapterHandle handle, const void* image, uint32_t size, uint32_t* reason,
                    uint32_t* offset, PaxProgressCallback) {
    const paxtest::NvmModule* shadow = Module(0);
    const auto* bytes = static_cast<const uint8_t*>(image);
    std::vector<uint8_t> flash(size);
    PaxStatus status = ReadFlash(handle, 0, flash.data(), size);
    if (status != PAX_SUCCESS) return status;
    for (uint32_t i = 0; i < size; ++i) {
        if (shadow != nullptr && i >= shadow->offset && i < shadow->offset + shadow->size) continue;
        if (flash[i] != bytes[i]) {
            if (reason != nullptr) *reason = PAX_VERIFY_REASON_FLASH_MISMATCH;
            if (offset != nullptr) *offset = i;
            return PAX_FLASH_IMAGE_BAD;
        }
    }
    return PAX_SUCCESS;
}

PaxStatus ReadAddress(PaxAdapterHandle, uint32_t kind, uint8_t* address, uint32_t index) {
    if (!g_family.addresses) return PAX_NOT_IMPLEMENTED;
    if (kind == 3 && index < 4)
        std::memcpy(address, g_family.ports[index], 6);
    else if (kind == 4 && index < 16)
        std::memcpy(address, g_family.functions[index], 6);
    else
        return PAX_INVALID_PARAMETER;
    return PAX_SUCCESS;
}

PaxStatus PreserveFeatureConfig(PaxAdapterHandle, uint16_t*, uint32_t) {
    return g_family.featureConfig;
}

void FillRoadSlots(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    PaxDispatchSlots& s = adapter->Slots;
    s.WriteEepromImage = WriteEepromImage;
    if (g_family.checksum) s.ValidateEepromChecksum = ValidateEepromChecksum;
    s.ReadMacAddressFromEepromByIndex = ReadAddress;
    adapter->PrivateTable->PreserveFeatureConfig = PreserveFeatureConfig;
    s.WriteSharedFlashImageEx = WriteSharedFlashImage;
    if (g_family.modules.empty()) return;
    s.IsFlashModuleSupported = IsModuleSupported;
    s.GetFlashModuleSize = GetModuleSize;
    s.GetModuleFromComboImage = GetModuleFromImage;
    s.ReadFlashModule = ReadModule;
    if (Module(0) != nullptr) s.VerifyNvm = VerifyNvm;
}

// ---- NVMs made from the arrays ------------------------------------------------------------------

// One side's NVM, bytes as the adapter keeps them (16-bit words little-endian).
struct Nvm {
    std::string bytes;
    uint16_t Word(uint32_t i) const {
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(2 * i)) |
                                     static_cast<uint8_t>(bytes.at(2 * i + 1)) << 8);
    }
    void SetWord(uint32_t i, uint16_t v) {
        bytes.at(2 * i) = static_cast<char>(v);
        bytes.at(2 * i + 1) = static_cast<char>(v >> 8);
    }
    uint8_t Byte(uint32_t i) const { return static_cast<uint8_t>(bytes.at(i)); }
    void SetByte(uint32_t i, uint8_t v) { bytes.at(i) = static_cast<char>(v); }
    std::vector<uint16_t> Words(uint32_t count) const {
        std::vector<uint16_t> w(count);
        for (uint32_t i = 0; i < count; ++i) w[i] = Word(i);
        return w;
    }
};

// Units (words, or bytes on the switch host) that the update takes from the adapter: image unit
// image + i gets (image AND NOT mask) OR (adapter unit device + i AND mask).
struct Carry {
    uint32_t image, device, count;
    uint16_t mask = 0xFFFF;
};

enum class Road { Eeprom, ShadowRam, Switch };

struct Case {
    const char* name;
    uint32_t macType;
    uint32_t structure;  // the NVM structure version (40 GbE, switch host), else 0
    Road road;
    uint32_t firstFree;  // the first word (byte) free for the NVM's sections and modules
    uint32_t shift;      // the adapter's sections lie this much further than the package's
};

constexpr uint32_t kEepromWords = 2048;         // a 25320: the EEPROM or the Shadow RAM
constexpr uint32_t kFtyImageBytes = 0x11000;    // bank 0 and the flash modules after it
constexpr uint32_t kFtySectorPointer = 0x8010;  // a sector pointer: word 0x8000, in flash
constexpr uint32_t kSwitchImageBytes = 0x2000;
constexpr uint32_t kSwitchVpdBase = 0x100;  // bytes 1-3 of a switch-host NVM
constexpr uint32_t kOld = 0x80000100, kNew = 0x80000200;

// The words of the 40 GbE family that every flash write keeps from the adapter.
constexpr uint32_t kFtyReadOnlyWords[] = {0x0, 0x1, 0x2, 0x6, 0xA, 0xD, 0x2F, 0x3A, 0x3E};

enum class Fn {
    None,
    Section,
    Module,
    DataLow,
    Oui,
    PortMacs,
    PhyCapability,
    PhyMapping,
    FeatureConfig,
    Anvm,
    Pba,
    Iscsi,
    Vpd,
    Vlan,
    AltMac,
    ETrack,
    SwitchVpd,
};

Fn FunctionOf(const RSL_PRESERVE_RECORD& r) {
    const std::pair<RSL_PRESERVE_FUNCTION, Fn> kFunctions[] = {
        {_RslPreserveSection, Fn::Section},
        {_RslPreserveModule2, Fn::Module},
        {_RslPreserveModule2DataLow, Fn::DataLow},
        {_RslPreserveModuleOuiBytes, Fn::Oui},
        {_RslPreservePortMacAddress, Fn::PortMacs},
        {_RslPreservePhyCapability, Fn::PhyCapability},
        {_RslPreservePhyMapping, Fn::PhyMapping},
        {_RslPreserveFeatureConfig, Fn::FeatureConfig},
        {_RslPreserveAnvmConfig, Fn::Anvm},
        {_RslPreservePba, Fn::Pba},
        {_RslPreserveIscsi, Fn::Iscsi},
        {_RslPreserveVPD, Fn::Vpd},
        {_RslPreserveVlanConf, Fn::Vlan},
        {_RslPreserveAltMacAddress, Fn::AltMac},
        {_RslPreserveETrackId, Fn::ETrack},
        {_RslSwqPreserveVpd, Fn::SwitchVpd},
    };
    for (const auto& [f, fn] : kFunctions)
        if (r.PreserveFunction == f) return fn;
    return Fn::None;
}

// The section lengths and block sizes the test NVMs use.
constexpr uint16_t kSectionLength = 3;
constexpr uint16_t kPhyCapabilityLength = 0xC;  // the exceptions reach word 0xB
constexpr uint16_t kModuleAttribute = 0x0041;   // 2 units of 4 words
constexpr uint16_t kDataLowAttribute = 0x0040;  // 2 units of 2 words
constexpr uint16_t kGlobalSectionLength = 0xC2;
constexpr uint16_t kIscsiBytes[2] = {0x20, 0x10};  // package, adapter
constexpr uint16_t kVlanBytes[2] = {0x10, 0x0C};

// A VPD of the test adapter or the package, as the VPD library writes it.
std::vector<uint16_t> Vpd(const std::string& serial, uint32_t words) {
    VPDImage vpd;
    EXPECT_EQ(CreateEmptyVPDImage(static_cast<uint16_t>(std::min<uint32_t>(2 * words, 1024)), &vpd),
              0);
    auto set = [&](uint32_t kind, const char* key, const std::string& value, bool create) {
        VPDField f = {};
        f.Kind = kind;
        f.Keyword[0] = key[0];
        f.Keyword[1] = key[1];
        f.Length = static_cast<uint16_t>(value.size());
        std::memcpy(f.Data, value.data(), value.size());
        EXPECT_EQ(create ? CreateVPDField(&vpd, &f) : ModifyVPDField(&vpd, &f), 0) << key;
    };
    set(VPD_FIELD_STRING, "  ", "Romsmith test adapter", false);
    set(VPD_FIELD_READ_KEY, "PN", "PN-" + serial, true);
    set(VPD_FIELD_READ_KEY, "SN", serial, true);
    set(VPD_FIELD_WRITE_KEY, "V1", "v1-" + serial, true);
    std::vector<uint16_t> out(words);
    uint32_t count = words;
    EXPECT_EQ(SaveVPDToArray(&vpd, out.data(), &count), 0);
    out.resize(count);
    return out;
}

// Builds the adapter's and the package's NVM of one case from the row's arrays, and what the
// update must make of them.
class Builder {
  public:
    explicit Builder(const Case& c) : case_(c) {}

    void Build() {
        const RSL_DEVICE_CONFIG* row = RowOf(case_.macType, case_.structure);
        ASSERT_NE(row, nullptr);
        const bool byteNvm = case_.road == Road::Switch;
        const uint32_t size = byteNvm                         ? kSwitchImageBytes
                              : case_.road == Road::ShadowRam ? kFtyImageBytes
                                                              : 2 * kEepromWords;
        for (int s = 0; s < 2; ++s) {
            Side& side = sides_[s];
            side.nvm.bytes.assign(size, '\0');
            side.next = case_.firstFree + (s == kDevice ? case_.shift : 0);
            // Every unit that nothing below sets: a value of its own on each side.
            for (uint32_t i = 0; 2 * i + 1 < size; ++i)
                side.nvm.SetWord(i, static_cast<uint16_t>((s == kDevice ? 0xD000 : 0x1000) |
                                                          ((i * (s == kDevice ? 5 : 7)) & 0xFFF)));
        }
        preserve_.assign(row->PreserveArray, row->PreserveArray + row->PreserveArraySize);
        exclude_.assign(row->ExcludeArray, row->ExcludeArray + row->ExcludeArraySize);
        crc_.assign(row->CrcCalculationArray,
                    row->CrcCalculationArray + row->CrcCalculationArraySize);
        if (byteNvm) {
            BuildSwitchHost();
            return;
        }
        Header();
        Extents();
        for (const RSL_PRESERVE_RECORD& r : preserve_) Place(r);
        for (const RSL_NVM_LOCATION& l : crc_) {
            for (int s = 0; s < 2; ++s) {
                const bool placed = sides_[s].pointers.count(l.Offset1) != 0;
                const uint32_t at = Resolve(s, l);
                if (!placed && l.Type == RSL_LOCATION_POINTER)
                    sides_[s].nvm.SetWord(at, kSectionLength);
            }
        }
        for (const RSL_PRESERVE_RECORD& r : exclude_) Kept(r);
        // Every pointer the arrays name that nothing above placed (what only comparisons or the
        // 40 GbE read-only words use, the feature and ANVM configuration) stays unset.
        std::set<uint32_t> pointers;
        for (const auto* list : {&preserve_, &exclude_})
            for (const RSL_PRESERVE_RECORD& r : *list)
                if (r.Location.Type != RSL_LOCATION_DIRECT) pointers.insert(r.Location.Offset1);
        if (case_.road == Road::ShadowRam) pointers.insert({0x6, 0xA, 0xD, 0x3A, 0x3E});
        for (int s = 0; s < 2; ++s)
            for (uint32_t p : pointers)
                if (sides_[s].pointers.count(p) == 0) sides_[s].nvm.SetWord(p, 0xFFFF);
        for (int s = 0; s < 2; ++s)
            ASSERT_LE(sides_[s].next, case_.road == Road::ShadowRam ? kEepromWords : size / 2)
                << "the sections do not fit";
        // Nothing the update carries may be a pointer or a link of the layout.
        for (const Carry& c : carries_) {
            for (uint32_t i = 0; i < c.count; ++i) {
                ASSERT_EQ(sides_[kImage].links.count(c.image + i), 0u)
                    << "image word " << c.image + i;
                ASSERT_EQ(sides_[kDevice].links.count(c.device + i), 0u)
                    << "device word " << c.device + i;
            }
        }
    }

    const Nvm& device() const { return sides_[kDevice].nvm; }
    Nvm& device() { return sides_[kDevice].nvm; }
    const Nvm& image() const { return sides_[kImage].nvm; }
    const std::vector<std::pair<uint32_t, uint16_t>>& kept() const { return kept_; }

    // What the adapter's NVM must hold after the update.
    Nvm Expected() const {
        Nvm out = image();
        const Nvm& d = device();
        const bool bytes = case_.road == Road::Switch;
        for (const Carry& c : carries_) {
            for (uint32_t i = 0; i < c.count; ++i) {
                if (bytes) {
                    uint8_t m = static_cast<uint8_t>(c.mask);
                    out.SetByte(c.image + i, static_cast<uint8_t>((out.Byte(c.image + i) & ~m) |
                                                                  (d.Byte(c.device + i) & m)));
                } else {
                    out.SetWord(c.image + i,
                                static_cast<uint16_t>((out.Word(c.image + i) & ~c.mask) |
                                                      (d.Word(c.device + i) & c.mask)));
                }
            }
        }
        for (const auto& [at, value] : sets_) out.SetWord(at, value);
        for (const RSL_NVM_LOCATION& l : crc_) {
            uint32_t start = 0;
            if (CrcSection(out, l, &start)) SetCrc(&out, start);
        }
        if (case_.road == Road::ShadowRam && case_.macType == 0x50001)
            for (uint32_t w : kFtyReadOnlyWords) out.SetWord(w, d.Word(w));
        return out;
    }

    // The section whose CRC the location names (its length word), resolved in an NVM of this
    // case's layout.
    bool CrcSection(const Nvm& nvm, const RSL_NVM_LOCATION& l, uint32_t* start) const {
        auto pointer = [&](uint32_t w) {
            uint32_t v = nvm.Word(w);
            return (v & 0x8000) != 0 ? (v & 0x7FFF) * 2048 : v;
        };
        if (nvm.Word(l.Offset1) == 0xFFFF) return false;
        uint32_t a = pointer(l.Offset1) + l.Offset2;
        *start = l.Type == RSL_LOCATION_DOUBLE_POINTER ? a + pointer(a) + l.Offset3 : a;
        return true;
    }
    static uint8_t Crc8(const Nvm& nvm, uint32_t start, uint32_t words) {
        uint8_t crc = 0;
        for (uint32_t i = 0; i < words; ++i) {
            for (uint8_t byte : {static_cast<uint8_t>(nvm.Word(start + i)),
                                 static_cast<uint8_t>(nvm.Word(start + i) >> 8)}) {
                crc ^= byte;
                for (int bit = 0; bit < 8; ++bit)
                    crc = static_cast<uint8_t>((crc & 0x80) != 0 ? crc << 1 ^ 0x07 : crc << 1);
            }
        }
        return crc;
    }
    static void SetCrc(Nvm* nvm, uint32_t start) {
        uint32_t length = nvm->Word(start);
        uint16_t word = nvm->Word(start + length);
        nvm->SetWord(start + length,
                     static_cast<uint16_t>((word & 0xFF00) | Crc8(*nvm, start, length)));
    }
    const std::vector<RSL_NVM_LOCATION>& crc() const { return crc_; }

    // The port addresses of a 40 GbE adapter, as its family reports them.
    void Addresses(RoadFamily* family) const {
        family->addresses = true;
        for (uint32_t i = 0; i < 20; ++i) {
            uint8_t* a = i < 4 ? family->ports[i] : family->functions[i - 4];
            const uint8_t bytes[6] = {
                0x02, 0x7A, 0x5C, 0xA0, static_cast<uint8_t>(i >= 4), static_cast<uint8_t>(i)};
            std::memcpy(a, bytes, 6);
        }
    }

  private:
    static constexpr int kImage = 0, kDevice = 1;

    struct Side {
        Nvm nvm;
        uint32_t next = 0;
        std::map<uint32_t, uint32_t> pointers;    // pointer word -> the word it names
        std::map<uint64_t, uint32_t> subRegions;  // (pointer, offset) -> the word a link names
        std::set<uint32_t> links;                 // words that hold pointers and links
    };

    static const RSL_DEVICE_CONFIG* RowOf(uint32_t macType, uint32_t version) {
        for (const RSL_DEVICE_CONFIG& r : RslDeviceConfigTable)
            if (r.MacType == macType && (version == 0 || r.NvmStructureVersion == version))
                return &r;
        return nullptr;
    }

    // The units a record needs from its location on; the image's need where the sides differ.
    uint32_t Need(const RSL_PRESERVE_RECORD& r) const {
        switch (FunctionOf(r)) {
            case Fn::None:
                return std::max<uint32_t>(r.Size, 1);
            case Fn::Section:
            case Fn::PhyMapping:
                return kSectionLength + 1u;
            case Fn::PhyCapability:
                return kPhyCapabilityLength + 2u;
            case Fn::Module:
            case Fn::DataLow:
                return 3 + 8;
            case Fn::Oui:
                return kGlobalSectionLength + 1u;
            case Fn::PortMacs:
                return 8;
            case Fn::Iscsi:
                return kIscsiBytes[kImage] / 2;
            case Fn::Vlan:
                return kVlanBytes[kImage] / 2;
            case Fn::Pba:
            case Fn::ETrack:
                return 2;
            default:
                return std::max<uint32_t>(r.Size, 1);
        }
    }

    static uint64_t Key(uint32_t p, uint32_t k) { return uint64_t{p} << 32 | k; }

    // The header words every NVM of the case carries: versions, eTrack ids, bank signature.
    void Header() {
        for (int s = 0; s < 2; ++s) {
            Nvm& n = sides_[s].nvm;
            const uint32_t eTrack = s == kDevice ? kOld : kNew;
            const uint32_t at = case_.macType < 0x10000 ? 0x42 : 0x2D;
            n.SetWord(at, static_cast<uint16_t>(eTrack));
            n.SetWord(at + 1, static_cast<uint16_t>(eTrack >> 16));
            if (case_.road == Road::ShadowRam) {
                n.SetWord(0x2B, static_cast<uint16_t>(case_.structure));
                n.SetWord(0, s == kDevice ? 0x5A41 : 0x3C42);  // bank 0 valid
            }
        }
    }

    // How far each pointer's section and each link's section reach.
    void Extents() {
        auto add = [&](const RSL_PRESERVE_RECORD& r, uint32_t need) {
            const RSL_NVM_LOCATION& l = r.Location;
            switch (l.Type) {
                case RSL_LOCATION_POINTER:
                    extent_[l.Offset1] = std::max(extent_[l.Offset1], l.Offset2 + need);
                    break;
                case RSL_LOCATION_DOUBLE_POINTER:
                    extent_[l.Offset1] = std::max(extent_[l.Offset1], l.Offset2 + 1);
                    sub_[Key(l.Offset1, l.Offset2)] =
                        std::max(sub_[Key(l.Offset1, l.Offset2)], l.Offset3 + need);
                    break;
                case RSL_LOCATION_POINTER_PAIR:
                case RSL_LOCATION_POINTER_PAIR_HEADER:
                    extent_[l.Offset1] = std::max(extent_[l.Offset1], l.Offset2 + 2);
                    sub_[Key(l.Offset1, l.Offset2)] =
                        std::max(sub_[Key(l.Offset1, l.Offset2)], need);
                    break;
                default:
                    break;
            }
        };
        for (const RSL_PRESERVE_RECORD& r : preserve_) {
            add(r, Need(r));
            if (FunctionOf(r) == Fn::PortMacs) {
                // The addresses' last two bytes, and the PF-to-port table.
                RSL_PRESERVE_RECORD more = r;
                more.Location.Offset2 = r.Location.Offset2 + 2;
                add(more, 4);
                more.Location.Offset2 = 0x15;
                add(more, 32);
            }
        }
        // A section with a CRC reaches over every record inside it and one word further.
        for (const RSL_NVM_LOCATION& l : crc_) {
            if (l.Type == RSL_LOCATION_DOUBLE_POINTER) {
                uint64_t key = Key(l.Offset1, l.Offset2);
                crcLength_[key] =
                    static_cast<uint16_t>(std::max<uint32_t>(kSectionLength, sub_[key]));
                sub_[key] = crcLength_[key] + 1u;
                extent_[l.Offset1] = std::max(extent_[l.Offset1], l.Offset2 + 1);
            }
        }
    }

    // The word a pointer names on one side, allocating its section at first use.
    uint32_t PointerTarget(int s, uint32_t p) {
        Side& side = sides_[s];
        auto found = side.pointers.find(p);
        if (found != side.pointers.end()) return found->second;
        uint32_t target = 0;
        if (case_.road == Road::ShadowRam && p == 0x9) {
            // The global module lies in flash, beyond the Shadow RAM.
            side.nvm.SetWord(p, static_cast<uint16_t>(kFtySectorPointer));
            target = (kFtySectorPointer & 0x7FFF) * 2048;
        } else {
            target = side.next;
            side.next += std::max<uint32_t>(extent_[p], 1);
            side.nvm.SetWord(p, static_cast<uint16_t>(target));
        }
        side.links.insert(p);
        side.pointers[p] = target;
        return target;
    }

    // The word a link at (pointer, offset) names on one side, allocating its section at first use.
    uint32_t SubRegion(int s, uint32_t p, uint32_t k, bool pair, bool header) {
        Side& side = sides_[s];
        auto found = side.subRegions.find(Key(p, k));
        if (found != side.subRegions.end()) return found->second;
        const uint32_t a = PointerTarget(s, p) + k;
        const uint32_t target = side.next;
        side.next += std::max<uint32_t>(sub_[Key(p, k)], 1);
        if (pair) {
            // Two words that add up to the section (less its 3-word header for a header pair).
            const uint32_t sum = target + (header ? 3 : 0);
            side.nvm.SetWord(a, static_cast<uint16_t>(sum - 0x10));
            side.nvm.SetWord(a + 1, 0x10);
            side.links.insert(a + 1);
        } else {
            side.nvm.SetWord(a, static_cast<uint16_t>(target - a));
        }
        side.links.insert(a);
        side.subRegions[Key(p, k)] = target;
        auto crc = crcLength_.find(Key(p, k));
        if (crc != crcLength_.end()) side.nvm.SetWord(target, crc->second);
        return target;
    }

    uint32_t Resolve(int s, const RSL_NVM_LOCATION& l) {
        switch (l.Type) {
            case RSL_LOCATION_DIRECT:
                return l.Offset1;
            case RSL_LOCATION_POINTER:
                return PointerTarget(s, l.Offset1) + l.Offset2;
            case RSL_LOCATION_DOUBLE_POINTER:
                return SubRegion(s, l.Offset1, l.Offset2, false, false) + l.Offset3;
            case RSL_LOCATION_POINTER_PAIR:
                return SubRegion(s, l.Offset1, l.Offset2, true, false);
            case RSL_LOCATION_POINTER_PAIR_HEADER:
                return SubRegion(s, l.Offset1, l.Offset2, true, true);
            default:
                ADD_FAILURE() << "location type " << l.Type;
                return 0;
        }
    }

    void Carries(uint32_t image, uint32_t device, uint32_t count, uint16_t mask) {
        carries_.push_back({image, device, count, mask});
    }

    // Lays out what the record names on both sides, and notes what the update takes over.
    void Place(const RSL_PRESERVE_RECORD& r) {
        const Fn fn = FunctionOf(r);
        if (fn == Fn::FeatureConfig || fn == Fn::Anvm) return;  // nothing to lay out
        uint32_t at[2] = {Resolve(kImage, r.Location), Resolve(kDevice, r.Location)};
        Nvm* n[2] = {&sides_[kImage].nvm, &sides_[kDevice].nvm};
        const uint16_t mask = r.Mask;
        switch (fn) {
            case Fn::None:
            case Fn::AltMac:
                Carries(at[0], at[1], r.Size, mask);
                break;
            case Fn::ETrack:
            case Fn::Pba:
                Carries(at[0], at[1], 2, mask);
                break;
            case Fn::Section:
            case Fn::PhyMapping:
                for (int s = 0; s < 2; ++s) n[s]->SetWord(at[s], kSectionLength);
                Carries(at[0], at[1], kSectionLength + 1u, mask);
                break;
            case Fn::PhyCapability:
                if (r.Attribute == 1) {
                    // Each side's own length: the shorter one counts, the length word stays.
                    n[0]->SetWord(at[0], kPhyCapabilityLength + 1);
                    n[1]->SetWord(at[1], kPhyCapabilityLength);
                    Carries(at[0] + 1, at[1] + 1, kPhyCapabilityLength, mask);
                } else {
                    for (int s = 0; s < 2; ++s) n[s]->SetWord(at[s], kPhyCapabilityLength);
                    Carries(at[0], at[1], kPhyCapabilityLength + 1u, mask);
                }
                break;
            case Fn::Module:
                for (int s = 0; s < 2; ++s) n[s]->SetWord(at[s] + 2, kModuleAttribute);
                Carries(at[0] + 3, at[1] + 3, 8, mask);
                break;
            case Fn::DataLow:
                for (int s = 0; s < 2; ++s) n[s]->SetWord(at[s] + 2, kDataLowAttribute);
                for (uint32_t i = 0; i < 4; i += 2) Carries(at[0] + 3 + i, at[1] + 3 + i, 1, mask);
                break;
            case Fn::Oui:
                for (int s = 0; s < 2; ++s) n[s]->SetWord(at[s], kGlobalSectionLength);
                for (uint32_t k = 0; k < 16; ++k)
                    Carries(at[0] + 2 + 12 * k, at[1] + 2 + 12 * k, 2, mask);
                break;
            case Fn::Iscsi:
            case Fn::Vlan: {
                const bool iscsi = fn == Fn::Iscsi;
                for (int s = 0; s < 2; ++s) {
                    const uint16_t bytes = iscsi ? kIscsiBytes[s] : kVlanBytes[s];
                    n[s]->SetWord(at[s], iscsi ? 0x5369 : 0x4C56);
                    n[s]->SetWord(at[s] + 1,
                                  iscsi ? bytes : static_cast<uint16_t>(bytes << 8 | 0x34));
                }
                Carries(at[0], at[1], (iscsi ? kIscsiBytes[kDevice] : kVlanBytes[kDevice]) / 2,
                        mask);
                break;
            }
            case Fn::Vpd:
                for (int s = 0; s < 2; ++s) {
                    std::vector<uint16_t> vpd =
                        Vpd(s == kDevice ? "ADAPTER-0042" : "PACKAGE", r.Size);
                    for (size_t i = 0; i < vpd.size(); ++i)
                        n[s]->SetWord(at[s] + static_cast<uint32_t>(i), vpd[i]);
                }
                Carries(at[0], at[1], r.Size, mask);
                break;
            case Fn::PortMacs:
                PortMacs(r, at);
                break;
            default:
                ADD_FAILURE() << "record " << r.Id;
        }
    }

    // The port address tables at pairs k and k + 2, the PF-to-port tables (the package serves
    // port p + 1 with the function that serves p on the adapter), and the addresses the image
    // must get.
    void PortMacs(const RSL_PRESERVE_RECORD& r, const uint32_t at[2]) {
        RSL_NVM_LOCATION high = r.Location, table = r.Location;
        high.Offset2 += 2;
        table.Offset2 = 0x15;
        uint32_t tail[2] = {Resolve(kImage, high), Resolve(kDevice, high)};
        uint32_t pf[2] = {Resolve(kImage, table), Resolve(kDevice, table)};
        RoadFamily family;
        Addresses(&family);
        for (int s = 0; s < 2; ++s) {
            Nvm& n = sides_[s].nvm;
            for (uint32_t f = 0; f < 16; ++f) {
                n.SetWord(pf[s] + 2 * f, static_cast<uint16_t>((f + (s == kImage ? 1 : 0)) % 4));
                n.SetWord(pf[s] + 2 * f + 1, 0);
            }
            if (s == kDevice) {
                for (uint32_t p = 0; p < 4; ++p) {
                    const uint8_t* a = family.ports[p];
                    n.SetWord(at[s] + 2 * p, static_cast<uint16_t>(a[0] | a[1] << 8));
                    n.SetWord(at[s] + 2 * p + 1, static_cast<uint16_t>(a[2] | a[3] << 8));
                    n.SetWord(tail[s] + 2 * p, static_cast<uint16_t>(a[4] | a[5] << 8));
                }
            }
        }
        for (uint32_t p = 0; p < 4; ++p) {
            const uint8_t* a = family.ports[p];
            const uint32_t q = (p + 1) % 4;
            sets_[at[kImage] + 2 * q] = static_cast<uint16_t>(a[0] | a[1] << 8);
            sets_[at[kImage] + 2 * q + 1] = static_cast<uint16_t>(a[2] | a[3] << 8);
            sets_[tail[kImage] + 2 * q] = static_cast<uint16_t>(a[4] | a[5] << 8);
        }
    }

    // An excluded word that the adapter keeps over a write (the checksum is written anew).
    void Kept(const RSL_PRESERVE_RECORD& r) {
        if (r.Location.Type != RSL_LOCATION_DIRECT) return;
        for (uint32_t i = 0; i < r.Size; ++i) {
            const uint32_t w = r.Location.Offset1 + i;
            if (w >= kEepromWords) return;
            if (case_.road == Road::Eeprom && w == ta::kEepromChecksumWord) continue;
            kept_.push_back({w, r.Mask});
        }
    }

    // The switch host: flash pointers (24-bit, big-endian) to its configuration and to nine VPD
    // areas, each with an 8-byte header before its VPD.
    void BuildSwitchHost() {
        for (int s = 0; s < 2; ++s) {
            Nvm& n = sides_[s].nvm;
            const uint32_t shift = s == kDevice ? case_.shift : 0;
            auto pointer = [&](uint32_t at, uint32_t value) {
                for (int i = 0; i < 3; ++i)
                    n.SetByte(at + i, static_cast<uint8_t>(value >> (16 - 8 * i)));
            };
            pointer(1, kSwitchVpdBase);
            pointer(0x11, 0x1E00);  // the platform module
            const uint32_t eTrack = s == kDevice ? kOld : kNew;
            for (int i = 0; i < 4; ++i)
                n.SetByte(0x54 + i, static_cast<uint8_t>(eTrack >> (8 * i)));
            for (int i = 0; i < 4; ++i)
                n.SetByte(0x58 + i, static_cast<uint8_t>(case_.structure >> (24 - 8 * i)));
            const uint32_t config = 0x200 + shift;
            pointer(0xD, config);
            for (uint32_t a = 0; a < 9; ++a) {
                const uint32_t area = 0x400 + shift + 0x200 * a;
                const uint32_t vpd = area + 8;  // where the VPD of the area starts
                // VPD offset = base + pointer, 8 more on structure version 1.
                pointer(0x1D + 4 * a, vpd - kSwitchVpdBase - (case_.structure == 1 ? 8 : 0));
                std::vector<uint16_t> words = Vpd(
                    (s == kDevice ? "ADAPTER-AREA-" : "PACKAGE-AREA-") + std::to_string(a), 228);
                for (uint32_t b = 0; b < 2 * words.size(); ++b) {
                    const uint8_t byte = static_cast<uint8_t>(words[b / 2] >> (8 * (b & 1)));
                    n.SetByte(vpd + (b & ~3u) + 3 - (b & 3u), byte);
                }
                if (s == kImage) areas_[a] = area;
            }
            if (s == kImage)
                configs_[0] = config;
            else
                configs_[1] = config;
        }
        carries_.push_back({configs_[0] + 0x8, configs_[1] + 0x8, 72});
        carries_.push_back({configs_[0] + 0x5C, configs_[1] + 0x5C, 32});
        for (uint32_t a = 0; a < 9; ++a)
            carries_.push_back({areas_[a], areas_[a] + case_.shift, 455});
    }

    Case case_;
    Side sides_[2];
    std::vector<RSL_PRESERVE_RECORD> preserve_, exclude_;
    std::vector<RSL_NVM_LOCATION> crc_;
    std::map<uint32_t, uint32_t> extent_;
    std::map<uint64_t, uint32_t> sub_;
    std::map<uint64_t, uint16_t> crcLength_;
    std::vector<Carry> carries_;
    std::map<uint32_t, uint16_t> sets_;
    std::vector<std::pair<uint32_t, uint16_t>> kept_;
    uint32_t areas_[9] = {};
    uint32_t configs_[2] = {};
};

// A text EEPROM image of the words.
std::string Text(const std::vector<uint16_t>& words) {
    std::string text = "; the package's EEPROM image\n";
    char word[8];
    for (size_t i = 0; i < words.size(); ++i) {
        std::snprintf(word, sizeof word, "%04X%c", words[i], i % 8 == 7 ? '\n' : ' ');
        text += word;
    }
    return text;
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// ---- The road -----------------------------------------------------------------------------------

class PreservationRoad : public Passes {
  protected:
    ~PreservationRoad() override { paxtest::NvmFamily::SetSlotFiller(nullptr); }

    // The adapter of the case on a machine of its own, the package with its image.
    void StartCase(const Case& c, const Builder& b) {
        g_family = RoadFamily{};
        Function f = Adapter("0000:03:00.0");
        f.eepromPart = "25320";
        f.eeprom = b.device().Words(kEepromWords);
        uint32_t kind = 1;
        options_ = paxtest::NvmFamily::Options{};
        if (c.road == Road::Eeprom) {
            g_family.kept = b.kept();
            g_family.checksum = true;
            f.eeprom[ta::kEepromChecksumWord] = ChecksumOf(f.eeprom);
            options_.eTrackWord = c.macType < 0x10000 ? 0x42 : 0x2D;
        } else {
            f.flash = true;
            f.flashPart = "mx-25l-family-512k";
            f.flashSize = 0x80000;
            f.flashStart = b.device().bytes;
            // The software flash registers write a whole page at a time.
            f.flashFrontends = {"bitbang", "swflash"};
            options_.preferSwFlash = true;
            if (c.road == Road::ShadowRam) {
                kind = 2;
                g_family.modules = {{0, 0, 2 * kEepromWords}, {1, 0x10000, 0x1000}};
                g_family.shadowRam = true;
                g_family.kept = b.kept();
                b.Addresses(&g_family);
                options_.eTrackWord = 0x2D;
            } else {
                kind = 3;
                options_.eTrackInFlash = true;
            }
        }
        Start({f}, c.macType, kind);
        paxtest::NvmFamily::SetSlotFiller(FillRoadSlots);
        if (c.road == Road::Eeprom) {
            File("image.eep", Text(b.image().Words(kEepromWords)));
            Config(Section("    EEP IMAGE: image.eep\n"));
        } else {
            File("image.bin", b.image().bytes);
            Config(Section("    NVM IMAGE: image.bin\n"));
        }
    }
    std::string ImageFile(const Case& c) const {
        return Package() + (c.road == Road::Eeprom ? "image.eep" : "image.bin");
    }
};

constexpr Case kCases[] = {
    {"switch host, structure 1", 0x60001, 1, Road::Switch, 0, 0x40},
    {"switch host, structure 2", 0x60001, 2, Road::Switch, 0, 0x40},
    {"40 GbE second type", 0x50003, 0x1001, Road::ShadowRam, 0x60, 0},
    // The structure versions whose arrays lay the NVM out differently: 0x3000 and 0x2010 name
    // two of 0x3010's words by other Ids, 0x2003 and 0x2002 keep fewer of its records.
    {"40 GbE, structure 0x3010", 0x50001, 0x3010, Road::ShadowRam, 0x60, 0},
    {"40 GbE, structure 0x2001", 0x50001, 0x2001, Road::ShadowRam, 0x60, 0},
    {"40 GbE, structure 0x2000", 0x50001, 0x2000, Road::ShadowRam, 0x60, 0},
    {"40 GbE, structure 0x1000", 0x50001, 0x1000, Road::ShadowRam, 0x60, 0},
    {"10 GbE Yorva class", 0x30005, 0, Road::Eeprom, 0x60, 0x10},
    {"10 GbE Yorva class, second", 0x30006, 0, Road::Eeprom, 0x60, 0x10},
    {"10 GbE Yorva", 0x30004, 0, Road::Eeprom, 0x60, 0x10},
    {"10 GbE Yimda", 0x30003, 0, Road::Eeprom, 0x60, 0x10},
    {"10 GbE tarke", 0x30002, 0, Road::Eeprom, 0x60, 0x10},
    {"1 GbE Telvo", 67, 0, Road::Eeprom, 0x140, 0x10},
    {"1 GbE Telva", 65, 0, Road::Eeprom, 0x140, 0x10},
    {"1 GbE felme", 64, 0, Road::Eeprom, 0x140, 0x10},
    {"1 GbE Sabri", 68, 0, Road::Eeprom, 0x60, 0x10},
    {"1 GbE felku", 62, 0, Road::Eeprom, 0x60, 0x10},
};

// The first unit where two NVMs differ, for the failure message.
std::string FirstDifference(const Nvm& got, const Nvm& want, bool bytes) {
    const uint32_t n = static_cast<uint32_t>(std::min(got.bytes.size(), want.bytes.size()));
    for (uint32_t i = 0; bytes ? i < n : 2 * i + 1 < n; ++i) {
        uint32_t g = bytes ? got.Byte(i) : got.Word(i), w = bytes ? want.Byte(i) : want.Word(i);
        if (g != w)
            return (bytes ? "byte " : "word ") + Hex(i) + ": " + Hex(g) + ", expected " + Hex(w);
    }
    return "sizes " + std::to_string(got.bytes.size()) + ", " + std::to_string(want.bytes.size());
}

TEST_F(PreservationRoad, EveryMacTypeKeepsTheAdaptersDataAndTakesTheRestFromThePackage) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Builder b(c);
        b.Build();
        if (HasFatalFailure()) return;
        StartCase(c, b);
        ASSERT_EQ(FullFlash(ImageFile(c)), 0) << LogText();
        const Nvm expected = b.Expected();
        if (c.road == Road::Eeprom) {
            Nvm got;
            for (uint16_t w : machine_->EepromOf(0)) {
                got.bytes.push_back(static_cast<char>(w));
                got.bytes.push_back(static_cast<char>(w >> 8));
            }
            Nvm want = expected;
            for (const auto& [at, mask] : b.kept())
                want.SetWord(at, static_cast<uint16_t>((want.Word(at) & ~mask) |
                                                       (b.device().Word(at) & mask)));
            want.SetWord(ta::kEepromChecksumWord, ChecksumOf(want.Words(kEepromWords)));
            EXPECT_TRUE(got.bytes == want.bytes) << FirstDifference(got, want, false);
        } else {
            Nvm got;
            got.bytes = machine_->FlashOf(0).substr(0, expected.bytes.size());
            EXPECT_TRUE(got.bytes == expected.bytes)
                << FirstDifference(got, expected, c.road == Road::Switch);
            for (const RSL_NVM_LOCATION& l : b.crc()) {
                uint32_t start = 0;
                ASSERT_TRUE(b.CrcSection(got, l, &start));
                const uint32_t length = got.Word(start);
                EXPECT_EQ(got.Word(start + length) & 0xFF, Builder::Crc8(got, start, length))
                    << "the CRC of the section at word " << Hex(start);
            }
            if (c.road == Road::ShadowRam) {
                // The Shadow RAM holds the written module, but for the words the adapter keeps.
                Nvm shadow, want;
                for (uint16_t w : machine_->EepromOf(0)) {
                    shadow.bytes.push_back(static_cast<char>(w));
                    shadow.bytes.push_back(static_cast<char>(w >> 8));
                }
                want.bytes = expected.bytes.substr(0, 2 * kEepromWords);
                for (const auto& [at, mask] : b.kept())
                    want.SetWord(at, static_cast<uint16_t>((want.Word(at) & ~mask) |
                                                           (b.device().Word(at) & mask)));
                EXPECT_TRUE(shadow.bytes == want.bytes) << FirstDifference(shadow, want, false);
            }
        }
        TearDown();
    }
}

// ---- The EEPROM map on the road ----------------------------------------------------------------

// A VPD field of the VPD at the word a pointer names.
std::string VpdField(const std::vector<uint16_t>& words, uint32_t pointer, uint32_t kind,
                     const char* key) {
    VPDImage vpd;
    const uint32_t at = words.at(pointer);
    if (LoadVPDFromBuffer(words.data() + at,
                          std::min<uint32_t>(512, static_cast<uint32_t>(words.size()) - at),
                          &vpd) != VPD_OK)
        return "(no VPD)";
    VPDField f = {};
    if (FindVPDField(&vpd, kind, key, &f) != VPD_OK) return "";
    std::string value(reinterpret_cast<const char*>(f.Data), f.Length);
    return value.substr(0, value.find_last_not_of('\0') + 1);  // without the alignment's padding
}

constexpr Case kTarke = {"10 GbE tarke", 0x30002, 0, Road::Eeprom, 0x60, 0x10};

TEST_F(PreservationRoad, AnEepromMapSetsWordsAndVpdFieldsKeepsMoreAndTakesSomeBack) {
    Builder b(kTarke);
    b.Build();
    ASSERT_FALSE(HasFatalFailure());
    StartCase(kTarke, b);
    File("map.txt",
         "EEPROM MAP FILE VERSION: 1.0.0\n"
         "BEGIN OVERWRITE\n"
         "  BEGIN DIRECT\n"
         "    10 : 1234\n"  // a word of the package set to a value
         "    38\n"         // a word the adapter's would partly replace: the package's again
         "  END DIRECT\n"
         "  BEGIN VPD\n    BEGIN READ\n      SN: MAP-SERIAL\n    END READ\n  END VPD\n"
         "END OVERWRITE\n"
         "BEGIN PRESERVE\n  BEGIN DIRECT\n    3B FFFF 1\n  END DIRECT\nEND PRESERVE\n");
    Config(Section("    EEP IMAGE: image.eep\n    EEPROM MAP: map.txt\n"));
    ASSERT_EQ(FullFlash(ImageFile(kTarke)), 0) << LogText();
    const std::vector<uint16_t> got = machine_->EepromOf(0);
    Nvm want = b.Expected();
    for (const auto& [at, mask] : b.kept())
        want.SetWord(at,
                     static_cast<uint16_t>((want.Word(at) & ~mask) | (b.device().Word(at) & mask)));
    want.SetWord(0x10, 0x1234);
    want.SetWord(0x38, b.image().Word(0x38));
    want.SetWord(0x3B, b.device().Word(0x3B));
    want.SetWord(ta::kEepromChecksumWord, ChecksumOf(want.Words(kEepromWords)));
    // The VPD was encoded again with the new serial number; every other word is as it should be.
    const uint32_t vpd = want.Word(0x2F);
    for (uint32_t i = 0; i < kEepromWords; ++i) {
        if (i >= vpd && i < vpd + 128) continue;
        EXPECT_EQ(got[i], want.Word(i)) << "word " << Hex(i);
    }
    EXPECT_EQ(VpdField(got, 0x2F, VPD_FIELD_READ_KEY, "SN"), "MAP-SERIAL");
    EXPECT_EQ(VpdField(got, 0x2F, VPD_FIELD_READ_KEY, "PN"), "PN-ADAPTER-0042");
    EXPECT_EQ(VpdField(got, 0x2F, VPD_FIELD_WRITE_KEY, "V1"), "v1-ADAPTER-0042");
}

TEST_F(PreservationRoad, ABrokenMapOrOneThatCannotBeAppliedIsReportedAndNothingIsWritten) {
    Builder b(kTarke);
    b.Build();
    ASSERT_FALSE(HasFatalFailure());
    const std::string version = "EEPROM MAP FILE VERSION: 1.0.0\n";
    const struct {
        const char* what;
        std::string map;
        int32_t result;
        const char* line;
    } kCases[] = {
        {"a section left open",
         version + "BEGIN OVERWRITE\n  BEGIN DIRECT\n    10 : 1\n  END DIRECT\n", 200,
         "RSL_ERROR:   Error while reading file "},
        {"a value above a word",
         version + "BEGIN OVERWRITE\n  BEGIN DIRECT\n    10 : 12345\n  END DIRECT\nEND OVERWRITE\n",
         200, "RSL_ERROR:   EEPROM map file line 4: 'DIRECT' value incorrect.\n"},
        {"another version", "EEPROM MAP FILE VERSION: 1.0.1\n", 200,
         "RSL_WARNING: Use EEPROM map file version 1.0.0\n"},
        {"a VPD field the package lacks",
         version + "BEGIN OVERWRITE\n  BEGIN VPD\n    BEGIN READ\n      ZZ\n    END READ\n  END "
                   "VPD\nEND OVERWRITE\n",
         200, "RSL_WARNING: Cannot find VPD field 'ZZ'\n"},
        {"a VPD value longer than a keyword holds",
         version + "BEGIN OVERWRITE\n  BEGIN VPD\n    BEGIN READ\n      SN: " +
             std::string(256, 'x') + "\n    END READ\n  END VPD\nEND OVERWRITE\n",
         200, "RSL_ERROR:   VPD field 'SN' value is too long (256 bytes, at most 255).\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        StartCase(kTarke, b);
        File("map.txt", c.map);
        Config(Section("    EEP IMAGE: image.eep\n    EEPROM MAP: map.txt\n"));
        const auto before = machine_->EepromOf(0);
        EXPECT_EQ(FullFlash(ImageFile(kTarke)), c.result) << LogText();
        EXPECT_TRUE(Contains(LogText(), c.line)) << LogText();
        EXPECT_FALSE(Contains(LogText(), "update successful")) << LogText();
        EXPECT_EQ(machine_->EepromOf(0), before);
        TearDown();
    }
}

// ---- Data of the adapter that cannot be carried over -----------------------------------------

const Case& CaseNamed(const char* name) {
    for (const Case& c : kCases)
        if (std::strcmp(c.name, name) == 0) return c;
    return kCases[0];
}

TEST_F(PreservationRoad, AnAdaptersDataThatCannotBeReadFailsTheUpdateAndNothingIsWritten) {
    const struct {
        Case c;
        void (*damage)(Nvm* device);
        bool addresses;  // the family reports the port addresses
        int32_t result;
        const char* line;
    } kDamages[] = {
        {CaseNamed("switch host, structure 2"),
         [](Nvm* d) {  // area 3 of the switch host: 0x400 + shift + 3 * 0x200, its VPD 8 further
             for (uint32_t i = 0; i < 16; ++i) d->SetByte(0x400 + 0x40 + 3 * 0x200 + 8 + i, 0x12);
         },
         // Nothing was written: not a module that failed half-way (7), which another run would
         // finish; the same on the EEPROM roads.
         true, 200,
         "RSL_ERROR:   Cannot preserve the device's VPD area 3: the VPD on the device is not valid "
         "(VPD decoding error).\n"},
        {CaseNamed("10 GbE Yorva"),
         [](Nvm* d) {
             for (uint32_t i = 0; i < 8; ++i) d->SetWord(d->Word(0x2F) + i, 0x1212);
         },
         true, 200,
         "RSL_ERROR:   Cannot preserve the device's VPD: the VPD on the device cannot be read (VPD "
         "decoding error).\n"},
        {CaseNamed("10 GbE Yimda"), [](Nvm* d) { d->SetWord(0x9, 0xFFFF); }, true, 200,
         "RSL_ERROR:   Cannot preserve the device's MAC address: its NVM location (0x9 0x1 0x0) is "
         "not set on the device.\n"},
        // The family cannot tell the port addresses: a device access that failed.
        {CaseNamed("40 GbE, structure 0x3010"), [](Nvm*) {}, false, 4,
         "RSL_ERROR:   NVM image cannot be built from "},
    };
    for (const auto& k : kDamages) {
        SCOPED_TRACE(k.c.name);
        Builder b(k.c);
        b.Build();
        ASSERT_FALSE(HasFatalFailure());
        k.damage(&b.device());
        StartCase(k.c, b);
        g_family.addresses = k.addresses;
        const auto eeprom = machine_->EepromOf(0);
        const std::string flash = k.c.road == Road::Eeprom ? "" : machine_->FlashOf(0);
        EXPECT_EQ(FullFlash(ImageFile(k.c)), k.result) << LogText();
        EXPECT_TRUE(Contains(LogText(), k.line)) << LogText();
        if (k.result == 200) {
            const std::string nothing =
                std::string("RSL_ERROR:   \tNothing was written to the ") +
                (k.c.road == Road::Eeprom ? "adapter's EEPROM\n" : "adapter's flash\n");
            EXPECT_TRUE(Contains(LogText(), nothing)) << LogText();
        }
        EXPECT_EQ(machine_->EepromOf(0), eeprom);
        if (k.c.road != Road::Eeprom) {
            EXPECT_TRUE(machine_->FlashOf(0) == flash);
        }
        TearDown();
    }
}

}  // namespace
