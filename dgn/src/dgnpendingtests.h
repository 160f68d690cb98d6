// The tests and test hooks that the families' initialisers store in the test slots but whose
// units are not in this build. Each is a null function pointer of its slot's type, so an
// initialiser names it like any other and the slot stays empty, which the diagnostics answer
// with "Not Implemented". A unit that brings one of them deletes its line here and declares the
// function in its own header. The generic tests that are built come from their own headers:
// the link, FIFO and lock-step tests from dgnengine.h, the streaming engines from dgnstream.h,
// the sender and responder from dgnprotocol.h, the time-sync tests from dgntimesync.h.
//
// Below them: the services of the family tests and the framework's units that the built code
// calls but that are not in this build, with what they answer until they arrive.
#pragma once

#include <cstdio>

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnstream.h"
#include "dgn/src/dgntestslots.h"
#include "dgn/src/dgntimesync.h"

#define DGN_NOT_BUILT(slotMember, name) inline constexpr slotMember##Fn name = nullptr;

// ---- The framework's engines and generic tests ------------------------------------------------
DGN_NOT_BUILT(DgnFuncSetupQsplitForTest, _DgnGenericSetupQsplitForTest)
DGN_NOT_BUILT(DgnFuncTestTxChecksumOffload, _DgnGenericTestTxChecksumOffload)
DGN_NOT_BUILT(DgnFuncTestVlan, _DgnGenericTestVlan)
DGN_NOT_BUILT(DgnFuncTestVlan, _DgnGenericTestVlanStripping)
DGN_NOT_BUILT(DgnFuncTestQsplit, _DgnGenericTestQsplit)
DGN_NOT_BUILT(DgnFuncTestDceArbiter, _DgnGenericTestDceArbiter)
DGN_NOT_BUILT(DgnFuncTestRxChecksumOffload, _DgnGenericTestRxChecksumOffload)
DGN_NOT_BUILT(DgnFuncTestLanseal, _DgnGenericTestLanseal)
DGN_NOT_BUILT(DgnFuncTestIpSec, _DgnGenericTestIpSec)
DGN_NOT_BUILT(DgnFuncTestIpSecWithTso, _DgnGenericTestIpSecWithTso)
DGN_NOT_BUILT(DgnFuncTestBcnRx, _DgnGenericTestBcnRx)
DGN_NOT_BUILT(DgnFuncTestBcnTx, _DgnGenericTestBcnTx)
DGN_NOT_BUILT(DgnFuncTestIov, _DgnGenericTestIov)
DGN_NOT_BUILT(DgnFuncTestTimeSync, _DgnGenericTestTimeSync)
DGN_NOT_BUILT(DgnFuncTestWakeUpFilters, DgnTestWakeUpFilters)
DGN_NOT_BUILT(DgnFuncTestSctpTxCrc, _DgnGenericTestSctpTxCrc)
DGN_NOT_BUILT(DgnFuncTestSctpRxCrc, _DgnGenericTestSctpRxCrc)
DGN_NOT_BUILT(DgnFuncTestRxFilters, _DgnGenericTestRxFilters)
DGN_NOT_BUILT(DgnFuncTestRsc, _DgnGenericTestRsc)
DGN_NOT_BUILT(DgnFuncTestFlashSecurity, DgnGenericTestFlashSecurity)
DGN_NOT_BUILT(DgnFuncTestFiveTupleFilters, _DgnGenericTestFiveTupleFilters)
DGN_NOT_BUILT(DgnFuncTestRss, _DgnGenericTestRssOffload)
DGN_NOT_BUILT(DgnFuncTestFcoe, _DgnGenericTestFcoeTxRxFeatures)
DGN_NOT_BUILT(DgnFuncTestSteerwell, _DgnGenericTestSteerwell)
DGN_NOT_BUILT(DgnFuncTestIovNvgreFiltering, _DgnGenericTestIovNvgreFiltering)
DGN_NOT_BUILT(DgnFuncTestIovNvgreOffload, _DgnGenericTestIovNvgreOffload)
DGN_NOT_BUILT(DgnFuncTestIovVxlanFiltering, _DgnGenericTestIovVxlanFiltering)
DGN_NOT_BUILT(DgnFuncTestIovVxlanOffload, _DgnGenericTestIovVxlanOffload)
DGN_NOT_BUILT(DgnFuncTestEee, DgnGenericTestEee)

// ---- Cable quality and TDR tests by PHY family ------------------------------------------------
DGN_NOT_BUILT(DgnFuncGetCableQuality, _DgnGbmTovinGetCableQuality)
DGN_NOT_BUILT(DgnFuncGetCableQuality, _DgnM88GetCableQuality)
DGN_NOT_BUILT(DgnFuncGetCableQuality, _DgnGbm88EC022GetCableQuality)
DGN_NOT_BUILT(DgnFuncGetCableQuality, _DgnGbmQmGetCableQuality)
DGN_NOT_BUILT(DgnFuncGetCableQuality, _DgnVzkLsiGetCableQuality)
DGN_NOT_BUILT(DgnFuncGetCableQuality, _DgnVzkAthGetCableQuality)
DGN_NOT_BUILT(DgnFuncGetCableQuality, _DgnPalqGetCableQuality)
DGN_NOT_BUILT(DgnFuncTestTdr, _DgnGbmTdrTest)
DGN_NOT_BUILT(DgnFuncTestTdr, _DgnM88TdrTest)
DGN_NOT_BUILT(DgnFuncTestTdr, _DgnPalqTestTdr)

// ---- 1 GbE ------------------------------------------------------------------------------------
DGN_NOT_BUILT(DgnFuncLoopback, _DgnGbmLoopback)
DGN_NOT_BUILT(DgnFuncSetLinkSpeedForTest, _DgnGbmSetLinkSpeedForTest)
DGN_NOT_BUILT(DgnFuncUpdateStatistics, _DgnGbmUpdateStatistics)
DGN_NOT_BUILT(DgnFuncGetDefaultLinkSettings, _DgnGbmGetDefaultLinkSettings)
DGN_NOT_BUILT(DgnFuncGetIeeeStatistics, _DgnGbmGetIeeeStatistics)
DGN_NOT_BUILT(DgnFuncCheckRxChecksumDescriptor, _DgnGbmCheckRxChecksumDescriptor)
DGN_NOT_BUILT(DgnFuncIovMailbox, _DgnGbmTestIovMailbox)
DGN_NOT_BUILT(DgnFuncSctpCrcCheck, _DgnGbmSctpCrcCheck)
DGN_NOT_BUILT(DgnFuncFiveTupleSetup, _DgnGbmFiveTupleSetup)
DGN_NOT_BUILT(DgnFuncTestLoopback, _DgnGbmTestLoopbackMode)
DGN_NOT_BUILT(DgnFuncTestPhyLoopback, _DgnGbmTestPhyLoopback)
DGN_NOT_BUILT(DgnFuncTestMacLoopback, _DgnGbmTestMacLoopback)
DGN_NOT_BUILT(DgnFuncTestTcvrLoopback, _DgnGbmTestTcvrLoopback)
DGN_NOT_BUILT(DgnFuncTestInterrupt, _DgnGbmTestInterrupt)
DGN_NOT_BUILT(DgnFuncTestFirmwareInterface, _DgnGbmTestFirmwareInterface)
DGN_NOT_BUILT(DgnFuncRunRmxSelfTest, _DgnGbmTestRmx)
DGN_NOT_BUILT(DgnFuncGetRmxStatus, _DgnGbmGetRmxStatus)
DGN_NOT_BUILT(DgnFuncPreconfiguredLoopback, _DgnGbmPreconfiguredLoopbackTest)
DGN_NOT_BUILT(DgnFuncPreconfiguredLoopbackVariant, _DgnGbmPreconfiguredTsoLoopbackTest)
DGN_NOT_BUILT(DgnFuncTestCircuitBreaker, _DgnGbmTestCircuitBreaker)
DGN_NOT_BUILT(DgnFuncTestPhyPowerDown, _DgnGbmTestPhyPowerDown)
DGN_NOT_BUILT(DgnFuncTestLinkDisconnect, _DgnGbmTestLinkDisconnect)
DGN_NOT_BUILT(DgnFuncGet64BitTxCounter, _DgnGbmGet64BitTxCounter)
DGN_NOT_BUILT(DgnFuncGet64BitRxCounter, _DgnGbmGet64BitRxCounter)
DGN_NOT_BUILT(DgnFuncGetSupportedLinkModes, _DgnGbmGetSupportedTests)
DGN_NOT_BUILT(DgnFuncTestExternalLoopback, _DgnGbmTestExternalLoopback)
DGN_NOT_BUILT(DgnFuncTestMsiXInterrupts, _DgnGbmTestMsiXInterrupts)
DGN_NOT_BUILT(DgnFuncTestHwAlarms, _DgnGbmTestOverheatingAlarms)
DGN_NOT_BUILT(DgnFuncTestDmac, _DgnSabriTestDmac)
DGN_NOT_BUILT(DgnFuncTestQav, _DgnSabriQavTestsEngine)

// ---- 10 GbE ------------------------------------------------------------------------------------
DGN_NOT_BUILT(DgnFuncLoopback, _DgnTenxLoopback)
DGN_NOT_BUILT(DgnFuncUpdateStatistics, _DgnTenxUpdateStatistics)
DGN_NOT_BUILT(DgnFuncGetDefaultLinkSettings, _DgnTenxGetDefaultLinkSettings)
DGN_NOT_BUILT(DgnFuncGetIeeeStatistics, _DgnTenxGetIeeeStatistics)
DGN_NOT_BUILT(DgnFuncCheckRxChecksumDescriptor, _DgnTenxCheckRxChecksumDescriptor)
DGN_NOT_BUILT(DgnFuncIovMailbox, _DgnTenxTestIovMailbox)
DGN_NOT_BUILT(DgnFuncSctpCrcCheck, _DgnTenxSctpCrcCheck)
DGN_NOT_BUILT(DgnFuncFiveTupleSetup, _DgnTenxFiveTupleSetup)
DGN_NOT_BUILT(DgnFuncTestLoopback, _DgnTenxTestLoopback)
DGN_NOT_BUILT(DgnFuncTestPhyLoopback, _DgnTenxTestPhyLoopback)
DGN_NOT_BUILT(DgnFuncTestMacLoopback, _DgnTenxTestMacLoopback)
DGN_NOT_BUILT(DgnFuncTestTcvrLoopback, _DgnTenxTestTcvrLoopback)
DGN_NOT_BUILT(DgnFuncTestInterrupt, _DgnTenxTestInterrupt)
DGN_NOT_BUILT(DgnFuncTestFifo, _DgnTenxTestFifo)
DGN_NOT_BUILT(DgnFuncGetCableQuality, _DgnTenxGetCableQuality)
DGN_NOT_BUILT(DgnFuncGetCableQuality, _DgnTenxGetCableQualityAq)
DGN_NOT_BUILT(DgnFuncGetCableQuality, _DgnTenxGetCableQualitySerialLink)
DGN_NOT_BUILT(DgnFuncPreconfiguredLoopback, _DgnTenxPreconfiguredLoopback)
DGN_NOT_BUILT(DgnFuncPreconfiguredLoopbackVariant, _DgnTenxPreconfiguredTsoLoopback)
DGN_NOT_BUILT(DgnFuncTestDceArbiter, _DgnTenxTestDceArbiter)
DGN_NOT_BUILT(DgnFuncTestRxQueues, _DgnTenxTestRxQueuesTarka)
DGN_NOT_BUILT(DgnFuncTestRxQueues, _DgnTenxTestRxQueues)
DGN_NOT_BUILT(DgnFuncTestNfs, _DgnTenxTestNfs)
DGN_NOT_BUILT(DgnFuncTestTimeSync, _DgnTenxTestTimeSync)
DGN_NOT_BUILT(DgnFuncTestFcoeCrcOffload, _DgnTenxTestFcoeCrc)
DGN_NOT_BUILT(DgnFuncGet64BitTxCounter, _DgnTenxGet64BitTxCounter)
DGN_NOT_BUILT(DgnFuncGet64BitRxCounter, _DgnTenxGet64BitRxCounter)
DGN_NOT_BUILT(DgnFuncGetSupportedLinkModes, _DgnTenxGetSupportedTests)
DGN_NOT_BUILT(DgnFuncTestExternalLoopback, _DgnTenxExternalLoopbackTest)
DGN_NOT_BUILT(DgnFuncTestFan, _DgnTenxTestFan)
DGN_NOT_BUILT(DgnFuncTestMsiXInterrupts, _DgnTenxTestMsiXInterrupts)
DGN_NOT_BUILT(DgnFuncTestFifoShorts, _DgnTenxTestFifoShorts)
DGN_NOT_BUILT(DgnFuncTestFifoEcc, _DgnTenxTestFifoEcc)
DGN_NOT_BUILT(DgnFuncTestOverheat, _DgnTenxTestOverheat)
DGN_NOT_BUILT(DgnFuncTestDmac, _DgnTenxTestDmac)
DGN_NOT_BUILT(DgnFuncAddCloudFilters, _DgnTenxAddCloudFilters)

// ---- 40 GbE ------------------------------------------------------------------------------------
DGN_NOT_BUILT(DgnFuncLoopback, _DgnFtyLoopback)
DGN_NOT_BUILT(DgnFuncUpdateStatistics, _DgnFtyUpdateStatistics)
DGN_NOT_BUILT(DgnFuncGetDefaultLinkSettings, _DgnFtyGetDefaultLinkSettings)
DGN_NOT_BUILT(DgnFuncCheckRxChecksumDescriptor, _DgnFtyCheckRxChecksumDescriptor)
DGN_NOT_BUILT(DgnFuncSctpCrcCheck, _DgnFtySctpCrcCheck)
DGN_NOT_BUILT(DgnFuncSetupQsplitForTest, _DgnFtySetupQsplitForTest)
DGN_NOT_BUILT(DgnFuncTestLoopback, _DgnFtyTestLoopback)
DGN_NOT_BUILT(DgnFuncTestPhyLoopback, _DgnFtyTestPhyLoopback)
DGN_NOT_BUILT(DgnFuncTestPcsPhyLoopback, _DgnFtyTestPcsPhyLoopback)
DGN_NOT_BUILT(DgnFuncTestMacLoopback, _DgnFtyTestMacLoopback)
DGN_NOT_BUILT(DgnFuncTestSwitchLoopback, _DgnFtyTestSwitchLoopback)
DGN_NOT_BUILT(DgnFuncTestTcvrLoopback, _DgnFtyTestTcvrLoopback)
DGN_NOT_BUILT(DgnFuncTestInterrupt, _DgnFtyTestAdapterInterrupt)
DGN_NOT_BUILT(DgnFuncGetCableQuality, _DgnFtyGetCableQualityAq)
DGN_NOT_BUILT(DgnFuncPreconfiguredLoopback, _DgnFtyPreconfiguredLoopbackTest)
DGN_NOT_BUILT(DgnFuncPreconfiguredLoopbackVariant, _DgnFtyPreconfiguredTsoLoopbackTest)
DGN_NOT_BUILT(DgnFuncTestPortVlan, _DgnFtyTestPortVlan)
DGN_NOT_BUILT(DgnFuncTestRxQueues, _DgnFtyTestRxQueues)
DGN_NOT_BUILT(DgnFuncTestIov, _DgnFtyTestIov)
DGN_NOT_BUILT(DgnFuncTestWakeUpFilters, _DgnFtyTestWakeUpFilters)
DGN_NOT_BUILT(DgnFuncGet64BitTxCounter, _DgnFtyGet64BitTxCounter)
DGN_NOT_BUILT(DgnFuncGet64BitRxCounter, _DgnFtyGet64BitRxCounter)
DGN_NOT_BUILT(DgnFuncGetSupportedLinkModes, _DgnFtyGetSupportedTests)
DGN_NOT_BUILT(DgnFuncTestExternalLoopback, _DgnFtyExternalLoopbackTest)
DGN_NOT_BUILT(DgnFuncTestMsiXInterrupts, _DgnFtyTestAdapterMsiXInterrupts)
DGN_NOT_BUILT(DgnFuncTestHwAlarms, _DgnFtyTestHwAlarms)
DGN_NOT_BUILT(DgnFuncTestPeBasic, _DgnFtyPreconfiguredPeBasicTest)
DGN_NOT_BUILT(DgnFuncTestIwarpLoopback, _DgnFtyPreconfiguredIwarpLoopbackTest)
DGN_NOT_BUILT(DgnFuncAddCloudFilters, _DgnFtyConfigureFiltersForTunneledPackets)
DGN_NOT_BUILT(DgnFuncRemoveCloudFilters, _DgnFtyRemoveFiltersForTunneledPackets)

#undef DGN_NOT_BUILT

// ---- Services of the family tests that the engines call ----------------------------------------
// Until the family tests arrive they do what they do with their options off: the IP-security
// selection and the VLAN tag choice change nothing, and a received frame's VLAN check passes the
// receive status through.
PaxStatus _DgNsetIpSec(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t index);
PaxStatus _DgnSetNextVlanTag(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* flags,
                             uint16_t* vlanId);
PaxStatus _DgnCheckReceivedVlanTag(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                   uint32_t flags, uint32_t descriptorStatus, uint16_t vlanId,
                                   PaxStatus receive);

// ---- Units of the framework not in this build -----------------------------------------------
// The multi-queue receive and the time-to-link test:
// each answers "Not Implemented".
PaxStatus _DgnGenericMultiQueueReceive(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params);
PaxStatus _DgnGenericTestTimeToLink(DGN_ADAPTER_NODE* node, uint32_t first, uint32_t second);
