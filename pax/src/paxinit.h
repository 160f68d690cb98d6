// Opening and releasing an adapter, its start, stop and resets with the user event callbacks,
// the device-level queries that need no open adapter, and the adapter's interrupt hook and DMA
// memory.
#pragma once

#include <cstdint>

#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxtypes.h"

// The five device ids of the chip maker's parts that PaxIsSpecialDeviceId knows.
constexpr uint16_t PAX_SPECIAL_DEVICE_IDS[5] = {0x1001, 0x1002, 0x1003, 0x1004, 0x1005};

// Opens the adapter at a location (a record of the enumeration or a bare location word).
// device: null, a PAX_DEVICE or a configuration-header image (the device record is then read
// from the location). 0 and a valid *handle on success; PAX_NO_SLOT_AVAILABLE when 128 adapters
// are open. A failed open leaves no table entry and nothing allocated behind.
PaxStatus PaxInitializeAdapter(PaxDeviceLocation location, const void* device,
                               PaxAdapterHandle* handle, uint32_t flags);
// PaxReleaseAdapter, PaxStartAdapter, PaxStopAdapter, PaxResetAdapter, PaxResetPhy,
// PaxResetLink, PaxSetTransmitUnit and PaxSetReceiveUnit are declared with the slot table.

bool PaxIsSupportedDevice(const PaxDeviceLocation* location);
// Index 0..9 of the supporting family module; -1 when none.
int32_t PaxGetDeviceModuleNumber(const PaxDeviceLocation* location);
// For the device that a 64-byte configuration image describes.
bool PaxIsSupportedDeviceInfo(const PCI_DEVICE* header);
bool PaxIsSpecialDeviceId(const PCI_DEVICE* header);
// Replaces each id of the image whose value in ids is not all ones.
PaxStatus PaxOverrideDeviceIds(PCI_DEVICE* header, const PaxPciIdRecord* ids);
bool PaxAlwaysFalse();
// Sets memory space and bus master (and I/O space when asked) in the command register.
PaxStatus PaxEnablePciDevice(const PaxDeviceLocation* location, bool enableIo);
bool PaxIsDriverlessMode();

// ---- Interrupts and DMA memory of an open adapter ----------------------------------------

PaxStatus PaxInitializeInterrupts(PaxAdapterHandle handle);    // bad handle: 1
PaxStatus PaxUninitializeInterrupts(PaxAdapterHandle handle);  // bad handle: 1
bool PaxHasInterruptOccurred(PaxAdapterHandle handle);         // bad handle: false
// DMA memory for the adapter; its bus address through *physicalAddress (may be null). Null for
// a handle that is not open or when the allocation fails.
void* PaxAllocateDmaMemory(PaxAdapterHandle handle, uint32_t bytes, uint32_t alignment,
                           uint64_t* physicalAddress, const char* file, uint32_t line);
// Frees DMA memory of the adapter; nothing for a handle that is not open or a null address.
void PaxReleaseDmaMemory(PaxAdapterHandle handle, void* virtualAddress, const char* file,
                         uint32_t line);
