// The switch host's SPI controller as the flash code of module 6 drives it: the registers of the
// switch's global window and the few steps every flash operation is built from. Internal to the
// module's flash files.
#pragma once

#include <cstdint>

#include "pax/adapters/module6/swq_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace swqspi {

constexpr uint32_t kEntryMask = 0x10000;
constexpr uint32_t kFlashMask = 0x80000;

// Global-window registers (register numbers with the window bit).
constexpr uint32_t kRegMaskLow = PAX_SWQ_BAR4_REGISTER | 0x442;
constexpr uint32_t kRegMaskHigh = PAX_SWQ_BAR4_REGISTER | 0x443;
constexpr uint32_t kRegFlashSemaphore = PAX_SWQ_BAR4_REGISTER | 0x800;
constexpr uint32_t kRegSpiDataOut = PAX_SWQ_BAR4_REGISTER | 0xC26;
constexpr uint32_t kRegSpiDataIn = PAX_SWQ_BAR4_REGISTER | 0xC27;
constexpr uint32_t kRegSpiHeader = PAX_SWQ_BAR4_REGISTER | 0xC28;
constexpr uint32_t kRegSpiControl = PAX_SWQ_BAR4_REGISTER | 0xC29;

// Control-register fields.
constexpr uint32_t kSpiEnable = 0x400;
constexpr uint32_t kShiftHeader = 0x800;
constexpr uint32_t kShiftData = 0x2000;
constexpr uint32_t kReleaseSelect = 0x4000;
constexpr uint32_t kHeaderOneByte = 0x8000;
constexpr uint32_t kHeaderTwoBytes = 0x10000;

constexpr uint8_t kAtmel = 0x1F;
constexpr uint32_t kFlashSizeOnceKnown = 0x100000;

inline PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

inline uint32_t Control(PaxAdapterHandle handle) {
    uint32_t value = 0;
    PaxReadMacRegister32(handle, kRegSpiControl, &value);
    return value;
}

// One command of a header (and its control word) through the controller.
inline PaxStatus Command(PaxAdapterHandle handle, uint32_t header, uint32_t control) {
    PaxStatus status = PaxWriteMacRegister32(handle, kRegSpiHeader, header);
    if (status != PAX_SUCCESS) return status;
    return _PaxSwqSetSpiControlRegister(handle, control);
}

// The data-size field of a transfer of n bytes (1 to 4; 0 in the field means 4). Short final
// transfers use the same field as the single operations, so the controller shifts exactly the
// bytes that are meant.
inline uint32_t DataSize(uint32_t n) {
    return (n & 3) << 17;
}

inline uint32_t Swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// The read command for the controller's 4-byte header. A row that names the fast read (0x0B)
// would need a dummy byte after the address, which that header has no room for: the first byte
// read would be the dummy's. Every serial part takes the plain read 0x03 with the same header.
inline uint8_t ReadOpcode(PaxAdapterHandle handle) {
    const uint8_t opcode = Adapter(handle)->Flash.FlashPart.ReadOpcode;
    return opcode == 0x0B ? 0x03 : opcode;
}

inline bool IsAtmel(PaxAdapterHandle handle) {
    return (Adapter(handle)->Flash.FlashId >> 8) == kAtmel;
}

// Takes flash ownership for reading or writing unless the caller holds it already (ownership
// for writing serves a read too); true in *acquired when taken here, so that the caller gives
// back only what it took.
PaxStatus TakeOwnership(PaxAdapterHandle handle, bool write, const char* name, bool* acquired);
void GiveBack(PaxAdapterHandle handle, bool acquired);

}  // namespace swqspi

namespace swqspi {

// Milliseconds since a performance-counter value, for the elapsed-time lines.
inline uint32_t ElapsedMs(uint64_t since) {
    const uint64_t perMs = PaxGetCountsPerMillisecond();
    return perMs == 0 ? 0 : static_cast<uint32_t>((PaxReadPerformanceCounter() - since) / perMs);
}

}  // namespace swqspi
