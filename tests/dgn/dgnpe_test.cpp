// The 40 GbE protocol-engine tests through dgn-host on the example machine's 40 GbE adapter: the
// basic test (type 62) and the iWARP loopback pass on a sound engine, and fail with their status
// and the line of the step that failed when the engine is disabled, refuses a command, or loses
// or corrupts what one connection sends the other.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chipcode/fqw/fqw_type.h"
#include "tests/dgn/dgnhostfixture.h"

namespace {

using dgnhosttest::kFail;
using dgnhosttest::kFortyGigabit;
using dgnhosttest::kPass;
using nlohmann::json;

constexpr const char* kFailed = "0xC86B6009";

class ProtocolEngine : public dgnhosttest::Host {
  protected:
    // The engine's params and faults of the 40 GbE adapter, in place of the last ones.
    void Engine(const json& params, const std::vector<std::string>& faults) {
        Edit([&](json& f) {
            if (f["location"] != kFortyGigabit) return;
            f["params"].erase("pe_enabled");
            f["params"].erase("pe_refuse_opcode");
            for (const auto& [key, value] : params.items()) f["params"][key] = value;
            f["faults"] = faults;
        });
    }
    json Basic(int* status) {
        return RunJson({"run", "--pci", kFortyGigabit, "--type", "62"}, status);
    }
    json Loopback(int* status) { return RunJson({"iwarp", "--pci", kFortyGigabit}, status); }
};

TEST_F(ProtocolEngine, BothTestsPassOnTheExampleAdapter) {
    int status = -1;
    json j = Basic(&status);
    EXPECT_EQ(status, kPass) << j.dump(2);
    EXPECT_EQ(j["result"], "0x00000000");
    j = Loopback(&status);
    EXPECT_EQ(status, kPass) << j.dump(2);
    EXPECT_EQ(j["result"], "0x00000000");
    // The menu is the family's list, which carries the basic test (type 62) for one other MAC
    // type of the family only: on this adapter the test runs by its command, not from the menu.
    j = RunJson({"list"}, &status);
    bool listed = false, found = false;
    for (const auto& a : j["adapters"])
        if (a["location"] == kFortyGigabit) {
            found = true;
            for (const auto& t : a["tests"]) listed = listed || t["type"] == 62;
        }
    EXPECT_TRUE(found) << j.dump(2);
    EXPECT_FALSE(listed) << j.dump(2);
}

TEST_F(ProtocolEngine, AFailingStepFailsTheTestWithItsLine) {
    struct Case {
        const char* what;
        json params;
        std::vector<std::string> faults;
        const char* basicLine;  // null: the basic test passes
        const char* loopbackLine;
    };
    const Case cases[] = {
        {"engine disabled",
         {{"pe_enabled", false}},
         {},
         "Failed to initialize PE: Protocol Engine is disabled",
         "Failed to initialize PE: Protocol Engine is disabled"},
        {"every command refused",
         {},
         {"pe.refuse-command"},
         "Failed to initialize PE: Protocol Engine is disabled",
         "Failed to initialize PE: Protocol Engine is disabled"},
        {"ARP entries refused",
         {{"pe_refuse_opcode", FQW_CQP_OP_MANAGE_ARP}},
         {},
         "Failed to initialize PE: Protocol Engine is disabled",
         "Failed to allocate iWARP resources for queue #1"},
        {"STags refused",
         {{"pe_refuse_opcode", FQW_CQP_OP_ALLOC_STAG}},
         {},
         nullptr,
         "Failed to allocate STag resources for queue #1"},
        {"QPs not destroyed",
         {{"pe_refuse_opcode", FQW_CQP_OP_DESTROY_QP}},
         {},
         nullptr,
         "Failed to free iWARP resources for queue #2"},
        // The third send fills the receive the second should have: each region's payload is
        // its own.
        {"the second send lost",
         {},
         {"pe.drop=2"},
         nullptr,
         "Receive region #2 of queue #2 does not hold what was sent"},
        {"the last send lost",
         {},
         {"pe.drop=5"},
         nullptr,
         "A receive of queue #2 did not complete"},
        {"the fourth send corrupted",
         {},
         {"pe.corrupt=4"},
         nullptr,
         "Receive region #4 of queue #2 does not hold what was sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Engine(c.params, c.faults);
        int status = -1;
        json j = Basic(&status);
        if (c.basicLine == nullptr) {
            EXPECT_EQ(status, kPass) << j.dump(2);
        } else {
            EXPECT_EQ(status, kFail) << j.dump(2);
            EXPECT_EQ(j["result"], kFailed);
            EXPECT_EQ(j["text"], "PAX could not initialize adapter");
            EXPECT_TRUE(HasLine(j, c.basicLine)) << j.dump(2);
        }
        j = Loopback(&status);
        EXPECT_EQ(status, kFail) << j.dump(2);
        EXPECT_EQ(j["result"], kFailed);
        EXPECT_TRUE(HasLine(j, c.loopbackLine)) << j.dump(2);
    }
}

}  // namespace
