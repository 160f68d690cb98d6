// The pointers of a package's NVM image, checked before anything of it is written.
//
// An image is written with the adapter's own data carried into it, and from then on every pass
// finds that data, and the family's own structures, through the pointer words the image brought.
// A pointer that leads outside the adapter's NVM cannot be followed on the device: every later
// preservation of that record fails, and the adapter can no longer be updated (or loses the
// data the pointer named). So every place a later pass reads through the image's pointers must
// lie inside the image and inside the adapter's NVM, or the image is refused:
// - the locations of the image's preserve, exclude and CRC records, each pointer word a chain
//   reads and the data the record covers (a section its length word long, a module area as its
//   attribute word sizes it, a part number block, a boot block as long as its length says);
// - the VPD pointer as the VPD library follows it (any value but 0 and 0xFFFF is a word offset);
// - the 40 GbE port address tables and read-only sections, and the section table of the Yorva
//   family's trailing CRCs.
// A word offset (a pointer without the sector bit) names a Shadow RAM word: its data must lie in
// the Shadow RAM, as the adapter reads it from there. A sector pointer of the 10 and 40 GbE
// families names flash behind the Shadow RAM banks; only the 40 GbE preservation reads such data
// (from flash), and it must lie past both banks and inside the image and the adapter's flash.
// Pointers that mean "none" (0x7FFF and 0xFFFF where the preservation validates them) are no
// place, and the records they name are skipped as before.
//
// Lying inside is not enough. The preservation writes the adapter's data into each place, so
// two places of different pointer words that overlap have one written over the other, and a
// later pass finds neither as it was (a section over another, an alternate address over the
// VPD): the places the preservation writes must lie apart. And what the image itself brings to
// a place must decode as the next pass reads it: the VPD, and the VLAN and iSCSI boot blocks
// with their signatures (an adapter without such data of its own takes the image's).
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_image_check.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_preserve.h"
#include "vpd/vpd.h"

namespace {

const char kUnit[] = "rsl_image_pointers";

constexpr uint32_t kShadowRamModule = 0;
constexpr uint16_t kPbaPointerMark = 0xFAFA;
constexpr uint32_t kGlobalSectionWords = 0xC0;
// The 40 GbE port address tables (pairs of the device section), the words they span: four
// ports of two words and of one, sixteen functions of two words.
constexpr RSL_NVM_LOCATION kPortAddressHigh = {RSL_LOCATION_POINTER_PAIR, 0x7, 0xD, 0, 0};
constexpr RSL_NVM_LOCATION kPfToPort = {RSL_LOCATION_POINTER_PAIR, 0x7, 0x15, 0, 0};
constexpr uint32_t kPortAddressWords = 8;
constexpr uint32_t kPfToPortWords = 32;
// The Yorva family's table of trailing-CRC sections: word 0x0F names it, 8 entries (9 on the
// embedded parts).
constexpr uint32_t kCrcTableWord = 0x0F;
// The signatures of the boot blocks, as the preservation checks them.
constexpr uint16_t kIscsiSignature = 0x5369;  // "iS"
constexpr uint16_t kVlanSignature = 0x4C56;   // "VL"

enum class Where { Anywhere, ShadowRam };

// Where a pointer leads that is no place.
enum class Out {
    Nowhere,
    ShadowRamEnd,
    Banks,
    ImageEnd,
    NvmEnd,
    BelowStart,
    Overlap,      // onto the place of another pointer word
    BadVpd,       // to a VPD that does not decode
    NoSignature,  // to a boot block without its signature
};

// A place the preservation writes: `count` words from `first`, reached through pointer word
// `word` (a direct record owns its own words).
struct Block {
    uint64_t first, count;
    uint32_t word;
    uint32_t record = 0;  // the index of the record in its array
};

// One walk of the image's pointers, up to the first place that is no place.
class Walk {
  public:
    Walk(const RSL_NVM_IMAGE* image, uint64_t shadowRamWords, uint64_t flashWords,
         uint64_t imageBytes, uint64_t nvmBytes)
        : image_(image),
          shadowRam_(shadowRamWords),
          flash_(flashWords),
          imageBytes_(imageBytes),
          nvmBytes_(nvmBytes) {}

    bool failed() const { return out_ != Out::Nowhere; }
    Out out() const { return out_; }
    uint64_t limit() const { return limit_; }

    // Whether `count` words from `first` are a place a pass reads (the failure kept otherwise).
    bool Place(uint64_t first, uint64_t count, Where where = Where::Anywhere) {
        if (failed()) return false;
        if (count == 0) count = 1;
        if (first + count <= shadowRam_) return true;
        if (where == Where::ShadowRam || flash_ == 0 || first < shadowRam_)
            return Fail(Out::ShadowRamEnd, shadowRam_);
        if (first < 2 * shadowRam_) return Fail(Out::Banks, 0);
        if (2 * (first + count) > imageBytes_) return Fail(Out::ImageEnd, imageBytes_);
        if (2 * (first + count) > nvmBytes_) return Fail(Out::NvmEnd, nvmBytes_);
        return true;
    }

    bool Word(uint64_t index, uint16_t* value, Where where = Where::Anywhere) {
        if (!Place(index, 1, where)) return false;
        if (_RslGetImageValue16(image_, static_cast<uint32_t>(index), value) != RSL_STATUS_SUCCESS)
            return Fail(Out::ImageEnd, imageBytes_);
        return true;
    }

    // A validated pointer word: false with `none` set when it is not set.
    bool Pointer(void* adapter, uint64_t index, uint64_t* value, bool* none) {
        uint16_t raw = 0;
        if (!Word(index, &raw)) return false;
        uint32_t v = raw;
        if (_RslValidateNvmPointer(adapter, &v) != RSL_STATUS_SUCCESS) {
            *none = true;
            return false;
        }
        // A sector pointer names flash behind both banks; one that counts fewer sectors than
        // they take (0x8000: sector 0) wraps round into them.
        if ((raw & 0x8000) != 0 && _RslIsSectorPointerFamily(PaxGetAdapterMacType(adapter)) &&
            v < 2 * shadowRam_)
            return Fail(Out::Banks, 0);
        *value = v;
        return true;
    }

    // `count` words from `first` of the image into `out` (false when one cannot be read).
    bool Read(uint64_t first, uint32_t count, uint16_t* out) {
        for (uint32_t i = 0; i < count; ++i)
            if (_RslGetImageValue16(image_, static_cast<uint32_t>(first + i), &out[i]) !=
                RSL_STATUS_SUCCESS)
                return false;
        return true;
    }

    bool Fail(Out out, uint64_t limit) {
        if (!failed()) {
            out_ = out;
            limit_ = limit;
        }
        return false;
    }

  private:
    const RSL_NVM_IMAGE* image_;
    uint64_t shadowRam_, flash_, imageBytes_, nvmBytes_;
    Out out_ = Out::Nowhere;
    uint64_t limit_ = 0;
};

// The word offset a word location names in the image, as the resolution of the preservation
// finds it: false with `none` set when a pointer on the way is not set.
bool Locate(void* adapter, Walk* w, const RSL_NVM_LOCATION& l, uint64_t* offset, bool* none) {
    uint64_t p = 0;
    switch (l.Type) {
        case RSL_LOCATION_DIRECT:
            *offset = l.Offset1;
            return true;
        case RSL_LOCATION_POINTER:
        case RSL_LOCATION_DOUBLE_POINTER:
        case RSL_LOCATION_TRIPLE_POINTER: {
            if (!w->Pointer(adapter, l.Offset1, &p, none)) return false;
            uint64_t at = p + l.Offset2;
            const uint32_t further[] = {l.Offset3, l.Offset4};
            const uint32_t levels = l.Type - RSL_LOCATION_POINTER;
            for (uint32_t i = 0; i < levels; ++i) {
                if (!w->Pointer(adapter, at, &p, none)) return false;
                at += p + further[i];
            }
            *offset = at;
            return true;
        }
        case RSL_LOCATION_POINTER_PAIR:
        case RSL_LOCATION_POINTER_PAIR_HEADER: {
            if (!w->Pointer(adapter, l.Offset1, &p, none)) return false;
            const uint64_t at = p + l.Offset2;
            uint16_t w0 = 0, w1 = 0;
            if (!w->Place(at, 2) || !w->Word(at, &w0) || !w->Word(at + 1, &w1)) return false;
            uint64_t sum = uint64_t{w0} + w1;
            if (l.Type == RSL_LOCATION_POINTER_PAIR_HEADER) {
                if (sum < 3) return w->Fail(Out::BelowStart, 0);
                sum -= 3;
            }
            *offset = sum;
            return true;
        }
        default:
            return true;  // byte locations are the switch host's, checked with its layout
    }
}

// How many words from its offset a record's data spans, as its preserve function reads it;
// false when that cannot be read in the image.
bool Extent(Walk* w, const RSL_PRESERVE_RECORD& r, uint64_t offset, uint64_t* words, Where* where) {
    const RSL_PRESERVE_FUNCTION f = r.PreserveFunction;
    uint16_t a = 0;
    *words = r.Size;
    *where = Where::Anywhere;
    if (f == _RslPreserveSection || f == _RslPreservePhyCapability || f == _RslPreservePhyMapping) {
        if (!w->Word(offset, &a)) return false;
        *words = uint64_t{a} + 1;
    } else if (f == _RslPreserveModule2 || f == _RslPreserveModule2DataLow) {
        if (!w->Place(offset, 3) || !w->Word(offset + 2, &a)) return false;
        const uint32_t code = a & 0x7;
        const uint32_t unit = code == 0 ? 2 : code == 1 ? 4 : 16;
        *words = 3 + uint64_t{a} / 32 * unit;
    } else if (f == _RslPreserveModuleOuiBytes) {
        if (!w->Word(offset, &a)) return false;
        *words = a > kGlobalSectionWords ? 2 + kGlobalSectionWords : 1;
    } else if (f == _RslPreserveIscsi || f == _RslPreserveVlanConf) {
        // Boot blocks are read from the adapter's EEPROM words.
        *where = Where::ShadowRam;
        if (!w->Place(offset, 2, *where) || !w->Word(offset + 1, &a)) return false;
        const uint32_t bytes = f == _RslPreserveVlanConf ? a >> 8 : a;
        *words = bytes / 2 > 2 ? bytes / 2 : 2;
    } else if (f == _RslPreservePba) {
        *where = Where::ShadowRam;  // read from the adapter's EEPROM words
        *words = 2;
    }
    return true;
}

// The part number block a pointer-form part number names: inside the Shadow RAM, a place of the
// word after the mark.
bool PbaBlock(Walk* w, uint64_t offset, std::vector<Block>* blocks) {
    uint16_t mark = 0, block = 0, length = 0;
    if (!w->Word(offset, &mark, Where::ShadowRam) || mark != kPbaPointerMark) return !w->failed();
    if (!w->Word(offset + 1, &block, Where::ShadowRam) ||
        !w->Word(block, &length, Where::ShadowRam) || !w->Place(block, length, Where::ShadowRam))
        return false;
    if (blocks != nullptr)
        blocks->push_back({block, length == 0 ? 1u : length, static_cast<uint32_t>(offset + 1)});
    return true;
}

// The image's own VPD at `at`, as the next pass decodes it from the adapter: a VPD, or none
// (blank, or no VPD tag), but nothing that fails to decode.
bool VpdDecodes(Walk* w, uint64_t at, uint64_t shadowRam) {
    const uint64_t left = shadowRam > at ? shadowRam - at : 0;
    const uint32_t count = static_cast<uint32_t>(left < VPD_IMAGE_WORDS ? left : VPD_IMAGE_WORDS);
    if (count == 0) return true;  // Place has said so already
    std::vector<uint16_t> words(count);
    VPDResult loaded = VPD_OK;
    if (w->Read(at, count, words.data())) loaded = _RslDecodeImageVpd(words.data(), count);
    if (_RslVpdUsable(loaded)) return true;
    RSL_TRACE(kUnit, "LoadVPDFromBuffer error", loaded);
    return w->Fail(Out::BadVpd, loaded);
}

// What the image says of one record: fine, or the pointer word that leads out (its index in
// `word`) with the walk's failure. The places the record's data takes are added to `blocks`.
bool RecordFits(void* adapter, Walk* w, const RSL_PRESERVE_RECORD& r, uint32_t* word,
                uint64_t shadowRam, std::vector<Block>* blocks) {
    if (_RslIsByteLocation(r.Location.Type)) return true;
    *word = r.Location.Offset1;
    if (r.PreserveFunction == _RslPreserveVPD) {
        // The VPD library follows the raw word: only 0 and 0xFFFF mean no VPD.
        uint16_t raw = 0;
        if (!w->Word(r.Location.Offset1, &raw)) return false;
        if (raw == 0 || raw == 0xFFFF) return true;
        if (!w->Place(raw, r.Size, Where::ShadowRam) || !VpdDecodes(w, raw, shadowRam))
            return false;
        if (blocks != nullptr) blocks->push_back({raw, r.Size, r.Location.Offset1});
        return true;
    }
    uint64_t offset = 0, words = 0;
    bool none = false;
    Where where = Where::Anywhere;
    if (!Locate(adapter, w, r.Location, &offset, &none)) return none && !w->failed();
    if (!Extent(w, r, offset, &words, &where) || !w->Place(offset, words, where)) return false;
    if ((r.PreserveFunction == _RslPreserveIscsi || r.PreserveFunction == _RslPreserveVlanConf) &&
        offset != 0) {
        // A block at word 0 is the preservation's own "none".
        uint16_t signature = 0;
        if (!w->Word(offset, &signature)) return false;
        const uint16_t expected =
            r.PreserveFunction == _RslPreserveIscsi ? kIscsiSignature : kVlanSignature;
        if (signature != expected) return w->Fail(Out::NoSignature, expected);
    }
    if (blocks != nullptr) {
        const uint32_t owner =
            r.Location.Type == RSL_LOCATION_DIRECT ? 0x10000u + r.Location.Offset1 : *word;
        blocks->push_back({offset, words, owner});
    }
    if (r.PreserveFunction == _RslPreservePba) {
        *word = r.Location.Offset1 + 1;
        return PbaBlock(w, offset, blocks);
    }
    return true;
}

// Two places of different pointer words that overlap: the word of the later one in `word`, the
// other's in `other`.
bool BlocksApart(Walk* w, const std::vector<Block>& blocks, uint32_t* word, uint32_t* other) {
    for (size_t i = 0; i < blocks.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            const Block &a = blocks[i], &b = blocks[j];
            const bool direct = a.word >= 0x10000u;
            // Direct records are the same words in every image: theirs never move.
            if (a.word == b.word || (direct && b.word >= 0x10000u) ||
                a.first + a.count <= b.first || b.first + b.count <= a.first)
                continue;
            // A direct record owns no pointer word: the pointer word is the other's.
            *word = direct ? b.word : a.word;
            *other = direct ? a.word : b.word;
            return w->Fail(Out::Overlap, *other);
        }
    return true;
}

bool LocationFits(void* adapter, Walk* w, const RSL_NVM_LOCATION& l, uint64_t words,
                  uint32_t* word) {
    *word = l.Offset1;
    uint64_t offset = 0;
    bool none = false;
    if (!Locate(adapter, w, l, &offset, &none)) return none && !w->failed();
    return w->Place(offset, words);
}

// A CRC section: its length word, the words it covers and the CRC word after them.
bool CrcSectionFits(void* adapter, Walk* w, const RSL_NVM_LOCATION& l, uint32_t* word) {
    *word = l.Offset1;
    uint64_t offset = 0;
    bool none = false;
    uint16_t length = 0;
    if (!Locate(adapter, w, l, &offset, &none)) return none && !w->failed();
    return w->Word(offset, &length) && w->Place(offset, uint64_t{length} + 1);
}

// The Yorva family's table of trailing-CRC sections, which its firmware-module writes read on
// the adapter: a word offset, or a sector pointer, of a table inside the Shadow RAM.
bool CrcTableFits(void* adapter, Walk* w, uint32_t* word) {
    const uint32_t mac = PaxGetAdapterMacType(adapter);
    if (mac < TENX_CORE_MAC_TYPE_YORVA || mac > TENX_CORE_MAC_TYPE_YORVAEM_A) return true;
    *word = kCrcTableWord;
    uint16_t table = 0;
    if (!w->Word(kCrcTableWord, &table)) return false;
    if (table == 0 || table == 0xFFFF) return true;
    const uint64_t base = (table & 0x8000) != 0 ? uint64_t{table & 0x7FFFu} * 2048 : table;
    const uint32_t entries = mac == TENX_CORE_MAC_TYPE_YORVA ? 8 : 9;
    return w->Place(base, entries, Where::ShadowRam);
}

}  // namespace

uint32_t _RslFindDeviceOverlaps(void* adapter, const RSL_PRESERVE_RECORD* records, uint32_t count,
                                bool* overlapping) {
    if (records == nullptr || overlapping == nullptr) return 0;
    for (uint32_t i = 0; i < count; ++i) overlapping[i] = false;
    const PaxEepromInfo* info = PaxGetEepromInfo(adapter);
    uint32_t eepromWords = 0;
    if (info == nullptr || info->Kind == 3 ||
        !PaxIsFlashModuleSupported(adapter, kShadowRamModule) ||
        PaxGetEepromSize(adapter, &eepromWords) != PAX_SUCCESS || eepromWords == 0)
        return 0;
    std::vector<uint16_t> words(eepromWords);
    if (PaxReadEepromBuffer16(adapter, 0, eepromWords, words.data()) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxReadEepromBuffer16 error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        return 0;
    }
    const RSL_NVM_IMAGE device = {RSL_IMAGE_WORDS, reinterpret_cast<uint8_t*>(words.data()),
                                  eepromWords, 0};
    // Each record walked on its own: one that leads nowhere is another road's to report, and
    // places behind the Shadow RAM (flash) are not looked at here.
    std::vector<Block> blocks;
    for (uint32_t i = 0; i < count; ++i) {
        Walk w(&device, eepromWords, 0, 2ull * eepromWords, 2ull * eepromWords);
        uint32_t word = 0;
        const size_t before = blocks.size();
        if (!RecordFits(adapter, &w, records[i], &word, eepromWords, &blocks))
            blocks.resize(before);
        for (size_t b = before; b < blocks.size(); ++b) blocks[b].record = i;
    }
    uint32_t found = 0;
    for (size_t i = 0; i < blocks.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            const Block &a = blocks[i], &b = blocks[j];
            if (a.word == b.word || (a.word >= 0x10000u && b.word >= 0x10000u) ||
                a.first + a.count <= b.first || b.first + b.count <= a.first)
                continue;
            // A direct record's words are where they always are: the pointer's record is the
            // one that leads onto them.
            for (const Block* one : {&a, &b}) {
                if (one->word >= 0x10000u || overlapping[one->record]) continue;
                overlapping[one->record] = true;
                ++found;
            }
        }
    return found;
}

RSL_STATUS _RslCheckNvmImagePointers(void* adapter, const char* path, const uint8_t* image,
                                     uint32_t size) {
    // Word-addressed adapters with a Shadow RAM in their flash: the switch host's areas are
    // checked with its own layout.
    const PaxEepromInfo* info = PaxGetEepromInfo(adapter);
    if (info == nullptr || info->Kind == 3 || !PaxIsFlashModuleSupported(adapter, kShadowRamModule))
        return RSL_STATUS_SUCCESS;
    const void* module = nullptr;
    uint32_t moduleBytes = 0;
    uint32_t eepromWords = 0, flashBytes = 0;
    if (PaxGetModuleFromComboImage(adapter, kShadowRamModule, image, size, &module, &moduleBytes) !=
            PAX_SUCCESS ||
        module == nullptr || PaxGetEepromSize(adapter, &eepromWords) != PAX_SUCCESS ||
        moduleBytes != 2ull * eepromWords)
        return RSL_STATUS_SUCCESS;  // the other checks say what is wrong (another Shadow RAM)
    // The image as the image build works on it: the whole image on the 40 GbE family, whose
    // preservation reads flash modules too, else the Shadow RAM module alone.
    RSL_NVM_IMAGE whole = {};
    if (_RslInitializeImageHandle(adapter, RSL_IMAGE_SHADOW_RAM, const_cast<uint8_t*>(image), size,
                                  &whole) != RSL_STATUS_SUCCESS)
        return RSL_STATUS_SUCCESS;
    const bool fty = _RslIsFtyDevice(adapter);
    if (fty && _RslGetFtyImageShadowRamWords(&whole, eepromWords) != eepromWords)
        return RSL_STATUS_SUCCESS;  // an image for another Shadow RAM, refused as such
    RSL_NVM_IMAGE view = {RSL_IMAGE_MODULE,
                          const_cast<uint8_t*>(static_cast<const uint8_t*>(module)), moduleBytes,
                          0};
    const RSL_NVM_IMAGE* target = fty ? &whole : &view;
    const uint64_t shadowRam = eepromWords;
    uint64_t flashWords = 0;
    if (fty && info->Kind == 2 && PaxGetFlashSize(adapter, &flashBytes) == PAX_SUCCESS)
        flashWords = (size < flashBytes ? size : flashBytes) / 2;
    Walk w(target, shadowRam, flashWords, size, flashBytes);

    const RSL_PRESERVE_RECORD *preserve = nullptr, *exclude = nullptr, *readOnly = nullptr;
    const RSL_NVM_LOCATION* crc = nullptr;
    uint32_t preserveCount = 0, excludeCount = 0, crcCount = 0, readOnlyCount = 0;
    if (_RslGetDefaultNvmPreserveArray(adapter, target, &preserve, &preserveCount, nullptr,
                                       nullptr) != RSL_STATUS_SUCCESS ||
        _RslGetDefaultNvmExcludeArray(adapter, target, &exclude, &excludeCount, nullptr, nullptr) !=
            RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "No preserve arrays for the image", RSL_STATUS_UNSUPPORTED_NVM);
        return RSL_STATUS_SUCCESS;  // its structure version is refused as unsupported
    }
    if (_RslGetDefaultCrcCalculationArray(adapter, target, &crc, &crcCount) != RSL_STATUS_SUCCESS)
        crcCount = 0;
    if (fty) _RslGetFtyReadOnlyWords(&readOnly, &readOnlyCount);

    uint32_t word = 0, other = 0;
    bool fits = true;
    std::vector<Block> blocks;
    for (const auto& [records, count] :
         {std::pair{preserve, preserveCount}, std::pair{exclude, excludeCount},
          std::pair{readOnly, readOnlyCount}}) {
        for (uint32_t i = 0; fits && i < count; ++i) {
            const RSL_PRESERVE_RECORD& r = records[i];
            fits = RecordFits(adapter, &w, r, &word, shadowRam,
                              records == preserve ? &blocks : nullptr);
            if (fits && r.PreserveFunction == _RslPreservePortMacAddress)
                fits = LocationFits(adapter, &w, kPortAddressHigh, kPortAddressWords, &word) &&
                       LocationFits(adapter, &w, kPfToPort, kPfToPortWords, &word);
        }
    }
    for (uint32_t i = 0; fits && i < crcCount; ++i)
        fits = CrcSectionFits(adapter, &w, crc[i], &word);
    if (fits) fits = CrcTableFits(adapter, &w, &word);
    if (fits) fits = BlocksApart(&w, blocks, &word, &other);
    if (fits) return RSL_STATUS_SUCCESS;

    uint16_t value = 0, otherValue = 0;
    _RslGetImageValue16(target, word, &value);
    const unsigned long long limit = w.limit();
    char where[80] = {};
    switch (w.out()) {
        case Out::ShadowRamEnd:
            std::snprintf(where, sizeof where, "past the end of the Shadow RAM (0x%llX words)",
                          limit);
            break;
        case Out::Banks:
            std::snprintf(where, sizeof where, "into the Shadow RAM banks");
            break;
        case Out::ImageEnd:
            std::snprintf(where, sizeof where, "past the end of the image (0x%llX bytes)", limit);
            break;
        case Out::NvmEnd:
            std::snprintf(where, sizeof where, "past the end of the adapter's NVM (0x%llX bytes)",
                          limit);
            break;
        case Out::Overlap:
            if (other >= 0x10000u)
                std::snprintf(where, sizeof where, "onto word 0x%02X, which the update keeps",
                              other - 0x10000u);
            else if (_RslGetImageValue16(target, other, &otherValue) == RSL_STATUS_SUCCESS)
                std::snprintf(where, sizeof where, "onto the data of pointer word 0x%02X (0x%04X)",
                              other, otherValue);
            break;
        case Out::BadVpd:
            std::snprintf(where, sizeof where, "to a VPD that does not decode (%s)",
                          VPDErrorName(static_cast<uint32_t>(limit)));
            break;
        case Out::NoSignature:
            std::snprintf(where, sizeof where, "to a block without its signature (0x%04llX)",
                          limit);
            break;
        case Out::BelowStart:
        case Out::Nowhere:
            std::snprintf(where, sizeof where, "below the start of the Shadow RAM");
            break;
    }
    RslDebugPrint(RSL_LEVEL_ERROR,
                  "Incorrect image %s: its pointer word 0x%02X (0x%04X) leads %s\n", path, word,
                  value, where);
    return RSL_STATUS_INVALID_IMAGE;
}
