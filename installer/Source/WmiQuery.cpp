#include "installer/Source/WmiQuery.h"

#include <new>

#include "installer/Source/QtzText.h"
#include "installer/Source/Utilities.h"

namespace {

constexpr size_t kValueChars = 256;
constexpr size_t kCompareChars = 255;  // 254 characters and the terminator
constexpr const char16_t* kComError = u"An error occurred initializing the COM environment.";

}  // namespace

CWmiQuery::CWmiQuery() {
    InitializeCom();
    value_ = new (std::nothrow) char16_t[kValueChars]();
}

CWmiQuery::~CWmiQuery() {
    ReleaseEnumerator();
    if (services_ != nullptr) services_->Release();
    if (locator_ != nullptr) locator_->Release();
    services_ = nullptr;
    locator_ = nullptr;
    delete[] value_;
    value_ = nullptr;
    // Only an initialisation of this object is undone: one that failed (a thread of the other
    // apartment model) left the caller's COM as it was.
    if (comHeld_) win::CoUninitialize();
    comHeld_ = false;
}

void CWmiQuery::Fail() {
    if (comHeld_) win::CoUninitialize();
    comHeld_ = false;
    errorCode_ = WMIQUERY_COM_ERROR;
    qtz::CopyTruncated(errorText_, 256, kComError);
}

int CWmiQuery::InitializeCom() {
    locator_ = nullptr;
    services_ = nullptr;
    enumerator_ = nullptr;
    win::HRESULT hr = win::CoInitializeEx(nullptr, win::COINIT_MULTITHREADED);
    if (win::FAILED(hr)) {
        Fail();
        return 0;
    }
    comHeld_ = true;
    hr = win::CoInitializeSecurity(win::RPC_C_AUTHN_LEVEL_DEFAULT, win::RPC_C_IMP_LEVEL_IMPERSONATE,
                                   win::EOAC_NONE);
    if (win::FAILED(hr) && hr != win::RPC_E_TOO_LATE) {
        Fail();
        return 0;
    }
    hr = win::CoCreateInstance(win::CLSID_WbemLocator, nullptr, win::CLSCTX_INPROC_SERVER,
                               win::IID_IWbemLocator, reinterpret_cast<void**>(&locator_));
    if (win::FAILED(hr) || locator_ == nullptr) {
        locator_ = nullptr;
        Fail();
        return 0;
    }
    return 1;
}

int CWmiQuery::Connect(const char16_t* nameSpace) {
    if (locator_ == nullptr) return 0;
    // A connection of an earlier question is replaced.
    ReleaseEnumerator();
    if (services_ != nullptr) services_->Release();
    services_ = nullptr;
    std::string ns = qtz::ToAnsi(nameSpace);
    win::HRESULT hr = locator_->ConnectServer(ns.c_str(), nullptr, nullptr, nullptr, 0, nullptr,
                                              nullptr, &services_);
    if (win::FAILED(hr) || services_ == nullptr) {
        services_ = nullptr;
        locator_->Release();
        locator_ = nullptr;
        Fail();
        return 0;
    }
    hr = win::CoSetProxyBlanket(services_, win::RPC_C_AUTHN_WINNT, win::RPC_C_AUTHZ_NONE, nullptr,
                                win::RPC_C_AUTHN_LEVEL_CALL, win::RPC_C_IMP_LEVEL_IMPERSONATE,
                                nullptr, win::EOAC_NONE);
    if (win::FAILED(hr)) {
        services_->Release();
        services_ = nullptr;
        locator_->Release();
        locator_ = nullptr;
        Fail();
        return 0;
    }
    return 1;
}

int CWmiQuery::SelectAll(const char16_t* className) {
    if (services_ == nullptr) return 0;
    ReleaseEnumerator();
    char16_t query[256] = {};
    qtz::FormatBounded(query, 256, u"SELECT * FROM %s", className);
    win::HRESULT hr =
        services_->ExecQuery("WQL", qtz::ToAnsi(query).c_str(), win::WBEM_FLAG_RETURN_IMMEDIATELY,
                             nullptr, &enumerator_);
    if (hr != win::S_OK) {
        enumerator_ = nullptr;
        return 0;
    }
    return 1;
}

void CWmiQuery::ReleaseEnumerator() {
    if (enumerator_ != nullptr) enumerator_->Release();
    enumerator_ = nullptr;
}

int CWmiQuery::GetValue(const char16_t* propertyName, char16_t* out) {
    if (enumerator_ == nullptr || out == nullptr) return 0;
    // Count the objects, then read the property of each; the last one's value stays.
    uint32_t count = 0;
    enumerator_->Reset();
    for (;;) {
        win::IWbemClassObject* object = nullptr;
        uint32_t returned = 0;
        enumerator_->Next(win::WBEM_INFINITE, 1, &object, &returned);
        if (returned == 0) break;
        object->Release();
        ++count;
    }
    enumerator_->Reset();
    std::string name = qtz::ToAnsi(propertyName);
    while (count > 0) {
        win::IWbemClassObject* object = nullptr;
        uint32_t returned = 0;
        enumerator_->Next(win::WBEM_INFINITE, 1, &object, &returned);
        if (returned == 0) break;
        win::Variant value;
        if (win::FAILED(object->Get(name.c_str(), 0, &value, nullptr, nullptr))) {
            object->Release();
            ReleaseEnumerator();
            return 0;
        }
        if (value.vt == win::VT_BSTR) {
            qtz::FormatBounded(out, kValueChars, u"%s", qtz::FromAnsi(value.bstrVal));
        } else if (value.vt == win::VT_I4) {
            int32_t v = value.lVal;
            out[0] = static_cast<char16_t>(static_cast<uint32_t>(v) & 0xFFFF);
            out[1] = static_cast<char16_t>(static_cast<uint32_t>(v) >> 16);
        }
        object->Release();
        --count;
    }
    return 1;
}

int CWmiQuery::IsComputerModel(const char16_t* model) {
    if (model == nullptr || value_ == nullptr) return 0;
    if (!Connect(u"ROOT\\CIMV2") || !SelectAll(u"Win32_ComputerSystem") ||
        !GetValue(u"Model", value_))
        return 0;
    char16_t actual[kCompareChars] = {};
    char16_t wanted[kCompareChars] = {};
    qtz::CopyTruncated(actual, kCompareChars, value_);
    qtz::CopyTruncated(wanted, kCompareChars, model);
    TrimRight(actual);
    TrimRight(wanted);
    return qtz::CompareNoCase(actual, wanted) == 0 ? 1 : 0;
}
