// Models renamed to their family's name: a machine made before that names the model by its
// earlier name in machine.json, and an image asked for by it, get the same model.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sim/device.h"
#include "platform/sim/devices/fqm/fqm_model.h"
#include "platform/sim/devices/swq/swq_host.h"
#include "platform/sim/devices/wrp/wrp_model.h"
#include "platform/sim/machine.h"
#include "platform/sim/roots.h"
#include "tests/support/temp_root.h"

namespace {

struct Renamed {
    const char* earlier;
    const char* name;
    const char* memory;  // of the example image simctl makes; null: the model has no example
    std::function<bool(sim::Device*)> isModel;
};

const Renamed kRenamed[] = {
    {"swh-host", "swq-host", "flash",
     [](sim::Device* d) { return dynamic_cast<sim::dev::swq::SwqHost*>(d) != nullptr; }},
    {"iwp-adapter", "wrp-adapter", nullptr,
     [](sim::Device* d) { return dynamic_cast<sim::dev::wrp::WrpAdapter*>(d) != nullptr; }},
    {"fe-vanta", "fqm-vanta", nullptr,
     [](sim::Device* d) { return dynamic_cast<sim::dev::fqm::FqmController*>(d) != nullptr; }},
};

TEST(ModelAliases, AnEarlierNameGetsTheModelAndTheListNamesItOnce) {
    sim::RegisterBuiltinModels();
    const std::vector<std::string> names = sim::ModelNames();
    for (const Renamed& r : kRenamed) {
        SCOPED_TRACE(r.earlier);
        const sim::ModelInfo* info = sim::FindModel(r.name);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(sim::FindModel(r.earlier), info);
        EXPECT_EQ(std::count(names.begin(), names.end(), r.name), 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), r.earlier), 0);
        if (r.memory == nullptr) continue;
        std::vector<uint8_t> byName, byEarlier;
        std::string error;
        ASSERT_TRUE(
            sim::MakeExampleImage(r.name, r.memory, nlohmann::json::object(), &byName, &error))
            << error;
        ASSERT_TRUE(sim::MakeExampleImage(r.earlier, r.memory, nlohmann::json::object(), &byEarlier,
                                          &error))
            << error;
        EXPECT_FALSE(byName.empty());
        EXPECT_EQ(byEarlier, byName);
    }
}

TEST(ModelAliases, AMachineMadeWithTheEarlierNamesRunsTheirModels) {
    testsupport::TempDir dir;
    const std::string root = dir.file("root");
    std::string error;
    ASSERT_TRUE(sim::CreateRoot(root, true, {}, false, true, &error)) << error;
    nlohmann::json description =
        nlohmann::json::parse(testsupport::ReadFile(root + "/machine.json"));
    std::vector<std::pair<sim::PciAddress, const Renamed*>> renamed;
    for (nlohmann::json& f : description["functions"])
        for (const Renamed& r : kRenamed)
            if (f.value("model", "") == r.name) {
                f["model"] = r.earlier;
                sim::PciAddress a;
                ASSERT_TRUE(sim::ParseLocation(f["location"].get<std::string>(), &a));
                renamed.emplace_back(a, &r);
            }
    ASSERT_EQ(renamed.size(), std::size(kRenamed));
    ASSERT_TRUE(testsupport::WriteFile(root + "/machine.json", description.dump(2)));
    std::unique_ptr<sim::Machine> machine = sim::Machine::Load(root + "/machine.json", &error);
    ASSERT_NE(machine, nullptr) << error;
    for (const auto& [address, r] : renamed) {
        SCOPED_TRACE(r->earlier);
        EXPECT_TRUE(r->isModel(machine->Model(address)));
    }
}

}  // namespace
