// The cable of a port as the packet models see it: the faults of the wire ("wire.drop": every
// frame the MAC sends is lost; "wire.corrupt": every frame it sends has byte 14 inverted), the
// port at the other end (a model parameter "peer" naming its location) and the frames on their
// way there. A model queues a frame while it holds its own lock and hands the queue over after
// it let go of it, so two cabled ports never hold each other's locks.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/device.h"

namespace sim::dev {

class Wire {
  public:
    void SetPeer(std::string location) { peer_ = std::move(location); }
    bool cabled() const { return !peer_.empty(); }

    // Takes one of the wire's faults; false for any other fault text.
    bool ApplyFault(const std::string& spec) {
        if (spec == "wire.drop") return drop_ = true;
        if (spec == "wire.corrupt") return corrupt_ = true;
        return false;
    }

    // The frame as the wire carries it; false when the wire loses it.
    bool Carry(std::vector<uint8_t>* frame) const {
        if (drop_) return false;
        if (corrupt_ && frame->size() > 14) (*frame)[14] = static_cast<uint8_t>(~(*frame)[14]);
        return true;
    }

    // A frame for the port at the other end (with the sender's lock held).
    void Queue(std::vector<uint8_t> frame) {
        if (cabled()) pending_.push_back(std::move(frame));
    }

    // Hands the queued frames to the peer's Deliver, once the sender's lock is free again.
    template <typename Model, typename Lock>
    void Flush(Lock& lock, Host* host, Model* self) {
        std::vector<std::vector<uint8_t>> frames;
        {
            std::lock_guard<Lock> hold(lock);
            frames.swap(pending_);
        }
        if (frames.empty() || host == nullptr) return;
        auto* peer = dynamic_cast<Model*>(host->Peer(peer_));
        if (peer == nullptr || peer == self) return;
        for (const auto& frame : frames) peer->Deliver(frame);
    }

  private:
    std::string peer_;
    bool drop_ = false;
    bool corrupt_ = false;
    std::vector<std::vector<uint8_t>> pending_;
};

}  // namespace sim::dev
