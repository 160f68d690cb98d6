/*
 * Saves the bytes of a function's persistent memories in a journal file and later writes them back
 * when the process that saved them is no longer the one asking. Writing gathers every memory
 * first, then builds a temporary file and renames it into place. Rolling back parses the header
 * line, walks the saved bytes in header order and rewrites just the memories whose contents
 * differ. Removing and rolling back both compare the writer's pid and start with this process:
 * removal acts on a match, roll-back on a mismatch. Memory files are reached through the
 * descriptors the machine already holds, not by name.
 */
#include "platform/driver/memory_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "platform/base/json_text.h"
#include "platform/base/process_identity.h"
#include "platform/sim/description.h"
#include "platform/sim/held_file.h"

namespace pdrv::detail {

namespace {

using nlohmann::json;

std::string JournalFile(const std::string& root, uint32_t word) {
    std::string name = sim::FormatLocation(sim::FromLocationWord(word));
    for (char& c : name)
        if (c == ':') c = '-';
    return root + "/.journal." + name;
}

const sim::FunctionDesc* FunctionOf(const sim::Machine& machine, uint32_t word) {
    return machine.description().Find(sim::FromLocationWord(word));
}

// A short read is continued from where it stopped; end of file before `size` bytes counts as
// failure. The explicit offset matters, since a dup'ed descriptor shares its file position with
// the held one.
bool ReadAll(int fd, uint64_t size, std::string* out) {
    out->resize(size);
    for (uint64_t done = 0; done < size;) {
        ssize_t n = ::pread(fd, out->data() + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += uint64_t(n);
    }
    return true;
}

bool WriteAll(int fd, const char* data, uint64_t size, uint64_t at) {
    for (uint64_t done = 0; done < size;) {
        ssize_t n = ::pwrite(fd, data + done, size - done, off_t(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += uint64_t(n);
    }
    return true;
}

// The held file of a memory (the one the machine was loaded with), dup'ed, while it still fits:
// never the name, which may lead to a FIFO (an open that waits for good) or out of the root now.
int OpenMemory(const sim::MemoryFile& memory) {
    // An empty text from Problem means the held file still fits the expected size.
    if (!memory.held || !memory.held->Problem(memory.size).empty()) return -1;
    // The caller gets a descriptor of its own, so closing it leaves the machine's held one open.
    return ::fcntl(memory.held->fd(), F_DUPFD_CLOEXEC, 0);
}

// The whole of a memory's file, as its size says; nullopt when it cannot be read.
std::optional<std::string> ReadMemory(const sim::MemoryFile& memory) {
    int fd = OpenMemory(memory);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    const bool ok = ReadAll(fd, memory.size, &bytes);
    ::close(fd);
    if (!ok) return std::nullopt;
    return bytes;
}

}  // namespace

bool WriteMemoryJournal(const std::string& root, const sim::Machine& machine, uint32_t word) {
    const sim::FunctionDesc* f = FunctionOf(machine, word);
    if (f == nullptr) return false;
    if (f->memories.empty()) return true;  // nothing a test could leave changed
    json header = {{"process", plat::ProcessJson(plat::ThisProcess())},
                   {"location", f->location},
                   {"memories", json::array()}};
    std::vector<std::string> contents;
    // All memories are read before any file is created, so an unreadable one fails with nothing to
    // clean up. `contents` and the header array grow together, which keeps the bytes in the order
    // the header names them.
    for (const auto& [name, memory] : f->memories) {
        std::optional<std::string> bytes = ReadMemory(memory);
        if (!bytes) return false;
        header["memories"].push_back({{"name", name}, {"size", memory.size}});
        contents.push_back(std::move(*bytes));
    }
    const std::string path = JournalFile(root, word);
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    const std::string first = header.dump() + "\n";
    bool ok = WriteAll(fd, first.data(), first.size(), 0);
    // With a header line of 120 bytes and memories of 256 and 4096, the contents start at 120 and
    // 376 and the file ends at 4472.
    uint64_t at = first.size();
    for (const std::string& bytes : contents) {
        ok = ok && WriteAll(fd, bytes.data(), bytes.size(), at);
        at += bytes.size();
    }
    // The close stands first so that it runs even after a failed write; its own error also fails
    // the journal.
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

void RemoveMemoryJournal(const std::string& root, uint32_t word) {
    const std::string path = JournalFile(root, word);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    char buffer[512];
    ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    ::close(fd);
    if (n <= 0) return;
    std::string first(buffer, size_t(n));
    // What follows the newline is raw memory contents, not JSON, so it is cut off before parsing.
    first = first.substr(0, first.find('\n'));
    const json header = plat::ParseJson(first);
    plat::ProcessIdentity writer;
    const plat::ProcessIdentity me = plat::ThisProcess();
    // The start is compared as well as the pid, because a pid can be reused by a later process.
    if (header.is_object() && plat::ProcessFromJson(header.value("process", json()), &writer) &&
        writer.pid == me.pid && writer.start == me.start)
        ::unlink(path.c_str());
}

bool RollBackMemoryJournal(const std::string& root, const sim::Machine& machine, uint32_t word) {
    const std::string path = JournalFile(root, word);
    // A journal that was being written when its process ended was never in force.
    ::unlink((path + ".tmp").c_str());
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const off_t length = ::lseek(fd, 0, SEEK_END);
    std::string journal;
    // An empty or unreadable journal leaves `header` null and so takes the same way out as a
    // malformed one.
    const bool read = length > 0 && ReadAll(fd, uint64_t(length), &journal);
    ::close(fd);
    const size_t end = read ? journal.find('\n') : std::string::npos;
    const json header = end == std::string::npos ? json() : plat::ParseJson(journal.substr(0, end));
    plat::ProcessIdentity writer;
    if (!header.is_object() || !plat::ProcessFromJson(header.value("process", json()), &writer) ||
        !header.contains("memories") || !header["memories"].is_array()) {
        ::unlink(path.c_str());  // not one this layer wrote: nothing in it can be trusted
        return false;
    }
    const plat::ProcessIdentity me = plat::ThisProcess();
    // This process's own journal is still in force and stays in place.
    if (writer.pid == me.pid && writer.start == me.start) return false;  // this process's own

    const sim::FunctionDesc* f = FunctionOf(machine, word);
    uint64_t at = end + 1;
    // `kept` asks for the journal to stay for another try; `malformed` overrides it, and the file
    // is then removed.
    bool restored = false, kept = false, malformed = false;
    for (const json& m : header["memories"]) {
        // `at` never passes the journal's end, so the subtraction cannot wrap, whereas `at` plus a
        // huge size could. With 4096 bytes left, a size of 4096 is accepted and 4097 is malformed.
        if (!m.is_object() || !m.contains("name") || !m["name"].is_string() ||
            !m.contains("size") || !m["size"].is_number_unsigned() ||
            m["size"].get<uint64_t>() > journal.size() - at) {
            malformed = true;
            break;
        }
        const uint64_t size = m["size"].get<uint64_t>();
        const std::string_view saved(journal.data() + at, size);
        // Advanced before any skip below, so the next entry still finds its own bytes.
        at += size;
        if (f == nullptr) continue;
        auto it = f->memories.find(m["name"].get<std::string>());
        // An entry the machine no longer describes, or describes with another size, is passed over
        // without keeping the journal for it.
        if (it == f->memories.end() || it->second.size != size) continue;
        std::optional<std::string> now = ReadMemory(it->second);
        // Equal contents need no write and leave `restored` alone; a memory that cannot be read
        // goes on to the write attempt.
        if (now && *now == saved) continue;
        int out = it->second.held && it->second.held->writable() ? OpenMemory(it->second) : -1;
        const bool written = out >= 0 && WriteAll(out, saved.data(), size, 0);
        if (out >= 0) ::close(out);
        if (!written) {
            kept = true;
            continue;
        }
        restored = true;
    }
    // Kept when a memory could not be written back, for the next process that takes the mark.
    if (!kept || malformed) ::unlink(path.c_str());
    // True as soon as one memory was rewritten, even if another failed or a later entry was
    // malformed.
    return restored;
}

}  // namespace pdrv::detail
