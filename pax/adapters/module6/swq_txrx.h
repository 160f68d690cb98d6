// What the switch host's queue and packet files share: the adapter's records and the slots of
// their rings. Internal to swq_txrx and swq_txrx_packets.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pax/adapters/module6/swq_i.h"
#include "pax/src/paxadapter.h"

namespace swqtxrx {

inline PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

inline PaxSwqPrivateBlock* Block(PaxAdapterHandle handle) {
    return _PaxSwqPrivateOf(handle);
}

inline uint8_t* TxSlot(const PaxSwqTxQueue& q, uint32_t index) {
    return static_cast<uint8_t*>(q.Ring) + uint64_t{index} * PAX_SWQ_TX_DESCRIPTOR_SIZE;
}

inline uint8_t* RxSlot(const PaxSwqRxQueue& q, uint32_t index) {
    return static_cast<uint8_t*>(q.Ring) + uint64_t{index} * PAX_SWQ_RX_DESCRIPTOR_SIZE;
}

// The family's buffer and frame size: the adapter's largest DMA buffer, at most 15360.
inline uint32_t BufferSize(PaxAdapterHandle handle) {
    const uint32_t largest = Adapter(handle)->MaximumDmaBufferSize;
    return std::min(largest == 0 ? PAX_SWQ_MAX_BUFFER : largest, PAX_SWQ_MAX_BUFFER);
}

}  // namespace swqtxrx
