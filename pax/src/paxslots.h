// The function-pointer slots of an adapter and the public function of every operation.
//
// A family's slot filler writes its functions into the slots it supports and leaves the others
// null. A public function checks the handle against the adapter table, checks its arguments,
// answers "Not Implemented" (or its row's empty value) for an empty slot, and otherwise calls
// the slot with the handle and its arguments unchanged. Callers use only the public functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflashinfo.h"
#include "pax/src/paxslottable.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtypes.h"

constexpr uint32_t PAX_SLOT_COUNT = 351;
// Flash module numbers run from 0 to 28.
constexpr uint32_t PAX_FLASH_MODULE_COUNT = 29;
// The timeout a confirming transmit uses when the caller gives 0.
constexpr uint32_t PAX_DEFAULT_CONFIRM_TIMEOUT_MS = 500;

// ---- Preprocessor helpers of the slot table -----------------------------------------------

#define PAX_UNPAREN(...) __VA_ARGS__
#define PAX_EXPAND_CALL(m, ...) m(__VA_ARGS__)
#define PAX_PREPEND_I(first, ...) first __VA_OPT__(, ) __VA_ARGS__
// (a, b) with x in front: x, a, b (or x alone for ()).
#define PAX_PREPEND(first, tuple) PAX_EXPAND_CALL(PAX_PREPEND_I, first, PAX_UNPAREN tuple)
#define PAX_PREPEND2_I(first, second, ...) first, second __VA_OPT__(, ) __VA_ARGS__
#define PAX_PREPEND2(first, second, tuple) \
    PAX_EXPAND_CALL(PAX_PREPEND2_I, first, second, PAX_UNPAREN tuple)

// The bit mask of the argument numbers that must not be zero (the handle is argument 1).
constexpr uint32_t _PaxArgMask(std::initializer_list<int> arguments) {
    uint32_t mask = 0;
    for (int a : arguments) mask |= 1u << a;
    return mask;
}
#define PAX_SLOT_ZERO(...) _PaxArgMask({__VA_ARGS__})

template <typename T>
constexpr bool _PaxIsZeroArgument(const T& value) {
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
        return value == nullptr;
    else
        return value == T{};
}
// True when an argument whose number is in the mask is 0 or null.
template <typename... T>
bool _PaxAnyZeroArgument(uint32_t mask, const T&... arguments) {
    uint32_t number = 0;
    bool any = false;
    ((any = any || (((mask >> ++number) & 1u) != 0 && _PaxIsZeroArgument(arguments))), ...);
    return any;
}

// A row's answer value as the function's return type (0 is null for the pointer queries).
template <typename R, typename V>
constexpr R _PaxSlotValue(V value) {
    if constexpr (std::is_pointer_v<R>)
        return reinterpret_cast<R>(static_cast<uintptr_t>(value));
    else
        return static_cast<R>(value);
}

// The status text for debug lines ("" when none is registered).
const char* _PaxStatusText(PaxStatus status);

// ---- The slot structure -------------------------------------------------------------------

struct PaxDeviceLocation;  // pax/src/paxpci.h

#define PAX_SLOT_TYPEDEF(n, op, pub, kind, ret, params, args, ...) \
    typedef ret (*PaxSlot##op)(PAX_PREPEND(PaxAdapterHandle, params));
PAX_SLOT_TABLE(PAX_SLOT_TYPEDEF)
#undef PAX_SLOT_TYPEDEF

// The 351 operations of an open adapter, numbered 0 to 350 in field order; all null after the
// adapter structure is allocated.
struct PaxDispatchSlots {
#define PAX_SLOT_FIELD(n, op, ...) PaxSlot##op op;
    PAX_SLOT_TABLE(PAX_SLOT_FIELD)
#undef PAX_SLOT_FIELD
};
static_assert(sizeof(PaxDispatchSlots) == PAX_SLOT_COUNT * sizeof(void*));
#define PAX_SLOT_NUMBER_CHECK(n, op, ...) \
    static_assert(offsetof(PaxDispatchSlots, op) == (n) * sizeof(void*), "slot " #n " is " #op);
PAX_SLOT_TABLE(PAX_SLOT_NUMBER_CHECK)
#undef PAX_SLOT_NUMBER_CHECK

// The slot structure of an open adapter, unchecked (the handle must be valid). Inline
// (paxadapter.h): every register access of the core goes through it.
inline PaxDispatchSlots* _PaxGetDispatchSlots(PaxAdapterHandle handle);

// The words of the adapter's EEPROM that hold a secret: the two CHAP secrets of each port block
// of the iSCSI boot block (found through word 0x3D on 1 GbE adapters, 0x17 on 10 and 40 GbE
// adapters, as the boot code finds it). True with the secret field that holds `word` when the
// debug print would show a text of `mask` and the word lies in one; the EEPROM words this reads
// go through the slot, untraced.
struct PaxSecretArea {
    uint32_t FirstWord;
    uint32_t LastWord;
};
bool _PaxFindSecretEepromArea(PaxAdapterHandle handle, uint32_t mask, uint32_t word,
                              PaxSecretArea* area);
// The same for the words from `word` on (`count` of them; 0xFFFFFFFF: the whole EEPROM): the
// first secret field any of them lies in.
bool _PaxFindSecretEepromWords(PaxAdapterHandle handle, uint32_t mask, uint32_t word,
                               uint32_t count, PaxSecretArea* area);
// An EEPROM operation on those words has run under `held`: when one of them is secret, the
// MAC-register lines held since it began are left out (the data registers of the EEPROM show the
// words they carry, in every family's own form: a read or write register, a data register, the
// bits of a bit-banged interface) and one line says so.
void _PaxLeaveOutSecretRegisterLines(PaxAdapterHandle handle, PaxHeldDebugLines* held,
                                     uint32_t word, uint32_t count);
// Sets all 351 slots to null.
void _PaxClearDispatchSlots(void* adapter);

// ---- Public functions ---------------------------------------------------------------------

#define PAX_SLOT_DECL_GEN(pub, ret, params) ret pub(PAX_PREPEND(PaxAdapterHandle handle, params));
#define PAX_SLOT_DECL_CUSTOM(pub, ret, params) PAX_SLOT_DECL_GEN(pub, ret, params)
#define PAX_SLOT_DECL_OWN(pub, ret, params)
#define PAX_SLOT_DECL_NONE(pub, ret, params)
#define PAX_SLOT_DECLARE(n, op, pub, kind, ret, params, ...) PAX_SLOT_DECL_##kind(pub, ret, params)
PAX_SLOT_TABLE(PAX_SLOT_DECLARE)
#undef PAX_SLOT_DECLARE

// The current-queue variants of the per-queue operations: the same slot, with the adapter's
// current transmit or receive queue put in as the first argument after the handle.
//   X(Operation, PublicFunction, Return, (parameters after the handle), (argument names),
//     CurrentQueueFunction, Invalid, Empty, Zero, ZeroValue, Checks)
// clang-format off
#define PAX_SLOT_QUEUE_VARIANTS(X) \
    X(TransmitDataOnQueue, PaxTransmitData, PaxStatus, (const void* data, uint32_t length, uint32_t* status), (data, length, status), PaxGetCurrentTransmitQueue, PAX_INVALID_ADAPTER_HANDLE, PAX_NOT_IMPLEMENTED, PAX_SLOT_ZERO(), PAX_INVALID_PARAMETER, PAX_SLOT_NOCHK) \
    X(TransmitDataOnQueueAndConfirm, PaxTransmitDataAndConfirm, PaxStatus, (const void* data, uint32_t length, uint32_t timeoutMs, uint32_t* status), (data, length, timeoutMs, status), PaxGetCurrentTransmitQueue, PAX_INVALID_ADAPTER_HANDLE, PAX_NOT_IMPLEMENTED, PAX_SLOT_ZERO(), PAX_INVALID_PARAMETER, PAX_SLOT_TIMEOUT(timeoutMs)) \
    X(TransmitDescriptorOnQueue, PaxTransmitDescriptor, PaxStatus, (void* descriptor), (descriptor), PaxGetCurrentTransmitQueue, PAX_INVALID_ADAPTER_HANDLE, PAX_NOT_IMPLEMENTED, PAX_SLOT_ZERO(), PAX_INVALID_PARAMETER, PAX_SLOT_NOCHK) \
    X(ReceiveDataOnQueue, PaxReceiveData, PaxStatus, (void* buffer, uint32_t* length, uint32_t* status), (buffer, length, status), PaxGetCurrentReceiveQueue, PAX_INVALID_ADAPTER_HANDLE, PAX_NOT_IMPLEMENTED, PAX_SLOT_ZERO(), PAX_INVALID_PARAMETER, PAX_SLOT_NOCHK) \
    X(ReceiveDataAndDescriptorOnQueue, PaxReceiveDataAndDescriptor, PaxStatus, (void* buffer, uint32_t* length, void* descriptor, uint32_t* status), (buffer, length, descriptor, status), PaxGetCurrentReceiveQueue, PAX_INVALID_ADAPTER_HANDLE, PAX_NOT_IMPLEMENTED, PAX_SLOT_ZERO(), PAX_INVALID_PARAMETER, PAX_SLOT_NOCHK) \
    X(GetTransmitResourceCountOnQueue, PaxGetTransmitResourceCount, PaxStatus, (uint32_t* count), (count), PaxGetCurrentTransmitQueue, PAX_INVALID_ADAPTER_HANDLE, PAX_NOT_IMPLEMENTED, PAX_SLOT_ZERO(), PAX_INVALID_PARAMETER, PAX_SLOT_NOCHK) \
    X(GetReceiveResourceCountOnQueue, PaxGetReceiveResourceCount, PaxStatus, (uint32_t* count), (count), PaxGetCurrentReceiveQueue, 1, PAX_NOT_IMPLEMENTED, PAX_SLOT_ZERO(2), PAX_INVALID_PARAMETER, PAX_SLOT_NOCHK) \
    X(TransmitDataAndDescriptorOnQueue, PaxTransmitDataAndDescriptor, PaxStatus, (const void* data, uint32_t length, void* descriptor, uint32_t* status), (data, length, descriptor, status), PaxGetCurrentTransmitQueue, PAX_INVALID_ADAPTER_HANDLE, PAX_NOT_IMPLEMENTED, PAX_SLOT_ZERO(), PAX_INVALID_PARAMETER, PAX_SLOT_NOCHK)
// clang-format on
#define PAX_SLOT_QUEUE_DECLARE(op, pub, ret, params, ...) \
    ret pub(PAX_PREPEND(PaxAdapterHandle handle, params));
PAX_SLOT_QUEUE_VARIANTS(PAX_SLOT_QUEUE_DECLARE)
#undef PAX_SLOT_QUEUE_DECLARE

// The shared CRC slot: update (TRUE) or check (FALSE) the EEPROM CRCs.
PaxStatus PaxUpdateEepromCrc(PaxAdapterHandle handle, void* image, uint32_t size);
PaxStatus PaxValidateEepromCrc(PaxAdapterHandle handle, void* image, uint32_t size);
// Writes one flash module: the UpdateFlashModule slot with offset 0.
PaxStatus PaxUpdateFlashModule(PaxAdapterHandle handle, uint32_t module, const void* data,
                               uint32_t length);

// ---- Row mechanics used inside the generated bodies ---------------------------------------

#define PAX_SLOT_NOCHK
#define PAX_SLOT_CHK(condition, value) \
    if (condition) return value;
#define PAX_SLOT_TIMEOUT(timeout) \
    if ((timeout) == 0) (timeout) = PAX_DEFAULT_CONFIRM_TIMEOUT_MS;
// An expression, so that it stays one statement under an unbraced if/else; the mask is tested
// before the message's arguments are evaluated.
#define PAX_SLOT_PRINT_I(mask, format, ...)                                   \
    (PaxDebugMessageSelected(mask)                                            \
         ? PaxPrintDebugMessage(mask, format "\n" __VA_OPT__(, ) __VA_ARGS__) \
         : PaxStatus{PAX_SUCCESS})
#define PAX_SLOT_PRINT(mask, format, tuple) \
    PAX_EXPAND_CALL(PAX_SLOT_PRINT_I, mask, format, PAX_UNPAREN tuple)
#define PAX_SLOT_NOLOG
#define PAX_SLOT_LOGOK(mask, format, ...) \
    if (result == 0) PAX_SLOT_PRINT(mask, format, (__VA_ARGS__));
#define PAX_SLOT_LOG(mask, okFormat, okArguments, failFormat, failArguments) \
    if (result == 0)                                                         \
        PAX_SLOT_PRINT(mask, okFormat, okArguments);                         \
    else                                                                     \
        PAX_SLOT_PRINT(mask, failFormat, failArguments);
// The EEPROM word texts: a word that lies in a secret area of the EEPROM (the iSCSI boot
// block's CHAP secrets) is traced without its value, and the text names the area left out.
#define PAX_SLOT_LOGWORD(mask, okFormat, okArguments, failFormat, failArguments)                \
    _PaxLeaveOutSecretRegisterLines(handle, &heldLines, offset, 1);                             \
    if (result != 0) {                                                                          \
        PAX_SLOT_PRINT(mask, failFormat, failArguments);                                        \
    } else if (PaxSecretArea secret = {};                                                       \
               _PaxFindSecretEepromArea(handle, mask, offset, &secret)) {                       \
        PAX_SLOT_PRINT(mask, "Word 0x%04x left out of the trace (secret, words 0x%04x-0x%04x)", \
                       (offset, secret.FirstWord, secret.LastWord));                            \
    } else {                                                                                    \
        PAX_SLOT_PRINT(mask, okFormat, okArguments);                                            \
    }
// The EEPROM operations on several words (count from offset; PAX_SLOT_ALL_WORDS for those
// that read or write the whole EEPROM): the register lines of the call are left out when a
// secret word is among them, and the operation's own text follows.
#define PAX_SLOT_ALL_WORDS 0xFFFFFFFFu
#define PAX_SLOT_LOGWORDS(first, count, log)                               \
    _PaxLeaveOutSecretRegisterLines(handle, &heldLines, (first), (count)); \
    log
// Rows whose call reaches EEPROM words: its debug lines are held back until the call has
// returned and it is known whether the register trace showed a secret word.
#define PAX_SLOT_HOLDLINES \
    PaxHeldDebugLines heldLines(PAX_DEBUG_MAC_REGISTER_READ | PAX_DEBUG_MAC_REGISTER_WRITE);
// The register texts: their lines are marked, so that a held operation can leave them out.
#define PAX_SLOT_LOGREG(mask, format, ...)              \
    if (result == 0 && PaxDebugMessageSelected(mask)) { \
        PaxRegisterLineScope registerLine;              \
        PAX_SLOT_PRINT(mask, format, (__VA_ARGS__));    \
    }
#define PAX_SLOT_LOGM(okMask, okFormat, okArguments, failMask, failFormat, failArguments) \
    if (result == 0)                                                                      \
        PAX_SLOT_PRINT(okMask, okFormat, okArguments);                                    \
    else                                                                                  \
        PAX_SLOT_PRINT(failMask, failFormat, failArguments);
