// The receive classification tests through dgn-host on the example machine's ports: the address
// filter test on the 40 GbE, gigabit and 10 GbE ports, which must take the six filtered frames,
// refuse the seventh until promiscuous mode and judge every frame, and which cannot run on the
// switch host, whose function has no filters; RSS, five-tuple and Steerwell on the ports that
// have them (RSS on the Sabri and a Telva port, five-tuple on the Telva port among the gigabit
// parts, RSS alone on the switch host). Each passes on a sound port and fails with its status when
// the model gets the classification wrong.
#include "dgn/src/dgnrxsteering.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

// The example's EEPROM port made a Telva port: the gigabit part with five-tuple filters.
constexpr const char* kGigabitTelva = "0000:04:00.0";

const TypeCase kCases[] = {
    // Receive filters (type 31).
    {"filters_forty_gigabit",
     kFortyGigabit,
     "31",
     {},
     kPass,
     "0x00000000",
     "_DgnGenericTestRxFilters: All expected dropped packets dropped."},
    {"filters_gigabit",
     kGigabitF68,
     "31",
     {},
     kPass,
     "0x00000000",
     "_DgnGenericTestRxFilters: All expected dropped packets dropped."},
    {"filters_tenx",
     kTenxYimda,
     "31",
     {},
     kPass,
     "0x00000000",
     "_DgnGenericTestRxFilters: All expected dropped packets dropped."},
    {"filters_forty_gigabit_leak",
     kFortyGigabit,
     "31",
     {"frames.accept-all"},
     kFail,
     "0xC86B7022",
     "Negative test failure"},
    {"filters_gigabit_leak",
     kGigabitF68,
     "31",
     {"frames.accept-all"},
     kFail,
     "0xC86B7022",
     "Negative test failure"},
    {"filters_tenx_leak",
     kTenxYorva,
     "31",
     {"frames.accept-all"},
     kFail,
     "0xC86B7022",
     "Negative test failure"},
    // A damaged frame keeps the count at seven: only judging each frame finds it; and the
    // unicast pass's failure stands though the multicast pass after it passes.
    {"filters_tenx_damaged",
     kTenxYimda,
     "31",
     {"frames.corrupt=3"},
     kFail,
     "0xC86B7022",
     "Received packet 2 is not the one sent to 00-"},
    {"filters_gigabit_lost",
     kGigabitF68,
     "31",
     {"frames.drop=9"},
     kFail,
     "0xC86B7014",
     "Sent 7 packets but only received 6 packets"},
    // The switch host's function has no address filters of its own: the test has nothing to
    // judge, where it would count every frame the switch sends back as a leak.
    {"filters_switch_host",
     kSwitchHost,
     "31",
     {},
     kCouldNotRun,
     "0xC86B8014",
     "_DgnGenericTestRxFilters: The adapter has no MAC address filters to test"},
    // RSS (type 41).
    {"rss_tenx",
     kTenxYimda,
     "41",
     {},
     kPass,
     "0x00000000",
     "_DgnGenericTestRssOffload: Starting RSS test"},
    // Yorva also runs the CTSL2 and SIA variants: the hash is taken behind the tag headers.
    {"rss_tenx_tags", kTenxYorva, "41", {}, kPass, "0x00000000", "Testing SIA RSS offload....."},
    // The hash is right, the queue is not.
    {"rss_tenx_wrong_queue",
     kTenxYimda,
     "41",
     {"frames.rss-wrong-queue"},
     kFail,
     "0x486B701A",
     "Packet erroneously received in queue 2 in RSS test"},
    // The gigabit parts with RSS: four queues on the Sabri port, eight on the Telva port.
    {"rss_gigabit",
     kGigabitF68,
     "41",
     {},
     kPass,
     "0x00000000",
     "_DgnGenericTestRssOffload: Starting RSS test"},
    {"rss_gigabit_telva",
     kGigabitTelva,
     "41",
     {},
     kPass,
     "0x00000000",
     "_DgnGenericTestRssOffload: Starting RSS test"},
    {"rss_gigabit_wrong_queue",
     kGigabitF68,
     "41",
     {"frames.rss-wrong-queue"},
     kFail,
     "0x486B701A",
     "Packet erroneously received in queue 2 in RSS test"},
    {"rss_gigabit_telva_wrong_queue",
     kGigabitTelva,
     "41",
     {"frames.rss-wrong-queue"},
     kFail,
     "0x486B701A",
     "Packet erroneously received in queue 2 in RSS test"},
    // The 40 GbE port spreads over eight queues by the key and table its family writes, and
    // gives the hash back in the write-back's first word.
    {"rss_forty",
     kFortyGigabit,
     "41",
     {},
     kPass,
     "0x00000000",
     "_DgnGenericTestRssOffload: Starting RSS test"},
    {"rss_forty_wrong_queue",
     kFortyGigabit,
     "41",
     {"frames.rss-wrong-queue"},
     kFail,
     "0x486B701A",
     "Packet erroneously received in queue 2 in RSS test"},
    // The switch host spreads over 128 queues by its own key, table and write-back.
    {"rss_switch_host",
     kSwitchHost,
     "41",
     {},
     kPass,
     "0x00000000",
     "_DgnGenericTestRssOffload: Starting RSS test"},
    {"rss_switch_host_wrong_queue",
     kSwitchHost,
     "41",
     {"frames.rss-wrong-queue"},
     kFail,
     "0x486B701A",
     "Packet erroneously received in queue"},
    // Five-tuple filters (type 32).
    {"five_tuple_switch_host",
     kSwitchHost,
     "32",
     {},
     kCouldNotRun,
     "0xC86B8014",
     "This test or feature is not supported"},
    {"five_tuple_gigabit_telva",
     kGigabitTelva,
     "32",
     {},
     kPass,
     "0x00000000",
     "Exiting 5 tuple Offload test with status 0."},
    // Filter 0 names queue 0, where every frame lands without the filters: filter 1's frame
    // is the first that goes missing.
    {"five_tuple_gigabit_telva_ignored",
     kGigabitTelva,
     "32",
     {"frames.five-tuple-ignored"},
     kFail,
     "0xC86B7014",
     "No packet received in 5 Tuple offload test."},
    {"five_tuple_tenx",
     kTenxYimda,
     "32",
     {},
     kPass,
     "0x00000000",
     "Exiting 5 tuple Offload test with status 0."},
    {"five_tuple_tenx_ignored",
     kTenxYimda,
     "32",
     {"frames.five-tuple-ignored"},
     kFail,
     "0xC86B7014",
     "No packet received in 5 Tuple offload test."},
    // Steerwell perfect-match filters (type 45): every filter's frame and, in the second
    // round, every spare tuple; ignored filters leave the frames on the default queue.
    {"steerwell_tenx",
     kTenxYimda,
     "45",
     {},
     kPass,
     "0x00000000",
     "Exiting Steerwell Offload test with status 0."},
    {"steerwell_switch_host",
     kSwitchHost,
     "45",
     {},
     kCouldNotRun,
     "0xC86B8014",
     "This test or feature is not supported"},
    {"steerwell_tenx_ignored",
     kTenxYimda,
     "45",
     {"frames.steerwell-ignored"},
     kFail,
     "0xC86B7014",
     "Received in default queue instead "},
};

class Steering : public Host, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(Steering, RunsThroughTheHost) {
    const TypeCase& c = GetParam();
    // The filter test sets no loopback of its own: the frames come back through a plug.
    if (std::string(c.type) == "31") PlugsInEveryPort();
    // The switch host's RSS test makes its 128 receive queues current, each with 2 MiB of
    // receive buffers: more DMA memory than the example machine has.
    if (c.location == std::string(kSwitchHost) && std::string(c.type) == "41") {
        json machine = json::parse(testsupport::ReadFile(Root("machine.json")));
        machine["dma_ram_mb"] = 272;
        ASSERT_TRUE(testsupport::WriteFile(Root("machine.json"), machine.dump(2)));
    }
    if (std::string(c.location) == kGigabitTelva)
        Edit([](nlohmann::json& f) {
            if (f["location"] != kGigabitTelva) return;
            f["device"] = "0xE1D0";
            for (const char* key : {"thermal", "stuck_bits", "firmware_holds"})
                f["params"].erase(key);
        });
    ExpectTypeRun(c);
}

INSTANTIATE_TEST_SUITE_P(Cases, Steering, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
