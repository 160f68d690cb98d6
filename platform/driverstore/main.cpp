// The simulated system's driver-store tool (see driverstore.h): adds and deletes driver
// packages of the state root named by ROMSMITH_ROOT.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/json_text.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "platform/driverstore/driverstore.h"

namespace fs = std::filesystem;

namespace {

// These are the process's exit codes: main returns what Add, Delete or Usage hands back, and 0
// means success.
constexpr int kErrorGeneral = 1;
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorInvalidParameter = 87;

bool ReadWhole(const std::string& path, std::string* text) {
    return plat::ReadRegularFile(path, text) == plat::FileRead::kRead;
}

// A store that is absent, unreadable or of the wrong shape counts as an empty one whose numbering
// starts at 0, so callers can index both keys without checking.
nlohmann::json LoadStore() {
    std::string text;
    if (!ReadWhole(plat::RootFile(driverstore::kStoreFile), &text)) {
        return {{"next", 0}, {"packages", nlohmann::json::array()}};
    }
    nlohmann::json store = plat::ParseJson(text);
    // On a non-const object, operator[] adds a missing key as null, which then fails the type
    // test. The is_object test has to come first, as a string key throws on an array or a number.
    if (!store.is_object() || !store["packages"].is_array() || !store["next"].is_number_integer())
        return {{"next", 0}, {"packages", nlohmann::json::array()}};
    return store;
}

bool SaveStore(const nlohmann::json& store) {
    return plat::WriteFileAtomically(plat::RootFile(driverstore::kStoreFile), store.dump(2) + "\n");
}

// The file is read in full before the lock is taken, so a bad path is reported without touching
// the store.
int Add(const std::string& inf) {
    std::string native = plat::MapPath(inf);
    std::string content;
    const plat::FileRead read = plat::ReadRegularFile(native, &content);
    if (read == plat::FileRead::kNotRegular) {
        std::printf("Failed to add the driver package: %s is not a regular file.\n", inf.c_str());
        return kErrorFileNotFound;
    }
    if (read != plat::FileRead::kRead) {
        std::printf("Failed to add the driver package: %s was not found.\n", inf.c_str());
        return kErrorFileNotFound;
    }
    std::error_code ec;
    std::string source = fs::absolute(native, ec).string();
    std::string published;
    // Starts as a failure: each early return in the locked section leaves it so unless the step
    // before it set 0.
    int result = kErrorGeneral;
    bool locked = plat::WithRootLock("driverstore.lock", [&] {
        nlohmann::json store = LoadStore();
        // A package with the same contents is in the store already under its published name.
        for (const auto& p : store["packages"]) {
            std::string kept;
            std::string name = p.value("published_name", "");
            // The comparison is by content, not by name or source path. An entry whose file cannot
            // be read is no match, so the package is then added under a new name.
            if (ReadWhole(plat::RootFile(std::string(driverstore::kInfDirectory) + "/" + name),
                          &kept) &&
                kept == content) {
                published = name;
                result = 0;
                return;
            }
        }
        // With next at 3 the file becomes oem3.inf and next becomes 4. Delete leaves next alone,
        // so a deleted package's number is not given out again.
        int next = store["next"].get<int>();
        std::string name = "oem" + std::to_string(next) + ".inf";
        fs::path dir = plat::RootFile(driverstore::kInfDirectory);
        fs::create_directories(dir, ec);
        // The file goes in before the store lists it, so a failed write leaves no entry without a
        // file. If saving the store fails, the new file is taken out again.
        if (!plat::WriteFileAtomically((dir / name).string(), content)) return;
        store["next"] = next + 1;
        store["packages"].push_back({{"published_name", name},
                                     {"original_name", fs::path(native).filename().string()},
                                     {"source", source}});
        if (!SaveStore(store)) {
            fs::remove(dir / name, ec);
            return;
        }
        published = name;
        result = 0;
    });
    if (!locked || result != 0) {
        std::printf("Failed to add the driver package %s to the driver store.\n", inf.c_str());
        return kErrorGeneral;
    }
    std::printf("Driver package added successfully.\nPublished name :            %s\n",
                published.c_str());
    return 0;
}

int Delete(const std::string& name) {
    int result = kErrorFileNotFound;
    bool locked = plat::WithRootLock("driverstore.lock", [&] {
        nlohmann::json store = LoadStore();
        auto& packages = store["packages"];
        for (auto it = packages.begin(); it != packages.end(); ++it) {
            // The name must equal a published name exactly, and only a name the store lists gets
            // as far as the path built for fs::remove.
            if (it->value("published_name", "") != name) continue;
            // Erasing invalidates the iterator, so every path from here returns instead of going
            // round the loop again.
            packages.erase(it);
            if (!SaveStore(store)) {
                result = kErrorGeneral;
                return;
            }
            std::error_code ec;
            // The saved store no longer lists the package, so a file that cannot be removed does
            // not turn the result into a failure.
            fs::remove(plat::RootFile(std::string(driverstore::kInfDirectory) + "/" + name), ec);
            result = 0;
            return;
        }
    });
    // Without the lock the initial "not found" would be misleading, so it becomes a general error.
    if (!locked) result = kErrorGeneral;
    if (result == 0) {
        std::printf("Driver package deleted successfully.\n");
    } else if (result == kErrorFileNotFound) {
        std::printf("Failed to delete the driver package: %s is not in the driver store.\n",
                    name.c_str());
    } else {
        std::printf("Failed to delete the driver package %s.\n", name.c_str());
    }
    return result;
}

int Usage() {
    std::printf("usage: pnputil /a <inf file>\n       pnputil [/f] /d <published name>\n");
    return kErrorInvalidParameter;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!plat::HaveRoot()) {
        std::printf("%s\n", plat::NoRootMessage());
        return kErrorGeneral;
    }
    if (args.size() == 2 && args[0] == "/a") return Add(args[1]);
    // Both spellings end in the same Delete call. The exact argument counts send anything extra or
    // missing to Usage.
    if (args.size() == 3 && args[0] == "/f" && args[1] == "/d") return Delete(args[2]);
    if (args.size() == 2 && args[0] == "/d") return Delete(args[1]);
    return Usage();
}
