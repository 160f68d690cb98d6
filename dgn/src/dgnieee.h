// The IEEE 802.3 PHY conformance test modes: one port put into a numbered test mode (a fixed
// waveform, pattern or idle stream that outside equipment measures) until the caller's cancel
// flag reads 1, then back to normal operation. The framework: the set-up record, the run, the
// set-up and stop dispatch to the families' programs, the transmit phase, the generic copper
// set-up of tests 1 to 19 and the 10 GbE register flags.
//
// Test numbers: 0 none (the set-up only stops); 1-9 10BASE-T; 10-14 100BASE-TX; 15 clears and
// 16-19 select 1000BASE-T test modes 1 to 4; 20-30 10GBASE-T; 31-46, 50, 51 serial-link patterns.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

struct IeeeTestSetup {
    uint32_t Speed;  // PaxLinkSettings speed/duplex code forced for the test; 0 leaves the link
    uint32_t PacketSize;
    uint32_t PacketFormatCode;
    uint32_t PayloadPattern;
    uint32_t BuilderArgument1;
    uint32_t BuilderArgument2;
    uint32_t PhyOptionA;  // 1 set, 2 clear, 0 leave
    uint32_t PhyOptionB;
    uint32_t PhyOptionC;
    uint32_t PhyOptionD;
    uint32_t AutoNegotiation;  // 1 off, 2 on and restarted, 0 leave
    uint32_t MdiMode;          // 1 MDI-X, 2 automatic, 3 MDI, 0 leave
    uint32_t TransmitMode;     // 0, 1 nothing; 2 transmit unit on; 3 send frames; 4 receive on
    uint32_t LinkMode;
    uint32_t TestNumber;
    uint32_t PatternWords[6];
    uint8_t PatternLength;
    uint8_t ExternalPhyAddress;
};

// The debug masks of the test modes' progress lines.
constexpr uint32_t DGN_IEEE_DEBUG = 0x10000;
constexpr uint32_t DGN_IEEE_SETUP_DEBUG = 0x8000;

// Whether the number is one of the test modes above (0, which only stops, is none).
bool IeeeIsTestNumber(uint32_t test);

// Sets the port up for the test, runs the transmit phase, waits for the cancel flag and
// restores the port. A failed set-up skips the transmit phase and is the result (the port is
// still restored); else the restore's status. 1 without a node or cancel flag.
PaxStatus IeeeRunTest(DGN_ADAPTER_NODE* node, uint32_t test, uint32_t* cancel);
// The same with the first two custom pattern words and without the transmit phase; a failed
// set-up does not wait.
PaxStatus IeeeRunTestWithParameters(DGN_ADAPTER_NODE* node, uint32_t test, uint32_t word1,
                                    uint32_t word2, uint32_t* cancel);
PaxStatus IeeeSetupTest(DGN_ADAPTER_NODE* node, uint32_t test, IeeeTestSetup* setup);
PaxStatus IeeeTransmitReceive(DGN_ADAPTER_NODE* node, IeeeTestSetup* setup, uint32_t* cancel);
PaxStatus IeeeStopTest(DGN_ADAPTER_NODE* node);
// The record of tests 1 to 19 and the link reset to their speed; 0.
PaxStatus GenericSetupIeeeTest(DGN_ADAPTER_NODE* node, uint32_t test, IeeeTestSetup* setup);

// Bits 25 to 28 of MAC register 0x42B8 as four bytes (10 GbE family only; else "Not
// Implemented" with nothing written). 1 without a node.
PaxStatus IeeeGetRegisterFlags(DGN_ADAPTER_NODE* node, uint8_t flags[4]);
// Byte n of the value nonzero sets bit 25 + n, zero clears it.
PaxStatus IeeeSetRegisterFlags(DGN_ADAPTER_NODE* node, uint32_t value);

// The families' programs (pax/adapters/module*/): 1 GbE, 10/100, 10 GbE and 40 GbE.
PaxStatus IeeeSetupGbmTest(DGN_ADAPTER_NODE* node, uint32_t test, IeeeTestSetup* setup);
PaxStatus IeeeStopGbmTest(DGN_ADAPTER_NODE* node);
PaxStatus IeeeSetupFqmTest(DGN_ADAPTER_NODE* node, uint32_t test, IeeeTestSetup* setup);
PaxStatus IeeeSetupTenxTest(DGN_ADAPTER_NODE* node, uint32_t test, IeeeTestSetup* setup);
PaxStatus IeeeStopTenxTest(DGN_ADAPTER_NODE* node);
// Clears the 10GBASE-T test-mode field of PMA register 1.132 when it is set.
void LeaveTenGigabitTestMode(PaxAdapterHandle handle);
PaxStatus IeeeSetupFtyTest(DGN_ADAPTER_NODE* node, uint32_t test, IeeeTestSetup* setup);
PaxStatus IeeeStopFtyTest(DGN_ADAPTER_NODE* node);

// The ports behind the on-chip fabric (MAC types 0x30005, 0x30006 and 0x50003): an external PHY
// answering 0x03E5 in combined-I2C register 0 at 0xBE or 0xB0 ("Not Implemented" when none
// does), its set-up and its reload; the KR patterns through the fabric sideband; the fabric's
// target-2 pattern program and its clearing.
PaxStatus IeeeFindExternalPhy(DGN_ADAPTER_NODE* node, uint8_t* address);
PaxStatus IeeeSetupExternalPhyTest(DGN_ADAPTER_NODE* node, uint32_t test, IeeeTestSetup* setup);
PaxStatus IeeeStopExternalPhyTest(DGN_ADAPTER_NODE* node);
PaxStatus IeeeSetupSidebandKrTest(DGN_ADAPTER_NODE* node, uint32_t test, IeeeTestSetup* setup);
PaxStatus IeeeSetupXfabPatternTest(DGN_ADAPTER_NODE* node, uint32_t test);
PaxStatus IeeeStopXfabTest(DGN_ADAPTER_NODE* node);

// The signal quality of a 10 GbE serial link in dB from the receiver's sample and amplitude
// (takes 4 seconds); "Adapter has no link" without one, "Invalid MAC register" when the sample
// or the amplitude reads 0.
PaxStatus IeeeMeasureSerialSignalQuality(DGN_ADAPTER_NODE* node, double* decibels);
PaxStatus IeeeReadSerialSignalSample(DGN_ADAPTER_NODE* node, uint32_t* sample);
// The measurement's own logarithms (-1e308 for x <= 0; the natural logarithm near 1 by a
// midpoint sum, -1e37 for x <= 0).
double IeeeLog10(double x);
double IeeeNaturalLog(double x);
double IeeeLnNearOne(double x);
