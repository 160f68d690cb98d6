// Family classification, support context, adapter list, boot protocol, the 40 GbE option-ROM
// flags and the share normaliser.
#include "xvr/xvrsupport.h"

#include <cstring>

#include "chipcode/gqb/gqb_ids.h"
#include "dgn/src/dgnlist.h"
#include "dgn/src/dgnnode.h"
#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "xvr/xvradapter.h"
#include "xvr/xvrflash.h"
#include "xvr/xvrstatus.h"

#define XVR_DEVICES(list) list, sizeof(list) / sizeof(list[0]) / 2

const XvrFamilyRule XvrFamilyRules[XVR_FAMILY_RULE_COUNT] = {
    {1, 0, 0, nullptr, 0, XVR_FAMILY_FAST_ETHERNET},
    {2, 0, 0, nullptr, 0, XVR_FAMILY_FIRST_10G},
    {3, 0, 0, nullptr, 0, XVR_FAMILY_10G},
    {-1, GQB_LIB_DORNU, GQB_LIB_DORNU, nullptr, 0, XVR_FAMILY_DORNU},
    {-1, GQB_LIB_DORPA, GQB_LIB_DORPA, nullptr, 0, XVR_FAMILY_DORPA},
    {-1, 0, 0, XVR_DEVICES(GQB_EARLY_GIGABIT_ID_RUNS), XVR_FAMILY_EARLY_GIGABIT},
    {-1, GQB_LIB_DORPE, GQB_LIB_DORPE, nullptr, 0, XVR_FAMILY_DORPE},
    {-1, GQB_LIB_DORMA, GQB_LIB_DORPI, nullptr, 0, XVR_FAMILY_DORMA},
    {-1, GQB_LIB_DORNE, GQB_LIB_DORPU, nullptr, 0, XVR_FAMILY_DORNE},
    {-1, GQB_LIB_FELKA, GQB_LIB_FELKA, nullptr, 0, XVR_FAMILY_FELKA},
    {-1, GQB_LIB_FELKE, GQB_LIB_FELKI, nullptr, 0, XVR_FAMILY_FELKE},
    {-1, GQB_LIB_GRAVLAN, GQB_LIB_GRAVLAN, nullptr, 0, XVR_FAMILY_GRAVLAN},
    {-1, GQB_LIB_UVARLAN, GQB_LIB_UVAZLAN, XVR_DEVICES(GQB_UVAR_LOM_ID_RUNS), XVR_FAMILY_UVAR_LOM},
    {-1, GQB_LIB_UVARLAN, GQB_LIB_UVAZLAN, nullptr, 0, XVR_FAMILY_LATER_LOM},
    {-1, GQB_LIB_WENDALLAN, GQB_LIB_KOSPLAN, XVR_DEVICES(GQB_WENDAL_LOM_ID_RUNS),
     XVR_FAMILY_LATER_LOM},
    {-1, GQB_LIB_FELKO, GQB_LIB_FELKO, nullptr, 0, XVR_FAMILY_FELKO},
    {-1, GQB_LIB_FELKU, GQB_LIB_FELKU, nullptr, 0, XVR_FAMILY_FELKO},
    {-1, GQB_LIB_FELME, GQB_LIB_SABRI, nullptr, 0, XVR_FAMILY_FELME},
    {-1, TENX_CORE_MAC_TYPE_TARKA, TENX_CORE_MAC_TYPE_YORVAEM_X, nullptr, 0, XVR_FAMILY_10G},
    {-1, FTY_CORE_MAC_TYPE_ZORVA, FTY_CORE_MAC_TYPE_ZORVA, nullptr, 0, XVR_FAMILY_40G},
    {-1, FTY_CORE_MAC_TYPE_KELVANE, FTY_CORE_MAC_TYPE_KELVANE, nullptr, 0, XVR_FAMILY_40G},
};

#undef XVR_DEVICES

int32_t XvrClassifyFamily(int32_t module, PaxMacType macType, uint16_t deviceId) {
    for (const XvrFamilyRule& rule : XvrFamilyRules) {
        if (rule.Module >= 0 && rule.Module != module) continue;
        if (rule.MacTypeLast != 0 && (macType < rule.MacTypeFirst || macType > rule.MacTypeLast))
            continue;
        if (rule.DeviceRanges != nullptr) {
            bool listed = false;
            for (uint32_t i = 0; i < rule.DeviceRangeCount && !listed; ++i)
                listed = deviceId >= rule.DeviceRanges[2 * i] &&
                         deviceId <= rule.DeviceRanges[2 * i + 1];
            if (!listed) continue;
        }
        return rule.Family;
    }
    return XVR_FAMILY_NONE;
}

int32_t XvrGetAdapterFamily(PaxAdapterHandle adapter) {
    if (adapter == nullptr) {
        XvrStatus(XVR_BAD_PARAMETER);
        return XVR_FAMILY_NONE;
    }
    auto* location = static_cast<PaxDeviceLocation*>(
        PaxAllocateMemory(sizeof(PaxDeviceLocation), __FILE__, __LINE__));
    auto* ids =
        static_cast<PaxPciIdRecord*>(PaxAllocateMemory(sizeof(PaxPciIdRecord), __FILE__, __LINE__));
    int32_t family = XVR_FAMILY_NONE;
    if (location != nullptr && ids != nullptr &&
        PaxGetAdapterLocation(adapter, location) == PAX_SUCCESS &&
        PaxGetVendorInformation(adapter, ids) == PAX_SUCCESS) {
        int32_t module = PaxGetDeviceModuleNumber(location);
        if (module >= 0)
            family = XvrClassifyFamily(module, PaxGetAdapterMacType(adapter), ids->DeviceId);
    }
    PaxFreeAllocatedMemory(ids, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(location, __FILE__, __LINE__);
    return family;
}

// ---- Support context ---------------------------------------------------------------------------

uint32_t XvrInitSupportContext(PaxAdapterHandle adapter, XVR_SUPPORT_CONTEXT* context) {
    if (adapter == nullptr || context == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint8_t function = 0;
    if (XvrGetPciFunction(adapter, &function) != PAX_SUCCESS) return XVR_SUPPORT_UNUSABLE;
    PaxDeviceLocation location;
    if (PaxGetAdapterLocation(adapter, &location) != PAX_SUCCESS) return XVR_SUPPORT_UNUSABLE;
    uint32_t kind = 0;
    switch (PaxGetDeviceModuleNumber(&location)) {
        case 1:
            kind = XVR_KIND_FAST_ETHERNET;
            break;
        case 0:
            kind = XVR_KIND_GIGABIT;
            break;
        case 3:
            kind = XVR_KIND_10G;
            break;
        case 5:
            kind = XVR_KIND_40G;
            break;
        default:
            return XVR_SUPPORT_UNUSABLE;
    }
    context->Adapter = adapter;
    context->Kind = kind;
    context->Port = PaxGetAdapterMacType(adapter) == GQB_LIB_KOSRLAN ? 0 : function;
    return XVR_SUPPORT_OK;
}

uint32_t XvrReadSupportWord(const XVR_SUPPORT_CONTEXT* context, uint32_t word, uint16_t* value) {
    if (context == nullptr || value == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    return PaxReadEeprom16(context->Adapter, word, value) == PAX_SUCCESS
               ? XVR_SUPPORT_OK
               : XVR_SUPPORT_ACCESS_FAILED;
}

uint32_t XvrWriteSupportWord(const XVR_SUPPORT_CONTEXT* context, uint32_t word, uint16_t value) {
    if (context == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    return PaxWriteEeprom16(context->Adapter, word, value) == PAX_SUCCESS
               ? XVR_SUPPORT_OK
               : XVR_SUPPORT_ACCESS_FAILED;
}

uint32_t XvrReadSupportRegister(const XVR_SUPPORT_CONTEXT* context, uint32_t offset,
                                uint32_t* value) {
    if (context == nullptr || value == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    return PaxReadMacRegister32(context->Adapter, offset, value) == PAX_SUCCESS
               ? XVR_SUPPORT_OK
               : XVR_SUPPORT_ACCESS_FAILED;
}

namespace {

// The MAC types whose families offer the EEPROM buffer operations.
bool HasBufferAccess(PaxAdapterHandle adapter) {
    PaxMacType mac = PaxGetAdapterMacType(adapter);
    return (mac >= TENX_CORE_MAC_TYPE_YIMDA && mac <= TENX_CORE_MAC_TYPE_YORVAEM_X) ||
           mac == GQB_LIB_SABRI;
}

}  // namespace

uint32_t XvrReadSupportWords(const XVR_SUPPORT_CONTEXT* context, uint32_t first, uint32_t count,
                             uint16_t* words) {
    if (context == nullptr || words == nullptr || count == 0) return XVR_SUPPORT_UNUSABLE;
    if (HasBufferAccess(context->Adapter)) {
        PaxStatus status = PaxReadEepromBuffer16(context->Adapter, first, count, words);
        if (status != PAX_NOT_IMPLEMENTED)
            return status == PAX_SUCCESS ? XVR_SUPPORT_OK : XVR_SUPPORT_UNUSABLE;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (PaxReadEeprom16(context->Adapter, first + i, &words[i]) != PAX_SUCCESS)
            return XVR_SUPPORT_UNUSABLE;
    }
    return XVR_SUPPORT_OK;
}

uint32_t XvrWriteSupportWords(const XVR_SUPPORT_CONTEXT* context, uint32_t first, uint32_t count,
                              const uint16_t* words) {
    if (context == nullptr || words == nullptr || count == 0) return XVR_SUPPORT_UNUSABLE;
    if (HasBufferAccess(context->Adapter)) {
        PaxStatus status = PaxWriteEepromBuffer16(context->Adapter, first, count, words);
        if (status != PAX_NOT_IMPLEMENTED)
            return status == PAX_SUCCESS ? XVR_SUPPORT_OK : XVR_SUPPORT_UNUSABLE;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (PaxWriteEeprom16(context->Adapter, first + i, words[i]) != PAX_SUCCESS)
            return XVR_SUPPORT_UNUSABLE;
    }
    return XVR_SUPPORT_OK;
}

uint32_t XvrUpdateSupportChecksum(const XVR_SUPPORT_CONTEXT* context) {
    if (context == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    return PaxUpdateEepromChecksum(context->Adapter) == PAX_SUCCESS ? XVR_SUPPORT_OK
                                                                    : XVR_SUPPORT_UNUSABLE;
}

PaxStatus XvrGetSupportEepromSize(const XVR_SUPPORT_CONTEXT* context, uint32_t* words) {
    if (context == nullptr) return PAX_INVALID_PARAMETER;
    return PaxGetEepromSize(context->Adapter, words);
}

PaxStatus XvrGetSupportFlashSize(const XVR_SUPPORT_CONTEXT* context, uint32_t* bytes) {
    if (context == nullptr) return PAX_INVALID_PARAMETER;
    return PaxGetFlashSize(context->Adapter, bytes);
}

PaxStatus XvrReadSupportOptionRomByte(const XVR_SUPPORT_CONTEXT* context, uint32_t offset,
                                      uint8_t* value) {
    if (context == nullptr) return PAX_INVALID_PARAMETER;
    return XvrReadOptionRomByte(context->Adapter, offset, value);
}

// ---- All adapters of the system ---------------------------------------------------------------

uint32_t XvrGetAdapterList(uint32_t capacity, XVR_ADAPTER_ENTRY* entries, uint32_t* count) {
    if (entries == nullptr || count == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    *count = 0;
    DGN_ADAPTER_LIST_ELEMENT* head = nullptr;
    if (DgnGenerateAdapterList(DGN_FILTER_SUPPORTED, 0, &head) != PAX_SUCCESS || head == nullptr) {
        DgnFreeAdapterList(&head);
        return XVR_SUPPORT_UNUSABLE;
    }
    uint32_t nodes = DgnGetAdapterCount(head);
    if (nodes > capacity) {
        DgnFreeAdapterList(&head);
        return XVR_SUPPORT_TOO_MANY;
    }
    uint32_t made = 0;
    for (uint32_t i = 0; i < nodes; ++i) {
        DGN_ADAPTER_NODE* node = DgnGetNthAdapter(head, static_cast<int32_t>(i));
        if (DgnInitializeAdapter(XVR_LIST_OPEN_FLAGS, node) != PAX_SUCCESS) continue;
        XVR_SUPPORT_CONTEXT context;
        if (XvrInitSupportContext(_DgnGetAdapterHandle(node), &context) != XVR_SUPPORT_OK) continue;
        entries[made].Context = context;
        entries[made].List = head;
        ++made;
    }
    // An empty result would leave nothing through which the caller could free the list.
    if (made == 0) {
        DgnFreeAdapterList(&head);
        return XVR_SUPPORT_UNUSABLE;
    }
    *count = made;
    return XVR_SUPPORT_OK;
}

void XvrFreeAdapterList(uint32_t count, XVR_ADAPTER_ENTRY* entries) {
    if (count == 0 || entries == nullptr) return;
    DGN_ADAPTER_LIST_ELEMENT* head = entries[0].List;
    DgnFreeAdapterList(&head);
    for (uint32_t i = 0; i < count; ++i) entries[i].List = nullptr;
}

// ---- Boot protocol ---------------------------------------------------------------------------

uint32_t XvrGetSetupWordOffset(const XVR_SUPPORT_CONTEXT* context, uint16_t* word) {
    if (context == nullptr || word == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    if (context->Kind == XVR_KIND_40G) {
        uint16_t pointer = 0;
        if (XvrReadSupportWord(context, XVR_WORD_SETUP_PORT0, &pointer) != XVR_SUPPORT_OK)
            return XVR_SUPPORT_ACCESS_FAILED;
        *word = static_cast<uint16_t>(pointer + context->Port + 1);
        return XVR_SUPPORT_OK;
    }
    static constexpr uint16_t kSetupWords[4] = {XVR_WORD_SETUP_PORT0, XVR_WORD_SETUP_PORT1,
                                                XVR_WORD_SETUP_PORT2, XVR_WORD_SETUP_PORT3};
    if (context->Port >= 4) return XVR_SUPPORT_ACCESS_FAILED;
    *word = kSetupWords[context->Port];
    return XVR_SUPPORT_OK;
}

void XvrGetBootCapabilities(const XVR_SUPPORT_CONTEXT* context, bool* pxe, bool* iscsi,
                            bool* fcoe) {
    uint16_t word = 0;
    bool read = XvrReadSupportWord(context, XVR_WORD_BOOT_CAPABILITY, &word) == XVR_SUPPORT_OK;
    auto has = [&](uint16_t bits) { return read && (word & bits) == bits; };
    if (pxe != nullptr) *pxe = has(XVR_BOOT_CAPABILITY_PXE);
    if (iscsi != nullptr) *iscsi = has(XVR_BOOT_CAPABILITY_ISCSI);
    if (fcoe != nullptr) *fcoe = has(XVR_BOOT_CAPABILITY_FCOE);
}

uint32_t XvrGetBootProtocol(const XVR_SUPPORT_CONTEXT* context, uint32_t* protocol) {
    if (context == nullptr || protocol == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint16_t offset = 0, setup = 0;
    if (XvrGetSetupWordOffset(context, &offset) != XVR_SUPPORT_OK) return XVR_SUPPORT_UNUSABLE;
    if (XvrReadSupportWord(context, offset, &setup) != XVR_SUPPORT_OK)
        return XVR_SUPPORT_ACCESS_FAILED;
    bool pxe = false, iscsi = false, fcoe = false;
    XvrGetBootCapabilities(context, &pxe, &iscsi, &fcoe);
    switch (setup & XVR_SETUP_PROTOCOL_MASK) {
        case XVR_SETUP_PXE:
            *protocol = pxe ? XVR_BOOT_PXE : XVR_BOOT_NONE;
            break;
        case XVR_SETUP_ISCSI_PRIMARY:
            *protocol = iscsi ? XVR_BOOT_ISCSI_PRIMARY : XVR_BOOT_NONE;
            break;
        case XVR_SETUP_ISCSI_SECONDARY:
            *protocol = iscsi ? XVR_BOOT_ISCSI_SECONDARY : XVR_BOOT_NONE;
            break;
        case XVR_SETUP_FCOE:
            *protocol = fcoe ? XVR_BOOT_FCOE : XVR_BOOT_NONE;
            break;
        default:
            *protocol = XVR_BOOT_NONE;
            break;
    }
    return XVR_SUPPORT_OK;
}

namespace {

// Replaces the protocol bits of the port's setup word and updates the checksum.
uint32_t WriteSetupProtocol(const XVR_SUPPORT_CONTEXT* context, uint16_t bits) {
    uint16_t offset = 0, setup = 0;
    if (XvrGetSetupWordOffset(context, &offset) != XVR_SUPPORT_OK) return XVR_SUPPORT_UNUSABLE;
    if (XvrReadSupportWord(context, offset, &setup) != XVR_SUPPORT_OK)
        return XVR_SUPPORT_ACCESS_FAILED;
    setup = static_cast<uint16_t>((setup & ~XVR_SETUP_PROTOCOL_MASK) | bits);
    if (XvrWriteSupportWord(context, offset, setup) != XVR_SUPPORT_OK)
        return XVR_SUPPORT_ACCESS_FAILED;
    return XvrUpdateSupportChecksum(context);
}

uint32_t CountProtocol(uint32_t code, uint32_t count, const XVR_ADAPTER_ENTRY* entries,
                       uint32_t* number) {
    if (entries == nullptr || number == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    *number = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t protocol = XVR_BOOT_NONE;
        if (XvrGetBootProtocol(&entries[i].Context, &protocol) == XVR_SUPPORT_OK &&
            protocol == code)
            ++*number;
    }
    return XVR_SUPPORT_OK;
}

uint32_t CountSystemProtocol(uint32_t code, uint32_t* number) {
    if (number == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    XVR_ADAPTER_ENTRY entries[XVR_SYSTEM_LIST_CAPACITY];
    uint32_t count = 0;
    uint32_t result = XvrGetAdapterList(XVR_SYSTEM_LIST_CAPACITY, entries, &count);
    if (result != XVR_SUPPORT_OK) return result;
    result = CountProtocol(code, count, entries, number);
    XvrFreeAdapterList(count, entries);
    return result;
}

}  // namespace

uint32_t XvrClearBootProtocol(uint32_t protocol, uint32_t count, const XVR_ADAPTER_ENTRY* entries) {
    if ((protocol != XVR_BOOT_ISCSI_PRIMARY && protocol != XVR_BOOT_ISCSI_SECONDARY) ||
        entries == nullptr)
        return XVR_SUPPORT_BAD_ARGUMENT;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t current = XVR_BOOT_NONE;
        if (XvrGetBootProtocol(&entries[i].Context, &current) != XVR_SUPPORT_OK ||
            current != protocol)
            continue;
        uint32_t result = WriteSetupProtocol(&entries[i].Context, XVR_SETUP_DISABLED);
        if (result != XVR_SUPPORT_OK) return result;
    }
    return XVR_SUPPORT_OK;
}

uint32_t XvrSetBootProtocol(const XVR_SUPPORT_CONTEXT* context, uint32_t protocol) {
    if (context == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    // The setup bits of the wanted protocol and whether the adapter offers it, decided before
    // any adapter is changed: a protocol the adapter does not offer is refused with 1, and a
    // refused request must not have disabled the other adapters' iSCSI settings already.
    bool pxe = false, iscsi = false, fcoe = false;
    XvrGetBootCapabilities(context, &pxe, &iscsi, &fcoe);
    uint16_t bits = XVR_SETUP_DISABLED;
    bool offered = true;
    switch (protocol) {
        case XVR_BOOT_ISCSI_PRIMARY:
            bits = XVR_SETUP_ISCSI_PRIMARY;
            offered = iscsi;
            break;
        case XVR_BOOT_ISCSI_SECONDARY:
            bits = XVR_SETUP_ISCSI_SECONDARY;
            offered = iscsi;
            break;
        case XVR_BOOT_PXE:
            bits = XVR_SETUP_PXE;
            offered = pxe;
            break;
        case XVR_BOOT_FCOE:
            bits = XVR_SETUP_FCOE;
            offered = fcoe;
            break;
        default:
            break;
    }
    if (!offered) return XVR_SUPPORT_BAD_ARGUMENT;

    uint32_t current = XVR_BOOT_NONE;
    uint32_t result = XvrGetBootProtocol(context, &current);
    if (result != XVR_SUPPORT_OK) return result;
    XVR_ADAPTER_ENTRY entries[XVR_SYSTEM_LIST_CAPACITY];
    uint32_t count = 0;
    result = XvrGetAdapterList(XVR_SYSTEM_LIST_CAPACITY, entries, &count);
    if (result != XVR_SUPPORT_OK) return result;
    uint32_t primaries = 0;
    CountProtocol(XVR_BOOT_ISCSI_PRIMARY, count, entries, &primaries);
    const bool isPrimary = current == XVR_BOOT_ISCSI_PRIMARY;
    if (protocol == XVR_BOOT_ISCSI_SECONDARY && (primaries == 0 || isPrimary || count < 2)) {
        XvrFreeAdapterList(count, entries);
        return XVR_SUPPORT_BAD_ARGUMENT;
    }
    if (protocol == XVR_BOOT_ISCSI_PRIMARY)
        result = XvrClearBootProtocol(XVR_BOOT_ISCSI_PRIMARY, count, entries);
    if (result == XVR_SUPPORT_OK &&
        (protocol == XVR_BOOT_ISCSI_SECONDARY || (protocol != XVR_BOOT_ISCSI_PRIMARY && isPrimary)))
        result = XvrClearBootProtocol(XVR_BOOT_ISCSI_SECONDARY, count, entries);
    XvrFreeAdapterList(count, entries);
    if (result != XVR_SUPPORT_OK) return result;
    return WriteSetupProtocol(context, bits);
}

uint32_t XvrCountIscsiPrimary(uint32_t count, const XVR_ADAPTER_ENTRY* entries, uint32_t* number) {
    return CountProtocol(XVR_BOOT_ISCSI_PRIMARY, count, entries, number);
}

uint32_t XvrCountIscsiSecondary(uint32_t count, const XVR_ADAPTER_ENTRY* entries,
                                uint32_t* number) {
    return CountProtocol(XVR_BOOT_ISCSI_SECONDARY, count, entries, number);
}

uint32_t XvrCountSystemIscsiPrimary(uint32_t* number) {
    return CountSystemProtocol(XVR_BOOT_ISCSI_PRIMARY, number);
}

uint32_t XvrCountSystemIscsiSecondary(uint32_t* number) {
    return CountSystemProtocol(XVR_BOOT_ISCSI_SECONDARY, number);
}

// ---- Option-ROM flags of the 40 GbE family -------------------------------------------------

uint32_t XvrReadEepromOptionRomFlag(const XVR_SUPPORT_CONTEXT* context) {
    uint16_t pointer = 0, flags = 0;
    if (XvrReadSupportWord(context, XVR_WORD_OPTION_ROM_FLAG_POINTER, &pointer) != XVR_SUPPORT_OK ||
        pointer == 0x0000 || pointer == 0x7FFF || pointer == 0xFFFF)
        return 0;
    if (XvrReadSupportWord(context, pointer + 3u, &flags) != XVR_SUPPORT_OK) return 0;
    return (flags & 0x5) != 0 ? 1 : 0;
}

uint32_t XvrReadRegisterOptionRomFlag(const XVR_SUPPORT_CONTEXT* context) {
    uint32_t value = 0;
    if (XvrReadSupportRegister(context, XVR_REGISTER_OPTION_ROM_FLAG, &value) != XVR_SUPPORT_OK)
        return 0;
    return (value >> 3) & 1;
}

uint32_t XvrCheckOptionRomFlags(const XVR_SUPPORT_CONTEXT* context) {
    return XvrReadEepromOptionRomFlag(context) == 1 && XvrReadRegisterOptionRomFlag(context) == 1
               ? 0
               : 1;
}

// ---- Shares ----------------------------------------------------------------------------------

uint32_t XvrNormalizeShares(uint32_t count, const uint8_t* shares, uint8_t* normalized,
                            const uint8_t* floors, uint8_t* values) {
    if (shares == nullptr || normalized == nullptr || floors == nullptr || values == nullptr ||
        count == 0 || count > XVR_MAX_SHARES)
        return XVR_SUPPORT_BAD_ARGUMENT;
    uint32_t entries[XVR_MAX_SHARES];
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        entries[i] = shares[i] == 0 ? 1 : shares[i];
        sum += entries[i];
    }
    if (sum != 100) {
        int32_t total = 0;
        for (uint32_t i = 0; i < count; ++i) {
            entries[i] = entries[i] * 100 / sum;
            if (entries[i] == 0) entries[i] = 1;
            total += static_cast<int32_t>(entries[i]);
        }
        // Every entry can come down to 1 and count is at most 100, so the walk ends.
        int32_t difference = 100 - total;
        for (uint32_t i = 0; difference != 0; i = (i + 1) % count) {
            if (difference > 0) {
                ++entries[i];
                --difference;
            } else if (entries[i] > 1) {
                --entries[i];
                ++difference;
            }
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        normalized[i] = static_cast<uint8_t>(entries[i]);
        values[i] = static_cast<uint8_t>(entries[i] > floors[i] ? entries[i] : floors[i]);
    }
    return XVR_SUPPORT_OK;
}
