// The models' CRC-32: the standard check value, and a sum taken in pieces equal to the whole.
#include "platform/sim/devices/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(Crc32, KnownValuesAndASumInPiecesIsTheWhole) {
    const char* check = "123456789";
    EXPECT_EQ(sim::dev::Crc32Of(reinterpret_cast<const uint8_t*>(check), std::strlen(check)),
              0xCBF43926u);
    // With no bytes the all-ones start value is only inverted, which gives 0.
    EXPECT_EQ(sim::dev::Crc32Of(nullptr, 0), 0u);
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    // The bit-at-a-time definition.
    uint32_t reference = 0xFFFFFFFFu;
    // The mask 0 - (reference & 1) is all ones when the bit shifted out is 1 and zero otherwise,
    // so the polynomial goes in just for a 1.
    for (uint8_t b : bytes) {
        reference ^= b;
        for (int bit = 0; bit < 8; ++bit)
            reference = (reference >> 1) ^ (0xEDB88320u & (0u - (reference & 1)));
    }
    EXPECT_EQ(sim::dev::Crc32Of(bytes.data(), bytes.size()), ~reference);
    // Crc32Update carries the uninverted value from piece to piece, so the inversion comes once,
    // at the end. Splits 0 and 1000 leave one piece empty.
    for (size_t split : {size_t{0}, size_t{1}, size_t{333}, bytes.size()}) {
        uint32_t crc = sim::dev::Crc32Update(0xFFFFFFFFu, bytes.data(), split);
        crc = sim::dev::Crc32Update(crc, bytes.data() + split, bytes.size() - split);
        EXPECT_EQ(~crc, ~reference) << split;
    }
}

}  // namespace
