// The operating-system half of opening and releasing an adapter: the per-adapter OS block with
// the kernel driver's device context and the network driver's device path, the in-use marks
// through the driver, the network driver stopped while the adapter is held exclusively, the
// interrupt hook and DMA memory for the adapter.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxtypes.h"

constexpr uint32_t PAX_OS_DEVICE_PATH_SIZE = 260;

// One per open adapter, zero-filled at allocation, freed at release.
struct OsDeviceDetails {
    char DevicePath[PAX_OS_DEVICE_PATH_SIZE];  // where the network driver opens, or empty
    uint8_t DriverStopped;                     // 1 while this process holds the adapter exclusively
    uint32_t DeviceContextId;
};

PaxStatus _PaxInitializeAdapterOs(PaxDeviceLocation location, const PAX_DEVICE* device,
                                  void* adapter, uint32_t flags);
PaxStatus _PaxPostInitializeAdapterOs(void* adapter);
PaxStatus _PaxReleaseAdapterOs(void* adapter);
// The driver's result byte (1 done).
uint8_t _PaxMarkAdapterInUseOs(void* adapter, PaxDeviceLocation location, uint8_t mark);

// Marks the location in use as _PaxMarkAdapterInUseOs does, and while another live process
// holds it waits for that one to give it up or end, for at most the adapter wait: the
// environment variable ROMSMITH_ADAPTER_WAIT in seconds (0: no wait), 180 when it is not a
// number. `waiting` (may be null) is told once, when a wait begins, which process holds the
// location (its id, 0 when it has not said yet, and its program's name, maybe empty) and how
// many seconds the wait may last. The driver's result byte: 0 when the location is still
// another process's.
using PaxMarkWaitNotice = void (*)(void* context, uint32_t processId, const char* program,
                                   uint32_t waitSeconds);
uint8_t _PaxMarkAdapterInUseWaitingOs(PaxDeviceLocation location, PaxMarkWaitNotice waiting,
                                      void* context);
// The adapter wait in seconds.
uint32_t _PaxAdapterWaitSeconds();
// The line a program says (on standard error, and in its log where it keeps one) when it begins
// to wait for a location another process holds, from what the wait notice is told: "Waiting for
// port [SS:BBB:DD:FF] <branding>: it is in use by process N (program); waiting up to S seconds
// for it.\n", with "process N" or "another process" where the holder's name or id is not known.
// Cut at size - 1 characters.
void _PaxFormatAdapterWaitLine(PaxDeviceLocation location, const char* branding, uint32_t processId,
                               const char* program, uint32_t waitSeconds, char* line,
                               uint32_t size);
PaxStatus _PaxInitializeInterruptsOs(void* adapter);
PaxStatus _PaxUninitializeInterruptsOs(void* adapter);
bool _PaxHasInterruptOccurredOs(void* adapter);
void* _PaxAllocateDmaMemoryOs(void* adapter, uint32_t size, uint32_t alignment,
                              uint64_t* physicalAddress);
void _PaxFreeDmaMemoryOs(void* adapter, void* virtualAddress);
bool _PaxIsDriverlessModeOs();

// A string value of a key below the local-machine hive, as UTF-8 text (at most 256
// characters). 0, or 1 when the key or the value cannot be read.
uint32_t _PaxReadRegistryString(const char* key, const char* value, char* text, uint32_t size);

// The Windows connection name of the adapter at a location. *length: capacity in, needed size
// (name and terminator) out; PAX_NOT_ENOUGH_SPACE when the buffer is too small.
PaxStatus PaxGetDeviceConnectionName(const PaxDeviceLocation* location, char* buffer,
                                     uint32_t* length);

// The version text of the adapter's network (base) driver. The system always works through the
// kernel driver and never asks the network driver: "Not Implemented", nothing written.
PaxStatus PaxGetBaseDriverVersion(PaxAdapterHandle handle, char* buffer, uint32_t size);
