// The names by which machine.json and the commands find a device model: one entry per model, its
// earlier names kept as aliases. A lock guards both maps, since tests and hosts may register and
// look up from several threads.
#include <map>
#include <mutex>

#include "platform/sim/device.h"

namespace sim {

namespace {
std::mutex g_mutex;
std::map<std::string, ModelInfo>& Models() {
    static std::map<std::string, ModelInfo> models;
    return models;
}
// Alias -> model name.
std::map<std::string, std::string>& Aliases() {
    static std::map<std::string, std::string> aliases;
    return aliases;
}
}  // namespace

void RegisterModel(ModelInfo info) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string name = info.name;
    for (const std::string& alias : info.aliases) Aliases()[alias] = name;
    Models()[name] = std::move(info);
}

const ModelInfo* FindModel(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Models().find(name);
    if (it == Models().end()) {
        auto alias = Aliases().find(name);
        if (alias != Aliases().end()) it = Models().find(alias->second);
    }
    return it == Models().end() ? nullptr : &it->second;
}

std::vector<std::string> ModelNames() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> names;
    for (const auto& [name, info] : Models()) names.push_back(name);
    return names;
}

std::string WrongTypeMessage(const std::exception& thrown) {
    // The library's text begins with its own tag, "[json.exception.type_error.302] ".
    std::string what = thrown.what();
    if (!what.empty() && what[0] == '[') {
        const size_t end = what.find("] ");
        if (end != std::string::npos) what.erase(0, end + 2);
    }
    return "a value of its machine.json entry is not of the type the model reads (" + what + ")";
}

}  // namespace sim
