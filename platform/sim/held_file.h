// The memory files of a machine as its description was checked: each opened then and held for
// as long as the description lives, so that the device models work on the very file that was
// checked, whatever happens to its name afterwards (removed, replaced by a FIFO, a directory, a
// link out of the machine's directory or another port's file, made longer or shorter while a
// pass waits for its adapter). A file that no longer fits when a model takes it or first touches
// it fails that adapter with a line that names it: it is never made again, nothing is written
// through what the name leads to now, and no open waits on a FIFO.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace sim {

class HeldFile {
  public:
    // The file at `path` (a regular file: the caller checked where it lies) held from now on,
    // open for reading and writing (for reading alone when it may not be written). A file of
    // this process held already by that path is taken as it is. Null with a message naming it.
    static std::shared_ptr<HeldFile> Hold(const std::string& path, std::string* error);
    // The file held by that path in this process, or null.
    static std::shared_ptr<HeldFile> Find(const std::string& path);

    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Empty while the file is still the one held, a regular file of `size` bytes that still
    // has its name: else what changed, as a sentence that names it.
    std::string Problem(uint64_t size) const;
    // Marks the file lost: every part on it acts from then on as one that lost its power (the
    // models made before the change was found, a mapping of the file as it was, too).
    void Lose() const { lost_.store(true, std::memory_order_relaxed); }
    const std::atomic<bool>* lostFlag() const { return &lost_; }
    std::atomic<bool>* lostFlag() { return &lost_; }
    int fd() const { return fd_; }
    bool writable() const { return writable_; }
    const std::string& path() const { return path_; }

    HeldFile(std::string path, int fd, bool writable, uint64_t device, uint64_t inode,
             std::string link)
        : path_(std::move(path)),
          fd_(fd),
          writable_(writable),
          device_(device),
          inode_(inode),
          link_(std::move(link)) {}

  private:
    std::string path_;
    int fd_;
    bool writable_;
    uint64_t device_, inode_;
    std::string link_;  // what the name was a link to when it was held; empty: no link
    mutable std::atomic<bool> lost_{false};
};

}  // namespace sim
