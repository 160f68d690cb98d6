// The cable-quality and TDR tests through dgn-host on the example machine, with the cable in the
// port described by the machine: a good cable, an open or a short at a distance, a pair the PHY
// cannot classify. The PHYs: the 1 GbE internal PHY (page-7 cable test), the m88 PHY of an
// earlier 1 GbE controller (virtual cable test), and the 10 GbE and 40 GbE copper PHYs (their
// vendor diagnostic).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kInternalPhy = "0000:03:00.0";
constexpr const char* kVirtualCableTest = "0000:04:00.0";  // made an earlier controller
constexpr const char* kTenGigabit = "0000:10:00.0";
constexpr const char* kCopperFortyGigabit = kFortyGigabit;  // made a port with a copper PHY

class Cable : public Host {
  protected:
    void SetUp() override {
        Host::SetUp();
        // The virtual cable test belongs to earlier controllers with the m88 PHY.
        Edit([](json& f) {
            if (f["location"] == kVirtualCableTest) {
                f["device"] = "0xE0F0";
                f["params"] = {{"mac", "02:7a:5c:30:00:05"}};
            }
            if (f["location"] == kCopperFortyGigabit) f["device"] = "0x3B56";
        });
    }
    void Plug(const std::string& location, uint32_t length,
              const std::vector<std::string>& faults) {
        Edit([&](json& f) {
            if (f["location"] == location)
                f["params"]["cable"] = {{"length_m", length}, {"faults", faults}};
        });
    }
};

// The index of a pair in the record: the 10 GbE and 40 GbE PHYs' diagnostic lists pair D first.
int PairIndex(const std::string& location, char pair) {
    return location == kTenGigabit || location == kCopperFortyGigabit ? 'D' - pair : pair - 'A';
}

struct CableCase {
    const char* name;
    uint32_t length;
    std::vector<std::string> faults;
    int status;
    uint32_t quality;
    const char* fault;
    uint32_t faultDistance;
    uint32_t faultyPairs;
    char pair;  // a pair whose entry is checked
    const char* pairState;
    uint32_t pairDistance;
};

const CableCase kCableCases[] = {
    {"good", 30, {}, kPass, 9, "none", 0, 0, 'B', "good", 0},
    {"open", 50, {"open at 12 m on pair B"}, kFail, 0, "open", 12, 1, 'B', "open", 12},
    {"nearest of two",
     50,
     {"short at 30 m on pair D", "open at 12 m on pair B"},
     kFail,
     0,
     "open",
     12,
     2,
     'D',
     "short",
     30},
    {"short at the port", 20, {"short at 0 m on pair A"}, kFail, 0, "short", 0, 1, 'A', "short", 0},
    {"unclassified pair",
     40,
     {"mismatch at 5 m on pair C"},
     kFail,
     0,
     "diagnostic error",
     5,
     1,
     'C',
     "invalid",
     5},
};

TEST_F(Cable, EachPhyReportsTheCableInThePort) {
    for (const char* location :
         {kInternalPhy, kVirtualCableTest, kTenGigabit, kCopperFortyGigabit}) {
        for (const CableCase& c : kCableCases) {
            SCOPED_TRACE(std::string(location) + ": " + c.name);
            Plug(location, c.length, c.faults);
            int status = -1;
            const json j = RunJson({"cable", "--pci", location}, &status);
            EXPECT_EQ(status, c.status) << j.dump(1);
            const json& q = j["cable"];
            EXPECT_EQ(q["quality"], c.quality);
            EXPECT_EQ(q["fault"], c.fault);
            EXPECT_EQ(q["fault_distance_m"], c.faultDistance);
            EXPECT_EQ(q["faulty_pairs"], c.faultyPairs);
            const json& pair = q["pairs"][PairIndex(location, c.pair)];
            EXPECT_EQ(pair["state"], c.pairState);
            if (c.faults.empty()) {
                EXPECT_TRUE(HasLine(j, "Final Result: Channel Good"));
            } else {
                EXPECT_EQ(pair["distance_m"], c.pairDistance);
            }
        }
    }
}

// The 10 GbE diagnostic takes the nearest fault from below 100 m; a fault beyond still makes the
// cable bad.
TEST_F(Cable, AFaultBeyondTheStartDistanceStillFails) {
    Plug(kTenGigabit, 150, {"open at 120 m on pair A"});
    int status = -1;
    const json j = RunJson({"cable", "--pci", kTenGigabit}, &status);
    EXPECT_EQ(status, kFail);
    EXPECT_EQ(j["cable"]["quality"], 0);
    EXPECT_EQ(j["cable"]["faulty_pairs"], 1);
    EXPECT_EQ(j["cable"]["pairs"][3]["state"], "open");
    EXPECT_EQ(j["cable"]["pairs"][3]["distance_m"], 120);
}

// The TDR test (type 13) turns the measurement into a result and a text for the user.
TEST_F(Cable, TheTdrTestFailsWithTheFaultItFound) {
    struct {
        const char* location;
        std::vector<std::string> faults;
        const char* result;
        const char* text;
    } const cases[] = {
        {kInternalPhy, {}, "0x00000000", ""},
        {kInternalPhy, {"open at 12 m on pair B"}, "0xC86B6010", " Cable is OPEN\n"},
        {kInternalPhy, {"short at 3 m on pair D"}, "0xC86B6010", " Cable is SHORT\n"},
        {kInternalPhy, {"mismatch at 3 m on pair A"}, "0xC86B6010", " Cable TEST ERROR\n"},
        {kVirtualCableTest, {}, "0x00000000", ""},
        {kVirtualCableTest,
         {"open at 9 m on pair C"},
         "0x486B7003",
         "TDR Test located problems on pair(s):\n   Pair 2 - Open [0x4030]\nConnection test failed "
         "to locate valid CAT-5 cable.\n"},
        // A fault on the first two pairs fails the cable as well.
        {kVirtualCableTest,
         {"short at 7 m on pair A", "open at 9 m on pair B"},
         "0x486B7003",
         "TDR Test located problems on pair(s):\n   Pair 0 - Short [0x202D]\n   Pair 1 - Open "
         "[0x4030]\nConnection test failed to locate valid CAT-5 cable.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.location) + " " + (c.faults.empty() ? "good" : c.faults[0]));
        Plug(c.location, 40, c.faults);
        int status = -1;
        const json j = RunJson({"run", "--pci", c.location, "--type", "13"}, &status);
        EXPECT_EQ(j["result"], c.result) << j.dump(1);
        EXPECT_EQ(status, std::string(c.result) == "0x00000000" ? kPass : kFail);
        EXPECT_EQ(j.value("result_text", ""), c.text);
    }
}

// Both 40 GbE boards with a copper PHY measure the cable; their diagnostic lists pair D first, so
// a pair the PHY cannot classify ends the walk only where it comes before every faulty pair.
TEST_F(Cable, TheFortyGigabitBoardsWalkThePairsFromPairD) {
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        const char* result;
        const char* fault;
        uint32_t faultDistance, faultyPairs;
        char pair;  // a pair whose entry is checked
        const char* pairState;
        uint32_t pairDistance;
    };
    const Case cases[] = {
        {"good", {}, "0x00000000", "none", 0, 0, 'A', "good", 0},
        {"nearest of two",
         {"short at 30 m on pair D", "open at 12 m on pair B"},
         "0x00000000",
         "open",
         12,
         2,
         'D',
         "short",
         30},
        // Pair B, after it, is not examined.
        {"unclassified first",
         {"mismatch at 5 m on pair D", "open at 12 m on pair B"},
         "0xC86B6010",
         "diagnostic error",
         5,
         1,
         'B',
         "good",
         0},
        {"unclassified after a fault",
         {"open at 12 m on pair D", "mismatch at 5 m on pair A"},
         "0x00000000",
         "open",
         12,
         1,
         'A',
         "invalid",
         5},
    };
    for (const char* device : {"0x3B56", "0x3B59"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(device) + ": " + c.name);
            Edit([&](json& f) {
                if (f["location"] == kCopperFortyGigabit) f["device"] = device;
            });
            Plug(kCopperFortyGigabit, 50, c.faults);
            int status = -1;
            const json j = RunJson({"cable", "--pci", kCopperFortyGigabit}, &status);
            EXPECT_EQ(status, c.faults.empty() ? kPass : kFail) << j.dump(1);
            EXPECT_EQ(j["result"], c.result) << j.dump(1);
            const json& q = j["cable"];
            EXPECT_EQ(q["fault"], c.fault);
            EXPECT_EQ(q["fault_distance_m"], c.faultDistance);
            EXPECT_EQ(q["faulty_pairs"], c.faultyPairs);
            const json& pair = q["pairs"][PairIndex(kCopperFortyGigabit, c.pair)];
            EXPECT_EQ(pair["state"], c.pairState) << j.dump(1);
            EXPECT_EQ(pair["distance_m"], c.pairDistance);
        }
    }
}

// The PHYs that stream the sampled reflection as frames: no model sends any, so every pair's
// verdict stays undetermined and the measurement fails.
TEST_F(Cable, ASoftwareTdrWithoutCapturesFails) {
    Edit([](json& f) {
        if (f["location"] == kVirtualCableTest) f["device"] = "0xE0D0";  // its PHY streams
    });
    int status = -1;
    const json j = RunJson({"cable", "--pci", kVirtualCableTest}, &status);
    EXPECT_EQ(status, kFail);
    EXPECT_EQ(j["result"], "0xC86B6010") << j.dump(1);
    EXPECT_EQ(j["cable"]["fault"], "diagnostic error");
    EXPECT_EQ(j["cable"]["faulty_pairs"], 4);
}

TEST_F(Cable, AMalformedCableIsRefusedByTheMachine) {
    for (const json& cable :
         {json{{"faults", {"open at 12 m on pair E"}}}, json{{"faults", {"open at 12 m"}}},
          json{{"length_m", 10}, {"faults", {"short at 11 m on pair A"}}},
          json{{"faults", {"open at 1 m on pair A", "short at 2 m on pair A"}}},
          json{{"length_m", 0}}}) {
        SCOPED_TRACE(cable.dump());
        Edit([&](json& f) {
            if (f["location"] == kInternalPhy) f["params"]["cable"] = cable;
        });
        const testsupport::ProgramResult r = Run({"cable", "--pci", kInternalPhy});
        EXPECT_NE(r.status, kPass);
        EXPECT_NE(r.out + r.err, "");
    }
}

}  // namespace
