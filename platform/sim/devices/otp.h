// One-time-programmable memory (OTP) with lock bits, and the register interface in front of it.
//
// Geometry: `words` words of 4 bytes; every `wordsPerLock` consecutive words form a lock block
// with one lock bit. Unprogrammed bits read 0; programming can only set bits (0 -> 1), never
// clear them; a set lock bit refuses any further programming of its block and can never be
// cleared either.
//
// Memory file: the words (word i at bytes 4i..4i+3, little-endian), then one byte per lock
// block (bit 0 set = locked). A fresh OTP is all zeros (makeImage gives that; an absent file is
// not one, as files are created erased to 0xFF).
//
// Registers:
//   Control (OTP_CTL)
//     bits 15..0  ADDR (RW): word index (word operations) or lock block index (lock operations)
//     bits 17..16 OP (RW): 0 read word, 1 program word (the bits set in OTP_DATA are set in
//                 the word), 2 read lock bit (into OTP_DATA bit 0), 3 set lock bit
//     bit 30      ERROR (RO): the last command did nothing (below)
//     bit 31      START/BUSY (RW, self-clearing): writing 1 starts a command; reads 1 until it
//                 has finished (a read 1 us, a program or a lock 100 us)
//   Data (OTP_DATA): the word to program; the word or lock bit read once BUSY has cleared.
//   Info (OTP_INFO, read-only): bits 15..0 words, bits 23..16 words per lock block, bits 31..24
//     bytes per word (4).
// ERROR: an address beyond the OTP, a program of a word in a locked block, refuse-command.
// Programming a word with bits that are already set is no error (they stay set); programming
// that would clear bits cannot happen (the hardware only sets). A START while BUSY is ignored.
//
// Faults: stuck-busy (the next program or lock never finishes: BUSY from then on),
// program-no-effect, power-cut=<n> (program and lock operations count; the cut one sets only the
// low half of its bits, and from then on reads give all ones and nothing changes),
// interface-busy, refuse-command.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/persistent_memory.h"

namespace sim::dev {

namespace otp {
constexpr uint32_t kAddressMask = 0xFFFF;
constexpr unsigned kOpShift = 16;
constexpr uint32_t kOpMask = 3u << kOpShift;
constexpr uint32_t kOpRead = 0;
constexpr uint32_t kOpProgram = 1;
constexpr uint32_t kOpReadLock = 2;
constexpr uint32_t kOpLock = 3;
constexpr uint32_t kError = 1u << 30;
constexpr uint32_t kStart = 1u << 31;
constexpr uint32_t kBytesPerWord = 4;
constexpr uint32_t kDefaultWords = 64;
constexpr uint32_t kDefaultWordsPerLock = 2;
constexpr uint64_t kReadNs = 1000;
constexpr uint64_t kProgramNs = 100'000;
}  // namespace otp

class OtpBlock {
  public:
    // Bytes of the memory file of an OTP of this geometry (0 when the geometry is invalid:
    // words 1..65535, wordsPerLock dividing words).
    static uint64_t FileSize(uint32_t words, uint32_t wordsPerLock);
    static std::unique_ptr<OtpBlock> Open(const std::string& path, uint32_t words,
                                          uint32_t wordsPerLock, std::string* error);
    OtpBlock(std::unique_ptr<PersistentMemory> memory, uint32_t words, uint32_t wordsPerLock);

    uint32_t ReadControl();
    void WriteControl(uint32_t value);
    uint32_t ReadData();
    void WriteData(uint32_t value);
    uint32_t Info() const;

    uint32_t words() const { return words_; }
    uint32_t lockBlocks() const { return words_ / wordsPerLock_; }
    uint32_t Word(uint32_t index) const;  // as stored
    bool Locked(uint32_t block) const;

    PartFaults& partFaults() { return partFaults_; }
    InterfaceFaults& interfaceFaults() { return faults_; }
    // How long a program and a lock take (default otp::kProgramNs each), for controllers whose
    // OTP programs faster than this generic one.
    void SetTimings(uint64_t programNs, uint64_t lockNs) {
        programNs_ = programNs;
        lockNs_ = lockNs;
    }

    struct Stats {
        uint64_t programs = 0;
        uint64_t locks = 0;
        uint64_t errors = 0;
        uint64_t ignored = 0;  // START while busy
    };
    const Stats& stats() const { return stats_; }

  private:
    bool Busy() const;
    void Run(uint32_t op, uint32_t address);

    std::unique_ptr<PersistentMemory> memory_;
    uint32_t words_;
    uint32_t wordsPerLock_;
    PartFaults partFaults_;
    InterfaceFaults faults_;
    Stats stats_;

    uint32_t fields_ = 0;
    uint32_t data_ = 0;
    bool error_ = false;
    uint64_t busyUntilNs_ = 0;
    uint64_t programNs_ = otp::kProgramNs;
    uint64_t lockNs_ = otp::kProgramNs;
    uint32_t pendingData_ = 0;  // the result of a read, shown once BUSY clears
    bool pending_ = false;
};

}  // namespace sim::dev
