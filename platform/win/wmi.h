// COM and WMI as the system uses them: per-thread COM initialisation with its apartment model,
// process security, the WMI locator, a connection to a namespace, WQL queries, class objects,
// methods and their parameters, over what the simulated computer knows.
//
// Namespaces (any case; a "\\.\" or "\\localhost\" prefix is accepted):
//   "ROOT\CIMV2"  class Win32_ComputerSystem, one object:
//                   Model               VT_BSTR  the root setting "computer_model" (a JSON
//                                                string; default "Simulated Server"); VT_NULL
//                                                when the setting is not a string
//                   Name                VT_BSTR  "ROMSMITH"
//                   NumberOfProcessors  VT_I4    the OS record's processor count (osinfo.h)
//                   PartOfDomain        VT_BOOL  false
//   "root\wmi"    the network drivers' method classes (netdriver.h): KorvLan_AdapterStop with
//                 the method WmiAdapterStop and KorvLan_AdapterStart with WmiAdapterStart, each
//                 taking the CIM_UINT32 parameters Type, Version and Size; ExecMethod on the
//                 object path "<class>.InstanceName=\"<adapter's friendly name or
//                 description>\"" stops or starts that adapter's driver (WBEM_E_NOT_FOUND for no
//                 such adapter, WBEM_E_FAILED when the driver refuses).
// Queries are "SELECT * FROM <class>" (any case) in the language "WQL". Without a state root
// there is no WMI service to reach: ConnectServer fails with WBEM_E_TRANSPORT_FAILURE. Texts are
// the system's 8-bit text (UTF-8).
//
//   win::CoInitializeEx(nullptr, win::COINIT_MULTITHREADED);
//   win::IWbemLocator* locator = nullptr;
//   win::CoCreateInstance(win::CLSID_WbemLocator, nullptr, win::CLSCTX_INPROC_SERVER,
//                         win::IID_IWbemLocator, reinterpret_cast<void**>(&locator));
//   win::IWbemServices* services = nullptr;
//   locator->ConnectServer("ROOT\\CIMV2", nullptr, nullptr, nullptr, 0, nullptr, nullptr,
//   &services); win::IEnumWbemClassObject* objects = nullptr; services->ExecQuery("WQL", "SELECT *
//   FROM Win32_ComputerSystem",
//                       win::WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &objects);
//   win::IWbemClassObject* object = nullptr; uint32_t returned = 0;
//   while (objects->Next(win::WBEM_INFINITE, 1, &object, &returned) == win::S_OK) {
//       win::Variant v; object->Get("Model", 0, &v, nullptr, nullptr); ...; object->Release();
//   }
//   objects->Release(); services->Release(); locator->Release(); win::CoUninitialize();
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/setupapi.h"

namespace win {

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
constexpr HRESULT RPC_E_TOO_LATE = static_cast<HRESULT>(0x80010119u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

constexpr HRESULT WBEM_S_FALSE = 1;
constexpr HRESULT WBEM_E_FAILED = static_cast<HRESULT>(0x80041001u);
constexpr HRESULT WBEM_E_NOT_FOUND = static_cast<HRESULT>(0x80041002u);
constexpr HRESULT WBEM_E_TYPE_MISMATCH = static_cast<HRESULT>(0x80041005u);
constexpr HRESULT WBEM_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80041008u);
constexpr HRESULT WBEM_E_INVALID_NAMESPACE = static_cast<HRESULT>(0x8004100Eu);
constexpr HRESULT WBEM_E_INVALID_OBJECT = static_cast<HRESULT>(0x8004100Fu);
constexpr HRESULT WBEM_E_INVALID_CLASS = static_cast<HRESULT>(0x80041010u);
constexpr HRESULT WBEM_E_TRANSPORT_FAILURE = static_cast<HRESULT>(0x80041015u);
constexpr HRESULT WBEM_E_INVALID_QUERY = static_cast<HRESULT>(0x80041017u);
constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = static_cast<HRESULT>(0x80041018u);
constexpr HRESULT WBEM_E_INVALID_METHOD = static_cast<HRESULT>(0x8004102Eu);
constexpr HRESULT WBEM_E_INVALID_OBJECT_PATH = static_cast<HRESULT>(0x8004103Au);

inline bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
inline bool FAILED(HRESULT hr) {
    return hr < 0;
}

constexpr uint32_t COINIT_MULTITHREADED = 0x0;
constexpr uint32_t COINIT_APARTMENTTHREADED = 0x2;
constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;

// Authentication and impersonation levels and capabilities: accepted for the local computer.
constexpr uint32_t RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr uint32_t RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr uint32_t RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr uint32_t RPC_C_AUTHN_WINNT = 10;
constexpr uint32_t RPC_C_AUTHZ_NONE = 0;
constexpr uint32_t EOAC_NONE = 0;

constexpr int32_t WBEM_INFINITE = -1;
constexpr int32_t WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
constexpr int32_t WBEM_FLAG_FORWARD_ONLY = 0x20;

// CIM types of Put.
constexpr int32_t CIM_SINT32 = 3;
constexpr int32_t CIM_STRING = 8;
constexpr int32_t CIM_BOOLEAN = 11;
constexpr int32_t CIM_UINT32 = 19;

// Variant types.
constexpr uint16_t VT_EMPTY = 0;
constexpr uint16_t VT_NULL = 1;
constexpr uint16_t VT_I4 = 3;
constexpr uint16_t VT_BSTR = 8;
constexpr uint16_t VT_BOOL = 11;

// A value; it owns its text, so it needs no clearing.
struct Variant {
    uint16_t vt = VT_EMPTY;
    int32_t lVal = 0;     // VT_I4
    int16_t boolVal = 0;  // VT_BOOL: -1 true, 0 false
    std::string bstrVal;  // VT_BSTR
};
void VariantInit(Variant* v);
// Makes the variant VT_EMPTY.
HRESULT VariantClear(Variant* v);
// A VT_BSTR of the text; false for a null text or variant.
bool VariantFromText(const char* text, Variant* v);

extern const Guid CLSID_WbemLocator;
extern const Guid IID_IWbemLocator;

// Initialises COM on the calling thread: S_OK the first time, S_FALSE again in the same model,
// RPC_E_CHANGED_MODE (nothing changes) in the other one. reserved must be null.
HRESULT CoInitializeEx(void* reserved, uint32_t coinit);
// Balances one successful CoInitializeEx of the thread.
void CoUninitialize();
// Whether the calling thread has COM initialised.
bool CoIsInitialized();
// Once per process (RPC_E_TOO_LATE afterwards); the thread must have COM initialised
// (CO_E_NOTINITIALIZED).
HRESULT CoInitializeSecurity(uint32_t authnLevel, uint32_t impLevel, uint32_t capabilities);

// The base of the interfaces: a reference count; the last Release deletes the object.
class IUnknown {
  public:
    uint32_t AddRef() { return ++references_; }
    uint32_t Release() {
        uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }

  protected:
    IUnknown() = default;
    virtual ~IUnknown() = default;
    IUnknown(const IUnknown&) = delete;
    IUnknown& operator=(const IUnknown&) = delete;

  private:
    uint32_t references_ = 1;
};

class IWbemClassObject : public IUnknown {
  public:
    // The property's value into *value; WBEM_E_NOT_FOUND for a property the object does not
    // have. flags, type and flavor are not used (may be null).
    virtual HRESULT Get(const char* name, int32_t flags, Variant* value, int32_t* type,
                        int32_t* flavor) = 0;
    // Sets a property of a parameters instance (WBEM_E_NOT_FOUND when it has no such
    // property, WBEM_E_TYPE_MISMATCH when the value does not read as the type).
    virtual HRESULT Put(const char* name, int32_t flags, const Variant* value, int32_t type) = 0;
    // A method's in-parameters definition (a class); out may be null.
    virtual HRESULT GetMethod(const char* name, int32_t flags, IWbemClassObject** in,
                              IWbemClassObject** out) = 0;
    // An instance of a parameters definition.
    virtual HRESULT SpawnInstance(int32_t flags, IWbemClassObject** instance) = 0;
};

class IEnumWbemClassObject : public IUnknown {
  public:
    virtual HRESULT Reset() = 0;
    // Up to count objects (each the caller's to release); S_OK when count were returned,
    // WBEM_S_FALSE when fewer (none at the end).
    virtual HRESULT Next(int32_t timeout, uint32_t count, IWbemClassObject** objects,
                         uint32_t* returned) = 0;
};

class IWbemServices : public IUnknown {
  public:
    virtual HRESULT ExecQuery(const char* language, const char* query, int32_t flags, void* context,
                              IEnumWbemClassObject** enumerator) = 0;
    // A class of the namespace by name. context and callResult are not used.
    virtual HRESULT GetObject(const char* path, int32_t flags, void* context,
                              IWbemClassObject** object, void* callResult) = 0;
    // Runs a method on the object of objectPath with the given in-parameters instance; out
    // may be null. context and callResult are not used.
    virtual HRESULT ExecMethod(const char* objectPath, const char* method, int32_t flags,
                               void* context, IWbemClassObject* in, IWbemClassObject** out,
                               void* callResult) = 0;
};

class IWbemLocator : public IUnknown {
  public:
    // user, password, locale, authority and context must be null (the local computer).
    virtual HRESULT ConnectServer(const char* networkResource, const char* user,
                                  const char* password, const char* locale, int32_t securityFlags,
                                  const char* authority, void* context,
                                  IWbemServices** services) = 0;
};

// CLSID_WbemLocator in process with IID_IWbemLocator (REGDB_E_CLASSNOTREG / E_NOINTERFACE
// otherwise); needs COM initialised on the thread (CO_E_NOTINITIALIZED).
HRESULT CoCreateInstance(const Guid& clsid, void* outer, uint32_t context, const Guid& iid,
                         void** object);

// The proxy security of a services object: accepted for the local computer.
HRESULT CoSetProxyBlanket(IUnknown* proxy, uint32_t authnService, uint32_t authzService,
                          const char* principalName, uint32_t authnLevel, uint32_t impLevel,
                          void* authInfo, uint32_t capabilities);

// The computer model WMI reports ("" when the setting is not a string).
std::string ComputerModel();

}  // namespace win
