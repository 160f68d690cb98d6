// The sender/responder protocol between two ports cabled to each other, on one host or on two:
// a sender transmits test frames, a responder echoes every ordinary frame back and obeys control
// frames. The control frame, the search for a responder, the sender's transmission and verdict,
// the responder loop, the dual-adapter test in which one caller plays both parts, the peer test
// that repeats it at every link speed both ports can run, the request-and-transmit pair, and the
// search for a responder followed by a lock-step run towards it.
//
// The sender judges by the echoes that come back from the responder itself (frames to this
// port from the responder's address); a run passes when more than a quarter of the frames sent
// came back.
#pragma once

#include <cstdint>

#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// ---- The control frame (100 bytes on the wire, zero-filled) ---------------------------------
//   0-5 destination, 6-11 source (the sending node's MAC), 12-13 the value 100 least significant
//   byte first, 14-25 "DGN COMMAND" and a zero byte, 26-29 the command least significant byte
//   first, 30-99 the command's data.
constexpr uint32_t DGN_COMMAND_FRAME_SIZE = 100;
constexpr uint32_t DGN_COMMAND_OFFSET = 26;
constexpr uint32_t DGN_COMMAND_DATA_OFFSET = 30;
constexpr uint32_t DGN_COMMAND_FRAME_DATA_SIZE = 70;
struct DGN_COMMAND_FRAME {
    uint8_t Destination[6];
    uint8_t Source[6];
    uint8_t Length[2];
    uint8_t Signature[12];
    uint8_t Command[4];
    uint8_t Data[DGN_COMMAND_FRAME_DATA_SIZE];
};
static_assert(sizeof(DGN_COMMAND_FRAME) == DGN_COMMAND_FRAME_SIZE);

constexpr uint32_t DGN_COMMAND_RESET_ADAPTER = 1;
constexpr uint32_t DGN_COMMAND_STOP = 3;
constexpr uint32_t DGN_COMMAND_CLEAR_STATISTICS = 4;
constexpr uint32_t DGN_COMMAND_PACKETS_TO_SEND =
    5;  // data: a 64-bit count, least significant first
constexpr uint32_t DGN_COMMAND_IEEE_STATISTICS = 6;  // reply data: the 48-byte statistics

// The packet format of the probes and test frames.
constexpr uint32_t DGN_SENDER_PACKET_FORMAT = 0xFF020000;
constexpr uint32_t DGN_SENDER_PACKET_SIZE = 1008;

// The peer test's speeds: the capability bit both ports must report (and the advertised value),
// the packets of the pass and the TestState while linking.
struct DgnPeerSpeed {
    uint32_t Capability;
    uint64_t Packets;
    int32_t TestState;
    const char* Entered;
};
extern const DgnPeerSpeed DgnPeerSpeeds[10];

// A control frame on transmit queue 0 (confirmed within 500 ms); 1 when the frame cannot be
// allocated or the data is longer than the frame's data field.
PaxStatus _DgnSendCommand(DGN_ADAPTER_NODE* node, const uint8_t* destination, uint32_t command,
                          const void* data, uint32_t size);
// 0 when a responder answered (its address in `responder`), else a status; `responder` is
// written only when one answered.
PaxStatus _DgnFindResponder(DGN_ADAPTER_NODE* node, uint8_t* responder, PaxLinkSettings* link,
                            uint32_t* cancel);
// DGN_RESPONDER_FOUND or DGN_RESPONDER_NOT_FOUND.
PaxStatus _DgnProbeForResponder(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                const uint8_t* destination, uint8_t* responder, uint32_t* cancel);
PaxStatus _DgnTransmitToResponder(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  const uint8_t* responder, uint16_t length, void* buffer,
                                  uint32_t* cancel);
// 0 when more than a quarter of the frames sent came back (PacketsReceived > PacketsSent / 4),
// else DGN_TOO_MANY_MISSING_PACKETS.
PaxStatus _DgnDetermineSenderResults(DGN_ADAPTER_NODE* node);

// Test slots 35 and 36. The sender takes the count of packets from the parameters' PacketsToSend
// (0: PAX_INVALID_PARAMETER, nothing sent).
PaxStatus _DgnGenericTestSender(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                PaxLinkSettings* link, uint16_t length, void* buffer,
                                uint32_t* cancel);
PaxStatus _DgnGenericTestResponder(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                   PaxLinkSettings* link, uint32_t* cancel);
PaxStatus _DgnResponderLoop(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, void* unused,
                            uint32_t* cancel);

PaxStatus _DgnGenericTestDualAdapterSenderResponder(DGN_ADAPTER_NODE* sender,
                                                    DGN_ADAPTER_NODE* responder,
                                                    DGN_TXRX_PARAMETERS* params,
                                                    PaxLinkSettings* link, uint16_t length,
                                                    void* buffer, uint32_t* cancel);
PaxStatus _DgnGenericTestPeerSenderResponder(DGN_ADAPTER_NODE* a, DGN_ADAPTER_NODE* b,
                                             DGN_TXRX_PARAMETERS* params, uint32_t* cancel);
bool _DgnLinkBothAdaptersAtSpeed(DGN_ADAPTER_NODE* a, DGN_ADAPTER_NODE* b, PaxLinkSettings* link,
                                 uint32_t* cancel);

// The request-and-transmit pair. The requester's `statistics` holds a DGN_IEEE_STATISTICS record
// and, in its PacketsRequested field, the count asked for. A request for 0 packets gets only the
// stop command.
PaxStatus _DgnRequestPeerTransmit(DGN_ADAPTER_NODE* node, PaxLinkSettings* link,
                                  DGN_TXRX_PARAMETERS* params, void* statistics, uint32_t* cancel);
PaxStatus _DgnTransmitOnPeerRequest(DGN_ADAPTER_NODE* node, PaxLinkSettings* link,
                                    DGN_TXRX_PARAMETERS* params, uint32_t* cancel);

PaxStatus _DgnRunSenderLockStep(DGN_ADAPTER_NODE* node, uint32_t count, PaxLinkSettings* link,
                                uint16_t length, void* buffer, uint32_t format,
                                const uint8_t* destination, uint32_t* cancel);
// Searches a responder, then runs the lock-step test towards the address found (the zero
// address when none answered) and gives the lock-step run's status.
PaxStatus _DgnFindResponderAndTest(DGN_ADAPTER_NODE* node, uint32_t count, PaxLinkSettings* link,
                                   uint16_t length, void* buffer, uint32_t format,
                                   uint32_t* cancel);

// What a responder echoes of a frame it took: the frame without the FCS its port delivered
// behind it, the last four bytes of a frame that came longer than it was sent when they are the
// CRC-32 of the bytes before them. `sent` is the length the frame was sent with, 0 where the
// responder does not know it; a stamped diagnostic frame says its own. A frame of unknown length
// loses its last four bytes whenever they are the CRC of the rest: on a port that does not keep
// the FCS, one frame in 2^32 echoed four bytes short.
uint32_t _DgnLengthWithoutFcs(const uint8_t* frame, uint32_t length, uint32_t sent);
