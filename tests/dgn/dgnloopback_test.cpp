// The families' loopback tests through dgn-host on the example machine: every loopback test type
// a family lists for an adapter passes there, in the loopback mode the link state then names;
// the external loopback needs the loopback plug in the port; frames that stop coming back fail a
// loopback after the family's retries, a single lost frame is sent again; a loopback mode the
// port cannot take is refused before any frame is sent; the 40 GbE core sends the frames it was
// asked for; the 10 GbE copper port with its PHY behind I2C lists no time sync test.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/device.h"
#include "platform/sim/devices/tenx/tenx_model.h"
#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

// Frames per speed of the external loopback, in every family's places of the record.
const std::vector<std::string> kCounts = {"--counts", "300,300,300,300,300,300"};

struct AdapterCase {
    const char* location;
    std::vector<uint32_t> supported;  // the family's list for the adapter, in its order
    const char* retryLine;            // the line of the loopback core's retry
};

const AdapterCase kCases[] = {
    {kFortyGigabit,
     {1,  3,  55, 49, 63, 11, 4,  56, 5,  8,  12, 31, 19,
      20, 21, 41, 46, 57, 58, 59, 60, 66, 23, 22, 17},
     "  Resetting and continuing. Packets Sent: "},
    {"0000:03:00.0",
     {3,  1,  63, 2,  4,  12, 11, 17, 18, 31, 6,  8,  13, 5,  44, 19, 22,
      20, 21, 30, 41, 33, 40, 46, 48, 49, 50, 55, 51, 52, 54, 53, 17},
     "_DgnGbmLoopback resetting and continuing. Packets Sent: "},
    {"0000:04:00.0",
     {3,  1,  2,  4,  12, 11, 17, 18, 31, 6,  8,  13, 5,
      44, 19, 22, 20, 21, 23, 34, 36, 27, 28, 29, 30, 17},
     "_DgnGbmLoopback resetting and continuing. Packets Sent: "},
    {"0000:10:00.0",
     {63, 1,  3,  4,  12, 5,  8,  6,  2,  7,  11, 17, 18, 19, 20, 21, 22, 23, 24, 25,
      26, 31, 44, 32, 33, 34, 36, 37, 39, 28, 29, 27, 41, 40, 45, 46, 49, 30, 17},
     "_DgnTenxLoopback resetting and continuing. Packets Sent: "},
    {"0000:11:00.0",
     {1,  3,  4,  12, 5,  8,  6,  2,  7,  11, 17, 18, 19, 20, 21, 22, 23, 25, 26, 31, 44,
      33, 34, 36, 37, 39, 28, 29, 27, 41, 40, 45, 46, 49, 50, 55, 57, 58, 59, 60, 30, 17},
     "_DgnTenxLoopback resetting and continuing. Packets Sent: "},
};

class Loopback : public Host, public ::testing::WithParamInterface<AdapterCase> {
  protected:
    json Adapter(const std::string& location) {
        int status = -1;
        const json j = RunJson({"list"}, &status);
        EXPECT_EQ(status, kPass);
        for (const auto& a : j["adapters"])
            if (a["location"] == location) return a;
        ADD_FAILURE() << location << " is not listed";
        return json::object();
    }
};

TEST_P(Loopback, TheFamilyListsTheTestsOfTheAdapter) {
    const json a = Adapter(GetParam().location);
    EXPECT_EQ(a["supported"].get<std::vector<uint32_t>>(), GetParam().supported);
}

// The loopback test types of the dispatcher (the segmentation-offload loopbacks 18 and 19 aside,
// which no model segments).
struct LoopbackType {
    uint32_t type;
    int loopback;  // the mode the link state names during the test, -1: the adapter's own
};
const LoopbackType kLoopbackTypes[] = {{5, 1}, {6, 2}, {8, 4}, {17, -1}, {56, 6}, {65, 7}};

TEST_P(Loopback, EveryLoopbackTestTheFamilyListsPasses) {
    PlugsInEveryPort();
    const AdapterCase& c = GetParam();
    const std::set<uint32_t> listed(c.supported.begin(), c.supported.end());
    size_t ran = 0;
    for (const LoopbackType& t : kLoopbackTypes) {
        if (listed.count(t.type) == 0) continue;
        SCOPED_TRACE("type " + std::to_string(t.type));
        std::vector<std::string> args = {"run", "--pci", c.location, "--type",
                                         std::to_string(t.type)};
        if (t.type == 8) args.insert(args.end(), kCounts.begin(), kCounts.end());
        int status = -1;
        const json j = RunJson(args, &status);
        EXPECT_EQ(status, kPass) << j["lines"].dump(1);
        EXPECT_EQ(j["result"], "0x00000000");
        EXPECT_GT(j["statistics"]["verify_successes"].get<uint64_t>(), 0u);
        EXPECT_EQ(j["statistics"]["verify_errors"], 0);
        // The 40 GbE family has no external loopback mode of its own on this board: the plug
        // turns the frames round while the port runs as it is.
        const bool ownExternal = std::string(c.location) != kFortyGigabit;
        if (t.loopback >= 0 && (t.type != 8 || ownExternal)) {
            EXPECT_EQ(j["link"]["loopback"], t.loopback);
        }
        ++ran;
    }
    EXPECT_GE(ran, 4u);
}

TEST_P(Loopback, TheExternalLoopbackNeedsThePlug) {
    const AdapterCase& c = GetParam();
    // A cable to a partner carries the frames away, which fails; with no cable there is no link
    // either, and the test could not run, as a lock-step run in external loopback could not.
    for (bool cable : {true, false}) {
        SCOPED_TRACE(cable ? "cable" : "nothing in the port");
        if (!cable) {
            Edit([&](json& f) {
                if (f["location"] != c.location) return;
                f["params"].erase("link");
                if (f["model"] == "gqb-controller") f["params"]["link_partner"] = nullptr;
                if (f["model"] == "fty-40g") f["params"]["link_up"] = false;
            });
        }
        std::vector<std::string> args = {"run", "--pci", c.location, "--type", "8"};
        args.insert(args.end(), kCounts.begin(), kCounts.end());
        int status = -1;
        const json j = RunJson(args, &status);
        const std::string result = j["result"];
        EXPECT_TRUE(result == "0xC86B7014" || result == "0xC86A2008") << result;
        EXPECT_EQ(status, result == "0xC86A2008" ? kCouldNotRun : kFail) << j.dump(1);
        if (!cable) {
            EXPECT_EQ(result, "0xC86A2008");
            EXPECT_EQ(j.value("reason", "").rfind("the external loopback needs a loopback plug", 0),
                      0u);
        }
        // Five attempts at the first speed, and the speed in the result text.
        EXPECT_EQ(CountLines(j, "_DgnGenericTestTransmitAndReceiveLockStep returns"), 5u);
        EXPECT_TRUE(HasLine(j, "attempt 5 of 5"));
        EXPECT_NE(j.value("result_text", "").find("External Loopback Test failed loopback at "),
                  std::string::npos);
    }
}

TEST_P(Loopback, FramesThatStopComingBackFailAfterTheRetriesAndOneLostFrameIsSentAgain) {
    const AdapterCase& c = GetParam();
    struct Case {
        const char* fault;
        const char* result;
        bool retried;
    } cases[] = {{"frames.drop-from=700", "0xC86B7014", true},
                 {"frames.drop=700", "0x00000000", true}};
    for (const Case& f : cases) {
        SCOPED_TRACE(f.fault);
        Faults(c.location, {f.fault});
        int status = -1;
        const json j = RunJson({"run", "--pci", c.location, "--type", "5"}, &status);
        EXPECT_EQ(j["result"], f.result) << j["lines"].dump(1);
        EXPECT_EQ(status, std::string(f.result) == "0x00000000" ? kPass : kFail);
        EXPECT_TRUE(HasLine(j, c.retryLine)) << j["lines"].dump(1);
        if (std::string(f.result) == "0x00000000") {
            // The lost frame was sent again: every frame of the run came back verified.
            EXPECT_EQ(j["statistics"]["received"], j["statistics"]["sent"]);
            EXPECT_EQ(j["statistics"]["verify_errors"], 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Example, Loopback, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AdapterCase>& info) {
                             std::string name = info.param.location;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char ch) { return ch == ':' || ch == '.'; }, '_');
                             return "At" + name;
                         });

// A 10 GbE port of another model and device id (0: the model's own) in place of the example's
// at 0000:11:00.0, with its link partner.
class OtherTenGigabitPort : public Host {
  protected:
    std::vector<uint32_t> ListedAt11(const char* model, uint16_t device) {
        sim::RegisterBuiltinModels();
        const sim::dev::tenx::Profile* profile = sim::dev::tenx::FindProfile(model);
        const sim::ModelInfo* info = sim::FindModel(model);
        EXPECT_TRUE(profile != nullptr && info != nullptr) << model;
        if (profile == nullptr || info == nullptr) return {};
        json f;
        Edit([&](json& g) {
            if (g["location"] == "0000:11:00.0") f = g;
        });
        f["model"] = model;
        const std::string memory = sim::dev::tenx::NvmMemoryOf(*profile);
        f["memories"] = {{memory, {{"part", profile->defaultPart}}}};
        char id[8];
        std::snprintf(id, sizeof id, "0x%04X", device != 0 ? device : profile->defaultDevice);
        f["device"] = id;
        f["params"]["link"] = {{"up", true}, {"speed", "10G"}};
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_TRUE(info->makeImage(memory, f, &image, &error)) << error;
        f["memories"][memory]["file"] = "nvm/other-tenx.bin";
        f["memories"][memory]["size"] = image.size();
        EXPECT_TRUE(testsupport::WriteFile(Root("nvm/other-tenx.bin"),
                                           std::string(image.begin(), image.end())));
        Edit([&](json& g) {
            if (g["location"] == "0000:11:00.0") g = f;
        });
        int status = -1;
        const json j = RunJson({"list"}, &status);
        EXPECT_EQ(status, kPass);
        for (const auto& a : j["adapters"])
            if (a["location"] == "0000:11:00.0") return a["supported"].get<std::vector<uint32_t>>();
        ADD_FAILURE() << "no adapter at 0000:11:00.0";
        return {};
    }
    static bool Has(const std::vector<uint32_t>& list, uint32_t code) {
        return std::find(list.begin(), list.end(), code) != list.end();
    }
};

TEST_F(OtherTenGigabitPort, TheCopperPortWithItsPhyBehindI2cListsNoTimeSync) {
    struct Case {
        uint16_t device;  // 0: the one the model makes by default
        bool timeSync;
    } cases[] = {{0, true}, {0x3A4D, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const std::vector<uint32_t> list = ListedAt11("tenx-yorvaem-x", c.device);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(Has(list, 30), c.timeSync);
    }
}

TEST_F(Host, ALoopbackModeThePortCannotTakeIsRefusedBeforeAFrameIsSent) {
    // The copper 10 GbE ports have no transceiver loopback.
    int status = -1;
    const json j = RunJson({"loopback", "--pci", "0000:10:00.0", "--mode", "transceiver"}, &status);
    EXPECT_EQ(status, kFail);
    EXPECT_EQ(j["result"], "0xC86B701B");
    EXPECT_EQ(j["text"], "Error setting up loopback mode");
    EXPECT_TRUE(HasLine(j, "Failing loopbackmode because loopback state could not be established"));
    EXPECT_EQ(j["statistics"]["sent"], 0);
}

TEST_F(Host, TheFortyGigabitCoreSendsTheFramesItWasAskedFor) {
    for (const char* count : {"700", "12000"}) {
        SCOPED_TRACE(count);
        int status = -1;
        const json j = RunJson(
            {"loopback", "--pci", kFortyGigabit, "--mode", "mac", "--packets", count}, &status);
        EXPECT_EQ(status, kPass);
        EXPECT_EQ(j["statistics"]["sent"], std::stoull(count));
        EXPECT_EQ(j["statistics"]["received"], std::stoull(count));
    }
}

}  // namespace
