#include "hosts/support/host_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/base/json_text.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"

namespace hosts {

bool CheckRoot(const std::string* dir, bool requireMachine, std::string* root, std::string* why) {
    if (dir != nullptr) {
        if (dir->empty()) {
            *why = "--root needs a directory, not an empty name";
            return false;
        }
        *root = *dir;
    } else {
        const char* env = std::getenv("ROMSMITH_ROOT");
        if (env == nullptr || *env == '\0') {
            *why = plat::NoRootMessage();
            return false;
        }
        *root = env;
    }
    return plat::CheckRootDirectory(*root, requireMachine, dir == nullptr, why);
}

bool CheckInputFile(const std::string& option, const std::string& path, std::string* why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
    *why = option + " " + path + ": not a regular file";
    return false;
}

bool CheckDirectory(const std::string& option, const std::string& path, std::string* why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return true;
    *why = option + " " + path + ": not a directory";
    return false;
}

namespace {

std::string ReadBack(std::FILE* file) {
    std::string text;
    if (file == nullptr) return text;
    std::rewind(file);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

}  // namespace

CapturedOutput Captured(const std::function<void()>& fn) {
    std::FILE* files[2] = {std::tmpfile(), std::tmpfile()};
    if (files[0] == nullptr || files[1] == nullptr) {
        for (std::FILE* f : files)
            if (f != nullptr) std::fclose(f);
        fn();
        return {};
    }
    std::fflush(stdout);
    std::fflush(stderr);
    int saved[2] = {::dup(1), ::dup(2)};
    ::dup2(::fileno(files[0]), 1);
    ::dup2(::fileno(files[1]), 2);
    fn();
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {1, 2}) {
        ::dup2(saved[fd - 1], fd);
        ::close(saved[fd - 1]);
    }
    CapturedOutput captured;
    captured.out = ReadBack(files[0]);
    captured.err = ReadBack(files[1]);
    return captured;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        static const std::string kPrefix = "romsmith: ";
        if (line.rfind(kPrefix, 0) == 0) line.erase(0, kPrefix.size());
        if (!line.empty()) lines.push_back(line);
        begin = end + 1;
    }
    return lines;
}

bool AdapterHeading(const std::string& logLine, std::string* adapter) {
    static const std::string kInfo = "RSL_INFO:    [";
    if (logLine.rfind(kInfo, 0) != 0) return false;
    unsigned segment = 0, bus = 0, device = 0, function = 0;
    int used = 0;
    if (std::sscanf(logLine.c_str() + kInfo.size() - 1, "[%u:%u:%u:%u]: %n", &segment, &bus,
                    &device, &function, &used) != 4 ||
        used == 0 || segment > 0xFFFF || bus > 0xFF || device > 0x1F || function > 7)
        return false;
    char location[32];
    std::snprintf(location, sizeof location, "%04X:%02X:%02X.%X", segment, bus, device, function);
    *adapter = std::string(location) + " " + logLine.substr(kInfo.size() - 1 + used);
    return true;
}

bool PassLine(const std::string& logLine) {
    static const std::string kError = "RSL_ERROR:   ";
    if (logLine.rfind(kError, 0) != 0 || logLine.size() <= kError.size() ||
        logLine[kError.size()] == '\t' || logLine[kError.size()] == ' ')
        return false;
    const size_t failed = logLine.rfind(" failed [0x");
    return failed != std::string::npos && logLine.back() == ']';
}

bool PassStepLine(const std::string& logLine) {
    static const char* const kSteps[] = {"Inventory", "Post update inventory", "Update"};
    static const std::string kInfo = "RSL_INFO:    ";
    if (logLine.rfind(kInfo, 0) != 0) return false;
    const std::string text = logLine.substr(kInfo.size());
    for (const char* step : kSteps)
        if (text == step) return true;
    return text.rfind("Creating discovery report in file '", 0) == 0;
}

std::string HexLocations(const std::string& line) {
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
        unsigned field[4] = {};
        int used = 0;
        char close = 0;
        if (line[i] == '[' &&
            std::sscanf(line.c_str() + i, "[%3u:%3u:%3u:%3u%c%n", &field[0], &field[1], &field[2],
                        &field[3], &close, &used) == 5 &&
            close == ']' && used > 0 && field[0] <= 0xFFFF && field[1] <= 0xFF &&
            field[2] <= 0x1F && field[3] <= 7 &&
            line.find_first_not_of("0123456789:", i + 1) == i + static_cast<size_t>(used) - 1) {
            char hex[32];
            std::snprintf(hex, sizeof hex, "[%04X:%02X:%02X.%X]", field[0], field[1], field[2],
                          field[3]);
            out += hex;
            i += static_cast<size_t>(used);
            continue;
        }
        out += line[i++];
    }
    return out;
}

std::vector<std::string> MachineTrouble(const std::string& root,
                                        const std::vector<std::string>& reason) {
    std::vector<std::string> lines;
    auto read = [&](const char* name, std::string* text) {
        return plat::ReadRegularFile(root + "/" + name, text) == plat::FileRead::kRead;
    };
    for (const char* name : {"settings.json", "services.json", "registry.json", "driverstore.json",
                             "driver-state.json"}) {
        std::string text;
        if (read(name, &text) && plat::ParseJson(text).is_discarded())
            lines.push_back(root + "/" + name +
                            " cannot be read: it is not JSON or nests deeper than " +
                            std::to_string(plat::kMaxJsonDepth) +
                            " levels, so the machine takes it as damaged (repair or remove it)");
    }
    bool os = false;
    for (const auto& line : reason) os = os || line.find("Incorrect OS") != std::string::npos;
    std::string text;
    if (os && read("settings.json", &text)) {
        nlohmann::json settings = plat::ParseJson(text);
        if (settings.is_object() && settings.contains("os"))
            lines.push_back(
                "the machine's settings.json names a system the library does not run on: \"os\": " +
                settings["os"].dump() +
                " (without \"os\" it is the supported default, Windows Server 2003 on x86)");
    }
    return lines;
}

}  // namespace hosts
