// The preserve functions that the arrays name for data whose size or place the NVM itself
// describes, or that must be checked before it may be carried over: boot blocks with their
// signatures and lengths, the part number in either form, the VPD, length-prefixed sections
// (with exceptions between structure versions), module data areas sized by their attribute
// word, the global module section, the 40 GbE port addresses remapped through the
// PF-to-port tables, the eTrack id, and the switch host's nine VPD areas. Also the 40 GbE
// read-only words that every flash write keeps.
//
// Most functions resolve both records, check what they must, and end in the generic copy with
// records that name the resolved places directly.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "pax/src/pax.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_preserve.h"
#include "vpd/vpd.h"

namespace {

const char kUnit[] = "rsl_preserve";

constexpr uint16_t kIscsiSignature = 0x5369;  // "iS"
constexpr uint16_t kVlanSignature = 0x4C56;   // "VL"
constexpr uint16_t kPbaPointerMark = 0xFAFA;
constexpr uint32_t kStructureVersionWord = 0x2B;
constexpr uint32_t kGlobalSectionWords = 0xC0;
constexpr uint32_t kGlobalEntries = 16;
constexpr uint32_t kGlobalEntryWords = 12;
constexpr uint32_t kSwitchVpdHeader = 8;
constexpr uint32_t kPorts = 4;
constexpr uint32_t kFunctions = 16;
constexpr uint32_t kPortAddressKind = 3;
constexpr uint32_t kFunctionAddressKind = 4;

// How a function traces a location that is not set.
enum class NotSet {
    Block,    // "... is not set. Skipping."
    Section,  // "... is not set."
    Unused,   // the generic copy's "... is not used. Skipping."
};

enum class Resolved { Set, NotSet, Failed };

Resolved ResolveBoth(void* adapter, const RSL_NVM_IMAGE* image, const RSL_PRESERVE_RECORD* I,
                     const RSL_PRESERVE_RECORD* D, NotSet style, RSL_NVM_OFFSET* inImage,
                     RSL_NVM_OFFSET* onDevice, RSL_STATUS* status) {
    const RSL_NVM_LOCATION& il = I->Location;
    const RSL_NVM_LOCATION& dl = D->Location;
    *status = _RslGetNvmLocationFromBuffer(adapter, image, &il, inImage);
    if (*status == RSL_STATUS_POINTER_NOT_SET) {
        if (style == NotSet::Block)
            RslDebugTrace("Image NVM location (0x%X 0x%X 0x%X) is not set. Skipping.\n", il.Offset1,
                          il.Offset2, il.Offset3);
        else if (style == NotSet::Section)
            RslDebugTrace("Image NVM location (0x%X 0x%X 0x%X) is not set.\n", il.Offset1,
                          il.Offset2, il.Offset3);
        else
            RslDebugTrace("Image NVM location (%d: 0x%04X 0x%04X 0x%04X) is not used. Skipping.\n",
                          il.Type, il.Offset1, il.Offset2, il.Offset3);
        *status = RSL_STATUS_SUCCESS;
        return Resolved::NotSet;
    }
    if (*status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetNvmLocationFromBuffer error", *status);
        return Resolved::Failed;
    }
    *status = _RslGetNvmLocation(adapter, &dl, onDevice);
    if (*status == RSL_STATUS_POINTER_NOT_SET) {
        if (style == NotSet::Block)
            RslDebugTrace("Device NVM location (0x%X 0x%X 0x%X) is not set. Skipping.\n",
                          dl.Offset1, dl.Offset2, dl.Offset3);
        else if (style == NotSet::Section)
            RslDebugTrace("Device NVM location (0x%X 0x%X 0x%X) is not set.\n", dl.Offset1,
                          dl.Offset2, dl.Offset3);
        else
            RslDebugTrace("Device NVM location (0x%X 0x%X 0x%X) is not used. Skipping.\n",
                          dl.Offset1, dl.Offset2, dl.Offset3);
        *status = RSL_STATUS_SUCCESS;
        return Resolved::NotSet;
    }
    if (*status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetNvmLocation error", *status);
        if (*status == RSL_STATUS_OFFSET_OUT_OF_RANGE)
            *status = _RslDeviceDataOutside(D->Id, onDevice->Offset, *status);
        else if (*status == RSL_STATUS_POINTER_UNREADABLE)
            _RslReportUnreadable(D->Id, dl.Offset1);
        return Resolved::Failed;
    }
    return Resolved::Set;
}

// A copy of the record that names the resolved place directly, with its own size.
RSL_PRESERVE_RECORD At(const RSL_PRESERVE_RECORD* record, const RSL_NVM_OFFSET& offset,
                       uint64_t size) {
    RSL_PRESERVE_RECORD r = *record;
    r.Location = {offset.Type == RSL_OFFSET_BYTE ? RSL_LOCATION_DIRECT_BYTE : RSL_LOCATION_DIRECT,
                  offset.Offset, 0, 0, 0};
    r.Size = static_cast<uint32_t>(size);
    r.PreserveFunction = nullptr;
    return r;
}

RSL_NVM_OFFSET Plus(RSL_NVM_OFFSET offset, uint32_t units) {
    offset.Offset += units;
    return offset;
}

// One image word; failures traced and returned.
RSL_STATUS ImageWord(const RSL_NVM_IMAGE* image, uint64_t index, uint16_t* value) {
    if (index > UINT32_MAX) return RSL_STATUS_OFFSET_OUT_OF_RANGE;
    RSL_STATUS status = _RslGetImageValue16(image, static_cast<uint32_t>(index), value);
    if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "_RslGetImageValue16 error", status);
    return status;
}

RSL_STATUS SetImageWord(RSL_NVM_IMAGE* image, uint64_t index, uint16_t value) {
    if (index > UINT32_MAX) return RSL_STATUS_OFFSET_OUT_OF_RANGE;
    RSL_STATUS status = _RslSetImageValue16(image, static_cast<uint32_t>(index), value);
    if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "_RslSetImageValue16 error", status);
    return status;
}

// One EEPROM word of the adapter: 6 when it cannot be read (a word the adapter's own data
// places past the EEPROM is data outside its NVM).
RSL_STATUS EepromWord(void* adapter, uint32_t id, uint64_t index, uint16_t* value) {
    uint32_t words = 0;
    if (PaxGetEepromSize(adapter, &words) == PAX_SUCCESS && index >= words)
        return _RslDeviceDataOutside(id, static_cast<uint32_t>(index), RSL_STATUS_UPDATE_ERROR);
    if (index > UINT32_MAX ||
        PaxReadEeprom16(adapter, static_cast<uint32_t>(index), value) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxReadEeprom16 error", RSL_STATUS_UPDATE_ERROR);
        _RslReportUnreadable(id, static_cast<uint32_t>(index));
        return RSL_STATUS_UPDATE_ERROR;
    }
    return RSL_STATUS_SUCCESS;
}

// Two flash bytes of the adapter at word index: 108 when they cannot be read.
RSL_STATUS FlashWord(void* adapter, uint32_t id, uint64_t index, uint16_t* value) {
    uint8_t low = 0, high = 0;
    if (!_RslIsInsideDeviceNvm(adapter, RSL_OFFSET_WORD, index, 1))
        return _RslDeviceDataOutside(id, static_cast<uint32_t>(index),
                                     RSL_STATUS_POINTER_UNREADABLE);
    if (2 * index + 1 > UINT32_MAX ||
        PaxReadFlash8(adapter, static_cast<uint32_t>(2 * index), &low) != PAX_SUCCESS ||
        PaxReadFlash8(adapter, static_cast<uint32_t>(2 * index + 1), &high) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxReadFlash8 error", RSL_STATUS_POINTER_UNREADABLE);
        _RslReportUnreadable(id, static_cast<uint32_t>(index));
        return RSL_STATUS_POINTER_UNREADABLE;
    }
    *value = static_cast<uint16_t>(low | high << 8);
    return RSL_STATUS_SUCCESS;
}

// One NVM word of the adapter: from the EEPROM inside it (6 on failure), else from flash (108).
RSL_STATUS DeviceWord(void* adapter, uint32_t id, uint64_t index, uint16_t* value) {
    uint32_t words = 0;
    if (PaxGetEepromSize(adapter, &words) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetEepromSize error", RSL_STATUS_UPDATE_ERROR);
        return RSL_STATUS_UPDATE_ERROR;
    }
    return index < words ? EepromWord(adapter, id, index, value)
                         : FlashWord(adapter, id, index, value);
}

uint16_t Merge(uint16_t image, uint16_t device, uint16_t mask) {
    return static_cast<uint16_t>((image & ~mask) | (device & mask));
}

// ---- Blocks with a signature ---------------------------------------------------------------

struct BlockRule {
    uint16_t signature;
    bool lengthInHighByte;
    bool wordOffsetsOnly;
    const char* offsetText;
    const char* deviceSignatureText;
    const char* imageSignatureText;
    const char* sizeText;
    const char* deviceEndText;
    const char* imageEndText;
    const char* blockName;  // what a warning calls the block
};

constexpr BlockRule kIscsi = {
    kIscsiSignature,
    false,
    false,
    "Image iSCSI offset exceeds image size (offset=0x%X, image size=0x%X)\n",
    "Device iSCSI block signature incorrect\n",
    "Image iSCSI block signature incorrect\n",
    "Image iSCSI block size to small (image block size=%d, adapter=%d)\n",
    "Device iSCSI block runs past the end of the EEPROM (offset=0x%X, block size=%d, EEPROM "
    "size=0x%X words)\n",
    "Image iSCSI block runs past the end of the image (offset=0x%X, block size=%d)\n",
    "iSCSI boot block",
};

constexpr BlockRule kVlan = {
    kVlanSignature,
    true,
    true,
    "Image VLAN Configuration offset exceeds image size (offset=0x%X, image size=0x%X)\n",
    "Device VLAN Configuration block signature incorrect\n",
    "Image VLAN Configuration block signature incorrect\n",
    "Image VLAN Configuration block size to small (image block size=%d, adapter=%d)\n",
    "Device VLAN Configuration block runs past the end of the EEPROM (offset=0x%X, block "
    "size=%d, EEPROM size=0x%X words)\n",
    "Image VLAN Configuration block runs past the end of the image (offset=0x%X, block "
    "size=%d)\n",
    "VLAN Configuration block",
};

RSL_STATUS PreserveBlock(const BlockRule& rule, void* adapter, RSL_NVM_IMAGE* image,
                         const RSL_PRESERVE_RECORD* I, const RSL_PRESERVE_RECORD* D) {
    RSL_NVM_OFFSET inImage = {}, onDevice = {};
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (ResolveBoth(adapter, image, I, D, NotSet::Block, &inImage, &onDevice, &status) !=
        Resolved::Set)
        return status;
    if (rule.wordOffsetsOnly) {
        if (inImage.Type != RSL_OFFSET_WORD) {
            RSL_TRACE(kUnit, "ImageOffset.Type != RSL_OFFSET_WORD error", RSL_STATUS_BAD_ARGUMENT);
            return RSL_STATUS_BAD_ARGUMENT;
        }
        if (onDevice.Type != RSL_OFFSET_WORD) {
            RSL_TRACE(kUnit, "DeviceOffset.Type != RSL_OFFSET_WORD error", RSL_STATUS_BAD_ARGUMENT);
            return RSL_STATUS_BAD_ARGUMENT;
        }
        for (const auto& [offset, record] :
             {std::pair{inImage.Offset, I}, std::pair{onDevice.Offset, D}}) {
            if (offset != 0) continue;
            RslDebugTrace("Image NVM location (0x%X 0x%X 0x%X) is set to 0. Skipping.\n",
                          record->Location.Offset1, record->Location.Offset2,
                          record->Location.Offset3);
            return RSL_STATUS_SUCCESS;
        }
    }
    uint32_t eepromWords = 0;
    if (PaxGetEepromSize(adapter, &eepromWords) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetEepromSize error", RSL_STATUS_UPDATE_ERROR);
        return RSL_STATUS_UPDATE_ERROR;
    }
    // The block's first word must lie inside the EEPROM the image is written to: an offset equal
    // to its size in words is already one word past the end, so it is refused with the rest.
    if (inImage.Offset >= eepromWords) {
        RslDebugPrint(RSL_LEVEL_ERROR, rule.offsetText, inImage.Offset, eepromWords);
        return RSL_STATUS_UPDATE_ERROR;
    }
    uint16_t deviceSignature = 0, imageSignature = 0, deviceLength = 0, imageLength = 0;
    if ((status = EepromWord(adapter, D->Id, onDevice.Offset, &deviceSignature)) !=
        RSL_STATUS_SUCCESS)
        return status;
    if (deviceSignature != rule.signature) {
        RslDebugPrint(RslIsGlobalFlagSet(RSL_FLAG_FORCE) ? RSL_LEVEL_WARNING : RSL_LEVEL_ERROR,
                      "%s", rule.deviceSignatureText);
        return _RslDeviceDataUndecodable(rule.blockName, RSL_STATUS_UPDATE_ERROR);
    }
    if ((status = ImageWord(image, inImage.Offset, &imageSignature)) != RSL_STATUS_SUCCESS)
        return status;
    if (imageSignature != rule.signature) {
        RslDebugPrint(RSL_LEVEL_ERROR, "%s", rule.imageSignatureText);
        return RSL_STATUS_UPDATE_ERROR;
    }
    if ((status = EepromWord(adapter, D->Id, onDevice.Offset + 1ull, &deviceLength)) !=
            RSL_STATUS_SUCCESS ||
        (status = ImageWord(image, inImage.Offset + 1ull, &imageLength)) != RSL_STATUS_SUCCESS)
        return status;
    if (rule.lengthInHighByte) {
        deviceLength >>= 8;
        imageLength >>= 8;
    }
    if (imageLength < deviceLength) {
        RslDebugPrint(RSL_LEVEL_ERROR, rule.sizeText, imageLength, deviceLength);
        return RSL_STATUS_UPDATE_ERROR;
    }
    // A block whose length takes it past the end of the EEPROM or of the image holds no data
    // that can be kept: said with the block, not left to the word that cannot be reached.
    if (onDevice.Offset + uint64_t{deviceLength} / 2 > eepromWords) {
        RslDebugPrint(RslIsGlobalFlagSet(RSL_FLAG_FORCE) ? RSL_LEVEL_WARNING : RSL_LEVEL_ERROR,
                      rule.deviceEndText, onDevice.Offset, deviceLength, eepromWords);
        return _RslDeviceDataUndecodable(rule.blockName, RSL_STATUS_UPDATE_ERROR);
    }
    uint16_t last = 0;
    if (imageLength >= 2 &&
        _RslGetImageValue16(image, static_cast<uint32_t>(inImage.Offset + imageLength / 2 - 1),
                            &last) != RSL_STATUS_SUCCESS) {
        RslDebugPrint(RSL_LEVEL_ERROR, rule.imageEndText, inImage.Offset, imageLength);
        return RSL_STATUS_UPDATE_ERROR;
    }
    // The whole adapter block replaces the start of the image block.
    const RSL_PRESERVE_RECORD inI = At(I, inImage, imageLength / 2);
    const RSL_PRESERVE_RECORD inD = At(D, onDevice, deviceLength / 2);
    return _RslPreserveNvmRecord(adapter, image, &inI, &inD);
}

// ---- Sections and modules ------------------------------------------------------------------

struct SectionException {
    uint16_t offset;  // from the section's length word
    uint16_t mask;
    uint32_t threshold;
};

constexpr SectionException kPhyCapabilityExceptions[] = {
    {0xB, 0x0300, 0x2010}, {0xB, 0x0001, 0x3010}, {0x8, 0x0400, 0x3010}, {0x2, 0x0002, 0x2010},
    {0x3, 0x0001, 0x2010}, {0x7, 0x00FF, 0x2010}, {0x8, 0x2000, 0x2010},
};
constexpr SectionException kPhyMappingExceptions[] = {{0x2, 0x00C0, 0x2010}};

RSL_STATUS PreserveSectionEx(void* adapter, RSL_NVM_IMAGE* image, const RSL_PRESERVE_RECORD* I,
                             const RSL_PRESERVE_RECORD* D, const SectionException* exceptions,
                             size_t count) {
    RSL_NVM_OFFSET inImage = {}, onDevice = {};
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (ResolveBoth(adapter, image, I, D, NotSet::Section, &inImage, &onDevice, &status) !=
        Resolved::Set)
        return status;
    uint16_t deviceLength = 0, imageLength = 0;
    if ((status = DeviceWord(adapter, D->Id, onDevice.Offset, &deviceLength)) !=
            RSL_STATUS_SUCCESS ||
        (status = ImageWord(image, inImage.Offset, &imageLength)) != RSL_STATUS_SUCCESS)
        return status;
    RSL_PRESERVE_RECORD inI, inD;
    if (I->Attribute == 1) {
        // The length word stays; each side's data is its own length long.
        inI = At(I, Plus(inImage, 1), imageLength);
        inD = At(D, Plus(onDevice, 1), deviceLength);
    } else {
        if (imageLength != deviceLength) return RSL_STATUS_PRESERVE_SKIPPED_MISMATCH;
        inI = At(I, inImage, imageLength + 1u);
        inD = At(D, onDevice, deviceLength + 1u);
    }
    struct Kept {
        const SectionException* rule;
        uint16_t word;
    } kept[8] = {};
    size_t keeping = 0;
    if (count != 0) {
        uint16_t deviceVersion = 0, imageVersion = 0;
        if (PaxReadEeprom16(adapter, kStructureVersionWord, &deviceVersion) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxReadEeprom16 error", RSL_STATUS_DEVICE_ACCESS_ERROR);
            _RslReportUnreadable(D->Id, kStructureVersionWord);
            return RSL_STATUS_DEVICE_ACCESS_ERROR;
        }
        if ((status = ImageWord(image, kStructureVersionWord, &imageVersion)) != RSL_STATUS_SUCCESS)
            return status;
        for (size_t i = 0; i < count && keeping < std::size(kept); ++i) {
            const SectionException& e = exceptions[i];
            if ((deviceVersion < e.threshold) == (imageVersion < e.threshold)) continue;
            kept[keeping].rule = &e;
            if ((status = ImageWord(image, inImage.Offset + uint64_t{e.offset},
                                    &kept[keeping].word)) != RSL_STATUS_SUCCESS)
                return status;
            ++keeping;
        }
    }
    if ((status = _RslPreserveNvmRecord(adapter, image, &inI, &inD)) != RSL_STATUS_SUCCESS)
        return status;
    for (size_t i = 0; i < keeping; ++i) {
        const uint64_t at = inImage.Offset + uint64_t{kept[i].rule->offset};
        uint16_t word = 0;
        if ((status = ImageWord(image, at, &word)) != RSL_STATUS_SUCCESS ||
            (status = SetImageWord(image, at, Merge(word, kept[i].word, kept[i].rule->mask))) !=
                RSL_STATUS_SUCCESS)
            return status;
    }
    return RSL_STATUS_SUCCESS;
}

// A module's data area: its size from the attribute word two words after the location (units
// of 2 words for code 0, 4 for code 1, 16 for the others, times bits 5-15).
struct ModuleArea {
    RSL_NVM_OFFSET image, device;
    uint32_t words;
};

RSL_STATUS ModuleAreaOf(void* adapter, const RSL_NVM_IMAGE* image, const RSL_PRESERVE_RECORD* I,
                        const RSL_PRESERVE_RECORD* D, bool attributesToLog, ModuleArea* area,
                        bool* present) {
    RSL_NVM_OFFSET inImage = {}, onDevice = {};
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    *present = false;
    if (ResolveBoth(adapter, image, I, D, NotSet::Section, &inImage, &onDevice, &status) !=
        Resolved::Set)
        return status;
    uint16_t deviceAttribute = 0, imageAttribute = 0;
    if ((status = DeviceWord(adapter, D->Id, onDevice.Offset + 2ull, &deviceAttribute)) !=
            RSL_STATUS_SUCCESS ||
        (status = ImageWord(image, inImage.Offset + 2ull, &imageAttribute)) != RSL_STATUS_SUCCESS)
        return status;
    if (deviceAttribute != imageAttribute) {
        const char* text =
            "Image and device module attributes differ (attributes: image=0x%X, device=0x%X)\n";
        if (attributesToLog)
            RslDebugPrint(RSL_LEVEL_ERROR, text, imageAttribute, deviceAttribute);
        else
            RslDebugTrace(text, imageAttribute, deviceAttribute);
        return RSL_STATUS_PRESERVE_SKIPPED_MISMATCH;
    }
    const uint32_t code = imageAttribute & 0x7;
    const uint32_t unit = code == 0 ? 2 : code == 1 ? 4 : 16;
    area->image = Plus(inImage, 3);
    area->device = Plus(onDevice, 3);
    area->words = (imageAttribute >> 5) * unit;
    *present = true;
    return RSL_STATUS_SUCCESS;
}

// ---- Port addresses ------------------------------------------------------------------------

// The PF-to-port table: pair 0x7 + 0x15.
constexpr RSL_NVM_LOCATION kPfToPort = {RSL_LOCATION_POINTER_PAIR, 0x7, 0x15, 0, 0};

bool SameAddress(const uint8_t* a, const uint8_t* b) {
    return std::memcmp(a, b, 6) == 0;
}

// ---- Read-only words of the 40 GbE family --------------------------------------------------

constexpr RSL_PRESERVE_RECORD ReadOnly(uint32_t id, uint32_t type, uint32_t word,
                                       RSL_PRESERVE_FUNCTION function) {
    RSL_PRESERVE_RECORD r = {};
    r.Location = {type, word, 0, 0, 0};
    r.Size = 1;
    r.Mask = 0xFFFF;
    r.Id = id;
    r.PreserveFunction = function;
    return r;
}

const RSL_PRESERVE_RECORD kReadOnlyWords[] = {
    ReadOnly(135, RSL_LOCATION_DIRECT, 0x0, nullptr),
    ReadOnly(137, RSL_LOCATION_DIRECT, 0x1, nullptr),
    ReadOnly(138, RSL_LOCATION_DIRECT, 0x2, nullptr),
    ReadOnly(113, RSL_LOCATION_POINTER, 0x6, _RslPreserveSection),
    ReadOnly(142, RSL_LOCATION_DIRECT, 0x6, nullptr),
    ReadOnly(114, RSL_LOCATION_POINTER, 0xA, _RslPreserveSection),
    ReadOnly(144, RSL_LOCATION_DIRECT, 0xA, nullptr),
    ReadOnly(115, RSL_LOCATION_POINTER, 0xD, _RslPreserveSection),
    ReadOnly(147, RSL_LOCATION_DIRECT, 0xD, nullptr),
    ReadOnly(12, RSL_LOCATION_DIRECT, 0x2F, nullptr),
    ReadOnly(116, RSL_LOCATION_POINTER, 0x3A, _RslPreserveSection),
    ReadOnly(151, RSL_LOCATION_DIRECT, 0x3A, nullptr),
    ReadOnly(117, RSL_LOCATION_POINTER, 0x3E, _RslPreserveSection),
    ReadOnly(153, RSL_LOCATION_DIRECT, 0x3E, nullptr),
};
static_assert(std::size(kReadOnlyWords) == 14);

}  // namespace

// ---- Boot blocks, part number, VPD, alternate addresses --------------------------------------

RSL_STATUS _RslPreserveIscsi(void* adapter, RSL_NVM_IMAGE* image, const RSL_PRESERVE_RECORD* I,
                             const RSL_PRESERVE_RECORD* D) {
    return PreserveBlock(kIscsi, adapter, image, I, D);
}

RSL_STATUS _RslPreserveVlanConf(void* adapter, RSL_NVM_IMAGE* image, const RSL_PRESERVE_RECORD* I,
                                const RSL_PRESERVE_RECORD* D) {
    return PreserveBlock(kVlan, adapter, image, I, D);
}

RSL_STATUS _RslPreservePba(void* adapter, RSL_NVM_IMAGE* image, const RSL_PRESERVE_RECORD* I,
                           const RSL_PRESERVE_RECORD* D) {
    RSL_NVM_OFFSET inImage = {}, onDevice = {};
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (ResolveBoth(adapter, image, I, D, NotSet::Section, &inImage, &onDevice, &status) !=
        Resolved::Set)
        return status;
    uint16_t i0 = 0, i1 = 0, d0 = 0, d1 = 0;
    if ((status = ImageWord(image, inImage.Offset, &i0)) != RSL_STATUS_SUCCESS ||
        (status = ImageWord(image, inImage.Offset + 1ull, &i1)) != RSL_STATUS_SUCCESS)
        return status;
    if ((status = EepromWord(adapter, D->Id, onDevice.Offset, &d0)) != RSL_STATUS_SUCCESS ||
        (status = EepromWord(adapter, D->Id, onDevice.Offset + 1ull, &d1)) != RSL_STATUS_SUCCESS)
        return status;
    RSL_PRESERVE_RECORD inI = At(I, inImage, I->Size);
    RSL_PRESERVE_RECORD inD = At(D, onDevice, D->Size);
    if (d0 == kPbaPointerMark) {
        // The part number lives in a block whose first word is its length in words.
        uint16_t length = 0;
        if ((status = EepromWord(adapter, D->Id, d1, &length)) != RSL_STATUS_SUCCESS) return status;
        if (!_RslIsInsideDeviceNvm(adapter, RSL_OFFSET_WORD, d1, length))
            return _RslDeviceDataOutside(D->Id, d1, RSL_STATUS_UPDATE_ERROR);
        inD = At(D, {RSL_OFFSET_WORD, d1}, length);
        if (i0 == kPbaPointerMark) {
            if ((status = ImageWord(image, i1, &length)) != RSL_STATUS_SUCCESS) return status;
            inI = At(I, {RSL_OFFSET_WORD, i1}, length);
        }
    }
    // A device part number of two words keeps that form in the image: copied into a pointer-form
    // block it would overwrite the block's length word.
    if (inI.Size < inD.Size) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Can't preserve PBA. Not enough space on image (Device PBA size: %d, Buffer "
                      "PBA size: %d)\n",
                      inD.Size, inI.Size);
        return RSL_STATUS_UPDATE_ERROR;
    }
    return _RslPreserveNvmRecord(adapter, image, &inI, &inD);
}

RSL_STATUS _RslPreserveVPD(void* adapter, RSL_NVM_IMAGE* image, const RSL_PRESERVE_RECORD* I,
                           const RSL_PRESERVE_RECORD* D) {
    auto* vpd = static_cast<VPDImage*>(PaxAllocateMemory(sizeof(VPDImage), kUnit, __LINE__));
    if (vpd == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    VPDResult loaded = LoadVPDDefault(adapter, vpd);
    const uint16_t pointer = vpd->VpdWord;
    PaxFreeAllocatedMemory(vpd, kUnit, __LINE__);
    uint32_t words = 0;
    if (loaded == VPD_EEPROM_READ && PaxGetEepromSize(adapter, &words) == PAX_SUCCESS &&
        pointer >= words) {
        // The VPD pointer leads past the EEPROM: there is no VPD to read.
        RSL_TRACE(kUnit, "LoadVPD warning.", loaded);
        return _RslDeviceDataOutside(D->Id, pointer, RSL_STATUS_UPDATE_ERROR);
    }
    if (loaded == VPD_NOT_FOUND || loaded == VPD_BLANK) {
        // The adapter has no VPD of its own: the image keeps its VPD.
        RSL_TRACE(kUnit, "LoadVPD warning.", loaded);
        return RSL_STATUS_PRESERVE_SKIPPED_UNUSABLE;
    }
    if (loaded != VPD_OK) {
        // Keeping the image's VPD would replace the adapter's own.
        RSL_TRACE(kUnit, "LoadVPD warning.", loaded);
        RslDebugPrint(RslIsGlobalFlagSet(RSL_FLAG_FORCE) ? RSL_LEVEL_WARNING : RSL_LEVEL_ERROR,
                      "Cannot preserve the device's VPD: the VPD on the device cannot be read "
                      "(%s).\n",
                      VPDErrorName(loaded));
        return _RslDeviceDataUndecodable("VPD", RSL_STATUS_UPDATE_ERROR);
    }
    return _RslPreserveNvmRecord(adapter, image, I, D);
}

RSL_STATUS _RslPreserveAltMacAddress(void* adapter, RSL_NVM_IMAGE* image,
                                     const RSL_PRESERVE_RECORD* I, const RSL_PRESERVE_RECORD* D) {
    RSL_NVM_OFFSET inImage = {}, onDevice = {};
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (ResolveBoth(adapter, image, I, D, NotSet::Section, &inImage, &onDevice, &status) ==
        Resolved::Failed)
        return status;
    // The copy skips a side whose location is not set.
    return _RslPreserveNvmRecord(adapter, image, I, D);
}

// ---- Sections --------------------------------------------------------------------------------

RSL_STATUS _RslPreserveSection(void* adapter, RSL_NVM_IMAGE* image, const RSL_PRESERVE_RECORD* I,
                               const RSL_PRESERVE_RECORD* D) {
    return PreserveSectionEx(adapter, image, I, D, nullptr, 0);
}

RSL_STATUS _RslPreservePhyCapability(void* adapter, RSL_NVM_IMAGE* image,
                                     const RSL_PRESERVE_RECORD* I, const RSL_PRESERVE_RECORD* D) {
    RSL_STATUS status = PreserveSectionEx(adapter, image, I, D, kPhyCapabilityExceptions,
                                          std::size(kPhyCapabilityExceptions));
    if (status != RSL_STATUS_SUCCESS && status != RSL_STATUS_PRESERVE_SKIPPED_MISMATCH)
        RSL_TRACE(kUnit, "_RslPreserveSectionEx error", status);
    return status;
}

RSL_STATUS _RslPreservePhyMapping(void* adapter, RSL_NVM_IMAGE* image, const RSL_PRESERVE_RECORD* I,
                                  const RSL_PRESERVE_RECORD* D) {
    RSL_STATUS status = PreserveSectionEx(adapter, image, I, D, kPhyMappingExceptions,
                                          std::size(kPhyMappingExceptions));
    if (status != RSL_STATUS_SUCCESS && status != RSL_STATUS_PRESERVE_SKIPPED_MISMATCH)
        RSL_TRACE(kUnit, "_RslPreserveSectionEx error", status);
    return status;
}

// ---- Modules ---------------------------------------------------------------------------------

RSL_STATUS _RslPreserveModule2(void* adapter, RSL_NVM_IMAGE* image, const RSL_PRESERVE_RECORD* I,
                               const RSL_PRESERVE_RECORD* D) {
    ModuleArea area = {};
    bool present = false;
    RSL_STATUS status = ModuleAreaOf(adapter, image, I, D, true, &area, &present);
    if (status != RSL_STATUS_SUCCESS || !present) return status;
    const RSL_PRESERVE_RECORD inI = At(I, area.image, area.words);
    const RSL_PRESERVE_RECORD inD = At(D, area.device, area.words);
    return _RslPreserveNvmRecord(adapter, image, &inI, &inD);
}

RSL_STATUS _RslPreserveModule2DataLow(void* adapter, RSL_NVM_IMAGE* image,
                                      const RSL_PRESERVE_RECORD* I, const RSL_PRESERVE_RECORD* D) {
    ModuleArea area = {};
    bool present = false;
    RSL_STATUS status = ModuleAreaOf(adapter, image, I, D, false, &area, &present);
    if (status != RSL_STATUS_SUCCESS || !present) return status;
    if (area.words == 0) {
        RslDebugTrace(
            "Skipping preserve:: Id: %d, Device: Offset=0x%X, Size=%d [0x%X]; Buffer: "
            "Offset=0x%X, Size=%d [0x%X]\n",
            I->Id, area.device.Offset, 0, 0, area.image.Offset, 0, 0);
        return RSL_STATUS_SUCCESS;
    }
    RSL_NVM_IMAGE device = {};
    status = _RslReadNvmBuffer(adapter, area.device.Type, area.device.Offset, area.words, &device);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslReadNvmBuffer error", status);
        _RslReportUnreadable(D->Id, area.device.Offset);
        return status;
    }
    RslDebugTrace(
        "Preserve:: Id: %d, Device: Offset=0x%X, Size=%d [0x%X]; Buffer: Offset=0x%X, "
        "Size=%d [0x%X]\n",
        I->Id, area.device.Offset, area.words, area.words, area.image.Offset, area.words,
        area.words);
    for (uint32_t i = 0; i < area.words && status == RSL_STATUS_SUCCESS; i += 2) {
        uint16_t from = 0, to = 0;
        const uint64_t at = uint64_t{area.image.Offset} + i;
        if ((status = _RslGetImageValue16(&device, i, &from)) != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslGetImageValue16 error", status);
            break;
        }
        if ((status = ImageWord(image, at, &to)) == RSL_STATUS_SUCCESS)
            status = SetImageWord(image, at, Merge(to, from, I->Mask));
    }
    _RslFreeNvmBuffer(&device);
    return status;
}

RSL_STATUS _RslPreserveModuleOuiBytes(void* adapter, RSL_NVM_IMAGE* image,
                                      const RSL_PRESERVE_RECORD* I, const RSL_PRESERVE_RECORD* D) {
    RSL_NVM_OFFSET inImage = {}, onDevice = {};
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (ResolveBoth(adapter, image, I, D, NotSet::Unused, &inImage, &onDevice, &status) !=
        Resolved::Set)
        return status;
    uint16_t imageLength = 0, deviceLength = 0;
    if ((status = ImageWord(image, inImage.Offset, &imageLength)) != RSL_STATUS_SUCCESS ||
        (status = FlashWord(adapter, D->Id, onDevice.Offset, &deviceLength)) != RSL_STATUS_SUCCESS)
        return status;
    if (imageLength <= kGlobalSectionWords) {
        RslDebugPrint(RSL_LEVEL_WARNING,
                      "EMP Global Module Section length in image is incorrect (length: "
                      "image=0x%X)\n",
                      imageLength);
        return RSL_STATUS_PRESERVE_SKIPPED_MISMATCH;
    }
    if (deviceLength <= kGlobalSectionWords) {
        RslDebugPrint(RSL_LEVEL_WARNING,
                      "EMP Global Module Section length on device is incorrect (length: "
                      "image=0x%X)\n",
                      deviceLength);
        return RSL_STATUS_PRESERVE_SKIPPED_MISMATCH;
    }
    RSL_NVM_IMAGE device = {};
    if ((status = _RslReadNvmBuffer(adapter, onDevice.Type, onDevice.Offset + 2,
                                    kGlobalSectionWords, &device)) != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslReadNvmBuffer error", status);
        _RslReportUnreadable(D->Id, onDevice.Offset + 2);
        return status;
    }
    for (uint32_t k = 0; k < kGlobalEntries && status == RSL_STATUS_SUCCESS; ++k) {
        for (uint32_t w = 0; w < 2 && status == RSL_STATUS_SUCCESS; ++w) {
            const uint32_t entry = kGlobalEntryWords * k + w;
            const uint64_t at = uint64_t{inImage.Offset} + 2 + entry;
            uint16_t from = 0, to = 0;
            if ((status = _RslGetImageValue16(&device, entry, &from)) != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "_RslGetImageValue16 error", status);
                break;
            }
            if ((status = ImageWord(image, at, &to)) == RSL_STATUS_SUCCESS)
                status = SetImageWord(image, at, Merge(to, from, I->Mask));
        }
    }
    _RslFreeNvmBuffer(&device);
    return status;
}

// ---- Port addresses ------------------------------------------------------------------------

RSL_STATUS _RslFtyReadPfPortNumFromEeprom(void* adapter, uint32_t function, uint32_t* port) {
    if (port == nullptr || function >= kFunctions) return RSL_STATUS_BAD_ARGUMENT;
    RSL_NVM_OFFSET table = {};
    RSL_STATUS status = _RslGetNvmLocation(adapter, &kPfToPort, &table);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetNvmLocation error", status);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    uint16_t low = 0, high = 0;
    const uint32_t at = table.Offset + 2 * function;
    if (PaxReadEeprom16(adapter, at, &low) != PAX_SUCCESS ||
        PaxReadEeprom16(adapter, at + 1, &high) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxReadEeprom16 error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        _RslReportUnreadable(RSL_ID_PORT_MACS, at);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    *port = uint32_t{high} << 16 | low;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslFtyReadPfPortNumFromBuffor(void* adapter, const RSL_NVM_IMAGE* image,
                                          uint32_t function, uint32_t* port) {
    if (port == nullptr || function >= kFunctions) return RSL_STATUS_BAD_ARGUMENT;
    RSL_NVM_OFFSET table = {};
    RSL_STATUS status = _RslGetNvmLocationFromBuffer(adapter, image, &kPfToPort, &table);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetNvmLocationFromBuffer error", status);
        return status;
    }
    uint16_t low = 0, high = 0;
    const uint64_t at = uint64_t{table.Offset} + 2 * function;
    if ((status = ImageWord(image, at, &low)) != RSL_STATUS_SUCCESS ||
        (status = ImageWord(image, at + 1, &high)) != RSL_STATUS_SUCCESS)
        return status;
    *port = uint32_t{high} << 16 | low;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslFtyWritePortMacAddressToImage(void* adapter, RSL_NVM_IMAGE* image,
                                             const RSL_PRESERVE_RECORD* record, uint32_t port,
                                             const uint8_t* address) {
    if (record == nullptr || address == nullptr || port >= kPorts) return RSL_STATUS_BAD_ARGUMENT;
    RSL_NVM_OFFSET first = {}, second = {};
    RSL_NVM_LOCATION next = record->Location;
    next.Offset2 += 2;
    RSL_STATUS status = _RslGetNvmLocationFromBuffer(adapter, image, &record->Location, &first);
    if (status == RSL_STATUS_SUCCESS)
        status = _RslGetNvmLocationFromBuffer(adapter, image, &next, &second);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetNvmLocationFromBuffer error", status);
        return status;
    }
    auto word = [address](int i) {
        return static_cast<uint16_t>(address[i] | address[i + 1] << 8);
    };
    const uint64_t at = uint64_t{first.Offset} + 2 * port;
    if ((status = SetImageWord(image, at, word(0))) != RSL_STATUS_SUCCESS ||
        (status = SetImageWord(image, at + 1, word(2))) != RSL_STATUS_SUCCESS ||
        (status = SetImageWord(image, uint64_t{second.Offset} + 2 * port, word(4))) !=
            RSL_STATUS_SUCCESS)
        return status;
    return RSL_STATUS_SUCCESS;
}

namespace {

// Whether the adapter's port address tables and its PF-to-port table (the record's pair, the
// pair after it, and the PF pair) lie inside its NVM; the first offset outside otherwise.
bool PortTablesInside(void* adapter, const RSL_PRESERVE_RECORD* record, uint32_t* outside) {
    RSL_NVM_LOCATION next = record->Location;
    next.Offset2 += 2;
    const std::pair<RSL_NVM_LOCATION, uint32_t> tables[] = {
        {record->Location, 2 * kPorts}, {next, 2 * kPorts}, {kPfToPort, 2 * kFunctions}};
    for (const auto& [location, words] : tables) {
        // The pair of words that names the table, then the table.
        uint32_t pointer = 0;
        RSL_STATUS status = _RslReadNvmPointer(adapter, location.Offset1, 1, &pointer);
        *outside = location.Offset1;
        if (status == RSL_STATUS_POINTER_NOT_SET) return false;
        if (status != RSL_STATUS_SUCCESS) continue;  // a read failure, reported by the reads
        const uint64_t pair = uint64_t{pointer} + location.Offset2;
        *outside = static_cast<uint32_t>(pair);
        if (!_RslIsInsideDeviceNvm(adapter, RSL_OFFSET_WORD, pair, 2)) return false;
        RSL_NVM_OFFSET at = {};
        status = _RslGetNvmLocation(adapter, &location, &at);
        *outside = at.Offset;
        if (status == RSL_STATUS_OFFSET_OUT_OF_RANGE ||
            (status == RSL_STATUS_SUCCESS &&
             !_RslIsInsideDeviceNvm(adapter, RSL_OFFSET_WORD, at.Offset, words)))
            return false;
    }
    return true;
}

}  // namespace

RSL_STATUS _RslPreservePortMacAddress(void* adapter, RSL_NVM_IMAGE* image,
                                      const RSL_PRESERVE_RECORD* I, const RSL_PRESERVE_RECORD* D) {
    if (I == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    uint32_t outside = 0;
    if (!PortTablesInside(adapter, D != nullptr ? D : I, &outside))
        return _RslDeviceDataOutside(RSL_ID_PORT_MACS, outside, RSL_STATUS_DEVICE_ACCESS_ERROR);
    uint8_t ports[kPorts][6] = {}, functions[kFunctions][6] = {};
    for (uint32_t i = 0; i < kPorts + kFunctions; ++i) {
        const bool port = i < kPorts;
        PaxStatus read = PaxReadMacAddressFromEepromByIndex(
            adapter, port ? kPortAddressKind : kFunctionAddressKind,
            port ? ports[i] : functions[i - kPorts], port ? i : i - kPorts);
        if (read != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxReadMacAddressFromEepromByIndex error",
                      RSL_STATUS_DEVICE_ACCESS_ERROR);
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "Cannot read the device's port MAC addresses to preserve them.\n");
            return RSL_STATUS_DEVICE_ACCESS_ERROR;
        }
    }
    constexpr uint32_t kNone = kFunctions;
    uint32_t lowest[kPorts] = {kNone, kNone, kNone, kNone};
    uint32_t imagePort[kFunctions] = {};
    for (uint32_t f = 0; f < kFunctions; ++f) {
        uint32_t devicePort = 0;
        RSL_STATUS status = _RslFtyReadPfPortNumFromEeprom(adapter, f, &devicePort);
        if (status == RSL_STATUS_SUCCESS)
            status = _RslFtyReadPfPortNumFromBuffor(adapter, image, f, &imagePort[f]);
        if (status != RSL_STATUS_SUCCESS) return status;
        if (devicePort < kPorts && f < lowest[devicePort]) lowest[devicePort] = f;
    }
    bool written[kPorts] = {}, done[kPorts] = {};
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    // Each adapter port goes to the image port that its lowest function serves there.
    for (uint32_t p = 0; p < kPorts; ++p) {
        const uint32_t first = lowest[p];
        if (first == kNone) continue;
        const uint32_t q = imagePort[first];
        // An image port that another adapter port took already: this one goes to a free port
        // below rather than over that address.
        if (q >= kPorts || written[q]) continue;
        const uint8_t* address = ports[p];
        for (uint32_t f = 0; f < kFunctions; ++f) {
            if (f != first && SameAddress(functions[f], ports[p])) {
                address = functions[first];
                break;
            }
        }
        RSL_STATUS status = _RslFtyWritePortMacAddressToImage(adapter, image, I, q, address);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslFtyWritePortMacAddressToImage error", status);
            result = status;
            break;
        }
        written[q] = done[p] = true;
    }
    // The ports left over take the free image ports in order.
    for (uint32_t p = 0; p < kPorts; ++p) {
        if (done[p]) continue;
        uint32_t q = 0;
        while (q < kPorts && written[q]) ++q;
        if (q == kPorts) break;
        written[q] = true;
        RSL_STATUS status = _RslFtyWritePortMacAddressToImage(adapter, image, I, q, ports[p]);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslFtyWritePortMacAddressToImage error", status);
            result = status;
        }
    }
    return result;
}

// ---- eTrack id, switch-host VPD areas, read-only words ---------------------------------------

RSL_STATUS _RslPreserveETrackId(void* adapter, RSL_NVM_IMAGE* image, const RSL_PRESERVE_RECORD* I,
                                const RSL_PRESERVE_RECORD* D) {
    if (I == nullptr || D == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    const uint32_t device = D->Location.Offset1, at = I->Location.Offset1;
    uint16_t low = 0, high = 0;
    if (PaxReadEeprom16(adapter, device, &low) != PAX_SUCCESS) low = 0;
    if (PaxReadEeprom16(adapter, device + 1, &high) != PAX_SUCCESS) high = 0;
    if ((low == 0 && high == 0) || (low == 0xFFFF && high == 0xFFFF)) {
        uint32_t id = 0;
        if (PaxReadETrackId(adapter, &id) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxReadETrackId error", RSL_STATUS_UPDATE_ERROR);
            _RslReportUnreadable(I->Id, device);
            return RSL_STATUS_UPDATE_ERROR;
        }
        low = static_cast<uint16_t>(id);
        high = static_cast<uint16_t>(id >> 16);
    }
    RSL_STATUS status = SetImageWord(image, at, low);
    if (status == RSL_STATUS_SUCCESS) status = SetImageWord(image, at + 1ull, high);
    return status;
}

RSL_STATUS _RslSwqPreserveVpd(void* adapter, RSL_NVM_IMAGE* image, const RSL_PRESERVE_RECORD* I,
                              const RSL_PRESERVE_RECORD* D) {
    if (I == nullptr || D == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    // An area whose pointer is not set leaves the offset unwritten.
    constexpr uint32_t kUnwritten = 0xFFFFFFFFu;
    RSL_NVM_OFFSET inImage = {kUnwritten, 0}, onDevice = {kUnwritten, 0};
    if (_RslSwqGetVpdOffsetFromBuffer(adapter, image, I->Id, &inImage) != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslSwqGetVpdOffsetFromBuffer error", RSL_STATUS_UPDATE_ERROR);
        return RSL_STATUS_UPDATE_ERROR;
    }
    if (_RslSwqGetVpdOffset(adapter, D->Id, &onDevice) != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslSwqGetVpdOffset error", RSL_STATUS_UPDATE_ERROR);
        return RSL_STATUS_UPDATE_ERROR;
    }
    if (onDevice.Type == kUnwritten) return RSL_STATUS_SUCCESS;  // the adapter has no such area
    auto* vpd = static_cast<VPDImage*>(PaxAllocateMemory(sizeof(VPDImage), kUnit, __LINE__));
    if (vpd == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    VPDResult loaded = LoadVPDFromFlash(adapter, onDevice.Offset, vpd);
    PaxFreeAllocatedMemory(vpd, kUnit, __LINE__);
    const uint32_t area = I->Id - RSL_ID_VPD;
    if (loaded != VPD_OK && loaded != VPD_NOT_FOUND && loaded != VPD_BLANK) {
        // Keeping the image's area would replace the adapter's own VPD.
        RSL_TRACE(kUnit, "LoadVPDFromFlash error", loaded);
        RslDebugPrint(RslIsGlobalFlagSet(RSL_FLAG_FORCE) ? RSL_LEVEL_WARNING : RSL_LEVEL_ERROR,
                      "Cannot preserve the device's VPD area %u: the VPD on the device is not "
                      "valid (%s).\n",
                      area, VPDErrorName(loaded));
        char what[32];
        std::snprintf(what, sizeof what, "VPD area %u", static_cast<unsigned>(area));
        return _RslDeviceDataUndecodable(what, RSL_STATUS_UPDATE_ERROR);
    }
    if (inImage.Type == kUnwritten) {
        if (loaded != VPD_OK) return RSL_STATUS_SUCCESS;
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Cannot preserve the device's VPD area %u: the image has no place for it.\n",
                      area);
        return RSL_STATUS_UPDATE_ERROR;
    }
    if (inImage.Offset < kSwitchVpdHeader || onDevice.Offset < kSwitchVpdHeader) {
        RSL_TRACE(kUnit, "VPD offset error", RSL_STATUS_UPDATE_ERROR);
        return RSL_STATUS_UPDATE_ERROR;
    }
    // The 8 bytes before the VPD belong to the area.
    inImage.Offset -= kSwitchVpdHeader;
    onDevice.Offset -= kSwitchVpdHeader;
    const RSL_PRESERVE_RECORD inI = At(I, inImage, I->Size);
    const RSL_PRESERVE_RECORD inD = At(D, onDevice, D->Size);
    return _RslPreserveNvmRecord(adapter, image, &inI, &inD);
}

void _RslGetFtyReadOnlyWords(const RSL_PRESERVE_RECORD** records, uint32_t* count) {
    *records = kReadOnlyWords;
    *count = static_cast<uint32_t>(std::size(kReadOnlyWords));
}

RSL_STATUS _RslFtyPreserveReadOnlyWords(void* adapter, RSL_NVM_IMAGE* image) {
    RSL_STATUS status =
        _RslPreserveNvm(adapter, image, kReadOnlyWords,
                        static_cast<uint32_t>(std::size(kReadOnlyWords)), nullptr, 0);
    if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "_RslPreserveNvm error", status);
    return status;
}
