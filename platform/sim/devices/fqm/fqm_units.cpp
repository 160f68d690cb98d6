// The command unit, the receive unit and the statistics of model "fqm-vanta" (see fqm_model.h).
#include <algorithm>
#include <cstring>

#include "platform/sim/devices/fqm/fqm_model.h"

namespace sim::dev::fqm {

namespace {

constexpr uint32_t kGeneralPointer = 0x04;
constexpr uint8_t kStatAckReceived = 0x40;
constexpr uint8_t kStatAckCommandUnit = 0x20;
constexpr uint8_t kStatAckReceiveUnit = 0x10;

constexpr uint16_t kComplete = 0x8000;
constexpr uint16_t kOk = 0x2000;
constexpr uint16_t kError = 0x1000;
// How long a command stays in the command byte before the unit has taken it.
constexpr uint64_t kTakeNs = 2'000;
constexpr uint16_t kEndOfList = 0x8000;
constexpr uint16_t kSuspend = 0x4000;
constexpr uint16_t kFlexible = 0x0008;
constexpr uint16_t kCountMask = 0x3FFF;
constexpr uint16_t kEndOfFrame = 0x8000;
constexpr uint16_t kCountValid = 0x4000;
constexpr uint32_t kBlockBytes = 2048;
constexpr uint32_t kFrameOffset = 0x10;
constexpr uint32_t kMaxBlocksPerRun = 4096;
constexpr uint32_t kDumpComplete = 0xA005;
constexpr uint32_t kDumpResetComplete = 0xA007;

// Counters of the dump.
constexpr uint32_t kSent = 0, kReceived = 9, kNoResources = 12, kTooLong = 13;

enum Block : uint16_t { kNop = 0, kAddress = 1, kConfigure = 2, kTransmit = 4 };

bool Broadcast(const std::vector<uint8_t>& frame) {
    return frame.size() >= 6 &&
           std::all_of(frame.begin(), frame.begin() + 6, [](uint8_t b) { return b == 0xFF; });
}

}  // namespace

void FqmController::SetCommandUnit(UnitState state) {
    if (cu_ == UnitState::kActive && state != UnitState::kActive) csr_[0x01] |= kStatAckCommandUnit;
    cu_ = state;
}

void FqmController::SetReceiveUnit(UnitState state) {
    if (ru_ == UnitState::kReady && state != UnitState::kReady) csr_[0x01] |= kStatAckReceiveUnit;
    ru_ = state;
}

void FqmController::Command(uint8_t command) {
    if (scbStuck_) {
        // Nothing is taken: the byte keeps the command.
        stuckCommand_ = command;
        return;
    }
    // The unit carries the command out at once and shows it in the command byte a little longer,
    // until it has taken it.
    if (command != 0) {
        pendingCommand_ = command;
        commandTakenNs_ = Clock::NowNs() + kTakeNs;
    }
    const uint32_t pointer = Dword(kGeneralPointer);
    if ((command >> 4) == 8) {
        RunIpsec(pointer);
        command &= 0x0F;
    }
    switch (command >> 4) {
        case 1:  // start at the pointer
            cuAddress_ = uint64_t{cuBase_} + pointer;
            SetCommandUnit(UnitState::kActive);
            RunCommandUnit();
            break;
        case 2:  // resume after the suspended block
            if (cu_ == UnitState::kSuspended && host_ != nullptr) {
                uint32_t link = 0;
                host_->DmaRead(cuAddress_ + 4, &link, 4);
                cuAddress_ = uint64_t{cuBase_} + link;
                SetCommandUnit(UnitState::kActive);
                RunCommandUnit();
            }
            break;
        case 4:
            dumpAddress_ = pointer;
            break;
        case 5:
            Dump(false);
            break;
        case 6:
            cuBase_ = pointer;
            break;
        case 7:
            Dump(true);
            break;
        default:
            break;
    }
    switch (command & 0x7) {
        case 1:  // start at the pointer
            ruAddress_ = uint64_t{ruBase_} + pointer;
            SetReceiveUnit(UnitState::kReady);
            break;
        case 2:
            if (ru_ == UnitState::kSuspended) SetReceiveUnit(UnitState::kReady);
            break;
        case 4:
            SetReceiveUnit(UnitState::kIdle);
            break;
        case 6:
            ruBase_ = pointer;
            break;
        default:
            break;
    }
    csr_[0x02] = 0;
}

void FqmController::RunCommandUnit() {
    if (host_ == nullptr) return;
    for (uint32_t run = 0; run < kMaxBlocksPerRun; ++run) {
        uint16_t head[2] = {};
        uint32_t link = 0;
        if (!host_->DmaRead(cuAddress_, head, sizeof head) ||
            !host_->DmaRead(cuAddress_ + 4, &link, 4)) {
            SetCommandUnit(UnitState::kIdle);
            return;
        }
        const uint16_t command = head[1];
        // Only a command the unit carried out completes OK; any other completes with its error
        // bit. The rest of the status word is the unit's own: what the host left there goes.
        const uint16_t status =
            ExecuteBlock(cuAddress_, command) ? kComplete | kOk : kComplete | kError;
        host_->DmaWrite(cuAddress_, &status, 2);
        if (command & kEndOfList) {
            SetCommandUnit(UnitState::kIdle);
            return;
        }
        if (command & kSuspend) {
            SetCommandUnit(UnitState::kSuspended);
            return;
        }
        cuAddress_ = uint64_t{cuBase_} + link;
    }
}

bool FqmController::ExecuteBlock(uint64_t at, uint16_t command) {
    const uint16_t kind = command & 0x7;
    commandsRun_.push_back(static_cast<uint8_t>(kind));
    switch (kind) {
        case kNop:
            return true;
        case kAddress:
            host_->DmaRead(at + 8, address_.data(), address_.size());
            return true;
        case kConfigure: {
            uint8_t count = 0;
            host_->DmaRead(at + 8, &count, 1);
            const uint32_t bytes = std::min<uint32_t>(count & 0x3F, config_.size());
            host_->DmaRead(at + 8, config_.data(), bytes);
            return true;
        }
        case kTransmit: {
            // Only the simple form is modelled: a flexible transmit sends nothing.
            if (command & kFlexible) return false;
            uint16_t count = 0;
            host_->DmaRead(at + 0x0C, &count, 2);
            const uint32_t length =
                std::min<uint32_t>(count & kCountMask, kBlockBytes - kFrameOffset);
            std::vector<uint8_t> frame(length);
            host_->DmaRead(at + kFrameOffset, frame.data(), length);
            Send(std::move(frame));
            return true;
        }
        default:
            return false;  // multicast set-up, microcode, dump and diagnose are not modelled
    }
}

void FqmController::Send(std::vector<uint8_t> frame) {
    ++stats_.framesSent;
    ++counters_[kSent];
    if (!wire_.Carry(&frame)) {
        ++stats_.framesDropped;
        return;
    }
    const uint8_t loopback = (config_[10] >> 6) & 0x3;
    // A loopback runs at the PHY's speed (100 Mb/s while it has none of its own).
    const uint32_t own = phy_.LinkMbps();
    const uint32_t mbps = own != 0 ? own : 100;
    if (loopback == 1 || phy_.Loopback()) {
        wire_.Loop(frame, mbps);
        Receive(frame);
        return;
    }
    if (loopbackPlug_) {
        // The plug turns every frame round once the PHY has its link to it.
        if (phy_.LinkUp()) {
            wire_.Loop(frame, mbps);
            Receive(frame);
        }
        return;
    }
    if (phy_.LinkUp()) wire_.Transmit(std::move(frame), phy_.LinkMbps(), host_, false);
}

bool FqmController::Accepts(const std::vector<uint8_t>& frame) const {
    if (frame.size() < 6) return false;
    if (config_[15] & 0x01) return true;  // promiscuous
    if (Broadcast(frame)) return (config_[15] & 0x02) == 0;
    if (frame[0] & 1) return (config_[21] & 0x08) != 0;
    return std::equal(address_.begin(), address_.end(), frame.begin());
}

void FqmController::Receive(const std::vector<uint8_t>& frame) {
    if (!Accepts(frame)) return;
    if (ru_ != UnitState::kReady || host_ == nullptr) {
        ++stats_.framesDropped;
        ++counters_[kNoResources];
        return;
    }
    uint16_t head[2] = {};
    uint16_t sizes[2] = {};
    host_->DmaRead(ruAddress_, head, sizeof head);
    host_->DmaRead(ruAddress_ + 0x0C, sizes, sizeof sizes);
    uint32_t link = 0;
    host_->DmaRead(ruAddress_ + 4, &link, 4);
    const uint32_t size = sizes[1] & kCountMask;
    if (frame.size() > size) {
        ++stats_.framesDropped;
        ++counters_[kTooLong];
        return;
    }
    host_->DmaWrite(ruAddress_ + kFrameOffset, frame.data(), frame.size());
    const uint16_t count = static_cast<uint16_t>(frame.size() | kEndOfFrame | kCountValid);
    host_->DmaWrite(ruAddress_ + 0x0C, &count, 2);
    const uint16_t status = kComplete | kOk;
    host_->DmaWrite(ruAddress_, &status, 2);
    ++stats_.framesReceived;
    ++counters_[kReceived];
    csr_[0x01] |= kStatAckReceived;
    const uint16_t command = head[1];
    if (command & kEndOfList) {
        SetReceiveUnit(UnitState::kNoResources);
    } else if (command & kSuspend) {
        SetReceiveUnit(UnitState::kSuspended);
    } else {
        ruAddress_ = uint64_t{ruBase_} + link;
    }
}

void FqmController::Dump(bool reset) {
    if (host_ == nullptr) return;
    ++stats_.dumps;
    host_->DmaWrite(dumpAddress_, counters_.data(), sizeof counters_);
    const uint32_t done = reset ? kDumpResetComplete : kDumpComplete;
    host_->DmaWrite(uint64_t{dumpAddress_} + sizeof counters_, &done, 4);
    if (reset) counters_.fill(0);
}

}  // namespace sim::dev::fqm
