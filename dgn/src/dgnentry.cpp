// The test entry points: argument checks, the adapter's preparation, the record's test state
// around the family's slot, and the lines a test prints before and after it.
#include "dgn/src/dgnentry.h"

#include <cstring>

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnstream.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// Puts a common frame around the adapter family's diagnostic tests: check the arguments, prepare
// the adapter, call the family's function through its slot in TestFunctions and report the status.
// Many entry points are one call to a shared template that takes the slot call as a lambda, so a
// change in LoopbackFrame, AfterReset, WithLines, OwnSetUp or Offload reaches every test built on
// it. They share the adapter record, whose TestState goes to running before the slot and back to
// idle after it in the tests that mark it. An empty slot yields PAX_NOT_IMPLEMENTED, which a few
// callers replace by a fallback or count as a pass.
constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kLineSdk = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_SDK_FUNCTION;
constexpr uint32_t kFailureLine = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;

// CALL below names the slot twice, once for the null test and once for the call. Its arguments are
// evaluated only when the slot is filled, so an expression with a side effect among them would not
// run for an empty slot.
#define SLOT(r, member) ((r)->TestFunctions.member)
// Calls a slot, "Not Implemented" when it is empty.
#define CALL(r, member, ...) \
    (SLOT(r, member) != nullptr ? SLOT(r, member)(__VA_ARGS__) : PAX_NOT_IMPLEMENTED)

// The format must take the status as a number first and its text second. The closing lines handed
// to the templates are therefore formats of the shape "%08x - %s", while the opening lines are
// plain text printed through "%s".
void Last(const char* format, PaxStatus status) {
    PaxPrintDebugMessage(kLine, format, status, PaxGetStatusCodeText(status));
}

void SetBothQueues(DGN_ADAPTER_NODE* r, const DGN_TXRX_PARAMETERS& p) {
    PaxSetCurrentTxQueue(r->AdapterHandle, p.TxQueueNumber);
    PaxSetCurrentRxQueue(r->AdapterHandle, p.RxQueueNumber);
}

// Clears a request left over from an earlier run, which would otherwise end the new one at once.
// It follows that a cancel counts only when it is raised after the entry point has passed this
// step. A null pointer is accepted because many tests take the flag as optional.
void Zero(uint32_t* k) {
    if (k != nullptr) *k = 0;
}

// Runs a slot with the record marked running.
template <typename Fn>
PaxStatus Running(DGN_ADAPTER_NODE* r, Fn fn) {
    // The state goes back to idle whatever status fn gives, so failing tests do not leave the
    // record marked running. This is a plain assignment after the call and not a guard object, so
    // fn has to return normally. The caller must have checked r already.
    r->TestState = DGN_TEST_STATE_RUNNING;
    const PaxStatus status = fn();
    r->TestState = DGN_TEST_STATE_IDLE;
    return status;
}

// The frame of the loopback entry points.
template <typename Fn>
PaxStatus LoopbackFrame(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS* p, uint32_t* k, const char* first,
                        const char* last, Fn slot) {
    if (first != nullptr) PaxPrintDebugMessage(kLine, "%s", first);
    Zero(k);
    PaxStatus result = PAX_INVALID_PARAMETER;
    // A null record skips the whole body but still gets the closing line, with
    // PAX_INVALID_PARAMETER in it. The slot lambdas read r, so they may run only inside this
    // branch. The pointer p needs no check: the loopback entry points pass the address of their
    // own by-value copy.
    if (r != nullptr) {
        // The reset comes before the queue selection, so the queues chosen for the run are the
        // last thing set before the slot takes over.
        if (!p->DontResetAdapter) PaxResetAdapter(r->AdapterHandle);
        SetBothQueues(r, *p);
        r->TestState = DGN_TEST_STATE_RUNNING;
        if (p->ClearStatsCounts == 1) DgnClearStatistics(r);
        result = slot(p);
        // A slot can report success although received frames did not match, so the error count has
        // the last word here. The count covers just this run only when ClearStatsCounts is 1: with
        // it at 0 and 3 errors left from an earlier run, a run without any new error still ends as
        // a validation failure. A status other than success is kept as the slot gave it.
        if (result == PAX_SUCCESS && p->VerifyReceiveData == 1 && r->Statistics.VerifyErrors != 0)
            result = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
        r->TestState = DGN_TEST_STATE_IDLE;
    }
    if (last != nullptr) Last(last, result);
    return result;
}

// A test behind a readiness reset: the adapter is reset into a known state first.
template <typename Fn>
PaxStatus AfterReset(DGN_ADAPTER_NODE* r, uint32_t firstMask, const char* first, const char* last,
                     PaxStatus notReady, Fn slot) {
    // A null record is turned away before any line is printed, unlike in LoopbackFrame, which
    // prints its lines for it as well.
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    if (first != nullptr) PaxPrintDebugMessage(firstMask, "%s", first);
    r->TestState = DGN_TEST_STATE_RUNNING;
    // The result starts as the failure the caller chose for a reset that does not succeed, and
    // only a successful reset lets the slot replace it. The closing line is printed either way, so
    // a failed reset shows up there with the notReady status.
    PaxStatus result = notReady;
    if (PaxResetAdapter(r->AdapterHandle) == PAX_SUCCESS) result = slot();
    r->TestState = DGN_TEST_STATE_IDLE;
    if (last != nullptr) Last(last, result);
    return result;
}

// For tests that get no reset from this layer. The state argument says whether the record is
// marked running meanwhile: DgnTestFirmwareInterface and DgnRunRmxSelfTest pass false, which
// leaves TestState as they found it.
template <typename Fn>
PaxStatus WithLines(DGN_ADAPTER_NODE* r, uint32_t firstMask, const char* first, const char* last,
                    bool state, Fn slot) {
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(firstMask, "%s", first);
    if (state) r->TestState = DGN_TEST_STATE_RUNNING;
    const PaxStatus result = slot();
    if (state) r->TestState = DGN_TEST_STATE_IDLE;
    Last(last, result);
    return result;
}

// ---- The offload parameter set ------------------------------------------------------------------

DGN_TXRX_PARAMETERS OffloadSet() {
    // Fields not set here are zero. That includes MaxRandomPacketSize, although
    // GenerateRandomPacketSize is on, so each change function given to Offload has to supply the
    // upper bound; a new offload test must do the same. PacketsToSend also stays 0 unless the
    // change sets it.
    DGN_TXRX_PARAMETERS p{};
    p.PacketSize = 1008;
    p.ClearStatsCounts = p.VerifyReceiveData = p.GenerateRandomPacketData = 1;
    p.GenerateRandomPayloadData = p.GenerateRandomPacketSize = p.ConfirmEveryTransmit = 1;
    p.PacketVerifyPercentage = 100;
    p.MinRandomPacketSize = 64;
    return p;
}

// The result is 0 when the call does not fill in a size. VlanSet, which subtracts from this value,
// handles that case.
uint32_t FrameLimit(DGN_ADAPTER_NODE* r) {
    uint32_t size = 0;
    PaxGetMaximumFrameSize(r->AdapterHandle, &size);
    return size;
}

// An offload test: the set with its changes, the feature it needs, its slot.
template <typename Change, typename Fn>
PaxStatus Offload(DGN_ADAPTER_NODE* r, uint32_t feature, Change change, Fn slot) {
    // The null check has to come first, because both the change function and the feature test use
    // the record. The change runs before the feature test, so it should do no more than edit p and
    // read from the adapter: it also runs on adapters that turn out not to support the feature.
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    DGN_TXRX_PARAMETERS p = OffloadSet();
    change(p);
    // Feature 0 means that this layer demands nothing and leaves the decision to the slot. A value
    // with several bits, such as 0xA000 for DgnTestIpSecWithTso, goes into one single query.
    if (feature != 0 && !PaxIsFeatureSupported(r->AdapterHandle, feature))
        return _DgnMakeStatus(DGN_NOT_SUPPORTED);
    // The parameters live on this stack frame, so the slot must be done with the pointer when it
    // returns.
    return slot(&p);
}

// The plain variant, then the tag variants the adapter reports, until one fails.
struct Variant {
    uint32_t Needs;  // supported-feature bits; 0: always
    uint32_t Offloads;
    uint32_t Format;  // 0: keep
    const char* Line;
};
template <typename Fn>
PaxStatus Variants(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS* p, const Variant* variants, size_t n,
                   Fn slot) {
    const uint32_t supported = PaxGetSupportedFeatures(r->AdapterHandle);
    // Success is the answer if no variant applies. In the tables of this file the first entry
    // needs no feature, so at least one variant runs. An empty slot gives PAX_NOT_IMPLEMENTED on
    // that first entry and ends the loop there.
    PaxStatus result = PAX_SUCCESS;
    for (size_t i = 0; i < n && result == PAX_SUCCESS; ++i) {
        // All bits in Needs must be present, not just one. With Needs 0x50000000 and an adapter
        // that has only 0x10000000, the masked value 0x10000000 differs from 0x50000000 and the
        // variant is skipped. A skipped variant does not count as a failure.
        if ((supported & variants[i].Needs) != variants[i].Needs) continue;
        p->EnableOffloads = variants[i].Offloads;
        // The variants share one parameter record, so a Format of 0 keeps whatever the variant
        // before it left there, not the value the record began with. EnableOffloads, in contrast,
        // is replaced every time.
        if (variants[i].Format != 0) p->PacketFormat = variants[i].Format;
        if (variants[i].Line != nullptr) PaxPrintDebugMessage(kLine, "%s", variants[i].Line);
        result = slot(p);
    }
    return result;
}

// The three bits 0x10000000, 0x20000000 and 0x40000000 together. The two checksum tests run their
// tag variants only when the adapter supports all three, while DgnTestRss asks for each bit on its
// own.
constexpr uint32_t kTagBits = 0x70000000;

// The enabled features an offload test changes are given back afterwards.
template <typename Fn>
PaxStatus KeepingFeatures(DGN_ADAPTER_NODE* r, Fn fn) {
    // The enabled features are saved here, which is a different set from the supported ones that
    // Variants looks at. They are written back after a failure too, and the status returned is
    // that of fn alone.
    const uint32_t kept = PaxGetEnabledFeatures(r->AdapterHandle);
    const PaxStatus status = fn();
    PaxSetEnabledFeatures(r->AdapterHandle, kept);
    return status;
}

// Link settings of the loopback kind the record's family defaults to, when the caller gave none.
PaxLinkSettings* DefaultLoopbackLink(DGN_ADAPTER_NODE* r, PaxLinkSettings* given,
                                     PaxLinkSettings* local) {
    // The result points either to the caller's settings, which are used untouched including their
    // loopback mode, or to local. So local must stay in scope for as long as the result is used.
    if (given != nullptr) return given;
    if (_DgnGetDefaultLinkSettings(r, local) != PAX_SUCCESS) {
        // The failed call may have written part of the record, so it is cleared before the
        // adapter's present settings are read into it. Size is set again because clearing wiped it
        // as well.
        std::memset(local, 0, sizeof *local);
        local->Size = sizeof *local;
        PaxGetLinkSettings(r->AdapterHandle, local);
    }
    local->LoopbackMode = r->DefaultLoopbackMode;
    return local;
}

}  // namespace

// ---- Loopback ---------------------------------------------------------------------------------

PaxStatus DgnTestLoopback(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l,
                          uint16_t n, void* b, uint32_t* k) {
    // The parameters arrive by value, so what the slot changes in them does not reach the caller.
    // The loopback mode goes to the slot as an argument of its own because l may be null; it then
    // comes from the record's default. Reading that default inside the lambda is what keeps a null
    // record from being dereferenced.
    return LoopbackFrame(r, &p, k, nullptr, "Loopback Test ending returning %08x - %s\n",
                         [&](DGN_TXRX_PARAMETERS* q) {
                             const uint32_t mode =
                                 l != nullptr ? l->LoopbackMode : r->DefaultLoopbackMode;
                             return CALL(r, DgnFuncTestLoopback, r, q, l, n, b, k, mode);
                         });
}

// Each use defines one entry point; they differ in the slot and in the printed lines and leave all
// checks to LoopbackFrame. The lambda gets the address of the entry point's own copy of the
// parameters back as q, after the reset and the queue selection.
#define DGN_LOOPBACK_ENTRY(name, member, first, last)                                          \
    PaxStatus name(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l, uint16_t n, \
                   void* b, uint32_t* k) {                                                     \
        return LoopbackFrame(r, &p, k, first, last, [&](DGN_TXRX_PARAMETERS* q) {              \
            return CALL(r, member, r, q, l, n, b, k);                                          \
        });                                                                                    \
    }
DGN_LOOPBACK_ENTRY(DgnTestPhyLoopback, DgnFuncTestPhyLoopback, "\nPHY Loopback Test Beginning\n",
                   "PHY Loopback Test ending returning %08x - %s\n")
DGN_LOOPBACK_ENTRY(DgnTestPcsPhyLoopback, DgnFuncTestPcsPhyLoopback,
                   "\nPCS PHY Loopback Test Beginning\n",
                   "PCS PHY Loopback Test ending returning %08x - %s\n")
DGN_LOOPBACK_ENTRY(DgnTestMacLoopback, DgnFuncTestMacLoopback, "\nMAC Loopback Test Beginning\n",
                   "MAC Loopback Test ending returning %08x - %s\n")
DGN_LOOPBACK_ENTRY(DgnTestSwitchLoopback, DgnFuncTestSwitchLoopback,
                   "\nSwitch Loopback Test Beginning\n",
                   "Switch Loopback Test ending returning %08x - %s\n")
#undef DGN_LOOPBACK_ENTRY

PaxStatus DgnTestTcvrLoopback(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l,
                              uint16_t n, void* b, uint32_t* k) {
    // LoopbackFrame would refuse a null record too. The check is made here to print a message of
    // its own, and it clears the flag so that both ways out leave it at 0.
    if (r == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION,
                             "DgnTestTcvrLoopback Adapter node is invalid\n");
        Zero(k);
        return PAX_INVALID_PARAMETER;
    }
    return LoopbackFrame(r, &p, k, nullptr, nullptr, [&](DGN_TXRX_PARAMETERS* q) {
        PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Calling DgnFuncTestTcvrLoopback\n");
        return CALL(r, DgnFuncTestTcvrLoopback, r, q, l, n, b, k);
    });
}

// ---- Transmit and receive -----------------------------------------------------------------------

PaxStatus DgnTestTransmit(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l,
                          const uint8_t* d, uint16_t n, void* b, uint32_t* k) {
    PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP, "Entering DgnTestTransmit\n");
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    // Frames of the buffer pattern are made from the caller's buffer, so it must exist and hold at
    // least one byte. The test comes before the cancel flag is cleared and before the adapter is
    // touched: a refused call changes nothing.
    if (DgnPatternOf(p.PacketFormat) == DGN_PATTERN_BUFFER && (b == nullptr || n == 0))
        return PAX_INVALID_PARAMETER;
    Zero(k);
    PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
                         "Setting queues: TX Queue: %d, RX Queue: %d\n",
                         static_cast<int>(p.TxQueueNumber), static_cast<int>(p.RxQueueNumber));
    SetBothQueues(r, p);
    // The last argument is 0 here, while the tests that transmit and receive pass 1.
    const PaxStatus ready = _DgnStartAdapterForTest(r, &p, l, 0);
    // Only an adapter that is not ready stops the test. The other failure the preparation can
    // give, features that could not be set, is let through and the slot still runs. The transmit
    // and receive, lock-step and bcn tests below use the same rule.
    if (ready == DGN_ADAPTER_NOT_READY) return ready;
    return Running(r, [&] { return CALL(r, DgnFuncTestTransmit, r, &p, l, d, n, b, k); });
}

PaxStatus DgnTestCustomBlastTransmit(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l,
                                     const uint8_t* d, const char* file, uint32_t* k) {
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    // A file is needed only for the buffer pattern; with any other pattern a null file goes on to
    // the slot. This entry point neither resets or starts the adapter nor selects queues, so the
    // slot finds them as the caller left them.
    if (file == nullptr && DgnPatternOf(p.PacketFormat) == DGN_PATTERN_BUFFER)
        return PAX_INVALID_PARAMETER;
    Zero(k);
    return Running(r,
                   [&] { return CALL(r, DgnFuncTestCustomBlastTransmit, r, &p, l, d, file, k); });
}

PaxStatus DgnTestReceive(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l, uint16_t n,
                         void* b, uint32_t* k) {
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    Zero(k);
    if (!p.DontResetAdapter) {
        // As in the preparation of the other tests: an adapter that cannot be reset is not
        // tested, since what the receive test would then count is not what it claims to test.
        if (PaxResetAdapter(r->AdapterHandle) != PAX_SUCCESS)
            return _DgnMakeStatus(DGN_ADAPTER_NOT_READY);
        // The link is set up only as part of a reset. With DontResetAdapter set, l still reaches
        // the slot but is not applied here. The state record is just the place the call needs for
        // its answer, which is not looked at.
        if (l != nullptr) {
            PaxLinkState state{};
            state.Size = sizeof state;
            PaxResetLink(r->AdapterHandle, l, &state);
        }
    }
    PaxSetCurrentRxQueue(r->AdapterHandle, p.RxQueueNumber);
    return Running(r, [&] { return CALL(r, DgnFuncTestReceive, r, &p, l, n, b, k); });
}

PaxStatus DgnTestTransmitAndReceive(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l,
                                    const uint8_t* d, uint16_t n, void* b, uint32_t* k) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering %s\n", "DgnTestTransmitAndReceive");
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    // The flag is cleared before the preparation starts. A test that ends its traffic through a
    // callback, as DgnGenericTestEee does, raises the flag later, while the slot is running, and
    // so is not affected.
    Zero(k);
    SetBothQueues(r, p);
    const PaxStatus ready = _DgnStartAdapterForTest(r, &p, l, 1);
    if (ready == DGN_ADAPTER_NOT_READY) return ready;
    return Running(r, [&] { return CALL(r, DgnFuncTestTransmitAndReceive, r, &p, l, d, n, b, k); });
}

PaxStatus DgnTestTransmitAndReceiveLockStep(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p,
                                            PaxLinkSettings* l, const uint8_t* d, uint16_t n,
                                            void* b, uint32_t* k) {
    // Unlike DgnTestLockStep, which runs the same slot, this entry point insists on a cancel flag.
    // The null test has to come first because the flag is cleared without a further check.
    if (r == nullptr || k == nullptr) return PAX_INVALID_PARAMETER;
    *k = 0;
    const PaxStatus ready = _DgnStartAdapterForTest(r, &p, l, 1);
    if (ready == DGN_ADAPTER_NOT_READY) return ready;
    if (p.ClearStatsCounts == 1) DgnClearStatistics(r);
    // The link gets 1.5 s before it is polled at all. The time-out of 0 in the next call stands
    // for the default of 20 s, so a link that does not come up ends the test after about 21.5 s,
    // unless IgnoreLinkStatus changes what the poll accepts.
    PaxSleepMilliseconds(1500);
    if (!_DgnPollForLink(r, k, 0, p.IgnoreLinkStatus)) return PAX_ADAPTER_NO_LINK;
    // Taken after the counters may have been cleared and before the slot runs. Comparing with this
    // value, instead of testing for zero, also works when ClearStatsCounts is 0: with 500 frames
    // before and 500 after, nothing was sent, though the counter is not zero.
    const uint64_t sentBefore = r->Statistics.PacketsSent;
    // One run: the engine goes on past a missing packet itself when asked, and a run that lost
    // one is failed, not started again until one happens to lose none.
    const PaxStatus result = Running(
        r, [&] { return CALL(r, DgnFuncTestTransmitAndReceiveLockStep, r, &p, d, n, b, k); });
    // A cancel ends a run that has no end of its own between two frames; it does not turn what
    // the run found before it (no link, a frame lost or damaged) into a pass, and a run cancelled
    // before its first frame checked nothing.
    if (result != PAX_SUCCESS) return result;
    if (r->Statistics.PacketsSent == sentBefore) {
        PaxPrintDebugMessage(kFailureLine,
                             "DgnTestTransmitAndReceiveLockStep: Zero packets sent\n");
        return _DgnMakeStatus(DGN_NO_PACKETS_TRANSFERRED);
    }
    return PAX_SUCCESS;
}

PaxStatus DgnTestLockStep(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, const uint8_t* d, uint16_t n,
                          void* b, uint32_t* k) {
    // Shares its slot with DgnTestTransmitAndReceiveLockStep but selects the queues itself, passes
    // no link settings and adds neither the wait for a link nor the check for sent frames. The
    // slot's status is therefore the result as it stands.
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    Zero(k);
    SetBothQueues(r, p);
    const PaxStatus ready = _DgnStartAdapterForTest(r, &p, nullptr, 1);
    if (ready == DGN_ADAPTER_NOT_READY) return ready;
    return Running(
        r, [&] { return CALL(r, DgnFuncTestTransmitAndReceiveLockStep, r, &p, d, n, b, k); });
}

PaxStatus DgnTestResponder(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l,
                           uint32_t* k) {
    // No reset and no start happen here, and l is only handed on. The adapter must already be in
    // the state the responder needs, or the slot has to bring it there. The same holds for
    // DgnTestTransmitAndDumpReceive below.
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    Zero(k);
    SetBothQueues(r, p);
    return Running(r, [&] { return CALL(r, DgnFuncTestResponder, r, &p, l, k); });
}

PaxStatus DgnTestTransmitAndDumpReceive(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p,
                                        const uint8_t* x, uint32_t* k) {
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    Zero(k);
    SetBothQueues(r, p);
    return Running(r, [&] { return CALL(r, DgnFuncTransmitAndDumpReceive, r, &p, x, k); });
}

PaxStatus DgnTestSender(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS* p, PaxLinkSettings* l, uint16_t n,
                        void* b, uint32_t* k) {
    // The parameters come by pointer here and not as a copy, so changes the slot makes are visible
    // to the caller. The queue numbers in them are not applied by this function.
    if (r == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    Zero(k);
    if (l != nullptr) {
        PaxLinkState state{};
        state.Size = sizeof state;
        PaxResetLink(r->AdapterHandle, l, &state);
    }
    return Running(r, [&] { return CALL(r, DgnFuncTestSender, r, p, l, n, b, k); });
}

// ---- Forced speed and peer ----------------------------------------------------------------------

namespace {

// The parameter record and link settings the forced-speed and peer tests make for themselves.
template <typename Fn>
PaxStatus OwnSetUp(DGN_ADAPTER_NODE* r, Fn fn) {
    // Serves tests whose callers supply no parameters: it allocates a record, lets fn fill it in
    // and run, and frees it afterwards. A failed allocation gives the same status as a null
    // record, PAX_INVALID_PARAMETER.
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    DGN_TXRX_PARAMETERS* p = DgnAllocateTxrxParameters(0);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    PaxLinkSettings l{};
    l.Size = sizeof l;
    // The link settings are read before the reset, so fn starts from those in force when the test
    // was called and changes just the speed fields it cares about.
    PaxGetLinkSettings(r->AdapterHandle, &l);
    PaxResetAdapter(r->AdapterHandle);
    const PaxStatus status = fn(p, &l);
    // Every result of fn passes through here, so fn must not free the record, and nothing may hold
    // on to p or l beyond this point.
    PaxFreeAllocatedMemory(p, __FILE__, __LINE__);
    return status;
}

}  // namespace

PaxStatus DgnTestForcedSpeedTransmit(DGN_ADAPTER_NODE* r, uint32_t speed, uint64_t count,
                                     uint32_t* k) {
    return OwnSetUp(r, [&](DGN_TXRX_PARAMETERS* p, PaxLinkSettings* l) {
        p->PacketsToSend = count;
        p->GenerateRandomPacketData = 1;
        p->PacketFormat = 0xFF010001;
        p->PacketSize = 1024;
        // Only the 10 Mb/s speeds switch auto-negotiation off. At 100 and 1000 Mb/s the link still
        // negotiates but offers nothing except the speed asked for. The pause between frames
        // shrinks as the speed grows: 500, 300, then 2 microseconds. Any other speed value keeps
        // the advertised speeds read from the adapter and sets no pause.
        if (speed == PAX_LINK_10_HALF || speed == PAX_LINK_10_FULL) {
            l->AutoNegEnabled = 0;
            l->AutoNegAdvertisedSpeedDuplex = l->ForcedSpeedDuplex = speed;
            p->PacketPacingMicrosecondValue = 500;
        } else if (speed == PAX_LINK_100_HALF || speed == PAX_LINK_100_FULL) {
            l->AutoNegEnabled = 1;
            l->AutoNegAdvertisedSpeedDuplex = speed;
            p->PacketPacingMicrosecondValue = 300;
        } else if (speed == PAX_LINK_1000_FULL) {
            l->AutoNegEnabled = 1;
            l->AutoNegAdvertisedSpeedDuplex = PAX_LINK_1000_FULL;
            p->PacketPacingMicrosecondValue = 2;
        } else {
            l->AutoNegEnabled = 1;
            l->ForcedSpeedDuplex = 0;
        }
        return Running(r, [&] { return CALL(r, DgnFuncForcedSpeedTransmit, r, l, p, k); });
    });
}

PaxStatus DgnTestForcedSpeedReceive(DGN_ADAPTER_NODE* r, uint32_t speed, uint64_t count,
                                    uint32_t* k) {
    return OwnSetUp(r, [&](DGN_TXRX_PARAMETERS* p, PaxLinkSettings* l) {
        p->PacketsToReceive = count;
        // Auto-negotiation starts out on, and the 10 Mb/s branch alone turns it off. The 100 Mb/s
        // branch keeps the requested duplex, whereas both 1000 Mb/s values end as
        // PAX_LINK_1000_FULL. An unknown speed clears the forced value and leaves the advertised
        // speeds as they were read.
        l->AutoNegEnabled = 1;
        if (speed == PAX_LINK_10_HALF || speed == PAX_LINK_10_FULL) {
            l->AutoNegEnabled = 0;
            l->AutoNegAdvertisedSpeedDuplex = l->ForcedSpeedDuplex = speed;
        } else if (speed == PAX_LINK_100_HALF || speed == PAX_LINK_100_FULL) {
            // The duplex asked for: a full-duplex receive is not forced to half duplex.
            l->AutoNegAdvertisedSpeedDuplex = l->ForcedSpeedDuplex = speed;
        } else if (speed == PAX_LINK_1000_HALF || speed == PAX_LINK_1000_FULL) {
            l->AutoNegAdvertisedSpeedDuplex = l->ForcedSpeedDuplex = PAX_LINK_1000_FULL;
        } else {
            l->ForcedSpeedDuplex = 0;
        }
        return Running(r, [&] { return CALL(r, DgnFuncForcedSpeedReceive, r, l, p, k); });
    });
}

PaxStatus DgnTestReceiveFromPeer(DGN_ADAPTER_NODE* r, uint32_t speed, uint64_t count, void* peer,
                                 uint32_t* k) {
    // Checked ahead of OwnSetUp, so a missing flag costs neither an allocation nor a reset. The
    // record is checked inside OwnSetUp.
    if (k == nullptr) return PAX_INVALID_PARAMETER;
    return OwnSetUp(r, [&](DGN_TXRX_PARAMETERS* p, PaxLinkSettings* l) {
        // One count bounds both directions: the frames asked of the peer and the frames to be
        // received.
        p->PacketsToSend = p->PacketsToReceive = count;
        p->GenerateRandomPacketData = 1;
        p->PacketFormat = 0xFF010001;
        p->PacketSize = 1024;
        p->AcceptBroadcastPackets = p->DisableK1 = 1;
        l->AutoNegEnabled = 1;
        // The speed is advertised exactly as given, half duplex included. DgnTestTransmitToPeer,
        // by contrast, turns a half-duplex request at 10 or 100 Mb/s into full duplex.
        l->AutoNegAdvertisedSpeedDuplex = speed;
        // This is a direct call and not a slot, so every family runs the same peer exchange and
        // PAX_NOT_IMPLEMENTED cannot come from an empty slot here.
        return Running(r, [&] { return _DgnRequestPeerTransmit(r, l, p, peer, k); });
    });
}

PaxStatus DgnTestTransmitToPeer(DGN_ADAPTER_NODE* r, uint32_t speed, uint32_t* k) {
    return OwnSetUp(r, [&](DGN_TXRX_PARAMETERS* p, PaxLinkSettings* l) {
        p->GenerateRandomPacketData = 1;
        p->PacketFormat = 0xFF010001;
        p->PacketSize = 1024;
        p->AcceptBroadcastPackets = p->ConfirmEveryTransmit = p->DisableK1 = 1;
        p->TxPacketPacingDisabled = 0;
        // The pause of 2 microseconds is the default for speeds not named below. The 10 and 100
        // Mb/s branches raise it to 500 and 300, so these assignments must stay ahead of the
        // branches.
        p->PacketPacingMicrosecondValue = 2;
        l->AutoNegEnabled = 1;
        l->AutoNegAdvertisedSpeedDuplex = speed;
        if (speed == PAX_LINK_10_HALF || speed == PAX_LINK_10_FULL) {
            l->AutoNegAdvertisedSpeedDuplex = PAX_LINK_10_FULL;
            p->PacketPacingMicrosecondValue = 500;
        } else if (speed == PAX_LINK_100_HALF || speed == PAX_LINK_100_FULL) {
            l->AutoNegAdvertisedSpeedDuplex = PAX_LINK_100_FULL;
            p->PacketPacingMicrosecondValue = 300;
        }
        return Running(r, [&] { return _DgnTransmitOnPeerRequest(r, l, p, k); });
    });
}

// ---- Tests behind a readiness reset -------------------------------------------------------------

PaxStatus DgnTestAdapterRegisters(DGN_ADAPTER_NODE* r, uint32_t* result, uint32_t* k) {
    Zero(k);
    // The opening lines are printed here because there are two of them; AfterReset gets null in
    // their place. Both prints leave out a null record, which AfterReset then refuses without
    // printing either.
    if (r != nullptr) PaxPrintDebugMessage(kLine, "\nRegister Test Beginning\n");
    if (r != nullptr)
        PaxPrintDebugMessage(kLine, "Resetting adapter to put it into a known state\n");
    return AfterReset(r, kLine, nullptr, "Register Test ending returning %08x - %s\n",
                      _DgnMakeStatus(DGN_ADAPTER_NOT_READY),
                      [&] { return CALL(r, DgnFuncTestAdapterRegisters, r, result, k); });
}

PaxStatus DgnTestFifo(DGN_ADAPTER_NODE* r, uint32_t* k) {
    Zero(k);
    return AfterReset(r, kLine, "\nFIFO Test Beginning\n", "FIFO Test ending returning %08x - %s\n",
                      _DgnMakeStatus(DGN_ADAPTER_NOT_READY),
                      [&] { return CALL(r, DgnFuncTestFifo, r, k); });
}

PaxStatus DgnTestEeprom(DGN_ADAPTER_NODE* r) {
    return AfterReset(
        r, kLine, "\nEEPROM Test Beginning\n", "EEPROM Test ending returning %08x - %s\n",
        _DgnMakeStatus(DGN_ADAPTER_NOT_READY), [&] {
            const PaxStatus result = CALL(r, DgnFuncTestEeprom, r);
            // The families fail a checksum they could not read as a checksum that does not
            // hold; an EEPROM that does not answer a read is named as the cause.
            uint16_t word = 0;
            // This read only explains a failure and does not alter the result. It is made when the
            // slot has run and failed; after a success, or when the family has no such test, read
            // stays at success and nothing is printed.
            const PaxStatus read = result != PAX_SUCCESS && result != PAX_NOT_IMPLEMENTED
                                       ? PaxReadEeprom16(r->AdapterHandle, 0, &word)
                                       : PAX_SUCCESS;
            if (read != PAX_SUCCESS && read != PAX_NOT_IMPLEMENTED)
                PaxPrintDebugMessage(kFailureLine, "The EEPROM could not be read: 0x%08x (%s)\n",
                                     read, PaxGetStatusCodeText(read));
            return result;
        });
}

PaxStatus DgnTestShadowRam(DGN_ADAPTER_NODE* r) {
    return AfterReset(r, kLineSdk, "\nShadow RAM Test beginning\n",
                      "Shadow RAM test ending returning %08x - %s\n",
                      _DgnMakeStatus(DGN_ADAPTER_NOT_READY),
                      [&] { return CALL(r, DgnFuncTestShadowRam, r); });
}

PaxStatus DgnTestDmac(DGN_ADAPTER_NODE* r) {
    // A failed reset is reported as PAX_INVALID_PARAMETER here, whereas the other tests behind
    // AfterReset give DGN_ADAPTER_NOT_READY. Callers that tell the two apart depend on it.
    return AfterReset(r, kLineSdk, "\nDMAC Test beginning\n", "DMAC test returning %08x - %s\n",
                      PAX_INVALID_PARAMETER, [&] { return CALL(r, DgnFuncTestDmac, r); });
}

// The four tests share one slot and differ in the code they hand it, 51 to 54, and in their lines.
// The cancel flag is not cleared in this macro, so the slot receives it in the state the caller
// left it.
#define DGN_QAV_ENTRY(name, code, first, last)                                             \
    PaxStatus name(DGN_ADAPTER_NODE* r, void* x, uint32_t* k) {                            \
        return AfterReset(r, kLineSdk, first, last, _DgnMakeStatus(DGN_ADAPTER_NOT_READY), \
                          [&] { return CALL(r, DgnFuncTestQav, r, code, x, k); });         \
    }
DGN_QAV_ENTRY(DgnTestQavOneQueue, 51,
              "\nQAV transmission with straem reservation for 1 queue test beginning\n",
              "QAV transmission with straem reservation for 1 queue returning %08x - %s\n")
DGN_QAV_ENTRY(DgnTestQavTwoQueues, 52,
              "\nQAV transmission with straem reservation for 2 queues test beginning\n",
              "QAV transmission with straem reservation for 2 queues returning %08x - %s\n")
DGN_QAV_ENTRY(DgnTestQavMixedQueues, 53,
              "\nTransmission with mixed queues modes - Legacy and QAV - test beginning\n",
              "Transmission with mixed queues modes - Legacy and QAV -  returning %08x - %s\n")
DGN_QAV_ENTRY(DgnTestQavConstantIntervals, 54,
              "\nQAV transmission with packets fetched in constant intervals\n",
              "QAV transmission with packets fetched in constant intervals returning %08x - %s\n")
#undef DGN_QAV_ENTRY

PaxStatus DgnTestIpSecurity(DGN_ADAPTER_NODE* r, void* x, uint32_t* k) {
    Zero(k);
    // Both lines are null, so this test prints nothing from this layer, and a failed reset shows
    // up in the returned status alone.
    return AfterReset(r, kLine, nullptr, nullptr, _DgnMakeStatus(DGN_ADAPTER_NOT_READY),
                      [&] { return CALL(r, DgnFuncTestIpSecurity, r, x, k); });
}

PaxStatus DgnTestModem(DGN_ADAPTER_NODE* r, uint32_t* k) {
    // The flag is cleared for the caller's sake, but the modem slot does not take one, so a cancel
    // raised during the test does not reach it through this call.
    Zero(k);
    return AfterReset(r, kLine, nullptr, nullptr, _DgnMakeStatus(DGN_ADAPTER_NOT_READY),
                      [&] { return CALL(r, DgnFuncTestModem, r); });
}

// ---- Tests with their lines ---------------------------------------------------------------------

PaxStatus DgnTestInterrupt(DGN_ADAPTER_NODE* r) {
    return WithLines(r, kLine, "\nInterrupt Test Beginning\n",
                     "Interrupt Test ending returning %08x - %s\n", true,
                     [&] { return CALL(r, DgnFuncTestInterrupt, r); });
}

PaxStatus DgnTestMsiXInterrupts(DGN_ADAPTER_NODE* r) {
    return WithLines(r, kLine, "\nMSIx Interrupt Test Beginning\n",
                     "MSIx Interrupt Test ending returning %08x - %s\n", true,
                     [&] { return CALL(r, DgnFuncTestMsiXInterrupts, r); });
}

PaxStatus DgnTestFlashSecurity(DGN_ADAPTER_NODE* r) {
    return WithLines(r, kLineSdk, "\nFlash Security test beginning\n",
                     "Flash Security test returning %08x - %s\n", true,
                     [&] { return CALL(r, DgnFuncTestFlashSecurity, r); });
}

PaxStatus DgnTestFirmwareInterface(DGN_ADAPTER_NODE* r) {
    return WithLines(r, kLine, "\nFirmware Interface Test Beginning\n",
                     "Firmware Interface Test ending returning %08x - %s\n", false,
                     [&] { return CALL(r, DgnFuncTestFirmwareInterface, r); });
}

PaxStatus DgnRunRmxSelfTest(DGN_ADAPTER_NODE* r) {
    return WithLines(r, kLine, "\nRMX Test Beginning\n", "RMX Test ending returning %08x - %s\n",
                     false, [&] { return CALL(r, DgnFuncRunRmxSelfTest, r); });
}

PaxStatus DgnTestExternalLoopback(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS* p, char* s,
                                  uint32_t* k) {
    uint32_t local = 0;
    uint32_t* cancel = k != nullptr ? k : &local;
    *cancel = 0;
    return WithLines(r, kLine, "\nExternal Loopback Test Beginning\n",
                     "External Loopback ending returning %08x - %s\n", true, [&] {
                         // The clearing sits in the lambda because it uses the record, which
                         // WithLines has checked by then.
                         DgnClearStatistics(r);
                         return CALL(r, DgnFuncTestExternalLoopback, r, p, s, cancel);
                     });
}

PaxStatus DgnTestLink(DGN_ADAPTER_NODE* r, uint32_t* k) {
    Zero(k);
    return WithLines(
        r, kLine, "\nLink Test Beginning\n", "Link Test ending returning %08x - %s\n", true, [&] {
            PaxLinkSettings l{};
            // Without the family's defaults the link is left as it is rather than reset to nothing.
            PaxLinkSettings* link = _DgnGetDefaultLinkSettings(r, &l) == PAX_SUCCESS ? &l : nullptr;
            // Any preparation failure becomes DGN_ADAPTER_NOT_READY, including features that could
            // not be set. That is stricter than the transmit and receive tests, which go on in
            // that case.
            if (_DgnStartAdapterForTest(r, nullptr, link, 0) != PAX_SUCCESS)
                return _DgnMakeStatus(DGN_ADAPTER_NOT_READY);
            const PaxStatus result = CALL(r, DgnFuncTestLink, r, k);
            // The result word says the test failed, not what it saw: a link that never came up.
            PaxLinkState state{};
            state.Size = sizeof state;
            // Decides only whether the extra line is printed; the slot's result is returned
            // unchanged. A cancelled test prints nothing, since its link may not have had the full
            // wait. The link state is trusted only if the query itself succeeded.
            if (result == _DgnMakeStatus(DGN_LINK_TEST_FAILED) && (k == nullptr || *k != 1) &&
                PaxGetLinkState(r->AdapterHandle, &state) == PAX_SUCCESS && !state.LinkEstablished)
                PaxPrintDebugMessage(kFailureLine,
                                     "No link came up in the test's wait: the port reports its "
                                     "link down\n");
            return result;
        });
}

namespace {

constexpr uint32_t kFlashModules = 29;          // module numbers 0 to 28
constexpr uint32_t kFlashModuleCompare = 4096;  // the bytes of each module compared
constexpr int32_t kFirmwareNvmModule = 7;       // the family whose flash its firmware reads
constexpr uint32_t kFirmwareRawCompare = 64;    // bytes of each module read again by offset

// Copying the bytes works at any alignment. The value comes out in the machine's own byte order,
// the same way a dword read from the flash is stored, so both numbers in a mismatch line can be
// compared directly.
uint32_t Dword(const uint8_t* at) {
    uint32_t value = 0;
    std::memcpy(&value, at, 4);
    return value;
}

// The underlying status goes into the printed line and the caller gets the one code
// DGN_FLASH_TEST_FAILED. Code that needs the exact cause has to look at the status before calling
// this.
PaxStatus FlashTestFailed(const char* why, PaxStatus status) {
    PaxPrintDebugMessage(kFailureLine, "Flash test failed because %s: 0x%08x (%s)\n", why, status,
                         PaxGetStatusCodeText(status));
    return _DgnMakeStatus(DGN_FLASH_TEST_FAILED);
}

// The part's bytes, read through the adapter's flash reads; dword by dword where the family
// has no whole-image read.
PaxStatus ReadWholeFlash(PaxAdapterHandle h, uint8_t* image, uint32_t size) {
    // The buffer size goes in through got. Only PAX_NOT_IMPLEMENTED leads to the slower loop; any
    // other answer is final, so a flash that fails its image read is not tried a second way that
    // might cover up the failure.
    uint32_t got = size;
    const PaxStatus read = PaxReadFlashImage(h, image, &got, nullptr);
    if (read != PAX_NOT_IMPLEMENTED) return read;
    // The bound keeps each four-byte copy inside the buffer: with a size of 4096 the last offset
    // is 4092. The first read that fails ends the loop with its own status, and FlashTestFailed in
    // the caller turns it into the test's result.
    for (uint32_t offset = 0; offset + 4 <= size; offset += 4) {
        uint32_t value = 0;
        const PaxStatus status = PaxReadFlash32(h, offset, &value);
        if (status != PAX_SUCCESS) return status;
        std::memcpy(image + offset, &value, 4);
    }
    return PAX_SUCCESS;
}

// Each flash module the family reads by number (through its firmware or its NVM interface, as
// an update reads it) must hold, at the offset the family gives for it, the part's own bytes.
PaxStatus CompareFlashModules(PaxAdapterHandle h, const uint8_t* image, uint32_t size) {
    uint8_t module[kFlashModuleCompare];
    for (uint32_t m = 0; m < kFlashModules; ++m) {
        if (!PaxIsFlashModuleSupported(h, m)) continue;
        uint32_t offset = 0, length = 0;
        if (PaxGetFlashModuleOffset(h, m, &offset) != PAX_SUCCESS ||
            PaxGetFlashModuleSize(h, m, &length) != PAX_SUCCESS || length == 0 || offset >= size)
            continue;  // a module the family cannot place in the part is not compared
        // The length is cut twice, first to what is left of the part and then to the local buffer.
        // With a size of 0x200000, an offset of 0x1FF800 and a length of 0x3000, 0x800 bytes
        // remain, which already fits. The subtraction cannot wrap because an offset at or past the
        // size was skipped above.
        if (length > size - offset) length = size - offset;
        if (length > kFlashModuleCompare) length = kFlashModuleCompare;
        const PaxStatus read = PaxReadFlashModule(h, m, 0, module, length);
        // Once the family says it supports a module and can place it, a failed read of it is a
        // failed test and not a reason to skip it.
        if (read != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailureLine, "Flash module %u could not be read\n", m);
            return FlashTestFailed("a flash module could not be read", read);
        }
        // The module is read from its own start, so byte i of it belongs at offset + i in the
        // image. The first difference ends the test, and later modules are then not read.
        for (uint32_t i = 0; i < length; ++i)
            if (module[i] != image[offset + i]) {
                PaxPrintDebugMessage(kFailureLine,
                                     "Flash test failed because flash module %u reads 0x%02x at "
                                     "flash offset 0x%08x, the part holds 0x%02x\n",
                                     m, module[i], offset + i, image[offset + i]);
                return _DgnMakeStatus(DGN_FLASH_TEST_FAILED);
            }
    }
    return PAX_SUCCESS;
}

// The 100 GbE family reads its flash a dword at a time through its firmware (or its SPI
// controller), each read one command after the device's pause: the whole part of 2 MiB took
// 524,288 commands, some 5,250 s of the machine's clock, for a test that asks nothing of the
// flash's timing. There the modules the firmware reads by number are read whole instead, in the
// family's 4 KB module reads, and the part's own reads at each module's offset and at the part's
// last dword must give the same bytes: a flash interface that stays busy or refuses its commands
// fails them as the whole read did, in some hundred commands.
PaxStatus ReadFlashThroughModules(PaxAdapterHandle h, uint32_t size) {
    for (uint32_t m = 0; m < kFlashModules; ++m) {
        if (!PaxIsFlashModuleSupported(h, m)) continue;
        uint32_t offset = 0, length = 0;
        if (PaxGetFlashModuleOffset(h, m, &offset) != PAX_SUCCESS ||
            PaxGetFlashModuleSize(h, m, &length) != PAX_SUCCESS || length == 0 || offset >= size)
            continue;  // a module the family cannot place in the part is not compared
        // The offset is below the size here, so the subtraction cannot wrap. There is no further
        // cut to 4 KB as in CompareFlashModules: the buffer is allocated to fit, and the module is
        // read up to its end or the end of the part.
        if (length > size - offset) length = size - offset;
        auto* module = static_cast<uint8_t*>(PaxAllocateMemory(length, __FILE__, __LINE__));
        if (module == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
        // From here to the free below, failures are carried in result instead of being returned,
        // so the buffer is released on each way through the loop body.
        PaxStatus result = PaxReadFlashModule(h, m, 0, module, length);
        if (result != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailureLine, "Flash module %u could not be read\n", m);
            result = FlashTestFailed("a flash module could not be read", result);
        }
        // At most 16 dwords of each module are read again, at offsets 0, 4 and so on up to 60. A
        // module of 10 bytes gets just offsets 0 and 4. The test of result at the head skips the
        // loop after a failed module read and ends it at the first mismatch.
        for (uint32_t at = 0; result == PAX_SUCCESS && at + 4 <= length && at < kFirmwareRawCompare;
             at += 4) {
            uint32_t value = 0;
            const PaxStatus read = PaxReadFlash32(h, offset + at, &value);
            if (read != PAX_SUCCESS) {
                result = FlashTestFailed("the flash could not be read", read);
            } else if (std::memcmp(&value, module + at, 4) != 0) {
                PaxPrintDebugMessage(kFailureLine,
                                     "Flash test failed because flash module %u reads 0x%08x at "
                                     "flash offset 0x%08x, the part holds 0x%08x\n",
                                     m, Dword(module + at), offset + at, value);
                result = _DgnMakeStatus(DGN_FLASH_TEST_FAILED);
            }
        }
        PaxFreeAllocatedMemory(module, __FILE__, __LINE__);
        if (result != PAX_SUCCESS) return result;
    }
    uint32_t last = 0;
    // Only the status of this read counts; the value is not compared with anything. It shows that
    // the flash answers at its far end. A part smaller than 4 bytes skips it, which also keeps
    // size - 4 from wrapping.
    const PaxStatus read = size >= 4 ? PaxReadFlash32(h, size - 4, &last) : PAX_SUCCESS;
    return read == PAX_SUCCESS ? PAX_SUCCESS : FlashTestFailed("the flash could not be read", read);
}

// A flash that the family identified is not yet a flash that works. Where the family has no
// flash test of its own, the test reads the whole part through the adapter's flash reads (a part
// stuck busy, a flash interface that stays busy or refuses its commands fails them), compares
// the modules the family reads by number with the part's bytes, and checks the checksum of the
// NVM the part holds (a damaged byte fails it), as the switch host's own flash test checks its
// flash's checksums.
PaxStatus ReadAndCheckFlash(DGN_ADAPTER_NODE* r, const FlashInfo& info) {
    const PaxAdapterHandle h = r->AdapterHandle;
    PaxStatus result = PAX_SUCCESS;
    if (PaxGetAdapterModuleNumber(h) == kFirmwareNvmModule) {
        result = ReadFlashThroughModules(h, info.FlashSize);
    } else {
        // The image is as large as the whole part. DgnTestFlash comes here only with a known,
        // nonzero size. After a failed read the comparison is left out, as the buffer may not be
        // filled, and the buffer is freed before the checksum step in both cases.
        auto* image = static_cast<uint8_t*>(PaxAllocateMemory(info.FlashSize, __FILE__, __LINE__));
        if (image == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
        const PaxStatus read = ReadWholeFlash(h, image, info.FlashSize);
        result = read != PAX_SUCCESS ? FlashTestFailed("the flash could not be read", read)
                                     : CompareFlashModules(h, image, info.FlashSize);
        PaxFreeAllocatedMemory(image, __FILE__, __LINE__);
    }
    if (result != PAX_SUCCESS) return result;
    // Comes last and runs only when the reads and comparisons held. A family without a checksum
    // check passes on those alone, since PAX_NOT_IMPLEMENTED is not taken as a failure.
    const PaxStatus checksum = PaxValidateEepromChecksum(h);
    if (checksum != PAX_SUCCESS && checksum != PAX_NOT_IMPLEMENTED)
        result = FlashTestFailed("the NVM checksum check failed", checksum);
    return result;
}

}  // namespace

PaxStatus DgnTestFlash(DGN_ADAPTER_NODE* r) {
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    // After this point the function has no early return: each branch sets result and runs on to
    // the line that puts the record back to idle. A new branch has to do the same.
    r->TestState = DGN_TEST_STATE_RUNNING;
    FlashInfo info{};
    PaxStatus result;
    const PaxStatus got = PaxGetFlashInfo(r->AdapterHandle, &info);
    // The flash information a family could not read because the flash's interface failed (a
    // command that timed out or was refused) is a flash that failed, not one that is absent.
    const bool absent = got == PAX_FLASH_DOES_NOT_EXIST || got == PAX_NOT_IMPLEMENTED;
    // This case must come before the look at FlashBarAddress. After a failed query info may still
    // be all zeros, and the failure would then be reported as a missing BAR.
    if (got != PAX_SUCCESS && !absent) {
        result = FlashTestFailed("the flash could not be identified", got);
    } else if (info.FlashBarAddress == 0) {
        PaxPrintDebugMessage(
            kLine, "Flash test was not run because the flash memory BAR is not present\n");
        // A test that could not run does not pass, whatever the family's own test answers.
        result = _DgnMakeStatus(DGN_NOT_SUPPORTED);
    } else if (got == PAX_SUCCESS && info.FlashSize != 0) {
        // The conditions above guarantee that the flash was identified and has a size, which
        // ReadAndCheckFlash needs for its buffer and bounds. The general check is a substitute for
        // an absent family test only; if the family's test fails, that verdict stands.
        result = CALL(r, DgnFuncTestFlash, r);
        if (result == PAX_NOT_IMPLEMENTED) result = ReadAndCheckFlash(r, info);
    } else {
        // Reached when there is a BAR but the flash is reported absent or its size is 0. The ID
        // and size are printed because they are what is known about the part.
        PaxPrintDebugMessage(kFailureLine, "Flash test failed because flash was unknown\n");
        PaxPrintDebugMessage(kFailureLine, " FlashID: 0x%04x\n", info.FlashId);
        PaxPrintDebugMessage(kFailureLine, " Flash Size: 0x%08x\n", info.FlashSize);
        result = _DgnMakeStatus(DGN_FLASH_TEST_FAILED);
    }
    r->TestState = DGN_TEST_STATE_IDLE;
    return result;
}

// ---- Offload tests ------------------------------------------------------------------------------

PaxStatus DgnTestTxChecksumOffload(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k) {
    return Offload(
        r, 0,
        [&](DGN_TXRX_PARAMETERS& p) {
            p.MaxRandomPacketSize = FrameLimit(r);
            p.PacketsToSend = 15000;
        },
        [&](DGN_TXRX_PARAMETERS* p) {
            // The features are saved once around the whole series and not around each variant, so
            // a variant sees what the one before it left enabled.
            return KeepingFeatures(r, [&] {
                const bool tags =
                    (PaxGetSupportedFeatures(r->AdapterHandle) & kTagBits) == kTagBits;
                // With the tag variants the slot runs four times, so each run gets fewer frames: 4
                // times 3500 is 14000, close to the 15000 of the single plain run.
                if (tags) p->PacketsToSend = 3500;
                const Variant v[] = {{0, 1, 0, "Testing IPV4/TCP/UDP TX checksum offload.....\n"},
                                     {kTagBits, 0x10000000, 0,
                                      "Testing CTSL2 IPV4/TCP/UDP TX checksum offload.....\n"},
                                     {kTagBits, 0x20000000, 0,
                                      "Testing CTSL3 IPV4/TCP/UDP TX checksum offload.....\n"},
                                     {kTagBits, 0x40000000, 0,
                                      "Testing SIA IPV4/TCP/UDP TX checksum offload.....\n"}};
                return Variants(r, p, v, 4, [&](DGN_TXRX_PARAMETERS* q) {
                    return CALL(r, DgnFuncTestTxChecksumOffload, r, q, l, k);
                });
            });
        });
}

PaxStatus DgnTestRxChecksumOffload(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k) {
    return Offload(
        r, 0,
        [&](DGN_TXRX_PARAMETERS& p) {
            p.MaxRandomPacketSize = FrameLimit(r);
            p.PacketsToSend = 15000;
        },
        [&](DGN_TXRX_PARAMETERS* p) {
            const bool tags = (PaxGetSupportedFeatures(r->AdapterHandle) & kTagBits) == kTagBits;
            if (tags) p->PacketsToSend = 3500;
            // Every variant names its own packet format next to its offload bits, so none of them
            // inherits the format of the one before. The transmit test above has 0 in this place
            // and runs all four with the same format.
            const Variant v[] = {
                {0, 0x10, 0xFF1F0001, "Testing IPV4 RX checksum offload.....\n"},
                {kTagBits, 0x10000000, 0xFF2D0001, "Testing CTSL2 IPV4 RX checksum offload.....\n"},
                {kTagBits, 0x20000000, 0xFF2E0001, "Testing CTSL3 IPV4 RX checksum offload.....\n"},
                {kTagBits, 0x40000000, 0xFF2F0001, "Testing SIA IPV4 RX checksum offload.....\n"}};
            return Variants(r, p, v, 4, [&](DGN_TXRX_PARAMETERS* q) {
                return CALL(r, DgnFuncTestRxChecksumOffload, r, q, l, k);
            });
        });
}

PaxStatus DgnTestSctpTxCrc(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k) {
    // This check runs ahead of Offload, so a missing feature gives PAX_NOT_IMPLEMENTED and not the
    // DGN_NOT_SUPPORTED that Offload would return. A null record or flag gets the same answer. The
    // record is tested first because the feature query reads its handle.
    if (r == nullptr || k == nullptr || !PaxIsFeatureSupported(r->AdapterHandle, 0x200000))
        return PAX_NOT_IMPLEMENTED;
    return Offload(
        r, 0x200000,
        [&](DGN_TXRX_PARAMETERS& p) {
            p.MaxRandomPacketSize = 1008;
            p.AcceptBroadcastPackets = 1;
        },
        [&](DGN_TXRX_PARAMETERS* p) {
            // The two tag variants need both bits of 0x50000000 but switch on one each: 0x10200000
            // is 0x10000000 plus the feature bit 0x200000. The last entry has no line, so its run
            // starts without an announcement.
            const Variant v[] = {
                {0, 0x200000, 0, "Testing SCTP IPV4 Tx checksum offload.....\n"},
                {0x50000000, 0x10200000, 0, "Testing CTSL2 SCTP IPV4 Tx checksum offload.....\n"},
                {0x50000000, 0x40200000, 0, nullptr}};
            return Variants(r, p, v, 3, [&](DGN_TXRX_PARAMETERS* q) {
                return CALL(r, DgnFuncTestSctpTxCrc, r, q, l, k);
            });
        });
}

PaxStatus DgnTestSctpRxCrc(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k) {
    // Works as DgnTestSctpTxCrc does, with the feature bit 0x400000, and likewise requires a
    // cancel flag.
    if (r == nullptr || k == nullptr || !PaxIsFeatureSupported(r->AdapterHandle, 0x400000))
        return PAX_NOT_IMPLEMENTED;
    return Offload(
        r, 0x400000,
        [&](DGN_TXRX_PARAMETERS& p) {
            p.MaxRandomPacketSize = 1008;
            p.AcceptBroadcastPackets = 1;
        },
        [&](DGN_TXRX_PARAMETERS* p) {
            const Variant v[] = {
                {0, 0x400000, 0, "Testing SCTP IPV4 RX checksum offload.....\n"},
                {0x50000000, 0x10400000, 0, "Testing CTSL2 SCTP IPV4 RX checksum offload.....\n"},
                {0x50000000, 0x40400000, 0, "Testing SIA SCTP IPV4 RX checksum offload.....\n"}};
            return Variants(r, p, v, 3, [&](DGN_TXRX_PARAMETERS* q) {
                return CALL(r, DgnFuncTestSctpRxCrc, r, q, l, k);
            });
        });
}

PaxStatus DgnTestRss(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k) {
    return Offload(
        r, 0x1000000,
        [&](DGN_TXRX_PARAMETERS& p) {
            p.MinRandomPacketSize = 74;
            p.MaxRandomPacketSize = FrameLimit(r);
        },
        [&](DGN_TXRX_PARAMETERS* p) {
            // Each tag variant needs just its own bit, so an adapter with 0x10000000 alone runs
            // the plain variant and the second one. The offload values join the feature bit and
            // the tag bit, as in 0x11000000. Unlike the checksum tests, this one does not set
            // PacketsToSend.
            const Variant v[] = {{0, 0x1000000, 0, "Testing RSS offload.....\n"},
                                 {0x10000000, 0x11000000, 0, "Testing CTSL2 RSS offload.....\n"},
                                 {0x20000000, 0x21000000, 0, "Testing CTSL3 RSS offload.....\n"},
                                 {0x40000000, 0x41000000, 0, "Testing SIA RSS offload.....\n"}};
            return Variants(r, p, v, 4, [&](DGN_TXRX_PARAMETERS* q) {
                return CALL(r, DgnFuncTestRss, r, q, l, k);
            });
        });
}

namespace {

void VlanSet(DGN_TXRX_PARAMETERS& p, uint32_t limit) {
    // Leaves room for the four bytes of a VLAN tag below the frame limit: a limit of 1518 gives
    // 1514. A limit of 4 or less, including the 0 that FrameLimit gives when no size was filled
    // in, yields 0, where a plain subtraction would wrap to a huge value.
    p.MaxRandomPacketSize = limit > 4 ? limit - 4 : 0;
    p.PacketFormat = 0xFF020001;
    p.ContinueOnMissingPacket = p.StopOnHwStatError = p.StopOnDescWbError = 1;
    p.HwStatErrorThreshold = 1;
}

}  // namespace

PaxStatus DgnTestVlan(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n", "DgnTestVlan");
    return Offload(
        r, 0, [&](DGN_TXRX_PARAMETERS& p) { VlanSet(p, FrameLimit(r)); },
        [&](DGN_TXRX_PARAMETERS* p) { return CALL(r, DgnFuncTestVlan, r, p, l, k); });
}

PaxStatus DgnTestPortVlan(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n", "DgnTestPortVlan");
    return Offload(
        r, 0, [&](DGN_TXRX_PARAMETERS& p) { VlanSet(p, FrameLimit(r)); },
        [&](DGN_TXRX_PARAMETERS* p) { return CALL(r, DgnFuncTestPortVlan, r, p, l, k); });
}

// The changes argument is one comma expression in parentheses, because bare commas would split it
// into several macro arguments. It is pasted into a lambda in which the parameters are called p
// and the record r, so the expressions below rely on these two names. The cast to void stops a
// warning if an entry leaves p unused.
#define DGN_OFFLOAD_ENTRY(name, member, feature, changes)                         \
    PaxStatus name(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k) {        \
        return Offload(                                                           \
            r, feature,                                                           \
            [&](DGN_TXRX_PARAMETERS& p) {                                         \
                (void)p;                                                          \
                changes;                                                          \
            },                                                                    \
            [&](DGN_TXRX_PARAMETERS* p) { return CALL(r, member, r, p, l, k); }); \
    }
DGN_OFFLOAD_ENTRY(DgnTestQsplit, DgnFuncTestQsplit, 0,
                  (p.MaxRandomPacketSize = 4096, p.PacketFormat = 0xFF190001))
DGN_OFFLOAD_ENTRY(DgnTestDceArbiter, DgnFuncTestDceArbiter, 0,
                  (p.MaxRandomPacketSize = 4096, p.PacketFormat = 0xFF030001))
DGN_OFFLOAD_ENTRY(DgnTestRxQueues, DgnFuncTestRxQueues, 0,
                  (p.MaxRandomPacketSize = 4096, p.PacketFormat = 0xFF030001))
DGN_OFFLOAD_ENTRY(DgnTestNfs, DgnFuncTestNfs, 0,
                  (p.MinRandomPacketSize = 512, p.MaxRandomPacketSize = 4096))
DGN_OFFLOAD_ENTRY(DgnTestLanseal, DgnFuncTestLanseal, 0x4000,
                  (p.MaxRandomPacketSize = 1842, p.PacketFormat = 0xFF060001))
DGN_OFFLOAD_ENTRY(DgnTestIpSec, DgnFuncTestIpSec, 0x8000,
                  (p.MinRandomPacketSize = 91, p.MaxRandomPacketSize = 1842))
DGN_OFFLOAD_ENTRY(DgnTestIpSecWithTso, DgnFuncTestIpSecWithTso, 0xA000,
                  (p.MinRandomPacketSize = 91, p.MaxRandomPacketSize = 1842))
DGN_OFFLOAD_ENTRY(DgnTestBcnTx, DgnFuncTestBcnTx, 0x80000,
                  (p.MaxRandomPacketSize = 1842, p.EnableOffloads = 0x80000))
DGN_OFFLOAD_ENTRY(DgnTestTimeSyncOffload, DgnFuncTestTimeSync, 0x10000,
                  (p.MaxRandomPacketSize = 1400, p.EnableOffloads = 0x10000))
DGN_OFFLOAD_ENTRY(DgnTestFcoe, DgnFuncTestFcoe, 0x800000,
                  (p.MaxRandomPacketSize = 1008, p.EnableOffloads = 0x800000,
                   p.AcceptBroadcastPackets = 1))
DGN_OFFLOAD_ENTRY(DgnTestSteerwell, DgnFuncTestSteerwell, 0x2000000,
                  (p.MinRandomPacketSize = 74, p.MaxRandomPacketSize = FrameLimit(r),
                   p.AcceptBroadcastPackets = 1, p.EnableOffloads = 0x2000000))
DGN_OFFLOAD_ENTRY(DgnTestIovNvgreFiltering, DgnFuncTestIovNvgreFiltering, 0,
                  (p.MinRandomPacketSize = 74, p.MaxRandomPacketSize = FrameLimit(r),
                   p.AcceptBroadcastPackets = 1))
DGN_OFFLOAD_ENTRY(DgnTestIovVxlanFiltering, DgnFuncTestIovVxlanFiltering, 0,
                  (p.MinRandomPacketSize = 74, p.MaxRandomPacketSize = FrameLimit(r),
                   p.AcceptBroadcastPackets = 1))
#undef DGN_OFFLOAD_ENTRY

// The tunnel offload tests, which give the enabled features back afterwards.
#define DGN_IOV_OFFLOAD_ENTRY(name, member)                                             \
    PaxStatus name(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k) {              \
        return Offload(                                                                 \
            r, 0,                                                                       \
            [&](DGN_TXRX_PARAMETERS& p) {                                               \
                p.MaxRandomPacketSize = FrameLimit(r);                                  \
                p.PacketsToSend = 15000;                                                \
            },                                                                          \
            [&](DGN_TXRX_PARAMETERS* p) {                                               \
                return KeepingFeatures(r, [&] { return CALL(r, member, r, p, l, k); }); \
            });                                                                         \
    }
DGN_IOV_OFFLOAD_ENTRY(DgnTestIovNvgreOffload, DgnFuncTestIovNvgreOffload)
DGN_IOV_OFFLOAD_ENTRY(DgnTestIovVxlanOffload, DgnFuncTestIovVxlanOffload)
#undef DGN_IOV_OFFLOAD_ENTRY

PaxStatus DgnTestFiveTupleFilters(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k) {
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    // Either of the two feature bits is enough. Offload takes a single feature value and makes one
    // query, so the choice is settled here and Offload is given 0.
    if (!PaxIsFeatureSupported(r->AdapterHandle, 0x4000000) &&
        !PaxIsFeatureSupported(r->AdapterHandle, 0x40000))
        return _DgnMakeStatus(DGN_NOT_SUPPORTED);
    PaxLinkSettings local{};
    // The local record is declared in this function, so the link pointer stays valid while Offload
    // runs the slot.
    PaxLinkSettings* link = DefaultLoopbackLink(r, l, &local);
    return Offload(
        r, 0,
        [&](DGN_TXRX_PARAMETERS& p) {
            p.MinRandomPacketSize = 74;
            p.MaxRandomPacketSize = FrameLimit(r);
            p.EnableOffloads = 0x4000000;
        },
        [&](DGN_TXRX_PARAMETERS* p) {
            return CALL(r, DgnFuncTestFiveTupleFilters, r, p, link, k);
        });
}

PaxStatus DgnTestRsc(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k) {
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    if (!PaxIsFeatureSupported(r->AdapterHandle, 0x20000)) return _DgnMakeStatus(DGN_NOT_SUPPORTED);
    // The reset is done here, and the parameters handed to the slot say DontResetAdapter.
    PaxResetAdapter(r->AdapterHandle);
    // Built from an empty record and not from OffloadSet: the size is fixed at 1800 instead of
    // random, and VerifyReceiveData stays 0. A change to OffloadSet therefore has no effect on
    // this test.
    DGN_TXRX_PARAMETERS p{};
    p.PacketSize = 1800;
    p.ClearStatsCounts = p.GenerateRandomPacketData = p.GenerateRandomPayloadData = 1;
    p.ConfirmEveryTransmit = p.DontResetAdapter = p.ContinueOnMissingPacket = 1;
    p.StopOnHwStatError = p.StopOnDescWbError = 1;
    p.HwStatErrorThreshold = 1;
    p.PacketFormat = 0xFF060001;
    p.EnableOffloads = 0x20000;
    PaxLinkSettings local{};
    PaxLinkSettings* link = DefaultLoopbackLink(r, l, &local);
    return CALL(r, DgnFuncTestRsc, r, &p, link, k);
}

PaxStatus DgnTestWakeUp(DGN_ADAPTER_NODE* r, uint32_t* k) {
    if (r == nullptr || k == nullptr) return PAX_INVALID_PARAMETER;
    // Only the size and the acceptance of broadcast frames are set; the rest is zero. The slot
    // gets null for the link and has to manage without link settings. The record is not marked
    // running by this function.
    DGN_TXRX_PARAMETERS p{};
    p.PacketSize = 1008;
    p.AcceptBroadcastPackets = 1;
    return CALL(r, DgnFuncTestWakeUpFilters, r, &p, nullptr, k);
}

PaxStatus DgnTestBcnRx(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t mode, uint32_t* k) {
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    Zero(k);
    PaxAdapterHandle h = r->AdapterHandle;
    DGN_TXRX_PARAMETERS p{};
    p.ClearStatsCounts = p.ConfirmEveryTransmit = 1;
    p.PacketSize = 60;
    p.PacketFormat = 0xFF020000;
    p.PacketCountLimit = 100;
    p.PacketsToSend = p.PacketsToReceive = 1;
    const PaxStatus filter = PaxSetupBcnFilter(h, 0, 0, 0, 0);
    // Only a family without this filter ends the test here, before the adapter is reset or the
    // state changed. Any other answer lets the test go on.
    if (filter == PAX_NOT_IMPLEMENTED) return filter;
    PaxResetAdapter(h);
    PaxStatus result = PAX_SUCCESS;
    // A cancel ends the test before its next round.
    for (uint32_t round = 0; round < 8 && !_DgnIsCancelled(k); ++round) {
        // Modes 0 and 1 run round 4 alone. Every other mode value runs all eight rounds, 0 to 7,
        // and the round number is passed to the slot.
        if ((mode == 0 || mode == 1) && round != 4) continue;
        r->TestState = DGN_TEST_STATE_RUNNING;
        DgnClearStatistics(r);
        if (_DgnStartAdapterForTest(r, &p, l, 1) == DGN_ADAPTER_NOT_READY) {
            result = _DgnMakeStatus(DGN_ADAPTER_NOT_READY);
            // The break skips the line at the end of the loop body that sets the record idle, so
            // it is done here. The stop after the loop still takes place.
            r->TestState = DGN_TEST_STATE_IDLE;
            break;
        }
        PaxLinkSettings kept{};
        // With no link given, each round reads the adapter's settings, resets the link in the
        // default loopback mode and puts the saved settings back after the slot. The loopback
        // settings are a copy, so kept still holds the mode to return to. With a link given, the
        // preparation call above has already received it.
        if (l == nullptr) {
            kept.Size = sizeof kept;
            PaxGetLinkSettings(h, &kept);
            PaxLinkSettings loop = kept;
            loop.LoopbackMode = r->DefaultLoopbackMode;
            PaxLinkState state{};
            state.Size = sizeof state;
            PaxResetLink(h, &loop, &state);
            PaxSleepMilliseconds(100);
        }
        result = CALL(r, DgnFuncTestBcnRx, r, &p, round, k);
        if (l == nullptr) {
            PaxLinkState state{};
            state.Size = sizeof state;
            PaxResetLink(h, &kept, &state);
        }
        r->TestState = DGN_TEST_STATE_IDLE;
    }
    // Once past the reset, each way out of the loop leads here, including a cancel, so the adapter
    // is left stopped.
    PaxStopAdapter(h);
    return result;
}

// ---- Pass-through entry points ------------------------------------------------------------------

PaxStatus DgnGetCableQuality(DGN_ADAPTER_NODE* r, void* x, void* y) {
    if (r == nullptr || x == nullptr) return PAX_INVALID_PARAMETER;
    return CALL(r, DgnFuncGetCableQuality, r, x, y);
}

uint8_t DgnCheckModeBits(DGN_ADAPTER_NODE* r, uint32_t value) {
    // The result is a byte and not a status, so CALL with its PAX_NOT_IMPLEMENTED does not fit
    // here. A null record and an empty slot both give 0, which a caller cannot tell from a family
    // that answers 0.
    if (r == nullptr || SLOT(r, DgnFuncCheckModeBits) == nullptr) return 0;
    return SLOT(r, DgnFuncCheckModeBits)(r, value);
}

PaxStatus DgnGetRmxStatus(DGN_ADAPTER_NODE* r, uint32_t* a, uint32_t* b, uint32_t* c) {
    if (r == nullptr || a == nullptr || b == nullptr || c == nullptr) return PAX_INVALID_PARAMETER;
    const PaxStatus status = CALL(r, DgnFuncGetRmxStatus, r, a, b, c);
    // A family that answers for itself keeps its detail code (an engine-capable part without
    // the engine's NVM says so); only an empty slot gets the defaults.
    if (status == PAX_NOT_IMPLEMENTED && SLOT(r, DgnFuncGetRmxStatus) == nullptr) {
        *a = 0;
        *b = 1;
        *c = 0;
    }
    return status;
}

PaxStatus DgnTestTdr(DGN_ADAPTER_NODE* r, char* s, uint32_t* k) {
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    Zero(k);
    PaxResetAdapter(r->AdapterHandle);
    // The reset comes before the record is marked running, in contrast to AfterReset. The flag may
    // be null and is then passed on as null.
    const PaxStatus status = Running(r, [&] { return CALL(r, DgnFuncTestTdr, r, s, k); });
    if (status == PAX_NOT_IMPLEMENTED)
        PaxPrintDebugMessage(kFailureLine, "TDR not supported by this adapter\n");
    return status;
}

// These entry points hand the call straight on: no reset, no change of TestState, no printed line.
// Whatever preparation a test needs must already be done or be part of the family's function.
#define DGN_PLAIN_ENTRY(name, member)                   \
    PaxStatus name(DGN_ADAPTER_NODE* r) {               \
        if (r == nullptr) return PAX_INVALID_PARAMETER; \
        return CALL(r, member, r);                      \
    }
DGN_PLAIN_ENTRY(DgnTestFan, DgnFuncTestFan)
DGN_PLAIN_ENTRY(DgnTestHwAlarmsOnly, DgnFuncTestHwAlarms)
DGN_PLAIN_ENTRY(DgnTestOverheat, DgnFuncTestOverheat)
DGN_PLAIN_ENTRY(DgnTestPeBasic, DgnFuncTestPeBasic)
DGN_PLAIN_ENTRY(DgnTestIwarpLoopback, DgnFuncTestIwarpLoopback)
DGN_PLAIN_ENTRY(DgnTestCircuitBreaker, DgnFuncTestCircuitBreaker)
DGN_PLAIN_ENTRY(DgnTestPhyPowerDown, DgnFuncTestPhyPowerDown)
DGN_PLAIN_ENTRY(DgnGetThroughput, DgnFuncGetThroughput)
#undef DGN_PLAIN_ENTRY

PaxStatus DgnTestHwAlarms(DGN_ADAPTER_NODE* r) {
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    // Two tests in a row, each of which counts as passed when the family does not implement it. An
    // adapter with neither slot therefore returns success. A fan test that truly fails ends the
    // function, and the alarms are then not looked at.
    PaxStatus status = DgnTestFan(r);
    if (status == PAX_NOT_IMPLEMENTED) status = PAX_SUCCESS;
    if (status != PAX_SUCCESS) return status;
    status = DgnTestHwAlarmsOnly(r);
    return status == PAX_NOT_IMPLEMENTED ? PAX_SUCCESS : status;
}

PaxStatus DgnTestLinkDisconnect(DGN_ADAPTER_NODE* r, uint8_t flag) {
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    return CALL(r, DgnFuncTestLinkDisconnect, r, flag);
}

PaxStatus DgnTestFifoShorts(DGN_ADAPTER_NODE* r, uint32_t* result) {
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t local = 0;
    PaxResetAdapter(r->AdapterHandle);
    // The slot receives a place for its result in any case; a caller that passes null just does
    // not see the value. DgnTestFifoEcc does the same.
    return CALL(r, DgnFuncTestFifoShorts, r, result != nullptr ? result : &local);
}

PaxStatus DgnTestFifoEcc(DGN_ADAPTER_NODE* r, uint32_t* result) {
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t local = 0;
    PaxResetAdapter(r->AdapterHandle);
    return CALL(r, DgnFuncTestFifoEcc, r, result != nullptr ? result : &local);
}

PaxStatus DgnTestIov(DGN_ADAPTER_NODE* r, uint32_t* k) {
    if (r == nullptr || k == nullptr) return PAX_INVALID_PARAMETER;
    return CALL(r, DgnFuncTestIov, r, k);
}

PaxStatus DgnTestRxFilters(DGN_ADAPTER_NODE* r, uint32_t* k) {
    // A flag that is already 1 is refused and not cleared, so a cancel raised before the call
    // keeps this test from starting and comes back as PAX_INVALID_PARAMETER. The null tests stand
    // first because the last condition reads the flag.
    if (r == nullptr || k == nullptr || *k == 1) return PAX_INVALID_PARAMETER;
    return CALL(r, DgnFuncTestRxFilters, r, k);
}

PaxStatus DgnTestNvmAutoload(DGN_ADAPTER_NODE* r, uint32_t* k) {
    // Only the record is checked. The flag goes to the slot as it is and may be null, whereas
    // DgnTestIov and DgnTestPushMode require one.
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    return CALL(r, DgnFuncTestNvmAutoload, r, k);
}

PaxStatus DgnTestPushMode(DGN_ADAPTER_NODE* r, uint32_t* k) {
    PaxPrintDebugMessage(kLine, "DgnTestPushMode\n");
    if (r == nullptr || k == nullptr) return PAX_INVALID_PARAMETER;
    return CALL(r, DgnFuncTestPushMode, r, k);
}

PaxStatus DgnTestEee(DGN_ADAPTER_NODE* r, void* x, uint32_t* k) {
    if (r == nullptr || k == nullptr) return PAX_INVALID_PARAMETER;
    // The pointer x is untyped here. DgnGenericTestEee, which takes the same arguments, casts it
    // to PaxLinkSettings and accepts null, so a caller that passes something has to pass that
    // type. TestState is not changed by this entry point.
    return CALL(r, DgnFuncTestEee, r, x, k);
}

PaxStatus DgnAddCloudFilters(DGN_ADAPTER_NODE* r, void* x, void* y) {
    PaxPrintDebugMessage(kLineSdk, "\nSetting device filters for cloud traffic\n");
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    return CALL(r, DgnFuncAddCloudFilters, r, x, y);
}

PaxStatus DgnRemoveCloudFilters(DGN_ADAPTER_NODE* r, void* x, void* y) {
    PaxPrintDebugMessage(kLineSdk, "\nSetting device filters for cloud traffic\n");
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    return CALL(r, DgnFuncRemoveCloudFilters, r, x, y);
}

PaxStatus DgnSetupQsplitForTest(DGN_ADAPTER_NODE* r, uint32_t* addressCount, uint32_t* poolCount,
                                uint32_t* queuesPerPool, uint8_t* modeFlag, uint32_t enable) {
    PaxPrintDebugMessage(kLineSdk, "\nSetting Qsplit for test\n");
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    return CALL(r, DgnFuncSetupQsplitForTest, r, addressCount, poolCount, queuesPerPool, modeFlag,
                enable);
}

PaxStatus DgnGet64BitTxCounter(DGN_ADAPTER_NODE* r, uint64_t* counter) {
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    return CALL(r, DgnFuncGet64BitTxCounter, r, counter);
}

PaxStatus DgnGet64BitRxCounter(DGN_ADAPTER_NODE* r, uint64_t* counter) {
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    return CALL(r, DgnFuncGet64BitRxCounter, r, counter);
}

PaxStatus DgnGetIeeeStatistics(DGN_ADAPTER_NODE* r, DGN_IEEE_STATISTICS* statistics) {
    if (r == nullptr || statistics == nullptr) return PAX_INVALID_PARAMETER;
    return CALL(r, DgnFuncGetIeeeStatistics, r, statistics);
}

PaxStatus DgnCallSlot12(DGN_ADAPTER_NODE* r, uint32_t value, uint8_t flag) {
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    return CALL(r, DgnFuncSlot12, r, value, flag);
}

// Gives the same status as CALL gives for an empty slot. A slot that holds a function still counts
// as filled in the null tests above: DgnGetRmxStatus, for one, writes its default values only when
// its slot is null.
PaxStatus _DgnNotImplemented() {
    return PAX_NOT_IMPLEMENTED;
}
