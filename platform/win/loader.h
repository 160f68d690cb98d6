// The loader: LoadLibrary, FreeLibrary, GetProcAddress, GetModuleHandle, GetModuleFileName.
//
// A shared library cannot fail its own dlopen, so LoadLibrary does what the Windows loader does
// around the DLL entry point: dlopen, then the library's
//   extern "C" int DllMain(void* module, unsigned reason, void* reserved)
// with DLL_PROCESS_ATTACH. When that answers FALSE, the entry point is called once more with
// DLL_PROCESS_DETACH (so that it can undo what its attach did), nothing else of the library is
// called, it is unloaded and LoadLibrary returns null with ERROR_DLL_INIT_FAILED. FreeLibrary of
// the last reference calls DllMain(DLL_PROCESS_DETACH) before unloading. A library loaded by other
// means runs the same entry point from its ELF constructor and destructor (dllentry.h).
//
// The module handle is the dlopen handle, the same in every copy of this layer in the process.
// Paths are Windows or native paths (mapped with plat::MapPath); a bare file name is searched
// as dlopen searches (give a path: only then can the library's constructor tell that the loader
// is loading it). The loader tells the library through an environment variable set during the
// dlopen, so load libraries while no other thread changes the environment. The dynamic loader
// may keep a library's image mapped after its last FreeLibrary.
//
// The system libraries "kernel32.dll", "ntdll.dll" and "newdev.dll" are built in: loading them
// (by any path) and GetModuleHandle give a handle whose GetProcAddress answers the addresses of
// this layer's functions: kernel32 GetNativeSystemInfo, GetSystemInfo, GetProductInfo,
// GetVersionExA (win::GetVersionEx), VerifyVersionInfoA (win::VerifyVersionInfo),
// GetLogicalProcessorInformation; ntdll RtlGetNtVersionNumbers, VerSetConditionMask; newdev
// UpdateDriverForPlugAndPlayDevicesW (devinstall.h). Cast them to the type of the win:: function
// of that name.
#pragma once

#include <cstdint>

#include "platform/win/error.h"

namespace win {

using Module = void*;

constexpr unsigned DLL_PROCESS_DETACH = 0;
constexpr unsigned DLL_PROCESS_ATTACH = 1;
constexpr unsigned DLL_THREAD_ATTACH = 2;
constexpr unsigned DLL_THREAD_DETACH = 3;

using DllEntryPoint = int (*)(void* module, unsigned reason, void* reserved);

// Null on failure: ERROR_MOD_NOT_FOUND (no such file), ERROR_BAD_EXE_FORMAT (not loadable;
// the detail text has the loader's message) or ERROR_DLL_INIT_FAILED.
Module LoadLibrary(const char* path);
Module LoadLibraryW(const char16_t* path);
bool FreeLibrary(Module module);
// Null with ERROR_PROC_NOT_FOUND.
void* GetProcAddress(Module module, const char* name);
// A library already loaded in the process (by file name or path), or with null the program.
// Does not load anything. Null with ERROR_MOD_NOT_FOUND.
Module GetModuleHandle(const char* name);
// The module's file (null: the program), as a native path. Windows buffer rules: the length
// copied; when it does not fit, size characters are written (truncated and terminated),
// the answer is size and the last error ERROR_INSUFFICIENT_BUFFER.
uint32_t GetModuleFileName(Module module, char* buffer, uint32_t size);
uint32_t GetModuleFileNameW(Module module, char16_t* buffer, uint32_t size);

// The environment variable by which LoadLibrary tells the library it is loading that the loader
// calls its entry point (its value is the library's real path, set only during the dlopen).
constexpr const char* kLoaderLoadingEnv = "ROMSMITH_LOADER_LOADING";

}  // namespace win
