// The 10 GbE physical function's feature switch and receive filtering for the diagnostics: the
// enabled-feature set switched as a whole (each added feature set up, each removed one taken
// down), the FCoE, Steerwell, tag-offload and double-VLAN set-ups it and the slots reach, VLAN
// filtering, Qsplit pools, promiscuous and store-bad-packet modes, receive addresses and two
// hardware counters.
#include "pax/adapters/module3/tenx_i_features.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_tarke.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_i_offload.h"
#include "pax/adapters/module3/tenx_txrx.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// FCoE.
constexpr uint32_t kFcoeRxMode = 0x0ED00;
constexpr uint32_t kFcoeRedirection = 0x0ED10;
constexpr uint32_t kFcoeEthertypeFilter = 0x05130;
constexpr uint32_t kFcoeEthertypeValue = 0x88008906;
constexpr uint32_t kFcoeEthertypeKeep = 0x77FF76F9;
constexpr uint32_t kFcoeQueueFilter = 0x0EC08;
// Steerwell.
constexpr uint32_t kFdirHash = 0x0EE28;
constexpr uint32_t kFdirCommand = 0x0EE2C;
constexpr uint32_t kFdirRemove = 2;
constexpr uint32_t kFdirPballoc = 3;  // the table size the set-ups initialise
// Tag offloads.
constexpr uint32_t kCtsl2First = 0x05B80, kCtsl2Second = 0x05B84;
constexpr uint32_t kCtsl3First = 0x05B88, kCtsl3Second = 0x05B8C;
constexpr uint32_t kSiaFirst = 0x05B00, kSiaSecond = 0x05B04;
constexpr uint32_t kCtsl2 = 0x10000000, kCtsl3 = 0x20000000, kSia = 0x40000000;
// Double VLAN.
constexpr uint32_t kDmaTxControl = 0x04A80;
constexpr uint32_t kDmaTxDoubleVlan = 0x8;
constexpr uint32_t kExtendedControl = 0x00018;
constexpr uint32_t kExtendedVlan = 0x04000000;
// Receive filtering.
constexpr uint32_t kFilterControl = 0x05080;
constexpr uint32_t kVlanControl = 0x05088;
constexpr uint32_t kVlanTable = 0x0A000;
constexpr uint32_t kMultipleReceiveControl = 0x05818;
constexpr uint32_t kTarkaPoolControl = 0x0581C;
constexpr uint32_t kTarkaPoolEnable = 0x02F00;
// Counters.
constexpr uint32_t kCrcErrors = 0x04000;
constexpr uint32_t kRxPackets = 0x040D0;
constexpr uint32_t kTxPackets = 0x040D4;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}
PaxMacType MacType(PaxAdapterHandle handle) {
    return Adapter(handle)->MacType;
}
uint32_t Read(PaxAdapterHandle handle, uint32_t offset) {
    uint32_t value = 0;
    PaxReadMacRegister32(handle, offset, &value);
    return value;
}
PaxStatus Write(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    return PaxWriteMacRegister32(handle, offset, value);
}
void Modify(PaxAdapterHandle handle, uint32_t offset, uint32_t clear, uint32_t set) {
    Write(handle, offset, (Read(handle, offset) & ~clear) | set);
}
PaxStatus SetBits(PaxAdapterHandle handle, uint32_t offset, uint32_t bits) {
    return Write(handle, offset, Read(handle, offset) | bits);
}
uint32_t Random15() {
    return static_cast<uint32_t>(std::rand()) & 0x7FFF;
}
uint64_t AddCounter(PaxAdapterHandle handle, uint32_t n, uint64_t value) {
    return _PaxTenxAddCounter(_PaxTenxInterface(handle)->Statistics, n, value);
}
uint32_t ReceiveAddressLow(uint32_t i) {
    return i <= 15 ? 0x05400 + 8 * i : 0x0A200 + 8 * i;
}

}  // namespace

// ---- FCoE ----------------------------------------------------------------------------------

PaxStatus _PaxTenxSetFcoeMode(PaxAdapterHandle handle, uint8_t legacy) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (legacy == 1) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Testing FCoE in LEGACY mode.");
        Write(handle, kFcoeRxMode, 3);
    } else {
        Write(handle, kFcoeRxMode, 1);
    }
    return PAX_SUCCESS;
}

PaxStatus PaxTenxEnableRxFcoeFiltering(PaxAdapterHandle handle, uint8_t enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Entering PaxTenxEnableRxFcoeFiltering\n");
    const uint32_t entries = MacType(handle) >= PAX_MAC_TENX_YORVA ? 64 : 8;
    PaxStatus status = PAX_SUCCESS;
    if (enable) {
        for (uint32_t i = 0; i < entries && status == PAX_SUCCESS; ++i)
            status = Write(handle, kFcoeRedirection + 4 * i, i % 8);
        Write(handle, kFcoeEthertypeFilter, kFcoeEthertypeValue);
        Modify(handle, kFcoeQueueFilter, ~0x7BFFFFFFu, 0);
        Write(handle, kFcoeRxMode, 1);
        return status;
    }
    for (uint32_t i = 0; i < entries; ++i) Write(handle, kFcoeRedirection + 4 * i, 0);
    Modify(handle, kFcoeEthertypeFilter, ~kFcoeEthertypeKeep, 0);
    Modify(handle, kFcoeRxMode, 0x1, 0);
    return PAX_SUCCESS;
}

// ---- Steerwell -----------------------------------------------------------------------------

namespace {

// The fields of one Steerwell filter-table entry, at their places in the core's entry.
struct SteerwellFields {
    uint32_t firstAddress, secondAddress;
    uint16_t firstPort, secondPort, flexible;
    uint8_t flowCode, pool;
    uint16_t modeWord2;
    uint32_t modeDword;
    uint8_t queue, action;
    uint32_t mode;
};
SteerwellFields FieldsOf(const PaxSteerwellFilterEntry& e) {
    SteerwellFields f{};
    f.firstAddress = e.SourcePortValue;
    f.secondAddress = e.DestinationPortValue;
    f.firstPort = e.SourcePort;
    f.secondPort = e.DestinationPort;
    f.flexible = e.Ethertype;
    f.flowCode = e.Reserved2;
    f.queue = e.Queue;
    f.pool = e.Reserved3[PAX_TENX_STEERWELL_POOL];
    f.action = e.Reserved3[PAX_TENX_STEERWELL_ACTION];
    std::memcpy(&f.modeWord2, &e.Reserved3[PAX_TENX_STEERWELL_MODE_WORD2], 2);
    std::memcpy(&f.modeDword, &e.Reserved3[PAX_TENX_STEERWELL_MODE_DWORD], 4);
    std::memcpy(&f.mode, &e.Reserved3[PAX_TENX_STEERWELL_MODE], 4);
    return f;
}

bool FlowType(uint8_t code, uint8_t* type) {
    switch (code) {
        case 0:
            *type = 0x02;
            return true;
        case 1:
            *type = 0x01;
            return true;
        case 2:
            *type = 0x03;
            return true;
        case 10:
            *type = 0x12;
            return true;
        case 11:
            *type = 0x11;
            return true;
        case 12:
            *type = 0x13;
            return true;
        case 13:
            *type = 0x10;
            return true;
        default:
            return false;
    }
}

uint32_t CommonHash(const tenx_fdir_words& input, uint32_t last) {
    uint32_t common = 0;
    for (uint32_t d = 1; d <= last; ++d) common ^= input.dword[d];
    return common;
}

// A field of the input: a zero value is a wildcard, which keeps the input as it was and clears
// the field in the mask for good.
template <typename T>
void Field(T value, T* input, T* mask) {
    if (value == 0)
        *mask = 0;
    else
        *input = value;
}

}  // namespace

PaxStatus _PaxTenxRemoveSteerwellFilter(PaxAdapterHandle handle, void* input, uint16_t index,
                                        uint8_t perfect) {
    auto* words = static_cast<tenx_fdir_words*>(input);
    uint32_t command = 0;
    if (perfect == 1) {
        tenx_fdir_words zero{};
        tenx_fdir_perfect_hash_tarke(words, &zero);
        command = uint32_t{index} << 16 | words->formatted.bkt_hash;
    } else {
        command = tenx_fdir_signature_hash_tarke(words->dword[0], CommonHash(*words, 10));
    }
    Write(handle, kFdirHash, command);
    return Write(handle, kFdirCommand, kFdirRemove);
}

PaxStatus _PaxTenxSetupSteerwellFilters(PaxAdapterHandle handle, uint8_t enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t count = PaxGetFilterCount(handle, PAX_TENX_FILTER_STEERWELL);
    const PaxSteerwellConfiguration& config = Adapter(handle)->SteerwellConfiguration;
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "In function _PaxTenxSetupSteerwellFilters\n");
    tenx_hw* hw = _PaxTenxHw(handle);
    if (enable == 0) {
        tenx_reinit_fdir_tables_tarke(hw);
        return PAX_SUCCESS;
    }
    const auto* table = static_cast<const PaxSteerwellFilterEntry*>(config.Table);
    if (enable != 1 || table == nullptr || count == 0) return PAX_INITIALIZATION_FAILED;

    tenx_fdir_words input{};
    tenx_fdir_words mask;
    std::memset(&mask, 0xFF, sizeof mask);
    mask.formatted.vm_pool = 0;
    mask.formatted.vlan_id = 0;
    mask.formatted.bkt_hash = 0;
    const bool perfect = config.FamilyBytes[PAX_TENX_STEERWELL_PERFECT] == 1;
    if (config.FamilyBytes[PAX_TENX_STEERWELL_REINIT] == 1) tenx_reinit_fdir_tables_tarke(hw);
    const bool extended = FieldsOf(table[0]).mode == 0x400000;
    if (perfect)
        tenx_init_fdir_perfect_tarke(hw, kFdirPballoc, extended);
    else
        tenx_init_fdir_signature_tarke(hw, kFdirPballoc);

    for (uint32_t i = 0; i < count; ++i) {
        const SteerwellFields f = FieldsOf(table[i]);
        // The steering input holds addresses and ports as the frame carries them.
        Field(__builtin_bswap32(f.firstAddress), &input.dword[5], &mask.dword[5]);
        Field(__builtin_bswap32(f.secondAddress), &input.dword[1], &mask.dword[1]);
        input.formatted.port_a = __builtin_bswap16(f.firstPort);
        input.formatted.port_b = __builtin_bswap16(f.secondPort);
        Field(f.flexible, &input.formatted.flex_bytes, &mask.formatted.flex_bytes);
        if (FlowType(f.flowCode, &input.formatted.flow_type) && f.flowCode == 13)
            mask.dword[12] = 0;
        if (extended) {
            Field(f.pool, &input.formatted.inner_mac[0], &mask.formatted.inner_mac[0]);
            Field(f.modeWord2, &input.formatted.tunnel_type, &mask.formatted.tunnel_type);
            Field(f.modeDword, &input.formatted.tni_vni, &mask.formatted.tni_vni);
        }
        if (f.action == 0) {
            if (perfect)
                tenx_fdir_add_perfect_filter_tarke(hw, &input, &mask, static_cast<uint16_t>(i),
                                                   f.queue, extended);
            else
                tenx_fdir_add_signature_filter_tarke(hw, input.dword[0], CommonHash(input, 13),
                                                     f.queue);
        } else if (f.action == 1) {
            _PaxTenxRemoveSteerwellFilter(handle, &input, static_cast<uint16_t>(i),
                                          perfect ? 1 : 0);
        }
    }
    return PAX_SUCCESS;
}

// ---- Tag offloads, double VLAN and SIA -----------------------------------------------------

PaxStatus _PaxTenxSetupTagOffloads(PaxAdapterHandle handle, uint32_t features, uint8_t enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    Write(handle, kCtsl2Second, 0x7FFFFFFF);
    Write(handle, kCtsl3Second, 0x7FFFFFFF);
    Write(handle, kSiaSecond, 0x7FFFFFFF);
    if (!enable) return PAX_SUCCESS;
    if (features & kCtsl2) {
        Write(handle, kCtsl2First, (Random15() % 30 + 2) << 18);
        Write(handle, kCtsl2Second, 0x80008909);
    } else if (features & kCtsl3) {
        Write(handle, kCtsl3First, 1);
        Write(handle, kCtsl3Second, 0x80003263 | (Random15() % 15 + 1) << 19);
    } else if (features & kSia) {
        const uint32_t r1 = Random15(), r2 = Random15(), r3 = Random15();
        Write(handle, kSiaFirst, (r1 % 28 + 2) << 18 | (r2 % 2) << 16 | (r3 % 2) << 17);
        Write(handle, kSiaSecond, 0x80000000);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxGetTagOffloadRegisters(PaxAdapterHandle handle, uint32_t feature, uint32_t* first,
                                         uint32_t* second, uint32_t* shift1, uint32_t* shift2,
                                         uint32_t* shift3) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t a = 0, b = 0;
    switch (feature) {
        case kCtsl2:
            a = Read(handle, kCtsl2First);
            b = Read(handle, kCtsl2Second);
            if (shift1) *shift1 = 18;
            break;
        case kCtsl3:
            a = Read(handle, kCtsl3First);
            b = Read(handle, kCtsl3Second);
            if (shift1) *shift1 = 19;
            break;
        case kSia:
            a = Read(handle, kSiaFirst);
            b = Read(handle, kSiaSecond);
            if (shift1) *shift1 = 18;
            if (shift2) *shift2 = 16;
            if (shift3) *shift3 = 17;
            break;
        default:
            break;
    }
    if (first) *first = a;
    if (second) *second = b;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetDoubleVlan(PaxAdapterHandle handle, uint8_t enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t dma = Read(handle, kDmaTxControl);
    uint32_t extended = Read(handle, kExtendedControl);
    const bool dmaOn = dma & kDmaTxDoubleVlan, extendedOn = extended & kExtendedVlan;
    if (enable) {
        if (dmaOn && extendedOn) return PAX_SUCCESS;
        dma |= kDmaTxDoubleVlan;
        extended |= kExtendedVlan;
    } else {
        if (!dmaOn && !extendedOn) return PAX_SUCCESS;
        dma &= ~kDmaTxDoubleVlan;
        extended &= ~kExtendedVlan;
    }
    Write(handle, kDmaTxControl, dma);
    Write(handle, kExtendedControl, extended);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetSiaOffloadRegisters(PaxAdapterHandle handle, uint32_t first, uint32_t second) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (Read(handle, kSiaFirst) != first) Write(handle, kSiaFirst, first);
    if (Read(handle, kSiaSecond) != second) Write(handle, kSiaSecond, second);
    return PAX_SUCCESS;
}

// ---- Feature switching ---------------------------------------------------------------------

// The registers the receive-coalescing feature sets up.
constexpr uint32_t kRscRegisters[] = {0x00900, 0x0102C, 0x12000, 0x04240,
                                      0x02100, 0x02F00, 0x05480};

PaxStatus _PaxTenxSetEnabledFeatures(PaxAdapterHandle handle, uint32_t requested) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const PaxMacType mac = MacType(handle);
    const uint32_t enabled = PaxGetEnabledFeatures(handle);
    const uint32_t added = requested & ~enabled;
    const uint32_t removed = enabled & ~requested;
    PaxStatus result = PAX_FEATURE_NOT_SUPPORTED;

    if (static_cast<int32_t>(added) > 0) {
        const uint32_t a = added;
        // The checksum and segmentation steps answer with their register write: a feature
        // that needs only them is switched on, not refused.
        if (a & 0x2000) {
            result = SetBits(handle, 0x04240, 0x401);
            PaxSleepMilliseconds(10);
        }
        if (a & (0x1 | 0x4 | 0x8 | 0x200000)) {
            result = SetBits(handle, 0x04240, 0x1);
            PaxSleepMilliseconds(10);
        }
        if (a & (0x10 | 0x20 | 0x40 | 0x80)) result = PAX_SUCCESS;
        if (a & 0x20000) {
            if (mac > PAX_MAC_TENX_TARKA) {
                PaxTenxAdapterInterface* p = _PaxTenxInterface(handle);
                for (size_t i = 0; i < std::size(kRscRegisters); ++i)
                    p->RscKept[i] = Read(handle, kRscRegisters[i]);
                p->RscKeptValid = true;
                PaxSetInterrupts(handle, 0);
                Modify(handle, 0x00900, 0, 0x80);
                Modify(handle, 0x0102C, 0, 0x1);
                Modify(handle, 0x12000, 0x2, 0x1);
                Modify(handle, 0x04240, 0, 0x2);
                Modify(handle, 0x02100, 0, 0x2000000);
                Modify(handle, 0x02F00, 0x80, 0);
                Modify(handle, 0x05480, 0, 0x110);
            }
            result = PAX_SUCCESS;
        }
        if (a & 0x4000) result = _PaxTenxSetupLanseal(handle, false, true);
        if (a & 0x8000) {
            // IP security and MAC security exclude each other.
            result = (requested & 0x4000) ? PAX_INITIALIZATION_FAILED
                                          : _PaxTenxSetupIpSec(handle, false, true);
        }
        if (a & (0x40000 | 0x4000000)) {
            _PaxTenxSetupTupleFilters(handle, true);
            PaxResetAdapter(handle);
            result = _PaxTenxSetupTupleFilters(handle, true);
        }
        if (a & 0x80000) result = _PaxTenxSetBcnMode(handle, true);
        if (a & 0x100000) result = PAX_SUCCESS;
        if ((a & 0x800000) && mac > PAX_MAC_TENX_TARKA) {
            result = SetBits(handle, 0x04240, 0x1);
            PaxSleepMilliseconds(10);
        }
        if (a & 0x10000) result = _PaxTenxSetupTimeSync(handle, false, true);
        if (a & 0x1000000) result = _PaxTenxSetupRss(handle, true);
        if (a & 0x2000000) result = _PaxTenxSetupSteerwellFilters(handle, 1);
        if (a & (kCtsl2 | kCtsl3 | kSia)) result = _PaxTenxSetupTagOffloads(handle, requested, 1);
    }
    if (static_cast<int32_t>(removed) > 0) {
        const uint32_t x = removed;
        if (x & (0x10 | 0x20 | 0x40 | 0x80)) result = PAX_SUCCESS;
        if (x & 0x20000) {
            // Coalescing left on holds back and merges what the port receives next: the
            // registers its set-up changed go back to what they were.
            PaxTenxAdapterInterface* p = _PaxTenxInterface(handle);
            if (p->RscKeptValid)
                for (size_t i = 0; i < std::size(kRscRegisters); ++i)
                    Write(handle, kRscRegisters[i], p->RscKept[i]);
            p->RscKeptValid = false;
            result = PAX_SUCCESS;
        }
        if (x & 0x4000) result = _PaxTenxSetupLanseal(handle, false, false);
        if (x & 0x8000) result = _PaxTenxSetupIpSec(handle, false, false);
        if (x & 0x10000) result = _PaxTenxSetupTimeSync(handle, false, false);
        if (x & (0x40000 | 0x4000000)) result = _PaxTenxSetupTupleFilters(handle, false);
        if (x & 0x80000) result = _PaxTenxSetBcnMode(handle, false);
        if (x & 0x1000000) result = _PaxTenxSetupRss(handle, false);
        if (x & 0x2000000) result = _PaxTenxSetupSteerwellFilters(handle, 0);
        if (x & (kCtsl2 | kCtsl3 | kSia)) result = _PaxTenxSetupTagOffloads(handle, requested, 0);
    }
    return result;
}

// ---- VLAN filtering, Qsplit, promiscuous and store-bad-packet modes ------------------------

PaxStatus _PaxTenxSetVlanFiltering(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const PaxMacType mac = MacType(handle);
    uint32_t control = Read(handle, kVlanControl);
    if (enable) {
        control = (control & ~0x2000FFFFu) | 0x40000000 | 0x8100;
        if (mac == PAX_MAC_TENX_TARKA) control |= 0x80000000;
    } else {
        control &= ~0x60000000u;
        if (mac == PAX_MAC_TENX_TARKA) control &= ~0x80000000u;
    }
    Write(handle, kVlanControl, control);
    if (mac >= PAX_MAC_TENX_TARKE) {
        const uint32_t queues = PaxGetReceiveQueueCount(handle);
        for (uint32_t q = 0; q < queues; ++q)
            Modify(handle, PaxTenxRxQueueBlock(q) + 0x28, enable ? 0 : 0x40000000,
                   enable ? 0x40000000 : 0);
    }
    if (!enable) {
        tenx_clear_vfta(_PaxTenxHw(handle));
        return PAX_SUCCESS;
    }
    for (uint32_t i = 0; i < 128; ++i) Write(handle, kVlanTable + 4 * i, 0xFFFFFFFF);
    Write(handle, kVlanTable + 4, 0);
    Write(handle, kVlanTable + 0x1FC, 0xAAAAAAAA);
    return PAX_SUCCESS;
}

bool _PaxTenxIsVlanEnabled(PaxAdapterHandle handle, uint32_t id) {
    if (!PAX_VALID_HANDLE(handle)) return false;
    return (Read(handle, kVlanTable + 4 * ((id >> 5) & 0x7F)) >> (id & 0x1F)) & 1;
}

PaxStatus _PaxTenxGetQsplitPoolLayout(PaxAdapterHandle handle, uint32_t* pools,
                                      uint32_t* queuesPerPool, uint32_t* flag) {
    const PaxMacType mac = PAX_VALID_HANDLE(handle) ? MacType(handle) : 0;
    uint32_t p = 1, q = 1, f = 1;
    if (mac == PAX_MAC_TENX_TARKA) {
        p = 16;
        q = 8;
        f = 0;
    } else if (mac >= PAX_MAC_TENX_TARKE && mac <= PAX_MAC_TENX_YORVAEM_A) {
        p = 64;
        q = 2;
    }
    if (pools) *pools = p;
    if (queuesPerPool) *queuesPerPool = q;
    if (flag) *flag = f;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetQsplitMode(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const PaxMacType mac = MacType(handle);
    const PaxQsplitConfiguration& qsplit = Adapter(handle)->QsplitConfiguration;
    const uint32_t m = qsplit.Mode;
    const bool modeSet = qsplit.Enable == 1 && m != 0;
    if (!enable) {
        if (mac == PAX_MAC_TENX_TARKA) {
            Modify(handle, kTarkaPoolControl, 0x1, 0);
            Modify(handle, kTarkaPoolEnable, 0x20, 0);
        } else {
            Modify(handle, kMultipleReceiveControl, 0x8, 0);
            Write(handle, 0x051B0, 0);
            Write(handle, 0x051E0, 0);
            Write(handle, 0x051E4, 0);
        }
        return PAX_SUCCESS;
    }
    if (mac == PAX_MAC_TENX_TARKA) {
        Modify(handle, kTarkaPoolControl, 0x2, 0x1);
        Modify(handle, kTarkaPoolEnable, 0, 0x20);
    } else {
        uint32_t set = modeSet ? 0 : 0x8;
        if (qsplit.Enable == 1 && m == 4) set |= 0xA;
        if (qsplit.Enable == 1 && m == 2) set |= 0xB;
        Modify(handle, kMultipleReceiveControl, 0, set);
        Write(handle, 0x051B0, 1);
        Write(handle, 0x051E0, 0xFFFFFFFF);
        Write(handle, 0x051E4, 0xFFFFFFFF);
    }
    uint32_t pools = 1;
    _PaxTenxGetQsplitPoolLayout(handle, &pools, nullptr, nullptr);
    const uint32_t addresses = PaxGetReceiveAddressCount(handle);
    for (uint32_t i = 0; i < addresses; ++i) {
        const uint32_t p = i % pools;
        if (mac == PAX_MAC_TENX_TARKA) {
            Modify(handle, ReceiveAddressLow(i) + 4, 0, p << 18);
        } else {
            Write(handle, 0x0A600 + 8 * i, p < 32 ? 1u << p : 0);
            Write(handle, 0x0A604 + 8 * i, p < 32 ? 0 : 1u << (p % 32));
        }
    }
    if (mac != PAX_MAC_TENX_TARKA && modeSet)
        for (uint32_t j = 0; j < pools; ++j)
            Write(handle, j <= 15 ? 0x05480 + 4 * j : 0x0EA00 + 4 * j, (m & 7) << 29);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxtarkaRev0SetQsplitMode(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (enable) {
        Modify(handle, kFilterControl, 0x300, 0);
        Modify(handle, kTarkaPoolControl, 0x2, 0x1);
        Modify(handle, kTarkaPoolEnable, 0, 0x20);
    } else {
        Modify(handle, kTarkaPoolControl, 0x1, 0);
        Modify(handle, kTarkaPoolEnable, 0x20, 0);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetPromiscuousMode(PaxAdapterHandle handle, uint32_t mode) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t set = 0;
    if (mode & 0x4) set |= 0x400;
    if (mode & 0x2) set |= 0x100;
    if (mode & 0x1) set |= 0x200;
    Modify(handle, kFilterControl, 0x700, set);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetStoreBadPacket(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    Modify(handle, kFilterControl, 0x2, enable ? 0x2 : 0);
    return PAX_SUCCESS;
}

// ---- Receive addresses and counters --------------------------------------------------------

PaxStatus _PaxTenxSetReceiveAddress(PaxAdapterHandle handle, const uint8_t* address,
                                    uint32_t index) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (address == nullptr) return PAX_INVALID_PARAMETER;
    uint8_t copy[6];
    std::memcpy(copy, address, sizeof copy);
    return static_cast<PaxStatus>(tenx_set_rar(_PaxTenxHw(handle), index, copy, 0, 1));
}

PaxStatus _PaxTenxGetReceiveAddress(PaxAdapterHandle handle, uint32_t index, uint8_t* address,
                                    uint64_t* pools, uint8_t* valid) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (index >= PaxGetReceiveAddressCount(handle)) return PAX_INVALID_PARAMETER;
    const uint32_t low = Read(handle, ReceiveAddressLow(index));
    const uint32_t high = Read(handle, ReceiveAddressLow(index) + 4);
    if (address != nullptr) {
        for (uint32_t b = 0; b < 4; ++b) address[b] = static_cast<uint8_t>(low >> (8 * b));
        address[4] = static_cast<uint8_t>(high);
        address[5] = static_cast<uint8_t>(high >> 8);
    }
    if (valid != nullptr) *valid = (high >> 31) & 1;
    if (pools != nullptr) {
        if (MacType(handle) == PAX_MAC_TENX_TARKA)
            *pools = (high >> 18) & 0xF;
        else
            *pools = uint64_t{Read(handle, 0x0A604 + 8 * index)} << 32 |
                     Read(handle, 0x0A600 + 8 * index);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxUpdatePacketCounts(PaxAdapterHandle handle, bool transmit, bool receive) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (transmit) AddCounter(handle, 81, Read(handle, kTxPackets));
    if (receive) AddCounter(handle, 80, Read(handle, kRxPackets));
    return PAX_SUCCESS;
}

uint32_t _PaxTenxGetHwStatFailures(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    return static_cast<uint32_t>(AddCounter(handle, 0, Read(handle, kCrcErrors)));
}

// ---- Slots ----------------------------------------------------------------------------------

namespace {

PaxStatus SetFcoeModeSlot(PaxAdapterHandle handle, uint32_t mode) {
    return _PaxTenxSetFcoeMode(handle, static_cast<uint8_t>(mode));
}
PaxStatus EnableRxFcoeFilteringSlot(PaxAdapterHandle handle, bool enable) {
    return PaxTenxEnableRxFcoeFiltering(handle, enable ? 1 : 0);
}
// The slot's first word carries the feature bit in and the first register value out.
PaxStatus GetTagOffloadRegistersSlot(PaxAdapterHandle handle, uint32_t* featureAndFirst,
                                     uint32_t* second, uint32_t* shift1, uint32_t* shift2,
                                     uint32_t* shift3, uint32_t*) {
    if (featureAndFirst == nullptr) return PAX_INVALID_PARAMETER;
    return _PaxTenxGetTagOffloadRegisters(handle, *featureAndFirst, featureAndFirst, second, shift1,
                                          shift2, shift3);
}
PaxStatus SetDoubleVlanSlot(PaxAdapterHandle handle, bool enable) {
    return _PaxTenxSetDoubleVlan(handle, enable ? 1 : 0);
}
bool IsVlanEnabledSlot(PaxAdapterHandle handle, uint16_t id) {
    return _PaxTenxIsVlanEnabled(handle, id);
}
PaxStatus SetQsplitModeSlot(PaxAdapterHandle handle, uint32_t enable) {
    return _PaxTenxSetQsplitMode(handle, enable != 0);
}
PaxStatus SetQsplitModeRev0Slot(PaxAdapterHandle handle, uint32_t enable) {
    return _PaxTenxtarkaRev0SetQsplitMode(handle, enable != 0);
}
// The slot's pool word takes the low half of the pool bit map.
PaxStatus GetReceiveAddressSlot(PaxAdapterHandle handle, uint32_t index, uint8_t* address,
                                uint32_t* pool, bool* valid) {
    uint64_t pools = 0;
    uint8_t isValid = 0;
    const PaxStatus status = _PaxTenxGetReceiveAddress(handle, index, address, &pools, &isValid);
    if (status == PAX_SUCCESS) {
        if (pool != nullptr) *pool = static_cast<uint32_t>(pools);
        if (valid != nullptr) *valid = isValid != 0;
    }
    return status;
}
PaxStatus UpdatePacketCountsSlot(PaxAdapterHandle handle, uint32_t transmit, uint32_t receive) {
    return _PaxTenxUpdatePacketCounts(handle, transmit == 1, receive == 1);
}

}  // namespace

void _PaxTenxSetFeatureFunctionPointers(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxDispatchSlots& s = adapter->Slots;
    const PaxMacType mac = adapter->MacType;
    s.SetEnabledFeatures = _PaxTenxSetEnabledFeatures;
    s.SetVlanFiltering = _PaxTenxSetVlanFiltering;
    s.IsVlanEnabled = IsVlanEnabledSlot;
    const bool firstRevisionTarka = mac == PAX_MAC_TENX_TARKA && adapter->RevisionId == 0;
    s.SetQsplitMode = firstRevisionTarka ? SetQsplitModeRev0Slot : SetQsplitModeSlot;
    s.GetQsplitPoolLayout = _PaxTenxGetQsplitPoolLayout;
    s.SetPromiscuousMode = _PaxTenxSetPromiscuousMode;
    s.SetStoreBadPacket = _PaxTenxSetStoreBadPacket;
    s.SetReceiveAddress = _PaxTenxSetReceiveAddress;
    s.GetReceiveAddress = GetReceiveAddressSlot;
    s.UpdatePacketCounts = UpdatePacketCountsSlot;
    s.GetHwStatFailures = _PaxTenxGetHwStatFailures;
    if (mac >= PAX_MAC_TENX_TARKE) {
        s.SetFcoeMode = SetFcoeModeSlot;
        s.EnableRxFcoeFiltering = EnableRxFcoeFilteringSlot;
        s.GetTagOffloadRegisters = GetTagOffloadRegistersSlot;
        s.SetDoubleVlan = SetDoubleVlanSlot;
        s.SetSiaOffloadRegisters = _PaxTenxSetSiaOffloadRegisters;
    }
}
