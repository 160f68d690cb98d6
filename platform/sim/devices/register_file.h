// Register files of device models: 32-bit registers by offset, each with its bit rules and
// optional hooks, reached by 1-, 2- and 4-byte accesses as the address space delivers them.
// An access finds its register through a table indexed by offset (a page of slots per 4 KiB
// that holds registers), not by a search: models are polled millions of times a pass.
//
// A machine may hold a thousand ports of a model, each of well over a thousand registers, so a
// register keeps only what its accesses need: 32 bytes, and the hooks beside them for the few
// that have any. Above the first 4 KiB, where the registers polled most are not, a page of the
// table holds the registers' numbers, not their addresses: the pages are the file's layout, one
// for all the files of a model that added the same registers in the same order once the model
// shares it (ShareLayout). A file that adds its registers as the layout shared last numbers
// them follows that layout as it goes and builds no pages of its own.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace sim::dev {

struct RegisterLayout;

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
    // Hooks and the model's kept registers point into the file: it stays where it was made.
    RegisterFile(const RegisterFile&) = delete;
    RegisterFile& operator=(const RegisterFile&) = delete;

    // Adds a register; false when the offset is not a multiple of 4 or is already taken.
    bool Add(RegisterDef def);
    // For the model once it has added its registers: the layout becomes the one every file of
    // the same layout uses, and stays as it is (a later Add gives this file a copy of its own
    // first). Accesses and what they cost are the same either way.
    void ShareLayout();
    // True when the two files use one layout.
    bool SharesLayoutWith(const RegisterFile& other) const {
        return layout_ != nullptr && layout_ == other.layout_;
    }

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
            (reg->hooks & kReadHook) != 0 ? Call(Hooked(reg)->onRead, reg->value) : reg->value;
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
    // Calls a hook the register's flags say it has: told so, the compiler leaves out the test
    // of the call's own that an empty hook would fail.
    template <typename Hook, typename... Args>
    static typename Hook::result_type Call(const Hook& hook, Args&&... args) {
        if (!hook) __builtin_unreachable();
        return hook(std::forward<Args>(args)...);
    }
    static constexpr unsigned kPageShift = 12;
    static constexpr uint32_t kPageSlots = (1u << kPageShift) / 4;
    // A page above the first: for each slot the register's number in numbered_, 0 for none.
    using Page = std::array<uint32_t, kPageSlots>;
    friend struct RegisterLayout;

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
            Call(Hooked(reg)->onWrite, RegisterWrite{previous, written, lanes}, &reg->value);
        reg->value &= ~reg->selfClear;
    }

    // The register at an offset, or null (also for an offset that is not a multiple of 4).
    Reg* Slot(uint32_t offset) const {
        if ((offset & 3) != 0) return nullptr;
        if (offset < (1u << kPageShift)) return first_[offset >> 2];
        const uint32_t page = offset >> kPageShift;
        if (page >= pageCount_) return nullptr;
        return numbered_[(*pages_[page])[(offset >> 2) & (kPageSlots - 1)]];
    }

    std::deque<Reg> plainRegs_;  // in the order added; a deque never moves them
    std::deque<HookedReg> hookedRegs_;
    std::array<Reg*, kPageSlots> first_{};  // the first 4 KiB, where most registers are
    // The pages above: layout_'s, pages_[p] for page p (one of no registers where it holds
    // none, and for page 0), pageCount_ of them. A layout shared stays as it is.
    std::shared_ptr<RegisterLayout> layout_;
    const Page* const* pages_ = nullptr;
    uint32_t pageCount_ = 0;
    // The registers of the pages by number, from 1; null for the numbers a layout followed
    // holds that this file has not added yet.
    std::vector<Reg*> numbered_{nullptr};
    uint32_t numberedCount_ = 0;  // the registers added above the first 4 KiB
    enum class LayoutUse : uint8_t {
        kOwn,        // this file's to change (or none yet)
        kShared,     // one other files may use: it stays as it is
        kFollowing,  // shared by others: so far this file added its first registers alike
    } layoutUse_ = LayoutUse::kOwn;

    // Where the number of the next register, at `offset`, goes in this file's own layout (made
    // or copied first when needed); null when the layout followed holds it there.
    uint32_t* PlaceNumber(uint32_t offset);
    // This file's layout becomes a copy of its own, of the registers it added so far.
    void OwnCopy();
    void UsePages();
};

}  // namespace sim::dev
