// The 1 GbE adapter module: register access through the I/O-port window.
#include "pax/adapters/module0/gbm_i.h"

#include "pax/src/paxadapter.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kIoAddressRegister = 0;
constexpr uint32_t kIoDataRegister = 4;
constexpr uint32_t kIoLastOffset = 0x1FFFF;

// The I/O-port base of a checked adapter, or the status that refuses the access.
PaxStatus IoWindow(PaxAdapterHandle handle, uint32_t offset, uint32_t* base) {
    uint32_t io = PaxGetAdapterStructure(handle)->IoPortBase;
    if (io == 0) return PAX_IO_FAILURE;
    if (offset > kIoLastOffset) return PAX_INVALID_MAC_REGISTER;
    *base = io;
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxGbmReadMacRegisterIo(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t base = 0;
    PaxStatus status = IoWindow(handle, offset, &base);
    if (status != PAX_SUCCESS) return status;
    PaxPortWrite32(base + kIoAddressRegister, offset);
    *value = PaxPortRead32(base + kIoDataRegister);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmWriteMacRegisterIo(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t base = 0;
    PaxStatus status = IoWindow(handle, offset, &base);
    if (status != PAX_SUCCESS) return status;
    PaxPortWrite32(base + kIoAddressRegister, offset);
    PaxPortWrite32(base + kIoDataRegister, value);
    return PAX_SUCCESS;
}
