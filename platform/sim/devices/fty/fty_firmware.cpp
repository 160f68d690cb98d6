// The firmware commands of the 40 GbE model: what each opcode does and answers.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/sim/clock.h"
#include "platform/sim/devices/fty/fty_model.h"

namespace sim::dev {

using namespace fty;

namespace {

// Grants are counted in milliseconds, the virtual clock in nanoseconds; this converts between
// them.
constexpr uint64_t kMs = 1'000'000;
// An ownership with this end time is never taken back by ExpireOwnership, and Resource then tells
// a waiting agent kWriteGrantMs instead of a time worked out from it.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
// NvmUpdate cuts its writes so that no program step crosses a boundary of this size.
constexpr uint32_t kPageBytes = 256;
// These three totals are what the device answer reports; for a function Capabilities divides them
// evenly among the PFs, so the PFs' ranges do not overlap.
constexpr uint32_t kTotalQueues = 1536;
constexpr uint32_t kTotalVfs = 128;
constexpr uint32_t kTotalVsis = 384;
constexpr uint16_t kMacSeid = 2;
// A PF's own switch elements have fixed ids made from its number: PF 3 has 19, and its VSI, from
// the base below, 515. A VSI's number is its id less kVsiSeidBase, here 3.
constexpr uint16_t kPfSeidBase = 16;
constexpr uint16_t kVsiSeidBase = 512;

// Stores x low byte first, whatever the host's byte order. Does not grow the vector: at + 1 must
// already lie inside it.
void Put16(std::vector<uint8_t>* v, size_t at, uint16_t x) {
    (*v)[at] = static_cast<uint8_t>(x);
    (*v)[at + 1] = static_cast<uint8_t>(x >> 8);
}

void Put32(std::vector<uint8_t>* v, size_t at, uint32_t x) {
    Put16(v, at, static_cast<uint16_t>(x));
    Put16(v, at + 2, static_cast<uint16_t>(x >> 16));
}

// Reads a value stored low byte first. Both bytes must exist, so callers check the buffer's length
// before they call.
uint16_t Get16(const std::vector<uint8_t>& v, size_t at) {
    return static_cast<uint16_t>(v[at] | v[at + 1] << 8);
}

// The link-information speed of a PHY type.
uint8_t SpeedOf(uint8_t phyType) {
    // Types not listed, 0 among them, count as 10 Gb, so a new PHY type of another speed needs a
    // case here before Link and PhyAbilities report it properly.
    switch (phyType) {
        case 4:
        case 8:
        case 9:
        case 10:
        case 24:
        case 25:
        case 26:
            return kLinkSpeed40gb;
        case 1:
        case 17:
            return kLinkSpeed1gb;
        case 30:
            return kLinkSpeed20gb;
        case 31:
        case 32:
        case 33:
        case 34:
            return kLinkSpeed25gb;
        default:
            return kLinkSpeed10gb;
    }
}

}  // namespace

uint8_t fty::LinkSpeedOfPhyType(uint8_t phyType) {
    return SpeedOf(phyType);
}

// Carries out one command for `agent`. Short answers are written into the descriptor in place,
// over the request's own fields, so a case must read a field before it stores an answer there.
// Longer answers and the return code travel in the Reply. Commands that take time on the virtual
// clock (NVM erase and update) return at once and finish through an event.
FtyAdapter::Reply FtyAdapter::Execute(int agent, AqDesc* desc, const std::vector<uint8_t>& in,
                                      uint64_t now) {
    Reply r;
    switch (desc->opcode) {
        case kOpQueryVersions:
            DescSet32(desc, 20, fwBuild_);
            DescSet16(desc, 24, fwMajor_);
            DescSet16(desc, 26, fwMinor_);
            DescSet16(desc, 28, apiMajor_);
            DescSet16(desc, 30, apiMinor_);
            return r;
        case kOpPfContext:
            pfContext_ = DescGet8(desc, 16);
            return r;
        case kOpRequestResource:
        case kOpReleaseResource:
            return Resource(agent, desc, now);
        case kOpQueryFuncCaps:
        case kOpQueryDevCaps:
            return Capabilities(desc, desc->datalen);
        case kOpMacAddressQuery:
            return MacAddresses(desc);
        case kOpQuerySwitchConfig:
            return SwitchConfig(desc);
        // Both opcodes share one path: the register's address is at byte 20 and the value goes to
        // byte 28. The writes below use the same places.
        case kOpRxControlRead:
        case kOpDebugRegisterRead:
            DescSet32(desc, 24, 0);
            DescSet32(desc, 28, RegRead(DescGet32(desc, 20)));
            return r;
        case kOpRxControlWrite:
        case kOpDebugRegisterWrite:
            RegWrite(DescGet32(desc, 20), DescGet32(desc, 28));
            return r;
        case kOpAddVsi: {
            // VSIs and VEBs draw their ids from the same counter, so an id names one or the other
            // and kOpSwitchElementDelete can try both containers.
            const uint16_t seid = nextSeid_++;
            vsis_[seid] = in;
            // Byte 16 still holds what the driver sent here; the next line replaces it with the
            // new id, so this call has to come first.
            VebVsiAdded(seid, DescGet16(desc, 16));
            DescSet16(desc, 16, seid);
            DescSet16(desc, 18, static_cast<uint16_t>(seid - kVsiSeidBase));
            DescSet16(desc, 20, static_cast<uint16_t>(vsis_.size()));
            DescSet16(desc, 22, static_cast<uint16_t>(kTotalVsis - vsis_.size()));
            return r;
        }
        case kOpChangeVsi:
        case kOpQueryVsi: {
            const uint16_t seid = DescGet16(desc, 16);
            // The PF's own VSI exists from the start without an entry in vsis_, so it is let
            // through here; any other id must have been added before.
            if (seid != kVsiSeidBase + pf_ && vsis_.count(seid) == 0) {
                r.retval = kRcEnoent;
                return r;
            }
            if (desc->opcode == kOpChangeVsi) {
                vsis_[seid] = in;
            } else {
                // A VSI whose context was never stored answers zeros, as many as the request's
                // buffer holds. The count() test keeps a query from creating an entry, which would
                // change the numbers of VSIs reported.
                r.data = vsis_.count(seid) ? vsis_[seid] : std::vector<uint8_t>(in.size(), 0);
                r.dataLength = true;
                DescSet16(desc, 18, static_cast<uint16_t>(seid - kVsiSeidBase));
            }
            DescSet16(desc, 20, static_cast<uint16_t>(vsis_.size() + 1));
            DescSet16(desc, 22, static_cast<uint16_t>(kTotalVsis - vsis_.size() - 1));
            return r;
        }
        case kOpAddMacVlanFilters:
        case kOpRemoveMacVlanFilters:
            // Bit 15 of the field at byte 18 is not part of the id and is masked off: 0x8200 names
            // VSI 0x200, that is 512, PF 0's own. The cloud filters below do the same.
            MacVlanFilters(desc->opcode == kOpAddMacVlanFilters,
                           static_cast<uint16_t>(DescGet16(desc, 18) & 0x7FFF), in,
                           DescGet16(desc, 16));
            return r;
        case kOpAddCloudFilters:
        case kOpRemoveCloudFilters:
            r.retval = CloudFilters(desc->opcode == kOpAddCloudFilters,
                                    static_cast<uint16_t>(DescGet16(desc, 18) & 0x7FFF), in,
                                    DescGet8(desc, 16));
            return r;
        case kOpCreateVeb:
            // The id is stored before the next line reports it and counts on; in the other order
            // the set and the driver would hold different ids.
            vebs_.insert(nextSeid_);
            DescSet16(desc, 24, nextSeid_++);
            return r;
        case kOpSwitchElementDelete: {
            const uint16_t seid = DescGet16(desc, 16);
            // An id is looked for among the VSIs first and among the VEBs if it is not there;
            // kRcEnoent means neither had it.
            if (vsis_.erase(seid) == 0 && vebs_.erase(seid) == 0) r.retval = kRcEnoent;
            VebElementDeleted(seid);
            return r;
        }
        case kOpSetPromisc: {
            const uint16_t mask = DescGet16(desc, 18);
            uint16_t& flags = promiscuous_[DescGet16(desc, 20)];
            // Bits outside the mask keep their state: flags 0x3 with mask 0x1 and value 0 become
            // 0x2.
            flags = static_cast<uint16_t>((flags & ~mask) | (DescGet16(desc, 16) & mask));
            return r;
        }
        case kOpSetRssKey:
        case kOpSetRssLut:
            (desc->opcode == kOpSetRssKey ? rssKeys_ : rssLuts_)[DescGet16(desc, 16) & 0x3FF] = in;
            return r;
        case kOpShutdownNotice:
            // Follows bit 0 both ways, so a later notice with the bit clear takes the unloading
            // state back.
            driverUnloading_ = (DescGet32(desc, 16) & 1) != 0;
            return r;
        case kOpStartNotify:
            driverStarted_ = true;
            return r;
        case kOpLldpAgentStop:
            lldpStopped_ = true;
            return r;
        case kOpSetPhyDebug:
            phyDebug_ = DescGet8(desc, 16);
            return r;
        case kOpQueryVeb:
            DescSet16(desc, 18, static_cast<uint16_t>(kPfSeidBase + pf_));
            return r;
        case kOpUdpTunnelAdd:
            if (tunnelsRefused_) {
                r.retval = kRcEfail;
                return r;
            }
            // The index handed out at byte 18 is the driver's handle for removal. The counter is
            // not wound back when a tunnel is removed, so a freed index is not given out next.
            tunnels_.insert(nextTunnel_);
            tunnelPorts_[nextTunnel_] = DescGet16(desc, 16);
            DescSet8(desc, 18, nextTunnel_++);
            return r;
        case kOpUdpTunnelRemove:
            tunnelPorts_.erase(DescGet8(desc, 18));
            if (tunnels_.erase(DescGet8(desc, 18)) == 0) r.retval = kRcEnoent;
            return r;
        case kOpQueryPhyAbilities:
            return PhyAbilities(desc);
        case kOpApplyPhyConfig:
            // Of the requested abilities bits 0 and 1 are kept. Link works out its pause flags
            // from them and PhyAbilities reports them back.
            abilities_ = static_cast<uint8_t>(DescGet8(desc, 21) & 0x3);
            return r;
        case kOpApplyMacConfig:
            maxFrame_ = DescGet16(desc, 16);
            return r;
        case kOpGetLinkInfo:
            return Link(desc);
        case kOpPhyEventMask:
            phyEventMask_ = DescGet16(desc, 24);
            return r;
        case kOpSendMsgToPf:
            return MessageToVf(desc, in);
        case kOpSetLoopbackMode:
            loopback_ = static_cast<uint8_t>(DescGet16(desc, 16));
            return r;
        case kOpNvmRead:
            return NvmRead(agent, desc, desc->datalen, now);
        case kOpNvmErase:
            return NvmErase(agent, desc, now);
        case kOpNvmUpdate:
            return NvmUpdate(agent, desc, in, now);
        case kOpNvmConfigRead:
        case kOpNvmConfigWrite:
            return NvmConfig(desc, in, desc->datalen);
        case kOpNvmPostUpdate:
            // A firmware without this command answers as it does for an unknown opcode, so a
            // driver can tell that it is not there.
            if (!postUpdate_) r.retval = kRcEnosys;
            return r;
        case kOpAltWrite:
        case kOpAltWriteIndirect:
        case kOpAltRead:
        case kOpAltReadIndirect:
        case kOpAltWriteDone:
        case kOpAltSetMode:
        case kOpAltClear:
            return AltRam(desc, in);
        case kOpQueueLoopback: {
            // The echo is a copy of the request with its return code cleared. It goes out as an
            // event, apart from the command's own completion, which is the Reply returned below.
            AqDesc event = *desc;
            event.retval = 0;
            PostEvent(agent, event, now);
            return r;
        }
        default:
            // Real firmware answers what it does not carry out as unsupported, never success.
            r.retval = kRcEnosys;
            return r;
    }
}

// ---- Ownership -----------------------------------------------------------------------------

void FtyAdapter::ExpireOwnership(uint64_t now) {
    // Nothing ends a grant when its time comes; it is dropped when someone next looks. So
    // Resource, NvmRead and OwnsForWriting call this before they read owner_. A grant that ends
    // exactly at `now` has already run out.
    if (owner_.agent != kNoAgent && owner_.untilNs != kNever && owner_.untilNs <= now) owner_ = {};
}

// The condition for changing the NVM: the agent holds the resource, for writing, and its time has
// not run out. Holding it for reading is not enough. NvmErase and NvmUpdate ask this before they
// touch any state.
bool FtyAdapter::OwnsForWriting(int agent, uint64_t now) {
    ExpireOwnership(now);
    return owner_.agent == agent && owner_.access == kResourceWrite;
}

// Grants and releases the NVM, the one resource known here. There is a single owner at a time: a
// second agent is turned away even if both only want to read. The owner itself may ask again,
// which starts its time afresh and may change reading to writing.
FtyAdapter::Reply FtyAdapter::Resource(int agent, AqDesc* desc, uint64_t now) {
    Reply r;
    ExpireOwnership(now);
    if (DescGet16(desc, 16) != kNvmResourceId) {
        r.retval = kRcEnoent;
        return r;
    }
    if (desc->opcode == kOpReleaseResource) {
        // Expiry has run already, so an agent that releases after its grant ended is answered
        // kRcEperm, like one that never owned the NVM.
        if (owner_.agent == agent)
            owner_ = {};
        else
            r.retval = kRcEperm;
        return r;
    }
    const uint16_t access = DescGet16(desc, 18);
    if (access != kResourceRead && access != kResourceWrite) {
        r.retval = kRcEinval;
        return r;
    }
    if (owner_.agent != kNoAgent && owner_.agent != agent) {
        // The end told to a waiting agent can differ from the real one: namedUntilNs, when set, is
        // reported in place of untilNs, while ExpireOwnership goes by untilNs.
        const uint64_t named = owner_.namedUntilNs != 0 ? owner_.namedUntilNs : owner_.untilNs;
        // The time left is rounded up, so that an agent which waits that long does not come back
        // early: 1,200,000 ns left is told as 2 ms. An end already past gives 0.
        const uint64_t left = named == kNever ? uint64_t{kWriteGrantMs}
                              : named > now   ? (named - now + kMs - 1) / kMs
                                              : 0;
        DescSet32(desc, 20, static_cast<uint32_t>(left));
        r.retval = kRcEowned;
        return r;
    }
    // In milliseconds, as the driver is told it. kMs is 64 bits wide, so the product below cannot
    // overflow 32 bits.
    const uint32_t grant = access == kResourceWrite ? writeGrantMs_ : kReadGrantMs;
    owner_ = {agent, access, now + grant * kMs};
    DescSet32(desc, 20, grant);
    return r;
}

// ---- Capabilities --------------------------------------------------------------------------

FtyAdapter::Reply FtyAdapter::Capabilities(AqDesc* desc, uint16_t bufferLength) {
    // A device query answers the totals of the whole adapter, a function query this PF's share of
    // them and where the share starts.
    const bool device = desc->opcode == kOpQueryDevCaps;
    const uint32_t pfs = uint32_t{layout_->ports} * layout_->partitions;
    // Used as a divisor below, so a layout without ports or partitions counts as one PF.
    const uint32_t share = pfs == 0 ? 1 : pfs;
    // PFs are dealt out over the ports in turn: with 4 ports, PF 5 is the second partition of port
    // 1.
    const uint32_t port = layout_->ports == 0 ? 0 : pf_ % layout_->ports;
    const bool npar = layout_->partitions > 1;
    std::vector<CapabilityElement> list;
    auto add = [&list](uint16_t id, uint32_t first, uint32_t second = 0, uint32_t third = 0,
                       uint8_t version = 0) {
        CapabilityElement e{};
        e.id = id;
        e.version = version;
        e.first = first;
        e.second = second;
        e.third = third;
        list.push_back(e);
    };
    add(kCapSwitchMode, 0);
    add(kCapMngMode, 1);
    add(kCapNparActive, npar ? 1 : 0);
    add(kCapOs2bmc, 0);
    // One bit for each PF from bit 0 up: 8 PFs give 0xFF. From 32 on the mask is written out,
    // because shifting a 32-bit value by 32 is undefined.
    add(kCapFunctionsValid, pfs >= 32 ? 0xFFFFFFFFu : (1u << pfs) - 1);
    add(kCapWolProxy, 8, 1, 0x5);
    add(kCapSriov, 1);
    // With 4 PFs each function has 32 VFs, and those of PF 2 start at 64. The device answer gives
    // all 128 from 0.
    if (device)
        add(kCapVf, kTotalVfs, 0);
    else
        add(kCapVf, kTotalVfs / share, pf_ * (kTotalVfs / share));
    add(kCapVmdq, 1);
    add(kCap8021qbg, 0);
    add(kCapVsi, device ? kTotalVsis : kTotalVsis / share);
    add(kCapDcb, 1, 1, 8);
    if (device) add(kCapFcoe, 1);
    add(kCapIscsi, 0);
    add(kCapRss, device ? 512 : 128, device ? 9 : 7);
    // The same split for queues: 4 PFs get 384 each, and PF 2's start at 768. Receive and transmit
    // queues are numbered alike, so both elements use one base.
    const uint32_t queues = device ? kTotalQueues : kTotalQueues / share;
    const uint32_t base = device ? 0 : pf_ * (kTotalQueues / share);
    add(kCapRxQueues, queues, 0, base);
    add(kCapTxQueues, queues, 0, base);
    add(kCapMsix, 129);
    add(kCapVfMsix, 5);
    add(kCapFlowDirector, 8192 / (device ? 1 : share), 0);
    add(kCap1588, 1);
    add(kCapIwarp, kelvane_ ? 0 : 1);
    for (uint32_t p = 0; p < layout_->ports; ++p) {
        // A function sees the pins of its own port, the device those of all ports. Port 1, for
        // example, has LED values 24 and 25 and SDP value 1.
        if (!device && p != port) continue;
        add(kCapLed, 1, 0, 22 + 2 * p);
        add(kCapLed, 1, 0, 23 + 2 * p);
        add(kCapSdp, 1, 0, p);
    }
    add(kCapMdio, 1, 1, 0);
    add(kCapWriteCsrProt, 0xFFFF, 0);
    // The flag is set when the firmware does not compare security revisions, the same switch that
    // FirmwareImageSigned goes by.
    add(kCapFwFlags, secRevCheck_ ? 0 : 1);
    add(kCapWeave10, npar ? 3 : 0, npar ? 1 : 0, 0);
    add(kCapCem, 0);

    Reply r;
    // Worked out after the list is complete, since its length depends on the kind of query and the
    // number of ports.
    const uint32_t needed = static_cast<uint32_t>(list.size() * sizeof(CapabilityElement));
    r.dataLength = true;
    // Too small a buffer gets no part of the list, but the size needed, with which the driver can
    // ask again.
    if (bufferLength < needed) {
        r.retval = kRcEnomem;
        r.needed = static_cast<uint16_t>(needed);
        return r;
    }
    r.data.resize(needed);
    // The elements go out as they lie in memory, so the layout of CapabilityElement is the layout
    // the driver reads.
    std::memcpy(r.data.data(), list.data(), needed);
    // extraCapabilities_ raises the reported count alone; the data still holds list.size()
    // elements.
    DescSet32(desc, 20, static_cast<uint32_t>(list.size() + extraCapabilities_));
    return r;
}

// ---- Link, PHY, MAC addresses and the switch ------------------------------------------------

FtyAdapter::Reply FtyAdapter::Link(AqDesc* desc) {
    // Must be read before the answer replaces byte 16. Commands other than enable and disable
    // leave link events as they are and just query.
    const uint16_t command = DescGet16(desc, 16) & 0x3;
    if (command == kLinkLseEnable) lseEnabled_ = true;
    if (command == kLinkLseDisable) lseEnabled_ = false;
    DescSet16(desc, 16, lseEnabled_ ? kLinkLseIsEnabled : 0);
    DescSet8(desc, 18, phyType_);
    DescSet8(desc, 19, SpeedOf(phyType_));
    DescSet8(desc, 20, static_cast<uint8_t>((LinkUp() ? kLinkInfoUp : 0) | kLinkInfoModulePresent));
    // The pause flags mirror what the driver last set with kOpApplyPhyConfig; no negotiation with
    // a link partner is modelled here.
    uint8_t an = 0;
    if (abilities_ & kPhyFlowControlTx) an |= kLinkAnTxPause;
    if (abilities_ & kPhyFlowControlRx) an |= kLinkAnRxPause;
    DescSet8(desc, 21, an);
    DescSet8(desc, 22, 0);
    DescSet8(desc, 23, loopback_);
    DescSet16(desc, 24, maxFrame_);
    DescSet8(desc, 26, 0x04);
    // The whole answer lies in the descriptor, so the Reply stays empty.
    return {};
}

FtyAdapter::Reply FtyAdapter::PhyAbilities(AqDesc* desc) {
    Reply r;
    // Makes the next phyAbilityFailures_ queries fail and the following ones succeed: with 2, the
    // third query is answered. It lets a driver's retries be tried out.
    if (phyAbilityFailures_ > 0) {
        --phyAbilityFailures_;
        r.retval = kRcEfail;
        return r;
    }
    (void)desc;
    r.data.assign(kPhyAbilitiesSize, 0);
    // Types 0 to 30 have a bit in the 32-bit field, later ones in the extension byte counted from
    // 31: type 25 sets bit 25 of the field, type 33 sets bit 2 of the byte.
    if (phyType_ < 31)
        Put32(&r.data, kPhyAbilityTypes, 1u << phyType_);
    else
        r.data[kPhyAbilityTypeExt] = static_cast<uint8_t>(1u << (phyType_ - 31));
    r.data[kPhyAbilitySpeed] = SpeedOf(phyType_) == kLinkSpeed40gb ? 0x10 : 0x08;
    // Bits 3 and 4 are reported whatever the driver configured; bits 0 and 1 are its own setting.
    r.data[kPhyAbilityAbilities] = static_cast<uint8_t>(abilities_ | 0x18);
    r.data[kPhyAbilityModuleType] = phyType_ == 25 ? 0x0C : 0x03;
    r.data[kPhyAbilityModuleType + 1] = 0x10;
    r.data[kPhyAbilityModuleType + 2] = 0x01;
    r.dataLength = true;
    return r;
}

FtyAdapter::Reply FtyAdapter::MacAddresses(AqDesc* desc) {
    Reply r;
    const uint32_t port = layout_->ports == 0 ? 0 : pf_ % layout_->ports;
    DescSet16(desc, 16, kMacQueryLanValid | kMacQueryPortValid);
    r.data.assign(kMacQueryBuffer, 0);
    // The three addresses come from one base at offsets that keep them apart while pf_ is below
    // 16: PF 5 on a 4-port adapter uses 5, 0x15 and 0x31. Partitions of one port share the port
    // address.
    const std::array<uint8_t, 6> lan = MacPlus(mac_, pf_);
    const std::array<uint8_t, 6> san = MacPlus(mac_, 0x10 + pf_);
    const std::array<uint8_t, 6> portMac = MacPlus(mac_, 0x30 + port);
    std::copy(lan.begin(), lan.end(), r.data.begin() + kMacQueryLanOffset);
    std::copy(san.begin(), san.end(), r.data.begin() + 6);
    std::copy(portMac.begin(), portMac.end(), r.data.begin() + kMacQueryPortOffset);
    std::copy(lan.begin(), lan.end(), r.data.begin() + 18);
    return r;
}

// Describes the fixed chain of this PF: the MAC, the PF and the PF's own VSI, for PF 0 the ids 2,
// 16 and 512. The three elements fit one answer, so the query never has to be continued.
FtyAdapter::Reply FtyAdapter::SwitchConfig(AqDesc* desc) {
    Reply r;
    const uint16_t pfSeid = static_cast<uint16_t>(kPfSeidBase + pf_);
    const uint16_t vsiSeid = static_cast<uint16_t>(kVsiSeidBase + pf_);
    struct Element {
        uint8_t type;
        uint16_t seid, uplink, downlink;
    };
    const Element elements[] = {{kSwitchElementMac, kMacSeid, 0, pfSeid},
                                {kSwitchElementPf, pfSeid, vsiSeid, kMacSeid},
                                {kSwitchElementVsi, vsiSeid, pfSeid, 0}};
    // The number of elements stands in this size, in both counts below and in the loop; a further
    // element means changing all of them.
    r.data.assign(kSwitchHeaderSize + 3 * kSwitchElementSize, 0);
    Put16(&r.data, 0, 3);
    Put16(&r.data, 2, 3);
    for (size_t i = 0; i < 3; ++i) {
        const size_t at = kSwitchHeaderSize + i * kSwitchElementSize;
        r.data[at] = elements[i].type;
        r.data[at + 1] = 1;
        Put16(&r.data, at + 2, elements[i].seid);
        Put16(&r.data, at + 4, elements[i].uplink);
        Put16(&r.data, at + 6, elements[i].downlink);
    }
    DescSet16(desc, 16, 0);  // no further elements
    r.dataLength = true;
    return r;
}

// A store of 32-bit values under dword addresses, reached directly, two address and value pairs in
// the descriptor, or indirectly, a run of dwords in the buffer. Writes are remembered in
// altPending_ until the driver says it is done.
FtyAdapter::Reply FtyAdapter::AltRam(AqDesc* desc, const std::vector<uint8_t>& in) {
    Reply r;
    switch (desc->opcode) {
        case kOpAltWrite:
            altRam_[DescGet32(desc, 16)] = DescGet32(desc, 20);
            altRam_[DescGet32(desc, 24)] = DescGet32(desc, 28);
            altPending_ = true;
            break;
        case kOpAltWriteIndirect:
            // Stops at the shorter of the announced count and the data sent: a count of 4 with 10
            // bytes writes 2 dwords.
            for (uint32_t i = 0; i < DescGet32(desc, 20) && 4 * i + 4 <= in.size(); ++i) {
                // Widened to 32 bits before the shift; a 16-bit value would be promoted to a
                // signed int, which 0x8000 and above would overflow.
                const uint32_t high = Get16(in, 4 * i + 2);
                altRam_[DescGet32(desc, 16) + i] = Get16(in, 4 * i) | high << 16;
            }
            altPending_ = true;
            break;
        case kOpAltRead:
            DescSet32(desc, 20, altRam_[DescGet32(desc, 16)]);
            DescSet32(desc, 28, altRam_[DescGet32(desc, 24)]);
            break;
        case kOpAltReadIndirect: {
            const uint32_t dwords = DescGet32(desc, 20);
            r.data.assign(size_t{dwords} * 4, 0);
            for (uint32_t i = 0; i < dwords; ++i)
                Put32(&r.data, 4 * i, altRam_[DescGet32(desc, 16) + i]);
            break;
        }
        case kOpAltWriteDone:
            // Asks for a reset if anything was written since the last time the driver was done,
            // and then starts over; a second kOpAltWriteDone with no write between them answers 0.
            DescSet16(desc, 16, altPending_ ? kAltResetNeeded : 0);
            altPending_ = false;
            break;
        case kOpAltClear:
            altRam_.clear();
            break;
        // kOpAltSetMode ends up here: it is accepted and changes nothing.
        default:
            break;
    }
    return r;
}

// ---- NVM -----------------------------------------------------------------------------------

bool FtyAdapter::ResolveArea(uint8_t pointer, uint64_t* start, uint64_t* size, uint8_t* fpa) const {
    // `pointer` is the Shadow RAM word that holds the area's flash pointer. Word 0 holds none,
    // since pointer 0 means the Shadow RAM itself, which callers handle first. On success *start
    // lies inside the flash and *size is cut to end with it; on false the outputs must not be
    // used.
    if (pointer == 0 || pointer >= sr_.size()) return false;
    if (!PointerOffset(sr_[pointer], start) || *start >= flash_->size()) return false;
    *fpa = pointer;
    // For a free provisioning area (FPA) the next word gives its size in sectors. A module has no
    // such word: it reaches to the end of the FPA around it, or of the flash if none holds it. In
    // an FPA of 50 sectors from sector 100, a module at sector 110 gets 40 sectors, and *fpa names
    // the FPA's word instead of the module's.
    if (IsFpaWord(pointer)) {
        *size = uint64_t{sr_[pointer + 1]} * kSectorBytes;
    } else {
        *size = flash_->size() - *start;
        for (uint16_t word : kFpaWords) {
            uint64_t areaStart = 0;
            // An FPA without a usable pointer cannot hold the module and is passed over.
            if (!PointerOffset(sr_[word], &areaStart)) continue;
            const uint64_t areaSize = uint64_t{sr_[word + 1]} * kSectorBytes;
            if (*start >= areaStart && *start < areaStart + areaSize) {
                *size = areaStart + areaSize - *start;
                *fpa = static_cast<uint8_t>(word);
                break;
            }
        }
    }
    *size = std::min<uint64_t>(*size, flash_->size() - *start);
    return true;
}

// Answers at once, without the job and event that erase and update use, and needs no ownership.
// Data comes from sr_ for pointer 0, so a driver sees Shadow RAM words it has written before they
// reach the flash; module reads come from the flash.
FtyAdapter::Reply FtyAdapter::NvmRead(int agent, AqDesc* desc, uint16_t bufferLength,
                                      uint64_t now) {
    Reply r;
    const uint8_t pointer = DescGet8(desc, 17);
    const uint16_t length = DescGet16(desc, 18);
    const uint32_t offset = DescGet32(desc, 20);
    ExpireOwnership(now);
    if ((desc->flags & kFlagBuf) == 0 || bufferLength < length) {
        r.retval = kRcEinval;
        return r;
    }
    // Reads wait for nobody but are refused while another agent writes the NVM.
    if (owner_.agent != kNoAgent && owner_.agent != agent && owner_.access == kResourceWrite) {
        r.retval = kRcEbusy;
        return r;
    }
    // Pointer 0 reads the firmware's Shadow RAM where it reaches, the flash itself beyond it
    // (the second bank of module 0, and the flash of the byte reads).
    if (pointer == 0 && uint64_t{offset} + length > sr_.size() * 2) {
        // The sum is made in 64 bits so that an offset near the top of 32 bits cannot wrap round
        // the check. A read that starts in the Shadow RAM and runs past its end comes wholly from
        // the flash: with 0x8000 words, 4 bytes at 0xFFFE take this branch.
        if (uint64_t{offset} + length > flash_->size()) {
            r.retval = kRcErange;
            return r;
        }
        r.data = ReadFlash(offset, length, now);
        // A short read is an error without data, never a part of what was asked.
        if (r.data.size() != length) {
            r.data.clear();
            r.retval = kRcEio;
        }
        return r;
    }
    if (pointer == 0) {
        r.data.resize(length);
        for (uint32_t i = 0; i < length; ++i) {
            // Words are sent low byte first and a read may start on an odd byte: of the word
            // 0x1234 the even offset gives 0x34, the odd one 0x12.
            const uint16_t word = sr_[(offset + i) / 2];
            r.data[i] = static_cast<uint8_t>((offset + i) % 2 == 0 ? word : word >> 8);
        }
        return r;
    }
    uint64_t start = 0, size = 0;
    uint8_t fpa = 0;
    if (!ResolveArea(pointer, &start, &size, &fpa)) {
        r.retval = kRcEnoent;
        return r;
    }
    // The offset counts from the start of the area, and a read may not run on into what lies
    // behind it.
    if (uint64_t{offset} + length > size) {
        r.retval = kRcErange;
        return r;
    }
    r.data = ReadFlash(start + offset, length, now);
    if (r.data.size() != length) {
        r.data.clear();
        r.retval = kRcEio;
    }
    return r;
}

namespace {

// The part's erase operation of `size` bytes, or null.
const SpiEraseOp* EraseOf(const SpiFlashPart& part, uint32_t size) {
    // An opcode of 0 marks an unused row of the part's table. The result points into `part`, so it
    // lives no longer than that does.
    for (const SpiEraseOp& op : part.erases)
        if (op.opcode != 0 && op.size == size) return &op;
    return nullptr;
}

}  // namespace

// Checks the request, then either queues erase steps or, for an FPA, only marks its sectors. In
// both cases the event is handed to StartJob, so the driver waits in the same way. The Shadow RAM
// cannot be erased from here.
FtyAdapter::Reply FtyAdapter::NvmErase(int agent, AqDesc* desc, uint64_t now) {
    Reply r;
    const uint8_t pointer = DescGet8(desc, 17);
    const uint16_t length = DescGet16(desc, 18);
    const uint32_t offset = DescGet32(desc, 20);
    if (!OwnsForWriting(agent, now) || pointer == 0) {
        r.retval = kRcEperm;
        return r;
    }
    uint64_t start = 0, size = 0;
    uint8_t fpa = 0;
    if (!ResolveArea(pointer, &start, &size, &fpa)) {
        r.retval = kRcEnoent;
        return r;
    }
    uint64_t from = offset, to = uint64_t{offset} + length;
    // The special length stands for the whole area, and only from its beginning; at another offset
    // it is taken as an ordinary length.
    if (length == kNvmEraseWhole && offset == 0) to = size;
    // The second half also refuses a length of 0, which would leave nothing to erase.
    if (to > size || from >= to) {
        r.retval = kRcErange;
        return r;
    }
    const SpiEraseOp* sector = EraseOf(flash_->part(), kSectorBytes);
    const SpiEraseOp* block = EraseOf(flash_->part(), 0x10000);
    if (sector == nullptr && block == nullptr) {
        r.retval = kRcEio;
        return r;
    }
    // The smallest piece the part can erase: a sector if it has that operation, else a 64 KiB
    // block.
    const uint32_t unit = sector ? kSectorBytes : 0x10000;
    // Widens the range to whole units inside the area, so bytes next to the requested ones are
    // erased too. With 64 KiB units, 0x1000 bytes at offset 0x12000 become 0x10000 up to 0x20000.
    from = start + from / unit * unit;
    to = start + (to + unit - 1) / unit * unit;
    // The steps are appended below, so those of an earlier job have to go first.
    job_.steps.clear();
    AqDesc event{};
    event.opcode = kOpNvmErase;
    // The first eight parameter bytes hold the pointer, length and offset, by which the driver
    // matches the event to its command.
    std::memcpy(event.params, desc->params, 8);
    // An FPA holds several modules that are written one after another, each after an erase of
    // the FPA: its sectors are erased as the writes reach them, so a module written before
    // stays.
    if (IsFpaWord(pointer) && sector != nullptr) {
        // Marked by sector number in the flash. NvmUpdate clears a mark when it queues that
        // sector's erase, so the job started here has no steps of its own.
        for (uint64_t at = from; at < to; at += kSectorBytes) eraseArmed_[at / kSectorBytes] = true;
        StartJob(agent, event, now);
        return r;
    }
    for (uint64_t at = from; at < to;) {
        // Prefers a block where the address is aligned and a full block remains. With 0x1000-byte
        // sectors, 0xF000 up to 0x21000 becomes a sector, a block at 0x10000 and a sector at
        // 0x20000.
        const bool big = block != nullptr && at % 0x10000 == 0 && to - at >= 0x10000;
        const SpiEraseOp* op = big ? block : sector;
        // A step is an erase (true) with its opcode and address, or a program (false) with an
        // address and the bytes to write.
        job_.steps.push_back({true, op->opcode, static_cast<uint32_t>(at), {}});
        at += op->size;
    }
    StartJob(agent, event, now);
    return r;
}

// Pointer 0 changes the Shadow RAM in memory and brings it to the flash with the last command; any
// other pointer queues page programs into its area. The agent must hold the NVM for writing, and
// completion is told by an event.
FtyAdapter::Reply FtyAdapter::NvmUpdate(int agent, AqDesc* desc, const std::vector<uint8_t>& in,
                                        uint64_t now) {
    Reply r;
    const uint8_t flags = DescGet8(desc, 16);
    const uint8_t pointer = DescGet8(desc, 17);
    const uint16_t length = DescGet16(desc, 18);
    const uint32_t offset = DescGet32(desc, 20);
    if (!OwnsForWriting(agent, now)) {
        r.retval = kRcEperm;
        return r;
    }
    if ((desc->flags & kFlagRd) == 0 || in.size() < length) {
        r.retval = kRcEinval;
        return r;
    }
    AqDesc event{};
    event.opcode = kOpNvmUpdate;
    std::memcpy(event.params, desc->params, 8);
    job_.steps.clear();
    if (pointer == 0) {
        // The Shadow RAM is kept as 16-bit words, so half a word cannot be written.
        if (offset % 2 != 0 || length % 2 != 0) {
            r.retval = kRcEinval;
            return r;
        }
        if (uint64_t{offset} + length > sr_.size() * 2) {
            r.retval = kRcErange;
            return r;
        }
        // Takes effect at once: later reads through pointer 0 see it, whether or not a dump
        // follows.
        for (uint32_t i = 0; i < length; i += 2) sr_[(offset + i) / 2] = Get16(in, i);
        // Nothing goes to the flash before the driver marks its last command, so the event can be
        // posted straight away. A run of small updates costs a single dump.
        if ((flags & kNvmLastCmd) == 0) {
            PostEvent(agent, event, now);
            return r;
        }
        // A Shadow RAM whose checksum does not hold is not dumped: the valid bank stays.
        if (ShadowRamChecksum(sr_) != sr_[kSrChecksum]) {
            // The words written above stay in sr_, so a further update that puts the checksum
            // right can still lead to a dump.
            r.retval = kRcEinval;
            return r;
        }
        // The Shadow RAM goes to the other bank: its data with the control word still erased,
        // then the control word, then the old bank's control word loses its valid bits.
        const uint64_t bankBytes = sr_.size() * 2;
        // The two banks lie one after the other from the start of the flash and take turns; with
        // bank 1 active the dump goes to offset 0.
        const int newBank = 1 - activeBank_;
        const uint64_t newBase = static_cast<uint64_t>(newBank) * bankBytes;
        const uint64_t oldBase = static_cast<uint64_t>(activeBank_) * bankBytes;
        const SpiEraseOp* block = EraseOf(flash_->part(), 0x10000);
        const SpiEraseOp* sector = EraseOf(flash_->part(), kSectorBytes);
        for (uint64_t at = newBase; at < newBase + bankBytes;) {
            const bool big = block && at % 0x10000 == 0 && newBase + bankBytes - at >= 0x10000;
            const SpiEraseOp* op = big ? block : sector;
            // Refused before the job is started, so the flash still holds both banks as they were.
            if (op == nullptr) {
                r.retval = kRcEio;
                return r;
            }
            job_.steps.push_back({true, op->opcode, static_cast<uint32_t>(at), {}});
            at += op->size;
        }
        std::vector<uint8_t> bank(bankBytes);
        for (size_t i = 0; i < sr_.size(); ++i) {
            bank[2 * i] = static_cast<uint8_t>(sr_[i]);
            bank[2 * i + 1] = static_cast<uint8_t>(sr_[i] >> 8);
        }
        // Whole pages are copied, so the bank's size has to be a multiple of kPageBytes.
        for (uint64_t at = 0; at < bankBytes; at += kPageBytes) {
            std::vector<uint8_t> page(bank.begin() + at, bank.begin() + at + kPageBytes);
            // Programming can only turn ones into zeros, so 0xFF leaves these two bytes erased.
            // Until the step after this loop writes them, the new bank does not carry a control
            // word, and a dump cut short cannot pass for a finished one.
            if (at == 0) page[0] = page[1] = 0xFF;
            job_.steps.push_back({false, 0, static_cast<uint32_t>(newBase + at), page});
        }
        job_.steps.push_back({false, 0, static_cast<uint32_t>(newBase), {bank[0], bank[1]}});
        // Clearing bits needs no erase, so one byte is programmed over the old one: 0x52 becomes
        // 0x12. This must stay the last step, or there would be a moment without a valid bank.
        const uint8_t oldControl = flash_->data()[oldBase];
        job_.steps.push_back(
            {false, 0, static_cast<uint32_t>(oldBase), {static_cast<uint8_t>(oldControl & 0x3F)}});
        StartJob(agent, event, now);
        // activeBank_ is not changed here, since the steps are still to run; the job carries the
        // number of the new bank.
        job_.commitBank = true;
        job_.newBank = newBank;
        return r;
    }
    uint64_t start = 0, size = 0;
    uint8_t fpa = 0;
    if (!ResolveArea(pointer, &start, &size, &fpa)) {
        r.retval = kRcEnoent;
        return r;
    }
    // Checked against the whole area before any step is queued, so a refused update writes
    // nothing.
    if (uint64_t{offset} + length > size) {
        r.retval = kRcErange;
        return r;
    }
    const SpiEraseOp* sectorErase = EraseOf(flash_->part(), kSectorBytes);
    for (uint32_t done = 0; done < length;) {
        const uint64_t at = start + offset + done;
        // The first write into a sector marked by NvmErase erases it just ahead of the program
        // step. The mark is then cleared, otherwise the next page would wipe what this one wrote.
        // Sectors no write reaches keep their contents.
        if (sectorErase != nullptr && eraseArmed_[at / kSectorBytes]) {
            eraseArmed_[at / kSectorBytes] = false;
            job_.steps.push_back({true,
                                  sectorErase->opcode,
                                  static_cast<uint32_t>(at / kSectorBytes * kSectorBytes),
                                  {}});
        }
        // A flash page program wraps round at the page's end, so a write is cut there: 0x130 bytes
        // at 0x10F0 become pieces of 0x10, 0x100 and 0x20 bytes.
        const uint32_t room = kPageBytes - static_cast<uint32_t>(at % kPageBytes);
        const uint32_t n = std::min<uint32_t>(room, length - done);
        job_.steps.push_back({false, 0, static_cast<uint32_t>(at),
                              std::vector<uint8_t>(in.begin() + done, in.begin() + done + n)});
        done += n;
    }
    // For a module inside an FPA the event names the FPA's word, not the pointer the driver sent.
    DescSet8(&event, 17, fpa);
    StartJob(agent, event, now);
    // An image longer than one command's buffer arrives in several updates, so the firmware counts
    // as replaced with the one that carries the last-command flag.
    job_.activateFirmware = pointer == kEmpImagePointer && (flags & kNvmLastCmd) != 0;
    return r;
}

// Tells whether the firmware would accept the image its pointer names, as the flash holds it now.
// The bounds are checked first because the later tests read through a raw pointer: a size below
// the header or past the end of the flash ends the check before the signature is worked out over
// it.
bool FtyAdapter::FirmwareImageSigned() {
    uint64_t at = 0;
    if (!PointerOffset(sr_[kEmpImagePointer], &at) || at + kHeaderBytes > flash_->size())
        return false;
    const uint8_t* header = flash_->data() + at;
    const uint32_t size = Le32At(header + kModuleSizeOffset);
    if (size < kHeaderBytes || at + size > flash_->size()) return false;
    const uint16_t deviceId =
        static_cast<uint16_t>(header[kDeviceIdOffset] | header[kDeviceIdOffset + 1] << 8);
    if (deviceId != deviceId_) return false;
    // Without a running key there is nothing to compare with, and the key is not a ground for
    // refusal.
    if (!runningKey_.empty() &&
        !std::equal(runningKey_.begin(), runningKey_.end(), header + kKeyOffset))
        return false;
    if (Le32At(header + kSignatureOffset) != ModuleSignature(header, size, true)) return false;
    // The same revision may be loaded again, a lower one may not: with 5 running, 5 and 6 pass and
    // 4 fails. With the check off the revision does not matter.
    return !secRevCheck_ || Le32At(header + kSecurityRevisionOffset) >= runningSecurityRevision_;
}

// Reads or writes configuration fields as elements with the id at byte 0 and the value at byte 4.
// A write may create fields; a read of an unknown one fails.
FtyAdapter::Reply FtyAdapter::NvmConfig(AqDesc* desc, const std::vector<uint8_t>& in,
                                        uint16_t bufferLength) {
    Reply r;
    constexpr size_t kElement = kNvmConfigElementSize;
    if (desc->opcode == kOpNvmConfigWrite) {
        const uint16_t count = DescGet16(desc, 18);
        // Bounded by the data as well as by the count the driver gives, so a count too high writes
        // just the complete elements sent.
        for (size_t i = 0; i < count && (i + 1) * kElement <= in.size(); ++i)
            nvmConfig_[Get16(in, i * kElement)] = Get16(in, i * kElement + 4);
        return r;
    }
    const uint16_t flags = DescGet16(desc, 16);
    std::vector<uint16_t> ids;
    // The ids come from one of three places, tried in this order: all known fields if the flag is
    // set, the one id at byte 20, or, when that is 0, the list in the request's buffer.
    if ((flags & kNvmConfigAllFields) != 0) {
        for (const auto& [id, value] : nvmConfig_) ids.push_back(id);
    } else if (DescGet16(desc, 20) != 0) {
        ids.push_back(DescGet16(desc, 20));
    } else {
        for (size_t i = 0; (i + 1) * kElement <= in.size(); ++i)
            ids.push_back(Get16(in, i * kElement));
    }
    // As with the capabilities, a buffer too small is answered with the size needed and no data.
    if (ids.size() * kElement > bufferLength) {
        r.retval = kRcEnomem;
        r.dataLength = true;
        r.needed = static_cast<uint16_t>(ids.size() * kElement);
        return r;
    }
    r.data.assign(ids.size() * kElement, 0);
    for (size_t i = 0; i < ids.size(); ++i) {
        // Looked up with find, so that asking for an unknown id does not create it. One unknown id
        // fails the whole read, and the elements gathered so far are dropped.
        auto it = nvmConfig_.find(ids[i]);
        if (it == nvmConfig_.end()) {
            r.data.clear();
            r.retval = kRcEnoent;
            return r;
        }
        Put16(&r.data, i * kElement, ids[i]);
        Put16(&r.data, i * kElement + 4, it->second);
    }
    r.dataLength = true;
    DescSet16(desc, 18, static_cast<uint16_t>(ids.size()));
    return r;
}

}  // namespace sim::dev
