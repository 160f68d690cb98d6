/*
 * Builds a function's PCI configuration space from its description, then answers reads and writes
 * on it. The constructor lays out the header, the BARs and both capability lists through Set,
 * which gives every byte it covers a value and two masks. Afterwards HostWrite changes only what
 * the masks allow, while Poke changes values regardless of them. The Find methods walk the
 * capability chains as they stand in the data. Multi-byte values are little-endian throughout, and
 * widths are at most 4 bytes.
 */
#include "platform/sim/config_space.h"

namespace sim {

namespace {
constexpr uint8_t kCapPm = 0x01, kCapVpd = 0x03, kCapMsi = 0x05, kCapPcie = 0x10, kCapMsix = 0x11;
constexpr uint16_t kExtDsn = 0x0003, kExtAri = 0x000E, kExtSriov = 0x0010;

// Rounds down: 8 gives 3 and 5 gives 2. Both 0 and 1 give 0.
unsigned Log2(unsigned v) {
    unsigned n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}
}  // namespace

// Replaces the masks along with the value, so a later Set of the same bytes wins entirely.
// Left-out masks make the bytes read-only to the host.
void FunctionConfig::Set(uint32_t offset, unsigned width, uint32_t value, uint32_t writable,
                         uint32_t clearable) {
    for (unsigned i = 0; i < width && offset + i < kSize; ++i) {
        data_.Put(offset + i, uint8_t(value >> (8 * i)));
        writable_.Put(offset + i, uint8_t(writable >> (8 * i)));
        clearable_.Put(offset + i, uint8_t(clearable >> (8 * i)));
    }
}

// The size must be a power of two for the mask to work. A 64 KiB kMem32 BAR gets the mask
// 0xFFFF0000, so after a write of all ones it reads 0xFFFF0000, or 0xFFFF0008 when prefetchable.
void FunctionConfig::BuildBar(uint32_t offset, const BarDesc& bar) {
    switch (bar.kind) {
        case BarKind::kIo:
            Set(offset, 4, uint32_t(bar.address) | 1, ~uint32_t(bar.size - 1) & ~3u);
            break;
        case BarKind::kMem32:
            Set(offset, 4, uint32_t(bar.address) | (bar.prefetchable ? 8 : 0),
                ~uint32_t(bar.size - 1) & ~0xFu);
            break;
        case BarKind::kMem64: {
            // The mask spans two registers, so this BAR also uses up the next index. For 8 GiB the
            // lower half has no writable address bits and the upper half gets 0xFFFFFFFE.
            uint64_t mask = ~(bar.size - 1);
            Set(offset, 4, uint32_t(bar.address) | 4 | (bar.prefetchable ? 8 : 0),
                uint32_t(mask) & ~0xFu);
            Set(offset + 4, 4, uint32_t(bar.address >> 32), uint32_t(mask >> 32));
            break;
        }
    }
}

FunctionConfig::FunctionConfig(const FunctionDesc& d) {
    bool io = false, mem = false;
    for (const auto& b : d.bars) (b.kind == BarKind::kIo ? io : mem) = true;
    Set(0x00, 2, d.vendor);
    Set(0x02, 2, d.device);
    // Unless the description sets the command, decoding is on just for the kinds of BAR present: a
    // function with memory BARs only starts with 2.
    uint16_t command = d.command ? *d.command : uint16_t((io ? 1 : 0) | (mem ? 2 : 0));
    Set(0x04, 2, command, 0x0547);
    // Bit 4 announces the capability list; FindCapability gives up at once without it.
    Set(0x06, 2, d.caps.empty() ? 0 : 0x0010, 0, 0xF900);
    Set(0x08, 1, d.revision);
    Set(0x09, 3, d.classCode);
    Set(0x0C, 1, 0, 0xFF);  // cache line size
    Set(0x0D, 1, 0, 0xFF);  // latency timer
    Set(0x0E, 1, (d.bridge ? 1 : 0) | (d.multiFunction ? 0x80 : 0));
    for (const auto& b : d.bars) BuildBar(0x10 + 4 * uint32_t(b.index), b);
    // This must follow the BARs: a bridge header has room for BARs 0 and 1 only, and the bus
    // numbers start at 0x18, where index 2 would lie.
    if (d.bridge) {
        Set(0x18, 1, d.primaryBus, 0xFF);
        Set(0x19, 1, d.secondaryBus, 0xFF);
        Set(0x1A, 1, d.subordinateBus, 0xFF);
        Set(0x1B, 1, 0, 0xFF);        // secondary latency timer
        Set(0x1C, 1, 0, 0xF0);        // I/O base (16-bit decode)
        Set(0x1D, 1, 0, 0xF0);        // I/O limit
        Set(0x1E, 2, 0, 0, 0xF900);   // secondary status
        Set(0x20, 2, 0, 0xFFF0);      // memory base
        Set(0x22, 2, 0, 0xFFF0);      // memory limit
        Set(0x24, 2, 1, 0xFFF0);      // prefetchable base, 64-bit
        Set(0x26, 2, 1, 0xFFF0);      // prefetchable limit
        Set(0x28, 4, 0, 0xFFFFFFFF);  // prefetchable base, upper half
        Set(0x2C, 4, 0, 0xFFFFFFFF);  // prefetchable limit, upper half
        Set(0x3E, 2, 0, 0x0FFF);      // bridge control
    } else {
        Set(0x2C, 2, d.subsystemVendor);
        Set(0x2E, 2, d.subsystem);
    }
    Set(0x34, 1, d.caps.empty() ? 0 : d.caps.front().offset);
    Set(0x3C, 1, d.interruptLine, 0xFF);
    Set(0x3D, 1, d.interruptPin);
    // The chain follows the order of the description, not of the offsets. Each entry is given the
    // offset of the one after it, and the last gets 0.
    for (size_t i = 0; i < d.caps.size(); ++i)
        BuildCapability(d.caps[i], i + 1 < d.caps.size() ? d.caps[i + 1].offset : 0);
    // No register points to this list: FindExtendedCapability starts at 0x100, so the first entry
    // has to be there.
    for (size_t i = 0; i < d.extCaps.size(); ++i)
        BuildExtendedCapability(d.extCaps[i],
                                i + 1 < d.extCaps.size() ? d.extCaps[i + 1].offset : 0);
}

// The link is written for any type, so an entry of an unknown type keeps ID 0 but does not cut the
// chain.
void FunctionConfig::BuildCapability(const CapDesc& c, uint32_t next) {
    const uint32_t o = c.offset;
    Set(o + 1, 1, next);
    if (c.type == "pm") {
        Set(o, 1, kCapPm);
        Set(o + 2, 2, c.pmc);
        Set(o + 4, 2, 0x0008, 0x0103, 0x8000);  // PMCSR: D0, no soft reset; PME status clears
    } else if (c.type == "msi") {
        Set(o, 1, kCapMsi);
        // Eight vectors with 64-bit addressing give 3 << 1 | 0x80 = 0x86.
        Set(o + 2, 2, Log2(c.msiVectors) << 1 | (c.msi64 ? 0x80 : 0) | (c.msiMasking ? 0x100 : 0),
            0x0071);
        Set(o + 4, 4, 0, 0xFFFFFFFC);
        // The data register follows the address, so it is at o + 8 with a 32-bit address and at o
        // + 12 with a 64-bit one.
        uint32_t p = o + 8;
        if (c.msi64) {
            Set(p, 4, 0, 0xFFFFFFFF);
            p += 4;
        }
        Set(p, 2, 0, 0xFFFF);
        if (c.msiMasking) {
            // Four vectors give 0xF. 32 is handled apart because shifting a 32-bit value by 32 is
            // undefined.
            uint32_t vectors = c.msiVectors >= 32 ? 0xFFFFFFFF : (1u << c.msiVectors) - 1;
            Set(p + 4, 4, 0, vectors);  // mask bits
            Set(p + 8, 4, 0);           // pending bits
        }
    } else if (c.type == "msix") {
        Set(o, 1, kCapMsix);
        // The field holds the size minus one, so a table of 64 entries is stored as 63.
        Set(o + 2, 2, c.msixTableSize - 1, 0xC000);
        // The BAR number shares the register with the offset, whose low three bits must therefore
        // be zero.
        Set(o + 4, 4, c.msixTableOffset | uint32_t(c.msixTableBar));
        Set(o + 8, 4, c.msixPbaOffset | uint32_t(c.msixPbaBar));
    } else if (c.type == "pcie") {
        Set(o, 1, kCapPcie);
        Set(o + 0x02, 2, 2 | c.portType << 4 | (c.slot ? 0x100 : 0));
        Set(o + 0x04, 4, c.deviceCap);
        Set(o + 0x08, 2, c.deviceControl, 0x7FFF);
        Set(o + 0x0A, 2, 0, 0, 0x000F);
        Set(o + 0x0C, 4, c.linkCap);
        Set(o + 0x10, 2, c.linkControl, 0x0FDB);
        Set(o + 0x12, 2, c.linkStatus, 0, 0xC000);
        if (c.slot) {
            Set(o + 0x14, 4, c.slotCap);
            Set(o + 0x18, 2, 0, 0x1FFF);
            Set(o + 0x1A, 2, 0, 0, 0x011F);
        }
        if (c.portType == 4 || c.portType == 10) Set(o + 0x1C, 2, 0, 0x001F);
        Set(o + 0x24, 4, c.deviceCap2);
        Set(o + 0x28, 2, 0, 0xFFFF);
        Set(o + 0x2C, 4, c.linkCap2);
        Set(o + 0x30, 2, c.linkCap & 0xF, 0xFFFF);
    } else if (c.type == "vpd") {
        Set(o, 1, kCapVpd);
        Set(o + 2, 2, 0, 0xFFFF);      // address and flag
        Set(o + 4, 4, 0, 0xFFFFFFFF);  // data
    }
}

void FunctionConfig::BuildExtendedCapability(const CapDesc& c, uint32_t next) {
    const uint32_t o = c.offset;
    // The ID, version 1 and the next offset share one word: ID 0x000E with the next entry at 0x150
    // gives 0x1501000E. An unknown type gets no header, so a search ends there.
    auto header = [&](uint16_t id) { Set(o, 4, id | 1u << 16 | next << 20); };
    if (c.type == "dsn") {
        header(kExtDsn);
        Set(o + 4, 4, uint32_t(c.serial));
        Set(o + 8, 4, uint32_t(c.serial >> 32));
    } else if (c.type == "ari") {
        header(kExtAri);
        Set(o + 4, 2, c.nextFunction << 8);
        Set(o + 6, 2, 0, 0x0073);
    } else if (c.type == "sriov") {
        header(kExtSriov);
        Set(o + 0x08, 2, 0, 0x001F);  // VF enable, migration, MSE, ARI hierarchy
        Set(o + 0x0A, 2, 0, 0, 0x0001);
        Set(o + 0x0C, 2, c.initialVfs);
        Set(o + 0x0E, 2, c.totalVfs);
        Set(o + 0x10, 2, c.numVfs, 0xFFFF);
        Set(o + 0x14, 2, c.vfOffset);
        Set(o + 0x16, 2, c.vfStride);
        Set(o + 0x1A, 2, c.vfDevice);
        Set(o + 0x1C, 4, 0x553);          // 4K, 8K, 64K, 256K, 1M, 4M pages
        Set(o + 0x20, 4, 1, 0xFFFFFFFF);  // system page size 4K
        for (const auto& b : c.vfBars) BuildBar(o + 0x24 + 4 * uint32_t(b.index), b);
    }
}

// Bytes past the end read as 0xFF: a 4-byte read at 0xFFE has 0xFFFF in its upper half.
uint32_t FunctionConfig::Read(uint32_t offset, unsigned width) const {
    uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i)
        v |= uint32_t(offset + i < kSize ? data_[offset + i] : 0xFF) << (8 * i);
    return v;
}

// Leaves the masks as they are, so it can set status bits and read-only fields that HostWrite
// cannot.
void FunctionConfig::Poke(uint32_t offset, unsigned width, uint32_t value) {
    for (unsigned i = 0; i < width && offset + i < kSize; ++i)
        data_.Put(offset + i, uint8_t(value >> (8 * i)));
}

void FunctionConfig::HostWrite(uint32_t offset, unsigned width, uint32_t value) {
    for (unsigned i = 0; i < width && offset + i < kSize; ++i) {
        uint32_t o = offset + i;
        uint8_t v = uint8_t(value >> (8 * i));
        // Writable bits come from the host and the rest stay; then each clearable bit written as 1
        // goes to 0. Status byte 0x90 with clearable 0xF9 and a write of 0x80 becomes 0x10.
        uint8_t b = uint8_t((data_[o] & ~writable_[o]) | (v & writable_[o]));
        data_.Put(o, uint8_t(b & ~(v & clearable_[o])));
    }
}

uint32_t FunctionConfig::FindCapability(uint8_t id) const {
    if (!(data_[0x06] & 0x10)) return 0;
    uint32_t p = data_[0x34];
    // 48 is the number of 4-byte slots from 0x40 to 0xFF, so a chain that loops still ends. A link
    // of 0 fails the range test, and 0 is also the "not found" result.
    for (int steps = 0; steps < 48 && p >= 0x40 && p < 0x100; ++steps) {
        if (data_[p] == id) return p;
        p = data_[p + 1];
    }
    return 0;
}

uint32_t FunctionConfig::FindExtendedCapability(uint16_t id) const {
    uint32_t p = 0x100;
    // Likewise 960 is the number of 4-byte slots from 0x100 to the end. The last entry's next
    // offset of 0 stops the loop.
    for (int steps = 0; steps < 960 && p >= 0x100 && p + 4 <= kSize; ++steps) {
        uint32_t h = Read(p, 4);
        if (h == 0) return 0;
        if ((h & 0xFFFF) == id) return p;
        p = h >> 20;
    }
    return 0;
}

}  // namespace sim
