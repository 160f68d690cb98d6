#include "platform/sim/roots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/sim/description.h"
#include "platform/sim/device.h"
#include "platform/sim/machine.h"
#include "platform/win/driverstore/driverstore.h"
#include "platform/win/root.h"

namespace fs = std::filesystem;

namespace sim {

namespace {

constexpr const char* kMachineLock = ".machine.lock";

// Makes `dir` the process's root for the lifetime of the object.
class ScopedRoot {
  public:
    explicit ScopedRoot(const std::string& dir) {
        if (const char* p = std::getenv("ROMSMITH_ROOT")) previous_ = p;
        ::setenv("ROMSMITH_ROOT", dir.c_str(), 1);
    }
    ~ScopedRoot() {
        if (previous_)
            ::setenv("ROMSMITH_ROOT", previous_->c_str(), 1);
        else
            ::unsetenv("ROMSMITH_ROOT");
    }

  private:
    std::optional<std::string> previous_;
};

std::string Hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t len, std::string* error) {
    std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (ok && done < len) {
        ssize_t n = ::write(fd, p + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        if (error) *error = path + ": cannot be written: " + std::strerror(errno);
    }
    return ok;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = path + ": cannot be read";
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool LoadDescription(const std::string& dir, nlohmann::json* json, Description* desc,
                     std::string* error) {
    std::string path = dir + "/machine.json";
    if (!ReadMachineJson(path, json, error)) return false;
    std::string why;
    if (!ParseDescription(*json, dir, desc, &why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    return true;
}

bool FindMemory(const std::string& dir, const std::string& location, const std::string& memory,
                MemoryFile* out, std::string* error) {
    nlohmann::json json;
    Description d;
    if (!LoadDescription(dir, &json, &d, error)) return false;
    PciAddress a;
    if (!ParseLocation(location, &a)) {
        if (error) *error = "\"" + location + "\" is not a location of the form SSSS:BB:DD.F";
        return false;
    }
    const FunctionDesc* f = d.Find(a);
    if (!f) {
        if (error) *error = "the machine has no function at " + location;
        return false;
    }
    auto it = f->memories.find(memory);
    if (it == f->memories.end()) {
        std::string names;
        for (const auto& [n, m] : f->memories) names += (names.empty() ? "" : ", ") + n;
        if (error)
            *error = location + " has no memory \"" + memory +
                     "\" (it has: " + (names.empty() ? "none" : names) + ")";
        return false;
    }
    *out = it->second;
    return true;
}

}  // namespace

nlohmann::json ExampleDescription() {
    RegisterBuiltinModels();
    nlohmann::json functions = nlohmann::json::array();
    functions.push_back({{"location", "0000:00:00.0"},
                         {"vendor", Hex4(kPlatformVendorId)},
                         {"device", "0x0001"},
                         {"class", "0x060000"}});
    int bus = 1;
    // The test adapter first: it stays the machine's first network function (bus 1, the first
    // connection name) whatever family models join the example.
    std::vector<std::string> names = ModelNames();
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string& n) { return n == "test-adapter"; });
    for (const auto& name : names) {
        const ModelInfo* info = FindModel(name);
        if (!info || !info->example) continue;
        nlohmann::json f = info->example();
        if (!f.is_object()) continue;
        PciAddress a;
        a.bus = uint8_t(bus++);
        f["location"] = FormatLocation(a);
        f["model"] = name;
        if (auto mem = f.find("memories"); mem != f.end() && mem->is_object()) {
            std::string stem = FormatLocation(a);
            for (char& c : stem)
                if (c == ':') c = '-';
            for (auto it = mem->begin(); it != mem->end(); ++it)
                (*it)["file"] = "nvm/" + stem + "-" + it.key() + ".bin";
        }
        functions.push_back(f);
    }
    return {{"dma_ram_mb", kDefaultDmaRamMiB},
            {"firmware", {{"acpi", true}, {"mcfg", true}, {"smbios", true}}},
            {"functions", functions}};
}

bool MakeExampleImage(const std::string& model, const std::string& memory,
                      const nlohmann::json& params, std::vector<uint8_t>* image,
                      std::string* error) {
    RegisterBuiltinModels();
    const ModelInfo* info = FindModel(model);
    if (info == nullptr || !info->example) {
        if (error) *error = "no model \"" + model + "\" with an example function";
        return false;
    }
    if (!info->makeImage) {
        if (error) *error = "model \"" + model + "\" makes no images";
        return false;
    }
    if (!params.is_object()) {
        if (error) *error = "the params are not a JSON object";
        return false;
    }
    nlohmann::json f = info->example();
    if (!f.contains("memories") || !f["memories"].contains(memory)) {
        if (error) *error = "the example of \"" + model + "\" has no memory \"" + memory + "\"";
        return false;
    }
    if (!f.contains("params") || !f["params"].is_object()) f["params"] = nlohmann::json::object();
    for (auto it = params.begin(); it != params.end(); ++it) f["params"][it.key()] = it.value();
    std::string why;
    if (!info->makeImage(memory, f, image, &why)) {
        if (error) *error = model + " memory " + memory + ": " + why;
        return false;
    }
    return true;
}

bool CreateExampleRoot(const std::string& dir, std::string* error) {
    std::error_code ec;
    // An empty name would put the machine's files at the file system's root.
    if (dir.empty()) {
        if (error) *error = "the root needs a directory, not an empty name";
        return false;
    }
    if (fs::exists(dir + "/machine.json", ec)) {
        if (error) *error = dir + " already holds a machine (machine.json)";
        return false;
    }
    bool existed = fs::exists(dir, ec);
    bool nvmExisted = fs::exists(dir + "/nvm", ec);
    fs::create_directories(dir + "/nvm", ec);
    if (ec) {
        if (error) *error = dir + ": cannot be created: " + ec.message();
        return false;
    }
    std::vector<std::string> made;
    auto fail = [&](const std::string& message) {
        for (const auto& p : made) fs::remove(p, ec);
        if (!nvmExisted) fs::remove(dir + "/nvm", ec);
        if (!existed) fs::remove_all(dir, ec);
        if (error) *error = message;
        return false;
    };

    nlohmann::json desc = ExampleDescription();
    for (const auto& f : desc["functions"]) {
        auto mem = f.find("memories");
        if (mem == f.end()) continue;
        const ModelInfo* info = FindModel(f.value("model", ""));
        for (auto it = mem->begin(); it != mem->end(); ++it) {
            std::string where = f["location"].get<std::string>() + " memory " + it.key();
            uint64_t size = 0;
            const auto& s = (*it)["size"];
            if (s.is_number_integer() && s.get<int64_t>() > 0)
                size = s.get<uint64_t>();
            else if (s.is_string())
                size = std::strtoull(s.get<std::string>().c_str(), nullptr, 0);
            if (size == 0 || size > (1ull << 34))
                return fail(where + ": the model's example has no size");
            std::vector<uint8_t> image;
            std::string why;
            if (info && info->makeImage) {
                if (!info->makeImage(it.key(), f, &image, &why)) return fail(where + ": " + why);
                if (image.size() != size)
                    return fail(where + ": the model made an image of " +
                                std::to_string(image.size()) + " bytes, not " +
                                std::to_string(size));
            } else {
                image.assign(size, 0xFF);
            }
            std::string path = dir + "/" + (*it)["file"].get<std::string>();
            if (!WriteWholeFile(path, image.data(), image.size(), &why)) return fail(why);
            made.push_back(path);
        }
    }
    std::string text = desc.dump(2) + "\n";
    std::string why;
    if (!WriteWholeFile(dir + "/machine.json", text.data(), text.size(), &why)) return fail(why);
    made.push_back(dir + "/machine.json");
    if (!Machine::Load(dir + "/machine.json", &why))
        return fail("the example machine does not load: " + why);
    {
        ScopedRoot root(dir);
        if (!plat::SetRootSetting("administrator", "true"))
            return fail(dir + "/settings.json: cannot be written");
    }
    made.push_back(dir + "/settings.json");
    // The Windows installation of the machine: the drivers directory and the driver-store tool.
    bool cExisted = fs::exists(dir + "/C", ec);
    if (!driverstore::InstallSystemFiles(dir, &why)) {
        if (!cExisted) fs::remove_all(dir + "/C", ec);
        return fail(why);
    }
    return true;
}

bool ListRoot(const std::string& dir, std::vector<FunctionSummary>* out, std::string* error) {
    nlohmann::json json;
    Description d;
    if (!LoadDescription(dir, &json, &d, error)) return false;
    out->clear();
    for (const auto& f : d.functions) {
        FunctionSummary s;
        s.location = f.location;
        s.vendor = f.vendor;
        s.device = f.device;
        s.subsystemVendor = f.subsystemVendor;
        s.subsystem = f.subsystem;
        s.revision = f.revision;
        s.classCode = f.classCode;
        s.model = f.model;
        s.faults = f.faults;
        for (const auto& [name, m] : f.memories)
            s.memories.push_back({name, m.spec.value("file", ""), m.size});
        out->push_back(std::move(s));
    }
    return true;
}

bool ConfigSpaceText(const std::string& dir, bool sizing, std::string* text, std::string* error) {
    std::unique_ptr<Machine> m = Machine::Load(dir + "/machine.json", error);
    if (!m) return false;
    text->clear();
    char buf[64];
    for (const PciAddress& a : m->Functions()) {
        const FunctionDesc* f = m->description().Find(a);
        if (sizing) {
            const uint32_t bars = f->bridge ? 2 : 6;
            for (uint32_t i = 0; i < bars; ++i) m->ConfigWrite(a, 0x10 + 4 * i, 4, 0xFFFFFFFF);
            for (const CapDesc& c : f->extCaps)
                if (c.type == "sriov")
                    for (uint32_t i = 0; i < 6; ++i)
                        m->ConfigWrite(a, c.offset + 0x24 + 4 * i, 4, 0xFFFFFFFF);
        }
        uint8_t bytes[4096];
        for (uint32_t o = 0; o < sizeof bytes; o += 4) {
            uint32_t v = m->ConfigRead(a, o, 4);
            std::memcpy(bytes + o, &v, 4);
        }
        std::snprintf(buf, sizeof buf, "%04x:%02x:%02x.%x %02x%02x: %02x%02x:%02x%02x", a.segment,
                      a.bus, a.device, a.function, bytes[0x0B], bytes[0x0A], bytes[1], bytes[0],
                      bytes[3], bytes[2]);
        *text += buf;
        if (bytes[0x08] != 0) {
            std::snprintf(buf, sizeof buf, " (rev %02x)", bytes[0x08]);
            *text += buf;
        }
        *text += "\n";
        for (uint32_t o = 0; o < sizeof bytes; o += 16) {
            std::snprintf(buf, sizeof buf, "%02x:", o);
            *text += buf;
            for (uint32_t i = 0; i < 16; ++i) {
                std::snprintf(buf, sizeof buf, " %02x", bytes[o + i]);
                *text += buf;
            }
            *text += "\n";
        }
        *text += "\n";
    }
    return true;
}

bool DumpMemory(const std::string& dir, const std::string& location, const std::string& memory,
                const std::string& file, std::string* error) {
    MemoryFile m;
    if (!FindMemory(dir, location, memory, &m, error)) return false;
    std::vector<uint8_t> data;
    if (!ReadWholeFile(m.path, &data, error)) return false;
    if (data.size() != m.size) {
        if (error)
            *error = m.path + ": holds " + std::to_string(data.size()) + " bytes, not " +
                     std::to_string(m.size);
        return false;
    }
    return WriteWholeFile(file, data.data(), data.size(), error);
}

bool WriteMemory(const std::string& dir, const std::string& location, const std::string& memory,
                 const std::string& file, std::string* error) {
    MemoryFile m;
    if (!FindMemory(dir, location, memory, &m, error)) return false;
    std::vector<uint8_t> data;
    if (!ReadWholeFile(file, &data, error)) return false;
    if (data.size() != m.size) {
        if (error)
            *error = file + " holds " + std::to_string(data.size()) + " bytes, but memory \"" +
                     memory + "\" of " + location + " holds " + std::to_string(m.size);
        return false;
    }
    // In place: a process that has the memory mapped sees the new contents.
    int fd = ::open(m.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = m.path + ": cannot be opened: " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    if (::close(fd) != 0) ok = false;
    if (!ok && error) *error = m.path + ": cannot be written: " + std::strerror(errno);
    return ok;
}

bool AddFault(const std::string& dir, const std::string& location, const std::string& spec,
              std::string* error) {
    PciAddress a;
    if (!ParseLocation(location, &a)) {
        if (error) *error = "\"" + location + "\" is not a location of the form SSSS:BB:DD.F";
        return false;
    }
    bool ok = false;
    ScopedRoot root(dir);
    bool locked = plat::WithRootLock(kMachineLock, [&] {
        std::string path = dir + "/machine.json";
        auto machine = Machine::Load(path, error);
        if (!machine) return;
        if (!machine->Config(a)) {
            if (error) *error = "the machine has no function at " + location;
            return;
        }
        Device* device = machine->Model(a);
        if (!device) {
            if (error) *error = location + " has no model, so it takes no faults";
            return;
        }
        std::string why;
        if (!device->InjectFault(spec, &why)) {
            if (error)
                *error =
                    location + ": " + (why.empty() ? "the model refuses the fault " + spec : why);
            return;
        }
        machine.reset();
        nlohmann::json json;
        if (!ReadMachineJson(path, &json, error)) return;
        for (auto& f : json["functions"]) {
            PciAddress fa;
            if (!f.is_object() || !f.contains("location") || !f["location"].is_string() ||
                !ParseLocation(f["location"].get<std::string>(), &fa) || !(fa == a))
                continue;
            if (!f.contains("faults")) f["faults"] = nlohmann::json::array();
            f["faults"].push_back(spec);
            std::string text = json.dump(2) + "\n";
            std::string before;
            {
                std::ifstream in(path, std::ios::binary);
                before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            if (!WriteWholeFile(path, text.data(), text.size(), error)) return;
            // The machine must still load with the fault in its description; else put it back.
            std::string why;
            if (!Machine::Load(path, &why)) {
                WriteWholeFile(path, before.data(), before.size(), nullptr);
                if (error) *error = "the machine does not load with this fault: " + why;
                return;
            }
            ok = true;
            return;
        }
        if (error) *error = "the machine has no function at " + location;
    });
    if (!locked && error) *error = dir + ": cannot take the machine's lock";
    return locked && ok;
}

}  // namespace sim
