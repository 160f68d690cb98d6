// The signed-module library: its SHA-256 entry, which the update library uses to check image
// files against the digests of the configuration file, and its status words (facility 0xD,
// composed without the core's text registry).
#pragma once

#include <cstdint>

#include "pax/src/paxtypes.h"

constexpr PaxStatus YRB_CRYPTO_MODULE_ERROR = 0xC86D000A;  // "Crypto module error"

// The SHA-256 digest of `length` bytes, with all 32 bytes in reverse order (output byte 0 is the
// last byte of the standard digest). The output is cleared first. 0, or
// YRB_CRYPTO_MODULE_ERROR when a step of the hash fails (no output or no data for a non-zero
// length).
PaxStatus _YrbEncryptSha256(const void* data, uint32_t length, uint8_t* digest);

// Reverses the order of the bytes of a buffer in place; nothing for no buffer or a length of 0
// or less.
void _YrbSwapByteOrderInPlace(void* buffer, int32_t length);
