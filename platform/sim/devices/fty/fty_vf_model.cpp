// The virtual functions' admin queues of the 40 GbE model, as a PF that drives its own VFs sets
// them up through its per-VF registers, and the messages between the PF and its VFs.
//
// What it models: for each VF n (0-63) a send and a receive ring whose base, length, head and
// tail registers sit in the PF's register space (0x80800 + 4n and on). A tail write on a VF's
// send ring takes its commands at once; the one command a VF sends here, "message to the PF"
// (0x0802), becomes an event of the same opcode on the PF's receive queue (the PF queue when it
// is armed, else the tools queue) with the sender's cookies, its data, and the VF's number in
// the first parameter word. The same command on the PF's queue, with the VF's number in its
// first parameter word, becomes an event on that VF's receive ring; a VF whose receive ring is
// not armed or has no free slot makes it fail (no such element). The written-back commands
// carry DD and CMP. Fault mailbox.short-message: a VF's message reaches the PF without its last
// byte.
//
// What it does not model: the VFs' own register BARs, their queues and VSIs beyond what the PF
// asks the firmware for, VF resets and mailbox interrupts.
#include <algorithm>
#include <cstring>

#include "platform/sim/devices/fty/fty_model.h"

namespace sim::dev {

namespace {

constexpr uint32_t kVfCount = 64;

fty::AqRegisters VfSend(uint32_t n) {
    return {0x82000 + 4 * n, 0x82800 + 4 * n, 0x81800 + 4 * n, 0x81000 + 4 * n, 0x80800 + 4 * n};
}
fty::AqRegisters VfReceive(uint32_t n) {
    return {0x82400 + 4 * n, 0x82C00 + 4 * n, 0x81C00 + 4 * n, 0x81400 + 4 * n, 0x80C00 + 4 * n};
}

uint64_t BufferOf(const fty::AqDesc& d) {
    return uint64_t{fty::DescGet32(&d, 24)} << 32 | fty::DescGet32(&d, 28);
}

}  // namespace

void FtyAdapter::AddVfRegisters() {
    for (uint32_t n = 0; n < kVfCount; ++n) {
        regs_.Add({.offset = VfSend(n).tail,
                   .name = "VF_ASQ_TAIL",
                   .onWrite = [this, n](const RegisterWrite&, uint32_t*) { VfSendQueue(n); }});
    }
}

bool FtyAdapter::PostMessage(const fty::AqRegisters& ring, const fty::AqDesc& event,
                             const std::vector<uint8_t>& data) {
    const uint32_t len = RegRead(ring.len);
    const uint32_t count = len & fty::kAqLenMask;
    const uint32_t head = RegRead(ring.head);
    const uint32_t tail = RegRead(ring.tail);
    if ((len & fty::kAqLenEnable) == 0 || count == 0 || head >= count || head == tail) return false;
    const uint64_t base = uint64_t{RegRead(ring.bah)} << 32 | RegRead(ring.bal);
    const uint64_t at = base + uint64_t{head} * sizeof(fty::AqDesc);
    fty::AqDesc slot{};
    if (!host_->DmaRead(at, &slot, sizeof slot)) return false;
    const size_t n = std::min<size_t>(data.size(), slot.datalen);
    if (n != 0 && !host_->DmaWrite(BufferOf(slot), data.data(), n)) return false;
    fty::AqDesc out = event;
    out.flags = static_cast<uint16_t>(fty::kFlagDd | fty::kFlagCmp |
                                      (slot.flags & (fty::kFlagBuf | fty::kFlagLb)));
    out.datalen = static_cast<uint16_t>(n);
    std::memcpy(out.params + 8, slot.params + 8, 8);  // the slot's buffer address stays
    host_->DmaWrite(at, &out, sizeof out);
    RegWrite(ring.head, (head + 1) % count);
    return true;
}

void FtyAdapter::VfSendQueue(uint32_t n) {
    const fty::AqRegisters ring = VfSend(n);
    const uint32_t len = RegRead(ring.len);
    const uint32_t count = len & fty::kAqLenMask;
    if ((len & fty::kAqLenEnable) == 0 || count == 0) return;
    const uint64_t base = uint64_t{RegRead(ring.bah)} << 32 | RegRead(ring.bal);
    const uint32_t tail = regs_.Get(ring.tail) % count;
    uint32_t head = RegRead(ring.head) % count;
    while (head != tail) {
        const uint64_t at = base + uint64_t{head} * sizeof(fty::AqDesc);
        fty::AqDesc desc{};
        if (!host_->DmaRead(at, &desc, sizeof desc)) break;
        uint16_t retval = fty::kRcEnosys;
        if (desc.opcode == fty::kOpSendMsgToPf) {
            std::vector<uint8_t> data(desc.datalen);
            if (!data.empty()) host_->DmaRead(BufferOf(desc), data.data(), data.size());
            if (vfMessagesShort_ && !data.empty()) data.pop_back();
            fty::AqDesc event{};
            event.opcode = fty::kOpSendMsgToPf;
            event.cookie_high = desc.cookie_high;
            event.cookie_low = desc.cookie_low;
            fty::DescSet32(&event, 16, n);
            const bool pfArmed = (RegRead(fty::kPfArq.len) & fty::kAqLenEnable) != 0;
            retval = PostMessage(pfArmed ? fty::kPfArq : fty::kToolsArq, event, data)
                         ? fty::kRcOk
                         : fty::kRcEnoent;
        }
        desc.flags = static_cast<uint16_t>(desc.flags | fty::kFlagDd | fty::kFlagCmp |
                                           (retval != 0 ? fty::kFlagErr : 0));
        desc.retval = retval;
        host_->DmaWrite(at, &desc, sizeof desc);
        head = (head + 1) % count;
        RegWrite(ring.head, head);
    }
}

bool FtyAdapter::VfFault(const std::string& spec) {
    if (spec != "mailbox.short-message") return false;
    vfMessagesShort_ = true;
    return true;
}

FtyAdapter::Reply FtyAdapter::MessageToVf(fty::AqDesc* desc, const std::vector<uint8_t>& in) {
    Reply r;
    const uint32_t n = fty::DescGet32(desc, 16);
    fty::AqDesc event{};
    event.opcode = fty::kOpSendMsgToPf;
    event.cookie_high = desc->cookie_high;
    event.cookie_low = desc->cookie_low;
    if (n >= kVfCount || !PostMessage(VfReceive(n), event, in)) r.retval = fty::kRcEnoent;
    return r;
}

}  // namespace sim::dev
