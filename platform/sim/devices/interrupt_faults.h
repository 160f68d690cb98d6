// The interrupt faults a device model takes, in the fault grammar of machine.json:
//   interrupt.dead-cause=<bit>   the cause bit (0..31) never fires when software sets it
//   interrupt.no-message         causes are set but the function's interrupt is never raised
//   interrupt.masked-vector=<v>  MSI-X vector v (0..31) acts as if it never left its mask: the
//                                model never sends its message
//   interrupt.no-routing         the registers that route causes to MSI-X vectors (the gigabit
//                                parts' IVAR and vector-to-cause maps) are ignored: every cause
//                                raises vector 0
// (interrupt.ignored-mask belongs to the machine's MSI-X table, interrupts.h, not to models.)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/register_file.h"
#include "platform/sim/interrupts.h"

namespace sim {

struct InterruptFaults {
    uint32_t deadCauses = 0;
    bool noMessage = false;
    bool noRouting = false;
    uint32_t maskedVectors = 0;

    // False when the fault keeps MSI-X vector v's message back.
    bool Sends(uint32_t v) const { return v >= 32 || !(maskedVectors & (1u << v)); }

    // The faults above, once: Apply takes them and Names words the refusal. A row with `bits`
    // takes a bit number (0..31) after its name (which ends in '='); one with `flag` is its
    // name alone.
    struct Row {
        const char* name;
        uint32_t* bits;
        bool* flag;
    };
    std::array<Row, 4> Rows() {
        return {{{"interrupt.dead-cause=", &deadCauses, nullptr},
                 {"interrupt.masked-vector=", &maskedVectors, nullptr},
                 {"interrupt.no-message", nullptr, &noMessage},
                 {"interrupt.no-routing", nullptr, &noRouting}}};
    }
    // "interrupt.dead-cause=<0..31>, ... and interrupt.no-routing"; without dead-cause for a
    // model that has no cause register.
    static std::string Names(bool causes = true) {
        InterruptFaults none;
        std::vector<std::string> names;
        for (const Row& row : none.Rows())
            if (causes || row.bits != &none.deadCauses)
                names.push_back(std::string(row.name) + (row.bits ? "<0..31>" : ""));
        return dev::ListOf(names);
    }

    // False with a message when the fault is none of the above.
    bool Apply(const std::string& fault, std::string* error) {
        for (const Row& row : Rows()) {
            if (row.flag) {
                if (fault != row.name) continue;
                *row.flag = true;
                return true;
            }
            const std::string p = row.name;
            if (fault.rfind(p, 0) != 0) continue;
            const std::string n = fault.substr(p.size());
            if (!n.empty() && n.size() <= 2 &&
                n.find_first_not_of("0123456789") == std::string::npos && std::stoul(n) < 32) {
                *row.bits |= 1u << std::stoul(n);
                return true;
            }
        }
        if (error) *error = "fault '" + fault + "': interrupts take " + Names();
        return false;
    }
};

// The cause-set, mask-set and mask-clear registers of a cause register the caller added: a
// write to the set register sets its causes (but the dead ones) in the cause register and hands
// those whose mask bit is set to `raise`, which delivers them, unless messages are kept back.
// The mask-set register reads the mask; the set and mask-clear registers read 0.
struct CauseRegisters {
    uint32_t cause, set, maskSet, maskClear;
    const char *setName, *maskSetName, *maskClearName;
};
inline void AddCauseSetAndMask(dev::RegisterFile& regs, const CauseRegisters& r,
                               const InterruptFaults& faults,
                               std::function<void(uint32_t raised)> raise) {
    const uint32_t cause = r.cause, maskSet = r.maskSet;
    regs.Add({.offset = r.set,
              .name = r.setName,
              .onWrite = [&regs, &faults, cause, maskSet, raise](const dev::RegisterWrite& w,
                                                                 uint32_t* stored) {
                  *stored = 0;
                  const uint32_t causes = w.written & ~faults.deadCauses;
                  regs.Set(cause, regs.Get(cause) | causes);
                  const uint32_t raised = causes & regs.Get(maskSet);
                  if (raised != 0 && !faults.noMessage) raise(raised);
              }});
    regs.Add(
        {.offset = maskSet,
         .name = r.maskSetName,
         .onWrite = [](const dev::RegisterWrite& w, uint32_t* s) { *s = w.previous | w.written; }});
    regs.Add({.offset = r.maskClear,
              .name = r.maskClearName,
              .onWrite = [&regs, maskSet](const dev::RegisterWrite& w, uint32_t* s) {
                  *s = 0;
                  regs.Set(maskSet, regs.Get(maskSet) & ~w.written);
              }});
}

}  // namespace sim
