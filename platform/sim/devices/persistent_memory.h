// Persistent memories of device models (flash, EEPROM, OTP): one file per memory, mapped shared,
// so what a pass writes is in the file at once and the next process sees it.
//
// A file cut short by another program while it is mapped would end the process with SIGBUS at
// the next access beyond its new end. A handler of that signal puts erased private memory in
// place of the whole mapping instead and marks the memory lost: the part then acts as one that
// lost its power (PartFaults::WatchMemory), so the pass ends with an error, and the next process
// refuses the file for its size.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sim::dev {

class PersistentMemory {
  public:
    // Maps the file at `path`, which must hold exactly `size` bytes. An absent file is created
    // at that size, erased (every byte 0xFF); a concurrent creator loses nothing, since the file
    // only appears once it is complete. Null with a message when the size is 0, the file has
    // another size, or it cannot be created, opened or mapped (its directory must exist).
    static std::unique_ptr<PersistentMemory> Open(const std::string& path, uint64_t size,
                                                  std::string* error);
    ~PersistentMemory();
    PersistentMemory(const PersistentMemory&) = delete;
    PersistentMemory& operator=(const PersistentMemory&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    const std::string& path() const { return path_; }
    // True once the file was found cut short; what the part holds from then on is erased and no
    // longer reaches the file.
    bool lost() const { return lost_.load(std::memory_order_relaxed); }
    const std::atomic<bool>* lostFlag() const { return &lost_; }

  private:
    PersistentMemory(std::string path, uint8_t* data, size_t size)
        : path_(std::move(path)), data_(data), size_(size) {}
    std::string path_;
    uint8_t* data_;
    size_t size_;
    std::atomic<bool> lost_{false};
};

}  // namespace sim::dev
