// Receive features, Lanseal and IpSec set-up, and time sync of the 1 GbE family (gbm_features.h).
#include "pax/adapters/module0/gbm_features.h"

#include <cstring>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kCtrl = 0x0000;
constexpr uint32_t kTssdp = 0x003C;
constexpr uint32_t kCtrlExt = 0x0018;
constexpr uint32_t kRctl = 0x0100;
constexpr uint32_t kTctl = 0x0400;
constexpr uint32_t kRxpbs = 0x2404;
constexpr uint32_t kTxpbs = 0x3404;
constexpr uint32_t kBcnControl = 0x35A4;
constexpr uint32_t kRxcsum = 0x5000;
constexpr uint32_t kWufc = 0x5808;
constexpr uint32_t kWus = 0x5810;
constexpr uint32_t kMrqc = 0x5818;
constexpr uint32_t kVtCtl = 0x581C;
constexpr uint32_t kTimeSyncFilterControl = 0x5F50;
constexpr uint32_t kBcnEthertype = 0xB200;

constexpr uint32_t kSystiml = 0xB600, kSystimh = 0xB604, kTiminca = 0xB608;
constexpr uint32_t kTimadjl = 0xB60C, kTimadjh = 0xB610;
constexpr uint32_t kTsyncTxCtl = 0xB614, kTxStampL = 0xB618, kTxStampH = 0xB61C;
constexpr uint32_t kTsyncRxCtl = 0xB620, kRxStampL = 0xB624, kRxStampH = 0xB628;
constexpr uint32_t kRxSatrh = 0xB630, kTimeSyncMessageType = 0xB634;
constexpr uint32_t kTsauxc = 0xB640, kTarget0Low = 0xB644, kTarget0High = 0xB648;
constexpr uint32_t kSystimr = 0xB6F8;

constexpr uint32_t kFeatureChecksum40 = 0x40, kFeatureChecksum80 = 0x80;
constexpr uint32_t kFeatureChecksum10 = 0x10, kFeatureChecksum20 = 0x20;
constexpr uint32_t kFeaturePadShort = 0x2000, kFeatureLanseal = 0x4000, kFeatureIpSec = 0x8000;
constexpr uint32_t kFeatureTimeSync = 0x10000, kFeatureTuple40000 = 0x40000, kFeatureBcn = 0x80000;
constexpr uint32_t kFeatureChecksumOffload = 0x400000, kFeatureRss = 0x1000000;
constexpr uint32_t kFeatureTuple = 0x4000000;

// The 40-byte verification key of receive-side scaling, byte 0 first.
constexpr uint8_t kRssKey[40] = {0x6D, 0x5A, 0x56, 0xDA, 0x25, 0x5B, 0x0E, 0xC2, 0x41, 0x67,
                                 0x25, 0x3D, 0x43, 0xA3, 0x8F, 0xB0, 0xD0, 0xCA, 0x2B, 0xCB,
                                 0xAE, 0x7B, 0x30, 0xB4, 0x77, 0xCB, 0x2D, 0xA3, 0x80, 0x30,
                                 0xF2, 0x0C, 0x6A, 0x42, 0xB7, 0x3B, 0xBE, 0xAC, 0x01, 0xFA};

PaxAdapterStructure* AdapterOf(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

uint32_t MacOf(PaxAdapterHandle handle) {
    return AdapterOf(handle)->MacType;
}

bool InRange(uint32_t value, uint32_t first, uint32_t last) {
    return value >= first && value <= last;
}

uint32_t Read(PaxAdapterHandle handle, uint32_t offset) {
    return _PaxGbmRead(handle, offset);
}

void Write(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    _PaxGbmWrite(handle, offset, value);
}

void SetBits(PaxAdapterHandle handle, uint32_t offset, uint32_t bits) {
    _PaxGbmSetBits(handle, offset, bits);
}

void ClearBits(PaxAdapterHandle handle, uint32_t offset, uint32_t bits) {
    _PaxGbmClearBits(handle, offset, bits);
}

uint32_t RalOf(uint32_t entry) {
    return entry <= 15 ? 0x05400 + 8 * entry : 0x05460 + 8 * entry;
}

uint32_t RahOf(uint32_t entry) {
    return RalOf(entry) + 4;
}

uint32_t Ftqf(uint32_t n) {
    return 0x59E0 + 4 * n;
}
uint32_t Imir(uint32_t n) {
    return 0x5A80 + 4 * n;
}
uint32_t ImirExt(uint32_t n) {
    return 0x5AA0 + 4 * n;
}
uint32_t Reta(uint32_t n) {
    return 0x5C00 + 4 * n;
}
uint32_t Rssrk(uint32_t n) {
    return 0x5C80 + 4 * n;
}
uint32_t Etqf(uint32_t n) {
    return 0x5CB0 + 4 * n;
}

uint32_t ByteSwap(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

bool TimeSyncMac(uint32_t mac) {
    return mac == GQB_LIB_FELKI || mac == GQB_LIB_UVAZLAN || mac == GQB_LIB_FELKU ||
           mac >= GQB_LIB_FELME;
}

}  // namespace

// ---- Feature switch -----------------------------------------------------------------------------

PaxStatus _PaxGbmSetPadShortPackets(PaxAdapterHandle handle) {
    SetBits(handle, kTctl, 0x8);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetEnabledFeatures(PaxAdapterHandle handle, uint32_t requested) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (MacOf(handle) < GQB_LIB_FELKA) return PAX_FEATURE_NOT_SUPPORTED;
    const uint32_t enabled = PaxGetEnabledFeatures(handle);
    PaxStatus result = PAX_SUCCESS;
    const uint32_t on = requested & ~enabled;
    if (static_cast<int32_t>(on) > 0) {
        if (on & kFeaturePadShort) result = _PaxGbmSetPadShortPackets(handle);
        if (on & (0x1 | 0x4 | 0x8)) result = PAX_SUCCESS;
        if (on & (kFeatureChecksum40 | kFeatureChecksum80))
            SetBits(handle, kRxcsum, 1u << 9), result = 0;
        if (on & kFeatureChecksum10) SetBits(handle, kRxcsum, 1u << 8), result = 0;
        if (on & kFeatureChecksum20) SetBits(handle, kRxcsum, 1u << 10), result = 0;
        if (on & kFeatureChecksumOffload) {
            PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Checksum offload mode enabled\n");
            SetBits(handle, kRxcsum, 1u << 11);
            result = PAX_SUCCESS;
        }
        if (on & kFeatureLanseal) result = _PaxGbmSetupLanseal(handle, false, true);
        if (on & kFeatureIpSec)
            result = (requested & kFeatureLanseal) ? PAX_FEATURE_NOT_SUPPORTED
                                                   : _PaxGbmSetupIpSec(handle, false, true);
        if (on & kFeatureTimeSync) result = _PaxGbmSetupTimeSync(handle, false, true);
        if (on & kFeatureBcn) result = _PaxGbmSetBcnMode(handle, true);
        if (on & kFeatureRss) result = _PaxGbmSetupRss(handle, true);
        if (on & (kFeatureTuple | kFeatureTuple40000))
            result = _PaxGbmSetupTupleFilters(handle, true);
    }
    const uint32_t off = enabled & ~requested;
    if (static_cast<int32_t>(off) > 0) {
        if (off & (kFeatureChecksum40 | kFeatureChecksum80))
            ClearBits(handle, kRxcsum, 1u << 9), result = 0;
        if (off & kFeatureChecksum10) ClearBits(handle, kRxcsum, 1u << 8), result = 0;
        if (off & kFeatureChecksum20) ClearBits(handle, kRxcsum, 1u << 10), result = 0;
        if (off & kFeatureChecksumOffload) ClearBits(handle, kRxcsum, 1u << 11), result = 0;
        if (off & kFeatureLanseal) result = _PaxGbmSetupLanseal(handle, false, false);
        if (off & kFeatureIpSec) result = _PaxGbmSetupIpSec(handle, false, false);
        if (off & kFeatureTimeSync) result = _PaxGbmSetupTimeSync(handle, false, false);
        if (off & kFeatureBcn) result = _PaxGbmSetBcnMode(handle, false);
        if (off & kFeatureRss) result = _PaxGbmSetupRss(handle, false);
        if (off & (kFeatureTuple | kFeatureTuple40000))
            result = _PaxGbmSetupTupleFilters(handle, false);
    }
    return result;
}

// ---- Filters and steering -----------------------------------------------------------------------

uint32_t _PaxGbmGetFilterCount(PaxAdapterHandle handle, uint32_t kind) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    if (kind == 0) return 8;
    if (kind == 1 && MacOf(handle) >= GQB_LIB_FELME) return 8;
    return 0;
}

PaxStatus _PaxGbmGetRssHwSpecs(PaxAdapterHandle handle, uint32_t* queues, uint32_t* tableSize) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (queues == nullptr || tableSize == nullptr) return PAX_INVALID_PARAMETER;
    if (AdapterOf(handle)->QsplitConfiguration.Enable) {
        *queues = 0;
        return PAX_SUCCESS;
    }
    const uint32_t mac = MacOf(handle);
    *queues = mac == GQB_LIB_SABRI ? 4 : mac == GQB_LIB_SABRI_OTP ? 2 : 8;
    *tableSize = 128;
    return PAX_SUCCESS;
}

uint32_t _PaxGbmGetRssRedirectionEntry(PaxAdapterHandle handle, uint32_t index) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    return (Read(handle, Reta((index >> 2) & 31)) >> (8 * (index & 3))) & 0xF;
}

void _PaxGbmSetupRssRedirectionTable(PaxAdapterHandle handle) {
    uint32_t queues = 0, size = 0;
    PaxGetRssHwSpecs(handle, &queues, &size);
    for (uint32_t n = 0; n < 32; ++n) {
        uint32_t word = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            // Without RSS queues (Qsplit owns the queues) every entry points at queue 0.
            const uint32_t queue = queues != 0 ? ((4 * n + k) % queues) & 0xF : 0;
            word |= queue << (8 * k);
        }
        Write(handle, Reta(n), word);
    }
}

PaxStatus _PaxGbmSetupRss(PaxAdapterHandle handle, bool enable) {
    if (enable) {
        _PaxGbmSetupRssRedirectionTable(handle);
        PaxSleepMilliseconds(100);
        SetBits(handle, kMrqc, 0x330002);
        for (uint32_t n = 0; n < 10; ++n) {
            uint32_t word = 0;
            std::memcpy(&word, kRssKey + 4 * n, 4);
            Write(handle, Rssrk(n), word);
        }
        SetBits(handle, kRxcsum, 0x2000);
    } else {
        Write(handle, kMrqc, 0);
        ClearBits(handle, kRxcsum, 0x2000);
    }
    return PAX_SUCCESS;
}

void _PaxGbmClearTupleFilter(PaxAdapterHandle handle, uint32_t index) {
    Write(handle, Ftqf(index), 0);
    Write(handle, Imir(index), Read(handle, Imir(index)) & 0x0FFE0000);
    ClearBits(handle, ImirExt(index), 0x7FFFF);
}

namespace {

void ProgramTupleFilter(PaxAdapterHandle handle, uint32_t i, const PaxGbmTupleEntry& e) {
    static constexpr uint32_t kProtocols[] = {6, 0x11, 0x84};
    uint32_t ftqf = Read(handle, Ftqf(i)) & ~(1u << 28);
    ftqf |= e.Protocol < 3 ? kProtocols[e.Protocol] : 0;
    if (e.Flags & 0x10) ftqf |= 1u << 28;
    if (e.QueueFlag == 1) ftqf |= 0x100;
    ftqf |= uint32_t{e.Queue} << 16;
    Write(handle, Ftqf(i), ftqf);
    const uint32_t port = ((e.DestinationPort & 0xFF) << 8) | (e.DestinationPort >> 8);
    uint32_t imir = (Read(handle, Imir(i)) & 0x0FFC0000) | port | uint32_t{e.Priority} << 29;
    if (e.Flags & 0x8) imir |= 0x20000;
    Write(handle, Imir(i), imir);
    SetBits(handle, ImirExt(i), 0x81FFF);
}

}  // namespace

PaxStatus _PaxGbmSetupTupleFilters(PaxAdapterHandle handle, bool enable) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "In function _PaxGbmSetupTupleFilters\n");
    const uint32_t count = PaxGetFilterCount(handle, 1);
    const PaxTupleFilterConfiguration& config = AdapterOf(handle)->TupleFilterConfiguration;
    if (!enable) {
        for (uint32_t i = 0; i < count; ++i) _PaxGbmClearTupleFilter(handle, i);
        return PAX_SUCCESS;
    }
    if (config.Table == nullptr) return PAX_INITIALIZATION_FAILED;
    if (config.FamilyBytes[0] == 1)
        for (uint32_t i = 0; i < count; ++i) _PaxGbmClearTupleFilter(handle, i);
    const auto* table = static_cast<const uint8_t*>(config.Table);
    for (uint32_t i = 0; i < count; ++i) {
        PaxGbmTupleEntry e{};
        std::memcpy(&e, table + i * sizeof e, sizeof e);
        if (e.Action == 0 && e.DestinationPort != 0)
            ProgramTupleFilter(handle, i, e);
        else if (e.Action == 1)
            _PaxGbmClearTupleFilter(handle, i);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetDefaultTupleFilterConfiguration(PaxAdapterHandle handle) {
    const uint32_t count = PaxGetFilterCount(handle, 1);
    if (count == 0) return PAX_SUCCESS;
    auto* entries = static_cast<PaxGbmTupleEntry*>(
        PaxAllocateMemory(count * sizeof(PaxGbmTupleEntry), __FILE__, __LINE__));
    if (entries == nullptr) return PAX_SUCCESS;
    std::memset(entries, 0, count * sizeof(PaxGbmTupleEntry));
    entries[0] = {20, 21, 20, 21, 0, 1, 0, 1, 1, 1, {0, 0}};
    PaxTupleFilterConfiguration config{};
    config.Table = entries;
    config.FamilyBytes[0] = 1;
    PaxSetTupleFilterConfiguration(handle, &config, 1);
    PaxFreeAllocatedMemory(entries, __FILE__, __LINE__);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetBcnMode(PaxAdapterHandle handle, bool enable) {
    if (MacOf(handle) != GQB_LIB_FELKU) return enable ? PAX_FEATURE_NOT_SUPPORTED : PAX_SUCCESS;
    if (enable) {
        SetBits(handle, kCtrlExt, 0x20000000);
        Write(handle, kBcnControl, (Read(handle, kBcnControl) & 0x7FFFFFFC) | 0x3);
        SetBits(handle, kBcnEthertype, 0x88860000);
    } else {
        ClearBits(handle, kCtrlExt, 0x20000000);
        Write(handle, kBcnControl, Read(handle, kBcnControl) & 0x7FFFFFFC);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetupBcnFilter(PaxAdapterHandle handle, uint32_t queue, uint32_t filter,
                                uint32_t ethertype, uint32_t enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t queues = PaxGetReceiveQueueCount(handle);
    const uint32_t filters = PaxGetFilterCount(handle, 0);
    if (MacOf(handle) != GQB_LIB_FELKU || queues == 0 || filters == 0) return PAX_NOT_IMPLEMENTED;
    uint32_t value = 0;
    if (!enable) {
        Write(handle, kBcnEthertype, 0);
        Write(handle, kBcnControl, 0);
    } else if ((ethertype & 0xFFFF) == 0x8886) {
        Write(handle, kBcnEthertype, 0x88860001);
        Write(handle, kBcnControl, 3);
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Queue %d and filter %d for BCN\n", queue & 0xFF,
                             filter & 0xFF);
        value = ((queue % queues) + 0xB400) << 16 | 0x8886;
    } else {
        value = ((queue % queues) + 0xA400) << 16 | (ethertype & 0xFFFF);
    }
    Write(handle, Etqf(filter % filters), value);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetTransmitOffload(PaxAdapterHandle handle, const PaxOffloadSettings* settings) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (settings == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    PaxOffloadSettings a = *settings, b = adapter->OffloadSettings;
    for (PaxOffloadSettings* s : {&a, &b}) {
        s->HeaderFlags = 0;
        s->ContextChanged = 0;
        if (adapter->MacType >= GQB_LIB_FELKO) s->PayloadLength = 0;
    }
    const bool changed = std::memcmp(&a, &b, sizeof a) != 0;
    adapter->OffloadSettings = *settings;
    if (changed) adapter->OffloadSettings.ContextChanged = 1;
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetMacAddressFilter(PaxAdapterHandle handle, uint32_t index,
                                     const uint8_t* address) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (address == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t mac = MacOf(handle);
    const uint32_t limit = (mac == GQB_LIB_FELKU || mac >= GQB_LIB_FELME) ? 24 : 8;
    if (index >= limit) return PAX_INVALID_PARAMETER;
    uint8_t copy[6];
    std::memcpy(copy, address, 6);
    gqb_rar_set(_PaxGbmHw(handle), copy, index);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetReceiveAddress(PaxAdapterHandle handle, const uint8_t* address,
                                   uint32_t index) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (address == nullptr) return PAX_INVALID_PARAMETER;
    uint8_t copy[6];
    std::memcpy(copy, address, 6);
    gqb_rar_set(_PaxGbmHw(handle), copy, index);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmGetReceiveAddress(PaxAdapterHandle handle, uint32_t index, uint8_t* address,
                                   uint32_t* pool, bool* valid) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (index >= PaxGetReceiveAddressCount(handle)) return PAX_INVALID_PARAMETER;
    const uint32_t ral = Read(handle, RalOf(index));
    const uint32_t rah = Read(handle, RahOf(index));
    if (address != nullptr) {
        for (uint32_t i = 0; i < 4; ++i) address[i] = static_cast<uint8_t>(ral >> (8 * i));
        address[4] = static_cast<uint8_t>(rah);
        address[5] = static_cast<uint8_t>(rah >> 8);
    }
    const uint32_t bits = (rah >> 18) & 0xFF;
    if (pool != nullptr) {
        if (MacOf(handle) >= GQB_LIB_FELKU) {
            uint32_t highest = 0;
            for (uint32_t b = 0; b < 8; ++b)
                if (bits & (1u << b)) highest = b;
            *pool = highest;
        } else {
            *pool = bits;
        }
    }
    if (valid != nullptr) *valid = (rah & 0x80000000u) != 0;
    return PAX_SUCCESS;
}

bool _PaxGbmIsMacAddressAcceptedOnQueue(PaxAdapterHandle handle, const uint8_t* address,
                                        uint32_t queue) {
    if (!PAX_VALID_HANDLE(handle) || address == nullptr) return false;
    uint32_t pools = 1, perPool = 1, mode = 1;
    PaxGetQsplitPoolLayout(handle, &pools, &perPool, &mode);
    const uint32_t count = PaxGetReceiveAddressCount(handle);
    for (uint32_t r = 0; r < count; ++r) {
        uint8_t entry[6] = {};
        uint32_t pool = 0;
        bool valid = false;
        if (_PaxGbmGetReceiveAddress(handle, r, entry, &pool, &valid) != PAX_SUCCESS || !valid)
            continue;
        if (std::memcmp(entry, address, 6) != 0) continue;
        if (pool == queue || (perPool != 0 && pool == queue % perPool)) return true;
    }
    return false;
}

PaxStatus _PaxGbmGetQsplitPoolLayout(PaxAdapterHandle handle, uint32_t* pools,
                                     uint32_t* queuesPerPool, uint32_t* mode) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t p = 1, q = 1, m = 1;
    switch (MacOf(handle)) {
        case GQB_LIB_UVAZLAN:
            p = 2, q = 2, m = 0;
            break;
        case GQB_LIB_FELKO:
            p = 4, q = 1, m = 1;
            break;
        case GQB_LIB_FELKU:
            p = 8, q = 2, m = 0;
            break;
        case GQB_LIB_FELME:
        case GQB_LIB_TELVA:
        case GQB_LIB_TELVO:
            p = 8, q = 1, m = 1;
            break;
        default:
            break;
    }
    if (pools != nullptr) *pools = p;
    if (queuesPerPool != nullptr) *queuesPerPool = q;
    if (mode != nullptr) *mode = m;
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetQsplitMode(PaxAdapterHandle handle, uint32_t enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t mac = MacOf(handle);
    const uint32_t modeBits = mac == GQB_LIB_UVAZLAN ? 0x3u : 0x7u;
    if (!enable) {
        ClearBits(handle, kMrqc, modeBits);
        return PAX_SUCCESS;
    }
    Write(handle, kMrqc,
          (Read(handle, kMrqc) & ~modeBits) | (mac == GQB_LIB_UVAZLAN ? 0x2u : 0x3u));
    if (mac != GQB_LIB_UVAZLAN) Write(handle, kVtCtl, 0);
    uint32_t pools = 1;
    _PaxGbmGetQsplitPoolLayout(handle, &pools, nullptr, nullptr);
    const uint32_t count = PaxGetReceiveAddressCount(handle);
    for (uint32_t r = 0; r < count; ++r) {
        uint32_t bits = 0x80000000u;
        if (mac == GQB_LIB_UVAZLAN || mac == GQB_LIB_FELKO) bits |= (r % pools) << 18;
        if (mac > GQB_LIB_FELKO) bits |= 1u << (18 + r % pools);
        SetBits(handle, RahOf(r), bits);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetVlanFiltering(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    gqb_hw* hw = _PaxGbmHw(handle);
    const bool lom = InRange(MacOf(handle), GQB_LIB_LOM_FIRST, GQB_LIB_LOM_LAST);
    if (enable) {
        SetBits(handle, kCtrl, 1u << 30);
        if (!lom) {
            Write(handle, kRctl, (Read(handle, kRctl) | (1u << 18)) & ~(1u << 19));
            for (uint32_t n = 0; n < 128; ++n) gqb_write_vfta_generic(hw, n, 0xFFFFFFFF);
            gqb_write_vfta_generic(hw, 1, 0);
            gqb_write_vfta_generic(hw, 127, 0xAAAAAAAA);
        }
    } else {
        ClearBits(handle, kCtrl, 1u << 30);
        if (!lom) {
            ClearBits(handle, kRctl, 1u << 18);
            gqb_clear_vfta(hw);
        }
    }
    return PAX_SUCCESS;
}

bool _PaxGbmIsVlanEnabled(PaxAdapterHandle handle, uint16_t id) {
    if (!PAX_VALID_HANDLE(handle)) return false;
    if (InRange(MacOf(handle), GQB_LIB_LOM_FIRST, GQB_LIB_LOM_LAST)) return true;
    // Through the chip code's register path, so the first MAC type finds its own map.
    const uint32_t word = gqb_read_reg_array(_PaxGbmHw(handle), 0x5600, (id >> 5) & 0x7F);
    return (word >> (id & 31)) & 1;
}

PaxStatus _PaxGbmSetPromiscuousMode(PaxAdapterHandle handle, uint32_t flags) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t rctl = Read(handle, kRctl) & ~((1u << 3) | (1u << 4) | (1u << 15));
    if (flags & 0x1) rctl |= 1u << 3;
    if (flags & 0x2) rctl |= 1u << 4;
    if (flags & 0x4) rctl |= 1u << 15;
    Write(handle, kRctl, rctl);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetStoreBadPacket(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (enable)
        SetBits(handle, kRctl, 0x4);
    else
        ClearBits(handle, kRctl, 0x4);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetWakeUpFilterControl(PaxAdapterHandle handle, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    Write(handle, kWufc, value);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmClearWakeUpStatus(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    Write(handle, kWus, 0xFFFFFFFF);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmGetWakeUpStatus(PaxAdapterHandle handle, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    *value = Read(handle, kWus);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetDceMode(PaxAdapterHandle handle, bool enable, uint32_t* queues) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (queues != nullptr) *queues = 2;
    if (!enable || MacOf(handle) != GQB_LIB_FELKU) {
        PaxFreeReceiveResources(handle);
        PaxSetCurrentTxQueue(handle, 0);
        PaxSetCurrentRxQueue(handle, 0);
        return PAX_SUCCESS;
    }
    PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
                         "Setting TX FIFO size to 2 buffers of 20K\n");
    Write(handle, kTxpbs, 0x140014);
    PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
                         "Setting RX FIFO size to 2 buffers of 32K\n");
    Write(handle, kRxpbs, 0x200020);
    SetBits(handle, kCtrlExt, 0x20000000);
    SetBits(handle, kMrqc, 0x1);
    PaxSetTxDescriptorType(handle, 1);
    PaxSetRxDescriptorType(handle, 1);
    PaxStatus result = PAX_SUCCESS;
    for (uint32_t i = 0; i < 2; ++i) {
        PaxSetCurrentTxQueue(handle, 8 * i);
        result = PaxSetCurrentRxQueue(handle, 8 * i);
    }
    return result;
}

// ---- Lanseal ------------------------------------------------------------------------------------

PaxStatus _PaxGbmSetDefaultLansealConfiguration(PaxAdapterHandle handle) {
    uint32_t key = 0;
    const PaxStatus settings = _PaxReadLansealTestKeyOs(&key);
    if (settings != PAX_SUCCESS) return settings;
    PaxLansealConfiguration& c = AdapterOf(handle)->LansealConfiguration;
    std::memset(&c, 0, sizeof c);
    c.ReceiveValidationMode = 2;
    c.TransmitMode = 2;
    c.TransmitFlag = 1;
    c.ReceiveFlag = 0;
    c.TransmitControl = 0xFFFFFF;
    c.TransmitProtectionMode = 1;
    c.TransmitWord1 = 1;
    c.TransmitWord2 = 1;
    c.ReceiveCheck = 1;
    c.ReceiveMode = 0;
    c.ReceiveReplay = 1;
    for (uint32_t i = 0; i < 4; ++i) c.TransmitKey[i] = c.ReceiveKey[i] = key;
    uint8_t mac[6] = {};
    PaxReadAdapterMacAddress(handle, mac);
    c.StationAddressLow =
        uint32_t{mac[0]} | uint32_t{mac[1]} << 8 | uint32_t{mac[2]} << 16 | uint32_t{mac[3]} << 24;
    c.StationAddressHigh = uint32_t{mac[4]} | uint32_t{mac[5]} << 8;
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetupLanseal(PaxAdapterHandle handle, bool setDefaults, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    if (setDefaults) {
        const PaxStatus status = _PaxGbmSetDefaultLansealConfiguration(handle);
        if (status != PAX_SUCCESS) return status;
    }
    const PaxLansealConfiguration& c = adapter->LansealConfiguration;
    const uint32_t mac = adapter->MacType;
    if (!enable) {
        ClearBits(handle, 0xB004, 0x3);
        ClearBits(handle, 0xB304, 0xC);
        return PAX_SUCCESS;
    }
    if (c.Skip != 0) return PAX_SUCCESS;
    PaxGbmPushedMask pushed;
    PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
                         "Initializing Lanseal configuration settings:\n");
    if (InRange(mac, GQB_LIB_WENDIXLAN, GQB_LIB_KOSRLAN))
        PaxSetJumboFramesWorkaround(handle, false);
    if (adapter->DeviceId == GQB_DEV_ID_UVAZLAN_PHY_FIXUP) ClearBits(handle, kCtrlExt, 1u << 12);
    uint32_t control = (c.TransmitControl & 0xFFFFFF00u) | (c.TransmitMode & 0x3);
    if (c.TransmitFlag == 1) control |= 0x20;
    if (mac == GQB_LIB_UVAZLAN) {
        control |= 0x80;
        PaxPrintDebugMessage(PAX_DEBUG_MAC_REGISTER_WRITE, "Regvalue %x\n", control);
    }
    Write(handle, 0xB004, control);
    if (adapter->DeviceId == GQB_DEV_ID_UVAZLAN_PHY_FIXUP) {
        static constexpr uint8_t kTestAddress[6] = {0, 1, 2, 3, 4, 5};
        _PaxGbmSetReceiveAddress(handle, kTestAddress, 0);
    }
    uint8_t address[6] = {};
    PaxReadAdapterMacAddress(handle, address);
    Write(handle, 0xB008,
          uint32_t{address[0]} | uint32_t{address[1]} << 8 | uint32_t{address[2]} << 16 |
              uint32_t{address[3]} << 24);
    Write(handle, 0xB00C, uint32_t{address[4]} | uint32_t{address[5]} << 8);
    uint32_t protection = Read(handle, 0xB010) | 0x8;
    protection = c.TransmitProtectionMode == 2 ? protection | 0x10 : protection & ~0x10u;
    Write(handle, 0xB010, protection);
    Write(handle, 0xB018, ByteSwap(c.TransmitWord1));
    Write(handle, 0xB01C, ByteSwap(c.TransmitWord2));
    for (uint32_t i = 0; i < 4; ++i) Write(handle, 0xB020 + 4 * i, c.TransmitKey[i]);
    uint32_t receive = Read(handle, 0xB304) | (c.ReceiveFlag == 1 ? 0x70u : 0x30u);
    receive = (receive & ~0xCu) | (c.ReceiveValidationMode & 0x3) << 2;
    receive = c.ReceiveReplay ? receive | 0x80 : receive & ~0x80u;
    Write(handle, 0xB304, receive);
    Write(handle, 0xB3D0, c.StationAddressLow);
    Write(handle, 0xB3E0, c.PortIdentifier << 16 | (c.StationAddressHigh & 0xFFFF));
    Write(handle, 0xB310, (c.ReceiveMode & 0x3) | (c.ReceiveCheck == 1 ? 0x4u : 0u));
    Write(handle, 0xB314, 1);
    Write(handle, 0xB330, 0x1000000);
    for (uint32_t i = 0; i < 4; ++i) Write(handle, 0xB350 + 4 * i, c.ReceiveKey[i]);
    PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
                         "Lanseal initialization complete.\n");
    return PAX_SUCCESS;
}

// ---- IpSec --------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kIpSecControl = 0xB430;
constexpr uint32_t kTxSaIndex = 0xB450, kTxSaSpi = 0xB454, kTxSaAddress = 0xB460;
constexpr uint32_t kRxSaCommand = 0xB400, kRxSaSpi = 0xB404, kRxSaControl = 0xB408;
constexpr uint32_t kRxSaSalt = 0xB40C, kRxSaAddress = 0xB410, kRxSaKey = 0xB420;
constexpr uint32_t kRxSaBusy = 0x80000000u, kRxSaValid = 0x40000000u;
constexpr uint32_t kSaEntries = 256;
// The answer of a set-up whose entry to delete is not in the receive table.
constexpr PaxStatus kNoSaToDelete = 1;

bool WaitRxSaIdle(PaxAdapterHandle handle) {
    for (uint32_t poll = 0; poll < PAX_GBM_IPSEC_BUSY_POLLS; ++poll) {
        if (!(Read(handle, kRxSaControl) & kRxSaBusy)) return true;
        PaxSleepMicroseconds(100);
    }
    return false;
}

uint32_t Word(const uint8_t* bytes) {
    uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

// A delete entry: find the receive SA with the old SPI and address and invalidate it.
PaxStatus DeleteRxSa(PaxAdapterHandle handle, uint32_t oldSpi, const uint32_t oldAddress[4]) {
    const uint32_t valid = (Read(handle, kRxSaControl) >> 8) & 0x1FF;
    for (uint32_t j = 0; j < valid; ++j) {
        // Each probe replaces the index of the one before: OR-ed together they would skip
        // entries (after 1, a probe of 2 reads entry 3).
        Write(handle, kRxSaCommand, (Read(handle, kRxSaCommand) & ~0xFFu) | j | 0x80000000u);
        PaxSleepMicroseconds(100);
        bool match = Read(handle, kRxSaSpi) == oldSpi;
        for (uint32_t w = 0; w < 4 && match; ++w)
            match = Read(handle, kRxSaAddress + 4 * w) == oldAddress[w];
        if (match) {
            PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC,
                                 "Found a match to delete from Rx SA entry\n");
            ClearBits(handle, kRxSaControl, kRxSaValid);
            return PAX_SUCCESS;
        }
    }
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Error Found no match in Rx table\n");
    return kNoSaToDelete;
}

}  // namespace

PaxStatus _PaxGbmSetIpSecEnable(PaxAdapterHandle handle, bool first, bool second) {
    uint32_t control = Read(handle, kIpSecControl) & ~0x3u;
    if (first) control |= 0x1;
    if (second) control |= 0x2;
    return PaxWriteMacRegister32(handle, kIpSecControl, control);
}

PaxStatus _PaxGbmSetupIpSec(PaxAdapterHandle handle, bool setDefaults, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    if (adapter->MacType != GQB_LIB_FELKU) return enable ? PAX_FEATURE_NOT_SUPPORTED : PAX_SUCCESS;
    if (setDefaults) _PaxSetupDefaultIpSecSaTable(handle);
    if (!enable) {
        _PaxGbmSetIpSecEnable(handle, false, false);
        return PAX_SUCCESS;
    }
    const PaxIpSecConfiguration& config = adapter->IpSecConfiguration;
    if (config.Options[1] != 0) return PAX_SUCCESS;
    PaxGbmPushedMask pushed;
    PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
                         "Initializing IpSec configuration settings:\n");
    _PaxGbmSetIpSecEnable(handle, config.Enable[0] != 0, config.Enable[1] != 0);
    if (config.Options[0] == 1) SetBits(handle, kIpSecControl, 0x4);
    auto* table = static_cast<PaxIpSecSaEntry*>(config.SaTable);
    for (uint32_t i = 0; table != nullptr && i < kSaEntries; ++i) {
        PaxIpSecSaEntry& sa = table[i];
        uint32_t address[4];
        for (uint32_t w = 0; w < 4; ++w) address[w] = Word(sa.IpAddress + 4 * w);
        if ((address[0] | address[1] | address[2] | address[3]) == 0) break;
        Write(handle, kTxSaIndex, (Read(handle, kTxSaIndex) & ~0xFFu) | i);
        // A transmit-direction entry takes its SA out of the receive table.
        const bool remove = sa.Direction == 1;
        if (remove) {
            std::memset(sa.IpAddress, 0, sizeof sa.IpAddress);
            sa.Spi = 0;
        }
        uint32_t oldAddress[4];
        for (uint32_t w = 0; w < 4; ++w) oldAddress[w] = Read(handle, kTxSaAddress + 4 * w);
        const uint32_t oldSpi = Read(handle, kTxSaSpi);
        for (uint32_t w = 0; w < 4; ++w)
            Write(handle, kTxSaAddress + 4 * w, Word(sa.IpAddress + 4 * w));
        Write(handle, kTxSaSpi, sa.Spi);
        if (remove) {
            const PaxStatus status = DeleteRxSa(handle, oldSpi, oldAddress);
            if (status != PAX_SUCCESS) return status;
            continue;
        }
        if (!WaitRxSaIdle(handle)) return PAX_TIMEOUT_ERROR;
        for (uint32_t w = 0; w < 4; ++w) Write(handle, kRxSaAddress + 4 * w, address[w]);
        Write(handle, kRxSaSpi, sa.Spi);
        Write(handle, kRxSaSalt, ByteSwap(sa.Salt));
        for (uint32_t w = 0; w < 4; ++w)
            Write(handle, kRxSaKey + 4 * w, ByteSwap(Word(sa.Key + 4 * w)));
        uint32_t control = kRxSaValid;
        if (sa.Flag != 0) control |= 0x10;
        if (sa.Mode != 0) control |= 0x4;
        if (sa.Mode == 2) control |= 0x8;
        Write(handle, kRxSaControl, control);
    }
    if (!WaitRxSaIdle(handle)) return PAX_TIMEOUT_ERROR;
    PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
                         "IPSec initialization complete.\n");
    return PAX_SUCCESS;
}

uint32_t _PaxGbmGetIpSecSaTableSize(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    return MacOf(handle) >= GQB_LIB_FELKU ? kSaEntries : 0;
}

uint32_t _PaxGbmGetIpSecUsedSaCount(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    return (Read(handle, kRxSaControl) >> 8) & 0x1FF;
}

// ---- Time sync ----------------------------------------------------------------------------------

namespace {

// Consecutive receive-timestamp checks that found no transmit timestamp (process-wide).
uint32_t g_rxChecksWithoutTx = 0;

uint64_t Abs(int64_t value) {
    return value < 0 ? uint64_t(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

}  // namespace

void _PaxGbmResetRxTimestampChecksForTests() {
    g_rxChecksWithoutTx = 0;
}

PaxStatus _PaxGbmReadSystemTime(PaxAdapterHandle handle, uint64_t* time) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (time == nullptr) return PAX_INVALID_PARAMETER;
    if (MacOf(handle) >= GQB_LIB_FELME) Read(handle, kSystimr);
    const uint32_t low = Read(handle, kSystiml);
    const uint32_t high = Read(handle, kSystimh);
    *time = uint64_t{high} << 32 | low;
    return PAX_SUCCESS;
}

namespace {

PaxStatus ReadStamp(PaxAdapterHandle handle, uint32_t control, uint32_t low, uint64_t* out) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (out != nullptr) *out = 0;
    if (!(Read(handle, control) & 0x1)) return PAX_NO_TIMESTAMP;
    const uint32_t l = Read(handle, low);
    const uint32_t h = Read(handle, low + 4);
    if (out != nullptr) *out = uint64_t{h} << 32 | l;
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxGbmReadTxTimestamp(PaxAdapterHandle handle, uint64_t* timestamp) {
    if (timestamp == nullptr) return PAX_INVALID_PARAMETER;
    return ReadStamp(handle, kTsyncTxCtl, kTxStampL, timestamp);
}

PaxStatus _PaxGbmReadRxTimestamp(PaxAdapterHandle handle, uint64_t* timestamp) {
    if (timestamp == nullptr) return PAX_INVALID_PARAMETER;
    return ReadStamp(handle, kTsyncRxCtl, kRxStampL, timestamp);
}

PaxStatus _PaxGbmClearTxTimestamp(PaxAdapterHandle handle) {
    return ReadStamp(handle, kTsyncTxCtl, kTxStampL, nullptr);
}

PaxStatus _PaxGbmClearRxTimestamp(PaxAdapterHandle handle) {
    return ReadStamp(handle, kTsyncRxCtl, kRxStampL, nullptr);
}

PaxStatus _PaxGbmGetRxTimestampSequenceId(PaxAdapterHandle handle, uint16_t* sequenceId) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (sequenceId == nullptr) return PAX_INVALID_PARAMETER;
    *sequenceId = static_cast<uint16_t>(Read(handle, kRxSatrh) >> 16);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmWriteSystemTime(PaxAdapterHandle handle, uint64_t time) {
    const uint32_t aux = Read(handle, kTsauxc);
    Write(handle, kTsauxc, aux | 0x80000000u);
    Write(handle, kSystiml, static_cast<uint32_t>(time));
    Write(handle, kSystimh, static_cast<uint32_t>(time >> 32));
    Write(handle, kTsauxc, aux);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmAdjustSystemTime(PaxAdapterHandle handle, int64_t delta) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint64_t magnitude = Abs(delta);
    Write(handle, kTimadjl, static_cast<uint32_t>(magnitude));
    uint32_t high = static_cast<uint32_t>(magnitude >> 32) & 0x7FFFFFFF;
    if (delta < 0) high |= 0x80000000u;
    Write(handle, kTimadjh, high);
    return PAX_SUCCESS;
}

PaxStatus _PaxSabriAdjustSystemTime(PaxAdapterHandle handle, int64_t delta) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint64_t magnitude = Abs(delta);
    if (magnitude > 999999900u) {
        uint64_t now = 0;
        _PaxGbmReadSystemTime(handle, &now);
        return _PaxGbmWriteSystemTime(handle, now + static_cast<uint64_t>(delta));
    }
    uint32_t value = static_cast<uint32_t>(magnitude) & 0x3FFFFFFF;
    if (delta < 0) value |= 0x80000000u;
    if (value != 0) Write(handle, kTimadjl, value);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetClockPeriod(PaxAdapterHandle handle, PaxScaledTime period) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxScaledTime base{16, 2};
    PaxScaledTime requested = period;
    PaxAlignScaledTimes(&requested, &base);
    if (requested.Value == 0 || requested.Value < base.Value) {
        AdapterOf(handle)->TimeSyncConfiguration.ClockPeriod = PaxScaledTime{16, 2};
        Write(handle, kTiminca, 0x01000001);
        return PAX_SUCCESS;
    }
    Write(handle, kTiminca, 0x01000000 | static_cast<uint32_t>(requested.Value / base.Value));
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetClockPeriodNewest(PaxAdapterHandle handle, PaxScaledTime period) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxScaledTime base{1, 2};
    PaxScaledTime requested = period;
    PaxAlignScaledTimes(&requested, &base);
    if (!(requested == base))
        AdapterOf(handle)->TimeSyncConfiguration.ClockPeriod = PaxScaledTime{1, 2};
    Write(handle, kTiminca, 0);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmAdjustClockFrequency(PaxAdapterHandle handle, uint64_t scale, int64_t adjustment) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (scale == 0) return PAX_SUCCESS;
    const uint64_t increment = Read(handle, kTiminca) & 0xFFFFFF;
    const uint64_t step = Abs(adjustment) * increment / scale;
    int64_t value = adjustment < 0 ? static_cast<int64_t>(increment) - static_cast<int64_t>(step)
                                   : static_cast<int64_t>(increment + step);
    if (value < 1) value = 1;
    if (value > 0xFFFFFF) value = 0xFFFFFF;
    Write(handle, kTiminca, static_cast<uint32_t>(value) | 0x01000000);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmAdjustClockFrequencyNewest(PaxAdapterHandle handle, uint64_t scale,
                                            int64_t adjustment) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (scale == 0) return PAX_INVALID_PARAMETER;
    const uint32_t current = Read(handle, kTiminca);
    const int64_t signedCurrent =
        (current & 0x80000000u) ? -int64_t{current & 0x7FFFFFFF} : int64_t{current};
    const int64_t step =
        static_cast<int32_t>(static_cast<int64_t>(static_cast<uint64_t>(adjustment * 8) << 32) /
                             static_cast<int64_t>(scale));
    const int64_t next = signedCurrent + step;
    uint32_t value = static_cast<uint32_t>(Abs(next)) & 0x7FFFFFFF;
    if (next < 0) value |= 0x80000000u;
    return PaxWriteMacRegister32(handle, kTiminca, value);
}

PaxStatus _PaxGbmSetSdpClockOutput(PaxAdapterHandle handle, bool enable) {
    Write(handle, kTssdp, enable ? 0x100 : 0);
    Write(handle, kTarget0Low, 0);
    Write(handle, kTarget0High, 0);
    ClearBits(handle, kTsauxc, 0x80000000u);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmUpdateSdpTargetTime(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint64_t delay = AdapterOf(handle)->TimeSyncConfiguration.SdpDelay;
    if (delay == 0) return PAX_INVALID_PARAMETER;
    const uint32_t aux = Read(handle, kTsauxc);
    uint64_t now = 0;
    PaxReadSystemTime(handle, &now);
    bool rearm = !(aux & 0x1);
    if (!rearm) {
        const uint64_t target =
            uint64_t{Read(handle, kTarget0High)} << 32 | Read(handle, kTarget0Low);
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "SystemTime   %08X'%08X\n",
                             static_cast<uint32_t>(now >> 32), static_cast<uint32_t>(now));
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "TargetTime   %08X'%08X\n",
                             static_cast<uint32_t>(target >> 32), static_cast<uint32_t>(target));
        rearm = target < now || target - now > delay;
    }
    if (rearm) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Reset\n");
        const uint64_t target = (now / delay + 1) * delay;
        const uint64_t k = (target / delay) % 2;
        const bool level = (Read(handle, kCtrl) & (1u << 18)) != 0;
        if ((k == 0 && !level) || (k == 1 && level)) {
            Write(handle, kTarget0Low, static_cast<uint32_t>(target));
            Write(handle, kTarget0High, static_cast<uint32_t>(target >> 32));
            SetBits(handle, kTsauxc, 0x1);
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetDefaultTimeSyncConfiguration(PaxAdapterHandle handle) {
    PaxTimeSyncConfiguration config{};
    config.Mode = 0;
    config.ClockPeriod = MacOf(handle) >= GQB_LIB_FELME ? PaxScaledTime{1, 2} : PaxScaledTime{1, 0};
    config.SdpEnable = 0;
    return PaxSetTimeSyncConfiguration(handle, &config);
}

PaxStatus _PaxGbmSetupTimeSync(PaxAdapterHandle handle, bool useDefaults, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t mac = MacOf(handle);
    if (!TimeSyncMac(mac)) return PAX_FEATURE_NOT_SUPPORTED;
    if (useDefaults) _PaxGbmSetDefaultTimeSyncConfiguration(handle);
    const PaxTimeSyncConfiguration& config = AdapterOf(handle)->TimeSyncConfiguration;
    if (!enable) {
        ClearBits(handle, kTsyncTxCtl, 0x10);
        ClearBits(handle, kTsyncRxCtl, 0x10);
        Read(handle, kRxStampH);
        Read(handle, kTxStampH);
        return PAX_SUCCESS;
    }
    Write(handle, kTsyncTxCtl, 0x10);
    Write(handle, kTsyncRxCtl, 0x10);
    if (mac == GQB_LIB_FELKU) {
        _PaxGbmSetClockPeriod(handle, config.ClockPeriod);
        _PaxGbmSetSdpClockOutput(handle, config.SdpEnable != 0);
    } else if (mac >= GQB_LIB_FELME) {
        _PaxGbmSetClockPeriodNewest(handle, config.ClockPeriod);
        _PaxGbmSetSdpClockOutput(handle, config.SdpEnable != 0);
    } else {
        _PaxGbmSetClockPeriod(handle, config.ClockPeriod);
    }
    if (mac == GQB_LIB_FELKU || mac >= GQB_LIB_FELME) {
        Write(handle, Etqf(0), 0xC40088F7);
        Write(handle, kTimeSyncFilterControl, config.Mode == 0 ? 0x100 : 0);
    } else {
        const uint32_t match = config.Mode == 0 ? 0x10088F7 : 0x88F7;
        Write(handle, kTimeSyncMessageType, match);
        if (mac == GQB_LIB_FELKI) Write(handle, kTimeSyncMessageType, match);
    }
    for (int pass = 0; pass < 2; ++pass) {
        Read(handle, kRxStampH);
        Read(handle, kTxStampH);
        Read(handle, kRxSatrh);
        Read(handle, kTsyncTxCtl);
        Read(handle, kTsyncRxCtl);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmCheckRxTimestamp(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus result = PAX_SUCCESS;
    bool txMissing = false;
    do {
        const uint32_t rx = Read(handle, kTsyncRxCtl);
        if (!(rx & 0x1)) {
            PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Valid Bit not set for Rx 0x%X\n", rx);
            result = PAX_REGISTER_TEST_FAILED;
            break;
        }
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "TSYNCRXCTL set to Rx 0x%X\n", rx);
        const uint32_t tx = Read(handle, kTsyncTxCtl);
        if (!(tx & 0x1)) {
            PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Valid Bit not set for Tx %d\n", tx);
            if (MacOf(handle) == GQB_LIB_FELKU && PaxGetMediaType(handle) == 3) {
                txMissing = true;
                ++g_rxChecksWithoutTx;
            } else {
                result = PAX_REGISTER_TEST_FAILED;
                break;
            }
        }
        const uint32_t rxHigh = Read(handle, kRxStampH), rxLow = Read(handle, kRxStampL);
        if (rxHigh == 0 && rxLow == 0) {
            PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Timestamp is 0 for Rx %d %d\n", rxHigh,
                                 rxLow);
            result = PAX_REGISTER_TEST_FAILED;
            break;
        }
        const uint32_t txHigh = Read(handle, kTxStampH), txLow = Read(handle, kTxStampL);
        if (txHigh == 0 && txLow == 0) {
            PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Timestamp is 0 for Tx %d %d\n", txHigh,
                                 txLow);
            if (!txMissing) result = PAX_REGISTER_TEST_FAILED;
        }
    } while (false);
    if (txMissing) {
        if (g_rxChecksWithoutTx >= 100) result = PAX_REGISTER_TEST_FAILED;
    } else {
        g_rxChecksWithoutTx = 0;
    }
    return result;
}
