// The "pcie-bridge" model in a simulated machine: the hot-plug slot registers of a root port as
// the core's slot control reads and writes them (the 28-byte capability block, written back
// whole, status bits included).
#include "platform/sim/devices/pcie_bridge.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/sim/clock.h"
#include "platform/sim/machine.h"
#include "tests/support/temp_root.h"

namespace {

using sim::Clock;
using namespace sim::dev;

// The same function as location 0000:00:1c.0 in Port(). The two must stay equal, because each
// configuration access and the model lookup go through this address.
const sim::PciAddress kPort{0, 0, 0x1C, 0};

// The slot number lies above the capability flags, so 5u << 19 reads back as 5 after a shift right
// by 19. Interlock and "no command completed" are left out; the table below adds them case by
// case.
constexpr uint32_t kAllOfIt = slot::kCapAttentionButton | slot::kCapPowerController |
                              slot::kCapAttentionIndicator | slot::kCapPowerIndicator |
                              slot::kCapHotPlug | 5u << 19;

// Holds one simulated machine with a single root port. Load builds it and finds the capability.
// Tests then change a copy of the block from ReadBlock and put it back with WriteBlock, while
// Bridge gives the model's own view for comparison and for injecting faults.
class PcieBridgeTest : public ::testing::Test {
  protected:
    // Command completion is timed on this clock, so each test starts it afresh.
    void SetUp() override { Clock::ResetForTests(); }

    // The "params" key is added only when there is something in it, so the default port is
    // described without one.
    nlohmann::json Port(uint32_t slotCap, nlohmann::json params = nlohmann::json::object()) {
        nlohmann::json f = {
            {"location", "0000:00:1c.0"},
            {"vendor", "0x7A5C"},
            {"device", "0x1C10"},
            {"class", "0x060400"},
            {"header_type", 1},
            {"bridge", {{"primary", 0}, {"secondary", 1}, {"subordinate", 1}}},
            {"capabilities",
             {{{"type", "pcie"}, {"port_type", "root-port"}, {"slot_cap", slotCap}}}},
            {"model", "pcie-bridge"}};
        if (!params.empty()) f["params"] = params;
        return f;
    }
    // Without an error pointer a machine that fails to load is a test failure and its message is
    // printed. With one, the caller expects the refusal and checks m_ and the text itself.
    void Load(nlohmann::json port, std::string* error = nullptr) {
        nlohmann::json j = {{"dma_ram_mb", 1}, {"functions", {port}}};
        std::string scratch;
        m_ = sim::Machine::Create(j, dir_.path(), error ? error : &scratch);
        if (!error) {
            ASSERT_TRUE(m_) << scratch;
        }
        // 0x10 is the PCI Express capability ID. All register offsets in the tests are relative to
        // the place found here.
        if (m_) cap_ = m_->Config(kPort)->FindCapability(0x10);
    }
    // The block as the core reads it: seven dwords through the configuration window.
    std::array<uint32_t, 7> ReadBlock() {
        std::array<uint32_t, 7> b{};
        // Dword 5 is at offset 0x14, the slot capabilities. Dword 6 is at 0x18, with slot control
        // in its low half and slot status in its high half.
        for (uint32_t i = 0; i < 7; ++i) b[i] = m_->ConfigRead(kPort, cap_ + 4 * i, 4);
        return b;
    }
    void WriteBlock(const std::array<uint32_t, 7>& b) {
        // Dword 6 goes out as one 32-bit write, so status bits that were set when the block was
        // read are written back as ones and clear themselves.
        for (uint32_t i = 0; i < 7; ++i) m_->ConfigWrite(kPort, cap_ + 4 * i, 4, b[i]);
    }
    static uint16_t Control(const std::array<uint32_t, 7>& b) { return uint16_t(b[6]); }
    static uint16_t Status(const std::array<uint32_t, 7>& b) { return uint16_t(b[6] >> 16); }
    // Edits the copy only; nothing reaches the port before WriteBlock. The mask is widened before
    // it is inverted: clearing 0x0400 keeps 0xFFFFFBFF, so the status half stays as read.
    static void SetControl(std::array<uint32_t, 7>& b, uint16_t clear, uint16_t set) {
        b[6] = (b[6] & ~uint32_t{clear}) | set;
    }
    PcieBridge* Bridge() { return dynamic_cast<PcieBridge*>(m_->Model(kPort)); }

    testsupport::TempDir dir_;
    std::unique_ptr<sim::Machine> m_;
    uint32_t cap_ = 0;
};

TEST_F(PcieBridgeTest, PowerOffAndOnWithCommandCompleted) {
    Load(Port(kAllOfIt));
    ASSERT_NE(cap_, 0u);
    auto b = ReadBlock();
    EXPECT_EQ(b[5] >> 19, 5u) << "physical slot number";
    EXPECT_EQ(Status(b), slot::kStPresence) << "a card, nothing pending";
    EXPECT_TRUE(Bridge()->powered());

    // Power off: the bit reads back at once; command completed follows 1 ms later.
    SetControl(b, 0, slot::kCtlPowerOff);
    WriteBlock(b);
    b = ReadBlock();
    EXPECT_TRUE(Control(b) & slot::kCtlPowerOff);
    EXPECT_FALSE(Bridge()->powered());
    EXPECT_FALSE(Status(b) & slot::kStCommandCompleted);
    // 999 us and then one more pin the delay to exactly 1 ms: the bit must be absent just before
    // and present just after.
    Clock::AdvanceUs(999);
    EXPECT_FALSE(Status(ReadBlock()) & slot::kStCommandCompleted);
    Clock::AdvanceUs(1);
    b = ReadBlock();
    EXPECT_TRUE(Status(b) & slot::kStCommandCompleted);

    // Writing the block back as read clears command completed (write 1 to clear); the write is
    // itself a command, which completes again.
    SetControl(b, slot::kCtlPowerOff | slot::kCtlPowerIndicator, 2u << 8);  // on, blinking
    // The block was read after the completion, so dword 6 carries that status bit as a one. This
    // single write both clears it and turns the power on.
    WriteBlock(b);
    b = ReadBlock();
    EXPECT_FALSE(Status(b) & slot::kStCommandCompleted);
    EXPECT_EQ(Control(b) & slot::kCtlPowerIndicator, 2u << 8);
    EXPECT_TRUE(Bridge()->powered());
    Clock::AdvanceUs(1000);
    EXPECT_TRUE(Status(ReadBlock()) & slot::kStCommandCompleted);
    EXPECT_EQ(Bridge()->commands(), 2u);

    // A 16-bit write of the status alone is no command.
    m_->ConfigWrite(kPort, cap_ + 0x1A, 2, slot::kStCommandCompleted);
    // Twice the completion delay, so a command started by mistake would have shown itself by now.
    Clock::AdvanceUs(2000);
    EXPECT_FALSE(Status(ReadBlock()) & slot::kStCommandCompleted);
    EXPECT_EQ(Bridge()->commands(), 2u);
}

TEST_F(PcieBridgeTest, WhatTheSlotLacksReadsZero) {
    // One slot variant per row: the capabilities it has, the control bits written, what those same
    // bits read back as, and whether the write counts as a command that completes.
    struct Case {
        const char* what;
        uint32_t cap;
        uint16_t write;
        uint16_t reads;
        bool completes;
    } cases[] = {
        {"no power controller", kAllOfIt & ~slot::kCapPowerController, slot::kCtlPowerOff, 0, true},
        {"no indicators", kAllOfIt & ~(slot::kCapPowerIndicator | slot::kCapAttentionIndicator),
         slot::kCtlPowerIndicator | slot::kCtlAttentionIndicator, 0, true},
        {"no command completed support", kAllOfIt | slot::kCapNoCommandCompleted,
         slot::kCtlPowerOff, slot::kCtlPowerOff, false},
        {"not hot-plug capable", kAllOfIt & ~slot::kCapHotPlug, slot::kCtlPowerOff,
         slot::kCtlPowerOff, false},
        {"interlock: a write of 1 toggles it and reads 0", kAllOfIt | slot::kCapInterlock,
         slot::kCtlInterlock, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new machine for each row, so control and status left by the row before do not count.
        Load(Port(c.cap));
        auto b = ReadBlock();
        SetControl(b, 0, c.write);
        WriteBlock(b);
        Clock::AdvanceUs(1000);
        b = ReadBlock();
        EXPECT_EQ(Control(b) & c.write, c.reads);
        EXPECT_EQ((Status(b) & slot::kStCommandCompleted) != 0, c.completes);
        // The control bit reads 0 whatever was written, so the effect of the toggle can be seen
        // only in the status half.
        if (c.write == slot::kCtlInterlock) {
            EXPECT_TRUE(Status(b) & slot::kStInterlock);
        }
    }
}

TEST_F(PcieBridgeTest, SlotEventsAndFaults) {
    Load(Port(kAllOfIt, {{"card_present", false}}));
    auto* bridge = Bridge();
    // Compared whole, not by mask: a slot loaded empty shows no event either, since nothing has
    // changed yet.
    EXPECT_EQ(Status(ReadBlock()), 0) << "an empty slot";
    std::string error;
    ASSERT_TRUE(bridge->InjectFault("slot.card-inserted", &error)) << error;
    ASSERT_TRUE(bridge->InjectFault("slot.attention-button", &error)) << error;
    EXPECT_EQ(Status(ReadBlock()),
              slot::kStPresence | slot::kStPresenceChanged | slot::kStAttentionButton);
    // Write 1 to clear, one bit at a time; the presence state itself is read-only.
    m_->ConfigWrite(kPort, cap_ + 0x1A, 2, slot::kStPresenceChanged | slot::kStPresence);
    // Both bits were written as ones. The change event went away, the presence state stayed, and
    // the attention button stayed because its bit was written as zero.
    EXPECT_EQ(Status(ReadBlock()), slot::kStPresence | slot::kStAttentionButton);
    ASSERT_TRUE(bridge->InjectFault("slot.card-removed", &error)) << error;
    ASSERT_TRUE(bridge->InjectFault("slot.power-fault", &error)) << error;
    // Removal drops the presence state and raises the change event again; the button press is
    // still latched from before.
    EXPECT_EQ(Status(ReadBlock()),
              slot::kStPresenceChanged | slot::kStAttentionButton | slot::kStPowerFault);

    // A slot that refuses commands keeps its control register; a busy one never completes.
    ASSERT_TRUE(bridge->InjectFault("slot.refuse-command", &error)) << error;
    auto b = ReadBlock();
    SetControl(b, 0, slot::kCtlPowerOff);
    WriteBlock(b);
    Clock::AdvanceUs(2000);
    b = ReadBlock();
    EXPECT_FALSE(Control(b) & slot::kCtlPowerOff);
    EXPECT_FALSE(Status(b) & slot::kStCommandCompleted);

    // A new machine drops the refusal injected above. It also ends the life of the old model, so
    // Bridge() is asked again and the earlier pointer is not used past here.
    Load(Port(kAllOfIt));
    ASSERT_TRUE(Bridge()->InjectFault("slot.interface-busy", &error)) << error;
    b = ReadBlock();
    SetControl(b, 0, slot::kCtlPowerOff);
    WriteBlock(b);
    Clock::AdvanceUs(1'000'000);
    b = ReadBlock();
    // Unlike a refused command, this one is taken into the control register; only its completion
    // is missing, even after a thousand times the normal delay.
    EXPECT_TRUE(Control(b) & slot::kCtlPowerOff);
    EXPECT_FALSE(Status(b) & slot::kStCommandCompleted);

    // Faults the port must turn down, with a piece of the message expected. The first two depend
    // on what the slot has, the others on the name alone.
    struct Bad {
        uint32_t cap;
        const char* spec;
        const char* says;
    } bad[] = {
        {kAllOfIt & ~slot::kCapAttentionButton, "slot.attention-button", "no attention button"},
        {kAllOfIt & ~slot::kCapPowerController, "slot.power-fault", "no power controller"},
        {kAllOfIt, "slot.power-cut=1", "a slot takes no fault 'power-cut'"},
        {kAllOfIt, "flash.stuck-busy", "no memory 'flash'"}};
    for (const auto& x : bad) {
        Load(Port(x.cap));
        EXPECT_FALSE(Bridge()->InjectFault(x.spec, &error)) << x.spec;
        EXPECT_NE(error.find(x.says), std::string::npos) << error;
    }
}

TEST_F(PcieBridgeTest, ADescriptionThatIsNoBridgeIsRefused) {
    nlohmann::json f = Port(kAllOfIt);
    f["header_type"] = 0;
    f.erase("bridge");
    std::string error;
    // Passing the error pointer keeps Load from failing the test, as here the refusal is the
    // expected result.
    Load(f, &error);
    EXPECT_FALSE(m_);
    EXPECT_NE(error.find("needs header_type 1"), std::string::npos) << error;

    f = Port(kAllOfIt, {{"card_present", "yes"}});
    Load(f, &error);
    EXPECT_FALSE(m_);
    EXPECT_NE(error.find("card_present must be true or false"), std::string::npos) << error;

    // A bridge without a slot is a plain bridge.
    f = Port(0);
    // The key is removed, not set to zero, so the description names no slot at all. Loading must
    // still succeed.
    f["capabilities"][0].erase("slot_cap");
    Load(f);
    EXPECT_FALSE(Bridge()->hasSlot());
    EXPECT_FALSE(Bridge()->InjectFault("slot.attention-button", &error));
}

}  // namespace
