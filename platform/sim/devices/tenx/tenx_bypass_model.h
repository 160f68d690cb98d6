// The bypass controller of a tarke or Yimda board, which can connect the two ports to each
// other when the host fails. The host talks to it over three software-definable pins: a clock,
// a data line to the controller and one from it.
//
// Protocol: START is the data line falling while the clock is high; the controller then samples
// 32 command bits on the rising clock edges, most significant first, and after each falling edge
// drives the matching bit of its answer. STOP is the data line rising while the clock is high;
// a command of 32 bits is then carried out. Bits 30-31 of a command name a page (0 control and
// status, 1 settings, 2 the controller's EEPROM, 3 a further page), bit 29 asks for a write. The
// controller knows the page after two bits and answers with that page's word (bits 0-29; the
// page bits of an answer are don't-care). Page 0 keeps its status bits 2-3 itself and takes a
// written word 150 ms after the command (the relays switch); pages 1 and 3 take it at once; a
// write of page 2 selects the EEPROM byte of bits 8-15, which page 2 then answers in its low
// byte, with the byte's address in bits 8-15 and the index of the newest event-log entry in bits
// 20-27; with bit 16 the write also stores bits 0-7 in that byte. The event log lies in the
// EEPROM: entries of five bytes from the address that EEPROM byte 1 holds. Not modelled: the
// controller's watchdog and the events themselves (a test writes the log).
#pragma once

#include <array>
#include <cstdint>

namespace sim::dev::tenx {

class BypassController {
  public:
    struct Pins {
        uint32_t clock, clockDir, to, toDir, from;
    };
    explicit BypassController(const Pins& pins);

    // The pin register as the host wrote it.
    void Drive(uint32_t esdp, uint64_t nowNs);
    // The level of the line from the controller.
    bool Output() const { return out_; }

    uint32_t Page(unsigned page, uint64_t nowNs);
    std::array<uint8_t, 256>& eeprom() { return eeprom_; }
    // The controller ignores writes (a controller whose firmware hung).
    void SetRefuseWrites(bool refuse) { refuse_ = refuse; }
    uint64_t commands() const { return commands_; }
    // The index of the newest entry of the event log.
    void SetLogIndex(uint8_t index) { logIndex_ = index; }

  private:
    void Execute(uint32_t command, uint64_t nowNs);
    void Settle(uint64_t nowNs);

    Pins pins_;
    bool clock_ = true;  // both lines float high at power-up
    bool data_ = true;
    bool shifting_ = false;
    int bits_ = 0;
    uint32_t in_ = 0;
    uint32_t answer_ = 0;
    bool out_ = true;
    std::array<uint32_t, 4> pages_{};
    uint32_t pendingControl_ = 0;
    uint64_t pendingAtNs_ = 0;
    bool pending_ = false;
    uint8_t eepromAddress_ = 0;
    uint8_t logIndex_ = 0;
    std::array<uint8_t, 256> eeprom_{};
    bool refuse_ = false;
    uint64_t commands_ = 0;
};

}  // namespace sim::dev::tenx
