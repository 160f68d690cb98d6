// The PC firmware tables on any low memory: the core's readers of the ACPI root pointer, the
// RSDT, MCFG (and the configuration addresses taken from it) and ASF!, the SMBIOS entry point and
// structure table, the $PIR routing table and the iSCSI boot table, reading through the driver's
// physical mapping of a simulated machine. Byte 0 of the input picks the readers to run (one bit
// each: a search of low memory goes through the driver 16 bytes at a time, so a run of all of
// them is slow); the rest is a list of patches of the machine's own tables, each a 32-bit
// address (below 1 MiB), a 16-bit length and that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pax/src/pax.h"
#include "platform/sim/description.h"
#include "platform/sim/machine.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/pax/paxpcimachine.h"

namespace {

using fuzz::Require;

std::vector<uint8_t> g_tables;  // low memory as the machine made it

void Patch(const uint8_t* data, size_t size) {
    sim::Machine* machine = sim::ProcessMachine();
    Require(machine != nullptr && machine->RamWrite(0, g_tables.data(), g_tables.size()));
    while (size >= 6) {
        uint32_t address = 0;
        uint16_t length = 0;
        std::memcpy(&address, data, 4);
        std::memcpy(&length, data + 4, 2);
        data += 6;
        size -= 6;
        address %= sim::kLowMemoryEnd;
        size_t n = length < size ? length : size;
        if (n > sim::kLowMemoryEnd - address) n = sim::kLowMemoryEnd - address;
        Require(machine->RamWrite(address, data, n));
        data += n;
        size -= n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nlohmann::json machine = paxtest::PciMachine();
    machine["firmware"] = {{"asf", true}, {"pir", true}, {"ibft", {{"nics", {"0000:03:00.0"}}}}};
    // Kept to the end of the process; its destructor removes the root.
    static paxtest::PciRoot root(machine);
    Require(root.started());
    g_tables.resize(sim::kLowMemoryEnd);
    Require(sim::ProcessMachine()->RamRead(0, g_tables.data(), g_tables.size()));
    return 0;
}

namespace {

enum : uint8_t {
    kMcfg = 0x01,
    kTablesPresent = 0x02,
    kSmbios = 0x04,
    kRouting = 0x08,
    kIscsi = 0x10,
};

void ReadMcfg() {
    PaxMcfgAllocation allocations[16];
    uint32_t count = _PaxBiosLocateMcfgAllocations(0xE0000, allocations, 16);
    Require(count <= 16);
    for (PaxDeviceLocation location :
         {paxtest::BareLocation(0, 2, 0, 0), paxtest::BareLocation(1, 5, 0, 0),
          paxtest::BareLocation(0, 255, 31, 7)}) {
        uint64_t address = 0;
        if (_PaxGetPciExConfigAddress(location, &address) == PAX_SUCCESS) {
            // Only an allocation of the function's segment and bus gives an address.
            bool covered = false;
            for (uint32_t i = 0; i < count; ++i)
                covered =
                    covered || allocations[i].Segment == PaxLocationSegment(location.LocationWord);
            Require(covered);
        }
    }
}

void ReadSmbios() {
    uint8_t entry[PAX_SMBIOS_ENTRY_POINT_SIZE];
    uint32_t tableSize = 0;
    if (PaxBiosReadSmbiosTable(entry, nullptr, &tableSize) == PAX_NOT_ENOUGH_SPACE) {
        std::vector<uint8_t> table(tableSize);
        uint32_t filled = tableSize;
        if (PaxBiosReadSmbiosTable(entry, table.data(), &filled) == PAX_SUCCESS)
            Require(filled <= tableSize);
    }
}

void ReadRouting() {
    uint32_t pirSize = 0;
    if (PaxBiosReadIrqRoutingTable(nullptr, &pirSize) == PAX_NOT_ENOUGH_SPACE) {
        std::vector<uint8_t> pir(pirSize);
        uint32_t filled = pirSize;
        if (PaxBiosReadIrqRoutingTable(pir.data(), &filled) == PAX_SUCCESS)
            Require(filled <= pirSize);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t readers = data[0];
    Patch(data + 1, size - 1);
    _PaxResetMcfgCacheForTests();
    if ((readers & kMcfg) != 0) ReadMcfg();
    if ((readers & kTablesPresent) != 0) {
        PaxBiosIsMcfgTablePresent();
        PaxBiosIsAsfTablePresent();
    }
    if ((readers & kSmbios) != 0) ReadSmbios();
    if ((readers & kRouting) != 0) ReadRouting();
    if ((readers & kIscsi) != 0) {
        PaxDeviceLocation nic = paxtest::BareLocation(0, 3, 0, 0);
        PaxIsIscsiBootAdapter(&nic);
    }
    return 0;
}
