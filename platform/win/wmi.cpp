#include "platform/win/wmi.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "platform/base/json_text.h"
#include "platform/base/root.h"
#include "platform/win/netdriver.h"
#include "platform/win/osinfo.h"

namespace win {

const Guid CLSID_WbemLocator{
    0x4590f811, 0x1d3a, 0x11d0, {0x89, 0x1f, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
const Guid IID_IWbemLocator{
    0xdc12a687, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};

namespace {

struct Apartment {
    int count = 0;
    uint32_t model = 0;
};
thread_local Apartment g_apartment;
std::atomic<bool> g_securitySet{false};

constexpr const char* kDefaultModel = "Simulated Server";

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Text(const char* s) {
    return s == nullptr ? std::string() : std::string(s);
}

// The model setting: nullopt when it is there and not a string.
std::optional<std::string> ModelSetting() {
    std::optional<std::string> raw = plat::RootSetting("computer_model");
    if (!raw) return std::string(kDefaultModel);
    nlohmann::json j = plat::ParseJson(*raw);
    if (j.is_discarded() || !j.is_string()) return std::nullopt;
    return j.get<std::string>();
}

// A value of a CIM type from a variant; false when it does not read as that type.
bool AsType(const Variant& v, int32_t type, Variant* out) {
    switch (type) {
        case CIM_UINT32:
        case CIM_SINT32: {
            if (v.vt == VT_I4) {
                *out = v;
                return true;
            }
            if (v.vt != VT_BSTR || v.bstrVal.empty()) return false;
            char* end = nullptr;
            long long n = std::strtoll(v.bstrVal.c_str(), &end, 10);
            if (*end != '\0') return false;
            if (type == CIM_UINT32 ? (n < 0 || n > 0xFFFFFFFFll) : (n < INT32_MIN || n > INT32_MAX))
                return false;
            out->vt = VT_I4;
            out->lVal = static_cast<int32_t>(static_cast<uint32_t>(n));
            return true;
        }
        case CIM_STRING:
            if (v.vt != VT_BSTR) return false;
            *out = v;
            return true;
        case CIM_BOOLEAN:
            if (v.vt != VT_BOOL) return false;
            *out = v;
            return true;
        default:
            return false;
    }
}

// An object: a fixed set of properties (a class's method parameters, or an instance's values).
class Object : public IWbemClassObject {
  public:
    Object(std::map<std::string, Variant> properties,
           std::map<std::string, std::vector<std::string>> methods)
        : properties_(std::move(properties)), methods_(std::move(methods)) {}

    HRESULT Get(const char* name, int32_t, Variant* value, int32_t*, int32_t*) override {
        if (name == nullptr || value == nullptr) return WBEM_E_INVALID_PARAMETER;
        auto it = properties_.find(Lower(name));
        if (it == properties_.end()) return WBEM_E_NOT_FOUND;
        *value = it->second;
        return S_OK;
    }
    HRESULT Put(const char* name, int32_t, const Variant* value, int32_t type) override {
        if (name == nullptr || value == nullptr) return WBEM_E_INVALID_PARAMETER;
        auto it = properties_.find(Lower(name));
        if (it == properties_.end()) return WBEM_E_NOT_FOUND;
        Variant converted;
        if (!AsType(*value, type, &converted)) return WBEM_E_TYPE_MISMATCH;
        it->second = converted;
        return S_OK;
    }
    HRESULT GetMethod(const char* name, int32_t, IWbemClassObject** in,
                      IWbemClassObject** out) override {
        if (name == nullptr || in == nullptr) return WBEM_E_INVALID_PARAMETER;
        *in = nullptr;
        if (out != nullptr) *out = nullptr;
        auto it = methods_.find(Lower(name));
        if (it == methods_.end()) return WBEM_E_NOT_FOUND;
        std::map<std::string, Variant> parameters;
        for (const std::string& p : it->second) parameters[Lower(p)] = Variant{};
        *in = new Object(std::move(parameters), {});
        return S_OK;
    }
    HRESULT SpawnInstance(int32_t, IWbemClassObject** instance) override {
        if (instance == nullptr) return WBEM_E_INVALID_PARAMETER;
        *instance = new Object(properties_, {});
        return S_OK;
    }

    const std::map<std::string, Variant>& properties() const { return properties_; }

  private:
    std::map<std::string, Variant> properties_;
    std::map<std::string, std::vector<std::string>> methods_;
};

IWbemClassObject* ComputerSystem() {
    std::map<std::string, Variant> p;
    Variant model;
    if (std::optional<std::string> m = ModelSetting()) {
        model.vt = VT_BSTR;
        model.bstrVal = *m;
    } else {
        model.vt = VT_NULL;
    }
    p["model"] = model;
    Variant name;
    name.vt = VT_BSTR;
    name.bstrVal = "ROMSMITH";
    p["name"] = name;
    OsRecord os{};
    GetOsRecord(&os);
    Variant count;
    count.vt = VT_I4;
    count.lVal = static_cast<int32_t>(os.processorCount);
    p["numberofprocessors"] = count;
    Variant domain;
    domain.vt = VT_BOOL;
    p["partofdomain"] = domain;
    return new Object(std::move(p), {});
}

class Enumerator : public IEnumWbemClassObject {
  public:
    explicit Enumerator(int count) : count_(count) {}
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT Next(int32_t, uint32_t count, IWbemClassObject** objects, uint32_t* returned) override {
        if (objects == nullptr || returned == nullptr) return WBEM_E_INVALID_PARAMETER;
        *returned = 0;
        while (*returned < count && at_ < count_) {
            objects[(*returned)++] = ComputerSystem();
            ++at_;
        }
        return *returned == count ? S_OK : WBEM_S_FALSE;
    }

  private:
    int count_;
    int at_ = 0;
};

struct MethodClass {
    const char* className;
    const char* method;
    bool stop;
};
constexpr MethodClass kDriverMethods[] = {
    {"KorvLan_AdapterStop", "WmiAdapterStop", true},
    {"KorvLan_AdapterStart", "WmiAdapterStart", false},
};
const std::vector<std::string> kDriverMethodParameters = {"Type", "Version", "Size"};

enum class Namespace { kCimV2, kWmi };

class Services : public IWbemServices {
  public:
    explicit Services(Namespace ns) : ns_(ns) {}

    HRESULT ExecQuery(const char* language, const char* query, int32_t, void*,
                      IEnumWbemClassObject** enumerator) override {
        if (enumerator == nullptr) return WBEM_E_INVALID_PARAMETER;
        *enumerator = nullptr;
        if (Lower(Text(language)) != "wql") return WBEM_E_INVALID_QUERY_TYPE;
        // "SELECT * FROM <class>", blanks between the words.
        std::string q = Text(query);
        std::vector<std::string> words;
        for (size_t i = 0; i < q.size();) {
            while (i < q.size() && (q[i] == ' ' || q[i] == '\t')) ++i;
            size_t start = i;
            while (i < q.size() && q[i] != ' ' && q[i] != '\t') ++i;
            if (i > start) words.push_back(q.substr(start, i - start));
        }
        if (words.size() != 4 || Lower(words[0]) != "select" || words[1] != "*" ||
            Lower(words[2]) != "from")
            return WBEM_E_INVALID_QUERY;
        if (ns_ != Namespace::kCimV2 || Lower(words[3]) != "win32_computersystem")
            return WBEM_E_INVALID_CLASS;
        *enumerator = new Enumerator(1);
        return S_OK;
    }

    HRESULT GetObject(const char* path, int32_t, void*, IWbemClassObject** object, void*) override {
        if (object == nullptr) return WBEM_E_INVALID_PARAMETER;
        *object = nullptr;
        std::string name = Lower(Text(path));
        if (ns_ == Namespace::kCimV2 && name == "win32_computersystem") {
            *object = ComputerSystem();
            return S_OK;
        }
        if (ns_ == Namespace::kWmi) {
            for (const MethodClass& m : kDriverMethods) {
                if (name != Lower(m.className)) continue;
                *object = new Object({}, {{Lower(m.method), kDriverMethodParameters}});
                return S_OK;
            }
        }
        return WBEM_E_NOT_FOUND;
    }

    HRESULT ExecMethod(const char* objectPath, const char* method, int32_t, void*,
                       IWbemClassObject* in, IWbemClassObject** out, void*) override {
        if (out != nullptr) *out = nullptr;
        if (objectPath == nullptr || method == nullptr) return WBEM_E_INVALID_PARAMETER;
        // <class>.InstanceName="<name>"
        std::string path = objectPath;
        size_t dot = path.find('.');
        const std::string key = ".InstanceName=\"";
        if (dot == std::string::npos || path.compare(dot, key.size(), key) != 0 ||
            path.back() != '"' || path.size() < dot + key.size() + 1)
            return WBEM_E_INVALID_OBJECT_PATH;
        std::string className = Lower(path.substr(0, dot));
        std::string instance = path.substr(dot + key.size(), path.size() - dot - key.size() - 1);
        const MethodClass* chosen = nullptr;
        for (const MethodClass& m : kDriverMethods)
            if (ns_ == Namespace::kWmi && className == Lower(m.className)) chosen = &m;
        if (chosen == nullptr) return WBEM_E_INVALID_CLASS;
        if (Lower(method) != Lower(chosen->method)) return WBEM_E_INVALID_METHOD;
        // Every parameter must have been given.
        auto* parameters = dynamic_cast<Object*>(in);
        if (parameters == nullptr) return WBEM_E_INVALID_PARAMETER;
        for (const std::string& p : kDriverMethodParameters) {
            auto it = parameters->properties().find(Lower(p));
            if (it == parameters->properties().end() || it->second.vt == VT_EMPTY)
                return WBEM_E_INVALID_PARAMETER;
        }
        std::string id = NetDriverForInstanceName(instance);
        if (id.empty()) return WBEM_E_NOT_FOUND;
        if (!detail::NetDriverRequest(id, chosen->stop, "wmi")) return WBEM_E_FAILED;
        if (out != nullptr) *out = new Object({}, {});
        return S_OK;
    }

  private:
    Namespace ns_;
};

class Locator : public IWbemLocator {
  public:
    HRESULT ConnectServer(const char* resource, const char* user, const char* password,
                          const char* locale, int32_t, const char* authority, void* context,
                          IWbemServices** services) override {
        if (services == nullptr) return WBEM_E_INVALID_PARAMETER;
        *services = nullptr;
        if (user != nullptr || password != nullptr || locale != nullptr || authority != nullptr ||
            context != nullptr)
            return WBEM_E_INVALID_PARAMETER;
        std::string ns = Lower(Text(resource));
        for (const char* prefix : {"\\\\.\\", "\\\\localhost\\"})
            if (ns.rfind(prefix, 0) == 0) ns = ns.substr(std::string(prefix).size());
        Namespace which;
        if (ns == "root\\cimv2")
            which = Namespace::kCimV2;
        else if (ns == "root\\wmi")
            which = Namespace::kWmi;
        else
            return WBEM_E_INVALID_NAMESPACE;
        if (!plat::HaveRoot()) return WBEM_E_TRANSPORT_FAILURE;
        *services = new Services(which);
        return S_OK;
    }
};

}  // namespace

void VariantInit(Variant* v) {
    if (v != nullptr) *v = Variant{};
}

HRESULT VariantClear(Variant* v) {
    if (v == nullptr) return E_POINTER;
    *v = Variant{};
    return S_OK;
}

bool VariantFromText(const char* text, Variant* v) {
    if (text == nullptr || v == nullptr) return false;
    *v = Variant{};
    v->vt = VT_BSTR;
    v->bstrVal = text;
    return true;
}

HRESULT CoInitializeEx(void* reserved, uint32_t coinit) {
    if (reserved != nullptr) return E_INVALIDARG;
    uint32_t model =
        (coinit & COINIT_APARTMENTTHREADED) != 0 ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
    Apartment& a = g_apartment;
    if (a.count > 0 && a.model != model) return RPC_E_CHANGED_MODE;
    a.model = model;
    return a.count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (g_apartment.count > 0) --g_apartment.count;
}

bool CoIsInitialized() {
    return g_apartment.count > 0;
}

HRESULT CoInitializeSecurity(uint32_t, uint32_t, uint32_t) {
    if (!CoIsInitialized()) return CO_E_NOTINITIALIZED;
    if (g_securitySet.exchange(true)) return RPC_E_TOO_LATE;
    return S_OK;
}

HRESULT CoCreateInstance(const Guid& clsid, void*, uint32_t context, const Guid& iid,
                         void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!CoIsInitialized()) return CO_E_NOTINITIALIZED;
    if (!(clsid == CLSID_WbemLocator) || (context & CLSCTX_INPROC_SERVER) == 0)
        return REGDB_E_CLASSNOTREG;
    if (!(iid == IID_IWbemLocator)) return E_NOINTERFACE;
    *object = static_cast<IWbemLocator*>(new Locator());
    return S_OK;
}

HRESULT CoSetProxyBlanket(IUnknown* proxy, uint32_t, uint32_t, const char*, uint32_t, uint32_t,
                          void*, uint32_t) {
    return proxy == nullptr ? E_INVALIDARG : S_OK;
}

std::string ComputerModel() {
    return ModelSetting().value_or(std::string());
}

}  // namespace win
