// Adapters of the smaller families added to the copy of the example machine that dgn-host runs
// on, with the memories their models make.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sim/device.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

namespace dgnhosttest {

// Places `f` (its "location" set) on the machine whose root directory is `root`, each memory in
// a file its model made under nvm/.
inline void AddFunction(const std::string& root, const std::string& model, nlohmann::json f) {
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
            testsupport::WriteFile(root + "/" + file, std::string(image.begin(), image.end())));
        (*it)["file"] = file;
    }
    nlohmann::json machine = nlohmann::json::parse(testsupport::ReadFile(root + "/machine.json"));
    machine["functions"].push_back(f);
    ASSERT_TRUE(testsupport::WriteFile(root + "/machine.json", machine.dump(2)));
}

// Flips bit 0 of word `word` of an EEPROM file.
inline void FlipWordBit(const std::string& file, size_t word) {
    std::string eeprom = testsupport::ReadFile(file);
    ASSERT_GT(eeprom.size(), 2 * word + 1);
    eeprom[2 * word] = static_cast<char>(eeprom[2 * word] ^ 0x01);
    ASSERT_TRUE(testsupport::WriteFile(file, eeprom));
}

}  // namespace dgnhosttest
