// Opening and releasing diagnostics adapter records through the list on a machine of test-family
// adapters and unsupported functions: the open flags, reopening, failures, the test-slot set-up
// by the family selectors, the progress-callback registration, the statistics reset and the
// accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dgn/src/dgn.h"
#include "pax/src/pax.h"
#include "platform/win/debugout.h"
#include "tests/dgn/dgnmachine.h"

namespace {

// These flag words differ in what an open is expected to set up: this one and kRepairFlags get the
// MAC address read but no queue counters, while kPeerTestFlags gets both. Swapping one for another
// in a test changes which fields it can check.
constexpr uint32_t kUpdateLibraryFlags = 0x68000020;
constexpr uint32_t kRepairFlags = 0x60000000;
constexpr uint32_t kPeerTestFlags = 0xFF000000;

// The address expected for the function at 0000:03:00.0. Its last byte is 0x30, and function 1 of
// the same device is expected to end in 0x31.
const uint8_t kMac0300[6] = {0x02, 0x7A, 0x5C, 0x00, 0x00, 0x30};

// The numbers of the slots that hold a function.
std::vector<uint32_t> FilledSlots(const DGN_ADAPTER_NODE& node) {
    // Reads the structure as a plain array of pointers, so it depends on TestFunctions holding
    // DGN_TEST_SLOT_COUNT pointer-sized members in slot order with nothing before or between them.
    const auto* slots = reinterpret_cast<void* const*>(&node.TestFunctions);
    std::vector<uint32_t> filled;
    for (uint32_t i = 0; i < DGN_TEST_SLOT_COUNT; ++i)
        if (slots[i] != nullptr) filled.push_back(DGN_FIRST_TEST_SLOT + i);
    // The walk runs upwards, so the numbers come out ascending and the result can be compared
    // directly with a list from SlotsOfModule.
    return filled;
}

bool AllSlotsNull(const DGN_ADAPTER_NODE& node) {
    return FilledSlots(node).empty();
}

// The slots a family's initialiser fills on the test family's device: its two hooks, the
// framework's generic tests it takes (the 1 GbE FIFO test, the link test, the lock-step and
// streaming engines, the sender and responder, the 40 GbE family's time-sync tests, the
// throughput) and its own tests in the build. Families without an initialiser in the build fill
// none.
std::vector<uint32_t> SlotsOfModule(uint32_t module) {
    // Vector equality compares position by position, so the numbers in each list here must stay
    // ascending and appear once. A new slot has to be inserted at its sorted place, not appended.
    if (module == 0)
        return {3,  4,  5,  7,  8,  9,  10, 11, 13, 14, 15, 16, 18, 19, 20, 22, 24, 25, 26, 27,
                28, 29, 31, 32, 33, 34, 35, 36, 37, 40, 41, 46, 47, 48, 49, 50, 51, 52, 53, 56,
                58, 62, 63, 64, 66, 67, 69, 70, 71, 72, 73, 78, 79, 80, 81, 82, 87, 89, 99};
    if (module == 1)
        return {3,  4,  5,  8,  9,  10, 11, 14, 20, 22, 25, 26, 28, 29, 31, 32,
                33, 34, 35, 36, 37, 40, 41, 43, 44, 49, 50, 78, 79, 80, 81, 82};
    if (module == 2)
        return {3,  4,  5,  8,  9,  10, 11, 14, 22, 25, 26, 28,
                29, 31, 34, 35, 36, 37, 40, 41, 78, 79, 80, 81};
    // Slot 20 only for an open with transmit and receive, which this is not.
    if (module == 4)
        return {3,  4,  5,  8,  9,  14, 29, 30, 31, 32, 33, 34,
                35, 36, 37, 40, 41, 49, 78, 79, 80, 81, 82};
    if (module == 6)
        return {3,  4,  5,  6,  8,  9,  10, 13, 14, 19, 23, 25, 28, 29, 30, 31, 32,  33,
                34, 35, 36, 40, 41, 49, 52, 53, 58, 73, 78, 79, 80, 81, 87, 89, 105, 106};
    if (module == 3)
        return {3,  4,  5,  6,  8,  9,  10, 11, 13, 14, 15, 16, 18, 19,  22,  24, 25, 26,
                27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 40, 41, 49,  50,  52, 53, 55,
                56, 57, 58, 62, 63, 64, 66, 68, 69, 70, 71, 72, 73, 74,  75,  78, 79, 80,
                81, 82, 85, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 102, 103, 107};
    if (module == 5)
        return {3,  4,  5,  6,  8,  9,  10, 13, 14, 16,  18,  19,  20,  21, 22, 23, 24,
                25, 26, 28, 29, 30, 31, 32, 33, 34, 35,  36,  37,  38,  39, 40, 41, 49,
                50, 52, 53, 54, 55, 56, 57, 58, 68, 70,  71,  72,  73,  76, 78, 79, 80,
                81, 82, 87, 88, 89, 91, 92, 93, 94, 100, 101, 102, 107, 108};
    // Reached for module numbers without a list above, such as 7 and 8 in the slot test, where an
    // empty result means that opening must leave no slot filled.
    return {};
}

// Gives each test a fresh machine and the unfiltered adapter list generated on it. Records found
// in the list are borrowed: they live inside its elements and become invalid once TearDown frees
// it.
class Node : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(machine_->ok());
        ASSERT_EQ(DgnGenerateAdapterList(DGN_FILTER_ALL, 0, &head_), PAX_SUCCESS);
        adapter_ = Find("0000:03:00.0");
        unsupported_ = Find("0000:03:00.3");
        ASSERT_NE(adapter_, nullptr);
        ASSERT_NE(unsupported_, nullptr);
    }
    void TearDown() override {
        // The list goes first and the counts are read afterwards, so an adapter still open or a
        // family block still allocated at that point fails the test that left it behind.
        DgnFreeAdapterList(&head_);
        EXPECT_EQ(_PaxCountOpenAdapters(), 0u);
        EXPECT_EQ(paxtest::TestFamily::LivePrivateBlocks(), 0u);
    }
    // Compares locations as text and returns a pointer into the list element itself, not a copy,
    // so changes made through it are changes to the list. Gives null when no element matches.
    DGN_ADAPTER_NODE* Find(const std::string& location) {
        for (DGN_ADAPTER_LIST_ELEMENT* e = head_; e != nullptr; e = e->Next)
            if (dgntest::LocationText(e->Node.Location.LocationWord) == location) return &e->Node;
        return nullptr;
    }

    // Made while the fixture is constructed, so it exists before SetUp generates the list, and
    // destroyed only after TearDown has freed that list.
    std::unique_ptr<dgntest::Machine> machine_ = std::make_unique<dgntest::Machine>();
    DGN_ADAPTER_LIST_ELEMENT* head_ = nullptr;
    DGN_ADAPTER_NODE* adapter_ = nullptr;
    DGN_ADAPTER_NODE* unsupported_ = nullptr;
};

// One flag word with the effects expected of it: whether opening reads the MAC address into the
// record and whether it allocates queue counters.
struct FlagCase {
    uint32_t flags;
    bool readsMac;
    bool makesCounters;
};

TEST_F(Node, OpenFlagsDecideWhatOpeningSetsUp) {
    // The rows go from setting up nothing, through the address alone, to the address and the
    // counters. No row expects counters without the address.
    const FlagCase cases[] = {
        {0, false, false},
        {kUpdateLibraryFlags, true, false},
        {kRepairFlags, true, false},
        {PAX_INIT_TRANSMIT_RECEIVE, true, true},
        {kPeerTestFlags, true, true},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.flags);
        // The marker is written anew in each round because an earlier round may have stored the
        // real address. The real first byte is 0x02, so a first byte still at 0xEE shows that
        // opening did not write the address.
        std::memset(adapter_->MacAddress, 0xEE, sizeof adapter_->MacAddress);
        ASSERT_EQ(DgnInitializeAdapter(c.flags, adapter_), PAX_SUCCESS);
        ASSERT_TRUE(PAX_VALID_HANDLE(adapter_->AdapterHandle));
        EXPECT_EQ(_DgnGetAdapterHandle(adapter_), adapter_->AdapterHandle);
        // The core hands back the record's own address as its context, so the link runs both ways:
        // record to handle and handle to record. A record must therefore not be moved while it is
        // open.
        EXPECT_EQ(PaxGetAdapterDiagnosticsContext(adapter_->AdapterHandle), adapter_);
        EXPECT_EQ(_DgnGetAdapterInitFlags(adapter_), c.flags);
        uint32_t coreFlags = 0;
        ASSERT_EQ(PaxGetInitFlags(adapter_->AdapterHandle, &coreFlags), PAX_SUCCESS);
        // The flags are checked in two places, the record and the core, since each reports them on
        // its own.
        EXPECT_EQ(coreFlags, c.flags);
        if (c.readsMac) {
            EXPECT_EQ(std::memcmp(adapter_->MacAddress, kMac0300, 6), 0);
        } else {
            EXPECT_EQ(adapter_->MacAddress[0], 0xEE);
        }
        EXPECT_EQ(adapter_->QueueCounters != nullptr, c.makesCounters);
        // The test family's diagnostics fill no slot.
        EXPECT_TRUE(AllSlotsNull(*adapter_));
        EXPECT_EQ(DgnReleaseAdapter(adapter_), PAX_SUCCESS);
        EXPECT_EQ(adapter_->AdapterHandle, nullptr);
        // Release clears both pointers, not only the handle, so the next round starts from a
        // closed record and its counter check is not met by a leftover pointer.
        EXPECT_EQ(adapter_->QueueCounters, nullptr);
        EXPECT_EQ(_PaxCountOpenAdapters(), 0u);
    }
}

TEST_F(Node, EveryTestAdapterOfTheListOpensAndReleases) {
    uint32_t opened = 0;
    for (DGN_ADAPTER_LIST_ELEMENT* e = head_; e != nullptr; e = e->Next) {
        DGN_ADAPTER_NODE* node = &e->Node;
        SCOPED_TRACE(dgntest::LocationText(node->Location.LocationWord));
        PaxStatus status = DgnInitializeAdapter(kRepairFlags, node);
        // The device ID separates the test family's functions from the others in the list. A
        // refused record is skipped, and the release loop below passes over it because its handle
        // is still null.
        if (node->PciConfigImage.DeviceId != 0x7E57) {
            // No family module claims it: the core's answer, and the record stays closed.
            EXPECT_EQ(status, PAX_WRONG_MODULE_FOR_DEVICE);
            EXPECT_EQ(node->AdapterHandle, nullptr);
            continue;
        }
        ASSERT_EQ(status, PAX_SUCCESS);
        ++opened;
        PaxDeviceLocation location;
        ASSERT_EQ(PaxGetAdapterLocation(node->AdapterHandle, &location), PAX_SUCCESS);
        EXPECT_EQ(location.LocationWord, node->Location.LocationWord);
    }
    // Without this count the loop would also pass on a list holding no test adapter. The next
    // check shows that all four are open at the same time, not one after another.
    EXPECT_EQ(opened, 4u);
    EXPECT_EQ(_PaxCountOpenAdapters(), 4u);
    // The release counter is a running total, so it is read before the loop and the check is on
    // the difference of four.
    uint32_t releases = paxtest::TestFamily::Releases();
    for (DGN_ADAPTER_LIST_ELEMENT* e = head_; e != nullptr; e = e->Next)
        if (e->Node.AdapterHandle != nullptr) {
            EXPECT_EQ(DgnReleaseAdapter(&e->Node), PAX_SUCCESS);
        }
    EXPECT_EQ(paxtest::TestFamily::Releases(), releases + 4);
}

TEST_F(Node, OpeningAnOpenRecordReleasesItFirst) {
    ASSERT_EQ(DgnInitializeAdapter(kPeerTestFlags, adapter_), PAX_SUCCESS);
    // Kept because the record's handle field is overwritten by the second open, and the old value
    // is needed to check what became of it.
    PaxAdapterHandle first = adapter_->AdapterHandle;
    uint32_t releases = paxtest::TestFamily::Releases();
    PaxSetDebugMask(PAX_DEBUG_INITIALIZATION);
    win::DebugOutputCapture debug;
    // Opened again with the same flags: the old handle, counters and blocks are not left behind.
    ASSERT_EQ(DgnInitializeAdapter(kPeerTestFlags, adapter_), PAX_SUCCESS);
    EXPECT_NE(debug.Text().find("Adapter needs to be released first\n"), std::string::npos);
    EXPECT_NE(debug.Text().find("DGN Initializing adapter\n"), std::string::npos);
    // Exactly one more release and still one open adapter: the second open closed the first
    // instead of adding to it. A leaked first open would leave the count at 2.
    EXPECT_EQ(paxtest::TestFamily::Releases(), releases + 1);
    EXPECT_EQ(_PaxCountOpenAdapters(), 1u);
    // The new open may be given the same handle value as the old one, and then a valid old handle
    // is no fault. The check fails only if the old value is still valid and differs from the new
    // one, which would mean that two opens are alive.
    EXPECT_FALSE(PAX_VALID_HANDLE(first) && first != adapter_->AdapterHandle);
    EXPECT_NE(adapter_->QueueCounters, nullptr);
    EXPECT_EQ(DgnReleaseAdapter(adapter_), PAX_SUCCESS);
}

TEST_F(Node, ReleaseOfARecordThatIsNotOpen) {
    EXPECT_EQ(DgnReleaseAdapter(nullptr), PAX_INVALID_PARAMETER);
    // The core refuses the null handle.
    EXPECT_EQ(DgnReleaseAdapter(adapter_), PAX_INVALID_PARAMETER);
    ASSERT_EQ(DgnInitializeAdapter(kUpdateLibraryFlags, adapter_), PAX_SUCCESS);
    EXPECT_EQ(DgnReleaseAdapter(adapter_), PAX_SUCCESS);
    // The first release set the handle back to null, so a second one gets the same answer as a
    // record that was never opened.
    EXPECT_EQ(DgnReleaseAdapter(adapter_), PAX_INVALID_PARAMETER);
    // The record keeps what it knows and opens again.
    EXPECT_EQ(std::memcmp(adapter_->MacAddress, kMac0300, 6), 0);
    EXPECT_EQ(adapter_->PciConfigImage.DeviceId, 0x7E57);
    ASSERT_EQ(DgnInitializeAdapter(kUpdateLibraryFlags, adapter_), PAX_SUCCESS);
    EXPECT_EQ(DgnReleaseAdapter(adapter_), PAX_SUCCESS);
    EXPECT_EQ(DgnInitializeAdapter(kRepairFlags, nullptr), PAX_INVALID_PARAMETER);
}

TEST_F(Node, AFailedOpenLeavesTheRecordClosed) {
    // Makes the family's initialisation return this status, which must reach the caller unchanged.
    // The setting stays until it is set to 0 below, so the later open of the same record would
    // fail without that reset.
    paxtest::TestFamily::FailInitialization(PAX_HARDWARE_FAILURE);
    EXPECT_EQ(DgnInitializeAdapter(kPeerTestFlags, adapter_), PAX_HARDWARE_FAILURE);
    EXPECT_EQ(adapter_->AdapterHandle, nullptr);
    // These flags do produce counters on a successful open, so null here shows that the failed one
    // left none in the record.
    EXPECT_EQ(adapter_->QueueCounters, nullptr);
    EXPECT_EQ(_PaxCountOpenAdapters(), 0u);
    paxtest::TestFamily::FailInitialization(0);
    EXPECT_EQ(DgnInitializeAdapter(kPeerTestFlags, adapter_), PAX_SUCCESS);
    EXPECT_EQ(DgnReleaseAdapter(adapter_), PAX_SUCCESS);
}

TEST_F(Node, ARecordFilledFromALocationOpens) {
    // Both cases name function 1 at 03:00, once as enumerated and once from its bare numbers. Only
    // the enumerated one is expected to bring an operating system device record, yet both must
    // open.
    struct Case {
        const char* name;
        PaxDeviceLocation location;
        bool osRecord;
    };
    const Case cases[] = {
        {"enumerated", paxtest::EnumeratedLocation("0000:03:00.1"), true},
        {"bare", paxtest::BareLocation(0, 3, 0, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This record belongs to the test and is in no list, so it has to be released before the
        // pointer goes out of scope at the end of the round: the core refers to it while it is
        // open.
        auto node = std::make_unique<DGN_ADAPTER_NODE>();
        std::memset(node.get(), 0xA5, sizeof *node);  // the fill zeroes the record first
        ASSERT_EQ(_DgnInitializeAdapterNodeFromLocation(&c.location, node.get()), PAX_SUCCESS);
        EXPECT_EQ(node->AdapterHandle, nullptr);
        EXPECT_EQ(node->PciConfigImage.VendorId, 0x7A5C);
        EXPECT_EQ(node->PciConfigImage.SubsystemId, 0x0002);
        EXPECT_EQ(node->OsDeviceRecord.Marker == PAX_DEVICE_RECORD_MARKER, c.osRecord);
        ASSERT_EQ(DgnInitializeAdapter(kRepairFlags, node.get()), PAX_SUCCESS);
        // Function 1's address ends one above the 0x30 of function 0, so this also shows that the
        // right function was opened.
        EXPECT_EQ(node->MacAddress[5], 0x31);
        EXPECT_EQ(DgnReleaseAdapter(node.get()), PAX_SUCCESS);
    }
    PaxDeviceLocation bare = paxtest::BareLocation(0, 3, 0, 1);
    EXPECT_EQ(_DgnInitializeAdapterNodeFromLocation(nullptr, adapter_), PAX_INVALID_PARAMETER);
    EXPECT_EQ(_DgnInitializeAdapterNodeFromLocation(&bare, nullptr), PAX_INVALID_PARAMETER);
}

TEST_F(Node, FillingWithoutOpeningKeepsTheStoredLocationForAZeroOne) {
    PaxDeviceLocation zero;
    std::memset(&zero, 0, sizeof zero);
    uint32_t word = adapter_->Location.LocationWord;
    // An all-zero location means keep the stored one. The flags are still recorded, here 0x1234,
    // although nothing is opened and the handle stays null.
    EXPECT_EQ(_DgnInitializeAdapterNode(zero, nullptr, 0, 0x1234, adapter_), PAX_SUCCESS);
    EXPECT_EQ(adapter_->Location.LocationWord, word);
    EXPECT_EQ(adapter_->InitFlags, 0x1234u);
    EXPECT_EQ(adapter_->AdapterHandle, nullptr);
    EXPECT_EQ(_DgnInitializeAdapterNode(zero, nullptr, 0, 0, nullptr), PAX_INVALID_PARAMETER);
}

// ---- Test slots -------------------------------------------------------------------------------

TEST(Slots, TheSevenSelectorsAskModulesZeroToSix) {
    for (uint32_t i = 0; i < DGN_FAMILY_SELECTOR_COUNT; ++i) {
        // Position in the table equals module index. The next test relies on this when it takes
        // selector s to be the one for module s.
        EXPECT_EQ(DgnFamilySelectors[i].ModuleIndex, i);
        EXPECT_NE(DgnFamilySelectors[i].Selector, nullptr);
    }
    EXPECT_EQ(_DgnInitFunctionTable(nullptr, nullptr), PAX_INVALID_PARAMETER);
}

TEST(Slots, ASelectorFillsTheSlotsOnlyForItsModulesDevices) {
    // The test family put in at each module index: modules 0 to 6 have a selector, 7 (100 GbE)
    // and the placeholders do not.
    for (uint32_t index : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(index);
        // Each round builds its own machine with the test family at another index, and it is torn
        // down at the end of the round, after the list made on it has been freed.
        dgntest::Machine machine(index);
        ASSERT_TRUE(machine.ok());
        DGN_ADAPTER_LIST_ELEMENT* head = nullptr;
        ASSERT_EQ(DgnGenerateAdapterList(DGN_FILTER_SUPPORTED, 0, &head), PAX_SUCCESS);
        DGN_ADAPTER_NODE* node = DgnGetNthAdapter(head, 0);
        // Stale slots are cleared whatever the outcome.
        std::memset(&node->TestFunctions, 0x5A, sizeof node->TestFunctions);
        // Opening succeeds whether or not a family's diagnostics claim the device.
        ASSERT_EQ(DgnInitializeAdapter(kRepairFlags, node), PAX_SUCCESS);
        // The record was filled with 0x5A bytes, so every slot held a non-null value before the
        // open. One that was not cleared would appear here as an extra number, and for indexes 7
        // and 8 the list must be empty.
        EXPECT_EQ(FilledSlots(*node), SlotsOfModule(index));
        // For 7 and 8 no selector claims the device, and a direct call reports that as this
        // status. The open above succeeded all the same, so it does not pass this failure on.
        PaxStatus expected = index <= 6 ? PAX_SUCCESS : 0xC86B6006u;
        EXPECT_EQ(_DgnInitFunctionTable(&node->Location, node), expected);
        // Each selector is asked directly. For indexes 0 to 6 exactly one accepts, the one at the
        // same position; for 7 and 8 all seven refuse.
        for (uint32_t s = 0; s < DGN_FAMILY_SELECTOR_COUNT; ++s)
            EXPECT_EQ(DgnFamilySelectors[s].Selector(&node->Location, node),
                      s == index ? PAX_SUCCESS : PAX_WRONG_MODULE_FOR_DEVICE);
        // The adapter is still open here, as this test never releases it itself, and freeing the
        // list must succeed even so.
        EXPECT_EQ(DgnFreeAdapterList(&head), PAX_SUCCESS);
    }
    EXPECT_STREQ(PaxGetStatusCodeText(0xC86B6006u), "Function table init failure");
}

// ---- Callbacks, statistics and accessors ------------------------------------------------------

void CountCall(void* data) {
    // The user data must point to an int, as the tests that register this function pass the
    // address of their own call counter.
    ++*static_cast<int*>(data);
}
// Does nothing; it is only a second address, so that a replaced registration can be told from a
// kept one.
void OtherCall(void*) {}

TEST(Callback, OneRegistrationAtATime) {
    // make_unique value-initialises the record, so it starts with no callback registered. No
    // adapter is needed, since registration works on the record alone.
    auto node = std::make_unique<DGN_ADAPTER_NODE>();
    int calls = 0;
    EXPECT_EQ(DgnRegisterTxRxCallback(nullptr, CountCall, 10, &calls), PAX_INVALID_PARAMETER);
    EXPECT_EQ(DgnRegisterTxRxCallback(node.get(), nullptr, 10, &calls), PAX_INVALID_PARAMETER);
    EXPECT_EQ(DgnRegisterTxRxCallback(node.get(), CountCall, 0, &calls), PAX_INVALID_PARAMETER);
    // Removing a callback when there is none gives the same status as registering a second one
    // further down, so the code alone does not tell the two apart.
    EXPECT_EQ(DgnUnregisterTxRxCallback(node.get()), 0xC86B600Bu);
    EXPECT_STREQ(PaxGetStatusCodeText(0xC86B600Bu), "Callback could not be registered");

    // A leftover time from an earlier use. Registering must reset it to 0, so that the new
    // callback does not inherit it.
    node->TxRxCallback.CallbackLastTime = 77;
    ASSERT_EQ(DgnRegisterTxRxCallback(node.get(), CountCall, 10, &calls), PAX_SUCCESS);
    EXPECT_EQ(node->TxRxCallback.CallbackLastTime, 0u);
    EXPECT_EQ(DgnRegisterTxRxCallback(node.get(), OtherCall, 20, nullptr), 0xC86B600Bu);
    // The refused registration must leave the first one whole: the function is still CountCall and
    // the interval still 10, not 20.
    EXPECT_EQ(node->TxRxCallback.CallbackFunction, &CountCall);
    EXPECT_EQ(node->TxRxCallback.CallbackInterval, 10u);
    node->TxRxCallback.CallbackFunction(node->TxRxCallback.CallbackUserData);
    EXPECT_EQ(calls, 1);

    EXPECT_EQ(DgnUnregisterTxRxCallback(node.get()), PAX_SUCCESS);
    EXPECT_EQ(node->TxRxCallback.CallbackFunction, nullptr);
    // Once the first callback is removed the place is free again, and null user data is accepted.
    EXPECT_EQ(DgnRegisterTxRxCallback(node.get(), OtherCall, 20, nullptr), PAX_SUCCESS);
    EXPECT_EQ(DgnUnregisterTxRxCallback(nullptr), PAX_INVALID_PARAMETER);
}

TEST_F(Node, OpeningClearsTheCallbackAndTheCompareRecord) {
    int calls = 0;
    // Registered while the record is closed, and the open below wipes it. A caller that wants the
    // callback during a test has to register it after opening the adapter.
    ASSERT_EQ(DgnRegisterTxRxCallback(adapter_, CountCall, 10, &calls), PAX_SUCCESS);
    // This field decides what DgnGetMiscompareRecord returns: the record's address while it is
    // set, and null once opening has cleared it.
    adapter_->Miscompare.LastCompareFailed = 1;
    adapter_->Miscompare.BadOffset = 40;
    adapter_->LinkState.LinkEstablished = 1;
    EXPECT_EQ(DgnGetMiscompareRecord(adapter_), &adapter_->Miscompare);
    ASSERT_EQ(DgnInitializeAdapter(kRepairFlags, adapter_), PAX_SUCCESS);
    EXPECT_EQ(adapter_->TxRxCallback.CallbackInterval, 0u);
    EXPECT_EQ(DgnGetMiscompareRecord(adapter_), nullptr);
    EXPECT_EQ(adapter_->Miscompare.BadOffset, 0u);
    EXPECT_EQ(_DgnGetLinkStateRecord(adapter_)->LinkEstablished, 0u);
    EXPECT_EQ(DgnReleaseAdapter(adapter_), PAX_SUCCESS);
}

TEST_F(Node, ClearingStatisticsKeepsTheQueueSelection) {
    ASSERT_EQ(DgnInitializeAdapter(kPeerTestFlags, adapter_), PAX_SUCCESS);
    ASSERT_NE(adapter_->QueueCounters, nullptr);
    adapter_->Statistics.PacketsSent = 9;
    adapter_->Statistics.DataCrcMatches = 3;
    adapter_->QueueCounters[0].QueueReceivedPackets = 12;
    // Set next to a packet count in the same entry, so that one clear shows both rules: the count
    // of 12 goes to 0 while the enabled mark stays 1.
    adapter_->QueueCounters[0].QueueEnabled = 1;
    EXPECT_EQ(DgnClearStatistics(adapter_), PAX_SUCCESS);
    DGN_ADAPTER_STATISTICS zero;
    // Filled with memset rather than an initialiser so that any padding is zero too, because the
    // comparison covers every byte of the structure and not only the two fields set above.
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(DgnGetAdapterStatistics(adapter_), &zero, sizeof zero), 0);
    EXPECT_EQ(adapter_->QueueCounters[0].QueueReceivedPackets, 0u);
    EXPECT_EQ(adapter_->QueueCounters[0].QueueEnabled, 1);
    EXPECT_EQ(DgnClearStatistics(nullptr), PAX_INVALID_PARAMETER);
    EXPECT_EQ(DgnReleaseAdapter(adapter_), PAX_SUCCESS);
}

TEST(Accessors, NullRecordGivesNeutralAnswers) {
    EXPECT_EQ(_DgnGetAdapterHandle(nullptr), nullptr);
    EXPECT_EQ(_DgnGetMacAddressPointer(nullptr), nullptr);
    EXPECT_EQ(DgnGetAdapterStatistics(nullptr), nullptr);
    EXPECT_EQ(_DgnGetFamilyScratch(nullptr), nullptr);
    EXPECT_EQ(DgnGetAdapterPciLocation(nullptr), nullptr);
    EXPECT_EQ(DgnGetAdapterDeviceInfo(nullptr), nullptr);
    EXPECT_EQ(_DgnGetAdapterInitFlags(nullptr), 0u);
    EXPECT_EQ(_DgnGetTestState(nullptr), 0);
    EXPECT_EQ(DgnGetMiscompareRecord(nullptr), nullptr);
    auto node = std::make_unique<DGN_ADAPTER_NODE>();
    // The state set by name must come back as the number 6, which pins the constant's value as
    // well as the accessor.
    node->TestState = DGN_TEST_STATE_RECEIVING;
    EXPECT_EQ(_DgnGetTestState(node.get()), 6);
    EXPECT_EQ(_DgnGetMacAddressPointer(node.get()), node->MacAddress);
    // The record exists here but no compare has failed on it, so the answer is null just as for a
    // null record. Callers cannot take null to mean a bad argument.
    EXPECT_EQ(DgnGetMiscompareRecord(node.get()), nullptr);
}

}  // namespace
