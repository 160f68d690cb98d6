// Configuration records of an open adapter, scaled-time arithmetic, enum texts and link modes.
#include "pax/src/paxconfig.h"

#include <cstring>

#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// ---- Tables owned by the adapter ----------------------------------------------------------

// The adapter's table of `count` entries of `entrySize` bytes, allocated zero-filled when there
// is none yet and `allocate` is set. Null when there is none.
void* AdapterTable(void** table, uint32_t count, uint32_t entrySize, bool allocate) {
    if (*table == nullptr && allocate && count != 0)
        *table = PaxAllocateMemory(count * entrySize, __FILE__, __LINE__);
    return *table;
}

// The free-port search shared by the five-tuple and the Steerwell setters. `used` tells whether
// a table entry already uses a source or destination value; `accept` writes accepted pair j.
constexpr uint16_t kPortOffsets[8] = {1, 7, 11, 13, 17, 19, 23, 29};

template <typename Used, typename Accept>
void GeneratePortPairs(uint32_t tries, Used used, Accept accept) {
    uint32_t found = 0;
    for (uint32_t i = 0; found < PAX_MAX_IPSEC_TUPLE_PAIRS && i < tries; ++i) {
        uint16_t base = static_cast<uint16_t>(30 * (i + 1));
        uint16_t source = static_cast<uint16_t>(base + kPortOffsets[i % 8]);
        uint16_t destination = static_cast<uint16_t>(base + kPortOffsets[(i + 1) % 8]);
        if (used(source, destination)) continue;
        accept(found, source, destination);
        ++found;
    }
}

}  // namespace

// ---- IPsec --------------------------------------------------------------------------------

PaxStatus PaxSetIpSecConfiguration(PaxAdapterHandle handle, const PaxIpSecConfiguration* record) {
    uint32_t entries = PaxGetIpSecSaTableSize(handle);
    if (!PAX_VALID_HANDLE(handle) || record == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    void* table =
        AdapterTable(&adapter->IpSecConfiguration.SaTable, entries, sizeof(PaxIpSecSaEntry), true);
    // Without a table of its own the adapter could only keep the caller's pointer, which it
    // must never hold on to.
    if (table == nullptr && entries != 0) return PAX_RESOURCE_ALLOCATION_FAILED;
    const void* callerTable = record->SaTable;
    adapter->IpSecConfiguration = *record;
    adapter->IpSecConfiguration.SaTable = table;
    if (callerTable != nullptr && table != nullptr)
        std::memcpy(table, callerTable, entries * sizeof(PaxIpSecSaEntry));
    return PAX_SUCCESS;
}

PaxStatus PaxGetIpSecConfiguration(PaxAdapterHandle handle, PaxIpSecConfiguration* record) {
    if (!PAX_VALID_HANDLE(handle) || record == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    void* callerTable = record->SaTable;
    *record = adapter->IpSecConfiguration;
    record->SaTable = callerTable;
    if (callerTable != nullptr && adapter->IpSecConfiguration.SaTable != nullptr)
        std::memcpy(callerTable, adapter->IpSecConfiguration.SaTable,
                    PaxGetIpSecSaTableSize(handle) * sizeof(PaxIpSecSaEntry));
    return PAX_SUCCESS;
}

// ---- Five-tuple and Steerwell filters -----------------------------------------------------

PaxStatus PaxSetTupleFilterConfiguration(PaxAdapterHandle handle,
                                         const PaxTupleFilterConfiguration* record,
                                         uint32_t generate) {
    uint32_t count = PaxGetFilterCount(handle, PAX_FILTER_KIND_TUPLE);
    if (!PAX_VALID_HANDLE(handle) || record == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    PaxTupleFilterConfiguration& stored = adapter->TupleFilterConfiguration;
    auto* table = static_cast<PaxTupleFilterEntry*>(
        AdapterTable(&stored.Table, count, sizeof(PaxTupleFilterEntry), generate == 1));
    if (table == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    const void* callerTable = record->Table;
    stored = *record;
    stored.Table = table;
    if (generate != 1) return PAX_SUCCESS;
    if (callerTable == nullptr) return PAX_INVALID_PARAMETER;
    std::memcpy(table, callerTable, count * sizeof(PaxTupleFilterEntry));

    bool selectorZero = adapter->MacType >= 64;
    GeneratePortPairs(
        PAX_TUPLE_PORT_TRIES,
        [&](uint16_t source, uint16_t destination) {
            for (uint32_t e = 0; e < count; ++e) {
                const PaxTupleFilterEntry& f = table[e];
                if (f.SourceValue == source || f.SourcePort == source ||
                    f.DestinationValue == destination || f.DestinationPort == destination)
                    return true;
            }
            return false;
        },
        [&](uint32_t j, uint16_t source, uint16_t destination) {
            PaxTupleFilterPair& pair = stored.Generated[j];
            pair.SourceValue = source;
            pair.DestinationValue = destination;
            pair.SourcePort = source;
            pair.DestinationPort = destination;
            pair.Selector = selectorZero ? 0 : static_cast<uint8_t>(j % 3);
        });
    return PAX_SUCCESS;
}

PaxStatus PaxGetTupleFilterConfiguration(PaxAdapterHandle handle,
                                         PaxTupleFilterConfiguration* record) {
    if (!PAX_VALID_HANDLE(handle) || record == nullptr) return PAX_INVALID_PARAMETER;
    const PaxTupleFilterConfiguration& stored =
        PaxGetAdapterStructure(handle)->TupleFilterConfiguration;
    void* callerTable = record->Table;
    *record = stored;
    record->Table = callerTable;
    if (callerTable != nullptr && stored.Table != nullptr)
        std::memcpy(callerTable, stored.Table,
                    PaxGetFilterCount(handle, PAX_FILTER_KIND_TUPLE) * sizeof(PaxTupleFilterEntry));
    return PAX_SUCCESS;
}

PaxStatus PaxSetSteerwellConfiguration(PaxAdapterHandle handle,
                                       const PaxSteerwellConfiguration* record, uint32_t generate) {
    uint32_t count = PaxGetFilterCount(handle, PAX_FILTER_KIND_STEERWELL);
    if (!PAX_VALID_HANDLE(handle) || record == nullptr) return PAX_INVALID_PARAMETER;
    PaxSteerwellConfiguration& stored = PaxGetAdapterStructure(handle)->SteerwellConfiguration;
    auto* table = static_cast<PaxSteerwellFilterEntry*>(
        AdapterTable(&stored.Table, count, sizeof(PaxSteerwellFilterEntry), generate == 1));
    if (table == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    const void* callerTable = record->Table;
    stored = *record;
    stored.Table = table;
    if (generate != 1) return PAX_SUCCESS;
    if (callerTable == nullptr) return PAX_INVALID_PARAMETER;
    std::memcpy(table, callerTable, count * sizeof(PaxSteerwellFilterEntry));

    GeneratePortPairs(
        PAX_STEERWELL_PORT_TRIES,
        [&](uint16_t source, uint16_t destination) {
            for (uint32_t e = 0; e < count; ++e) {
                const PaxSteerwellFilterEntry& f = table[e];
                if (f.SourcePortValue == source || f.SourcePort == source ||
                    f.DestinationPortValue == destination || f.DestinationPort == destination)
                    return true;
            }
            return false;
        },
        [&](uint32_t j, uint16_t source, uint16_t destination) {
            PaxSteerwellEntry& entry = stored.Generated[j];
            entry.Valid = 1;
            entry.SourcePortValue = source;
            entry.DestinationPortValue = destination;
            entry.SourcePort = source;
            entry.DestinationPort = destination;
            entry.Ethertype = 0x0800;
            entry.Queue = static_cast<uint8_t>(j % 3);
        });
    return PAX_SUCCESS;
}

PaxStatus PaxGetSteerwellConfiguration(PaxAdapterHandle handle, PaxSteerwellConfiguration* record) {
    if (!PAX_VALID_HANDLE(handle) || record == nullptr) return PAX_INVALID_PARAMETER;
    const PaxSteerwellConfiguration& stored =
        PaxGetAdapterStructure(handle)->SteerwellConfiguration;
    void* callerTable = record->Table;
    *record = stored;
    record->Table = callerTable;
    if (callerTable != nullptr && stored.Table != nullptr)
        std::memcpy(
            callerTable, stored.Table,
            PaxGetFilterCount(handle, PAX_FILTER_KIND_STEERWELL) * sizeof(PaxSteerwellFilterEntry));
    return PAX_SUCCESS;
}

// ---- Plain records ------------------------------------------------------------------------

namespace {

template <typename T, typename Field>
PaxStatus CopyIn(PaxAdapterHandle handle, const T* record, Field field) {
    if (!PAX_VALID_HANDLE(handle) || record == nullptr) return PAX_INVALID_PARAMETER;
    PaxGetAdapterStructure(handle)->*field = *record;
    return PAX_SUCCESS;
}

template <typename T, typename Field>
PaxStatus CopyOut(PaxAdapterHandle handle, T* record, Field field) {
    if (!PAX_VALID_HANDLE(handle) || record == nullptr) return PAX_INVALID_PARAMETER;
    *record = PaxGetAdapterStructure(handle)->*field;
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus PaxSetQsplitConfiguration(PaxAdapterHandle handle, const PaxQsplitConfiguration* record) {
    return CopyIn(handle, record, &PaxAdapterStructure::QsplitConfiguration);
}

PaxStatus PaxSetExtendedConfiguration(PaxAdapterHandle handle,
                                      const PaxExtendedConfiguration* record) {
    return CopyIn(handle, record, &PaxAdapterStructure::ExtendedConfiguration);
}

PaxStatus PaxGetExtendedConfiguration(PaxAdapterHandle handle, PaxExtendedConfiguration* record) {
    return CopyOut(handle, record, &PaxAdapterStructure::ExtendedConfiguration);
}

PaxStatus PaxSetAdapterConfigWord(PaxAdapterHandle handle, const uint32_t* word) {
    return CopyIn(handle, word, &PaxAdapterStructure::ConfigurationWord);
}

PaxStatus PaxGetAdapterConfigWord(PaxAdapterHandle handle, uint32_t* word) {
    return CopyOut(handle, word, &PaxAdapterStructure::ConfigurationWord);
}

PaxStatus PaxSetTimeSyncConfiguration(PaxAdapterHandle handle,
                                      const PaxTimeSyncConfiguration* record) {
    return CopyIn(handle, record, &PaxAdapterStructure::TimeSyncConfiguration);
}

PaxStatus PaxGetTimeSyncConfiguration(PaxAdapterHandle handle, PaxTimeSyncConfiguration* record) {
    return CopyOut(handle, record, &PaxAdapterStructure::TimeSyncConfiguration);
}

PaxStatus PaxSetLansealConfiguration(PaxAdapterHandle handle,
                                     const PaxLansealConfiguration* record) {
    return CopyIn(handle, record, &PaxAdapterStructure::LansealConfiguration);
}

PaxStatus PaxGetLansealConfiguration(PaxAdapterHandle handle, PaxLansealConfiguration* record) {
    return CopyOut(handle, record, &PaxAdapterStructure::LansealConfiguration);
}

PaxStatus PaxSetTimeSyncMode(PaxAdapterHandle handle, uint32_t mode) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    PaxGetAdapterStructure(handle)->TimeSyncConfiguration.Mode = mode;
    return PAX_SUCCESS;
}

PaxStatus PaxGetTimeSyncMode(PaxAdapterHandle handle, uint32_t* mode) {
    if (!PAX_VALID_HANDLE(handle) || mode == nullptr) return PAX_INVALID_PARAMETER;
    *mode = PaxGetAdapterStructure(handle)->TimeSyncConfiguration.Mode;
    return PAX_SUCCESS;
}

PaxStatus PaxSetTimeSyncClockPeriod(PaxAdapterHandle handle, PaxScaledTime period) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    PaxGetAdapterStructure(handle)->TimeSyncConfiguration.ClockPeriod = period;
    return PAX_SUCCESS;
}

PaxStatus PaxGetTimeSyncClockPeriod(PaxAdapterHandle handle, PaxScaledTime* period) {
    if (!PAX_VALID_HANDLE(handle) || period == nullptr) return PAX_INVALID_PARAMETER;
    *period = PaxGetAdapterStructure(handle)->TimeSyncConfiguration.ClockPeriod;
    return PAX_SUCCESS;
}

PaxStatus PaxSetSdpClockOutput(PaxAdapterHandle handle, PaxScaledTime outputRate, uint8_t enable) {
    PaxStatus result = PAX_INVALID_PARAMETER;
    uint64_t delay = 0;
    if (PAX_VALID_HANDLE(handle)) {
        PaxTimeSyncConfiguration& sync = PaxGetAdapterStructure(handle)->TimeSyncConfiguration;
        PaxScaledTime target{};
        PaxScaledTimeReciprocal(outputRate, &target);
        PaxScaledTime clock = sync.ClockPeriod;
        PaxAlignScaledTimes(&target, &clock);
        delay = PaxDivideScaledTimes(clock, target) / 2;
        if (target.Value < clock.Value) {
            sync.SdpEnable = 0;
            delay = 0;
            sync.SdpDelay = 0;
        } else {
            sync.SdpTargetPeriod = target;
            sync.SdpEnable = enable;
            sync.SdpDelay = delay;
            result = PAX_SUCCESS;
        }
    }
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Sdp Delay = %d\n", static_cast<int>(delay));
    return result;
}

// ---- Scaled time --------------------------------------------------------------------------

PaxStatus PaxAlignScaledTimes(PaxScaledTime* a, PaxScaledTime* b) {
    if (a == nullptr || b == nullptr) return PAX_INVALID_PARAMETER;
    PaxScaledTime* larger = a->Exponent > b->Exponent ? a : b;
    const PaxScaledTime* smaller = larger == a ? b : a;
    while (larger->Exponent > smaller->Exponent) {
        larger->Value *= 1000;
        --larger->Exponent;
    }
    return PAX_SUCCESS;
}

uint64_t PaxDivideScaledTimes(PaxScaledTime divisor, PaxScaledTime dividend) {
    if (divisor.Value == 0) return 0;
    while (dividend.Exponent > divisor.Exponent) {
        dividend.Value *= 1000;
        --dividend.Exponent;
    }
    while (dividend.Exponent < divisor.Exponent) {
        dividend.Value /= 1000;
        ++dividend.Exponent;
    }
    return dividend.Value / divisor.Value;
}

PaxStatus PaxScaledTimeReciprocal(PaxScaledTime time, PaxScaledTime* out) {
    if (out == nullptr) return PAX_INVALID_PARAMETER;
    out->Exponent = time.Exponent + 1;
    if (time.Value == 0) {
        out->Value = 0;
        return PAX_INVALID_PARAMETER;
    }
    uint64_t v = 1000;
    while (out->Exponent > 0) {
        if (v % time.Value == 0) break;
        v *= 1000;
        --out->Exponent;
    }
    out->Value = v / time.Value;
    return PAX_SUCCESS;
}

// ---- Enum texts ---------------------------------------------------------------------------

namespace {

struct EnumText {
    uint8_t Used;
    int32_t Value;
    char Text[PAX_ENUM_TEXT_SIZE];
};

EnumText g_enumTexts[PAX_ENUM_TEXT_ENTRIES];

}  // namespace

int32_t PaxRegisterEnumText(int32_t value, const char* text) {
    EnumText* free = nullptr;
    for (EnumText& entry : g_enumTexts) {
        if (entry.Used == 0) {
            if (free == nullptr) free = &entry;
        } else if (entry.Value == value) {
            return value;
        }
    }
    if (free != nullptr) {
        free->Used = 1;
        free->Value = value;
        std::strncpy(free->Text, text != nullptr ? text : "", PAX_ENUM_TEXT_SIZE - 1);
        free->Text[PAX_ENUM_TEXT_SIZE - 1] = '\0';
    }
    return value;
}

const char* PaxGetEnumText(int32_t value) {
    for (const EnumText& entry : g_enumTexts) {
        if (entry.Used == 0) break;
        if (entry.Value == value) return entry.Text;
    }
    return nullptr;
}

void _PaxClearEnumTextsForTests() {
    std::memset(g_enumTexts, 0, sizeof g_enumTexts);
}

// ---- Link modes ---------------------------------------------------------------------------

uint32_t PaxGetLinkMode(PaxAdapterHandle handle) {
    PaxRegisterEnumText(PAX_LINK_MODE_UNKNOWN, "Unknown");
    if (!PAX_VALID_HANDLE(handle)) return PAX_LINK_MODE_UNKNOWN;
    PaxSlotGetLinkMode slot = _PaxGetDispatchSlots(handle)->GetLinkMode;
    uint32_t mode = slot != nullptr ? slot(handle) : PAX_LINK_MODE_UNKNOWN;
    if (mode != PAX_LINK_MODE_UNKNOWN) return mode;
    switch (PaxGetMediaType(handle)) {
        case 0:
            return static_cast<uint32_t>(PaxRegisterEnumText(PAX_LINK_MODE_COPPER, "Copper"));
        case 1:
            return static_cast<uint32_t>(PaxRegisterEnumText(PAX_LINK_MODE_FIBER, "Fiber"));
        case 3:
            return static_cast<uint32_t>(PaxRegisterEnumText(PAX_LINK_MODE_SERDES, "SerDes"));
        default:
            return PAX_LINK_MODE_UNKNOWN;
    }
}

PaxStatus PaxGetSupportedLinkMode(PaxAdapterHandle handle, uint32_t* modes, uint32_t* count) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (count == nullptr) return PAX_NOT_ENOUGH_SPACE;
    uint32_t asked = *count;
    *count = 0;
    PaxSlotGetSupportedLinkMode slot = _PaxGetDispatchSlots(handle)->GetSupportedLinkMode;
    if (slot == nullptr) return PAX_NOT_IMPLEMENTED;
    uint32_t local[PAX_MAX_LINK_MODES] = {};
    PaxStatus result = slot(handle, local, count);
    if (result != PAX_SUCCESS) return result;
    // A family that reports more modes than the core's list holds gave them only in part.
    if (*count > PAX_MAX_LINK_MODES) *count = PAX_MAX_LINK_MODES;
    if (*count != asked || modes == nullptr) return PAX_NOT_ENOUGH_SPACE;
    std::memcpy(modes, local, asked * sizeof(uint32_t));
    return PAX_SUCCESS;
}

PaxStatus PaxSetLinkMode(PaxAdapterHandle handle, uint32_t mode) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (mode == PaxGetLinkMode(handle)) return PAX_SUCCESS;
    // A family without the list of modes supports none: the mode is not set, as one that is not
    // in the list.
    if (_PaxGetDispatchSlots(handle)->GetSupportedLinkMode == nullptr) return PAX_SUCCESS;
    uint32_t count = 0;
    PaxStatus result = PaxGetSupportedLinkMode(handle, nullptr, &count);
    if (result != PAX_SUCCESS && result != PAX_NOT_ENOUGH_SPACE) return result;
    if (count == 0) return PAX_SUCCESS;
    auto* list = static_cast<uint32_t*>(
        PaxAllocateMemory(count * static_cast<uint32_t>(sizeof(uint32_t)), __FILE__, __LINE__));
    if (list == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    result = PaxGetSupportedLinkMode(handle, list, &count);
    bool supported = false;
    for (uint32_t i = 0; result == PAX_SUCCESS && i < count; ++i)
        supported = supported || list[i] == mode;
    PaxFreeAllocatedMemory(list, __FILE__, __LINE__);
    if (result != PAX_SUCCESS) return result;
    if (!supported) return PAX_SUCCESS;
    PaxSlotSetLinkMode slot = _PaxGetDispatchSlots(handle)->SetLinkMode;
    if (slot == nullptr) return PAX_NOT_IMPLEMENTED;
    return slot(handle, mode);
}
