#include "platform/sim/devices/register_file.h"

namespace sim::dev {

namespace {

bool ValidAccess(uint64_t offset, unsigned width) {
    return (width == 1 || width == 2 || width == 4) && offset % width == 0;
}

uint32_t AllOnes(unsigned width) {
    return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

}  // namespace

bool RegisterFile::Add(RegisterDef def) {
    if (def.offset % 4 != 0 || Slot(def.offset) != nullptr) return false;
    uint32_t* number = nullptr;
    if (def.offset >= (1u << kPageShift)) {
        const uint32_t page = def.offset >> kPageShift;
        if (page >= pages_.size()) pages_.resize(page + 1);
        if (!pages_[page]) pages_[page] = std::make_unique<Page>();  // all 0: no register
        number = &(*pages_[page])[(def.offset >> 2) & (kPageSlots - 1)];
    }
    Reg* reg = nullptr;
    if (def.onRead || def.onWrite) {
        HookedReg& hooked = hookedRegs_.emplace_back();
        hooked.hooks = (def.onRead ? kReadHook : 0) | (def.onWrite ? kWriteHook : 0);
        hooked.onRead = std::move(def.onRead);
        hooked.onWrite = std::move(def.onWrite);
        reg = &hooked;
    } else {
        reg = &plainRegs_.emplace_back();
    }
    reg->value = reg->reset = def.reset;
    reg->plain = ~def.readOnly & ~def.writeOneClear;
    reg->clearing = def.writeOneClear & ~def.readOnly;
    reg->readSet = def.readSet;
    reg->readClear = def.readClear;
    reg->selfClear = def.selfClear;
    if (number == nullptr) {
        first_[def.offset >> 2] = reg;
    } else {
        numbered_.push_back(reg);
        *number = static_cast<uint32_t>(numbered_.size() - 1);
    }
    return true;
}

uint32_t RegisterFile::ReadLanes(uint64_t offset, unsigned width) {
    if (!ValidAccess(offset, width)) return AllOnes(width);
    if (offset > 0xFFFFFFFFu) return 0;
    Reg* reg = Slot(static_cast<uint32_t>(offset) & ~3u);
    if (reg == nullptr) return 0;
    unsigned shift = 8 * static_cast<unsigned>(offset & 3);
    uint32_t lanes = AllOnes(width) << shift;
    uint32_t value = (reg->hooks & kReadHook) != 0 ? Hooked(reg)->onRead(reg->value) : reg->value;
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
    Store(reg, (value << shift) & lanes, lanes);
}

void RegisterFile::Reset() {
    for (Reg& reg : plainRegs_) reg.value = reg.reset;
    for (HookedReg& reg : hookedRegs_) reg.value = reg.reset;
}

}  // namespace sim::dev
