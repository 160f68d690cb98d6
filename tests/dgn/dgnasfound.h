// What a diagnostic test must leave as it found it, as the tests that run every listed test
// compare it: the NVM an adapter boots from, and the function's configuration space with its
// MSI-X table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dgnasfound {

// Empty when every byte of an NVM that held `before` holds the same in `after`, else what differs.
std::string NvmChange(const std::string& before, const std::string& after);
// Empty when an adapter whose NVM held `before` boots the same contents from `after`, else what
// differs: for an NVM that commits its Shadow RAM to one of two banks at its start, the bank the
// adapter boots from (the first whose signature, bits 7-6 of its first byte or of word 0x12's
// high byte, reads 01) must hold the same words as before, and a bank that changed must hold
// those words too (a bank the firmware switched), but for its signature bits and its checksum
// word (0x3F); other bytes must be equal. What a test may leave whose commits only the adapter's
// firmware writes (the 40 GbE Shadow RAM test).
std::string BootChange(const std::string& before, const std::string& after);

// A function's configuration space (4 KiB) followed by its MSI-X table's dwords (none without
// MSI-X), read from the simulated machine of this process; empty when there is no such function.
std::vector<uint32_t> FunctionState(const std::string& location);
// Empty when both states are equal, else the first dwords that differ (configuration space
// offset, or MSI-X table entry and dword).
std::string StateChange(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after);

}  // namespace dgnasfound
