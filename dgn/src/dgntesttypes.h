// The diagnostic test types: a row per type with what the dispatcher, dgn-host and the tests
// know of it, so that a type is written down once. The enum of names (DGN_TEST_TYPE_EEPROM = 1,
// ...) is made from the rows: the numbers a caller hands DgnPerformDiagnosticTest, a family lists
// among its supported tests and `dgn-host names` prints. The dispatcher makes its table of test
// types and its list of names from the same rows (dgndispatch.cpp), in their order; dgn-host's
// listing and refusals, the docs test and the dispatcher's tests read that table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

// What a test needs beyond the sound adapter in its slot, which dgn-host's listing gives while
// it is not met (dgn-host says what meets each and how it tells whether the adapter has it).
enum DgnTestNeed : uint32_t {
    DGN_NEED_NONE,
    DGN_NEED_LOOPBACK_PLUG,   // a plug that turns the port's frames back
    DGN_NEED_LINK_PARTNER,    // a cable to another port or to a switch
    DGN_NEED_RESPONDER,       // a responder at the other end of the cable
    DGN_NEED_RSS_DMA_MEMORY,  // the DMA memory of the switch host's receive queues
    DGN_NEED_SECURE_FLASH,    // a gigabit flash in its secure mode
};

// What a test does besides its check.
constexpr uint32_t DGN_TEST_ALONE = 0x1;       // called with the adapter alone: no cancel word
constexpr uint32_t DGN_TEST_LOOPS = 0x2;       // takes back the frames it sends
constexpr uint32_t DGN_TEST_PER_PACKET = 0x4;  // a progress callback follows its packets

// The family slot whose filling alone decides whether a type is offered (dgn-host offers it only
// while the family filled it), as its offset in the record's test functions.
#define DGN_SLOT(member) offsetof(DGN_TEST_FUNCTIONS, member)
constexpr size_t DGN_NO_SLOT = SIZE_MAX;

// The rows, in the order of the list of names:
//   T(id, number, name, runs, slot, flags, need, body...)  a type that runs a test: its name in
//     the list of names (nullptr: none, "Unknown"), for a type without one what the listing says
//     runs there, the slot above, the flags, the need, and the statements that run the test with
//     the dispatcher's call `c` (DgnTestCall, dgndispatch.h)
//   N(id, number, name)  a type with a name and no test: "Not Implemented"
//   A(number, name)      another name of a type, after the row that names it; it runs nothing
// The numbers the rows skip, and those above the last, have no test either.
// clang-format off
#define DGN_TEST_TYPE_TABLE(T, N, A)                                                               \
    T(EEPROM, 1, "EEPROM", nullptr, DGN_SLOT(DgnFuncTestEeprom), DGN_TEST_ALONE, DGN_NEED_NONE,    \
      return DgnTestEeprom(c.Node);)                                                               \
    T(FIFO, 2, "FIFO", nullptr, DGN_SLOT(DgnFuncTestFifo), 0, DGN_NEED_NONE,                       \
      return DgnTestFifo(c.Node, c.Cancel);)                                                       \
    T(REGISTER, 3, "Register", nullptr, DGN_SLOT(DgnFuncTestAdapterRegisters), 0, DGN_NEED_NONE,   \
      uint32_t registers = 0;                                                                      \
      return DgnTestAdapterRegisters(c.Node, &registers, c.Cancel);)                               \
    T(INTERRUPT, 4, "Interrupt", nullptr, DGN_SLOT(DgnFuncTestInterrupt), DGN_TEST_ALONE,          \
      DGN_NEED_NONE, return DgnTestInterrupt(c.Node);)                                             \
    T(MAC_LOOPBACK, 5, "MAC Loopback", nullptr, DGN_NO_SLOT,                                       \
      DGN_TEST_LOOPS | DGN_TEST_PER_PACKET, DGN_NEED_NONE,                                         \
      return _DgnPreconfiguredMacLoopback(c.Node, c.Cancel);)                                      \
    T(PHY_LOOPBACK, 6, "PHY Loopback", nullptr, DGN_NO_SLOT,                                       \
      DGN_TEST_LOOPS | DGN_TEST_PER_PACKET, DGN_NEED_NONE,                                         \
      return _DgnPreconfiguredPhyLoopback(c.Node, c.Cancel);)                                      \
    N(TRANSCEIVER_LOOPBACK, 7, "Tranceiver Loopback")                                              \
    T(EXTERNAL_LOOPBACK, 8, "External Loopback", nullptr, DGN_NO_SLOT, DGN_TEST_LOOPS,             \
      DGN_NEED_LOOPBACK_PLUG,                                                                      \
      if (c.X1 == nullptr) return _DgnMakeStatus(DGN_LOOPBACK_FAILED);                             \
      if (c.Node->TestFunctions.DgnFuncTestExternalLoopback == nullptr)                            \
          return PaxStatus{PAX_NOT_IMPLEMENTED};                                                   \
      return c.Node->TestFunctions.DgnFuncTestExternalLoopback(                                    \
          c.Node, static_cast<DGN_TXRX_PARAMETERS*>(c.X1), static_cast<char*>(c.X2), c.Cancel);)   \
    T(LINK, 11, "Link", nullptr, DGN_NO_SLOT, 0, DGN_NEED_LINK_PARTNER,                            \
      return DgnTestLink(c.Node, c.Cancel);)                                                       \
    T(NETWORK, 12, "Network", nullptr, DGN_NO_SLOT, DGN_TEST_PER_PACKET, DGN_NEED_RESPONDER,       \
      if (c.X1 != nullptr) {                                                                       \
          c.Link->AutoNegEnabled = 1;                                                              \
          c.Link->AutoNegAdvertisedSpeedDuplex = *static_cast<uint32_t*>(c.X1);                    \
      }                                                                                            \
      return _DgnNetworkTest(c.Node, c.Link, c.Cancel);)                                           \
    T(TDR, 13, "TDR", nullptr, DGN_SLOT(DgnFuncTestTdr), 0, DGN_NEED_NONE,                         \
      return DgnTestTdr(c.Node, static_cast<char*>(c.X2), c.Cancel);)                              \
    T(IP_SECURITY, 14, "IPSecurity", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                       \
      return c.X1 != nullptr ? DgnTestIpSecurity(c.Node, c.X1, c.Cancel)                           \
                             : PaxStatus{PAX_INVALID_PARAMETER};)                                  \
    T(MODEM, 15, "Modem", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                                  \
      return DgnTestModem(c.Node, c.Cancel);)                                                      \
    T(RMX, 16, "Korvash(R) RMX", nullptr, DGN_NO_SLOT, DGN_TEST_ALONE, DGN_NEED_NONE,              \
      return DgnRunRmxSelfTest(c.Node);)                                                           \
    T(LOOPBACK, 17, "Loopback", nullptr, DGN_NO_SLOT, DGN_TEST_LOOPS, DGN_NEED_NONE,               \
      return _DgnPreconfiguredLoopback(c.Node, c.Cancel);)                                         \
    T(EXTENDED_LOOPBACK, 18, "Extended Loopback", nullptr, DGN_NO_SLOT, DGN_TEST_LOOPS,            \
      DGN_NEED_NONE, return _DgnPreconfiguredExtendedLoopback(c.Node, c.Cancel);)                  \
    T(TSO, 19, "TSO", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                                      \
      PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Calling Preconfigured Tso Test\n");              \
      return DgnTestPreconfiguredTsoLoopback(c.Node, c.Cancel);)                                   \
    T(TX_CHECKSUM_OFFLOAD, 20, "TX Checksum Offload", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,      \
      return DgnTestTxChecksumOffload(c.Node, nullptr, c.Cancel);)                                 \
    T(RX_CHECKSUM_OFFLOAD, 21, "RX Checksum Offload", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,      \
      return DgnTestRxChecksumOffload(c.Node, nullptr, c.Cancel);)                                 \
    T(VLAN, 22, "VLAN", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                                    \
      return DgnTestVlan(c.Node, nullptr, c.Cancel);)                                              \
    T(QSPLIT, 23, "Qsplit", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                                \
      return DgnTestQsplit(c.Node, nullptr, c.Cancel);)                                            \
    T(NFS, 24, "NFS", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                                      \
      return DgnTestNfs(c.Node, nullptr, c.Cancel);)                                               \
    T(DCE, 25, "DCE", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                                      \
      return DgnTestDceArbiter(c.Node, nullptr, c.Cancel);)                                        \
    T(RX_QUEUES, 26, "Rx Queues", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                          \
      return DgnTestRxQueues(c.Node, nullptr, c.Cancel);)                                          \
    T(LANSEAL, 27, "Lanseal", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                              \
      return DgnTestLanseal(c.Node, nullptr, c.Cancel);)                                           \
    T(RX_FILTERS, 31, "RX Filters", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                        \
      return DgnTestRxFilters(c.Node, c.Cancel);)                                                  \
    T(IPSEC, 28, "IPSec", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                                  \
      return DgnTestIpSec(c.Node, nullptr, c.Cancel);)                                             \
    T(IPSEC_WITH_TSO, 29, "IPSec w/ TSO", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                  \
      return DgnTestIpSecWithTso(c.Node, nullptr, c.Cancel);)                                      \
    T(TIME_SYNC, 30, "Time Sync", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                          \
      return DgnTestTimeSyncOffload(c.Node, nullptr, c.Cancel);)                                   \
    A(31, "Rx Filters")                                                                            \
    T(FIVE_TUPLE_FILTERS, 32, "5 tuple filter Offload", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,    \
      return DgnTestFiveTupleFilters(c.Node, nullptr, c.Cancel);)                                  \
    T(SCTP_TX_CRC, 33, "SCTP Crc Offload", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                 \
      return DgnTestSctpTxCrc(c.Node, nullptr, c.Cancel);)                                         \
    T(BCN_CM_TAG, 34, "BCN CM Tag Offload", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                \
      return DgnTestBcnTx(c.Node, nullptr, c.Cancel);)                                             \
    T(SHORT_BCN_RX_FILTERS, 35, "Short BCN Rx Filters", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,    \
      return DgnTestBcnRx(c.Node, nullptr, 1, c.Cancel);)                                          \
    T(BCN_RX_FILTER, 36, "BCN RX Filter", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                  \
      return DgnTestBcnRx(c.Node, nullptr, 2, c.Cancel);)                                          \
    T(RSC, 37, "RSC Offload", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                              \
      return DgnTestRsc(c.Node, nullptr, c.Cancel);)                                               \
    T(IOV, 38, "IOV", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                                      \
      return DgnTestIov(c.Node, c.Cancel);)                                                        \
    T(FCOE, 39, "FCoE Tx/Rx Features", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                     \
      return DgnTestFcoe(c.Node, nullptr, c.Cancel);)                                              \
    T(SCTP_RX_CRC, 40, "SCTP Rx CRC Offload", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,              \
      return DgnTestSctpRxCrc(c.Node, nullptr, c.Cancel);)                                         \
    T(RSS, 41, "RSS Offload", nullptr, DGN_NO_SLOT, 0, DGN_NEED_RSS_DMA_MEMORY,                    \
      return DgnTestRss(c.Node, nullptr, c.Cancel);)                                               \
    T(PHY_POWER_DOWN, 42, "PHY Power Down", nullptr, DGN_NO_SLOT, DGN_TEST_ALONE, DGN_NEED_NONE,   \
      return DgnTestPhyPowerDown(c.Node);)                                                         \
    T(PHY_LINK_DISCONNECT, 43, "PHY Link Disconnect", nullptr, DGN_NO_SLOT, DGN_TEST_ALONE,        \
      DGN_NEED_NONE, return DgnTestLinkDisconnect(c.Node, 1);)                                     \
    T(MSIX_INTERRUPTS, 44, "MSIX Interrupts", nullptr, DGN_SLOT(DgnFuncTestMsiXInterrupts),        \
      DGN_TEST_ALONE, DGN_NEED_NONE, return DgnTestMsiXInterrupts(c.Node);)                        \
    T(STEERWELL, 45, "Steerwell filter Offload", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,           \
      return DgnTestSteerwell(c.Node, nullptr, c.Cancel);)                                         \
    T(WAKE_UP_FILTERS, 46, "Wake Up Filters", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,              \
      return DgnTestWakeUp(c.Node, c.Cancel);)                                                     \
    T(HW_ALARMS, 47, "HW Alarms", nullptr, DGN_NO_SLOT, DGN_TEST_ALONE, DGN_NEED_NONE,             \
      return DgnTestHwAlarms(c.Node);)                                                             \
    T(EEE, 48, "EEE", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                                      \
      return DgnTestEee(c.Node, nullptr, c.Cancel);)                                               \
    T(SHADOW_RAM, 49, nullptr, "the Shadow RAM test", DGN_SLOT(DgnFuncTestShadowRam),              \
      DGN_TEST_ALONE, DGN_NEED_NONE, return DgnTestShadowRam(c.Node);)                             \
    T(DMA_COALESCING, 50, nullptr, "the DMA coalescing test", DGN_SLOT(DgnFuncTestDmac),           \
      DGN_TEST_ALONE, DGN_NEED_NONE, return DgnTestDmac(c.Node);)                                  \
    T(QAV_ONE_QUEUE, 51, nullptr, "the QAV test on one queue", DGN_NO_SLOT, 0, DGN_NEED_NONE,      \
      return DgnTestQavOneQueue(c.Node, nullptr, c.Cancel);)                                       \
    T(QAV_TWO_QUEUES, 52, nullptr, "the QAV test on two queues", DGN_NO_SLOT, 0, DGN_NEED_NONE,    \
      return DgnTestQavTwoQueues(c.Node, nullptr, c.Cancel);)                                      \
    T(QAV_MIXED_QUEUES, 53, nullptr, "the QAV test on mixed queues", DGN_NO_SLOT, 0,               \
      DGN_NEED_NONE, return DgnTestQavMixedQueues(c.Node, nullptr, c.Cancel);)                     \
    T(QAV_CONSTANT_INTERVALS, 54, nullptr, "the QAV test at constant intervals", DGN_NO_SLOT, 0,   \
      DGN_NEED_NONE, return DgnTestQavConstantIntervals(c.Node, nullptr, c.Cancel);)               \
    T(NVM_SECURITY, 55, "NVM Security", nullptr, DGN_SLOT(DgnFuncTestFlashSecurity),               \
      DGN_TEST_ALONE, DGN_NEED_SECURE_FLASH, return DgnTestFlashSecurity(c.Node);)                 \
    T(SWITCH_LOOPBACK, 56, "Switch Loopback", nullptr, DGN_NO_SLOT, DGN_TEST_LOOPS, DGN_NEED_NONE, \
      return _DgnPreconfiguredSwitchLoopback(c.Node, c.Cancel);)                                   \
    T(NVGRE_FILTERING, 57, "NVGRE Filtering", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,              \
      return DgnTestIovNvgreFiltering(c.Node, nullptr, c.Cancel);)                                 \
    T(NVGRE_OFFLOAD, 58, "NVGRE Offload", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                  \
      return DgnTestIovNvgreOffload(c.Node, nullptr, c.Cancel);)                                   \
    T(VXLAN_FILTERING, 59, "VXLAN Filtering", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,              \
      return DgnTestIovVxlanFiltering(c.Node, nullptr, c.Cancel);)                                 \
    T(VXLAN_OFFLOAD, 60, "VXLAN Offload", nullptr, DGN_NO_SLOT, 0, DGN_NEED_NONE,                  \
      return DgnTestIovVxlanOffload(c.Node, nullptr, c.Cancel);)                                   \
    T(PUSH_MODE_TX, 61, "Push Mode TX", nullptr, DGN_NO_SLOT, DGN_TEST_LOOPS, DGN_NEED_NONE,       \
      return DgnTestPushMode(c.Node, c.Cancel);)                                                   \
    T(PE_BASIC, 62, nullptr, "the protocol engine's basic test", DGN_SLOT(DgnFuncTestPeBasic),     \
      DGN_TEST_ALONE, DGN_NEED_NONE, return DgnTestPeBasic(c.Node);)                               \
    T(FLASH, 63, nullptr, "the flash test", DGN_NO_SLOT, DGN_TEST_ALONE, DGN_NEED_NONE,            \
      return DgnTestFlash(c.Node);)                                                                \
    T(NVM_AUTOLOAD, 64, "NVM Autoload", nullptr, DGN_SLOT(DgnFuncTestNvmAutoload), 0,              \
      DGN_NEED_NONE, return DgnTestNvmAutoload(c.Node, c.Cancel);)                                 \
    T(PCS_PHY_LOOPBACK, 65, "PCS PHY Loopback", nullptr, DGN_NO_SLOT,                              \
      DGN_TEST_LOOPS | DGN_TEST_PER_PACKET, DGN_NEED_NONE,                                         \
      return _DgnPreconfiguredPcsPhyLoopback(c.Node, c.Cancel);)                                   \
    T(PORT_VLAN, 66, nullptr, "the port VLAN test", DGN_NO_SLOT, 0, DGN_NEED_NONE,                 \
      return DgnTestPortVlan(c.Node, nullptr, c.Cancel);)
// clang-format on

#define DGN_TEST_TYPE_ENUM_T(id, number, ...) DGN_TEST_TYPE_##id = number,
#define DGN_TEST_TYPE_ENUM_N(id, number, name) DGN_TEST_TYPE_##id = number,
#define DGN_TEST_TYPE_ENUM_A(number, name)
enum DgnTestType : uint32_t {
    DGN_TEST_TYPE_TABLE(DGN_TEST_TYPE_ENUM_T, DGN_TEST_TYPE_ENUM_N, DGN_TEST_TYPE_ENUM_A)
};
#undef DGN_TEST_TYPE_ENUM_T
#undef DGN_TEST_TYPE_ENUM_N
#undef DGN_TEST_TYPE_ENUM_A

// The highest type the dispatcher has a row for.
#define DGN_TEST_TYPE_NUMBER_T(id, number, ...) number,
#define DGN_TEST_TYPE_NUMBER_N(id, number, name) number,
#define DGN_TEST_TYPE_NUMBER_A(number, name) number,
constexpr uint32_t DGN_HIGHEST_TEST_TYPE = std::max<uint32_t>(
    {DGN_TEST_TYPE_TABLE(DGN_TEST_TYPE_NUMBER_T, DGN_TEST_TYPE_NUMBER_N, DGN_TEST_TYPE_NUMBER_A)});
#undef DGN_TEST_TYPE_NUMBER_T
#undef DGN_TEST_TYPE_NUMBER_N
#undef DGN_TEST_TYPE_NUMBER_A
