// IP-security defaults, offload settings, indexed MAC addresses and the default configuration
// word.
#include "pax/src/paxipsec.h"

#include <cstring>

#include "pax/src/paxadapter.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

PaxStatus _PaxSetupDefaultIpSecSaTable(PaxAdapterHandle handle) {
    uint8_t key[16];
    uint32_t salt = 0;
    PaxStatus settings = _PaxReadIpSecTestKeyOs(key, &salt);
    if (settings != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "The IPsec test key setting is malformed; no default SA table.\n");
        return settings;
    }
    uint32_t entries = PaxGetIpSecSaTableSize(handle);
    // A family that keeps no SA table (its size slot empty) has no entry 0 to fill.
    if (entries == 0) return PAX_NOT_IMPLEMENTED;
    uint32_t bytes = entries * static_cast<uint32_t>(sizeof(PaxIpSecSaEntry));
    auto* table = static_cast<PaxIpSecSaEntry*>(PaxAllocateMemory(bytes, __FILE__, __LINE__));
    if (table == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    std::memset(table, 0, bytes);
    std::memcpy(table[0].Key, key, sizeof key);
    table[0].Salt = salt;
    std::memset(table[0].IpAddress + 12, 0xFF, 4);
    table[0].Spi = 1;

    PaxIpSecConfiguration configuration{};
    configuration.SaTable = table;
    configuration.Value = 1;
    configuration.CurrentSa = 0;
    configuration.Enable[0] = configuration.Enable[1] = 1;
    PaxStatus result = PaxSetIpSecConfiguration(handle, &configuration);
    PaxFreeAllocatedMemory(table, __FILE__, __LINE__);
    return result;
}

uint8_t PaxGetCurrentIpSecSa(PaxAdapterHandle handle, PaxIpSecSaEntry* entry) {
    const PaxIpSecConfiguration& ipsec = PaxGetAdapterStructure(handle)->IpSecConfiguration;
    const auto* table = static_cast<const PaxIpSecSaEntry*>(ipsec.SaTable);
    if (table != nullptr && entry != nullptr) *entry = table[ipsec.CurrentSa];
    return ipsec.CurrentSa;
}

PaxStatus PaxSetCurrentIpSecSa(PaxAdapterHandle handle, uint8_t index, PaxIpSecSaEntry* entry) {
    if (handle == nullptr || entry == nullptr) return PAX_SUCCESS;
    PaxIpSecConfiguration& ipsec = PaxGetAdapterStructure(handle)->IpSecConfiguration;
    ipsec.CurrentSa = index;
    if (ipsec.SaTable != nullptr)
        *entry = static_cast<const PaxIpSecSaEntry*>(ipsec.SaTable)[index];
    return PAX_SUCCESS;
}

PaxStatus PaxGetOffloadSettings(PaxAdapterHandle handle, PaxOffloadSettings* settings) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (settings == nullptr) return PAX_INVALID_PARAMETER;
    *settings = PaxGetAdapterStructure(handle)->OffloadSettings;
    return PAX_SUCCESS;
}

PaxStatus PaxMakeIndexedMacAddress(const uint8_t* base, uint32_t index, uint8_t* out) {
    if (index >= 255 || base == nullptr || out == nullptr) return PAX_INVALID_PARAMETER;
    std::memmove(out, base, 6);
    out[2] = static_cast<uint8_t>(out[2] + index);
    return PAX_SUCCESS;
}

PaxStatus _PaxSetDefaultAdapterConfigWord(PaxAdapterHandle handle) {
    uint32_t word = PAX_DEFAULT_ADAPTER_CONFIG_WORD;
    return PaxSetAdapterConfigWord(handle, &word);
}
