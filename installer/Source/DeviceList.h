// The Plug-and-Play side of the framework: the list of present devices with the driver each one
// runs (CWin2000DeviceList, elements W2KDEVINST), the component's matching-device records
// (DeviceInstanceRecord), and the driver installer that stages a driver package and asks the
// system to install it for hardware ids (CWin2000PnPDriver).
#pragma once

#include <cstdint>
#include <vector>

#include "installer/Source/CStr.h"
#include "platform/win/devinstall.h"
#include "platform/win/setupapi.h"

// One present device and its installed driver (all driver parts zero when it has none).
class W2KDEVINST {
  public:
    W2KDEVINST();
    W2KDEVINST(const W2KDEVINST& other) = default;
    W2KDEVINST& operator=(const W2KDEVINST& other) = default;
    virtual ~W2KDEVINST();

    int GetRegistryProperty(uint32_t property, uint32_t* type, uint8_t* buffer, uint32_t size,
                            uint32_t* required) const;
    uint32_t TestDriverFlags(uint32_t mask) const;
    CStr GetDriverVersionText() const;

    win::DevInfoSet set{};  // not owned; null in a default element
    win::SpDevInfoData device;
    win::SpDrvInfoData driver;
    win::SpDrvInfoDetailData detail;
    win::SpDrvInstallParams driverParams;
};

// A present device with the hardware id that matched.
class DeviceInstanceRecord : public W2KDEVINST {
  public:
    DeviceInstanceRecord() = default;
    DeviceInstanceRecord(const W2KDEVINST& device, const char16_t* id)
        : W2KDEVINST(device), hardwareId(id) {}
    DeviceInstanceRecord(const DeviceInstanceRecord& other) = default;
    DeviceInstanceRecord& operator=(const DeviceInstanceRecord& other) = default;
    ~DeviceInstanceRecord() override = default;

    CStr hardwareId;
};

class CWin2000DeviceList {
  public:
    CWin2000DeviceList() = default;
    virtual ~CWin2000DeviceList();
    CWin2000DeviceList(const CWin2000DeviceList&) = delete;
    CWin2000DeviceList& operator=(const CWin2000DeviceList&) = delete;

    // allClasses: every present device; otherwise the devices of 17 setup classes.
    int Enumerate(int allClasses);
    int EnumerateClass(const win::Guid* classGuid);
    int GetCount() const { return static_cast<int>(devices_.size()); }
    const W2KDEVINST* GetDevice(int index) const;
    // The device's hardware ids (8-bit multi-string) into buffer; *size in bytes. 0 and the
    // size needed when buffer is null or too small.
    int GetHardwareIds(int index, uint8_t* buffer, uint32_t* size) const;
    // The hardware ids of the devices that match text (in upper case), one per device; a
    // null-terminated array of new strings, or null. Free it with FreeHardwareIds.
    char16_t** FindHardwareIds(const char16_t* text) const;
    static void FreeHardwareIds(char16_t** ids);
    void Clear();

  private:
    std::vector<win::DevInfoSet> sets_;
    std::vector<W2KDEVINST> devices_;
};

class CWin2000PnPDriver {
  public:
    CWin2000PnPDriver(const char16_t* infName, int force);
    virtual ~CWin2000PnPDriver();

    void SetInfName(const char16_t* name) { infName_.Assign(name); }
    void SetForce(int force) { force_ = force != 0 ? 1 : 0; }
    void AddHardwareId(const char16_t* id);
    void AddPciDevice(const char16_t* packedId);
    int AddFile(const char16_t* name);
    int StageFiles(const char16_t* directory);
    // 0 done; 1 no hardware id; 2 the driver installer library did not load; 3 its entry point
    // is missing; 4 an update failed.
    int Install(int updateOnly, int sameInfInstalled);
    int GetRebootRequired() const { return rebootRequired_; }

    const std::vector<CStr>& GetHardwareIds() const { return hardwareIds_; }
    const std::vector<CStr>& GetFiles() const { return files_; }

  private:
    std::vector<CStr> hardwareIds_;
    std::vector<CStr> files_;
    CStr infName_;
    int32_t rebootRequired_ = 0;
    int32_t force_ = 0;
};

// The staging directory of the driver installer below the system drive.
constexpr const char16_t* kPnpStagingDirectory = u"\\QTZSYSTEM\\pnpdrvs";
