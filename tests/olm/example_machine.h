// A copy of the example machine for the console screens' tests, in a directory of its own.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/temp_root.h"

namespace olmtest {

class ExampleMachine {
  public:
    ExampleMachine();
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return root_.path(); }
    std::string file(const std::string& relative) const { return root_.file(relative); }
    // The function at a location of machine.json.
    nlohmann::json Function(const std::string& location) const;
    // Merges params over the function's own.
    bool SetParams(const std::string& location, const nlohmann::json& params) const;

  private:
    testsupport::TempDir root_;
    std::string error_;
    bool ok_ = false;
};

}  // namespace olmtest
