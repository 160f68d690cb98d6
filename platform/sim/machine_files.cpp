// The files a machine keeps (machine_files.h): judged by the name the system would open, then by
// the identity of what is there.
#include "platform/sim/machine_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/base/root.h"
#include "platform/sim/device.h"

namespace fs = std::filesystem;

namespace sim {

namespace {

constexpr const char* kDescription = "machine.json";
constexpr const char* kNvmDirectory = "nvm";
constexpr const char* kTemporary = ".tmp";  // what a whole file is written through and renamed

struct Memory {
    fs::path path;  // as named, below the machine's directory
    std::string what;
};

// The memory files a description names, for whatever of it reads as memories.
std::vector<Memory> MemoriesOf(const fs::path& dir, const nlohmann::json& description) {
    std::vector<Memory> memories;
    if (!description.is_object()) return memories;
    auto functions = description.find("functions");
    if (functions == description.end() || !functions->is_array()) return memories;
    for (const nlohmann::json& f : *functions) {
        if (!f.is_object()) continue;
        auto mem = f.find("memories");
        if (mem == f.end() || !mem->is_object()) continue;
        const auto location = f.find("location");
        const std::string where = location != f.end() && location->is_string()
                                      ? " of " + location->get<std::string>()
                                      : std::string();
        for (auto it = mem->begin(); it != mem->end(); ++it) {
            if (!it->is_object()) continue;
            auto file = it->find("file");
            if (file == it->end() || !file->is_string() || file->get<std::string>().empty())
                continue;
            memories.push_back({dir / file->get<std::string>(), "memory " + it.key() + where});
        }
    }
    return memories;
}

// The path an open of `file` would reach: links followed to their end (a dangling last one to
// where it points), and ".." taken after them.
fs::path Reached(const fs::path& file) {
    std::error_code ec;
    fs::path p = fs::absolute(file, ec);
    if (ec) return {};
    for (int hops = 0; hops < 40; ++hops) {
        // The directories on the way first, so that a link's relative target is read from
        // where the link really is.
        fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
        if (ec) return {};
        p = parent / p.filename();
        if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) return {};
        p = target.is_absolute() ? target : parent / target;
    }
    return fs::weakly_canonical(p, ec);
}

bool IsDriveLetter(const std::string& name) {
    return name.size() == 1 &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// What a path below the machine's directory (`inside`, relative, without "..") is of its files
// by its name alone; empty when nothing.
std::string KeptByName(const fs::path& inside, const fs::path& root,
                       const std::vector<Memory>& memories) {
    std::error_code ec;
    for (const Memory& m : memories) {
        const fs::path named = Reached(m.path);
        if (!named.empty() && named.lexically_relative(root) == inside) return m.what;
    }
    const std::string first = inside.begin()->string();
    const bool alone = std::next(inside.begin()) == inside.end();
    if (first == kNvmDirectory) return "inside the machine's NVM directory " + first + "/";
    if (IsDriveLetter(first)) return "inside the machine's drive tree " + first + "/";
    if (!alone) return "";
    auto ofState = [&](std::string_view name) -> std::string {
        if (first == name) return std::string(name);
        if (first == std::string(name) + kTemporary) return std::string(name);
        return "";
    };
    if (!ofState(kDescription).empty())
        return first == kDescription ? "the machine's description"
                                     : "the file the machine's description is written through";
    for (std::string_view state : plat::StateFileNames()) {
        if (ofState(state).empty()) continue;
        return first == state ? "the machine's state file " + first
                              : "the file the machine's state file " + std::string(state) +
                                    " is written through";
    }
    if (first == kViolationsFile) return "the machine's violations log";
    if (first.front() == '.' || (first.size() > 5 && first.ends_with(".lock")))
        return "one of the machine's locks, journals and shared records";
    return "";
}

// An existing file with more than one name: the kept file of the machine it is, found among the
// machine's kept places (its own directory's entries, nvm/ and the drive tree).
std::string KeptByIdentity(const struct stat& file, const fs::path& root,
                           const std::vector<Memory>& memories) {
    auto same = [&](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == file.st_dev &&
               st.st_ino == file.st_ino;
    };
    auto kept = [&](const fs::path& p) -> std::string {
        if (!same(p)) return "";
        const std::string what = KeptByName(p.lexically_relative(root), root, memories);
        return what.empty() ? "" : "the same file as " + p.string() + " (" + what + ")";
    };
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        const std::string name = p.filename().string();
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            if (name != kNvmDirectory && !IsDriveLetter(name)) continue;
            for (fs::recursive_directory_iterator below(p, ec), last; !ec && below != last;
                 below.increment(ec)) {
                std::string what = kept(below->path());
                if (!what.empty()) return what;
            }
            continue;
        }
        std::string what = kept(p);
        if (!what.empty()) return what;
    }
    // Memory files elsewhere below the directory.
    for (const Memory& m : memories) {
        const fs::path p = Reached(m.path);
        if (!p.empty() && same(p)) return "the same file as " + p.string() + " (" + m.what + ")";
    }
    return "";
}

// The path below the root that `reached` (outside it by its name) is by identity: the part
// after the deepest of its directories that is the root itself (reached by another path, as
// through a bind mount); empty when none is.
fs::path InsideByIdentity(const fs::path& reached, const struct stat& root) {
    fs::path at = reached.parent_path();
    for (int depth = 0; depth < 256 && !at.empty(); ++depth) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == root.st_dev &&
            st.st_ino == root.st_ino)
            return reached.lexically_relative(at);
        if (at == at.root_path()) break;
        at = at.parent_path();
    }
    return {};
}

}  // namespace

std::string MachineFileIdentity(const std::string& dir, const nlohmann::json& description,
                                uint64_t device, uint64_t inode) {
    std::error_code ec;
    const fs::path root = fs::canonical(dir, ec);
    if (ec) return "";
    struct stat st {};
    st.st_dev = static_cast<dev_t>(device);
    st.st_ino = static_cast<ino_t>(inode);
    return KeptByIdentity(st, root, MemoriesOf(root, description));
}

std::string MachineFileAt(const std::string& dir, const nlohmann::json& description,
                          const std::string& file) {
    std::error_code ec;
    const fs::path root = fs::canonical(dir, ec);
    if (ec || file.empty()) return "";
    const fs::path reached = Reached(file);
    if (reached.empty()) return "";
    const std::vector<Memory> memories = MemoriesOf(root, description);
    fs::path inside = reached.lexically_relative(root);
    std::string what;
    if (!inside.empty() && *inside.begin() != ".." && *inside.begin() != ".") {
        what = KeptByName(inside, root, memories);
    } else if (struct stat rootStat{}; ::stat(root.c_str(), &rootStat) == 0) {
        // The root by another path: judged as the name there.
        inside = InsideByIdentity(reached, rootStat);
        if (!inside.empty() && *inside.begin() != ".." && *inside.begin() != ".") {
            what = KeptByName(inside, root, memories);
            if (!what.empty())
                return what + " (the name leads to " + (root / inside).string() +
                       ", the machine's directory by another path)";
        }
    }
    if (what.empty()) {
        struct stat st {};
        if (::stat(reached.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1)
            return KeptByIdentity(st, root, memories);
        return "";
    }
    const fs::path named = fs::absolute(file, ec).lexically_normal();
    if (named != reached) what += " (the name leads to " + reached.string() + ")";
    return what;
}

std::string KeptFileRefusal(const std::string& file, const std::string& what) {
    return file + " is " + what + ": a capture never writes a file the machine keeps";
}

}  // namespace sim
