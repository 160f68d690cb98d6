// Test helper: checks a file with a real XML parser (xmllint, installed by scripts/bootstrap).
#pragma once

#include <string>

#include "platform/win/process.h"

namespace testsupport {

constexpr const char* kXmlLint = "/usr/bin/xmllint";

// True when xmllint finds the file well-formed; otherwise false with its messages.
inline bool XmlIsWellFormed(const std::string& path, std::string* messages) {
    plat::ProcessSpec spec;
    spec.program = kXmlLint;
    spec.args = {kXmlLint, "--noout", path};
    spec.stdio = plat::ChildStdio::kCapture;
    plat::Process lint;
    uint32_t error = 0;
    if (!lint.Start(spec, &error)) {
        *messages = kXmlLint;
        *messages += " cannot be started (run scripts/bootstrap)";
        return false;
    }
    lint.Wait(plat::kInfinite);
    *messages = lint.Output() + lint.ErrorOutput();
    return lint.ExitCode() == 0;
}

}  // namespace testsupport
