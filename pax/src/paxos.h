// Start-up of the library and the operating-system services through which the core, the
// families and the diagnostics touch the machine. Everything that needs kernel privileges is a
// request to the kernel driver "\\.\PAX".
#pragma once

#include <cstdint>

#include "pax/src/paxtypes.h"

// ---- Start-up and the kernel-driver service ----------------------------------------------

// Resets the process-wide tables, reads the settings, checks the operating system, registers
// and starts the "PAX" service and opens the driver.
PaxStatus PaxInitializeOs();
// Closes the driver; the last process that uses it stops and deletes the service. Returns 0.
PaxStatus PaxShutdownOs();

// The machine-wide mutex under which the programs of a machine take turns setting up and taking
// down the driver: the service's create, start, stop and delete with the driver's open and close
// here, and the update library's installation of the driver file. Without it one program's
// start could find the service half made, or deleted between its start and its open, by
// another's. Taken recursively, so a caller that holds it may call the start-up and shutdown.
constexpr const char* PAX_DRIVER_SETUP_MUTEX = "Global\\KzdDriverInstallation";
// Holds that mutex for its lifetime. Without it (no machine to name it on) the program goes on
// alone: the driver's open then fails anyway.
class PaxDriverSetupTurn {
  public:
    PaxDriverSetupTurn();
    ~PaxDriverSetupTurn();
    PaxDriverSetupTurn(const PaxDriverSetupTurn&) = delete;
    PaxDriverSetupTurn& operator=(const PaxDriverSetupTurn&) = delete;

  private:
    uintptr_t mutex_;
};

// Operating-system kinds of OsVersionInfo.
constexpr uint32_t PAX_OS_OTHER = 0;
constexpr uint32_t PAX_OS_WIN9X = 6;
constexpr uint32_t PAX_OS_NT4 = 8;
constexpr uint32_t PAX_OS_WIN2000 = 9;
constexpr uint32_t PAX_OS_WIN32 = 10;
constexpr uint32_t PAX_OS_WIN64_IA64 = 11;
constexpr uint32_t PAX_OS_WIN64_X64 = 12;

// True only for the supported kinds (9 and 10); writes the kind when it could be decided.
bool OsVersionInfo(uint32_t* kind);
PaxStatus PaxOpenDriver();
PaxStatus PaxCloseDriver();
bool InstallAndStartService();
bool PaxIsUserAdministrator();
uint32_t PaxReadMapToUserRegistry();   // "MapToUser", 1 when absent
uint32_t PaxReadDebugPrintRegistry();  // "DebugPrint", 0 when absent
// "%d.%d.%d.%d" of the driver file into a buffer of at least 57 characters.
constexpr uint32_t PAX_DRIVER_VERSION_STRING_SIZE = 57;
PaxStatus PaxGetDriverVersionString(char* buffer);

// Helpers of this layer that no operation of the system calls.
// 0 when the groups of the thread token (else of the process token) hold the Administrators
// group enabled and not for deny only, and on Windows 9x; PAX_ACCESS_DENIED otherwise;
// PAX_RESOURCE_ALLOCATION_FAILED when the group list cannot be allocated.
PaxStatus _PaxIsUserAdministratorByGroups();
// True when the value "NanoServer" of the local machine's server-levels key
// ("Software\Microsoft\Windows NT\CurrentVersion\Server\ServerLevels") reads 1.
bool _PaxIsNanoServer();
// Enables the shutdown privilege in the thread or process token, then asks the system to
// restart; PAX_ACCESS_DENIED when the privilege cannot be had or the system refuses.
PaxStatus PaxRebootSystem();
// Clears the console by the command interpreter's "cls".
void PaxClearScreen();

// ---- Ports and memory-mapped registers ---------------------------------------------------

uint8_t PaxPortRead8(uint32_t port);
uint16_t PaxPortRead16(uint32_t port);
uint32_t PaxPortRead32(uint32_t port);
// The driver's result byte.
uint8_t PaxPortWrite8(uint32_t port, uint8_t value);
uint8_t PaxPortWrite16(uint32_t port, uint16_t value);
uint8_t PaxPortWrite32(uint32_t port, uint32_t value);

// 0 for a null address.
uint8_t PaxMmioRead8(const void* address);
uint16_t PaxMmioRead16(const void* address);
uint32_t PaxMmioRead32(const void* address);
// 1 (nothing written) for a null address; 1 in the map-to-user mode; else the driver's result.
uint8_t PaxMmioWrite8(void* address, uint8_t value);
uint8_t PaxMmioWrite16(void* address, uint16_t value);
uint8_t PaxMmioWrite32(void* address, uint32_t value);

// Maps *length bytes at a physical address into a window; 1 for a null pointer.
PaxStatus PaxMapPhysicalAddress(void** virtualAddress, uint32_t physicalLow, uint32_t physicalHigh,
                                uint32_t* length);
PaxStatus PaxUnmapPhysicalAddress(void* virtualAddress, uint32_t physicalLow, uint32_t physicalHigh,
                                  uint32_t length);

// ---- Delays and time ---------------------------------------------------------------------

void PaxSleepMicroseconds(uint32_t microseconds);
void PaxSleepMilliseconds(uint32_t milliseconds);
uint64_t PaxReadPerformanceCounter();
uint64_t PaxGetCountsPerMillisecond();
uint64_t PaxMeasureDelayCounts();

// ---- Memory ------------------------------------------------------------------------------

// Zero-filled process memory, or null. File and line name the caller.
void* PaxAllocateMemory(uint32_t size, const char* file, uint32_t line);
PaxStatus PaxFreeAllocatedMemory(void* block, const char* file, uint32_t line);

// Driver-owned (DMA) memory below 4 GiB; its bus address through *physicalAddress.
void* PaxAllocateKernelMemory(uint32_t size, uint32_t alignment, uint64_t* physicalAddress,
                              const char* file, uint32_t line);
void PaxFreeKernelMemory(void* virtualAddress, const char* file, uint32_t line);
// The DMA memory requests of this process that found too little left, and the size of the
// largest of them: a test that fails on them failed for want of memory, not of the adapter.
uint64_t _PaxKernelMemoryShortfalls(uint32_t* largest);
uint64_t PaxGetPhysicalAddress(void* virtualAddress);
// Fill and copies of DMA memory; each returns the destination.
void* PaxSetKernelMemory(void* destination, uint8_t value, uint32_t count);
void* PaxCopyFromKernelMemory(void* destination, const void* source, uint32_t count);
void* PaxCopyKernelToKernelMemory(void* destination, const void* source, uint32_t count);
void* PaxCopyToKernelMemory(void* destination, const void* source, uint32_t count);

bool PaxIsMemoryMappedToUser();
void PaxDisableMapToUser();
constexpr uint32_t PAX_MAX_DMA_BUFFER_SIZE = 0x20000;
uint32_t PaxGetMaxDmaBufferSize();
// The machine's total physical memory in bytes; 0 when the system cannot tell.
uint64_t PaxGetTotalPhysicalMemory();

// ---- Timers, locks, threads and counters -------------------------------------------------

constexpr uint32_t PAX_TIMER_SLOTS = 32;
// Calls the callback every *intervalMs milliseconds on a thread of its own.
PaxStatus PaxRegisterTimerCallback(PaxTimerCallback callback, const uint32_t* intervalMs,
                                   void* context, uint32_t* index);
// Stops the timer; returns once its callback is no longer running.
PaxStatus PaxUnregisterTimerCallback(uint32_t index);

void PaxInitializeSpinLock(PaxSpinLock* lock);
void PaxAcquireSpinLock(PaxSpinLock* lock);
void PaxReleaseSpinLock(PaxSpinLock* lock);
void PaxDeleteSpinLock(PaxSpinLock* lock);

uint32_t PaxInterlockedIncrement(uint32_t* value);
uint32_t PaxInterlockedDecrement(uint32_t* value);
// The old value (0 for a null pointer); newValue is stored when it equalled comparand.
uint32_t PaxInterlockedCompareExchange(uint32_t* target, uint32_t comparand, uint32_t newValue);

// Starts routine(parameter) at once. 1 for a null routine or record; PAX_THREAD_CREATE_FAILED
// (handle null) when no thread could be started.
PaxStatus PaxCreateThread(PaxThreadRoutine routine, void* parameter, PaxThread* thread);
bool PaxIsThreadRunning(const PaxThread* thread);
PaxStatus PaxTerminateThread(PaxThread* thread);

uint32_t PaxGetLogicalCpuCount();
bool PaxCanAccessIoPorts();

// The low n bits of value in reverse order (bit i goes to bit n - 1 - i).
uint32_t PaxReverseBits(uint32_t value, uint32_t n);
// The four-character year of the library's build date.
const char* PaxGetBuildYear();

// ---- Hooks towards the operating system's network driver ---------------------------------
// Not available on this platform: each answers PAX_NOT_IMPLEMENTED at once.
PaxStatus _PaxBaseDriverReadEepromOs(void* adapter, uint32_t index, uint16_t* value);
PaxStatus _PaxBaseDriverNvmCommandOs(void* adapter, uint32_t command, uint32_t index,
                                     uint16_t value);
PaxStatus _PaxBaseDriverReadFlashOs(void* adapter, uint32_t module, uint32_t offset, void* data,
                                    uint32_t length);
PaxStatus _PaxBaseDriverWriteFlashOs(void* adapter, uint32_t mode, uint32_t module, uint32_t offset,
                                     const void* data, uint32_t length);
PaxStatus _PaxBaseDriverEraseFlashOs(void* adapter, uint32_t module, uint32_t pages);
PaxStatus _PaxBaseDriverGetStatusOs(void* adapter, uint32_t command, uint32_t module,
                                    uint32_t offset, uint8_t* data, uint32_t length);
PaxStatus _PaxBaseDriverSendAdminQCommandOs(void* adapter, void* command, uint32_t length);
PaxStatus _PaxBaseDriverGetAdminQResultOs(void* adapter, void* buffer, uint32_t length);
PaxStatus _PaxBaseDriverStubOs();
// The operating system names no ACPI root pointer here: 0.
uint64_t _PaxGetAcpiRootPointerOs();
