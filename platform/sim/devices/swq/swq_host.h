// The switch host function model (swq_model.h tells what it models); this header is shared by
// its source files: swq_model.cpp (creation, the global window with its SPI controller, VPD and
// faults), swq_regs_model.cpp (the register BAR), swq_queues_model.cpp (the DMA engine),
// swq_mailbox_model.cpp (the mailboxes and the switch manager) and swq_vf_model.cpp (a virtual
// function's registers on its PF).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/device.h"
#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/frame_faults.h"
#include "platform/sim/devices/interrupt_faults.h"
#include "platform/sim/devices/model_lock.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/devices/wire.h"

namespace sim::dev::swq {

constexpr uint32_t kQueues = 256;              // queue pairs of the host interface
constexpr uint32_t kRegisterWords = 1u << 20;  // the 4 MiB register BAR

// The eight global counters (registers 0x3800 to 0x3807).
enum GlobalCounter : uint32_t {
    kFramesSent = 0,
    kFramesReceived,
    kReceiveDrops,  // no receive descriptor, or the receive side off
    kVlanRefused,   // a tagged frame the VLAN table does not take
    kFramesLooped,  // sent back by the switch
    kFramesToSwitch,
    kFramesLost,  // lost on the way back (frame faults)
    kDmaFaults,
    kGlobalCounters
};

class SwqHost : public Device {
  public:
    static std::unique_ptr<Device> Create(const ModelContext& ctx, std::string* error);

    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;
    bool HotDwordWrite(int bar, uint64_t* offset, DwordWrite* write) override;
    void ConfigWritten(uint32_t offset, unsigned width, uint32_t value) override;
    bool InjectFault(const std::string& spec, std::string* error) override;

    // A frame that arrives on the cable (Wire::Flush of the port at the other end).
    void Deliver(const std::vector<uint8_t>& frame);

    SpiFlash* flash() const { return flash_.get(); }

    // ---- Test access ----
    struct FrameStats {
        uint64_t counters[kGlobalCounters] = {};
        uint64_t tailWrites = 0;  // writes of any transmit tail register
    };
    FrameStats Frames() const;
    std::vector<std::vector<uint8_t>> SentFrames() const;
    uint32_t Register(uint32_t index) const;
    // The ids of the messages the switch manager took from the PF, in order.
    std::vector<uint16_t> SwitchManagerMessages() const;
    // The status of each answer with an error record it sent (0: done), in order.
    std::vector<int32_t> SwitchManagerStatuses() const;

    // ---- Called by a virtual function of this PF (each takes the PF's lock) ----
    // A register of VF `vf` that lives in the PF; false when the VF keeps it itself.
    bool VfRegister(uint32_t vf, uint32_t index, bool write, uint32_t* value);
    void VfReset(uint32_t vf);

  private:
    explicit SwqHost(const ModelContext& ctx) : config_(ctx.config), host_(ctx.host) {}

    bool ApplyFault(const std::string& spec, std::string* error);
    bool ApplyHostFault(const std::string& spec);

    // The flash semaphore and the SPI controller of the global window (swq_model.cpp).
    bool AgentHolds() const;
    bool Busy() const;
    void Settle();
    void StartCommand(uint32_t control);
    void ControlWrite(uint32_t value);
    // A whole-word write of the control register, as MemWrite makes it; 1.
    static uint8_t ControlWordWrite(Device* device, uint32_t value);
    // Tells the machine of a rule of the hardware its driver broke.
    void Violation(const char* what) {
        if (host_ != nullptr) host_->Violation(what);
    }
    void Select();
    uint32_t GlobalRead(uint64_t offset);
    void GlobalWrite(uint64_t offset, uint32_t value);
    // The word of the global window at a dword-aligned offset: the SPI controller's and the
    // semaphore's in fields of their own (a flash pass reaches them millions of times), every
    // other one in the map.
    uint32_t* GlobalWord(uint64_t aligned);
    uint32_t GlobalWordRead(uint64_t aligned) const;

    // The register BAR (swq_regs_model.cpp), with the lock held.
    bool InitRegisters(const ModelContext& ctx, std::string* error);
    uint32_t RegRead(uint32_t index);
    void RegWrite(uint32_t index, uint32_t value);
    void ResetDataPath();
    void RecordFault(uint32_t block, uint64_t address, uint32_t detail, uint32_t type,
                     uint32_t queue);
    void SetLink(bool up);

    // The DMA engine (swq_queues_model.cpp), with the lock held.
    bool QueueCounterRead(uint32_t index, uint32_t* value) const;
    void RunTransmit(uint32_t queue);
    void FillChecksums(std::vector<uint8_t>* frame);
    void PushDescriptor(uint32_t queue, uint32_t index);
    void TransmitDescriptor(uint32_t queue, uint64_t at, const uint32_t* pushed);
    void Route(uint32_t queue, std::vector<uint8_t> frame, uint16_t vlan);
    void Receive(uint32_t queue, std::vector<uint8_t> frame, uint16_t vlan);
    void ReceiveOne(uint32_t queue, const std::vector<uint8_t>& frame, uint16_t vlan,
                    bool crcError);
    bool VlanAccepted(uint16_t vlan) const;
    // Receive-side scaling (swq_rx_steering.cpp): the queue, hash and type of a frame that came
    // back to `queue`; not spread when RSS is off or does not hash the frame.
    struct RssVerdict {
        bool spread = false;
        uint32_t queue = 0;
        uint32_t hash = 0;
        uint8_t type = 0;
    };
    RssVerdict SpreadReceive(uint32_t queue, const std::vector<uint8_t>& frame) const;
    bool Looped(uint32_t queue) const;
    int32_t OwnerVf(uint32_t queue) const;               // -1: the PF's
    int32_t VfQueue(uint32_t vf, uint32_t queue) const;  // -1: not the VF's

    // The mailboxes (swq_mailbox_model.cpp), with the lock held; true when the write was theirs.
    bool MailboxWrite(uint32_t index, uint32_t value);
    void ControlWrite(uint32_t* own, uint32_t* peer, uint32_t value);
    void SwitchManagerRun();
    void SwitchManagerReply(uint16_t id, const std::vector<uint32_t>& message);
    bool SwitchManagerAccepts(uint16_t id, const std::vector<uint32_t>& message) const;
    void SwitchManagerHeader(uint32_t version);

    // A virtual function (swq_vf_model.cpp): its PF, and its registers, with the VF's lock held.
    SwqHost* Pf() const;
    uint32_t VfRead(uint32_t index);
    void VfWrite(uint32_t index, uint32_t value);

    ConfigSpace* config_;
    Host* host_;
    mutable ModelLock mutex_;
    std::vector<uint32_t> regs_;           // the register BAR, one word per register
    std::map<uint64_t, uint32_t> global_;  // the global window's other words
    uint32_t semaphoreWord_ = 0;           // the flash semaphore's kept bits (bit 0 is live)
    uint32_t spi_[4] = {};                 // data out, data in, header, control
    std::vector<uint8_t> vpd_;
    std::unique_ptr<SpiFlash> flash_;
    bool selected_ = false;
    uint32_t linkStatus_ = 0;  // the trained link, as the description gave it

    // The SPI controller.
    InterfaceFaults controller_;
    uint64_t byteNs_ = 320;
    uint64_t busyUntilNs_ = 0;
    uint32_t dataIn_ = 0;
    bool pendingIn_ = false;
    uint64_t lostCommands_ = 0;
    // The flash semaphore.
    bool hostOwns_ = false;
    bool agentForever_ = false;
    uint64_t agentPeriodNs_ = 0, agentHoldNs_ = 0, agentFirstNs_ = 0;

    // The DMA engine.
    struct QueueCounters {
        uint32_t txPackets = 0;
        uint64_t txBytes = 0;
        uint32_t rxPackets = 0;
        uint32_t rxDrops = 0;
        uint64_t rxBytes = 0;
    };
    std::vector<QueueCounters> counters_ = std::vector<QueueCounters>(kQueues);
    uint32_t stats_[kGlobalCounters] = {};
    uint64_t tailWrites_ = 0;
    std::vector<std::vector<uint8_t>> sent_;
    FrameFaults frameFaults_;
    Wire wire_;

    // The switch manager behind the PF's mailbox: its positions in its own window (tail) and in
    // the PF's (read), the words of a message still arriving, what it has to send.
    struct SwitchManager {
        bool open = false;
        uint16_t tail = 1;
        uint16_t read = 1;
        uint32_t header = 0;
        std::vector<uint32_t> arriving;
        std::deque<uint32_t> out;
        std::vector<uint16_t> taken;
        std::vector<int32_t> statuses;
        uint32_t lportMap = 0;
        bool malformed = false;  // faults: the next reply, the next header
        bool errorHeader = false;
        bool badVersion = false;
    } sm_;

    // The PF's side of its VFs' mailboxes and loopbacks; a VF's own place of its PF.
    static constexpr uint32_t kVfs = 64;
    uint32_t vfControl_[kVfs] = {};
    bool vfLoopback_[kVfs] = {};
    std::string pfLocation_;
    uint32_t vfIndex_ = 0;
    bool corruptMailbox_ = false;      // fault: words a VF writes into the mailbox lose bit 0
    bool dmaBusy_ = false;             // fault: DMA control shows DMA pending for good
    bool resetStuck_ = false;          // fault: the chip does not leave its reset
    bool queueStuck_ = false;          // fault: an enabled queue does not stop
    InterruptFaults interruptFaults_;  // interrupt.no-message, interrupt.masked-vector=<v>

    // params "stuck_bits": register-BAR byte offset -> the bits that always read 0.
    std::map<uint32_t, uint32_t> stuckBits_;
};

}  // namespace sim::dev::swq
