// SPI parts and their two front-ends.
//
// A part (SPI NOR flash, SPI EEPROM) is a byte-level target: chip select falls, bytes pass in
// both directions, chip select rises. Two front-ends drive a target:
//
// - SpiBitSerial: the four lines as a register drives them (chip select, clock, data to the part,
//   data from the part). Mode 0, most significant bit first: the part samples its data input on
//   the rising clock edge and drives the next output bit on the falling edge; the first bit of a
//   byte that the part answers is on its output as soon as the byte before it is complete (that
//   is, after the falling edge that ends it), so a master samples it without a clock pulse.
// - SpiTransfer: one whole command (opcode, address, data out, bytes in), for controller-style
//   register sets that hand the part whole commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::dev {

class SpiTarget {
  public:
    virtual ~SpiTarget() = default;
    // Chip select fell: a new command begins.
    virtual void Select() = 0;
    // The byte the part drives during the next byte time, given the bytes received so far.
    // Called once per byte time, before that byte's bits arrive. 0xFF where the part does not
    // drive its output (the line floats high).
    virtual uint8_t NextOut() = 0;
    // One complete byte from the master.
    virtual void Receive(uint8_t byte) = 0;
    // Chip select rose. `byteBoundary` is false when it rose in the middle of a byte, which
    // voids a command that writes (as on real parts).
    virtual void Deselect(bool byteBoundary) = 0;
    // One whole command as SpiTransferBytes sends it, when the part has a shorter way to the
    // same effect for it: true when done (`rx` filled), false to go byte by byte.
    virtual bool TransferWhole(const uint8_t* tx, size_t txCount, uint8_t* rx, size_t rxCount) {
        (void)tx, (void)txCount, (void)rx, (void)rxCount;
        return false;
    }
};

// Bit-serial front-end of one SPI target.
class SpiBitSerial {
  public:
    explicit SpiBitSerial(SpiTarget* target) : target_(target) {}
    // The levels of the master's three lines after a register write. `chipSelectHigh` true =
    // part deselected. A line change and a clock edge in the same write act as data first,
    // then the edge (the data line has settled by the time the clock moves).
    // Inline: a bit-banged pass drives the lines tens of millions of times; a change of chip
    // select and a completed byte, a few per command, go out of line.
    void Drive(bool chipSelectHigh, bool clock, bool dataToPart) {
        if (chipSelectHigh || csHigh_) {
            DriveSelect(chipSelectHigh, clock);
            return;
        }
        if (!DriveWithinByte(clock, dataToPart)) CompleteByte(dataToPart);
    }
    // Drive's work for a selected part whose chip select stays low, when it stays inside this
    // front-end: true when done; false, with nothing changed, for the rising edge that completes
    // a byte (the part must take it: CompleteByte). A model's hot register write takes this
    // without a call, so that it needs no stack frame.
    bool DriveWithinByte(bool clock, bool dataToPart) {
        if (clock == clock_) return true;
        if (clock) {
            if (inShift_ >= 0x80) return false;  // the eighth bit
            ShiftIn(dataToPart);
            return true;
        }
        clock_ = false;
        if (fall_ != Fall::kNextBit) {
            FallAfterSelectOrByte();
            return true;
        }
        if (outBit_ > 0) --outBit_;
        return true;
    }
    // The rising edge DriveWithinByte leaves: the eighth bit, which the part takes with the
    // byte.
    void CompleteByte(bool dataToPart) {
        ShiftIn(dataToPart);
        ByteComplete();
    }
    // The part's output line; high while deselected.
    bool DataFromPart() const { return csHigh_ || ((outByte_ >> outBit_) & 1) != 0; }
    bool selected() const { return !csHigh_; }

  private:
    // What the next falling clock edge does to the output line.
    enum class Fall : uint8_t {
        kNextBit,   // the next bit of the byte (the last one stays)
        kFirstBit,  // a byte is complete: the first bit of the one the part drives next
        kNone,      // selected with the clock high: its first falling edge drives no bit
    };
    // A rising clock edge: the part samples its data input.
    void ShiftIn(bool dataToPart) {
        clock_ = true;
        inShift_ = (inShift_ << 1) | (dataToPart ? 1 : 0);
    }
    void FallAfterSelectOrByte() {
        if (fall_ == Fall::kFirstBit) {
            outByte_ = nextOutByte_;
            outBit_ = 7;
        }
        fall_ = Fall::kNextBit;
    }
    // Chip select high, or falling: the command ends or begins.
    void DriveSelect(bool chipSelectHigh, bool clock);
    // Eight bits in: the part takes the byte and tells the next one it drives.
    void ByteComplete();

    // The bits of the byte coming in, below a leading 1 (1 alone: none yet; eight bits when
    // it reaches 0x100).
    static constexpr uint32_t kNoBitsIn = 1;

    SpiTarget* target_;
    bool csHigh_ = true;
    bool clock_ = false;
    Fall fall_ = Fall::kNextBit;
    uint32_t inShift_ = kNoBitsIn;
    uint8_t outByte_ = 0xFF;      // the byte on the output line while selected
    uint8_t nextOutByte_ = 0xFF;  // the byte the part drives after the one just complete
    int outBit_ = 0;              // index (7..0) of the bit on the output line
};

// Command-level front-end: one chip-select cycle that sends `tx`, then clocks in `rxCount` bytes
// (sending zeros) and returns them.
std::vector<uint8_t> SpiTransfer(SpiTarget& target, const std::vector<uint8_t>& tx,
                                 size_t rxCount = 0);
// The same with the caller's buffers, for front-ends that run a command per access: nothing is
// allocated. `rx` may be null when rxCount is 0. The command goes whole when the part takes it
// so, else byte by byte (SpiTransferByBytes).
void SpiTransferByBytes(SpiTarget& target, const uint8_t* tx, size_t txCount, uint8_t* rx,
                        size_t rxCount);
inline void SpiTransferBytes(SpiTarget& target, const uint8_t* tx, size_t txCount, uint8_t* rx,
                             size_t rxCount) {
    if (!target.TransferWhole(tx, txCount, rx, rxCount))
        SpiTransferByBytes(target, tx, txCount, rx, rxCount);
}

}  // namespace sim::dev
