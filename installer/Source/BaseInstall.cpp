// The framework's install machinery for driver packages (legacy, Plug-and-Play and virtual INF
// installs and the ShellExecute step). The firmware component replaces Install with its own flow,
// so these are not reached from the exports; they come with the INF and Plug-and-Play helpers and
// until then install nothing.
#include "installer/Source/BaseComponent.h"

int CBaseComponent::Install(int silent, int reserved, char16_t* message, int capacity,
                            const char16_t* language) {
    switch (installType_) {
        case INSTALL_LEGACY:
            return InstallLegacy(silent, reserved, message, capacity, language);
        case INSTALL_PNP:
            return InstallPnP(silent, reserved, message, capacity, language);
        case INSTALL_VIRTUAL:
            return InstallVirtual(silent, reserved, message, capacity, language);
        default:
            return 0;
    }
}

int CBaseComponent::InstallLegacy(int, int, char16_t*, int, const char16_t*) {
    return 0;
}
int CBaseComponent::InstallPnP(int, int, char16_t*, int, const char16_t*) {
    return 0;
}
int CBaseComponent::InstallVirtual(int, int, char16_t*, int, const char16_t*) {
    return 0;
}
