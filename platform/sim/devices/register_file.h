// Register files of device models: 32-bit registers by offset, each with its bit rules and
// optional hooks, reached by 1-, 2- and 4-byte accesses as the address space delivers them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace sim::dev {

// One write as a register's hook sees it, after the bit rules have been applied.
struct RegisterWrite {
    uint32_t previous = 0;  // stored value before the write
    uint32_t written = 0;   // the value of the access moved to its byte lanes (other bytes 0)
    uint32_t lanes = 0;     // mask of the bytes the access wrote (0xFF, 0xFF00, ..., 0xFFFFFFFF)
};

struct RegisterDef {
    uint32_t offset = 0;  // multiple of 4
    std::string name{};
    uint32_t reset = 0;          // value after Reset() and at creation
    uint32_t readOnly = 0;       // bits a write leaves as they are
    uint32_t writeOneClear = 0;  // a written 1 clears the bit, a written 0 leaves it
    uint32_t selfClear = 0;  // a written 1 is seen by the write hook, then the bit reads 0 again
    uint32_t readSet = 0;    // a read returns the value, then sets these bits (semaphores)
    uint32_t readClear = 0;  // a read returns the value, then clears these bits (causes)
    // Live value: what a read returns, computed from the stored value (line levels, status).
    std::function<uint32_t(uint32_t stored)> onRead{};
    // Runs after the bit rules stored the write (before self-clearing bits drop); it may change
    // the stored value.
    std::function<void(const RegisterWrite& write, uint32_t* stored)> onWrite{};
};

class RegisterFile {
  public:
    // Adds a register; false when the offset is not a multiple of 4 or is already taken.
    bool Add(RegisterDef def);

    // An access of width 1, 2 or 4 at an offset aligned to its width reaches the register that
    // holds it. A misaligned access or a bad width reads all ones and writes nothing; an offset
    // without a register reads 0 and ignores writes.
    uint32_t Read(uint64_t offset, unsigned width);
    void Write(uint64_t offset, unsigned width, uint32_t value);

    // Every register back to its reset value (no hooks run).
    void Reset();

    // Direct access for the model itself: no rules, no hooks. Get of an absent register is 0.
    uint32_t Get(uint32_t offset) const;
    void Set(uint32_t offset, uint32_t value);
    bool Has(uint32_t offset) const { return regs_.count(offset) != 0; }

  private:
    struct Reg {
        RegisterDef def;
        uint32_t value = 0;
    };
    std::map<uint32_t, Reg> regs_;
};

}  // namespace sim::dev
