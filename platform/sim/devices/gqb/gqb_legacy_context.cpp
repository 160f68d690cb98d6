// The transmit checksum context of the older gigabit MACs (see gqb_legacy_context.h).
#include "platform/sim/devices/gqb/gqb_legacy_context.h"

#include "platform/sim/devices/frame_checksums.h"

namespace sim::dev {

namespace {

constexpr uint32_t kIxsm = 1u << 8, kTxsm = 1u << 9;
constexpr uint32_t kTcp = 1u << 24;

// One checksum of a context dword: start in bits 0-7, offset in bits 8-15, the last byte summed
// in bits 16-31 (0: the frame's end).
void InsertOne(std::vector<uint8_t>* frame, uint32_t fields, bool udp) {
    const size_t start = fields & 0xFF;
    const size_t at = (fields >> 8) & 0xFF;
    const size_t last = fields >> 16;
    const size_t end = last == 0 ? frame->size() : last + 1;
    InsertChecksumOver(frame, start, end, at, udp);
}

}  // namespace

void InsertGqbLegacyChecksums(std::vector<uint8_t>* frame, const GqbLegacyContext& context,
                              uint32_t options) {
    // The IP header first: a TCP or UDP pseudo-header does not cover its checksum.
    if (options & kIxsm) InsertOne(frame, context.ip, false);
    if (options & kTxsm) InsertOne(frame, context.l4, (context.command & kTcp) == 0);
}

}  // namespace sim::dev
