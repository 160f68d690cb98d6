// The queue-distribution tests through dgn-host: the Qsplit test on the 1, 10 and 40 GbE ports
// (every frame to a pool's address must land on that pool's first queue), the 1 and 10 GbE DCE
// arbiter test (every priority's frames on its class's first queue), the 10 GbE
// multiple-receive-queue test (Qsplit pools with RSS: each frame on the pool's queue its hash
// redirects to; on tarka pools and traffic classes together), the 1 and 10 GbE BCN tests (a
// congestion notification steered by one ethertype filter or by each of the eight, the tag
// inserted on transmit) and the 40 GbE wake-up filter test; each passes on a sound port and fails
// with the model's fault that breaks what it checks (queue steering ignored, a wrong redirection
// queue, no tag inserted, no wake-up detected).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sim/devices/tenx/tenx_model.h"
#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kGigabit = "0000:04:00.0";  // felku: eight pools
constexpr const char* kTenGigabit = "0000:10:00.0";
constexpr const char* kQsplit = "23";
constexpr const char* kWakeUp = "46";
constexpr const char* kDce = "25";
constexpr const char* kRxQueues = "26";
constexpr const char* kBcnTx = "34";
constexpr const char* kBcnRx = "35";
constexpr const char* kBcnRxAllFilters = "36";

constexpr const char* kQsplitPassed = "Qsplit support test passed.";
constexpr const char* kQsplitMissed =
    "Packet was not received or bad packet on expected queue in Qsplit test.";
const std::vector<std::string> kNoSteering = {"frames.no-steering"};

const TypeCase kCases[] = {
    {"qsplit_gigabit", kGigabit, kQsplit, {}, kPass, "0x00000000", kQsplitPassed},
    {"qsplit_gigabit_not_steered", kGigabit, kQsplit, kNoSteering, kFail, "0x486B701A",
     kQsplitMissed},
    {"qsplit_ten_gigabit", kTenGigabit, kQsplit, {}, kPass, "0x00000000", kQsplitPassed},
    {"qsplit_ten_gigabit_not_steered", kTenGigabit, kQsplit, kNoSteering, kFail, "0x486B701A",
     kQsplitMissed},
    {"qsplit_forty_gigabit", kFortyGigabit, kQsplit, {}, kPass, "0x00000000", kQsplitPassed},
    {"qsplit_forty_gigabit_not_steered", kFortyGigabit, kQsplit, kNoSteering, kFail, "0x486B701A",
     kQsplitMissed},
    {"dce_ten_gigabit", kTenGigabit, kDce, {}, kPass, "0x00000000", "Running DCE Arbiter test"},
    {"dce_ten_gigabit_not_steered", kTenGigabit, kDce, kNoSteering, kFail, "0x486B701A",
     "Packet was not received on expected queue in DCE arbiter test."},
    {"rx_queues_ten_gigabit",
     kTenGigabit,
     kRxQueues,
     {},
     kPass,
     "0x00000000",
     "Mutiple receive queue test passed. - All queues tested using Qsplit and RSS"},
    {"rx_queues_ten_gigabit_not_steered", kTenGigabit, kRxQueues, kNoSteering, kFail, "0x486B701A",
     kQsplitMissed},
    {"rx_queues_ten_gigabit_wrong_rss_queue",
     kTenGigabit,
     kRxQueues,
     {"frames.rss-wrong-queue"},
     kFail,
     "0x486B701A",
     kQsplitMissed},
    {"bcn_rx_ten_gigabit",
     kTenGigabit,
     kBcnRx,
     {},
     kPass,
     "0x00000000",
     "BCN Rx test passed: Packets filtered correctly."},
    {"bcn_rx_ten_gigabit_not_steered", kTenGigabit, kBcnRx, kNoSteering, kFail, "0x486B701A",
     "BCN Rx Test Failed: Packet 1 was not received on expected queue 1."},
    // Every one of the eight filters in turn, each to every receive queue.
    {"bcn_rx_all_filters_ten_gigabit",
     kTenGigabit,
     kBcnRxAllFilters,
     {},
     kPass,
     "0x00000000",
     "BCN Rx test passed: Packets filtered correctly."},
    {"bcn_rx_all_filters_ten_gigabit_not_steered", kTenGigabit, kBcnRxAllFilters, kNoSteering,
     kFail, "0x486B701A", "BCN Rx Test Failed: Packet 1 was not received on expected queue 1."},
    {"bcn_tx_ten_gigabit",
     kTenGigabit,
     kBcnTx,
     {},
     kPass,
     "0x00000000",
     "BCN Tx test passed: CM tag inserted correctly."},
    {"bcn_tx_ten_gigabit_untagged",
     kTenGigabit,
     kBcnTx,
     {"frames.no-cm-tag"},
     kFail,
     "0x486B701A",
     "BCN tag not inserted correctly."},
    {"dce_gigabit", kGigabit, kDce, {}, kPass, "0x00000000", "Running DCE Arbiter test"},
    {"dce_gigabit_not_steered", kGigabit, kDce, kNoSteering, kFail, "0x486B701A",
     "Packet was not received on expected queue in DCE arbiter test."},
    {"bcn_rx_gigabit",
     kGigabit,
     kBcnRx,
     {},
     kPass,
     "0x00000000",
     "BCN Rx test passed: Packets filtered correctly."},
    {"bcn_rx_gigabit_not_steered", kGigabit, kBcnRx, kNoSteering, kFail, "0x486B701A",
     "BCN Rx Test Failed: Packet 1 was not received on expected queue 1."},
    {"bcn_rx_all_filters_gigabit",
     kGigabit,
     kBcnRxAllFilters,
     {},
     kPass,
     "0x00000000",
     "BCN Rx test passed: Packets filtered correctly."},
    {"bcn_rx_all_filters_gigabit_not_steered", kGigabit, kBcnRxAllFilters, kNoSteering, kFail,
     "0x486B701A", "BCN Rx Test Failed: Packet 1 was not received on expected queue 1."},
    {"bcn_tx_gigabit",
     kGigabit,
     kBcnTx,
     {},
     kPass,
     "0x00000000",
     "BCN Tx test passed: CM tag inserted correctly."},
    {"bcn_tx_gigabit_untagged",
     kGigabit,
     kBcnTx,
     {"frames.no-cm-tag"},
     kFail,
     "0x486B701A",
     "BCN tag not inserted correctly."},
    {"wake_up_forty_gigabit",
     kFortyGigabit,
     kWakeUp,
     {},
     kPass,
     "0x00000000",
     "DgnTestWakeUpFilters: Filter check for MAG / MC / BC passed!"},
    {"wake_up_forty_gigabit_undetected",
     kFortyGigabit,
     kWakeUp,
     {"wakeup.none"},
     kFail,
     "0xC86B8020",
     "DgnTestWakeUpFilters: Error, filter check fail for MAG / MC / BC."},
};

class Queues : public Host, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(Queues, RunThroughTheHost) {
    const TypeCase& c = GetParam();
    ExpectTypeRun(c);
}

INSTANTIATE_TEST_SUITE_P(Cases, Queues, ::testing::ValuesIn(kCases), CaseName);

// The first 10 GbE MAC runs its own multiple receive queue test: arbitration and pools together,
// each pool's frames of priority c on the pool's queue in class c's group of eight.
TEST_F(Host, FirstTenGigabitMacSteersByPoolAndPriority) {
    constexpr const char* kTarka = "0000:12:00.0";
    const sim::dev::tenx::Profile* tarka = sim::dev::tenx::FindProfile("tenx-tarka");
    ASSERT_NE(tarka, nullptr);
    nlohmann::json f = sim::dev::tenx::TenxExampleFunction(*tarka, kTarka, "02:7a:5c:30:01:00");
    f["params"]["link"] = {{"up", true}, {"speed", "10G"}};
    AddFunction(tarka->model, f);
    constexpr const char* kMissed =
        "Packet was not received on expected queue in DCE arbiter test.";
    ExpectTypeRun(kTarka, kRxQueues, {}, kPass, "0x00000000", "Running Multiple RX queue test");
    ExpectTypeRun(kTarka, kRxQueues, kNoSteering, kFail, "0x486B701A", kMissed);
    // Classes alone are not enough: pool 1's frames must leave pool 0's queues.
    ExpectTypeRun(kTarka, kRxQueues, {"switch.no-pools"}, kFail, "0x486B701A", kMissed);
}

}  // namespace
