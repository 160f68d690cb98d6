// The test dispatcher, the test names and the preconfigured tests.
#include "dgn/src/dgndispatch.h"

#include <array>
#include <cstring>

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnservices.h"
#include "dgn/src/dgnstatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kDefaultInterval = 500;
constexpr uint32_t kKindMac = 0, kKindPhy = 1;

// The preconfigured loopbacks need the record and a cancel word that does not already read 1.
bool Usable(DGN_ADAPTER_NODE* node, const uint32_t* cancel) {
    return node != nullptr && cancel != nullptr && *cancel != 1;
}

// What a test sets up on the adapter for its own frames: the descriptor types, the offload
// features and their settings. The dispatcher puts them back after every test, passed or
// failed, so that the next test, or whoever uses the adapter next, finds them as this test did.
struct TestSetUp {
    uint32_t Tx = 0, Rx = 0, Features = 0;
    PaxOffloadSettings Offload{};
    bool HaveOffload = false;
};

TestSetUp KeepSetUp(PaxAdapterHandle h) {
    TestSetUp s;
    s.Tx = PaxGetTxDescriptorType(h);
    s.Rx = PaxGetRxDescriptorType(h);
    s.Features = PaxGetEnabledFeatures(h);
    s.HaveOffload = PaxGetOffloadSettings(h, &s.Offload) == PAX_SUCCESS;
    return s;
}

void PutBackSetUp(PaxAdapterHandle h, const TestSetUp& s) {
    if (PaxGetTxDescriptorType(h) != s.Tx) PaxSetTxDescriptorType(h, s.Tx);
    if (PaxGetRxDescriptorType(h) != s.Rx) PaxSetRxDescriptorType(h, s.Rx);
    if (s.HaveOffload) PaxSetOffloadSettings(h, &s.Offload);
    if (PaxGetEnabledFeatures(h) != s.Features) PaxSetEnabledFeatures(h, s.Features);
}

PaxStatus FamilyPreconfigured(DGN_ADAPTER_NODE* node, uint32_t kind, uint32_t* cancel) {
    if (node->TestFunctions.DgnFuncPreconfiguredLoopback == nullptr) return PAX_NOT_IMPLEMENTED;
    return node->TestFunctions.DgnFuncPreconfiguredLoopback(node, kind, cancel);
}

PaxStatus Variant(DGN_ADAPTER_NODE* node, uint32_t kind, uint32_t* cancel) {
    if (!Usable(node, cancel)) return PAX_INVALID_PARAMETER;
    if (node->TestFunctions.DgnFuncPreconfiguredLoopbackVariant == nullptr)
        return PAX_NOT_IMPLEMENTED;
    return node->TestFunctions.DgnFuncPreconfiguredLoopbackVariant(node, kind, cancel);
}

}  // namespace

DGN_TXRX_PARAMETERS _DgnPreconfiguredParameters() {
    DGN_TXRX_PARAMETERS p{};
    p.PacketsToSend = 50000;
    p.PacketSize = 1008;
    p.ClearStatsCounts = p.VerifyReceiveData = 1;
    p.PacketVerifyPercentage = 100;
    p.GenerateRandomPacketData = p.GenerateRandomPayloadData = p.GenerateRandomPacketSize = 1;
    p.MinRandomPacketSize = 100;
    p.MaxRandomPacketSize = 1024;
    p.PacketFormat = 0xFF020001;
    p.ConfirmEveryTransmit = p.ContinueOnMissingPacket = p.StopOnHwStatError = 1;
    p.HwStatErrorThreshold = 1;
    p.StopOnDescWbError = 1;
    return p;
}

PaxStatus _DgnPreconfiguredMacLoopback(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    if (!Usable(node, cancel)) return PAX_INVALID_PARAMETER;
    const PaxStatus family = FamilyPreconfigured(node, kKindMac, cancel);
    if (family != PAX_NOT_IMPLEMENTED) return family;
    PaxPrintDebugMessage(kLine, "Using generic preconfigured MAC loopback\n");
    return DgnTestMacLoopback(node, _DgnPreconfiguredParameters(), nullptr, 0, nullptr, cancel);
}

PaxStatus _DgnPreconfiguredPhyLoopback(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    if (!Usable(node, cancel)) return PAX_INVALID_PARAMETER;
    const PaxStatus family = FamilyPreconfigured(node, kKindPhy, cancel);
    if (family != PAX_NOT_IMPLEMENTED) return family;
    PaxPrintDebugMessage(kLine, "Using generic preconfigured PHY loopback\n");
    const DGN_TXRX_PARAMETERS p = _DgnPreconfiguredParameters();
    // Any media type but copper (0) takes the transceiver loopback, the 0xFFFF of a port whose
    // family reports none among them.
    if (PaxGetMediaType(node->AdapterHandle) != 0)
        return DgnTestTcvrLoopback(node, p, nullptr, 0, nullptr, cancel);
    return DgnTestPhyLoopback(node, p, nullptr, 0, nullptr, cancel);
}

PaxStatus _DgnPreconfiguredPcsPhyLoopback(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    if (!Usable(node, cancel)) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(kLine, "Using generic preconfigured PHY PCS loopback\n");
    return DgnTestPcsPhyLoopback(node, _DgnPreconfiguredParameters(), nullptr, 0, nullptr, cancel);
}

PaxStatus _DgnPreconfiguredSwitchLoopback(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    if (!Usable(node, cancel)) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(kLine, "Using generic preconfigured Switch loopback\n");
    return DgnTestSwitchLoopback(node, _DgnPreconfiguredParameters(), nullptr, 0, nullptr, cancel);
}

PaxStatus _DgnPreconfiguredLoopbackVariant0(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    return Variant(node, 0, cancel);
}

PaxStatus _DgnPreconfiguredLoopbackVariant1(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    return Variant(node, 1, cancel);
}

PaxStatus _DgnPreconfiguredLoopback(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t mode = node->DefaultLoopbackMode;
    if (mode == PAX_LOOPBACK_MODE_PHY || mode == PAX_LOOPBACK_MODE_TRANSCEIVER)
        return _DgnPreconfiguredPhyLoopback(node, cancel);
    if (mode == PAX_LOOPBACK_MODE_SWITCH) {
        PaxPrintDebugMessage(kLine, "And here comes the Switch loopback test...\n");
        return _DgnPreconfiguredSwitchLoopback(node, cancel);
    }
    if (DgnIsLinkModeSupported(node, DGN_TEST_TYPE_MAC_LOOPBACK))
        return _DgnPreconfiguredMacLoopback(node, cancel);
    return PAX_NOT_IMPLEMENTED;
}

PaxStatus _DgnPreconfiguredExtendedLoopback(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t mode = node->DefaultLoopbackMode;
    if (mode == PAX_LOOPBACK_MODE_PHY || mode == PAX_LOOPBACK_MODE_TRANSCEIVER)
        return _DgnPreconfiguredLoopbackVariant1(node, cancel);
    if (DgnIsLinkModeSupported(node, DGN_TEST_TYPE_MAC_LOOPBACK))
        return _DgnPreconfiguredLoopbackVariant0(node, cancel);
    return PAX_NOT_IMPLEMENTED;
}

PaxStatus DgnTestPreconfiguredTsoLoopback(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    if (!Usable(node, cancel)) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxResetAdapter(h);
    const uint32_t kept = PaxGetEnabledFeatures(h);
    PaxSetEnabledFeatures(h, 0x2000);
    PaxSetTxDescriptorType(h, 1);
    DGN_TXRX_PARAMETERS p = _DgnPreconfiguredParameters();
    p.PacketFormat = 0xFF060001;
    p.MinRandomPacketSize = 64;
    uint32_t limit = 0;
    PaxGetMaximumFrameSize(h, &limit);
    p.MaxRandomPacketSize = limit;
    p.DontResetAdapter = 1;
    p.EnableOffloads = 0x2000;
    const PaxStatus status = DgnTestLoopback(node, p, nullptr, 0, nullptr, cancel);
    PaxSetEnabledFeatures(h, kept);
    return status;
}

PaxStatus _DgnNetworkTestRun(DGN_ADAPTER_NODE* node, PaxLinkSettings* link, uint32_t count,
                             uint8_t retry, uint32_t* cancel) {
    if (node == nullptr || cancel == nullptr) return PAX_INVALID_PARAMETER;
    if (count == 0) count = 20000;
    const PaxStatus ready = _DgnStartAdapterForTest(node, nullptr, link, 1);
    if (ready == DGN_ADAPTER_NOT_READY) return ready;
    node->TestState = DGN_TEST_STATE_LOOKING_FOR_RESPONDER;
    uint8_t responder[6] = {};
    PaxStatus status = _DgnFindResponder(node, responder, link, cancel);
    if (status == PAX_SUCCESS) {
        node->TestState = DGN_TEST_STATE_RESPONDER_FOUND;
        for (uint32_t restarts = 0;; ++restarts) {
            status = _DgnRunSenderLockStep(node, count, link, 0, 0, 0xFF020001, responder, cancel);
            if (status != DGN_EXPECTED_PACKET_NOT_RECEIVED || retry != 1 || restarts >= 5) break;
            if (_DgnStartAdapterForTest(node, nullptr, link, 1) == DGN_ADAPTER_NOT_READY) break;
            // The last restart gets a longer pause before its run.
            if (restarts == 4) PaxSleepMilliseconds(3000);
        }
    }
    PaxStopAdapter(node->AdapterHandle);
    return status;
}

PaxStatus _DgnNetworkTest(DGN_ADAPTER_NODE* node, PaxLinkSettings* link, uint32_t* cancel) {
    PaxStatus status = PAX_SUCCESS;
    for (int run = 0; run < 3; ++run) {
        status = _DgnNetworkTestRun(node, link, 5000, 1, cancel);
        if (status != DGN_RESPONDER_NOT_FOUND) return status;
        PaxPrintDebugMessage(kLine, "Iteration %d result = %x\n", run, status);
        if (node != nullptr) PaxResetAdapter(node->AdapterHandle);
    }
    return status;
}

PaxStatus _DgnMultiSpeedNetworkTest(DGN_ADAPTER_NODE* node, uint32_t count, uint8_t retry,
                                    uint32_t* cancel) {
    PaxStatus result = PAX_INVALID_PARAMETER;
    if (node != nullptr && cancel != nullptr) {
        PaxAdapterHandle h = node->AdapterHandle;
        PaxLinkSettings kept{};
        kept.Size = sizeof kept;
        PaxGetLinkSettings(h, &kept);
        uint32_t capabilities = 0;
        PaxGetLinkCapabilities(h, &capabilities);
        if (capabilities == 0xFFFF) capabilities = 0;
        capabilities &= ~(0x10u | 0x40u | 0x8000u);
        PaxLinkSettings link{};
        result = _DgnGetDefaultLinkSettings(node, &link);
        static const struct {
            uint32_t Bit, Count;
            const char* Line;
        } kSpeeds[] = {
            {0x1, 2000, "Network test linking at 10 mbit half sending %d packets\n"},
            {0x2, 2000, "Network test linking at 10 mbit full sending %d packets\n"},
            {0x4, 5000, "Network test linking at 100 mbit half sending %d packets\n"},
            {0x8, 5000, "Network test linking at 100 mbit full sending %d packets\n"},
            {0x20, 15000, "Network test linking at 1gb full sending %d packets\n"},
            {0x400, 15000, "Network test linking at 2.5 gb full sending %d packets\n"},
            {0x800, 15000, "Network test linking at 2.5 gb full sending %d packets\n"},
            {0x80, 15000, "Network test linking at 10 gb full sending %d packets\n"},
            {0x100, 30000, "Network test linking at 20 gb full sending %d packets\n"},
            {0x200, 60000, "Network test linking at 40 gb full sending %d packets\n"},
        };
        for (const auto& speed : kSpeeds) {
            if (result != PAX_SUCCESS) break;
            if ((capabilities & speed.Bit) == 0) continue;
            const uint32_t n = count != 0 ? count : speed.Count;
            link.AutoNegAdvertisedSpeedDuplex = speed.Bit;
            if (speed.Bit == 0x400 || speed.Bit == 0x800) link.ForcedSpeedDuplex = speed.Bit;
            PaxPrintDebugMessage(kLine, speed.Line, static_cast<int>(n));
            result = _DgnNetworkTestRun(node, &link, n, retry, cancel);
        }
        PaxLinkState state{};
        state.Size = sizeof state;
        PaxResetLink(h, &kept, &state);
    }
    if (result != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE, "Multispeed Test failed 0x%x (%s)\n",
                             result, PaxGetStatusCodeText(result));
    return result;
}

// ---- The test types ----------------------------------------------------------------------------

namespace {

// The table of test types, made from the rows of dgntesttypes.h in their order: the list of
// names shows the named rows in it; type 31 has two names, the first of which names it, and runs
// once.
#define DGN_DISPATCH_T(id, number, name, runs, slot, flags, need, ...) \
    {number, name, runs, [](const DgnTestCall& c) -> PaxStatus { __VA_ARGS__ }, slot, flags, need},
#define DGN_DISPATCH_A(number, name) \
    {number, name, nullptr, nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE},
#define DGN_DISPATCH_N(id, number, name) DGN_DISPATCH_A(number, name)
constexpr DgnTestTypeRow kTestTypes[] = {
    DGN_TEST_TYPE_TABLE(DGN_DISPATCH_T, DGN_DISPATCH_N, DGN_DISPATCH_A)};
#undef DGN_DISPATCH_T
#undef DGN_DISPATCH_N
#undef DGN_DISPATCH_A

// A second row of a number that ran a test too would never run: the dispatcher takes the first.
constexpr bool EachTypeRunsOneTest() {
    for (size_t i = 0; i < std::size(kTestTypes); ++i)
        for (size_t j = i + 1; j < std::size(kTestTypes); ++j)
            if (kTestTypes[i].Type == kTestTypes[j].Type && kTestTypes[i].Run != nullptr &&
                kTestTypes[j].Run != nullptr)
                return false;
    return true;
}
static_assert(EachTypeRunsOneTest(), "two rows of the table of test types run a test of one type");

// The row that runs for a type (the first with something to run), or null.
const DgnTestTypeRow* FindTest(uint32_t type) {
    for (const DgnTestTypeRow& row : kTestTypes)
        if (row.Type == static_cast<int32_t>(type) && row.Run != nullptr) return &row;
    return nullptr;
}

constexpr size_t CountNames() {
    size_t n = 0;
    for (const DgnTestTypeRow& row : kTestTypes)
        if (row.Name != nullptr) ++n;
    return n;
}

// The list of names: the named rows in their order, then the end row.
constexpr std::array<DGN_TEST_NAME, CountNames() + 1> MakeNames() {
    std::array<DGN_TEST_NAME, CountNames() + 1> names{};
    size_t n = 0;
    for (const DgnTestTypeRow& row : kTestTypes)
        if (row.Name != nullptr) names[n++] = {row.Type, row.Name};
    names[n] = {-1, "Unknown"};
    return names;
}

constexpr std::array<DGN_TEST_NAME, CountNames() + 1> kTestNames = MakeNames();

const DGN_TEST_NAME* FindName(uint32_t type) {
    for (size_t i = 0; i + 1 < kTestNames.size(); ++i)
        if (kTestNames[i].Type == static_cast<int32_t>(type)) return &kTestNames[i];
    return nullptr;
}

}  // namespace

const DgnTestTypeRow* const DgnTestTypeRows = kTestTypes;
const size_t DgnTestTypeRowCount = std::size(kTestTypes);

const DgnTestTypeRow* DgnFindTestType(uint32_t type) {
    return FindTest(type);
}

const DGN_TEST_NAME* const DgnTestNames = kTestNames.data();
const size_t DgnTestNameCount = kTestNames.size() - 1;

const char* DgnGetTestName(uint32_t type) {
    const DGN_TEST_NAME* row = FindName(type);
    return row != nullptr ? row->Name : "Unknown";
}

PaxStatus DgnPerformDiagnosticTest(DGN_ADAPTER_NODE* node, DgnProgressCallback callback,
                                   uint32_t intervalMs, uint32_t type, uint32_t* cancel, void* x1,
                                   void* x2) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering %s\n", "DgnPerformDiagnosticTest");
    _DgnRegisterStatusTexts();
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxLinkSettings link{};
    _DgnGetDefaultLinkSettings(node, &link);
    uint32_t local = 0;
    uint32_t* k = cancel != nullptr ? cancel : &local;
    *k = 0;
    uint32_t interval = intervalMs != 0 ? intervalMs : kDefaultInterval;
    const DgnTestTypeRow* test = FindTest(type);
    bool perPacket = false, timer = false;
    uint32_t timerIndex = 0;
    if (callback != nullptr) {
        if (test != nullptr && (test->Flags & DGN_TEST_PER_PACKET) != 0)
            perPacket = DgnRegisterTxRxCallback(node, callback, interval, node) == PAX_SUCCESS;
        else
            timer = PaxRegisterTimerCallback(callback, &interval, node, &timerIndex) == PAX_SUCCESS;
    }
    const TestSetUp kept = KeepSetUp(node->AdapterHandle);
    const PaxStatus result =
        test != nullptr ? test->Run({node, k, &link, x1, x2}) : PaxStatus{PAX_NOT_IMPLEMENTED};
    PutBackSetUp(node->AdapterHandle, kept);
    if (result != PAX_SUCCESS)
        if (const DGN_TEST_NAME* row = FindName(type))
            PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE, "Test '%s' failed 0x%x (%s)\n",
                                 row->Name, result, PaxGetStatusCodeText(result));
    if (callback != nullptr) {
        if (perPacket) DgnUnregisterTxRxCallback(node);
        if (timer) PaxUnregisterTimerCallback(timerIndex);
        PaxSleepMilliseconds(interval);
    }
    return result;
}
