// Opening and releasing the test adapter end to end through the test family: the open flags,
// the table limit, the in-use marks between processes, the network driver stopped and started
// around an exclusive open, and that every failed open leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxinit.h"
#include "pax/src/winnt_wdm/library/paxadapteros.h"
#include "pax/src/winnt_wdm/library/paxdriver.h"
#include "platform/sim/description.h"
#include "platform/win/debugout.h"
#include "platform/win/netdriver.h"
#include "platform/win/pnpdevices.h"
#include "platform/win/process.h"
#include "platform/win/wmi.h"
#include "tests/pax/paxtestfamily.h"
#include "tests/pax/paxtestroot.h"
#include "tests/support/temp_root.h"

namespace {

using paxtest::TestFamily;

constexpr uint32_t kExclusive = PAX_INIT_STOP_OS_DRIVER;
constexpr uint32_t kUpdateFlags = 0x68000020;

// Each test gets its own root, a started library and one registered family. Handles opened through
// OpenAdapter are remembered in open_, so a test may end, or fail an ASSERT, with adapters still
// open and TearDown releases them.
class Open : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root_.ok()) << root_.error();
        ASSERT_EQ(PaxInitializeOs(), PAX_SUCCESS);
        family_ = std::make_unique<TestFamily>();
        // Only the word is filled and the rest stays zero, which is the bare form of a location.
        // Tests that need the full form pass this one to PaxResolveDeviceLocation.
        location_.LocationWord = root_.adapterWord();
        // Matches the enumerated devices against the adapter's word to find the instance id under
        // which the simulated network driver's state and faults are kept. With no match the id
        // stays empty, and the assertion below stops the test before it could ask for the state of
        // no driver.
        for (const win::PnpDevice& d : win::PnpDevices())
            if (sim::LocationWord(d.address) == root_.adapterWord()) netCfgId_ = d.netCfgInstanceId;
        ASSERT_FALSE(netCfgId_.empty());
    }
    void TearDown() override {
        // The order matters: the adapters go while their family and the library still exist, then
        // the family, then the library. The count of private blocks is read last, so a block that
        // any of these steps failed to free shows up here.
        for (PaxAdapterHandle h : open_) PaxReleaseAdapter(h);
        open_.clear();
        family_.reset();
        PaxShutdownOs();
        PaxSetDebugMask(0);
        EXPECT_EQ(TestFamily::LivePrivateBlocks(), 0u);
    }

    // Records the handle only on success, so that TearDown does not release one that was never
    // given out. The caller's handle is written on failure too, with null unless
    // PaxInitializeAdapter stored something else.
    PaxStatus OpenAdapter(uint32_t flags, PaxAdapterHandle* handle = nullptr,
                          const void* device = nullptr) {
        PaxAdapterHandle h = nullptr;
        PaxStatus status = PaxInitializeAdapter(location_, device, &h, flags);
        if (status == PAX_SUCCESS) open_.push_back(h);
        if (handle != nullptr) *handle = h;
        return status;
    }
    // Takes the handle off open_ before releasing it, otherwise TearDown would release it a second
    // time. The loop must stop after the erase, which invalidates its iterator.
    void Release(PaxAdapterHandle h) {
        for (auto it = open_.begin(); it != open_.end(); ++it)
            if (*it == h) {
                open_.erase(it);
                break;
            }
        EXPECT_EQ(PaxReleaseAdapter(h), PAX_SUCCESS);
    }
    win::NetDriverState DriverState() {
        win::NetDriverState state;
        EXPECT_TRUE(win::GetNetDriverState(netCfgId_, &state));
        return state;
    }
    // The device context the next open takes (the driver numbers them on).
    uint32_t NextContext() {
        uint32_t context = _PaxDriverNewDeviceContext();
        _PaxDriverFreeDeviceContext(context);
        // The trial context is freed at once, yet its number is not handed out again: if it was 7,
        // the next open takes 8. The answer holds only while nobody else takes a context in
        // between.
        return context + 1;
    }
    // An open binds its context to the location: a kept context still names the device.
    bool ContextFreed(uint32_t context) {
        // Cleared first, so an empty string afterwards means the driver gave no name, and the
        // context is bound to no location.
        char name[PAX_DRIVER_DEVICE_NAME_SIZE] = {};
        _PaxDriverGetDeviceName(context, name, sizeof name);
        return name[0] == '\0';
    }
    // Runs the second process with the open flags given; its "open <flags>=<status>" lines.
    std::string SecondProcess(const std::vector<std::string>& flags) {
        plat::ProcessSpec spec;
        spec.program = PAX_OPEN_PROCESS;
        char word[16];
        std::snprintf(word, sizeof word, "%x", root_.adapterWord());
        // The program's own name comes first as argv[0], so the location word arrives as argv[1]
        // and the flag words from argv[2] on.
        spec.args = {spec.program, word};
        for (const std::string& f : flags) spec.args.push_back(f);
        spec.stdio = plat::ChildStdio::kCapture;
        plat::Process child;
        uint32_t error = 0;
        EXPECT_TRUE(child.Start(spec, &error)) << error;
        EXPECT_TRUE(child.Wait(plat::kInfinite));
        // The child ends with 0 even when its opens are refused, so a refusal has to be read from
        // the output and a non-zero code means it never got as far as opening.
        EXPECT_EQ(child.ExitCode(), 0u) << child.ErrorOutput();
        return child.Output();
    }
    // Replaces the "windows" object of the test adapter in the root's machine file and leaves the
    // other functions as they are. It has to run before the open that should see the change.
    void SetMachineWindows(const nlohmann::json& windows) {
        std::string path = root_.path() + "/machine.json";
        std::ifstream in(path);
        nlohmann::json machine = nlohmann::json::parse(in);
        for (auto& f : machine["functions"])
            if (f.value("model", "") == "test-adapter") f["windows"] = windows;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the library or a second process can read it.
        std::ofstream(path) << machine.dump(2);
    }

    paxtest::Root root_;
    std::unique_ptr<TestFamily> family_;
    PaxDeviceLocation location_{};
    std::string netCfgId_;
    // The handles still owed a release.
    std::vector<PaxAdapterHandle> open_;
};

// The first open uses the bare word and the second the resolved record; both handles stay open
// while the loop puts the same questions to each.
TEST_F(Open, BareAndFullLocationsOpenTheSameAdapter) {
    PaxDeviceLocation full{};
    ASSERT_EQ(PaxResolveDeviceLocation(&location_, &full), PAX_SUCCESS);
    PaxAdapterHandle a = nullptr, b = nullptr;
    ASSERT_EQ(OpenAdapter(0, &a), PAX_SUCCESS);
    location_ = full;
    ASSERT_EQ(OpenAdapter(0, &b), PAX_SUCCESS);
    for (PaxAdapterHandle h : {a, b}) {
        EXPECT_EQ(PaxGetAdapterMacType(h), paxtest::kTestFamilyMacType);
        PaxDeviceLocation location{};
        ASSERT_EQ(PaxGetAdapterLocation(h, &location), PAX_SUCCESS);
        EXPECT_EQ(std::memcmp(&location, &full, sizeof full), 0);
        PaxPciIdRecord ids{};
        ASSERT_EQ(PaxGetVendorInformation(h, &ids), PAX_SUCCESS);
        EXPECT_EQ(ids.VendorId, 0x7A5C);
        EXPECT_EQ(ids.DeviceId, 0x7E57);
        // Starts as 1 so that the 0 expected below can only have been stored by the call.
        uint32_t flags = 1;
        EXPECT_EQ(PaxGetInitFlags(h, &flags), PAX_SUCCESS);
        EXPECT_EQ(flags, 0u);
        // The defaults the open sets and the family's slots.
        const PaxLinkSettings& link = PaxGetAdapterStructure(h)->LinkSettings;
        EXPECT_EQ(link.Size, 32u);
        EXPECT_EQ(link.AutoNegAdvertisedSpeedDuplex, 0xFFFFu);
        EXPECT_EQ(link.LoopbackMode, 0xFFFFu);
        EXPECT_EQ(PaxGetAdapterStructure(h)->OsValue, -1);
        uint8_t mac[6] = {};
        EXPECT_EQ(PaxReadAdapterMacAddress(h, mac), PAX_SUCCESS);
        const uint8_t expected[6] = {0x02, 0x7a, 0x5c, 0x00, 0x00, 0x01};
        EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
        uint32_t value = 0;
        EXPECT_EQ(PaxWriteMacRegister32(h, 0x4, 0x600DF00D), PAX_SUCCESS);
        EXPECT_EQ(PaxReadMacRegister32(h, 0x4, &value), PAX_SUCCESS);
        EXPECT_EQ(value, 0x600DF00Du);
        uint32_t family = 0;
        EXPECT_EQ(PaxPrivGetFamilyValue(h, &family), PAX_SUCCESS);
        EXPECT_EQ(family, paxtest::kTestFamilyValue);
    }
    // Without the exclusive flag the same device can be open twice in one process, each time under
    // a handle and a table slot of its own.
    EXPECT_NE(a, b);
    EXPECT_EQ(_PaxCountOpenAdapters(), 2u);
}

// The device argument is an untyped pointer that may be null, a PAX_DEVICE or a PCI_DEVICE. The
// open has to tell which it was given, and the debug lines searched for below are the evidence
// that it recognised each one.
TEST_F(Open, DeviceInformationOfEveryForm) {
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_INITIALIZATION);
    PAX_DEVICE device{};
    PaxDeviceLocation full{};
    ASSERT_EQ(PaxResolveDeviceLocation(&location_, &full), PAX_SUCCESS);
    ASSERT_EQ(PaxGetDeviceInformation(full, &device), PAX_SUCCESS);
    PCI_DEVICE header{};
    ASSERT_EQ(PaxOsDeviceInfoToPciConfigHeader(&device, &header), PAX_SUCCESS);
    header.DeviceId = 0x1111;  // an image is not used beyond telling what it is
    EXPECT_EQ(OpenAdapter(0, nullptr, nullptr), PAX_SUCCESS);
    EXPECT_EQ(OpenAdapter(0, nullptr, &device), PAX_SUCCESS);
    EXPECT_EQ(OpenAdapter(0, nullptr, &header), PAX_SUCCESS);
    std::string text = capture.Text();
    for (const char* line :
         {"DeviceInfo was NULL - read device from location.\n", "PAX_DEVICE detected\n",
          "PCI_DEVICE detected\n", "InitFlags: 0x00000000\n", "PaxInitializeAdapter returning 0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The last handle is the one opened with the altered header, so an id of 0x7E57 here, not
    // 0x1111, shows that the open read the device itself.
    EXPECT_EQ(PaxGetAdapterStructure(open_.back())->DeviceId, 0x7E57);
}

// Each row makes the open fail at a different point, then checks the same leftovers: table slot,
// private block, device context, in-use mark and the state of the network driver.
TEST_F(Open, RefusedOpensLeaveNothingBehind) {
    PaxAdapterHandle handle = nullptr;
    EXPECT_EQ(PaxInitializeAdapter(location_, nullptr, nullptr, 0), 1u);

    // A familyFailure of 0 lets the family initialise normally; the first row is refused for its
    // flags alone.
    struct Case {
        const char* what;
        uint32_t flags;
        PaxStatus familyFailure;
        bool wrongKey;
        PaxStatus expected;
    } cases[] = {
        {"register access by both windows", 0x6, 0, false, 1},
        {"family initialisation fails", 0, PAX_RESOURCE_ALLOCATION_FAILED, false,
         PAX_RESOURCE_ALLOCATION_FAILED},
        {"family fails on an exclusive open", kExclusive, PAX_HARDWARE_FAILURE, false,
         PAX_HARDWARE_FAILURE},
        {"module key does not match", 0, 0, true, PAX_MODULE_NO_VALIDITY_SIGNATURE},
    };
    for (const Case& c : cases) {
        // Both switches are set in every round, so a row never inherits the failure of the row
        // before it.
        TestFamily::FailInitialization(c.familyFailure);
        TestFamily::UseWrongKey(c.wrongKey);
        // Has to be asked right before the open, since it predicts the number that open will be
        // given.
        uint32_t context = NextContext();
        EXPECT_EQ(OpenAdapter(c.flags, &handle), c.expected) << c.what;
        EXPECT_EQ(_PaxCountOpenAdapters(), 0u) << c.what;
        EXPECT_EQ(TestFamily::LivePrivateBlocks(), 0u) << c.what;
        EXPECT_TRUE(ContextFreed(context)) << c.what << ": the device context was kept";
        // The location is free again, and the network driver runs.
        EXPECT_TRUE(DriverState().running) << c.what;
        // An exclusive open from another process succeeds only if the failed one left no mark on
        // the location. The failures set above belong to this process and do not reach the child's
        // own family.
        std::string child = SecondProcess({"10000000"});
        EXPECT_EQ(child, "open 10000000=0\n") << c.what;
    }
    // These switches are static and outlive the family object, so they are put back for the tests
    // that follow in the same process.
    TestFamily::FailInitialization(0);
    TestFamily::UseWrongKey(false);

    // Nothing supports a device that is not there, and a bare word of no function is refused.
    family_.reset();
    EXPECT_EQ(OpenAdapter(0, &handle), PAX_WRONG_MODULE_FOR_DEVICE);
    // By the bit layout of the word this is bus 0x77, device 0x1F, function 0, where the machine
    // has nothing.
    location_.LocationWord = 0x00001F77;
    EXPECT_EQ(OpenAdapter(0, &handle), PAX_NOT_VALID_PCI_SLOT);
    EXPECT_EQ(_PaxCountOpenAdapters(), 0u);
}

// Fills the table from one process by opening the same adapter over and over, which works because
// none of the opens is exclusive.
TEST_F(Open, TheTableHolds128Adapters) {
    std::vector<PaxAdapterHandle> handles(PAX_ADAPTER_TABLE_SIZE);
    for (uint32_t i = 0; i < PAX_ADAPTER_TABLE_SIZE; ++i)
        ASSERT_EQ(OpenAdapter(0, &handles[i]), PAX_SUCCESS) << i;
    PaxAdapterHandle extra = nullptr;
    uint32_t opensBefore = TestFamily::Opens();
    EXPECT_EQ(OpenAdapter(0, &extra), PAX_NO_SLOT_AVAILABLE);
    // The family was not called for the refused open, so the full table is noticed before any
    // hardware is set up.
    EXPECT_EQ(TestFamily::Opens(), opensBefore);
    EXPECT_EQ(_PaxCountOpenAdapters(), PAX_ADAPTER_TABLE_SIZE);
    Release(handles[57]);
    // Checked before the next open, which has to take this slot, the only empty one.
    EXPECT_FALSE(PAX_VALID_HANDLE(handles[57]));
    EXPECT_EQ(OpenAdapter(0, &extra), PAX_SUCCESS);
    EXPECT_EQ(_PaxCountOpenAdapters(), PAX_ADAPTER_TABLE_SIZE);
}

// The variable keeps its old value after the release, and every entry point tried with it must
// refuse it. The refusals differ by call: the invalid handle status, a plain 1, a null pointer or
// false.
TEST_F(Open, ReleaseEndsTheHandle) {
    PaxAdapterHandle h = nullptr;
    ASSERT_EQ(OpenAdapter(0, &h), PAX_SUCCESS);
    Release(h);
    EXPECT_EQ(TestFamily::Releases(), 1u);
    EXPECT_EQ(PaxReleaseAdapter(h), PAX_INVALID_ADAPTER_HANDLE);
    uint32_t value = 0;
    EXPECT_EQ(PaxReadMacRegister32(h, 0, &value), 1u);
    EXPECT_EQ(PaxMarkAdapter(h), PAX_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(PaxSetAdapterOsFlag(h, 1), PAX_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(PaxAllocateDmaMemory(h, 4096, 4096, nullptr, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(PaxInitializeInterrupts(h), 1u);
    EXPECT_FALSE(PaxHasInterruptOccurred(h));
}

// How often each event was delivered, indexed by event number. It is global because the callback
// receives nothing but its context pointer.
uint32_t g_events[PAX_EVENT_COUNT];
// The context is the event number cast to a pointer, not an address. It is used as an index
// without a check, so callers must register it with a number below PAX_EVENT_COUNT.
void CountEvent(void* context) {
    ++g_events[reinterpret_cast<uintptr_t>(context)];
}

TEST_F(Open, StartAndResetCallTheUserCallbacksAndResetsWaitTheDelay) {
    PaxAdapterHandle h = nullptr;
    ASSERT_EQ(OpenAdapter(0, &h), PAX_SUCCESS);
    std::memset(g_events, 0, sizeof g_events);
    // An event number of 4 and a null function are each refused with 1; the loop below then
    // registers every valid number.
    EXPECT_EQ(PaxRegisterEventCallback(h, CountEvent, 4, nullptr), 1u);
    EXPECT_EQ(PaxRegisterEventCallback(h, nullptr, 1, nullptr), 1u);
    for (uintptr_t e = 0; e < PAX_EVENT_COUNT; ++e)
        ASSERT_EQ(PaxRegisterEventCallback(h, CountEvent, static_cast<uint32_t>(e),
                                           reinterpret_cast<void*>(e)),
                  PAX_SUCCESS);
    EXPECT_EQ(PaxStartAdapter(h), PAX_SUCCESS);
    EXPECT_EQ(PaxGetAdapterStructure(h)->Started, 1);
    EXPECT_EQ(PaxStopAdapter(h), PAX_SUCCESS);
    EXPECT_EQ(g_events[PAX_EVENT_START], 1u);

    ASSERT_EQ(PaxSetResetDelay(h, 250), PAX_SUCCESS);
    uint64_t perMs = PaxGetCountsPerMillisecond();
    uint64_t before = PaxReadPerformanceCounter();
    EXPECT_EQ(PaxResetAdapter(h), PAX_SUCCESS);
    EXPECT_EQ(g_events[PAX_EVENT_RESET], 1u);
    // The counter runs at perMs counts per millisecond, so a delay of 250 ms is at least 250 *
    // perMs counts. It is a lower bound because the reset itself may take time as well.
    EXPECT_GE(PaxReadPerformanceCounter() - before, 250 * perMs);
    // The PHY reset has no family operation here: no delay.
    before = PaxReadPerformanceCounter();
    EXPECT_EQ(PaxResetPhy(h), PAX_NOT_IMPLEMENTED);
    EXPECT_LT(PaxReadPerformanceCounter() - before, 250 * perMs);
    EXPECT_EQ(PaxSetTransmitUnit(h, true), PAX_NOT_IMPLEMENTED);
    // An operation the family does not provide must not be announced to the user either, so the
    // count stays at 0.
    EXPECT_EQ(g_events[PAX_EVENT_TRANSMIT_UNIT], 0u);

    ASSERT_EQ(PaxUnregisterEventCallback(h, PAX_EVENT_START), PAX_SUCCESS);
    EXPECT_EQ(PaxStartAdapter(h), PAX_SUCCESS);
    // The adapter was started twice but the count is still 1: the second start came after the
    // callback was removed.
    EXPECT_EQ(g_events[PAX_EVENT_START], 1u);

    // The EEPROM record is filled by the family's size operation on first use.
    const PaxEepromInfo* eeprom = PaxGetEepromInfo(h);
    ASSERT_NE(eeprom, nullptr);
    EXPECT_EQ(eeprom->SizeInWords, 256u);
    uint32_t frame = 0;
    EXPECT_EQ(PaxGetMaximumFrameSize(h, &frame), PAX_SUCCESS);
    // 1518 bytes is the classic Ethernet maximum: 14 of header, 1500 of payload and 4 of frame
    // check sequence.
    EXPECT_EQ(frame, 1518u);
}

// Opens by the full location, and asks for the interrupt state between hooking and unhooking, when
// nothing has raised one.
TEST_F(Open, InterruptsAndDmaMemoryOfAnAdapterFromTheEnumeration) {
    PaxDeviceLocation full{};
    ASSERT_EQ(PaxResolveDeviceLocation(&location_, &full), PAX_SUCCESS);
    location_ = full;
    PaxAdapterHandle h = nullptr;
    ASSERT_EQ(OpenAdapter(0, &h), PAX_SUCCESS);
    EXPECT_EQ(PaxInitializeInterrupts(h), PAX_SUCCESS);
    EXPECT_FALSE(PaxHasInterruptOccurred(h));
    EXPECT_EQ(PaxUninitializeInterrupts(h), PAX_SUCCESS);

    uint64_t physical = 0;
    void* memory = PaxAllocateDmaMemory(h, 8192, 4096, &physical, __FILE__, __LINE__);
    ASSERT_NE(memory, nullptr);
    EXPECT_NE(physical, 0u);
    EXPECT_EQ(physical % 4096, 0u);
    PaxReleaseDmaMemory(h, memory, __FILE__, __LINE__);
    // DMA memory belongs to an adapter, so a null handle gets none, even with otherwise valid
    // arguments.
    EXPECT_EQ(PaxAllocateDmaMemory(nullptr, 8192, 4096, &physical, __FILE__, __LINE__), nullptr);
}

// Follows one exclusive handle from open to release. The stop is visible in the driver's state, in
// the adapter's OsBlock and, through the refusals, in a second process; the release must undo all
// three.
TEST_F(Open, AnExclusiveOpenStopsTheNetworkDriverAndHoldsTheAdapter) {
    PaxAdapterHandle h = nullptr;
    ASSERT_EQ(OpenAdapter(kUpdateFlags | kExclusive, &h), PAX_SUCCESS);
    win::NetDriverState state = DriverState();
    EXPECT_FALSE(state.running);
    EXPECT_EQ(state.lastPath, "query");
    auto* details = static_cast<OsDeviceDetails*>(PaxGetAdapterStructure(h)->OsBlock);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->DriverStopped, 1);

    // Another process can neither hold it nor set it up for traffic, but may read it.
    EXPECT_EQ(SecondProcess({"10000000", "80000000", "0"}),
              "open 10000000=c86a201a\nopen 80000000=c86a201a\nopen 0=0\n");

    Release(h);
    state = DriverState();
    EXPECT_TRUE(state.running);
    EXPECT_EQ(state.starts, 1u);
    EXPECT_EQ(SecondProcess({"10000000"}), "open 10000000=0\n");
    // The child's open was exclusive as well and went through a stop and a start of its own. The
    // driver's state is shared by both processes, so its count rises here too.
    EXPECT_EQ(DriverState().starts, 2u) << "the second process started it again too";

    // Without the exclusive flag the network driver keeps running and nothing is marked.
    ASSERT_EQ(OpenAdapter(PAX_INIT_TRANSMIT_RECEIVE, &h), PAX_SUCCESS);
    EXPECT_TRUE(DriverState().running);
    EXPECT_EQ(SecondProcess({"10000000"}), "open 10000000=0\n");
}

TEST_F(Open, TheNetworkDriversFallBacksAndFailures) {
    struct Case {
        const char* what;
        // Filled by position. As the rows show, the five values are: no interface device,
        // statistics query refused, no private device, private request refused, WMI refused. The
        // stop tries the query first, then the private device, then WMI.
        win::NetDriverFaults faults;
        PaxStatus expected;
        const char* path;  // of the stop
    } cases[] = {
        {"statistics query refused: the private device",
         {false, true, false, false, false},
         PAX_SUCCESS,
         "private"},
        {"no private device: WMI", {false, true, true, false, false}, PAX_SUCCESS, "wmi"},
        {"private request refused: WMI", {false, true, false, true, false}, PAX_SUCCESS, "wmi"},
        {"every path refused", {false, true, true, false, true}, PAX_IOCTL_FAILED, ""},
        {"no interface device: nothing to stop",
         {true, false, false, false, false},
         PAX_SUCCESS,
         ""},
    };
    for (const Case& c : cases) {
        // Every row must begin with a running driver, or there would be no stop to observe.
        ASSERT_TRUE(win::SetNetDriverRunning(netCfgId_, true));
        ASSERT_TRUE(win::SetNetDriverFaults(netCfgId_, c.faults));
        // The count of stops adds up over the rows, so a row without a stop is recognised by
        // comparing with the value from before its open.
        uint32_t stopsBefore = DriverState().stops;
        PaxAdapterHandle h = nullptr;
        uint32_t context = NextContext();
        EXPECT_EQ(OpenAdapter(kExclusive, &h), c.expected) << c.what;
        if (c.expected != PAX_SUCCESS) {
            EXPECT_TRUE(ContextFreed(context)) << c.what << ": the device context was kept";
        }
        win::NetDriverState state = DriverState();
        if (c.path[0] != '\0') {
            EXPECT_EQ(state.lastPath, c.path) << c.what;
            EXPECT_FALSE(state.running) << c.what;
        } else {
            EXPECT_EQ(state.stops, stopsBefore) << c.what;
            EXPECT_TRUE(state.running) << c.what;
        }
        if (c.expected == PAX_SUCCESS) Release(h);
        EXPECT_EQ(_PaxCountOpenAdapters(), 0u) << c.what;
        // After a successful row the release must have started the driver again; the refused row
        // was already checked above.
        EXPECT_TRUE(DriverState().running || c.expected != PAX_SUCCESS) << c.what;
        // Cleared before the second process runs, so that its exclusive open meets no refusals and
        // a failure points to a mark left on the location.
        ASSERT_TRUE(win::SetNetDriverFaults(netCfgId_, {}));
        EXPECT_EQ(SecondProcess({"10000000"}), "open 10000000=0\n") << c.what << ": mark left";
    }
}

TEST_F(Open, ComAlreadyInitialisedOnTheThreadStillReachesWmi) {
    ASSERT_TRUE(win::SetNetDriverFaults(netCfgId_, {false, true, true, false, false}));
    // The thread is now in a single-threaded apartment. By the rules of COM a further
    // initialisation returns S_FALSE for the same mode and RPC_E_CHANGED_MODE for the other, and
    // neither may keep the open from reaching WMI.
    ASSERT_EQ(win::CoInitializeEx(nullptr, win::COINIT_APARTMENTTHREADED), win::S_OK);
    PaxAdapterHandle h = nullptr;
    EXPECT_EQ(OpenAdapter(kExclusive, &h), PAX_SUCCESS);
    EXPECT_EQ(DriverState().lastPath, "wmi");
    Release(h);
    EXPECT_TRUE(DriverState().running);
    // Still initialised, so the library did not give up more than it took. The one call below then
    // balances this test's own, and COM must be gone after it; if not, the library left an
    // initialisation behind.
    EXPECT_TRUE(win::CoIsInitialized());
    win::CoUninitialize();
    EXPECT_FALSE(win::CoIsInitialized()) << "COM is left as it was found";
}

TEST_F(Open, AnAdapterWithoutADriverIsNotStopped) {
    SetMachineWindows({{"driver", false}});
    PaxAdapterHandle h = nullptr;
    ASSERT_EQ(OpenAdapter(kExclusive, &h), PAX_SUCCESS);
    auto* details = static_cast<OsDeviceDetails*>(PaxGetAdapterStructure(h)->OsBlock);
    // Set although there was no driver to stop: the adapter counts as held all the same, which is
    // why the second process is refused until the release.
    EXPECT_EQ(details->DriverStopped, 1);
    EXPECT_EQ(SecondProcess({"10000000"}), "open 10000000=c86a201a\n");
    Release(h);
    EXPECT_EQ(SecondProcess({"10000000"}), "open 10000000=0\n");
}

TEST_F(Open, ConnectionNameAndDevicePathOfTheNetworkDriver) {
    ASSERT_TRUE(win::RegisterNetworkBindings());
    PaxDeviceLocation full{};
    ASSERT_EQ(PaxResolveDeviceLocation(&location_, &full), PAX_SUCCESS);
    char name[64];
    uint32_t length = 8;  // "Ethernet" without its terminator
    // Too small a buffer is answered with the size needed, 8 letters and the terminator, in
    // length. The same variable can then be passed straight back for the call that succeeds.
    EXPECT_EQ(PaxGetDeviceConnectionName(&full, name, &length), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(PaxGetDeviceConnectionName(&full, name, &length), PAX_SUCCESS);
    EXPECT_STREQ(name, "Ethernet");
    length = 0;
    // A length of 0 is treated as a bad argument, not as a question about the size needed.
    EXPECT_EQ(PaxGetDeviceConnectionName(&full, name, &length), 1u);

    PaxAdapterHandle h = nullptr;
    location_ = full;
    ASSERT_EQ(OpenAdapter(0, &h), PAX_SUCCESS);
    auto* details = static_cast<OsDeviceDetails*>(PaxGetAdapterStructure(h)->OsBlock);
    EXPECT_NE(std::string(details->DevicePath).find(netCfgId_), std::string::npos)
        << details->DevicePath;
}

}  // namespace
