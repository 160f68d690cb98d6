// The PC firmware tables the machine places in its low memory, as a BIOS would:
//   0xF0000  ACPI root pointer "RSD PTR " (revision 0, 20 bytes) -> RSDT
//   0xE0000  RSDT, listing MCFG and ASF! when present
//   0xE0100  MCFG: one allocation (base, segment, buses 0..255) per segment, segment 0 first
//   0xE0200  ASF! (header and one ASF_INFO record)
//   0xF0020  SMBIOS entry point "_SM_" (31 bytes, with "_DMI_") -> structure table at 0xE1000
//            (types 0, 1 and 127)
//   0xF0040  $PIR routing table, one slot entry per device that has an interrupt pin
//   0xE2000  iBFT with its two NIC entries (bus/device/function words at 0xF8 and 0x198)
// Every table carries a correct checksum.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "platform/sim/description.h"

namespace sim {

constexpr uint32_t kRsdpAddress = 0xF0000;
constexpr uint32_t kRsdtAddress = 0xE0000;
constexpr uint32_t kMcfgAddress = 0xE0100;
constexpr uint32_t kAsfAddress = 0xE0200;
constexpr uint32_t kSmbiosEntryAddress = 0xF0020;
constexpr uint32_t kSmbiosTableAddress = 0xE1000;
constexpr uint32_t kPirAddress = 0xF0040;
constexpr uint32_t kIbftAddress = 0xE2000;

// The MCFG: a header, then an entry per segment; the $PIR: a header, then a slot per device.
constexpr uint32_t kMcfgHeaderBytes = 44;
constexpr uint32_t kMcfgEntryBytes = 16;
constexpr uint32_t kPirHeaderBytes = 32;
constexpr uint32_t kPirSlotBytes = 16;

// The segments the MCFG names, in order (segment 0 always).
std::set<uint16_t> McfgSegments(const Description& d);
// The $PIR's slots: the first function of each device of segment 0 with an interrupt pin.
std::vector<const FunctionDesc*> PirSlots(const Description& d);

// Writes the tables the description switches on into `low` (kLowMemoryEnd bytes, zeroed).
void BuildFirmwareTables(const Description& d, uint8_t* low);

}  // namespace sim
