// SHA-256 (FIPS 180-4) with its standard initial values and round constants.
#include "yrb/yrbcore.h"

#include <cstring>

namespace {

constexpr uint32_t kInitial[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                  0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

constexpr uint32_t kRound[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4,
    0xAB1C5ED5, 0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE,
    0x9BDC06A7, 0xC19BF174, 0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F,
    0x4A7484AA, 0x5CB0A9DC, 0x76F988DA, 0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7,
    0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967, 0x27B70A85, 0x2E1B2138, 0x4D2C6DFC,
    0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85, 0xA2BFE8A1, 0xA81A664B,
    0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070, 0x19A4C116,
    0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7,
    0xC67178F2};

uint32_t Rotate(uint32_t x, uint32_t n) {
    return (x >> n) | (x << (32 - n));
}

// One 64-byte block, read big-endian byte by byte, so any alignment of the data will do.
void HashBlock(uint32_t chain[8], const uint8_t* block) {
    uint32_t w[64];
    for (uint32_t i = 0; i < 16; ++i) {
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
               uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
    }
    for (uint32_t i = 16; i < 64; ++i) {
        uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = chain[0], b = chain[1], c = chain[2], d = chain[3];
    uint32_t e = chain[4], f = chain[5], g = chain[6], h = chain[7];
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) +
                      kRound[i] + w[i];
        uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    chain[0] += a;
    chain[1] += b;
    chain[2] += c;
    chain[3] += d;
    chain[4] += e;
    chain[5] += f;
    chain[6] += g;
    chain[7] += h;
}

}  // namespace

int32_t _YrbSha256Init(YrbSha256State* state) {
    if (state == nullptr) return -1;
    std::memcpy(state->Chain, kInitial, sizeof(kInitial));
    state->BitCount = 0;
    state->Fill = 0;
    return 0;
}

int32_t _YrbSha256Update(YrbSha256State* state, const uint8_t* data, uint32_t length) {
    if (state == nullptr || (data == nullptr && length != 0)) return -1;
    state->BitCount += uint64_t(length) * 8;
    if (state->Fill != 0) {
        uint32_t take = YRB_SHA256_BLOCK_SIZE - state->Fill;
        if (take > length) take = length;
        std::memcpy(state->Block + state->Fill, data, take);
        state->Fill += take;
        data += take;
        length -= take;
        if (state->Fill < YRB_SHA256_BLOCK_SIZE) return 0;
        HashBlock(state->Chain, state->Block);
        state->Fill = 0;
    }
    for (; length >= YRB_SHA256_BLOCK_SIZE; length -= YRB_SHA256_BLOCK_SIZE) {
        HashBlock(state->Chain, data);
        data += YRB_SHA256_BLOCK_SIZE;
    }
    if (length != 0) std::memcpy(state->Block, data, length);
    state->Fill = length;
    return 0;
}

int32_t _YrbSha256Final(YrbSha256State* state, uint8_t digest[YRB_SHA256_DIGEST_SIZE]) {
    if (state == nullptr || digest == nullptr) return -1;
    uint64_t bits = state->BitCount;
    state->Block[state->Fill++] = 0x80;
    if (state->Fill > 56) {
        std::memset(state->Block + state->Fill, 0, YRB_SHA256_BLOCK_SIZE - state->Fill);
        HashBlock(state->Chain, state->Block);
        state->Fill = 0;
    }
    std::memset(state->Block + state->Fill, 0, 56 - state->Fill);
    for (uint32_t i = 0; i < 8; ++i) state->Block[56 + i] = uint8_t(bits >> (56 - 8 * i));
    HashBlock(state->Chain, state->Block);
    for (uint32_t i = 0; i < 8; ++i) {
        digest[4 * i] = uint8_t(state->Chain[i] >> 24);
        digest[4 * i + 1] = uint8_t(state->Chain[i] >> 16);
        digest[4 * i + 2] = uint8_t(state->Chain[i] >> 8);
        digest[4 * i + 3] = uint8_t(state->Chain[i]);
    }
    return _YrbSha256Init(state);
}
