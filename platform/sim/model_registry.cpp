#include <map>
#include <mutex>
#include <vector>

#include "platform/sim/device.h"

namespace sim {

namespace {
std::mutex g_mutex;
std::map<std::string, ModelInfo>& Models() {
    static std::map<std::string, ModelInfo> models;
    return models;
}
std::vector<std::string>& Order() {
    static std::vector<std::string> order;
    return order;
}
}  // namespace

void RegisterModel(ModelInfo info) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string name = info.name;
    if (Models().count(name) == 0) Order().push_back(name);
    Models()[name] = std::move(info);
}

const ModelInfo* FindModel(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Models().find(name);
    return it == Models().end() ? nullptr : &it->second;
}

std::vector<std::string> ModelNames() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> names;
    for (const auto& [name, info] : Models()) names.push_back(name);
    return names;
}

std::vector<std::string> ModelNamesInRegistrationOrder() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Order();
}

}  // namespace sim
