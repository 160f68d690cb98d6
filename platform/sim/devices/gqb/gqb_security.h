// The segmentation and security engines of the gigabit controller model, called by its packet
// engine (gqb_packet_engine.h) for every frame of advanced data descriptors it sends and every
// frame it receives. What they do to a frame's bytes is shared with the 10 GbE model
// (frame_segmentation.h).
//
// Segmentation (every part with advanced descriptors): a frame whose data descriptor has TSE
// (word 2 bit 31) is cut at the MSS of its queue's last context descriptor (word 3 bits 16-31).
//
// IPsec (felku, the one gigabit part with the engine):
// - 0xB430 control: bit 0 the transmit engine, bit 1 the receive engine (bit 2 kept).
// - Transmit SA table, 256 entries: 0xB450 bits 0-7 pick the entry that 0xB454 (SPI) and
//   0xB460-0xB46C (address words) read and write.
// - Receive SA table, up to 256 entries, behind staging registers 0xB404 (SPI), 0xB40C (salt),
//   0xB410-0xB41C (address words) and 0xB420-0xB42C (key words). A write of 0xB408 with bit 30
//   stores the staged entry (in place of the entry of the same SPI and address, else as a new
//   one); a read command (0xB400 bit 31, which clears itself, entry in bits 0-7) loads an entry
//   into the staging registers, and a write of 0xB408 with bit 30 clear after it removes that
//   entry. 0xB408 reads the number of entries in bits 8-16 and is never busy (bit 31). A device
//   reset empties both tables.
// - Transmit: a data descriptor with IPSEC (word 3 bit 10), while the transmit engine is on,
//   has the integrity check value of each segment written, keyed by the SPI and address of the
//   transmit SA its context names (word 1 bits 0-7), when the context's ESP bit (word 2 bit 13)
//   agrees with the frame's own header (AH or ESP).
// - Receive (extended write-back): an IPv4 AH or ESP frame whose destination address and SPI are
//   a receive SA's, and whose kind is the SA's (control bit 2: ESP), while the receive engine is
//   on, is marked processed: status bit 17, packet type bit 12 (AH) or 13 (ESP) in word 0.
// MAC security (felku): a frame whose data descriptor has word 2 bit 18, while the transmit
// control 0xB004 has a mode (bits 0-1), leaves as it is; when it comes back in loopback while
// the receive control 0xB304 has a validation mode (bits 2-3), it is marked processed (status
// bit 17, no IPsec kind).
// Fault frames.no-security: the engines let every frame pass untouched (no ICV written, nothing
// recognised or marked); segmentation still runs.
// Not modelled: ciphers (the identity) and checking the ICV on receive, salts, the SA flags
// (control bits 3-4), replay windows, MAC security tags on the wire, IPv6 SAs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sim::dev {

class GqbController;

class GqbSecurity {
  public:
    explicit GqbSecurity(GqbController& controller) : c_(controller) {}
    // The IPsec registers (felku); before the packet engine's plain feature registers.
    void AddRegisters();
    void Reset();

    // What a frame's advanced descriptors ask of these engines.
    struct Request {
        uint32_t command = 0;               // data word 2: TSE, MAC security
        uint32_t options = 0;               // data word 3: IPSEC
        std::array<uint32_t, 4> context{};  // the queue's last context descriptor
    };
    // A context descriptor (16 bytes) of a queue, and a data descriptor of a frame on it.
    void TakeContext(uint32_t queue, const uint8_t* descriptor);
    void TakeData(uint32_t queue, uint32_t command, uint32_t options, Request* request) const;
    // The frames that leave for one frame sent; Sent() once they have all gone.
    std::vector<std::vector<uint8_t>> Transmit(std::vector<uint8_t> frame, const Request& request);
    void Sent() { securedInFlight_ = false; }

    // What the receive engines report for a frame: status and packet-type bits of the extended
    // write-back.
    struct Verdict {
        uint32_t status = 0, packetType = 0;
    };
    Verdict Receive(const std::vector<uint8_t>& frame) const;

  private:
    struct RxSa {
        uint32_t spi = 0, salt = 0, control = 0;
        std::array<uint32_t, 4> address{}, key{};
    };
    bool Felku() const;
    void StoreRxSa(uint32_t control);

    GqbController& c_;
    std::array<std::array<uint32_t, 4>, 16> contexts_{};  // each transmit queue's last context
    std::array<std::array<uint32_t, 5>, 256> txSa_{};     // SPI, then the four address words
    std::vector<RxSa> rxSa_;
    int32_t loaded_ = -1;  // the receive SA the last read command loaded (-1: none)
    bool securedInFlight_ = false;
};

}  // namespace sim::dev
