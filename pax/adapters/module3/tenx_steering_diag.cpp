// The 10 GbE hooks of the receive steering tests.
#include "pax/adapters/module3/tenx_steering_diag.h"

#include <cstring>

#include "dgn/src/dgntxrx.h"
#include "pax/adapters/module3/tenx_i_features.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

// The field mask of each kind of filter: which of the source address, destination address,
// source port, destination port and protocol (bits 0-4) it ignores.
constexpr uint8_t kKindMask[8] = {0, 16, 15, 13, 14, 12, 4, 0};

constexpr uint32_t kSteerwellFeature = 0x2000000;  // enabled feature: the Steerwell filters
constexpr uint8_t kTunnelledFlow = 13;             // flow code of tunnelled frames
constexpr uint32_t kCloudMode = 0x400000;          // the filters match the inner headers

}  // namespace

PaxStatus _DgnTenxFiveTupleSetup(DGN_ADAPTER_NODE* node, void* configuration) {
    auto* config = static_cast<PaxTupleFilterConfiguration*>(configuration);
    if (node == nullptr || config == nullptr || config->Table == nullptr)
        return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t filters = PaxGetFilterCount(h, PAX_FILTER_KIND_TUPLE);
    const uint32_t queues = PaxGetReceiveQueueCount(h);
    config->AllowedProtocols = 7;
    bool tabled[256] = {};
    auto* entries = static_cast<PaxTupleFilterEntry*>(config->Table);
    for (uint32_t i = 0; i < filters; ++i) {
        PaxTupleFilterEntry& e = entries[i];
        auto* b = reinterpret_cast<uint8_t*>(&e);
        std::memset(&e, 0, sizeof e);
        const uint8_t kind = static_cast<uint8_t>(i % 7 + 1);
        e.SourceValue = i + 1;
        e.DestinationValue = i + 257;
        e.SourcePort = static_cast<uint16_t>(i + 257);
        e.DestinationPort = static_cast<uint16_t>(i + 1);
        b[12] = kind == 2 ? (i % 2 == 0 ? 1 : 2) : kind == 1 ? 0 : static_cast<uint8_t>(i % 3);
        b[14] = kKindMask[kind];
        b[15] = kind;
        if (queues != 0) {
            b[13] = static_cast<uint8_t>(i % queues);
            b[16] = 1;
        }
        // The filters that ignore both addresses and ports reach the queue of their index.
        if (kind == 2 && !tabled[b[12]]) {
            tabled[b[12]] = true;
            config->QueueTable[b[12]] = b[13];
        }
    }
    config->FamilyBytes[0] = 1;
    return PaxSetTupleFilterConfiguration(h, config, 1);
}

PaxStatus _DgnTenxAddCloudFilters(DGN_ADAPTER_NODE* node, void* value, void* parameters) {
    if (node == nullptr || value == nullptr || parameters == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t filters = PaxGetFilterCount(h, PAX_FILTER_KIND_STEERWELL);
    static_cast<DGN_TXRX_PARAMETERS*>(parameters)->EnableOffloads = kSteerwellFeature;
    PaxSteerwellConfiguration config{};
    auto* table = static_cast<PaxSteerwellFilterEntry*>(
        PaxAllocateMemory(filters * sizeof(PaxSteerwellFilterEntry) + 1, __FILE__, __LINE__));
    if (table == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE,
                             "Failed to allocate memory for Steerwell filters.\n");
        return PAX_NOT_ENOUGH_SPACE;
    }
    std::memset(table, 0, filters * sizeof(PaxSteerwellFilterEntry));
    // The first filter takes the tunnelled frames to the caller's queue; the others are
    // removed from the steering table. Its inner-MAC byte stays a wildcard: a value there
    // becomes the first byte of an inner address the filter must match in full (01:00:00:00:
    // 00:00), which no tunnelled test frame carries, so none would reach the caller's queue.
    if (filters != 0) {
        PaxSteerwellFilterEntry& first = table[0];
        first.Reserved2 = kTunnelledFlow;
        first.Queue = *static_cast<const uint8_t*>(value);
        first.Reserved3[PAX_TENX_STEERWELL_POOL] = 0;
        first.Reserved3[PAX_TENX_STEERWELL_ACTION] = 0;
        std::memcpy(&first.Reserved3[PAX_TENX_STEERWELL_MODE], &kCloudMode, sizeof kCloudMode);
    }
    for (uint32_t n = 1; n < filters; ++n) table[n].Reserved3[PAX_TENX_STEERWELL_ACTION] = 1;
    config.Table = table;
    config.FamilyBytes[PAX_TENX_STEERWELL_PERFECT] = 1;
    config.SecondFrameQueue = 0;
    config.SecondFrames = 1;
    const PaxStatus stored = PaxSetSteerwellConfiguration(h, &config, 1);
    PaxFreeAllocatedMemory(table, __FILE__, __LINE__);
    return stored == PAX_SUCCESS ? PAX_SUCCESS : 1;
}
