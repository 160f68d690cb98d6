// The adapter list on a machine with test-family adapters on several segments, buses and
// functions beside functions that no family supports: the filters, the order, walking and
// freeing, the device-id filter, records opened while the list is built and single records added
// by location; the sort on its own; the multi-adapter table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dgn/src/dgn.h"
#include "pax/src/pax.h"
#include "platform/win/debugout.h"
#include "tests/dgn/dgnmachine.h"

namespace {

using dgntest::Locations;
using Strings = std::vector<std::string>;

// The lists here are compared element by element, so their order matters as much as their content.
// These four are what both the supported filter and the scan-class filter return, and they are
// also the functions that open when a list is built with opening asked for.
const Strings kTestAdapters = {"0000:03:00.0", "0000:03:00.1", "0000:05:00.0", "0001:03:00.1"};
// Segment outranks bus: 0001:03:00.1 comes last although its bus number is lower than that of
// 0000:06:02.0. A function added to the test machine has to be entered here at its sorted place.
const Strings kAll = {"0000:00:00.0", "0000:03:00.0", "0000:03:00.1", "0000:03:00.3",
                      "0000:04:00.0", "0000:05:00.0", "0000:06:02.0", "0001:03:00.1"};
// Differs from kTestAdapters by 0000:03:00.3, a network-class function that no family supports.
// That one entry is what tells the class filter apart from the supported filter.
const Strings kNetwork = {"0000:03:00.0", "0000:03:00.1", "0000:03:00.3", "0000:05:00.0",
                          "0001:03:00.1"};

// Gives each test a simulated machine and one list head. Tests may leave a list, and adapters
// opened through its records, in head_: TearDown frees the list while machine_ still exists, then
// checks that the free closed everything.
class List : public ::testing::Test {
  protected:
    // A fatal failure here makes the framework skip the test body but still run TearDown, which
    // then frees an empty list.
    void SetUp() override { ASSERT_TRUE(machine_.ok()); }
    void TearDown() override {
        // A null head is accepted with success, so tests that end without a list need no special
        // case.
        EXPECT_EQ(DgnFreeAdapterList(&head_), PAX_SUCCESS);
        EXPECT_EQ(_PaxCountOpenAdapters(), 0u);
    }

    dgntest::Machine machine_;
    DGN_ADAPTER_LIST_ELEMENT* head_ = nullptr;
};

struct KindCase {
    uint32_t kind;
    Strings expected;
};

TEST_F(List, EachFilterKindTakesItsFunctionsInLocationOrder) {
    const KindCase cases[] = {
        {DGN_FILTER_ALL, kAll},
        {DGN_FILTER_NETWORK_CLASS, kNetwork},
        {DGN_FILTER_SUPPORTED, kTestAdapters},
        {DGN_FILTER_SCAN_CLASS, kTestAdapters},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.kind);
        // The list of the previous round is still in head_ here. Generating frees what the head
        // points to before it builds, so the loop leaks nothing; a head passed in must therefore
        // be null or a real list, not an uninitialised pointer.
        ASSERT_EQ(DgnGenerateAdapterList(c.kind, 0, &head_), PAX_SUCCESS);
        EXPECT_EQ(Locations(head_), c.expected);
        EXPECT_EQ(DgnGetAdapterCount(head_), c.expected.size());
        // Building opens nothing unless asked.
        for (DGN_ADAPTER_LIST_ELEMENT* e = head_; e != nullptr; e = e->Next)
            EXPECT_EQ(e->Node.AdapterHandle, nullptr);
        EXPECT_EQ(_PaxCountOpenAdapters(), 0u);
    }
}

TEST_F(List, UnknownKindGivesNoListAndTheNotGeneratedStatus) {
    ASSERT_EQ(DgnGenerateAdapterList(DGN_FILTER_ALL, 0, &head_), PAX_SUCCESS);
    // The first of these kinds meets the full list built above, so its null head shows that a
    // refused kind still drops the old list. The later ones start from a null head.
    for (uint32_t kind : {0u, 4u, 5u, 9u, 11u}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(DgnGenerateAdapterList(kind, 0, &head_), 0xC86B7016u);
        EXPECT_EQ(head_, nullptr);  // the previous list was freed
    }
    EXPECT_STREQ(PaxGetStatusCodeText(0xC86B7016u), "Adapter list was not generated");
    // A missing head pointer is a caller error with its own status, distinct from the status for a
    // list that came out empty.
    EXPECT_EQ(DgnGenerateAdapterList(DGN_FILTER_ALL, 0, nullptr), PAX_INVALID_PARAMETER);
}

TEST_F(List, RecordsCarryTheirDeviceRecords) {
    ASSERT_EQ(DgnGenerateAdapterList(DGN_FILTER_ALL, 0, &head_), PAX_SUCCESS);
    for (const dgntest::Function& f : dgntest::Functions()) {
        SCOPED_TRACE(f.location);
        DGN_ADAPTER_NODE* node = nullptr;
        // Records are matched by location text, so the check does not depend on the order in which
        // the machine describes its functions. Locations are unique in this list, so at most one
        // record matches.
        for (DGN_ADAPTER_LIST_ELEMENT* e = head_; e != nullptr; e = e->Next)
            if (dgntest::LocationText(e->Node.Location.LocationWord) == f.location) node = &e->Node;
        ASSERT_NE(node, nullptr);
        // The enumeration's location record, the OS device record and the header made of it.
        EXPECT_EQ(node->Location.Marker, PAX_DEVICE_RECORD_MARKER);
        EXPECT_EQ(node->OsDeviceRecord.Marker, PAX_DEVICE_RECORD_MARKER);
        EXPECT_EQ(node->OsDeviceRecord.VendorId, f.vendor);
        EXPECT_EQ(node->OsDeviceRecord.DeviceId, f.device);
        const PCI_DEVICE* header = DgnGetAdapterDeviceInfo(node);
        EXPECT_EQ(header->VendorId, f.vendor);
        EXPECT_EQ(header->DeviceId, f.device);
        EXPECT_EQ(header->SubsystemVendorId, f.subsystemVendor);
        EXPECT_EQ(header->SubsystemId, f.subsystem);
        // The class code holds base class, subclass and programming interface in one byte each, so
        // the shift leaves the base class: 0x020000 >> 16 is 0x02.
        EXPECT_EQ(header->BaseClass, f.classCode >> 16);
        // The accessor hands out the address of the record's own field, so the pointer is good
        // only as long as the list is.
        EXPECT_EQ(DgnGetAdapterPciLocation(node), &node->Location);
        EXPECT_EQ(node->InitFlags, 0u);
    }
}

TEST_F(List, PositionsAndCount) {
    EXPECT_EQ(DgnGetAdapterCount(nullptr), 0u);
    EXPECT_EQ(DgnGetNthAdapter(nullptr, 0), nullptr);
    ASSERT_EQ(DgnGenerateAdapterList(DGN_FILTER_SUPPORTED, 0, &head_), PAX_SUCCESS);
    ASSERT_EQ(DgnGetAdapterCount(head_), 4u);
    DGN_ADAPTER_LIST_ELEMENT* e = head_;
    // Positions count from zero and follow the Next chain, so index and element advance together.
    // With four records, 3 is the last valid position and 4 already gives null.
    for (int32_t i = 0; i < 4; ++i, e = e->Next) EXPECT_EQ(DgnGetNthAdapter(head_, i), &e->Node);
    EXPECT_EQ(DgnGetNthAdapter(head_, 4), nullptr);
    EXPECT_EQ(DgnGetNthAdapter(head_, -1), nullptr);
    // The extreme value has no positive counterpart in 32 bits, so a range check that negated the
    // index would go wrong here even if -1 passed.
    EXPECT_EQ(DgnGetNthAdapter(head_, INT32_MIN), nullptr);
}

TEST_F(List, OpenWhileBuildingRegistersTheListRecordWithTheCore) {
    ASSERT_EQ(DgnGenerateAdapterList(DGN_FILTER_ALL, 1, &head_), PAX_SUCCESS);
    ASSERT_EQ(Locations(head_), kAll);
    uint32_t open = 0;
    for (DGN_ADAPTER_LIST_ELEMENT* e = head_; e != nullptr; e = e->Next) {
        std::string where = dgntest::LocationText(e->Node.Location.LocationWord);
        SCOPED_TRACE(where);
        bool supported = false;
        for (const std::string& s : kTestAdapters) supported = supported || s == where;
        // A function no family supports is listed all the same, closed.
        ASSERT_EQ(e->Node.AdapterHandle != nullptr, supported);
        if (!supported) continue;
        ++open;
        EXPECT_TRUE(PAX_VALID_HANDLE(e->Node.AdapterHandle));
        // The core names the record that stays, not the scratch record it was built in.
        EXPECT_EQ(PaxGetAdapterDiagnosticsContext(e->Node.AdapterHandle), &e->Node);
        // The reverse lookup walks the given list and returns the record that holds the handle,
        // which has to be the same address the core keeps as its context.
        EXPECT_EQ(_DgnFindNodeByHandle(e->Node.AdapterHandle, head_), &e->Node);
    }
    EXPECT_EQ(open, 4u);
    EXPECT_EQ(_PaxCountOpenAdapters(), 4u);
    EXPECT_EQ(_DgnFindNodeByHandle(nullptr, nullptr), nullptr);

    // Building again frees the old list and releases what it held open.
    uint32_t releases = paxtest::TestFamily::Releases();
    // The release count is compared with a value read just before, so releases from earlier steps
    // do not matter. Four adapters were open, hence plus four, and the new list is built without
    // opening any.
    ASSERT_EQ(DgnGenerateAdapterList(DGN_FILTER_SUPPORTED, 0, &head_), PAX_SUCCESS);
    EXPECT_EQ(paxtest::TestFamily::Releases(), releases + 4);
    EXPECT_EQ(_PaxCountOpenAdapters(), 0u);
}

TEST_F(List, FreeingReleasesOnlyOpenRecords) {
    ASSERT_EQ(DgnGenerateAdapterList(DGN_FILTER_SUPPORTED, 0, &head_), PAX_SUCCESS);
    DGN_ADAPTER_NODE* second = DgnGetNthAdapter(head_, 1);
    // One of the four records is opened by hand after the list was built. Freeing must then
    // release exactly one adapter and skip the three records whose handle is null.
    ASSERT_EQ(DgnInitializeAdapter(0x68000020, second), PAX_SUCCESS);
    EXPECT_EQ(_PaxCountOpenAdapters(), 1u);
    uint32_t releases = paxtest::TestFamily::Releases();
    EXPECT_EQ(DgnFreeAdapterList(&head_), PAX_SUCCESS);
    EXPECT_EQ(head_, nullptr);
    EXPECT_EQ(paxtest::TestFamily::Releases(), releases + 1);
    EXPECT_EQ(_PaxCountOpenAdapters(), 0u);
    // The first free set the head to null, which makes a second free harmless. A null pointer to
    // the head is refused instead.
    EXPECT_EQ(DgnFreeAdapterList(&head_), PAX_SUCCESS);
    EXPECT_EQ(DgnFreeAdapterList(nullptr), PAX_INVALID_PARAMETER);
}

// One filter table with the kind it is combined with. Within a row all fields must match; a
// function is kept when at least one row matches it.
struct FilterCase {
    const char* name;
    std::vector<DGN_DEVICE_ID_FILTER> rows;
    uint32_t kind;
    Strings expected;
};

TEST_F(List, DeviceIdFilterKeepsFunctionsThatARowMatches) {
    const uint16_t any = DGN_FILTER_ANY_ID;
    // The results stay in location order whatever the row order: in "rows in turn" the second row
    // is the one that picks 0001:03:00.1, yet that function is listed last. The second case shows
    // that table and kind both have to accept a function, since 0000:03:00.3 has the right vendor
    // but drops out.
    const FilterCase cases[] = {
        {"vendor only",
         {{0x7A5C, any, any, any}},
         DGN_FILTER_ALL,
         {"0000:03:00.0", "0000:03:00.1", "0000:03:00.3", "0000:05:00.0", "0001:03:00.1"}},
        {"the kind still applies", {{0x7A5C, any, any, any}}, DGN_FILTER_SUPPORTED, kTestAdapters},
        {"subsystem vendor", {{any, any, 0x1028, any}}, DGN_FILTER_ALL, {"0000:05:00.0"}},
        {"every field", {{0x7A5C, 0x7E57, 0x7A5C, 0x0002}}, DGN_FILTER_ALL, {"0000:03:00.1"}},
        {"rows in turn",
         {{0x1B4B, 0x9230, any, any}, {any, any, any, 0x0011}, {0x5A7E, 0x0001, 0, 0}},
         DGN_FILTER_ALL,
         {"0000:00:00.0", "0000:04:00.0", "0001:03:00.1"}},
        {"all ones", {{any, any, any, any}}, DGN_FILTER_ALL, kAll},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DgnSetAdapterFilter(c.rows.data(), static_cast<uint32_t>(c.rows.size())),
                  PAX_SUCCESS);
        ASSERT_EQ(DgnGenerateAdapterList(c.kind, 0, &head_), PAX_SUCCESS);
        EXPECT_EQ(Locations(head_), c.expected);
        // Needed between rounds: the first two cases both have one row, and a table with the
        // installed row count is refused, so without the clear the second round would stop at its
        // ASSERT.
        ASSERT_EQ(DgnClearAdapterFilter(), PAX_SUCCESS);
    }

    // A row that matches nothing leaves no list.
    const DGN_DEVICE_ID_FILTER none[] = {{0x1234, any, any, any}};
    ASSERT_EQ(DgnSetAdapterFilter(none, 1), PAX_SUCCESS);
    EXPECT_EQ(DgnGenerateAdapterList(DGN_FILTER_ALL, 0, &head_), 0xC86B7016u);
    EXPECT_EQ(head_, nullptr);
    // The filter is set without reference to a list, and TearDown frees only the list. A test that
    // installs a filter therefore clears it itself.
    ASSERT_EQ(DgnClearAdapterFilter(), PAX_SUCCESS);
}

// A table replaces the installed one only when both its address and its row count differ from
// the installed table's; a refused call keeps the installed table, and a clear makes room.
TEST_F(List, SettingTheFilterIsRefusedWhenTheTableOrItsCountIsTheInstalledOne) {
    const uint16_t any = DGN_FILTER_ANY_ID;
    const DGN_DEVICE_ID_FILTER first[] = {{any, any, 0x1028, any}};
    const DGN_DEVICE_ID_FILTER second[] = {{any, any, any, 0x0011}};
    // The rows stand in the opposite order to the locations they select, so the expected list also
    // shows that sorting still applies.
    const DGN_DEVICE_ID_FILTER two[] = {{any, any, any, 0x0011}, {any, any, 0x1028, any}};
    const Strings kFirst = {"0000:05:00.0"};
    // The cases build on one another, with no clear between them: each call meets the table left
    // by those before it. After "a first table", for example, the next three calls are refused and
    // the list still holds just 0000:05:00.0.
    const struct {
        const char* what;
        const DGN_DEVICE_ID_FILTER* table;
        uint32_t count;
        PaxStatus result;
        Strings listed;  // what a list then holds
    } kCases[] = {
        {"no table", nullptr, 1, PAX_INVALID_PARAMETER, kAll},
        {"a first table", first, 1, PAX_SUCCESS, kFirst},
        {"the same table again", first, 1, PAX_INVALID_PARAMETER, kFirst},
        {"a new table of the same row count", second, 1, PAX_INVALID_PARAMETER, kFirst},
        {"the same table with another count", first, 2, PAX_INVALID_PARAMETER, kFirst},
        {"a new table of another row count", two, 2, PAX_SUCCESS, {"0000:05:00.0", "0001:03:00.1"}},
        {"no table, another count",
         nullptr,
         0,
         PAX_INVALID_PARAMETER,
         {"0000:05:00.0", "0001:03:00.1"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DgnSetAdapterFilter(c.table, c.count), c.result);
        // The list is rebuilt after refused calls too, because the status alone would not show
        // whether the installed table survived.
        ASSERT_EQ(DgnGenerateAdapterList(DGN_FILTER_ALL, 0, &head_), PAX_SUCCESS);
        EXPECT_EQ(Locations(head_), c.listed);
    }
    // Cleared, the lists are whole again, and a table of the count refused before is taken.
    EXPECT_EQ(DgnClearAdapterFilter(), PAX_SUCCESS);
    ASSERT_EQ(DgnGenerateAdapterList(DGN_FILTER_ALL, 0, &head_), PAX_SUCCESS);
    EXPECT_EQ(Locations(head_), kAll);
    EXPECT_EQ(DgnSetAdapterFilter(second, 1), PAX_SUCCESS);
    ASSERT_EQ(DgnGenerateAdapterList(DGN_FILTER_ALL, 0, &head_), PAX_SUCCESS);
    EXPECT_EQ(Locations(head_), (Strings{"0001:03:00.1"}));
    EXPECT_EQ(DgnClearAdapterFilter(), PAX_SUCCESS);
}

TEST_F(List, AddingOneLocation) {
    PaxDeviceLocation enumerated = paxtest::EnumeratedLocation("0000:03:00.1");
    PaxDeviceLocation bare = paxtest::BareLocation(0, 5, 0, 0);

    // The plain form reads the configuration header when none is given.
    DGN_ADAPTER_LIST_ELEMENT* a = _DgnAddAdapterByLocation(&head_, bare, nullptr, 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Node.PciConfigImage.VendorId, 0x7A5C);
    EXPECT_EQ(a->Node.PciConfigImage.DeviceId, 0x7E57);
    EXPECT_EQ(a->Node.PciConfigImage.SubsystemVendorId, 0x1028);
    EXPECT_EQ(a->Node.AdapterHandle, nullptr);

    // The extended form reads the device record and opens when asked.
    DGN_ADAPTER_LIST_ELEMENT* b =
        _DgnAddAdapterByLocationEx(&head_, enumerated, nullptr, 1, 0x60000000);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Node.OsDeviceRecord.Marker, PAX_DEVICE_RECORD_MARKER);
    EXPECT_EQ(b->Node.PciConfigImage.SubsystemId, 0x0002);
    // The flags given to the call are kept in the record, where a list built without opening
    // leaves zero.
    EXPECT_EQ(b->Node.InitFlags, 0x60000000u);
    ASSERT_NE(b->Node.AdapterHandle, nullptr);
    EXPECT_EQ(PaxGetAdapterDiagnosticsContext(b->Node.AdapterHandle), &b->Node);

    // A given image is taken as it stands; records are appended in call order.
    PCI_DEVICE image;
    std::memset(&image, 0, sizeof image);
    // These ids differ from what the first record read at this same location, 0x7A5C and 0x7E57.
    // Finding 0x5678 afterwards shows that the given image was used and not overwritten from
    // configuration space.
    image.VendorId = 0x1234;
    image.DeviceId = 0x5678;
    DGN_ADAPTER_LIST_ELEMENT* c = _DgnAddAdapterByLocation(&head_, bare, &image, 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Node.PciConfigImage.DeviceId, 0x5678);
    // Adding by location neither sorts nor removes duplicates: 0000:05:00.0 appears twice and
    // 0000:03:00.1 stays between them. A caller that needs location order has to sort afterwards.
    EXPECT_EQ(Locations(head_), (Strings{"0000:05:00.0", "0000:03:00.1", "0000:05:00.0"}));
    EXPECT_EQ(_DgnAddAdapterByLocation(nullptr, bare, nullptr, 0, 0), nullptr);
}

TEST_F(List, AnAdapterWithoutVirtualDevicesHasNoControllerList) {
    ASSERT_EQ(DgnGenerateAdapterList(DGN_FILTER_SUPPORTED, 0, &head_), PAX_SUCCESS);
    DGN_ADAPTER_NODE* node = DgnGetNthAdapter(head_, 0);
    // The controller list is asked for by handle, so the adapter must be open first. TearDown's
    // free releases it again.
    ASSERT_EQ(DgnInitializeAdapter(0x60000000, node), PAX_SUCCESS);
    PaxSetDebugMask(PAX_DEBUG_BUS_SCAN);
    win::DebugOutputCapture debug;
    DGN_ADAPTER_LIST_ELEMENT* vfs = nullptr;
    EXPECT_EQ(DgnGenerateAdapterListForController(node->AdapterHandle, &vfs), 0xC86B7016u);
    EXPECT_EQ(vfs, nullptr);
    EXPECT_NE(debug.Text().find("Unable to scan the bus\n"), std::string::npos);
    EXPECT_EQ(DgnInitializeVfAdapters(node, 2), nullptr);
    EXPECT_EQ(DgnInitializeVfAdapters(nullptr, 2), nullptr);
}

TEST(NoFunctions, AnEmptyMachineGivesNoListAndNoMessage) {
    // Builds its own machine with an empty function array, because the fixture's machine comes
    // with functions.
    dgntest::Machine machine(paxtest::kTestFamilyIndex,
                             nlohmann::json{{"functions", nlohmann::json::array()}});
    ASSERT_TRUE(machine.ok());
    // Bus-scan messages are switched on so that the empty capture at the end means nothing was
    // reported, not that the output was masked.
    PaxSetDebugMask(PAX_DEBUG_BUS_SCAN);
    win::DebugOutputCapture debug;
    DGN_ADAPTER_LIST_ELEMENT* head = nullptr;
    EXPECT_EQ(DgnGenerateAdapterList(DGN_FILTER_ALL, 0, &head), 0xC86B7016u);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(debug.Text(), "");
}

// ---- Sorting on its own -----------------------------------------------------------------------

class Sort : public ::testing::Test {
  protected:
    void TearDown() override { DgnFreeAdapterList(&head_); }
    // Appends a record with a location word and a tag that tells records apart.
    void Add(uint32_t word, uint32_t tag) {
        DGN_ADAPTER_NODE scratch;
        std::memset(&scratch, 0, sizeof scratch);
        scratch.Location.LocationWord = word;
        scratch.DefaultLoopbackMode = tag;
        // The append copies the scratch record, which goes out of scope when this helper returns.
        // The assertion leaves just this helper, not the calling test; a lost record would then
        // show in the final comparison.
        ASSERT_NE(_DgnAppendAdapterCopy(&scratch, &head_), nullptr);
    }
    std::vector<uint32_t> Tags() const {
        std::vector<uint32_t> tags;
        for (DGN_ADAPTER_LIST_ELEMENT* e = head_; e != nullptr; e = e->Next)
            tags.push_back(e->Node.DefaultLoopbackMode);
        return tags;
    }
    DGN_ADAPTER_LIST_ELEMENT* head_ = nullptr;
};

TEST_F(Sort, SegmentThenBusThenDeviceThenFunction) {
    Add(PaxMakeLocationWord(1, 3, 0, 1), 1);
    Add(PaxMakeLocationWord(0, 5, 0, 0), 2);
    Add(PaxMakeLocationWord(0, 3, 0, 1), 3);
    Add(PaxMakeLocationWord(0, 3, 0, 0), 4);
    Add(PaxMakeLocationWord(0, 3, 31, 0), 5);
    // The highest bus on segment 0 must still come before segment 1. Comparing raw location words
    // would not give this order: the function number sits in bits 13-15, above the bus, so
    // 0000:05:00.0 would come before 0000:03:00.1.
    Add(PaxMakeLocationWord(0, 0xFF, 0, 7), 6);
    _DgnSortAdapterList(&head_, _DgnComparePciLocation);
    EXPECT_EQ(Locations(head_), (Strings{"0000:03:00.0", "0000:03:00.1", "0000:03:1f.0",
                                         "0000:05:00.0", "0000:ff:00.7", "0001:03:00.1"}));
}

TEST_F(Sort, EqualLocationsKeepTheirOrder) {
    // Bits 16-23 are not part of the key.
    uint32_t same = PaxMakeLocationWord(0, 4, 0, 0);
    Add(PaxMakeLocationWord(0, 9, 0, 0), 1);
    Add(same | 0x00AA0000u, 2);
    Add(PaxMakeLocationWord(0, 2, 0, 0), 3);
    Add(same, 4);
    Add(same | 0x00010000u, 5);
    _DgnSortAdapterList(&head_, _DgnComparePciLocation);
    // The buses were added as 9, 4, 2, 4, 4 with tags 1 to 5. Bus 2 gives tag 3, the three records
    // on bus 4 keep their order 2, 4, 5, and bus 9 gives tag 1.
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{3, 2, 4, 5, 1}));
    DGN_ADAPTER_NODE a{}, b{};
    a.Location.LocationWord = same;
    b.Location.LocationWord = same | 0x00AA0000u;
    // The comparison returns 0 for equal keys, 1 when the first record belongs earlier and 2 when
    // it belongs later. It is not the usual negative, zero, positive convention, so it cannot be
    // handed to a standard sort as it is.
    EXPECT_EQ(_DgnComparePciLocation(&a, &b), 0u);
    b.Location.LocationWord = PaxMakeLocationWord(0, 4, 0, 1);
    EXPECT_EQ(_DgnComparePciLocation(&a, &b), 1u);
    EXPECT_EQ(_DgnComparePciLocation(&b, &a), 2u);
}

// Lists of every length up to a few runs of the sort's widths, in reverse and scrambled orders
// with many equal locations: each ends in the order a stable sort of the locations gives.
TEST_F(Sort, LongListsEndAsAStableSortLeavesThem) {
    // 7, 8, 9 and 1025 lie around powers of two, where a merge of doubling runs ends with a short
    // or a lone last run.
    for (uint32_t count : {2u, 3u, 7u, 8u, 9u, 100u, 1025u}) {
        for (uint32_t pattern = 0; pattern < 2; ++pattern) {
            SCOPED_TRACE(std::to_string(count) + " records, pattern " + std::to_string(pattern));
            std::vector<std::pair<uint32_t, uint32_t>> records;  // bus, tag
            for (uint32_t i = 0; i < count; ++i) {
                // Pattern 0 counts down from count to 1. Pattern 1 yields 11, 9, 7 and so on and
                // repeats after 13 records, so longer lists hold many equal buses and stability is
                // put to the test.
                const uint32_t bus = pattern == 0 ? count - i : (i * 37 + 11) % 13;
                records.push_back({bus, i});
                Add(PaxMakeLocationWord(0, bus & 0xFF, 0, 0), i);
            }
            _DgnSortAdapterList(&head_, _DgnComparePciLocation);
            std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
                // Must mask as the Add call does, since the stored bus is unmasked. With 1025
                // records the first has bus 1025, which is placed on bus 1; sorted unmasked it
                // would be expected last.
                return (a.first & 0xFF) < (b.first & 0xFF);
            });
            std::vector<uint32_t> expected;
            for (const auto& r : records) expected.push_back(r.second);
            EXPECT_EQ(Tags(), expected);
            // Add appends to head_, so the next round would otherwise sort these records along
            // with its own.
            DgnFreeAdapterList(&head_);
        }
    }
}

// ---- Multi-adapter table ----------------------------------------------------------------------

TEST(MultiAdapter, HoldsSixteenEntries) {
    // The table is shared by the whole process, so entries left by earlier code would spoil the
    // count of sixteen.
    _DgnClearMultiAdapterList();
    // One node more than the table holds, for the refused seventeenth entry. The nodes are left
    // unfilled because the checks compare only their addresses.
    DGN_ADAPTER_NODE nodes[DGN_MULTI_ADAPTER_MAX + 1];
    const uint8_t mac[6] = {0x02, 0x7A, 0x5C, 0, 0, 0};
    EXPECT_EQ(_DgnAddMultiAdapterEntry(nullptr, mac, 1), PAX_INVALID_PARAMETER);
    EXPECT_EQ(_DgnAddMultiAdapterEntry(&nodes[0], nullptr, 1), PAX_INVALID_PARAMETER);
    for (uint32_t i = 0; i < DGN_MULTI_ADAPTER_MAX; ++i) {
        uint8_t own[6];
        std::memcpy(own, mac, sizeof own);
        own[5] = static_cast<uint8_t>(i);
        ASSERT_EQ(_DgnAddMultiAdapterEntry(&nodes[i], own, i % 4), PAX_SUCCESS);
    }
    EXPECT_EQ(_DgnAddMultiAdapterEntry(&nodes[16], mac, 1), 0xC86B600Du);
    EXPECT_STREQ(PaxGetStatusCodeText(0xC86B600Du), "Multi adapter tx/rx list is full");
    ASSERT_EQ(_DgnGetMultiAdapterCount(), 16u);
    // Points at the table itself, not at a snapshot: the same pointer is used below to see the
    // first slot emptied by the clear and then filled again.
    DGN_MULTI_ADAPTER_ENTRY* table = _DgnGetMultiAdapterList();
    for (uint32_t i = 0; i < DGN_MULTI_ADAPTER_MAX; ++i) {
        EXPECT_EQ(table[i].Node, &nodes[i]);
        EXPECT_EQ(table[i].MacAddress[5], i);
        EXPECT_EQ(table[i].Role, i % 4);
        EXPECT_EQ(table[i].NoLink, 0u);
    }
    EXPECT_EQ(_DgnClearMultiAdapterList(), PAX_SUCCESS);
    EXPECT_EQ(_DgnGetMultiAdapterCount(), 0u);
    EXPECT_EQ(table[0].Node, nullptr);
    EXPECT_EQ(_DgnAddMultiAdapterEntry(&nodes[16], mac, 2), PAX_SUCCESS);
    EXPECT_EQ(table[0].Node, &nodes[16]);
    // The entries point to nodes on this test's stack, so they have to be gone before it returns.
    _DgnClearMultiAdapterList();
}

}  // namespace
