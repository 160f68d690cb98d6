// The family module registry with no adapter open: keys, support walks, MAC types, branding,
// the scan class and the build-consistency check, on the example machine.
#include "pax/src/paxmodule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pax/src/pax.h"
#include "pax/src/paxinit.h"
#include "platform/win/debugout.h"
#include "tests/pax/paxtestfamily.h"
#include "tests/pax/paxtestroot.h"

namespace {

using paxtest::TestFamily;

class Registry : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root_.ok()) << root_.error();
        ASSERT_EQ(PaxInitializeOs(), PAX_SUCCESS);
        ASSERT_EQ(PaxResolveDeviceLocation(&bare_, &full_), PAX_SUCCESS);
    }
    void TearDown() override { PaxShutdownOs(); }

    paxtest::Root root_;
    PaxDeviceLocation bare_{root_.adapterWord(), {}, 0};
    PaxDeviceLocation full_{};
};

TEST_F(Registry, KeysProveThatTheModulesWereBuiltWithTheCore) {
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(PaxModuleGetModuleKey(i), PaxModuleKeyTable[i]) << i;
        EXPECT_TRUE(PaxModuleIsModuleEnabled(i)) << i;
    }
    for (uint32_t i : {8u, 9u}) {
        EXPECT_EQ(PaxModuleGetModuleKey(i), 0u);
        EXPECT_NE(PaxModuleKeyTable[i], 0u);
        EXPECT_FALSE(PaxModuleIsModuleEnabled(i));
    }
    EXPECT_EQ(PaxModuleGetModuleKey(10), 0u);
    EXPECT_FALSE(PaxModuleIsModuleEnabled(10));

    // A placeholder never passes the key check; an index past the table is no module at all.
    PaxAdapterHandle handle = nullptr;
    EXPECT_EQ(PaxModuleInitializeAdapter(full_, nullptr, &handle, 0, 8),
              PAX_MODULE_NO_VALIDITY_SIGNATURE);
    EXPECT_EQ(PaxModuleInitializeAdapter(full_, nullptr, &handle, 0, 9),
              PAX_MODULE_NO_VALIDITY_SIGNATURE);
    EXPECT_EQ(PaxModuleInitializeAdapter(full_, nullptr, &handle, 0, 10),
              PAX_WRONG_MODULE_FOR_DEVICE);
    EXPECT_EQ(PaxModuleCallAll(1, 2), PAX_SUCCESS);
}

TEST_F(Registry, NoFamilySupportsTheTestAdapter) {
    for (const PaxDeviceLocation* location : {&bare_, &full_}) {
        uint32_t index = 99;
        EXPECT_FALSE(PaxModuleFindForLocation(location, &index));
        EXPECT_EQ(index, 99u);
        EXPECT_FALSE(PaxIsSupportedDevice(location));
        EXPECT_EQ(PaxGetDeviceModuleNumber(location), -1);
        EXPECT_EQ(PaxGetMacTypeFromLocation(location), 0u);
        EXPECT_FALSE(PaxModuleIsValidForDevice(location));
        EXPECT_FALSE(PaxModuleIsDeviceInScanClass(location));
        for (uint32_t i = 0; i < PAX_MODULE_COUNT; ++i) {
            PaxAdapterHandle handle = nullptr;
            EXPECT_FALSE(PaxModuleIsDeviceSupported(location, i)) << i;
            PaxStatus open = PaxModuleInitializeAdapter(*location, nullptr, &handle, 0, i);
            EXPECT_EQ(open, i < 8 ? PAX_WRONG_MODULE_FOR_DEVICE : PAX_MODULE_NO_VALIDITY_SIGNATURE)
                << i;
        }
    }
    EXPECT_EQ(PaxModuleGetVirtualDeviceInformation(full_, nullptr), PAX_WRONG_MODULE_FOR_DEVICE);
    PaxPciIdRecord ids{0x7A5C, 0x7E57, 0x7A5C, 0x0001, 0};
    EXPECT_FALSE(PaxModuleFindForIds(&ids, nullptr));
    EXPECT_FALSE(PaxModuleIsDeviceSupportedByIds(nullptr, 0));
    EXPECT_FALSE(PaxIsSupportedDevice(nullptr));
    EXPECT_FALSE(PaxModuleIsDeviceInScanClass(nullptr));
}

TEST_F(Registry, MacTypesOfTheModulesWithoutAFamily) {
    PAX_DEVICE device{};
    ASSERT_EQ(PaxGetDeviceInformation(full_, &device), PAX_SUCCESS);
    struct Case {
        uint32_t index;
        PaxStatus status;
        PaxMacType macType;
    } cases[] = {
        {1, PAX_SUCCESS, 0x10000u | device.RevisionId},  // not in the 10/100 device table
        {2, PAX_SUCCESS, 0x20001},                       // the one MAC type, whatever the device
        {4, PAX_SUCCESS, 0x40001},
        {3, PAX_SUCCESS, 0},  // ids the family does not know
        {8, PAX_WRONG_MODULE_FOR_DEVICE, 0},
    };
    const PaxModuleInterface modules[] = {PAX_MODULE_INTERFACE(0), PAX_MODULE_INTERFACE(1),
                                          PAX_MODULE_INTERFACE(2), PAX_MODULE_INTERFACE(3),
                                          PAX_MODULE_INTERFACE(4), PAX_MODULE_INTERFACE(5),
                                          PAX_MODULE_INTERFACE(6), PAX_MODULE_INTERFACE(7),
                                          PAX_MODULE_INTERFACE(8), PAX_MODULE_INTERFACE(9)};
    for (const Case& c : cases) {
        PaxMacType macType = 0xDEAD;
        EXPECT_EQ(modules[c.index].GetMacType(&full_, &macType), c.status) << c.index;
        EXPECT_EQ(macType, c.macType) << c.index;
    }
}

TEST_F(Registry, PlaceholderBrandingIsUnknownDevice) {
    PaxPciIdRecord ids{0x1234, 0x5678, 0, 0, 0};
    char text[32];
    uint32_t length = sizeof text;
    EXPECT_EQ(PaxModuleGetBrandingStringByIds(&ids, text, &length, 9), PAX_SUCCESS);
    EXPECT_STREQ(text, "Unknown Device");
    EXPECT_EQ(length, 14u);
    char small[5];
    length = sizeof small;
    EXPECT_EQ(PaxModuleGetBrandingStringByIds(&ids, small, &length, 8), PAX_NOT_ENOUGH_SPACE);
    EXPECT_STREQ(small, "Unkn");
    EXPECT_EQ(length, 14u);
    length = sizeof text;
    EXPECT_EQ(PaxModuleGetBrandingString(&full_, text, &length, 8), PAX_WRONG_MODULE_FOR_DEVICE);
    EXPECT_EQ(PaxModuleGetBrandingString(&full_, text, &length, 10), PAX_WRONG_MODULE_FOR_DEVICE);
    EXPECT_EQ(PaxModuleGetBrandingStringByIds(&ids, text, &length, 10),
              PAX_WRONG_MODULE_FOR_DEVICE);
}

TEST_F(Registry, AFamilyThatClaimsTheDeviceAnswersForIt) {
    TestFamily family;
    for (const PaxDeviceLocation* location : {&bare_, &full_}) {
        uint32_t index = 0;
        EXPECT_TRUE(PaxModuleFindForLocation(location, &index));
        EXPECT_EQ(index, paxtest::kTestFamilyIndex);
        EXPECT_EQ(PaxGetDeviceModuleNumber(location), 8);
        EXPECT_EQ(PaxGetMacTypeFromLocation(location), paxtest::kTestFamilyMacType);
        EXPECT_TRUE(PaxModuleIsValidForDevice(location));
        EXPECT_TRUE(PaxModuleIsDeviceInScanClass(location));
    }
    char text[64];
    uint32_t length = sizeof text;
    EXPECT_EQ(PaxModuleGetBrandingString(&full_, text, &length, 8), PAX_SUCCESS);
    EXPECT_STREQ(text, paxtest::kTestFamilyBranding);

    PCI_DEVICE header{};
    header.VendorId = 0x7A5C;
    header.DeviceId = 0x7E57;
    EXPECT_FALSE(PaxIsSupportedDeviceInfo(&header)) << "the subsystem ids must match too";
    PAX_DEVICE device{};
    ASSERT_EQ(PaxGetDeviceInformation(full_, &device), PAX_SUCCESS);
    ASSERT_EQ(PaxOsDeviceInfoToPciConfigHeader(&device, &header), PAX_SUCCESS);
    EXPECT_TRUE(PaxIsSupportedDeviceInfo(&header));

    // A module whose key does not match is skipped by the validity walk and never opened.
    TestFamily::UseWrongKey(true);
    EXPECT_FALSE(PaxModuleIsValidForDevice(&full_));
    PaxAdapterHandle handle = nullptr;
    EXPECT_EQ(PaxModuleInitializeAdapter(full_, &device, &handle, 0, 8),
              PAX_MODULE_NO_VALIDITY_SIGNATURE);
    EXPECT_EQ(TestFamily::Opens(), 0u);
}

// A second module that accepts every device of the machine, and is never in the scan class.
bool AcceptAll(const PaxDeviceLocation* location) {
    return location != nullptr;
}
bool NotInScanClass(const PaxDeviceLocation*) {
    return false;
}

TEST_F(Registry, ScanClassAsksTheModulesInItsOwnOrder) {
    TestFamily family(3);  // the test family as module 3: in the scan class
    PaxModuleInterface other = PAX_MODULE_INTERFACE(5);
    other.IsDeviceSupported = AcceptAll;
    other.IsDeviceInScanClass = NotInScanClass;
    _PaxSetModuleInterfaceForTests(5, &other);
    uint32_t index = 0;
    EXPECT_TRUE(PaxModuleFindForLocation(&full_, &index));
    EXPECT_EQ(index, 3u) << "the support walk goes by index";
    EXPECT_FALSE(PaxModuleIsDeviceInScanClass(&full_)) << "the scan class asks module 5 first";
    _PaxSetModuleInterfaceForTests(5, nullptr);
    EXPECT_TRUE(PaxModuleIsDeviceInScanClass(&full_));
}

TEST_F(Registry, AVirtualFunctionRecordBelongsToTheModuleThatMadeIt) {
    PaxDeviceLocation vf{};
    vf.LocationWord = root_.adapterWord();
    vf.VirtualFunction.PhysicalFunctionWord = root_.adapterWord();
    vf.VirtualFunction.ModuleIndex = 0;
    vf.VirtualFunction.VirtualFunctionMark = 1;
    vf.Marker = PAX_DEVICE_RECORD_MARKER;
    EXPECT_TRUE(PaxModuleIsDeviceSupported(&vf, 0)) << "module 0 made it, whatever its ids";
    vf.VirtualFunction.ModuleIndex = 3;
    EXPECT_FALSE(PaxModuleIsDeviceSupported(&vf, 0));
}

TEST_F(Registry, DeviceLevelHelpers) {
    // The command register gets memory space and bus master (and I/O space when asked), and is
    // written only when that changes it.
    ASSERT_EQ(PaxWritePciConfig16(full_, 4, 0), PAX_SUCCESS);
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_BUS_SCAN);
    EXPECT_EQ(PaxEnablePciDevice(&full_, false), PAX_SUCCESS);
    uint32_t dword = 0;
    ASSERT_EQ(PaxReadPciConfig32(full_, 1, &dword), PAX_SUCCESS);
    EXPECT_EQ(dword & 0x7, 0x6u);
    EXPECT_NE(capture.Text().find("Updating PCI command register to 0006.\n"), std::string::npos);
    capture.Clear();
    EXPECT_EQ(PaxEnablePciDevice(&full_, false), PAX_SUCCESS);
    EXPECT_EQ(capture.Text(), "") << "nothing to change, nothing written";
    EXPECT_EQ(PaxEnablePciDevice(&full_, true), PAX_SUCCESS);
    ASSERT_EQ(PaxReadPciConfig32(full_, 1, &dword), PAX_SUCCESS);
    EXPECT_EQ(dword & 0x7, 0x7u);
    PaxSetDebugMask(0);
    EXPECT_EQ(PaxEnablePciDevice(nullptr, true), 1u);

    PCI_DEVICE header{};
    header.VendorId = 0x1111;
    header.DeviceId = PAX_SPECIAL_DEVICE_IDS[2];
    EXPECT_TRUE(PaxIsSpecialDeviceId(&header));
    PaxPciIdRecord ids{0xFFFF, 0x2222, 0x3333, 0xFFFF, 0x07};
    header.SubsystemId = 0x4444;
    EXPECT_EQ(PaxOverrideDeviceIds(&header, &ids), PAX_SUCCESS);
    EXPECT_EQ(header.VendorId, 0x1111);
    EXPECT_EQ(header.DeviceId, 0x2222);
    EXPECT_EQ(header.SubsystemVendorId, 0x3333);
    EXPECT_EQ(header.SubsystemId, 0x4444);
    EXPECT_EQ(header.RevisionId, 0x07);
    EXPECT_FALSE(PaxIsSpecialDeviceId(&header));
    EXPECT_EQ(PaxOverrideDeviceIds(nullptr, &ids), 1u);
    EXPECT_FALSE(PaxAlwaysFalse());
    EXPECT_FALSE(PaxIsDriverlessMode());
}

}  // namespace
