// The functions of the diagnostics machine (simctl create --diagnostics): one adapter of each
// family whose tests the diagnostics library runs but that the example machine leaves out,
// because the update library has no road for it, and the switch host, which the example holds.
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/sim/devices/fqm/fqm_model.h"
#include "platform/sim/devices/microwire_eeprom.h"
#include "platform/sim/devices/swq/swq_model.h"
#include "platform/sim/devices/tqb/tqb_model.h"
#include "platform/sim/devices/wrp/wrp_model.h"
#include "platform/sim/roots.h"

namespace sim {

namespace {

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

// A 10/100 controller with a 64-word Microwire EEPROM, as the family's boards carry it.
nlohmann::json FastEthernetFunction() {
    constexpr const char* kPart = "93c46";
    const dev::MicrowirePart* part = dev::FindMicrowirePart(kPart);
    return {
        {"model", dev::fqm::kModelName},
        {"vendor", "0x7A5C"},
        {"device", "0x2B10"},
        {"subsystem_vendor", "0x7A5C"},
        {"subsystem", "0x0001"},
        {"revision", 2},
        {"class", "0x020000"},
        {"bars",
         {{{"index", 0}, {"kind", "mem32"}, {"size", Hex(dev::fqm::kBar0Size)}},
          {{"index", 1}, {"kind", "io"}, {"size", Hex(dev::fqm::kBar1Size)}}}},
        {"params", {{"mac", "02:7a:5c:2b:00:01"}}},
        {"memories", {{"eeprom", {{"part", kPart}, {"size", part->words * 2}}}}},
    };
}

}  // namespace

nlohmann::json DiagnosticsFunctions() {
    nlohmann::json functions = nlohmann::json::array();
    if (const ModelInfo* host = FindModel(dev::swq::kModelName); host != nullptr && host->example) {
        nlohmann::json f = host->example();
        f["model"] = host->name;
        functions.push_back(f);
    }
    functions.push_back(dev::TqbExampleFunction(dev::tqb::kDeviceSr));
    functions.push_back(dev::wrp::WrpExampleFunction());
    functions.push_back(FastEthernetFunction());
    return functions;
}

}  // namespace sim
