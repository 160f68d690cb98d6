// The image handle and its accessors, reads of the device's NVM, pointer words and the
// resolution of NVM locations against the device or inside an image; the NVM structure version,
// the section CRCs and the VPD offset.
//
// Every access is bounds-checked: a location is inside the NVM or the image only when the data
// it names fits there (at least one unit, or the whole record for the record resolvers), so that
// no step reads or writes past the end of a buffer or reports a location at the very end as
// usable.
#include <array>
#include <cstring>

#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_preserve.h"

namespace {

const char kUnit[] = "rsl_preserve";

constexpr uint32_t kPointerMask = 0x7FFF;
constexpr uint32_t kPointerNotSet = 0x7FFF;
constexpr uint32_t kSectorPointerBit = 0x8000;
constexpr uint32_t kWordsPerSector = 2048;  // 4 KB
// The adapter modules (a MAC type's high 16 bits) whose flash pointers can count sectors.
constexpr uint32_t kTenGigabitModule = 3, kFortyGigabitModule = 5;

uint32_t EepromKind(void* adapter) {
    const PaxEepromInfo* info = PaxGetEepromInfo(adapter);
    return info != nullptr ? info->Kind : 0;
}

bool IsWordAddressedAdapter(void* adapter) {
    return EepromKind(adapter) != 3;
}

// ---- Shadow RAM banks ----------------------------------------------------------------------

// A word-addressed adapter whose Shadow RAM (of `words` words) is kept in two banks at the start
// of its flash: the words after the Shadow RAM up to twice its size are the second bank's.
bool HasShadowRamBanks(void* adapter, uint32_t* words) {
    return IsWordAddressedAdapter(adapter) && PaxIsFlashModuleSupported(adapter, 0) &&
           PaxGetEepromSize(adapter, words) == PAX_SUCCESS && *words != 0;
}

struct BankRule {
    uint32_t macTypeFirst;
    uint32_t macTypeLast;
    uint32_t signatureByte;
    uint32_t bankSize;
};
constexpr BankRule kBankRules[] = {
    {GQB_LIB_SABRI, GQB_LIB_SABRI, 0x25, 0x1000},
    {TENX_CORE_MAC_TYPE_YIMDA, TENX_CORE_MAC_TYPE_YIMDA, 0, 0x1000},
    {TENX_CORE_MAC_TYPE_YORVA, TENX_CORE_MAC_TYPE_YORVAEM_A, 0, 0x4000},
    {FTY_CORE_MAC_TYPE_ZORVA, FTY_CORE_MAC_TYPE_ZORVA, 0, 0x10000},
    {FTY_CORE_MAC_TYPE_KELVANE, FTY_CORE_MAC_TYPE_KELVANE, 0, 0x10000},
};

bool BankIsValid(const uint8_t* data, uint32_t size, uint64_t signature) {
    return signature < size && (data[signature] & 0xC0) == 0x40;
}

// ---- Location resolution -------------------------------------------------------------------

// Where P(x), W(x) and F(x) come from, and how large the NVM is, for one resolution.
struct Source {
    void* adapter;
    const RSL_NVM_IMAGE* image;  // null: the device
    uint64_t byteSize;
};

RSL_STATUS Pointer(const Source& s, uint32_t x, bool validate, uint32_t* value) {
    // A pointer word of the device behind its EEPROM is read from flash; one in the second
    // Shadow RAM bank (a chain that an out-of-range pointer led there) is no word of the NVM's.
    uint32_t words = 0;
    const bool banked = HasShadowRamBanks(s.adapter, &words);
    if (s.image == nullptr && banked && x >= words && x < 2ull * words) {
        RSL_TRACE(kUnit, "Pointer word in the second Shadow RAM bank",
                  RSL_STATUS_OFFSET_OUT_OF_RANGE);
        return RSL_STATUS_OFFSET_OUT_OF_RANGE;
    }
    uint32_t raw = 0;
    RSL_STATUS status = s.image == nullptr
                            ? _RslReadNvmPointer(s.adapter, x, 0, &raw)
                            : _RslReadNvmPointerFromBuffer(s.adapter, s.image, x, 0, &raw);
    uint32_t v = raw;
    if (status == RSL_STATUS_SUCCESS && validate) status = _RslValidateNvmPointer(s.adapter, &v);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(
            kUnit,
            s.image == nullptr ? "_RslReadNvmPointer error" : "_RslReadNvmPointerFromBuffer error",
            status);
        return status;
    }
    // A sector pointer names flash behind both banks: one of fewer sectors than they take
    // (0x8000, sector 0) wraps round into them.
    if (validate && banked && (raw & kSectorPointerBit) != 0 &&
        _RslIsSectorPointerFamily(PaxGetAdapterMacType(s.adapter)) && v < 2ull * words) {
        RSL_TRACE(kUnit, "Sector pointer into the Shadow RAM banks",
                  RSL_STATUS_OFFSET_OUT_OF_RANGE);
        return RSL_STATUS_OFFSET_OUT_OF_RANGE;
    }
    *value = v;
    return RSL_STATUS_SUCCESS;
}

// F(x). An erased pointer (0xFFFFFF) is "not set", as an erased pointer word is: the data it
// would name does not exist there.
RSL_STATUS FlashPointer(const Source& s, uint32_t x, uint32_t* value) {
    uint32_t v = 0;
    if (s.image != nullptr) {
        RSL_STATUS status = _RslGetImageValue24(s.image, x, &v);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslGetImageValue24 error", status);
            return status;
        }
    } else {
        for (uint32_t i = 0; i < 3; ++i) {
            uint8_t byte = 0;
            if (PaxReadFlash8(s.adapter, x + i, &byte) != PAX_SUCCESS) {
                RSL_TRACE(kUnit, "PaxReadFlash8 error", RSL_STATUS_POINTER_UNREADABLE);
                return RSL_STATUS_POINTER_UNREADABLE;
            }
            v = v << 8 | byte;
        }
    }
    if (v == 0xFFFFFF) {
        RSL_TRACE(kUnit, "Invalid pointer", RSL_STATUS_POINTER_NOT_SET);
        return RSL_STATUS_POINTER_NOT_SET;
    }
    *value = v;
    return RSL_STATUS_SUCCESS;
}

// Whether `units` units from the resolved offset lie inside the NVM or the image.
bool Fits(const Source& s, const RSL_NVM_OFFSET& offset, uint32_t units) {
    uint64_t width = offset.Type == RSL_OFFSET_WORD ? 2 : 1;
    uint64_t end = (static_cast<uint64_t>(offset.Offset) + (units == 0 ? 1 : units)) * width;
    return end <= s.byteSize;
}

RSL_STATUS Resolve(const Source& s, const RSL_NVM_LOCATION* location, uint32_t units,
                   RSL_NVM_OFFSET* offset) {
    const RSL_NVM_LOCATION& l = *location;
    uint32_t a = 0, b = 0, p = 0, w0 = 0, w1 = 0;
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    RSL_NVM_OFFSET result = {RSL_OFFSET_WORD, 0};
    // A pointer word that lies outside the NVM is where the resolution left it.
    auto Pointer = [&](const Source& from, uint32_t x, bool validate, uint32_t* value) {
        RSL_STATUS read = ::Pointer(from, x, validate, value);
        if (read == RSL_STATUS_OFFSET_OUT_OF_RANGE) *offset = {RSL_OFFSET_WORD, x};
        return read;
    };
    switch (l.Type) {
        case RSL_LOCATION_DIRECT:
            result.Offset = l.Offset1;
            break;
        case RSL_LOCATION_POINTER:
        case RSL_LOCATION_DOUBLE_POINTER:
        case RSL_LOCATION_TRIPLE_POINTER:
        case RSL_LOCATION_POINTER_PAIR:
        case RSL_LOCATION_POINTER_PAIR_HEADER:
            if ((status = Pointer(s, l.Offset1, true, &p)) != RSL_STATUS_SUCCESS) return status;
            a = p + l.Offset2;
            if (l.Type == RSL_LOCATION_POINTER) {
                result.Offset = a;
            } else if (l.Type == RSL_LOCATION_DOUBLE_POINTER ||
                       l.Type == RSL_LOCATION_TRIPLE_POINTER) {
                if ((status = Pointer(s, a, true, &p)) != RSL_STATUS_SUCCESS) return status;
                b = a + p + l.Offset3;
                if (l.Type == RSL_LOCATION_DOUBLE_POINTER) {
                    result.Offset = b;
                } else {
                    if ((status = Pointer(s, b, true, &p)) != RSL_STATUS_SUCCESS) return status;
                    result.Offset = b + p + l.Offset4;
                }
            } else {
                if ((status = Pointer(s, a, false, &w0)) != RSL_STATUS_SUCCESS ||
                    (status = Pointer(s, a + 1, false, &w1)) != RSL_STATUS_SUCCESS) {
                    return status;
                }
                result.Offset = w0 + w1;
                if (l.Type == RSL_LOCATION_POINTER_PAIR_HEADER) result.Offset -= 3;
            }
            break;
        case RSL_LOCATION_DIRECT_BYTE:
            result = {RSL_OFFSET_BYTE, l.Offset1};
            break;
        case RSL_LOCATION_FLASH_POINTER:
            if ((status = FlashPointer(s, l.Offset1, &p)) != RSL_STATUS_SUCCESS) return status;
            result = {RSL_OFFSET_BYTE, p + l.Offset2};
            break;
        default:
            RSL_TRACE(kUnit, "RSL_NVM_LOCATION.Type error", RSL_STATUS_BAD_ARGUMENT);
            return RSL_STATUS_BAD_ARGUMENT;
    }
    *offset = result;
    if (!Fits(s, result, units)) {
        RslDebugTrace("%s:%s:%d: Offset 0x%X (%u units) exceeds NVM size 0x%llX [0x%X]\n", kUnit,
                      __func__, __LINE__, result.Offset, units,
                      static_cast<unsigned long long>(s.byteSize), RSL_STATUS_OFFSET_OUT_OF_RANGE);
        return RSL_STATUS_OFFSET_OUT_OF_RANGE;
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS DeviceSource(void* adapter, Source* s) {
    uint32_t kind = EepromKind(adapter);
    uint32_t size = 0;
    PaxStatus status = 0;
    if (kind == 2 || kind == 3) {
        status = PaxGetFlashSize(adapter, &size);
        s->byteSize = size;
    } else {
        status = PaxGetEepromSize(adapter, &size);
        s->byteSize = 2ull * size;
    }
    if (status != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetEepromSize error", RSL_STATUS_POINTER_UNREADABLE);
        return RSL_STATUS_POINTER_UNREADABLE;
    }
    s->adapter = adapter;
    s->image = nullptr;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS ImageSource(void* adapter, const RSL_NVM_IMAGE* image, Source* s) {
    if (image == nullptr || image->Kind < RSL_IMAGE_WORDS || image->Kind > RSL_IMAGE_SHADOW_RAM) {
        RSL_TRACE(kUnit, "Image kind error", RSL_STATUS_IMAGE_DOES_NOT_FIT);
        return RSL_STATUS_IMAGE_DOES_NOT_FIT;
    }
    s->adapter = adapter;
    s->image = image;
    s->byteSize = _RslGetImageByteSize(image);
    return RSL_STATUS_SUCCESS;
}

// ---- Little helpers of the accessors -------------------------------------------------------

uint16_t LoadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void StoreLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The byte position of word `index`, or false when it lies outside the image or the kind is
// unknown (status set accordingly).
bool WordPosition(const RSL_NVM_IMAGE* h, uint32_t index, uint64_t* position, RSL_STATUS* status) {
    if (h == nullptr || h->Data == nullptr || h->Kind < RSL_IMAGE_WORDS ||
        h->Kind > RSL_IMAGE_SHADOW_RAM) {
        *status = RSL_STATUS_BAD_ARGUMENT;
        return false;
    }
    uint64_t i = index;
    uint64_t words = h->Kind == RSL_IMAGE_WORDS ? h->Size : h->Size / 2;
    if (h->Kind == RSL_IMAGE_SHADOW_RAM && h->BankOffset != 0 && i < h->BankOffset / 2) {
        i += h->BankOffset / 2;  // words of the first bank come from the active second bank
    }
    if (i >= words) {
        *status = RSL_STATUS_OFFSET_OUT_OF_RANGE;
        return false;
    }
    *position = 2 * i;
    return true;
}

RSL_STATUS CheckBytes(const RSL_NVM_IMAGE* h, uint32_t offset, uint32_t count) {
    if (h == nullptr || h->Data == nullptr || h->Kind != RSL_IMAGE_BYTES)
        return RSL_STATUS_BAD_ARGUMENT;
    if (static_cast<uint64_t>(offset) + count > h->Size) return RSL_STATUS_OFFSET_OUT_OF_RANGE;
    return RSL_STATUS_SUCCESS;
}

constexpr std::array<uint8_t, 256> MakeCrc8Table() {
    std::array<uint8_t, 256> table = {};
    for (uint32_t i = 0; i < 256; ++i) {
        uint8_t c = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            c = static_cast<uint8_t>((c & 0x80) != 0 ? (c << 1) ^ 0x07 : c << 1);
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint8_t, 256> kCrc8Table = MakeCrc8Table();

constexpr uint32_t kFtyStructureWord = 0x2B;
constexpr uint32_t kSwitchStructureByte = 0x58;

}  // namespace

// ---- Image handle ------------------------------------------------------------------------------

RSL_STATUS _RslGetOffsetToActiveEepromBank(void* adapter, const uint8_t* data, uint32_t size,
                                           uint32_t* bankOffset) {
    if (data == nullptr || bankOffset == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    uint32_t macType = PaxGetAdapterMacType(adapter);
    if (macType == SWQ_CORE_MAC_TYPE_PF) return RSL_STATUS_NO_BANKS;
    for (const BankRule& rule : kBankRules) {
        if (macType < rule.macTypeFirst || macType > rule.macTypeLast) continue;
        if (BankIsValid(data, size, rule.signatureByte)) {
            *bankOffset = 0;
            return RSL_STATUS_SUCCESS;
        }
        if (BankIsValid(data, size, static_cast<uint64_t>(rule.signatureByte) + rule.bankSize)) {
            *bankOffset = rule.bankSize;
            return RSL_STATUS_SUCCESS;
        }
        RslDebugTrace("No valid Shadow RAM bank found in image!\n");
        return RSL_STATUS_IMAGE_DOES_NOT_FIT;
    }
    return RSL_STATUS_BAD_ARGUMENT;
}

RSL_STATUS _RslInitializeImageHandle(void* adapter, uint32_t kind, void* data, uint32_t size,
                                     RSL_NVM_IMAGE* handle) {
    if (handle == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    handle->Kind = kind;
    handle->Data = static_cast<uint8_t*>(data);
    handle->Size = size;
    handle->BankOffset = 0;
    if (kind != RSL_IMAGE_SHADOW_RAM) return RSL_STATUS_SUCCESS;
    RSL_STATUS status =
        _RslGetOffsetToActiveEepromBank(adapter, handle->Data, size, &handle->BankOffset);
    if (status != RSL_STATUS_SUCCESS)
        RSL_TRACE(kUnit, "_RslGetOffsetToActiveEepromBank error", status);
    return status;
}

RSL_STATUS _RslGetImageValue16(const RSL_NVM_IMAGE* handle, uint32_t index, uint16_t* value) {
    uint64_t position = 0;
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (value == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    if (!WordPosition(handle, index, &position, &status)) return status;
    if (handle->Kind == RSL_IMAGE_WORDS)
        std::memcpy(value, handle->Data + position, sizeof *value);
    else
        *value = LoadLe16(handle->Data + position);
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslSetImageValue16(RSL_NVM_IMAGE* handle, uint32_t index, uint16_t value) {
    uint64_t position = 0;
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (!WordPosition(handle, index, &position, &status)) return status;
    if (handle->Kind == RSL_IMAGE_WORDS)
        std::memcpy(handle->Data + position, &value, sizeof value);
    else
        StoreLe16(handle->Data + position, value);
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslGetImageValue8(const RSL_NVM_IMAGE* handle, uint32_t offset, uint8_t* value) {
    RSL_STATUS status = CheckBytes(handle, offset, 1);
    if (status != RSL_STATUS_SUCCESS || value == nullptr)
        return value == nullptr ? RSL_STATUS_BAD_ARGUMENT : status;
    *value = handle->Data[offset];
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslSetImageValue8(RSL_NVM_IMAGE* handle, uint32_t offset, uint8_t value) {
    RSL_STATUS status = CheckBytes(handle, offset, 1);
    if (status != RSL_STATUS_SUCCESS) return status;
    handle->Data[offset] = value;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslGetImageValue24(const RSL_NVM_IMAGE* handle, uint32_t offset, uint32_t* value) {
    RSL_STATUS status = CheckBytes(handle, offset, 3);
    if (status != RSL_STATUS_SUCCESS || value == nullptr)
        return value == nullptr ? RSL_STATUS_BAD_ARGUMENT : status;
    const uint8_t* p = handle->Data + offset;
    *value = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslGetImageValue32(const RSL_NVM_IMAGE* handle, uint32_t offset, uint32_t* value) {
    RSL_STATUS status = CheckBytes(handle, offset, 4);
    if (status != RSL_STATUS_SUCCESS || value == nullptr)
        return value == nullptr ? RSL_STATUS_BAD_ARGUMENT : status;
    const uint8_t* p = handle->Data + offset;
    *value = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
             static_cast<uint32_t>(p[2]) << 8 | p[3];
    return RSL_STATUS_SUCCESS;
}

uint32_t _RslGetImageByteSize(const RSL_NVM_IMAGE* handle) {
    if (handle == nullptr) return 0;
    return handle->Kind == RSL_IMAGE_WORDS ? 2 * handle->Size : handle->Size;
}

void _RslFreeNvmBuffer(RSL_NVM_IMAGE* handle) {
    if (handle == nullptr) return;
    PaxFreeAllocatedMemory(handle->Data, kUnit, __LINE__);
    handle->Data = nullptr;
}

// ---- Device NVM --------------------------------------------------------------------------------

RSL_STATUS _RslReadNvmBuffer(void* adapter, uint32_t offsetType, uint32_t offset, uint32_t count,
                             RSL_NVM_IMAGE* handle) {
    if (handle == nullptr || count == 0) {
        RSL_TRACE(kUnit, "Invalid parameters", RSL_STATUS_BAD_ARGUMENT);
        return RSL_STATUS_BAD_ARGUMENT;
    }
    handle->Data = nullptr;
    handle->BankOffset = 0;
    if (IsWordAddressedAdapter(adapter)) {
        if (offsetType != RSL_OFFSET_WORD) {
            RSL_TRACE(kUnit, "Offset.Type error", RSL_STATUS_BAD_ARGUMENT);
            return RSL_STATUS_BAD_ARGUMENT;
        }
        uint32_t words = 0;
        if (PaxGetEepromSize(adapter, &words) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxGetEepromSize error", RSL_STATUS_DEVICE_ACCESS_ERROR);
            return RSL_STATUS_DEVICE_ACCESS_ERROR;
        }
        if (offset < words) {
            if (count > UINT32_MAX / 2) return RSL_STATUS_BAD_ARGUMENT;
            auto* data = static_cast<uint8_t*>(PaxAllocateMemory(2 * count, kUnit, __LINE__));
            if (data == nullptr) {
                RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
                return RSL_STATUS_NO_MEMORY;
            }
            if (PaxReadEepromBuffer16(adapter, offset, count, reinterpret_cast<uint16_t*>(data)) !=
                PAX_SUCCESS) {
                RSL_TRACE(kUnit, "PaxReadEepromBuffer16 error", RSL_STATUS_DEVICE_ACCESS_ERROR);
                PaxFreeAllocatedMemory(data, kUnit, __LINE__);
                return RSL_STATUS_DEVICE_ACCESS_ERROR;
            }
            handle->Kind = RSL_IMAGE_WORDS;
            handle->Data = data;
            handle->Size = count;
            return RSL_STATUS_SUCCESS;
        }
    }
    uint64_t start = offset, length = count;
    if (offsetType == RSL_OFFSET_WORD) {
        start *= 2;
        length *= 2;
    } else if (offsetType != RSL_OFFSET_BYTE) {
        RSL_TRACE(kUnit, "Offset.Type error", RSL_STATUS_BAD_ARGUMENT);
        return RSL_STATUS_BAD_ARGUMENT;
    }
    if (start + length > UINT32_MAX) return RSL_STATUS_OFFSET_OUT_OF_RANGE;
    auto* data =
        static_cast<uint8_t*>(PaxAllocateMemory(static_cast<uint32_t>(length), kUnit, __LINE__));
    if (data == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    PaxStatus owned = PaxAcquireFlashOwnership(adapter, false);
    if (owned != PAX_SUCCESS && owned != PAX_NOT_IMPLEMENTED) {
        RSL_TRACE(kUnit, "PaxAcquireFlashOwnership error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        PaxFreeAllocatedMemory(data, kUnit, __LINE__);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    for (uint64_t i = 0; i < length; ++i) {
        if (PaxReadFlash8(adapter, static_cast<uint32_t>(start + i), &data[i]) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxReadFlash8 error", RSL_STATUS_DEVICE_ACCESS_ERROR);
            result = RSL_STATUS_DEVICE_ACCESS_ERROR;
            break;
        }
    }
    PaxReleaseFlashOwnership(adapter);
    if (result != RSL_STATUS_SUCCESS) {
        PaxFreeAllocatedMemory(data, kUnit, __LINE__);
        return result;
    }
    handle->Kind = RSL_IMAGE_BYTES;
    handle->Data = data;
    handle->Size = static_cast<uint32_t>(length);
    return RSL_STATUS_SUCCESS;
}

bool _RslIsInsideDeviceNvm(void* adapter, uint32_t offsetType, uint64_t offset, uint64_t count) {
    if (count == 0) count = 1;
    uint32_t words = 0;
    if (IsWordAddressedAdapter(adapter)) {
        if (offsetType != RSL_OFFSET_WORD) return true;  // the read refuses the offset's type
        if (PaxGetEepromSize(adapter, &words) != PAX_SUCCESS) return false;
        // A range that starts inside the EEPROM is read from it whole; the words after it are
        // the second Shadow RAM bank's, no data of the NVM's own.
        if (offset < words) return offset + count <= words;
        if (offset < 2ull * words && HasShadowRamBanks(adapter, &words)) return false;
        offset *= 2;
        count *= 2;
    } else if (offsetType == RSL_OFFSET_WORD) {
        offset *= 2;
        count *= 2;
    }
    uint32_t flash = 0;
    return PaxGetFlashSize(adapter, &flash) == PAX_SUCCESS && offset + count <= flash;
}

bool _RslIsSectorPointerFamily(uint32_t macType) {
    const uint32_t module = macType >> 16;
    return module == kTenGigabitModule || module == kFortyGigabitModule;
}

RSL_STATUS _RslValidateNvmPointer(void* adapter, uint32_t* value) {
    if (value == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    bool sector = (*value & kSectorPointerBit) != 0;
    uint32_t pointer = *value & kPointerMask;
    if (pointer == kPointerNotSet) {
        RSL_TRACE(kUnit, "Invalid pointer", RSL_STATUS_POINTER_NOT_SET);
        return RSL_STATUS_POINTER_NOT_SET;
    }
    if (sector && _RslIsSectorPointerFamily(PaxGetAdapterMacType(adapter)))
        pointer *= kWordsPerSector;
    *value = pointer;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslReadNvmPointer(void* adapter, uint32_t offset, uint8_t validate, uint32_t* value) {
    if (value == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    uint32_t words = 0;
    if (PaxGetEepromSize(adapter, &words) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetEepromSize error", RSL_STATUS_POINTER_UNREADABLE);
        return RSL_STATUS_POINTER_UNREADABLE;
    }
    uint16_t word = 0;
    if (offset < words) {
        if (PaxReadEeprom16(adapter, offset, &word) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxReadEeprom16 error", RSL_STATUS_POINTER_UNREADABLE);
            return RSL_STATUS_POINTER_UNREADABLE;
        }
    } else {
        uint8_t low = 0, high = 0;
        uint64_t byte = 2ull * offset;
        if (byte + 1 > UINT32_MAX ||
            PaxReadFlash8(adapter, static_cast<uint32_t>(byte), &low) != PAX_SUCCESS ||
            PaxReadFlash8(adapter, static_cast<uint32_t>(byte + 1), &high) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxReadFlash8 error", RSL_STATUS_POINTER_UNREADABLE);
            return RSL_STATUS_POINTER_UNREADABLE;
        }
        word = static_cast<uint16_t>(low | high << 8);
    }
    uint32_t v = word;
    if (validate != 0) {
        RSL_STATUS status = _RslValidateNvmPointer(adapter, &v);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslValidateNvmPointer error", status);
            return status;
        }
    }
    *value = v;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslReadNvmPointerFromBuffer(void* adapter, const RSL_NVM_IMAGE* handle, uint32_t index,
                                        uint8_t validate, uint32_t* value) {
    if (value == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    uint16_t word = 0;
    RSL_STATUS status = _RslGetImageValue16(handle, index, &word);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetImageValue16 error", status);
        return status;
    }
    uint32_t v = word;
    if (validate != 0) {
        status = _RslValidateNvmPointer(adapter, &v);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslValidateNvmPointer error", status);
            return status;
        }
    }
    *value = v;
    return RSL_STATUS_SUCCESS;
}

// ---- Locations ---------------------------------------------------------------------------------

bool _RslIsByteLocation(uint32_t locationType) {
    return locationType == RSL_LOCATION_DIRECT_BYTE || locationType == RSL_LOCATION_FLASH_POINTER;
}

bool _RslIsWordLocation(uint32_t locationType) {
    return locationType <= RSL_LOCATION_POINTER_PAIR_HEADER;
}

RSL_STATUS _RslGetNvmLocation(void* adapter, const RSL_NVM_LOCATION* location,
                              RSL_NVM_OFFSET* offset) {
    if (location == nullptr || offset == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    Source s = {};
    RSL_STATUS status = DeviceSource(adapter, &s);
    return status != RSL_STATUS_SUCCESS ? status : Resolve(s, location, 1, offset);
}

RSL_STATUS _RslGetNvmLocationFromBuffer(void* adapter, const RSL_NVM_IMAGE* handle,
                                        const RSL_NVM_LOCATION* location, RSL_NVM_OFFSET* offset) {
    if (location == nullptr || offset == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    Source s = {};
    RSL_STATUS status = ImageSource(adapter, handle, &s);
    return status != RSL_STATUS_SUCCESS ? status : Resolve(s, location, 1, offset);
}

RSL_STATUS _RslGetRecordLocation(void* adapter, const RSL_PRESERVE_RECORD* record,
                                 RSL_NVM_OFFSET* offset) {
    if (record == nullptr || offset == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    Source s = {};
    RSL_STATUS status = DeviceSource(adapter, &s);
    return status != RSL_STATUS_SUCCESS ? status
                                        : Resolve(s, &record->Location, record->Size, offset);
}

RSL_STATUS _RslGetRecordLocationFromBuffer(void* adapter, const RSL_NVM_IMAGE* handle,
                                           const RSL_PRESERVE_RECORD* record,
                                           RSL_NVM_OFFSET* offset) {
    if (record == nullptr || offset == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    Source s = {};
    RSL_STATUS status = ImageSource(adapter, handle, &s);
    return status != RSL_STATUS_SUCCESS ? status
                                        : Resolve(s, &record->Location, record->Size, offset);
}

// ---- Section CRCs ------------------------------------------------------------------------------

uint8_t _RslCrc8(const uint8_t* data, uint32_t length, uint8_t crc) {
    for (uint32_t i = 0; i < length; ++i) crc = kCrc8Table[crc ^ data[i]];
    return crc;
}

RSL_STATUS _RslCalculateNvmCrc(void* adapter, RSL_NVM_IMAGE* image,
                               const RSL_NVM_LOCATION* locations, uint32_t count) {
    if (locations == nullptr || count == 0) {
        RslDebugTrace("No Module CRC array defined\n");
        return RSL_STATUS_SUCCESS;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const RSL_NVM_LOCATION& l = locations[i];
        RSL_NVM_OFFSET start = {};
        RSL_STATUS status = _RslGetNvmLocationFromBuffer(adapter, image, &l, &start);
        if (status == RSL_STATUS_POINTER_NOT_SET) {
            RslDebugTrace("Image NVM location (%d: 0x%04X 0x%04X 0x%04X) is not used. Skipping.\n",
                          l.Type, l.Offset1, l.Offset2, l.Offset3);
            continue;
        }
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslGetNvmLocationFromBuffer error", status);
            return status;
        }
        uint16_t length = 0;
        if ((status = _RslGetImageValue16(image, start.Offset, &length)) != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslGetImageValue16 error", status);
            return status;
        }
        uint8_t crc = 0;
        for (uint32_t w = 0; w < length; ++w) {
            uint16_t word = 0;
            if ((status = _RslGetImageValue16(image, start.Offset + w, &word)) !=
                RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "_RslGetImageValue16 error", status);
                return status;
            }
            const uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
            crc = _RslCrc8(bytes, 2, crc);
        }
        uint16_t last = 0;
        uint32_t at = start.Offset + length;
        if ((status = _RslGetImageValue16(image, at, &last)) != RSL_STATUS_SUCCESS ||
            (status = _RslSetImageValue16(
                 image, at, static_cast<uint16_t>((last & 0xFF00) | crc))) != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "CRC word error", status);
            return status;
        }
    }
    return RSL_STATUS_SUCCESS;
}

// ---- Structure version -------------------------------------------------------------------------

RSL_STATUS _RslGetNvmStruct(void* adapter, uint32_t* version) {
    if (version == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    uint32_t macType = PaxGetAdapterMacType(adapter);
    if (_RslIsFtyWithoutValidBank(adapter)) return RSL_STATUS_NO_BANKS;  // no structure of its own
    if (_RslIsFtyMacType(macType)) {
        uint16_t word = 0;
        if (PaxReadEeprom16(adapter, kFtyStructureWord, &word) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxReadEeprom16 error", RSL_STATUS_DEVICE_ACCESS_ERROR);
            return RSL_STATUS_DEVICE_ACCESS_ERROR;
        }
        *version = word;
        return RSL_STATUS_SUCCESS;
    }
    if (macType == SWQ_CORE_MAC_TYPE_PF) {
        uint32_t value = 0;
        if (PaxReadFlash32(adapter, kSwitchStructureByte, &value) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxReadFlash32 error", RSL_STATUS_DEVICE_ACCESS_ERROR);
            return RSL_STATUS_DEVICE_ACCESS_ERROR;
        }
        *version = __builtin_bswap32(value);  // the family reads it little-endian
        return RSL_STATUS_SUCCESS;
    }
    return RSL_STATUS_NO_BANKS;
}

RSL_STATUS _RslGetNvmStructFromBuffer(void* adapter, const RSL_NVM_IMAGE* image,
                                      uint32_t* version) {
    if (version == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    uint32_t macType = PaxGetAdapterMacType(adapter);
    RSL_STATUS status = RSL_STATUS_NO_BANKS;
    if (_RslIsFtyMacType(macType)) {
        uint16_t word = 0;
        status = _RslGetImageValue16(image, kFtyStructureWord, &word);
        if (status == RSL_STATUS_SUCCESS) *version = word;
    } else if (macType == SWQ_CORE_MAC_TYPE_PF) {
        status = _RslGetImageValue32(image, kSwitchStructureByte, version);
    } else {
        return RSL_STATUS_NO_BANKS;
    }
    if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "Image structure version error", status);
    return status;
}

RSL_STATUS _RslValidateNvmStructureVersion(void* adapter, const RSL_NVM_IMAGE* image) {
    uint32_t macType = PaxGetAdapterMacType(adapter);
    uint32_t device = 0, inImage = 0;
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    // A 40 GbE adapter without a valid Shadow RAM bank has no structure of its own to read, and
    // the types that read their Shadow RAM through the admin queue cannot read it at all (no
    // firmware runs on such an NVM): its word would fail the check of an image that recovers it.
    const bool withoutBank = _RslIsFtyWithoutValidBank(adapter);
    if (_RslIsFtyMacType(macType)) {
        uint16_t word = 0;
        if (!withoutBank && PaxReadEeprom16(adapter, kFtyStructureWord, &word) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxReadEeprom16 error", RSL_STATUS_DEVICE_ACCESS_ERROR);
            return RSL_STATUS_DEVICE_ACCESS_ERROR;
        }
        device = word;
        if ((status = _RslGetImageValue16(image, kFtyStructureWord, &word)) != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslGetImageValue16 error", status);
            return status;
        }
        inImage = word;
    } else if (macType == SWQ_CORE_MAC_TYPE_PF) {
        for (uint32_t i = 0; i < 4; ++i) {
            uint8_t byte = 0;
            if (PaxReadFlash8(adapter, kSwitchStructureByte + i, &byte) != PAX_SUCCESS) {
                RSL_TRACE(kUnit, "PaxReadFlash8 error", RSL_STATUS_DEVICE_ACCESS_ERROR);
                return RSL_STATUS_DEVICE_ACCESS_ERROR;
            }
            device = device << 8 | byte;
        }
        if ((status = _RslGetImageValue32(image, kSwitchStructureByte, &inImage)) !=
            RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslGetImageValue32 error", status);
            return status;
        }
    } else {
        return RSL_STATUS_NO_BANKS;
    }
    if (_RslGetDeviceConfigRecord(adapter, inImage, nullptr) != RSL_STATUS_SUCCESS) {
        RslDebugPrint(RSL_LEVEL_WARNING, "Not supported NVM structure in image [0x%X]\n", inImage);
        return RSL_STATUS_UNSUPPORTED_NVM;
    }
    // A 40 GbE adapter whose NVM has no valid bank, or a switch host without its base module,
    // has no structure of its own: the image's (or the base module written back) gives it one.
    if (!withoutBank && !_RslIsSwitchWithoutBaseModule(adapter) &&
        _RslGetDeviceConfigRecord(adapter, device, nullptr) != RSL_STATUS_SUCCESS) {
        RslDebugPrint(RSL_LEVEL_WARNING, "Not supported NVM structure on device [0x%X]\n", device);
        return RSL_STATUS_UNSUPPORTED_NVM;
    }
    return RSL_STATUS_SUCCESS;
}

// ---- VPD offset --------------------------------------------------------------------------------

uint32_t _RslGetVpdAreaCount(void* adapter) {
    return PaxGetAdapterMacType(adapter) == SWQ_CORE_MAC_TYPE_PF ? 9 : 1;
}

uint32_t _RslGetVpdAreaRecordId(uint32_t area) {
    return area <= 8 ? RSL_ID_VPD + area : 0;
}

RSL_STATUS _RslGetMaxVpdSize(void* adapter, uint32_t* size) {
    if (size == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RSL_PRESERVE_RECORD record = {};
    RSL_STATUS status = _RslGetPreserveRecord(adapter, 0, RSL_ID_VPD, &record);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetPreserveRecord error", status);
        return status;
    }
    *size = _RslIsByteLocation(record.Location.Type) ? record.Size : 2 * record.Size;
    return RSL_STATUS_SUCCESS;
}

namespace {

// The switch host's VPD offset on the adapter (image null) or inside an image.
RSL_STATUS SwitchVpdOffset(void* adapter, const RSL_NVM_IMAGE* image, uint32_t recordId,
                           RSL_NVM_OFFSET* offset) {
    if (offset == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RSL_PRESERVE_RECORD record = {};
    RSL_STATUS status = _RslGetPreserveRecord(adapter, 0, recordId, &record);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetPreserveRecord error", status);
        return status;
    }
    RSL_NVM_OFFSET pointer = {};
    status = image == nullptr
                 ? _RslGetNvmLocation(adapter, &record.Location, &pointer)
                 : _RslGetNvmLocationFromBuffer(adapter, image, &record.Location, &pointer);
    if (status == RSL_STATUS_POINTER_NOT_SET) {
        RslDebugTrace("SWQ VPD pointer (0x%X) is not set.\n", record.Location.Offset1);
        return RSL_STATUS_SUCCESS;
    }
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "VPD location error", status);
        return status;
    }
    if (pointer.Type != RSL_OFFSET_BYTE) {
        RSL_TRACE(kUnit,
                  image == nullptr ? "VpdPointer.Type != RSL_OFFSET_BYTE error"
                                   : "ImageOffset.Type != RSL_OFFSET_BYTE error",
                  RSL_STATUS_BAD_ARGUMENT);
        return RSL_STATUS_BAD_ARGUMENT;
    }
    uint32_t base = 0, version = 0;
    if (image == nullptr) {
        for (uint32_t i = 1; i <= 3; ++i) {
            uint8_t byte = 0;
            if (PaxReadFlash8(adapter, i, &byte) != PAX_SUCCESS) {
                RSL_TRACE(kUnit, "PaxReadFlash8 error", RSL_STATUS_DEVICE_ACCESS_ERROR);
                return RSL_STATUS_DEVICE_ACCESS_ERROR;
            }
            base = base << 8 | byte;
        }
        status = _RslGetNvmStruct(adapter, &version);
    } else {
        if ((status = _RslGetImageValue24(image, 1, &base)) != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslGetImageValue24 error", status);
            return status;
        }
        status = _RslGetNvmStructFromBuffer(adapter, image, &version);
    }
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "Structure version error", status);
        return status;
    }
    *offset = {RSL_OFFSET_BYTE, base + pointer.Offset + (version == 1 ? 8u : 0u)};
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS VpdOffset(void* adapter, const RSL_NVM_IMAGE* image, uint32_t area,
                     RSL_NVM_OFFSET* offset) {
    if (PaxGetAdapterMacType(adapter) == SWQ_CORE_MAC_TYPE_PF)
        return SwitchVpdOffset(adapter, image, _RslGetVpdAreaRecordId(area), offset);
    if (offset == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RSL_PRESERVE_RECORD record = {};
    RSL_STATUS status = _RslGetPreserveRecord(adapter, 0, RSL_ID_VPD, &record);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetPreserveRecord error", status);
        return status;
    }
    status = image == nullptr ? _RslGetRecordLocation(adapter, &record, offset)
                              : _RslGetRecordLocationFromBuffer(adapter, image, &record, offset);
    if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "VPD location error", status);
    return status;
}

}  // namespace

RSL_STATUS _RslSwqGetVpdOffset(void* adapter, uint32_t recordId, RSL_NVM_OFFSET* offset) {
    return SwitchVpdOffset(adapter, nullptr, recordId, offset);
}

RSL_STATUS _RslSwqGetVpdOffsetFromBuffer(void* adapter, const RSL_NVM_IMAGE* image,
                                         uint32_t recordId, RSL_NVM_OFFSET* offset) {
    if (image == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    return SwitchVpdOffset(adapter, image, recordId, offset);
}

RSL_STATUS _RslGetVpdOffset(void* adapter, uint32_t area, RSL_NVM_OFFSET* offset) {
    return VpdOffset(adapter, nullptr, area, offset);
}

RSL_STATUS _RslGetVpdOffsetFromBuffer(void* adapter, const RSL_NVM_IMAGE* image, uint32_t area,
                                      RSL_NVM_OFFSET* offset) {
    if (image == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    return VpdOffset(adapter, image, area, offset);
}
