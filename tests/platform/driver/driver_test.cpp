#include "platform/driver/driver.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/clock.h"
#include "platform/sim/description.h"
#include "platform/sim/machine.h"
#include "platform/sim/turns.h"
#include "tests/platform/sim/test_model.h"
#include "tests/support/temp_root.h"

namespace {

const uint32_t kOs = pdrv::ControlCode(pdrv::kFunctionOsServices);
const uint32_t kPci = pdrv::ControlCode(pdrv::kFunctionPci);
const uint32_t kIrq = pdrv::ControlCode(pdrv::kFunctionInterrupt);
const uint32_t kAdapter = pdrv::ControlCode(pdrv::kFunctionAdapter);

constexpr uint32_t kProbeWord = 0x00000003;   // 0000:03:00.0
constexpr uint32_t kProbe1Word = 0x00002003;  // 0000:03:00.1

// A request block: the 16-byte header, then `size` parameter bytes.
class Block {
  public:
    Block(uint32_t id, uint32_t size) : bytes_(16 + size, 0), size_(size) {
        Put32(0, id);
        Put32(8, size);
    }
    void Put32(size_t o, uint32_t v) { std::memcpy(&bytes_[o], &v, 4); }
    void Put64(size_t o, uint64_t v) { std::memcpy(&bytes_[o], &v, 8); }
    void Put8(size_t o, uint8_t v) { bytes_[o] = v; }
    uint32_t Get32(size_t o) const {
        uint32_t v;
        std::memcpy(&v, &bytes_[o], 4);
        return v;
    }
    uint64_t Get64(size_t o) const {
        uint64_t v;
        std::memcpy(&v, &bytes_[o], 8);
        return v;
    }
    uint16_t Get16(size_t o) const { return uint16_t(bytes_[o] | bytes_[o + 1] << 8); }
    uint8_t Get8(size_t o) const { return bytes_[o]; }
    std::string Text(size_t o) const {
        return std::string(reinterpret_cast<const char*>(&bytes_[o]));
    }
    uint8_t* data() { return bytes_.data(); }
    uint32_t full() const { return 16 + size_; }
    uint32_t shortLength() const { return size_; }

  private:
    std::vector<uint8_t> bytes_;
    uint32_t size_;
};

class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::RegisterTestProbe();
        sim::Clock::ResetForTests();
        pdrv::SetPciConfigStatusForTests(0);
        ASSERT_TRUE(testsupport::WriteMachine(root_.path(), testsupport::ProbeMachine()));
        std::string error;
        s_ = pdrv::Open(&error);
        ASSERT_NE(s_, nullptr) << error;
        m_ = sim::ProcessMachine();
        ASSERT_NE(m_, nullptr);
    }
    void TearDown() override {
        pdrv::Close(s_);
        pdrv::SetPciConfigStatusForTests(0);
    }
    bool Call(uint32_t code, Block& b, bool full = true) {
        return pdrv::Control(s_, code, b.data(), full ? b.full() : b.shortLength());
    }
    // Helpers in the shape the core uses them.
    uint32_t PortRead32(uint32_t port) {
        Block b(3, 16);
        b.Put32(24, port);
        EXPECT_TRUE(Call(kOs, b));
        return b.Get32(16);
    }
    void PortWrite32(uint32_t port, uint32_t v) {
        Block b(9, 16);
        b.Put32(20, port);
        b.Put32(24, v);
        EXPECT_TRUE(Call(kOs, b));
        EXPECT_EQ(b.Get8(16), 1);
    }
    uint32_t Map(uint64_t phys, uint32_t len, uint32_t id = 25) {
        Block b(id, 24);
        b.Put32(16, 1);
        b.Put64(24, phys);
        b.Put32(32, len);
        EXPECT_TRUE(Call(kOs, b, false));
        EXPECT_EQ(b.Get32(16), 0u);
        EXPECT_EQ(b.Get32(32), len);
        return b.Get32(20);
    }
    uint32_t Unmap(uint32_t address, uint32_t id = 26) {
        Block b(id, 24);
        b.Put32(16, 1);
        b.Put32(20, address);
        EXPECT_TRUE(Call(kOs, b, false));
        return b.Get32(16);
    }
    uint32_t MmioRead(uint32_t address, uint32_t id = 15) {
        Block b(id, 16);
        b.Put32(24, address);
        EXPECT_TRUE(Call(kOs, b));
        return b.Get32(16);
    }
    uint8_t MmioWrite(uint32_t address, uint32_t value, uint32_t id = 21) {
        Block b(id, 16);
        b.Put32(20, address);
        b.Put32(24, value);
        EXPECT_TRUE(Call(kOs, b));
        return b.Get8(16);
    }
    uint32_t Bar0() { return m_->Config({0, 3, 0, 0})->Read(0x10, 4) & ~0xFu; }
    testsupport::TestProbe* Probe() {
        return dynamic_cast<testsupport::TestProbe*>(m_->Model({0, 3, 0, 0}));
    }
    uint32_t NewContext() {
        Block b(3, 4);
        EXPECT_TRUE(Call(kAdapter, b));
        return b.Get32(16);
    }

    testsupport::TempRoot root_;
    pdrv::Session* s_ = nullptr;
    sim::Machine* m_ = nullptr;
};

TEST_F(DriverTest, EveryFunctionIdTakesBothLengthsAndNothingElse) {
    struct Case {
        uint32_t code, id, size;
    } cases[] = {
        {kOs, 1, 16},       {kOs, 2, 16},     {kOs, 3, 16},       {kOs, 7, 16},
        {kOs, 8, 16},       {kOs, 9, 16},     {kOs, 13, 16},      {kOs, 14, 16},
        {kOs, 15, 16},      {kOs, 19, 16},    {kOs, 20, 16},      {kOs, 21, 16},
        {kOs, 25, 24},      {kOs, 26, 24},    {kOs, 36, 4},       {kOs, 37, 16},
        {kOs, 38, 32},      {kOs, 39, 8},     {kOs, 47, 204},     {kOs, 48, 12},
        {kOs, 49, 12},      {kOs, 50, 12},    {kOs, 51, 12},      {kOs, 54, 1},
        {kOs, 55, 32},      {kOs, 56, 8},     {kOs, 57, 24},      {kOs, 58, 24},
        {kOs, 59, 16},      {kPci, 1, 2},     {kPci, 2, 272},     {kPci, 3, 536},
        {kPci, 4, 280},     {kPci, 5, 280},   {kPci, 6, 288},     {kOs, 27, 8},
        {kOs, 40, 8},       {kOs, 41, 8},     {kOs, 42, 16},      {kIrq, 1, 12},
        {kIrq, 2, 12},      {kIrq, 3, 12},    {kAdapter, 1, 272}, {kAdapter, 2, 264},
        {kAdapter, 3, 4},   {kAdapter, 4, 4}, {kAdapter, 6, 4},   {kAdapter, 7, 272},
        {kAdapter, 8, 272},
    };
    for (const auto& c : cases) {
        Block b(c.id, c.size + 8);  // room for a wrong length
        EXPECT_TRUE(pdrv::Control(s_, c.code, b.data(), c.size))
            << std::hex << c.code << " " << std::dec << c.id;
        EXPECT_TRUE(pdrv::Control(s_, c.code, b.data(), 16 + c.size)) << c.id;
        EXPECT_FALSE(pdrv::Control(s_, c.code, b.data(), c.size + 1)) << c.id;
        EXPECT_FALSE(pdrv::Control(s_, c.code, b.data(), 16 + c.size + 4)) << c.id;
    }
    for (auto [code, id] :
         {std::pair{kOs, 28u}, {kOs, 43u}, {kOs, 99u}, {kPci, 7u}, {kIrq, 4u}, {kAdapter, 5u}}) {
        Block b(id, 16);
        EXPECT_FALSE(Call(code, b)) << id;
    }
    Block b(3, 16);
    EXPECT_FALSE(pdrv::Control(s_, pdrv::ControlCode(0x805), b.data(), b.full()));
    EXPECT_FALSE(pdrv::Control(nullptr, kOs, b.data(), b.full()));
    EXPECT_FALSE(pdrv::Control(s_, kOs, nullptr, b.full()));
}

TEST_F(DriverTest, PortRequestsReachConfigurationSpaceIoBarsOrFloat) {
    PortWrite32(0xCF8, 0x80030000);  // bus 3, device 0, function 0, dword 0
    EXPECT_EQ(PortRead32(0xCFC), 0x51507A5Cu);
    Block b8(1, 16);
    b8.Put32(24, 0xCFD);
    ASSERT_TRUE(Call(kOs, b8));
    EXPECT_EQ(b8.Get32(16), 0x7Au);
    Block b16(2, 16);
    b16.Put32(24, 0xCFE);
    ASSERT_TRUE(Call(kOs, b16));
    EXPECT_EQ(b16.Get32(16), 0x5150u);
    // An 8-bit write at 0xCFC + 0 of dword 15 sets the interrupt line only.
    PortWrite32(0xCF8, 0x8003003C);
    Block w8(7, 16);
    w8.Put32(20, 0xCFC);
    w8.Put32(24, 0x1234);
    ASSERT_TRUE(Call(kOs, w8));
    EXPECT_EQ(w8.Get8(16), 1);
    EXPECT_EQ(PortRead32(0xCFC) & 0xFFFF, 0x0134u);

    uint32_t io = m_->Config({0, 3, 0, 0})->Read(0x20, 4) & ~3u;
    EXPECT_EQ(PortRead32(io), testsupport::kProbeIoId);
    PortWrite32(io + 4, 0x600D);
    EXPECT_EQ(PortRead32(io + 4), 0x600Du);
    EXPECT_EQ(PortRead32(0x80), 0xFFFFFFFFu);
    Block far(9, 16);
    far.Put32(20, 0x10000);
    ASSERT_TRUE(Call(kOs, far));
    EXPECT_EQ(far.Get8(16), 0);
}

// A window holds a physical range, not a BAR: when a configuration write moves the BAR or
// turns its decode off, accesses through the window reach what lies there now, and the BAR's
// model again once it is back. Windows beyond those the driver keeps at hand reach their BARs
// all the same.
TEST_F(DriverTest, WindowsFollowTheAddressMapAndEveryWindowReachesItsBar) {
    auto configWrite = [this](uint32_t word, uint32_t index, uint32_t value) {
        Block b(5, 280);
        b.Put32(24, word);
        b.Put32(288, index);
        b.Put32(292, value);
        EXPECT_TRUE(Call(kPci, b));
        EXPECT_EQ(b.Get32(16), 0u);
    };
    const uint32_t bar0 = Bar0(), elsewhere = 0xD0000000;
    const uint32_t w = Map(bar0, 0x20000);
    EXPECT_EQ(MmioWrite(w + 4, 0x1234), 1);
    EXPECT_EQ(MmioRead(w + 4), 0x1234u);
    configWrite(kProbeWord, 4, elsewhere);
    EXPECT_EQ(MmioRead(w + 4), 0xFFFFFFFFu) << "nothing decodes the old range";
    const uint32_t moved = Map(elsewhere, 0x1000);
    EXPECT_EQ(MmioRead(moved + 4), 0x1234u);
    configWrite(kProbeWord, 4, bar0);
    EXPECT_EQ(MmioRead(w + 4), 0x1234u);
    EXPECT_EQ(MmioRead(moved + 4), 0xFFFFFFFFu);
    const uint32_t command = m_->Config({0, 3, 0, 0})->Read(0x04, 4);
    configWrite(kProbeWord, 1, command & ~2u);
    EXPECT_EQ(MmioRead(w + 4), 0xFFFFFFFFu) << "memory decode is off";
    configWrite(kProbeWord, 1, command);
    EXPECT_EQ(MmioRead(w), testsupport::kProbeId);

    // Twelve windows in turn on the scratch registers of the two functions.
    const uint32_t bar0Of1 = m_->Config({0, 3, 0, 1})->Read(0x10, 4) & ~0xFu;
    std::vector<uint32_t> windows;
    for (uint32_t i = 0; i < 12; ++i) {
        windows.push_back(Map((i % 2 ? bar0Of1 : bar0) + 4, 4));
        EXPECT_EQ(MmioWrite(windows.back(), i), 1);
    }
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(MmioRead(windows[i]), i % 2 ? 11u : 10u) << i;
    for (uint32_t window : windows) EXPECT_EQ(Unmap(window), 0u);
    EXPECT_EQ(Unmap(moved), 0u);
    EXPECT_EQ(Unmap(w), 0u);
}

TEST_F(DriverTest, MappedWindowsDispatchToTheModelAndFaultOnPlainAccess) {
    uint32_t w = Map(Bar0(), 0x20000);
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(pdrv::IsWindowAddress(w));
    EXPECT_TRUE(pdrv::IsWindowAddress(w + 0x1FFFF));
    EXPECT_FALSE(pdrv::IsWindowAddress(w + 0x20000));
    EXPECT_EQ(MmioRead(w), testsupport::kProbeId);
    EXPECT_EQ(MmioWrite(w + 4, 0x11223344), 1);
    EXPECT_EQ(MmioRead(w + 4, 13), 0x44u);
    EXPECT_EQ(MmioRead(w + 6, 14), 0x1122u);
    EXPECT_EQ(MmioWrite(w + 4, 0xAB, 19), 1);
    EXPECT_EQ(pdrv::WindowRead(w + 4, 4), 0xABu);  // the probe keeps the written value
    pdrv::WindowWrite(w + 4, 4, 0x5A5A5A5A);
    EXPECT_EQ(MmioRead(w + 4), 0x5A5A5A5Au);
    EXPECT_EQ(Probe()->reads, 5u);
    // A second window on the same registers, with the page offset kept.
    uint32_t w2 = Map(Bar0() + 0x104, 8, 57);
    EXPECT_EQ(w2 & 0xFFF, 0x104u);
    pdrv::WindowWrite(w2, 1, 0x42);
    EXPECT_EQ(Probe()->buffer[4], 0x42);
    EXPECT_EQ(Unmap(w2, 58), 0u);
    EXPECT_EQ(Unmap(w), 0u);
    EXPECT_EQ(Unmap(w), 1u);
    EXPECT_FALSE(pdrv::IsWindowAddress(w));
    EXPECT_EQ(MmioRead(w), 0u);  // no longer mapped: the preset stays
    EXPECT_EQ(MmioWrite(w, 1), 0);
    Block zero(25, 24);
    zero.Put32(16, 1);
    zero.Put64(24, Bar0());
    ASSERT_TRUE(Call(kOs, zero, false));
    EXPECT_EQ(zero.Get32(16), 1u);  // nothing to map

    uint32_t w3 = Map(Bar0(), 0x1000);
    EXPECT_DEATH({ (void)*reinterpret_cast<volatile uint32_t*>(uintptr_t(w3)); }, "");
}

// The inline test of the windows used last takes only an access wholly inside one of them while
// the address map is as it was: a pointer whose low 32 bits name the window, an access that
// starts below it or runs past its end, and a window shorter than a dword go the table's way
// (where a stray address faults), and so does every access once an address map has changed or a
// machine has come or gone, and while threads take turns on the clock.
TEST_F(DriverTest, OnlyAnAccessWhollyInsideAWindowUsedLastIsTakenInline) {
    const uint32_t w = Map(Bar0(), 0x1000);
    uint32_t v = 0;
    ASSERT_TRUE(pdrv::TryWindowRead(w, 4, &v));
    EXPECT_EQ(v, testsupport::kProbeId);
    struct Case {
        uint64_t address;
        unsigned width;
        bool inline_;
    };
    const Case cases[] = {
        {w, 4, true},
        {w + 0xFFC, 4, true},
        {w + 0xFFE, 2, true},
        {w + 0xFFF, 1, true},
        {w + 0xFFD, 4, false},
        {w + 0xFFF, 2, false},
        {w - 1, 1, false},
        {w - 2, 4, false},
        {(uint64_t{1} << 32) + w, 4, false},
        {0, 1, false},
        {~uint64_t{0} - 1, 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdrv::detail::TryHotRead(c.address, c.width, &v), c.inline_)
            << std::hex << c.address << " width " << c.width;

    const uint32_t tiny = Map(Bar0() + 4, 2);
    ASSERT_TRUE(pdrv::TryWindowRead(tiny, 1, &v));
    EXPECT_FALSE(pdrv::detail::TryHotRead(tiny, 1, &v));
    EXPECT_TRUE(pdrv::detail::TryHotRead(w, 4, &v)) << "the window before stays in use";

    const uint32_t command = m_->Config({0, 3, 0, 0})->Read(0x04, 4);
    m_->ConfigWrite({0, 3, 0, 0}, 0x04, 4, command);  // the same decode, a new address map
    EXPECT_FALSE(pdrv::detail::TryHotRead(w, 4, &v));
    ASSERT_TRUE(pdrv::TryWindowRead(w, 4, &v));
    EXPECT_TRUE(pdrv::detail::TryHotRead(w, 4, &v));
    std::string error;
    std::unique_ptr<sim::Machine> other =
        sim::Machine::Create(testsupport::ProbeMachine(), root_.path(), &error);
    ASSERT_NE(other, nullptr) << error;
    EXPECT_FALSE(pdrv::detail::TryHotRead(w, 4, &v)) << "another machine";
    ASSERT_TRUE(pdrv::TryWindowRead(w, 4, &v));
    other.reset();
    EXPECT_FALSE(pdrv::detail::TryHotRead(w, 4, &v)) << "a machine gone";
    ASSERT_TRUE(pdrv::TryWindowRead(w, 4, &v));
    EXPECT_TRUE(pdrv::detail::TryHotRead(w, 4, &v));
    {
        // An inline access takes no turns: none while threads take them.
        sim::TurnScope turns;
        std::thread partner = sim::StartJoinedThread([] {});
        EXPECT_FALSE(pdrv::detail::TryHotRead(w, 4, &v)) << "threads take turns";
        ASSERT_TRUE(pdrv::TryWindowRead(w, 4, &v));
        EXPECT_FALSE(pdrv::detail::TryHotRead(w, 4, &v)) << "made hot while threads take turns";
        sim::Turns::Delay(1000);
        partner.join();
    }
    ASSERT_TRUE(pdrv::TryWindowRead(w, 4, &v));
    EXPECT_TRUE(pdrv::detail::TryHotRead(w, 4, &v));
    EXPECT_EQ(Unmap(tiny), 0u);
    EXPECT_EQ(Unmap(w), 0u);
    EXPECT_FALSE(pdrv::detail::TryHotRead(w, 4, &v));
}

// A register that its model answers by a plain function is written through that function by a
// dword access of it on a hot window only; any other width or register goes to the model's
// dispatch, and the register holds what was written either way.
TEST_F(DriverTest, AModelsHotRegisterTakesItsFunctionOnlyForAWholeWordOfIt) {
    const uint32_t w = Map(Bar0(), 0x1000);
    uint32_t v = 0;
    ASSERT_TRUE(pdrv::TryWindowRead(w, 4, &v));
    const struct {
        uint64_t address;
        unsigned width;
        uint32_t value;
        bool hot;
    } cases[] = {
        {w + 4, 4, 0x11223344, true},
        {w + 4, 1, 0x55, false},
        {w + 4, 2, 0x6677, false},
        {w + 0x104, 4, 0x8899AABB, false},
    };
    for (const auto& c : cases) {
        const uint64_t before = Probe()->hotWrites;
        EXPECT_TRUE(pdrv::detail::TryHotWrite(c.address, c.width, c.value))
            << std::hex << c.address;
        EXPECT_EQ(Probe()->hotWrites - before, c.hot ? 1u : 0u)
            << std::hex << c.address << " width " << c.width;
    }
    EXPECT_EQ(MmioRead(w + 4), 0x6677u);  // the scratch register holds the last write whole
    EXPECT_EQ(MmioRead(w + 0x104), 0x8899AABBu);
    EXPECT_EQ(Unmap(w), 0u);
}

TEST_F(DriverTest, FirmwareAndEcamAreReachedThroughMappedLowMemory) {
    // The core's root-pointer search: 8 bytes mapped, copied and unmapped per 16-byte step.
    uint32_t found = 0;
    for (uint32_t a = 0xE0000; a < 0x100000 && !found; a += 16) {
        uint32_t w = Map(a, 8);
        char sig[8];
        for (int i = 0; i < 8; ++i) sig[i] = char(pdrv::WindowRead(w + i, 1));
        EXPECT_EQ(Unmap(w), 0u);
        if (std::memcmp(sig, "RSD PTR ", 8) == 0) found = a;
    }
    ASSERT_NE(found, 0u);
    // Copy (id 49) from the mapped MCFG into process memory below 4 GiB.
    void* low =
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    ASSERT_NE(low, MAP_FAILED);
    uint32_t rsdt = pdrv::WindowRead(Map(found + 16, 4), 4);
    uint32_t w = Map(rsdt + 36, 4);
    uint32_t mcfg = pdrv::WindowRead(w, 4);
    uint32_t wm = Map(mcfg, 52);
    Block copy(49, 12);
    copy.Put32(16, wm);
    copy.Put32(20, uint32_t(uintptr_t(low)));
    copy.Put32(24, 52);
    ASSERT_TRUE(Call(kOs, copy, false));
    EXPECT_EQ(std::memcmp(low, "MCFG", 4), 0);
    uint32_t base;
    std::memcpy(&base, static_cast<uint8_t*>(low) + 44, 4);
    EXPECT_EQ(base, sim::kEcamBase);
    // One function's configuration page through the window.
    uint32_t page = Map(base | 3u << 20, 0x1000);
    EXPECT_EQ(MmioRead(page), 0x51507A5Cu);
    EXPECT_EQ(pdrv::WindowRead(page + 0x100, 4) & 0xFFFF, 0x0003u);  // device serial number
    munmap(low, 4096);
}

TEST_F(DriverTest, DelaysAdvanceTheVirtualClock) {
    Block b(36, 4);
    b.Put32(16, 5000);
    uint64_t t0 = sim::Clock::NowNs();
    ASSERT_TRUE(Call(kOs, b, false));
    EXPECT_EQ(sim::Clock::NowNs() - t0, 5000u * 1000);
    b.Put32(16, 0xFFFFFFFF);  // over an hour of virtual time, at once
    ASSERT_TRUE(Call(kOs, b));
    EXPECT_EQ(sim::Clock::NowNs() - t0, (5000ull + 0xFFFFFFFFull) * 1000);
}

TEST_F(DriverTest, DriverMemoryIsReachableByTheModelByPhysicalAddress) {
    for (uint32_t allocId : {38u, 55u}) {
        Block a(allocId, 32);
        a.Put32(20, 256);
        a.Put32(24, 0x1000);
        a.Put32(40, uint32_t(getpid()));
        ASSERT_TRUE(Call(kOs, a, false));
        uint32_t va = a.Get32(16);
        uint64_t phys = a.Get64(32);
        ASSERT_NE(va, 0u);
        EXPECT_EQ(va % 0x1000, 0u);
        for (uint32_t physId : {37u, 59u}) {
            Block p(physId, 16);
            p.Put32(24, va + 8);
            ASSERT_TRUE(Call(kOs, p, false));
            EXPECT_EQ(p.Get64(16), phys + 8);
        }
        // Fill, then copy in from process memory, all by driver request.
        Block fill(48, 12);
        fill.Put32(16, 0xEE);
        fill.Put32(20, va);
        fill.Put32(24, 256);
        ASSERT_TRUE(Call(kOs, fill, false));
        uint8_t* dma = reinterpret_cast<uint8_t*>(uintptr_t(va));
        EXPECT_EQ(dma[255], 0xEE);
        uint32_t src = va + 128;
        Block c50(50, 12);
        c50.Put32(16, src);
        c50.Put32(20, va);
        c50.Put32(24, 4);
        dma[128] = 1, dma[129] = 2, dma[130] = 3, dma[131] = 4;
        ASSERT_TRUE(Call(kOs, c50, false));
        EXPECT_EQ(dma[2], 3);
        // The model reads it by bus address and writes back.
        uint32_t w = Map(Bar0(), 0x1000);
        pdrv::WindowWrite(w + 0x10, 4, uint32_t(phys));
        pdrv::WindowWrite(w + 0x14, 4, uint32_t(phys >> 32));
        pdrv::WindowWrite(w + 0x18, 4, 256);
        pdrv::WindowWrite(w + 0x1C, 4, 1);
        EXPECT_EQ(pdrv::WindowRead(w + 0x20, 4), 1u);
        EXPECT_EQ(Probe()->buffer[0], 1);
        EXPECT_EQ(Probe()->buffer[200], 0xEE);
        Probe()->buffer[9] = 0x99;
        pdrv::WindowWrite(w + 0x1C, 4, 2);
        EXPECT_EQ(dma[9], 0x99);
        // Copy from driver memory into the model's buffer through the window (id 51's reverse).
        Block c49(49, 12);
        c49.Put32(16, w + 0x100);
        c49.Put32(20, va + 64);
        c49.Put32(24, 16);
        ASSERT_TRUE(Call(kOs, c49, false));
        EXPECT_EQ(dma[64], 1);
        EXPECT_EQ(Unmap(w), 0u);
        // Free: the address is no longer driver memory.
        Block f(allocId == 38 ? 39 : 56, 8);
        f.Put32(16, va);
        ASSERT_TRUE(Call(kOs, f, false));
        Block p(37, 16);
        p.Put32(24, va);
        ASSERT_TRUE(Call(kOs, p, false));
        EXPECT_EQ(p.Get64(16), 0u);
    }
    Block bad(38, 32);
    bad.Put32(20, 64);
    bad.Put32(24, 3);  // not a power of two
    ASSERT_TRUE(Call(kOs, bad, false));
    EXPECT_EQ(bad.Get32(16), 0u);
    // A copy into memory that is not driver memory copies nothing.
    auto* plain = static_cast<uint8_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0));
    ASSERT_NE(plain, MAP_FAILED);
    plain[0] = 7;
    plain[100] = 9;
    Block c(51, 12);
    c.Put32(16, uint32_t(uintptr_t(plain + 100)));
    c.Put32(20, uint32_t(uintptr_t(plain)));
    c.Put32(24, 4);
    ASSERT_TRUE(Call(kOs, c, false));
    EXPECT_EQ(plain[0], 7);
    munmap(plain, 4096);
}

TEST_F(DriverTest, PciConfigurationDwordsByLocationRecord) {
    Block r(4, 280);
    r.Put32(24, kProbeWord);
    r.Put32(288, 0);
    ASSERT_TRUE(Call(kPci, r));
    EXPECT_EQ(r.Get32(16), 0u);
    EXPECT_EQ(r.Get32(292), 0x51507A5Cu);
    r.Put32(288, 0x100 / 4);
    ASSERT_TRUE(Call(kPci, r));
    EXPECT_EQ(r.Get32(292) & 0xFFFF, 0x0003u);
    r.Put32(288, 1023);
    ASSERT_TRUE(Call(kPci, r));
    EXPECT_EQ(r.Get32(16), 0u);
    r.Put32(288, 1024);
    r.Put32(292, 0);
    ASSERT_TRUE(Call(kPci, r));
    EXPECT_EQ(r.Get32(16), 1u);

    Block w(5, 280);
    w.Put32(24, kProbe1Word);
    w.Put32(288, 15);
    w.Put32(292, 0x0000002A);
    ASSERT_TRUE(Call(kPci, w));
    EXPECT_EQ(w.Get32(16), 0u);
    PortWrite32(0xCF8, 0x8003013C);
    EXPECT_EQ(PortRead32(0xCFC) & 0xFF, 0x2Au);

    pdrv::SetPciConfigStatusForTests(0xC86A4009);
    Block f(4, 280);
    f.Put32(24, kProbeWord);
    ASSERT_TRUE(Call(kPci, f));
    EXPECT_EQ(f.Get32(16), 0xC86A4009u);
    EXPECT_EQ(f.Get32(292), 0u);
    w.Put32(292, 0x33);
    ASSERT_TRUE(Call(kPci, w));
    EXPECT_EQ(w.Get32(16), 0xC86A4009u);
    pdrv::SetPciConfigStatusForTests(0);
    EXPECT_EQ(PortRead32(0xCFC) & 0xFF, 0x2Au);  // the refused write wrote nothing

    // Count, enumeration and the 64-dword header.
    Block n(1, 2);
    ASSERT_TRUE(Call(kPci, n));
    EXPECT_EQ(n.Get16(16), 4u);
    Block e(2, 264 * 4 + 272);
    e.Put32(20, 4);
    ASSERT_TRUE(Call(kPci, e));
    EXPECT_EQ(e.Get32(16), 0u);
    EXPECT_EQ(e.Get32(24 + 264 * 2), kProbeWord);
    EXPECT_EQ(e.Text(24 + 264 * 2 + 4).rfind("VEN_7A5C&DEV_5150&SUBSYS_00017A5C&REV_02\\", 0), 0u);
    EXPECT_EQ(e.Get32(24 + 264 * 2 + 260), 0xA55A5AA5u);
    Block h(3, 536);
    h.Put32(24, kProbeWord);
    ASSERT_TRUE(Call(kPci, h));
    EXPECT_EQ(h.Get32(292 + 8), 0x02000002u);
}

TEST_F(DriverTest, InterruptHooksSeeTheModelsInterrupts) {
    uint32_t ctx = NewContext();
    Block bind(1, 272);
    bind.Put32(16, ctx);
    bind.Put32(24, kProbeWord);
    ASSERT_TRUE(Call(kAdapter, bind));

    auto irq = [&](uint32_t id, uint32_t context) {
        Block b(id, 12);
        b.Put32(16, 1);
        b.Put32(24, context);
        EXPECT_TRUE(Call(kIrq, b, false));
        return id == 2 ? uint32_t(b.Get8(20)) : b.Get32(16);
    };
    uint32_t w = Map(Bar0(), 0x1000);
    pdrv::WindowWrite(w + 8, 4, 1);  // before the hook: not counted
    EXPECT_EQ(irq(1, ctx), 0u);
    EXPECT_EQ(irq(2, ctx), 0u);
    pdrv::WindowWrite(w + 8, 4, 1);
    EXPECT_EQ(irq(2, ctx), 1u);
    EXPECT_EQ(irq(2, ctx), 1u);  // since the hook, not since the last question
    EXPECT_EQ(irq(3, ctx), 0u);
    EXPECT_EQ(irq(2, ctx), 0u);
    EXPECT_EQ(irq(3, ctx), 1u);  // not hooked
    uint32_t loose = NewContext();
    EXPECT_EQ(irq(1, loose), 1u);  // no location bound
    EXPECT_EQ(irq(1, 9999), 1u);
}

TEST_F(DriverTest, DeviceContextsNameTheirDevice) {
    uint32_t a = NewContext(), b = NewContext();
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    auto name = [&](uint32_t ctx) {
        Block n(2, 264);
        n.Put32(16, ctx);
        EXPECT_TRUE(Call(kAdapter, n));
        return n.Text(20);
    };
    EXPECT_EQ(name(a), "");
    Block bind(1, 272);
    bind.Put32(16, a);
    bind.Put32(24, kProbe1Word);
    ASSERT_TRUE(Call(kAdapter, bind));
    std::string n = name(a);
    EXPECT_EQ(n.rfind("\\??\\PCI#VEN_7A5C&DEV_5150&SUBSYS_00000000&REV_00#", 0), 0u) << n;
    EXPECT_NE(n.find("#{ad498944-762f-11d0-8dcb-00c04fc3358c}"), std::string::npos);
    Block f(4, 4);
    f.Put32(16, a);
    ASSERT_TRUE(Call(kAdapter, f));
    EXPECT_EQ(name(a), "");
}

TEST_F(DriverTest, DebugOutputSwitchAndText) {
    Block on(54, 1);
    on.Put8(16, 1);
    ASSERT_TRUE(Call(kOs, on));
    Block t(47, 204);
    t.Put32(16, 0xC86A800B);
    std::memcpy(t.data() + 20, "driver says hello\n", 19);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Call(kOs, t));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "driver says hello\n");
    EXPECT_EQ(t.Get32(16), 0u);
}

// The user count and the in-use marks, seen by two processes.
class DriverProcessesTest : public DriverTest {
  protected:
    uint32_t Users() {
        Block b(6, 4);
        EXPECT_TRUE(Call(kAdapter, b, false));
        return b.Get32(16);
    }
    uint8_t Mark(uint32_t word, bool inUse) {
        Block b(7, 272);
        b.Put32(16, word);
        b.Put8(281, inUse ? 1 : 0);
        EXPECT_TRUE(Call(kAdapter, b, false));
        return b.Get8(280);
    }
    uint8_t Marked(uint32_t word) {
        Block b(8, 272);
        b.Put32(16, word);
        EXPECT_TRUE(Call(kAdapter, b, false));
        return b.Get8(280);
    }
};

TEST_F(DriverProcessesTest, CountAndMarksAreSharedAndDieWithTheirProcess) {
    EXPECT_EQ(Users(), 1u);
    EXPECT_EQ(Mark(kProbe1Word, true), 1);
    EXPECT_EQ(Mark(kProbe1Word, true), 1);  // ours already

    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child: its own session, its own mark, then it ends without closing anything.
        std::string error;
        pdrv::Session* s = pdrv::Open(&error);
        s_ = s;
        char report[5] = {
            char(s ? 1 : 0),
            char(Users()),
            char(Mark(kProbeWord, true)),
            char(Mark(kProbe1Word, true)),  // held by the parent: refused
            char(Marked(kProbe1Word)),
        };
        if (write(toParent[1], report, sizeof report) != sizeof report) _exit(2);
        char go;
        if (read(toChild[0], &go, 1) != 1) _exit(2);
        _exit(0);
    }
    char report[5] = {};
    ASSERT_EQ(read(toParent[0], report, sizeof report), 5);
    EXPECT_EQ(report[0], 1);
    EXPECT_EQ(report[1], 2);  // two processes have the driver open
    EXPECT_EQ(report[2], 1);
    EXPECT_EQ(report[3], 0);
    EXPECT_EQ(report[4], 1);
    EXPECT_EQ(Users(), 2u);
    EXPECT_EQ(Marked(kProbeWord), 1);
    EXPECT_EQ(Mark(kProbeWord, true), 0);   // the child holds it
    EXPECT_EQ(Mark(kProbeWord, false), 0);  // and only it may give it up

    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child ended without closing: it counts no more and holds nothing.
    EXPECT_EQ(Users(), 1u);
    EXPECT_EQ(Marked(kProbeWord), 0);
    EXPECT_EQ(Mark(kProbeWord, true), 1);
    EXPECT_EQ(Mark(kProbeWord, false), 1);
    EXPECT_EQ(Mark(kProbe1Word, false), 1);
    EXPECT_EQ(Marked(kProbe1Word), 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

// A mark another process holds names its holder to a process that waits for it, and the wait
// ends when the holder gives it up or ends. The device's model, which is each process's own,
// is made afresh when a process takes the mark over from another (which may have changed the
// device meanwhile), and kept when it takes back a mark it gave up itself.
TEST_F(DriverProcessesTest, AHeldMarkNamesItsHolderWhoIsWaitedForAndTakenOverFrom) {
    const uint64_t bar0 = m_->Config({0, 3, 0, 0})->Read(0x10, 4) & ~0xFu;
    m_->PhysWrite(bar0 + 4, 4, 0x1234);  // what this process's model of the device holds
    EXPECT_EQ(Mark(kProbeWord, true), 1);
    EXPECT_EQ(Mark(kProbeWord, false), 1);
    EXPECT_EQ(Mark(kProbeWord, true), 1);
    EXPECT_EQ(m_->PhysRead(bar0 + 4, 4), 0x1234u);  // our own mark again: the model stays
    EXPECT_EQ(Mark(kProbeWord, false), 1);
    pdrv::MarkHolder holder;
    EXPECT_FALSE(pdrv::LocationMarkHolder(kProbeWord, &holder));

    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child: takes the mark, gives it up when told, takes it again and ends holding it.
        std::string error;
        s_ = pdrv::Open(&error);
        char step = 0;
        if (!s_ || Mark(kProbeWord, true) != 1 || write(toParent[1], "m", 1) != 1) _exit(2);
        if (read(toChild[0], &step, 1) != 1 || Mark(kProbeWord, false) != 1) _exit(2);
        if (read(toChild[0], &step, 1) != 1 || Mark(kProbeWord, true) != 1) _exit(2);
        if (write(toParent[1], "m", 1) != 1) _exit(2);
        _exit(read(toChild[0], &step, 1) == 1 ? 0 : 2);  // ends, holding it, when told
    }
    char step = 0;
    ASSERT_EQ(read(toParent[0], &step, 1), 1);
    ASSERT_TRUE(pdrv::LocationMarkHolder(kProbeWord, &holder));
    EXPECT_EQ(holder.pid, long(pid));
    EXPECT_EQ(holder.program, std::string(program_invocation_short_name));
    EXPECT_FALSE(pdrv::WaitForLocationMark(kProbeWord, 0));
    EXPECT_EQ(Mark(kProbeWord, true), 0);

    ASSERT_EQ(write(toChild[1], "r", 1), 1);  // the child gives it up
    EXPECT_TRUE(pdrv::WaitForLocationMark(kProbeWord, 60000));
    EXPECT_FALSE(pdrv::LocationMarkHolder(kProbeWord, &holder));
    EXPECT_EQ(Mark(kProbeWord, true), 1);
    EXPECT_EQ(m_->PhysRead(bar0 + 4, 4), 0u) << "a mark taken over kept the old model";
    EXPECT_EQ(Mark(kProbeWord, false), 1);

    ASSERT_EQ(write(toChild[1], "t", 1), 1);  // the child takes it again and ends holding it
    ASSERT_EQ(read(toParent[0], &step, 1), 1);
    EXPECT_EQ(Mark(kProbeWord, true), 0);
    ASSERT_EQ(write(toChild[1], "e", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(pdrv::WaitForLocationMark(kProbeWord, 0));
    EXPECT_EQ(Mark(kProbeWord, true), 1);
    EXPECT_EQ(Mark(kProbeWord, false), 1);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

// Runs the hook (in this process only) while the machine's load makes the model of the function
// it stands for, after the models of the functions listed before it.
std::function<void()> g_duringLoad;
pid_t g_loadingProcess = 0;

void RegisterLoadGate() {
    if (sim::FindModel("test-load-gate") != nullptr) return;
    sim::ModelInfo info;
    info.name = "test-load-gate";
    info.create = [](const sim::ModelContext& ctx, std::string*) {
        if (g_duringLoad && getpid() == g_loadingProcess) g_duringLoad();
        return std::unique_ptr<sim::Device>(std::make_unique<testsupport::TestProbe>(ctx));
    };
    sim::RegisterModel(std::move(info));
}

// A hold of another process that ends while this process loads its machine ends after this
// process's model of the device was made: the mark taken next makes the model afresh, however
// soon after the load it comes.
TEST_F(DriverProcessesTest, AHoldThatEndsDuringTheLoadStillMakesTheModelAfresh) {
    RegisterLoadGate();
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child: holds the mark until told, then gives it up and ends.
        std::string error;
        s_ = pdrv::Open(&error);
        char step = 0;
        if (!s_ || Mark(kProbeWord, true) != 1 || write(toParent[1], "m", 1) != 1) _exit(2);
        if (read(toChild[0], &step, 1) != 1 || Mark(kProbeWord, false) != 1) _exit(2);
        _exit(write(toParent[1], "r", 1) == 1 ? 0 : 2);
    }
    char step = 0;
    ASSERT_EQ(read(toParent[0], &step, 1), 1);
    // This process loads its machine anew (its description has changed): the probe's model is
    // made first, and the child gives the mark up before the load has ended.
    pdrv::Close(s_);
    nlohmann::json machine = testsupport::ProbeMachine();
    machine["functions"].push_back({{"location", "0000:00:1f.0"},
                                    {"vendor", "0x5A7E"},
                                    {"device", "0x0003"},
                                    {"class", "0x060100"},
                                    {"model", "test-load-gate"}});
    ASSERT_TRUE(testsupport::WriteMachine(root_.path(), machine));
    bool released = false;
    g_loadingProcess = getpid();
    g_duringLoad = [&] {
        released = write(toChild[1], "r", 1) == 1 && read(toParent[0], &step, 1) == 1;
    };
    std::string error;
    s_ = pdrv::Open(&error);
    g_duringLoad = nullptr;
    ASSERT_NE(s_, nullptr) << error;
    ASSERT_TRUE(released);
    m_ = sim::ProcessMachine();
    const uint64_t bar0 = m_->Config({0, 3, 0, 0})->Read(0x10, 4) & ~0xFu;
    m_->PhysWrite(bar0 + 4, 4, 0x1234);  // what this process's model of the device holds
    EXPECT_EQ(Mark(kProbeWord, true), 1);
    EXPECT_EQ(m_->PhysRead(bar0 + 4, 4), 0u) << "a model older than the child's hold was kept";
    EXPECT_EQ(Mark(kProbeWord, false), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

TEST(DriverOpen, NeedsARootWithAMachineAndCountsHandlesPerProcess) {
    testsupport::RegisterTestProbe();
    std::string error;
    {
        testsupport::TempRoot root;
        EXPECT_EQ(pdrv::Open(&error), nullptr);  // no machine.json
        EXPECT_NE(error.find("machine.json"), std::string::npos) << error;
        ASSERT_TRUE(testsupport::WriteMachine(root.path(), testsupport::ProbeMachine()));
        pdrv::Session* a = pdrv::Open(&error);
        pdrv::Session* b = pdrv::Open(&error);
        ASSERT_TRUE(a && b) << error;
        Block n(6, 4);
        ASSERT_TRUE(pdrv::Control(a, kAdapter, n.data(), 4));
        EXPECT_EQ(n.Get32(16), 1u);  // one process, however many handles
        pdrv::Close(a);
        ASSERT_TRUE(pdrv::Control(b, kAdapter, n.data(), 4));
        EXPECT_EQ(n.Get32(16), 1u);
        pdrv::Close(b);
        std::string state = testsupport::ReadFile(root.file("driver-state.json"));
        EXPECT_EQ(nlohmann::json::parse(state)["users"].size(), 0u) << state;

        // A machine.json changed meanwhile (a fault added) is loaded afresh by the next open.
        nlohmann::json j = testsupport::ProbeMachine();
        j["functions"][2]["faults"] = {"stuck-scratch"};
        ASSERT_TRUE(testsupport::WriteMachine(root.path(), j));
        pdrv::Session* c = pdrv::Open(&error);
        ASSERT_TRUE(c) << error;
        sim::Machine* m = sim::ProcessMachine();
        uint64_t bar0 = m->Config({0, 3, 0, 0})->Read(0x10, 4) & ~0xFu;
        m->PhysWrite(bar0 + 4, 4, 0x1234);
        EXPECT_EQ(m->PhysRead(bar0 + 4, 4), 0u);
        pdrv::Close(c);
    }
    ::unsetenv("ROMSMITH_ROOT");
    EXPECT_EQ(pdrv::Open(&error), nullptr);
    EXPECT_NE(error.find("ROMSMITH_ROOT"), std::string::npos);
}

}  // namespace
