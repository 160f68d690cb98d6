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

// What the dispatcher hands a test: the record, the cancel word (the caller's or its own), the
// link settings the network test starts from and the caller's two extra arguments.
struct TestCall {
    DGN_ADAPTER_NODE* Node;
    uint32_t* Cancel;
    PaxLinkSettings* Link;
    void* X1;
    void* X2;
};

// One test type: its number, its name in the list of names (null: none), what runs for it
// (null: nothing, the type is "Not Implemented"), and whether a progress callback follows its
// packets rather than a timer. The rows are in the order the list of names shows them; type 31
// has two names, the first of which names it, and runs once.
struct TestType {
    int32_t Type;
    const char* Name;
    PaxStatus (*Run)(const TestCall& c);
    bool PerPacket;
};

constexpr TestType kTestTypes[] = {
    {DGN_TEST_TYPE_EEPROM, "EEPROM", [](const TestCall& c) { return DgnTestEeprom(c.Node); },
     false},
    {DGN_TEST_TYPE_FIFO, "FIFO", [](const TestCall& c) { return DgnTestFifo(c.Node, c.Cancel); },
     false},
    {DGN_TEST_TYPE_REGISTER, "Register",
     [](const TestCall& c) {
         uint32_t registers = 0;
         return DgnTestAdapterRegisters(c.Node, &registers, c.Cancel);
     },
     false},
    {DGN_TEST_TYPE_INTERRUPT, "Interrupt",
     [](const TestCall& c) { return DgnTestInterrupt(c.Node); }, false},
    {DGN_TEST_TYPE_MAC_LOOPBACK, "MAC Loopback",
     [](const TestCall& c) { return _DgnPreconfiguredMacLoopback(c.Node, c.Cancel); }, true},
    {DGN_TEST_TYPE_PHY_LOOPBACK, "PHY Loopback",
     [](const TestCall& c) { return _DgnPreconfiguredPhyLoopback(c.Node, c.Cancel); }, true},
    {DGN_TEST_TYPE_TRANSCEIVER_LOOPBACK, "Tranceiver Loopback", nullptr, false},
    {DGN_TEST_TYPE_EXTERNAL_LOOPBACK, "External Loopback",
     [](const TestCall& c) {
         if (c.X1 == nullptr) return _DgnMakeStatus(DGN_LOOPBACK_FAILED);
         if (c.Node->TestFunctions.DgnFuncTestExternalLoopback == nullptr)
             return PaxStatus{PAX_NOT_IMPLEMENTED};
         return c.Node->TestFunctions.DgnFuncTestExternalLoopback(
             c.Node, static_cast<DGN_TXRX_PARAMETERS*>(c.X1), static_cast<char*>(c.X2), c.Cancel);
     },
     false},
    {DGN_TEST_TYPE_LINK, "Link", [](const TestCall& c) { return DgnTestLink(c.Node, c.Cancel); },
     false},
    {DGN_TEST_TYPE_NETWORK, "Network",
     [](const TestCall& c) {
         if (c.X1 != nullptr) {
             c.Link->AutoNegEnabled = 1;
             c.Link->AutoNegAdvertisedSpeedDuplex = *static_cast<uint32_t*>(c.X1);
         }
         return _DgnNetworkTest(c.Node, c.Link, c.Cancel);
     },
     true},
    {DGN_TEST_TYPE_TDR, "TDR",
     [](const TestCall& c) { return DgnTestTdr(c.Node, static_cast<char*>(c.X2), c.Cancel); },
     false},
    {DGN_TEST_TYPE_IP_SECURITY, "IPSecurity",
     [](const TestCall& c) {
         return c.X1 != nullptr ? DgnTestIpSecurity(c.Node, c.X1, c.Cancel)
                                : PaxStatus{PAX_INVALID_PARAMETER};
     },
     false},
    {DGN_TEST_TYPE_MODEM, "Modem", [](const TestCall& c) { return DgnTestModem(c.Node, c.Cancel); },
     false},
    {DGN_TEST_TYPE_RMX, "Korvash(R) RMX",
     [](const TestCall& c) { return DgnRunRmxSelfTest(c.Node); }, false},
    {DGN_TEST_TYPE_LOOPBACK, "Loopback",
     [](const TestCall& c) { return _DgnPreconfiguredLoopback(c.Node, c.Cancel); }, false},
    {DGN_TEST_TYPE_EXTENDED_LOOPBACK, "Extended Loopback",
     [](const TestCall& c) { return _DgnPreconfiguredExtendedLoopback(c.Node, c.Cancel); }, false},
    {DGN_TEST_TYPE_TSO, "TSO",
     [](const TestCall& c) {
         PaxPrintDebugMessage(kLine, "Calling Preconfigured Tso Test\n");
         return DgnTestPreconfiguredTsoLoopback(c.Node, c.Cancel);
     },
     false},
    {DGN_TEST_TYPE_TX_CHECKSUM_OFFLOAD, "TX Checksum Offload",
     [](const TestCall& c) { return DgnTestTxChecksumOffload(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_RX_CHECKSUM_OFFLOAD, "RX Checksum Offload",
     [](const TestCall& c) { return DgnTestRxChecksumOffload(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_VLAN, "VLAN",
     [](const TestCall& c) { return DgnTestVlan(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_QSPLIT, "Qsplit",
     [](const TestCall& c) { return DgnTestQsplit(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_NFS, "NFS",
     [](const TestCall& c) { return DgnTestNfs(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_DCE, "DCE",
     [](const TestCall& c) { return DgnTestDceArbiter(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_RX_QUEUES, "Rx Queues",
     [](const TestCall& c) { return DgnTestRxQueues(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_LANSEAL, "Lanseal",
     [](const TestCall& c) { return DgnTestLanseal(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_RX_FILTERS, "RX Filters",
     [](const TestCall& c) { return DgnTestRxFilters(c.Node, c.Cancel); }, false},
    {DGN_TEST_TYPE_IPSEC, "IPSec",
     [](const TestCall& c) { return DgnTestIpSec(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_IPSEC_WITH_TSO, "IPSec w/ TSO",
     [](const TestCall& c) { return DgnTestIpSecWithTso(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_TIME_SYNC, "Time Sync",
     [](const TestCall& c) { return DgnTestTimeSyncOffload(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_RX_FILTERS, "Rx Filters", nullptr, false},
    {DGN_TEST_TYPE_FIVE_TUPLE_FILTERS, "5 tuple filter Offload",
     [](const TestCall& c) { return DgnTestFiveTupleFilters(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_SCTP_TX_CRC, "SCTP Crc Offload",
     [](const TestCall& c) { return DgnTestSctpTxCrc(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_BCN_CM_TAG, "BCN CM Tag Offload",
     [](const TestCall& c) { return DgnTestBcnTx(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_SHORT_BCN_RX_FILTERS, "Short BCN Rx Filters",
     [](const TestCall& c) { return DgnTestBcnRx(c.Node, nullptr, 1, c.Cancel); }, false},
    {DGN_TEST_TYPE_BCN_RX_FILTER, "BCN RX Filter",
     [](const TestCall& c) { return DgnTestBcnRx(c.Node, nullptr, 2, c.Cancel); }, false},
    {DGN_TEST_TYPE_RSC, "RSC Offload",
     [](const TestCall& c) { return DgnTestRsc(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_IOV, "IOV", [](const TestCall& c) { return DgnTestIov(c.Node, c.Cancel); },
     false},
    {DGN_TEST_TYPE_FCOE, "FCoE Tx/Rx Features",
     [](const TestCall& c) { return DgnTestFcoe(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_SCTP_RX_CRC, "SCTP Rx CRC Offload",
     [](const TestCall& c) { return DgnTestSctpRxCrc(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_RSS, "RSS Offload",
     [](const TestCall& c) { return DgnTestRss(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_PHY_POWER_DOWN, "PHY Power Down",
     [](const TestCall& c) { return DgnTestPhyPowerDown(c.Node); }, false},
    {DGN_TEST_TYPE_PHY_LINK_DISCONNECT, "PHY Link Disconnect",
     [](const TestCall& c) { return DgnTestLinkDisconnect(c.Node, 1); }, false},
    {DGN_TEST_TYPE_MSIX_INTERRUPTS, "MSIX Interrupts",
     [](const TestCall& c) { return DgnTestMsiXInterrupts(c.Node); }, false},
    {DGN_TEST_TYPE_STEERWELL, "Steerwell filter Offload",
     [](const TestCall& c) { return DgnTestSteerwell(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_WAKE_UP_FILTERS, "Wake Up Filters",
     [](const TestCall& c) { return DgnTestWakeUp(c.Node, c.Cancel); }, false},
    {DGN_TEST_TYPE_HW_ALARMS, "HW Alarms",
     [](const TestCall& c) { return DgnTestHwAlarms(c.Node); }, false},
    {DGN_TEST_TYPE_EEE, "EEE",
     [](const TestCall& c) { return DgnTestEee(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_SHADOW_RAM, nullptr, [](const TestCall& c) { return DgnTestShadowRam(c.Node); },
     false},
    {DGN_TEST_TYPE_DMA_COALESCING, nullptr, [](const TestCall& c) { return DgnTestDmac(c.Node); },
     false},
    {DGN_TEST_TYPE_QAV_ONE_QUEUE, nullptr,
     [](const TestCall& c) { return DgnTestQavOneQueue(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_QAV_TWO_QUEUES, nullptr,
     [](const TestCall& c) { return DgnTestQavTwoQueues(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_QAV_MIXED_QUEUES, nullptr,
     [](const TestCall& c) { return DgnTestQavMixedQueues(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_QAV_CONSTANT_INTERVALS, nullptr,
     [](const TestCall& c) { return DgnTestQavConstantIntervals(c.Node, nullptr, c.Cancel); },
     false},
    {DGN_TEST_TYPE_NVM_SECURITY, "NVM Security",
     [](const TestCall& c) { return DgnTestFlashSecurity(c.Node); }, false},
    {DGN_TEST_TYPE_SWITCH_LOOPBACK, "Switch Loopback",
     [](const TestCall& c) { return _DgnPreconfiguredSwitchLoopback(c.Node, c.Cancel); }, false},
    {DGN_TEST_TYPE_NVGRE_FILTERING, "NVGRE Filtering",
     [](const TestCall& c) { return DgnTestIovNvgreFiltering(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_NVGRE_OFFLOAD, "NVGRE Offload",
     [](const TestCall& c) { return DgnTestIovNvgreOffload(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_VXLAN_FILTERING, "VXLAN Filtering",
     [](const TestCall& c) { return DgnTestIovVxlanFiltering(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_VXLAN_OFFLOAD, "VXLAN Offload",
     [](const TestCall& c) { return DgnTestIovVxlanOffload(c.Node, nullptr, c.Cancel); }, false},
    {DGN_TEST_TYPE_PUSH_MODE_TX, "Push Mode TX",
     [](const TestCall& c) { return DgnTestPushMode(c.Node, c.Cancel); }, false},
    {DGN_TEST_TYPE_PE_BASIC, nullptr, [](const TestCall& c) { return DgnTestPeBasic(c.Node); },
     false},
    {DGN_TEST_TYPE_FLASH, nullptr, [](const TestCall& c) { return DgnTestFlash(c.Node); }, false},
    {DGN_TEST_TYPE_NVM_AUTOLOAD, "NVM Autoload",
     [](const TestCall& c) { return DgnTestNvmAutoload(c.Node, c.Cancel); }, false},
    {DGN_TEST_TYPE_PCS_PHY_LOOPBACK, "PCS PHY Loopback",
     [](const TestCall& c) { return _DgnPreconfiguredPcsPhyLoopback(c.Node, c.Cancel); }, true},
    {DGN_TEST_TYPE_PORT_VLAN, nullptr,
     [](const TestCall& c) { return DgnTestPortVlan(c.Node, nullptr, c.Cancel); }, false},
};

// The row that runs for a type (the first with something to run), or null.
const TestType* FindTest(uint32_t type) {
    for (const TestType& row : kTestTypes)
        if (row.Type == static_cast<int32_t>(type) && row.Run != nullptr) return &row;
    return nullptr;
}

constexpr size_t CountNames() {
    size_t n = 0;
    for (const TestType& row : kTestTypes)
        if (row.Name != nullptr) ++n;
    return n;
}

// The list of names: the named rows in their order, then the end row.
constexpr std::array<DGN_TEST_NAME, CountNames() + 1> MakeNames() {
    std::array<DGN_TEST_NAME, CountNames() + 1> names{};
    size_t n = 0;
    for (const TestType& row : kTestTypes)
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
    const TestType* test = FindTest(type);
    bool perPacket = false, timer = false;
    uint32_t timerIndex = 0;
    if (callback != nullptr) {
        if (test != nullptr && test->PerPacket)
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
