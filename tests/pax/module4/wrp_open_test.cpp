// The iWARP family opened through the core on its simulated two-port adapter: recognition (the
// ids and the MAC type written out as the hardware's description gives them, the code's held
// against the model's), the open and its defaults, register access (direct and through the
// index/data pairs) and release.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pax/adapters/module4/wrp_i.h"
#include "pax/src/pax.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxstatus.h"
#include "platform/sim/description.h"
#include "platform/sim/device.h"
#include "platform/sim/devices/wrp/wrp_model.h"
#include "platform/sim/machine.h"
#include "tests/pax/module4/wrp_fixture.h"
#include "tests/support/temp_root.h"

namespace {

namespace wrp = sim::dev::wrp;
using wrptest::kUpdateFlags;
using wrptest::WrpModule;

// Vendor and device must both match: 0x3D00 is accepted under vendor 0x7A5E and refused under
// 0x7A5C. A MAC type of 0 in a row stands for a refused pair, so one column gives the answer
// expected of both the id lookup and the support check.
TEST(WrpIds, OnlyTheFamilysTwoDevicesOfItsVendorAreSupported) {
    struct Case {
        uint16_t vendor, device;
        PaxMacType macType;
    } const cases[] = {
        {0x7A5E, 0x3D00, 0x40001},
        {0x7A5E, 0x3D10, 0x40001},
        {0x7A5E, 0x3D01, 0},
        {0x7A5C, 0x3D00, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        PaxWrpIds ids{c.vendor, c.device};
        EXPECT_EQ(_PaxWrpGetMacTypeFromIds(&ids), c.macType);
        // The last three values are the same in every row, so only the vendor and device can
        // change the outcome.
        PaxPciIdRecord record{c.vendor, c.device, 0x1234, 0x0001, 1};
        EXPECT_EQ(PaxModule4IsDeviceSupportedByIds(&record), c.macType != 0);
    }
    // A null record counts as unsupported, while the MAC type query below succeeds with a null
    // first argument and still fills in the family's type.
    EXPECT_FALSE(PaxModule4IsDeviceSupportedByIds(nullptr));
    PaxMacType macType = 0;
    EXPECT_EQ(PaxModule4GetMacType(nullptr, &macType), PAX_SUCCESS);
    EXPECT_EQ(macType, 0x40001u);
}

// The code's ids against the model's: module 4's, and the core's vendor of the iWARP adapters,
// whose device-id override keeps that vendor.
TEST(WrpIds, TheCodesIdsAreTheModelsIds) {
    // The name in each row is printed on failure, since one loop compares all the pairs. The MAC
    // type is held against the same literal that the id table above expects.
    const struct {
        const char* name;
        uint32_t code, model;
    } rows[] = {
        {"module 4's vendor", PAX_WRP_VENDOR_ID, wrp::kVendorId},
        {"the core's iWARP vendor", PAX_IWARP_VENDOR_ID, wrp::kVendorId},
        {"single-port board", PAX_WRP_DEVICE_ID, wrp::kDeviceId},
        {"dual-port board", PAX_WRP_DEVICE_ID_DUAL, wrp::kDeviceIdDual},
        {"MAC type", PAX_MAC_WRP, 0x40001},
    };
    for (const auto& r : rows) EXPECT_EQ(r.code, r.model) << r.name;
}

// Port 0 stays open while port 1 is opened, so the second pass also shows that each handle has a
// private block with its own port number. TearDown releases both handles.
TEST_F(WrpModule, OpensEachPortWithTheFamilyDefaults) {
    for (uint32_t port = 0; port < 2; ++port) {
        SCOPED_TRACE(port);
        ASSERT_EQ(Open(port), PAX_SUCCESS);
        PaxAdapterHandle h = handles_[port];
        const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
        EXPECT_EQ(adapter->MacType, PAX_MAC_WRP);
        EXPECT_EQ(PaxGetAdapterModuleNumber(h), 4u);
        uint64_t physical = 0;
        EXPECT_NE(PaxGetAdapterMemoryAddress(h, &physical), nullptr);
        EXPECT_NE(physical, 0u);
        EXPECT_EQ(adapter->MsixAddress, nullptr);
        EXPECT_LE(adapter->MaximumDmaBufferSize, PAX_WRP_MAX_PACKET_BUFFER);
        EXPECT_EQ(adapter->LinkSettings.Size, 32u);
        EXPECT_EQ(adapter->LinkSettings.AutoNegEnabled, 1);
        EXPECT_EQ(adapter->LinkSettings.ForcedSpeedDuplex, 0xFFFFu);

        const PaxWrpPrivateBlock* block = _PaxWrpPrivateOf(h);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->Port, port);
        EXPECT_EQ(block->VendorId, PAX_WRP_VENDOR_ID);
        EXPECT_EQ(block->DeviceId, PAX_WRP_DEVICE_ID_DUAL);
        EXPECT_EQ(block->TxQueueCount, 1u);
        EXPECT_EQ(block->RxQueueCount, 1u);
        // Opened as the update library opens it: without the transmit/receive path.
        EXPECT_EQ(adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE, 0u);
    }
}

// SetUp has already started the machine with the dual-port id, so it is stopped first. Start is
// called directly because Restart would bring the dual-port id back. The refusal is checked at the
// module's support check, at its open and at the core's open.
TEST_F(WrpModule, AnotherDeviceOfTheVendorIsNotTheFamilys) {
    Stop();
    Start(PAX_WRP_DEVICE_ID + 1);
    PaxDeviceLocation location = Location(0);
    EXPECT_FALSE(PaxModule4IsDeviceSupported(&location));
    PaxAdapterHandle h = nullptr;
    EXPECT_EQ(PaxModule4InitializeAdapter(location, nullptr, &h, kUpdateFlags),
              PAX_WRONG_MODULE_FOR_DEVICE);
    EXPECT_NE(Open(0), PAX_SUCCESS);
    // The open was refused, so the slot is cleared to keep Stop from releasing whatever it holds.
    handles_[0] = nullptr;
}

// Offset 0xFFC is the last dword inside the window: its four bytes end at 0xFFF, and 0x1000 is the
// first offset refused.
TEST_F(WrpModule, DirectRegistersStopAtTheWindowsEnd) {
    PaxAdapterHandle h = Opened(0);
    EXPECT_EQ(PaxWriteMacRegister32(h, 0xFFC, 0xA5A55A5A), PAX_SUCCESS);
    EXPECT_EQ(Model(0)->Register(0xFFC), 0xA5A55A5Au);
    uint32_t value = 0;
    EXPECT_EQ(PaxReadMacRegister32(h, 0xFFC, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0xA5A55A5Au);

    // The marker value shows that a refused read leaves the caller's variable untouched.
    value = 0x1234;
    EXPECT_EQ(PaxWriteMacRegister32(h, 0x1000, 1), PAX_INVALID_MAC_REGISTER);
    EXPECT_EQ(PaxReadMacRegister32(h, 0x1000, &value), PAX_INVALID_MAC_REGISTER);
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(_PaxWrpReadMacRegister32(h, 0x10, nullptr), PAX_INVALID_PARAMETER);
    EXPECT_EQ(_PaxWrpReadMacRegister32(nullptr, 0x10, &value), PAX_INVALID_ADAPTER_HANDLE);
}

// Port 1 reaches offset 0x0100 through pair 1 but the MDIO control register through pair 0; port 0
// uses pair 0 for both.
TEST_F(WrpModule, IndirectRegistersUseThePortsPairButMdioControlUsesPortZeros) {
    struct Case {
        uint32_t port, offset, pair;
    } const cases[] = {
        {0, 0x0100, 0},
        {0, PAX_WRP_MDIO_CONTROL, 0},
        {1, 0x0100, 1},
        {1, PAX_WRP_MDIO_CONTROL, 0},
    };
    // Each row writes a new value, 0x11110001 in the first and 0x11110004 in the last, so a value
    // left by an earlier row cannot satisfy a later one.
    uint32_t seed = 0x11110000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << c.port << " offset " << c.offset);
        PaxAdapterHandle h = Opened(c.port);
        wrp::WrpAdapter* model = Model(c.port);
        // The counts are taken after the port is open, so accesses made by the open itself stay
        // out of the differences below.
        const uint32_t before[2] = {model->PairAccesses(0), model->PairAccesses(1)};
        const uint32_t value = ++seed;
        EXPECT_EQ(PaxWriteIndirectRegister32(h, c.offset, value), PAX_SUCCESS);
        EXPECT_EQ(model->Internal(c.offset), value);
        uint32_t read = 0;
        EXPECT_EQ(PaxReadIndirectRegister32(h, c.offset, &read), PAX_SUCCESS);
        EXPECT_EQ(read, value);
        // One write and one read make two accesses on the expected pair, and the other pair's
        // count must not move.
        EXPECT_EQ(model->PairAccesses(c.pair), before[c.pair] + 2);
        EXPECT_EQ(model->PairAccesses(1 - c.pair), before[1 - c.pair]);
        EXPECT_EQ(model->Register(wrp::kIndexRegister + wrp::kPairStride * c.pair), c.offset);
    }
}

TEST_F(WrpModule, ReleaseGivesBackTheBlockAndAPortOpensAgain) {
    ASSERT_EQ(Open(1), PAX_SUCCESS);
    EXPECT_EQ(PaxReleaseAdapter(handles_[1]), PAX_SUCCESS);
    // Without this, a failure of the second open could leave the released handle in the slot, and
    // TearDown would release it again.
    handles_[1] = nullptr;
    ASSERT_EQ(Open(1), PAX_SUCCESS);
    EXPECT_EQ(_PaxWrpPrivateOf(handles_[1])->Port, 1u);
}

}  // namespace
