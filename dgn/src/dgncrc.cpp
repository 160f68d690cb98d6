// The small services the packet builder and the engines share: the random draws, the adapter
// record's shuffled byte table, the CRC-32 of IEEE 802.3 (stamped frames, FCoE) and the CRC-32C
// of SCTP.
#include <cstring>
#include <ctime>

#include "dgn/src/dgnpacket.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxstatus.h"

namespace {

// The run time's generator as the diagnostics use it: one state per thread, so a thread that
// did not seed starts from the default seed.
thread_local uint32_t gRandomState = 1;
bool gSeeded = false;
uint32_t gSeed = 0;

uint32_t gCrc32Table[256];
uint32_t gCrc32UpdateTable[256];

void BuildReflectedTable(uint32_t* table) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ DGN_CRC32_POLYNOMIAL : c >> 1;
        table[i] = c;
    }
}

// Entry 1 of a built table is never zero.
const uint32_t* Crc32Table() {
    if (gCrc32Table[1] == 0) BuildReflectedTable(gCrc32Table);
    return gCrc32Table;
}

struct Crc32cTable {
    uint32_t Entries[256];
    constexpr Crc32cTable() : Entries() {
        for (uint32_t i = 0; i < 256; ++i) Entries[i] = _DgnCrc32cTableEntry(i);
    }
};
constexpr Crc32cTable kCrc32c;

}  // namespace

uint16_t _DgnRandom() {
    gRandomState = gRandomState * 214013u + 2531011u;
    return static_cast<uint16_t>((gRandomState >> 16) & 0x7FFF);
}

void _DgnSeedRandomWith(uint32_t seed) {
    gRandomState = seed;
}

void _DgnSeedRandom() {
    if (gSeeded) return;
    _DgnSetRandomSeed(static_cast<uint32_t>(std::time(nullptr)));
}

// The seed goes to the debug output: a run whose random frames found a fault can be run again
// with the same frames.
void _DgnSetRandomSeed(uint32_t seed) {
    _DgnSeedRandomWith(seed);
    gSeed = seed;
    gSeeded = true;
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Random generator seeded with %u\n", seed);
}

bool _DgnGetRandomSeed(uint32_t* seed) {
    if (gSeeded && seed != nullptr) *seed = gSeed;
    return gSeeded;
}

PaxStatus _DgnShuffleByteTable(DGN_ADAPTER_NODE* node, uint8_t reset) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    uint8_t* table = node->ShuffleTable;
    if (reset == 1)
        for (uint32_t i = 0; i < DGN_SHUFFLE_TABLE_SIZE; ++i) table[i] = static_cast<uint8_t>(i);
    _DgnSeedRandom();
    for (int swap = 0; swap < 1024; ++swap) {
        const uint32_t i = _DgnRandom() & 0xFF;
        const uint32_t j = _DgnRandom() & 0xFF;
        const uint8_t t = table[i];
        table[i] = table[j];
        table[j] = t;
    }
    return PAX_SUCCESS;
}

uint32_t _DgnComputeCrc32(const void* data, uint32_t length) {
    const uint32_t* table = Crc32Table();
    const auto* p = static_cast<const uint8_t*>(data);
    if (length == 0) return 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; ++i) crc = (crc >> 8) ^ table[(crc ^ p[i]) & 0xFF];
    return ~crc;
}

uint32_t _DgnComputeCrc32Bitwise(const void* data, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (length == 0) return 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t byte = p[i];
        for (int k = 0; k < 8; ++k) {
            crc = ((crc ^ byte) & 1) ? (crc >> 1) ^ DGN_CRC32_POLYNOMIAL : crc >> 1;
            byte >>= 1;
        }
    }
    return ~crc;
}

uint32_t _DgnUpdateCrc32(uint32_t crc, const void* data, uint32_t length) {
    if (gCrc32UpdateTable[1] == 0) BuildReflectedTable(gCrc32UpdateTable);
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < length; ++i) crc = (crc >> 8) ^ gCrc32UpdateTable[(crc ^ p[i]) & 0xFF];
    return crc;
}

uint32_t _DgnComputeCrc32c(const void* data, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (length == 0) return 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; ++i) crc = (crc >> 8) ^ kCrc32c.Entries[(crc ^ p[i]) & 0xFF];
    crc = ~crc;
    return (crc >> 24) | ((crc >> 8) & 0xFF00) | ((crc << 8) & 0xFF0000) | (crc << 24);
}

bool _DgnDiagnosticDataCrcMatches(const uint8_t* frame, uint32_t length) {
    if (frame == nullptr || length < DGN_DIAGNOSTIC_HEADER_LENGTH) return false;
    // The frame's own length field says how much of what arrived the builder covered; a
    // delivered trailer (the FCS) lies beyond it.
    const uint32_t covered = DgnGetBe32(frame + DGN_DIAGNOSTIC_LENGTH_OFFSET) + 14;
    if (covered < DGN_DIAGNOSTIC_HEADER_LENGTH || covered > length) return false;
    const uint32_t stored = DgnGetBe32(frame + DGN_DIAGNOSTIC_CRC_OFFSET);
    uint8_t zero[4] = {};
    uint32_t crc = _DgnUpdateCrc32(0xFFFFFFFFu, frame, DGN_DIAGNOSTIC_CRC_OFFSET);
    crc = _DgnUpdateCrc32(crc, zero, 4);
    crc = _DgnUpdateCrc32(crc, frame + DGN_DIAGNOSTIC_HEADER_LENGTH,
                          covered - DGN_DIAGNOSTIC_HEADER_LENGTH);
    return ~crc == stored;
}
