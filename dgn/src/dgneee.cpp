// The Energy Efficient Ethernet test (dgneee.h).
#include "dgn/src/dgneee.h"

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnstream.h"
#include "dgn/src/dgnteststatus.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

// Checks that an adapter's link rests in LPI before traffic, leaves it while frames flow and
// returns to it afterwards. DgnGenericTestEee prepares the adapter and starts traffic that has
// practically no end; DgnEeeTestCallback, run while that traffic flows, ends it through the shared
// cancel flag. Both work on a record on the test's stack that points to the cancel flag and to the
// test's status, so a failure seen in the callback becomes the test's result. The callback must
// therefore be registered before the traffic starts and unregistered before the record goes out of
// scope.
constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
// The library's EEE settings: 1-3 the enables, 5 forced EEE auto-negotiation, 7 in LPI.
constexpr uint32_t kForceAutoneg = 5, kInLowPowerIdle = 7;
constexpr uint32_t kPhyLoopback = 2, kExternalLoopback = 4;
constexpr uint32_t kCallbackMs = 250;
constexpr uint64_t kTrafficLimitMs = 30000;

// A setting that cannot be read counts as not in LPI. Before and after the traffic that fails the
// test; during the traffic it ends the traffic, just as a link that woke up does.
bool InLowPowerIdle(PaxAdapterHandle h) {
    uint32_t lpi = 0;
    return PaxGetEeeSetting(h, kInLowPowerIdle, &lpi) == PAX_SUCCESS && lpi != 0;
}

PaxStatus NotReached() {
    return _DgnMakeStatus(DGN_LOW_POWER_IDLE_NOT_REACHED);
}

}  // namespace

void DgnEeeTestCallback(void* context) {
    auto* record = static_cast<DGN_EEE_CALLBACK_RECORD*>(context);
    if (record == nullptr || record->Node == nullptr) return;
    PaxPrintDebugMessage(kLine, "DgnEeeTestCallback: Running the EEE test callback.\n");
    // Time is summed from callback intervals, not read from a clock. With an interval of 250 ms
    // the sum is 30000 after 120 calls, which is not yet over the limit, so call 121, at 30250, is
    // the one that fails the test.
    record->ElapsedMs += record->Node->TxRxCallback.CallbackInterval;
    if (record->ElapsedMs > kTrafficLimitMs) {
        PaxPrintDebugMessage(kFailure, "DgnEeeTestCallback: Error, test took too much time.\n");
        __atomic_store_n(record->Cancel, 1u, __ATOMIC_RELEASE);
        *record->Status = NotReached();
        record->Stopped = 1;
    }
    // The traffic has taken the link out of LPI: it has done its part.
    if (!InLowPowerIdle(record->Node->AdapterHandle)) {
        __atomic_store_n(record->Cancel, 1u, __ATOMIC_RELEASE);
        record->Stopped = 1;
    }
}

PaxStatus DgnGenericTestEee(DGN_ADAPTER_NODE* node, void* settings, uint32_t* cancel) {
    if (node == nullptr || cancel == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "DgnGenericTestEee: Running the EEE Test\n");
    // EEE counts as on only if settings 1 to 3 all read nonzero; a single zero or a failed read
    // makes the last step switch it off. They are read before the reset and the default setup,
    // which may change them.
    bool wasOn = true;
    for (uint32_t setting = 1; setting <= 3; ++setting) {
        uint32_t value = 0;
        if (PaxGetEeeSetting(h, setting, &value) != PAX_SUCCESS || value == 0) wasOn = false;
    }
    PaxResetAdapter(h);
    PaxLinkSettings local{};
    auto* link = static_cast<PaxLinkSettings*>(settings);
    // Without settings from the caller, the adapter's present ones are taken and just the loopback
    // mode is replaced. The local record stays in scope to the end because link points to it for
    // both the start and the traffic.
    if (link == nullptr) {
        local.Size = sizeof local;
        PaxGetLinkSettings(h, &local);
        PaxPrintDebugMessage(kLine, "DgnGenericTestEee: Setting the PHY loopback.\n");
        local.LoopbackMode = kPhyLoopback;
        link = &local;
    }
    // Without a partner to negotiate with, EEE must be forced on the link.
    const bool force =
        link->LoopbackMode == kPhyLoopback || link->LoopbackMode == kExternalLoopback;
    PaxPrintDebugMessage(kLine,
                         "DgnGenericTestEee: Setting the default values in the EEE Setup "
                         "register.\n");
    PaxSetDefaultEeeSetup(h);
    PaxPrintDebugMessage(kLine, "DgnGenericTestEee: Enabling the EEE support.\n");
    PaxEnableEee(h, true);

    PaxStatus status = PAX_SUCCESS;
    DGN_TXRX_PARAMETERS params{};
    // Stricter than the entry points in dgnentry.cpp: the status for features that could not be
    // set also ends the test here, not just DGN_ADAPTER_NOT_READY.
    const PaxStatus started = _DgnStartAdapterForTest(node, &params, link, 1);
    if (started != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure,
                             "DgnGenericTestEee: Error, adapter did not start. Status code %d.\n",
                             static_cast<int>(started));
        status = started;
    } else {
        if (force) {
            PaxPrintDebugMessage(kLine, "DgnGenericTestEee: Forcing the EEE autoneg.\n");
            PaxSetEeeSetting(h, kForceAutoneg, 1);
        }
        PaxSleepMilliseconds(1000);
        PaxSleepMicroseconds(100);
        // A miss does not end the test; the traffic still runs. From here on status is only ever
        // overwritten with a failure, so a later good phase cannot hide this one.
        if (!InLowPowerIdle(h)) {
            status = NotReached();
            PaxPrintDebugMessage(kFailure,
                                 "DgnGenericTestEee: Error, no LPI state before transmit.\n");
        }
        DGN_EEE_CALLBACK_RECORD record{node, cancel, &status, 0, 0};
        // Traffic without end stops only through the callback: without it there is none.
        if (DgnRegisterTxRxCallback(node, DgnEeeTestCallback, kCallbackMs, &record) !=
            PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure,
                                 "DgnGenericTestEee: Error, the test callback could not be "
                                 "registered.\n");
            status = NotReached();
        } else {
            DGN_TXRX_PARAMETERS traffic{};
            traffic.PacketsToSend = 4294967295u;
            traffic.PacketFormat = 0xFF020000;
            // DgnTestTransmitAndReceive prepares the adapter a second time; this asks it not to
            // reset what was started and set above.
            traffic.DontResetAdapter = 1;
            (void)DgnTestTransmitAndReceive(node, traffic, link, nullptr, 0, nullptr, cancel);
            // A stop by the callback clears the flag, so the caller does not mistake it for its
            // own cancel. A cancel by the caller leaves the flag set and adds no failure in this
            // step.
            if (record.Stopped) {
                __atomic_store_n(cancel, 0u, __ATOMIC_RELEASE);
            } else if (!_DgnIsCancelled(cancel)) {
                // Traffic that ended on its own never showed the link leaving LPI.
                status = NotReached();
                PaxPrintDebugMessage(kFailure,
                                     "DgnGenericTestEee: Error, the traffic ended before the link "
                                     "left the LPI state.\n");
            }
            PaxSleepMicroseconds(100);
            if (!InLowPowerIdle(h)) {
                status = NotReached();
                PaxPrintDebugMessage(kFailure,
                                     "DgnGenericTestEee: Error, no LPI state after transmit.\n");
            }
            DgnUnregisterTxRxCallback(node);
        }
        if (force) {
            PaxPrintDebugMessage(kLine, "DgnGenericTestEee: Disabling the EEE autoneg.\n");
            PaxSetEeeSetting(h, kForceAutoneg, 0);
        }
        PaxStopAdapter(h);
    }
    PaxPrintDebugMessage(kLine, "DgnGenericTestEee: Restoring initial state of EEE support.\n");
    PaxEnableEee(h, wasOn);
    return status;
}
