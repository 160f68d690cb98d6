// The fake vendor tool of the installer tests, placed in a package folder under a tool's name.
#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/temp_root.h"

namespace paradortest {

class FakeTool {
  public:
    // Copies the fake tool into dir under name; the plan starts empty (exit code 0).
    FakeTool(const std::string& dir, const std::string& name) : path_(dir + "/" + name) {
        std::filesystem::copy_file(testsupport::BuildDir() + "/tests/parador_fake_tool", path_,
                                   std::filesystem::copy_options::overwrite_existing);
        Plan(nlohmann::json::object());
    }
    void Plan(const nlohmann::json& plan) const { std::ofstream(path_ + ".plan") << plan.dump(); }
    void ExitWith(int64_t code) const { Plan({{"exit_code", code}}); }
    // One JSON object per run of the tool.
    std::vector<nlohmann::json> Runs() const {
        std::vector<nlohmann::json> runs;
        std::ifstream in(path_ + ".record");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) runs.push_back(nlohmann::json::parse(line));
        return runs;
    }
    std::vector<std::string> LastArgs() const {
        auto runs = Runs();
        if (runs.empty()) return {"<not run>"};
        return runs.back()["argv"].get<std::vector<std::string>>();
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace paradortest
