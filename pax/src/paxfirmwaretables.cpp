// PC firmware tables in low physical memory, read through the driver's physical mapping: the
// ACPI root pointer, RSDT, MCFG (the PCI Express configuration window) and ASF!, the SMBIOS
// entry point and structure table, the $PIR routing table and the iSCSI boot firmware table.
//
// Every length, count and offset read from a table is bounded by the mapping it came from (or
// by a sane maximum) before it is used: the tables come from outside.
#include <cstring>

#include "pax/src/paxbytes.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"

namespace {

// Finds firmware tables by scanning physical memory for their signatures or by following the ACPI
// root pointer, and copies what it needs out of short-lived mappings. The MCFG and ASF! searches
// share one walk: root pointer, RSDT header, then each RSDT entry until a signature matches. The
// MCFG allocations are kept in globals after the first success and turned into configuration
// addresses per device. The SMBIOS, $PIR and iBFT readers scan in 16-byte steps on their own, and
// the last one compares the table's adapters with a given PCI location.
constexpr uint64_t kBiosSearchStart = 0xE0000;
// From 0xE0000 this reaches through 0xFFFFF, the last byte below 1 MB.
constexpr uint32_t kBiosWindow = 0x20000;
constexpr uint32_t kAcpiHeaderSize = 36;
// More entries than this in an RSDT is a damaged table, not a machine.
constexpr uint32_t kMaxRsdtEntries = 1024;
// The 36-byte ACPI header and 8 reserved bytes come before the first allocation.
constexpr uint32_t kMcfgAllocationsOffset = 44;
constexpr uint32_t kMcfgAllocationSize = 16;
// Sizes both the global array and the stack buffer of the reader, so a count must be clamped to it
// before entries are copied.
constexpr uint32_t kMaxMcfgAllocations = 16;
constexpr uint32_t kPirHeaderSize = 32;
// The characters are the bytes 5F 53 4D 5F in memory, which a little-endian 32-bit load turns into
// this value.
constexpr uint32_t kSmbiosAnchor = 0x5F4D535F;  // "_SM_"
constexpr uint64_t kIbftSearchStart = 0xA0000;
constexpr uint64_t kIbftSearchEnd = 0x100000;
// Covers the whole range from 0xA0000 to 0x100000 in one mapping. Smaller chunks are tried if that
// fails.
constexpr uint32_t kIbftFirstChunk = 0x60000;
constexpr uint32_t kIbftHeaderSize = 48;
// Byte offset in the copied table of the first adapter's 16-bit bus, device and function value;
// the next constant is the second adapter's.
constexpr uint32_t kIbftNic1Word = 0xF8;
constexpr uint32_t kIbftNic2Word = 0x198;

// The MCFG allocations, found once per process.
PaxMcfgAllocation g_mcfg[kMaxMcfgAllocations];
uint32_t g_mcfgCount = 0;
// Set last, after the array and the count are filled, and tested before either is used.
bool g_mcfgFound = false;

// Maps length bytes at a physical address; null when the mapping fails.
void* Map(uint64_t physical, uint32_t length) {
    void* mapped = nullptr;
    // The mapping call takes the length through a pointer, so it gets a local copy. The address is
    // passed as its low and high 32 bits.
    uint32_t mappedLength = length;
    if (PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(physical),
                              static_cast<uint32_t>(physical >> 32), &mappedLength) != PAX_SUCCESS)
        return nullptr;
    return mapped;
}

// Must get the same physical address and length that were used for mapping.
void Unmap(void* mapped, uint64_t physical, uint32_t length) {
    PaxUnmapPhysicalAddress(mapped, static_cast<uint32_t>(physical),
                            static_cast<uint32_t>(physical >> 32), length);
}

// Copies length bytes at a physical address; false when they cannot be mapped.
bool ReadPhysical(uint64_t physical, void* destination, uint32_t length) {
    // Holds a mapping for the duration of one copy, so callers work on their own buffer and have
    // nothing to release.
    void* mapped = Map(physical, length);
    if (mapped == nullptr) return false;
    PaxCopyFromKernelMemory(destination, mapped, length);
    Unmap(mapped, physical, length);
    return true;
}

enum class Wanted { kMcfg, kAsf };

// The defaults mean that nothing was found, so the walk can return this at any early exit.
struct WalkResult {
    uint32_t tableAddress = 0;  // the matching RSDT entry, 0 when none
    uint32_t asfLength = 0;
    uint32_t mcfgCount = 0;
};

// Reads the allocations of the MCFG table at `table` into out (up to capacity).
uint32_t ReadMcfgAllocations(uint32_t table, PaxMcfgAllocation* out, uint32_t capacity) {
    // The header is read first for the table's length, and a second read then fetches just the
    // bytes needed for the allocations that will be used.
    uint8_t header[kAcpiHeaderSize];
    if (!ReadPhysical(table, header, sizeof header)) return 0;
    uint32_t length = PaxLoad32(header + 4);
    // Requires room for at least one allocation, 60 bytes, which also keeps the subtraction below
    // from wrapping.
    if (length < kMcfgAllocationsOffset + kMcfgAllocationSize) return 0;
    // A length of 76 gives (76 - 44) / 16 = 2 allocations. A trailing partial entry is dropped by
    // the division.
    uint32_t count = (length - kMcfgAllocationsOffset) / kMcfgAllocationSize;
    // Two bounds apply: the caller's array, and the local buffer, which has room for 16
    // allocations.
    if (count > capacity) count = capacity;
    if (count > kMaxMcfgAllocations) count = kMaxMcfgAllocations;
    uint8_t bytes[kMcfgAllocationsOffset + kMcfgAllocationSize * kMaxMcfgAllocations];
    uint32_t size = kMcfgAllocationsOffset + kMcfgAllocationSize * count;
    if (!ReadPhysical(table, bytes, size)) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes + kMcfgAllocationsOffset + kMcfgAllocationSize * i;
        // Each entry holds the base address in bytes 0 to 7, the segment in 8 and 9, and the first
        // and last bus in 10 and 11.
        out[i].BaseAddress = PaxLoad64(entry);
        out[i].Segment = PaxLoad16(entry + 8);
        out[i].StartBus = entry[10];
        out[i].EndBus = entry[11];
    }
    return count;
}

// The RSDT of a root pointer; false (second attempt) without a valid one.
bool ReadRsdtHeader(uint64_t rsdp, uint32_t* rsdt, uint32_t* entries) {
    PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN, "Rsdp entry found in SMBIOS table, address 0x%x!!\n",
                         static_cast<unsigned>(rsdp));
    // The root pointer structure holds the 32-bit RSDT address at offset 16. If the mapping fails,
    // the address reads as 0 and the header check below decides.
    void* mapped = Map(rsdp + 16, 4);
    *rsdt = _PaxBiosReadMappedDword(mapped);
    if (mapped != nullptr) Unmap(mapped, rsdp + 16, 4);
    PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN, "the physical addres for RSD table is 0x%x\n", *rsdt);
    uint8_t header[kAcpiHeaderSize];
    if (!ReadPhysical(*rsdt, header, sizeof header)) return false;
    // The address came from memory that merely looked like a root pointer, so the signature is
    // checked before the length is believed.
    if (std::memcmp(header, "RSDT", 4) != 0) return false;
    uint32_t length = PaxLoad32(header + 4);
    // A length shorter than the header would make the entry count wrap.
    if (length < kAcpiHeaderSize) return false;
    *entries = (length - kAcpiHeaderSize) / 4;
    // The entries are 4-byte addresses: a length of 68 gives (68 - 36) / 4 = 8. The limit also
    // keeps the later allocation to 4132 bytes at most.
    return *entries <= kMaxRsdtEntries;
}

// The root table walk shared by the MCFG and the ASF searches.
WalkResult WalkRootTable(uint64_t searchStart, Wanted wanted, PaxMcfgAllocation* allocations,
                         uint32_t capacity) {
    // Stops at the first table with the wanted signature. The allocations and capacity arguments
    // matter for the MCFG search alone; the ASF search passes null and 0.
    WalkResult result;
    const char* signature = wanted == Wanted::kMcfg ? "MCFG" : "ASF!";
    uint32_t rsdt = 0;
    uint32_t entries = 0;
    bool valid = false;
    uint64_t rsdp = _PaxBiosLocateRsdp(searchStart);
    if (rsdp != 0) valid = ReadRsdtHeader(rsdp, &rsdt, &entries);
    // The root pointer from the operating system is the second choice, used both when the scan
    // finds none and when the one it finds leads to no valid RSDT.
    if (!valid) {
        rsdp = _PaxGetAcpiRootPointerOs();
        if (rsdp == 0 || !ReadRsdtHeader(rsdp, &rsdt, &entries)) return result;
    }
    PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN,
                         wanted == Wanted::kMcfg ? "max entries in hex %x\n" : "max entries 0x%x\n",
                         entries);
    uint32_t size = entries * 4 + kAcpiHeaderSize;
    auto* table = static_cast<uint8_t*>(PaxAllocateMemory(size, __FILE__, __LINE__));
    if (table == nullptr) return result;
    // The whole RSDT is copied at once, so the loop below maps only the tables it points to. The
    // buffer is freed on this exit and at the end.
    if (!ReadPhysical(rsdt, table, size)) {
        PaxFreeAllocatedMemory(table, __FILE__, __LINE__);
        return result;
    }
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t address = PaxLoad32(table + kAcpiHeaderSize + 4 * i);
        PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN,
                             wanted == Wanted::kMcfg
                                 ? "The physical address of Entry no. %d is 0x%08x\n"
                                 : "The physical address of Entry no. %d is %08x\n",
                             static_cast<int>(i), address);
        char found[4] = {};
        // Entries that cannot be mapped or begin with a zero byte are passed over, and the walk
        // goes on to the next one.
        if (!ReadPhysical(address, found, 4) || found[0] == 0) continue;
        PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN, "Some signature found\n");
        if (std::memcmp(found, signature, 4) != 0) {
            if (wanted == Wanted::kAsf)
                PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN, "ASF signature doesnt match.\n");
            continue;
        }
        // Stored before the table's contents are read. An ASF table whose length cannot be read is
        // still reported by address, with length 0.
        result.tableAddress = address;
        if (wanted == Wanted::kMcfg) {
            result.mcfgCount = ReadMcfgAllocations(address, allocations, capacity);
        } else {
            uint8_t length[4] = {};
            if (ReadPhysical(static_cast<uint64_t>(address) + 4, length, 4))
                result.asfLength = PaxLoad32(length);
        }
        // The first match ends the walk even if it yielded no allocations; a later table with the
        // same signature is not considered.
        break;
    }
    PaxFreeAllocatedMemory(table, __FILE__, __LINE__);
    return result;
}

}  // namespace

// Clearing the flag and the count is enough. The old array contents stay but are out of reach
// until the next search fills them again.
void _PaxResetMcfgCacheForTests() {
    g_mcfgFound = false;
    g_mcfgCount = 0;
}

uint32_t _PaxBiosReadMappedDword(const void* mapped) {
    // Null gives 0, so a caller may pass the result of a failed mapping directly.
    if (mapped == nullptr) return 0;
    uint32_t value = 0;
    PaxCopyFromKernelMemory(&value, mapped, 4);
    return value;
}

uint64_t _PaxBiosLocateRsdp(uint64_t searchStart) {
    // ACPI places the root pointer on a 16-byte boundary. Each step maps just 8 bytes, so a spot
    // that cannot be mapped is skipped without ending the scan.
    for (uint64_t address = searchStart; address < searchStart + kBiosWindow; address += 16) {
        char signature[8];
        if (ReadPhysical(address, signature, sizeof signature) &&
            std::memcmp(signature, "RSD PTR ", 8) == 0)
            return address;
    }
    return 0;
}

uint32_t _PaxBiosLocateMcfgAllocations(uint64_t searchStart, PaxMcfgAllocation* allocations,
                                       uint32_t capacity) {
    // Rejected before the walk, which would write its entries through this pointer.
    if (allocations == nullptr || capacity == 0) return 0;
    return WalkRootTable(searchStart, Wanted::kMcfg, allocations, capacity).mcfgCount;
}

uint64_t _PaxBiosLocateMcfgBase(uint64_t searchStart) {
    PaxMcfgAllocation first{};
    // Asks for a single allocation. A result of 0 stands for no table and also for a table whose
    // first base address is 0.
    if (_PaxBiosLocateMcfgAllocations(searchStart, &first, 1) == 0) return 0;
    return first.BaseAddress;
}

uint32_t _PaxBiosLocateAsfTable(uint32_t* length, uint64_t searchStart) {
    WalkResult result = WalkRootTable(searchStart, Wanted::kAsf, nullptr, 0);
    // The caller's length is written only when a table was found, so it keeps its old value
    // otherwise.
    if (result.tableAddress != 0 && length != nullptr) *length = result.asfLength;
    return result.tableAddress;
}

// Adds the function's offset to the base of the covering allocation: 1 MB per bus, 32 KB per
// device, 4 KB per function. Bus 2, device 3, function 1 lies 0x200000 + 0x18000 + 0x1000 =
// 0x219000 above it. The caller's address is written only on success.
PaxStatus _PaxGetPciExConfigAddress(PaxDeviceLocation location, uint64_t* address) {
    if (address == nullptr) return PAX_INVALID_PARAMETER;
    if (!g_mcfgFound) {
        PaxMcfgAllocation found[kMaxMcfgAllocations];
        uint32_t count =
            _PaxBiosLocateMcfgAllocations(kBiosSearchStart, found, kMaxMcfgAllocations);
        // Failure is not remembered, so the next call searches again. Entry 0 stands for the whole
        // table here: a zero base in it rejects the rest as well.
        if (count == 0 || found[0].BaseAddress == 0) {
            PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN, "Mcfg ACPI table not found\n");
            return PAX_ACPI_TABLE_NOT_FOUND;
        }
        PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN, "Mcfg ACPI table Base Address = %llX\n",
                             static_cast<unsigned long long>(found[0].BaseAddress));
        // Results are collected in a local array first, so the globals stay untouched when a
        // search fails.
        std::memcpy(g_mcfg, found, sizeof found);
        g_mcfgCount = count;
        g_mcfgFound = true;
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN,
                             "Mcfg ACPI table Base Address was already found = %llX\n",
                             static_cast<unsigned long long>(g_mcfg[0].BaseAddress));
    }
    uint32_t word = location.LocationWord;
    uint32_t segment = PaxLocationSegment(word);
    uint32_t bus = PaxLocationBus(word);
    // Only the allocation that covers the segment and bus maps the function; anything else
    // would reach another function's page.
    const PaxMcfgAllocation* covering = nullptr;
    for (uint32_t i = 0; i < g_mcfgCount && covering == nullptr; ++i) {
        // Both bus limits are inclusive, and the first allocation that fits wins.
        if (g_mcfg[i].Segment == segment && bus >= g_mcfg[i].StartBus && bus <= g_mcfg[i].EndBus)
            covering = &g_mcfg[i];
    }
    if (covering == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN, "No Mcfg allocation for segment %u, bus %u\n",
                             segment, bus);
        return PAX_NOT_VALID_PCI_SLOT;
    }
    *address =
        covering->BaseAddress + (static_cast<uint64_t>(bus) << 20 | PaxLocationDevice(word) << 15 |
                                 PaxLocationFunction(word) << 12);
    PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN, "PCI-E Base Address for current adapter = %llX\n",
                         static_cast<unsigned long long>(*address));
    return PAX_SUCCESS;
}

PaxStatus PaxBiosIsMcfgTablePresent() {
    // This check scans the BIOS window alone. The operating system's root pointer, which the walk
    // can fall back on, does not satisfy it.
    if (_PaxBiosLocateRsdp(kBiosSearchStart) == 0) return PAX_RSDP_TABLE_NOT_FOUND;
    if (_PaxBiosLocateMcfgBase(kBiosSearchStart) == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN, "Mcfg table not found\n");
        return PAX_ACPI_TABLE_NOT_FOUND;
    }
    return PAX_SUCCESS;
}

PaxStatus PaxBiosIsAsfTablePresent() {
    uint64_t rsdp = _PaxBiosLocateRsdp(kBiosSearchStart);
    if (rsdp == 0) return PAX_RSDP_TABLE_NOT_FOUND;
    uint32_t length = 0;
    // Passing the address just found as the search start lets the walk hit the root pointer on its
    // first step instead of scanning again.
    if (_PaxBiosLocateAsfTable(&length, rsdp) == 0) return PAX_ACPI_TABLE_NOT_FOUND;
    return PAX_SUCCESS;
}

uint64_t _PaxBiosLocateSmbiosEntryPoint() {
    // Maps the full window once and scans inside it, so a failed mapping ends the search with 0,
    // the same answer as no match.
    void* window = Map(kBiosSearchStart, kBiosWindow);
    if (window == nullptr) return 0;
    uint64_t found = 0;
    for (uint32_t offset = 0; offset < kBiosWindow; offset += 16) {
        uint32_t anchor = 0;
        // Copies the four bytes out before comparing them, so the mapped memory is not
        // dereferenced directly.
        PaxCopyFromKernelMemory(&anchor, static_cast<uint8_t*>(window) + offset, 4);
        if (anchor == kSmbiosAnchor) {
            found = kBiosSearchStart + offset;
            break;
        }
    }
    Unmap(window, kBiosSearchStart, kBiosWindow);
    return found;
}

// Fills the entry point, then the structure table if the caller asks for it. With a null table and
// a size pointer it works as a query: it stores the needed length and returns
// PAX_NOT_ENOUGH_SPACE, so that the caller can allocate and call again.
PaxStatus PaxBiosReadSmbiosTable(void* entryPoint, void* table, uint32_t* size) {
    uint64_t address = _PaxBiosLocateSmbiosEntryPoint();
    if (address == 0) return PAX_NOT_IMPLEMENTED;
    if (entryPoint == nullptr) return PAX_INVALID_PARAMETER;
    void* mapped = nullptr;
    uint32_t mappedLength = PAX_SMBIOS_ENTRY_POINT_SIZE;
    PaxStatus status = PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(address),
                                             static_cast<uint32_t>(address >> 32), &mappedLength);
    if (status != PAX_SUCCESS) return status;
    // The caller's buffer must hold PAX_SMBIOS_ENTRY_POINT_SIZE bytes. It is already filled when
    // one of the size checks below returns an error.
    PaxCopyFromKernelMemory(entryPoint, mapped, PAX_SMBIOS_ENTRY_POINT_SIZE);
    Unmap(mapped, address, PAX_SMBIOS_ENTRY_POINT_SIZE);

    const auto* entry = static_cast<const uint8_t*>(entryPoint);
    // The entry point holds the table's 32-bit address at 0x18 and its 16-bit length at 0x16,
    // which limits the table to 65535 bytes.
    uint32_t tableAddress = PaxLoad32(entry + 0x18);
    uint32_t length = PaxLoad16(entry + 0x16);
    // With both pointers null the caller wants the entry point alone, and that is a success.
    if (table == nullptr && size == nullptr) return PAX_SUCCESS;
    if (table == nullptr) {
        *size = length;
        return PAX_NOT_ENOUGH_SPACE;
    }
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    if (*size < length) {
        *size = length;
        return PAX_NOT_ENOUGH_SPACE;
    }
    // An empty table is answered here, so no mapping of zero bytes is requested.
    if (length == 0) {
        *size = 0;
        return PAX_SUCCESS;
    }
    mappedLength = length;
    // The upper address half is 0 because the entry point stores a 32-bit address.
    status = PaxMapPhysicalAddress(&mapped, tableAddress, 0, &mappedLength);
    if (status != PAX_SUCCESS) return status;
    PaxCopyFromKernelMemory(table, mapped, length);
    *size = length;
    Unmap(mapped, tableAddress, length);
    return PAX_SUCCESS;
}

// Expects a mapping of the full 0x20000-byte window and returns a pointer into it, which is valid
// only until the caller unmaps the window.
void* _PaxBiosLocateIrqRoutingTable(void* window) {
    if (window == nullptr) return nullptr;
    auto* base = static_cast<uint8_t*>(window);
    for (uint32_t offset = 0; offset < kBiosWindow; offset += 16) {
        char anchor[4];
        PaxCopyFromKernelMemory(anchor, base + offset, 4);
        if (std::memcmp(anchor, "$PIR", 4) != 0) continue;
        // A header or a table that would run past the window is not a table of this window.
        if (kBiosWindow - offset < kPirHeaderSize) break;
        uint8_t header[kPirHeaderSize];
        PaxCopyFromKernelMemory(header, base + offset, kPirHeaderSize);
        uint32_t size = PaxLoad16(header + 6);
        // A table is its 32-byte header plus 16-byte slot entries, so 128 bytes means 6 slots. A
        // size with no entry, of uneven length or past the window's end is logged, and the scan
        // goes on.
        if (size > kPirHeaderSize && size % 16 == 0 && size <= kBiosWindow - offset)
            return base + offset;
        PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN, "IRQ table size of %d bytes not valid.\n",
                             static_cast<int>(size));
    }
    return nullptr;
}

PaxStatus PaxBiosReadIrqRoutingTable(void* buffer, uint32_t* size) {
    // Receives a copy of the table's header, from which the size is taken. It is allocated before
    // the window is mapped, so a failed allocation has nothing to unmap.
    auto* header = static_cast<uint8_t*>(PaxAllocateMemory(kPirHeaderSize, __FILE__, __LINE__));
    if (header == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    void* window = nullptr;
    uint32_t windowLength = kBiosWindow;
    PaxStatus status =
        PaxMapPhysicalAddress(&window, static_cast<uint32_t>(kBiosSearchStart), 0, &windowLength);
    if (status != PAX_SUCCESS) {
        PaxFreeAllocatedMemory(header, __FILE__, __LINE__);
        return status;
    }
    void* table = _PaxBiosLocateIrqRoutingTable(window);
    if (table == nullptr) {
        status = PAX_NOT_IMPLEMENTED;
    } else {
        PaxCopyFromKernelMemory(header, table, kPirHeaderSize);
        uint32_t tableSize = PaxLoad16(header + 6);
        // The order of these tests makes a size query work: a null buffer with *size at 0 gets the
        // needed size and PAX_NOT_ENOUGH_SPACE. A null buffer with enough space gets the size too,
        // but PAX_INVALID_PARAMETER.
        if (size == nullptr) {
            status = PAX_INVALID_PARAMETER;
        } else if (*size < tableSize) {
            *size = tableSize;
            status = PAX_NOT_ENOUGH_SPACE;
        } else if (buffer == nullptr) {
            *size = tableSize;
            status = PAX_INVALID_PARAMETER;
        } else {
            *size = tableSize;
            PaxCopyFromKernelMemory(buffer, table, tableSize);
            status = PAX_SUCCESS;
        }
    }
    PaxFreeAllocatedMemory(header, __FILE__, __LINE__);
    // The table pointer points into this window, so it is unmapped only after the last copy. Each
    // path after a successful mapping comes through here.
    Unmap(window, kBiosSearchStart, kBiosWindow);
    return status;
}

uint64_t _PaxBiosScanChunkForIbft(uint64_t chunkAddress, uint32_t chunkSize) {
    // Chunks this small are refused because the unsigned subtraction in the loop limit would wrap.
    if (chunkSize <= PAX_IBFT_READ_SIZE) return 0;
    void* chunk = Map(chunkAddress, chunkSize);
    if (chunk == nullptr) return 0;
    auto* base = static_cast<uint8_t*>(chunk);
    uint64_t found = 0;
    // The limit leaves more than PAX_IBFT_READ_SIZE bytes behind each offset, so a match can be
    // copied in full from inside the chunk.
    for (uint32_t offset = 0; offset < chunkSize - PAX_IBFT_READ_SIZE; offset += 16) {
        char signature[4];
        PaxCopyFromKernelMemory(signature, base + offset, 4);
        if (std::memcmp(signature, "iBFT", 4) != 0) continue;
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Found a match for the table's signature. Checking for KORVASH OEM "
                             "ID\n");
        uint8_t header[kIbftHeaderSize];
        PaxCopyFromKernelMemory(header, base + offset, kIbftHeaderSize);
        // The signature alone does not settle it: the OEM ID at offset 10 must match in its first
        // 5 bytes. A table of another OEM is logged, and the scan continues behind it.
        if (std::memcmp(header + 10, PAX_IBFT_OEM_ID, 5) == 0) {
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                                 "OEM ID Matched. Returning address of the table.\n");
            found = chunkAddress + offset;
            break;
        }
        // One byte longer than the 8-byte field at offset 16, so the text stays terminated when
        // printed.
        char oemTableId[9] = {};
        std::memcpy(oemTableId, header + 16, 8);
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "OEM ID did not match (%s)\n", oemTableId);
    }
    Unmap(chunk, chunkAddress, chunkSize);
    return found;
}

uint64_t _PaxBiosLocateIscsiBootTable() {
    uint32_t chunkSize = kIbftFirstChunk;
    bool mapped = false;
    // Looks for a chunk size that can be mapped, halving from 0x60000 to 0x30000, 0x18000 and so
    // on. The probe mapping is released at once, since the scan maps each chunk itself.
    while (chunkSize > PAX_IBFT_READ_SIZE) {
        void* probe = Map(kIbftSearchStart, chunkSize);
        if (probe != nullptr) {
            Unmap(probe, kIbftSearchStart, chunkSize);
            mapped = true;
            break;
        }
        chunkSize /= 2;
    }
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                         "Scanning low mem for iBFT table in %d byte chunks\n",
                         static_cast<int>(chunkSize));
    if (!mapped) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "PaxMmapFailed, cannot look for iSCSI table\n");
        return 0;
    }
    // With a chunk size of 0x30000 this scans from 0xA0000 and then from 0xD0000. The first chunk
    // that yields a table ends the search.
    for (uint64_t address = kIbftSearchStart; address < kIbftSearchEnd - PAX_IBFT_READ_SIZE;
         address += chunkSize) {
        uint64_t table = _PaxBiosScanChunkForIbft(address, chunkSize);
        if (table != 0) {
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Found iSCSI table at address 0x%08x\n",
                                 static_cast<unsigned>(table));
            return table;
        }
    }
    return 0;
}

// Returns false for a null location, a failed allocation or mapping, and a missing table alike, so
// false does not prove that the table lists other adapters.
bool PaxIsIscsiBootAdapter(const PaxDeviceLocation* location) {
    if (location == nullptr) return false;
    auto* table = static_cast<uint8_t*>(PaxAllocateMemory(PAX_IBFT_READ_SIZE, __FILE__, __LINE__));
    if (table == nullptr) return false;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Testing adapter for iSCSI boot\n");
    bool found = false;
    uint64_t address = _PaxBiosLocateIscsiBootTable();
    if (address != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Table was found. Comparing bus/dev/funcs.\n");
        void* mapped = Map(address, PAX_IBFT_READ_SIZE);
        if (mapped != nullptr) {
            // The comparison works on this copy, which has a fixed size; both adapter offsets are
            // read from it.
            PaxCopyFromKernelMemory(table, mapped, PAX_IBFT_READ_SIZE);
            uint32_t word = location->LocationWord;
            const uint32_t nicWords[2] = {kIbftNic1Word, kIbftNic2Word};
            const char* messages[2] = {"Testing against nic 1 @ b/d/f = %d/%d/%d\n",
                                       "Testing against nic 2 @ b/d/f = %d/%d/%d\n"};
            for (int nic = 0; nic < 2 && !found; ++nic) {
                // The bus is the high byte, the device bits 3 to 7, the function bits 0 to 2. A
                // value of 0x0319 is bus 3, device 3, function 1.
                uint16_t bdf = PaxLoad16(table + nicWords[nic]);
                uint32_t bus = bdf >> 8, device = (bdf >> 3) & 0x1F, function = bdf & 0x7;
                PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, messages[nic], static_cast<int>(bus),
                                     static_cast<int>(device), static_cast<int>(function));
                // Bus, device and function must all agree. The 16-bit value carries no segment, so
                // none is compared.
                found = bus == PaxLocationBus(word) && device == PaxLocationDevice(word) &&
                        function == PaxLocationFunction(word);
            }
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "iSCSI table was %s\n",
                                 found ? "Found" : "Not Found");
            Unmap(mapped, address, PAX_IBFT_READ_SIZE);
        }
    }
    PaxFreeAllocatedMemory(table, __FILE__, __LINE__);
    return found;
}
