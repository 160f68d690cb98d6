// The signed-module library's own SHA-256 (the init, update and final steps and the block
// function behind _YrbEncryptSha256, yrb.h) and its RSA public-key operation. Internal to the
// library.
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

// ---- RSA public-key operation -------------------------------------------------------------------
//
// y = x ^ e mod n for a modulus of 32 to 4096 bits: multi-precision integers of 32-bit words,
// least significant first, raised by left-to-right binary exponentiation in Montgomery form.
// Every step answers 0 or one of the YRB_RSA_* results; a context goes through its steps in order
// (init, modulus, exponent, then x and y), and a step out of order is refused.

constexpr uint32_t YRB_RSA_MIN_BITS = 32;
constexpr uint32_t YRB_RSA_MAX_BITS = 4096;
constexpr uint32_t YRB_RSA_MAX_WORDS = YRB_RSA_MAX_BITS / 32;
constexpr uint32_t YRB_RSA_PUBLIC = 0;  // the one mode: a public-key operation

constexpr int32_t YRB_RSA_OK = 0;
constexpr int32_t YRB_RSA_FAILED = -2;  // among others an even modulus
constexpr int32_t YRB_RSA_UNSUPPORTED = -5;
constexpr int32_t YRB_RSA_MISSING = -8;
constexpr int32_t YRB_RSA_TOO_LONG = -11;  // more words than the key holds
constexpr int32_t YRB_RSA_NO_LENGTH = -119;
constexpr int32_t YRB_RSA_STATE = -120;
constexpr int32_t YRB_RSA_KEY_SIZE = -9999;

struct YrbBigNum {
    int32_t Sign;  // 1; the operation has no negative values
    int32_t Used;  // words in use
    uint32_t Words[YRB_RSA_MAX_WORDS];
};

struct YrbRsaContext {
    uint32_t State;  // the YRB_RSA_HAS_* bits of the steps done
    uint32_t Bits;
    uint32_t KeyWords;
    uint32_t NPrime;  // -n^-1 mod 2^32
    YrbBigNum N;
    YrbBigNum E;
    YrbBigNum X;
    YrbBigNum Y;
};

int32_t _YrbRsaInit(YrbRsaContext* context, uint32_t mode, uint32_t bits);
// Values are given least significant byte first.
int32_t _YrbRsaSetModulus(YrbRsaContext* context, const uint8_t* bytes, int32_t length);
int32_t _YrbRsaSetExponent(YrbRsaContext* context, const uint8_t* bytes, int32_t length);
int32_t _YrbRsaInitX(YrbRsaContext* context);
int32_t _YrbRsaInitY(YrbRsaContext* context);
int32_t _YrbRsaSetX(YrbRsaContext* context, const uint8_t* bytes, int32_t length);
int32_t _YrbRsaEncrypt(YrbRsaContext* context);
// y into `length` bytes, least significant first (zero-filled above its words).
int32_t _YrbRsaGetY(YrbRsaContext* context, uint8_t* bytes, int32_t length);
