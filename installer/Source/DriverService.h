// CDriverService stands for one Windows service, normally a kernel driver, by name: it wraps the
// service control manager (create, open, start, stop, control, delete) and answers the registry
// questions the component asks about a driver (does its key exist, is it disabled or marked for
// deletion, does a root-enumerated legacy device exist for it). Every operation opens what it
// needs and closes it before returning; nothing is logged.
#pragma once

#include <cstdint>

#include "installer/Source/CStr.h"
#include "installer/Source/RegistryKey.h"
#include "platform/win/services.h"

class CDriverService {
  public:
    CDriverService();
    explicit CDriverService(const char16_t* name);
    CDriverService(const char16_t* machine, const char16_t* name);
    ~CDriverService();
    CDriverService(const CDriverService&) = delete;
    CDriverService& operator=(const CDriverService&) = delete;

    int Open();
    int Close();
    int Create(const char16_t* displayName, const char16_t* binaryPath, uint32_t serviceType,
               uint32_t startType, const char16_t* loadOrderGroup, const char16_t* dependencies);
    int Delete(int force);
    int Start();
    int Stop();
    int Control(uint32_t code, win::ServiceStatus* status);
    int IsRunning();
    int Exists();
    int LegacyKeyExists();
    int LegacyInstanceExists();
    int RootInstanceExists();
    int HasEnumInstances();
    int SetStartType(uint32_t startType);
    int Disable();
    int IsDisabled();
    int IsMarkedForDeletion();
    int RemoveLegacyDevice(const char16_t* className);

    const CStr& GetName() const { return name_; }

  private:
    std::u16string Upper() const;
    const char16_t* Machine() const;
    int KeyExists(const std::u16string& path);

    CStr name_;
    win::ScHandle service_{};
    CServiceDatabase database_;
    win::ScHandle databaseHandle_{};
    CStr machine_;
};
