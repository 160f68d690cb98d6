// The switch host's MSI-X test and its receive-checksum descriptor check. The host interface
// keeps its MSI-X table among its registers (register 0x11000, four a vector) and raises a
// vector through the vector's moderator register (0x12400 + v), so the test reaches both as
// plain registers; only the capability's enable bit is written in configuration space.
#include <cstring>

#include "dgn/src/dgnchecksum.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module6/swq_diag_tests.h"
#include "pax/adapters/module6/swq_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;

constexpr uint32_t kQueues = 256, kQueueStride = 64;
constexpr uint32_t kRegTxInterrupt = 0x8008, kRegRxInterrupt = 0x4008;
constexpr uint32_t kQueueInterruptSetting = 0x300;
constexpr uint32_t kRegInterruptMap = 7;
constexpr uint32_t kRegModeratorControl = 0x12000;
constexpr uint32_t kModeratorEnable = 0x400;
constexpr uint32_t kRegMsixTable = 0x11000;  // + 4v: address low, high, data, vector control
constexpr uint32_t kRegVectorModerator = 0x12400;
constexpr uint32_t kVectorModerators = 768;
constexpr uint32_t kRaiseNow = 0x90000000;  // a software interrupt, moderator setting kept
constexpr uint32_t kMsixEnable = 0x80000000;
constexpr uint32_t kVectors = 256;
constexpr uint32_t kMessage = 0xDEADBEAF;
constexpr uint32_t kPolls = 11, kPollUs = 10;

// Receive descriptor status: the checksums the port checked, and the errors it found.
constexpr uint16_t kIpChecked = 0x8, kL4Checked = 0x10;
constexpr uint16_t kChecksumErrors = 0x4000 | 0x8000;

PaxStatus Failed() {
    return _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
}

}  // namespace

PaxStatus _DgnSwqTestAdapterMsiXSingleInterrupt(DGN_ADAPTER_NODE* node, uint32_t vector,
                                                bool enabled) {
    if (node == nullptr || node->AdapterHandle == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    uint64_t physical = 0;
    void* word = PaxAllocateDmaMemory(h, 4, 4, &physical, __FILE__, __LINE__);
    if (word == nullptr || physical == 0) {
        PaxPrintDebugMessage(kFailure,
                             "%s: Could not allocate DMA memory to save current MSIx vector\n",
                             "_DgnSwqTestAdapterMsiXSingleInterrupt");
        if (word != nullptr) PaxReleaseDmaMemory(h, word, __FILE__, __LINE__);
        return Failed();
    }
    auto* message = static_cast<volatile uint32_t*>(word);
    const uint32_t entry = kRegMsixTable + 4 * vector;
    // The entry as the function's driver set it up, put back whatever the vector did.
    uint32_t saved[4] = {};
    for (uint32_t i = 0; i < 4; ++i) PaxReadMacRegister32(h, entry + i, &saved[i]);
    PaxWriteMacRegister32(h, kRegModeratorControl, vector | kModeratorEnable);
    *message = 0;
    PaxWriteMacRegister32(h, entry, static_cast<uint32_t>(physical));
    PaxWriteMacRegister32(h, entry + 1, static_cast<uint32_t>(physical >> 32));
    PaxWriteMacRegister32(h, entry + 2, kMessage);
    PaxWriteMacRegister32(h, entry + 3, enabled ? 0 : 1);
    uint32_t flush = 0;
    PaxReadMacRegister32(h, 0, &flush);
    PaxWriteMacRegister32(h, kRegVectorModerator + vector, kRaiseNow);
    PaxStatus result = Failed();
    for (uint32_t poll = 0; poll < kPolls; ++poll) {
        if (*message == kMessage) {
            result = PAX_SUCCESS;
            break;
        }
        PaxSleepMicroseconds(kPollUs);
    }
    // The entry is masked and pointed back where it pointed before its word goes back to the
    // pool; its own vector control comes last, so it is never unmasked towards the test's word.
    PaxWriteMacRegister32(h, entry + 3, 1);
    for (uint32_t i = 0; i < 4; ++i) PaxWriteMacRegister32(h, entry + i, saved[i]);
    PaxReleaseDmaMemory(h, word, __FILE__, __LINE__);
    return result;
}

PaxStatus _DgnSwqTestMsiXInterrupts(DGN_ADAPTER_NODE* node) {
    static const char* const kName = "_DgnSwqTestMsiXInterrupts";
    if (node == nullptr || node->AdapterHandle == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    for (uint32_t q = 0; q < kQueues; ++q) {
        PaxWriteMacRegister32(h, kQueueStride * q + kRegTxInterrupt, kQueueInterruptSetting);
        PaxWriteMacRegister32(h, kQueueStride * q + kRegRxInterrupt, kQueueInterruptSetting);
    }
    PaxWriteMacRegister32(h, kRegInterruptMap, 0x55555555);
    PaxWriteMacRegister32(h, kRegModeratorControl, kModeratorEnable);

    uint64_t bar = 0;
    uint32_t tableOffset = 0, causes = 0, capability = 0;
    uint8_t found = 0;
    if (PaxGetMsixTableAddress(h, &bar, &tableOffset, &causes, &capability, &found) !=
            PAX_SUCCESS ||
        found == 0 || capability == 0) {
        PaxPrintDebugMessage(kFailure, "%s: Could not find MSIx capability\n", kName);
        return Failed();
    }
    // The function's interrupt mode is put back afterwards: the test must not leave MSI-X on
    // (or its function mask cleared) for whoever uses the function next.
    uint32_t saved = 0;
    const bool haveSaved =
        PaxReadPciConfig32(node->Location, capability / 4, &saved) == PAX_SUCCESS;
    if (PaxWritePciConfig32(node->Location, capability / 4, kMsixEnable) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure, "%s: Failed to write to PCI config space\n", kName);
        return Failed();
    }
    for (uint32_t r = 0; r < kVectorModerators; ++r)
        PaxWriteMacRegister32(h, kRegVectorModerator + r, kRaiseNow);

    PaxStatus result = PAX_SUCCESS;
    for (uint32_t v = 0; v < kVectors && result == PAX_SUCCESS; ++v) {
        result = _DgnSwqTestAdapterMsiXSingleInterrupt(node, v, true);
        if (result != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure,
                                 "%s: MSIx Interrupt Test (vector enabled): Failed. (Vector: %d)\n",
                                 kName, v);
            break;
        }
        // A masked vector must keep its message back: one that arrives anyway fails the vector
        // as surely as a missing one does when it is enabled.
        const PaxStatus blocked = _DgnSwqTestAdapterMsiXSingleInterrupt(node, v, false);
        if (blocked != Failed()) {
            result = blocked == PAX_SUCCESS ? Failed() : blocked;
            PaxPrintDebugMessage(kFailure,
                                 "%s: MSIx Interrupt Test (vector blocked): Failed. (Vector: %d)\n",
                                 kName, v);
        }
    }
    if (haveSaved) PaxWritePciConfig32(node->Location, capability / 4, saved);
    if (result == PAX_SUCCESS) PaxPrintDebugMessage(kLine, "%s: Passed.\n", kName);
    return result;
}

PaxStatus _DgnSwqCheckRxChecksumDescriptor(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           void* /*unused*/, uint8_t* passed) {
    if (node == nullptr || node->AdapterHandle == nullptr || params == nullptr || passed == nullptr)
        return PAX_INVALID_PARAMETER;
    uint8_t descriptor[32] = {};
    const PaxStatus got = _DgnReceiveChecksumTestFrame(node, params, descriptor);
    // The wait counts the descriptors the port was given, not the frames it filled: a read that
    // finds no frame means none came.
    if (got == PAX_RESOURCE_UNAVAILABLE) return DGN_EXPECTED_PACKET_NOT_RECEIVED;
    if (got != PAX_SUCCESS) return got;
    uint16_t status = 0;
    std::memcpy(&status, descriptor + 8, sizeof status);
    if ((status & (kIpChecked | kL4Checked)) == 0) {
        PaxPrintDebugMessage(kFailure, "IPv4 checksum test failed to set IPCS in RX descriptor.\n");
        return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    }
    *passed = (status & kChecksumErrors) != 0 ? 0 : 1;
    return PAX_SUCCESS;
}
