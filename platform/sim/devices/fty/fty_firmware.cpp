// The firmware commands of the 40 GbE model: what each opcode does and answers.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/sim/clock.h"
#include "platform/sim/devices/fty/fty_model.h"

namespace sim::dev {

using namespace fty;

namespace {

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kPageBytes = 256;
constexpr uint32_t kTotalQueues = 1536;
constexpr uint32_t kTotalVfs = 128;
constexpr uint32_t kTotalVsis = 384;
constexpr uint16_t kMacSeid = 2;
constexpr uint16_t kPfSeidBase = 16;
constexpr uint16_t kVsiSeidBase = 512;

void Put16(std::vector<uint8_t>* v, size_t at, uint16_t x) {
    (*v)[at] = static_cast<uint8_t>(x);
    (*v)[at + 1] = static_cast<uint8_t>(x >> 8);
}

void Put32(std::vector<uint8_t>* v, size_t at, uint32_t x) {
    Put16(v, at, static_cast<uint16_t>(x));
    Put16(v, at + 2, static_cast<uint16_t>(x >> 16));
}

uint16_t Get16(const std::vector<uint8_t>& v, size_t at) {
    return static_cast<uint16_t>(v[at] | v[at + 1] << 8);
}

// Opcodes the firmware accepts and that change nothing the model keeps.
bool Accepted(uint16_t op) {
    switch (op) {
        case FTY_AQC_SEND_ID_STRING: case FTY_AQC_SHUTDOWN_NOTICE: case FTY_AQC_0104:
        case FTY_AQC_0105: case FTY_AQC_MAC_ADDRESS_WRITE: case FTY_AQC_0110: case FTY_AQC_0120:
        case FTY_AQC_0121: case FTY_AQC_0201: case FTY_AQC_0202: case FTY_AQC_0203:
        case FTY_AQC_0204: case FTY_AQC_0205: case FTY_AQC_0220: case FTY_AQC_SWITCH_ELEMENT_DELETE:
        case FTY_AQC_ADD_MAC_VLAN_FILTERS: case FTY_AQC_REMOVE_MAC_VLAN_FILTERS:
        case FTY_AQC_0252: case FTY_AQC_0253: case FTY_AQC_SET_PROMISC: case FTY_AQC_0255:
        case FTY_AQC_0256: case FTY_AQC_0257: case FTY_AQC_0258: case FTY_AQC_0259:
        case FTY_AQC_CONTROL_FILTER_ADD: case FTY_AQC_CONTROL_FILTER_REMOVE:
        case FTY_AQC_CLOUD_FILTERS_ADD: case FTY_AQC_CLOUD_FILTERS_REMOVE: case FTY_AQC_0260:
        case FTY_AQC_0261: case FTY_AQC_0301: case FTY_AQC_0302: case FTY_AQC_0400:
        case FTY_AQC_0406: case FTY_AQC_0407: case FTY_AQC_0408: case FTY_AQC_040A:
        case FTY_AQC_0410: case FTY_AQC_0413: case FTY_AQC_0416: case FTY_AQC_0417:
        case FTY_AQC_0418: case FTY_AQC_0419: case FTY_AQC_041A: case FTY_AQC_041C:
        case FTY_AQC_041D: case FTY_AQC_0605: case FTY_AQC_PHY_EVENT_MASK: case FTY_AQC_0614:
        case FTY_AQC_0616: case FTY_AQC_SET_PHY_DEBUG: case FTY_AQC_SEND_MSG_TO_PF:
        case FTY_AQC_0A00: case FTY_AQC_0A01: case FTY_AQC_0A02: case FTY_AQC_0A03:
        case FTY_AQC_0A04: case FTY_AQC_LLDP_AGENT_STOP: case FTY_AQC_0A06: case FTY_AQC_0A07:
        case FTY_AQC_0A08: case FTY_AQC_0A09: case FTY_AQC_UDP_TUNNEL_REMOVE:
        case FTY_AQC_SET_RSS_KEY: case FTY_AQC_SET_RSS_LUT: case FTY_AQC_RSS_KEY_0B04:
        case FTY_AQC_RSS_LUT_0B05: case FTY_AQC_FF07: case FTY_AQC_FF08:
            return true;
        default:
            return false;
    }
}

// The link-information speed of a PHY type.
uint8_t SpeedOf(uint8_t phyType) {
    switch (phyType) {
        case 4: case 8: case 9: case 10: case 24: case 25: case 26:
            return FTY_LINK_SPEED_40GB;
        case 1: case 17:
            return FTY_LINK_SPEED_1GB;
        case 30:
            return FTY_LINK_SPEED_20GB;
        case 31: case 32: case 33: case 34:
            return FTY_LINK_SPEED_25GB;
        default:
            return FTY_LINK_SPEED_10GB;
    }
}

}  // namespace

uint8_t fty::LinkSpeedOfPhyType(uint8_t phyType) {
    return SpeedOf(phyType);
}

FtyAdapter::Reply FtyAdapter::Execute(int agent, fty_aq_desc* desc,
                                      const std::vector<uint8_t>& in, uint64_t now) {
    Reply r;
    switch (desc->opcode) {
        case FTY_AQC_QUERY_VERSIONS:
            fty_aq_set32(desc, 20, fwBuild_);
            fty_aq_set16(desc, 24, fwMajor_);
            fty_aq_set16(desc, 26, fwMinor_);
            fty_aq_set16(desc, 28, apiMajor_);
            fty_aq_set16(desc, 30, apiMinor_);
            return r;
        case FTY_AQC_PF_CONTEXT:
            pfContext_ = fty_aq_get8(desc, 16);
            return r;
        case FTY_AQC_REQUEST_RESOURCE:
        case FTY_AQC_RELEASE_RESOURCE:
            return Resource(agent, desc, now);
        case FTY_AQC_QUERY_FUNC_CAPS:
        case FTY_AQC_QUERY_DEV_CAPS:
            return Capabilities(desc, desc->datalen);
        case FTY_AQC_MAC_ADDRESS_QUERY:
            return MacAddresses(desc);
        case FTY_AQC_QUERY_SWITCH_CONFIG:
            return SwitchConfig(desc);
        case FTY_AQC_RX_CONTROL_READ:
        case FTY_AQC_DEBUG_REGISTER_READ:
            fty_aq_set32(desc, 24, 0);
            fty_aq_set32(desc, 28, RegRead(fty_aq_get32(desc, 20)));
            return r;
        case FTY_AQC_RX_CONTROL_WRITE:
        case FTY_AQC_DEBUG_REGISTER_WRITE:
            RegWrite(fty_aq_get32(desc, 20), fty_aq_get32(desc, 28));
            return r;
        case FTY_AQC_ADD_VSI: {
            const uint16_t seid = nextSeid_++;
            vsis_[seid] = in;
            fty_aq_set16(desc, 16, seid);
            fty_aq_set16(desc, 18, static_cast<uint16_t>(seid - kVsiSeidBase));
            fty_aq_set16(desc, 20, static_cast<uint16_t>(vsis_.size()));
            fty_aq_set16(desc, 22, static_cast<uint16_t>(kTotalVsis - vsis_.size()));
            return r;
        }
        case FTY_AQC_CHANGE_VSI:
        case FTY_AQC_QUERY_VSI: {
            const uint16_t seid = fty_aq_get16(desc, 16);
            if (seid != kVsiSeidBase + pf_ && vsis_.count(seid) == 0) {
                r.retval = FTY_AQ_RC_ENOENT;
                return r;
            }
            if (desc->opcode == FTY_AQC_CHANGE_VSI) {
                vsis_[seid] = in;
            } else {
                r.data = vsis_.count(seid) ? vsis_[seid] : std::vector<uint8_t>(in.size(), 0);
                r.dataLength = true;
                fty_aq_set16(desc, 18, static_cast<uint16_t>(seid - kVsiSeidBase));
            }
            fty_aq_set16(desc, 20, static_cast<uint16_t>(vsis_.size() + 1));
            fty_aq_set16(desc, 22, static_cast<uint16_t>(kTotalVsis - vsis_.size() - 1));
            return r;
        }
        case FTY_AQC_CREATE_VEB:
            fty_aq_set16(desc, 24, nextSeid_++);
            return r;
        case FTY_AQC_QUERY_VEB:
            fty_aq_set16(desc, 18, static_cast<uint16_t>(kPfSeidBase + pf_));
            return r;
        case FTY_AQC_UDP_TUNNEL_ADD:
            fty_aq_set8(desc, 18, nextTunnel_++);
            return r;
        case FTY_AQC_QUERY_PHY_ABILITIES:
            return PhyAbilities(desc);
        case FTY_AQC_APPLY_PHY_CONFIG:
            abilities_ = static_cast<uint8_t>(fty_aq_get8(desc, 21) & 0x3);
            return r;
        case FTY_AQC_APPLY_MAC_CONFIG:
            maxFrame_ = fty_aq_get16(desc, 16);
            return r;
        case FTY_AQC_GET_LINK_INFO:
            return Link(desc);
        case FTY_AQC_SEND_MSG_TO_PF:
            return MessageToVf(desc, in);
        case FTY_AQC_SET_LOOPBACK_MODE:
            loopback_ = static_cast<uint8_t>(fty_aq_get16(desc, 16));
            return r;
        case FTY_AQC_NVM_READ:
            return NvmRead(agent, desc, desc->datalen, now);
        case FTY_AQC_NVM_ERASE:
            return NvmErase(agent, desc, now);
        case FTY_AQC_NVM_UPDATE:
            return NvmUpdate(agent, desc, in, now);
        case FTY_AQC_NVM_CONFIG_READ:
        case FTY_AQC_NVM_CONFIG_WRITE:
            return NvmConfig(desc, in, desc->datalen);
        case FTY_AQC_NVM_POST_UPDATE:
            if (!postUpdate_) r.retval = FTY_AQ_RC_ENOSYS;
            return r;
        case FTY_AQC_ALT_WRITE: case FTY_AQC_ALT_WRITE_INDIRECT: case FTY_AQC_ALT_READ:
        case FTY_AQC_ALT_READ_INDIRECT: case FTY_AQC_ALT_WRITE_DONE: case FTY_AQC_ALT_SET_MODE:
        case FTY_AQC_ALT_CLEAR:
            return AltRam(desc, in);
        default:
            if (!Accepted(desc->opcode)) r.retval = FTY_AQ_RC_ENOSYS;
            return r;
    }
}

// ---- Ownership -----------------------------------------------------------------------------

void FtyAdapter::ExpireOwnership(uint64_t now) {
    if (owner_.agent != kNoAgent && owner_.untilNs != kNever && owner_.untilNs <= now) owner_ = {};
}

bool FtyAdapter::OwnsForWriting(int agent, uint64_t now) {
    ExpireOwnership(now);
    return owner_.agent == agent && owner_.access == FTY_RESOURCE_WRITE;
}

FtyAdapter::Reply FtyAdapter::Resource(int agent, fty_aq_desc* desc, uint64_t now) {
    Reply r;
    ExpireOwnership(now);
    if (fty_aq_get16(desc, 16) != FTY_NVM_RESOURCE_ID) {
        r.retval = FTY_AQ_RC_ENOENT;
        return r;
    }
    if (desc->opcode == FTY_AQC_RELEASE_RESOURCE) {
        if (owner_.agent == agent)
            owner_ = {};
        else
            r.retval = FTY_AQ_RC_EPERM;
        return r;
    }
    const uint16_t access = fty_aq_get16(desc, 18);
    if (access != FTY_RESOURCE_READ && access != FTY_RESOURCE_WRITE) {
        r.retval = FTY_AQ_RC_EINVAL;
        return r;
    }
    if (owner_.agent != kNoAgent && owner_.agent != agent) {
        const uint64_t left = owner_.untilNs == kNever ? uint64_t{kWriteGrantMs}
                                                       : (owner_.untilNs - now + kMs - 1) / kMs;
        fty_aq_set32(desc, 20, static_cast<uint32_t>(left));
        r.retval = FTY_AQ_RC_EOWNED;
        return r;
    }
    const uint32_t grant = access == FTY_RESOURCE_WRITE ? writeGrantMs_ : kReadGrantMs;
    owner_ = {agent, access, now + grant * kMs};
    fty_aq_set32(desc, 20, grant);
    return r;
}

// ---- Capabilities --------------------------------------------------------------------------

FtyAdapter::Reply FtyAdapter::Capabilities(fty_aq_desc* desc, uint16_t bufferLength) {
    const bool device = desc->opcode == FTY_AQC_QUERY_DEV_CAPS;
    const uint32_t pfs = uint32_t{layout_->ports} * layout_->partitions;
    const uint32_t share = pfs == 0 ? 1 : pfs;
    const uint32_t port = layout_->ports == 0 ? 0 : pf_ % layout_->ports;
    const bool npar = layout_->partitions > 1;
    std::vector<fty_capability_element> list;
    auto add = [&list](uint16_t id, uint32_t first, uint32_t second = 0, uint32_t third = 0,
                       uint8_t version = 0) {
        fty_capability_element e{};
        e.id = id;
        e.version = version;
        e.first = first;
        e.second = second;
        e.third = third;
        list.push_back(e);
    };
    add(FTY_CAP_SWITCH_MODE, 0);
    add(FTY_CAP_MNG_MODE, 1);
    add(FTY_CAP_NPAR_ACTIVE, npar ? 1 : 0);
    add(FTY_CAP_OS2BMC, 0);
    add(FTY_CAP_FUNCTIONS_VALID, pfs >= 32 ? 0xFFFFFFFFu : (1u << pfs) - 1);
    add(FTY_CAP_WOL_PROXY, 8, 1, 0x5);
    add(FTY_CAP_SRIOV, 1);
    if (device)
        add(FTY_CAP_VF, kTotalVfs, 0);
    else
        add(FTY_CAP_VF, kTotalVfs / share, pf_ * (kTotalVfs / share));
    add(FTY_CAP_VMDQ, 1);
    add(FTY_CAP_8021QBG, 0);
    add(FTY_CAP_VSI, device ? kTotalVsis : kTotalVsis / share);
    add(FTY_CAP_DCB, 1, 1, 8);
    if (device) add(FTY_CAP_FCOE, 1);
    add(FTY_CAP_ISCSI, 0);
    add(FTY_CAP_RSS, device ? 512 : 128, device ? 9 : 7);
    const uint32_t queues = device ? kTotalQueues : kTotalQueues / share;
    const uint32_t base = device ? 0 : pf_ * (kTotalQueues / share);
    add(FTY_CAP_RX_QUEUES, queues, 0, base);
    add(FTY_CAP_TX_QUEUES, queues, 0, base);
    add(FTY_CAP_MSIX, 129);
    add(FTY_CAP_VF_MSIX, 5);
    add(FTY_CAP_FLOW_DIRECTOR, 8192 / (device ? 1 : share), 0);
    add(FTY_CAP_1588, 1);
    add(FTY_CAP_IWARP, kelvane_ ? 0 : 1);
    for (uint32_t p = 0; p < layout_->ports; ++p) {
        if (!device && p != port) continue;
        add(FTY_CAP_LED, 1, 0, 22 + 2 * p);
        add(FTY_CAP_LED, 1, 0, 23 + 2 * p);
        add(FTY_CAP_SDP, 1, 0, p);
    }
    add(FTY_CAP_MDIO, 1, 1, 0);
    add(FTY_CAP_WRITE_CSR_PROT, 0xFFFF, 0);
    add(FTY_CAP_FW_FLAGS, secRevCheck_ ? 0 : 1);
    add(FTY_CAP_WEAVE10, npar ? 3 : 0, npar ? 1 : 0, 0);
    add(FTY_CAP_CEM, 0);

    Reply r;
    const uint32_t needed = static_cast<uint32_t>(list.size() * sizeof(fty_capability_element));
    r.dataLength = true;
    if (bufferLength < needed) {
        r.retval = FTY_AQ_RC_ENOMEM;
        r.needed = static_cast<uint16_t>(needed);
        return r;
    }
    r.data.resize(needed);
    std::memcpy(r.data.data(), list.data(), needed);
    fty_aq_set32(desc, 20, static_cast<uint32_t>(list.size() + extraCapabilities_));
    return r;
}

// ---- Link, PHY, MAC addresses and the switch ------------------------------------------------

FtyAdapter::Reply FtyAdapter::Link(fty_aq_desc* desc) {
    const uint16_t command = fty_aq_get16(desc, 16) & 0x3;
    if (command == FTY_LINK_LSE_ENABLE) lseEnabled_ = true;
    if (command == FTY_LINK_LSE_DISABLE) lseEnabled_ = false;
    fty_aq_set16(desc, 16, lseEnabled_ ? FTY_LINK_LSE_IS_ENABLED : 0);
    fty_aq_set8(desc, 18, phyType_);
    fty_aq_set8(desc, 19, SpeedOf(phyType_));
    fty_aq_set8(
        desc, 20,
        static_cast<uint8_t>((LinkUp() ? FTY_LINK_INFO_UP : 0) | FTY_LINK_INFO_MODULE_PRESENT));
    uint8_t an = 0;
    if (abilities_ & FTY_PHY_FLOW_CONTROL_TX) an |= FTY_LINK_AN_TX_PAUSE;
    if (abilities_ & FTY_PHY_FLOW_CONTROL_RX) an |= FTY_LINK_AN_RX_PAUSE;
    fty_aq_set8(desc, 21, an);
    fty_aq_set8(desc, 22, 0);
    fty_aq_set8(desc, 23, loopback_);
    fty_aq_set16(desc, 24, maxFrame_);
    fty_aq_set8(desc, 26, 0x04);
    return {};
}

FtyAdapter::Reply FtyAdapter::PhyAbilities(fty_aq_desc* desc) {
    Reply r;
    if (phyAbilityFailures_ > 0) {
        --phyAbilityFailures_;
        r.retval = FTY_AQ_RC_EFAIL;
        return r;
    }
    (void)desc;
    r.data.assign(FTY_PHY_ABILITIES_SIZE, 0);
    if (phyType_ < 31)
        Put32(&r.data, FTY_PHY_ABILITY_TYPES, 1u << phyType_);
    else
        r.data[FTY_PHY_ABILITY_TYPE_EXT] = static_cast<uint8_t>(1u << (phyType_ - 31));
    r.data[FTY_PHY_ABILITY_SPEED] = SpeedOf(phyType_) == FTY_LINK_SPEED_40GB ? 0x10 : 0x08;
    r.data[FTY_PHY_ABILITY_ABILITIES] = static_cast<uint8_t>(abilities_ | 0x18);
    r.data[FTY_PHY_ABILITY_MODULE_TYPE] = phyType_ == 25 ? 0x0C : 0x03;
    r.data[FTY_PHY_ABILITY_MODULE_TYPE + 1] = 0x10;
    r.data[FTY_PHY_ABILITY_MODULE_TYPE + 2] = 0x01;
    r.dataLength = true;
    return r;
}

FtyAdapter::Reply FtyAdapter::MacAddresses(fty_aq_desc* desc) {
    Reply r;
    const uint32_t port = layout_->ports == 0 ? 0 : pf_ % layout_->ports;
    fty_aq_set16(desc, 16, FTY_MAC_QUERY_LAN_VALID | FTY_MAC_QUERY_PORT_VALID);
    r.data.assign(FTY_MAC_QUERY_BUFFER, 0);
    const std::array<uint8_t, 6> lan = MacPlus(mac_, pf_);
    const std::array<uint8_t, 6> san = MacPlus(mac_, 0x10 + pf_);
    const std::array<uint8_t, 6> portMac = MacPlus(mac_, 0x30 + port);
    std::copy(lan.begin(), lan.end(), r.data.begin() + FTY_MAC_QUERY_LAN_OFFSET);
    std::copy(san.begin(), san.end(), r.data.begin() + 6);
    std::copy(portMac.begin(), portMac.end(), r.data.begin() + FTY_MAC_QUERY_PORT_OFFSET);
    std::copy(lan.begin(), lan.end(), r.data.begin() + 18);
    return r;
}

FtyAdapter::Reply FtyAdapter::SwitchConfig(fty_aq_desc* desc) {
    Reply r;
    const uint16_t pfSeid = static_cast<uint16_t>(kPfSeidBase + pf_);
    const uint16_t vsiSeid = static_cast<uint16_t>(kVsiSeidBase + pf_);
    struct Element {
        uint8_t type;
        uint16_t seid, uplink, downlink;
    };
    const Element elements[] = {{FTY_SWITCH_ELEMENT_MAC, kMacSeid, 0, pfSeid},
                                {FTY_SWITCH_ELEMENT_PF, pfSeid, vsiSeid, kMacSeid},
                                {FTY_SWITCH_ELEMENT_VSI, vsiSeid, pfSeid, 0}};
    r.data.assign(FTY_SWITCH_HEADER_SIZE + 3 * FTY_SWITCH_ELEMENT_SIZE, 0);
    Put16(&r.data, 0, 3);
    Put16(&r.data, 2, 3);
    for (size_t i = 0; i < 3; ++i) {
        const size_t at = FTY_SWITCH_HEADER_SIZE + i * FTY_SWITCH_ELEMENT_SIZE;
        r.data[at] = elements[i].type;
        r.data[at + 1] = 1;
        Put16(&r.data, at + 2, elements[i].seid);
        Put16(&r.data, at + 4, elements[i].uplink);
        Put16(&r.data, at + 6, elements[i].downlink);
    }
    fty_aq_set16(desc, 16, 0);  // no further elements
    r.dataLength = true;
    return r;
}

FtyAdapter::Reply FtyAdapter::AltRam(fty_aq_desc* desc, const std::vector<uint8_t>& in) {
    Reply r;
    switch (desc->opcode) {
        case FTY_AQC_ALT_WRITE:
            altRam_[fty_aq_get32(desc, 16)] = fty_aq_get32(desc, 20);
            altRam_[fty_aq_get32(desc, 24)] = fty_aq_get32(desc, 28);
            altPending_ = true;
            break;
        case FTY_AQC_ALT_WRITE_INDIRECT:
            for (uint32_t i = 0; i < fty_aq_get32(desc, 20) && 4 * i + 4 <= in.size(); ++i)
                altRam_[fty_aq_get32(desc, 16) + i] =
                    Get16(in, 4 * i) | uint32_t{Get16(in, 4 * i + 2)} << 16;
            altPending_ = true;
            break;
        case FTY_AQC_ALT_READ:
            fty_aq_set32(desc, 20, altRam_[fty_aq_get32(desc, 16)]);
            fty_aq_set32(desc, 28, altRam_[fty_aq_get32(desc, 24)]);
            break;
        case FTY_AQC_ALT_READ_INDIRECT: {
            const uint32_t dwords = fty_aq_get32(desc, 20);
            r.data.assign(size_t{dwords} * 4, 0);
            for (uint32_t i = 0; i < dwords; ++i)
                Put32(&r.data, 4 * i, altRam_[fty_aq_get32(desc, 16) + i]);
            break;
        }
        case FTY_AQC_ALT_WRITE_DONE:
            fty_aq_set16(desc, 16, altPending_ ? FTY_ALT_RESET_NEEDED : 0);
            altPending_ = false;
            break;
        case FTY_AQC_ALT_CLEAR:
            altRam_.clear();
            break;
        default:
            break;
    }
    return r;
}

// ---- NVM -----------------------------------------------------------------------------------

bool FtyAdapter::ResolveArea(uint8_t pointer, uint64_t* start, uint64_t* size,
                             uint8_t* fpa) const {
    if (pointer == 0 || pointer >= sr_.size()) return false;
    if (!PointerOffset(sr_[pointer], start) || *start >= flash_->size()) return false;
    *fpa = pointer;
    if (IsFpaWord(pointer)) {
        *size = uint64_t{sr_[pointer + 1]} * kSectorBytes;
    } else {
        *size = flash_->size() - *start;
        for (uint16_t word : kFpaWords) {
            uint64_t areaStart = 0;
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

FtyAdapter::Reply FtyAdapter::NvmRead(int agent, fty_aq_desc* desc, uint16_t bufferLength,
                                      uint64_t now) {
    Reply r;
    const uint8_t pointer = fty_aq_get8(desc, 17);
    const uint16_t length = fty_aq_get16(desc, 18);
    const uint32_t offset = fty_aq_get32(desc, 20);
    ExpireOwnership(now);
    if ((desc->flags & FTY_AQ_FLAG_BUF) == 0 || bufferLength < length) {
        r.retval = FTY_AQ_RC_EINVAL;
        return r;
    }
    // Reads wait for nobody but are refused while another agent writes the NVM.
    if (owner_.agent != kNoAgent && owner_.agent != agent &&
        owner_.access == FTY_RESOURCE_WRITE) {
        r.retval = FTY_AQ_RC_EBUSY;
        return r;
    }
    // Pointer 0 reads the firmware's Shadow RAM where it reaches, the flash itself beyond it
    // (the second bank of module 0, and the flash of the byte reads).
    if (pointer == 0 && uint64_t{offset} + length > sr_.size() * 2) {
        if (uint64_t{offset} + length > flash_->size()) {
            r.retval = FTY_AQ_RC_ERANGE;
            return r;
        }
        r.data = ReadFlash(offset, length, now);
        if (r.data.size() != length) {
            r.data.clear();
            r.retval = FTY_AQ_RC_EIO;
        }
        return r;
    }
    if (pointer == 0) {
        r.data.resize(length);
        for (uint32_t i = 0; i < length; ++i) {
            const uint16_t word = sr_[(offset + i) / 2];
            r.data[i] = static_cast<uint8_t>((offset + i) % 2 == 0 ? word : word >> 8);
        }
        return r;
    }
    uint64_t start = 0, size = 0;
    uint8_t fpa = 0;
    if (!ResolveArea(pointer, &start, &size, &fpa)) {
        r.retval = FTY_AQ_RC_ENOENT;
        return r;
    }
    if (uint64_t{offset} + length > size) {
        r.retval = FTY_AQ_RC_ERANGE;
        return r;
    }
    r.data = ReadFlash(start + offset, length, now);
    if (r.data.size() != length) {
        r.data.clear();
        r.retval = FTY_AQ_RC_EIO;
    }
    return r;
}

namespace {

// The part's erase operation of `size` bytes, or null.
const SpiEraseOp* EraseOf(const SpiFlashPart& part, uint32_t size) {
    for (const SpiEraseOp& op : part.erases)
        if (op.opcode != 0 && op.size == size) return &op;
    return nullptr;
}

}  // namespace

FtyAdapter::Reply FtyAdapter::NvmErase(int agent, fty_aq_desc* desc, uint64_t now) {
    Reply r;
    const uint8_t pointer = fty_aq_get8(desc, 17);
    const uint16_t length = fty_aq_get16(desc, 18);
    const uint32_t offset = fty_aq_get32(desc, 20);
    if (!OwnsForWriting(agent, now)) {
        Violation("an NVM erase without the NVM's ownership");
        r.retval = FTY_AQ_RC_EPERM;
        return r;
    }
    if (pointer == 0) {
        r.retval = FTY_AQ_RC_EPERM;
        return r;
    }
    uint64_t start = 0, size = 0;
    uint8_t fpa = 0;
    if (!ResolveArea(pointer, &start, &size, &fpa)) {
        r.retval = FTY_AQ_RC_ENOENT;
        return r;
    }
    uint64_t from = offset, to = uint64_t{offset} + length;
    if (length == FTY_NVM_ERASE_WHOLE && offset == 0) to = size;
    if (to > size || from >= to) {
        r.retval = FTY_AQ_RC_ERANGE;
        return r;
    }
    const SpiEraseOp* sector = EraseOf(flash_->part(), kSectorBytes);
    const SpiEraseOp* block = EraseOf(flash_->part(), 0x10000);
    if (sector == nullptr && block == nullptr) {
        r.retval = FTY_AQ_RC_EIO;
        return r;
    }
    const uint32_t unit = sector ? kSectorBytes : 0x10000;
    from = start + from / unit * unit;
    to = start + (to + unit - 1) / unit * unit;
    job_.steps.clear();
    fty_aq_desc event{};
    event.opcode = FTY_AQC_NVM_ERASE;
    std::memcpy(event.params, desc->params, 8);
    // An FPA holds several modules that are written one after another, each after an erase of
    // the FPA: its sectors are erased as the writes reach them, so a module written before
    // stays.
    if (IsFpaWord(pointer) && sector != nullptr) {
        for (uint64_t at = from; at < to; at += kSectorBytes) eraseArmed_[at / kSectorBytes] = true;
        StartJob(agent, event, now);
        return r;
    }
    for (uint64_t at = from; at < to;) {
        const bool big = block != nullptr && at % 0x10000 == 0 && to - at >= 0x10000;
        const SpiEraseOp* op = big ? block : sector;
        job_.steps.push_back({true, op->opcode, static_cast<uint32_t>(at), {}});
        at += op->size;
    }
    StartJob(agent, event, now);
    return r;
}

FtyAdapter::Reply FtyAdapter::NvmUpdate(int agent, fty_aq_desc* desc,
                                        const std::vector<uint8_t>& in, uint64_t now) {
    Reply r;
    const uint8_t flags = fty_aq_get8(desc, 16);
    const uint8_t pointer = fty_aq_get8(desc, 17);
    const uint16_t length = fty_aq_get16(desc, 18);
    const uint32_t offset = fty_aq_get32(desc, 20);
    if (!OwnsForWriting(agent, now)) {
        Violation("an NVM update without the NVM's ownership");
        r.retval = FTY_AQ_RC_EPERM;
        return r;
    }
    if ((desc->flags & FTY_AQ_FLAG_RD) == 0 || in.size() < length) {
        r.retval = FTY_AQ_RC_EINVAL;
        return r;
    }
    fty_aq_desc event{};
    event.opcode = FTY_AQC_NVM_UPDATE;
    std::memcpy(event.params, desc->params, 8);
    job_.steps.clear();
    if (pointer == 0) {
        if (offset % 2 != 0 || length % 2 != 0) {
            r.retval = FTY_AQ_RC_EINVAL;
            return r;
        }
        if (uint64_t{offset} + length > sr_.size() * 2) {
            r.retval = FTY_AQ_RC_ERANGE;
            return r;
        }
        for (uint32_t i = 0; i < length; i += 2) sr_[(offset + i) / 2] = Get16(in, i);
        if ((flags & FTY_NVM_LAST_CMD) == 0) {
            PostEvent(agent, event, now);
            return r;
        }
        // The Shadow RAM goes to the other bank: its data with the control word still erased,
        // then the control word, then the old bank's control word loses its valid bits.
        const uint64_t bankBytes = sr_.size() * 2;
        const int newBank = 1 - activeBank_;
        const uint64_t newBase = static_cast<uint64_t>(newBank) * bankBytes;
        const uint64_t oldBase = static_cast<uint64_t>(activeBank_) * bankBytes;
        const SpiEraseOp* block = EraseOf(flash_->part(), 0x10000);
        const SpiEraseOp* sector = EraseOf(flash_->part(), kSectorBytes);
        for (uint64_t at = newBase; at < newBase + bankBytes;) {
            const bool big = block && at % 0x10000 == 0 && newBase + bankBytes - at >= 0x10000;
            const SpiEraseOp* op = big ? block : sector;
            if (op == nullptr) {
                r.retval = FTY_AQ_RC_EIO;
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
        for (uint64_t at = 0; at < bankBytes; at += kPageBytes) {
            std::vector<uint8_t> page(bank.begin() + at, bank.begin() + at + kPageBytes);
            if (at == 0) page[0] = page[1] = 0xFF;
            job_.steps.push_back({false, 0, static_cast<uint32_t>(newBase + at), page});
        }
        job_.steps.push_back({false, 0, static_cast<uint32_t>(newBase), {bank[0], bank[1]}});
        const uint8_t oldControl = flash_->data()[oldBase];
        job_.steps.push_back(
            {false, 0, static_cast<uint32_t>(oldBase), {static_cast<uint8_t>(oldControl & 0x3F)}});
        StartJob(agent, event, now);
        job_.commitBank = true;
        job_.newBank = newBank;
        return r;
    }
    uint64_t start = 0, size = 0;
    uint8_t fpa = 0;
    if (!ResolveArea(pointer, &start, &size, &fpa)) {
        r.retval = FTY_AQ_RC_ENOENT;
        return r;
    }
    if (uint64_t{offset} + length > size) {
        r.retval = FTY_AQ_RC_ERANGE;
        return r;
    }
    const SpiEraseOp* sectorErase = EraseOf(flash_->part(), kSectorBytes);
    for (uint32_t done = 0; done < length;) {
        const uint64_t at = start + offset + done;
        if (sectorErase != nullptr && eraseArmed_[at / kSectorBytes]) {
            eraseArmed_[at / kSectorBytes] = false;
            job_.steps.push_back(
                {true, sectorErase->opcode, static_cast<uint32_t>(at / kSectorBytes * kSectorBytes), {}});
        }
        const uint32_t room = kPageBytes - static_cast<uint32_t>(at % kPageBytes);
        const uint32_t n = std::min<uint32_t>(room, length - done);
        job_.steps.push_back({false, 0, static_cast<uint32_t>(at),
                              std::vector<uint8_t>(in.begin() + done, in.begin() + done + n)});
        done += n;
    }
    fty_aq_set8(&event, 17, fpa);
    StartJob(agent, event, now);
    job_.activateFirmware = pointer == kEmpImagePointer && (flags & FTY_NVM_LAST_CMD) != 0;
    return r;
}

FtyAdapter::Reply FtyAdapter::NvmConfig(fty_aq_desc* desc, const std::vector<uint8_t>& in,
                                        uint16_t bufferLength) {
    Reply r;
    constexpr size_t kElement = FTY_NVM_CONFIG_ELEMENT_SIZE;
    if (desc->opcode == FTY_AQC_NVM_CONFIG_WRITE) {
        const uint16_t count = fty_aq_get16(desc, 18);
        for (size_t i = 0; i < count && (i + 1) * kElement <= in.size(); ++i)
            nvmConfig_[Get16(in, i * kElement)] = Get16(in, i * kElement + 4);
        return r;
    }
    const uint16_t flags = fty_aq_get16(desc, 16);
    std::vector<uint16_t> ids;
    if ((flags & FTY_NVM_CONFIG_ALL_FIELDS) != 0) {
        for (const auto& [id, value] : nvmConfig_) ids.push_back(id);
    } else if (fty_aq_get16(desc, 20) != 0) {
        ids.push_back(fty_aq_get16(desc, 20));
    } else {
        for (size_t i = 0; (i + 1) * kElement <= in.size(); ++i) ids.push_back(Get16(in, i * kElement));
    }
    if (ids.size() * kElement > bufferLength) {
        r.retval = FTY_AQ_RC_ENOMEM;
        r.dataLength = true;
        r.needed = static_cast<uint16_t>(ids.size() * kElement);
        return r;
    }
    r.data.assign(ids.size() * kElement, 0);
    for (size_t i = 0; i < ids.size(); ++i) {
        auto it = nvmConfig_.find(ids[i]);
        if (it == nvmConfig_.end()) {
            r.data.clear();
            r.retval = FTY_AQ_RC_ENOENT;
            return r;
        }
        Put16(&r.data, i * kElement, ids[i]);
        Put16(&r.data, i * kElement + 4, it->second);
    }
    r.dataLength = true;
    fty_aq_set16(desc, 18, static_cast<uint16_t>(ids.size()));
    return r;
}

}  // namespace sim::dev
