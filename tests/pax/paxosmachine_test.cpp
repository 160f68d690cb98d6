// The core's services against the driver stand-in and the simulated machine: start-up, register
// and DMA access in both map modes, every request block, and two processes on one root.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/winnt_wdm/library/paxdriver.h"
#include "pax/src/winnt_wdm/library/paxoslayer.h"
#include "platform/driver/driver.h"
#include "platform/sim/clock.h"
#include "platform/sim/devices/test_adapter.h"
#include "platform/sim/machine.h"
#include "platform/win/debugout.h"
#include "platform/win/process.h"
#include "platform/win/services.h"
#include "tests/pax/paxtestroot.h"

namespace {

namespace ta = sim::dev::ta;
using paxtest::Root;

// ---- the request layouts ----

constexpr size_t At(size_t parameterOffset) {
    // A request block begins with 16 bytes ahead of its parameters, so a field at parameter offset
    // 8 lies at byte 24 of the block. Being constexpr, this lets the layouts be checked while
    // compiling.
    return 16 + parameterOffset;
}
// The asserts pin the byte positions that the library and the driver must agree on. A field moved,
// widened or padded differently stops the build here, where it would otherwise make the driver
// read the wrong bytes of a request.
static_assert(At(offsetof(PaxPortReadParameters, Port)) == 24);
static_assert(At(offsetof(PaxPortWriteParameters, Port)) == 20);
static_assert(At(offsetof(PaxPortWriteParameters, Value)) == 24);
static_assert(At(offsetof(PaxMemoryReadParameters, Address)) == 24);
static_assert(At(offsetof(PaxMemoryWriteParameters, Address)) == 20);
static_assert(At(offsetof(PaxMemoryWriteParameters, Value)) == 24);
static_assert(At(offsetof(PaxMapParameters, VirtualAddress)) == 20);
// Eight bytes are reserved for the physical address, from 24 to 32, while the virtual address
// before it has four.
static_assert(At(offsetof(PaxMapParameters, PhysicalAddress)) == 24);
static_assert(At(offsetof(PaxMapParameters, Length)) == 32);
static_assert(At(offsetof(PaxMapParameters, ProcessId)) == 36);
static_assert(At(offsetof(PaxPhysicalAddressParameters, VirtualAddress)) == 24);
static_assert(At(offsetof(PaxPhysicalAddressParameters, Zero)) == 28);
static_assert(At(offsetof(PaxAllocateParameters, Size)) == 20);
static_assert(At(offsetof(PaxAllocateParameters, Alignment)) == 24);
static_assert(At(offsetof(PaxAllocateParameters, PhysicalAddress)) == 32);
static_assert(At(offsetof(PaxAllocateParameters, ProcessId)) == 40);
static_assert(At(offsetof(PaxFreeParameters, ProcessId)) == 20);
static_assert(At(offsetof(PaxFillParameters, Destination)) == 20);
static_assert(At(offsetof(PaxCopyParameters, Count)) == 24);
static_assert(At(offsetof(PaxPciConfigParameters, Location)) == 24);
// The location starts at 24 and the index at 288, which leaves 264 bytes for the location record.
static_assert(At(offsetof(PaxPciConfigParameters, Index)) == 288);
static_assert(At(offsetof(PaxPciConfigParameters, Value)) == 292);
static_assert(At(offsetof(PaxInterruptParameters, Fired)) == 20);
static_assert(At(offsetof(PaxInterruptParameters, ContextId)) == 24);
static_assert(At(offsetof(PaxBindParameters, Location)) == 24);
static_assert(At(offsetof(PaxDeviceNameParameters, Name)) == 20);
static_assert(At(offsetof(PaxLocationMarkParameters, Result)) == 280);
// A single byte right behind Result, with no padding between them.
static_assert(At(offsetof(PaxLocationMarkParameters, MarkInUse)) == 281);
static_assert(At(offsetof(PaxQueryParameters, Argument)) == 20);
static_assert(At(offsetof(PaxQuery3Parameters, Arguments)) == 20);
static_assert(At(offsetof(PaxDebugTextParameters, Text)) == 20);
static_assert(At(offsetof(PaxPciEnumerateHead, Capacity)) == 20);
static_assert(At(sizeof(PaxPciEnumerateHead)) == 24);
static_assert(At(offsetof(PaxPciHeaderParameters, Location)) == 24);
static_assert(At(offsetof(PaxPciHeaderParameters, Argument)) == 288);
static_assert(At(offsetof(PaxPciHeaderParameters, Dwords)) == 292);
static_assert(At(offsetof(PaxPciRequest6Parameters, Index)) == 288);
static_assert(At(offsetof(PaxPciRequest6Parameters, Value8)) == 292);
static_assert(At(offsetof(PaxPciRequest6Parameters, Value)) == 296);

// The codes follow the Windows control code layout. 0x7A5C2007 splits into device type 0x7A5C in
// the upper half, function 0x801 in bits 2 to 13 and method 3, METHOD_NEITHER, in the lowest two
// bits. The other three differ only in the function, 0x802 to 0x804, hence the steps of 4.
TEST(PaxDriverProtocol, ControlCodes) {
    EXPECT_EQ(PAX_IOCTL_OS_SERVICES, 0x7A5C2007u);
    EXPECT_EQ(PAX_IOCTL_PCI, 0x7A5C200Bu);
    EXPECT_EQ(PAX_IOCTL_INTERRUPT, 0x7A5C200Fu);
    EXPECT_EQ(PAX_IOCTL_ADAPTER, 0x7A5C2013u);
    EXPECT_EQ(uint32_t{PAX_VENDOR_ID}, pdrv::kDeviceType);
}

// With the driver closed no request is made and the preset values come back.
TEST(PaxDriverProtocol, PresetAnswersWithoutTheDriver) {
    // The presets come back only while the driver is closed, so an earlier test that left it open
    // would make this one meaningless.
    ASSERT_FALSE(_PaxIsDriverOpen());
    uint8_t location[PAX_DRIVER_LOCATION_SIZE] = {};
    // The output variables start as 0x55, a value no row expects, so a 0 found in them later was
    // stored by a call.
    uint32_t u32 = 0x55;
    uint64_t u64 = 0x55;
    uint32_t mapped = 0x55;
    // The calls are kept as functions and run one by one in the loop below, in table order. That
    // order counts: a row such as "map address" looks at what the row before it stored.
    struct Case {
        const char* name;
        std::function<uint64_t()> call;
        uint64_t preset;
    } cases[] = {
        {"port read", [] { return _PaxDriverPortRead(PAX_OS_PORT_READ32, 0xCFC); }, 0},
        {"port write", [] { return _PaxDriverPortWrite(PAX_OS_PORT_WRITE8, 0x80, 1); }, 0},
        {"memory read", [] { return _PaxDriverMemoryRead(PAX_OS_MEMORY_READ16, 0x1000); }, 0},
        {"memory write", [] { return _PaxDriverMemoryWrite(PAX_OS_MEMORY_WRITE32, 0x1000, 1); }, 0},
        {"map", [&] { return _PaxDriverMapPhysical(false, 0xE0000, 16, &u32, &mapped); }, 1},
        {"map address", [&] { return uint64_t{u32}; }, 0},
        {"map to user", [&] { return _PaxDriverMapPhysical(true, 0xE0000, 16, &u32, nullptr); }, 1},
        {"unmap", [] { return _PaxDriverUnmapPhysical(false, 0x1000, 0xE0000, 16); }, 1},
        {"unmap to user", [] { return _PaxDriverUnmapPhysical(true, 0x1000, 0xE0000, 16); }, 1},
        {"physical address", [] { return _PaxDriverPhysicalAddress(false, 0x1000); }, 0},
        {"physical address, user", [] { return _PaxDriverPhysicalAddress(true, 0x1000); }, 0},
        {"allocate", [&] { return _PaxDriverAllocateMemory(false, 4096, 4096, &u64); }, 0},
        {"allocate physical", [&] { return u64; }, 0},
        {"allocate to user", [&] { return _PaxDriverAllocateMemory(true, 4096, 64, nullptr); }, 0},
        {"config read status", [&] { return _PaxDriverReadConfigDword(location, 0, &u32); }, 0},
        {"config read value", [&] { return uint64_t{u32}; }, 0},
        {"config write", [&] { return _PaxDriverWriteConfigDword(location, 1, 0x7); }, 0},
        {"hook", [] { return _PaxDriverHookInterrupt(1); }, 1},
        {"fired", [] { return _PaxDriverInterruptFired(1); }, 0},
        {"unhook", [] { return _PaxDriverUnhookInterrupt(1); }, 1},
        {"new context", [] { return _PaxDriverNewDeviceContext(); }, 0},
        {"mark", [&] { return _PaxDriverMarkLocation(location, true); }, 0},
        {"in use", [&] { return _PaxDriverIsLocationInUse(location); }, 0},
        {"user count", [] { return _PaxDriverUserCount(); }, 0},
        {"query 27", [] { return _PaxDriverQuery64(); }, 0},
        {"query 40", [] { return _PaxDriverQuery(PAX_OS_QUERY_A, 7); }, 0},
        {"query 42", [] { return _PaxDriverQuery3(1, 2, 3); }, 0},
        {"debug text", [] { return _PaxDriverDebugText("text\n"); }, PAX_DEBUG_PRINT_FAILED},
        {"function count", [] { return _PaxDriverPciFunctionCount(); }, 0},
        {"header", [&] { return _PaxDriverReadPciHeader(location, 0, nullptr); }, 0},
        {"request 6", [&] { return _PaxDriverPciRequest6(location, 1, 0xF, 7); }, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.preset) << c.name;
    // Filled with letters so that the empty result proves the call wrote a terminator even though
    // no driver answered.
    char name[8] = "xxxxxxx";
    _PaxDriverGetDeviceName(1, name, sizeof name);
    EXPECT_STREQ(name, "");
    uint8_t toggle = 0;
    EXPECT_EQ(PaxMapRequestState(2, &toggle), 0x300u);  // (0, 2) becomes 3
    EXPECT_EQ(toggle, 0);
    // The answer depends on the toggle as the calls before left it, so these lines cannot be
    // reordered. Request 0 gives 0x100 and sets the toggle to 1; the same request then gives 0,
    // and request 4 gives 0xA00 and clears it again.
    EXPECT_EQ(PaxMapRequestState(0, &toggle), 0x100u);
    EXPECT_EQ(toggle, 1);
    EXPECT_EQ(PaxMapRequestState(0, &toggle), 0u);           // (1, 0) becomes 1
    EXPECT_EQ(PaxMapRequestState(5, &toggle), 0xFFFFFFFFu);  // (1, 5) becomes 7
    EXPECT_EQ(PaxMapRequestState(4, &toggle), 0xA00u);
    EXPECT_EQ(toggle, 0);
    EXPECT_EQ(PaxMapRequestState(6, &toggle), 0xF00u);
}

// Leaves starting the library to each test, since the map mode has to be chosen first. TearDown
// shuts it down even if an assertion ended the test early.
class OnMachine : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root_.ok()) << root_.error();
        // Taken before the library starts, because starting it registers a service; tests that
        // close everything compare with this picture to show that nothing stayed behind.
        before_ = root_.Snapshot();
    }
    void TearDown() override {
        PaxShutdownOs();
        PaxSetDebugMask(0);
    }
    // Opens the library with MapToUser set as given.
    void Start(uint32_t mapToUser) {
        // Written before the initialisation, which is when the library takes the mode up; the last
        // check of this helper confirms that it did.
        ASSERT_TRUE(root_.SetLibraryValue("MapToUser", mapToUser));
        ASSERT_EQ(PaxInitializeOs(), PAX_SUCCESS);
        ASSERT_EQ(PaxIsMemoryMappedToUser(), mapToUser == 1);
    }
    // Configuration mechanism #1 through the driver's port requests.
    uint32_t ConfigRead(uint32_t offset) {
        uint32_t w = root_.adapterWord();
        // The address register must be written before the data port is read. The word holds the
        // bus in bits 0 to 7, the device in bits 8 to 12 and the function in bits 13 to 15. Word
        // 0x2301 is bus 1, device 3, function 1, and with offset 0x10 it gives 0x80011910. Offsets
        // must be multiples of 4.
        PaxPortWrite32(0xCF8, 0x80000000u | (w & 0xFF) << 16 | ((w >> 8) & 0x1F) << 11 |
                                  ((w >> 13) & 7) << 8 | offset);
        return PaxPortRead32(0xCFC);
    }
    // The location record the driver receives: the word, the rest zero.
    std::vector<uint8_t> Location() {
        std::vector<uint8_t> record(PAX_DRIVER_LOCATION_SIZE, 0);
        uint32_t w = root_.adapterWord();
        std::memcpy(record.data(), &w, 4);
        return record;
    }

    Root root_;
    std::map<std::string, std::string> before_;
};

// The library starts, reaches a model register and DMA memory the model can see, and leaves the
// root as it found it, in either map mode.
TEST_F(OnMachine, RegistersAndDmaMemoryInBothMapModes) {
    // Both modes run in one test on the same root, so the second start also shows that the first
    // shutdown was complete.
    for (uint32_t mapToUser : {1u, 0u}) {
        SCOPED_TRACE(mapToUser);
        Start(mapToUser);
        EXPECT_EQ(ConfigRead(0), uint32_t{ta::kDeviceId} << 16 | ta::kVendorId);
        // The low four bits of a memory BAR are flags, not part of the address.
        uint32_t bar0 = ConfigRead(0x10) & ~0xFu;
        ASSERT_NE(bar0, 0u);

        void* regs = nullptr;
        // Passed by pointer, so the unmapping further down uses the length as the mapping call
        // left it.
        uint32_t length = ta::kBar0Size;
        ASSERT_EQ(PaxMapPhysicalAddress(&regs, bar0, 0, &length), PAX_SUCCESS);
        ASSERT_NE(regs, nullptr);
        auto* base = static_cast<uint8_t*>(regs);
        EXPECT_EQ(PaxMmioRead32(base + ta::kId), ta::kIdValue);
        // The upper half of the little-endian register is at offset 2 and holds the device id.
        EXPECT_EQ(PaxMmioRead16(base + ta::kId + 2), ta::kDeviceId);
        EXPECT_EQ(PaxMmioWrite32(base + ta::kScratch, 0x12345678), 1);
        EXPECT_EQ(PaxMmioRead32(base + ta::kScratch), 0x12345678u);
        PaxMmioWrite8(base + ta::kScratch, 0xAB);
        // The byte write changed the lowest byte only: 0x12345678 became 0x123456AB. The 16-bit
        // write that follows replaces the upper half and makes it 0xCDEF56AB, whose top byte is
        // the 0xCD read at offset 3.
        EXPECT_EQ(PaxMmioRead32(base + ta::kScratch), 0x123456ABu);
        PaxMmioWrite16(base + ta::kScratch + 2, 0xCDEF);
        EXPECT_EQ(PaxMmioRead8(base + ta::kScratch + 3), 0xCDu);
        // Copies out of a register window reach the model too.
        uint32_t words[2] = {};
        PaxCopyFromKernelMemory(words, base + ta::kId, sizeof words);
        EXPECT_EQ(words[0], ta::kIdValue);
        // The eight bytes copied from kId run on into the scratch register, which still holds the
        // value built up by the narrow writes above.
        EXPECT_EQ(words[1], 0xCDEF56ABu);
        uint32_t zero = 0;
        PaxCopyToKernelMemory(base + ta::kScratch, &zero, 4);
        EXPECT_EQ(PaxMmioRead32(base + ta::kScratch), 0u);
        EXPECT_EQ(PaxUnmapPhysicalAddress(regs, bar0, 0, length), PAX_SUCCESS);

        uint64_t phys = 0;
        auto* dma =
            static_cast<uint8_t*>(PaxAllocateKernelMemory(8192, 4096, &phys, __FILE__, __LINE__));
        ASSERT_NE(dma, nullptr);
        EXPECT_NE(phys, 0u);
        // The alignment asked for must hold for the library's own address as well as for the
        // physical one.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(dma) % 4096, 0u);
        EXPECT_EQ(PaxGetPhysicalAddress(dma), phys);
        // Translation works inside the block too and keeps the offset, so a pointer into the
        // middle of a buffer can be handed to the device.
        EXPECT_EQ(PaxGetPhysicalAddress(dma + 100), phys + 100);
        EXPECT_EQ(PaxSetKernelMemory(dma, 0xA5, 8192), dma);
        std::vector<uint8_t> pattern(256);
        // Multiplying by 7 and keeping the low byte gives 256 different values, since 7 is odd (37
        // * 7 = 259 becomes 3). A copy shifted by even one byte would not compare equal.
        for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 7);
        EXPECT_EQ(PaxCopyToKernelMemory(dma + 16, pattern.data(), 256), dma + 16);
        // What a model sees by bus address.
        sim::Machine* machine = sim::ProcessMachine();
        ASSERT_NE(machine, nullptr);
        // 16 bytes of the fill and then the 256 of the pattern. Seeing both proves that the copy
        // began at offset 16 and left the bytes before it alone.
        std::vector<uint8_t> seen(272);
        ASSERT_TRUE(machine->RamRead(phys, seen.data(), seen.size()));
        EXPECT_EQ(std::vector<uint8_t>(seen.begin(), seen.begin() + 16),
                  std::vector<uint8_t>(16, 0xA5));
        EXPECT_EQ(std::vector<uint8_t>(seen.begin() + 16, seen.end()), pattern);
        // What a model writes, the library reads.
        const char written[] = "written by the device";
        // Offset 4096 is the second page of the block, which the model reaches by plain addition
        // to the physical address, so the pages must be contiguous.
        ASSERT_TRUE(machine->RamWrite(phys + 4096, written, sizeof written));
        char back[sizeof written] = {};
        PaxCopyFromKernelMemory(back, dma + 4096, sizeof back);
        EXPECT_STREQ(back, written);
        // Source and destination lie in the same block but do not overlap: the text takes 22 bytes
        // from 4096, and its copy starts at 6000.
        PaxCopyKernelToKernelMemory(dma + 6000, dma + 4096, sizeof written);
        EXPECT_STREQ(reinterpret_cast<char*>(dma + 6000), written);
        PaxFreeKernelMemory(dma, __FILE__, __LINE__);
        // Freeing a null pointer is accepted and must do nothing.
        PaxFreeKernelMemory(nullptr, __FILE__, __LINE__);

        EXPECT_EQ(PaxShutdownOs(), PAX_SUCCESS);
        EXPECT_EQ(root_.Snapshot(), before_);
    }
}

// Every request against the driver stand-in, with the driver open.
TEST_F(OnMachine, RequestsReachTheDriver) {
    // With the map mode off, windows and their registers are reached through driver requests,
    // which is what this test is about.
    Start(0);
    std::vector<uint8_t> location = Location();

    // Ports of every width.
    uint32_t w = root_.adapterWord();
    uint32_t address =
        0x80000000u | (w & 0xFF) << 16 | ((w >> 8) & 0x1F) << 11 | ((w >> 13) & 7) << 8;
    EXPECT_EQ(PaxPortWrite32(0xCF8, address), 1);
    EXPECT_EQ(PaxPortRead32(0xCF8), address);
    // 0xCFE is the upper half of the data port at 0xCFC. The address register still selects dword
    // 0, so the device id is read here and the low byte of the vendor id on the next line.
    EXPECT_EQ(PaxPortRead16(0xCFE), ta::kDeviceId);
    EXPECT_EQ(PaxPortRead8(0xCFC), ta::kVendorId & 0xFF);
    EXPECT_EQ(PaxPortWrite8(0x80, 0x12), 1);
    EXPECT_EQ(PaxPortWrite16(0x80, 0x1234), 1);
    // Port numbers have 16 bits; 0x10000 is the first one past the end, and the write reports 0
    // where the others report 1.
    EXPECT_EQ(PaxPortWrite32(0x10000, 1), 0) << "a port outside the space";

    // PCI configuration dwords by location.
    uint32_t value = 0;
    EXPECT_EQ(_PaxDriverReadConfigDword(location.data(), 0, &value), PAX_SUCCESS);
    EXPECT_EQ(value, uint32_t{ta::kDeviceId} << 16 | ta::kVendorId);
    // The second argument counts dwords, not bytes: 1 is offset 4, the command register. The value
    // 6 sets memory decoding (bit 1) and bus mastering (bit 2). Only these two bits are compared,
    // as the upper half of this dword is the status register.
    EXPECT_EQ(_PaxDriverWriteConfigDword(location.data(), 1, 0x0006), PAX_SUCCESS);
    EXPECT_EQ(_PaxDriverReadConfigDword(location.data(), 1, &value), PAX_SUCCESS);
    EXPECT_EQ(value & 0x6, 0x6u);
    // Makes the driver report a failure for configuration requests. The caller then gets that
    // status together with all ones, as from an absent device. The status must go back to 0,
    // because the BAR is read by the same request below.
    pdrv::SetPciConfigStatusForTests(PAX_IO_DRIVER_CALL_FAILED);
    EXPECT_EQ(_PaxDriverReadConfigDword(location.data(), 0, &value), PAX_IO_DRIVER_CALL_FAILED);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    pdrv::SetPciConfigStatusForTests(0);

    // Memory requests (the map mode is off): a window, and its reads and writes.
    uint32_t bar0 = _PaxDriverMemoryRead(PAX_OS_MEMORY_READ32, 0);  // nothing there
    EXPECT_EQ(bar0, 0u);
    // Dword 4 is byte offset 0x10, the first BAR, the same register that ConfigRead(0x10) reads
    // through the ports.
    EXPECT_EQ(_PaxDriverReadConfigDword(location.data(), 4, &bar0), PAX_SUCCESS);
    bar0 &= ~0xFu;
    win::DebugOutputCapture trace;
    PaxSetDebugMask(PAX_DEBUG_MEMORY);
    void* regs = nullptr;
    uint32_t length = 0x100;
    ASSERT_EQ(PaxMapPhysicalAddress(&regs, bar0, 0, &length), PAX_SUCCESS);
    char line[160];
    std::snprintf(line, sizeof line,
                  "Mapped VirtualAddress = %08X, PhysAddr = %08X, Req Len: 256, Actual Len: 256\n",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(regs)), bar0);
    EXPECT_NE(trace.Text().find(line), std::string::npos) << trace.Text();
    // The driver's requests carry 32-bit addresses, so the pointer is narrowed once here and
    // offsets are added to the number.
    uint32_t window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(regs));
    EXPECT_TRUE(pdrv::IsWindowAddress(window));
    EXPECT_EQ(_PaxDriverMemoryRead(PAX_OS_MEMORY_READ32, window + ta::kId), ta::kIdValue);
    EXPECT_EQ(_PaxDriverMemoryRead(PAX_OS_MEMORY_READ8, window + ta::kId + 2),
              ta::kDeviceId & 0xFF);
    EXPECT_EQ(_PaxDriverMemoryWrite(PAX_OS_MEMORY_WRITE16, window + ta::kScratch, 0xBEEF), 1);
    // Reads the whole register past the library, straight from the driver's window. The upper half
    // is 0, so the 16-bit write did not spill over.
    EXPECT_EQ(pdrv::WindowRead(window + ta::kScratch, 4), 0xBEEFu);
    EXPECT_EQ(PaxUnmapPhysicalAddress(regs, bar0, 0, length), PAX_SUCCESS);
    // The first unmapping ended the window, so the same arguments must now be refused.
    EXPECT_NE(PaxUnmapPhysicalAddress(regs, bar0, 0, length), PAX_SUCCESS) << "unmapped already";

    // Driver memory with the map-to-user requests and without.
    for (uint8_t mode : {uint8_t{1}, uint8_t{0}}) {
        // Switches the mode without restarting the library. The flag given to allocate, translate
        // and free has to match it, hence mode == 1 in each of them.
        _PaxSetMapToUserSetting(mode);
        uint64_t phys = 0;
        uint32_t dma = _PaxDriverAllocateMemory(mode == 1, 4096, 4096, &phys);
        ASSERT_NE(dma, 0u);
        EXPECT_EQ(_PaxDriverPhysicalAddress(mode == 1, dma + 8), phys + 8);
        _PaxDriverFillMemory(0x5A, dma, 64);
        // Byte 63 is the last of the 64 filled; the memory is read directly through the address
        // the driver returned.
        EXPECT_EQ(*reinterpret_cast<uint8_t*>(uintptr_t(dma) + 63), 0x5A);
        // The source comes before the destination: the first 64 bytes are copied to offset 128,
        // clear of the filled range.
        _PaxDriverCopyMemory(PAX_OS_COPY_DRIVER_TO_DRIVER_MEMORY, dma, dma + 128, 64);
        EXPECT_EQ(*reinterpret_cast<uint8_t*>(uintptr_t(dma) + 128), 0x5A);
        _PaxDriverFreeMemory(mode == 1, dma);
        EXPECT_EQ(_PaxDriverPhysicalAddress(mode == 1, dma), 0u) << "freed";
    }
    _PaxSetMapToUserSetting(0);

    // Delays move the machine's clock by exactly the time asked.
    uint64_t t0 = sim::Clock::NowNs();
    PaxSleepMilliseconds(5);
    // Equality, not a lower bound, is possible because the time is virtual: 5 ms is exactly
    // 5,000,000 ns, however long the host took.
    EXPECT_EQ(sim::Clock::NowNs() - t0, 5'000'000u);
    t0 = sim::Clock::NowNs();
    PaxSleepMicroseconds(7);
    EXPECT_EQ(sim::Clock::NowNs() - t0, 7'000u);
    uint64_t counts = PaxGetCountsPerMillisecond();
    EXPECT_EQ(counts, sim::Clock::kCounterHz / 1000);
    uint64_t c0 = PaxReadPerformanceCounter();
    PaxSleepMilliseconds(3);
    EXPECT_EQ(PaxReadPerformanceCounter() - c0, 3 * counts);
    // The expected value is the counts in 50 microseconds. Multiplying before dividing keeps the
    // precision: 3579 counts per millisecond would give 178, while dividing first would give 150.
    EXPECT_EQ(PaxMeasureDelayCounts(), 50 * counts / 1000);

    // Device contexts, the interrupt hook and the device name.
    uint32_t context = _PaxDriverNewDeviceContext();
    EXPECT_NE(context, 0u);
    // A context has to be bound to a location before its interrupt can be hooked, so the order
    // new, bind, hook, unhook, free is part of the contract.
    EXPECT_EQ(_PaxDriverHookInterrupt(context), 1u) << "not bound yet";
    _PaxDriverBindLocation(context, w);
    char name[PAX_DRIVER_DEVICE_NAME_SIZE + 1] = {};
    _PaxDriverGetDeviceName(context, name, sizeof name);
    EXPECT_NE(std::string(name), "");
    // Five bytes leave room for four letters and the terminator: a name that does not fit is cut
    // off and still ends properly.
    char shortName[5] = "zzzz";
    _PaxDriverGetDeviceName(context, shortName, sizeof shortName);
    EXPECT_EQ(std::string(shortName), std::string(name).substr(0, 4));
    EXPECT_EQ(_PaxDriverHookInterrupt(context), PAX_SUCCESS);
    EXPECT_EQ(_PaxDriverInterruptFired(context), 0);
    EXPECT_EQ(_PaxDriverUnhookInterrupt(context), PAX_SUCCESS);
    // The hook is already gone, so a second unhook is refused with 1.
    EXPECT_EQ(_PaxDriverUnhookInterrupt(context), 1u);
    _PaxDriverFreeDeviceContext(context);
    EXPECT_EQ(_PaxDriverHookInterrupt(context), 1u) << "freed";

    // In-use marks and the user count.
    EXPECT_EQ(_PaxDriverUserCount(), 1u);
    EXPECT_EQ(_PaxDriverIsLocationInUse(location.data()), 0);
    // Here a non-zero answer means the mark was accepted, the opposite of the status codes around
    // it; 0 is also the preset when the driver is closed.
    EXPECT_NE(_PaxDriverMarkLocation(location.data(), true), 0);
    EXPECT_EQ(_PaxDriverIsLocationInUse(location.data()), 1);
    EXPECT_NE(_PaxDriverMarkLocation(location.data(), false), 0);
    EXPECT_EQ(_PaxDriverIsLocationInUse(location.data()), 0);

    // The driver's own debug output (no answer to read back; the request must be taken).
    PaxSetDebugMask(PAX_DEBUG_KERNEL);
    EXPECT_EQ(PaxGetDebugMask(), PAX_DEBUG_KERNEL);
}

// The requests that no operation issues reach the driver with their layouts: the function count
// and the enumeration of the machine's functions, a function's 64-dword header, the driver's
// debug text, and the answers of the driver to the others.
TEST_F(OnMachine, RequestsNoOperationIssuesReachTheDriver) {
    Start(1);
    uint16_t count = _PaxDriverPciFunctionCount();
    // Fatal, because with a count of 0 the buffer below would be empty and the rest of the test
    // would have nothing to look at.
    ASSERT_GT(count, 0u);
    std::vector<uint8_t> records(size_t{PAX_DRIVER_LOCATION_SIZE} * count, 0xEE);
    EXPECT_EQ(_PaxDriverEnumeratePci(records.data(), count), PAX_SUCCESS);
    bool found = false;
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t word = 0;
        // Each record begins with the location word, so comparing four bytes is enough to
        // recognise the adapter.
        std::memcpy(&word, records.data() + size_t{PAX_DRIVER_LOCATION_SIZE} * i, 4);
        found = found || word == root_.adapterWord();
    }
    EXPECT_TRUE(found) << "the adapter is among the enumerated functions";
    std::vector<uint8_t> few(PAX_DRIVER_LOCATION_SIZE, 0xEE);
    // Room for a single record is enough only if the machine has a single function; with more the
    // request fails and the 0xEE bytes stay as they were.
    EXPECT_EQ(_PaxDriverEnumeratePci(few.data(), 1), count > 1 ? PAX_NOT_ENOUGH_SPACE : 0u);
    EXPECT_EQ(few[0], 0xEE) << "nothing is copied unless the driver's status is 0";

    uint32_t header[PAX_DRIVER_HEADER_DWORDS] = {};
    EXPECT_EQ(_PaxDriverReadPciHeader(Location().data(), 0, header), PAX_SUCCESS);
    EXPECT_EQ(header[0], uint32_t{ta::kDeviceId} << 16 | ta::kVendorId);
    // The same dword by two ways, the header request and the configuration ports, must agree.
    EXPECT_EQ(header[0], ConfigRead(0));

    // Success shows that the driver took the text, since the closed driver answers with
    // PAX_DEBUG_PRINT_FAILED.
    EXPECT_EQ(_PaxDriverDebugText(std::string(300, 'x').c_str()), PAX_SUCCESS);
    EXPECT_EQ(_PaxDriverQuery64(), 0u);
    EXPECT_EQ(_PaxDriverQuery(PAX_OS_QUERY_B, 5), 0u);
    EXPECT_EQ(_PaxDriverQuery3(1, 2, 3), 0u);
    // The driver itself answers that it does not implement this request; without a driver the
    // answer would be the preset 0.
    EXPECT_EQ(_PaxDriverPciRequest6(Location().data(), 1, 0xF, 7), PAX_NOT_IMPLEMENTED);
}

// A second process starts while the first has the driver open: it finds the service running,
// cannot re-register it, still opens the driver, and leaves it to the first process when it
// closes. The first keeps working throughout, and as the last user removes the service.
TEST_F(OnMachine, SecondProcessLeavesTheDriverToTheFirst) {
    // Must come before the child starts: the process that opens the driver first is the one whose
    // service the child has to find.
    Start(1);
    EXPECT_EQ(_PaxDriverUserCount(), 1u);

    plat::ProcessSpec spec;
    spec.program = PAX_SECOND_PROCESS;
    char word[16];
    std::snprintf(word, sizeof word, "%x", root_.adapterWord());
    spec.args = {spec.program, word};
    spec.stdio = plat::ChildStdio::kCapture;
    // The child's debug lines are switched on and sent to its standard error, because the steps
    // checked below appear nowhere else.
    spec.extraEnv = {{"KZD_DEBUG_LOG", "0x00004000"}, {"ROMSMITH_DEBUG_OUTPUT", "stderr"}};
    plat::Process child;
    uint32_t error = 0;
    ASSERT_TRUE(child.Start(spec, &error)) << error;
    ASSERT_TRUE(child.Wait(plat::kInfinite));
    EXPECT_EQ(child.ExitCode(), 0u) << child.ErrorOutput();
    char expectedIds[32];
    std::snprintf(expectedIds, sizeof expectedIds, "ids=%x\n",
                  uint32_t{ta::kDeviceId} << 16 | ta::kVendorId);
    // The lines follow the child's life: it starts, counts two users, reads the adapter's ids
    // through the driver, gets a non-zero status from closing because the service stays with the
    // first process, and still shuts down with 0.
    EXPECT_EQ(child.Output(),
              std::string("init=0\nusers=2\n") + expectedIds + "close=c86a2016\nshutdown=0\n");
    const std::string& trace = child.ErrorOutput();
    // The numbers are Windows error codes: 1073 says that the service exists already, 1056 that it
    // is running already, and 1072 that it is marked for deletion.
    for (const char* step :
         {"ServiceHandle is NULL - create failed 1073\n", "Service failed to start: 1056\n",
          "Couldnt create the service the 2nd time either\n",
          "ServiceHandle is NULL - create failed 1072\n"})
        EXPECT_NE(trace.find(step), std::string::npos) << step << "\n" << trace;

    // The first process still has its driver: the service only awaits deletion.
    uint32_t state = 0;
    ASSERT_TRUE(root_.ServiceState(&state));
    EXPECT_EQ(state, win::SERVICE_RUNNING);
    EXPECT_EQ(_PaxDriverUserCount(), 1u) << "the second process has ended";
    // Goes through ports, mapping and registers once more, since a child that took the driver
    // along when it closed would break exactly these.
    uint32_t bar0 = ConfigRead(0x10) & ~0xFu;
    void* regs = nullptr;
    uint32_t length = 0x100;
    ASSERT_EQ(PaxMapPhysicalAddress(&regs, bar0, 0, &length), PAX_SUCCESS);
    PaxMmioWrite32(static_cast<uint8_t*>(regs) + ta::kScratch, 0xFEEDu);
    EXPECT_EQ(PaxMmioRead32(static_cast<uint8_t*>(regs) + ta::kScratch), 0xFEEDu);
    PaxUnmapPhysicalAddress(regs, bar0, 0, length);

    // Where the child's close returned c86a2016, this one succeeds: no other user is left, so the
    // service is removed and the root looks as it did before the start.
    EXPECT_EQ(PaxCloseDriver(), PAX_SUCCESS);
    EXPECT_EQ(root_.Snapshot(), before_);
}

// Two processes that end together: the one that closes while the other still has the driver
// leaves the service to it and counts no more, though it has not ended yet, so that the other,
// closing next, finds itself the last user and removes the service.
TEST_F(OnMachine, OfTwoProcessesThatEndTogetherTheLastRemovesTheService) {
    Start(1);
    plat::ProcessSpec spec;
    spec.program = PAX_SECOND_PROCESS;
    char word[16];
    std::snprintf(word, sizeof word, "%x", root_.adapterWord());
    // The extra argument keeps the child alive after it has closed the driver, so that closing and
    // ending can be told apart.
    spec.args = {spec.program, word, "stay"};
    spec.stdio = plat::ChildStdio::kCapture;
    plat::Process child;
    uint32_t error = 0;
    ASSERT_TRUE(child.Start(spec, &error)) << error;
    // Waits for the child's "pid=" line, which tells that it is past its close. Wait(10) returns
    // false as long as the child runs, so the loop gives it up to 6000 waits of 10 ms, about a
    // minute, and fails at once if the child ends early.
    for (int look = 0; look < 6000 && child.Output().find("pid=") == std::string::npos; ++look)
        ASSERT_FALSE(child.Wait(10)) << child.Output() << child.ErrorOutput();
    EXPECT_NE(child.Output().find("close=c86a2016\n"), std::string::npos) << child.Output();
    EXPECT_EQ(_PaxDriverUserCount(), 1u) << "the second process still counts";
    EXPECT_EQ(PaxCloseDriver(), PAX_SUCCESS);
    // Checked while the child is still alive, since a process that has closed the driver must not
    // keep the service even though it exists.
    EXPECT_FALSE(root_.ServiceState(nullptr)) << "the service stays behind the last user";
    const size_t at = child.Output().find("pid=");
    ASSERT_NE(at, std::string::npos);
    // The child would not end by itself. The number starts 4 characters after the match, behind
    // "pid=", and the assertion before makes sure there was a match to count from. The wait below
    // then collects the killed process.
    kill(std::atoi(child.Output().c_str() + at + 4), SIGKILL);
    ASSERT_TRUE(child.Wait(plat::kInfinite));
}

}  // namespace
