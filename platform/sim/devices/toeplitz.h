// The Toeplitz hash the models' receive-side scaling spreads frames by: a 32-bit window slides
// over the 40-byte key one bit per input bit, and every set input bit adds the window in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim::dev {

inline uint32_t ToeplitzHash(const uint8_t key[40], const uint8_t* input, size_t length) {
    uint32_t hash = 0;
    uint32_t window = uint32_t{key[0]} << 24 | key[1] << 16 | key[2] << 8 | key[3];
    for (size_t i = 0; i < length; ++i) {
        const uint8_t next = i + 4 < 40 ? key[i + 4] : 0;
        for (int b = 7; b >= 0; --b) {
            if (input[i] >> b & 1) hash ^= window;
            window = window << 1 | ((next >> b) & 1);
        }
    }
    return hash;
}

}  // namespace sim::dev
