#include "platform/sim/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sim/clock.h"
#include "tests/platform/sim/test_model.h"
#include "tests/support/temp_root.h"

using nlohmann::json;
using sim::PciAddress;

namespace {

const PciAddress kHost{0, 0, 0, 0};
const PciAddress kBridge{0, 0, 0x1C, 0};
const PciAddress kProbe{0, 3, 0, 0};
const PciAddress kProbe1{0, 3, 0, 1};

// Runs in the making of a "test-probe-when-used" model (not in the load's check of it): where a
// test lets another thread use the function meanwhile.
std::function<void()> g_whileMaking;

// The test probe, made when its function is first used.
void RegisterProbeMadeWhenUsed() {
    if (sim::FindModel("test-probe-when-used")) return;
    testsupport::RegisterTestProbe();
    sim::ModelInfo info = *sim::FindModel("test-probe");
    info.name = "test-probe-when-used";
    info.example = nullptr;
    info.madeWhenUsed = [](const json&) { return true; };
    info.create = [create = info.create](const sim::ModelContext& ctx, std::string* error) {
        if (!ctx.checking && g_whileMaking) g_whileMaking();
        return create(ctx, error);
    };
    sim::RegisterModel(std::move(info));
}

class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::RegisterTestProbe();
        sim::Clock::ResetForTests();
        Load(testsupport::ProbeMachine());
    }
    void Load(const json& j) {
        ASSERT_TRUE(testsupport::WriteMachine(dir_.path(), j));
        std::string error;
        m_ = sim::Machine::Load(dir_.file("machine.json"), &error);
        ASSERT_TRUE(m_) << error;
    }
    // Configuration mechanism #1, as the core does it: the address to 0xCF8, data at 0xCFC + n.
    uint32_t Cf8(const PciAddress& a, uint32_t offset) {
        return 0x80000000u | uint32_t(a.bus) << 16 | uint32_t(a.device) << 11 |
               uint32_t(a.function) << 8 | (offset & 0xFC);
    }
    uint32_t Read1(const PciAddress& a, uint32_t offset, unsigned width = 4) {
        m_->PortWrite(0xCF8, 4, Cf8(a, offset));
        return m_->PortRead(0xCFC + (offset & 3), width);
    }
    void Write1(const PciAddress& a, uint32_t offset, unsigned width, uint32_t value) {
        m_->PortWrite(0xCF8, 4, Cf8(a, offset));
        m_->PortWrite(0xCFC + (offset & 3), width, value);
    }
    uint64_t EcamAddress(const PciAddress& a, uint32_t offset) {
        return sim::kEcamBase + (uint64_t(a.bus) << 20) + (uint64_t(a.device) << 15) +
               (uint64_t(a.function) << 12) + offset;
    }
    testsupport::TestProbe* Probe(const PciAddress& a = kProbe) {
        return dynamic_cast<testsupport::TestProbe*>(m_->Model(a));
    }

    testsupport::TempDir dir_;
    std::unique_ptr<sim::Machine> m_;
};

TEST_F(MachineTest, BarSizingReadsTheSizeMaskAndMovingABarMovesItsWindow) {
    struct Case {
        uint32_t offset;
        uint32_t sizeMask;  // what reads back after writing all ones
    } cases[] = {
        {0x10, 0xFFFE0000},  // mem32, 128 KiB
        {0x18, 0xFFFFC00C},  // mem64 low half, 16 KiB, prefetchable
        {0x1C, 0xFFFFFFFF},  // mem64 high half
        {0x20, 0xFFFFFFE1},  // I/O, 32 bytes
        {0x14, 0x00000000},  // unimplemented BAR
    };
    for (const auto& c : cases) {
        uint32_t saved = Read1(kProbe, c.offset);
        Write1(kProbe, c.offset, 4, 0xFFFFFFFF);
        EXPECT_EQ(Read1(kProbe, c.offset), c.sizeMask) << std::hex << c.offset;
        Write1(kProbe, c.offset, 4, saved);
        EXPECT_EQ(Read1(kProbe, c.offset), saved) << std::hex << c.offset;
    }
    uint32_t bar0 = Read1(kProbe, 0x10);
    EXPECT_EQ(m_->PhysRead(bar0, 4), testsupport::kProbeId);
    Write1(kProbe, 0x10, 4, 0xD0000000);
    EXPECT_EQ(m_->PhysRead(0xD0000000, 4), testsupport::kProbeId);
    EXPECT_EQ(m_->PhysRead(bar0, 4), 0xFFFFFFFFu);  // nothing decodes the old address now
    // Memory decode off: the BAR answers nothing.
    Write1(kProbe, 0x04, 2, 0);
    EXPECT_EQ(m_->PhysRead(0xD0000000, 4), 0xFFFFFFFFu);
    uint32_t io = Read1(kProbe, 0x20) & ~3u;
    EXPECT_EQ(m_->PortRead(io, 4), 0xFFFFFFFFu);
    Write1(kProbe, 0x04, 2, 3);
    EXPECT_EQ(m_->PortRead(io, 4), testsupport::kProbeIoId);
}

TEST_F(MachineTest, HeaderFieldsFollowTheirAccessRules) {
    uint32_t id = Read1(kProbe, 0);
    EXPECT_EQ(id, 0x51507A5Cu);
    Write1(kProbe, 0, 4, 0x12345678);
    EXPECT_EQ(Read1(kProbe, 0), id);                   // ids are read-only
    EXPECT_EQ(Read1(kProbe, 0x08), 0x02000002u);       // class and revision
    EXPECT_EQ(Read1(kProbe, 0x2C), 0x00017A5Cu);       // subsystem ids
    EXPECT_EQ(Read1(kProbe, 0x3C) & 0xFFFF, 0x010Bu);  // pin A, line 11
    EXPECT_EQ(Read1(kProbe1, 0x3D, 1), 2u);            // pin B
    // Multi-function devices carry bit 7 of the header type, a bridge type 1.
    EXPECT_EQ(Read1(kProbe, 0x0E, 1), 0x80u);
    EXPECT_EQ(Read1(kProbe1, 0x0E, 1), 0x80u);
    EXPECT_EQ(Read1(kHost, 0x0E, 1), 0x00u);
    EXPECT_EQ(Read1(kBridge, 0x0E, 1), 0x01u);
    EXPECT_EQ(Read1(kBridge, 0x18) & 0xFFFFFF, 0x030300u);
    Write1(kBridge, 0x1A, 1, 4);
    EXPECT_EQ(Read1(kBridge, 0x1A, 1), 4u);
    // Status: capability list bit read-only, error bits cleared by writing ones.
    auto* config = m_->Config(kProbe);
    config->Poke(0x06, 2, 0x8010 | 0x2000);
    Write1(kProbe, 0x06, 2, 0x2000 | 0x0010);
    EXPECT_EQ(Read1(kProbe, 0x06, 2), 0x8010u);
    // The model hears about configuration writes.
    EXPECT_FALSE(Probe()->configWrites.empty());
}

TEST_F(MachineTest, CapabilityChainsAreWalkable) {
    EXPECT_TRUE(Read1(kProbe, 0x04) & 0x00100000);  // status: capabilities list
    std::vector<uint32_t> ids;
    for (uint32_t p = Read1(kProbe, 0x34, 1); p != 0 && ids.size() < 48;
         p = Read1(kProbe, p + 1, 1)) {
        EXPECT_EQ(p % 4, 0u);
        EXPECT_GE(p, 0x40u);
        ids.push_back(Read1(kProbe, p, 1));
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x01, 0x05, 0x10, 0x11, 0x03}));
    std::vector<uint32_t> ext;
    for (uint32_t p = 0x100; p != 0 && ext.size() < 16;) {
        uint32_t h = m_->PhysRead(EcamAddress(kProbe, p), 4);
        ext.push_back(h & 0xFFFF);
        EXPECT_EQ((h >> 16) & 0xF, 1u);
        p = h >> 20;
    }
    EXPECT_EQ(ext, (std::vector<uint32_t>{0x0003, 0x000E, 0x0010}));
    auto* config = m_->Config(kProbe);
    uint32_t dsn = config->FindExtendedCapability(0x0003);
    EXPECT_EQ(config->Read(dsn + 4, 4), 0x44556677u);
    EXPECT_EQ(config->Read(dsn + 8, 4), 0x00112233u);
    uint32_t pcie = config->FindCapability(0x10);
    EXPECT_EQ(config->Read(pcie + 0x12, 2), 0x0042u);  // link status: 5 GT/s x4 from link_cap
    uint32_t msix = config->FindCapability(0x11);
    EXPECT_EQ(config->Read(msix + 2, 2), 15u);      // table size - 1
    EXPECT_EQ(config->Read(msix + 8, 4), 0x2002u);  // PBA offset | BIR
    // SR-IOV VF BARs size like BARs.
    uint32_t sriov = config->FindExtendedCapability(0x0010);
    m_->ConfigWrite(kProbe, sriov + 0x24, 4, 0xFFFFFFFF);
    EXPECT_EQ(m_->ConfigRead(kProbe, sriov + 0x24, 4), 0xFFFFC004u);
    EXPECT_EQ(config->FindCapability(0x07), 0u);
    EXPECT_EQ(m_->Config(kHost)->FindCapability(0x01), 0u);
    EXPECT_EQ(m_->ConfigRead(kHost, 0x100, 4), 0u);
}

TEST_F(MachineTest, MechanismOneHonoursByteEnables) {
    // Reads of every width at every byte lane give the lanes of the dword.
    uint32_t dword = Read1(kProbe, 0x08);
    for (unsigned n = 0; n < 4; ++n)
        EXPECT_EQ(Read1(kProbe, 0x08 + n, 1), (dword >> (8 * n)) & 0xFF);
    EXPECT_EQ(Read1(kProbe, 0x08, 2), dword & 0xFFFF);
    EXPECT_EQ(Read1(kProbe, 0x0A, 2), dword >> 16);
    // A byte write at 0xCFD changes that lane only; a word write at 0xCFE the upper half only.
    Write1(kProbe, 0x0C, 4, 0);
    Write1(kProbe, 0x0D, 1, 0xAB);  // latency timer
    EXPECT_EQ(Read1(kProbe, 0x0C), 0x0080AB00u);
    Write1(kProbe, 0x3C, 4, 0x11111111);
    Write1(kProbe, 0x3E, 2, 0xFFFF);  // min grant / max latency: read-only zero
    EXPECT_EQ(Read1(kProbe, 0x3C), 0x00000111u);
    // The enable bit decides; without it data ports float. An absent function reads all ones.
    m_->PortWrite(0xCF8, 4, Cf8(kProbe, 0) & 0x7FFFFFFF);
    EXPECT_EQ(m_->PortRead(0xCFC, 4), 0xFFFFFFFFu);
    EXPECT_EQ(m_->PortRead(0xCF8, 4), Cf8(kProbe, 0) & 0x7FFFFFFF);
    EXPECT_EQ(Read1({0, 7, 0, 0}, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Read1({0, 7, 0, 0}, 0, 2), 0xFFFFu);
    EXPECT_EQ(m_->PortRead(0x80, 1), 0xFFu);  // nothing there
}

TEST_F(MachineTest, EcamShowsWhatMechanismOneShows) {
    for (const PciAddress& a : {kHost, kBridge, kProbe, kProbe1, PciAddress{0, 5, 3, 0}}) {
        for (uint32_t off = 0; off < 0x100; off += 4)
            ASSERT_EQ(m_->PhysRead(EcamAddress(a, off), 4), Read1(a, off))
                << sim::FormatLocation(a) << " " << off;
    }
    for (uint32_t off = 0x100; off < 0x1000; off += 4)
        ASSERT_EQ(m_->PhysRead(EcamAddress(kProbe, off), 4), m_->Config(kProbe)->Read(off, 4));
    // Writes through ECAM follow the same rules, at any width.
    m_->PhysWrite(EcamAddress(kProbe, 0x3C), 1, 0x05);
    EXPECT_EQ(Read1(kProbe, 0x3C, 1), 5u);
    m_->PhysWrite(EcamAddress(kProbe, 0x00), 4, 0);
    EXPECT_EQ(Read1(kProbe, 0x00), 0x51507A5Cu);
}

// Scans low memory the plain way (16-byte steps) and checks every table's checksum.
class FirmwareScan {
  public:
    explicit FirmwareScan(sim::Machine* m) : m_(m) {}
    std::vector<uint8_t> Bytes(uint64_t at, size_t n) {
        std::vector<uint8_t> v(n);
        EXPECT_TRUE(m_->RamRead(at, v.data(), n)) << std::hex << at;
        return v;
    }
    uint32_t Dword(uint64_t at) {
        auto b = Bytes(at, 4);
        uint32_t v;
        std::memcpy(&v, b.data(), 4);
        return v;
    }
    static uint8_t Sum(const std::vector<uint8_t>& v, size_t from = 0, size_t n = SIZE_MAX) {
        uint8_t s = 0;
        for (size_t i = from; i < v.size() && i - from < n; ++i) s = uint8_t(s + v[i]);
        return s;
    }
    uint64_t Find(const char* anchor, uint64_t from, uint64_t to) {
        for (uint64_t a = from; a < to; a += 16)
            if (std::memcmp(Bytes(a, 4).data(), anchor, 4) == 0) return a;
        return 0;
    }
    // An ACPI table by signature through the RSDT; 0 when absent. Checks checksums.
    uint64_t AcpiTable(const char* sig) {
        uint64_t rsdp = Find("RSD ", 0xE0000, 0x100000);
        if (!rsdp) return 0;
        auto p = Bytes(rsdp, 20);
        EXPECT_EQ(std::memcmp(p.data(), "RSD PTR ", 8), 0);
        EXPECT_EQ(Sum(p), 0);
        uint32_t rsdt = Dword(rsdp + 16);
        uint32_t len = Dword(rsdt + 4);
        auto t = Bytes(rsdt, len);
        EXPECT_EQ(std::memcmp(t.data(), "RSDT", 4), 0);
        EXPECT_EQ(Sum(t), 0);
        for (uint32_t i = 0; i < (len - 36) / 4; ++i) {
            uint32_t at = Dword(rsdt + 36 + 4 * i);
            auto table = Bytes(at, Dword(at + 4));
            EXPECT_EQ(Sum(table), 0) << sig;
            if (std::memcmp(table.data(), sig, 4) == 0) return at;
        }
        return 0;
    }

  private:
    sim::Machine* m_;
};

TEST_F(MachineTest, FirmwareTablesAreFoundByAPlainScanAndChecksummed) {
    FirmwareScan scan(m_.get());
    uint64_t mcfg = scan.AcpiTable("MCFG");
    ASSERT_NE(mcfg, 0u);
    uint64_t base;
    std::memcpy(&base, scan.Bytes(mcfg + 44, 8).data(), 8);
    EXPECT_EQ(base, sim::kEcamBase);
    EXPECT_EQ(m_->PhysRead(base + (3u << 20), 4), 0x51507A5Cu);  // bus 3 device 0 through it
    EXPECT_EQ(scan.AcpiTable("ASF!"), 0u);

    uint64_t sm = scan.Find("_SM_", 0xE0000, 0x100000);
    ASSERT_NE(sm, 0u);
    auto eps = scan.Bytes(sm, 31);
    EXPECT_EQ(FirmwareScan::Sum(eps, 0, eps[5]), 0);
    EXPECT_EQ(std::memcmp(eps.data() + 0x10, "_DMI_", 5), 0);
    EXPECT_EQ(FirmwareScan::Sum(eps, 0x10, 15), 0);
    uint16_t len;
    uint32_t at;
    std::memcpy(&len, eps.data() + 0x16, 2);
    std::memcpy(&at, eps.data() + 0x18, 4);
    auto table = scan.Bytes(at, len);
    std::string text(table.begin(), table.end());
    EXPECT_NE(text.find("Simulated Machine"), std::string::npos);
    EXPECT_EQ(scan.Find("$PIR", 0xE0000, 0x100000), 0u);
    EXPECT_EQ(scan.Find("iBFT", 0xA0000, 0x100000), 0u);
}

TEST_F(MachineTest, OptionalTablesFollowTheDescription) {
    json j = testsupport::ProbeMachine();
    j["firmware"] = {
        {"asf", true}, {"pir", true}, {"ibft", {{"oem_id", "KORVAS"}, {"nics", {"0000:03:00.1"}}}}};
    Load(j);
    FirmwareScan scan(m_.get());
    EXPECT_NE(scan.AcpiTable("ASF!"), 0u);
    uint64_t pir = scan.Find("$PIR", 0xE0000, 0x100000);
    ASSERT_NE(pir, 0u);
    uint16_t size;
    std::memcpy(&size, scan.Bytes(pir + 6, 2).data(), 2);
    EXPECT_TRUE(size > 32 && size % 16 == 0);
    EXPECT_EQ(FirmwareScan::Sum(scan.Bytes(pir, size)), 0);
    uint64_t ibft = scan.Find("iBFT", 0xA0000, 0x100000 - 470);
    ASSERT_NE(ibft, 0u);
    auto t = scan.Bytes(ibft, scan.Dword(ibft + 4));
    ASSERT_GE(t.size(), 470u);
    EXPECT_EQ(FirmwareScan::Sum(t), 0);
    EXPECT_EQ(std::string(t.begin() + 10, t.begin() + 15), "KORVA");
    EXPECT_EQ(t[0xF8] | t[0xF9] << 8, 0x0301);  // bus 3, device 0, function 1

    j["firmware"] = {{"acpi", false}, {"smbios", false}};
    Load(j);
    FirmwareScan none(m_.get());
    EXPECT_EQ(none.Find("RSD ", 0xE0000, 0x100000), 0u);
    EXPECT_EQ(none.Find("_SM_", 0xE0000, 0x100000), 0u);
}

TEST_F(MachineTest, BarAccessesReachTheModelAndCostBusTime) {
    uint64_t bar0 = m_->Config(kProbe)->Read(0x10, 4) & ~0xFu;
    uint64_t t0 = sim::Clock::NowNs();
    m_->PhysWrite(bar0 + 4, 4, 0xCAFEF00D);
    EXPECT_EQ(sim::Clock::NowNs() - t0, sim::Clock::kRegisterWriteNs);
    EXPECT_EQ(m_->PhysRead(bar0 + 4, 4), 0xCAFEF00Du);
    EXPECT_EQ(sim::Clock::NowNs() - t0, sim::Clock::kRegisterWriteNs + sim::Clock::kRegisterReadNs);
    EXPECT_EQ(m_->PhysRead(bar0 + 6, 2), 0xCAFEu);
    EXPECT_EQ(Probe()->reads, 2u);
    EXPECT_EQ(Probe()->writes, 1u);
    EXPECT_EQ(Probe(kProbe1)->reads, 0u);  // the sibling's window is its own
    // RAM is RAM; holes float.
    m_->PhysWrite(0x500, 4, 0x01020304);
    EXPECT_EQ(m_->PhysRead(0x501, 2), 0x0203u);
    EXPECT_EQ(m_->PhysRead(0x80000000, 4), 0xFFFFFFFFu);
    m_->PhysWrite(0x80000000, 4, 0);
}

TEST_F(MachineTest, DmaMemoryIsAPointerAndABusAddress) {
    uint64_t phys = 0;
    auto* p = static_cast<uint8_t*>(m_->AllocateDma(300, 4096, &phys));
    ASSERT_NE(p, nullptr);
    EXPECT_LT(reinterpret_cast<uintptr_t>(p), 1ull << 32);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
    EXPECT_GE(phys, sim::kDmaRamBase);
    uint64_t phys2 = 0;
    ASSERT_TRUE(m_->DmaPhysicalAddress(reinterpret_cast<uintptr_t>(p) + 10, &phys2));
    EXPECT_EQ(phys2, phys + 10);
    EXPECT_TRUE(m_->IsDmaRange(reinterpret_cast<uintptr_t>(p), 300));
    EXPECT_FALSE(m_->IsDmaRange(reinterpret_cast<uintptr_t>(p), 4096 + 1));

    for (int i = 0; i < 256; ++i) p[i] = uint8_t(255 - i);
    uint64_t bar0 = m_->Config(kProbe)->Read(0x10, 4) & ~0xFu;
    m_->PhysWrite(bar0 + 0x10, 4, uint32_t(phys));
    m_->PhysWrite(bar0 + 0x14, 4, uint32_t(phys >> 32));
    m_->PhysWrite(bar0 + 0x18, 4, 256);
    m_->PhysWrite(bar0 + 0x1C, 4, 1);  // DMA RAM -> model
    EXPECT_EQ(m_->PhysRead(bar0 + 0x20, 4), 1u);
    EXPECT_EQ(Probe()->buffer[0], 255);
    EXPECT_EQ(Probe()->buffer[255], 0);
    Probe()->buffer[7] = 0x77;
    m_->PhysWrite(bar0 + 0x1C, 4, 2);  // model -> DMA RAM
    EXPECT_EQ(p[7], 0x77);
    // Not RAM: the model's DMA fails and nothing is written.
    m_->PhysWrite(bar0 + 0x10, 4, 0x80000000);
    m_->PhysWrite(bar0 + 0x1C, 4, 2);
    EXPECT_EQ(m_->PhysRead(bar0 + 0x20, 4), 2u);

    EXPECT_EQ(m_->AllocateDma(100, 3, &phys2), nullptr);  // not a power of two
    EXPECT_EQ(m_->AllocateDma(0, 0, &phys2), nullptr);
    void* q = m_->AllocateDma(100, 0, &phys2);
    ASSERT_NE(q, nullptr);
    EXPECT_FALSE(m_->IsDmaRange(reinterpret_cast<uintptr_t>(q), 4096));
    EXPECT_TRUE(m_->FreeDma(reinterpret_cast<uintptr_t>(p)));
    EXPECT_FALSE(m_->FreeDma(reinterpret_cast<uintptr_t>(p)));
    EXPECT_FALSE(m_->IsDmaRange(reinterpret_cast<uintptr_t>(p), 1));
    EXPECT_EQ(m_->AllocateDma(300, 4096, &phys2), p);  // the space is reused
}

// A block comes back zeroed when its space is taken again, whatever its size and wherever its
// ends fall in a page, and the blocks beside it keep what they hold.
TEST_F(MachineTest, AReusedDmaBlockIsZeroedAndItsNeighboursAreNot) {
    uint64_t phys = 0;
    auto* before = static_cast<uint8_t*>(m_->AllocateDma(100, 0, &phys));  // 128 bytes
    ASSERT_NE(before, nullptr);
    for (const uint64_t size : {uint64_t{100}, uint64_t{5000}, uint64_t{70000}, uint64_t{300037}}) {
        SCOPED_TRACE(size);
        auto* block = static_cast<uint8_t*>(m_->AllocateDma(size, 64, &phys));
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(block, before + 128);  // its start inside a page
        auto* after = static_cast<uint8_t*>(m_->AllocateDma(64, 64, &phys));
        ASSERT_NE(after, nullptr);
        std::memset(before, 0xCD, 128);
        std::memset(block, 0xAB, size);
        std::memset(after, 0xEF, 64);
        ASSERT_TRUE(m_->FreeDma(reinterpret_cast<uintptr_t>(block)));
        ASSERT_EQ(m_->AllocateDma(size, 64, &phys), block);
        EXPECT_EQ(std::vector<uint8_t>(block, block + size), std::vector<uint8_t>(size, 0));
        EXPECT_EQ(std::vector<uint8_t>(before, before + 128), std::vector<uint8_t>(128, 0xCD));
        EXPECT_EQ(std::vector<uint8_t>(after, after + 64), std::vector<uint8_t>(64, 0xEF));
        ASSERT_TRUE(m_->FreeDma(reinterpret_cast<uintptr_t>(block)));
        ASSERT_TRUE(m_->FreeDma(reinterpret_cast<uintptr_t>(after)));
    }
}

TEST_F(MachineTest, ModelFailuresAndFaultsComeFromTheDescription) {
    json j = testsupport::ProbeMachine();
    j["functions"][2]["faults"] = {"stuck-scratch"};
    Load(j);
    uint64_t bar0 = m_->Config(kProbe)->Read(0x10, 4) & ~0xFu;
    m_->PhysWrite(bar0 + 4, 4, 1);
    EXPECT_EQ(m_->PhysRead(bar0 + 4, 4), 0u);
    EXPECT_EQ(Probe()->ctx_.params["mac"], "00:11:22:33:44:55");
    EXPECT_EQ(Probe()->ctx_.memories.at("nvm").size, 4096u);

    j["functions"][2]["faults"] = {"melt"};
    ASSERT_TRUE(testsupport::WriteMachine(dir_.path(), j));
    std::string error;
    EXPECT_FALSE(sim::Machine::Load(dir_.file("machine.json"), &error));
    EXPECT_NE(error.find("0000:03:00.0: model \"test-probe\": unknown fault \"melt\""),
              std::string::npos)
        << error;
}

}  // namespace

TEST_F(MachineTest, VirtualFunctionsAppearWhileVfEnableIsSetAndDecodeThePfsVfBars) {
    json j = testsupport::ProbeMachine();
    for (auto& f : j["functions"]) {
        if (!f.contains("extended_capabilities")) continue;
        for (auto& c : f["extended_capabilities"])
            if (c["type"] == "sriov") {
                c["vf_offset"] = 0x80;
                c["vf_stride"] = 2;
                c["vf_model"] = "test-probe";
            }
    }
    Load(j);
    const uint32_t sriov = m_->Config(kProbe)->FindExtendedCapability(0x0010);
    const PciAddress vf0{0, 3, 0x10, 0}, vf1{0, 3, 0x10, 2};
    m_->ConfigWrite(kProbe, sriov + 0x10, 2, 2);  // NumVFs, VF Enable still clear
    EXPECT_EQ(Read1(vf0, 0), 0xFFFFFFFFu);
    m_->ConfigWrite(kProbe, sriov + 0x08, 2, 0x1);
    for (const PciAddress& vf : {vf0, vf1}) {
        SCOPED_TRACE(sim::FormatLocation(vf));
        EXPECT_EQ(Read1(vf, 0), 0x51517A5Cu);        // the PF's vendor, the VF device id
        EXPECT_EQ(Read1(vf, 0x08) >> 8, 0x020000u);  // the PF's class
        EXPECT_NE(m_->Config(vf)->FindCapability(0x10), 0u);
    }
    const auto functions = m_->Functions();
    EXPECT_EQ(std::count(functions.begin(), functions.end(), vf1), 1);
    EXPECT_TRUE(
        std::is_sorted(functions.begin(), functions.end(),
                       [](const PciAddress& a, const PciAddress& b) { return a.Key() < b.Key(); }));
    auto* second = dynamic_cast<testsupport::TestProbe*>(m_->Model(vf1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->ctx_.params["vf_index"], 1);
    EXPECT_EQ(second->ctx_.params["pf"], "0000:03:00.0");
    // The PF's VF BAR, one VF's size apart, while VF Memory Space Enable is set.
    m_->ConfigWrite(kProbe, sriov + 0x24, 4, 0xD8000000);
    m_->ConfigWrite(kProbe, sriov + 0x28, 4, 0);
    EXPECT_EQ(m_->PhysRead(0xD8004000, 4), 0xFFFFFFFFu);
    m_->ConfigWrite(kProbe, sriov + 0x08, 2, 0x9);
    EXPECT_EQ(m_->PhysRead(0xD8004000, 4), testsupport::kProbeId);
    EXPECT_EQ(second->reads, 1u);
    // VF Enable cleared: the functions and their models are gone.
    m_->ConfigWrite(kProbe, sriov + 0x08, 2, 0x8);
    EXPECT_EQ(Read1(vf0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(m_->Model(vf1), nullptr);
    EXPECT_EQ(m_->PhysRead(0xD8004000, 4), 0xFFFFFFFFu);
    EXPECT_EQ(m_->Functions().size(), functions.size() - 2);
}

TEST_F(MachineTest, VirtualFunctionsAppearWhileEnabledWithWindowsInTheVfBars) {
    sim::ConfigSpace* config = m_->Config(kProbe);
    const uint32_t sriov = config->FindExtendedCapability(0x0010);
    ASSERT_NE(sriov, 0u);
    const PciAddress vf1{0, 3, 0, 2}, vf2{0, 3, 0, 3}, beyond{0, 3, 0, 4};
    constexpr uint64_t kVfBar = 0xD0000000;
    m_->ConfigWrite(kProbe, sriov + 0x24, 4, uint32_t(kVfBar));
    m_->ConfigWrite(kProbe, sriov + 0x28, 4, 0);
    m_->ConfigWrite(kProbe, sriov + 0x10, 2, 3);  // NumVFs
    // The count alone adds nothing; VF Enable does, memory decode opens the windows.
    EXPECT_EQ(m_->ConfigRead(vf1, 0, 4), 0xFFFFFFFFu);
    m_->ConfigWrite(kProbe, sriov + 0x08, 2, 0x1);
    EXPECT_EQ(m_->ConfigRead(vf1, 0, 4), 0x51517A5Cu);
    EXPECT_EQ(m_->ConfigRead(vf1, 0x08, 4) >> 8, 0x020000u);
    EXPECT_EQ(m_->PhysRead(kVfBar + 0x4000, 4), 0xFFFFFFFFu);
    m_->ConfigWrite(kProbe, sriov + 0x08, 2, 0x9);
    // VF 0 would sit at 03:00.1, a described function, which stays as it is.
    EXPECT_EQ(m_->ConfigRead(kProbe1, 0, 4), 0x51507A5Cu);
    EXPECT_EQ(m_->ConfigRead(vf2, 0, 4), 0x51517A5Cu);
    EXPECT_EQ(m_->ConfigRead(beyond, 0, 4), 0xFFFFFFFFu);
    EXPECT_EQ(m_->PhysRead(kVfBar, 4), 0xFFFFFFFFu);  // VF 0's window has no function
    EXPECT_EQ(m_->PhysRead(kVfBar + 0x4000, 4), testsupport::kProbeId);
    EXPECT_EQ(m_->PhysRead(kVfBar + 0x8000, 4), testsupport::kProbeId);
    ASSERT_NE(Probe(vf2), nullptr);
    EXPECT_EQ(Probe(vf2)->ctx_.params["pf"], "0000:03:00.0");
    EXPECT_EQ(Probe(vf2)->ctx_.params["vf_index"], 2);
    std::vector<PciAddress> all = m_->Functions();
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const auto& a, const auto& b) { return a.Key() < b.Key(); }));
    // Fewer, then none.
    m_->ConfigWrite(kProbe, sriov + 0x10, 2, 2);
    EXPECT_EQ(m_->ConfigRead(vf2, 0, 4), 0xFFFFFFFFu);
    EXPECT_EQ(m_->ConfigRead(vf1, 0, 4), 0x51517A5Cu);
    m_->ConfigWrite(kProbe, sriov + 0x08, 2, 0);
    EXPECT_EQ(m_->ConfigRead(vf1, 0, 4), 0xFFFFFFFFu);
    EXPECT_EQ(m_->PhysRead(kVfBar + 0x4000, 4), 0xFFFFFFFFu);
}

// Threads that take no turns on the clock (the diagnostics' worker threads, a host's own) may use
// a function whose model is made when it is first used at once: a configuration write that comes
// while another thread makes the model waits for it and reaches it, and the model is made once.
TEST_F(MachineTest, AFirstUseOnTwoThreadsAtOnceMakesTheModelOnceAndLosesNoWrite) {
    RegisterProbeMadeWhenUsed();
    json j = testsupport::ProbeMachine();
    j["functions"][3]["model"] = "test-probe-when-used";
    Load(j);
    std::mutex lock;
    std::condition_variable changed;
    bool making = false, written = false;
    int made = 0;
    g_whileMaking = [&] {
        std::unique_lock<std::mutex> hold(lock);
        ++made;
        making = true;
        changed.notify_all();
        // The other thread's write comes now; a machine that lets it wait for this making
        // leaves this wait at its time limit.
        changed.wait_for(hold, std::chrono::milliseconds(200), [&] { return written; });
    };
    std::thread other([&] {
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return making; });
        }
        m_->ConfigWrite(kProbe1, 0x0C, 1, 0x10);  // cache line size
        std::lock_guard<std::mutex> hold(lock);
        written = true;
        changed.notify_all();
    });
    testsupport::TestProbe* probe = Probe(kProbe1);
    other.join();
    g_whileMaking = nullptr;
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(std::count(probe->configWrites.begin(), probe->configWrites.end(), 0x0Cu), 1);
    EXPECT_EQ(m_->ConfigRead(kProbe1, 0x0C, 1), 0x10u);
    EXPECT_EQ(Probe(kProbe1), probe);
}
