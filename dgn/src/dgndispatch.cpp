// The test dispatcher, the test names and the preconfigured tests.
#include "dgn/src/dgndispatch.h"

#include <cstring>

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnpendingtests.h"
#include "dgn/src/dgnservices.h"
#include "dgn/src/dgnstatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

const DGN_TEST_NAME DgnTestNames[] = {
    {1, "EEPROM"},
    {2, "FIFO"},
    {3, "Register"},
    {4, "Interrupt"},
    {5, "MAC Loopback"},
    {6, "PHY Loopback"},
    {7, "Tranceiver Loopback"},
    {8, "External Loopback"},
    {11, "Link"},
    {12, "Network"},
    {13, "TDR"},
    {14, "IPSecurity"},
    {15, "Modem"},
    {16, "Korvash(R) RMX"},
    {17, "Loopback"},
    {18, "Extended Loopback"},
    {19, "TSO"},
    {20, "TX Checksum Offload"},
    {21, "RX Checksum Offload"},
    {22, "VLAN"},
    {23, "Qsplit"},
    {24, "NFS"},
    {25, "DCE"},
    {26, "Rx Queues"},
    {27, "Lanseal"},
    {31, "RX Filters"},
    {28, "IPSec"},
    {29, "IPSec w/ TSO"},
    {30, "Time Sync"},
    {31, "Rx Filters"},
    {32, "5 tuple filter Offload"},
    {33, "SCTP Crc Offload"},
    {34, "BCN CM Tag Offload"},
    {35, "Short BCN Rx Filters"},
    {36, "BCN RX Filter"},
    {37, "RSC Offload"},
    {38, "IOV"},
    {39, "FCoE Tx/Rx Features"},
    {40, "SCTP Rx CRC Offload"},
    {41, "RSS Offload"},
    {42, "PHY Power Down"},
    {43, "PHY Link Disconnect"},
    {44, "MSIX Interrupts"},
    {45, "Steerwell filter Offload"},
    {46, "Wake Up Filters"},
    {47, "HW Alarms"},
    {48, "EEE"},
    {55, "NVM Security"},
    {56, "Switch Loopback"},
    {57, "NVGRE Filtering"},
    {58, "NVGRE Offload"},
    {59, "VXLAN Filtering"},
    {60, "VXLAN Offload"},
    {61, "Push Mode TX"},
    {64, "NVM Autoload"},
    {65, "PCS PHY Loopback"},
    {-1, "Unknown"},
};
const size_t DgnTestNameCount = sizeof DgnTestNames / sizeof DgnTestNames[0] - 1;

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kDefaultInterval = 500;
constexpr uint32_t kKindMac = 0, kKindPhy = 1;

const DGN_TEST_NAME* FindName(uint32_t type) {
    for (size_t i = 0; i < DgnTestNameCount; ++i)
        if (DgnTestNames[i].Type == static_cast<int32_t>(type)) return &DgnTestNames[i];
    return nullptr;
}

bool PerPacket(uint32_t type) {
    return type == 5 || type == 6 || type == 12 || type == 65;
}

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
    bool perPacket = false, timer = false;
    uint32_t timerIndex = 0;
    if (callback != nullptr) {
        if (PerPacket(type))
            perPacket = DgnRegisterTxRxCallback(node, callback, interval, node) == PAX_SUCCESS;
        else
            timer = PaxRegisterTimerCallback(callback, &interval, node, &timerIndex) == PAX_SUCCESS;
    }
    uint32_t registers = 0;
    PaxStatus result;
    const TestSetUp kept = KeepSetUp(node->AdapterHandle);
    switch (type) {
        case 1:
            result = DgnTestEeprom(node);
            break;
        case 2:
            result = DgnTestFifo(node, k);
            break;
        case 3:
            result = DgnTestAdapterRegisters(node, &registers, k);
            break;
        case 4:
            result = DgnTestInterrupt(node);
            break;
        case 5:
            result = _DgnPreconfiguredMacLoopback(node, k);
            break;
        case 6:
            result = _DgnPreconfiguredPhyLoopback(node, k);
            break;
        case 8:
            if (x1 == nullptr)
                result = _DgnMakeStatus(DGN_LOOPBACK_FAILED);
            else if (node->TestFunctions.DgnFuncTestExternalLoopback == nullptr)
                result = PAX_NOT_IMPLEMENTED;
            else
                result = node->TestFunctions.DgnFuncTestExternalLoopback(
                    node, static_cast<DGN_TXRX_PARAMETERS*>(x1), static_cast<char*>(x2), k);
            break;
        case 11:
            result = DgnTestLink(node, k);
            break;
        case 12:
            if (x1 != nullptr) {
                link.AutoNegEnabled = 1;
                link.AutoNegAdvertisedSpeedDuplex = *static_cast<uint32_t*>(x1);
            }
            result = _DgnNetworkTest(node, &link, k);
            break;
        case 13:
            result = DgnTestTdr(node, static_cast<char*>(x2), k);
            break;
        case 14:
            result = x1 != nullptr ? DgnTestIpSecurity(node, x1, k) : PAX_INVALID_PARAMETER;
            break;
        case 15:
            result = DgnTestModem(node, k);
            break;
        case 16:
            result = DgnRunRmxSelfTest(node);
            break;
        case 17:
            result = _DgnPreconfiguredLoopback(node, k);
            break;
        case 18:
            result = _DgnPreconfiguredExtendedLoopback(node, k);
            break;
        case 19:
            PaxPrintDebugMessage(kLine, "Calling Preconfigured Tso Test\n");
            result = DgnTestPreconfiguredTsoLoopback(node, k);
            break;
        case 20:
            result = DgnTestTxChecksumOffload(node, nullptr, k);
            break;
        case 21:
            result = DgnTestRxChecksumOffload(node, nullptr, k);
            break;
        case 22:
            result = DgnTestVlan(node, nullptr, k);
            break;
        case 23:
            result = DgnTestQsplit(node, nullptr, k);
            break;
        case 24:
            result = DgnTestNfs(node, nullptr, k);
            break;
        case 25:
            result = DgnTestDceArbiter(node, nullptr, k);
            break;
        case 26:
            result = DgnTestRxQueues(node, nullptr, k);
            break;
        case 27:
            result = DgnTestLanseal(node, nullptr, k);
            break;
        case 28:
            result = DgnTestIpSec(node, nullptr, k);
            break;
        case 29:
            result = DgnTestIpSecWithTso(node, nullptr, k);
            break;
        case 30:
            result = DgnTestTimeSyncOffload(node, nullptr, k);
            break;
        case 31:
            result = DgnTestRxFilters(node, k);
            break;
        case 32:
            result = DgnTestFiveTupleFilters(node, nullptr, k);
            break;
        case 33:
            result = DgnTestSctpTxCrc(node, nullptr, k);
            break;
        case 34:
            result = DgnTestBcnTx(node, nullptr, k);
            break;
        case 35:
            result = DgnTestBcnRx(node, nullptr, 1, k);
            break;
        case 36:
            result = DgnTestBcnRx(node, nullptr, 2, k);
            break;
        case 37:
            result = DgnTestRsc(node, nullptr, k);
            break;
        case 38:
            result = DgnTestIov(node, k);
            break;
        case 39:
            result = DgnTestFcoe(node, nullptr, k);
            break;
        case 40:
            result = DgnTestSctpRxCrc(node, nullptr, k);
            break;
        case 41:
            result = DgnTestRss(node, nullptr, k);
            break;
        case 42:
            result = DgnTestPhyPowerDown(node);
            break;
        case 43:
            result = DgnTestLinkDisconnect(node, 1);
            break;
        case 44:
            result = DgnTestMsiXInterrupts(node);
            break;
        case 45:
            result = DgnTestSteerwell(node, nullptr, k);
            break;
        case 46:
            result = DgnTestWakeUp(node, k);
            break;
        case 47:
            result = DgnTestHwAlarms(node);
            break;
        case 48:
            result = DgnTestEee(node, nullptr, k);
            break;
        case 49:
            result = DgnTestShadowRam(node);
            break;
        case 50:
            result = DgnTestDmac(node);
            break;
        case 51:
            result = DgnTestQavOneQueue(node, nullptr, k);
            break;
        case 52:
            result = DgnTestQavTwoQueues(node, nullptr, k);
            break;
        case 53:
            result = DgnTestQavMixedQueues(node, nullptr, k);
            break;
        case 54:
            result = DgnTestQavConstantIntervals(node, nullptr, k);
            break;
        case 55:
            result = DgnTestFlashSecurity(node);
            break;
        case 56:
            result = _DgnPreconfiguredSwitchLoopback(node, k);
            break;
        case 57:
            result = DgnTestIovNvgreFiltering(node, nullptr, k);
            break;
        case 58:
            result = DgnTestIovNvgreOffload(node, nullptr, k);
            break;
        case 59:
            result = DgnTestIovVxlanFiltering(node, nullptr, k);
            break;
        case 60:
            result = DgnTestIovVxlanOffload(node, nullptr, k);
            break;
        case 61:
            result = DgnTestPushMode(node, k);
            break;
        case 62:
            result = DgnTestPeBasic(node);
            break;
        case 63:
            result = DgnTestFlash(node);
            break;
        case 64:
            result = DgnTestNvmAutoload(node, k);
            break;
        case 65:
            result = _DgnPreconfiguredPcsPhyLoopback(node, k);
            break;
        case 66:
            result = DgnTestPortVlan(node, nullptr, k);
            break;
        default:
            result = PAX_NOT_IMPLEMENTED;
            break;
    }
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
