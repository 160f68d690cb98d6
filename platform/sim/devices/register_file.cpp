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

RegisterFile::Reg*& RegisterFile::SlotToFill(uint32_t offset) {
    const uint32_t page = offset >> kPageShift;
    if (page == 0) return first_[offset >> 2];
    if (page >= pages_.size()) pages_.resize(page + 1);
    if (!pages_[page]) pages_[page] = std::make_unique<Page>();  // all null
    return (*pages_[page])[(offset >> 2) & (kPageSlots - 1)];
}

bool RegisterFile::Add(RegisterDef def) {
    if (def.offset % 4 != 0 || Slot(def.offset) != nullptr) return false;
    auto reg = std::make_unique<Reg>();
    reg->value = def.reset;
    reg->plain = ~def.readOnly & ~def.writeOneClear;
    reg->clearing = def.writeOneClear & ~def.readOnly;
    reg->def = std::move(def);
    SlotToFill(reg->def.offset) = reg.get();
    regs_.push_back(std::move(reg));
    return true;
}

uint32_t RegisterFile::ReadLanes(uint64_t offset, unsigned width) {
    if (!ValidAccess(offset, width)) return AllOnes(width);
    if (offset > 0xFFFFFFFFu) return 0;
    Reg* reg = Slot(static_cast<uint32_t>(offset) & ~3u);
    if (reg == nullptr) return 0;
    unsigned shift = 8 * static_cast<unsigned>(offset & 3);
    uint32_t lanes = AllOnes(width) << shift;
    uint32_t value = reg->def.onRead ? reg->def.onRead(reg->value) : reg->value;
    reg->value |= reg->def.readSet & lanes;
    reg->value &= ~(reg->def.readClear & lanes);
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
    for (auto& reg : regs_) reg->value = reg->def.reset;
}

}  // namespace sim::dev
