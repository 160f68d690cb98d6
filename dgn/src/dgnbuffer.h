// A packet buffer of the engines: zero-filled when made, freed on every path.
#pragma once

#include <cstdint>
#include <cstring>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxos.h"

class DgnBuffer {
  public:
    explicit DgnBuffer(uint32_t size = DGN_PACKET_BUFFER_SIZE)
        : data_(static_cast<uint8_t*>(PaxAllocateMemory(size, __FILE__, __LINE__))), size_(size) {
        Clear();
    }
    ~DgnBuffer() {
        if (data_ != nullptr) PaxFreeAllocatedMemory(data_, __FILE__, __LINE__);
    }
    DgnBuffer(const DgnBuffer&) = delete;
    DgnBuffer& operator=(const DgnBuffer&) = delete;
    uint8_t* get() const { return data_; }
    void Clear() {
        if (data_ != nullptr) std::memset(data_, 0, size_);
    }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    uint8_t* data_;
    uint32_t size_;
};
