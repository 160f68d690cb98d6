// SHA-256 (FIPS 180-4) with its standard initial values and round constants.
#include "yrb/yrbcore.h"

#include <cstring>

namespace {

constexpr uint32_t kInitial[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                  0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

constexpr uint32_t kRound[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2};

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
        uint32_t t2 =
            (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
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

// ---- RSA public-key operation -------------------------------------------------------------------

namespace {

enum : uint32_t {
    kHasInit = 0x1,
    kHasModulus = 0x2,
    kHasExponent = 0x4,
    kHasXRoom = 0x8,
    kHasYRoom = 0x10,
    kHasX = 0x20,
    kHasY = 0x40,
};

constexpr uint32_t kWide = 2 * YRB_RSA_MAX_WORDS + 2;

void Trim(YrbBigNum* v) {
    while (v->Used > 0 && v->Words[v->Used - 1] == 0) --v->Used;
}

// A value from bytes, least significant first, into at most `words` words.
int32_t FromBytes(YrbBigNum* v, const uint8_t* bytes, int32_t length, uint32_t words) {
    if (bytes == nullptr) return YRB_RSA_MISSING;
    if (length <= 0) return YRB_RSA_NO_LENGTH;
    std::memset(v, 0, sizeof(*v));
    v->Sign = 1;
    for (int32_t i = 0; i < length; ++i) {
        if (bytes[i] == 0) continue;
        if (uint32_t(i) / 4 >= words) return YRB_RSA_TOO_LONG;
        v->Words[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
    }
    v->Used = int32_t(words);
    Trim(v);
    return YRB_RSA_OK;
}

// -n0^-1 mod 2^32 by the extended Euclidean algorithm on 2^32 and n0 (odd).
uint32_t MontgomeryConstant(uint32_t n0) {
    int64_t r0 = int64_t(1) << 32, r1 = n0, t0 = 0, t1 = 1;
    while (r1 != 0) {
        const int64_t q = r0 / r1;
        int64_t r = r0 - q * r1;
        r0 = r1;
        r1 = r;
        int64_t t = t0 - q * t1;
        t0 = t1;
        t1 = t;
    }
    // t0 * n0 = 1 (mod 2^32)
    return uint32_t(0u - uint32_t(t0));
}

// The remainder of u (m words) by v (n words, its top word non-zero, n <= m): Knuth's algorithm D.
void Remainder(const uint32_t* u, uint32_t m, const uint32_t* v, uint32_t n, uint32_t* r) {
    if (n == 1) {
        uint64_t rem = 0;
        for (uint32_t i = m; i-- > 0;) rem = ((rem << 32) | u[i]) % v[0];
        r[0] = uint32_t(rem);
        return;
    }
    const int shift = __builtin_clz(v[n - 1]);
    uint32_t vn[YRB_RSA_MAX_WORDS];
    uint32_t un[kWide + 1];
    for (uint32_t i = n - 1; i > 0; --i)
        vn[i] = (v[i] << shift) | (shift != 0 ? uint32_t(uint64_t(v[i - 1]) >> (32 - shift)) : 0);
    vn[0] = v[0] << shift;
    un[m] = shift != 0 ? uint32_t(uint64_t(u[m - 1]) >> (32 - shift)) : 0;
    for (uint32_t i = m - 1; i > 0; --i)
        un[i] = (u[i] << shift) | (shift != 0 ? uint32_t(uint64_t(u[i - 1]) >> (32 - shift)) : 0);
    un[0] = u[0] << shift;

    constexpr uint64_t kBase = uint64_t(1) << 32;
    for (uint32_t j = m - n + 1; j-- > 0;) {
        const uint64_t top = (uint64_t(un[j + n]) << 32) | un[j + n - 1];
        uint64_t qhat = top / vn[n - 1];
        uint64_t rhat = top % vn[n - 1];
        while (qhat >= kBase || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
            --qhat;
            rhat += vn[n - 1];
            if (rhat >= kBase) break;
        }
        // un[j .. j+n] -= qhat * vn
        int64_t borrow = 0;
        uint64_t carry = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t p = qhat * vn[i] + carry;
            carry = p >> 32;
            const int64_t t = int64_t(un[i + j]) - int64_t(p & 0xFFFFFFFF) + borrow;
            un[i + j] = uint32_t(t);
            borrow = t >> 32;
        }
        const int64_t t = int64_t(un[j + n]) - int64_t(carry) + borrow;
        un[j + n] = uint32_t(t);
        if (t < 0) {  // qhat was one too large: add v back
            uint64_t c = 0;
            for (uint32_t i = 0; i < n; ++i) {
                const uint64_t s = uint64_t(un[i + j]) + vn[i] + c;
                un[i + j] = uint32_t(s);
                c = s >> 32;
            }
            un[j + n] += uint32_t(c);
        }
    }
    for (uint32_t i = 0; i < n; ++i)
        r[i] = (un[i] >> shift) | (shift != 0 ? uint32_t(uint64_t(un[i + 1]) << (32 - shift)) : 0);
}

// (a * b * R^-1) mod n for a, b < n of k words, R = 2^(32k).
void MontgomeryMultiply(const uint32_t* a, const uint32_t* b, const uint32_t* n, uint32_t k,
                        uint32_t nprime, uint32_t* out) {
    uint32_t t[YRB_RSA_MAX_WORDS + 2] = {};
    for (uint32_t i = 0; i < k; ++i) {
        uint64_t carry = 0;
        for (uint32_t j = 0; j < k; ++j) {
            const uint64_t s = uint64_t(t[j]) + uint64_t(a[i]) * b[j] + carry;
            t[j] = uint32_t(s);
            carry = s >> 32;
        }
        uint64_t s = uint64_t(t[k]) + carry;
        t[k] = uint32_t(s);
        t[k + 1] = uint32_t(s >> 32);
        const uint32_t m = t[0] * nprime;
        s = uint64_t(t[0]) + uint64_t(m) * n[0];
        carry = s >> 32;
        for (uint32_t j = 1; j < k; ++j) {
            s = uint64_t(t[j]) + uint64_t(m) * n[j] + carry;
            t[j - 1] = uint32_t(s);
            carry = s >> 32;
        }
        s = uint64_t(t[k]) + carry;
        t[k - 1] = uint32_t(s);
        t[k] = t[k + 1] + uint32_t(s >> 32);
        t[k + 1] = 0;
    }
    // t < 2n: one subtraction brings it below n.
    bool subtract = t[k] != 0;
    if (!subtract) {
        subtract = true;
        for (uint32_t i = k; i-- > 0;) {
            if (t[i] != n[i]) {
                subtract = t[i] > n[i];
                break;
            }
        }
    }
    if (subtract) {
        int64_t borrow = 0;
        for (uint32_t i = 0; i < k; ++i) {
            const int64_t d = int64_t(t[i]) - int64_t(n[i]) + borrow;
            t[i] = uint32_t(d);
            borrow = d >> 32;
        }
    }
    std::memcpy(out, t, k * sizeof(uint32_t));
}

// x * R mod n: x shifted up by k words, reduced by long division.
void ToMontgomery(const YrbBigNum& x, const uint32_t* n, uint32_t k, uint32_t* out) {
    uint32_t wide[kWide] = {};
    for (int32_t i = 0; i < x.Used; ++i) wide[k + uint32_t(i)] = x.Words[i];
    Remainder(wide, k + uint32_t(x.Used), n, k, out);
}

}  // namespace

int32_t _YrbRsaInit(YrbRsaContext* context, uint32_t mode, uint32_t bits) {
    if (context == nullptr) return YRB_RSA_MISSING;
    if (mode != YRB_RSA_PUBLIC) return YRB_RSA_UNSUPPORTED;
    if (bits < YRB_RSA_MIN_BITS || bits > YRB_RSA_MAX_BITS) return YRB_RSA_KEY_SIZE;
    std::memset(context, 0, sizeof(*context));
    context->Bits = bits;
    context->KeyWords = (bits + 31) / 32;
    context->State = kHasInit;
    return YRB_RSA_OK;
}

int32_t _YrbRsaSetModulus(YrbRsaContext* context, const uint8_t* bytes, int32_t length) {
    if (context == nullptr) return YRB_RSA_MISSING;
    if (context->State != kHasInit) return YRB_RSA_STATE;
    int32_t result = FromBytes(&context->N, bytes, length, context->KeyWords);
    if (result != YRB_RSA_OK) return result;
    if (context->N.Used == 0 || (context->N.Words[0] & 1) == 0) return YRB_RSA_FAILED;
    context->NPrime = MontgomeryConstant(context->N.Words[0]);
    context->State |= kHasModulus;
    return YRB_RSA_OK;
}

int32_t _YrbRsaSetExponent(YrbRsaContext* context, const uint8_t* bytes, int32_t length) {
    if (context == nullptr) return YRB_RSA_MISSING;
    if (context->State != (kHasInit | kHasModulus)) return YRB_RSA_STATE;
    int32_t result = FromBytes(&context->E, bytes, length, context->KeyWords);
    if (result != YRB_RSA_OK) return result;
    if (context->E.Used == 0) return YRB_RSA_FAILED;
    context->State |= kHasExponent;
    return YRB_RSA_OK;
}

int32_t _YrbRsaInitX(YrbRsaContext* context) {
    if (context == nullptr) return YRB_RSA_MISSING;
    if ((context->State & kHasExponent) == 0) return YRB_RSA_STATE;
    std::memset(&context->X, 0, sizeof(context->X));
    context->State = (context->State | kHasXRoom) & ~uint32_t(kHasX | kHasY);
    return YRB_RSA_OK;
}

int32_t _YrbRsaInitY(YrbRsaContext* context) {
    if (context == nullptr) return YRB_RSA_MISSING;
    if ((context->State & kHasExponent) == 0) return YRB_RSA_STATE;
    std::memset(&context->Y, 0, sizeof(context->Y));
    context->State = (context->State | kHasYRoom) & ~uint32_t(kHasY);
    return YRB_RSA_OK;
}

int32_t _YrbRsaSetX(YrbRsaContext* context, const uint8_t* bytes, int32_t length) {
    if (context == nullptr) return YRB_RSA_MISSING;
    if ((context->State & kHasXRoom) == 0) return YRB_RSA_STATE;
    int32_t result = FromBytes(&context->X, bytes, length, context->KeyWords);
    if (result != YRB_RSA_OK) return result;
    context->State |= kHasX;
    return YRB_RSA_OK;
}

int32_t _YrbRsaEncrypt(YrbRsaContext* context) {
    if (context == nullptr) return YRB_RSA_MISSING;
    if ((context->State & (kHasX | kHasYRoom)) != (kHasX | kHasYRoom)) return YRB_RSA_STATE;
    const uint32_t k = uint32_t(context->N.Used);
    const uint32_t* n = context->N.Words;
    uint32_t x[YRB_RSA_MAX_WORDS], acc[YRB_RSA_MAX_WORDS];
    ToMontgomery(context->X, n, k, x);
    YrbBigNum one = {1, 1, {1}};
    ToMontgomery(one, n, k, acc);  // 1 in Montgomery form: R mod n
    const YrbBigNum& e = context->E;
    for (int32_t word = e.Used - 1; word >= 0; --word) {
        for (int32_t bit = 31; bit >= 0; --bit) {
            MontgomeryMultiply(acc, acc, n, k, context->NPrime, acc);
            if ((e.Words[word] >> bit) & 1) MontgomeryMultiply(acc, x, n, k, context->NPrime, acc);
        }
    }
    uint32_t unit[YRB_RSA_MAX_WORDS] = {1};
    std::memset(&context->Y, 0, sizeof(context->Y));
    context->Y.Sign = 1;
    MontgomeryMultiply(acc, unit, n, k, context->NPrime, context->Y.Words);
    context->Y.Used = int32_t(k);
    Trim(&context->Y);
    context->State |= kHasY;
    return YRB_RSA_OK;
}

int32_t _YrbRsaGetY(YrbRsaContext* context, uint8_t* bytes, int32_t length) {
    if (context == nullptr || bytes == nullptr) return YRB_RSA_MISSING;
    if (length <= 0) return YRB_RSA_NO_LENGTH;
    if ((context->State & kHasY) == 0) return YRB_RSA_STATE;
    if (uint32_t(context->Y.Used) * 4 > uint32_t(length)) {
        for (uint32_t i = uint32_t(length); i < uint32_t(context->Y.Used) * 4; ++i) {
            if (((context->Y.Words[i / 4] >> (8 * (i % 4))) & 0xFF) != 0) return YRB_RSA_TOO_LONG;
        }
    }
    for (int32_t i = 0; i < length; ++i) {
        const uint32_t word = uint32_t(i) / 4;
        bytes[i] =
            word < uint32_t(context->Y.Used) ? uint8_t(context->Y.Words[word] >> (8 * (i % 4))) : 0;
    }
    return YRB_RSA_OK;
}
