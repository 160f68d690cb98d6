// Version status, install state and the vendors' dependency checks. These come with the driver
// service views and the version query of the tool; until then the component answers as on a
// system where none of the vendor drivers is installed and the tool reports nothing: the version
// status counts as the same, the install state is the framework's, and every dependency check
// passes on to the framework's answer (met).
#include "installer/component/Component.h"
#include "installer/component/VendorComponents.h"

int CComponent::GetCurrentVersion(char16_t* buffer, int capacity) {
    g_logChannel->Bind(log_, u"[Parador]");
    return CBaseComponent::GetCurrentVersion(buffer, capacity);
}

int CComponent::GetInstallState(void* record, int size, const char16_t* language) {
    g_logChannel->Bind(log_, u"[Parador]");
    return CBaseComponent::GetInstallState(record, size, language);
}

int CComponent::IsInstalled() {
    g_logChannel->Bind(log_, u"[Parador]");
    return IsHardwarePresent();
}

int CComponent::GetVersionStatus() {
    g_logChannel->Bind(log_, u"[Parador]");
    return 1;
}

#define PARADOR_VENDOR_DEPENDENCIES(Name)                                                     \
    Name::~Name() = default;                                                                  \
    int Name::AreDependenciesMet(char16_t* message, int capacity, const char16_t* language) { \
        return CComponent::AreDependenciesMet(message, capacity, language);                   \
    }

PARADOR_VENDOR_DEPENDENCIES(BroadcomPRDComponent)
PARADOR_VENDOR_DEPENDENCIES(KorvashPRDComponent)
PARADOR_VENDOR_DEPENDENCIES(QLogicNX2PRDComponent)
PARADOR_VENDOR_DEPENDENCIES(QP3PPRDComponent)
PARADOR_VENDOR_DEPENDENCIES(QP3PRDComponent)
PARADOR_VENDOR_DEPENDENCIES(QLBBPRDComponent)
