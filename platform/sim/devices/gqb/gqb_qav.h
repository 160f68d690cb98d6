// The transmit scheduler of the Sabri controller (MAC id 68) in its QAV mode: a credit-based
// shaper per stream-reservation queue, launch times, strict priority between the queues and
// the link's wire time, on the virtual clock.
//
// Registers: 0x3570 QAV control (bit 0 QAV mode, bit 4 "most empty first" fetching, bit 5
// fetch timer, bit 8 launch policy SR (clear: strict priority), bit 9 launch timer, bits
// 31:16 the launch timer's prefetch), 0x3574 the QAV priority of each queue (2 bits; kept),
// 0x355C the largest frame in units of 64 bytes (kept), 0x3004 + 0x40q (queues 0 and 1) bit 31
// stream-reservation mode and bits 15:0 the idle slope, 0x300C + 0x40q the credit maximum
// (kept), and 0x10014 + 0x100q (q 0 to 3) the frames queue q sent, written 0 to clear. The
// counters count in every mode.
//
// With QAV mode on, a tail write no longer sends at once: the scheduler sends a queue's next
// frame (its descriptors from the head to its end of packet, complete in the ring) when the
// wire is free, the transmitter (TCTL bit 1) and the queue (TXDCTL bit 25) are on and:
// - under launch policy SR, a queue in stream-reservation mode has earned the credit for it:
//   it sends at most idle slope / 61034 of the link's rate, counted on the frame's wire bytes
//   (frame, CRC, preamble and inter-frame gap). Its credit grows at the idle slope while a
//   frame waits and falls at the link's rate less the idle slope while one is on the wire; a
//   frame starts when the credit is not negative. A queue that runs empty keeps no positive
//   credit;
// - with the fetch or the launch timer on, a frame behind a context descriptor (type 2) waits
//   for the launch time in its word 1 bits 24:0: 32 ns units within the system time's second
//   (SYSTIM nanoseconds modulo 10^9); a launch time more than half a second ahead is taken as
//   past and the frame goes at once;
// - of the queues that could start at the same moment the lowest-numbered goes first (strict
//   priority).
// Frames take their wire time at the link's speed (1000 Mb/s while there is no link) and leave
// at the virtual time the scheduler gives them; the scheduler catches up before every register
// access of the port and after every write, so a poll of the head or of the counters sees the
// frames that have left by then. Leaving QAV mode sends the frames still waiting at once.
//
// Faults: qav.no-shaping (stream-reservation queues send at line rate), qav.launch-ignored
// (launch times are not waited for), qav.no-priority (queues that could start together take
// turns), qav.stalled (in QAV mode no frame ever leaves).
//
// Not modelled: the credit maximum and the QAV priorities (every queue is kept to its index's
// rank), the fetching policy, the launch timer's prefetch window, queues 4 and above. A frame the
// scheduler sends during a register read reaches a cabled peer at the port's next write.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sim::dev {

class GqbController;
class GqbPacketEngine;

class GqbQav {
  public:
    GqbQav(GqbController& controller, GqbPacketEngine& engine) : c_(controller), e_(engine) {}
    void AddRegisters();
    // True while the scheduler, not the tail write, sends the frames. Asked on every register
    // access, so it looks at the control register's stored value directly.
    bool Shapes() const { return (*control_ & 1u) != 0; }
    // A frame of the queue has left the port.
    void CountSent(uint32_t queue);
    // Sends the frames that are due by now; after a write (`changed`) it looks at every queue
    // again, otherwise only when the next frame's moment has come.
    void CatchUp(bool changed) {
        if (!Idle()) Schedule(changed);
    }
    // True when a catch-up without a write has nothing to look at.
    bool Idle() const { return !shaping_ && !Shapes(); }
    // "qav." faults; false with a message for an unknown one.
    bool ApplyFault(const std::string& spec, std::string* error);

  private:
    static constexpr uint32_t kQueues = 4;
    // The head frame of a queue, read from its descriptors.
    struct Head {
        uint32_t bytes = 0;
        bool launch = false;  // a context descriptor gave a launch time
        uint32_t launchUnits = 0;
    };
    void Schedule(bool changed);
    bool Runnable(uint32_t queue) const;
    bool PeekHead(uint32_t queue, Head* head) const;
    // The earliest virtual time the head frame may start.
    uint64_t Earliest(uint32_t queue, const Head& head) const;
    uint64_t WireNs(uint32_t bytes) const;
    bool Shaped(uint32_t queue) const;
    // The shaped queue's credit at the moment it has waited for since `from`, and that moment.
    void CreditSince(uint32_t queue, int64_t* credit, uint64_t* from) const;

    GqbController& c_;
    GqbPacketEngine& e_;
    // The QAV control register once it is added; until then a word that reads 0, so that the
    // test on every register access needs no null check.
    static constexpr uint32_t kNoControl = 0;
    const uint32_t* control_ = &kNoControl;
    bool shaping_ = false;                   // QAV mode was on at the last catch-up
    uint64_t wireFree_ = 0;                  // the wire is busy until then
    std::array<uint64_t, kQueues> since_{};  // when the head frame was ready (0: none)
    // A shaped queue's credit, in nanoseconds of the link times 61034, as it stood at
    // creditNs_ (the end of its last frame on the wire).
    std::array<int64_t, kQueues> credit_{};
    std::array<uint64_t, kQueues> creditNs_{};
    uint64_t nextEvent_ = 0;  // no frame can start before then (while nothing is written)
    uint32_t lastServed_ = kQueues - 1;
    bool noShaping_ = false, launchIgnored_ = false, noPriority_ = false, stalled_ = false;
};

}  // namespace sim::dev
