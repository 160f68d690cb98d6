// A road of one adapter through the update library's exports, driven by the romsmith host as a
// user drives it: a copy of the example machine with the family's adapters, the adapter's faults
// in machine.json, discovery and updates with a package (the example package unless a test puts
// another), and the log of the last run. The families' road tests derive from it; one that
// drives a single adapter sets location_, whose faults Faults sets, in its SetUp.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {

class HostRoad : public ::testing::Test {
  protected:
    // `models`: the family's adapters the machine keeps beside the test adapter (Machine).
    explicit HostRoad(const std::string& models) : machine_(Machine::kFamilies, models) {}

    // The adapter's faults for the runs that follow (none: an empty list).
    void Faults(const std::vector<std::string>& faults) {
        ASSERT_TRUE(SetFaults(machine_, location_, faults));
    }
    // A run of the host with its own log, and env_ in its environment.
    Output Run(std::vector<std::string> args) {
        log_ = machine_.RunFile("romsmith" + std::to_string(++runs_) + ".log");
        args.insert(args.begin(), {"--log", log_});
        return RunHost(machine_, args, env_);
    }
    // Discovery into the run directory; its XML.
    std::string Discover() {
        Output run = Run({"discover", "--package", package_, "--out", Discovery()});
        EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
        return testsupport::ReadFile(Discovery());
    }
    Output Update() {
        return Run({"flash-with-file", "--discovery", Discovery(), "--package", package_});
    }
    std::string Discovery() const { return machine_.RunFile("discovery.xml"); }
    std::string LogText() const { return testsupport::ReadFile(log_); }
    bool Logged(const std::string& text) const { return Contains(LogText(), text); }

    Machine machine_;
    std::string package_ = ExamplePackage();
    std::string location_, log_;
    std::vector<std::pair<std::string, std::string>> env_;
    int runs_ = 0;
};

}  // namespace e2e
