// The diagnostics library's test entry points: one public function per test slot. Each checks
// its arguments, brings the adapter into the state its test needs (reset, queues, statistics,
// link settings), marks the record as running, calls the family's slot and answers "Not
// Implemented" for an empty one; the dispatcher (DgnPerformDiagnosticTest) reaches most of them
// by test type.
//
// Letters of the arguments, as with the slots: R the record, P the parameters (the loopback and
// transmit/receive entry points take them by value, so the slot works on a copy), L link
// settings or null, D destination or null (broadcast), N payload length, B payload buffer or
// null, K the caller's cancel word or null, S the caller's result text or null.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// The statistics summary a family's slot 11 fills.
struct DGN_IEEE_STATISTICS {
    uint64_t GoodPacketsReceived;
    uint64_t CrcErrors;
    uint64_t MissedPackets;
    uint64_t PacketsRequested;
    uint64_t ReceiveErrorTotal;
    uint64_t TotalPacketsReceived;
};
static_assert(sizeof(DGN_IEEE_STATISTICS) == 48);

// ---- Loopback --------------------------------------------------------------------------------
PaxStatus DgnTestLoopback(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l,
                          uint16_t n, void* b, uint32_t* k);
PaxStatus DgnTestPhyLoopback(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l,
                             uint16_t n, void* b, uint32_t* k);
PaxStatus DgnTestPcsPhyLoopback(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l,
                                uint16_t n, void* b, uint32_t* k);
PaxStatus DgnTestMacLoopback(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l,
                             uint16_t n, void* b, uint32_t* k);
PaxStatus DgnTestSwitchLoopback(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l,
                                uint16_t n, void* b, uint32_t* k);
PaxStatus DgnTestTcvrLoopback(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l,
                              uint16_t n, void* b, uint32_t* k);

// ---- Transmit and receive ---------------------------------------------------------------------
PaxStatus DgnTestTransmit(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l,
                          const uint8_t* d, uint16_t n, void* b, uint32_t* k);
PaxStatus DgnTestCustomBlastTransmit(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l,
                                     const uint8_t* d, const char* file, uint32_t* k);
PaxStatus DgnTestReceive(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l, uint16_t n,
                         void* b, uint32_t* k);
PaxStatus DgnTestTransmitAndReceive(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l,
                                    const uint8_t* d, uint16_t n, void* b, uint32_t* k);
// The lock-step test: prepares the adapter, waits for link and runs slot 40 once; 0 when
// cancelled.
PaxStatus DgnTestTransmitAndReceiveLockStep(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p,
                                            PaxLinkSettings* l, const uint8_t* d, uint16_t n,
                                            void* b, uint32_t* k);
PaxStatus DgnTestLockStep(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, const uint8_t* d, uint16_t n,
                          void* b, uint32_t* k);
PaxStatus DgnTestResponder(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p, PaxLinkSettings* l,
                           uint32_t* k);
PaxStatus DgnTestTransmitAndDumpReceive(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS p,
                                        const uint8_t* x, uint32_t* k);
PaxStatus DgnTestSender(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS* p, PaxLinkSettings* l, uint16_t n,
                        void* b, uint32_t* k);

// ---- Forced speed and peer --------------------------------------------------------------------
// Speed codes: 1 10 half, 2 10 full, 4 100 half, 8 100 full, 16 1000 half, 32 1000 full.
PaxStatus DgnTestForcedSpeedTransmit(DGN_ADAPTER_NODE* r, uint32_t speed, uint64_t count,
                                     uint32_t* k);
PaxStatus DgnTestForcedSpeedReceive(DGN_ADAPTER_NODE* r, uint32_t speed, uint64_t count,
                                    uint32_t* k);
PaxStatus DgnTestReceiveFromPeer(DGN_ADAPTER_NODE* r, uint32_t speed, uint64_t count, void* peer,
                                 uint32_t* k);
PaxStatus DgnTestTransmitToPeer(DGN_ADAPTER_NODE* r, uint32_t speed, uint32_t* k);

// ---- Tests behind a readiness reset, and tests with their lines ------------------------------
PaxStatus DgnTestAdapterRegisters(DGN_ADAPTER_NODE* r, uint32_t* result, uint32_t* k);
PaxStatus DgnTestFifo(DGN_ADAPTER_NODE* r, uint32_t* k);
PaxStatus DgnTestEeprom(DGN_ADAPTER_NODE* r);
PaxStatus DgnTestShadowRam(DGN_ADAPTER_NODE* r);
PaxStatus DgnTestDmac(DGN_ADAPTER_NODE* r);
PaxStatus DgnTestQavOneQueue(DGN_ADAPTER_NODE* r, void* x, uint32_t* k);
PaxStatus DgnTestQavTwoQueues(DGN_ADAPTER_NODE* r, void* x, uint32_t* k);
PaxStatus DgnTestQavMixedQueues(DGN_ADAPTER_NODE* r, void* x, uint32_t* k);
PaxStatus DgnTestQavConstantIntervals(DGN_ADAPTER_NODE* r, void* x, uint32_t* k);
PaxStatus DgnTestIpSecurity(DGN_ADAPTER_NODE* r, void* x, uint32_t* k);
PaxStatus DgnTestModem(DGN_ADAPTER_NODE* r, uint32_t* k);
PaxStatus DgnTestInterrupt(DGN_ADAPTER_NODE* r);
PaxStatus DgnTestMsiXInterrupts(DGN_ADAPTER_NODE* r);
PaxStatus DgnTestFlashSecurity(DGN_ADAPTER_NODE* r);
PaxStatus DgnTestFirmwareInterface(DGN_ADAPTER_NODE* r);
PaxStatus DgnRunRmxSelfTest(DGN_ADAPTER_NODE* r);
PaxStatus DgnTestExternalLoopback(DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS* p, char* s,
                                  uint32_t* k);
PaxStatus DgnTestLink(DGN_ADAPTER_NODE* r, uint32_t* k);
// The flash test: "not supported" without a flash window; a known flash passes unless the
// family's own test (slot 106) fails it.
PaxStatus DgnTestFlash(DGN_ADAPTER_NODE* r);

// ---- Offload tests ------------------------------------------------------------------------------
PaxStatus DgnTestTxChecksumOffload(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestRxChecksumOffload(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestSctpTxCrc(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestSctpRxCrc(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestRss(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestVlan(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestPortVlan(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestQsplit(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestDceArbiter(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestRxQueues(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestNfs(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestLanseal(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestIpSec(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestIpSecWithTso(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestBcnTx(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestTimeSyncOffload(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestFiveTupleFilters(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestRsc(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestFcoe(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestSteerwell(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestIovNvgreFiltering(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestIovVxlanFiltering(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestIovNvgreOffload(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestIovVxlanOffload(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t* k);
PaxStatus DgnTestWakeUp(DGN_ADAPTER_NODE* r, uint32_t* k);
PaxStatus DgnTestBcnRx(DGN_ADAPTER_NODE* r, PaxLinkSettings* l, uint32_t mode, uint32_t* k);

// ---- Pass-through entry points ------------------------------------------------------------------
PaxStatus DgnGetCableQuality(DGN_ADAPTER_NODE* r, void* x, void* y);
uint8_t DgnCheckModeBits(DGN_ADAPTER_NODE* r, uint32_t value);
PaxStatus DgnGetRmxStatus(DGN_ADAPTER_NODE* r, uint32_t* a, uint32_t* b, uint32_t* c);
// The management-engine status: states and the detail codes beside the self-test result word.
enum : uint32_t { DGN_RMX_NOT_IMPLEMENTED = 0, DGN_RMX_PASS = 1, DGN_RMX_FAIL = 2 };
enum : uint32_t {
    DGN_RMX_NONE = 0,
    DGN_RMX_ADAPTER_NOT_RMX = 1,
    DGN_RMX_WRONG_NVM_TYPE = 2,
    DGN_RMX_DISABLED = 3,
    DGN_RMX_FW_CLOCK_ERROR = 5,
    DGN_RMX_FW_RESET_LOOP = 6,
    DGN_RMX_LAN_CONNECTIVITY_ERROR = 8,
    DGN_RMX_PACKET_TYPE_FILTERS_ERROR = 9,
};
PaxStatus DgnTestTdr(DGN_ADAPTER_NODE* r, char* s, uint32_t* k);
PaxStatus DgnTestFan(DGN_ADAPTER_NODE* r);
PaxStatus DgnTestHwAlarmsOnly(DGN_ADAPTER_NODE* r);
PaxStatus DgnTestHwAlarms(DGN_ADAPTER_NODE* r);
PaxStatus DgnTestOverheat(DGN_ADAPTER_NODE* r);
PaxStatus DgnTestPeBasic(DGN_ADAPTER_NODE* r);
PaxStatus DgnTestIwarpLoopback(DGN_ADAPTER_NODE* r);
PaxStatus DgnTestCircuitBreaker(DGN_ADAPTER_NODE* r);
PaxStatus DgnTestPhyPowerDown(DGN_ADAPTER_NODE* r);
PaxStatus DgnTestLinkDisconnect(DGN_ADAPTER_NODE* r, uint8_t flag);
PaxStatus DgnTestFifoShorts(DGN_ADAPTER_NODE* r, uint32_t* result);
PaxStatus DgnTestFifoEcc(DGN_ADAPTER_NODE* r, uint32_t* result);
PaxStatus DgnTestIov(DGN_ADAPTER_NODE* r, uint32_t* k);
PaxStatus DgnTestRxFilters(DGN_ADAPTER_NODE* r, uint32_t* k);
PaxStatus DgnTestNvmAutoload(DGN_ADAPTER_NODE* r, uint32_t* k);
PaxStatus DgnTestPushMode(DGN_ADAPTER_NODE* r, uint32_t* k);
PaxStatus DgnTestEee(DGN_ADAPTER_NODE* r, void* x, uint32_t* k);
PaxStatus DgnAddCloudFilters(DGN_ADAPTER_NODE* r, void* x, void* y);
PaxStatus DgnRemoveCloudFilters(DGN_ADAPTER_NODE* r, void* x, void* y);
// The family's Qsplit set-up (enable 1) or tear-down; the counts and the mode flag come back
// through the pointers (the address count also goes in, for the tear-down).
PaxStatus DgnSetupQsplitForTest(DGN_ADAPTER_NODE* r, uint32_t* addressCount, uint32_t* poolCount,
                                uint32_t* queuesPerPool, uint8_t* modeFlag, uint32_t enable);
PaxStatus DgnGetThroughput(DGN_ADAPTER_NODE* r);
PaxStatus DgnGet64BitTxCounter(DGN_ADAPTER_NODE* r, uint64_t* counter);
PaxStatus DgnGet64BitRxCounter(DGN_ADAPTER_NODE* r, uint64_t* counter);
PaxStatus DgnGetIeeeStatistics(DGN_ADAPTER_NODE* r, DGN_IEEE_STATISTICS* statistics);
PaxStatus DgnCallSlot12(DGN_ADAPTER_NODE* r, uint32_t value, uint8_t flag);
PaxStatus _DgnNotImplemented();
