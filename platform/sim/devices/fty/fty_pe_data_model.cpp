// The data side of the 40 GbE model's protocol engine (fty_pe_model.h): QPs created from their
// host context, memory regions, the connection tables, VF functions, and sends from a QP's send
// queue into its peer's receive queue.
#include <algorithm>
#include <cstring>

#include "platform/sim/devices/fty/fty_pe_model.h"

namespace sim::dev {

using namespace fty_pe;

namespace {

constexpr uint32_t kQpDoorbell = 0x4E3000;
constexpr uint32_t kVsis = 384;
constexpr uint32_t kVsiPe = 0x20D800;
constexpr uint32_t kVsiLoopback = 0x209800;
// 248 bytes are the 31 quadwords of the array that CreateQp reads the host's context into, so the
// two sizes have to change together.
constexpr uint32_t kQpContextBytes = 248;

// The quanta of the SQ WQE whose header this is.
uint32_t SqQuantaOf(uint64_t header) {
    // With bit 57 set the size follows from the length in bits 48 to 54: the first 32-byte quantum
    // has room for 16 bytes and each further one for 32. A length of 40 therefore gives 2 quanta.
    if (Field(header, 57, 1) != 0) {
        const uint64_t len = Field(header, 48, 7);
        return len <= 16 ? 1 : len <= 48 ? 2 : len <= 80 ? 3 : 4;
    }
    // The field holds the fragment count minus one. The first quantum carries one 16-byte fragment
    // beside its header and the later ones two each, so a field of 2 means three fragments and 2
    // quanta.
    const uint64_t frags = Field(header, 38, 3) + 1;
    return frags <= 1 ? 1 : frags <= 3 ? 2 : frags <= 5 ? 3 : 4;
}

// A MAC address packed big-endian into the low 48 bits of a WQE word.
std::array<uint8_t, 6> MacOf(uint64_t word) {
    std::array<uint8_t, 6> mac{};
    // Byte 0 comes from bits 40 to 47, so 0x027A5C400001 gives 02:7A:5C:40:00:01; the top 16 bits
    // of the word are ignored.
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(word >> (8 * (5 - i)));
    return mac;
}

}  // namespace

// AddRegisters calls this along with its own registers. The value written to the doorbell names
// the QP and carries no queue position: QpDoorbell finds new work by the valid bit of the WQEs.
void FtyPeModel::AddDataRegisters() {
    regs_->Add(
        {.offset = kQpDoorbell,
         .name = "PE_QP_DOORBELL",
         .onWrite = [this](const RegisterWrite&, uint32_t* stored) { QpDoorbell(*stored); }});
}

// The return value says whether the opcode belongs to the data side, not whether the command
// succeeded; a failure is reported through *result. On false *result is untouched and Execute goes
// on to its own switch.
bool FtyPeModel::DataCommand(uint8_t opcode, const std::array<uint64_t, 8>& w, Result* result) {
    const uint32_t low = static_cast<uint32_t>(w[3]);
    switch (opcode) {
        case 0:
            *result = CreateQp(w);
            return true;
        // Opcode 1 changes nothing; it succeeds if the QP exists and fails with kNoObject
        // otherwise.
        case 1:
            *result = qps_.count(low) ? Result{} : Result{false, 0, kNoObject, opcode};
            return true;
        case 2:
            *result = qps_.erase(low) ? Result{} : Result{false, 0, kNoObject, opcode};
            return true;
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
            *result = MemoryRegion(opcode, w);
            return true;
        case 14:
        case 15:
        case 20:
        case 21:
        case 35:
        case 37:
            *result = Tables(opcode, w);
            return true;
        default:
            return false;
    }
}

// The lookup covers cqs_ and not ccq_, so a QP's completions cannot land in the control CQ. False
// means an unknown CQ or one that had no room.
bool FtyPeModel::PostCqe(uint32_t cqId, const std::array<uint64_t, 4>& cqe) {
    auto it = cqs_.find(cqId);
    return it != cqs_.end() && WriteCqe(&it->second, cqe);
}

FtyPeModel::Result FtyPeModel::CreateQp(const std::array<uint64_t, 8>& w) {
    const uint32_t id = static_cast<uint32_t>(w[3]);
    // Id 0 is refused, and ids are limited to the 18 bits that QpDoorbell keeps of the written
    // value.
    if (id == 0 || id > 0x3FFFF || Field(w[3], 45, 1) != 0) return {false, 0, kBadArgument, 0};
    std::array<uint64_t, 31> ctx{};
    if (!host_->DmaRead(w[2], ctx.data(), kQpContextBytes)) return {false, 0, kBadArgument, 0};
    uint64_t address = 0;
    // The context is copied into the HMC, so the function's layout must already be committed with
    // a type-0 count above the id, and the pages there must be backed. With a count of 4, the
    // usable ids are 1 to 3.
    if (!ObjectAddress(0, id, &address) || !WriteHmc(pf_, address, ctx.data(), kQpContextBytes))
        return {false, 0, kNotBacked, 0};
    Qp qp;
    qp.id = id;
    qp.sqPa = ctx[1];
    qp.rqPa = ctx[2];
    qp.shadowPa = w[5];
    qp.context = ctx[21];
    qp.sqQuanta = 4u << Field(ctx[3], 12, 4);
    qp.rqShift = static_cast<uint32_t>(Field(ctx[0], 8, 2));
    // The ring size is encoded in quanta, while receives are counted in WQEs of 1 << rqShift
    // quanta. A size code of 4 gives 64 quanta, and with a shift of 1 that makes 32 receives of 64
    // bytes.
    qp.rqEntries = (4u << Field(ctx[3], 8, 4)) >> qp.rqShift;
    qp.pd = static_cast<uint16_t>(Field(ctx[7], 48, 15));
    qp.localPort = static_cast<uint16_t>(Field(ctx[3], 32, 16));
    qp.remotePort = static_cast<uint16_t>(Field(ctx[3], 48, 16));
    qp.remoteIp = static_cast<uint32_t>(ctx[4]);
    qp.arpIndex = static_cast<uint16_t>(Field(ctx[6], 48, 12));
    qp.sendCq = static_cast<uint32_t>(Field(ctx[17], 0, 17));
    qp.recvCq = static_cast<uint32_t>(Field(ctx[17], 32, 17));
    // Both completion queues have to exist before the QP does; they may be the same one.
    if (cqs_.count(qp.sendCq) == 0 || cqs_.count(qp.recvCq) == 0) return {false, 0, kNoObject, 0};
    qps_[id] = qp;
    Write64(qp.shadowPa, qp.sqTail);  // the engine starts at quantum 1, as the host does
    return {};
}

FtyPeModel::Result FtyPeModel::MemoryRegion(uint8_t opcode, const std::array<uint64_t, 8>& w) {
    // An STag is this 24-bit index followed by an 8-bit key, the same split that Fragment makes:
    // 0x00012345 is index 0x123 with key 0x45.
    const uint32_t index = static_cast<uint32_t>(Field(w[2], 8, 24));
    const auto pd = static_cast<uint16_t>(Field(w[1], 48, 15));
    switch (opcode) {
        case 9:  // STag allocation (bit 43 set) or a memory window
            // The entry reserves the index but stays unregistered, so Fragment refuses it until
            // opcode 10 fills it in.
            if (Field(w[3], 43, 1) != 0) mrs_[index] = Mr{false, 0, pd, 0, 0, Field(w[1], 0, 46)};
            return {};
        case 10: {
            if (Field(w[3], 44, 2) != 0) return {false, 0, kUnsupported, 10};  // page list
            auto it = mrs_.find(index);
            // Registration needs an index already in mrs_ and held by the same protection domain;
            // it never creates an entry.
            if (it == mrs_.end() || it->second.pd != pd) return {false, 0, kNoObject, 10};
            it->second = Mr{true, static_cast<uint8_t>(w[2]), pd, w[4], w[0], Field(w[1], 0, 46)};
            return {};
        }
        case 12: {
            auto parent = mrs_.find(static_cast<uint32_t>(Field(w[2], 32, 24)));
            if (parent == mrs_.end() || !parent->second.registered)
                return {false, 0, kNoObject, 12};
            // The new STag starts as a copy of its registered parent, so it covers the same memory
            // under its own key and protection domain. Being a copy, it stays usable after the
            // parent's entry is erased.
            Mr mr = parent->second;
            mr.key = static_cast<uint8_t>(w[2]);
            mr.pd = pd;
            mrs_[index] = mr;
            return {};
        }
        case 13:
            return mrs_.erase(index) ? Result{} : Result{false, 0, kNoObject, 13};
        default:
            return mrs_.count(index) ? Result{} : Result{false, 0, kNoObject, opcode};
    }
}

FtyPeModel::Result FtyPeModel::Tables(uint8_t opcode, const std::array<uint64_t, 8>& w) {
    switch (opcode) {
        case 14: {  // local MAC/IP entries
            const auto entry = static_cast<uint8_t>(Field(w[3], 0, 6));
            if (Field(w[3], 62, 1) != 0) {
                localMacs_.erase(entry);
                ipEntries_.erase(entry);
                return {};
            }
            // An entry number must have been handed out by opcode 20 before it can take a MAC
            // address. Deleting, above, gives the number back together with the address.
            if (ipEntries_.count(entry) == 0) return {false, 0, kNoObject, 14};
            localMacs_[entry] = MacOf(w[4]);
            return {};
        }
        case 20:
            // The lowest free number wins, since insert reports success just for a new element:
            // with 0 and 1 taken the command returns 2. With all 64 taken it fails.
            for (uint8_t entry = 0; entry < 64; ++entry)
                if (ipEntries_.insert(entry).second) return {true, entry, 0, 0};
            return {false, 0, kNoObject, 20};
        case 15: {
            const auto index = static_cast<uint16_t>(Field(w[3], 0, 16));
            if (Field(w[3], 44, 1) != 0) return {};
            if (Field(w[3], 42, 1) == 0) {
                arp_.erase(index);
                return {};
            }
            arp_[index] = MacOf(w[2]);
            return {};
        }
        case 35: {
            const auto port = static_cast<uint16_t>(w[2]);
            // Bit 62 set adds the port here, whereas in opcodes 14 and 21 the same bit removes an
            // entry.
            if (Field(w[3], 62, 1) != 0)
                ports_.insert(port);
            else
                ports_.erase(port);
            return {};
        }
        case 37: {
            const uint32_t qp = static_cast<uint32_t>(Field(w[1], 32, 18));
            if (Field(w[3], 42, 3) == 0) {
                // Removal goes by the QP number alone and drops all its entries at once; the
                // addresses and ports in the command are not compared.
                std::erase_if(quadHash_, [qp](const QuadHash& q) { return q.qp == qp; });
                return {};
            }
            if (Field(w[3], 60, 1) == 0) return {false, 0, kUnsupported, 37};  // IPv6
            quadHash_.push_back({qp, static_cast<uint32_t>(w[6]), static_cast<uint32_t>(w[4]),
                                 static_cast<uint16_t>(w[1]), static_cast<uint16_t>(w[1] >> 16)});
            return {};
        }
        case 21: {  // the HMC function of a VF
            const uint32_t vf = static_cast<uint32_t>(Field(w[3], 0, 7));
            if (Field(w[3], 62, 1) != 0) {
                vfFunctions_.erase(vf);
                return {};
            }
            if (vf >= settings_.vfFunctions) return {false, 0, kNoObject, 21};
            // The number returned here is the one a VF's HMC commands carry: QueryFpm and
            // CommitFpm accept the PF's own function and those from kFirstVfFunction up.
            vfFunctions_[vf] = kFirstVfFunction + vf;
            return {true, kFirstVfFunction + vf, 0, 0};
        }
        default:
            return {false, 0, kUnsupported, opcode};
    }
}

// ---- The data path ---------------------------------------------------------------------------

bool FtyPeModel::LoopbackEnabled() {
    // Both bits must be set on the same VSI, and one such VSI turns loopback on for all QPs. The
    // registers are read again for each send that gathered its data, so a change by the host
    // counts from the next one.
    for (uint32_t vsi = 0; vsi < kVsis; ++vsi)
        if ((regRead_(kVsiPe + 4 * vsi) & 0x2) != 0 &&
            (regRead_(kVsiLoopback + 4 * vsi) & 0x100000) != 0)
            return true;
    return false;
}

// Finds the QP at the other end of a connection, or null when its frames would leave the adapter
// or nobody matches. The result points into qps_, so it must not be kept past a command that
// erases or replaces QPs.
FtyPeModel::Qp* FtyPeModel::Peer(const Qp& qp) {
    // A QP's frames stay in the adapter when its ARP entry names one of the local MACs.
    auto local = [this](const Qp& q) {
        auto arp = arp_.find(q.arpIndex);
        if (arp == arp_.end()) return false;
        for (const auto& [entry, mac] : localMacs_)
            if (mac == arp->second) return true;
        return false;
    };
    if (!local(qp)) return nullptr;
    for (auto& [id, other] : qps_) {
        // The ports must mirror each other: local 4000 and remote 5000 pair with local 5000 and
        // remote 4000. Two QPs with the same remote address aim at the same end, so they are not
        // each other's peer.
        if (id == qp.id || other.localPort != qp.remotePort || other.remotePort != qp.localPort ||
            other.remoteIp == qp.remoteIp || !local(other))
            continue;
        return &other;
    }
    return nullptr;
}

bool FtyPeModel::Fragment(const Qp& qp, uint64_t at, uint64_t* pa, uint32_t* length) {
    // A fragment is 16 bytes: the virtual address, then the length in the low half and the STag in
    // the high half of the second quadword.
    const uint64_t to = Read64(at);
    const uint64_t word = Read64(at + 8);
    *length = static_cast<uint32_t>(word);
    const uint32_t stag = static_cast<uint32_t>(word >> 32);
    auto it = mrs_.find(stag >> 8);
    if (it == mrs_.end()) return false;
    const Mr& mr = it->second;
    // The address is compared with the region's start first because the subtraction after it would
    // wrap. In a region of 0x1000 bytes, 0x100 bytes at offset 0xF00 just fit and 0x101 do not.
    if (!mr.registered || mr.key != (stag & 0xFF) || mr.pd != qp.pd || to < mr.va ||
        to - mr.va + *length > mr.length)
        return false;
    *pa = mr.pa + (to - mr.va);
    return true;
}

bool FtyPeModel::Gather(const Qp& qp, uint64_t wqe, uint32_t fragments,
                        std::vector<uint8_t>* data) {
    for (uint32_t i = 0; i < fragments; ++i) {
        uint64_t pa = 0;
        uint32_t length = 0;
        // Fragment 0 sits at offset 0 and the header's quadword at 24, so the other fragments
        // start in the second quantum: fragment 1 at 32, fragment 2 at 48. Scatter uses the same
        // offsets.
        if (!Fragment(qp, wqe + (i == 0 ? 0 : 16 + 16 * i), &pa, &length)) return false;
        const size_t offset = data->size();
        data->resize(offset + length);
        // An empty fragment needs no DMA, but its STag has already been checked by Fragment.
        if (length != 0 && !host_->DmaRead(pa, data->data() + offset, length)) return false;
    }
    return true;
}

bool FtyPeModel::Scatter(const Qp& qp, uint64_t wqe, uint32_t fragments,
                         const std::vector<uint8_t>& data) {
    size_t done = 0;
    // The loop ends once the data is placed, so fragments left over are not checked, and an empty
    // message succeeds without touching the receive's STags.
    for (uint32_t i = 0; i < fragments && done < data.size(); ++i) {
        uint64_t pa = 0;
        uint32_t length = 0;
        if (!Fragment(qp, wqe + (i == 0 ? 0 : 16 + 16 * i), &pa, &length)) return false;
        const size_t n = std::min<size_t>(length, data.size() - done);
        if (!host_->DmaWrite(pa, data.data() + done, n)) return false;
        done += n;
    }
    // False also means the message was longer than the receive: 100 bytes into a single 64-byte
    // fragment write 64 and then fail.
    return done == data.size();
}

// Works through the send queue from sqTail: each WQE is gathered from the sender's memory,
// scattered into the peer's next receive and completed on both sides. A stalled engine or an
// unknown QP ignores the doorbell.
void FtyPeModel::QpDoorbell(uint32_t qpId) {
    auto it = qps_.find(qpId & 0x3FFFF);
    if (it == qps_.end() || stalled_) return;
    Qp& qp = it->second;
    // The bound keeps one doorbell from looping without end, since a WQE takes at least one
    // quantum.
    for (uint32_t n = 0; n < qp.sqQuanta; ++n) {
        const uint32_t index = qp.sqTail;
        const uint64_t wqe = qp.sqPa + uint64_t{index} * 32;
        const uint64_t header = Read64(wqe + 24);
        // A valid bit that differs from the expected polarity marks a WQE the host has not written
        // in this lap, so the queue is empty from here.
        if (Field(header, 63, 1) != qp.sqPolarity) break;
        const auto opcode = static_cast<uint8_t>(Field(header, 32, 6));
        const uint32_t quanta = SqQuantaOf(header);
        uint16_t error = 0;
        uint32_t bytes = 0;
        if (opcode == 12) {
            // A NOP completes only when signaled.
        } else if (opcode != 3 || Field(header, 57, 1) != 0) {
            error = kUnsupported;
        } else {
            std::vector<uint8_t> data;
            if (!Gather(qp, wqe, static_cast<uint32_t>(Field(header, 38, 3)) + 1, &data)) {
                error = kBadStag;
            } else {
                bytes = static_cast<uint32_t>(data.size());
                // Without loopback or a matching QP the send still completes without error and
                // reports its full length; nothing is delivered.
                Qp* peer = LoopbackEnabled() ? Peer(qp) : nullptr;
                if (peer != nullptr) {
                    const uint32_t rq = peer->rqTail;
                    const uint64_t rwqe = peer->rqPa + (uint64_t{rq} * 32 << peer->rqShift);
                    const uint64_t rheader = Read64(rwqe + 24);
                    if (Field(rheader, 63, 1) != peer->rqPolarity) {
                        // Faults are drawn after the receive has been found, so a send that meets
                        // no posted receive does not use one up. Next gets the data by pointer and
                        // can alter it before it is scattered.
                        error = kNoReceive;
                    } else if (!sendFaults_.Next(&data).deliver) {
                        // Lost on its way: the peer's receive stays posted.
                    } else {
                        const bool placed = Scatter(
                            *peer, rwqe, static_cast<uint32_t>(Field(rheader, 38, 3)) + 1, data);
                        // The receive is consumed even when placing the data failed; its
                        // completion then carries the error and a length of 0, and the sender gets
                        // kBadStag too.
                        peer->rqTail = (rq + 1) % peer->rqEntries;
                        if (peer->rqTail == 0) peer->rqPolarity ^= 1;
                        PostCqe(peer->recvCq,
                                {placed ? bytes : 0, peer->context, uint64_t{peer->id} << 32,
                                 uint64_t{rq << peer->rqShift} << 32 |
                                     (placed ? 0 : uint64_t{kBadStag} << 16 | uint64_t{1} << 55)});
                        if (!placed) error = kBadStag;
                    }
                }
            }
        }
        // An error completes even when the host did not ask for a completion with bit 62 of the
        // header. The CQE names the WQE's first quantum, and its own bit 62 sets it apart from a
        // receive completion.
        if (Field(header, 62, 1) != 0 || error != 0)
            PostCqe(qp.sendCq, {bytes, qp.context, uint64_t{qp.id} << 32,
                                uint64_t{index} << 32 | uint64_t{opcode} << 56 | uint64_t{1} << 62 |
                                    (error != 0 ? uint64_t{error} << 16 | uint64_t{1} << 55 : 0)});
        qp.sqTail = (qp.sqTail + quanta) % qp.sqQuanta;
        // A smaller tail means the ring wrapped, so the next lap expects the opposite valid bit.
        // With 32 quanta, a 4-quantum WQE at 30 moves the tail to 2 and flips it.
        if (qp.sqTail < index) qp.sqPolarity ^= 1;
        // The tail is published after each WQE, once its completion has been posted, so the host
        // sees the space come free step by step.
        Write64(qp.shadowPa, qp.sqTail);
    }
}

}  // namespace sim::dev
