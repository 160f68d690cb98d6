// The host-interface channel to the firmware: length rules, a disabled interface, a command the
// firmware never finishes, and the driver-version command.
#include <gtest/gtest.h>

#include <vector>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "platform/sim/clock.h"
#include "tests/chipcode/tenx/tenx_fixture.h"

namespace tenxtest {
namespace {

// The simulated clock counts nanoseconds, so this is one millisecond.
constexpr uint64_t kMs = 1'000'000;

class HostInterface : public TenxFixture {
  protected:
    bool OpenTarke(nlohmann::json params = nlohmann::json::object(),
                   std::vector<std::string> faults = {}) {
        PortSpec spec;
        spec.model = "tenx-tarke";
        spec.params = std::move(params);
        spec.faults = std::move(faults);
        return Open(spec);
    }
    uint32_t Sync() { return model()->RegisterValue(0x10160); }
};

TEST_F(HostInterface, LengthRules) {
    ASSERT_TRUE(OpenTarke());
    // The buffer holds 1800 bytes, more than the longest length passed below, so the refusals come
    // from the length rules and not from a short buffer.
    std::vector<uint32_t> buffer(1800 / 4, 0);
    EXPECT_EQ(tenx_host_interface_command(hw(), buffer.data(), 0, 500, false),
              TENX_ERR_HOST_INTERFACE_COMMAND);
    // 1796 is a multiple of four and the first such length above the limit of 1792, so it tests
    // the upper bound alone.
    EXPECT_EQ(tenx_host_interface_command(hw(), buffer.data(), 1796, 500, false),
              TENX_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_TRUE(model()->hostCommands().empty());
    // Ten bytes do not make whole 32-bit words, which gives a different error from a length out of
    // range.
    EXPECT_EQ(tenx_host_interface_command(hw(), buffer.data(), 10, 500, false),
              TENX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(Sync() & TENX_GSSR_SW_MNG_SM, 0u);  // taken and given back
    EXPECT_TRUE(model()->hostCommands().empty());
    // The largest command is sent; the firmware does not know command 0.
    EXPECT_EQ(tenx_host_interface_command(hw(), buffer.data(), 1792, 500, false), TENX_SUCCESS);
    // Success above means that the exchange completed. Whether the firmware accepted the command
    // is a separate answer, read through the status call.
    uint8_t status = 0;
    EXPECT_EQ(tenx_get_hi_status(hw(), &status), TENX_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_EQ(status, sim::dev::tenx::kHiUnknown);
}

TEST_F(HostInterface, DriverVersionReachesTheFirmware) {
    ASSERT_TRUE(OpenTarke());
    tenx_set_lan_id_multi_port_pcie(hw());
    ASSERT_EQ(tenx_set_fw_drv_ver(hw(), 1, 2, 3, 4), TENX_SUCCESS);
    ASSERT_EQ(model()->hostCommands().size(), 1u);
    const auto& c = model()->hostCommands().back();
    EXPECT_EQ(c.bytes[0], 0xDD);
    EXPECT_EQ(c.bytes[1], 5);
    uint8_t sum = 0;
    // The nine bytes are a four-byte header and the five bytes announced in byte 1. The sum wraps
    // at 256, and the checksum brings it to 0.
    for (int i = 0; i < 9; ++i) sum = static_cast<uint8_t>(sum + c.bytes[i]);
    EXPECT_EQ(sum, 0);
    // The version numbers travel in reverse: the last argument, 4, is in byte 5 and the first, 1,
    // in byte 8.
    EXPECT_EQ(c.bytes[5], 4);
    EXPECT_EQ(c.bytes[8], 1);
    EXPECT_EQ(c.status, sim::dev::tenx::kHiDone);
}

TEST_F(HostInterface, DisabledInterfaceIsRefused) {
    ASSERT_TRUE(OpenTarke({{"firmware", false}}));
    uint32_t buffer[3] = {};
    EXPECT_EQ(tenx_host_interface_command(hw(), buffer, 12, 500, true),
              TENX_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_EQ(tenx_set_fw_drv_ver(hw(), 1, 2, 3, 4), TENX_ERR_HOST_INTERFACE_COMMAND);
    // Both refusals must leave the semaphore free, or later commands could not take it.
    EXPECT_EQ(Sync() & TENX_GSSR_SW_MNG_SM, 0u);
}

TEST_F(HostInterface, CommandTheFirmwareNeverFinishesTimesOut) {
    ASSERT_TRUE(OpenTarke(nlohmann::json::object(), {"eeprom.interface-busy"}));
    // In memory the first word is the bytes DD 05 00 00. It also serves as a marker: a reply
    // copied back would overwrite it.
    uint32_t buffer[3] = {0x000005DD};
    const uint64_t start = sim::Clock::NowNs();
    EXPECT_EQ(tenx_host_interface_command(hw(), buffer, 12, 500, true),
              TENX_ERR_HOST_INTERFACE_COMMAND);
    // The wait is measured on the simulated clock and must last the full 500 ms before giving up.
    EXPECT_GE(sim::Clock::NowNs() - start, 500 * kMs);
    EXPECT_EQ(buffer[0], 0x000005DDu);  // nothing copied back
    EXPECT_EQ(Sync() & TENX_GSSR_SW_MNG_SM, 0u);
}

TEST_F(HostInterface, TimeOutZeroDoesNotWait) {
    ASSERT_TRUE(OpenTarke());
    uint32_t buffer[3] = {0x000005DD};
    const uint64_t start = sim::Clock::NowNs();
    // With no time to wait the command is reported as failed even though the firmware is working.
    EXPECT_EQ(tenx_host_interface_command(hw(), buffer, 12, 0, false),
              TENX_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_LT(sim::Clock::NowNs() - start, 1 * kMs);
}

TEST_F(HostInterface, ChecksumMakesTheByteSumZero) {
    const uint8_t bytes[] = {0xDD, 5, 0, 0, 1, 4, 3, 2, 1};
    // These bytes add up to 237, so the checksum is 256 - 237 = 19.
    const uint8_t checksum = tenx_calculate_checksum(bytes, sizeof bytes);
    uint8_t sum = checksum;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    EXPECT_EQ(sum, 0);
    // A null buffer yields 0 whatever length is given.
    EXPECT_EQ(tenx_calculate_checksum(nullptr, 4), 0);
}

}  // namespace
}  // namespace tenxtest
