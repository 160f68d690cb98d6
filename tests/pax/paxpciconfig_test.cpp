// The standard configuration space through mechanism #1 on the simulated machine: byte-enable
// and 16-bit writes, header reads with the device-id override, the bus scan and the highest
// function number, and capability walks (including a list that loops).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "platform/sim/machine.h"
#include "platform/win/debugout.h"
#include "tests/pax/paxpcimachine.h"

namespace {

using paxtest::BareLocation;
using paxtest::EnumeratedLocation;
using paxtest::PciMachine;
using paxtest::PciRoot;

const sim::PciAddress kAdapter{0, 2, 0, 0};

uint32_t Hardware(const sim::PciAddress& a, uint32_t offset) {
    return sim::ProcessMachine()->ConfigRead(a, offset, 4);
}

// The MSI capability of the adapter: its upper address dword is writable in all four bytes,
// its data word follows.
uint32_t MsiOffset() {
    uint32_t offset = 0;
    PaxDeviceLocation adapter = EnumeratedLocation("0000:02:00.0");
    EXPECT_TRUE(_PaxGetPciCapabilityOffset(&adapter, 0x05, &offset));
    return offset;
}

TEST(PaxPciConfig, ByteEnableWritesLandWhereTheyShould) {
    PciRoot root;
    ASSERT_TRUE(root.started()) << root.error();
    PaxDeviceLocation adapter = EnumeratedLocation("0000:02:00.0");
    uint32_t msi = MsiOffset();
    ASSERT_NE(msi, 0u);
    uint32_t index = (msi + 8) / 4;

    struct Case {
        uint8_t mask;
        uint32_t expected;
    } cases[] = {
        {0xF, 0xAABBCCDD}, {0x3, 0x1122CCDD}, {0xC, 0xAABB3344}, {0x1, 0x112233DD},
        {0x2, 0x1122CC44}, {0x4, 0x11BB3344}, {0x8, 0xAA223344}, {0x5, 0x11BB33DD},
        {0x6, 0x11BBCC44}, {0x0, 0x11223344},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << int(c.mask));
        ASSERT_EQ(PaxWritePciConfig32(adapter, index, 0x11223344), PAX_SUCCESS);
        EXPECT_EQ(PaxWritePciConfigBytes(adapter, index, c.mask, 0xAABBCCDD), PAX_SUCCESS);
        EXPECT_EQ(Hardware(kAdapter, index * 4), c.expected);
        uint32_t value = 0x55555555;
        EXPECT_EQ(PaxReadPciConfigBytes(adapter, index, c.mask, &value), PAX_SUCCESS);
        uint32_t keep = 0;
        for (int n = 0; n < 4; ++n)
            if (c.mask & (1 << n)) keep |= 0xFFu << (8 * n);
        EXPECT_EQ(value, c.expected & keep);
    }
    EXPECT_EQ(PaxWritePciConfigBytes(adapter, 64, 0xF, 0), PAX_INVALID_PARAMETER);
}

TEST(PaxPciConfig, SixteenBitWritesWriteTheBytesTheyName) {
    PciRoot root;
    ASSERT_TRUE(root.started()) << root.error();
    PaxDeviceLocation adapter = EnumeratedLocation("0000:02:00.0");
    uint32_t upper = MsiOffset() + 8;  // the upper address dword, then the data word
    struct Case {
        uint32_t at;  // offset from the upper address dword
        uint32_t upper, data;
    } cases[] = {
        {0, 0x1122BEEF, 0x00005566},
        {1, 0x11BEEF44, 0x00005566},
        {2, 0xBEEF3344, 0x00005566},
        {3, 0xEF223344, 0x000055BE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        ASSERT_EQ(PaxWritePciConfig32(adapter, upper / 4, 0x11223344), PAX_SUCCESS);
        ASSERT_EQ(PaxWritePciConfig32(adapter, upper / 4 + 1, 0x00005566), PAX_SUCCESS);
        EXPECT_EQ(PaxWritePciConfig16(adapter, upper + c.at, 0xBEEF), PAX_SUCCESS);
        EXPECT_EQ(Hardware(kAdapter, upper), c.upper);
        EXPECT_EQ(Hardware(kAdapter, upper + 4) & 0xFFFF, c.data);
    }
    EXPECT_EQ(PaxWritePciConfig16(adapter, 0xFE, 0), PAX_SUCCESS);
    EXPECT_EQ(PaxWritePciConfig16(adapter, 0xFF, 0), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxWritePciConfig16(adapter, 0x100, 0), PAX_INVALID_PARAMETER);
}

TEST(PaxPciConfig, HeaderReadsAndTheOverride) {
    PciRoot root;
    ASSERT_TRUE(root.started()) << root.error();
    PaxDeviceLocation adapter = EnumeratedLocation("0000:02:00.0");
    uint32_t header[65];
    std::memset(header, 0xAB, sizeof header);
    ASSERT_EQ(PaxReadPciConfigHeader(adapter, header, 64), PAX_SUCCESS);
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(header[i], Hardware(kAdapter, 4 * i)) << i;
    EXPECT_EQ(header[64], 0xABABABABu);
    std::memset(header, 0xAB, sizeof header);
    EXPECT_EQ(PaxReadPciConfigHeader(adapter, header, 0), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReadPciConfigHeader(adapter, header, 65), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReadPciConfigHeader(adapter, nullptr, 4), PAX_INVALID_PARAMETER);
    EXPECT_EQ(header[0], 0xABABABABu);
    uint32_t value = 0;
    EXPECT_EQ(PaxReadPciConfig32(adapter, 63, &value), PAX_SUCCESS);
    EXPECT_EQ(PaxReadPciConfig32(adapter, 64, &value), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReadPciConfig32(adapter, 0, nullptr), PAX_INVALID_PARAMETER);

    ASSERT_EQ(PaxImpersonateDeviceId(&adapter, 0x15A3, nullptr), PAX_SUCCESS);
    ASSERT_EQ(PaxReadPciConfigHeader(adapter, header, 16), PAX_SUCCESS);
    EXPECT_EQ(header[0], 0x15A30000u | PAX_VENDOR_ID);
    ASSERT_EQ(PaxReadPciConfig32(adapter, 0, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0x15337A5Cu);
    uint32_t extended[4];
    ASSERT_EQ(_PaxReadPciExConfigSpace(adapter, extended, 4), PAX_SUCCESS);
    EXPECT_EQ(extended[0], 0x15A30000u | PAX_VENDOR_ID);
}

TEST(PaxPciConfig, BusScanAndMaxFunction) {
    PciRoot root;
    ASSERT_TRUE(root.started()) << root.error();
    // Mechanism #1 reaches segment 0 only.
    const uint32_t words[] = {0x0000, 0x0100, 0x0002, 0x2002, 0x6002, 0x0003, 0x0004};
    uint32_t count = 0;
    EXPECT_EQ(PaxScanPciBus(nullptr, &count), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, std::size(words));
    std::vector<PaxDeviceLocation> records(10);
    std::memset(records.data(), 0x77, records.size() * sizeof(PaxDeviceLocation));
    count = 10;
    EXPECT_EQ(PaxScanPciBus(records.data(), &count), PAX_SUCCESS);
    for (size_t i = 0; i < std::size(words); ++i) {
        EXPECT_EQ(uint32_t{records[i].LocationWord}, words[i]) << i;
        EXPECT_EQ(uint32_t{records[i].Marker}, 0x77777777u);  // the rest stays
    }
    EXPECT_EQ(uint32_t{records[7].LocationWord}, 0x77777777u);
    uint16_t capacity = 3;
    EXPECT_EQ(_PaxFillPciLocations(records.data(), &capacity), PAX_SUCCESS);
    EXPECT_EQ(capacity, 3);

    struct Case {
        PaxDeviceLocation location;
        uint32_t max;
    } cases[] = {
        {BareLocation(0, 2, 0, 0), 3},
        {BareLocation(0, 3, 0, 0), 0},
        {BareLocation(1, 5, 0, 0), 0},
        {BareLocation(0, 9, 0, 0), 0},
    };
    for (const Case& c : cases) {
        uint32_t max = 99;
        EXPECT_EQ(PaxGetPciMaxFunction(&c.location, &max), PAX_SUCCESS);
        EXPECT_EQ(max, c.max) << std::hex << uint32_t{c.location.LocationWord};
    }
    EXPECT_EQ(PaxGetPciMaxFunction(&cases[0].location, nullptr), PAX_INVALID_PARAMETER);
}

TEST(PaxPciConfig, ScanSkipsDevicesWithoutFunctionZeroAndRetries) {
    nlohmann::json machine = PciMachine();
    machine["functions"].push_back({{"location", "0000:06:00.1"},
                                    {"vendor", "0x7A5C"},
                                    {"device", "0x1533"},
                                    {"class", "0x020000"}});
    PciRoot root(machine);
    ASSERT_TRUE(root.started()) << root.error();
    uint32_t count = 0;
    EXPECT_EQ(PaxScanPciBus(nullptr, &count), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, 7u);

    // Nothing on segment 0: five passes, each reported.
    nlohmann::json empty = nlohmann::json::parse(R"({"functions": [
        {"location": "0001:00:00.0", "vendor": "0x5A7E", "device": "0x0001", "class": "0x060000"}
    ]})");
    ASSERT_TRUE(root.Restart(empty));
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_BUS_SCAN);
    count = 5;
    EXPECT_EQ(PaxScanPciBus(nullptr, &count), PAX_NOT_ENOUGH_SPACE);
    PaxSetDebugMask(0);
    EXPECT_EQ(count, 0u);
    std::string text = capture.Text();
    size_t n = 0;
    for (size_t at = 0; (at = text.find("Reattempting scan of PCI bus - no devices were located.\n",
                                        at)) != std::string::npos;
         ++at)
        ++n;
    EXPECT_EQ(n, 5u);
}

TEST(PaxPciConfig, CapabilityWalks) {
    // A header image whose list loops back on itself.
    uint8_t image[256] = {};
    image[6] = 0x10;  // capabilities list
    image[0x34] = 0x40;
    image[0x40] = 0x01;
    image[0x41] = 0x50;
    image[0x50] = 0x05;
    image[0x51] = 0x40;
    uint32_t offset = 0;
    EXPECT_EQ(_PaxFindPciCapability(image, 0x05, &offset), image + 0x50);
    EXPECT_EQ(offset, 0x50u);
    EXPECT_EQ(_PaxFindPciCapability(image, 0x10, &offset), nullptr);
    image[0x51] = 0xFF;
    EXPECT_EQ(_PaxFindPciCapability(image, 0x10, nullptr), nullptr);
    image[6] = 0;
    EXPECT_EQ(_PaxFindPciCapability(image, 0x05, nullptr), nullptr);
    EXPECT_EQ(_PaxFindPciCapability(nullptr, 0x05, nullptr), nullptr);
    EXPECT_EQ(_PaxFindPciCapability(image, 0, nullptr), nullptr);

    PciRoot root;
    ASSERT_TRUE(root.started()) << root.error();
    PaxDeviceLocation adapter = EnumeratedLocation("0000:02:00.0");
    sim::ConfigSpace* config = sim::ProcessMachine()->Config(kAdapter);
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(_PaxGetPciCapabilityOffset(&adapter, 0x10, &offset));
    EXPECT_EQ(offset, config->FindCapability(0x10));
    EXPECT_FALSE(PaxIsPciXDevice(&adapter));
    PaxDeviceLocation plain = BareLocation(0, 2, 0, 1);  // no capabilities
    EXPECT_FALSE(_PaxGetPciCapabilityOffset(&plain, 0x10, &offset));

    // The last capability pointing back to the first: the walk ends.
    uint32_t last = config->FindCapability(0x10);
    config->Poke(last + 1, 1, config->Read(0x34, 1));
    EXPECT_FALSE(_PaxGetPciCapabilityOffset(&adapter, PAX_PCI_CAPABILITY_PCIX, &offset));
    EXPECT_EQ(_PaxFindPciExCapability(&adapter, PAX_PCI_CAPABILITY_PCIX, &offset),
              PAX_PCI_CAPABILITY_NOT_FOUND);
    EXPECT_EQ(_PaxFindPciExCapability(&adapter, 0x10, &offset), PAX_SUCCESS);
    EXPECT_EQ(offset, last);
}

}  // namespace
