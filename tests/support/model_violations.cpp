#include "tests/support/model_violations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/sim/device.h"
#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

std::vector<std::string> RecordFiles(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() == sim::kViolationsFile) files.push_back(it->path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> RecordLines(const std::string& dir) {
    std::vector<std::string> lines;
    for (const std::string& file : RecordFiles(dir)) {
        const std::string all = ReadFile(file);
        for (size_t at = 0; at < all.size();) {
            const size_t end = std::min(all.find('\n', at), all.size());
            if (end > at) lines.push_back(all.substr(at, end - at));
            at = end + 1;
        }
    }
    return lines;
}

std::string Summary(const std::vector<std::string>& lines) {
    constexpr size_t kShown = 8;
    std::string text;
    for (size_t i = 0; i < lines.size() && i < kShown; ++i) text += lines[i] + "\n";
    if (lines.size() > kShown)
        text += "... and " + std::to_string(lines.size() - kShown) + " more\n";
    return text;
}

}  // namespace

std::string ModelViolations(const std::string& dir) {
    return Summary(RecordLines(dir));
}

void ClearModelViolations(const std::string& dir) {
    for (const std::string& file : RecordFiles(dir)) {
        std::error_code ec;
        fs::remove(file, ec);
    }
}

void CheckModelViolations(const std::string& dir, const std::vector<std::string>& expected) {
    const std::vector<std::string> lines = RecordLines(dir);
    std::vector<std::string> unexpected;
    for (const std::string& line : lines) {
        const bool covered = std::any_of(expected.begin(), expected.end(), [&](const auto& t) {
            return line.find(t) != std::string::npos;
        });
        if (!covered) unexpected.push_back(line);
    }
    EXPECT_EQ(Summary(unexpected), "")
        << "the models of the machine in " << dir << " saw hardware rules broken";
    for (const std::string& text : expected)
        EXPECT_TRUE(
            std::any_of(lines.begin(), lines.end(),
                        [&](const auto& line) { return line.find(text) != std::string::npos; }))
            << "the test broke a rule on purpose, but no model recorded \"" << text << "\"";
    ClearModelViolations(dir);
}

}  // namespace testsupport
