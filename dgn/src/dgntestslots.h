// The test slots of a diagnostics adapter record: 106 function pointers numbered 3 to 108 that
// the family's diagnostics code fills when the record is opened. The framework knows no family;
// it calls a slot, and a null slot means "not implemented".
//
// Every slot takes the record first. The further arguments, by their usual names:
//   P  DGN_TXRX_PARAMETERS*       transmit/receive parameters
//   L  PaxLinkSettings*           link settings, or null
//   D  const uint8_t*             6-byte destination MAC address, or null (broadcast)
//   N  uint16_t                   payload length
//   B  void*                      payload buffer, or null
//   K  uint32_t*                  the caller's cancel word (the test stops when it reads 1;
//                                 another thread may write it)
//   S  char*                      the caller's result text buffer, or null
#pragma once

#include <cstddef>
#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// Turns one list of rows into a typed table of function pointers. A row gives a slot number, a
// member name, a result type and a parenthesised argument list. The list is expanded three times,
// and the order matters: first into a pointer type per slot, then into the struct whose members
// use those types, and last into compile-time checks that a member sits where its number says.
// Family code stores its functions in the members, and a caller compares a member with null before
// calling through it. Changing a row changes all three expansions together.
struct DGN_ADAPTER_NODE;
// Incomplete types are enough here because the slots take these structures by pointer. Code that
// only tests, copies or forwards a slot compiles without their layout, while a function that reads
// a field needs the full definition. Changing a row to pass one by value would force that
// definition on callers.
struct DGN_TXRX_PARAMETERS;
// Slots 38 and 39 both take this structure and have identical signatures, so the compiler does not
// notice when the functions for the two are exchanged. Only the member they are assigned to tells
// them apart.
struct DGN_TIMESYNC_PARAMETERS;
struct DGN_IEEE_STATISTICS;

// The base that turns a slot number into an index: slot 3 is index 0 and slot 10 is index 7. The
// numbers 0 to 2 have no member in the table, so subtracting this from one of them would wrap
// around, the type being unsigned.
constexpr uint32_t DGN_FIRST_TEST_SLOT = 3;
// Must equal the number of the last row in the list. A row 109 added without raising this makes
// the struct one pointer larger than the count allows, and the size check below stops the build.
constexpr uint32_t DGN_LAST_TEST_SLOT = 108;
// Both ends belong to the range, hence the + 1: 108 - 3 + 1 = 106. Without it the count would be
// 105 and the size check would fail.
constexpr uint32_t DGN_TEST_SLOT_COUNT = DGN_LAST_TEST_SLOT - DGN_FIRST_TEST_SLOT + 1;  // 106

// These short names keep the rows readable. They are macros that are replaced when the list is
// expanded, not when it is defined, so they have to stay defined for as long as some code expands
// the list and uses its arguments. That is why they are not undefined at the end, unlike the
// helper macros further down.
#define DGN_ARG_P DGN_TXRX_PARAMETERS*
#define DGN_ARG_L PaxLinkSettings*
// The pointee is const, so a test reads the address but cannot change it through this pointer. The
// type carries no length; the six bytes are a convention between caller and test that the compiler
// does not check.
#define DGN_ARG_D const uint8_t*
#define DGN_ARG_K uint32_t*
// Sixteen bits limit a payload length to 65535. A larger value passed by a caller is reduced
// modulo 65536 in the conversion, so 65536 arrives as 0; the range has to be checked before the
// call.
#define DGN_ARG_N uint16_t
// An untyped pointer says nothing about its size. In the rows that take a buffer, the payload
// length stands directly before it, and the two have to describe the same memory.
#define DGN_ARG_B void*
// The record itself, which the rows put first because a plain function pointer has no object of
// its own: the function finds its adapter through this argument. Slot 15 takes a second record,
// for the virtual function, and since both have the same type, exchanging the two arguments still
// compiles.
#define DGN_ARG_R DGN_ADAPTER_NODE*

// X(slot, member, result, arguments)
#define DGN_TEST_SLOT_LIST(X)                                                                      \
    X(3, DgnFuncLoopback, PaxStatus,                                                               \
      (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_N, DGN_ARG_B, DGN_ARG_K))                          \
    X(4, DgnFuncTransmitAndReceiveSamePacket, PaxStatus,                                           \
      (DGN_ARG_R, DGN_ARG_P, DGN_ARG_D, DGN_ARG_N, DGN_ARG_B, DGN_ARG_K))                          \
    X(5, DgnFuncTransmitSamePacket, PaxStatus,                                                     \
      (DGN_ARG_R, DGN_ARG_P, DGN_ARG_D, DGN_ARG_N, DGN_ARG_B, DGN_ARG_K))                          \
    X(6, DgnFuncCustomBlastTransmit, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_D, DGN_ARG_K))      \
    X(7, DgnFuncSetLinkSpeedForTest, PaxStatus, (DGN_ARG_R, uint32_t speed, DGN_ARG_P))            \
    X(8, DgnFuncUpdateStatistics, PaxStatus, (DGN_ARG_R, DGN_ARG_P))                               \
    X(9, DgnFuncInitializeHook, PaxStatus, (DGN_ARG_R))                                            \
    X(10, DgnFuncGetDefaultLinkSettings, PaxStatus, (DGN_ARG_R, DGN_ARG_L))                        \
    X(11, DgnFuncGetIeeeStatistics, PaxStatus, (DGN_ARG_R, DGN_IEEE_STATISTICS*))                  \
    X(12, DgnFuncSlot12, PaxStatus, (DGN_ARG_R, uint32_t value, uint8_t flag))                     \
    /* parameters, a pointer the family ignores, the pass byte (out) */                            \
    X(13, DgnFuncCheckRxChecksumDescriptor, PaxStatus,                                             \
      (DGN_ARG_R, DGN_ARG_P, void*, uint8_t* passed))                                              \
    X(14, DgnFuncPostInitializeHook, PaxStatus, (DGN_ARG_R, uint32_t initFlags))                   \
    X(15, DgnFuncIovMailbox, PaxStatus, (DGN_ARG_R, DGN_ARG_R virtualFunction, DGN_ARG_K))         \
    /* the four receive-descriptor words, expected CRC, frame, pass number */                      \
    X(16, DgnFuncSctpCrcCheck, PaxStatus,                                                          \
      (DGN_ARG_R, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t expectedCrc, void* frame,       \
       uint32_t pass))                                                                             \
    X(17, DgnFuncFiveTupleSetup, PaxStatus, (DGN_ARG_R, void* configuration))                      \
    X(18, DgnFuncSetupQsplitForTest, PaxStatus,                                                    \
      (DGN_ARG_R, uint32_t * addressCount, uint32_t * poolCount, uint32_t * queuesPerPool,         \
       uint8_t * modeFlag, uint32_t enable))                                                       \
    X(19, DgnFuncTestLoopback, PaxStatus,                                                          \
      (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_N, DGN_ARG_B, DGN_ARG_K, uint32_t loopbackMode))   \
    X(20, DgnFuncTestPhyLoopback, PaxStatus,                                                       \
      (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_N, DGN_ARG_B, DGN_ARG_K))                          \
    X(21, DgnFuncTestPcsPhyLoopback, PaxStatus,                                                    \
      (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_N, DGN_ARG_B, DGN_ARG_K))                          \
    X(22, DgnFuncTestMacLoopback, PaxStatus,                                                       \
      (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_N, DGN_ARG_B, DGN_ARG_K))                          \
    X(23, DgnFuncTestSwitchLoopback, PaxStatus,                                                    \
      (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_N, DGN_ARG_B, DGN_ARG_K))                          \
    X(24, DgnFuncTestTcvrLoopback, PaxStatus,                                                      \
      (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_N, DGN_ARG_B, DGN_ARG_K))                          \
    X(25, DgnFuncTestAdapterRegisters, PaxStatus, (DGN_ARG_R, uint32_t * result, DGN_ARG_K))       \
    X(26, DgnFuncTestInterrupt, PaxStatus, (DGN_ARG_R))                                            \
    X(27, DgnFuncTestFifo, PaxStatus, (DGN_ARG_R, DGN_ARG_K))                                      \
    X(28, DgnFuncTestLink, PaxStatus, (DGN_ARG_R, DGN_ARG_K))                                      \
    X(29, DgnFuncTestTransmit, PaxStatus,                                                          \
      (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_D, DGN_ARG_N, DGN_ARG_B, DGN_ARG_K))               \
    X(30, DgnFuncTestCustomBlastTransmit, PaxStatus,                                               \
      (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_D, const char* packetFile, DGN_ARG_K))             \
    X(31, DgnFuncTestReceive, PaxStatus,                                                           \
      (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_N, DGN_ARG_B, DGN_ARG_K))                          \
    X(32, DgnFuncForcedSpeedTransmit, PaxStatus, (DGN_ARG_R, DGN_ARG_L, DGN_ARG_P, DGN_ARG_K))     \
    X(33, DgnFuncForcedSpeedReceive, PaxStatus, (DGN_ARG_R, DGN_ARG_L, DGN_ARG_P, DGN_ARG_K))      \
    X(34, DgnFuncTestTransmitAndReceive, PaxStatus,                                                \
      (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_D, DGN_ARG_N, DGN_ARG_B, DGN_ARG_K))               \
    X(35, DgnFuncTestSender, PaxStatus,                                                            \
      (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_N, DGN_ARG_B, DGN_ARG_K))                          \
    X(36, DgnFuncTestResponder, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))           \
    X(37, DgnFuncTestEeprom, PaxStatus, (DGN_ARG_R))                                               \
    X(38, DgnFuncTimesyncMaster, PaxStatus, (DGN_ARG_R, DGN_TIMESYNC_PARAMETERS*, DGN_ARG_K))      \
    X(39, DgnFuncTimesyncSlave, PaxStatus, (DGN_ARG_R, DGN_TIMESYNC_PARAMETERS*, DGN_ARG_K))       \
    X(40, DgnFuncTestTransmitAndReceiveLockStep, PaxStatus,                                        \
      (DGN_ARG_R, DGN_ARG_P, DGN_ARG_D, DGN_ARG_N, DGN_ARG_B, DGN_ARG_K))                          \
    X(41, DgnFuncTransmitAndDumpReceive, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_D, DGN_ARG_K))  \
    X(42, DgnFuncTestIpSecurity, PaxStatus, (DGN_ARG_R, void*, DGN_ARG_K))                         \
    X(43, DgnFuncTestModem, PaxStatus, (DGN_ARG_R))                                                \
    X(44, DgnFuncCheckModeBits, uint8_t, (DGN_ARG_R, uint32_t value))                              \
    X(45, DgnFuncGetCableQuality, PaxStatus, (DGN_ARG_R, void* quality, void* cableQuality))       \
    X(46, DgnFuncTestFirmwareInterface, PaxStatus, (DGN_ARG_R))                                    \
    X(47, DgnFuncRunRmxSelfTest, PaxStatus, (DGN_ARG_R))                                           \
    X(48, DgnFuncGetRmxStatus, PaxStatus, (DGN_ARG_R, uint32_t*, uint32_t*, uint32_t*))            \
    X(49, DgnFuncPreconfiguredLoopback, PaxStatus, (DGN_ARG_R, uint32_t kind, DGN_ARG_K))          \
    X(50, DgnFuncPreconfiguredLoopbackVariant, PaxStatus, (DGN_ARG_R, uint32_t kind, DGN_ARG_K))   \
    X(51, DgnFuncTestCircuitBreaker, PaxStatus, (DGN_ARG_R))                                       \
    X(52, DgnFuncTestTxChecksumOffload, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))   \
    X(53, DgnFuncTestVlan, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))                \
    X(54, DgnFuncTestPortVlan, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))            \
    X(55, DgnFuncTestQsplit, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))              \
    X(56, DgnFuncTestDceArbiter, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))          \
    X(57, DgnFuncTestRxQueues, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))            \
    X(58, DgnFuncTestRxChecksumOffload, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))   \
    X(59, DgnFuncTestNfs, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))                 \
    X(60, DgnFuncTestPhyPowerDown, PaxStatus, (DGN_ARG_R))                                         \
    X(61, DgnFuncTestLinkDisconnect, PaxStatus, (DGN_ARG_R, uint8_t flag))                         \
    X(62, DgnFuncTestLanseal, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))             \
    X(63, DgnFuncTestIpSec, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))               \
    X(64, DgnFuncTestIpSecWithTso, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))        \
    /* never filled or called */                                                                   \
    X(65, DgnFuncSlot65, PaxStatus, (DGN_ARG_R))                                                   \
    X(66, DgnFuncTestBcnRx, PaxStatus, (DGN_ARG_R, DGN_ARG_P, uint32_t round, DGN_ARG_K))          \
    X(67, DgnFuncTestBcnTx, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))               \
    X(68, DgnFuncTestIov, PaxStatus, (DGN_ARG_R, DGN_ARG_K))                                       \
    X(69, DgnFuncTestTimeSync, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))            \
    X(70, DgnFuncTestWakeUpFilters, PaxStatus, (DGN_ARG_R, DGN_ARG_P, void*, DGN_ARG_K))           \
    X(71, DgnFuncTestSctpTxCrc, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))           \
    X(72, DgnFuncTestSctpRxCrc, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))           \
    X(73, DgnFuncTestRxFilters, PaxStatus, (DGN_ARG_R, DGN_ARG_K))                                 \
    X(74, DgnFuncTestRsc, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))                 \
    X(75, DgnFuncTestFcoeCrcOffload, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))      \
    X(76, DgnFuncTestFlashSecurity, PaxStatus, (DGN_ARG_R))                                        \
    X(77, DgnFuncTestNvmAutoload, PaxStatus, (DGN_ARG_R, DGN_ARG_K))                               \
    X(78, DgnFuncGetThroughput, PaxStatus, (DGN_ARG_R))                                            \
    X(79, DgnFuncGet64BitTxCounter, PaxStatus, (DGN_ARG_R, uint64_t * counter))                    \
    X(80, DgnFuncGet64BitRxCounter, PaxStatus, (DGN_ARG_R, uint64_t * counter))                    \
    X(81, DgnFuncGetSupportedLinkModes, PaxStatus,                                                 \
      (DGN_ARG_R, uint32_t * count, uint32_t * modes))                                             \
    X(82, DgnFuncTestExternalLoopback, PaxStatus, (DGN_ARG_R, DGN_ARG_P, char* result, DGN_ARG_K)) \
    X(83, DgnFuncTestTdr, PaxStatus, (DGN_ARG_R, char* result, DGN_ARG_K))                         \
    /* cancel word, time-out in milliseconds, ignore-link flag; true when a link was seen */       \
    X(84, DgnFuncPollForLink, uint8_t,                                                             \
      (DGN_ARG_R, DGN_ARG_K, uint32_t timeoutMs, uint8_t ignoreLink))                              \
    X(85, DgnFuncTestFan, PaxStatus, (DGN_ARG_R))                                                  \
    X(86, DgnFuncTestFiveTupleFilters, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))    \
    X(87, DgnFuncTestRss, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))                 \
    X(88, DgnFuncTestFcoe, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))                \
    X(89, DgnFuncTestMsiXInterrupts, PaxStatus, (DGN_ARG_R))                                       \
    X(90, DgnFuncTestSteerwell, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))           \
    X(91, DgnFuncTestIovNvgreFiltering, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))   \
    X(92, DgnFuncTestIovNvgreOffload, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))     \
    X(93, DgnFuncTestIovVxlanFiltering, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))   \
    X(94, DgnFuncTestIovVxlanOffload, PaxStatus, (DGN_ARG_R, DGN_ARG_P, DGN_ARG_L, DGN_ARG_K))     \
    X(95, DgnFuncTestFifoShorts, PaxStatus, (DGN_ARG_R, uint32_t * result))                        \
    X(96, DgnFuncTestFifoEcc, PaxStatus, (DGN_ARG_R, uint32_t * result))                           \
    X(97, DgnFuncTestOverheat, PaxStatus, (DGN_ARG_R))                                             \
    X(98, DgnFuncTestHwAlarms, PaxStatus, (DGN_ARG_R))                                             \
    X(99, DgnFuncTestEee, PaxStatus, (DGN_ARG_R, void*, DGN_ARG_K))                                \
    X(100, DgnFuncTestPeBasic, PaxStatus, (DGN_ARG_R))                                             \
    X(101, DgnFuncTestIwarpLoopback, PaxStatus, (DGN_ARG_R))                                       \
    X(102, DgnFuncTestShadowRam, PaxStatus, (DGN_ARG_R))                                           \
    X(103, DgnFuncTestDmac, PaxStatus, (DGN_ARG_R))                                                \
    X(104, DgnFuncTestQav, PaxStatus, (DGN_ARG_R, uint32_t subTest, void*, DGN_ARG_K))             \
    X(105, DgnFuncTestPushMode, PaxStatus, (DGN_ARG_R, DGN_ARG_K))                                 \
    X(106, DgnFuncTestFlash, PaxStatus, (DGN_ARG_R))                                               \
    X(107, DgnFuncAddCloudFilters, PaxStatus, (DGN_ARG_R, void*, void*))                           \
    X(108, DgnFuncRemoveCloudFilters, PaxStatus, (DGN_ARG_R, void*, void*))

// One function-pointer type per slot: DgnFunc<Name>Fn.
#define DGN_DECLARE_SLOT_TYPE(slot, member, result, arguments) \
    typedef result(*member##Fn) arguments;
// Slot 9, for example, becomes typedef PaxStatus(*DgnFuncInitializeHookFn)(DGN_ADAPTER_NODE*). The
// argument list can hold commas because the row wraps it in parentheses, which makes it a single
// macro argument and also supplies the parentheses of the function type. A family function has to
// match its type exactly, as C++ does not convert between different function pointer types without
// a cast. Many rows share a signature, though, and their types are then aliases of one another, so
// a function assigned to the wrong one of them still compiles.
DGN_TEST_SLOT_LIST(DGN_DECLARE_SLOT_TYPE)
#undef DGN_DECLARE_SLOT_TYPE

// The slots in slot order; slot n sits at index n - 3.
struct DGN_TEST_FUNCTIONS {
// Slot 9 becomes DgnFuncInitializeHookFn DgnFuncInitializeHook. The slot number, result and
// arguments go unused here, since the typedef already carries the signature. The member has no
// initializer, so a record created without zeroing holds indeterminate pointers; the rule that
// null means "not implemented" holds only once the record's memory has been zeroed or its members
// set.
#define DGN_DECLARE_SLOT_MEMBER(slot, member, result, arguments) member##Fn member;
    // The order of the rows is the memory layout. Slot 37 has index 34, so with 8-byte pointers
    // DgnFuncTestEeprom lies at offset 272. The table of test types refers to slots by such
    // offsets through DGN_SLOT, so code built with different versions of the list would read
    // different members. A new slot therefore belongs at the end, and a slot that falls out of use
    // keeps its row, as slot 65 does.
    DGN_TEST_SLOT_LIST(DGN_DECLARE_SLOT_MEMBER)
#undef DGN_DECLARE_SLOT_MEMBER
};
// With 8-byte pointers this is 106 * 8 = 848 bytes. It catches a row added or dropped at the end
// while DGN_LAST_TEST_SLOT stayed the same, which the offset checks below cannot see because the
// remaining rows are still in place. It also fails if a member that is not a single pointer gets
// into the struct.
static_assert(sizeof(DGN_TEST_FUNCTIONS) == DGN_TEST_SLOT_COUNT * sizeof(void*));

// Compares the real offset of a member with the one its number calls for. For slot 84 that is (84
// - 3) * 8 = 648 with 8-byte pointers. The slot number is turned into text and joined with the
// literals around it, so a failure reads "slot 84 out of place" and names the row to look at.
// offsetof is only guaranteed for standard-layout types, so the struct should stay free of virtual
// functions and of members with mixed access.
#define DGN_CHECK_SLOT_OFFSET(slot, member, result, arguments)                                \
    static_assert(                                                                            \
        offsetof(DGN_TEST_FUNCTIONS, member) == ((slot)-DGN_FIRST_TEST_SLOT) * sizeof(void*), \
        "slot " #slot " out of place");
// Two rows that changed places both fail, and so does the second of two rows with the same number.
// A row inserted in the middle makes the rows after it fail until they are renumbered. What the
// check does not compare is the name: if two members are exchanged while the numbers stay in
// order, it passes, although the meaning of both slots has changed.
DGN_TEST_SLOT_LIST(DGN_CHECK_SLOT_OFFSET)
#undef DGN_CHECK_SLOT_OFFSET
