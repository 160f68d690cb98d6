// What the files of the 40 GbE flash unit share (fty_flash.cpp and fty_flash_*.cpp): the debug
// classes they print under, the sector and wait figures of the part, the short ways to the
// adapter's flash record and registers, the tools-queue context and the allocation holder, and the
// image-write steps of the two direct writers (the EMP byte engine and the Kelvane SPI
// controller). Internal to the unit; the family's interface is fty_i.h.
#pragma once

#include <cstdint>

#include "chipcode/fty/fty_devids.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace fty_flash {

constexpr const char* kFile = "fty_flash";
constexpr uint32_t kFlash = PAX_DEBUG_FLASH;
constexpr uint32_t kEntry = PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_FLASH;
constexpr uint32_t kEmpError = 0x880000;

constexpr uint16_t kNoModule = 0x7FFF;
constexpr uint16_t kErased = 0xFFFF;
constexpr uint32_t kSectorBytes = 4096;

// Waits of the direct paths (milliseconds unless named otherwise).
constexpr uint32_t kBusyLimitMs = 500;
constexpr uint32_t kBusyPollMs = 10;

inline PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

inline FlashInfo& Flash(PaxAdapterHandle handle) {
    return Adapter(handle)->Flash;
}

inline PaxMacType MacType(PaxAdapterHandle handle) {
    return PaxGetAdapterMacType(handle);
}

inline bool IsKelvane(PaxAdapterHandle handle) {
    return MacType(handle) == FTY_CORE_MAC_TYPE_KELVANE;
}

inline bool IsZorva(PaxAdapterHandle handle) {
    return MacType(handle) == FTY_CORE_MAC_TYPE_ZORVA;
}

inline uint32_t Reg(PaxAdapterHandle handle, uint32_t offset) {
    return PaxGetMacRegister32(handle, offset);
}

inline void SetReg(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(handle, offset, value);
}

// Enters the tools-queue PF context for the lifetime of the object.
class PfContext {
  public:
    explicit PfContext(PaxAdapterHandle handle)
        : handle_(handle), status_(_PaxFtySetToolsAqPfContext(handle)) {}
    ~PfContext() { _PaxFtyRestorePfContext(handle_); }
    PfContext(const PfContext&) = delete;
    PfContext& operator=(const PfContext&) = delete;
    PaxStatus status() const { return status_; }

  private:
    PaxAdapterHandle handle_;
    PaxStatus status_;
};

// Memory of PaxAllocateMemory, freed with the object.
template <typename T>
class Buffer {
  public:
    explicit Buffer(uint64_t count)
        : data_(count == 0 || count > 0xFFFFFFFFu / sizeof(T)
                    ? nullptr
                    : static_cast<T*>(PaxAllocateMemory(static_cast<uint32_t>(count * sizeof(T)),
                                                        kFile, __LINE__))) {}
    ~Buffer() { PaxFreeAllocatedMemory(data_, kFile, __LINE__); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    T* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    T* data_;
};

// The module map's mark of a module that is no FPA module.
constexpr uint32_t kNoFpa = 0xFFFFFFFF;

// One byte through the EMP write engine (fty_flash.cpp).
PaxStatus EmpWriteByte(PaxAdapterHandle handle, uint32_t offset, uint8_t value);

// The image-write steps of the direct writers (fty_flash_image.cpp).

// Whether the flash holds an image whose device data can be carried: its first ten bytes are
// not all erased and one Shadow RAM bank is valid.
bool FlashHoldsImage(PaxAdapterHandle handle);
// The device's MAC addresses into the Shadow RAM module of an image, in place; `moduleError` is
// the line printed when the image has no such module.
PaxStatus CarryMacAddresses(PaxAdapterHandle handle, const void* image, uint32_t size,
                            const char* moduleError);
// What `count` image bytes need of a flash this write did not erase: nothing when the flash
// holds them already, a program when it holds ones wherever they have them, and otherwise they
// cannot be written (programming only clears bits).
enum class Target { kHeld, kProgram, kNotErased };
Target TargetOf(PaxAdapterHandle handle, uint32_t offset, const uint8_t* bytes, uint32_t count);
// The failure of a write that finds the flash not erased at `offset`.
PaxStatus NotErased(uint32_t offset);

}  // namespace fty_flash
