// The core's trace around the CHAP secrets of an adapter's iSCSI boot block, as the family tests
// check it: a block of one port is planted through the core with the trace off, then every debug
// class is switched on while the words of its first secret are read, written and read as a
// buffer, and while the words beside them are. What each of the two traced passes printed comes
// back, so that a test can see that no MAC-register line of the secret words' accesses was
// printed (whatever registers and bits the family moves the words through) and that the
// accesses of the words beside them were traced.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pax/src/pax.h"
#include "platform/win/debugout.h"

namespace paxtest {

struct SecretTrace {
    uint32_t first = 0, last = 0;  // the first secret's words
    std::string secret;            // the trace of the accesses to them
    std::string beside;            // the trace of the accesses to the words around them
};

// The block at `base`, named by `pointerWord` (0x3D on 1 GbE adapters, 0x17 on 10 and 40 GbE
// adapters): signature, 900 bytes (one port), the secret at byte 278 of the port block.
inline SecretTrace TraceSecretWords(PaxAdapterHandle handle, uint16_t pointerWord, uint16_t base) {
    constexpr uint32_t kHeaderWords = 148, kSecretByte = 278, kSecretBytes = 17;
    SecretTrace t;
    t.first = base + kHeaderWords + kSecretByte / 2;
    t.last = base + kHeaderWords + (kSecretByte + kSecretBytes - 1) / 2;
    const uint32_t mask = PaxGetDebugMask();
    PaxSetDebugMask(0);
    bool planted = PaxWriteEeprom16(handle, pointerWord, base) == PAX_SUCCESS &&
                   PaxWriteEeprom16(handle, base, 0x5369) == PAX_SUCCESS &&
                   PaxWriteEeprom16(handle, base + 1, 900) == PAX_SUCCESS;
    for (uint32_t w = t.first - 1; w <= t.last + 1; ++w)
        planted = planted &&
                  PaxWriteEeprom16(handle, w, static_cast<uint16_t>(0xC000 + w)) == PAX_SUCCESS;
    if (!planted) {
        PaxSetDebugMask(mask);
        t.secret = "the block could not be planted";
        return t;
    }
    auto traced = [&](uint32_t from, uint32_t to) {
        win::DebugOutputCapture capture;
        PaxSetDebugMask(0xFFFFFFFF);
        uint16_t value = 0;
        for (uint32_t w = from; w <= to; ++w) {
            PaxReadEeprom16(handle, w, &value);
            PaxWriteEeprom16(handle, w, value);
        }
        uint16_t buffer[16] = {};
        PaxReadEepromBuffer16(handle, from, to - from + 1, buffer);
        PaxSetDebugMask(0);
        return capture.Text();
    };
    t.secret = traced(t.first, t.last);
    t.beside = traced(t.first - 1, t.first - 1) + traced(t.last + 1, t.last + 1);
    PaxSetDebugMask(mask);
    return t;
}

// The note of the leave-out for one word of the secret.
inline std::string SecretRegisterNote(const SecretTrace& t, uint32_t word) {
    char text[96];
    std::snprintf(
        text, sizeof text,
        "MAC registers of word 0x%04x left out of the trace (secret, words 0x%04x-0x%04x)", word,
        t.first, t.last);
    return text;
}

}  // namespace paxtest
