// A copy of the example machine with the stand-in driver files in place, and dgn-host run on it
// as a user runs it: the fixture of the tests that drive the diagnostics through the host.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sim/device.h"
#include "platform/sim/roots.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

namespace dgnhosttest {

constexpr int kPass = 0, kFail = 1, kCouldNotRun = 2, kCancelled = 3;

// The example machine's adapters: the 40 GbE adapter, the gigabit F68 (the Sabri part) and F62
// ports, the 10 GbE Yimda and Yorva ports and the switch host.
constexpr const char* kFortyGigabit = "0000:02:00.0";
constexpr const char* kGigabitF68 = "0000:03:00.0";
constexpr const char* kGigabitF62 = "0000:04:00.0";
constexpr const char* kTenxYimda = "0000:10:00.0";
constexpr const char* kTenxYorva = "0000:11:00.0";
constexpr const char* kSwitchHost = "0000:21:00.0";
// Those with a diagnostics family.
const char* const kAdapters[] = {kFortyGigabit, kGigabitF68, kGigabitF62, kTenxYimda, kTenxYorva};

// A row of a table of test-type runs: the test of `type` on the port at `location`, with the
// model faults given first; its exit status, result word and a line it must show (ExpectTypeRun).
struct TypeCase {
    const char* name;  // the ctest case's name
    const char* location;
    const char* type;
    std::vector<std::string> faults;
    int exit;
    const char* result;
    const char* line;
};
// INSTANTIATE_TEST_SUITE_P's names for a table of them.
inline std::string CaseName(const ::testing::TestParamInfo<TypeCase>& info) {
    return info.param.name;
}

class Host : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim::CreateExampleRoot(root_.file("m"), &error)) << error;
        for (const char* f : {"kzdw32.sys", "kzdw32.sys.version"})
            ASSERT_TRUE(testsupport::WriteFile(
                Root("C/Windows/System32/drivers/") + f,
                testsupport::ReadFile(testsupport::BuildDir() + "/lib/" + f)));
        // The 10 GbE ports of the example have no link partner; here they have one.
        Edit([](nlohmann::json& f) {
            if (f.value("model", "").rfind("tenx", 0) == 0)
                f["params"]["link"] = {{"up", true}, {"speed", "10G"}};
        });
    }
    std::string Root(const std::string& relative = "") const { return root_.file("m/" + relative); }

    template <typename Fn>
    void Edit(Fn fn) {
        nlohmann::json machine = nlohmann::json::parse(testsupport::ReadFile(Root("machine.json")));
        for (nlohmann::json& f : machine["functions"]) fn(f);
        ASSERT_TRUE(testsupport::WriteFile(Root("machine.json"), machine.dump(2)));
    }
    // Places a function on the machine with its memories made by its model.
    void AddFunction(const std::string& model, nlohmann::json f) {
        sim::RegisterBuiltinModels();
        const sim::ModelInfo* info = sim::FindModel(model);
        ASSERT_NE(info, nullptr);
        std::string stem = f["location"].get<std::string>();
        for (char& c : stem)
            if (c == ':') c = '-';
        for (auto it = f["memories"].begin(); it != f["memories"].end(); ++it) {
            std::vector<uint8_t> image;
            std::string error;
            if (!info->makeImage || !info->makeImage(it.key(), f, &image, &error))
                image.assign((*it)["size"].get<size_t>(), 0xFF);
            const std::string file = "nvm/" + stem + "-" + it.key() + ".bin";
            ASSERT_TRUE(
                testsupport::WriteFile(Root(file), std::string(image.begin(), image.end())));
            (*it)["file"] = file;
        }
        nlohmann::json machine = nlohmann::json::parse(testsupport::ReadFile(Root("machine.json")));
        machine["functions"].push_back(f);
        ASSERT_TRUE(testsupport::WriteFile(Root("machine.json"), machine.dump(2)));
    }
    void Faults(const std::string& location, const std::vector<std::string>& faults) {
        Edit([&](nlohmann::json& f) {
            if (f["location"] == location) f["faults"] = faults;
        });
    }
    // A loopback plug in every adapter's port in place of its cable.
    void PlugsInEveryPort() {
        Edit([](nlohmann::json& f) {
            if (!f.contains("model") || f["model"] == "hqd-100g" || !f.contains("params")) return;
            f["params"].erase("link");
            f["params"]["loopback_plug"] = true;
        });
    }

    testsupport::ProgramResult Run(std::vector<std::string> args) const {
        args.insert(args.begin(), {testsupport::BuildDir() + "/bin/dgn-host", "--root", Root()});
        return testsupport::RunProgram(args, scratch_.path());
    }
    // The JSON document of a run, with its exit status.
    nlohmann::json RunJson(std::vector<std::string> args, int* status) const {
        args.insert(args.begin(), "--json");
        const testsupport::ProgramResult r = Run(args);
        *status = r.status;
        nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
        return j;
    }
    nlohmann::json LockStep(const std::string& location, std::vector<std::string> more,
                            int* status) const {
        std::vector<std::string> args = {"lockstep", "--pci", location, "--loopback", "mac"};
        // 2000 frames unless the caller names its own count (an option is given once).
        if (std::find(more.begin(), more.end(), "--packets") == more.end())
            args.insert(args.end(), {"--packets", "2000"});
        args.insert(args.end(), more.begin(), more.end());
        return RunJson(args, status);
    }
    // The test of a type run on one port, with the model faults given first (none: the port as
    // it is): its exit status, its result word and one line it must show.
    void ExpectTypeRun(const char* location, const char* type,
                       const std::vector<std::string>& faults, int exit, const char* result,
                       const char* line) {
        if (!faults.empty()) Faults(location, faults);
        int status = -1;
        const nlohmann::json j = RunJson({"run", "--pci", location, "--type", type}, &status);
        EXPECT_EQ(status, exit) << j.dump(1);
        EXPECT_EQ(j.value("result", ""), result) << j.dump(1);
        EXPECT_TRUE(HasLine(j, line)) << j.dump(1);
    }
    void ExpectTypeRun(const TypeCase& c) {
        ExpectTypeRun(c.location, c.type, c.faults, c.exit, c.result, c.line);
    }
    static bool HasLine(const nlohmann::json& j, const std::string& text) {
        for (const auto& line : j["lines"])
            if (line.get<std::string>().find(text) != std::string::npos) return true;
        return false;
    }
    static size_t CountLines(const nlohmann::json& j, const std::string& text) {
        size_t n = 0;
        for (const auto& line : j["lines"])
            if (line.get<std::string>().find(text) != std::string::npos) ++n;
        return n;
    }

    testsupport::TempDir root_;
    testsupport::TempDir scratch_;
};

}  // namespace dgnhosttest
