// The diagnostics library's public helpers beside the test entry points: register scripts, the
// multi-queue receive controls, random IP-security and five-tuple configurations, status texts,
// the link wait and adapter control, and the tests that involve a second adapter. Results are
// PaxStatus words; 1 for a missing required argument.
#pragma once

#include <cstdint>

#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxpci.h"

// The data of a control frame: at most this many bytes.
constexpr uint32_t DGN_COMMAND_DATA_SIZE = 70;

PaxStatus DgnLoadRegisterScript(DGN_ADAPTER_NODE* node, const char* path, uint32_t* line);
// The failing compare's offset and the value it read come back through the first two
// pointers, its line through the last; each may be null.
PaxStatus DgnRunRegisterScript(DGN_ADAPTER_NODE* node, uint32_t* offset, uint32_t* value,
                               uint32_t* line);
PaxStatus DgnRunRegisterScriptFile(DGN_ADAPTER_NODE* node, const char* path, uint32_t* offset,
                                   uint32_t* value, uint32_t* line);

// queue -2: none, -1: every receive queue, else that one.
PaxStatus DgnEnableMultiQueueReceive(DGN_ADAPTER_NODE* node, int32_t queue);
// Receives on the enabled queues until another thread writes 1 into the first 32-bit word of
// the parameter record (the low half of PacketCountLimit), the receive's stop word.
PaxStatus DgnMultiQueueReceive(DGN_ADAPTER_NODE* node, PaxLinkSettings* link,
                               DGN_TXRX_PARAMETERS* params);
uint64_t DgnGetQueueReceivedPackets(DGN_ADAPTER_NODE* node, uint32_t queue);

// Fill the caller's entries beyond those the adapter holds with random values and set the
// configuration; entries past the caller's own count are never written.
PaxStatus DgnSetRandomIpSecConfiguration(DGN_ADAPTER_NODE* node, PaxIpSecConfiguration* config);
PaxStatus DgnSetRandomTupleFilterConfiguration(DGN_ADAPTER_NODE* node,
                                               PaxTupleFilterConfiguration* config);

const char* _DgnGetStatusCodeTextAndLength(PaxStatus status, uint32_t* length);
// The text of a status into the buffer (cut to its size); *length: in the buffer's size, out
// the size the text needs with its terminator. PAX_NOT_ENOUGH_SPACE when it was cut.
PaxStatus DgnGetStatusCodeString(PaxStatus status, char* buffer, uint32_t* length);

uint8_t DgnWaitForLink(DGN_ADAPTER_NODE* node, uint32_t* cancel, uint32_t timeoutMs);
PaxStatus DgnResetAdapterUntilCancelled(DGN_ADAPTER_NODE* node, uint32_t* flag, uint32_t* counter);
PaxStatus DgnFindResponderForAdapter(DGN_ADAPTER_NODE* node, uint8_t* responder,
                                     PaxLinkSettings* link, uint32_t* cancel);

PaxStatus DgnTestMultipleAdapterTxRx(DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                                     uint16_t length, void* buffer, uint32_t* cancel);
PaxStatus DgnTestMultipleAdapterExternalLoopback(DGN_TXRX_PARAMETERS params, uint32_t speed,
                                                 uint32_t* cancel);
PaxStatus DgnWaitForReservedMulticastFrame(PaxAdapterHandle* handle, uint32_t timeoutMs,
                                           uint8_t* found, uint32_t* cancel);
// A control frame to the destination; data of more than 70 bytes is refused.
PaxStatus DgnSendCommand(DGN_ADAPTER_NODE* node, const uint8_t* destination, uint32_t command,
                         const void* data, uint32_t size);
// The time-to-link test's milliseconds (-1: no stable link); 0 for a null record.
int32_t DgnTestTimeToLink(DGN_ADAPTER_NODE* node, PaxLinkSettings* link, uint32_t* cancel);
PaxStatus DgnTestFiveTupleFilterOffload(DGN_ADAPTER_NODE* node, PaxLinkSettings* link,
                                        uint32_t* cancel);
PaxStatus DgnTestPeerSenderResponder(DGN_ADAPTER_NODE* node, const PaxDeviceLocation* partner,
                                     uint32_t* cancel);
// One caller plays sender and responder on two records (dgnprotocol.h); 1 without both records
// or the parameters.
PaxStatus DgnTestDualAdapterSenderResponder(DGN_ADAPTER_NODE* sender, DGN_ADAPTER_NODE* responder,
                                            DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                                            uint16_t length, void* buffer, uint32_t* cancel);
PaxStatus DgnTestIovTransmitAndReceive(DGN_ADAPTER_NODE* node, uint32_t* cancel);
