// The interrupt faults a device model takes, in the fault grammar of machine.json:
//   interrupt.dead-cause=<bit>   the cause bit (0..31) never fires when software sets it
//   interrupt.no-message         causes are set but the function's interrupt is never raised
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct InterruptFaults {
    uint32_t deadCauses = 0;
    bool noMessage = false;

    // False with a message when the spec is none of the above.
    bool Apply(const std::string& spec, std::string* error) {
        const std::string dead = "interrupt.dead-cause=";
        if (spec == "interrupt.no-message") {
            noMessage = true;
            return true;
        }
        if (spec.rfind(dead, 0) == 0) {
            const std::string n = spec.substr(dead.size());
            if (!n.empty() && n.size() <= 2 &&
                n.find_first_not_of("0123456789") == std::string::npos && std::stoul(n) < 32) {
                deadCauses |= 1u << std::stoul(n);
                return true;
            }
        }
        if (error)
            *error = "fault '" + spec +
                     "': interrupts take interrupt.dead-cause=<0..31> and interrupt.no-message";
        return false;
    }
};

}  // namespace sim
