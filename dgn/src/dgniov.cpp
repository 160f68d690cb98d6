// The generic virtual-function test. Enabled VFs stay functions of the machine (and keep the
// port's pools switched) until they are disabled, so whatever happens after the enable the test
// disables them again before it returns.
#include "dgn/src/dgniov.h"

#include <cstring>

#include "dgn/src/dgngeneric.h"
#include "dgn/src/dgnlist.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgntestservices.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kVfsTested = 2;
constexpr uint32_t kFrameBytes = 1008;
constexpr uint32_t kTransmitTimeoutMs = 500;
constexpr uint32_t kReceivePolls = 500;
constexpr uint32_t kTwoVfFormat = 2;

const char* Text(PaxStatus status) {
    const char* text = PaxGetStatusCodeText(status);
    return text != nullptr ? text : "";
}

// Steps 4 to 6 with the VFs enabled: the list, each VF's own traffic, the mailbox and the
// VF-to-VF frame.
PaxStatus TestEnabledVfs(DGN_ADAPTER_NODE* node, uint32_t* cancel,
                         DGN_ADAPTER_LIST_ELEMENT** list) {
    *list = DgnInitializeVfAdapters(node, kVfsTested);
    if (*list == nullptr) {
        PaxPrintDebugMessage(kLine, " _DgnGenericTestIov: VF adapter list not found.\n");
        return _DgnMakeStatus(DGN_ADAPTER_LIST_NOT_GENERATED);
    }
    PaxStatus status = PAX_SUCCESS;
    DGN_ADAPTER_NODE* vfs[kVfsTested] = {};
    for (uint32_t v = 0; v < kVfsTested; ++v) {
        vfs[v] = DgnGetNthAdapter(*list, static_cast<int32_t>(v));
        if (vfs[v] == nullptr) {
            PaxPrintDebugMessage(kLine, " _DgnGenericTestIov: VF[%X] not found.\n", v);
            status = _DgnMakeStatus(DGN_NOT_SUPPORTED);
            continue;
        }
        status = DgnTestIovTransmitAndReceive(vfs[v], cancel);
        if (status != PAX_SUCCESS) break;
    }
    if (status == PAX_SUCCESS) status = _DgnRunIovMailboxTest(node, vfs[0], cancel);
    if (status == PAX_SUCCESS) status = _DgnTestIovTwoVfTxRx(vfs[0], vfs[1], cancel, 0);
    return status;
}

}  // namespace

PaxStatus _DgnJudgeMailboxWord(uint32_t word) {
    if (word == DGN_IOV_MAILBOX_WORD) {
        PaxPrintDebugMessage(kLine, " Mail sent successfully\n");
        return PAX_SUCCESS;
    }
    PaxPrintDebugMessage(kLine,
                         " Message was not correct. Received nothing or 0x%08x instead of "
                         "0xDEADBEEF\n",
                         word);
    return _DgnMakeStatus(DGN_EXPECTED_PACKET_NOT_RECEIVED);
}

PaxStatus _DgnRunIovMailboxTest(DGN_ADAPTER_NODE* pf, DGN_ADAPTER_NODE* vf, uint32_t* cancel) {
    if (pf == nullptr || vf == nullptr || cancel == nullptr) return 1;
    if (pf->TestFunctions.DgnFuncIovMailbox == nullptr) return PAX_NOT_IMPLEMENTED;
    return pf->TestFunctions.DgnFuncIovMailbox(pf, vf, cancel);
}

PaxStatus _DgnGenericTestIov(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Entering _DgnGenericTestIov and enabling virtual functions\n");
    PaxStatus status = PAX_SUCCESS;
    uint32_t supported = PaxGetNumOfSupportedVfs(h);
    if (supported > kVfsTested) supported = kVfsTested;
    if (supported < kVfsTested) {
        PaxPrintDebugMessage(kLine, " _DgnGenericTestIov: Error no supported VF's.\n");
        status = _DgnMakeStatus(DGN_NOT_SUPPORTED);
    } else {
        PaxPrintDebugMessage(kLine, " _DgnGenericTestIov: Enabling %d VFs for testing.\n",
                             supported);
        PaxResetAdapter(h);
        status = _DgnResetLinkForTest(node, nullptr);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(
                kLine, " _DgnGenericTestIov: Could not setup loopback mode code 0x%08x - %s\n",
                status, Text(status));
        } else if (!DgnWaitForLink(node, cancel, 0)) {
            status = PAX_ADAPTER_NO_LINK;
            PaxPrintDebugMessage(
                kLine, " _DgnGenericTestIov: Could establish link error code 0x%08x - %s\n", status,
                Text(status));
        } else {
            status = PaxEnableVirtualDevices(h, supported, 1);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(
                    kLine, " _DgnGenericTestIov: Could not enable VFs error code 0x%08x - %s\n",
                    status, Text(status));
            } else {
                DGN_ADAPTER_LIST_ELEMENT* list = nullptr;
                status = TestEnabledVfs(node, cancel, &list);
                for (uint32_t v = 0; list != nullptr && v < kVfsTested; ++v) {
                    DGN_ADAPTER_NODE* vf = DgnGetNthAdapter(list, static_cast<int32_t>(v));
                    if (vf == nullptr) continue;
                    PaxPrintDebugMessage(kLine,
                                         " _DgnGenericTestIov: Releasing virtual adapter %d\n", v);
                    DgnReleaseAdapter(vf);
                }
                if (list != nullptr) DgnFreeAdapterList(&list);
                PaxPrintDebugMessage(
                    kLine, " _DgnGenericTestIov: Disabling virtual functions in config space\n");
                PaxEnableVirtualDevices(h, supported, 0);
            }
        }
    }
    PaxPrintDebugMessage(kLine, "_DgnGenericTestIov: returning code 0x%08x - %s\n", status,
                         Text(status));
    return status;
}

PaxStatus _DgnTestIovTwoVfTxRx(DGN_ADAPTER_NODE* first, DGN_ADAPTER_NODE* second,
                               uint32_t* /*cancel*/, uint32_t /*unused*/) {
    if (first == nullptr || second == nullptr) return PAX_INVALID_PARAMETER;
    auto* sent = static_cast<uint8_t*>(PaxAllocateMemory(kFrameBytes, __FILE__, __LINE__));
    auto* received = static_cast<uint8_t*>(PaxAllocateMemory(kFrameBytes, __FILE__, __LINE__));
    if (sent == nullptr || received == nullptr) {
        if (sent != nullptr) PaxFreeAllocatedMemory(sent, __FILE__, __LINE__);
        if (received != nullptr) PaxFreeAllocatedMemory(received, __FILE__, __LINE__);
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    PaxPrintDebugMessage(kLine, "\nEntering _DgnTestIovTwoVfTxRx to test switch packet buffer\n");
    const PaxAdapterHandle tx = first->AdapterHandle, rx = second->AdapterHandle;
    PaxResetAdapter(tx);
    PaxResetAdapter(rx);
    std::memset(sent, 0, kFrameBytes);
    const uint16_t length = DgnBuildTestPacketWithFormat(first, second->MacAddress, kTwoVfFormat, 0,
                                                         kFrameBytes, nullptr, 0, sent);
    PaxSetTransmitUnit(tx, true);
    PaxSetReceiveUnit(rx, true);
    PaxPrintDebugMessage(kLine, " _DgnTestIovTwoVfTxRx: Transmitting packet from VF1 to VF2\n");
    PaxStatus status = PaxTransmitDataAndConfirm(tx, sent, length, kTransmitTimeoutMs, nullptr);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kLine, " _DgnTestIovTwoVfTxRx:Transmit failed code 0x%08x - %s\n",
                             status, Text(status));
    } else {
        bool unmatched = false;
        for (uint32_t poll = 0; poll < kReceivePolls; ++poll) {
            PaxSleepMilliseconds(1);
            uint32_t got = kFrameBytes;
            std::memset(received, 0, kFrameBytes);
            status = PaxReceiveData(rx, received, &got, nullptr);
            unmatched = false;
            if (status != PAX_SUCCESS) continue;
            PaxPrintDebugMessage(kLine, " _DgnTestIovTwoVfTxRx:Packet received\n");
            if (got <= kFrameBytes && std::memcmp(received, sent, got) == 0) {
                PaxPrintDebugMessage(kLine, " _DgnTestIovTwoVfTxRx:Packet validated correctly.\n");
                break;
            }
            PaxPrintDebugMessage(kLine,
                                 " _DgnTestIovTwoVfTxRx:Packet failed validation. Will see if "
                                 "another packet exists.\n");
            unmatched = true;
        }
        if (unmatched) status = _DgnMakeStatus(DGN_EXPECTED_PACKET_NOT_RECEIVED);
    }
    PaxStopAdapter(tx);
    PaxStopAdapter(rx);
    PaxFreeAllocatedMemory(sent, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(received, __FILE__, __LINE__);
    return status;
}
