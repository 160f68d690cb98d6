// The 4 KB configuration space: the driver path with the configuration window as the fallback
// (switched off for good by 0xC86A4009, tried again after other answers), window reads and
// writes with their bounds, and byte-enable writes through the window.
#include <gtest/gtest.h>

#include <cstring>

#include "pax/src/pax.h"
#include "platform/driver/driver.h"
#include "platform/sim/machine.h"
#include "tests/pax/paxpcimachine.h"

namespace {

using paxtest::EnumeratedLocation;
using paxtest::PciMachine;
using paxtest::PciRoot;

const sim::PciAddress kAdapter{0, 2, 0, 0};
constexpr uint32_t kSerialIndex = 0x104 / 4;  // the serial number's low dword (dsn at 0x100)

uint32_t Hardware(uint32_t offset) {
    return sim::ProcessMachine()->ConfigRead(kAdapter, offset, 4);
}

nlohmann::json WithoutMcfg() {
    nlohmann::json machine = PciMachine();
    machine["firmware"] = {{"mcfg", false}};
    return machine;
}

TEST(PaxPciExpress, WindowTakesOverAfterTheDriverCallFails) {
    PciRoot root;
    ASSERT_TRUE(root.started()) << root.error();
    PaxDeviceLocation adapter = EnumeratedLocation("0000:02:00.0");
    uint32_t value = 0;
    ASSERT_EQ(_PaxReadPciExConfigDword(adapter, kSerialIndex, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0x44556677u);
    EXPECT_TRUE(_PaxIsPciExDriverPathEnabled());

    pdrv::SetPciConfigStatusForTests(PAX_IO_DRIVER_CALL_FAILED);
    value = 0;
    ASSERT_EQ(_PaxReadPciExConfigDword(adapter, kSerialIndex, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0x44556677u);
    EXPECT_FALSE(_PaxIsPciExDriverPathEnabled());
    uint32_t msiUpper = 0;
    ASSERT_TRUE(_PaxGetPciCapabilityOffset(&adapter, 0x05, &msiUpper));
    msiUpper += 8;
    EXPECT_EQ(_PaxWritePciExConfigDword(adapter, msiUpper / 4, 0x12345678), PAX_SUCCESS);
    EXPECT_EQ(Hardware(msiUpper), 0x12345678u);
    uint32_t header[16];
    ASSERT_EQ(_PaxReadPciExConfigSpace(adapter, header, 16), PAX_SUCCESS);
    EXPECT_EQ(header[0], 0x15337A5Cu);
    EXPECT_EQ(PaxIsPciExpressDevice(&adapter), PAX_SUCCESS);
}

// Without a configuration window the outcome tells whether the driver was asked.
TEST(PaxPciExpress, DriverPathStaysOffOnlyAfterTheDriverCallFailure) {
    PciRoot root(WithoutMcfg());
    ASSERT_TRUE(root.started()) << root.error();
    PaxDeviceLocation adapter = EnumeratedLocation("0000:02:00.0");
    uint32_t value = 0;

    // Another failure: the window is tried (and is missing); the driver is asked again later.
    pdrv::SetPciConfigStatusForTests(PAX_IOCTL_FAILED);
    EXPECT_EQ(_PaxReadPciExConfigDword(adapter, kSerialIndex, &value), PAX_ACPI_TABLE_NOT_FOUND);
    EXPECT_EQ(_PaxWritePciExConfigDword(adapter, kSerialIndex, 0), PAX_ACPI_TABLE_NOT_FOUND);
    EXPECT_TRUE(_PaxIsPciExDriverPathEnabled());
    pdrv::SetPciConfigStatusForTests(0);
    EXPECT_EQ(_PaxReadPciExConfigDword(adapter, kSerialIndex, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0x44556677u);

    // The driver-call failure: from now on only the window is used, even for writes.
    pdrv::SetPciConfigStatusForTests(PAX_IO_DRIVER_CALL_FAILED);
    EXPECT_EQ(_PaxWritePciExConfigDword(adapter, kSerialIndex, 0), PAX_ACPI_TABLE_NOT_FOUND);
    EXPECT_FALSE(_PaxIsPciExDriverPathEnabled());
    pdrv::SetPciConfigStatusForTests(0);
    EXPECT_EQ(_PaxReadPciExConfigDword(adapter, kSerialIndex, &value), PAX_ACPI_TABLE_NOT_FOUND);
    EXPECT_EQ(PaxIsPciExpressDevice(&adapter), PAX_ACPI_TABLE_NOT_FOUND);
    uint64_t base = 0;
    EXPECT_EQ(PaxGetPciExBaseAddress(&base), PAX_ACPI_TABLE_NOT_FOUND);
}

TEST(PaxPciExpress, WindowAccessAndItsBounds) {
    PciRoot root;
    ASSERT_TRUE(root.started()) << root.error();
    PaxDeviceLocation adapter = EnumeratedLocation("0000:02:00.0");
    uint32_t value = 0;
    ASSERT_EQ(PaxReadPciExConfig32(adapter, 1023, &value), PAX_SUCCESS);
    EXPECT_EQ(value, Hardware(0xFFC));
    EXPECT_EQ(PaxReadPciExConfig32(adapter, 1024, &value), PAX_INVALID_PARAMETER);
    EXPECT_EQ(_PaxReadPciExConfigDword(adapter, 1024, &value), PAX_INVALID_PARAMETER);

    uint8_t bytes[16] = {};
    EXPECT_EQ(PaxReadPciExConfigspace(adapter, 0xFFC, 4, bytes), PAX_SUCCESS);
    EXPECT_EQ(PaxReadPciExConfigspace(adapter, 0xFFD, 4, bytes), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReadPciExConfigspace(adapter, 0x1000, 0, bytes), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReadPciExConfigspace(adapter, 0, 4, nullptr), PAX_INVALID_PARAMETER);
    struct Range {
        uint32_t offset, length;
    } ranges[] = {{2, 6}, {4, 8}, {0x101, 7}};
    for (const Range& r : ranges) {
        std::memset(bytes, 0, sizeof bytes);
        ASSERT_EQ(PaxReadPciExConfigspace(adapter, r.offset, r.length, bytes), PAX_SUCCESS);
        for (uint32_t i = 0; i < r.length; ++i)
            EXPECT_EQ(bytes[i], sim::ProcessMachine()->ConfigRead(kAdapter, r.offset + i, 1))
                << r.offset << "+" << i;
    }

    uint32_t msiUpper = 0;
    ASSERT_TRUE(_PaxGetPciCapabilityOffset(&adapter, 0x05, &msiUpper));
    msiUpper += 8;
    struct Case {
        uint8_t mask;
        PaxStatus status;
        uint32_t expected;
    } cases[] = {
        {0xF, PAX_SUCCESS, 0xAABBCCDD}, {0x3, PAX_SUCCESS, 0x1122CCDD},
        {0xC, PAX_SUCCESS, 0xAABB3344}, {0x9, PAX_SUCCESS, 0xAA2233DD},
        {0x2, PAX_SUCCESS, 0x1122CC44}, {0x0, PAX_INVALID_PARAMETER, 0x11223344},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mask));
        ASSERT_EQ(PaxWritePciExConfig32(adapter, msiUpper / 4, 0x11223344), PAX_SUCCESS);
        EXPECT_EQ(PaxWritePciExConfigBytes(adapter, msiUpper / 4, c.mask, 0xAABBCCDD), c.status);
        EXPECT_EQ(Hardware(msiUpper), c.expected);
        ASSERT_EQ(PaxReadPciExConfigBytes(adapter, msiUpper / 4, 0x6, &value), PAX_SUCCESS);
        EXPECT_EQ(value, c.expected & 0x00FFFF00u);
    }
    EXPECT_EQ(_PaxWritePciExConfig16(adapter, 0xFFE, 0), PAX_SUCCESS);
    EXPECT_EQ(_PaxWritePciExConfig16(adapter, 0xFFF, 0), PAX_INVALID_PARAMETER);
    EXPECT_EQ(_PaxWritePciExConfig8(adapter, 0xFFF, 0), PAX_SUCCESS);
    EXPECT_EQ(_PaxWritePciExConfig8(adapter, 0x1000, 0), PAX_INVALID_PARAMETER);
    const uint8_t two[2] = {0x99, 0x88};
    EXPECT_EQ(_PaxWritePciExConfigRange(adapter, msiUpper + 1, 2, two), PAX_SUCCESS);
    EXPECT_EQ(Hardware(msiUpper), 0x11889944u);

    // A function without capabilities answers after one read.
    PaxDeviceLocation plain = EnumeratedLocation("0000:02:00.1");
    EXPECT_EQ(PaxIsPciExpressDevice(&plain), PAX_PCI_CAPABILITY_NOT_FOUND);
}

}  // namespace
