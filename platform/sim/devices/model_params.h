// Reading the numbers and BAR sizes of a function's machine.json entry, as the device models
// take them: JSON integers or texts in decimal or "0x" hexadecimal, as the machine does.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/sim/device.h"

namespace sim::dev {

// A number: a non-negative JSON integer or a text in decimal or "0x" hexadecimal. False when
// it is neither or exceeds `max`.
bool ParseNumber(const nlohmann::json& value, uint64_t max, uint64_t* out);

// The optional number `key` of the object `object`: true with `*out` untouched when absent,
// false with a message naming `where` and the key when present but not a number up to `max`.
bool OptionalNumber(const nlohmann::json& object, const char* key, uint64_t max, uint64_t* out,
                    const std::string& where, std::string* error);

// The function's "device" id: 0 when the entry has none or it is not a number up to 0xFFFF.
uint16_t DeviceIdOf(const nlohmann::json& function);

// Gives the model just made each of the function's faults in their order through its `apply`;
// false at the first it does not take, with its message led by the model's name and the
// function's location.
template <class Model>
bool ApplyModelFaults(Model* model, bool (Model::*apply)(const std::string&, std::string*),
                      const ModelContext& ctx, const std::string& name, std::string* error) {
    for (const std::string& spec : ctx.faults) {
        std::string why;
        if (!(model->*apply)(spec, &why)) {
            *error = name + " " + ctx.location + ": " + why;
            return false;
        }
    }
    return true;
}

// The size of the memory BAR with this index in the function's "bars" list; 0 when the
// function has no such BAR (or it is an I/O BAR).
uint64_t MemoryBarSize(const nlohmann::json& function, int index);

// The optional "stuck_bits" of a function's params: an object of register offset (a multiple of
// 4 up to `maxRegister`) -> mask of the bits of that register that always read 0, a stuck-bit
// fault of the register file. True (nothing added) when absent; false with a message naming
// `where` when malformed.
bool ParseStuckBits(const nlohmann::json& params, uint64_t maxRegister,
                    std::map<uint32_t, uint32_t>* out, const std::string& where,
                    std::string* error);
// The stuck bits of an access of `width` bytes at `offset`, moved to the access's lanes.
inline uint32_t StuckBits(const std::map<uint32_t, uint32_t>& stuck, uint64_t offset,
                          unsigned width) {
    if (stuck.empty()) return 0;
    auto it = stuck.find(static_cast<uint32_t>(offset & ~uint64_t{3}));
    if (it == stuck.end()) return 0;
    const uint32_t lanes = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    return (it->second >> (8 * (offset & 3))) & lanes;
}

}  // namespace sim::dev
