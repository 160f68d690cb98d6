// CRC-32 as the models' images and frames carry it (reflected, polynomial 0xEDB88320, initial
// and final value 0xFFFFFFFF), a byte at a time through a table: every example machine signs
// megabytes of modules when it is made, and that is in the set-up of most tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim::dev {

namespace crc32_detail {
constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        table[i] = crc;
    }
    return table;
}
inline constexpr std::array<uint32_t, 256> kTable = MakeTable();
}  // namespace crc32_detail

// The running register after `length` more bytes (no initial or final inversion: callers that
// sum several pieces start from 0xFFFFFFFF and invert at the end).
inline uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ crc32_detail::kTable[(crc ^ data[i]) & 0xFF];
    return crc;
}

inline uint32_t Crc32Of(const uint8_t* data, size_t length) {
    return ~Crc32Update(0xFFFFFFFFu, data, length);
}

}  // namespace sim::dev
