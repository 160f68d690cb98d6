// Start-up of the chip code: the MAC type from the PCI identity, the identity and NVM fields,
// the PF reset, the clean-up before a stop and the start notification.
#include "chipcode/fty/fty_common.h"

#include <gtest/gtest.h>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_register.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace {

using ftytest::Adapter;
using ftytest::FtyFixture;
using ftytest::NowMs;

// Checks the steps from a bare PCI identity to a running chip and back to a cleared one. The MAC
// type tests need no adapter and work on a zeroed fty_hw, while the StartUp tests open a modelled
// one and compare hw fields, registers and recorded commands. Most of these call StartChipCode
// first; the identity test stops after fty_init_shared_code to see what that step alone fills in.
// A PF reset clears the queue registers, so the queues must be programmed again before the next
// command.
TEST(FtyMacType, EveryRunOfTheTableAndTheOtherIds) {
    for (const fty_device_id_run& run : fty_device_id_runs()) {
        // Both ends of the run are tried: the last id is first + count - 1, which for a run of one
        // is the first id again. The cast is needed because the sum is an int.
        for (uint16_t id : {run.first, static_cast<uint16_t>(run.first + run.count - 1)}) {
            SCOPED_TRACE(id);
            fty_hw hw{};
            hw.vendor_id = PAX_VENDOR_ID;
            hw.device_id = id;
            EXPECT_EQ(fty_set_mac_type(&hw), FTY_SUCCESS);
            EXPECT_EQ(hw.mac_type, run.mac_type);
        }
    }
    // Just outside a run, and an id of the chip maker that neither list names: generic, which
    // the start-up refuses.
    for (uint16_t id : {uint16_t{0x3B41}, uint16_t{0x3B5C}, FTY_DEVID_OTHER_EMU_1}) {
        fty_hw hw{};
        hw.vendor_id = PAX_VENDOR_ID;
        hw.device_id = id;
        EXPECT_EQ(fty_set_mac_type(&hw), FTY_SUCCESS);
        EXPECT_EQ(hw.mac_type, FTY_MAC_GENERIC);
        EXPECT_EQ(fty_init_shared_code(&hw), FTY_ERR_DEVICE_NOT_SUPPORTED);
    }
    // Another vendor: refused, the MAC type left as it was.
    fty_hw other{};
    other.vendor_id = 0x1234;
    // A device id that the table knows, so the vendor alone is what causes the refusal.
    other.device_id = FTY_DEVID_ZORVA_SFP;
    // A marker no run uses here, to show that a refused call does not write the field.
    other.mac_type = 77;
    EXPECT_EQ(fty_set_mac_type(&other), FTY_ERR_DEVICE_NOT_SUPPORTED);
    EXPECT_EQ(other.mac_type, 77u);
    fty_hw blank{};
    blank.vendor_id = 0x1234;
    EXPECT_EQ(fty_init_shared_code(&blank), FTY_ERR_DEVICE_NOT_SUPPORTED);
    // The refusal comes before a MAC type is stored, so the zeroed field stays 0.
    EXPECT_EQ(blank.mac_type, 0u);
    fty_hw vf{};
    for (uint32_t type : {3u, 5u}) {
        vf.mac_type = type;
        EXPECT_TRUE(fty_hw_is_vf_type(&vf));
    }
    vf.mac_type = FTY_MAC_ZORVA;
    EXPECT_FALSE(fty_hw_is_vf_type(&vf));
}

class StartUp : public FtyFixture {};

TEST_F(StartUp, IdentityPortAndNvmFields) {
    struct Case {
        const char* name;
        uint16_t device;
        nlohmann::json params;
        uint8_t port;
        uint8_t pf;
        uint64_t flags;
        uint8_t slow;
    };
    // The port is the PF number modulo the port count: PF 3 on two ports gives 1, PF 9 on four
    // gives 1. Without ARI only the low three bits of the number survive: 13 is 1101 in binary,
    // which leaves 101, so 5.
    const Case cases[] = {
        {"Zorva PF 1", FTY_DEVID_ZORVA_SFP, {{"pf", 1}}, 1, 1, 0, 0},
        {"Kelvane PF 3 of two ports",
         FTY_DEVID_KELVANE_SFP,
         {{"pf", 3}},
         1,
         3,
         FTY_HW_FLAG_AQ_SRCTL_ACCESS,
         0},
        {"an 8-bit PF number",
         FTY_DEVID_ZORVA_SFP,
         {{"pf", 9}, {"layout", "npar-4x4"}},
         1,
         9,
         0,
         0},
        {"a PF number without ARI keeps three bits",
         FTY_DEVID_ZORVA_SFP,
         {{"pf", 13}, {"ari", false}, {"layout", "npar-4x4"}},
         1,
         5,
         0,
         0},
        {"the emulation platform", FTY_DEVID_ZORVA_EMU, nlohmann::json::object(), 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapter adapter;
        adapter.deviceId = c.device;
        adapter.params = c.params;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(fty_init_shared_code(hw()), FTY_SUCCESS);
        EXPECT_EQ(hw()->port, c.port);
        EXPECT_EQ(hw()->pf_id, c.pf);
        EXPECT_EQ(hw()->flags, c.flags);
        EXPECT_EQ(hw()->slow_platform, c.slow);
        // No link query has run yet, so the stored link counts as out of date from the start.
        EXPECT_EQ(hw()->link_stale, 1);
        EXPECT_EQ(hw()->nvm.sr_words, 32768u);
        EXPECT_EQ(hw()->nvm.blank_mode, 0);
        Close();
    }
}

TEST_F(StartUp, PfResetAloneOrAfterAGlobalReset) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    uint64_t start = NowMs();
    EXPECT_EQ(fty_pf_reset(hw()), FTY_SUCCESS);
    EXPECT_LT(NowMs() - start, 10u);
    // The PF reset took the firmware's queue registers away; set them again.
    EXPECT_EQ(fty_rd32(hw(), FTY_PF_ASQ.len), 0u);
    fty_aq_reprogram_queues(hw());
    // The versions are not wanted, hence the null pointers; the query only proves that the queue
    // works again.
    EXPECT_EQ(fty_aq_query_versions(hw(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              FTY_SUCCESS);

    // A global reset in progress: wait for it and the firmware, no PF reset of its own.
    fty_wr32(hw(), FTY_REG_RESET_TRIGGER, FTY_RESET_TRIGGER_GLOBAL);
    start = NowMs();
    EXPECT_EQ(fty_pf_reset(hw()), FTY_SUCCESS);
    // The lower bound shows that the call waited for the global reset, whereas the PF reset alone
    // took less than 10 ms.
    EXPECT_GE(NowMs() - start, 500u);
    EXPECT_EQ(fty_rd32(hw(), FTY_REG_PF_CONTROL) & FTY_PF_CONTROL_RESET, 0u);
    fty_aq_reprogram_queues(hw());
    EXPECT_EQ(fty_aq_query_versions(hw(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              FTY_SUCCESS);
}

TEST_F(StartUp, ClearingTheHardwareStateTouchesThePfsVectorsAndQueues) {
    Adapter adapter;
    adapter.params = {{"pf", 1}};
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    fty_clear_hw_state(hw());
    const uint32_t range = fty_rd32(hw(), FTY_REG_QUEUE_RANGE);
    // The register holds the first queue in bits 10:0 and the last in bits 26:16, both included in
    // the range.
    const uint32_t first = range & 0x7FF, last = (range >> 16) & 0x7FF;
    EXPECT_TRUE(model()->RegisterWritten(FTY_REG_INT_CAUSE_ENABLE));
    EXPECT_EQ(fty_rd32(hw(), FTY_REG_INT_LIST_0), 0x7FFu);
    EXPECT_EQ(fty_rd32(hw(), FTY_REG_INT_VECTOR_CONTROL), 0x18u);
    // The pre-disable register of the last queue names it, with the disable request.
    const uint32_t pre = fty_rd32(hw(), FTY_REG_QUEUE_PRE_DISABLE + 4 * (last / 128));
    // Each register serves 128 queues and names one by its index: queue 767 would use register 767
    // / 128 = 5 with index 127.
    EXPECT_EQ(pre & FTY_QUEUE_PRE_INDEX_MASK, last % 128);
    EXPECT_NE(pre & FTY_QUEUE_PRE_SET_DISABLE, 0u);
    // Both ends belong to the range, hence the + 1. The enable registers are numbered from 0
    // within the PF, so count - 1 is the last one touched and count must stay unwritten.
    const uint32_t count = last - first + 1;
    EXPECT_TRUE(model()->RegisterWritten(FTY_REG_RX_QUEUE_ENABLE + 4 * (count - 1)));
    EXPECT_FALSE(model()->RegisterWritten(FTY_REG_RX_QUEUE_ENABLE + 4 * count));
}

TEST_F(StartUp, TheStartNotification) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    NewCommands();
    fty_adapter_start_notify(hw());
    const std::vector<fty_aq_desc> commands = NewCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].opcode, FTY_AQC_0110);
    EXPECT_EQ(fty_aq_get8(&commands[0], 16), 2);
    EXPECT_EQ(fty_rd32(hw(), FTY_REG_START_NOTIFY), 1u);
    Close();

    Adapter emulation;
    emulation.deviceId = FTY_DEVID_ZORVA_EMU;
    ASSERT_EQ(Open(emulation), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    NewCommands();
    fty_adapter_start_notify(hw());
    // The emulation platform gets no command, but the notify register is still set, as the next
    // check shows.
    EXPECT_TRUE(NewCommands().empty());
    EXPECT_EQ(fty_rd32(hw(), FTY_REG_START_NOTIFY) & 1, 1u);
}

}  // namespace
