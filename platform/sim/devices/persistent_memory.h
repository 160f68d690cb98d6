// Persistent memories of device models (flash, EEPROM, OTP): one file per memory, mapped shared,
// so what a pass writes is in the file at once and the next process sees it.
#pragma once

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

  private:
    PersistentMemory(std::string path, uint8_t* data, size_t size)
        : path_(std::move(path)), data_(data), size_(size) {}
    std::string path_;
    uint8_t* data_;
    size_t size_;
};

}  // namespace sim::dev
