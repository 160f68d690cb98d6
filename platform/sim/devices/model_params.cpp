/*
 * Turns loosely typed JSON settings into checked numbers. ParseNumber is the base the others build
 * on: it tests one value against a limit and writes its result only on success. OptionalNumber and
 * ParseStuckBits accept an absent entry and describe a bad one in a message, whereas MemoryBarSize
 * and DeviceIdOf fold both cases into 0.
 */
#include "platform/sim/devices/model_params.h"

namespace sim::dev {

namespace {

int Digit(char c, unsigned base) {
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    return d >= 0 && unsigned(d) < base ? d : -1;
}

}  // namespace

bool ParseNumber(const nlohmann::json& value, uint64_t max, uint64_t* out) {
    uint64_t v = 0;
    // Unsigned is tested first because is_number_integer is true for unsigned values too, and
    // those above INT64_MAX would turn negative as int64_t. Fractions such as 1.5 match neither
    // test and fail.
    if (value.is_number_unsigned()) {
        v = value.get<uint64_t>();
    } else if (value.is_number_integer()) {
        if (value.get<int64_t>() < 0) return false;
        v = static_cast<uint64_t>(value.get<int64_t>());
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        size_t i = 0;
        unsigned base = 10;
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            base = 16;
            i = 2;
        }
        // At most 16 digits may follow any prefix, leading zeros included. A bare "0x" was left as
        // decimal and fails at the x.
        if (i >= text.size() || text.size() - i > 16) return false;
        for (; i < text.size(); ++i) {
            int d = Digit(text[i], base);
            if (d < 0) return false;
            if (v > (UINT64_MAX - unsigned(d)) / base) return false;
            v = v * base + unsigned(d);
        }
    } else {
        return false;
    }
    if (v > max) return false;
    if (out) *out = v;
    return true;
}

bool OptionalNumber(const nlohmann::json& object, const char* key, uint64_t max, uint64_t* out,
                    const std::string& where, std::string* error) {
    if (!object.is_object() || !object.contains(key)) return true;
    if (ParseNumber(object[key], max, out)) return true;
    if (error)
        *error = where + "." + key + ": must be a number from 0 to " + std::to_string(max) +
                 " (an integer, or a text in decimal or 0x hexadecimal)";
    return false;
}

uint64_t MemoryBarSize(const nlohmann::json& function, int index) {
    if (!function.is_object() || !function.contains("bars") || !function["bars"].is_array())
        return 0;
    // The first entry with a matching index decides; entries with an unreadable index are passed
    // over.
    for (const nlohmann::json& bar : function["bars"]) {
        uint64_t i = 0;
        if (!bar.is_object() || !bar.contains("index") || !ParseNumber(bar["index"], 5, &i) ||
            int(i) != index)
            continue;
        if (bar.value("kind", std::string()) == "io") return 0;
        uint64_t size = 0;
        if (!bar.contains("size") || !ParseNumber(bar["size"], uint64_t{1} << 40, &size)) return 0;
        return size;
    }
    return 0;
}

bool ParseStuckBits(const nlohmann::json& params, uint64_t maxRegister,
                    std::map<uint32_t, uint32_t>* out, const std::string& where,
                    std::string* error) {
    if (!params.is_object() || !params.contains("stuck_bits")) return true;
    const nlohmann::json& stuck = params["stuck_bits"];
    if (!stuck.is_object()) {
        if (error) *error = where + ": \"stuck_bits\" is an object of register -> mask";
        return false;
    }
    for (const auto& [key, value] : stuck.items()) {
        uint64_t reg = 0;
        uint64_t mask = 0;
        // Registers must be multiples of 4 because StuckBits looks up the offset rounded down to
        // 4. Keys "16" and "0x10" name the same register, so the later one visited replaces the
        // earlier. Entries before a bad one stay in *out.
        if (!ParseNumber(nlohmann::json(key), maxRegister, &reg) || (reg & 3) != 0 ||
            !ParseNumber(value, 0xFFFFFFFF, &mask)) {
            if (error) *error = where + ": bad \"stuck_bits\" entry \"" + key + "\"";
            return false;
        }
        (*out)[static_cast<uint32_t>(reg)] = static_cast<uint32_t>(mask);
    }
    return true;
}

uint16_t DeviceIdOf(const nlohmann::json& function) {
    // ParseNumber leaves this at 0 on failure, so its result need not be checked.
    uint64_t id = 0;
    if (function.is_object() && function.contains("device"))
        ParseNumber(function["device"], 0xFFFF, &id);
    return static_cast<uint16_t>(id);
}

}  // namespace sim::dev
