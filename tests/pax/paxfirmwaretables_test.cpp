// The firmware tables of the simulated machine's low memory: the MCFG window with its segment
// and bus ranges, ASF!, SMBIOS, $PIR and the iSCSI boot table; found, absent and damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pax/src/pax.h"
#include "platform/sim/description.h"
#include "platform/sim/firmware.h"
#include "platform/sim/machine.h"
#include "platform/win/debugout.h"
#include "tests/pax/paxpcimachine.h"

namespace {

using paxtest::BareLocation;
using paxtest::PciMachine;
using paxtest::PciRoot;

nlohmann::json WithFirmware(const nlohmann::json& firmware) {
    nlohmann::json machine = PciMachine();
    machine["firmware"] = firmware;
    return machine;
}

void Poke(uint64_t address, const void* bytes, uint64_t length) {
    ASSERT_TRUE(sim::ProcessMachine()->RamWrite(address, bytes, length));
}

void Poke32(uint64_t address, uint32_t value) {
    Poke(address, &value, 4);
}

TEST(PaxFirmwareTables, McfgWindowBySegmentAndBus) {
    PciRoot root;
    ASSERT_TRUE(root.started()) << root.error();
    EXPECT_EQ(PaxBiosIsMcfgTablePresent(), PAX_SUCCESS);
    EXPECT_EQ(_PaxBiosLocateRsdp(0xE0000), uint64_t{sim::kRsdpAddress});
    EXPECT_EQ(_PaxBiosLocateMcfgBase(0xE0000), sim::kEcamBase);
    PaxMcfgAllocation allocations[4] = {};
    ASSERT_EQ(_PaxBiosLocateMcfgAllocations(0xE0000, allocations, 4), 2u);
    EXPECT_EQ(allocations[1].BaseAddress, sim::EcamBase(1));

    struct Case {
        PaxDeviceLocation location;
        PaxStatus status;
        uint64_t address;
    } cases[] = {
        {BareLocation(0, 3, 0, 1), PAX_SUCCESS, sim::kEcamBase + (3u << 20) + (1u << 12)},
        {BareLocation(0, 255, 31, 7), PAX_SUCCESS, sim::kEcamBase + 0x0FFFF000},
        // Segment 1's window lies above 4 GiB: the whole address is kept.
        {BareLocation(1, 5, 0, 0), PAX_SUCCESS, sim::EcamBase(1) + (5u << 20)},
        // No allocation for segment 2: refused, not sent into another segment's window.
        {BareLocation(2, 5, 0, 0), PAX_NOT_VALID_PCI_SLOT, 0},
    };
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_BUS_SCAN);
    for (const Case& c : cases) {
        uint64_t address = 0;
        EXPECT_EQ(_PaxGetPciExConfigAddress(c.location, &address), c.status);
        EXPECT_EQ(address, c.address) << std::hex << uint32_t{c.location.LocationWord};
    }
    PaxSetDebugMask(0);
    EXPECT_NE(capture.Text().find("Mcfg ACPI table Base Address was already found = E0000000\n"),
              std::string::npos);

    // A bus outside the allocation's range is refused as well.
    uint8_t endBus = 0x7F;
    Poke(sim::kMcfgAddress + 44 + 11, &endBus, 1);
    _PaxResetMcfgCacheForTests();
    uint64_t address = 0;
    EXPECT_EQ(_PaxGetPciExConfigAddress(BareLocation(0, 0x80, 0, 0), &address),
              PAX_NOT_VALID_PCI_SLOT);
    EXPECT_EQ(_PaxGetPciExConfigAddress(BareLocation(0, 0x7F, 0, 0), &address), PAX_SUCCESS);

    // The window reaches the function on segment 1 itself.
    uint32_t id = 0;
    EXPECT_EQ(PaxReadPciExConfig32(BareLocation(1, 5, 0, 0), 0, &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0x15727A5Cu);
}

TEST(PaxFirmwareTables, OtherTablesFound) {
    nlohmann::json firmware = {
        {"asf", true}, {"pir", true}, {"ibft", {{"nics", {"0000:03:00.0"}}}}};
    PciRoot root(WithFirmware(firmware));
    ASSERT_TRUE(root.started()) << root.error();

    uint32_t length = 0;
    EXPECT_EQ(_PaxBiosLocateAsfTable(&length, 0xE0000), sim::kAsfAddress);
    EXPECT_GE(length, 36u);
    EXPECT_EQ(PaxBiosIsAsfTablePresent(), PAX_SUCCESS);

    EXPECT_EQ(_PaxBiosLocateSmbiosEntryPoint(), uint64_t{sim::kSmbiosEntryAddress});
    uint8_t entry[PAX_SMBIOS_ENTRY_POINT_SIZE] = {};
    uint32_t size = 0;
    EXPECT_EQ(PaxBiosReadSmbiosTable(entry, nullptr, &size), PAX_NOT_ENOUGH_SPACE);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(std::memcmp(entry, "_SM_", 4), 0);
    std::string table(size, '\0');
    uint32_t small = size - 1;
    EXPECT_EQ(PaxBiosReadSmbiosTable(entry, table.data(), &small), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(small, size);
    EXPECT_EQ(PaxBiosReadSmbiosTable(entry, table.data(), &size), PAX_SUCCESS);
    EXPECT_EQ(table[0], 0);  // type 0, BIOS information
    EXPECT_EQ(PaxBiosReadSmbiosTable(entry, nullptr, nullptr), PAX_SUCCESS);
    EXPECT_EQ(PaxBiosReadSmbiosTable(nullptr, nullptr, &size), PAX_INVALID_PARAMETER);

    size = 0;
    EXPECT_EQ(PaxBiosReadIrqRoutingTable(nullptr, &size), PAX_NOT_ENOUGH_SPACE);
    ASSERT_GT(size, 32u);
    std::string pir(size, '\0');
    EXPECT_EQ(PaxBiosReadIrqRoutingTable(pir.data(), &size), PAX_SUCCESS);
    EXPECT_EQ(pir.substr(0, 4), "$PIR");
    EXPECT_EQ(PaxBiosReadIrqRoutingTable(pir.data(), nullptr), PAX_INVALID_PARAMETER);

    EXPECT_EQ(_PaxBiosLocateIscsiBootTable(), uint64_t{sim::kIbftAddress});
    PaxDeviceLocation nic = BareLocation(0, 3, 0, 0);
    PaxDeviceLocation other = BareLocation(0, 2, 0, 0);
    EXPECT_TRUE(PaxIsIscsiBootAdapter(&nic));
    EXPECT_FALSE(PaxIsIscsiBootAdapter(&other));
    EXPECT_EQ(_PaxBiosScanChunkForIbft(0xE0000, 0x30000), uint64_t{sim::kIbftAddress});
    EXPECT_EQ(_PaxBiosScanChunkForIbft(0xA0000, 0x30000), 0u);
}

TEST(PaxFirmwareTables, TablesAbsent) {
    PciRoot root(WithFirmware({{"acpi", false}, {"smbios", false}, {"ibft", false}}));
    ASSERT_TRUE(root.started()) << root.error();
    EXPECT_EQ(_PaxBiosLocateRsdp(0xE0000), 0u);
    EXPECT_EQ(PaxBiosIsMcfgTablePresent(), PAX_RSDP_TABLE_NOT_FOUND);
    EXPECT_EQ(PaxBiosIsAsfTablePresent(), PAX_RSDP_TABLE_NOT_FOUND);
    uint64_t address = 0;
    EXPECT_EQ(_PaxGetPciExConfigAddress(BareLocation(0, 2, 0, 0), &address),
              PAX_ACPI_TABLE_NOT_FOUND);
    uint8_t entry[PAX_SMBIOS_ENTRY_POINT_SIZE];
    uint32_t size = 0;
    EXPECT_EQ(PaxBiosReadSmbiosTable(entry, nullptr, &size), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(PaxBiosReadIrqRoutingTable(nullptr, &size), PAX_NOT_IMPLEMENTED);
    PaxDeviceLocation nic = BareLocation(0, 3, 0, 0);
    EXPECT_FALSE(PaxIsIscsiBootAdapter(&nic));

    // ACPI without MCFG: the root pointer is there, the table is not.
    ASSERT_TRUE(root.Restart(WithFirmware({{"mcfg", false}, {"asf", false}})));
    EXPECT_EQ(PaxBiosIsMcfgTablePresent(), PAX_ACPI_TABLE_NOT_FOUND);
    EXPECT_EQ(PaxBiosIsAsfTablePresent(), PAX_ACPI_TABLE_NOT_FOUND);
}

TEST(PaxFirmwareTables, DamagedTables) {
    PciRoot root(WithFirmware({{"pir", false}, {"ibft", {{"oem_id", "OTHERS"}}}}));
    ASSERT_TRUE(root.started()) << root.error();

    // RSDT lengths that would make the entry count wrap or explode: nothing found.
    for (uint32_t length : {0u, 20u, 35u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        Poke32(sim::kRsdtAddress + 4, length);
        _PaxResetMcfgCacheForTests();
        EXPECT_EQ(_PaxBiosLocateMcfgBase(0xE0000), 0u);
        uint64_t address = 0;
        EXPECT_EQ(_PaxGetPciExConfigAddress(BareLocation(0, 2, 0, 0), &address),
                  PAX_ACPI_TABLE_NOT_FOUND);
    }
    // An RSDT of exactly the header has no entries.
    Poke32(sim::kRsdtAddress + 4, 36);
    EXPECT_EQ(_PaxBiosLocateMcfgBase(0xE0000), 0u);

    // $PIR anchors: a size of 32 or 40 is invalid, one that runs past the 128 KB window as
    // well; 48 is a table.
    struct Pir {
        uint32_t address;
        uint16_t size;
    } pirs[] = {{0xFFFF0, 0x40}, {0xE3000, 32}, {0xE3100, 40}};
    for (const Pir& p : pirs) {
        uint8_t header[32] = {'$', 'P', 'I', 'R'};
        std::memcpy(header + 6, &p.size, 2);
        Poke(p.address, header, p.address == 0xFFFF0 ? 16 : 32);
    }
    uint32_t size = 0;
    EXPECT_EQ(PaxBiosReadIrqRoutingTable(nullptr, &size), PAX_NOT_IMPLEMENTED);
    uint8_t good[48] = {'$', 'P', 'I', 'R', 0, 1, 48, 0};
    Poke(0xE3200, good, sizeof good);
    size = 0;
    EXPECT_EQ(PaxBiosReadIrqRoutingTable(nullptr, &size), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(size, 48u);

    // An iBFT of another OEM is passed over; one in the last 470 bytes of the search range is
    // not seen.
    EXPECT_EQ(_PaxBiosLocateIscsiBootTable(), 0u);
    uint8_t ibft[48] = {'i', 'B', 'F', 'T'};
    std::memcpy(ibft + 10, "KORVAS", 6);
    Poke(0xFFF00, ibft, sizeof ibft);
    EXPECT_EQ(_PaxBiosLocateIscsiBootTable(), 0u);
}

}  // namespace
