// Faults of a port's receive path, for the diagnostics' packet tests: what a frame that comes
// back to the port (in loopback) suffers on its way. They belong to the memory name "frames":
//
//   frames.drop=<n>       the n-th frame is lost
//   frames.drop-from=<n>  the n-th frame and every frame after it are lost (a port that stops
//                         receiving)
//   frames.corrupt=<n>    the n-th frame arrives with its byte 60 (its last byte when it is
//                         shorter) inverted
//   frames.crc-error=<n>  the n-th frame arrives intact with the CRC-error bit of its receive
//                         descriptor set
//   frames.foreign=<n>    a frame from and to other addresses arrives just before the n-th frame
//
// and, for good from when they are given, the receive offloads' faults:
//
//   frames.no-vlan-strip  a tagged frame keeps its tag and its descriptor reports none, though
//                         tag stripping is on
//   frames.vlan-leak      the VLAN filter passes every tagged frame, whatever its ID
//   frames.checksum-blind the receive side reports every checksum and SCTP CRC it checks good
//   frames.no-checksum-insert  the transmit side sends frames without the checksums and SCTP
//                         CRCs their descriptors ask it to fill in (and FCoE frames without
//                         their FC CRC)
//   frames.no-steering    the receive side's queue steering (pools by destination address,
//                         traffic classes, ethertype filters) sends every frame to the queue it
//                         would take without them
//   frames.no-nfs-type    the receive side never marks an NFS frame's packet type
//   frames.no-cm-tag      the transmit side sends frames without the congestion-management tag
//                         it is set to insert
//   frames.no-security    the MAC and IP security engines let every frame pass untouched: no
//                         integrity check value is written and none is recognised on receive
//   frames.no-coalesce    receive coalescing delivers every segment as it came
//   frames.no-fcoe-redirect  FCoE frames go where other frames go, whatever their exchange id
//   frames.accept-all     the address filters take every frame, as if promiscuous
//   frames.rss-wrong-queue  receive-side scaling places a frame on the queue after the one its
//                         redirection entry names (its hash and type are still right)
//   frames.five-tuple-ignored  the five-tuple filters steer nothing
//   frames.steerwell-ignored  the perfect-match flow filters steer nothing
//   frames.tunnel-ignored  the cloud (tunnel) filters steer no NVGRE or VXLAN frame
//   frames.no-inner-checksum  the transmit side fills in the outer checksums of a tunnelled
//                         frame but none of its inner frame's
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
