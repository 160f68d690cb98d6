// The received-frame parsers on any bytes: every walk stays inside the frame, answers an offset
// no larger than the frame, and leaves the frame as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dgn/src/dgnpacket.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > DGN_MAX_FRAME_SIZE) return 0;
    // A buffer of exactly the frame's size, so a read past its end is seen.
    std::vector<uint8_t> frame(data, data + size);
    const uint8_t* f = frame.empty() ? nullptr : frame.data();
    const uint32_t length = static_cast<uint32_t>(size);

    uint64_t chain = 0;
    Require(_DgnParseReceivedHeaders(f, length, &chain) <= length);
    uint32_t type = 0;
    Require(_DgnClassifyLinkHeader(f, length, &type) <= 64);
    _DgnLocatePtpMessage(f, length, &type);
    uint16_t l2 = 0, l3Offset = 0, l3Length = 0;
    uint8_t protocol = 0;
    uint32_t l2Type = 0, l3Type = 0;
    if (_DgnFindL3Header(f, length, &l2, &protocol, &l3Offset, &l3Length, &l2Type, &l3Type))
        Require(l3Offset + l3Length <= length);
    type = 0;
    Require(_DgnParsePacketHeaders(f, length, &type, &chain) <= length);
    Require(_DgnParseIpv6Headers(f, length, &type, &chain) <= length);
    if (length >= 14) {
        Require(_DgnGetSctpHeaderLength(f, length, 14) <= length - 14);
        Require(_DgnParseRpcHeader(f, length, 14, DGN_HEADER_TCP, &type) <= length);
        uint8_t next = 0;
        Require(_DgnSkipIpv6ExtensionHeaders(f, length, 14, &next) <= length - 14);
    }
    _DgnGetPacketCommand(f, length);
    _DgnGetIpVersion(f, length, false);
    _DgnDiagnosticDataCrcMatches(f, length);
    Require(std::equal(frame.begin(), frame.end(), data));
    return 0;
}
