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
    if (def.offset % 4 != 0 || regs_.count(def.offset) != 0) return false;
    uint32_t offset = def.offset;
    Reg reg;
    reg.value = def.reset;
    reg.def = std::move(def);
    regs_.emplace(offset, std::move(reg));
    return true;
}

uint32_t RegisterFile::Read(uint64_t offset, unsigned width) {
    if (!ValidAccess(offset, width)) return AllOnes(width);
    auto it = regs_.find(static_cast<uint32_t>(offset & ~uint64_t{3}));
    if (it == regs_.end() || offset > 0xFFFFFFFFu) return 0;
    Reg& reg = it->second;
    unsigned shift = 8 * static_cast<unsigned>(offset & 3);
    uint32_t lanes = AllOnes(width) << shift;
    uint32_t value = reg.def.onRead ? reg.def.onRead(reg.value) : reg.value;
    reg.value |= reg.def.readSet & lanes;
    reg.value &= ~(reg.def.readClear & lanes);
    return (value & lanes) >> shift;
}

void RegisterFile::Write(uint64_t offset, unsigned width, uint32_t value) {
    if (!ValidAccess(offset, width)) return;
    auto it = regs_.find(static_cast<uint32_t>(offset & ~uint64_t{3}));
    if (it == regs_.end() || offset > 0xFFFFFFFFu) return;
    Reg& reg = it->second;
    const RegisterDef& def = reg.def;
    unsigned shift = 8 * static_cast<unsigned>(offset & 3);
    uint32_t lanes = AllOnes(width) << shift;
    uint32_t written = (value << shift) & lanes;

    RegisterWrite w;
    w.previous = reg.value;
    w.written = written;
    w.lanes = lanes;

    uint32_t plain = lanes & ~def.readOnly & ~def.writeOneClear;
    uint32_t stored = (reg.value & ~plain) | (written & plain);
    stored &= ~(written & def.writeOneClear & ~def.readOnly);
    reg.value = stored;
    if (def.onWrite) def.onWrite(w, &reg.value);
    reg.value &= ~def.selfClear;
}

void RegisterFile::Reset() {
    for (auto& [offset, reg] : regs_) reg.value = reg.def.reset;
}

uint32_t RegisterFile::Get(uint32_t offset) const {
    auto it = regs_.find(offset);
    return it == regs_.end() ? 0 : it->second.value;
}

void RegisterFile::Set(uint32_t offset, uint32_t value) {
    auto it = regs_.find(offset);
    if (it != regs_.end()) it->second.value = value;
}

}  // namespace sim::dev
