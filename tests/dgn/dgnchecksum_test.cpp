// The receive checksum offload test through dgn-host on the 40 GbE adapter: good IPv4 header
// checksums are reported good and corrupted ones bad, and a model that reports every checksum
// good fails it in the corrupted pass. A run with nothing to send is refused, not passed.
#include "dgn/src/dgnchecksum.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pax/src/paxstatus.h"
#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

struct ChecksumCase {
    const char* name;
    const char* location;
    std::vector<std::string> faults;
    int exit;
    const char* result;
    const char* line;
};

const ChecksumCase kCases[] = {
    {"forty_gigabit",
     kFortyGigabit,
     {},
     kPass,
     "0x00000000",
     "Starting RX checksum offload test to see if valid/invalid checksums are identified "
     "correctly."},
    {"forty_gigabit_blind",
     kFortyGigabit,
     {"frames.checksum-blind"},
     kFail,
     "0x486B701A",
     "IPv4 invalid checksum test failed to set IPE bit in RX descriptor correctly."},
    {"forty_gigabit_lost",
     kFortyGigabit,
     {"frames.drop-from=1"},
     kFail,
     "0xC86B7014",
     "No packet received in IPV4 checksum test."},
};

class RxChecksum : public Host, public ::testing::WithParamInterface<ChecksumCase> {};

TEST_P(RxChecksum, RunsThroughTheHost) {
    const ChecksumCase& c = GetParam();
    if (!c.faults.empty()) Faults(c.location, c.faults);
    int status = -1;
    const json j = RunJson({"run", "--pci", c.location, "--type", "21"}, &status);
    EXPECT_EQ(status, c.exit) << j.dump(1);
    EXPECT_EQ(j.value("result", ""), c.result) << j.dump(1);
    EXPECT_TRUE(HasLine(j, c.line)) << j.dump(1);
}

INSTANTIATE_TEST_SUITE_P(Cases, RxChecksum, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing to send would pass without a descriptor checked; it is refused before the adapter
// is touched (the node has no adapter at all).
TEST(RxChecksumOffload, RefusesARunWithNothingToSend) {
    DGN_ADAPTER_NODE node{};
    DGN_TXRX_PARAMETERS params{};
    params.PacketsToSend = 0;
    EXPECT_EQ(_DgnGenericTestRxChecksumOffload(&node, &params, nullptr, nullptr),
              PAX_INVALID_PARAMETER);
}

}  // namespace
