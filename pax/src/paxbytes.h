// Little-endian fields of byte records that come from outside (firmware tables, registry
// resource lists): read without assuming alignment.
#pragma once

#include <cstdint>
#include <cstring>

template <typename T>
inline T PaxLoadLe(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint16_t PaxLoad16(const uint8_t* p) {
    return PaxLoadLe<uint16_t>(p);
}
inline uint32_t PaxLoad32(const uint8_t* p) {
    return PaxLoadLe<uint32_t>(p);
}
inline uint64_t PaxLoad64(const uint8_t* p) {
    return PaxLoadLe<uint64_t>(p);
}
