// The DLL entry point of a shared library built from the system, for every way it can be loaded.
//
// In one source file of the library, beside its DllMain:
//
//   extern "C" int DllMain(void* module, unsigned reason, void* reserved) { ... }
//   ROMSMITH_DLL_ENTRY(DllMain)
//
// Loaded with win::LoadLibrary, the loader calls DllMain (loader.h). Loaded by other means (a
// plain dlopen, or as a dependency), the library's ELF constructor calls
// DllMain(module, DLL_PROCESS_ATTACH, nullptr) and its ELF destructor DllMain(module,
// DLL_PROCESS_DETACH, nullptr) after a successful attach. Such a load cannot fail, so when the
// attach answers FALSE the constructor calls the detach at once (as after a refused load) and
// the library stays loaded with nothing attached; every export must
// answer as a failed load would be seen by its caller, checking first:
//
//   if (win::DllAttachFailed()) return <the export's failure answer>;
//
// The constructor runs while the library is being initialised: what DllMain reaches must not
// depend on C++ objects of other source files with dynamic initialisation (function-local
// statics are fine). A detach at process exit runs after the process's static objects may have
// been destroyed.
#pragma once

#include "platform/win/loader.h"

namespace win {

// True when this library was loaded by other means than win::LoadLibrary and its attach
// answered FALSE. Defined by ROMSMITH_DLL_ENTRY, separately in each library.
__attribute__((visibility("hidden"))) bool DllAttachFailed();

namespace dllentry {

// The entry state kept inside each library.
enum State : int {
    kNotLoaded = 0,
    kLoaderOwned = 1,     // being loaded by win::LoadLibrary, which calls the entry point
    kLoaderAttached = 2,  // attached by win::LoadLibrary
    kAttached = 3,        // attached from the ELF constructor
    kAttachFailed = 4,    // the constructor's attach answered FALSE
    kDetached = 5,
};

// The exported function by which the loader reads (newState < 0) or sets the state.
constexpr const char* kStateFunction = "romsmith_dll_entry_state";
using StateFunction = int (*)(int newState);

State RunConstructor(DllEntryPoint entry, const void* anchor);
State RunDestructor(DllEntryPoint entry, const void* anchor, State state);

}  // namespace dllentry
}  // namespace win

#define ROMSMITH_DLL_ENTRY(entry)                                                                  \
    namespace {                                                                                    \
    int romsmith_dll_state_ = ::win::dllentry::kNotLoaded;                                         \
    __attribute__((constructor)) void romsmith_dll_construct_() {                                  \
        romsmith_dll_state_ = ::win::dllentry::RunConstructor(                                     \
            &(entry), reinterpret_cast<const void*>(&romsmith_dll_construct_));                    \
    }                                                                                              \
    __attribute__((destructor)) void romsmith_dll_destruct_() {                                    \
        romsmith_dll_state_ = ::win::dllentry::RunDestructor(                                      \
            &(entry), reinterpret_cast<const void*>(&romsmith_dll_construct_),                     \
            static_cast<::win::dllentry::State>(romsmith_dll_state_));                             \
    }                                                                                              \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) int romsmith_dll_entry_state(int newState) { \
        if (newState >= 0) romsmith_dll_state_ = newState;                                         \
        return romsmith_dll_state_;                                                                \
    }                                                                                              \
    __attribute__((visibility("hidden"))) bool win::DllAttachFailed() {                            \
        return romsmith_dll_state_ == ::win::dllentry::kAttachFailed;                              \
    }
