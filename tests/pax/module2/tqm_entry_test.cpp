// The family's entry and open through the core: which devices module 2 claims, what the open
// leaves (MAC type, slots, windows), register access on both paths, and start, stop and reset.
// The ids and the MAC type are written out as the hardware's description gives them, and the
// code's id table is held against the model's, so that a wrong id on either side shows.
#include <gtest/gtest.h>

#include <vector>

#include "chipcode/tqb/tqb_devids.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"
#include "tests/pax/module2/tqm_fixture.h"

namespace tqmtest {
namespace {

using TqmEntryTest = TqmFixture;

TEST(TqmSupportTest, ClaimsOnlyTheFamilysIdsOfTheVendor) {
    struct Case {
        uint16_t vendor;
        uint16_t device;
        bool supported;
    };
    // 0x2C49 lies right beside the claimed 0x2C48, so a check by range instead of by listed id
    // would fail here. The last row has a claimed device under another vendor.
    const Case cases[] = {
        {0x7A5C, 0x2C48, true}, {0x7A5C, 0x2C9E, true},  {0x7A5C, 0x2CA8, true},
        {0x7A5C, 0x2CB8, true}, {0x7A5C, 0x2C49, false}, {0x1234, 0x2C48, false},
    };
    for (const Case& c : cases) {
        PCI_DEVICE header{};
        header.VendorId = c.vendor;
        header.DeviceId = c.device;
        EXPECT_EQ(_PaxTqmIsDeviceSupported(&header), c.supported) << std::hex << c.device;
    }
    EXPECT_FALSE(_PaxTqmIsDeviceSupported(nullptr));
}

// The code's ids and MAC type against the model's and the hardware's description.
TEST(TqmSupportTest, TheCodesIdsAreTheModelsIds) {
    namespace tqb = sim::dev::tqb;
    const std::vector<uint16_t> model = {tqb::kDeviceSr, tqb::kDeviceLr, tqb::kDeviceSrDual,
                                         tqb::kDeviceLrDual};
    std::vector<uint16_t> code;
    for (const tqb_device_id_row& row : tqb_device_ids) code.push_back(row.device_id);
    // Comparing vectors also compares order and length, so a row added, missing or moved in either
    // table fails, not only a wrong id.
    EXPECT_EQ(code, model);
    EXPECT_EQ(PAX_MAC_TQB, 0x20001u);
}

TEST_F(TqmEntryTest, OpensThroughModuleTwoWithItsMacTypeAndSlots) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    EXPECT_EQ(PaxGetAdapterMacType(handle()), 0x20001u);
    EXPECT_EQ(PaxGetAdapterModuleNumber(handle()), 2u);
    EXPECT_EQ(PaxGetMediaType(handle()), 1u);
    uint64_t physical = 0;
    EXPECT_NE(PaxGetAdapterMemoryAddress(handle(), &physical), nullptr);
    EXPECT_NE(physical, 0u);
    EXPECT_NE(PaxGetIoPortAddress(handle()), 0u);
    PaxTqmPrivateBlock* block = _PaxTqmPrivateOf(handle());
    // The shared hardware layer keeps its own small MAC type, 1, next to the core's 0x20001.
    EXPECT_EQ(block->Hw.mac_type, 1u);
    // An adapter that is open but not started counts as stopped.
    EXPECT_EQ(block->Hw.adapter_stopped, 1);
    // The hardware structure points back to the adapter, which gives code that holds only this
    // structure a way to the handle.
    EXPECT_EQ(block->Hw.back, handle());
    // Slots the family leaves empty answer as not implemented.
    uint16_t value16 = 0;
    EXPECT_EQ(PaxReadMacRegister16(handle(), 0, &value16), PAX_NOT_IMPLEMENTED);
    char text[128];
    // The length goes in as the size of the buffer.
    uint32_t length = sizeof text;
    ASSERT_EQ(PaxGetAdapterBrandingString(handle(), text, &length), PAX_SUCCESS);
    EXPECT_STREQ(text, "Korvash 10GbE Tesk SR Server Adapter");
}

TEST_F(TqmEntryTest, RegisterOffsetsEndAtTheWindowOnBothPaths) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    for (uint32_t method : {0u, 1u}) {
        SCOPED_TRACE(method);
        ASSERT_EQ(PaxSetRegisterAccessMethod(handle(), method, 0), PAX_SUCCESS);
        const uint64_t ioBefore = model()->ioAccesses();
        // 0x1FFFC is the last whole dword of the window. The method is added to the value so that
        // the second pass cannot read back what the first one wrote.
        EXPECT_EQ(PaxWriteMacRegister32(handle(), 0x1FFFC, 0xA5A50000u + method), PAX_SUCCESS);
        uint32_t value = 0;
        EXPECT_EQ(PaxReadMacRegister32(handle(), 0x1FFFC, &value), PAX_SUCCESS);
        EXPECT_EQ(value, 0xA5A50000u + method);
        // The model counts accesses through the I/O ports. The count may grow only with method 1,
        // which proves that the chosen path is the one in use.
        EXPECT_EQ(model()->ioAccesses() > ioBefore, method == 1);
        // The limit is on the offset alone: 0x1FFFF is still accepted, and 0x20000 is the first
        // one refused.
        EXPECT_EQ(PaxReadMacRegister32(handle(), 0x1FFFF, &value), PAX_SUCCESS);
        EXPECT_EQ(PaxReadMacRegister32(handle(), 0x20000, &value), PAX_INVALID_MAC_REGISTER);
        EXPECT_EQ(PaxWriteMacRegister32(handle(), 0x20000, 0), PAX_INVALID_MAC_REGISTER);
    }
}

// A missing I/O BAR does not stop the open, nor the choice of method 1. It shows only when a
// register is reached through the ports.
TEST_F(TqmEntryTest, IoPathWithoutAnIoBarFailsEveryAccess) {
    Adapter adapter;
    adapter.ioBar = false;
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    ASSERT_EQ(PaxSetRegisterAccessMethod(handle(), 1, 0), PAX_SUCCESS);
    uint32_t value = 0;
    EXPECT_EQ(PaxReadMacRegister32(handle(), 0x10, &value), PAX_IO_FAILURE);
    EXPECT_EQ(PaxWriteMacRegister32(handle(), 0x10, 0), PAX_IO_FAILURE);
    uint16_t word = 0;
    // Back on the memory-mapped path the same adapter works again, so the failures above left
    // nothing broken behind.
    ASSERT_EQ(PaxSetRegisterAccessMethod(handle(), 0, 0), PAX_SUCCESS);
    EXPECT_EQ(PaxReadEeprom16(handle(), 0, &word), PAX_SUCCESS);
}

TEST_F(TqmEntryTest, StopClearsTheUnitsAndInterruptsAndStartWithoutRingsLeavesThem) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(PaxSetTransmitUnit(handle(), true), PAX_SUCCESS);
    ASSERT_EQ(PaxSetReceiveUnit(handle(), true), PAX_SUCCESS);
    uint32_t tctl = 0, rctl = 0;
    PaxReadMacRegister32(handle(), 0x600, &tctl);
    PaxReadMacRegister32(handle(), 0x100, &rctl);
    // Bit 1 of register 0x600 follows the transmit unit and bit 1 of 0x100 the receive unit. Both
    // are checked as set first, so that finding them clear after the stop means something.
    EXPECT_EQ(tctl & 2, 2u);
    EXPECT_EQ(rctl & 2, 2u);
    // No rings were allocated before this start, and it succeeds all the same.
    EXPECT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    EXPECT_EQ(PaxStopAdapter(handle()), PAX_SUCCESS);
    uint32_t clear = 0;
    PaxReadMacRegister32(handle(), 0x600, &tctl);
    PaxReadMacRegister32(handle(), 0x100, &rctl);
    PaxReadMacRegister32(handle(), 0x98, &clear);
    EXPECT_EQ(tctl & 2, 0u);
    EXPECT_EQ(rctl & 2, 0u);
    EXPECT_EQ(clear, 0xFFFFFFFFu);
    // A reset is also accepted while the adapter is stopped.
    EXPECT_EQ(PaxResetAdapter(handle()), PAX_SUCCESS);
}

TEST_F(TqmEntryTest, OpenWithPciSetUpBringsTheBusSetUpFieldTo0x2E) {
    struct Case {
        uint32_t before;
        uint32_t after;
    };
    // The field is the byte in bits 16 to 23. 0xFF contains all bits of 0x2E and stays as it is;
    // 0x20 lacks the bits 0x0E, and 0x00 lacks them all, so both become 0x2E.
    const Case cases[] = {
        {0x002E0000, 0x002E0000},  // already set
        {0x00FF0000, 0x00FF0000},  // has the bits, whatever else the byte holds
        {0x00200000, 0x002E0000},
        {0x12005634, 0x122E5634},  // the other bytes stay
    };
    ASSERT_EQ(Open(), PAX_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        // The value is placed before the adapter is opened again, because it is the open that
        // changes the field.
        ASSERT_EQ(PaxWritePciConfig32(location(), 0x39, c.before), PAX_SUCCESS);
        ASSERT_EQ(OpenAgain(kUpdateOpenFlags), PAX_SUCCESS);
        uint32_t value = 0;
        ASSERT_EQ(PaxReadPciConfig32(location(), 0x39, &value), PAX_SUCCESS);
        EXPECT_EQ(value, c.after);
    }
    // Without the PCI set-up flag the dword is left alone.
    ASSERT_EQ(PaxWritePciConfig32(location(), 0x39, 0x00200000), PAX_SUCCESS);
    ASSERT_EQ(OpenAgain(PAX_INIT_EEPROM), PAX_SUCCESS);
    uint32_t value = 0;
    ASSERT_EQ(PaxReadPciConfig32(location(), 0x39, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0x00200000u);
}

TEST_F(TqmEntryTest, PhyAccessTypeTakesOnlyTheMdioDeviceTypes) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    EXPECT_EQ(PaxGetPhyAddress(handle()), 0u);
    // The accepted type is what the PHY address reads back as. Type 2, refused below, leaves the
    // last accepted value, 4, in place.
    for (uint32_t type : {1u, 3u, 4u}) {
        EXPECT_EQ(PaxSetPhyAccessType(handle(), type), PAX_SUCCESS);
        EXPECT_EQ(PaxGetPhyAddress(handle()), type);
    }
    EXPECT_EQ(PaxSetPhyAccessType(handle(), 2), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxGetPhyAddress(handle()), 4u);
    // Starting from 7 shows that the 0 was written by the call.
    uint32_t phyId = 7;
    EXPECT_EQ(PaxGetPhyId(handle(), &phyId), PAX_SUCCESS);
    EXPECT_EQ(phyId, 0u);
}

TEST_F(TqmEntryTest, NoFlashIsReportedWhileTheFlashIsNotMapped) {
    Adapter adapter;
    adapter.openFlags = PAX_INIT_EEPROM;  // without the flash flag the open maps no flash
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    void* address = nullptr;
    // The size pointer may be null here; the missing mapping is what the call reports.
    EXPECT_EQ(PaxGetFlashMemoryAddress(handle(), &address, nullptr), PAX_FLASH_DOES_NOT_EXIST);
}

}  // namespace
}  // namespace tqmtest
