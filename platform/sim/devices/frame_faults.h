// Faults of a port's receive path, for the diagnostics' packet tests: what a frame that comes
// back to the port (in loopback) suffers on its way, and what the receive and transmit offloads
// get wrong. They belong to the memory name "frames"; their kinds, and what each does, are the
// frame rows of the fault table in faults.cpp.
//
// Frames are counted from 1, from when the fault is given (for machine.json's faults: from the
// start of the process that builds the machine). Each fault but drop-from strikes once; giving
// one again replaces it. The families' packet engines (gqb-controller, tenx-*, fty-40g) take them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/devices/faults.h"

namespace sim::dev {

class FrameFaults {
  public:
    // The byte a corrupt fault inverts.
    static constexpr size_t kCorruptedByte = 60;

    // Takes the frame faults; false (nothing changed) for any other kind.
    bool Apply(const Fault& fault);
    // The offloads a model has, which decide the offload faults it takes.
    enum Offloads : uint32_t {
        kVlanOffloads = 1,       // no-vlan-strip, vlan-leak
        kChecksumInsertion = 2,  // no-checksum-insert
        kChecksumVerdicts = 4,   // checksum-blind
        kQueueSteering = 8,      // no-steering, no-nfs-type
        kCmTagInsertion = 16,    // no-cm-tag
        kSecurityEngines = 32,   // no-security
        kCoalescing = 64,        // no-coalesce
        kFcoeRedirection = 128,  // no-fcoe-redirect
        kAddressFilters = 256,   // accept-all
        kRss = 512,              // rss-wrong-queue
        kFiveTuple = 1024,       // five-tuple-ignored
        kSteerwell = 2048,       // steerwell-ignored
        kTunnels = 4096,         // tunnel-ignored, no-inner-checksum
    };
    // Takes the offload faults of the offloads the model has (a mask of Offloads); false
    // (nothing changed) for any other kind.
    bool ApplyOffload(const Fault& fault, uint32_t offloads = kVlanOffloads);
    // What a model with `offloads` takes, the frame faults and those offloads' faults, as its
    // refusal names them: "drop, drop-from, corrupt, crc-error, foreign and checksum-blind".
    static std::string Taken(uint32_t offloads);

    struct Fate {
        bool deliver = true;         // false: the frame is lost
        bool crcError = false;       // its descriptor reports a CRC error
        bool foreignBefore = false;  // a foreign frame (Foreign) arrives first
    };
    // The fate of the next frame the port receives; a corrupt fault changes the frame itself.
    Fate Next(std::vector<uint8_t>* frame);
    // A frame of the same length as `like` (at least 64 bytes), to and from addresses that are
    // nobody's on the machine.
    static std::vector<uint8_t> Foreign(const std::vector<uint8_t>& like);

    bool noVlanStrip() const { return noVlanStrip_; }
    bool vlanLeak() const { return vlanLeak_; }
    bool checksumBlind() const { return checksumBlind_; }
    bool noChecksumInsert() const { return noChecksumInsert_; }
    bool noSteering() const { return noSteering_; }
    bool noCmTag() const { return noCmTag_; }
    bool noNfsType() const { return noNfsType_; }
    bool noSecurity() const { return noSecurity_; }
    bool noCoalesce() const { return noCoalesce_; }
    bool noFcoeRedirect() const { return noFcoeRedirect_; }
    bool acceptAll() const { return acceptAll_; }
    bool rssWrongQueue() const { return rssWrongQueue_; }
    bool fiveTupleIgnored() const { return fiveTupleIgnored_; }
    bool steerwellIgnored() const { return steerwellIgnored_; }
    bool tunnelIgnored() const { return tunnelIgnored_; }
    bool noInnerChecksum() const { return noInnerChecksum_; }

  private:
    struct CountRow;
    struct OffloadRow;
    static const CountRow kCountRows[5];
    static const OffloadRow kOffloadRows[16];

    uint64_t received_ = 0;
    bool noVlanStrip_ = false, vlanLeak_ = false, checksumBlind_ = false;
    bool noChecksumInsert_ = false, noSteering_ = false, noCmTag_ = false, noNfsType_ = false;
    bool noSecurity_ = false, noCoalesce_ = false, noFcoeRedirect_ = false;
    bool acceptAll_ = false, rssWrongQueue_ = false, fiveTupleIgnored_ = false;
    bool steerwellIgnored_ = false, tunnelIgnored_ = false, noInnerChecksum_ = false;
    uint64_t drop_ = 0, dropFrom_ = 0, corrupt_ = 0, crcError_ = 0, foreign_ = 0;  // 0: none
};

}  // namespace sim::dev
