// The command set against the model: capabilities of several function layouts and their parse,
// link and PHY commands, MAC addresses, debug-register and receive-control access.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_common.h"
#include "chipcode/fty/fty_helpers.h"
#include "chipcode/fty/fty_register.h"
#include "platform/sim/devices/fty/fty_nvm_image.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace {

using ftytest::Adapter;
using ftytest::FtyFixture;

// Runs the chip code's commands on a modelled adapter and checks what they leave in the shared hw
// structure. A test opens an adapter with its parameters, starts the chip code, issues commands,
// then reads the status, the hw fields and, where traffic matters, the descriptors the model
// collected. Open and StartChipCode must come before the commands, and Close before the next
// adapter is opened. Capability queries fill dev_caps or func_caps according to the list type, and
// the parser is also fed a hand-written list without going through the firmware.
class Commands : public FtyFixture {
  protected:
    // The capability query as the adapter module asks: 1536 bytes, once more with the size the
    // firmware names when that is too small.
    int32_t Discover(uint16_t list_type, uint16_t first_size = FTY_CAPABILITY_BUFFER) {
        std::vector<uint8_t> buffer(first_size);
        uint16_t size = 0;
        int32_t status =
            fty_aq_query_capabilities(hw(), buffer.data(), first_size, &size, list_type, nullptr);
        // Any failure leads to the single retry, whose status becomes the result. The retry relies
        // on the first call having written the needed size into size.
        if (status == FTY_SUCCESS) return status;
        buffer.resize(size);
        return fty_aq_query_capabilities(hw(), buffer.data(), size, &size, list_type, nullptr);
    }
    uint32_t Count(uint16_t opcode) {
        uint32_t n = 0;
        for (const fty_aq_desc& d : NewCommands()) n += d.opcode == opcode;
        return n;
    }
};

TEST_F(Commands, CapabilitiesOfSeveralFunctionLayouts) {
    struct Case {
        const char* layout;
        uint8_t pf;
        uint16_t ports;
        uint16_t partitions;
        // Counts from 1 and follows from the PF number and the port count: PF 6 on four ports is 6
        // / 4 + 1 = 2, PF 9 on two ports is 9 / 2 + 1 = 5.
        uint16_t partitionId;
        // One bit for each function of the device: four functions give 0xF, four ports with four
        // partitions give sixteen bits, 0xFFFF.
        uint32_t validFunctions;
        // The 1536 queues are shared out evenly in PF order: with four functions PF 1 starts at
        // 1536 / 4 = 384, with sixteen functions PF 6 starts at 6 * 96 = 576.
        uint32_t baseQueue;
        // Two pins a port, counted from pin 22: PF 6 on four ports belongs to port 6 % 4 = 2, so
        // its first pin is 22 + 2 * 2 = 26.
        uint32_t ledPin;  // the first LED pin of the PF's port
    };
    const Case cases[] = {
        {"4x10", 1, 4, 1, 1, 0xF, 384, 24},        {"2x40", 1, 2, 1, 1, 0x3, 768, 24},
        {"1x40", 0, 1, 1, 1, 0x1, 0, 22},          {"npar-4x4", 6, 4, 4, 2, 0xFFFF, 576, 26},
        {"npar-2x8", 9, 2, 8, 5, 0xFFFF, 864, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        Adapter adapter;
        adapter.params = {{"layout", c.layout}, {"pf", c.pf}};
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
        EXPECT_EQ(hw()->pf_id, c.pf);
        ASSERT_EQ(Discover(FTY_AQC_QUERY_DEV_CAPS), FTY_SUCCESS);
        ASSERT_EQ(Discover(FTY_AQC_QUERY_FUNC_CAPS), FTY_SUCCESS);
        EXPECT_EQ(hw()->num_ports, c.ports);
        EXPECT_EQ(hw()->num_partitions, c.partitions);
        EXPECT_EQ(hw()->partition_id, c.partitionId);
        EXPECT_EQ(hw()->func_caps.valid_functions, c.validFunctions);
        EXPECT_EQ(hw()->func_caps.npar_enable, c.partitions > 1 ? 1u : 0u);
        EXPECT_EQ(hw()->func_caps.mfp_mode_a, c.partitions > 1 ? 1 : 0);
        EXPECT_EQ(hw()->func_caps.base_queue, c.baseQueue);
        // The device list describes the whole chip, so its queues start at 0 whichever PF asks;
        // only the function list carries the PF's own offset.
        EXPECT_EQ(hw()->dev_caps.base_queue, 0u);
        EXPECT_EQ(hw()->dev_caps.rx_qp, 1536u);
        // The function lists the LED pins of its own port; the device those of every port.
        EXPECT_EQ(hw()->func_caps.led_pins[c.ledPin], 1);
        EXPECT_EQ(hw()->func_caps.led_pins[c.ledPin + 1], 1);
        for (uint32_t port = 0; port < c.ports; ++port)
            EXPECT_EQ(hw()->dev_caps.led_pins[22 + 2 * port], 1);
        // Looks at a pin outside the PF's own pair: pin 24 when the pair starts at 22, otherwise
        // pin 22, which belongs to port 0.
        EXPECT_EQ(hw()->func_caps.led_pins[c.ledPin == 22 ? 24 : 22], 0);
        // The device reports FCoE; the parse never keeps it.
        EXPECT_EQ(hw()->dev_caps.fcoe, 0);
        EXPECT_EQ(hw()->dev_caps.rss, 1);
        EXPECT_EQ(hw()->dev_caps.rss_table_size, 512u);
        EXPECT_EQ(hw()->func_caps.mdio_port_mode, 1u);
        EXPECT_EQ(hw()->wol_proxy_filters, 8);
        // The fixture is used again for the next layout, so this adapter has to be closed before
        // the loop opens another.
        Close();
    }
}

TEST_F(Commands, ASmallBufferLearnsTheSizeTheFirmwareNeeds) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    std::vector<uint8_t> buffer(64);
    uint16_t size = 0;
    EXPECT_EQ(
        fty_aq_query_capabilities(hw(), buffer.data(), 64, &size, FTY_AQC_QUERY_DEV_CAPS, nullptr),
        FTY_ERR_AQ_ERROR);
    // The call returns only a general queue error; the firmware's own reason stays in
    // asq_last_status, and ENOMEM there means the buffer was too small.
    EXPECT_EQ(hw()->aq.asq_last_status, FTY_AQ_RC_ENOMEM);
    EXPECT_GT(size, 64);
    // The size named is a whole number of elements, so a buffer of that size never cuts one in
    // half.
    EXPECT_EQ(size % sizeof(fty_capability_element), 0u);
    EXPECT_EQ(hw()->num_ports, 0);  // nothing parsed
    // Starting again from 64 bytes makes Discover take its retry, and the second reply is the one
    // that gets parsed.
    EXPECT_EQ(Discover(FTY_AQC_QUERY_DEV_CAPS, 64), FTY_SUCCESS);
    EXPECT_EQ(hw()->num_ports, 4);
}

TEST_F(Commands, AFirmwareReportingNoPortsLeavesThePartitionValues) {
    Adapter adapter;
    // 15 sets bits 0 to 3, one for each of the four ports the default layout has.
    adapter.params = {{"disabled_ports", 15}};
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    // Marker values written after start-up. Finding them again below shows that the parse stores
    // neither field when it counts no ports.
    hw()->partition_id = 7;
    hw()->num_partitions = 9;
    ASSERT_EQ(Discover(FTY_AQC_QUERY_FUNC_CAPS), FTY_SUCCESS);
    EXPECT_EQ(hw()->num_ports, 0);
    EXPECT_EQ(hw()->partition_id, 7);
    EXPECT_EQ(hw()->num_partitions, 9);
}

TEST_F(Commands, ACountBeyondTheBufferIsNotRead) {
    Adapter adapter;
    adapter.params = {{"extra_capabilities", 200}};
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    // The buffer is exactly as large as the reply; the count names 200 elements more.
    std::vector<uint8_t> probe(FTY_CAPABILITY_BUFFER);
    uint16_t size = 0;
    // This query is meant to fail: its only use is to learn the size of the reply.
    ASSERT_EQ(
        fty_aq_query_capabilities(hw(), probe.data(), 64, &size, FTY_AQC_QUERY_DEV_CAPS, nullptr),
        FTY_ERR_AQ_ERROR);
    // With no spare room behind the reply, following the count of 200 extra elements would leave
    // the vector's storage at once, while a 1536-byte buffer could hide such a read.
    std::vector<uint8_t> exact(size);
    ASSERT_EQ(
        fty_aq_query_capabilities(hw(), exact.data(), size, &size, FTY_AQC_QUERY_DEV_CAPS, nullptr),
        FTY_SUCCESS);
    EXPECT_EQ(hw()->dev_caps.rx_qp, 1536u);
    EXPECT_EQ(hw()->num_ports, 4);
}

TEST_F(Commands, TheParseAppliesEachElement) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    // Order matters in this list, since a later element of the same id overwrites an earlier one.
    // The id 0x7777 is one the parse does not know and must pass over.
    const fty_capability_element list[] = {
        {FTY_CAP_RX_QUEUES, 0, 0, 64, 0, 10, {}},
        {FTY_CAP_RX_QUEUES, 0, 0, 32, 0, 20, {}},  // the last one holds
        {FTY_CAP_FCOE, 0, 0, 1, 0, 0, {}},
        {FTY_CAP_LED, 0, 0, 1, 0, 30, {}},  // pin 30 does not exist
        {FTY_CAP_LED, 0, 0, 1, 0, 29, {}},
        {FTY_CAP_WRITE_CSR_PROT, 0, 0, 0x12345678, 1, 0, {}},
        {FTY_CAP_WEAVE10, 1, 0, 1, 2, 3, {}},
        {FTY_CAP_FW_FLAGS, 0, 0, 3, 0, 0, {}},
        {FTY_CAP_DCB, 0, 0, 2, 5, 6, {}},  // not enabled: nothing recorded
        {FTY_CAP_MDIO, 0, 0, 1, 2, 3, {}},
        {0x7777, 0, 0, 1, 1, 1, {}},
    };
    fty_parse_capabilities(hw(), list, sizeof list / sizeof list[0], FTY_AQC_QUERY_FUNC_CAPS);
    // A reference, not a copy, so the checks after the second parse below see the current values.
    const fty_hw_capabilities& caps = hw()->func_caps;
    EXPECT_EQ(caps.rx_qp, 32u);
    EXPECT_EQ(caps.base_queue, 20u);
    EXPECT_EQ(caps.fcoe, 0);
    EXPECT_EQ(caps.led_pins[29], 1);
    // The 64-bit value is put together from two fields of the element: 0x12345678 is the low half
    // and the 1 after it the high half.
    EXPECT_EQ(caps.wr_csr_prot, 0x112345678ull);
    EXPECT_EQ(caps.mfp_mode_a, 1);
    EXPECT_EQ(caps.mfp_mode_b, 1);
    EXPECT_EQ(caps.weave10_mode, 2u);
    EXPECT_EQ(caps.weave10_status, 3u);
    // The value 3 has bits 0 and 1 set, and each bit is stored in a flag of its own.
    EXPECT_EQ(caps.cap80_bit0, 1);
    EXPECT_EQ(caps.cap80_bit1, 1);
    EXPECT_EQ(caps.dcb, 0);
    // The DCB element carries 5 and 6 as well, but without the enabled value the parse must not
    // store those either.
    EXPECT_EQ(caps.tc_mapping, 0u);
    EXPECT_EQ(caps.mdio_port_mode, 2u);
    EXPECT_EQ(caps.mdio_port_num, 3u);
    // No element in the list speaks of ports, so this count comes from somewhere other than the
    // list.
    EXPECT_EQ(hw()->num_ports, 4);
    // Another list type changes nothing.
    fty_parse_capabilities(hw(), list, 1, 0x000C);
    // Had the first element been applied again, base_queue would have gone back from 20 to 10.
    EXPECT_EQ(caps.base_queue, 20u);
}

// Samples each media kind and also numbers right beside the groups, where a range check would go
// wrong: 13 is DA but 14 unknown, and 28 is fiber, 29 unknown and 30 backplane.
TEST(FtyMedia, ByPhyType) {
    const struct {
        uint32_t phyType;
        uint32_t media;
    } cases[] = {{1, FTY_MEDIA_BACKPLANE}, {4, FTY_MEDIA_BACKPLANE}, {30, FTY_MEDIA_BACKPLANE},
                 {10, FTY_MEDIA_DA},       {13, FTY_MEDIA_DA},       {22, FTY_MEDIA_DA},
                 {24, FTY_MEDIA_DA},       {17, FTY_MEDIA_COPPER},   {19, FTY_MEDIA_COPPER},
                 {20, FTY_MEDIA_FIBER},    {21, FTY_MEDIA_FIBER},    {25, FTY_MEDIA_FIBER},
                 {28, FTY_MEDIA_FIBER},    {0, FTY_MEDIA_UNKNOWN},   {14, FTY_MEDIA_UNKNOWN},
                 {29, FTY_MEDIA_UNKNOWN},  {31, FTY_MEDIA_UNKNOWN}};
    for (const auto& c : cases) EXPECT_EQ(fty_phy_type_to_media(c.phyType), c.media) << c.phyType;
}

TEST_F(Commands, LinkInformationAndFlowControl) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    fty_link_status link{};
    // The second argument asks for link events, which comes back as lse_enable 1 here and 0 after
    // the call with false below.
    ASSERT_EQ(fty_aq_get_link_info(hw(), true, &link, nullptr), FTY_SUCCESS);
    EXPECT_EQ(link.phy_type, 25u);
    EXPECT_EQ(hw()->media_type, FTY_MEDIA_FIBER);
    EXPECT_EQ(link.link_speed, FTY_LINK_SPEED_40GB);
    EXPECT_EQ(link.link_info & FTY_LINK_INFO_UP, FTY_LINK_INFO_UP);
    EXPECT_EQ(link.lse_enable, 1);
    EXPECT_EQ(link.max_frame, 9728);
    EXPECT_EQ(link.config_bit2, 1);
    EXPECT_EQ(hw()->fc_current, 3u);
    EXPECT_EQ(hw()->link_stale, 0);
    // The caller may pass no structure of its own; the result is then read from hw()->link.
    ASSERT_EQ(fty_aq_get_link_info(hw(), false, nullptr, nullptr), FTY_SUCCESS);
    EXPECT_EQ(hw()->link.lse_enable, 0);
    // Each query moves the previous answer to link_old before storing the new one, so a caller can
    // compare the two.
    EXPECT_EQ(hw()->link_old.lse_enable, 1);

    // The requested flow control goes to the PHY and comes back in the link information.
    const struct {
        uint32_t requested;
        uint32_t current;
    } flows[] = {{1, 1}, {2, 2}, {3, 3}, {0, 0}};
    for (const auto& f : flows) {
        SCOPED_TRACE(f.requested);
        hw()->fc_requested = f.requested;
        // Starts at a value that is not a success, so the 0 checked below must have been written
        // by the call.
        uint8_t failures = 0xFF;
        EXPECT_EQ(fty_set_flow_control(hw(), &failures, true), FTY_SUCCESS);
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(hw()->fc_current, f.current);
    }
    // Sets the flag that the link query above had cleared, so the status is asked for with the
    // stored link marked as out of date.
    hw()->link_stale = 1;
    bool up = false;
    EXPECT_EQ(fty_get_link_status(hw(), &up), FTY_SUCCESS);
    EXPECT_TRUE(up);
    EXPECT_EQ(hw()->link.module_type[0], 0x0C);
    EXPECT_EQ(fty_get_link_speed(hw()), FTY_LINK_SPEED_40GB);
}

TEST_F(Commands, LinkInformationByFirmwareAndPlatform) {
    // Older firmware reports PHY type 0x0E where newer firmware says 0x16.
    Adapter old;
    old.params = {{"fw_version", "4.33"}, {"phy_type", 0x0E}};
    ASSERT_EQ(Open(old), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    ASSERT_EQ(fty_aq_get_link_info(hw(), true, nullptr, nullptr), FTY_SUCCESS);
    EXPECT_EQ(hw()->link.phy_type, 0x16u);
    // The media kind follows the raw type 0x0E, which is 14 and unknown in the media table. The
    // replaced type 0x16 is 22 and would have given DA, so the replacement must not feed the media
    // lookup.
    EXPECT_EQ(hw()->media_type, FTY_MEDIA_UNKNOWN);
    Close();

    // The emulation platform has no PHY: a fixed link, nothing sent.
    Adapter emulation;
    emulation.deviceId = FTY_DEVID_ZORVA_EMU;
    ASSERT_EQ(Open(emulation), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    EXPECT_EQ(hw()->slow_platform, 1);
    // Throws away the commands of the start-up, so that the empty list checked at the end covers
    // only the two calls in between.
    NewCommands();
    ASSERT_EQ(fty_aq_get_link_info(hw(), true, nullptr, nullptr), FTY_SUCCESS);
    EXPECT_EQ(hw()->link.phy_type, 0x12u);
    EXPECT_EQ(hw()->link.link_speed, 4u);
    // Unlike a query that reaches the firmware, the fixed link leaves the stale flag set.
    EXPECT_EQ(hw()->link_stale, 1);
    const fty_phy_config config{};
    EXPECT_EQ(fty_aq_apply_phy_config(hw(), &config, nullptr), FTY_SUCCESS);
    EXPECT_TRUE(NewCommands().empty());
}

TEST_F(Commands, AFailedAbilitiesQueryIsReportedAsSuch) {
    Adapter adapter;
    adapter.params = {{"phy_abilities_failures", 1}};
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    fty_phy_abilities abilities{};
    // A marker that shows the failed query still overwrites the field, here with 0.
    hw()->phy_types = 0xDEAD;
    EXPECT_EQ(fty_aq_query_phy_abilities(hw(), false, true, &abilities, nullptr),
              FTY_ERR_PHY_ABILITIES);
    EXPECT_EQ(hw()->phy_types, 0u);  // recorded also after the failed query
    EXPECT_EQ(fty_aq_query_phy_abilities(hw(), false, true, &abilities, nullptr), FTY_SUCCESS);
    // One bit for each PHY type number, in a 64-bit field: bit 25 is the type that the link
    // information test reads from the default adapter.
    EXPECT_EQ(hw()->phy_types, 1ull << 25);
    // The query has nowhere to put its answer without a buffer and is refused as a bad parameter.
    EXPECT_EQ(fty_aq_query_phy_abilities(hw(), false, false, nullptr, nullptr), FTY_ERR_PARAM);
}

TEST_F(Commands, MacAddressesOfThePfAndItsPort) {
    Adapter adapter;
    adapter.params = {{"pf", 2}, {"layout", "2x40"}};
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    const std::array<uint8_t, 6> base = {0x02, 0x7A, 0x5C, 0x40, 0x00, 0x00};
    uint8_t mac[6] = {};
    ASSERT_EQ(fty_get_mac_addr(hw(), mac), FTY_SUCCESS);
    // The PF's own address is the base plus the PF number, here 2.
    const std::array<uint8_t, 6> lan = sim::dev::fty::MacPlus(base, 2);
    EXPECT_EQ(std::memcmp(mac, lan.data(), 6), 0);
    ASSERT_EQ(fty_get_port_mac_addr(hw(), mac), FTY_SUCCESS);
    // The port address lies 0x30 above the base plus the port number; PF 2 on two ports belongs to
    // port 2 % 2 = 0.
    const std::array<uint8_t, 6> port = sim::dev::fty::MacPlus(base, 0x30 + 0);
    EXPECT_EQ(std::memcmp(mac, port.data(), 6), 0);
}

TEST_F(Commands, RegistersThroughTheFirmware) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    constexpr uint32_t kScratch = 0xC000;
    ASSERT_EQ(fty_aq_debug_register_write(hw(), kScratch, 0xAABBCCDDull, nullptr), FTY_SUCCESS);
    // Written by the firmware but read back directly, which proves that the command reached the
    // real register.
    EXPECT_EQ(fty_rd32(hw(), kScratch), 0xAABBCCDDu);
    uint64_t value = 0;
    ASSERT_EQ(fty_aq_debug_register_read(hw(), FTY_REG_PORT_NUMBER, &value, nullptr), FTY_SUCCESS);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(fty_aq_debug_register_read(hw(), kScratch, nullptr, nullptr), FTY_ERR_PARAM);
}

TEST_F(Commands, ReceiveControlRegistersByInterfaceVersion) {
    struct Case {
        const char* api;
        const char* fault;
        // The busy case counts both accesses: six tries for the write and six for the read make
        // 12.
        uint32_t commands;  // 0x0206/0x0207 commands a write and a read send
    };
    const Case cases[] = {
        {"1.4", nullptr, 0},                     // direct access
        {"1.5", nullptr, 2},                     // one command each
        {"1.5", "firmware.refuse-command", 12},  // six busy answers each, then direct access
    };
    for (const Case& c : cases) {
        // Two rows share the version 1.5, so the suffix tells them apart in a failure message.
        SCOPED_TRACE(std::string(c.api) + (c.fault ? " busy" : ""));
        Adapter adapter;
        adapter.params = {{"api_version", c.api}};
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
        // The fault goes in after the start-up, which needs the firmware to accept its commands.
        if (c.fault != nullptr) {
            ASSERT_TRUE(InjectFault(c.fault));
        }
        NewCommands();
        fty_rx_control_register_write(hw(), FTY_REG_FILTER_CONTROL, 0x00012345);
        EXPECT_EQ(fty_rx_control_register_read(hw(), FTY_REG_FILTER_CONTROL), 0x00012345u);
        // A direct read confirms that the value arrived, whichever way the write took, including
        // the fallback after the busy answers.
        EXPECT_EQ(fty_rd32(hw(), FTY_REG_FILTER_CONTROL), 0x00012345u);
        uint32_t sent = 0;
        for (const fty_aq_desc& d : NewCommands())
            sent += d.opcode == FTY_AQC_RX_CONTROL_READ || d.opcode == FTY_AQC_RX_CONTROL_WRITE;
        EXPECT_EQ(sent, c.commands);
        Close();
    }
}

}  // namespace
