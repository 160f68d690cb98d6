// The generic flash security, wake-up and time-sync tests through dgn-host on the 1 GbE Sabri
// port (0000:03:00.0) and the 40 GbE port (0000:02:00.0), with the Sabri port's wake-up filter
// faults; their 10 GbE runs and faults are in dgntenxhealth_test.cpp.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kSabri = "0000:03:00.0";

class FeatureTests : public Host {
  protected:
    json Type(const char* location, const char* type, int* status) const {
        return RunJson({"run", "--pci", location, "--type", type}, status);
    }
};

TEST_F(FeatureTests, FlashSecurityPassesOnlyInTheSecureModes) {
    struct Case {
        const char* name;
        const char* location;
        const char* mode;  // the Sabri port's flash mode; null: as the example has it
        bool blank;        // the 40 GbE port's NVM erased
        int status;
        const char* result;
    };
    const Case cases[] = {
        {"Sabri restricted", kSabri, "restricted", false, kPass, "0x00000000"},
        {"Sabri normal", kSabri, "normal", false, kFail, "0xC86B8029"},
        {"40 GbE", kFortyGigabit, nullptr, false, kPass, "0x00000000"},
        {"40 GbE blank", kFortyGigabit, nullptr, true, kFail, "0xC86B8029"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Edit([&](json& f) {
            if (f["location"] == kSabri && c.mode != nullptr) f["params"]["flash_mode"] = c.mode;
            if (f["location"] == kFortyGigabit && c.blank) {
                const json& flash = f["memories"]["flash"];
                ASSERT_TRUE(
                    testsupport::WriteFile(Root(flash["file"].get<std::string>()),
                                           std::string(flash["size"].get<size_t>(), '\xFF')));
            }
        });
        int status = -1;
        const json j = Type(c.location, "55", &status);
        EXPECT_EQ(status, c.status) << j.dump(1);
        EXPECT_EQ(j["result"], c.result);
        EXPECT_TRUE(HasLine(j, "DgnGenericTestFlashSecurity: Running Flash security Test"));
    }
}

TEST_F(FeatureTests, WakeUpAndTimeSyncPassOnTheGigabitPort) {
    int status = -1;
    json j = Type(kSabri, "46", &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    EXPECT_EQ(CountLines(j, "passed!"), 3u) << j.dump(1);
    j = Type(kSabri, "30", &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    EXPECT_EQ(j["statistics"]["received"], 256);
}

// A filter that matches every frame sets the exact-address bit on the broadcast magic packet;
// filters that never match report nothing, which is no wake-up either.
TEST_F(FeatureTests, WakeUpFailsWhereTheGigabitFiltersMisbehave) {
    for (const char* fault : {"wakeup.all-filters", "wakeup.none"}) {
        SCOPED_TRACE(fault);
        Faults(kSabri, {fault});
        int status = -1;
        const json j = Type(kSabri, "46", &status);
        EXPECT_EQ(status, kFail) << j.dump(1);
        EXPECT_EQ(j["result"], "0xC86B8020");
        EXPECT_TRUE(HasLine(j, "DgnTestWakeUpFilters: Error, filter check fail for MAG / MC / BC."))
            << j.dump(1);
        EXPECT_EQ(CountLines(j, "passed!"), 0u);
    }
}

}  // namespace
