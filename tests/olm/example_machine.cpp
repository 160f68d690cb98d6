/*
 * Makes a machine in a temporary directory and looks up or edits the functions in its
 * machine.json, parsing the file anew on each call so that changes made on disk in between are
 * seen.
 */
#include "tests/olm/example_machine.h"

#include "platform/sim/roots.h"

namespace olmtest {

ExampleMachine::ExampleMachine() {
    ok_ = sim::CreateExampleRoot(root_.path(), &error_);
}

nlohmann::json ExampleMachine::Function(const std::string& location) const {
    nlohmann::json m =
        nlohmann::json::parse(testsupport::ReadFile(file("machine.json")), nullptr, false);
    // Parsing was told not to throw, so malformed text arrives here as a discarded value.
    if (m.is_discarded()) return {};
    for (const auto& f : m["functions"])
        if (f["location"] == location) return f;
    return {};
}

bool ExampleMachine::SetParams(const std::string& location, const nlohmann::json& params) const {
    nlohmann::json m =
        nlohmann::json::parse(testsupport::ReadFile(file("machine.json")), nullptr, false);
    if (m.is_discarded()) return false;
    // Params not named keep their values; an unmatched location changes nothing, yet the file is
    // rewritten.
    for (auto& f : m["functions"])
        if (f["location"] == location) f["params"].update(params);
    return testsupport::WriteFile(file("machine.json"), m.dump(2));
}

}  // namespace olmtest
