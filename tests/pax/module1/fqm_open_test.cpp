// Opening the 10/100 controllers through the core's module 1: which devices the family claims,
// their MAC types, the register block on both access paths, the MAC address and the release.
#include <cstring>

#include "pax/adapters/module1/fqm_i.h"
#include "pax/src/paxmodule.h"
#include "tests/pax/module1/fqm_fixture.h"

namespace fqmtest {
namespace {

using FqmOpenTest = FqmTest;

// Comparing a row with the rows before it covers each pair once, so a device id listed twice fails
// here. The records at the end change one thing at a time: the vendor of a claimed device, then
// the device under the right vendor, so both fields are shown to count.
TEST(FqmDeviceTable, EveryRowIsOursOnceAndOnlyOurVendorIsClaimed) {
    int classless = 0;
    for (uint32_t i = 0; i < PAX_FQM_DEVICE_COUNT; ++i) {
        const PaxFqmDeviceEntry& row = PaxFqmDeviceTable[i];
        EXPECT_EQ(row.VendorId, PAX_VENDOR_ID);
        EXPECT_LE(row.ClassValue, 7u);
        // Class 0 means the row has no class of its own, and the MAC type is then taken from the
        // PCI revision, as 0x2B06 shows in the next test.
        if (row.ClassValue == 0) ++classless;
        for (uint32_t j = 0; j < i; ++j) EXPECT_NE(PaxFqmDeviceTable[j].DeviceId, row.DeviceId);
    }
    EXPECT_EQ(classless, 5);
    PaxPciIdRecord ids{PAX_VENDOR_ID, 0x2B10, PAX_VENDOR_ID, 1, 2};
    EXPECT_TRUE(_PaxFqmIsDeviceSupported(&ids));
    ids.VendorId = 0x1234;
    EXPECT_FALSE(_PaxFqmIsDeviceSupported(&ids));
    ids = {PAX_VENDOR_ID, 0x2BFF, PAX_VENDOR_ID, 1, 2};
    EXPECT_FALSE(_PaxFqmIsDeviceSupported(&ids));
}

// The MAC type is asked for twice, by location and by open handle, and both ways must give the
// same answer.
TEST_F(FqmOpenTest, ModuleOneClaimsTheDeviceAndTheMacTypeFollowsItsClassOrRevision) {
    struct Case {
        uint16_t device;
        uint8_t revision;
        PaxMacType macType;
    };
    // In the class 0 rows the low part of the MAC type is the revision itself: 8 gives 0x10008 and
    // 7 gives 0x10007. The row with a class gives 0x10011 although its revision is 2.
    const Case cases[] = {
        {0x2B10, 2, 0x10011},  // a class value: one MAC type whatever the revision
        {0x2B06, 8, 0x10008},  // class 0: the revision
        {0x2B06, 7, 0x10007},
    };
    for (const Case& c : cases) {
        // The revisions of the three cases differ, so the revision alone tells which case failed.
        SCOPED_TRACE(c.revision);
        FqmSpec spec;
        spec.device = c.device;
        spec.revision = c.revision;
        ASSERT_TRUE(Open(spec));
        PaxDeviceLocation location = Location();
        EXPECT_EQ(PaxGetDeviceModuleNumber(&location), 1);
        EXPECT_EQ(PaxGetMacTypeFromLocation(&location), c.macType);
        EXPECT_EQ(PaxGetAdapterMacType(handle()), c.macType);
        EXPECT_EQ(PaxGetAdapterModuleNumber(handle()), 1u);
        // 1518 bytes is the largest untagged Ethernet frame: 14 of header, 1500 of payload and 4
        // of checksum.
        EXPECT_EQ(PaxGetAdapterStructure(handle())->MaximumFrameSize, 1518u);
        uint64_t physical = 0;
        EXPECT_NE(PaxGetAdapterMemoryAddress(handle(), &physical), nullptr);
        EXPECT_NE(physical, 0u);
        EXPECT_NE(PaxGetIoPortAddress(handle()), 0u);
    }
}

TEST_F(FqmOpenTest, TheInitializeAdapterSlotKeepsWhatAnOpenAdapterHolds) {
    ASSERT_TRUE(Open(FqmSpec{}));
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle());
    ASSERT_NE(adapter->Slots.InitializeAdapter, nullptr);
    // Both pointers are noted before the slot runs again; a second private block or a new mapping
    // would show as a changed pointer.
    void* const block = adapter->PrivateData;
    void* const registers = adapter->RegisterAddress;
    EXPECT_EQ(adapter->Slots.InitializeAdapter(handle(), adapter->InitFlags), PAX_SUCCESS);
    EXPECT_EQ(adapter->PrivateData, block);
    EXPECT_EQ(adapter->RegisterAddress, registers);
    EXPECT_EQ(adapter->Slots.InitializeAdapter(nullptr, 0), PAX_INVALID_ADAPTER_HANDLE);
}

TEST_F(FqmOpenTest, RegisterBlockIsThirtyTwoBytesOnBothAccessPaths) {
    ASSERT_TRUE(Open(FqmSpec{}));
    for (uint32_t method : {0u, 1u}) {  // memory-mapped, then I/O ports
        SCOPED_TRACE(method);
        ASSERT_EQ(PaxSetRegisterAccessMethod(handle(), method, 0), PAX_SUCCESS);
        uint32_t v32 = 0;
        uint16_t v16 = 0;
        uint8_t v8 = 0;
        // Offset 31 is the last byte of the block, so this access succeeds while offset 32 is
        // refused below for every width, reading and writing.
        EXPECT_EQ(PaxWriteMacRegister8(handle(), 31, 0xA5), PAX_SUCCESS);
        EXPECT_EQ(PaxReadMacRegister8(handle(), 31, &v8), PAX_SUCCESS);
        EXPECT_EQ(v8, 0xA5);
        // Adding the method makes the two passes write different values, so the second pass cannot
        // succeed on what the first one left in the register.
        EXPECT_EQ(PaxWriteMacRegister32(handle(), 0x04, 0x12345678u + method), PAX_SUCCESS);
        EXPECT_EQ(PaxReadMacRegister32(handle(), 0x04, &v32), PAX_SUCCESS);
        EXPECT_EQ(v32, 0x12345678u + method);
        // The block is little-endian: offset 0x06 is the upper half of the dword at 0x04, which is
        // 0x1234 for both 0x12345678 and 0x12345679.
        EXPECT_EQ(PaxReadMacRegister16(handle(), 0x06, &v16), PAX_SUCCESS);
        EXPECT_EQ(v16, 0x1234);
        EXPECT_EQ(PaxReadMacRegister8(handle(), 32, &v8), PAX_INVALID_MAC_REGISTER);
        EXPECT_EQ(PaxReadMacRegister16(handle(), 32, &v16), PAX_INVALID_MAC_REGISTER);
        EXPECT_EQ(PaxReadMacRegister32(handle(), 32, &v32), PAX_INVALID_MAC_REGISTER);
        EXPECT_EQ(PaxWriteMacRegister8(handle(), 32, 0), PAX_INVALID_MAC_REGISTER);
        EXPECT_EQ(PaxWriteMacRegister16(handle(), 32, 0), PAX_INVALID_MAC_REGISTER);
        EXPECT_EQ(PaxWriteMacRegister32(handle(), 32, 0), PAX_INVALID_MAC_REGISTER);
    }
    // Both paths reach one register block.
    uint32_t value = 0;
    // The loop's last pass wrote with method 1, hence 0x12345679. The family's own function is
    // called here, so the answers to a null value and a null handle are its own.
    EXPECT_EQ(_PaxFqmReadMacRegister32(handle(), 0x04, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0x12345679u);
    EXPECT_EQ(_PaxFqmReadMacRegister32(handle(), 0x04, nullptr), PAX_INVALID_PARAMETER);
    EXPECT_EQ(_PaxFqmReadMacRegister32(nullptr, 0x04, &value), PAX_INVALID_ADAPTER_HANDLE);
}

TEST_F(FqmOpenTest, MacAddressComesFromTheFirstThreeEepromWords) {
    FqmSpec spec;
    spec.mac = "00:11:22:33:44:55";
    ASSERT_TRUE(Open(spec));
    // The low byte of a word is the earlier byte of the address, so 00:11 is stored as 0x1100.
    EXPECT_EQ(PartWord(0), 0x1100);
    uint8_t mac[6] = {};
    ASSERT_EQ(PaxReadAdapterMacAddress(handle(), mac), PAX_SUCCESS);
    const uint8_t expected[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
    EXPECT_EQ(_PaxFqmReadAdapterMacAddress(handle(), nullptr), PAX_INVALID_PARAMETER);
}

TEST_F(FqmOpenTest, AnOpenWithoutEepromAccessMeasuresTheEepromOnFirstUse) {
    ASSERT_TRUE(Open(FqmSpec{}, 0));
    auto* block = _PaxFqmPrivate(handle());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->EepromSize, 0);  // not measured at the open
    uint16_t word = 0;
    // Word 63 is the last of a 64-word part.
    EXPECT_EQ(PaxReadEeprom16(handle(), 63, &word), PAX_SUCCESS);  // measured on first use
    EXPECT_EQ(block->EepromSize, 64);
    EXPECT_EQ(word, PartWord(63));
}

TEST_F(FqmOpenTest, AControllerWithoutItsMemoryBarIsNotOpenedAndLeavesNothingBehind) {
    // Only the memory BAR is taken away; the rest of the spec keeps its defaults, so the failure
    // comes from that alone.
    FqmSpec spec;
    spec.memoryBar = false;
    // The family's block is given back by the failed open itself (the sanitizer build sees a
    // leak otherwise): the release slot is not filled at that point.
    EXPECT_EQ(TryOpen(spec), PAX_ADAPTER_INIT_FAILED);
    EXPECT_EQ(handle(), nullptr);
}

}  // namespace
}  // namespace fqmtest
