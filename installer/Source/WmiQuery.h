// CWmiQuery reads one property of a WMI class through COM; the dependency check compares the
// computer's model ("Model" of "Win32_ComputerSystem" in "ROOT\CIMV2") with the models of the
// package's dependency file. Nothing is logged; errors are kept as code 11 and a text.
#pragma once

#include <cstdint>

#include "platform/win/wmi.h"

constexpr int32_t WMIQUERY_COM_ERROR = 11;

class CWmiQuery {
  public:
    CWmiQuery();
    ~CWmiQuery();
    CWmiQuery(const CWmiQuery&) = delete;
    CWmiQuery& operator=(const CWmiQuery&) = delete;

    int InitializeCom();
    int Connect(const char16_t* nameSpace);
    int SelectAll(const char16_t* className);
    // A text value goes to out (256 characters); a 32-bit integer is stored at its start.
    int GetValue(const char16_t* propertyName, char16_t* out);
    void ReleaseEnumerator();
    int IsComputerModel(const char16_t* model);

    int32_t GetErrorCode() const { return errorCode_; }
    const char16_t* GetErrorText() const { return errorText_; }

  private:
    void Fail();

    win::IWbemLocator* locator_ = nullptr;
    win::IWbemServices* services_ = nullptr;
    win::IEnumWbemClassObject* enumerator_ = nullptr;
    int32_t errorCode_ = 0;
    char16_t errorText_[256] = {};
    char16_t* value_ = nullptr;
    // Whether this object's COM initialisation of the thread is still to be undone.
    bool comHeld_ = false;
};
