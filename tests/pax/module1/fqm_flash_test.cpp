// The 10/100 flash on the model: where it is found (second memory BAR, the LAN-on-motherboard
// EEPROM bit, the mini-PCI expansion ROM register), how much of it is mapped, and an image
// written and verified through the core.
#include <cstring>
#include <vector>

#include "pax/adapters/module1/fqm_i.h"
#include "pax/src/paxflash.h"
#include "tests/pax/module1/fqm_fixture.h"
#include "tests/pax/paxpathchecks.h"

namespace fqmtest {
namespace {

using FqmFlashTest = FqmTest;

TEST_F(FqmFlashTest, TheWholeReportedFlashIsMappedAndA64KiBWriteVerifies) {
    struct Case {
        const char* part;
        const char* fault;
        bool verifies;
    };
    const Case cases[] = {
        {"parallel-bfd4", nullptr, true},  // 64 KiB
        {"parallel-1f05", nullptr, true},  // 128 KiB, all of it mapped
        {"parallel-bfd4", "flash.program-no-effect", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        FqmSpec spec;
        spec.flashPart = c.part;
        if (c.fault) spec.faults = {c.fault};
        ASSERT_TRUE(Open(spec));
        const FlashInfo& flash = PaxGetAdapterStructure(handle())->Flash;
        const uint32_t size = model()->flash()->part().size;
        EXPECT_EQ(flash.FlashId, model()->flash()->part().id);
        EXPECT_EQ(flash.FlashChipSize, size);
        EXPECT_EQ(flash.FlashSize, size);
        paxtest::ExpectFlashWriteVerifies(handle(), model()->flash()->data(), 0x10000, c.verifies);
        EXPECT_FALSE(model()->window()->writeEnabled());
        Close();
    }
}

TEST_F(FqmFlashTest, TheFlashIsFoundWhereTheCardKeepsIt) {
    struct Case {
        const char* name;
        uint16_t subsystem;
        bool lom;
        uint32_t rom;  // the expansion ROM register before the open
        uint32_t flags;
        bool found;
        uint32_t romDuringOpen;  // bit 0 of it while the adapter is open
    };
    const Case cases[] = {
        {"card", 0x0001, false, 0, kUpdateFlags, true, 0},
        {"LAN on motherboard without ROM", 0x0001, true, 0x1, kUpdateFlags, false, 1},
        {"LAN on motherboard with ROM", 0x0001, true, 0xFE000000, kUpdateFlags, true, 0},
        {"mini-PCI", 0x2012, false, 0, kUpdateFlags, true, 1},
        {"mini-PCI without PCI set-up", 0x2012, false, 0, 0x60000000, false, 0},
        {"not mini-PCI", 0x2011, false, 0, kUpdateFlags, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FqmSpec spec;
        spec.flashPart = "parallel-bfd4";
        spec.subsystem = c.subsystem;
        spec.params["lom"] = c.lom;
        ASSERT_EQ(TryOpen(spec, 0), PAX_SUCCESS);
        ASSERT_EQ(PaxWritePciConfig32(Location(), 12, c.rom), PAX_SUCCESS);
        ASSERT_EQ(OpenAgain(c.flags), PAX_SUCCESS);
        EXPECT_EQ(PaxGetAdapterStructure(handle())->Flash.FlashId != 0, c.found);
        EXPECT_EQ(model()->expansionRom() & 1, c.romDuringOpen);
        ASSERT_EQ(OpenAgain(0), PAX_SUCCESS);
        // What the open enabled, the release disables again; what it found it leaves.
        EXPECT_EQ(model()->expansionRom() & 1, c.rom & 1);
        Close();
    }
}

}  // namespace
}  // namespace fqmtest
