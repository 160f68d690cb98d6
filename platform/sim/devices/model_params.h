// Reading the numbers and BAR sizes of a function's machine.json entry, as the device models
// take them: JSON integers or texts in decimal or "0x" hexadecimal, as the machine does.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace sim::dev {

// A number: a non-negative JSON integer or a text in decimal or "0x" hexadecimal. False when
// it is neither or exceeds `max`.
bool ParseNumber(const nlohmann::json& value, uint64_t max, uint64_t* out);

// The optional number `key` of the object `object`: true with `*out` untouched when absent,
// false with a message naming `where` and the key when present but not a number up to `max`.
bool OptionalNumber(const nlohmann::json& object, const char* key, uint64_t max, uint64_t* out,
                    const std::string& where, std::string* error);

// The size of the memory BAR with this index in the function's "bars" list; 0 when the
// function has no such BAR (or it is an I/O BAR).
uint64_t MemoryBarSize(const nlohmann::json& function, int index);

}  // namespace sim::dev
