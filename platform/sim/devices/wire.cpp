/*
 * Models the time and the faults of a port's link and passes its frames to the port at the other
 * end. Transmit reserves a slot on the link through busyUntil_, applies the faults, records the
 * frame and queues it; Flush in the header later waits for the last start and has Deliver give the
 * queue to the peer. Loop reserves time in the same way but queues nothing. Pulled cables sit in a
 * process-wide table under its own mutex, because either end's fault has to be visible to the
 * other.
 */
#include "platform/sim/devices/wire.h"

#include <atomic>
#include <map>

#include "platform/sim/clock.h"
#include "platform/sim/devices/model_params.h"
#include "platform/sim/turns.h"

namespace sim::dev {

namespace {

constexpr uint64_t kLongestCableMetres = 2000;

// The cables an end has pulled, by the pair of locations (the lower one first), with the number
// of ends that pulled each. Never destroyed: models of the process machine outlive the statics.
struct Pulled {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, int> cables;
};
Pulled& PulledCables() {
    static Pulled* pulled = new Pulled;
    return *pulled;
}
std::atomic<size_t> g_pulledCables{0};  // the quick answer while no cable is pulled

// Sorting the two locations gives both ends of a cable the same entry.
std::pair<std::string, std::string> Key(const std::string& a, const std::string& b) {
    return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}

}  // namespace

// The entry goes when the last end that pulled the cable is gone: if both pulled it, the count
// falls from 2 to 1 and the cable stays out. The key is built again from self_ and peer_, so
// neither may change after a pull.
Wire::~Wire() {
    if (capture_) capture_->Detach(self_);
    if (!pulled_) return;
    Pulled& p = PulledCables();
    std::lock_guard<std::mutex> hold(p.mutex);
    auto it = p.cables.find(Key(self_, peer_));
    if (it != p.cables.end() && --it->second <= 0) p.cables.erase(it);
    g_pulledCables.store(p.cables.size());
}

// Params that are not an object leave the defaults in place and count as success. After a failure,
// values read earlier stay set.
bool Wire::Configure(const std::string& self, const nlohmann::json& params, std::string* error) {
    self_ = self;
    if (!params.is_object()) return true;
    if (params.contains("peer")) {
        const nlohmann::json& p = params["peer"];
        if (!p.is_string() || p.get<std::string>().empty() || p.get<std::string>() == self) {
            *error = "params.peer is not the location of another function";
            return false;
        }
        peer_ = p.get<std::string>();
    }
    uint64_t metres = kDefaultCableMetres;
    if (!OptionalNumber(params, "cable_m", kLongestCableMetres, &metres, "params", error))
        return false;
    delayNs_ = metres * kNsPerMetre;
    return ConfigureCapture(self, params, error);
}

bool Wire::ConfigureCapture(const std::string& self, const nlohmann::json& params,
                            std::string* error) {
    // Set here as well because a model may call this without Configure, and the capture is
    // attached under this name.
    self_ = self;
    if (!params.is_object() || !params.contains("capture")) return true;
    const nlohmann::json& file = params["capture"];
    // The machine's description made it an absolute path.
    if (!file.is_string() || file.get<std::string>().empty() || file.get<std::string>()[0] != '/') {
        *error = "params.capture is not the absolute path of a file";
        return false;
    }
    if (capture_) capture_->Detach(self_);
    capture_ = FrameCapture::Attach(file.get<std::string>(), self_);
    return true;
}

bool Wire::Plugged() const {
    if (!cabled()) return false;
    // Skips the shared mutex in the usual case; the count covers the whole process, so one pulled
    // cable sends every cabled port to the table.
    if (g_pulledCables.load() == 0) return true;
    Pulled& p = PulledCables();
    std::lock_guard<std::mutex> hold(p.mutex);
    return p.cables.find(Key(self_, peer_)) == p.cables.end();
}

bool Wire::ApplyFault(const std::string& spec) {
    if (spec == "wire.drop") return drop_ = true;
    if (spec == "wire.corrupt") return corrupt_ = true;
    if (spec == "cable.unplugged") {
        // Counts this end once however often the fault is applied, since the destructor takes back
        // just one.
        if (!pulled_) {
            Pulled& p = PulledCables();
            std::lock_guard<std::mutex> hold(p.mutex);
            ++p.cables[Key(self_, peer_)];
            g_pulledCables.store(p.cables.size());
            pulled_ = true;
        }
        return true;
    }
    return false;
}

// Multiplies before dividing, so the fraction is cut once per frame: 60 bytes at 10000 Mb/s make
// 84 on the wire, 67.2 ns, returned as 67.
uint64_t Wire::FrameNs(size_t bytes, uint32_t mbps) {
    if (mbps == 0) return 0;
    const uint64_t onWire =
        kPreambleBytes + (bytes < kMinimumFrame ? kMinimumFrame : bytes) + kFcsBytes + kGapBytes;
    return onWire * 8000 / mbps;  // 8 bits of 1000/mbps ns each
}

uint64_t Wire::PreambleNs(uint32_t mbps) {
    return mbps == 0 ? 0 : uint64_t{kPreambleBytes} * 8000 / mbps;
}

CabledPort* Wire::PeerPort(Host* host) {
    if (!cabled() || host == nullptr) return nullptr;
    // Looked up at every use, never kept: the machine makes a port's model afresh when a process
    // takes the port over from another one (Machine::RenewModel), and frees the one before.
    return dynamic_cast<CabledPort*>(host->Peer(peer_));
}

// A peer reporting 0 sets no limit, and an own speed of 0 stays 0, which Transmit takes as no
// link.
uint32_t Wire::LinkMbps(uint32_t ownMbps, Host* host) {
    if (CabledPort* peer = PeerPort(host)) {
        const uint32_t fastest = peer->FastestMbps();
        if (fastest != 0 && fastest < ownMbps) return fastest;
    }
    return ownMbps;
}

// Changes the caller's frame in place. A 60-byte frame has no byte 60, so its byte 59 is inverted;
// an empty frame passes unchanged.
bool Wire::Carry(std::vector<uint8_t>* frame) const {
    if (drop_) return false;
    if (corrupt_ && !frame->empty()) {
        uint8_t& byte =
            (*frame)[frame->size() > kCorruptedByte ? kCorruptedByte : frame->size() - 1];
        byte = static_cast<uint8_t>(~byte);
    }
    return true;
}

uint64_t Wire::Transmit(std::vector<uint8_t> frame, uint32_t ownMbps, Host* host,
                        bool applyFaults) {
    const uint32_t mbps = LinkMbps(ownMbps, host);
    if (mbps == 0 || !PartnerPresent()) return 0;
    const uint64_t now = Clock::NowNs();
    // Frames sent back to back line up. On an idle link at time 1000, two 60-byte frames at 10000
    // Mb/s start at 1000 and 1067 and their delimiters leave at 1006 and 1073; over 2 metres the
    // first arrives at 1016.
    const uint64_t start = busyUntil_ > now ? busyUntil_ : now;
    busyUntil_ = start + FrameNs(frame.size(), mbps);
    lastStart_ = start;
    const uint64_t left = start + PreambleNs(mbps);
    ++sent_;
    // A lost frame has already taken its wire time and counts in sent_ too. The sender gets the
    // normal departure time, so the result does not reveal the loss.
    if (applyFaults && !Carry(&frame)) {
        ++lost_;
        return left;
    }
    Record(frame, left, left + delayNs_, host);
    // Recording comes first because the queue takes the frame's bytes over. Without a peer there
    // is nobody to deliver to, so nothing is queued.
    if (cabled()) pending_.push_back({std::move(frame), left + delayNs_});
    return left;
}

void Wire::Record(const std::vector<uint8_t>& frame, uint64_t ns, uint64_t arrivalNs, Host* host) {
    if (capture_) capture_->Record(frame, ns);
    CabledPort* peer = PeerPort(host);
    Wire* far = peer != nullptr ? peer->CableEnd() : nullptr;
    // Both ends in one file: the frame once, as it left.
    if (far != nullptr && far != this && far->capture_ && far->capture_ != capture_)
        far->capture_->Record(frame, arrivalNs);
}

void Wire::Loop(const std::vector<uint8_t>& frame, uint32_t mbps) {
    const uint64_t now = Clock::NowNs();
    const uint64_t start = busyUntil_ > now ? busyUntil_ : now;
    // Comes before the speed check, so a frame looped at 0 Mb/s is still captured although it
    // takes no link time.
    if (capture_) capture_->Record(frame, start + PreambleNs(mbps));
    if (mbps == 0) return;
    busyUntil_ = start + FrameNs(frame.size(), mbps);
    lastStart_ = start;
}

void Wire::WaitUntil(uint64_t ns) {
    const uint64_t now = Clock::NowNs();
    if (ns > now) Turns::Delay(ns - now);
}

// Runs after the wait and without the sender's lock. The peer is looked up at this point, so
// frames whose peer has gone meanwhile are discarded, and a port that turns out to be its own peer
// gets nothing.
void Wire::Deliver(const std::vector<Pending>& frames, Host* host, Device* self) {
    if (frames.empty()) return;
    CabledPort* peer = PeerPort(host);
    if (peer == nullptr || peer == dynamic_cast<CabledPort*>(self)) return;
    for (const Pending& p : frames) peer->FromCable(p.frame, p.arrivalNs);
}

}  // namespace sim::dev
