// The 40 GbE family's virtual-function tests. They work through the core's private
// virtual-adapter operations: a virtual adapter is a small handle for one VF of the open PF. A
// handle left behind keeps the VF's admin queue, its VSI and its block of PF queues, so every
// path that created one releases it, the failing ones included.
#include "pax/adapters/module5/fty_iov_diag.h"

#include <cstring>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "dgn/src/dgntxrx.h"
#include "pax/adapters/module5/fty_port.h"
#include "pax/adapters/module5/fty_vf.h"
#include "pax/src/pax.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxprivate.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kVirtualAdapterFlags = 0xFF000000;
constexpr uint8_t kMessage[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89};
constexpr uint16_t kMessageLength = sizeof kMessage;

PaxStatus Failed(const char* line) {
    PaxPrintDebugMessage(kLine, "%s", line);
    return _DgnMakeStatus(DGN_IOV_TEST_FAILED);
}

bool IsTheMessage(const uint8_t* buffer, uint16_t length) {
    return length == kMessageLength && std::memcmp(buffer, kMessage, kMessageLength) == 0;
}

// The exchange with a created virtual adapter of VF 0: up to the PF, then down to the VF.
PaxStatus Exchange(PaxAdapterHandle pf, PaxVirtualAdapter* vf) {
    // The admin queue hands a command's buffer back in place, so it is sent from a copy.
    uint8_t message[kMessageLength];
    std::memcpy(message, kMessage, kMessageLength);
    if (PaxPrivVfSendMessageToPf(vf, message, kMessageLength) != PAX_SUCCESS)
        return Failed("_DgnFtyTestIovMailbox: failed to send message from VF to PF");
    uint8_t buffer[64] = {};
    uint16_t length = sizeof buffer;
    if (PaxPrivPfReceiveMessageFromVf(pf, buffer, &length) != PAX_SUCCESS)
        return Failed("_DgnFtyTestIovMailbox: PF failed to receive message from VF");
    if (!IsTheMessage(buffer, length))
        return Failed("_DgnFtyTestIovMailbox: Incorrect message received from VF");
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(message, kMessage, kMessageLength);
    if (PaxPrivPfSendMessageToVf(pf, 0, message, kMessageLength) != PAX_SUCCESS)
        return Failed("_DgnFtyTestIovMailbox: failed to send message from PF to VF");
    length = sizeof buffer;
    if (PaxPrivVfReceiveMessageFromPf(vf, buffer, &length) != PAX_SUCCESS)
        return Failed("_DgnFtyTestIovMailbox: VF failed to receive message from PF");
    if (!IsTheMessage(buffer, length))
        return Failed("_DgnFtyTestIovMailbox: Incorrect message received from PF");
    return PAX_SUCCESS;
}

// ---- VF to VF ----------------------------------------------------------------------------

constexpr uint32_t kVfToVfFrames = 8;
constexpr uint32_t kSendingVf = 1, kReceivingVf = 2;
constexpr uint8_t kVfToVfPattern[] = {1, 1, 2, 3, 5, 8, 13, 21};
constexpr uint32_t kComparedBytes = 8;
constexpr uint32_t kVfToVfFrameSize = 64;

PaxStatus VfToVfFailed(const char* line) {
    PaxPrintDebugMessage(kLine, "%s", line);
    return _DgnMakeStatus(DGN_IOV_TEST_FAILED);
}

// The address the port's switch hands VF 2's frames by: the filter its VSI was given when its
// queues were set up (the VF handle's address; nothing here stores one, so it is all zero).
const uint8_t* FilterAddressOf(PaxVirtualAdapter* vf) {
    return reinterpret_cast<const PaxFtyVfHandle*>(vf)->MacAddress;
}

// Eight transmit and eight receive buffers of 0x4000 bytes, freed on every path.
static_assert(DGN_PACKET_BUFFER_SIZE == 0x4000);
struct VfToVfFrames {
    DgnBuffer tx[kVfToVfFrames];
    DgnBuffer rx[kVfToVfFrames];
    uint16_t length[kVfToVfFrames] = {};
    bool Allocated() const {
        for (uint32_t i = 0; i < kVfToVfFrames; ++i)
            if (!tx[i] || !rx[i]) return false;
        return true;
    }
};

// The eight frames from VF 1's transmit queue, and what VF 2's receive queue got of them.
PaxStatus VfToVfTraffic(DGN_ADAPTER_NODE* node, PaxVirtualAdapter* sender,
                        PaxVirtualAdapter* receiver) {
    const PaxAdapterHandle h = node->AdapterHandle;
    DGN_TXRX_PARAMETERS params{};
    params.AcceptBroadcastPackets = 0;
    params.GenerateRandomPacketData = 0;
    params.ContinueOnMissingPacket = 1;
    params.VlanFilteringEnabled = 0;
    params.VerifyReceiveData = 1;
    PaxStatus status = PaxPrivVfGetCurrentTxQueue(sender, &params.TxQueueNumber);
    if (status == PAX_SUCCESS) status = PaxPrivVfGetCurrentRxQueue(receiver, &params.RxQueueNumber);
    if (status != PAX_SUCCESS) return status;
    VfToVfFrames frames;
    if (!frames.Allocated()) return PAX_NOT_ENOUGH_SPACE;
    // Frames of a fixed size that carry the pattern, every one of them built: a frame left
    // unbuilt would go out empty and prove nothing.
    params.PacketFormat = DGN_FORMAT_8023_LENGTH << 16 | DGN_PATTERN_BUFFER;
    params.PacketSize = kVfToVfFrameSize;
    const uint8_t* destination = FilterAddressOf(receiver);
    for (uint32_t i = 0; i < kVfToVfFrames; ++i) {
        frames.length[i] = _DgnBuildTestPacket(node, &params, destination, sizeof kVfToVfPattern,
                                               kVfToVfPattern, frames.tx[i].get());
        std::memcpy(frames.tx[i].get(), destination, 6);
    }
    uint32_t txQueue = 0, rxQueue = 0;
    status = PaxPrivVfGetCurrentTxQueue(sender, &txQueue);
    if (status == PAX_SUCCESS) status = PaxPrivVfGetCurrentRxQueue(receiver, &rxQueue);
    if (status != PAX_SUCCESS) return status;
    if (txQueue == rxQueue)
        return VfToVfFailed(
            "_DgnFtyTestVfToVfCommunication: Transmit and receive queues belong to the same "
            "QP!\n");
    // The VFs' own set-up only enables their PF queues; the PF gives them their rings.
    status = PaxSetCurrentTxQueue(h, txQueue);
    if (status == PAX_SUCCESS) status = PaxSetCurrentRxQueue(h, rxQueue);
    if (status != PAX_SUCCESS) return status;
    for (uint32_t i = 0; i < kVfToVfFrames; ++i) {
        status = PaxTransmitDataOnQueue(h, txQueue, frames.tx[i].get(), frames.length[i], nullptr);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kLine,
                                 "_DgnFtyTestVfToVfCommunication: Failed to send packet #%u using "
                                 "TQ:%u",
                                 i, txQueue);
            return status;
        }
    }
    const uint32_t ready = _DgnWaitForReceivedPacket(node, rxQueue, DGN_RECEIVE_WAIT_MS);
    if (ready == 0) {
        PaxPrintDebugMessage(kLine, "_DgnFtyTestVfToVfCommunication: No packet received \n");
        return _DgnMakeStatus(DGN_EXPECTED_PACKET_NOT_RECEIVED);
    }
    if (ready != kVfToVfFrames)
        status =
            VfToVfFailed("_DgnFtyTestVfToVfCommunication: Incorrect number of packets received\n");
    const uint32_t arrived = ready < kVfToVfFrames ? ready : kVfToVfFrames;
    for (uint32_t i = 0; i < arrived; ++i) {
        uint32_t length = DGN_PACKET_BUFFER_SIZE, word = 0;
        const PaxStatus received =
            PaxReceiveDataOnQueue(h, rxQueue, frames.rx[i].get(), &length, &word);
        if (received != PAX_SUCCESS || length != frames.length[i])
            return VfToVfFailed(
                "_DgnFtyTestVfToVfCommunication: Incorrect received packet length\n");
    }
    for (uint32_t i = 0; i < arrived; ++i) {
        if (std::memcmp(frames.rx[i].get(), frames.tx[i].get(), kComparedBytes) != 0)
            return VfToVfFailed("_DgnFtyTestVfToVfCommunication: Incorrect packet data received\n");
    }
    return status;
}

PaxStatus ReleaseVf(PaxVirtualAdapter* vf, const char* line) {
    if (vf == nullptr || PaxPrivReleaseVirtualAdapter(vf) == PAX_SUCCESS) return PAX_SUCCESS;
    return VfToVfFailed(line);
}

}  // namespace

PaxStatus _DgnFtyTestIov(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    return _DgnFtyTestIovMailbox(node, cancel);
}

PaxStatus _DgnFtyTestIovMailbox(DGN_ADAPTER_NODE* node, uint32_t* /*cancel*/) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle pf = node->AdapterHandle;
    PaxVirtualAdapter* vf = nullptr;
    PaxStatus status = PAX_SUCCESS;
    if (PaxPrivCreateVirtualAdapter(pf, 0, &vf, kVirtualAdapterFlags) != PAX_SUCCESS)
        status = Failed("_DgnFtyTestIovMailbox: failed to initialize virtual adapter");
    else
        status = Exchange(pf, vf);
    // A failed creation still leaves its handle with the caller; it is released the same way.
    if (vf != nullptr && PaxPrivReleaseVirtualAdapter(vf) != PAX_SUCCESS && status == PAX_SUCCESS)
        status = Failed("_DgnFtyTestIovMailbox: failed to release virtual adapter");
    return status;
}

PaxStatus _DgnFtyTestVfToVfCommunication(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle pf = node->AdapterHandle;
    PaxLinkSettings link{};
    link.Size = sizeof link;
    _PaxFtyGetLinkSettings(pf, &link);
    // The port goes back to the loopback it was in, whatever the test found.
    uint32_t loopback = PAX_FTY_LPBK_NONE;
    _PaxFtyGetLoopbackMode(pf, &loopback);
    PaxStartAdapter(pf);
    _PaxFtySetLoopbackMode(pf, PAX_FTY_LPBK_MAC);
    const uint32_t txQueue = PaxGetCurrentTransmitQueue(pf);
    const uint32_t rxQueue = PaxGetCurrentReceiveQueue(pf);
    PaxVirtualAdapter* sender = nullptr;
    PaxVirtualAdapter* receiver = nullptr;
    PaxStatus status = PAX_SUCCESS;
    if (PaxPrivCreateVirtualAdapter(pf, kSendingVf, &sender, kVirtualAdapterFlags) != PAX_SUCCESS)
        status =
            VfToVfFailed("_DgnFtyTestVfToVfCommunication: failed to initialize virtual adapter #1");
    else if (PaxPrivCreateVirtualAdapter(pf, kReceivingVf, &receiver, kVirtualAdapterFlags) !=
             PAX_SUCCESS)
        status =
            VfToVfFailed("_DgnFtyTestVfToVfCommunication: failed to initialize virtual adapter #2");
    else
        status = VfToVfTraffic(node, sender, receiver);
    // Both go on every path: a VF left behind keeps its VSI, its filter and its queues.
    const PaxStatus first =
        ReleaseVf(sender, "_DgnFtyTestVfToVfCommunication: failed to release virtual adapter");
    const PaxStatus second = ReleaseVf(
        receiver, "_DgnGenericTestVfToVfCommunication: failed to release virtual adapter");
    if (first != PAX_SUCCESS) status = first;
    if (second != PAX_SUCCESS) status = second;
    PaxSetCurrentTxQueue(pf, txQueue);
    PaxSetCurrentRxQueue(pf, rxQueue);
    _PaxFtySetLoopbackMode(pf, loopback);
    // Stopping frees the rings the VFs' queues were given.
    PaxStopAdapter(pf);
    return status;
}
