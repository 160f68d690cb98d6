// Persistent memories of device models (flash, EEPROM, OTP): one file per memory, mapped shared,
// so what a pass writes is in the file at once and the next process sees it. A memory is mapped
// when its part first touches it: a machine of a thousand adapters, whose pass opens a few of
// them, maps the files of those few.
//
// A file cut short by another program while it is mapped would end the process with SIGBUS at
// the next access beyond its new end. A handler of that signal puts erased private memory in
// place of the whole mapping instead and marks the memory lost: the part then acts as one that
// lost its power (PartFaults::WatchMemory), so the pass ends with an error, and the next process
// refuses the file for its size. A file that is gone or has another size when it is first touched
// is taken the same way: its part reads erased memory and acts as one that lost its power.
//
// A memory file of the machine's description is the file the description held when it was
// checked (platform/sim/held_file.h): a memory works on it whatever its name leads to later, and
// one that no longer fits (removed, of another size, a FIFO, a directory or another file by its
// name) when its part is made is refused, and when its part first touches it is lost, with a
// line on standard error that names it. It is never made again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/held_file.h"

namespace sim::dev {

class PersistentMemory {
  public:
    // The memory of the file at `path`, which must hold exactly `size` bytes. An absent file is
    // created at that size, erased (every byte 0xFF); a concurrent creator loses nothing, since
    // the file only appears once it is complete. Null with a message when the size is 0, the
    // file has another size, or it cannot be created, read or written (its directory must
    // exist). The file is mapped at the first data().
    static std::unique_ptr<PersistentMemory> Open(const std::string& path, uint64_t size,
                                                  std::string* error);
    ~PersistentMemory();
    PersistentMemory(const PersistentMemory&) = delete;
    PersistentMemory& operator=(const PersistentMemory&) = delete;

    uint8_t* data() {
        uint8_t* p = data_.load(std::memory_order_acquire);
        return p != nullptr ? p : Map();
    }
    const uint8_t* data() const { return const_cast<PersistentMemory*>(this)->data(); }
    // True once data() was asked for.
    bool mapped() const { return data_.load(std::memory_order_acquire) != nullptr; }
    // The memory files this process mapped so far (those whose parts touched them) while its
    // environment had ROMSMITH_SIM_MAPPED=FILE, each once, in the order it first mapped them:
    // what it writes to FILE when it ends.
    static std::vector<std::string> FilesMapped();
    size_t size() const { return size_; }
    const std::string& path() const { return path_; }
    // True once the file was found cut short; what the part holds from then on is erased and no
    // longer reaches the file.
    bool lost() const { return lost_->load(std::memory_order_relaxed); }
    const std::atomic<bool>* lostFlag() const { return lost_; }

  private:
    PersistentMemory(std::string path, size_t size, std::shared_ptr<HeldFile> held)
        : path_(std::move(path)),
          held_(std::move(held)),
          size_(size),
          lost_(held_ ? held_->lostFlag() : &ownLost_) {}
    uint8_t* Map();
    std::string path_;
    std::shared_ptr<HeldFile> held_;
    std::mutex mapping_;
    std::atomic<uint8_t*> data_{nullptr};
    size_t size_;
    std::atomic<bool> ownLost_{false};
    std::atomic<bool>* lost_;  // the held file's, which every part on that file shares
    bool watched_ = false;
};

}  // namespace sim::dev
