// The driver stand-in's answer to one device-control request (driver.h tells the rest), apart
// so that the Windows layer's DeviceIoControl, inline, takes a delay request at once without the
// machine's headers.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/sim/turns.h"

namespace pdrv {

// The device type of the four control codes: the chip maker's PCI vendor id.
constexpr uint32_t kDeviceType = 0x7A5C;
constexpr uint32_t kFunctionOsServices = 0x801;
constexpr uint32_t kFunctionPci = 0x802;
constexpr uint32_t kFunctionInterrupt = 0x803;
constexpr uint32_t kFunctionAdapter = 0x804;
constexpr uint32_t kMethodNeither = 3;
constexpr uint32_t ControlCode(uint32_t function) {
    return (kDeviceType << 16) | (0u << 14) | (function << 2) | kMethodNeither;
}

struct Session;

namespace detail {
constexpr uint32_t kOsDelay = 36;  // the function id of a delay among the OS services
// A sum for the benchmarks, not a count that must be exact when threads delay at once: a load
// and a store, not a locked add, on a path a pass takes millions of times. Hidden: addressed
// directly (platform/win/handle.h tells why that holds).
[[gnu::visibility("hidden")]] extern std::atomic<uint64_t> g_requestedDelayNs;
// Every request but a delay.
bool ControlRequest(Session* session, uint32_t code, void* block, uint32_t length);
}  // namespace detail

// Whether a request is a delay, which the inline answer takes. Apart from Control so that a
// caller can look before anything else (DeviceIoControl does so before its look at the handle,
// whose atomic count would make the compiler read the function id of the block made just before
// from memory again).
[[gnu::always_inline]] inline bool IsDelay(uint32_t code, const void* block, uint32_t length) {
    if (code != ControlCode(kFunctionOsServices) || (length != 4 && length != 20) ||
        block == nullptr)
        return false;
    uint32_t id;
    std::memcpy(&id, block, 4);
    return id == detail::kOsDelay;
}

// One request: `block` is a request block (16-byte header, then parameters) of `length` bytes,
// either 16 + parameter size or the parameter size alone. The driver writes its answers into the
// block. False when the code or function id is unknown or the block is too short. `delay` is
// IsDelay's of the same request.
// A delay is answered inline: a bit-banged pass sends two for every clock pulse, and the whole
// request (the caller's block, made just before) then costs a few instructions. The virtual
// clock moves, nobody sleeps (a thread that takes turns on the clock lets the one due first run
// meanwhile). A session is only made once the machine of the root is loaded, so a delay on one
// needs no look at the machine.
[[gnu::always_inline]] inline bool Control(Session* session, uint32_t code, void* block,
                                           uint32_t length, bool delay) {
    if (delay && session != nullptr) {
        uint32_t microseconds;
        std::memcpy(&microseconds, static_cast<const uint8_t*>(block) + 16, 4);
        const uint64_t ns = uint64_t{microseconds} * 1000;
        detail::g_requestedDelayNs.store(
            detail::g_requestedDelayNs.load(std::memory_order_relaxed) + ns,
            std::memory_order_relaxed);
        sim::Turns::Delay(ns);
        return true;
    }
    return detail::ControlRequest(session, code, block, length);
}
[[gnu::always_inline]] inline bool Control(Session* session, uint32_t code, void* block,
                                           uint32_t length) {
    return Control(session, code, block, length, IsDelay(code, block, length));
}

}  // namespace pdrv
