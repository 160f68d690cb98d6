// Register files of device models: 32-bit registers by offset, each with its bit rules and
// optional hooks, reached by 1-, 2- and 4-byte accesses as the address space delivers them.
// An access finds its register through a table indexed by offset (a page of slots per 4 KiB
// that holds registers), not by a search: models are polled millions of times a pass.
//
// A machine may hold a thousand ports of a model, each of well over a thousand registers, so a
// register keeps only what its accesses need: 32 bytes, and the hooks beside them for the few
// that have any. Above the first 4 KiB, where the registers polled most are not, a page of the
// table holds the registers' numbers, not their addresses.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace sim::dev {

// One write as a register's hook sees it, after the bit rules have been applied.
struct RegisterWrite {
    uint32_t previous = 0;  // stored value before the write
    uint32_t written = 0;   // the value of the access moved to its byte lanes (other bytes 0)
    uint32_t lanes = 0;     // mask of the bytes the access wrote (0xFF, 0xFF00, ..., 0xFFFFFFFF)
};

struct RegisterDef {
    uint32_t offset = 0;         // multiple of 4
    std::string_view name{};     // for the reader of the model; the file keeps no name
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
    RegisterFile() = default;
    // A copy would point into the registers of the original.
    RegisterFile(const RegisterFile&) = delete;
    RegisterFile& operator=(const RegisterFile&) = delete;
    RegisterFile(RegisterFile&&) = default;
    RegisterFile& operator=(RegisterFile&&) = default;

    // Adds a register; false when the offset is not a multiple of 4 or is already taken.
    bool Add(RegisterDef def);

    // An access of width 1, 2 or 4 at an offset aligned to its width reaches the register that
    // holds it. A misaligned access or a bad width reads all ones and writes nothing; an offset
    // without a register reads 0 and ignores writes.
    uint32_t Read(uint64_t offset, unsigned width) {
        if (width == 4 && (offset & 3) == 0 && offset <= 0xFFFFFFFFu) {
            Reg* reg = Slot(static_cast<uint32_t>(offset));
            return reg == nullptr ? 0 : ReadWord(reg);
        }
        return ReadLanes(offset, width);
    }
    void Write(uint64_t offset, unsigned width, uint32_t value) {
        if (width == 4 && (offset & 3) == 0 && offset <= 0xFFFFFFFFu) {
            if (Reg* reg = Slot(static_cast<uint32_t>(offset))) WriteWord(reg, value);
            return;
        }
        WriteLanes(offset, width, value);
    }

  private:
    struct Reg;

  public:
    // A register found once, for a model that reaches a few registers on most of its accesses:
    // a whole-word read or write through it takes the same rules and hooks as Read and Write,
    // without the look-up. Keep answers null for an offset without a register.
    using Kept = Reg*;
    Kept Keep(uint32_t offset) { return Slot(offset); }
    static uint32_t ReadWord(Kept reg) {
        uint32_t value =
            (reg->hooks & kReadHook) != 0 ? Hooked(reg)->onRead(reg->value) : reg->value;
        reg->value = (reg->value | reg->readSet) & ~reg->readClear;
        return value;
    }
    static void WriteWord(Kept reg, uint32_t value) { Store(reg, value, 0xFFFFFFFFu); }

    // Every register back to its reset value (no hooks run).
    void Reset();

    // Direct access for the model itself: no rules, no hooks. Get of an absent register is 0.
    uint32_t Get(uint32_t offset) const {
        const Reg* reg = Slot(offset);
        return reg == nullptr ? 0 : reg->value;
    }
    void Set(uint32_t offset, uint32_t value) {
        if (Reg* reg = Slot(offset)) reg->value = value;
    }
    bool Has(uint32_t offset) const { return Slot(offset) != nullptr; }
    // Where a register keeps its stored value (registers never move), or null: for a model that
    // looks at one register on every access.
    const uint32_t* StoredValue(uint32_t offset) const {
        const Reg* reg = Slot(offset);
        return reg == nullptr ? nullptr : &reg->value;
    }
    // The same, writable: for a model that applies a register's rules and hook itself on the
    // accesses that come most often.
    uint32_t* StoredValue(uint32_t offset) {
        Reg* reg = Slot(offset);
        return reg == nullptr ? nullptr : &reg->value;
    }

  private:
    static constexpr uint32_t kReadHook = 1, kWriteHook = 2;
    // The bit rules once taken apart: the bits a write stores as written, the bits a written 1
    // clears, and those of the definition the accesses read.
    struct Reg {
        uint32_t value = 0;
        uint32_t plain = 0;
        uint32_t clearing = 0;
        uint32_t readSet = 0;
        uint32_t readClear = 0;
        uint32_t selfClear = 0;
        uint32_t reset = 0;
        uint32_t hooks = 0;  // kReadHook, kWriteHook: the register is a HookedReg
    };
    struct HookedReg : Reg {
        std::function<uint32_t(uint32_t stored)> onRead;
        std::function<void(const RegisterWrite& write, uint32_t* stored)> onWrite;
    };
    static HookedReg* Hooked(Reg* reg) { return static_cast<HookedReg*>(reg); }
    static constexpr unsigned kPageShift = 12;
    static constexpr uint32_t kPageSlots = (1u << kPageShift) / 4;
    // A page above the first: for each slot the register's number in numbered_, 0 for none.
    using Page = std::array<uint32_t, kPageSlots>;

    // Accesses narrower than the register: the bytes they reach.
    uint32_t ReadLanes(uint64_t offset, unsigned width);
    void WriteLanes(uint64_t offset, unsigned width, uint32_t value);
    // A write of `written` (moved to its byte lanes) to the lanes of `lanes`.
    static void Store(Reg* reg, uint32_t written, uint32_t lanes) {
        const uint32_t previous = reg->value;
        const uint32_t plain = lanes & reg->plain;
        uint32_t stored = (previous & ~plain) | (written & plain);
        stored &= ~(written & reg->clearing);
        reg->value = stored;
        if ((reg->hooks & kWriteHook) != 0)
            Hooked(reg)->onWrite(RegisterWrite{previous, written, lanes}, &reg->value);
        reg->value &= ~reg->selfClear;
    }

    // The register at an offset, or null (also for an offset that is not a multiple of 4).
    Reg* Slot(uint32_t offset) const {
        if ((offset & 3) != 0) return nullptr;
        if (offset < (1u << kPageShift)) return first_[offset >> 2];
        const uint32_t page = offset >> kPageShift;
        if (page >= pages_.size() || !pages_[page]) return nullptr;
        return numbered_[(*pages_[page])[(offset >> 2) & (kPageSlots - 1)]];
    }

    std::deque<Reg> plainRegs_;  // in the order added; a deque never moves them
    std::deque<HookedReg> hookedRegs_;
    std::array<Reg*, kPageSlots> first_{};      // the first 4 KiB, where most registers are
    std::vector<std::unique_ptr<Page>> pages_;  // the others; pages_[0] unused
    std::vector<Reg*> numbered_{nullptr};       // the registers of pages_ by number, from 1
};

}  // namespace sim::dev
