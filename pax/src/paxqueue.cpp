// Device-level helpers of the queue, transmit, interrupt and LED area.
#include "pax/src/paxqueue.h"

#include "pax/src/paxadapter.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

PaxStatus PaxGetPhyIdHighWord(PaxAdapterHandle handle, uint16_t* high) {
    if (!PAX_VALID_HANDLE(handle) || high == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t id = 0;
    PaxGetPhyId(handle, &id);  // an unread id counts as 0
    *high = static_cast<uint16_t>(id >> 16);
    return PAX_SUCCESS;
}

PaxStatus PaxGetDeviceIoPortAddress(PaxAdapterHandle, const PAX_DEVICE* device, uint32_t* port) {
    if (device == nullptr || port == nullptr) return PAX_INVALID_PARAMETER;
    *port = static_cast<uint32_t>(PaxGetBarAddress(device, 0, PAX_RESOURCE_IO) & 0xFFFF);
    return PAX_SUCCESS;
}

PaxStatus PaxReturnZero1() {
    return PAX_SUCCESS;
}

PaxStatus PaxReturnZero2() {
    return PAX_SUCCESS;
}
