/*
 * Lays out in `low` the tables a PC BIOS leaves in low memory: ACPI, SMBIOS, PCI interrupt routing
 * and iSCSI boot firmware. BuildFirmwareTables runs one builder for each kind the description
 * enables, and each builder writes at fixed addresses. Those constants serve both as offsets into
 * `low` and as the addresses stored in the tables, so `low` stands for physical address 0.
 * Checksums come after the bytes they cover. Fields that are not written keep what the buffer
 * held, so the builders count on it arriving zeroed.
 */
#include "platform/sim/firmware.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace sim {

namespace {

void Put8(uint8_t* p, uint8_t v) {
    *p = v;
}
// memcpy is used because table fields may be unaligned, such as the IRQ masks in BuildPir. The
// bytes go out in host order, which matches the tables' little-endian layout on a little-endian
// host.
void Put16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}
void Put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
void Put64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}
// Fills a fixed-width field: shorter text is padded with spaces, longer text is cut, and no
// terminator is written.
void PutText(uint8_t* p, const std::string& s, size_t n) {
    std::memset(p, ' ', n);
    std::memcpy(p, s.data(), s.size() < n ? s.size() : n);
}

// Sets the byte at `sum` so that bytes [p, p + len) add up to 0.
void Checksum(uint8_t* p, size_t len, uint8_t* sum) {
    *sum = 0;
    // The sum wraps at 256: bytes adding up to 0xF3 get the checksum 0x0D. The checksum byte must
    // lie inside the range and is zeroed first, so an old value does not count. Any later change
    // to the range breaks the sum.
    uint8_t s = 0;
    for (size_t i = 0; i < len; ++i) s = uint8_t(s + p[i]);
    *sum = uint8_t(-s);
}

// A 36-byte ACPI table header; the checksum is made once the table is complete.
void AcpiHeader(uint8_t* t, const char* signature, uint32_t length, uint8_t revision) {
    // Only the four signature characters are copied, without a terminator. Byte 9, the checksum,
    // is left to the caller.
    std::memcpy(t, signature, 4);
    Put32(t + 4, length);
    Put8(t + 8, revision);
    PutText(t + 10, "RMSMTH", 6);    // OEM id
    PutText(t + 16, "SIMULATE", 8);  // OEM table id
    Put32(t + 24, 1);                // OEM revision
    PutText(t + 28, "RMSM", 4);      // creator id
    Put32(t + 32, 1);                // creator revision
}

void BuildAcpi(const Description& d, uint8_t* low) {
    // Collects the address of each table as it is built, for the RSDT to list. The RSDP in turn
    // points to the RSDT, which is how an operating system finds them all.
    std::vector<uint32_t> tables;
    if (d.firmware.mcfg) {
        const std::set<uint16_t> segments = McfgSegments(d);
        uint8_t* t = low + kMcfgAddress;
        uint32_t len = kMcfgHeaderBytes + kMcfgEntryBytes * uint32_t(segments.size());
        AcpiHeader(t, "MCFG", len, 1);
        uint8_t* e = t + kMcfgHeaderBytes;
        for (uint16_t s : segments) {  // a std::set is ordered: segment 0 first
            Put64(e, EcamBase(s));
            Put16(e + 8, s);
            Put8(e + 10, 0);    // start bus
            Put8(e + 11, 255);  // end bus
            // The step has to equal kMcfgEntryBytes, from which the table length was computed.
            e += 16;
        }
        Checksum(t, len, t + 9);
        tables.push_back(kMcfgAddress);
    }
    if (d.firmware.asf) {
        uint8_t* t = low + kAsfAddress;
        uint32_t len = 36 + 16;
        AcpiHeader(t, "ASF!", len, 0x20);
        uint8_t* r = t + 36;  // ASF_INFO, the last record
        Put8(r, 0x80);
        Put16(r + 2, 16);
        Put8(r + 4, 0xFF);  // minimum watchdog reset value
        Put8(r + 5, 0xFF);  // minimum poll interval
        Checksum(t, len, t + 9);
        tables.push_back(kAsfAddress);
    }
    uint8_t* rsdt = low + kRsdtAddress;
    // One 32-bit pointer per table follows the header: 44 bytes with both tables, 36 with none.
    uint32_t len = 36 + 4 * uint32_t(tables.size());
    AcpiHeader(rsdt, "RSDT", len, 1);
    for (size_t i = 0; i < tables.size(); ++i) Put32(rsdt + 36 + 4 * i, tables[i]);
    Checksum(rsdt, len, rsdt + 9);

    uint8_t* p = low + kRsdpAddress;
    std::memcpy(p, "RSD PTR ", 8);
    PutText(p + 9, "RMSMTH", 6);
    Put8(p + 15, 0);  // revision 0: ACPI 1.0, 20 bytes
    Put32(p + 16, kRsdtAddress);
    Checksum(p, 20, p + 8);
}

// One SMBIOS structure: formatted area, then its strings, then a double zero.
size_t SmbiosStructure(uint8_t* p, uint8_t type, uint16_t handle, const std::vector<uint8_t>& body,
                       const std::vector<std::string>& strings) {
    Put8(p, type);
    // The length covers the 4-byte header and the body but not the strings. Body bytes refer to
    // strings by position, counting from 1.
    Put8(p + 1, uint8_t(4 + body.size()));
    Put16(p + 2, handle);
    if (!body.empty()) std::memcpy(p + 4, body.data(), body.size());
    size_t n = 4 + body.size();
    for (const auto& s : strings) {
        std::memcpy(p + n, s.c_str(), s.size() + 1);
        n += s.size() + 1;
    }
    // With strings, the last one's terminator and the zero below make the double zero. Without
    // any, the first of the two has to be added here.
    if (strings.empty()) p[n++] = 0;
    p[n++] = 0;
    // The returned size includes strings and terminators, so the caller can place the next
    // structure directly behind this one.
    return n;
}

void BuildSmbios(const Description& d, uint8_t* low) {
    uint8_t* t = low + kSmbiosTableAddress;
    size_t n = 0;
    // Type 0, BIOS information: vendor 1, version 2, start segment, date 3, ROM size.
    std::vector<uint8_t> bios = {1, 2, 0x00, 0xF0, 3, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0};
    // The start segment bytes 0x00, 0xF0 read as 0xF000. ROM size 0x0F means (15 + 1) * 64 KB, or
    // 1 MB.
    n += SmbiosStructure(t + n, 0, 0, bios, {"Romsmith", "1.0", "01/01/2024"});
    // Type 1, system information: manufacturer 1, product 2, version 3, serial 4, UUID.
    std::vector<uint8_t> sys = {1, 2, 3, 4};
    for (int i = 0; i < 16; ++i) sys.push_back(uint8_t(0x10 + i));
    sys.push_back(6);  // wake-up type: power switch
    n += SmbiosStructure(t + n, 1, 1, sys,
                         {d.firmware.smbiosManufacturer, d.firmware.smbiosProduct, "1.0", "0001"});
    // Type 127 marks the end of the table. With no body and no strings it takes 6 bytes.
    n += SmbiosStructure(t + n, 127, 2, {}, {});

    uint8_t* e = low + kSmbiosEntryAddress;
    std::memcpy(e, "_SM_", 4);
    Put8(e + 5, 0x1F);  // entry point length
    Put8(e + 6, 2);     // version 2.4
    Put8(e + 7, 4);
    Put16(e + 8, 0x40);  // largest structure
    std::memcpy(e + 0x10, "_DMI_", 5);
    Put16(e + 0x16, uint16_t(n));
    Put32(e + 0x18, kSmbiosTableAddress);
    // Has to match the number of SmbiosStructure calls above.
    Put16(e + 0x1C, 3);    // number of structures
    Put8(e + 0x1E, 0x24);  // BCD revision
    // The inner checksum must be made first: its byte at 0x15 lies within the 0x1F bytes that the
    // outer checksum covers.
    Checksum(e + 0x10, 0x0F, e + 0x15);
    Checksum(e, 0x1F, e + 4);
}

}  // namespace

// Segment 0 is present even when no function uses it, so the MCFG table has at least one entry.
std::set<uint16_t> McfgSegments(const Description& d) {
    std::set<uint16_t> segments{0};
    for (const auto& f : d.functions) segments.insert(f.address.segment);
    return segments;
}

// Picks one function per device of segment 0: the first in description order that has an interrupt
// pin. Two such functions on bus 2, device 3 share the key 0x218, so the second is skipped. The
// pointers lead into d.functions and hold only while that container is unchanged.
std::vector<const FunctionDesc*> PirSlots(const Description& d) {
    std::set<uint32_t> devices;  // bus << 8 | device << 3
    std::vector<const FunctionDesc*> slots;
    for (const auto& f : d.functions) {
        if (f.address.segment != 0 || f.interruptPin == 0) continue;
        if (devices.insert(uint32_t(f.address.bus) << 8 | uint32_t(f.address.device) << 3).second)
            slots.push_back(&f);
    }
    return slots;
}

namespace {

void BuildPir(const Description& d, uint8_t* low) {
    uint8_t* t = low + kPirAddress;
    const std::vector<const FunctionDesc*> slots = PirSlots(d);
    uint16_t size = uint16_t(kPirHeaderBytes + kPirSlotBytes * slots.size());
    std::memcpy(t, "$PIR", 4);
    Put16(t + 4, 0x0100);
    Put16(t + 6, size);
    Put8(t + 8, 0);     // router bus
    Put8(t + 9, 0x08);  // router device 1, function 0
    for (size_t i = 0; i < slots.size(); ++i) {
        uint8_t* s = t + kPirHeaderBytes + kPirSlotBytes * i;
        Put8(s, slots[i]->address.bus);
        Put8(s + 1, uint8_t(slots[i]->address.device << 3));
        // Each pin takes three bytes, a link value and an IRQ mask, at offsets 2, 5, 8 and 11,
        // which puts the slot number at 14. The links are the same for every slot: the first pin
        // always uses 0x60, the fourth 0x63.
        for (int pin = 0; pin < 4; ++pin) {
            Put8(s + 2 + 3 * pin, uint8_t(0x60 + pin));  // link value
            Put16(s + 3 + 3 * pin, 0xDEF8);              // IRQs 3..7, 9..12, 14, 15
        }
        Put8(s + 14, uint8_t(i + 1));  // slot number
    }
    Checksum(t, size, t + 31);
}

void BuildIbft(const Description& d, uint8_t* low) {
    // These offsets depend on each other: each NIC structure is 0xA0 bytes, so 0x98 + 0xA0 = 0x138
    // and 0x138 + 0xA0 = 0x1D8, the table length.
    constexpr uint32_t kNic0 = 0x98, kNic1 = 0x138, kLength = 0x1D8;
    uint8_t* t = low + kIbftAddress;
    std::memcpy(t, "iBFT", 4);
    Put32(t + 4, kLength);
    Put8(t + 8, 1);
    // These identifiers are padded with zeros, not with spaces as PutText does. The strings are
    // copied whole, so they have to fit 6 and 8 bytes.
    std::memset(t + 10, 0, 6);
    std::memcpy(t + 10, d.firmware.ibftOemId.data(), d.firmware.ibftOemId.size());
    std::memset(t + 16, 0, 8);
    std::memcpy(t + 16, d.firmware.ibftOemTableId.data(), d.firmware.ibftOemTableId.size());
    uint8_t* ctl = t + 0x30;  // control structure
    Put8(ctl, 1);
    Put8(ctl + 1, 1);
    Put16(ctl + 2, 18);
    uint32_t nicOffsets[2] = {kNic0, kNic1};
    for (size_t i = 0; i < 2; ++i) {
        uint8_t* nic = t + nicOffsets[i];
        Put8(nic, 3);  // NIC structure
        Put8(nic + 1, 1);
        Put16(nic + 2, 0xA0);
        Put8(nic + 4, uint8_t(i));
        // Both NIC structures get a header, but only a configured NIC is marked valid and linked
        // from the control structure. Entries past the second are ignored.
        if (i < d.firmware.ibftNics.size()) {
            const PciAddress& a = d.firmware.ibftNics[i];
            Put8(nic + 5, 1);  // block valid
            // Packs bus, device and function into 16 bits: bus 2, device 0, function 1 gives
            // 0x0201. The segment is not carried.
            Put16(nic + 0x60, uint16_t(a.bus << 8 | a.device << 3 | a.function));
            Put16(ctl + (i == 0 ? 10 : 14), uint16_t(nicOffsets[i]));
        }
    }
    Checksum(t, kLength, t + 9);
}

}  // namespace

// A kind that is switched off leaves its area of `low` untouched. The mcfg and asf settings matter
// only when acpi is on, since BuildAcpi is what reads them.
void BuildFirmwareTables(const Description& d, uint8_t* low) {
    if (d.firmware.acpi) BuildAcpi(d, low);
    if (d.firmware.smbios) BuildSmbios(d, low);
    if (d.firmware.pir) BuildPir(d, low);
    if (d.firmware.ibft) BuildIbft(d, low);
}

}  // namespace sim
