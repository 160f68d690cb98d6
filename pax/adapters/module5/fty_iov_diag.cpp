// The 40 GbE family's virtual-function tests. They work through the core's private
// virtual-adapter operations: a virtual adapter is a small handle for one VF of the open PF. A
// handle left behind keeps the VF's admin queue and its block of PF queues, so every path that
// created one releases it, the failing ones included.
#include "pax/adapters/module5/fty_iov_diag.h"

#include <cstring>

#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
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
