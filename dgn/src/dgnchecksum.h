// The checksum offload tests: the transmit side must insert the IPv4 header, TCP and UDP
// checksums, the receive side must tell good IPv4 header checksums from bad ones in its
// descriptors; the SCTP tests do the same for the SCTP CRC-32C.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// A pass each for the IPv4 header, TCP and UDP checksums: frames sent without the checksum must
// come back with the right one in place and no checksum error in their receive status.
PaxStatus _DgnGenericTestTxChecksumOffload(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           PaxLinkSettings* link, uint32_t* cancel);
// A pass of frames with good IPv4 header checksums, then one with corrupted ones; the family's
// descriptor check (slot 13) judges each frame.
PaxStatus _DgnGenericTestRxChecksumOffload(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           PaxLinkSettings* link, uint32_t* cancel);
// For a family's descriptor check (slot 13): the next frame on the current receive queue with
// its receive descriptor (the family's size, at most 32 bytes) in `descriptor`. 0 when a frame
// addressed to the adapter came; "Expected packet was not received" when none came in time or it
// was another's; else the read's failure.
PaxStatus _DgnReceiveChecksumTestFrame(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                       uint8_t descriptor[32]);

// Starts the adapter in the loopback of the link settings, with the link awaited, the MAC
// address read and both units on.
void _DgnStartInLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                         uint32_t* cancel);

// Starts the adapter for an offload test: advanced descriptors, units on, the link reset and
// awaited, the MAC read.
void _DgnStartWithAdvancedDescriptors(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                      PaxLinkSettings* link, uint32_t* cancel);

// 100 SCTP frames sent with their CRC field cleared; the family's judgement (slot 16) must find
// the CRC the port inserted.
PaxStatus _DgnGenericTestSctpTxCrc(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                   PaxLinkSettings* link, uint32_t* cancel);
// 100 SCTP frames with intact CRCs, then 100 with corrupted ones; the family's judgement (slot 16)
// must find the port's CRC verdict right for each.
PaxStatus _DgnGenericTestSctpRxCrc(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                   PaxLinkSettings* link, uint32_t* cancel);

// The two verdicts the families' SCTP judgements (slot 16) share once they have found the CRC
// error bit: the CRC in the frame (big-endian at `crc`) against the expected one on transmit;
// the error bit against the pass (1: the CRC was corrupted) on receive. 0 or "Packet failed
// validation".
PaxStatus _DgnJudgeSctpTxCrc(const uint8_t* crc, uint32_t expected, bool crcError);
PaxStatus _DgnJudgeSctpCrcErrorBit(uint32_t pass, bool crcError);

// The receive descriptor check (slot 13) of the families whose legacy write-back carries the
// checksum verdict: the next frame for this adapter on the current receive queue; its status
// byte's IPCS bit must be set, and `ipError` (the family's IPE bit of the errors byte) decides
// `passed`.
PaxStatus _DgnCheckLegacyRxChecksumDescriptor(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                              uint8_t ipError, uint8_t* passed);
