// The machine's interrupt delivery: the line, the MSI message and the MSI-X table with its
// masks and pending bits, on the probe adapter (MSI with 4 vectors, MSI-X with 16 in BAR 2).
#include "platform/sim/interrupts.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/sim/clock.h"
#include "platform/sim/machine.h"
#include "tests/platform/sim/test_model.h"
#include "tests/support/temp_root.h"

namespace {

const sim::PciAddress kProbe{0, 3, 0, 0};

class InterruptsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::RegisterTestProbe();
        sim::Clock::ResetForTests();
        ASSERT_TRUE(testsupport::WriteMachine(dir_.path(), testsupport::ProbeMachine()));
        std::string error;
        m_ = sim::Machine::Load(dir_.file("machine.json"), &error);
        ASSERT_TRUE(m_) << error;
        cfg_ = m_->Config(kProbe);
        msi_ = cfg_->FindCapability(sim::kCapIdMsi);
        msix_ = cfg_->FindCapability(sim::kCapIdMsix);
        ASSERT_NE(msi_, 0u);
        ASSERT_NE(msix_, 0u);
        bar0_ = cfg_->Read(0x10, 4) & ~0xFull;
        bar2_ = (cfg_->Read(0x18, 4) & ~0xFull) | uint64_t(cfg_->Read(0x1C, 4)) << 32;
        words_ = static_cast<uint32_t*>(m_->AllocateDma(4096, 4096, &phys_));
        ASSERT_NE(words_, nullptr);
    }
    void Raise(uint32_t vector) { m_->PhysWrite(bar0_ + 0x0C, 4, vector); }
    void SetMsi(uint16_t data) {
        m_->ConfigWrite(kProbe, msi_ + 4, 4, uint32_t(phys_));
        m_->ConfigWrite(kProbe, msi_ + 8, 4, uint32_t(phys_ >> 32));
        m_->ConfigWrite(kProbe, msi_ + 12, 2, data);
        m_->ConfigWrite(kProbe, msi_ + 2, 2, m_->ConfigRead(kProbe, msi_ + 2, 2) | 1);
    }
    void MsixControl(uint16_t bits) { m_->ConfigWrite(kProbe, msix_ + 2, 2, bits); }
    // Entry v lands in word v with data 0xA0 + v; vector control as given.
    void Entry(uint32_t v, uint32_t control) {
        uint64_t e = bar2_ + 16 * v;
        m_->PhysWrite(e, 4, uint32_t(phys_ + 4 * v));
        m_->PhysWrite(e + 4, 4, uint32_t((phys_ + 4 * v) >> 32));
        m_->PhysWrite(e + 8, 4, 0xA0 + v);
        m_->PhysWrite(e + 12, 4, control);
    }
    uint32_t Pending() { return m_->PhysRead(bar2_ + 0x2000, 4); }

    testsupport::TempDir dir_;
    std::unique_ptr<sim::Machine> m_;
    sim::ConfigSpace* cfg_ = nullptr;
    uint32_t msi_ = 0, msix_ = 0;
    uint64_t bar0_ = 0, bar2_ = 0, phys_ = 0;
    uint32_t* words_ = nullptr;
};

TEST_F(InterruptsTest, TheLineIsCountedAndMsiWritesItsMessage) {
    Raise(0);
    EXPECT_EQ(m_->InterruptCount(kProbe), 1u);
    EXPECT_EQ(words_[0], 0u);  // no message while MSI and MSI-X are off

    SetMsi(0xBEEF);
    Raise(0);
    EXPECT_EQ(words_[0], 0xBEEFu);
    EXPECT_EQ(m_->InterruptCount(kProbe), 2u);
    // The model's plain interrupt goes the same way.
    words_[0] = 0;
    m_->PhysWrite(bar0_ + 0x08, 4, 1);
    EXPECT_EQ(words_[0], 0xBEEFu);
}

TEST_F(InterruptsTest, MsixVectorsHonourTheirMasksAndPendingBits) {
    // The table is the machine's: entries read back, vectors start masked.
    EXPECT_EQ(m_->PhysRead(bar2_ + 12, 4), 1u);
    SetMsi(0xBEEF);  // MSI-X, once enabled, takes precedence
    MsixControl(0x8000);
    Entry(0, 0);
    Entry(3, 1);
    EXPECT_EQ(m_->PhysRead(bar2_ + 16 * 3 + 8, 4), 0xA3u);

    Raise(0);
    EXPECT_EQ(words_[0], 0xA0u);
    Raise(3);  // masked: pending, no message
    EXPECT_EQ(words_[3], 0u);
    EXPECT_EQ(Pending(), 1u << 3);
    m_->PhysWrite(bar2_ + 16 * 3 + 12, 4, 0);  // unmasking sends it
    EXPECT_EQ(words_[3], 0xA3u);
    EXPECT_EQ(Pending(), 0u);

    // The function mask holds every vector until it is cleared.
    std::memset(words_, 0, 16);
    MsixControl(0xC000);
    Raise(0);
    Raise(3);
    EXPECT_EQ(words_[0] | words_[3], 0u);
    EXPECT_EQ(Pending(), 1u << 0 | 1u << 3);
    MsixControl(0x8000);
    EXPECT_EQ(words_[0], 0xA0u);
    EXPECT_EQ(words_[3], 0xA3u);

    // A vector beyond the 16-entry table is lost; the pending bits are read-only.
    Raise(16);
    m_->PhysWrite(bar2_ + 0x2000, 4, 0xFFFF);
    EXPECT_EQ(Pending(), 0u);
    EXPECT_EQ(words_[4], 0u);
    EXPECT_EQ(m_->InterruptCount(kProbe), 5u);
}

}  // namespace
