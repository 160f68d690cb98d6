// The cable of a port, one mechanism for the packet engines of every family.
//
// A packet-engine model owns a Wire and is a CabledPort. machine.json cables two functions of
// the machine by naming, in each one's params, the other as "peer" (its location); "cable_m"
// gives the cable's length in metres (default 2, at most 2000; a signal takes 5 ns a metre). A port
// without a peer keeps its link to a partner outside the machine that takes what it sends.
//
// Wire time: a frame the MAC puts on its link occupies it for the preamble and start-of-frame
// delimiter (8 bytes), the frame (padded to 60 bytes), its FCS (4 bytes) and the inter-frame gap
// (12 bytes) at the link's speed, and the next frame starts once the link is free again. The
// register write that sent frames returns once the last of them has started (the port's
// transmit FIFO takes no more); that wait is a delay of the writing thread, so the other end of
// the cable sends meanwhile (full duplex). The link speed of a cable is the one both ends can do:
// the lower of the sending end's link and the fastest of the port at the other end. A frame
// the port's own loopback turns back (Loop) takes its wire time the same way.
//
// What leaves a cabled port arrives at the peer's FromCable, with the time its start-of-frame
// delimiter reached the peer (when it left plus the cable's delay), for the receive timestamp;
// the transmit timestamp is the time it left. A model queues frames while it holds its own lock
// and hands them over (Flush) after it let go of it, so two cabled ports never hold each other's
// locks.
//
// Capture: the function's param "capture" (a file; platform/sim/capture.h) records every frame
// the port's cable carries, both ways, and every frame its loopback turns back: a frame sent
// when its start-of-frame delimiter leaves (after the wire's faults: what the cable carried),
// one from the peer when it arrives. `simctl capture` sets the param.
//
// Faults of the port, in its "faults":
//   wire.drop         every frame this port sends is lost
//   wire.corrupt      every frame this port sends has byte 60 inverted (its last byte when it is
//                     shorter): a byte the diagnostics' compares look at, past the headers
//   cable.unplugged   the cable is pulled: neither end has a link partner, nothing crosses
//                     (either end's fault pulls it, for as long as that end's model lives); a
//                     port without a peer loses its partner outside the machine the same way
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/capture.h"
#include "platform/sim/clock.h"
#include "platform/sim/device.h"

namespace sim::dev {

// The side of a packet-engine model that a cable reaches.
class CabledPort {
  public:
    virtual ~CabledPort() = default;
    // A frame from the cable; its start-of-frame delimiter arrived at `arrivalNs` (the cable's
    // delay after it left; not far from now). Called without the sending port's lock held.
    virtual void FromCable(const std::vector<uint8_t>& frame, uint64_t arrivalNs) = 0;
    // The fastest link the port can run, in Mb/s (a constant of the model).
    virtual uint32_t FastestMbps() const = 0;
    // The port's own end of the cable: the sender records there what arrives (its capture).
    virtual class Wire* CableEnd() = 0;
};

class Wire {
  public:
    static constexpr uint32_t kPreambleBytes = 8;
    static constexpr uint32_t kMinimumFrame = 60;  // without the FCS
    static constexpr uint32_t kFcsBytes = 4;
    static constexpr uint32_t kGapBytes = 12;
    static constexpr uint64_t kNsPerMetre = 5;
    static constexpr uint64_t kDefaultCableMetres = 2;
    // The byte wire.corrupt inverts.
    static constexpr size_t kCorruptedByte = 60;

    Wire() = default;
    ~Wire();
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;

    // The port's own location and its function's params ("peer", "cable_m", "capture"); false
    // with a message for a bad value.
    bool Configure(const std::string& self, const nlohmann::json& params, std::string* error);
    // The "capture" param alone (for models that read "peer" themselves).
    bool ConfigureCapture(const std::string& self, const nlohmann::json& params,
                          std::string* error);
    // The port at the other end (for models that read "peer" themselves).
    void SetPeer(std::string location) { peer_ = std::move(location); }
    void SetSelf(std::string location) { self_ = std::move(location); }
    bool cabled() const { return !peer_.empty(); }
    const std::string& peer() const { return peer_; }
    // Cabled and the cable not pulled.
    bool Plugged() const;
    // Without a cable to a port of the machine there is a partner outside it, until the port's
    // own cable is pulled; with one, while it is plugged.
    bool PartnerPresent() const { return cabled() ? Plugged() : !pulled_; }

    // Takes one of the wire's faults; false for any other fault text.
    bool ApplyFault(const std::string& spec);

    // The time a frame of `bytes` (without FCS) occupies a link of `mbps`, and the part of it
    // before the start-of-frame delimiter.
    static uint64_t FrameNs(size_t bytes, uint32_t mbps);
    static uint64_t PreambleNs(uint32_t mbps);

    // The link speed of this end towards the peer: the lower of `ownMbps` and the peer's fastest.
    uint32_t LinkMbps(uint32_t ownMbps, Host* host);

    // Sends a frame on a link of `ownMbps` (0: no link; nothing is sent), with the sender's lock
    // held: it starts when the link is free. The wire's faults strike it unless the model
    // applied them already (Carry). The time its start-of-frame delimiter leaves (for the
    // transmit timestamp; it may lie a little ahead), 0 when it was not sent.
    uint64_t Transmit(std::vector<uint8_t> frame, uint32_t ownMbps, Host* host,
                      bool applyFaults = true);

    // A frame that the port's own loopback (or a loopback plug) turns back at `mbps`: it
    // occupies the link for its wire time as a frame sent on the cable does, and Flush waits for
    // it in the same way, so a rate measured in loopback is the link's. Nothing leaves the port;
    // the capture has it as it would have left. 0 Mb/s: no link, no time.
    void Loop(const std::vector<uint8_t>& frame, uint32_t mbps);

    // Frames this port sent so far, and of those the ones lost by a fault.
    uint64_t sent() const { return sent_; }
    uint64_t lost() const { return lost_; }

    // Once the sender's lock is free again: waits until the last frame sent has started, then
    // hands the queued frames to the peer.
    // Whether a Flush now would hand nothing over and wait for nothing; the sender's lock held.
    // An access that finds its cable quiet under its lock need not flush after it: frames another
    // thread queues meanwhile are flushed by that thread.
    bool Quiet() const { return pending_.empty() && lastStart_ <= Clock::NowNs(); }
    template <typename Lock>
    void Flush(Lock& lock, Host* host, Device* self) {
        std::vector<Pending> frames;
        uint64_t until = 0;
        {
            std::lock_guard<Lock> hold(lock);
            // Nearly every register access: nothing to hand over and nothing to wait for.
            if (Quiet()) return;
            frames.swap(pending_);
            until = lastStart_;
        }
        WaitUntil(until);
        Deliver(frames, host, self);
    }

    // The wire's drop and corrupt faults on a frame, for a model that applies them before its
    // own loopback: false when the frame is lost.
    bool Carry(std::vector<uint8_t>* frame) const;

  private:
    struct Pending {
        std::vector<uint8_t> frame;
        uint64_t arrivalNs;
    };
    void Deliver(const std::vector<Pending>& frames, Host* host, Device* self);
    static void WaitUntil(uint64_t ns);
    // The live model at the other end, null when there is none.
    CabledPort* PeerPort(Host* host);
    // The frame in this port's capture, and in the peer's (when it arrives there at `arrivalNs`).
    void Record(const std::vector<uint8_t>& frame, uint64_t ns, uint64_t arrivalNs, Host* host);

    std::string self_;
    std::string peer_;
    uint64_t delayNs_ = kDefaultCableMetres * kNsPerMetre;
    bool drop_ = false;
    bool corrupt_ = false;
    bool pulled_ = false;  // this end pulled the cable
    uint64_t sent_ = 0, lost_ = 0;
    uint64_t busyUntil_ = 0;  // the link is free again from then
    uint64_t lastStart_ = 0;  // when the last frame sent starts
    std::vector<Pending> pending_;
    std::shared_ptr<FrameCapture> capture_;  // null: not captured
};

}  // namespace sim::dev
