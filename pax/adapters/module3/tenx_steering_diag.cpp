// The 10 GbE hooks of the receive steering tests.
#include "pax/adapters/module3/tenx_steering_diag.h"

#include <cstring>

#include "pax/src/paxadapter.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxslots.h"

namespace {

// The field mask of each kind of filter: which of the source address, destination address,
// source port, destination port and protocol (bits 0-4) it ignores.
constexpr uint8_t kKindMask[8] = {0, 16, 15, 13, 14, 12, 4, 0};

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
