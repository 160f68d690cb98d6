/*
 * Keeps registers in two deques and finds them by offset: directly through first_ below 4 KiB, and
 * above it through a layout page that gives a number, which numbered_ turns into the register.
 * Numbers run from 1 in the order of adding, so files that add alike can use one layout. A file
 * either changes a layout of its own, follows one already shared, or uses a shared one, and takes
 * a copy before it departs from a layout others may use. The mutex covers only the list of shared
 * layouts; their pages are read without it, because they no longer change.
 */
#include "platform/sim/devices/register_file.h"

#include <mutex>
#include <unordered_map>

namespace sim::dev {

struct RegisterLayout {
    using Page = RegisterFile::Page;
    static const Page kNone;         // all 0: a page without registers, so a look-up needs no test
    std::vector<const Page*> pages;  // as the look-up reads them
    std::vector<std::unique_ptr<Page>> owned;  // the same, null for kNone
    uint32_t count = 0;                        // the registers numbered, 1 to count
    uint64_t hash = 0;                         // of the pages, once shared

    // The page to number registers of `page` in.
    Page& Fill(uint32_t page) {
        if (page >= pages.size()) {
            // Pages skipped over point to kNone, never to null: a first register at 0x5000 makes
            // six entries, of which 0 to 4 are kNone.
            pages.resize(page + 1, &kNone);
            owned.resize(page + 1);
        }
        if (!owned[page]) {
            owned[page] = std::make_unique<Page>();
            pages[page] = owned[page].get();
        }
        return *owned[page];
    }
    uint32_t Number(uint32_t offset) const {
        const uint32_t page = offset >> RegisterFile::kPageShift;
        return page < pages.size() ? (*pages[page])[(offset >> 2) % RegisterFile::kPageSlots] : 0;
    }
    // Mixes in each used slot's position and its number, so the same offsets added in another
    // order give another hash. Equal hashes prove nothing; SameAs decides.
    uint64_t Hash() const {
        uint64_t h = 0xCBF29CE484222325ull;
        for (size_t p = 0; p < owned.size(); ++p) {
            if (!owned[p]) continue;
            for (size_t slot = 0; slot < RegisterFile::kPageSlots; ++slot) {
                const uint32_t number = (*owned[p])[slot];
                if (number == 0) continue;
                h = (h ^ (p * RegisterFile::kPageSlots + slot)) * 0x100000001B3ull;
                h = (h ^ number) * 0x100000001B3ull;
            }
        }
        return h;
    }
    bool SameAs(const RegisterLayout& other) const {
        if (count != other.count || pages.size() != other.pages.size()) return false;
        for (size_t p = 0; p < pages.size(); ++p)
            if (*pages[p] != *other.pages[p]) return false;
        return true;
    }
};

const RegisterLayout::Page RegisterLayout::kNone{};

namespace {

// The layouts shared so far, by hash; a layout lives as long as a file uses it.
struct SharedLayouts {
    std::mutex mutex;
    std::unordered_multimap<uint64_t, std::weak_ptr<RegisterLayout>> byHash;
    std::weak_ptr<RegisterLayout> last;  // the one a new file follows
    size_t addedSinceSweep = 0;
};

SharedLayouts& Shared() {
    static SharedLayouts shared;
    return shared;
}

bool ValidAccess(uint64_t offset, unsigned width) {
    // The width is tested first, so a width of 0 never reaches the division.
    return (width == 1 || width == 2 || width == 4) && offset % width == 0;
}

uint32_t AllOnes(unsigned width) {
    // Width 2 gives 0xFFFF. Width 4 is taken apart because shifting a 32-bit value by 32 is
    // undefined.
    return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

}  // namespace

// Slot reads these raw copies, so this must run whenever layout_ is replaced or its page vector
// may have grown.
void RegisterFile::UsePages() {
    pages_ = layout_->pages.data();
    pageCount_ = static_cast<uint32_t>(layout_->pages.size());
}

// Numbers are kept, not dealt anew, so the entries of numbered_ stay right. If the layout followed
// has 10 registers and this file added 3, the slots holding 4 to 10 become 0.
void RegisterFile::OwnCopy() {
    auto copy = std::make_shared<RegisterLayout>();
    copy->pages.resize(layout_->pages.size(), &RegisterLayout::kNone);
    copy->owned.resize(layout_->pages.size());
    for (size_t p = 0; p < copy->pages.size(); ++p) {
        if (!layout_->owned[p]) continue;
        auto page = std::make_unique<Page>(*layout_->owned[p]);
        // Only the registers this file added: those of a layout it followed may come later.
        bool any = false;
        for (uint32_t& number : *page) {
            if (number > numberedCount_) number = 0;
            any = any || number != 0;
        }
        if (!any) continue;
        copy->pages[p] = page.get();
        copy->owned[p] = std::move(page);
    }
    // Trailing empty pages go, so that the copy has as many pages as a layout built by the same
    // adds; SameAs compares that count.
    while (!copy->pages.empty() && copy->pages.back() == &RegisterLayout::kNone) {
        copy->pages.pop_back();
        copy->owned.pop_back();
    }
    copy->count = numberedCount_;
    layout_ = std::move(copy);
    layoutUse_ = LayoutUse::kOwn;
    // Drops the null entries kept for numbers not reached, so that the next push_back lands at
    // index numberedCount_ + 1.
    numbered_.resize(numberedCount_ + 1);
    UsePages();
}

// Reached with no layout yet, with a shared one, or when the next register departs from the one
// followed. The pointer returned stays good until Add fills it, since pages are allocated one by
// one and do not move.
uint32_t* RegisterFile::PlaceNumber(uint32_t offset) {
    if (!layout_) {
        SharedLayouts& shared = Shared();
        std::lock_guard<std::mutex> lock(shared.mutex);
        layout_ = shared.last.lock();
        if (layout_) {
            layoutUse_ = LayoutUse::kFollowing;
            numbered_.assign(layout_->count + 1, nullptr);
        } else {
            layout_ = std::make_shared<RegisterLayout>();
        }
        UsePages();
    }
    // Add looked before there was a layout to follow, so the first register is compared again
    // here.
    if (layoutUse_ == LayoutUse::kFollowing && layout_->Number(offset) == numberedCount_ + 1)
        return nullptr;
    if (layoutUse_ != LayoutUse::kOwn) OwnCopy();
    uint32_t* number = &layout_->Fill(offset >> kPageShift)[(offset >> 2) & (kPageSlots - 1)];
    UsePages();
    return number;
}

bool RegisterFile::Add(RegisterDef def) {
    if (def.offset % 4 != 0) return false;
    const bool upper = def.offset >= (1u << kPageShift);
    uint32_t* number = nullptr;  // where this file's own layout takes the register's number
    if (!upper) {
        if (first_[def.offset >> 2] != nullptr) return false;
    } else {
        const uint32_t page = def.offset >> kPageShift;
        const uint32_t held =
            page < pageCount_ ? (*pages_[page])[(def.offset >> 2) & (kPageSlots - 1)] : 0;
        // Number 0 leads to the null entry 0. A number of the followed layout that this file has
        // not reached also finds null, so only a register really added counts as taken.
        if (numbered_[held] != nullptr) return false;
        // Most files add their registers as the layout they follow has them.
        if (layoutUse_ != LayoutUse::kFollowing || held != numberedCount_ + 1)
            number = PlaceNumber(def.offset);
    }
    Reg* reg = nullptr;
    if (def.onRead || def.onWrite) {
        HookedReg& hooked = hookedRegs_.emplace_back();
        // A nonzero flag is what lets Hooked() cast to HookedReg, so only registers made here may
        // have one.
        hooked.hooks = (def.onRead ? kReadHook : 0) | (def.onWrite ? kWriteHook : 0);
        hooked.onRead = std::move(def.onRead);
        hooked.onWrite = std::move(def.onWrite);
        reg = &hooked;
    } else {
        reg = &plainRegs_.emplace_back();
    }
    reg->value = reg->reset = def.reset;
    // Read-only wins over write-one-to-clear: with readOnly 0xF0 and writeOneClear 0xFF, plain is
    // 0xFFFFFF00 and clearing is 0x0F.
    reg->plain = ~def.readOnly & ~def.writeOneClear;
    reg->clearing = def.writeOneClear & ~def.readOnly;
    reg->readSet = def.readSet;
    reg->readClear = def.readClear;
    reg->selfClear = def.selfClear;
    if (!upper) {
        first_[def.offset >> 2] = reg;
        return true;
    }
    const uint32_t next = numberedCount_ + 1;
    if (next < numbered_.size())
        numbered_[next] = reg;  // a number the layout followed has for it
    else
        numbered_.push_back(reg);
    // Null while following: the shared layout already holds this number and must not be written.
    if (number != nullptr) {
        *number = next;
        layout_->count = next;
    }
    numberedCount_ = next;
    return true;
}

void RegisterFile::ShareLayout() {
    if (!layout_ || layoutUse_ == LayoutUse::kShared) return;
    // Fewer registers than the layout followed: a layout of its own.
    if (layoutUse_ == LayoutUse::kFollowing && numberedCount_ != layout_->count) OwnCopy();
    const bool own = layoutUse_ == LayoutUse::kOwn;
    if (own) {
        numbered_.shrink_to_fit();
        // Hashed before the lock is taken, while no other file can hold this layout.
        layout_->hash = layout_->Hash();
    }
    SharedLayouts& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (own) {
        std::shared_ptr<RegisterLayout> same;
        auto [it, end] = shared.byHash.equal_range(layout_->hash);
        while (it != end && !same) {
            std::shared_ptr<RegisterLayout> other = it->second.lock();
            if (!other) {
                // Erasing gives the next entry and leaves `end` valid, so dead layouts are dropped
                // along the way.
                it = shared.byHash.erase(it);
                continue;
            }
            if (other->SameAs(*layout_)) same = std::move(other);
            ++it;
        }
        if (same) {
            // Equal layouts give equal numbers, so numbered_ needs no change, but pages_ pointed
            // into the layout just released and must be set again.
            layout_ = std::move(same);
            UsePages();
        } else {
            // The first of its layout. The layouts no file uses any more go now and then.
            if (++shared.addedSinceSweep >= 64) {
                shared.addedSinceSweep = 0;
                std::erase_if(shared.byHash, [](const auto& e) { return e.second.expired(); });
            }
            shared.byHash.emplace(layout_->hash, layout_);
        }
    }
    layoutUse_ = LayoutUse::kShared;
    shared.last = layout_;
}

uint32_t RegisterFile::ReadLanes(uint64_t offset, unsigned width) {
    if (!ValidAccess(offset, width)) return AllOnes(width);
    // Without this test the cast below would cut the offset to 32 bits and reach an unrelated
    // register.
    if (offset > 0xFFFFFFFFu) return 0;
    Reg* reg = Slot(static_cast<uint32_t>(offset) & ~3u);
    if (reg == nullptr) return 0;
    unsigned shift = 8 * static_cast<unsigned>(offset & 3);
    uint32_t lanes = AllOnes(width) << shift;
    uint32_t value =
        (reg->hooks & kReadHook) != 0 ? Call(Hooked(reg)->onRead, reg->value) : reg->value;
    // Only bits in the bytes read change: a 1-byte read at offset 0x1002 has lanes 0xFF0000, so a
    // readClear of 0x00FF00FF clears just the upper byte. The result was taken before, and a bit
    // in both masks ends up clear.
    reg->value |= reg->readSet & lanes;
    reg->value &= ~(reg->readClear & lanes);
    return (value & lanes) >> shift;
}

void RegisterFile::WriteLanes(uint64_t offset, unsigned width, uint32_t value) {
    if (!ValidAccess(offset, width) || offset > 0xFFFFFFFFu) return;
    Reg* reg = Slot(static_cast<uint32_t>(offset) & ~3u);
    if (reg == nullptr) return;
    unsigned shift = 8 * static_cast<unsigned>(offset & 3);
    uint32_t lanes = AllOnes(width) << shift;
    // Store clears bits by `written` without masking it by lanes, so stray bits must go here.
    // Writing 0xABCD with width 1 at offset 1 passes 0xCD00 and lanes 0xFF00.
    Store(reg, (value << shift) & lanes, lanes);
}

// Only stored values change; registers, hooks and layout stay, so kept pointers remain usable.
void RegisterFile::Reset() {
    for (Reg& reg : plainRegs_) reg.value = reg.reset;
    for (HookedReg& reg : hookedRegs_) reg.value = reg.reset;
}

}  // namespace sim::dev
