// The streaming transmit and receive engines: packets go out as fast as the parameters allow,
// and what comes back is counted and, on request, verified, without waiting for each packet to
// return (the lock-step engines of dgnengine.h do that). The fast paths load the adapter's
// transmit ring with one packet (or with packets read from a file, or a ring of random ones) and
// let the core send the ring again and again; the general path builds and sends one packet at a
// time, optionally with a transmit and a receive thread. The families put these into their test
// slots (the slot numbers are in dgntestslots.h).
//
// A loop that finds nothing to take pauses for a few microseconds before it looks again: time
// is virtual, and a loop that only reads memory would otherwise never let it pass.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// The pause of a loop that found no frame pending.
constexpr uint32_t DGN_IDLE_PAUSE_US = 10;
// A transmitter that has taken no packet for this long has hung: the transmit loops end with
// PAX_TRANSMIT_TIMEOUT instead of trying for ever. A round that sent nothing pauses for a
// millisecond before the next, so that the time passes.
constexpr uint32_t DGN_TRANSMIT_STALL_MS = 3000;

// The transmit limit of the streaming loops: reached once `sent` has reached `limit`, never for
// DGN_NO_PACKET_LIMIT; 0 is reached at once, so a loop with 0 sends one packet or one ring.
bool _DgnStreamLimitReached(uint64_t sent, uint64_t limit);
// Waits for link as the engines do (the parameters' IgnoreLinkStatus honoured).
bool _DgnStreamWaitForLink(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel);
// Reads the caller's cancel word as another thread may write it.
bool _DgnIsCancelled(const uint32_t* cancel);

// The same-packet engines' opening lines, the first one given.
void _DgnPrintSamePacketBanner(const char* first);
// The verdict of a transmit-and-receive run in which nothing came back:
// DGN_EXPECTED_PACKET_NOT_RECEIVED.
PaxStatus _DgnNothingCameBack();

// ---- Transmit (slots 29, 5) -------------------------------------------------------------------
// These loops, and the single-threaded transmit-and-receive loops below, end with
// PAX_TRANSMIT_TIMEOUT once nothing has been sent for DGN_TRANSMIT_STALL_MS.
PaxStatus _DgnGenericTestTransmit(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  PaxLinkSettings* link, const uint8_t* destination,
                                  uint16_t length, void* buffer, uint32_t* cancel);
PaxStatus _DgnTransmit(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                       const uint8_t* destination, uint16_t length, void* buffer, uint32_t* cancel);
// The ring loaded once and sent again and again; a blast of N packets sends N, whatever an
// earlier run left in the statistics.
PaxStatus _DgnGenericTransmitSamePacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                        const uint8_t* destination, uint16_t length, void* buffer,
                                        uint32_t* cancel);

// ---- Receive (slot 31) ------------------------------------------------------------------------
PaxStatus _DgnGenericTestReceive(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint16_t length, void* buffer,
                                 uint32_t* cancel);
PaxStatus _DgnReceive(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint16_t length,
                      void* buffer, uint32_t* cancel);

// ---- Transmit and receive (slots 34, 4) -------------------------------------------------------
// A run in which nothing came back fails with DGN_EXPECTED_PACKET_NOT_RECEIVED.
PaxStatus _DgnGenericTestTransmitAndReceive(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                            PaxLinkSettings* link, const uint8_t* destination,
                                            uint16_t length, void* buffer, uint32_t* cancel);
PaxStatus _DgnGenericTransmitAndReceiveSamePacket(DGN_ADAPTER_NODE* node,
                                                  DGN_TXRX_PARAMETERS* params,
                                                  const uint8_t* destination, uint16_t length,
                                                  void* buffer, uint32_t* cancel);
PaxStatus _DgnGenericTransmitAndReceive(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                        const uint8_t* destination, uint16_t length, void* buffer,
                                        uint32_t* cancel);

// What the two threads of the two-thread mode share (zero-filled). Frames built afresh each
// round (random data or sizes) are handed over one at a time: the transmit thread copies the
// frame it sends into Sent and sets Handed; the receive thread compares what comes back with it
// (or, with nothing pending, finds it lost) and clears Handed before the next one is built.
struct DGN_STREAM_SHARED {
    uint32_t TransmitEnded;  // the receive thread takes what is pending, then ends
    uint32_t ReceiveEnded;   // a failed verdict ended the receive thread: the transmit thread ends
    uint32_t Handed;         // a sent frame awaits the receive thread's verdict
    uint8_t* Sent;           // that frame, or null when frames are not handed over
    uint32_t SentLength;
};

// The context of one thread of the two-thread mode (zero-filled).
struct DGN_STREAM_THREAD_CONTEXT {
    DGN_ADAPTER_NODE* Node;
    DGN_TXRX_PARAMETERS* Parameters;
    uint64_t Remaining;  // packets still to send; DGN_NO_PACKET_LIMIT: no limit
    uint32_t LoadCount;  // ring entries loaded
    uint8_t* Packet;     // transmit: the packet buffer
    uint16_t PacketLength;
    uint8_t* Receive;         // receive: the buffer
    const uint8_t* Expected;  // receive: the expected packet, or null
    uint32_t ExpectedLength;
    const uint8_t* Destination;  // transmit of the general path
    uint16_t BuilderLength;
    void* BuilderBuffer;
    uint32_t* Cancel;
    DGN_STREAM_SHARED* Shared;
    PaxStatus Result;
};
// The transmit threads end, as the single-threaded loops do, with PAX_TRANSMIT_TIMEOUT once
// nothing has been sent for DGN_TRANSMIT_STALL_MS; the receive thread ends once the transmit
// thread has and nothing is pending.
uint32_t _DgnTransmitSamePacketThread(void* context);
uint32_t _DgnTransmitThread(void* context);
uint32_t _DgnReceiveThread(void* context);

// ---- Custom blast (slots 30, 6) ---------------------------------------------------------------
// A PacketSize below the frame layout's headers is refused with PAX_INVALID_PARAMETER before
// anything is loaded.
PaxStatus _DgnGenericTestCustomBlastTransmit(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                             PaxLinkSettings* link, const uint8_t* destination,
                                             const char* packetFile, uint32_t* cancel);
PaxStatus _DgnCustomBlastTransmit(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  const uint8_t* destination, uint32_t* cancel);

// ---- Forced speed (slots 32, 33): the state word is 3 waiting for link, 4 linked, 1 done ------
PaxStatus _DgnGenericForcedSpeedTransmit(DGN_ADAPTER_NODE* node, PaxLinkSettings* link,
                                         DGN_TXRX_PARAMETERS* params, uint32_t* state);
PaxStatus _DgnGenericForcedSpeedReceive(DGN_ADAPTER_NODE* node, PaxLinkSettings* link,
                                        DGN_TXRX_PARAMETERS* params, uint32_t* state);

// ---- Transmit and dump (slot 41) --------------------------------------------------------------
// A received frame is compared for the length its length field gives, cut to what arrived; a run
// in which nothing came back fails with DGN_EXPECTED_PACKET_NOT_RECEIVED.
PaxStatus _DgnGenericTestTransmitAndDumpReceive(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                                const uint8_t* destination, uint32_t* cancel);

// ---- Throughput (slot 78): the rates since the previous call into the node's statistics ----
PaxStatus _DgnGenericCalculateThroughput(DGN_ADAPTER_NODE* node);
