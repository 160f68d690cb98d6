// Pieces the families' test files share: the list of supported test types a family builds, the
// caller's result text, the loopback test in one mode around a family's loopback core, the
// external loopback at one speed, and the hardware-error stop of the loopback cores.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntestslots.h"
#include "dgn/src/dgntesttypes.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// The caller's result text of the external loopback and cable tests holds this many bytes; what
// the tests append beyond it is cut.
constexpr uint32_t DGN_RESULT_TEXT_SIZE = 256;

// A supported-test list as slot 81 answers it: every code is counted, and stored while there is
// room in the caller's array.
struct DgnTestTypeList {
    uint32_t* Codes;
    uint32_t Capacity;
    uint32_t Count;
    void Add(uint32_t code) {
        if (Count < Capacity && Codes != nullptr) Codes[Count] = code;
        ++Count;
    }
    // The full count into *count; PAX_NOT_ENOUGH_SPACE when it did not fit.
    PaxStatus Finish(uint32_t* count) const;
};

// Empties the result text; nothing for a null one.
void _DgnClearResultText(char* text);
// Appends a formatted line to the result text, cut to DGN_RESULT_TEXT_SIZE; nothing for a null
// one.
void _DgnAppendResultText(char* text, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The loopback test in one mode: clears the adapter's statistics, starts it, takes the caller's
// link settings (or the current ones) with the mode, runs the family's loopback core, then resets
// the link with loopback off and stops the adapter. The core's status.
PaxStatus _DgnLoopbackInMode(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                             PaxLinkSettings* link, uint16_t length, void* buffer, uint32_t* cancel,
                             uint32_t mode, DgnFuncLoopbackFn core);

// The lock-step run of a loopback core whose link is already in loopback: the transmit and
// receive units on for it and off after; a run that sent nothing fails ("`who`: Zero packets
// sent"). The run's status otherwise.
PaxStatus _DgnLockStepWithUnits(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                uint16_t length, void* buffer, uint32_t* cancel, const char* who);

// True when the hardware error count is above the parameters' threshold (the loopback cores stop
// there); prints the count, and `line` when it is above.
bool _DgnHardwareErrorsAbove(DGN_ADAPTER_NODE* node, const DGN_TXRX_PARAMETERS* params,
                             const char* line);

// One speed of an external loopback test as a family runs it.
struct DGN_EXTERNAL_SPEED {
    uint32_t Mbps;
    uint32_t SpeedBits;  // forced or advertised speed and duplex bits
    uint8_t Advertise;   // 1: advertise SpeedBits, 0: force them
    uint32_t PacketFormat;
    uint8_t Broadcast;  // send to FF-FF-FF-FF-FF-FF and accept broadcasts
    uint8_t IgnoreLinkStatus;
};
// Sends `count` frames through the loopback plug at one speed (up to 5 attempts while frames go
// missing or the link is not up), restores the link settings with loopback off and stops the
// adapter. 0 only when frames were verified and none failed; "External loopback failed" for a
// pass without verified frames; "Operator termination" when cancelled. The outcome is appended to
// the result text.
PaxStatus _DgnExternalLoopbackAtSpeed(DGN_ADAPTER_NODE* node, const DGN_EXTERNAL_SPEED& speed,
                                      uint32_t count, char* text, uint32_t* cancel);

// The parameters of the preconfigured loopbacks: 50000 frames of 1008 bytes (random sizes from
// 64 to 4096, random data), every frame confirmed and verified, a stop on the first hardware or
// descriptor error and after 10 missing frames.
DGN_TXRX_PARAMETERS _DgnPreconfiguredLoopbackParameters();
// The preconfigured loopback's run in one kind, its line first: the transceiver loopback
// (`transceiver` set), else the PHY loopback (`phy` 1), else the MAC loopback; prints the
// outcome.
PaxStatus _DgnRunPreconfiguredLoopback(DGN_ADAPTER_NODE* node, const DGN_TXRX_PARAMETERS& p,
                                       uint8_t phy, bool transceiver, uint32_t* cancel);
// After a preconfigured loopback: no reset delay, the saved link settings back with loopback
// off, the adapter stopped.
void _DgnRestoreAfterPreconfiguredLoopback(PaxAdapterHandle handle, PaxLinkSettings saved);

// A loopback core that sends lock-step rounds and, after a round that lost a frame, restarts the
// adapter for the test and sends the lost frames again: at most PacketsToSend / 5000 times (at
// least 3), not after a round that sent fewer than two frames, and not past the hardware error
// threshold when the parameters stop on it. The link settings (the current ones when null) are
// applied first and must confirm the loopback asked for; the adapter's statistics then land in
// the record's family block. Lines name the family's core.
struct DGN_RETRYING_LOOPBACK {
    const char* Name;
    const uint8_t* Destination;  // null: the adapter's own address
    uint32_t StatisticsSize;     // of the family block's statistics record
    bool AtLeastOneRound;        // a round runs even when no frame is asked for
};
PaxStatus _DgnRetryingLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                               PaxLinkSettings* link, uint16_t length, void* buffer,
                               uint32_t* cancel, const DGN_RETRYING_LOOPBACK& family);
