// The public functions of the slot table: those made from their rows, the current-queue
// variants, and the ones that do more than forward (fall-backs to generic implementations and
// to the adapter's own records when the family leaves the slot empty).
#include "pax/src/paxslots.h"

#include <cstring>

#include "pax/src/paxadapter.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxverify.h"

const char* _PaxStatusText(PaxStatus status) {
    const char* text = PaxGetStatusCodeText(status);
    return text != nullptr ? text : "";
}

// ---- Functions made from their rows -------------------------------------------------------

#define PAX_SLOT_DEFINE_GEN(op, pub, ret, params, args, invalid, empty, zero, zeroValue, checks, \
                            log)                                                                 \
    ret pub(PAX_PREPEND(PaxAdapterHandle handle, params)) {                                      \
        if (!PAX_VALID_HANDLE(handle)) return _PaxSlotValue<ret>(invalid);                       \
        if (_PaxAnyZeroArgument(zero, PAX_PREPEND(handle, args)))                                \
            return _PaxSlotValue<ret>(zeroValue);                                                \
        checks PaxSlot##op slot = _PaxGetDispatchSlots(handle)->op;                              \
        if (slot == nullptr) return _PaxSlotValue<ret>(empty);                                   \
        ret result = slot(PAX_PREPEND(handle, args));                                            \
        log return result;                                                                       \
    }
#define PAX_SLOT_DEFINE_CUSTOM(...)
#define PAX_SLOT_DEFINE_OWN(...)
#define PAX_SLOT_DEFINE_NONE(...)
#define PAX_SLOT_DEFINE(n, op, pub, kind, ...) PAX_SLOT_DEFINE_##kind(op, pub, __VA_ARGS__)
PAX_SLOT_TABLE(PAX_SLOT_DEFINE)
#undef PAX_SLOT_DEFINE

#define PAX_SLOT_QUEUE_DEFINE(op, pub, ret, params, args, current, invalid, empty, zero, \
                              zeroValue, checks)                                         \
    ret pub(PAX_PREPEND(PaxAdapterHandle handle, params)) {                              \
        if (!PAX_VALID_HANDLE(handle)) return _PaxSlotValue<ret>(invalid);               \
        if (_PaxAnyZeroArgument(zero, PAX_PREPEND(handle, args)))                        \
            return _PaxSlotValue<ret>(zeroValue);                                        \
        checks PaxSlot##op slot = _PaxGetDispatchSlots(handle)->op;                      \
        if (slot == nullptr) return _PaxSlotValue<ret>(empty);                           \
        uint32_t queue = current(handle);                                                \
        return slot(PAX_PREPEND2(handle, queue, args));                                  \
    }
PAX_SLOT_QUEUE_VARIANTS(PAX_SLOT_QUEUE_DEFINE)
#undef PAX_SLOT_QUEUE_DEFINE

// ---- Shared slots -------------------------------------------------------------------------

namespace {

PaxStatus CallEepromCrc(PaxAdapterHandle handle, void* image, uint32_t size, bool update) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxSlotUpdateEepromCrc slot = _PaxGetDispatchSlots(handle)->UpdateEepromCrc;
    if (slot == nullptr) return PAX_NOT_IMPLEMENTED;
    return slot(handle, image, size, update);
}

}  // namespace

PaxStatus PaxUpdateEepromCrc(PaxAdapterHandle handle, void* image, uint32_t size) {
    return CallEepromCrc(handle, image, size, true);
}

PaxStatus PaxValidateEepromCrc(PaxAdapterHandle handle, void* image, uint32_t size) {
    return CallEepromCrc(handle, image, size, false);
}

PaxStatus PaxUpdateFlashModule(PaxAdapterHandle handle, uint32_t module, const void* data,
                               uint32_t length) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    // The module writers cannot handle the S25FL128S; what the flash information refuses is
    // refused here too, before the arguments are looked at.
    FlashInfo info{};
    PaxStatus check = PaxGetFlashInfo(handle, &info);
    if (check != PAX_SUCCESS) return check;
    if (info.FlashId == PAX_FLASH_ID_S25FL128S) return PAX_FLASH_CHIP_NOT_SUPPORTED;
    if (data == nullptr || length == 0 || module >= PAX_FLASH_MODULE_COUNT)
        return PAX_INVALID_PARAMETER;
    PaxSlotUpdateFlashModule slot = _PaxGetDispatchSlots(handle)->UpdateFlashModule;
    if (slot == nullptr) return PAX_NOT_IMPLEMENTED;
    return slot(handle, module, 0, data, length);
}

// ---- MSI-X BAR ----------------------------------------------------------------------------

namespace {

// The MSI-X checks shared by the read and the write: 0 when the slot may be called.
PaxStatus CheckMsixIndex(PaxAdapterHandle handle, uint32_t index) {
    uint32_t size = PaxGetMsixBarSize(handle);
    if (size == 0) return PAX_NOT_IMPLEMENTED;
    if (static_cast<uint64_t>(index) * 4 >= size) return PAX_INVALID_PARAMETER;
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus PaxReadMsixBar32(PaxAdapterHandle handle, uint32_t index, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus check = CheckMsixIndex(handle, index);
    if (check != PAX_SUCCESS) return check;
    PaxSlotReadMsixBar32 slot = _PaxGetDispatchSlots(handle)->ReadMsixBar32;
    if (slot == nullptr) return PAX_NOT_IMPLEMENTED;
    return slot(handle, index, value);
}

PaxStatus PaxWriteMsixBar32(PaxAdapterHandle handle, uint32_t index, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus check = CheckMsixIndex(handle, index);
    if (check != PAX_SUCCESS) return check;
    PaxSlotWriteMsixBar32 slot = _PaxGetDispatchSlots(handle)->WriteMsixBar32;
    if (slot == nullptr) return PAX_NOT_IMPLEMENTED;
    return slot(handle, index, value);
}

// ---- EEPROM fall-backs --------------------------------------------------------------------

PaxStatus PaxEraseEeprom(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxSlotEraseEeprom slot = _PaxGetDispatchSlots(handle)->EraseEeprom;
    PaxStatus result = slot != nullptr ? slot(handle) : PAX_NOT_IMPLEMENTED;
    if (result != PAX_NOT_IMPLEMENTED) return result;

    uint32_t words = 0;
    // Without a size nothing is erased, and that must not look like a finished erase.
    PaxStatus size = PaxGetEepromSize(handle, &words);
    if (size != PAX_SUCCESS) return size;
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Erasing EEPROM generically\n");
    // Every word is written; a failed write is not hidden behind a later one that worked, so a
    // half-erased EEPROM is not reported as erased.
    result = PAX_SUCCESS;
    for (uint32_t word = 0; word < words; ++word) {
        PaxStatus written = PaxWriteEeprom16(handle, word, 0xFFFF);
        if (result == PAX_SUCCESS) result = written;
    }
    return result;
}

PaxStatus PaxReadPartNumber(PaxAdapterHandle handle, uint32_t* partNumber) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (partNumber == nullptr) return PAX_INVALID_PARAMETER;
    PaxSlotReadPartNumber slot = _PaxGetDispatchSlots(handle)->ReadPartNumber;
    PaxStatus result = slot != nullptr ? slot(handle, partNumber) : PAX_NOT_IMPLEMENTED;
    if (result != PAX_NOT_IMPLEMENTED) return result;

    uint16_t high = 0;
    uint16_t low = 0;
    result = PaxReadEeprom16(handle, 8, &high);
    PaxStatus second = PaxReadEeprom16(handle, 9, &low);
    // A part number with an unread half is not a part number.
    if (result == PAX_SUCCESS && second != PAX_SUCCESS) result = second;
    *partNumber = (static_cast<uint32_t>(high) << 16) | low;
    return result;
}

PaxStatus PaxReadMacAddressFromEeprom(PaxAdapterHandle handle, uint32_t port, uint8_t* macAddress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (macAddress == nullptr) return PAX_INVALID_PARAMETER;
    PaxSlotReadMacAddressFromEeprom slot = _PaxGetDispatchSlots(handle)->ReadMacAddressFromEeprom;
    PaxStatus result = slot != nullptr ? slot(handle, port, macAddress) : PAX_NOT_IMPLEMENTED;
    if (result != PAX_NOT_IMPLEMENTED) return result;
    if (port == 1) return PAX_FEATURE_NOT_SUPPORTED;
    if (port != 0) return result;

    // All three words are read. A failed read is not hidden behind a later one that worked:
    // half an address must not come back as a valid one.
    result = PAX_SUCCESS;
    for (uint32_t word = 0; word < 3; ++word) {
        uint16_t value = 0;
        PaxStatus read = PaxReadEeprom16(handle, word, &value);
        if (result == PAX_SUCCESS) result = read;
        macAddress[2 * word] = static_cast<uint8_t>(value & 0xFF);
        macAddress[2 * word + 1] = static_cast<uint8_t>(value >> 8);
    }
    return result;
}

PaxStatus PaxWriteMacAddressToEeprom(PaxAdapterHandle handle, uint32_t port,
                                     const uint8_t* macAddress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (macAddress == nullptr) return PAX_INVALID_PARAMETER;
    PaxSlotWriteMacAddressToEeprom slot = _PaxGetDispatchSlots(handle)->WriteMacAddressToEeprom;
    PaxStatus result = slot != nullptr ? slot(handle, port, macAddress) : PAX_NOT_IMPLEMENTED;
    if (result != PAX_NOT_IMPLEMENTED || port != 0) return result;

    // All three words are written. A failed write is not hidden behind a later one that
    // worked: a half-written address must not be reported as written.
    result = PAX_SUCCESS;
    for (uint32_t word = 0; word < 3; ++word) {
        uint16_t value =
            static_cast<uint16_t>(macAddress[2 * word] | macAddress[2 * word + 1] << 8);
        PaxStatus written = PaxWriteEeprom16(handle, word, value);
        if (result == PAX_SUCCESS) result = written;
    }
    return result;
}

// ---- Flash fall-backs ---------------------------------------------------------------------

PaxStatus PaxGetFlashSize(PaxAdapterHandle handle, uint32_t* size) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    PaxSlotGetFlashSize slot = _PaxGetDispatchSlots(handle)->GetFlashSize;
    PaxStatus result = slot != nullptr ? slot(handle, size) : PAX_NOT_IMPLEMENTED;
    if (result != PAX_NOT_IMPLEMENTED) return result;
    const FlashInfo& flash = PaxGetAdapterStructure(handle)->Flash;
    *size = flash.FlashSize;
    return PaxGetFlashIdInfo(flash.FlashId, nullptr);
}

PaxStatus PaxGetFlashId(PaxAdapterHandle handle, uint16_t* flashId) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (flashId == nullptr) return PAX_INVALID_PARAMETER;
    PaxSlotGetFlashId slot = _PaxGetDispatchSlots(handle)->GetFlashId;
    PaxStatus result = slot != nullptr ? slot(handle, flashId) : PAX_NOT_IMPLEMENTED;
    if (result != PAX_NOT_IMPLEMENTED) return result;
    const FlashInfo& flash = PaxGetAdapterStructure(handle)->Flash;
    *flashId = flash.FlashId;
    return PaxGetFlashIdInfo(flash.FlashId, nullptr);
}

PaxStatus PaxGetFlashInfo(PaxAdapterHandle handle, FlashInfo* info) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (info == nullptr) return PAX_INVALID_PARAMETER;
    PaxSlotGetFlashInfo slot = _PaxGetDispatchSlots(handle)->GetFlashInfo;
    PaxStatus result = slot != nullptr ? slot(handle, info) : PAX_NOT_IMPLEMENTED;
    if (result != PAX_NOT_IMPLEMENTED) return result;
    const FlashInfo& flash = PaxGetAdapterStructure(handle)->Flash;
    result = PaxGetFlashIdInfo(flash.FlashId, nullptr);
    if (result == PAX_FLASH_DOES_NOT_EXIST) return result;
    *info = flash;
    return PAX_SUCCESS;
}

// ---- Verification fall-backs --------------------------------------------------------------

PaxStatus PaxVerifyNvm(PaxAdapterHandle handle, const void* image, uint32_t size, uint32_t* reason,
                       uint32_t* mismatchOffset, PaxProgressCallback progress) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Enter PaxVerifyNvm function\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM | PAX_DEBUG_FLASH,
                             "%s error: invalid input parameter.\n", "PaxVerifyNvm");
        return PAX_INVALID_PARAMETER;
    }
    PaxSlotVerifyNvm slot = _PaxGetDispatchSlots(handle)->VerifyNvm;
    PaxStatus result = slot != nullptr ? slot(handle, image, size, reason, mismatchOffset, progress)
                                       : PAX_NOT_IMPLEMENTED;
    if (result != PAX_NOT_IMPLEMENTED) return result;
    // The flash comparison writes its first differing offset into the caller's out offset.
    result = PaxVerifyFlash(handle, 0, image, size, mismatchOffset, progress);
    if (result != PAX_SUCCESS && result != PAX_NOT_IMPLEMENTED && reason != nullptr)
        *reason = PAX_VERIFY_REASON_FLASH_MISMATCH;
    return result;
}

PaxStatus PaxVerifyNvmModule(PaxAdapterHandle handle, const void* image, uint32_t size,
                             uint32_t module, uint32_t* mismatchOffset,
                             PaxProgressCallback8 progress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxSlotVerifyNvmModule slot = _PaxGetDispatchSlots(handle)->VerifyNvmModule;
    PaxStatus result = slot != nullptr ? slot(handle, image, size, module, mismatchOffset, progress)
                                       : PAX_NOT_IMPLEMENTED;
    if (result != PAX_NOT_IMPLEMENTED) return result;
    return _PaxGenericVerifyNvmModule(handle, image, size, module, mismatchOffset, progress);
}

// ---- Queues, ports and frames -------------------------------------------------------------

uint32_t PaxGetPortNumber(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    PaxSlotGetPortNumber slot = _PaxGetDispatchSlots(handle)->GetPortNumber;
    if (slot != nullptr) return slot(handle);
    return PaxLocationFunction(PaxGetAdapterStructure(handle)->Location.LocationWord);
}

PaxStatus PaxGetReceiveQueueInfo(PaxAdapterHandle handle, uint32_t queue, void* info) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (info == nullptr) return PAX_INVALID_PARAMETER;
    PaxSlotGetReceiveQueueInfo slot = _PaxGetDispatchSlots(handle)->GetReceiveQueueInfo;
    PaxStatus result = slot != nullptr ? slot(handle, queue, info) : PAX_NOT_IMPLEMENTED;
    if (result == PAX_NOT_IMPLEMENTED && queue == 0)
        return PaxGetCurrentReceiveQueueInfo(handle, info);
    return result;
}

PaxStatus PaxGetTransmitQueueInfo(PaxAdapterHandle handle, uint32_t queue, void* info) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (info == nullptr) return PAX_INVALID_PARAMETER;
    PaxSlotGetTransmitQueueInfo slot = _PaxGetDispatchSlots(handle)->GetTransmitQueueInfo;
    PaxStatus result = slot != nullptr ? slot(handle, queue, info) : PAX_NOT_IMPLEMENTED;
    if (result == PAX_NOT_IMPLEMENTED && queue == 0)
        return PaxGetCurrentTransmitQueueInfo(handle, info);
    return result;
}

PaxStatus PaxSetCurrentTxQueue(PaxAdapterHandle handle, uint32_t queue) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxSlotSetCurrentTxQueue slot = _PaxGetDispatchSlots(handle)->SetCurrentTxQueue;
    PaxStatus result = slot != nullptr ? slot(handle, queue) : PAX_NOT_IMPLEMENTED;
    if (result == PAX_NOT_IMPLEMENTED && queue == 0) return PAX_SUCCESS;
    return result;
}

PaxStatus PaxSetCurrentRxQueue(PaxAdapterHandle handle, uint32_t queue) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxSlotSetCurrentRxQueue slot = _PaxGetDispatchSlots(handle)->SetCurrentRxQueue;
    PaxStatus result = slot != nullptr ? slot(handle, queue) : PAX_NOT_IMPLEMENTED;
    if (result == PAX_NOT_IMPLEMENTED && queue == 0) return PAX_SUCCESS;
    return result;
}

PaxStatus PaxBlinkAdapterLeds(PaxAdapterHandle handle, uint32_t seconds, uint32_t intervalMs) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    PaxSlotBlinkAdapterLeds slot = _PaxGetDispatchSlots(handle)->BlinkAdapterLeds;
    PaxStatus result = slot != nullptr ? slot(handle, seconds, intervalMs) : PAX_NOT_IMPLEMENTED;
    if (result != PAX_NOT_IMPLEMENTED) return result;
    if (seconds != 0 && intervalMs != 0) {
        uint64_t total = static_cast<uint64_t>(seconds) * 1000;
        uint32_t count = 0;
        for (uint64_t elapsed = 0; elapsed < total; elapsed += intervalMs, ++count) {
            PaxSetAdapterLed(handle, (count & 1) != 0);
            PaxSleepMilliseconds(intervalMs);
        }
        result = PAX_SUCCESS;
    }
    PaxSetAdapterLed(handle, false);
    return result;
}

PaxStatus PaxLoadPackets(PaxAdapterHandle handle, uint32_t queue, const void* packets,
                         uint32_t totalLength, uint32_t packetLength, uint32_t* count) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    if (queue >= PaxGetTransmitQueueCount(handle)) return PAX_INVALID_PARAMETER;
    uint32_t maximumFrame = 0;
    PaxGetMaximumFrameSize(handle, &maximumFrame);
    if (packets == nullptr || count == nullptr || totalLength == 0 || packetLength == 0 ||
        packetLength > totalLength || packetLength > maximumFrame ||
        totalLength % packetLength != 0)
        return PAX_INVALID_PARAMETER;
    PaxSlotLoadPackets slot = _PaxGetDispatchSlots(handle)->LoadPackets;
    if (slot == nullptr) return PAX_NOT_IMPLEMENTED;
    return slot(handle, queue, packets, totalLength, packetLength, count);
}

PaxStatus PaxGetMaximumFrameSize(PaxAdapterHandle handle, uint32_t* size) {
    if (!PAX_VALID_HANDLE(handle) || size == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PaxSlotGetMaximumFrameSize slot = _PaxGetDispatchSlots(handle)->GetMaximumFrameSize;
    if (slot != nullptr) {
        uint32_t ignored = 0;
        slot(handle, &ignored);  // the family may update the stored size
    }
    *size = PaxGetAdapterStructure(handle)->MaximumFrameSize;
    return PAX_SUCCESS;
}

// ---- MSI, register record, features -------------------------------------------------------

PaxStatus PaxGetMsixTableAddress(PaxAdapterHandle handle, uint64_t* address, uint32_t* offset,
                                 uint32_t* vectorCount, uint32_t* bar, uint8_t* found) {
    if (address == nullptr || offset == nullptr || vectorCount == nullptr || bar == nullptr ||
        found == nullptr)
        return PAX_INVALID_PARAMETER;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    PaxSlotGetMsixTableAddress slot = _PaxGetDispatchSlots(handle)->GetMsixTableAddress;
    PaxStatus result = slot != nullptr ? slot(handle, address, offset, vectorCount, bar, found)
                                       : PAX_NOT_IMPLEMENTED;
    if (result == PAX_NOT_IMPLEMENTED) {
        *address = 0;
        *offset = 0;
        *vectorCount = 0;
        *bar = 0;
        *found = 0;
    }
    return result;
}

PaxStatus PaxIsMsiCapable(PaxAdapterHandle handle, uint32_t* capabilityOffset, uint8_t* found) {
    if (capabilityOffset == nullptr || found == nullptr) return PAX_INVALID_PARAMETER;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxSlotIsMsiCapable slot = _PaxGetDispatchSlots(handle)->IsMsiCapable;
    PaxStatus result =
        slot != nullptr ? slot(handle, capabilityOffset, found) : PAX_NOT_IMPLEMENTED;
    if (result == PAX_NOT_IMPLEMENTED) {
        *capabilityOffset = 0;
        *found = 0;
    }
    return result;
}

constexpr uint32_t kRegisterRecordSize = 40;

PaxStatus PaxReadRegisterRecord(PaxAdapterHandle handle, void* record) {
    if (record == nullptr || !PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    std::memset(record, 0, kRegisterRecordSize);
    PaxSlotReadRegisterRecord slot = _PaxGetDispatchSlots(handle)->ReadRegisterRecord;
    if (slot == nullptr) return PAX_NOT_IMPLEMENTED;
    return slot(handle, record);
}

PaxStatus PaxSetEnabledFeatures(PaxAdapterHandle handle, uint32_t mask) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (adapter->SupportedFeatures == 0 && mask == 0) return PAX_SUCCESS;
    if (mask == adapter->EnabledFeatures) return PAX_SUCCESS;
    if ((mask & ~adapter->SupportedFeatures) != 0) return PAX_INVALID_PARAMETER;
    PaxSlotSetEnabledFeatures slot = adapter->Slots.SetEnabledFeatures;
    PaxStatus result = slot != nullptr ? slot(handle, mask) : PAX_NOT_IMPLEMENTED;
    adapter->EnabledFeatures = result == PAX_SUCCESS ? mask : 0;
    return result;
}

constexpr uint32_t kDceFeature = 0x100000;

PaxStatus PaxSetDceMode(PaxAdapterHandle handle, bool enable, uint32_t* trafficClasses) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    if (trafficClasses == nullptr) return PAX_INVALID_PARAMETER;
    PaxSlotSetDceMode slot = _PaxGetDispatchSlots(handle)->SetDceMode;
    if (slot == nullptr) return PAX_NOT_IMPLEMENTED;
    PaxStatus result = slot(handle, enable, trafficClasses);
    if (result == PAX_SUCCESS) PaxSetEnabledFeatures(handle, enable ? kDceFeature : 0);
    return result;
}

PaxStatus PaxGetQsplitPoolLayout(PaxAdapterHandle handle, uint32_t* pools, uint32_t* queuesPerPool,
                                 uint32_t* firstQueue) {
    if (pools != nullptr) *pools = 1;
    if (queuesPerPool != nullptr) *queuesPerPool = 1;
    if (firstQueue != nullptr) *firstQueue = 1;
    if (!PAX_VALID_HANDLE(handle)) return 0;
    PaxSlotGetQsplitPoolLayout slot = _PaxGetDispatchSlots(handle)->GetQsplitPoolLayout;
    if (slot == nullptr) return 0;
    return slot(handle, pools, queuesPerPool, firstQueue);
}
