// The 10 GbE physical function's time-sync, receive-side scaling, wake-up, filter, mailbox,
// throttling and DCE services, and the default offload configurations of an open for transmit
// and receive. They program registers from the configuration records the core keeps in the
// adapter structure; the diagnostics switch them through the family's feature switch and the
// slots filled here.
#include "pax/adapters/module3/tenx_i_offload.h"

#include <cstdlib>
#include <cstring>

#include "chipcode/tenx/tenx_mbx.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_txrx.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// Time sync.
constexpr uint32_t kTxTimestampControl = 0x08C00;
constexpr uint32_t kTxTimestampLow = 0x08C04;
constexpr uint32_t kTxTimestampHigh = 0x08C08;
constexpr uint32_t kSystemTimeLow = 0x08C0C;
constexpr uint32_t kSystemTimeHigh = 0x08C10;
constexpr uint32_t kClockIncrement = 0x08C14;
constexpr uint32_t kTimeAdjustLow = 0x08C18;
constexpr uint32_t kTimeAdjustHigh = 0x08C1C;
constexpr uint32_t kAuxControl = 0x08C20;
constexpr uint32_t kAuxStopClock = 0x80000000;
constexpr uint32_t kRxTimestampControl = 0x05188;
constexpr uint32_t kRxTimestampLow = 0x051E8;
constexpr uint32_t kRxTimestampHigh = 0x051A4;
constexpr uint32_t kRxTimestampAttributes = 0x051A8;
constexpr uint32_t kRxMessageType = 0x05120;
constexpr uint32_t kEthertypeFilter0 = 0x05128;
constexpr uint32_t kTimestampEnable = 0x10;
constexpr uint32_t kTimestampValid = 0x1;
constexpr uint32_t kIncrementPeriodOne = 0x1000000;
constexpr uint32_t kIncrementMask = 0xFFFFFF;
constexpr uint32_t kPtpEthertypeFilter = 0xC00088F7;

// Receive-side scaling.
constexpr uint32_t kRedirectionLow = 0x05C00;
constexpr uint32_t kRedirectionHigh = 0x0EE00;
constexpr uint32_t kRssKey = 0x05C80;
constexpr uint32_t kMultipleReceiveControl = 0x05818;
constexpr uint32_t kRxChecksum = 0x05000;
constexpr uint32_t kRxChecksumPacketChecksum = 0x2000;
constexpr uint32_t kRssFields = 0x338000;

// Wake-up.
constexpr uint32_t kWakeUpFilterControl = 0x05808;
constexpr uint32_t kWakeUpStatus = 0x05810;

// Five-tuple, ethertype and BCN filters.
constexpr uint32_t kTupleSource = 0x0E000;
constexpr uint32_t kTupleDestination = 0x0E200;
constexpr uint32_t kTuplePorts = 0x0E400;
constexpr uint32_t kTupleControl = 0x0E600;
constexpr uint32_t kTupleQueue = 0x0E800;
constexpr uint32_t kTupleQueueKeep = 0xF01FFFFF;
constexpr uint32_t kEthertypeQueue = 0x0EC00;
constexpr uint32_t kBcnControl = 0x08B00;
constexpr uint32_t kBcnBits = 0x88860000;
constexpr uint32_t kBcnMode = 0x04A90;
constexpr uint32_t kBcnModeKeep = 0x7FFFFF00;
constexpr uint16_t kBcnEthertype = 0x8886;

// Mailbox, throttling and DCE.
constexpr uint32_t kVfNotifications = 0x00710;
constexpr uint32_t kMailboxPolls = 1000;
constexpr uint32_t kMailboxPollMs = 5;
constexpr uint32_t kVfCountDword = 91;  // byte 0x16C of the PCI Express configuration space
constexpr uint32_t kThrottleLow = 0x00820;
constexpr uint32_t kThrottleHigh = 0x122A0;
constexpr uint32_t kThrottleKeep = ~0xF007u;
constexpr uint32_t kDceTxControl = 0x02430;
constexpr uint32_t kDceTarkaTxControl = 0x03D00;
constexpr uint32_t kDceArbiterDisable = 0x40;
constexpr uint32_t kDceTarkaRxControl = 0x050A0;
constexpr uint32_t kDceRxArbiter = 0x08120;
constexpr uint32_t kDceTxMap = 0x03020;
constexpr uint32_t kDceRxMap = 0x0C800;
constexpr uint32_t kDceMap = 0xFAC688;  // traffic class c in the 3-bit field c
constexpr uint32_t kTrafficClasses = 8;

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
uint32_t Bswap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}
uint16_t Bswap16(uint16_t v) {
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}
uint64_t Compose(uint32_t high, uint32_t low) {
    return uint64_t{high} << 32 | low;
}

// Reads a latched time stamp: nothing latched answers "No timestamp found" without touching
// the stamp registers.
PaxStatus ReadLatched(PaxAdapterHandle handle, uint32_t control, uint32_t low, uint32_t high,
                      uint64_t* out) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if ((Read(handle, control) & kTimestampValid) == 0) {
        if (out != nullptr) *out = 0;
        return PAX_NO_TIMESTAMP;
    }
    const uint32_t lowValue = Read(handle, low);
    const uint32_t highValue = Read(handle, high);
    if (out != nullptr) *out = Compose(highValue, lowValue);
    return PAX_SUCCESS;
}

uint32_t RedirectionRegister(uint32_t i) {
    return i < 32 ? kRedirectionLow + 4 * i : kRedirectionHigh + 4 * i;
}

}  // namespace

// ---- Time sync and receive-side scaling ----------------------------------------------------

PaxStatus _PaxTenxSetTimeSyncDefaults(PaxAdapterHandle handle) {
    PaxTimeSyncConfiguration record{};
    record.Mode = 0;
    record.ClockPeriod = {1, 0};
    record.SdpEnable = 0;
    return PaxSetTimeSyncConfiguration(handle, &record);
}

PaxStatus _PaxTenxSetClockIncrement(PaxAdapterHandle handle, PaxScaledTime* period) {
    const PaxScaledTime nominalPeriod{PAX_TENX_NOMINAL_CLOCK_PERIOD,
                                      PAX_TENX_NOMINAL_CLOCK_EXPONENT};
    PaxScaledTime configured = *period;
    PaxScaledTime nominal = nominalPeriod;
    PaxAlignScaledTimes(&configured, &nominal);
    if (nominal.Value < configured.Value || configured.Value == 0) {
        // A period the clock cannot count in: the clock runs at its nominal period.
        *period = nominalPeriod;
        Write(handle, kClockIncrement, kIncrementPeriodOne | 1);
        return PAX_SUCCESS;
    }
    Write(handle, kClockIncrement,
          static_cast<uint32_t>(nominal.Value / configured.Value) | kIncrementPeriodOne);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetupTimeSync(PaxAdapterHandle handle, bool reset, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const PaxMacType mac = MacType(handle);
    if (mac == PAX_MAC_TENX_TARKA) return PAX_FEATURE_NOT_SUPPORTED;
    if (reset) _PaxTenxSetTimeSyncDefaults(handle);
    PaxTimeSyncConfiguration& config = Adapter(handle)->TimeSyncConfiguration;
    if (enable) {
        Write(handle, kTxTimestampControl, kTimestampEnable);
        Write(handle, kRxTimestampControl, kTimestampEnable);
        _PaxTenxSetClockIncrement(handle, &config.ClockPeriod);
        if (mac >= PAX_MAC_TENX_YORVA) Modify(handle, kAuxControl, kAuxStopClock, 0);
        Write(handle, kEthertypeFilter0, kPtpEthertypeFilter);
        Write(handle, kRxMessageType, config.Mode == 0 ? 0x100 : 0);
        // Reading the stamps releases whatever a previous run left latched.
        Read(handle, kRxTimestampHigh);
        Read(handle, kTxTimestampHigh);
        Read(handle, kTxTimestampControl);
        Read(handle, kRxTimestampControl);
        Read(handle, kRxTimestampControl);
    } else {
        Modify(handle, kTxTimestampControl, kTimestampEnable, 0);
        Modify(handle, kRxTimestampControl, kTimestampEnable, 0);
        Read(handle, kRxTimestampHigh);
        Read(handle, kTxTimestampHigh);
        if (mac >= PAX_MAC_TENX_YORVA) Modify(handle, kAuxControl, 0, kAuxStopClock);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxWriteSystemTime(PaxAdapterHandle handle, uint64_t time) {
    // The clock stands still while both halves change.
    const uint32_t aux = Read(handle, kAuxControl);
    Write(handle, kAuxControl, aux | kAuxStopClock);
    Write(handle, kSystemTimeLow, static_cast<uint32_t>(time));
    Write(handle, kSystemTimeHigh, static_cast<uint32_t>(time >> 32));
    Write(handle, kAuxControl, aux);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxAdjustClockFrequency(PaxAdapterHandle handle, uint64_t base, int64_t adjustment) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (base == 0) return PAX_INVALID_PARAMETER;
    const uint64_t increment = Read(handle, kClockIncrement) & kIncrementMask;
    const uint64_t magnitude =
        adjustment < 0 ? uint64_t{0} - static_cast<uint64_t>(adjustment) : uint64_t(adjustment);
    const uint64_t delta = magnitude * increment / base;
    int64_t result =
        adjustment > 0 ? int64_t(increment + delta) : int64_t(increment) - int64_t(delta);
    if (result < 1) result = 1;
    if (result > int64_t{kIncrementMask}) result = kIncrementMask;
    return Write(handle, kClockIncrement, static_cast<uint32_t>(result) | kIncrementPeriodOne);
}

PaxStatus _PaxTenxCheckRxTimestamp(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t rxControl = Read(handle, kRxTimestampControl);
    if ((rxControl & kTimestampValid) == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Valid Bit not set for Rx: %08X\n", rxControl);
        return PAX_REGISTER_TEST_FAILED;
    }
    const uint32_t txControl = Read(handle, kTxTimestampControl);
    if ((txControl & kTimestampValid) == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Valid Bit not set for Tx: %08X\n", txControl);
        return PAX_REGISTER_TEST_FAILED;
    }
    const uint32_t rxHigh = Read(handle, kRxTimestampHigh);
    const uint32_t rxLow = Read(handle, kRxTimestampLow);
    if (rxHigh == 0 && rxLow == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Timestamp is 0 for Rx: %08X'%08X\n", rxHigh,
                             rxLow);
        return PAX_REGISTER_TEST_FAILED;
    }
    const uint32_t txHigh = Read(handle, kTxTimestampHigh);
    const uint32_t txLow = Read(handle, kTxTimestampLow);
    if (txHigh == 0 && txLow == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Timestamp is 0 for Tx: %08X'%08X\n", txHigh,
                             txLow);
        return PAX_REGISTER_TEST_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxGetRssHwSpecs(PaxAdapterHandle handle, uint32_t* queues, uint32_t* entries) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (queues == nullptr || entries == nullptr) return PAX_INVALID_PARAMETER;
    if (MacType(handle) == PAX_MAC_TENX_TARKA) {
        *queues = 0;
        return PAX_SUCCESS;
    }
    *entries = 128;
    *queues = 16;
    const PaxQsplitConfiguration& qsplit = Adapter(handle)->QsplitConfiguration;
    if (qsplit.Enable && qsplit.Mode != 0) {
        if (qsplit.Mode != 2 && qsplit.Mode != 4) return PAX_INVALID_PARAMETER;
        *queues = qsplit.Mode;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxFillRssRedirectionTable(PaxAdapterHandle handle) {
    uint32_t queues = 0, entries = 0;
    _PaxTenxGetRssHwSpecs(handle, &queues, &entries);
    if (queues == 0) return PAX_SUCCESS;  // nothing to spread over
    const uint32_t registers = MacType(handle) >= PAX_MAC_TENX_YORVA ? 128 : 32;
    for (uint32_t i = 0; i < registers; ++i) {
        uint32_t value = 0;
        for (uint32_t b = 0; b < 4; ++b) value |= ((4 * i + b) % queues & 0xF) << (8 * b);
        Write(handle, RedirectionRegister(i), value);
    }
    return PAX_SUCCESS;
}

const uint8_t PAX_TENX_RSS_HASH_KEY[40] = {
    0x6D, 0x5A, 0x56, 0xDA, 0x25, 0x5B, 0x0E, 0xC2, 0x41, 0x67, 0x25, 0x3D, 0x43, 0xA3,
    0x8F, 0xB0, 0xD0, 0xCA, 0x2B, 0xCB, 0xAE, 0x7B, 0x30, 0xB4, 0x77, 0xCB, 0x2D, 0xA3,
    0x80, 0x30, 0xF2, 0x0C, 0x6A, 0x42, 0xB7, 0x3B, 0xBE, 0xAC, 0x01, 0xFA};

PaxStatus _PaxTenxSetupRss(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (!enable) {
        Write(handle, kMultipleReceiveControl, 0);
        Modify(handle, kRxChecksum, kRxChecksumPacketChecksum, 0);
        return PAX_SUCCESS;
    }
    _PaxTenxFillRssRedirectionTable(handle);
    PaxSleepMilliseconds(100);
    uint32_t mrqc = Read(handle, kMultipleReceiveControl);
    const uint32_t mode = mrqc & 0xFFFF;
    if (mode != 10 && mode != 11) mrqc |= 1;
    Write(handle, kMultipleReceiveControl, mrqc | kRssFields);
    for (uint32_t j = 0; j < 10; ++j) {
        const uint8_t* k = &PAX_TENX_RSS_HASH_KEY[4 * j];
        Write(handle, kRssKey + 4 * j,
              uint32_t{k[0]} | uint32_t{k[1]} << 8 | uint32_t{k[2]} << 16 | uint32_t{k[3]} << 24);
    }
    Modify(handle, kRxChecksum, 0, kRxChecksumPacketChecksum);
    return PAX_SUCCESS;
}

uint32_t _PaxTenxGetRssRedirectionEntry(PaxAdapterHandle handle, uint32_t entry) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    const uint32_t value = Read(handle, kRedirectionLow | (entry & 0x7C));
    return (value >> (8 * (entry & 3))) & 0xF;
}

// ---- Time stamps, system-time adjustment and wake-up registers -----------------------------

PaxStatus _PaxTenxReadSystemTime(PaxAdapterHandle handle, uint64_t* time) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (time == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t low = Read(handle, kSystemTimeLow);
    *time = Compose(Read(handle, kSystemTimeHigh), low);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxReadTxTimestamp(PaxAdapterHandle handle, uint64_t* timestamp) {
    if (timestamp == nullptr) return PAX_INVALID_PARAMETER;
    return ReadLatched(handle, kTxTimestampControl, kTxTimestampLow, kTxTimestampHigh, timestamp);
}
PaxStatus _PaxTenxClearTxTimestamp(PaxAdapterHandle handle) {
    return ReadLatched(handle, kTxTimestampControl, kTxTimestampLow, kTxTimestampHigh, nullptr);
}
PaxStatus _PaxTenxReadRxTimestamp(PaxAdapterHandle handle, uint64_t* timestamp) {
    if (timestamp == nullptr) return PAX_INVALID_PARAMETER;
    return ReadLatched(handle, kRxTimestampControl, kRxTimestampLow, kRxTimestampHigh, timestamp);
}
PaxStatus _PaxTenxClearRxTimestamp(PaxAdapterHandle handle) {
    return ReadLatched(handle, kRxTimestampControl, kRxTimestampLow, kRxTimestampHigh, nullptr);
}

PaxStatus _PaxTenxGetRxTimestampSequenceId(PaxAdapterHandle handle, uint16_t* id) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (id == nullptr) return PAX_INVALID_PARAMETER;
    *id = static_cast<uint16_t>(Read(handle, kRxTimestampAttributes) >> 16);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxAdjustSystemTime(PaxAdapterHandle handle, int64_t adjustment) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const bool negative = adjustment < 0;
    const uint64_t m =
        negative ? uint64_t{0} - static_cast<uint64_t>(adjustment) : uint64_t(adjustment);
    if (MacType(handle) < PAX_MAC_TENX_YORVA) {
        Write(handle, kTimeAdjustLow, static_cast<uint32_t>(m));
        Write(handle, kTimeAdjustHigh,
              (static_cast<uint32_t>(m >> 32) & 0x7FFFFFFF) | (negative ? 0x80000000u : 0));
        return PAX_SUCCESS;
    }
    if (m <= 0x7FFFFFF) {
        const uint32_t value =
            (static_cast<uint32_t>(m) & 0x3FFFFFFF) | (negative ? 0x80000000u : 0);
        if (value != 0) Write(handle, kTimeAdjustLow, value);
        return PAX_SUCCESS;
    }
    // Larger steps than the adjustment register takes: set the clock to its new time.
    uint64_t now = 0;
    PaxReadSystemTime(handle, &now);
    _PaxTenxWriteSystemTime(handle, now + static_cast<uint64_t>(adjustment));
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetWakeUpFilterControl(PaxAdapterHandle handle, uint32_t control) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    return Write(handle, kWakeUpFilterControl, control);
}
PaxStatus _PaxTenxClearWakeUpStatus(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    return Write(handle, kWakeUpStatus, 0xFFFFFFFF);
}
PaxStatus _PaxTenxGetWakeUpStatus(PaxAdapterHandle handle, uint32_t* status) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (status == nullptr) return PAX_INVALID_PARAMETER;
    return PaxReadMacRegister32(handle, kWakeUpStatus, status);
}

// ---- Five-tuple, ethertype and BCN filters -------------------------------------------------

uint32_t _PaxTenxGetFilterCount(PaxAdapterHandle handle, uint32_t kind) {
    if (!PAX_VALID_HANDLE(handle) || MacType(handle) == PAX_MAC_TENX_TARKA) return 0;
    switch (kind) {
        case PAX_TENX_FILTER_ETHERTYPE:
            return 8;
        case PAX_TENX_FILTER_TUPLE:
            return 128;
        case PAX_TENX_FILTER_STEERWELL:
            return 8191;
        default:
            return 0;
    }
}

void _PaxTenxClearTupleFilter(PaxAdapterHandle handle, uint32_t i) {
    Write(handle, kTupleQueue + 4 * i, Read(handle, kTupleQueue + 4 * i) & kTupleQueueKeep);
    Write(handle, kTupleControl + 4 * i, 0);
    Write(handle, kTupleSource + 4 * i, 0);
    Write(handle, kTupleDestination + 4 * i, 0);
    Write(handle, kTuplePorts + 4 * i, 0);
}

PaxStatus _PaxTenxSetupTupleFilters(PaxAdapterHandle handle, bool enable) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "In function _PaxTenxSetupTupleFilters\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t n = _PaxTenxGetFilterCount(handle, PAX_TENX_FILTER_TUPLE);
    const PaxTupleFilterConfiguration& config = Adapter(handle)->TupleFilterConfiguration;
    if (!enable) {
        for (uint32_t i = 0; i < n; ++i) _PaxTenxClearTupleFilter(handle, i);
        return PAX_SUCCESS;
    }
    const auto* table = static_cast<const PaxTupleFilterEntry*>(config.Table);
    if (table == nullptr) return PAX_INITIALIZATION_FAILED;
    if (config.FamilyBytes[0] == 1)
        for (uint32_t i = 0; i < n; ++i) _PaxTenxClearTupleFilter(handle, i);
    for (uint32_t i = 0; i < n; ++i) {
        const PaxTupleFilterEntry& e = table[i];
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&e);
        if (b[17] == 1) {
            _PaxTenxClearTupleFilter(handle, i);
            continue;
        }
        if (b[17] != 0 || e.SourceValue == 0) continue;
        Write(handle, kTupleSource + 4 * i, Bswap32(e.SourceValue));
        Write(handle, kTupleDestination + 4 * i, Bswap32(e.DestinationValue));
        Write(handle, kTuplePorts + 4 * i,
              uint32_t{Bswap16(e.SourcePort)} | uint32_t{Bswap16(e.DestinationPort)} << 16);
        const uint32_t control = (b[12] & 0x3u) | (b[15] & 0x7u) << 2 | (b[14] & 0x1Fu) << 25 |
                                 (b[16] == 1 ? 0xC0000000u : 0x40000000u);
        Write(handle, kTupleControl + 4 * i, control);
        Write(handle, kTupleQueue + 4 * i,
              (Read(handle, kTupleQueue + 4 * i) & kTupleQueueKeep) | (b[13] & 0x7Fu) << 21);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetTupleFilterDefaults(PaxAdapterHandle handle) {
    const uint32_t n = _PaxTenxGetFilterCount(handle, PAX_TENX_FILTER_TUPLE);
    if (n == 0) return PAX_SUCCESS;
    auto* table = static_cast<PaxTupleFilterEntry*>(std::calloc(n, sizeof(PaxTupleFilterEntry)));
    if (table == nullptr) return PAX_SUCCESS;
    PaxTupleFilterEntry& e = table[0];
    e.SourceValue = 20;
    e.DestinationValue = 21;
    e.SourcePort = 20;
    e.DestinationPort = 21;
    uint8_t* b = reinterpret_cast<uint8_t*>(&e);
    b[12] = 0;
    b[13] = 1;
    b[14] = 0;
    b[15] = 1;
    b[16] = 1;
    b[17] = 1;  // the default entry only clears its filter
    PaxTupleFilterConfiguration config{};
    config.Table = table;
    config.FamilyBytes[0] = 1;  // clear all filters before loading
    PaxSetTupleFilterConfiguration(handle, &config, 1);
    std::free(table);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetupBcnFilter(PaxAdapterHandle handle, uint8_t queue, uint8_t filter,
                                 uint16_t ethertype, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t filters = _PaxTenxGetFilterCount(handle, PAX_TENX_FILTER_ETHERTYPE);
    const uint32_t queues = PaxGetReceiveQueueCount(handle);
    if (MacType(handle) <= PAX_MAC_TENX_TARKA || filters == 0 || queues == 0)
        return PAX_NOT_IMPLEMENTED;
    const uint32_t f = filter % filters;
    const uint32_t reg = kEthertypeFilter0 + 4 * f;
    if (!enable) {
        Write(handle, kBcnControl, 0);
        Write(handle, kBcnMode, 0);
        Write(handle, reg, 0);
        // The filter's queue assignment goes too: left on, it would steer the frames of the
        // next filter put in this place (the time-sync frames' one) to the BCN test's queue.
        Write(handle, kEthertypeQueue + 4 * f, Read(handle, kEthertypeQueue + 4 * f) & 0x7F80FFFFu);
        return PAX_SUCCESS;
    }
    const uint32_t q = queue % queues;
    if (ethertype == kBcnEthertype) {
        Modify(handle, kBcnControl, 0, kBcnBits);
        Write(handle, kBcnMode, (Read(handle, kBcnMode) & kBcnModeKeep) | 0xFF);
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Queue %d and filter %d for BCN\n", q, f);
        Write(handle, reg, 0x90000000u | kBcnEthertype);
    } else {
        Write(handle, reg, 0x80000000u | kBcnEthertype);
    }
    Write(handle, kEthertypeQueue + 4 * f,
          (Read(handle, kEthertypeQueue + 4 * f) & 0xFF80FFFF) | 0x80000000u | q << 16);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetBcnMode(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (MacType(handle) == PAX_MAC_TENX_TARKA)
        return enable ? PAX_FEATURE_NOT_SUPPORTED : PAX_SUCCESS;
    const uint32_t mode = Read(handle, kBcnMode);
    if (enable) {
        Write(handle, kBcnMode, (mode & kBcnModeKeep) | 0xFF);
        Modify(handle, kBcnControl, 0, kBcnBits);
    } else {
        Write(handle, kBcnMode, mode & kBcnModeKeep);
    }
    return PAX_SUCCESS;
}

// ---- Mailbox, VF count, interrupt throttling and DCE mode ----------------------------------

PaxStatus _PaxTenxSendMailboxMessage(PaxAdapterHandle handle, const void* message) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (message == nullptr) return PAX_INVALID_PARAMETER;
    // Only the words the record says it holds are read; the chip code refuses a size beyond
    // the mailbox.
    const auto* record = static_cast<const PaxTenxMailboxMessage*>(message);
    const uint16_t size = record->Size;
    uint32_t words[16] = {};
    std::memcpy(words, record->Words, 4u * (size < 16 ? size : 16));
    const int32_t result = tenx_write_mbx(_PaxTenxHw(handle), words, size, record->VfNumber);
    return result != 0 ? PAX_TIMEOUT_ERROR : PAX_SUCCESS;
}

PaxStatus _PaxTenxReceiveMailboxMessage(PaxAdapterHandle handle, void* message) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (message == nullptr) return PAX_INVALID_PARAMETER;
    auto* record = static_cast<PaxTenxMailboxMessage*>(message);
    const uint32_t bit = 1u << (record->VfNumber & 31);
    for (uint32_t poll = 0; poll < kMailboxPolls; ++poll) {
        if (Read(handle, kVfNotifications) & bit) {
            const int32_t result =
                tenx_read_mbx(_PaxTenxHw(handle), record->Words, record->Size, record->VfNumber);
            // The request is answered: clear it, so the next receive waits for a new message
            // instead of taking this one again.
            if (result == 0) Write(handle, kVfNotifications, bit);
            return result == 0 ? PAX_SUCCESS : PAX_TIMEOUT_ERROR;
        }
        PaxSleepMilliseconds(kMailboxPollMs);
    }
    return PAX_TIMEOUT_ERROR;
}

uint32_t _PaxTenxGetNumOfSupportedVfs(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle) || MacType(handle) == PAX_MAC_TENX_TARKA) return 0;
    uint32_t value = 0;
    if (_PaxReadPciExConfigDword(Adapter(handle)->Location, kVfCountDword, &value) != PAX_SUCCESS)
        return 0;
    return value >> 16;
}

PaxStatus _PaxTenxSetInterruptThrottling(PaxAdapterHandle handle, uint32_t vector,
                                         uint32_t interval) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t reg = vector <= 23 ? kThrottleLow + 4 * vector : kThrottleHigh + 4 * vector;
    Write(handle, reg, (interval << 3) & kThrottleKeep);
    return PAX_SUCCESS;
}

namespace {

// Descriptor types and the queues of the eight traffic classes, through the core.
PaxStatus SelectTrafficClassQueues(PaxAdapterHandle handle, bool tarka) {
    PaxSetTxDescriptorType(handle, 0);
    PaxSetRxDescriptorType(handle, 1);
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t c = 0; c < kTrafficClasses; ++c) {
        uint32_t tx = 0, rx = 0;
        if (tarka) {
            tx = 4 * c;
            rx = 8 * c;
        } else {
            tx = c < 2 ? 32 * c : c < 4 ? 64 + 16 * (c - 2) : 64 + 8 * c;
            rx = 16 * c;
        }
        PaxSetCurrentTxQueue(handle, tx);
        status = PaxSetCurrentRxQueue(handle, rx);
    }
    return status;
}

void LeaveTrafficClasses(PaxAdapterHandle handle) {
    PaxFreeReceiveResources(handle);
    PaxSetCurrentTxQueue(handle, 0);
    PaxSetCurrentRxQueue(handle, 0);
}

}  // namespace

PaxStatus _PaxTenxSetDceMode(PaxAdapterHandle handle, bool enable, uint32_t* trafficClasses) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (trafficClasses != nullptr) *trafficClasses = kTrafficClasses;
    if (enable) {
        _PaxTenxSetTxFifoMode(handle, 1);
        _PaxTenxSetRxFifoMode(handle, 1);
        Modify(handle, kDceTxControl, kDceArbiterDisable, 0);
        Modify(handle, kMultipleReceiveControl, 0, 0x2);
        Modify(handle, kDceRxArbiter, 0, 0xD);
        const PaxStatus status = SelectTrafficClassQueues(handle, false);
        Write(handle, kDceTxMap, kDceMap);
        Write(handle, kDceRxMap, kDceMap);
        return status;
    }
    _PaxTenxSetTxFifoMode(handle, 0);
    _PaxTenxSetRxFifoMode(handle, 0);
    Modify(handle, kDceTxControl, 0, kDceArbiterDisable);
    Write(handle, kDceTxMap, 0);
    Write(handle, kDceRxMap, 0);
    LeaveTrafficClasses(handle);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxtarkaSetDceMode(PaxAdapterHandle handle, bool enable, uint32_t* trafficClasses) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (trafficClasses != nullptr) *trafficClasses = kTrafficClasses;
    if (enable) {
        _PaxTenxSetTxFifoMode(handle, 1);
        _PaxTenxSetRxFifoMode(handle, 1);
        Modify(handle, kDceTarkaTxControl, kDceArbiterDisable, 0);
        Modify(handle, kDceTarkaRxControl, 0, 0x80000000);
        return SelectTrafficClassQueues(handle, true);
    }
    _PaxTenxSetTxFifoMode(handle, 0);
    _PaxTenxSetRxFifoMode(handle, 0);
    Modify(handle, kDceTarkaTxControl, 0, kDceArbiterDisable);
    Modify(handle, kDceTarkaRxControl, 0x80000000, 0);
    LeaveTrafficClasses(handle);
    return PAX_SUCCESS;
}

// ---- Default offload configurations at open ------------------------------------------------

void _PaxTenxSetupDefaultOffloads(PaxAdapterHandle handle) {
    if (PaxIsFeatureSupported(handle, 0x2000)) _PaxSetDefaultAdapterConfigWord(handle);
    if (PaxIsFeatureSupported(handle, 0x4000)) _PaxTenxSetLansealDefaults(handle);
    if (PaxIsFeatureSupported(handle, 0x8000)) _PaxSetupDefaultIpSecSaTable(handle);
    if (PaxIsFeatureSupported(handle, 0x4000000)) _PaxTenxSetTupleFilterDefaults(handle);
    if (PaxIsFeatureSupported(handle, 0x10000)) _PaxTenxSetTimeSyncDefaults(handle);
}

// ---- Slots ----------------------------------------------------------------------------------

namespace {

PaxStatus SetupRssSlot(PaxAdapterHandle handle, uint8_t mode) {
    return _PaxTenxSetupRss(handle, mode != 0);
}
// The core passes the queue, the filter, the ethertype and the enable switch, in that order.
PaxStatus SetupBcnFilterSlot(PaxAdapterHandle handle, uint32_t queue, uint32_t filter,
                             uint32_t ethertype, uint32_t enable) {
    return _PaxTenxSetupBcnFilter(handle, static_cast<uint8_t>(queue), static_cast<uint8_t>(filter),
                                  static_cast<uint16_t>(ethertype), enable != 0);
}
PaxStatus SetDceModeSlot(PaxAdapterHandle handle, bool enable, uint32_t* classes) {
    return _PaxTenxSetDceMode(handle, enable, classes);
}
PaxStatus SetDceModeTarkaSlot(PaxAdapterHandle handle, bool enable, uint32_t* classes) {
    return _PaxTenxtarkaSetDceMode(handle, enable, classes);
}

}  // namespace

void _PaxTenxSetOffloadFunctionPointers(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxDispatchSlots& s = adapter->Slots;
    const PaxMacType mac = adapter->MacType;

    s.GetFilterCount = _PaxTenxGetFilterCount;
    s.SetupBcnFilter = SetupBcnFilterSlot;
    s.GetRssHwSpecs = _PaxTenxGetRssHwSpecs;
    s.SetupRss = SetupRssSlot;
    s.GetRssRedirectionEntry = _PaxTenxGetRssRedirectionEntry;
    // The VF count on tarka too: an empty slot would answer the status "Not Implemented" as a
    // count of virtual functions, where the operation itself answers 0 for tarka.
    s.GetNumOfSupportedVfs = _PaxTenxGetNumOfSupportedVfs;
    s.SetInterruptThrottling = _PaxTenxSetInterruptThrottling;
    s.SetDceMode = mac == PAX_MAC_TENX_TARKA ? SetDceModeTarkaSlot : SetDceModeSlot;
    if (mac >= PAX_MAC_TENX_TARKE) {
        // Mailbox, IP security and time sync from tarke on: tarka has none of them.
        s.SendMailboxMessage = _PaxTenxSendMailboxMessage;
        s.ReceiveMailboxMessage = _PaxTenxReceiveMailboxMessage;
        s.GetIpSecSaTableSize = _PaxTenxGetIpSecSaTableSize;
        s.GetIpSecUsedSaCount = _PaxTenxGetIpSecUsedSaCount;
        s.AdjustClockFrequency = _PaxTenxAdjustClockFrequency;
        s.CheckRxTimestamp = _PaxTenxCheckRxTimestamp;
        s.ReadSystemTime = _PaxTenxReadSystemTime;
        s.ReadTxTimestamp = _PaxTenxReadTxTimestamp;
        s.ReadRxTimestamp = _PaxTenxReadRxTimestamp;
        s.ClearTxTimestamp = _PaxTenxClearTxTimestamp;
        s.ClearRxTimestamp = _PaxTenxClearRxTimestamp;
        s.GetRxTimestampSequenceId = _PaxTenxGetRxTimestampSequenceId;
        s.AdjustSystemTime = _PaxTenxAdjustSystemTime;
        s.SetWakeUpFilterControl = _PaxTenxSetWakeUpFilterControl;
        s.ClearWakeUpStatus = _PaxTenxClearWakeUpStatus;
        s.GetWakeUpStatus = _PaxTenxGetWakeUpStatus;
    }
}
