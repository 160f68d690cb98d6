#include "platform/sim/devices/frame_checksums.h"

namespace sim::dev {

namespace {

constexpr size_t kIpAt = 14;

// The folded ones' complement sum of the big-endian words of [at, at + length); an odd last
// byte counts as the high byte of a word.
uint16_t OnesSum(const std::vector<uint8_t>& frame, size_t at, size_t length) {
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < length; i += 2) sum += uint32_t{frame[at + i]} << 8 | frame[at + i + 1];
    if (i < length) sum += uint32_t{frame[at + i]} << 8;
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

void Put(std::vector<uint8_t>* frame, size_t at, uint16_t value) {
    (*frame)[at] = static_cast<uint8_t>(value >> 8);
    (*frame)[at + 1] = static_cast<uint8_t>(value);
}

}  // namespace

bool IsIpv4Frame(const std::vector<uint8_t>& frame) {
    return frame.size() > kIpAt && frame[12] == 0x08 && frame[13] == 0x00;
}

bool Ipv4HeaderChecksumGood(const std::vector<uint8_t>& frame) {
    const size_t ihl = IsIpv4Frame(frame) ? size_t{frame[kIpAt] & 0xFu} * 4 : 0;
    if (ihl < 20 || kIpAt + ihl > frame.size()) return false;
    return OnesSum(frame, kIpAt, ihl) == 0xFFFF;
}

bool InsertIpv4HeaderChecksum(std::vector<uint8_t>* frame, size_t at, size_t length) {
    if (length < 20 || at + length > frame->size()) return false;
    Put(frame, at + 10, 0);
    Put(frame, at + 10, static_cast<uint16_t>(~OnesSum(*frame, at, length)));
    return true;
}

bool InsertTransportChecksum(std::vector<uint8_t>* frame, size_t at, bool udp) {
    const size_t field = at + (udp ? 6 : 16);
    if (field + 2 > frame->size()) return false;
    uint16_t sum = static_cast<uint16_t>(~OnesSum(*frame, at, frame->size() - at));
    if (udp && sum == 0) sum = 0xFFFF;
    Put(frame, field, sum);
    return true;
}

}  // namespace sim::dev
