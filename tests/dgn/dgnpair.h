// Two gigabit ports cabled to each other (the diagnostics machine simctl makes with
// --cabled-pair), the library started on it and both ports opened through the adapter list as a
// test of the diagnostics opens them; the ports' models for what they counted.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dgn/src/dgn.h"
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "tests/support/temp_root.h"

namespace dgntest {

class CabledPair : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Rewrites a port's entry of machine.json before the machine is made (SetUp with Start).
    virtual void Describe(const std::string& location, nlohmann::json* function);

    DGN_ADAPTER_NODE* a() const { return a_; }  // 0000:01:00.0
    DGN_ADAPTER_NODE* b() const { return b_; }  // 0000:02:00.0
    sim::dev::GqbController* Model(const DGN_ADAPTER_NODE* node) const;

    static constexpr const char* kA = "0000:01:00.0";
    static constexpr const char* kB = "0000:02:00.0";

  private:
    testsupport::TempRoot root_;
    DGN_ADAPTER_LIST_ELEMENT* list_ = nullptr;
    DGN_ADAPTER_NODE* a_ = nullptr;
    DGN_ADAPTER_NODE* b_ = nullptr;
    bool started_ = false;
};

}  // namespace dgntest
