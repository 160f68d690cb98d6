// One thin component class per vendor tool. They differ only in the check that the vendor's
// network driver, which the tool needs, is installed and running.
#pragma once

#include "installer/component/Component.h"

#define PARADOR_VENDOR_COMPONENT(Name)                             \
    class Name : public CComponent {                               \
      public:                                                      \
        Name() = default;                                          \
        ~Name() override;                                          \
        int AreDependenciesMet(char16_t* message, int capacity,    \
                               const char16_t* language) override; \
    }

PARADOR_VENDOR_COMPONENT(BroadcomPRDComponent);
PARADOR_VENDOR_COMPONENT(KorvashPRDComponent);
PARADOR_VENDOR_COMPONENT(QLogicNX2PRDComponent);
PARADOR_VENDOR_COMPONENT(QP3PPRDComponent);
PARADOR_VENDOR_COMPONENT(QP3PRDComponent);
PARADOR_VENDOR_COMPONENT(QLBBPRDComponent);

#undef PARADOR_VENDOR_COMPONENT

// Helpers of the dependency checks.
// The service exists (it opens and its key is there) and is not stopped.
bool IsServiceRunning(const char16_t* serviceName);
// The system directory + "\drivers" + fileName (which begins with a backslash) is a file.
bool DriverFileExists(const char16_t* fileName);
// An NT platform of version 5 with a minor version above 1.
bool IsWindowsServer2003();
