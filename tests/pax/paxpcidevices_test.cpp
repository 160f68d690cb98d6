// PCI discovery over the device enumeration and the registry of the simulated machine: the
// scan, location words and sort keys, device records from the resource lists (translated, from
// BootConfig, from configuration space), the header image, lookups and the device-id override.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/winnt_wdm/library/paxoslayer.h"
#include "platform/win/cfgmgr.h"
#include "platform/win/pnpdevices.h"
#include "platform/win/registry.h"
#include "platform/win/setupapi.h"
#include "tests/pax/paxpcimachine.h"

namespace {

using paxtest::BareLocation;
using paxtest::EnumeratedLocation;
using paxtest::PciMachine;
using paxtest::PciRoot;

// Packed fields cannot bind to references: compare copies.
template <typename T>
T V(T value) {
    return value;
}

std::vector<PaxDeviceLocation> Scan(uint32_t capacity, PaxStatus* status) {
    std::vector<PaxDeviceLocation> records(capacity);
    std::memset(records.data(), 0, records.size() * sizeof(PaxDeviceLocation));
    uint32_t count = capacity;
    *status = PaxScanForDevices(records.data(), &count);
    records.resize(count);
    return records;
}

TEST(PaxPciDiscovery, ScanListsTheEnumeratedFunctionsInOrder) {
    PciRoot root;
    ASSERT_TRUE(root.started()) << root.error();

    // Every function has an instance id; the one without location information is counted
    // but not listed.
    EXPECT_EQ(PaxGetDeviceCount(), 8u);
    uint32_t counted = 0;
    EXPECT_EQ(PaxScanForDevices(nullptr, &counted), PAX_SUCCESS);
    EXPECT_EQ(counted, 8u);

    PaxStatus status = 1;
    std::vector<PaxDeviceLocation> records = Scan(16, &status);
    EXPECT_EQ(status, PAX_SUCCESS);
    const char* expected[] = {"0000:00:00.0", "0000:00:01.0", "0000:02:00.0", "0000:02:00.1",
                              "0000:02:00.3", "0000:03:00.0", "0001:05:00.0"};
    ASSERT_EQ(records.size(), std::size(expected));
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        PaxDeviceLocation want = EnumeratedLocation(expected[i]);
        EXPECT_EQ(V(records[i].LocationWord), V(want.LocationWord));
        EXPECT_STREQ(records[i].InstanceId, want.InstanceId);
        EXPECT_TRUE(PaxIsOsDeviceRecord(&records[i]));
        if (i > 0) {
            EXPECT_LT(PaxLocationSortKey(records[i - 1].LocationWord),
                      PaxLocationSortKey(records[i].LocationWord));
        }
    }
    EXPECT_EQ(V(records[3].LocationWord), 0x00002002u);  // bus 2, device 0, function 1
    EXPECT_EQ(V(records[6].LocationWord), 0x01000005u);  // segment 1, bus 5

    // A short array: the records written stay valid; the public scan calls that a success.
    uint32_t count = 2;
    std::vector<PaxDeviceLocation> two(2);
    EXPECT_EQ(_PaxScanForDevices(two.data(), &count), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, 2u);
    records = Scan(2, &status);
    EXPECT_EQ(status, PAX_SUCCESS);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(V(records[1].LocationWord), 0x00000100u);
    EXPECT_EQ(PaxScanForDevices(nullptr, nullptr), PAX_INVALID_PARAMETER);
}

TEST(PaxPciDiscovery, LocationWordFromText) {
    struct Case {
        const char* text;
        uint32_t before;
        uint32_t word;
    } cases[] = {
        {"PCI bus 3, device 0, function 1", 0, 0x00002003},
        {"PCI segment 1, bus 3, device 0, function 1", 0, 0x01002003},
        {"PCI bus 3, device 0, function 1", 0x05AB0000, 0x00AB2003},  // segment cleared
        {"no digits here", 0x00120000, 0x00120000},
        {"PCI bus 2551, device 31, function 7", 0, 0x0000FFFF},  // 255: the fourth digit dropped
        {"bus 1, device 40, function 9", 0, 0x00002801},         // device & 0x1F, function & 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(_PaxLocationWordFromText(c.text, c.before), c.word);
    }
}

// The small helpers of the discovery that nothing calls yet.
TEST(PaxPciDiscovery, HelpersNothingCallsYet) {
    const struct {
        uint32_t aLow, aHigh, bLow, bHigh;
        int32_t order;
    } kCompares[] = {
        {5, 1, 5, 1, 0},  {0xFFFFFFFF, 0, 0, 1, -1}, {0, 2, 0xFFFFFFFF, 1, 1},
        {1, 0, 2, 0, -1}, {0x80000000, 7, 3, 7, 1},
    };
    for (const auto& c : kCompares) {
        EXPECT_EQ(_PaxCompareSplit64(c.aLow, c.aHigh, c.bLow, c.bHigh), c.order)
            << c.aHigh << ":" << c.aLow << " against " << c.bHigh << ":" << c.bLow;
    }

    const uint16_t ids[] = {0x5000, 0x4300, 0x4941, 0x0000, 0x5800};  // "PCI", then the end
    const struct {
        uint32_t size;
        const char* text;
    } kCopies[] = {{16, "PCI"}, {3, "PC"}, {1, ""}};
    for (const auto& c : kCopies) {
        char text[20];
        std::memset(text, 'z', sizeof text);
        _PaxCopyHighBytesToText(ids, text, c.size);
        EXPECT_STREQ(text, c.text) << c.size;
        EXPECT_EQ(text[c.size], 'z') << "nothing written past the size";
    }
    const uint16_t noValues[] = {0};
    char text[4] = "abc";
    _PaxCopyHighBytesToText(noValues, text, sizeof text);
    EXPECT_STREQ(text, "");

    const struct {
        const char* digits;
        uint32_t count;
        uint32_t value;
    } kNibbles[] = {
        {"0312", 4, 0x312},
        {"0312", 2, 0x03},
        {"12x4", 4, 0x12},
        {"7", 4, 0x7},
        {"1234567890", 10, 0x34567890},
        {"", 3, 0},
    };
    for (const auto& c : kNibbles) {
        EXPECT_EQ(_PaxDecimalDigitsAsNibbles(c.digits, c.count), c.value) << c.digits;
    }
    EXPECT_EQ(_PaxDecimalDigitsAsNibbles(nullptr, 4), 0u);
}

struct RecordCase {
    const char* location;
    uint16_t vendor, device, subsystem, subsystemVendor;
    uint8_t revision, baseClass, subClass;
    std::vector<PaxDeviceResource> resources;
    bool interrupt;
    uint32_t vector;
    uint8_t fromAllocConfig;
};

TEST(PaxPciDiscovery, DeviceRecordsFromTheRegistryAndTheConfigurationSpace) {
    PciRoot root;
    ASSERT_TRUE(root.started()) << root.error();
    // Devices with interrupts have translated vectors that differ from the raw ones.
    EXPECT_EQ(_PaxGetTranslatedResources(), 1);

    const RecordCase cases[] = {
        // The running driver's resources, translated.
        {"0000:02:00.0",
         0x7A5C,
         0x1533,
         0x0001,
         0x7A5C,
         3,
         2,
         0,
         {{PAX_RESOURCE_MEMORY, 0xC0000000}, {PAX_RESOURCE_IO, 0x3000}},
         true,
         0x3B,
         1},
        {"0000:03:00.0",
         0x7A5C,
         0x10FB,
         0,
         0,
         0,
         2,
         0,
         {{PAX_RESOURCE_MEMORY, 0x200000000}},
         true,
         0x35,
         1},
        // No driver: the firmware's resources, no translated form.
        {"0001:05:00.0",
         0x7A5C,
         0x1572,
         0,
         0,
         0,
         2,
         0,
         {{PAX_RESOURCE_MEMORY, 0xC0200000}},
         false,
         0,
         0},
        // No resource list at all: the configuration space, its 64-bit BAR at position 1.
        {"0000:02:00.3",
         0x7A5C,
         0x1534,
         0,
         0,
         0,
         2,
         0,
         {{PAX_RESOURCE_IO, 0x3020}, {PAX_RESOURCE_MEMORY, 0x3C0100000}},
         true,
         9,
         0},
        {"0000:00:01.0", 0x5A7E, 0x0002, 0, 0, 0, 6, 4, {}, false, 0, 1},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.location);
        PaxDeviceLocation location = EnumeratedLocation(c.location);
        PAX_DEVICE d;
        std::memset(&d, 0xCC, sizeof d);
        ASSERT_EQ(PaxGetDeviceInformation(location, &d), PAX_SUCCESS);
        EXPECT_TRUE(PaxIsOsDeviceInfoRecord(&d));
        EXPECT_EQ(V(d.VendorId), c.vendor);
        EXPECT_EQ(V(d.DeviceId), c.device);
        EXPECT_EQ(V(d.SubsystemId), c.subsystem);
        EXPECT_EQ(V(d.SubsystemVendorId), c.subsystemVendor);
        EXPECT_EQ(V(d.RevisionId), c.revision);
        EXPECT_EQ(V(d.BaseClass), c.baseClass);
        EXPECT_EQ(V(d.SubClass), c.subClass);
        ASSERT_EQ(V(d.ResourceCount), c.resources.size());
        for (size_t i = 0; i < c.resources.size(); ++i) {
            EXPECT_EQ(V(d.Resources[i].Type), V(c.resources[i].Type)) << i;
            EXPECT_EQ(V(d.Resources[i].Start), V(c.resources[i].Start)) << i;
        }
        EXPECT_EQ(V(d.InterruptKnown), c.interrupt ? 1 : 0);
        EXPECT_EQ(V(d.InterruptVector), c.vector);
        EXPECT_EQ(V(d.FromAllocConfig), c.fromAllocConfig);
        EXPECT_EQ(std::memcmp(&d.Location, &location, sizeof location), 0);
        EXPECT_EQ(
            PaxGetBarAddress(&d, 0, PAX_RESOURCE_MEMORY), c.resources.empty() ? 0 : [&] {
                for (const auto& r : c.resources)
                    if (r.Type == PAX_RESOURCE_MEMORY) return V(r.Start);
                return uint64_t{0};
            }());
    }
}

TEST(PaxPciDiscovery, DeviceRecordFailures) {
    PciRoot root;
    ASSERT_TRUE(root.started()) << root.error();

    // No device key: the ids of the text stay, the location is not copied.
    PaxDeviceLocation unknown = BareLocation(0, 9, 0, 0);
    std::strcpy(unknown.InstanceId, "VEN_7A5C&DEV_15F2&SUBSYS_00011234&REV_05\\3&1D000900&0&00");
    PAX_DEVICE d;
    EXPECT_EQ(PaxGetDeviceInformation(unknown, &d), PAX_IO_FAILURE);
    EXPECT_EQ(V(d.VendorId), 0x7A5C);
    EXPECT_EQ(V(d.DeviceId), 0x15F2);
    EXPECT_EQ(V(d.SubsystemId), 0x0001);
    EXPECT_EQ(V(d.SubsystemVendorId), 0x1234);
    EXPECT_EQ(V(d.RevisionId), 5);
    EXPECT_EQ(V(d.Location.LocationWord), 0u);

    // Neither the registry nor the configuration space can describe these (no function there,
    // or a segment mechanism #1 does not reach): the record of the ids and the class, with no
    // resources, is still the answer.
    for (uint32_t segment : {0u, 1u}) {
        SCOPED_TRACE(segment);
        PaxDeviceLocation absent = EnumeratedLocation("0000:02:00.3");
        absent.LocationWord = PaxMakeLocationWord(segment, 2, 0, segment == 0 ? 5 : 3);
        std::memset(&d, 0xCC, sizeof d);
        EXPECT_EQ(PaxGetDeviceInformation(absent, &d), PAX_SUCCESS);
        EXPECT_EQ(V(d.ResourceCount), 0u);
        EXPECT_EQ(V(d.DeviceId), 0x1534);
        EXPECT_EQ(V(d.BaseClass), 2u);
        EXPECT_EQ(PaxGetBarAddress(&d, 0, PAX_RESOURCE_MEMORY), 0u);
        EXPECT_EQ(std::memcmp(&d.Location, &absent, sizeof absent), 0);
    }

    EXPECT_EQ(PaxGetDeviceInformation(unknown, nullptr), PAX_INVALID_PARAMETER);
}

// Resource lists come from outside: a long one is read on the second attempt, a damaged one is
// not decoded beyond its bytes.
TEST(PaxPciDiscovery, ResourceListsLongAndDamaged) {
    PciRoot root;
    ASSERT_TRUE(root.started()) << root.error();
    PaxDeviceLocation location = EnumeratedLocation("0000:02:00.0");
    std::string control =
        std::string("System\\CurrentControlSet\\Enum\\PCI\\") + location.InstanceId + "\\Control";

    std::vector<win::CmPartialResource> partials(70);  // 20 + 70 * 16 bytes: above 1024
    for (auto& p : partials) p.type = win::CmResourceTypeDevicePrivate;
    partials[65].type = win::CmResourceTypeMemory;
    partials[65].start = 0xD0000000;
    partials[66].type = win::CmResourceTypeInterrupt;
    partials[66].level = partials[66].vector = 7;
    std::vector<uint8_t> longList = win::BuildResourceList(2, partials);
    ASSERT_GT(longList.size(), 1024u);
    ASSERT_EQ(win::RegistryEdit()
                  .SetValue(control, "AllocConfig",
                            win::RegData::Binary(longList, win::REG_RESOURCE_LIST))
                  .Commit(),
              win::ERROR_SUCCESS);
    PAX_DEVICE d;
    ASSERT_EQ(PaxGetDeviceInformation(location, &d), PAX_SUCCESS);
    ASSERT_EQ(V(d.ResourceCount), 1u);
    EXPECT_EQ(V(d.Resources[0].Start), 0xD0000000u);
    EXPECT_EQ(V(d.InterruptVector), 7u);  // no translated form of this list
    EXPECT_EQ(V(d.FromAllocConfig), 1);

    // A partial count far beyond the value's bytes: the configuration space is used instead.
    std::vector<uint8_t> damaged = win::BuildResourceList(2, {partials[65]});
    damaged[16] = 0xE8;
    damaged[17] = 0x03;  // 1000 partial descriptors in 36 bytes
    ASSERT_EQ(
        win::RegistryEdit()
            .SetValue(control, "AllocConfig", win::RegData::Binary(damaged, win::REG_RESOURCE_LIST))
            .Commit(),
        win::ERROR_SUCCESS);
    ASSERT_EQ(PaxGetDeviceInformation(location, &d), PAX_SUCCESS);
    ASSERT_EQ(V(d.ResourceCount), 2u);
    EXPECT_EQ(V(d.Resources[0].Start), 0xC0000000u);
    EXPECT_EQ(V(d.Resources[1].Start), 0x3000u);
    EXPECT_EQ(V(d.FromAllocConfig), 0);
}

TEST(PaxPciDiscovery, LookupsByLocationIdsAndSlot) {
    PciRoot root;
    ASSERT_TRUE(root.started()) << root.error();

    PaxDeviceLocation out;
    PaxDeviceLocation bare = BareLocation(0, 2, 0, 1);
    ASSERT_EQ(PaxResolveDeviceLocation(&bare, &out), PAX_SUCCESS);
    PaxDeviceLocation want = EnumeratedLocation("0000:02:00.1");
    EXPECT_EQ(std::memcmp(&out, &want, sizeof out), 0);
    PaxDeviceLocation nowhere = BareLocation(0, 9, 0, 0);
    std::memset(&out, 0x5A, sizeof out);
    EXPECT_EQ(PaxResolveDeviceLocation(&nowhere, &out), PAX_NOT_VALID_PCI_SLOT);
    EXPECT_EQ(V(out.LocationWord), 0x5A5A5A5Au);

    // The slot lookup does not compare segments.
    ASSERT_EQ(PaxGetDeviceLocationFromPciExpressSlot(PaxMakeLocationWord(0, 5, 0, 0), &out),
              PAX_SUCCESS);
    EXPECT_EQ(V(out.LocationWord), 0x01000005u);
    EXPECT_EQ(PaxGetDeviceLocationFromPciExpressSlot(PaxMakeLocationWord(0, 9, 0, 0), &out),
              PAX_NOT_VALID_PCI_SLOT);

    PCI_DEVICE header;
    std::memset(&header, 0, sizeof header);
    header.VendorId = 0x7A5C;
    header.DeviceId = 0x1533;
    header.SubsystemVendorId = 0x7A5C;
    header.SubsystemId = 0x0002;
    header.RevisionId = 3;
    ASSERT_EQ(PaxFindDeviceLocationByIds(&header, &out), PAX_SUCCESS);
    EXPECT_EQ(V(out.LocationWord), 0x00002002u);
    header.RevisionId = 4;
    EXPECT_EQ(PaxFindDeviceLocationByIds(&header, &out), PAX_NOT_VALID_PCI_SLOT);
}

TEST(PaxPciDiscovery, OverrideChangesWhatIsReported) {
    PciRoot root;
    ASSERT_TRUE(root.started()) << root.error();
    PaxDeviceLocation location = EnumeratedLocation("0000:02:00.1");
    ASSERT_EQ(PaxImpersonateDeviceId(&location, 0x15A3, nullptr), PAX_SUCCESS);
    PAX_DEVICE d;
    ASSERT_EQ(PaxGetDeviceInformation(location, &d), PAX_SUCCESS);
    EXPECT_EQ(V(d.DeviceId), 0x15A3);
    EXPECT_EQ(V(d.VendorId), PAX_VENDOR_ID);
    EXPECT_EQ(V(d.SubsystemId), 0x0002);

    // The lookup by ids now finds the function under its new id only.
    PCI_DEVICE header;
    std::memset(&header, 0, sizeof header);
    header.VendorId = PAX_VENDOR_ID;
    header.DeviceId = 0x15A3;
    header.SubsystemVendorId = 0x7A5C;
    header.SubsystemId = 0x0002;
    header.RevisionId = 3;
    PaxDeviceLocation out;
    ASSERT_EQ(PaxFindDeviceLocationByIds(&header, &out), PAX_SUCCESS);
    EXPECT_EQ(V(out.LocationWord), 0x00002002u);
    header.DeviceId = 0x1533;
    EXPECT_EQ(PaxFindDeviceLocationByIds(&header, &out), PAX_NOT_VALID_PCI_SLOT);

    // A start-up clears the table.
    ASSERT_TRUE(root.Restart(PciMachine()));
    ASSERT_EQ(PaxGetDeviceInformation(location, &d), PAX_SUCCESS);
    EXPECT_EQ(V(d.DeviceId), 0x1533);
}

TEST(PaxPciRecords, OverrideTable) {
    _PaxClearImpersonatedDeviceIds();
    // 128 functions fit; the 129th does not; an entry of a listed function is replaced.
    for (uint32_t i = 0; i < PAX_DEVICE_OVERRIDE_ENTRIES; ++i) {
        PaxDeviceLocation l = BareLocation(0, i, 0, 0);
        ASSERT_EQ(PaxImpersonateDeviceId(&l, static_cast<uint16_t>(0x1000 + i), nullptr),
                  PAX_SUCCESS);
    }
    PaxDeviceLocation extra = BareLocation(0, 200, 0, 0);
    EXPECT_EQ(PaxImpersonateDeviceId(&extra, 0x2000, nullptr), PAX_NOT_ENOUGH_SPACE);
    PaxDeviceLocation again = BareLocation(0, 7, 0, 0);
    EXPECT_EQ(PaxImpersonateDeviceId(&again, 0x2222, nullptr), PAX_SUCCESS);
    uint16_t id = 0;
    EXPECT_EQ(_PaxGetImpersonatedDeviceId(&again, &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0x2222);
    // The lookup wants the whole word and the text's first bytes.
    PaxDeviceLocation otherText = again;
    std::strcpy(otherText.InstanceId, "VEN_");
    EXPECT_EQ(_PaxGetImpersonatedDeviceId(&otherText, &id), PAX_NOT_VALID_PCI_SLOT);
    EXPECT_EQ(PaxImpersonateDeviceId(&again, 0, nullptr), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxImpersonateDeviceId(nullptr, 1, nullptr), PAX_INVALID_PARAMETER);
    _PaxClearImpersonatedDeviceIds();
    EXPECT_EQ(_PaxGetImpersonatedDeviceId(&again, &id), PAX_NOT_VALID_PCI_SLOT);

    // The iWARP cluster adapter keeps its vendor id in a device record, not in a header image.
    PAX_DEVICE device;
    std::memset(&device, 0, sizeof device);
    device.Marker = PAX_DEVICE_RECORD_MARKER;
    device.VendorId = PAX_IWARP_VENDOR_ID;
    PCI_DEVICE header;
    std::memset(&header, 0, sizeof header);
    header.VendorId = PAX_IWARP_VENDOR_ID;
    PaxDeviceLocation l = BareLocation(0, 1, 0, 0);
    EXPECT_EQ(PaxImpersonateDeviceId(&l, 0x0110, &device), PAX_SUCCESS);
    EXPECT_EQ(PaxImpersonateDeviceId(&l, 0x0110, &header), PAX_SUCCESS);
    EXPECT_EQ(V(device.VendorId), PAX_IWARP_VENDOR_ID);
    EXPECT_EQ(V(device.DeviceId), 0x0110);
    EXPECT_EQ(V(header.VendorId), PAX_VENDOR_ID);
    EXPECT_EQ(V(header.DeviceId), 0x0110);
    _PaxClearImpersonatedDeviceIds();
}

TEST(PaxPciRecords, HeaderImageAndBarLookup) {
    struct Case {
        const char* name;
        std::vector<PaxDeviceResource> resources;
        std::vector<uint32_t> bars;
        uint16_t command;
    } cases[] = {
        {"memory and I/O below 4 GiB",
         {{PAX_RESOURCE_MEMORY, 0xC0000000}, {PAX_RESOURCE_IO, 0x3000}},
         {0xC0000000, 0x3001, 0, 0, 0, 0},
         0x7},
        {"memory above 4 GiB",
         {{PAX_RESOURCE_MEMORY, 0x2C0000000}},
         {0xC0000004, 0x2, 0, 0, 0, 0},
         0x6},
        {"wide with I/O and an empty resource",
         {{PAX_RESOURCE_IO, 0x3000}, {PAX_RESOURCE_NONE, 0}, {PAX_RESOURCE_MEMORY, 0x100000000}},
         {0x3001, 0, 0, 0x4, 0x1, 0},
         0x7},
        {"pairs stop at position 5",
         {{PAX_RESOURCE_MEMORY, 0x100000000},
          {PAX_RESOURCE_MEMORY, 0x200000000},
          {PAX_RESOURCE_MEMORY, 0x300000000},
          {PAX_RESOURCE_MEMORY, 0x400000000}},
         {0x4, 0x1, 0x4, 0x2, 0x4, 0x3},
         0x6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PAX_DEVICE d;
        std::memset(&d, 0, sizeof d);
        d.Marker = PAX_DEVICE_RECORD_MARKER;
        d.VendorId = 0x7A5C;
        d.DeviceId = 0x1533;
        d.RevisionId = 3;
        d.BaseClass = 2;
        d.SubClass = 0;
        d.SubsystemVendorId = 0x7A5C;
        d.SubsystemId = 9;
        d.InterruptKnown = 1;
        d.InterruptVector = 0x13B;
        d.ResourceCount = static_cast<uint32_t>(c.resources.size());
        for (size_t i = 0; i < c.resources.size(); ++i) d.Resources[i] = c.resources[i];
        PCI_DEVICE h;
        std::memset(&h, 0xEE, sizeof h);
        ASSERT_EQ(PaxOsDeviceInfoToPciConfigHeader(&d, &h), PAX_SUCCESS);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&h);
        EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x7A5C);
        EXPECT_EQ(bytes[2] | bytes[3] << 8, 0x1533);
        EXPECT_EQ(bytes[4] | bytes[5] << 8, c.command);
        EXPECT_EQ(bytes[8], 3);
        EXPECT_EQ(bytes[11], 2);
        EXPECT_EQ(bytes[44] | bytes[45] << 8, 0x7A5C);
        EXPECT_EQ(bytes[46] | bytes[47] << 8, 9);
        EXPECT_EQ(bytes[60], 0x3B);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(V(h.BaseAddress[i]), c.bars[i]) << "BAR " << i;
        EXPECT_EQ(bytes[255], 0);
    }

    PAX_DEVICE d;
    std::memset(&d, 0, sizeof d);
    d.Marker = PAX_DEVICE_RECORD_MARKER;
    d.ResourceCount = 3;
    d.Resources[0] = {PAX_RESOURCE_MEMORY, 0xA000};
    d.Resources[1] = {PAX_RESOURCE_IO, 0xB000};
    d.Resources[2] = {PAX_RESOURCE_MEMORY, 0xC000};
    EXPECT_EQ(PaxGetBarAddress(&d, 1, PAX_RESOURCE_MEMORY), 0xC000u);
    EXPECT_EQ(PaxGetBarAddress(&d, 0, PAX_RESOURCE_IO), 0xB000u);
    EXPECT_EQ(PaxGetBarAddress(&d, 2, PAX_RESOURCE_MEMORY), 0u);
    PaxDeviceLocation out;
    EXPECT_EQ(PaxGetLocationFromDeviceInfo(&d, &out), PAX_SUCCESS);
    d.Marker = 0;
    EXPECT_EQ(PaxGetBarAddress(&d, 1, PAX_RESOURCE_MEMORY), 0u);
    PCI_DEVICE h;
    EXPECT_EQ(PaxOsDeviceInfoToPciConfigHeader(&d, &h), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxGetLocationFromDeviceInfo(&d, &out), PAX_NOT_VALID_PCI_SLOT);
}

// The system's view follows machine.json: an edited description is what the next scan sees,
// and the network adapters are found through their interface class with their driver keys.
TEST(PaxPciDiscovery, TheSystemFollowsTheDescription) {
    PciRoot root;
    ASSERT_TRUE(root.started()) << root.error();
    nlohmann::json machine = PciMachine();
    machine["functions"][2]["device"] = "0x15B8";
    machine["functions"][6]["windows"]["location_information"] = true;
    machine["functions"].push_back({{"location", "0000:03:00.1"},
                                    {"vendor", "0x7A5C"},
                                    {"device", "0x10FB"},
                                    {"class", "0x020000"}});
    ASSERT_TRUE(root.Restart(machine));
    EXPECT_EQ(PaxGetDeviceCount(), 9u);
    PaxStatus status = 1;
    std::vector<PaxDeviceLocation> records = Scan(16, &status);
    ASSERT_EQ(records.size(), 9u);
    EXPECT_EQ(std::string(records[2].InstanceId).substr(0, 17), "VEN_7A5C&DEV_15B8");
    EXPECT_EQ(V(records[7].LocationWord), 0x00000004u);

    // Network adapters with a running driver expose the LAN interface; their driver keys
    // carry the interface id.
    win::DevInfoSet set = win::SetupDiGetClassDevs(&win::GUID_NDIS_LAN_CLASS, nullptr, nullptr,
                                                   win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, win::INVALID_DEVINFO_SET);
    win::SpDevInfoData data;
    uint32_t adapters = 0;
    for (uint32_t i = 0; win::SetupDiEnumDeviceInfo(set, i, &data); ++i) {
        ++adapters;
        win::RegKey key = win::SetupDiOpenDevRegKey(set, &data, win::DICS_FLAG_GLOBAL, 0,
                                                    win::DIREG_DRV, win::KEY_READ);
        ASSERT_TRUE(key);
        char text[64] = {};
        uint32_t size = sizeof text;
        EXPECT_EQ(win::RegQueryValueEx(key, "NetCfgInstanceId", nullptr,
                                       reinterpret_cast<uint8_t*>(text), &size),
                  win::ERROR_SUCCESS);
        EXPECT_EQ(text[0], '{');
        win::RegCloseKey(key);
    }
    EXPECT_EQ(adapters, 6u);  // every 0x02 function except the one without a driver
    EXPECT_TRUE(win::SetupDiDestroyDeviceInfoList(set));
    EXPECT_FALSE(win::SetupDiDestroyDeviceInfoList(set));

    // The configuration manager names the same devices.
    std::string id = std::string("pci\\") + records[3].InstanceId;
    uint32_t devInst = 0;
    ASSERT_EQ(win::CM_Locate_DevNode(&devInst, id.c_str(), 0), win::CR_SUCCESS);
    char text[PAX_DEVICE_INSTANCE_ID_SIZE] = {};
    EXPECT_EQ(win::CM_Get_Device_ID(devInst, text, 10, 0), win::CR_BUFFER_SMALL);
    ASSERT_EQ(win::CM_Get_Device_ID(devInst, text, sizeof text, 0), win::CR_SUCCESS);
    EXPECT_STREQ(text + 4, records[3].InstanceId);
    win::RegKey key;
    EXPECT_EQ(win::CM_Open_DevNode_Key(devInst, win::KEY_READ, 0, win::RegDisposition_OpenExisting,
                                       &key, win::CM_REGISTRY_SOFTWARE),
              win::CR_SUCCESS);
    win::RegCloseKey(key);
}

// Without interrupts raw and translated resources are the same.
TEST(PaxPciDiscovery, RawResourcesWhenNothingIsTranslated) {
    nlohmann::json machine = PciMachine();
    for (auto& f : machine["functions"]) f.erase("interrupt");
    PciRoot root(machine);
    ASSERT_TRUE(root.started()) << root.error();
    EXPECT_EQ(_PaxGetTranslatedResources(), 0);
    PAX_DEVICE d;
    ASSERT_EQ(PaxGetDeviceInformation(EnumeratedLocation("0000:02:00.0"), &d), PAX_SUCCESS);
    EXPECT_EQ(V(d.InterruptKnown), 0);
    EXPECT_EQ(V(d.ResourceCount), 2u);
}

}  // namespace

namespace {

// The description of the test machine with the first BAR of 0000:02:00.0 at `address`.
nlohmann::json WithFirstBarAt(const char* address) {
    nlohmann::json machine = PciMachine();
    for (auto& f : machine["functions"])
        if (f["location"] == "0000:02:00.0") f["bars"][0]["address"] = address;
    return machine;
}

uint64_t FirstResource(const char* location) {
    PAX_DEVICE d;
    if (PaxGetDeviceInformation(EnumeratedLocation(location), &d) != PAX_SUCCESS) return 0;
    return d.ResourceCount == 0 ? 0 : V(d.Resources[0].Start);
}

}  // namespace

// A record read once is not answered again once what it was read from changes: a registry
// write, a changed machine description, another root of the same process.
TEST(PaxPciDiscovery, RecordsReadAgainFollowEveryChange) {
    {
        PciRoot root;
        ASSERT_TRUE(root.started()) << root.error();
        EXPECT_EQ(FirstResource("0000:02:00.0"), 0xC0000000u);
        EXPECT_EQ(FirstResource("0000:02:00.0"), 0xC0000000u);

        std::string control = std::string("System\\CurrentControlSet\\Enum\\PCI\\") +
                              EnumeratedLocation("0000:02:00.0").InstanceId + "\\Control";
        win::CmPartialResource memory;
        memory.type = win::CmResourceTypeMemory;
        memory.start = 0xD0000000;
        ASSERT_EQ(win::RegistryEdit()
                      .SetValue(control, "AllocConfig",
                                win::RegData::Binary(win::BuildResourceList(2, {memory}),
                                                     win::REG_RESOURCE_LIST))
                      .Commit(),
                  win::ERROR_SUCCESS);
        EXPECT_EQ(FirstResource("0000:02:00.0"), 0xD0000000u);

        ASSERT_TRUE(root.Restart(WithFirstBarAt("0xC8000000")));
        EXPECT_EQ(FirstResource("0000:02:00.0"), 0xC8000000u);
    }
    PciRoot other(WithFirstBarAt("0xCC000000"));
    ASSERT_TRUE(other.started()) << other.error();
    EXPECT_EQ(FirstResource("0000:02:00.0"), 0xCC000000u);
}
