// The signed-module library's own SHA-256: the init, update and final steps and the block
// function behind _YrbEncryptSha256 (yrb.h). Internal to the library.
#pragma once

#include <cstdint>

constexpr uint32_t YRB_SHA256_DIGEST_SIZE = 32;
constexpr uint32_t YRB_SHA256_BLOCK_SIZE = 64;

// The hash state: the eight chaining values, the count of message bits and the block buffer
// with its fill count.
struct YrbSha256State {
    uint32_t Chain[8];
    uint64_t BitCount;
    uint8_t Block[YRB_SHA256_BLOCK_SIZE];
    uint32_t Fill;
};

// Each step answers 0, or -1 for a missing argument.
int32_t _YrbSha256Init(YrbSha256State* state);
int32_t _YrbSha256Update(YrbSha256State* state, const uint8_t* data, uint32_t length);
// Writes the standard (big-endian) digest and resets the state to the initial values.
int32_t _YrbSha256Final(YrbSha256State* state, uint8_t digest[YRB_SHA256_DIGEST_SIZE]);
