// The DLL entry point and the three exports of the component library.
#include <cstdint>

#include "installer/Source/Utilities.h"
#include "installer/component/Component.h"
#include "installer/component/StringTable.h"
#include "platform/win/dllentry.h"
#include "platform/win/strtable.h"

#define PARADOR_EXPORT extern "C" __attribute__((visibility("default")))

PARADOR_EXPORT int DllMain(void* module, unsigned reason, void*) {
    if (reason == win::DLL_PROCESS_ATTACH) {
        SetModuleInstance(module);
        plat::RegisterStringTable(module, &kParadorStringTable);
        if (g_component == nullptr) CreateComponentForTool();
        if (g_component != nullptr) g_component->Initialize();
    } else if (reason == win::DLL_PROCESS_DETACH) {
        // The component, its logs and the log channel live as long as the library: a host that
        // unloads it (FreeLibrary) would otherwise lose them, and with them the package's XML
        // tree, for the rest of its run. No export runs after the detach, and a tool run's log
        // thread has ended with its run.
        delete g_component;
        g_component = nullptr;
        delete g_logChannel;
        g_logChannel = nullptr;
    }
    // Thread attach and detach do nothing.
    return 1;
}
ROMSMITH_DLL_ENTRY(DllMain)

PARADOR_EXPORT int32_t GetInterfaceVersion(int32_t* version) {
    if (version != nullptr) *version = 100;
    return 1;
}

PARADOR_EXPORT int32_t GetProperty(int32_t id, void* buffer, int32_t size,
                                   const char16_t* language) {
    if (win::DllAttachFailed() || g_component == nullptr) return 0;
    return g_component->GetPropertyById(id, buffer, size, language);
}

PARADOR_EXPORT int32_t Install(int32_t silent, int32_t reserved, char16_t* message,
                               int32_t capacity, const char16_t* language) {
    if (win::DllAttachFailed() || g_component == nullptr) return 0;
    return g_component->Install(silent, reserved, message, capacity, language);
}
