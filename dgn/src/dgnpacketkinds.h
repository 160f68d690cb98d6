// The header kinds of the packet builder as data: one row per header type with its filler (the
// defaults a push writes), its length rule, its placement check (what laying it into a frame
// checks and writes) and its byte-order converter. The link-layer, IP/transport/tunnel and
// custom-tag files each hold the rows of their kinds; the stack and the builder only walk them.
#pragma once

#include <cstdint>

#include "dgn/src/dgnpacket.h"

// What a placement check knows of the frame being laid out.
struct DgnPlacement {
    DGN_ADAPTER_NODE* Node;
    DGN_HEADER_STACK* Stack;
    uint32_t Index;          // of the record being placed
    uint32_t Count;          // records in use
    uint32_t IpVersion;      // of the enclosing IP header: 4, 6, or 0 outside one
    uint32_t PayloadLength;  // bytes after the innermost header
    uint8_t* Frame;
    uint32_t Offset;     // where the record goes
    uint32_t FrameSize;  // the frame's room
};

typedef void (*DgnFillFn)(DGN_ADAPTER_NODE* node, DGN_HEADER_STACK* stack,
                          DGN_PACKET_HEADER* record, uint32_t index);
// The record's length as the builder recomputes it.
typedef uint32_t (*DgnLengthFn)(DGN_ADAPTER_NODE* node, DGN_HEADER_STACK* stack, uint32_t index);
// Checks the record and writes its Length bytes at the placement's offset; 0 or the failure.
typedef PaxStatus (*DgnPlaceFn)(DgnPlacement& placement, DGN_PACKET_HEADER* record);
// Converts the laid-out header between host and network order.
typedef void (*DgnSwapFn)(DGN_ADAPTER_NODE* node, DGN_PACKET_HEADER* record, uint8_t* header);

struct DgnHeaderKind {
    uint32_t Type;
    DgnFillFn Fill;  // null: a push gets the free record back, left free
    DgnLengthFn Length;
    DgnPlaceFn Place;
    DgnSwapFn Swap;  // null: nothing to convert
};

// The rows of each file, ended by a row of type 0.
extern const DgnHeaderKind kDgnLinkHeaderKinds[];
extern const DgnHeaderKind kDgnIpHeaderKinds[];
extern const DgnHeaderKind kDgnTagHeaderKinds[];

// The row of a type, null for a type without one.
const DgnHeaderKind* _DgnFindHeaderKind(uint32_t type);

// Writes the record's first Length bytes at the placement's offset; PAX_NOT_ENOUGH_SPACE when
// they do not fit the frame.
PaxStatus _DgnPlaceBytes(DgnPlacement& placement, const uint8_t* bytes, uint32_t length);
PaxStatus _DgnPlaceRecord(DgnPlacement& placement, DGN_PACKET_HEADER* record);
// The validation failure, printed once with the header's name.
PaxStatus _DgnPlacementFailed(const char* what);

// The record below (index - 1) / above (index + 1) the one at index, null when there is none.
const DGN_PACKET_HEADER* _DgnRecordBelow(const DGN_HEADER_STACK* stack, uint32_t index);
const DGN_PACKET_HEADER* _DgnRecordAbove(const DGN_HEADER_STACK* stack, uint32_t index);
uint32_t _DgnTypeBelow(const DGN_HEADER_STACK* stack, uint32_t index);
uint32_t _DgnTypeAbove(const DGN_HEADER_STACK* stack, uint32_t index);
// The lowest record of a type, null when none is in use.
DGN_PACKET_HEADER* _DgnFirstRecordOfType(DGN_HEADER_STACK* stack, uint32_t type);

// The two addresses every link-layer header starts with: the broadcast destination and the
// record's own MAC as source.
void _DgnPutLinkAddresses(DGN_ADAPTER_NODE* node, uint8_t* header);
// The LLC bytes AA AA 03.
void _DgnPutLlcBytes(uint8_t* at);

// Adds 16-bit words (host order) / byte pairs (network order) to a ones'-complement sum.
uint32_t _DgnSumHostWords(const uint8_t* data, uint32_t length, uint32_t sum);
uint32_t _DgnSumNetworkBytes(const uint8_t* data, uint32_t length, uint32_t sum);
uint16_t _DgnFoldSum(uint32_t sum);

// Converts the records high down to low (outermost first), laid out from the frame's start.
void _DgnSwapRecordRange(DGN_ADAPTER_NODE* node, uint32_t high, uint32_t low, uint8_t* frame);
// The IP version of the host-order IP header at `at`: 4, 6 or 0.
uint32_t _DgnHostIpVersionAt(const uint8_t* frame, uint32_t length, uint32_t at);
