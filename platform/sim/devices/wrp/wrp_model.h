// Model "wrp-adapter": one port of the iWARP cluster adapter, one PCI function per port.
//
// PCI: the family's own vendor id 0x7A5E, device 0x3D00 (or 0x3D10, as machine.json gives it),
// class 0x020000, BAR0 memory (32-bit) of 4 KiB with the register window below. The port is the
// function number of the location.
//
// Register window (BAR0): 32-bit registers, 4-byte accesses aligned to 4; other widths read all
// ones and are ignored on write. Every register not named here is plain storage (reset 0).
//   0x20, 0x24 EEPROM command (bits 15..0 word, bit 16 READ, bit 17 WRITE) and data; the bit of
//              the command reads 1 while it runs, 30 us for a read and the part's 5 ms write
//              cycle for a write (the data register holds a word read at once); a command
//              written while one runs is not taken (and the machine is told); a write into the
//              words the part's write protect guards (param "eeprom_write_protect") runs its time
//              and changes nothing (and the machine is told)
//   0x28, 0x2C flash controller command (bits 31..24 SPI opcode, 23..0 byte address) and data;
//              see "Flash" below
//   0x30       reset and port control, storage, except that a write with bit 0 set resets the
//              port's queue engine (the control queue pair and every queue go; bit 0 reads 0)
//   0x40       work-request doorbell: bits 17..0 queue pair, bit 23 send side, 31..24 count
//   0x44       completion-queue doorbell: bits 14..0 the queue, bits 28..16 entries the host gives
//              back (a new queue has all its entries; counted for the control completion queue)
//   0x50 + 8p  index register of pair p (p = 0, 1): an offset of the internal register space
//   0x54 + 8p  data register of pair p: the internal register that the pair's index names
// Both pairs reach the same internal space; the model counts the data accesses of each pair.
//
// Internal space (plain storage unless named):
//   8p + 4, 8p    high and low half of the control queue pair's context address; writing the
//                 low half (re)creates the control queue pair from the 16-byte context (w2-w3
//                 the control ring) and forgets every queue the port had
//   0x40 + 8 id   creation status of queue id 0..7 (read only): bit 8 the control queue pair, bit 9
//                 a completion queue, bit 11 a completion-event queue of that id exists
//   0xA0          0x80: ready for initialisation
//   0x2084        MDIO control; 0x21F0 bit 0 MDIO frame done (write 1 clears); see "PHY"
//   0x2100 + 0x200p ...  the port's counters, clear on read (see "Counters")
//   0x280C + 0x200p      bits 3..0 set while the lanes are aligned; 0x2800 + 0x200p bits
//                        0x0F0F0000 set while the link is up (the port's own bank only)
//
// Queues. Control work requests (64 bytes) are taken from the control ring when the doorbell
// names the control queue pair (id = port): create/destroy completion queue (0x03/0x05: w0 bits
// 31..16 size, w1 id | event queue << 16, w6-w7 ring, w8-w9 completion context), create/destroy
// completion-event queue (0x16/0x18: w0 bits 13..8 id, w1 size, w6-w7 ring), create/destroy
// NIC queue pair (0x00/0x02: w1 id, w6-w7 its 24-byte context: w2-w3 send ring, w4-w5 receive
// ring). Any other opcode, a queue that exists already or does not exist, a NIC queue pair below
// id 16 or without its completion queue (the one of the same id) fail with error 1. The control
// queue pair completes into completion queue `port` once that queue exists (the request that
// creates it shows only in the status bit): 32-byte entry, w2-w3 the request's w2-w3, w5 the
// control queue pair's id, w6 the error, w7 bit 31 valid, bit 8, bits 5..0 the opcode. Every
// completion written to a queue whose event queue exists also writes an 8-byte event (bit 63
// valid, the queue's completion context). Entries and events are written at the model's own
// index, which wraps; a control completion needs an entry the host gave back (otherwise it is
// lost and the machine is told), so it never overwrites what the host has not taken. NIC
// completions wrap whatever the host left: the host scans a NIC queue for valid entries. The
// model sends an event per completion where the hardware sends one per notification asked for
// (arming is not modelled); an event whose entry still holds one the host has not taken (valid)
// waits, in order, until the host clears that entry, and goes out at the host's next register
// access.
// NIC queue pair: a send doorbell takes that many send work requests (w1 length, w6-w7 buffer)
// and completes each (16 bytes: w3 bit 31 valid, bit 24 transmit, bits 15..0 length); a receive
// doorbell adds that many receive work requests (w0 buffer length, w2-w3 buffer), at most 32. A
// frame sent goes back to the port's own receive side while the PHY is in loopback (device 4
// register 0xC000 bit 14), otherwise, with the link up, to the function "peer" names (a
// loopback plug when it names the port itself), otherwise nowhere. A frame received takes the
// next receive work request and completes it (bit 24 clear, its length); with none posted it is
// dropped; one longer than the buffer completes with error 1. Everything happens within the
// doorbell write: no virtual time passes on the wire. Not modelled: receive filters (every frame
// is taken), the transmit/receive enables, interrupts, flow control, iWARP traffic.
//
// Counters (32-bit unless two offsets, then low/high halves of 64 bits; reading a half clears
// it): 0x2100/0x2104 octets received, 0x2108/0x210C unicast frames sent, 0x2118 multicast
// frames sent, 0x2138 broadcast frames sent, 0x213C/0x2140 octets sent, 0x2180 unicast, 0x2184
// multicast, 0x2188 broadcast frames received, 0x2154 frames longer than their receive buffer,
// 0x217C frames dropped for want of a receive work request; the others read 0.
//
// PHY (MDIO address = port): clause-45 frames (start 00: address, write, read) for every type
// but 2 and 5, clause-22 frames (start 01) for those; a frame for another address or of the other
// kind reads 0xFFFF. A frame takes 25.6 us on the virtual clock. Types 3, 4, 8, 9, 10 run
// firmware: a write of 2 to 1.C300 (after 0) or of 0x40 to 3.E854 (after 0xC0) starts it, a
// write of bit 15 of 1.0000 resets the PHY and stops it; it runs 500 ms after the start. While
// it runs 3.D7EE counts milliseconds, 3.D7FD reads 0x70 (0 otherwise), 3.0021 bit 15 shows the
// link and 7.0030 reads 0x19 with link. Identifier 1.0002/1.0003. Clause 22: register 0 bit 15
// resets (clears at once), register 1 bit 2 shows the link. Other registers are storage.
//
// Flash: the SPI part of the memory "flash" (machine.json "part", default "numonyx-m25p-1m")
// behind the controller. A command write runs one SPI command: 0x06/0x04 alone, 0x01 with the
// data register's low byte, 0x05 reads the status into the data register, 0x0B (and 0x03)
// reads the four bytes of the dword that holds the address (byte 0 in bits 7..0), 0x02
// programs the data register's four bytes at the dword that holds the address, 0xD8/0x20/0x52
// erase at the address, 0xC7/0x60 erase the chip; other opcodes go out with the address. The
// controller is busy (command bit 0) for the command's bytes at 25 MHz and ignores commands
// meanwhile (the machine is told, unless a fault or a stall holds it busy beyond any wait); bits
// 2..1 read 01 (write FIFO ready). Without the memory every read gives all ones.
//
// machine.json memories: "eeprom" (optional): 1024 words, 2048 bytes, little-endian words;
//                        "flash" (optional): the SPI part's size
// params: "mac": "xx:xx:xx:xx:xx:xx" and "phy_type": n (default 4), what makeImage stores;
//         "eeprom_stuck_word": n  a command addressed to word n never finishes (the next command
//                                 takes its place)
//         "eeprom_write_protect": [first, last]  the words the part's write protect guards
//         "link": false           no link partner on the port's cable (default true)
//         "peer": "SSSS:BB:DD.F"  the function at the cable's other end
//         "phy_firmware_running": true  the PHY firmware runs from power-up
//         "phy_no_firmware": true       the PHY firmware never starts
//         "mdio_stuck": true            no MDIO frame completes
//         "not_ready": true             0xA0 never reads 0x80
//         "cqp_stuck": true             the control queue pair never shows ready
//         "refuse_requests": [opcodes]  those control requests fail (error 5), nothing changes
//         "misreport_requests": [opcodes]  their completion names another opcode
//         "lose_frames": n       the next n frames sent are lost on the wire
//         "loopback_plug": true  a loopback plug in the port: every frame sent comes back while
//                                the link is up (excludes "peer")
//         "corrupt_frames": n    the next n frames received have their last byte inverted
//         "silent_sends": n      the next n send work requests complete nothing
//         "flash_stall": {"opcode": o, "count": n, "ms": t}  the n-th command with opcode o
//                                   (from power-up) is lost and the controller shows busy for
//                                   t ms (default 20000)
// faults: "flash.<fault>": the part faults of the SPI part; "flash.interface-busy" makes the
//         controller busy for good. "link.lane-out-of-sync": lane 3 never syncs (0x280C reads
//         0x7 with the link up); "link.unaligned": the lanes sync but lane 0 never aligns
//         (0x2800 reads 0x0F0E0000 with the link up).
//
// Images: makeImage "eeprom": word 0 = 0x0005; sections at 21, 37, 101, 109 and 161, each with
// its two-letter tag at start + 2; section 2 holds the MAC address at s+5..s+7 (high byte
// first), the PHY type of every port at s+12 and s+13, PHY addresses 0..3 at s+56 and s+57, and
// at s+63 the 16-bit sum of words s..s+62; every other word is 0xFFFF. makeImage "flash": a
// 64 KiB firmware pattern at the start, the rest erased.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/device.h"
#include "platform/sim/devices/persistent_memory.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/devices/wire.h"
#include "platform/sim/devices/wrp/wrp_phy.h"

namespace sim::dev::wrp {

constexpr const char* kModelName = "wrp-adapter";
constexpr uint16_t kVendorId = 0x7A5E;
constexpr uint16_t kDeviceId = 0x3D00;
constexpr uint16_t kDeviceIdDual = 0x3D10;
constexpr uint32_t kClassCode = 0x020000;
constexpr uint32_t kBar0Size = 0x1000;

constexpr uint32_t kIndexRegister = 0x50;
constexpr uint32_t kDataRegister = 0x54;
constexpr uint32_t kPairStride = 8;
constexpr uint32_t kPairCount = 2;
constexpr uint32_t kEepromCommand = 0x20;
constexpr uint32_t kEepromData = 0x24;
constexpr uint32_t kEepromRead = 1u << 16;
constexpr uint32_t kEepromWrite = 1u << 17;
constexpr uint32_t kEepromWords = 1024;
constexpr uint32_t kFlashCommand = 0x28;
constexpr uint32_t kFlashData = 0x2C;
constexpr uint32_t kResetControl = 0x30;
constexpr uint32_t kWorkDoorbell = 0x40;
constexpr uint32_t kCompletionDoorbell = 0x44;
constexpr uint32_t kFlashSize = 0x100000;
constexpr const char* kDefaultFlashPart = "numonyx-m25p-1m";

// The sections of the image the model makes: starts, and the two-letter tags of sections 1..5.
constexpr uint16_t kSectionStarts[5] = {21, 37, 101, 109, 161};
constexpr uint16_t kSectionTags[5] = {0x5746, 0x5753, 0x414D, 0x4F52, 0x464E};
constexpr uint16_t kSection2 = 37;

// Control request opcodes and the error a refused one completes with.
constexpr uint8_t kOpCreateQp = 0x00;
constexpr uint8_t kOpDestroyQp = 0x02;
constexpr uint8_t kOpCreateCq = 0x03;
constexpr uint8_t kOpDestroyCq = 0x05;
constexpr uint8_t kOpCreateCeq = 0x16;
constexpr uint8_t kOpDestroyCeq = 0x18;

class WrpAdapter : public Device, public CabledPort {
  public:
    static std::unique_ptr<WrpAdapter> Create(const ModelContext& ctx, std::string* error);

    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;
    bool InjectFault(const std::string& spec, std::string* error) override;

    // A frame arriving from the cable.
    void ReceiveFromWire(const std::vector<uint8_t>& frame);
    void FromCable(const std::vector<uint8_t>& frame, uint64_t) override { ReceiveFromWire(frame); }
    uint32_t FastestMbps() const override { return kLinkMbps; }
    Wire* CableEnd() override { return &wire_; }
    static constexpr uint32_t kLinkMbps = 10000;

    // Test access: the internal register space and the data accesses made through each pair.
    uint16_t EepromWord(uint32_t word) const;
    uint32_t Internal(uint32_t offset) const;
    void SetInternal(uint32_t offset, uint32_t value);
    uint32_t PairAccesses(uint32_t pair) const;
    uint32_t Register(uint32_t offset) const;

    // One control request as the model carried it out.
    struct ControlRecord {
        uint8_t opcode;
        uint32_t id;  // the queue it named
        uint32_t error;
        uint64_t context;  // the request's w2-w3
    };
    std::vector<ControlRecord> ControlRequests() const;
    // The queues that exist now.
    struct QueueSet {
        bool controlQp = false;
        std::set<uint32_t> completionQueues, eventQueues, queuePairs;
    };
    QueueSet Queues() const;
    struct FrameStats {
        uint64_t sent = 0, received = 0, dropped = 0, lost = 0;
        uint64_t receiveCredits = 0;  // receive work requests posted and not yet used
    };
    FrameStats Frames() const;
    // Completions lost for want of an entry the host had given back.
    uint64_t Overflows() const;
    // EEPROM and flash-controller commands written while the last one still ran.
    uint64_t CommandsWhileBusy() const;
    // The last 256 frames the port put on the wire, in order.
    std::vector<std::vector<uint8_t>> SentFrames() const;
    const SpiFlash* Flash() const { return flash_.get(); }
    WrpPhy& Phy() { return phy_; }

  private:
    struct CompletionQueue {
        uint32_t size = 0, eventQueue = 0, entryBytes = 16, produce = 0;
        uint32_t free = 0;  // entries the host has given back
        uint64_t ring = 0, context = 0;
    };
    struct EventQueue {
        uint32_t size = 0, produce = 0;
        uint64_t ring = 0;
        // Events waiting for their entry, in order: runs of one value and its count.
        std::deque<std::pair<uint64_t, uint64_t>> held;
    };
    struct QueuePair {
        uint64_t sendRing = 0, receiveRing = 0;
        uint32_t sendIndex = 0, receiveIndex = 0, credits = 0;
    };

    WrpAdapter() = default;
    bool Configure(const ModelContext& ctx, std::string* error);
    bool ApplyFault(const std::string& spec, std::string* error);
    static uint32_t DataPairAt(uint64_t offset);

    void RunEepromCommand(uint32_t command);
    uint32_t EepromCommandRegister() const;
    uint32_t ReadInternal(uint32_t offset);
    void WriteInternal(uint32_t offset, uint32_t value);
    void WriteDirect(uint32_t offset, uint32_t value);

    // Queues (wrp_queues_model.cpp).
    void ResetQueueEngine();
    void CreateControlQp();
    void RunControlRing(uint32_t count);
    void RunControlRequest(const uint32_t* words);
    void WriteCompletion(uint32_t cq, const uint32_t* entry);
    // An event for the queue: written at its index when the host has taken that entry, else
    // held back behind those already waiting.
    void PostEvent(EventQueue& eq, uint64_t event);
    // Writes the held events into the entries the host has taken since (the lock held).
    void DeliverHeldEvents();
    bool WriteEventIfTaken(EventQueue& eq, uint64_t event);
    // A write of the completion-queue doorbell: entries the host gives back.
    void GiveBackCompletions(uint32_t value);
    void RunSendRing(uint32_t id, uint32_t count);
    // A frame reaching the port's receive side (the lock held).
    void ReceiveLocked(std::vector<uint8_t> frame);
    uint32_t QueueStatus(uint32_t id) const;
    bool ReadCounter(uint32_t offset, uint32_t* value);
    void CountFrame(bool sent, const std::vector<uint8_t>& frame);

    // Flash controller (wrp_flash_model.cpp).
    void RunFlashCommand(uint32_t command);
    uint32_t FlashCommandRegister() const;

    bool LinkUp() const;

    Host* host_ = nullptr;
    std::string location_;
    uint32_t port_ = 0;
    std::unique_ptr<PersistentMemory> eeprom_;
    int64_t stuckWord_ = -1;
    mutable std::mutex lock_;
    std::array<uint32_t, kBar0Size / 4> registers_{};
    std::map<uint32_t, uint32_t> internal_;
    std::array<uint32_t, kPairCount> pairAccesses_{};

    // Faults and settings.
    bool link_ = true;
    std::string peer_;
    bool notReady_ = false;
    bool cqpStuck_ = false;
    std::set<uint32_t> refused_, misreported_;
    uint64_t loseFrames_ = 0, corruptFrames_ = 0, silentSends_ = 0;
    bool loopbackPlug_ = false;
    bool laneOutOfSync_ = false, laneUnaligned_ = false;

    // Queue engine.
    bool controlQp_ = false;
    uint64_t controlRing_ = 0;
    uint32_t controlIndex_ = 0;
    std::map<uint32_t, CompletionQueue> cqs_;
    std::map<uint32_t, EventQueue> ceqs_;
    std::map<uint32_t, QueuePair> qps_;
    std::vector<ControlRecord> controlLog_;
    FrameStats frames_;
    uint64_t overflows_ = 0;
    std::vector<std::vector<uint8_t>> sentFrames_;
    Wire wire_;  // the cable to the peer; what leaves goes once the lock is released
    std::map<uint32_t, uint64_t> counters_;

    // Flash controller.
    std::unique_ptr<SpiFlash> flash_;
    uint32_t flashCommand_ = 0;
    uint64_t flashBusyUntilNs_ = 0;
    bool flashInterfaceBusy_ = false;
    // The stall: the flashStallCount_-th command of flashStallOpcode_ (0: none).
    uint64_t flashStallOpcode_ = 0, flashStallCount_ = 0, flashStallMs_ = 20000;
    uint64_t flashStallSeen_ = 0;

    // EEPROM controller: the command in progress ends at eepromBusyUntilNs_; words from
    // protectedFirst_ to protectedLast_ are write-protected (none when first > last).
    uint64_t eepromBusyUntilNs_ = 0;
    bool eepromStuck_ = false;
    uint32_t protectedFirst_ = 1, protectedLast_ = 0;
    uint64_t commandsWhileBusy_ = 0;
    bool flashStalled_ = false;

    WrpPhy phy_;
    bool mdioStuck_ = false;
    bool mdioPending_ = false;
    uint64_t mdioDoneNs_ = 0;
    uint32_t mdioResult_ = 0;
};

// The model's registry entry (no example function: the example machine does not carry it).
ModelInfo WrpModel();

// The EEPROM image the model makes for these params.
std::vector<uint16_t> MakeEepromWords(const nlohmann::json& params);
// The flash image the model makes.
std::vector<uint8_t> MakeFlashImage();

// A machine.json function entry of the model, without "location" (with its EEPROM and flash,
// files "nvm/wrp-<device>.bin" and "nvm/wrp-<device>-flash.bin", unless the caller changes them).
nlohmann::json WrpExampleFunction(uint16_t deviceId = kDeviceId);

}  // namespace sim::dev::wrp
