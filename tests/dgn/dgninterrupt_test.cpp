// The interrupt test (type 4) through dgn-host on the example machine: on the gigabit ports every
// cause the MAC id has must reach ICR and then arrive as the function's MSI message; a cause
// that never fires or a message that never comes fails the test, and the function's MSI
// capability is as it was afterwards.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

const char* const kGigabitPorts[] = {"0000:03:00.0", "0000:04:00.0"};

using Interrupt = Host;

TEST_F(Interrupt, EveryCauseArrivesAsTheMsiMessage) {
    struct Case {
        std::vector<std::string> faults;
        const char* result;
        const char* line;
    } const cases[] = {
        {{}, "0x00000000", "MSI Interrupt Test: Pass 7, Read ICR: 80"},
        {{"interrupt.dead-cause=4"},
         "0xC86B8002",
         " Failed. The ICR did not respond to the ICS trigger for bit 16"},
        {{"interrupt.no-message"},
         "0xC86B8002",
         " MSI Interrupt Test: Failed. Message Received/Expected 0000/BEEF"},
    };
    for (const char* location : kGigabitPorts)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(location) + " " + (c.faults.empty() ? "good" : c.faults[0]));
            Faults(location, c.faults);
            int status = -1;
            const json j = RunJson({"run", "--pci", location, "--type", "4"}, &status);
            EXPECT_EQ(j["result"], c.result) << j.dump(1);
            EXPECT_EQ(status, std::string(c.result) == "0x00000000" ? kPass : kFail);
            EXPECT_TRUE(HasLine(j, c.line)) << j.dump(1);
        }
}

}  // namespace
