// The first-generation 10 GbE and iWARP families' tests through dgn-host, on the example machine
// with one adapter of each added: the tests it lists, the tests passing, and each failing under
// the model fault that breaks what it checks.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "chipcode/tqb/tqb_devids.h"
#include "platform/sim/device.h"
#include "platform/sim/devices/tqb/tqb_model.h"
#include "platform/sim/devices/wrp/wrp_model.h"
#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kTenGigabit = "0000:30:00.0";
constexpr const char* kIwarp = "0000:31:00.0";

class Families : public Host {
  protected:
    void SetUp() override {
        Host::SetUp();
        if (HasFatalFailure()) return;
        json f = sim::dev::TqbExampleFunction(TQB_DEV_ID_SR);
        f["location"] = kTenGigabit;
        AddFunction(sim::dev::tqb::kModelName, f);
        f = sim::dev::wrp::WrpExampleFunction();
        f["location"] = kIwarp;
        AddFunction(sim::dev::wrp::kModelName, f);
    }
    // Flips bit 0 of an EEPROM word of the function.
    void FlipEepromWord(const std::string& location, size_t word) {
        std::string file;
        Edit([&](json& f) {
            if (f["location"] == location) file = Root(f["memories"]["eeprom"]["file"]);
        });
        std::string eeprom = testsupport::ReadFile(file);
        ASSERT_GT(eeprom.size(), 2 * word + 1);
        eeprom[2 * word] = static_cast<char>(eeprom[2 * word] ^ 0x01);
        ASSERT_TRUE(testsupport::WriteFile(file, eeprom));
    }
    json RunType(const std::string& location, int type, int* status) {
        return RunJson({"run", "--pci", location, "--type", std::to_string(type)}, status);
    }
    json Listed(const std::string& location) {
        int status = -1;
        const json j = RunJson({"list"}, &status);
        EXPECT_EQ(status, kPass);
        for (const auto& a : j["adapters"])
            if (a["location"] == location) return a;
        return json();
    }
};

TEST_F(Families, TheFirstGenerationTenGigabitTestsPass) {
    const json adapter = Listed(kTenGigabit);
    ASSERT_TRUE(adapter.is_object());
    EXPECT_EQ(adapter["supported"].get<std::vector<uint32_t>>(),
              (std::vector<uint32_t>{1, 3, 4, 12, 5, 11, 63, 17}));
    for (const int type : {1, 3, 4, 5}) {
        SCOPED_TRACE(type);
        int status = -1;
        const json j = RunType(kTenGigabit, type, &status);
        EXPECT_EQ(status, kPass) << j["lines"].dump(1);
        EXPECT_EQ(j["result"], "0x00000000");
    }
}

TEST_F(Families, TheFirstGenerationTenGigabitTestsFailUnderTheModelsFaults) {
    struct Case {
        int type;                 // 0: the MAC loopback by mode
        const char* fault;        // a model fault, or null
        const char* stuckOffset;  // a register with stuck bits, or null
        const char* stuckMask;
        const char* result;
        const char* line;
    } cases[] = {
        // Frames that the MAC sends are lost (the loopback by mode, 2000 frames).
        {0, "wire.drop", nullptr, nullptr, "0xC86B7014", nullptr},
        // A bit of the receive ring's base that does not hold what is written.
        {3, nullptr, "0x118", "0x100", "0xC86B8001",
         "Register Test Failing, Loop index: 1, Register: 00000118"},
        // A cause bit the cause register never shows.
        {4, nullptr, "0x80", "0x8", "0xC86B8002", "Pass 3, Read ICR: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault != nullptr ? c.fault : c.stuckOffset);
        Edit([&](json& f) {
            if (f["location"] != kTenGigabit) return;
            f["faults"] = json::array();
            f["params"].erase("stuck_bits");
            if (c.fault != nullptr) f["faults"].push_back(c.fault);
            if (c.stuckOffset != nullptr)
                f["params"]["stuck_bits"] = {{c.stuckOffset, c.stuckMask}};
        });
        int status = -1;
        const json j =
            c.type != 0
                ? RunType(kTenGigabit, c.type, &status)
                : RunJson({"loopback", "--pci", kTenGigabit, "--mode", "mac", "--packets", "2000"},
                          &status);
        EXPECT_EQ(status, kFail);
        EXPECT_EQ(j["result"], c.result) << j["lines"].dump(1);
        EXPECT_FALSE(j.value("checking", "").empty()) << j.dump(1);
        if (c.line != nullptr) {
            EXPECT_TRUE(HasLine(j, c.line)) << j["lines"].dump(1);
        }
    }

    // A word inside the checksummed words changed: the sum no longer holds.
    FlipEepromWord(kTenGigabit, 3);
    int status = -1;
    const json j = RunType(kTenGigabit, 1, &status);
    EXPECT_EQ(status, kFail);
    EXPECT_EQ(j["result"], "0xC86B8006") << j["lines"].dump(1);
    EXPECT_NE(j.value("checking", "").find("EEPROM Checksum check failed: word 0x3F holds 0x"),
              std::string::npos)
        << j.dump(1);
}

// The propagation test, which no slot holds: one unmasked cause set through the cause-set
// register must reach the system as the function's interrupt. A model that raises nothing, or
// whose cause never fires, fails it; another family has no such test to run.
TEST_F(Families, AnUnmaskedCauseOfTheFirstGenerationTenGigabitReachesTheSystem) {
    struct Case {
        const char* fault;  // or null
        int status;
        const char* result;
        const char* line;
    } cases[] = {
        {nullptr, kPass, "0x00000000", "Interrupt HAS been propagated to the system"},
        {"interrupt.no-message", kFail, "0xC86B8002",
         "Interrupt has not been propagated to the system"},
        {"interrupt.dead-cause=0", kFail, "0xC86B8002",
         "Interrupt has not been propagated to the system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault != nullptr ? c.fault : "sound");
        Faults(kTenGigabit,
               c.fault != nullptr ? std::vector<std::string>{c.fault} : std::vector<std::string>{});
        int status = -1;
        const json j = RunJson({"propagation", "--pci", kTenGigabit}, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(j["result"], c.result) << j["lines"].dump(1);
        EXPECT_TRUE(HasLine(j, c.line)) << j["lines"].dump(1);
        EXPECT_TRUE(HasLine(j, "Masking off all interrupts on the adapter")) << j["lines"].dump(1);
    }
    int status = -1;
    RunJson({"propagation", "--pci", kFortyGigabit}, &status);
    EXPECT_EQ(status, kCouldNotRun);
}

TEST_F(Families, TheIwarpEepromTestChecksTheChecksumAndTheSignatures) {
    int status = -1;
    json j = RunType(kIwarp, 1, &status);
    EXPECT_EQ(status, kPass) << j["lines"].dump(1);
    EXPECT_TRUE(HasLine(j, "EEPROM Signature check passed")) << j["lines"].dump(1);
    const std::string sound = testsupport::ReadFile(Root("nvm/0000-31-00.0-eeprom.bin"));
    struct Case {
        size_t word;
        const char* failedLine;  // the line of the check that failed, or null
        const char* passedLine;  // the line of the check before it, or null
    } cases[] = {
        // An unused word of the MAC section (words 37 to 99, its sum in 100).
        {67, nullptr, nullptr},
        // The tag of section 1, which the checksum does not cover.
        {23, "EEPROM Signature check failed", "EEPROM Checksum check passed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        ASSERT_TRUE(testsupport::WriteFile(Root("nvm/0000-31-00.0-eeprom.bin"), sound));
        FlipEepromWord(kIwarp, c.word);
        j = RunType(kIwarp, 1, &status);
        EXPECT_EQ(status, kFail);
        EXPECT_EQ(j["result"], "0xC86B8006") << j["lines"].dump(1);
        EXPECT_FALSE(HasLine(j, "EEPROM Signature check passed")) << j["lines"].dump(1);
        if (c.failedLine != nullptr) {
            EXPECT_TRUE(HasLine(j, c.failedLine)) << j["lines"].dump(1);
            EXPECT_TRUE(HasLine(j, c.passedLine)) << j["lines"].dump(1);
        } else {
            EXPECT_FALSE(HasLine(j, "EEPROM Checksum check passed")) << j["lines"].dump(1);
        }
        EXPECT_NE(
            j.value("checking", "")
                .find(c.failedLine != nullptr ? c.failedLine : "EEPROM Checksum check failed"),
            std::string::npos)
            << j.dump(1);
    }
}

TEST_F(Families, TheIwarpPhyLoopbackPassesAndFailsWhenFramesAreLostOrChanged) {
    int status = -1;
    json j = RunType(kIwarp, 6, &status);
    EXPECT_EQ(status, kPass) << j["lines"].dump(1);
    EXPECT_TRUE(HasLine(j, "Running PHY loopback")) << j["lines"].dump(1);
    EXPECT_EQ(j["statistics"]["verify_successes"], 50000);

    struct Case {
        const char* param;
        int value;
        const char* result;
        const char* line;  // or null
    } cases[] = {
        // Nothing comes back in any of the five attempts.
        {"lose_frames", 1000000, "0xC86B7014", nullptr},
        {"corrupt_frames", 1, "0x486B701A", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param + std::string("=") + std::to_string(c.value));
        Edit([&](json& f) {
            if (f["location"] != kIwarp) return;
            if (!f["params"].is_object()) f["params"] = json::object();
            f["params"].erase("lose_frames");
            f["params"].erase("corrupt_frames");
            f["params"][c.param] = c.value;
        });
        j = RunJson({"loopback", "--pci", kIwarp, "--mode", "phy", "--packets", "2000"}, &status);
        EXPECT_EQ(j["result"], c.result) << j["lines"].dump(1);
        if (c.line != nullptr) {
            EXPECT_TRUE(HasLine(j, c.line)) << j["lines"].dump(1);
        }
    }
}

// The diagnostics machine that simctl makes, with the driver in place, and dgn-host run on it.
class DiagnosticsRoot {
  public:
    DiagnosticsRoot() : root_(dir_.file("m")) {}
    // Makes the machine; the model and location of each function in `byModel`.
    void Create(std::map<std::string, std::string>* byModel,
                const char* machine = "--diagnostics") {
        testsupport::ProgramResult r = testsupport::RunProgram(
            {testsupport::BuildDir() + "/bin/simctl", "--json", "create", root_, machine},
            scratch_.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const json made = json::parse(r.out);
        for (const auto& f : made["functions"])
            if (!f["model"].get<std::string>().empty())
                (*byModel)[f["model"].get<std::string>()] = f["location"].get<std::string>();
        for (const char* f : {"kzdw32.sys", "kzdw32.sys.version"})
            ASSERT_TRUE(testsupport::WriteFile(
                root_ + "/C/Windows/System32/drivers/" + f,
                testsupport::ReadFile(testsupport::BuildDir() + "/lib/" + f)));
    }
    // Sets a parameter of the function at `location`.
    void SetParam(const std::string& location, const std::string& name, const json& value) {
        json machine = json::parse(testsupport::ReadFile(root_ + "/machine.json"));
        for (json& f : machine["functions"])
            if (f["location"] == location) f["params"][name] = value;
        ASSERT_TRUE(testsupport::WriteFile(root_ + "/machine.json", machine.dump(2)));
    }
    // A file of the machine's directory.
    std::string File(const std::string& relative) const { return root_ + "/" + relative; }
    json Host(std::vector<std::string> args, int* status) {
        args.insert(args.begin(),
                    {testsupport::BuildDir() + "/bin/dgn-host", "--root", root_, "--json"});
        const testsupport::ProgramResult run = testsupport::RunProgram(args, scratch_.path());
        *status = run.status;
        return json::parse(run.out, nullptr, false);
    }

  private:
    testsupport::TempDir dir_, scratch_;
    std::string root_;
};

// One adapter of each of the four families, each opened by dgn-host with its tests, and a test
// of each of two families run there.
TEST(DiagnosticsMachine, SimctlMakesOneAdapterOfEachFamilyAndDgnHostRunsTheirTests) {
    DiagnosticsRoot machine;
    std::map<std::string, std::string> byModel;
    ASSERT_NO_FATAL_FAILURE(machine.Create(&byModel));
    EXPECT_EQ(byModel.size(), 4u);
    for (const char* model : {"swq-host", "tqb", "wrp-adapter", "fqm-vanta"})
        EXPECT_EQ(byModel.count(model), 1u) << model;
    const auto host = [&](std::vector<std::string> args, int* status) {
        return machine.Host(std::move(args), status);
    };
    int status = -1;
    const json list = host({"list"}, &status);
    ASSERT_EQ(status, kPass) << list.dump(1);
    std::map<std::string, json> listed;
    for (const auto& a : list["adapters"]) listed[a["location"].get<std::string>()] = a;
    for (const auto& [model, location] : byModel) {
        SCOPED_TRACE(model);
        ASSERT_EQ(listed.count(location), 1u) << list.dump(1);
        EXPECT_FALSE(listed[location].contains("open")) << listed[location].dump(1);
        EXPECT_FALSE(listed[location]["tests"].empty()) << listed[location].dump(1);
    }
    for (const auto& [model, type] : {std::pair{"tqb", "3"}, std::pair{"swq-host", "44"}}) {
        SCOPED_TRACE(model);
        const json j = host({"run", "--pci", byModel[model], "--type", type}, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_EQ(j["result"], "0x00000000");
    }
}

// The 10/100 port's IEEE test modes force its speed and write its PHY's control register: the
// port comes out of each as it went in.
TEST(DiagnosticsMachine, TheFastEthernetIeeeModesLeaveThePhyAsTheyFoundIt) {
    DiagnosticsRoot machine;
    std::map<std::string, std::string> byModel;
    ASSERT_NO_FATAL_FAILURE(machine.Create(&byModel));
    const std::string port = byModel["fqm-vanta"];
    ASSERT_FALSE(port.empty());
    // Tests 6 and 14 start the receive unit in their set-up, so the stop finds it running.
    for (const char* test : {"1", "6", "10", "13", "14"}) {
        SCOPED_TRACE(test);
        int status = -1;
        const json j = machine.Host(
            {"ieee", "--pci", port, "--test", test, "--cancel-after", "2000"}, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_NE(j["ieee"]["during"], j["ieee"]["before"]) << j["ieee"].dump(1);
        EXPECT_EQ(j["ieee"]["after"], j["ieee"]["before"]) << j["ieee"].dump(1);
    }
}

// The iWARP adapter's own same-packet engine, reached by the transmit-and-receive test (fixed
// data unless a pattern is asked for): what its PHY loops back is taken (and compared, unless asked
// not to); when every frame is lost the run fails, however many went out.
TEST(DiagnosticsMachine, TheIwarpSamePacketEngineTakesWhatComesBackAndFailsWhenNothingDoes) {
    DiagnosticsRoot machine;
    std::map<std::string, std::string> byModel;
    ASSERT_NO_FATAL_FAILURE(machine.Create(&byModel));
    const std::string iwarp = byModel["wrp-adapter"];
    ASSERT_FALSE(iwarp.empty());
    struct Case {
        uint32_t lost;  // frames the adapter loses
        bool verify;
        int status;
        const char* result;
    } cases[] = {
        {0, true, kPass, "0x00000000"},
        {0, false, kPass, "0x00000000"},
        {100000, true, kFail, "0xC86B7014"},
        {100000, false, kFail, "0xC86B7014"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lost) + (c.verify ? " verify" : " no verify"));
        ASSERT_NO_FATAL_FAILURE(machine.SetParam(iwarp, "lose_frames", c.lost));
        std::vector<std::string> args = {"txrx", "--pci",     iwarp, "--loopback",
                                         "phy",  "--packets", "2000"};
        if (!c.verify) args.push_back("--no-verify");
        int status = -1;
        const json j = machine.Host(args, &status);
        EXPECT_EQ(status, c.status) << j.dump(1);
        EXPECT_EQ(j["result"], c.result);
        const json& s = j["statistics"];
        EXPECT_EQ(s["sent"], 2000);
        if (c.status == kPass) {
            // The ring is sent again and again; what the receive ring had room for comes back.
            EXPECT_GT(s["received"].get<uint64_t>(), 1000u);
            EXPECT_EQ(s["verify_successes"], c.verify ? s["received"] : json(0));
            EXPECT_EQ(s["verify_errors"], 0);
            // The engine keeps the send ring fuller than the receive ring has room for: what
            // did not come back is said.
            EXPECT_EQ(j["lost"]["frames"].get<uint64_t>(), 2000u - s["received"].get<uint64_t>());
        } else {
            EXPECT_EQ(s["received"], 0);
            EXPECT_EQ(j["lost"]["frames"], 2000);
        }
    }
}

// The engine sends 31 frames a round (the send ring less one) where the family has posted 30
// receives, and takes the 30 that found one: one frame in 31 is the engine's own loss, whatever
// the frames. A round completes 61 times into the 32-entry event queue before the host takes an
// event: the adapter must hold what has no free entry, or the host's completion waits find no
// event and wait out their 100 ms (14 a round: 91 s of the machine's clock for 2,000 frames).
TEST(DiagnosticsMachine, TheIwarpSamePacketEngineLosesOneFrameARoundAndWaitsForNoEvent) {
    DiagnosticsRoot machine;
    std::map<std::string, std::string> byModel;
    ASSERT_NO_FATAL_FAILURE(machine.Create(&byModel));
    const std::string iwarp = byModel["wrp-adapter"];
    ASSERT_FALSE(iwarp.empty());
    struct Case {
        uint64_t frames;
        double limitMs;  // the link wait (1.8 s) and 20 us a frame, with room
    } cases[] = {{2000, 2500.0}, {31, 2000.0}, {20000, 3000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        int status = -1;
        const json j = machine.Host(
            {"txrx", "--pci", iwarp, "--loopback", "phy", "--packets", std::to_string(c.frames)},
            &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        const json& s = j["statistics"];
        EXPECT_EQ(s["sent"], c.frames);
        EXPECT_EQ(s["received"], c.frames - c.frames / 31);
        EXPECT_EQ(s["verify_successes"], s["received"]);
        EXPECT_EQ(j["lost"]["frames"], c.frames / 31);
        EXPECT_LT(j["elapsed_ms"].get<double>(), c.limitMs);
        for (const auto& line : j["lines"])
            EXPECT_EQ(line.get<std::string>().find("Failed to recieve CQE"), std::string::npos)
                << line;
    }
}

// The modem test reads the modem bit of EEPROM word 10 (bit 0): the card of the diagnostics
// machine has one; a card whose word says it has none fails the test.
TEST(DiagnosticsMachine, TheFastEthernetModemTestFollowsTheEepromsModemBit) {
    DiagnosticsRoot machine;
    std::map<std::string, std::string> byModel;
    ASSERT_NO_FATAL_FAILURE(machine.Create(&byModel));
    const std::string port = byModel["fqm-vanta"];
    int status = -1;
    json j = machine.Host({"run", "--pci", port, "--type", "15"}, &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    const std::string file = machine.File("nvm/" + port.substr(0, 4) + "-" + port.substr(5, 2) +
                                          "-" + port.substr(8) + "-eeprom.bin");
    std::string eeprom = testsupport::ReadFile(file);
    ASSERT_EQ(eeprom.size(), 128u) << file;
    eeprom[2 * 10] = static_cast<char>(eeprom[2 * 10] & ~1);  // words little-endian
    ASSERT_TRUE(testsupport::WriteFile(file, eeprom));
    j = machine.Host({"run", "--pci", port, "--type", "15"}, &status);
    EXPECT_EQ(status, kFail) << j.dump(1);
    EXPECT_EQ(j["result"], "0xC86B800D");
    EXPECT_NE(j.value("checking", "").find("EEPROM word 10 holds 0x"), std::string::npos)
        << j.dump(1);
    // The modem bit is in the checksummed words: the EEPROM test names the sum that no longer
    // holds, and what it read.
    j = machine.Host({"run", "--pci", port, "--type", "1"}, &status);
    EXPECT_EQ(status, kFail) << j.dump(1);
    EXPECT_NE(j.value("checking", "").find("EEPROM Checksum check failed: word 0x3F holds 0x"),
              std::string::npos)
        << j.dump(1);
}

// The same packet blasted in the PHY loopback: every frame counted as sent went out, so the
// rate stays within the line's.
TEST(DiagnosticsMachine, TheIwarpBlastRunsWithinItsLinesRate) {
    DiagnosticsRoot machine;
    std::map<std::string, std::string> byModel;
    ASSERT_NO_FATAL_FAILURE(machine.Create(&byModel));
    int status = -1;
    const json j = machine.Host(
        {"blast", "--pci", byModel["wrp-adapter"], "--loopback", "phy", "--packets", "3000"},
        &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    EXPECT_EQ(j["statistics"]["sent"], 3000);
    const json& rate = j["rate"];
    ASSERT_TRUE(rate["measured"].get<bool>()) << rate.dump();
    EXPECT_EQ(rate["line_mbps"], 10000);
    EXPECT_LE(std::stod(rate["mbps"].get<std::string>()), 10000.0) << rate.dump();
    EXPECT_GT(std::stod(rate["mbps"].get<std::string>()), 9000.0) << rate.dump();
}
}  // namespace

// The rate a blast reports is over the line its port ran on and never above it, and it says
// what it lost: a loopback inside the PHY runs at the PHY's speed whether or not a partner is on
// the cable, and the 10/100 port's loopbacks at the speed its PHY is set to.
TEST(BlastRates, EveryLoopbackReportsTheLineItRanOnAndARateUnderIt) {
    struct Case {
        bool diagnostics;  // the diagnostics machine, else the example one
        const char* port;  // empty: the 10/100 port of the diagnostics machine
        const char* mode;
        bool partner;  // the example port keeps its link partner
        uint32_t line;
    } cases[] = {
        {false, "0000:10:00.0", "phy", false, 10000},
        {false, "0000:10:00.0", "phy", true, 10000},
        {false, "0000:11:00.0", "phy", false, 10000},
        {false, "0000:11:00.0", "phy", true, 10000},
        {false, "0000:10:00.0", "mac", false, 10000},
        {true, "", "phy", false, 10},
        {true, "", "mac", false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.diagnostics ? "10/100" : c.port) + " " + c.mode +
                     (c.partner ? " with partner" : ""));
        DiagnosticsRoot machine;
        std::map<std::string, std::string> byModel;
        ASSERT_NO_FATAL_FAILURE(
            machine.Create(&byModel, c.diagnostics ? "--diagnostics" : "--example"));
        const std::string port = c.diagnostics ? byModel["fqm-vanta"] : c.port;
        if (c.partner) {
            ASSERT_NO_FATAL_FAILURE(machine.SetParam(port, "link", {{"up", true}}));
        }
        int status = -1;
        const json j = machine.Host({"blast", "--pci", port, "--loopback", c.mode}, &status);
        ASSERT_EQ(status, kPass) << j.dump(1);
        EXPECT_EQ(j["rate"]["line_mbps"], c.line) << j["rate"].dump(1);
        ASSERT_TRUE(j["rate"]["measured"].get<bool>()) << j["rate"].dump(1);
        const double mbps = std::stod(j["rate"]["mbps"].get<std::string>());
        EXPECT_LE(mbps, c.line) << j["rate"].dump(1);
        EXPECT_GT(mbps, 0.5 * c.line) << j["rate"].dump(1);
        EXPECT_EQ(j["lost"], json({{"counted", false}, {"of", 10000}})) << j.dump(1);
    }
    // Without a partner the copper PHY's loopback test takes the time of the MAC's (1.3 s of the
    // machine's clock), not that of its frames at the 10 Mb/s of no link (85 s).
    DiagnosticsRoot example;
    std::map<std::string, std::string> byModel;
    ASSERT_NO_FATAL_FAILURE(example.Create(&byModel, "--example"));
    for (const char* port : {"0000:10:00.0", "0000:11:00.0"}) {
        SCOPED_TRACE(port);
        int status = -1;
        const json j = example.Host({"run", "--pci", port, "--type", "6"}, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_LT(j["elapsed_ms"].get<double>(), 3000) << j.dump(1);
    }
}
