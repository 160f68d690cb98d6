/*
 * Compares a device's state before and after and describes the difference in text, with an empty
 * string meaning nothing that matters changed. For flash images, BootChange starts from the byte
 * comparison of NvmChange and drops its report when the device would still boot the same words.
 * For a simulated function, FunctionState puts configuration space and then the MSI-X table into
 * one vector, and StateChange depends on that order to name each position.
 */
#include "tests/dgn/dgnasfound.h"

#include <cstdio>

#include "platform/sim/config_space.h"
#include "platform/sim/interrupts.h"
#include "platform/sim/machine.h"

namespace dgnasfound {

namespace {

// Counted in 16-bit words, so the bytes left out of the comparison are 0x7E and 0x7F.
constexpr size_t kChecksumWord = 0x3F;
constexpr uint8_t kSignatureBits = 0xC0, kValidSignature = 0x40;

std::string Hex(uint64_t v) {
    // Large enough for the longest result: the prefix, 16 digits and the terminator take 19
    // characters.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

// Where the families keep a bank's signature: the first byte (40 and 10 GbE), the high byte of
// word 0x12 (the gigabit Shadow RAM parts).
constexpr size_t kSignatureBytes[] = {0, 0x25};

// The first bank of `bankBytes` whose signature marks it valid; -1 when none does.
int BootBank(const std::string& nvm, size_t bankBytes, size_t signature) {
    // Bank 0 wins when both are marked valid. The caller must make sure that two whole banks fit
    // in the image, as the index isn't checked here.
    for (int b = 0; b < 2; ++b)
        if ((static_cast<uint8_t>(nvm[b * bankBytes + signature]) & kSignatureBits) ==
            kValidSignature)
            return b;
    return -1;
}

// Whether the bank at `at` holds the words of `boot`, its signature bits and checksum aside.
bool SameWords(const std::string& image, size_t at, const std::string& bootImage, size_t boot,
               size_t bankBytes, size_t signature) {
    for (size_t i = 0; i < bankBytes; ++i) {
        if (i / 2 == kChecksumWord) continue;
        uint8_t a = static_cast<uint8_t>(image[at + i]),
                b = static_cast<uint8_t>(bootImage[boot + i]);
        // Only the two signature bits are masked off. The other six bits of that byte still have
        // to match.
        if (i == signature) {
            a &= static_cast<uint8_t>(~kSignatureBits);
            b &= static_cast<uint8_t>(~kSignatureBits);
        }
        if (a != b) return false;
    }
    return true;
}

// Accepts an update that rewrites the same contents into the other bank and moves the valid mark
// there. The bank booted afterwards must hold the words of the one booted before.
bool BootsTheSame(const std::string& before, const std::string& after, size_t bankBytes,
                  size_t signature) {
    const int was = BootBank(before, bankBytes, signature),
              is = BootBank(after, bankBytes, signature);
    if (was < 0 || is < 0) return false;
    if (!SameWords(after, is * bankBytes, before, was * bankBytes, bankBytes, signature))
        return false;
    for (int b = 0; b < 2; ++b) {
        const size_t at = b * bankBytes;
        // An untouched bank may hold anything, such as an older image. A bank that did change must
        // now carry the words that were booted before.
        if (before.compare(at, bankBytes, after, at, bankBytes) == 0) continue;
        if (!SameWords(after, at, before, was * bankBytes, bankBytes, signature)) return false;
    }
    return true;
}

}  // namespace

std::string NvmChange(const std::string& before, const std::string& after) {
    if (before.size() != after.size())
        return "its size changed from " + std::to_string(before.size()) + " to " +
               std::to_string(after.size());
    if (before == after) return "";
    size_t first = 0, last = 0, count = 0;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i]) {
            // The post-increment makes this true only at the first difference, while the last
            // position moves on with each one.
            if (count++ == 0) first = i;
            last = i;
        }
    if (count == 0) return "";
    return std::to_string(count) + " bytes changed, from " + Hex(first) + " to " + Hex(last) +
           " (byte " + Hex(first) + ": " + Hex(static_cast<uint8_t>(before[first])) + " -> " +
           Hex(static_cast<uint8_t>(after[first])) + ")";
}

std::string BootChange(const std::string& before, const std::string& after) {
    const std::string change = NvmChange(before, after);
    if (change.empty() || before.size() != after.size()) return change;
    // Ends up one past the last differing byte. A layout qualifies only if its two banks cover
    // that point and fit in the image: a change at 0x2100 rules out 4 KiB banks, which end at
    // 0x2000.
    size_t last = before.size();
    while (last > 0 && before[last - 1] == after[last - 1]) --last;
    // The Shadow RAM banks of the families' flashes: 4 KiB to 64 KiB each, from offset 0.
    for (size_t bank = 4096; bank <= 65536; bank *= 2)
        for (size_t signature : kSignatureBytes)
            if (last <= 2 * bank && 2 * bank <= before.size() &&
                BootsTheSame(before, after, bank, signature))
                return "";
    // No bank layout explains the change, so the plain byte report stands.
    return change;
}

std::vector<uint32_t> FunctionState(const std::string& location) {
    std::vector<uint32_t> state;
    sim::Machine* machine = sim::ProcessMachine();
    sim::PciAddress a;
    // Without a machine, a valid location or a function there, the result is an empty vector.
    if (machine == nullptr || !sim::ParseLocation(location, &a)) return state;
    sim::ConfigSpace* config = machine->Config(a);
    if (config == nullptr) return state;
    // Always 1024 dwords, the boundary by which StateChange tells the two parts apart.
    for (uint32_t offset = 0; offset < 4096; offset += 4) state.push_back(config->Read(offset, 4));
    const uint32_t cap = config->FindCapability(sim::kCapIdMsix);
    sim::Device* front = machine->Front(a);
    if (cap == 0 || front == nullptr) return state;
    // The size field holds the number of entries less one: 0x3F means 64 entries.
    const uint32_t entries = (config->Read(cap + 2, 2) & 0x7FF) + 1;
    const uint32_t table = config->Read(cap + 4, 4);
    // Each entry is four dwords. The low three bits of the table register select the BAR and the
    // rest is the offset within it.
    for (uint32_t i = 0; i < 4 * entries; ++i)
        state.push_back(front->MemRead(static_cast<int>(table & 7), (table & ~7u) + 4 * i, 4));
    return state;
}

std::string StateChange(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after) {
    if (before.size() != after.size()) return "the MSI-X table changed its size";
    std::string what;
    int shown = 0;
    // Stops after four differences to keep the message short, so a longer list of changes is cut
    // off.
    for (size_t i = 0; i < before.size() && shown < 4; ++i) {
        if (before[i] == after[i]) continue;
        // Index 1030 lies 6 dwords into the table, which makes it entry 1, dword 2.
        const std::string where = i < 1024 ? "configuration dword at " + Hex(4 * i)
                                           : "MSI-X entry " + std::to_string((i - 1024) / 4) +
                                                 " dword " + std::to_string((i - 1024) % 4);
        what += where + ": " + Hex(before[i]) + " -> " + Hex(after[i]) + "; ";
        ++shown;
    }
    return what;
}

}  // namespace dgnasfound
