// The mailboxes of the switch host function model: the control registers of the PF/VF mailboxes
// and of the switch-manager mailbox, and the switch manager itself behind the latter.
//
// Mailbox memory is shared words that either side may write. A control register is one per
// side: a side that writes 0x02 (request) or 0x04 (acknowledge) makes the other side's register
// show 0x08 or 0x10 pending, a side writes 0x08 / 0x10 to clear its own pending bits, 0x20 / 0x40
// enable and disable its interrupt (kept, no interrupt is raised).
//
// The switch manager answers the PF as soon as the PF writes a request or an acknowledge to
// 0x18842: it reads the PF's header at 0x18600 (tail in bits 0-11, version 12-15, head 16-27,
// error 28-31) and the PF's words up to that tail, and writes its own header at 0x18400 and its
// words after it, positions 1 to 511 of each window. A header of version 0, or one with the
// error nibble, starts it over (its header then has version 0); a version-1 header opens it.
// It answers the logical-port map request (0x100) with the map of param "glort_map" (default
// 0xFFC05000) and the xcast, MAC-address and logical-port requests (0x001, 0x002, 0x200, 0x201)
// with the same id carrying an error record (attribute 0, 28 bytes) whose status is 0 when the
// request carried what it needs and -2 otherwise: the request's attribute of its length, a glort
// (and for 0x200/0x201 every glort of the range) inside the map, an xcast mode up to 3, a MAC
// update with a VLAN below 4096 and an action 0 or 1. Faults: "sm.malformed"
// (the next reply has an attribute whose length runs past the message), "sm.error" (the next
// header carries the error nibble), "sm.bad-version" (the next header has version 2). While
// register 0x1886A is nonzero the PF emulates the switch manager and this one stays silent.
#include <string>

#include "platform/sim/devices/swq/swq_host.h"

namespace sim::dev::swq {

namespace {

constexpr uint32_t kPfVfControl = 0x18800;
constexpr uint32_t kSmControl = 0x18842;
constexpr uint32_t kVfResetEvents = 0x18846;  // and 0x18847: one bit per VF, write 1 to clear
constexpr uint32_t kSmPeerHeader = 0x18400;
constexpr uint32_t kSmPfHeader = 0x18600;
constexpr uint32_t kRegSmEmulated = 0x1886A;
constexpr uint32_t kRequest = 0x02;
constexpr uint32_t kAck = 0x04;
constexpr uint32_t kRequestPending = 0x08;
constexpr uint32_t kAckPending = 0x10;
constexpr uint32_t kInterruptEnable = 0x20;
constexpr uint32_t kInterruptDisable = 0x40;
constexpr uint32_t kEmulatedNotify = 0x100;
constexpr uint16_t kPositions = 511;
constexpr uint16_t kRoom = 500;  // words the manager keeps unacknowledged at most

constexpr uint32_t kMessageFlag = 0x10000;
constexpr int32_t kRequestRefused = -2;

uint16_t Next(uint16_t p) {
    return p == kPositions ? 1 : static_cast<uint16_t>(p + 1);
}

uint16_t Distance(uint16_t from, uint16_t to) {
    return static_cast<uint16_t>((to + kPositions - from) % kPositions);
}

uint32_t Words(uint32_t header) {
    return ((header >> 20) + 3) / 4 + 1;
}

}  // namespace

void SwqHost::ControlWrite(uint32_t* own, uint32_t* peer, uint32_t value) {
    *own &= ~(value & (kRequestPending | kAckPending));
    if ((value & kInterruptEnable) != 0) *own |= kInterruptEnable;
    if ((value & kInterruptDisable) != 0) *own &= ~kInterruptEnable;
    if (peer != nullptr) {
        if ((value & kRequest) != 0) *peer |= kRequestPending;
        if ((value & kAck) != 0) *peer |= kAckPending;
    }
}

bool SwqHost::MailboxWrite(uint32_t index, uint32_t value) {
    if (index >= kPfVfControl && index < kPfVfControl + kVfs) {
        const uint32_t vf = index - kPfVfControl;
        ControlWrite(&regs_[index], &vfControl_[vf], value);
        return true;
    }
    if (index == kVfResetEvents || index == kVfResetEvents + 1) {
        regs_[index] &= ~value;
        return true;
    }
    if (index == kSmControl) {
        const bool emulated = regs_[kRegSmEmulated] != 0;
        ControlWrite(&regs_[index], nullptr, value);
        if (emulated && (value & kEmulatedNotify) != 0) regs_[index] |= kRequestPending;
        if (!emulated && (value & (kRequest | kAck)) != 0) SwitchManagerRun();
        return true;
    }
    return false;
}

// One exchange of the switch manager, run when the PF signals.
void SwqHost::SwitchManagerRun() {
    const uint32_t pf = regs_[kSmPfHeader];
    const uint16_t tail = pf & 0xFFF;
    const uint32_t version = (pf >> 12) & 0xF;
    if (version == 0 || (pf >> 28) != 0) {
        // Start over: nothing in flight either way.
        sm_.open = false;
        sm_.tail = 1;
        sm_.read = 1;
        sm_.arriving.clear();
        sm_.out.clear();
        SwitchManagerHeader(0);
        return;
    }
    if (version != 1 || tail == 0 || tail > kPositions) return;
    sm_.open = true;
    while (sm_.read != tail) {
        sm_.arriving.push_back(regs_[kSmPfHeader + sm_.read]);
        sm_.read = Next(sm_.read);
        const uint32_t size = Words(sm_.arriving.front());
        if (sm_.arriving.size() < size) continue;
        const uint32_t header = sm_.arriving.front();
        sm_.taken.push_back(static_cast<uint16_t>(header));
        if ((header & kMessageFlag) != 0)
            SwitchManagerReply(static_cast<uint16_t>(header), sm_.arriving);
        sm_.arriving.clear();
    }
    // Whole messages go out while the PF has room to take them back.
    const uint16_t acked = static_cast<uint16_t>((pf >> 16) & 0xFFF);
    while (!sm_.out.empty()) {
        const uint32_t size = Words(sm_.out.front());
        if (acked != 0 && Distance(acked, sm_.tail) + size > kRoom) break;
        for (uint32_t i = 0; i < size; ++i) {
            regs_[kSmPeerHeader + sm_.tail] = sm_.out.front();
            sm_.out.pop_front();
            sm_.tail = Next(sm_.tail);
        }
    }
    SwitchManagerHeader(1);
}

// Whether the PF's request carries what its id needs, within the PF's logical ports: the
// attribute of the request, of its length, with a glort of the PF's map, a known mode or action
// and a VLAN below 4096; a port range must lie inside the map.
bool SwqHost::SwitchManagerAccepts(uint16_t id, const std::vector<uint32_t>& message) const {
    if (message.empty()) return false;
    const size_t end = Words(message[0]);
    if (end > message.size()) return false;
    // The attributes, by id: their length and first value words (absent: none).
    struct Attribute {
        bool present = false;
        uint32_t length = 0;
        uint32_t value[3] = {};
    } attributes[16];
    for (size_t at = 1; at < end;) {
        const uint32_t header = message[at];
        const uint32_t length = header >> 20;
        const size_t words = (length + 3) / 4;
        // A message header inside, or an attribute that runs past the message, is malformed.
        if ((header & kMessageFlag) != 0 || at + 1 + words > end) return false;
        Attribute& a = attributes[(header & 0xFFFF) < 16 ? header & 0xFFFF : 15];
        a.present = true;
        a.length = length;
        for (size_t i = 0; i < words && i < 3; ++i) a.value[i] = message[at + 1 + i];
        at += 1 + words;
    }
    const uint16_t base = static_cast<uint16_t>(sm_.lportMap);
    const uint16_t mask = static_cast<uint16_t>(sm_.lportMap >> 16);
    auto ours = [&](uint32_t glort) { return (glort & mask) == base; };
    switch (id) {
        case 0x001: {  // xcast mode: (mode << 16) | glort
            const Attribute& a = attributes[2];
            return a.present && a.length == 4 && ours(a.value[0] & 0xFFFF) &&
                   (a.value[0] >> 16) <= 3;
        }
        case 0x002: {  // MAC address update: low, high | VLAN << 16, glort | flags | action
            const Attribute& a = attributes[3];
            return a.present && a.length == 12 && (a.value[1] >> 16) < 4096 &&
                   ours(a.value[2] & 0xFFFF) && (a.value[2] >> 24) <= 1;
        }
        case 0x200:
        case 0x201: {  // logical ports: (count << 16) | glort
            const Attribute& a = attributes[12];
            if (!a.present || a.length != 4) return false;
            const uint32_t glort = a.value[0] & 0xFFFF, count = a.value[0] >> 16;
            return count != 0 && ours(glort) && ours(glort + count - 1) &&
                   glort + count - 1 <= 0xFFFF;
        }
        default:
            return true;
    }
}

void SwqHost::SwitchManagerReply(uint16_t id, const std::vector<uint32_t>& message) {
    std::vector<uint32_t> reply;
    if (id == 0x100) {
        const uint32_t attributeLength = sm_.malformed ? 40u : 4u;
        reply = {0x100u | kMessageFlag | 8u << 20, 1u | attributeLength << 20, sm_.lportMap};
        sm_.malformed = false;
    } else if (id == 0x001 || id == 0x002 || id == 0x200 || id == 0x201) {
        // The error record: its status (0 done, -2 a request it does not take), then the three
        // table-usage pairs, which the model leaves 0.
        const int32_t status = SwitchManagerAccepts(id, message) ? 0 : kRequestRefused;
        sm_.statuses.push_back(status);
        reply = {id | kMessageFlag | 32u << 20,
                 0u | 28u << 20,
                 static_cast<uint32_t>(status),
                 0,
                 0,
                 0,
                 0,
                 0,
                 0};
    }
    for (uint32_t word : reply) sm_.out.push_back(word);
}

std::vector<int32_t> SwqHost::SwitchManagerStatuses() const {
    std::lock_guard<ModelLock> lock(mutex_);
    return sm_.statuses;
}

void SwqHost::SwitchManagerHeader(uint32_t version) {
    if (sm_.badVersion) {
        version = 2;
        sm_.badVersion = false;
    }
    uint32_t header = sm_.tail | version << 12 | uint32_t{sm_.read} << 16;
    if (sm_.errorHeader) {
        header |= 1u << 28;
        sm_.errorHeader = false;
    }
    const bool changed = header != regs_[kSmPeerHeader];
    regs_[kSmPeerHeader] = header;
    if (changed) regs_[kSmControl] |= kRequestPending;
}

std::vector<uint16_t> SwqHost::SwitchManagerMessages() const {
    std::lock_guard<ModelLock> lock(mutex_);
    return sm_.taken;
}

}  // namespace sim::dev::swq
