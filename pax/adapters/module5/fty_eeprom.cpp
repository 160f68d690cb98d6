// The 40 GbE adapter's EEPROM: its Shadow RAM (module 0 of the NVM) as the core's EEPROM slots see
// it, the image writes that keep the device's pointer words and MAC addresses, the MAC-address
// locations of every NVM map, the immediate fields of newer images, the firmware's NVM
// configuration records, and the preservation of the device's PF allocation and feature
// configuration in a new image.
//
// Reads go through the chip code's NVM access under NVM ownership; writes through the firmware's
// NVM update command and its completion event, or in blank mode through the Shadow RAM control
// registers. Every image index that a pointer of the image leads to is checked against the
// image's word count before it is used.
#include <cstdio>
#include <cstring>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_nvm.h"
#include "chipcode/fty/fty_protected.h"
#include "chipcode/fty/fty_register.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr const char* kFile = "fty_eeprom";
constexpr uint32_t kEeprom = PAX_DEBUG_EEPROM;
constexpr uint32_t kEntry = PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_EEPROM;
constexpr uint32_t kFlashClass = PAX_DEBUG_FLASH;

constexpr uint16_t kNoPointer = 0x7FFF;
constexpr uint16_t kErased = 0xFFFF;
constexpr uint32_t kPfCount = 16;
constexpr uint32_t kPortCount = 4;

// Blank-mode Shadow RAM writes through the control and data registers.
constexpr uint32_t kSrctlPollUs = 10;
constexpr uint32_t kSrctlBudgetUs = 5000;
constexpr uint32_t kSrctlWrite = 0x20000000;

// Pointer words an image write keeps from the device (Kelvane without word 0x03).
constexpr uint16_t kKeptPointers[] = {0x03, 0x04, 0x05, 0x09, 0x0B, 0x0C, 0x0E, 0x0F, 0x40, 0x46};
// Words the pointer-word predicate knows (Kelvane without word 0x03).
constexpr uint16_t kPointerWords[] = {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                      0x0C, 0x0D, 0x0E, 0x0F, 0x16, 0x17, 0x27, 0x28, 0x2F,
                                      0x30, 0x31, 0x37, 0x38, 0x3A, 0x3B, 0x3C, 0x40, 0x46,
                                      0x44, 0x42, 0x48, 0x49, 0x4D, 0x4E};
static_assert(sizeof kKeptPointers / sizeof kKeptPointers[0] == 10);
static_assert(sizeof kPointerWords / sizeof kPointerWords[0] == 33);

// The 40 Gb MAC fields: their descriptor offsets from word 7's section and immediate fields.
constexpr uint32_t k40GbFieldDescriptors[] = {0x2F, 0x31, 0x33, 0x35};
constexpr uint16_t k40GbFieldIds[] = {0xC83E, 0xCA3E, 0x643E, 0x663E};
constexpr uint32_t k40GbKeptWords = 4;

// NVM-configuration field bases of the port and the PCIe serial address.
constexpr uint16_t kConfigPortBase = 60;
constexpr uint16_t kConfigSerialBase = 61;
// Immediate-field identifier bases of the same.
constexpr uint16_t kImmediatePortBase = 0x3C;
constexpr uint16_t kImmediateSerialBase = 0x3D;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

bool IsKelvane(PaxAdapterHandle handle) {
    return PaxGetAdapterMacType(handle) == FTY_CORE_MAC_TYPE_KELVANE;
}

bool IsZorva(PaxAdapterHandle handle) {
    return PaxGetAdapterMacType(handle) == FTY_CORE_MAC_TYPE_ZORVA;
}

bool EepromOpened(PaxAdapterHandle handle) {
    return (Adapter(handle)->InitFlags & PAX_INIT_EEPROM) != 0;
}

uint16_t MacWord(const uint8_t* mac, uint32_t i) {
    return static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
}

void PutMacWord(uint8_t* mac, uint32_t i, uint16_t word) {
    mac[2 * i] = static_cast<uint8_t>(word);
    mac[2 * i + 1] = static_cast<uint8_t>(word >> 8);
}

// The start of a section whose pointer counts words, or 2048-word sectors with bit 15.
uint32_t SectionStart(uint16_t pointer, uint32_t sectorWords) {
    return (pointer & 0x8000) != 0 ? uint32_t{pointer & 0x7FFFu} * sectorWords : pointer;
}

bool NoSection(uint16_t pointer) {
    return (pointer & 0x7FFF) == 0x7FFF;
}

// Writes one word into an image, refusing an index beyond it.
PaxStatus PutImageWord(uint16_t* image, uint32_t words, uint32_t index, uint16_t value) {
    if (index >= words) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    image[index] = value;
    return PAX_SUCCESS;
}

// A word of the image, or of the NVM through its own path.
PaxStatus Word(PaxAdapterHandle handle, uint32_t index, uint16_t* value, const uint16_t* image,
               uint32_t words) {
    return _PaxFtyReadImageOrNvmWord(handle, index, value, image, words);
}

}  // namespace

// ---- NVM configuration records -----------------------------------------------------------

PaxStatus _PaxFtyReadNvmConfigRecords(PaxAdapterHandle handle, uint32_t id, void* buffer,
                                      uint32_t size, uint32_t* count, uint8_t defaults) {
    if (buffer == nullptr || count == nullptr || size > 0xFFFF) return PAX_INVALID_PARAMETER;
    PaxStatus status = _PaxFtySetToolsAqPfContext(handle);
    if (status != PAX_SUCCESS) return status;
    uint8_t flags = 0;
    if (id == 0) flags |= FTY_NVM_CONFIG_ALL_FIELDS;
    if (defaults) flags |= FTY_NVM_CONFIG_DEFAULTS;
    uint16_t elements = 0;
    const int32_t chip = fty_aq_nvm_config_read(_PaxFtyHwOf(handle), flags, id, buffer,
                                                static_cast<uint16_t>(size), &elements, nullptr);
    _PaxFtyRestorePfContext(handle);
    if (chip != FTY_SUCCESS) return PAX_AQ_COMMAND_FAILED;
    *count = elements;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyWriteNvmConfigRecords(PaxAdapterHandle handle, const void* data, uint32_t size,
                                       uint32_t count, uint8_t defaults) {
    if (data == nullptr || size > 0xFFFF || count > 0xFFFF) return PAX_INVALID_PARAMETER;
    PaxStatus status = _PaxFtySetToolsAqPfContext(handle);
    if (status != PAX_SUCCESS) return status;
    const int32_t chip = fty_aq_nvm_config_write(
        _PaxFtyHwOf(handle), defaults ? FTY_NVM_CONFIG_DEFAULTS : 0, const_cast<void*>(data),
        static_cast<uint16_t>(size), static_cast<uint16_t>(count), nullptr);
    _PaxFtyRestorePfContext(handle);
    return chip == FTY_SUCCESS ? PAX_SUCCESS : PAX_AQ_COMMAND_FAILED;
}

PaxStatus _PaxFtyReadNvmConfig(PaxAdapterHandle handle, uint32_t id, void* buffer, uint32_t size,
                               uint32_t* count) {
    return _PaxFtyReadNvmConfigRecords(handle, id, buffer, size, count, 0);
}

PaxStatus _PaxFtyReadNvmConfigDefaults(PaxAdapterHandle handle, uint32_t id, void* buffer,
                                       uint32_t size, uint32_t* count) {
    return _PaxFtyReadNvmConfigRecords(handle, id, buffer, size, count, 1);
}

PaxStatus _PaxFtyWriteNvmConfig(PaxAdapterHandle handle, const void* data, uint32_t size,
                                uint32_t count) {
    return _PaxFtyWriteNvmConfigRecords(handle, data, size, count, 0);
}

PaxStatus _PaxFtyWriteNvmConfigDefaults(PaxAdapterHandle handle, const void* data, uint32_t size,
                                        uint32_t count) {
    return _PaxFtyWriteNvmConfigRecords(handle, data, size, count, 1);
}

namespace {

// The NVM-configuration command through the base driver, under NVM ownership.
PaxStatus BaseDriverNvmConfig(PaxAdapterHandle handle, uint16_t opcode, uint32_t id, void* buffer,
                              uint32_t size, uint32_t* count, uint8_t defaults, bool write) {
    if (buffer == nullptr || size > 0xFFFF) return PAX_INVALID_PARAMETER;
    PaxStatus status = _PaxFtyAcquireNvm(handle, write);
    if (status != PAX_SUCCESS) return status;
    fty_aq_desc desc;
    fty_aq_prepare_descriptor(&desc, opcode);
    uint8_t flags = 0;
    if (!write && id == 0) flags |= FTY_NVM_CONFIG_ALL_FIELDS;
    if (defaults) flags |= FTY_NVM_CONFIG_DEFAULTS;
    fty_aq_set16(&desc, 16, flags);
    if (write) {
        fty_aq_set16(&desc, 18, static_cast<uint16_t>(*count));
    } else {
        fty_aq_set16(&desc, 20, static_cast<uint16_t>(id));
    }
    uint16_t length = static_cast<uint16_t>(size);
    const PaxStatus sent = _PaxFtyBaseDriverSendAdminQCommand(handle, &desc, buffer, &length, 1);
    const PaxStatus released = _PaxFtyReleaseNvm(handle);
    if (sent != PAX_SUCCESS) return PAX_AQ_COMMAND_FAILED;
    if (!write) *count = fty_aq_get16(&desc, 18);
    return released;
}

}  // namespace

PaxStatus _PaxFtyBaseDriverReadNvmConfig(PaxAdapterHandle handle, uint32_t id, void* buffer,
                                         uint32_t size, uint32_t* count) {
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    return BaseDriverNvmConfig(handle, FTY_AQC_NVM_CONFIG_READ, id, buffer, size, count, 0, false);
}

PaxStatus _PaxFtyBaseDriverReadNvmConfigDefaults(PaxAdapterHandle handle, uint32_t id, void* buffer,
                                                 uint32_t size, uint32_t* count) {
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    return BaseDriverNvmConfig(handle, FTY_AQC_NVM_CONFIG_READ, id, buffer, size, count, 1, false);
}

PaxStatus _PaxFtyBaseDriverWriteNvmConfig(PaxAdapterHandle handle, const void* data, uint32_t size,
                                          uint32_t count) {
    return BaseDriverNvmConfig(handle, FTY_AQC_NVM_CONFIG_WRITE, 0, const_cast<void*>(data), size,
                               &count, 0, true);
}

PaxStatus _PaxFtyBaseDriverWriteNvmConfigDefaults(PaxAdapterHandle handle, const void* data,
                                                  uint32_t size, uint32_t count) {
    return BaseDriverNvmConfig(handle, FTY_AQC_NVM_CONFIG_WRITE, 0, const_cast<void*>(data), size,
                               &count, 1, true);
}

bool _PaxFtyIsNvmConfigSupported(PaxAdapterHandle handle) {
    const PaxMacType mac = PaxGetAdapterMacType(handle);
    if (mac == FTY_CORE_MAC_TYPE_KELVANE) return true;
    if (mac != FTY_CORE_MAC_TYPE_ZORVA) return false;
    const uint16_t device = Adapter(handle)->DeviceId;
    bool usable = device == FTY_DEVID_NVMCFG_1 || device == FTY_DEVID_NVMCFG_2 ||
                  device == FTY_DEVID_NVMCFG_3;
    for (uint16_t word :
         {PAX_FTY_SR_FEATURE_CONFIG, PAX_FTY_SR_METADATA, PAX_FTY_SR_IMMEDIATE_FIELDS}) {
        uint16_t value = 0;
        if (PaxReadEeprom16(handle, word, &value) != PAX_SUCCESS) return false;
        if (value == kErased || value == kNoPointer) usable = false;
    }
    return usable;
}

PaxStatus _PaxFtyBaseDriverSendAdminQCommand(PaxAdapterHandle handle, fty_aq_desc* descriptor,
                                             void* data, uint16_t* length, uint8_t wait) {
    constexpr uint32_t kAttempts = 4000;
    constexpr uint32_t kBusyWaitUs = 5000;
    const uint16_t requested = length != nullptr ? *length : 0;
    if (requested != 0 && data == nullptr) return PAX_INVALID_PARAMETER;
    descriptor->datalen = requested;
    const uint32_t total = sizeof(fty_aq_desc) + requested;
    auto* block = static_cast<uint8_t*>(PaxAllocateMemory(total, kFile, __LINE__));
    if (block == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                             "Error - Can't allocate memory for AQ descriptor buffer for "
                             "communication with Base Driver.\n");
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    std::memcpy(block, descriptor, sizeof(fty_aq_desc));
    if (requested != 0) std::memcpy(block + sizeof(fty_aq_desc), data, requested);
    auto finish = [&](PaxStatus status) {
        PaxFreeAllocatedMemory(block, kFile, __LINE__);
        return status;
    };
    PaxStatus status = _PaxFtyWaitForDriverStatus(handle, 4000, 20000);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                             "Error - previous operation was not completed.\n");
        return finish(status);
    }
    PaxStatus sent = PAX_FLASH_BUSY;
    for (uint32_t attempt = 0; attempt < kAttempts && sent == PAX_FLASH_BUSY; ++attempt) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                             "Send AQ command 0x%04X via Base Driver, data length: 0x%d.\n",
                             descriptor->opcode, requested);
        sent = _PaxBaseDriverSendAdminQCommandOs(handle, block, total);
        if (sent == PAX_FLASH_BUSY) PaxSleepMicroseconds(kBusyWaitUs);
    }
    if (sent != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                             "Error - Can't execute AQ command via Base Driver.\n");
        return finish(sent);
    }
    if (wait == 1) {
        status = _PaxFtyWaitForDriverStatus(handle, 4000, 20000);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                                 "Error - previous operation was not completed.\n");
            return finish(status);
        }
    }
    status = PAX_FLASH_BUSY;
    for (uint32_t attempt = 0; attempt < kAttempts && status == PAX_FLASH_BUSY; ++attempt) {
        status = _PaxBaseDriverGetAdminQResultOs(handle, block, sizeof(fty_aq_desc));
        if (status == PAX_FLASH_BUSY) PaxSleepMicroseconds(kBusyWaitUs);
    }
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                             "Error - Can't read write-back AQ descriptor via Base Driver.\n");
        return finish(status);
    }
    fty_aq_desc back;
    std::memcpy(&back, block, sizeof back);
    const uint16_t returned = back.datalen < requested ? back.datalen : requested;
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                         "Get AQ command 0x%04X writeback-descriptor via Base Driver, data length: "
                         "0x%d.\n",
                         back.opcode, returned);
    status = _PaxBaseDriverGetAdminQResultOs(handle, block, sizeof(fty_aq_desc) + returned);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                             "Error - Can't read write-back AQ descriptor with data via Base "
                             "Driver.\n");
        return finish(status);
    }
    std::memcpy(descriptor, block, sizeof(fty_aq_desc));
    if (length != nullptr) *length = returned;
    if (returned != 0) std::memcpy(data, block + sizeof(fty_aq_desc), returned);
    return finish(descriptor->retval != 0 ? PAX_AQ_COMMAND_FAILED : PAX_SUCCESS);
}

// ---- Feature configuration in a Shadow RAM -----------------------------------------------

namespace {

void ToRecord(uint16_t first, uint16_t second, PaxFtyFeatureRecord* record) {
    record->Bytes[0] = static_cast<uint8_t>(first >> 8);
    record->Bytes[1] = static_cast<uint8_t>(first);
    record->Bytes[2] = static_cast<uint8_t>(second >> 8);
    record->Bytes[3] = static_cast<uint8_t>(second);
}

}  // namespace

PaxStatus _PaxFtyReadFeatureConfigFromNvm(PaxAdapterHandle handle, PaxFtyFeatureRecord* records,
                                          uint32_t* count) {
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t pointer = 0;
    // A pointer that could not be read is no pointer: the words at 0 are not a section.
    PaxStatus status = PaxReadEeprom16(handle, PAX_FTY_SR_FEATURE_CONFIG, &pointer);
    if (status != PAX_SUCCESS) {
        *count = 0;
        return status;
    }
    if (NoSection(pointer)) {
        *count = 0;
        return PAX_FEATURE_NOT_ENABLED_IN_HW;
    }
    const uint32_t start = SectionStart(pointer, PAX_FTY_SR_CHUNK_WORDS);
    uint16_t length = 0;
    status = PaxReadEeprom16(handle, start, &length);
    if (status != PAX_SUCCESS) {
        *count = 0;
        return status;
    }
    const uint32_t n = length / 2u;
    if (records == nullptr) {
        *count = n;
        return PAX_SUCCESS;
    }
    if (*count < n) {
        *count = n;
        return PAX_NOT_ENOUGH_SPACE;
    }
    if (n != 0) {
        auto* words = static_cast<uint16_t*>(PaxAllocateMemory(4 * n, kFile, __LINE__));
        if (words == nullptr) return PAX_NOT_ENOUGH_SPACE;
        status = PaxReadEepromBuffer16(handle, start + 1, 2 * n, words);
        if (status == PAX_SUCCESS)
            for (uint32_t i = 0; i < n; ++i) ToRecord(words[2 * i], words[2 * i + 1], &records[i]);
        PaxFreeAllocatedMemory(words, kFile, __LINE__);
        if (status != PAX_SUCCESS) return status;
    }
    *count = n;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyReadFeatureConfigFromImage(PaxAdapterHandle, const uint16_t* image, uint32_t words,
                                            PaxFtyFeatureRecord* records, uint32_t* count) {
    if (image == nullptr || count == nullptr) return PAX_INVALID_PARAMETER;
    if (words <= PAX_FTY_SR_FEATURE_CONFIG) {
        *count = 0;
        return PAX_FLASH_IMAGE_BAD;
    }
    const uint16_t pointer = image[PAX_FTY_SR_FEATURE_CONFIG];
    if (NoSection(pointer)) {
        *count = 0;
        return PAX_FEATURE_NOT_ENABLED_IN_HW;
    }
    const uint32_t start = SectionStart(pointer, PAX_FTY_SR_CHUNK_WORDS);
    if (start >= words) {
        *count = 0;
        return PAX_FLASH_IMAGE_BAD;
    }
    const uint32_t n = image[start] / 2u;
    if (records == nullptr) {
        *count = n;
        return PAX_SUCCESS;
    }
    if (*count < n) {
        *count = n;
        return PAX_NOT_ENOUGH_SPACE;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t first = uint64_t{start} + 2 * i + 1;
        if (first + 1 >= words) {
            *count = i;
            return PAX_FLASH_IMAGE_BAD;
        }
        ToRecord(image[first], image[first + 1], &records[i]);
    }
    *count = n;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyWriteFeatureConfigToImage(PaxAdapterHandle, uint16_t* image, uint32_t words,
                                           const PaxFtyFeatureRecord* records, uint32_t count) {
    if (image == nullptr || (records == nullptr && count != 0)) return PAX_INVALID_PARAMETER;
    if (words <= PAX_FTY_SR_FEATURE_CONFIG) return PAX_FLASH_IMAGE_BAD;
    const uint16_t pointer = image[PAX_FTY_SR_FEATURE_CONFIG];
    if (NoSection(pointer)) return PAX_FEATURE_NOT_ENABLED_IN_HW;
    const uint32_t start = SectionStart(pointer, PAX_FTY_SR_CHUNK_WORDS);
    if (start >= words) return PAX_FLASH_IMAGE_BAD;
    if (image[start] / 2u < count) return PAX_INVALID_PARAMETER;
    // Every word the records take must lie in the image before any is changed.
    if (uint64_t{start} + 2 * uint64_t{count} >= words) return PAX_FLASH_IMAGE_BAD;
    image[start] = static_cast<uint16_t>(2 * count);
    for (uint32_t i = 0; i < count; ++i) {
        const PaxFtyFeatureRecord& r = records[i];
        image[start + 2 * i + 1] = _PaxFtyFeatureId(r);
        image[start + 2 * i + 2] = _PaxFtyFeatureValue(r);
    }
    return PAX_SUCCESS;
}

// ---- Shadow RAM access -------------------------------------------------------------------

PaxStatus _PaxFtyGetShadowRamSize(PaxAdapterHandle handle, uint32_t* words) {
    PaxPrintDebugMessage(kEntry, "Entering %s.\n", "_PaxFtyGetShadowRamSize");
    if (words == nullptr) return PAX_INVALID_PARAMETER;
    if (!EepromOpened(handle)) {
        PaxPrintDebugMessage(kEeprom,
                             "_PaxFtyGetShadowRamSize: Access to the Shadow RAM (aka EEPROM) was "
                             "not initialized. Use the proper init level.\n");
        *words = 0;
        return PAX_SUCCESS;
    }
    fty_hw* hw = _PaxFtyHwOf(handle);
    *words = hw->nvm.sr_words;
    PaxEepromInfo& info = Adapter(handle)->EepromInfo;
    info.SizeInWords = hw->nvm.sr_words;
    info.Kind = 2;
    info.Flag0 = 1;
    info.Flag1 = 1;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyReadShadowRam16(PaxAdapterHandle handle, uint32_t index, uint16_t* value) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering %s.\n", "_PaxFtyReadShadowRam16");
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t size = 0;
    _PaxFtyGetShadowRamSize(handle, &size);
    if (index >= size) {
        PaxPrintDebugMessage(kEeprom, "%s: Offset is beyond Shadow RAM limit.\n",
                             "_PaxFtyReadShadowRam16");
        return PAX_INVALID_PARAMETER;
    }
    PaxStatus status = PaxAcquireFlashOwnership(handle, false);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kEeprom, "_PaxFtyReadShadowRam16: Failed to acquire NVM ownership\n");
        return status;
    }
    PaxStatus read = PAX_SUCCESS;
    if (__fty_read_nvm_word(_PaxFtyHwOf(handle), static_cast<uint16_t>(index), value) !=
        FTY_SUCCESS) {
        PaxPrintDebugMessage(
            kEeprom, "_PaxFtyReadShadowRam16: Failed to read the Shadow RAM word 0x%x\n", index);
        read = PAX_EEPROM_READ_FAILED;
    }
    const PaxStatus released = PaxReleaseFlashOwnership(handle);
    return read != PAX_SUCCESS ? read : released;
}

PaxStatus _PaxFtyReadShadowRamBuffer16(PaxAdapterHandle handle, uint32_t first, uint32_t count,
                                       uint16_t* words) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering %s.\n", "_PaxFtyReadShadowRamBuffer16");
    uint32_t size = 0;
    _PaxFtyGetShadowRamSize(handle, &size);
    if (words == nullptr || count == 0 || uint64_t{first} + count - 1 >= size)
        return PAX_INVALID_PARAMETER;
    PaxStatus status = PaxAcquireFlashOwnership(handle, false);
    if (status != PAX_SUCCESS) return status;
    // The chip code counts in 16 bits: a whole Shadow RAM of 65536 words is read in two parts.
    constexpr uint32_t kPiece = 0x8000;
    PaxStatus read = PAX_SUCCESS;
    for (uint32_t done = 0; done < count && read == PAX_SUCCESS;) {
        const uint32_t piece = count - done < kPiece ? count - done : kPiece;
        uint16_t n = static_cast<uint16_t>(piece);
        const int32_t chip = __fty_read_nvm_buffer(
            _PaxFtyHwOf(handle), static_cast<uint16_t>(first + done), &n, words + done);
        if (chip == FTY_ERR_HMC_PAGE_REMOVAL)
            read = PAX_NOT_IMPLEMENTED;
        else if (chip != FTY_SUCCESS || n != piece)
            read = PAX_EEPROM_READ_FAILED;
        done += piece;
    }
    const PaxStatus released = PaxReleaseFlashOwnership(handle);
    return read != PAX_SUCCESS ? read : released;
}

namespace {

// Waits up to the budget for the Shadow RAM control register's done bit.
bool SrctlDone(PaxAdapterHandle handle, uint32_t* control) {
    for (uint32_t waited = 0;; waited += kSrctlPollUs) {
        *control = PaxGetMacRegister32(handle, FTY_GLNVM_SRCTL);
        if ((*control & FTY_SRCTL_DONE) != 0) return true;
        if (waited >= kSrctlBudgetUs) return false;
        PaxSleepMicroseconds(kSrctlPollUs);
    }
}

}  // namespace

PaxStatus _PaxFtyWriteShadowRam16(PaxAdapterHandle handle, uint32_t index, uint16_t value) {
    constexpr const char* kName = "_PaxFtyWriteShadowRam16";
    PaxPrintDebugMessage(kEntry, "Entering %s.\n", kName);
    uint32_t size = 0;
    _PaxFtyGetShadowRamSize(handle, &size);
    if (index >= size) {
        PaxPrintDebugMessage(kEeprom, "%s: word offset \n", kName);
        return PAX_INVALID_PARAMETER;
    }
    if (_PaxFtyIsBlankNvmMode(handle) != 1) {
        PaxPrintDebugMessage(kEeprom, "%s: working in the normal NVM programming mode\n", kName);
        PaxStatus status = PaxAcquireFlashOwnership(handle, true);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kEeprom, "%s: Failed to aquire NVM ownership\n", kName);
            return status;
        }
        fty_hw* hw = _PaxFtyHwOf(handle);
        uint16_t word = value;
        if (__fty_write_nvm_word(hw, index, &word) == FTY_SUCCESS) {
            status = _PaxFtyWaitForRomSmithCompletion(handle, 0, 2 * index, 2);
        } else if (hw->aq.asq_last_status == FTY_AQ_RC_EPERM) {
            PaxPrintDebugMessage(kEeprom, "%s: Failed to write the Shadow RAM RO word 0x%x\n",
                                 kName, index);
            status = PAX_RO_WORD_WRITE_FAILED;
        } else {
            PaxPrintDebugMessage(kEeprom, "%s: Failed to write the Shadow RAM word 0x%x\n", kName,
                                 index);
            status = PAX_EEPROM_WRITE_FAILURE;
        }
        PaxReleaseFlashOwnership(handle);
        return status;
    }
    PaxPrintDebugMessage(kEeprom, "%s: working in the blank NVM programming mode\n", kName);
    uint32_t control = 0;
    if (SrctlDone(handle, &control)) {
        PaxWriteMacRegister32(handle, FTY_REG_SR_DATA, value);
        PaxWriteMacRegister32(handle, FTY_GLNVM_SRCTL,
                              control | ((index << FTY_SRCTL_ADDR_SHIFT) & 0x1FFFC000) |
                                  FTY_SRCTL_START | kSrctlWrite);
        if (SrctlDone(handle, &control)) return PAX_SUCCESS;
    }
    PaxPrintDebugMessage(kEeprom, "%s: Failed to write the Shadow RAM word (timeout) 0x%x\n", kName,
                         index);
    return PAX_EEPROM_WRITE_FAILURE;
}

PaxStatus _PaxFtyUpdateShadowRamSwChecksum(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEntry, "Entering %s.\n", "_PaxFtyUpdateShadowRamSwChecksum");
    PaxStatus status = PaxAcquireFlashOwnership(handle, true);
    if (status != PAX_SUCCESS) return status;
    if (fty_update_nvm_checksum(_PaxFtyHwOf(handle)) == FTY_SUCCESS) {
        status = _PaxFtyWaitForRomSmithCompletion(handle, 0, 2 * PAX_FTY_SR_CHECKSUM, 2);
    } else {
        PaxPrintDebugMessage(kEeprom, "ERROR: Failed to update checksum\n");
        status = PAX_EEPROM_WRITE_FAILURE;
    }
    PaxReleaseFlashOwnership(handle);
    return status;
}

PaxStatus _PaxFtyCalculateShadowRamSwChecksum(PaxAdapterHandle handle, uint16_t* checksum) {
    PaxPrintDebugMessage(kEntry, "Entering %s.\n", "_PaxFtyCalculateShadowRamSwChecksum");
    if (checksum == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status = PaxAcquireFlashOwnership(handle, false);
    if (status != PAX_SUCCESS) return status;
    const int32_t chip = fty_calc_nvm_checksum(_PaxFtyHwOf(handle), checksum);
    PaxReleaseFlashOwnership(handle);
    return chip == FTY_SUCCESS ? PAX_SUCCESS : PAX_MNG_CRC_CALCULATION_FAILED;
}

PaxStatus _PaxFtyVerifyShadowRamSwChecksum(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEntry, "Entering %s.\n", "_PaxFtyVerifyShadowRamSwChecksum");
    PaxStatus status = PaxAcquireFlashOwnership(handle, false);
    if (status != PAX_SUCCESS) return status;
    const int32_t chip = fty_validate_nvm_checksum(_PaxFtyHwOf(handle), nullptr);
    PaxReleaseFlashOwnership(handle);
    return chip == FTY_SUCCESS ? PAX_SUCCESS : PAX_MNG_CRC_CALCULATION_FAILED;
}

// ---- Image writes ------------------------------------------------------------------------

namespace {

// The device's pointer words into the image. A pointer that cannot be read would leave the
// package's value in its place, so the first failed read is the answer.
PaxStatus WritePointersToImage(PaxAdapterHandle handle, uint16_t* image, uint32_t words) {
    const bool kelvane = IsKelvane(handle);
    for (uint16_t word : kKeptPointers) {
        if (kelvane && word == 0x03) continue;
        if (word >= words) continue;
        uint16_t value = 0;
        const PaxStatus status = PaxReadEeprom16(handle, word, &value);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kEeprom, "ERROR: Failed to read the pointer word 0x%X\n", word);
            return status;
        }
        image[word] = value;
    }
    return PAX_SUCCESS;
}

}  // namespace

void _PaxFtyWritePointersToImage(PaxAdapterHandle handle, uint16_t* image, uint32_t words) {
    WritePointersToImage(handle, image, words);
}

PaxStatus _PaxFtyWriteSharedShadowRamImage(PaxAdapterHandle handle, const uint16_t* image,
                                           uint32_t count, uint8_t skipMac, uint8_t skipPointers,
                                           const uint16_t* current) {
    constexpr const char* kName = "_PaxFtyWriteSharedShadowRamImage";
    PaxPrintDebugMessage(kEntry, "Entering %s.\n", kName);
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    auto* chunk = static_cast<uint16_t*>(
        PaxAllocateMemory(PAX_FTY_SR_CHUNK_WORDS * sizeof(uint16_t), kFile, __LINE__));
    if (chunk == nullptr) return PAX_NOT_ENOUGH_SPACE;
    auto finish = [&](PaxStatus status) {
        PaxFreeAllocatedMemory(chunk, kFile, __LINE__);
        return status;
    };
    if (!EepromOpened(handle)) {
        PaxPrintDebugMessage(kEeprom,
                             "%s: Access to the Shadow RAM (aka EEPROM) was not initialized. Use "
                             "the proper init level.\n",
                             kName);
        return finish(PAX_RESOURCE_UNAVAILABLE);
    }
    // The device's data goes into the caller's image itself, as its callers expect.
    auto* words = const_cast<uint16_t*>(image);
    PaxStatus status = PAX_SUCCESS;
    if (!skipMac) {
        status = _PaxFtyWriteMacAddressToImage(handle, words, count);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kEeprom, "%s: Can not update image to write", kName);
            return finish(status);
        }
    }
    if (!skipPointers) {
        status = WritePointersToImage(handle, words, count);
        if (status != PAX_SUCCESS) return finish(status);
    }
    uint32_t size = 0;
    status = PaxGetEepromSize(handle, &size);
    if (status != PAX_SUCCESS) return finish(status);
    const uint32_t total = count < size ? count : size;
    fty_hw* hw = _PaxFtyHwOf(handle);
    PaxStatus loop = PAX_SUCCESS;
    for (uint32_t s = 0; s < total && loop == PAX_SUCCESS; s += PAX_FTY_SR_CHUNK_WORDS) {
        const uint32_t n = total - s < PAX_FTY_SR_CHUNK_WORDS ? total - s : PAX_FTY_SR_CHUNK_WORDS;
        std::memcpy(chunk, words + s, n * sizeof(uint16_t));
        if (PaxAcquireFlashOwnership(handle, true) != PAX_SUCCESS) {
            loop = PAX_FLASH_WRITE_FAILED;
            break;
        }
        if (fty_aq_update_nvm(hw, 0, 2 * s, static_cast<uint16_t>(2 * n), chunk, false, nullptr) ==
            FTY_SUCCESS) {
            loop = _PaxFtyWaitForRomSmithCompletion(handle, 0, 2 * s, static_cast<uint16_t>(2 * n));
            PaxReleaseFlashOwnership(handle);
            continue;
        }
        PaxReleaseFlashOwnership(handle);
        // The firmware did not take the chunk: only the words that change, one by one.
        for (uint32_t i = 0; i < n; ++i) {
            if (current != nullptr && current[s + i] == words[s + i]) continue;
            const PaxStatus one = _PaxFtyWriteShadowRam16(handle, s + i, words[s + i]);
            if (one != PAX_SUCCESS && one != PAX_RO_WORD_WRITE_FAILED) {
                loop = one;
                break;
            }
        }
    }
    if (loop != PAX_SUCCESS) {
        // A checksum over a half-written Shadow RAM would make it look valid: the firmware keeps
        // the last complete bank instead.
        PaxPrintDebugMessage(kEeprom, "%s: Shadow RAM write failed (0x%X); checksum not updated\n",
                             kName, loop);
        PaxReleaseFlashOwnership(handle);
        return finish(loop);
    }
    return finish(PaxUpdateEepromChecksum(handle));
}

PaxStatus _PaxFtyWriteEepromImage(PaxAdapterHandle handle, const uint16_t* image, uint32_t words,
                                  uint8_t skipMac, const uint16_t* current) {
    PaxPrintDebugMessage(kEntry, "Entering %s.\n", "_PaxFtyWriteEepromImage");
    return PaxWriteSharedShadowRamImage(handle, image, words, skipMac, 0, current);
}

PaxStatus _PaxFtyWriteShadowRamImageToBuffer(PaxAdapterHandle handle, uint16_t* image,
                                             uint32_t words, uint8_t skipMac, uint16_t* buffer,
                                             uint32_t bufferWords) {
    PaxPrintDebugMessage(kEntry, "Entering %s.\n", "_PaxFtyWriteShadowRamImageToBuffer");
    if (image == nullptr || buffer == nullptr) return PAX_EEPROM_IMAGE_BAD;
    if (!skipMac) _PaxFtyWriteMacAddressToImage(handle, image, words);
    const uint32_t n = words < bufferWords ? words : bufferWords;
    std::memcpy(buffer, image, n * sizeof(uint16_t));
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyWriteShadowRamImageKeepConfig(PaxAdapterHandle handle, uint16_t* image,
                                               uint32_t words, uint8_t write,
                                               const uint16_t* current, uint32_t selection,
                                               void* blocks, uint16_t blockCount) {
    PaxPrintDebugMessage(kEntry, "Entering %s.\n", "_PaxFtyWriteShadowRamImageKeepConfig");
    if (image == nullptr || current == nullptr) return PAX_INVALID_PARAMETER;
    fty_hw* hw = _PaxFtyHwOf(handle);
    PaxStatus status = PaxAcquireFlashOwnership(handle, true);
    if (status != PAX_SUCCESS) return status;
    auto* given = static_cast<FtyProtectedBlock*>(blocks);
    FtyProtectedBlock* fresh = nullptr;
    FtyProtectedBlock* kept = nullptr;
    uint32_t freshCount = 0;
    uint32_t keptCount = 0;
    uint16_t** contents = nullptr;
    auto finish = [&](PaxStatus result) {
        if (contents != nullptr && given == nullptr) {
            for (uint32_t i = 0; i < keptCount; ++i)
                PaxFreeAllocatedMemory(contents[i], kFile, __LINE__);
        }
        PaxFreeAllocatedMemory(contents, kFile, __LINE__);
        PaxFreeAllocatedMemory(fresh, kFile, __LINE__);
        if (given == nullptr) PaxFreeAllocatedMemory(kept, kFile, __LINE__);
        PaxReleaseFlashOwnership(handle);
        return result;
    };
    auto allocate = [&](uint32_t n) {
        return static_cast<FtyProtectedBlock*>(
            PaxAllocateMemory((n == 0 ? 1 : n) * sizeof(FtyProtectedBlock), kFile, __LINE__));
    };

    // The blocks of the new image.
    if (given != nullptr) {
        freshCount = blockCount;
        fresh = allocate(freshCount);
        if (fresh == nullptr) return finish(PAX_NOT_ENOUGH_SPACE);
        std::memcpy(fresh, given, freshCount * sizeof(FtyProtectedBlock));
    } else {
        if (fty_get_protected_blocks(hw, nullptr, &freshCount, selection, image, words) !=
            FTY_SUCCESS)
            return finish(PAX_NOT_IMPLEMENTED);
        fresh = allocate(freshCount);
        if (fresh == nullptr) return finish(PAX_NOT_ENOUGH_SPACE);
        if (fty_get_protected_blocks(hw, fresh, &freshCount, selection, image, words) !=
            FTY_SUCCESS) {
            PaxPrintDebugMessage(kEeprom, "Error: Cannot read new EEPROM blocks!\n");
            return finish(PAX_EEPROM_READ_FAILED);
        }
    }
    // The blocks of the current image.
    if (given != nullptr) {
        kept = given;
        keptCount = blockCount;
    } else {
        if (fty_get_protected_blocks(hw, nullptr, &keptCount, selection, current, words) !=
                FTY_SUCCESS ||
            keptCount == 0)
            return finish(PAX_NOT_IMPLEMENTED);
        kept = allocate(keptCount);
        if (kept == nullptr) return finish(PAX_NOT_ENOUGH_SPACE);
        if (fty_get_protected_blocks(hw, kept, &keptCount, selection, current, words) !=
            FTY_SUCCESS) {
            PaxPrintDebugMessage(kEeprom, "Error: Cannot read current EEPROM blocks!\n");
            return finish(PAX_EEPROM_READ_FAILED);
        }
    }
    if (freshCount != keptCount) {
        PaxPrintDebugMessage(kEeprom, "Cannot merge config data with new EEPROM image!\n");
        return finish(PAX_EEPROM_MERGE_FAILED);
    }
    for (uint32_t i = 0; i < keptCount; ++i) {
        if (fresh[i].size != kept[i].size) {
            PaxPrintDebugMessage(kEeprom, "Block size mismatch at block %d!\n", i);
            return finish(PAX_EEPROM_MERGE_FAILED);
        }
    }
    contents = static_cast<uint16_t**>(
        PaxAllocateMemory((keptCount == 0 ? 1 : keptCount) * sizeof(uint16_t*), kFile, __LINE__));
    if (contents == nullptr) return finish(PAX_NOT_ENOUGH_SPACE);
    for (uint32_t i = 0; i < keptCount; ++i) {
        contents[i] = static_cast<uint16_t*>(PaxAllocateMemory(
            (kept[i].size == 0 ? 1 : kept[i].size) * sizeof(uint16_t), kFile, __LINE__));
        if (contents[i] == nullptr) return finish(PAX_NOT_ENOUGH_SPACE);
        kept[i].data = contents[i];
    }
    if (fty_read_protected_blocks(hw, kept, keptCount, current, words) != FTY_SUCCESS) {
        PaxPrintDebugMessage(kEeprom, "Error: Cannot read current EEPROM blocks content!\n");
        return finish(PAX_EEPROM_READ_FAILED);
    }
    for (uint32_t i = 0; i < keptCount; ++i) fresh[i].data = kept[i].data;
    if (fty_write_protected_blocks(hw, fresh, freshCount, image, words) != FTY_SUCCESS) {
        PaxPrintDebugMessage(kEeprom, "Error: Cannot write current EEPROM blocks content!\n");
        return finish(PAX_EEPROM_READ_FAILED);
    }
    status = finish(PAX_SUCCESS);
    if (status != PAX_SUCCESS || write != 1) return status;
    return PaxWriteSharedShadowRamImage(handle, image, words, 0, 1, current);
}

// ---- eTrack id, version text and pointer words -------------------------------------------

PaxStatus _PaxFtyReadETrackId(PaxAdapterHandle handle, uint32_t* eTrackId) {
    PaxPrintDebugMessage(kEntry, "Entering %s.\n", "_PaxFtyReadETrackId");
    if (eTrackId == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t low = 0;
    uint16_t high = 0;
    // A half that cannot be read is no eTrack id: the caller would compare a made-up value.
    PaxStatus status = PaxReadEeprom16(handle, PAX_FTY_SR_ETRACK_LOW, &low);
    if (status == PAX_SUCCESS) status = PaxReadEeprom16(handle, PAX_FTY_SR_ETRACK_HIGH, &high);
    if (status != PAX_SUCCESS) return status;
    *eTrackId = uint32_t{high} << 16 | low;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyWriteETrackId(PaxAdapterHandle handle, uint32_t eTrackId) {
    PaxPrintDebugMessage(kEntry, "Entering %s.\n", "_PaxFtyWriteETrackId");
    PaxStatus status =
        PaxWriteEeprom16(handle, PAX_FTY_SR_ETRACK_LOW, static_cast<uint16_t>(eTrackId));
    if (status != PAX_SUCCESS) return status;
    status =
        PaxWriteEeprom16(handle, PAX_FTY_SR_ETRACK_HIGH, static_cast<uint16_t>(eTrackId >> 16));
    if (status != PAX_SUCCESS) return status;
    return PaxUpdateEepromChecksum(handle);
}

PaxStatus _PaxFtyGetNvmVersionString(PaxAdapterHandle handle, char* buffer) {
    PaxPrintDebugMessage(kEntry, "Entering %s.\n", "_PaxFtyGetNvmVersionString");
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t version = 0;
    uint16_t map = 0;
    PaxStatus status = PaxReadEeprom16(handle, PAX_FTY_SR_NVM_VERSION, &version);
    if (status != PAX_SUCCESS) return status;
    status = PaxReadEeprom16(handle, PAX_FTY_SR_MAP_VERSION, &map);
    if (status != PAX_SUCCESS) return status;
    std::snprintf(buffer, PAX_VERSION_STRING_SIZE, "%.1x.%02x MAP%.1x.%02x", version >> 12,
                  version & 0xFF, map >> 12, map & 0xFF);
    return PAX_SUCCESS;
}

bool _PaxFtyIsPointerWord(PaxAdapterHandle handle, uint32_t word) {
    PaxPrintDebugMessage(kEntry, "Entering %s.\n", "_PaxFtyIsPointerWord");
    const bool kelvane = IsKelvane(handle);
    for (uint16_t w : kPointerWords) {
        if (kelvane && w == 0x03) continue;
        if (w == word) return true;
    }
    return false;
}

PaxStatus _PaxFtyGetPrivateConstant(uint32_t* value) {
    PaxPrintDebugMessage(kEntry, "Entering %s.\n", "_PaxFtyGetPrivateConstant");
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    *value = 52;
    return PAX_SUCCESS;
}

// ---- MAC addresses -----------------------------------------------------------------------

PaxStatus _PaxFtyReadImageOrNvmWord(PaxAdapterHandle handle, uint32_t index, uint16_t* value,
                                    const uint16_t* image, uint32_t words) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    if (image != nullptr) {
        if (index >= words) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
        *value = image[index];
        return PAX_SUCCESS;
    }
    if (_PaxFtyIsBlankNvmMode(handle) == 1) {
        uint32_t bank = 0;
        PaxStatus status = _PaxFtyBlankFlashGetShadowRamPointer(handle, &bank);
        if (status != PAX_SUCCESS) return status;
        return PaxReadFlash16(handle, bank + 2 * index, value);
    }
    return PaxReadEeprom16(handle, index, value);
}

PaxStatus _PaxFtyGetNvmMapVersion(PaxAdapterHandle handle, uint16_t* map, uint16_t* structure,
                                  const uint16_t* image, uint32_t words) {
    if (map == nullptr && structure == nullptr) {
        PaxPrintDebugMessage(kFlashClass, "ERROR %s: invalid input parameter\n",
                             "_PaxFtyGetNvmMapVersion");
        return PAX_INVALID_PARAMETER;
    }
    PaxStatus status = PAX_SUCCESS;
    if (map != nullptr) {
        status = Word(handle, PAX_FTY_SR_MAP_VERSION, map, image, words);
        if (status == PAX_SUCCESS && *map == kErased) status = PAX_FLASH_INDEX_OUT_OF_RANGE;
    }
    if (structure != nullptr && status == PAX_SUCCESS) {
        status = Word(handle, PAX_FTY_SR_STRUCTURE_VERSION, structure, image, words);
        if (status == PAX_SUCCESS && *structure == kErased) *structure = 0;
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashClass, "ERROR: Failed to read recognize NVM map version\n");
    return status;
}

PaxStatus _PaxFtyGetMacAddressOffset(PaxAdapterHandle handle, uint32_t type, uint32_t index,
                                     uint32_t* off1, uint32_t* off2, const uint16_t* image,
                                     uint32_t words) {
    if (off1 == nullptr) return PAX_INVALID_PARAMETER;
    const bool zorva = IsZorva(handle);
    auto word = [&](uint32_t at, uint32_t* out) {
        uint16_t v = 0;
        PaxStatus s = Word(handle, at, &v, image, words);
        *out = v;
        return s;
    };
    uint32_t map = 0;
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t p = 0;
    PaxStatus status = PAX_SUCCESS;
    switch (type) {
        case PAX_FTY_MAC_SAN:
            if (index > 15) {
                PaxPrintDebugMessage(kFlashClass, "ERROR: Invalid SAN MAC address index\n");
                return PAX_INVALID_PARAMETER;
            }
            if ((status = word(PAX_FTY_SR_SAN_SECTION, &a)) != PAX_SUCCESS) return status;
            *off1 = a + 3 * index + 1;
            return PAX_SUCCESS;
        case PAX_FTY_MAC_PORT:
            if (index > 3) {
                PaxPrintDebugMessage(kFlashClass, "ERROR: Invalid Port MAC address index\n");
                return PAX_INVALID_PARAMETER;
            }
            if ((status = word(PAX_FTY_SR_MAP_VERSION, &map)) != PAX_SUCCESS) return status;
            if (zorva && map <= 0x1090 && map != 0x1016) {
                if ((status = word(PAX_FTY_SR_PORT_SECTION, &a)) != PAX_SUCCESS) return status;
                *off1 = a + 2 * index + 0x43;
                if (off2 != nullptr) *off2 = a + 2 * index + 0x4E;
                return PAX_SUCCESS;
            }
            if (zorva && (map == 0x1095 || map == 0x1099 || map == 0x2003)) {
                if ((status = word(PAX_FTY_SR_PORT_SECTION, &a)) != PAX_SUCCESS) return status;
                *off1 = a + 2 * index + 0x58;
                if (off2 != nullptr) *off2 = a + 2 * index + 0x63;
                return PAX_SUCCESS;
            }
            if ((status = word(PAX_FTY_SR_DEVICE_SECTION, &p)) != PAX_SUCCESS) return status;
            if ((status = word(p + 0x0B, &a)) != PAX_SUCCESS) return status;
            if ((status = word(p + 0x0C, &b)) != PAX_SUCCESS) return status;
            *off1 = a + b + 2 * index;
            if (off2 != nullptr) {
                if ((status = word(p + 0x0D, &a)) != PAX_SUCCESS) return status;
                if ((status = word(p + 0x0E, &b)) != PAX_SUCCESS) return status;
                *off2 = a + b + 2 * index;
            }
            return PAX_SUCCESS;
        case PAX_FTY_MAC_PCIE_SERIAL:
            if (index != 0) {
                PaxPrintDebugMessage(kFlashClass, "ERROR: Invalid PCIe Serial address index\n");
                return PAX_INVALID_PARAMETER;
            }
            if ((status = word(PAX_FTY_SR_DEVICE_SECTION, &p)) != PAX_SUCCESS) return status;
            if ((status = word(p + 7, &a)) != PAX_SUCCESS) return status;
            if ((status = word(p + 8, &b)) != PAX_SUCCESS) return status;
            *off1 = a + b;
            return PAX_SUCCESS;
        case PAX_FTY_MAC_LAN:
        case PAX_FTY_MAC_BMC:
        case PAX_FTY_MAC_PF_LAN: {
            if (index > 15) {
                PaxPrintDebugMessage(kFlashClass, "ERROR: Invalid PF MAC address index\n");
                return PAX_INVALID_PARAMETER;
            }
            if ((status = word(PAX_FTY_SR_MAP_VERSION, &map)) != PAX_SUCCESS) return status;
            if (zorva && map < 0x2011 && map != 0x1016) {
                PaxPrintDebugMessage(kFlashClass, "ERROR: Not supported NVM map version\n");
                return PAX_EEPROM_IMAGE_BAD;
            }
            uint32_t structure = 0;
            if ((status = word(PAX_FTY_SR_STRUCTURE_VERSION, &structure)) != PAX_SUCCESS)
                return status;
            if (structure == kErased) structure = 0;
            if ((status = word(PAX_FTY_SR_PF_ALLOCATION, &a)) != PAX_SUCCESS) return status;
            uint32_t q = a + (type == PAX_FTY_MAC_BMC ? 0x17 : 0x18);
            if (zorva && structure < 0x2001) q -= 8;
            if ((status = word(q, &b)) != PAX_SUCCESS) return status;
            *off1 = q + b + (type == PAX_FTY_MAC_BMC ? 3 : 4) * index + 1;
            return PAX_SUCCESS;
        }
        default:
            PaxPrintDebugMessage(0x90000, "ERROR: Invalid mac address type\n");
            return PAX_INVALID_PARAMETER;
    }
}

PaxStatus _PaxFtyGetMacAddressConfigId(PaxAdapterHandle, uint32_t type, uint16_t* base) {
    if (base == nullptr) return PAX_INVALID_PARAMETER;
    if (type == PAX_FTY_MAC_PORT) {
        *base = kConfigPortBase;
        return PAX_SUCCESS;
    }
    if (type == PAX_FTY_MAC_PCIE_SERIAL) {
        *base = kConfigSerialBase;
        return PAX_SUCCESS;
    }
    return PAX_INVALID_PARAMETER;
}

namespace {

// The port's or the PCIe serial address in the firmware's NVM configuration.
PaxStatus _PaxFtyReadMacAddressFromNvmConfig(PaxAdapterHandle handle, uint32_t type, uint8_t* mac) {
    uint16_t base = 0;
    if (_PaxFtyGetMacAddressConfigId(handle, type, &base) != PAX_SUCCESS)
        return PAX_INVALID_PARAMETER;
    PaxStatus status = _PaxFtySetToolsAqPfContext(handle);
    if (status != PAX_SUCCESS) return status;
    for (uint32_t i = 0; i < 3 && status == PAX_SUCCESS; ++i) {
        uint8_t element[FTY_NVM_CONFIG_ELEMENT_SIZE] = {};
        element[0] = static_cast<uint8_t>(base + i);
        element[1] = static_cast<uint8_t>((base + i) >> 8);
        uint16_t count = 1;
        if (fty_aq_nvm_config_read(_PaxFtyHwOf(handle), FTY_NVM_CONFIG_DEFAULTS, 0, element,
                                   sizeof element, &count, nullptr) != FTY_SUCCESS) {
            status = PAX_AQ_COMMAND_FAILED;
            break;
        }
        PutMacWord(mac, i, static_cast<uint16_t>(element[4] | element[5] << 8));
    }
    _PaxFtyRestorePfContext(handle);
    return status;
}

PaxStatus _PaxFtyWriteMacAddressToNvmConfig(PaxAdapterHandle handle, uint32_t type,
                                            const uint8_t* mac) {
    uint16_t base = 0;
    if (_PaxFtyGetMacAddressConfigId(handle, type, &base) != PAX_SUCCESS)
        return PAX_INVALID_PARAMETER;
    PaxStatus status = _PaxFtySetToolsAqPfContext(handle);
    if (status != PAX_SUCCESS) return status;
    for (uint32_t i = 0; i < 3; ++i) {
        uint8_t element[FTY_NVM_CONFIG_ELEMENT_SIZE] = {};
        element[0] = static_cast<uint8_t>(base + i);
        element[1] = static_cast<uint8_t>((base + i) >> 8);
        const uint16_t word = MacWord(mac, i);
        element[4] = static_cast<uint8_t>(word);
        element[5] = static_cast<uint8_t>(word >> 8);
        if (fty_aq_nvm_config_write(_PaxFtyHwOf(handle), FTY_NVM_CONFIG_ALL_FIELDS, element,
                                    sizeof element, 1, nullptr) != FTY_SUCCESS) {
            status = PAX_AQ_COMMAND_FAILED;
            break;
        }
    }
    _PaxFtyRestorePfContext(handle);
    return status;
}

// The index each MAC-address type uses in the read and write wrappers.
uint32_t WrapperIndex(PaxAdapterHandle handle, uint32_t type, bool write) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    switch (type) {
        case PAX_FTY_MAC_LAN:
        case PAX_FTY_MAC_SAN:
            return hw->pf_id;
        case PAX_FTY_MAC_PORT:
            return hw->port;
        case PAX_FTY_MAC_PF_LAN:
            return write ? 0 : hw->pf_id;
        default:
            return 0;
    }
}

}  // namespace

PaxStatus _PaxFtyReadMacAddressFromEeprom(PaxAdapterHandle handle, uint32_t type, uint8_t* mac) {
    return PaxReadMacAddressFromEepromByIndex(handle, type, mac, WrapperIndex(handle, type, false));
}

PaxStatus _PaxFtyWriteMacAddressToEeprom(PaxAdapterHandle handle, uint32_t type,
                                         const uint8_t* mac) {
    return PaxBlankFlashWriteMacAddressByIndex(handle, type, mac, WrapperIndex(handle, type, true));
}

PaxStatus _PaxFtyReadMacAddressFromEepromByIndex(PaxAdapterHandle handle, uint32_t type,
                                                 uint8_t* mac, uint32_t index) {
    if (mac == nullptr) return PAX_INVALID_PARAMETER;
    if (type == PAX_FTY_MAC_PORT || type == PAX_FTY_MAC_PCIE_SERIAL) {
        uint16_t map = 0;
        uint16_t structure = 0;
        PaxStatus status = _PaxFtyGetNvmMapVersion(handle, &map, &structure, nullptr, 0);
        if (status != PAX_SUCCESS) return status;
        if (structure >= PAX_FTY_STRUCTURE_IMMEDIATE)
            return _PaxFtyReadMacAddressFromNvmConfig(handle, type, mac);
    }
    PaxStatus status = PaxAcquireFlashOwnership(handle, false);
    if (status != PAX_SUCCESS) {
        PaxReleaseFlashOwnership(handle);
        return status;
    }
    uint32_t off1 = 0;
    uint32_t off2 = 0;
    status = _PaxFtyGetMacAddressOffset(handle, type, index, &off1, &off2, nullptr, 0);
    for (uint32_t i = 0; i < 3 && status == PAX_SUCCESS; ++i) {
        uint16_t word = 0;
        const uint32_t at = type == PAX_FTY_MAC_PORT && i == 2 ? off2 : off1 + i;
        // The words come from where the offsets did: the flash's valid bank in blank mode.
        status = _PaxFtyReadImageOrNvmWord(handle, at, &word, nullptr, 0);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kEeprom, "Failed to read Shadow RAM\n");
            break;
        }
        PutMacWord(mac, i, word);
    }
    PaxReleaseFlashOwnership(handle);
    return status;
}

PaxStatus _PaxFtyWriteMacAddressByIndex(PaxAdapterHandle handle, uint32_t type, const uint8_t* mac,
                                        uint32_t index) {
    if (mac == nullptr) return PAX_INVALID_PARAMETER;
    if (type == PAX_FTY_MAC_PORT || type == PAX_FTY_MAC_PCIE_SERIAL) {
        uint16_t map = 0;
        uint16_t structure = 0;
        PaxStatus status = _PaxFtyGetNvmMapVersion(handle, &map, &structure, nullptr, 0);
        if (status != PAX_SUCCESS) return status;
        if (structure >= PAX_FTY_STRUCTURE_IMMEDIATE)
            return _PaxFtyWriteMacAddressToNvmConfig(handle, type, mac);
        if (type == PAX_FTY_MAC_PORT)
            return _PaxFtyWritePortMacAddress(handle, mac, index, nullptr, 0);
    }
    PaxStatus status = PaxAcquireFlashOwnership(handle, false);
    uint32_t off1 = 0;
    if (status == PAX_SUCCESS)
        status = _PaxFtyGetMacAddressOffset(handle, type, index, &off1, nullptr, nullptr, 0);
    for (uint32_t i = 0; i < 3 && status == PAX_SUCCESS; ++i) {
        status = PaxWriteEeprom16(handle, off1 + i, MacWord(mac, i));
        if (status != PAX_SUCCESS)
            PaxPrintDebugMessage(kEeprom, "Failed to write Port MAC Address\n");
    }
    PaxReleaseFlashOwnership(handle);
    return status;
}

PaxStatus _PaxFtyWritePortMacAddress(PaxAdapterHandle handle, const uint8_t* mac, uint32_t port,
                                     uint16_t* image, uint32_t words) {
    PaxStatus status = PaxAcquireFlashOwnership(handle, false);
    if (status != PAX_SUCCESS) return status;
    if (image != nullptr) {
        status = _PaxFtyWriteMacAddressToImmediateField(handle, PAX_FTY_MAC_PORT, mac, port, image,
                                                        words);
        if (status != PAX_SUCCESS && status != PAX_FEATURE_NOT_SUPPORTED_IN_MODE) {
            PaxReleaseFlashOwnership(handle);
            return status;
        }
    }
    uint32_t off1 = 0;
    uint32_t off2 = 0;
    status = _PaxFtyGetMacAddressOffset(handle, PAX_FTY_MAC_PORT, port, &off1, &off2, image, words);
    const uint32_t at[3] = {off1, off1 + 1, off2};
    for (uint32_t i = 0; i < 3 && status == PAX_SUCCESS; ++i) {
        status = image != nullptr ? PutImageWord(image, words, at[i], MacWord(mac, i))
                                  : PaxWriteEeprom16(handle, at[i], MacWord(mac, i));
        if (status != PAX_SUCCESS)
            PaxPrintDebugMessage(kEeprom, "Failed to write Port MAC Address\n");
    }
    PaxReleaseFlashOwnership(handle);
    return status;
}

PaxStatus _PaxFtyWriteImmediateField(PaxAdapterHandle handle, uint16_t id, uint16_t value,
                                     uint16_t* image, uint32_t words) {
    uint16_t structure = 0;
    PaxStatus status = _PaxFtyGetNvmMapVersion(handle, nullptr, &structure, image, words);
    if (status != PAX_SUCCESS) return status;
    if (structure < PAX_FTY_STRUCTURE_IMMEDIATE) return PAX_SUCCESS;
    uint16_t pointer = 0;
    status = Word(handle, PAX_FTY_SR_IMMEDIATE_FIELDS, &pointer, image, words);
    if (status != PAX_SUCCESS) return status;
    if (pointer == kErased || pointer == kNoPointer) {
        PaxPrintDebugMessage(kEeprom, "ERROR: Invalid Immediate Field module pointer\n");
        return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
    }
    // Immediate-field tables count 4096-word sectors.
    const uint32_t start = (pointer & 0x8000) != 0 ? uint32_t{pointer & 0x7FFFu} * 4096 : pointer;
    uint16_t n = 0;
    status = Word(handle, start, &n, image, words);
    if (status != PAX_SUCCESS) return status;
    for (uint32_t i = 0; i < n; i += 2) {
        uint16_t entry = 0;
        status = Word(handle, start + 1 + i, &entry, image, words);
        if (status != PAX_SUCCESS) return status;
        if (entry != id) continue;
        return image != nullptr ? PutImageWord(image, words, start + 2 + i, value)
                                : PaxWriteEeprom16(handle, start + 2 + i, value);
    }
    PaxPrintDebugMessage(kEeprom, "ERROR: Did not found requested Immediate Field ID (0x%X)\n", id);
    return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
}

PaxStatus _PaxFtyWriteMacAddressToImmediateField(PaxAdapterHandle handle, uint32_t type,
                                                 const uint8_t* mac, uint32_t index,
                                                 uint16_t* image, uint32_t words) {
    uint16_t base = 0;
    if (type == PAX_FTY_MAC_PORT)
        base = kImmediatePortBase;
    else if (type == PAX_FTY_MAC_PCIE_SERIAL)
        base = kImmediateSerialBase;
    else
        return PAX_INVALID_PARAMETER;
    // The image keeps one port address in its immediate fields: this port's. Another port's
    // address must not take its place.
    if (type == PAX_FTY_MAC_PORT && index != _PaxFtyHwOf(handle)->port) return PAX_SUCCESS;
    for (uint32_t i = 0; i < 3; ++i) {
        const PaxStatus status = _PaxFtyWriteImmediateField(
            handle, static_cast<uint16_t>(base + 16 * i), MacWord(mac, i), image, words);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyWriteMacAddressToImageByIndex(PaxAdapterHandle handle, uint32_t type,
                                               uint32_t index, uint16_t* image, uint32_t words) {
    if (type == PAX_FTY_MAC_PORT || image == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t off1 = 0;
    PaxStatus status =
        _PaxFtyGetMacAddressOffset(handle, type, index, &off1, nullptr, image, words);
    if (status != PAX_SUCCESS) return status;
    if (uint64_t{off1} + 3 > words) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    uint8_t mac[6] = {};
    status = PaxReadMacAddressFromEepromByIndex(handle, type, mac, index);
    if (status != PAX_SUCCESS) return status;
    for (uint32_t i = 0; i < 3; ++i) image[off1 + i] = MacWord(mac, i);
    if (type == PAX_FTY_MAC_PCIE_SERIAL) {
        status = _PaxFtyWriteMacAddressToImmediateField(handle, type, mac, index, image, words);
        if (status == PAX_FEATURE_NOT_SUPPORTED_IN_MODE) status = PAX_SUCCESS;
    }
    return status;
}

PaxStatus _PaxFtyReadPfPortNum(PaxAdapterHandle handle, uint32_t pf, uint32_t* port,
                               const uint16_t* image, uint32_t words) {
    if (port == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t map = 0;
    PaxStatus status = Word(handle, PAX_FTY_SR_MAP_VERSION, &map, image, words);
    if (status != PAX_SUCCESS) return status;
    if (IsZorva(handle) && map < 0x2011) return PAX_EEPROM_IMAGE_BAD;
    uint16_t p = 0, a = 0, b = 0, low = 0, high = 0;
    if ((status = Word(handle, PAX_FTY_SR_DEVICE_SECTION, &p, image, words)) != PAX_SUCCESS ||
        (status = Word(handle, uint32_t{p} + 0x15, &a, image, words)) != PAX_SUCCESS ||
        (status = Word(handle, uint32_t{p} + 0x16, &b, image, words)) != PAX_SUCCESS)
        return status;
    const uint32_t start = uint32_t{a} + b;
    if ((status = Word(handle, start + 2 * pf, &low, image, words)) != PAX_SUCCESS ||
        (status = Word(handle, start + 2 * pf + 1, &high, image, words)) != PAX_SUCCESS)
        return status;
    *port = uint32_t{high} << 16 | low;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyWriteMacAddressToImage(PaxAdapterHandle handle, uint16_t* image, uint32_t words) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxFtyWriteMacAddressToImage");
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    // Every failed step is reported. An NVM map without PF address tables (Zorva maps below
    // 0x2011) is not a failure: those steps have nothing to carry over.
    PaxStatus first = PAX_SUCCESS;
    auto note = [&](PaxStatus status) {
        if (status != PAX_SUCCESS && status != PAX_EEPROM_IMAGE_BAD && first == PAX_SUCCESS)
            first = status;
    };
    PaxStatus status =
        _PaxFtyWriteMacAddressToImageByIndex(handle, PAX_FTY_MAC_PCIE_SERIAL, 0, image, words);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kEeprom, "Error: Failed to preserve PCIe Serial MAC Address.\n");
        return status;
    }

    // 2. The LAN, manageability and SAN address of every PF.
    for (uint32_t pf = 0; pf < kPfCount && status == PAX_SUCCESS; ++pf) {
        struct {
            uint32_t type;
            const char* message;
        } const kinds[] = {
            {PAX_FTY_MAC_PF_LAN, "Error: Failed to preserve LAN MAC Address.\n"},
            {PAX_FTY_MAC_BMC, "Error: Failed to preserve BMC MAC Address.\n"},
            {PAX_FTY_MAC_SAN, "Error: Failed to preserve SAN MAC Address.\n"},
        };
        for (const auto& kind : kinds) {
            status = _PaxFtyWriteMacAddressToImageByIndex(handle, kind.type, pf, image, words);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kEeprom, "%s", kind.message);
                note(status);
                break;
            }
        }
    }

    // 3. Where each PF's LAN address lies in the image and which port it serves.
    uint32_t lanOffset[kPfCount] = {};
    uint32_t imagePort[kPfCount] = {};
    uint32_t firstPf[kPortCount] = {kPfCount, kPfCount, kPfCount, kPfCount};
    uint32_t reached = 0;
    status = PAX_SUCCESS;
    for (uint32_t pf = 0; pf < kPfCount; ++pf) {
        status = _PaxFtyGetMacAddressOffset(handle, PAX_FTY_MAC_PF_LAN, pf, &lanOffset[pf], nullptr,
                                            image, words);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kEeprom, "Error: Failed to read LAN MAC Address offset.\n");
            break;
        }
        uint32_t devicePort = 0;
        status = _PaxFtyReadPfPortNum(handle, pf, &devicePort, nullptr, 0);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kEeprom, "Error: Failed to read PF Port Num (EEPROM).\n");
            break;
        }
        if (devicePort < kPortCount && firstPf[devicePort] == kPfCount) firstPf[devicePort] = pf;
        status = _PaxFtyReadPfPortNum(handle, pf, &imagePort[pf], image, words);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kEeprom, "Error: Failed to read PF Port Num (NVM image).\n");
            break;
        }
        reached = pf + 1;
    }
    note(status);

    // 4. Each device port's address into the image port its first PF serves.
    uint8_t portMac[kPortCount][6] = {};
    bool haveMac[kPortCount] = {};
    bool written[kPortCount] = {};
    bool done[kPortCount] = {};
    status = PAX_SUCCESS;
    for (uint32_t p = 0; p < kPortCount; ++p) {
        status = PaxReadMacAddressFromEepromByIndex(handle, PAX_FTY_MAC_PORT, portMac[p], p);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kEeprom, "Error: Failed to read Port MAC address.\n");
            break;
        }
        haveMac[p] = true;
        const uint32_t f = firstPf[p];
        if (f >= reached || imagePort[f] >= kPortCount || written[imagePort[f]]) continue;
        for (uint32_t j = 0; j < reached; ++j) {
            if (j == f || uint64_t{lanOffset[j]} + 3 > words) continue;
            bool same = true;
            for (uint32_t i = 0; i < 3; ++i)
                same = same && image[lanOffset[j] + i] == MacWord(portMac[p], i);
            if (same && uint64_t{lanOffset[f]} + 3 <= words) {
                for (uint32_t i = 0; i < 3; ++i) PutMacWord(portMac[p], i, image[lanOffset[f] + i]);
                break;
            }
        }
        status = _PaxFtyWritePortMacAddress(handle, portMac[p], imagePort[f], image, words);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kEeprom, "Error: Failed to write Port MAC address to image.\n");
            break;
        }
        written[imagePort[f]] = true;
        done[p] = true;
    }
    note(status);

    // 5. The ports left over into the image ports still free.
    for (uint32_t p = 0; p < kPortCount; ++p) {
        if (!done[p]) {
            uint32_t slot = 0;
            while (slot < kPortCount && written[slot]) ++slot;
            if (slot < kPortCount) {
                if (!haveMac[p]) {
                    status =
                        PaxReadMacAddressFromEepromByIndex(handle, PAX_FTY_MAC_PORT, portMac[p], p);
                    haveMac[p] = status == PAX_SUCCESS;
                }
                if (haveMac[p]) {
                    status = _PaxFtyWritePortMacAddress(handle, portMac[p], slot, image, words);
                    if (status != PAX_SUCCESS)
                        PaxPrintDebugMessage(kEeprom,
                                             "Error: Failed to write Port MAC address to image.\n");
                    else
                        written[slot] = true;
                }
            }
        }
        if (status != PAX_SUCCESS) break;
    }
    note(status);

    // 6. The 40 Gb MAC fields.
    if (IsZorva(handle)) {
        status = _PaxFtyPreserve40GbMacAddresses(handle, image, words);
        if (status != PAX_SUCCESS)
            PaxPrintDebugMessage(kEeprom, "Error: Failed to preserve 40Gb MAC addresses.\n");
        note(status);
    }
    return first;
}

PaxStatus _PaxFtyCopy40GbMacField(PaxAdapterHandle handle, uint16_t* image, uint32_t words,
                                  uint32_t field, uint16_t* out, uint32_t outCount) {
    // The device's words through the Shadow RAM, or in blank mode from the flash's valid bank.
    auto device = [&](uint32_t index, uint16_t* value) {
        return _PaxFtyReadImageOrNvmWord(handle, index, value, nullptr, 0);
    };
    uint16_t pd = 0, pi = 0, a = 0, b = 0, n = 0, m = 0;
    PaxStatus status = device(PAX_FTY_SR_DEVICE_SECTION, &pd);
    if (status != PAX_SUCCESS) return status;
    if (PAX_FTY_SR_DEVICE_SECTION >= words) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    pi = image[PAX_FTY_SR_DEVICE_SECTION];
    if ((status = device(uint32_t{pd} + field, &a)) != PAX_SUCCESS ||
        (status = device(uint32_t{pd} + field + 1, &b)) != PAX_SUCCESS)
        return status;
    const uint32_t deviceStart = uint32_t{a} + b;
    if (uint64_t{pi} + field + 1 >= words) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    const uint32_t imageStart = uint32_t{image[pi + field]} + image[pi + field + 1];
    if (deviceStart == 0 || imageStart == 0 || imageStart > words)
        return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    if ((status = device(deviceStart - 1, &n)) != PAX_SUCCESS) return status;
    m = image[imageStart - 1];
    const uint32_t entries = (n >> 5) < (m >> 5) ? (n >> 5) : (m >> 5);
    const uint32_t copied = 2 * entries;
    if (uint64_t{imageStart} + copied > words) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    for (uint32_t k = 0; k < copied; ++k) {
        uint16_t word = 0;
        if ((status = device(deviceStart + k, &word)) != PAX_SUCCESS) return status;
        image[imageStart + k] = word;
    }
    if (out != nullptr && outCount >= copied)
        for (uint32_t k = 0; k < copied; ++k) out[k] = image[imageStart + k];
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyPreserve40GbMacAddresses(PaxAdapterHandle handle, uint16_t* image,
                                          uint32_t words) {
    uint16_t deviceMap = 0;
    uint16_t imageMap = 0;
    uint16_t imageStructure = 0;
    PaxStatus status = _PaxFtyGetNvmMapVersion(handle, &deviceMap, nullptr, nullptr, 0);
    if (status == PAX_SUCCESS)
        status = _PaxFtyGetNvmMapVersion(handle, &imageMap, &imageStructure, image, words);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kEeprom, "ERROR: Can not retrieve NVM image Map Version.\n");
        return status;
    }
    if (!IsZorva(handle) || deviceMap < 0x2048 || imageMap < 0x2048) {
        PaxPrintDebugMessage(kEeprom, "ERROR: 40Gb MAC addresses not supported.\n");
        return PAX_SUCCESS;
    }
    const bool blank = _PaxFtyIsBlankNvmMode(handle) == 1;
    for (uint32_t k = 0; k < 4; ++k) {
        uint16_t kept[k40GbKeptWords] = {};
        status = blank ? _PaxFtyBlankFlashPreserveMacField(
                             handle, image, words, k40GbFieldDescriptors[k], kept, k40GbKeptWords)
                       : _PaxFtyCopy40GbMacField(handle, image, words, k40GbFieldDescriptors[k],
                                                 kept, k40GbKeptWords);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kEeprom, "ERROR: failed to preserve 40Gb MAC filed %d.\n", k);
            return status;
        }
        if (imageStructure < PAX_FTY_STRUCTURE_IMMEDIATE) continue;
        for (uint32_t entry = 0; entry < 2; ++entry) {
            const uint16_t id = static_cast<uint16_t>(k40GbFieldIds[k] + 0x1000 * entry);
            PaxStatus s = _PaxFtyWriteImmediateField(handle, id, kept[2 * entry], image, words);
            // An identifier the table lacks is no failure: the second word has its own entry.
            const bool written = s == PAX_SUCCESS || s == PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
            if (written && (k == 0 || k == 2))
                s = _PaxFtyWriteImmediateField(handle, static_cast<uint16_t>(id + 1),
                                               kept[2 * entry + 1], image, words);
            if (s != PAX_SUCCESS && s != PAX_FEATURE_NOT_SUPPORTED_IN_MODE) {
                PaxPrintDebugMessage(kEeprom,
                                     "ERROR: failed to preserve 40Gb MAC filed %d in ANVM.\n", k);
                break;
            }
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetPortMacAddressCount(PaxAdapterHandle handle, uint32_t* count) {
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t off1 = 0;
    PaxStatus status =
        _PaxFtyGetMacAddressOffset(handle, PAX_FTY_MAC_PORT, 0, &off1, nullptr, nullptr, 0);
    if (status != PAX_SUCCESS) return status;
    if (off1 == 0) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    uint16_t word = 0;
    status = PaxReadEeprom16(handle, off1 - 1, &word);
    if (status == PAX_SUCCESS) *count = word >> 5;
    return status;
}

// ---- The Shadow RAM through the base driver ----------------------------------------------

namespace {

constexpr uint32_t kBusyRetryUs = 100000;
constexpr uint32_t kBusyRetryLimitUs = 180000000;

// A base-driver hook called again after 100 ms while it answers "Flash is busy", for 180 s.
template <typename Hook>
PaxStatus Retry(Hook hook) {
    PaxStatus status = hook();
    for (uint32_t waited = 0; status == PAX_FLASH_BUSY && waited < kBusyRetryLimitUs;
         waited += kBusyRetryUs) {
        PaxSleepMicroseconds(kBusyRetryUs);
        status = hook();
    }
    return status;
}

}  // namespace

PaxStatus _PaxFtyBaseDriverReadEeprom16(PaxAdapterHandle handle, uint32_t index, uint16_t* value) {
    if (value == nullptr) {
        PaxPrintDebugMessage(kEeprom, "Error: Invalid parameter.\n");
        return PAX_INVALID_PARAMETER;
    }
    uint32_t size = 0;
    if (PaxGetEepromSize(handle, &size) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kEeprom, "Error: Can not retrieve Eeprom size.\n");
        return PAX_EEPROM_SIZE_INCORRECT;
    }
    if (index >= size) {
        PaxPrintDebugMessage(kEeprom, "Error: Offset is beyond Eeprom/Shadow RAM limit.\n");
        return PAX_INVALID_PARAMETER;
    }
    return Retry([&] { return _PaxBaseDriverReadEepromOs(handle, index, value); });
}

PaxStatus _PaxFtyBaseDriverReadEepromBuffer16(PaxAdapterHandle handle, uint32_t first,
                                              uint32_t count, uint16_t* words) {
    if (words == nullptr || count == 0) {
        PaxPrintDebugMessage(kEeprom, "Error: Invalid parameter.\n");
        return PAX_INVALID_PARAMETER;
    }
    uint32_t size = 0;
    if (PaxGetEepromSize(handle, &size) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kEeprom, "Error: Can not retrieve Eeprom size.\n");
        return PAX_EEPROM_SIZE_INCORRECT;
    }
    if (uint64_t{first} + count - 1 >= size) {
        PaxPrintDebugMessage(kEeprom, "Error: Offset is beyond Eeprom limit.\n");
        return PAX_INVALID_PARAMETER;
    }
    return _PaxFtyBaseDriverReadFlashModule(handle, PAX_FTY_MODULE_SHADOW_RAM, 2 * first, words,
                                            2 * count);
}

PaxStatus _PaxFtyBaseDriverWriteEeprom16(PaxAdapterHandle handle, uint32_t index, uint16_t value) {
    uint32_t size = 0;
    if (PaxGetEepromSize(handle, &size) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kEeprom, "Error: Can not retrieve Eeprom size.\n");
        return PAX_EEPROM_SIZE_INCORRECT;
    }
    if (index >= size) {
        PaxPrintDebugMessage(kEeprom, "Error: Offset is beyond Eeprom limit.\n");
        return PAX_INVALID_PARAMETER;
    }
    const PaxStatus status =
        Retry([&] { return _PaxBaseDriverNvmCommandOs(handle, 3, index, value); });
    _PaxFtyWaitForDriverStatus(handle, 180000, 100000);
    return status;
}

PaxStatus _PaxFtyBaseDriverUpdateEepromChecksum(PaxAdapterHandle handle) {
    constexpr uint16_t kBase = 0xBABA;
    PaxStatus status =
        Retry([&] { return _PaxBaseDriverNvmCommandOs(handle, 1, PAX_FTY_SR_CHECKSUM, kBase); });
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kEeprom, "Error: Timeout while sending IOCLT.\n");
        return status;
    }
    status = _PaxFtyWaitForDriverStatus(handle, 180000, 100000);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kEeprom, "Error: Waiting for completion timeout.\n");
        return status;
    }
    const uint16_t data = kBase;
    status = Retry([&] { return _PaxBaseDriverWriteFlashOs(handle, 4, 0, 0, &data, 1); });
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kEeprom, "Error: Can't update EEPROM checksum.\n");
        return status;
    }
    status = _PaxFtyWaitForDriverStatus(handle, 180000, 100000);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kEeprom, "Error: Waiting for checksum update completion timeout.\n");
    return status;
}

PaxStatus _PaxFtyBaseDriverWriteSharedEepromImage(PaxAdapterHandle handle, const uint16_t* image,
                                                  uint32_t count, uint8_t skipMac, uint8_t,
                                                  const uint16_t* current) {
    constexpr const char* kName = "_PaxFtyBaseDriverWriteSharedEepromImage";
    if (!EepromOpened(handle)) {
        PaxPrintDebugMessage(kEeprom,
                             "%s: Access to the Shadow RAM (aka EEPROM) was not initialized. Use "
                             "the proper init level.\n",
                             kName);
        return PAX_RESOURCE_UNAVAILABLE;
    }
    if (image == nullptr) return PAX_EEPROM_IMAGE_BAD;
    uint8_t version[4] = {};
    PaxStatus status =
        PaxReadFlashModule(handle, PAX_FTY_MODULE_EMP, PAX_FTY_FW_VERSION_OFFSET, version, 4);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kEeprom, "Can't read flash module.\n");
        return status;
    }
    const uint32_t raw = _PaxFtyImageDword(version, 0);
    const uint32_t firmware = raw << 16 | raw >> 16;
    PaxPrintDebugMessage(kEeprom, "FW version from flash: %X.\n", firmware);
    auto* words = const_cast<uint16_t*>(image);
    if (!skipMac) {
        status = _PaxFtyWriteMacAddressToImage(handle, words, count);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kEeprom, "%s: Can not update image to write", kName);
            return status;
        }
    }
    uint32_t step = 2;
    uint32_t poll = 1000;
    uint32_t mode = 0;
    for (uint64_t b = 0; b < 2 * uint64_t{count};) {
        if (b == 61440) {
            step = 2;
            poll = 1000;
        }
        const uint32_t w = static_cast<uint32_t>(b / 2);
        bool write = b >= 4096 && b < 61440;
        if (!write) {
            write = current == nullptr ||
                    (words[w] != current[w] && !_PaxFtyIsFlashModulePointer(handle, firmware, w));
        }
        if (b == 4096) {
            step = 4096;
            poll = 20000;
        }
        if (write) {
            PaxPrintDebugMessage(kEeprom, "Write offset: 0x%X, data size %d.\n",
                                 static_cast<uint32_t>(b), step);
            const uint32_t offset = static_cast<uint32_t>(b);
            status = Retry([&] {
                return _PaxBaseDriverWriteFlashOs(
                    handle, mode, 0, offset, reinterpret_cast<const uint8_t*>(words) + b, step);
            });
            mode = 1;
            if (status == PAX_FLASH_REGION_PROTECTED) status = PAX_SUCCESS;
            if (status != PAX_SUCCESS) {
                _PaxFtyBaseDriverCancelWrite(handle, PAX_FTY_MODULE_SHADOW_RAM);
                PaxPrintDebugMessage(kEeprom, "Error: Can not write Shadow RAM, offset: %d.\n",
                                     static_cast<uint32_t>(b));
                break;
            }
            status = _PaxFtyWaitForDriverStatus(handle, 4000, poll);
            if (status == PAX_FLASH_WRITE_ACTIVE) status = PAX_SUCCESS;
            if (status != PAX_SUCCESS) break;
        }
        b += step;
    }
    if (status == PAX_SUCCESS) {
        status = PaxUpdateEepromChecksum(handle);
        if (status != PAX_SUCCESS)
            PaxPrintDebugMessage(kEeprom, "Error: Can not update Shadow RAM checksum in flash.\n");
    }
    return status;
}

// ---- Configuration carried into a new image ----------------------------------------------

PaxStatus _PaxFtyPreservePfAllocation(PaxAdapterHandle handle, uint16_t* image, uint32_t words) {
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    if (_PaxFtyIsBlankNvmMode(handle) == 1) {
        PaxPrintDebugMessage(kEeprom,
                             "Error: MFP configuration preservation not supported in Flash Blank "
                             "mode.\n");
        return PAX_FEATURE_NOT_ENABLED_IN_HW;
    }
    PaxPrintDebugMessage(kEeprom, "Preserving PF Allocation and OEM Technology fields.\n");
    // A device word that cannot be read ends the preservation with that read's status: going on
    // would carry an unread word into the image, or drop the device's allocation unannounced.
    auto device = [&](uint32_t at, uint16_t* value) { return PaxReadEeprom16(handle, at, value); };
    // Indices the image's own pointers lead to must stay inside the image.
    auto inside = [&](uint64_t at) { return at < words; };
    if (!inside(PAX_FTY_SR_PF_ALLOCATION)) return PAX_EEPROM_IMAGE_BAD;
    uint16_t base = 0;
    PaxStatus status = device(PAX_FTY_SR_PF_ALLOCATION, &base);
    if (status != PAX_SUCCESS) return status;
    uint32_t i = static_cast<uint16_t>(image[PAX_FTY_SR_PF_ALLOCATION] + 4);
    uint32_t d = static_cast<uint16_t>(base + 4);
    uint16_t value = 0;
    if (!inside(i) || !inside(i + 1)) return PAX_EEPROM_IMAGE_BAD;
    if ((status = device(d, &value)) != PAX_SUCCESS) return status;
    image[i] = value;
    uint16_t relative = 0;
    if ((status = device(d + 1, &relative)) != PAX_SUCCESS) return status;
    i = i + 1 + image[i + 1];
    d = d + 1 + relative;
    if (!inside(i)) return PAX_EEPROM_IMAGE_BAD;
    uint16_t deviceCount = 0;
    if ((status = device(d, &deviceCount)) != PAX_SUCCESS) return status;
    const uint16_t imageCount = image[i];
    if (imageCount != deviceCount) {
        // An image whose allocation has another size brings a layout of its own: it keeps its
        // allocation and the update goes on (the OEM technology field is carried already).
        PaxPrintDebugMessage(kEeprom, "Error: Can not preserve PF allocations, size mismatch.\n");
        return PAX_SUCCESS;
    }
    if (deviceCount == 0) return PAX_SUCCESS;
    if (!inside(uint64_t{i} + deviceCount)) return PAX_EEPROM_IMAGE_BAD;
    return PaxReadEepromBuffer16(handle, d + 1, deviceCount, image + i + 1);
}

PaxStatus _PaxFtyPreserveFeatureConfig(PaxAdapterHandle handle, uint16_t* image, uint32_t words) {
    uint32_t deviceCount = 0;
    PaxStatus status = _PaxFtyReadFeatureConfigFromNvm(handle, nullptr, &deviceCount);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kEeprom, "No preservation of Feature Configuration on device.\n");
        return status;
    }
    auto* deviceRecords = static_cast<PaxFtyFeatureRecord*>(PaxAllocateMemory(
        (deviceCount == 0 ? 1 : deviceCount) * sizeof(PaxFtyFeatureRecord), kFile, __LINE__));
    if (deviceRecords == nullptr) return PAX_NOT_ENOUGH_SPACE;
    PaxFtyFeatureRecord* imageRecords = nullptr;
    auto finish = [&](PaxStatus result) {
        PaxFreeAllocatedMemory(deviceRecords, kFile, __LINE__);
        PaxFreeAllocatedMemory(imageRecords, kFile, __LINE__);
        return result;
    };
    status = _PaxFtyReadFeatureConfigFromNvm(handle, deviceRecords, &deviceCount);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kEeprom,
                             "Error: Cannot read ANVM Feature Configuration from device.\n");
        return finish(status);
    }
    uint32_t imageCount = 0;
    status = _PaxFtyReadFeatureConfigFromImage(handle, image, words, nullptr, &imageCount);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kEeprom, "No preservation of Feature Configuration in image.\n");
        return finish(status);
    }
    imageRecords = static_cast<PaxFtyFeatureRecord*>(PaxAllocateMemory(
        (imageCount == 0 ? 1 : imageCount) * sizeof(PaxFtyFeatureRecord), kFile, __LINE__));
    if (imageRecords == nullptr) return finish(PAX_NOT_ENOUGH_SPACE);
    status = _PaxFtyReadFeatureConfigFromImage(handle, image, words, imageRecords, &imageCount);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kEeprom,
                             "Error: Cannot read ANVM Feature Configuration from image.\n");
        return finish(status);
    }
    for (uint32_t d = 0; d < deviceCount; ++d) {
        for (uint32_t i = 0; i < imageCount; ++i) {
            if (_PaxFtyFeatureId(imageRecords[i]) != _PaxFtyFeatureId(deviceRecords[d])) continue;
            imageRecords[i].Bytes[2] = deviceRecords[d].Bytes[2];
            imageRecords[i].Bytes[3] = deviceRecords[d].Bytes[3];
            break;
        }
    }
    status = _PaxFtyWriteFeatureConfigToImage(handle, image, words, imageRecords, imageCount);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kEeprom, "Error: Feature Configuration preservation failed.\n");
    return finish(status);
}
