// The transmit checksum context of the gigabit MACs before felko (felka to the
// LAN-on-motherboard parts): a context descriptor (DEXT with type 0) gives the byte offsets of
// the IP header checksum and of the TCP/UDP checksum, and an extended data descriptor (DEXT with
// type 1) asks for them with its options (dword 3 bit 8 IXSM, bit 9 TXSM).
//
// Context descriptor: dword 0 IPCSS (bits 0-7, where the IP checksum's sum starts), IPCSO (bits
// 8-15, where it goes), IPCSE (bits 16-31, the last byte summed; 0: the frame's end); dword 1
// TUCSS, TUCSO, TUCSE the same for the TCP/UDP checksum; dword 2 the command (bit 24 TCP, else
// UDP; bit 25 IPv4; bit 26 segmentation), dword 3 the header length and MSS.
//
// The port sums the bytes as they stand (the checksum field holds what the driver left in it: 0
// for the IP header, the pseudo-header sum for TCP and UDP), complements the sum and writes it,
// most significant byte first, at the offset; a UDP checksum that comes to 0 goes out as 0xFFFF.
// A context whose offsets do not fit the frame inserts nothing. A queue keeps its last context
// for the data descriptors after it. Not modelled: segmentation (TSE), which sends the frame as
// one.
#pragma once

#include <cstdint>
#include <vector>

namespace sim::dev {

struct GqbLegacyContext {
    uint32_t ip = 0;       // dword 0: IPCSS, IPCSO, IPCSE
    uint32_t l4 = 0;       // dword 1: TUCSS, TUCSO, TUCSE
    uint32_t command = 0;  // dword 2
};

// A context descriptor of the older MACs (not the advanced one of felko on).
constexpr bool IsGqbLegacyContext(uint32_t dword2) {
    return (dword2 & (1u << 29)) != 0 && ((dword2 >> 20) & 0xF) == 0;
}
// An extended data descriptor of the older MACs, whose options ask for the context's checksums.
constexpr bool IsGqbLegacyExtendedData(uint32_t dword2) {
    return (dword2 & (1u << 29)) != 0 && ((dword2 >> 20) & 0xF) == 1;
}
constexpr uint32_t kGqbLegacyOptions = 0x300;  // dword 3: IXSM, TXSM

// Inserts the checksums `options` (the data descriptors' IXSM and TXSM) ask for into a frame.
void InsertGqbLegacyChecksums(std::vector<uint8_t>* frame, const GqbLegacyContext& context,
                              uint32_t options);

}  // namespace sim::dev
